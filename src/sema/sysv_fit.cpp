/*
 * Splits a function's declared parameters into f32/f64 and the rest by scanning its run of
 * parameter rows, then holds both counts against the register limits.
 */
#include "sema/sysv_fit.h"

#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/types.h"

namespace sema {

uint32_t count_float_params(const sema::DeclTables* decls, FnIndex fn) {
  uint32_t first = decls->fns.first_param[fn];
  uint32_t n = sema::declared_param_count(&decls->fns, fn);
  uint32_t floats = 0;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t t = decls->params.type[first + i];
    if (t == sema::kTypeF32 || t == sema::kTypeF64) floats++;
  }
  return floats;
}

uint32_t count_int_params(const sema::DeclTables* decls, FnIndex fn) {
  // Cannot wrap below zero: both counts cover the same declared parameters.
  return sema::declared_param_count(&decls->fns, fn) - count_float_params(decls, fn);
}

bool fits_sysv_registers(const sema::DeclTables* decls, FnIndex fn) {
  return count_int_params(decls, fn) <= kSysvIntArgRegs &&
         count_float_params(decls, fn) <= kSysvFloatArgRegs;
}

}  // namespace sema
