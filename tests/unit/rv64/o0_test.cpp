// The baseline generator on checked functions: the parameter moves of ten
// argument words, the trap words, and the failures that must never become
// code (a jump to a label the function never placed, an op it does not
// lower), each as the lost-value internal error at the function's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/fn_ctx.h"
#include "check/stmt.h"
#include "program.h"
#include "rv64/golden.h"
#include "rv64/o0.h"

namespace rv64_o0_test {
namespace {

using rv64_test::golden_row;

struct Compiled {
  int result = 0;
  std::vector<uint32_t> code;
};

// Checks and compiles functions of a collected program in the given order
// on one context (so state left by one is seen by the next); `tamper` may
// change a function's IR between the check and the generator.
class O0Run {
 public:
  explicit O0Run(test_support::Program* p) : p_(p) {
    check::private_state_copy(&copy_, p->st());
    ok_ = check::fn_ctx_init(&ctx_, &copy_);
  }
  ~O0Run() {
    if (ok_) check::fn_ctx_free(&ctx_);
  }
  template <typename Tamper>
  Compiled compile(const std::string& name, Tamper tamper) {
    Compiled out;
    uint32_t fn = p_->row(name);
    EXPECT_TRUE(ok_ && check::check_function(&ctx_, fn)) << name;
    tamper(ctx_.ir);
    ctx_.code.length = 0;
    ctx_.relocs.length = 0;
    out.result = rv64::rv_o0_compile(&ctx_);
    out.code.resize(ctx_.code.length / 4);
    std::memcpy(out.code.data(), ctx_.code.region.base, out.code.size() * 4);
    EXPECT_TRUE(check::merge_function_diagnostics(p_->st(), &copy_));
    return out;
  }
  Compiled compile(const std::string& name) {
    return compile(name, [](check::IrFunc*) {});
  }
  check::FnCtx* ctx() { return &ctx_; }

 private:
  test_support::Program* p_;
  sema::CompileState copy_;
  check::FnCtx ctx_{};
  bool ok_ = false;
};

uint32_t word(const char* text) {
  const rv64_test::GoldenRow* row = golden_row(text);
  EXPECT_TRUE(row != nullptr && row->assembles) << text;
  return row == nullptr ? 0 : row->word;
}

bool contains(const std::vector<uint32_t>& code, std::vector<uint32_t> run) {
  return std::search(code.begin(), code.end(), run.begin(), run.end()) != code.end();
}

// The variables' frame words: the generator takes the count the checker
// kept as it emitted the ops (declarations, nested and sibling blocks,
// range loops, a match), and that count gives the code a scan of the ops
// gives; a count marked unknown is scanned.
TEST(Rv64O0, TheCheckersFrameCountGivesTheCodeOfTheScan) {
  test_support::Program p;
  p.set_target(config::TargetKind::LinuxRiscv64);
  ASSERT_TRUE(p.collect(
    "rec R { u64 a; u64 b; u64 c; }\n"
    "u64 f(u64 a) { u64 x = a; if a > 3 { R r; r.a = x; u64 y = r.a; x = y; } else { u64 z = 2; x += z; }\n"
    "  { [8]u64 big; big[1] = x; x = big[1]; }\n"
    "  for i in usz(0)..usz(a) { u64 t = x; for j in usz(0)..3 { x = x + t + u64(j); } }\n"
    "  match a { 1 { u64 q = 4; x += q; } else { x += 2; } } u64 w = x; ret w; }\n"
    "i32 main() { ret i32(f(5)); }\n"));
  O0Run run(&p);
  Compiled counted = run.compile("f");
  Compiled scanned = run.compile("f", [&run](check::IrFunc*) { run.ctx()->frame_var_known = 0; });
  Compiled larger = run.compile("f", [&run](check::IrFunc*) { run.ctx()->frame_var_most += 2; });
  ASSERT_EQ(counted.result, 1) << p.messages_text();
  ASSERT_EQ(scanned.result, 1);
  ASSERT_EQ(larger.result, 1);
  EXPECT_EQ(counted.code, scanned.code);
  // Two more counted words move every temporary: the count is what the
  // generator took.
  EXPECT_NE(counted.code, larger.code);
}

// Eight words arrive in a0-a7, the rest above the saved registers; all go
// to the frame words 1 to 10 right after the prologue.
TEST(Rv64O0, TenParameterWordsReachTheirFrameWords) {
  test_support::Program p;
  p.set_target(config::TargetKind::LinuxRiscv64);
  ASSERT_TRUE(p.collect("u64 f(u64 a, u64 b, []u8 c, u64 d, u64 e, u64 f2, u64 g, []u8 h) { ret a + h[1]; }\n"
                        "nul main() { }\n"));
  O0Run run(&p);
  Compiled f = run.compile("f");
  ASSERT_EQ(f.result, 1) << p.messages_text();
  std::vector<uint32_t> want = {word(RV_ASM("addi sp, sp, -16")), word(RV_ASM("sd ra, 8(sp)")),
                                word(RV_ASM("sd s0, 0(sp)")),     word(RV_ASM("addi s0, sp, 0")),
                                word(RV_ASM("addi sp, sp, -2048")), word(RV_ASM("sd a0, 0(sp)")),
                                word(RV_ASM("sd a1, 8(sp)")),     word(RV_ASM("sd a2, 16(sp)")),
                                word(RV_ASM("sd a3, 24(sp)")),    word(RV_ASM("sd a4, 32(sp)")),
                                word(RV_ASM("sd a5, 40(sp)")),    word(RV_ASM("sd a6, 48(sp)")),
                                word(RV_ASM("sd a7, 56(sp)")),    word(RV_ASM("ld t1, 16(s0)")),
                                word(RV_ASM("sd t1, 64(sp)")),    word(RV_ASM("ld t1, 24(s0)")),
                                word(RV_ASM("sd t1, 72(sp)"))};
  ASSERT_GE(f.code.size(), want.size());
  std::vector<uint32_t> got(f.code.begin(), f.code.begin() + want.size());
  // The frame allocation (here one addi sp, sp, -F) depends on the spills
  // of the body; only its form is fixed.
  EXPECT_EQ(got[4] & 0xFFFFF, want[4] & 0xFFFFF);
  EXPECT_GE(static_cast<int32_t>(got[4]) >> 20, -2048);
  got[4] = want[4];
  EXPECT_EQ(got, want);
}

// An exceeded @max bound is EBREAK then the all-zero word.
TEST(Rv64O0, BoundTrapIsEbreakThenTheZeroWord) {
  test_support::Program p;
  p.set_target(config::TargetKind::LinuxRiscv64);
  ASSERT_TRUE(p.collect("@max(4) u32 down(u32 n) { if n == 0 { ret 0; } ret down(n - 1) + 1; }\n"
                        "nul main() { }\n"));
  O0Run run(&p);
  Compiled f = run.compile("down");
  ASSERT_EQ(f.result, 1) << p.messages_text();
  EXPECT_TRUE(contains(f.code, {word(RV_ASM("ebreak")), 0}));
}

// The label table keeps the positions of the previous function; a jump to
// a label this function never placed must not reach one of them.
TEST(Rv64O0, JumpToALabelNeverPlacedFailsTheFunction) {
  test_support::Program p;
  p.set_target(config::TargetKind::LinuxRiscv64);
  ASSERT_TRUE(p.collect("u32 a(u32 n) { u32 s = 0; for i in u32(0)..n { s += i; } ret s; }\n"
                        "u32 b(u32 n) { u32 s = 0; for i in u32(0)..n { s += i * 2; } ret s; }\n"
                        "nul main() { }\n"));
  O0Run run(&p);
  ASSERT_EQ(run.compile("a").result, 1) << p.messages_text();
  // Every label op of b places a label that no jump names.
  Compiled b = run.compile("b", [](check::IrFunc* f) {
    for (uint64_t i = 1; i < f->count; i++) {
      check::IrOp* o = check::ir_op(f, static_cast<check::IrIndex>(i));
      if (o->opcode == static_cast<uint8_t>(check::IrOpcode::Label)) o->imm = f->labels;
    }
    f->labels += 1;
  });
  EXPECT_EQ(b.result, 0);
  EXPECT_EQ(p.messages_text(), "2:5: internal error: the code generator lost the value of operation 1\n");
}

// An op the baseline does not lower names itself in the internal error.
TEST(Rv64O0, UnloweredOpNamesItsIndex) {
  test_support::Program p;
  p.set_target(config::TargetKind::LinuxRiscv64);
  ASSERT_TRUE(p.collect("u64 f(u64 a) { ret a * 3; }\nnul main() { }\n"));
  O0Run run(&p);
  check::IrIndex changed = 0;
  Compiled f = run.compile("f", [&](check::IrFunc* ir) {
    for (uint64_t i = 1; i < ir->count; i++) {
      check::IrOp* o = check::ir_op(ir, static_cast<check::IrIndex>(i));
      if (o->opcode == static_cast<uint8_t>(check::IrOpcode::Bin)) {
        o->opcode = static_cast<uint8_t>(check::IrOpcode::Bitc);
        changed = static_cast<check::IrIndex>(i);
      }
    }
  });
  ASSERT_NE(changed, 0u);
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(p.messages_text(),
            "1:5: internal error: the code generator lost the value of operation " + std::to_string(changed) + "\n");
}

}  // namespace
}  // namespace rv64_o0_test
