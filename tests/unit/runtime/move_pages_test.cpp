// Moving pages from one region to another: the destination holds the
// source's bytes without a fresh page (resident, as page_resident says),
// the source reads as zero, a Buffer that took pages grows and is released
// like any other, and a request that is not whole pages inside both
// mappings changes nothing.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>

#include "runtime/mem.h"

namespace runtime_move_pages_test {
namespace {

using mem::Arena;
using mem::Buffer;

constexpr uint64_t kPage = 4096;
constexpr uint64_t kHuge = mem::kHugePageBytes;

// A byte that differs from page to page and within a page.
uint8_t pattern(uint64_t at) { return static_cast<uint8_t>(1 + (at / kPage * 7 + at) % 251); }

bool page_resident(const uint8_t* p) {
  unsigned char v = 0;
  return mincore(const_cast<uint8_t*>(p), kPage, &v) == 0 && (v & 1) != 0;
}

TEST(MovePages, TheDestinationTakesTheBytesAndTheSourceReadsAsZero) {
  struct Case {
    const char* name;
    uint64_t source;  // region bytes
    uint64_t from;
    uint64_t buffer;  // the destination Buffer's capacity in bytes
    uint64_t to;
    uint64_t bytes;
  };
  const Case cases[] = {
      {"ordinary pages", 32 * kPage, 8 * kPage, 64 * kPage, 0, 4 * kPage},
      {"ordinary pages, inside", 32 * kPage, 0, 64 * kPage, 20 * kPage, 32 * kPage},
      {"2 MiB pages", 8 * kHuge, 2 * kHuge, 6 * kHuge, 0, 2 * kHuge},
      {"2 MiB pages, inside", 8 * kHuge, 5 * kHuge, 6 * kHuge, 3 * kHuge, kHuge},
      {"large to small", 4 * kHuge, kHuge, 64 * kPage, 4 * kPage, 16 * kPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena a{};
    ASSERT_TRUE(mem::arena_init(&a, c.source));
    mem::MutBytes all = mem::alloc(&a, c.source, 1);
    ASSERT_NE(all.ptr, nullptr);
    for (uint64_t k = 0; k < all.len; k++) all.ptr[k] = pattern(k);
    Buffer b{};
    ASSERT_TRUE(mem::buffer_init(&b, 1, c.buffer));
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    ASSERT_TRUE(mem::move_pages(&a, c.from, &b.region, c.to, c.bytes));
    uint8_t* moved = mem::at<uint8_t>(b, c.to);
    // Every moved page is resident where it landed: reading it faults in
    // no fresh page.
    for (uint64_t k = 0; k < c.bytes; k += kPage) {
      ASSERT_TRUE(page_resident(moved + k)) << k;
      ASSERT_TRUE(mem::page_resident(&b.region, c.to + k)) << k;
      ASSERT_FALSE(mem::page_resident(&a, c.from + k)) << k;
    }
    uint64_t differ = 0;
    for (uint64_t k = 0; k < c.bytes; k++) differ += moved[k] != pattern(c.from + k) ? 1 : 0;
    EXPECT_EQ(differ, 0u);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_minflt - before.ru_minflt, 16);
    // The rest of the Buffer is as it was: zero.
    uint64_t nonzero = 0;
    for (uint64_t k = 0; k < c.buffer; k++) {
      if (k < c.to || k >= c.to + c.bytes) nonzero += b.region.base[k] != 0 ? 1 : 0;
    }
    EXPECT_EQ(nonzero, 0u);
    // The source: zero where the pages left, its bytes elsewhere, and
    // still mapped for writing.
    uint64_t stale = 0;
    for (uint64_t k = 0; k < c.source; k++) {
      bool gone = k >= c.from && k < c.from + c.bytes;
      stale += a.base[k] != (gone ? 0 : pattern(k)) ? 1 : 0;
    }
    EXPECT_EQ(stale, 0u);
    a.base[c.from] = 5;
    EXPECT_EQ(a.base[c.from], 5);
    // The Buffer grows after it took the pages: the bytes in use stay, the
    // room after them reads as zero.
    uint64_t length = c.to + c.bytes;
    b.length = length;
    ASSERT_TRUE(mem::buffer_reserve(&b, 1, 3 * c.buffer));
    EXPECT_GE(b.capacity, length + 3 * c.buffer);
    uint64_t wrong = 0;
    for (uint64_t k = 0; k < b.capacity; k++) {
      uint8_t want = k >= c.to && k < length ? pattern(c.from + k - c.to) : 0;
      wrong += mem::at<uint8_t>(b, 0)[k] != want ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
    mem::buffer_release(&b);
    mem::release(&a);
    EXPECT_EQ(b.region.base, nullptr);
    EXPECT_EQ(a.base, nullptr);
  }
}

// Released while it still holds moved pages, each side is unmapped whole,
// whichever goes first.
TEST(MovePages, EitherSideIsReleasedFirst) {
  for (bool source_first : {true, false}) {
    SCOPED_TRACE(source_first ? "source first" : "destination first");
    Arena a{}, d{};
    ASSERT_TRUE(mem::arena_init(&a, 4 * kHuge));
    ASSERT_TRUE(mem::arena_init(&d, 4 * kHuge));
    ASSERT_NE(mem::alloc(&a, a.cap, 1).ptr, nullptr);
    ASSERT_NE(mem::alloc(&d, d.cap, 1).ptr, nullptr);
    for (uint64_t k = 0; k < 2 * kHuge; k += kPage) a.base[k] = 9;
    ASSERT_TRUE(mem::move_pages(&a, 0, &d, 2 * kHuge, 2 * kHuge));
    if (source_first) {
      mem::release(&a);
      EXPECT_EQ(d.base[2 * kHuge], 9);
      mem::release(&d);
    } else {
      mem::release(&d);
      EXPECT_EQ(a.base[0], 0);
      mem::release(&a);
    }
    // The addresses can be mapped again and read as zero.
    Arena again{};
    ASSERT_TRUE(mem::arena_init(&again, 4 * kHuge));
    mem::MutBytes all = mem::alloc(&again, again.cap, 1);
    ASSERT_NE(all.ptr, nullptr);
    for (uint64_t k = 0; k < all.len; k += kPage) ASSERT_EQ(all.ptr[k], 0) << k;
    mem::release(&again);
  }
}

TEST(MovePages, ARequestOutsideWholePagesChangesNothing) {
  struct Case {
    const char* name;
    uint64_t from;
    uint64_t to;
    uint64_t bytes;
    bool same_region;
  };
  const Case cases[] = {
      {"source offset off a page", 100, 0, kPage, false},
      {"destination offset off a page", 0, 12, kPage, false},
      {"part of a page", 0, 0, kPage + 1, false},
      {"nothing", 0, 0, 0, false},
      {"past the source", 14 * kPage, 0, 4 * kPage, false},
      {"past the destination", 0, 15 * kPage, 2 * kPage, false},
      {"overlapping", 0, 2 * kPage, 4 * kPage, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena a{}, d{};
    ASSERT_TRUE(mem::arena_init(&a, 16 * kPage));
    ASSERT_TRUE(mem::arena_init(&d, 16 * kPage));
    mem::MutBytes src = mem::alloc(&a, a.cap, 1);
    mem::MutBytes dst = mem::alloc(&d, d.cap, 1);
    for (uint64_t k = 0; k < src.len; k++) src.ptr[k] = pattern(k);
    for (uint64_t k = 0; k < dst.len; k++) dst.ptr[k] = 3;
    EXPECT_FALSE(mem::move_pages(&a, c.from, c.same_region ? &a : &d, c.to, c.bytes));
    for (uint64_t k = 0; k < src.len; k++) ASSERT_EQ(src.ptr[k], pattern(k)) << k;
    for (uint64_t k = 0; k < dst.len; k++) ASSERT_EQ(dst.ptr[k], 3) << k;
    mem::release(&a);
    mem::release(&d);
  }
  Arena none{}, d{};
  ASSERT_TRUE(mem::arena_init(&d, 16 * kPage));
  EXPECT_FALSE(mem::page_resident(&d, 0));
  ASSERT_NE(mem::alloc(&d, d.cap, 1).ptr, nullptr);
  d.base[kPage] = 1;
  EXPECT_TRUE(mem::page_resident(&d, kPage + 100));
  EXPECT_FALSE(mem::page_resident(&d, 16 * kPage));
  EXPECT_FALSE(mem::page_resident(&none, 0));
  EXPECT_FALSE(mem::move_pages(&none, 0, &d, 0, kPage));
  EXPECT_FALSE(mem::move_pages(&d, 0, &none, 0, kPage));
  mem::release(&d);
}

}  // namespace
}  // namespace runtime_move_pages_test
