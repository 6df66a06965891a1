#include "driver/dispatch.h"

#include "driver/command_io.h"
#include "driver/commands.h"
#include "driver/options.h"
#include "driver/validate.h"
#include "runtime/io.h"
#include "runtime/os.h"

namespace driver {

using mem::Bytes;
using mem::lit;

namespace {

bool is(Bytes command, Bytes word) { return mem::eq(command, word); }

Bytes positional(const Options* o, uint64_t i) {
  return i < o->positional_count ? o->positionals[i] : Bytes{nullptr, 0};
}

// The stream of a build with --tree: the named source, else --stream, else
// the default stream name.
Bytes tree_source(const Options* o) {
  if (o->positional_count == 1) return o->positionals[0];
  if (o->has_stream) return o->stream_path;
  return lit("main.zrtree");
}

// A build of `source` that writes nothing beside its output: no output
// path, no resources, no results file, no tree stream.
BuildRequest bare_build(Bytes source, config::TargetKind kind, const config::BuildOptions* b) {
  return BuildRequest{source, false, Bytes{nullptr, 0}, kind, false, false, b, false, Bytes{nullptr, 0}, false,
                      Bytes{nullptr, 0}};
}

// The `build` command's request: -o, --resources and --results apply.
BuildRequest build_command(Bytes source, const Options* o, config::TargetKind kind) {
  BuildRequest r = bare_build(source, kind, &o->build_options);
  r.has_output = o->has_output;
  r.output = o->output_path;
  r.has_resources = o->has_resources;
  r.resources = o->resources_path;
  r.results = o->results;
  return r;
}

// The same request reading the tree stream instead of a source.
BuildRequest from_tree(BuildRequest r, const Options* o) {
  r.from_tree = true;
  r.node_numbers = !o->plain;
  return r;
}

// A benchmark's <file> <runs>: exactly two positional arguments, the second
// a count of 1 or more.
bool bench_arguments(const Options* o, uint64_t* runs) {
  return o->positional_count == 2 && parse_count(o->positionals[1], runs);
}

int own_usage(Bytes line) {
  io::eprint(line);
  return 2;
}

// `eval` and `ir` run the native IR, which the wasm targets do not have.
int no_ir_on_wasm(Bytes what, const Options* o) {
  io::eprint(what);
  io::eprint(o->target_name);
  io::eprint(lit(" back end has none yet\n"));
  return 2;
}

// Tried in this order; the first row whose condition holds runs. Rows that
// do not match fall through, and an unmatched command gets the usage text.
// The benchmark and fuzz rows answer a wrong argument count with their own
// usage line instead.
int dispatch(Bytes cmd, Options* o, ResolvedTarget target) {
  uint64_t npos = o->positional_count;
  config::BuildOptions* b = &o->build_options;
  config::TargetKind kind = target.kind;
  Bytes pos0 = positional(o, 0);
  uint64_t runs = 0;

  // examples and build with --tree are tested first, so a stream build
  // never reaches the rows of the same commands without it.
  if (is(cmd, lit("examples")) && o->from_tree && npos <= 1) {
    BuildRequest r = from_tree(bare_build(tree_source(o), kind, b), o);
    r.results = true;
    return cmd_build(&r);
  }
  if (is(cmd, lit("examples")) && npos <= 1) {
    BuildRequest r = bare_build(npos == 1 ? pos0 : lit("main.zr"), kind, b);
    r.results = true;
    return cmd_build(&r);
  }
  if (is(cmd, lit("build")) && o->from_tree && npos <= 1) {
    BuildRequest r = from_tree(build_command(tree_source(o), o, kind), o);
    return cmd_build(&r);
  }
  if (is(cmd, lit("tree")) && npos == 1) return cmd_tree(pos0, kind, b);
  if (is(cmd, lit("print")) && npos <= 1) {
    Bytes stream = o->has_stream ? o->stream_path : lit("main.zrtree");
    return cmd_print(stream, pos0, o->faithful);
  }
  if (is(cmd, lit("nodes")) && npos == 0) return cmd_nodes();
  if (is(cmd, lit("build")) && npos == 0 && o->has_target) {
    BuildRequest r = build_command(lit("main.zr"), o, kind);
    return cmd_build(&r);
  }
  if (is(cmd, lit("lex")) && npos == 1) return cmd_lex(pos0);
  if (is(cmd, lit("parse")) && npos >= 1) return cmd_parse(o);
  if (is(cmd, lit("decls")) && npos == 1) return cmd_decls(pos0);
  if (is(cmd, lit("callgraph")) && npos == 1) return cmd_callgraph(pos0, b);
  if (is(cmd, lit("bench-decls"))) {
    if (!bench_arguments(o, &runs)) return own_usage(lit("usage: zarn1 bench-decls <file.zr> <runs>\n"));
    return cmd_bench_decls(pos0, runs);
  }
  if (is(cmd, lit("build")) && npos == 1) {
    BuildRequest r = build_command(pos0, o, kind);
    return cmd_build(&r);
  }
  if (is(cmd, lit("ends")) && npos == 1) {
    b->report_ends = 1;
    b->stop_after_compile = 1;
    BuildRequest r = bare_build(pos0, kind, b);
    return cmd_build(&r);
  }
  if (is(cmd, lit("build-many")) && (npos == 2 || npos == 3)) {
    return cmd_build_many(pos0, o->positionals[1], npos == 3, positional(o, 2), kind, b);
  }
  if (is(cmd, lit("layout")) && npos == 1) return cmd_layout(pos0, b);
  if (is(cmd, lit("eval")) && npos >= 2) {
    if (target.wasm) return no_ir_on_wasm(lit("zarn: `eval` runs the x86-64 IR; the "), o);
    return cmd_eval(o, b);
  }
  if (is(cmd, lit("ir")) && npos == 1) {
    if (target.wasm) return no_ir_on_wasm(lit("zarn: `ir` dumps the x86-64 IR; the "), o);
    return cmd_ir(pos0, b, kind);
  }
  if (is(cmd, lit("bench-parse"))) {
    if (!bench_arguments(o, &runs)) return own_usage(lit("usage: zarn1 bench-parse <file.zr> <runs>\n"));
    return cmd_bench_parse(pos0, runs, false);
  }
  if (is(cmd, lit("bench-parse-warm"))) {
    if (!bench_arguments(o, &runs)) {
      return own_usage(lit("usage: zarn1 bench-parse-warm <file.zr> <runs>\n"));
    }
    return cmd_bench_parse(pos0, runs, true);
  }
  if (is(cmd, lit("bench-build"))) {
    if (!bench_arguments(o, &runs)) return own_usage(lit("usage: zarn1 bench-build <file.zr> <runs>\n"));
    return cmd_bench_build(pos0, runs, b);
  }
  if (is(cmd, lit("fuzz-tree"))) {
    uint64_t iterations = 0;
    uint64_t seed = 0;
    if (npos != 3 || !parse_count(o->positionals[1], &iterations) ||
        !parse_count(o->positionals[2], &seed)) {
      return own_usage(lit("usage: zarn1 fuzz-tree <file.zrtree> <iterations> <seed>\n"));
    }
    return cmd_fuzz_tree(pos0, iterations, seed);
  }
  if (is(cmd, lit("bench-lex"))) {
    if (!bench_arguments(o, &runs)) return own_usage(lit("usage: zarn1 bench-lex <file.zr> <runs>\n"));
    return cmd_bench_lex(pos0, runs);
  }
  print_usage();
  return 2;
}

}  // namespace

void print_usage() {
  io::eprint(
      lit("usage: zarn lex <file.zr>\n"
          "       zarn parse [-j <threads>] [--positions] <file.zr>...\n"
          "       zarn decls <file.zr>\n"
          "       zarn build [-j <threads>] [-o <out.exe>] <file.zr>\n"));
}

int zarn_main() {
  uint64_t n = os::arg_count();
  if (n < 2) {
    print_usage();
    return 2;
  }
  Bytes cmd = os::arg(1);
  if (is_listing_command()) return cmd_listing();

  // The positional array: one slot per argument and a spare.
  mem::Arena arena{};
  if (!mem::arena_init(&arena, (n + 1) * sizeof(Bytes) + 64)) return out_of_memory();
  Options o{};
  if (!parse_options(&arena, &o)) {
    print_usage();
    return 2;
  }

  // costs takes its target name as a cost profile and checks nothing else;
  // archive uses no option but -o.
  if (is(cmd, lit("costs"))) {
    return cmd_costs(o.target_name, o.has_target, o.positionals, o.positional_count);
  }
  if (is(cmd, lit("archive"))) {
    if (!o.has_output) return own_usage(lit("usage: zarn1 archive -o <out.a|out.lib> <object>...\n"));
    return cmd_archive(o.output_path, o.positionals, o.positional_count);
  }

  ResolvedTarget target{config::TargetKind::WindowsX64, false};
  if (o.has_target && !resolve_target(&o, &target)) return 2;
  int status = check_options(cmd, &o, target.kind, target.wasm);
  if (status != 0) return status;
  return dispatch(cmd, &o, target);
}

}  // namespace driver
