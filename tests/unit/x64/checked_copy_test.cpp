// A function holding an op the optimising generator never takes (an atomic
// operation, a function's address, an indirect call) goes to the baseline
// generator after compile-time evaluation alone, with the IR of its first
// check put back. That IR must be exactly what a second check without
// inlining makes, which is what the baseline generator used to get.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "check/checker.h"
#include "ir/ctfe.h"
#include "ir/o1_passes.h"
#include "ir/pipeline.h"
#include "ir/simplify.h"
#include "native/intervals.h"

namespace x64_checked_copy_test {
namespace {

// What the baseline generator reads of a checked function besides the
// tokens: the IR tables and counters, and the constant data.
struct Checked {
  std::vector<uint8_t> ops;
  std::vector<uint8_t> vars;
  std::vector<uint8_t> consts;
  std::vector<uint8_t> data;
  uint64_t param_ops;
  uint32_t labels;
  uint32_t float_uses;
  uint32_t width_uses;
  uint32_t const_align;
  bool operator==(const Checked&) const = default;
};

std::vector<uint8_t> bytes_of(const void* p, uint64_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

Checked take(const check::FnCtx* c) {
  const check::IrFunc* f = c->ir;
  Checked k{};
  k.ops = bytes_of(f->ops, f->count * sizeof(check::IrOp));
  k.vars = bytes_of(f->vars.region.base, check::ir_var_count(f) * sizeof(check::IrVar));
  k.consts = bytes_of(f->consts.region.base, check::ir_const_count(f) * sizeof(uint64_t));
  k.data = bytes_of(c->const_data.region.base, c->const_data.length);
  k.param_ops = f->param_ops;
  k.labels = f->labels;
  k.float_uses = f->float_uses;
  k.width_uses = f->width_uses;
  k.const_align = c->const_align;
  return k;
}

const char* kProgram =
    "i64 sq(i64 x) { ret x * x; }\n"
    "i64 add3(i64 a, i64 b, i64 c) { ret a + b + c; }\n"
    "i64 twice(i64 x) { ret 2 * x; }\n"
    // Atomics beside calls that fold, a string and a match table.
    "i64 atoms(i64 n) {\n"
    "  i64 a = sq(7) + add3(1, 2, 3);\n"
    "  i64 old = atomic.add(wr a, n, .seq_cst);\n"
    "  []u8 s = \"constant data\";\n"
    "  match n { 1..=9 { a += 5; } 40, 77 { a += i64(s.len); } else { a -= 1; } }\n"
    "  ret old + atomic.load(a, .acquire) + sq(n);\n"
    "}\n"
    // A function's address and an indirect call, with folding calls.
    "i64 via(i64 x) {\n"
    "  i64 fn(i64) g = twice;\n"
    "  i64 k = add3(sq(2), 4, 5);\n"
    "  ret g(x) + k + sq(x);\n"
    "}\n"
    // A call whose argument is constant only once the simplifier forwards
    // the folded call before it: a second scan folds it.
    "i64 chain(i64 n) { i64 k = sq(3); i64 m = add3(k, 1, 2); ret atomic.add(wr m, n, .seq_cst) + m; }\n"
    // Only an atomic and nothing for the evaluator.
    "u64 plain(u64 v) { u64 b = v; ret atomic.sub(wr b, 1, .seq_cst) + b; }\n";

void set_o1(sema::CompileState* st, bool listing) {
  st->options.opt_level = 1;
  st->options.inlining = 1;
  st->options.ctfe = 1;
  st->options.listing_marks = listing ? 1 : 0;
}

TEST(CheckedCopy, RestoredIrIsWhatACheckWithoutInliningMakes) {
  core_test::Checker k;
  ASSERT_TRUE(k.load(kProgram));
  set_o1(k.copy(), false);
  ir::CtfeState ctfe;
  ir::ctfe_state_init(&ctfe);
  // One copy for all rows, as the compile loop keeps one: its tables are
  // exchanged with the context's at each restore.
  ir::CheckedCopy copy;
  ir::checked_copy_init(&copy);
  struct Row {
    const char* fn;
    // The evaluation folds a call, so the IR it leaves differs from the
    // checked one.
    bool folds;
  };
  for (const Row& row : {Row{"atoms", true}, Row{"via", true}, Row{"chain", true}, Row{"plain", false}, Row{"atoms", true}}) {
    SCOPED_TRACE(row.fn);
    ASSERT_TRUE(k.check(row.fn)) << testing::PrintToString(k.messages());
    ASSERT_TRUE(native::ir_has_ineligible_op(k.ir()));
    ASSERT_TRUE(ir::checked_copy_keep(&copy, k.ctx()));
    ASSERT_TRUE(ir::run_o1_passes_for_baseline(k.ctx(), &ctfe));
    Checked passed = take(k.ctx());
    ir::checked_copy_restore(&copy, k.ctx());
    EXPECT_EQ(copy.held, 0);
    Checked restored = take(k.ctx());
    ASSERT_TRUE(ir::recheck_without_inlining(k.ctx(), k.fn(row.fn)));
    Checked fresh = take(k.ctx());
    EXPECT_TRUE(restored == fresh);
    EXPECT_EQ(restored.ops.size(), fresh.ops.size());
    EXPECT_EQ(passed.ops != fresh.ops, row.folds);
    // The pass runs no simplifier between the evaluation's scans, nor a
    // second scan: with the simplifier after each folding scan, and every
    // scan run that may fold a call still open, the evaluation leaves the
    // same IR (the simplifier leaves such a function alone).
    ASSERT_TRUE(k.check(row.fn));
    const ir::CtfeSimplifier simplifier{ir::ir_simplify_iterations, nullptr};
    ASSERT_TRUE(ir::ctfe_fold_function(k.ctx(), &ctfe, &simplifier));
    EXPECT_TRUE(take(k.ctx()) == passed);
    uint8_t forwarded = 0;
    EXPECT_EQ(ir::ir_simplify(k.ctx(), k.ir(), &forwarded), 0u);
    EXPECT_TRUE(take(k.ctx()) == passed);
  }
  // A function the generator takes has no such op.
  ASSERT_TRUE(k.check("add3"));
  EXPECT_FALSE(native::ir_has_ineligible_op(k.ir()));
  ir::checked_copy_free(&copy);
  ir::ctfe_state_free(&ctfe);
}

// The checker notes each op the generator never takes as it appends it, so
// the driver asks the note instead of walking: the note must agree with the
// walk for each op alone, and start empty for the next function.
TEST(CheckedCopy, TheCheckersNoteAgreesWithTheWalk) {
  core_test::Checker k;
  ASSERT_TRUE(k.load(std::string(kProgram) +
                     "i64 apply(i64 fn(i64) f, i64 x) { ret f(x) + 1; }\n"
                     "i64 keep(i64 fn(i64) f) { ret 3; }\n"
                     "i64 addr_only(i64 x) { ret keep(twice) + x; }\n"
                     "u32 cas(u32 v) { u32 b = v; ret atomic.load(b, .acquire); }\n"));
  set_o1(k.copy(), false);
  struct Row {
    const char* fn;
    bool ineligible;
  };
  // add3 after an atomic, a function address and an indirect call: the note
  // of the function checked before is not carried over.
  for (const Row& row : {Row{"atoms", true}, Row{"add3", false}, Row{"apply", true}, Row{"sq", false},
                         Row{"addr_only", true}, Row{"twice", false}, Row{"cas", true}, Row{"keep", false},
                         Row{"plain", true}, Row{"via", true}}) {
    SCOPED_TRACE(row.fn);
    ASSERT_TRUE(k.check(row.fn)) << testing::PrintToString(k.messages());
    EXPECT_EQ(native::ir_has_ineligible_op(k.ir()), row.ineligible);
    EXPECT_EQ(k.ctx()->ineligible_ops, row.ineligible ? check::kIneligibleSome : check::kIneligibleNone);
  }
}

// The whole-function test answers as the per-op one for every opcode, at
// the first, a middle and the last position.
TEST(CheckedCopy, IneligibleOpsAreFoundAnywhere) {
  for (uint32_t k = 0; k < check::kIrOpcodeCount; k++) {
    check::IrOpcode code = static_cast<check::IrOpcode>(k);
    for (uint32_t at = 0; at < 3; at++) {
      SCOPED_TRACE(testing::Message() << "opcode " << k << " at " << at);
      check::IrFunc f{};
      ASSERT_TRUE(check::ir_func_init(&f));
      for (uint32_t i = 0; i < 3; i++) {
        check::ir_push_op0(&f, i == at ? code : check::IrOpcode::Const, 0, 0, 1);
      }
      EXPECT_EQ(native::ir_has_ineligible_op(&f), native::op_makes_ineligible(code));
      check::ir_func_free(&f);
    }
  }
  for (check::IrOpcode code : {check::IrOpcode::Atom, check::IrOpcode::Faddr, check::IrOpcode::Calli}) {
    EXPECT_TRUE(native::op_makes_ineligible(code));
  }
}

// Line marks follow the IR the passes rewrite: no copy is kept, and the
// ladder checks again.
TEST(CheckedCopy, NothingIsKeptWithLineMarks) {
  core_test::Checker k;
  ASSERT_TRUE(k.load(kProgram));
  set_o1(k.copy(), true);
  ir::CheckedCopy copy;
  ir::checked_copy_init(&copy);
  ASSERT_TRUE(k.check("atoms"));
  EXPECT_FALSE(ir::checked_copy_keep(&copy, k.ctx()));
  EXPECT_EQ(copy.held, 0);
  ir::checked_copy_free(&copy);
}

}  // namespace
}  // namespace x64_checked_copy_test
