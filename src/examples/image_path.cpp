#include "examples/image_path.h"

#include "examples/instrument.h"
#include "examples/interp_runner.h"
#include "examples/protocol.h"
#include "image/linux_x64_link.h"
#include "sema/collect.h"
#include "sema/decls.h"

namespace examples {

namespace {

constexpr front::FileIndex kMainModule = 0;

int image_out_of_memory(bufio::Writer* w) {
  print_tool_message(w, mem::lit("out of memory"));
  return 2;
}

// `__zarn_test_main` of the main module, or kNoFn.
sema::FnIndex test_entry(const sema::CompileState* st) {
  sema::DeclEntry e = sema::find_decl_in_module(st, kMainModule, sema::kNamespaceDecls, mem::lit("__zarn_test_main"));
  if (e == sema::kNoEntry || st->decl_index.kind[e] != static_cast<uint8_t>(sema::DeclKind::Fn)) return sema::kNoFn;
  return st->decl_index.id[e];
}

// Instruments the examples still to run (with a status table when the
// interpreter ran the others), collects and compiles the test program.
// 0, 1 (diagnostics printed) or 2.
int build_test_program(sema::CompileState* st, const ExampleResults* results, bool with_statuses,
                       CompileProgramFn compile, ir::Image* image, bufio::Writer* w) {
  InstrumentSwitches sw{results->count != 0, true, true, false, nullptr, 0};
  if (with_statuses) {
    sw.statuses = results->status;
    sw.status_count = results->count;
  }
  if (!instrument_contracts(st, &sw)) return image_out_of_memory(w);
  clear_state_diagnostics(st);
  if (!sema::collect_declarations(st)) return image_out_of_memory(w);
  int status = print_state_diagnostics(st, w);
  if (status != 0) return status;
  retarget_library(st);
  if (!compile(st, image)) return image_out_of_memory(w);
  return print_state_diagnostics(st, w);
}

// Links and runs the image, fast and, when that run did not complete, once
// more in slow mode; fills the results or gives the waiting examples up
// with the run's message. 0 or 2.
int run_linked_image(sema::CompileState* build, sema::CompileState* st, ir::Image* image, mem::Bytes outdir,
                     ExampleResults* results, mem::Arena* output, bufio::Writer* w) {
  sema::FnIndex entry = test_entry(st);
  if (entry == sema::kNoFn) {
    print_tool_message(w, mem::lit("the test image has no entry point"));
    return 2;
  }
  mem::Buffer bytes{};
  int linked = image::link_linux_x64(st, image, entry, &bytes);
  if (linked != 0) {
    mem::buffer_release(&bytes);
    return 2;
  }
  if (!mem::arena_init(output, kImageOutputPerExample * results->count + kImageOutputBase)) {
    mem::buffer_release(&bytes);
    return image_out_of_memory(w);
  }
  uint32_t limit = build->options.test_timeout_ms;
  TestImageRun run{};
  bool started = run_test_image(mem::buffer_bytes(&bytes), outdir, false, limit, output, &run);
  if (started && !test_run_completed(run.output, run.exit_code, run.timed_out)) {
    mem::reset(output);
    started = run_test_image(mem::buffer_bytes(&bytes), outdir, true, limit, output, &run);
  }
  mem::buffer_release(&bytes);
  if (!started) {
    mem::release(output);
    results->run_failed = 1;
    mark_unrun_not_run(results, run.message);
    mark_pending_not_run(results, run.message);
    return 0;
  }
  receive_test_output(results, run.output, run.exit_code, run.timed_out);
  return 0;
}

}  // namespace

int run_waiting_in_image(sema::CompileState* build, sema::CompileState* st, mem::Bytes outdir, bufio::Writer* w,
                         ExampleResults* results, mem::Arena* output, CompileProgramFn compile) {
  ir::Image image{};
  // With examples pending after the interpreter, only those go into the
  // image; otherwise every example does.
  bool with_statuses = count_pending(results) != 0;
  int status = build_test_program(st, results, with_statuses, compile, &image, w);
  if (status == 0 && count_waiting(results) != 0) status = run_linked_image(build, st, &image, outdir, results, output, w);
  ir::image_free(&image);
  return status;
}

}  // namespace examples
