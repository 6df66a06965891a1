#include "sema/callgraph.h"

#include <cstring>

#include "runtime/io.h"
#include "sema/body.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/fn_prefetch.h"

namespace sema {

using sema::CompileState;
using front::NodeIndex;
using front::NodeKind;

namespace {

// The plain-name callees resolved so far, so that a name is looked up once
// per module rather than once per call: the generated programs call each
// function about fourteen times, and a lookup costs some 170 instructions
// (hashing a long name, probing, comparing) where a hit here costs 30. The
// table is direct-mapped; a name of more than 15 bytes is never kept, and
// one that maps to a taken entry replaces it. A lookup depends on nothing
// but the module and the name, and the index does not change while the
// graph is built.
struct CalleeMemoEntry {
  uint64_t head;  // the name's bytes 0..7, zero above its length
  uint64_t tail;  // bytes 8..14, zero above; the length in the top byte (0: empty entry)
  front::FileIndex module;
  DeclEntry own;   // the module's own entry of the name, or kNoEntry
  int32_t callee;  // the function row, or -1
  uint32_t unused;
};
static_assert(sizeof(CalleeMemoEntry) == 32);

struct CalleeMemo {
  CalleeMemoEntry* entries;
  uint32_t mask;
};

// Entries for n functions: twice as many, a power of two, from 64 up to
// 32,768 (1 MiB, well beyond what a module's callee names fill).
uint64_t callee_memo_capacity(uint64_t n) {
  uint64_t c = 64;
  while (c < 2 * n && c < (1u << 15)) c *= 2;
  return c;
}

// The memo key of a name of 1 to 15 bytes: its bytes and its length;
// false for any other length.
bool callee_memo_key(mem::Bytes name, uint64_t* head, uint64_t* tail) {
  if (name.len == 0 || name.len > 15) return false;
  if (name.len <= 8) {
    *head = mem::short_key(name);
    *tail = static_cast<uint64_t>(name.len) << 56;
    return true;
  }
  DeclName words = decl_name_of(name);
  *head = words.head;
  *tail = words.tail;
  return true;
}

// The entry a name maps to, whatever its module: functions come in file
// order, so a module's names replace the last module's as they are met.
CalleeMemoEntry* callee_memo_slot(const CalleeMemo* memo, uint64_t head, uint64_t tail) {
  uint64_t x = (head ^ (tail * 0x9e3779b97f4a7c15ull)) * 0xbf58476d1ce4e5b9ull;
  return &memo->entries[(x >> 40) & memo->mask];
}

// The same for `m.f` callees: the function row that field f of alias m
// names, kept for an alias of 1 to 8 bytes and a field name of 1 to 15.
struct QualifiedMemoEntry {
  uint64_t alias;  // the alias's bytes
  uint64_t head;   // the field name's key, as a CalleeMemoEntry's
  uint64_t tail;
  front::FileIndex module;
  int32_t callee;  // the function row, or -1
};
static_assert(sizeof(QualifiedMemoEntry) == 32);

struct QualifiedMemo {
  QualifiedMemoEntry* entries;
  uint32_t mask;
};

// The entry a field name maps to, whatever its alias and module (as for
// plain names): `a.f` and `b.f` called in turn replace each other.
QualifiedMemoEntry* qualified_memo_slot(const QualifiedMemo* memo, uint64_t head, uint64_t tail) {
  uint64_t x = (head ^ (tail * 0x9e3779b97f4a7c15ull)) * 0xbf58476d1ce4e5b9ull;
  return &memo->entries[(x >> 40) & memo->mask];
}

// Working storage of one build: the compressed rows of the graph and the
// component search in one arena; the edges and the walk's stack in a second,
// both sized from counts so that nothing grows. The call names are written
// straight into the compile state's region, which outlives the graph.
struct CallGraph {
  mem::Arena arena;
  uint32_t* edge_start;  // n + 1 entries
  uint8_t* calls_itself;
  // 1 for a function some edge goes to.
  uint8_t* called;
  ComponentSearch search;
  mem::Arena edge_arena;
  uint32_t* edges;  // callee rows, one per call site
  uint32_t edge_count;
  uint32_t* stack;  // the body walk's work stack
  CallName* names;  // st->call_names: one per plain-name callee, each function's together
  uint32_t name_count;
  uint32_t* name_first;  // st->call_name_first, n + 1 entries: function f's names start here
  CalleeMemo memo;
  QualifiedMemo qualified;
};

// An IDENT callee's function row or -1, by find_decl; *own is the entry the
// name has among the module's own declarations.
int32_t resolve_plain_callee(const CompileState* st, front::FileIndex module, mem::Bytes name, DeclEntry* own) {
  DeclEntry e = find_decl_in_module(st, module, kNamespaceDecls, name);
  *own = e;
  if (e == kNoEntry) e = prelude_lookup(st, module, kNamespaceDecls, name);
  if (e == kNoEntry || st->decl_index.kind[e] != static_cast<uint8_t>(DeclKind::Fn)) return -1;
  return static_cast<int32_t>(st->decl_index.id[e]);
}

void release_call_names(CompileState* st) {
  mem::release_to(st->regions, &st->call_name_arena);
  st->call_names = nullptr;
  st->call_name_first = nullptr;
}

bool fn_has_edges(const CompileState* st, FnIndex fn) {
  const FnTable* fns = &st->decls.fns;
  return fns->ready[fn] && !fns->imported[fn];
}

// For one node kind, the operands whose children the body walk visits, in
// the order push_child_nodes pushes them (operand order, visited roles
// only), each with what the walk needs to read it without the kind's row:
// the slot, whether it holds one child or a counted list (and whether the
// list's words are argument words), and the record flag it depends on.
struct ChildSlot {
  uint8_t slot;   // front::NodeSlot
  uint8_t shape;  // kChildNode, kChildList or kChildArgs
  uint32_t need;  // DeclFlags bits of X[1], one of which must be set; 0: always there
};

enum : uint8_t { kChildNode, kChildList, kChildArgs };

struct ChildPlan {
  uint8_t count;
  ChildSlot slots[front::kMaxChildSlots];
};

constexpr bool walk_visits(front::NodeRole role) {
  switch (role) {
    case front::NodeRole::Value:
    case front::NodeRole::Stmt:
    case front::NodeRole::Body:
    case front::NodeRole::Arm:
    case front::NodeRole::LoopHead:
    case front::NodeRole::LoopBody:
      return true;
    case front::NodeRole::None:
    case front::NodeRole::Callee:
    case front::NodeRole::Type:
    case front::NodeRole::Pattern:
    case front::NodeRole::Attrs:
    case front::NodeRole::Param:
    case front::NodeRole::Field:
    case front::NodeRole::Contract:
    case front::NodeRole::Decl:
      return false;
  }
  return false;
}

constexpr bool walk_enters(front::NodeClass cls) {
  switch (cls) {
    case front::NodeClass::Expr:
    case front::NodeClass::Stmt:
    case front::NodeClass::Part:
      return true;
    case front::NodeClass::None:
    case front::NodeClass::Type:
    case front::NodeClass::Decl:
    case front::NodeClass::Model:
      return false;
  }
  return false;
}

constexpr uint8_t child_shape(front::OperandShape shape) {
  return shape == front::OperandShape::Node   ? kChildNode
         : shape == front::OperandShape::List ? kChildList
                                              : kChildArgs;
}

// Indexed by the kind byte itself, so that a byte past the last kind (a
// damaged tree) finds an empty plan and is never pushed. A node is worth
// pushing when it is a CALL or has an operand the walk visits: one with
// neither adds nothing to the graph, so the walk does not take it on its
// stack (about half the nodes of a body are names and literals).
//
// Most nodes of a body have one of a few plan shapes (a binary operator's
// two operands, a field's or statement's one, a block's list, a call's
// arguments); `form` names that shape so that the walk takes such a node in
// a few straight-line loads instead of interpreting its plan slot by slot.
enum ChildForm : uint8_t {
  kFormPlan,   // any other plan: read slot by slot
  kFormB,      // one child in b
  kFormBC,     // children in b, then c
  kFormListC,  // a counted list of nodes in c
  kFormArgsC,  // a counted list of argument words in c
  kFormX0,     // one child in X[0], always there
};

struct ChildPlans {
  ChildPlan kinds[256];
  uint8_t pushed[256];
  uint8_t form[256];  // ChildForm
};
static_assert(front::kNodeKindCount <= 256);

constexpr bool slot_is(const ChildSlot& cs, uint8_t slot, uint8_t shape) {
  return cs.slot == slot && cs.shape == shape && cs.need == 0;
}

constexpr uint8_t child_form(const ChildPlan& plan) {
  if (plan.count == 1 && slot_is(plan.slots[0], front::kSlotB, kChildNode)) return kFormB;
  if (plan.count == 2 && slot_is(plan.slots[0], front::kSlotB, kChildNode) &&
      slot_is(plan.slots[1], front::kSlotC, kChildNode)) {
    return kFormBC;
  }
  if (plan.count == 1 && slot_is(plan.slots[0], front::kSlotC, kChildList)) return kFormListC;
  if (plan.count == 1 && slot_is(plan.slots[0], front::kSlotC, kChildArgs)) return kFormArgsC;
  if (plan.count == 1 && slot_is(plan.slots[0], front::kSlotX0, kChildNode)) return kFormX0;
  return kFormPlan;
}

constexpr ChildPlans make_child_plans() {
  ChildPlans plans{};
  for (uint32_t k = 0; k < front::kNodeKindCount; k++) {
    const front::NodeRow& row = front::kNodeRows[k];
    ChildPlan& plan = plans.kinds[k];
    plans.pushed[k] = k == static_cast<uint32_t>(NodeKind::CALL);
    if (!walk_enters(row.node_class)) continue;
    // The slots in operand order (slot numbers ascending), as
    // for_each_child gives them with ChildOrder::Operand.
    for (uint32_t slot = 0; slot < front::kSlotCount; slot++) {
      bool listed = false;
      for (uint32_t i = 0; i < row.order_count; i++) listed = listed || row.order[i] == slot;
      const front::SlotLayout& layout = row.slots[slot];
      if (!listed || !front::shape_holds_nodes(layout.shape) || !walk_visits(layout.role)) continue;
      plan.slots[plan.count++] = ChildSlot{static_cast<uint8_t>(slot), child_shape(layout.shape), layout.need};
    }
    if (plan.count > 0) plans.pushed[k] = 1;
    plans.form[k] = child_form(plan);
  }
  return plans;
}

constexpr ChildPlans kChildPlans = make_child_plans();
// The shapes the walk is written for: a change to the node table that moved
// one of these kinds to another shape still walks right (by its plan), only
// slower.
static_assert(kChildPlans.pushed[0] == 0);
static_assert(kChildPlans.form[static_cast<uint8_t>(NodeKind::BINARY)] == kFormBC);
static_assert(kChildPlans.form[static_cast<uint8_t>(NodeKind::CALL)] == kFormArgsC);
static_assert(kChildPlans.form[static_cast<uint8_t>(NodeKind::FIELD)] == kFormB);
static_assert(kChildPlans.form[static_cast<uint8_t>(NodeKind::BLOCK)] == kFormListC);
static_assert(kChildPlans.form[static_cast<uint8_t>(NodeKind::LET)] == kFormX0);

// A callee that is not a plain name, by resolve_call_target, through the
// memo when it is `m.f` with names short enough to be kept.
int32_t resolve_other_callee(const CompileState* st, CallGraph* g, front::FileIndex module, const BodyView* view,
                             NodeIndex callee) {
  if (view_kind(view, callee) != NodeKind::FIELD || view_kind(view, view->b[callee]) != NodeKind::IDENT) {
    return resolve_call_target(st, module, view, callee);
  }
  mem::Bytes alias_name = token_text(view, view->a[view->b[callee]]);
  mem::Bytes field = token_text(view, view->a[callee] + 1);
  uint64_t head, tail;
  if (alias_name.len == 0 || alias_name.len > 8 || !callee_memo_key(field, &head, &tail)) {
    return resolve_call_target(st, module, view, callee);
  }
  uint64_t alias = mem::short_key(alias_name);
  QualifiedMemoEntry* m = qualified_memo_slot(&g->qualified, head, tail);
  if (m->alias != alias || m->head != head || m->tail != tail || m->module != module) {
    *m = QualifiedMemoEntry{alias, head, tail, module, resolve_call_target(st, module, view, callee)};
  }
  return m->callee;
}

// One call of function f: its edge when its callee is a function with
// edges, and its call name when the callee is a plain name the module
// declares. The edge goes at or before the call's own place among the
// gathered calls, so no call not yet resolved is overwritten.
void resolve_call(const CompileState* st, CallGraph* g, FnIndex f, front::FileIndex module, const BodyView* view,
                  NodeIndex call) {
  NodeIndex callee_node = view->b[call];
  int32_t callee;
  if (view_kind(view, callee_node) == NodeKind::IDENT) {
    front::TokenIndex name = view->a[callee_node];
    DeclEntry own = kNoEntry;
    mem::Bytes text = token_text(view, name);
    uint64_t head, tail;
    if (!callee_memo_key(text, &head, &tail)) {
      callee = resolve_plain_callee(st, module, text, &own);
    } else {
      CalleeMemoEntry* m = callee_memo_slot(&g->memo, head, tail);
      if (m->head != head || m->tail != tail || m->module != module) {
        int32_t found = resolve_plain_callee(st, module, text, &own);
        *m = CalleeMemoEntry{head, tail, module, own, found, 0};
      }
      own = m->own;
      callee = m->callee;
    }
    // A name its module does not declare (a conversion, mostly) is not
    // kept: the checker rarely asks for those.
    if (own != kNoEntry) g->names[g->name_count++] = CallName{name, own};
  } else {
    callee = resolve_other_callee(st, g, module, view, callee_node);
  }
  if (callee >= 0 && fn_has_edges(st, static_cast<uint32_t>(callee))) {
    g->edges[g->edge_count++] = static_cast<FnIndex>(callee);
    g->called[callee] = 1;
    if (static_cast<uint32_t>(callee) == f) g->calls_itself[f] = 1;
  }
}

// Appends the edges of one body: every CALL met by the body walk (children
// pushed in operand order, taken last first, callees, types, patterns and
// attributes never entered), in walk order, whose callee resolves to a
// function with edges. Nodes that can neither be a call nor hold one are
// never pushed. The stack has room for every node of the module, and the
// edge array for every CALL of the program, so neither can overflow. The
// walk gathers the body's CALL nodes past the last edge, and resolve_call
// takes them from there in the same order.
void collect_body_edges(const CompileState* st, CallGraph* g, FnIndex f, front::FileIndex module,
                        const BodyView* view, NodeIndex body) {
  const NodeKind* kinds = view->kinds;
  const uint32_t* columns[3] = {view->a, view->b, view->c};
  const uint32_t* words = view->words;
  const uint8_t* pushed = kChildPlans.pushed;
  uint32_t* stack = g->stack;
  uint32_t* calls = g->edges + g->edge_count;
  uint32_t call_count = 0;
  uint64_t top = 0;
  if (pushed[static_cast<uint8_t>(kinds[body])]) stack[top++] = body;
  // A child is written to the top either way and kept only when worth a
  // visit: whether it is varies from node to node, so a branch on it would
  // mispredict about every other time. The stack has a spare entry for the
  // write past the last kept child. An absent child, node 0, has kind 0,
  // which is never kept.
  auto push = [&](NodeIndex child) {
    stack[top] = child;
    top += pushed[static_cast<uint8_t>(kinds[child])];
  };
  auto push_list = [&](uint32_t list, uint32_t node_mask) {
    uint32_t items = words[list];
    const uint32_t* item = words + list + 1;
    for (uint32_t j = 0; j < items; j++) push(item[j] & node_mask);
  };
  for (uint64_t steps = view->node_count + 1; top > 0 && steps > 0; steps--) {
    NodeIndex node = stack[--top];
    uint8_t kind = static_cast<uint8_t>(kinds[node]);
    calls[call_count] = node;
    call_count += kind == static_cast<uint8_t>(NodeKind::CALL);
    // A kind past the table has an empty plan and is never pushed.
    switch (static_cast<ChildForm>(kChildPlans.form[kind])) {
      case kFormB:
        push(view->b[node]);
        continue;
      case kFormBC:
        push(view->b[node]);
        push(view->c[node]);
        continue;
      case kFormListC:
        push_list(view->c[node], 0xffffffffu);
        continue;
      case kFormArgsC:
        push_list(view->c[node], front::kArgNodeMask);
        continue;
      case kFormX0:
        push(words[view->c[node]]);
        continue;
      case kFormPlan:
        break;
    }
    const ChildPlan& plan = kChildPlans.kinds[kind];
    for (uint32_t i = 0; i < plan.count; i++) {
      const ChildSlot& cs = plan.slots[i];
      uint32_t word;
      if (cs.slot < front::kSlotX0) {
        word = columns[cs.slot][node];
      } else {
        // X[1] of every record with conditional words is its DeclFlags.
        const uint32_t* record = words + view->c[node];
        if (cs.need != 0 && (record[1] & cs.need) == 0) continue;
        word = record[cs.slot - front::kSlotX0];
      }
      if (cs.shape == kChildNode) {
        push(word);
      } else {
        push_list(word, cs.shape == kChildArgs ? front::kArgNodeMask : 0xffffffffu);
      }
    }
  }
  // The calls resolve in walk order. Their callees' nodes and tokens lie in
  // this function's share of the module's arrays, which collect_call_edges
  // has asked for ahead of time.
  for (uint32_t i = 0; i < call_count; i++) resolve_call(st, g, f, module, view, calls[i]);
}

// The node counts of the modules with a function that gets edges: their
// sum bounds the call sites (each is a CALL node) and the largest bounds the
// walk's stack. Only the room used is ever touched.
void count_body_nodes(const CompileState* st, uint64_t* total, uint64_t* largest) {
  const FnTable* fns = &st->decls.fns;
  *total = 0;
  *largest = 0;
  front::FileIndex counted = front::kNoFile;
  for (uint32_t f = 0; f < fns->count; f++) {
    // Functions are in file order: each module is counted once.
    if (!fn_has_edges(st, f) || fns->module[f] == counted) continue;
    counted = fns->module[f];
    uint64_t nodes = front::file_at(st, counted)->tree.node_count;
    *total += nodes;
    if (nodes > *largest) *largest = nodes;
  }
}

// ---- Fetching the next functions ahead ----
//
// The walk and the lookups stall on every line of a large program's arrays
// they touch; each function's share is asked for a few functions ahead, in
// two stages: function f + 3's nodes, then f + 2's words and tokens, whose
// bounds are in those nodes. (Fetching the names' text as well gained
// nothing measurable.)

// One row of edges per function, in row order, and its call names.
void collect_call_edges(const CompileState* st, CallGraph* g) {
  const FnTable* fns = &st->decls.fns;
  uint32_t n = static_cast<uint32_t>(fns->count);
  for (uint32_t f = 0; f < n; f++) {
    g->edge_start[f] = g->edge_count;
    g->name_first[f] = g->name_count;
    prefetch_fn_nodes(st, f + uint64_t{3});
    prefetch_fn_words(st, f + uint64_t{2});
    prefetch_fn_tokens(st, f + uint64_t{2});
    if (!fn_has_edges(st, f)) continue;
    front::FileIndex module = fns->module[f];
    BodyView view;
    body_view_init(&view, front::file_at(st, module));
    NodeIndex body = body_of_fn(&view, fns->node[f]);
    if (body != 0) collect_body_edges(st, g, f, module, &view, body);
  }
  g->edge_start[n] = g->edge_count;
  g->name_first[n] = g->name_count;
}

// The region the call names are gathered in and the checker reads them
// from: row starts for n functions, then room for one name per call site.
// It is reserved for that bound but only the pages written take memory, so
// it keeps to small pages: on a large program the names fill a few hundred
// KiB, and 2 MiB pages would zero megabytes for them.
bool init_call_names(CompileState* st, CallGraph* g, uint32_t n, uint64_t calls) {
  release_call_names(st);
  if (!mem::arena_init_from(st->regions, &st->call_name_arena, 4 * (uint64_t{n} + 1) + 8 * (calls + 1) + 64)) {
    return false;
  }
  mem::limit_huge_pages(&st->call_name_arena, 0);
  st->call_name_first = alloc_u32s(&st->call_name_arena, n + 1);
  mem::MutBytes names = mem::alloc(&st->call_name_arena, 8 * (calls + 1), 8);
  st->call_names = reinterpret_cast<CallName*>(names.ptr);
  g->name_first = st->call_name_first;
  g->names = st->call_names;
  return g->name_first != nullptr && g->names != nullptr;
}

void set_call_flags(CompileState* st, const CallGraph* g) {
  FnTable* fns = &st->decls.fns;
  for (uint32_t f = 0; f < fns->count; f++) {
    uint32_t size = g->search.size[fns->component[f]];
    uint8_t flags = 0;
    if (size > 1 || g->calls_itself[f]) flags |= kCallCyclic;
    if (size == 1 && g->calls_itself[f]) flags |= kCallSelfOnly;
    if (is_root_function(st, f)) flags |= kCallFixedSignature;
    if (fn_has_edges(st, f) && !g->called[f]) flags |= kCallUncalled;
    fns->call_flags[f] = flags;
  }
}

// `@max` bounds the depth of a recursion; on a function outside any cycle
// it bounds nothing.
void report_needless_max(CompileState* st) {
  const FnTable* fns = &st->decls.fns;
  for (uint32_t f = 0; f < fns->count; f++) {
    if (!fns->has_max[f] || (fns->call_flags[f] & kCallCyclic)) continue;
    front::FileIndex module = fns->module[f];
    // The hidden depth parameter, the last one, is named by the `@`.
    uint32_t at = st->decls.params.name[fns->first_param[f] + fns->param_count[f] - 1];
    diag_begin(st);
    diag_byte(st, '`');
    diag_text(st, fn_name(st, f));
    diag_text(st, mem::lit("` does not recurse, so `@max` has nothing to bound; remove it"));
    diag_close(st, module, at);
  }
}

}  // namespace

bool component_search_init(ComponentSearch* search, mem::Arena* arena, uint32_t n) {
  search->index = alloc_u32s(arena, n);
  search->low_link = alloc_u32s(arena, n);
  search->on_stack = alloc_bytes(arena, n);
  search->node_stack = alloc_u32s(arena, n);
  search->walk_fn = alloc_u32s(arena, n);
  search->walk_edge = alloc_u32s(arena, n);
  search->size = alloc_u32s(arena, n);
  if (n == 0) return true;
  return search->index && search->low_link && search->on_stack && search->node_stack && search->walk_fn &&
         search->walk_edge && search->size;
}

uint32_t find_call_components(const uint32_t* edge_start, const uint32_t* edges, uint32_t n,
                              ComponentSearch* s, uint32_t* component) {
  uint32_t counter = 1;
  uint32_t components = 0;
  uint64_t stack_top = 0;
  uint64_t walk_top = 0;
  uint64_t step_limit = static_cast<uint64_t>(edge_start[n]) + n + 1;
  auto visit = [&](uint32_t v) {
    s->index[v] = counter;
    s->low_link[v] = counter;
    counter++;
    s->node_stack[stack_top++] = v;
    s->on_stack[v] = 1;
    s->walk_fn[walk_top] = v;
    s->walk_edge[walk_top] = edge_start[v];
    walk_top++;
  };
  for (uint32_t j = 0; j < n; j++) {
    if (s->index[j] != 0) continue;
    visit(j);
    for (uint64_t steps = 0; walk_top > 0 && steps < step_limit; steps++) {
      uint32_t v = s->walk_fn[walk_top - 1];
      uint32_t p = s->walk_edge[walk_top - 1];
      if (p < edge_start[v + 1]) {
        s->walk_edge[walk_top - 1] = p + 1;
        uint32_t w = edges[p];
        if (s->index[w] == 0) {
          visit(w);
        } else if (s->on_stack[w] && s->index[w] < s->low_link[v]) {
          s->low_link[v] = s->index[w];
        }
        continue;
      }
      // v is finished: it roots a component when nothing below it on the
      // node stack is reachable from it.
      if (s->low_link[v] == s->index[v]) {
        uint32_t popped = 0;
        for (;;) {
          uint32_t x = s->node_stack[--stack_top];
          s->on_stack[x] = 0;
          component[x] = components;
          popped++;
          if (x == v) break;
        }
        s->size[components] = popped;
        components++;
      }
      walk_top--;
      if (walk_top > 0) {
        uint32_t caller = s->walk_fn[walk_top - 1];
        if (s->low_link[v] < s->low_link[caller]) s->low_link[caller] = s->low_link[v];
      }
    }
  }
  return components;
}

bool build_call_graph(CompileState* st) {
  FnTable* fns = &st->decls.fns;
  uint32_t n = static_cast<uint32_t>(fns->count);
  CallGraph g = {};
  uint64_t memo_entries = callee_memo_capacity(n);
  // Calls into other modules go to fewer names (their `pub` functions).
  uint64_t qualified_entries = memo_entries / 4;
  // 34 bytes per function covers the nine arrays (31 bytes) with their
  // alignment; the 4096 leave room for the empty program. The memos go
  // here too, not with the edges: an arena of 2 MiB or more takes 2 MiB
  // pages, and the memos' scattered entries would each fault one in whole.
  uint64_t memo_bytes = sizeof(CalleeMemoEntry) * (memo_entries + 1) + sizeof(QualifiedMemoEntry) * (qualified_entries + 1);
  if (!mem::arena_init_from(st->regions, &g.arena, 34ull * (n + 1) + memo_bytes + 4096)) return false;
  g.edge_start = alloc_u32s(&g.arena, n + 1);
  g.calls_itself = alloc_bytes(&g.arena, n);
  g.called = alloc_bytes(&g.arena, n);
  bool ok = g.edge_start && (n == 0 || (g.calls_itself && g.called)) && component_search_init(&g.search, &g.arena, n);
  if (ok) {
    mem::MutBytes memo = mem::alloc(&g.arena, sizeof(CalleeMemoEntry) * memo_entries, 32);
    g.memo.entries = reinterpret_cast<CalleeMemoEntry*>(memo.ptr);
    g.memo.mask = static_cast<uint32_t>(memo_entries - 1);
    mem::MutBytes qualified = mem::alloc(&g.arena, sizeof(QualifiedMemoEntry) * qualified_entries, 32);
    g.qualified.entries = reinterpret_cast<QualifiedMemoEntry*>(qualified.ptr);
    g.qualified.mask = static_cast<uint32_t>(qualified_entries - 1);
    ok = g.memo.entries && g.qualified.entries;
    // Entries land where the names hash to, so nearly every page of the
    // memos is written: they are faulted in in one call, not one by one.
    if (ok) {
      uint64_t from = static_cast<uint64_t>(memo.ptr - g.arena.base);
      mem::populate(&g.arena, from, static_cast<uint64_t>(qualified.ptr + qualified.len - g.arena.base));
    }
  }
  // A body pushes each of its nodes at most once, and each call site makes
  // at most one edge.
  uint64_t calls = 0, largest = 0;
  count_body_nodes(st, &calls, &largest);
  // Only the room used is touched: the edges fill a fraction of theirs and
  // the stack a few entries, so small pages serve them (2 MiB pages would
  // zero megabytes for a few KiB of stack).
  ok = ok && calls < 0xffffffffull && mem::arena_init_from(st->regions, &g.edge_arena, 4 * (calls + largest + 2) + 64);
  if (ok) {
    mem::limit_huge_pages(&g.edge_arena, 0);
    g.edges = alloc_u32s(&g.edge_arena, calls + 1);
    g.stack = alloc_u32s(&g.edge_arena, largest + 1);
    ok = g.edges && g.stack && init_call_names(st, &g, n, calls);
  }
  if (ok) {
    collect_call_edges(st, &g);
    find_call_components(g.edge_start, g.edges, n, &g.search, fns->component.at);
    set_call_flags(st, &g);
    report_needless_max(st);
  }
  // The compile phase takes these pages again for its image.
  mem::release_to(st->regions, &g.edge_arena);
  mem::release_to(st->regions, &g.arena);
  if (!ok) release_call_names(st);
  return ok;
}

int32_t resolve_call_target(const CompileState* st, front::FileIndex module, const BodyView* view, NodeIndex callee) {
  NodeKind kind = view_kind(view, callee);
  if (kind == NodeKind::IDENT) {
    DeclEntry own = kNoEntry;
    return resolve_plain_callee(st, module, token_text(view, view->a[callee]), &own);
  }
  // `m.f` through a `use` alias; a field of anything else (an expression, a
  // field of a field, a call result) names no known function.
  if (kind != NodeKind::FIELD) return -1;
  NodeIndex base = view->b[callee];
  if (view_kind(view, base) != NodeKind::IDENT) return -1;
  front::FileIndex file = find_use_alias(st, module, token_text(view, view->a[base]));
  if (file == front::kNoFile) return -1;
  DeclEntry e = find_decl_in_module(st, file, kNamespaceDecls, token_text(view, view->a[callee] + 1));
  if (e == kNoEntry || st->decl_index.kind[e] != static_cast<uint8_t>(DeclKind::Fn)) return -1;
  uint32_t row = st->decl_index.id[e];
  return st->decls.fns.pub[row] ? static_cast<int32_t>(row) : -1;
}

bool is_root_function(const CompileState* st, FnIndex fn) {
  const FnTable* fns = &st->decls.fns;
  if (fns->exported[fn]) return true;
  return fns->module[fn] == 0 && !fns->imported[fn] && mem::eq(fn_name(st, fn), mem::lit("main"));
}

void print_call_graph(const CompileState* st, bufio::Writer* w) {
  const FnTable* fns = &st->decls.fns;
  uint32_t n = static_cast<uint32_t>(fns->count);
  if (n == 0) return;
  mem::Arena arena = {};
  if (!mem::arena_init(&arena, 8ull * (n + 1) + 4096)) return;
  uint32_t* size = alloc_u32s(&arena, n);
  uint32_t* representative = alloc_u32s(&arena, n);
  if (size == nullptr || representative == nullptr) {
    mem::release(&arena);
    return;
  }
  for (uint32_t c = 0; c < n; c++) representative[c] = kNoFn;
  // Each component is printed under its least name (bytes, then length; the
  // earlier row on a tie).
  for (uint32_t f = 0; f < n; f++) {
    uint32_t c = fns->component[f];
    size[c]++;
    if (representative[c] == kNoFn || mem::compare_bytes(fn_name(st, f), fn_name(st, representative[c])) < 0) {
      representative[c] = f;
    }
  }
  for (uint32_t f = 0; f < n; f++) {
    if (!fns->ready[f]) continue;
    uint32_t c = fns->component[f];
    uint8_t flags = fns->call_flags[f];
    bufio::write(w, mem::lit("fn "));
    bufio::write(w, fn_name(st, f));
    bufio::write(w, mem::lit(": component "));
    bufio::write(w, fn_name(st, representative[c]));
    bufio::write(w, mem::lit(", size "));
    bufio::print_decimal_to(w, size[c]);
    if (flags & kCallCyclic) bufio::write(w, mem::lit(", cyclic"));
    if (flags & kCallSelfOnly) bufio::write(w, mem::lit(", self only"));
    if (flags & kCallFixedSignature) bufio::write(w, mem::lit(", fixed signature"));
    if (fns->has_max[f]) {
      bufio::write(w, mem::lit(", bound "));
      bufio::print_decimal_to(w, fns->max[f]);
    }
    bufio::write(w, mem::lit("\n"));
  }
  // Function values are not tracked, so no function's address counts.
  bufio::write(w, mem::lit("address-taken functions: 0\n"));
  mem::release(&arena);
}

}  // namespace sema
