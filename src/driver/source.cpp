#include "driver/source.h"

#include "runtime/bufio.h"
#include "runtime/fmt.h"
#include "runtime/io.h"

namespace driver {

using mem::Bytes;
using mem::lit;

namespace {

// Messages of this file go through one stderr Writer of this size.
constexpr uint64_t kMessageBuffer = 4096;

constexpr uint64_t round_up_to_page(uint64_t n) { return (n + 4095) & ~uint64_t{4095}; }

void report_path(Bytes path, Bytes text) {
  io::eprint(lit("zarn: "));
  io::eprint(path);
  io::eprint(text);
}

}  // namespace

bool has_non_ascii(Bytes s) {
  for (uint64_t i = 0; i < s.len; i++) {
    if (s.ptr[i] >= 0x80) return true;
  }
  return false;
}

namespace {

// "zarn: <lead><path>: <system text> (os error <code>)\n" for the last
// error code.
void report_error_code(Bytes lead, Bytes path) {
  // The error code first, before any other call can change it.
  uint32_t code = 0;
  uint8_t text[os::MESSAGE_SIZE] = {};
  uint64_t len = os::system_message(&code, text, sizeof text);
  uint8_t space[kMessageBuffer];
  bufio::Writer w;
  bufio::stderr_writer(&w, space);
  bufio::write(&w, lit("zarn: "));
  bufio::write(&w, lead);
  bufio::write(&w, path);
  bufio::write(&w, lit(": "));
  bufio::write(&w, Bytes{text, len});
  bufio::write(&w, lit(" (os error "));
  bufio::print_decimal_to(&w, code);
  bufio::write(&w, lit(")\n"));
  bufio::flush(&w);
}

}  // namespace

void report_os_error(Bytes path) { report_error_code(Bytes{nullptr, 0}, path); }

void report_write_error(Bytes path, const os::WriteFailure* failure) {
  if (failure->dir_len == 0) {
    report_os_error(path);
    return;
  }
  Bytes dir{reinterpret_cast<const uint8_t*>(failure->dir.text), failure->dir_len};
  report_error_code(lit("cannot create a temporary file in "), dir);
}

bool write_output_file(Bytes path, Bytes data, bool executable) {
  os::WriteFailure failure;
  if (os::write_file_with_mode(path, data, executable, &failure)) return true;
  report_write_error(path, &failure);
  return false;
}

void report_non_ascii_path(Bytes path) {
  static constexpr char kHex[] = "0123456789abcdef";
  uint8_t space[kMessageBuffer];
  bufio::Writer w;
  bufio::stderr_writer(&w, space);
  bufio::write(&w, lit("zarn: "));
  for (uint64_t i = 0; i < path.len; i++) {
    uint8_t b = path.ptr[i];
    if (b >= 33 && b <= 126 && b != '\\') {
      bufio::write(&w, Bytes{&path.ptr[i], 1});
      continue;
    }
    uint8_t esc[4] = {'\\', 'x', static_cast<uint8_t>(kHex[b >> 4]),
                      static_cast<uint8_t>(kHex[b & 15])};
    bufio::write(&w, Bytes{esc, 4});
  }
  bufio::write(&w, lit(": only ASCII paths are supported\n"));
  bufio::flush(&w);
}

namespace {

// Opens an input file for reading; false after printing why it cannot be
// used (non-ASCII path, not a regular file, system error).
bool open_input(Bytes path, os::File* f) {
  if (has_non_ascii(path)) {
    *f = os::File{};
    report_non_ascii_path(path);
    return false;
  }
  switch (os::open_file(path, f)) {
    case os::Open::ok:
      return true;
    case os::Open::not_a_disk_file:
      report_path(path, lit(": not a regular file\n"));
      return false;
    case os::Open::failed:
      report_os_error(path);
      return false;
  }
  return false;
}

}  // namespace

bool open_source(Bytes path, os::File* f) {
  if (!open_input(path, f)) return false;
  if (f->size >= kMaxSourceSize) {
    os::close_file(f);
    report_path(path, lit(": source exceeds 4 GiB\n"));
    return false;
  }
  return true;
}

bool read_source_with_tokens(Bytes path, mem::Arena* arena, uint64_t extra, Bytes* text,
                             front::TokenList* tokens) {
  *text = Bytes{nullptr, 0};
  os::File f{};
  if (!open_source(path, &f)) return false;
  // The size as read when opened, or the most read_open takes from a file
  // whose size reads as 0.
  uint64_t room = os::read_room(&f);
  // The text, its zero padding, the token arrays and the caller's extra room.
  uint64_t need = room + front::kSourcePadding + front::token_arena_size(room) + extra;
  if (!mem::arena_init(arena, round_up_to_page(need))) {
    os::close_file(&f);
    io::eprint_out_of_memory_in(path);
    return false;
  }
  Bytes data{nullptr, 0};
  if (!os::read_open(&f, arena, &data)) {
    report_os_error(path);
    return false;
  }
  // Directly behind the text; the region reads as zero, so these bytes give
  // the lexer the NUL and the further readable bytes it needs.
  mem::MutBytes pad = mem::alloc(arena, front::kSourcePadding, 1);
  if (pad.ptr == nullptr) {
    io::eprint_out_of_memory();
    return false;
  }
  uint64_t size = data.len;
  *text = size == 0 ? Bytes{pad.ptr, 0} : data;
  if (!front::token_arrays_init(tokens, arena, front::token_capacity(size))) {
    io::eprint_out_of_memory();
    return false;
  }
  return true;
}

bool read_input_file(Bytes path, mem::Arena* arena, Bytes* data) {
  *data = Bytes{nullptr, 0};
  *arena = mem::Arena{};
  os::File f{};
  if (!open_input(path, &f)) return false;
  uint64_t room = os::read_room(&f);
  if (!mem::arena_init(arena, round_up_to_page(room + 64))) {
    os::close_file(&f);
    io::eprint_out_of_memory();
    return false;
  }
  // Read, not mapped (os::map_open): a tree stream is several times its
  // source's size, and its reader touches every 4 KiB page of it. The first
  // touch of each page of a file mapping costs a few microseconds here (50
  // to 100 ms for a 70 MB stream), far more than the copy into the arena's
  // 2 MiB pages and their zeroing (15 to 20 ms).
  if (!os::read_open(&f, arena, data)) {
    print_read_error(path);
    return false;
  }
  return true;
}

void print_read_error(Bytes path) { report_os_error(path); }

}  // namespace driver
