// The optimising generator against the interpreter: the baseline
// generator's program tables compiled at -O1 (with all ten registers, with
// one so that nearly every value lives in a spill slot, and with the
// allocation check on), run in this process and compared word for word with
// interp_call. Besides: the exact code of the forms the generator chooses
// (an empty frame, saves and restores around every return, a compare fused
// into its branch) and the functions it must give up on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ir/interp_harness.h"
#include "o0_harness.h"
#include "o1_harness.h"
#include "o0_programs.h"
#include "sema/scalar.h"

namespace x64_o1_test {
namespace {

using interp_test::Interp;
using o0_test::CompiledFn;
using o0_test::Native;

using o1_test::Config;
using o1_test::kConfigs;
using o1_test::Optimised;

// Operand values at the edges of the widths.
const std::vector<uint64_t>& interesting() {
  static const std::vector<uint64_t> v = {
      0, 1, 2, 7, 8, 9, 31, 32, 33, 63, 64, 255, 0x7F, 0x80, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000,
      0xFFFFFFFF, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0x123456789ABCDEF0, ~uint64_t{0}, ~uint64_t{1},
      static_cast<uint64_t>(-128), static_cast<uint64_t>(-32768),
  };
  return v;
}

// A value as an argument word of a parameter of ScalarKind kind: sign- or
// zero-extended from the kind's width, as a caller passes it.
uint64_t canonical(uint32_t kind, uint64_t v) {
  uint32_t w = sema::scalar_bits(kind);
  if (w == 64) return v;
  uint64_t low = v & ((uint64_t{1} << w) - 1);
  if (kind <= sema::kScalarIsz && (low >> (w - 1)) != 0) return low | ~((uint64_t{1} << w) - 1);
  return low;
}

// The integer table of the baseline generator's tests, every function on
// every pair of edge values (a zero divisor left out: it traps).
TEST(X64O1, IntegerOperatorsAgreeWithTheInterpreter) {
  using namespace sema;
  struct OperatorFn {
    const char* name;
    uint32_t kind;
    uint32_t arity;
    bool divides;
  };
  const OperatorFn fns[] = {
      {"add8", kScalarI8, 2, false},   {"mul8", kScalarU8, 2, false},    {"sub16", kScalarI16, 2, false},
      {"add16", kScalarU16, 2, false}, {"mul32", kScalarI32, 2, false},  {"add32", kScalarU32, 2, false},
      {"sub64", kScalarI64, 2, false}, {"mul64", kScalarU64, 2, false},  {"negz", kScalarIsz, 1, false},
      {"notz", kScalarUsz, 1, false},  {"div8", kScalarI8, 2, true},     {"rem8", kScalarI8, 2, true},
      {"div32", kScalarI32, 2, true},  {"rem32", kScalarI32, 2, true},   {"div64", kScalarI64, 2, true},
      {"rem64", kScalarI64, 2, true},  {"divu8", kScalarU8, 2, true},    {"remu32", kScalarU32, 2, true},
      {"divu64", kScalarU64, 2, true}, {"remu64", kScalarU64, 2, true},  {"shl8", kScalarU8, 2, false},
      {"shr8", kScalarI8, 2, false},   {"shr16", kScalarU16, 2, false},  {"shl32", kScalarI32, 2, false},
      {"shr32", kScalarU32, 2, false}, {"shr64", kScalarI64, 2, false},  {"shl64", kScalarU64, 2, false},
      {"bits8", kScalarU8, 2, false},  {"neg16", kScalarI16, 1, false},  {"compl32", kScalarU32, 1, false},
      {"lt32", kScalarI32, 2, false},  {"ltu32", kScalarU32, 2, false},  {"ge64", kScalarI64, 2, false},
      {"leu8", kScalarU8, 2, false},   {"gtu64", kScalarU64, 2, false},  {"eq16", kScalarI16, 2, false},
      {"ne8", kScalarI8, 2, false},    {"compound", kScalarI64, 2, false}, {"narrow", kScalarI64, 1, false},
  };
  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    Optimised b;
    ASSERT_TRUE(b.open(o0_test::kIntegerProgram, config));
    EXPECT_GT(b.optimised(), 35u);
    for (const OperatorFn& f : fns) {
      for (uint64_t a : interesting()) {
        if (f.arity == 1) {
          b.expect_same(f.name, {canonical(f.kind, a)});
          continue;
        }
        for (uint64_t c : interesting()) {
          uint64_t y = canonical(f.kind, c);
          if (f.divides && y == 0) continue;
          b.expect_same(f.name, {canonical(f.kind, a), y});
        }
      }
    }
  }
}

TEST(X64O1, ControlFlowCallsAndMemoryAgreeWithTheInterpreter) {
  struct Case {
    const char* name;
    std::vector<int64_t> args;
  };
  const Case cases[] = {
      {"sum_to", {0}},         {"sum_to", {1000}},      {"sum_range", {-5, 5}},  {"sum_range", {3, 2}},
      {"count_down", {17}},    {"find", {0}},           {"find", {99}},          {"find", {100}},
      {"classify", {0}},       {"classify", {10}},      {"classify", {11}},      {"classify", {39}},
      {"classify", {255}},     {"smatch", {-128}},      {"smatch", {0}},         {"smatch", {127}},
      {"fib", {1}},            {"fib", {20}},           {"many", {1, 2, 3, 4, 5, 6}},
      {"many", {-9, 8, -7, 6, -5, 4}},                  {"callmany", {-12}},     {"callmany", {1000}},
      {"usep", {-77}},         {"recs", {5}},           {"recs", {-3}},          {"arrays", {3, 4}},
      {"arrays", {-1, 1}},     {"slices", {1, 10}},     {"slices", {-5, 3}},     {"passsl", {7}},
      {"strs", {4}},           {"strlen", {}},          {"ptrs", {11}},          {"pdiff_up", {0}},
      {"outs", {5}},           {"outs", {-6}},          {"deferred", {3}},       {"deferret", {7}},
      {"deferret", {2}},       {"or_const", {1}},       {"or_const", {50}},      {"and_const", {1}},
      {"and_const", {50}},
  };
  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    Optimised b;
    ASSERT_TRUE(b.open(o0_test::kProgram, config));
    EXPECT_GT(b.optimised(), 20u);
    for (const Case& c : cases) {
      std::vector<uint64_t> args;
      for (int64_t a : c.args) args.push_back(static_cast<uint64_t>(a));
      b.expect_same(c.name, args);
    }
  }
}

// ---------------------------------------------------------------------------
// Chosen forms.

const std::vector<uint8_t> kPrologueHead = {0x55, 0x48, 0x89, 0xE5, 0x48, 0x81, 0xEC};
const std::vector<uint8_t> kEpilogue = {0x48, 0x89, 0xEC, 0x5D, 0xC3};

size_t count_of(const std::vector<uint8_t>& code, const std::vector<uint8_t>& part) {
  size_t n = 0;
  for (auto it = code.begin(); (it = std::search(it, code.end(), part.begin(), part.end())) != code.end(); ++it) n++;
  return n;
}

bool contains(const std::vector<uint8_t>& code, const std::vector<uint8_t>& part) { return count_of(code, part) != 0; }

TEST(X64O1, ChosenForms) {
  Optimised b;
  ASSERT_TRUE(b.open(R"(
i64 five() { ret 5; }
i64 add(i64 a, i64 b) { ret a + b; }
i64 less(i64 a, i64 b) { if a < b { ret 1; } ret 2; }
i64 less_twice(i64 a, i64 b) { bool c = a < b; if c { ret 10 + i64(c); } ret 20 + i64(c); }
i64 wide(i64 a, i64 b, i64 c, i64 d, i64 e, i64 f, i64 g, i64 h, i64 i, i64 j, i64 k, i64 l, i64 m, i64 n,
         i64 o, i64 p, i64 q) { ret a + q; }
i64 call_wide(i64 x) { ret wide(x, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, x); }
)",
                     kConfigs[2]));
  // No saved register and no spill slot: the 11-byte prologue (its frame
  // field patched to the 32-byte home area), the constant formed in r9,
  // which a value that lives across no call may take, moved to rax, and the
  // epilogue.
  std::vector<uint8_t> five = kPrologueHead;
  five.insert(five.end(), {0x20, 0, 0, 0, 0x41, 0xB9, 5, 0, 0, 0, 0x4C, 0x89, 0xC8});
  five.insert(five.end(), kEpilogue.begin(), kEpilogue.end());
  EXPECT_EQ(b.compiled("five").code, five);
  b.expect_same("five", {});

  // Parameters live from position 0 take callee-saved registers: rbx
  // (first slot that may hold them) is saved right after the prologue,
  // moved in from rcx, and restored before the epilogue.
  const std::vector<uint8_t>& add = b.compiled("add").code;
  ASSERT_TRUE(b.compiled("add").optimised);
  ASSERT_GE(add.size(), 15u);
  EXPECT_EQ(std::vector<uint8_t>(add.begin() + 11, add.begin() + 15), (std::vector<uint8_t>{0x48, 0x89, 0x5D, 0xF8}));
  EXPECT_TRUE(contains(add, {0x48, 0x89, 0xCB}));
  std::vector<uint8_t> restore_and_leave = {0x48, 0x8B, 0x5D, 0xF8};
  EXPECT_TRUE(contains(add, restore_and_leave));
  b.expect_same("add", {40, 2});

  // a < b read only by its branch: one jge to the else path, no setcc.
  const std::vector<uint8_t>& less = b.compiled("less").code;
  ASSERT_TRUE(b.compiled("less").optimised);
  EXPECT_TRUE(contains(less, {0x0F, 0x8D}));
  EXPECT_FALSE(contains(less, {0x0F, 0x9C, 0xC0}));
  // Every ret has its own restores and epilogue.
  EXPECT_EQ(count_of(less, kEpilogue), 2u);
  for (int64_t a : {-3, 0, 3}) b.expect_same("less", {static_cast<uint64_t>(a), 0});

  // Read twice, the comparison is formed with setl and kept.
  const std::vector<uint8_t>& twice = b.compiled("less_twice").code;
  ASSERT_TRUE(b.compiled("less_twice").optimised);
  EXPECT_TRUE(contains(twice, {0x0F, 0x9C, 0xC0}));
  for (int64_t a : {-3, 3}) b.expect_same("less_twice", {static_cast<uint64_t>(a), 0});

  // A call of 17 argument words is beyond the generator: the caller goes
  // to the baseline generator and still runs.
  EXPECT_FALSE(b.compiled("call_wide").optimised);
  EXPECT_TRUE(b.compiled("call_wide").compiled);
}

// Register-direct instructions with the one-byte opcode op whose ModRM (mod
// 3) passes modrm_ok, after an optional REX byte: (count, of them with REX.W).
struct OpCount {
  size_t all;
  size_t wide;
};
template <typename Pred>
OpCount count_rr(const std::vector<uint8_t>& code, uint8_t op, Pred modrm_ok) {
  OpCount n{0, 0};
  for (size_t i = 0; i + 1 < code.size(); i++) {
    if (code[i] != op || (code[i + 1] >> 6) != 3 || !modrm_ok(code[i + 1])) continue;
    bool rex = i > 0 && (code[i - 1] & 0xF0) == 0x40;
    n.all++;
    if (rex && (code[i - 1] & 8) != 0) n.wide++;
  }
  return n;
}
uint8_t modrm_digit(uint8_t m) { return (m >> 3) & 7; }

// The shorter forms of integer operators: an immediate for a constant
// operand, one div for a quotient and remainder of the same operands, test
// for a compare with 0. Each function also agrees with the interpreter in
// every configuration.
TEST(X64O1, IntegerFormsWithConstantsAndPairedDivisions) {
  const char* source = R"(
u64 quot_rem(u64 a, u64 b) { ret a / b + a % b; }
i64 rem_quot(i64 a, i64 b) { ret a % b * 3 + a / b; }
i64 shl3(i64 a) { ret a << 67; }
i64 sar1(i64 a) { ret a >> 1; }
u32 mul_add32(u32 a) { ret a * 0x80000001 + 0xffffffff; }
i64 is_neg(i64 a) { if a < 0 { ret 1; } ret 2; }
i64 below(i64 a) { if 2147483647 > a { ret 1; } ret 2; }
i64 sub129(i64 a) { ret a - 129; }
u64 sum_xor(u64 a, u64 b) { ret (a + b) ^ a; }
i64 xor_if(i64 a, i64 b) { i64 s = a + 1; if a > b { s = s ^ b; } ret s; }
)";
  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    Optimised b;
    ASSERT_TRUE(b.open(source, config));
    for (uint64_t a : interesting()) {
      for (const char* name : {"shl3", "sar1", "is_neg", "below", "sub129"}) b.expect_same(name, {a});
      b.expect_same("mul_add32", {a & 0xFFFFFFFF});
      for (uint64_t d : interesting()) {
        b.expect_same("xor_if", {a, d});
        b.expect_same("sum_xor", {a, d});
        if (d == 0) continue;
        b.expect_same("quot_rem", {a, d});
        b.expect_same("rem_quot", {a, d});
      }
    }
    if (config.regs != 0) continue;
    auto div_digit = [](uint8_t digit) { return [digit](uint8_t m) { return modrm_digit(m) == digit; }; };
    // One div (F7 /6) and one idiv (F7 /7), not two of each.
    EXPECT_EQ(count_rr(b.compiled("quot_rem").code, 0xF7, div_digit(6)).all, 1u);
    EXPECT_EQ(count_rr(b.compiled("rem_quot").code, 0xF7, div_digit(7)).all, 1u);
    // shl r64, 3 (count 67 masked to 3) and sar r64 (D1 /7); no shift by cl.
    const std::vector<uint8_t>& shl = b.compiled("shl3").code;
    EXPECT_EQ(count_rr(shl, 0xC1, div_digit(4)).wide, 1u);
    EXPECT_TRUE(contains(shl, {0x03}));
    EXPECT_EQ(count_rr(shl, 0xD3, div_digit(4)).all, 0u);
    EXPECT_EQ(count_rr(b.compiled("sar1").code, 0xD1, div_digit(7)).wide, 1u);
    // imul r32, r32, imm32, then the sum as lea r32, [r64 - 1] (8D, mod 1,
    // disp8 FF): both 32-bit, no REX.W, so the upper half is cleared.
    const std::vector<uint8_t>& mul = b.compiled("mul_add32").code;
    OpCount imul = count_rr(mul, 0x69, [](uint8_t) { return true; });
    EXPECT_EQ(imul.all, 1u);
    EXPECT_EQ(imul.wide, 0u);
    EXPECT_TRUE(contains(mul, {0x01, 0x00, 0x00, 0x80}));
    size_t lea32 = 0;
    for (size_t i = 1; i + 2 < mul.size(); i++) {
      bool wide = (mul[i - 1] & 0xF8) == 0x48;
      if (mul[i] == 0x8D && (mul[i + 1] >> 6) == 1 && mul[i + 2] == 0xFF && !wide) lea32++;
    }
    EXPECT_EQ(lea32, 1u);
    // test r, r instead of cmp with a zero register; cmp r, imm32 with the
    // condition reversed (jge to the else path of a < 2^31-1 read as
    // 2^31-1 > a).
    const std::vector<uint8_t>& neg = b.compiled("is_neg").code;
    EXPECT_EQ(count_rr(neg, 0x85, [](uint8_t m) { return modrm_digit(m) == (m & 7); }).wide, 1u);
    EXPECT_EQ(count_rr(neg, 0x39, [](uint8_t) { return true; }).all, 0u);
    const std::vector<uint8_t>& lt = b.compiled("below").code;
    EXPECT_EQ(count_rr(lt, 0x81, div_digit(7)).wide, 1u);
    EXPECT_TRUE(contains(lt, {0xFF, 0xFF, 0xFF, 0x7F, 0x0F, 0x8D}));
    // The guarded update runs always and keeps the old value by setg dl,
    // test dl, dl and cmove (REX.W 0F 44): no conditional jump at all.
    const std::vector<uint8_t>& sel = b.compiled("xor_if").code;
    EXPECT_TRUE(contains(sel, {0x0F, 0x9F, 0xC2}));
    EXPECT_TRUE(contains(sel, {0x84, 0xD2}));
    size_t cmove = 0;
    size_t jcc = 0;
    for (size_t i = 1; i + 1 < sel.size(); i++) {
      if (sel[i] == 0x0F && sel[i + 1] == 0x44 && (sel[i - 1] & 0xF8) == 0x48) cmove++;
      if (sel[i] == 0x0F && (sel[i + 1] & 0xF0) == 0x80) jcc++;
    }
    EXPECT_EQ(cmove, 1u);
    EXPECT_EQ(jcc, 0u);
    // a + b into a third register as lea r64, [base + index] (REX.W 8D,
    // ModRM mod 0 rm 4, SIB scale 0), not mov and add.
    const std::vector<uint8_t>& sum = b.compiled("sum_xor").code;
    size_t lea_sib = 0;
    for (size_t i = 1; i + 2 < sum.size(); i++) {
      if ((sum[i - 1] & 0xF8) == 0x48 && sum[i] == 0x8D && (sum[i + 1] & 0xC7) == 0x04 && (sum[i + 2] >> 6) == 0)
        lea_sib++;
    }
    EXPECT_EQ(lea_sib, 1u);
    EXPECT_EQ(count_rr(sum, 0x01, [](uint8_t) { return true; }).all, 0u);
    // a - 129 as one lea with displacement -129.
    EXPECT_TRUE(contains(b.compiled("sub129").code, {0x7F, 0xFF, 0xFF, 0xFF}));
  }
}

// A mask read only by a compare with zero is a test of the masked operand
// (F6 /0 ib, else F7 /0 id, REX.W only for a mask below zero in 64 bits),
// and a branch over a jmp to the label right after it is the inverted
// branch to the jmp's target. Each function also agrees with the
// interpreter in every configuration.
TEST(X64O1, MaskTestsAndBranchesOverJumps) {
  const char* source = R"(
i64 even(u64 a) { if a % 2 == 0 { ret 1; } ret 2; }
i64 mask_hi(i64 a) { if (a & -256) != 0 { ret 1; } ret 2; }
i64 mask_mid(u64 a) { if (a & 0x10000) == 0 { ret 1; } ret 2; }
i64 mask32(u32 a) { if (a & 0xffffff00) != 0 { ret 1; } ret 2; }
i64 rem16(u64 a) { u64 m = 0; if 0 == a % 16 { m = 5; } ret i64(m); }
u64 odd_sum(u64 n) { u64 s = 0; for i in u64(0)..(n % 300) { if (i & 1) != 0 { nxt; } s += i; } ret s; }
)";
  // Opcode byte op with a register ModRM of /digit 0 and, right after it,
  // the immediate's first byte.
  auto test_imm = [](const std::vector<uint8_t>& code, uint8_t op, uint8_t imm) {
    std::vector<uint32_t> rex;
    for (size_t i = 0; i + 2 < code.size(); i++) {
      if (code[i] != op || (code[i + 1] & 0xF8) != 0xC0 || code[i + 2] != imm) continue;
      rex.push_back(i > 0 && (code[i - 1] & 0xF0) == 0x40 ? code[i - 1] : 0);
    }
    return rex;
  };
  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    Optimised b;
    ASSERT_TRUE(b.open(source, config));
    for (uint64_t a : interesting()) {
      for (const char* name : {"even", "mask_hi", "mask_mid", "rem16", "odd_sum"}) b.expect_same(name, {a});
      b.expect_same("mask32", {a & 0xFFFFFFFF});
    }
    if (config.regs != 0) continue;
    const std::vector<uint8_t>& even = b.compiled("even").code;
    EXPECT_EQ(test_imm(even, 0xF6, 0x01).size(), 1u);
    // Neither the and (83 /4) nor a test of its result (85).
    EXPECT_EQ(count_rr(even, 0x83, [](uint8_t m) { return modrm_digit(m) == 4; }).all, 0u);
    EXPECT_EQ(count_rr(even, 0x85, [](uint8_t) { return true; }).all, 0u);
    std::vector<uint32_t> hi = test_imm(b.compiled("mask_hi").code, 0xF7, 0x00);
    ASSERT_EQ(hi.size(), 1u);
    EXPECT_EQ(hi[0] & 0xF8, 0x48u);
    std::vector<uint32_t> mid = test_imm(b.compiled("mask_mid").code, 0xF7, 0x00);
    ASSERT_EQ(mid.size(), 1u);
    EXPECT_EQ(mid[0] & 0x08, 0u);
    std::vector<uint32_t> m32 = test_imm(b.compiled("mask32").code, 0xF7, 0x00);
    ASSERT_EQ(m32.size(), 1u);
    EXPECT_EQ(m32[0] & 0x08, 0u);
    EXPECT_EQ(test_imm(b.compiled("rem16").code, 0xF6, 0x0F).size(), 1u);
    // No conditional branch over a 5-byte jmp (rel32 5, then E9).
    const std::vector<uint8_t>& odd = b.compiled("odd_sum").code;
    EXPECT_EQ(test_imm(odd, 0xF6, 0x01).size(), 1u);
    EXPECT_FALSE(contains(odd, {0x05, 0x00, 0x00, 0x00, 0xE9}));
  }
}

// A load read only by a compare with an immediate or a brf is compared in
// memory: cmp byte/word/dword/qword [m], imm (a zero-extended narrow class
// compares unsigned, a signed one keeps its sign). A u32 above 2^31 - 1 is
// no imm32 of a 64-bit compare and still goes through a register; a load
// read by an ALU op stays a load. Each function agrees with the
// interpreter in every configuration (with --regs=1 the compare loads a
// spilled address register itself).
TEST(X64O1, LoadsReadAsMemoryOperands) {
  const char* source = R"(
i64 b_lt(u64 a) { [4]u8 b; for i in usz(0)..4 { b[i] = u8((a >> (8 * u64(i))) & 255); } if b[usz(a & 3)] < 200 { ret 1; } ret 2; }
i64 c_lt(u64 a) { [4]i8 b; for i in usz(0)..4 { b[i] = i8(i64((a >> (8 * u64(i))) & 255) - 128); } if b[usz(a & 3)] < -5 { ret 1; } ret 2; }
i64 h_gt(u64 a) { [4]u16 b; for i in usz(0)..4 { b[i] = u16((a >> (16 * u64(i))) & 65535); } if b[usz(a & 3)] > 60000 { ret 1; } ret 2; }
i64 s_ge(u64 a) { [4]i16 b; for i in usz(0)..4 { b[i] = i16(i64((a >> (16 * u64(i))) & 65535) - 32768); } if b[usz(a & 3)] >= -300 { ret 1; } ret 2; }
i64 w_le(u64 a) { [4]i32 b; for i in usz(0)..4 { b[i] = i32(i64((a >> (16 * u64(i))) & 0xffffffff) - 0x80000000); } if b[usz(a & 3)] <= -100000 { ret 1; } ret 2; }
i64 u_hi(u64 a) { [4]u32 b; for i in usz(0)..4 { b[i] = u32((a >> (16 * u64(i))) & 0xffffffff); } if b[usz(a & 3)] >= 0x80000000 { ret 1; } ret 2; }
i64 q_gt(u64 a) { [4]i64 b; for i in usz(0)..4 { b[i] = i64(a >> u64(i)) - 0x4000000000000000; } if b[usz(a & 3)] > 7 { ret 1; } ret 2; }
i64 flag(u64 a) { [4]u16 b; for i in usz(0)..4 { b[i] = u16((a >> (16 * u64(i))) & 65535); } bool f = b[usz(a & 3)] > 300; ret i64(f); }
u32 mul32(u64 a) { [4]u32 c; for i in usz(0)..4 { c[i] = u32((a >> (8 * u64(i))) & 0xffffffff); } ret c[usz(a & 3)] * u32(a >> 32); }
u64 xor64(u64 a) { [4]u64 c; for i in usz(0)..4 { c[i] = a * (u64(i) + 3); } ret c[usz(a & 3)] ^ a; }
u64 or_add(u64 a) { [4]u64 c; for i in usz(0)..4 { c[i] = a >> u64(i); } ret (c[usz(a & 3)] | (a >> 1)) + c[usz((a >> 2) & 3)]; }
u32 imm32(u64 a) { [4]u32 c; for i in usz(0)..4 { c[i] = u32((a >> (8 * u64(i))) & 0xffffffff); } ret c[usz(a & 3)] * 37; }
)";
  // Opcode op (after an optional 66 and REX) with a memory ModRM of
  // /digit d: how many, and how many of them after a 66 prefix or REX.W.
  struct MemoryUse {
    size_t all;
    size_t word16;
    size_t wide;
  };
  auto memory_use = [](const std::vector<uint8_t>& code, std::vector<uint8_t> op, uint8_t d) {
    MemoryUse n{0, 0, 0};
    for (size_t i = 1; i + op.size() < code.size(); i++) {
      if (!std::equal(op.begin(), op.end(), code.begin() + i)) continue;
      uint8_t m = code[i + op.size()];
      if ((m >> 6) == 3 || modrm_digit(m) != d) continue;
      bool rex = (code[i - 1] & 0xF0) == 0x40;
      n.all++;
      if (rex && (code[i - 1] & 8) != 0) n.wide++;
      if (code[i - 1] == 0x66 || (rex && i >= 2 && code[i - 2] == 0x66)) n.word16++;
    }
    return n;
  };
  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    Optimised b;
    ASSERT_TRUE(b.open(source, config));
    for (uint64_t a : interesting()) {
      for (const char* name : {"b_lt", "c_lt", "h_gt", "s_ge", "w_le", "u_hi", "q_gt", "flag", "mul32", "xor64",
                               "or_add", "imm32"}) {
        b.expect_same(name, {a});
      }
    }
    if (config.regs != 0) continue;
    auto cmp_mem = [&](const char* name, uint8_t op) { return memory_use(b.compiled(name).code, {op}, 7); };
    EXPECT_EQ(cmp_mem("b_lt", 0x80).all, 1u);
    EXPECT_EQ(cmp_mem("c_lt", 0x80).all, 1u);
    // 60000 takes an imm16; -300 an imm16 too; 300 likewise.
    EXPECT_EQ(cmp_mem("h_gt", 0x81).word16, 1u);
    EXPECT_EQ(cmp_mem("s_ge", 0x81).word16, 1u);
    EXPECT_EQ(cmp_mem("flag", 0x81).word16, 1u);
    MemoryUse le = cmp_mem("w_le", 0x81);
    EXPECT_EQ(le.all, 1u);
    EXPECT_EQ(le.wide + le.word16, 0u);
    EXPECT_EQ(cmp_mem("q_gt", 0x83).wide, 1u);
    EXPECT_EQ(cmp_mem("u_hi", 0x81).all + cmp_mem("u_hi", 0x83).all, 0u);
  }
}

}  // namespace
}  // namespace x64_o1_test
