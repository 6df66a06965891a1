// Shared pieces of the exact-arithmetic tests: seeded generators of float bit
// patterns biased toward the classes where rounding code goes wrong, the
// host's SSE instructions as the reference (through inline assembly, so the
// compiler can neither fold nor reorder the operands), sample counts scaled
// for sanitizer builds, and a parallel loop for the long sweeps.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace float_testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr uint64_t SAMPLE_DIVISOR = 8;
#else
inline constexpr uint64_t SAMPLE_DIVISOR = 1;
#endif

// A sample count for the regular suite: n in a plain build, less under the
// sanitizers, which run the same code several times slower.
inline uint64_t samples(uint64_t n) { return n / SAMPLE_DIVISOR; }

// True when the long sweeps were asked for.
inline bool long_tests() {
  const char* v = std::getenv("ZARN_LONG_TESTS");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

#define SKIP_UNLESS_LONG_TESTS()                \
  do {                                          \
    if (!float_testing::long_tests()) {         \
      GTEST_SKIP() << "set ZARN_LONG_TESTS=1";  \
    }                                           \
  } while (0)

inline double f64(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
inline uint64_t bits64(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}
inline float f32(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
inline uint32_t bits32(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// The SSE reference. In AT&T order "op src, dst" computes dst = dst op src,
// so x is the first source operand, the one whose NaN wins.
inline double hw_add64(double x, double y) { asm("addsd %1, %0" : "+x"(x) : "x"(y)); return x; }
inline double hw_sub64(double x, double y) { asm("subsd %1, %0" : "+x"(x) : "x"(y)); return x; }
inline double hw_mul64(double x, double y) { asm("mulsd %1, %0" : "+x"(x) : "x"(y)); return x; }
inline double hw_div64(double x, double y) { asm("divsd %1, %0" : "+x"(x) : "x"(y)); return x; }
inline double hw_sqrt64(double x) { double r; asm("sqrtsd %1, %0" : "=x"(r) : "x"(x)); return r; }
inline float hw_add32(float x, float y) { asm("addss %1, %0" : "+x"(x) : "x"(y)); return x; }
inline float hw_sub32(float x, float y) { asm("subss %1, %0" : "+x"(x) : "x"(y)); return x; }
inline float hw_mul32(float x, float y) { asm("mulss %1, %0" : "+x"(x) : "x"(y)); return x; }
inline float hw_div32(float x, float y) { asm("divss %1, %0" : "+x"(x) : "x"(y)); return x; }
inline float hw_sqrt32(float x) { float r; asm("sqrtss %1, %0" : "=x"(r) : "x"(x)); return r; }
inline float hw_f64_to_f32(double x) { float r; asm("cvtsd2ss %1, %0" : "=x"(r) : "x"(x)); return r; }
inline double hw_f32_to_f64(float x) { double r; asm("cvtss2sd %1, %0" : "=x"(r) : "x"(x)); return r; }
inline int64_t hw_trunc64(double x) { int64_t r; asm("cvttsd2si %1, %0" : "=r"(r) : "x"(x)); return r; }
inline int64_t hw_trunc32(float x) { int64_t r; asm("cvttss2si %1, %0" : "=r"(r) : "x"(x)); return r; }
inline double hw_from_i64_64(int64_t v) { double r; asm("cvtsi2sdq %1, %0" : "=x"(r) : "r"(v)); return r; }
inline float hw_from_i64_32(int64_t v) { float r; asm("cvtsi2ssq %1, %0" : "=x"(r) : "r"(v)); return r; }

// binary16 through the F16C conversions (round to nearest even, NaNs quieted
// with their payload truncated or widened).
inline bool have_f16c() { return __builtin_cpu_supports("f16c"); }
inline float hw_f16_to_f32(uint16_t h) {
  float r;
  uint32_t in = h;
  asm("vmovd %1, %0\n\tvcvtph2ps %0, %0" : "=&x"(r) : "r"(in));
  return r;
}
inline uint16_t hw_f32_to_f16(float x) {
  uint32_t out;
  asm("vcvtps2ph $0, %1, %%xmm15\n\tvmovd %%xmm15, %0" : "=r"(out) : "x"(x) : "xmm15");
  return uint16_t(out);
}

// Bit patterns of one format, biased toward the edges: zeros, subnormals, the
// smallest and largest exponents, infinities and NaN payloads, all-ones and
// single-bit mantissas. Half of the patterns are plain random bits.
struct PatternGen {
  std::mt19937_64 rng;
  uint32_t mant;
  uint32_t exp;

  PatternGen(uint64_t seed, uint32_t mant_bits, uint32_t exp_bits)
      : rng(seed), mant(mant_bits), exp(exp_bits) {}

  uint64_t below(uint64_t n) { return rng() % n; }
  uint64_t mant_mask() const { return (uint64_t(1) << mant) - 1; }
  uint64_t exp_max() const { return (uint64_t(1) << exp) - 1; }
  uint64_t bias() const { return exp_max() >> 1; }
  uint64_t width_mask() const { return (uint64_t(2) << (mant + exp)) - 1; }

  uint64_t mantissa() {
    uint64_t m = mant_mask();
    switch (below(9)) {
      case 0: return 0;
      case 1: return 1;
      case 2: return m;
      case 3: return m - 1;
      case 4: return uint64_t(1) << (mant - 1);
      // Few significant bits: products and sums land exactly on ties.
      case 5: return (rng() & m) & ~((uint64_t(1) << below(mant)) - 1);
      case 6: return (rng() & m) | (uint64_t(1) << below(mant));
      case 7: return rng() & (uint64_t(0xff) << below(mant - 7));
      default: return rng() & m;
    }
  }

  uint64_t exponent() {
    uint64_t top = exp_max();
    switch (below(8)) {
      case 0: return 0;
      case 1: return 1 + below(3);
      case 2: return top - 1 - below(3);
      case 3: return top;
      case 4: return bias() - 3 + below(7);
      default: return below(top + 1);
    }
  }

  uint64_t assemble(uint64_t sign, uint64_t field, uint64_t m) const {
    return (sign << (mant + exp)) | (field << mant) | (m & mant_mask());
  }

  uint64_t next() {
    if (below(2) == 0) return rng() & width_mask();
    return assemble(below(2), exponent(), mantissa());
  }

  // A partner of x for a binary operation: often of a nearby exponent, or of
  // the same magnitude with a few low bits changed, so that cancellation,
  // alignment by up to ~64 bits and exact ties are all exercised.
  uint64_t partner(uint64_t x) {
    uint64_t field = (x >> mant) & exp_max();
    switch (below(6)) {
      case 0: {
        int64_t f = int64_t(field) + int64_t(below(2 * mant + 10)) - int64_t(mant + 5);
        if (f < 0) f = 0;
        if (f > int64_t(exp_max())) f = int64_t(exp_max());
        return assemble(below(2), uint64_t(f), mantissa());
      }
      case 1:
        return (x ^ (below(2) << (mant + exp)) ^ below(16)) & width_mask();
      default:
        return next();
    }
  }
};

// Runs body(i) for i in [0, count) on every hardware thread; the body must be
// safe to call concurrently and report through the returned failure count.
template <class Body>
uint64_t parallel_count_failures(uint64_t count, Body body) {
  unsigned threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  std::atomic<uint64_t> failures{0};
  std::vector<std::thread> pool;
  uint64_t chunk = (count + threads - 1) / threads;
  for (unsigned t = 0; t < threads; t++) {
    pool.emplace_back([&, t] {
      uint64_t local = 0;
      uint64_t end = (t + 1) * chunk < count ? (t + 1) * chunk : count;
      for (uint64_t i = t * chunk; i < end; i++) local += body(i) ? 0 : 1;
      failures += local;
    });
  }
  for (std::thread& th : pool) th.join();
  return failures.load();
}

}  // namespace float_testing
