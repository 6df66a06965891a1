# Turns the cost table text into the read-only bytes behind listing::cost_text.
#
#   cmake -DIN=<src/listing/costs.txt> -DOUT=<gen/cost_text.cpp> -P embed_costs.cmake
#
# The text is embedded byte for byte, as src/std/embed.cmake embeds the
# library texts: the table is in normal form, so `costs` prints exactly it.

if(NOT IN OR NOT OUT)
  message(FATAL_ERROR "embed_costs.cmake needs -DIN and -DOUT")
endif()

file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
if(size EQUAL 0)
  message(FATAL_ERROR "${IN}: empty cost table")
endif()
# One "0xHH," per byte, 24 bytes per line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")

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
