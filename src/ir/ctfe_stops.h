// Callees whose evaluation can never fold: every path through the body stops
// at an import (or a fault) before it returns. Compile-time evaluation learns
// this once per callee, the first time a run of it stops at an import, from
// the bodies its machine keeps; later calls of that callee are kept without a
// run. On realistic programs more than half of the tried calls end at an
// import (a print somewhere down the call), so the runs they save are most
// of the evaluation's time.
//
// Most callees that stop at an import have a path that returns without one
// (an early `ret`, or a print helper that returns on an empty text), so the
// body walk alone keeps few calls. The second, exact record is of calls:
// a run depends on nothing but its callee and argument words, so a call
// that stopped at an import once stops there again and is kept unrun. Calls
// that used up the step budget of one call are recorded the same way: a
// few such calls repeated across a large program were most of its
// evaluation time. So are calls that ended with a fault of their own (a
// trap, a null or out-of-bounds access, an op the interpreter does not
// run): the memo knows them only until the next function, while the same
// calls recur across a program, each a new run of thousands of steps. And
// so are calls whose run ended at the most frames at once: a recursion
// that does not end for its arguments takes a thousand frames each time.
//
// A record keeps only the argument words the run may have read before it
// stopped (interp_kept_reads_by_op at the op where the callee's own body
// stopped): a run that printed, trapped or spun before it looked at an
// argument stops there whatever that argument is, so one record keeps all
// such calls. A lookup tries each mask the callee's records were made with.
//
// The walk must never turn a fold or a compile error into a kept call, so
// it is conservative: a path that may raise a NaN (a float operation or a
// float return, which make the evaluation a compile error) or that meets a
// callee without a kept body makes the answer Unsure.
#pragma once

#include <cstdint>

#include "ir/interp.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace ir {

// What the body of a function tells of every evaluation of it.
enum class CtfeStop : uint8_t {
  Unknown = 0,    // not looked at yet
  Busy = 1,       // being looked at: a recursive call meets it
  MayReturn = 2,  // some path returns, and no path can raise a NaN
  Unsure = 3,     // some path may raise a NaN or meets a body not kept
  Always = 4,     // every path stops at an import or a fault before any return
};

// Every argument word (a record of the exact call).
inline constexpr uint32_t kCtfeAllWords = 0xFFFFFFFFu;
// Masks a callee's records may be made with; a run that read other words
// leaves no record.
inline constexpr uint32_t kCtfeMasksPerCallee = 4;

struct CtfeStops {
  mem::Buffer kinds;   // u8: CtfeStop per program function
  mem::Buffer seen;    // u8: one per op of each body being walked
  mem::Buffer work;    // u32: op positions still to walk, per body
  // Calls whose run is known: records of a head (kind, words, callee), the
  // argument words and a steps word, found through an open-addressing index
  // of record offset + 1 (0 empty), a power of two of slots kept at most
  // half full.
  mem::Buffer calls;   // u64
  mem::Buffer index;   // u32
  // u64, kCtfeMasksPerCallee per program function: the masks of read
  // argument words its records were made with, each with bit 32 set; 0
  // unused. A lookup tries each.
  mem::Buffer masks;
  // u64, two per program function: 1 + where the masks of
  // interp_kept_reads_by_op for its body start in `reads` (0 not made
  // yet), and how many there are.
  mem::Buffer reads_at;
  mem::Buffer reads;  // u32
  uint64_t call_count;
  uint8_t made;
};

// Makes the buffers once, every function Unknown; false when memory ran out
// (nothing is made then).
bool ctfe_stops_init(CtfeStops* s, uint64_t functions);
void ctfe_stops_free(CtfeStops* s);
// What is known of fn without looking (Unknown when fn is out of range or
// the buffers are not made).
CtfeStop ctfe_stop_known(const CtfeStops* s, sema::FnIndex fn);
// Walks the kept body of fn, and those of the program callees it reaches
// before an import, once each; the answer is remembered. Unsure when memory
// for the walk ran out.
CtfeStop ctfe_stop_of(CtfeStops* s, const InterpMachine* m, sema::FnIndex fn);

// Argument words of a call that has records at most; longer calls are
// never evaluated (kCtfeMaxArgWords is 16).
inline constexpr uint32_t kCtfeMaxKeyWords = 64;

// Kinds of call records: a stop at an import, the step budget of one call,
// a fault of the call's own, the most frames at once.
inline constexpr uint32_t kCtfeCallKinds = 4;

// The record keys of one call: its argument words under each mask its
// callee's records were made with, and their hashes. An evaluation asks up
// to four questions of the records (import, budget, fault, depth) about the
// same call; the keys are made once for all of them, and the records of
// every kind are looked up with them at once (the records of one key lie
// in one probe sequence of the index, whatever their kind). Valid until the
// next record is noted (a note may add a mask or a record).
struct CtfeCallKeys {
  sema::FnIndex fn;
  uint32_t n;
  uint32_t count;  // masks with a key; 0 when no record can match
  uint64_t hash[kCtfeMasksPerCallee];
  uint64_t key[kCtfeMasksPerCallee][1 + kCtfeMaxKeyWords];
  // Per kind of record: whether one matches under some mask, and the steps
  // word of the first that does (masks in the order they were noted).
  uint8_t known[kCtfeCallKinds];
  uint64_t steps[kCtfeCallKinds];
};
// Makes the keys of the call of fn with these n argument words and looks
// its records up.
void ctfe_call_keys(const CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n, CtfeCallKeys* out);

// Whether the call of fn with these n argument words stopped at an import
// before (ctfe_note_import_call). Each question below is also asked with
// keys made by ctfe_call_keys.
bool ctfe_import_call_known(const CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n);
bool ctfe_import_call_known(const CtfeStops* s, const CtfeCallKeys* keys);
// Records a call whose run stopped at an import. Past kMaxImportCalls
// records (of both kinds), or when memory runs out, nothing more is recorded.
void ctfe_note_import_call(CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n,
                           uint32_t reads = kCtfeAllWords);

// The same for calls whose run used up the whole step budget of one call
// (not what was left of the job's, nor another limit). Run again with that
// budget it ends the same way; only answers that the memo kept from earlier
// runs for the same function could shorten it, so such a call may now be
// kept where a run would have folded it.
bool ctfe_budget_call_known(const CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n);
bool ctfe_budget_call_known(const CtfeStops* s, const CtfeCallKeys* keys);
void ctfe_note_budget_call(CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n,
                           uint32_t reads = kCtfeAllWords);

// The same for calls whose run ended with a fault that depends on nothing
// but the callee and its argument words (a trap, a bad access, an op the
// interpreter does not run; ctfe_fault_is_the_calls), with the steps the
// run took. A later identical call is kept unrun and the job is charged
// those steps, so the calls after it see the steps left that its run would
// have left them, unless the memo answered a different share of its calls
// in the two runs.
bool ctfe_fault_call_known(const CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n,
                           uint64_t* steps);
bool ctfe_fault_call_known(const CtfeStops* s, const CtfeCallKeys* keys, uint64_t* steps);
void ctfe_note_fault_call(CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n, uint64_t steps,
                          uint32_t reads = kCtfeAllWords);
// The same for calls whose run ended at the most frames at once
// (InterpMachine::stop_depth), with the steps the run took. Such a run took
// fewer steps than the budget it had, and a run with at least those steps
// left follows the same path to the same frame; a run with fewer left ends
// on the job's budget with nothing left, as charging the recorded steps
// leaves it. As with the step budget, only memo answers that the recorded
// run lacked could have shortened the recursion (a later function that
// folded an inner call of it first), so such a call may now be kept where
// a run would have folded it. A depth-limited run is recorded as nothing
// else: not as a budget call (it stopped below its step budget), nor as a
// fault call.
bool ctfe_depth_call_known(const CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n,
                           uint64_t* steps);
bool ctfe_depth_call_known(const CtfeStops* s, const CtfeCallKeys* keys, uint64_t* steps);
void ctfe_note_depth_call(CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n, uint64_t steps,
                          uint32_t reads = kCtfeAllWords);
// Whether a run that ended with `fault` is recorded by
// ctfe_note_fault_call: every fault but none, import (recorded on its own),
// budget and escape (which depend on the limits and on the caller, as in
// the memo) and nan (a compile error, reported wherever the call is).
bool ctfe_fault_is_recorded(uint32_t fault);
// The argument words a run of fn may have read when it ended at op `at` of
// fn's own body (InterpMachine::stop_op; 0 for not known): the masks of
// interp_kept_reads_by_op, made once per callee. kCtfeAllWords when not
// known (no kept body).
uint32_t ctfe_words_read_at(CtfeStops* s, const InterpMachine* m, sema::FnIndex fn, uint32_t at);
inline constexpr uint64_t kMaxImportCalls = uint64_t{1} << 20;

}  // namespace ir
