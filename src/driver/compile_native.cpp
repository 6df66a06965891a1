#include "driver/compile_native.h"

#include <cassert>
#include <cstring>

#include "a64/compile.h"
#include "a64/encode.h"
#include "check/stmt.h"
#include "config/target.h"
#include "examples/image_path.h"
#include "ir/ctfe.h"
#include "ir/o1_passes.h"
#include "native/intervals.h"
#include "native/marks.h"
#include "sema/embed_cache.h"
#include "rv64/compile.h"
#include "rv64/encode.h"
#include "x64/emit.h"
#include "x64/o1.h"
#include "x64/start.h"

namespace driver {

namespace {

// The stage-0 limit of one function's code, just under 2 GiB: code offsets
// and branch displacements are 32-bit signed.
constexpr uint64_t kMaxFunctionCode = 0x7FFFEFFF;

bool image_setup(sema::CompileState* st, ir::Image* image);
bool compile_functions(sema::CompileState* st, ir::Image* image, CompileLoop* out);
bool record_function(ir::Image* image, const check::FnCtx* c, ir::CtfeState* ctfe, sema::FnIndex fn);
NativeResult compile_x64(check::FnCtx* c, ir::InlineState* inliner, ir::CtfeState* ctfe, x64::V3Scanner* v3,
                         ir::CheckedCopy* copy, sema::FnIndex fn);
int x64_o1_rungs(check::FnCtx* c, ir::InlineState* inliner, ir::CtfeState* ctfe, ir::CheckedCopy* copy,
                 sema::FnIndex fn, x64::X64Report* report);
NativeResult finish_x64(check::FnCtx* c, x64::V3Scanner* v3, sema::FnIndex fn, const x64::X64Report* report);
NativeResult generator_failed(check::FnCtx* c, const x64::X64Report* report);
bool has_ineligible_op(const check::FnCtx* c);

}  // namespace

NativeResult compile_function_native(check::FnCtx* c, ir::InlineState* inliner, ir::CtfeState* ctfe,
                                     x64::V3Scanner* v3, check::BodyCache* bodies, ir::CheckedCopy* copy,
                                     sema::FnIndex fn) {
  if (!check::check_function(c, fn)) return NativeResult::Failed;
  // Kept before any pass rewrites it, for the callers compiled later: only
  // a body the inliner may measure. Those are most of what the evaluator
  // loads as well; keeping every body saved little more and took about 4
  // bytes of memory per source byte (a 10 MiB program: 195 MB peak against
  // 117 MB without the cache, 150 MB with these bodies only).
  if (bodies != nullptr && ir::inline_candidate(c, fn)) {
    // One the inliner refuses as it stands (a loop, too many calls) only
    // for a while, as the others: most of the bodies of candidates.
    if (ir::inline_note_checked(c, inliner, fn)) {
      check::body_cache_keep_recent(bodies, c);
    } else {
      check::body_cache_keep(bodies, c);
    }
  } else if (bodies != nullptr) {
    // The others for a while: the evaluator loads most of those it runs
    // within a few functions of their own.
    check::body_cache_keep_recent(bodies, c);
  }
  int r = 0;
  switch (c->st->target) {
    case config::TargetKind::LinuxArm64:
    case config::TargetKind::MacosArm64:
      r = a64::a64_compile_function(c, fn, inliner, ctfe);
      break;
    case config::TargetKind::LinuxRiscv64:
      r = rv64::rv_compile_function(c, inliner, ctfe, fn);
      break;
    case config::TargetKind::WindowsX64:
    case config::TargetKind::LinuxX64:
      return compile_x64(c, inliner, ctfe, v3, copy, fn);
    case config::TargetKind::Wasm32:
    case config::TargetKind::Wasm64:
      // The wasm targets have a checker instance of their own; a native
      // compile loop never runs for them.
      check::error_at(c, c->name_token, mem::lit("internal error: a wasm function reached the native back ends"));
      return NativeResult::Failed;
  }
  if (r == kStepNotBuilt) return NativeResult::NotBuilt;
  return r == 1 && !c->st->out_of_memory ? NativeResult::Done : NativeResult::Failed;
}

bool compile_native_program(sema::CompileState* st, ir::Image* image, CompileLoop* out) {
  std::memset(out, 0, sizeof *out);
  if (!image_setup(st, image)) {
    st->out_of_memory = 1;
    return false;
  }
  // One cache for the whole loop: a file that many functions embed is read
  // once. The private copy takes the pointer with the rest of the state.
  sema::EmbedCache embed_cache{};
  if (!sema::embed_cache_init(&embed_cache)) {
    st->out_of_memory = 1;
    return false;
  }
  st->embed_cache = &embed_cache;
  bool ok = compile_functions(st, image, out);
  st->embed_cache = nullptr;
  // Its regions, like the loop's context, are left to the exit when it follows.
  if (!st->options.exit_after) sema::embed_cache_free(&embed_cache);
  return ok;
}

bool may_drop_failed_function(const sema::CompileState* st, sema::FnIndex, mem::Bytes name) {
  // Only the host build of the examples of a program for another target:
  // its library override names that target. (An ordinary build has no
  // override, and a Windows program's examples state cannot be told from
  // one, so its functions must build for the host.)
  if (st->target != examples::kHostTarget || st->std_override == config::TargetKind::WindowsX64 ||
      st->std_override == examples::kHostTarget) {
    return false;
  }
  mem::Bytes prefix = mem::lit("__zarn_");
  return !(name.len >= prefix.len && mem::eq(mem::Bytes{name.ptr, prefix.len}, prefix));
}

uint64_t total_source_bytes(const sema::CompileState* st) { return front::total_source_bytes(st); }


namespace {

// AArch64 and RISC-V code holds no x86-64 byte: a trap word (BRK #0,
// EBREAK) fills between functions and the 32-byte start-code slot, which
// the link overwrites.
bool image_setup_words(ir::Image* image, bool lib, uint32_t fill) {
  image->fill_word = fill;
  if (lib) return true;
  const uint8_t bytes[4] = {static_cast<uint8_t>(fill), static_cast<uint8_t>(fill >> 8),
                            static_cast<uint8_t>(fill >> 16), static_cast<uint8_t>(fill >> 24)};
  for (uint32_t i = 0; i < ir::kStartCodeSlot / 4; i++) {
    if (!mem::buffer_append(&image->code, bytes, 4)) return false;
  }
  return true;
}

// Steps before any function: the tables, the buffers with the header room,
// and the start stub (none for a library).
bool image_setup(sema::CompileState* st, ir::Image* image) {
  const config::BuildOptions* o = &st->options;
  image->failed_count = 0;
  image->has_resources = 0;
  image->rodata_align_max = 0;
  ir::ImageShape shape{};
  shape.fn_count = st->decls.fns.count;
  shape.listing_marks = o->listing_marks;
  shape.coverage = o->coverage || o->coverage_map_only ? 1 : 0;
  shape.regions = st->regions;
  if (!ir::image_tables_init(image, &shape)) return false;
  if (!ir::image_buffers_init(image, &shape, total_source_bytes(st))) return false;
  switch (st->target) {
    case config::TargetKind::LinuxArm64:
    case config::TargetKind::MacosArm64:
      return image_setup_words(image, o->lib != 0, a64::a64_brk(0));
    case config::TargetKind::LinuxRiscv64:
      return image_setup_words(image, o->lib != 0, rv64::kRv_ebreak);
    case config::TargetKind::WindowsX64:
    case config::TargetKind::LinuxX64:
    case config::TargetKind::Wasm32:
    case config::TargetKind::Wasm64:
      break;
  }
  if (o->lib) return true;
  mem::Bytes stub = o->coverage ? x64::coverage_start_stub() : x64::start_stub(o);
  return mem::buffer_append(&image->code, stub.ptr, stub.len);
}

// The loop itself, on one context over a private copy of the state.
bool compile_functions(sema::CompileState* st, ir::Image* image, CompileLoop* out) {
  sema::CompileState copy;
  check::private_state_copy(&copy, st);
  check::FnCtx ctx;
  if (!check::fn_ctx_init(&ctx, &copy)) {
    st->out_of_memory = 1;
    return false;
  }
  // Callee summaries and the evaluator live for the whole loop.
  ir::InlineState inliner;
  ir::inline_state_init(&inliner);
  ir::CtfeState ctfe;
  ir::ctfe_state_init(&ctfe);
  // At -O1 the inliner and the evaluator take the bodies this loop checked
  // instead of checking them again.
  check::BodyCache bodies;
  check::body_cache_init(&bodies);
  check::BodyCache* kept = nullptr;
  if (st->options.opt_level != 0 && st->options.inlining) {
    kept = &bodies;
    inliner.bodies = &bodies;
    ctfe.bodies = &bodies;
  }
  // Built on the first x86-64-v3 scan (--verify-alloc), kept for the loop.
  x64::V3Scanner v3{};
  ir::CheckedCopy copy_of_checked;
  ir::checked_copy_init(&copy_of_checked);
  const sema::FnTable* fns = &st->decls.fns;
  bool ok = true;
  for (sema::FnIndex fn = 0; ok && fn < fns->count; fn++) {
    if (!check::fn_has_checkable_body(st, fn)) continue;
    NativeResult r = compile_function_native(&ctx, &inliner, &ctfe, &v3, kept, &copy_of_checked, fn);
    if (copy.out_of_memory) {
      ok = false;
      break;
    }
    switch (r) {
      case NativeResult::Failed:
        if (may_drop_failed_function(st, fn, check::token_text_at(&ctx, ctx.name_token))) {
          // Left out silently: the examples that reach it cannot run in the
          // test image, which the PE writer finds from this flag.
          image->dropped[fn] = 1;
          image->code_offsets[fn] = 0;
          image->first_relocs[fn] = 0;
          image->reloc_counts[fn] = 0;
          out->dropped++;
          continue;
        }
        image->failed_count++;
        out->failed++;
        break;
      case NativeResult::Done:
        // After a failure the rest are compiled for their diagnostics only.
        if (image->failed_count == 0) ok = record_function(image, &ctx, &ctfe, fn);
        break;
      case NativeResult::NotBuilt:
        out->not_built++;
        break;
    }
    // A function's evaluation report and notes travel with its code only.
    ctfe.report.length = 0;
    ctfe.notes.length = 0;
    // Merging sets st's flag itself when a row cannot be appended.
    ok = ok && check::merge_function_diagnostics(st, &copy);
  }
  if (!st->options.exit_after) {
    x64::v3_scanner_free(&v3);
    ir::checked_copy_free(&copy_of_checked);
    ir::ctfe_state_free(&ctfe);
    ir::inline_state_free(&inliner);
    check::body_cache_free(&bodies);
    check::fn_ctx_free(&ctx);
  }
  if (copy.out_of_memory || !ok) st->out_of_memory = 1;
  return ok && !st->out_of_memory;
}

// Copies the function's code, constant data and relocations from the
// context into the image.
bool record_function(ir::Image* image, const check::FnCtx* c, ir::CtfeState* ctfe, sema::FnIndex fn) {
  ir::FunctionCode code{};
  code.code = mem::buffer_bytes(&c->code);
  code.rodata = mem::buffer_bytes(&c->const_data);
  code.rodata_align = c->const_align;
  code.relocs = c->relocs.region.base;
  code.reloc_count = c->relocs.length;
  if (!ir::image_record_function(image, fn, &code)) return false;
  const config::BuildOptions* o = &c->st->options;
  if (o->ctfe_report && !mem::buffer_append(&image->ctfe_report, ctfe->report.region.base, ctfe->report.length)) {
    return false;
  }
  // The function's note offsets are rebased past the notes of earlier
  // functions.
  uint32_t note_base = static_cast<uint32_t>(image->listing_text.length);
  if (o->listing_marks && !mem::buffer_append(&image->listing_text, ctfe->notes.region.base, ctfe->notes.length)) {
    return false;
  }
  if (o->listing_marks && !ir::record_line_marks(image, fn, mem::buffer_u32s(&c->code_line_marks), note_base)) {
    return false;
  }
  if ((o->coverage || o->coverage_map_only) && c->coverage &&
      !ir::record_coverage(image, fn, mem::buffer_u32s(&c->probe_flags), mem::buffer_u32s(&c->probe_points))) {
    return false;
  }
  return true;
}

// The x86-64 ladder: at -O1 the IR passes and the -O1 generator (or the
// baseline generator after them); the baseline generator alone at -O0.
NativeResult compile_x64(check::FnCtx* c, ir::InlineState* inliner, ir::CtfeState* ctfe, x64::V3Scanner* v3,
                         ir::CheckedCopy* copy, sema::FnIndex fn) {
  const config::BuildOptions* o = &c->st->options;
  x64::X64Report report{};
  int r = 0;
  if (o->opt_level != 0) {
    r = x64_o1_rungs(c, inliner, ctfe, copy, fn, &report);
    if (r < 0) return NativeResult::Failed;
  }
  if (o->opt_level == 0 || r == 0) {
    // The -O1 passes may have changed the variables the checker counted.
    if (o->opt_level != 0) c->frame_var_known = 0;
    if (x64::x64_o0_function(c, &report) != 1) return generator_failed(c, &report);
  }
  if (r != 0 && r != 1) return generator_failed(c, &report);
  return finish_x64(c, v3, fn, &report);
}

// The -O1 rungs: the IR passes and the -O1 generator, with a second check
// without inlining when the generator gives up on IR that the passes
// changed or that its preparation rewrote. A function holding an op the
// generator never takes goes to the baseline generator after compile-time
// evaluation alone, with the IR of its first check put back: checking it
// again and giving up once more came to the same code. The generator's
// result (0: the baseline generator takes the IR now in the context), or
// -1 when a pass or a check failed.
int x64_o1_rungs(check::FnCtx* c, ir::InlineState* inliner, ir::CtfeState* ctfe, ir::CheckedCopy* copy,
                 sema::FnIndex fn, x64::X64Report* report) {
  if (has_ineligible_op(c) && ir::checked_copy_keep(copy, c)) {
    if (!ir::run_o1_passes_for_baseline(c, ctfe)) return -1;
    ir::checked_copy_restore(copy, c);
    return 0;
  }
  if (!ir::run_o1_passes(c, inliner, ctfe)) return -1;
  int r = x64::x64_emit_function(c, report);
  if (r == x64::kO1GaveUp && c->ir_changed) {
    if (!ir::recheck_without_inlining(c, fn)) return -1;
    *report = x64::X64Report{};
    r = x64::x64_emit_function(c, report);
  }
  // The baseline generator must get IR that no pass rewrote.
  if (r == 0 && c->ir_rewritten && !ir::recheck_without_inlining(c, fn)) return -1;
  return r;
}

// Asked right after the check, before any pass: the checker's note answers
// for the IR it built; IR it copied in whole, or IR not in the context's own
// store, is walked.
bool has_ineligible_op(const check::FnCtx* c) {
  if (c->ineligible_ops == check::kIneligibleUnknown || c->ir != &c->ir_store) {
    return native::ir_has_ineligible_op(c->ir);
  }
  return c->ineligible_ops == check::kIneligibleSome;
}

// A generator failed: silent when memory ran out (the flag ends the build),
// else an internal error at the function's name.
NativeResult generator_failed(check::FnCtx* c, const x64::X64Report* report) {
  if (c->st->out_of_memory) return NativeResult::Failed;
  check::error_at(c, c->name_token,
                  report->alloc_check_failed
                      ? mem::lit("internal error: the register assignment of this function failed its check")
                      : mem::lit("internal error: the code generator lost a value"));
  return NativeResult::Failed;
}

// After a generator: the code-size limit, the frame size in the prologue,
// and the x86-64-v3 scan under --verify-alloc.
NativeResult finish_x64(check::FnCtx* c, x64::V3Scanner* v3, sema::FnIndex fn, const x64::X64Report* report) {
  if (c->code.length >= kMaxFunctionCode) {
    check::error_text_token_text(c, mem::lit("`"), c->name_token,
                                 mem::lit("` compiles to more than 2 GiB of code (a stage-0 limit)"), c->name_token);
    return NativeResult::Failed;
  }
  uint64_t frame = check::frame_size_bytes(c);
  if (frame >= x64::kStackProbeFrame) {
    // Frames stay below 1 GiB (kMaxFrameSlots), so the size fits 32 bits.
    // The generators always begin with the prologue, so only exhausted
    // memory (the state's flag) makes this fail.
    if (!x64::x64_insert_stack_probe(c, static_cast<uint32_t>(frame))) {
      assert(c->st->out_of_memory);
      return NativeResult::Failed;
    }
    native::shift_code_lines(c, x64::kPrologueBytes, x64::kStackProbeGrowth);
  } else {
    // The generator placed the immediate inside the prologue it wrote.
    uint32_t at = report->frame_immediate;
    assert(static_cast<uint64_t>(at) + 4 <= c->code.length);
    uint32_t size = static_cast<uint32_t>(frame);
    std::memcpy(static_cast<uint8_t*>(c->code.region.base) + at, &size, sizeof size);
  }
  const sema::CompileState* st = c->st;
  if (st->options.verify_alloc && st->options.x86_level == config::X86Level::V3 && !st->out_of_memory) {
    uint32_t offset = 0;
    x64::V3Result rule = x64::x64_v3_scan(c, v3, st->decls.fns.exported[fn] != 0, &offset);
    if (rule != x64::V3Result::Clean) {
      // A decoder that could not be built leaves only the out-of-memory
      // flag, which ends the build.
      if (!st->out_of_memory) x64::report_v3_violation(c, rule, offset);
      return NativeResult::Failed;
    }
  }
  return st->out_of_memory ? NativeResult::Failed : NativeResult::Done;
}

}  // namespace

}  // namespace driver
