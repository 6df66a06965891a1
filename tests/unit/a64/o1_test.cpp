// The AArch64 optimising generator on whole functions, read back through
// llvm-mc's disassembler: the fused compare and branch, the stack argument
// area, the saves of callee-saved registers and the masked narrow shift.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "a64/compile.h"
#include "a64/encode.h"
#include "check/fn_ctx.h"
#include "check/stmt.h"
#include "support/program.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace a64 {
namespace a64_o1_test {
namespace {

// The function's code at -O1 (inlining off) as llvm-mc prints it, one
// instruction a line, blanks squeezed; empty when it did not compile.
std::vector<std::string> o1_listing(const std::string& program, const std::string& name) {
  test_support::Program p;
  p.set_target(config::TargetKind::LinuxArm64);
  EXPECT_TRUE(p.collect(program));
  p.st()->options.opt_level = 1;
  p.st()->options.inlining = 0;
  sema::CompileState copy{};
  check::private_state_copy(&copy, p.st());
  check::FnCtx ctx{};
  EXPECT_TRUE(check::fn_ctx_init(&ctx, &copy));
  EXPECT_TRUE(check::check_function(&ctx, p.row(name))) << p.messages_text();
  ir::InlineState inliner;
  ir::inline_state_init(&inliner);
  ir::CtfeState ctfe;
  ir::ctfe_state_init(&ctfe);
  int status = a64_compile_function(&ctx, p.row(name), &inliner, &ctfe);
  EXPECT_EQ(status, 1) << name;
  std::string bytes;
  for (uint64_t at = 0; status == 1 && at + 4 <= ctx.code.length; at += 4) {
    uint32_t w = 0;
    a64_read_word(&ctx.code, at, &w);
    char line[64];
    std::snprintf(line, sizeof line, "0x%02x 0x%02x 0x%02x 0x%02x\n", w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF,
                  w >> 24);
    bytes += line;
  }
  ir::ctfe_state_free(&ctfe);
  ir::inline_state_free(&inliner);
  check::fn_ctx_free(&ctx);
  test_support::TempDir dir("zarn_a64_o1_");
  std::string in = dir.path() + "/code.txt";
  FILE* f = std::fopen(in.c_str(), "w");
  std::fputs(bytes.c_str(), f);
  std::fclose(f);
  std::vector<std::string> out;
  for (const std::string& line :
       test_support::lines_of(test_support::run_command("llvm-mc --disassemble -triple=aarch64 < " + in + " 2>&1").out)) {
    std::string s;
    for (char q : line) {
      if (q == '\t' || q == ' ') {
        if (!s.empty() && s.back() != ' ') s += ' ';
      } else {
        s += q;
      }
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (!s.empty() && s[0] != '.') out.push_back(s);
  }
  return out;
}

bool has_line(const std::vector<std::string>& code, const std::string& line) {
  for (const std::string& s : code) {
    if (s == line) return true;
  }
  return false;
}

size_t count_prefix(const std::vector<std::string>& code, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& s : code) n += s.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
  return n;
}

size_t count_suffix(const std::vector<std::string>& code, const std::string& prefix, const std::string& suffix) {
  size_t n = 0;
  for (const std::string& s : code) {
    bool ends = s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
    n += s.compare(0, prefix.size(), prefix) == 0 && ends ? 1 : 0;
  }
  return n;
}

std::string text(const std::vector<std::string>& code) {
  std::string s;
  for (const std::string& l : code) s += l + "\n";
  return s;
}

TEST(A64O1, CompareFeedingOnlyTheNextBranchIsFused) {
  auto fused = o1_listing("i64 f(i64 a, i64 b) { if a < b { ret 1; } ret 2; }\n", "f");
  EXPECT_EQ(count_prefix(fused, "cset"), 0u) << text(fused);
  EXPECT_EQ(count_prefix(fused, "b.lt #8"), 1u) << text(fused);
  // A compare with a second use is a boolean, and its branch tests it.
  auto kept = o1_listing("i64 f(i64 a, i64 b) { bool c = a < b; if c { ret 1; } ret i64(c); }\n", "f");
  EXPECT_EQ(count_prefix(kept, "cset w"), 1u) << text(kept);
  EXPECT_EQ(count_prefix(kept, "cbnz x"), 1u) << text(kept);
}

TEST(A64O1, TenArgumentWordsPutTwoOnTheStack) {
  auto code = o1_listing(
      "i64 ten(i64 a, i64 b, i64 c, i64 d, i64 e, i64 f, i64 g, i64 h, i64 i, i64 j) { ret a + j; }\n"
      "i64 call() { ret ten(1, 2, 3, 4, 5, 6, 7, 8, 9, 10); }\n",
      "call");
  EXPECT_EQ(count_suffix(code, "str x", ", [sp]"), 1u) << text(code);
  EXPECT_EQ(count_suffix(code, "str x", ", [sp, #8]"), 1u) << text(code);
  // The area lies below the saved registers: 16 bytes and four registers.
  EXPECT_TRUE(has_line(code, "sub sp, sp, #48")) << text(code);
  // The callee reads its ninth and tenth words above x29.
  auto callee = o1_listing(
      "i64 ten(i64 a, i64 b, i64 c, i64 d, i64 e, i64 f, i64 g, i64 h, i64 i, i64 j) { ret a + i + j; }\n", "ten");
  EXPECT_EQ(count_suffix(callee, "ldr x", ", [x29, #16]"), 1u) << text(callee);
  EXPECT_EQ(count_suffix(callee, "ldr x", ", [x29, #24]"), 1u) << text(callee);
}

TEST(A64O1, SavedRegistersSitBelowTheFramePointer) {
  // a is live across the call: one callee-saved register, stored alone.
  auto one = o1_listing("i64 g(i64 x) { ret x; }\ni64 f(i64 a) { i64 b = g(a); ret a + b; }\n", "f");
  EXPECT_TRUE(has_line(one, "stur x19, [x29, #-16]")) << text(one);
  EXPECT_TRUE(has_line(one, "ldur x19, [x29, #-16]")) << text(one);
  // Three values across the second call: a pair and one alone.
  auto three = o1_listing(
      "i64 g(i64 x) { ret x; }\ni64 f(i64 a, i64 b) { i64 c = g(a); i64 d = g(b); ret a + b + c + d; }\n", "f");
  EXPECT_TRUE(has_line(three, "stp x19, x20, [x29, #-32]")) << text(three);
  EXPECT_TRUE(has_line(three, "stur x21, [x29, #-16]")) << text(three);
  EXPECT_TRUE(has_line(three, "ldp x19, x20, [x29, #-32]")) << text(three);
}

TEST(A64O1, NarrowShiftsMaskTheirCount) {
  auto u8s = o1_listing("u8 f(u8 a, u8 n) { ret a << n; }\n", "f");
  EXPECT_EQ(count_prefix(u8s, "and w16, w"), 1u) << text(u8s);
  auto u64s = o1_listing("u64 f(u64 a, u64 n) { ret a << n; }\n", "f");
  EXPECT_EQ(count_prefix(u64s, "and w16"), 0u) << text(u64s);
  EXPECT_EQ(count_prefix(u64s, "lsl x"), 1u) << text(u64s);
}

}  // namespace
}  // namespace a64_o1_test
}  // namespace a64

namespace a64 {
namespace a64_o1_test {
namespace {

// Vector arithmetic stays vector arithmetic: Q-register loads, one NEON
// instruction per 16-byte chunk, Q-register stores into the frame.
TEST(A64O1, VectorOperationsAreNeonCode) {
  auto code = o1_listing(
      "u64 g(i32 k) { i32x8 a = i32x8(1, 2, 3, k, 5, 6, 7, 8); i32x8 b = i32x8(k, 6, 7, 8, 1, 2, 3, 4);\n"
      "  i32x8 c = a * b - (a ^ b); u16x8 m = u16x8(1, 2, 3, 4, 5, 6, 7, 8); u16x8 n = m + m;\n"
      "  ret u64(u32(c[2])) + u64(n[7]); }\n",
      "g");
  EXPECT_EQ(count_prefix(code, "mul v2.4s, v0.4s, v1.4s"), 2u) << text(code);
  EXPECT_EQ(count_prefix(code, "sub v2.4s, v0.4s, v1.4s"), 2u) << text(code);
  EXPECT_EQ(count_prefix(code, "eor v2.16b, v0.16b, v1.16b"), 2u) << text(code);
  EXPECT_EQ(count_prefix(code, "add v2.8h, v0.8h, v1.8h"), 1u) << text(code);
  // The vectors are frame variables: their chunks are read at sp.
  EXPECT_GE(count_prefix(code, "ldr q0, [sp"), 8u) << text(code);
  EXPECT_GE(count_prefix(code, "str q2, [sp"), 7u) << text(code);
}

// One row: a function g and the NEON lines its code must hold, each with
// how often (one per 16-byte chunk where a row runs per chunk).
struct NeonRow {
  const char* name;
  const char* program;
  struct Line {
    const char* text;
    size_t count;
  } lines[8];
};

const NeonRow kNeonRows[] = {
    {"float add: the NaN-faithful sequence over v6 and v7",
     "u64 g() { f32x4 a = f32x4(1.5, 2.0, 3.0, 4.0); f32x4 b = f32x4(0.5, 1.0, 2.0, 8.0);\n"
     "  f32x4 c = a + b; ret simd.bits(c == b); }\n",
     {{"fadd v2.4s, v0.4s, v1.4s", 1},
      {"fcmeq v3.4s, v2.4s, v2.4s", 1},
      {"fcmeq v4.4s, v0.4s, v0.4s", 1},
      {"fcmeq v5.4s, v1.4s, v1.4s", 1},
      {"bsl v5.16b, v7.16b, v1.16b", 1},
      {"bsl v3.16b, v2.16b, v4.16b", 1},
      {"dup v6.4s, w16", 1},
      {"str q3, [sp", 1}}},
    {"f64 arithmetic on 32 bytes: two chunks each",
     "u64 g() { f64x4 a = f64x4(1.5, 2.0, 3.0, 4.0); f64x4 b = f64x4(0.5, 1.0, 2.0, 8.0);\n"
     "  f64x4 c = (a - b) * b / a; ret simd.bits(c != a); }\n",
     {{"fsub v2.2d, v0.2d, v1.2d", 2},
      {"fmul v2.2d, v0.2d, v1.2d", 2},
      {"fdiv v2.2d, v0.2d, v1.2d", 2},
      {"dup v7.2d, x16", 3},
      {"fcmeq v2.2d, v0.2d, v1.2d", 2},
      {"mvn v2.16b, v2.16b", 2}}},
    {"float min, max and ordered compares",
     "u64 g() { f32x4 a = f32x4(1.5, 2.0, 3.0, 4.0); f32x4 b = f32x4(0.5, 1.0, 2.0, 8.0);\n"
     "  f32x4 lo = simd.min(a, b); f32x4 hi = simd.max(a, b);\n"
     "  ret simd.bits(lo < hi) + simd.bits(a <= b); }\n",
     {{"fcmgt v2.4s, v1.4s, v0.4s", 2},
      {"fcmgt v2.4s, v0.4s, v1.4s", 1},
      {"bsl v2.16b, v0.16b, v1.16b", 2},
      {"fcmge v2.4s, v1.4s, v0.4s", 1}}},
    {"float sum: chunk onto chunk, half onto half, then element 1 onto 0",
     "u64 g() { f32x8 a = f32x8(1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0); f32 s = simd.sum(a);\n"
     "  f32x4 v = f32x4(s, s, s, s); ret simd.bits(v == v); }\n",
     {{"fadd v2.4s, v0.4s, v1.4s", 3}, {"dup v1.2d, v0.d[1]", 1}, {"dup v1.4s, v0.s[1]", 1}, {"mov v0.16b, v3.16b", 3}}},
    {"saturating forms and the rounding average",
     "u64 g(i8 k) { i8x16 a = i8x16(k); i8x16 b = i8x16(100); i8x16 s = simd.add_sat(a, b);\n"
     "  u8x16 ua = u8x16(u8(k)); u8x16 ub = u8x16(7); u8x16 d = simd.sub_sat(ua, ub); u8x16 m = simd.avg(ua, ub);\n"
     "  ret simd.bits(s == a) + simd.bits(d == m); }\n",
     {{"sqadd v2.16b, v0.16b, v1.16b", 1}, {"uqsub v2.16b, v0.16b, v1.16b", 1}, {"urhadd v2.16b, v0.16b, v1.16b", 1}}},
    {"16-bit products: high halves, rounded, multiply-add, abs",
     "u64 g(i16 k) { i16x8 a = i16x8(k); i16x8 b = i16x8(-300); i16x8 h = simd.mul_hi(a, b);\n"
     "  i16x8 r = simd.mul_hi_round(a, b); i32x4 m = simd.madd(a, b); i16x8 x = simd.abs(a);\n"
     "  ret simd.bits(h == r) + simd.bits(m == m) + simd.bits(x == a); }\n",
     {{"smull v2.4s, v0.4h, v1.4h", 2},
      {"smull2 v3.4s, v0.8h, v1.8h", 2},
      {"uzp2 v2.8h, v2.8h, v3.8h", 1},
      {"addp v2.4s, v2.4s, v3.4s", 1},
      {"sqrdmulh v2.8h, v0.8h, v1.8h", 1},
      {"abs v2.8h, v0.8h", 1}}},
    {"sad, permute and the unsigned narrowing",
     "u64 g(u8 k) { u8x16 a = u8x16(k); u8x16 b = u8x16(3); u64x2 s = simd.sad(a, b);\n"
     "  u8x16 p = simd.permute(a, b); i32x4 w = i32x4(i32(k)); u16x8 n = simd.narrow_sat(w, w);\n"
     "  ret s[1] + u64(p[3]) + u64(n[2]); }\n",
     {{"uabd v2.16b, v0.16b, v1.16b", 1},
      {"uaddlp v2.8h, v2.16b", 1},
      {"uaddlp v2.2d, v2.4s", 1},
      {"tbl v2.16b, { v0.16b }, v1.16b", 1},
      {"sqxtun v2.4h, v0.4s", 1},
      {"sqxtun2 v2.8h, v1.4s", 1}}},
    {"bits of 32 bytes: each chunk gathered, the second 16 bits up",
     "u64 g(u8 k) { u8x32 a = u8x32(k); m8x32 m = a > u8x32(7); ret simd.bits(m) + simd.count(m); }\n",
     {{"ushr v0.16b, v0.16b, #7", 3},
      {"usra v0.8h, v0.8h, #7", 2},
      {"usra v0.4s, v0.4s, #14", 2},
      {"usra v0.2d, v0.2d, #28", 2},
      {"umov w17, v0.b[8]", 2},
      {"addv b0, v0.16b", 1},
      {"ushr v1.16b, v1.16b, #7", 1}}},
};

TEST(A64O1, VectorKindsHaveTheirNeonSequences) {
  for (const NeonRow& row : kNeonRows) {
    auto code = o1_listing(row.program, "g");
    for (const NeonRow::Line& l : row.lines) {
      if (l.text == nullptr) break;
      EXPECT_EQ(count_prefix(code, l.text), l.count) << row.name << ": " << l.text << "\n" << text(code);
    }
  }
}

// t = a + b; v = t: the add writes v itself, and both copies are gone.
TEST(A64O1, VectorCopyIsFoldedIntoItsProducer) {
  auto code = o1_listing(
      "u64 g(u32 k) { u32x4 a = u32x4(k); u32x4 b = u32x4(5); u32x4 t = a + b; u32x4 v = t;\n"
      "  ret simd.bits(v == a); }\n",
      "g");
  EXPECT_EQ(count_prefix(code, "add v2.4s, v0.4s, v1.4s"), 1u) << text(code);
  // Stores: a's and b's splats, the sum and the compare: no copy.
  EXPECT_EQ(count_prefix(code, "str q"), 4u) << text(code);
  // Loads: the add's two operands, the compare's two, the mask of bits.
  EXPECT_EQ(count_prefix(code, "ldr q"), 5u) << text(code);
  // Every vector is addressed at sp: no address is formed in a register.
  EXPECT_EQ(count_prefix(code, "ldr q0, [x"), 0u) << text(code);
}

}  // namespace
}  // namespace a64_o1_test
}  // namespace a64
