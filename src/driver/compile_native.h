// Compiling function bodies to machine code for a native target: one
// function through the checker and the back-end ladder of its target
// (compile_function_native), and the compile loop over every function of
// the program into an Image (compile_native_program).
//
// The x86-64 and RISC-V ladders are built: the -O1 IR passes and generator
// with the baseline generator (-O0) as its fallback, compile-time
// evaluation of calls and the x86-64-v3 scan; AArch64 at -O0. The AArch64
// -O1 rungs are not: their entry point is a stub here, in namespace
// `not_built`, answering
// kStepNotBuilt: a function that checks cleanly then ends with
// NativeResult::NotBuilt, never with made-up code. What the checker reports
// (errors, termination findings) is complete without them.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "ir/ctfe.h"
#include "ir/inline.h"
#include "ir/o1_passes.h"
#include "ir/image.h"
#include "x64/o0.h"
#include "x64/v3scan.h"
#include "sema/compile_state.h"
#include "sema/decls.h"

namespace driver {

// What compiling one function came to.
enum class NativeResult : uint8_t {
  // An error was reported, or memory ran out (the state's flag is set): no
  // code.
  Failed = 0,
  // The function's code is in the context.
  Done = 1,
  // The function checked, but a pass or generator its target needs is not
  // built yet: no code, and no diagnostic either.
  NotBuilt = 2,
};

// The answer of a back-end entry point whose layer is not built yet. The
// entry points keep their own results (1 done, 0 failed); this one is none
// of them.
inline constexpr int kStepNotBuilt = -1;


// Checks function `fn` and compiles it for the state's native target: the
// AArch64 and RISC-V drivers run their own ladder; x86-64 at -O1 runs the
// IR passes and the -O1 generator, checking the function again without
// inlining when that generator gives up on changed or rewritten IR, and
// falls back to the baseline generator, which -O0 uses alone. Then the
// code-size limit and the frame. Failed after a diagnostic (or with the
// state's out-of-memory flag set).
// `inliner` and `ctfe` are the compile loop's state of the -O1 passes,
// `v3` its x86-64-v3 scanner (zeroed; its decoder is built on first use),
// `bodies` where the checked body is kept for later callers (null: not kept),
// `copy` room for the checked IR of a function x86-64 -O1 hands to the
// baseline generator.
NativeResult compile_function_native(check::FnCtx* c, ir::InlineState* inliner, ir::CtfeState* ctfe,
                                     x64::V3Scanner* v3, check::BodyCache* bodies, ir::CheckedCopy* copy,
                                     sema::FnIndex fn);

// What the compile loop came to.
struct CompileLoop {
  // Functions whose check or compilation failed (their diagnostics are in
  // the state).
  uint32_t failed;
  // Functions that checked but reached a pass or generator not built yet.
  uint32_t not_built;
  // Functions left out of the image (may_drop_failed_function).
  uint32_t dropped;
};

// Compiles every function that has a checkable body, in row order, on one
// context over a private copy of the state, merging each function's
// diagnostics into `st` as it goes, and collects the code in `image` (zeroed
// by the caller, released with ir::image_free): 512 header bytes, the start
// stub unless --lib, then each function at a multiple of 16 with its
// constant data and relocations, and the per-function tables. Once a
// function failed, later ones are compiled for their diagnostics only. The
// image is complete only when image->failed_count and out->not_built are 0.
// One EmbedCache serves the whole loop. False when memory ran out, here or
// in a merge (the state's out-of-memory flag is then set, so no diagnostic
// is lost silently).
bool compile_native_program(sema::CompileState* st, ir::Image* image, CompileLoop* out);

// Whether a failing function is left out of the image without a diagnostic:
// in the host build that runs the examples of a program for another target
// (std_override names it), every function but the runtime's own
// ("__zarn_..."), which must compile.
bool may_drop_failed_function(const sema::CompileState* st, sema::FnIndex fn, mem::Bytes name);

// The sum of the text lengths of all files of the program.
uint64_t total_source_bytes(const sema::CompileState* st);

}  // namespace driver
