// The C twin of max_loop.zr.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

int main(void) {
  uint64_t n = 27;
  uint64_t steps = 0;
  while (n != 1) {
    n = n % 2 == 0 ? n / 2 : 3 * n + 1;
    steps += 1;
  }
  printf("%" PRIx64 "\n", steps);
  return 0;
}
