#include "runtime/io.h"

#include <unistd.h>

#include <cerrno>

namespace io {

namespace {

// The descriptor of a standard-handle id; -1 for an id that names none.
int descriptor_of(int32_t id) {
  switch (id) {
    case STD_OUTPUT:
      return 1;
    case STD_ERROR:
      return 2;
  }
  return -1;
}

// The first error code of each standard stream (0: none yet). Process-wide
// like the descriptors themselves: every Writer and direct print of a command
// reaches the same stream, and only the stream can tell afterwards that a
// piece of the output was lost. Index 0 standard output, 1 standard error.
uint32_t first_error[2] = {0, 0};

uint32_t* error_slot(int32_t id) {
  switch (id) {
    case STD_OUTPUT:
      return &first_error[0];
    case STD_ERROR:
      return &first_error[1];
  }
  return nullptr;
}

}  // namespace

uint32_t write_all(int32_t id, mem::Bytes s) {
  int fd = descriptor_of(id);
  if (fd < 0) return 0;
  uint64_t done = 0;
  while (done < s.len) {
    uint64_t want = s.len - done;
    if (want > MAX_WRITE) want = MAX_WRITE;
    ssize_t n = ::write(fd, s.ptr + done, want);
    // A signal that interrupts the write is no failure of the stream.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // No progress and no error code of its own: report it as an I/O error.
      uint32_t code = n < 0 ? static_cast<uint32_t>(errno) : static_cast<uint32_t>(EIO);
      uint32_t* slot = error_slot(id);
      if (*slot == 0) *slot = code;
      return code;
    }
    done += static_cast<uint64_t>(n);
  }
  return 0;
}

uint32_t print(mem::Bytes s) { return write_all(STD_OUTPUT, s); }

uint32_t eprint(mem::Bytes s) { return write_all(STD_ERROR, s); }

uint32_t stream_error(int32_t id) {
  uint32_t* slot = error_slot(id);
  return slot == nullptr ? 0 : *slot;
}

void println(mem::Bytes s) {
  print(s);
  print(mem::lit("\n"));
}

void eprint_out_of_memory() { eprint(mem::lit("zarn: out of memory\n")); }

void eprint_out_of_memory_in(mem::Bytes path) {
  eprint(mem::lit("zarn: "));
  eprint(path);
  eprint(mem::lit(": out of memory\n"));
}

}  // namespace io
