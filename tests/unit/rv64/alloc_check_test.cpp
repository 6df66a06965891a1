// The RISC-V register assignment against its check: the fault table of
// --break-alloc with --verify-alloc on functions with and without saved
// registers and spill slots, and the faults that change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/checker.h"
#include "native/intervals.h"
#include "rv64/regalloc.h"

namespace rv64_alloc_check_test {
namespace {

// A leaf without calls; a function with a call in a loop, a compare kept
// as a value, a short-circuit join and a slice; and one with values live
// across a call, more than the callee-saved registers of --regs=2.
const char* kProgram =
    "i64 leaf(i64 a, i64 b) { ret a * b + a; }\n"
    "i64 twice(i64 a) { ret a + a; }\n"
    "i32 work([]i64 xs, i64 n, bool f, i32 k) {\n"
    "  i64 s = 0;\n"
    "  bool big = n > 3;\n"
    "  for i in 0..n { s += twice(i) + n; }\n"
    "  if f && n > 2 { s += 1; }\n"
    "  if big { s += 2; }\n"
    "  i32 m = k * 3 + 1;\n"
    "  if big { m += 1; }\n"
    "  ret i32(s + i64(xs.len) + n) + m;\n"
    "}\n"
    "i64 many(i64 a, i64 b, i64 c) {\n"
    "  i64 d = a + b; i64 e = b + c; i64 g = a + c; i64 h = d * e;\n"
    "  i64 t = twice(h);\n"
    "  ret a + b + c + d + e + g + h + t;\n"
    "}\n";

// The check's verdict on fn, assigned with --regs=regs, after fault (0:
// none).
bool verdict(const std::string& fn, uint32_t regs, uint32_t fault) {
  core_test::Checker c;
  c.program()->target = config::TargetKind::LinuxRiscv64;
  EXPECT_TRUE(c.load(kProgram));
  c.copy()->options.opt_level = 1;
  c.copy()->options.regs = regs;
  c.copy()->options.break_alloc = fault;
  EXPECT_TRUE(c.check(fn)) << fn;
  EXPECT_EQ(rv64::rv_allocate_registers(c.ctx()), rv64::kRvAllocDone) << fn;
  if (fault != 0) rv64::rv_break_alloc(c.ctx());
  return rv64::rv_verify_alloc(c.ctx());
}

TEST(Rv64AllocCheck, FaultTable) {
  struct Case {
    uint32_t fault;
    const char* fn;
    uint32_t regs;
    bool passes;
    const char* why;
  };
  const std::vector<Case> cases = {
      {10, "leaf", 0, false, "saved count off by one, even with nothing saved"},
      {10, "work", 0, false, "saved count off by one"},
      {14, "leaf", 0, false, "one slot too many, even with nothing spilled"},
      {14, "many", 1, false, "one slot too many"},
      {7, "work", 0, false, "a saved register missing from the mask"},
      {7, "many", 2, false, "a saved register missing from the mask"},
      {7, "leaf", 0, true, "nothing saved, nothing to clear"},
      {13, "many", 1, false, "the last slot merged into the one before"},
      {13, "leaf", 0, true, "fewer than two slots"},
      {17, "many", 1, false, "a gap in the slot numbers"},
      {17, "leaf", 0, true, "fewer than two slots"},
      {1, "work", 0, false, "every register value in s2"},
      {2, "work", 0, false, "register values end where they start"},
      {4, "many", 0, false, "values across the call in t2"},
      {5, "work", 0, false, "values end before the back edge"},
      {6, "work", 0, false, "register values start at their end"},
      {8, "work", 0, false, "variable words end where they start"},
      {9, "work", 0, false, "arguments end before their call"},
      {15, "many", 1, false, "spilled values lose their slot"},
      {16, "many", 1, false, "spilled values lose their slot and their decision"},
      {18, "work", 0, false, "a compare value with no home"},
      {20, "many", 1, false, "spilled variable words in no place"},
      {21, "work", 0, false, "a start pulled back onto another value's register"},
      {22, "many", 1, false, "a start pulled back onto another value's slot"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(verdict(k.fn, k.regs, k.fault), k.passes) << "fault " << k.fault << " on " << k.fn << ": " << k.why;
  }
}

// Unbroken assignments pass whatever the budget; 3, 11, 12, 19 and 23 to
// 50 mean nothing on this target, on a function with saved registers and on
// one with spill slots.
TEST(Rv64AllocCheck, FaultsThatChangeNothingPass) {
  for (const char* fn : {"leaf", "work", "many"}) {
    for (uint32_t regs : {0u, 1u, 2u}) EXPECT_TRUE(verdict(fn, regs, 0)) << fn << " unbroken, --regs=" << regs;
  }
  std::vector<uint32_t> faults = {3, 11, 12, 19};
  for (uint32_t n = 23; n <= 50; n++) faults.push_back(n);
  for (uint32_t fault : faults) {
    EXPECT_TRUE(verdict("work", 0, fault)) << "fault " << fault << " on work";
    EXPECT_TRUE(verdict("many", 1, fault)) << "fault " << fault << " on many --regs=1";
  }
}

}  // namespace
}  // namespace rv64_alloc_check_test
