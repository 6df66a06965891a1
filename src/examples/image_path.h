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

// Returned by the two image paths when giving up the examples that cannot
// run on the host changed the set of waiting examples and some remain: the
// caller loads a fresh state and calls the same path again with `retry`.
// It never leaves the examples step.
inline constexpr int kRebuildTestImage = 77;

// The examples the interpreter left pending (statuses 3), run in a test
// image built from `st`, a fresh image-form load of the program. On the
// first call the examples that reach a function the host cannot build or
// link are given up with their own reasons first (notes on the build state
// unless --tests=all); when that changed the set and some remain, the
// result is kRebuildTestImage. A run that did not complete runs once more
// in slow mode; its output lands in `output`, which the caller keeps until
// the verdicts have read the results and then releases. A test image that
// cannot be written or started leaves every waiting example not run with
// the run's message as the common reason (run_failed set). 0 results
// filled; 1 diagnostics in the test program (printed); 2 a tool message was
// printed (out of memory, no entry point, a failed link); 77 rebuild.
int run_pending_in_image(sema::CompileState* build, sema::CompileState* st, mem::Bytes outdir, bufio::Writer* w,
                         ExampleResults* results, mem::Arena* output, CompileProgramFn compile, bool retry);

// --examples-via=image: every example (on the retry, those still waiting)
// in a test image built from `st`. Without an image (`reason` not empty,
// `st` then an interpreter-form load) the examples the host could not run
// get their own reasons and the rest the common `reason`. Results as
// run_pending_in_image.
int run_examples_via_image(sema::CompileState* build, sema::CompileState* st, mem::Bytes outdir, mem::Bytes reason,
                           bufio::Writer* w, ExampleResults* results, mem::Arena* output, CompileProgramFn compile,
                           bool retry);

// When no image can run the pending examples: builds them for the host
// from the interpreter-form load `st` only to give the ones the host
// cannot build or link their own reasons. 0, 1 or 2.
int mark_unrunnable_for_reason(sema::CompileState* build, sema::CompileState* st, bufio::Writer* w,
                               ExampleResults* results, CompileProgramFn compile);

// The test program with every example compiled against the real target's
// standard library (`st` an interpreter-form load), for its diagnostics
// only. 0, 1 (diagnostics printed) or 2.
int check_test_program(sema::CompileState* build, sema::CompileState* st, bufio::Writer* w,
                       CompileProgramFn compile);

// ---- Finding what the host cannot run ----

// Which search looks for a function the host cannot build or link.
enum class HostSearch : uint8_t {
  // Image-form state: follows calls, imports and function addresses; stops
  // at a function left out of the image or an external the host image gets
  // no import for.
  Unlinked,
  // Interpreter-form state (the real target's standard library): follows
  // calls and imports through the program's own functions only; stops at an
  // external of the program, a "host.dll" external of the standard library
  // or a program function left out of the image.
  Host,
};

// The first function reachable from `start` in the image's call relations
// that the host cannot build or link, or sema::kNoFn. False when the
// search's memory cannot be had.
bool find_unbuilt_call(const sema::CompileState* st, const ir::Image* image, sema::FnIndex start, HostSearch search,
                       sema::FnIndex* found);

// Gives every waiting example whose function (its `__zarn_x<F>` runner in
// `st`) reaches such a function status not-run with its own reason, and
// unless --tests=all a note at its `test` token in `build`. False when
// memory ran out.
bool find_host_unrunnable(sema::CompileState* build, const sema::CompileState* st, const ir::Image* image,
                          ExampleResults* results, HostSearch search);

}  // namespace examples
