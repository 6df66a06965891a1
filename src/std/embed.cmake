# Turns the standard-library texts into read-only byte arrays of the compiler.
#
#   cmake -DSTD_DIR=<src/std> -DOUT=<gen/std_texts.cpp> -P embed.cmake
#
# Every <STD_DIR>/<group>/<name>.zr becomes one row (group, name, bytes) of
# front::kEmbeddedTexts. The groups are the target families in the order in
# which std_source tries them; the row order inside a group does not matter,
# because a group holds each name once.

if(NOT STD_DIR OR NOT OUT)
  message(FATAL_ERROR "embed.cmake needs -DSTD_DIR and -DOUT")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/embed_bytes.cmake)

# Directory name and StdGroup enumerator of each group.
set(groups linux_arm64 linux macos wasm windows common)
set(enum_linux_arm64 LinuxArm64)
set(enum_linux Linux)
set(enum_macos Macos)
set(enum_wasm Wasm)
set(enum_windows Windows)
set(enum_common Common)

set(arrays "")
set(rows "")
set(count 0)
foreach(g ${groups})
  file(GLOB texts LIST_DIRECTORIES false "${STD_DIR}/${g}/*.zr")
  list(SORT texts)
  foreach(path ${texts})
    get_filename_component(name ${path} NAME)
    string(REGEX REPLACE "\\.zr$" "" name "${name}")
    if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "${path}: a module text must be named <identifier>.zr")
    endif()
    zarn_byte_array(${path} bytes size)
    string(APPEND arrays "// ${g}/${name}.zr\nconst uint8_t kText${count}[${size}] = {\n    ${bytes}\n};\n")
    string(LENGTH "${name}" name_len)
    string(APPEND rows "    {StdGroup::${enum_${g}}, \"${name}\", ${name_len}, kText${count}, ${size}},\n")
    math(EXPR count "${count} + 1")
  endforeach()
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "no module texts under ${STD_DIR}")
endif()

set(content "// Generated from src/std/*/*.zr by src/std/embed.cmake; do not edit.
#include <cstdint>

#include \"front/std_select.h\"

namespace front {
namespace {

${arrays}
}  // namespace

const EmbeddedText kEmbeddedTexts[] = {
${rows}};
const uint32_t kEmbeddedTextCount = ${count};

}  // namespace front
")

file(WRITE "${OUT}" "${content}")
