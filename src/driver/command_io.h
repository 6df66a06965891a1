// The standard streams of a command, from its start to its end.
//
// Start: command_writers_init gives a command its standard-output and
// standard-error Writers; a command that runs out of memory ends with
// out_of_memory's message and status.
//
// End: output that could not be written is a failure. A command's listing
// may be lost to a full disk, a closed pipe or a closed standard output; the
// command's status must not claim success then:
//   "zarn: standard output: <system text> (os error <code>)", status 2.
#pragma once

#include <cstdint>

#include "runtime/bufio.h"
#include "runtime/mem.h"

namespace driver {

// Buffer sizes of the two Writers: listings run long, so standard output
// takes 64 KiB; diagnostics are flushed phase by phase, 4 KiB suffice.
inline constexpr uint64_t kOutputBufferBytes = 65536;
inline constexpr uint64_t kErrorBufferBytes = 4096;
// The arena of both buffers, with room to spare for alignment.
inline constexpr uint64_t kWritersArenaBytes = kOutputBufferBytes + kErrorBufferBytes + 64;

// A command's Writers and the arena that holds their buffers. The arena is
// never released before the process ends: the Writers live as long as the
// command.
struct CommandWriters {
  mem::Arena arena;
  bufio::Writer out;
  bufio::Writer err;
};

// Sets up `out` on standard output and `err` on standard error. False after
// printing "zarn: out of memory" (the caller ends with status 2).
bool command_writers_init(CommandWriters* w);

// Prints "zarn: out of memory" and returns 2, the status of a command that
// ran out of memory.
int out_of_memory();

// The status a command ends with, given the status its handler returned:
// when any write to standard output failed since the process started,
// prints the message above for the first failure and returns 2; else status.
int finish_command(int status);

// Prints "zarn: standard output: <system text> (os error <code>)" for the
// error code of a failed write.
void report_output_error(uint32_t code);

}  // namespace driver
