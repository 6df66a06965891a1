// IR preparation for the optimising generator: before intervals are built,
// the IR of one function is rewritten in place. Address arithmetic that
// feeds a single load, store or vector access is folded into its address
// form (base, scaled index, signed 32-bit displacement), `norm` ops whose
// operand already fits their class are forwarded away, and a narrow load
// that only a `norm` reads becomes one extending load. Removed ops keep
// their old opcode in the spare word and become `none`.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"

namespace x64 {

// Rewrites the IR of the context's function as above and counts operand
// uses. Clears prep_changed first and sets it when any op is removed or
// rewritten. A function with an opcode the operand table does not describe
// (bitc and later) gets its counts but no rewriting. Exhausted memory sets
// the state's out-of-memory flag and leaves the IR unchanged.
void x64_prepare_ir(check::FnCtx* c);

// Value ranges of the norm forwarding, exposed for their tests.
// Whether the value of op x always lies within ValueClass m.
bool norm_is_redundant(const check::IrFunc* f, check::IrIndex x, uint32_t m);
// The class of one extending load that replaces a load of class l followed
// by a norm to m; 255 when none does.
uint32_t merge_load_class(uint32_t l, uint32_t m);

}  // namespace x64
