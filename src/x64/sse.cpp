// The SSE/AVX instruction encoder (see sse.h).
#include "x64/sse.h"

namespace x64 {

namespace {

// Both tables expand the same row list, so an SseRow value is a row's position in sse_rows.def and
// picks the matching bytes and name. Each row gives four bytes: packed fields, opcode, ModRM digit
// and flags.
constexpr uint8_t kVecOpTable[kSseRowCount * kSseRowBytes] = {
#define SSE_ROW(name, byte0, opcode, digit, flags) byte0, opcode, digit, flags,
#include "x64/sse_rows.def"
#undef SSE_ROW
};
// At four bytes a row, 332 bytes are 83 rows. The size comes from the declared counts: surplus
// rows in the list fail to compile, while too few would leave zeros at the end.
static_assert(sizeof(kVecOpTable) == 332);

constexpr const char* kVecRowNames[kSseRowCount] = {
#define SSE_ROW(name, byte0, opcode, digit, flags) #name,
#include "x64/sse_rows.def"
#undef SSE_ROW
};

// Indexed by the prefix code, which is also the VEX.pp value; entry 0 only fills the slot of "no
// prefix".
constexpr uint8_t kSsePrefixBytes[4] = {0x00, 0x66, 0xF3, 0xF2};

// One bit per 0F opcode (bit n of byte n / 8): the 66-prefixed opcodes whose
// VEX form reads VEX.vvvv as a source.
constexpr uint8_t kVexSourceBitmap[32] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xF3, 0xFF, 0x3F, 0x70, 0x30,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0xFF, 0x3F, 0xFF, 0x7E, 0x7F,
};

constexpr uint8_t kFlagImm8 = 1, kFlagVexOnly = 2, kFlagNo256 = 4;
// The form decides where the operands go: two leaves VEX.vvvv unused, three puts the first source
// there, and shift puts an opcode digit in ModRM.reg and a register in vvvv.
constexpr uint32_t kFormTwo = 0, kFormThree = 1, kFormShift = 2;

// The row is not range-checked, so it must be below kSseRowCount.
uint8_t row_byte(SseRow row, uint32_t k) { return kVecOpTable[row * kSseRowBytes + k]; }

// The register number bit that does not fit a three-bit ModRM or SIB field; it travels in REX, or
// inverted in VEX.
uint32_t bit3(uint32_t reg) { return (reg >> 3) & 1; }

// mod is already in place in bits 6 and 7: 0x40 writes one byte, 0x80 four in little-endian order,
// and anything else none.
uint64_t put_disp(uint8_t* out, uint64_t pos, uint32_t mod, int32_t disp) {
  if (mod == 0x40) return put_byte(out, pos, static_cast<uint8_t>(disp));
  if (mod != 0x80) return pos;
  uint32_t v = static_cast<uint32_t>(disp);
  for (uint32_t k = 0; k < 4; k++) pos = put_byte(out, pos, static_cast<uint8_t>(v >> (8 * k)));
  return pos;
}

// The mod bits for [base + disp]; rm 5 (rbp, r13) has no displacement-free
// form, so a zero displacement on it takes a disp8.
uint32_t mem_mod(uint32_t rm, int32_t disp, bool force_disp32) {
  if (force_disp32) return 0x80;
  if (disp == 0 && rm != 5) return 0x00;
  // A disp8 is sign-extended by the processor, so 127 takes one byte and 128 already takes four.
  if (disp >= -128 && disp <= 127) return 0x40;
  return 0x80;
}

// The vvvv argument of a scalar 0F instruction: the destination when the
// VEX form reads a first source, none otherwise.
uint32_t scalar_vvvv(uint32_t prefix, uint32_t opcode, uint32_t reg) {
  // Naming the destination as first source gives the VEX form the two-operand behaviour of the
  // legacy one. The 0 becomes 1111 once inverted, the encoding required for an unused vvvv.
  return takes_vex_source_0f(prefix, opcode) ? reg : 0;
}

}  // namespace

const uint8_t* vec_op_table() { return kVecOpTable; }
// Byte 0 packs the prefix in bits 0-1, the map in bits 2-3, W in bit 4 and the form in bits 5-6.
// For example, 0x25 is prefix 1, map 1, W 0 and form 1.
uint32_t vec_row_prefix(SseRow row) { return row_byte(row, 0) & 3; }
uint32_t vec_row_map(SseRow row) { return (row_byte(row, 0) >> 2) & 3; }
uint32_t vec_row_w(SseRow row) { return (row_byte(row, 0) >> 4) & 1; }
uint32_t vec_row_form(SseRow row) { return (row_byte(row, 0) >> 5) & 3; }
uint32_t vec_row_opcode(SseRow row) { return row_byte(row, 1); }
uint32_t vec_row_digit(SseRow row) { return row_byte(row, 2); }
// encode_vec_rr and encode_vec_rm do not write the immediate; for such a row it has to follow the
// bytes they emit.
bool vec_row_has_imm8(SseRow row) { return (row_byte(row, 3) & kFlagImm8) != 0; }
bool vec_row_vex_only(SseRow row) { return (row_byte(row, 3) & kFlagVexOnly) != 0; }
bool vec_row_no_256(SseRow row) { return (row_byte(row, 3) & kFlagNo256) != 0; }
const char* vec_row_name(SseRow row) { return kVecRowNames[row]; }

// There is no bounds check: out must have room. The returned position feeds the next call, which
// is how all the encoders chain.
uint64_t put_byte(uint8_t* out, uint64_t pos, uint8_t b) {
  out[pos] = b;
  return pos + 1;
}

// Register-direct form (mod 11). Only the low three bits fit, so the prefix written earlier must
// carry bit 3: reg 9 and rm 2 give 0xCA here.
uint64_t put_modrm_reg(uint8_t* out, uint64_t pos, uint32_t reg, uint32_t rm) {
  return put_byte(out, pos, static_cast<uint8_t>(0xC0 | (reg & 7) << 3 | (rm & 7)));
}

uint64_t put_modrm_mem(uint8_t* out, uint64_t pos, uint32_t reg, uint32_t base, int32_t disp, bool force_disp32) {
  uint32_t rm = base & 7;
  uint32_t mod = mem_mod(rm, disp, force_disp32);
  // With reg 1, base 12 and no displacement this is 0x0C, and the SIB byte 0x24 follows. The order
  // ModRM, SIB, displacement is fixed by the instruction format.
  pos = put_byte(out, pos, static_cast<uint8_t>(mod | (reg & 7) << 3 | rm));
  // rsp and r12 as base need a SIB byte (no index, base from rm).
  if (rm == 4) pos = put_byte(out, pos, 0x24);
  return put_disp(out, pos, mod, disp);
}

uint64_t put_modrm_sib(uint8_t* out, uint64_t pos, uint32_t reg, uint32_t base, uint32_t index, uint32_t scale,
                       int32_t disp) {
  // Base 5 with mod 0 would mean "no base, disp32" in a SIB byte too, so the same displacement
  // rule applies.
  uint32_t mod = mem_mod(base & 7, disp, false);
  // An rm of 4 announces the SIB byte; the base register moves into that byte.
  pos = put_byte(out, pos, static_cast<uint8_t>(mod | (reg & 7) << 3 | 4));
  // scale is the power of two, 0 to 3: scale 3, index 1 and base 0 give 0xC8, which is base +
  // index * 8.
  pos = put_byte(out, pos, static_cast<uint8_t>((scale & 3) << 6 | (index & 7) << 3 | (base & 7)));
  return put_disp(out, pos, mod, disp);
}

uint64_t put_legacy_sse_prefix(uint8_t* out, uint64_t pos, uint32_t prefix, uint32_t map, uint32_t w, uint32_t reg,
                               uint32_t rm) {
  // The mandatory prefix must come before REX, because a REX byte only counts directly in front of
  // the opcode.
  if (prefix != 0) pos = put_byte(out, pos, kSsePrefixBytes[prefix & 3]);
  // W is bit 3, R bit 2 and B bit 0; X stays clear, so this prefix cannot serve an extended index
  // register. W 1, reg 9 and rm 2 give 0x4C.
  uint32_t rex = 0x40 | (w & 1) << 3 | bit3(reg) << 2 | bit3(rm);
  if (rex != 0x40) pos = put_byte(out, pos, static_cast<uint8_t>(rex));
  pos = put_byte(out, pos, 0x0F);
  if (map == kMap0F38) pos = put_byte(out, pos, 0x38);
  if (map == kMap0F3A) pos = put_byte(out, pos, 0x3A);
  return pos;
}

uint64_t put_vex_prefix(uint8_t* out, uint64_t pos, uint32_t prefix, uint32_t map, uint32_t w, uint32_t L,
                        uint32_t reg, uint32_t vvvv, uint32_t rm) {
  // VEX stores the register extension bits and vvvv inverted.
  uint32_t r = bit3(reg) ^ 1;
  uint32_t b = bit3(rm) ^ 1;
  uint32_t v = ~vvvv & 15;
  uint32_t tail = v << 3 | (L & 1) << 2 | (prefix & 3);
  // The two-byte form has no room for map, W, X or B and implies map 0F with the others clear.
  // Prefix 66, reg 1, vvvv 2 and rm 3 give C5 E9.
  if (map == kMap0F && w == 0 && rm < 8) {
    pos = put_byte(out, pos, 0xC5);
    return put_byte(out, pos, static_cast<uint8_t>(r << 7 | tail));
  }
  pos = put_byte(out, pos, 0xC4);
  // The 0x40 is the inverted X bit, meaning no extended index.
  pos = put_byte(out, pos, static_cast<uint8_t>(r << 7 | 0x40 | b << 5 | (map & 31)));
  return put_byte(out, pos, static_cast<uint8_t>((w & 1) << 7 | tail));
}

uint64_t put_vex_prefix_sib(uint8_t* out, uint64_t pos, uint32_t prefix, uint32_t w, uint32_t reg, uint32_t vvvv,
                            uint32_t index, uint32_t base) {
  uint32_t r = bit3(reg) ^ 1;
  uint32_t x = bit3(index) ^ 1;
  uint32_t b = bit3(base) ^ 1;
  uint32_t tail = (~vvvv & 15) << 3 | (prefix & 3);
  // Inverted bits of 1 mean index and base are both below 8, so the short form can express them. L
  // stays 0 in either form.
  if (w == 0 && x == 1 && b == 1) {
    pos = put_byte(out, pos, 0xC5);
    return put_byte(out, pos, static_cast<uint8_t>(r << 7 | tail));
  }
  pos = put_byte(out, pos, 0xC4);
  pos = put_byte(out, pos, static_cast<uint8_t>(r << 7 | x << 6 | b << 5 | kMap0F));
  return put_byte(out, pos, static_cast<uint8_t>((w & 1) << 7 | tail));
}

// A returned position equal to pos means the row has no such encoding; those tests run before the
// first byte is written. Without VEX, vsrc is dropped, so a three-operand row reads its first
// source from reg, which it also overwrites.
uint64_t encode_vec_rr(bool use_vex, SseRow row, uint32_t reg, uint32_t vsrc, uint32_t rm, uint32_t L, uint8_t* out,
                       uint64_t pos) {
  uint32_t form = vec_row_form(row);
  // A shift row ignores reg: ModRM.reg holds the digit, rm is the shifted register, and under VEX
  // vsrc names the destination.
  uint32_t reg_field = form == kFormShift ? vec_row_digit(row) : reg;
  uint32_t vvvv = form == kFormTwo ? 0 : vsrc;
  if (use_vex) {
    if (L != 0 && vec_row_no_256(row)) return pos;
    pos = put_vex_prefix(out, pos, vec_row_prefix(row), vec_row_map(row), vec_row_w(row), L, reg_field, vvvv, rm);
  } else {
    if (vec_row_vex_only(row)) return pos;
    pos = put_legacy_sse_prefix(out, pos, vec_row_prefix(row), vec_row_map(row), vec_row_w(row), reg_field, rm);
  }
  pos = put_byte(out, pos, static_cast<uint8_t>(vec_row_opcode(row)));
  return put_modrm_reg(out, pos, reg_field, rm);
}

uint64_t encode_vec_rm(bool use_vex, SseRow row, uint32_t reg, uint32_t vsrc, uint32_t base, int32_t disp,
                       bool force_disp32, uint32_t L, uint8_t* out, uint64_t pos) {
  uint32_t vvvv = vec_row_form(row) == kFormThree ? vsrc : 0;
  if (use_vex) {
    if (L != 0 && vec_row_no_256(row)) return pos;
    pos = put_vex_prefix(out, pos, vec_row_prefix(row), vec_row_map(row), vec_row_w(row), L, reg, vvvv, base);
  } else {
    if (vec_row_vex_only(row)) return pos;
    pos = put_legacy_sse_prefix(out, pos, vec_row_prefix(row), vec_row_map(row), vec_row_w(row), reg, base);
  }
  pos = put_byte(out, pos, static_cast<uint8_t>(vec_row_opcode(row)));
  return put_modrm_mem(out, pos, reg, base, disp, force_disp32);
}

uint64_t encode_sse_rr(bool use_vex, uint32_t prefix, uint32_t w, uint32_t opcode, uint32_t reg, uint32_t rm,
                       uint8_t* out, uint64_t pos) {
  // The mask keeps the vvvv decision and the emitted byte on the same opcode value.
  uint32_t op = opcode & 0xFF;
  if (use_vex) pos = put_vex_prefix(out, pos, prefix, kMap0F, w, 0, reg, scalar_vvvv(prefix, op, reg), rm);
  else pos = put_legacy_sse_prefix(out, pos, prefix, kMap0F, w, reg, rm);
  pos = put_byte(out, pos, static_cast<uint8_t>(op));
  return put_modrm_reg(out, pos, reg, rm);
}

uint64_t encode_sse_rm(bool use_vex, uint32_t prefix, uint32_t w, uint32_t opcode, uint32_t reg, uint32_t base,
                       int32_t disp, bool force_disp32, uint8_t* out, uint64_t pos) {
  uint32_t op = opcode & 0xFF;
  if (use_vex) pos = put_vex_prefix(out, pos, prefix, kMap0F, w, 0, reg, scalar_vvvv(prefix, op, reg), base);
  else pos = put_legacy_sse_prefix(out, pos, prefix, kMap0F, w, reg, base);
  pos = put_byte(out, pos, static_cast<uint8_t>(op));
  return put_modrm_mem(out, pos, reg, base, disp, force_disp32);
}

uint64_t encode_sse_sib(uint32_t prefix, uint32_t w, uint32_t opcode, uint32_t reg, uint32_t base, uint32_t index,
                        uint32_t scale, int32_t disp, uint8_t* out, uint64_t pos) {
  // Index 4 means "no index" in a SIB byte, so rsp cannot be scaled; pos comes back unchanged.
  // Register 12 works, since VEX.X tells it apart.
  if (index == 4) return pos;
  uint32_t op = opcode & 0xFF;
  pos = put_vex_prefix_sib(out, pos, prefix, w, reg, scalar_vvvv(prefix, op, reg), index, base);
  pos = put_byte(out, pos, static_cast<uint8_t>(op));
  return put_modrm_sib(out, pos, reg, base, index, scale, disp);
}

uint64_t encode_vzeroupper(uint8_t* out, uint64_t pos) {
  pos = put_byte(out, pos, 0xC5);
  // R and vvvv unused (all ones), L 0 and no prefix; with L 1 the same opcode would be vzeroall.
  pos = put_byte(out, pos, 0xF8);
  return put_byte(out, pos, 0x77);
}

uint64_t encode_vcvtph2ps(uint32_t dst, uint32_t src, uint8_t* out, uint64_t pos) {
  pos = put_vex_prefix(out, pos, kPrefix66, kMap0F38, 0, 0, dst, 0, src);
  pos = put_byte(out, pos, 0x13);
  return put_modrm_reg(out, pos, dst, src);
}

uint64_t encode_vcvtps2ph(uint32_t src, uint32_t dst, uint8_t* out, uint64_t pos) {
  // This store-style opcode has its source in ModRM.reg and its destination in rm, the reverse of
  // vcvtph2ps.
  pos = put_vex_prefix(out, pos, kPrefix66, kMap0F3A, 0, 0, src, 0, dst);
  pos = put_byte(out, pos, 0x1D);
  pos = put_modrm_reg(out, pos, src, dst);
  // Immediate 0 selects rounding to nearest even, whatever MXCSR says.
  return put_byte(out, pos, 0x00);
}

// width is a code from 0 to 3 for 8, 16, 32 and 64 bits. Width 3, dst 0 and src 9 give F2 49 0F 38
// F1 C1.
uint64_t encode_crc32(uint32_t width, uint32_t dst, uint32_t src, uint8_t* out, uint64_t pos) {
  if (width == 1) pos = put_byte(out, pos, 0x66);
  pos = put_byte(out, pos, 0xF2);
  uint32_t rex = 0x40 | (width == 3 ? 8u : 0u) | bit3(dst) << 2 | bit3(src);
  // A bare REX makes source 4 to 7 the byte registers spl, bpl, sil, dil
  // rather than ah, ch, dh, bh.
  if (rex != 0x40 || (width == 0 && src >= 4 && src <= 7)) pos = put_byte(out, pos, static_cast<uint8_t>(rex));
  pos = put_byte(out, pos, 0x0F);
  pos = put_byte(out, pos, 0x38);
  pos = put_byte(out, pos, width == 0 ? 0xF0 : 0xF1);
  return put_modrm_reg(out, pos, dst, src);
}

// Computes dst = mul * dst + add on scalars, so dst must hold a factor beforehand; w 0 is single
// and w 1 double precision.
uint64_t encode_vfmadd213(uint32_t w, uint32_t dst, uint32_t mul, uint32_t add, uint8_t* out, uint64_t pos) {
  pos = put_vex_prefix(out, pos, kPrefix66, kMap0F38, w, 0, dst, mul, add);
  pos = put_byte(out, pos, 0xA9);
  return put_modrm_reg(out, pos, dst, add);
}

bool takes_vex_source(uint32_t prefix, uint32_t map, uint32_t opcode) {
  // This test must precede the map test, which would otherwise report a source for these
  // one-operand forms.
  if (is_pabs_form(prefix, map, opcode)) return false;
  if (map == kMap0F38 || map == kMap0F3A) return !is_f16c_form(prefix, map, opcode);
  if (map != kMap0F) return false;
  return takes_vex_source_0f(prefix, opcode);
}

bool takes_vex_source_0f(uint32_t prefix, uint32_t opcode) {
  uint32_t op = opcode & 0xFF;
  if (op == 0xC2 || op == 0xC6) return true;
  // For example, 0x58 is bit 0 of byte 11 (0xF3), which is set, while 0x5A is bit 2, which is
  // clear.
  if (prefix == kPrefix66) return ((kVexSourceBitmap[op >> 3] >> (op & 7)) & 1) != 0;
  bool scalar = prefix == kPrefixF3 || prefix == kPrefixF2;
  if (op == 0x2A) return scalar;
  if (op < 0x50 || op > 0x5F) return false;
  if ((op >= 0x54 && op <= 0x59) || op >= 0x5C) return true;
  // The packed square root and conversion have one source; the scalar forms take the upper bits of
  // the result from a second one.
  if (op == 0x51 || op == 0x5A) return scalar;
  return false;
}

bool is_movd_movq_form(uint32_t prefix, uint32_t map, uint32_t opcode) {
  if (map != kMap0F) return false;
  // The prefix matters for 0x7E: under 66 it moves out of the xmm register, under F3 into it.
  if (prefix == kPrefix66) return opcode == 0x6E || opcode == 0x7E || opcode == 0xD6;
  return prefix == kPrefixF3 && opcode == 0x7E;
}

bool is_f16c_form(uint32_t prefix, uint32_t map, uint32_t opcode) {
  if (prefix != kPrefix66) return false;
  return (map == kMap0F38 && opcode == 0x13) || (map == kMap0F3A && opcode == 0x1D);
}

bool is_pabs_form(uint32_t prefix, uint32_t map, uint32_t opcode) {
  return prefix == kPrefix66 && map == kMap0F38 && opcode >= 0x1C && opcode <= 0x1E;
}

// The inverse of kSsePrefixBytes; any other byte, 0 included, counts as no prefix.
uint32_t pp_of_prefix_byte(uint8_t b) {
  if (b == 0x66) return kPrefix66;
  if (b == 0xF3) return kPrefixF3;
  if (b == 0xF2) return kPrefixF2;
  return kPrefixNone;
}

}  // namespace x64
