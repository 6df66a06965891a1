#include "runtime/os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace os {

namespace {

// The command line installed by init: written once at start-up, before any
// reader, and read-only afterwards.
CommandLine process_command_line = {0, nullptr};

// Length of the UTF-8 sequence that starts with `lead` (2 to 4), or 1 when
// the byte starts none.
int sequence_length(uint8_t lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 1;
}

// Rewrites one argument in place: ASCII bytes stay; a complete UTF-8 sequence
// becomes one 0xff byte per UTF-16 unit of its character (two for a 4-byte
// sequence); any other byte of 0x80 and above becomes one 0xff byte. The text
// never grows, so it fits where it was.
void narrow(char* text) {
  uint8_t* p = reinterpret_cast<uint8_t*>(text);
  uint64_t out = 0;
  uint64_t i = 0;
  while (p[i] != 0) {
    uint8_t b = p[i];
    if (b < 0x80) {
      p[out++] = b;
      i += 1;
      continue;
    }
    int n = sequence_length(b);
    int k = 1;
    while (k < n && (p[i + k] & 0xc0) == 0x80) k++;
    if (k < n) n = 1;
    p[out++] = NARROWED_NON_ASCII;
    if (n == 4) p[out++] = NARROWED_NON_ASCII;
    i += static_cast<uint64_t>(n);
  }
  p[out] = 0;
}

// Closes a descriptor without disturbing the error code of an earlier failure.
void close_keeping_error(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

int descriptor(const File* f) { return f->handle - 1; }

// glibc offers two strerror_r forms; these pick the text from either.
[[maybe_unused]] const char* message_of(int result, const char* buf) {
  return result == 0 ? buf : nullptr;
}
[[maybe_unused]] const char* message_of(const char* result, const char*) { return result; }

// Writes all of data to an open descriptor in CHUNK pieces.
bool write_all_to(int fd, mem::Bytes data) {
  uint64_t done = 0;
  while (done < data.len) {
    uint64_t want = data.len - done;
    if (want > CHUNK) want = CHUNK;
    ssize_t n = ::write(fd, data.ptr + done, want);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // no progress and no error code of its own
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

// The process's umask, read without leaving it changed.
mode_t current_umask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

bool write_output(mem::Bytes path, mem::Bytes data, bool executable) {
  mode_t mode = executable ? 0755 : 0644;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) return false;
  if (executable) {
    // O_CREAT applies the mode only to a new file: an existing output (say,
    // an earlier non-executable build) gets the executable mode here.
    struct stat st;
    mode_t wanted = mode & ~current_umask();
    if (fstat(fd, &st) != 0 || ((st.st_mode & 07777) != wanted && fchmod(fd, wanted) != 0)) {
      close_keeping_error(fd);
      return false;
    }
  }
  if (!write_all_to(fd, data)) {
    close_keeping_error(fd);
    return false;
  }
  return ::close(fd) == 0;
}

// read_open of a file whose size reads as 0: reads until a read returns 0
// into the arena's free room (at most UNSIZED_LIMIT), then gives back the
// room the text did not take. The untouched room still reads as zero.
bool read_unsized(File* f, mem::Arena* a, mem::Bytes* data) {
  int fd = descriptor(f);
  uint64_t mark = a->used;
  uint64_t room = a->cap - a->used;
  if (room > UNSIZED_LIMIT) room = UNSIZED_LIMIT;
  mem::MutBytes block = mem::alloc(a, room, 1);
  uint64_t done = 0;
  bool ok = true;
  for (;;) {
    uint8_t probe = 0;
    // A full block: one more byte tells a file that ends here from one too
    // large for the room.
    bool full = done == block.len;
    uint8_t* into = full ? &probe : block.ptr + done;
    uint64_t want = full ? 1 : block.len - done;
    if (want > CHUNK) want = CHUNK;
    ssize_t n = ::read(fd, into, want);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    if (full) {
      errno = room == UNSIZED_LIMIT ? EFBIG : ENOMEM;
      ok = false;
      break;
    }
    done += static_cast<uint64_t>(n);
  }
  close_keeping_error(fd);
  f->handle = 0;
  if (!ok) {
    mem::fill(block, 0);
    a->used = mark;
    return false;
  }
  a->used = mark + done;
  if (done != 0) *data = mem::Bytes{block.ptr, done};
  return true;
}

}  // namespace

void exit(int32_t code) { std::exit(code); }

CommandLine command_line(int argc, char** argv) {
  for (int i = 0; i < argc; i++) {
    if (argv[i] != nullptr) narrow(argv[i]);
  }
  return CommandLine{argc, argv};
}

void init(int argc, char** argv) { process_command_line = command_line(argc, argv); }

uint64_t arg_count(const CommandLine* cl) {
  // The program name always counts, even when the system gave none.
  return cl->count < 1 ? 1 : static_cast<uint64_t>(cl->count);
}

mem::Bytes arg(const CommandLine* cl, uint64_t i) {
  if (cl->count < 1 || i >= static_cast<uint64_t>(cl->count)) return mem::Bytes{nullptr, 0};
  return mem::cstr(cl->args[i]);
}

uint64_t arg_count() { return arg_count(&process_command_line); }

mem::Bytes arg(uint64_t i) { return arg(&process_command_line, i); }

bool c_path(mem::Bytes path, CPath* out) {
  for (uint64_t i = 0; i < path.len; i++) {
    if (path.ptr[i] == 0 || path.ptr[i] >= 0x80) return false;
  }
  if (path.len >= PATH_CAPACITY) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (path.len != 0) std::memcpy(out->text, path.ptr, path.len);
  out->text[path.len] = 0;
  return true;
}

int32_t open(mem::Bytes path, int32_t flags, uint32_t mode) {
  CPath p;
  if (!c_path(path, &p)) return -1;
  for (;;) {
    int fd = ::open(p.text, flags | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

Open open_file(mem::Bytes path, File* f) {
  *f = File{0, 0};
  // O_NONBLOCK: opening a FIFO without a writer must not wait; the file is
  // refused below anyway. O_NOCTTY: a terminal never becomes ours.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return Open::failed;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close_keeping_error(fd);
    return Open::failed;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return Open::failed;
  }
  if (!S_ISREG(st.st_mode)) {
    close_keeping_error(fd);
    return Open::not_a_disk_file;
  }
  // Reads of the regular file block as usual.
  int flags = fcntl(fd, F_GETFL);
  if (st.st_size < 0 || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close_keeping_error(fd);
    return Open::failed;
  }
  f->handle = fd + 1;
  f->size = static_cast<uint64_t>(st.st_size);
  return Open::ok;
}

void close_file(File* f) {
  if (f->handle != 0) ::close(descriptor(f));
  f->handle = 0;
}

uint64_t read_room(const File* f) { return f->size != 0 ? f->size : UNSIZED_LIMIT; }

bool read_open(File* f, mem::Arena* a, mem::Bytes* data) {
  *data = mem::Bytes{nullptr, 0};
  if (f->handle == 0) return false;
  if (f->size == 0) return read_unsized(f, a, data);
  int fd = descriptor(f);
  uint64_t mark = a->used;
  mem::MutBytes block = mem::alloc(a, f->size, 1);
  bool ok = block.len == f->size;
  if (!ok) errno = ENOMEM;  // the arena, not the file, refused
  uint64_t done = 0;
  while (ok && done < f->size) {
    uint64_t want = f->size - done;
    if (want > CHUNK) want = CHUNK;
    ssize_t n = ::read(fd, block.ptr + done, want);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 bytes: the file shrank since it was opened.
    if (n == 0) errno = EIO;
    if (n <= 0) ok = false;
    if (n > 0) done += static_cast<uint64_t>(n);
  }
  close_keeping_error(fd);
  f->handle = 0;
  if (!ok) {
    mem::fill(block, 0);
    a->used = mark;
    return false;
  }
  if (block.len != 0) *data = block;
  return true;
}

bool read_file(mem::Bytes path, mem::Arena* a, mem::Bytes* data) {
  *data = mem::Bytes{nullptr, 0};
  File f;
  if (open_file(path, &f) != Open::ok) return false;
  return read_open(&f, a, data);
}

bool write_file(mem::Bytes path, mem::Bytes data) { return write_output(path, data, false); }

bool write_file_with_mode(mem::Bytes path, mem::Bytes data, bool executable) {
  return write_output(path, data, executable);
}

bool replace_file(mem::Bytes path, mem::Bytes data, bool executable) {
  CPath target;
  if (!c_path(path, &target)) return false;
  // "<path>.<pid>-<n>.tmp": the pid keeps two builds of one output apart,
  // O_EXCL never takes over a file that is already there.
  CPath temp;
  int fd = -1;
  for (uint32_t attempt = 0; fd < 0 && attempt < 100; attempt++) {
    int n = std::snprintf(temp.text, sizeof temp.text, "%s.%ld-%u.tmp", target.text, static_cast<long>(getpid()),
                          attempt);
    if (n < 0 || static_cast<uint64_t>(n) >= sizeof temp.text) {
      errno = ENAMETOOLONG;
      return false;
    }
    fd = ::open(temp.text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, executable ? 0755 : 0644);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = write_all_to(fd, data);
  if (!ok) {
    close_keeping_error(fd);
  } else {
    ok = ::close(fd) == 0;
  }
  if (ok) ok = ::rename(temp.text, target.text) == 0;
  if (!ok) {
    int saved = errno;
    ::unlink(temp.text);
    errno = saved;
  }
  return ok;
}

bool file_size(mem::Bytes path, uint64_t* size) {
  *size = 0;
  File f;
  if (open_file(path, &f) != Open::ok) return false;
  *size = f.size;
  close_file(&f);
  return true;
}

bool is_directory(mem::Bytes path) {
  CPath p;
  int saved = errno;
  bool dir = false;
  struct stat st;
  if (c_path(path, &p) && stat(p.text, &st) == 0) dir = S_ISDIR(st.st_mode);
  // The answer is yes or no; the error code of the caller's failure stays.
  errno = saved;
  return dir;
}

bool file_identity(mem::Bytes path, uint64_t* volume, uint64_t* index) {
  *volume = 0;
  *index = 0;
  File f;
  if (open_file(path, &f) != Open::ok) return false;
  struct stat st;
  bool ok = fstat(descriptor(&f), &st) == 0;
  if (ok) {
    *volume = static_cast<uint64_t>(st.st_dev);
    *index = static_cast<uint64_t>(st.st_ino);
  }
  int saved = errno;
  close_file(&f);
  errno = saved;
  return ok;
}

int32_t create_file(mem::Bytes path) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644); }

bool write_descriptor(int32_t fd, mem::Bytes data) { return write_all_to(fd, data); }

void close_descriptor(int32_t fd) {
  if (fd >= 0) close_keeping_error(fd);
}

int32_t open_current_directory() { return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

bool change_directory(mem::Bytes path) {
  CPath p;
  return c_path(path, &p) && ::chdir(p.text) == 0;
}

bool return_to_directory(int32_t directory) { return ::fchdir(directory) == 0; }

int32_t save_standard_error() { return ::fcntl(2, F_DUPFD_CLOEXEC, 3); }

bool redirect_standard_error(int32_t fd) {
  for (;;) {
    if (::dup2(fd, 2) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

bool mark_read_only(mem::Bytes path) {
  CPath p;
  struct stat st;
  if (!c_path(path, &p) || ::stat(p.text, &st) != 0) return false;
  return ::chmod(p.text, st.st_mode & 07555) == 0;
}

uint64_t ticks() {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 10'000'000 + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

uint64_t ticks_per_second() { return 10'000'000; }

uint64_t system_message(uint32_t* code, uint8_t* buf, uint64_t n) {
  int err = errno;
  *code = static_cast<uint32_t>(err);
  return error_text(*code, buf, n);
}

uint64_t error_text(uint32_t code, uint8_t* buf, uint64_t n) {
  if (n == 0) return 0;
  char scratch[MESSAGE_SIZE];
  scratch[0] = 0;
  int err = static_cast<int>(code);
  const char* text = message_of(strerror_r(err, scratch, sizeof scratch), scratch);
  if (text == nullptr) return 0;
  uint64_t len = std::strlen(text);
  if (len > n) len = n;
  std::memcpy(buf, text, len);
  while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r' || buf[len - 1] == ' ')) len--;
  return len;
}

}  // namespace os
