// Contract instrumentation: rewrites the contract lines of a program
// (`assume` conditions and examples) into ordinary source of the language,
// so that the checker, the IR interpreter and the code generators run them
// like any other code.
//
// The rewrite works on tokens. For each module that takes part, a new token
// stream is built in which every user token is copied with its own offsets,
// generated text is lexed piece by piece and inserted, and the module is
// parsed again from the new tokens. A position map (SourceFile::position_map)
// ties every generated token to a user token, so a diagnostic raised inside
// generated code is reported at the user's line and column.
//
// Three callers use it with different switches: a `--checked` build (assume
// checks only, on the build's own state, right after loading), the
// interpreter path of the examples runner and the test-image build of the
// examples runner (both on a private second load of the program).
//
// A module *takes part* when it is not a standard-library module and its
// parser counted at least one function with contract lines. Its *contract
// functions* are its top-level function declarations with contract lines,
// in declaration order; a function's number F is its position in that list.
// The *global example index* numbers every `test` line (`==` and `fails`)
// over the modules that take part, in file-table order, then contract
// functions, then lines in order.
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "front/parse_tree.h"
#include "runtime/mem.h"

namespace examples {

// The status byte of an example that is still to run (the examples
// runner's "pending"); with a status table only such examples are
// instrumented.
inline constexpr uint8_t kExamplePendingStatus = 3;

// What instrument_contracts generates.
struct InstrumentSwitches {
  // Example runners (and, in the main module, the test entry in image mode).
  bool examples;
  // `assume` checks at the start of every contract function's body.
  bool assume_checks;
  // Mask functions also for functions with `assume` lines and no examples.
  bool assume_only_masks;
  // Interpreter form (`__zarn_e<N>` runners reporting to hooks) instead of
  // the test-image form (`__zarn_x<F>`, `__zarn_run`, `__zarn_test_main`).
  bool interpreter;
  // One status byte per global example index, or null for none; a non-zero
  // status_count means a table is given.
  const uint8_t* statuses;
  uint64_t status_count;
};

// The switches of a `--checked` build: assume checks only.
inline InstrumentSwitches checked_build_switches() {
  return InstrumentSwitches{false, true, false, false, nullptr, 0};
}

// Rewrites every module that takes part and needs it, then resolves the
// `use` lines of the rewritten modules and loads the modules they now name
// (a module not found becomes a diagnostic, not a failure). False when
// memory ran out, a rewrite could not be parsed back (the parser's arrays
// overflowed) or a module file could not be read; the caller prints
// "zarn: out of memory" and ends with status 2.
bool instrument_contracts(front::LoadState* st, const InstrumentSwitches* sw);

// ---- Token scanners over one module's tokens ----

// From pos (normally an LParen): the RParen that closes it, counting
// parentheses only; the Eof's index when there is none.
front::TokenIndex match_paren_token(const front::SourceFile* f, front::TokenIndex pos);

// From pos: the first Comma, Semi or Eof at bracket depth 0 (parentheses,
// brackets and braces counted). Never goes past Eof.
front::TokenIndex argument_end_token(const front::SourceFile* f, front::TokenIndex pos);

// 2^c - 1 for c below 64, all ones for 64 and above: the mask of a function
// with c `assume` lines when every one holds.
uint64_t full_mask(uint64_t c);

// ---- Counters ----

// Not a standard-library module, and at least one function with contract
// lines.
bool module_takes_part(const front::SourceFile* f);

// `test` lines (both forms) of the module's contract functions.
uint64_t count_module_examples(const front::SourceFile* f);

// `assume` lines of the module's contract functions.
uint64_t count_module_assumes(const front::SourceFile* f);

// Sum of count_module_examples over the modules that take part: the number
// of global example indexes.
uint64_t count_program_examples(const front::LoadState* st);

// Whether a module that takes part has an `assume` line.
bool program_has_assumes(const front::LoadState* st);

// Without a status table, count_module_examples; with one, the number of
// the module's examples whose status (at first_example + i) is pending.
uint64_t module_examples_to_run(const front::SourceFile* f, uint64_t first_example,
                                const uint8_t* statuses, uint64_t status_count);

// Appends the module's contract functions (D_FN node indexes, u32) to
// `list`, a Buffer of u32. False when the list cannot grow.
bool module_contract_functions(const front::SourceFile* f, mem::Buffer* list);

// The function's `assume` lines when `assumes` is set, else its `test`
// lines (both forms).
uint64_t fn_contract_count(const front::SourceFile* f, front::NodeIndex fn, bool assumes);

// Whether the module has a top-level `use` whose module-name token is
// exactly `name`.
bool module_uses(const front::LoadState* st, front::FileIndex module, mem::Bytes name);

// The global example index of the first example of each file: first[i] for
// every file of the table (files that take no part get the running sum
// too). `first` must hold file_count entries.
void first_example_indexes(const front::LoadState* st, uint64_t* first);

}  // namespace examples
