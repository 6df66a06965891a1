#include "x64/o1_emit.h"

#include <cstring>

namespace x64 {

using check::FnCtx;
using check::ValueClass;

namespace {

// An instruction is built in a small array after one capacity check, so a
// failed growth leaves it out whole.
constexpr uint64_t kInstrRoom = 16;

struct Instr {
  uint8_t b[kInstrRoom];
  uint32_t n;
};

void put(Instr* in, uint8_t v) { in->b[in->n++] = v; }
void put_u32(Instr* in, uint32_t v) {
  for (uint32_t k = 0; k < 4; k++) put(in, static_cast<uint8_t>(v >> (8 * k)));
}

// The whole room is copied, as x64_emit_packed stores a whole word: a copy
// of known size is a few moves where one of in.n bytes was a library call,
// and the bytes past the instruction lie in reserved room that the next
// instruction overwrites.
void commit(FnCtx* c, const Instr& in) {
  if (!x64_code_reserve(c, kInstrRoom)) return;
  std::memcpy(c->code.region.base + c->code.length, in.b, kInstrRoom);
  c->code.length += in.n;
}

void put_opcode(Instr* in, uint32_t opcode) {
  if (opcode > 0xFF) put(in, 0x0F);
  put(in, static_cast<uint8_t>(opcode));
}

// ModRM (and SIB and displacement) of [base + index * 2^scale + disp].
void put_memory(Instr* in, Reg reg, Reg base, Reg index, uint32_t scale, int32_t disp) {
  bool disp8 = disp >= -128 && disp <= 127;
  uint8_t mod = disp == 0 && (base & 7) != 5 ? 0 : disp8 ? 1 : 2;
  if (index == kNoIndex) {
    put(in, static_cast<uint8_t>(mod << 6 | (reg & 7) << 3 | (base & 7)));
    if ((base & 7) == 4) put(in, 0x24);
  } else {
    put(in, static_cast<uint8_t>(mod << 6 | (reg & 7) << 3 | 4));
    put(in, static_cast<uint8_t>(scale << 6 | (index & 7) << 3 | (base & 7)));
  }
  if (mod == 1) put(in, static_cast<uint8_t>(disp));
  if (mod == 2) put_u32(in, static_cast<uint32_t>(disp));
}

void put_rex(Instr* in, uint32_t w, Reg reg, Reg index, Reg rm, bool force) {
  uint8_t bits = static_cast<uint8_t>(w << 3 | (reg >> 3 & 1) << 2 | (index >> 3 & 1) << 1 | (rm >> 3 & 1));
  if (bits != 0 || force) put(in, static_cast<uint8_t>(0x40 | bits));
}

bool is_high_byte_alias(Reg r) { return r >= 4 && r <= 7; }

}  // namespace

void x64_emit_rr64(FnCtx* c, uint32_t opcode, Reg rm, Reg reg) { x64_emit_rr(c, 1, opcode, reg, rm); }

namespace {

// The instructions of x64_emit_rm longer than 8 bytes, through the
// instruction buffer: out of line, so that the packed path needs no frame.
[[gnu::noinline]] void emit_rm_long(FnCtx* c, uint32_t w, uint32_t opcode, Reg reg, Reg base, int32_t disp,
                                    bool force_rex) {
  Instr in{};
  put_rex(&in, w, reg, 0, base, force_rex);
  put_opcode(&in, opcode);
  put_memory(&in, reg, base, kNoIndex, 0, disp);
  commit(c, in);
}

}  // namespace

// An instruction of at most 8 bytes (all but a two-byte opcode with a
// SIB byte and a 32-bit displacement) is built as one word for
// x64_emit_packed: the prefix and opcode bytes, then ModRM, SIB and
// displacement shifted past them.
void x64_emit_rm(FnCtx* c, uint32_t w, uint32_t opcode, Reg reg, Reg base, int32_t disp, bool force_rex) {
  uint32_t bits = w << 3 | (reg >> 3 & 1) << 2 | (base >> 3 & 1);
  bool disp8 = disp >= -128 && disp <= 127;
  uint32_t mod = disp == 0 && (base & 7) != 5 ? 0 : disp8 ? 1 : 2;
  uint64_t head = opcode & 0xFF;
  uint32_t head_length = 1;
  if (opcode > 0xFF) {
    head = head << 8 | 0x0F;
    head_length = 2;
  }
  if (bits != 0 || force_rex) {
    head = head << 8 | (0x40 | bits);
    head_length++;
  }
  uint64_t tail = mod << 6 | (reg & 7) << 3 | (base & 7);
  uint32_t tail_length = 1;
  if ((base & 7) == 4) {
    tail |= 0x24 << 8;
    tail_length = 2;
  }
  if (mod == 1) {
    tail |= uint64_t{static_cast<uint8_t>(disp)} << (8 * tail_length);
    tail_length += 1;
  } else if (mod == 2) {
    if (head_length + tail_length > 4) return emit_rm_long(c, w, opcode, reg, base, disp, force_rex);
    tail |= uint64_t{static_cast<uint32_t>(disp)} << (8 * tail_length);
    tail_length += 4;
  }
  x64_emit_packed(c, head | tail << (8 * head_length), head_length + tail_length);
}

void x64_emit_rm_sib(FnCtx* c, uint32_t w, uint32_t opcode, Reg reg, Reg base, Reg index, uint32_t scale,
                     int32_t disp, bool force_rex) {
  if (index == kNoIndex) {
    x64_emit_rm(c, w, opcode, reg, base, disp, force_rex);
    return;
  }
  Instr in{};
  put_rex(&in, w, reg, index, base, force_rex);
  put_opcode(&in, opcode);
  put_memory(&in, reg, base, index, scale & 3, disp);
  commit(c, in);
}

namespace {
// REX.W op ModRM disp8 of [rbp + disp8], as one word: the saves and
// restores of callee-saved registers and most spill slots take this form
// (about 28 k of them at 3 MiB of source), and the general encoder spends
// some 60 instructions on what is a few shifts here. rbp needs a
// displacement even when it is 0, so mod is always 1; REX.W makes the REX
// byte always present.
bool emit_rbp_disp8(FnCtx* c, uint32_t opcode, Reg reg, Reg base, int32_t disp) {
  if (base != kRbp || disp < -128 || disp > 127) return false;
  uint64_t word = (0x48u | (reg >> 3 & 1) << 2) | opcode << 8 | uint64_t{0x45u | (reg & 7) << 3} << 16 |
                  uint64_t{static_cast<uint8_t>(disp)} << 24;
  x64_emit_packed(c, word, 4);
  return true;
}
}  // namespace
void x64_load_qword(FnCtx* c, Reg reg, Reg base, int32_t disp) {
  if (!emit_rbp_disp8(c, 0x8B, reg, base, disp)) x64_emit_rm(c, 1, 0x8B, reg, base, disp, false);
}
void x64_store_qword(FnCtx* c, Reg base, int32_t disp, Reg reg) {
  if (!emit_rbp_disp8(c, 0x89, reg, base, disp)) x64_emit_rm(c, 1, 0x89, reg, base, disp, false);
}
void x64_lea(FnCtx* c, Reg reg, Reg base, int32_t disp) { x64_emit_rm(c, 1, 0x8D, reg, base, disp, false); }

void x64_lea_scaled(FnCtx* c, Reg reg, Reg base, Reg index, uint32_t scale) {
  x64_emit_rm_sib(c, 1, 0x8D, reg, base, index, scale, 0, false);
}

void x64_group3(FnCtx* c, uint32_t w, uint32_t digit, Reg reg) { x64_emit_rr(c, w, 0xF7, digit, reg); }

namespace {

// imul dst, index, size (48 69 /r id): an element offset of a size no lea
// scale gives.
void index_times_size(FnCtx* c, Reg dst, Reg index, uint32_t size) {
  Instr in{};
  put_rex(&in, 1, dst, 0, index, false);
  put(&in, 0x69);
  put(&in, static_cast<uint8_t>(0xC0 | (dst & 7) << 3 | (index & 7)));
  put_u32(&in, size);
  commit(c, in);
}

}  // namespace

void x64_scaled_add(FnCtx* c, Reg dst, Reg base, Reg index, uint32_t size) {
  switch (size) {
    case 1:
    case 2:
    case 4:
    case 8:
      x64_lea_scaled(c, dst, base, index, static_cast<uint32_t>(__builtin_ctz(size)));
      return;
    default:
      break;
  }
  // imul dst, index, imm32; add dst, base.
  index_times_size(c, dst, index, size);
  x64_emit_rr(c, 1, 0x01, base, dst);
}

void x64_scaled_lea(FnCtx* c, Reg dst, Reg base, Reg index, uint32_t size, int32_t disp) {
  switch (size) {
    case 1:
    case 2:
    case 4:
    case 8:
      x64_emit_rm_sib(c, 1, 0x8D, dst, base, index, static_cast<uint32_t>(__builtin_ctz(size)), disp, false);
      return;
    default:
      break;
  }
  index_times_size(c, dst, index, size);
  x64_emit_rm_sib(c, 1, 0x8D, dst, base, dst, 0, disp, false);
}

uint32_t x64_store_imm_width(ValueClass cls) {
  switch (cls) {
    case check::kClassU8:
    case check::kClassI8:
      return 1;
    case check::kClassU16:
    case check::kClassI16:
      return 2;
    case check::kClassU32:
    case check::kClassI32:
    case check::kClassI8To32:
    case check::kClassI16To32:
      return 4;
    case check::kClassWord:
      return 8;
    case check::kClassMemory:
    case check::kClassPair:
      break;
  }
  return 0;
}

bool x64_store_imm_fits(ValueClass cls, uint64_t value) {
  uint32_t width = x64_store_imm_width(cls);
  if (width == 8) return static_cast<int64_t>(value) == static_cast<int32_t>(value);
  return width != 0;
}

// At most 13 bytes: 66, REX, C7, ModRM, SIB, disp32 and imm32 (a word
// store has no 66 and an imm32 at most).
void x64_store_imm_class(FnCtx* c, ValueClass cls, const Address& a, uint64_t value) {
  uint32_t width = x64_store_imm_width(cls);
  Instr in{};
  if (width == 2) put(&in, 0x66);
  put_rex(&in, width == 8 ? 1 : 0, 0, a.index == kNoIndex ? 0 : a.index, a.base, false);
  put(&in, width == 1 ? 0xC6 : 0xC7);
  put_memory(&in, 0, a.base, a.index, a.scale & 3, a.disp);
  uint32_t imm_bytes = width < 4 ? width : 4;
  for (uint32_t k = 0; k < imm_bytes; k++) put(&in, static_cast<uint8_t>(value >> (8 * k)));
  commit(c, in);
}

// At most 13 bytes, as the immediate store: 66, REX, 81, ModRM, SIB,
// disp32 and imm32.
void x64_cmp_imm_class(FnCtx* c, ValueClass cls, const Address& a, int32_t imm) {
  uint32_t width = x64_store_imm_width(cls);
  // A byte takes its immediate whole; wider ones sign-extend an imm8.
  bool short_imm = width == 1 || (imm >= -128 && imm <= 127);
  Instr in{};
  if (width == 2) put(&in, 0x66);
  put_rex(&in, width == 8 ? 1 : 0, 0, a.index == kNoIndex ? 0 : a.index, a.base, false);
  put(&in, width == 1 ? 0x80 : short_imm ? 0x83 : 0x81);
  put_memory(&in, 7, a.base, a.index, a.scale & 3, a.disp);
  uint32_t imm_bytes = short_imm ? 1 : width < 4 ? width : 4;
  for (uint32_t k = 0; k < imm_bytes; k++) put(&in, static_cast<uint8_t>(static_cast<uint32_t>(imm) >> (8 * k)));
  commit(c, in);
}

namespace {

// The load of each class: operand size and opcode.
struct ClassForm {
  uint32_t w;
  uint32_t opcode;
};

ClassForm load_form(ValueClass cls) {
  switch (cls) {
    case check::kClassU8:
      return {0, 0x0FB6};
    case check::kClassI8:
      return {1, 0x0FBE};
    case check::kClassU16:
      return {0, 0x0FB7};
    case check::kClassI16:
      return {1, 0x0FBF};
    case check::kClassU32:
      return {0, 0x8B};
    case check::kClassI32:
      return {1, 0x63};
    case check::kClassI8To32:
      return {0, 0x0FBE};
    case check::kClassI16To32:
      return {0, 0x0FBF};
    case check::kClassMemory:
    case check::kClassWord:
    case check::kClassPair:
      return {1, 0x8B};
  }
  // A class number beyond the table: the whole word.
  return {1, 0x8B};
}

}  // namespace

void x64_load_class(FnCtx* c, ValueClass cls, Reg dst, const Address& a) {
  ClassForm f = load_form(cls);
  x64_emit_rm_sib(c, f.w, f.opcode, dst, a.base, a.index, a.scale, a.disp, false);
}

void x64_store_class(FnCtx* c, ValueClass cls, const Address& a, Reg src) {
  switch (cls) {
    case check::kClassU8:
    case check::kClassI8:
      x64_emit_rm_sib(c, 0, 0x88, src, a.base, a.index, a.scale, a.disp, is_high_byte_alias(src));
      return;
    case check::kClassU16:
    case check::kClassI16:
      x64_emit_byte(c, 0x66);
      x64_emit_rm_sib(c, 0, 0x89, src, a.base, a.index, a.scale, a.disp, false);
      return;
    // Classes 9 and 10 come only from merged loads; a store of one writes
    // the 32 bits the value has.
    case check::kClassU32:
    case check::kClassI32:
    case check::kClassI8To32:
    case check::kClassI16To32:
      x64_emit_rm_sib(c, 0, 0x89, src, a.base, a.index, a.scale, a.disp, false);
      return;
    case check::kClassMemory:
    case check::kClassWord:
    case check::kClassPair:
      break;
  }
  x64_emit_rm_sib(c, 1, 0x89, src, a.base, a.index, a.scale, a.disp, false);
}

namespace {

// How x64_extend_class brings a register to each class: the opcode bytes
// as they go in front of ModRM (0F first), their count, REX.W, whether the
// byte-register rule of x64_emit_rr applies, and whether the source is the
// ModRM reg field (mov r/m32, r32). Length 0 is the plain 64-bit move.
struct ExtendForm {
  uint16_t opcode;
  uint8_t length;
  uint8_t w;
  bool byte_form;
  bool source_in_reg;
};

constexpr ExtendForm extend_form_of(ValueClass cls) {
  switch (cls) {
    case check::kClassU8:
      return {0xB60F, 2, 0, true, false};
    case check::kClassI8:
      return {0xBE0F, 2, 1, false, false};
    case check::kClassU16:
      return {0xB70F, 2, 0, false, false};
    case check::kClassI16:
      return {0xBF0F, 2, 1, false, false};
    // Emitted even for dst = src: writing the low half clears the upper.
    case check::kClassU32:
      return {0x89, 1, 0, false, true};
    case check::kClassI32:
      return {0x63, 1, 1, false, false};
    case check::kClassI8To32:
      return {0xBE0F, 2, 0, false, false};
    case check::kClassI16To32:
      return {0xBF0F, 2, 0, false, false};
    case check::kClassMemory:
    case check::kClassWord:
    case check::kClassPair:
      break;
  }
  return {0, 0, 1, false, false};
}

// Indexed by the class byte; a number beyond the classes moves the whole
// word, as the switch it replaces did.
struct ExtendForms {
  ExtendForm row[256];
};

constexpr ExtendForms make_extend_forms() {
  ExtendForms t{};
  for (uint32_t k = 0; k < 256; k++) t.row[k] = extend_form_of(static_cast<ValueClass>(k));
  return t;
}

constexpr ExtendForms kExtendForms = make_extend_forms();

}  // namespace

// About 16 k calls at 3 MiB of source with the class known only at run
// time: one row replaces the switch and the out-of-line load form, and the
// bytes are those x64_emit_rr builds for the same operands.
void x64_extend_class(FnCtx* c, ValueClass cls, Reg dst, Reg src) {
  const ExtendForm& f = kExtendForms.row[static_cast<uint8_t>(cls)];
  if (f.length == 0) return x64_mov_reg(c, dst, src);
  Reg reg = f.source_in_reg ? src : dst;
  Reg rm = f.source_in_reg ? dst : src;
  uint32_t bits = uint32_t{f.w} << 3 | (reg >> 3 & 1) << 2 | (rm >> 3 & 1);
  uint64_t word = f.opcode;
  uint32_t n = f.length;
  bool high_byte_alias = (reg >= 4 && reg <= 7) || (rm >= 4 && rm <= 7);
  if (bits != 0 || (f.byte_form && high_byte_alias)) {
    word = word << 8 | (0x40 | bits);
    n++;
  }
  word |= uint64_t{0xC0 | (reg & 7) << 3 | (rm & 7)} << (8 * n);
  x64_emit_packed(c, word, n + 1);
}

}  // namespace x64
