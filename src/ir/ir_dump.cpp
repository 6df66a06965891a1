#include "ir/ir_dump.h"

#include <cstring>

#include "check/fn_ctx.h"
#include "check/stmt.h"
#include "ir/ctfe.h"
#include "ir/o1_passes.h"
#include "ir/op_text.h"
#include "ir/pipeline.h"
#include "runtime/mem.h"
#include "sema/decls.h"

namespace ir {

namespace {

// Type texts of one op line are built here.
constexpr uint64_t kScratchBytes = 64;

// "fn <module>.<name>": the module is the base name of the function's file
// (std/io.zr gives io), the name the text of its name token.
void write_header(bufio::Writer* out, const check::FnCtx* c) {
  bufio::write(out, mem::lit("fn "));
  bufio::write(out, mem::base_name(c->file->path));
  bufio::write(out, mem::lit("."));
  bufio::write(out, check::token_text_at(c, c->name_token));
  bufio::write(out, mem::lit("\n"));
}

// The register note of interval i: " ; " and where the value lives, or
// nothing when it lives nowhere (never live, dead at once, kept in flags).
void write_location(bufio::Writer* out, const check::FnCtx* c, const AllocDump* alloc, uint32_t i) {
  const check::LiveInterval* r = mem::at<check::LiveInterval>(c->intervals, i);
  if (r->location < check::kLocRegisters) {
    if (alloc->x_registers) {
      bufio::write(out, mem::lit(" ; x"));
      ir_write_dec(out, r->location);
    } else if (r->location >= check::kLocRegisters / 2) {
      bufio::write(out, mem::lit(" ; xmm"));
      ir_write_dec(out, r->location - check::kLocRegisters / 2);
    } else {
      bufio::write(out, mem::lit(" ; "));
      bufio::write(out, x64_gpr_name(r->location));
    }
  } else if (r->reg_class == check::kRegVector && r->location == check::kLocNone) {
    bufio::write(out, mem::lit(" ; home"));
  } else if (r->spill_slot != 0) {
    bufio::write(out, mem::lit(" ; s"));
    ir_write_dec(out, r->spill_slot);
  } else if (alloc->rematerialized(c, i)) {
    bufio::write(out, mem::lit(" ; remat"));
  }
}

// One line per variable: " memory" for one the allocator kept in its frame
// home, else each register word's note, " -" for a word never live.
void write_var_locations(bufio::Writer* out, const check::FnCtx* c, const AllocDump* alloc) {
  uint64_t vars = check::ir_var_count(c->ir);
  for (uint32_t v = 0; v < vars; v++) {
    const check::IrVar* var = check::ir_var(c->ir, v);
    bufio::write(out, mem::lit("  var"));
    ir_write_dec(out, v);
    if (!var->reg_candidate) {
      bufio::write(out, mem::lit(" memory"));
    } else {
      for (uint32_t w = 0; w < var->words; w++) {
        uint32_t i = c->interval_ops + 2 * v + w;
        if (mem::at<check::LiveInterval>(c->intervals, i)->start == check::kNotLive) {
          bufio::write(out, mem::lit(" -"));
        } else {
          write_location(out, c, alloc, i);
        }
      }
    }
    bufio::write(out, mem::lit("\n"));
  }
}

// Checks one function in the context and prints its IR when it checked.
// False when memory ran out.
bool dump_function(sema::CompileState* program, check::FnCtx* c, InlineState* inliner, CtfeState* ctfe, uint32_t fn,
                   mem::Buffer* scratch, bufio::Writer* out, const AllocDump* alloc) {
  bool checked = check::check_function(c, fn);
  if (c->st->out_of_memory) return false;
  // Diagnostics of the function live in the copy only until the next
  // function's reset; they go to the program's state now.
  if (!check::merge_function_diagnostics(program, c->st)) return false;
  if (!checked) return true;
  // The -O1 passes run under the conditions of a build, so the dump shows
  // what the optimising generator would receive.
  bool optimized = false;
  if (!ir_optimize_if_wanted(c, inliner, &optimized)) return false;
  // Then calls with constant arguments are evaluated, re-simplifying after
  // each fold, as a build does.
  const config::BuildOptions* o = &c->st->options;
  if (o->opt_level != 0 && o->inlining && o->ctfe && (c->ctfe_candidates != 0 || c->ir_changed)) {
    const CtfeSimplifier simplifier{ir_simplify_iterations, nullptr};
    if (!ctfe_fold_function(c, ctfe, &simplifier)) {
      if (c->st->out_of_memory) return false;
      // A NaN met during evaluation is an error of the function: it is
      // reported and the function is not printed.
      return check::merge_function_diagnostics(program, c->st);
    }
  }
  if (!run_local_cse(c)) return false;
  write_header(out, c);
  bool assigned = false;
  if (alloc != nullptr) {
    assigned = alloc->assign(c);
    if (c->st->out_of_memory) return false;
    if (!assigned && alloc->retry_without_inlining && c->ir_changed) {
      uint8_t inlining = c->st->options.inlining;
      c->st->options.inlining = 0;
      bool checked_again = check::check_function(c, fn);
      c->st->options.inlining = inlining;
      if (c->st->out_of_memory) return false;
      assigned = checked_again && alloc->assign(c);
      if (c->st->out_of_memory) return false;
    }
    if (assigned) {
      write_var_locations(out, c, alloc);
    } else {
      bufio::write(out, mem::lit("  fallback o0\n"));
    }
  }
  for (uint64_t i = 1; i < c->ir->count; i++) {
    ir_dump_op(c->st, c->ir, static_cast<uint32_t>(i), scratch, out);
    const check::LiveInterval* r = assigned ? mem::at<check::LiveInterval>(c->intervals, i) : nullptr;
    // A value never live or dead at once carries no note.
    if (r != nullptr && r->start != check::kNotLive && r->end > r->start)
      write_location(out, c, alloc, static_cast<uint32_t>(i));
    bufio::write(out, mem::lit("\n"));
  }
  return true;
}

}  // namespace

bool ir_dump(sema::CompileState* st, bufio::Writer* out, const AllocDump* alloc) {
  sema::CompileState copy;
  check::private_state_copy(&copy, st);
  check::FnCtx ctx;
  if (!check::fn_ctx_init(&ctx, &copy)) return false;
  // Callee summaries live for the whole dump, as for a build's compile loop.
  InlineState inliner;
  inline_state_init(&inliner);
  CtfeState ctfe;
  ctfe_state_init(&ctfe);
  mem::Buffer scratch{};
  bool ok = mem::buffer_init<uint8_t>(&scratch, kScratchBytes);
  const sema::FnTable* fns = &st->decls.fns;
  for (uint32_t fn = 0; ok && fn < fns->count; fn++) {
    if (!check::fn_has_checkable_body(st, fn)) continue;
    ok = dump_function(st, &ctx, &inliner, &ctfe, fn, &scratch, out, alloc);
  }
  mem::buffer_release(&scratch);
  ctfe_state_free(&ctfe);
  inline_state_free(&inliner);
  check::fn_ctx_free(&ctx);
  if (copy.out_of_memory) st->out_of_memory = 1;
  return ok;
}

}  // namespace ir
