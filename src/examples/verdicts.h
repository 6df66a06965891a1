// The verdicts on the contract lines of a program after its examples ran:
// pass, fail, stop or skip for every example, and for every `assume` line
// whether the examples show it useful (some example satisfies it, some
// `fails` example breaks it). Failures and stops become error diagnostics
// at the line they concern; every decision becomes an entry of the log.
#pragma once

#include <cstdint>

#include "examples/log.h"
#include "examples/results.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace examples {

// The examples line of the summary.
struct ExampleCounts {
  uint64_t run;
  uint64_t skipped;
  uint64_t failed;
};

// Walks every contract line of every contract function of the modules that
// take part, in the order the examples were numbered, records the
// diagnostics and log entries, and fills *counts (zeroed first). Sets the
// log's run count and `judged` flag at the end. Exhausted memory sets the
// state's flag and the walk goes on.
void judge_examples(sema::CompileState* st, const ExampleResults* r, ExampleCounts* counts, ExamplesLog* log);

// Logs every contract line (of every kind) of the modules that take part as
// skipped with `message`, then sets the log's run count to 0 and `judged`.
void log_all_skipped(const sema::CompileState* st, mem::Bytes message, ExamplesLog* log);

// The words of an interpreter fault after "faulted: ".
mem::Bytes interp_fault_text(uint32_t fault);

// A result or expected value of a non-float type as the verdicts print it:
// bool as false/true, an enum as "." and its variant name (a number beyond
// the variants as a plain number), signed integers with their sign, the
// rest unsigned. False when `out` could not grow.
bool append_example_value(const sema::CompileState* st, sema::TypeId type, uint64_t word, mem::Buffer* out);

// A float value: `text` (bytes outside 0x20..0x7e made spaces), " (0x",
// the bit pattern in lower-case hex padded to the format's width, ")".
bool append_float_value(sema::TypeId type, uint64_t bits, mem::Bytes text, mem::Buffer* out);

// The shortest decimal text of a float's bit pattern (f16 through f32).
bool append_float_bits_text(sema::TypeId type, uint64_t bits, mem::Buffer* out);

}  // namespace examples
