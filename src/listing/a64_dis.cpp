// The frame of the AArch64 disassembler: the dispatcher over the class
// decoders, the branch classification of the listing, logical immediates
// and the text operations the classes share.
#include "listing/a64_dis.h"

#include "runtime/fmt.h"

namespace listing {

using mem::lit;

// Tries the class decoders in a short-circuit chain, so the first one that accepts ends the search
// with its text already in the span. If all decline, the word itself is printed as data, so every
// input yields a line.
void disassemble_arm64(uint32_t w, uint64_t pc, TextSpan* s) {
  s->length = 0;
  // The classes accept disjoint sets of words, so this order decides no
  // text; it is the order of the architecture's encoding groups.
  bool accepted = dis_arm64_addsub_imm(w, s) || dis_arm64_addsub_shifted(w, s) || dis_arm64_addsub_extended(w, s) ||
                  dis_arm64_logical_shifted(w, s) || dis_arm64_logical_imm(w, s) || dis_arm64_move_wide(w, s) ||
                  dis_arm64_bitfield(w, s) || dis_arm64_dp3(w, s) || dis_arm64_dp2(w, s) ||
                  dis_arm64_cond_select(w, s) || dis_arm64_dp1(w, s) || dis_arm64_ldst_reg(w, s) ||
                  dis_arm64_ldr_literal(w, pc, s) || dis_arm64_ldst_pair(w, s) || dis_arm64_branch_imm(w, pc, s) ||
                  dis_arm64_branch_reg_sys(w, s) || dis_arm64_adr(w, pc, s) || dis_arm64_fp_dp2(w, s) ||
                  dis_arm64_fmadd(w, s) || dis_arm64_fp_dp1(w, s) || dis_arm64_fp_compare(w, s) ||
                  dis_arm64_fp_cond_select(w, s) || dis_arm64_fp_int_convert(w, s) || dis_arm64_fp_imm(w, s) ||
                  dis_arm64_simd(w, s);
  if (accepted) return;
  // Emptied again so that the fallback starts at the first byte whatever the decoders left behind.
  s->length = 0;
  span_append(s, lit(".word "));
  span_put_word_hex(s, w);
}

// Tests fixed opcode bits, then scales the signed word offset by 4 and adds it to pc. For example,
// 0x97ffffff at pc 0x100 has bit 31 set and an offset field of all ones, so it is a Call with
// target 0x100 - 4 = 0xfc.
void arm64_branch_target(uint32_t w, uint64_t pc, BranchTarget* out) {
  out->kind = BranchKind::None;
  out->target = 0;
  if ((w & 0x7c00'0000u) == 0x1400'0000u) {
    out->kind = (w >> 31) != 0 ? BranchKind::Call : BranchKind::Branch;
    // The cast to unsigned makes a backward branch wrap modulo 2^64 instead of overflowing a
    // signed sum.
    out->target = pc + static_cast<uint64_t>(arm64_sign_extend(w & 0x03ff'ffffu, 26) * 4);
  } else if ((w & 0xff00'0010u) == 0x5400'0000u || (w & 0x7e00'0000u) == 0x3400'0000u) {
    out->kind = BranchKind::Branch;
    // B.cond, CBZ and CBNZ all keep their 19-bit offset at bits 5 to 23, so one extraction serves
    // them.
    out->target = pc + static_cast<uint64_t>(arm64_sign_extend((w >> 5) & 0x7'ffffu, 19) * 4);
  } else if ((w & 0x7e00'0000u) == 0x3600'0000u) {
    out->kind = BranchKind::Branch;
    // Only 14 bits here: the bits just above hold part of the tested bit number and must be masked
    // off.
    out->target = pc + static_cast<uint64_t>(arm64_sign_extend((w >> 5) & 0x3fffu, 14) * 4);
  } else if ((w & 0x1f00'0000u) == 0x1000'0000u && (w >> 31) != 0) {
    // Bit 31 separates ADRP from ADR; ADR stays None.
    out->kind = BranchKind::Page;
  }
}

// Moves the field's sign bit up to bit 63, then shifts back arithmetically to copy it down.
// `width` must be 1 to 64, since 0 would shift by 64.
int64_t arm64_sign_extend(uint64_t value, uint32_t width) {
  uint32_t shift = 64 - width;
  return static_cast<int64_t>(value << shift) >> shift;
}

// Builds a run of S + 1 ones, rotates it right by immr within an element and repeats the element
// over 64 bits. For example, n 0, immr 1, imms 0b110001 gives c = 14, len 3, 8-bit elements and S
// = 1; the run 0b11 rotates to 0x81, so the value is 0x81 in every byte.
bool arm64_decode_bit_masks(uint32_t n, uint32_t immr, uint32_t imms, uint32_t width, uint64_t* value) {
  *value = 0;
  uint32_t c = n * 64 + (~imms & 63);
  // __builtin_clz is undefined for 0.
  if (c == 0) return false;
  uint32_t len = 31 - static_cast<uint32_t>(__builtin_clz(c));
  if (len == 0 || (width == 32 && n == 1)) return false;
  uint32_t esize = 1u << len;
  uint32_t levels = esize - 1;
  // The rotation must be smaller than the element, not merely taken
  // modulo it: a larger one is no encoding an assembler writes.
  if (immr >= esize || (imms & levels) == levels) return false;
  // At most esize - 2 after the all-ones check, so the shift by S + 1 below stays under 64.
  uint32_t S = imms & levels;
  uint64_t emask = esize == 64 ? ~uint64_t{0} : (uint64_t{1} << esize) - 1;
  uint64_t welem = (uint64_t{1} << (S + 1)) - 1;
  // Rotation 0 is kept apart because a 64-bit element would otherwise be shifted by 64.
  uint64_t elem = immr == 0 ? welem : ((welem >> immr) | (welem << (esize - immr))) & emask;
  uint64_t v = 0;
  for (uint32_t i = 0; i < 64; i += esize) v |= elem << i;
  *value = width == 32 ? (v & 0xffff'ffffu) : v;
  return true;
}

bool arm64_is_move_wide_imm(uint64_t value, bool is64) {
  // The 32-bit complement is cut to its low half, or its upper ones would defeat the MOVN match:
  // 0xffff1234 complements to 0xedcb, which fits halfword 0.
  uint64_t complement = is64 ? ~value : (~value & 0xffff'ffffu);
  for (uint32_t k = 0; k < 4; k++) {
    uint64_t outside = ~(uint64_t{0xffff} << (16 * k));
    if ((value & outside) == 0 || (complement & outside) == 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Text operations.

void span_append(TextSpan* s, mem::Bytes text) {
  // Excess bytes are dropped silently, so callers get no sign of truncation.
  for (uint64_t i = 0; i < text.len && s->length < kTextSpanBytes; i++) s->text[s->length++] = text.ptr[i];
}

void span_put_dec(TextSpan* s, uint64_t v) {
  uint8_t digits[fmt::DEC_DIGITS];
  span_append(s, fmt::dec(v, digits));
}

void span_put_dec_signed(TextSpan* s, int64_t v) {
  uint8_t digits[fmt::DEC_DIGITS];
  span_append(s, fmt::dec_signed(v, digits));
}

void span_put_hex(TextSpan* s, uint64_t v) {
  uint8_t digits[fmt::HEX_DIGITS];
  span_append(s, lit("0x"));
  span_append(s, fmt::hex(v, digits));
}

void span_put_word_hex(TextSpan* s, uint32_t w) {
  static constexpr char kDigits[] = "0123456789abcdef";
  uint8_t text[8];
  // Takes the highest nibble first and keeps leading zeros: 0x1f becomes 0000001f.
  for (int i = 0; i < 8; i++) text[i] = static_cast<uint8_t>(kDigits[(w >> (28 - 4 * i)) & 15]);
  span_append(s, lit("0x"));
  span_append(s, mem::Bytes{text, 8});
}

void span_put_imm_hex(TextSpan* s, uint64_t v) {
  span_append(s, lit("#"));
  span_put_hex(s, v);
}

void span_put_imm(TextSpan* s, int64_t v) {
  span_append(s, lit("#"));
  span_put_dec_signed(s, v);
}

void span_put_comma(TextSpan* s) { span_append(s, lit(", ")); }

void put_arm64_gpr(TextSpan* s, uint32_t n, bool is64, bool sp_form) {
  if (n == 31) {
    if (sp_form) span_append(s, is64 ? lit("sp") : lit("wsp"));
    else span_append(s, is64 ? lit("xzr") : lit("wzr"));
    return;
  }
  span_append(s, is64 ? lit("x") : lit("w"));
  span_put_dec(s, n);
}

void put_arm64_fpr(TextSpan* s, uint32_t n, uint32_t type) {
  span_append(s, type == 1 ? lit("d") : lit("s"));
  span_put_dec(s, n);
}

void put_arm64_cond(TextSpan* s, uint32_t cond) {
  // The carry conditions are cs and cc; hs and lo are never printed.
  static constexpr char kNames[] = "eqnecsccmiplvsvchilsgeltgtlealnv";
  // Two characters per name: condition 11 starts at offset 22, "lt". The mask keeps the index
  // inside the table.
  span_append(s, mem::Bytes{reinterpret_cast<const uint8_t*>(kNames) + 2 * (cond & 15), 2});
}

void put_arm64_shift(TextSpan* s, uint32_t type, uint32_t amount, bool force) {
  // Only lsl #0 is left out; the other shift types print even with amount 0.
  if (type == 0 && amount == 0 && !force) return;
  static constexpr char kNames[] = "lsllsrasrror";
  span_append(s, lit(", "));
  span_append(s, mem::Bytes{reinterpret_cast<const uint8_t*>(kNames) + 3 * (type & 3), 3});
  span_append(s, lit(" "));
  span_put_imm(s, amount);
}

// Leaves the bracket open, and put_arm64_mem_offset does not close it either, so the caller
// appends the "]".
void put_arm64_mem_base(TextSpan* s, uint32_t n) {
  span_append(s, lit("["));
  put_arm64_gpr(s, n, true, true);
}

void put_arm64_mem_offset(TextSpan* s, int64_t off) {
  if (off == 0) return;
  span_put_comma(s);
  span_put_imm(s, off);
}

void put_arm64_extend(TextSpan* s, uint32_t option) {
  static constexpr char kNames[] = "uxtbuxthuxtwuxtxsxtbsxthsxtwsxtx";
  // Four characters per name: option 6 starts at offset 24, "sxtw". No separator is written before
  // it.
  span_append(s, mem::Bytes{reinterpret_cast<const uint8_t*>(kNames) + 4 * (option & 7), 4});
}

// The mnemonic carries its trailing blank, so the first operand can follow directly.
void put_arm64_addsub_mnemonic(TextSpan* s, bool sub, bool setflags) {
  if (sub) span_append(s, setflags ? lit("subs ") : lit("sub "));
  else span_append(s, setflags ? lit("adds ") : lit("add "));
}

}  // namespace listing
