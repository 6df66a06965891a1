// Compile-time evaluation of calls at -O1: every call of a program function
// whose argument words are constants and whose result is an integer, a bool
// or an enum is run in the IR interpreter while its caller is compiled; a
// run that ends with one result word replaces the call by a `const`. Scans
// alternate with the simplifier (supplied by the -O1 pipeline) until a scan
// folds nothing, so calls whose arguments become constant through earlier
// folds are folded too.
//
// The checker prepares the pass: a call it found with constant-looking
// arguments carries its token index + 1 in the `z` word of its `call` op (the
// position word) and is counted in FnCtx::ctfe_candidates. Only those calls
// are reported (ir/ctfe_report.h). Bit 31 of the position word marks a call
// whose evaluation was refused or failed ("kept"); it is never tried again
// in the same function. The pass clears every position word when it ends,
// so the code generators see z = 0.
//
// One CtfeState serves one FnCtx for a whole compile loop; the caller owns
// it next to the context (the check layer cannot hold interpreter records).
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/ir.h"
#include "front/parse_errors.h"
#include "ir/ctfe_stops.h"
#include "ir/interp.h"
#include "runtime/mem.h"

namespace ir {

// Words of one line-list entry: token index, text offset, text length.
inline constexpr uint64_t kCtfeLineWords = 3;
// Argument words gathered at most; a call passing more is never evaluated.
inline constexpr uint32_t kCtfeMaxArgWords = 16;
// IR value trees deeper than this are not evaluated to constants.
inline constexpr uint32_t kCtfeMaxDepth = 16;
// Bit 31 of a call's position word: evaluation was refused or failed.
inline constexpr uint32_t kCtfeKeptBit = 0x80000000u;

struct CtfeState {
  // The interpreter of compile-time evaluation (preset interp_limits_ctfe),
  // opened at the first evaluation, reset at the first of every function.
  InterpMachine machine;
  mem::Buffer arg_stack;   // u32: op indexes of pending `arg` ops
  mem::Buffer report;      // u8: the sorted report lines of the last function
  mem::Buffer line_texts;  // u8: report lines not yet sorted, in writing order
  mem::Buffer lines;       // u32 triples (kCtfeLineWords) per unsorted line
  mem::Buffer notes;       // u8: listing notes, each followed by '\n'
  mem::Buffer call_ops;    // u32: op indexes of the calls the last scan met
  // Where the last report line stood, in the text it was read from (null
  // before the first): report lines follow each other closely in one text.
  front::LineCursor report_cursor;
  const uint8_t* report_text;
  // Callees known to stop at an import, and calls known to stop, learnt
  // across the compile loop.
  CtfeStops stops;
  // Bodies the compile loop checked already; null for none. Set by the
  // owner before the first evaluation.
  const check::BodyCache* bodies;
  // Calls run in the interpreter, and calls kept without a run because
  // their callee always stops or a record tells how they end (ctfe_stops.h).
  uint64_t runs;
  uint64_t skipped;
  // Calls the last scan passed over without an answer (arguments not
  // constant yet, or arg ops it could not match): only those can fold or
  // run in a later scan of the same function.
  uint64_t open_calls;
  // The last scan gave up on a value tree at its depth limit (kCtfeMaxDepth).
  uint8_t deep_value;
  uint8_t buffers_made;
  uint8_t machine_open;
  uint8_t needs_reset;
  // A NaN was met: the function is not compiled further.
  uint8_t fatal;
};

// Outcomes of one evaluation (ctfe_eval_call).
enum CtfeOutcome : uint32_t {
  kCtfeFolded = 1,
  kCtfeKept = 2,
  kCtfeSkipped = 3,  // not tried in this scan
  kCtfeFatal = 4,
};

// The simplifier run between scans (up to two iterations as ir_optimize
// runs them). False stops the alternation (no simplifier available, or the
// inliner state could not be made); exhausted memory is told by the state's
// out-of-memory flag. `user` is passed through; when not null it is
// ir_simplify_iterations' word (pipeline.h), whose notes spare the scans
// that could fold nothing.
struct CtfeSimplifier {
  bool (*run)(check::FnCtx* c, void* user);
  void* user;
};

// A zeroed state: nothing made, needs reset, not fatal.
void ctfe_state_init(CtfeState* s);
// Closes the machine when open and releases the buffers when made.
void ctfe_state_free(CtfeState* s);
// Makes the six buffers and the stop table once; false with the
// out-of-memory flag set.
bool ctfe_init_buffers(check::FnCtx* c, CtfeState* s);
// Opens the machine or resets it when the function changed; false with the
// out-of-memory flag set when it cannot be opened.
bool ctfe_open_machine(check::FnCtx* c, CtfeState* s);

// The pass over the context's current IR. `simplifier` may be null (no
// forwarding between scans). False when memory ran out or a NaN was met (a
// compile error of the program, already recorded).
bool ctfe_fold_function(check::FnCtx* c, CtfeState* s, const CtfeSimplifier* simplifier);

// One walk over the IR: the number of calls folded (0 also after
// out-of-memory or a fatal result, which the caller tests separately);
// sets s->open_calls and lists the calls met that it did not fold in
// s->call_ops.
uint64_t ctfe_scan_calls(check::FnCtx* c, CtfeState* s, bool report_pass);
// Evaluates the call at op `call` whose `count` arg ops stand at positions
// start .. start + count - 1 of the argument stack; a CtfeOutcome.
uint32_t ctfe_eval_call(check::FnCtx* c, CtfeState* s, check::IrIndex call, uint64_t start, uint64_t count,
                        bool report_pass);
// Fills words[0..*n - 1] (0 for an argument that is not one constant word)
// and the mask of constant arguments; *n = the number of words gathered (0
// when more than 16 were passed). The words past *n are left alone. True
// when some argument is not one constant word.
bool ctfe_gather_args(check::FnCtx* c, CtfeState* s, uint64_t start, uint64_t count, uint64_t* words,
                      uint32_t* mask, uint32_t* n);
// The constant value of an IR value tree of const, bin, cmp, norm, un and
// not1 ops, with the interpreter's integer semantics; false when it has none.
bool ctfe_eval_ir_value(const check::FnCtx* c, check::IrIndex op, uint32_t depth, uint64_t* out);
// bool, the ten integer types, or an enum.
bool ctfe_result_type_ok(const check::FnCtx* c, sema::TypeId t);
// The function being compiled is a runtime function ("__zarn_..."), whose
// calls are never evaluated.
bool ctfe_is_runtime_function(const check::FnCtx* c);
// Sets the position word of every `call` op to 0.
void ctfe_clear_marks(check::FnCtx* c);

}  // namespace ir
