// Packing an arena: the live bytes of each block move down behind the one
// before it at their alignment, with their contents; the arena hands out
// bytes from the end of the last block again, and they read as zero; the
// whole pages past that end are given back. Populating faults exactly the
// pages of a range in.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/mem.h"

namespace runtime_pack_test {
namespace {

using mem::Arena;
using mem::LiveBlock;
using mem::MutBytes;

constexpr uint64_t kPage = 4096;
constexpr uint64_t kHuge = mem::kHugePageBytes;

bool page_resident(const uint8_t* p) {
  unsigned char v = 0;
  void* page = reinterpret_cast<void*>(reinterpret_cast<uint64_t>(p) & ~(kPage - 1));
  return mincore(page, kPage, &v) == 0 && (v & 1) != 0;
}

// Takes a region whose 2 MiB pages the test has faulted in out of
// khugepaged's reach before the call under test gives pages back: with
// max_ptes_none at its default, khugepaged may collapse a range holding a
// single 4 KiB page into a whole 2 MiB page again, which made given-back
// pages resident between the call and the check now and then. Pages already
// mapped, 2 MiB ones included, stay as they are.
void keep_from_collapse(const Arena& a) {
  uint64_t page = a.cap >= kHuge ? kHuge : kPage;
  ASSERT_EQ(madvise(a.base, (a.cap + page - 1) & ~(page - 1), MADV_NOHUGEPAGE), 0);
}

// The byte pattern block i holds at position k.
uint8_t pattern(uint64_t i, uint64_t k) { return static_cast<uint8_t>(1 + (i * 37 + k * 11) % 251); }

// Blocks taken from a fresh arena with the given sizes and alignments, each
// filled with its pattern over its first `live` bytes, are packed: each ends
// up at the expected offset with its live bytes intact.
TEST(Pack, BlocksMoveDownWithTheirBytes) {
  struct BlockShape {
    uint64_t size;   // bytes alloc hands out for the block
    uint64_t live;   // bytes of it kept
    uint64_t align;  // its alignment
  };
  struct Case {
    const char* name;
    uint64_t arena;
    std::vector<BlockShape> blocks;
    std::vector<uint64_t> offsets;  // expected after packing
    uint64_t skip;                  // leading blocks allocated but not packed
  };
  const Case cases[] = {
      // The shape of the token arrays: bytes, then two u32 arrays.
      {"tokens", 3 * kPage, {{1003, 10, 1}, {4012, 40, 4}, {4012, 40, 4}}, {0, 12, 52}, 0},
      // Alignment rounds each destination up from the end before it.
      {"align", 2 * kPage, {{5, 3, 1}, {64, 17, 8}, {32, 1, 16}, {8, 8, 4}}, {0, 8, 32, 36}, 0},
      // A first block after others stays where it is; an empty block
      // takes no room.
      {"first stays", 4 * kPage, {{100, 0, 1}, {300, 300, 4}, {500, 0, 4}, {7, 7, 1}}, {0, 100, 400, 400}, 1},
      // Blocks already packed do not move.
      {"packed", kPage, {{16, 16, 4}, {16, 16, 4}}, {0, 16}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena a{};
    ASSERT_TRUE(mem::arena_init(&a, c.arena));
    std::vector<LiveBlock> blocks;
    for (uint64_t i = 0; i < c.blocks.size(); i++) {
      const BlockShape& s = c.blocks[i];
      MutBytes m = mem::alloc(&a, s.size, s.align);
      ASSERT_NE(m.ptr, nullptr);
      for (uint64_t k = 0; k < s.live; k++) m.ptr[k] = pattern(i, k);
      blocks.push_back(LiveBlock{static_cast<uint64_t>(m.ptr - a.base), s.live, s.align});
    }
    uint64_t skip = c.skip;
    uint64_t end = mem::pack(&a, blocks.data() + skip, blocks.size() - skip);
    EXPECT_EQ(a.used, end);
    for (uint64_t i = skip; i < blocks.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(blocks[i].offset, c.offsets[i]);
      for (uint64_t k = 0; k < c.blocks[i].live; k++) ASSERT_EQ(a.base[blocks[i].offset + k], pattern(i, k));
    }
    EXPECT_EQ(end, blocks.back().offset + blocks.back().bytes);
    // Everything after the end reads as zero, though the blocks were there.
    MutBytes rest = mem::alloc(&a, a.cap - a.used, 1);
    ASSERT_NE(rest.ptr, nullptr);
    for (uint64_t k = 0; k < rest.len; k++) ASSERT_EQ(rest.ptr[k], 0) << k;
    mem::release(&a);
  }
}

// The whole pages past the last block are given back (2 MiB pages in a large
// region, 4 KiB pages in a small one), the page `used` ended in included;
// the page the last block ends in stays with its bytes.
TEST(Pack, PagesPastTheLastBlockAreGivenBack) {
  struct Case {
    uint64_t arena;
    uint64_t page;
  };
  const Case cases[] = {{16 * kPage, kPage}, {4 * kHuge, kHuge}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arena);
    Arena a{};
    ASSERT_TRUE(mem::arena_init(&a, c.arena));
    // Two arrays of a quarter of the arena each, written one byte per page;
    // the second keeps half a page and moves next to the first's half page.
    uint64_t quarter = c.arena / 4;
    MutBytes first = mem::alloc(&a, quarter, 4);
    MutBytes second = mem::alloc(&a, quarter + 100, 4);
    ASSERT_NE(second.ptr, nullptr);
    for (uint64_t k = 0; k < quarter + 100; k += kPage) {
      if (k < quarter) first.ptr[k] = 1;
      second.ptr[k] = 2;
    }
    second.ptr[quarter + 99] = 3;
    keep_from_collapse(a);
    LiveBlock blocks[] = {{0, c.page / 2, 4}, {quarter, c.page / 2, 4}};
    EXPECT_EQ(mem::pack(&a, blocks, 2), c.page);
    EXPECT_EQ(blocks[1].offset, c.page / 2);
    EXPECT_EQ(a.base[0], 1);
    EXPECT_EQ(a.base[c.page / 2], 2);
    EXPECT_TRUE(page_resident(a.base));
    for (uint64_t at = c.page; at < 2 * quarter + 100; at += kPage) {
      ASSERT_FALSE(page_resident(a.base + at)) << at;
    }
    mem::release(&a);
  }
}

// Trimming leaves every block in place with its live bytes; the whole 4 KiB
// pages between a live end and the next block are given back; past the last
// block's end its 2 MiB page stays and reads as zero, and the 2 MiB pages
// after it are given back. Packing the same shape in a small region moves
// the later block down instead.
TEST(TrimBlocks, BlocksStayAndTheGapsAreGivenBack) {
  Arena a{};
  ASSERT_TRUE(mem::arena_init(&a, 4 * kHuge));
  // Three arrays as the lexer leaves them: written densely over their live
  // part plus some stale bytes a little past it.
  const uint64_t sizes[] = {kHuge / 2, kHuge, kHuge};
  const uint64_t live[] = {3 * kPage + 5, 10 * kPage, 7 * kPage + 1};
  LiveBlock blocks[3];
  for (uint64_t i = 0; i < 3; i++) {
    MutBytes m = mem::alloc(&a, sizes[i], 4);
    ASSERT_NE(m.ptr, nullptr);
    for (uint64_t k = 0; k < live[i] + 2 * kPage; k++) m.ptr[k] = pattern(i, k);
    blocks[i] = LiveBlock{static_cast<uint64_t>(m.ptr - a.base), live[i], 4};
  }
  const LiveBlock before[] = {blocks[0], blocks[1], blocks[2]};
  keep_from_collapse(a);
  uint64_t end = mem::trim_blocks(&a, blocks, 3);
  EXPECT_EQ(end, before[2].offset + live[2]);
  EXPECT_EQ(a.used, end);
  for (uint64_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(blocks[i].offset, before[i].offset);
    for (uint64_t k = 0; k < live[i]; k++) ASSERT_EQ(a.base[blocks[i].offset + k], pattern(i, k)) << k;
    // The page holding the live end stays; in a gap the next whole page is
    // gone, past the last block the next whole 2 MiB page.
    uint64_t last = blocks[i].offset + live[i];
    EXPECT_TRUE(page_resident(a.base + last - 1));
    uint64_t page = i + 1 < 3 ? kPage : kHuge;
    uint64_t next_page = (last + page - 1) & ~(page - 1);
    EXPECT_FALSE(page_resident(a.base + next_page));
  }
  MutBytes rest = mem::alloc(&a, 4 * kPage, 1);
  ASSERT_NE(rest.ptr, nullptr);
  EXPECT_EQ(rest.ptr, a.base + end);
  for (uint64_t k = 0; k < rest.len; k++) ASSERT_EQ(rest.ptr[k], 0) << k;
  mem::release(&a);

  // A small region packs: the second block moves down behind the first.
  ASSERT_TRUE(mem::arena_init(&a, 4 * kPage));
  MutBytes x = mem::alloc(&a, kPage, 4);
  MutBytes y = mem::alloc(&a, kPage, 4);
  ASSERT_NE(y.ptr, nullptr);
  y.ptr[0] = 9;
  LiveBlock small[] = {{0, 8, 4}, {static_cast<uint64_t>(y.ptr - a.base), 4, 4}};
  EXPECT_EQ(mem::pack(&a, small, 2), 12u);
  EXPECT_EQ(small[1].offset, 8u);
  EXPECT_EQ(x.ptr[8], 9);
  mem::release(&a);
}

// Past the last block, the rest of its 2 MiB page reads as zero without a
// page faulted in for it: where that part takes ordinary pages (past
// limit_huge_pages, or a 2 MiB page split by giving pages back), the pages
// written there are zero-filled and those never touched stay absent.
TEST(TrimBlocks, UntouchedPagesPastTheEndStayAbsent) {
  Arena a{};
  ASSERT_TRUE(mem::arena_init(&a, 4 * kHuge));
  mem::limit_huge_pages(&a, 0);
  keep_from_collapse(a);
  MutBytes first = mem::alloc(&a, kHuge / 2, 4);
  MutBytes second = mem::alloc(&a, 2 * kHuge, 4);
  ASSERT_NE(second.ptr, nullptr);
  first.ptr[0] = 1;
  // The live part of the second block, then stale bytes: the rest of the
  // page the live part ends in, and two pages further on.
  uint64_t live = 5 * kPage + 12;
  for (uint64_t k = 0; k < live; k++) second.ptr[k] = pattern(1, k);
  for (uint64_t k = live; k < 6 * kPage; k++) second.ptr[k] = 5;
  const uint64_t written[] = {9 * kPage, 40 * kPage + 7};
  for (uint64_t at : written) second.ptr[at] = 6;
  LiveBlock blocks[] = {{0, 1, 4}, {static_cast<uint64_t>(second.ptr - a.base), live, 4}};
  uint64_t end = mem::trim_blocks(&a, blocks, 2);
  ASSERT_EQ(end, blocks[1].offset + live);
  for (uint64_t k = 0; k < live; k++) ASSERT_EQ(a.base[blocks[1].offset + k], pattern(1, k)) << k;
  uint64_t huge_end = (end + kHuge - 1) & ~(kHuge - 1);
  for (uint64_t at = (end + kPage - 1) & ~(kPage - 1); at < huge_end; at += kPage) {
    uint64_t in_block = at - blocks[1].offset;
    bool was_written = in_block == written[0] || in_block == (written[1] & ~(kPage - 1));
    EXPECT_TRUE(was_written || !page_resident(a.base + at)) << at;
  }
  MutBytes rest = mem::alloc(&a, huge_end - end, 1);
  ASSERT_NE(rest.ptr, nullptr);
  for (uint64_t k = 0; k < rest.len; k++) ASSERT_EQ(rest.ptr[k], 0) << k;
  mem::release(&a);
}

// trim_tail keeps of the 2 MiB page `used` ends in only the 4 KiB pages up
// to that end: the bytes in use stay, the pages after them up to the end of
// that 2 MiB page are given back, and everything past `used` reads as zero.
// A region of ordinary pages, and an end on a 2 MiB boundary, keep all.
TEST(TrimTail, TheLastLargePageKeepsOnlyItsPartInUse) {
  struct Case {
    const char* name;
    uint64_t arena;
    uint64_t used;
    uint64_t kept_end;  // where the resident pages end
  };
  const Case cases[] = {
      {"mid page", 4 * kHuge, kHuge + 10 * kPage + 5, kHuge + 11 * kPage},
      {"on a page end", 4 * kHuge, kHuge + 10 * kPage, kHuge + 10 * kPage},
      {"on a 2 MiB boundary", 4 * kHuge, 2 * kHuge, 2 * kHuge},
      {"small region", 64 * kPage, 10 * kPage + 1, 64 * kPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena a{};
    ASSERT_TRUE(mem::arena_init(&a, c.arena));
    MutBytes all = mem::alloc(&a, c.used, 1);
    ASSERT_NE(all.ptr, nullptr);
    // One byte per page in use, and the last one: with 2 MiB pages the
    // whole of the page `used` ends in is resident.
    for (uint64_t k = 0; k < c.used; k += kPage) all.ptr[k] = 7;
    all.ptr[c.used - 1] = 7;
    uint64_t used = a.used;
    keep_from_collapse(a);
    mem::trim_tail(&a);
    EXPECT_EQ(a.used, used);
    EXPECT_EQ(a.base[c.used - 1], 7);
    EXPECT_TRUE(page_resident(a.base + c.used - 1));
    uint64_t huge_end = (c.used + kHuge - 1) / kHuge * kHuge;
    for (uint64_t at = c.kept_end; at < huge_end && at < c.arena; at += kPage) {
      ASSERT_FALSE(page_resident(a.base + at)) << at;
    }
    for (uint64_t k = 0; k < c.used; k += kPage) ASSERT_EQ(a.base[k], 7) << k;
    MutBytes rest = mem::alloc(&a, a.cap - a.used, 1);
    for (uint64_t k = 0; k < rest.len; k++) ASSERT_EQ(rest.ptr[k], 0) << k;
    mem::release(&a);
  }
}

// populate makes resident exactly the 4 KiB pages that hold the range,
// clipped to the region, and they read as zero; the pages before and after
// stay absent.
TEST(Populate, FaultsInThePagesOfTheRange) {
  {
    Arena probe{};
    ASSERT_TRUE(mem::arena_init(&probe, kPage));
    bool supported = madvise(probe.base, kPage, MADV_POPULATE_WRITE) == 0;
    mem::release(&probe);
    if (!supported) GTEST_SKIP() << "the kernel has no MADV_POPULATE_WRITE";
  }
  struct Case {
    const char* name;
    uint64_t arena;
    uint64_t from;
    uint64_t to;
    uint64_t first_page;  // the pages expected resident
    uint64_t end_page;
  };
  const Case cases[] = {
      {"whole pages", 16 * kPage, 2 * kPage, 5 * kPage, 2, 5},
      {"parts of pages", 16 * kPage, 2 * kPage + 100, 5 * kPage + 1, 2, 6},
      {"past the end", 16 * kPage, 14 * kPage, 40 * kPage, 14, 16},
      {"empty", 16 * kPage, 7 * kPage, 7 * kPage, 0, 0},
      {"reversed", 16 * kPage, 9 * kPage, 3 * kPage, 0, 0},
      {"large region", 2 * kHuge, kHuge + 3 * kPage, kHuge + 7 * kPage, kHuge / kPage + 3, kHuge / kPage + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena a{};
    ASSERT_TRUE(mem::arena_init(&a, c.arena));
    keep_from_collapse(a);
    mem::populate(&a, c.from, c.to);
    for (uint64_t page = 0; page < c.arena / kPage; page++) {
      bool expected = page >= c.first_page && page < c.end_page;
      ASSERT_EQ(page_resident(a.base + page * kPage), expected) << page;
    }
    MutBytes all = mem::alloc(&a, c.arena, 1);
    ASSERT_NE(all.ptr, nullptr);
    for (uint64_t k = 0; k < all.len; k++) ASSERT_EQ(all.ptr[k], 0) << k;
    mem::release(&a);
  }
}

}  // namespace
}  // namespace runtime_pack_test
