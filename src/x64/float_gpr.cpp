// Scalar float sequences in general registers and the bit-count
// instructions (see float_gpr.h).
#include "x64/float_gpr.h"

#include <cstring>

#include "check/ir.h"
#include "front/lexer.h"
#include "sema/scalar.h"
#include "x64/sse.h"

namespace x64 {

namespace {

using check::FloatOp;
using front::TokenKind;

constexpr uint32_t kTokenPlus = static_cast<uint32_t>(TokenKind::Plus);
constexpr uint32_t kTokenLt = static_cast<uint32_t>(TokenKind::Lt);
static_assert(kTokenPlus == 56 && static_cast<uint32_t>(TokenKind::Slash) == 59);
static_assert(kTokenLt == 66 && static_cast<uint32_t>(TokenKind::GtEq) == 72);

// Per format: byte 0 whether the format has scalar instructions, byte 1 the
// mandatory prefix of its ss/sd forms.
constexpr uint8_t kFloatPrefixTable[3][12] = {{0, 0x00}, {1, 0xF3}, {1, 0xF2}};

// Per format: byte 0 the length, then the code. Negation flips the sign bit:
// xor eax, 0x80000000 (which also clears the upper half) or btc rax, 63.
constexpr uint8_t kFloatNegTemplates[3][12] = {
    {0},
    {5, 0x35, 0x00, 0x00, 0x00, 0x80},
    {5, 0x48, 0x0F, 0xBA, 0xF8, 0x3F},
};
// 2^63 in ecx (f32 0x5F000000) or rcx (f64 0x43E0000000000000).
constexpr uint8_t kFloatTwo63Templates[3][12] = {
    {0},
    {5, 0xB9, 0x00, 0x00, 0x00, 0x5F},
    {10, 0x48, 0xB9, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x43},
};

constexpr uint8_t kFloatArithOpcodes[4] = {0x58, 0x5C, 0x59, 0x5E};

// Tokens Lt to GtEq: swap, setcc, parity setcc, combine. ucomis sets CF and
// ZF like an unsigned compare and PF for unordered, so "above" tests with the
// operands swapped give < and <=, and the parity test makes every ordered
// comparison with a NaN false and != true.
constexpr uint8_t kFloatCompareTable[7][4] = {
    {1, 0x97, 0x9B, 0x20},  // <   seta (swapped), setnp, and
    {0, 0x97, 0x9B, 0x20},  // >   seta, setnp, and
    {0, 0x00, 0x00, 0x00},  // =   not a comparison
    {0, 0x94, 0x9B, 0x20},  // ==  sete, setnp, and
    {0, 0x95, 0x9A, 0x08},  // !=  setne, setp, or
    {1, 0x93, 0x9B, 0x20},  // <=  setae (swapped), setnp, and
    {0, 0x93, 0x9B, 0x20},  // >=  setae, setnp, and
};

constexpr uint8_t kBitCountOpcodes[3] = {0xB8, 0xBD, 0xBC};

// test rax, rax; js +5; btc rax, 63: bit 63 back on a reduced conversion
// that did not overflow.
constexpr uint8_t kSetBit63[] = {0x48, 0x85, 0xC0, 0x78, 0x05, 0x48, 0x0F, 0xBA, 0xF8, 0x3F};
// mov rcx, rax; shr rax, 1; and ecx, 1; or rax, rcx: halve, keeping the lost
// bit so that doubling rounds as the full value would.
constexpr uint8_t kHalveSticky[] = {0x48, 0x89, 0xC1, 0x48, 0xD1, 0xE8, 0x83, 0xE1, 0x01, 0x48, 0x09, 0xC8};
constexpr uint8_t kTestRax[] = {0x48, 0x85, 0xC0};

bool is_f64(uint32_t format) { return format == sema::kFloatF64; }

uint32_t prefix_index(uint32_t format) { return pp_of_prefix_byte(kFloatPrefixTable[format][1]); }

uint64_t put_template(uint8_t* out, uint64_t pos, const uint8_t (&table)[3][12], uint32_t format) {
  return put_bytes(out, pos, &table[format][1], table[format][0]);
}

// A short jump with its rel8 left 0; the site is returned for patch_rel8.
uint64_t put_jump8(uint8_t* out, uint64_t pos, uint8_t opcode, uint64_t* site) {
  *site = pos;
  pos = put_byte(out, pos, opcode);
  return put_byte(out, pos, 0);
}

uint64_t load_pair(bool vex, uint32_t format, uint8_t* out) {
  uint64_t pos = gpr_float_to_xmm(vex, format, 0, kRax, 0, out);
  return gpr_float_to_xmm(vex, format, 1, kRcx, pos, out);
}

uint64_t gpr_float_neg(uint32_t format, uint8_t* out) { return put_template(out, 0, kFloatNegTemplates, format); }

uint64_t gpr_float_arith(bool vex, uint32_t format, uint32_t token, uint8_t* out) {
  uint32_t opcode = float_arith_opcode(token);
  if (opcode == 0) return 0;
  uint64_t pos = load_pair(vex, format, out);
  pos = float_scalar_op(vex, format, opcode, 0, 1, pos, out);
  return gpr_float_from_xmm(vex, format, 0, kRax, pos, out);
}

uint64_t gpr_float_compare(bool vex, uint32_t format, uint32_t token, uint8_t* out) {
  uint8_t setcc = float_compare_byte(token, 1);
  if (setcc == 0) return 0;
  uint64_t pos = load_pair(vex, format, out);
  bool swap = float_compare_byte(token, 0) != 0;
  pos = float_ucomis(vex, format, swap ? 1 : 0, swap ? 0 : 1, pos, out);
  const uint8_t tail[] = {0x0F, setcc, 0xC0, 0x0F, float_compare_byte(token, 2), 0xC1, float_compare_byte(token, 3),
                          0xC8, 0x0F, 0xB6, 0xC0};
  return put_bytes(out, pos, tail, sizeof(tail));
}

uint64_t gpr_float_convert(bool vex, uint32_t from, uint32_t to, uint8_t* out) {
  bool f16 = from == sema::kFloatF16 || to == sema::kFloatF16;
  if (from > sema::kFloatF64 || to > sema::kFloatF64 || from == to) return 0;
  uint64_t pos = 0;
  if (f16) {
    // Only between f16 and f32, through F16C, which needs VEX.
    if (!vex || (from != sema::kFloatF32 && to != sema::kFloatF32)) return 0;
    pos = gpr_float_to_xmm(vex, from, 0, kRax, pos, out);
    pos = from == sema::kFloatF16 ? encode_vcvtph2ps(0, 0, out, pos) : encode_vcvtps2ph(0, 0, out, pos);
    return gpr_float_from_xmm(vex, to, 0, kRax, pos, out);
  }
  pos = gpr_float_to_xmm(vex, from, 0, kRax, pos, out);
  pos = float_scalar_op(vex, from, 0x0F5A, 0, 0, pos, out);
  return gpr_float_from_xmm(vex, to, 0, kRax, pos, out);
}

bool unsigned_64(uint32_t kind) { return kind == sema::kScalarU64 || kind == sema::kScalarUsz; }

// Truncation toward zero; NaN and values out of range give
// 0x8000000000000000. For u64 and usz the values from 2^63 up are reduced by
// 2^63, converted and get bit 63 back unless the conversion overflowed.
uint64_t gpr_float_to_int(bool vex, uint32_t format, uint32_t kind, uint8_t* out) {
  uint64_t pos = gpr_float_to_xmm(vex, format, 0, kRax, 0, out);
  if (!unsigned_64(kind)) return float_cvtts2si(vex, format, pos, out);
  pos = put_template(out, pos, kFloatTwo63Templates, format);
  pos = gpr_float_to_xmm(vex, format, 1, kRcx, pos, out);
  pos = float_ucomis(vex, format, 0, 1, pos, out);
  uint64_t to_reduced = 0, to_end = 0;
  pos = put_jump8(out, pos, 0x73, &to_reduced);
  pos = float_cvtts2si(vex, format, pos, out);
  pos = put_jump8(out, pos, 0xEB, &to_end);
  patch_rel8(out, to_reduced, pos);
  pos = float_scalar_op(vex, format, 0x0F5C, 0, 1, pos, out);
  pos = float_cvtts2si(vex, format, pos, out);
  pos = put_bytes(out, pos, kSetBit63, sizeof(kSetBit63));
  patch_rel8(out, to_end, pos);
  return pos;
}

// The integer arrives sign- or zero-extended to 64 bits in rax. u64 and usz
// values with bit 63 set are halved (keeping the lost bit), converted and
// doubled.
uint64_t gpr_float_from_int(bool vex, uint32_t format, uint32_t kind, uint8_t* out) {
  uint64_t pos = 0;
  if (!unsigned_64(kind)) {
    pos = float_cvtsi2s(vex, format, pos, out);
    return gpr_float_from_xmm(vex, format, 0, kRax, pos, out);
  }
  pos = put_bytes(out, pos, kTestRax, sizeof(kTestRax));
  uint64_t to_halved = 0, to_end = 0;
  pos = put_jump8(out, pos, 0x78, &to_halved);
  pos = float_cvtsi2s(vex, format, pos, out);
  pos = put_jump8(out, pos, 0xEB, &to_end);
  patch_rel8(out, to_halved, pos);
  pos = put_bytes(out, pos, kHalveSticky, sizeof(kHalveSticky));
  pos = float_cvtsi2s(vex, format, pos, out);
  pos = float_scalar_op(vex, format, 0x0F58, 0, 0, pos, out);
  patch_rel8(out, to_end, pos);
  return gpr_float_from_xmm(vex, format, 0, kRax, pos, out);
}

uint64_t gpr_float_sqrt(bool vex, uint32_t format, uint8_t* out) {
  uint64_t pos = gpr_float_to_xmm(vex, format, 0, kRax, 0, out);
  pos = float_scalar_op(vex, format, 0x0F51, 0, 0, pos, out);
  return gpr_float_from_xmm(vex, format, 0, kRax, pos, out);
}

}  // namespace

uint64_t emit_float_op_gpr(bool use_vex, uint32_t kind, uint32_t format, uint32_t imm, uint8_t* out) {
  if (format > sema::kFloatF64 || kind > static_cast<uint32_t>(FloatOp::Fma)) return 0;
  // Only conversions take an f16 operand.
  if (format == sema::kFloatF16 && kind != static_cast<uint32_t>(FloatOp::Cvt)) return 0;
  switch (static_cast<FloatOp>(kind)) {
    case FloatOp::Neg: return gpr_float_neg(format, out);
    case FloatOp::Arith: return gpr_float_arith(use_vex, format, imm, out);
    case FloatOp::Cmp: return gpr_float_compare(use_vex, format, imm, out);
    case FloatOp::Cvt: return gpr_float_convert(use_vex, format, imm, out);
    case FloatOp::ToInt: return gpr_float_to_int(use_vex, format, imm, out);
    case FloatOp::FromInt: return gpr_float_from_int(use_vex, format, imm, out);
    case FloatOp::Result: return gpr_float_from_xmm(use_vex, format, 0, kRax, 0, out);
    case FloatOp::Sqrt: return gpr_float_sqrt(use_vex, format, out);
    case FloatOp::Fma: return 0;
  }
  return 0;
}

uint64_t float_rax_to_xmm0(bool use_vex, uint32_t format, uint8_t* out) {
  return gpr_float_to_xmm(use_vex, format, 0, kRax, 0, out);
}

uint64_t gpr_fma_operands(bool use_vex, uint32_t format, uint8_t* out) {
  if (!use_vex || format == sema::kFloatF16 || format > sema::kFloatF64) return 0;
  uint64_t pos = gpr_float_to_xmm(use_vex, format, 0, kRcx, 0, out);
  return gpr_float_to_xmm(use_vex, format, 1, kRax, pos, out);
}

uint64_t gpr_fma_finish(bool use_vex, uint32_t format, uint8_t* out) {
  if (!use_vex || format == sema::kFloatF16 || format > sema::kFloatF64) return 0;
  uint64_t pos = encode_vfmadd213(is_f64(format) ? 1 : 0, 0, 1, 2, out, 0);
  return gpr_float_from_xmm(use_vex, format, 0, kRax, pos, out);
}

uint64_t gpr_float_to_xmm(bool use_vex, uint32_t format, uint32_t xmm, uint32_t gpr, uint64_t pos, uint8_t* out) {
  // Rows 34 (movd) and 35 (movq) of the instruction table.
  return encode_vec_rr(use_vex, is_f64(format) ? 35 : 34, xmm, 0, gpr, 0, out, pos);
}

uint64_t gpr_float_from_xmm(bool use_vex, uint32_t format, uint32_t xmm, uint32_t gpr, uint64_t pos, uint8_t* out) {
  // Rows 36 (movd) and 37 (movq): ModRM.reg is the XMM source.
  return encode_vec_rr(use_vex, is_f64(format) ? 37 : 36, xmm, 0, gpr, 0, out, pos);
}

uint64_t float_scalar_op(bool use_vex, uint32_t format, uint32_t opcode, uint32_t reg, uint32_t rm, uint64_t pos,
                         uint8_t* out) {
  return encode_sse_rr(use_vex, prefix_index(format), 0, opcode, reg, rm, out, pos);
}

uint64_t float_ucomis(bool use_vex, uint32_t format, uint32_t reg, uint32_t rm, uint64_t pos, uint8_t* out) {
  return encode_sse_rr(use_vex, is_f64(format) ? kPrefix66 : kPrefixNone, 0, 0x0F2E, reg, rm, out, pos);
}

uint64_t float_cvtsi2s(bool use_vex, uint32_t format, uint64_t pos, uint8_t* out) {
  return encode_sse_rr(use_vex, prefix_index(format), 1, 0x0F2A, 0, kRax, out, pos);
}

uint64_t float_cvtts2si(bool use_vex, uint32_t format, uint64_t pos, uint8_t* out) {
  return encode_sse_rr(use_vex, prefix_index(format), 1, 0x0F2C, kRax, 0, out, pos);
}

uint64_t put_bytes(uint8_t* out, uint64_t pos, const uint8_t* bytes, uint64_t length) {
  if (length != 0) std::memcpy(out + pos, bytes, length);
  return pos + length;
}

void patch_rel8(uint8_t* out, uint64_t site, uint64_t target) {
  out[site + 1] = static_cast<uint8_t>(target - site - 2);
}

uint8_t float_compare_byte(uint32_t token, uint32_t i) {
  if (token < kTokenLt || token > kTokenLt + 6 || i > 3) return 0;
  return kFloatCompareTable[token - kTokenLt][i];
}

uint32_t float_arith_opcode(uint32_t token) {
  if (token < kTokenPlus || token > kTokenPlus + 3) return 0;
  return 0x0F00 | kFloatArithOpcodes[token - kTokenPlus];
}

uint32_t bit_count_opcode(uint32_t bit_op) { return bit_op < 3 ? 0x0F00 | kBitCountOpcodes[bit_op] : 0; }

void emit_bit_count(check::FnCtx* c, uint32_t bit_op, Reg dst, Reg src) {
  uint8_t rex = static_cast<uint8_t>(0x48 | (dst >= 8 ? 4 : 0) | (src >= 8 ? 1 : 0));
  uint8_t modrm = static_cast<uint8_t>(0xC0 | (dst & 7) << 3 | (src & 7));
  x64_emit_bytes(c, {0xF3, rex, 0x0F, static_cast<uint8_t>(bit_count_opcode(bit_op)), modrm});
}

void emit_crc32(check::FnCtx* c, uint32_t bits, Reg dst, Reg src) {
  uint32_t width = bits == 8 ? 0 : bits == 16 ? 1 : bits == 32 ? 2 : 3;
  uint8_t out[64];
  uint64_t n = encode_crc32(width, dst, src, out, 0);
  x64_emit_bytes(c, mem::Bytes{out, n});
}

}  // namespace x64
