// The C twin of vec_mix.zr, lane by lane.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

// Eight independent 32-bit lanes run the same wrapping multiply, xor and subtract steps, then are
// folded into one checksum.
int main(int argc, char **argv) {
  (void)argv;
  uint32_t a[8] = {1 + (uint32_t)argc, 2, 3, 4, 5, 6, 7, 8};
  uint32_t b[8], c[8] = {12345, 23456, 34567, 45678, 56789, 67890, 78901, 89012};
  for (int k = 0; k < 8; k++) b[k] = 2654435769u;
  for (uint32_t i = 0; i < 2000000; i++) {
    for (int k = 0; k < 8; k++) {
      a[k] = a[k] * b[k] + c[k];
      // The order matters: c takes the new a, and b then takes both new values.
      c[k] = c[k] ^ a[k];
      b[k] = b[k] - (a[k] & c[k]);
    }
  }
  uint64_t s = 0;
  for (int k = 0; k < 8; k++) s = s * 31 + (uint64_t)a[k] + (uint64_t)c[k] + (uint64_t)b[k];
  printf("%" PRIx64 "\n", s);
  return 0;
}
