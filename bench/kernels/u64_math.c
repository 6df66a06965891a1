// The C twin of u64_math.zr.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

// Xorshift values drive 64-bit division, remainder and signed and unsigned comparisons.
int main(int argc, char **argv) {
  (void)argv;
  uint64_t x = 88172645463325252u ^ (uint64_t)argc;
  uint64_t s = 0;
  for (uint32_t i = 0; i < 10000000; i++) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Setting the low bit keeps the divisor nonzero; it stays below 2^31.
    uint64_t d = (x >> 33) | 1;
    s += x / d + x % d;
    if (x > s) s ^= x;
    if ((int64_t)x < 0) s += 1;
  }
  printf("%" PRIx64 "\n", s);
  return 0;
}
