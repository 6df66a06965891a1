// The C twin of sieve.zr.
#include <inttypes.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Sieve of Eratosthenes, combining the count and sum of primes below limit, which must not exceed
// 100000, the array's size.
static uint64_t sieve(size_t limit) {
  bool composite[100000] = {0};
  uint64_t count = 0, sum = 0;
  for (size_t i = 2; i < limit; i++) {
    if (composite[i]) continue;
    count += 1;
    sum += (uint64_t)i;
    // Smaller multiples of i have a smaller prime factor and are already marked.
    for (size_t j = i * i; j < limit; j += i) composite[j] = true;
  }
  return count * 1000000 + sum;
}

int main(int argc, char **argv) {
  (void)argv;
  size_t seed = (size_t)argc;
  uint64_t s = 0;
  for (size_t r = 0; r < 300; r++) s = s * 3 + sieve(100000 - ((seed + r) & 63));
  printf("%" PRIx64 "\n", s);
  return 0;
}
