// The x86-64 emitters (see emit.h): fixed byte templates appended to the
// function's code buffer, the relocation list, the frame forms and the
// vzeroupper rules of x86-64-v3.
#include "x64/emit.h"

#include <cstring>

namespace x64 {

using check::FnCtx;
using check::ValueClass;

namespace {

// Every append sets this when the code or the relocations cannot grow; the
// generator tests it once at the end of the function.
void set_out_of_memory(FnCtx* c) { c->st->out_of_memory = 1; }

// Writes n bytes at the end of the code; the caller has made room. An empty
// slice may carry a null pointer, which memcpy may not be given.
void put(FnCtx* c, const void* p, uint64_t n) {
  if (n == 0) return;
  std::memcpy(c->code.region.base + c->code.length, p, n);
  c->code.length += n;
}

void put_u32(FnCtx* c, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  put(c, b, 4);
}

void put_u64(FnCtx* c, uint64_t v) {
  put_u32(c, static_cast<uint32_t>(v));
  put_u32(c, static_cast<uint32_t>(v >> 32));
}

void store_u32_at(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

bool fits_i32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

uint32_t u32_of(int32_t v) { return static_cast<uint32_t>(v); }

// A frame displacement that fits a signed byte takes the ModRM form with an
// 8-bit displacement (mod 01), saving 3 bytes; about a quarter of the frame
// accesses of a typical -O0 function are that close to rbp.
bool fits_disp8(int32_t d) { return d >= -128 && d <= 127; }

// ModRM of [rbp+d] with reg in the reg field: mod 01 (disp8) or 10 (disp32).
uint8_t frame_modrm(Reg reg, int32_t d) {
  return static_cast<uint8_t>((fits_disp8(d) ? 0x45 : 0x85) + 8 * (reg & 7));
}

// The n bytes (at most 5) of head, packed, up to and including a
// frame_modrm, then its displacement, in one append.
void put_frame_form(FnCtx* c, uint64_t w, uint32_t n, int32_t d) {
  if (fits_disp8(d)) {
    x64_emit_packed(c, w | static_cast<uint64_t>(static_cast<uint8_t>(d)) << (8 * n), n + 1);
  } else if (n <= 4) {
    x64_emit_packed(c, w | static_cast<uint64_t>(u32_of(d)) << (8 * n), n + 4);
  } else if (x64_code_reserve(c, 16)) {
    x64_emit_packed(c, w, n);
    x64_emit_packed(c, u32_of(d), 4);
  }
}

// The bytes of head (prefixes and opcode), then the ModRM of [base + d]
// with reg in the reg field and the shortest displacement: none for 0, a
// byte when it fits, else four. base must be neither rsp nor rbp (nor r12,
// r13), which need a SIB byte or a displacement.
void put_base_form(FnCtx* c, std::initializer_list<uint8_t> head, Reg reg, Reg base, int32_t d) {
  if (!x64_code_reserve(c, head.size() + 5)) return;
  put(c, head.begin(), head.size());
  uint8_t mod = d == 0 ? 0x00 : fits_disp8(d) ? 0x40 : 0x80;
  uint8_t modrm = static_cast<uint8_t>(mod | (reg & 7) << 3 | (base & 7));
  put(c, &modrm, 1);
  if (mod == 0x40) {
    uint8_t b = static_cast<uint8_t>(d);
    put(c, &b, 1);
  } else if (mod == 0x80) {
    put_u32(c, u32_of(d));
  }
}

// One instruction of a value-class table: the length, then up to 7 bytes,
// padded to 8 so a row is copied in one step whatever its length.
struct ClassRow {
  uint8_t len;
  uint8_t bytes[7];
};
static_assert(sizeof(ClassRow) == 8);

// Rows for classes 0 to 8; class 0 (memory) emits nothing.
inline constexpr uint32_t kClassRows = 9;

// Load from [rbp+d32] into rax; the displacement follows the row, whose last
// byte is the disp32 ModRM. Class 8 adds the load of rdx at d32 + 8 itself.
// No row is longer than 4 bytes (x64_load_class_rbp packs it with a disp32).
constexpr ClassRow kLoadRbp[kClassRows] = {
    {0, {}},
    {3, {0x0F, 0xB6, 0x85}},        // movzx eax, byte
    {4, {0x48, 0x0F, 0xBE, 0x85}},  // movsx rax, byte
    {3, {0x0F, 0xB7, 0x85}},        // movzx eax, word
    {4, {0x48, 0x0F, 0xBF, 0x85}},  // movsx rax, word
    {2, {0x8B, 0x85}},              // mov eax
    {3, {0x48, 0x63, 0x85}},        // movsxd rax
    {3, {0x48, 0x8B, 0x85}},        // mov rax
    {3, {0x48, 0x8B, 0x85}},        // mov rax (then rdx)
};
constexpr bool rows_fit(const ClassRow* rows, uint8_t most) {
  for (uint32_t k = 0; k < kClassRows; k++) {
    if (rows[k].len > most) return false;
  }
  return true;
}
static_assert(rows_fit(kLoadRbp, 4));

// Load from [rax] into rax. The pair reads rdx from [rax+8] before rax is
// overwritten.
constexpr ClassRow kLoadRax[kClassRows] = {
    {0, {}},
    {3, {0x0F, 0xB6, 0x00}},
    {4, {0x48, 0x0F, 0xBE, 0x00}},
    {3, {0x0F, 0xB7, 0x00}},
    {4, {0x48, 0x0F, 0xBF, 0x00}},
    {2, {0x8B, 0x00}},
    {3, {0x48, 0x63, 0x00}},
    {3, {0x48, 0x8B, 0x00}},
    {7, {0x48, 0x8B, 0x50, 0x08, 0x48, 0x8B, 0x00}},
};

// Store rax (and rdx) to [rcx] at the class width.
constexpr ClassRow kStoreRcx[kClassRows] = {
    {0, {}},
    {2, {0x88, 0x01}},
    {2, {0x88, 0x01}},
    {3, {0x66, 0x89, 0x01}},
    {3, {0x66, 0x89, 0x01}},
    {2, {0x89, 0x01}},
    {2, {0x89, 0x01}},
    {3, {0x48, 0x89, 0x01}},
    {7, {0x48, 0x89, 0x01, 0x48, 0x89, 0x51, 0x08}},
};

// Widen rax to the class; words and pairs are already whole.
constexpr ClassRow kExtendRax[kClassRows] = {
    {0, {}},
    {3, {0x0F, 0xB6, 0xC0}},
    {4, {0x48, 0x0F, 0xBE, 0xC0}},
    {3, {0x0F, 0xB7, 0xC0}},
    {4, {0x48, 0x0F, 0xBF, 0xC0}},
    {2, {0x89, 0xC0}},  // mov eax, eax clears the high half
    {3, {0x48, 0x63, 0xC0}},
    {0, {}},
    {0, {}},
};

// Room ensured before a row is copied: its 8 bytes are written whole and the
// length advances by the row's own length.
inline constexpr uint64_t kRowRoom = 12;

// Copies a row's 8 bytes and advances by its length. Classes above 8 (the
// back ends' own) have no row and emit nothing, like class 0.
bool put_row(FnCtx* c, const ClassRow* table, ValueClass cls, uint64_t extra_room) {
  if (cls >= kClassRows) return false;
  const ClassRow& row = table[cls];
  if (row.len == 0) return false;
  if (!x64_code_reserve(c, kRowRoom + extra_room)) return false;
  std::memcpy(c->code.region.base + c->code.length, row.bytes, sizeof row.bytes);
  c->code.length += row.len;
  return true;
}

bool is_v3(const sema::CompileState* st) { return st->options.x86_level == config::X86Level::V3; }

// The 39-byte probing prologue after its mov eax, imm32 (frame size): probe
// each 4096-byte page on the way down so the guard page is touched in order.
constexpr uint8_t kProbeHead[5] = {0x55, 0x48, 0x89, 0xE5, 0xB8};
constexpr uint8_t kProbeLoop[30] = {
    0x3D, 0x00, 0x10, 0x00, 0x00,              // cmp eax, 4096
    0x76, 0x11,                                // jbe +17
    0x48, 0x81, 0xEC, 0x00, 0x10, 0x00, 0x00,  // sub rsp, 4096
    0x84, 0x04, 0x24,                          // test [rsp], al
    0x2D, 0x00, 0x10, 0x00, 0x00,              // sub eax, 4096
    0xEB, 0xE8,                                // jmp back to the cmp
    0x48, 0x29, 0xC4,                          // sub rsp, rax
    0x84, 0x04, 0x24,                          // test [rsp], al
};
constexpr uint8_t kPrologueHead[kPrologueFrameField] = {0x55, 0x48, 0x89, 0xE5, 0x48, 0x81, 0xEC};
static_assert(sizeof kProbeHead + 4 + sizeof kProbeLoop == kPrologueBytes + kStackProbeGrowth);

}  // namespace

// ---------------------------------------------------------------------------
// Append primitives.

[[gnu::noinline]] bool x64_code_grow(FnCtx* c, uint64_t n) {
  if (mem::buffer_reserve(&c->code, 1, n)) return true;
  set_out_of_memory(c);
  return false;
}

// Kept out of line: inlined into the emitters, its call would make them save
// registers on every append.
[[gnu::noinline]] void x64_emit_packed_grow(FnCtx* c, uint64_t w, uint32_t n) {
  if (!x64_code_grow(c, 8)) return;
  std::memcpy(c->code.region.base + c->code.length, &w, 8);
  c->code.length += n;
}

void x64_emit_bytes(FnCtx* c, mem::Bytes bytes) {
  if (x64_code_reserve(c, bytes.len)) put(c, bytes.ptr, bytes.len);
}

void x64_emit_copy(FnCtx* c, CodeOffset from, uint32_t n) {
  // The room comes first: growing may move the bytes being copied.
  if (x64_code_reserve(c, n)) put(c, c->code.region.base + from, n);
}

void x64_emit_bytes_u32_long(FnCtx* c, std::initializer_list<uint8_t> bytes, uint32_t v) {
  if (!x64_code_reserve(c, bytes.size() + 4)) return;
  put(c, bytes.begin(), bytes.size());
  put_u32(c, v);
}

void x64_patch_rel32(FnCtx* c, CodeOffset position, CodeOffset target) {
  if (static_cast<uint64_t>(position) + 4 > c->code.length) return;
  store_u32_at(c->code.region.base + position, target - position - 4);
}

void x64_patch_rel32_here(FnCtx* c, CodeOffset position) {
  x64_patch_rel32(c, position, static_cast<CodeOffset>(c->code.length));
}

void x64_add_reloc(FnCtx* c, CodeRelocKind kind, uint32_t target) {
  CodeReloc r{static_cast<uint32_t>(kind), static_cast<CodeOffset>(c->code.length - 4), target};
  if (!mem::push(&c->relocs, r)) set_out_of_memory(c);
}

// ---------------------------------------------------------------------------
// Instruction forms.

void x64_mov_rax_imm(FnCtx* c, uint64_t v) {
  if (v == 0) {
    x64_emit_bytes(c, {0x31, 0xC0});
  } else if (v <= 0xFFFFFFFFu) {
    // mov eax, imm32 clears the high half.
    x64_emit_bytes_u32(c, {0xB8}, static_cast<uint32_t>(v));
  } else if (x64_code_reserve(c, 10)) {
    uint8_t b[2] = {0x48, 0xB8};
    put(c, b, 2);
    put_u64(c, v);
  }
}

void x64_index_rax(FnCtx* c, uint32_t size) {
  switch (size) {
    case 1: x64_emit_bytes(c, {0x48, 0x8D, 0x04, 0x01}); return;
    case 2: x64_emit_bytes(c, {0x48, 0x8D, 0x04, 0x41}); return;
    case 4: x64_emit_bytes(c, {0x48, 0x8D, 0x04, 0x81}); return;
    case 8: x64_emit_bytes(c, {0x48, 0x8D, 0x04, 0xC1}); return;
    default: break;
  }
  if (!x64_code_reserve(c, 10)) return;
  uint8_t imul[3] = {0x48, 0x69, 0xC0};
  put(c, imul, 3);
  put_u32(c, size);
  uint8_t add[3] = {0x48, 0x01, 0xC8};
  put(c, add, 3);
}

void x64_elem_address(FnCtx* c, bool negate, uint32_t size) {
  if (negate) x64_emit_bytes(c, {0x48, 0xF7, 0xD8});
  x64_index_rax(c, size);
}

void x64_div_by_size(FnCtx* c, uint32_t size) {
  if (size <= 1) return;
  if ((size & (size - 1)) == 0) {
    uint8_t shift = static_cast<uint8_t>(__builtin_ctz(size));
    x64_emit_bytes(c, {0x48, 0xC1, 0xE8, shift});
    return;
  }
  if (!x64_code_reserve(c, 10)) return;
  uint8_t head[3] = {0x31, 0xD2, 0xB9};
  put(c, head, 3);
  put_u32(c, size);
  uint8_t div[3] = {0x48, 0xF7, 0xF1};
  put(c, div, 3);
}

namespace {

// op rax, imm32 (short form opcode `op32`), or mov rcx, imm64 then the
// register form `opr` rax, rcx.
void rax_imm_op(FnCtx* c, uint8_t op32, uint8_t opr, int64_t v) {
  if (fits_i32(v)) {
    x64_emit_bytes_u32(c, {0x48, op32}, static_cast<uint32_t>(v));
    return;
  }
  if (!x64_code_reserve(c, 13)) return;
  uint8_t mov[2] = {0x48, 0xB9};
  put(c, mov, 2);
  put_u64(c, static_cast<uint64_t>(v));
  uint8_t op[3] = {0x48, opr, 0xC8};
  put(c, op, 3);
}

}  // namespace

void x64_cmp_rax_imm(FnCtx* c, int64_t v) { rax_imm_op(c, 0x3D, 0x39, v); }
void x64_sub_rax_imm(FnCtx* c, int64_t v) { rax_imm_op(c, 0x2D, 0x29, v); }

void x64_rodata_slice(FnCtx* c, uint32_t offset, uint32_t length) {
  x64_emit_rel32_site(c, {0x48, 0x8D, 0x05});
  x64_add_reloc(c, CodeRelocKind::Rodata, offset);
  x64_emit_bytes_u32(c, {0xBA}, length);
}

void x64_fn_address_rax(FnCtx* c, sema::FnIndex fn) {
  x64_emit_rel32_site(c, {0x48, 0x8D, 0x05});
  x64_add_reloc(c, CodeRelocKind::Faddr, fn);
}

void x64_call_fn(FnCtx* c, sema::FnIndex fn) {
  x64_emit_rel32_site(c, {0xE8});
  x64_add_reloc(c, CodeRelocKind::Call, fn);
}

void x64_call_import(FnCtx* c, sema::FnIndex fn) {
  x64_emit_rel32_site(c, {0xFF, 0x15});
  x64_add_reloc(c, CodeRelocKind::Import, fn);
}

// Above this many bytes a copy is one rep movsb instead of unrolled moves.
inline constexpr uint32_t kUnrolledCopyMax = 128;

void x64_copy_bytes(FnCtx* c, uint32_t n) {
  if (n > kUnrolledCopyMax) {
    // push rsi; push rdi; mov rsi,rax; mov rdi,rcx; mov ecx,n; rep movsb;
    // pop rdi; pop rsi
    x64_emit_bytes_u32(c, {0x56, 0x57, 0x48, 0x89, 0xC6, 0x48, 0x89, 0xCF, 0xB9}, n);
    x64_emit_bytes(c, {0xF3, 0xA4, 0x5F, 0x5E});
    return;
  }
  // Load into rdx and store from it, widest chunks first, both at the
  // current offset, which stays below 128 and so takes no displacement or
  // a byte.
  static_assert(kUnrolledCopyMax <= 128);
  uint32_t offset = 0;
  uint32_t remaining = n;
  for (uint32_t chunk : {8u, 4u, 2u, 1u}) {
    while (remaining >= chunk) {
      int32_t d = static_cast<int32_t>(offset);
      switch (chunk) {
        case 8:
          put_base_form(c, {0x48, 0x8B}, kRdx, kRax, d);
          put_base_form(c, {0x48, 0x89}, kRdx, kRcx, d);
          break;
        case 4:
          put_base_form(c, {0x8B}, kRdx, kRax, d);
          put_base_form(c, {0x89}, kRdx, kRcx, d);
          break;
        case 2:
          put_base_form(c, {0x66, 0x8B}, kRdx, kRax, d);
          put_base_form(c, {0x66, 0x89}, kRdx, kRcx, d);
          break;
        default:
          put_base_form(c, {0x8A}, kRdx, kRax, d);
          put_base_form(c, {0x88}, kRdx, kRcx, d);
          break;
      }
      offset += chunk;
      remaining -= chunk;
    }
  }
}

void x64_store_rsp(FnCtx* c, Reg reg, int32_t d32) {
  // ModRM 04 names a SIB byte, and SIB 24 is [rsp] with no index.
  uint8_t mod = fits_disp8(d32) ? 0x44 : 0x84;
  put_frame_form(c, x64_pack_bytes({reg >= 8 ? uint8_t{0x4C} : uint8_t{0x48}, 0x89, static_cast<uint8_t>(mod + 8 * (reg & 7)), 0x24}),
                 4, d32);
}

// Above this many words a zeroing is one rep stosq.
inline constexpr uint32_t kUnrolledZeroMax = 4;

void x64_zero_words(FnCtx* c, int32_t d32, uint32_t n) {
  if (n > kUnrolledZeroMax) {
    // push rdi; lea rdi,[rbp+d32]; mov ecx,n; xor eax,eax; rep stosq; pop rdi
    x64_emit_byte(c, 0x57);
    x64_lea_rbp(c, kRdi, d32);
    x64_emit_bytes_u32(c, {0xB9}, n);
    x64_emit_bytes(c, {0x31, 0xC0, 0xF3, 0x48, 0xAB, 0x5F});
    return;
  }
  x64_emit_bytes(c, {0x31, 0xC0});
  for (uint32_t i = 0; i < n; i++) x64_store_rbp(c, kRax, d32 + static_cast<int32_t>(8 * i));
}

namespace {

// movq between xmm x and [rbp+d32]: legacy prefix pfx, 0F, op; or VEX with
// the implied prefix in vex_pp (2-byte form C5, R inverted in bit 7).
void movq_rbp(FnCtx* c, uint8_t pfx, uint8_t op, uint8_t vex_pp, Reg x, int32_t d32) {
  uint8_t modrm = frame_modrm(x, d32);
  if (x64_use_vex(c->st)) {
    // C5 [R vvvv=1111 L=0 pp]
    uint8_t vex = static_cast<uint8_t>((x >= 8 ? 0x00 : 0x80) | 0x78 | vex_pp);
    put_frame_form(c, x64_pack_bytes({0xC5, vex, op, modrm}), 4, d32);
  } else if (x >= 8) {
    put_frame_form(c, x64_pack_bytes({pfx, 0x44, 0x0F, op, modrm}), 5, d32);
  } else {
    put_frame_form(c, x64_pack_bytes({pfx, 0x0F, op, modrm}), 4, d32);
  }
}

}  // namespace

void x64_movq_xmm_from_rbp(FnCtx* c, Reg x, int32_t d32) { movq_rbp(c, 0xF3, 0x7E, 2, x, d32); }
void x64_movq_rbp_from_xmm(FnCtx* c, Reg x, int32_t d32) { movq_rbp(c, 0x66, 0xD6, 1, x, d32); }

void x64_trap_bytes(FnCtx* c, TrapKind kind) {
  switch (kind) {
    case TrapKind::Ud2: x64_emit_bytes(c, {0x0F, 0x0B}); return;
    case TrapKind::BreakUd2: x64_emit_bytes(c, {0xCC, 0x0F, 0x0B}); return;
  }
}

void x64_emit_vzeroupper(FnCtx* c) { x64_emit_bytes(c, {0xC5, 0xF8, 0x77}); }

// ---------------------------------------------------------------------------
// Value-class forms.

void x64_load_class_rbp(FnCtx* c, ValueClass cls, int32_t d32) {
  // The row, its displacement and for a pair the load of rdx. A row ends
  // in the disp32 ModRM; the disp8 form is the same byte less 0x40.
  // Rows hold at most 4 bytes, so the row and a disp32 are one packed word.
  if (cls >= kClassRows || kLoadRbp[cls].len == 0) return;
  if (!x64_code_reserve(c, 16)) return;
  const ClassRow& row = kLoadRbp[cls];
  uint32_t n = row.len;
  uint64_t w = 0;
  std::memcpy(&w, row.bytes, 4);
  w &= (uint64_t{1} << (8 * n)) - 1;
  if (fits_disp8(d32)) {
    w -= uint64_t{0x40} << (8 * (n - 1));
    x64_emit_packed(c, w | static_cast<uint64_t>(static_cast<uint8_t>(d32)) << (8 * n), n + 1);
  } else {
    x64_emit_packed(c, w | static_cast<uint64_t>(u32_of(d32)) << (8 * n), n + 4);
  }
  if (cls == check::kClassPair) x64_load_rbp(c, kRdx, d32 + 8);
}

void x64_load_class_rax(FnCtx* c, ValueClass cls) { put_row(c, kLoadRax, cls, 0); }
void x64_store_class_rcx(FnCtx* c, ValueClass cls) { put_row(c, kStoreRcx, cls, 0); }
void x64_extend_rax_class(FnCtx* c, ValueClass cls) { put_row(c, kExtendRax, cls, 0); }

void x64_store_rbp_class(FnCtx* c, ValueClass cls, int32_t d32) {
  if (cls == check::kClassMemory) return;
  x64_store_rbp(c, kRax, d32);
  if (cls == check::kClassPair) x64_store_rbp(c, kRdx, d32 + 8);
}

// ---------------------------------------------------------------------------
// Prologue, epilogue and frame size.

CodeOffset x64_prologue(FnCtx* c) {
  x64_emit_bytes_u32(c, {0x55, 0x48, 0x89, 0xE5, 0x48, 0x81, 0xEC}, 0);
  return static_cast<CodeOffset>(c->code.length - 4);
}

// The --break-alloc value that plants an undecodable byte before the ret at
// x86-64-v3, for the code scanner to find.
inline constexpr uint32_t kBreakBadEpilogue = 47;

void x64_epilogue(FnCtx* c) {
  x64_emit_bytes(c, {0x48, 0x89, 0xEC, 0x5D});
  if (is_v3(c->st)) {
    if (c->st->options.break_alloc == kBreakBadEpilogue) x64_emit_byte(c, 0x06);
    x64_vzeroupper_before_ret(c);
  }
  x64_emit_byte(c, 0xC3);
}

namespace {

// The frame forms rewrite the first 11 bytes, so they touch only code that
// begins with the prologue.
bool starts_with_prologue(const FnCtx* c) {
  return c->code.length >= kPrologueBytes &&
         std::memcmp(c->code.region.base, kPrologueHead, sizeof kPrologueHead) == 0;
}

}  // namespace

bool x64_insert_stack_probe(FnCtx* c, uint32_t frame_size) {
  if (!starts_with_prologue(c)) return false;
  if (!x64_code_reserve(c, kStackProbeGrowth)) return false;
  uint8_t* code = c->code.region.base;
  std::memmove(code + kPrologueBytes + kStackProbeGrowth, code + kPrologueBytes,
               c->code.length - kPrologueBytes);
  std::memcpy(code, kProbeHead, sizeof kProbeHead);
  store_u32_at(code + sizeof kProbeHead, frame_size);
  std::memcpy(code + sizeof kProbeHead + 4, kProbeLoop, sizeof kProbeLoop);
  c->code.length += kStackProbeGrowth;
  for (CodeReloc& r : mem::items<CodeReloc>(c->relocs)) r.offset += kStackProbeGrowth;
  return true;
}

uint32_t x64_set_frame_size(FnCtx* c, uint32_t frame_size) {
  if (frame_size >= kStackProbeFrame)
    return x64_insert_stack_probe(c, frame_size) ? kStackProbeGrowth : 0;
  if (starts_with_prologue(c))
    store_u32_at(c->code.region.base + kPrologueFrameField, frame_size);
  return 0;
}

// ---------------------------------------------------------------------------
// vzeroupper rules. Each --break-alloc value below removes one safeguard so
// the x86-64-v3 scanner can be shown to catch its absence.

inline constexpr uint32_t kBreakNoVex = 44;
inline constexpr uint32_t kBreakNoCallVzu = 45;
inline constexpr uint32_t kBreakNoRetVzu = 46;
inline constexpr uint32_t kBreakFirstCallVzuOnly = 48;
inline constexpr uint32_t kBreakFirstRetVzuOnly = 49;

bool x64_use_vex(const sema::CompileState* st) {
  return is_v3(st) && st->options.break_alloc != kBreakNoVex;
}

void x64_vzeroupper_before_call(FnCtx* c) {
  uint32_t brk = c->st->options.break_alloc;
  if (!is_v3(c->st) || brk == kBreakNoCallVzu) return;
  c->vzeroupper_calls += 1;
  if (brk == kBreakFirstCallVzuOnly && c->vzeroupper_calls > 1) return;
  x64_emit_vzeroupper(c);
}

void x64_vzeroupper_before_ret(FnCtx* c) {
  uint32_t brk = c->st->options.break_alloc;
  if (!is_v3(c->st) || brk == kBreakNoRetVzu || !c->st->decls.fns.exported[c->fn]) return;
  c->vzeroupper_rets += 1;
  if (brk == kBreakFirstRetVzuOnly && c->vzeroupper_rets > 1) return;
  x64_emit_vzeroupper(c);
}

// ---------------------------------------------------------------------------
// Machine tables.

namespace {
constexpr Reg kGprOfSlot[kGprSlots] = {kR9, kRbx, kRsi, kRdi, kR12, kR13, kR14, kR15, kR10, kR11};
}  // namespace

const Reg kXmmOrder[kXmmOrderCount] = {
    kXmm0 + 4,  kXmm0 + 5,  kXmm0 + 2,  kXmm0 + 3,  kXmm0 + 6,  kXmm0 + 7,  kXmm0 + 8,
    kXmm0 + 9,  kXmm0 + 10, kXmm0 + 11, kXmm0 + 12, kXmm0 + 13, kXmm0 + 14, kXmm0 + 15,
};

Reg x64_gpr_of_slot(uint32_t slot) { return slot < kGprSlots ? kGprOfSlot[slot] : kR11; }

bool x64_slot_caller_saved(uint32_t slot) {
  return (kCallerSavedMask >> x64_gpr_of_slot(slot)) & 1;
}

uint32_t x64_saved_mask_words(uint32_t mask) {
  return static_cast<uint32_t>(__builtin_popcount(mask & 0xFFFFu) + 2 * __builtin_popcount(mask >> 16));
}

}  // namespace x64
