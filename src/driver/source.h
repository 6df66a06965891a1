// Opening and reading source files for the commands, and the messages every
// command prints for file problems:
//   "zarn: <path>: only ASCII paths are supported" (path escaped),
//   "zarn: <path>: not a regular file",
//   "zarn: <path>: source exceeds 4 GiB",
//   "zarn: <path>: <system text> (os error <code>)".
#pragma once

#include <cstdint>

#include "front/lexer.h"
#include "runtime/mem.h"
#include "runtime/os.h"

namespace driver {

// Sources of 4 GiB or more are refused: token offsets are 32-bit.
inline constexpr uint64_t kMaxSourceSize = 1ull << 32;

// True when a byte of s is 0x80 or above.
bool has_non_ascii(mem::Bytes s);

// Prints "zarn: <path>: <system text> (os error <code>)" for the last error
// code of the system. Call it right after the failing operation.
void report_os_error(mem::Bytes path);

// Prints the message of a failed output write: report_os_error of the
// path, or, when the directory refused the temporary file,
// "zarn: cannot create a temporary file in <dir>: <system text> (os error
// <code>)". Call it right after the failing write.
void report_write_error(mem::Bytes path, const os::WriteFailure* failure);

// os::write_file_with_mode, then report_write_error on failure. False
// after the message.
bool write_output_file(mem::Bytes path, mem::Bytes data, bool executable);

// Prints "zarn: <path>: only ASCII paths are supported", the path with every
// byte outside 33..126 and the backslash written as \xHH.
void report_non_ascii_path(mem::Bytes path);

// Opens a source file for reading. False after printing why it cannot be
// used (non-ASCII path, not a regular file, system error, 4 GiB or more);
// the file is then not open.
bool open_source(mem::Bytes path, os::File* f);

// Reads a whole source file into a fresh arena sized for the text, the 16
// zero bytes the lexer needs after it, token arrays for token_capacity(size)
// tokens,
// `extra` bytes for the caller and some slack. Sets `text` (an empty text
// points at the zero bytes) and makes `tokens` ready for lexing. False after
// printing the failure.
bool read_source_with_tokens(mem::Bytes path, mem::Arena* arena, uint64_t extra,
                             mem::Bytes* text, front::TokenList* tokens);

// Reads a whole input file (not a source: a tree stream) into a fresh arena
// of (size + 64) bytes raised to a multiple of 4096, so that at least 64
// zero bytes follow the data. False after printing why (non-ASCII path, not
// a regular file, system error, out of memory), with both outputs empty or
// the arena left to the caller to release.
bool read_input_file(mem::Bytes path, mem::Arena* arena, mem::Bytes* data);

// "zarn: <path>: <system text> (os error <code>)" for the last system error.
void print_read_error(mem::Bytes path);

}  // namespace driver
