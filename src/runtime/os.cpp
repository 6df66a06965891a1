#include "runtime/os.h"

#include "runtime/interrupt.h"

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

// Most symbolic links followed to reach an output (the system's own
// limit for a path, MAXSYMLINKS).
constexpr int kMaxLinkHops = 40;
// Names tried for a named temporary file before giving up.
constexpr uint32_t kTempAttempts = 100;

// The length of p's directory part through its last '/', 0 when it has none.
uint64_t directory_length(const char* p) {
  uint64_t end = 0;
  for (uint64_t i = 0; p[i] != 0; i++) {
    if (p[i] == '/') end = i + 1;
  }
  return end;
}

// Follows the symbolic link `path` to the name a write replaces: the first
// name of the chain that is not a link, or that does not exist yet. A
// relative link target counts from the link's own directory. False with
// the error code (ELOOP after too many links).
bool follow_links(const CPath& path, CPath* target) {
  CPath cur = path;
  for (int hop = 0; hop <= kMaxLinkHops; hop++) {
    struct stat st;
    if (lstat(cur.text, &st) != 0) {
      if (errno != ENOENT) return false;
      *target = cur;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      *target = cur;
      return true;
    }
    char link[PATH_CAPACITY];
    ssize_t n = readlink(cur.text, link, sizeof link);
    if (n < 0) return false;
    if (static_cast<uint64_t>(n) >= sizeof link) {
      errno = ENAMETOOLONG;
      return false;
    }
    uint64_t keep = link[0] == '/' ? 0 : directory_length(cur.text);
    if (keep + static_cast<uint64_t>(n) >= sizeof cur.text) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(cur.text + keep, link, static_cast<uint64_t>(n));
    cur.text[keep + static_cast<uint64_t>(n)] = 0;
  }
  errno = ELOOP;
  return false;
}

// Writes all of data to an existing file that is no regular file (a device,
// a FIFO) through its own name, without creating, truncating or changing
// its mode. *regular is set when the path turned out to name a regular file
// after all (it changed since it was looked at): nothing was written then.
bool write_in_place(const CPath& path, mem::Bytes data, bool* regular) {
  *regular = false;
  int fd = -1;
  for (;;) {
    fd = ::open(path.text, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) break;
  }
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close_keeping_error(fd);
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    ::close(fd);
    *regular = true;
    return false;
  }
  if (!write_all_to(fd, data)) {
    close_keeping_error(fd);
    return false;
  }
  return ::close(fd) == 0;
}

// "<target>.<pid>-<attempt>.tmp": the pid keeps two builds of one output
// apart. False (ENAMETOOLONG) when it does not fit.
bool temp_name(const CPath& target, uint32_t attempt, CPath* out) {
  int n = std::snprintf(out->text, sizeof out->text, "%s.%ld-%u.tmp", target.text, static_cast<long>(getpid()),
                        attempt);
  if (n >= 0 && static_cast<uint64_t>(n) < sizeof out->text) return true;
  errno = ENAMETOOLONG;
  return false;
}

// Gives the unnamed temporary file fd the name temp, a fresh name beside
// target, guarded against interruption from here on. The link goes through
// /proc/self/fd, which needs no privilege; AT_EMPTY_PATH is the way without
// /proc (it needs CAP_DAC_READ_SEARCH).
bool link_unnamed(int fd, const CPath& target, CPath* temp) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  for (uint32_t attempt = 0; attempt < kTempAttempts; attempt++) {
    if (!temp_name(target, attempt, temp)) return false;
    guard_temp_file(temp->text);
    int r = linkat(AT_FDCWD, proc, AT_FDCWD, temp->text, AT_SYMLINK_FOLLOW);
    if (r != 0 && errno != EEXIST) r = linkat(fd, "", AT_FDCWD, temp->text, AT_EMPTY_PATH);
    if (r == 0) return true;
    unguard_temp_file();
    if (errno != EEXIST) return false;
  }
  return false;
}

// Creates a named temporary file beside target (where O_TMPFILE is not
// supported), guarded against interruption. The descriptor, or -1.
int open_named_temp(const CPath& target, mode_t mode, CPath* temp) {
  for (uint32_t attempt = 0; attempt < kTempAttempts; attempt++) {
    if (!temp_name(target, attempt, temp)) return -1;
    // O_EXCL never takes over a file that is already there.
    int fd = ::open(temp->text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      guard_temp_file(temp->text);
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  return -1;
}

// Whether open(O_TMPFILE) failed because the file system or the kernel
// lacks it (rather than because the directory refused).
bool tmpfile_unsupported(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// Writes data to a new file beside target and renames it over target.
// A failure to create the temporary file in the directory fills `failure`
// with the directory, unless the directory does not exist (then the
// target's own path is the better name for the message).
bool replace_through_temp(const CPath& target, mem::Bytes data, mode_t mode, WriteFailure* failure) {
  CPath dir;
  uint64_t dir_len = directory_length(target.text);
  if (dir_len == 0) {
    std::memcpy(dir.text, "./", 3);
    dir_len = 2;
  } else {
    std::memcpy(dir.text, target.text, dir_len);
    dir.text[dir_len] = 0;
  }
  // `named` once temp names the file written (and so must not outlive a
  // failure).
  CPath temp;
  temp.text[0] = 0;
  bool named = false;
  int fd = -1;
  for (;;) {
    fd = ::open(dir.text, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) break;
  }
  if (fd < 0 && tmpfile_unsupported(errno)) {
    fd = open_named_temp(target, mode, &temp);
    named = fd >= 0;
  }
  if (fd < 0) {
    if (failure != nullptr && errno != ENOENT && errno != ENOTDIR) {
      failure->dir = dir;
      failure->dir_len = dir_len;
    }
    return false;
  }
  bool ok = write_all_to(fd, data);
  if (ok && !named) {
    ok = link_unnamed(fd, target, &temp);
    named = ok;
  }
  if (!ok) {
    close_keeping_error(fd);
  } else {
    // The file is written and named; a failed close means data was lost.
    ok = ::close(fd) == 0;
  }
  if (ok) ok = ::rename(temp.text, target.text) == 0;
  if (!ok && named) {
    int saved = errno;
    ::unlink(temp.text);
    errno = saved;
  }
  unguard_temp_file();
  return ok;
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

bool write_file_with_mode(mem::Bytes path, mem::Bytes data, bool executable, WriteFailure* failure) {
  if (failure != nullptr) failure->dir_len = 0;
  CPath p;
  if (!c_path(path, &p)) return false;
  if (path.len == 0) {
    errno = ENOENT;
    return false;
  }
  // What the path finally names, links followed: a file that is no regular
  // file is written in place, never replaced by one.
  struct stat st;
  if (stat(p.text, &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      bool regular = false;
      if (write_in_place(p, data, &regular)) return true;
      // One that became a regular file meanwhile is replaced like one.
      if (!regular) return false;
    }
  } else if (errno != ENOENT) {
    // A path the system cannot look through (a loop of links, a missing
    // search permission, a file used as a directory) fails for itself.
    return false;
  }
  CPath target;
  if (!follow_links(p, &target)) return false;
  return replace_through_temp(target, data, executable ? 0755 : 0644, failure);
}

bool write_file(mem::Bytes path, mem::Bytes data) { return write_file_with_mode(path, data, false); }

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
