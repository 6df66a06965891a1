// The native-operation predicates of the x86-64 and AArch64 generators:
// whether a VecOp on vectors of a given element width is emitted as one
// native sequence (the table is vec_native.def).
#pragma once

#include <cstdint>

#include "check/ir.h"
#include "config/target.h"

namespace check {

// 1 when the x86-64 generators emit `op` natively for elements of `bits`
// (8, 16, 32 or 64) bits, float elements when `is_float`.
bool x86_vector_op_native(config::X86Level level, VecOp op, uint32_t bits, bool is_float);

// The same for the AArch64 -O1 generator.
bool arm64_vector_op_native(VecOp op, uint32_t bits, bool is_float);

}  // namespace check
