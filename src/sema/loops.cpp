/*
 * Decides, without running anything, whether a `for` loop must end, and words the finding when it
 * cannot tell. analyse_loop first settles range loops, loops with attributes and loops that leave
 * on their first pass; otherwise it splits the condition into candidate counters and tries them in
 * order until one is proved. A proof needs a plain bound, a step of the wanted kind among the
 * body's own statements, no other change in the loop, and no escape anywhere in the function.
 * Names are compared by token text, and a position or name that does not exist is kNoToken.
 * check_loop_bound ties analysis to report and relies on the scopes still holding the locals
 * visible at the loop.
 */
#include "sema/loops.h"

#include "sema/body.h"
#include "sema/compile_state.h"
#include "sema/diag.h"
#include "sema/scalar.h"
#include "sema/scope.h"
#include "sema/types.h"

namespace sema {

using sema::CompileState;
using front::NodeIndex;
using front::NodeKind;
using front::TokenKind;

namespace {

// "No token" in verdicts and change records is front::kNoToken, which
// compares as the latest token.
using front::kNoToken;
// Candidates of one header and distinct names of one bound; more are dropped
// (candidates) or fail the bound (names).
constexpr uint32_t kMaxCandidates = 8;
constexpr uint32_t kMaxBoundNames = 8;
// The explicit stacks that split a header and walk a bound: header and bound
// expressions are short, and a deeper one simply gets no credit.
constexpr uint32_t kExprStack = 32;
// The two walks treat this limit differently: splitting a header just stops and keeps the
// candidates found so far, while walking a bound rejects the whole bound, because an unread part
// could hold a name that changes.
constexpr uint32_t kExprSteps = 256;

// One loop under analysis.
struct Loop {
  // Everything here is borrowed for the length of one analysis. `scopes` points into `st`, and
  // `ts` lends the walks their working state and collects the findings of the escape scan.
  CompileState* st;
  ScopeTables* scopes;
  front::FileIndex module;
  BodyView view;
  NodeIndex fn_node;
  NodeIndex header;
  NodeIndex body;
  front::TokenIndex for_token;
  TerminationState* ts;
};

// One way the loop might be proved to end: this name, stepped in one of the wanted ways, must make
// its comparison false.
struct LoopCandidate {
  uint32_t counter;  // token of the counter's name in the condition
  NodeIndex bound;   // the other side of the comparison
  uint8_t wanted;    // StepMask
  // Set for `x != 0`, where a signed counter gets no credit.
  uint8_t unsigned_only;
};

struct Candidates {
  LoopCandidate items[kMaxCandidates];
  uint32_t count;
};

// The local variables a bound reads, distinct by text.
struct BoundNames {
  uint32_t names[kMaxBoundNames];
  uint32_t count;
  // This and first_record hold kNoToken while nothing is found. Zero is a valid token index, so a
  // zeroed struct is not enough, and the candidate analysis sets both before the bound is walked.
  uint32_t first_reference;  // first name whose storage the caller owns
  uint32_t first_record;     // first record local whose field the bound reads
};

// Each position is the earliest token of its sort, or kNoToken. Because kNoToken compares as the
// latest token, a plain `<` both finds the minimum and handles "none". bound_name is the bound's
// own token for the variable changed at bound_change.
struct LoopChanges {
  uint32_t counter_change;
  uint32_t bound_change;
  uint32_t bound_name;
  uint32_t first_nxt;
};

bool is_integer_type(int64_t t) { return t >= kTypeI8 && t <= kTypeUsz; }
bool is_float_type(int64_t t) { return t >= kTypeF16 && t <= kTypeF64; }
// The range tests rely on the order of the type numbers: signed integers run from I8 to Isz, and
// the unsigned ones follow up to Usz.
bool is_signed_type(int64_t t) { return t >= kTypeI8 && t <= kTypeIsz; }

// The newest local variable named like the token, or null.
const LocalSym* local_by_name(const Loop* loop, front::TokenIndex token) {
  // With no locals on the stack there is nothing to look up, and callers treat null as "not a
  // local", just as for a constant.
  if (loop->scopes->locals.length == 0) return nullptr;
  int32_t i = find_local(loop->st, loop->scopes, loop->module, token_text(&loop->view, token));
  return i < 0 ? nullptr : local_at(loop->scopes, static_cast<uint64_t>(i));
}

// Gives -1 when the name is no local, which the analysis then turns into NoCounter because it is
// no integer type.
int64_t local_type_by_name(const Loop* loop, front::TokenIndex token) {
  const LocalSym* s = local_by_name(loop, token);
  return s == nullptr ? -1 : s->type;
}

// A parameter whose storage the caller owns: `wr` or `out`, or one that is
// passed by reference because of its type.
bool is_reference_local(const Loop* loop, const LocalSym* s) {
  if (s->kind != kLocalParameter) return false;
  if (s->mode == front::kAccessWr || s->mode == front::kAccessOut) return true;
  // Pointers and slices are not in the first group: the parameter itself is the function's own
  // copy, even though what it points at is not. The switch has no default, so a compiler that
  // warns about unhandled enumerators will point here when a TypeKind is added.
  switch (type_kind(loop->st, s->type)) {
    case TypeKind::Array:
    case TypeKind::Rec:
    case TypeKind::Soa:
    case TypeKind::Vec:
    case TypeKind::Mask:
      return true;
    case TypeKind::Nul:
    case TypeKind::Bool:
    case TypeKind::Int:
    case TypeKind::Ptr:
    case TypeKind::Slice:
    case TypeKind::Enum:
    case TypeKind::Float:
    case TypeKind::Fn:
    case TypeKind::Param:
    case TypeKind::ParamWr:
    case TypeKind::ParamOut:
      return false;
  }
  return false;
}

// Asked only after the counter proved to be an integer, so in practice the `wr` or `out` mode
// decides; no integer type is in the by-reference group.
bool is_reference_counter(const Loop* loop, front::TokenIndex token) {
  const LocalSym* s = local_by_name(loop, token);
  return s != nullptr && is_reference_local(loop, s);
}

bool is_ident(const BodyView* v, NodeIndex n) { return view_kind(v, n) == NodeKind::IDENT; }

// A candidate beyond the eighth is dropped silently. That can only cost the loop credit, never
// give it wrongly, since each candidate is proved on its own.
void add_candidate(Candidates* c, uint32_t counter, NodeIndex bound, uint8_t wanted, uint8_t unsigned_only) {
  if (c->count == kMaxCandidates) return;
  c->items[c->count++] = LoopCandidate{counter, bound, wanted, unsigned_only};
}

// The counters a comparison offers: the name side counts toward the other.
void loop_candidates_of_comparison(const BodyView* v, NodeIndex node, Candidates* out) {
  // Only strict comparisons give an ordering candidate. While `i < n` holds, i + 1 is at most n,
  // so a step of one cannot leave the type's range; with `<=` and a bound at the type's maximum,
  // the condition could stay true forever.
  if (view_kind(v, node) != NodeKind::BINARY) return;
  NodeIndex l = v->b[node];
  NodeIndex r = v->c[node];
  // Toward 0 a counter may also shrink by division or shift.
  const uint8_t down_or_shrink = kStepDown | kStepShrink;
  const uint8_t down = kStepDown;
  TokenKind op = node_op(v, node);
  // When both sides are names, both are offered, left first: `i < n` gives i counting up to n,
  // then n counting down to i. Shrinking is added only for a literal zero, as division settles at
  // 0: with `x > -5`, x /= 2 would stay at 0 and never reach the bound.
  if (op == TokenKind::Lt) {
    if (is_ident(v, l)) add_candidate(out, v->a[l], r, kStepUp, 0);
    if (is_ident(v, r)) add_candidate(out, v->a[r], l, is_literal_zero(v, l) ? down_or_shrink : down, 0);
  } else if (op == TokenKind::Gt) {
    if (is_ident(v, l)) add_candidate(out, v->a[l], r, is_literal_zero(v, r) ? down_or_shrink : down, 0);
    if (is_ident(v, r)) add_candidate(out, v->a[r], l, kStepUp, 0);
  } else if (op == TokenKind::BangEq) {
    // `x != 0` ends for an unsigned x that shrinks toward zero.
    if (is_ident(v, l) && is_literal_zero(v, r)) {
      add_candidate(out, v->a[l], r, kStepShrink, 1);
    } else if (is_ident(v, r) && is_literal_zero(v, l)) {
      add_candidate(out, v->a[r], l, kStepShrink, 1);
    }
  }
  // `<=`, `>=`, `==` and every other operator offer no counter.
}

// Splits the header on top-level `&&`, left to right.
void collect_loop_candidates(const BodyView* v, NodeIndex header, Candidates* out) {
  NodeIndex stack[kExprStack];
  uint32_t n = 0;
  stack[n++] = header;
  // One operand of `&&` turning false ends the loop, so each can be tried alone; `||` is not
  // split, as one side would not be enough. The right side is pushed first so that the left is
  // popped first: `i < n && j > 0` offers i, then n, then j. This order decides which reason gets
  // reported.
  for (uint32_t steps = 0; n > 0 && steps < kExprSteps; steps++) {
    NodeIndex node = stack[--n];
    if (view_kind(v, node) == NodeKind::BINARY && node_op(v, node) == TokenKind::AmpAmp) {
      // An `&&` that does not fit is skipped together with both its sides, which only loses
      // candidates.
      if (n + 2 > kExprStack) continue;
      stack[n++] = v->c[node];
      stack[n++] = v->b[node];
      continue;
    }
    loop_candidates_of_comparison(v, node, out);
  }
}

// Records a name the bound reads. False for a ninth distinct name.
bool add_bound_name(const BodyView* v, BoundNames* names, front::TokenIndex token) {
  for (uint32_t i = 0; i < names->count; i++) {
    if (same_token_text(v, names->names[i], token)) return true;
  }
  if (names->count == kMaxBoundNames) return false;
  names->names[names->count++] = token;
  return true;
}

// An IDENT or FIELD of a bound: its root must be a name; a local root is
// recorded.
bool bound_name_ok(const Loop* loop, NodeIndex node, BoundNames* names) {
  const BodyView* v = &loop->view;
  int32_t root = root_name_token(v, node);
  // A negative root means the place does not start at a name, so no variable could be watched for
  // changes.
  if (root < 0) return false;
  front::TokenIndex token = static_cast<uint32_t>(root);
  const LocalSym* s = local_by_name(loop, token);
  // A constant or another non-local name cannot change in the loop.
  if (s == nullptr) return true;
  bool field = view_kind(v, node) == NodeKind::FIELD;
  TypeKind kind = type_kind(loop->st, s->type);
  // A field read through a pointer may change behind the loop's back.
  if (field && kind == TypeKind::Ptr) return false;
  if (!add_bound_name(v, names, token)) return false;
  // The first reference and the first record field are only noted here, not rejected, so the
  // caller can first check whether the bound reads the counter and then give each case its own
  // message.
  if (names->first_reference == kNoToken && is_reference_local(loop, s)) names->first_reference = token;
  if (names->first_record == kNoToken && field && kind == TypeKind::Rec) names->first_record = token;
  return true;
}

// A conversion `T(x)` to an integer type with a plain argument.
NodeIndex integer_conversion_argument(const BodyView* v, NodeIndex call) {
  NodeIndex callee = v->b[call];
  if (!is_ident(v, callee)) return 0;
  uint32_t code = primitive_code(mem::short_key(token_text(v, v->a[callee])));
  // Codes up to kScalarUsz are the integer types; a greater code is rejected, which keeps other
  // conversions out of the bound.
  if (code > kScalarUsz) return 0;
  front::WordIndex args = v->c[call];
  if (view_list_count(v, args) != 1) return 0;
  uint32_t word = view_list_item(v, args, 0);
  if (front::arg_mode(word) != front::kAccessPlain) return 0;
  return front::arg_node(word);
}

// The bound must be a plain expression: literals, names, fields of local
// values, arithmetic and integer conversions. Fills the names it reads.
bool check_bound_expr(const Loop* loop, NodeIndex bound, BoundNames* names) {
  const BodyView* v = &loop->view;
  NodeIndex stack[kExprStack];
  uint32_t n = 0;
  stack[n++] = bound;
  for (uint32_t steps = 0; n > 0; steps++) {
    if (steps == kExprSteps) return false;
    NodeIndex node = stack[--n];
    NodeKind kind = view_kind(v, node);
    if (kind == NodeKind::INT || kind == NodeKind::CHAR || kind == NodeKind::TRUE || kind == NodeKind::FALSE) {
      continue;
    }
    if (kind == NodeKind::IDENT || kind == NodeKind::FIELD) {
      if (!bound_name_ok(loop, node, names)) return false;
      continue;
    }
    // Room for the node's replacement to grow the stack by one.
    if (n + 2 > kExprStack) return false;
    if (kind == NodeKind::UNARY) {
      TokenKind op = node_op(v, node);
      if (op != TokenKind::Minus && op != TokenKind::Tilde) return false;
      stack[n++] = v->b[node];
    } else if (kind == NodeKind::BINARY) {
      TokenKind op = node_op(v, node);
      if (op == TokenKind::DotDot || op == TokenKind::DotDotEq) return false;
      stack[n++] = v->b[node];
      stack[n++] = v->c[node];
    } else if (kind == NodeKind::CALL) {
      NodeIndex arg = integer_conversion_argument(v, node);
      if (arg == 0) return false;
      stack[n++] = arg;
    } else {
      // An index, a float or string literal, any other expression.
      return false;
    }
  }
  return true;
}

// The count must lie between 1 and width - 1, for example 1 to 31 for a 32-bit counter: a shift by
// 0 changes nothing. The width test comes first so that width - 1 cannot wrap.
bool is_shift_count(const BodyView* v, NodeIndex node, uint32_t width) {
  return width >= 2 && literal_in_range(v, node, 1, width - 1);
}

// The StepMask of an assignment that steps the counter, 0 for any other.
uint8_t counter_step_kind(const BodyView* v, NodeIndex assign, uint32_t counter, uint32_t width) {
  if (!is_name_of(v, v->b[assign], counter)) return 0;
  NodeIndex value = v->c[assign];
  TokenKind op = node_op(v, assign);
  if (op == TokenKind::PlusEq) return is_literal_one(v, value) ? kStepUp : 0;
  if (op == TokenKind::MinusEq) return is_literal_one(v, value) ? kStepDown : 0;
  if (op == TokenKind::SlashEq) return literal_in_range(v, value, 2, UINT64_MAX) ? kStepShrink : 0;
  if (op == TokenKind::ShrEq) return is_shift_count(v, value, width) ? kStepShrink : 0;
  if (op != TokenKind::Eq || view_kind(v, value) != NodeKind::BINARY) return 0;
  NodeIndex l = v->b[value];
  NodeIndex r = v->c[value];
  bool left_is_counter = is_name_of(v, l, counter);
  TokenKind value_op = node_op(v, value);
  // Addition is accepted in either order, but subtraction, division and shift need the counter on
  // the left: `1 - x` does not count down.
  if (value_op == TokenKind::Plus) {
    bool up = (left_is_counter && is_literal_one(v, r)) || (is_literal_one(v, l) && is_name_of(v, r, counter));
    return up ? kStepUp : 0;
  }
  if (value_op == TokenKind::Minus) return left_is_counter && is_literal_one(v, r) ? kStepDown : 0;
  if (value_op == TokenKind::Slash) return left_is_counter && literal_in_range(v, r, 2, UINT64_MAX) ? kStepShrink : 0;
  if (value_op == TokenKind::Shr) return left_is_counter && is_shift_count(v, r, width) ? kStepShrink : 0;
  return 0;
}

// The first of the body's own statements that steps the counter as wanted.
NodeIndex find_counter_step(const BodyView* v, NodeIndex body, uint32_t counter, uint8_t wanted, uint32_t width) {
  front::WordIndex list = v->c[body];
  uint32_t n = view_list_count(v, list);
  for (uint32_t i = 0; i < n; i++) {
    NodeIndex s = view_list_item(v, list, i);
    if (view_kind(v, s) == NodeKind::ASSIGN && (counter_step_kind(v, s, counter, width) & wanted) != 0) return s;
  }
  return 0;
}

// Lowers the recorded positions if the name at `root` is the counter or a bound name and comes
// earlier than what is held. A negative root names no variable and is ignored. Matching by text
// means an inner variable of the same name counts as a change too.
void note_change(const BodyView* v, int32_t root, uint32_t counter, const BoundNames* names, LoopChanges* ch) {
  if (root < 0) return;
  uint32_t p = static_cast<uint32_t>(root);
  if (counter != kNoToken && p < ch->counter_change && same_token_text(v, p, counter)) ch->counter_change = p;
  for (uint32_t i = 0; i < names->count; i++) {
    if (p < ch->bound_change && same_token_text(v, p, names->names[i])) {
      ch->bound_change = p;
      ch->bound_name = names->names[i];
    }
  }
}

// Every change of the counter or of a bound name under root (the step
// `skip` excepted), and the first `nxt` outside nested loops.
LoopChanges scan_loop_changes(const Loop* loop, NodeIndex root, NodeIndex skip, uint32_t counter,
                              const BoundNames* names) {
  const BodyView* v = &loop->view;
  LoopChanges ch{kNoToken, kNoToken, kNoToken, kNoToken};
  BodyWalk walk;
  walk_start(&walk, loop->ts, v, root, 0);
  NodeIndex node;
  uint32_t context;
  while (walk_take(&walk, &node, &context)) {
    NodeKind kind = view_kind(v, node);
    if (kind == NodeKind::CALL) {
      front::WordIndex args = v->c[node];
      uint32_t n = view_list_count(v, args);
      for (uint32_t i = 0; i < n; i++) {
        uint32_t word = view_list_item(v, args, i);
        front::AccessMode mode = front::arg_mode(word);
        // A `wr` or `out` argument lets the callee write to the variable, so it counts as a change
        // at the argument's name.
        if (mode == front::kAccessWr || mode == front::kAccessOut) {
          note_change(v, root_name_token(v, front::arg_node(word)), counter, names, &ch);
        }
      }
    } else if (kind == NodeKind::NXT) {
      // An `nxt` in a nested loop continues that loop and cannot skip this one's step, so only
      // context 0 counts; children are pushed with the context that tells the two apart.
      if (context == 0 && v->a[node] < ch.first_nxt) ch.first_nxt = v->a[node];
    } else if (kind == NodeKind::ASM) {
      // Assembly may change anything, the counter included.
      if (counter != kNoToken && v->a[node] < ch.counter_change) ch.counter_change = v->a[node];
    } else if (kind == NodeKind::ASSIGN) {
      if (node != skip) note_change(v, root_name_token(v, v->b[node]), counter, names, &ch);
    } else if (kind == NodeKind::ASSIGNMULTI) {
      front::WordIndex places = v->c[node];
      uint32_t n = view_list_count(v, places);
      for (uint32_t i = 0; i < n; i++) note_change(v, root_name_token(v, view_list_item(v, places, i)), counter, names, &ch);
    }
    push_child_nodes(loop->ts, v, node, context, 1);
  }
  return ch;
}

LoopVerdict unbounded(LoopReason reason, uint32_t position, uint32_t name, uint8_t step) {
  return LoopVerdict{kLoopUnbounded, reason, step, position, name};
}

// Tries to prove one candidate. The cheap tests on types and on the bound come first, then the
// step, then the changes in the loop, and last the scan of the whole function. Each failure
// returns at once with its own reason, so this order also decides which message the user sees.
LoopVerdict analyse_loop_candidate(const Loop* loop, const LoopCandidate& cand) {
  const BodyView* v = &loop->view;
  const uint32_t counter = cand.counter;
  int64_t t = local_type_by_name(loop, counter);
  if (is_float_type(t)) return unbounded(LoopReason::FloatCounter, loop->for_token, counter, cand.wanted);
  // This also catches names that are not locals, whose type came back as -1.
  if (!is_integer_type(t) || (cand.unsigned_only && is_signed_type(t))) {
    return unbounded(LoopReason::NoCounter, loop->for_token, counter, cand.wanted);
  }
  if (is_reference_counter(loop, counter)) return unbounded(LoopReason::CounterReference, counter, counter, cand.wanted);
  // The scalar code is the distance from kTypeI8, which needs the integer types and the scalar
  // codes to keep the same order.
  uint32_t width = scalar_bits_on_target(loop->st, static_cast<uint32_t>(t - kTypeI8));

  BoundNames names{};
  names.first_reference = kNoToken;
  names.first_record = kNoToken;
  uint32_t bound_start = call_position_token(v, cand.bound);
  if (!check_bound_expr(loop, cand.bound, &names)) {
    return unbounded(LoopReason::BoundNotPlain, bound_start, counter, cand.wanted);
  }
  for (uint32_t i = 0; i < names.count; i++) {
    // A bound that reads the counter moves along with it: in `i < i + 1`, stepping i never closes
    // the gap.
    if (same_token_text(v, names.names[i], counter)) {
      return unbounded(LoopReason::BoundChanged, bound_start, counter, cand.wanted);
    }
  }
  if (names.first_reference != kNoToken) {
    return unbounded(LoopReason::BoundReference, names.first_reference, names.first_reference, cand.wanted);
  }
  if (names.first_record != kNoToken) {
    return unbounded(LoopReason::BoundRecordField, names.first_record, names.first_record, cand.wanted);
  }

  NodeIndex s = find_counter_step(v, loop->body, counter, cand.wanted, width);
  if (s == 0) return unbounded(LoopReason::NoStep, loop->for_token, counter, cand.wanted);
  uint8_t step = counter_step_kind(v, s, counter, width);

  LoopChanges in_body = scan_loop_changes(loop, loop->body, s, counter, &names);
  // The header is scanned as well because it runs before each pass. Nothing is skipped there, as
  // the accepted step is in the body.
  LoopChanges in_header = scan_loop_changes(loop, loop->header, 0, counter, &names);
  uint32_t counter_change = in_body.counter_change < in_header.counter_change ? in_body.counter_change
                                                                              : in_header.counter_change;
  uint32_t bound_change = in_body.bound_change;
  uint32_t bound_name = in_body.bound_name;
  if (in_header.bound_change < bound_change) {
    bound_change = in_header.bound_change;
    bound_name = in_header.bound_name;
  }
  // The reason given here is only a placeholder: a return below either follows a replacement of
  // the whole verdict or overwrites its kind and reason.
  LoopVerdict verdict = unbounded(LoopReason::NoCounter, loop->for_token, counter, step);
  // h is the earliest problem so far, and a later test wins only with a smaller position. With a
  // counter change at token 40, a bound change at 30, an `nxt` at 20 and the step at 50, the
  // verdict ends as NxtBeforeStep at 20.
  uint32_t h = counter_change;
  if (h != kNoToken) verdict = unbounded(LoopReason::CounterChanged, h, counter, step);
  if (bound_change < h) {
    verdict = unbounded(LoopReason::BoundChanged, bound_change, bound_name, step);
    h = bound_change;
  }
  // The name token of the step's left side stands for the step's position. An `nxt` after it does
  // no harm, since the counter has already moved in that pass; if the first `nxt` comes later, so
  // do the others.
  front::TokenIndex step_token = v->a[v->b[s]];
  if (in_body.first_nxt < step_token && in_body.first_nxt < h) {
    verdict = unbounded(LoopReason::NxtBeforeStep, in_body.first_nxt, counter, step);
    h = in_body.first_nxt;
  }
  if (h != kNoToken) return verdict;

  // Anywhere in the function, the earliest address or `wr`/`out` argument of
  // the counter or a bound name.
  scan_function_escapes(loop->ts, v, body_of_fn(v, loop->fn_node));
  // The findings are reduced to the one with the lowest position, whatever order they were stored
  // in. The counter is compared before the bound names, though the two cannot overlap: a bound
  // that reads the counter was rejected above.
  uint32_t best = kNoToken;
  for (uint64_t i = 0; i < finding_count(loop->ts); i++) {
    uint32_t pos = finding_position(loop->ts, i);
    if (pos >= best) continue;
    uint32_t name = finding_name(loop->ts, i);
    bool address = finding_kind(loop->ts, i) == kEscapeAddress;
    if (same_token_text(v, name, counter)) {
      verdict = unbounded(address ? LoopReason::CounterAddress : LoopReason::CounterPassed, pos, counter, step);
      best = pos;
      continue;
    }
    for (uint32_t k = 0; k < names.count; k++) {
      if (same_token_text(v, name, names.names[k])) {
        verdict = unbounded(address ? LoopReason::BoundAddress : LoopReason::BoundPassed, pos, names.names[k], step);
        best = pos;
        break;
      }
    }
  }
  if (best != kNoToken) return verdict;
  verdict.kind = kLoopCounted;
  verdict.reason = LoopReason::None;
  return verdict;
}

void text(CompileState* st, const char* s) { diag_text(st, mem::cstr(s)); }

// "`" + counter + " " + op + ";`" for the step of a verdict.
void step_text(CompileState* st, front::FileIndex module, const LoopVerdict& v) {
  text(st, "`");
  diag_token(st, module, v.name);
  if (v.step & kStepUp) {
    text(st, " += 1;`");
  } else if (v.step & kStepDown) {
    text(st, " -= 1;`");
  } else {
    text(st, " /= 2;`");
  }
}

void quoted_name(CompileState* st, front::FileIndex module, const LoopVerdict& v) {
  text(st, "`");
  diag_token(st, module, v.name);
  text(st, "`");
}

// Completes the messages where a stated bound is a way out; it starts with a comma and so must
// follow text that can be continued.
constexpr const char* kTail = ", or state a bound with `@max(limit)` before the `{`";

}  // namespace

// The order of the tests matters: a range or an attribute settles the loop before its condition is
// looked at, and a body that leaves on its first pass is accepted even without a header. Of the
// node's extra words, the first is the body, a nonzero second marks a range loop, and the third is
// the attribute list or 0.
LoopVerdict analyse_loop(CompileState* st, front::FileIndex module, NodeIndex fn_node, NodeIndex for_node,
                         TerminationState* ts) {
  Loop loop{};
  loop.st = st;
  loop.scopes = &st->scopes;
  loop.module = module;
  body_view_init(&loop.view, front::file_at(st, module));
  const BodyView* v = &loop.view;
  loop.fn_node = fn_node;
  loop.header = v->b[for_node];
  loop.body = view_extra(v, for_node, 0);
  loop.for_token = v->a[for_node];
  loop.ts = ts;

  LoopVerdict verdict = unbounded(LoopReason::None, loop.for_token, kNoToken, 0);
  if (view_extra(v, for_node, 1) != 0) {
    verdict.kind = kLoopRange;
    return verdict;
  }
  front::WordIndex attrs = view_extra(v, for_node, 2);
  if (attrs != 0 && view_list_count(v, attrs) != 0) {
    verdict.kind = kLoopStated;
    return verdict;
  }
  // Ending in an exit is not enough by itself: an `nxt` of this loop earlier in the body could
  // start another pass before the exit is reached.
  BoundNames none{};
  if (block_ends_in_exit(v, loop.body) &&
      scan_loop_changes(&loop, loop.body, 0, kNoToken, &none).first_nxt == kNoToken) {
    verdict.kind = kLoopFirstPass;
    return verdict;
  }
  if (loop.header == 0) {
    verdict.reason = LoopReason::NoCondition;
    return verdict;
  }
  Candidates cands{};
  collect_loop_candidates(v, loop.header, &cands);
  verdict.reason = LoopReason::NoCounter;
  // One proved counter is enough, so the first success returns immediately.
  for (uint32_t i = 0; i < cands.count; i++) {
    LoopVerdict c = analyse_loop_candidate(&loop, cands.items[i]);
    if (c.kind == kLoopCounted) return c;
    // Unless a later candidate works, the first one's reason is reported.
    if (i == 0) verdict = c;
  }
  return verdict;
}

// Once the state has its finding, later loops are not even analysed. The out-of-memory flag is
// passed on before the verdict is examined, so it reaches `st` for accepted loops too.
void check_loop_bound(CompileState* st, front::FileIndex module, NodeIndex fn_node, NodeIndex for_node,
                      TerminationState* ts) {
  if (ts->reported) return;
  LoopVerdict verdict = analyse_loop(st, module, fn_node, for_node, ts);
  if (ts->out_of_memory) st->out_of_memory = 1;
  if (verdict.kind != kLoopUnbounded) return;
  ts->reported = 1;
  report_loop_bound(st, module, verdict);
}

// Builds the message piece by piece between diag_begin and diag_close, so returning early is only
// possible before diag_begin. Which name gets quoted depends on the reason: the counter for some,
// the bound variable for others, as set by the analysis.
void report_loop_bound(CompileState* st, front::FileIndex module, const LoopVerdict& v) {
  if (v.reason == LoopReason::None) return;
  diag_begin(st);
  diag_byte(st, front::kMarkWouldBeError);
  switch (v.reason) {
    case LoopReason::None:
      break;
    case LoopReason::NoCondition:
      text(st,
           "this loop has no bound: leave it on its first pass, count with `for i in u32(0)..limit { }`, or "
           "state a bound with `for @max(limit) { }`");
      break;
    case LoopReason::NoCounter:
      text(st,
           "this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or "
           "joined by `&&`");
      text(st, kTail);
      break;
    case LoopReason::FloatCounter:
      text(st, "this loop might never end: ");
      quoted_name(st, module, v);
      text(st, " is a float, and stepping a float can stop changing it; count with an integer");
      text(st, kTail);
      break;
    case LoopReason::NoStep:
      text(st, "this loop might never end: the body never steps ");
      quoted_name(st, module, v);
      text(st, "; make ");
      step_text(st, module, v);
      text(st, " one of the body's own statements");
      text(st, kTail);
      break;
    case LoopReason::BoundNotPlain:
      text(st,
           "this loop might never end: the bound is a call, an index or a dereference; read it into a "
           "variable before the loop");
      text(st, kTail);
      break;
    case LoopReason::CounterChanged:
      quoted_name(st, module, v);
      text(st, " counts this loop, so only its one ");
      step_text(st, module, v);
      text(st, " may change it");
      break;
    case LoopReason::BoundChanged:
      quoted_name(st, module, v);
      text(st, " bounds this loop and cannot be changed inside it");
      break;
    case LoopReason::NxtBeforeStep:
      text(st, "this `nxt` skips ");
      step_text(st, module, v);
      text(st, ", so the loop might not end; step ");
      quoted_name(st, module, v);
      text(st, " before the first `nxt`");
      break;
    case LoopReason::CounterAddress:
      text(st, "cannot take the address of ");
      quoted_name(st, module, v);
      text(st, ", which counts a loop");
      break;
    case LoopReason::BoundAddress:
      text(st, "cannot take the address of ");
      quoted_name(st, module, v);
      text(st, ", which bounds a loop");
      break;
    case LoopReason::CounterPassed:
      text(st, "cannot pass ");
      quoted_name(st, module, v);
      text(st,
           " as `wr` or `out` anywhere in the function, because it counts a loop and the callee may keep its "
           "address");
      break;
    case LoopReason::BoundPassed:
      text(st, "cannot pass ");
      quoted_name(st, module, v);
      text(st,
           " as `wr` or `out` anywhere in the function, because it bounds a loop and the callee may keep its "
           "address");
      break;
    case LoopReason::CounterReference:
      quoted_name(st, module, v);
      text(st,
           " counts a loop, but it is a `wr` or `out` parameter, whose storage the caller owns; copy it to a "
           "local first");
      break;
    case LoopReason::BoundReference:
      quoted_name(st, module, v);
      text(st,
           " bounds a loop, but it belongs to a `wr`, `out`, record or array parameter, whose storage the "
           "caller owns; copy it to a local first");
      break;
    case LoopReason::BoundRecordField:
      quoted_name(st, module, v);
      text(st,
           " is a record, and a pointer made from a slice of one of its arrays, or a call that takes the "
           "record, can reach its fields; copy the field that bounds the loop to a local scalar first");
      break;
  }
  // Places the finding at the verdict's token, which may be well outside the loop for an address
  // or argument found elsewhere in the function.
  diag_close(st, module, v.position);
}

// With no attributes it returns true and leaves limit at 0. After a failure `out` may still hold
// the first `@max`, as when a second attribute follows it, so the result must be checked before
// `out` is used. Only the number of arguments is checked here, not the limit's type or value.
bool parse_loop_max(CompileState* st, front::FileIndex module, NodeIndex for_node, LoopMax* out) {
  BodyView view;
  body_view_init(&view, front::file_at(st, module));
  const BodyView* v = &view;
  out->limit = 0;
  out->position = 0;
  front::WordIndex attrs = view_extra(v, for_node, 2);
  uint32_t n = attrs == 0 ? 0 : view_list_count(v, attrs);
  bool seen_max = false;
  for (uint32_t i = 0; i < n; i++) {
    NodeIndex attr = view_list_item(v, attrs, i);
    // The attribute node holds the token of its name, and the at sign is the token just before it.
    uint32_t at = v->a[attr] - 1;
    // Any attribute after an accepted `@max` fails here, even another `@max`, so the loop body
    // never gets past this test twice.
    if (seen_max || !mem::eq(token_text(v, v->a[attr]), mem::lit("max"))) {
      diag_error(st, module, at, mem::lit("a loop takes only `@max(limit)`"));
      return false;
    }
    seen_max = true;
    if (view_extra(v, for_node, 1) != 0) {
      diag_error(st, module, at, mem::lit("a range loop always ends; remove `@max`"));
      return false;
    }
    front::WordIndex args = v->c[attr];
    // A zero list means the attribute was written without arguments; it must be tested before the
    // list is counted.
    if (args == 0 || view_list_count(v, args) != 1) {
      diag_error(st, module, at, mem::lit("`@max` takes one integer, the most times the body may run"));
      return false;
    }
    out->limit = view_list_item(v, args, 0);
    out->position = at;
  }
  return true;
}

}  // namespace sema
