// Runs one test image as a child process and brings back what it wrote.
//
// The image is written into a private directory made with mkdtemp (beside
// the build's output, or in the temporary directory when that fails) and
// started in a process group of its own, with standard output and standard
// error on one pipe, no standard input and an address-space limit. It runs
// for at most the time limit; then the whole group is killed, whether the
// image ended or not, so nothing it started outlives the run. An executable
// image and its directory are removed as soon as it runs (a script, which
// its interpreter opens by name, at the end); an interruption of the
// compiler (SIGINT, SIGTERM, SIGHUP) kills the group and removes them
// (runtime/interrupt.h), and the image dies with the compiler whatever
// kills it. This is the only place where the compiler starts a process.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace examples {

// The address space of a test image (RLIMIT_AS): an example that allocates
// without end fails at 1 GiB instead of growing until the time limit.
inline constexpr uint64_t kTestImageMemoryLimit = uint64_t{1} << 30;

// Captured output beyond this stops the image: the compiler never holds
// more of one run's output than this.
inline constexpr uint64_t kTestOutputCap = uint64_t{16} << 20;

// The outputs of one run, all cleared first.
struct TestImageRun {
  // Standard output and standard error together, in the caller's arena;
  // empty when nothing was read.
  mem::Bytes output;
  // The exit status; a death by signal s reads as 0x80 + s, as a shell
  // reports it.
  uint32_t exit_code;
  // 1 when the image had not ended by itself at the time limit.
  uint8_t timed_out;
  // 1 when the output passed kTestOutputCap and the image was stopped;
  // the output then ends with a plain line that says so.
  uint8_t output_capped;
  // 1 when the image failed by itself after peak_memory reached half of
  // kTestImageMemoryLimit: it ran out of memory.
  uint8_t out_of_memory;
  // The most memory the image held, in bytes: the address space it had
  // mapped at its exit (read where the system lets the runner trace it),
  // or its resident peak where that is above the compiler's own; else 0.
  uint64_t peak_memory;
  // The child's process id, which was also its process group; 0 when it
  // was not started. Only the tests look at it (to see the group gone).
  int32_t process_group;
  // Why the image was not run; empty when it ran.
  mem::Bytes message;
};

// Runs the image (its bytes, an executable file for the host). dir is the
// directory text of the build's output, through its last separator (empty
// for the current directory). slow adds the one extra argument that makes
// the image flush after every start line. output is reserved by the caller
// and replaced by a larger one when the output outgrows it. True when the
// image was started, whatever happened to it then; false with the message
// set when it was not.
bool run_test_image(mem::Bytes image, mem::Bytes dir, bool slow, uint32_t timeout_ms, mem::Arena* output,
                    TestImageRun* run);

}  // namespace examples
