#include "runtime/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace runtime_mem_test {
namespace {

using mem::Arena;
using mem::Buffer;
using mem::Bytes;
using mem::MutBytes;

uint64_t addr(const void* p) { return reinterpret_cast<uint64_t>(p); }

TEST(Arena, InitGivesZeroedRegionAndReleaseEmptiesRecord) {
  Arena a{};
  ASSERT_TRUE(mem::arena_init(&a, 10000));
  EXPECT_NE(a.base, nullptr);
  EXPECT_EQ(a.used, 0u);
  EXPECT_EQ(a.cap, 10000u);
  MutBytes blk = mem::alloc(&a, 10000, 1);
  ASSERT_EQ(blk.len, 10000u);
  for (uint64_t i = 0; i < blk.len; i++) ASSERT_EQ(blk.ptr[i], 0) << i;
  mem::release(&a);
  EXPECT_EQ(a.base, nullptr);
  EXPECT_EQ(a.used, 0u);
  EXPECT_EQ(a.cap, 0u);
  // Releasing an empty record only zeroes it.
  mem::release(&a);
  EXPECT_EQ(a.base, nullptr);
}

TEST(Arena, InitFailureLeavesRecordEmpty) {
  Arena a{reinterpret_cast<uint8_t*>(0x1000), 5, 7};
  EXPECT_FALSE(mem::arena_init(&a, 0));
  EXPECT_EQ(a.base, nullptr);
  EXPECT_EQ(a.used, 0u);
  EXPECT_EQ(a.cap, 0u);
  // Far beyond any address space.
  EXPECT_FALSE(mem::arena_init(&a, uint64_t{1} << 62));
  EXPECT_EQ(a.base, nullptr);
  EXPECT_EQ(a.cap, 0u);
}

TEST(Arena, ZeroedRecordRefusesEverything) {
  Arena a{};
  MutBytes b = mem::alloc(&a, 1, 1);
  EXPECT_EQ(b.ptr, nullptr);
  EXPECT_EQ(b.len, 0u);
  EXPECT_EQ(a.used, 0u);
}

TEST(Arena, AlignmentIsOfTheAbsoluteAddress) {
  Arena a{};
  ASSERT_TRUE(mem::arena_init(&a, 1 << 16));
  for (uint64_t align = 1; align <= 4096; align *= 2) {
    // Knock the free address off alignment first.
    ASSERT_EQ(mem::alloc(&a, 1, 1).len, 1u);
    uint64_t before = a.used;
    MutBytes b = mem::alloc(&a, 3, align);
    ASSERT_EQ(b.len, 3u) << align;
    EXPECT_EQ(addr(b.ptr) % align, 0u) << align;
    EXPECT_EQ(addr(b.ptr), addr(a.base) + a.used - 3);
    EXPECT_LT(a.used - 3 - before, align);
  }
  mem::release(&a);
}

TEST(Arena, RefusalsLeaveUsedUnchanged) {
  Arena a{};
  ASSERT_TRUE(mem::arena_init(&a, 16));
  ASSERT_EQ(mem::alloc(&a, 13, 1).len, 13u);
  struct Case {
    uint64_t size, align;
  };
  // Size 0, alignment 0, alignment not a power of two, no room after padding
  // (start 16 leaves nothing), one byte more than is free.
  for (Case c : {Case{0, 1}, Case{1, 0}, Case{1, 3}, Case{4, 4}, Case{4, 1}}) {
    MutBytes b = mem::alloc(&a, c.size, c.align);
    EXPECT_EQ(b.ptr, nullptr) << c.size << " " << c.align;
    EXPECT_EQ(b.len, 0u);
    EXPECT_EQ(a.used, 13u);
  }
  // Exactly the free bytes fit.
  MutBytes b = mem::alloc(&a, 3, 1);
  EXPECT_EQ(b.len, 3u);
  EXPECT_EQ(a.used, a.cap);
  EXPECT_EQ(mem::alloc(&a, 1, 1).len, 0u);
  mem::release(&a);
}

TEST(Arena, HugeRequestsDoNotWrap) {
  Arena a{};
  ASSERT_TRUE(mem::arena_init(&a, 64));
  ASSERT_EQ(mem::alloc(&a, 1, 1).len, 1u);
  EXPECT_EQ(mem::alloc(&a, UINT64_MAX, 1).len, 0u);
  EXPECT_EQ(mem::alloc(&a, 8, uint64_t{1} << 63).len, 0u);
  EXPECT_EQ(a.used, 1u);
  mem::release(&a);
}

TEST(Arena, ResetZeroFillsWhatItRewinds) {
  Arena a{};
  ASSERT_TRUE(mem::arena_init(&a, 4096));
  MutBytes b = mem::alloc(&a, 100, 8);
  std::memset(b.ptr, 0xab, b.len);
  mem::reset(&a);
  EXPECT_EQ(a.used, 0u);
  EXPECT_EQ(a.cap, 4096u);
  MutBytes c = mem::alloc(&a, 100, 8);
  ASSERT_EQ(c.ptr, b.ptr);
  for (uint64_t i = 0; i < c.len; i++) ASSERT_EQ(c.ptr[i], 0) << i;
  mem::release(&a);
}

// Every overlap distance and length against memmove, in both directions.
TEST(Copy, MatchesMemmoveForEveryOverlap) {
  for (int len = 0; len <= 24; len++) {
    for (int shift = -12; shift <= 12; shift++) {
      uint8_t got[64], want[64];
      for (int i = 0; i < 64; i++) got[i] = want[i] = static_cast<uint8_t>(i * 7 + 1);
      int src = 20, dst = 20 + shift;
      std::memmove(want + dst, want + src, len);
      mem::copy(MutBytes{got + dst, static_cast<uint64_t>(len)},
                Bytes{got + src, static_cast<uint64_t>(len)});
      ASSERT_EQ(std::memcmp(got, want, 64), 0) << "len " << len << " shift " << shift;
    }
  }
}

TEST(Copy, CopiesTheShorterLength) {
  uint8_t src[20], dst[20];
  for (int i = 0; i < 20; i++) src[i] = static_cast<uint8_t>(i + 1);
  std::memset(dst, 0xee, sizeof dst);
  mem::copy(MutBytes{dst, 11}, Bytes{src, 20});
  for (int i = 0; i < 11; i++) EXPECT_EQ(dst[i], i + 1);
  for (int i = 11; i < 20; i++) EXPECT_EQ(dst[i], 0xee);
  std::memset(dst, 0xee, sizeof dst);
  mem::copy(MutBytes{dst, 20}, Bytes{src, 5});
  for (int i = 0; i < 5; i++) EXPECT_EQ(dst[i], i + 1);
  EXPECT_EQ(dst[5], 0xee);
}

TEST(Eq, LengthsAndEveryDifferingByte) {
  uint8_t a[17], b[17];
  for (int i = 0; i < 17; i++) a[i] = b[i] = static_cast<uint8_t>('a' + i);
  EXPECT_TRUE(mem::eq(Bytes{nullptr, 0}, Bytes{nullptr, 0}));
  EXPECT_TRUE(mem::eq(Bytes{a, 17}, Bytes{b, 17}));
  EXPECT_FALSE(mem::eq(Bytes{a, 8}, Bytes{b, 9}));
  for (int i = 0; i < 17; i++) {
    b[i] ^= 0x80;
    EXPECT_FALSE(mem::eq(Bytes{a, 17}, Bytes{b, 17})) << i;
    b[i] ^= 0x80;
  }
}

TEST(Fill, WritesExactlyTheSlice) {
  for (int len = 0; len <= 20; len++) {
    uint8_t buf[32];
    std::memset(buf, 0x11, sizeof buf);
    mem::fill(MutBytes{buf + 4, static_cast<uint64_t>(len)}, 0xc5);
    for (int i = 0; i < 32; i++) {
      uint8_t want = (i >= 4 && i < 4 + len) ? 0xc5 : 0x11;
      ASSERT_EQ(buf[i], want) << "len " << len << " at " << i;
    }
  }
}

TEST(Buffer, InitCapacities) {
  Buffer b{};
  ASSERT_TRUE(mem::buffer_init(&b, 4, 3));
  EXPECT_EQ(b.capacity, 16u);
  EXPECT_EQ(b.length, 0u);
  EXPECT_EQ(b.region.cap, 64u);
  EXPECT_EQ(b.region.used, 0u);
  mem::buffer_release(&b);
  ASSERT_TRUE(mem::buffer_init(&b, 1, 100));
  EXPECT_EQ(b.capacity, 100u);
  mem::buffer_release(&b);
  EXPECT_EQ(b.capacity, 0u);
  EXPECT_EQ(b.region.base, nullptr);
  // A region that cannot be made, and a size that overflows 64 bits.
  EXPECT_FALSE(mem::buffer_init(&b, 1, uint64_t{1} << 62));
  EXPECT_EQ(b.capacity, 0u);
  EXPECT_FALSE(mem::buffer_init(&b, 16, uint64_t{1} << 61));
  EXPECT_EQ(b.capacity, 0u);
  EXPECT_EQ(b.region.base, nullptr);
}

TEST(Buffer, ReserveGrowth) {
  struct Case {
    uint64_t n, capacity;
  };
  for (Case c : {Case{6, 16}, Case{7, 32}, Case{100, 110}}) {
    Buffer b{};
    ASSERT_TRUE(mem::buffer_init(&b, 1, 16));
    for (int i = 0; i < 10; i++) ASSERT_TRUE(mem::buffer_push_byte(&b, static_cast<uint8_t>(i + 1)));
    uint8_t* before = b.region.base;
    ASSERT_TRUE(mem::buffer_reserve(&b, 1, c.n));
    EXPECT_EQ(b.capacity, c.capacity) << c.n;
    EXPECT_EQ(b.region.cap, c.capacity);
    EXPECT_EQ(b.length, 10u);
    if (c.capacity == 16) {
      EXPECT_EQ(b.region.base, before);
    }
    for (int i = 0; i < 10; i++) EXPECT_EQ(b.region.base[i], i + 1);
    mem::buffer_release(&b);
  }
}

TEST(Buffer, ZeroedBufferGrowsOneTwoFourEight) {
  Buffer b{};
  std::vector<uint64_t> caps;
  for (int i = 0; i < 9; i++) {
    ASSERT_TRUE(mem::buffer_push_byte(&b, static_cast<uint8_t>(0x40 + i)));
    caps.push_back(b.capacity);
    for (int j = 0; j <= i; j++) ASSERT_EQ(b.region.base[j], 0x40 + j);
  }
  EXPECT_EQ(caps, (std::vector<uint64_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
  mem::buffer_release(&b);

  Buffer w{};
  for (uint32_t i = 0; i < 5; i++) ASSERT_TRUE(mem::buffer_push_u32(&w, 0xdead0000 + i));
  EXPECT_EQ(w.capacity, 8u);
  EXPECT_EQ(w.region.cap, 32u);
  mem::U32s v = mem::buffer_u32s(&w);
  ASSERT_EQ(v.len, 5u);
  for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(v.ptr[i], 0xdead0000 + i);
  mem::buffer_release(&w);
}

// Growth keeps the capacities above. While the region's mapped pages hold
// the new capacity it stays where it is; past them the contents move to a
// new region. Either way the elements past the length read as zero, also
// when a caller had lowered the length over written elements.
TEST(Buffer, GrowthInsideTheMappedPagesKeepsTheRegion) {
  struct Case {
    uint64_t elem, first, grow_to;
    bool stays;
  };
  const Case cases[] = {
      {4, 16, 1024, true},   // 64 bytes to the whole first 4 KiB page
      {4, 16, 1025, false},  // one element past it
      {1, 100, 4096, true},
      {8, 16, 600, false},
      {2, 1000, 2048, true},  // a region of 2000 bytes to its page
  };
  for (const Case& c : cases) {
    Buffer b{};
    ASSERT_TRUE(mem::buffer_init(&b, c.elem, c.first));
    uint64_t first_cap = b.capacity;
    uint64_t bytes = first_cap * c.elem;
    std::memset(b.region.base, 0x5a, bytes);
    b.length = first_cap / 2;
    uint8_t* before = b.region.base;
    ASSERT_TRUE(mem::buffer_reserve(&b, c.elem, c.grow_to - b.length));
    uint64_t want = first_cap * 2 > c.grow_to ? first_cap * 2 : c.grow_to;
    EXPECT_EQ(b.capacity, want) << c.grow_to;
    EXPECT_EQ(b.region.cap, want * c.elem) << c.grow_to;
    EXPECT_EQ(b.region.base == before, c.stays) << c.grow_to;
    uint64_t kept = first_cap / 2 * c.elem;
    for (uint64_t i = 0; i < kept; i++) ASSERT_EQ(b.region.base[i], 0x5a) << c.grow_to << " " << i;
    for (uint64_t i = kept; i < want * c.elem; i++) ASSERT_EQ(b.region.base[i], 0) << c.grow_to << " " << i;
    mem::buffer_release(&b);
  }
}

TEST(Buffer, FailedGrowthLeavesBufferUnchanged) {
  Buffer b{};
  const char text[] = "keep these bytes";
  ASSERT_TRUE(mem::buffer_append(&b, reinterpret_cast<const uint8_t*>(text), 16));
  Buffer before = b;
  // A region beyond the address space, then an element size whose product
  // with the capacity overflows.
  EXPECT_FALSE(mem::buffer_reserve(&b, 1, uint64_t{1} << 60));
  EXPECT_FALSE(mem::buffer_reserve(&b, uint64_t{1} << 62, 17));
  EXPECT_FALSE(mem::buffer_append(&b, reinterpret_cast<const uint8_t*>(text), uint64_t{1} << 60));
  EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0);
  EXPECT_TRUE(mem::eq(mem::buffer_bytes(&b), Bytes{reinterpret_cast<const uint8_t*>(text), 16}));
  // Still usable afterwards.
  ASSERT_TRUE(mem::buffer_push_byte(&b, '!'));
  EXPECT_EQ(b.length, 17u);
  EXPECT_EQ(b.region.base[16], '!');
  mem::buffer_release(&b);
}

TEST(Buffer, AppendNothingTouchesNothing) {
  Buffer b{};
  EXPECT_TRUE(mem::buffer_append(&b, nullptr, 0));
  EXPECT_EQ(b.region.base, nullptr);
  EXPECT_EQ(b.capacity, 0u);
}

// Appending bytes of the Buffer to itself when it must grow: the old region is
// released by the growth, so the bytes must come from the new one.
TEST(Buffer, AppendFromItselfWhileGrowing) {
  Buffer b{};
  ASSERT_TRUE(mem::buffer_init(&b, 1, 16));
  for (int i = 0; i < 16; i++) ASSERT_TRUE(mem::buffer_push_byte(&b, static_cast<uint8_t>('A' + i)));
  ASSERT_EQ(b.capacity, 16u);
  ASSERT_TRUE(mem::buffer_append(&b, b.region.base + 4, 12));
  ASSERT_EQ(b.length, 28u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.region.base), 28),
            "ABCDEFGHIJKLMNOPEFGHIJKLMNOP");
  mem::buffer_release(&b);
}

TEST(Buffer, PadToMultiple) {
  struct Case {
    uint64_t length;
    uint32_t n;
    uint64_t after;
  };
  for (Case c : {Case{13, 8, 16}, Case{16, 8, 16}, Case{13, 1, 13}, Case{0, 4, 0}, Case{5, 3, 6}}) {
    Buffer b{};
    for (uint64_t i = 0; i < c.length; i++) ASSERT_TRUE(mem::buffer_push_byte(&b, 0xff));
    ASSERT_TRUE(mem::pad_to_multiple(&b, c.n));
    EXPECT_EQ(b.length, c.after) << c.length << " " << c.n;
    for (uint64_t i = c.length; i < b.length; i++) EXPECT_EQ(b.region.base[i], 0);
    mem::buffer_release(&b);
  }
}

// Typed views: elements of a record type pushed, read back through items and
// at, across several growths.
TEST(TypedBuffer, PushItemsAndAtAcrossGrowth) {
  struct Rec {
    uint32_t a;
    uint16_t b;
    uint8_t c;
  };
  static_assert(sizeof(Rec) == 8);
  Buffer b{};
  ASSERT_TRUE(mem::buffer_init<Rec>(&b, 3));
  EXPECT_EQ(b.capacity, 16u);
  for (uint32_t i = 0; i < 100; i++) {
    ASSERT_TRUE(mem::push(&b, Rec{i * 7, static_cast<uint16_t>(i + 1), static_cast<uint8_t>(i)}));
  }
  EXPECT_EQ(b.capacity, 128u);
  mem::Items<Rec> v = mem::items<Rec>(b);
  ASSERT_EQ(v.len, 100u);
  EXPECT_EQ(v.ptr, reinterpret_cast<Rec*>(b.region.base));
  uint32_t i = 0;
  for (const Rec& r : v) {
    ASSERT_EQ(r.a, i * 7);
    ASSERT_EQ(r.b, i + 1);
    ASSERT_EQ(r.c, i);
    i++;
  }
  EXPECT_EQ(i, 100u);
  mem::at<Rec>(b, 42)->a = 5;
  EXPECT_EQ(v[42].a, 5u);
  // The record stays laid out as the element size says: element 1 starts at
  // byte 8, as a u32 Buffer view of the same region shows.
  EXPECT_EQ(mem::buffer_u32s(&b).ptr[2], 7u);
  mem::buffer_release(&b);
}

// Pushing an element of the Buffer itself when the push must grow it: the
// growth releases the old region, so the value is taken before.
TEST(TypedBuffer, PushOfOwnElementWhileGrowing) {
  Buffer b{};
  ASSERT_TRUE(mem::buffer_init<uint64_t>(&b, 16));
  for (uint64_t i = 0; i < 16; i++) ASSERT_TRUE(mem::push<uint64_t>(&b, 1000 + i));
  ASSERT_EQ(b.length, b.capacity);
  ASSERT_TRUE(mem::push(&b, *mem::at<uint64_t>(b, 3)));
  EXPECT_EQ(b.capacity, 32u);
  EXPECT_EQ(mem::items<uint64_t>(b)[16], 1003u);
  mem::buffer_release(&b);
}

// A push that cannot grow the Buffer fails and leaves it exactly as it was.
TEST(TypedBuffer, FailedPushLeavesBufferUnchanged) {
  struct Wide {
    uint64_t w[4];
  };
  Buffer b{};
  ASSERT_TRUE(mem::buffer_init<Wide>(&b, 16));
  for (uint64_t i = 0; i < 16; i++) ASSERT_TRUE(mem::push(&b, Wide{{i, i, i, i}}));
  // A full Buffer that reports 2^59 elements: doubling gives 2^60 elements of
  // 32 bytes, which overflows 64 bits, so the growth is refused before any
  // region is touched.
  Buffer full = b;
  full.capacity = uint64_t{1} << 59;
  full.length = full.capacity;
  Buffer before = full;
  EXPECT_FALSE(mem::push(&full, Wide{{9, 9, 9, 9}}));
  EXPECT_FALSE(mem::buffer_reserve<Wide>(&full, 1));
  EXPECT_EQ(std::memcmp(&full, &before, sizeof full), 0);
  // A real Buffer asked for a region beyond the address space.
  Buffer kept = b;
  EXPECT_FALSE(mem::buffer_reserve<Wide>(&b, uint64_t{1} << 55));
  EXPECT_EQ(std::memcmp(&b, &kept, sizeof b), 0);
  EXPECT_EQ(mem::items<Wide>(b)[15].w[3], 15u);
  mem::buffer_release(&b);
}

}  // namespace
}  // namespace runtime_mem_test
