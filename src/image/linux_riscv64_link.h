// The Linux RISC-V executable link (target linux-riscv64): turns the
// compiled Image into the bytes of a statically linked ELF executable,
// machine 243. After the program's code come one stub per distinct import
// (system calls and the three kernel32 substitutes) and the trap stub that
// the division-by-zero checks call; the start code in the Image's 32-byte
// slot stores the initial stack pointer in the state page, calls main and
// passes its result to exit_group. Every relocation of RISC-V code is an
// auipc pair patched with its displacement.
#pragma once

#include <cstdint>

#include "image/linux_link.h"
#include "ir/image.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "sema/decls.h"

namespace image {

// Reports every imported function this target cannot provide: "not
// supported on target linux-riscv64: <library without .dll>.<name>" at the
// function's declaration. A failed append sets the state's out-of-memory
// flag.
void check_target_imports_linux_riscv64(sema::CompileState* st);

// Links the Image (compiled for linux-riscv64, with `main` at row `main`)
// into the executable's bytes, in *out (emptied first; the caller
// releases its region). 0 success; 1 an error was printed; 2 memory ran out ("zarn:
// out of memory" printed). The Image keeps its code buffer grown by the
// stubs and patched.
int link_linux_riscv64(const sema::CompileState* st, ir::Image* image, sema::FnIndex main, LinkedFile* out);

// Writes the eight start-code words into the slot at code offset 0 of
// `code` (a buffer whose code starts after the Image's reserved bytes):
// lui t0, the state page; sd sp, 0(t0); the call pair to main; the result
// (sign-extended for i32 main, 0 for nul main); exit_group. Clears *ok when
// the state page is not a multiple of 4096, a word does not encode or the
// call does not reach.
void rv_write_start_code(mem::Buffer* code, bool nul_main, uint64_t state_page, uint32_t main_offset, bool* ok);

// Appends EBREAK words until the length is a multiple of 16; false when the
// buffer cannot grow.
bool rv_pad_code16(mem::Buffer* code);

}  // namespace image
