// The emission routines and the frame allocation, word for word against
// llvm-mc: far offsets through t0, the integer operators with their
// narrowing and the division check, scaled and signed-divided address
// arithmetic, copies and zeroing short and long, conditional jumps, and
// frames of one, two and many pages.
#include <gtest/gtest.h>

#include "front/lexer.h"
#include "rv64/emit_harness.h"
#include "rv64/o0.h"
#include "sema/scalar.h"

namespace rv64_emit_test {
namespace {

using namespace rv64;
using rv64_test::golden;

using EmitWords = rv64_test::EmitFixture;

// Load and store offsets are 12-bit signed, so 2047 fits in the instruction and 2048 does not.
// Each take() empties the buffer, so an expectation covers only the emission just before it.
TEST_F(EmitWords, FarOffsetsGoThroughT0) {
  rv_emit_mem(&g_, RvMem::Ld, kA0, kSp, 2047);
  EXPECT_EQ(take(), golden({RV_ASM("ld a0, 2047(sp)")}));
  rv_emit_mem(&g_, RvMem::Ld, kA0, kSp, 2048);
  // The low part is signed too, so the upper part is rounded up: lui gives 4096, and adding -2048
  // makes 2048.
  EXPECT_EQ(take(), golden({RV_ASM("lui t0, 1"), RV_ASM("addiw t0, t0, -2048"), RV_ASM("add t0, sp, t0"),
                            RV_ASM("ld a0, 0(t0)")}));
  rv_emit_mem(&g_, RvMem::Sw, kA0, kA2, -2049);
  // lui with 1048575 sign-extends to -4096, and adding 2047 gives -2049.
  EXPECT_EQ(take(), golden({RV_ASM("lui t0, 1048575"), RV_ASM("addiw t0, t0, 2047"), RV_ASM("add t0, a2, t0"), RV_ASM("sw a0, 0(t0)")}));
  rv_emit_add_imm(&g_, kSp, kSp, -4096);
  // The low 12 bits of -4096 are zero, so the addiw is left out.
  EXPECT_EQ(take(), golden({RV_ASM("lui t0, 1048575"), RV_ASM("add sp, sp, t0")}));
  rv_emit_sub_imm(&g_, kA0, 5000);
  EXPECT_EQ(take(), golden({RV_ASM("lui t0, 1"), RV_ASM("addiw t0, t0, 904"), RV_ASM("sub a0, a0, t0")}));
  rv_emit_sub_imm(&g_, kA0, -2047);
  // Subtracting -2047 becomes adding 2047, which fits an immediate and needs no t0.
  EXPECT_EQ(take(), golden({RV_ASM("addi a0, a0, 2047")}));
  EXPECT_EQ(g_.fail_code, 0u);
}

// A class without a width, or an immediate that does not fit, records
// failure 1 and emits nothing.
TEST_F(EmitWords, RefusedOperandsEmitNothing) {
  rv_emit_load_class(&g_, check::kClassMemory, kA0, kSp, 0);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(g_.fail_code, 1u);
  // The first failure sticks, so it has to be cleared before the next refusal can be observed.
  g_.fail_code = 0;
  rv_emit_addi(&g_, kA0, 4096);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(g_.fail_code, 1u);
  // Only the first failure is kept.
  rv_fail(&g_, 7);
  EXPECT_EQ(g_.fail_code, 1u);
}

TEST_F(EmitWords, OperatorsNarrowToTheirClass) {
  using front::TokenKind;
  rv_emit_binop(&g_, static_cast<uint32_t>(TokenKind::Plus), sema::kScalarU8, check::kClassU8);
  // The pair of shifts keeps the low 8 bits with zeros above: 200 + 100 = 300 becomes 44. For i8
  // the arithmetic right shift copies the sign instead, so 100 + 100 becomes -56.
  EXPECT_EQ(take(), golden({RV_ASM("add a0, a0, a2"), RV_ASM("slli a0, a0, 56"), RV_ASM("srli a0, a0, 56")}));
  rv_emit_binop(&g_, static_cast<uint32_t>(TokenKind::Plus), sema::kScalarI8, check::kClassI8);
  EXPECT_EQ(take(), golden({RV_ASM("add a0, a0, a2"), RV_ASM("slli a0, a0, 56"), RV_ASM("srai a0, a0, 56")}));
  rv_emit_binop(&g_, static_cast<uint32_t>(TokenKind::Shl), sema::kScalarU16, check::kClassU16);
  // The count is masked to the operand's 16 bits, so a shift by 17 acts as a shift by 1. sllw
  // alone would use five bits of the count.
  EXPECT_EQ(take(), golden({RV_ASM("andi a2, a2, 15"), RV_ASM("sllw a0, a0, a2"), RV_ASM("slli a0, a0, 48"),
                            RV_ASM("srli a0, a0, 48")}));
  rv_emit_binop(&g_, static_cast<uint32_t>(TokenKind::Shr), sema::kScalarI64, check::kClassWord);
  EXPECT_EQ(take(), golden({RV_ASM("sra a0, a0, a2")}));
  rv_emit_binop(&g_, static_cast<uint32_t>(TokenKind::Shr), sema::kScalarI32, check::kClassI32);
  EXPECT_EQ(take(), golden({RV_ASM("sraw a0, a0, a2"), RV_ASM("addiw a0, a0, 0")}));
  rv_emit_binop(&g_, static_cast<uint32_t>(TokenKind::Shr), sema::kScalarU32, check::kClassU32);
  // srlw sign-extends its 32-bit result, so a count of 0 on a value with bit 31 set would leave
  // ones in the upper half. The two shifts by 32 clear them.
  EXPECT_EQ(take(), golden({RV_ASM("srlw a0, a0, a2"), RV_ASM("slli a0, a0, 32"), RV_ASM("srli a0, a0, 32")}));
  EXPECT_EQ(g_.fail_code, 0u);
}

// Every division tests its divisor and calls the trap stub (relocation
// kind 3 at the auipc) before dividing.
TEST_F(EmitWords, DivisionChecksItsDivisor) {
  using front::TokenKind;
  struct Row {
    TokenKind op;
    uint32_t kind;
    const char* text;
  } rows[] = {{TokenKind::Slash, sema::kScalarI64, RV_ASM("div a0, a0, a2")},
              {TokenKind::Percent, sema::kScalarI32, RV_ASM("rem a0, a0, a2")},
              {TokenKind::Slash, sema::kScalarU8, RV_ASM("divu a0, a0, a2")},
              {TokenKind::Percent, sema::kScalarUsz, RV_ASM("remu a0, a0, a2")}};
  for (const Row& r : rows) {
    // take() empties the code but not the relocations. Without this reset the second row would
    // find two of them.
    c_.relocs.length = 0;
    rv_emit_binop(&g_, static_cast<uint32_t>(r.op), r.kind, check::kClassWord);
    // The branch sits at offset 0 and jumps 12 bytes when the divisor is nonzero, over the auipc
    // at 4 and the jalr at 8, straight to the division.
    EXPECT_EQ(take(), golden({RV_ASM("bne a2, zero, 12"), RV_ASM("auipc ra, 0"), RV_ASM("jalr ra, 0(ra)"), r.text}));
    ASSERT_EQ(c_.relocs.length, 1u);
    const CodeReloc* rel = mem::at<CodeReloc>(c_.relocs, 0);
    EXPECT_EQ(rel->kind, static_cast<uint32_t>(CodeRelocKind::Trap));
    EXPECT_EQ(rel->offset, 4u);
  }
}

TEST_F(EmitWords, AddressArithmetic) {
  rv_emit_scaled_add(&g_, 8);
  // a0 holds the index and a2 the base. A size that is a power of two scales by a shift, 8 being 1
  // << 3; size 1 needs no scaling, and 12 goes through a multiply with t0.
  EXPECT_EQ(take(), golden({RV_ASM("slli a0, a0, 3"), RV_ASM("add a0, a2, a0")}));
  rv_emit_scaled_add(&g_, 1);
  EXPECT_EQ(take(), golden({RV_ASM("add a0, a2, a0")}));
  rv_emit_scaled_add(&g_, 12);
  EXPECT_EQ(take(), golden({RV_ASM("addi t0, zero, 12"), RV_ASM("mul a0, a0, t0"), RV_ASM("add a0, a0, a2")}));
  // With true the index is negated before scaling, so index 3 with size 4 gives a2 - 12.
  rv_emit_index_add(&g_, true, 4);
  EXPECT_EQ(take(), golden({RV_ASM("sub a0, zero, a0"), RV_ASM("slli a0, a0, 2"), RV_ASM("add a0, a2, a0")}));
  // A pointer difference divides signed: p - q below zero stays negative.
  rv_emit_sdiv_imm(&g_, 1);
  EXPECT_TRUE(take().empty());
  rv_emit_sdiv_imm(&g_, 8);
  // srai rounds down where div rounds toward zero, but they agree on exact multiples: -16 becomes
  // -2 either way.
  EXPECT_EQ(take(), golden({RV_ASM("srai a0, a0, 3")}));
  rv_emit_sdiv_imm(&g_, 24);
  EXPECT_EQ(take(), golden({RV_ASM("addi t0, zero, 24"), RV_ASM("div a0, a0, t0")}));
}

TEST_F(EmitWords, CopiesAndZeroing) {
  rv_emit_copy(&g_, 128);
  std::vector<uint32_t> w = take();
  // 128 bytes are 16 doublewords, each one load and one store, hence 32 words and a last offset of
  // 120. 128 is still unrolled, while 130 takes the loop.
  ASSERT_EQ(w.size(), 32u);
  EXPECT_EQ(w[0], golden({RV_ASM("ld t1, 0(a0)")})[0]);
  EXPECT_EQ(w[31], golden({RV_ASM("sd t1, 120(a2)")})[0]);
  rv_emit_copy(&g_, 130);
  // The loop copies 16 doublewords, with the branch going back five instructions to the ld. t2 and
  // t3 then point at byte 128, so the remaining two bytes are copied at offset 0.
  EXPECT_EQ(take(), golden({RV_ASM("addi t2, a0, 0"), RV_ASM("addi t3, a2, 0"), RV_ASM("addi t4, zero, 16"),
                            RV_ASM("ld t5, 0(t2)"), RV_ASM("sd t5, 0(t3)"), RV_ASM("addi t2, t2, 8"),
                            RV_ASM("addi t3, t3, 8"), RV_ASM("addi t4, t4, -1"), RV_ASM("bne t4, zero, -20"),
                            RV_ASM("lhu t1, 0(t2)"), RV_ASM("sh t1, 0(t3)")}));
  rv_emit_copy(&g_, 7);
  // The tail goes down in size, 4 + 2 + 1 bytes at offsets 0, 4 and 6, so nothing past the seventh
  // byte is touched.
  EXPECT_EQ(take(), golden({RV_ASM("lwu t1, 0(a0)"), RV_ASM("sw t1, 0(a2)"), RV_ASM("lhu t1, 4(a0)"),
                            RV_ASM("sh t1, 4(a2)"), RV_ASM("lbu t1, 6(a0)"), RV_ASM("sb t1, 6(a2)")}));
  rv_emit_zero_words(&g_, 16, 4);
  EXPECT_EQ(take(), golden({RV_ASM("sd zero, 16(sp)"), RV_ASM("sd zero, 24(sp)"), RV_ASM("sd zero, 32(sp)"),
                            RV_ASM("sd zero, 40(sp)")}));
  rv_emit_zero_words(&g_, 16, 5);
  // Four words are stored one by one, five use a loop. The branch goes back 12 bytes to the store,
  // leaving the setup of t3 and t4 outside.
  EXPECT_EQ(take(), golden({RV_ASM("addi t3, sp, 16"), RV_ASM("addi t4, zero, 5"), RV_ASM("sd zero, 0(t3)"),
                            RV_ASM("addi t3, t3, 8"), RV_ASM("addi t4, t4, -1"), RV_ASM("bne t4, zero, -12")}));
}

// The opposite branch over a jal whose fix-up names the label; the
// swapped conditions compare in reverse order.
TEST_F(EmitWords, ConditionalJumps) {
  struct Row {
    check::Cond cond;
    const char* text;
  } rows[] = {{check::Cond::Eq, RV_ASM("bne a0, t6, 8")},   {check::Cond::Ne, RV_ASM("beq a0, t6, 8")},
              {check::Cond::Lt, RV_ASM("bge a0, t6, 8")},   {check::Cond::Ge, RV_ASM("blt a0, t6, 8")},
              {check::Cond::Le, RV_ASM("blt t6, a0, 8")},   {check::Cond::Gt, RV_ASM("bge t6, a0, 8")},
              {check::Cond::Ult, RV_ASM("bgeu a0, t6, 8")}, {check::Cond::Uge, RV_ASM("bltu a0, t6, 8")},
              {check::Cond::Ule, RV_ASM("bltu t6, a0, 8")}, {check::Cond::Ugt, RV_ASM("bgeu t6, a0, 8")}};
  for (const Row& r : rows) {
    f_.fixups.length = 0;
    auto cond = static_cast<uint32_t>(r.cond);
    rv_emit_cond_jump(&g_, rv_cond_branch_kind(cond), rv_cond_swaps(cond), kA0, kT6, 9);
    // When the condition fails, the branch jumps 8 bytes and so skips the jal at offset 4. Going
    // through jal gives the jump about 1 MiB of reach instead of a branch's 4 KiB.
    EXPECT_EQ(take(), golden({r.text, RV_ASM("jal zero, 0")}));
    ASSERT_EQ(f_.fixups.length, 2u);
    // A fix-up is two words here, first the code offset of the jal and then the label number.
    EXPECT_EQ(*mem::at<uint32_t>(f_.fixups, 0), 4u);
    EXPECT_EQ(*mem::at<uint32_t>(f_.fixups, 1), 9u);
  }
  // Condition 0 has no branch kind, so the jump is refused as a whole: neither the branch nor the
  // jal is emitted.
  rv_emit_cond_jump(&g_, rv_cond_branch_kind(0), false, kA0, kT6, 9);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(g_.fail_code, 1u);
}

TEST_F(EmitWords, FrameAllocation) {
  RvWord w[kFrameMaxWords];
  uint32_t n = rv_frame_words(2048, w);
  EXPECT_EQ(std::vector<uint32_t>(w, w + n), golden({RV_ASM("addi sp, sp, -2048")}));
  n = rv_frame_words(2064, w);
  // -2048 is the lowest addi immediate, so 2064 is split into 2048 + 16 and both steps keep sp a
  // multiple of 16.
  EXPECT_EQ(std::vector<uint32_t>(w, w + n), golden({RV_ASM("addi sp, sp, -2048"), RV_ASM("addi sp, sp, -16")}));
  n = rv_frame_words(4096, w);
  // t0 holds the bytes left and t1 the page size. While more than a page is left, sp drops one
  // page and that page is touched; the rest follows after the loop. A frame of 10000 would go
  // 4096, 4096, 1808. For 4096 the bgeu leaves at once and only the last two instructions run.
  EXPECT_EQ(std::vector<uint32_t>(w, w + n),
            golden({RV_ASM("lui t0, 1"), RV_ASM("lui t1, 1"), RV_ASM("bgeu t1, t0, 20"), RV_ASM("sub sp, sp, t1"),
                    RV_ASM("ld zero, 0(sp)"), RV_ASM("sub t0, t0, t1"), RV_ASM("jal zero, -16"),
                    RV_ASM("sub sp, sp, t0"), RV_ASM("ld zero, 0(sp)")}));
  // The largest constant and the loop still fit the room.
  EXPECT_EQ(rv_frame_words(0x123456789ABCDEF0ull & ~0xFull, w), 16u);
}

// A frame of a page replaces the one-word placeholder by nine words: the
// code after it and every relocation move up by 32 bytes.
TEST_F(EmitWords, FramePatchMovesCodeAndRelocations) {
  rv_prologue(&g_);
  rv_emit_call(&g_, CodeRelocKind::Call, 3);
  rv_epilogue(&g_);
  uint64_t before = c_.code.length;
  // Offset 20 is the sixth word: the prologue takes five, the last being the placeholder at word
  // 4.
  ASSERT_EQ(mem::at<CodeReloc>(c_.relocs, 0)->offset, 20u);
  ASSERT_EQ(rv_patch_frame(&g_, 4090), 1);
  // Nine words for one adds eight, 32 bytes. That is the sequence for 4096, so the requested 4090
  // has been rounded up.
  EXPECT_EQ(c_.code.length, before + 32);
  EXPECT_EQ(mem::at<CodeReloc>(c_.relocs, 0)->offset, 52u);
  std::vector<uint32_t> w = take();
  EXPECT_EQ(w[4], golden({RV_ASM("lui t0, 1")})[0]);
  // The call's auipc moved from word 5 to word 13, in step with its relocation at 52 / 4 = 13.
  EXPECT_EQ(w[13], golden({RV_ASM("auipc ra, 0")})[0]);
  EXPECT_EQ(w.back(), golden({RV_ASM("jalr zero, 0(ra)")})[0]);
}

}  // namespace
}  // namespace rv64_emit_test
