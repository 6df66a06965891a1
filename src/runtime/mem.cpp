#include "runtime/mem.h"

#include <sys/mman.h>

#include <cstring>

// Without AddressSanitizer its poisoning macros expand to nothing.
#include <sanitizer/asan_interface.h>

namespace mem {

namespace {

// Marks n bytes at p as handed out (a no-op unless kPoisonsFreeRoom).
void unpoison(void* p, uint64_t n) {
  if (kPoisonsFreeRoom && n != 0) ASAN_UNPOISON_MEMORY_REGION(p, n);
}

void poison(void* p, uint64_t n) {
  if (kPoisonsFreeRoom && n != 0) ASAN_POISON_MEMORY_REGION(p, n);
}

// The bytes actually mapped for a region of `size` bytes: whole 4 KiB pages
// (as the kernel maps them anyway), and for a large region whole 2 MiB
// pages, so its last page can be a 2 MiB page too. 0 when the rounding would
// overflow.
uint64_t mapped_size(uint64_t size) {
  constexpr uint64_t kPage = 4096;
  if (size < kHugePageBytes) return (size + kPage - 1) & ~(kPage - 1);
  if (size > UINT64_MAX - (kHugePageBytes - 1)) return 0;
  return (size + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
}

// A large region is a reservation for an upper bound (a file's token and
// tree arrays are reserved for one token per byte, about four times what a
// text holds), of which only the pages written take memory. MAP_NORESERVE
// keeps the kernel's overcommit heuristic from refusing such a reservation
// for being larger than the machine's memory when a fraction of it would be
// used; under strict accounting the flag is ignored.
void* map_anonymous(uint64_t size, bool reservation) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | (reservation ? MAP_NORESERVE : 0);
  return mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
}

// A private anonymous mapping reads as zero, which alloc relies on. A large
// one must start on a 2 MiB boundary (the kernel places a 2 MiB page only on
// such a boundary). Kernels that place a mapping of whole 2 MiB pages on
// such a boundary themselves give it at once; otherwise the mapping is made
// again 2 MiB too long and trimmed at both ends. It is then marked with
// MADV_HUGEPAGE: with transparent huge pages in "madvise" mode only marked
// regions get them. A kernel without them refuses the advice, which changes
// nothing but the page size, so that result is ignored.
uint8_t* map_region(uint64_t size) {
  uint64_t span = mapped_size(size);
  if (span == 0) return nullptr;
  if (size < kHugePageBytes) {
    void* p = map_anonymous(span, false);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  if (span > UINT64_MAX - kHugePageBytes) return nullptr;
  void* p = map_anonymous(span, true);
  if (p == MAP_FAILED) return nullptr;
  uint64_t aligned = reinterpret_cast<uint64_t>(p);
  if ((aligned & (kHugePageBytes - 1)) != 0) {
    munmap(p, span);
    p = map_anonymous(span + kHugePageBytes, true);
    if (p == MAP_FAILED) return nullptr;
    uint64_t start = reinterpret_cast<uint64_t>(p);
    aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    uint64_t head = aligned - start;
    uint64_t tail = kHugePageBytes - head;
    if (head != 0) munmap(p, head);
    if (tail != 0) munmap(reinterpret_cast<void*>(aligned + span), tail);
  }
  madvise(reinterpret_cast<void*>(aligned), span, MADV_HUGEPAGE);
  return reinterpret_cast<uint8_t*>(aligned);
}

// Gives the whole pages of `page` bytes (a power of two, at least 4 KiB) in
// [base + from, base + to) back to the system; they read as zero afterwards.
// 4 KiB pages inside a 2 MiB page split it: the kernel keeps the rest of it
// as ordinary pages.
void give_back(uint8_t* base, uint64_t from, uint64_t to, uint64_t page) {
  uint64_t start = (reinterpret_cast<uint64_t>(base) + from + page - 1) & ~(page - 1);
  uint64_t end = (reinterpret_cast<uint64_t>(base) + to) & ~(page - 1);
  if (start < end) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

// Unmaps a mapping of `span` bytes at base (whole pages); the shadow is
// cleared first so a later mapping at the same addresses does not start out
// poisoned.
void unmap_span(uint8_t* base, uint64_t span) {
  unpoison(base, span);
  munmap(base, span);
}

// Unmaps what map_region(size) mapped at base.
void unmap_region(uint8_t* base, uint64_t size) { unmap_span(base, mapped_size(size)); }

// Moves the pages of the region of `old_size` bytes at base into a larger
// region of `size` bytes, without copying them: the kernel moves their page
// table entries, so the bytes in use are neither copied nor faulted in (and
// zeroed by the kernel) a second time, and the old and the new copy are
// never resident together. A small region grows where the kernel finds
// room. A large one moves into the start of a fresh map_region(size), which
// keeps the 2 MiB boundary and the advice for 2 MiB pages, and whose 2 MiB
// pages then move whole. The bytes past the old mapping read as zero; the
// old addresses are no longer mapped. Null, nothing changed, when the system
// refuses (also when the old range is not one mapping of its own), so the
// caller copies instead; and for a small region that becomes a large one,
// whose ordinary pages would keep the start of it off 2 MiB pages for good
// (copying them costs less than a 2 MiB page).
uint8_t* move_region(uint8_t* base, uint64_t old_size, uint64_t size) {
  uint64_t old_span = mapped_size(old_size);
  uint64_t span = mapped_size(size);
  if (span == 0 || span <= old_span) return nullptr;
  if (old_size < kHugePageBytes && size >= kHugePageBytes) return nullptr;
  void* moved = MAP_FAILED;
  if (size < kHugePageBytes) {
    moved = mremap(base, old_span, span, MREMAP_MAYMOVE);
  } else {
    uint8_t* to = map_region(size);
    if (to == nullptr) return nullptr;
    moved = mremap(base, old_span, old_span, MREMAP_MAYMOVE | MREMAP_FIXED, to);
    if (moved == MAP_FAILED) munmap(to, span);
  }
  if (moved == MAP_FAILED) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(moved);
  // As unmap_span leaves the old addresses: no stale poison on them.
  if (p != base) unpoison(base, old_span);
  poison(p, span);
  return p;
}

// Reads a written page only up to its first nonzero block of 256 bytes.
bool page_is_zero(const uint8_t* p, uint64_t n) {
  constexpr uint64_t kBlock = 256;
  for (uint64_t at = 0; at < n; at += kBlock) {
    uint64_t any = 0;
    for (uint64_t i = 0; i < kBlock; i += 8) any |= load_u64(p + at + i);
    if (any != 0) return false;
  }
  return true;
}

// Makes a region that is to be handed out again read as zero: each resident
// page with a nonzero byte is zero-filled. Pages never touched are not
// resident (and read as zero); a page only read maps the zero page, which
// the test leaves alone instead of copying it on a write. False when the
// system cannot say which pages are resident.
bool zero_resident_pages(uint8_t* base, uint64_t span) {
  constexpr uint64_t kPage = 4096;
  constexpr uint64_t kChunkPages = 1024;
  unsigned char resident[kChunkPages];
  unpoison(base, span);
  for (uint64_t off = 0; off < span; off += kChunkPages * kPage) {
    uint64_t len = span - off < kChunkPages * kPage ? span - off : kChunkPages * kPage;
    if (mincore(base + off, len, resident) != 0) return false;
    for (uint64_t i = 0; i < len / kPage; i++) {
      uint8_t* page = base + off + i * kPage;
      if ((resident[i] & 1) != 0 && !page_is_zero(page, kPage)) std::memset(page, 0, kPage);
    }
  }
  return true;
}

// Adds a region (zeroed, poisoned) to a cache with a free entry. A spare of
// the same page size right before or after it in memory merges with it, so
// that a region taken in parts and given back part by part is whole again.
void keep_spare(RegionCache* c, SpareRegion r) {
  for (uint64_t i = 0; i < c->count;) {
    SpareRegion s = c->spare[i];
    if (s.huge == r.huge && (s.base + s.span == r.base || r.base + r.span == s.base)) {
      r = SpareRegion{s.base < r.base ? s.base : r.base, s.span + r.span, r.huge};
      c->spare[i] = c->spare[c->count - 1];
      c->count -= 1;
      continue;
    }
    i++;
  }
  c->spare[c->count] = r;
  c->count += 1;
}

// The index of the smallest spare of the page size `huge` that holds `span`
// bytes; count when none does.
uint64_t find_spare(const RegionCache* c, uint64_t span, uint64_t huge) {
  uint64_t best = c->count;
  for (uint64_t i = 0; i < c->count; i++) {
    const SpareRegion& r = c->spare[i];
    if (r.huge != huge || r.span < span) continue;
    if (best == c->count || r.span < c->spare[best].span) best = i;
  }
  return best;
}

// The first `span` bytes of spare i, taken out of the cache; the rest of it
// (whole 2 MiB pages when huge) stays there in its place.
uint8_t* take_spare(RegionCache* c, uint64_t i, uint64_t span) {
  SpareRegion* r = &c->spare[i];
  uint8_t* base = r->base;
  if (r->span > span) {
    r->base += span;
    r->span -= span;
  } else {
    *r = c->spare[c->count - 1];
    c->count -= 1;
  }
  return base;
}

}  // namespace


Bytes cstr(const char* s) {
  if (s == nullptr) return Bytes{nullptr, 0};
  return Bytes{reinterpret_cast<const uint8_t*>(s), std::strlen(s)};
}

bool arena_init(Arena* a, uint64_t size) {
  *a = Arena{nullptr, 0, 0};
  if (size == 0) return false;
  uint8_t* base = map_region(size);
  if (base == nullptr) return false;
  a->base = base;
  a->cap = size;
  poison(base, mapped_size(size));
  return true;
}

MutBytes alloc(Arena* a, uint64_t size, uint64_t align) {
  if (size == 0 || align == 0 || (align & (align - 1)) != 0) return MutBytes{nullptr, 0};
  uint64_t free_at = reinterpret_cast<uint64_t>(a->base) + a->used;
  uint64_t pad = (0 - free_at) & (align - 1);
  // Both tests compare against differences, so nothing overflows.
  if (pad > a->cap - a->used) return MutBytes{nullptr, 0};
  uint64_t start = a->used + pad;
  if (size > a->cap - start) return MutBytes{nullptr, 0};
  a->used = start + size;
  unpoison(a->base + start, size);
  return MutBytes{a->base + start, size};
}

void reset(Arena* a) {
  if (a->used != 0) {
    // The alignment gaps between blocks stay poisoned; the fill crosses them.
    unpoison(a->base, a->used);
    fill(MutBytes{a->base, a->used}, 0);
  }
  a->used = 0;
  if (a->base != nullptr) poison(a->base, mapped_size(a->cap));
}

void release(Arena* a) {
  if (a->base != nullptr) unmap_region(a->base, a->cap);
  *a = Arena{nullptr, 0, 0};
}

void discard(Arena* a, uint64_t from, uint64_t to) {
  if (a->base == nullptr || from >= to || to > mapped_size(a->cap)) return;
  give_back(a->base, from, to, a->cap >= kHugePageBytes ? kHugePageBytes : 4096);
}

void limit_huge_pages(Arena* a, uint64_t bytes) {
  if (a->base == nullptr || a->cap < kHugePageBytes) return;
  uint64_t from = bytes & ~(kHugePageBytes - 1);
  uint64_t span = mapped_size(a->cap);
  // A kernel without 2 MiB pages refuses the advice, which changes nothing.
  if (from < span) madvise(a->base + from, span - from, MADV_NOHUGEPAGE);
}

void populate(Arena* a, uint64_t from, uint64_t to) {
  constexpr uint64_t kPage = 4096;
  uint64_t mapped = mapped_size(a->cap);
  if (a->base == nullptr || to > mapped) to = mapped;
  from &= ~(kPage - 1);
  to = (to + kPage - 1) & ~(kPage - 1);
  if (from >= to) return;
  // A kernel without the advice refuses it; the pages then fault in one by
  // one as they are written.
  madvise(a->base + from, to - from, MADV_POPULATE_WRITE);
}

bool move_pages(Arena* from, uint64_t from_offset, Arena* to, uint64_t to_offset, uint64_t bytes) {
  constexpr uint64_t kPage = 4096;
  if (from->base == nullptr || to->base == nullptr || bytes == 0) return false;
  if (((from_offset | to_offset | bytes) & (kPage - 1)) != 0) return false;
  uint64_t from_span = mapped_size(from->cap), to_span = mapped_size(to->cap);
  if (from_offset > from_span || bytes > from_span - from_offset) return false;
  if (to_offset > to_span || bytes > to_span - to_offset) return false;
  uint8_t* src = from->base + from_offset;
  uint8_t* dst = to->base + to_offset;
  if (src < dst + bytes && dst < src + bytes) return false;
  // MREMAP_DONTUNMAP leaves the source mapped with no pages, so that it
  // reads as zero; the destination's old pages are dropped first.
  void* moved = mremap(src, bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, dst);
  if (moved != MAP_FAILED) return true;
  // The kernel may have unmapped the destination before refusing: mapped
  // again, it reads as zero as the pages it held did or would have.
  uint64_t any = reinterpret_cast<uint64_t>(
      mmap(dst, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0));
  if (any != reinterpret_cast<uint64_t>(MAP_FAILED) && to->cap >= kHugePageBytes) madvise(dst, bytes, MADV_HUGEPAGE);
  return false;
}

bool page_resident(const Arena* a, uint64_t offset) {
  constexpr uint64_t kPage = 4096;
  if (a->base == nullptr || offset >= mapped_size(a->cap)) return false;
  unsigned char v = 0;
  uint8_t* page = a->base + (offset & ~(kPage - 1));
  return mincore(page, kPage, &v) == 0 && (v & 1) != 0;
}

void trim_tail(Arena* a) {
  if (a->base == nullptr || a->cap < kHugePageBytes) return;
  constexpr uint64_t kPage = 4096;
  uint64_t from = (a->used + kPage - 1) & ~(kPage - 1);
  uint64_t to = (a->used + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  uint64_t mapped = mapped_size(a->cap);
  give_back(a->base, from, to < mapped ? to : mapped, kPage);
}

namespace {

// Makes [base + from, base + to) read as zero without faulting a page in.
// The bytes up to the first 4 KiB boundary share a page with the live bytes
// before them and are zero-filled. Of the pages after it only resident ones
// can hold bytes: a 2 MiB page, or an ordinary page that was written, is
// zero-filled where it is not zero already. A page that is not resident was
// never touched (the part of a large region past limit_huge_pages, or split
// by trim_blocks, is made of ordinary pages) or lies on swap: runs of them
// are given back, which also drops what swap holds, instead of being
// faulted in only to be zeroed. Without an answer from the system every
// byte is zero-filled.
void zero_stale(uint8_t* base, uint64_t from, uint64_t to) {
  constexpr uint64_t kPage = 4096;
  constexpr uint64_t kChunkPages = 1024;
  uint64_t whole = (from + kPage - 1) & ~(kPage - 1);
  if (whole >= to) {
    fill(MutBytes{base + from, to - from}, 0);
    return;
  }
  fill(MutBytes{base + from, whole - from}, 0);
  unsigned char resident[kChunkPages];
  for (uint64_t off = whole; off < to; off += kChunkPages * kPage) {
    uint64_t len = to - off < kChunkPages * kPage ? to - off : kChunkPages * kPage;
    uint64_t pages = (len + kPage - 1) / kPage;
    if (mincore(base + off, pages * kPage, resident) != 0) {
      fill(MutBytes{base + off, to - off}, 0);
      return;
    }
    uint64_t absent_from = pages;
    for (uint64_t i = 0; i <= pages; i++) {
      bool absent = i < pages && (resident[i] & 1) == 0;
      if (absent) {
        if (absent_from == pages) absent_from = i;
        continue;
      }
      if (absent_from != pages) {
        madvise(base + off + absent_from * kPage, (i - absent_from) * kPage, MADV_DONTNEED);
        absent_from = pages;
      }
      if (i == pages) break;
      uint8_t* page = base + off + i * kPage;
      uint64_t n = len - i * kPage < kPage ? len - i * kPage : kPage;
      if (n < kPage || !page_is_zero(page, kPage)) std::memset(page, 0, n);
    }
  }
}

// Makes `end` (at most `used`) the arena's new `used`, as pack and
// trim_blocks leave it after their last block. The page `end` lies in
// (2 MiB in a large region) keeps bytes up to its end: they are made zero
// (see zero_stale), and the page stays whole, since the arena hands out
// bytes there next. The pages after it are given back whole, up to the end
// of the page `used` lies in (the bytes past `used` were never handed out,
// so nothing there needs to be kept).
void cut_back_to(Arena* a, uint64_t end) {
  if (a->used <= end) return;
  uint64_t page = a->cap >= kHugePageBytes ? kHugePageBytes : 4096;
  uint64_t page_end = (end + page - 1) & ~(page - 1);
  uint64_t stale_end = page_end < a->used ? page_end : a->used;
  unpoison(a->base + end, stale_end - end);
  zero_stale(a->base, end, stale_end);
  uint64_t used_end = (a->used + page - 1) & ~(page - 1);
  uint64_t mapped = mapped_size(a->cap);
  discard(a, page_end, used_end < mapped ? used_end : mapped);
  poison(a->base + end, a->used - end);
  a->used = end;
}

}  // namespace

uint64_t pack(Arena* a, LiveBlock* blocks, uint64_t n) {
  if (n == 0) return a->used;
  // The first block stays where it is.
  uint64_t end = blocks[0].offset;
  for (uint64_t i = 0; i < n; i++) {
    LiveBlock* b = &blocks[i];
    uint64_t to = (end + b->align - 1) & ~(b->align - 1);
    // A destination may cover an alignment gap, which stays poisoned
    // between blocks that alloc handed out.
    unpoison(a->base + to, b->bytes);
    if (to != b->offset && b->bytes != 0) std::memmove(a->base + to, a->base + b->offset, b->bytes);
    b->offset = to;
    end = to + b->bytes;
  }
  // The page the last block ends in also keeps moved-out bytes.
  cut_back_to(a, end);
  return end;
}

uint64_t trim_blocks(Arena* a, const LiveBlock* blocks, uint64_t n) {
  if (n == 0) return a->used;
  for (uint64_t i = 0; i + 1 < n; i++) {
    uint64_t end = blocks[i].offset + blocks[i].bytes;
    uint64_t next = blocks[i + 1].offset;
    give_back(a->base, end, next, 4096);
    poison(a->base + end, next - end);
  }
  // Past the last block as pack leaves it (split into 4 KiB pages, the
  // rest of a 2 MiB page would be faulted in again a page at a time).
  uint64_t end = blocks[n - 1].offset + blocks[n - 1].bytes;
  cut_back_to(a, end);
  return end;
}

void copy(MutBytes dst, Bytes src) {
  uint64_t n = dst.len < src.len ? dst.len : src.len;
  // memmove reads every source byte before it is overwritten when the two
  // overlap, in whole vectors.
  if (n != 0) std::memmove(dst.ptr, src.ptr, n);
}

void fill(MutBytes dst, uint8_t v) {
  uint64_t word = uint64_t{v} * 0x0101010101010101ull;
  uint64_t i = 0;
  for (; i + 8 <= dst.len; i += 8) store_u64(dst.ptr + i, word);
  for (; i < dst.len; i++) dst.ptr[i] = v;
}

namespace {

// The gap past a Buffer's length that a growth zero-fills whole.
constexpr uint64_t kFillGapBytes = 16 * 4096;

}  // namespace

bool buffer_init(Buffer* b, uint64_t elem, uint64_t count) {
  b->length = 0;
  if (count < 16) count = 16;
  b->capacity = 0;
  if (elem != 0 && count > UINT64_MAX / elem) {
    b->region = Arena{nullptr, 0, 0};
    return false;
  }
  if (!arena_init(&b->region, elem * count)) return false;
  b->capacity = count;
  unpoison(b->region.base, elem * count);
  return true;
}

bool buffer_reserve(Buffer* b, uint64_t elem, uint64_t n) {
  if (b->capacity - b->length >= n) return true;
  uint64_t need = b->length + n;
  if (need < b->length) return false;  // length + n wrapped
  uint64_t new_cap = b->capacity * 2;
  if (new_cap < need || new_cap < b->capacity) new_cap = need;
  if (elem != 0 && new_cap > UINT64_MAX / elem) return false;
  uint64_t bytes = b->length * elem;
  if (b->region.base != nullptr && elem * new_cap <= mapped_size(b->region.cap)) {
    // The region's last page already holds the new capacity: it grows in
    // place, and the bytes past the length read as zero as a fresh region's
    // would (past the old capacity nothing was ever written).
    uint64_t old_bytes = b->capacity * elem;
    fill(MutBytes{b->region.base + bytes, old_bytes - bytes}, 0);
    unpoison(b->region.base, elem * new_cap);
    b->region.cap = elem * new_cap;
    b->capacity = new_cap;
    return true;
  }
  uint8_t* moved = b->region.base == nullptr ? nullptr : move_region(b->region.base, b->region.cap, elem * new_cap);
  if (moved != nullptr) {
    unpoison(moved, elem * new_cap);
    // Elements between the length and the old capacity may have been
    // written, and the moved pages keep them. Fewer than n, which the
    // caller is about to write, unless a large capacity was made up front:
    // of a gap of more than a few pages only resident pages are zeroed, so
    // that the growth faults none in.
    uint64_t gap = b->capacity * elem - bytes;
    if (gap <= kFillGapBytes) {
      fill(MutBytes{moved + bytes, gap}, 0);
    } else {
      zero_stale(moved, bytes, bytes + gap);
    }
    b->region = Arena{moved, 0, elem * new_cap};
    b->capacity = new_cap;
    return true;
  }
  Arena fresh;
  if (!arena_init(&fresh, elem * new_cap)) return false;
  unpoison(fresh.base, new_cap * elem);
  if (bytes != 0) std::memmove(fresh.base, b->region.base, bytes);
  release(&b->region);
  b->region = fresh;
  b->capacity = new_cap;
  return true;
}

void buffer_release(Buffer* b) {
  release(&b->region);
  b->capacity = 0;
  b->length = 0;
}

bool buffer_push_u32(Buffer* b, uint32_t v) { return push<uint32_t>(b, v); }

bool buffer_push_byte(Buffer* b, uint8_t v) { return push<uint8_t>(b, v); }

bool buffer_append(Buffer* b, const uint8_t* p, uint64_t n) {
  if (n == 0) return true;
  // p may point into the Buffer itself: growing releases the old region, so
  // such bytes are copied from the new region at the same offset.
  uintptr_t old_base = reinterpret_cast<uintptr_t>(b->region.base);
  uintptr_t from_addr = reinterpret_cast<uintptr_t>(p);
  bool inside = old_base != 0 && from_addr >= old_base && from_addr < old_base + b->length;
  uint64_t offset = inside ? from_addr - old_base : 0;
  if (!buffer_reserve(b, 1, n)) return false;
  const uint8_t* from = inside ? at<uint8_t>(*b, offset) : p;
  std::memmove(at<uint8_t>(*b, b->length), from, n);
  b->length += n;
  return true;
}

U32s buffer_u32s(const Buffer* b) {
  Items<uint32_t> v = items<uint32_t>(*b);
  return U32s{v.ptr, v.len};
}

Bytes buffer_bytes(const Buffer* b) {
  Items<uint8_t> v = items<uint8_t>(*b);
  return Bytes{v.ptr, v.len};
}

bool pad_to_multiple(Buffer* b, uint32_t n) {
  while (b->length % n != 0) {
    if (!buffer_push_byte(b, 0)) return false;
  }
  return true;
}

bool arena_init_from(RegionCache* cache, Arena* a, uint64_t size) {
  if (cache == nullptr || size == 0) return arena_init(a, size);
  uint64_t span = mapped_size(size);
  uint64_t huge = size >= kHugePageBytes ? 1 : 0;
  uint64_t i = span == 0 ? cache->count : find_spare(cache, span, huge);
  if (i == cache->count) return arena_init(a, size);
  uint8_t* base = take_spare(cache, i, span);
  // Its last owner may have kept 2 MiB pages off part of it.
  if (huge != 0) madvise(base, span, MADV_HUGEPAGE);
  *a = Arena{base, 0, size};
  poison(base, span);
  return true;
}

void release_to(RegionCache* cache, Arena* a) {
  if (cache == nullptr || a->base == nullptr || cache->count == kSpareRegions) {
    release(a);
    return;
  }
  uint64_t span = mapped_size(a->cap);
  if (!zero_resident_pages(a->base, span)) {
    release(a);
    return;
  }
  poison(a->base, span);
  keep_spare(cache, SpareRegion{a->base, span, a->cap >= kHugePageBytes ? 1u : 0u});
  *a = Arena{nullptr, 0, 0};
}

bool buffer_init_from(RegionCache* cache, Buffer* b, uint64_t elem, uint64_t count) {
  b->length = 0;
  if (count < 16) count = 16;
  b->capacity = 0;
  if (elem != 0 && count > UINT64_MAX / elem) {
    b->region = Arena{nullptr, 0, 0};
    return false;
  }
  if (!arena_init_from(cache, &b->region, elem * count)) return false;
  b->capacity = count;
  unpoison(b->region.base, elem * count);
  return true;
}

void buffer_release_to(RegionCache* cache, Buffer* b) {
  release_to(cache, &b->region);
  b->capacity = 0;
  b->length = 0;
}

void region_cache_release(RegionCache* cache) {
  for (uint64_t i = 0; i < cache->count; i++) unmap_span(cache->spare[i].base, cache->spare[i].span);
  cache->count = 0;
}

}  // namespace mem
