// Unbuffered writes to standard output and standard error.
// Failures are silent: a failed or zero-byte write drops the rest of that one
// slice, and later writes try again.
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
// an empty slice makes no system write.
void write_all(int32_t id, mem::Bytes s);

// write_all to standard output.
void print(mem::Bytes s);

// write_all to standard error.
void eprint(mem::Bytes s);

// print of the slice, then print of "\n" (two writes).
void println(mem::Bytes s);

}  // namespace io
