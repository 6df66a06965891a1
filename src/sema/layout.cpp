/*
 * Puts constants and records into one dependency graph and computes each after what it needs: a
 * constant by evaluating its value, a record by placing its fields. order_declarations drives it.
 * It first walks the syntax trees to collect every node's edges, then runs a depth-first search
 * that yields a post order and reports cycles, and finally handles the nodes in that order. Nodes
 * are numbered with constants first and records after them, and the helpers here translate such a
 * number back to a table row. Results pass through the state columns of the declaration tables: a
 * node is computed only when all its dependencies are marked done, otherwise it is marked failed
 * without a further message.
 */
#include "sema/layout.h"

#include "consts/eval.h"
#include "front/node_walk.h"
#include "sema/atomic.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/fields.h"
#include "sema/name_set.h"
#include "sema/resolve.h"
#include "sema/types.h"

namespace sema {

namespace {

using sema::CompileState;
using front::ExprNode;
using front::NodeClass;
using front::NodeKind;
using front::TypeNode;

// Members of a cycle named in its message after the first one.
constexpr uint32_t kCycleNamesShown = 5;

// The test compares x with the room left above y, so it cannot wrap itself. A saturated sum stays
// above any size limit and is caught by the later check.
uint64_t sat_add(uint64_t x, uint64_t y) { return x > ~0ull - y ? ~0ull : x + y; }

// A name that is no graph node adds nothing and still counts as success, so false means just one
// thing to the callers: the append failed.
bool push_node(mem::Buffer* edges, DeclGraphNode node) {
  return node == kNoGraphNode || mem::push<DeclGraphNode>(edges, node);
}

// Also the graph number of the first record: with 3 constants, nodes 0 to 2 are constants and node
// 5 is record row 2.
uint32_t const_count(const CompileState* st) { return static_cast<uint32_t>(st->decls.consts.count); }

// Holds for numbers that are in the graph; kNoGraphNode must be filtered out before, as push_node
// does.
bool is_record_node(const CompileState* st, uint32_t node) { return node >= const_count(st); }

// Constants and records keep their states in separate tables, but both use the same values, so
// callers can compare with kDeclDone without knowing the kind.
uint8_t node_state(const CompileState* st, uint32_t node) {
  uint32_t nc = const_count(st);
  return node < nc ? st->decls.consts.state[node] : st->decls.recs.state[node - nc];
}

// Must split the numbering exactly as node_state does, or a failure would be recorded on another
// declaration.
void set_node_state(CompileState* st, uint32_t node, uint8_t state) {
  uint32_t nc = const_count(st);
  if (node < nc) {
    st->decls.consts.state[node] = state;
  } else {
    st->decls.recs.state[node - nc] = state;
  }
}

// The work arrays of one ordering pass, all carved from one arena.
struct OrderWork {
  // Index into the shared edge list: node v owns the edge_count[v] entries starting at
  // first_edge[v].
  uint32_t* first_edge;
  // Duplicates are counted too: `N + N` gives two edges to N, and the search passes over the
  // second once N is finished.
  uint32_t* edge_count;
  // Meaningful only while visit is 1; it tells where on the stack a cycle through the node begins.
  uint32_t* stack_pos;
  // Each node is appended when it finishes, so its dependencies stand before it except where a
  // cycle prevents that.
  uint32_t* post_order;
  // A node is pushed only when unvisited, so n entries are enough for any depth.
  uint32_t* stack;
  // How many of the node's edges have been followed; it lets the search resume a node after a
  // dependency is finished.
  uint32_t* cursor;
  // Scratch for the members of the cycle being reported, overwritten by the next one.
  uint32_t* cycle;
  uint8_t* visit;  // 0 unvisited, 1 on the stack, 2 finished
  // Set on the node where a cycle was entered; a later edge back to the same node gives no second
  // message.
  uint8_t* reported;
};

// Takes seven 4-byte and two 1-byte arrays, 30 bytes per node, which must fit the arena size
// chosen in order_declarations. The search relies on visit and reported starting as zero.
bool carve_work(mem::Arena* arena, uint64_t n, OrderWork* w) {
  w->first_edge = alloc_u32s(arena, n);
  w->edge_count = alloc_u32s(arena, n);
  w->stack_pos = alloc_u32s(arena, n);
  w->post_order = alloc_u32s(arena, n);
  w->stack = alloc_u32s(arena, n);
  w->cursor = alloc_u32s(arena, n);
  w->cycle = alloc_u32s(arena, n);
  w->visit = alloc_bytes(arena, n);
  w->reported = alloc_bytes(arena, n);
  return w->first_edge && w->edge_count && w->stack_pos && w->post_order && w->stack && w->cursor && w->cycle &&
         w->visit && w->reported;
}

// Iterative depth-first search from `root`; appends finished nodes to the
// post order and reports every cycle once, at the member where the search
// entered it.
void search_from(CompileState* st, const uint32_t* edges, OrderWork* w, uint32_t root, uint32_t* post_count) {
  uint32_t depth = 0;
  w->stack[depth++] = root;
  w->visit[root] = 1;
  w->stack_pos[root] = 0;
  w->cursor[root] = 0;
  while (depth != 0) {
    uint32_t top = w->stack[depth - 1];
    // Every edge has been followed, so the node is finished and goes after its dependencies in the
    // post order.
    if (w->cursor[top] == w->edge_count[top]) {
      w->visit[top] = 2;
      w->post_order[(*post_count)++] = top;
      depth--;
      continue;
    }
    uint32_t d = edges[w->first_edge[top] + w->cursor[top]];
    // Advanced before descending, so that the node goes on with its next edge when it is on top
    // again.
    w->cursor[top]++;
    if (w->visit[d] == 0) {
      w->visit[d] = 1;
      w->stack_pos[d] = depth;
      w->cursor[d] = 0;
      w->stack[depth++] = d;
    } else if (w->visit[d] == 1 && !w->reported[d]) {
      // An edge to a node still on the stack closes a cycle made of the stack from that node up.
      // With A, B, C stacked and an edge from C to B, stack_pos[B] is 1 and depth is 3, so the
      // members are B, C. A node that depends on itself gives one member.
      w->reported[d] = 1;
      uint32_t k = 0;
      for (uint32_t i = w->stack_pos[d]; i < depth; i++) w->cycle[k++] = w->stack[i];
      report_declaration_cycle(st, w->cycle, k);
    }
  }
}

// A failed dependency and one not computed yet both count as not done. The second case occurs in a
// cycle: its closing member comes first in the post order, fails here, and the failure then
// spreads to the members that depend on it.
bool all_dependencies_done(const CompileState* st, const uint32_t* edges, const OrderWork* w, uint32_t node) {
  for (uint32_t i = 0; i < w->edge_count[node]; i++) {
    if (node_state(st, edges[w->first_edge[node] + i]) != kDeclDone) return false;
  }
  return true;
}

// The first field of record `rec` whose by-value dependencies include graph
// node `target`; its name token, or the record's keyword when none matches.
front::TokenIndex closing_field_token(CompileState* st, RecIndex rec, uint32_t target) {
  // Collects the dependencies again field by field, because the graph's edges are kept per record
  // and do not tell which field an edge came from.
  front::FileIndex module = st->decls.recs.module[rec];
  uint32_t keyword = record_name_token(st, rec);
  mem::Buffer scratch{};
  if (!mem::buffer_init<DeclGraphNode>(&scratch, 16)) {
    st->out_of_memory = 1;
    return keyword;
  }
  const front::ParseTree* t = module_tree(st, module);
  uint32_t list = front::node_b(t, st->decls.recs.node[rec]);
  uint32_t n = list == 0 ? 0 : front::list_count(t, list);
  uint32_t found = keyword;
  for (uint32_t i = 0; i < n && found == keyword; i++) {
    uint32_t field = front::list_item(t, list, i);
    // Emptied for each field, so that a match belongs to this field and not to an earlier one.
    scratch.length = 0;
    if (!field_type_deps(st, module, front::node_b(t, field), true, &scratch)) {
      st->out_of_memory = 1;
      break;
    }
    // Taken anew for each field, since appending may have moved the buffer.
    mem::U32s deps = mem::buffer_u32s(&scratch);
    for (uint64_t j = 0; j < deps.len; j++) {
      if (deps.ptr[j] == target) {
        found = front::node_a(t, field);
        break;
      }
    }
  }
  mem::buffer_release(&scratch);
  return found;
}

}  // namespace

// Appends the graph nodes that must be computed before expression e can be evaluated. It works on
// syntax and name lookup alone, as no values exist yet; false means an append failed.
bool const_expr_deps(const CompileState* st, front::FileIndex module, uint32_t e, mem::Buffer* edges) {
  const front::ParseTree* t = module_tree(st, module);
  NodeKind kind = front::node_kind(t, e);
  switch (front::node_class(kind)) {
    case NodeClass::Expr:
      break;
    case NodeClass::Type:
      // A type written where a value stands (a call argument) names no
      // constant.
    case NodeClass::None:
    case NodeClass::Stmt:
    case NodeClass::Decl:
    case NodeClass::Part:
    case NodeClass::Model:
      // Nothing to order by; evaluating the constant reports what is not
      // an expression.
      return true;
  }
  switch (front::as_expr(kind)) {
    case ExprNode::IDENT:
      return push_node(edges, decl_graph_node(st, module, module_token_text(st, module, front::node_a(t, e))));
    case ExprNode::UNARY:
      return const_expr_deps(st, module, front::node_b(t, e), edges);
    case ExprNode::BINARY:
    case ExprNode::INDEX:
      return const_expr_deps(st, module, front::node_b(t, e), edges) &&
             const_expr_deps(st, module, front::node_c(t, e), edges);
    case ExprNode::CALL: {
      // A record named as the callee (a conversion) needs no layout; only
      // constants there are dependencies.
      uint64_t before = edges->length;
      // The callee's edges are collected like any others, then the records among them are removed
      // in place. Entries before `before` belong to earlier parts of the walk and must stay. Edges
      // from the arguments come after this step and keep their records, so a record named in an
      // argument is laid out first.
      if (!const_expr_deps(st, module, front::node_b(t, e), edges)) return false;
      mem::Items<DeclGraphNode> at = mem::items<DeclGraphNode>(*edges);
      uint64_t kept = before;
      for (uint64_t i = before; i < edges->length; i++) {
        if (!is_record_node(st, at[i])) at[kept++] = at[i];
      }
      edges->length = kept;
      uint32_t args = front::node_c(t, e);
      uint32_t n = args == 0 ? 0 : front::list_count(t, args);
      for (uint32_t i = 0; i < n; i++) {
        if (!const_expr_deps(st, module, front::arg_node(front::list_item(t, args, i)), edges)) return false;
      }
      return true;
    }
    case ExprNode::FIELD: {
      // For `alias.NAME` the name is the token after the one the node holds, and it is looked up
      // in the imported module. The base is walked in either case, so a constant before the dot
      // also becomes a dependency.
      uint32_t base = front::node_b(t, e);
      if (front::node_kind(t, base) == NodeKind::IDENT) {
        front::FileIndex imported = find_use_alias(st, module, module_token_text(st, module, front::node_a(t, base)));
        if (imported != front::kNoFile) {
          mem::Bytes field = module_token_text(st, module, front::node_a(t, e) + 1);
          if (!push_node(edges, decl_graph_node(st, imported, field))) return false;
        }
      }
      return const_expr_deps(st, module, base, edges);
    }
    case ExprNode::INT:
    case ExprNode::FLOAT:
    case ExprNode::STR:
    case ExprNode::CHAR:
    case ExprNode::TRUE:
    case ExprNode::FALSE:
    case ExprNode::NIL:
    case ExprNode::ENUMLIT:
    case ExprNode::TUPLE:
    case ExprNode::T_GENLEN:
      // Literals name nothing; a tuple or a generic length is no constant,
      // which evaluation reports.
      return true;
  }
  return true;
}

// Appends what must be computed before a field's type can be resolved and laid out. With by_value
// false, named types add no edge, but array lengths are still collected.
bool field_type_deps(const CompileState* st, front::FileIndex module, uint32_t node, bool by_value,
                     mem::Buffer* edges) {
  const front::ParseTree* t = module_tree(st, module);
  NodeKind kind = front::node_kind(t, node);
  switch (front::node_class(kind)) {
    case NodeClass::Type:
      break;
    case NodeClass::None:
    case NodeClass::Expr:
    case NodeClass::Stmt:
    case NodeClass::Decl:
    case NodeClass::Part:
    case NodeClass::Model:
      // Not a type: resolving the field's type reports it.
      return true;
  }
  switch (front::as_type(kind)) {
    case TypeNode::T_NAME: {
      // Behind a pointer, a slice or a function type the record's size is not needed, which is
      // what lets a record refer to itself there.
      if (!by_value) return true;
      uint32_t a = front::node_a(t, node);
      uint32_t b = front::node_b(t, node);
      // Equal first and last tokens mean a plain name; a distance of two means `alias.Name`, with
      // the dot between. An alias that is not found adds no edge.
      if (a == b) return push_node(edges, decl_graph_node(st, module, module_token_text(st, module, a)));
      if (b != a + 2) return true;
      front::FileIndex imported = find_use_alias(st, module, module_token_text(st, module, a));
      if (imported == front::kNoFile) return true;
      return push_node(edges, decl_graph_node(st, imported, module_token_text(st, module, b)));
    }
    case TypeNode::T_PTR:
    case TypeNode::T_SLICE:
      // A pointer to `[N]T` still depends on N, but not on T.
      return field_type_deps(st, module, front::node_b(t, node), false, edges);
    case TypeNode::T_ARRAY:
      // The length is needed in any case, while the element keeps the caller's by_value: a field
      // `[N]T` depends on N and T.
      return const_expr_deps(st, module, front::node_b(t, node), edges) &&
             field_type_deps(st, module, front::node_c(t, node), by_value, edges);
    case TypeNode::T_SOA:
    case TypeNode::T_AOS:
      return field_type_deps(st, module, front::node_b(t, node), by_value, edges);
    case TypeNode::T_FN: {
      // A function value is a code address: it holds neither its result nor
      // its parameters, but the array lengths written in them are evaluated
      // when the type is resolved.
      if (!field_type_deps(st, module, front::node_b(t, node), false, edges)) return false;
      uint32_t params = front::node_c(t, node);
      uint32_t n = params == 0 ? 0 : front::list_count(t, params);
      for (uint32_t i = 0; i < n; i++) {
        if (!field_type_deps(st, module, front::arg_node(front::list_item(t, params, i)), false, edges)) {
          return false;
        }
      }
      return true;
    }
    case TypeNode::T_GENERIC:
    case TypeNode::T_TUPLE:
    case TypeNode::T_INSTANCE:
      // Refused as unsupported when the type is resolved.
      return true;
  }
  return true;
}

// The edges of one node: those of a constant's value, or of all field types of a record in field
// order. False means an append failed, and the list is then incomplete.
bool decl_graph_deps(const CompileState* st, uint32_t node, mem::Buffer* edges) {
  uint32_t nc = const_count(st);
  if (node < nc) {
    front::FileIndex module = st->decls.consts.module[node];
    return const_expr_deps(st, module, front::node_b(module_tree(st, module), st->decls.consts.node[node]), edges);
  }
  RecIndex rec = node - nc;
  front::FileIndex module = st->decls.recs.module[rec];
  const front::ParseTree* t = module_tree(st, module);
  uint32_t list = front::node_b(t, st->decls.recs.node[rec]);
  uint32_t n = list == 0 ? 0 : front::list_count(t, list);
  for (uint32_t i = 0; i < n; i++) {
    if (!field_type_deps(st, module, front::node_b(t, front::list_item(t, list, i)), true, edges)) return false;
  }
  return true;
}

// Gives the declared name for either kind of node, for use in cycle messages.
mem::Bytes decl_graph_node_name(const CompileState* st, uint32_t node) {
  uint32_t nc = const_count(st);
  if (node < nc) return node_name(st, st->decls.consts.module[node], st->decls.consts.node[node]);
  return node_name(st, st->decls.recs.module[node - nc], st->decls.recs.node[node - nc]);
}

front::TokenIndex record_name_token(const CompileState* st, RecIndex rec) {
  return front::node_a(module_tree(st, st->decls.recs.module[rec]), st->decls.recs.node[rec]);
}

// Takes the members in dependency order, each depending on the next and the last on the first; k
// is at least 1.
void report_declaration_cycle(CompileState* st, const uint32_t* members, uint32_t k) {
  uint32_t nc = const_count(st);
  bool all_records = true;
  for (uint32_t i = 0; i < k; i++) all_records = all_records && is_record_node(st, members[i]);
  uint32_t m0 = members[0];
  front::FileIndex module = 0;
  front::TokenIndex token = 0;
  // In a cycle of records alone, the message points at the field of the last member that leads
  // back to the first. Once a constant takes part, it points at the first member's own
  // declaration.
  if (all_records) {
    uint32_t last = members[k - 1] - nc;
    module = st->decls.recs.module[last];
    token = closing_field_token(st, last, m0);
  } else if (m0 < nc) {
    module = st->decls.consts.module[m0];
    token = front::node_a(module_tree(st, module), st->decls.consts.node[m0]);
  } else {
    module = st->decls.recs.module[m0 - nc];
    token = record_name_token(st, m0 - nc);
  }
  diag_begin(st);
  diag_text(st, all_records || is_record_node(st, m0) ? mem::lit("record `") : mem::lit("constant `"));
  diag_text(st, decl_graph_node_name(st, m0));
  diag_text(st, all_records ? mem::lit("` contains itself") : mem::lit("` is defined in terms of itself"));
  if (k > 1) {
    diag_text(st, mem::lit(" through "));
    uint32_t shown = k - 1 < kCycleNamesShown ? k - 1 : kCycleNamesShown;
    for (uint32_t i = 1; i <= shown; i++) {
      if (i != 1) diag_text(st, mem::lit(", "));
      diag_byte(st, '`');
      diag_text(st, decl_graph_node_name(st, members[i]));
      diag_byte(st, '`');
    }
    // The first member is named already, so the rest is k - 1 less those shown. With k = 8, five
    // are listed and 8 - 5 - 1 = 2 remain; with k = 6 all five fit and no tail is written.
    if (k > kCycleNamesShown + 1) {
      diag_text(st, mem::lit(" and "));
      diag_number(st, k - kCycleNamesShown - 1);
      diag_text(st, mem::lit(" more"));
    }
  }
  if (all_records) {
    diag_text(st, k == 1 ? mem::lit("; a field of its own type must be a pointer or a slice")
                         : mem::lit("; a field on the way must be a pointer or a slice"));
  }
  diag_close(st, module, token);
}

// Expects the constants it names to be done, which the post order ensures. The outcome is also
// left in the state column, where users of the constant look for it.
bool evaluate_constant_decl(CompileState* st, uint32_t row) {
  front::FileIndex module = st->decls.consts.module[row];
  uint32_t value = front::node_b(module_tree(st, module), st->decls.consts.node[row]);
  consts::ConstValue v{};
  if (!consts::eval_const_expr(st, module, value, consts::kNoEnum, &v)) {
    st->decls.consts.state[row] = kDeclFailed;
    return false;
  }
  // The value is stored before the state says done, so a constant marked done has a value to read.
  consts::module_const_set(st, row, &v);
  st->decls.consts.state[row] = kDeclDone;
  return true;
}

namespace {

// The fields of record r in order, each checked and placed as it passes;
// record r is marked done after the last. `seen` holds the names so far.
void lay_out_fields(CompileState* st, uint32_t r, mem::Bytes name, uint32_t list, uint32_t n, NameSet* seen) {
  RecTable* recs = &st->decls.recs;
  FieldTable* fields = &st->decls.fields;
  front::FileIndex module = recs->module[r];
  const front::ParseTree* t = module_tree(st, module);
  // The record's rows are appended one after the other from here, so this index and the count
  // describe them all. They are published only at the end; rows added before an early return
  // belong to no record.
  uint32_t first = static_cast<uint32_t>(fields->count);
  uint64_t end = 0;
  uint64_t max_align = 1;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t fd = front::list_item(t, list, i);
    uint32_t f = front::node_a(t, fd);
    mem::Bytes fname = module_token_text(st, module, f);
    // Any result but kNoToken means the name was already in the set. The message goes to the later
    // of the two fields.
    if (name_set_add(seen, f) != front::kNoToken) {
      diag_begin(st);
      diag_text(st, mem::lit("field `"));
      diag_text(st, fname);
      diag_text(st, mem::lit("` is declared twice in `"));
      diag_text(st, name);
      diag_byte(st, '`');
      diag_close(st, module, f);
      return;
    }
    TypeId type = resolve_type(st, module, f, front::node_b(t, fd), false);
    if (type == kNoType) return;
    if (type == kTypeNul) {
      diag_begin(st);
      diag_text(st, mem::lit("field `"));
      diag_text(st, fname);
      diag_text(st, mem::lit("` cannot have type `nul`"));
      diag_close(st, module, f);
      return;
    }
    uint8_t flags = check_field_attributes(st, module, fd, type, fname);
    if (flags == kFieldFlagsError) return;
    uint64_t size = 0;
    uint64_t align = 1;
    // A field that is itself a record must have been laid out by now; this is why by-value fields
    // are edges of the graph.
    if (!type_layout(st, module, type, f, &size, &align)) return;
    // With fields of size 1, 4 and 1, aligned to their sizes, the offsets are 0, 4 and 8 and the
    // end is 9. The record then has alignment 4 and its size is rounded up to 12.
    uint64_t offset = align_up_sat(end, align);
    uint64_t row = fields->count;
    fields->name[row] = f;
    fields->type[row] = type;
    // The narrowing can lose bits only for an offset above the size limit. As end is never below
    // offset, the check below then stops the record before it is marked done.
    fields->offset[row] = static_cast<uint32_t>(offset);
    fields->flags[row] = flags;
    fields->count = row + 1;
    end = sat_add(offset, size);
    if (align > max_align) max_align = align;
    if (end > kMaxObjectBytes) {
      diag_begin(st);
      diag_text(st, mem::lit("record `"));
      diag_text(st, name);
      diag_text(st, mem::lit("` is larger than the stage-0 limit of 1 GiB"));
      diag_close(st, module, f);
      return;
    }
  }
  recs->first_field[r] = first;
  recs->field_count[r] = n;
  // Rounded up to the record's own alignment, so that the next element of an array starts aligned
  // as well.
  recs->size[r] = static_cast<uint32_t>(align_up_sat(end, max_align));
  recs->align[r] = static_cast<uint8_t>(max_align);
  recs->state[r] = kDeclDone;
}

}  // namespace

// Expects every record held by value and every constant used as an array length to be done. It
// returns nothing: success is seen in the record's state.
void lay_out_record(CompileState* st, uint32_t r) {
  RecTable* recs = &st->decls.recs;
  // Failed until the end: an early return leaves it failed, and nothing can
  // see a half-laid-out record as done.
  recs->state[r] = kDeclFailed;
  front::FileIndex module = recs->module[r];
  const front::ParseTree* t = module_tree(st, module);
  uint32_t node = recs->node[r];
  mem::Bytes name = node_name(st, module, node);
  uint32_t list = front::node_b(t, node);
  uint32_t n = list == 0 ? 0 : front::list_count(t, list);
  if (n == 0) {
    diag_begin(st);
    diag_text(st, mem::lit("record `"));
    diag_text(st, name);
    diag_text(st, mem::lit("` has no fields"));
    diag_close(st, module, record_name_token(st, r));
    return;
  }
  // The names are hashed: a record may have very many fields.
  NameSet seen;
  if (!name_set_init(&seen, front::file_at(st, module), n)) {
    st->out_of_memory = 1;
    return;
  }
  // Returns normally on errors too, so the name set is released on every path that created it.
  lay_out_fields(st, r, name, list, n, &seen);
  name_set_release(&seen);
}

// False means that memory ran out. Errors in declarations do not make it false; they are found in
// the states of the constants and records.
bool order_declarations(CompileState* st) {
  uint64_t nc = st->decls.consts.count;
  uint64_t n = nc + st->decls.recs.count;
  if (n == 0) {
    st->records_laid_out = 1;
    return true;
  }
  // All three start zeroed, because the failure branch below releases the arena and the buffer
  // even when only the first, or neither, was acquired.
  mem::Arena arena{};
  mem::Buffer edges{};
  OrderWork w{};
  // The work arrays take 30 bytes per node; the remaining 3 per node and the 512 leave room for
  // alignment between them.
  if (!mem::arena_init(&arena, 33 * n + 512) || !carve_work(&arena, n, &w) || !mem::buffer_init<DeclGraphNode>(&edges, n)) {
    mem::release(&arena);
    mem::buffer_release(&edges);
    return false;
  }
  for (uint32_t node = 0; node < n; node++) {
    w.first_edge[node] = static_cast<uint32_t>(edges.length);
    // A lost edge could let a user be computed before its dependency: a
    // failed append ends the pass as exhausted memory before any evaluation.
    if (!decl_graph_deps(st, node, &edges)) {
      st->out_of_memory = 1;
      mem::buffer_release(&edges);
      mem::release(&arena);
      return false;
    }
    w.edge_count[node] = static_cast<uint32_t>(edges.length - w.first_edge[node]);
  }
  // Fetched only after the last append, since a growing buffer may move its items.
  const DeclGraphNode* edge_at = mem::items<DeclGraphNode>(edges).ptr;
  uint32_t post_count = 0;
  // Every node is tried as a root, as no single declaration reaches all others. Those already
  // visited are skipped, so each enters the post order once.
  for (uint32_t node = 0; node < n; node++) {
    if (w.visit[node] == 0) search_from(st, edge_at, &w, node, &post_count);
  }
  for (uint32_t i = 0; i < post_count; i++) {
    uint32_t node = w.post_order[i];
    // One failed declaration fails all that depend on it, directly or through others, without
    // evaluating them and so without messages that merely follow from the first.
    if (!all_dependencies_done(st, edge_at, &w, node)) {
      set_node_state(st, node, kDeclFailed);
    } else if (node < nc) {
      evaluate_constant_decl(st, node);
    } else {
      lay_out_record(st, node - static_cast<uint32_t>(nc));
    }
  }
  st->records_laid_out = 1;
  mem::buffer_release(&edges);
  mem::release(&arena);
  // The evaluation, the layout and the cycle report can run out of memory without stopping the
  // loop, so the flag is checked once at the end.
  return !st->out_of_memory;
}

}  // namespace sema
