// Floats in the interpreter against the host's SSE unit, bit for bit: f32
// and f64 add, subtract, multiply, divide, negate, the six comparisons,
// conversions between the two formats and to and from every integer kind,
// on random patterns and on the special values (signed zeros, subnormals,
// infinities, quiet and signalling NaNs with payloads). The machine runs
// with NaN checks off, so NaN results are values to compare.
//
// The host side is written in inline assembly so that the compiler can
// neither swap the operands of a commutative operation nor fold anything,
// and it runs under the default MXCSR (round to nearest even, no
// flush-to-zero). The NaN conventions of the interpreter's soft float (a
// NaN operand comes back quiet with its sign and payload, the first
// operand's NaN wins when both are NaNs, an invalid operation gives the
// default NaN with its sign bit set) are what SSE does for scalar
// instructions whose first source is also the destination, so the two are
// compared without any NaN rewriting.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "interp_harness.h"
#include "sema/scalar.h"

namespace ir_interp_float_test {
namespace {

using interp_test::Interp;

// ---------------------------------------------------------------------------
// The host's SSE results. f32 values travel as their 32-bit patterns, f64
// values as their 64-bit patterns.

enum class Arith : uint8_t { Add, Sub, Mul, Div };

uint32_t sse_arith32(Arith op, uint32_t a, uint32_t b) {
  float x = std::bit_cast<float>(a), y = std::bit_cast<float>(b);
  switch (op) {
  case Arith::Add: asm volatile("addss %1, %0" : "+x"(x) : "x"(y)); break;
  case Arith::Sub: asm volatile("subss %1, %0" : "+x"(x) : "x"(y)); break;
  case Arith::Mul: asm volatile("mulss %1, %0" : "+x"(x) : "x"(y)); break;
  case Arith::Div: asm volatile("divss %1, %0" : "+x"(x) : "x"(y)); break;
  }
  return std::bit_cast<uint32_t>(x);
}

uint64_t sse_arith64(Arith op, uint64_t a, uint64_t b) {
  double x = std::bit_cast<double>(a), y = std::bit_cast<double>(b);
  switch (op) {
  case Arith::Add: asm volatile("addsd %1, %0" : "+x"(x) : "x"(y)); break;
  case Arith::Sub: asm volatile("subsd %1, %0" : "+x"(x) : "x"(y)); break;
  case Arith::Mul: asm volatile("mulsd %1, %0" : "+x"(x) : "x"(y)); break;
  case Arith::Div: asm volatile("divsd %1, %0" : "+x"(x) : "x"(y)); break;
  }
  return std::bit_cast<uint64_t>(x);
}

// The comparisons as cmpss/cmpsd predicates: eq 0, lt 1, le 2, neq 4; `>`
// and `>=` are `<` and `<=` with the operands swapped, so that a NaN makes
// every ordered comparison false.
enum class Compare : uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

bool sse_compare32(Compare c, uint32_t a, uint32_t b) {
  float x = std::bit_cast<float>(a), y = std::bit_cast<float>(b);
  switch (c) {
  case Compare::Eq: asm volatile("cmpeqss %1, %0" : "+x"(x) : "x"(y)); break;
  case Compare::Ne: asm volatile("cmpneqss %1, %0" : "+x"(x) : "x"(y)); break;
  case Compare::Lt: asm volatile("cmpltss %1, %0" : "+x"(x) : "x"(y)); break;
  case Compare::Le: asm volatile("cmpless %1, %0" : "+x"(x) : "x"(y)); break;
  case Compare::Gt: asm volatile("cmpltss %1, %0" : "+x"(y) : "x"(x)); x = y; break;
  case Compare::Ge: asm volatile("cmpless %1, %0" : "+x"(y) : "x"(x)); x = y; break;
  }
  return std::bit_cast<uint32_t>(x) != 0;
}

bool sse_compare64(Compare c, uint64_t a, uint64_t b) {
  double x = std::bit_cast<double>(a), y = std::bit_cast<double>(b);
  switch (c) {
  case Compare::Eq: asm volatile("cmpeqsd %1, %0" : "+x"(x) : "x"(y)); break;
  case Compare::Ne: asm volatile("cmpneqsd %1, %0" : "+x"(x) : "x"(y)); break;
  case Compare::Lt: asm volatile("cmpltsd %1, %0" : "+x"(x) : "x"(y)); break;
  case Compare::Le: asm volatile("cmplesd %1, %0" : "+x"(x) : "x"(y)); break;
  case Compare::Gt: asm volatile("cmpltsd %1, %0" : "+x"(y) : "x"(x)); x = y; break;
  case Compare::Ge: asm volatile("cmplesd %1, %0" : "+x"(y) : "x"(x)); x = y; break;
  }
  return std::bit_cast<uint64_t>(x) != 0;
}

uint64_t sse_widen(uint32_t a) {
  float x = std::bit_cast<float>(a);
  double r;
  asm volatile("cvtss2sd %1, %0" : "=x"(r) : "x"(x));
  return std::bit_cast<uint64_t>(r);
}

uint32_t sse_narrow(uint64_t a) {
  double x = std::bit_cast<double>(a);
  float r;
  asm volatile("cvtsd2ss %1, %0" : "=x"(r) : "x"(x));
  return std::bit_cast<uint32_t>(r);
}

uint64_t sse_neg(uint64_t pattern, uint64_t sign_bit) { return pattern ^ sign_bit; }

// Truncating conversion to a 64-bit integer: 0x8000000000000000 for a NaN
// or a value out of range.
int64_t sse_truncate32(uint32_t a) {
  float x = std::bit_cast<float>(a);
  int64_t r;
  asm volatile("cvttss2si %1, %0" : "=r"(r) : "x"(x));
  return r;
}
int64_t sse_truncate64(uint64_t a) {
  double x = std::bit_cast<double>(a);
  int64_t r;
  asm volatile("cvttsd2si %1, %0" : "=r"(r) : "x"(x));
  return r;
}

bool is_unsigned64(uint32_t kind) { return kind == sema::kScalarU64 || kind == sema::kScalarUsz; }

// The x86-64 sequence for a float to u64 or usz: values below 2^63 (and
// NaNs) convert as signed; larger ones are reduced by 2^63, converted, and
// get bit 63 back unless that conversion overflowed too.
uint64_t sse_to_u64_32(uint32_t a) {
  float x = std::bit_cast<float>(a), two63 = 9223372036854775808.0f;
  if (!(x >= two63)) return static_cast<uint64_t>(sse_truncate32(a));
  float reduced = x;
  asm volatile("subss %1, %0" : "+x"(reduced) : "x"(two63));
  int64_t r = sse_truncate32(std::bit_cast<uint32_t>(reduced));
  return r < 0 ? static_cast<uint64_t>(r) : static_cast<uint64_t>(r) | (uint64_t{1} << 63);
}
uint64_t sse_to_u64_64(uint64_t a) {
  double x = std::bit_cast<double>(a), two63 = 9223372036854775808.0;
  if (!(x >= two63)) return static_cast<uint64_t>(sse_truncate64(a));
  double reduced = x;
  asm volatile("subsd %1, %0" : "+x"(reduced) : "x"(two63));
  int64_t r = sse_truncate64(std::bit_cast<uint64_t>(reduced));
  return r < 0 ? static_cast<uint64_t>(r) : static_cast<uint64_t>(r) | (uint64_t{1} << 63);
}

// From a 64-bit integer: signed, or for u64 and usz with the top bit set
// halved (the lost bit kept in bit 0 so that the rounding stays right) and
// doubled after the conversion.
uint32_t sse_from_int32(uint64_t v, bool unsigned64) {
  float r;
  if (unsigned64 && (v >> 63) != 0) {
    uint64_t half = (v >> 1) | (v & 1);
    asm volatile("cvtsi2ssq %1, %0" : "=x"(r) : "r"(half));
    asm volatile("addss %0, %0" : "+x"(r));
  } else {
    asm volatile("cvtsi2ssq %1, %0" : "=x"(r) : "r"(v));
  }
  return std::bit_cast<uint32_t>(r);
}
uint64_t sse_from_int64(uint64_t v, bool unsigned64) {
  double r;
  if (unsigned64 && (v >> 63) != 0) {
    uint64_t half = (v >> 1) | (v & 1);
    asm volatile("cvtsi2sdq %1, %0" : "=x"(r) : "r"(half));
    asm volatile("addsd %0, %0" : "+x"(r));
  } else {
    asm volatile("cvtsi2sdq %1, %0" : "=x"(r) : "r"(v));
  }
  return std::bit_cast<uint64_t>(r);
}

// An integer of a kind as its canonical 64-bit word (sign- or zero-extended
// from the kind's width): what a conversion's `norm` leaves.
uint64_t canonical(uint32_t kind, uint64_t bits) {
  uint32_t w = sema::scalar_bits(kind);
  if (w == 64) return bits;
  uint64_t low = bits & ((uint64_t{1} << w) - 1);
  bool is_signed = kind <= sema::kScalarIsz;
  if (is_signed && (low >> (w - 1)) != 0) return low | ~((uint64_t{1} << w) - 1);
  return low;
}

// ---------------------------------------------------------------------------
// Operands.

// Patterns of one format, given its widths: special values, random
// patterns (every class, NaN payloads included), values near a second
// operand (cancellation, ties) and values with short mantissas.
struct Format {
  uint32_t bits;
  uint32_t mant;
  uint64_t sign() const { return uint64_t{1} << (bits - 1); }
  uint64_t mask() const { return bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }
  uint64_t inf() const { return ((uint64_t{1} << (bits - 1 - mant)) - 1) << mant; }
  uint64_t quiet() const { return uint64_t{1} << (mant - 1); }
};
constexpr Format kF32{32, 23};
constexpr Format kF64{64, 52};

std::vector<uint64_t> special_values(const Format& f) {
  uint64_t one = (f.inf() >> 1) & f.inf();  // biased exponent = bias
  std::vector<uint64_t> v = {0,
                             1,                          // smallest subnormal
                             f.quiet() - 1,              // a subnormal
                             (uint64_t{1} << f.mant) - 1,  // largest subnormal
                             uint64_t{1} << f.mant,      // smallest normal
                             f.inf() - 1,                // largest finite
                             f.inf(),
                             f.inf() | f.quiet(),        // quiet NaN
                             f.inf() | 1,                // signalling NaN, payload 1
                             f.inf() | f.quiet() | 0x5a5,  // quiet NaN with a payload
                             f.inf() | (f.quiet() >> 1),  // signalling NaN, high payload
                             one,
                             one + 1,
                             one - 1,
                             one | (uint64_t{1} << (f.mant - 1))};  // 1.5
  size_t n = v.size();
  for (size_t i = 0; i < n; i++) v.push_back(v[i] | f.sign());
  return v;
}

struct Operands {
  std::mt19937_64 rng;
  const Format& f;
  std::vector<uint64_t> specials;

  uint64_t any() {
    switch (rng() % 6) {
    case 0: return specials[rng() % specials.size()];
    case 1: {
      // Few mantissa bits: exact results and ties.
      uint64_t exponent = (f.inf() >> f.mant) / 2 + rng() % 40 - 20;
      uint64_t mantissa = (rng() % 8) << (f.mant - 3);
      return ((rng() & 1) ? f.sign() : 0) | exponent << f.mant | mantissa;
    }
    case 2: {
      // Tiny values: subnormal inputs and results.
      uint64_t exponent = rng() % 4;
      return ((rng() & 1) ? f.sign() : 0) | exponent << f.mant | (rng() & (f.quiet() * 2 - 1));
    }
    default: return rng() & f.mask();
    }
  }

  // A second operand near the first: the same or a close exponent, so that
  // sums cancel and products round at the edges.
  uint64_t near(uint64_t a) {
    switch (rng() % 3) {
    case 0: return (a ^ (rng() % 16)) & f.mask();
    case 1: return (a + ((rng() % 5) << f.mant) - (uint64_t{2} << f.mant)) & f.mask();
    default: return any();
    }
  }
};

// ---------------------------------------------------------------------------
// The program.

const char* const kArithNames[] = {"add", "sub", "mul", "div"};
const char* const kArithOps[] = {"+", "-", "*", "/"};
const char* const kCompareNames[] = {"eq", "ne", "lt", "le", "gt", "ge"};
const char* const kCompareOps[] = {"==", "!=", "<", "<=", ">", ">="};
constexpr uint32_t kIntKinds = 10;

std::string kind_name(uint32_t kind) { return test_support::str(sema::scalar_name(kind)); }

std::string float_program() {
  std::string s;
  for (const char* t : {"f32", "f64"}) {
    std::string T = t;
    for (int i = 0; i < 4; i++) {
      s += T + " " + kArithNames[i] + T + "(" + T + " a, " + T + " b) { ret a " + kArithOps[i] + " b; }\n";
    }
    for (int i = 0; i < 6; i++) {
      s += "bool " + std::string(kCompareNames[i]) + T + "(" + T + " a, " + T + " b) { ret a " + kCompareOps[i] +
           " b; }\n";
    }
    s += T + " neg" + T + "(" + T + " a) { ret -a; }\n";
    for (uint32_t k = 0; k < kIntKinds; k++) {
      std::string K = kind_name(k);
      s += K + " to_" + K + "_" + T + "(" + T + " a) { ret " + K + "(a); }\n";
      s += T + " from_" + K + "_" + T + "(" + K + " a) { ret " + T + "(a); }\n";
    }
  }
  s += "f64 widen(f32 a) { ret f64(a); }\n";
  s += "f32 narrow(f64 a) { ret f32(a); }\n";
  s += "i32 main() { ret 0; }\n";
  return s;
}

// Runs one call and compares its single word with the host's; reports at
// most a few failures per test so that a wrong rule shows, not a flood.
struct Checker {
  Interp& in;
  uint32_t failures = 0;
  uint64_t runs = 0;

  void expect(uint32_t fn, const std::string& what, const std::vector<uint64_t>& args, uint64_t want) {
    runs++;
    ir::InterpResult r = in.call(fn, args);
    if (r.fault == ir::kFaultNone && r.words == 1 && r.word0 == want) return;
    if (++failures > 8) return;
    std::string a;
    for (uint64_t x : args) a += " 0x" + hex(x);
    ADD_FAILURE() << what << a << ": interpreter fault " << interp_test::fault_name(r.fault) << " words "
                  << r.words << " 0x" << hex(r.word0) << ", SSE 0x" << hex(want);
  }

  static std::string hex(uint64_t v) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
  }
};

constexpr uint32_t kPairs = 4000;

class InterpFloat : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(in.open(float_program(), interp_test::generous_limits())); }
  Interp in;
};

TEST_F(InterpFloat, ArithmeticAndComparisonsMatchSse) {
  Checker c{in};
  for (const Format* f : {&kF32, &kF64}) {
    std::string T = f->bits == 32 ? "f32" : "f64";
    uint32_t arith[4], compare[6];
    for (int i = 0; i < 4; i++) arith[i] = in.fn(kArithNames[i] + T);
    for (int i = 0; i < 6; i++) compare[i] = in.fn(kCompareNames[i] + T);
    uint32_t neg = in.fn("neg" + T);
    Operands ops{std::mt19937_64(f->bits * 7919u), *f, special_values(*f)};
    // Every pair of special values, then random pairs.
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    for (uint64_t a : ops.specials) {
      for (uint64_t b : ops.specials) pairs.push_back({a, b});
    }
    for (uint32_t i = 0; i < kPairs; i++) {
      uint64_t a = ops.any();
      pairs.push_back({a, ops.near(a)});
    }
    for (auto [a, b] : pairs) {
      for (int i = 0; i < 4; i++) {
        Arith op = static_cast<Arith>(i);
        uint64_t want = f->bits == 32 ? sse_arith32(op, static_cast<uint32_t>(a), static_cast<uint32_t>(b))
                                      : sse_arith64(op, a, b);
        c.expect(arith[i], kArithNames[i] + T, {a, b}, want);
      }
      for (int i = 0; i < 6; i++) {
        Compare cc = static_cast<Compare>(i);
        bool want = f->bits == 32 ? sse_compare32(cc, static_cast<uint32_t>(a), static_cast<uint32_t>(b))
                                  : sse_compare64(cc, a, b);
        c.expect(compare[i], kCompareNames[i] + T, {a, b}, want ? 1 : 0);
      }
      c.expect(neg, "neg" + T, {a}, sse_neg(a, f->sign()));
    }
  }
  EXPECT_GT(c.runs, 2u * 11u * kPairs);
}

TEST_F(InterpFloat, ConversionsBetweenFormatsMatchSse) {
  Checker c{in};
  uint32_t widen = in.fn("widen"), narrow = in.fn("narrow");
  Operands o32{std::mt19937_64(32), kF32, special_values(kF32)};
  Operands o64{std::mt19937_64(64), kF64, special_values(kF64)};
  for (uint64_t a : o32.specials) c.expect(widen, "widen", {a}, sse_widen(static_cast<uint32_t>(a)));
  for (uint64_t a : o64.specials) c.expect(narrow, "narrow", {a}, sse_narrow(a));
  for (uint32_t i = 0; i < kPairs; i++) {
    uint64_t a = o32.any();
    c.expect(widen, "widen", {a}, sse_widen(static_cast<uint32_t>(a)));
    // f64 values around the f32 range: overflow to infinity, f32
    // subnormals, and rounding of the 29 dropped bits.
    uint64_t b = o64.any();
    if (i % 2 == 0) b = (b & ~(uint64_t{0x7FF} << 52)) | ((uint64_t{1023 - 150} + o64.rng() % 280) << 52);
    c.expect(narrow, "narrow", {b}, sse_narrow(b));
  }
}

// Integers that reach the rounding edges of both formats: around 2^24 and
// 2^53 (ties), near 2^31, 2^32, 2^63 and 2^64, the extremes, random words.
uint64_t interesting_int(std::mt19937_64& rng) {
  switch (rng() % 5) {
  case 0: {
    uint64_t p = uint64_t{1} << (rng() % 64);
    return p + rng() % 5 - 2;
  }
  case 1: return (uint64_t{1} << (24 + rng() % 2 * 29)) + rng() % 7;
  case 2: return 0 - (rng() % 5);
  case 3: return rng() % 1000;
  default: return rng();
  }
}

// Floats around the integer ranges: fractions, the limits of each width,
// 2^63 and 2^64 on both sides, NaNs and infinities.
uint64_t interesting_float64(std::mt19937_64& rng, Operands& o) {
  if (rng() % 4 == 0) return o.any();
  int e = static_cast<int>(rng() % 68) - 2;
  uint64_t mantissa = rng() % 3 == 0 ? (rng() & ((uint64_t{1} << 52) - 1)) : (rng() % 4) << 50;
  if (rng() % 5 == 0) mantissa = (uint64_t{1} << 52) - 1 - rng() % 2;
  return ((rng() & 1) ? kF64.sign() : 0) | (uint64_t(1023 + e) << 52) | mantissa;
}

TEST_F(InterpFloat, ConversionsToAndFromEveryIntegerKindMatchSse) {
  Checker c{in};
  std::mt19937_64 rng(0xf10a7);
  Operands o64{std::mt19937_64(7), kF64, special_values(kF64)};
  Operands o32{std::mt19937_64(8), kF32, special_values(kF32)};
  for (uint32_t k = 0; k < kIntKinds; k++) {
    std::string K = kind_name(k);
    bool u64 = is_unsigned64(k);
    uint32_t to32 = in.fn("to_" + K + "_f32"), to64 = in.fn("to_" + K + "_f64");
    uint32_t from32 = in.fn("from_" + K + "_f32"), from64 = in.fn("from_" + K + "_f64");
    for (uint32_t i = 0; i < kPairs / 4; i++) {
      uint64_t d = interesting_float64(rng, o64);
      uint64_t want64 = u64 ? sse_to_u64_64(d) : static_cast<uint64_t>(sse_truncate64(d));
      c.expect(to64, "to_" + K + "_f64", {d}, canonical(k, want64));
      // The same shapes in f32 (converted exactly or rounded by SSE).
      uint32_t f = i % 3 == 0 ? static_cast<uint32_t>(o32.any()) : sse_narrow(d);
      uint64_t want32 = u64 ? sse_to_u64_32(f) : static_cast<uint64_t>(sse_truncate32(f));
      c.expect(to32, "to_" + K + "_f32", {f}, canonical(k, want32));

      // From the kind: its canonical word, read as signed unless u64 or usz
      // (narrower unsigned kinds are zero-extended, so signed is exact).
      uint64_t v = canonical(k, interesting_int(rng));
      c.expect(from32, "from_" + K + "_f32", {v}, sse_from_int32(v, u64));
      c.expect(from64, "from_" + K + "_f64", {v}, sse_from_int64(v, u64));
    }
  }
}

// A loop repeats its float ops: the product of two parameters on the same
// operands every pass (the machine's kept result), the sum on a new one.
// Many calls with other operands and other op shapes pass through the same
// table between them, so a result kept for one key must never answer
// another; each call is compared with the host's loop.
TEST(InterpFloatRepeats, RepeatedOpsInLoopsMatchSse) {
  Interp in;
  ASSERT_TRUE(in.open("f64 dot(f64 a, f64 b, i32 n) { f64 s = 0.0; for i in 0..n { s = s + a * b; } ret s; }\n"
                      "f32 dot32(f32 a, f32 b, i32 n) { f32 s = 0.0; for i in 0..n { s = s - a / b; } ret s; }\n"
                      "i32 main() { ret 0; }\n",
                      interp_test::generous_limits()));
  Checker c{in};
  uint32_t dot = in.fn("dot"), dot32 = in.fn("dot32");
  Operands o64{std::mt19937_64(11), kF64, special_values(kF64)};
  Operands o32{std::mt19937_64(12), kF32, special_values(kF32)};
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  for (uint32_t i = 0; i < 600; i++) {
    // Every third call repeats an earlier pair: kept results, if any, are met.
    uint64_t a = o64.any(), b = o64.near(a);
    if (i % 3 == 2) std::tie(a, b) = seen[(i * 7) % seen.size()];
    seen.push_back({a, b});
    uint32_t n = i % 9;
    uint64_t want = 0;
    for (uint32_t k = 0; k < n; k++) want = sse_arith64(Arith::Add, want, sse_arith64(Arith::Mul, a, b));
    c.expect(dot, "dot", {a, b, n}, want);
    uint32_t x = static_cast<uint32_t>(o32.any()), y = static_cast<uint32_t>(o32.any());
    uint32_t want32 = 0;
    for (uint32_t k = 0; k < n; k++) want32 = sse_arith32(Arith::Sub, want32, sse_arith32(Arith::Div, x, y));
    c.expect(dot32, "dot32", {x, y, n}, want32);
  }
  EXPECT_EQ(c.failures, 0u);
}

// Under the NaN rule a result kept from a run with other operands never
// hides a NaN: the same op faults `nan` on 0 / 0 between runs that pass.
// The salt makes every call new to the call memo, so each one runs.
TEST(InterpFloatRepeats, KeptResultsNeverHideANan) {
  Interp in;
  ir::InterpLimits limits{};
  ir::interp_limits_ctfe(&limits);
  ASSERT_TRUE(in.open("f64 ratio(f64 a, f64 b, i32 salt) { ret a / b; }\ni32 main() { ret 0; }\n", limits));
  const uint64_t one = 0x3FF0000000000000u, two = 0x4000000000000000u, half = 0x3FE0000000000000u;
  struct Case {
    uint64_t a, b;
    uint32_t fault;
    uint64_t word;
  };
  const Case cases[] = {{one, two, ir::kFaultNone, half}, {0, 0, ir::kFaultNan, 0},
                        {one, two, ir::kFaultNone, half}, {0, 0, ir::kFaultNan, 0}};
  uint64_t salt = 0;
  for (const Case& k : cases) {
    ir::InterpResult r = in.call("ratio", {k.a, k.b, salt++});
    EXPECT_EQ(r.memo_hits, 0u);
    EXPECT_EQ(r.fault, k.fault);
    EXPECT_EQ(r.word0, k.word);
  }
}

// `math.sqrt` is compared the same way once the checker lowers it; until
// then its functions do not check and the case is skipped, not passed.
TEST(InterpFloatSqrt, SquareRootMatchesSse) {
  Interp in;
  ASSERT_TRUE(in.open("f32 root32(f32 a) { ret math.sqrt(a); }\nf64 root64(f64 a) { ret math.sqrt(a); }\n"
                      "i32 main() { ret 0; }\n",
                      interp_test::generous_limits()));
  ir::InterpResult probe = in.call("root64", {0x4000000000000000u});
  if (probe.fault == ir::kFaultCompile) GTEST_SKIP() << "math.sqrt is not lowered by the checker yet";
  Checker c{in};
  for (const Format* f : {&kF32, &kF64}) {
    uint32_t fn = in.fn(f->bits == 32 ? "root32" : "root64");
    Operands ops{std::mt19937_64(f->bits), *f, special_values(*f)};
    for (uint32_t i = 0; i < kPairs; i++) {
      uint64_t a = i < ops.specials.size() ? ops.specials[i] : ops.any();
      uint64_t want;
      if (f->bits == 32) {
        float x = std::bit_cast<float>(static_cast<uint32_t>(a));
        asm volatile("sqrtss %0, %0" : "+x"(x));
        want = std::bit_cast<uint32_t>(x);
      } else {
        double x = std::bit_cast<double>(a);
        asm volatile("sqrtsd %0, %0" : "+x"(x));
        want = std::bit_cast<uint64_t>(x);
      }
      c.expect(fn, f->bits == 32 ? "root32" : "root64", {a}, want);
    }
  }
}

}  // namespace
}  // namespace ir_interp_float_test
