/*
 * Turns operands into 32-bit A64 instruction words by OR-ing fields into a fixed base pattern; it
 * keeps no state and writes to no buffer. The named scalar forms mostly supply an opcode or base
 * to a64_fp_dp2, a64_fp_dp1 or a64_fp_int_conv, which place the widths and registers. Vector forms
 * do the same with an element size. Forms with a range to check return an A64Word, so a caller
 * must test ok before using the word; q_access in neon.cpp relies on this to try one addressing
 * form after another.
 */
#include "a64/encode_fp.h"

namespace a64 {

namespace {

constexpr A64Word kRefused{false, 0};

A64Word ok(uint32_t word) { return A64Word{true, word}; }

uint32_t sf_of(uint32_t width) { return ((width >> 6) & 1) << 31; }

}  // namespace

uint32_t a64_ftype(uint32_t width) { return ((width >> 6) & 1) << 22; }

// ---- scalar FP data processing ----

uint32_t a64_fp_dp2(uint32_t opcode_bits, uint32_t width, Reg rd, Reg rn, Reg rm) {
  // opcode_bits are already in position, unlike the opcode of a64_fp_dp1, which is shifted by 15.
  // FADD at width 64 gives 0x1E200000 | 0x2800 | 0x400000 = 0x1E602800 before registers.
  return 0x1E200000 | opcode_bits | a64_ftype(width) | a64_pack3(rd, rn, rm);
}
uint32_t a64_fp_dp1(uint32_t opcode, uint32_t width, Reg rd, Reg rn) {
  return opcode << 15 | 0x1E204000 | a64_ftype(width) | a64_pack2(rd, rn);
}
uint32_t a64_fadd(uint32_t w, Reg rd, Reg rn, Reg rm) { return a64_fp_dp2(0x2800, w, rd, rn, rm); }
uint32_t a64_fsub(uint32_t w, Reg rd, Reg rn, Reg rm) { return a64_fp_dp2(0x3800, w, rd, rn, rm); }
uint32_t a64_fmul(uint32_t w, Reg rd, Reg rn, Reg rm) { return a64_fp_dp2(0x0800, w, rd, rn, rm); }
uint32_t a64_fdiv(uint32_t w, Reg rd, Reg rn, Reg rm) { return a64_fp_dp2(0x1800, w, rd, rn, rm); }
uint32_t a64_fmax(uint32_t w, Reg rd, Reg rn, Reg rm) { return a64_fp_dp2(0x4800, w, rd, rn, rm); }
uint32_t a64_fmin(uint32_t w, Reg rd, Reg rn, Reg rm) { return a64_fp_dp2(0x5800, w, rd, rn, rm); }
uint32_t a64_fmov_reg(uint32_t w, Reg rd, Reg rn) { return a64_fp_dp1(0, w, rd, rn); }
uint32_t a64_fabs(uint32_t w, Reg rd, Reg rn) { return a64_fp_dp1(1, w, rd, rn); }
uint32_t a64_fneg(uint32_t w, Reg rd, Reg rn) { return a64_fp_dp1(2, w, rd, rn); }
uint32_t a64_fsqrt(uint32_t w, Reg rd, Reg rn) { return a64_fp_dp1(3, w, rd, rn); }
// The width passed on is that of the source; the opcode names the destination precision.
uint32_t a64_fcvt_s_to_d(Reg rd, Reg rn) { return a64_fp_dp1(5, 32, rd, rn); }
uint32_t a64_fcvt_d_to_s(Reg rd, Reg rn) { return a64_fp_dp1(4, 64, rd, rn); }
uint32_t a64_fcmp(uint32_t w, Reg rn, Reg rm) { return a64_fp_dp2(0x2000, w, 0, rn, rm); }
// The 8 in 0x2008 lies inside the rd field and selects the compare with zero, so rd must stay 0.
uint32_t a64_fcmp_zero(uint32_t w, Reg rn) { return a64_fp_dp2(0x2008, w, 0, rn, 0); }
uint32_t a64_fcsel(uint32_t w, Reg rd, Reg rn, Reg rm, A64Cond cond) {
  return a64_fp_dp2(0x0C00 | (cond & 15) << 12, w, rd, rn, rm);
}
uint32_t a64_fmadd(uint32_t w, Reg rd, Reg rn, Reg rm, Reg ra) {
  return 0x1F000000 | a64_ftype(w) | (ra & 31) << 10 | a64_pack3(rd, rn, rm);
}

// ---- between general and FP registers ----

uint32_t a64_fp_int_conv(uint32_t base, uint32_t int_width, uint32_t float_width, Reg rd, Reg rn) {
  // The two widths are independent: sf describes the general register and ftype the FP one,
  // whichever of them is rd.
  return base | sf_of(int_width) | a64_ftype(float_width) | a64_pack2(rd, rn);
}
uint32_t a64_scvtf(uint32_t iw, uint32_t fw, Reg rd, Reg rn) { return a64_fp_int_conv(0x1E220000, iw, fw, rd, rn); }
uint32_t a64_ucvtf(uint32_t iw, uint32_t fw, Reg rd, Reg rn) { return a64_fp_int_conv(0x1E230000, iw, fw, rd, rn); }
uint32_t a64_fcvtzs(uint32_t iw, uint32_t fw, Reg rd, Reg rn) { return a64_fp_int_conv(0x1E380000, iw, fw, rd, rn); }
uint32_t a64_fcvtzu(uint32_t iw, uint32_t fw, Reg rd, Reg rn) { return a64_fp_int_conv(0x1E390000, iw, fw, rd, rn); }
uint32_t a64_fmov_to_gpr(uint32_t w, Reg rd, Reg rn) { return a64_fp_int_conv(0x1E260000, w, w, rd, rn); }
uint32_t a64_fmov_from_gpr(uint32_t w, Reg rd, Reg rn) { return a64_fp_int_conv(0x1E270000, w, w, rd, rn); }

A64Word a64_fmov_imm(uint32_t width, Reg rd, uint64_t bits) {
  uint64_t exponent = (bits >> 52) & 0x7FF;
  // Only the top four fraction bits may be set, and exponents 1020 to 1027 are -3 to 4 after
  // removing the bias of 1023.
  if ((bits & 0xFFFFFFFFFFFFull) != 0 || exponent < 1020 || exponent > 1027) return kRefused;
  // The sign, the low three exponent bits and four fraction bits make up imm8. 1.0 is 0x3FF0 in
  // its top 16 bits, giving 0x70; -2.0 is 0xC000, giving 0x80. The result is the same for both
  // widths.
  uint32_t imm8 = static_cast<uint32_t>(bits >> 63) << 7 | (static_cast<uint32_t>(bits >> 48) & 0x7F);
  return ok(a64_ftype(width) | 0x1E201000 | imm8 << 13 | (rd & 31));
}

// ---- Advanced SIMD ----

uint32_t a64_simd_op_fields(uint32_t op) { return (op >> 5) << 29 | (op & 31) << 11; }
// The lowest set bit marks the element size and the index sits above it: size 2, index 3 gives 3
// << 3 | 4 = 28. The index must be below 16 >> size to fit five bits.
uint32_t a64_imm5(uint32_t size, uint32_t index) { return index << (size + 1) | 1u << size; }
uint32_t a64_fp_vec_size(uint32_t width, uint32_t high) { return high << 1 | ((width >> 6) & 1); }

uint32_t a64_simd_3same(uint32_t op, uint32_t size, Reg rd, Reg rn, Reg rm) {
  return a64_simd_op_fields(op) | 0x4E200400 | (size & 3) << 22 | a64_pack3(rd, rn, rm);
}
uint32_t a64_simd_2misc(uint32_t op, uint32_t size, Reg rd, Reg rn) {
  // The opcode starts at bit 12 here, not 11, so a64_simd_op_fields cannot be used.
  return (op >> 5) << 29 | (op & 31) << 12 | 0x4E200800 | (size & 3) << 22 | a64_pack2(rd, rn);
}
uint32_t a64_simd_2misc_half(uint32_t op, uint32_t size, Reg rd, Reg rn) {
  // Clearing Q makes a narrowing form write the low half and zero the upper one, so it must
  // precede the Q = 1 form that fills the upper half.
  return a64_simd_2misc(op, size, rd, rn) & ~(1u << 30);
}
uint32_t a64_simd_mull(uint32_t q, uint32_t u, uint32_t size, Reg rd, Reg rn, Reg rm) {
  return (((q & 1) << 30) + 0x0E20C000) | (u & 1) << 29 | (size & 3) << 22 | a64_pack3(rd, rn, rm);
}
uint32_t a64_tbl(Reg rd, Reg rn, Reg rm) { return 0x4E000000 | a64_pack3(rd, rn, rm); }
uint32_t a64_uzp2(uint32_t size, Reg rd, Reg rn, Reg rm) { return (size & 3) << 22 | 0x4E005800 | a64_pack3(rd, rn, rm); }

A64Word a64_addv(uint32_t size, Reg rd, Reg rn) {
  if (size > 2) return kRefused;
  return ok(size << 22 | 0x4E31B800 | a64_pack2(rd, rn));
}

A64Word a64_simd_shift_imm(uint32_t op, uint32_t size, Reg rd, Reg rn, uint32_t shift) {
  if (size > 3) return kRefused;
  uint32_t esize = 8u << size;
  uint32_t immhb = 0;
  // Op 10 is SHL; every other op of the group shifts right.
  if (op == 10) {
    if (shift >= esize) return kRefused;
    immhb = esize + shift;
  } else {
    if (shift < 1 || shift > esize) return kRefused;
    // Right shifts count down from twice the element width, left shifts up from it. For 32-bit
    // elements, right by 5 is 64 - 5 = 59 and left by 5 is 37; both stay in 32 to 63, so the top
    // set bit still tells the size.
    immhb = 2 * esize - shift;
  }
  return ok(((op >> 5) & 7) << 29 | 0x4F000400 | immhb << 16 | (op & 31) << 11 | a64_pack2(rd, rn));
}

A64Word a64_dup_gpr(uint32_t size, Reg rd, Reg rn) {
  if (size > 3) return kRefused;
  return ok(a64_imm5(size, 0) << 16 | 0x4E000C00 | a64_pack2(rd, rn));
}

A64Word a64_dup_elem(uint32_t size, Reg rd, Reg rn, uint32_t index) {
  // The size test comes first, which also keeps the shift count in range.
  if (size > 3 || index >= (16u >> size)) return kRefused;
  return ok(a64_imm5(size, index) << 16 | 0x4E000400 | a64_pack2(rd, rn));
}

A64Word a64_umov(uint32_t size, Reg rd, Reg rn, uint32_t index) {
  if (size > 3 || index >= (16u >> size)) return kRefused;
  // Only a 64-bit element needs Q = 1; smaller ones are zero-extended through the W register.
  return ok(a64_imm5(size, index) << 16 | a64_pack2(rd, rn) | (size == 3 ? 0x4E003C00u : 0x0E003C00u));
}

A64Word a64_ldst_q_uimm(uint32_t load, Reg rt, Reg rn, int64_t off) {
  if (off < 0 || off > 0xFFFF || off % 16 != 0) return kRefused;
  // The field holds off / 16, at most 4095, so it fits 12 bits.
  return ok((load & 1) << 22 | 0x3D800000 | static_cast<uint32_t>(off / 16) << 10 | a64_pack2(rt, rn));
}

A64Word a64_ldst_q_unscaled(uint32_t load, Reg rt, Reg rn, int64_t off) {
  if (off < -256 || off > 255) return kRefused;
  // The mask keeps the nine-bit two's complement offset: -16 becomes 0x1F0.
  return ok((load & 1) << 22 | 0x3C800000 | (static_cast<uint32_t>(off) & 0x1FF) << 12 | a64_pack2(rt, rn));
}

uint32_t a64_ldst_q_regoff(uint32_t load, Reg rt, Reg rn, Reg rm) {
  // rm is a full 64-bit byte offset, added unscaled, so it can also hold a negative value.
  return (load & 1) << 22 | 0x3CA06800 | a64_pack3(rt, rn, rm);
}

}  // namespace a64
