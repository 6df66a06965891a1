// The C twin of float_inline.zr: the same helpers on the same patterns,
// written so that every operation keeps its operand order.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static uint64_t mix(uint64_t s, uint64_t v) { return s * 1000003 ^ v; }
static double from64(uint64_t b) { double d; memcpy(&d, &b, 8); return d; }
static float from32(uint32_t b) { float f; memcpy(&f, &b, 4); return f; }
static uint64_t bits(double d) { uint64_t b; memcpy(&b, &d, 8); return b; }
static uint32_t bits32(float f) { uint32_t b; memcpy(&b, &f, 4); return b; }
// gcc -O0 computes a + x with x as the first operand of addsd, so the
// operand order is kept through a temporary: the first NaN operand wins.
static double lerp(double a, double b, double t) {
  double step = (b - a) * t;
  double sum = a;
  sum += step;
  return sum;
}
static double clamp(double x, double lo, double hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}
static double flip(double a) { return -a; }
static float half(float x) { return x * 0.5f; }
static float narrow(double a) { return (float)a; }
static double widen(float a) { return (double)a; }
static int less(double a, double b) { return a < b; }

static uint64_t check(void) {
  static const uint64_t p[10] = {0,
                                 0x8000000000000000ull,
                                 0x3FF0000000000000ull,
                                 0xBFF8000000000000ull,
                                 0x7FF0000000000000ull,
                                 0xFFF0000000000000ull,
                                 0x7FF8000000000456ull,
                                 0x7FF0000000000123ull,
                                 0x0000000000000001ull,
                                 0xC08F400000000000ull};
  static const uint32_t q[5] = {0x80000000u, 0x3F800000u, 0x7F800001u, 0xFFC01234u, 0x00000001u};
  uint64_t s = 0;
  double acc = 0.0;
  for (int i = 0; i < 10; i++) {
    double a = from64(p[i]);
    for (int j = 0; j < 10; j++) {
      double b = from64(p[j]);
      s = mix(s, bits(lerp(a, b, 0.25)));
      s = mix(s, bits(clamp(a, flip(b), b)));
      s = mix(s, bits(flip(a) - b));
      if (less(a, b)) s = mix(s, 1);
      acc = lerp(acc, b, 0.5);
    }
    for (int k = 0; k < 5; k++) {
      float c = from32(q[k]);
      s = mix(s, (uint64_t)bits32(half(narrow(a)) - half(c)));
      s = mix(s, bits(widen(c) * a));
    }
  }
  s = mix(s, bits(acc));
  s = mix(s, bits(clamp(-0.0, 0.0, 1.0)));
  s = mix(s, bits(clamp(0.0, -0.0, -0.0)));
  return s;
}

int main(void) {
  printf("%" PRIx64 "\n", check());
  return 0;
}
