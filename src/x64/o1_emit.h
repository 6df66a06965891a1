// The general-register instruction forms of the optimising generator: the
// encoders for register and memory operands with any of the sixteen
// registers, and loads, stores and moves by ValueClass. Unlike the fixed templates of emit.h, these take
// register numbers and build the REX, ModRM and SIB bytes themselves.
//
// Every routine appends to the code buffer of the context; when the buffer
// cannot grow the instruction is left out and the state's out_of_memory flag
// is set (the generator tests it once, at the end of the function).
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/ir.h"
#include "x64/emit.h"

namespace x64 {

// Opcodes above 255 are two-byte 0F opcodes: 0F then the low byte.
inline constexpr uint32_t kOp0F = 0x0F00;
// "No index register" in a memory operand.
inline constexpr Reg kNoIndex = 255;

// A memory operand [base + index * 2^scale + disp]; index kNoIndex for none.
struct Address {
  Reg base;
  Reg index;
  uint32_t scale;
  int32_t disp;
};

// [REX] [0F] op ModRM(reg, rm), register-direct. The REX byte also appears
// for 32-bit movzx r32, r8 (0F B6) and mov r/m8, r8 (88) when either
// register is 4 to 7, so that spl, bpl, sil and dil are meant.
// At most four bytes (REX, 0F, opcode, ModRM), built as one word for
// x64_emit_packed. Inline: most callers pass a constant w and opcode, and
// the opcode's length and the byte-register test then fold away (about
// 68 k register forms at 3 MiB of source). The prefix bytes go in front of
// the opcode as it grows leftwards.
inline void x64_emit_rr(check::FnCtx* c, uint32_t w, uint32_t opcode, Reg reg, Reg rm) {
  uint32_t bits = w << 3 | (reg >> 3 & 1) << 2 | (rm >> 3 & 1);
  uint64_t word = opcode & 0xFF;
  uint32_t n = 1;
  if (opcode > 0xFF) {
    word = word << 8 | 0x0F;
    n = 2;
  }
  bool byte_form = opcode == 0x0FB6 || opcode == 0x88;
  bool high_byte_alias = (reg >= 4 && reg <= 7) || (rm >= 4 && rm <= 7);
  if (bits != 0 || (w == 0 && byte_form && high_byte_alias)) {
    word = word << 8 | (0x40 | bits);
    n++;
  }
  word |= uint64_t{0xC0 | (reg & 7) << 3 | (rm & 7)} << (8 * n);
  x64_emit_packed(c, word, n + 1);
}
void x64_emit_rr64(check::FnCtx* c, uint32_t opcode, Reg rm, Reg reg);
// [REX] [0F] op ModRM [SIB 24] [disp8/disp32] on [base + disp].
void x64_emit_rm(check::FnCtx* c, uint32_t w, uint32_t opcode, Reg reg, Reg base, int32_t disp, bool force_rex);
// The same with an index register; index kNoIndex falls back to
// x64_emit_rm.
void x64_emit_rm_sib(check::FnCtx* c, uint32_t w, uint32_t opcode, Reg reg, Reg base, Reg index, uint32_t scale,
                     int32_t disp, bool force_rex);

// REX.W, 89, ModRM of mov dst, src as one word, at dst << 4 | src: one load
// instead of a dozen shifts and ors for the generators' most frequent
// instruction (about 86 k of them at 3 MiB of source). The encoding reads
// only bits 0 to 3 of either register, so indexing by reg & 15 changes
// nothing.
struct MovRegWords {
  uint32_t w[256];
};

constexpr MovRegWords make_mov_reg_words() {
  MovRegWords t{};
  for (uint32_t dst = 0; dst < 16; dst++) {
    for (uint32_t src = 0; src < 16; src++) {
      uint32_t rex = 0x48 | (src >> 3 & 1) << 2 | (dst >> 3 & 1);
      uint32_t modrm = 0xC0 | (src & 7) << 3 | (dst & 7);
      t.w[dst << 4 | src] = rex | 0x89 << 8 | modrm << 16;
    }
  }
  return t;
}

inline constexpr MovRegWords kMovRegWords = make_mov_reg_words();

// mov dst, src (64-bit); nothing when they are the same register. Inline:
// the call was about a third of its cost at its 90 k uses.
inline void x64_mov_reg(check::FnCtx* c, Reg dst, Reg src) {
  if (dst == src) return;
  x64_emit_packed(c, kMovRegWords.w[(dst & 15) << 4 | (src & 15)], 3);
}
// reg = value in the shortest form: xor r32, r32 / mov r32, imm32 /
// mov r64, imm64. Inline: nearly every constant of the optimising
// generator comes through here (about 46 k at 3 MiB of source), and each
// form is one or two packed words.
inline void x64_load_imm(check::FnCtx* c, Reg reg, uint64_t value) {
  if (value == 0) {
    x64_emit_rr(c, 0, 0x31, reg, reg);
    return;
  }
  if (value <= 0xFFFFFFFFu) {
    // mov r32, imm32 (which zero-extends) as one packed word, with REX.B
    // for r8 to r15.
    if (reg < 8) {
      x64_emit_packed(c, uint64_t{0xB8u + reg} | value << 8, 5);
    } else {
      x64_emit_packed(c, 0x41u | uint64_t{0xB8u + (reg & 7)} << 8 | value << 16, 6);
    }
    return;
  }
  // mov r64, imm64: REX.W (with B for r8 to r15), B8+r and the eight bytes,
  // as two packed words.
  x64_emit_packed(c, uint64_t{0x48u | (reg >> 3 & 1)} | uint64_t{0xB8u + (reg & 7)} << 8 | value << 16, 8);
  x64_emit_packed(c, value >> 48, 2);
}
void x64_load_qword(check::FnCtx* c, Reg reg, Reg base, int32_t disp);
void x64_store_qword(check::FnCtx* c, Reg base, int32_t disp, Reg reg);
void x64_lea(check::FnCtx* c, Reg reg, Reg base, int32_t disp);
// lea reg, [base + index * 2^scale].
void x64_lea_scaled(check::FnCtx* c, Reg reg, Reg base, Reg index, uint32_t scale);
// [REX] F7 /digit reg: 2 not, 3 neg, 6 div, 7 idiv.
void x64_group3(check::FnCtx* c, uint32_t w, uint32_t digit, Reg reg);
// dst = base + index * size: one lea for sizes 1, 2, 4, 8; else imul dst,
// index, size then add dst, base (dst must not be base then).
void x64_scaled_add(check::FnCtx* c, Reg dst, Reg base, Reg index, uint32_t size);

// dst = the value of class cls at the address (zero- or sign-extended).
void x64_load_class(check::FnCtx* c, check::ValueClass cls, Reg dst, const Address& a);
// The low bytes of src (the class's width) to the address.
void x64_store_class(check::FnCtx* c, check::ValueClass cls, const Address& a, Reg src);
// The bytes a store of the class writes as one immediate store: 1, 2, 4 or
// 8; 0 for the classes stored otherwise (a pair, a memory value).
uint32_t x64_store_imm_width(check::ValueClass cls);
// A store of value in the class's width can take it as an immediate: its
// low bytes, or for a whole word a sign-extended imm32.
bool x64_store_imm_fits(check::ValueClass cls, uint64_t value);
// mov [a], imm in the class's width (x64_store_imm_fits must hold): C6 /0
// ib, 66 C7 /0 iw, C7 /0 id or REX.W C7 /0 id.
void x64_store_imm_class(check::FnCtx* c, check::ValueClass cls, const Address& a, uint64_t value);
// cmp [a], imm in the class's width (one of U8 to Word; imm within the
// width): 80 /7 ib, 66 83 /7 ib or 66 81 /7 iw, 83 /7 ib or 81 /7 id, and
// the same with REX.W for a word.
void x64_cmp_imm_class(check::FnCtx* c, check::ValueClass cls, const Address& a, int32_t imm);
// dst = base + index * size + disp: one lea for sizes 1, 2, 4, 8; else
// imul dst, index, size then lea dst, [base + dst + disp] (dst must not be
// base then).
void x64_scaled_lea(check::FnCtx* c, Reg dst, Reg base, Reg index, uint32_t size, int32_t disp);
// dst = src brought to the class; mov r32, r32 for u32 even when dst = src.
void x64_extend_class(check::FnCtx* c, check::ValueClass cls, Reg dst, Reg src);

}  // namespace x64
