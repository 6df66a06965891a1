// The memory and branch classes of the AArch64 disassembler: loads and
// stores of one register and of pairs, literal loads, immediate and
// register branches, a few system words, and pc-relative addresses. Each
// recognises only the forms listed with it; the targets of pc-relative
// words end their text as "0x<hex>".
#include "listing/a64_dis.h"

namespace listing {

using mem::lit;

namespace {

// The addressing forms of a load or store of one register.
enum class LdstForm : uint8_t { UnsignedOffset, Unscaled, PostIndex, PreIndex, RegisterOffset, None };

// The order of the tests matters: in the unsigned-offset form bits 21..10 are the offset itself,
// so they may be read as form bits only after that case is gone. With bit 21 clear, op10 = 2 is
// the unprivileged access, which is not printed.
LdstForm ldst_form(uint32_t w) {
  uint32_t op24 = (w >> 24) & 3;
  if (op24 == 1) return LdstForm::UnsignedOffset;
  if (op24 != 0) return LdstForm::None;
  bool bit21 = ((w >> 21) & 1) != 0;
  uint32_t op10 = (w >> 10) & 3;
  if (bit21) return op10 == 2 ? LdstForm::RegisterOffset : LdstForm::None;
  switch (op10) {
    case 0: return LdstForm::Unscaled;
    case 1: return LdstForm::PostIndex;
    case 3: return LdstForm::PreIndex;
    default: return LdstForm::None;
  }
}

// The V, size and opc combinations that are printed.
bool ldst_reg_known(uint32_t v, uint32_t size, uint32_t opc) {
  // Vector accesses pass for s and d registers only. opc 2 sign-extends to 64 bits and opc 3 to 32
  // bits, so each needs a size smaller than its target; size 3 with opc 2 is a prefetch.
  if (v == 1) return size >= 2 && opc <= 1;
  if (opc == 2) return size != 3;
  if (opc == 3) return size <= 1;
  return true;
}

// "#<n>" in decimal even for 0, as pre- and post-index forms print.
void put_index_offset(TextSpan* s, int64_t off) {
  span_put_comma(s);
  span_put_imm(s, off);
}

}  // namespace

bool dis_arm64_ldst_reg(uint32_t w, TextSpan* s) {
  if ((w & 0x3800'0000u) != 0x3800'0000u) return false;
  LdstForm form = ldst_form(w);
  if (form == LdstForm::None) return false;
  uint32_t v = (w >> 26) & 1;
  uint32_t size = w >> 30;
  uint32_t opc = (w >> 22) & 3;
  if (!ldst_reg_known(v, size, opc)) return false;
  uint32_t option = (w >> 13) & 7;
  // Bit 1 of the option must be set, which leaves an index that is a whole w or x register:
  // options 2, 3, 6 and 7.
  if (form == LdstForm::RegisterOffset && (option & 2) == 0) return false;
  // The mnemonic is put together from parts. An unscaled load with size 0 and opc 2 becomes ld,
  // ur, s, b: ldursb.
  span_append(s, opc == 0 ? lit("st") : lit("ld"));
  span_append(s, form == LdstForm::Unscaled ? lit("ur") : lit("r"));
  if (v == 0) {
    if (opc >= 2) span_append(s, lit("s"));
    if (size == 0) span_append(s, lit("b"));
    else if (size == 1) span_append(s, lit("h"));
    else if (size == 2 && opc == 2) span_append(s, lit("w"));
  }
  span_append(s, lit(" "));
  uint32_t rt = w & 31;
  // A general register is x for a doubleword or for a sign extension to 64 bits, and w otherwise.
  if (v == 1) put_arm64_fpr(s, rt, size == 3 ? 1 : 0);
  else put_arm64_gpr(s, rt, opc == 2 || size == 3, false);
  span_put_comma(s);
  put_arm64_mem_base(s, (w >> 5) & 31);
  // Used only by the unscaled and the two indexed forms. It counts bytes and is not scaled: 0x1f0
  // becomes -16.
  int64_t imm9 = arm64_sign_extend((w >> 12) & 0x1ff, 9);
  switch (form) {
    case LdstForm::UnsignedOffset:
      // The 12-bit offset is unsigned and counts elements, so it is scaled by the access size:
      // with size 3, a field of 2 prints as 16.
      put_arm64_mem_offset(s, static_cast<int64_t>(((w >> 10) & 0xfff) << size));
      span_append(s, lit("]"));
      return true;
    case LdstForm::Unscaled:
      put_arm64_mem_offset(s, imm9);
      span_append(s, lit("]"));
      return true;
    case LdstForm::PreIndex:
      put_index_offset(s, imm9);
      span_append(s, lit("]!"));
      return true;
    case LdstForm::PostIndex:
      // The bracket closes before the offset because the base is used unchanged and updated
      // afterwards. The pre-index form keeps the offset inside and marks the update with an
      // exclamation mark.
      span_append(s, lit("]"));
      put_index_offset(s, imm9);
      return true;
    case LdstForm::RegisterOffset: {
      bool scaled = ((w >> 12) & 1) != 0;
      span_put_comma(s);
      put_arm64_gpr(s, (w >> 16) & 31, (option & 1) != 0, false);
      // Option 3 is a plain x index and shows only its shift. A scaled byte access prints lsl #0,
      // which keeps it distinct from the unscaled encoding.
      if (option == 3) {
        if (scaled) {
          span_append(s, lit(", lsl #"));
          span_put_dec(s, size);
        }
      } else {
        span_put_comma(s);
        put_arm64_extend(s, option);
        if (scaled) {
          span_append(s, lit(" #"));
          span_put_dec(s, size);
        }
      }
      span_append(s, lit("]"));
      return true;
    }
    case LdstForm::None: return false;
  }
  return false;
}

bool dis_arm64_ldr_literal(uint32_t w, uint64_t pc, TextSpan* s) {
  if ((w & 0x3b00'0000u) != 0x1800'0000u) return false;
  uint32_t v = (w >> 26) & 1;
  uint32_t opc = w >> 30;
  // opc 3 is a prefetch on the general side, and opc 2 is a q register on the vector side; neither
  // is printed.
  if ((v == 0 && opc == 3) || (v == 1 && opc >= 2)) return false;
  span_append(s, v == 0 && opc == 2 ? lit("ldrsw ") : lit("ldr "));
  if (v == 1) put_arm64_fpr(s, w & 31, opc);
  else put_arm64_gpr(s, w & 31, opc != 0, false);
  span_put_comma(s);
  // The field counts words from the address of the instruction itself. The cast to unsigned lets a
  // negative offset wrap: 0x7ffff is -1, so the target is pc - 4.
  span_put_hex(s, pc + static_cast<uint64_t>(arm64_sign_extend((w >> 5) & 0x7'ffffu, 19) * 4));
  return true;
}

bool dis_arm64_ldst_pair(uint32_t w, TextSpan* s) {
  if ((w & 0x3a00'0000u) != 0x2800'0000u) return false;
  uint32_t mode = (w >> 23) & 3;
  // Mode 0 is the non-temporal pair. The others are 1 post-index, 2 plain offset and 3 pre-index.
  if (mode == 0) return false;
  uint32_t v = (w >> 26) & 1;
  uint32_t opc = w >> 30;
  // Register kind: 0 w, 1 x, 2 s, 3 d.
  uint32_t kind = 0;
  if (v == 0 && opc == 0) kind = 0;
  else if (v == 0 && opc == 2) kind = 1;
  else if (v == 1 && opc == 0) kind = 2;
  else if (v == 1 && opc == 1) kind = 3;
  else return false;
  // Odd kinds are the 8-byte registers. The 7-bit offset counts registers: a field of 0x7e with x
  // registers is -2 x 8 = -16.
  int64_t scale = (kind & 1) != 0 ? 8 : 4;
  int64_t offset = arm64_sign_extend((w >> 15) & 0x7f, 7) * scale;
  span_append(s, ((w >> 22) & 1) != 0 ? lit("ldp ") : lit("stp "));
  const uint32_t regs[] = {w & 31, (w >> 10) & 31};
  // Each register is followed by a comma, and the last comma separates the pair from the base.
  for (uint32_t reg : regs) {
    if (kind >= 2) put_arm64_fpr(s, reg, kind - 2);
    else put_arm64_gpr(s, reg, kind == 1, false);
    span_put_comma(s);
  }
  put_arm64_mem_base(s, (w >> 5) & 31);
  switch (mode) {
    case 1:
      span_append(s, lit("]"));
      put_index_offset(s, offset);
      return true;
    case 2:
      put_arm64_mem_offset(s, offset);
      span_append(s, lit("]"));
      return true;
    default:
      put_index_offset(s, offset);
      span_append(s, lit("]!"));
      return true;
  }
}

// Each branch prints its mnemonic and operands and leaves a byte offset; the common tail adds it
// to pc and prints the target. Offsets count words in fields of 26, 19 or 14 bits, and a word that
// matches no branch returns with nothing printed.
bool dis_arm64_branch_imm(uint32_t w, uint64_t pc, TextSpan* s) {
  int64_t offset = 0;
  if ((w & 0x7c00'0000u) == 0x1400'0000u) {
    span_append(s, (w >> 31) != 0 ? lit("bl ") : lit("b "));
    offset = arm64_sign_extend(w & 0x03ff'ffffu, 26) * 4;
  } else if ((w & 0xff00'0010u) == 0x5400'0000u) {
    span_append(s, lit("b."));
    put_arm64_cond(s, w & 15);
    span_append(s, lit(" "));
    offset = arm64_sign_extend((w >> 5) & 0x7'ffffu, 19) * 4;
  } else if ((w & 0x7e00'0000u) == 0x3400'0000u) {
    span_append(s, ((w >> 24) & 1) != 0 ? lit("cbnz ") : lit("cbz "));
    put_arm64_gpr(s, w & 31, (w >> 31) != 0, false);
    span_put_comma(s);
    offset = arm64_sign_extend((w >> 5) & 0x7'ffffu, 19) * 4;
  } else if ((w & 0x7e00'0000u) == 0x3600'0000u) {
    span_append(s, ((w >> 24) & 1) != 0 ? lit("tbnz ") : lit("tbz "));
    put_arm64_gpr(s, w & 31, (w >> 31) != 0, false);
    span_put_comma(s);
    // The bit number is split: bit 31 is its top bit and bits 23..19 the rest. With bit 31 set and
    // 3 in the lower field the number is 35, and the same bit 31 makes the register an x register.
    span_put_imm(s, (w >> 31) * 32 + ((w >> 19) & 31));
    span_put_comma(s);
    offset = arm64_sign_extend((w >> 5) & 0x3fff, 14) * 4;
  } else {
    return false;
  }
  span_put_hex(s, pc + static_cast<uint64_t>(offset));
  return true;
}

bool dis_arm64_branch_reg_sys(uint32_t w, TextSpan* s) {
  // Clears only the Rn field, so the comparisons below demand an exact match of all other bits.
  uint32_t m = w & ~0x3e0u;
  uint32_t rn = (w >> 5) & 31;
  if (m == 0xd61f'0000u || m == 0xd63f'0000u) {
    span_append(s, m == 0xd61f'0000u ? lit("br ") : lit("blr "));
    put_arm64_gpr(s, rn, true, false);
  } else if (m == 0xd65f'0000u) {
    span_append(s, lit("ret"));
    // Register 30 is the default return address and is left out of the text.
    if (rn != 30) {
      span_append(s, lit(" "));
      put_arm64_gpr(s, rn, true, false);
    }
  } else if (w == 0xd400'0001u) {
    span_append(s, lit("svc #0x0"));
  } else if ((w & 0xffe0'001fu) == 0xd420'0000u) {
    span_append(s, lit("brk "));
    span_put_imm_hex(s, (w >> 5) & 0xffff);
  } else if (w <= 0xffff) {
    // The upper half of the word is zero, so an all-zero word prints as udf with 0.
    span_append(s, lit("udf "));
    span_put_imm_hex(s, w);
  } else if (w == 0xd503'201fu) {
    span_append(s, lit("nop"));
  } else {
    return false;
  }
  return true;
}

bool dis_arm64_adr(uint32_t w, uint64_t pc, TextSpan* s) {
  if ((w & 0x1f00'0000u) != 0x1000'0000u) return false;
  // The two low bits of the offset are stored apart, in bits 30..29: an upper field of 1 and a
  // lower field of 2 give 6.
  int64_t imm = arm64_sign_extend((((w >> 5) & 0x7'ffffu) << 2) | ((w >> 29) & 3), 21);
  bool page = (w >> 31) != 0;
  span_append(s, page ? lit("adrp ") : lit("adr "));
  put_arm64_gpr(s, w & 31, true, false);
  span_put_comma(s);
  // adrp counts 4096-byte pages from the page that holds pc. With pc = 0x1234 and an offset of 1
  // the target is 0x2000, so the low 12 bits of pc never reach the result.
  if (page) span_put_hex(s, (pc & ~uint64_t{0xfff}) + static_cast<uint64_t>(imm * 4096));
  else span_put_hex(s, pc + static_cast<uint64_t>(imm));
  return true;
}

}  // namespace listing
