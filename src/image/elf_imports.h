// The import slots of a Linux executable link: one slot per distinct
// imported function (same library name and same declared name), in order of
// first appearance by function row. Each link classifies its slots with its
// own classifier and appends one stub per slot after the program's code;
// nothing here knows an instruction set.
#pragma once

#include <cstdint>

#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "sema/decls.h"

namespace image {

using SlotIndex = uint32_t;

// How a link serves an import: its stub kind (the link's own numbering) and,
// for a system call, its number in *number.
using ImportClassifier = uint32_t (*)(mem::Bytes library, mem::Bytes name, int32_t* number);

// The slot table; every array comes from the link's scratch arena. The
// per-slot arrays have room for (function count + 1) slots.
struct ImportSlots {
  uint32_t count;
  // Per function row: its slot (meaningful only for imported functions).
  SlotIndex* slot_of;
  // Per slot: the first function that named it, the classifier's kind and
  // number, the largest parameter count of the functions that share it, and
  // the code offset of its stub (set by the link).
  sema::FnIndex* first_fn;
  uint32_t* kind;
  int32_t* number;
  uint32_t* param_count;
  uint32_t* stub_offset;
};

// Takes the six arrays of (fn_count + 1) entries, zeroed, from the arena.
// False when the arena has no room.
bool import_slots_init(mem::Arena* a, uint64_t fn_count, ImportSlots* out);

// The arena bytes import_slots_init needs (with room for alignment).
uint64_t import_slots_bytes(uint64_t fn_count);

// Fills the slot table over every imported function of the program. A new
// slot takes the classifier's kind and number; a function that matches an
// existing slot records that slot and raises its parameter count to the
// larger of the two.
void collect_import_slots(const sema::CompileState* st, ImportClassifier classify, ImportSlots* slots);

// The library name of an imported function as the declaration tables hold
// it (lower case, with ".dll").
mem::Bytes import_library_name(const sema::CompileState* st, sema::FnIndex fn);

// The declared name of an imported function (the text of its name token).
mem::Bytes import_symbol_name(const sema::CompileState* st, sema::FnIndex fn);

// Reports every imported function that `classify` maps to `refused`: "not
// supported on target <target>: <library without .dll>.<name>" at the
// function's declaration. A failed append sets the state's out-of-memory
// flag.
void report_refused_imports(sema::CompileState* st, ImportClassifier classify, uint32_t refused,
                            mem::Bytes target);

// Prints "zarn: <what> is out of range on target <target>", the message of
// a link whose patch does not reach.
void report_out_of_range(mem::Bytes what, mem::Bytes target);

}  // namespace image
