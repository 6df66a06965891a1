// The self-check of the register assignment (--verify-alloc) and the fault
// injection that proves it (--break-alloc=N). The check reads only the IR
// and the interval table; it fails at the first broken rule and says
// nothing about which.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "native/alloc_check.h"
#include "x64/emit.h"

namespace x64 {

// Facts about one interval's x86-64 place that the check and the fault
// injection both read (the target-neutral ones are in native/alloc_check.h).
inline bool is_xmm(uint32_t loc) { return loc >= kXmm0 && loc < check::kLocRegisters; }
inline bool caller_saved(uint32_t loc) { return loc < check::kLocRegisters && ((kCallerSavedMask >> loc) & 1); }

// True when the assignment of the context's function keeps every rule;
// false at the first broken one, and when memory runs out while listing
// intervals (the out-of-memory flag is then set). Changes only work_list
// and the label map.
bool x64_verify_alloc(check::FnCtx* c);

// Spoils the finished assignment in the way --break-alloc names (faults that
// act in the preparation or the emitters change nothing here).
void x64_break_alloc(check::FnCtx* c);

}  // namespace x64
