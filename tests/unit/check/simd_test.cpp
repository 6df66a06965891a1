// The `simd` shuffles at the IR level: which lowering each target and width
// gets and the permute tables placed in the function's constant data. What
// the element-wise forms compute is tested through the interpreter
// (tests/unit/ir/simd_interp_test.cpp); the tables only run natively.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "check/expr_harness.h"
#include "check/simd_builtins.h"
#include "config/target.h"

namespace check_simd_test {
namespace {

using check::IrOp;
using check::IrOpcode;
using check::VecOp;
using expr_check::Checker;
using expr_check::opcode_of;

struct Checked {
  std::vector<IrOp> ops;
  std::vector<uint8_t> data;
};

Checked check_on(const std::string& program, config::X86Level level, uint8_t simd_scalar) {
  Checker ch;
  EXPECT_TRUE(ch.load(program + "i32 main() { ret 0; }\n"));
  ch.state()->target = config::TargetKind::LinuxX64;
  ch.state()->options.x86_level = level;
  ch.state()->options.simd_scalar = simd_scalar;
  EXPECT_TRUE(ch.check_fn("f")) << ch.messages_text();
  mem::Bytes d = mem::buffer_bytes(&ch.ctx()->const_data);
  return Checked{ch.ops(), std::vector<uint8_t>(d.ptr, d.ptr + d.len)};
}

size_t count_vops(const Checked& k, VecOp op) {
  return static_cast<size_t>(std::count_if(k.ops.begin(), k.ops.end(), [op](const IrOp& o) {
    return opcode_of(o) == IrOpcode::Vop && (o.flags & 63) == static_cast<uint8_t>(op);
  }));
}

std::vector<uint8_t> table(std::initializer_list<int> bytes) { return std::vector<uint8_t>(bytes.begin(), bytes.end()); }

// Interleaving the low halves of two i32x4 on x86-64-v3: two permutes,
// each keeping its operand's bytes and zeroing the other's, joined by `or`.
TEST(SimdShuffle, TwoOperandTablesOnV3) {
  Checked k = check_on("nul f(i32x4 a, i32x4 b) { i32x4 r = simd.shuffle(a, b, \"\\x00\\x04\\x01\\x05\"); }\n",
                       config::X86Level::V3, 0);
  EXPECT_EQ(count_vops(k, VecOp::Permute), 2u);
  EXPECT_EQ(count_vops(k, VecOp::Or), 1u);
  std::vector<uint8_t> want = table({0, 1, 2, 3, 255, 255, 255, 255, 4, 5, 6, 7, 255, 255, 255, 255});
  std::vector<uint8_t> second = table({255, 255, 255, 255, 0, 1, 2, 3, 255, 255, 255, 255, 4, 5, 6, 7});
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(k.data, want);
}

TEST(SimdShuffle, LoweringFollowsWidthAndTarget) {
  struct Row {
    const char* program;
    config::X86Level level;
    uint8_t simd_scalar;
    size_t permutes;
    size_t ors;
    size_t table_bytes;
  };
  const Row rows[] = {
      // One operand: one permute by the mode-0 table.
      {"nul f(u16x8 a) { u16x8 r = simd.shuffle(a, \"\\x07\\x00\\x01\\x02\\x03\\x04\\x05\\x06\"); }\n",
       config::X86Level::V3, 0, 1, 0, 16},
      // No native permute (v1, or --simd=scalar): element by element.
      {"nul f(i32x4 a, i32x4 b) { i32x4 r = simd.shuffle(a, b, \"\\x00\\x04\\x01\\x05\"); }\n",
       config::X86Level::V1, 0, 0, 0, 0},
      {"nul f(i32x4 a, i32x4 b) { i32x4 r = simd.shuffle(a, b, \"\\x00\\x04\\x01\\x05\"); }\n",
       config::X86Level::V3, 1, 0, 0, 0},
      // 32 bytes, one operand reversing the 64-bit elements: each result
      // half comes from one source half only.
      {"nul f(i64x4 a) { i64x4 r = simd.shuffle(a, \"\\x03\\x02\\x01\\x00\"); }\n", config::X86Level::V3, 0, 2, 0, 32},
      // 32 bytes, two operands, each result half from two source halves.
      {"nul f(i64x4 a, i64x4 b) { i64x4 r = simd.shuffle(a, b, \"\\x00\\x04\\x03\\x07\"); }\n",
       config::X86Level::V3, 0, 4, 2, 64},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.program);
    Checked k = check_on(r.program, r.level, r.simd_scalar);
    EXPECT_EQ(count_vops(k, VecOp::Permute), r.permutes);
    EXPECT_EQ(count_vops(k, VecOp::Or), r.ors);
    EXPECT_EQ(k.data.size(), r.table_bytes);
  }
}

// The 32-byte tables select within one 16-byte half: reversing the i64x4
// takes result bytes 0..15 from source half 1 (bytes 8..15 then 0..7).
TEST(SimdShuffle, HalfTablesIndexWithinTheHalf) {
  Checked k = check_on("nul f(i64x4 a) { i64x4 r = simd.shuffle(a, \"\\x03\\x02\\x01\\x00\"); }\n",
                       config::X86Level::V3, 0);
  std::vector<uint8_t> want;
  for (int half = 0; half < 2; half++) {
    for (int i = 0; i < 16; i++) want.push_back(static_cast<uint8_t>((i + 8) % 16));
  }
  EXPECT_EQ(k.data, want);
}

TEST(SimdShuffle, TableModes) {
  const uint8_t idx[4] = {1, 6, 0, 3};
  uint8_t out[16];
  // Two-byte elements: element j is bytes 2j and 2j + 1 of the pair.
  check::shuffle_table_bytes(idx, 4, 0, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), table({4, 5, 6, 7, 24, 25, 26, 27, 0, 1, 2, 3, 12, 13, 14, 15}));
  check::shuffle_table_bytes(idx, 4, 1, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16),
            table({4, 5, 6, 7, 255, 255, 255, 255, 0, 1, 2, 3, 12, 13, 14, 15}));
  check::shuffle_table_bytes(idx, 4, 2, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16),
            table({255, 255, 255, 255, 8, 9, 10, 11, 255, 255, 255, 255, 255, 255, 255, 255}));
}

}  // namespace
}  // namespace check_simd_test
