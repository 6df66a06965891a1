// The AArch64 emission primitives: which words each sequence picks for
// offsets, constants, copies, frames and branches (each word is an encoder
// result, which encode_test checks against llvm-mc), and how failures are
// recorded and reported.
#include <gtest/gtest.h>

#include <vector>

#include "a64/emit.h"
#include "a64/o0.h"
#include "check/fn_ctx.h"
#include "sema/scalar.h"
#include "support/program.h"

namespace a64 {
namespace a64_emit_test {
namespace {

// Calls the AArch64 emission helpers directly and compares the instruction words they append with
// words built by the encoder. The fixture compiles no body: it opens a context for f, points an
// A64Fn at it, and each test emits into that context's code buffer, reads it back as 32-bit words
// and clears it before the next case. Code, relocations and the first failure therefore accumulate
// between clears. An expected word that the encoder rejects fails the test through w.
uint32_t w(A64Word x) {
  EXPECT_TRUE(x.ok);
  return x.word;
}

class Emit : public testing::Test {
 protected:
  void SetUp() override {
    p_.set_target(config::TargetKind::LinuxArm64);
    ASSERT_TRUE(p_.collect("i32 f() { ret 0; }\ni32 main() { ret 0; }\n"));
    check::private_state_copy(&copy_, p_.st());
    ASSERT_TRUE(check::fn_ctx_init(&ctx_, &copy_));
    ASSERT_TRUE(check::fn_ctx_reset(&ctx_, p_.row("f")));
    // g_ borrows ctx_ and its IR, so it is usable only until TearDown frees the context.
    g_.c = &ctx_;
    g_.f = ctx_.ir;
  }
  void TearDown() override { check::fn_ctx_free(&ctx_); }

  std::vector<uint32_t> words() {
    std::vector<uint32_t> out;
    for (uint64_t at = 0; at + 4 <= ctx_.code.length; at += 4) {
      uint32_t x = 0;
      a64_read_word(&ctx_.code, at, &x);
      out.push_back(x);
    }
    return out;
  }
  // Diagnostics already recorded in copy_ are not reset here.
  void clear() {
    ctx_.code.length = 0;
    ctx_.relocs.length = 0;
    g_.first_failure = 0;
  }

  test_support::Program p_;
  sema::CompileState copy_{};
  check::FnCtx ctx_{};
  A64Fn g_{};
};

TEST_F(Emit, LoadsAndStoresAtAnyOffset) {
  // 32760 is 4095 * 8, the largest offset the scaled 12-bit form holds for an 8-byte access; 32768
  // below needs x16.
  a64_emit_load_sp(&g_, 0, 32760);
  EXPECT_EQ(words(), (std::vector<uint32_t>{w(a64_ldst_uimm(8, 0, LdStKind::Load, 0, kSp, 32760))}));
  clear();
  a64_emit_load_sp(&g_, 0, 32768);
  EXPECT_EQ(words(), (std::vector<uint32_t>{w(a64_movz(64, 16, 0x8000, 0)),
                                            w(a64_ldst_regoff(8, 0, LdStKind::Load, 0, kSp, 16, kUxtx, 0))}));
  clear();
  a64_emit_load_sp(&g_, 0, -8);
  // 12 is positive but not a multiple of 8, so it takes the unscaled form, as -8 does.
  a64_emit_load_sp(&g_, 0, 12);
  EXPECT_EQ(words(), (std::vector<uint32_t>{w(a64_ldst_unscaled(8, 0, LdStKind::Load, 0, kSp, -8)),
                                            w(a64_ldst_unscaled(8, 0, LdStKind::Load, 0, kSp, 12))}));
  clear();
  // A class without a scalar access records failure 1 and emits nothing.
  a64_emit_load_class(&g_, check::kClassMemory, 0, 0, 0);
  EXPECT_TRUE(words().empty());
  EXPECT_EQ(g_.first_failure, kFailEncoding);
}

TEST_F(Emit, AddOfAnyConstant) {
  a64_emit_add_const(&g_, kSp, kSp, -4096);
  EXPECT_EQ(words(), (std::vector<uint32_t>{w(a64_sub_imm(64, kSp, kSp, 1, 1))}));
  clear();
  // 4097 is 1 * 4096 + 1. The second add must read x0, the first one's result, and not x1 again.
  a64_emit_add_const(&g_, 0, 1, 4097);
  EXPECT_EQ(words(), (std::vector<uint32_t>{w(a64_add_imm(64, 0, 1, 1, 1)), w(a64_add_imm(64, 0, 0, 1, 0))}));
  clear();
  // 2^24 is one past what two 12-bit immediates cover. The extended-register add is needed because
  // register 31 means sp there, but zero in the shifted-register form.
  a64_emit_add_const(&g_, kSp, kSp, 0x1000000);
  EXPECT_EQ(words(), (std::vector<uint32_t>{w(a64_movz(64, 16, 0x100, 16)),
                                            w(a64_add_ext(64, kSp, kSp, 16, kUxtx, 0))}));
  clear();
  // INT64_MIN has no positive counterpart in int64_t; its magnitude 2^63 is built unsigned as
  // 0x8000 << 48 and subtracted.
  a64_emit_add_const(&g_, 2, 2, INT64_MIN);
  EXPECT_EQ(words(), (std::vector<uint32_t>{w(a64_movz(64, 16, 0x8000, 48)), w(a64_sub_ext(64, 2, 2, 16, kUxtx, 0))}));
}

TEST_F(Emit, CopiesAndZeroing) {
  a64_copy_x0_to_x2(&g_, 128);
  // 128 bytes are 16 eight-byte words, each a load and a store.
  EXPECT_EQ(words().size(), 32u);
  clear();
  a64_copy_x0_to_x2(&g_, 129);
  std::vector<uint32_t> loop = words();
  // One byte more switches to a loop: three words of setup, four of loop, two for the tail. The
  // count in x11 is 129 / 8 = 16.
  ASSERT_EQ(loop.size(), 3u + 4 + 2);
  EXPECT_EQ(loop[2], w(a64_movz(64, 11, 16, 0)));
  // The tail byte at displacement 0 from x9 and x10.
  EXPECT_EQ(loop[7], w(a64_ldst_uimm(1, 0, LdStKind::Load, 17, 9, 0)));
  EXPECT_EQ(loop[8], w(a64_ldst_uimm(1, 0, LdStKind::Store, 17, 10, 0)));
  clear();
  a64_zero_words(&g_, 16, 4);
  EXPECT_EQ(words().size(), 4u);
  clear();
  a64_zero_words(&g_, 16, 5);
  EXPECT_EQ(words().size(), 5u);
  // Five plain stores would also be five words, so the post-indexed store is what shows the loop.
  EXPECT_EQ(words()[2], w(a64_ldst_post(8, 0, LdStKind::Store, kZr, 10, 8)));
}

TEST_F(Emit, ConditionsAndDivision) {
  // Parity has no AArch64 condition: failure 1, nothing emitted.
  a64_emit_jump_if(&g_, a64_cond_of(10), 0);
  EXPECT_TRUE(words().empty());
  EXPECT_EQ(g_.first_failure, kFailEncoding);
  clear();
  // u8 / u8 divides in 32 bits after CBNZ w2; i8 in 64 bits after CBNZ x2;
  // the result is re-extended by its class.
  a64_binary_x0(&g_, front::TokenKind::Slash, sema::kScalarU8, check::kClassU8);
  uint32_t skip32 = a64_cbnz(32, 2);
  // 8 bytes skip the CBNZ itself and the BL, so a nonzero divisor lands on the division and zero
  // falls into the trap call.
  a64_set_branch19(&skip32, 8);
  EXPECT_EQ(words(), (std::vector<uint32_t>{skip32, a64_bl(), a64_udiv(32, 0, 0, 2), a64_uxtb(0, 0)}));
  ASSERT_EQ(ctx_.relocs.length, 1u);
  EXPECT_EQ(mem::at<native::CodeReloc>(ctx_.relocs, 0)->kind, static_cast<uint32_t>(native::CodeRelocKind::Trap));
  clear();
  a64_binary_x0(&g_, front::TokenKind::Percent, sema::kScalarI8, check::kClassI8);
  uint32_t skip64 = a64_cbnz(64, 2);
  a64_set_branch19(&skip64, 8);
  // The remainder is x0 - x16 * x2: for 7 % 3 the quotient is 2 and MSUB leaves 1.
  EXPECT_EQ(words(), (std::vector<uint32_t>{skip64, a64_bl(), a64_sdiv(64, 16, 0, 2), a64_msub(64, 0, 16, 2, 0),
                                            a64_sxtb(64, 0, 0)}));
  clear();
  // A pointer difference divides signed.
  a64_div_x0_by_size(&g_, 8);
  a64_div_x0_by_size(&g_, 12);
  // Both calls are in the buffer: size 8 is a power of two and becomes a shift by 3, while 12
  // needs a real division.
  EXPECT_EQ(words(), (std::vector<uint32_t>{w(a64_asr_imm(64, 0, 0, 3)), w(a64_movz(64, 16, 12, 0)),
                                            a64_sdiv(64, 0, 0, 16)}));
}

TEST_F(Emit, FramePatch) {
  struct Row {
    int32_t bytes;
    // Prologue length in instructions once the frame size is patched in.
    uint32_t words;
  } rows[] = {{0, 3}, {4080, 3}, {4081, 12}, {8192, 12}, {10000, 12}};
  for (const Row& r : rows) {
    clear();
    a64_emit_prologue(&g_);
    // This call stands for the body. It is emitted before the patch, so a prologue that grows has
    // to move both it and its relocation.
    a64_emit(&g_, a64_bl());
    a64_add_reloc(&g_, native::CodeRelocKind::Call, 0);
    ASSERT_EQ(a64_patch_frame(&g_, r.bytes), 1) << r.bytes;
    std::vector<uint32_t> x = words();
    ASSERT_EQ(x.size(), r.words + 1) << r.bytes;
    // Rounding up to 16 sets the boundary: 4080 stays 4080 and fits a 12-bit immediate, but 4081
    // becomes 4096 and does not.
    uint32_t size = (static_cast<uint32_t>(r.bytes) + 15) & ~15u;
    if (r.words == 3) {
      EXPECT_EQ(x[2], w(a64_sub_imm(64, kSp, kSp, size, 0))) << r.bytes;
    } else {
      EXPECT_EQ(x[2], w(a64_movz(64, 16, size & 0xFFFF, 0))) << r.bytes;
      EXPECT_EQ(x[10], w(a64_sub_ext(64, kSp, kSp, 16, kUxtx, 0))) << r.bytes;
    }
    // The relocation moved with the code after the prologue.
    EXPECT_EQ(mem::at<native::CodeReloc>(ctx_.relocs, 0)->offset, 4 * r.words) << r.bytes;
    EXPECT_EQ(x[r.words], a64_bl()) << r.bytes;
  }
}

TEST_F(Emit, UnsupportedConstructIsReportedOnce) {
  a64_report_stack_args(&g_);
  // The second report finds a failure already recorded and adds no message, so only the stack
  // argument text is expected.
  a64_report_float_import(&g_);
  EXPECT_EQ(g_.first_failure, kFailReported);
  // Reports go to the private copy; the program sees them only after this merge.
  ASSERT_TRUE(check::merge_function_diagnostics(p_.st(), &copy_));
  EXPECT_EQ(p_.messages(), (std::vector<std::string>{
                               "1:5: not supported by the stage-0 backend yet: a call with more than 4096 bytes of "
                               "stack arguments on the linux-arm64 target",
                           }));
}

}  // namespace
}  // namespace a64_emit_test
}  // namespace a64
