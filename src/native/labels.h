// The label table of a generated function: one u32 code offset per IR
// label, which the generators fill as they place labels and read when they
// resolve their branch fix-ups.
#pragma once

#include "check/ir.h"

namespace native {

// Sizes the IR's label table to its label count, every entry 0. False when
// memory ran out (the table is unchanged).
bool size_label_table(check::IrFunc* f);
// Room for `words` more u32 words of branch fix-ups, grown by at least a
// page of them. False when memory ran out (the list is unchanged).
bool reserve_fixups(check::IrFunc* f, uint64_t words);

}  // namespace native
