#include "examples/test_image.h"

namespace examples {

namespace {

// lea rax, [rip + rel32] without its displacement, and ret.
constexpr uint8_t kLeaRax[3] = {0x48, 0x8D, 0x05};
constexpr uint8_t kRet = 0xC3;
// Bytes from the start of the body to the end of the lea, the point that
// its displacement counts from.
constexpr uint32_t kLeaBytes = 7;

}  // namespace

bool patch_handler_address(ir::Image* image, sema::FnIndex placeholder, sema::FnIndex handler) {
  if (!ir::pad_code_16(&image->code)) return false;
  uint32_t at = static_cast<uint32_t>(image->code.length - ir::kImageHeaderBytes);
  uint32_t rel = image->code_offsets[handler] - (at + kLeaBytes);
  uint8_t body[kHandlerBodyBytes] = {kLeaRax[0],
                                     kLeaRax[1],
                                     kLeaRax[2],
                                     static_cast<uint8_t>(rel),
                                     static_cast<uint8_t>(rel >> 8),
                                     static_cast<uint8_t>(rel >> 16),
                                     static_cast<uint8_t>(rel >> 24),
                                     kRet};
  if (!mem::buffer_append(&image->code, body, kHandlerBodyBytes)) return false;
  image->code_offsets[placeholder] = at;
  image->code_sizes[placeholder] = kHandlerBodyBytes;
  image->reloc_counts[placeholder] = 0;
  return true;
}

}  // namespace examples
