// The `eval` command after loading and collecting: reads the function name,
// its argument words and the eval options from the positional words, runs
// the function in the IR interpreter (once, or --repeat times on one
// machine) and prints how each run ended.
#pragma once

#include <cstdint>

#include "ir/interp.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace driver {

// The limits of the machine and what to do around the runs.
struct EvalOptions {
  ir::InterpLimits limits;
  uint8_t stats;    // --stats: a counter line after each result line
  uint8_t time;     // --time: the elapsed time and the step rate at the end
  uint64_t repeat;  // --repeat=N: runs on the same machine, 1 to 1000
};

// Runs the command on a state after its load and collect phases. words[0]
// is the source file; the rest are the function name, its argument words
// and eval options in any order. Returns 0, 1 when the last run faulted, 2
// after a usage, argument or memory message.
int eval_command(sema::CompileState* st, const mem::Bytes* words, uint64_t count);

// Applies one word beginning with "--" to the options; false, nothing
// changed, when the word is no eval option or its value is out of range.
bool eval_parse_option(mem::Bytes word, EvalOptions* options);

// A plain argument word: true or false, a negative number down to -2^63, or
// an unsigned number. False when it is none of them.
bool eval_parse_arg(mem::Bytes word, uint64_t* value);

// A decimal number, or hexadecimal after "0x"; false when empty, malformed
// or above 2^64 - 1.
bool eval_parse_u64(mem::Bytes text, uint64_t* value);

// 0 to 15 for a decimal or hexadecimal digit (either case), else all ones.
uint32_t eval_hex_digit(uint8_t c);

// True when `word` is at least as long as `prefix` and begins with it.
bool eval_has_prefix(mem::Bytes word, mem::Bytes prefix);

// The first function with a body named `name` or `<module>.<name>`, where
// the module is the base name of its file. False when none matches.
bool eval_find_function(const sema::CompileState* st, mem::Bytes name, sema::FnIndex* fn);

// Prints the result line of one run, and its counter line with `stats`.
void eval_print_result(ir::InterpMachine* m, const ir::InterpResult* r, bool stats);

// Prints the usage line of `eval` to standard error; returns 2.
int eval_usage();

}  // namespace driver
