// The C twin of grid.zr.
#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Repeatedly rewrites a 256 by 256 grid in place, row by row, summing each value before its shift.
static uint64_t grid(uint32_t k, uint32_t rounds) {
  // Static storage keeps these 256 KiB off the stack; the fill below resets every cell on each
  // call.
  static uint32_t cells[65536];
  for (size_t i = 0; i < 65536; i++) cells[i] = ((uint32_t)i * 2654435761u) ^ k;
  uint64_t s = 0;
  uint32_t scale = k * 3 + 1;
  for (uint32_t r = 0; r < rounds; r++) {
    for (size_t y = 0; y < 256; y++) {
      for (size_t x = 0; x < 256; x++) {
        uint32_t v = cells[y * 256 + x] * scale + r;
        cells[y * 256 + x] = v >> 3;
        s += (uint64_t)v;
      }
    }
  }
  return s;
}

int main(int argc, char **argv) {
  (void)argv;
  uint64_t s = grid((uint32_t)argc, 400);
  printf("%" PRIx64 "\n", s);
  return 0;
}
