// The command handlers that main dispatches to: the one list of them. Each
// returns the command's exit status: 0 success, 1 when the compiled program
// (or the command's own rule) reports errors, 2 for usage, I/O and memory
// failures. A handler whose subsystem is not built yet answers with the
// usage text and status 2 from its own file, under exactly this signature.
#pragma once

#include <cstdint>

#include "driver/options.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace driver {

// Build commands -------------------------------------------------------------

// What build, ends and examples ask of the pipeline.
struct BuildRequest {
  // The root source, or the tree stream when from_tree.
  mem::Bytes source;
  bool has_output;
  mem::Bytes output;
  config::TargetKind kind;
  bool from_tree;
  // Node numbers in a tree stream's messages (--tree without --plain).
  bool node_numbers;
  const config::BuildOptions* options;
  bool has_resources;
  mem::Bytes resources;
  bool results;
  // After a tree stream loaded: the stream's path, which names the output
  // (main.zrtree gives main.exe), while `source` becomes the path of the
  // stream's first file, which messages name. Empty otherwise.
  mem::Bytes stream;
};

// build, ends and examples: the whole pipeline for one root source (or tree
// stream), writing the output unless the options stop it earlier.
int cmd_build(const BuildRequest* request);

// build-many <manifest> <results> [<test image>].
int cmd_build_many(mem::Bytes manifest, mem::Bytes results, bool has_image,
                   mem::Bytes image_path, config::TargetKind kind, const config::BuildOptions* options);

// layout <file>: offset, size and name of every compiled function.
int cmd_layout(mem::Bytes path, const config::BuildOptions* options);

// bench-build <file> <runs>.
int cmd_bench_build(mem::Bytes path, uint64_t runs, const config::BuildOptions* options);

// bench-decls <file> <runs>.
int cmd_bench_decls(mem::Bytes path, uint64_t runs);

// Front end -----------------------------------------------------------------

// lex <file>: one line per token.
int cmd_lex(mem::Bytes path);

// bench-lex <file> <runs>.
int cmd_bench_lex(mem::Bytes path, uint64_t runs);

// parse [--positions] [--generic-marks] <file>...: reads the positional
// arguments and the parse switches of the options.
int cmd_parse(const Options* options);

// bench-parse and bench-parse-warm <file> <runs>.
int cmd_bench_parse(mem::Bytes path, uint64_t runs, bool warm);

// Declarations --------------------------------------------------------------

// decls <file>: the declaration listing.
int cmd_decls(mem::Bytes path);

// callgraph <file>: the call graph and its components.
int cmd_callgraph(mem::Bytes path, const config::BuildOptions* options);

// IR ------------------------------------------------------------------------

// ir <file>: the IR dump.
int cmd_ir(mem::Bytes path, const config::BuildOptions* options, config::TargetKind kind);

// eval <file> <function> [args...]: reads the positional arguments of the
// options (source, function name, argument words).
int cmd_eval(const Options* options, const config::BuildOptions* build_options);

// Syntax tree tools ---------------------------------------------------------

// tree <file>: the build as a tree stream on standard output.
int cmd_tree(mem::Bytes path, config::TargetKind kind, const config::BuildOptions* options);

// True when no file of the loaded build has a parse error, an Err token or
// generic syntax (which a tree stream cannot hold).
bool build_is_clean(const sema::CompileState* st);

// print [<file>] [--stream <path>] [--faithful]; an empty file name stands
// for the default.
int cmd_print(mem::Bytes stream_path, mem::Bytes file_name, bool faithful);

// nodes: the node schema.
int cmd_nodes();

// fuzz-tree <file.zrtree> <iterations> <seed>.
int cmd_fuzz_tree(mem::Bytes path, uint64_t iterations, uint64_t seed);

// Writers -------------------------------------------------------------------

// archive -o <out.a|out.lib> <object>...; main calls it only with -o.
int cmd_archive(mem::Bytes output, const mem::Bytes* objects, uint64_t count);

// Listings and costs ---------------------------------------------------------

// True when the command line is a listing form: exactly the program, "--isa"
// and "list"; or command "dis-x64" or "dis-wasm"; or command "build" with a
// later "--asm". Reads the command line itself; main asks before parsing any
// option.
bool is_listing_command();

// Runs the listing form that is_listing_command recognised, with its own
// option parsing.
int cmd_listing();

// costs [--target <profile>] [--hash] [<file>]: the target name names a cost
// profile and is passed unchecked.
int cmd_costs(mem::Bytes target_name, bool has_target, const mem::Bytes* positionals,
              uint64_t count);

}  // namespace driver
