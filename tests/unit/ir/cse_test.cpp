// Common subexpressions within blocks: what is shared (an address computed
// twice by one statement, a variable read twice with no write between) and
// what must stay (reads across a write, a call that may change a variable
// through its address, anything across a label, loads), each checked on the
// checker's IR of a small function. Then programs whose reads a wrong
// sharing would break run in the interpreter before and after the pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/checker.h"
#include "interp_harness.h"
#include "ir/cse.h"
#include "ir/inline.h"
#include "ir/licm.h"
#include "ir/operands.h"
#include "ir/pipeline.h"

namespace ir_cse_test {
namespace {

using check::IrOpcode;

int count(const std::vector<IrOpcode>& ops, IrOpcode k) {
  int n = 0;
  for (IrOpcode o : ops) n += o == k;
  return n;
}

struct Counts {
  int before;
  int after;
  uint32_t dropped;
};

// The ops of kind k in fn before and after the pass.
Counts cse_counts(const std::string& src, const std::string& fn, IrOpcode k) {
  core_test::Checker c;
  EXPECT_TRUE(c.load(src) && c.check(fn)) << src;
  Counts r{};
  r.before = count(c.opcodes(), k);
  r.dropped = ir::ir_local_cse(c.ctx());
  r.after = count(c.opcodes(), k);
  return r;
}

// The words a consumer leaves in an op (uses, spare) come out 0 on every op,
// before and after the first shared one, once anything was shared; with
// nothing shared the pass leaves the function as it was.
TEST(LocalCse, SharingClearsTheConsumersWordsOfEveryOp) {
  struct Row {
    std::string src;
    bool shares;
  };
  const std::vector<Row> rows = {
      {"i64 main(i64 a, i64 b) { i64 c = a + 1; i64 x = a * b; i64 y = a * b; ret c + x - y; }\n", true},
      {"i64 main(i64 a, i64 b) { i64 c = a + 1; ret c * b; }\n", false},
  };
  for (const Row& r : rows) {
    core_test::Checker c;
    ASSERT_TRUE(c.load(r.src) && c.check("main")) << r.src;
    check::IrFunc* f = c.ctx()->ir;
    for (check::IrIndex i = 1; i < f->count; i++) {
      check::ir_op(f, i)->uses = i + 100;
      check::ir_op(f, i)->spare = i + 200;
    }
    EXPECT_EQ(ir::ir_local_cse(c.ctx()) != 0, r.shares) << r.src;
    for (check::IrIndex i = 1; i < f->count; i++) {
      EXPECT_EQ(check::ir_op(f, i)->uses, r.shares ? 0u : i + 100) << r.src << " op " << i;
      EXPECT_EQ(check::ir_op(f, i)->spare, r.shares ? 0u : i + 200) << r.src << " op " << i;
    }
  }
}

TEST(LocalCse, WhatIsSharedAndWhatStays) {
  struct Row {
    std::string src;
    IrOpcode kind;
    int before;
    int after;
    const char* why;
  };
  const std::vector<Row> rows = {
      {"u32 main(u32 k) { [64]u32 t; usz y = usz(k & 7); usz x = usz(k >> 3 & 7);\n"
       "  t[y * 8 + x] = t[y * 8 + x] * k; ret t[y * 8 + x]; }\n",
       IrOpcode::Elem, 3, 1, "one statement's address computed twice, and the next statement's"},
      {"i64 main(i64 a, i64 b) { i64 x = a * b; i64 y = a * b; ret x - y; }\n", IrOpcode::Bin, 3, 2,
       "the same product of unchanged variables"},
      {"i64 main(i64 a, i64 b) { i64 v = a; i64 x = v * b; v += 1; i64 y = v * b; ret x - y; }\n", IrOpcode::Bin, 4,
       4, "a write of v between the reads"},
      {"i64 main(i64 a, i64 b) { i64 v = a; i64 x = v * b; v += 1; i64 y = v * b; i64 z = v * b;\n"
       "  ret x - y + z; }\n",
       IrOpcode::Bin, 6, 5, "the read after a write stands for the next read with no write between"},
      {"nul bump(wr i64 v) { v += 1; }\n"
       "i64 main(i64 a, i64 b) { i64 v = a; i64 x = v * b; bump(wr v); i64 y = v * b; ret x - y; }\n",
       IrOpcode::Bin, 3, 3, "a call that may change v through its address"},
      {"i64 main(i64 a, i64 b) { i64 x = a * b; if b > 0 { x += a * b; } ret x; }\n", IrOpcode::Bin, 3, 3,
       "reads in another block"},
      {"u8 main(*u8 p, usz i) { u8 x = *(p + i); *p = 9; ret x + *(p + i); }\n", IrOpcode::Load, 2, 2,
       "loads are never shared"},
  };
  for (const Row& r : rows) {
    Counts c = cse_counts(r.src, "main", r.kind);
    EXPECT_EQ(c.before, r.before) << r.why << "\n" << r.src;
    EXPECT_EQ(c.after, r.after) << r.why << "\n" << r.src;
    if (r.after < r.before) {
      EXPECT_GE(c.dropped, static_cast<uint32_t>(r.before - r.after)) << r.why;
    }
  }
}


// A block of n products of a with the constants 1 to n, each mixed into s,
// then the same n products again: every repeat is shared with its first,
// whatever the block's length. Each line reads s twice after a write, and
// only its second read is shared, so that no xor or sum is. Blocks longer
// than the table's first size make it grow while the block's reads of s
// replace one another in it.
std::string repeated_products(int n) {
  std::string body;
  for (int pass = 0; pass < 2; pass++) {
    for (int k = 1; k <= n; k++) body += "  s = (a * " + std::to_string(k) + " ^ s) + s;\n";
  }
  return "i64 main(i64 a) {\n  i64 s = 0;\n" + body + "  ret s;\n}\n";
}

TEST(LocalCse, LongBlocksShareEveryRepeat) {
  for (int n : {4, 40, 300}) {
    const std::string src = repeated_products(n);
    Counts c = cse_counts(src, "main", IrOpcode::Bin);
    EXPECT_EQ(c.before, 6 * n) << "n = " << n;
    EXPECT_EQ(c.after, 5 * n) << "n = " << n;
    // Reads: three a line (a and s twice) and the return's; the first read
    // of a, the first of s in each line and the return's stay.
    Counts l = cse_counts(src, "main", IrOpcode::Ldv);
    EXPECT_EQ(l.before, 6 * n + 1) << "n = " << n;
    EXPECT_EQ(l.after, 2 * n + 2) << "n = " << n;
  }
}

// The pass's word on loops, which lets the hoist be skipped: a function
// without a jmp has no loop, and the hoist then moves nothing; one with a
// loop is never reported loopless, whatever the pass shared first.
TEST(LocalCse, TellsWhetherTheHoistCouldFindALoop) {
  struct Row {
    std::string src;
    bool may_loop;
    uint32_t moved;
  };
  const std::vector<Row> rows = {
      {"i64 main(i64 a, i64 b) { i64 x = a * b; ret x + a * b; }\n", false, 0},
      {"i64 main(i64 a) { ret a + 1; }\n", false, 0},
      {"u64 main(u64 a, u64 n) { u64 s = 0; for i in u64(0)..n { s += a * 3 + i; } ret s; }\n", true, 3},
      {"u64 main(u64 a, u64 n) { u64 s = a * 3; u64 t = a * 3;\n"
       "  for i in u64(0)..n { s += a * 5 + i; } ret s + t; }\n",
       true, 3},
      {"u64 main(u64 a, u64 n) { u64 s = 0; for i in u64(0)..n { s += i; } ret s; }\n", true, 0},
  };
  for (const Row& r : rows) {
    core_test::Checker c;
    ASSERT_TRUE(c.load(r.src) && c.check("main")) << r.src;
    bool may_loop = !r.may_loop;
    ir::ir_local_cse_noting_loops(c.ctx(), &may_loop);
    EXPECT_EQ(may_loop, r.may_loop) << r.src;
    EXPECT_EQ(ir::ir_hoist_invariants(c.ctx()), r.moved) << r.src;
  }
}

// After a sharing that dropped ops the IR is clean, and the hoist that
// skips the ops before the first loop it changes leaves exactly what the
// whole hoist leaves: every field of every op.
TEST(LocalCse, HoistOnTheIrItLeavesMatchesTheWholeHoist) {
  const std::vector<std::string> sources = {
      "u64 main(u64 a, u64 n) { u64 s = a * 3; u64 t = a * 3;\n"
      "  for i in u64(0)..n { s += a * 5 + i; } ret s + t; }\n",
      // Two loops, the first left alone (its sum is written in it), the
      // second moving a product shared before it.
      "u64 main(u64 a, u64 n) { u64 s = a * 7 + a * 7; for i in u64(0)..n { s += i; }\n"
      "  u64 t = 0; for j in u64(0)..n { t += (a + 1) * (a + 1) + j; } ret s + t; }\n",
  };
  for (const std::string& src : sources) {
    core_test::Checker whole;
    core_test::Checker clean;
    ASSERT_TRUE(whole.load(src) && whole.check("main")) << src;
    ASSERT_TRUE(clean.load(src) && clean.check("main")) << src;
    bool may_loop = false;
    ASSERT_NE(ir::ir_local_cse_noting_loops(whole.ctx(), &may_loop), 0u) << src;
    ASSERT_NE(ir::ir_local_cse_noting_loops(clean.ctx(), &may_loop), 0u) << src;
    uint32_t moved = ir::ir_hoist_invariants(whole.ctx());
    EXPECT_NE(moved, 0u) << src;
    EXPECT_EQ(ir::ir_hoist_invariants_on_clean_ir(clean.ctx()), moved) << src;
    const check::IrFunc* a = whole.ir();
    const check::IrFunc* b = clean.ir();
    ASSERT_EQ(a->count, b->count) << src;
    for (uint64_t i = 1; i < a->count; i++) {
      const check::IrOp* x = check::ir_op(a, static_cast<check::IrIndex>(i));
      const check::IrOp* y = check::ir_op(b, static_cast<check::IrIndex>(i));
      EXPECT_TRUE(x->opcode == y->opcode && x->flags == y->flags && x->aux == y->aux && x->x == y->x &&
                  x->y == y->y && x->z == y->z && x->imm == y->imm && x->uses == y->uses && x->spare == y->spare)
          << src << "op " << i;
    }
  }
}

// Words an earlier consumer left in every op: use counts, spare words and
// the x and y that are not operands, each distinct per op.
void dirty_every_op(check::IrFunc* f) {
  for (check::IrIndex i = 1; i < f->count; i++) {
    check::IrOp* op = check::ir_op(f, i);
    uint8_t p = ir::op_props_of(op);
    op->uses = i + 100;
    op->spare = i + 200;
    if ((p & check::kPropX) == 0) op->x = i + 300;
    if ((p & check::kPropY) == 0) op->y = i + 400;
  }
}

// The simplifier's iterations note a rewrite only when they made one, and a
// rewrite leaves every op clean; an iteration with nothing to do leaves the
// words as they were. On the IR a rewrite left, the sharing that takes the
// IR as clean (and the hoist after it) leaves exactly what the whole pass
// leaves: every field of every op, the count it reports and its word on
// loops.
TEST(LocalCse, OnIrTheSimplifierRewroteMatchesTheWholePass) {
  struct Row {
    std::string src;
    bool rewrites;
    bool shares;
  };
  const std::vector<Row> rows = {
      // x and y are forwarded, then their products are shared.
      {"i64 main(i64 a, i64 b) { i64 x = a * b; i64 y = a * b; ret x - y; }\n", true, true},
      // Forwarding, a loop whose invariant product the hoist moves, and a
      // product shared before it.
      {"u64 main(u64 a, u64 n) { u64 s = a * 3; u64 t = a * 3;\n"
       "  for i in u64(0)..n { s += a * 5 + i; } ret s + t; }\n",
       true, true},
      // Forwarded, nothing left to share.
      {"i64 main(i64 a, i64 b) { i64 c = a + 1; ret c * b; }\n", true, false},
      // Parameters are never forwarded: nothing to simplify, much to share.
      {"i64 main(i64 a, i64 b) { ret a * b + a * b; }\n", false, true},
      // After the shared product, ops with operands in z (a two-word store,
      // a slice of a slice) and in aux and imm (the join of an `&&`).
      {"i64 main(i64 a, i64 b, []u8 s, *[]u8 p) { i64 x = a * b; i64 y = a * b; bool c = a > x && b > y;\n"
       "  []u8 t = s[1..3]; *p = t; i64 k = 0; if c { k = 1; } ret x - y + i64(t.len) + k; }\n",
       true, true},
  };
  for (const Row& r : rows) {
    core_test::Checker whole;
    core_test::Checker clean;
    ASSERT_TRUE(whole.load(r.src) && whole.check("main")) << r.src;
    ASSERT_TRUE(clean.load(r.src) && clean.check("main")) << r.src;
    dirty_every_op(whole.ir());
    dirty_every_op(clean.ir());
    uint8_t rewritten = 0;
    ASSERT_TRUE(ir::ir_simplify_iterations(clean.ctx(), &rewritten)) << r.src;
    ASSERT_TRUE(ir::ir_simplify_iterations(whole.ctx(), nullptr)) << r.src;
    EXPECT_EQ(rewritten != 0, r.rewrites) << r.src;
    const check::IrFunc* f = clean.ir();
    for (check::IrIndex i = 1; i < f->count; i++) {
      const check::IrOp* op = check::ir_op(f, i);
      uint8_t p = ir::op_props_of(op);
      if (r.rewrites) {
        EXPECT_TRUE(op->uses == 0 && op->spare == 0 && ((p & check::kPropX) != 0 || op->x == 0) &&
                    ((p & check::kPropY) != 0 || op->y == 0))
            << r.src << "op " << i;
      } else {
        EXPECT_TRUE(op->uses == i + 100 && op->spare == i + 200) << r.src << "op " << i;
      }
    }
    if (!r.rewrites) continue;
    bool whole_loop = false;
    bool clean_loop = true;
    uint32_t shared = ir::ir_local_cse_noting_loops(whole.ctx(), &whole_loop);
    EXPECT_EQ(shared != 0, r.shares) << r.src;
    EXPECT_EQ(ir::ir_local_cse_on_clean_ir(clean.ctx(), &clean_loop), shared) << r.src;
    EXPECT_EQ(clean_loop, whole_loop) << r.src;
    if (whole_loop) {
      EXPECT_EQ(ir::ir_hoist_invariants_on_clean_ir(clean.ctx()), ir::ir_hoist_invariants(whole.ctx())) << r.src;
    }
    const check::IrFunc* a = whole.ir();
    const check::IrFunc* b = clean.ir();
    ASSERT_EQ(a->count, b->count) << r.src;
    for (uint64_t i = 1; i < a->count; i++) {
      const check::IrOp* x = check::ir_op(a, static_cast<check::IrIndex>(i));
      const check::IrOp* y = check::ir_op(b, static_cast<check::IrIndex>(i));
      EXPECT_TRUE(x->opcode == y->opcode && x->flags == y->flags && x->aux == y->aux && x->x == y->x &&
                  x->y == y->y && x->z == y->z && x->imm == y->imm && x->uses == y->uses && x->spare == y->spare)
          << r.src << "op " << i;
    }
  }
}

TEST(LocalCseRun, ReadsAcrossWritesGiveTheSameResults) {
  const std::vector<std::string> programs = {
      // The same expression before and after writes of its variable: through
      // a wr call, through a pointer, by a range loop's step.
      "nul bump(wr i64 v, i64 d) { v = v * 3 + d; }\n"
      "i64 main(i64 x) {\n"
      "  i64 a = x; i64 s = 0;\n"
      "  for i in i64(0)..5 { s = s * 7 + a * x; bump(wr a, i); s = s * 7 + a * x; }\n"
      "  ret s;\n"
      "}\n",
      "i64 main(i64 x) {\n"
      "  i64 a = x + 1; *i64 p = &a; i64 s = 0;\n"
      "  for i in i64(0)..4 { s = s * 5 + (a ^ x); *p = *p + i; s = s * 5 + (a ^ x); }\n"
      "  ret s;\n"
      "}\n",
      "i64 main(i64 x) {\n"
      "  [16]i64 t; i64 s = 0;\n"
      "  for i in usz(0)..16 { t[i] = i64(i) * x; }\n"
      "  for y in usz(0)..4 { for z in usz(0)..4 {\n"
      "    t[y * 4 + z] = t[y * 4 + z] * 3 + s; s = s + t[y * 4 + z]; } }\n"
      "  ret s;\n"
      "}\n",
      // A block long enough to grow the table, its reads of s replaced in it
      // after every write.
      repeated_products(100),
  };
  const std::vector<uint64_t> xs = {0, 1, 7, 123456789, ~0ull};
  interp_test::expect_same_after_passes(programs, xs, interp_test::generous_limits());
}

}  // namespace
}  // namespace ir_cse_test
