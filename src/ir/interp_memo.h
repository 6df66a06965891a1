// Two services beside the interpreter's dispatch loop.
//
// The call memo remembers, per machine, how calls with plain-word arguments
// ended (a value of at most one word, or a fault), so a repeated call is
// answered without running it: the inner calls of a recursive function, a
// constant expression evaluated twice, a repeated `eval` run. It never
// evicts; when `limits.cache` entries are held it stops growing. Entries and
// slots live in the machine (ir/interp.h); reset empties them.
//
// The test hooks let the examples runner watch an example run: the calls of
// the embedded test runtime (`note_mask`, `note_result`, the sized
// `note_result16/32/64` and `fault`) are not interpreted; the loop hands them
// to interp_call_hook, which records what they pass in ExampleResults.
#pragma once

#include <cstdint>

#include "ir/interp.h"
#include "runtime/mem.h"
#include "sema/decls.h"

namespace ir {

// ---------------------------------------------------------------------------
// Memo entry layout in the machine's memo entries (u64 words): a header,
// the result word, one word 0, then the argument words.

// Header bits: 0-31 function index, 32-39 argument words, 40-47 fault code,
// 48-55 result word count.
inline constexpr uint64_t kMemoHeaderWords = 3;
// The most argument words a memoised call may have; the header keeps the
// count in 8 bits, but 16 keeps the key compare short.
inline constexpr uint64_t kMemoMaxArgs = 16;

inline uint64_t memo_header(sema::FnIndex fn, uint64_t nargs, uint32_t fault, uint32_t words) {
  return uint64_t{fn} | (nargs << 32) | (uint64_t{fault & 0xff} << 40) |
         (uint64_t{words & 0xff} << 48);
}
inline uint32_t memo_header_fault(uint64_t h) { return static_cast<uint32_t>((h >> 40) & 0xff); }
inline uint32_t memo_header_words(uint64_t h) { return static_cast<uint32_t>((h >> 48) & 0xff); }
// Header bits 0-39: the function index and the argument count, the part
// of the header that is the entry's key with its argument words.
inline constexpr uint64_t kMemoKeyMask = (uint64_t{1} << 40) - 1;
inline uint64_t memo_key(sema::FnIndex fn, uint64_t nargs) { return uint64_t{fn} | (nargs << 32); }

// Whether the entry at `entry` holds the call of `key` (memo_key) with the
// nargs words at args.
inline bool memo_entry_matches(const uint64_t* entry, uint64_t key, uint64_t nargs, const uint64_t* args) {
  if ((entry[0] & kMemoKeyMask) != key) return false;
  const uint64_t* stored = entry + kMemoHeaderWords;
  for (uint64_t i = 0; i < nargs; i++) {
    if (stored[i] != args[i]) return false;
  }
  return true;
}

// FNV-1a over whole 64-bit words: the function index, the argument count,
// then each argument word (wrapping multiplications).
uint64_t interp_memo_hash(sema::FnIndex fn, uint64_t nargs, const uint64_t* args);

// Linear probing from hash & mask. True with the slot of the entry for
// (fn, args); false with the empty slot where it would go.
bool interp_memo_find(const InterpMachine* m, sema::FnIndex fn, uint64_t nargs,
                      const uint64_t* args, uint64_t* slot);
// The same with interp_memo_hash(fn, nargs, args) already made: a call that
// misses the memo is looked up in the lasting faults by the same hash.
bool interp_memo_find_hashed(const InterpMachine* m, sema::FnIndex fn, uint64_t nargs, const uint64_t* args,
                             uint64_t hash, uint64_t* slot);

// Stores (fn, args) -> (fault, words, value) unless the memo is full, the key
// is already held (the first entry stays) or the entry table cannot grow; in
// all those cases nothing changes.
void interp_memo_store(InterpMachine* m, sema::FnIndex fn, uint64_t nargs, const uint64_t* args,
                       uint8_t fault, uint8_t words, uint64_t value);
// The same with interp_memo_hash(fn, nargs, args) already made.
void interp_memo_store_hashed(InterpMachine* m, sema::FnIndex fn, uint64_t nargs, const uint64_t* args,
                              uint64_t hash, uint8_t fault, uint8_t words, uint64_t value);

// Empties every slot (the entries themselves are the caller's to drop):
// one probe per entry while they are few, else the whole table at once.
void interp_memo_clear_slots(InterpMachine* m);

// After a run ended with `fault`: remembers the fault for every frame still
// on the stack whose argument words are at most 16 and untagged, innermost
// first, in the memo and, on a machine that keeps bodies, in the lasting
// faults. Does nothing with the memo off or for `budget` and `escape`, whose
// outcome depends on the limits and the caller rather than the arguments.
void interp_memo_fault(InterpMachine* m, uint32_t fault);

// ---------------------------------------------------------------------------
// Lasting faults: a machine that keeps bodies across resets (compile-time
// evaluation, reset for every function) also keeps how calls with plain
// arguments ended with a fault that depends on nothing but the callee and
// its argument words: every fault but budget and escape (as in the memo) and
// nan (a compile error, which must be met where the run meets it). The memo
// forgets them at the next reset, while the same inner calls recur in the
// runs of many functions of a program, thousands of steps each.
//
// A run stopped by its step budget (not by another limit) leaves a budget
// entry for every frame it held: the steps that frame took from its entry
// without returning. Entered again with fewer steps left than that, the
// call cannot return before the budget stops the run; the run then stops at
// once, with the steps the budget would have ended it with. Only memo
// answers that the first run lacked could have shortened the call.

// The most entries kept; past it nothing more is kept.
inline constexpr uint64_t kLastingMaxFaults = uint64_t{1} << 20;

// Whether fault is one the lasting faults keep.
bool interp_fault_lasts(uint32_t fault);
// True with *fault and *steps (the steps of a budget entry, else 0) when
// the lasting faults know the call.
bool interp_lasting_find(const InterpMachine* m, sema::FnIndex fn, uint64_t nargs, const uint64_t* args,
                         uint32_t* fault, uint64_t* steps);
// The same with interp_memo_hash(fn, nargs, args) already made.
bool interp_lasting_find_hashed(const InterpMachine* m, sema::FnIndex fn, uint64_t nargs, const uint64_t* args,
                                uint64_t hash, uint32_t* fault, uint64_t* steps);
// How many lasting faults of fn are kept (any argument count). Inline: a
// call entry asks it before looking a callee up.
inline uint32_t interp_lasting_count_of(const InterpMachine* m, sema::FnIndex fn) {
  return fn < m->lasting_fn_counts.length ? *mem::at<uint32_t>(m->lasting_fn_counts, fn) : 0;
}
// Keeps (fn, args) -> (fault, steps) unless the table is full or memory runs
// out; a budget entry already kept takes the larger steps, any other entry
// stays as it is.
void interp_lasting_store(InterpMachine* m, sema::FnIndex fn, uint64_t nargs, const uint64_t* args,
                          uint32_t fault, uint64_t steps);
// The same with interp_memo_hash(fn, nargs, args) already made.
void interp_lasting_store_hashed(InterpMachine* m, sema::FnIndex fn, uint64_t nargs, const uint64_t* args,
                                 uint64_t hash, uint32_t fault, uint64_t steps);
// After a run that its step budget stopped at `steps`: a budget entry for
// every frame on the stack whose arguments are at most 16 untagged words.
void interp_lasting_budget(InterpMachine* m, uint64_t steps);

// ---------------------------------------------------------------------------
// Test hooks.

enum class InterpHookKind : uint32_t {
#define INTERP_HOOK_KIND(name, number, words) name = number,
#include "ir/interp_hook_kinds.def"
#undef INTERP_HOOK_KIND
};

// What one example recorded through the hooks.
struct ExampleOutcome {
  uint64_t mask;        // note_mask: the faults the example expects
  uint64_t got;         // note_result: the value the example computed
  uint64_t want;        // note_result: the value it should have computed
  uint8_t has_mask;     // 1 once note_mask ran
  uint8_t has_result;   // 1 once a note_result hook ran
  uint8_t pad[6];
};
static_assert(sizeof(ExampleOutcome) == 32);

// The record of the examples of one program, filled by the hooks while the
// examples runner runs them one after the other.
struct ExampleResults {
  mem::Buffer outcomes;  // ExampleOutcome per example index, sized by the runner
  mem::Buffer text;      // bytes: the messages of `fault` calls, appended
};

// The test-runtime functions a machine answers itself; hung on the machine's
// `hooks` field by the examples runner after opening. A function index of
// sema::kNoFn means the hook is not bound.
struct InterpHooks {
  sema::FnIndex note_mask;      // std/__zarn_contract.zr
  sema::FnIndex note_result;    // std/__zarn_contract.zr
  sema::FnIndex fault;          // std/__zarn_contract.zr
  sema::FnIndex note_result16;  // std/__zarn_floats.zr, kNoFn when not loaded
  sema::FnIndex note_result32;
  sema::FnIndex note_result64;
  ExampleResults* results;
  uint64_t message_start;  // offset in results->text of the last fault message
  uint64_t message_end;    // offset just past it
  uint64_t example;        // index of the example being run
};

// The hook `callee` is bound to, compared in the order note_mask,
// note_result, fault, then the sized variants; none for null hooks.
InterpHookKind interp_hook_kind(const InterpHooks* hooks, sema::FnIndex callee);

// Runs the hook call of `kind` (not none) whose `nargs` argument words are on
// the machine's argument stack, popping them. Returns the fault that ends
// the run (`stop` after a `fault` message, `unsupported` for a wrong shape,
// `escape` for a message outside constant data, `budget` when it cannot be
// kept), or 0 to let the run go on.
uint32_t interp_call_hook(InterpMachine* m, InterpHookKind kind, sema::FnIndex callee,
                          uint64_t nargs);

}  // namespace ir
