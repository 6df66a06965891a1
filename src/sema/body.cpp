/*
 * Reads function bodies of a parse tree through borrowed arrays: a walk driven by a work stack, a
 * scan for names that escape, and small tests on single nodes. walk_start seeds the stack,
 * walk_take hands out one pair at a time, and the walker calls push_child_nodes for a node whose
 * children it wants. The stack lives in the TerminationState, so a state serves one walk at a time
 * and starting another discards what was pending. A failed push does not stop a walk; it goes on
 * without the lost entry and leaves out_of_memory set.
 */
#include "sema/body.h"

#include "sema/compile_state.h"

namespace sema {

using front::NodeIndex;
using front::NodeKind;
using front::TokenKind;

namespace {

// Longest chain of FIELD (or operand) links followed to a name; deeper
// chains are treated as having no root.
constexpr uint32_t kChainLimit = 1024;

}  // namespace

bool termination_state_init(TerminationState* ts) {
  *ts = TerminationState{};
  ts->depth_variable = -1;
  if (!mem::buffer_init<uint32_t>(&ts->work, 64)) return false;
  if (!mem::buffer_init<uint32_t>(&ts->findings, 16)) {
    mem::buffer_release(&ts->work);
    return false;
  }
  return true;
}

void termination_state_free(TerminationState* ts) {
  mem::buffer_release(&ts->work);
  mem::buffer_release(&ts->findings);
}

void termination_state_reset(TerminationState* ts) {
  // The old triples stay in the buffer, and finding_count still counts them, until the next
  // scan_function_escapes empties it.
  ts->findings_scanned = 0;
  ts->reported = 0;
  ts->proof = 0;
  ts->depth_variable = -1;
}

// Only pointers are copied, so the view holds good just as long as the file's arrays stay where
// they are.
void body_view_init(BodyView* view, const front::SourceFile* file) {
  view->kinds = file->tree.node_kinds;
  view->a = file->tree.node_a;
  view->b = file->tree.node_b;
  view->c = file->tree.node_c;
  view->words = file->tree.words;
  view->token_kinds = file->tokens.kinds;
  view->token_starts = file->tokens.starts;
  view->token_ends = file->tokens.ends;
  view->text = file->text;
  view->node_count = file->tree.node_count;
}

void walk_push(TerminationState* ts, NodeIndex node, uint32_t context) {
  // Node 0 stands for an absent operand, so callers may push optional children without testing
  // them.
  if (node == 0) return;
  // Room for both words is secured before either is written, so the stack never holds half a pair.
  // With length and capacity both 64, 66 exceeds 64 and the buffer must grow first.
  if (ts->work.length + 2 > ts->work.capacity && !mem::buffer_reserve<uint32_t>(&ts->work, 2)) {
    ts->out_of_memory = 1;
    return;
  }
  *mem::at<uint32_t>(ts->work, ts->work.length) = node;
  *mem::at<uint32_t>(ts->work, ts->work.length + 1) = context;
  ts->work.length += 2;
}

void walk_push_list(TerminationState* ts, const BodyView* view, front::WordIndex list, uint32_t context) {
  uint32_t n = view_list_count(view, list);
  for (uint32_t i = 0; i < n; i++) walk_push(ts, front::arg_node(view_list_item(view, list, i)), context);
}

void push_child_nodes(TerminationState* ts, const BodyView* view, NodeIndex node, uint32_t context,
                      uint32_t loop_context) {
  // Only statements and expressions (and match arms, for their bodies) are
  // looked into; types, declarations and the parts that hold no code of the
  // body are not.
  switch (front::node_class(view_kind(view, node))) {
    case front::NodeClass::Expr:
    case front::NodeClass::Stmt:
    case front::NodeClass::Part:
      break;
    case front::NodeClass::None:
    case front::NodeClass::Type:
    case front::NodeClass::Decl:
    case front::NodeClass::Model:
      return;
  }
  // The last child pushed is the first one taken: a BINARY pushes b, then c, so the whole right
  // operand is visited before the left one.
  front::for_each_child(view_nodes(view), node, front::ChildOrder::Operand,
                        [&](NodeIndex child, front::NodeRole role) {
                          switch (role) {
                            case front::NodeRole::Value:
                            case front::NodeRole::Stmt:
                            case front::NodeRole::Body:
                            case front::NodeRole::Arm:
                              walk_push(ts, child, context);
                              return;
                            case front::NodeRole::LoopHead:
                            case front::NodeRole::LoopBody:
                              walk_push(ts, child, loop_context);
                              return;
                            // A call's callee, types, patterns and attribute
                            // arguments are never visited.
                            case front::NodeRole::None:
                            case front::NodeRole::Callee:
                            case front::NodeRole::Type:
                            case front::NodeRole::Pattern:
                            case front::NodeRole::Attrs:
                            case front::NodeRole::Param:
                            case front::NodeRole::Field:
                            case front::NodeRole::Contract:
                            case front::NodeRole::Decl:
                              return;
                          }
                        });
}

void walk_start(BodyWalk* walk, TerminationState* ts, const BodyView* view, NodeIndex root, uint32_t context) {
  walk->ts = ts;
  // In a tree each node is pushed at most once, so the bound cuts nothing off; it ends the walk if
  // damaged links form a cycle.
  walk->steps_left = view->node_count + 1;
  ts->work.length = 0;
  walk_push(ts, root, context);
}

bool walk_take(BodyWalk* walk, NodeIndex* node, uint32_t* context) {
  TerminationState* ts = walk->ts;
  // Running out of steps looks the same to the caller as an empty stack.
  if (walk->steps_left == 0 || ts->work.length < 2) return false;
  walk->steps_left--;
  mem::Items<uint32_t> w = mem::items<uint32_t>(ts->work);
  ts->work.length -= 2;
  *node = w[ts->work.length];
  *context = w[ts->work.length + 1];
  return true;
}

namespace {

void add_finding(TerminationState* ts, uint32_t name, uint32_t position, EscapeKind kind) {
  if (ts->findings.length + kFindingWords > ts->findings.capacity &&
      !mem::buffer_reserve<uint32_t>(&ts->findings, kFindingWords)) {
    ts->out_of_memory = 1;
    return;
  }
  uint32_t* f = mem::at<uint32_t>(ts->findings, ts->findings.length);
  f[0] = name;
  f[1] = position;
  f[2] = kind;
  ts->findings.length += kFindingWords;
}

}  // namespace

// Uses the shared work stack, so it must not be called while another walk on the same state is
// still in progress. A name that escapes several times gets one finding for each place.
void scan_function_escapes(TerminationState* ts, const BodyView* view, NodeIndex body) {
  if (ts->findings_scanned) return;
  // Set before the walk, so a scan cut short by lack of memory is not repeated until the state is
  // reset.
  ts->findings_scanned = 1;
  ts->findings.length = 0;
  BodyWalk walk;
  walk_start(&walk, ts, view, body, 0);
  NodeIndex node;
  uint32_t context;
  while (walk_take(&walk, &node, &context)) {
    NodeKind kind = view_kind(view, node);
    if (kind == NodeKind::UNARY && node_op(view, node) == TokenKind::Amp) {
      // For `&p.x` the finding names p and its position is the `&`. For `&a[i]` there is no root
      // name, so nothing is recorded.
      int32_t name = root_name_token(view, view->b[node]);
      if (name >= 0) add_finding(ts, static_cast<uint32_t>(name), view->a[node], kEscapeAddress);
    } else if (kind == NodeKind::CALL) {
      front::WordIndex args = view->c[node];
      uint32_t n = view_list_count(view, args);
      for (uint32_t i = 0; i < n; i++) {
        uint32_t word = view_list_item(view, args, i);
        front::AccessMode mode = front::arg_mode(word);
        if (mode != front::kAccessWr && mode != front::kAccessOut) continue;
        int32_t name = root_name_token(view, front::arg_node(word));
        if (name >= 0) add_finding(ts, static_cast<uint32_t>(name), static_cast<uint32_t>(name), kEscapeWrOrOut);
      }
    }
    // Children are pushed even after a finding, so calls nested in arguments are scanned too. The
    // two context values are not read here.
    push_child_nodes(ts, view, node, 0, 1);
  }
}

mem::Bytes token_text(const BodyView* view, front::TokenIndex token) {
  uint32_t s = view->token_starts[token];
  return mem::Bytes{view->text.ptr + s, view->token_ends[token] - s};
}

NodeIndex body_of_fn(const BodyView* view, NodeIndex fn_node) { return view_extra(view, fn_node, 4); }

// For `a.b.c` the steps go from FIELD c to FIELD b to IDENT a. The limit counts nodes looked at,
// so 1023 FIELD links before the IDENT still succeed and 1024 give -1.
int32_t root_name_token(const BodyView* view, NodeIndex node) {
  for (uint32_t step = 0; step < kChainLimit; step++) {
    NodeKind kind = view_kind(view, node);
    if (kind == NodeKind::IDENT) return static_cast<int32_t>(view->a[node]);
    if (kind != NodeKind::FIELD) return -1;
    node = view->b[node];
  }
  return -1;
}

// A BINARY keeps its operator token in a, so its own token would point into the middle of the
// expression. For `f(x).y + 1` the path is BINARY, FIELD, CALL, IDENT f. Unlike root_name_token,
// reaching the limit still yields the token of the node arrived at.
front::TokenIndex call_position_token(const BodyView* view, NodeIndex node) {
  for (uint32_t step = 0; step < kChainLimit; step++) {
    NodeKind kind = view_kind(view, node);
    if (kind != NodeKind::BINARY && kind != NodeKind::INDEX && kind != NodeKind::FIELD && kind != NodeKind::CALL) {
      break;
    }
    node = view->b[node];
  }
  return view->a[node];
}

bool int_literal_value(const BodyView* view, NodeIndex node, uint64_t* value) {
  *value = 0;
  if (view_kind(view, node) != NodeKind::INT) return false;
  mem::Bytes t = token_text(view, view->a[node]);
  uint64_t base = 10;
  uint64_t i = 0;
  // A bare `0x` is too short for this test, stays decimal and fails at the `x`.
  if (t.len >= 3 && t.ptr[0] == '0' && (t.ptr[1] == 'x' || t.ptr[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= t.len) return false;
  uint64_t v = 0;
  for (; i < t.len; i++) {
    uint8_t ch = t.ptr[i];
    if (ch == '_') continue;
    uint64_t digit;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (base == 16 && ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else if (base == 16 && ch >= 'A' && ch <= 'F') {
      digit = ch - 'A' + 10;
    } else {
      return false;
    }
    // Tests for overflow before multiplying, as the wrapped result could not be told from a valid
    // one. With v = 1844674407370955161 in base 10, digit 5 passes and gives 2^64 - 1, while digit
    // 6 lowers the quotient to 1844674407370955160 and is refused.
    if ((UINT64_MAX - digit) / base < v) return false;
    v = v * base + digit;
  }
  *value = v;
  return true;
}

bool literal_in_range(const BodyView* view, NodeIndex node, uint64_t lo, uint64_t hi) {
  uint64_t v;
  // The result is tested first, because a node that is no literal also leaves v at 0 and would
  // otherwise pass as zero.
  return int_literal_value(view, node, &v) && lo <= v && v <= hi;
}

bool is_literal_zero(const BodyView* view, NodeIndex node) { return literal_in_range(view, node, 0, 0); }

bool is_literal_one(const BodyView* view, NodeIndex node) { return literal_in_range(view, node, 1, 1); }

bool same_token_text(const BodyView* view, uint32_t t1, uint32_t t2) {
  // Compares spelling only; no scope is consulted, so two different variables of the same name
  // count as equal.
  return mem::eq(token_text(view, t1), token_text(view, t2));
}

bool is_name_of(const BodyView* view, NodeIndex node, front::TokenIndex token) {
  return view_kind(view, node) == NodeKind::IDENT && same_token_text(view, view->a[node], token);
}

bool block_ends_in_exit(const BodyView* view, NodeIndex block) {
  front::WordIndex list = view->c[block];
  uint32_t n = view_list_count(view, list);
  // Without this test n - 1 would wrap around for an empty block.
  if (n == 0) return false;
  NodeKind last = view_kind(view, view_list_item(view, list, n - 1));
  // Only the last direct statement counts: a block ending in a conditional whose branches all
  // return gives false.
  return last == NodeKind::RET || last == NodeKind::BRK;
}

}  // namespace sema
