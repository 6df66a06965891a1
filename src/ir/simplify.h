// The simplifier of the -O1 pipeline: one linear rewrite of a function's IR
// that turns loads and stores through a variable's own address into direct
// variable accesses, forwards variables stored exactly once, folds constant
// comparisons, a few constant integer operations and constant branches,
// drops `rsv` and `stash`, removes ops whose values nobody uses and compacts
// the op array. Afterwards every op has use count 0 and spare word 0.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/ir.h"
#include "front/lexer.h"

namespace ir {

// One simplifier iteration over `f` (the context's IR or a callee's IR
// lowered in the context). Returns the number of changes, 0 when f was left
// untouched (also when it holds `bitc`, `atom`, `faddr` or `calli`). Sets
// *address_forwarded when a read was forwarded to an `addrv`, which is what
// makes a second iteration worth running. Exhausted memory sets the state's
// out-of-memory flag and returns 0.
uint32_t ir_simplify(check::FnCtx* ctx, check::IrFunc* f, uint8_t* address_forwarded);

// What one simplifier iteration did besides its count of changes, for
// callers that look for values it may have made constant.
struct SimplifyNotes {
  // A read was forwarded to an `addrv` (ir_simplify's flag).
  uint8_t address_forwarded;
  // A read was forwarded to its variable's stored value.
  uint8_t read_forwarded;
  // An op was folded into a `const` (a comparison, integer operation,
  // norm or not1 of constants). Every such op could be evaluated as it was,
  // unless it lay too deep in a value tree.
  uint8_t constant_folded;
};

// ir_simplify with its notes: each flag is set when its change was made
// and left alone otherwise. `clean`: f is clean as a rewrite leaves it
// (every x and y that is no operand 0, every use count and spare word 0).
uint32_t ir_simplify_noting(check::FnCtx* ctx, check::IrFunc* f, SimplifyNotes* notes, bool clean);

// The map the last iteration on ctx's own IR left, when that iteration
// rewrote the IR, then had `count` ops, and no pass used the context's
// scratch since: entry i is the new index of op i, for every op it kept
// that is no read, store or op it folds (calls and args among them).
const uint32_t* ir_simplify_last_map(const check::FnCtx* ctx, uint64_t count);

// The passes' scratch: the context's pass_words Buffer emptied and grown to
// `n` 32-bit words, all zero; null when it cannot grow.
uint32_t* ir_pass_scratch(check::FnCtx* ctx, uint64_t n);

// The same with only the first `zeroed` of the `n` words zero: the rest keep
// whatever an earlier pass left, for arrays a pass writes before it reads.
uint32_t* ir_pass_scratch_from(check::FnCtx* ctx, uint64_t n, uint64_t zeroed);

// v cut to ValueClass c: u8/u16/u32 zero-extended, i8/i16/i32
// sign-extended; every other class leaves v unchanged.
uint64_t ir_truncate_constant(uint32_t c, uint64_t v);

// The `cmp` condition byte (0x90 | Cond) applied to two 64-bit words; a
// byte that is no known condition compares signed greater.
bool ir_fold_compare(uint8_t cond, uint64_t x, uint64_t y);

// A `bin` operator (TokenKind) on two words with wrap-around: + - * & | ^.
// False, *out untouched, for every other operator (division, remainder and
// shifts are never folded).
bool ir_fold_bin(uint8_t op, uint64_t x, uint64_t y, uint64_t* out);

// Whether op's value already has the normalised form of class c.
bool value_fits_class(const check::IrOp* op, uint32_t c);

namespace pure_detail {

// Opcodes whose ops compute a value from their operands alone (bin apart:
// its division and remainder may fault).
inline constexpr check::IrOpcode kPure[] = {
    check::IrOpcode::Const, check::IrOpcode::Ldv,   check::IrOpcode::Cmp,   check::IrOpcode::Addi,
    check::IrOpcode::Elem,  check::IrOpcode::Norm,  check::IrOpcode::Addrv, check::IrOpcode::Un,
    check::IrOpcode::Not1,  check::IrOpcode::Len2,  check::IrOpcode::Leni,  check::IrOpcode::Pdiff,
    check::IrOpcode::Pstep, check::IrOpcode::Subsl, check::IrOpcode::Mksl,
};

// One flag per opcode byte, from kPure: the simplifier, the common
// subexpressions and the hoist ask for every op of every pass, and a search
// of the list was a tenth of -O1's IR pass time. Inline for the same
// reason: a call cost as much as the lookup.
struct PureTable {
  bool pure[256];
};
constexpr PureTable make_pure_table() {
  PureTable t{};
  for (check::IrOpcode k : kPure) t.pure[static_cast<uint8_t>(k)] = true;
  return t;
}
inline constexpr PureTable kPureTable = make_pure_table();

}  // namespace pure_detail

// Ops that may be deleted when their value is unused.
inline bool op_is_pure(const check::IrOp* op) {
  if (op->opcode == static_cast<uint8_t>(check::IrOpcode::Bin)) {
    return op->flags != static_cast<uint8_t>(front::TokenKind::Slash) &&
           op->flags != static_cast<uint8_t>(front::TokenKind::Percent);
  }
  return pure_detail::kPureTable.pure[op->opcode];
}

// The 64-bit value of a `const` op.
inline uint64_t const_value(const check::IrOp* op) { return (static_cast<uint64_t>(op->aux) << 32) | op->imm; }

}  // namespace ir
