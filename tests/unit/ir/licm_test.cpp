// Invariant arithmetic out of innermost loops: what moves in front of the
// loop's label (a product of a variable the loop never writes) and what
// stays (a variable written in the loop, one reached through its address,
// a division, anything in a loop that code outside jumps into or in an
// outer loop), each checked on the checker's IR of a small function. Then
// programs that a wrong move would break run in the interpreter before and
// after the -O1 passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/checker.h"
#include "interp_harness.h"
#include "ir/inline.h"
#include "ir/licm.h"

namespace ir_licm_test {
namespace {

using check::IrOpcode;

// The number of ops the pass moves in main.
uint32_t moved_in(const std::string& src) {
  core_test::Checker c;
  EXPECT_TRUE(c.load(src) && c.check("main")) << src;
  return ir::ir_hoist_invariants(c.ctx());
}

TEST(Licm, WhatMovesAndWhatStays) {
  struct Row {
    std::string src;
    uint32_t moved;
    const char* why;
  };
  const std::vector<Row> rows = {
      {"u64 main(u64 a, u64 n) { u64 s = 0; for i in u64(0)..n { s += a * 3 + i; } ret s; }\n", 3,
       "a * 3: the read of a, the constant and the product"},
      {"u64 main(u64 a, u64 n) { u64 s = 0; u64 b = a; for i in u64(0)..n { s += b * 3; b += i; } ret s; }\n", 0,
       "b is written in the loop"},
      {"u64 main(u64 a, u64 n) { u64 s = 0; u64 b = a; *u64 p = &b;\n"
       "  for i in u64(0)..n { s += b * 3; *p = i; } ret s; }\n",
       0, "b is reached through its address"},
      {"nul bump(wr u64 v) { v += 1; }\n"
       "u64 main(u64 a, u64 n) { u64 s = 0; u64 b = a; for i in u64(0)..n { s += b * 3; bump(wr b); } ret s; }\n",
       0, "b is passed to a wr parameter"},
      {"u64 main(u64 a, u64 n) { u64 s = 0; for i in u64(0)..n { if a != 0 { s += n / a; } } ret s; }\n", 0,
       "a division may trap"},
      {"u64 main(u64 a, u64 n) { u64 s = 0; for i in u64(0)..n { for j in u64(0)..n { s += j; } s += a * 3; }\n"
       "  ret s; }\n",
       0, "a * 3 in the outer loop only"},
      {"u64 main(u64 a, u64 n) { u64 s = 0; for y in u64(0)..n { for x in u64(0)..n { s += y * 8 + x; } }\n"
       "  ret s; }\n",
       3, "y * 8 in the inner loop"},
      {"u64 main(u64 a, u64 n) { u64 s = 0; u64 b = a; for i in u64(0)..n { b += i; }\n"
       "  for i in u64(0)..n { s += b * 3 + i; } ret s; }\n",
       3, "b is written by the loop before, not by this one"},
      {"u64 main(u64 a, u64 n) { u64 s = 0; u64 b = a; for i in u64(0)..n { b += i; }\n"
       "  for i in u64(0)..n { s += b * 3 + i; } u64 t = s;\n"
       "  for i in u64(0)..n { t += a * 5 + b; } ret s + t; }\n",
       8, "loops in a row: each loses its own invariants"},
  };
  for (const Row& r : rows) EXPECT_EQ(moved_in(r.src), r.moved) << r.why << "\n" << r.src;
}

// Makes the first loop of main's IR one that code after it enters through
// a label inside it. No source construct branches back into a finished
// loop, so the branch is written into the checked IR in place of the unused
// label that follows the loop: a copy of the loop's first conditional
// branch (so that it makes no second loop), aimed at the loop's inner
// label. False when the loop does not have that shape.
bool enter_first_loop_from_after(check::IrFunc* f) {
  auto is = [](const check::IrOp& op, IrOpcode k) { return op.opcode == static_cast<uint8_t>(k); };
  uint32_t head = 0, tail = 0;
  for (uint32_t i = 1; i < f->count && tail == 0; i++) {
    if (!is(f->ops[i], IrOpcode::Jmp)) continue;
    for (uint32_t j = 1; j < i; j++) {
      if (is(f->ops[j], IrOpcode::Label) && f->ops[j].imm == f->ops[i].imm) {
        head = j;
        tail = i;
      }
    }
  }
  if (tail == 0) return false;
  uint32_t inner = 0, test = 0;
  for (uint32_t i = head + 1; i < tail; i++) {
    if (is(f->ops[i], IrOpcode::Label)) inner = i;
    if (is(f->ops[i], IrOpcode::Jcc) && test == 0) test = i;
  }
  if (inner == 0 || test == 0 || tail + 1 >= f->count || !is(f->ops[tail + 1], IrOpcode::Label)) return false;
  check::IrOp branch = f->ops[test];
  branch.imm = f->ops[inner].imm;
  f->ops[tail + 1] = branch;
  return true;
}

// A loop that a branch placed after it enters through a label inside it:
// nothing moves, since its invariants would then be computed only on the
// way in through the head.
TEST(Licm, ABranchFromAfterTheLoopToALabelInsideKeepsItWhole) {
  const std::string src = "u64 main(u64 a, u64 n) { u64 s = 0; for i in u64(0)..n { s += a * 3 + i; } ret s; }\n";
  ASSERT_EQ(moved_in(src), 3u);
  core_test::Checker c;
  ASSERT_TRUE(c.load(src) && c.check("main"));
  ASSERT_TRUE(enter_first_loop_from_after(c.ctx()->ir)) << "the loop's shape changed";
  EXPECT_EQ(ir::ir_hoist_invariants(c.ctx()), 0u);
}

// A loop left whole stops its walk at the label entered from outside, after
// it has noted some of the variables it writes: the loops after it still
// see only their own writes. Here the first loop, left whole, writes b
// before its inner label; the second reads b and loses b * 3.
TEST(Licm, ALoopLeftWholeDoesNotHideTheInvariantsOfTheNext) {
  const std::string src =
      "u64 main(u64 a, u64 n) { u64 s = 0; u64 b = a; for i in u64(0)..n { b += i; if b > 9 { nxt; } s += 1; }\n"
      "  for i in u64(0)..n { s += b * 3 + i; } ret s; }\n";
  ASSERT_EQ(moved_in(src), 3u);
  core_test::Checker c;
  ASSERT_TRUE(c.load(src) && c.check("main"));
  ASSERT_TRUE(enter_first_loop_from_after(c.ctx()->ir)) << "the loop's shape changed";
  EXPECT_EQ(ir::ir_hoist_invariants(c.ctx()), 3u);
}

TEST(LicmRun, LookAlikesGiveTheSameResults) {
  const std::vector<std::string> programs = {
      // Written on some iterations only, through a pointer, by a wr call.
      "nul bump(wr u64 v, u64 d) { v = v * 3 + d; }\n"
      "u64 main(u64 x) {\n"
      "  u64 a = x; u64 b = x + 1; u64 c = x ^ 5; *u64 p = &b; u64 s = 0;\n"
      "  for i in u64(0)..9 {\n"
      "    s = s * 7 + a * 5 + b * 3 + c * 11;\n"
      "    if (i & 1) == 1 { a += i; }\n"
      "    if (i & 3) == 2 { *p = *p * 2; }\n"
      "    if i == 4 { bump(wr c, i); }\n"
      "  }\n"
      "  ret s;\n"
      "}\n",
      // A division by x guarded in the loop, with x = 0 among the inputs.
      "u64 main(u64 x) {\n"
      "  u64 s = 0;\n"
      "  for i in u64(0)..6 { if x != 0 { s += (i + 100) / x; } s = s * 3 + (x << 2); }\n"
      "  ret s;\n"
      "}\n",
      // A condition loop whose test reads invariant arithmetic, and an nxt
      // that jumps back to the test.
      "u64 main(u64 x) {\n"
      "  u64 n = x & 15; u64 s = 0; u64 i = 0;\n"
      "  for i < n * 2 + 1 { i += 1; if (i & 1) == 0 { nxt; } s = s * 5 + (n * 7 + i); }\n"
      "  ret s;\n"
      "}\n",
      // Loops in a row: the first keeps its ops, the next two lose some, and
      // code between and after them reads what they computed.
      "u64 main(u64 x) {\n"
      "  u64 s = 0; u64 b = x;\n"
      "  for i in u64(0)..4 { b += i; }\n"
      "  for i in u64(0)..5 { s = s * 3 + b * 7 + i; }\n"
      "  u64 t = s ^ x;\n"
      "  for i in u64(0)..3 { t = t * 5 + (x * 9 + b); }\n"
      "  ret s + t * 2 + b;\n"
      "}\n",
  };
  const std::vector<uint64_t> xs = {0, 1, 7, 123456789, ~0ull};
  interp_test::expect_same_after_passes(programs, xs, interp_test::generous_limits());
}

}  // namespace
}  // namespace ir_licm_test
