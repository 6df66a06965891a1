// The baseline x86-64 generator: the code generator of -O0 and the last
// resort of -O1. It compiles one function's IR in a single pass in IR order
// without register allocation: every value that must outlive the next few
// instructions lives in a frame slot, and only rax, rcx and rdx hold values
// between operations, tracked by a three-entry value cache. It accepts every
// IR the checker produces except vector operations, whose emitter is not
// built yet (those end with a lost value), and fma below x86-64-v3.
//
// Generated code follows the Windows x64 calling convention on every x86-64
// target: argument words 0 to 3 in rcx, rdx, r8, r9 (xmm0 to xmm3 for float
// words), the rest on the stack above a 32-byte home area; results in rax
// (and rdx for a second word).
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "x64/emit.h"

namespace x64 {

// What an x86-64 generator tells the per-function driver besides its result.
struct X64Report {
  // The register assignment failed its --verify-alloc self-check (never set
  // by the baseline generator).
  uint8_t alloc_check_failed;
  // Byte offset of the prologue's 32-bit frame immediate in the code.
  CodeOffset frame_immediate;
  // The first op whose operand was in no register and no slot (or that the
  // generator cannot compile yet); 0 when none.
  check::IrIndex lost_value_op;
};

// Code room. Before each op the generator makes sure that at least
// kO0OpRoom + 8 bytes of code room are free (reserving for kO0RoomOps ops
// at a time), and its lowerings append in that room with the unchecked
// x64_put forms. An op's unchecked appends stay within its first kO0OpRoom
// bytes: most ops emit no more than that in all (the longest measure 32
// bytes, a signed 64-bit division with its operands, and a return of a
// float at most 86 with its operands and the epilogue); the long ones (a
// call of more than four argument words, zerov, copyv, copy, atom, fop,
// bitc and vop) use the put forms only in the cache operations at their
// start and the checked forms after.
inline constexpr uint32_t kO0OpRoom = 128;
// 24 x 128 bytes and the 8 of a packed append's store stay within the
// context's first code buffer (kCtxFirstCode) after a prologue.
inline constexpr uint32_t kO0RoomOps = 24;

// Generates the whole function (IR in c->ir) into the context's code buffer
// and relocation list, and sets c->max_frame_slots and c->max_stack_args to
// the frame words and stack-argument words it used; the caller patches the
// frame size at report->frame_immediate. 1 on success; 0 when a value was
// lost (the driver reports "internal error: the code generator lost a
// value") or memory ran out (the state's flag is set).
int x64_o0_function(check::FnCtx* c, X64Report* report);

}  // namespace x64
