// The C twin of loop_invariants.zr.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

// Runs three rounds over an 8 by 8 grid, rewriting cells while scale and base change, and hashes
// each step. Later rounds read what earlier ones stored, so order matters.
static uint64_t mix(uint64_t s, uint64_t v) { return s * 1000003 ^ v; }
static void shift(uint32_t *base, uint32_t by) { *base = *base * 3 + by; }

static uint64_t check(void) {
  uint32_t cells[64];
  for (size_t i = 0; i < 64; i++) cells[i] = (uint32_t)i * 2654435761u;
  uint32_t scale = 5;
  uint32_t base = 7;
  uint32_t *p = &scale;
  uint64_t s = 0;
  for (uint32_t r = 0; r < 3; r++) {
    for (size_t y = 0; y < 8; y++) {
      for (size_t x = 0; x < 8; x++) {
        uint32_t v = cells[y * 8 + x] * scale + base;
        cells[y * 8 + x] = v >> 3;
        s = mix(s, (uint64_t)v + (uint64_t)scale);
        // p points at scale, so the next line must reload it rather than reuse the value that made
        // v.
        if ((v & 15) == 0) *p = *p + 1;
        s = mix(s, (uint64_t)(cells[y * 8 + x] * scale));
      }
      shift(&base, (uint32_t)y);
      s = mix(s, (uint64_t)base);
    }
  }
  return s;
}

int main(void) {
  printf("%" PRIx64 "\n", check());
  return 0;
}
