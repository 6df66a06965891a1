#include "image/pe_relocs.h"

#include "image/pe_headers.h"

namespace image {

namespace {

// The block written for an empty site list: 8 header bytes, two entries.
constexpr uint32_t kEmptyBlockBytes = 12;

// Least-significant-digit radix sort on bytes: four stable counting passes;
// the scratch array takes every other pass, so the result ends in `v`.
void radix_sort(uint32_t* v, uint32_t* scratch, uint64_t n) {
  uint32_t* from = v;
  uint32_t* to = scratch;
  for (int shift = 0; shift < 32; shift += 8) {
    uint64_t count[257] = {};
    for (uint64_t i = 0; i < n; i++) count[((from[i] >> shift) & 0xFF) + 1]++;
    for (int b = 0; b < 256; b++) count[b + 1] += count[b];
    for (uint64_t i = 0; i < n; i++) to[count[(from[i] >> shift) & 0xFF]++] = from[i];
    uint32_t* t = from;
    from = to;
    to = t;
  }
}

bool push16(mem::Buffer* out, uint16_t v) {
  uint8_t b[2];
  pe_put16(b, v);
  return mem::buffer_append(out, b, 2);
}

bool push32(mem::Buffer* out, uint32_t v) {
  uint8_t b[4];
  pe_put32(b, v);
  return mem::buffer_append(out, b, 4);
}

}  // namespace

bool pe_build_relocs(mem::Buffer* sites, mem::Buffer* out) {
  uint64_t n = sites->length;
  // No sites: one block of page 0 holding two no-operation entries. A block
  // without entries (size 8) is what the format allows, but readers that
  // step from entry to entry (llvm-readobj 14) never leave such a block;
  // the loader skips no-operation entries, so both forms load the same.
  if (n == 0) return push32(out, 0) && push32(out, kEmptyBlockBytes) && push16(out, 0) && push16(out, 0);
  mem::Buffer scratch{};
  if (!mem::buffer_init(&scratch, 4, n)) return false;
  uint32_t* v = mem::at<uint32_t>(*sites, 0);
  radix_sort(v, mem::at<uint32_t>(scratch, 0), n);
  mem::buffer_release(&scratch);
  uint64_t kept = 1;
  for (uint64_t i = 1; i < n; i++) {
    if (v[i] != v[kept - 1]) v[kept++] = v[i];
  }
  sites->length = kept;
  uint64_t i = 0;
  while (i < kept) {
    uint32_t page = v[i] & ~0xFFFu;
    uint64_t end = i;
    while (end < kept && (v[end] & ~0xFFFu) == page) end++;
    uint64_t entries = end - i;
    uint32_t size = static_cast<uint32_t>((8 + 2 * entries + 3) / 4 * 4);
    if (!push32(out, page) || !push32(out, size)) return false;
    for (; i < end; i++) {
      if (!push16(out, static_cast<uint16_t>(0xA000 + (v[i] & 0xFFF)))) return false;
    }
    // One no-operation entry fills a block of an odd count to 4 bytes.
    if (entries % 2 != 0 && !push16(out, 0)) return false;
  }
  return true;
}

}  // namespace image
