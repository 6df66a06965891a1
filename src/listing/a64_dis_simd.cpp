// The Advanced SIMD class of the AArch64 disassembler: a chain of ten
// sub-decoders for the vector operations the back end emits (arithmetic,
// compares, narrowing, long multiply, permutes, table lookup, reductions,
// shifts, dup and umov) and the 128-bit q register loads and stores. Most
// forms are recognised only on 128-bit vectors (Q = 1).
#include "listing/a64_dis.h"

namespace listing {

using mem::lit;

namespace {

uint32_t rd_of(uint32_t w) { return w & 31; }
uint32_t rn_of(uint32_t w) { return (w >> 5) & 31; }
uint32_t rm_of(uint32_t w) { return (w >> 16) & 31; }
uint32_t size_of(uint32_t w) { return (w >> 22) & 3; }
uint32_t q_of(uint32_t w) { return (w >> 30) & 1; }

// U x 32 + the 5-bit opcode at bit `at`.
uint32_t arm64_u_opcode(uint32_t w, uint32_t at) { return ((w >> 29) & 1) * 32 + ((w >> at) & 31); }

// "16b", "8h", "4s", "2d".
void put_arm64_arrangement(TextSpan* s, uint32_t e) {
  // The index is the element size as a power of two in bytes. The mask keeps the lookup in range
  // but turns 4 into 16b, so decoders that print size + 1 must refuse size 3 first.
  static constexpr const char* kNames[] = {"16b", "8h", "4s", "2d"};
  span_append(s, mem::cstr(kNames[e & 3]));
}

// Q = 0: "8b", "4h", "2s"; Q = 1: as put_arm64_arrangement (e below 3).
void put_arm64_arrangement_q(TextSpan* s, uint32_t e, uint32_t q) {
  static constexpr const char* kHalf[] = {"8b", "4h", "2s", "1d"};
  if (q != 0) put_arm64_arrangement(s, e);
  else span_append(s, mem::cstr(kHalf[e & 3]));
}

void put_arm64_vreg(TextSpan* s, uint32_t n, uint32_t e) {
  span_append(s, lit("v"));
  span_put_dec(s, n);
  span_append(s, lit("."));
  put_arm64_arrangement(s, e);
}

void put_arm64_vreg_q(TextSpan* s, uint32_t n, uint32_t e, uint32_t q) {
  span_append(s, lit("v"));
  span_put_dec(s, n);
  span_append(s, lit("."));
  put_arm64_arrangement_q(s, e, q);
}

void put_arm64_elem_size(TextSpan* s, uint32_t e) {
  static constexpr char kLetters[] = "bhsd";
  span_append(s, mem::Bytes{reinterpret_cast<const uint8_t*>(kLetters) + (e & 3), 1});
}

void put_arm64_velem(TextSpan* s, uint32_t n, uint32_t e, uint32_t index) {
  span_append(s, lit("v"));
  span_put_dec(s, n);
  span_append(s, lit("."));
  put_arm64_elem_size(s, e);
  span_append(s, lit("["));
  span_put_dec(s, index);
  span_append(s, lit("]"));
}

void put_arm64_vlogical_mnemonic(TextSpan* s, uint32_t u, uint32_t size) {
  // For the bitwise operations the size field is no element size but part of the opcode: U picks
  // the row and size the column.
  static constexpr const char* kNames[2][4] = {{"and ", "bic ", "orr ", "orn "}, {"eor ", "bsl ", "bit ", "bif "}};
  span_append(s, mem::cstr(kNames[u & 1][size & 3]));
}

// The element size (lowest set bit of imm5) and index of dup and umov;
// false when bits 19..16 are all 0.
bool arm64_imm5_element(uint32_t w, uint32_t* e, uint32_t* index) {
  // The lowest set bit marks the element size and the bits above it are the index. For 0b01010 the
  // lowest set bit is bit 1, so the element is h and the index is 10 >> 2 = 2. The zero test keeps
  // e within 0..3 and gives __builtin_ctz a nonzero argument.
  uint32_t imm5 = (w >> 16) & 31;
  if ((imm5 & 15) == 0) return false;
  *e = static_cast<uint32_t>(__builtin_ctz(imm5));
  *index = imm5 >> (*e + 1);
  return true;
}

// "ld"/"st", "ur q"/"r q", Rt, ", [" and the base.
void put_arm64_q_ldst_head(TextSpan* s, bool load, bool unscaled, uint32_t w) {
  span_append(s, load ? lit("ld") : lit("st"));
  span_append(s, unscaled ? lit("ur q") : lit("r q"));
  span_put_dec(s, rd_of(w));
  span_put_comma(s);
  put_arm64_mem_base(s, rn_of(w));
}

// Vd, Vn, Vm of one arrangement.
void put_vreg_three(TextSpan* s, uint32_t w, uint32_t e) {
  put_arm64_vreg(s, rd_of(w), e);
  span_put_comma(s);
  put_arm64_vreg(s, rn_of(w), e);
  span_put_comma(s);
  put_arm64_vreg(s, rm_of(w), e);
}

// What a row of three-same prints: its mnemonic and how the arrangement
// follows from the size field.
enum class SameShape : uint8_t { BySize, Bytes16, FloatBySize0 };

}  // namespace

bool dis_arm64_simd(uint32_t w, TextSpan* s) {
  // The first decoder that accepts the word ends the chain. This works only because each one
  // finishes its checks before it appends, so a refusal leaves nothing in the span for the next; a
  // new sub-decoder has to keep to that.
  return dis_arm64_simd_three_same(w, s) || dis_arm64_simd_two_misc(w, s) || dis_arm64_simd_sqxtn(w, s) ||
         dis_arm64_simd_mull(w, s) || dis_arm64_simd_uzp2(w, s) || dis_arm64_simd_tbl(w, s) ||
         dis_arm64_simd_addv(w, s) || dis_arm64_simd_shift_imm(w, s) || dis_arm64_simd_dup_umov(w, s) ||
         dis_arm64_ldst_q(w, s);
}

bool dis_arm64_simd_three_same(uint32_t w, TextSpan* s) {
  if ((w & 0xdf20'0400u) != 0x4e20'0400u) return false;
  uint32_t size = size_of(w);
  // In the floating-point rows the upper size bit is part of the opcode, telling fadd from fsub or
  // fcmge from fcmgt, and only the lower bit gives the element type.
  bool high = (size & 2) != 0;
  const char* name = nullptr;
  SameShape shape = SameShape::BySize;
  switch (arm64_u_opcode(w, 11)) {
    case 0b00001: name = "sqadd "; break;
    case 0b00011:
    // The name stays null for these rows, because put_arm64_vlogical_mnemonic derives it from U
    // and size in the second switch.
    case 32 + 0b00011: shape = SameShape::Bytes16; break;
    case 0b00101: name = "sqsub "; break;
    case 0b00110: name = "cmgt "; break;
    case 0b10000: name = "add "; break;
    case 0b10011:
      // There is no multiply on 64-bit elements.
      if (size == 3) return false;
      name = "mul ";
      break;
    case 0b10111: name = "addp "; break;
    case 0b11010:
      name = high ? "fsub " : "fadd ";
      shape = SameShape::FloatBySize0;
      break;
    case 0b11100:
      if (high) return false;
      name = "fcmeq ";
      shape = SameShape::FloatBySize0;
      break;
    case 32 + 0b00001: name = "uqadd "; break;
    case 32 + 0b00010: name = "urhadd "; break;
    case 32 + 0b00101: name = "uqsub "; break;
    case 32 + 0b00110: name = "cmhi "; break;
    case 32 + 0b01110: name = "uabd "; break;
    case 32 + 0b10000: name = "sub "; break;
    case 32 + 0b10001: name = "cmeq "; break;
    case 32 + 0b10110: name = "sqrdmulh "; break;
    case 32 + 0b11011:
      if (high) return false;
      name = "fmul ";
      shape = SameShape::FloatBySize0;
      break;
    case 32 + 0b11100:
      name = high ? "fcmgt " : "fcmge ";
      shape = SameShape::FloatBySize0;
      break;
    case 32 + 0b11111:
      if (high) return false;
      name = "fdiv ";
      shape = SameShape::FloatBySize0;
      break;
    default: return false;
  }
  switch (shape) {
    case SameShape::BySize:
      span_append(s, mem::cstr(name));
      put_vreg_three(s, w, size);
      return true;
    case SameShape::Bytes16:
      // No mov alias for orr with Rn = Rm.
      put_arm64_vlogical_mnemonic(s, (w >> 29) & 1, size);
      put_vreg_three(s, w, 0);
      return true;
    case SameShape::FloatBySize0:
      span_append(s, mem::cstr(name));
      // The lower size bit chooses between 4s (0) and 2d (1).
      put_vreg_three(s, w, (size & 1) != 0 ? 3 : 2);
      return true;
  }
  return false;
}

bool dis_arm64_simd_two_misc(uint32_t w, TextSpan* s) {
  if ((w & 0xdf3e'0c00u) != 0x4e20'0800u) return false;
  uint32_t size = size_of(w);
  // Destination and source share an arrangement unless a case below changes it.
  uint32_t d = size;
  uint32_t n = size;
  const char* name = nullptr;
  bool zero = false;
  switch (arm64_u_opcode(w, 12)) {
    case 0b01010:
      name = "cmlt ";
      zero = true;
      break;
    case 0b01011: name = "abs "; break;
    case 32 + 0b00010:
      if (size == 3) return false;
      name = "uaddlp ";
      // Adding neighbouring pairs gives elements of twice the width: size 0 reads 16b and writes
      // 8h. Size 3 is refused because nothing wider than 2d exists.
      d = size + 1;
      break;
    case 32 + 0b00101:
      // For this opcode size selects the operation, and only 0 is the bitwise not, which works on
      // bytes.
      if (size != 0) return false;
      name = "mvn ";
      break;
    case 32 + 0b01011: name = "neg "; break;
    case 32 + 0b01111:
      if (size < 2) return false;
      name = "fneg ";
      d = n = size == 2 ? 2 : 3;
      break;
    default: return false;
  }
  span_append(s, mem::cstr(name));
  put_arm64_vreg(s, rd_of(w), d);
  span_put_comma(s);
  put_arm64_vreg(s, rn_of(w), n);
  // The comparison with zero has no second register, so the zero is written out as an operand.
  if (zero) span_append(s, lit(", #0"));
  return true;
}

bool dis_arm64_simd_sqxtn(uint32_t w, TextSpan* s) {
  if ((w & 0x9f3e'0c00u) != 0x0e20'0800u) return false;
  uint32_t op = arm64_u_opcode(w, 12);
  uint32_t size = size_of(w);
  // size names the narrow result, and the source is printed with size + 1, which size 3 would push
  // past the last arrangement.
  if ((op != 0b10100 && op != 32 + 0b10010) || size == 3) return false;
  uint32_t q = q_of(w);
  span_append(s, op == 0b10100 ? lit("sqxtn") : lit("sqxtun"));
  // Q = 1 writes the upper half of the destination, shown by the 2 in the mnemonic and a full
  // arrangement. With size 0, the result is 8b for Q = 0 and 16b for Q = 1, from 8h in both cases.
  span_append(s, q != 0 ? lit("2 ") : lit(" "));
  put_arm64_vreg_q(s, rd_of(w), size, q);
  span_put_comma(s);
  put_arm64_vreg(s, rn_of(w), size + 1);
  return true;
}

bool dis_arm64_simd_mull(uint32_t w, TextSpan* s) {
  if ((w & 0x9f20'fc00u) != 0x0e20'c000u) return false;
  uint32_t size = size_of(w);
  if (size == 3) return false;
  uint32_t q = q_of(w);
  span_append(s, ((w >> 29) & 1) != 0 ? lit("umull") : lit("smull"));
  span_append(s, q != 0 ? lit("2 ") : lit(" "));
  // The products are twice as wide as the factors, so only the sources follow Q. With size 1 and Q
  // = 0, two 4h sources give a 4s result.
  put_arm64_vreg(s, rd_of(w), size + 1);
  span_put_comma(s);
  put_arm64_vreg_q(s, rn_of(w), size, q);
  span_put_comma(s);
  put_arm64_vreg_q(s, rm_of(w), size, q);
  return true;
}

bool dis_arm64_simd_uzp2(uint32_t w, TextSpan* s) {
  if ((w & 0xff20'fc00u) != 0x4e00'5800u) return false;
  span_append(s, lit("uzp2 "));
  put_vreg_three(s, w, size_of(w));
  return true;
}

bool dis_arm64_simd_tbl(uint32_t w, TextSpan* s) {
  // The mask also fixes the table length field at one register and the bit that would make the
  // word a tbx.
  if ((w & 0xbfe0'fc00u) != 0x0e00'0000u) return false;
  uint32_t q = q_of(w);
  span_append(s, lit("tbl "));
  put_arm64_vreg_q(s, rd_of(w), 0, q);
  span_append(s, lit(", {"));
  // The table is one whole register, 16 bytes, whatever Q selects for the
  // indexes and the result.
  put_arm64_vreg(s, rn_of(w), 0);
  span_append(s, lit("}, "));
  put_arm64_vreg_q(s, rm_of(w), 0, q);
  return true;
}

bool dis_arm64_simd_addv(uint32_t w, TextSpan* s) {
  if ((w & 0xdf3e'0c00u) != 0x4e30'0800u) return false;
  uint32_t size = size_of(w);
  // Size 3 is refused because two 64-bit elements have no addv.
  if (arm64_u_opcode(w, 12) != 0b11011 || size == 3) return false;
  span_append(s, lit("addv "));
  // The sum is a scalar, written as the element letter and the register number, such as s0 for a
  // 4s source.
  put_arm64_elem_size(s, size);
  span_put_dec(s, rd_of(w));
  span_put_comma(s);
  put_arm64_vreg(s, rn_of(w), size);
  return true;
}

bool dis_arm64_simd_shift_imm(uint32_t w, TextSpan* s) {
  if ((w & 0xdf80'0400u) != 0x4f00'0400u) return false;
  uint32_t immh = (w >> 19) & 15;
  // With immh = 0 the word is a modified immediate and not a shift. The test also keeps zero away
  // from __builtin_clz.
  if (immh == 0) return false;
  // The highest set bit of immh gives the element size, and the bits below it belong to the shift
  // amount.
  uint32_t e = 31 - static_cast<uint32_t>(__builtin_clz(immh));
  uint32_t esize = 8u << e;
  uint32_t v = (w >> 16) & 127;
  const char* name = nullptr;
  switch (arm64_u_opcode(w, 11)) {
    case 0b00000: name = "sshr "; break;
    case 0b01010: name = "shl "; break;
    case 32 + 0b00000: name = "ushr "; break;
    case 32 + 0b00010: name = "usra "; break;
    default: return false;
  }
  // Among the four names only shl has h as its second letter. A further left shift added to the
  // switch has to satisfy this test too, or its amount would be computed as a right shift.
  bool left = name[1] == 'h';
  span_append(s, mem::cstr(name));
  put_arm64_vreg(s, rd_of(w), e);
  span_put_comma(s);
  put_arm64_vreg(s, rn_of(w), e);
  span_put_comma(s);
  // v lies between esize and 2 x esize - 1, so left shifts run from 0 to esize - 1 and right
  // shifts from 1 to esize. On 4s, v = 35 is a left shift by 35 - 32 = 3, and v = 61 a right shift
  // by 64 - 61 = 3.
  span_put_imm(s, left ? v - esize : 2 * esize - v);
  return true;
}

bool dis_arm64_simd_dup_umov(uint32_t w, TextSpan* s) {
  uint32_t e = 0, index = 0;
  uint32_t fixed = w & 0xffe0'fc00u;
  if (fixed == 0x4e00'0c00u) {
    if (!arm64_imm5_element(w, &e, &index)) return false;
    span_append(s, lit("dup "));
    put_arm64_vreg(s, rd_of(w), e);
    span_put_comma(s);
    // Only 64-bit elements are filled from an x register; smaller ones take the low bits of a w
    // register. The index is not used in this form.
    put_arm64_gpr(s, rn_of(w), e == 3, false);
    return true;
  }
  if (fixed == 0x4e00'0400u) {
    if (!arm64_imm5_element(w, &e, &index)) return false;
    span_append(s, lit("dup "));
    put_arm64_vreg(s, rd_of(w), e);
    span_put_comma(s);
    put_arm64_velem(s, rn_of(w), e, index);
    return true;
  }
  if ((w & 0xbfe0'fc00u) == 0x0e00'3c00u) {
    // Q must agree with the element: 64-bit elements go to an x register with Q = 1, and smaller
    // ones to a w register with Q = 0.
    if (!arm64_imm5_element(w, &e, &index) || (q_of(w) == 1) != (e == 3)) return false;
    span_append(s, lit("umov "));
    put_arm64_gpr(s, rd_of(w), e == 3, false);
    span_put_comma(s);
    put_arm64_velem(s, rn_of(w), e, index);
    return true;
  }
  return false;
}

bool dis_arm64_ldst_q(uint32_t w, TextSpan* s) {
  // The range fixes bits 31..23 and leaves bit 22 to tell loads from stores. The unsigned offset
  // counts whole 16-byte registers, so a field of 1 prints as 16.
  if (w >= 0x3d80'0000u && w <= 0x3dff'ffffu) {
    put_arm64_q_ldst_head(s, w >= 0x3dc0'0000u, false, w);
    put_arm64_mem_offset(s, static_cast<int64_t>(((w >> 10) & 0xfff) * 16));
    span_append(s, lit("]"));
    return true;
  }
  uint32_t unscaled = w & 0xffe0'0c00u;
  if (unscaled == 0x3c80'0000u || unscaled == 0x3cc0'0000u) {
    put_arm64_q_ldst_head(s, unscaled == 0x3cc0'0000u, true, w);
    // This offset is a signed byte count and is not scaled by 16.
    put_arm64_mem_offset(s, arm64_sign_extend((w >> 12) & 0x1ff, 9));
    span_append(s, lit("]"));
    return true;
  }
  // The mask includes the extend option and the scale bit, so only an unshifted x index passes and
  // no extend needs printing.
  uint32_t reg = w & 0xffe0'fc00u;
  if (reg == 0x3ca0'6800u || reg == 0x3ce0'6800u) {
    put_arm64_q_ldst_head(s, reg == 0x3ce0'6800u, false, w);
    span_put_comma(s);
    put_arm64_gpr(s, rm_of(w), true, false);
    span_append(s, lit("]"));
    return true;
  }
  return false;
}

}  // namespace listing
