// The call graph of a program: for every function, the strongly connected
// component of the graph of calls that it belongs to and its CallFlags,
// which the recursion check reads while bodies are checked.
//
// The graph is built once, during declaration collection and before any
// body is checked, straight from the parse trees: an edge is a CALL in a
// function's body whose callee names a function of the program (a plain
// name, or `m.f` through a `use` alias to a `pub` function). The same pass
// rejects `@max` on functions that do not recurse. The results live in the
// function table's `component` and `call_flags` columns; the working
// storage is released before build_call_graph returns.
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "front/parse_tree.h"
#include "runtime/bufio.h"
#include "runtime/mem.h"
#include "sema/decls.h"

namespace sema {
struct CompileState;
}

namespace sema {

struct BodyView;

// Bits of a function's `call_flags`.
enum CallFlags : uint8_t {
  // The function's component has two or more functions, or it calls itself.
  kCallCyclic = 1,
  // The component is the function alone and it calls itself.
  kCallSelfOnly = 2,
  // The outside world fixes the signature: exported, or the root's main.
  kCallFixedSignature = 4,
  // A function with a body that no body of the program calls by a name the
  // graph resolves (its own included): only a call through its address, or
  // none, reaches it. Imports and functions whose signature failed never
  // carry it.
  kCallUncalled = 8,
};

// Builds the graph, fills `component` and `call_flags` of every function and
// reports every needless `@max`. False when memory is exhausted.
bool build_call_graph(sema::CompileState* st);

// The function row that a callee node of a body in `module` names, or -1:
// an IDENT found by find_decl (the prelude included), or a FIELD `m.f` with
// m a `use` alias of the module and f a `pub` function of the imported
// module. Any other callee gives -1.
int32_t resolve_call_target(const sema::CompileState* st, front::FileIndex module, const BodyView* view,
                            front::NodeIndex callee);

// The function is exported (an `ext` function with a body) or is `main` of
// the root module.
bool is_root_function(const sema::CompileState* st, FnIndex fn);

// One line per ready function and the address-taken line. Prints nothing
// when the program has no functions or the work region cannot be had.
void print_call_graph(const sema::CompileState* st, bufio::Writer* w);

// ---- The component search, on a graph in compressed rows ----

// Working arrays of the search for n functions.
struct ComponentSearch {
  uint32_t* index;      // visit number, 0 = not visited yet
  uint32_t* low_link;
  uint8_t* on_stack;
  uint32_t* node_stack;
  uint32_t* walk_fn;    // walk frames: function ...
  uint32_t* walk_edge;  // ... and its next edge position
  uint32_t* size;       // functions per component
};

// Carves zeroed arrays for n functions from the arena; false when it cannot
// hold them.
bool component_search_init(ComponentSearch* search, mem::Arena* arena, uint32_t n);

// Tarjan's algorithm with explicit stacks. Function f's callees are
// edges[edge_start[f] .. edge_start[f + 1]]. Writes the component of every
// function (numbered from 0 in the order components are completed, so a
// callee's component is completed before those that call into it) and the
// size of each component; returns the number of components.
uint32_t find_call_components(const uint32_t* edge_start, const uint32_t* edges, uint32_t n,
                              ComponentSearch* search, uint32_t* component);

}  // namespace sema
