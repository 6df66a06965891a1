// The C twin of arena_alloc.zr, with the arena's alloc written as
// std/mem.zr writes it.
#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

// Bump allocation from one 64 KiB region: each round makes 1000 eight-byte allocations, folds the
// stored byte and the fill level into a checksum, then empties the arena by resetting used.
struct arena {
  uint8_t *base;
  size_t used;
  size_t cap;
};

static uint8_t *arena_alloc(struct arena *a, size_t size, size_t align) {
  if (size == 0 || align == 0 || (align & (align - 1)) != 0) return NULL;
  size_t first_free = (size_t)a->base + a->used;
  // Two's complement gives the distance up to the next multiple of align: an address of 13 with
  // align 8 gives 3, an aligned one 0.
  size_t pad = (~first_free + 1) & (align - 1);
  if (pad > a->cap - a->used) return NULL;
  size_t start = a->used + pad;
  // Comparing with the space left, not adding first, keeps a huge size from wrapping.
  if (size > a->cap - start) return NULL;
  a->used = start + size;
  return a->base + start;
}

static uint64_t churn(size_t rounds, size_t seed) {
  // At a 64 KiB boundary, as arena_init maps it.
  uint8_t *block = malloc(2 * 65536);
  if (block == NULL) return 1;
  // Rounding up skips at most 65535 bytes, so the doubled block still holds the full 64 KiB.
  struct arena a = {(uint8_t *)(((uintptr_t)block + 65535) & ~(uintptr_t)65535), 0, 65536};
  uint64_t s = 0;
  for (size_t r = 0; r < rounds; r++) {
    for (size_t k = 0; k < 1000; k++) {
      uint8_t *p = arena_alloc(&a, 8, 8);
      p[0] = (uint8_t)((k + r + seed) & 255);
      s = s * 31 + (uint64_t)p[0] + (uint64_t)a.used;
    }
    a.used = 0;
  }
  free(block);
  return s;
}

int main(int argc, char **argv) {
  (void)argv;
  uint64_t s = churn(20000, (size_t)argc);
  printf("%" PRIx64 "\n", s);
  return 0;
}
