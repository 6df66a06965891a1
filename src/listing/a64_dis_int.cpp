// The integer data-processing classes of the AArch64 disassembler (add and
// subtract, logical operations, wide moves, bitfield aliases, multiply and
// divide, register shifts, conditional select, bit reversal and counting),
// with the preferred aliases each prints by fixed rules.
#include "listing/a64_dis.h"

namespace listing {

using mem::lit;

namespace {

uint32_t rd_of(uint32_t w) { return w & 31; }
uint32_t rn_of(uint32_t w) { return (w >> 5) & 31; }
uint32_t rm_of(uint32_t w) { return (w >> 16) & 31; }
bool sf_of(uint32_t w) { return (w >> 31) != 0; }

// "and ", "orr ", "eor ", "ands " (N = 0) or "bic ", "orn ", "eon ", "bics ".
void put_logical_mnemonic(TextSpan* s, uint32_t opc, bool n) {
  static constexpr const char* kNames[2][4] = {{"and ", "orr ", "eor ", "ands "}, {"bic ", "orn ", "eon ", "bics "}};
  // The second index is the two-bit opc field, and n picks the row whose second operand is
  // inverted.
  span_append(s, mem::cstr(kNames[n ? 1 : 0][opc & 3]));
}

// "<rd>, <rn>" in the zero form.
void put_rd_rn(TextSpan* s, uint32_t rd, uint32_t rn, bool is64) {
  put_arm64_gpr(s, rd, is64, false);
  span_put_comma(s);
  put_arm64_gpr(s, rn, is64, false);
}

// rd, rn, rm in the zero form of one width.
void put_three_regs(TextSpan* s, uint32_t w, bool is64) {
  put_rd_rn(s, rd_of(w), rn_of(w), is64);
  span_put_comma(s);
  put_arm64_gpr(s, rm_of(w), is64, false);
}

// ", <rm>" and the shift of the shifted-register classes (shift type bits
// 23..22, amount bits 15..10; nothing for lsl #0).
void put_shifted_rm(TextSpan* s, uint32_t w, bool is64) {
  span_put_comma(s);
  put_arm64_gpr(s, rm_of(w), is64, false);
  put_arm64_shift(s, (w >> 22) & 3, (w >> 10) & 63, false);
}

}  // namespace

// Register 31 means the stack pointer or the zero register depending on the operand, and the last
// argument of put_arm64_gpr selects which. Rn is a stack pointer operand here; Rd is one only when
// flags are not set.
bool dis_arm64_addsub_imm(uint32_t w, TextSpan* s) {
  if ((w & 0x1f00'0000u) != 0x1100'0000u) return false;
  bool sf = sf_of(w);
  bool op = ((w >> 30) & 1) != 0;
  bool setflags = ((w >> 29) & 1) != 0;
  uint32_t sh = (w >> 22) & 3;
  uint32_t imm12 = (w >> 10) & 0xfff;
  // 0 leaves the immediate as it is and 1 shifts it left by 12. The other two values belong to no
  // form printed here.
  if (sh >= 2) return false;
  uint32_t rd = rd_of(w), rn = rn_of(w);
  // A flag-setting operation that writes register 31 discards its result, so only the comparison
  // is left to print.
  if (setflags && rd == 31) {
    span_append(s, op ? lit("cmp ") : lit("cmn "));
    put_arm64_gpr(s, rn, sf, true);
  } else if (!op && !setflags && sh == 0 && imm12 == 0 && (rd == 31 || rn == 31)) {
    // Adding 0 is the move to or from the stack pointer, which is why one register must be 31. An
    // add of 0 between two other registers keeps its add spelling. The return skips the immediate,
    // which this alias does not show.
    span_append(s, lit("mov "));
    put_arm64_gpr(s, rd, sf, true);
    span_put_comma(s);
    put_arm64_gpr(s, rn, sf, true);
    return true;
  } else {
    put_arm64_addsub_mnemonic(s, op, setflags);
    put_arm64_gpr(s, rd, sf, !setflags);
    span_put_comma(s);
    put_arm64_gpr(s, rn, sf, true);
  }
  span_put_comma(s);
  span_put_imm_hex(s, imm12);
  // The shift is printed beside the immediate and not multiplied in, so the text keeps both
  // encoded fields.
  if (sh == 1) span_append(s, lit(", lsl #12"));
  return true;
}

bool dis_arm64_addsub_shifted(uint32_t w, TextSpan* s) {
  if ((w & 0x1f20'0000u) != 0x0b00'0000u) return false;
  bool sf = sf_of(w);
  bool op = ((w >> 30) & 1) != 0;
  bool setflags = ((w >> 29) & 1) != 0;
  uint32_t shift = (w >> 22) & 3;
  uint32_t imm6 = (w >> 10) & 63;
  // Shift type 3 is a rotate, which add and subtract do not have, and a 32-bit operation cannot
  // shift by 32 or more.
  if (shift == 3 || (!sf && imm6 >= 32)) return false;
  uint32_t rd = rd_of(w), rn = rn_of(w);
  // The comparison is tested before the negation, so a subs with both Rd and Rn equal to 31 prints
  // as cmp with the zero register and not as negs.
  if (setflags && rd == 31) {
    span_append(s, op ? lit("cmp ") : lit("cmn "));
    put_arm64_gpr(s, rn, sf, false);
  } else if (rn == 31 && op) {
    span_append(s, setflags ? lit("negs ") : lit("neg "));
    put_arm64_gpr(s, rd, sf, false);
  } else {
    put_arm64_addsub_mnemonic(s, op, setflags);
    put_rd_rn(s, rd, rn, sf);
  }
  // The helper starts with a comma, so each branch above has to end directly after a register.
  put_shifted_rm(s, w, sf);
  return true;
}

bool dis_arm64_addsub_extended(uint32_t w, TextSpan* s) {
  if ((w & 0x1f20'0000u) != 0x0b20'0000u) return false;
  bool sf = sf_of(w);
  bool op = ((w >> 30) & 1) != 0;
  bool setflags = ((w >> 29) & 1) != 0;
  uint32_t opt = (w >> 22) & 3;
  uint32_t option = (w >> 13) & 7;
  uint32_t imm3 = (w >> 10) & 7;
  // The extended register can be shifted left by 0 to 4 only.
  if (opt != 0 || imm3 > 4) return false;
  uint32_t rd = rd_of(w), rn = rn_of(w), rm = rm_of(w);
  if (setflags && rd == 31) {
    span_append(s, op ? lit("cmp ") : lit("cmn "));
  } else {
    put_arm64_addsub_mnemonic(s, op, setflags);
    put_arm64_gpr(s, rd, sf, !setflags);
    span_put_comma(s);
  }
  put_arm64_gpr(s, rn, sf, true);
  span_put_comma(s);
  // Rm is an x register only in a 64-bit operation whose option is 3 or 7, the two extends that
  // take a whole doubleword. With option 2, uxtw, a 64-bit add still prints a w register here.
  put_arm64_gpr(s, rm, sf && (option & 3) == 3, false);
  // uxtw in a 32-bit and uxtx in a 64-bit operation next to the stack
  // pointer is written as a shift.
  uint32_t same_width = sf ? 3 : 2;
  // Rd = 31 counts as the stack pointer only when flags are not set; otherwise it is the zero
  // register. With sf = 1, Rn = 31, option 3 and imm3 = 2 the operand ends in ", lsl #2", and with
  // imm3 = 0 nothing follows Rm.
  if (option == same_width && (rn == 31 || (rd == 31 && !setflags))) {
    if (imm3 != 0) {
      span_append(s, lit(", lsl #"));
      span_put_dec(s, imm3);
    }
    return true;
  }
  span_put_comma(s);
  put_arm64_extend(s, option);
  if (imm3 != 0) {
    span_append(s, lit(" #"));
    span_put_dec(s, imm3);
  }
  return true;
}

bool dis_arm64_logical_shifted(uint32_t w, TextSpan* s) {
  if ((w & 0x1f00'0000u) != 0x0a00'0000u) return false;
  bool sf = sf_of(w);
  uint32_t opc = (w >> 29) & 3;
  uint32_t shift = (w >> 22) & 3;
  bool n = ((w >> 21) & 1) != 0;
  uint32_t imm6 = (w >> 10) & 63;
  // Unlike add and subtract, the logical class accepts all four shift types, so only the amount is
  // checked.
  if (!sf && imm6 >= 32) return false;
  uint32_t rd = rd_of(w), rn = rn_of(w);
  // mov needs an unshifted Rm, while mvn and tst below keep any shift, which the common tail
  // prints. An orr from the zero register with a shift therefore keeps its full spelling.
  if (opc == 1 && !n && rn == 31 && shift == 0 && imm6 == 0) {
    span_append(s, lit("mov "));
    put_arm64_gpr(s, rd, sf, false);
  } else if (opc == 1 && n && rn == 31) {
    span_append(s, lit("mvn "));
    put_arm64_gpr(s, rd, sf, false);
  } else if (opc == 3 && !n && rd == 31) {
    span_append(s, lit("tst "));
    put_arm64_gpr(s, rn, sf, false);
  } else {
    put_logical_mnemonic(s, opc, n);
    put_rd_rn(s, rd, rn, sf);
  }
  put_shifted_rm(s, w, sf);
  return true;
}

bool dis_arm64_logical_imm(uint32_t w, TextSpan* s) {
  if ((w & 0x1f80'0000u) != 0x1200'0000u) return false;
  bool sf = sf_of(w);
  uint32_t opc = (w >> 29) & 3;
  uint64_t value = 0;
  // The N, immr and imms fields describe a repeating bit pattern and not a plain number. Some
  // combinations describe none; the helper then returns false and the word is refused before
  // anything is printed.
  if (!arm64_decode_bit_masks((w >> 22) & 1, (w >> 16) & 63, (w >> 10) & 63, sf ? 64 : 32, &value)) return false;
  uint32_t rd = rd_of(w), rn = rn_of(w);
  // A value that arm64_is_move_wide_imm accepts stays an orr, because dis_arm64_move_wide is the
  // one that prints mov for such values. Rd = 31 is exempt: here it is the stack pointer, which a
  // wide move cannot write.
  if (opc == 1 && rn == 31 && (rd == 31 || !arm64_is_move_wide_imm(value, sf))) {
    span_append(s, lit("mov "));
    put_arm64_gpr(s, rd, sf, true);
  } else if (opc == 3 && rd == 31) {
    span_append(s, lit("tst "));
    put_arm64_gpr(s, rn, sf, false);
  } else {
    put_logical_mnemonic(s, opc, false);
    // ands treats Rd = 31 as the zero register, while and, orr and eor can write the stack
    // pointer.
    put_arm64_gpr(s, rd, sf, opc != 3);
    span_put_comma(s);
    put_arm64_gpr(s, rn, sf, false);
  }
  span_put_comma(s);
  span_put_imm_hex(s, value);
  return true;
}

bool dis_arm64_move_wide(uint32_t w, TextSpan* s) {
  if ((w & 0x1f80'0000u) != 0x1280'0000u) return false;
  bool sf = sf_of(w);
  uint32_t opc = (w >> 29) & 3;
  uint32_t hw = (w >> 21) & 3;
  uint32_t imm16 = (w >> 5) & 0xffff;
  // opc is 0 for movn, 2 for movz and 3 for movk; 1 is unallocated. A w register has only two
  // 16-bit halves, so hw must be below 2 there.
  if (opc == 1 || (!sf && hw >= 2)) return false;
  // A zero immediate with a shift gives the same value as one without, so the mov text would lose
  // the shift. Such words keep their movz or movn spelling.
  bool shifted_zero = imm16 == 0 && hw != 0;
  // movk is never an alias because it keeps the other bits of Rd. A 32-bit movn of 0xffff is left
  // out too: its result, 0xffff0000 or 0x0000ffff, can also be written by movz, which has the
  // claim to the mov text.
  bool alias = (opc == 2 && !shifted_zero) || (opc == 0 && !shifted_zero && !(!sf && imm16 == 0xffff));
  if (alias) {
    uint64_t value = uint64_t{imm16} << (16 * hw);
    // The inverted value is cut to the register width. A 32-bit movn with imm16 = 1 and hw = 1
    // gives 0xfffeffff and not a 64-bit number with its upper half set.
    if (opc == 0) value = sf ? ~value : (~value & 0xffff'ffffu);
    span_append(s, lit("mov "));
    put_arm64_gpr(s, rd_of(w), sf, false);
    span_put_comma(s);
    span_put_imm_hex(s, value);
    return true;
  }
  static constexpr char kNames[] = "movnmovzmovk";
  // Maps opc 0, 2 and 3 to entries 0, 1 and 2 of the packed names, each four letters long. opc 1
  // was refused above.
  uint32_t name = opc == 0 ? 0 : opc - 1;
  span_append(s, mem::Bytes{reinterpret_cast<const uint8_t*>(kNames) + 4 * name, 4});
  span_append(s, lit(" "));
  put_arm64_gpr(s, rd_of(w), sf, false);
  span_put_comma(s);
  span_put_imm_hex(s, imm16);
  if (hw != 0) {
    span_append(s, lit(", lsl #"));
    span_put_dec(s, 16 * hw);
  }
  return true;
}

bool dis_arm64_bitfield(uint32_t w, TextSpan* s) {
  uint32_t group = w & 0x7f80'0000u;
  // Only the signed and unsigned moves pass; the insert form that keeps the other bits of Rd has
  // another opc and is refused.
  if (group != 0x1300'0000u && group != 0x5300'0000u) return false;
  bool unsigned_form = group == 0x5300'0000u;
  bool sf = sf_of(w);
  uint32_t n = (w >> 22) & 1;
  uint32_t immr = (w >> 16) & 63;
  uint32_t imms = (w >> 10) & 63;
  uint32_t width = sf ? 64 : 32;
  // N has to repeat sf, and both positions must lie inside the register.
  if (n != (sf ? 1u : 0u) || immr >= width || imms >= width) return false;
  uint32_t rd = rd_of(w), rn = rn_of(w);
  // A field that reaches the top bit is a right shift by immr. An unsigned field with imms + 1 ==
  // immr is a left shift: in 32 bits, immr = 29 and imms = 28 print lsl by 31 - 28 = 3. The cases
  // cannot overlap, since immr stays below width.
  if (imms == width - 1 || (unsigned_form && imms + 1 == immr)) {
    bool lsl = imms != width - 1;
    span_append(s, lsl ? lit("lsl ") : (unsigned_form ? lit("lsr ") : lit("asr ")));
    put_arm64_gpr(s, rd, sf, false);
    span_put_comma(s);
    put_arm64_gpr(s, rn, sf, false);
    span_put_comma(s);
    span_put_imm(s, lsl ? width - 1 - imms : immr);
    return true;
  }
  // The unsigned extensions exist as aliases on w registers only, so the 64-bit encoding of the
  // same field falls through to the refusal.
  if (unsigned_form && !sf && immr == 0 && (imms == 7 || imms == 15)) {
    span_append(s, imms == 7 ? lit("uxtb ") : lit("uxth "));
    put_arm64_gpr(s, rd, false, false);
    span_put_comma(s);
    put_arm64_gpr(s, rn, false, false);
    return true;
  }
  // The source is printed as a w register even when the result is an x register. In 32 bits, imms
  // = 31 never gets here, because the shift test above has already printed it as asr by 0.
  if (!unsigned_form && immr == 0 && (imms == 7 || imms == 15 || (imms == 31 && sf))) {
    span_append(s, imms == 7 ? lit("sxtb ") : (imms == 15 ? lit("sxth ") : lit("sxtw ")));
    put_arm64_gpr(s, rd, sf, false);
    span_put_comma(s);
    put_arm64_gpr(s, rn, false, false);
    return true;
  }
  // The general bitfield extracts and inserts are not printed.
  return false;
}

bool dis_arm64_dp3(uint32_t w, TextSpan* s) {
  uint32_t high = w & 0xffe0'fc00u;
  // The high-half multiplies exist in 64 bits only, and their addend field must be 31. They are
  // matched first because the mask below requires bits 23..21 to be 0 and would refuse them.
  if (high == 0x9b40'7c00u || high == 0x9bc0'7c00u) {
    span_append(s, high == 0x9b40'7c00u ? lit("smulh ") : lit("umulh "));
    put_three_regs(s, w, true);
    return true;
  }
  if ((w & 0x7fe0'0000u) != 0x1b00'0000u) return false;
  bool sf = sf_of(w);
  bool o0 = ((w >> 15) & 1) != 0;
  uint32_t ra = (w >> 10) & 31;
  // An addend of register 31 is the zero register, so only the product or its negative remains.
  if (ra == 31) {
    span_append(s, o0 ? lit("mneg ") : lit("mul "));
    put_three_regs(s, w, sf);
    return true;
  }
  span_append(s, o0 ? lit("msub ") : lit("madd "));
  put_three_regs(s, w, sf);
  span_put_comma(s);
  put_arm64_gpr(s, ra, sf, false);
  return true;
}

bool dis_arm64_dp2(uint32_t w, TextSpan* s) {
  // Bit 31 is left free for the width. The shifts here take their amount from Rm and print under
  // the same names as the immediate shifts of dis_arm64_bitfield.
  if ((w & 0x7fe0'0000u) != 0x1ac0'0000u) return false;
  mem::Bytes name{};
  switch ((w >> 10) & 63) {
    case 2: name = lit("udiv "); break;
    case 3: name = lit("sdiv "); break;
    case 8: name = lit("lsl "); break;
    case 9: name = lit("lsr "); break;
    case 10: name = lit("asr "); break;
    case 11: name = lit("ror "); break;
    default: return false;
  }
  span_append(s, name);
  put_three_regs(s, w, sf_of(w));
  return true;
}

bool dis_arm64_cond_select(uint32_t w, TextSpan* s) {
  if ((w & 0x3fe0'0800u) != 0x1a80'0000u) return false;
  bool sf = sf_of(w);
  // Bit 30 inverts the second operand and bit 10 increments it, giving 0 csel, 1 csinc, 2 csinv
  // and 3 csneg.
  uint32_t variant = 2 * ((w >> 30) & 1) + ((w >> 10) & 1);
  uint32_t cond = (w >> 12) & 15;
  uint32_t rd = rd_of(w), rn = rn_of(w), rm = rm_of(w);
  // Conditions 14 and 15 both mean always and have no opposite, so they keep the base spelling.
  // The cset and csetm forms need both sources to be the zero register; csneg has no such form and
  // prints cneg even for register 31.
  if (variant != 0 && rn == rm && cond < 14) {
    if (rn == 31 && variant != 3) {
      span_append(s, variant == 1 ? lit("cset ") : lit("csetm "));
      put_arm64_gpr(s, rd, sf, false);
    } else {
      static constexpr const char* kNames[] = {"", "cinc ", "cinv ", "cneg "};
      span_append(s, mem::cstr(kNames[variant]));
      put_arm64_gpr(s, rd, sf, false);
      span_put_comma(s);
      put_arm64_gpr(s, rn, sf, false);
    }
    span_put_comma(s);
    // The base instruction changes its operand when the condition fails, while the alias names the
    // condition under which the change happens. Flipping the low bit gives the opposite: csinc of
    // two zero registers on ne (1) prints as cset on eq (0).
    put_arm64_cond(s, cond ^ 1);
    return true;
  }
  static constexpr const char* kNames[] = {"csel ", "csinc ", "csinv ", "csneg "};
  span_append(s, mem::cstr(kNames[variant]));
  put_three_regs(s, w, sf);
  span_put_comma(s);
  put_arm64_cond(s, cond);
  return true;
}

bool dis_arm64_dp1(uint32_t w, TextSpan* s) {
  if ((w & 0x7fff'0000u) != 0x5ac0'0000u) return false;
  bool sf = sf_of(w);
  uint32_t opcode = (w >> 10) & 63;
  mem::Bytes name{};
  if (opcode == 0) name = lit("rbit ");
  else if (opcode == 4) name = lit("clz ");
  else if (opcode == (sf ? 3u : 2u)) name = lit("rev ");
  else return false;
  span_append(s, name);
  put_arm64_gpr(s, rd_of(w), sf, false);
  span_put_comma(s);
  put_arm64_gpr(s, rn_of(w), sf, false);
  return true;
}

}  // namespace listing
