# Turns the build-many test runtime into the read-only bytes behind
# examples::test_image_runtime_text. The text sits beside the standard
# library but in no group of it, so no `use` reaches it.
#
#   cmake -DIN=<src/std/test_runtime/build_many.zr> -DOUT=<gen/test_runtime_text.cpp> -P embed.cmake

if(NOT IN OR NOT OUT)
  message(FATAL_ERROR "test_runtime/embed.cmake needs -DIN and -DOUT")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/embed_bytes.cmake)
zarn_byte_array(${IN} bytes size)

file(WRITE "${OUT}" "// Generated from src/std/test_runtime/build_many.zr by src/std/test_runtime/embed.cmake; do not edit.
#include <cstdint>

#include \"examples/test_image.h\"

namespace examples {
namespace {

const uint8_t kRuntimeText[${size}] = {
    ${bytes}
};

}  // namespace

mem::Bytes test_image_runtime_text() { return mem::Bytes{kRuntimeText, ${size}}; }

}  // namespace examples
")
