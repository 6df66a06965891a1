// The A64 scalar floating-point and Advanced SIMD encoder: words of the FP
// arithmetic, compare, select, conversion and move instructions, of the
// 128-bit vector instructions and of the Q-register loads and stores. Same
// conventions as a64/encode.h: operands in a fixed order, register fields
// rd | rn << 5 | rm << 16, fallible forms returning A64Word.
//
// A scalar float width is 32 (single) or 64 (double): bit 6 of it sets the
// ftype bit (22); the forms do not check it otherwise. An integer width of a
// conversion chooses the 64-bit general register by bit 6 (sf, bit 31). A
// vector element size is log2 of its bytes, 0-3, in bits 22-23. A SIMD
// operation number is U:opcode (U in bit 5).
#pragma once

#include <cstdint>

#include "a64/encode.h"

namespace a64 {

uint32_t a64_ftype(uint32_t width);

// ---- scalar FP data processing ----
// Two sources: 0x1E200000 | opcode bits | ftype | registers.
uint32_t a64_fp_dp2(uint32_t opcode_bits, uint32_t width, Reg rd, Reg rn, Reg rm);
// One source: opcode << 15 | 0x1E204000 | ftype | registers (0 FMOV, 1 FABS,
// 2 FNEG, 3 FSQRT, 5 at width 32 FCVT to double, 4 at width 64 FCVT to
// single).
uint32_t a64_fp_dp1(uint32_t opcode, uint32_t width, Reg rd, Reg rn);
uint32_t a64_fadd(uint32_t width, Reg rd, Reg rn, Reg rm);
uint32_t a64_fsub(uint32_t width, Reg rd, Reg rn, Reg rm);
uint32_t a64_fmul(uint32_t width, Reg rd, Reg rn, Reg rm);
uint32_t a64_fdiv(uint32_t width, Reg rd, Reg rn, Reg rm);
uint32_t a64_fmax(uint32_t width, Reg rd, Reg rn, Reg rm);
uint32_t a64_fmin(uint32_t width, Reg rd, Reg rn, Reg rm);
uint32_t a64_fmov_reg(uint32_t width, Reg rd, Reg rn);
uint32_t a64_fabs(uint32_t width, Reg rd, Reg rn);
uint32_t a64_fneg(uint32_t width, Reg rd, Reg rn);
uint32_t a64_fsqrt(uint32_t width, Reg rd, Reg rn);
uint32_t a64_fcvt_s_to_d(Reg rd, Reg rn);
uint32_t a64_fcvt_d_to_s(Reg rd, Reg rn);
uint32_t a64_fcmp(uint32_t width, Reg rn, Reg rm);
uint32_t a64_fcmp_zero(uint32_t width, Reg rn);
uint32_t a64_fcsel(uint32_t width, Reg rd, Reg rn, Reg rm, A64Cond cond);
// rd = rn x rm + ra, one rounding.
uint32_t a64_fmadd(uint32_t width, Reg rd, Reg rn, Reg rm, Reg ra);

// ---- between general and FP registers ----
uint32_t a64_fp_int_conv(uint32_t base, uint32_t int_width, uint32_t float_width, Reg rd, Reg rn);
uint32_t a64_scvtf(uint32_t int_width, uint32_t float_width, Reg rd, Reg rn);
uint32_t a64_ucvtf(uint32_t int_width, uint32_t float_width, Reg rd, Reg rn);
uint32_t a64_fcvtzs(uint32_t int_width, uint32_t float_width, Reg rd, Reg rn);
uint32_t a64_fcvtzu(uint32_t int_width, uint32_t float_width, Reg rd, Reg rn);
// Bit copies: FMOV Wd, Sn / Xd, Dn and back.
uint32_t a64_fmov_to_gpr(uint32_t width, Reg rd, Reg rn);
uint32_t a64_fmov_from_gpr(uint32_t width, Reg rd, Reg rn);
// FMOV Sd/Dd, #imm with the value given as the bits of a double: refused
// unless it is +-(16 + m) / 16 x 2^e, m 0-15, e -3 to 4 (0.0 never).
A64Word a64_fmov_imm(uint32_t width, Reg rd, uint64_t double_bits);

// ---- Advanced SIMD (Q = 1 unless stated) ----
uint32_t a64_simd_op_fields(uint32_t op);
uint32_t a64_imm5(uint32_t size, uint32_t index);
// The size field of the vector FP three-same forms: high selects the second
// instruction of a pair (FSUB rather than FADD).
uint32_t a64_fp_vec_size(uint32_t width, uint32_t high);
uint32_t a64_simd_3same(uint32_t op, uint32_t size, Reg rd, Reg rn, Reg rm);
uint32_t a64_simd_2misc(uint32_t op, uint32_t size, Reg rd, Reg rn);
uint32_t a64_simd_2misc_half(uint32_t op, uint32_t size, Reg rd, Reg rn);
uint32_t a64_simd_mull(uint32_t q, uint32_t u, uint32_t size, Reg rd, Reg rn, Reg rm);
uint32_t a64_tbl(Reg rd, Reg rn, Reg rm);
uint32_t a64_uzp2(uint32_t size, Reg rd, Reg rn, Reg rm);
// Refused: size above 2.
A64Word a64_addv(uint32_t size, Reg rd, Reg rn);
// Op 10 (SHL) takes a shift below the element bits, every other op a right
// shift of 1 to the element bits. Refused: size above 3, shift out of range.
A64Word a64_simd_shift_imm(uint32_t op, uint32_t size, Reg rd, Reg rn, uint32_t shift);
// Refused: size above 3.
A64Word a64_dup_gpr(uint32_t size, Reg rd, Reg rn);
// Refused: size above 3, index not below 16 >> size.
A64Word a64_dup_elem(uint32_t size, Reg rd, Reg rn, uint32_t index);
A64Word a64_umov(uint32_t size, Reg rd, Reg rn, uint32_t index);
// STR/LDR Qt, [Xn, #off]: refused unless off is a multiple of 16 in 0-0xFFFF.
A64Word a64_ldst_q_uimm(uint32_t load, Reg rt, Reg rn, int64_t off);
// STUR/LDUR Qt: refused outside -256 to 255.
A64Word a64_ldst_q_unscaled(uint32_t load, Reg rt, Reg rn, int64_t off);
uint32_t a64_ldst_q_regoff(uint32_t load, Reg rt, Reg rn, Reg rm);

}  // namespace a64
