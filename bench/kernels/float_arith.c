// The C twin of float_arith.zr.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

// Mixed float, double and integer arithmetic, with both accumulators fed back into the next step's
// arguments.
static double poly(double x, int64_t k, float y, double z, uint32_t n, double w, float v) {
  return x * 3.5 - (double)k / 7.0 + (double)y * z + (double)n - w / 3.0 + (double)v;
}
static float scale(float a, float b) { return a * b + a / b - b; }
static double neg(double a) { return -a; }

int main(int argc, char **argv) {
  (void)argv;
  double acc = 0.0;
  float acc32 = 1.0f;
  uint64_t s = 0;
  uint32_t end = 3000000 + (uint32_t)argc;
  // Starting at 1 keeps the division by i defined; scale's divisor is 1 to 7.
  for (uint32_t i = 1; i < end; i++) {
    double x = (double)i * 0.37;
    acc = acc + poly(x, (int64_t)i - 100, (float)x / 3.0f, neg(x), i, acc / 1024.0, acc32);
    acc32 = scale(acc32, (float)(i % 7 + 1)) / (float)i;
    if (acc > 1000000.0) acc = acc / 3.0;
    // Going through int64_t matters for negative values, whose direct conversion to uint64_t is
    // undefined.
    s = s * 31 + (uint64_t)(int64_t)(acc * 16.0) + (uint64_t)(int64_t)(acc32 * 65536.0f);
  }
  printf("%" PRIx64 "\n", s);
  return 0;
}
