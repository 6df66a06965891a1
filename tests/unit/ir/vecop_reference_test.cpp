// The element rules of the vector operations a program can reach (the
// arithmetic, bitwise and unary operators, scalar operands splatted, shifts
// by a scalar count, the comparisons with their masks, the mask operators,
// element and swizzle reads and stores, compound assignment) on every
// element type and vector width, checked against a plain C++ model of each
// rule. The operands are random bit patterns (with boundary values, equal
// elements, NaNs, infinities and signed zeros mixed in) written as literals
// into a generated function; the program is checked with scalar vectors,
// so the interpreter runs the element-by-element expansion. Each function
// returns the bit pattern of one result element, chosen by its argument.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "interp_harness.h"

namespace ir_vecop_reference_test {
namespace {

using interp_test::Interp;

struct Elem {
  const char* name;  // the element type
  uint32_t bits;
  bool is_signed;
  bool is_float;
};

constexpr Elem kElems[] = {
    {"i8", 8, true, false},   {"i16", 16, true, false}, {"i32", 32, true, false}, {"i64", 64, true, false},
    {"u8", 8, false, false},  {"u16", 16, false, false}, {"u32", 32, false, false}, {"u64", 64, false, false},
    {"f32", 32, false, true}, {"f64", 64, false, true},
};

struct Shape {
  Elem e;
  uint32_t n;
  std::string type() const { return std::string(e.name) + "x" + std::to_string(n); }
  // The unsigned vector the operands are written in: a three element
  // vector is read from the first lanes of a four element one.
  uint32_t bits_count() const { return n == 3 ? 4 : n; }
  std::string bits_type() const { return "u" + std::to_string(e.bits) + "x" + std::to_string(bits_count()); }
  std::string mask_type() const { return "m" + std::to_string(e.bits) + "x" + std::to_string(n); }
  std::string uint_name() const { return "u" + std::to_string(e.bits); }
};

// Every fixed-width shape: 8, 16 and 32 bytes of elements, and the three
// element float vectors.
std::vector<Shape> all_shapes() {
  std::vector<Shape> out;
  for (const Elem& e : kElems) {
    for (uint32_t bytes : {8u, 16u, 32u}) {
      uint32_t n = bytes * 8 / e.bits;
      if (n >= 2) out.push_back({e, n});
    }
    if (e.is_float) out.push_back({e, 3});
  }
  return out;
}

uint64_t width_mask(uint32_t bits) { return bits == 64 ? ~0ull : (uint64_t{1} << bits) - 1; }

int64_t sign_extend(uint64_t v, uint32_t bits) {
  if (bits == 64) return static_cast<int64_t>(v);
  uint64_t m = width_mask(bits);
  v &= m;
  if ((v >> (bits - 1)) != 0) v |= ~m;
  return static_cast<int64_t>(v);
}

// A float element as a double (exact for f32) and back to its pattern.
double as_float(uint64_t v, uint32_t bits) {
  if (bits == 32) return std::bit_cast<float>(static_cast<uint32_t>(v));
  return std::bit_cast<double>(v);
}
bool is_nan_pattern(uint64_t v, uint32_t bits) { return std::isnan(as_float(v, bits)); }

using Vec = std::vector<uint64_t>;

// The operations. `text` is the statement producing `r` from the operands
// a, b, c (vectors), s (a scalar of the element type) and j (a constant
// element index); `$T` is the vector type, `$M` its mask type.
enum class Form : uint8_t { Binary, Splat, Shift, Unary, Compare, MaskOp, Compound, SwizzleRead, SwizzleStore, ElementStore };

enum Applies : uint8_t { kInt = 1, kFloat = 2, kAny = 3 };

struct Op {
  const char* name;
  Form form;
  Applies applies;
  const char* text;
};

constexpr Op kOps[] = {
    {"add", Form::Binary, kAny, "$T r = a + b;"},
    {"sub", Form::Binary, kAny, "$T r = a - b;"},
    {"mul", Form::Binary, kAny, "$T r = a * b;"},
    {"div", Form::Binary, kFloat, "$T r = a / b;"},
    {"and", Form::Binary, kInt, "$T r = a & b;"},
    {"or", Form::Binary, kInt, "$T r = a | b;"},
    {"xor", Form::Binary, kInt, "$T r = a ^ b;"},
    {"add_splat", Form::Splat, kAny, "$T r = a + s;"},
    {"sub_splat", Form::Splat, kAny, "$T r = s - a;"},
    {"mul_splat", Form::Splat, kAny, "$T r = a * s;"},
    {"div_splat", Form::Splat, kFloat, "$T r = a / s;"},
    {"shl", Form::Shift, kInt, "$T r = a << s;"},
    {"shr", Form::Shift, kInt, "$T r = a >> s;"},
    {"neg", Form::Unary, kAny, "$T r = -a;"},
    {"not", Form::Unary, kInt, "$T r = ~a;"},
    {"eq", Form::Compare, kAny, "$M r = a == b;"},
    {"ne", Form::Compare, kAny, "$M r = a != b;"},
    {"lt", Form::Compare, kAny, "$M r = a < b;"},
    {"le", Form::Compare, kAny, "$M r = a <= b;"},
    {"gt", Form::Compare, kAny, "$M r = a > b;"},
    {"ge", Form::Compare, kAny, "$M r = a >= b;"},
    {"mand", Form::MaskOp, kAny, "$M r = (a < b) & (b <= c);"},
    {"mor", Form::MaskOp, kAny, "$M r = (a < b) | (b <= c);"},
    {"mxor", Form::MaskOp, kAny, "$M r = (a < b) ^ (b <= c);"},
    {"add_eq", Form::Compound, kAny, "$T r = a; r += b;"},
    {"mul_eq_splat", Form::Compound, kAny, "$T r = a; r *= s;"},
    {"xor_eq", Form::Compound, kInt, "$T r = a; r ^= b;"},
    {"shr_eq", Form::Compound, kInt, "$T r = a; r >>= s;"},
    {"swizzle", Form::SwizzleRead, kAny, ""},
    {"swizzle_store", Form::SwizzleStore, kAny, ""},
    {"element_store", Form::ElementStore, kAny, "$T r = a; r[$J] = s;"},
};

bool applies(const Op& op, const Shape& sh) { return (op.applies & (sh.e.is_float ? kFloat : kInt)) != 0; }

// The models of the element rules on bit patterns of w bits.
struct Model {
  Elem e;

  uint64_t wrap(uint64_t v) const { return v & width_mask(e.bits); }
  uint64_t from_float(double d) const {
    if (e.bits == 32) return std::bit_cast<uint32_t>(static_cast<float>(d));
    return std::bit_cast<uint64_t>(d);
  }
  // IEEE arithmetic in the element's own format (float operations on f32).
  uint64_t farith(char op, uint64_t x, uint64_t y) const {
    if (e.bits == 32) {
      float a = std::bit_cast<float>(static_cast<uint32_t>(x)), b = std::bit_cast<float>(static_cast<uint32_t>(y));
      float r = op == '+' ? a + b : op == '-' ? a - b : op == '*' ? a * b : a / b;
      return std::bit_cast<uint32_t>(r);
    }
    double a = std::bit_cast<double>(x), b = std::bit_cast<double>(y);
    double r = op == '+' ? a + b : op == '-' ? a - b : op == '*' ? a * b : a / b;
    return std::bit_cast<uint64_t>(r);
  }
  uint64_t arith(char op, uint64_t x, uint64_t y) const {
    if (e.is_float) return farith(op, x, y);
    switch (op) {
    case '+': return wrap(x + y);
    case '-': return wrap(x - y);
    case '*': return wrap(x * y);
    case '&': return x & y;
    case '|': return x | y;
    default: return x ^ y;
    }
  }
  // The count modulo the width, the same for every element.
  uint64_t shift(bool left, uint64_t x, uint64_t count) const {
    uint32_t k = static_cast<uint32_t>(count & (e.bits - 1));
    if (left) return wrap(x << k);
    if (e.is_signed) return wrap(static_cast<uint64_t>(sign_extend(x, e.bits) >> k));
    return x >> k;
  }
  uint64_t neg(uint64_t x) const {
    if (e.is_float) return x ^ (uint64_t{1} << (e.bits - 1));
    return wrap(0 - x);
  }
  // Signed elements compare as signed, unsigned ones as unsigned, floats
  // by IEEE (every ordered comparison false with a NaN, `!=` true).
  bool compare(const std::string& op, uint64_t x, uint64_t y) const {
    if (e.is_float) {
      double a = as_float(x, e.bits), b = as_float(y, e.bits);
      if (op == "eq") return a == b;
      if (op == "ne") return a != b;
      if (op == "lt") return a < b;
      if (op == "le") return a <= b;
      if (op == "gt") return a > b;
      return a >= b;
    }
    bool lt = e.is_signed ? sign_extend(x, e.bits) < sign_extend(y, e.bits) : x < y;
    if (op == "eq") return x == y;
    if (op == "ne") return x != y;
    if (op == "lt") return lt;
    if (op == "le") return lt || x == y;
    if (op == "gt") return !lt && x != y;
    return !lt;
  }
  uint64_t mask(bool v) const { return v ? width_mask(e.bits) : 0; }
};

// One generated case: the function's name, the expected element patterns,
// and whether a float result only has to be some NaN where the model's is.
struct Case {
  std::string fn;
  std::string what;
  Vec want;
  bool nan_any_payload;
  uint32_t result_bits;
};

class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  // A random element: full-range patterns, boundary values, and (for
  // floats) NaNs, infinities, zeros and small exact values.
  uint64_t element(const Elem& e) {
    uint64_t m = width_mask(e.bits);
    uint64_t top = uint64_t{1} << (e.bits - 1);
    switch (rng_() % 6) {
    case 0: {
      if (e.is_float) {
        const uint64_t f32s[] = {0x7fc00000, 0xffc00001, 0x7f800000, 0xff800000, 0x80000000, 0, 0x00000001, 0x7f7fffff};
        const uint64_t f64s[] = {0x7ff8000000000000, 0xfff0000000000001, 0x7ff0000000000000, 0xfff0000000000000,
                                 0x8000000000000000, 0, 1, 0x7fefffffffffffff};
        return e.bits == 32 ? f32s[rng_() % 8] : f64s[rng_() % 8];
      }
      const uint64_t edges[] = {0, 1, m, top, top - 1, top + 1};
      return edges[rng_() % 6] & m;
    }
    case 1: {
      // Small values, exact in floats, so sums and products are exact too.
      int64_t v = static_cast<int64_t>(rng_() % 19) - 9;
      if (e.is_float) return Model{e}.from_float(static_cast<double>(v) * 0.5);
      return static_cast<uint64_t>(v) & m;
    }
    default: return rng_() & m;
    }
  }

  Vec vector(const Shape& sh) {
    Vec v(sh.n);
    for (uint64_t& x : v) x = element(sh.e);
    return v;
  }
  // b shares some elements with a, so that equality occurs.
  Vec near(const Shape& sh, const Vec& a) {
    Vec v = vector(sh);
    for (uint32_t i = 0; i < sh.n; i++) {
      if (rng_() % 3 == 0) v[i] = a[i];
    }
    return v;
  }
  uint64_t below(uint64_t n) { return rng_() % n; }

  // The count of a shift: past the width and negative (for signed
  // elements) as often as inside it.
  uint64_t shift_count(const Elem& e) {
    int64_t lo = e.is_signed ? -static_cast<int64_t>(e.bits) - 3 : 0;
    int64_t hi = 2 * static_cast<int64_t>(e.bits) + 3;
    return static_cast<uint64_t>(lo + static_cast<int64_t>(rng_() % static_cast<uint64_t>(hi - lo + 1))) &
           width_mask(e.bits);
  }

 private:
  std::mt19937_64 rng_;
};

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

void replace_all(std::string* s, const std::string& from, const std::string& to) {
  for (size_t at = s->find(from); at != std::string::npos; at = s->find(from, at + to.size())) {
    s->replace(at, from.size(), to);
  }
}

// Whether lanes of `bits` wide elements, `count` of them, make a vector type.
bool lane_count_valid(const Elem& e, uint32_t count) {
  uint32_t bytes = count * e.bits / 8;
  return bytes == 8 || bytes == 16 || bytes == 32 || (count == 3 && e.is_float);
}

const char kLetters[] = "xyzw";

class Builder {
 public:
  explicit Builder(uint64_t seed) : gen_(seed) {}

  std::string program() const { return text_ + "i32 main() { ret 0; }\n"; }
  const std::vector<Case>& cases() const { return cases_; }

  void add(const Op& op, const Shape& sh) {
    Model m{sh.e};
    Vec a = gen_.vector(sh);
    Vec b = gen_.near(sh, a);
    Vec c = gen_.near(sh, b);
    uint64_t s = op.form == Form::Shift || std::string(op.name) == "shr_eq" ? gen_.shift_count(sh.e) : gen_.element(sh.e);
    uint32_t j = static_cast<uint32_t>(gen_.below(sh.n));

    std::string body = op.text;
    Vec want(sh.n);
    bool nan_any = sh.e.is_float;
    uint32_t lanes = sh.n;
    bool mask_result = false;
    std::string name = op.name;
    std::string result_type = sh.type();
    switch (op.form) {
    case Form::Binary:
    case Form::Splat:
    case Form::Compound: {
      char sym = name.rfind("add", 0) == 0 ? '+'
                 : name.rfind("sub", 0) == 0 ? '-'
                 : name.rfind("mul", 0) == 0 ? '*'
                 : name.rfind("div", 0) == 0 ? '/'
                 : name.rfind("and", 0) == 0 ? '&'
                 : name.rfind("or", 0) == 0  ? '|'
                 : name.rfind("xor", 0) == 0 ? '^'
                                             : '>';
      for (uint32_t i = 0; i < sh.n; i++) {
        if (sym == '>') {
          want[i] = m.shift(false, a[i], s);
        } else if (name == "sub_splat") {
          want[i] = m.arith('-', s, a[i]);
        } else {
          bool scalar = op.form == Form::Splat || name == "mul_eq_splat";
          want[i] = m.arith(sym, a[i], scalar ? s : b[i]);
        }
      }
      break;
    }
    case Form::Shift:
      for (uint32_t i = 0; i < sh.n; i++) want[i] = m.shift(name == "shl", a[i], s);
      break;
    case Form::Unary:
      nan_any = false;  // the sign flip keeps every other bit
      for (uint32_t i = 0; i < sh.n; i++) want[i] = name == "neg" ? m.neg(a[i]) : m.wrap(~a[i]);
      break;
    case Form::Compare:
      mask_result = true;
      for (uint32_t i = 0; i < sh.n; i++) want[i] = m.mask(m.compare(name, a[i], b[i]));
      break;
    case Form::MaskOp:
      mask_result = true;
      for (uint32_t i = 0; i < sh.n; i++) {
        bool x = m.compare("lt", a[i], b[i]), y = m.compare("le", b[i], c[i]);
        bool r = name == "mand" ? (x && y) : name == "mor" ? (x || y) : (x != y);
        want[i] = m.mask(r);
      }
      break;
    case Form::SwizzleRead: {
      if (sh.n > 4) return;
      std::vector<uint32_t> counts;
      for (uint32_t k = 2; k <= 4; k++) {
        if (lane_count_valid(sh.e, k)) counts.push_back(k);
      }
      if (counts.empty()) return;
      lanes = counts[gen_.below(counts.size())];
      std::string letters;
      want.assign(lanes, 0);
      for (uint32_t i = 0; i < lanes; i++) {
        uint32_t from = static_cast<uint32_t>(gen_.below(sh.n));
        letters += kLetters[from];
        want[i] = a[from];
      }
      result_type = std::string(sh.e.name) + "x" + std::to_string(lanes);
      body = result_type + " r = a." + letters + ";";
      nan_any = false;
      break;
    }
    case Form::SwizzleStore: {
      if (sh.n > 4) return;
      // Distinct target lanes in a random order, any source lanes.
      std::vector<uint32_t> order(sh.n);
      for (uint32_t i = 0; i < sh.n; i++) order[i] = i;
      for (uint32_t i = sh.n - 1; i > 0; i--) std::swap(order[i], order[gen_.below(i + 1)]);
      uint32_t count = 0;
      for (uint32_t k = 2; k <= sh.n; k++) {
        if (lane_count_valid(sh.e, k) && (count == 0 || gen_.below(2) == 0)) count = k;
      }
      if (count == 0) return;
      std::string to, from;
      want = a;
      for (uint32_t i = 0; i < count; i++) {
        uint32_t src = static_cast<uint32_t>(gen_.below(sh.n));
        to += kLetters[order[i]];
        from += kLetters[src];
        want[order[i]] = b[src];
      }
      body = "$T r = a; r." + to + " = b." + from + ";";
      nan_any = false;
      break;
    }
    case Form::ElementStore:
      want = a;
      want[j] = s;
      nan_any = false;
      break;
    }

    std::string fn = "case_" + std::to_string(cases_.size());
    std::string bits_name = mask_result ? sh.uint_name() : "u" + std::to_string(sh.e.bits);
    replace_all(&body, "$T", sh.type());
    replace_all(&body, "$M", sh.mask_type());
    replace_all(&body, "$J", std::to_string(j));
    std::string t = "u64 " + fn + "(usz k) {\n";
    t += vector_text("a", sh, a) + vector_text("b", sh, b) + vector_text("c", sh, c);
    t += "    " + sh.uint_name() + " us = " + hex(s) + ";\n";
    t += "    *" + std::string(sh.e.name) + " ps = cast(&us);\n";
    t += "    " + std::string(sh.e.name) + " s = *ps;\n";
    t += "    " + body + "\n";
    t += "    *" + bits_name + " pr = cast(&r);\n";
    t += "    ret u64(*(pr + k));\n}\n";
    text_ += t;

    std::string what = std::string(name) + " on " + sh.type() + ": " + body + "  [a";
    for (uint64_t x : a) what += " " + hex(x);
    what += "] [b";
    for (uint64_t x : b) what += " " + hex(x);
    what += "] [c";
    for (uint64_t x : c) what += " " + hex(x);
    what += "] s " + hex(s);
    (void)lanes;
    cases_.push_back({fn, what, want, nan_any, sh.e.bits});
  }

 private:
  // `name` built from element patterns: the unsigned vector of the same
  // width, read back through a pointer as the element type.
  static std::string vector_text(const char* name, const Shape& sh, const Vec& v) {
    std::string t = "    " + sh.bits_type() + " u" + name + " = " + sh.bits_type() + "(";
    for (uint32_t i = 0; i < sh.bits_count(); i++) t += (i ? ", " : "") + hex(i < sh.n ? v[i] : 0);
    t += ");\n";
    t += "    *" + sh.type() + " p" + name + " = cast(&u" + name + ");\n";
    t += "    " + sh.type() + " " + name + " = *p" + name + ";\n";
    return t;
  }

  Generator gen_;
  std::string text_;
  std::vector<Case> cases_;
};

uint64_t test_seed() {
  const char* s = std::getenv("ZARN_VECOP_SEED");
  return s != nullptr ? std::strtoull(s, nullptr, 0) : 0x5eed0f18ull;
}

TEST(VecOpReference, EveryReachableOperationMatchesTheElementRules) {
  uint64_t seed = test_seed();
  SCOPED_TRACE("seed " + hex(seed) + " (ZARN_VECOP_SEED)");
  Builder builder(seed);
  const std::vector<Shape> shapes = all_shapes();
  constexpr int kTrials = 2;
  for (int trial = 0; trial < kTrials; trial++) {
    for (const Shape& sh : shapes) {
      for (const Op& op : kOps) {
        if (applies(op, sh)) builder.add(op, sh);
      }
    }
  }
  Interp in;
  in.program().st()->options.simd_scalar = 1;
  ASSERT_TRUE(in.open(builder.program(), interp_test::generous_limits()));

  uint32_t failures = 0;
  uint64_t checked = 0;
  for (const Case& cs : builder.cases()) {
    for (uint32_t k = 0; k < cs.want.size() && failures < 12; k++) {
      ir::InterpResult r = in.call(cs.fn, {k});
      uint64_t want = cs.want[k];
      bool ok = r.fault == ir::kFaultNone && r.words == 1;
      if (ok && cs.nan_any_payload && is_nan_pattern(want, cs.result_bits)) {
        ok = r.word0 <= width_mask(cs.result_bits) && is_nan_pattern(r.word0, cs.result_bits);
      } else if (ok) {
        ok = r.word0 == want;
      }
      checked++;
      if (!ok) {
        failures++;
        ADD_FAILURE() << cs.what << "\n  element " << k << ": interpreter "
                      << (r.fault == ir::kFaultNone ? hex(r.word0) : interp_test::fault_name(r.fault)) << ", model "
                      << hex(want);
      }
    }
  }
  // Every shape and every operation that applies to it produced cases.
  EXPECT_GT(checked, 2000u);
}

}  // namespace
}  // namespace ir_vecop_reference_test
