// The scalar floating-point classes of the AArch64 disassembler, on single
// (s) and double (d) registers only, and the exact decimal text of the
// 8-bit floating-point immediate.
#include "listing/a64_dis.h"

#include "runtime/fmt.h"

namespace listing {

using mem::lit;

namespace {

// A result of 0 is single and 1 is double. The decoders refuse 2 and 3 before printing, so the
// value can go straight to put_arm64_fpr as the register kind.
uint32_t fp_type(uint32_t w) { return (w >> 22) & 3; }
uint32_t rd_of(uint32_t w) { return w & 31; }
uint32_t rn_of(uint32_t w) { return (w >> 5) & 31; }
uint32_t rm_of(uint32_t w) { return (w >> 16) & 31; }

// Rd, Rn, Rm of one type.
void put_fp_three(TextSpan* s, uint32_t w, uint32_t type) {
  put_arm64_fpr(s, rd_of(w), type);
  span_put_comma(s);
  put_arm64_fpr(s, rn_of(w), type);
  span_put_comma(s);
  put_arm64_fpr(s, rm_of(w), type);
}

}  // namespace

bool dis_arm64_fp_dp2(uint32_t w, TextSpan* s) {
  if ((w & 0xff20'0c00u) != 0x1e20'0800u) return false;
  uint32_t type = fp_type(w);
  uint32_t opcode = (w >> 12) & 15;
  // The opcode bound also guards the lookup in kNames, which has six entries. As in the other
  // decoders here, every refusal comes before the first append, so a word that is not recognised
  // leaves the span as it was.
  if (type > 1 || opcode > 5) return false;
  static constexpr const char* kNames[] = {"fmul ", "fdiv ", "fadd ", "fsub ", "fmax ", "fmin "};
  span_append(s, mem::cstr(kNames[opcode]));
  put_fp_three(s, w, type);
  return true;
}

bool dis_arm64_fmadd(uint32_t w, TextSpan* s) {
  // Bit 15 must be clear as well as bit 21; the negated and subtracting relatives of fmadd set one
  // of them and are refused. The addend register sits in bits 14..10.
  if ((w & 0xff20'8000u) != 0x1f00'0000u) return false;
  uint32_t type = fp_type(w);
  if (type > 1) return false;
  span_append(s, lit("fmadd "));
  put_fp_three(s, w, type);
  span_put_comma(s);
  put_arm64_fpr(s, (w >> 10) & 31, type);
  return true;
}

bool dis_arm64_fp_dp1(uint32_t w, TextSpan* s) {
  if ((w & 0xff20'7c00u) != 0x1e20'4000u) return false;
  uint32_t type = fp_type(w);
  uint32_t opcode = (w >> 15) & 63;
  if (type > 1) return false;
  // The two types differ only for fcvt, where the type field describes the source and the opcode
  // selects the destination.
  uint32_t rd_type = type;
  uint32_t rn_type = type;
  mem::Bytes name{};
  switch (opcode) {
    case 0: name = lit("fmov "); break;
    case 1: name = lit("fabs "); break;
    case 2: name = lit("fneg "); break;
    case 3: name = lit("fsqrt "); break;
    case 4:
      // Double to single.
      if (type != 1) return false;
      name = lit("fcvt ");
      rd_type = 0;
      break;
    case 5:
      // Single to double.
      if (type != 0) return false;
      name = lit("fcvt ");
      rd_type = 1;
      break;
    default: return false;
  }
  span_append(s, name);
  put_arm64_fpr(s, rd_of(w), rd_type);
  span_put_comma(s);
  put_arm64_fpr(s, rn_of(w), rn_type);
  return true;
}

bool dis_arm64_fp_compare(uint32_t w, TextSpan* s) {
  if ((w & 0xff20'fc00u) != 0x1e20'2000u) return false;
  uint32_t type = fp_type(w);
  uint32_t op2 = w & 31;
  // op2 = 0 compares with Rm and op2 = 8 compares with zero. The zero form has no second register,
  // so its Rm field must be 0.
  if (type > 1 || !(op2 == 0 || (op2 == 8 && rm_of(w) == 0))) return false;
  span_append(s, lit("fcmp "));
  put_arm64_fpr(s, rn_of(w), type);
  span_put_comma(s);
  if (op2 == 8) span_append(s, lit("#0.0"));
  else put_arm64_fpr(s, rm_of(w), type);
  return true;
}

bool dis_arm64_fp_cond_select(uint32_t w, TextSpan* s) {
  if ((w & 0xff20'0c00u) != 0x1e20'0c00u) return false;
  uint32_t type = fp_type(w);
  if (type > 1) return false;
  span_append(s, lit("fcsel "));
  put_fp_three(s, w, type);
  span_put_comma(s);
  put_arm64_cond(s, (w >> 12) & 15);
  return true;
}

bool dis_arm64_fp_int_convert(uint32_t w, TextSpan* s) {
  // Bit 31 is left out of the mask because it gives the width of the general register,
  // independently of the floating-point type.
  if ((w & 0x7f20'fc00u) != 0x1e20'0000u) return false;
  uint32_t type = fp_type(w);
  if (type > 1) return false;
  bool sf = (w >> 31) != 0;
  uint32_t op = (w >> 16) & 31;
  // Whether the floating-point register is the destination.
  bool to_fp = false;
  mem::Bytes name{};
  switch (op) {
    case 0b00010: name = lit("scvtf "); to_fp = true; break;
    case 0b00011: name = lit("ucvtf "); to_fp = true; break;
    case 0b00110:
    case 0b00111:
      // A move keeps the width: w with s, x with d.
      if (sf != (type == 1)) return false;
      name = lit("fmov ");
      to_fp = op == 0b00111;
      break;
    case 0b11000: name = lit("fcvtzs "); break;
    case 0b11001: name = lit("fcvtzu "); break;
    default: return false;
  }
  span_append(s, name);
  // The destination is always printed first, so the direction decides which register file Rd and
  // Rn are read from.
  if (to_fp) {
    put_arm64_fpr(s, rd_of(w), type);
    span_put_comma(s);
    put_arm64_gpr(s, rn_of(w), sf, false);
  } else {
    put_arm64_gpr(s, rd_of(w), sf, false);
    span_put_comma(s);
    put_arm64_fpr(s, rn_of(w), type);
  }
  return true;
}

bool dis_arm64_fp_imm(uint32_t w, TextSpan* s) {
  if ((w & 0xff20'1fe0u) != 0x1e20'1000u) return false;
  uint32_t type = fp_type(w);
  if (type > 1) return false;
  span_append(s, lit("fmov "));
  put_arm64_fpr(s, rd_of(w), type);
  span_put_comma(s);
  put_arm64_fp_imm(s, (w >> 13) & 0xff);
  return true;
}

// Prints sign x (16 + low four bits) / 16 x 2^n using integers only, so no rounding can occur. The
// three exponent bits 0..3 give n = 1..4 and 4..7 give n = -3..0. For 0x41, n = -3, m = 17 and k =
// -7, so the value is 17/128 and the text is #0.13281250.
void put_arm64_fp_imm(TextSpan* s, uint32_t imm8) {
  uint32_t e3 = (imm8 >> 4) & 7;
  int32_t n = e3 < 4 ? static_cast<int32_t>(e3) + 1 : static_cast<int32_t>(e3) - 7;
  uint64_t m = 16 + (imm8 & 15);
  // The 4 accounts for the sixteenths in m. Since n is at most 4, k is never above 0, and the
  // largest magnitude is 31.
  int32_t k = n - 4;
  uint64_t numerator = k >= 0 ? m << k : m;
  uint64_t denominator = k >= 0 ? 1 : uint64_t{1} << -k;
  span_append(s, (imm8 & 0x80) != 0 ? lit("#-") : lit("#"));
  span_put_dec(s, numerator / denominator);
  span_append(s, lit("."));
  // Denominators are at most 128, so the fraction is a whole number of
  // ten-millionths: remainder x 128 / denominator x 78125.
  uint64_t fraction = (numerator % denominator) * 128 / denominator * 78125;
  uint8_t digits[fmt::DEC_DIGITS];
  mem::Bytes text = fmt::dec(fraction, digits);
  // Restores the leading zeros that the plain decimal text lacks. For 0x71 the value is 17/16, the
  // fraction is 625000, and one zero is put in front to give 0625000.
  for (uint64_t i = text.len; i < 7; i++) span_append(s, lit("0"));
  span_append(s, text);
  // Seven digits already hold the fraction exactly, so the eighth is a fixed zero.
  span_append(s, lit("0"));
}

}  // namespace listing
