// The allocation check against every fault that changes the assignment of
// an integer function: each must fail it, the unbroken assignment must pass
// it, and a fault that finds nothing to change must leave it passing.
#include <gtest/gtest.h>

#include <vector>

#include "alloc_harness.h"

namespace x64_alloc_check_test {
namespace {

using alloc_test::Alloc;

// A loop with a call in it, a short-circuit join, a slice length, narrow
// arithmetic with a needed norm and parameters live across the call.
const char* kWork =
    "i64 twice(i64 a) { ret a + a; }\n"
    "i32 work([]i64 xs, i64 n, bool f, i32 k) {\n"
    "  i64 s = 0;\n"
    "  for i in 0..n { s += twice(i) + n; }\n"
    "  if f && n > 2 { s += 1; }\n"
    "  i32 m = k * 3 + 1;\n"
    "  ret i32(s + i64(xs.len) + n) + m;\n"
    "}\n";

bool verify_with(uint32_t fault, uint32_t regs) {
  Alloc a;
  if (!a.load(kWork, regs, fault)) return true;
  EXPECT_EQ(a.allocate("work"), native::kIntervalsBuilt);
  if (fault != 0) x64::x64_break_alloc(a.ctx());
  return x64::x64_verify_alloc(a.ctx());
}

TEST(AllocCheck, UnbrokenAssignmentsPass) {
  for (uint32_t regs : {0u, 1u, 2u, 5u}) EXPECT_TRUE(verify_with(0, regs)) << "--regs=" << regs;
}

TEST(AllocCheck, EveryInjectedFaultIsCaught) {
  struct Case {
    uint32_t fault;
    uint32_t regs;  // --regs=1 where the fault needs spilled values
    const char* broken;
  };
  const std::vector<Case> cases = {
      {1, 0, "every register value in rbx"},
      {2, 0, "register values end where they start"},
      {3, 0, "parameter words in r9"},
      {4, 0, "values across the call in r9"},
      {5, 0, "values end before the back edge"},
      {6, 0, "register values start at their end"},
      {7, 0, "a saved register missing from the mask"},
      {8, 0, "variable words end where they start"},
      {9, 0, "arguments end before their call"},
      {10, 0, "one saved word too many"},
      {13, 1, "the last spill slot merged into the one before"},
      {14, 0, "one spill slot too many"},
      {15, 1, "spilled values lose their slot"},
      {16, 1, "spilled values lose their slot and their decision"},
      {17, 1, "a gap in the slot numbers"},
      {18, 0, "a compare without register that no branch reads"},
      {19, 0, "op values start late"},
      {20, 1, "spilled variable words in no place"},
      {21, 0, "a high word starting late"},
      {22, 0, "a join starting at no branch of its own"},
      {34, 0, "an integer value in xmm6"},
      {36, 0, "a needed norm removed"},
      {50, 0, "a parameter word live only from its first read"},
  };
  for (const Case& k : cases) {
    EXPECT_FALSE(verify_with(k.fault, k.regs)) << "fault " << k.fault << ": " << k.broken;
  }
}

// Faults of XMM registers and saves find nothing in an integer function:
// the assignment stays as it was and passes.
TEST(AllocCheck, FaultsWithNothingToChangePass) {
  for (uint32_t fault : {23u, 24u, 25u, 26u, 27u, 30u, 31u, 32u, 33u, 35u, 37u}) {
    EXPECT_TRUE(verify_with(fault, 0)) << "fault " << fault;
  }
}

TEST(AllocCheck, FloatFaultsAreCaught) {
  const char* source =
      "f64 g(f64 x) { ret x * 2.0; }\n"
      "f64 f(f64 a, f64 b) { f64 c = a * b; f64 d = g(c); ret d + c - a; }\n";
  for (uint32_t fault : {0u, 24u, 30u}) {
    Alloc a;
    ASSERT_TRUE(a.load(source, 0, fault));
    ASSERT_EQ(a.allocate("f"), native::kIntervalsBuilt);
    if (fault != 0) x64::x64_break_alloc(a.ctx());
    EXPECT_EQ(x64::x64_verify_alloc(a.ctx()), fault == 0) << "fault " << fault;
  }
}

}  // namespace
}  // namespace x64_alloc_check_test
