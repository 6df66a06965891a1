// Buffered output: a Writer collects small pieces in a caller-supplied byte
// array and hands them to io in large writes. Nothing flushes a Writer by
// itself: its owner flushes before other output to the same stream and before
// returning, or the buffered bytes are lost.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/mem.h"

namespace bufio {

struct Writer {
  bool to_error;   // true: standard error; false: standard output
  uint32_t error;  // error code of the first failed system write; 0: none
  uint8_t* buf;   // the caller's array (not owned; must outlive the Writer)
  uint64_t len;   // bytes buffered at the start of buf
  uint64_t cap;   // size of buf in bytes
};
static_assert(sizeof(Writer) == 32);

// A standard-output Writer over buf[0..cap), empty.
void stdout_writer(Writer* w, uint8_t* buf, uint64_t cap);

// A standard-error Writer over buf[0..cap), empty.
void stderr_writer(Writer* w, uint8_t* buf, uint64_t cap);

// Writers over a whole array: stdout_writer(&w, space).
template <size_t N>
inline void stdout_writer(Writer* w, uint8_t (&space)[N]) {
  stdout_writer(w, space, N);
}
template <size_t N>
inline void stderr_writer(Writer* w, uint8_t (&space)[N]) {
  stderr_writer(w, space, N);
}

// io::eprint of s when to_error, else io::print; 0 or the error code.
uint32_t send(bool to_error, mem::Bytes s);

// Sends the buffered bytes (no system write when there are none); len = 0.
// A failed send drops those bytes and sets `error` unless it is set already.
void flush(Writer* w);

// Buffers s; a slice of cap bytes or more is sent directly after a flush, and
// a slice that does not fit in the free room flushes first. Order is kept.
// Failed sends set `error` as flush does; later writes still try.
void write(Writer* w, mem::Bytes s);

// Flushes, then returns `error`: 0 when everything the Writer was given has
// been written, else the error code of its first failed write.
uint32_t finish(Writer* w);

// Writes v in decimal through the Writer.
void print_decimal_to(Writer* w, uint64_t v);

}  // namespace bufio
