/*
 * Turns register-level requests from the code generators into AArch64 instruction words at the end
 * of the context's code buffer. Requests funnel through a64_emit, directly or by way of
 * a64_emit_encoded, which records a failure where an operand cannot be encoded. Larger helpers
 * build on these for loads, stores, x0/x2 arithmetic, block copies and branches. A generator calls
 * a64_begin_function first, emits the body and epilogue, and calls a64_resolve_fixups once the
 * labels have their offsets. Emission carries on after a failure, so the code may be used only
 * after first_failure and the out-of-memory flag have been checked.
 */
#include "a64/emit.h"

#include "front/diag.h"
#include "native/labels.h"
#include "native/marks.h"
#include "front/lexer.h"
#include "sema/scalar.h"

namespace a64 {

using check::ValueClass;
using front::TokenKind;

namespace {

// The flag lives in the shared compile state, not in first_failure, so a caller has to look at
// both. The function keeps emitting afterwards, and o1_failed prints nothing when it is set.
void out_of_memory(A64Fn* g) { g->c->st->out_of_memory = 1; }

// Access size and load kind per ValueClass (0 memory, u8, i8, u16, i16, u32,
// i32, word, pair, then the two back-end classes).
constexpr uint32_t kAccessSize[11] = {0, 1, 1, 2, 2, 4, 4, 8, 8, 0, 0};
// Signed narrow classes load with LoadS64, so a loaded value is already sign-extended to 64 bits;
// the unsigned ones use the plain load, which clears the upper bits. The Store entries belong to
// classes of access size 0, which a64_emit_load_class rejects before it asks for a kind.
constexpr LdStKind kLoadKind[11] = {LdStKind::Store,   LdStKind::Load,    LdStKind::LoadS64, LdStKind::Load,
                                    LdStKind::LoadS64, LdStKind::Load,    LdStKind::LoadS64, LdStKind::Load,
                                    LdStKind::Load,    LdStKind::Store,   LdStKind::Store};

// The A64 condition of each IR condition (x86 condition codes): overflow
// and parity have none.
constexpr A64Cond kCondTable[16] = {kNoCond, kNoCond, kLo, kHs, kEq, kNe, kLs, kHi,
                                    kMi,     kPl,     kNoCond, kNoCond, kLt, kGe, kLe, kGt};

}  // namespace

// ---- failure and reports ----

void a64_fail(A64Fn* g, int32_t value) {
  if (g->first_failure == 0) g->first_failure = value;
}

void a64_report_unsupported(A64Fn* g, mem::Bytes what) {
  // An earlier failure suppresses the message and keeps its own value. When this is the first
  // failure, kFailReported tells o1_failed that the user has already seen an error, so no internal
  // error follows.
  if (g->first_failure != 0) return;
  check::FnCtx* c = g->c;
  check::msg_begin(c);
  check::msg_text(c, mem::lit("not supported by the stage-0 backend yet: "));
  check::msg_text(c, what);
  check::msg_text(c, mem::lit(" on the "));
  check::msg_text(c, front::arm64_target_name(c->st->target));
  check::msg_text(c, mem::lit(" target"));
  check::msg_end(c, c->name_token);
  g->first_failure = kFailReported;
}

void a64_report_float_import(A64Fn* g) {
  a64_report_unsupported(g, mem::lit("floating-point arguments or results of an imported function"));
}
void a64_report_stack_args(A64Fn* g) {
  a64_report_unsupported(g, mem::lit("a call with more than 4096 bytes of stack arguments"));
}
void a64_report_code_size(A64Fn* g) {
  a64_report_unsupported(g, mem::lit("a function of more than 128 MiB of code"));
}

// ---- appending ----

bool a64_emit(A64Fn* g, uint32_t word) {
  if (a64_put_word(&g->c->code, word)) return true;
  out_of_memory(g);
  return false;
}

void a64_emit_encoded(A64Fn* g, A64Word w) {
  // A word that cannot be encoded is left out, not replaced, so the offsets after it no longer
  // mean anything; the recorded failure has to stop the code from being used.
  if (w.ok) a64_emit(g, w.word);
  else a64_fail(g, kFailEncoding);
}

void a64_add_reloc(A64Fn* g, native::CodeRelocKind kind, uint32_t target) {
  // The offset is that of the last word in the buffer, so this must come directly after the
  // instruction it belongs to, with nothing emitted between.
  native::CodeReloc r{static_cast<uint32_t>(kind), static_cast<uint32_t>(g->c->code.length - 4), target};
  if (!mem::push<native::CodeReloc>(&g->c->relocs, r)) out_of_memory(g);
}

// ---- moves and arithmetic ----

void a64_emit_mov(A64Fn* g, Reg rd, Reg rm) { a64_emit(g, a64_mov_reg(64, rd, rm)); }

void a64_emit_const(A64Fn* g, Reg rd, uint64_t value) {
  // Four words are enough for 64 bits, since MOVZ and MOVK each set 16 of them.
  uint32_t words[4];
  uint32_t n = a64_mov_const_words(64, rd, value, words);
  for (uint32_t i = 0; i < n; i++) a64_emit(g, words[i]);
}

void a64_emit_addsub_imm(A64Fn* g, bool is_sub, Reg rd, Reg rn, uint32_t imm12, uint32_t shift12) {
  a64_emit_encoded(g, is_sub ? a64_sub_imm(64, rd, rn, imm12, shift12) : a64_add_imm(64, rd, rn, imm12, shift12));
}

void a64_emit_add_const(A64Fn* g, Reg rd, Reg rn, int64_t value) {
  bool negative = value < 0;
  // The smallest value stays 2^63 as unsigned.
  uint64_t m = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // Zero lands here too and becomes an add of 0, which still moves rn to rd.
  if (m <= 4095) {
    a64_emit_addsub_imm(g, negative, rd, rn, static_cast<uint32_t>(m), 0);
  } else if (m > 0xFFFFFF) {
    a64_emit_const(g, kScratch16, m);
    // The extended-register form is needed because it reads register 31 as SP, where the
    // shifted-register form would read it as the zero register.
    a64_emit_encoded(g, negative ? a64_sub_ext(64, rd, rn, kScratch16, kUxtx, 0)
                                 : a64_add_ext(64, rd, rn, kScratch16, kUxtx, 0));
  } else {
    // Two immediates cover up to 24 bits without a scratch register. For 0x12345 the first adds
    // 0x12 shifted left by 12 and the second adds 0x345 to rd; for 0x12000 the low part is zero
    // and one instruction does.
    a64_emit_addsub_imm(g, negative, rd, rn, static_cast<uint32_t>(m >> 12), 1);
    if ((m & 0xFFF) != 0) a64_emit_addsub_imm(g, negative, rd, rd, static_cast<uint32_t>(m & 0xFFF), 0);
  }
}

void a64_emit_alu(A64Fn* g, AluKind kind, Reg rd, Reg rn, Reg rm) {
  switch (kind) {
    case AluKind::Add:
      a64_emit_encoded(g, a64_add_reg(64, rd, rn, rm, kLsl, 0));
      return;
    case AluKind::Sub:
      a64_emit_encoded(g, a64_sub_reg(64, rd, rn, rm, kLsl, 0));
      return;
    case AluKind::Cmp:
      a64_emit_encoded(g, a64_cmp_reg(64, rn, rm, kLsl, 0));
      return;
    case AluKind::And:
      a64_emit_encoded(g, a64_and_reg(64, rd, rn, rm, kLsl, 0));
      return;
    case AluKind::Orr:
      a64_emit_encoded(g, a64_orr_reg(64, rd, rn, rm, kLsl, 0));
      return;
    case AluKind::Eor:
      a64_emit_encoded(g, a64_eor_reg(64, rd, rn, rm, kLsl, 0));
      return;
  }
}

void a64_emit_neg(A64Fn* g, Reg rd, Reg rm) { a64_emit_encoded(g, a64_neg(64, rd, rm, kLsl, 0)); }

void a64_emit_cmp_const(A64Fn* g, Reg rn, uint64_t value) {
  uint32_t imm = 0, shift = 0;
  // Values that do not split into a 12-bit immediate go through x16, so rn must not be x16 and
  // whatever x16 held is lost.
  if (a64_split_imm12(value, &imm, &shift)) {
    a64_emit_encoded(g, a64_cmp_imm(64, rn, imm, shift));
    return;
  }
  a64_emit_const(g, kScratch16, value);
  a64_emit_encoded(g, a64_cmp_reg(64, rn, kScratch16, kLsl, 0));
}

void a64_emit_sub_const(A64Fn* g, Reg rd, uint64_t value) {
  uint32_t imm = 0, shift = 0;
  if (a64_split_imm12(value, &imm, &shift)) {
    a64_emit_encoded(g, a64_sub_imm(64, rd, rd, imm, shift));
    return;
  }
  a64_emit_const(g, kScratch16, value);
  a64_emit_encoded(g, a64_sub_reg(64, rd, rd, kScratch16, kLsl, 0));
}

// ---- loads and stores ----

void a64_emit_ldst(A64Fn* g, uint32_t size, LdStKind kind, Reg rt, Reg rn, int64_t offset) {
  // The cheapest form that fits wins. For 8-byte accesses, offset 32760 fits the scaled form, -8
  // needs the unscaled one, and 32768 fits neither and goes into x16. The offset register is added
  // at full 64 bits, so a negative offset wraps to the right address.
  A64Word w = a64_ldst_uimm(size, 0, kind, rt, rn, offset);
  if (!w.ok) w = a64_ldst_unscaled(size, 0, kind, rt, rn, offset);
  if (w.ok) {
    a64_emit(g, w.word);
    return;
  }
  a64_emit_const(g, kScratch16, static_cast<uint64_t>(offset));
  a64_emit_encoded(g, a64_ldst_regoff(size, 0, kind, rt, rn, kScratch16, kUxtx, 0));
}

void a64_emit_load_sp(A64Fn* g, Reg rt, int64_t offset) { a64_emit_ldst(g, 8, LdStKind::Load, rt, kSp, offset); }
void a64_emit_store_sp(A64Fn* g, Reg rt, int64_t offset) { a64_emit_ldst(g, 8, LdStKind::Store, rt, kSp, offset); }
void a64_emit_load64(A64Fn* g, Reg rt, Reg rn, int64_t offset) { a64_emit_ldst(g, 8, LdStKind::Load, rt, rn, offset); }

uint32_t a64_class_access_size(ValueClass cls) { return cls <= 10 ? kAccessSize[cls] : 0; }
LdStKind a64_class_load_kind(ValueClass cls) { return cls <= 10 ? kLoadKind[cls] : LdStKind::Store; }

void a64_emit_load_class(A64Fn* g, ValueClass cls, Reg rt, Reg rn, int64_t offset) {
  uint32_t size = a64_class_access_size(cls);
  if (size == 0) {
    a64_fail(g, kFailEncoding);
    return;
  }
  a64_emit_ldst(g, size, a64_class_load_kind(cls), rt, rn, offset);
}

void a64_emit_store_class(A64Fn* g, ValueClass cls, Reg rt, Reg rn, int64_t offset) {
  uint32_t size = a64_class_access_size(cls);
  if (size == 0) {
    a64_fail(g, kFailEncoding);
    return;
  }
  a64_emit_ldst(g, size, LdStKind::Store, rt, rn, offset);
}

void a64_load_var_x0(A64Fn* g, ValueClass cls, int64_t offset) {
  a64_emit_load_class(g, cls, 0, kSp, offset);
  // The second word of a pair lies 8 bytes above the first and travels in x1.
  if (cls == check::kClassPair) a64_emit_load_sp(g, 1, offset + 8);
}

// Frame homes hold values as whole words, whatever the class.
void a64_store_var_x0(A64Fn* g, ValueClass cls, int64_t offset) {
  a64_emit_store_sp(g, 0, offset);
  if (cls == check::kClassPair) a64_emit_store_sp(g, 1, offset + 8);
}

void a64_load_via_x0(A64Fn* g, ValueClass cls) {
  if (cls == check::kClassMemory) return;
  if (cls == check::kClassPair) {
    // The second word is loaded first because x0 is still the address; loading x0 first would
    // destroy it.
    a64_emit_load64(g, 1, 0, 8);
    a64_emit_load64(g, 0, 0, 0);
    return;
  }
  a64_emit_load_class(g, cls, 0, 0, 0);
}

void a64_store_via_x2(A64Fn* g, ValueClass cls) {
  if (cls == check::kClassMemory) return;
  if (cls == check::kClassPair) {
    a64_emit_ldst(g, 8, LdStKind::Store, 0, 2, 0);
    a64_emit_ldst(g, 8, LdStKind::Store, 1, 2, 8);
    return;
  }
  a64_emit_store_class(g, cls, 0, 2, 0);
}

void a64_emit_extend(A64Fn* g, ValueClass cls, Reg rd, Reg rn) {
  // The narrow cases emit an instruction even when rd equals rn, since the extension itself is the
  // point. A 32-bit register move clears the upper half, which is all that U32 needs.
  switch (cls) {
    case check::kClassU8:
      a64_emit(g, a64_uxtb(rd, rn));
      return;
    case check::kClassI8:
      a64_emit(g, a64_sxtb(64, rd, rn));
      return;
    case check::kClassU16:
      a64_emit(g, a64_uxth(rd, rn));
      return;
    case check::kClassI16:
      a64_emit(g, a64_sxth(64, rd, rn));
      return;
    case check::kClassU32:
      a64_emit(g, a64_mov_reg(32, rd, rn));
      return;
    case check::kClassI32:
      a64_emit(g, a64_sxtw(rd, rn));
      return;
    case check::kClassMemory:
    case check::kClassWord:
    case check::kClassPair:
    case check::kClassI8To32:
    case check::kClassI16To32:
      if (rd != rn) a64_emit_mov(g, rd, rn);
      return;
  }
}

void a64_extend_x0(A64Fn* g, ValueClass cls) { a64_emit_extend(g, cls, 0, 0); }

// ---- address arithmetic ----

uint32_t a64_size_shift(uint64_t size) {
  switch (size) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 4:
      return 2;
    case 8:
      return 3;
    default:
      // 255 means that no shift fits, and callers must test for it before using the result as a
      // shift amount.
      return 255;
  }
}

void a64_index_x0(A64Fn* g, uint64_t size) {
  // Computes x0 = x2 + x0 * size. Sizes 1, 2, 4 and 8 fold into the shift of one add; others, 16
  // included, multiply through x16. Index 3 of 12-byte elements from base 1000 gives 1036.
  uint32_t s = a64_size_shift(size);
  if (s != 255) {
    a64_emit_encoded(g, a64_add_reg(64, 0, 2, 0, kLsl, s));
    return;
  }
  a64_emit_const(g, kScratch16, size);
  a64_emit(g, a64_madd(64, 0, 0, kScratch16, 2));
}

void a64_step_x0(A64Fn* g, bool negate, uint64_t size) {
  // Negating the index first turns the addition in a64_index_x0 into a step backwards, leaving x2
  // as the base.
  if (negate) a64_emit_neg(g, 0, 0);
  a64_index_x0(g, size);
}

// Signed, so that p - q with p below q is negative; the difference of two
// pointers into one array is a whole number of elements, so the shift is
// exact.
void a64_div_x0_by_size(A64Fn* g, uint64_t size) {
  // Sizes 0 and 1 emit nothing and leave the byte difference as the result. Otherwise a difference
  // of -24 becomes -3 for size 8 by a shift, and -2 for size 12 by SDIV.
  if (size <= 1) return;
  if ((size & (size - 1)) == 0) {
    a64_emit_encoded(g, a64_asr_imm(64, 0, 0, static_cast<uint32_t>(__builtin_ctzll(size))));
    return;
  }
  a64_emit_const(g, kScratch16, size);
  a64_emit(g, a64_sdiv(64, 0, 0, kScratch16));
}

// ---- integer operations ----

void a64_emit_zero_trap(A64Fn* g, uint32_t width) {
  // The branch skips exactly one word, the BL to the trap, so the call must stay a single
  // instruction. The divisor is read from x2.
  a64_emit_skip(g, a64_cbnz(width, 2));
  a64_emit_call(g, native::CodeRelocKind::Trap, 0);
}

// SDIV gives MIN for MIN / -1 and the remainder MIN - MIN x -1 = 0, so no
// divisor needs a test but zero.
void a64_divmod_x0(A64Fn* g, bool is_mod, bool is_signed, uint32_t width) {
  a64_emit_zero_trap(g, width);
  // A remainder needs the dividend again after the division, so its quotient goes to x16 and x0
  // stays intact. For 17 % 5 the quotient is 3, and MSUB leaves 17 - 3 * 5 = 2 in x0.
  Reg q = is_mod ? kScratch16 : 0;
  a64_emit(g, is_signed ? a64_sdiv(width, q, 0, 2) : a64_udiv(width, q, 0, 2));
  if (is_mod) a64_emit(g, a64_msub(width, 0, kScratch16, 2, 0));
}

// 32- and 64-bit shifts take their count modulo the width in hardware; the
// narrower kinds mask theirs here.
void a64_shift_x0(A64Fn* g, TokenKind op, bool is_signed, uint32_t bits) {
  // This overwrites the count in x2, so x2 no longer holds the original operand afterwards. A
  // count of 9 on an 8-bit value becomes 1.
  if (bits < 32) a64_emit_encoded(g, a64_and_imm(32, 2, 2, bits - 1));
  // Narrow operands are held extended, so the low 32 bits already carry the right sign or zero
  // bits for a right shift. Bits that a left shift pushes past the type are removed by the
  // extension at the end of a64_binary_x0.
  uint32_t width = bits == 64 ? 64 : 32;
  if (op == TokenKind::Shl) a64_emit(g, a64_lslv(width, 0, 0, 2));
  else if (is_signed) a64_emit(g, a64_asrv(width, 0, 0, 2));
  else a64_emit(g, a64_lsrv(width, 0, 0, 2));
}

void a64_binary_x0(A64Fn* g, TokenKind op, uint32_t kind, ValueClass cls) {
  // Relies on the signed kinds coming first in the ScalarKind order, up to kScalarIsz.
  bool is_signed = kind <= sema::kScalarIsz;
  uint32_t bits = sema::scalar_bits(kind);
  if (op == TokenKind::Plus) {
    a64_emit_alu(g, AluKind::Add, 0, 0, 2);
  } else if (op == TokenKind::Minus) {
    a64_emit_alu(g, AluKind::Sub, 0, 0, 2);
  } else if (op == TokenKind::Star) {
    a64_emit(g, a64_mul(64, 0, 0, 2));
  } else if (op == TokenKind::Slash || op == TokenKind::Percent) {
    // Signed operands are held sign-extended, so 64 bits divide them all;
    // narrow unsigned ones divide in 32.
    a64_divmod_x0(g, op == TokenKind::Percent, is_signed, !is_signed && bits < 64 ? 32 : 64);
  } else if (op == TokenKind::Amp) {
    a64_emit_alu(g, AluKind::And, 0, 0, 2);
  } else if (op == TokenKind::Pipe) {
    a64_emit_alu(g, AluKind::Orr, 0, 0, 2);
  } else if (op == TokenKind::Caret) {
    a64_emit_alu(g, AluKind::Eor, 0, 0, 2);
  } else if (op == TokenKind::Shl || op == TokenKind::Shr) {
    a64_shift_x0(g, op, is_signed, bits);
  } else {
    // Not an integer operator of the IR: the op is lost.
    a64_fail(g, static_cast<int32_t>(g->current));
  }
  // The operations above may leave bits beyond the type, and this restores the extended form that
  // later code expects. For u8, 200 + 100 gives 300 and becomes 44; for i8, -128 / -1 gives 128
  // and becomes -128.
  a64_extend_x0(g, cls);
}

// ---- memory blocks ----

void a64_copy_unrolled(A64Fn* g, Reg src, Reg dst, uint64_t from, uint64_t to) {
  uint64_t pos = from;
  // Takes the largest piece that still fits, so 15 bytes go as 8, 4, 2 and 1. The subtraction is
  // unsigned, so from must not exceed to.
  for (uint32_t size : {8u, 4u, 2u, 1u}) {
    while (to - pos >= size) {
      // Offsets count from `from`, not from the start of the block, because after the word loop
      // the pointers have already advanced to that point.
      int64_t d = static_cast<int64_t>(pos - from);
      a64_emit_ldst(g, size, LdStKind::Load, kScratch17, src, d);
      a64_emit_ldst(g, size, LdStKind::Store, kScratch17, dst, d);
      pos += size;
    }
  }
}

void a64_copy_bytes(A64Fn* g, Reg src, Reg dst, uint64_t n, LoopRegs loop) {
  if (n <= 128) {
    a64_copy_unrolled(g, src, dst, 0, n);
    return;
  }
  // The pointers are copied so that the loop can advance them and leave src and dst unchanged. dst
  // must not be loop.src, which this first move overwrites.
  a64_emit_mov(g, loop.src, src);
  a64_emit_mov(g, loop.dst, dst);
  // More than 128 bytes means at least 16 words, so a loop that tests at the bottom never starts
  // with a count of zero.
  a64_emit_const(g, loop.count, n >> 3);
  a64_emit_encoded(g, a64_ldst_post(8, 0, LdStKind::Load, loop.data, loop.src, 8));
  a64_emit_encoded(g, a64_ldst_post(8, 0, LdStKind::Store, loop.data, loop.dst, 8));
  a64_emit_encoded(g, a64_subs_imm(64, loop.count, loop.count, 1, 0));
  uint32_t back = a64_bcond(kNe);
  // Goes back three words to the load; adding an instruction to the loop body means changing this
  // distance.
  a64_set_branch19(&back, -12);
  a64_emit(g, back);
  // For 131 bytes the loop moves 16 words, and this copies bytes 128 to 130 as a halfword and a
  // byte.
  a64_copy_unrolled(g, loop.src, loop.dst, n & ~uint64_t{7}, n);
}

void a64_copy_x0_to_x2(A64Fn* g, uint64_t n) { a64_copy_bytes(g, 0, 2, n, kO0LoopRegs); }

void a64_zero_frame(A64Fn* g, int64_t offset, uint64_t count, LoopRegs loop) {
  // A count of 0 ends here with no code, so the loop below runs with at least 5 words and can test
  // at the bottom.
  if (count <= 4) {
    for (uint64_t i = 0; i < count; i++) a64_emit_store_sp(g, kZr, offset + static_cast<int64_t>(8 * i));
    return;
  }
  a64_emit_add_const(g, loop.dst, kSp, offset);
  a64_emit_const(g, loop.count, count);
  a64_emit_encoded(g, a64_ldst_post(8, 0, LdStKind::Store, kZr, loop.dst, 8));
  a64_emit_encoded(g, a64_subs_imm(64, loop.count, loop.count, 1, 0));
  uint32_t back = a64_bcond(kNe);
  // Goes back two words to the post-indexed store. Only loop.dst and loop.count are changed,
  // besides x16 if the offset needs it, and the flags.
  a64_set_branch19(&back, -8);
  a64_emit(g, back);
}

void a64_zero_words(A64Fn* g, int64_t offset, uint64_t count) { a64_zero_frame(g, offset, count, kO0LoopRegs); }

// ---- control flow ----

void a64_add_fixup(A64Fn* g, check::IrLabel label) {
  // Entries are pairs of branch offset and label, which a64_resolve_fixups reads two at a time.
  // The offset is that of the last word emitted, so the branch must come immediately before this
  // call.
  mem::Buffer* fix = &g->f->fixups;
  if (!mem::push<uint32_t>(fix, static_cast<uint32_t>(g->c->code.length - 4)) || !mem::push<uint32_t>(fix, label)) {
    out_of_memory(g);
  }
}

void a64_emit_jump(A64Fn* g, check::IrLabel label) {
  a64_emit(g, a64_b());
  a64_add_fixup(g, label);
}

void a64_emit_skip(A64Fn* g, uint32_t word) {
  // The distance counts from the branch itself: 4 bytes for it and 4 for the word skipped.
  a64_set_branch19(&word, 8);
  a64_emit(g, word);
}

void a64_emit_jump_if(A64Fn* g, A64Cond cond, check::IrLabel label) {
  // Must be tested before the inversion below, which would turn 255 into 254 and hide the missing
  // condition.
  if (cond == kNoCond) {
    a64_fail(g, kFailEncoding);
    return;
  }
  // Flipping the low bit inverts an A64 condition, for example EQ to NE, so the jump is skipped
  // when cond is false. The B that follows reaches 128 MiB either way where B.cond reaches 1 MiB,
  // and the fix-up list then needs to handle just one branch form.
  a64_emit_skip(g, a64_bcond(cond ^ 1));
  a64_emit_jump(g, label);
}

A64Cond a64_cond_of(uint32_t cc) { return kCondTable[cc & 15]; }

// Looks at the low byte of w0 alone and leaves NE for true, EQ for false.
void a64_emit_test_bool(A64Fn* g) { a64_emit_encoded(g, a64_tst_imm(32, 0, 0xFF)); }

void a64_emit_call(A64Fn* g, native::CodeRelocKind kind, uint32_t target) {
  a64_emit(g, a64_bl());
  a64_add_reloc(g, kind, target);
}

void a64_emit_trap(A64Fn* g, bool bound) {
  if (bound) a64_emit(g, a64_brk(0x4C42));
  a64_emit(g, a64_udf(0));
}

void a64_emit_prologue(A64Fn* g) {
  a64_emit_encoded(g, a64_ldst_pair(3, 0, 8, 0, kFp, kLr, kSp, -16));
  a64_emit(g, a64_mov_sp(64, kFp, kSp));
  // Taken before the next emit, so it names the SUB itself. The frame size is not known yet, so
  // the SUB holds 0 until the frame is patched.
  g->prologue_pos = g->c->code.length;
  a64_emit_encoded(g, a64_sub_imm(64, kSp, kSp, 0, 0));
}

bool a64_begin_function(A64Fn* g) {
  check::FnCtx* c = g->c;
  // The compile ladder can run a generator more than once on the same context, so leftovers of an
  // abandoned attempt must go before the new prologue is written.
  c->code.length = 0;
  c->relocs.length = 0;
  c->arg_words.length = 0;
  g->f->fixups.length = 0;
  if (!native::size_label_table(g->f)) {
    out_of_memory(g);
    return false;
  }
  native::line_marks_begin(c);
  a64_emit_prologue(g);
  return true;
}

void a64_op_marks(A64Fn* g, check::IrIndex i) {
  // Ops before the next due mark leave at once; after marks are emitted, the next position is
  // worked out again, so ops must be passed in ascending order.
  if (i < g->c->next_mark) return;
  native::emit_line_marks(g->c, i);
  native::next_mark_position(g->c);
}

void a64_emit_epilogue(A64Fn* g) {
  // Restoring SP from x29 drops the frame whatever its size, so the epilogue needs no patching. It
  // must come before the pair is reloaded, since that load reads from SP and replaces x29.
  a64_emit(g, a64_mov_sp(64, kSp, kFp));
  a64_emit_encoded(g, a64_ldst_pair(1, 1, 8, 0, kFp, kLr, kSp, 16));
  a64_emit(g, a64_ret_reg(kLr));
}

void a64_resolve_fixups(A64Fn* g) {
  mem::Items<uint32_t> fix = mem::items<uint32_t>(g->f->fixups);
  mem::Items<uint32_t> labels = mem::items<uint32_t>(g->f->label_table);
  // The k + 1 bound ignores a lone last entry, which a failed second push in a64_add_fixup can
  // leave behind.
  for (uint64_t k = 0; k + 1 < fix.len; k += 2) {
    if (fix[k + 1] >= labels.len) {
      a64_fail(g, kFailEncoding);
      continue;
    }
    // Displacements are signed and count from the branch word: a B at offset 100 to a label at 64
    // gets -36.
    int64_t disp = static_cast<int64_t>(labels[fix[k + 1]]) - static_cast<int64_t>(fix[k]);
    if (!a64_patch_branch26(&g->c->code, fix[k], disp)) a64_report_code_size(g);
  }
}

}  // namespace a64
