// Body views and body walks: what the call-graph builder, the loop
// termination analysis and the recursion proof share when they look at a
// function body.
//
// A walk visits a body as a tree without recursion: a work stack of (node,
// context) pairs in the TerminationState, the children that
// front::for_each_child gives by role (push_child_nodes), and a bound of
// node_count + 1 steps. Children are pushed in operand order and visited in
// the reverse of the order in which they were pushed. A walker that wants to know whether it is inside a nested loop
// passes a different loop_context from its context: the header and body of
// a FOR or VEC carry loop_context, everything else inherits the context.
//
// A TerminationState also holds, per function being checked, the escape
// findings (names whose address is taken or that are passed as `wr`/`out`)
// and the flags that keep the termination findings to one per function.
#pragma once

#include <cstdint>

#include "front/lexer.h"
#include "front/load_state.h"
#include "front/node_walk.h"
#include "front/parse_tree.h"
#include "runtime/mem.h"

namespace front {
struct SourceFile;
}

namespace sema {

// Flat copies of the array pointers of one module's parse tree and token
// list. Nothing is owned; a view is made on the stack of whoever walks.
struct BodyView {
  const front::NodeKind* kinds;
  const uint32_t* a;
  const uint32_t* b;
  const uint32_t* c;
  // The word area of lists and extra records.
  const uint32_t* words;
  const front::TokenKind* token_kinds;
  const uint32_t* token_starts;
  const uint32_t* token_ends;
  mem::Bytes text;
  uint64_t node_count;
};

// Kinds of escape findings.
enum EscapeKind : uint32_t {
  kEscapeAddress = 0,   // `&name` (or `&name.field`)
  kEscapeWrOrOut = 1,   // name passed as a `wr` or `out` argument
};

// The per-function state of the termination analyses.
struct TerminationState {
  // u32 pairs (node, context): the work stack of the current walk.
  mem::Buffer work;
  // u32 triples (name token, position token, EscapeKind), in walk order.
  mem::Buffer findings;
  // The findings of the current function are complete.
  uint8_t findings_scanned;
  // The current function already has its termination finding.
  uint8_t reported;
  // A push onto work or findings failed.
  uint8_t out_of_memory;
  // Outcome of the recursion proof: 0 not tried, 2 tried without success
  // (also while it runs), 1 proven.
  uint8_t proof;
  // The checker's storage of the hidden `@max` depth parameter, -1 when the
  // function has none. Only reset here.
  int32_t depth_variable;
};

// Number of u32 words per escape finding.
inline constexpr uint64_t kFindingWords = 3;

// Work stack with room for 64 pairs, findings with room for 16, flags 0,
// depth_variable -1. False when memory is exhausted (nothing held then).
bool termination_state_init(TerminationState* ts);

// Releases both buffers; the record reads as empty afterwards.
void termination_state_free(TerminationState* ts);

// Start of a function: findings_scanned, reported and proof to 0,
// depth_variable to -1. out_of_memory is kept.
void termination_state_reset(TerminationState* ts);

// Fills the view from a file's parse tree and token list.
void body_view_init(BodyView* view, const front::SourceFile* file);

// ---- Walks ----

// Appends (node, context) to the work stack; node 0 is never pushed. A
// failed append sets out_of_memory.
void walk_push(TerminationState* ts, front::NodeIndex node, uint32_t context);

// walk_push of every item of a counted list, argument-mode bits removed.
void walk_push_list(TerminationState* ts, const BodyView* view, front::WordIndex list,
                    uint32_t context);

// Pushes the children of a statement, expression or match arm in operand
// order: values, statements, bodies and arms with context, the header and
// body of FOR and VEC with loop_context. Callees, types, patterns and
// attributes are skipped, and types and declarations are not looked into.
void push_child_nodes(TerminationState* ts, const BodyView* view, front::NodeIndex node,
                      uint32_t context, uint32_t loop_context);

// One walk in progress over a TerminationState's work stack.
struct BodyWalk {
  TerminationState* ts;
  uint64_t steps_left;
};

// Empties the work stack, pushes the root with its context and allows
// node_count + 1 steps.
void walk_start(BodyWalk* walk, TerminationState* ts, const BodyView* view, front::NodeIndex root,
                uint32_t context);

// Takes the next pair off the stack. False when the stack is empty or the
// steps are used up (the walk then ends quietly).
bool walk_take(BodyWalk* walk, front::NodeIndex* node, uint32_t* context);

// Fills the escape findings of the current function from its body, once
// per function (findings_scanned).
void scan_function_escapes(TerminationState* ts, const BodyView* view, front::NodeIndex body);

// The escape finding i: name token, position token, kind.
inline uint32_t finding_name(const TerminationState* ts, uint64_t i) {
  return *mem::at<uint32_t>(ts->findings, i * kFindingWords);
}
inline uint32_t finding_position(const TerminationState* ts, uint64_t i) {
  return *mem::at<uint32_t>(ts->findings, i * kFindingWords + 1);
}
inline uint32_t finding_kind(const TerminationState* ts, uint64_t i) {
  return *mem::at<uint32_t>(ts->findings, i * kFindingWords + 2);
}
inline uint64_t finding_count(const TerminationState* ts) { return ts->findings.length / kFindingWords; }

// ---- Node helpers ----

// X[i] of a node's extra record.
inline uint32_t view_extra(const BodyView* view, front::NodeIndex node, uint32_t i) {
  return view->words[view->c[node] + i];
}
inline uint32_t view_list_count(const BodyView* view, front::WordIndex list) { return view->words[list]; }
inline uint32_t view_list_item(const BodyView* view, front::WordIndex list, uint32_t i) {
  return view->words[list + 1 + i];
}
inline front::NodeKind view_kind(const BodyView* view, front::NodeIndex node) { return view->kinds[node]; }
// The view's node arrays, for front::for_each_child.
inline front::NodeArrays view_nodes(const BodyView* view) {
  return front::NodeArrays{view->kinds, view->a, view->b, view->c, view->words, view->node_count};
}

// The text of token t.
mem::Bytes token_text(const BodyView* view, front::TokenIndex token);

// The token kind of the operator (or keyword) token that a node keeps in a.
inline front::TokenKind node_op(const BodyView* view, front::NodeIndex node) {
  return view->token_kinds[view->a[node]];
}

// The body BLOCK of a D_FN node (X[4]); 0 for an import.
front::NodeIndex body_of_fn(const BodyView* view, front::NodeIndex fn_node);

// The root name of a place: follows the base of FIELD nodes to an IDENT and
// gives its token; -1 for anything else (an index, a call, a dereference).
int32_t root_name_token(const BodyView* view, front::NodeIndex node);

// The token at which an expression starts: follows the first operand of
// BINARY, INDEX, FIELD and CALL nodes (a call's callee) and gives operand a
// of the node reached.
front::TokenIndex call_position_token(const BodyView* view, front::NodeIndex node);

// The value of an INT literal: decimal, or hexadecimal after "0x"/"0X";
// underscores skipped. False (value 0) for other nodes, other digits (binary
// literals included), an empty digit part and values above 2^64 - 1.
bool int_literal_value(const BodyView* view, front::NodeIndex node, uint64_t* value);

// An INT literal whose value lies in [lo, hi].
bool literal_in_range(const BodyView* view, front::NodeIndex node, uint64_t lo, uint64_t hi);
bool is_literal_zero(const BodyView* view, front::NodeIndex node);
bool is_literal_one(const BodyView* view, front::NodeIndex node);

// The two tokens have equal texts.
bool same_token_text(const BodyView* view, uint32_t t1, uint32_t t2);

// The node is an IDENT whose text equals that of token t.
bool is_name_of(const BodyView* view, front::NodeIndex node, front::TokenIndex token);

// The BLOCK's statement list is not empty and ends with a RET or a BRK.
bool block_ends_in_exit(const BodyView* view, front::NodeIndex block);

}  // namespace sema
