// The C twin of gcd_lcm.zr.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

// Sums Euclid's gcd and an lcm-like quotient over all pairs below 1200.
static uint64_t gcd(uint64_t x, uint64_t y) {
  uint64_t a = x, b = y;
  while (b != 0) {
    // When x < y the first step swaps them: (12, 18), (18, 12), (12, 6), (6, 0).
    uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

int main(int argc, char **argv) {
  (void)argv;
  uint64_t seed = (uint64_t)argc;
  uint64_t s = 0;
  for (uint64_t a = 1; a < 1200; a++)
    for (uint64_t b = 1; b < 1200; b++) s = s * 3 + gcd(a + seed, b) + a * b / gcd(a, b + seed);
  printf("%" PRIx64 "\n", s);
  return 0;
}
