// The C twin of bits.zr.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

// Folds the set-bit count and the mirrored low 14 bits of a changing 64-bit value into a wrapping
// checksum.
static uint32_t popcount(uint64_t x) {
  uint32_t n = 0;
  // Each step clears the lowest set bit, so 12 (1100) goes to 8, then 0, and counts 2.
  for (uint64_t v = x; v != 0; v &= v - 1) n += 1;
  return n;
}

static uint64_t reverse(uint64_t x) {
  uint64_t v = x, r = 0;
  for (uint32_t i = 0; i < 64; i++) {
    r = (r << 1) | (v & 1);
    v >>= 1;
  }
  return r;
}

int main(int argc, char **argv) {
  (void)argv;
  uint64_t s = 0;
  uint64_t v = 0x0123456789abcdefu + (uint64_t)argc;
  for (uint32_t i = 0; i < 1000000; i++) {
    s = s * 65 + (uint64_t)popcount(v) + (reverse(v) >> 50);
    v = v * 0x9e3779b97f4a7c15u + 1;
  }
  printf("%" PRIx64 "\n", s);
  return 0;
}
