// The x86-64 emitters: the one layer through which both code generators, the
// float and vector emission and the coverage probes write machine code.
//
// Everything here appends to the code buffer of the function context (a
// Buffer of bytes) and records code relocations in its relocation list. An
// append either succeeds whole or, when memory runs out, sets the compile
// state's out_of_memory flag and appends nothing; the generators carry on
// and test the flag once, at the end of the function. No emitter reports any
// other error.
//
// Conventions: 64-bit operand size unless stated; a memory operand on rbp
// uses an 8-bit displacement when it lies in -128 to 127 and a 32-bit one
// otherwise, so a general-register frame access is 4 or 7 bytes. Register
// numbers are hardware numbers:
// rax 0, rcx 1, rdx 2, rbx 3, rsp 4, rbp 5, rsi 6, rdi 7, r8 to r15 = 8 to 15;
// in tables and masks xmm0 to xmm15 are 16 to 31, while the encoders take 0
// to 15 for either kind.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "check/fn_ctx.h"
#include "check/ir.h"
#include "native/code_reloc.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace x64 {

// A hardware register number, 0 to 15 (general or XMM by context), or 16 to
// 31 for xmm0 to xmm15 in tables and masks.
using Reg = uint32_t;

inline constexpr Reg kRax = 0, kRcx = 1, kRdx = 2, kRbx = 3, kRsp = 4, kRbp = 5, kRsi = 6,
                     kRdi = 7, kR8 = 8, kR9 = 9, kR10 = 10, kR11 = 11, kR12 = 12, kR13 = 13,
                     kR14 = 14, kR15 = 15;
// Table and mask number of xmm n.
inline constexpr Reg kXmm0 = 16;

// Code relocations: the record and its kinds are shared by every native
// generator.
using native::CodeOffset;
using native::CodeReloc;
using native::CodeRelocKind;

// ---------------------------------------------------------------------------
// Append primitives.

// Grows the code buffer to hold n more bytes. False (out_of_memory set) when
// it cannot.
bool x64_code_grow(check::FnCtx* c, uint64_t n);
// Ensures n free bytes in the code buffer. False (out_of_memory set) when it
// cannot grow.
inline bool x64_code_reserve(check::FnCtx* c, uint64_t n) {
  if (c->code.capacity - c->code.length >= n) [[likely]] return true;
  return x64_code_grow(c, n);
}
// Appends the low n bytes of w, lowest first (n at most 8), as one 8-byte
// store: room for 8 is ensured and the length advances by n. Most
// instructions the generators emit are one such word, which a call site
// builds from constants instead of copying a byte list.
// x64_emit_packed after growing the buffer (never inlined, see there).
void x64_emit_packed_grow(check::FnCtx* c, uint64_t w, uint32_t n);
// The store puts the low byte first only on a little-endian host.
static_assert(std::endian::native == std::endian::little);
inline void x64_emit_packed(check::FnCtx* c, uint64_t w, uint32_t n) {
  // The growth is a tail call of its own, so an emitter inlining this keeps
  // no register across a call on its common path.
  if (c->code.capacity - c->code.length < 8) [[unlikely]] return x64_emit_packed_grow(c, w, n);
  std::memcpy(c->code.region.base + c->code.length, &w, 8);
  c->code.length += n;
}
// x64_emit_packed without the capacity test, for a generator that has
// reserved room for everything it appends until its next x64_code_reserve
// (the baseline generator reserves per op, see x64/o0.cpp). At least 8 free
// bytes must be there, which debug builds assert.
inline void x64_put_packed(check::FnCtx* c, uint64_t w, uint32_t n) {
  assert(c->code.capacity - c->code.length >= 8);
  std::memcpy(c->code.region.base + c->code.length, &w, 8);
  c->code.length += n;
}
// The bytes of a list of at most 8, packed for x64_emit_packed; inlined, a
// list of constants folds to one constant. Unrolled, so that a list with a
// computed byte (a ModRM) is a few shifts and ors instead of a loop over
// the list's bytes in memory.
constexpr uint64_t x64_pack_bytes(std::initializer_list<uint8_t> bytes) {
  uint64_t w = 0;
  uint32_t k = 0;
#pragma GCC unroll 8
  for (uint8_t b : bytes) w |= static_cast<uint64_t>(b) << (8 * k++);
  return w;
}
void x64_emit_bytes(check::FnCtx* c, mem::Bytes bytes);
// Appends a copy of the n bytes emitted at from (which end before the code
// does).
void x64_emit_copy(check::FnCtx* c, CodeOffset from, uint32_t n);
inline void x64_emit_bytes(check::FnCtx* c, std::initializer_list<uint8_t> bytes) {
  if (bytes.size() <= 8) x64_emit_packed(c, x64_pack_bytes(bytes), static_cast<uint32_t>(bytes.size()));
  else x64_emit_bytes(c, mem::Bytes{bytes.begin(), bytes.size()});
}
inline void x64_emit_byte(check::FnCtx* c, uint8_t b) { x64_emit_packed(c, b, 1); }
inline void x64_emit_u32(check::FnCtx* c, uint32_t v) { x64_emit_packed(c, v, 4); }
inline void x64_emit_u64(check::FnCtx* c, uint64_t v) { x64_emit_packed(c, v, 8); }
// x64_emit_bytes and x64_emit_byte in reserved room (see x64_put_packed).
inline void x64_put_bytes(check::FnCtx* c, std::initializer_list<uint8_t> bytes) {
  if (bytes.size() <= 8) x64_put_packed(c, x64_pack_bytes(bytes), static_cast<uint32_t>(bytes.size()));
  else x64_emit_bytes(c, mem::Bytes{bytes.begin(), bytes.size()});
}
inline void x64_put_byte(check::FnCtx* c, uint8_t b) { x64_put_packed(c, b, 1); }
// The bytes, then v as a little-endian u32, in one append.
void x64_emit_bytes_u32_long(check::FnCtx* c, std::initializer_list<uint8_t> bytes, uint32_t v);
inline void x64_emit_bytes_u32(check::FnCtx* c, std::initializer_list<uint8_t> bytes, uint32_t v) {
  uint32_t n = static_cast<uint32_t>(bytes.size());
  if (n <= 4) x64_emit_packed(c, x64_pack_bytes(bytes) | static_cast<uint64_t>(v) << (8 * n), n + 4);
  else x64_emit_bytes_u32_long(c, bytes, v);
}
// x64_emit_bytes_u32 of at most 4 bytes in reserved room (see
// x64_put_packed).
inline void x64_put_bytes_u32(check::FnCtx* c, std::initializer_list<uint8_t> bytes, uint32_t v) {
  uint32_t n = static_cast<uint32_t>(bytes.size());
  if (n <= 4) x64_put_packed(c, x64_pack_bytes(bytes) | static_cast<uint64_t>(v) << (8 * n), n + 4);
  else x64_emit_bytes_u32_long(c, bytes, v);
}
// The bytes and a zero u32; returns the position of that u32 (code length
// minus 4; meaningless when the append failed, which the flag tells).
inline CodeOffset x64_emit_rel32_site(check::FnCtx* c, std::initializer_list<uint8_t> bytes) {
  x64_emit_bytes_u32(c, bytes, 0);
  return static_cast<CodeOffset>(c->code.length - 4);
}
// Stores target - position - 4 at position when the code holds position + 4
// bytes; a position beyond the code is skipped.
void x64_patch_rel32(check::FnCtx* c, CodeOffset position, CodeOffset target);
// x64_patch_rel32 to the current code length.
void x64_patch_rel32_here(check::FnCtx* c, CodeOffset position);
// A relocation of the 4-byte field just emitted (offset = code length - 4).
void x64_add_reloc(check::FnCtx* c, CodeRelocKind kind, uint32_t target);

// ---------------------------------------------------------------------------
// Instruction forms.

// Any REX.W instruction with a [rbp+d32] operand: 48 (4C for reg >= 8),
// opcode, then ModRM 0x45 + 8 x (reg & 7) and a disp8 when d32 fits a
// signed byte, ModRM 0x85 + 8 x (reg & 7) and the d32 otherwise.
// Inlined: the baseline generator's most frequent instructions, one packed
// append each.
// The instruction's bytes, packed, and its length (4 or 7).
struct RbpForm {
  uint64_t w;
  uint32_t n;
};
inline RbpForm x64_rbp_form(uint8_t opcode, Reg reg, int32_t d32) {
  bool near = d32 >= -128 && d32 <= 127;
  uint64_t w = (reg >= 8 ? 0x4Cu : 0x48u) | static_cast<uint64_t>(opcode) << 8 |
               static_cast<uint64_t>((near ? 0x45u : 0x85u) + 8 * (reg & 7)) << 16;
  if (near) return RbpForm{w | static_cast<uint64_t>(static_cast<uint8_t>(d32)) << 24, 4};
  return RbpForm{w | static_cast<uint64_t>(static_cast<uint32_t>(d32)) << 24, 7};
}
inline void x64_rbp_op(check::FnCtx* c, uint8_t opcode, Reg reg, int32_t d32) {
  RbpForm f = x64_rbp_form(opcode, reg, d32);
  x64_emit_packed(c, f.w, f.n);
}
// mov reg, [rbp+d32]
inline void x64_load_rbp(check::FnCtx* c, Reg reg, int32_t d32) { x64_rbp_op(c, 0x8B, reg, d32); }
// mov [rbp+d32], reg
inline void x64_store_rbp(check::FnCtx* c, Reg reg, int32_t d32) { x64_rbp_op(c, 0x89, reg, d32); }
// lea reg, [rbp+d32]
inline void x64_lea_rbp(check::FnCtx* c, Reg reg, int32_t d32) { x64_rbp_op(c, 0x8D, reg, d32); }
// The same four in reserved room (see x64_put_packed).
inline void x64_put_rbp_op(check::FnCtx* c, uint8_t opcode, Reg reg, int32_t d32) {
  RbpForm f = x64_rbp_form(opcode, reg, d32);
  x64_put_packed(c, f.w, f.n);
}
inline void x64_put_load_rbp(check::FnCtx* c, Reg reg, int32_t d32) { x64_put_rbp_op(c, 0x8B, reg, d32); }
inline void x64_put_store_rbp(check::FnCtx* c, Reg reg, int32_t d32) { x64_put_rbp_op(c, 0x89, reg, d32); }
inline void x64_put_lea_rbp(check::FnCtx* c, Reg reg, int32_t d32) { x64_put_rbp_op(c, 0x8D, reg, d32); }
// mov [rsp+d32], reg: an outgoing stack argument word; a disp8 when d32
// fits a signed byte.
void x64_store_rsp(check::FnCtx* c, Reg reg, int32_t d32);
// rax = v in the shortest of xor eax,eax / mov eax,imm32 / mov rax,imm64.
void x64_mov_rax_imm(check::FnCtx* c, uint64_t v);
// x64_mov_rax_imm in reserved room (see x64_put_packed).
inline void x64_put_mov_rax_imm(check::FnCtx* c, uint64_t v) {
  if (v == 0) {
    x64_put_bytes(c, {0x31, 0xC0});
  } else if (v <= 0xFFFFFFFFu) {
    x64_put_bytes_u32(c, {0xB8}, static_cast<uint32_t>(v));
  } else {
    x64_put_bytes(c, {0x48, 0xB8});
    x64_put_packed(c, v, 8);
  }
}
// rax = rcx + rax x size.
void x64_index_rax(check::FnCtx* c, uint32_t size);
// rax = rcx + (negate ? -rax : rax) x size.
void x64_elem_address(check::FnCtx* c, bool negate, uint32_t size);
// rax = rax / size, unsigned (clobbers rcx and rdx when size is not a power
// of two).
void x64_div_by_size(check::FnCtx* c, uint32_t size);
// cmp rax, v (through rcx when v does not fit a sign-extended imm32).
void x64_cmp_rax_imm(check::FnCtx* c, int64_t v);
// sub rax, v (through rcx when v does not fit a sign-extended imm32).
void x64_sub_rax_imm(check::FnCtx* c, int64_t v);
// rax = address of the function's constant data at offset (a relocation of
// kind Rodata), edx = length.
void x64_rodata_slice(check::FnCtx* c, uint32_t offset, uint32_t length);
// rax = address of program function fn (a relocation of kind Faddr).
void x64_fn_address_rax(check::FnCtx* c, sema::FnIndex fn);
// call rel32 to program function fn (a relocation of kind Call).
void x64_call_fn(check::FnCtx* c, sema::FnIndex fn);
// call [rip+disp32] through the import slot of fn (a relocation of kind
// Import). The caller emits x64_vzeroupper_before_call first.
void x64_call_import(check::FnCtx* c, sema::FnIndex fn);
// Copies n bytes from [rax] to [rcx]: unrolled moves through rdx up to 128
// bytes, rep movsb (saving rsi and rdi) above.
void x64_copy_bytes(check::FnCtx* c, uint32_t n);
// Zeroes n words at [rbp+d32] (clobbers rax; rcx too above 4 words).
void x64_zero_words(check::FnCtx* c, int32_t d32, uint32_t n);
// movq xmm x, [rbp+d32] and movq [rbp+d32], xmm x. VEX-encoded when
// x64_use_vex. The generators use x < 8; xmm8 to xmm15 get the REX.R (or
// VEX.R) bit rather than silently naming another register.
void x64_movq_xmm_from_rbp(check::FnCtx* c, Reg x, int32_t d32);
void x64_movq_rbp_from_xmm(check::FnCtx* c, Reg x, int32_t d32);
enum class TrapKind : uint32_t {
  Ud2 = 0,       // ud2: an invalid-instruction fault
  BreakUd2 = 1,  // int3; ud2: a breakpoint a debugger stops at, then the fault
};
void x64_trap_bytes(check::FnCtx* c, TrapKind kind);
void x64_emit_vzeroupper(check::FnCtx* c);

// Value-class forms: the load and store of each check::ValueClass 0 to 8
// (class 0, memory, emits nothing; class 8 moves rax and rdx).
// rax (and rdx) = [rbp+d32] (and [rbp+d32+8]).
void x64_load_class_rbp(check::FnCtx* c, check::ValueClass cls, int32_t d32);
// rax (and rdx) = [rax] (and [rax+8], read first).
void x64_load_class_rax(check::FnCtx* c, check::ValueClass cls);
// [rcx] (and [rcx+8]) = rax (and rdx), class width.
void x64_store_class_rcx(check::FnCtx* c, check::ValueClass cls);
// Widens rax to the class (zero- or sign-extends the low bytes).
void x64_extend_rax_class(check::FnCtx* c, check::ValueClass cls);
// [rbp+d32] = rax (and [rbp+d32+8] = rdx for class 8): a frame home is
// always written as a whole word.
void x64_store_rbp_class(check::FnCtx* c, check::ValueClass cls, int32_t d32);

// ---------------------------------------------------------------------------
// Prologue, epilogue and frame size.

// Bytes of the prologue and the position of its imm32 (the frame size).
inline constexpr uint32_t kPrologueBytes = 11;
inline constexpr CodeOffset kPrologueFrameField = 7;
// Frames of this many bytes or more get the stack-probing prologue.
inline constexpr uint32_t kStackProbeFrame = 4096;
// How far the stack probe moves the code after the prologue.
inline constexpr uint32_t kStackProbeGrowth = 28;

// push rbp; mov rbp,rsp; sub rsp,0. Returns the position of the imm32.
CodeOffset x64_prologue(check::FnCtx* c);
// mov rsp,rbp; pop rbp; [vzeroupper at x86-64-v3 for exported functions]; ret.
void x64_epilogue(check::FnCtx* c);
// Replaces the 11-byte prologue at the start of the code by the 39-byte
// probing one for frame_size, moving the rest of the code and every
// relocation 28 bytes up. Nothing (false) when the code does not start with
// the prologue or the code cannot grow (out_of_memory set).
bool x64_insert_stack_probe(check::FnCtx* c, uint32_t frame_size);
// The driver's step after a generator: patches the prologue's frame size,
// or inserts the stack probe for frame_size >= 4096; code that does not begin
// with the prologue is left alone. Returns how many bytes the code after the
// prologue moved (0 or 28), for the line tables.
uint32_t x64_set_frame_size(check::FnCtx* c, uint32_t frame_size);

// ---------------------------------------------------------------------------
// vzeroupper rules (x86-64-v3 only).

// VEX encodings are used: level x86-64-v3 and --break-alloc is not 44.
bool x64_use_vex(const sema::CompileState* st);
// Before a call through an import slot.
void x64_vzeroupper_before_call(check::FnCtx* c);
// Before the ret of an exported function.
void x64_vzeroupper_before_ret(check::FnCtx* c);

// ---------------------------------------------------------------------------
// Machine tables of the register assignment.

// General-register slots 0 to 9: r9, rbx, rsi, rdi, r12, r13, r14, r15, r10,
// r11; any other slot gives r11.
inline constexpr uint32_t kGprSlots = 10;
Reg x64_gpr_of_slot(uint32_t slot);
// 1 for the slots of r9, r10 and r11.
bool x64_slot_caller_saved(uint32_t slot);
// XMM allocation order, as table numbers 16 + n.
inline constexpr uint32_t kXmmOrderCount = 14;
extern const Reg kXmmOrder[kXmmOrderCount];
// Caller-saved registers of the assignment: r9 to r11 and xmm2 to xmm5.
inline constexpr uint32_t kCallerSavedMask =
    (1u << 9) | (1u << 10) | (1u << 11) | (0xFu << (kXmm0 + 2));
// Never assigned: rax, rcx, rdx, r8, xmm0, xmm1 (the emitters' scratch).
inline constexpr uint32_t kScratchMask =
    (1u << 0) | (1u << 1) | (1u << 2) | (1u << 8) | (3u << kXmm0);

// Frame words that saving the registers of `mask` takes: one per general
// register (bits 0 to 15), two per XMM register (bits 16 to 31, 16 bytes).
uint32_t x64_saved_mask_words(uint32_t mask);

}  // namespace x64
