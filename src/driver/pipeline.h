// The build pipeline: the phases of a build in their fixed order (load,
// collect, compile, examples, write), each printing its diagnostics sorted
// by file and position through the build's one diagnostics Writer, and the
// build stopping after the first phase that reports an error. `build`,
// `ends` and `examples` reach it through cmd_build (driver/commands.h).
//
// Built so far: the load, collect and compile phases, and the write phase
// for Windows x86-64, the Linux targets and macOS AArch64 (link or PE
// layout with an optional resource description, output naming, the write
// through a temporary file). `ends` stops after the compile phase. A build
// that needs a step not built yet (a generator that left a function without
// code, the wasm writers) ends with the usage text and status 2 before anything is written, as every
// command whose subsystem is missing does.
#pragma once

#include <cstdint>

#include "config/build_options.h"
#include "config/target.h"
#include "driver/commands.h"
#include "image/library.h"
#include "ir/image.h"
#include "runtime/bufio.h"
#include "runtime/mem.h"
#include "runtime/os.h"
#include "sema/compile_state.h"

namespace driver {

// Runs the phases for one root source into a zeroed state. 0, 1 (the
// program has errors) or 2 (usage, I/O, memory, a phase not built yet).
int build_program(sema::CompileState* st, const BuildRequest* request);

// build_program into the caller's zeroed image, which the caller releases
// with ir::image_free: after a build of status 0 it still holds the compiled
// program (build-many audits it).
int build_program_into(sema::CompileState* st, const BuildRequest* request, ir::Image* image);

// Opens the root source, sets up the state and loads the whole program.
// 0, or 2 after its message.
int load_program(sema::CompileState* st, mem::Bytes path);

// load_program, then the load diagnostics (lexer errors, parse errors and
// load diagnostics per file). 0 clean, 1 when anything was printed (of any
// severity), 2 after a failure (message printed).
int load_phase(sema::CompileState* st, mem::Bytes path, bufio::Writer* w);

// The load phase of a build from a tree stream: reads the stream file,
// loads the build from it (tree::load_tree_stream, under the path as the
// stream's name) and prints the load diagnostics, with node ids when
// `node_marks`. 0, 1 (a refused stream or diagnostics, printed) or 2 (the
// file unreadable or memory exhausted, message printed).
int load_tree_stream_file(sema::CompileState* st, mem::Bytes path, bufio::Writer* w, bool node_marks);

// The collect phase: empties the store (the load diagnostics are printed
// already), collects the declarations and prints their diagnostics. 0, 1
// (errors printed; notes and findings alone stop nothing) or 2 (out of
// memory, message printed).
int collect_phase(sema::CompileState* st, bufio::Writer* w);

// The compile phase into an image of its own, released again: every
// function is checked and compiled (compile_native_program; functions whose
// generator is not built yet are left without code), then, for a program,
// `main` is looked up
// ("<source>: error: the program has no `main` function", status 1, with
// nothing else printed) and its signature checked, and the diagnostics are
// printed sorted. 0 when no error was printed (termination findings and
// notes alone leave it 0), 1 after errors, 2 when memory ran out (message
// printed) or when a check this phase owes is not built yet (a wasm
// target's checker, the library writers' checks): usage text.
int compile_phase(sema::CompileState* st, bufio::Writer* w, mem::Bytes source);

// The compile phase into `image` (zeroed by the caller, released with
// ir::image_free): as compile_phase, and on 0 *main is `main`'s function
// row and *complete tells whether every function's code is in the image
// (none failed, none reached a generator not built yet). On the Unix
// targets the import check reports what the target cannot provide.
int compile_native(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source,
                   sema::FnIndex* main, bool* complete);

// A phase whose subsystem is not built yet ends the command like an
// unmatched command does: flushes the Writer, prints the usage text, 2.
int phase_not_built(bufio::Writer* w);

// The compile loop for the examples' test image.
bool examples_compile(sema::CompileState* st, ir::Image* image);

// The library road's compile step: the collect phase printed its
// diagnostics already.
image::CompileOutcome library_compile(sema::CompileState* st, ir::Image* image);

// The one check of `main`'s signature, shared with the wasm build.
using sema::check_main_signature;

// ---- Output naming ----

// True for the Unix targets (Linux and macOS).
bool is_unix_target(config::TargetKind kind);

// Index just after the last '/' or '\' of p; 0 when there is none.
uint64_t last_separator_end(mem::Bytes p);

// Index of the last '.' in p[start, end) that is not at `start` itself; end
// when there is none (a name that begins with a dot has no extension by it).
uint64_t extension_start(mem::Bytes p, uint64_t end, uint64_t start);

// Appends the source path without its extension, then ".exe" (Windows),
// ".wasm" (wasm) or nothing (Unix). False when memory ran out.
bool default_output_name(mem::Bytes path, mem::Buffer* buf, config::TargetKind kind);

// With an output path, its part after the last separator; otherwise the
// source path's part after its last separator up to its extension.
mem::Bytes output_base_name(mem::Bytes path, bool has_output, mem::Bytes output);

// The write of a build's output bytes: names the output (the -o path, or
// default_output_name of the source), refuses a name with a byte of 0x80 or
// above and a name that is an input of the build (the root source or a
// loaded module, under any path: "zarn: <output>: refusing to overwrite an
// input of the build (<input>); ..."), then write_build_output. 0, or 2
// after its message; nothing is written on a refusal.
int write_named_output(const sema::CompileState* st, const BuildRequest* request, mem::Bytes bytes);

// Writes the output file as os::write_file_with_mode does (a regular file
// through a temporary file beside it and a rename, so a failure leaves the
// previous output as it was; a device or FIFO in place), executable (0755)
// for a Unix target unless it is a library. False on failure (the error
// code and `failure` describe it).
bool write_build_output(mem::Bytes path, mem::Bytes bytes, bool lib, config::TargetKind kind,
                        os::WriteFailure* failure);

}  // namespace driver
