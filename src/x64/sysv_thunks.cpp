// The System V bridge thunks (see sysv_thunks.h).
#include "x64/sysv_thunks.h"

#include <initializer_list>

#include "sema/diag.h"
#include "sema/types.h"

namespace x64 {

namespace {

// The index is the System V integer argument number and the value is the hardware register number,
// whose bit 3 goes into a REX prefix and low three bits into ModRM.
constexpr uint32_t kSysvIntArgRegs[6] = {7, 6, 2, 1, 8, 9};  // rdi, rsi, rdx, rcx, r8, r9
constexpr uint32_t kWin64IntArgRegs[4] = {1, 2, 8, 9};       // rcx, rdx, r8, r9
constexpr uint32_t kWin64RegisterWords = 4;
// Second opcode byte after 0F, indexed by widening kind. Entry 0 is only a filler: kind 0 is a
// plain 64-bit move that uses opcode 8B or 89 instead.
constexpr uint8_t kSysvWidenOpcodes[5] = {0x00, 0xB6, 0xBE, 0xB7, 0xBF};
constexpr uint32_t kSysvIntRegisterLimit = 6;
constexpr uint32_t kSysvFloatRegisterLimit = 8;
// rdi, rsi and the ten callee-saved XMM registers of the Windows x64
// convention, which a System V callee may change.
constexpr uint32_t kXmmSaveArea = 160;

bool put(mem::Buffer* buf, std::initializer_list<uint8_t> bytes) {
  return mem::buffer_append(buf, bytes.begin(), bytes.size());
}

uint8_t rex_bit(uint32_t reg) { return (reg >> 3) & 1; }

bool is_float_type(sema::TypeId t) { return t == sema::kTypeF32 || t == sema::kTypeF64; }

// The mandatory prefix alone separates movsd (F2) from movss (F3); the opcode bytes are the same
// for both.
uint8_t scalar_prefix(sema::TypeId t) { return t == sema::kTypeF64 ? 0xF2 : 0xF3; }

sema::TypeId param_type(const sema::DeclTables* decls, sema::FnIndex fn, uint32_t k) {
  return decls->params.type[decls->fns.first_param[fn] + k];
}

uint32_t param_count(const sema::DeclTables* decls, sema::FnIndex fn) {
  return sema::declared_param_count(&decls->fns, fn);
}

// The System V register of each parameter: the i-th integer parameter's
// general register, the f-th float parameter's xmm f.
uint32_t sysv_register(const sema::DeclTables* decls, sema::FnIndex fn, uint32_t k) {
  // The two register files are numbered independently, so only earlier parameters of the same
  // class count. For (f64, i64, f64), parameter 2 sees one float and one integer before it and
  // gets xmm1.
  uint32_t ints = 0, floats = 0;
  for (uint32_t j = 0; j < k; j++) {
    if (is_float_type(param_type(decls, fn, j))) floats++;
    else ints++;
  }
  if (is_float_type(param_type(decls, fn, k))) return floats;
  // The clamp keeps the table index in range for a seventh integer; signatures that long are
  // expected to be refused beforehand.
  return ints < kSysvIntRegisterLimit ? kSysvIntArgRegs[ints] : kSysvIntArgRegs[kSysvIntRegisterLimit - 1];
}

}  // namespace

uint32_t count_float_params(const sema::DeclTables* decls, sema::FnIndex fn) {
  uint32_t n = 0;
  for (uint32_t k = 0; k < param_count(decls, fn); k++) n += is_float_type(param_type(decls, fn, k)) ? 1 : 0;
  return n;
}

uint32_t count_int_params(const sema::DeclTables* decls, sema::FnIndex fn) {
  return param_count(decls, fn) - count_float_params(decls, fn);
}

// The two limits also bound the thunks' one-byte fields. With 14 parameters the last word lies at
// rsp + 104 in the entry thunk and rbp + 120 in the call thunk, both within a signed disp8.
bool fits_sysv_registers(const sema::DeclTables* decls, sema::FnIndex fn) {
  return count_int_params(decls, fn) <= kSysvIntRegisterLimit &&
         count_float_params(decls, fn) <= kSysvFloatRegisterLimit;
}

uint32_t sysv_widen_kind(sema::TypeId type) {
  if (type == sema::kTypeBool || type == sema::kTypeU8) return 1;
  if (type == sema::kTypeI8) return 2;
  if (type == sema::kTypeU16) return 3;
  if (type == sema::kTypeI16) return 4;
  return 0;
}

bool emit_mov_r64(mem::Buffer* buf, uint32_t dst, uint32_t src) {
  if (dst == src) return true;
  // Opcode 89 stores reg into rm, so the source takes REX.R and the destination REX.B. mov rcx,
  // rdi (dst 1, src 7) becomes 48 89 F9.
  uint8_t rex = static_cast<uint8_t>(0x48 | rex_bit(src) << 2 | rex_bit(dst));
  return put(buf, {rex, 0x89, static_cast<uint8_t>(0xC0 | (src & 7) << 3 | (dst & 7))});
}

bool emit_movaps_low(mem::Buffer* buf, uint32_t dst, uint32_t src) {
  if (dst == src) return true;
  // Opcode 28 loads into reg, so the operands sit the other way round from emit_mov_r64. No REX is
  // written, which limits both registers to 0 to 7.
  return put(buf, {0x0F, 0x28, static_cast<uint8_t>(0xC0 | (dst & 7) << 3 | (src & 7))});
}

bool emit_store_arg(mem::Buffer* buf, uint32_t reg, uint8_t disp8) {
  uint8_t rex = static_cast<uint8_t>(0x48 | rex_bit(reg) << 2);
  // An rm field of 4 announces a SIB byte, and SIB 24 means base rsp without an index.
  return put(buf, {rex, 0x89, static_cast<uint8_t>(0x44 | (reg & 7) << 3), 0x24, disp8});
}

bool emit_store_float_arg(mem::Buffer* buf, sema::TypeId type, uint32_t xmm, uint8_t disp8) {
  return put(buf, {scalar_prefix(type), 0x0F, 0x11, static_cast<uint8_t>(0x44 | (xmm & 7) << 3), 0x24, disp8});
}

bool emit_load_float_arg(mem::Buffer* buf, sema::TypeId type, uint32_t xmm, uint8_t disp8) {
  return put(buf, {scalar_prefix(type), 0x0F, 0x10, static_cast<uint8_t>(0x45 | (xmm & 7) << 3), disp8});
}

bool emit_load_int_arg(mem::Buffer* buf, uint32_t kind, uint32_t reg, uint8_t disp8) {
  // Mod 1 with rm 5 addresses rbp + disp8, so no SIB byte is needed here.
  uint8_t modrm = static_cast<uint8_t>(0x45 | (reg & 7) << 3);
  if (kind == 0) return put(buf, {static_cast<uint8_t>(0x48 | rex_bit(reg) << 2), 0x8B, modrm, disp8});
  // Writing a 32-bit register clears its upper half, so the widening forms omit REX.W and need a
  // prefix only to reach r8 and r9.
  if (reg >= 8 && !put(buf, {0x44})) return false;
  return put(buf, {0x0F, kSysvWidenOpcodes[kind], modrm, disp8});
}

bool emit_widen_reg(mem::Buffer* buf, uint32_t kind, uint32_t dst, uint32_t src) {
  // A bare 40 is dropped. Without REX, byte registers 4 to 7 mean ah to bh, so a byte source must
  // not be one of those; the call thunk passes only 1, 2, 8 and 9.
  uint8_t rex = static_cast<uint8_t>(0x40 | rex_bit(dst) << 2 | rex_bit(src));
  if (rex != 0x40 && !put(buf, {rex})) return false;
  return put(buf, {0x0F, kSysvWidenOpcodes[kind], static_cast<uint8_t>(0xC0 | (dst & 7) << 3 | (src & 7))});
}

bool emit_u32(mem::Buffer* buf, uint32_t value) {
  return put(buf, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                   static_cast<uint8_t>(value >> 24)});
}

bool emit_xmm_callee_area(mem::Buffer* buf, uint8_t op) {
  for (uint32_t i = 0; i < 10; i++) {
    uint32_t reg = 6 + i;
    uint32_t disp = 16 * i;
    if (reg >= 8 && !put(buf, {0x44})) return false;
    // Displacement 0 needs no byte, 16 to 112 fit a signed disp8, and 128 and 144 need disp32. For
    // i = 1 the store is 0F 11 7C 24 10.
    uint8_t mod = disp == 0 ? 0x00 : disp < 128 ? 0x40 : 0x80;
    if (!put(buf, {0x0F, op, static_cast<uint8_t>(mod | (reg & 7) << 3 | 4), 0x24})) return false;
    if (mod == 0x40 && !put(buf, {static_cast<uint8_t>(disp)})) return false;
    if (mod == 0x80 && !emit_u32(buf, disp)) return false;
  }
  return true;
}

bool emit_sysv_entry_thunk(mem::Buffer* buf, const sema::DeclTables* decls, sema::FnIndex fn, uint64_t target) {
  uint32_t n = param_count(decls, fn);
  uint32_t stack_words = n > kWin64RegisterWords ? n - kWin64RegisterWords : 0;
  // The 32-byte home area plus the stack words, rounded up to 16.
  uint8_t frame = static_cast<uint8_t>((8 * stack_words + 47) & ~15u);
  // push rbp; mov rbp, rsp; sub rsp, frame. The push realigns rsp to 16 and the frame keeps it so:
  // 5 parameters give 55 & ~15 = 48. At 14 parameters the frame is 112, still a positive imm8.
  bool ok = put(buf, {0x55, 0x48, 0x89, 0xE5, 0x48, 0x83, 0xEC, frame});
  // Stack words first, then the register words from the last down: no
  // System V register is overwritten before every move that reads it.
  for (uint32_t k = kWin64RegisterWords; k < n && ok; k++) {
    sema::TypeId t = param_type(decls, fn, k);
    uint32_t from = sysv_register(decls, fn, k);
    ok = is_float_type(t) ? emit_store_float_arg(buf, t, from, static_cast<uint8_t>(8 * k))
                          : emit_store_arg(buf, from, static_cast<uint8_t>(8 * k));
  }
  // With four integers this emits r9 from rcx, r8 from rdx, rdx from rsi, rcx from rdi; going
  // upwards would destroy rcx and rdx before they are read. Floats move from xmm f to xmm w with f
  // at most w, so the same order suits them.
  for (uint32_t k = n < kWin64RegisterWords ? n : kWin64RegisterWords; k > 0 && ok; k--) {
    uint32_t w = k - 1;
    uint32_t from = sysv_register(decls, fn, w);
    ok = is_float_type(param_type(decls, fn, w)) ? emit_movaps_low(buf, w, from)
                                                 : emit_mov_r64(buf, kWin64IntArgRegs[w], from);
  }
  if (!ok || !put(buf, {0xE8})) return false;
  // A rel32 counts from the end of its own four bytes. The subtraction may wrap for a backward
  // target: target 0 with next 24 gives FFFFFFE8.
  uint64_t next = buf->length + 4;
  if (!emit_u32(buf, static_cast<uint32_t>(target - next))) return false;
  // leave; ret. The result in rax or xmm0 passes through untouched.
  return put(buf, {0xC9, 0xC3});
}

bool emit_sysv_call_thunk(mem::Buffer* buf, const sema::DeclTables* decls, sema::FnIndex fn, uint64_t* rel32_at) {
  // push rbp; mov rbp, rsp; push rdi; push rsi; sub rsp, 160. The size takes an imm32 because 160
  // exceeds a signed imm8. The three pushes plus 160 leave rsp aligned to 16 at the call.
  bool ok = put(buf, {0x55, 0x48, 0x89, 0xE5, 0x57, 0x56, 0x48, 0x81, 0xEC}) && emit_u32(buf, kXmmSaveArea) &&
            emit_xmm_callee_area(buf, 0x11);
  uint32_t n = param_count(decls, fn);
  uint32_t ints = 0, floats = 0;
  // Ascending order is the mirror of the entry thunk: rcx and rdx are read as words 0 and 1 before
  // they can be written as the fourth and third integer registers.
  for (uint32_t k = 0; k < n && ok; k++) {
    sema::TypeId t = param_type(decls, fn, k);
    // [rbp + 16 + 8k]: the caller's stack word k above the return address.
    uint8_t disp = static_cast<uint8_t>(16 + 8 * k);
    if (is_float_type(t)) {
      ok = k >= kWin64RegisterWords ? emit_load_float_arg(buf, t, floats, disp) : emit_movaps_low(buf, floats, k);
      floats++;
      continue;
    }
    uint32_t to = kSysvIntArgRegs[ints < kSysvIntRegisterLimit ? ints : kSysvIntRegisterLimit - 1];
    uint32_t kind = sysv_widen_kind(t);
    if (k >= kWin64RegisterWords) ok = emit_load_int_arg(buf, kind, to, disp);
    else if (kind != 0) ok = emit_widen_reg(buf, kind, to, kWin64IntArgRegs[k]);
    else ok = emit_mov_r64(buf, to, kWin64IntArgRegs[k]);
    ints++;
  }
  // al: the number of vector registers used, for variadic callees.
  ok = ok && put(buf, {0xB8}) && emit_u32(buf, floats) && put(buf, {0xE8});
  if (!ok) return false;
  *rel32_at = buf->length;
  // The zero displacement is left for relocation. The XMM reloads cover only xmm6 to xmm15, so a
  // result in xmm0 survives, and the pops reverse the pushes.
  return emit_u32(buf, 0) && emit_xmm_callee_area(buf, 0x10) && put(buf, {0x48, 0x81, 0xC4}) &&
         emit_u32(buf, kXmmSaveArea) && put(buf, {0x5E, 0x5F, 0x5D, 0xC3});
}

}  // namespace x64
