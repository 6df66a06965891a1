// The Rewriter of the contract instrumentation: the new token stream of one
// module under construction, shared by the rewriting machinery
// (instrument.cpp) and the generators of example runners and the test
// entry (runners_text.cpp). Not for use outside src/examples/.
//
// Every output token has a kind, byte offsets into the module's combined
// text (its own text followed by all generated text) and an origin: the
// output index of the user token at which a diagnostic on it is reported.
// User tokens are copied with their own offsets; generated text collects in
// `pending` and is lexed at the next flush, which names the anchor (the
// output index of a user token) that its tokens are reported at.
#pragma once

#include <cstdint>

#include "examples/instrument.h"
#include "front/lexer.h"
#include "front/load_state.h"
#include "front/parse_tree.h"
#include "runtime/mem.h"

namespace examples {

// Index of a token in a Rewriter's output.
using OutputIndex = uint32_t;

struct Rewriter {
  mem::Buffer kinds;    // front::TokenKind per output token
  mem::Buffer starts;   // u32 per output token
  mem::Buffer ends;     // u32 per output token
  mem::Buffer origins;  // OutputIndex per output token: the future position map
  // OutputIndex of the first copy of each user token.
  mem::Buffer output_index;
  // Generated text already lexed; byte k lies at base + k of the combined text.
  mem::Buffer text;
  // Generated text not lexed yet.
  mem::Buffer pending;
  // Length of the module's text before rewriting.
  uint64_t base;
  front::LexTables tables;
  // Holds the TokenList that pending pieces are lexed into.
  mem::Arena scratch_arena;
  front::TokenList scratch;
  uint64_t scratch_capacity;
  // Set by any failed append or allocation; a failed Rewriter is never
  // installed.
  uint8_t failed;
};

// Sets up a zeroed Rewriter for a module of n user tokens (Eof not
// counted) whose text is `base` bytes long. Failure sets `failed`.
void rewriter_init(Rewriter* r, uint64_t n, uint64_t base);
void rewriter_free(Rewriter* r);

// Number of output tokens so far.
uint64_t rewriter_count(const Rewriter* r);

void rewriter_push_token(Rewriter* r, front::TokenKind kind, uint32_t start, uint32_t end, OutputIndex origin);

// Appends user tokens [from, to) as first copies: each is its own origin,
// and its output index is recorded.
void rewriter_copy_tokens(Rewriter* r, const front::SourceFile* f, front::TokenIndex from, front::TokenIndex to);

// Flushes the pending text with `anchor`, then appends further copies of
// user tokens [from, to), each reported at its first copy.
void rewriter_recopy_tokens(Rewriter* r, const front::SourceFile* f, front::TokenIndex from, front::TokenIndex to,
                            OutputIndex anchor);

// Append generated text to the pending text.
void rewriter_text(Rewriter* r, mem::Bytes bytes);
// Decimal, no sign, no padding.
void rewriter_number(Rewriter* r, uint64_t v);
// A backslash before every '"' and '\'; every other byte outside 0x20..0x7E
// becomes a blank (line breaks of a multi-line condition included).
void rewriter_escaped(Rewriter* r, mem::Bytes bytes);

// Lexes the pending text and appends its tokens (Eof left out), each
// reported at `anchor`. Nothing happens when nothing is pending.
void rewriter_flush(Rewriter* r, OutputIndex anchor);

// The output index of the first copy of user token t.
OutputIndex rewriter_output_index(const Rewriter* r, front::TokenIndex t);

// The text of user token t of a module.
mem::Bytes module_token(const front::SourceFile* f, front::TokenIndex t);

// What the runner generators need besides the Rewriter.
struct RunnerContext {
  const front::LoadState* st;
  const front::SourceFile* module;
  // The module's contract functions (D_FN nodes), in declaration order.
  const uint32_t* functions;
  uint64_t function_count;
  // Global example index of the module's first example.
  uint64_t first_example;
  bool is_main;
  // The other modules (not module 0) with examples to instrument, in file
  // order.
  const front::FileIndex* other_modules;
  uint64_t other_count;
  bool main_has_examples;
  bool interpreter;
  const uint8_t* statuses;
  uint64_t status_count;
};

// The mask function `__zarn_m<F>` of one function; lparen/rparen delimit
// its parameter list, both included.
void gen_assume_mask(Rewriter* r, const front::SourceFile* f, front::NodeIndex fn, uint64_t number,
                     front::TokenIndex lparen, front::TokenIndex rparen);

// Mask functions of the contract functions with `assume` lines and no
// example lines.
void gen_assume_only_masks(Rewriter* r, const RunnerContext* c);

// The runners of one module: interpreter form or test-image form (with
// `__zarn_run` and, in the main module, `__zarn_test_main`).
void gen_example_runners(Rewriter* r, const RunnerContext* c);

// 16, 32 or 64 when the function's result type is written as the single
// name f16, f32 or f64; else 0.
uint32_t float_result_bits(const front::SourceFile* f, front::NodeIndex fn);

// Some contract function has a float result and at least one example line.
bool module_has_float_examples(const front::SourceFile* f, const uint32_t* functions, uint64_t count);

// The contract-line list (ASSUME, EXAMPLE, EXFAIL) of a contract function.
front::WordIndex fn_contract_lines(const front::SourceFile* f, front::NodeIndex fn);

}  // namespace examples
