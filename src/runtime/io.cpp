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

}  // namespace

void write_all(int32_t id, mem::Bytes s) {
  int fd = descriptor_of(id);
  if (fd < 0) return;
  uint64_t done = 0;
  while (done < s.len) {
    uint64_t want = s.len - done;
    if (want > MAX_WRITE) want = MAX_WRITE;
    ssize_t n = ::write(fd, s.ptr + done, want);
    // A signal that interrupts the write is no failure of the stream.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<uint64_t>(n);
  }
}

void print(mem::Bytes s) { write_all(STD_OUTPUT, s); }

void eprint(mem::Bytes s) { write_all(STD_ERROR, s); }

void println(mem::Bytes s) {
  print(s);
  print(mem::lit("\n"));
}

}  // namespace io
