// The C twin of float_edges.zr: the same checksum with the conversions the
// x86-64 instructions define (NaN and out-of-range values give
// 0x8000000000000000; unsigned values from 2^63 up convert too).
#include <emmintrin.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

// The intrinsic is used because a C cast of NaN or an out-of-range value is undefined.
static uint64_t to_i64(double d) { return (uint64_t)_mm_cvttsd_si64(_mm_set_sd(d)); }
static uint64_t to_i64f(float f) { return (uint64_t)_mm_cvttss_si64(_mm_set_ss(f)); }
static uint64_t to_u64(double d) {
  const double two63 = 9223372036854775808.0;
  // Written as a negated >= so that NaN, which fails every ordered comparison, takes the signed
  // path.
  if (!(d >= two63)) return to_i64(d);
  uint64_t r = to_i64(d - two63);
  // For 2^63 + 4096 the signed conversion gives 4096, and the flip restores the top bit. From 2^64
  // up the conversion already returns the out-of-range value, which is kept; flipping it would
  // give 0.
  return (r >> 63) ? r : r ^ (UINT64_C(1) << 63);
}
static uint64_t to_u64f(float f) {
  const float two63 = 9223372036854775808.0f;
  if (!(f >= two63)) return to_i64f(f);
  uint64_t r = to_i64f(f - two63);
  return (r >> 63) ? r : r ^ (UINT64_C(1) << 63);
}
static double fdiv(double a, double b) { return a / b; }
static float div32(float a, float b) { return a / b; }
static uint64_t bit(int b) { return b ? 1 : 0; }
// Packs six comparisons into bits 0 to 5. NaN operands give 32, since only != holds; a smaller
// first operand gives 1 + 2 + 32 = 35.
static uint64_t cmp6(double a, double b) {
  return bit(a < b) | bit(a <= b) << 1 | bit(a > b) << 2 | bit(a >= b) << 3 | bit(a == b) << 4 | bit(a != b) << 5;
}
static uint64_t cmp6f(float a, float b) {
  return bit(a < b) | bit(a <= b) << 1 | bit(a > b) << 2 | bit(a >= b) << 3 | bit(a == b) << 4 | bit(a != b) << 5;
}
static uint64_t mix(uint64_t s, uint64_t v) { return s * 1000003 ^ v; }

int main(void) {
  // volatile keeps the compiler from working out the divisions by zero in advance.
  volatile double zero = 0.0;
  double one = 1.0;
  double nan = fdiv(zero, zero);
  double inf = fdiv(one, zero);
  double negzero = -zero;
  double neginf = fdiv(one, negzero);
  double two63 = 9223372036854775808.0;
  double two64 = two63 * 2.0;
  uint64_t s = 0;
  s = mix(s, cmp6(nan, nan));
  s = mix(s, cmp6(nan, one));
  s = mix(s, cmp6(one, nan));
  // Negative and positive zero compare equal, giving 2 + 8 + 16 = 26.
  s = mix(s, cmp6(negzero, zero));
  s = mix(s, cmp6(inf, neginf));
  s = mix(s, cmp6(one, inf));
  s = mix(s, bit(neginf < zero));
  s = mix(s, to_i64(nan));
  s = mix(s, to_i64(inf));
  s = mix(s, to_i64(neginf));
  s = mix(s, to_i64(two63));
  s = mix(s, to_i64(-two63));
  s = mix(s, to_i64(-one * 1.5));
  s = mix(s, to_u64(two63));
  s = mix(s, to_u64(two63 + 4096.0));
  s = mix(s, to_u64(two64));
  s = mix(s, to_u64(nan));
  s = mix(s, to_u64(inf));
  s = mix(s, to_u64(-one));
  s = mix(s, to_u64(-two63));
  s = mix(s, to_u64(negzero));
  // Truncates to 2, and to -2 on the next line, where the sign extension fills the upper 32 bits.
  s = mix(s, (uint64_t)(int64_t)(int32_t)to_i64(one * 2.9));
  s = mix(s, (uint64_t)(int64_t)(int32_t)to_i64(-one * 2.9));
  uint64_t big = UINT64_C(18446744073709551615);
  uint64_t odd = UINT64_C(9223372036854775809);
  // 2^64 - 1 has no exact double and rounds up to 2^64.
  s = mix(s, bit((double)big == two64));
  // Doubles at 2^63 lie 2048 apart, so the extra 1 is lost.
  s = mix(s, bit((double)odd == two63));
  s = mix(s, to_u64((double)(odd - 2) / 1024.0));
  s = mix(s, bit((float)big == (float)two64));
  s = mix(s, to_u64((double)(int64_t)-7 * -3.0));
  volatile float z32 = 0.0f;
  float nan32 = div32(z32, z32);
  float inf32 = div32(1.0f, z32);
  s = mix(s, cmp6f(nan32, nan32));
  s = mix(s, cmp6f(-z32, z32));
  s = mix(s, to_i64f(nan32));
  s = mix(s, to_u64f(inf32));
  s = mix(s, to_u64f((float)two63));
  s = mix(s, to_u64f(1.5f * 3.25f));
  s = mix(s, bit(fdiv(one, -negzero) == inf));
  // inf - inf is NaN, which differs from itself, so this bit is 1.
  s = mix(s, bit(inf - inf != inf - inf));
  s = mix(s, to_u64((double)0.1f * 1000000000000.0));
  printf("%" PRIx64 "\n", s);
  return 0;
}
