// Instruction selection of the optimising generator's integer operators:
// bin, cmp and the one-operand ops. The base form of a bin is
// "mov T, A; op T, B" with both operands in registers; this file picks
// shorter forms where the operands allow, always with the result the base
// form would give:
// - a constant operand that fits a sign-extended imm32 is encoded in the
//   instruction (add/sub/and/or/xor/cmp r, imm; imul r, r, imm; shifts by
//   an immediate count masked as the register form masks cl; test r, r for
//   a compare with 0), and a constant whose every use takes it that way is
//   never loaded at all;
// - x / d and x % d of the same operands next to each other share one div;
// - a result register that already holds the second operand is not
//   clobbered before the operand is read;
// - "if a < b { v = v op w; }" with nothing else in the block runs the
//   block always and keeps the old v by a cmov instead of a branch that
//   the processor may mispredict.
#include <iterator>

#include "check/ir.h"
#include "front/lexer.h"
#include "sema/scalar.h"
#include "x64/o1_float.h"
#include "x64/o1_internal.h"

namespace x64 {

using check::IrIndex;
using check::IrOp;
using check::IrOpcode;
using check::LiveInterval;
using check::ValueClass;
using front::TokenKind;

namespace {

// The one-instruction operators: the opcode takes the result in ModRM.rm
// and the operand in reg, except imul (0F AF), which takes the result in
// reg. digit is the /digit of the 81/83 immediate group (8 for imul, which
// has its own 69/6B forms).
struct AluRow {
  TokenKind op;
  uint32_t opcode;
  uint8_t digit;
  bool commutative;
};
constexpr AluRow kAluRows[] = {
    {TokenKind::Plus, 0x01, 0, true},    {TokenKind::Minus, 0x29, 5, false}, {TokenKind::Star, 0x0FAF, 8, true},
    {TokenKind::Amp, 0x21, 4, true},     {TokenKind::Pipe, 0x09, 1, true},   {TokenKind::Caret, 0x31, 6, true},
};
constexpr uint32_t kImul = 0x0FAF;
constexpr uint8_t kCmpDigit = 7;
// Ops scanned at most when pairing a division with its remainder, and when
// deciding that a constant is never needed in a register.
constexpr uint32_t kPairWindow = 8;
constexpr uint32_t kConstUseWindow = 256;
// The longest chain of bins formed in the last one's register.
constexpr uint32_t kChainLength = 4;

// The row of each operator byte, plus one (0: none). Asked for every bin
// and for the ops around each one (about 80 k times at 3 MiB of source),
// where a search of the rows cost about 30 instructions.
struct AluRowIndex {
  uint8_t row[256];
};
constexpr AluRowIndex make_alu_row_index() {
  AluRowIndex t{};
  for (uint32_t k = 0; k < std::size(kAluRows); k++) {
    t.row[static_cast<uint8_t>(kAluRows[k].op)] = static_cast<uint8_t>(k + 1);
  }
  return t;
}
constexpr AluRowIndex kAluRowIndex = make_alu_row_index();

const AluRow* alu_row(TokenKind op) {
  uint32_t k = kAluRowIndex.row[static_cast<uint8_t>(op)];
  return k == 0 ? nullptr : &kAluRows[k - 1];
}

bool is_op(const IrOp* o, IrOpcode code) { return o->opcode == static_cast<uint8_t>(code); }
bool is_division(TokenKind op) { return op == TokenKind::Slash || op == TokenKind::Percent; }
bool is_shift(TokenKind op) { return op == TokenKind::Shl || op == TokenKind::Shr; }
bool fits_i8(int64_t v) { return v >= INT8_MIN && v <= INT8_MAX; }
bool fits_i32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The exponent k when value y is a constant 2^k; false otherwise.
bool power_of_two_constant(O1* g, IrIndex y, uint32_t* k) {
  uint64_t v = 0;
  if (!o1_constant_value(g, y, &v) || v == 0 || (v & (v - 1)) != 0) return false;
  *k = static_cast<uint32_t>(__builtin_ctzll(v));
  return true;
}

// The operand size of an ALU bin: a u32 result is computed in 32 bits, as
// the instruction clears the upper half and no widening follows.
uint32_t alu_w(const IrOp* o) { return (o->aux & 0xFF) == check::kClassU32 ? 0 : 1; }

// The immediate a constant gives an instruction of operand size w: in 32
// bits only the low half matters (the result's upper half is cleared), in
// 64 bits it must survive sign extension from 32 bits.
bool immediate_of(O1* g, uint32_t v, uint32_t w, int32_t* imm) {
  uint64_t value = 0;
  if (!o1_constant_value(g, v, &value)) return false;
  int64_t s = w == 0 ? static_cast<int32_t>(static_cast<uint32_t>(value)) : static_cast<int64_t>(value);
  if (!fits_i32(s)) return false;
  *imm = static_cast<int32_t>(s);
  return true;
}

ImmediateForm form_bin(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  TokenKind op = static_cast<TokenKind>(o->flags);
  ImmediateForm f{0, 0, false};
  uint32_t k = 0;
  if (is_division(op)) {
    if (o->imm > sema::kScalarIsz && power_of_two_constant(g, o->y, &k)) f.imm_operand = o->y;
    return f;
  }
  uint64_t value = 0;
  if (is_shift(op)) {
    if (o1_constant_value(g, o->y, &value)) {
      f.imm_operand = o->y;
      f.imm = static_cast<int32_t>(value & (sema::scalar_bits(o->imm) - 1));
    }
    return f;
  }
  const AluRow* row = alu_row(op);
  if (row == nullptr) return f;
  uint32_t w = alu_w(o);
  if (immediate_of(g, o->y, w, &f.imm)) {
    f.imm_operand = o->y;
  } else if (row->commutative && immediate_of(g, o->x, w, &f.imm)) {
    f.imm_operand = o->x;
    f.swap = true;
  }
  return f;
}

// A bin's form is asked for once by each constant it takes as an immediate
// and again when the bin is lowered: the last one is kept.
ImmediateForm bin_form(O1* g, IrIndex j) {
  if (g->formed_bin != j) {
    g->formed = form_bin(g, j);
    g->formed_bin = j;
  }
  return g->formed;
}

ImmediateForm cmp_form(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  ImmediateForm f{0, 0, false};
  if (immediate_of(g, o->y, 1, &f.imm)) {
    f.imm_operand = o->y;
  } else if (immediate_of(g, o->x, 1, &f.imm)) {
    f.imm_operand = o->x;
    f.swap = true;
  }
  return f;
}

// The condition that holds for (b, a) when cc holds for (a, b).
uint8_t reversed_cc(uint8_t cc) {
  switch (cc) {
    case 2: return 7;    // ult -> ugt
    case 3: return 6;    // uge -> ule
    case 6: return 3;    // ule -> uge
    case 7: return 2;    // ugt -> ult
    case 12: return 15;  // lt -> gt
    case 13: return 14;  // ge -> le
    case 14: return 13;  // le -> ge
    case 15: return 12;  // gt -> lt
    default: return cc;  // eq, ne
  }
}

// op r, imm through the 83 (imm8) or 81 (imm32) group, /digit.
void group1_imm(O1* g, uint32_t w, uint8_t digit, Reg r, int32_t imm) {
  if (fits_i8(imm)) {
    x64_emit_rr(g->c, w, 0x83, digit, r);
    x64_emit_byte(g->c, static_cast<uint8_t>(imm));
  } else {
    x64_emit_rr(g->c, w, 0x81, digit, r);
    x64_emit_u32(g->c, static_cast<uint32_t>(imm));
  }
}

// ---------------------------------------------------------------------------
// Division.

// rax = rax / b and rdx = rax % b for ScalarKind kind. Only the result
// wanted need be right; with both, a 64-bit signed divisor of -1 gives -A
// and 0 without idiv (MIN / -1 would fault).
void division(O1* g, bool quotient, bool remainder, uint32_t kind, Reg b) {
  uint32_t width = sema::scalar_bits(kind);
  if (kind > sema::kScalarIsz) {
    x64_emit_bytes(g->c, {0x31, 0xD2});
    x64_group3(g->c, width == 64 ? 1 : 0, 6, b);
  } else if (width == 64) {
    x64_emit_rex(g->c, 1, 0, b);
    x64_emit_bytes(g->c, {0x83, static_cast<uint8_t>(0xF8 | (b & 7)), 0xFF});
    CodeOffset to_division = x64_emit_rel32_site(g->c, {0x0F, 0x85});
    if (quotient) x64_emit_bytes(g->c, {0x48, 0xF7, 0xD8});
    if (remainder) x64_emit_bytes(g->c, {0x31, 0xD2});
    CodeOffset to_end = x64_emit_rel32_site(g->c, {0xE9});
    x64_patch_rel32_here(g->c, to_division);
    x64_emit_bytes(g->c, {0x48, 0x99});
    x64_group3(g->c, 1, 7, b);
    x64_patch_rel32_here(g->c, to_end);
  } else {
    // Sign-extended narrower operands divided in 64 bits cannot overflow.
    x64_emit_bytes(g->c, {0x48, 0x99});
    x64_group3(g->c, 1, 7, b);
  }
}

// t = t / 2^k or t % 2^k for an unsigned kind: a shift or a mask, where a
// division would take tens of cycles. Operands of kinds below 64 bits are
// held zero-extended, so 32-bit forms serve them and clear the upper half.
void unsigned_power_of_two(O1* g, bool remainder, uint32_t kind, uint32_t k, Reg t) {
  uint32_t w = sema::scalar_bits(kind) == 64 ? 1 : 0;
  if (!remainder) {
    if (k == 0) return;
    x64_emit_rex(g->c, w, 0, t);
    x64_emit_bytes(g->c, {0xC1, static_cast<uint8_t>(0xE8 | (t & 7)), static_cast<uint8_t>(k)});
    return;
  }
  if (k == 0) {
    x64_emit_rex(g->c, 0, t, t);
    x64_emit_bytes(g->c, {0x31, static_cast<uint8_t>(0xC0 | (t & 7) << 3 | (t & 7))});
    return;
  }
  if (k < 32) {
    // and with an immediate: the mask is below 2^31, so its sign extension
    // is itself (imm8 up to 127).
    group1_imm(g, w, 4, t, static_cast<int32_t>((1u << k) - 1));
    return;
  }
  // Only 64-bit kinds reach here (a narrower kind has no constant 2^32 or
  // more): keep the low k bits by shifting the rest out and back.
  uint8_t n = static_cast<uint8_t>(64 - k);
  x64_emit_rex(g->c, 1, 0, t);
  x64_emit_bytes(g->c, {0xC1, static_cast<uint8_t>(0xE0 | (t & 7)), n});
  x64_emit_rex(g->c, 1, 0, t);
  x64_emit_bytes(g->c, {0xC1, static_cast<uint8_t>(0xE8 | (t & 7)), n});
}

// Ops that may lie between a division and its paired remainder: they write
// no variable and no memory and do not branch, so a value read before them
// is still the same after them.
bool pure_op(const IrOp* o) {
  return is_op(o, IrOpcode::Ldv) || is_op(o, IrOpcode::Const) || is_op(o, IrOpcode::Bin) || is_op(o, IrOpcode::Norm) ||
         is_op(o, IrOpcode::Un) || is_op(o, IrOpcode::Not1);
}

// Values p and q are equal: the same op, or reads of the same variable
// with only pure ops between them.
bool same_value(O1* g, uint32_t p, uint32_t q) {
  if (p == q) return true;
  if (p == 0 || q == 0 || p >= g->n || q >= g->n) return false;
  const IrOp* a = op_at(g, p);
  const IrOp* b = op_at(g, q);
  if (!is_op(a, IrOpcode::Ldv) || !is_op(b, IrOpcode::Ldv) || a->imm != b->imm || a->flags != b->flags ||
      a->aux != b->aux)
    return false;
  uint32_t lo = p < q ? p : q;
  uint32_t hi = p < q ? q : p;
  for (uint32_t k = lo + 1; k < hi; k++) {
    if (!pure_op(op_at(g, k))) return false;
  }
  return true;
}

bool is_plain_division(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  return is_op(o, IrOpcode::Bin) && is_division(static_cast<TokenKind>(o->flags)) && bin_form(g, j).imm_operand == 0;
}

// Writing m's home at j keeps every other value: no interval in m's
// register (or, without one, its spill slot) is live after j and before m.
// Intervals that end at j are read by the division before it writes.
bool home_free_from(O1* g, IrIndex j, IrIndex m) {
  const LiveInterval* r = iv(g, m);
  if (in_xmm(r)) return false;
  bool reg = in_gpr(r);
  if (!reg && r->spill_slot == 0) return true;
  uint32_t total = g->n + 2 * check::ir_var_count(g->f);
  for (uint32_t i = 1; i < total; i++) {
    if (i == m) continue;
    const LiveInterval* o = iv(g, i);
    if (o->start == check::kNotLive) continue;
    bool same = reg ? o->location == r->location : !in_gpr(o) && !in_xmm(o) && o->spill_slot == r->spill_slot;
    if (same && o->end > j && o->start < m) return false;
  }
  return true;
}

// The scalar ops between a division j and its pair m leave rdx alone: the
// lowerings of const, bin (other than a division), norm, un and not1 use
// rax and rcx as scratch, and a one-word integer ldv uses rax.
bool rdx_survives(O1* g, IrIndex j, IrIndex m) {
  for (IrIndex k = j + 1; k < m; k++) {
    const IrOp* o = op_at(g, k);
    if (!is_op(o, IrOpcode::Ldv)) continue;
    ValueClass cls = flags_class(o->flags);
    if (cls < check::kClassU8 || cls > check::kClassWord || is_xmm_float_type(o->aux)) return false;
  }
  return true;
}

// The op after j that takes the other of quotient and remainder of the same
// operands, when one division can serve both; 0 otherwise. The second
// result waits in rdx when nothing between uses rdx, else it goes to the
// second op's home at once when that home holds nothing live in between.
PairedDivision division_pair(O1* g, IrIndex j) {
  PairedDivision none{0, false};
  if (!is_plain_division(g, j)) return none;
  const IrOp* o = op_at(g, j);
  for (IrIndex m = j + 1; m < g->n && m <= j + kPairWindow; m++) {
    const IrOp* p = op_at(g, m);
    if (!pure_op(p)) return none;
    if (!is_op(p, IrOpcode::Bin) || !is_division(static_cast<TokenKind>(p->flags))) continue;
    if (p->flags == o->flags || p->imm != o->imm || p->aux != o->aux || !is_plain_division(g, m) ||
        !same_value(g, o->x, p->x) || !same_value(g, o->y, p->y))
      return none;
    if (rdx_survives(g, j, m)) return PairedDivision{m, true};
    // A pair whose result is computed into a variable's register waits for
    // its own place: the variable may still be read before it.
    if (flow_of(g, m) == kNoFlow && home_free_from(g, j, m)) return PairedDivision{m, false};
    return none;
  }
  return none;
}

// The division j and, when it has a pair, the pair's result too: one div,
// each result brought to its class in its op's home (or left in rdx for the
// pair to take).
void emit_division(O1* g, IrIndex j, PairedDivision pair, Reg a, Reg b) {
  const IrOp* o = op_at(g, j);
  ValueClass cls = static_cast<ValueClass>(o->aux & 0xFF);
  bool rem_j = static_cast<TokenKind>(o->flags) == TokenKind::Percent;
  bool both = pair.m != 0;
  x64_mov_reg(g->c, kRax, a);
  division(g, !rem_j || both, rem_j || both, o->imm, b);
  // A result without a register is formed where the div left it, so the
  // first cannot overwrite the second.
  Reg from_j = rem_j ? kRdx : kRax;
  Reg t = result_reg(g, j, from_j);
  x64_extend_class(g->c, cls, t, from_j);
  spill_result(g, j, t);
  if (!both) return;
  Reg from_m = rem_j ? kRax : kRdx;
  if (pair.in_rdx) {
    x64_mov_reg(g->c, kRdx, from_m);
    return;
  }
  Reg u = result_reg(g, pair.m, from_m);
  x64_extend_class(g->c, cls, u, from_m);
  spill_result(g, pair.m, u);
}

// ---------------------------------------------------------------------------
// The other operators.

// Brings the result of bin j to its home, through the select that the
// compare before it set up when j is that select's value.
void finish_bin(O1* g, IrIndex j, Reg t) {
  if (g->pending_select.m == j && j != 0) {
    // test dl, dl; cmovz t, old (64-bit).
    x64_emit_bytes(g->c, {0x84, 0xD2});
    x64_emit_rr(g->c, 1, 0x0F44, t, g->pending_select.old);
    g->pending_select = PendingSelect{0, 0};
  }
  spill_result(g, j, t);
}

// T = A op B (or A op imm) for the one-instruction operators.
void emit_alu(O1* g, IrIndex j, const AluRow& row, const ImmediateForm& f) {
  const IrOp* o = op_at(g, j);
  uint32_t w = alu_w(o);
  o1_form_in_next_bin(g, j);
  target_last_use(g, j);
  Reg t = result_reg(g, j, kRax);
  if (f.imm_operand != 0) {
    // Where a is copied to t before the operation, a spilled or recomputed
    // a is loaded into t itself.
    bool copies = row.opcode != kImul && !(row.op == TokenKind::Plus || (row.op == TokenKind::Minus && f.imm != INT32_MIN));
    Reg a = operand_reg(g, f.swap ? o->y : o->x, copies ? t : kRax);
    if (row.opcode == kImul) {
      x64_emit_rr(g->c, w, fits_i8(f.imm) ? 0x6B : 0x69, t, a);
      if (fits_i8(f.imm)) x64_emit_byte(g->c, static_cast<uint8_t>(f.imm));
      else x64_emit_u32(g->c, static_cast<uint32_t>(f.imm));
    } else if (t != a && (row.op == TokenKind::Plus || (row.op == TokenKind::Minus && f.imm != INT32_MIN))) {
      // One lea instead of mov and add; in 32 bits it truncates the sum.
      int32_t disp = row.op == TokenKind::Plus ? f.imm : -f.imm;
      x64_emit_rm(g->c, w, 0x8D, t, a, disp, false);
    } else {
      x64_mov_reg(g->c, t, a);
      group1_imm(g, w, row.digit, t, f.imm);
    }
  } else {
    // The same, unless the sum takes lea (which needs no copy) or t is
    // where b is read from.
    bool copies = row.op != TokenKind::Plus && t != operand_reg_in_place(g, o->y, kRcx);
    Reg a = operand_reg(g, o->x, copies ? t : kRax);
    Reg b = operand_reg(g, o->y, kRcx);
    if (t == b && t != a) {
      // T holds B already: fold A into it rather than overwrite B.
      if (row.commutative) {
        if (row.opcode == kImul) x64_emit_rr(g->c, w, row.opcode, t, a);
        else x64_emit_rr(g->c, w, row.opcode, a, t);
      } else {
        // A - B = -B + A.
        x64_group3(g->c, w, 3, t);
        x64_emit_rr(g->c, w, 0x01, a, t);
      }
    } else if (row.op == TokenKind::Plus && t != a && t != b) {
      // One lea instead of mov and add; in 32 bits it truncates the sum.
      x64_emit_rm_sib(g->c, w, 0x8D, t, a, b, 0, 0, false);
    } else {
      x64_mov_reg(g->c, t, a);
      if (row.opcode == kImul) x64_emit_rr(g->c, w, row.opcode, t, b);
      else x64_emit_rr(g->c, w, row.opcode, b, t);
    }
  }
  if (w == 1) x64_extend_class(g->c, static_cast<ValueClass>(o->aux & 0xFF), t, t);
  finish_bin(g, j, t);
}

void emit_shift(O1* g, IrIndex j, const ImmediateForm& f) {
  const IrOp* o = op_at(g, j);
  TokenKind op = static_cast<TokenKind>(o->flags);
  uint32_t kind = o->imm;
  ValueClass cls = static_cast<ValueClass>(o->aux & 0xFF);
  uint32_t width = sema::scalar_bits(kind);
  uint32_t w = width == 64 ? 1 : 0;
  uint8_t digit = op == TokenKind::Shl ? 4 : kind <= sema::kScalarIsz ? 7 : 5;
  Reg t = result_reg(g, j, kRax);
  if (f.imm_operand != 0) {
    Reg a = operand_reg(g, o->x, kRax);
    if (f.imm == 0) {
      x64_extend_class(g->c, cls, t, a);
      finish_bin(g, j, t);
      return;
    }
    x64_mov_reg(g->c, t, a);
    x64_emit_rr(g->c, w, f.imm == 1 ? 0xD1 : 0xC1, digit, t);
    if (f.imm != 1) x64_emit_byte(g->c, static_cast<uint8_t>(f.imm));
    // A 32-bit shift by a nonzero count has cleared the upper half already.
    if (!(cls == check::kClassU32 && width == 32)) x64_extend_class(g->c, cls, t, t);
    finish_bin(g, j, t);
    return;
  }
  Reg a = operand_reg(g, o->x, kRax);
  Reg b = operand_reg(g, o->y, kRcx);
  x64_mov_reg(g->c, kRcx, b);
  x64_mov_reg(g->c, t, a);
  if (width < 32) x64_emit_bytes(g->c, {0x83, 0xE1, static_cast<uint8_t>(width - 1)});
  x64_emit_rr(g->c, w, 0xD3, digit, t);
  x64_extend_class(g->c, cls, t, t);
  finish_bin(g, j, t);
}

// A use of constant p by op k that reads it from no register.
bool immediate_use(O1* g, IrIndex k, uint32_t p) {
  const IrOp* o = op_at(g, k);
  uint64_t stored = 0;
  if (is_op(o, IrOpcode::Store)) return o->y == p && o1_store_immediate(g, k, &stored);
  int32_t disp = 0;
  if (is_op(o, IrOpcode::Elem) || is_op(o, IrOpcode::Pstep)) {
    return o->y == p && o->z != p && o1_elem_constant_index(g, o, &disp);
  }
  bool bin = is_op(o, IrOpcode::Bin);
  if (!bin && !is_op(o, IrOpcode::Cmp)) return false;
  ImmediateForm f = bin ? bin_form(g, k) : cmp_form(g, k);
  uint32_t other = f.imm_operand == o->y ? o->x : o->y;
  return f.imm_operand == p && other != p && o->z != p;
}

// Bin j is an and with a constant, or an unsigned remainder by 2^k (an and
// with 2^k - 1), on a word or a u32: the operand and the mask when so.
bool and_mask_form(O1* g, IrIndex j, const ImmediateForm& f, uint32_t* operand, int32_t* mask) {
  const IrOp* o = op_at(g, j);
  ValueClass cls = static_cast<ValueClass>(o->aux & 0xFF);
  if (f.imm_operand == 0 || (cls != check::kClassWord && cls != check::kClassU32)) return false;
  TokenKind op = static_cast<TokenKind>(o->flags);
  uint32_t k = 0;
  if (op == TokenKind::Amp) {
    *operand = f.swap ? o->y : o->x;
    *mask = f.imm;
    return true;
  }
  if (op != TokenKind::Percent || !power_of_two_constant(g, o->y, &k) || k == 0 || k >= 32) return false;
  *operand = o->x;
  *mask = static_cast<int32_t>((1u << k) - 1);
  return true;
}

// The register value v is read from at its use, or kNoFlowReg when it is
// loaded or recomputed into a scratch register.
uint32_t held_in(O1* g, uint32_t v) {
  if (flow_of(g, v) != kNoFlow) return flow_of(g, v) & kFlowRegMask;
  const LiveInterval* r = iv(g, v);
  return in_gpr(r) ? r->location : kNoFlowReg;
}

// Const k, between a bin and the compare c that reads the bin, emits no
// code (as o1_remat_value decides): it is recomputed at each use, or c is
// its last use and reads it as the immediate, and no op before c names it.
bool const_left_unloaded(O1* g, IrIndex k, IrIndex c, const ImmediateForm& cf) {
  const LiveInterval* r = iv(g, k);
  if (r->location == check::kLocNone && r->spill_slot == 0 && r->start < r->end) return true;
  if (r->start == check::kNotLive || r->end != c || cf.imm_operand != k) return false;
  const IrOp* cmp = op_at(g, c);
  if ((cmp->y == k ? cmp->x : cmp->y) == k || cmp->z == k) return false;
  for (IrIndex m = k + 1; m < c; m++) {
    const IrOp* o = op_at(g, m);
    if (o->x == k || o->y == k || o->z == k || o->aux == k || o->imm == k) return false;
  }
  return true;
}

// The compare that reads value j as its register operand against an
// immediate, right after j or after at most two consts (a compare reads its
// immediate from a const, which mostly stands between); 0 when there is
// none. *cf is its form.
IrIndex immediate_compare_of(O1* g, IrIndex j, ImmediateForm* cf) {
  IrIndex c = j + 1;
  while (c < g->n && c <= j + 2 && is_op(op_at(g, c), IrOpcode::Const)) c++;
  if (c >= g->n || !is_op(op_at(g, c), IrOpcode::Cmp)) return 0;
  const IrOp* cmp = op_at(g, c);
  *cf = cmp_form(g, c);
  if (cf->imm_operand == 0 || cf->imm_operand == j || (cf->swap ? cmp->y : cmp->x) != j) return 0;
  return c;
}

// Bin j (an and_mask_form) has one reader, a compare with zero for == or
// != right after it or after consts only: then that compare tests the
// bin's operand with the mask, which sets the flags it wants, and the value
// itself is never formed. The operand must still be in its register there:
// no const in between may take that register.
bool tested_by_compare(O1* g, IrIndex j, const ImmediateForm& f) {
  uint32_t operand = 0;
  int32_t mask = 0;
  if (!and_mask_form(g, j, f, &operand, &mask) || iv(g, j)->use_count != 1 || flow_of(g, j) != kNoFlow ||
      g->c->st->options.coverage != 0) {
    return false;
  }
  ImmediateForm cf{};
  IrIndex c = immediate_compare_of(g, j, &cf);
  if (c == 0) return false;
  uint8_t cc = op_at(g, c)->flags & 15;
  if ((cc != 4 && cc != 5) || cf.imm != 0) return false;
  uint32_t reg = held_in(g, operand);
  for (IrIndex k = j + 1; k < c; k++) {
    if (!const_left_unloaded(g, k, c, cf) && (reg == kNoFlowReg || held_in(g, k) == reg)) return false;
  }
  return true;
}

// Bin j is an and (or an unsigned remainder by 2^k) that only the norm
// right after it reads, and its mask keeps every bit of the class the norm
// narrows to: the norm extends the and's operand itself (*operand), whose
// low bits are the same.
bool narrowed_by_norm(O1* g, IrIndex j, const ImmediateForm& f, uint32_t* operand) {
  int32_t mask = 0;
  if (j + 1 >= g->n || g->c->st->options.coverage != 0 || !and_mask_form(g, j, f, operand, &mask) ||
      iv(g, j)->use_count != 1 || flow_of(g, j) != kNoFlow) {
    return false;
  }
  const IrOp* norm = op_at(g, j + 1);
  if (!is_op(norm, IrOpcode::Norm) || norm->x != j) return false;
  ValueClass cls = flags_class(norm->flags);
  uint64_t low = 0;
  if (cls == check::kClassU8 || cls == check::kClassI8) low = 0xFF;
  if (cls == check::kClassU16 || cls == check::kClassI16) low = 0xFFFF;
  if (cls == check::kClassU32 || cls == check::kClassI32) low = 0xFFFFFFFF;
  return low != 0 && (static_cast<uint64_t>(static_cast<int64_t>(mask)) & low) == low;
}

// test r, mask: the byte form for a mask below 256, else 32 bits (a
// nonnegative mask sign-extends to zeros), else in operand size w.
void emit_test_imm(O1* g, uint32_t w, Reg r, int32_t mask) {
  if (mask >= 0 && mask <= 0xFF) {
    // spl to dil need a REX prefix (without one, 4 to 7 are ah to bh).
    if (r >= 4) x64_emit_byte(g->c, static_cast<uint8_t>(0x40 | (r >> 3 & 1)));
    x64_emit_bytes(g->c, {0xF6, static_cast<uint8_t>(0xC0 | (r & 7)), static_cast<uint8_t>(mask)});
    return;
  }
  x64_emit_rr(g->c, mask < 0 ? w : 0, 0xF7, 0, r);
  x64_emit_u32(g->c, static_cast<uint32_t>(mask));
}

}  // namespace

// The block guarded by compare j and its brf at j + 1, when it can run
// unconditionally with its one store made a select: the block reaches the
// brf's label with only one-word integer ldv, const and non-dividing bin
// ops (no fault, no write, rdx untouched: see rdx_survives) and ends with
// an stv of a one-word register variable whose value is the last bin. The
// select's bin and the variable's register; m 0 when there is none.
PendingSelect select_block(O1* g, IrIndex j) {
  PendingSelect none{0, 0};
  if (g->c->st->options.coverage != 0) return none;
  const IrOp* brf = op_at(g, j + 1);
  IrIndex label = 0;
  for (IrIndex k = j + 2; k < g->n && k <= j + 8; k++) {
    const IrOp* o = op_at(g, k);
    if (is_op(o, IrOpcode::Label)) {
      label = o->imm == brf->imm ? k : 0;
      break;
    }
  }
  if (label < j + 5 || (label + 1 < g->n && is_op(op_at(g, label + 1), IrOpcode::Join))) return none;
  IrIndex m = label - 2;
  const IrOp* st = op_at(g, label - 1);
  const IrOp* bin = op_at(g, m);
  if (!is_op(st, IrOpcode::Stv) || st->x != m || st->y != 0 || !is_op(bin, IrOpcode::Bin) ||
      is_division(static_cast<TokenKind>(bin->flags)) || st->imm >= check::ir_var_count(g->f))
    return none;
  const check::IrVar* v = check::ir_var(g->f, st->imm);
  const LiveInterval* home = iv(g, var_word(g, st->imm, 0));
  if (g->promoted.back != 0 && o1_promotion_bars_select(g, var_word(g, st->imm, 0))) return none;
  if (v->by_address != 0 || v->reg_candidate == 0 || v->words != 1 || is_xmm_float_type(v->type) || !in_gpr(home) ||
      home->start == check::kNotLive || home->start >= j)
    return none;
  for (IrIndex k = j + 2; k < m; k++) {
    const IrOp* o = op_at(g, k);
    if (is_op(o, IrOpcode::Const)) continue;
    if (is_op(o, IrOpcode::Bin) && !is_division(static_cast<TokenKind>(o->flags))) continue;
    if (!is_op(o, IrOpcode::Ldv) || o->imm >= check::ir_var_count(g->f)) return none;
    const check::IrVar* r = check::ir_var(g->f, o->imm);
    ValueClass cls = flags_class(o->flags);
    if (r->by_address != 0 || cls < check::kClassU8 || cls > check::kClassWord || is_xmm_float_type(o->aux))
      return none;
  }
  return PendingSelect{m, home->location};
}

bool cmp_fuses_with_branch(O1* g, IrIndex j) {
  if (j + 1 >= g->n) return false;
  const IrOp* next = op_at(g, j + 1);
  return is_op(next, IrOpcode::Brf) && next->x == j && iv(g, j)->use_count == 1;
}


bool o1_load_folded(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  ValueClass cls = flags_class(o->flags);
  if (cls < check::kClassU8 || cls > check::kClassWord || j + 1 >= g->n || iv(g, j)->use_count != 1 ||
      flow_of(g, j) != kNoFlow || g->c->st->options.coverage != 0) {
    return false;
  }
  const IrOp* next = op_at(g, j + 1);
  if (is_op(next, IrOpcode::Brf)) return next->x == j;
  // A const between that emits no code leaves the address as it was.
  ImmediateForm f{};
  IrIndex c = immediate_compare_of(g, j, &f);
  if (c == 0) return false;
  for (IrIndex k = j + 1; k < c; k++) {
    if (!const_left_unloaded(g, k, c, f)) return false;
  }
  // The immediate as the width reads it: the byte form takes it whole, the
  // wider ones extend it from its sign.
  int64_t lo = INT32_MIN;
  int64_t hi = INT32_MAX;
  switch (cls) {
    case check::kClassU8: lo = 0, hi = 0xFF; break;
    case check::kClassI8: lo = -0x80, hi = 0x7F; break;
    case check::kClassU16: lo = 0, hi = 0xFFFF; break;
    case check::kClassI16: lo = -0x8000, hi = 0x7FFF; break;
    case check::kClassU32: lo = 0; break;
    case check::kClassI32:
    case check::kClassWord:
    case check::kClassMemory:
    case check::kClassPair:
    case check::kClassI8To32:
    case check::kClassI16To32:
      break;
  }
  return f.imm >= lo && f.imm <= hi;
}

uint8_t o1_compare_load(O1* g, int32_t imm, uint8_t cc) {
  const IrOp* o = op_at(g, g->folded_load);
  ValueClass cls = flags_class(o->flags);
  x64_cmp_imm_class(g->c, cls, o1_memory_operand(g, o, o->y, kRcx), imm);
  g->folded_load = 0;
  if (cls != check::kClassU8 && cls != check::kClassU16 && cls != check::kClassU32) return cc;
  // Both sides are nonnegative in 64 bits: a signed order is the unsigned
  // one of the narrow values (lt, ge, le, gt to b, ae, be, a).
  switch (cc) {
    case 12: return 2;
    case 13: return 3;
    case 14: return 6;
    case 15: return 7;
    default: return cc;
  }
}

bool o1_const_unused_in_register(O1* g, IrIndex p) {
  const LiveInterval* r = iv(g, p);
  if (r->start == check::kNotLive || r->end < p || r->end - p > kConstUseWindow) return false;
  // The last op the scan reads: one bound instead of two tests a step.
  IrIndex last = r->end < g->n ? r->end : g->n - 1;
  for (IrIndex k = p + 1; k <= last; k++) {
    const IrOp* o = op_at(g, k);
    // A join reads its fall-through value at the label before it (where the
    // interval ends), and the label moves that value from its register.
    if (is_op(o, IrOpcode::Label) && k + 1 < g->n) {
      const IrOp* next = op_at(g, k + 1);
      if (is_op(next, IrOpcode::Join) && next->aux == p) return false;
    }
    if (o->x != p && o->y != p && o->z != p && o->aux != p && o->imm != p) continue;
    if (!immediate_use(g, k, p)) return false;
  }
  return true;
}

void o1_form_chain(O1* g, IrIndex j) {
  if (g->flow == nullptr || g->flow[j] != kNoFlow) return;
  // The chain j, j + 1, ..., k: each value only the first operand of the
  // one-instruction bin right after it.
  IrIndex k = j;
  while (k + 1 < g->n && k - j < kChainLength) {
    const LiveInterval* r = iv(g, k);
    const IrOp* bin = op_at(g, k + 1);
    if (r->use_count != 1 || r->reg_class != check::kRegInt || !is_op(bin, IrOpcode::Bin) || bin->x != k ||
        bin->y == k || alu_row(static_cast<TokenKind>(bin->flags)) == nullptr || in_lane_products(g, k + 1) ||
        flow_of(g, k + 1) != kNoFlow) {
      break;
    }
    k++;
  }
  if (k == j || !in_gpr(iv(g, k))) return;
  // Every value the chain reads besides its own lives past j, or dies at
  // its reader: the last bin's register, taken from j on, must hold none
  // of them.
  Reg t = iv(g, k)->location;
  const IrOp* first = op_at(g, j);
  if (is_op(first, IrOpcode::Bin) && held_in(g, first->y) == t) return;
  for (IrIndex i = j + 1; i <= k; i++) {
    if (held_in(g, op_at(g, i)->y) == t) return;
  }
  for (IrIndex i = j; i < k; i++) g->flow[i] = t;
}

bool o1_bin_reads_rax(O1* g, IrIndex k, uint32_t v) {
  const IrOp* o = op_at(g, k);
  if (!is_op(o, IrOpcode::Bin) || alu_row(static_cast<TokenKind>(o->flags)) == nullptr) return false;
  // emit_alu reads x first, through rax when it is not in place, then y
  // through rcx.
  return o->x == v || (o->y == v && operand_reg_in_place(g, o->x, kRax) != kRax);
}

bool o1_bin_reads_low_halves(O1* g, IrIndex k) {
  const IrOp* o = op_at(g, k);
  return is_op(o, IrOpcode::Bin) && alu_w(o) == 0 && alu_row(static_cast<TokenKind>(o->flags)) != nullptr;
}

void o1_bin(O1* g, IrIndex j) {
  if (in_lane_products(g, j) && o1_lane_products(g, j)) return;
  const IrOp* o = op_at(g, j);
  TokenKind op = static_cast<TokenKind>(o->flags);
  ImmediateForm f = bin_form(g, j);
  if ((op == TokenKind::Amp || op == TokenKind::Percent) && tested_by_compare(g, j, f)) {
    g->tested_bin = j;
    return;
  }
  uint32_t narrowed = 0;
  if ((op == TokenKind::Amp || op == TokenKind::Percent) && narrowed_by_norm(g, j, f, &narrowed)) {
    g->narrowed_bin = j;
    g->narrowed_operand = narrowed;
    return;
  }
  if (const AluRow* row = alu_row(op)) {
    o1_form_returned_in_rax(g, j);
    emit_alu(g, j, *row, f);
  } else if (is_shift(op)) {
    emit_shift(g, j, f);
  } else if (is_division(op) && f.imm_operand != 0) {
    uint32_t k = 0;
    power_of_two_constant(g, o->y, &k);
    Reg a = operand_reg(g, o->x, kRax);
    Reg t = result_reg(g, j, kRax);
    x64_mov_reg(g->c, t, a);
    unsigned_power_of_two(g, op == TokenKind::Percent, o->imm, k, t);
    x64_extend_class(g->c, static_cast<ValueClass>(o->aux & 0xFF), t, t);
    spill_result(g, j, t);
  } else if (is_division(op)) {
    // The second of a pair was formed by the first, in its home or in rdx.
    if (g->pending_division.m == j && j != 0) {
      bool in_rdx = g->pending_division.in_rdx;
      g->pending_division = PairedDivision{0, false};
      if (!in_rdx) return;
      Reg t = result_reg(g, j, kRdx);
      x64_extend_class(g->c, static_cast<ValueClass>(o->aux & 0xFF), t, kRdx);
      spill_result(g, j, t);
      return;
    }
    PairedDivision pair = division_pair(g, j);
    g->pending_division = pair;
    Reg a = operand_reg(g, o->x, kRax);
    Reg b = operand_reg(g, o->y, kRcx);
    emit_division(g, j, pair, a, b);
  } else {
    o1_lost_value(g, j);
  }
}

void o1_cmp(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  ImmediateForm f = cmp_form(g, j);
  uint8_t cc = o->flags & 15;
  uint32_t tested = 0;
  int32_t mask = 0;
  if (f.imm_operand != 0 && g->tested_bin != 0 && (f.swap ? o->y : o->x) == g->tested_bin &&
      and_mask_form(g, g->tested_bin, bin_form(g, g->tested_bin), &tested, &mask)) {
    // The bin left its value unformed (tested_by_compare): test its operand.
    emit_test_imm(g, alu_w(op_at(g, g->tested_bin)), operand_reg(g, tested, kRax), mask);
    g->tested_bin = 0;
  } else if (f.imm_operand != 0 && g->folded_load != 0 && (f.swap ? o->y : o->x) == g->folded_load) {
    // The load before left its value unformed (o1_load_folded).
    cc = o1_compare_load(g, f.imm, f.swap ? reversed_cc(cc) : cc);
  } else if (f.imm_operand != 0) {
    Reg a = operand_reg(g, f.swap ? o->y : o->x, kRax);
    if (f.imm == 0) x64_emit_rr(g->c, 1, 0x85, a, a);
    else group1_imm(g, 1, kCmpDigit, a, f.imm);
    if (f.swap) cc = reversed_cc(cc);
  } else {
    Reg a = operand_reg(g, o->x, kRax);
    Reg b = operand_reg(g, o->y, kRcx);
    x64_emit_rr(g->c, 1, 0x39, b, a);
  }
  const IrOp* next = j + 1 < g->n ? op_at(g, j + 1) : nullptr;
  if (cmp_fuses_with_branch(g, j)) {
    PendingSelect select = select_block(g, j);
    if (select.m != 0) {
      // setcc dl: the block runs either way and its bin keeps the old value
      // when the compare failed.
      x64_emit_bytes(g->c, {0x0F, static_cast<uint8_t>(check::kCmpBase | cc), 0xC2});
      g->pending_select = select;
      o1_skip_next(g);
      return;
    }
    // The branch takes the flags: jump on the inverted condition.
    x64_jcc_to_label(g, static_cast<uint8_t>(check::kJccBase | (cc ^ 1)), next->imm);
    o1_note_branch_end(g);
    o1_skip_next(g);
    return;
  }
  Reg t = result_reg(g, j, kRax);
  x64_emit_bytes(g->c, {0x0F, static_cast<uint8_t>(check::kCmpBase | cc), 0xC0});
  x64_emit_rr(g->c, 0, 0x0FB6, t, kRax);
  spill_result(g, j, t);
}

// norm, un, not1, len2: one operand, one result.
void o1_unary(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  uint32_t operand = o->x;
  if (g->narrowed_bin != 0 && g->narrowed_bin == o->x) {
    // The and before formed nothing (narrowed_by_norm).
    operand = g->narrowed_operand;
    g->narrowed_bin = 0;
  }
  Reg x = operand_reg(g, operand, kRax);
  Reg t = result_reg(g, j, kRax);
  IrOpcode code = static_cast<IrOpcode>(o->opcode);
  if (code == IrOpcode::Norm) {
    x64_extend_class(g->c, flags_class(o->flags), t, x);
  } else if (code == IrOpcode::Un) {
    x64_mov_reg(g->c, t, x);
    x64_group3(g->c, 1, (o->flags & check::kUnComplement) != 0 ? 2 : 3, t);
  } else if (code == IrOpcode::Not1) {
    x64_mov_reg(g->c, t, x);
    x64_emit_rex(g->c, 1, 0, t);
    x64_emit_bytes(g->c, {0x83, static_cast<uint8_t>(0xF0 | (t & 7)), 0x01});
  } else {
    // len2: the length word as a value of its own.
    x64_mov_reg(g->c, t, x);
  }
  spill_result(g, j, t);
}

}  // namespace x64
