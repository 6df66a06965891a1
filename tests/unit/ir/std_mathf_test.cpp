// The embedded `mathf` module runs in the interpreter: the values its
// contracts promise, the special operands of log and pow, random arguments
// against the host's C library within one unit in the last place, the f32
// forms as the f64 result rounded once, and every vector form element by
// element against the scalar form (vector parameters and `out` vectors
// through calls).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "interp_harness.h"

namespace ir_std_mathf_test {
namespace {

using interp_test::Interp;

const char* const kScalarSource = R"(use mathf;
f64 exp_f64(f64 x) { ret mathf.exp_f64(x); }
f64 exp2_f64(f64 x) { ret mathf.exp2_f64(x); }
f64 log_f64(f64 x) { ret mathf.log_f64(x); }
f64 log2_f64(f64 x) { ret mathf.log2_f64(x); }
f64 pow_f64(f64 x, f64 y) { ret mathf.pow_f64(x, y); }
f32 exp_f32(f32 x) { ret mathf.exp_f32(x); }
f32 exp2_f32(f32 x) { ret mathf.exp2_f32(x); }
f32 log_f32(f32 x) { ret mathf.log_f32(x); }
f32 log2_f32(f32 x) { ret mathf.log2_f32(x); }
f32 pow_f32(f32 x, f32 y) { ret mathf.pow_f32(x, y); }
)";

uint64_t b64(double v) { return std::bit_cast<uint64_t>(v); }
uint64_t b32(float v) { return std::bit_cast<uint32_t>(v); }
double f64_of(uint64_t w) { return std::bit_cast<double>(w); }
float f32_of(uint64_t w) { return std::bit_cast<float>(static_cast<uint32_t>(w)); }

// Distance in units in the last place between two finite doubles of the same
// sign (or zeros), counted along the ordered bit patterns.
uint64_t ulps(double a, double b) {
  auto key = [](double v) {
    int64_t i = std::bit_cast<int64_t>(v);
    return i < 0 ? INT64_MIN - i : i;
  };
  int64_t x = key(a), y = key(b);
  return x > y ? static_cast<uint64_t>(x - y) : static_cast<uint64_t>(y - x);
}

uint64_t ulps(float a, float b) {
  auto key = [](float v) {
    int64_t i = std::bit_cast<int32_t>(v);
    return i < 0 ? INT32_MIN - i : i;
  };
  int64_t x = key(a), y = key(b);
  return static_cast<uint64_t>(x > y ? x - y : y - x);
}

class StdMathf : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(in_.open(kScalarSource, interp_test::generous_limits())); }

  uint64_t run(const std::string& fn, const std::vector<uint64_t>& args) {
    ir::InterpResult r = in_.call(fn, args);
    EXPECT_EQ(r.fault, 0u) << fn << " faulted: " << interp_test::fault_name(r.fault);
    return r.word0;
  }
  double run64(const std::string& fn, double x) { return f64_of(run(fn, {b64(x)})); }

  Interp in_;
};

// The values written beside the functions, and the special operands, bit
// for bit: NaN results are compared as "some NaN".
TEST_F(StdMathf, PromisedValuesAndSpecialOperands) {
  const double inf = INFINITY, nan = NAN;
  struct Row {
    const char* fn;
    double x, y, want;
  };
  const Row rows[] = {
      {"exp_f64", 0.0, 0, 1.0},
      {"exp_f64", -0.0, 0, 1.0},
      {"exp2_f64", 10.0, 0, 1024.0},
      {"log_f64", 1.0, 0, 0.0},
      {"log_f64", 2.718281828459045, 0, 1.0},
      {"log2_f64", 8.0, 0, 3.0},
      {"pow_f64", 2.0, 10.0, 1024.0},
      {"pow_f64", 9.0, 0.5, 3.0},
      // Clamps and the ends of the range: one rounding near both.
      {"exp_f64", 710.0, 0, inf},
      {"exp_f64", 1e300, 0, inf},
      {"exp_f64", -1e300, 0, 0.0},
      {"exp_f64", -inf, 0, 0.0},
      {"exp_f64", inf, 0, inf},
      {"exp_f64", 709.782712893384, 0, std::exp(709.782712893384)},
      {"exp2_f64", -1074.0, 0, 4.9406564584124654e-324},
      {"exp2_f64", -1075.0, 0, 0.0},
      {"exp2_f64", 1023.0, 0, 0x1p1023},
      {"exp2_f64", 1024.0, 0, inf},
      {"exp2_f64", -1022.5, 0, std::exp2(-1022.5)},
      {"log2_f64", 4.9406564584124654e-324, 0, -1074.0},
      {"log2_f64", 0x1p-1030, 0, -1030.0},
      {"log_f64", 0.0, 0, -inf},
      {"log_f64", -0.0, 0, -inf},
      {"log_f64", inf, 0, inf},
      {"log_f64", -1.0, 0, nan},
      {"log2_f64", -inf, 0, nan},
      {"log_f64", nan, 0, nan},
      {"exp_f64", nan, 0, nan},
      // pow: the order of the special cases.
      {"pow_f64", -8.0, 1.0 / 3.0, nan},
      {"pow_f64", -2.0, 3.0, -8.0},
      {"pow_f64", -2.0, 2.0, 4.0},
      {"pow_f64", 0.0, -1.0, inf},
      {"pow_f64", -0.0, -1.0, -inf},
      {"pow_f64", -0.0, 3.0, -0.0},
      {"pow_f64", -0.0, 2.0, 0.0},
      {"pow_f64", -inf, 3.0, -inf},
      {"pow_f64", -inf, -3.0, -0.0},
      {"pow_f64", inf, -0.5, 0.0},
      {"pow_f64", 1.0, nan, 1.0},
      {"pow_f64", nan, 0.0, 1.0},
      {"pow_f64", nan, -0.0, 1.0},
      {"pow_f64", nan, 1.0, nan},
      {"pow_f64", 2.0, nan, nan},
      {"pow_f64", -1.0, inf, 1.0},
      {"pow_f64", 0.5, inf, 0.0},
      {"pow_f64", 0.5, -inf, inf},
      {"pow_f64", 2.0, -inf, 0.0},
      {"pow_f64", -3.0, 0x1p53, inf},
      {"pow_f64", -1.0, 0x1p53 + 2.0, 1.0},
      {"pow_f64", 10.0, 308.0, 1e308},
      {"pow_f64", 10.0, 309.0, inf},
      {"pow_f64", 2.0, -1074.0, 4.9406564584124654e-324},
      {"pow_f64", 2.0, -1075.0, 0.0},
      {"pow_f64", 1e-300, 1e300, 0.0},
  };
  for (const Row& row : rows) {
    std::vector<uint64_t> args{b64(row.x)};
    if (std::string(row.fn) == "pow_f64") args.push_back(b64(row.y));
    double got = f64_of(run(row.fn, args));
    if (std::isnan(row.want)) {
      EXPECT_TRUE(std::isnan(got)) << row.fn << "(" << row.x << ", " << row.y << ") = " << got;
    } else {
      EXPECT_EQ(b64(got), b64(row.want)) << row.fn << "(" << row.x << ", " << row.y << ") = " << got;
    }
  }
  struct Row32 {
    const char* fn;
    float x, y, want;
  };
  const Row32 rows32[] = {
      {"exp2_f32", 3.0f, 0, 8.0f},
      {"log2_f32", 4.0f, 0, 2.0f},
      {"pow_f32", 2.0f, 3.0f, 8.0f},
      {"exp_f32", 0.0f, 0, 1.0f},
      {"exp_f32", 89.0f, 0, INFINITY},
      {"log_f32", 0.0f, 0, -INFINITY},
  };
  for (const Row32& row : rows32) {
    std::vector<uint64_t> args{b32(row.x)};
    if (std::string(row.fn) == "pow_f32") args.push_back(b32(row.y));
    EXPECT_EQ(run(row.fn, args) & 0xFFFFFFFF, b32(row.want)) << row.fn << "(" << row.x << ", " << row.y << ")";
  }
}

// Random arguments over each function's useful range, against the C library
// (within one unit in the last place; the reductions keep the error of
// exp and log below one, pow's double-double logarithm well below).
TEST_F(StdMathf, RandomArgumentsMatchTheHostWithinOneUlp) {
  std::mt19937_64 rng(0x3a7f);
  std::uniform_real_distribution<double> exp_range(-745.0, 709.7);
  std::uniform_real_distribution<double> exp2_range(-1074.0, 1023.9);
  std::uniform_real_distribution<double> small(-2.0, 2.0);
  std::uniform_real_distribution<double> pow_y(-60.0, 60.0);
  for (int i = 0; i < 400; i++) {
    double x = i % 4 == 0 ? small(rng) : exp_range(rng);
    double want = std::exp(x);
    double got = run64("exp_f64", x);
    uint64_t e = ulps(got, want);
    EXPECT_LE(e, 1u) << "exp(" << x << ") = " << got << ", host " << want;

    double x2 = i % 4 == 0 ? small(rng) : exp2_range(rng);
    want = std::exp2(x2);
    got = run64("exp2_f64", x2);
    e = ulps(got, want);
    EXPECT_LE(e, 1u) << "exp2(" << x2 << ") = " << got << ", host " << want;

    // Any positive pattern, subnormals included; every fourth one near 1,
    // where log loses the most digits.
    double lx = f64_of(rng() % 0x7FF0000000000000);
    if (i % 4 == 0) lx = 1.0 + small(rng) / 64;
    want = std::log(lx);
    got = run64("log_f64", lx);
    e = ulps(got, want);
    EXPECT_LE(e, 1u) << "log(" << lx << ") = " << got << ", host " << want;
    want = std::log2(lx);
    got = run64("log2_f64", lx);
    e = ulps(got, want);
    EXPECT_LE(e, 1u) << "log2(" << lx << ") = " << got << ", host " << want;

    // pow with results in the normal range, and integer powers of negative
    // bases.
    double px = std::exp(small(rng) * 8), py = pow_y(rng);
    if (i % 5 == 0) {
      px = -px;
      py = std::round(py);
    }
    want = std::pow(px, py);
    if (std::fabs(want) < 0x1p-1022 || std::isinf(want)) continue;
    got = f64_of(run("pow_f64", {b64(px), b64(py)}));
    e = ulps(got, want);
    EXPECT_LE(e, 1u) << "pow(" << px << ", " << py << ") = " << got << ", host " << want;
  }
}

// The f32 forms are the f64 results rounded once: the same bits as rounding
// the f64 form's result on the host, and within one f32 ulp of the C
// library's float functions.
TEST_F(StdMathf, SingleFormsRoundTheDoubleResultOnce) {
  std::mt19937_64 rng(0x5eed);
  std::uniform_real_distribution<float> range(-80.0f, 80.0f);
  std::uniform_real_distribution<float> positive(1e-30f, 1e30f);
  for (int i = 0; i < 200; i++) {
    float x = range(rng);
    float lx = i % 2 == 0 ? positive(rng) : std::fabs(range(rng));
    float y = range(rng) / 8;
    struct Case {
      const char* single;
      const char* dbl;
      float arg;
      float host;
    };
    const Case cases[] = {
        {"exp_f32", "exp_f64", x, std::exp(x)},
        {"exp2_f32", "exp2_f64", x, std::exp2(x)},
        {"log_f32", "log_f64", lx, std::log(lx)},
        {"log2_f32", "log2_f64", lx, std::log2(lx)},
    };
    for (const Case& k : cases) {
      float got = f32_of(run(k.single, {b32(k.arg)}));
      float rounded = static_cast<float>(run64(k.dbl, static_cast<double>(k.arg)));
      EXPECT_EQ(b32(got), b32(rounded)) << k.single << "(" << k.arg << ")";
      if (std::isfinite(k.host) && std::fabs(k.host) >= 0x1p-126f) {
        EXPECT_LE(ulps(got, k.host), 1u) << k.single << "(" << k.arg << ") = " << got << ", host " << k.host;
      }
    }
    float got = f32_of(run("pow_f32", {b32(lx), b32(y)}));
    double d = f64_of(run("pow_f64", {b64(lx), b64(y)}));
    EXPECT_EQ(b32(got), b32(static_cast<float>(d))) << "pow_f32(" << lx << ", " << y << ")";
  }
}

// Lane counts and element types of the vector forms.
struct Shape {
  const char* suffix;
  const char* element;
  uint32_t lanes;
};
const Shape kShapes[] = {{"f64x4", "f64", 4}, {"f64x2", "f64", 2}, {"f32x4", "f32", 4}, {"f32x8", "f32", 8}};
const char* const kFunctions[] = {"exp", "exp2", "log", "log2", "pow"};

// `<fn>_<shape>(x0, .., y0, .., k)`: lane k of the vector form on vectors
// made of the arguments (the y lanes for pow only).
std::string vector_source() {
  std::string s = "use mathf;\n";
  for (const Shape& sh : kShapes) {
    for (const char* fn : kFunctions) {
      bool two = std::string(fn) == "pow";
      std::string name = std::string(fn) + "_" + sh.suffix, params, xs, ys;
      for (uint32_t i = 0; i < sh.lanes; i++) {
        params += std::string(sh.element) + " x" + std::to_string(i) + ", ";
        xs += (i ? ", x" : "x") + std::to_string(i);
      }
      for (uint32_t i = 0; two && i < sh.lanes; i++) {
        params += std::string(sh.element) + " y" + std::to_string(i) + ", ";
        ys += (i ? ", y" : "y") + std::to_string(i);
      }
      s += std::string(sh.element) + " " + name + "(" + params + "usz k) {\n";
      s += "    " + std::string(sh.suffix) + " x = " + sh.suffix + "(" + xs + ");\n";
      if (two) s += "    " + std::string(sh.suffix) + " y = " + sh.suffix + "(" + ys + ");\n";
      s += "    " + std::string(sh.suffix) + " r;\n";
      s += "    mathf." + name + "(x, " + (two ? "y, " : "") + "out r);\n    ret r[k];\n}\n";
    }
  }
  for (const char* fn : kFunctions) {
    bool two = std::string(fn) == "pow";
    s += "f64 " + std::string(fn) + "_f64(f64 x" + (two ? ", f64 y" : "") + ") { ret mathf." + fn + "_f64(x" +
         (two ? ", y" : "") + "); }\n";
  }
  return s;
}

// Every lane of every vector form is the scalar f64 result for that lane's
// arguments (rounded once to f32 for f32 lanes), special operands included.
TEST(StdMathfVectors, EveryLaneIsTheScalarResult) {
  Interp in;
  in.program().st()->options.simd_scalar = 1;
  ASSERT_TRUE(in.open(vector_source(), interp_test::generous_limits()));
  auto call = [&](const std::string& fn, const std::vector<uint64_t>& args) {
    ir::InterpResult r = in.call(fn, args);
    EXPECT_EQ(r.fault, 0u) << fn << " faulted: " << interp_test::fault_name(r.fault);
    return r.word0;
  };
  std::mt19937_64 rng(0x7ec);
  std::uniform_real_distribution<double> range(-30.0, 30.0);
  const double specials[] = {0.0, -0.0, 1.0, -2.0, INFINITY, -INFINITY, NAN, 0.5};
  for (int round = 0; round < 6; round++) {
    for (const Shape& sh : kShapes) {
      bool single = std::string(sh.element) == "f32";
      for (const char* fn : kFunctions) {
        bool two = std::string(fn) == "pow";
        std::vector<double> x(sh.lanes), y(sh.lanes);
        for (uint32_t i = 0; i < sh.lanes; i++) {
          x[i] = round == 0 ? specials[(i + 3 * round) % 8] : range(rng);
          if (std::string(fn).rfind("log", 0) == 0 && round > 1) x[i] = std::fabs(x[i]);
          y[i] = round == 1 ? specials[(i + 5) % 8] : range(rng) / 4;
          if (single) {
            x[i] = static_cast<float>(x[i]);
            y[i] = static_cast<float>(y[i]);
          }
        }
        std::vector<uint64_t> args;
        for (double v : x) args.push_back(single ? b32(static_cast<float>(v)) : b64(v));
        for (uint32_t i = 0; two && i < sh.lanes; i++) args.push_back(single ? b32(static_cast<float>(y[i])) : b64(y[i]));
        args.push_back(0);
        for (uint32_t k = 0; k < sh.lanes; k++) {
          args.back() = k;
          std::vector<uint64_t> scalar_args{b64(x[k])};
          if (two) scalar_args.push_back(b64(y[k]));
          uint64_t want = call(std::string(fn) + "_f64", scalar_args);
          if (single) want = b32(static_cast<float>(f64_of(want)));
          uint64_t got = call(std::string(fn) + "_" + sh.suffix, args);
          if (single) got &= 0xFFFFFFFF;
          EXPECT_EQ(got, want) << fn << "_" << sh.suffix << " lane " << k << " of " << x[k] << ", " << y[k];
        }
      }
    }
  }
}

}  // namespace
}  // namespace ir_std_mathf_test
