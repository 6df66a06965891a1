// The PE writer refuses an image whose sections would reach 2 GiB: every
// rip-relative displacement between two of its places must fit a signed
// 32-bit field. The code and constant-data buffers here are reserved but
// never touched, so the sizes cost address space only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image/pe.h"
#include "ir/image.h"
#include "sema/compile_state.h"

namespace image_pe_limits_test {
namespace {

using namespace image;

constexpr uint64_t kGiB = 0x4000'0000;

TEST(PeLimits, ImagesReachingTwoGiBAreRefusedBeforeAnyChange) {
  struct Case {
    uint64_t text;    // bytes of .text (the code buffer less its 512 header bytes)
    uint64_t rodata;  // bytes of constant data
  } cases[] = {
      {2 * kGiB, 0},                  // the code alone
      {2 * kGiB - 0x1000, 0x10000},   // code and constant data together
      {0x1000, 2 * kGiB},             // the constant data alone
      {kGiB, kGiB - 0x2000},          // the last pages of .rdata and .reloc tip it over
  };
  sema::CompileState st;
  std::memset(static_cast<void*>(&st), 0, sizeof st);
  for (const Case& c : cases) {
    ir::Image image{};
    ASSERT_TRUE(mem::buffer_init(&image.code, 1, ir::kImageHeaderBytes + c.text));
    ASSERT_TRUE(mem::buffer_init(&image.rodata, 1, c.rodata));
    image.code.length = ir::kImageHeaderBytes + c.text;
    image.rodata.length = c.rodata;
    uint64_t length = image.code.length;
    // The per-function tables stay null: a writer that went past its size
    // checks would fault on them.
    EXPECT_EQ(pe_write_image(&st, &image, 0, nullptr), PeStatus::TooLarge) << c.text << " " << c.rodata;
    EXPECT_EQ(image.code.length, length);
    ir::image_free(&image);
  }
  mem::Bytes text = pe_status_text(PeStatus::TooLarge);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(text.ptr), text.len).find("2 GiB"), std::string::npos);
}

}  // namespace
}  // namespace image_pe_limits_test
