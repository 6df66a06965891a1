// The C twin of float_helper.zr.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

// Small floating-point helpers called in a tight loop, each result feeding the next iteration.
static double lerp(double a, double b, double t) { return a + (b - a) * t; }
static double clamp(double x, double lo, double hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}
static float half(float x) { return x * 0.5f; }

int main(int argc, char **argv) {
  (void)argv;
  double acc = 0.0;
  float small = 1.0f;
  // With argc 1, t is 0.001, so acc moves a thousandth of the way to its target.
  double t = (double)argc / 1000.0;
  for (uint32_t i = 0; i < 30000000; i++) {
    acc = clamp(lerp(acc, (double)(i & 1023), t), -1000.0, 1000.0);
    // Halving before adding at most 7 keeps small below 14.
    small = half(small) + (float)(i & 7);
  }
  uint64_t s = (uint64_t)(int64_t)(acc * 65536.0) ^ (uint64_t)(int64_t)(small * 1024.0f);
  printf("%" PRIx64 "\n", s);
  return 0;
}
