// The `match` statement.
//
// check_match walks the arms in order. Each pattern is checked (type, range,
// emptiness), looked up in the sorted interval list of this `match` by a
// binary search (an overlap with any earlier pattern is an error), inserted
// there, and lowered to a `meq` or `mrng` against a new entry of the
// constant table followed by a `jcc`: every pattern of an arm but the last
// jumps into the arm when it holds; the last one jumps past the arm when it
// fails. Labels: the end label E first, then per arm its body label B and
// its next-arm label N.
//
// On wasm the subject waits in a scratch local and the statement is one
// block OUTER that every arm leaves with a `br`. A plan made before any arm
// is written (wasm_table_plan) chooses between a `br_table` over (subject -
// minimum), whose targets are one block per arm, and a chain of blocks, one
// per arm, entered past a test of the arm's patterns.
//
// Out parameters: every arm (and the `else`) starts from the state before
// the `match`; the state after it is the intersection of the arms whose end
// is reachable.
#include "check/match.h"

#include "check/convert.h"
#include "check/expr.h"
#include "check/infer.h"
#include "check/outparams.h"
#include "check/stmt.h"
#include "consts/const_value.h"
#include "consts/eval.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/scalar.h"
#include "sema/types.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/match.h"

namespace check {

using front::NodeKind;
using front::TokenKind;

namespace {

constexpr uint64_t kSignBit = uint64_t{1} << 63;

// What the patterns of one `match` are checked against.
struct Subject {
  bool is_enum;
  // The enum row, or the integer kind 0..9.
  uint32_t enum_or_kind;
  bool is_signed;
  // The subject's value.
  IrIndex value;
  // The subject's type, and on wasm the scratch local that holds it.
  TypeId type;
  wasmcode::WasmLocal local;
};

// The out-parameter states of one `match`: the entry saved before it, and
// the accumulator of the reachable arm ends (made by the first of them).
struct OutJoin {
  uint64_t saved;
  uint64_t acc;
  bool reached;
};

int check_arms(FnCtx* c, const Subject& s, front::WordIndex arms, IrLabel end, uint64_t start, OutJoin* join);
int check_arm_patterns(FnCtx* c, const Subject& s, front::WordIndex patterns, IrLabel body, IrLabel next,
                       uint64_t start);
int add_interval(FnCtx* c, const Subject& s, NodeIndex pattern, const PatternRange& p, uint64_t start);
void emit_pattern_test(FnCtx* c, const Subject& s, const PatternRange& p, bool last, IrLabel body, IrLabel next);
int merge_reached_end(FnCtx* c, OutJoin* join);
int close_join(FnCtx* c, const OutJoin& join);
int report_uncovered(FnCtx* c, uint32_t enum_row, uint64_t start, front::TokenIndex at);
mem::Bytes enum_name(const FnCtx* c, uint32_t enum_row);
mem::Bytes variant_name(const FnCtx* c, uint32_t enum_row, uint64_t index);
int check_match_wasm(FnCtx* c, NodeIndex match_node, Subject* s);

}  // namespace

// ---------------------------------------------------------------------------
// The statement.

[[gnu::noinline]] int check_match(FnCtx* c, NodeIndex match_node) {
  front::TokenIndex keyword = node_tok(c, match_node);
  NodeIndex subject_node = node_b_at(c, match_node);
  TypeId t = check_expr(c, subject_node, kNoValue);
  if (t == kNoValue) return kStmtError;
  Subject s{};
  s.value = c->cur;
  if (is_integer_type(t)) {
    s.enum_or_kind = t - sema::kTypeI8;
    s.is_signed = is_signed_integer_type(t);
  } else if (is_enum_type(c, t)) {
    s.is_enum = true;
    s.enum_or_kind = type_element(c, t);
  } else {
    return error_text_type_text(c, mem::lit("`match` needs an integer or an enum, found `"), t, mem::lit("`"),
                                node_tok(c, subject_node));
  }
  s.type = t;
  if (code_kind(c) == CodeKind::Wasm) return check_match_wasm(c, match_node, &s);

  // The subject keeps a frame slot of its own until the end of the `match`.
  int32_t slots = c->frame_slots;
  emit_msubj(c, s.value);
  c->frame_slots += 1;
  if (c->frame_slots > c->max_frame_slots) c->max_frame_slots = c->frame_slots;

  OutJoin join{};
  join.saved = out_bits_push(c);
  if (join.saved == 0 && c->out_words != 0) return kStmtError;
  uint64_t start = c->match_intervals.length;
  IrLabel end = ir_new_label(c->ir);

  if (!check_arms(c, s, node_x(c, match_node, 1), end, start, &join)) return kStmtError;

  NodeIndex else_block = node_x(c, match_node, 0);
  if (else_block != 0) {
    out_bits_restore(c, join.saved);
    int r = check_block(c, else_block);
    if (r == kStmtError) return kStmtError;
    if (r == kStmtReachable && !merge_reached_end(c, &join)) return kStmtError;
  } else if (!s.is_enum) {
    return error_at(c, keyword, mem::lit("a `match` on an integer needs an `else` arm"));
  } else {
    if (!report_uncovered(c, s.enum_or_kind, start, keyword)) return kStmtError;
    // Every variant is named: only a value outside the variants (an
    // integer converted to the enum) arrives here, and it traps.
    emit_ud2(c, 0);
  }

  emit_label(c, end);
  c->match_intervals.length = start;
  emit_scope(c, slots);
  return close_join(c, join);
}

namespace {

// The arms in order: patterns, body, and the jump to the end when the body
// can reach its end.
int check_arms(FnCtx* c, const Subject& s, front::WordIndex arms, IrLabel end, uint64_t start, OutJoin* join) {
  for (uint32_t i = 0; i < list_len(c, arms); i++) {
    NodeIndex arm = list_at(c, arms, i);
    front::WordIndex patterns = node_b_at(c, arm);
    IrLabel body = ir_new_label(c->ir);
    IrLabel next = ir_new_label(c->ir);
    if (!check_arm_patterns(c, s, patterns, body, next, start)) return kStmtError;
    emit_label(c, body);
    out_bits_restore(c, join->saved);
    int r = check_block(c, node_c_at(c, arm));
    if (r == kStmtError) return kStmtError;
    if (r == kStmtReachable) {
      if (!merge_reached_end(c, join)) return kStmtError;
      emit_jmp(c, end);
    }
    if (list_len(c, patterns) != 0) emit_label(c, next);
  }
  return 1;
}

// The tests of one arm's patterns, each checked and entered into the
// interval list first.
int check_arm_patterns(FnCtx* c, const Subject& s, front::WordIndex patterns, IrLabel body, IrLabel next,
                       uint64_t start) {
  uint32_t count = list_len(c, patterns);
  for (uint32_t k = 0; k < count; k++) {
    NodeIndex pattern = list_at(c, patterns, k);
    PatternRange p{};
    if (!check_match_pattern(c, s.is_enum, s.enum_or_kind, pattern, &p)) return 0;
    if (!add_interval(c, s, pattern, p, start)) return 0;
    emit_pattern_test(c, s, p, k + 1 == count, body, next);
  }
  return 1;
}

// Finds where the pattern's interval belongs among this `match`'s intervals
// (sorted by lo, never overlapping), refuses an overlap with the message for
// the pattern's kind, and inserts it there.
int add_interval(FnCtx* c, const Subject& s, NodeIndex pattern, const PatternRange& p, uint64_t start) {
  mem::Buffer* list = &c->match_intervals;
  uint64_t* words = mem::at<uint64_t>(*list, start);
  uint64_t count = (list->length - start) / 2;
  // The first interval whose hi is not below the pattern's lo.
  uint64_t low = 0;
  uint64_t high = count;
  while (low < high) {
    uint64_t mid = (low + high) / 2;
    if (words[2 * mid + 1] < p.lo) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low < count && words[2 * low] <= p.hi) {
    uint64_t common = p.lo > words[2 * low] ? p.lo : words[2 * low];
    msg_begin(c);
    if (s.is_enum) {
      msg_text(c, mem::lit("the variant `"));
      msg_text(c, enum_name(c, s.enum_or_kind));
      msg_text(c, mem::lit("."));
      msg_text(c, variant_name(c, s.enum_or_kind, common));
      msg_text(c, mem::lit("` is already matched by an earlier pattern"));
    } else if (p.kind == kPatternValue) {
      msg_text(c, mem::lit("the value "));
      msg_pattern_key(c, s.is_signed, p.lo);
      msg_text(c, mem::lit(" is already matched by an earlier pattern"));
    } else {
      msg_text(c, mem::lit("the range "));
      msg_pattern_key(c, s.is_signed, p.first);
      msg_text(c, p.kind == kPatternRangeInclusive ? mem::lit("..=") : mem::lit(".."));
      msg_pattern_key(c, s.is_signed, p.last);
      msg_text(c, mem::lit(" overlaps an earlier pattern at "));
      msg_pattern_key(c, s.is_signed, common);
    }
    msg_end(c, expr_start_token(c, pattern));
    return 0;
  }
  if (!mem::buffer_reserve<uint64_t>(list, 2)) {
    c->st->out_of_memory = 1;
    return 0;
  }
  // The reservation may have moved the words.
  words = mem::at<uint64_t>(*list, start);
  for (uint64_t i = count; i > low; i--) {
    words[2 * i] = words[2 * i - 2];
    words[2 * i + 1] = words[2 * i - 1];
  }
  words[2 * low] = p.lo;
  words[2 * low + 1] = p.hi;
  list->length += 2;
  return 1;
}

// meq / mrng against new constants, then the jcc: into the arm while more
// patterns follow, past it after the last one.
void emit_pattern_test(FnCtx* c, const Subject& s, const PatternRange& p, bool last, IrLabel body, IrLabel next) {
  uint64_t low_value = s.is_signed ? p.lo ^ kSignBit : p.lo;
  IrConstIndex base = ir_add_const(c->ir, low_value);
  Cond holds = Cond::Eq;
  Cond fails = Cond::Ne;
  if (p.lo == p.hi) {
    emit_meq(c, s.value, base);
  } else {
    IrConstIndex span = ir_add_const(c->ir, p.hi - p.lo);
    emit_mrng(c, span, s.value, base);
    holds = Cond::Ule;
    fails = Cond::Ugt;
  }
  if (last) {
    emit_jcc(c, fails, next);
  } else {
    emit_jcc(c, holds, body);
  }
}

// A reachable end of an arm or of the `else`: the first one keeps a copy of
// the out-parameter state as the accumulator, later ones intersect into it.
// 0 when the accumulator could not be made (out of memory).
int merge_reached_end(FnCtx* c, OutJoin* join) {
  if (join->reached) {
    out_bits_and_into(c, join->acc);
    return 1;
  }
  join->acc = out_bits_push(c);
  join->reached = true;
  return join->acc != 0 || c->out_words == 0;
}

// A `match` on an enum without `else`: 1 when the intervals cover every
// variant, else 0 after the message naming the missing ones.
// After the last arm: the out-parameter state is what the arms that reach
// the end agree on (the accumulator, right above the saved state), or the
// saved one when none does.
int close_join(FnCtx* c, const OutJoin& join) {
  if (join.reached) {
    out_bits_restore(c, join.acc);
    out_bits_pop(c);
    out_bits_pop(c);
    return kStmtReachable;
  }
  out_bits_restore(c, join.saved);
  out_bits_pop(c);
  return kStmtUnreachable;
}

int report_uncovered(FnCtx* c, uint32_t enum_row, uint64_t start, front::TokenIndex at) {
  const sema::EnumTable& en = c->st->decls.enums;
  uint32_t variants = en.variant_count[enum_row];
  mem::Items<const uint64_t> words = match_intervals(c, start);
  uint32_t missing = 0;
  for (uint32_t v = 0; v < variants; v++) {
    if (!interval_covers(words.ptr, words.len, v)) missing++;
  }
  if (missing == 0) return 1;
  msg_begin(c);
  msg_text(c, missing == 1 ? mem::lit("this `match` does not cover the variant ")
                           : mem::lit("this `match` does not cover the variants "));
  bool first = true;
  for (uint32_t v = 0; v < variants; v++) {
    if (interval_covers(words.ptr, words.len, v)) continue;
    if (!first) msg_text(c, mem::lit(", "));
    first = false;
    msg_text(c, mem::lit("`"));
    msg_text(c, variant_name(c, enum_row, v));
    msg_text(c, mem::lit("`"));
  }
  msg_text(c, mem::lit(" of `"));
  msg_text(c, enum_name(c, enum_row));
  msg_text(c, missing == 1 ? mem::lit("`; name it or add an `else` arm")
                           : mem::lit("`; name them or add an `else` arm"));
  msg_end(c, at);
  return 0;
}

mem::Bytes enum_name(const FnCtx* c, uint32_t enum_row) {
  const sema::EnumTable& en = c->st->decls.enums;
  return sema::node_name(c->st, en.module[enum_row], en.node[enum_row]);
}

mem::Bytes variant_name(const FnCtx* c, uint32_t enum_row, uint64_t index) {
  const sema::EnumTable& en = c->st->decls.enums;
  return sema::module_token_text(c->st, en.module[enum_row], en.variants[en.first_variant[enum_row] + index]);
}

// "expected `" + what + "`, found " + what the constant is, at the token.
int report_pattern_kind(FnCtx* c, mem::Bytes expected, const consts::ConstValue& value, front::TokenIndex at) {
  msg_begin(c);
  msg_text(c, mem::lit("expected `"));
  msg_text(c, expected);
  msg_text(c, mem::lit("`, found "));
  consts::write_const_kind(c->st, value);
  msg_end(c, at);
  return 0;
}

// ---------------------------------------------------------------------------
// The wasm statement.

// What the plan chose: a br_table over `span` values from `minimum` (a
// value, signed for a signed subject), or the chain when `table` is false.
struct TablePlan {
  bool table;
  uint64_t minimum;
  uint64_t span;
};

// The smallest number of values a table serves, its largest span, and how
// sparse it may be (span at most this many times the values covered).
constexpr uint64_t kTableMinValues = 4;
constexpr uint64_t kTableMaxSpan = 256;
constexpr uint64_t kTableMaxSparseness = 8;

// Checks every pattern in order into the interval list and the plan; false
// at the first pattern error or overlap.
bool plan_patterns(FnCtx* c, const Subject& s, front::WordIndex arms, uint64_t start, uint64_t* total,
                   uint64_t* min_key, uint64_t* max_key) {
  for (uint32_t i = 0; i < list_len(c, arms); i++) {
    front::WordIndex patterns = node_b_at(c, list_at(c, arms, i));
    for (uint32_t k = 0; k < list_len(c, patterns); k++) {
      NodeIndex pattern = list_at(c, patterns, k);
      PatternRange p{};
      if (!check_match_pattern(c, s.is_enum, s.enum_or_kind, pattern, &p)) return false;
      if (!add_interval(c, s, pattern, p, start)) return false;
      if (!wasmcode::wasm_match_plan_add(c, p.lo, p.hi, i)) return false;
      // Saturated: a pattern wider than the largest span rules the table
      // out by the span alone, and the sum must not wrap.
      uint64_t width = p.hi - p.lo;
      *total += width >= kTableMaxSpan ? kTableMaxSpan + 1 : width + 1;
      if (p.lo < *min_key) *min_key = p.lo;
      if (p.hi > *max_key) *max_key = p.hi;
    }
  }
  return true;
}

// The lowering choice, made before any arm is written. The patterns are
// checked once here and what that reports is withdrawn: the arms report
// each problem again, once. With a table the intervals stay for the
// exhaustiveness rule; without one the list is cut back and the arms enter
// their intervals again. Keys keep the values' order, so the smallest and
// largest key give the minimum and the span for signed subjects too.
TablePlan wasm_table_plan(FnCtx* c, const Subject& s, front::WordIndex arms, uint64_t start) {
  TablePlan plan{};
  c->wasm.match_plan.length = 0;
  // An i64 subject always takes the chain: br_table reads an i32.
  if (wasmcode::wasm_value_type(c, s.type) == wasmcode::kI64) return plan;
  uint64_t rows = sema::diag_row_count(c->st);
  uint64_t text = sema::diag_text_length(c->st);
  uint64_t total = 0;
  uint64_t min_key = UINT64_MAX;
  uint64_t max_key = 0;
  bool walked = plan_patterns(c, s, arms, start, &total, &min_key, &max_key);
  diag_rollback(c, rows, text);
  if (walked && total >= kTableMinValues && max_key - min_key < kTableMaxSpan) {
    uint64_t span = max_key - min_key + 1;
    if (span <= kTableMaxSparseness * total) {
      plan.table = true;
      plan.minimum = s.is_signed ? min_key ^ kSignBit : min_key;
      plan.span = span;
      return plan;
    }
  }
  c->match_intervals.length = start;
  return plan;
}

// One arm's body from the entry state; a reachable end joins the state and
// leaves OUTER.
int wasm_arm_body(FnCtx* c, NodeIndex arm, uint32_t outer, OutJoin* join) {
  out_bits_restore(c, join->saved);
  int r = check_block(c, node_c_at(c, arm));
  if (r == kStmtReachable) {
    if (!merge_reached_end(c, join)) return kStmtError;
    wasmcode::wasm_branch(c, 0x0c, outer);
  }
  return r;
}

// The table form: a DEFAULT block, one block per arm inside it, the
// br_table, then each arm after the end of the block its label names.
int wasm_table_arms(FnCtx* c, const Subject& s, front::WordIndex arms, const TablePlan& plan, uint32_t outer,
                    OutJoin* join) {
  uint32_t n = list_len(c, arms);
  for (uint32_t i = 0; i <= n; i++) wasmcode::wasm_block_begin(c, 0x02, wasmcode::kEmptyBlock);
  wasmcode::wasm_match_br_table(c, s.local, n, plan.minimum, plan.span, s.is_signed);
  for (uint32_t i = 0; i < n; i++) {
    wasmcode::wasm_block_end(c);
    if (wasm_arm_body(c, list_at(c, arms, i), outer, join) == kStmtError) return kStmtError;
  }
  wasmcode::wasm_block_end(c);
  return 1;
}

// The chain form: per arm a block that the test of its patterns (joined
// with i32.or) skips when none holds.
int wasm_chain_arms(FnCtx* c, const Subject& s, front::WordIndex arms, uint64_t start, uint32_t outer,
                    OutJoin* join) {
  for (uint32_t i = 0; i < list_len(c, arms); i++) {
    NodeIndex arm = list_at(c, arms, i);
    front::WordIndex patterns = node_b_at(c, arm);
    uint32_t count = list_len(c, patterns);
    uint32_t block = wasmcode::wasm_block_begin(c, 0x02, wasmcode::kEmptyBlock);
    for (uint32_t k = 0; k < count; k++) {
      NodeIndex pattern = list_at(c, patterns, k);
      PatternRange p{};
      if (!check_match_pattern(c, s.is_enum, s.enum_or_kind, pattern, &p)) return kStmtError;
      if (!add_interval(c, s, pattern, p, start)) return kStmtError;
      wasmcode::wasm_match_range_test(c, s.type, s.local, s.is_signed, p.lo, p.hi);
      if (k > 0) wasmcode::wasm_emit_op(c, 0x72);
    }
    if (count != 0) {
      wasmcode::wasm_emit_op(c, 0x45);
      wasmcode::wasm_branch(c, 0x0d, block);
    }
    if (wasm_arm_body(c, arm, outer, join) == kStmtError) return kStmtError;
    wasmcode::wasm_block_end(c);
  }
  return 1;
}

// check_match on wasm, after the subject: its value is on the stack.
int check_match_wasm(FnCtx* c, NodeIndex match_node, Subject* s) {
  front::TokenIndex keyword = node_tok(c, match_node);
  uint8_t vt = wasmcode::wasm_value_type(c, s->type);
  s->local = wasmcode::wasm_take_local(c, vt);
  wasmcode::wasm_local_set(c, s->local);
  OutJoin join{};
  join.saved = out_bits_push(c);
  if (join.saved == 0 && c->out_words != 0) return kStmtError;
  uint64_t start = c->match_intervals.length;
  front::WordIndex arms = node_x(c, match_node, 1);
  uint32_t outer = wasmcode::wasm_block_begin(c, 0x02, wasmcode::kEmptyBlock);
  TablePlan plan = wasm_table_plan(c, *s, arms, start);
  int arms_done = plan.table ? wasm_table_arms(c, *s, arms, plan, outer, &join)
                             : wasm_chain_arms(c, *s, arms, start, outer, &join);
  if (arms_done == kStmtError) return kStmtError;

  NodeIndex else_block = node_x(c, match_node, 0);
  if (else_block != 0) {
    out_bits_restore(c, join.saved);
    int r = check_block(c, else_block);
    if (r == kStmtError) return kStmtError;
    if (r == kStmtReachable && !merge_reached_end(c, &join)) return kStmtError;
  } else if (!s->is_enum) {
    return error_at(c, keyword, mem::lit("a `match` on an integer needs an `else` arm"));
  } else {
    if (!report_uncovered(c, s->enum_or_kind, start, keyword)) return kStmtError;
    // Only a value outside the variants (an integer converted to the enum)
    // arrives here.
    wasmcode::wasm_emit_op(c, 0x00);
  }

  wasmcode::wasm_block_end(c);
  wasmcode::wasm_free_local(c, vt, s->local);
  c->match_intervals.length = start;
  return close_join(c, join);
}

}  // namespace

// ---------------------------------------------------------------------------
// Patterns.

int check_match_pattern(FnCtx* c, bool is_enum, uint32_t enum_or_kind, NodeIndex pattern, PatternRange* out) {
  front::TokenIndex at = expr_start_token(c, pattern);
  bool range = is_range_expr(c, pattern);
  out->kind = kPatternValue;
  if (is_enum) {
    if (range) return error_at(c, at, mem::lit("a range cannot be a pattern for an enum; name the variants"));
    consts::ConstValue value{};
    if (!consts::eval_const_expr(c->st, c->module, pattern, enum_or_kind, &value)) return 0;
    mem::Bytes name = enum_name(c, enum_or_kind);
    if (value.kind != consts::kConstEnumValue || value.enum_type != enum_or_kind) {
      return report_pattern_kind(c, name, value, at);
    }
    if (value.lo >= c->st->decls.enums.variant_count[enum_or_kind]) {
      msg_begin(c);
      msg_number(c, value.lo);
      msg_text(c, mem::lit(" is not a variant of `"));
      msg_text(c, name);
      msg_text(c, mem::lit("`"));
      msg_end(c, at);
      return 0;
    }
    out->lo = out->hi = out->first = out->last = value.lo;
    return 1;
  }
  if (!range) {
    uint64_t key = 0;
    if (!check_int_pattern(c, enum_or_kind, pattern, &key)) return 0;
    out->lo = out->hi = out->first = out->last = key;
    return 1;
  }
  if (!check_int_pattern(c, enum_or_kind, node_b_at(c, pattern), &out->first)) return 0;
  if (!check_int_pattern(c, enum_or_kind, node_c_at(c, pattern), &out->last)) return 0;
  front::TokenIndex op = node_tok(c, pattern);
  bool inclusive = token_kind_at(c, op) == TokenKind::DotDotEq;
  out->kind = inclusive ? kPatternRangeInclusive : kPatternRange;
  bool empty = inclusive ? out->last < out->first : out->first >= out->last;
  if (empty) {
    bool is_signed = consts::int_kind_is_signed(enum_or_kind);
    msg_begin(c);
    msg_text(c, mem::lit("the range "));
    msg_pattern_key(c, is_signed, out->first);
    msg_token(c, op);
    msg_pattern_key(c, is_signed, out->last);
    msg_text(c, mem::lit(" is empty"));
    msg_end(c, at);
    return 0;
  }
  out->lo = out->first;
  out->hi = inclusive ? out->last : out->last - 1;
  return 1;
}

int check_int_pattern(FnCtx* c, uint32_t kind, NodeIndex pattern, uint64_t* key) {
  mem::Bytes kind_name = sema::scalar_name(kind);
  if (node_kind_at(c, pattern) == NodeKind::ENUMLIT) {
    msg_begin(c);
    msg_text(c, mem::lit("expected `"));
    msg_text(c, kind_name);
    msg_text(c, mem::lit("`, found an enum value"));
    msg_end(c, node_tok(c, pattern));
    return 0;
  }
  consts::ConstValue value{};
  if (!consts::eval_const_expr(c->st, c->module, pattern, consts::kNoEnum, &value)) return 0;
  front::TokenIndex at = expr_start_token(c, pattern);
  if (value.kind == consts::kConstUntypedInt) {
    consts::Int128 v = consts::const_value_payload(value);
    consts::Int128 min, max;
    // isz and usz at the target's pointer width.
    consts::int_kind_limits_target(c->st, kind, &min, &max);
    if (consts::i128_cmp(v, min) < 0 || consts::i128_cmp(v, max) > 0) {
      msg_begin(c);
      msg_text(c, mem::lit("`"));
      msg_constant(c, v);
      msg_text(c, mem::lit("` does not fit in `"));
      msg_text(c, kind_name);
      msg_text(c, mem::lit("`"));
      msg_end(c, at);
      return 0;
    }
  } else if (value.kind != consts::kConstTypedInt || value.int_kind != kind) {
    return report_pattern_kind(c, kind_name, value, at);
  }
  *key = pattern_key(kind, value.lo);
  return 1;
}

// ---------------------------------------------------------------------------
// Keys and the interval list.

uint64_t pattern_key(uint32_t kind, uint64_t value) {
  return consts::int_kind_is_signed(kind) ? value ^ kSignBit : value;
}

bool msg_pattern_key(FnCtx* c, bool is_signed, uint64_t key) {
  if (is_signed) return msg_signed(c, static_cast<int64_t>(key ^ kSignBit));
  return msg_number(c, key);
}

mem::Items<const uint64_t> match_intervals(const FnCtx* c, uint64_t start) {
  const mem::Buffer& list = c->match_intervals;
  return mem::Items<const uint64_t>{mem::at<uint64_t>(list, start), list.length - start};
}

bool interval_covers(const uint64_t* words, uint64_t word_count, uint64_t v) {
  for (uint64_t i = 0; i + 1 < word_count; i += 2) {
    if (words[i] <= v && v <= words[i + 1]) return true;
  }
  return false;
}

}  // namespace check
