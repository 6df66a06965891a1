// Parameter counting for the System V AMD64 calling convention. The bridge
// thunks between generated code (Windows x64 convention) and System V code
// carry every argument in a register, so a function that crosses that
// boundary may take at most 6 integer and 8 floating-point parameters. The
// declaration checks and the library writers refuse any other signature;
// the rule is a property of a declaration, so it lives with them.
#pragma once

#include <cstdint>

#include "sema/decls.h"

namespace sema {

struct DeclTables;

// System V argument registers: rdi rsi rdx rcx r8 r9, and xmm0 to xmm7.
inline constexpr uint32_t kSysvIntArgRegs = 6;
inline constexpr uint32_t kSysvFloatArgRegs = 8;

// The declared parameters of function `fn` (its hidden `@max` depth
// parameter excluded) whose type is f32 or f64.
uint32_t count_float_params(const DeclTables* decls, FnIndex fn);

// The declared parameters of `fn` that travel in general registers: every
// one that is not f32 or f64.
uint32_t count_int_params(const DeclTables* decls, FnIndex fn);

// At most 6 integer and at most 8 floating-point declared parameters.
bool fits_sysv_registers(const DeclTables* decls, FnIndex fn);

}  // namespace sema
