/*
 * Runs a program's examples in the IR interpreter and reports the outcome. A second load of the
 * program is rewritten so that examples become callable functions, its declarations are collected,
 * selected bodies are checked, and the functions are then called one by one. Hooks record what a
 * run reports into a table of outcomes, from which the per-example results are filled. An example
 * the interpreter cannot settle stays pending for the test image. The build's own state supplies
 * the example numbering and takes the final judgement, so both loads must agree on the order of
 * contract lines.
 */
#include "examples/interp_runner.h"

#include <cstring>

#include "check/fn_ctx.h"
#include "check/stmt.h"
#include "examples/instrument.h"
#include "examples/verdicts.h"
#include "front/diagnostics.h"
#include "front/diag.h"
#include "ir/interp.h"
#include "ir/interp_memo.h"
#include "ir/interp_run.h"
#include "runtime/fmt.h"
#include "sema/collect.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/embed_cache.h"

namespace examples {

namespace {

using front::FileIndex;

// Room beyond one byte per function in the selection arena.
constexpr uint64_t kSelectionSlack = 64;

bool starts_with(mem::Bytes s, mem::Bytes prefix) {
  return s.len >= prefix.len && mem::eq(mem::Bytes{s.ptr, prefix.len}, prefix);
}

int out_of_memory(bufio::Writer* w) {
  print_tool_message(w, mem::lit("out of memory"));
  return 2;
}

// A function of the named embedded file, by name; kNoFn when the file is
// not loaded or the name is no function.
sema::FnIndex runtime_function(const sema::CompileState* st, FileIndex file, mem::Bytes name) {
  if (file == front::kNoFile) return sema::kNoFn;
  sema::DeclEntry e = sema::find_decl_in_module(st, file, sema::kNamespaceDecls, name);
  // An entry's id serves as a FnIndex only when its kind is Fn, so the kind is tested before the
  // id is returned.
  if (e == sema::kNoEntry || st->decl_index.kind[e] != static_cast<uint8_t>(sema::DeclKind::Fn)) return sema::kNoFn;
  return st->decl_index.id[e];
}

// Bodies to check: not imported, not standard library, and in a module
// with contract functions or generated ("__zarn_").
void select_bodies(const sema::CompileState* st, uint8_t* selected) {
  const sema::FnTable* fns = &st->decls.fns;
  for (sema::FnIndex fn = 0; fn < fns->count; fn++) {
    const front::SourceFile* f = front::file_at(st, fns->module[fn]);
    bool generated = starts_with(sema::fn_name(st, fn), mem::lit("__zarn_"));
    // The && chain binds tighter than ?:, so the whole condition picks 1 or 0. The name test also
    // admits generated functions in modules whose contract_count is 0.
    selected[fn] = !fns->imported[fn] && !f->is_std && (f->contract_count != 0 || generated) ? 1 : 0;
  }
}

// Faults the test image may still get past: the example is handed on.
bool image_may_run(uint32_t fault) {
  // kFaultNone belongs here because a run can end without a fault and still report no mask. A
  // fault kind not listed makes the example Stopped, which is final for this path.
  switch (fault) {
    case ir::kFaultNone:
    case ir::kFaultImport:
    case ir::kFaultMemory:
    case ir::kFaultPointer:
    case ir::kFaultEscape:
    case ir::kFaultUnsupported:
    case ir::kFaultCompile:
    case ir::kFaultNull:
    case ir::kFaultAddress:
    case ir::kFaultWidth:
      return true;
    default:
      return false;
  }
}

// Runs every example of every contract function; false when memory ran out.
bool run_interpreted_examples(const sema::CompileState* build, sema::CompileState* st, ir::InterpMachine* machine,
                              ir::InterpHooks* hooks, ir::ExampleResults* seen, ExampleResults* r) {
  // Runs on across functions and modules, matching the global example index: if the first function
  // has 2 examples and the second 3, the second one's are 2 to 4, called as __zarn_e2 to
  // __zarn_e4.
  uint64_t index = 0;
  mem::Buffer functions{};
  if (!mem::buffer_init(&functions, 4, 16)) return false;
  bool ok = true;
  for (FileIndex m = 0; ok && m < build->file_count; m++) {
    const front::SourceFile* f = front::file_at(build, m);
    if (!module_takes_part(f)) continue;
    functions.length = 0;
    if (!module_contract_functions(f, &functions)) {
      ok = false;
      break;
    }
    // File indexes of the two loads need not agree, so the module is looked up again by path and
    // embedded flag. If it is not found, runtime_function yields kNoFn and its examples become
    // Pending.
    FileIndex there = front::find_file(st, f->norm_path, f->is_embedded);
    for (uint64_t k = 0; k < functions.length; k++) {
      uint64_t count = fn_contract_count(f, mem::at<uint32_t>(functions, 0)[k], false);
      // The index advances in the loop header so that each `continue` below still moves to the
      // next global number.
      for (uint64_t e = 0; e < count; e++, index++) {
        if (index >= r->count) break;
        uint8_t name_buf[fmt::DEC_DIGITS + 8];
        uint8_t digits[fmt::DEC_DIGITS];
        mem::Bytes number = fmt::dec(index, digits);
        std::memcpy(name_buf, "__zarn_e", 8);
        std::memcpy(name_buf + 8, number.ptr, number.len);
        sema::FnIndex fn = runtime_function(st, there, mem::Bytes{name_buf, 8 + number.len});
        if (fn == sema::kNoFn) {
          set_result_status(r, index, ExampleStatus::Pending);
          r->fault[index] = ir::kFaultCompile;
          continue;
        }
        hooks->example = index;
        hooks->message_start = hooks->message_end = 0;
        ir::InterpResult result{};
        ir::interp_call(machine, fn, nullptr, 0, nullptr, 0, &result);
        // A run that hits a limit is tried once more after a reset of the machine, in case earlier
        // examples had used up the allowance. Hitting the limit again leaves the example Pending.
        if (result.limit_hit) {
          ir::interp_reset(machine);
          ir::interp_call(machine, fn, nullptr, 0, nullptr, 0, &result);
        }
        const ir::ExampleOutcome* o = mem::at<ir::ExampleOutcome>(seen->outcomes, index);
        r->mask[index] = o->mask;
        r->has_mask[index] = o->has_mask;
        r->got[index] = o->got;
        r->want[index] = o->want;
        r->has_result[index] = o->has_result;
        r->fault[index] = static_cast<uint8_t>(result.fault);
        // Ran needs all three: no fault, a reported mask and no limit hit. Without the mask there
        // would be nothing to judge the assume lines by.
        if (result.fault == ir::kFaultNone && o->has_mask && !result.limit_hit) {
          set_result_status(r, index, ExampleStatus::Ran);
          continue;
        }
        // Values reported before the run broke off are partial, so their flags are cleared; the
        // fault code stays recorded.
        r->has_mask[index] = 0;
        r->has_result[index] = 0;
        if (result.limit_hit || image_may_run(result.fault)) {
          set_result_status(r, index, ExampleStatus::Pending);
          continue;
        }
        set_result_status(r, index, ExampleStatus::Stopped);
        // The message is kept as offsets into seen->text and becomes a pointer only here. Equal
        // offsets mean that no message was reported.
        if (result.fault == ir::kFaultStop && hooks->message_end > hooks->message_start) {
          mem::Bytes message{seen->text.region.base + hooks->message_start,
                             hooks->message_end - hooks->message_start};
          if (!set_own_reason(r, index, message)) ok = false;
        }
      }
    }
  }
  mem::buffer_release(&functions);
  return ok;
}

}  // namespace

void print_tool_message(bufio::Writer* w, mem::Bytes text) {
  bufio::write(w, mem::lit("zarn: "));
  bufio::write(w, text);
  bufio::write(w, mem::lit("\n"));
  bufio::flush(w);
}

// Returns 2 when sorting or memory failed, even if errors were printed, else 1 when there were
// errors, else 0.
int print_state_diagnostics(sema::CompileState* st, bufio::Writer* w) {
  uint8_t sort_failed = 0;
  uint64_t errors = front::print_diagnostics(w, st, &sort_failed);
  bufio::flush(w);
  if (sort_failed || st->out_of_memory) return out_of_memory(w);
  return errors != 0 ? 1 : 0;
}

void clear_state_diagnostics(sema::CompileState* st) { front::diagnostics_clear(&st->diagnostics); }

// Call it once per state: a second call would overwrite lib_for_examples with the 0 left in lib.
void retarget_library(sema::CompileState* st) {
  st->options.lib_for_examples = st->options.lib;
  st->options.lib = 0;
  st->options.dll = 0;
}

// True does not mean the bodies are free of errors: those are merged into st's diagnostics. False
// means that memory ran out or a check failed silently, so callers print the diagnostics first and
// then look at the result.
bool check_program_bodies(sema::CompileState* st, const uint8_t* selected) {
  sema::EmbedCache embed_cache{};
  if (!sema::embed_cache_init(&embed_cache)) return false;
  // Set before the private copy is made, so that the copy starts from a state that already has the
  // cache.
  st->embed_cache = &embed_cache;
  sema::CompileState copy;
  check::private_state_copy(&copy, st);
  check::FnCtx ctx;
  bool ctx_ready = check::fn_ctx_init(&ctx, &copy);
  bool ok = ctx_ready;
  const sema::FnTable* fns = &st->decls.fns;
  for (sema::FnIndex fn = 0; ok && fn < fns->count; fn++) {
    if (fns->imported[fn] || selected[fn] == 0) continue;
    bool checked = check::check_function(&ctx, fn);
    if (copy.out_of_memory) {
      ok = false;
      break;
    }
    bool had_diagnostics = front::diagnostic_count(&copy.diagnostics) != 0;
    if (had_diagnostics && !check::merge_function_diagnostics(st, &copy)) ok = false;
    // A check that failed without saying why leaves the program unchecked.
    if (!checked && !had_diagnostics) ok = false;
  }
  if (ctx_ready) check::fn_ctx_free(&ctx);
  // The cache lives on this stack frame, so st must not keep pointing at it after the return.
  st->embed_cache = nullptr;
  sema::embed_cache_free(&embed_cache);
  return ok;
}

// Returns 0 when the run completed, whatever the examples' verdicts, 1 for diagnostics and 2 for a
// failure. results->count must not exceed n, since the loop checks indexes against that count
// while the outcome table holds n entries.
int run_examples_in_interpreter(sema::CompileState* build, sema::CompileState* st, bufio::Writer* w,
                                ExampleResults* results, uint64_t n) {
  // With no examples the assume checks and masks are still generated, so their bodies get checked
  // before the early return for n == 0. The null status table means every example gets a runner.
  InstrumentSwitches sw{n != 0, true, true, true, nullptr, 0};
  if (!instrument_contracts(st, &sw)) return out_of_memory(w);
  // Drops what loading and rewriting recorded on this state, so the next print shows only what
  // collecting the declarations adds.
  clear_state_diagnostics(st);
  if (!sema::collect_declarations(st)) return out_of_memory(w);
  int status = print_state_diagnostics(st, w);
  if (status != 0) return status;
  retarget_library(st);

  mem::Arena selection{};
  if (!mem::arena_init(&selection, st->decls.fns.count + kSelectionSlack)) return out_of_memory(w);
  // One byte more than the function count keeps the request non-empty for a program with no
  // functions.
  uint8_t* selected = mem::alloc(&selection, st->decls.fns.count + 1, 1).ptr;
  std::memset(selected, 0, st->decls.fns.count + 1);
  select_bodies(st, selected);
  bool checked = check_program_bodies(st, selected);
  mem::release(&selection);
  status = print_state_diagnostics(st, w);
  if (status != 0) return status;
  if (!checked) return out_of_memory(w);
  if (n == 0) return 0;

  FileIndex contract = front::find_file(st, mem::lit("std/__zarn_contract.zr"), 1);
  FileIndex floats = front::find_file(st, mem::lit("std/__zarn_floats.zr"), 1);
  ir::ExampleResults seen{};
  ir::InterpHooks hooks{};
  hooks.note_mask = runtime_function(st, contract, mem::lit("note_mask"));
  hooks.note_result = runtime_function(st, contract, mem::lit("note_result"));
  hooks.fault = runtime_function(st, contract, mem::lit("fault"));
  // These three may stay kNoFn, as when the floats file is not loaded; only the three hooks above
  // are required.
  hooks.note_result16 = runtime_function(st, floats, mem::lit("note_result16"));
  hooks.note_result32 = runtime_function(st, floats, mem::lit("note_result32"));
  hooks.note_result64 = runtime_function(st, floats, mem::lit("note_result64"));
  if (hooks.note_mask == sema::kNoFn || hooks.note_result == sema::kNoFn || hooks.fault == sema::kNoFn) {
    print_tool_message(w, mem::lit("the test runtime has no entry points"));
    return 2;
  }
  // The hooks record into a table of their own, one outcome per example,
  // which the loop copies into the results after each run.
  if (!mem::buffer_init<ir::ExampleOutcome>(&seen.outcomes, n) || !mem::buffer_init(&seen.text, 1, 64)) {
    mem::buffer_release(&seen.outcomes);
    return out_of_memory(w);
  }
  // Outcomes are reached by global index, so the full length is set at once. Zeroing leaves
  // has_mask at 0 until a hook reports, which is how a silent run is noticed.
  seen.outcomes.length = n;
  std::memset(seen.outcomes.region.base, 0, n * sizeof(ir::ExampleOutcome));
  hooks.results = &seen;

  sema::CompileState copy;
  check::private_state_copy(&copy, st);
  ir::InterpLimits limits{};
  ir::interp_limits_tests(&limits);
  ir::InterpMachine machine;
  // Zeroed first because interp_close runs below even when interp_open has failed.
  std::memset(static_cast<void*>(&machine), 0, sizeof machine);
  bool ok = ir::interp_open(&machine, &copy, &limits);
  if (ok) {
    machine.hooks = &hooks;
    ok = run_interpreted_examples(build, &copy, &machine, &hooks, &seen, results);
  }
  ir::interp_close(&machine);
  mem::buffer_release(&seen.outcomes);
  mem::buffer_release(&seen.text);
  return ok ? 0 : out_of_memory(w);
}

int report_examples(sema::CompileState* build, bufio::Writer* w, ExampleResults* results, uint64_t n,
                    ExamplesLog* log) {
  uint64_t unrun = count_not_run_without_reason(results);
  // When no example ran and none has a reason of its own, one line replaces the judging and the
  // exit status is 0. With run_failed and n = 5 it starts "zarn: 5 examples not run: ", otherwise
  // "zarn: examples not run: ". Mode All goes through the full summary instead.
  if (n != 0 && unrun == n && build->options.tests_mode != config::TestsMode::All) {
    uint8_t buf[fmt::DEC_DIGITS];
    bufio::write(w, mem::lit("zarn: "));
    if (results->run_failed) {
      bufio::write(w, fmt::dec(n, buf));
      bufio::write(w, mem::lit(" "));
    }
    bufio::write(w, mem::lit("examples not run: "));
    bufio::write(w, results->reason);
    bufio::write(w, mem::lit("\n"));
    bufio::flush(w);
    log_all_skipped(build, results->reason, log);
    return 0;
  }
  return print_examples_summary(build, w, results, n, log);
}

int print_examples_summary(sema::CompileState* build, bufio::Writer* w, ExampleResults* results, uint64_t n,
                           ExamplesLog* log) {
  // Counted before judging, which gets the results as a mutable pointer.
  uint64_t unrun = count_not_run_without_reason(results);
  ExampleCounts counts{};
  judge_examples(build, results, &counts, log);
  // Printed after judging, so that diagnostics added to the build's state come out ahead of the
  // summary lines.
  int status = print_state_diagnostics(build, w);
  uint8_t buf[fmt::DEC_DIGITS];
  // Covers only a partial shortfall: with n = 10 and one left over it prints "zarn: 1 example not
  // run: " and the shared reason.
  if (n != 0 && unrun != 0 && unrun != n && build->options.tests_mode != config::TestsMode::All) {
    bufio::write(w, mem::lit("zarn: "));
    bufio::write(w, fmt::dec(unrun, buf));
    bufio::write(w, unrun == 1 ? mem::lit(" example not run: ") : mem::lit(" examples not run: "));
    bufio::write(w, results->reason);
    bufio::write(w, mem::lit("\n"));
  }
  if (n != 0 || counts.failed != 0) {
    bufio::write(w, mem::lit("zarn: examples: "));
    bufio::write(w, fmt::dec(counts.run, buf));
    bufio::write(w, mem::lit(" run, "));
    bufio::write(w, fmt::dec(counts.skipped, buf));
    bufio::write(w, mem::lit(" skipped, "));
    bufio::write(w, fmt::dec(counts.failed, buf));
    bufio::write(w, mem::lit(" failed\n"));
  }
  bufio::flush(w);
  // The diagnostics' status wins, so a 2 is not lowered to the 1 that failed examples give.
  if (status != 0) return status;
  return counts.failed != 0 ? 1 : 0;
}

}  // namespace examples
