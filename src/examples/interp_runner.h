// Running the examples in the IR interpreter, and the summary of an examples
// step. The runner works on a second load of the program (a private state
// made by the examples driver), instruments it, checks the bodies of the
// modules with contract lines, and calls every generated example runner
// `__zarn_e<N>` once; the test runtime's calls are answered by interpreter
// hooks that record each example's mask and values. Examples the interpreter
// cannot run (imports, host pointers, a limit of its loader) are left
// pending for the test image.
#pragma once

#include <cstdint>

#include "examples/log.h"
#include "examples/results.h"
#include "runtime/bufio.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace examples {

// "zarn: " + text + line feed on the writer, flushed.
void print_tool_message(bufio::Writer* w, mem::Bytes text);

// Prints the state's diagnostics sorted and flushes. 2 ("out of memory"
// printed) when printing or the state ran out of memory, 1 when errors were
// printed, else 0 (notes and would-be errors do not count).
int print_state_diagnostics(sema::CompileState* st, bufio::Writer* w);

// Empties the state's diagnostics.
void clear_state_diagnostics(sema::CompileState* st);

// In a reloaded state: remembers `--lib` in lib_for_examples and
// clears `--lib` and `--dll`, so the instrumented program is an executable.
void retarget_library(sema::CompileState* st);

// Checks and lowers to IR (no machine code) the body of every function that
// is not imported and whose selected[] byte is set; the diagnostics land in
// the state. False when memory ran out, or a check failed without saying why.
bool check_program_bodies(sema::CompileState* st, const uint8_t* selected);

// The interpreter path on the reloaded `st`: instruments, collects, checks
// the bodies and runs each example, filling `results`. 0, 1 (diagnostics in
// the instrumented program, printed) or 2 (message printed).
int run_examples_in_interpreter(sema::CompileState* build, sema::CompileState* st, bufio::Writer* w,
                                ExampleResults* results, uint64_t n);

// The summary of the step: either the common not-run line, or the verdicts
// (print_examples_summary). 0, 1 (an example failed or diagnostics) or 2.
int report_examples(sema::CompileState* build, bufio::Writer* w, ExampleResults* results, uint64_t n,
                    ExamplesLog* log);

// The verdicts, their diagnostics, the not-run line and the examples line.
int print_examples_summary(sema::CompileState* build, bufio::Writer* w, ExampleResults* results, uint64_t n,
                           ExamplesLog* log);

}  // namespace examples
