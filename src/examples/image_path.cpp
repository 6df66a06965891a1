/*
 * Compiles an instrumented load of the program for the host and settles the examples still
 * waiting: those that reach something the host lacks are given up with a reason, the rest run in a
 * linked child process. The entry points follow one path as far as they need it,
 * build_test_program, mark_host_unrunnable, run_linked_image, and go on only while the status is
 * 0. Two states travel together: `st` is rewritten and compiled, `build` supplies options and
 * takes the notes. The result table ties them together, indexed by module, function and line
 * order, so code that walks it must count the same lines.
 */
#include "examples/image_path.h"

#include "examples/instrument.h"
#include "examples/instrument_rewriter.h"
#include "examples/interp_runner.h"
#include "examples/protocol.h"
#include "front/diag.h"
#include "front/diagnostics.h"
#include "image/elf_imports.h"
#include "image/linux_x64_link.h"
#include "native/code_reloc.h"
#include "sema/collect.h"
#include "sema/decls.h"
#include "x64/emit.h"
#include "x64/linux_imports.h"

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
  // The id is taken as a function index only when the entry is of kind Fn; another declaration
  // with this name counts as no entry point.
  if (e == sema::kNoEntry || st->decl_index.kind[e] != static_cast<uint8_t>(sema::DeclKind::Fn)) return sema::kNoFn;
  return st->decl_index.id[e];
}

// Instruments the examples still to run (with a status table when the
// interpreter ran the others), collects and compiles the test program.
// 0, 1 (diagnostics printed) or 2.
int build_test_program(sema::CompileState* st, const ExampleResults* results, bool with_statuses,
                       CompileProgramFn compile, ir::Image* image, bufio::Writer* w) {
  InstrumentSwitches sw{results->count != 0, true, true, false, nullptr, 0};
  // Without the table status_count stays 0, which module_examples_to_run takes as "run
  // everything". With it, entries in the pending status alone are counted, so examples still
  // marked NotYetRun are left out unless mark_unrun_as_pending ran first.
  if (with_statuses) {
    sw.statuses = results->status;
    sw.status_count = results->count;
  }
  if (!instrument_contracts(st, &sw)) return image_out_of_memory(w);
  // Messages from before this point are dropped, so what is printed below comes from collecting
  // and compiling the instrumented program.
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
  image::LinkedFile bytes{};
  int linked = image::link_linux_x64(st, image, entry, &bytes);
  if (linked != 0) {
    mem::buffer_release(&bytes.region);
    return 2;
  }
  // The room grows with the table: 100 examples give 100 * 192 + 1048576 = 1067776 bytes.
  if (!mem::arena_init(output, kImageOutputPerExample * results->count + kImageOutputBase)) {
    mem::buffer_release(&bytes.region);
    return image_out_of_memory(w);
  }
  uint32_t limit = build->options.test_timeout_ms;
  TestImageRun run{};
  bool started = run_test_image(bytes.file, outdir, false, limit, output, &run);
  // The slow run starts from an emptied arena, so its output is not mixed with that of the first
  // run. If the second start fails, the first output is gone as well and the waiting examples take
  // the not-run path below.
  if (started && !test_run_completed(run.output, run.exit_code, run.timed_out)) {
    mem::reset(output);
    started = run_test_image(bytes.file, outdir, true, limit, output, &run);
  }
  // Kept until here because both runs start from the same linked bytes.
  mem::buffer_release(&bytes.region);
  if (!started) {
    mem::release(output);
    results->run_failed = 1;
    // One call for the examples in NotYetRun and one for those in Pending, the two statuses that
    // `waiting` accepts.
    mark_unrun_not_run(results, run.message);
    mark_pending_not_run(results, run.message);
    return 0;
  }
  receive_test_output(results, run.output, run.exit_code, run.timed_out);
  results->out_of_memory = run.out_of_memory;
  return 0;
}

bool append(mem::Buffer* out, mem::Bytes text) { return mem::buffer_append(out, text.ptr, text.len); }

// Digits come out lowest first and are pushed in reverse: 305 is stored as 5, 0, 3. The do loop
// makes 0 print as one digit, and 20 places hold the largest 64-bit value, 18446744073709551615.
bool append_decimal(mem::Buffer* out, uint64_t v) {
  uint8_t digits[20];
  uint32_t k = 0;
  do {
    digits[k++] = static_cast<uint8_t>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (k > 0) {
    if (!mem::buffer_push_byte(out, digits[--k])) return false;
  }
  return true;
}

// The build's target, which an examples state keeps as its library
// override in both of its forms.
config::TargetKind real_target(const sema::CompileState* st) { return st->std_override; }

// Made for the interpreter: the real target's library is looked up first.
bool interpreter_form(const sema::CompileState* st) { return st->std_override_first != 0; }

bool is_std_function(const sema::CompileState* st, sema::FnIndex f) {
  return front::file_at(st, st->decls.fns.module[f])->is_std != 0;
}

// An external that a test image for the host gets no import for: every
// external of the program's own modules (they belong to the real target or
// to the library being built), and a standard-library external the host
// link cannot serve.
bool host_import_unlinked(const sema::CompileState* st, sema::FnIndex f) {
  // A function with a body is no import; whether it made it into the image is the dropped test in
  // cannot_run_on_host.
  if (!st->decls.fns.imported[f]) return false;
  if (!is_std_function(st, f)) return true;
  // The call wants a place for a number, but here the returned kind alone decides.
  int32_t number = -1;
  return x64::x64_linux_resolve_import(image::import_library_name(st, f), image::import_symbol_name(st, f),
                                       &number) == x64::LinuxImportKind::NotAvailable;
}

bool follows(HostSearch search, native::CodeRelocKind kind) {
  switch (kind) {
    case native::CodeRelocKind::Call:
    case native::CodeRelocKind::Import:
      return true;
    case native::CodeRelocKind::Faddr:
      // Taking an address counts for the image search because the image must then hold or import
      // the function, even if nothing calls it.
      return search == HostSearch::Unlinked;
    case native::CodeRelocKind::Rodata:
    case native::CodeRelocKind::Trap:
    case native::CodeRelocKind::Cov:
      return false;
  }
  return false;
}

bool cannot_run_on_host(const sema::CompileState* st, const ir::Image* image, sema::FnIndex f, HostSearch search) {
  bool external = st->decls.fns.imported[f] != 0;
  switch (search) {
    case HostSearch::Unlinked:
      return host_import_unlinked(st, f) || image->dropped[f] != 0;
    case HostSearch::Host:
      // A standard-library function counts against the host just when it is an external of
      // host.dll. One that was dropped from the image does not, because in this form the library
      // is the real target's and is taken to run where it was loaded.
      if (is_std_function(st, f)) {
        return external && mem::eq(image::import_library_name(st, f), mem::lit("host.dll"));
      }
      return external || image->dropped[f] != 0;
  }
  return false;
}

// Whether the search goes on through f's own calls.
bool search_enters(const sema::CompileState* st, sema::FnIndex f, HostSearch search) {
  if (st->decls.fns.imported[f]) return false;
  switch (search) {
    case HostSearch::Unlinked:
      return true;
    case HostSearch::Host:
      // Standard-library code is taken to run wherever it was loaded.
      return !is_std_function(st, f);
  }
  return false;
}

// The reason of an example that reaches f.
bool append_host_reason(mem::Buffer* out, const sema::CompileState* st, const ir::Image* image, sema::FnIndex f) {
  mem::Bytes name = image::import_symbol_name(st, f);
  // The caller reuses the buffer from one function to the next, so the earlier reason is cleared
  // first.
  out->length = 0;
  if (image->dropped[f]) {
    return append(out, mem::lit("cannot run on the host: it calls ")) &&
           append(out, name) && append(out, mem::lit(", which does not build for the host"));
  }
  // A function that was stopped at without being dropped is an external, so the target it belongs
  // to is named: for wasm32 and a function `beep` the text reads "cannot run on the host: it calls
  // wasm32-only beep".
  config::TargetKind real = real_target(st);
  mem::Bytes target = real == config::TargetKind::Wasm32 ? mem::lit("wasm32") : front::target_message_name(real);
  return append(out, mem::lit("cannot run on the host: it calls ")) && append(out, target) &&
         append(out, mem::lit("-only ")) && append(out, name);
}

bool waiting(const ExampleResults* r, ExampleIndex i) {
  // Other statuses are left alone when a function is given up, so a verdict that an example
  // already has is not overwritten.
  ExampleStatus s = result_status(r, i);
  return s == ExampleStatus::NotYetRun || s == ExampleStatus::Pending;
}

// "example of <function> <reason>" as a note at the example's `test` token.
void note_unrunnable(sema::CompileState* build, front::FileIndex module, front::NodeIndex fn, front::NodeIndex line,
                     mem::Bytes reason) {
  const front::SourceFile* f = front::file_at(build, module);
  front::diag_begin(build);
  bool ok = front::diag_byte(build, front::kMarkNote) && front::diag_text(build, mem::lit("example of ")) &&
            front::diag_token(build, module, front::node_extra(&f->tree, fn, 2)) &&
            front::diag_text(build, mem::lit(" ")) && front::diag_text(build, reason);
  // diag_close stands first in the condition so that the message is closed even when one of its
  // pieces could not be written.
  if (!front::diag_close(build, module, front::node_token(build, module, line)) || !ok) build->out_of_memory = 1;
}

// Gives the waiting examples of one contract function up with `reason`.
bool give_up_function(sema::CompileState* build, front::FileIndex module, front::NodeIndex fn, ExampleIndex first,
                      ExampleResults* results, mem::Bytes reason) {
  const front::SourceFile* f = front::file_at(build, module);
  const front::ParseTree* t = &f->tree;
  front::WordIndex lines = fn_contract_lines(f, fn);
  uint32_t count = front::list_count(t, lines);
  // `first` is the table index of the function's first example. The index moves on for every
  // example line, waiting or not, and `assume` lines have no entry: with first = 4 and the lines
  // assume, example, exfail, the entries are 4 and 5.
  ExampleIndex index = first;
  for (uint32_t i = 0; i < count; i++) {
    front::NodeIndex line = front::list_item(t, lines, i);
    front::NodeKind kind = front::node_kind(t, line);
    if (kind != front::NodeKind::EXAMPLE && kind != front::NodeKind::EXFAIL) continue;
    if (waiting(results, index)) {
      set_result_status(results, index, ExampleStatus::NotRun);
      if (!set_own_reason(results, index, reason)) return false;
      if (build->options.tests_mode != config::TestsMode::All) note_unrunnable(build, module, fn, line, reason);
    }
    index++;
  }
  // note_unrunnable returns nothing and reports a failed write through this flag.
  return !build->out_of_memory;
}

// Gives up the examples that cannot run on the host and prints the notes.
// 0, or 2 after "out of memory".
int mark_host_unrunnable(sema::CompileState* build, const sema::CompileState* st, const ir::Image* image,
                         ExampleResults* results, bufio::Writer* w) {
  // Every function of a host program builds and links for the host.
  if (real_target(st) == kHostTarget && st->options.lib_for_examples == 0) return 0;
  // The form of the load decides which library `st` was compiled against, and so which functions
  // have to be looked for.
  HostSearch search = interpreter_form(st) ? HostSearch::Host : HostSearch::Unlinked;
  if (!find_host_unrunnable(build, st, image, results, search)) return image_out_of_memory(w);
  int status = print_state_diagnostics(build, w);
  // The notes have been printed by now; left in the build state they would come out again the next
  // time it prints its diagnostics.
  clear_state_diagnostics(build);
  return status;
}

// Turns the examples nobody has run into pending ones, so that a rebuild
// instruments only them.
void mark_unrun_as_pending(ExampleResults* results) {
  for (ExampleIndex i = 0; i < results->count; i++) {
    if (result_status(results, i) == ExampleStatus::NotYetRun) set_result_status(results, i, ExampleStatus::Pending);
  }
}

}  // namespace

// Searches depth first with an explicit stack, so *found is the first hit in that order and not
// necessarily the nearest one. `start` must be a valid function index; it is marked but not tested
// itself.
bool find_unbuilt_call(const sema::CompileState* st, const ir::Image* image, sema::FnIndex start, HostSearch search,
                       sema::FnIndex* found) {
  *found = sema::kNoFn;
  uint64_t n = st->decls.fns.count;
  mem::Arena arena{};
  // One mark byte and one 4-byte stack slot per function: 1000 functions need 5000 bytes, with 256
  // to spare. The stack cannot overflow, because a function is marked when first met and so is
  // pushed at most once, also in recursive programs.
  if (!mem::arena_init(&arena, 5 * n + 256)) return false;
  uint8_t* marked = mem::alloc(&arena, n, 1).ptr;
  auto* stack = reinterpret_cast<sema::FnIndex*>(mem::alloc(&arena, n * sizeof(sema::FnIndex), 4).ptr);
  if (n != 0 && (marked == nullptr || stack == nullptr)) {
    mem::release(&arena);
    return false;
  }
  for (uint64_t i = 0; i < n; i++) marked[i] = 0;
  uint64_t depth = 0;
  marked[start] = 1;
  stack[depth++] = start;
  while (depth != 0 && *found == sema::kNoFn) {
    sema::FnIndex f = stack[--depth];
    for (uint32_t i = 0; i < image->reloc_counts[f] && *found == sema::kNoFn; i++) {
      const auto* r = mem::at<native::CodeReloc>(image->relocs, image->first_relocs[f] + i);
      // The kind is tested first because the target is used as a function index just for the kinds
      // that are followed; the range test then keeps it inside `marked`.
      if (!follows(search, static_cast<native::CodeRelocKind>(r->kind)) || r->target >= n || marked[r->target]) continue;
      sema::FnIndex to = r->target;
      marked[to] = 1;
      if (cannot_run_on_host(st, image, to, search)) {
        *found = to;
      } else if (search_enters(st, to, search)) {
        stack[depth++] = to;
      }
    }
  }
  mem::release(&arena);
  return true;
}

// Walks the modules of `build` but looks up the runners in `st`, so the table index and the runner
// number must both advance exactly as they did when `st` was instrumented.
bool find_host_unrunnable(sema::CompileState* build, const sema::CompileState* st, const ir::Image* image,
                          ExampleResults* results, HostSearch search) {
  mem::Buffer functions{};
  mem::Buffer reason{};
  mem::Buffer runner{};
  bool ok = mem::buffer_init(&functions, sizeof(uint32_t), 16) && mem::buffer_init(&reason, 1, 128) &&
            mem::buffer_init(&runner, 1, 32);
  ExampleIndex index = 0;
  for (front::FileIndex m = 0; ok && m < build->file_count; m++) {
    const front::SourceFile* f = front::file_at(build, m);
    if (!module_takes_part(f)) continue;
    // Matched by path, so the two loads need not give a module the same file index. A module that
    // `st` lacks gives nothing up, yet its examples still advance `index`.
    front::FileIndex same = front::find_file(st, f->norm_path, f->is_embedded);
    functions.length = 0;
    if (!module_contract_functions(f, &functions)) {
      ok = false;
      break;
    }
    // Numbers the contract functions of one module from 0, including those with `assume` lines
    // alone, so the third one's runner is `__zarn_x2`. `index`, in contrast, runs on across
    // modules.
    uint64_t k = 0;
    for (uint32_t fn : mem::items<uint32_t>(functions)) {
      uint64_t c = fn_contract_count(f, fn, false);
      sema::FnIndex reached = sema::kNoFn;
      if (c > 0 && same != front::kNoFile) {
        runner.length = 0;
        ok = append(&runner, mem::lit("__zarn_x")) && append_decimal(&runner, k);
        sema::DeclEntry e = ok ? sema::find_decl_in_module(st, same, sema::kNamespaceDecls, mem::buffer_bytes(&runner))
                               : sema::kNoEntry;
        // When no runner is declared for the function, `reached` stays kNoFn and its examples keep
        // their statuses.
        if (e != sema::kNoEntry && st->decl_index.kind[e] == static_cast<uint8_t>(sema::DeclKind::Fn)) {
          ok = find_unbuilt_call(st, image, st->decl_index.id[e], search, &reached);
        }
      }
      if (ok && reached != sema::kNoFn) {
        ok = append_host_reason(&reason, st, image, reached) &&
             give_up_function(build, m, fn, index, results, mem::buffer_bytes(&reason));
      }
      if (!ok) break;
      index += c;
      k++;
    }
  }
  mem::buffer_release(&runner);
  mem::buffer_release(&reason);
  mem::buffer_release(&functions);
  return ok;
}

int run_pending_in_image(sema::CompileState* build, sema::CompileState* st, mem::Bytes outdir, bufio::Writer* w,
                         ExampleResults* results, mem::Arena* output, CompileProgramFn compile, bool retry) {
  ir::Image image{};
  int status = build_test_program(st, results, true, compile, &image, w);
  // The search belongs to the first call alone, so a retry cannot ask for yet another rebuild.
  if (status == 0 && !retry) {
    uint64_t before = count_waiting(results);
    status = mark_host_unrunnable(build, st, &image, results, w);
    uint64_t after = count_waiting(results);
    // The compiled program still holds the examples just given up, hence the rebuild. With 5
    // waiting before and 3 after the result is 77; with 5 and 5 this image is linked as it is;
    // with 5 and 0 nothing is left to run and the result is 0.
    if (status == 0 && after != before && after != 0) status = kRebuildTestImage;
  }
  if (status == 0 && count_waiting(results) != 0) {
    status = run_linked_image(build, st, &image, outdir, results, output, w);
  }
  ir::image_free(&image);
  return status;
}

int run_examples_via_image(sema::CompileState* build, sema::CompileState* st, mem::Bytes outdir, mem::Bytes reason,
                           bufio::Writer* w, ExampleResults* results, mem::Arena* output, CompileProgramFn compile,
                           bool retry) {
  // Must come before the build: on a retry the status table decides what is instrumented.
  if (retry) mark_unrun_as_pending(results);
  ir::Image image{};
  // `retry` doubles as the switch for the status table; the first build takes every example.
  int status = build_test_program(st, results, retry, compile, &image, w);
  bool image_possible = reason.len == 0;
  if (status == 0 && !retry) {
    uint64_t before = count_waiting(results);
    status = mark_host_unrunnable(build, st, &image, results, w);
    uint64_t after = count_waiting(results);
    // Without a usable image a rebuild would bring nothing, so the step goes on to hand out the
    // common reason.
    if (status == 0 && image_possible && results->count != 0 && after != before && after != 0) {
      status = kRebuildTestImage;
    }
  }
  // Examples with a host reason have left NotYetRun by now, so the common reason goes to the
  // others and does not replace theirs.
  if (status == 0 && results->count != 0 && !image_possible) {
    mark_unrun_not_run(results, reason);
  } else if (status == 0 && results->count != 0 && count_waiting(results) != 0) {
    status = run_linked_image(build, st, &image, outdir, results, output, w);
  }
  ir::image_free(&image);
  return status;
}

int mark_unrunnable_for_reason(sema::CompileState* build, sema::CompileState* st, bufio::Writer* w,
                               ExampleResults* results, CompileProgramFn compile) {
  ir::Image image{};
  int status = build_test_program(st, results, true, compile, &image, w);
  // Examples that the host could run stay pending here; the common reason is not given to them in
  // this function.
  if (status == 0) status = mark_host_unrunnable(build, st, &image, results, w);
  ir::image_free(&image);
  return status;
}

int check_test_program(sema::CompileState*, sema::CompileState* st, bufio::Writer* w, CompileProgramFn compile) {
  ir::Image image{};
  // A count without a status array is enough: with_statuses is false, so build_test_program just
  // asks whether the count is 0.
  ExampleResults none{};
  none.count = count_program_examples(st);
  int status = build_test_program(st, &none, false, compile, &image, w);
  ir::image_free(&image);
  return status;
}

}  // namespace examples
