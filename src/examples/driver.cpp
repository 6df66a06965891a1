#include "examples/driver.h"

#include <cstring>

#include "examples/instrument.h"
#include "examples/interp_runner.h"
#include "examples/log.h"
#include "examples/results.h"
#include "examples/verdicts.h"
#include "front/diagnostics.h"
#include "front/loader.h"
#include "runtime/io.h"
#include "runtime/os.h"

namespace examples {

namespace {

mem::Bytes tests_off_message() { return mem::lit("the examples are off (--tests=off)"); }

mem::Bytes interpreter_alone_reason() {
  return mem::lit("the interpreter cannot run it and --examples-via=interpreter-alone leaves out the test image");
}

int out_of_memory() {
  io::eprint(mem::lit("zarn: out of memory\n"));
  return 2;
}

// Sets up a zeroed state for the examples from the build's: the host
// target (test images are host executables), the real target recorded as
// the standard-library override (ahead of the host's library for the
// interpreter, so examples see the texts the program is built with), and
// the build's options less coverage, the x86-64 level and the findings
// report. An override of Windows reads as "none" to the loader, so the
// interpreter form of a Windows build takes Windows as its target instead:
// it is x86-64 like the host, and its library is then the Windows one.
void prepare_examples_state(sema::CompileState* fresh, const sema::CompileState* build, bool for_image) {
  std::memset(static_cast<void*>(fresh), 0, sizeof *fresh);
  fresh->wasm32 = build->wasm32;
  fresh->target = kHostTarget;
  if (!for_image && build->target == config::TargetKind::WindowsX64) fresh->target = build->target;
  fresh->std_override = build->target;
  fresh->std_override_first = for_image ? 0 : 1;
  fresh->options = build->options;
  fresh->options.coverage = 0;
  fresh->options.coverage_map_only = 0;
  fresh->options.x86_level = config::X86Level{};
  fresh->options.report_ends = 0;
}

// Loads the program again into `fresh` and prints the load diagnostics.
// 0 clean, 1 diagnostics printed, 2 failure (message printed).
int load_examples_state(sema::CompileState* fresh, mem::Bytes path, bufio::Writer* w) {
  os::File file{};
  if (os::open_file(path, &file) != os::Open::ok) {
    io::eprint(mem::lit("zarn: "));
    io::eprint(path);
    io::eprint(mem::lit(": cannot be read again for the examples\n"));
    return 2;
  }
  if (!sema::build_init(fresh)) {
    os::close_file(&file);
    return out_of_memory();
  }
  bool read_failed = false;
  if (!front::load_root_file(fresh, path, &file, &read_failed)) {
    if (!read_failed) return out_of_memory();
    io::eprint(mem::lit("zarn: "));
    io::eprint(path);
    io::eprint(mem::lit(": cannot be read again for the examples\n"));
    return 2;
  }
  if (!front::load_build(fresh)) return out_of_memory();
  uint64_t printed = front::print_diagnostics_by_file(w, fresh);
  bufio::flush(w);
  if (fresh->out_of_memory) return out_of_memory();
  return printed != 0 ? 1 : 0;
}

// The build's node-numbering flag and, per file, its tree-stream node ids
// (`tree` keeps them), copied to the file of the reloaded state with the
// same normalised path and origin, so that the examples' diagnostics name
// stream nodes too. False when memory ran out.
bool copy_stream_node_ids(sema::CompileState* fresh, const sema::CompileState* build) {
  fresh->node_numbers = build->node_numbers;
  for (front::FileIndex i = 0; i < build->file_count; i++) {
    const front::SourceFile* f = front::file_at(build, i);
    if (f->stream_node_ids.len == 0) continue;
    front::FileIndex j = front::find_file(fresh, f->norm_path, f->is_embedded);
    if (j == front::kNoFile) continue;
    front::SourceFile* g = front::file_at(fresh, j);
    uint64_t bytes = 4 * f->stream_node_ids.len;
    if (g->stream_arena.base != nullptr) mem::release(&g->stream_arena);
    if (!mem::arena_init(&g->stream_arena, bytes + 64)) return false;
    mem::MutBytes copy = mem::alloc(&g->stream_arena, bytes, 4);
    if (copy.ptr == nullptr) return false;
    std::memcpy(copy.ptr, f->stream_node_ids.ptr, bytes);
    g->stream_node_ids = mem::U32s{reinterpret_cast<uint32_t*>(copy.ptr), f->stream_node_ids.len};
  }
  return true;
}

int reload_for_examples(sema::CompileState* fresh, const sema::CompileState* build, mem::Bytes source_path,
                        bufio::Writer* w, bool for_image) {
  prepare_examples_state(fresh, build, for_image);
  if (build->stream_table != nullptr) {
    // The examples see exactly the modules of the stream. The table stays
    // the build's: release_examples_state takes it back before freeing.
    bool initialised = false;
    return sema::load_stream_build(fresh, build->stream_table, build->node_numbers != 0, w, &initialised);
  }
  int r = load_examples_state(fresh, source_path, w);
  if (r == 0 && !copy_stream_node_ids(fresh, build)) return out_of_memory();
  return r;
}

// Frees an examples state; the build's stream is not its to free.
void release_examples_state(sema::CompileState* fresh) {
  fresh->stream_table = nullptr;
  sema::free_build(fresh);
}

// The pending examples in a test image built from a fresh image-form load,
// and once more from another fresh load when giving up the examples the
// host cannot run changed the set; `output` keeps the image's output for
// the verdicts.
int run_pending_examples(mem::Bytes source_path, mem::Bytes output_dir, sema::CompileState* build, bufio::Writer* w,
                         ExampleResults* results, mem::Arena* output, CompileProgramFn compile) {
  int r = kRebuildTestImage;
  for (int attempt = 0; attempt < 2 && r == kRebuildTestImage; attempt++) {
    sema::CompileState fresh;
    r = reload_for_examples(&fresh, build, source_path, w, true);
    if (r == 0) r = run_pending_in_image(build, &fresh, output_dir, w, results, output, compile, attempt == 1);
    release_examples_state(&fresh);
  }
  return r;
}

// With no image possible: the pending examples the host could not build
// or link get their own reasons (from an interpreter-form load) before the
// rest get the common one.
int give_pending_the_reason(mem::Bytes source_path, sema::CompileState* build, bufio::Writer* w,
                            ExampleResults* results, mem::Bytes reason, CompileProgramFn compile) {
  int r = 0;
  if (build->options.examples_via != config::ExamplesVia::InterpreterAlone) {
    sema::CompileState fresh;
    r = reload_for_examples(&fresh, build, source_path, w, false);
    if (r == 0) r = mark_unrunnable_for_reason(build, &fresh, w, results, compile);
    release_examples_state(&fresh);
  }
  if (r == 0) mark_pending_not_run(results, reason);
  return r;
}

int run_examples_interpreter_first(mem::Bytes source_path, mem::Bytes output_dir, sema::CompileState* build,
                                   bufio::Writer* w, ExamplesLog* log, uint64_t n, CompileProgramFn compile) {
  ExampleResults results;
  mem::Arena arena{};
  mem::Arena output{};
  if (!results_init(build, n, &results, &arena)) return out_of_memory();
  sema::CompileState fresh;
  int r = reload_for_examples(&fresh, build, source_path, w, false);
  if (r == 0) r = run_examples_in_interpreter(build, &fresh, w, &results, n);
  release_examples_state(&fresh);
  if (r == 0 && count_pending(&results) != 0) {
    mem::Bytes reason = image_unavailable_reason(build);
    if (reason.len == 0 && build->options.examples_via == config::ExamplesVia::InterpreterAlone) {
      reason = interpreter_alone_reason();
    }
    if (reason.len == 0) {
      r = run_pending_examples(source_path, output_dir, build, w, &results, &output, compile);
    } else {
      r = give_pending_the_reason(source_path, build, w, &results, reason, compile);
    }
  }
  if (r == 0) r = report_examples(build, w, &results, n, log);
  results_free(&results);
  mem::release(&output);
  mem::release(&arena);
  return r;
}

// --examples-via=image on a build for another target: the test program is
// first compiled against that target's standard library, for its
// diagnostics only.
int check_against_real_target(mem::Bytes source_path, sema::CompileState* build, bufio::Writer* w,
                              CompileProgramFn compile) {
  sema::CompileState fresh;
  int r = reload_for_examples(&fresh, build, source_path, w, false);
  if (r == 0) r = check_test_program(build, &fresh, w, compile);
  release_examples_state(&fresh);
  return r;
}

int run_examples_image_only(mem::Bytes source_path, mem::Bytes output_dir, sema::CompileState* build,
                            bufio::Writer* w, ExamplesLog* log, uint64_t n, CompileProgramFn compile) {
  ExampleResults results;
  mem::Arena arena{};
  mem::Arena output{};
  if (!results_init(build, n, &results, &arena)) return out_of_memory();
  mem::Bytes reason = image_unavailable_reason(build);
  bool image_possible = reason.len == 0;
  int r = 0;
  if (image_possible && build->target != kHostTarget) r = check_against_real_target(source_path, build, w, compile);
  // The same form both times: a rebuild starts from a fresh load.
  for (int attempt = 0; r == 0 && attempt < 2; attempt++) {
    sema::CompileState fresh;
    r = reload_for_examples(&fresh, build, source_path, w, image_possible);
    if (r == 0) {
      r = run_examples_via_image(build, &fresh, output_dir, reason, w, &results, &output, compile, attempt == 1);
    }
    release_examples_state(&fresh);
    if (r != kRebuildTestImage) break;
    r = 0;
  }
  if (r == 0) r = report_examples(build, w, &results, n, log);
  results_free(&results);
  mem::release(&output);
  mem::release(&arena);
  return r;
}

int dispatch_examples(mem::Bytes source_path, mem::Bytes output_dir, sema::CompileState* build, bufio::Writer* w,
                      ExamplesLog* log, CompileProgramFn compile) {
  if (build->options.tests_mode == config::TestsMode::Off) {
    log_all_skipped(build, tests_off_message(), log);
    return 0;
  }
  uint64_t n = count_program_examples(build);
  if (n == 0 && !program_has_assumes(build)) {
    log->examples_run = 0;
    log->judged = 1;
    return 0;
  }
  switch (build->options.examples_via) {
    case config::ExamplesVia::Image:
      return run_examples_image_only(source_path, output_dir, build, w, log, n, compile);
    case config::ExamplesVia::Interpreter:
    case config::ExamplesVia::InterpreterAlone:
      return run_examples_interpreter_first(source_path, output_dir, build, w, log, n, compile);
  }
  return 2;
}

}  // namespace

int run_examples(mem::Bytes source_path, mem::Bytes output_dir, sema::CompileState* st, bufio::Writer* w,
                 bool results, CompileProgramFn compile) {
  ExamplesLog log;
  examples_log_init(&log, results);
  int r = dispatch_examples(source_path, output_dir, st, w, &log, compile);
  print_results_report(&log, st);
  examples_log_free(&log);
  return r;
}

mem::Bytes directory_of(mem::Bytes path) {
  for (uint64_t k = path.len; k > 0; k--) {
    if (path.ptr[k - 1] == '/' || path.ptr[k - 1] == '\\') return mem::Bytes{path.ptr, k};
  }
  return mem::Bytes{path.ptr, 0};
}

mem::Bytes image_unavailable_reason(const sema::CompileState* st) {
  if (st->wasm32) return mem::lit("the wasm32 target has a 32-bit usz and the test image computes with a 64-bit one");
  return mem::Bytes{nullptr, 0};
}

}  // namespace examples
