#include "runtime/map_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace os {

bool map_open(File* f, mem::Arena* a, mem::Bytes* data) {
  *data = mem::Bytes{nullptr, 0};
  if (f->handle == 0) return false;
  if (f->size == 0 || a->used != 0 || f->size > a->cap) return read_open(f, a, data);
  int fd = f->handle - 1;
  // The arena's region is reserved but untouched: the file's pages replace
  // its first bytes, and the rest of the region stays as it was.
  void* at = mmap(a->base, f->size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0);
  if (at == MAP_FAILED) {
    // A refused fixed mapping may have taken the region's pages with it:
    // they are mapped again, zero as before, and the file is read there.
    int refused = errno;
    void* again = mmap(a->base, f->size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (again == MAP_FAILED) {
      ::close(fd);
      f->handle = 0;
      errno = refused;
      return false;
    }
    return read_open(f, a, data);
  }
  int saved = errno;
  ::close(fd);
  errno = saved;
  f->handle = 0;
  // Takes the block as an allocation, which also marks it handed out.
  mem::MutBytes block = mem::alloc(a, f->size, 1);
  *data = mem::Bytes{block.ptr, block.len};
  return true;
}

}  // namespace os
