// The Windows library object (`build --lib` for Windows x86-64 without
// `--dll`): the included functions of the program in one COFF object for a
// Windows linker. The code keeps the Windows x64 convention, so an export
// is the function itself (or its System V entry thunk with `@abi("sysv")`);
// imports stay indirect calls through `__imp_<name>` pointers that an
// import library resolves, except functions of `@lib("static")`, which the
// object calls directly under their plain names.
#pragma once

#include "image/library.h"

namespace image {

// The object's bytes into *out (emptied first; the caller releases it): 0,
// 1 (diagnostics or a "zarn: coff: ..." message printed), 2 (out of
// memory), or kLibraryNotBuilt. The first reports a library without exports
// as an error; the quiet one returns 0 and no bytes for it.
int coff_write_library(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source,
                       CompileProgramFn compile, mem::Buffer* out);
int coff_write_library_quiet(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source,
                             CompileProgramFn compile, mem::Buffer* out);

}  // namespace image
