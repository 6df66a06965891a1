// build-many's host side: the manifest of jobs, the results file, entering
// and leaving a job (its log as standard error, its directory as the current
// directory) and the read-only mark of what a job wrote. The loop over the
// jobs and the build of one job belong to the driver (cmd_build_many).
//
// Manifest: one job per line, five fields separated by TAB: job directory,
// source, output, log file, mark. The fields end at the end of their line;
// a carriage return before the line feed is dropped; a last line without a
// line feed is read like any other. Exactly "+" in the fifth field marks the
// case for the shared test image.
//
// Results file: one line per manifest line, in order: the job's exit status
// in decimal, or "!" and the system error code (errno) when the job could
// not be entered or its line has fewer than five fields.
//
// Every job's directory and log path are resolved against the directory the
// command started in: leave_job returns there after each job.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace examples {

// The error code of a manifest line with fewer than five fields (EINVAL).
inline constexpr uint32_t kShortManifestLine = 22;
// The error code of a log path or job directory that the host cannot take:
// 1024 bytes or more, or a byte that is 0 or 0x80 and above.
inline constexpr uint32_t kUnusablePath = 1;
// Longest path a job may name, in bytes.
inline constexpr uint64_t kJobPathMax = 1023;

// The command's I/O state; zeroed before open_manifest.
struct BuildManyIo {
  // The whole manifest, in a region of its size + 64 bytes.
  mem::Arena manifest_region;
  mem::Bytes manifest_text;
  // Offset of the next unread line.
  uint64_t cursor;
  // Descriptors: the results file; standard error as the command started;
  // the current job's log (-1 between jobs); the directory the command
  // started in.
  int32_t results_file;
  int32_t saved_error;
  int32_t log_file;
  int32_t start_directory;
};

// One line of the manifest; the slices point into the manifest text.
struct ManifestLine {
  mem::Bytes job_dir;
  mem::Bytes source;
  mem::Bytes output;
  mem::Bytes log;
  // The fifth field is exactly "+".
  bool marked;
  // The line has fewer than five fields: it is not built (kShortManifestLine).
  bool short_line;
};

// Keeps standard error and the current directory to come back to, reads
// the manifest whole and creates (or truncates) the results file. False on
// any failure, errno describing it.
bool open_manifest(BuildManyIo* io, mem::Bytes manifest_path, mem::Bytes results_path);

// Takes the next line from the cursor and advances past it; false at the
// end of the text.
bool next_manifest_line(BuildManyIo* io, ManifestLine* line);

// Creates the job's log, makes the job directory current and points
// standard error at the log. 0 when the job may run; kShortManifestLine for
// a short line; kUnusablePath for a log path or directory the host cannot
// take; else the system's error code. Whatever it returns, leave_job ends
// the job.
uint32_t enter_job(BuildManyIo* io, const ManifestLine* line);

// Points standard error back at the command's, closes the log and returns
// to the directory the command started in.
void leave_job(BuildManyIo* io);

// "!<code>\n" when the code is not 0, else "<status>\n", in one write to the
// results file; a failed write is ignored.
void write_result_line(BuildManyIo* io, uint32_t code, uint32_t status);

// True when the host can take the path of a job: at most 1023 bytes, none
// of them 0 or 0x80 and above.
bool job_path_usable(mem::Bytes path);

}  // namespace examples
