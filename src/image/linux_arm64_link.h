// The Linux AArch64 executable link (target linux-arm64): turns the
// compiled Image into the bytes of a statically linked ELF executable. Each
// distinct import becomes a stub after the program's code (a system call or
// a kernel32 substitute), a trap routine follows for division by zero, the
// start code fills the 32-byte slot at the head of the code, and every code
// relocation is patched (BL words and ADRP+ADD pairs, range-checked).
#pragma once

#include <cstdint>

#include "image/a64_link.h"
#include "image/linux_link.h"
#include "ir/image.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "sema/decls.h"

namespace image {

// Reports every imported function this target cannot provide: "not
// supported on target linux-arm64: <library without .dll>.<name>".
void check_target_imports_linux_arm64(sema::CompileState* st);

// Links the Image (with `main` at row `main`) into the executable's bytes in
// *out (emptied first; the caller releases its region). 0 success; 1 an error was
// printed; 2 memory ran out ("zarn: out of memory" printed). The Image keeps
// its code buffer grown by the stubs and patched.
int link_linux_arm64(const sema::CompileState* st, ir::Image* image, sema::FnIndex main, LinkedFile* out);

// Writes the eight words of the start code at code offset 0 (after the
// Image's reserved bytes): the stack pointer at entry stored in the state
// page, the call of main, exit_group with its result (0 for a nul main).
// *ok becomes false when a word does not encode or the call does not reach.
void a64_write_start_code(ir::Image* image, bool nul_main, uint64_t start_vaddr, uint64_t state_vaddr,
                          uint32_t main_offset, bool* ok);

}  // namespace image
