// The examples log behind `--results`: one entry per decision on a contract
// line (its module and token, outcome, kind and message), printed sorted by
// position as the report on standard output at the end of the examples step.
// A disabled log (no `--results`) allocates nothing and every recording call
// returns at once. A failed allocation sets `out_of_memory`; recording goes
// on as far as it can and the report is then left out entirely.
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "runtime/bufio.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace examples {

// Outcome of one log entry; the names are the report's words.
enum class ExampleOutcome : uint8_t {
  Pass = 0,
  Fail = 1,
  Stop = 2,
  Skip = 3,
  None = 4,  // no verdict possible ("checked at run time only")
};

// Kind of contract line; the names are the report's words.
enum class ClauseKind : uint8_t {
  Test = 0,    // `test (...) == value`
  Fails = 1,   // `test (...) fails`
  Assume = 2,  // `assume condition`
};

// First capacities: entries and message bytes.
inline constexpr uint64_t kLogFirstEntries = 64;
inline constexpr uint64_t kLogFirstText = 1024;

struct ExamplesLog {
  uint8_t enabled;        // `--results` was given
  uint8_t judged;         // the verdicts (or log_all_skipped) filled the log
  uint8_t out_of_memory;  // some allocation of the log failed
  uint64_t examples_run;  // set by the verdicts
  mem::Buffer module;     // u32: file index per entry
  mem::Buffer token;      // u32: token of the contract line in its module
  mem::Buffer outcome_kind;  // u8: outcome in bits 0-3, kind in bits 4-7
  mem::Buffer message_offset;  // u32: offset in `text`
  mem::Buffer message_length;  // u32
  mem::Buffer text;       // bytes: the messages one after the other
};

// Sets `enabled`, clears the flags and the run count; when enabled makes the
// six arrays (a failure sets `out_of_memory`).
void examples_log_init(ExamplesLog* log, bool enabled);

// Releases the arrays of an enabled log and clears `enabled`.
void examples_log_free(ExamplesLog* log);

// Appends one entry (nothing when disabled).
void record_outcome(ExamplesLog* log, front::FileIndex module, front::TokenIndex token, ExampleOutcome outcome,
                    ClauseKind kind, mem::Bytes message);

// Appends a pass entry of kind assume with "satisfied by <s>, broken by <k>".
void record_assume_pass(ExamplesLog* log, front::FileIndex module, front::TokenIndex token, uint64_t satisfied,
                        uint64_t broken);

// Number of entries.
uint64_t log_entry_count(const ExamplesLog* log);

// The report's names of an outcome and a kind.
mem::Bytes outcome_name(uint8_t outcome);
mem::Bytes clause_kind_name(uint8_t kind);

// Prints the report on standard output when the log is enabled, judged and
// whole: "; examples <run> run, <skipped> skipped, <failed> failed", then one
// line per entry sorted by (module, token), recording order among equals.
// Prints nothing when its working memory cannot be had.
void print_results_report(const ExamplesLog* log, const sema::CompileState* st);

// The report's text appended to a byte Buffer (print_results_report's body,
// which the tests read back). False, with nothing appended, when the log is
// not printable or memory ran out.
bool results_report_text(const ExamplesLog* log, const sema::CompileState* st, mem::Buffer* out);

}  // namespace examples
