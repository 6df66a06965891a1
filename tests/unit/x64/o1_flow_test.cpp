// Value flow and loop shape of the optimising generator: variable loads read
// in place, results computed into the variable they are stored to, loops
// tested at the bottom. Each function runs natively (all registers, one
// register, allocation check on) and must agree with the interpreter on
// inputs that reach every path; the loops must end in one backward
// conditional branch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ir/interp_harness.h"
#include "o0_harness.h"
#include "o1_harness.h"

namespace x64_o1_flow_test {
namespace {

using o0_test::CompiledFn;

using o1_test::Config;
using o1_test::kConfigs;

// Every function of these programs must stay with the -O1 generator.
class Flow : public o1_test::Optimised {
 public:
  void expect_same(const std::string& name, const std::vector<uint64_t>& args) {
    ASSERT_TRUE(compiled(name).optimised) << name;
    Optimised::expect_same(name, args);
  }
};

constexpr const char* kSource = R"(
u64 old_kept(u64 a) { u64 v = a; u64 t = v; v = 5; ret t * 100 + v; }
u64 minus_self(u64 a, u64 b) { u64 v = a; u64 t = b; v = t - v; u64 w = v; w = w - w; ret v * 3 + w; }
u64 shift_back(u64 a) { u64 x = a; u64 w = x << 3; w = x - w; x = w ^ x; ret x; }
u64 pop(u64 a) { u64 v = a; u64 n = 0; for v != 0 { v &= v - 1; n += 1; } ret n; }
u64 range_sum(u64 n) { u64 s = 0; for i in u64(0)..n { s = s * 3 + i; } ret s; }
u64 moving_bound(u64 n) { u64 m = n; u64 s = 0; for i in u64(0)..m { if m > 2 { m -= 1; } s += i + 1; } ret s * 100 + m; }
u64 nested(u64 n) {
    u64 s = 0;
    for i in u64(0)..n {
        for j in i..n { if j == i + 2 { nxt; } if j > i + 4 { brk; } s = s * 5 + j; }
    }
    ret s;
}
)";

// The rel32 of every jb (0F 82) in the code.
std::vector<int32_t> jb_offsets(const std::vector<uint8_t>& code) {
  std::vector<int32_t> out;
  for (size_t i = 0; i + 6 <= code.size(); i++) {
    if (code[i] != 0x0F || code[i + 1] != 0x82) continue;
    int32_t rel = 0;
    std::memcpy(&rel, &code[i + 2], 4);
    out.push_back(rel);
  }
  return out;
}

TEST(X64O1Flow, AgreesWithTheInterpreter) {
  const std::vector<uint64_t> inputs = {0, 1, 2, 3, 7, 64, 1000, 0x8000000000000000u, 0xFFFFFFFFFFFFFFFFu};
  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    Flow f;
    ASSERT_TRUE(f.open(kSource, config));
    for (uint64_t a : inputs) {
      f.expect_same("old_kept", {a});
      f.expect_same("minus_self", {a, a * 7 + 3});
      f.expect_same("shift_back", {a});
      f.expect_same("pop", {a});
      if (a <= 1000) {
        f.expect_same("range_sum", {a});
        f.expect_same("moving_bound", {a});
        f.expect_same("nested", {a % 12});
      }
    }
  }
}

TEST(X64O1Flow, RangeLoopsBranchBackOnTheirTest) {
  Flow f;
  ASSERT_TRUE(f.open(kSource, kConfigs[0]));
  // The counter test at the bottom jumps back with jb; the head's jae
  // leaves. No other jb is in this code.
  std::vector<int32_t> back = jb_offsets(f.compiled("range_sum").code);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_LT(back[0], 0);
  f.expect_same("range_sum", {0});
  f.expect_same("range_sum", {5});
}

// A range loop whose counter or bound has neither register nor slot has no
// form at -O1: with one register the counter and the bound cannot both
// have it, and fault 15 takes every spill slot away, so each function with
// a range loop goes to the baseline generator, which still computes it.
// The walk that finds them is the one that plans the value flow.
TEST(X64O1Flow, RangeLoopsWithoutHomesGoToTheBaseline) {
  o1_test::Optimised f;
  ASSERT_TRUE(f.open(kSource, Config{"--regs=1 --break-alloc=15", 1, false, 15}));
  for (const char* name : {"range_sum", "moving_bound", "nested"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(f.compiled(name).optimised);
  }
  for (uint64_t a : {0u, 1u, 5u, 11u}) {
    f.expect_same("range_sum", {a});
    f.expect_same("moving_bound", {a});
    f.expect_same("nested", {a});
  }
}

}  // namespace
}  // namespace x64_o1_flow_test
