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
  if (at == MAP_FAILED) return read_open(f, a, data);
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
