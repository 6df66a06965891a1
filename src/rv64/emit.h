// The RISC-V emission routines: the one layer through which the baseline
// generator (and the -O1 emitter to come) append RV64 code to the function
// context. They turn operations with any immediate or offset into encodable
// words and build the recurring sequences: loads and stores by width or
// ValueClass, narrowing, the integer operators, comparisons, scaled address
// arithmetic, block copies and zeroing, calls and conditional jumps to
// labels.
//
// A word whose operands do not encode is never emitted: the routine records
// failure 1 (rv_fail) and the function later fails as a whole. An append
// that cannot grow the code buffer sets the state's out-of-memory flag.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/ir.h"
#include "native/code_reloc.h"
#include "native/o0_frame.h"
#include "rv64/encode.h"

namespace rv64 {

using native::CodeOffset;
using native::CodeReloc;
using native::CodeRelocKind;

// The back-end state of one function, shared by the RISC-V generators; the
// baseline resets it for every function.
struct RvFn {
  check::FnCtx* c;
  check::IrFunc* f;
  // 0, or the first failure of the function: 1 an instruction that does
  // not encode (or a condition or class outside the tables), the index of
  // the op whose operand was lost or that the generator does not lower, or
  // kFailReported once a limit's message was reported.
  uint32_t fail_code;
  // The baseline frame: the parameter words, the variable homes, then the
  // temporaries; word w lies at byte offset 8w from sp and is slot w + 1.
  native::O0Frame frame;
  // The optimising generator's frame: words in use (the next one handed out
  // is next_frame_word + 1, at byte offset 8 x next_frame_word from sp), and
  // the most ever in use.
  uint32_t next_frame_word;
  uint32_t frame_words;
  // Words below the variables: `scope` counts variable words from here.
  uint32_t var_base_word;
  // Code offset of the frame-allocation placeholder of the prologue.
  CodeOffset prologue_pos;
  // The ops whose values a0, a1 and a2 hold; 0 when unknown.
  check::IrIndex a0_holds;
  check::IrIndex a1_holds;
  check::IrIndex a2_holds;
  // 1 + the newest rsv op no stash has taken yet (0 none), linked through
  // the rsv ops' y fields.
  uint32_t reserve_chain;
};

// fail_code once a diagnostic of the function was reported (-2 as i32).
inline constexpr uint32_t kFailReported = 0xFFFFFFFEu;

// Width kinds of rv_emit_mem: loads 0-6, stores 7-10.
enum class RvMem : uint8_t { Lbu, Lb, Lhu, Lh, Lwu, Lw, Ld, Sb, Sh, Sw, Sd, None };

// Branch kinds: a kind and its opposite differ in bit 0.
enum class RvBranch : uint8_t { Eq, Ne, Lt, Ge, Ltu, Geu, None = 255 };

// Records `code` as the function's failure unless one is recorded already.
void rv_fail(RvFn* g, uint32_t code);

// Appends a word; false (out-of-memory flag set) when the buffer cannot grow.
bool rv_emit(RvFn* g, RvWord word);
// The word when `ok`, else failure 1.
void rv_emit_if(RvFn* g, bool ok, RvWord word);
void rv_emit_mv(RvFn* g, RvReg rd, RvReg rs);
void rv_emit_li(RvFn* g, RvReg rd, uint64_t value);
void rv_emit_li_t6(RvFn* g, uint64_t value);
// reg at off(base); an offset beyond 12 bits goes through t0, which must
// not be the register stored.
void rv_emit_mem(RvFn* g, RvMem kind, RvReg reg, RvReg base, int64_t off);
void rv_emit_ld_sp(RvFn* g, RvReg rd, int64_t off);
void rv_emit_sd_sp(RvFn* g, RvReg rs, int64_t off);
void rv_emit_ld(RvFn* g, RvReg rd, RvReg base, int64_t off);
// rd = rs + imm (through t0 beyond 12 bits).
void rv_emit_add_imm(RvFn* g, RvReg rd, RvReg rs, int64_t imm);
// rd = rd - imm (through t0 when -imm does not fit 12 bits).
void rv_emit_sub_imm(RvFn* g, RvReg rd, int64_t imm);
// addi rd, rd, imm; failure 1 when imm does not fit.
void rv_emit_addi(RvFn* g, RvReg rd, int64_t imm);
// rd = left op right: 0 add, 1 sub, 2 and, 3 or, any other xor.
void rv_emit_alu(RvFn* g, uint32_t kind, RvReg rd, RvReg left, RvReg right);
void rv_emit_neg(RvFn* g, RvReg rd, RvReg rs);

// The width kind of a ValueClass, for loads and for stores; RvMem::None for
// classes without one.
RvMem rv_load_kind(uint32_t value_class);
RvMem rv_store_kind(uint32_t value_class);
// By size in bytes: 1, 2, 4, else 8.
RvMem rv_load_kind_for_size(uint64_t size);
RvMem rv_store_kind_for_size(uint64_t size);
// The class's width; failure 1 for a class without one.
void rv_emit_load_class(RvFn* g, uint32_t value_class, RvReg rd, RvReg base, int64_t off);
void rv_emit_store_class(RvFn* g, uint32_t value_class, RvReg rs, RvReg base, int64_t off);

// slli r, r, n; then srai (signed) or srli.
void rv_emit_extend(RvFn* g, RvReg r, uint32_t n, bool is_signed);
// a0 extended to its class as values of that class sit in registers.
void rv_emit_narrow(RvFn* g, uint32_t value_class);
// a0 = a0 op a2 for the TokenKind `op` on ScalarKind `kind`, then narrowed
// to `value_class`. Division by zero calls the trap stub.
void rv_emit_binop(RvFn* g, uint32_t op, uint32_t kind, uint32_t value_class);
// rd = l op r, not narrowed; an 8- or 16-bit shift count is masked into
// `count` first (which may be r itself).
void rv_emit_binop_regs(RvFn* g, uint32_t op, uint32_t kind, RvReg rd, RvReg l, RvReg r, RvReg count);
// a0 = 1 when the comparison of a0 with a2 (a2 with a0 when `swap`) of
// branch kind `kind` holds, else 0.
void rv_emit_compare(RvFn* g, RvBranch kind, bool swap);
// rd = 1 when the comparison of l with r holds, else 0 (t0 a temporary).
void rv_emit_compare_regs(RvFn* g, RvBranch kind, RvReg rd, RvReg l, RvReg r);
// a0 = a2 + a0 x size.
void rv_emit_scaled_add(RvFn* g, uint64_t size);
// a0 = a2 + (-a0 when neg, else a0) x size.
void rv_emit_index_add(RvFn* g, bool neg, uint64_t size);
// a0 = a0 / size, signed (a pointer difference in whole elements).
void rv_emit_sdiv_imm(RvFn* g, uint64_t size);
// The registers of a copy or zeroing loop: the walking source and
// destination, the counter and the word moved.
struct RvLoopRegs {
  RvReg src;
  RvReg dst;
  RvReg count;
  RvReg word;
};
// Copies n bytes from the address in a0 to the address in a2 (both kept).
void rv_emit_copy(RvFn* g, uint64_t n);
// The same between any two base registers; beyond the unrolled length the
// loop runs on `loop`'s registers (and t1 carries the bytes).
void rv_emit_copy_with(RvFn* g, RvReg src, RvReg dst, uint64_t n, RvLoopRegs loop);
// Copies bytes from .. to - 1 between two base registers through t1.
void rv_emit_copy_small(RvFn* g, RvReg src, RvReg dst, uint64_t from, uint64_t to);
// Zeroes n frame words from byte offset `home` of sp.
void rv_emit_zero_words(RvFn* g, int64_t home, uint64_t n);
// The same with the loop's pointer and counter registers given.
void rv_emit_zero_words_with(RvFn* g, int64_t home, uint64_t n, RvReg ptr, RvReg count);

// auipc ra, 0; jalr ra, 0(ra) with a relocation of `kind` at the auipc (for
// RISC-V code every relocation names the auipc of a two-word pair).
void rv_emit_call(RvFn* g, CodeRelocKind kind, uint32_t target);
// Appends the relocation {kind, code length - back, target}.
void rv_add_reloc(RvFn* g, CodeRelocKind kind, uint32_t target, uint32_t back);
// A fix-up for the jal word just emitted, to reach `label`.
void rv_add_fixup(RvFn* g, check::IrLabel label);
// jal zero, 0 with a fix-up to `label`.
void rv_emit_jump(RvFn* g, check::IrLabel label);
// A branch word with its offset set; failure 1 when it does not reach.
void rv_emit_branch_over(RvFn* g, RvWord word, int64_t off);
// The branch word of a kind comparing r1 with r2 (offset 0).
RvWord rv_branch_word(RvBranch kind, RvReg r1, RvReg r2);
// The Cond of a cmp or jcc to a branch kind (RvBranch::None outside the
// table), and whether its operands compare in reverse order.
RvBranch rv_cond_branch_kind(uint32_t cond);
bool rv_cond_swaps(uint32_t cond);
// Jumps to `label` when the comparison of r1 with r2 (r2 with r1 when
// `swap`) holds: the opposite branch over a jal with a fix-up.
void rv_emit_cond_jump(RvFn* g, RvBranch kind, bool swap, RvReg r1, RvReg r2, check::IrLabel label);
// andi t0, a0, 255.
void rv_emit_bool_t0(RvFn* g);

// Variable and pointer accesses by ValueClass.
void rv_load_through_a0(RvFn* g, uint32_t value_class);
void rv_store_through_a2(RvFn* g, uint32_t value_class);
void rv_load_var_direct(RvFn* g, uint32_t value_class, int64_t home);
void rv_store_var_direct(RvFn* g, uint32_t value_class, int64_t home);

}  // namespace rv64
