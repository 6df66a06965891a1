// Spare regions: a region given back to the cache and taken again reads as
// zero like a fresh one, the right spare is taken (page size, smallest that
// holds the request, the rest kept), and a full or missing cache releases.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <algorithm>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/mem.h"

namespace runtime_region_cache_test {
namespace {

using mem::Arena;
using mem::Buffer;
using mem::MutBytes;
using mem::RegionCache;

constexpr uint64_t kPage = 4096;
constexpr uint64_t kHuge = mem::kHugePageBytes;

// Every byte of the arena's region up to its cap, handed out as one block
// (so that builds which poison free room may read it); the arena must be
// empty. True when all of them are zero.
bool whole_arena_reads_zero(Arena* a) {
  MutBytes all = mem::alloc(a, a->cap, 1);
  if (all.ptr == nullptr) return false;
  for (uint64_t i = 0; i < all.len; i++) {
    if (all.ptr[i] != 0) return false;
  }
  return true;
}

// Writes a nonzero byte into every page of the first `n` bytes (at an offset
// that moves from page to page, but never past the last of the n bytes), and
// one more into the last of them.
void scribble(uint8_t* p, uint64_t n) {
  for (uint64_t i = 0; i < n; i += kPage) {
    p[std::min(i + (i / kPage) % kPage, n - 1)] = static_cast<uint8_t>(1 + i / kPage % 255);
  }
  p[n - 1] = 0xff;
}

// The mapped span of an arena: whole 2 MiB pages for a large one.
uint64_t span_of(const Arena& a) {
  uint64_t page = a.cap >= kHuge ? kHuge : kPage;
  return (a.cap + page - 1) & ~(page - 1);
}

// Where a region lies: its base and mapped span.
struct Place {
  const uint8_t* base;
  uint64_t span;
};

bool touch(Place x, Place y) { return x.base + x.span == y.base || y.base + y.span == x.base; }

// A fresh arena of `size` bytes whose region touches no region this
// function handed out before (`placed`), so that a cache, which merges
// neighbours, cannot join it to another spare. A one-page arena is mapped
// after each and kept in `fences` (fences never go to a cache); a region
// that still lands next to an earlier one (the kernel fills the holes that
// a large region's alignment leaves) is kept as a fence too, and another
// is taken.
Arena fenced_arena(uint64_t size, std::vector<Arena>* fences, std::vector<Place>* placed) {
  for (;;) {
    Arena a{};
    EXPECT_TRUE(mem::arena_init(&a, size));
    if (a.base == nullptr) return a;
    Place here{a.base, span_of(a)};
    bool touches = false;
    for (Place p : *placed) touches = touches || touch(here, p);
    Arena fence{};
    EXPECT_TRUE(mem::arena_init(&fence, kPage));
    fences->push_back(fence);
    if (!touches) {
      placed->push_back(here);
      return a;
    }
    fences->push_back(a);
  }
}

void release_all(std::vector<Arena>* arenas) {
  for (Arena& a : *arenas) mem::release(&a);
}

bool page_resident(const uint8_t* p) {
  unsigned char v = 0;
  void* page = reinterpret_cast<void*>(reinterpret_cast<uint64_t>(p) & ~(kPage - 1));
  return mincore(page, kPage, &v) == 0 && (v & 1) != 0;
}

// A small arena and a large one, written all over, given back and taken
// again: the same region comes back, empty, every byte zero.
TEST(RegionCache, RegionTakenAgainReadsAsZero) {
  struct Case {
    uint64_t size;
  };
  const Case cases[] = {{100}, {3 * kPage + 100}, {kHuge - 1}, {kHuge}, {3 * kHuge + 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    RegionCache cache{};
    Arena a{};
    ASSERT_TRUE(mem::arena_init_from(&cache, &a, c.size));
    MutBytes block = mem::alloc(&a, c.size, 1);
    ASSERT_EQ(block.len, c.size);
    scribble(block.ptr, block.len);
    uint8_t* base = a.base;
    mem::release_to(&cache, &a);
    EXPECT_EQ(a.base, nullptr);
    EXPECT_EQ(a.used, 0u);
    EXPECT_EQ(a.cap, 0u);
    ASSERT_EQ(cache.count, 1u);
    ASSERT_TRUE(mem::arena_init_from(&cache, &a, c.size));
    EXPECT_EQ(a.base, base);
    EXPECT_EQ(a.used, 0u);
    EXPECT_EQ(a.cap, c.size);
    EXPECT_EQ(cache.count, 0u);
    EXPECT_TRUE(whole_arena_reads_zero(&a));
    mem::release(&a);
    mem::region_cache_release(&cache);
  }
}

// A large spare serves a smaller large request from its head and keeps its
// tail, in whole 2 MiB pages; a small request never splits a large spare.
TEST(RegionCache, LargeSpareSplitsInWhole2MiBPages) {
  RegionCache cache{};
  Arena a{};
  ASSERT_TRUE(mem::arena_init_from(&cache, &a, 6 * kHuge));
  scribble(mem::alloc(&a, 6 * kHuge, 1).ptr, 6 * kHuge);
  uint8_t* base = a.base;
  mem::release_to(&cache, &a);
  ASSERT_EQ(cache.count, 1u);

  Arena small{};
  ASSERT_TRUE(mem::arena_init_from(&cache, &small, kHuge / 2));
  EXPECT_NE(small.base, base);
  EXPECT_EQ(cache.count, 1u);

  Arena head{};
  ASSERT_TRUE(mem::arena_init_from(&cache, &head, kHuge + 1));
  EXPECT_EQ(head.base, base);
  ASSERT_EQ(cache.count, 1u);
  EXPECT_EQ(cache.spare[0].base, base + 2 * kHuge);
  EXPECT_EQ(cache.spare[0].span, 4 * kHuge);
  EXPECT_EQ(cache.spare[0].huge, 1u);
  EXPECT_TRUE(whole_arena_reads_zero(&head));

  Arena tail{};
  ASSERT_TRUE(mem::arena_init_from(&cache, &tail, 4 * kHuge));
  EXPECT_EQ(tail.base, base + 2 * kHuge);
  EXPECT_EQ(cache.count, 0u);
  EXPECT_TRUE(whole_arena_reads_zero(&tail));
  // Given back in parts, the region is whole again.
  mem::release_to(&cache, &tail);
  mem::release_to(&cache, &head);
  ASSERT_EQ(cache.count, 1u);
  EXPECT_EQ(cache.spare[0].base, base);
  EXPECT_EQ(cache.spare[0].span, 6 * kHuge);
  mem::release(&small);
  mem::region_cache_release(&cache);
}

// Of several spares the smallest that holds the request is taken; none of
// the other page size is.
TEST(RegionCache, SmallestFittingSpareOfTheSamePageSize) {
  RegionCache cache{};
  const uint64_t sizes[] = {8 * kPage, 2 * kPage, 5 * kPage, 4 * kHuge, 2 * kHuge};
  std::vector<uint8_t*> bases;
  std::vector<Arena> fences;
  std::vector<Place> placed;
  for (uint64_t size : sizes) {
    Arena a = fenced_arena(size, &fences, &placed);
    bases.push_back(a.base);
    mem::release_to(&cache, &a);
  }
  ASSERT_EQ(cache.count, 5u);
  struct Want {
    uint64_t size;
    uint64_t spare;  // index into sizes
  };
  const Want wants[] = {{3 * kPage, 2}, {kPage, 1}, {kHuge, 4}, {6 * kPage + 1, 0}, {3 * kHuge, 3}};
  // (kHuge takes the 4 MiB spare, 3 x kHuge the 8 MiB one: large regions
  // are whole 2 MiB pages.)
  std::vector<Arena> taken;
  for (const Want& w : wants) {
    SCOPED_TRACE(w.size);
    Arena a{};
    ASSERT_TRUE(mem::arena_init_from(&cache, &a, w.size));
    EXPECT_EQ(a.base, bases[w.spare]);
    taken.push_back(a);
  }
  // What the requests left of their spares is still held: 2 pages of the
  // 5, 1 of the 2, 1 of the 8, and one 2 MiB page of each large spare.
  EXPECT_EQ(cache.count, 5u);
  release_all(&taken);
  release_all(&fences);
  mem::region_cache_release(&cache);
  EXPECT_EQ(cache.count, 0u);
}

// Giving a region back zero-fills only pages that were touched: the untouched
// pages of a large region are still not resident afterwards.
TEST(RegionCache, GivingBackTouchesNoFreshPage) {
  RegionCache cache{};
  Arena a{};
  ASSERT_TRUE(mem::arena_init_from(&cache, &a, 8 * kHuge));
  MutBytes block = mem::alloc(&a, 8 * kHuge, 1);
  block.ptr[5] = 7;
  uint8_t* last = a.base + 8 * kHuge - 1;
  ASSERT_FALSE(page_resident(last));
  mem::release_to(&cache, &a);
  ASSERT_EQ(cache.count, 1u);
  EXPECT_FALSE(page_resident(last));
  ASSERT_TRUE(mem::arena_init_from(&cache, &a, 8 * kHuge));
  EXPECT_TRUE(whole_arena_reads_zero(&a));
  mem::release(&a);
}

// A full cache releases what is given to it; a null cache is no cache.
TEST(RegionCache, FullOrMissingCacheReleases) {
  RegionCache cache{};
  Arena held[mem::kSpareRegions + 1] = {};
  std::vector<Arena> fences;
  std::vector<Place> placed;
  for (Arena& a : held) a = fenced_arena(kPage, &fences, &placed);
  for (Arena& a : held) mem::release_to(&cache, &a);
  release_all(&fences);
  EXPECT_EQ(cache.count, mem::kSpareRegions);
  EXPECT_EQ(held[mem::kSpareRegions].base, nullptr);
  EXPECT_EQ(held[mem::kSpareRegions].cap, 0u);

  Arena plain{};
  ASSERT_TRUE(mem::arena_init_from(nullptr, &plain, kPage));
  EXPECT_EQ(plain.cap, kPage);
  mem::release_to(nullptr, &plain);
  EXPECT_EQ(plain.base, nullptr);
  EXPECT_FALSE(mem::arena_init_from(&cache, &plain, 0));
  EXPECT_EQ(plain.base, nullptr);
  mem::region_cache_release(&cache);
  EXPECT_EQ(cache.count, 0u);
}

// A Buffer's region: the Buffer may have been written up to its capacity,
// past its length; taken again it is a fresh Buffer of zeros with the
// capacity buffer_init gives.
TEST(RegionCache, BufferTakenAgainReadsAsZero) {
  RegionCache cache{};
  Buffer b{};
  ASSERT_TRUE(mem::buffer_init_from(&cache, &b, 4, 3000));
  EXPECT_EQ(b.capacity, 3000u);
  ASSERT_TRUE(mem::buffer_push_u32(&b, 0xdeadbeef));
  uint32_t* all = mem::at<uint32_t>(b, 0);
  for (uint64_t i = 1; i < b.capacity; i++) all[i] = static_cast<uint32_t>(i);
  uint8_t* base = b.region.base;
  mem::buffer_release_to(&cache, &b);
  EXPECT_EQ(b.capacity, 0u);
  EXPECT_EQ(b.length, 0u);
  EXPECT_EQ(b.region.base, nullptr);
  ASSERT_EQ(cache.count, 1u);
  ASSERT_TRUE(mem::buffer_init_from(&cache, &b, 1, 3));
  EXPECT_EQ(b.region.base, base);
  EXPECT_EQ(b.capacity, 16u);
  EXPECT_EQ(b.length, 0u);
  mem::buffer_release_to(&cache, &b);
  ASSERT_TRUE(mem::buffer_init_from(&cache, &b, 4, 3000));
  EXPECT_EQ(b.region.base, base);
  for (uint64_t i = 0; i < b.capacity; i++) ASSERT_EQ(mem::at<uint32_t>(b, 0)[i], 0u) << i;
  mem::buffer_release(&b);
  mem::region_cache_release(&cache);
}

}  // namespace
}  // namespace runtime_region_cache_test
