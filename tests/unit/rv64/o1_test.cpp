// The RISC-V -O1 generator through its compile driver on small checked
// functions: the saved registers and the frame, the compare fused into its
// branch, the ladder's levels and its fallback to the baseline generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "check/checker.h"
#include "ir/ctfe.h"
#include "ir/inline.h"
#include "rv64/compile.h"
#include "rv64/golden.h"
#include "rv64/o0.h"

namespace rv64_o1_test {
namespace {

using rv64_test::golden_row;

struct Compiled {
  int result = 0;
  std::vector<uint32_t> code;
  std::vector<std::string> messages;
};

// Compiles one function of `source` through rv_compile_function at the
// given level, with inlining off and the allocation options given.
Compiled compile(const std::string& source, const std::string& fn, uint8_t opt_level, uint32_t break_alloc = 0,
                 bool verify = false) {
  core_test::Checker c;
  c.program()->target = config::TargetKind::LinuxRiscv64;
  EXPECT_TRUE(c.load(source));
  config::BuildOptions* o = &c.copy()->options;
  o->opt_level = opt_level;
  o->inlining = 0;
  o->break_alloc = break_alloc;
  o->verify_alloc = verify ? 1 : 0;
  ir::InlineState inliner;
  ir::inline_state_init(&inliner);
  ir::CtfeState ctfe;
  ir::ctfe_state_init(&ctfe);
  Compiled out;
  EXPECT_TRUE(c.check(fn)) << fn;
  out.result = rv64::rv_compile_function(c.ctx(), &inliner, &ctfe, c.fn(fn));
  out.code.resize(c.ctx()->code.length / 4);
  // A failed function leaves no code (and maybe no code region at all).
  if (!out.code.empty()) std::memcpy(out.code.data(), c.ctx()->code.region.base, out.code.size() * 4);
  out.messages = c.messages();
  ir::ctfe_state_free(&ctfe);
  ir::inline_state_free(&inliner);
  return out;
}

uint32_t word(const char* text) {
  const rv64_test::GoldenRow* row = golden_row(text);
  EXPECT_TRUE(row != nullptr && row->assembles) << text;
  return row == nullptr ? 0 : row->word;
}

bool contains(const std::vector<uint32_t>& code, const std::vector<uint32_t>& run) {
  return std::search(code.begin(), code.end(), run.begin(), run.end()) != code.end();
}

const char* kThreeSaved =
    "i64 g(i64 x) { ret x + 1; }\n"
    "i64 f(i64 a, i64 b, i64 c) { [5]i64 t; t[0] = a; i64 s = g(t[0]); ret s + a + b + c; }\n"
    "i32 main() { ret 0; }\n";

// Three parameters live across the call sit in s1 to s3, saved below s0
// right after the frame is made: five frame words and the 32-byte save
// area ask for 72 bytes, rounded to 80. Every ret restores them.
TEST(Rv64O1, SavedRegistersAndFrame) {
  Compiled f = compile(kThreeSaved, "f", 1);
  ASSERT_EQ(f.result, 1);
  std::vector<uint32_t> want = {
      word(RV_ASM("addi sp, sp, -16")), word(RV_ASM("sd ra, 8(sp)")),     word(RV_ASM("sd s0, 0(sp)")),
      word(RV_ASM("addi s0, sp, 0")),   word(RV_ASM("addi sp, sp, -80")), word(RV_ASM("sd s1, -32(s0)")),
      word(RV_ASM("sd s2, -24(s0)")),   word(RV_ASM("sd s3, -16(s0)")),   word(RV_ASM("addi s1, a0, 0")),
      word(RV_ASM("addi s2, a1, 0")),   word(RV_ASM("addi s3, a2, 0")),
  };
  ASSERT_GE(f.code.size(), want.size());
  EXPECT_EQ(std::vector<uint32_t>(f.code.begin(), f.code.begin() + want.size()), want);
  EXPECT_TRUE(contains(f.code, {word(RV_ASM("ld s1, -32(s0)")), word(RV_ASM("ld s2, -24(s0)")),
                                word(RV_ASM("ld s3, -16(s0)")), word(RV_ASM("addi sp, s0, 0"))}));
}

// The compare read only by the branch after it is that branch: blt over
// the jal, and no 0/1 value.
TEST(Rv64O1, CompareFusedIntoItsBranch) {
  Compiled f = compile("i64 f(i64 a, i64 b) { if a < b { ret 1; } ret 2; }\ni32 main() { ret 0; }\n", "f", 1);
  ASSERT_EQ(f.result, 1);
  // blt with offset 8 (over the next word), whatever the registers.
  auto it = std::find_if(f.code.begin(), f.code.end(),
                         [](uint32_t w) { return (w & 0x707F) == 0x4063 && (w & 0xFE000F80) == 0x400; });
  ASSERT_NE(it, f.code.end());
  ASSERT_NE(it + 1, f.code.end());
  EXPECT_EQ(it[1] & 0xFFF, 0x06Fu) << "a jal zero follows";
  for (uint32_t w : f.code) EXPECT_NE(w & 0xFE00607F, 0x00002033u) << "an slt or sltu made a value";
}

// Fault 10 spoils every -O1 assignment: with the check the function fails
// with the check's message; without it the code is built; at -O0 the
// assignment never runs, whatever the options say.
TEST(Rv64O1, BrokenAssignmentOnlyFailsUnderTheCheckAtO1) {
  struct Case {
    uint8_t level;
    bool verify;
    int result;
  } cases[] = {{1, true, 0}, {1, false, 1}, {0, true, 1}};
  for (const Case& k : cases) {
    Compiled f = compile(kThreeSaved, "f", k.level, 10, k.verify);
    EXPECT_EQ(f.result, k.result) << "-O" << int{k.level} << (k.verify ? " --verify-alloc" : "");
    if (k.result == 0) {
      ASSERT_EQ(f.messages.size(), 1u);
      EXPECT_NE(f.messages[0].find("internal error: the register assignment of this function failed its check"),
                std::string::npos);
    } else {
      EXPECT_TRUE(f.messages.empty());
    }
  }
}

// A function the assignment gives up on gets exactly the baseline code.
TEST(Rv64O1, GiveUpFallsBackToTheBaselineGenerator) {
  const char* source = "f64 f(f64 a, i64 n) { ret a * f64(n) + 0.5; }\ni32 main() { ret 0; }\n";
  Compiled o1 = compile(source, "f", 1);
  Compiled o0 = compile(source, "f", 0);
  ASSERT_EQ(o1.result, 1);
  ASSERT_EQ(o0.result, 1);
  EXPECT_EQ(o1.code, o0.code);
}

}  // namespace
}  // namespace rv64_o1_test
