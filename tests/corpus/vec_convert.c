// The C twin of vec_convert.zr: each vector conversion as a loop over its
// lanes with C's own conversions.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

// Folds converted lanes into one wrapping 64-bit hash, multiplying before adding so that order
// counts. Signed results pass through int64_t first, which sign-extends them. The arrays fi, fs
// and wide are reused by later steps.
static uint64_t fold(uint64_t h, uint64_t v) { return h * 1099511628211u + v; }

int main(void) {
  uint64_t h = 14695981039346656037u;
  float x = 2.75f;
  float sx[4] = {x, x, x, x};
  h = fold(h, (uint64_t)(int64_t)(sx[3] * 4.0f));
  h = fold(h, (uint64_t)(7 + 7));
  h = fold(h, 200);
  h = fold(h, 4);
  int32_t ints[4] = {-3, 100000, 2147483647, INT32_MIN};
  float fi[4];
  // 2147483647 has no exact float and rounds up to 2147483648, so the next line converts to
  // int64_t, where it fits.
  for (int i = 0; i < 4; i++) fi[i] = (float)ints[i];
  for (int i = 0; i < 4; i++) h = fold(h, (uint64_t)(int64_t)fi[i]);
  float fs[4] = {-2.75f, 1.5f, 123456.9f, -0.5f};
  for (int i = 0; i < 4; i++) fs[i] += sx[i];
  // Conversion truncates toward zero: the sums 0, 4.25, about 123459.65 and 2.25 give 0, 4, 123459
  // and 2.
  for (int i = 0; i < 4; i++) h = fold(h, (uint64_t)(int64_t)(int32_t)fs[i]);
  uint32_t big[4] = {4000000000u, 1, 65535, 2147483648u};
  float fb[4];
  for (int i = 0; i < 4; i++) fb[i] = (float)big[i];
  for (int i = 0; i < 4; i++) h = fold(h, (uint64_t)(int64_t)fb[i]);
  for (int i = 0; i < 4; i++) h = fold(h, (uint64_t)(uint32_t)fb[i]);
  double wide[4];
  for (int i = 0; i < 4; i++) wide[i] = (double)fs[i];
  for (int i = 0; i < 4; i++) h = fold(h, (uint64_t)(int64_t)(wide[i] * 1024.0));
  for (int i = 0; i < 4; i++) {
    float narrow = (float)(wide[i] * 1.0e-3);
    h = fold(h, (uint64_t)(int64_t)(narrow * 1048576.0f));
  }
  int16_t s16[8] = {-1, 2, -32768, 32767, 300, -300, 0, 12345};
  for (int i = 0; i < 8; i++) {
    int32_t w = s16[i];
    uint32_t u = (uint32_t)(int32_t)s16[i];
    // u is widened before the shift, so the bits above 32 survive: -1 gives 0x7FFFFFFF8.
    h = fold(h, (uint64_t)(int64_t)w ^ ((uint64_t)u << 3));
  }
  int32_t big32[8] = {70000, -70000, 65535, 32768, -32769, 1, -1, 0};
  for (int i = 0; i < 8; i++) {
    // Both casts keep the low 16 bits: 70000 gives 4464 twice, while 32768 gives -32768 here and
    // 32768 unsigned.
    int16_t cut = (int16_t)big32[i];
    uint16_t ucut = (uint16_t)big32[i];
    h = fold(h, (uint64_t)(int64_t)cut + (uint64_t)ucut * 3);
  }
  uint8_t ub[16] = {0, 1, 127, 128, 200, 255, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170};
  for (int i = 0; i < 16; i++) {
    // 200 becomes -56 here, while wb stays 200.
    int8_t sb = (int8_t)ub[i];
    int16_t wb = ub[i];
    int16_t ws = sb;
    h = fold(h, (uint64_t)(int64_t)sb + (uint64_t)(int64_t)wb * 5 + (uint64_t)(int64_t)ws * 7);
  }
  int64_t l[2] = {-9007199254740993, 4611686018427387904};
  // -(2^53 + 1) is a tie that rounds to -2^53 as a double, whereas 2^62 is exact.
  for (int i = 0; i < 2; i++) h = fold(h, (uint64_t)(int64_t)(double)l[i]);
  uint64_t uu0 = (uint64_t)1.0e19, uu1 = (uint64_t)3.75;
  int64_t ii0 = (int64_t)-1.0e18, ii1 = (int64_t)-3.75;
  h = fold(h, uu0 + uu1 + (uint64_t)ii0 + (uint64_t)ii1);
  h = fold(h, (uint64_t)(int64_t)(int32_t)(7.0 * -3.0));
  int32_t iw = (int32_t)1.5f;
  float back_w = (float)(iw * 3);
  h = fold(h, back_w == 3.0f ? 16 : 0);
  uint64_t neg = 0, odd = 0;
  for (int i = 0; i < 4; i++) {
    if (fi[i] < 0.0f) neg |= 1u << i;
    if (((uint32_t)ints[i] & 1u) == 1u) odd |= 1u << i;
  }
  // Lanes 0 and 3 are negative (9), lanes 0 and 2 odd (5), so this folds 149.
  h = fold(h, neg * 16 + odd);
  float p0 = (neg & 1) ? -1.0f : fi[0];
  float p1 = (neg & 2) ? -1.0f : fi[1];
  // Lane 0 is replaced by -1 and lane 1 keeps 100000, giving 99999.
  h = fold(h, (uint64_t)(int64_t)(p0 + p1));
  printf("%" PRIx64 "\n", h);
  return 0;
}
