// The C twin of recursion.zr.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

// Times two recursions: a doubly branching one and a deeply nested one.
static uint64_t fib(uint64_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static uint64_t ack(uint64_t m, uint64_t n) {
  if (m == 0) return n + 1;
  if (n == 0) return ack(m - 1, 1);
  return ack(m - 1, ack(m, n - 1));
}

int main(int argc, char **argv) {
  (void)argv;
  uint64_t seed = (uint64_t)argc;
  // With argc 1 this is fib(31) * 100000 + 4003, as ack(2, n) is 2n + 3.
  uint64_t s = fib(30 + seed) * 100000 + ack(2, 1999 + seed);
  printf("%" PRIx64 "\n", s);
  return 0;
}
