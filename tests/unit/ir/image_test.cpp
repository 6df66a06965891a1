#include "ir/image.h"

#include <gtest/gtest.h>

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
