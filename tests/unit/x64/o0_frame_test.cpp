// The baseline generators' frame words (native::O0Frame, shared by the
// x86-64, AArch64 and RISC-V baseline generators): the variable region is as
// large as the most variable words the IR ever has in scope, and the
// temporaries above it never reach into it, whatever order the lowering
// takes, releases and pops them in.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "check/checker.h"
#include "check/ir.h"
#include "native/labels.h"
#include "native/o0_frame.h"

namespace x64_o0_frame_test {
namespace {

using check::IrOpcode;

// One op of a hand-made IR: a `var` of n words, an `rinit`, a `scope` back to
// n words, or an op that takes no frame word.
struct Step {
  IrOpcode op;
  uint32_t n;
};

class BaselineFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(check::ir_func_init(&f_));
    check::ir_func_reset(&f_);
  }
  void TearDown() override { check::ir_func_free(&f_); }
  void build(const std::vector<Step>& steps) {
    check::ir_func_reset(&f_);
    for (const Step& s : steps) {
      // A var's words are its aux, a scope's count its imm.
      uint32_t aux = s.op == IrOpcode::Var ? s.n : 0;
      uint32_t imm = s.op == IrOpcode::Scope ? s.n : 0;
      check::ir_push_op0(&f_, s.op, 0, aux, imm);
    }
    ASSERT_EQ(f_.out_of_memory, 0);
  }
  check::IrFunc f_{};
};

TEST_F(BaselineFrame, TheVariableRegionHoldsTheMostWordsInScopeAtOnce) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    uint32_t words;
  };
  const Case cases[] = {
      {"no variables", {{IrOpcode::Const, 0}, {IrOpcode::Ret, 0}}, 0},
      {"two variables", {{IrOpcode::Var, 1}, {IrOpcode::Var, 4}}, 5},
      {"a range loop's counter and limit", {{IrOpcode::Var, 1}, {IrOpcode::Rinit, 0}}, 3},
      // Two sibling blocks share their words: the larger one counts.
      {"sibling blocks",
       {{IrOpcode::Var, 1}, {IrOpcode::Var, 3}, {IrOpcode::Scope, 1}, {IrOpcode::Var, 2}, {IrOpcode::Var, 2},
        {IrOpcode::Scope, 1}},
       5},
      // The maximum is reached before a scope cuts the count back.
      {"a peak inside a block",
       {{IrOpcode::Var, 2}, {IrOpcode::Rinit, 0}, {IrOpcode::Var, 4}, {IrOpcode::Scope, 0}, {IrOpcode::Var, 1}},
       8},
      // A scope that names more words than were declared still counts.
      {"a scope above the count", {{IrOpcode::Var, 1}, {IrOpcode::Scope, 6}, {IrOpcode::Var, 1}}, 7},
  };
  for (const Case& c : cases) {
    build(c.steps);
    EXPECT_EQ(native::o0_frame_var_words(&f_), c.words) << c.what;
  }
}

// A frame op counts wherever it stands among the ops (a scan that takes
// them in groups must not miss one in a group's or the tail's places), and
// an opcode of 64 or more, whose low six bits are those of `var`, is no
// frame op.
TEST_F(BaselineFrame, EveryFrameOpCountsWhereverItStands) {
  constexpr auto kBadVar = static_cast<IrOpcode>(64 + static_cast<uint32_t>(IrOpcode::Var));
  for (uint32_t len = 1; len <= 11; len++) {
    for (uint32_t at = 0; at < len; at++) {
      std::vector<Step> steps(len, Step{IrOpcode::Const, 0});
      steps[at] = Step{IrOpcode::Var, 3};
      build(steps);
      EXPECT_EQ(native::o0_frame_var_words(&f_), 3u) << "var at " << at << " of " << len;
      steps[at] = Step{IrOpcode::Rinit, 0};
      build(steps);
      EXPECT_EQ(native::o0_frame_var_words(&f_), 2u) << "rinit at " << at << " of " << len;
      // A var of 5 before the scope, the scope's 7, a var of 4 after it.
      steps.assign(len, Step{IrOpcode::Const, 0});
      steps.insert(steps.begin() + at, Step{IrOpcode::Scope, 7});
      steps.push_back(Step{IrOpcode::Var, 4});
      steps.insert(steps.begin(), Step{IrOpcode::Var, 5});
      build(steps);
      EXPECT_EQ(native::o0_frame_var_words(&f_), 11u) << "scope at " << at << " of " << len;
      steps.assign(len, Step{IrOpcode::Const, 0});
      steps[at] = Step{kBadVar, 0};
      build(steps);
      f_.ops[1 + at].aux = 9;
      EXPECT_EQ(native::o0_frame_var_words(&f_), 0u) << "opcode 64 + var at " << at << " of " << len;
    }
  }
}

TEST_F(BaselineFrame, TemporariesLieAboveEveryVariableHome) {
  // The shape of a loop body whose variable is declared after its
  // initializer's temporaries were released.
  build({{IrOpcode::Var, 1}, {IrOpcode::Rinit, 0}, {IrOpcode::Var, 4}, {IrOpcode::Var, 2}, {IrOpcode::Scope, 1}});
  for (uint32_t base : {0u, 3u}) {
    native::O0Frame fr{};
    native::o0_frame_begin(&fr, &f_, base);
    EXPECT_EQ(fr.temp_base, base + 9) << base;
    EXPECT_EQ(native::o0_frame_var(&fr, 1), base) << base;
    EXPECT_EQ(native::o0_frame_var(&fr, 2), base + 1) << base;
    // A spill and two staged argument words, then the spill is released and
    // the call pops its arguments.
    native::FrameWord spill = native::o0_frame_temp(&fr, 1);
    EXPECT_EQ(spill, base + 9) << base;
    EXPECT_EQ(native::o0_frame_temp(&fr, 2), base + 10) << base;
    native::o0_frame_pop(&fr, 2);
    native::o0_frame_release(&fr, spill);
    EXPECT_EQ(fr.temp_top, base + 9) << base;
    // The next variable goes where the checker counts it, not over the
    // released temporaries, and the next temporary goes where they were.
    EXPECT_EQ(native::o0_frame_var(&fr, 4), base + 3) << base;
    EXPECT_EQ(native::o0_frame_temp(&fr, 1), base + 9) << base;
    EXPECT_EQ(native::o0_frame_var(&fr, 2), base + 7) << base;
    // A scope cuts back the variables only; the live temporary stays.
    native::o0_frame_scope(&fr, 1);
    EXPECT_EQ(fr.var_words, 1u) << base;
    EXPECT_EQ(fr.temp_top, base + 10) << base;
    EXPECT_EQ(fr.words, base + 12) << base;
  }
}

TEST_F(BaselineFrame, ReleasesAndPopsStayInTheTemporaryRegion) {
  build({{IrOpcode::Var, 2}});
  native::O0Frame fr{};
  native::o0_frame_begin(&fr, &f_, 0);
  native::o0_frame_var(&fr, 2);
  native::FrameWord a = native::o0_frame_temp(&fr, 1);
  native::FrameWord b = native::o0_frame_temp(&fr, 1);
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(b, 3u);
  // A word of the variable region, or one above the top, frees nothing.
  native::o0_frame_release(&fr, 1);
  native::o0_frame_release(&fr, 7);
  EXPECT_EQ(fr.temp_top, 4u);
  // Releasing a word frees it and every word above it.
  native::o0_frame_release(&fr, a);
  EXPECT_EQ(fr.temp_top, 2u);
  // A pop of more words than are in use ends at the region's first word.
  native::o0_frame_temp(&fr, 1);
  native::o0_frame_pop(&fr, 5);
  EXPECT_EQ(fr.temp_top, 2u);
  EXPECT_EQ(fr.words, 4u);
}

// The checker counts the variable words as it emits the frame ops, and the
// x86-64 baseline generator takes that count instead of scanning the ops:
// for every construct that emits var, rinit or scope ops (declarations,
// nested and sibling blocks, range loops, a match, whose subject has no
// var, the temporaries of math, bit, f16 and vector operations), the count
// is the scan's. An soa row gathered as a whole edits its var afterwards,
// and the count is then marked unknown.
TEST(CheckedFrameWords, TheCheckersCountIsTheScanOfTheOps) {
  struct Case {
    const char* what;
    const char* source;
    bool known;
  };
  const Case cases[] = {
      {"no variables", "u64 f(u64 a) { ret a + 1; }\n", true},
      {"declarations and blocks",
       "rec R { u64 a; u64 b; u64 c; }\n"
       "u64 f(u64 a) { u64 x = a; if a > 3 { R r; r.a = x; u64 y = r.a; x = y; } else { u64 z = 2; x += z; }\n"
       "  { [8]u64 big; big[1] = x; x = big[1]; } u64 w = x; ret w; }\n",
       true},
      {"range loops, nested",
       "u64 f(u64 n) { u64 s = 0; for i in usz(0)..usz(n) { u64 t = s; for j in usz(0)..3 { s = s + t + u64(j); } }\n"
       "  for k in usz(1)..4 { s += u64(k); } ret s; }\n",
       true},
      {"a match", "u64 f(u64 a) { u64 r = 0; match a { 1 { u64 q = 4; r = q; } else { r = 2; } } ret r; }\n", true},
      {"float and bit temporaries",
       "u64 f(f64 a, u64 b) { f64 m = math.fmod(a, 3.0); f32 x = 5.5; f16 t = f16(x); t += f16(1.0);\n"
       "  ret u64(m) + u64(bit.popcount(b)) + u64(f32(t)); }\n",
       true},
      {"vector temporaries",
       "u64 f(i32 a) { i32x4 v = i32x4(a, 2, 3, 4); i32x4 w = v * v; ret u64(w.x + w.y); }\n", true},
      {"an soa row gathered whole",
       "rec P { u64 a; u64 b; }\nu64 f() { soa [4]P s; s[1].a = 3; P p = s[1]; ret p.a; }\n", false},
  };
  for (const Case& c : cases) {
    core_test::Checker k;
    ASSERT_TRUE(k.load(c.source)) << c.what;
    ASSERT_TRUE(k.check("f")) << c.what;
    ASSERT_EQ(k.ctx()->frame_var_known, c.known ? 1 : 0) << c.what;
    if (c.known) {
      EXPECT_EQ(k.ctx()->frame_var_most, native::o0_frame_var_words(k.ir())) << c.what;
    }
  }
}

// The label table and the fix-ups of the generators: sized per function on
// the IR the context keeps, growing by a page of entries at least, so the
// functions after reuse the region instead of mapping a larger one each
// time the count passes the capacity.
TEST_F(BaselineFrame, LabelTableGrowsByAPageAndIsClearedForEachFunction) {
  constexpr uint64_t kPageEntries = 4096 / sizeof(uint32_t);
  ASSERT_LT(f_.label_table.capacity, 40u);
  f_.labels = 40;
  ASSERT_TRUE(native::size_label_table(&f_));
  ASSERT_EQ(f_.label_table.length, 40u);
  EXPECT_GE(f_.label_table.capacity, kPageEntries);
  for (uint32_t& pos : mem::items<uint32_t>(f_.label_table)) pos = 77;
  const uint8_t* region = f_.label_table.region.base;
  // A later function with more labels, still within the page: the same
  // region, every entry 0 again.
  for (uint32_t labels : {900u, 3u, static_cast<uint32_t>(kPageEntries)}) {
    f_.labels = labels;
    ASSERT_TRUE(native::size_label_table(&f_));
    EXPECT_EQ(f_.label_table.region.base, region) << labels;
    ASSERT_EQ(f_.label_table.length, labels);
    for (uint32_t pos : mem::items<uint32_t>(f_.label_table)) ASSERT_EQ(pos, 0u) << labels;
    for (uint32_t& pos : mem::items<uint32_t>(f_.label_table)) pos = 77;
  }
  // Past the page: a larger table, still cleared.
  f_.labels = static_cast<uint32_t>(kPageEntries + 1);
  ASSERT_TRUE(native::size_label_table(&f_));
  EXPECT_GE(f_.label_table.capacity, kPageEntries + 1);
  for (uint32_t pos : mem::items<uint32_t>(f_.label_table)) ASSERT_EQ(pos, 0u);
}

TEST_F(BaselineFrame, FixupRoomGrowsByAPageAndKeepsTheWords) {
  constexpr uint64_t kPageWords = 4096 / sizeof(uint32_t);
  ASSERT_LT(f_.fixups.capacity, 64u);
  for (uint32_t w = 0; w < 10; w++) ASSERT_TRUE(mem::push<uint32_t>(&f_.fixups, w * 3));
  ASSERT_TRUE(native::reserve_fixups(&f_, 64));
  EXPECT_GE(f_.fixups.capacity, kPageWords);
  ASSERT_EQ(f_.fixups.length, 10u);
  for (uint32_t w = 0; w < 10; w++) EXPECT_EQ(mem::items<uint32_t>(f_.fixups)[w], w * 3);
  // Room already there: nothing moves.
  const uint8_t* region = f_.fixups.region.base;
  ASSERT_TRUE(native::reserve_fixups(&f_, kPageWords - 10));
  EXPECT_EQ(f_.fixups.region.base, region);
  // More than a page: the room asked for.
  ASSERT_TRUE(native::reserve_fixups(&f_, 3 * kPageWords));
  EXPECT_GE(f_.fixups.capacity - f_.fixups.length, 3 * kPageWords);
  for (uint32_t w = 0; w < 10; w++) EXPECT_EQ(mem::items<uint32_t>(f_.fixups)[w], w * 3);
}

}  // namespace
}  // namespace x64_o0_frame_test
