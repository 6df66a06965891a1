// The Linux x86-64 executable link (targets linux, linux-v1, linux-v3):
// turns the compiled Image into the bytes of a statically linked ELF
// executable. The x86-64 generators call every import the Windows x64 way,
// indirectly through an address slot; here those slots live at the head of
// the read-only data and point at stubs appended after the program's code
// (system-call shims and substitutes for three kernel32 functions). The
// entry stub stores the initial stack pointer in the state page, calls main
// and passes its result to exit_group.
#pragma once

#include <cstdint>

#include "image/linux_link.h"
#include "ir/image.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "sema/decls.h"

namespace image {

// The entry stub at code offset 0: 25 bytes, then 0xCC up to 32.
inline constexpr uint32_t kLinuxX64EntryBytes = 25;
inline constexpr uint32_t kLinuxX64EntrySlot = 32;
// Its fields: the rip-relative displacement of the stack-pointer store, the
// rel32 of the call to main, and the result move (89 C7, or 31 FF for a nul
// main).
inline constexpr uint32_t kEntryStateDisp = 3;
inline constexpr uint32_t kEntryMainRel32 = 12;
inline constexpr uint32_t kEntryResultMove = 16;

// Reports every imported function that this target cannot provide: "not
// supported on target linux: <library without .dll>.<name>" at the
// function's declaration. A failed append sets the state's out-of-memory
// flag.
void check_target_imports_linux(sema::CompileState* st);

// Links the Image (compiled for linux, with `main` at row `main`) into the
// executable's bytes, in *out (emptied first; the caller releases its
// region). 0 success; 1 an "elf: ..." error was printed; 2 memory ran out
// ("zarn: out of memory" printed). The Image keeps its code buffer grown by
// the stubs and patched.
int link_linux_x64(const sema::CompileState* st, ir::Image* image, sema::FnIndex main, LinkedFile* out);

// Appends 0xCC bytes until the length is a multiple of 16.
bool x64_pad_code16(mem::Buffer* code);

// Appends eight little-endian bytes.
bool buffer_push_u64(mem::Buffer* b, uint64_t v);

}  // namespace image
