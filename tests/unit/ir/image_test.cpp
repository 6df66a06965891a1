#include "ir/image.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

namespace ir_image_test {
namespace {

// A partly filled image (some buffers grown, the tables carved) is released
// whole, and the record reads as zeroed afterwards, so a second free and a
// reuse start from nothing.
TEST(Image, FreeReleasesEverythingAndZeroes) {
  ir::Image image{};
  ASSERT_TRUE(mem::buffer_init(&image.code, 1, 1024));
  ASSERT_TRUE(mem::buffer_push_byte(&image.code, 0xCC));
  ASSERT_TRUE(mem::buffer_init(&image.relocs, ir::kImageRelocBytes, 4));
  ASSERT_TRUE(mem::buffer_init(&image.counter_points, 4, 4));
  ASSERT_TRUE(mem::arena_init(&image.tables, 4096));
  image.code_offsets = reinterpret_cast<uint32_t*>(mem::alloc(&image.tables, 64, 4).ptr);
  ASSERT_NE(image.code_offsets, nullptr);
  image.failed_count = 3;
  image.build_id[0] = 1;

  ir::image_free(&image);
  EXPECT_EQ(image.code.region.base, nullptr);
  EXPECT_EQ(image.code.length, 0u);
  EXPECT_EQ(image.relocs.capacity, 0u);
  EXPECT_EQ(image.counter_points.region.base, nullptr);
  EXPECT_EQ(image.tables.base, nullptr);
  EXPECT_EQ(image.code_offsets, nullptr);
  EXPECT_EQ(image.failed_count, 0u);
  EXPECT_EQ(image.build_id[0], 0);
  // Freeing again is harmless.
  ir::image_free(&image);
  EXPECT_EQ(image.tables.base, nullptr);
}

}  // namespace

namespace {

// A fresh image for `fns` functions, set up as the compile loop does.
struct Fresh {
  ir::Image image{};
  explicit Fresh(uint64_t fns, bool marks = false, bool coverage = false, uint64_t source_bytes = 0) {
    ir::ImageShape shape{fns, static_cast<uint8_t>(marks), static_cast<uint8_t>(coverage), nullptr};
    ok = ir::image_tables_init(&image, &shape) && ir::image_buffers_init(&image, &shape, source_bytes);
  }
  ~Fresh() { ir::image_free(&image); }
  bool ok = false;
};

std::vector<uint8_t> bytes_at(const mem::Buffer& b, uint64_t from, uint64_t n) {
  return std::vector<uint8_t>(b.region.base + from, b.region.base + from + n);
}

// A 12-byte relocation row: kind, offset, target.
std::vector<uint8_t> reloc_row(uint32_t kind, uint32_t offset, uint32_t target) {
  std::vector<uint8_t> r(12);
  std::memcpy(r.data(), &kind, 4);
  std::memcpy(r.data() + 4, &offset, 4);
  std::memcpy(r.data() + 8, &target, 4);
  return r;
}

TEST(ImageSetup, TablesAndHeaderRoom) {
  Fresh f(5, true, true, 1000);
  ASSERT_TRUE(f.ok);
  const ir::Image& im = f.image;
  EXPECT_EQ(im.code.length, ir::kImageHeaderBytes);
  for (uint64_t i = 0; i < ir::kImageHeaderBytes; i++) ASSERT_EQ(im.code.region.base[i], 0) << i;
  // Reserved up front with the floors.
  EXPECT_GE(im.code.capacity, 65536u);
  EXPECT_GE(im.rodata.capacity, 4096u);
  EXPECT_GE(im.relocs.capacity, 1024u);
  // Every table has fn_count + 1 zeroed entries, none overlapping.
  uint32_t* tables[] = {im.code_offsets, im.code_sizes,  im.rodata_offsets, im.rodata_aligns,
                        im.first_relocs, im.reloc_counts, im.first_marks,   im.mark_counts, im.first_counters};
  for (uint32_t* t : tables) {
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 6; i++) EXPECT_EQ(t[i], 0u);
    t[5] = 0xA5A5A5A5;
  }
  for (uint32_t* t : tables) EXPECT_EQ(t[5], 0xA5A5A5A5u);
  ASSERT_NE(im.dropped, nullptr);
  for (int i = 0; i < 6; i++) EXPECT_EQ(im.dropped[i], 0);

  // Without the options their tables stay null.
  Fresh plain(3);
  ASSERT_TRUE(plain.ok);
  EXPECT_EQ(plain.image.first_marks, nullptr);
  EXPECT_EQ(plain.image.mark_counts, nullptr);
  EXPECT_EQ(plain.image.first_counters, nullptr);
  EXPECT_NE(plain.image.reloc_counts, nullptr);

  // A big program reserves by its source size.
  Fresh big(1, false, false, 100000);
  ASSERT_TRUE(big.ok);
  EXPECT_GE(big.image.code.capacity, 300000u);
  EXPECT_GE(big.image.relocs.capacity, 6250u);
}

TEST(ImageSetup, PreferredCapacityFallsBackToTheMinimum) {
  mem::Buffer b{};
  ASSERT_TRUE(ir::buffer_init_preferred(nullptr, &b, 1, 100000, 4096));
  EXPECT_GE(b.capacity, 100000u);
  mem::buffer_release(&b);
  ASSERT_TRUE(ir::buffer_init_preferred(nullptr, &b, 1, 10, 4096));
  EXPECT_EQ(b.capacity, 4096u);
  mem::buffer_release(&b);
  // A preferred size no system grants: the minimum is taken instead.
  ASSERT_TRUE(ir::buffer_init_preferred(nullptr, &b, 1, UINT64_MAX / 2, 4096));
  EXPECT_EQ(b.capacity, 4096u);
  mem::buffer_release(&b);
}

TEST(ImageSetup, PadCode16FillsWithInt3) {
  for (uint64_t start : {0u, 1u, 15u, 16u, 17u, 530u}) {
    mem::Buffer code{};
    ASSERT_TRUE(mem::buffer_init(&code, 1, 64));
    for (uint64_t i = 0; i < start; i++) ASSERT_TRUE(mem::buffer_push_byte(&code, 0x90));
    ASSERT_TRUE(ir::pad_code_16(&code));
    EXPECT_EQ(code.length, (start + 15) / 16 * 16) << start;
    for (uint64_t i = start; i < code.length; i++) EXPECT_EQ(code.region.base[i], 0xCC) << start;
    mem::buffer_release(&code);
  }
}

// Functions recorded one after another: each at a multiple of 16 after 0xCC
// fill, its constant data at its own alignment after zero bytes, its
// relocations appended with their function-relative offsets unchanged.
TEST(ImageRecord, FunctionsLandAlignedWithTheirDataAndRelocations) {
  Fresh f(6);
  ASSERT_TRUE(f.ok);
  ir::Image* im = &f.image;
  // A start stub of 18 bytes, as the loop writes it.
  const uint8_t stub[18] = {0x48, 0x83, 0xEC, 0x28};
  ASSERT_TRUE(mem::buffer_append(&im->code, stub, sizeof stub));

  struct Fn {
    sema::FnIndex index;
    std::vector<uint8_t> code;
    std::vector<uint8_t> rodata;
    uint32_t align;
    std::vector<std::vector<uint8_t>> relocs;
    // Expected results.
    uint32_t code_offset;
    uint32_t rodata_offset;
    uint32_t first_reloc;
  };
  std::vector<Fn> fns = {
      // After the stub: text offset 32.
      {1, std::vector<uint8_t>(21, 0xC3), {1, 2, 3}, 0, {reloc_row(0, 1, 3), reloc_row(2, 9, 0)}, 32, 0, 0},
      // 32 + 21 = 53 -> 64; constant data at alignment 64 after 3 bytes.
      {3, std::vector<uint8_t>(16, 0x90), std::vector<uint8_t>(70, 0x77), 64, {}, 64, 64, 2},
      // 64 + 16 = 80 is aligned already; alignment 1 records 0.
      {2, {0xC3}, {9}, 1, {reloc_row(1, 2, 7)}, 80, 134, 2},
      // 81 -> 96; alignment 8 after 135 bytes: 136.
      {5, std::vector<uint8_t>(100, 0x55), std::vector<uint8_t>(8, 0x11), 8, {reloc_row(5, 40, 1)}, 96, 136, 3},
  };
  for (const Fn& fn : fns) {
    std::vector<uint8_t> relocs;
    for (const auto& r : fn.relocs) relocs.insert(relocs.end(), r.begin(), r.end());
    ir::FunctionCode code{{fn.code.data(), fn.code.size()}, {fn.rodata.data(), fn.rodata.size()}, fn.align,
                          relocs.data(), fn.relocs.size()};
    ASSERT_TRUE(ir::image_record_function(im, fn.index, &code));
  }
  for (const Fn& fn : fns) {
    SCOPED_TRACE(fn.index);
    EXPECT_EQ(im->code_offsets[fn.index], fn.code_offset);
    EXPECT_EQ(im->code_offsets[fn.index] % 16, 0u);
    EXPECT_EQ(im->code_sizes[fn.index], fn.code.size());
    EXPECT_EQ(bytes_at(im->code, 512 + fn.code_offset, fn.code.size()), fn.code);
    EXPECT_EQ(im->rodata_offsets[fn.index], fn.rodata_offset);
    EXPECT_EQ(im->rodata_aligns[fn.index], fn.align >= 2 ? fn.align : 0);
    EXPECT_EQ(bytes_at(im->rodata, fn.rodata_offset, fn.rodata.size()), fn.rodata);
    EXPECT_EQ(im->first_relocs[fn.index], fn.first_reloc);
    EXPECT_EQ(im->reloc_counts[fn.index], fn.relocs.size());
    for (size_t i = 0; i < fn.relocs.size(); i++) {
      EXPECT_EQ(bytes_at(im->relocs, (fn.first_reloc + i) * 12, 12), fn.relocs[i]);
    }
  }
  EXPECT_EQ(im->rodata_align_max, 64u);
  EXPECT_EQ(im->relocs.length, 4u);
  // The fill between functions is int3, the padding of constant data zero.
  for (uint32_t at = 512 + 18; at < 512 + 32; at++) EXPECT_EQ(im->code.region.base[at], 0xCC) << at;
  for (uint32_t at = 512 + 32 + 21; at < 512 + 64; at++) EXPECT_EQ(im->code.region.base[at], 0xCC) << at;
  for (uint32_t at = 3; at < 64; at++) EXPECT_EQ(im->rodata.region.base[at], 0) << at;
  // Rows never recorded stay 0.
  EXPECT_EQ(im->code_offsets[4], 0u);
  EXPECT_EQ(im->code_sizes[4], 0u);
}

// Many relocations at once grow the buffer past its first capacity in one
// block copy, keeping what was there.
TEST(ImageRecord, RelocationsGrowPastTheFirstCapacity) {
  Fresh f(2);
  ASSERT_TRUE(f.ok);
  uint64_t n = f.image.relocs.capacity + 5;
  std::vector<uint8_t> relocs;
  for (uint32_t i = 0; i < n; i++) {
    auto r = reloc_row(0, i * 5, i);
    relocs.insert(relocs.end(), r.begin(), r.end());
  }
  uint8_t ret = 0xC3;
  ir::FunctionCode one{{&ret, 1}, {nullptr, 0}, 0, relocs.data(), 1};
  ASSERT_TRUE(ir::image_record_function(&f.image, 0, &one));
  ir::FunctionCode many{{&ret, 1}, {nullptr, 0}, 0, relocs.data(), n};
  ASSERT_TRUE(ir::image_record_function(&f.image, 1, &many));
  EXPECT_EQ(f.image.relocs.length, n + 1);
  EXPECT_EQ(f.image.first_relocs[1], 1u);
  EXPECT_EQ(bytes_at(f.image.relocs, 0, 12), reloc_row(0, 0, 0));
  EXPECT_EQ(bytes_at(f.image.relocs, 12 * n, 12), reloc_row(0, (n - 1) * 5, static_cast<uint32_t>(n - 1)));
}

// The code's pages are faulted in ahead of the functions written, past the
// part a program of the source size is sure to have as well, but there in
// small steps: what is resident past the code's end stays under 16 KiB.
TEST(ImageRecord, CodePagesAreFaultedInAheadAndLittlePastTheEnd) {
  constexpr uint64_t kPage = 4096;
  {
    uint8_t* probe = static_cast<uint8_t*>(mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(probe, MAP_FAILED);
    bool supported = madvise(probe, kPage, MADV_POPULATE_WRITE) == 0;
    munmap(probe, kPage);
    if (!supported) GTEST_SKIP() << "the kernel has no MADV_POPULATE_WRITE";
  }
  // 100000 source bytes: 75000 bytes of code are sure, 300000 reserved.
  constexpr uint32_t kFns = 60;
  Fresh f(kFns, false, false, 100000);
  ASSERT_TRUE(f.ok);
  ir::Image* im = &f.image;
  ASSERT_EQ(im->code_sure, 75000u);
  ASSERT_GE(im->code.capacity, 300000u);
  auto resident = [im](uint64_t offset) {
    unsigned char v = 0;
    uint64_t page = reinterpret_cast<uint64_t>(im->code.region.base + offset) & ~(kPage - 1);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(page), kPage, &v), 0);
    return (v & 1) != 0;
  };
  std::vector<uint8_t> body(3000, 0x90);
  ir::FunctionCode code{{body.data(), body.size()}, {nullptr, 0}, 0, nullptr, 0};
  for (uint32_t i = 0; i < kFns; i++) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(ir::image_record_function(im, i, &code));
    uint64_t end = im->code.length;
    ASSERT_GT(im->code_populated, end);
    // Nothing wrote the pages after the code's last page: populated ones are
    // resident, the first one past the populated part is not.
    for (uint64_t at = (end + kPage - 1) & ~(kPage - 1); at < im->code_populated; at += kPage) {
      ASSERT_TRUE(resident(at)) << at;
    }
    uint64_t after = (im->code_populated + kPage - 1) & ~(kPage - 1);
    ASSERT_FALSE(resident(after)) << after;
    if (end > im->code_sure) {
      ASSERT_LE(im->code_populated - end, 16u * 1024);
    }
  }
  EXPECT_GT(im->code.length, 2 * im->code_sure);
}

// Line tables: note references move by the note base, source positions stay.
TEST(ImageRecord, LineMarksRebaseNoteReferences) {
  Fresh f(3, true);
  ASSERT_TRUE(f.ok);
  uint32_t first[] = {0, 7, 12, 9};
  ASSERT_TRUE(ir::record_line_marks(&f.image, 1, {first, 4}, 0));
  // A note at offset 5 of this function's notes after 100 bytes of earlier
  // notes; a code offset with bit 31 is never touched (keys are offsets).
  uint32_t second[] = {0, 3, 4, 0x80000005u, 9, 0x80000000u, 0x80000001u, 4};
  ASSERT_TRUE(ir::record_line_marks(&f.image, 2, {second, 8}, 100));
  EXPECT_EQ(f.image.first_marks[1], 0u);
  EXPECT_EQ(f.image.mark_counts[1], 4u);
  EXPECT_EQ(f.image.first_marks[2], 4u);
  EXPECT_EQ(f.image.mark_counts[2], 8u);
  mem::U32s all = mem::buffer_u32s(&f.image.line_marks);
  std::vector<uint32_t> got(all.ptr, all.ptr + all.len);
  std::vector<uint32_t> want = {0, 7, 12, 9, 0, 3, 4, 0x80000000u | 105, 9, 0x80000000u | 100, 0x80000001u, 4};
  EXPECT_EQ(got, want);
}

// Coverage: each function's probes take the next program-wide counters.
TEST(ImageRecord, CoverageCountersAreNumberedAcrossFunctions) {
  Fresh f(4, false, true);
  ASSERT_TRUE(f.ok);
  uint32_t flags_a[] = {0, 1};
  uint32_t points_a[] = {0, 10, 0, 11, 1, 20};
  ASSERT_TRUE(ir::record_coverage(&f.image, 2, {flags_a, 2}, {points_a, 6}));
  uint32_t flags_b[] = {0, 1, 1};
  uint32_t points_b[] = {0, 3, 2, 8};
  ASSERT_TRUE(ir::record_coverage(&f.image, 3, {flags_b, 3}, {points_b, 4}));
  EXPECT_EQ(f.image.first_counters[2], 0u);
  EXPECT_EQ(f.image.first_counters[3], 2u);
  mem::U32s owners = mem::buffer_u32s(&f.image.counter_owners);
  EXPECT_EQ(std::vector<uint32_t>(owners.ptr, owners.ptr + owners.len),
            (std::vector<uint32_t>{2, 0, 2, 1, 3, 0, 3, 1, 3, 1}));
  mem::U32s points = mem::buffer_u32s(&f.image.counter_points);
  EXPECT_EQ(std::vector<uint32_t>(points.ptr, points.ptr + points.len),
            (std::vector<uint32_t>{0, 10, 0, 11, 1, 20, 2, 3, 4, 8}));
}

}  // namespace
}  // namespace ir_image_test
