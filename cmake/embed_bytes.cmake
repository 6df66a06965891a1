# Shared by the scripts that compile text files into the program as data
# (src/std/embed.cmake, src/listing/embed_costs.cmake).
#
# zarn_byte_array(<path> <bytes var> <size var>): the file's bytes as the
# body of a C++ array initialiser, one "0xHH," per byte and 24 bytes per
# line, and its size. An empty file is an error: every embedded text has
# content.
function(zarn_byte_array path bytes_var size_var)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  if(size EQUAL 0)
    message(FATAL_ERROR "${path}: an embedded text is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
  set(${bytes_var} "${bytes}" PARENT_SCOPE)
  set(${size_var} ${size} PARENT_SCOPE)
endfunction()
