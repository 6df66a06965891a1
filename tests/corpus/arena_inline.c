// The C twin of arena_inline.zr, with the arena's alloc as the mem module
// describes it.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct arena {
  uint8_t *base;
  size_t used;
  size_t cap;
};

// Bump allocator: a refused request returns NULL with *len 0 and leaves used as it was.
static uint8_t *arena_alloc(struct arena *a, size_t size, size_t align, size_t *len) {
  *len = 0;
  if (size == 0 || align == 0 || (align & (align - 1)) != 0) return NULL;
  // Negating the address and masking gives the distance to the next multiple: an address ending in
  // 5 with align 16 needs 11 bytes.
  size_t pad = (~((size_t)a->base + a->used) + 1) & (align - 1);
  if (pad > a->cap - a->used) return NULL;
  size_t start = a->used + pad;
  // Subtracting from cap avoids the overflow that start + size would have for a huge size.
  if (size > a->cap - start) return NULL;
  a->used = start + size;
  *len = size;
  return a->base + start;
}

static uint64_t mix(uint64_t s, uint64_t v) { return s * 1000003 ^ v; }

// Cycles through 1 to 64, then four invalid alignments, then 2^31.
static size_t align_at(size_t i) {
  size_t k = i % 12;
  if (k < 7) return (size_t)1 << k;
  if (k == 7) return 0;
  if (k == 8) return 3;
  if (k == 9) return 6;
  if (k == 10) return 12;
  return (size_t)1 << 31;
}

static uint64_t check(void) {
  uint8_t *region = aligned_alloc(4096, 4096);
  if (region == NULL) return 1;
  memset(region, 0, 4096);
  struct arena a = {region, 0, 4096};
  size_t len;
  uint8_t *first = arena_alloc(&a, 1, 64, &len);
  size_t origin = (size_t)first;
  size_t used0 = a.used;
  a.cap = used0 + 1000;
  uint64_t s = 0;
  for (size_t i = 0; i < 400; i++) {
    size_t size = (i * 7) % 23;
    if (i % 50 == 49) size = (size_t)0 - 1;
    size_t before = a.used;
    uint8_t *p = arena_alloc(&a, size, align_at(i), &len);
    size_t at = (size_t)p;
    if (len == 0) {
      if (at != 0 || a.used != before) return 2;
      s = mix(s, 7);
    } else {
      if (p[0] != 0 || p[len - 1] != 0) return 3;
      p[0] = (uint8_t)i;
      p[len - 1] = (uint8_t)(i + 1);
      // Hashes the offset, not the address, so the result does not depend on where the region
      // lies.
      s = mix(s, at - origin);
      s = mix(s, len);
    }
    s = mix(s, a.used - used0);
  }
  // Here cap is 1001, so used becomes 998; aligning to 16 needs 10 bytes but 3 remain, and all
  // four requests fail.
  a.used = a.cap - 3;
  size_t left = 0;
  for (size_t j = 0; j < 4; j++) {
    arena_alloc(&a, 1, 16, &len);
    left += len;
    s = mix(s, a.cap - a.used);
  }
  s = mix(s, left);
  free(region);
  return s;
}

int main(void) {
  printf("%" PRIx64 "\n", check());
  return 0;
}
