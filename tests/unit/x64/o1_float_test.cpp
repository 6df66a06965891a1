// Floats in XMM registers at -O1: float programs compiled by the optimising
// generator (every function, not one left to the baseline generator), run in
// this process and compared word for word with the interpreter, with all
// registers, with one general and one XMM register (nearly every value in a
// spill slot) and with the allocation check on; the exact forms of the
// tricky cases (NaN-aware fused branches, a zero constant, parameter words
// from the stack, callee-saved XMM saves around every return, f32 frame
// homes); and the injected float faults that the check must catch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ir/interp_harness.h"
#include "o0_harness.h"

namespace x64_o1_float_test {
namespace {

using interp_test::Interp;
using o0_test::CompiledFn;
using o0_test::Native;

struct Config {
  const char* name;
  uint32_t regs;
  uint32_t xregs;
  bool verify;
  uint32_t break_alloc;
};
constexpr Config kConfigs[] = {
    {"all registers", 0, 0, false, 0},
    {"--regs=1 --xregs=1", 1, 1, false, 0},
    {"--xregs=3 --verify-alloc", 0, 3, true, 0},
    {"--verify-alloc", 0, 0, true, 0},
};

class Optimised {
 public:
  bool open(const std::string& source, const Config& config) {
    if (!interp_.open(source, interp_test::generous_limits())) return false;
    sema::CompileState* st = interp_.program().st();
    st->options.regs = config.regs;
    st->options.xregs = config.xregs;
    st->options.verify_alloc = config.verify ? 1 : 0;
    st->options.break_alloc = config.break_alloc;
    return native_.compile(st, true);
  }
  uint32_t fn(const std::string& name) { return interp_.fn(name); }
  const CompiledFn& compiled(const std::string& name) { return native_.fn(fn(name)); }
  // Functions with a body that the -O1 generator did not compile.
  std::vector<std::string> not_optimised(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& n : names) {
      if (!compiled(n).optimised) out.push_back(n);
    }
    return out;
  }

  void expect_same(const std::string& name, const std::vector<uint64_t>& args) {
    std::string call = name + "(";
    for (size_t i = 0; i < args.size(); i++) call += (i ? ", 0x" : "0x") + hex(args[i]);
    call += ")";
    uint32_t row = fn(name);
    ASSERT_NE(row, 0xffffffffu) << call;
    const CompiledFn& f = native_.fn(row);
    ASSERT_FALSE(f.alloc_check_failed) << call << ": the allocation check failed";
    ASSERT_TRUE(f.compiled) << call << ": lost value at op " << f.lost_op << " (opcode " << int(f.lost_opcode) << ")";
    ir::InterpResult r = interp_.call(row, args);
    ASSERT_EQ(r.fault, 0u) << call << ": " << interp_test::fault_name(r.fault);
    EXPECT_EQ(hex(native_.call(row, args)), hex(r.word0)) << call;
  }

  static std::string hex(uint64_t v) {
    char buf[24];
    snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
  }

 private:
  Interp interp_;
  Native native_;
};

uint64_t f64_bits(double d) {
  uint64_t b = 0;
  std::memcpy(&b, &d, 8);
  return b;
}

uint64_t f32_bits(float f) {
  uint32_t b = 0;
  std::memcpy(&b, &f, 4);
  return b;
}

// The entry points take and return integer words (the in-process call
// passes no XMM arguments); everything between them is float code: float
// parameters and arguments (six words, two of them on the stack), f32 and
// f64 mixed, values that live across calls, loads and stores through
// pointers, frame homes of variables whose address is taken, every
// comparison as a value and as a branch, and conversions at the edges.
constexpr const char* kFloatProgram = R"(
f64 from64(u64 bits) { u64 p = bits; *f64 q = cast(&p); ret *q; }
f32 from32(u64 bits) { u32 p = u32(bits & 0xFFFFFFFF); *f32 q = cast(&p); ret *q; }
u64 bits64(f64 v) { f64 x = v; *u64 p = cast(&x); ret *p; }
u64 bits32(f32 v) { f32 x = v; *u32 p = cast(&x); ret u64(*p); }
u64 bit(bool b) { if b { ret 1; } ret 0; }

u64 cmp_values(u64 a, u64 b) {
    f64 x = from64(a);
    f64 y = from64(b);
    ret bit(x < y) | bit(x <= y) << 1 | bit(x > y) << 2 | bit(x >= y) << 3 | bit(x == y) << 4 | bit(x != y) << 5;
}
u64 cmp_branches(u64 a, u64 b) {
    f64 x = from64(a);
    f64 y = from64(b);
    u64 r = 0;
    if x < y { r = r | 1; }
    if x <= y { r = r | 2; }
    if x > y { r = r | 4; }
    if x >= y { r = r | 8; }
    if x == y { r = r | 16; }
    if x != y { r = r | 32; }
    ret r;
}
u64 cmp_branches32(u64 a, u64 b) {
    f32 x = from32(a);
    f32 y = from32(b);
    u64 r = 0;
    if x < y { r = r | 1; }
    if x <= y { r = r | 2; }
    if x > y { r = r | 4; }
    if x >= y { r = r | 8; }
    if x == y { r = r | 16; }
    if x != y { r = r | 32; }
    ret r;
}
u64 arith(u64 a, u64 b) {
    f64 x = from64(a);
    f64 y = from64(b);
    u64 h = bits64(x + y);
    h = h * 31 + bits64(x - y);
    h = h * 31 + bits64(x * y);
    h = h * 31 + bits64(x / y);
    h = h * 31 + bits64(-x);
    h = h * 31 + bits64(math.sqrt(y));
    ret h;
}
u64 arith32(u64 a, u64 b) {
    f32 x = from32(a);
    f32 y = from32(b);
    u64 h = bits32(x + y);
    h = h * 31 + bits32(x - y);
    h = h * 31 + bits32(x * y);
    h = h * 31 + bits32(x / y);
    h = h * 31 + bits32(-y);
    h = h * 31 + bits32(math.sqrt(x));
    ret h;
}
u64 mixing(u64 a) {
    f64 x = from64(a);
    f32 s = f32(x);
    f64 back = f64(s);
    f32 t = s * f32(2.5) + f32(x / 3.0);
    ret bits64(back) * 31 + bits32(t);
}
u64 to_ints(u64 a) {
    f64 x = from64(a);
    f32 s = f32(x);
    u64 h = u64(i64(x));
    h = h * 31 + u64(x);
    h = h * 31 + u64(i64(s));
    h = h * 31 + u64(s);
    if x > -2147483648.0 && x < 2147483647.0 { h = h * 31 + u64(i32(x)); }
    if x >= 0.0 && x < 4294967295.0 { h = h * 31 + u64(u32(x)); }
    ret h;
}
u64 from_ints(u64 a) {
    i64 n = i64(a);
    f64 d = f64(a);
    f32 s = f32(a);
    f64 e = f64(n);
    f32 t = f32(n);
    u32 w = u32(a & 0xFFFFFFFF);
    f64 g = f64(w);
    ret bits64(d) ^ bits32(s) << 7 ^ bits64(e) << 13 ^ bits32(t) << 19 ^ bits64(g) << 29;
}
f64 six(f64 a, f64 b, f64 c, f64 d, f64 e, f32 f) { ret a - b * c + d / e + f64(f); }
f64 mixed(i64 n, f64 x, u32 k, f32 y, i64 m, f64 z) { ret f64(n) * x + f64(k) - f64(y) * f64(m) + z; }
u64 across(u64 a, u64 b) {
    f64 x = from64(a);
    f64 y = from64(b);
    f64 s = x + y;
    f32 q = f32(s);
    f64 t = six(x, y, s, x, y, q);
    f64 u = six(t, s, x, y, t, f32(x));
    f64 v = mixed(i64(b & 0xFFFF), s, u32(a & 0xFF), q, -7, t);
    ret bits64(s * t + u - x * y + v) ^ bits32(q);
}
u64 loops(u64 n) {
    f64 s = 0.0;
    f32 t = 0.0;
    [8]f64 buf;
    for i in usz(0)..8 { buf[i] = f64(i) * 0.25; }
    for i in usz(0)..usz(n) {
        s = s + f64(i) * 0.5 + buf[i & 7];
        t = t + f32(i);
        buf[(i + 3) & 7] = s;
    }
    ret bits64(s) ^ bits32(t) << 32;
}
u64 many(u64 a) {
    f64 x = from64(a);
    f64 v0 = x + 1.0;
    f64 v1 = x * 2.0;
    f64 v2 = x - 3.0;
    f64 v3 = x / 4.0;
    f64 v4 = v0 * v1;
    f64 v5 = v2 * v3;
    f64 v6 = v0 + v3;
    f64 v7 = v1 - v2;
    f64 v8 = v4 + v5;
    f64 v9 = v6 * v7;
    f64 w = six(v0, v1, v2, v3, v4, f32(v5));
    ret bits64(v0 + v1 + v2 + v3 + v4 + v5 + v6 + v7 + v8 + v9 + w);
}
)";

const std::vector<std::string> kEntryPoints = {"cmp_values", "cmp_branches", "cmp_branches32", "arith", "arith32",
                                               "mixing",     "to_ints",      "from_ints",      "across", "loops",
                                               "many"};
const std::vector<std::string> kAllFunctions = {
    "from64", "from32", "bits64", "bits32", "bit",   "cmp_values", "cmp_branches", "cmp_branches32", "arith",
    "arith32", "mixing", "to_ints", "from_ints", "six", "mixed", "across", "loops", "many"};

// Edge values of both formats as bit patterns.
std::vector<uint64_t> f64_edges() {
  return {f64_bits(0.0),         f64_bits(-0.0),   f64_bits(1.0),       f64_bits(-1.5),
          f64_bits(2.75),        f64_bits(1e300),  f64_bits(-1e-300),   f64_bits(9223372036854775808.0),
          f64_bits(18446744073709551616.0), f64_bits(-9223372036854775808.0), f64_bits(4294967295.5),
          f64_bits(2147483647.9), 0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000000, 0xFFF8000000000001,
          0x0000000000000001};
}

std::vector<uint64_t> f32_edges() {
  return {f32_bits(0.0f), f32_bits(-0.0f), f32_bits(1.0f), f32_bits(-2.5f), f32_bits(3.4e38f), f32_bits(1e-45f),
          0x7F800000,     0xFF800000,      0x7FC00000,     0x7FA00001};
}

TEST(X64O1Float, EveryFunctionIsOptimisedAndAgreesWithTheInterpreter) {
  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    Optimised b;
    ASSERT_TRUE(b.open(kFloatProgram, config));
    EXPECT_EQ(b.not_optimised(kAllFunctions), std::vector<std::string>{});
    for (uint64_t x : f64_edges()) {
      for (uint64_t y : f64_edges()) {
        b.expect_same("cmp_values", {x, y});
        b.expect_same("cmp_branches", {x, y});
        b.expect_same("arith", {x, y});
        b.expect_same("across", {x, y});
      }
      b.expect_same("mixing", {x});
      b.expect_same("to_ints", {x});
      b.expect_same("many", {x});
    }
    for (uint64_t x : f32_edges()) {
      for (uint64_t y : f32_edges()) {
        b.expect_same("cmp_branches32", {x, y});
        b.expect_same("arith32", {x, y});
      }
    }
    for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{7}, uint64_t{1} << 63, (uint64_t{1} << 63) + 1,
                       (uint64_t{1} << 53) + 1, ~uint64_t{0}, uint64_t{0xFFFFFFFF}, uint64_t{0x80000001}}) {
      b.expect_same("from_ints", {n});
    }
    for (uint64_t n : {0, 1, 5, 100}) b.expect_same("loops", {n});
  }
}

// ---------------------------------------------------------------------------
// Chosen forms.

size_t count_of(const std::vector<uint8_t>& code, const std::vector<uint8_t>& part) {
  size_t n = 0;
  for (auto it = code.begin(); (it = std::search(it, code.end(), part.begin(), part.end())) != code.end(); ++it) n++;
  return n;
}

bool contains(const std::vector<uint8_t>& code, const std::vector<uint8_t>& part) { return count_of(code, part) != 0; }

TEST(X64O1Float, ChosenForms) {
  Optimised b;
  ASSERT_TRUE(b.open(R"(
f64 id(f64 x) { ret x; }
u64 ne_branch(u64 a) { f64 x = f64(a); if x != 0.5 { ret 1; } ret 2; }
u64 eq_branch(u64 a) { f64 x = f64(a); if x == 0.5 { ret 1; } ret 2; }
u64 lt_branch(u64 a) { f64 x = f64(a); if x < 0.5 { ret 1; } ret 2; }
f64 zero_var(f64 x) { f64 z = 0.0; z = z + x; ret z; }
f64 fifth(f64 a, f64 b, f64 c, f64 d, f64 e) { ret e; }
f64 keep(f64 x) { f64 y = id(x); if y > x { ret y; } ret x + y; }
u64 home32(u64 a) { f32 x = f32(a); *f32 p = &x; ret u64(*p); }
)",
                     kConfigs[3]));
  for (const char* name : {"id", "ne_branch", "eq_branch", "lt_branch", "zero_var", "fifth", "keep", "home32"}) {
    ASSERT_TRUE(b.compiled(name).optimised) << name;
  }
  // x != k read only by its branch: ucomisd, then a jp over the je to the
  // else path (unordered operands are not equal), no setcc.
  const std::vector<uint8_t>& ne = b.compiled("ne_branch").code;
  EXPECT_TRUE(contains(ne, {0x0F, 0x8A, 0x06, 0x00, 0x00, 0x00, 0x0F, 0x84}));
  EXPECT_FALSE(contains(ne, {0x0F, 0x95, 0xC0}));
  // x == k: jne and jp, both to the else path.
  const std::vector<uint8_t>& eq = b.compiled("eq_branch").code;
  const std::vector<uint8_t> jne_bytes = {0x0F, 0x85};
  auto jne = std::search(eq.begin(), eq.end(), jne_bytes.begin(), jne_bytes.end());
  ASSERT_NE(jne, eq.end());
  ASSERT_GE(eq.end() - jne, 8);
  EXPECT_EQ(std::vector<uint8_t>(jne + 6, jne + 8), (std::vector<uint8_t>{0x0F, 0x8A}));
  // x < k compares with the operands swapped and jumps on below-or-equal.
  EXPECT_TRUE(contains(b.compiled("lt_branch").code, {0x0F, 0x86}));
  for (double v : {0.0, 1.0}) {
    for (const char* name : {"ne_branch", "eq_branch", "lt_branch"}) b.expect_same(name, {static_cast<uint64_t>(v)});
  }

  // The constant 0.0 stored to a register variable is one xorps, never a
  // move from a general register (66 REX.W 0F 6E).
  const std::vector<uint8_t>& zero = b.compiled("zero_var").code;
  EXPECT_FALSE(contains(zero, {0x66, 0x48, 0x0F, 0x6E}));
  EXPECT_TRUE(contains(zero, {0x0F, 0x57}));

  // Word 4 comes from the caller's stack, [rbp + 48], by movsd.
  const std::vector<uint8_t>& fifth = b.compiled("fifth").code;
  EXPECT_TRUE(contains(fifth, {0x65, 0x30}) || contains(fifth, {0x6D, 0x30}));
  EXPECT_TRUE(contains(fifth, {0xF2, 0x0F, 0x10}));

  // The identity moves its parameter in from xmm0 and returns it by a last
  // movaps xmm0, xmm(n) from the register the allocator chose (never xmm0 or
  // xmm1, the scratch registers).
  const std::vector<uint8_t>& id = b.compiled("id").code;
  const std::vector<uint8_t> movaps = {0x0F, 0x28};
  auto ret_move = std::find_end(id.begin(), id.end(), movaps.begin(), movaps.end());
  ASSERT_LT(ret_move + 2, id.end());
  EXPECT_EQ(ret_move[2] & 0xF8, 0xC0);
  EXPECT_GE(ret_move[2] & 7, 2);

  // x lives across the call in xmm6, the first callee-saved XMM register:
  // one movups save below the frame pointer and one restore before each of
  // the two returns.
  const std::vector<uint8_t>& keep = b.compiled("keep").code;
  EXPECT_EQ(count_of(keep, {0x0F, 0x11, 0x75}), 1u);
  EXPECT_EQ(count_of(keep, {0x0F, 0x10, 0x75}), 2u);

  // An f32 whose address is taken lives in its frame home, written whole:
  // movd eax, xmm then an 8-byte store from rax.
  const std::vector<uint8_t>& home = b.compiled("home32").code;
  EXPECT_TRUE(contains(home, {0x66, 0x0F, 0x7E}));
  for (uint64_t v : {uint64_t{0}, uint64_t{3}, uint64_t{1} << 40}) b.expect_same("home32", {v});
}

// ---------------------------------------------------------------------------
// Injected faults.

TEST(X64O1Float, InjectedFloatFaultsAreCaughtByTheCheck) {
  const char* source = R"(
f64 id(f64 x) { ret x; }
f64 keep(f64 x) { f64 y = id(x); if y > x { ret y; } ret x + y; }
)";
  struct Case {
    uint32_t fault;
    const char* fn;
  };
  // 11 and 12: the float return left out or moved to xmm1; 28 and 29: the
  // first XMM restore or save left out.
  const Case cases[] = {{11, "id"}, {12, "id"}, {11, "keep"}, {12, "keep"}, {28, "keep"}, {29, "keep"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fault) + " " + c.fn);
    Optimised checked;
    ASSERT_TRUE(checked.open(source, Config{"", 0, 0, true, c.fault}));
    EXPECT_TRUE(checked.compiled(c.fn).alloc_check_failed);
    // Without the check the faulty code is written as it is.
    Optimised unchecked;
    ASSERT_TRUE(unchecked.open(source, Config{"", 0, 0, false, c.fault}));
    EXPECT_TRUE(unchecked.compiled(c.fn).optimised);
  }
  // The same functions pass the check unbroken.
  Optimised clean;
  ASSERT_TRUE(clean.open(source, kConfigs[3]));
  EXPECT_FALSE(clean.compiled("id").alloc_check_failed);
  EXPECT_FALSE(clean.compiled("keep").alloc_check_failed);
  EXPECT_TRUE(clean.compiled("keep").optimised);
}

}  // namespace
}  // namespace x64_o1_float_test
