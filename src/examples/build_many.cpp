/*
 * Carries the I/O state of a run of jobs from one manifest line to the next. Opening saves the
 * starting standard error and directory and loads the manifest; a cursor then hands out lines as
 * slices of that text. Entering a job changes standard error and the current directory for the
 * whole process, so each enter_job needs its leave_job before the next job starts.
 */
#include "examples/build_many.h"

#include <cerrno>

#include "runtime/fmt.h"
#include "runtime/os.h"

namespace examples {

using mem::Bytes;

namespace {

// Spare bytes after the manifest text in its region.
constexpr uint64_t kManifestSlack = 64;

// The field that starts at `from` and ends at the next TAB before `end`.
// *next is the offset after that TAB, or `end` + 1 when there is none.
Bytes field(Bytes text, uint64_t from, uint64_t end, uint64_t* next) {
  uint64_t i = from;
  while (i < end && text.ptr[i] != '\t') i++;
  *next = i + 1;
  return Bytes{text.ptr + from, i - from};
}

}  // namespace

bool open_manifest(BuildManyIo* io, Bytes manifest_path, Bytes results_path) {
  *io = BuildManyIo{};
  // Zero is a valid descriptor, so -1 stands for none; leave_job relies on this.
  io->results_file = -1;
  io->log_file = -1;
  io->saved_error = os::save_standard_error();
  io->start_directory = os::open_current_directory();
  if (io->saved_error < 0 || io->start_directory < 0) return false;
  os::File file{};
  if (os::open_file(manifest_path, &file) != os::Open::ok) return false;
  if (!mem::arena_init(&io->manifest_region, os::read_room(&file) + kManifestSlack)) {
    os::close_file(&file);
    return false;
  }
  if (!os::read_open(&file, &io->manifest_region, &io->manifest_text)) return false;
  io->results_file = os::create_file(results_path);
  return io->results_file >= 0;
}

bool next_manifest_line(BuildManyIo* io, ManifestLine* line) {
  *line = ManifestLine{};
  Bytes text = io->manifest_text;
  if (io->cursor >= text.len) return false;
  uint64_t start = io->cursor;
  uint64_t end = start;
  while (end < text.len && text.ptr[end] != '\n') end++;
  // Moved before the fields are split, so a short line is consumed too.
  io->cursor = end < text.len ? end + 1 : end;
  if (end > start && text.ptr[end - 1] == '\r') end--;
  uint64_t at = start;
  Bytes* fields[4] = {&line->job_dir, &line->source, &line->output, &line->log};
  for (Bytes* f : fields) {
    // Past `end` means the previous field met no TAB. For "a\tb" (end 3) `at` becomes 2, then 4,
    // so the third field is missing; a trailing TAB leaves `at` equal to `end`, an empty but
    // present field.
    if (at > end) {
      line->short_line = true;
      return true;
    }
    *f = field(text, at, end, &at);
  }
  if (at > end) {
    line->short_line = true;
    return true;
  }
  // Further TABs stay in the mark, so "+\tx" does not count as marked.
  Bytes mark{text.ptr + at, end - at};
  line->marked = mark.len == 1 && mark.ptr[0] == '+';
  return true;
}

uint32_t enter_job(BuildManyIo* io, const ManifestLine* line) {
  if (line->short_line) return kShortManifestLine;
  if (!job_path_usable(line->log)) return kUnusablePath;
  // The log comes before the directory change, since a relative log path must resolve against the
  // starting directory. On a later failure it stays open for leave_job to close.
  io->log_file = os::create_file(line->log);
  if (io->log_file < 0) return static_cast<uint32_t>(errno);
  if (!job_path_usable(line->job_dir)) return kUnusablePath;
  if (!os::change_directory(line->job_dir)) return static_cast<uint32_t>(errno);
  if (!os::redirect_standard_error(io->log_file)) return static_cast<uint32_t>(errno);
  return 0;
}

void leave_job(BuildManyIo* io) {
  if (io->log_file >= 0) {
    os::redirect_standard_error(io->saved_error);
    os::close_descriptor(io->log_file);
    io->log_file = -1;
  }
  os::return_to_directory(io->start_directory);
}

void write_result_line(BuildManyIo* io, uint32_t code, uint32_t status) {
  // Two bytes beyond the digits hold the '!' and the line feed: code 22 gives "!22\n".
  uint8_t text[fmt::DEC_DIGITS + 2];
  uint8_t digits[fmt::DEC_DIGITS];
  uint64_t n = 0;
  if (code != 0) text[n++] = '!';
  Bytes number = fmt::dec(code != 0 ? code : status, digits);
  mem::copy(mem::MutBytes{text + n, number.len}, number);
  n += number.len;
  text[n++] = '\n';
  os::write_descriptor(io->results_file, Bytes{text, n});
}

bool job_path_usable(Bytes path) {
  if (path.len > kJobPathMax) return false;
  // An empty path passes this check.
  for (uint64_t i = 0; i < path.len; i++) {
    if (path.ptr[i] == 0 || path.ptr[i] >= 0x80) return false;
  }
  return true;
}

}  // namespace examples
