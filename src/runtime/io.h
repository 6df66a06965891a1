// Unbuffered writes to standard output and standard error.
// A failed or zero-byte write drops the rest of that one slice, and later
// writes try again. The failure is a result (the error code) and is also
// kept for the stream, so that a command can learn at its end whether any of
// its output was lost, whichever writer sent it.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace io {

// Largest single system write (1 GiB); longer slices go in several writes.
inline constexpr uint64_t MAX_WRITE = 0x4000'0000;

// Standard-handle ids accepted by write_all (the numbers the language's own
// `io` module uses); any other id writes nothing.
inline constexpr int32_t STD_OUTPUT = -11;
inline constexpr int32_t STD_ERROR = -12;

// Writes the whole slice to the standard handle `id`, continuing short writes;
// an empty slice makes no system write. Returns 0, or the error code (errno;
// EIO for a write that made no progress) of the write that failed, which is
// also recorded for the stream (see stream_error). An id that names no
// stream writes nothing and returns 0.
uint32_t write_all(int32_t id, mem::Bytes s);

// write_all to standard output; 0 or the error code.
uint32_t print(mem::Bytes s);

// write_all to standard error; 0 or the error code.
uint32_t eprint(mem::Bytes s);

// The error code of the first failed write to the standard handle `id` since
// the process started; 0 when every write succeeded (or for an unknown id).
uint32_t stream_error(int32_t id);

// print of the slice, then print of "\n" (two writes).
void println(mem::Bytes s);

// Prints "zarn: out of memory" to standard error. Every layer that runs out
// of memory says it with these words, so they are written here only.
void eprint_out_of_memory();

// Prints "zarn: <path>: out of memory" to standard error, for a file whose
// text, tokens or tree found no memory.
void eprint_out_of_memory_in(mem::Bytes path);

}  // namespace io
