// The macOS AArch64 executable link (target macos-arm64): turns the
// compiled Image into the bytes of a signed Mach-O executable that binds
// libSystem through the dynamic loader. Each distinct import becomes a
// thunk after the program's code, a trap thunk follows for division by
// zero, the start code fills the 32-byte slot at the head of the code,
// every GOT and state-page reference and every code relocation is patched,
// and the Mach-O writer lays out, writes and signs the file.
#pragma once

#include "ir/image.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "sema/decls.h"

namespace image {

// Reports every imported function this target cannot serve: "not supported
// on target macos-arm64: <library without .dll>.<name>".
void check_target_imports_macos_arm64(sema::CompileState* st);

// Links the Image (with `main` at row `main`) into the executable's bytes in
// *out (emptied first; the caller releases it), signed with `identifier`.
// 0 success; 1 an error was printed; 2 memory ran out ("zarn: out of
// memory" printed). The Image keeps its code buffer grown by the thunks.
int link_macos_arm64(const sema::CompileState* st, ir::Image* image, sema::FnIndex main, mem::Bytes identifier,
                     mem::Buffer* out);

}  // namespace image
