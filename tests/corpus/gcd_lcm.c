// The C twin of gcd_lcm.zr.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

// Folds gcd plus lcm (a * b / gcd) for pairs from 1 to 39 into a wrapping base-3 hash printed in
// hex.
static uint64_t gcd(uint64_t x, uint64_t y) {
  uint64_t a = x, b = y;
  while (b != 0) {
    uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

int main(void) {
  uint64_t s = 0;
  for (uint64_t a = 1; a < 40; a++)
    for (uint64_t b = 1; b < 40; b++) s = s * 3 + gcd(a, b) + a * b / gcd(a, b);
  printf("%" PRIx64 "\n", s);
  return 0;
}
