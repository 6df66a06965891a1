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
// Out parameters: every arm (and the `else`) starts from the state before
// the `match`; the state after it is the intersection of the arms whose end
// is reachable.
#include "check/match.h"

#include "check/convert.h"
#include "check/expr.h"
#include "check/outparams.h"
#include "check/stmt.h"
#include "consts/const_value.h"
#include "consts/eval.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/scalar.h"
#include "sema/types.h"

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
int report_uncovered(FnCtx* c, uint32_t enum_row, uint64_t start, front::TokenIndex at);
mem::Bytes enum_name(const FnCtx* c, uint32_t enum_row);
mem::Bytes variant_name(const FnCtx* c, uint32_t enum_row, uint64_t index);

}  // namespace

// ---------------------------------------------------------------------------
// The statement.

int check_match(FnCtx* c, NodeIndex match_node) {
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
  if (join.reached) {
    // The accumulator lies right above the saved state.
    out_bits_restore(c, join.acc);
    out_bits_pop(c);
    out_bits_pop(c);
    return kStmtReachable;
  }
  out_bits_restore(c, join.saved);
  out_bits_pop(c);
  return kStmtUnreachable;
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
    consts::int_kind_limits(kind, &min, &max);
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
