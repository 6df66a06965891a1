#include "examples/test_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace examples_test_image_test {
namespace {

// Decodes the 8-byte body at text offset `at`: the absolute text offset its
// lea points at, or -1 when the bytes are not "lea rax, [rip + rel32]; ret".
int64_t lea_target(const ir::Image* image, uint32_t at) {
  const uint8_t* p = mem::at<uint8_t>(image->code, ir::kImageHeaderBytes + at);
  if (p[0] != 0x48 || p[1] != 0x8D || p[2] != 0x05 || p[7] != 0xC3) return -1;
  int32_t rel = 0;
  std::memcpy(&rel, p + 3, 4);
  return int64_t{at} + 7 + rel;
}

// An image of three functions with the given code sizes; function 1 has a
// relocation (its call of function 2, the placeholder).
void build(ir::Image* image, const std::vector<uint32_t>& sizes) {
  ir::ImageShape shape{};
  shape.fn_count = sizes.size();
  ASSERT_TRUE(ir::image_tables_init(image, &shape));
  ASSERT_TRUE(ir::image_buffers_init(image, &shape, 4096));
  for (uint32_t f = 0; f < sizes.size(); f++) {
    std::vector<uint8_t> code(sizes[f], static_cast<uint8_t>(0x90));
    uint8_t reloc[ir::kImageRelocBytes] = {};
    reloc[8] = 2;
    ir::FunctionCode fn{mem::Bytes{code.data(), code.size()}, mem::Bytes{nullptr, 0}, 0, reloc, f == 1 ? 1u : 0u};
    ASSERT_TRUE(ir::image_record_function(image, f, &fn));
  }
}

TEST(TestImagePatch, PlaceholderReturnsTheHandlerFromA16ByteBoundaryAfterAllCode) {
  // Code ends unaligned, at a boundary, and with the handler before or after
  // the placeholder.
  struct Case {
    std::vector<uint32_t> sizes;
    sema::FnIndex placeholder, handler;
  };
  const Case cases[] = {{{37, 100, 9}, 2, 0}, {{16, 32, 48}, 0, 2}, {{1, 1, 1}, 1, 1}, {{200, 3, 77}, 2, 1}};
  for (const Case& c : cases) {
    ir::Image image{};
    build(&image, c.sizes);
    uint64_t end = image.code.length;
    uint32_t handler_at = image.code_offsets[c.handler];
    uint32_t others[3] = {image.code_offsets[0], image.code_offsets[1], image.code_offsets[2]};
    ASSERT_TRUE(examples::patch_handler_address(&image, c.placeholder, c.handler));
    uint32_t at = image.code_offsets[c.placeholder];
    EXPECT_EQ(at % ir::kFunctionAlign, 0u);
    EXPECT_GE(ir::kImageHeaderBytes + uint64_t{at}, end);
    EXPECT_LT(ir::kImageHeaderBytes + uint64_t{at}, end + ir::kFunctionAlign);
    EXPECT_EQ(image.code.length, ir::kImageHeaderBytes + uint64_t{at} + examples::kHandlerBodyBytes);
    for (uint64_t i = end; i < ir::kImageHeaderBytes + uint64_t{at}; i++) {
      EXPECT_EQ(*mem::at<uint8_t>(image.code, i), ir::kCodeFill);
    }
    EXPECT_EQ(lea_target(&image, at), int64_t{handler_at});
    EXPECT_EQ(image.code_sizes[c.placeholder], examples::kHandlerBodyBytes);
    EXPECT_EQ(image.reloc_counts[c.placeholder], 0u);
    // Only the placeholder moved; the call of function 1 still targets it.
    for (sema::FnIndex f = 0; f < 3; f++) {
      if (f != c.placeholder) {
        EXPECT_EQ(image.code_offsets[f], others[f]);
      }
    }
    ir::image_free(&image);
  }
}

TEST(TestImageRuntime, TextIsPlainAscii) {
  mem::Bytes text = examples::test_image_runtime_text();
  ASSERT_GT(text.len, 0u);
  for (uint64_t i = 0; i < text.len; i++) {
    uint8_t c = text.ptr[i];
    ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte " << i;
  }
}

}  // namespace
}  // namespace examples_test_image_test
