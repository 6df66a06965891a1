// The builtin modules' gate and the `bit`, `math` and f16 lowerings at the
// IR level: messages with their positions, which targets and options get
// the native `bitc` / `fop cvt` and which the integer sequences, the
// CRC-32C tables (their entries and where each call places them), and the
// straight-line shape of the sequences. What the sequences compute is
// tested through the interpreter (tests/unit/ir/interp_builtins_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "check/bit_builtins.h"
#include "check/call_harness.h"
#include "check/expr_harness.h"
#include "config/target.h"

namespace check_intrinsics_test {
namespace {

using call_check::MarkedCase;
using check::BitOp;
using check::FloatOp;
using check::IrOp;
using check::IrOpcode;
using expr_check::Checker;
using expr_check::opcode_of;

TEST(Intrinsics, Messages) {
  const MarkedCase cases[] = {
      {"v := simd.nope$(x);", "module `simd` has no function `nope`"},
      {"v := bit.nope$(c);", "module `bit` has no function `nope`"},
      {"v := math.nope$(y);", "module `math` has no function `nope`"},
      {"v := bit.popcount$(a, b);", "`bit.popcount` takes 1 argument, found 2"},
      {"v := bit.crc32c$(c);", "`bit.crc32c` takes 2 arguments, found 1"},
      {"v := math.fma$(x);", "`math.fma` takes 3 arguments, found 1"},
      {"v := bit.clz(wr $c);", "`bit.clz` takes no access modes"},
      {"v := math.sqrt$(x, wr y);", "`math.sqrt` takes 1 argument, found 2"},
      {"v := bit.ctz($x);", "`bit.ctz` needs an integer, found `f32`"},
      {"v := bit.popcount($t);", "`bit.popcount` needs an integer, found `bool`"},
      {"v := bit.crc32c($w, a);", "the first argument of `bit.crc32c` is the running `u32` value, found `u64`"},
      {"v := bit.crc32c(c, $i);",
       "the second argument of `bit.crc32c` is a `u8`, `u16`, `u32` or `u64`, found `i32`"},
      {"v := bit.crc32c(c, $z);",
       "the second argument of `bit.crc32c` is a `u8`, `u16`, `u32` or `u64`, found `usz`"},
      {"v := math.sqrt($i);", "`math.sqrt` needs `f32` or `f64`, found `i32`"},
      {"v := math.sqrt($h);", "`math.sqrt` needs `f32` or `f64`, found `f16`"},
      {"v := math.fma(y, y, $i);", "`math.fma` needs `f32` or `f64`, found `i32`"},
      {"v := math.fmod($1.5, 2.0);", "the type of `math.fmod` is not known here; convert an operand, as in `f32(1.5)`"},
      // The loader pulls in the runtime modules for these calls.
      {"v := math.wrap(x, y);", ""},
      {"f32 v = math.fmod(1.5, 2.0);", ""},
      {"v := math.fma(x, x, x);", ""},
      {"v := bit.popcount(j) + bit.clz(n) + bit.ctz(b) + bit.crc32c(c, w);", ""},
      {"v := math.sqrt(x) + f32(math.sqrt(y));", ""},
      {"f64 v = math.sqrt(2.0);", ""},
      // A local named like the module hides it: an ordinary call of a module.
      {"u32 bit = 1; v := $bit.popcount(c);", "unknown module `bit`; import it with `use bit;`"},
  };
  for (const MarkedCase& k : cases) call_check::expect_marked_case("", k);
}

// The ops of `f` after checking it on a target.
struct Shape {
  std::vector<IrOp> ops;
  bool ok;
};

Shape shape_of(const std::string& body, config::TargetKind target, config::X86Level level, uint8_t simd_scalar) {
  Checker ch;
  EXPECT_TRUE(ch.load({{"main.zr", expr_check::program_with_body(body)}, {"m.zr", expr_check::kModule}}));
  ch.state()->target = target;
  ch.state()->options.x86_level = level;
  ch.state()->options.simd_scalar = simd_scalar;
  bool ok = ch.check_fn("f");
  EXPECT_TRUE(ok) << ch.messages_text();
  return Shape{ch.ops(), ok};
}

size_t count_ops(const Shape& s, IrOpcode code) {
  return static_cast<size_t>(
      std::count_if(s.ops.begin(), s.ops.end(), [code](const IrOp& op) { return opcode_of(op) == code; }));
}

size_t count_fops(const Shape& s, FloatOp f) {
  return static_cast<size_t>(std::count_if(s.ops.begin(), s.ops.end(), [f](const IrOp& op) {
    return opcode_of(op) == IrOpcode::Fop && op.flags == static_cast<uint8_t>(f);
  }));
}

// Native bit counts and f16 conversions only on x86-64-v3 without
// --simd=scalar; every other target and option gets the sequences.
TEST(Intrinsics, NativeFormsFollowTargetAndOptions) {
  struct Row {
    config::TargetKind target;
    config::X86Level level;
    uint8_t simd_scalar;
    bool native;
  };
  const Row rows[] = {
      {config::TargetKind::LinuxX64, config::X86Level::V3, 0, true},
      {config::TargetKind::WindowsX64, config::X86Level::V3, 0, true},
      {config::TargetKind::LinuxX64, config::X86Level::V3, 1, false},
      {config::TargetKind::LinuxX64, config::X86Level::V1, 0, false},
      {config::TargetKind::LinuxArm64, config::X86Level::V3, 0, false},
      {config::TargetKind::LinuxRiscv64, config::X86Level::V1, 0, false},
  };
  const std::string counts = "u32 v = bit.popcount(c) + bit.clz(b) + bit.ctz(a);";
  // f16 exists on the two x86-64 targets only.
  const std::string halves = " f32 g = h; f16 k = f16(x);";
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.target) * 10 + static_cast<int>(r.level) * 2 + r.simd_scalar);
    bool x64 = r.target == config::TargetKind::LinuxX64 || r.target == config::TargetKind::WindowsX64;
    Shape s = shape_of(x64 ? counts + halves : counts, r.target, r.level, r.simd_scalar);
    EXPECT_EQ(count_ops(s, IrOpcode::Bitc), r.native ? 3u : 0u);
    EXPECT_EQ(count_fops(s, FloatOp::Cvt), r.native ? 2u : 0u);
    // Without the native forms, the population count's multiplier appears
    // once per count.
    size_t swar = static_cast<size_t>(std::count_if(s.ops.begin(), s.ops.end(), [](const IrOp& op) {
      return opcode_of(op) == IrOpcode::Const && op.aux == 0x01010101u && op.imm == 0x01010101u;
    }));
    EXPECT_EQ(swar, r.native ? 0u : 3u);
    // The sequences are straight-line.
    EXPECT_EQ(count_ops(s, IrOpcode::Label), 0u);
    EXPECT_EQ(count_ops(s, IrOpcode::Brf), 0u);
  }
}

// Natively, clz of a w-bit value subtracts the 64 - w high zeros of the
// word and ctz sets a stop bit at w, so that zero gives w.
TEST(Intrinsics, NativeCountsAdjustForTheWidth) {
  struct Row {
    const char* body;
    BitOp op;
    // The constant applied after (clz) or before (ctz) the bitc; 0 for none.
    uint64_t adjust;
  };
  const Row rows[] = {
      {"v := bit.clz(c);", BitOp::Lzcnt, 32},
      {"v := bit.clz(a);", BitOp::Lzcnt, 56},
      {"v := bit.clz(w);", BitOp::Lzcnt, 0},
      {"v := bit.ctz(b);", BitOp::Tzcnt, 0x10000},
      {"v := bit.ctz(l);", BitOp::Tzcnt, 0},
      {"v := bit.popcount(j);", BitOp::Popcnt, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.body);
    Shape s = shape_of(r.body, config::TargetKind::LinuxX64, config::X86Level::V3, 0);
    auto bitc = std::find_if(s.ops.begin(), s.ops.end(), [](const IrOp& op) { return opcode_of(op) == IrOpcode::Bitc; });
    ASSERT_NE(bitc, s.ops.end());
    EXPECT_EQ(bitc->flags, static_cast<uint8_t>(r.op));
    EXPECT_EQ(bitc->aux, 64u);
    std::vector<uint64_t> consts;
    for (const IrOp& op : s.ops) {
      if (opcode_of(op) == IrOpcode::Const) consts.push_back((uint64_t{op.aux} << 32) | op.imm);
    }
    if (r.adjust != 0) {
      EXPECT_NE(std::find(consts.begin(), consts.end(), r.adjust), consts.end());
    } else if (r.op != BitOp::Popcnt) {
      // A 64-bit operand needs no adjustment (the narrower ones also mask).
      EXPECT_EQ(std::count(consts.begin(), consts.end(), uint64_t{64}), 0);
    }
  }
}

// ---------------------------------------------------------------------------
// CRC-32C tables.

// The reflected CRC of a byte string, bit by bit: a different road from the
// tables.
uint32_t crc_bitwise(uint32_t crc, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; i++) crc = (crc >> 1) ^ ((crc & 1) ? 0x82F63B78u : 0);
  }
  return crc;
}

TEST(CrcTables, EntriesAreTheCrcOfAByteAndZeroBytes) {
  EXPECT_EQ(check::crc32c_byte(1), 0xF26B8303u);
  EXPECT_EQ(check::crc32c_byte(128), 0x82F63B78u);
  for (uint32_t k = 0; k < 8; k++) {
    for (uint32_t j = 0; j < 256; j++) {
      std::vector<uint8_t> bytes(k + 1, 0);
      bytes[0] = static_cast<uint8_t>(j);
      ASSERT_EQ(check::crc32c_entry(k, j), crc_bitwise(0, bytes)) << k << " " << j;
    }
  }
  mem::Buffer out{};
  ASSERT_TRUE(mem::buffer_init(&out, 1, 16));
  ASSERT_TRUE(check::crc32c_emit_tables(&out, 8));
  ASSERT_EQ(out.length, 8u * 1024);
  const uint8_t* p = mem::at<uint8_t>(out, 0);
  for (uint32_t k = 0; k < 8; k++) {
    for (uint32_t j = 0; j < 256; j++) {
      const uint8_t* e = p + k * 1024 + j * 4;
      uint32_t v = e[0] | (e[1] << 8) | (e[2] << 16) | (uint32_t{e[3]} << 24);
      ASSERT_EQ(v, check::crc32c_entry(k, j)) << k << " " << j;
    }
  }
  mem::buffer_release(&out);
}

// Each call appends its own tables at a multiple of 64 bytes and reads them
// last table first (the lowest byte through table n - 1).
TEST(CrcTables, EachCallPlacesItsOwnAlignedTables) {
  Checker ch;
  std::string body = "q8 := \"abc\"; u32 v = bit.crc32c(bit.crc32c(c, w), b);";
  ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body(body)}, {"m.zr", expr_check::kModule}}));
  ASSERT_TRUE(ch.check_fn("f")) << ch.messages_text();
  std::vector<uint32_t> offsets;
  for (const IrOp& op : ch.ops()) {
    if (opcode_of(op) == IrOpcode::Rodata && op.aux == 1024) offsets.push_back(op.imm);
  }
  // "abc" takes bytes 0 to 2; the u64 tables start at 64, the u16 ones after
  // them at the next multiple of 64.
  const std::vector<uint32_t> want = {64 + 7 * 1024, 64 + 6 * 1024, 64 + 5 * 1024, 64 + 4 * 1024, 64 + 3 * 1024,
                                      64 + 2 * 1024, 64 + 1 * 1024, 64,            64 + 9 * 1024, 64 + 8 * 1024};
  EXPECT_EQ(offsets, want);
  EXPECT_EQ(ch.ctx()->const_data.length, 64u + 10 * 1024);
  EXPECT_EQ(ch.ctx()->const_align, 64u);
  EXPECT_EQ(count_ops(Shape{ch.ops(), true}, IrOpcode::Label), 0u);
}

}  // namespace
}  // namespace check_intrinsics_test
