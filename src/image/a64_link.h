// What the two AArch64 links (Linux ELF and macOS Mach-O) share: the BRK
// padding between the program's code and the stubs, the ADRP+ADD patch,
// and the patching of every code relocation of the compiled functions
// (BL words and ADRP+ADD pairs, range-checked). The links differ in where
// the code lies, what an import call reaches and what the start code does.
#pragma once

#include <cstdint>

#include "ir/image.h"
#include "native/code_reloc.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace image {

// Appends BRK #0 words until the length is a multiple of 16; false when the
// buffer cannot grow.
bool a64_pad_code16(mem::Buffer* code);

// Points the ADRP+ADD pair at `at` (a buffer offset; the pair lies at
// address pc) to `target`. False when the words are not in the buffer or
// the page does not reach.
bool a64_patch_adrp_add(mem::Buffer* code, uint64_t at, uint64_t pc, uint64_t target);

// Where a link's code and its targets lie. Code offsets are counted after
// the Image's reserved header bytes.
struct A64LinkTargets {
  // The address of code offset 0.
  uint64_t code_vaddr;
  uint64_t rodata_vaddr;
  uint32_t trap_offset;
  // Per function row: the index of its stub in stub_offset (meaningful for
  // imported functions only); per stub: its code offset.
  const uint32_t* stub_of;
  const uint32_t* stub_offset;
};

// Patches every relocation of every compiled function: kind 2 an ADRP+ADD
// pair to the function's constant data, kind 5 one to a function, kind 1 a
// BL to the target's stub, kind 3 a BL to the trap routine, every other
// kind a BL to the target function. False, with the failing kind in
// *failed, on the first patch that does not reach.
bool a64_patch_relocations(const sema::CompileState* st, ir::Image* image, const A64LinkTargets* t,
                           native::CodeRelocKind* failed);

// What the range message names for a relocation kind: "a data address",
// "a function address" or "a call".
mem::Bytes a64_range_what(native::CodeRelocKind kind);

}  // namespace image
