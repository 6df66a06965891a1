// Loop termination analysis: on request (the `report_ends` build option)
// every `for` loop without attributes must show a reason to end, or it gets
// one "would be an error" finding.
//
// A loop is accepted when it is a range loop, when its body leaves on its
// first pass, or when one counter of its condition moves toward a bound that
// nothing else changes: the condition compares an integer local with a
// plain expression (alone or joined by `&&`), one of the body's own
// statements steps the counter toward the bound, nothing else in the loop
// changes the counter or the names the bound reads, no `nxt` skips the step,
// and the function neither takes their address nor passes them as `wr` or
// `out`. Otherwise the first reason found is reported, at most one
// termination finding per function.
//
// The checkers call check_loop_bound when they reach a FOR without
// attributes, before they check its header and body, so the state's
// local-variable stack then holds the names visible at the loop. Loops with attributes are
// read by parse_loop_max instead.
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "front/parse_tree.h"

namespace sema {
struct CompileState;
}

namespace sema {

struct TerminationState;

// The outcome of analyse_loop.
enum LoopKind : uint8_t {
  kLoopRange = 0,      // `for x in ...`: ends
  kLoopFirstPass = 1,  // the body leaves on its first pass
  kLoopCounted = 2,    // bounded by a counter
  kLoopStated = 3,     // the loop has attributes (a stated bound)
  kLoopUnbounded = 4,  // no bound found; the reason tells why
};

// Why no bound was found (LoopKind 4). Each reason has its own message
// (report_loop_bound).
enum class LoopReason : uint8_t {
  None = 0,
  NoCondition = 1,        // `for { }` without a header
  NoCounter = 2,          // no candidate counter works
  FloatCounter = 3,       // the counter is a float
  NoStep = 4,             // no direct step statement in the body
  BoundNotPlain = 5,      // the bound calls, indexes or dereferences
  CounterChanged = 6,     // the counter changes outside its step
  BoundChanged = 7,       // a bound variable changes, or the bound reads the counter
  NxtBeforeStep = 8,      // an `nxt` comes before the step
  CounterAddress = 9,     // the counter's address is taken in the function
  BoundAddress = 10,      // a bound variable's address is taken
  CounterPassed = 11,     // the counter is passed as `wr`/`out`
  BoundPassed = 12,       // a bound variable is passed as `wr`/`out`
  CounterReference = 13,  // the counter is a `wr` or `out` parameter
  BoundReference = 14,    // the bound reads a parameter whose storage the caller owns
  BoundRecordField = 15,  // the bound reads a field of a local record
};

// Steps that move a counter toward its bound.
enum StepMask : uint8_t {
  kStepUp = 1,      // `x += 1`, `x = x + 1`, `x = 1 + x`
  kStepDown = 2,    // `x -= 1`, `x = x - 1`
  kStepShrink = 4,  // `x /= k` (k >= 2), `x >>= k` (1 <= k < width), and the `=` forms
};

// What analyse_loop found. position is the token where a finding is placed;
// name the token of the counter or bound variable its message names, or
// front::kNoToken; step the step wanted or found, as each reason says.
struct LoopVerdict {
  LoopKind kind;
  LoopReason reason;
  uint8_t step;
  front::TokenIndex position;
  front::TokenIndex name;
};
static_assert(sizeof(LoopVerdict) == 12);

// The checkers' entry for one FOR node without attributes (only with
// report_ends): analyses it and, unless the function already has its
// termination finding, reports an unbounded loop. Exhausted memory in the
// walks sets the state's out-of-memory flag.
void check_loop_bound(sema::CompileState* st, front::FileIndex module, front::NodeIndex fn_node,
                      front::NodeIndex for_node, TerminationState* ts);

// The analysis of one FOR node; reports nothing.
LoopVerdict analyse_loop(sema::CompileState* st, front::FileIndex module, front::NodeIndex fn_node,
                         front::NodeIndex for_node, TerminationState* ts);

// Writes the finding of a verdict of kind 4.
void report_loop_bound(sema::CompileState* st, front::FileIndex module, const LoopVerdict& verdict);

// The stated bound of a FOR node with attributes.
struct LoopMax {
  front::NodeIndex limit;  // the `@max` argument
  uint32_t position;       // its at sign
};

// Reads `@max(limit)` of a loop with attributes; false after an error (a
// second or unknown attribute, `@max` on a range loop, not one argument).
bool parse_loop_max(sema::CompileState* st, front::FileIndex module, front::NodeIndex for_node, LoopMax* out);

}  // namespace sema
