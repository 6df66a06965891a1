# Turns the cost table text into the read-only bytes behind listing::cost_text.
#
#   cmake -DIN=<src/listing/costs.txt> -DOUT=<gen/cost_text.cpp> -P embed_costs.cmake
#
# The text is embedded byte for byte, as src/std/embed.cmake embeds the
# library texts: the table is in normal form, so `costs` prints exactly it.

if(NOT IN OR NOT OUT)
  message(FATAL_ERROR "embed_costs.cmake needs -DIN and -DOUT")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/embed_bytes.cmake)
zarn_byte_array(${IN} bytes size)

file(WRITE "${OUT}" "// Generated from src/listing/costs.txt by src/listing/embed_costs.cmake; do not edit.
#include <cstdint>

#include \"listing/cost_table.h\"

namespace listing {
namespace {

const uint8_t kCostText[${size}] = {
    ${bytes}
};

}  // namespace

mem::Bytes cost_text() { return mem::Bytes{kCostText, ${size}}; }

}  // namespace listing
")
