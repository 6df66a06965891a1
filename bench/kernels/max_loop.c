// The C twin of max_loop.zr.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

// Sums Collatz step counts in a wrapping checksum.
static uint64_t steps(uint64_t start) {
  uint64_t n = start, k = 0;
  // A start of 1 gives 0 steps; 0 would loop forever, since it halves to itself.
  while (n != 1) {
    n = n % 2 == 0 ? n / 2 : 3 * n + 1;
    k += 1;
  }
  return k;
}

int main(int argc, char **argv) {
  (void)argv;
  uint64_t seed = (uint64_t)argc;
  uint64_t s = 0;
  for (uint64_t i = 1; i < 300000; i++) s = s * 7 + steps(i + seed);
  printf("%" PRIx64 "\n", s);
  return 0;
}
