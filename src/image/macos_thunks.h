// The libSystem linkage of macOS executables: which imports exist on
// macos-arm64 (the functions of the pseudo-library "macos.dll" and three
// kernel32 substitutes), the import table (GOT) slots that the dynamic
// loader fills with libSystem functions by name, the thunk that serves each
// import, the trap thunk, and the start code. Most thunks call libSystem
// through a GOT slot and turn its error convention (-1 and errno) into the
// negative error numbers of the Linux system calls, so that the standard
// library treats both systems alike.
//
// Every ADRP that loads a GOT slot or the state page's address is recorded
// in a reference list and patched once the Mach-O layout has placed the GOT
// and the state page (macos_patch_references).
#pragma once

#include <cstdint>

#include "a64/encode.h"
#include "image/macho.h"
#include "runtime/mem.h"

namespace image {

// An index into kLibSystemNames, or -1 for none.
using LibSystemIndex = int32_t;
inline constexpr LibSystemIndex kNoLibSystem = -1;
// The reference-list index of an ADRP of the state page.
inline constexpr LibSystemIndex kStatePageRef = -2;
// The names GOT slots can bind.
inline constexpr uint32_t kLibSystemCount = 18;
// The slots every executable has, in this order.
inline constexpr LibSystemIndex kLibError = 0, kLibRaise = 1, kLibExit = 2, kLibWrite = 4;

// The libSystem name at an index ("___error", "_raise", ...).
mem::Bytes libsystem_name(LibSystemIndex index);

// How a thunk serves an import.
enum class MacosThunkKind : uint32_t {
  // The libSystem function itself: a GOT load and a branch.
  Direct = 0,
  // A call, then -1 becomes -errno; the result is 64 bits.
  Errno64 = 1,
  // As Errno64 with a 32-bit result, sign-extended first.
  Errno32 = 2,
  // As Errno32 for a variadic function: the fourth argument goes on the
  // stack (the mode of openat).
  Errno32Variadic = 3,
  // The address of the state page.
  StatePage = 4,
  // The kernel32 substitutes: GetStdHandle and RtlMoveMemory as on Linux,
  // WriteFile over libSystem's write.
  GetStdHandle = 5,
  WriteFile = 6,
  MoveMemory = 7,
  // No counterpart on this target; refused by the import check.
  NotSupported = 8,
};

// The thunk kind of an import; *index becomes its libSystem index (-1 for
// none). Names compare exactly, byte for byte.
MacosThunkKind macos_classify_import(mem::Bytes library, mem::Bytes name, LibSystemIndex* index);

// GOT slot per libSystem index (-1 until used) and the indexes in slot order.
struct GotMap {
  int32_t slot_of[kLibSystemCount];
  LibSystemIndex index_of_slot[kLibSystemCount];
  uint32_t count;
};

// An empty map with slots 0, 1, 2 given to "___error", "_raise", "_exit".
void got_map_init(GotMap* map);

// The slot of an index, assigning the next slot on first use; -1 for
// index -1.
int32_t got_slot_of(GotMap* map, LibSystemIndex index);

// One ADRP to patch: its code offset (after the Image's reserved bytes) and
// the libSystem index of the GOT slot it loads, or kStatePageRef.
struct MacosRef {
  uint32_t code_offset;
  LibSystemIndex index;
};

// The reference list, with room for `capacity` entries.
struct MacosRefs {
  MacosRef* items;
  uint32_t count;
  uint32_t capacity;
};

// Appends an entry; false when the list is full.
bool macos_add_ref(MacosRefs* refs, uint32_t code_offset, LibSystemIndex index);

// Appends ADRP x16 and LDR x16, [x16] (both completed by the patch) and
// records the pair. The code buffer holds the Image's reserved bytes first.
bool macos_got_load_x16(mem::Buffer* code, MacosRefs* refs, LibSystemIndex index);

// Appends the thunk of a kind calling the libSystem function at `index`.
// False when a word did not encode, the buffer could not grow, the list was
// full, or the kind is NotSupported.
bool macos_emit_thunk(mem::Buffer* code, MacosRefs* refs, MacosThunkKind kind, LibSystemIndex index);

// Appends the trap thunk: raise(8) through the GOT, then BRK #0.
bool macos_emit_trap_thunk(mem::Buffer* code, MacosRefs* refs);

// Writes the eight words of the start code at code offset 0: the argument
// count and vector stored in the state page, the call of main, then exit
// with its result (0 for a nul main) through the "_exit" slot, whose pair
// at offset 16 is completed by macos_patch_references. False when a word
// does not encode or a displacement does not reach.
bool macos_write_start_code(mem::Buffer* code, bool nul_main, uint64_t code_vaddr, uint64_t state_vaddr,
                            uint32_t main_offset);

// Points every recorded ADRP at its GOT slot (rewriting the LDR after it
// with the slot's offset in its page) or at the state page. False on the
// first that does not reach.
bool macos_patch_references(mem::Buffer* code, const MacosRefs* refs, const MachoLayout* layout,
                            const GotMap* got);

}  // namespace image
