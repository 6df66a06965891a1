// The C header of `build --lib --header <file>`: made after the library
// step and the examples, before anything is written, so that a function the
// header cannot declare leaves no files behind; written after the library.
#pragma once

#include "runtime/bufio.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace driver {

// Generates the header text into `text` (a fresh byte Buffer the caller
// releases). 0; 1 after printing the diagnostics of the functions it cannot
// declare (sorted, through the build's Writer); 2 after "zarn: out of
// memory". `text` is empty unless the result is 0.
int emit_c_header(sema::CompileState* st, bufio::Writer* w, mem::Bytes header_path, mem::Buffer* text);

// The header step of a library build: nothing without --header; otherwise
// a header path with a byte of 0x80 or above is refused
// (report_non_ascii_path, 2), then emit_c_header. 0, 1 or 2 as there.
int prepare_c_header(sema::CompileState* st, bufio::Writer* w, mem::Buffer* text);

// Writes the header text (not executable). 0, or 2 after the system's
// message for the path.
int write_c_header_file(mem::Bytes header_path, mem::Bytes text);

}  // namespace driver
