// Constants and code patching: rv_li_words on the worked examples (word for
// word against llvm-mc) and on random values (by running its words), the
// reach of branch, jal and auipc-pair patches, and the word accessors.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "rv64/encode.h"
#include "rv64/golden.h"
#include "rv64/patch.h"

namespace rv64_patch_test {
namespace {

using namespace rv64;

std::vector<RvWord> li(uint64_t v) {
  RvWord out[kLiMaxWords] = {};
  uint32_t n = rv_li_words(kA0, v, out);
  return std::vector<RvWord>(out, out + n);
}

std::vector<RvWord> golden(std::initializer_list<const char*> texts) {
  std::vector<RvWord> words;
  for (const char* t : texts) {
    const rv64_test::GoldenRow* row = rv64_test::golden_row(t);
    EXPECT_NE(row, nullptr) << t;
    words.push_back(row == nullptr ? 0 : row->word);
  }
  return words;
}

int64_t imm_i(RvWord w) { return static_cast<int32_t>(w) >> 20; }

// Runs a constant sequence on one register: the four instructions it may
// hold, decoded from their words, with their RV64 semantics. False on any
// other word.
bool run_li(const std::vector<RvWord>& words, uint64_t* reg) {
  uint64_t r = 0xDEADBEEFDEADBEEFull;
  for (RvWord w : words) {
    uint32_t op = w & 0x7F, f3 = (w >> 12) & 7;
    uint32_t rd = (w >> 7) & 31, rs1 = (w >> 15) & 31;
    if (rd != kA0) return false;
    uint64_t src = rs1 == kZero ? 0 : r;
    if (op == 0x37) {
      r = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(w & 0xFFFFF000u)));
    } else if (op == 0x1B && f3 == 0 && rs1 == kA0) {
      r = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(src + imm_i(w)))));
    } else if (op == 0x13 && f3 == 0) {
      r = src + static_cast<uint64_t>(imm_i(w));
    } else if (op == 0x13 && f3 == 1 && (w >> 26) == 0 && rs1 == kA0) {
      r = src << ((w >> 20) & 63);
    } else {
      return false;
    }
  }
  *reg = r;
  return true;
}

TEST(Rv64Li, WorkedExamplesWordForWord) {
  EXPECT_EQ(li(0), golden({RV_ASM("addi a0, zero, 0")}));
  EXPECT_EQ(li(~0ull), golden({RV_ASM("addi a0, zero, -1")}));
  EXPECT_EQ(li(2048), golden({RV_ASM("lui a0, 1"), RV_ASM("addiw a0, a0, -2048")}));
  EXPECT_EQ(li(0x7FFFFFFF), golden({RV_ASM("lui a0, 524288"), RV_ASM("addiw a0, a0, -1")}));
  EXPECT_EQ(li(0x80000000), golden({RV_ASM("addi a0, zero, 1"), RV_ASM("slli a0, a0, 31")}));
  EXPECT_EQ(li(0xFFFFFFFF), golden({RV_ASM("addi a0, zero, 1"), RV_ASM("slli a0, a0, 32"), RV_ASM("addi a0, a0, -1")}));
  EXPECT_EQ(li(0x8000000000000000ull), golden({RV_ASM("addi a0, zero, -1"), RV_ASM("slli a0, a0, 63")}));
  EXPECT_EQ(li(0x7FF8000000000000ull),
            golden({RV_ASM("lui a0, 1"), RV_ASM("addiw a0, a0, -1"), RV_ASM("slli a0, a0, 51")}));
  EXPECT_EQ(li(0x123456789ABCDEF0ull),
            golden({RV_ASM("lui a0, 583"), RV_ASM("addiw a0, a0, -1875"), RV_ASM("slli a0, a0, 14"),
                    RV_ASM("addi a0, a0, -947"), RV_ASM("slli a0, a0, 12"), RV_ASM("addi a0, a0, 1511"),
                    RV_ASM("slli a0, a0, 13"), RV_ASM("addi a0, a0, -272")}));
}

// Random values of every magnitude (a random bit count, so short and long
// sequences both occur), plus the edges of the 32-bit and 12-bit ranges.
TEST(Rv64Li, RandomValuesEvaluateToThemselves) {
  std::mt19937_64 rng(0x5EED);
  std::vector<uint64_t> values = {0x7FFFFFFF, 0xFFFFFFFF80000000ull, 0x80000000, 0xFFFFFFFF7FFFFFFFull, 2047, 2048,
                                  ~0ull - 2047, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000800ull, 0x7FFFF800};
  for (int i = 0; i < 20000; i++) {
    uint64_t v = rng();
    int bits = static_cast<int>(rng() % 65);
    if (bits < 64) v &= (1ull << bits) - 1;
    if (rng() & 1) v = ~v;
    values.push_back(v);
  }
  for (uint64_t v : values) {
    std::vector<RvWord> words = li(v);
    ASSERT_GE(words.size(), 1u);
    ASSERT_LE(words.size(), kLiMaxWords);
    uint64_t got = 0;
    ASSERT_TRUE(run_li(words, &got)) << std::hex << v;
    EXPECT_EQ(got, v) << std::hex << v;
  }
}

TEST(Rv64Patch, BranchAndJumpReach) {
  struct Row {
    int64_t off;
    bool branch_ok;
    bool jump_ok;
  } rows[] = {{0, true, true},         {4094, true, true},      {-4096, true, true},   {4096, false, true},
              {-4098, false, true},    {3, false, false},       {1048574, false, true}, {1048576, false, false},
              {-1048576, false, true}, {-1048578, false, false}};
  for (const Row& r : rows) {
    RvWord b = rv_bne(kT0, kZero);
    EXPECT_EQ(rv_set_b_offset(&b, r.off), r.branch_ok) << r.off;
    if (r.branch_ok) {
      // The offset round-trips through the scattered bits, the rest stays.
      EXPECT_EQ(b & 0x01FFF07F, rv_bne(kT0, kZero));
      EXPECT_EQ(b, rv_bne(kT0, kZero) | rv_b_imm_bits(r.off));
    } else {
      EXPECT_EQ(b, rv_bne(kT0, kZero));
    }
    RvWord j = rv_jal(kRa);
    EXPECT_EQ(rv_set_j_offset(&j, r.off), r.jump_ok) << r.off;
    EXPECT_EQ(j & 0xFFF, rv_jal(kRa));
  }
  // The encodings of a known branch and jump, from llvm-mc.
  RvWord b = rv_bne(kT0, kZero);
  ASSERT_TRUE(rv_set_b_offset(&b, 8));
  EXPECT_EQ(b, rv64_test::golden_row(RV_ASM("bne t0, zero, 8"))->word);
  RvWord j = rv_j();
  ASSERT_TRUE(rv_set_j_offset(&j, -16));
  EXPECT_EQ(j, rv64_test::golden_row(RV_ASM("jal zero, -16"))->word);
  // Only a branch takes a branch offset, only a jal a jal offset.
  RvWord wrong = rv_j();
  EXPECT_FALSE(rv_set_b_offset(&wrong, 8));
  wrong = rv_beq(kA0, kA0);
  EXPECT_FALSE(rv_set_j_offset(&wrong, 8));
}

TEST(Rv64Patch, AuipcPairs) {
  RvWord pair[2];
  ASSERT_TRUE(rv_call_pair(pair));
  ASSERT_TRUE(rv_set_pair_offset(&pair[0], &pair[1], 0x7FFFF7FF - 1));
  ASSERT_TRUE(rv_addr_pair(pair, kA0));
  ASSERT_TRUE(rv_set_pair_offset(&pair[0], &pair[1], 0x7FFFF7FF));
  EXPECT_EQ(pair[0] >> 12, 0x7FFFFu);
  EXPECT_EQ(pair[1] >> 20, 0x7FFu);
  ASSERT_TRUE(rv_addr_pair(pair, kA0));
  EXPECT_FALSE(rv_set_pair_offset(&pair[0], &pair[1], 0x7FFFF800));
  ASSERT_TRUE(rv_set_pair_offset(&pair[0], &pair[1], -0x80000800LL));
  EXPECT_EQ(pair[0] >> 12, 0x80000u);
  EXPECT_EQ(pair[1] >> 20, 0x800u);
  EXPECT_FALSE(rv_set_pair_offset(&pair[0], &pair[1], -0x80000801LL));
  // An odd displacement suits an addi, not a jalr.
  ASSERT_TRUE(rv_addr_pair(pair, kA0));
  EXPECT_TRUE(rv_set_pair_offset(&pair[0], &pair[1], 3));
  ASSERT_TRUE(rv_call_pair(pair));
  EXPECT_FALSE(rv_set_pair_offset(&pair[0], &pair[1], 3));
  // A store, or a low word on another register, is no pair.
  RvWord first = 0, second = 0;
  ASSERT_TRUE(rv_auipc(&first, kA0, 0));
  ASSERT_TRUE(rv_sd(&second, kA1, kA0, 0));
  EXPECT_FALSE(rv_set_pair_offset(&first, &second, 16));
  ASSERT_TRUE(rv_addi(&second, kA0, kA1, 0));
  EXPECT_FALSE(rv_set_pair_offset(&first, &second, 16));
  ASSERT_TRUE(rv_ld(&second, kA1, kA0, 0));
  EXPECT_TRUE(rv_set_pair_offset(&first, &second, 16));
  // The displacement the pair computes is the one asked for, rounding
  // included: the sign-extended low part adds back exactly.
  for (int64_t off : {int64_t{0}, int64_t{2047}, int64_t{2048}, int64_t{-2048}, int64_t{-2049}, int64_t{0x12345},
                      int64_t{-0x7654321}}) {
    ASSERT_TRUE(rv_addr_pair(pair, kA0));
    ASSERT_TRUE(rv_set_pair_offset(&pair[0], &pair[1], off));
    int64_t upper = static_cast<int32_t>(pair[0] & 0xFFFFF000u);
    EXPECT_EQ(upper + imm_i(pair[1]), off);
  }
}

TEST(Rv64Patch, WordAccessStaysInsideTheBuffer) {
  mem::Buffer code{};
  ASSERT_TRUE(mem::buffer_init(&code, 1, 16));
  RvWord words[3] = {kRv_nop, rv_bne(kT0, kZero), rv_jal(kZero)};
  ASSERT_TRUE(rv_put_words(&code, words, 3));
  ASSERT_TRUE(rv_put_word(&code, kRv_ebreak));
  ASSERT_EQ(code.length, 16u);
  RvWord w = 0;
  EXPECT_TRUE(rv_read_word(&code, 12, &w));
  EXPECT_EQ(w, kRv_ebreak);
  EXPECT_FALSE(rv_read_word(&code, 13, &w));
  EXPECT_FALSE(rv_read_word(&code, ~0ull, &w));
  EXPECT_FALSE(rv_write_word(&code, 13, 0));
  EXPECT_TRUE(rv_patch_branch(&code, 4, 12));
  EXPECT_TRUE(rv_patch_jump(&code, 8, -8));
  EXPECT_FALSE(rv_patch_branch(&code, 8, 12));
  EXPECT_FALSE(rv_patch_auipc_pair(&code, 12, 0));
  ASSERT_TRUE(rv_read_word(&code, 4, &w));
  EXPECT_EQ(w, rv_bne(kT0, kZero) | rv_b_imm_bits(12));
  // Growth past the first capacity keeps what was there.
  for (int i = 0; i < 100; i++) ASSERT_TRUE(rv_put_word(&code, kRv_nop));
  ASSERT_TRUE(rv_read_word(&code, 12, &w));
  EXPECT_EQ(w, kRv_ebreak);
  mem::buffer_release(&code);
}

}  // namespace
}  // namespace rv64_patch_test
