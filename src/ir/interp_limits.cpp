// The three budgets of the interpreter's users and the names of the faults.
#include "ir/interp.h"

namespace ir {

namespace {

constexpr const char* kFaultNames[kInterpFaultCount] = {
#define INTERP_FAULT(name, code, text) text,
#include "ir/interp_faults.def"
};

// The codes of the table must stand in number order, so a code indexes its name.
constexpr uint32_t kFaultCodes[kInterpFaultCount] = {
#define INTERP_FAULT(name, code, text) code,
#include "ir/interp_faults.def"
};
constexpr bool fault_rows_in_order() {
  for (uint32_t i = 0; i < kInterpFaultCount; i++) {
    if (kFaultCodes[i] != i) return false;
  }
  return true;
}
static_assert(fault_rows_in_order(), "interp_faults.def rows must stand in code order");

void fill(InterpLimits* out, uint64_t steps, uint64_t job_steps, uint64_t memory, uint32_t depth,
          uint32_t cache, uint32_t functions, uint32_t ops, uint32_t nan_fault) {
  out->steps = steps;
  out->job_steps = job_steps;
  out->memory = memory;
  out->depth = depth;
  out->cache = cache;
  out->functions = functions;
  out->ops = ops;
  out->nan_fault = nan_fault;
}

}  // namespace

// Compile-time evaluation runs inside every -O1 compile, so it gets a small
// budget per call and per function.
void interp_limits_ctfe(InterpLimits* out) {
  fill(out, 20000, 200000, 262144, 1000, 1024, 256, 32768, 1);
}

void interp_limits_eval(InterpLimits* out) {
  fill(out, 10000000, 100000000, 67108864, 100000, 65536, 256, 32768, 1);
}

// Examples must see every call run (no memo) and may compute NaNs they compare.
void interp_limits_tests(InterpLimits* out) {
  fill(out, 100000000, ~uint64_t{0}, 268435456, 100000, 0, 1024, 262144, 0);
}

mem::Bytes interp_fault_name(uint32_t code) {
  if (code >= kInterpFaultCount) return mem::lit("?");
  return mem::cstr(kFaultNames[code]);
}

}  // namespace ir
