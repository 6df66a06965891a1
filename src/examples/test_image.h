// The shared test image of build-many: the test runtime's text, and the
// patch that gives the runtime the address of its exception handler.
//
// The runtime (src/std/test_runtime/build_many.zr) is compiled as the root
// of a Windows x86-64 program marked as embedded, so that its `use` lines
// reach the embedded modules only. It runs many clean case executables in
// its own process, one after another, each on a thread of its own.
#pragma once

#include <cstdint>

#include "ir/image.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace examples {

// The runtime's source text, exactly as embedded.
mem::Bytes test_image_runtime_text();

// The bytes of the handler-address body: lea rax, [rip + rel32]; ret.
inline constexpr uint32_t kHandlerBodyBytes = 8;

// The language has no function pointers, so `placeholder` (the runtime's
// fault_handler_address) gets a new body after compilation: the code buffer
// is padded with 0xCC to a multiple of 16, then "lea rax, [rip + rel32];
// ret" returning the address of `handler` is appended, and `placeholder`'s
// code offset, size and relocation count are pointed at it. Calls of the
// placeholder resolve to the new body when the image is written. False when
// memory ran out (the image is then unchanged but for the padding).
bool patch_handler_address(ir::Image* image, sema::FnIndex placeholder, sema::FnIndex handler);

}  // namespace examples
