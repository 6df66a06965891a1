// The C twin of loop_hoist.zr.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

// Hashes the results of loops that mix unchanging expressions with ones altered midway, some
// through a pointer. mix multiplies before its xor, so the order of calls shapes the printed
// value.
static uint64_t mix(uint64_t s, uint64_t v) { return s * 1000003 ^ v; }
static void bump(uint64_t *v) { *v = *v * 5 + 1; }

static uint64_t check(void) {
  uint32_t cells[256];
  for (size_t i = 0; i < 256; i++) cells[i] = (uint32_t)i * 2654435761u;
  uint64_t s = 0;
  for (size_t y = 0; y < 16; y++) {
    for (size_t x = 0; x < 16; x++) {
      cells[y * 16 + x] = cells[y * 16 + x] ^ (uint32_t)((y * 16) & 0x5A);
      s = mix(s, cells[y * 16 + x]);
    }
  }
  uint64_t k = 3;
  uint64_t *p = &k;
  uint64_t base = 11;
  uint64_t step = 2;
  for (uint64_t r = 0; r < 40; r++) {
    // k also changes through p. The first two rounds give 21 + 33 + 4 = 58, then k is 4 and step
    // 3, giving 70.
    uint64_t t = k * 7 + base * 3 + step * step;
    s = mix(s, t);
    if ((r & 3) == 1) *p = *p + r;
    if ((r & 7) == 2) bump(&base);
    if ((r & 1) == 1) step = step + r;
  }
  for (uint64_t d = 0; d < 3; d++) {
    uint64_t n = 1000;
    for (uint64_t i = 0; i < 20; i++) {
      // The first pass has d = 0, so the division must stay behind this test.
      if (d != 0) s = mix(s, (n + i) / d + n % d);
      s = mix(s, (d << 3) + i);
    }
  }
  uint64_t zero = s & 0;
  for (uint64_t i = 0; i < zero; i++) s = mix(s, (zero + 5) * 9 + i);
  uint64_t limit = 9;
  uint64_t j = 0;
  while (j < limit * 3 - 2) {
    s = mix(s, j * (limit + 1));
    j += 1;
  }
  uint8_t a = 200;
  uint8_t b = 100;
  uint32_t acc = 0;
  // The cast wraps 300 to 44 on each pass.
  for (uint32_t i = 0; i < 5; i++) acc = acc * 3 + (uint8_t)(a + b) + i;
  s = mix(s, acc);
  return s;
}

int main(void) {
  printf("%" PRIx64 "\n", check());
  return 0;
}
