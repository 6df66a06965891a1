// The per-example result table of one examples step.
//
// The examples driver makes it for the n examples of the program (numbered
// from 0 over the modules that take part, their contract functions and their
// lines in order); the interpreter path and the test-image output parser fill
// its rows, the test-image path moves the rows it cannot run to "not run",
// and the verdicts read it. Every per-example array is indexed by that
// global example number and lives in one arena of 60 * n + 512 bytes.
//
// Status values only move forward: not yet run becomes ran, stopped or
// pending; pending becomes not run or stays pending for the image; not yet
// run may also become not run.
#pragma once

#include <cstdint>

#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace examples {

// Global example number: one per `test` or `fails` line of the modules
// that take part.
using ExampleIndex = uint64_t;

// Where an example stands.
enum class ExampleStatus : uint8_t {
  NotYetRun = 0,  // waiting: no path has run it yet
  Ran = 1,        // ran in the interpreter; mask (and result) recorded
  Stopped = 2,    // stopped or faulted in the interpreter; fault recorded
  Pending = 3,    // waiting: the interpreter handed it on to the test image
  NotRun = 4,     // given up; its own reason or the common one says why
};

// Bytes per example in the arena: five u64 arrays (mask, got, want,
// text_start, text_end) would be 40, two u64 reason bounds 16, four u8
// arrays (has_mask, has_result, status, fault) 4: 60.
inline constexpr uint64_t kResultBytesPerExample = 60;
// Slack for aligning the arrays and for a step with no examples at all.
inline constexpr uint64_t kResultArenaSlack = 512;
// First capacity of the reason text.
inline constexpr uint64_t kResultTextFirst = 64;

struct ExampleResults {
  uint64_t* mask;          // the mask the example reported (bit b: the b-th `assume` holds)
  uint64_t* got;           // the result (raw bits for floats)
  uint64_t* want;          // the expected value
  uint64_t* text_start;    // float texts of a T line: a range of `output`
  uint64_t* text_end;
  uint8_t* has_mask;
  uint8_t* has_result;
  uint8_t* status;         // ExampleStatus
  uint8_t* fault;          // ir::InterpFault of its interpreter run
  uint64_t* reason_start;  // its own reason: a range of `text`; empty when none
  uint64_t* reason_end;
  mem::Buffer text;        // bytes: own reasons and stop messages
  mem::Bytes output;       // the captured standard output of the test image
  uint64_t count;          // n
  uint64_t last_line_start;   // the last output line that is not a protocol line
  uint64_t last_line_length;
  uint32_t exit_code;      // the test image's exit code
  uint8_t timed_out;       // the test image was stopped at the time limit
  uint8_t out_of_memory;   // the test image failed out of memory (process.h)
  uint8_t run_failed;      // the test image was not run at all
  mem::Bytes reason;       // the common not-run reason
};

// Reserves `arena` for n examples and lays the arrays out in it, zeroed;
// `text` gets its first 64 bytes. False when memory ran out: the state's
// out-of-memory flag is set and the arena released.
bool results_init(sema::CompileState* st, uint64_t n, ExampleResults* r, mem::Arena* arena);

// Releases `text` (the owner releases the arena).
void results_free(ExampleResults* r);

// Status of row i.
inline ExampleStatus result_status(const ExampleResults* r, ExampleIndex i) {
  return static_cast<ExampleStatus>(r->status[i]);
}
inline void set_result_status(ExampleResults* r, ExampleIndex i, ExampleStatus s) {
  r->status[i] = static_cast<uint8_t>(s);
}

// Appends `text` as row i's own reason. False when memory ran out (the row
// keeps no reason then).
bool set_own_reason(ExampleResults* r, ExampleIndex i, mem::Bytes text);

// Row i's own reason, empty when it has none.
mem::Bytes own_reason(const ExampleResults* r, ExampleIndex i);

// Row i's reason: its own when non-empty, else the common reason.
mem::Bytes example_reason(const ExampleResults* r, ExampleIndex i);

// Rows not run (status 4) with no own reason.
uint64_t count_not_run_without_reason(const ExampleResults* r);
// Rows waiting (status 0 or 3).
uint64_t count_waiting(const ExampleResults* r);
// Rows pending for the test image (status 3).
uint64_t count_pending(const ExampleResults* r);

// Every row not yet run becomes pending.
void mark_unrun_pending(ExampleResults* r);
// Sets the common reason; every row not yet run becomes not run.
void mark_unrun_not_run(ExampleResults* r, mem::Bytes reason);
// Sets the common reason; every pending row becomes not run.
void mark_pending_not_run(ExampleResults* r, mem::Bytes reason);

}  // namespace examples
