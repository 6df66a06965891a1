#include "sema/callgraph.h"

#include "runtime/io.h"
#include "sema/body.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"

namespace sema {

using sema::CompileState;
using front::NodeIndex;
using front::NodeKind;

namespace {

// Working storage of one build: the compressed rows of the graph and the
// component search, all in one arena.
struct CallGraph {
  mem::Arena arena;
  uint32_t* edge_start;  // n + 1 entries
  uint8_t* calls_itself;
  ComponentSearch search;
  mem::Buffer edges;  // u32 callee rows, one per call site
};

bool fn_has_edges(const CompileState* st, FnIndex fn) {
  const FnTable* fns = &st->decls.fns;
  return fns->ready[fn] && !fns->imported[fn];
}

// The CALL nodes of one body, in walk order, into `calls`. False when
// memory ran out.
bool collect_body_calls(TerminationState* ts, const BodyView* view, NodeIndex body, mem::Buffer* calls) {
  calls->length = 0;
  BodyWalk walk;
  walk_start(&walk, ts, view, body, 0);
  NodeIndex node;
  uint32_t context;
  while (walk_take(&walk, &node, &context)) {
    if (view_kind(view, node) == NodeKind::CALL && !mem::push<NodeIndex>(calls, node)) return false;
    push_child_nodes(ts, view, node, 0, 0);
  }
  return !ts->out_of_memory;
}

// One row of edges per function, in row order.
bool collect_call_edges(CompileState* st, CallGraph* g, TerminationState* ts) {
  const FnTable* fns = &st->decls.fns;
  uint32_t n = static_cast<uint32_t>(fns->count);
  mem::Buffer calls = {};
  if (!mem::buffer_init<NodeIndex>(&calls, 64)) return false;
  bool ok = true;
  for (uint32_t f = 0; f < n && ok; f++) {
    g->edge_start[f] = static_cast<uint32_t>(g->edges.length);
    if (!fn_has_edges(st, f)) continue;
    front::FileIndex module = fns->module[f];
    BodyView view;
    body_view_init(&view, front::file_at(st, module));
    NodeIndex body = body_of_fn(&view, fns->node[f]);
    if (body == 0) continue;
    if (!collect_body_calls(ts, &view, body, &calls)) {
      ok = false;
      break;
    }
    mem::Items<NodeIndex> found = mem::items<NodeIndex>(calls);
    for (uint64_t i = 0; i < found.len; i++) {
      int32_t callee = resolve_call_target(st, module, &view, view.b[found[i]]);
      if (callee < 0 || !fn_has_edges(st, static_cast<uint32_t>(callee))) continue;
      if (!mem::push<FnIndex>(&g->edges, static_cast<FnIndex>(callee))) {
        ok = false;
        break;
      }
      if (static_cast<uint32_t>(callee) == f) g->calls_itself[f] = 1;
    }
  }
  g->edge_start[n] = static_cast<uint32_t>(g->edges.length);
  mem::buffer_release(&calls);
  return ok;
}

void set_call_flags(CompileState* st, const CallGraph* g) {
  FnTable* fns = &st->decls.fns;
  for (uint32_t f = 0; f < fns->count; f++) {
    uint32_t size = g->search.size[fns->component[f]];
    uint8_t flags = 0;
    if (size > 1 || g->calls_itself[f]) flags |= kCallCyclic;
    if (size == 1 && g->calls_itself[f]) flags |= kCallSelfOnly;
    if (is_root_function(st, f)) flags |= kCallFixedSignature;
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
  // 34 bytes per function covers the eight arrays (30 bytes) with their
  // alignment; the 4096 leave room for the empty program.
  if (!mem::arena_init(&g.arena, 34ull * (n + 1) + 4096)) return false;
  g.edge_start = alloc_u32s(&g.arena, n + 1);
  g.calls_itself = alloc_bytes(&g.arena, n);
  TerminationState ts;
  bool ok = g.edge_start && (n == 0 || g.calls_itself) && component_search_init(&g.search, &g.arena, n) &&
            mem::buffer_init<FnIndex>(&g.edges, 2ull * n);
  bool ts_made = ok && termination_state_init(&ts);
  ok = ts_made && collect_call_edges(st, &g, &ts);
  if (ok) {
    find_call_components(g.edge_start, mem::items<FnIndex>(g.edges).ptr, n, &g.search,
                         fns->component.at);
    set_call_flags(st, &g);
    report_needless_max(st);
  }
  if (ts_made) termination_state_free(&ts);
  mem::buffer_release(&g.edges);
  mem::release(&g.arena);
  return ok;
}

int32_t resolve_call_target(const CompileState* st, front::FileIndex module, const BodyView* view, NodeIndex callee) {
  NodeKind kind = view_kind(view, callee);
  if (kind == NodeKind::IDENT) {
    DeclEntry e = find_decl(st, module, kNamespaceDecls, token_text(view, view->a[callee]));
    if (e == kNoEntry || st->decl_index.kind[e] != static_cast<uint8_t>(DeclKind::Fn)) return -1;
    return static_cast<int32_t>(st->decl_index.id[e]);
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
