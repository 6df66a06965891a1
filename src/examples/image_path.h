// The test image path of the examples step: the examples that the IR
// interpreter cannot run (and every example with --examples-via=image) run
// in a test image, an executable for the host built from the program's
// modules instrumented in image mode, whose entry is `__zarn_test_main`.
// The image runs as a child process under the time limit (process.h); its
// output fills the result table (protocol.h). Examples that reach a
// function the host cannot build or link are given up with their own
// reason before the image is built again without them.
#pragma once

#include <cstdint>

#include "config/target.h"
#include "examples/process.h"
#include "examples/results.h"
#include "ir/image.h"
#include "runtime/bufio.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace examples {

// The one target test images are built for: the host the compiler runs on.
// Every "does this build for the host" question compares with it.
inline constexpr config::TargetKind kHostTarget = config::TargetKind::LinuxX64;

// The compile loop of the driver (which sits above this layer): compiles
// every function of st into the zeroed image. False when memory ran out.
using CompileProgramFn = bool (*)(sema::CompileState* st, ir::Image* image);

// Output arena of one run: 192 bytes per example and 1 MiB.
inline constexpr uint64_t kImageOutputPerExample = 192;
inline constexpr uint64_t kImageOutputBase = uint64_t{1} << 20;

// Runs the waiting examples of `st` (a fresh load of the program for the
// host, instrumented here: only the pending examples when some are pending,
// else all) in a test image and fills `results`; a run that did not
// complete runs once more in slow mode. The captured output lands in
// `output`, which the caller keeps until the verdicts have read the
// results and then releases. A test image that cannot be written or
// started leaves every waiting example not run with the run's message as
// the common reason (run_failed set). 0 results filled; 1 diagnostics in
// the test program (printed); 2 a tool message was printed (out of memory,
// no entry point, a failed link).
int run_waiting_in_image(sema::CompileState* build, sema::CompileState* st, mem::Bytes outdir, bufio::Writer* w,
                         ExampleResults* results, mem::Arena* output, CompileProgramFn compile);

}  // namespace examples
