#include "x64/decode.h"

#include "runtime/fmt.h"
#include "x64/sse.h"

namespace x64 {

namespace {

// One call's decoder and names.
struct Dec {
  X86Decoder* d;
  X86DecodeState* s;
  ListingSymbols* symbols;
};

bool decode_insn(Dec* c, X86Insn* out);
bool x86_put_bad(Dec* c, X86Insn* out);

}  // namespace

bool x86_decode(X86Decoder* d, const uint8_t* code, uint64_t length, uint64_t offset, ListingSymbols* symbols,
                X86Insn* out) {
  X86DecodeState* s = &d->s;
  *s = X86DecodeState{};
  s->code = code;
  s->code_length = length;
  s->start = offset;
  s->position = offset;
  s->base = -1;
  s->index = -1;
  s->scale = 1;
  d->text.length = 0;
  Dec c{d, s, symbols};
  return decode_insn(&c, out);
}

mem::Bytes x86_insn_text(const X86Decoder* d) { return mem::buffer_bytes(&d->text); }

namespace {

// --- Reading bytes. A read at or past the end gives 0 and marks the
// instruction as running out of bytes (which makes it bad).

uint8_t x86_peek(X86DecodeState* s, uint64_t at) {
  if (at >= s->code_length) {
    s->out_of_bytes = 1;
    return 0;
  }
  return s->code[at];
}

uint8_t x86_next_u8(X86DecodeState* s) { return x86_peek(s, s->position++); }

uint64_t next_le(X86DecodeState* s, uint32_t bytes) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < bytes; i++) v |= uint64_t{x86_next_u8(s)} << (8 * i);
  return v;
}

uint16_t x86_next_u16(X86DecodeState* s) { return static_cast<uint16_t>(next_le(s, 2)); }
uint32_t x86_next_u32(X86DecodeState* s) { return static_cast<uint32_t>(next_le(s, 4)); }
uint64_t x86_next_u64(X86DecodeState* s) { return next_le(s, 8); }

uint8_t rex_w(const X86DecodeState* s) { return (s->rex >> 3) & 1; }

// Packed conversions whose two vector operands differ in width: under
// VEX.L one of them is a ymm register (or 32 bytes of memory) and the
// other an xmm register (or 16 bytes), though their lines give the narrow
// side a W code of size q (its width without VEX.L).
enum HalfWidth : uint8_t {
  kFullWidth = 0,
  // cvtps2pd, cvtdq2pd, cvtph2ps widen W into V; cvtps2ph narrows V into W.
  kHalfW = 1,
  // cvtpd2ps narrows W into V.
  kHalfV = 2,
};

uint8_t x86_half_width(const X86DecodeState* s) {
  uint32_t prefix = s->operand_size_taken ? 1 : s->repeat_taken ? (s->repeat == 0xF3 ? 2 : 3) : 0;
  if (s->map == 1 && s->opcode == 0x5A) return prefix == 0 ? kHalfW : prefix == 1 ? kHalfV : kFullWidth;
  if (s->map == 1 && s->opcode == 0xE6 && prefix == 2) return kHalfW;
  if (s->map == 2 && s->opcode == 0x13 && prefix == 1) return kHalfW;
  if (s->map == 3 && s->opcode == 0x1D && prefix == 1) return kHalfW;
  return kFullWidth;
}
uint8_t rex_r(const X86DecodeState* s) { return (s->rex >> 2) & 1; }
uint8_t rex_x(const X86DecodeState* s) { return (s->rex >> 1) & 1; }
uint8_t rex_b(const X86DecodeState* s) { return s->rex & 1; }

// --- Text output. A failed append sets text_failed, which stays set.

void x86_put(Dec* c, mem::Bytes b) {
  if (!mem::buffer_append(&c->d->text, b.ptr, b.len)) c->d->text_failed = 1;
}

void x86_put_char(Dec* c, uint8_t ch) {
  if (!mem::buffer_push_byte(&c->d->text, ch)) c->d->text_failed = 1;
}

void put_hex(Dec* c, uint64_t v) {
  uint8_t digits[fmt::HEX_DIGITS];
  x86_put(c, fmt::hex(v, digits));
}

// Below 65536 in decimal, above as "0x" and hex.
void x86_put_unsigned(Dec* c, uint64_t v) {
  if (v < 65536) {
    uint8_t digits[fmt::DEC_DIGITS];
    x86_put(c, fmt::dec(v, digits));
    return;
  }
  x86_put(c, mem::lit("0x"));
  put_hex(c, v);
}

uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

void x86_put_signed(Dec* c, int64_t v) {
  if (v < 0) x86_put_char(c, '-');
  x86_put_unsigned(c, magnitude(v));
}

void x86_put_signed_plus(Dec* c, int64_t v) {
  x86_put_char(c, v < 0 ? '-' : '+');
  x86_put_unsigned(c, magnitude(v));
}

void x86_put_label(Dec* c, uint64_t target) {
  x86_put(c, mem::lit(".L"));
  put_hex(c, target);
}

// --- Sizes of operands from their size letters.

uint32_t x86_gpr_size(const X86DecodeState* s, uint8_t letter) {
  switch (letter) {
    case 'b': return 8;
    case 'w': return 16;
    case 'd': return 32;
    case 'q': return 64;
    case 'o': return 128;
    case 'y': return rex_w(s) ? 64 : 32;
    default: return rex_w(s) ? 64 : s->operand_size ? 16 : 32;
  }
}

uint32_t x86_vec_size(const X86DecodeState* s, uint8_t letter) {
  bool wide = s->vex && s->vex_l && !s->scalar && (letter == 'x' || letter == 'o');
  return wide ? 256 : 128;
}

uint32_t x86_mem_size(const X86DecodeState* s, uint8_t letter) {
  if (s->half_width == kHalfW && s->vex && s->vex_l) return 128;
  // vfmadd213ss (W clear) reads a dword, vfmadd213sd a qword.
  if (s->map == 2 && s->opcode == 0xA9 && !rex_w(s)) return 32;
  return letter == 'x' || letter == 'o' ? x86_vec_size(s, letter) : x86_gpr_size(s, letter);
}

// --- Registers and memory operands.

// Entry n of a blank-padded name table, trailing blanks dropped.
mem::Bytes table_name(mem::Bytes table, uint32_t width, uint32_t n) {
  mem::Bytes name{table.ptr + uint64_t{n} * width, width};
  while (name.len > 0 && name.ptr[name.len - 1] == ' ') name.len--;
  return name;
}

void x86_put_reg(Dec* c, uint32_t n, uint32_t size) {
  switch (size) {
    case 64: x86_put(c, table_name(mem::lit(x86_regs_64), 4, n)); return;
    case 16: x86_put(c, table_name(mem::lit(x86_regs_16), 4, n)); return;
    case 8:
      // Without a REX byte (VEX counts as none) 4 to 7 are ah, ch, dh, bh.
      if (n >= 4 && n <= 7 && !c->s->rex_present) {
        x86_put(c, table_name(mem::lit(x86_regs_8h), 4, n - 4));
      } else {
        x86_put(c, table_name(mem::lit(x86_regs_8), 4, n));
      }
      return;
    case 128: x86_put(c, table_name(mem::lit(x86_regs_xmm), 5, n)); return;
    case 256: x86_put(c, table_name(mem::lit(x86_regs_ymm), 5, n)); return;
    default: x86_put(c, table_name(mem::lit(x86_regs_32), 4, n)); return;
  }
}

mem::Bytes x86_size_word(uint32_t size) {
  switch (size) {
    case 8: return mem::lit("byte ");
    case 16: return mem::lit("word ");
    case 32: return mem::lit("dword ");
    case 64: return mem::lit("qword ");
    case 256: return mem::lit("ymmword ");
    default: return mem::lit("xmmword ");
  }
}

// Looks for a name at exactly `offset`, moving the cursor over smaller
// offsets but never past the name it finds.
bool x86_symbol_at(Dec* c, uint64_t offset) {
  X86DecodeState* s = c->s;
  s->symbol_found = 0;
  ListingSymbols* sym = c->symbols;
  if (sym == nullptr) return false;
  while (sym->cursor < sym->offsets.len && sym->offsets.ptr[sym->cursor] < offset) sym->cursor++;
  if (sym->cursor < sym->offsets.len && sym->offsets.ptr[sym->cursor] == offset) {
    s->symbol_found = 1;
    s->symbol_index = sym->cursor;
    sym->taken++;
  }
  return s->symbol_found != 0;
}

void x86_put_symbol(Dec* c) {
  const ListingSymbols* sym = c->symbols;
  uint64_t i = c->s->symbol_index;
  x86_put(c, mem::Bytes{sym->name_text.ptr + sym->name_starts.ptr[i], sym->name_lengths.ptr[i]});
}

// A memory operand, with its size word when size is not 0.
void x86_put_mem(Dec* c, uint32_t size) {
  X86DecodeState* s = c->s;
  if (size != 0) x86_put(c, x86_size_word(size));
  x86_put_char(c, '[');
  if (s->has_disp32 && x86_symbol_at(c, s->disp32_position)) {
    x86_put_symbol(c);
    x86_put_char(c, ']');
    return;
  }
  bool printed = false;
  if (s->rip_relative) {
    x86_put(c, mem::lit("rip"));
    printed = true;
  }
  if (s->base >= 0) {
    x86_put(c, table_name(mem::lit(x86_regs_64), 4, static_cast<uint32_t>(s->base)));
    printed = true;
  }
  if (s->index >= 0) {
    if (printed) x86_put_char(c, '+');
    x86_put(c, table_name(mem::lit(x86_regs_64), 4, static_cast<uint32_t>(s->index)));
    if (s->scale != 1) {
      x86_put_char(c, '*');
      x86_put_char(c, static_cast<uint8_t>('0' + s->scale));
    }
    printed = true;
  }
  if (printed) {
    if (s->displacement != 0 || s->rip_relative) x86_put_signed_plus(c, s->displacement);
  } else {
    // An absolute address: the displacement as a 64-bit value.
    x86_put(c, mem::lit("0x"));
    put_hex(c, static_cast<uint64_t>(s->displacement));
  }
  x86_put_char(c, ']');
}

void x86_put_rm(Dec* c, uint32_t size, bool forced) {
  X86DecodeState* s = c->s;
  if (!s->memory) {
    x86_put_reg(c, s->rm, size);
    return;
  }
  x86_put_mem(c, forced || s->size_word ? size : 0);
}

void x86_put_imm(Dec* c, uint8_t letter) {
  X86DecodeState* s = c->s;
  switch (letter) {
    case 'b': x86_put_unsigned(c, x86_next_u8(s)); return;
    case 's': x86_put_signed(c, static_cast<int8_t>(x86_next_u8(s))); return;
    case 'w': x86_put_unsigned(c, x86_next_u16(s)); return;
    case 'z':
      if (s->operand_size && !rex_w(s)) {
        x86_put_signed(c, static_cast<int16_t>(x86_next_u16(s)));
      } else {
        x86_put_signed(c, static_cast<int32_t>(x86_next_u32(s)));
      }
      return;
    default:
      if (rex_w(s)) {
        x86_put_unsigned(c, x86_next_u64(s));
      } else if (s->operand_size) {
        x86_put_unsigned(c, x86_next_u16(s));
      } else {
        x86_put_unsigned(c, x86_next_u32(s));
      }
      return;
  }
}

void x86_put_branch(Dec* c, int64_t displacement, uint64_t field) {
  X86DecodeState* s = c->s;
  s->relative = 1;
  if (x86_symbol_at(c, field)) {
    s->named = 1;
    x86_put_symbol(c);
    return;
  }
  int64_t target = static_cast<int64_t>(s->position) + displacement;
  if (target >= 0 && static_cast<uint64_t>(target) <= s->code_length) {
    s->has_target = 1;
    s->target = static_cast<uint64_t>(target);
    x86_put_label(c, s->target);
    return;
  }
  x86_put_char(c, '$');
  x86_put_signed_plus(c, target - static_cast<int64_t>(s->start));
}

void x86_put_operand(Dec* c, uint8_t letter, uint8_t size) {
  X86DecodeState* s = c->s;
  switch (letter) {
    case 'E': x86_put_rm(c, x86_gpr_size(s, size), false); return;
    case 'T': x86_put_rm(c, x86_gpr_size(s, size), true); return;
    case 'G': x86_put_reg(c, s->reg, x86_gpr_size(s, size)); return;
    case 'M': x86_put_mem(c, 0); return;
    case 'Z': {
      uint32_t bits = x86_gpr_size(s, size);
      // push/pop take 16-bit registers under 66, never 32-bit ones.
      if (size == 'q' && s->operand_size && !rex_w(s)) bits = 16;
      x86_put_reg(c, (s->opcode & 7u) | uint32_t{rex_b(s)} << 3, bits);
      return;
    }
    case 'V': x86_put_reg(c, s->reg, s->half_width == kHalfV ? 128 : x86_vec_size(s, size)); return;
    case 'U': x86_put_reg(c, s->rm, x86_vec_size(s, size)); return;
    case 'H': x86_put_reg(c, s->vvvv, x86_vec_size(s, size)); return;
    case 'W':
      if (s->memory) {
        x86_put_mem(c, x86_mem_size(s, size));
      } else {
        x86_put_reg(c, s->rm, x86_vec_size(s, size));
      }
      return;
    case 'I':
      if (size == '1') {
        x86_put_char(c, '1');
      } else {
        x86_put_imm(c, size);
      }
      return;
    case 'J': {
      uint64_t field = s->position;
      int64_t displacement = size == 'b' ? int64_t{static_cast<int8_t>(x86_next_u8(s))}
                                         : int64_t{static_cast<int32_t>(x86_next_u32(s))};
      x86_put_branch(c, displacement, field);
      return;
    }
    case 'A': x86_put(c, mem::lit("al")); return;
    case 'C': x86_put(c, mem::lit("cl")); return;
    case 'r': x86_put_reg(c, 0, x86_gpr_size(s, 'v')); return;
    // The tables hold no other letter.
    default: return;
  }
}

void x86_read_modrm(X86DecodeState* s) {
  uint8_t b = x86_next_u8(s);
  s->mod = b >> 6;
  s->reg = static_cast<uint8_t>(((b >> 3) & 7) | rex_r(s) << 3);
  s->rm = b & 7;
  s->memory = s->mod != 3;
  s->base = -1;
  s->index = -1;
  s->scale = 1;
  s->displacement = 0;
  s->rip_relative = 0;
  s->has_disp32 = 0;
  if (s->mod == 3) {
    s->rm = static_cast<uint8_t>(s->rm | rex_b(s) << 3);
    return;
  }
  uint8_t base_field = s->rm;
  if (s->rm == 4) {
    uint8_t sib = x86_next_u8(s);
    s->scale = static_cast<uint8_t>(1u << (sib >> 6));
    int32_t index = ((sib >> 3) & 7) | rex_x(s) << 3;
    // Index 4 (rsp) means none; r12 (4 with REX.X) is a real index.
    if (index != 4) s->index = index;
    base_field = sib & 7;
  }
  if (!(s->mod == 0 && base_field == 5)) s->base = base_field | rex_b(s) << 3;
  s->rip_relative = s->mod == 0 && s->rm == 5;
  if (s->mod == 1) {
    s->displacement = static_cast<int8_t>(x86_next_u8(s));
  } else if (s->mod == 2 || (s->mod == 0 && base_field == 5)) {
    s->disp32_position = s->position;
    s->has_disp32 = 1;
    s->displacement = static_cast<int32_t>(x86_next_u32(s));
  }
}

// Walks the operand codes (letter, size letter, comma): the size-word,
// scalar and sse facts, then the ModRM byte when a code needs one.
void x86_scan_operands(X86DecodeState* s, mem::Bytes ops) {
  bool modrm = false;
  s->size_word = 1;
  for (uint64_t i = 0; i + 1 < ops.len; i += 3) {
    uint8_t letter = ops.ptr[i];
    uint8_t size = ops.ptr[i + 1];
    if (letter == 'G' || letter == 'Z' || letter == 'A' || letter == 'r') s->size_word = 0;
    bool narrow = size == 'd' || size == 'q';
    if (letter == 'T' || ((letter == 'W' || letter == 'U') && narrow)) s->scalar = 1;
    if (letter == 'V' || letter == 'W' || letter == 'U') s->sse = 1;
    switch (letter) {
      case 'E':
      case 'G':
      case 'T':
      case 'M':
      case 'V':
      case 'W':
      case 'U':
      case 'K': modrm = true; break;
      default: break;
    }
  }
  // The narrow side's q code does not make a packed conversion scalar.
  s->half_width = x86_half_width(s);
  if (s->half_width != kFullWidth) s->scalar = 0;
  s->memory = 0;
  s->reg = 0;
  s->rm = 0;
  if (modrm) x86_read_modrm(s);
}

// Whether the operand list holds a code of this letter.
bool has_code(mem::Bytes ops, uint8_t letter) {
  for (uint64_t i = 0; i + 1 < ops.len; i += 3) {
    if (ops.ptr[i] == letter) return true;
  }
  return false;
}

// 2: vvvv names the destination (shifts by immediate); 1: vvvv is the
// first source; 0: vvvv is unused.
uint32_t x86_vvvv_role(const X86DecodeState* s) {
  if (!s->vex) return 0;
  if (s->map == 1 && s->vex_pp == 1 && s->opcode >= 0x71 && s->opcode <= 0x73) return 2;
  // movss/movsd merge with vvvv only between registers; loads and stores
  // leave it unused.
  if (s->map == 1 && (s->opcode == 0x10 || s->opcode == 0x11) && (s->vex_pp == 2 || s->vex_pp == 3)) {
    return s->mod == 3 ? 1 : 0;
  }
  return takes_vex_source(s->vex_pp, s->map, s->opcode) ? 1 : 0;
}

bool x86_vex_valid(const X86DecodeState* s) {
  if (!s->sse) return false;
  if (s->vex_l && is_movd_movq_form(s->vex_pp, s->map, s->opcode)) return false;
  return x86_vvvv_role(s) != 0 || s->vvvv == 0;
}

bool x86_lock_allowed(const X86DecodeState* s) {
  if (!s->memory) return false;
  if (s->map == 0) return s->opcode == 0x86 || s->opcode == 0x87;
  return s->map == 1 && (s->opcode == 0xB0 || s->opcode == 0xB1 || s->opcode == 0xC0 || s->opcode == 0xC1);
}

void x86_put_operands(Dec* c, mem::Bytes ops) {
  X86DecodeState* s = c->s;
  uint32_t role = x86_vvvv_role(s);
  uint32_t printed = 0;
  if (role == 2 && ops.len >= 2) {
    x86_put_char(c, ' ');
    x86_put_operand(c, 'H', ops.ptr[1]);
    printed++;
  }
  for (uint64_t i = 0; i + 1 < ops.len; i += 3) {
    uint8_t letter = ops.ptr[i];
    uint8_t size = ops.ptr[i + 1];
    if (letter == 'S') {
      switch (x86_gpr_size(s, size)) {
        case 16: x86_put_char(c, 'w'); break;
        case 64: x86_put_char(c, 'q'); break;
        default: x86_put_char(c, 'd'); break;
      }
      continue;
    }
    if (letter == 'K') continue;
    x86_put(c, printed == 0 ? mem::lit(" ") : mem::lit(", "));
    x86_put_operand(c, letter, size);
    printed++;
    if (role == 1 && printed == 1) {
      x86_put(c, mem::lit(", "));
      x86_put_operand(c, 'H', size);
    }
  }
}

// An item without "/" whole; "a/b": b under W; "a/b/c": c under W, a under
// the 66 prefix, else b.
void x86_put_mnemonic(Dec* c, mem::Bytes item) {
  const X86DecodeState* s = c->s;
  uint64_t cuts[2] = {0, 0};
  uint32_t slashes = 0;
  for (uint64_t i = 0; i < item.len; i++) {
    if (item.ptr[i] == '/' && slashes < 2) cuts[slashes++] = i;
  }
  mem::Bytes first{item.ptr, slashes == 0 ? item.len : cuts[0]};
  mem::Bytes last{item.ptr + cuts[slashes == 0 ? 0 : slashes - 1] + 1, 0};
  last.len = item.len - static_cast<uint64_t>(last.ptr - item.ptr);
  if (slashes == 0) {
    x86_put(c, item);
  } else if (rex_w(s)) {
    x86_put(c, last);
  } else if (slashes == 1 || s->operand_size) {
    x86_put(c, first);
  } else {
    x86_put(c, mem::Bytes{item.ptr + cuts[0] + 1, cuts[1] - cuts[0] - 1});
  }
}

void x86_read_vex(X86DecodeState* s) {
  uint8_t kind = x86_next_u8(s);
  uint8_t p1 = x86_next_u8(s);
  uint8_t p2 = p1;
  uint8_t x = 0;
  uint8_t b = 0;
  uint8_t w = 0;
  s->map = 1;
  if (kind == 0xC4) {
    x = ((p1 >> 6) & 1) ^ 1;
    b = ((p1 >> 5) & 1) ^ 1;
    s->map = p1 & 31;
    p2 = x86_next_u8(s);
    w = p2 >> 7;
  }
  s->vex = 1;
  s->vvvv = static_cast<uint8_t>(~(p2 >> 3) & 15);
  s->vex_l = (p2 >> 2) & 1;
  s->vex_pp = p2 & 3;
  uint8_t r = ((p1 >> 7) & 1) ^ 1;
  s->rex = static_cast<uint8_t>(0x40 | w << 3 | r << 2 | x << 1 | b);
  s->operand_size = s->vex_pp == 1;
  if (s->vex_pp == 2) s->repeat = 0xF3;
  if (s->vex_pp == 3) s->repeat = 0xF2;
  s->opcode = x86_next_u8(s);
}

OpcodeEntry index_at(const Dec* c, OpcodeSlot slot) { return mem::buffer_u32s(&c->d->index).ptr[slot]; }

// The line of the instruction: the F2 or F3 table when the repeat byte has
// a line there, else the 66 table under the operand-size prefix, else the
// plain one.
OpcodeEntry x86_lookup(Dec* c, uint32_t lookup_reg) {
  X86DecodeState* s = c->s;
  OpcodeSlot base = opcode_slot(0, s->map, s->opcode, lookup_reg);
  if (s->repeat == 0xF2 && index_at(c, opcode_slot(3, 0, 0, 0) + base) != kNoOpcode) {
    s->repeat_taken = 1;
    return index_at(c, opcode_slot(3, 0, 0, 0) + base);
  }
  if (s->repeat == 0xF3 && index_at(c, opcode_slot(2, 0, 0, 0) + base) != kNoOpcode) {
    s->repeat_taken = 1;
    return index_at(c, opcode_slot(2, 0, 0, 0) + base);
  }
  if (s->operand_size && index_at(c, opcode_slot(1, 0, 0, 0) + base) != kNoOpcode) {
    s->operand_size_taken = 1;
    return index_at(c, opcode_slot(1, 0, 0, 0) + base);
  }
  return index_at(c, base);
}

void x86_fill_insn(const X86DecodeState* s, X86Insn* out) {
  *out = X86Insn{};
  out->length = s->position - s->start;
  out->relative = s->relative;
  out->named = s->named;
  out->has_target = s->has_target;
  out->target = s->target;
  out->vex = s->vex;
  out->vex_l = s->vex && s->vex_l;
  out->memory = s->memory;
  out->opcode = s->opcode;
  out->map = s->map;
  out->reg = s->reg & 7;
}

bool x86_put_bad(Dec* c, X86Insn* out) {
  const X86DecodeState* s = c->s;
  c->d->text.length = 0;
  uint8_t byte = s->start < s->code_length ? s->code[s->start] : 0;
  x86_put(c, mem::lit("db 0x"));
  static constexpr char kDigits[] = "0123456789abcdef";
  x86_put_char(c, static_cast<uint8_t>(kDigits[byte >> 4]));
  x86_put_char(c, static_cast<uint8_t>(kDigits[byte & 15]));
  *out = X86Insn{};
  out->length = 1;
  out->bad = 1;
  return !c->d->text_failed;
}

// The end of every instruction that got this far.
bool x86_finish(Dec* c, X86Insn* out) {
  if (c->s->out_of_bytes || c->d->text_failed) return x86_put_bad(c, out);
  x86_fill_insn(c->s, out);
  out->sse = c->s->sse;
  return true;
}

bool decode_insn(Dec* c, X86Insn* out) {
  X86DecodeState* s = c->s;
  while (s->position < s->code_length) {
    uint8_t b = s->code[s->position];
    if (b == 0x66) {
      s->operand_size = 1;
    } else if (b == 0xF0) {
      s->lock = 1;
    } else if (b == 0x67) {
      s->address_size = 1;
    } else if (b == 0xF2 || b == 0xF3) {
      s->repeat = b;
    } else {
      break;
    }
    s->position++;
  }
  uint8_t first = x86_peek(s, s->position);
  if ((first == 0xC4 || first == 0xC5) && !s->operand_size && s->repeat == 0) {
    x86_read_vex(s);
    if (s->map == 0 || s->map > 3) return x86_put_bad(c, out);
  } else {
    if ((first >> 4) == 4) {
      s->rex_present = 1;
      s->rex = first;
      s->position++;
    }
    s->opcode = x86_next_u8(s);
    if (s->opcode == 0x0F) {
      s->map = 1;
      s->opcode = x86_next_u8(s);
      if (s->opcode == 0x38 || s->opcode == 0x3A) {
        s->map = s->opcode == 0x38 ? 2 : 3;
        s->opcode = x86_next_u8(s);
      }
    }
  }
  // The lookup's ModRM.reg comes from the next byte when there is one; an
  // instruction without ModRM may be the last of the code, so looking does
  // not count as running out of bytes.
  uint32_t lookup_reg = s->position < s->code_length ? (s->code[s->position] >> 3) & 7 : 0;
  if (s->vex && s->map == 1 && s->opcode == 0x77 && s->vex_pp == 0) {
    if (s->out_of_bytes || s->vvvv != 0) return x86_put_bad(c, out);
    x86_put(c, s->vex_l ? mem::lit("vzeroall") : mem::lit("vzeroupper"));
    if (c->d->text_failed) return x86_put_bad(c, out);
    x86_fill_insn(s, out);
    out->vzeroupper = s->vex_l ? 0 : 1;
    return true;
  }
  if (s->out_of_bytes) return x86_put_bad(c, out);
  OpcodeEntry entry = x86_lookup(c, lookup_reg);
  if (entry == kNoOpcode) return x86_put_bad(c, out);

  mem::Bytes table = mem::buffer_bytes(&c->d->opcode_text);
  uint64_t line = (entry & kOpcodeLineMask) - 1;
  uint64_t field_end = x86_field_end(table, line);
  uint64_t list_end = x86_field_end(table, field_end + 1);
  mem::Bytes names{table.ptr + field_end + 1, list_end - field_end - 1};
  mem::Bytes ops{table.ptr, 0};
  if (list_end < table.len && table.ptr[list_end] == ' ') {
    uint64_t ops_end = x86_field_end(table, list_end + 1);
    ops = mem::Bytes{table.ptr + list_end + 1, ops_end - list_end - 1};
  }

  if (s->lock) x86_put(c, mem::lit("lock "));
  if (s->address_size) {
    // Only `call` takes 67 ("addr32"): the padding of relaxed calls.
    if (s->map != 0 || s->opcode != 0xE8 || s->vex) return x86_put_bad(c, out);
    x86_put(c, mem::lit("addr32 "));
  }
  if (s->repeat != 0 && !s->repeat_taken && !s->vex) {
    x86_put(c, s->repeat == 0xF3 ? mem::lit("rep ") : mem::lit("repne "));
  }
  if (s->map == 0 && s->opcode == 0x90 && !rex_b(s) && !s->repeat_taken) {
    if (s->lock) return x86_put_bad(c, out);
    x86_put(c, mem::lit("nop"));
    return x86_finish(c, out);
  }
  if (s->vex) x86_put_char(c, 'v');
  x86_put_mnemonic(c, x86_item(names, entry >> 24));
  x86_scan_operands(s, ops);
  if (s->vex && !x86_vex_valid(s)) return x86_put_bad(c, out);
  // 0F AE /6 is mfence only between registers; its memory forms are other
  // instructions.
  if (s->memory && has_code(ops, 'K')) return x86_put_bad(c, out);
  // On a vector line, a 66 prefix the lookup did not take selects another
  // instruction (66 0F C6 is shufpd); beside a mandatory F2 or F3 it is
  // ignored.
  if (s->sse && s->operand_size && !s->operand_size_taken && !s->repeat_taken) return x86_put_bad(c, out);
  if (s->lock && !x86_lock_allowed(s)) return x86_put_bad(c, out);
  x86_put_operands(c, ops);
  return x86_finish(c, out);
}

}  // namespace

}  // namespace x64
