// The examples step of a build: runs the examples that functions carry in
// their contract lines after a successful compile and before anything is
// written. It never touches the build's own modules, options or image: it
// loads the program a second time into private states (for the host, the
// interpreter form against the real target's standard library), runs the
// examples in the IR interpreter and hands what the interpreter cannot run
// to the test image, prints the verdicts and the summary, and with
// `--results` the report on standard output.
#pragma once

#include <cstdint>

#include "examples/image_path.h"
#include "runtime/bufio.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace examples {

// The whole step. `compile` is the driver's compile loop, which builds the
// test image. 0 nothing failed; 1 diagnostics in the instrumented program
// or failed examples; 2 out of memory or a fatal tool message.
int run_examples(mem::Bytes source_path, mem::Bytes output_dir, sema::CompileState* st, bufio::Writer* w,
                 bool results, CompileProgramFn compile);

// The path up to and including its last '/' or '\'; empty when it has none.
mem::Bytes directory_of(mem::Bytes path);

// Why no test image can run the examples of this build (the wasm32 target
// computes with a 32-bit usz); empty when one can.
mem::Bytes image_unavailable_reason(const sema::CompileState* st);

}  // namespace examples
