// How regions are mapped (2 MiB pages for large ones) and, in builds with
// AddressSanitizer, which of their bytes are poisoned.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>

#include "runtime/mem.h"

#include <sanitizer/asan_interface.h>

#if defined(__SANITIZE_ADDRESS__)
#define REGION_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REGION_TEST_ASAN 1
#endif
#endif

namespace runtime_region_test {
namespace {

using mem::Arena;
using mem::Buffer;
using mem::MutBytes;

constexpr uint64_t kHuge = mem::kHugePageBytes;

uint64_t addr(const void* p) { return reinterpret_cast<uint64_t>(p); }

// One line of /proc/self/smaps: the mapping [start, end) and its VmFlags.
struct Mapping {
  uint64_t start;
  uint64_t end;
  std::string flags;
};

// The mapping of this process that holds address a; found = false when none.
bool find_mapping(uint64_t a, Mapping* out) {
  FILE* f = std::fopen("/proc/self/smaps", "r");
  if (f == nullptr) return false;
  char line[512];
  bool inside = false;
  bool found = false;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long lo = 0;
    unsigned long long hi = 0;
    if (std::sscanf(line, "%llx-%llx ", &lo, &hi) == 2 && std::strchr(line, '-') < std::strchr(line, ' ')) {
      inside = a >= lo && a < hi;
      if (inside) *out = Mapping{lo, hi, ""};
      continue;
    }
    if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
      out->flags = line + 8;
      found = true;
      break;
    }
  }
  std::fclose(f);
  return found;
}

bool advised_huge(const Mapping& m) { return m.flags.find(" hg") != std::string::npos; }

// A region of 2 MiB or more starts on a 2 MiB boundary, is mapped in whole
// 2 MiB pages and is marked for them; a smaller one is not marked. Arenas
// and Buffers (whose growth maps a new region) both go through this.
TEST(Region, LargeRegionsAreAlignedRoundedAndAdvised) {
  struct Case {
    uint64_t size;
    bool huge;
  };
  const Case cases[] = {
      {4096, false}, {kHuge - 1, false}, {kHuge, true}, {kHuge + 1, true}, {3 * kHuge + 12345, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Arena a{};
    ASSERT_TRUE(mem::arena_init(&a, c.size));
    EXPECT_EQ(a.cap, c.size);
    Mapping m{};
    ASSERT_TRUE(find_mapping(addr(a.base), &m));
    EXPECT_EQ(advised_huge(m), c.huge) << m.flags;
    if (c.huge) {
      uint64_t rounded = (c.size + kHuge - 1) / kHuge * kHuge;
      EXPECT_EQ(addr(a.base) % kHuge, 0u);
      // Neighbouring marked mappings may merge with this one, so the entry
      // holds at least the rounded region.
      EXPECT_LE(m.start, addr(a.base));
      EXPECT_GE(m.end, addr(a.base) + rounded);
    }
    // The last byte of the region is usable.
    MutBytes all = mem::alloc(&a, c.size, 1);
    ASSERT_EQ(all.len, c.size);
    all.ptr[c.size - 1] = 7;
    uint64_t first = addr(a.base);
    mem::release(&a);
    // Release unmaps the whole span, the rounding included.
    if (c.huge) {
      uint64_t last = first + (c.size + kHuge - 1) / kHuge * kHuge - 1;
      Mapping after{};
      EXPECT_FALSE(find_mapping(first, &after));
      EXPECT_FALSE(find_mapping(last, &after));
    }
  }
  Buffer b{};
  ASSERT_TRUE(mem::buffer_init<uint64_t>(&b, 16));
  ASSERT_TRUE(mem::buffer_reserve<uint64_t>(&b, kHuge / 8));
  Mapping m{};
  ASSERT_TRUE(find_mapping(addr(b.region.base), &m));
  EXPECT_TRUE(advised_huge(m)) << m.flags;
  EXPECT_EQ(addr(b.region.base) % kHuge, 0u);
  mem::buffer_release(&b);
}

// The 4 KiB pages of [p, p + n) that are resident.
uint64_t resident_pages(const uint8_t* p, uint64_t n) {
  std::vector<unsigned char> v(n / 4096);
  if (mincore(const_cast<uint8_t*>(p), n, v.data()) != 0) return UINT64_MAX;
  uint64_t count = 0;
  for (unsigned char c : v) count += c & 1;
  return count;
}

// A Buffer that grows past its mapped pages takes them along to the larger
// region instead of copying them: the elements in use stay, the ones past
// the length read as zero (also those written there before), and a large
// region keeps its 2 MiB boundary and advice. A small region becoming a
// large one is copied, so that it is all 2 MiB pages. Of a gap of many pages
// past the length only written pages are zeroed: the growth faults none of
// the others in.
TEST(Region, BufferGrowthTakesItsPagesAlong) {
  struct Case {
    uint64_t first;    // elements (u64) made at first
    uint64_t written;  // elements written with nonzero words
    uint64_t length;
    uint64_t grow_to;  // length + n of the reserve
    bool huge;         // the grown region is a large one
  };
  constexpr uint64_t kHugeWords = kHuge / 8;
  const Case cases[] = {
      {1024, 1024, 1000, 3000, false},                      // small to small, a gap of 24 elements
      {kHugeWords, kHugeWords, kHugeWords - 9, kHugeWords + 1, true},  // large to large
      {4096, 4096, 4096, kHugeWords + 5, true},                 // small to large: copied
      // A large gap: the first 1 MiB written, the length at 1,000 elements.
      {2 * kHugeWords, kHugeWords / 2, 1000, 4 * kHugeWords, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grow_to);
    Buffer b{};
    ASSERT_TRUE(mem::buffer_init<uint64_t>(&b, c.first));
    for (uint64_t i = 0; i < c.written; i++) *mem::at<uint64_t>(b, i) = i + 1;
    b.length = c.length;
    uint8_t* before = b.region.base;
    uint64_t span_before = (b.region.cap + kHuge - 1) / kHuge * kHuge;
    ASSERT_TRUE(mem::buffer_reserve<uint64_t>(&b, c.grow_to - c.length));
    ASSERT_GE(b.capacity, c.grow_to);
    if (b.region.base != before) {
      Mapping old{};
      EXPECT_FALSE(find_mapping(addr(before), &old));
    }
    if (c.huge) {
      EXPECT_EQ(addr(b.region.base) % kHuge, 0u);
      Mapping m{};
      ASSERT_TRUE(find_mapping(addr(b.region.base) + b.region.cap - 1, &m));
      EXPECT_TRUE(advised_huge(m)) << m.flags;
    }
    if (c.written < c.first && c.first * 8 > kHuge) {
      // The second 2 MiB of the old region was never written.
      EXPECT_EQ(resident_pages(b.region.base + kHuge, kHuge), 0u);
      EXPECT_LE(span_before, 2 * kHuge);
    }
    for (uint64_t i = 0; i < c.length; i++) ASSERT_EQ(*mem::at<uint64_t>(b, i), i + 1) << i;
    for (uint64_t i = c.length; i < b.capacity; i++) ASSERT_EQ(*mem::at<uint64_t>(b, i), 0u) << i;
    mem::buffer_release(&b);
  }
}

bool advised_ordinary(const Mapping& m) { return m.flags.find(" nh") != std::string::npos; }

// limit_huge_pages keeps the 2 MiB pages of a large region to its first
// whole 2 MiB pages within the limit and marks the rest for ordinary pages;
// a small region keeps its ordinary pages unmarked. The bytes of the region
// stay usable either way.
TEST(Region, HugePagesLimitedToTheBytesSureToBeUsed) {
  struct Case {
    uint64_t size;
    uint64_t limit;
    uint64_t huge_bytes;  // the prefix marked for 2 MiB pages; 0 for none
  };
  const Case cases[] = {
      {4 * kHuge, kHuge + kHuge / 2, kHuge},  // rounded down to a whole page
      {4 * kHuge, 2 * kHuge, 2 * kHuge},
      {4 * kHuge, kHuge - 1, 0},              // less than one page: none
      {3 * kHuge + 5, 0, 0},
      {4 * kHuge, 9 * kHuge, 4 * kHuge},      // past the end: all of it
      {kHuge - 4096, 0, 0},                   // a small region is left alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " limit " << c.limit);
    Arena a{};
    ASSERT_TRUE(mem::arena_init(&a, c.size));
    mem::limit_huge_pages(&a, c.limit);
    uint64_t span = c.size < kHuge ? (c.size + 4095) / 4096 * 4096 : (c.size + kHuge - 1) / kHuge * kHuge;
    Mapping m{};
    if (c.huge_bytes != 0) {
      ASSERT_TRUE(find_mapping(addr(a.base), &m));
      EXPECT_TRUE(advised_huge(m)) << m.flags;
      EXPECT_GE(m.end, addr(a.base) + c.huge_bytes);
    }
    if (c.huge_bytes < span) {
      ASSERT_TRUE(find_mapping(addr(a.base) + c.huge_bytes, &m));
      EXPECT_FALSE(advised_huge(m)) << m.flags;
      EXPECT_EQ(advised_ordinary(m), c.size >= kHuge) << m.flags;
      EXPECT_LE(m.start, addr(a.base) + c.huge_bytes);
      EXPECT_GE(m.end, addr(a.base) + span);
    }
    MutBytes all = mem::alloc(&a, c.size, 1);
    ASSERT_EQ(all.len, c.size);
    all.ptr[0] = 1;
    all.ptr[c.size - 1] = 2;
    EXPECT_EQ(all.ptr[c.size / 2], 0);
    mem::release(&a);
  }
}

#if defined(REGION_TEST_ASAN)
bool poisoned(const void* p) { return __asan_address_is_poisoned(p) != 0; }
#else
bool poisoned(const void*) { return false; }
#endif

#define SKIP_UNLESS_POISONING() \
  if (!mem::kPoisonsFreeRoom) GTEST_SKIP() << "free room is poisoned only in AddressSanitizer builds"

// Blocks handed out are addressable to their last byte; the byte after a
// block, the alignment gap before the next one and all free room are not.
// Reset poisons the whole region again and alloc hands it out afresh.
TEST(Poison, ArenaFreeRoomAndGaps) {
  SKIP_UNLESS_POISONING();
  for (uint64_t size : {uint64_t{4096}, 3 * kHuge}) {
    SCOPED_TRACE(size);
    Arena a{};
    ASSERT_TRUE(mem::arena_init(&a, size));
    EXPECT_TRUE(poisoned(a.base));
    EXPECT_TRUE(poisoned(a.base + size - 1));
    MutBytes x = mem::alloc(&a, 13, 1);
    ASSERT_EQ(x.len, 13u);
    EXPECT_FALSE(poisoned(x.ptr));
    EXPECT_FALSE(poisoned(x.ptr + 12));
    EXPECT_TRUE(poisoned(x.ptr + 13));
    MutBytes y = mem::alloc(&a, 8, 64);
    ASSERT_EQ(y.len, 8u);
    EXPECT_TRUE(poisoned(x.ptr + 40));  // inside the alignment gap
    EXPECT_FALSE(poisoned(y.ptr + 7));
    EXPECT_TRUE(poisoned(y.ptr + 8));
    // An odd-sized block directly after another, in the same 8-byte granule.
    MutBytes z = mem::alloc(&a, 3, 1);
    EXPECT_FALSE(poisoned(z.ptr + 2));
    EXPECT_TRUE(poisoned(z.ptr + 3));
    mem::reset(&a);
    EXPECT_TRUE(poisoned(x.ptr));
    EXPECT_TRUE(poisoned(y.ptr));
    MutBytes again = mem::alloc(&a, 100, 1);
    EXPECT_EQ(again.ptr, x.ptr);
    EXPECT_FALSE(poisoned(again.ptr + 99));
    EXPECT_TRUE(poisoned(again.ptr + 100));
    mem::release(&a);
  }
}

// A Buffer's elements are addressable up to its capacity (callers write
// there after checking the capacity); the region's bytes past the capacity
// are not, before and after a growth.
TEST(Poison, BufferRegionPastCapacity) {
  SKIP_UNLESS_POISONING();
  Buffer b{};
  ASSERT_TRUE(mem::buffer_init<uint32_t>(&b, 4));
  ASSERT_EQ(b.capacity, 16u);
  uint32_t* e = mem::at<uint32_t>(b, 0);
  EXPECT_FALSE(poisoned(e + 15));
  EXPECT_TRUE(poisoned(e + 16));
  for (uint32_t i = 0; i < 17; i++) ASSERT_TRUE(mem::push<uint32_t>(&b, i));
  ASSERT_EQ(b.capacity, 32u);
  uint32_t* g = mem::at<uint32_t>(b, 0);
  EXPECT_FALSE(poisoned(g + 31));
  EXPECT_TRUE(poisoned(g + 32));
  EXPECT_EQ(mem::items<uint32_t>(b)[16], 16u);
  // Growths to a larger region (pages moved small to small and large to
  // large, copied small to large), each to a capacity that leaves room in
  // its last page: the old addresses keep no poison, the new region's bytes
  // past the capacity have it.
  for (uint64_t to : {uint64_t{3000}, kHuge / 4 + 3, kHuge + 5}) {
    uint32_t* old = mem::at<uint32_t>(b, 0);
    uint64_t old_cap = b.capacity;
    ASSERT_TRUE(mem::buffer_reserve<uint32_t>(&b, to - b.length));
    ASSERT_EQ(b.capacity, to);
    while (b.length < to) ASSERT_TRUE(mem::push<uint32_t>(&b, static_cast<uint32_t>(b.length)));
    uint32_t* now = mem::at<uint32_t>(b, 0);
    EXPECT_FALSE(poisoned(old + old_cap)) << to;
    EXPECT_FALSE(poisoned(now + b.capacity - 1)) << to;
    EXPECT_TRUE(poisoned(now + b.capacity)) << to;
    EXPECT_EQ(mem::items<uint32_t>(b)[to - 1], to - 1);
  }
  mem::buffer_release(&b);
}

// The sanitizer itself reports a read one past an arena block.
TEST(PoisonDeathTest, ReadPastArenaBlockIsReported) {
  SKIP_UNLESS_POISONING();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Arena a{};
  ASSERT_TRUE(mem::arena_init(&a, 1 << 16));
  MutBytes blk = mem::alloc(&a, 24, 8);
  ASSERT_EQ(blk.len, 24u);
  volatile uint8_t* p = blk.ptr;
  EXPECT_EQ(p[23], 0);
  EXPECT_DEATH((void)p[24], "use-after-poison");
  mem::release(&a);
}

}  // namespace
}  // namespace runtime_region_test
