// The C twin of u32_vars.zr.
#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Hashes 32-bit arithmetic that wraps modulo 2^32, widening to 64 bits only when mixing. Cells
// carry over between rounds, and bias changes after each.
static uint64_t mix(uint64_t s, uint64_t v) { return s * 1000003 ^ v; }

static uint64_t check(void) {
  uint32_t cells[64];
  for (size_t i = 0; i < 64; i++) cells[i] = (uint32_t)i * 2654435761u;
  uint64_t s = 0;
  // This is 2^32 - 5, so multiplying by it acts as times -5 and subtracting it adds 5.
  uint32_t scale = 4294967291u;
  uint32_t bias = 4000000000u;
  for (uint32_t r = 0; r < 7; r++) {
    for (size_t y = 0; y < 8; y++) {
      for (size_t x = 0; x < 8; x++) {
        uint32_t v = cells[y * 8 + x] * scale + r;
        uint32_t w = (v ^ bias) - scale;
        uint32_t m = (w | r) & (v + bias);
        cells[y * 8 + x] = (v >> 3) + m;
        s = mix(s, (uint64_t)v);
        s = mix(s, (uint64_t)w + (uint64_t)m);
        if (w > v) s = mix(s, (uint64_t)(w / (r + 1)));
        // The mask keeps the index within the 64 cells.
        s = mix(s, (uint64_t)cells[m & 63]);
      }
    }
    bias = bias * 3 + r;
  }
  // Six increments wrap c to 0, halfway through the loop.
  uint32_t c = 4294967290u;
  uint32_t t = 0;
  for (uint32_t k = 0; k < 12; k++) {
    t = t + c * k;
    c = c + 1;
    s = mix(s, (uint64_t)t + (uint64_t)c);
  }
  return s;
}

int main(void) {
  printf("%" PRIx64 "\n", check());
  return 0;
}
