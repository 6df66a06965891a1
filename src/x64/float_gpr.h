// Scalar float operations for the baseline generator, where every value
// travels in a general register as its raw bits: the operands of an `fop`
// arrive in rax (and rcx), move to xmm0 (and xmm1), are operated on, and the
// result returns to rax. Also the bit-count instructions of `bitc`.
//
// Every instruction goes through the SSE/AVX encoder (sse.h), in VEX form
// when use_vex (x64_use_vex) holds, otherwise in legacy form. Each function
// writes into a caller's 64-byte scratch array at pos and returns the new
// position; the whole-op entry points start at 0 and return the length, 0
// when the kind cannot be emitted (the generator then records a lost value).
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "x64/emit.h"

namespace x64 {

// The whole sequence of one `fop` of FloatOp `kind` on format `format` (0
// f16, 1 f32, 2 f64) with the op's immediate; its length, 0 when it cannot
// be emitted (neg of f16, an f16 conversion without VEX, fma, unknown kind).
uint64_t emit_float_op_gpr(bool use_vex, uint32_t kind, uint32_t format, uint32_t imm, uint8_t* out);
// movd xmm0, eax (f32) or movq xmm0, rax (f64): a float result also in xmm0.
uint64_t float_rax_to_xmm0(bool use_vex, uint32_t format, uint8_t* out);
// The halves of a fused multiply-add (VEX only): xmm0 = rcx, xmm1 = rax;
// the caller loads the addend into xmm2; then xmm0 = xmm1 x xmm0 + xmm2 and
// rax = xmm0. Length 0 without VEX.
uint64_t gpr_fma_operands(bool use_vex, uint32_t format, uint8_t* out);
uint64_t gpr_fma_finish(bool use_vex, uint32_t format, uint8_t* out);

// Building blocks (each at pos, returning the new position).
uint64_t gpr_float_to_xmm(bool use_vex, uint32_t format, uint32_t xmm, uint32_t gpr, uint64_t pos, uint8_t* out);
uint64_t gpr_float_from_xmm(bool use_vex, uint32_t format, uint32_t xmm, uint32_t gpr, uint64_t pos, uint8_t* out);
// The F3 (f32) or F2 (f64) form of a 0F opcode on xmm(reg), xmm(rm).
uint64_t float_scalar_op(bool use_vex, uint32_t format, uint32_t opcode, uint32_t reg, uint32_t rm, uint64_t pos,
                         uint8_t* out);
uint64_t float_ucomis(bool use_vex, uint32_t format, uint32_t reg, uint32_t rm, uint64_t pos, uint8_t* out);
// cvtsi2ss/sd xmm0, rax and cvttss2si/sd rax, xmm0, both 64-bit.
uint64_t float_cvtsi2s(bool use_vex, uint32_t format, uint64_t pos, uint8_t* out);
uint64_t float_cvtts2si(bool use_vex, uint32_t format, uint64_t pos, uint8_t* out);
uint64_t put_bytes(uint8_t* out, uint64_t pos, const uint8_t* bytes, uint64_t length);
// Writes target - site - 2 into the rel8 byte after the jump at site.
void patch_rel8(uint8_t* out, uint64_t site, uint64_t target);

// The comparison record of a comparison token (66 Lt to 72 GtEq): byte 0
// swap the operands, 1 the setcc opcode, 2 the parity setcc, 3 the combining
// opcode (20 and, 08 or). Byte i of the record; 0 for other tokens.
uint8_t float_compare_byte(uint32_t token, uint32_t i);
// 0F00h | the add/sub/mul/div opcode of token 56 to 59; 0 for others.
uint32_t float_arith_opcode(uint32_t token);
// The opcode of BitOp popcnt, lzcnt, tzcnt as 0F00h | byte.
uint32_t bit_count_opcode(uint32_t bit_op);

// popcnt/lzcnt/tzcnt r64(dst), r64(src) appended to the code.
void emit_bit_count(check::FnCtx* c, uint32_t bit_op, Reg dst, Reg src);
// crc32 r(dst), r(src) for a source of `bits` bits (8, 16, 32, else 64).
void emit_crc32(check::FnCtx* c, uint32_t bits, Reg dst, Reg src);

}  // namespace x64
