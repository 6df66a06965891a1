// A function of a small program checked into a context and taken through
// the register-allocation steps of the optimising generator: preparation,
// intervals, the scan, optionally a fault, and the check.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "check/checker.h"
#include "check/fn_ctx.h"
#include "x64/alloc_check.h"
#include "x64/intervals.h"
#include "x64/linscan.h"
#include "x64/prep.h"

namespace alloc_test {

class Alloc {
 public:
  // Loads the program; regs and break_alloc as --regs=N and --break-alloc=N.
  bool load(const std::string& source, uint32_t regs = 0, uint32_t break_alloc = 0) {
    if (!c_.load(source)) return false;
    c_.copy()->options.regs = regs;
    c_.copy()->options.break_alloc = break_alloc;
    return true;
  }
  // Checks the named function and prepares its IR; false when it does not
  // check.
  bool prepare(const std::string& fn) {
    if (!c_.check(fn)) return false;
    check::FnCtx* c = ctx();
    c->gpr_budget = c->st->options.regs != 0 ? c->st->options.regs : x64::kGprSlots;
    x64::x64_prepare_ir(c);
    return !c->st->out_of_memory;
  }
  // Checks the named function without the x86-64 preparation (the IR the
  // AArch64 and RISC-V entries take); false when it does not check.
  bool check_only(const std::string& fn) { return c_.check(fn); }
  // Prepares, builds the intervals and, when they are built, assigns.
  native::IntervalResult allocate(const std::string& fn) {
    if (!prepare(fn)) return native::kIntervalsOutOfMemory;
    native::IntervalResult r = x64::x64_build_intervals(ctx(), true);
    if (r == native::kIntervalsBuilt) x64::x64_assign_registers(ctx());
    return r;
  }
  check::FnCtx* ctx() { return c_.ctx(); }
  check::IrFunc* ir() { return c_.ir(); }
  const check::LiveInterval& iv(uint32_t i) { return *native::interval_at(ctx(), i); }
  const check::LiveInterval& var(uint32_t v, uint32_t w = 0) { return iv(native::var_interval(ctx(), v, w)); }
  uint32_t records() { return static_cast<uint32_t>(ctx()->intervals.length); }

 private:
  core_test::Checker c_;
};

}  // namespace alloc_test
