// Deep self-recursion that can only end by a stop.
//
// Compile-time evaluation meets functions that call themselves with one
// argument word moved by the same step at every level, through the same
// short path of ops, until a base case far below: `walk(depth - 1, step)`
// called with a depth of thousands. Most such runs never reach the base
// case: the step budget, the depth limit or a lasting fault stops them on
// the way down, after a thousand levels that each ran the same dozen ops.
//
// At a self-call the plan reads the path the running frame took from its
// entry op to the call, and proves that every later level takes the same
// path: the only words that differ between levels derive from one argument
// word, and every branch on those words is evaluated again for each level.
// The scan then walks the levels below with those few ops and the probes a
// call makes (the memo, the lasting faults, steps, depth) and tells how many
// whole levels lie above the level where the run stops. The dispatch loop
// enters those levels' frames without running their ops and runs the last
// level itself, so the stop comes from the ordinary code. A level the memo
// answers, or one whose path differs, returns into the levels skipped:
// those are entered only when the plan knows every word their frames keep
// (`fill`), and their frames are then written as running leaves them.
#pragma once

#include <cstdint>

#include "check/ir.h"
#include "ir/interp.h"

namespace ir {

// The longest path of a level the plan reads; the recursions that run down
// to a stop take a dozen to twenty ops per level.
inline constexpr uint32_t kRecurMaxPath = 48;
// The most argument words of a planned call.
inline constexpr uint32_t kRecurMaxArgs = 4;
// Fewer whole levels than this are not worth the skip: entering them costs
// about what running them does.
inline constexpr uint64_t kRecurMinLevels = 4;

// One op of the path whose word differs between levels: its operands are
// earlier such ops (by their place in `vary`) or words that stay the same.
struct RecurOp {
  uint32_t opcode;   // check::IrOpcode: ldv, const, bin, cmp, norm, un, not1
  uint32_t flags;    // the op's flags byte
  uint32_t aux;
  uint32_t imm;
  // Operand: a place in `vary` when the bit is set, else the word itself.
  uint64_t word_x;
  uint64_t word_y;
  uint8_t from_x;    // 1: word_x is a place in vary
  uint8_t from_y;
  // 1: a brf on this op's word; `taken` is what the planned path did.
  uint8_t branch;
  uint8_t taken;
  uint8_t second;    // ldv: 1 when it reads the second moving word
  uint32_t op;       // the op's position in the function
};

// A varying op as each level evaluates it: its operation decided once, its
// operands indexes into the plan's words (computed ones first, then the
// words that stay the same from kRecurMaxPath on).
// Ldv2 reads the second moving word.
enum class RecurCode : uint8_t { Ldv, Bin, Cmp, Norm, Neg, Complement, Not1, Ldv2 };
struct RecurStep {
  RecurCode code;
  uint8_t cls;         // the value class the result is extended to (ldv, bin, norm)
  uint8_t x;
  uint8_t y;
  uint8_t op;          // bin: the operator token, one that never faults (interp_int_op)
  uint8_t kind;        // bin: the scalar kind (signedness and width of shifts)
  uint8_t cc;          // cmp: the condition code
  uint8_t branch;      // 1: a brf reads the word; taken as in RecurOp
  uint8_t taken;
};

// The common plan in a form each level evaluates without the steps: the
// moving word goes down or up by a constant, and each branch compares it,
// extended to some class, with a constant.
inline constexpr uint32_t kRecurFastBranches = 4;
struct RecurFast {
  uint8_t on;
  uint8_t branches;
  uint8_t in_cls;    // the class of the ldv the add or sub reads
  uint8_t out_cls;   // the class of its result
  uint8_t subtract;  // 1: sub, else add
  uint64_t k;        // the constant added or subtracted
  struct Branch {
    uint8_t cls;     // the class of the ldv compared
    uint8_t cc;
    uint8_t swapped; // 1: the constant is the first operand
    uint8_t taken;
    uint64_t k;
    uint8_t second;  // 1: the ldv compared reads the second moving word
  } branch[kRecurFastBranches];
  // A plan with a second moving word (RecurPlan::counter2) has a fast form
  // only when it moves the same way, by its own add or sub of a constant;
  // the scan then takes each word as a line of its own.
  uint8_t two;
  uint8_t in_cls2;
  uint8_t out_cls2;
  uint8_t subtract2;
  uint64_t k2;
};

struct RecurPlan {
  sema::FnIndex function;  // the callee: the running function itself
  uint32_t args;           // argument words of the call
  uint32_t counter;        // the argument word that moves (the first, with counter2)
  uint32_t counter_from;   // the place in vary of the op the call passes for it
  // A second argument word that moves, evaluated like the first, or
  // kRecurNoSecond: `@max` functions pass a hidden depth that rises by one
  // at each level while the counter falls.
  uint32_t counter2;
  uint32_t counter2_from;
  uint64_t path_steps;     // steps of one level from its entry op to the call, both included
  uint64_t words[kRecurMaxArgs];  // the argument words the call passes
  uint32_t vary_count;
  RecurOp vary[kRecurMaxPath];
  RecurStep steps[kRecurMaxPath];
  RecurFast fast;
  // The words the steps read and write: a level's computed words, then
  // from kRecurMaxPath the words that stay the same (two per step at most).
  uint64_t word[3 * kRecurMaxPath];
  // How the frames of levels the run returns into are filled (RecurFill);
  // a plan that cannot fill them never enters such levels.
  uint8_t fill;
  // kRecurFillFast: the words of ops fill_op (ldv of the counter with
  // class fill_cls, or class 0: the add or sub that passes the next one).
  uint32_t fill_count;
  uint32_t fill_op[kRecurMaxPath];
  uint8_t fill_cls[kRecurMaxPath];
  // 1: fill_op's word is made from the second moving word.
  uint8_t fill_second[kRecurMaxPath];
  // kRecurFillSteps: the words of ops fill_step_op are those of fill_steps,
  // evaluated for each level; their constants lie in fill_word.
  uint32_t fill_step_count;
  uint32_t fill_step_op[kRecurMaxPath];
  RecurStep fill_steps[kRecurMaxPath];
  uint64_t fill_word[3 * kRecurMaxPath];
  // Variable words the path stores a varying word in: the word's index
  // among the frame's variable words, and the place of its step.
  uint32_t fill_store_count;
  uint32_t fill_store_word[kRecurMaxPath];
  uint8_t fill_store_from[kRecurMaxPath];
};

inline constexpr uint32_t kRecurNoSecond = 0xFFFFFFFFu;

// The fill of a plan (RecurPlan::fill). Fast: the varying words are ldv of
// the counter, the add or sub that passes it, and compares a branch reads,
// whose words are the same at every whole level (the running frame's).
// Steps: every varying op is evaluated again for each level, and stored
// where the path stores it.
enum RecurFill : uint8_t { kRecurFillNone = 0, kRecurFillFast = 1, kRecurFillSteps = 2 };

// The frame a plan reads: the running frame's ops and labels, its value
// words with their tags, and its variables.
struct RecurFrame {
  const check::IrOp* ops;
  const uint32_t* labels;
  const uint64_t* values;
  const uint8_t* tags;
  const uint64_t* var_words;
  const uint8_t* var_tags;
  const InterpVar* vars;
  const InterpFunction* fn;
};

// Plans the levels below a self-call at op `call` of the running frame,
// which has run its path to that call (the call's argument words are the
// last `args` words of the argument stack). False when the path holds an
// op the plan does not model, a loop, another call, a branch on a word it
// cannot follow, or argument words other than the moving one that are not
// passed on unchanged.
bool recur_plan(const InterpMachine* m, const RecurFrame& f, uint32_t call, RecurPlan* out);

// The counter word a level whose counter words are `counter` and `counter2`
// (the second's when the plan has one) passes to the level below, in *next
// and *next2: false when that level would take another path.
bool recur_next(RecurPlan* p, uint64_t counter, uint64_t counter2, uint64_t* next, uint64_t* next2);

// The most levels one skip enters: the scan keeps each level's counter word.
inline constexpr uint64_t kRecurMaxLevels = 1024;
// Memo entries past this many are not searched for the function's own:
// the scan then asks the memo at each level.
inline constexpr uint32_t kRecurMemoWalk = 2048;

// The counters of the run a skip advances, as enter_call does: steps,
// frames entered, the most frames at once.
struct RecurRun {
  uint64_t steps;
  uint64_t budget;
  uint64_t calls;
  uint64_t max_depth;
};

// The counter words of the levels a skip enters, the stopping one's included.
struct RecurLevels {
  uint64_t counter[kRecurMaxLevels + 2];
  // The second moving word's, when the plan has one.
  uint64_t counter2[kRecurMaxLevels + 2];
};

// Walks the levels below the planned call with every test enter_call makes
// on the way to a new frame (the memo, the lasting faults, the steps, the
// depth, the memory estimate) and the steps of the path: true with *levels,
// the whole levels that enter and run their path before the first level
// that does not (the run stops at its entry or in its path, the memo
// answers it, or its path differs), with the counter words of all of them
// and of that level. *fill is set when the run may return into the levels
// skipped, whose frames must then be filled (only for a plan with `fill`).
// False when a level would be answered by the memo or take another path
// before the run stops and the plan cannot fill, or when fewer than
// kRecurMinLevels levels would be skipped. At most kRecurMaxLevels are.
bool recur_scan(const InterpMachine* m, RecurPlan* p, const RecurRun& run, RecurLevels* out,
                uint64_t* levels, bool* fill);

// Enters the `levels` whole levels the scan found below the running frame,
// whose call at op `call` has pushed the first level's argument words: their
// frames, steps and argument words (the stopping level's pushed last), and
// the counters in *run, as if each had run its path to the same call. When
// `fill` is false the frames' value words, variable words and slot memory
// are taken but not written: the run stops before any of them is read.
// When it is true each frame is left as running its path leaves it: the
// running frame's words and tags with the varying words of the level, and
// its slot entries over zeroed slot memory. False, with nothing changed but
// capacities, when a table cannot grow.
bool recur_enter_levels(InterpMachine* m, const RecurPlan* p, const RecurLevels& words, uint64_t levels,
                        uint32_t call, bool fill, RecurRun* run);

}  // namespace ir
