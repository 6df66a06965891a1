// Vector code of the optimising generator against the baseline generator:
// functions whose vectors the placement keeps in XMM registers (and others
// in memory) compiled at -O1 under several register budgets and with the
// allocation check, run in this process and compared with the same
// functions compiled by the baseline generator, whose vector code the
// corpus holds to the interpreter. The count of functions the -O1
// generator compiled shows that the vector code really goes through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ir/interp_harness.h"
#include "o0_harness.h"

namespace x64_o1_vec_test {
namespace {

using interp_test::Interp;
using o0_test::Native;

struct Config {
  const char* name;
  uint32_t regs;
  uint32_t xregs;
  bool verify;
  // Every vector function must be compiled by the -O1 generator.
  bool all_optimised;
};
// Two XMM registers (xmm4, xmm5) need no callee-saved XMM register.
constexpr Config kConfigs[] = {
    {"--xregs=2", 0, 2, false, true},
    {"--xregs=2 --verify-alloc", 0, 2, true, true},
    {"--xregs=2 --regs=1", 1, 2, false, true},
    {"--xregs=1", 0, 1, true, true},
    {"all registers", 0, 0, true, false},
};

const char* kProgram = R"(u64 ints(i8 p, i16 q) {
    i8x16 a8 = i8x16(p, -2, 3, -128, 127, 0, 7, -7, 100, -100, 50, 60, 70, 80, 90, -1);
    i8x16 b8 = i8x16(5, -2, -7, 1, 127, 0, 7, 7, 100, p, -50, 61, 69, 80, 91, -128);
    u64 h = u64(simd.bits(a8 + b8 > a8 - b8));
    h = h * 65599 + u64(simd.bits((a8 & b8 | a8) == (a8 ^ b8)));
    h = h * 65599 + simd.count(simd.add_sat(a8, b8) < simd.sub_sat(b8, a8));
    h = h * 65599 + u64(simd.bits(!(a8 < b8)));
    u8x16 ua = u8x16(0, 255, 128, 127, 1, 2, 200, 100, 9, 10, 11, 12, 13, 14, 15, u8(p));
    u8x16 ub = u8x16(255, 0, 127, 128, 1, 3, 100, 200, 9, 9, 12, 12, 14, 13, 15, 255);
    h = h * 65599 + u64(simd.bits(ua > ub)) + u64(simd.bits(simd.avg(ua, ub) >= ua));
    i16x8 a16 = i16x8(q, -2, 300, -32768, 32767, 0, 7, -32768);
    i16x8 b16 = i16x8(5, 6, -700, 2, 32767, q, 7, -32768);
    h = h * 65599 + u64(simd.bits(a16 * b16 < simd.mul_hi_round(a16, b16)));
    h = h * 65599 + u64(simd.bits(simd.mul_hi(a16, b16) > simd.abs(a16)));
    u16x8 ua16 = u16x8(0, 65535, 32768, 32767, 1, 2, 3, u16(q));
    u16x8 ub16 = u16x8(65535, 0, 32767, 32768, 1, 3, 2, 4);
    h = h * 65599 + u64(simd.bits((ua16 > ub16) | (ua16 == ub16)));
    i32x4 md = simd.madd(a16, b16);
    i32x4 a32 = i32x4(i32(q), -2, 300000, -2147483648);
    h = h * 65599 + u64(simd.bits(md < a32)) + u64(simd.bits(-a32 > a32 + a32));
    u32x4 ua32 = u32x4(0, 4294967295, 2147483648, u32(q));
    u32x4 ub32 = u32x4(4294967295, 0, 2147483647, 2147483648);
    h = h * 65599 + u64(simd.bits(ua32 > ub32)) + u64(simd.bits((ua32 <= ub32) ^ (ua32 == ua32)));
    i32x4 w32 = i32x4(-5, 70000, 65535, i32(q));
    i32x4 v32 = i32x4(65536, -1, 0, 32768);
    u16x8 nu = simd.narrow_sat(w32, v32);
    h = h * 65599 + u64(simd.bits(nu > ub16));
    i32x8 w = i32x8(1, 2, 3, i32(q), 5, 6, 7, 8);
    i32x8 v = i32x8(-8, 7, -6, 5, -4, 3, -2, 1);
    h = h * 65599 + u64(simd.bits(w + v > w - v)) + u64(simd.bits((w == v) | (w > v)));
    u8x32 bb = u8x32(1, 200, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                     17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, u8(p));
    h = h * 65599 + u64(simd.bits(bb + bb > bb)) + simd.count(bb < bb + bb);
    i64x2 s64 = i64x2(i64(q), 5);
    h = h * 65599 + u64(simd.bits((s64 + s64 == s64 - s64) | (s64 == s64)));
    ret h;
}
u64 floats(i32 p) {
    f32x4 fa = f32x4(1.5, -2.25, 1000000.0, 0.1);
    f32x4 fb = f32x4(3.0, -2.25, -0.001, 7.0);
    u64 h = u64(simd.bits(simd.min(fa, fb) < simd.max(fa, fb) * fa));
    h = h * 65599 + u64(simd.bits(fa / fb >= fa - fb)) + u64(simd.bits(-fa != fb + fa));
    f64x4 da = f64x4(1.5, -2.25, 1000000.0, 0.1);
    f64x4 db = f64x4(3.0, -2.25, -0.001, 7.0);
    h = h * 65599 + u64(simd.bits(da * db <= da + db));
    ret h + u64(p);
}
)";

class Pair {
 public:
  bool open(const Config& config, const char* program = kProgram) {
    if (!interp_.open(program, interp_test::generous_limits())) return false;
    sema::CompileState* st = interp_.program().st();
    if (!base_.compile(st, false)) return false;
    st->options.regs = config.regs;
    st->options.xregs = config.xregs;
    st->options.verify_alloc = config.verify ? 1 : 0;
    return opt_.compile(st, true);
  }
  uint32_t fn(const std::string& name) { return interp_.fn(name); }
  const std::vector<uint8_t>& code(const std::string& name) { return opt_.fn(fn(name)).code; }
  bool optimised(const std::string& name) { return opt_.fn(fn(name)).optimised; }
  void expect_same(const std::string& name, const std::vector<uint64_t>& args) {
    uint32_t row = fn(name);
    ASSERT_NE(row, 0xffffffffu) << name;
    const o0_test::CompiledFn& f = opt_.fn(row);
    ASSERT_FALSE(f.alloc_check_failed) << name << ": the allocation check failed";
    ASSERT_TRUE(f.compiled) << name << ": lost value at op " << f.lost_op << " (opcode " << int(f.lost_opcode) << ")";
    ASSERT_TRUE(base_.fn(row).compiled) << name;
    EXPECT_EQ(opt_.call(row, args), base_.call(row, args)) << name << "(" << args[0] << ", " << args[1] << ")";
  }

 private:
  Interp interp_;
  Native base_;
  Native opt_;
};

TEST(X64O1Vec, RegisterVectorsAgreeWithTheBaselineGenerator) {
  const std::vector<uint64_t> values = {0, 1, 3, 5, 7, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, ~uint64_t{0},
                                        static_cast<uint64_t>(-7), static_cast<uint64_t>(-128)};
  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    Pair p;
    ASSERT_TRUE(p.open(config));
    for (const char* name : {"ints", "floats"}) {
      if (config.all_optimised) {
        EXPECT_TRUE(p.optimised(name)) << name;
      }
      for (uint64_t a : values) {
        for (uint64_t b : {uint64_t{0}, uint64_t{2}, static_cast<uint64_t>(-7), uint64_t{32767}}) {
          // Argument words as a caller passes them: i8 (or i32) and i16
          // sign-extended.
          uint64_t x = std::string(name) == "ints" ? static_cast<uint64_t>(static_cast<int8_t>(a))
                                                   : static_cast<uint64_t>(static_cast<int32_t>(a));
          p.expect_same(name, {x, static_cast<uint64_t>(static_cast<int16_t>(b))});
        }
      }
    }
  }
}

bool contains(const std::vector<uint8_t>& code, const std::vector<uint8_t>& part) {
  return std::search(code.begin(), code.end(), part.begin(), part.end()) != code.end();
}

// A chain of register vectors that each die where the next is formed: the
// copy of a loads straight into its register, the compare and the not
// write their results over their dying first operands (xmm4), and the not
// takes xmm1 as its all-ones register. No vector is stored to memory.
TEST(X64O1Vec, ResultsTakeTheRegistersOfDyingOperands) {
  const char* program =
      "u64 f(i32 p) {\n"
      "  i32x4 a = i32x4(p, 2, 3, 4);\n"
      "  m32x4 m = a > i32x4(1, 1, 1, 1);\n"
      "  m32x4 n = !m;\n"
      "  ret u64(simd.bits(n));\n"
      "}\n";
  Pair p;
  ASSERT_TRUE(p.open(kConfigs[1], program));
  ASSERT_TRUE(p.optimised("f"));
  const std::vector<uint8_t>& code = p.code("f");
  // pcmpgtd xmm4, xmm1; pcmpeqd xmm1, xmm1; pxor xmm4, xmm1.
  EXPECT_TRUE(contains(code, {0x66, 0x0F, 0x66, 0xE1, 0x66, 0x0F, 0x76, 0xC9, 0x66, 0x0F, 0xEF, 0xE1}));
  // movdqu xmm4, [rbp + d8]: the copy of a lands in its register.
  EXPECT_TRUE(contains(code, {0xF3, 0x0F, 0x6F, 0x65}));
  EXPECT_FALSE(contains(code, {0xF3, 0x0F, 0x7F}));
  for (int64_t v : {0, 1, 2, 5, -3}) p.expect_same("f", {static_cast<uint64_t>(v), 0});
}

// 32-bit lane products, which have no SSE2 instruction: every full product
// passes 32 bits in some lanes and the odd lanes differ from the even ones.
// Products feeding a two-operand op (read from xmm2 and xmm3), a compare
// (read back from memory), a 32-byte difference, an i32 square through
// shared address arithmetic and an operand behind a pointer all agree with
// the baseline generator under every budget, and the packed form (pmuludq)
// is taken.
TEST(X64O1Vec, LaneProductsAgreeWithTheBaselineGenerator) {
  const char* program =
      "u64 lanes(u32 p, u32 q) {\n"
      "  u32x4 a = u32x4(p, 4294967295, q, 2147483649);\n"
      "  u32x4 b = u32x4(q, p, 4000000007, p ^ q);\n"
      "  u32x4 c = a * b + a;\n"
      "  u32x4 d = u32x4(p, q, 3, 65537);\n"
      "  u64 h = u64(simd.bits(d * c > b));\n"
      "  u32x8 x = u32x8(p, q, 2654435769, p + q, 4000000000, q, 65535, p);\n"
      "  u32x8 y = u32x8(4294967295, p, q, 613566757, p * 3, 3, q, 2147483648);\n"
      "  u32x8 z = x * y - x;\n"
      "  i32x8 s = i32x8(i32(p), -7, i32(q), 2000000011, -1, i32(p), 5, -2147483647);\n"
      "  i32x8 t = s * s;\n"
      "  for k in u32(0)..4 { h = h * 65599 + u64(c[k]); }\n"
      "  for k in u32(0)..8 { h = h * 65599 + u64(z[k]) + u64(u32(t[k])); }\n"
      "  ret h;\n"
      "}\n"
      "u64 behind(u32 p, u32 q) {\n"
      "  u32x8 x = u32x8(p, q, 2654435769, p + q, 4000000000, q, 65535, p);\n"
      "  u32x8 y = u32x8(4294967295, p, q, 613566757, p * 3, 3, q, 2147483648);\n"
      "  *u32x8 r = &y;\n"
      "  u32x8 w = *r * x;\n"
      "  u64 h = 0;\n"
      "  for k in u32(0)..8 { h = h * 65599 + u64(w[k]); }\n"
      "  ret h;\n"
      "}\n";
  const std::vector<uint64_t> values = {0, 1, 3, 65537, 0x7FFFFFFF, 0x80000000, 0x9E3779B9, 0xFFFFFFFF};
  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    Pair p;
    ASSERT_TRUE(p.open(config, program));
    ASSERT_TRUE(p.optimised("lanes"));
    EXPECT_TRUE(contains(p.code("lanes"), {0x66, 0x0F, 0xF4}));
    for (const char* name : {"lanes", "behind"}) {
      for (uint64_t a : values) {
        for (uint64_t b : values) p.expect_same(name, {a, b});
      }
    }
  }
}

}  // namespace
}  // namespace x64_o1_vec_test
