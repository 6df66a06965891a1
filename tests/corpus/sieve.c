// The C twin of sieve.zr.
#include <inttypes.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Sieves the numbers below 2000 and packs the prime count, times a million, plus their sum.
static uint64_t check(void) {
  bool composite[2000] = {0};
  uint64_t count = 0;
  uint64_t sum = 0;
  for (size_t i = 2; i < 2000; i++) {
    if (composite[i]) continue;
    count += 1;
    sum += (uint64_t)i;
    // Multiples below i * i have a smaller prime factor and are already marked.
    for (size_t j = i * i; j < 2000; j += i) composite[j] = true;
  }
  return count * 1000000 + sum;
}

int main(void) {
  printf("%" PRIx64 "\n", check());
  return 0;
}
