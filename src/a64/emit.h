// The AArch64 emission primitives: the layer between the encoders and the
// code generators. Every primitive appends instruction words to the code
// buffer of the function being compiled (FnCtx::code), records relocations
// and branch fix-ups, and records the first failure in the generator state
// instead of stopping: a generator emits a whole function and then asks
// whether anything failed. Exhausted memory sets the compile state's flag.
//
// Fixed roles in generated code: x29 frame pointer, x30 link register, sp
// 16-byte aligned; x16 scratch for constants that fit no immediate, x17 for
// memory-to-memory transfers; x9 to x12 the copy loop, x10 and x11 the
// zeroing loop. The baseline generator adds x0 (primary value), x1 (second
// words) and x2 (second operand).
#pragma once

#include <cstdint>

#include "a64/encode.h"
#include "native/code_reloc.h"
#include "native/o0_frame.h"
#include "check/fn_ctx.h"
#include "check/ir.h"

namespace a64 {

// first_failure values besides an op index.
inline constexpr int32_t kFailEncoding = 1;
inline constexpr int32_t kFailReported = -2;
// A condition with no AArch64 counterpart.
inline constexpr A64Cond kNoCond = 255;

// The state of the function being generated (the FnCtx holds its code,
// relocations, the IR's label table and fix-up list).
struct A64Fn {
  check::FnCtx* c;
  check::IrFunc* f;
  // 0 while all is well; kFailEncoding, kFailReported, or the index of the
  // op whose value or lowering was missing. Only the first stays.
  int32_t first_failure;
  // Code offset of the frame placeholder word of the prologue.
  uint64_t prologue_pos;
  // ---- the baseline generator ----
  // The ops whose values x0, x1 and x2 hold; 0 for none.
  check::IrIndex cached_x0;
  check::IrIndex cached_x1;
  check::IrIndex cached_x2;
  // The baseline frame: the parameter words, the variable homes, then the
  // temporaries; word w lies at [sp + 8w] and is slot w + 1.
  native::O0Frame frame;
  // The optimising generator's frame: words in use, the most ever in use,
  // and the floor of `scope`.
  int32_t frame_cursor;
  int32_t frame_words;
  int32_t scope_base;
  // One plus the innermost open rsv op; 0 for none.
  uint32_t rsv_chain;
  // The op being lowered: the index a lost value reports.
  check::IrIndex current;
};

// ---- failure and reports ----
void a64_fail(A64Fn* g, int32_t value);
// "not supported by the stage-0 backend yet: <what> on the <target>
// target" at the function's name, once per function; then kFailReported.
void a64_report_unsupported(A64Fn* g, mem::Bytes what);
void a64_report_float_import(A64Fn* g);
void a64_report_stack_args(A64Fn* g);
void a64_report_code_size(A64Fn* g);

// ---- appending ----
bool a64_emit(A64Fn* g, uint32_t word);
// The word when ok, else failure kFailEncoding.
void a64_emit_encoded(A64Fn* g, A64Word w);
// A relocation naming the word just emitted.
void a64_add_reloc(A64Fn* g, native::CodeRelocKind kind, uint32_t target);

// ---- moves and arithmetic (64-bit) ----
void a64_emit_mov(A64Fn* g, Reg rd, Reg rm);
void a64_emit_const(A64Fn* g, Reg rd, uint64_t value);
void a64_emit_addsub_imm(A64Fn* g, bool is_sub, Reg rd, Reg rn, uint32_t imm12, uint32_t shift12);
// rd = rn + value for any value; SP allowed on both sides.
void a64_emit_add_const(A64Fn* g, Reg rd, Reg rn, int64_t value);
enum class AluKind : uint32_t { Add = 0, Sub = 1, Cmp = 2, And = 3, Orr = 4, Eor = 5 };
void a64_emit_alu(A64Fn* g, AluKind kind, Reg rd, Reg rn, Reg rm);
void a64_emit_neg(A64Fn* g, Reg rd, Reg rm);
void a64_emit_cmp_const(A64Fn* g, Reg rn, uint64_t value);
void a64_emit_sub_const(A64Fn* g, Reg rd, uint64_t value);

// ---- loads and stores of general registers, at any offset ----
// rt and rn must not be x16.
void a64_emit_ldst(A64Fn* g, uint32_t size, LdStKind kind, Reg rt, Reg rn, int64_t offset);
void a64_emit_load_sp(A64Fn* g, Reg rt, int64_t offset);
void a64_emit_store_sp(A64Fn* g, Reg rt, int64_t offset);
void a64_emit_load64(A64Fn* g, Reg rt, Reg rn, int64_t offset);
uint32_t a64_class_access_size(check::ValueClass cls);
LdStKind a64_class_load_kind(check::ValueClass cls);
void a64_emit_load_class(A64Fn* g, check::ValueClass cls, Reg rt, Reg rn, int64_t offset);
void a64_emit_store_class(A64Fn* g, check::ValueClass cls, Reg rt, Reg rn, int64_t offset);
void a64_load_var_x0(A64Fn* g, check::ValueClass cls, int64_t offset);
void a64_store_var_x0(A64Fn* g, check::ValueClass cls, int64_t offset);
void a64_load_via_x0(A64Fn* g, check::ValueClass cls);
void a64_store_via_x2(A64Fn* g, check::ValueClass cls);
// rd = rn extended to 64 bits by its class: narrow values are held zero-
// or sign-extended; other classes a plain move when the registers differ.
void a64_emit_extend(A64Fn* g, check::ValueClass cls, Reg rd, Reg rn);
// Re-normalises x0 to its class.
void a64_extend_x0(A64Fn* g, check::ValueClass cls);

// ---- address arithmetic (x0 index or difference, x2 base) ----
uint32_t a64_size_shift(uint64_t size);
void a64_index_x0(A64Fn* g, uint64_t size);
void a64_step_x0(A64Fn* g, bool negate, uint64_t size);
// x0 /= size, signed: a pointer difference below zero stays negative.
void a64_div_x0_by_size(A64Fn* g, uint64_t size);

// ---- integer operations on x0 (left, result) and x2 (right) ----
void a64_emit_zero_trap(A64Fn* g, uint32_t width);
void a64_divmod_x0(A64Fn* g, bool is_mod, bool is_signed, uint32_t width);
void a64_shift_x0(A64Fn* g, front::TokenKind op, bool is_signed, uint32_t bits);
// The IR bin: op the operator, kind the ScalarKind, cls the result's class.
void a64_binary_x0(A64Fn* g, front::TokenKind op, uint32_t kind, check::ValueClass cls);

// ---- memory blocks ----
// The registers a copy or zeroing loop may use: the source and destination
// pointers, the counter and the data word (the baseline generator uses x9
// to x12, the optimising one, whose values live there, x3 to x6).
struct LoopRegs {
  Reg src;
  Reg dst;
  Reg count;
  Reg data;
};
inline constexpr LoopRegs kO0LoopRegs{9, 10, 11, 12};
void a64_copy_unrolled(A64Fn* g, Reg src, Reg dst, uint64_t from, uint64_t to);
// n bytes from [src] to [dst]: unrolled through x17 up to 128 bytes, else a
// loop of words and the rest unrolled.
void a64_copy_bytes(A64Fn* g, Reg src, Reg dst, uint64_t n, LoopRegs loop);
void a64_copy_x0_to_x2(A64Fn* g, uint64_t n);
// count words from sp + offset cleared: stores up to 4 words, else a loop.
void a64_zero_frame(A64Fn* g, int64_t offset, uint64_t count, LoopRegs loop);
void a64_zero_words(A64Fn* g, int64_t offset, uint64_t count);

// ---- control flow ----
void a64_add_fixup(A64Fn* g, check::IrLabel label);
void a64_emit_jump(A64Fn* g, check::IrLabel label);
// A B.cond, CBZ or CBNZ word that skips the next word.
void a64_emit_skip(A64Fn* g, uint32_t word);
void a64_emit_jump_if(A64Fn* g, A64Cond cond, check::IrLabel label);
// The AArch64 condition of an IR Cond (low four bits), kNoCond for none.
A64Cond a64_cond_of(uint32_t cc);
void a64_emit_test_bool(A64Fn* g);
void a64_emit_call(A64Fn* g, native::CodeRelocKind kind, uint32_t target);
// The IR ud2: BRK #0x4C42 first for an exceeded @max bound, then UDF #0.
void a64_emit_trap(A64Fn* g, bool bound);
void a64_emit_prologue(A64Fn* g);
// The start of a generator's walk: empties the function's code,
// relocations, pending argument words and fix-ups, sizes the label table,
// starts the line marks and emits the prologue. False when memory ran out
// (the flag is set).
bool a64_begin_function(A64Fn* g);
// Before the code of op i: the line marks due there (coverage builds are
// refused on this target, so there is no probe).
void a64_op_marks(A64Fn* g, check::IrIndex i);
void a64_emit_epilogue(A64Fn* g);
// Patches every B of the fix-up list to its label.
void a64_resolve_fixups(A64Fn* g);

}  // namespace a64
