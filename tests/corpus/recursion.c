// The C twin of recursion.zr.
#include <inttypes.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

// Sums results of double, nested and mutual recursion into one number printed in hex. Each
// recursion stops at a zero or small argument.
static uint64_t fib(uint64_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static uint64_t ack(uint64_t m, uint64_t n) {
  if (m == 0) return n + 1;
  if (n == 0) return ack(m - 1, 1);
  return ack(m - 1, ack(m, n - 1));
}

static bool is_odd(uint32_t n);
static bool is_even(uint32_t n) { return n == 0 ? true : is_odd(n - 1); }
static bool is_odd(uint32_t n) { return n == 0 ? false : is_even(n - 1); }

int main(void) {
  // fib(20) is 6765 and ack(2, 3) is 9, giving 676500900 before the parity terms.
  uint64_t s = fib(20) * 100000 + ack(2, 3) * 100;
  if (is_even(50)) s += 7;
  if (is_odd(33)) s += 11;
  printf("%" PRIx64 "\n", s);
  return 0;
}
