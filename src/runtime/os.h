// The system layer: command line, whole-file reads and writes, path tests,
// the monotonic clock and the text of system error codes (POSIX).
//
// Nothing here prints. Failures are results; the error code of the failing
// system call (errno) survives every clean-up step, so a caller reports the
// real cause with system_message right after the failure:
//   "zarn: <path>: <text> (os error <code>)".
// Paths are ASCII byte strings; a path holding a 0 byte or a byte of 0x80 or
// above is refused before any system call, leaving the error code as it was.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace os {

// Largest single read or write of a file (1 MiB).
inline constexpr uint64_t CHUNK = 0x10'0000;
// Every non-ASCII character of the command line arrives as this byte.
inline constexpr uint8_t NARROWED_NON_ASCII = 0xff;
// Size of the message buffer that callers of system_message pass.
inline constexpr uint64_t MESSAGE_SIZE = 512;
// Longest path handed to the system, its terminating NUL included.
inline constexpr uint64_t PATH_CAPACITY = 4096;

// Result of open_file.
enum class Open : uint32_t {
  ok = 0,               // open, size read
  failed = 1,           // cannot be opened (a directory: EISDIR) or sized
  not_a_disk_file = 2,  // exists but is no regular file (device, FIFO, tty...)
};

// An input file opened for reading.
struct File {
  // Descriptor + 1, so that 0 (a zeroed record) means "not open".
  int32_t handle;
  uint64_t size;  // file size in bytes, read when the file was opened
};
static_assert(sizeof(File) == 16);

// Ends the process with the exit code.
[[noreturn]] void exit(int32_t code);

// ---------------------------------------------------------------------------
// Command line. The argument vector is narrowed in place once: every
// non-ASCII character (a UTF-8 sequence) becomes one 0xff byte per UTF-16
// unit it would take (two for characters above U+FFFF), every stray byte
// 0x80..0xff one 0xff byte. So no non-ASCII character reaches the compiler as
// an ASCII byte, and a path holding one is refused later.

struct CommandLine {
  int32_t count;  // number of arguments, the program name included
  char** args;    // narrowed argument texts (NUL-terminated), owned by main
};

// Narrows argv in place and returns the record over it.
CommandLine command_line(int argc, char** argv);

// Narrows argv and installs it as the process's command line, read by the
// parameterless arg_count and arg. Called once, first thing in main.
void init(int argc, char** argv);

// Number of arguments, program name included (at least 1).
uint64_t arg_count(const CommandLine* cl);
// Argument i (0 = program name); the empty slice (null, 0) when there is none.
// The slice stays valid for the whole process.
mem::Bytes arg(const CommandLine* cl, uint64_t i);

// The same over the command line installed by init. Before init the command
// line holds only an empty program name.
uint64_t arg_count();
mem::Bytes arg(uint64_t i);

// ---------------------------------------------------------------------------
// Files.

// The NUL-terminated system form of a path.
struct CPath {
  char text[PATH_CAPACITY];
};

// Copies path into out with a NUL after it. False for a path holding a 0 byte
// or a byte >= 0x80 (error code untouched) or one of PATH_CAPACITY bytes or
// more (error code ENAMETOOLONG).
bool c_path(mem::Bytes path, CPath* out);

// Opens (or creates) the file with open(2) flags and mode, adding O_CLOEXEC.
// Returns the descriptor, or -1 (also for a refused path).
int32_t open(mem::Bytes path, int32_t flags, uint32_t mode);

// Opens an existing regular file for reading and reads its size. A directory
// gives failed with EISDIR; any other non-regular file (device, FIFO, socket,
// tty) not_a_disk_file. Never blocks on a FIFO. f is zeroed unless ok.
Open open_file(mem::Bytes path, File* f);

// Closes the file when it is open and marks it closed.
void close_file(File* f);

// Reads the whole open file into one block of the arena (pieces of CHUNK) and
// always closes it. On failure the block is zero-filled and given back
// (`used` as before) and false returned; data is empty then. An empty file
// succeeds with the empty slice.
// A file whose size reads as 0 may still have content (files under /proc and
// /sys are generated when read): it is read to its end into the arena's free
// room, at most UNSIZED_LIMIT bytes, and the room it did not fill is given
// back. More than that fails with EFBIG, more than the free room with ENOMEM.
bool read_open(File* f, mem::Arena* a, mem::Bytes* data);

// Most bytes read from a file whose size reads as 0 (1 MiB: generated files
// are a few pages).
inline constexpr uint64_t UNSIZED_LIMIT = CHUNK;

// The bytes to make room for before read_open of f: its size, or
// UNSIZED_LIMIT when the size reads as 0.
uint64_t read_room(const File* f);

// open_file then read_open; false when the file is not an open-able regular
// file or cannot be read whole.
bool read_file(mem::Bytes path, mem::Arena* a, mem::Bytes* data);

// Where a failed output write failed, for the caller's message.
struct WriteFailure {
  // 0 when the output itself failed (the message names the output's path);
  // otherwise the length of `dir`, the directory that refused the temporary
  // file (through its last separator, "./" for the current directory).
  uint64_t dir_len;
  CPath dir;
};

// Writes an output file, whatever the path names now:
// - nothing, or a regular file (also one with other hard links, which keep
//   the old contents): the data goes to a temporary file in the same
//   directory, which is then renamed over the path, so a failed or
//   interrupted write leaves the old file untouched and nothing behind. The
//   temporary file has no name while it is written (O_TMPFILE) where the
//   file system allows, and is guarded against interruption while it has
//   one (interrupt.h);
// - a symbolic link: it is followed (to a target that need not exist yet),
//   the link stays and its target is replaced as above, the temporary file
//   beside the target;
// - anything else (a device, a FIFO): written in place, its mode unchanged;
//   the system refuses a socket (ENXIO) and a directory (EISDIR).
// A new file gets mode 0755 for an executable, else 0644 (before the
// umask). True when every byte was written; false with the error code of
// the failing step, and `failure` (when given) says which path to name.
bool write_file_with_mode(mem::Bytes path, mem::Bytes data, bool executable, WriteFailure* failure = nullptr);

// write_file_with_mode of a file that is not executable.
bool write_file(mem::Bytes path, mem::Bytes data);

// The size of a file that open_file accepts; false (size 0) otherwise.
bool file_size(mem::Bytes path, uint64_t* size);

// True when the path names an existing directory (false for a refused path).
bool is_directory(mem::Bytes path);

// The identity of an existing regular file (device and inode), so that one
// file reached under two paths can be recognised. False (both 0) when the
// file cannot be opened as open_file does.
bool file_identity(mem::Bytes path, uint64_t* volume, uint64_t* index);

// ---------------------------------------------------------------------------
// Descriptors, the current directory and standard error: what a command that
// runs several jobs in one process (build-many) switches per job. Every
// failure leaves errno describing it.

// Creates or truncates a file for writing (mode 0644 before the umask);
// its descriptor, or -1.
int32_t create_file(mem::Bytes path);

// Writes all of data to the descriptor; false on a failed or stalled write.
bool write_descriptor(int32_t fd, mem::Bytes data);

// Closes the descriptor (nothing for -1), keeping errno.
void close_descriptor(int32_t fd);

// A descriptor of the current directory, to come back to with
// return_to_directory; -1 on failure.
int32_t open_current_directory();

// Makes the path the current directory; false on failure.
bool change_directory(mem::Bytes path);

// Makes the directory of a descriptor from open_current_directory current
// again; false on failure.
bool return_to_directory(int32_t directory);

// A new descriptor of what standard error is now; -1 on failure.
int32_t save_standard_error();

// Makes standard error (descriptor 2) write to the descriptor's file; false
// on failure. The descriptor itself stays open.
bool redirect_standard_error(int32_t fd);

// Removes every write bit of the file's mode; false on failure.
bool mark_read_only(mem::Bytes path);

// ---------------------------------------------------------------------------
// Clock and system messages.

// The monotonic clock in ticks of 100 ns (0 when the system refuses).
uint64_t ticks();

// Ticks per second: 10,000,000.
uint64_t ticks_per_second();

// The last error code (errno) into *code and its system text into buf[0..n),
// trailing line breaks and blanks dropped. Returns the text length (0 when
// there is none or n is 0).
uint64_t system_message(uint32_t* code, uint8_t* buf, uint64_t n);

// The system text of the error code `code` into buf[0..n), trimmed as
// system_message trims it; for a code kept from an earlier failure.
uint64_t error_text(uint32_t code, uint8_t* buf, uint64_t n);

}  // namespace os
