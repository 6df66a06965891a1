/*
 * Folds the results of fused multiply-add, square root, remainder, half-precision and bit-count
 * operations into one printed hash, scaling fractions up first so that low digits survive the
 * integer conversion.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
/* C twin of float_builtins.zr; _Float16 rounds after every operation. */
static double fused(double a, double b, double c) { return fma(a, b, c); }
/* Remainder with the sign of the divisor: for -1 and 3, fmod gives -1, and adding 3 gives 2. */
static double wrap(double a, double b) {
  double r = fmod(a, b);
  if (r != 0 && (r < 0) != (b < 0)) r += b;
  return r;
}
int main(void) {
  volatile double a = 0.1;
  uint64_t h = 0;
  double r = fused(a, 10.0, -1.0);
  h = h * 31 + (uint64_t)(r * 1.0e20);
  h = h * 31 + (uint64_t)(sqrt(2.0) * 1.0e9);
  h = h * 31 + (uint64_t)(fmod(7.5, a * 20.0) * 1000.0);
  h = h * 31 + (uint64_t)wrap(-1.0, 3.0);
  float x = 5.5f;
  h = h * 31 + (uint64_t)(fmodf(x, 2.0f) * 10.0f);
  _Float16 t = (_Float16)2048.0;
  /* 2049 needs 12 significant bits, so it rounds back to 2048. */
  t = (_Float16)((float)t + 1.0f);
  h = h * 31 + (uint64_t)(float)t;
  _Float16 q = (_Float16)a;
  q = (_Float16)((float)q * 3.0f);
  q = (_Float16)((float)q - 0.25f);
  h = h * 31 + (uint64_t)((float)q * 1.0e6f);
  if ((float)q < (float)(_Float16)0.1) h += 1;
  uint32_t bits = 0xF0F0;
  h = h * 31 + (uint64_t)__builtin_popcount(bits) + (uint64_t)__builtin_clz(bits) * 100 +
      (uint64_t)__builtin_ctz(bits) * 10000;
  printf("%016llx\n", (unsigned long long)h);
  return 0;
}
