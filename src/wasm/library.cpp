/*
 * Checks a wasm library against its host and works out which functions its exports reach.
 * wasm_record_library_calls first copies the feature bits and calls of each compiled function into
 * the module. wasm_check_library then follows those calls from the exports, and reports heap use
 * and foreign imports only in functions it reached. The reachable flags stay in the module, where
 * wasm_any_export_needs and the code writer read them, so the order is record, check, write.
 */
#include "wasm/library.h"

#include "sema/diag.h"
#include "wasm/host_profile.h"
#include "wasmcode/body.h"

namespace wasm {

namespace {

// 65536 pages of 64 KiB are 4 GiB, the whole 32-bit address space.
inline constexpr uint64_t kWasm32Pages = 65536;
inline constexpr uint8_t kEmptyBody[] = {0x00, 0x00, 0x0b};

// The names a library imports from its host module itself.
const mem::Bytes kReservedNames[] = {mem::lit("memory"), mem::lit("__stack_pointer"), mem::lit("__memory_base"),
                                     mem::lit("__stack_limit")};

// "the import `<host>.<field>`" opens every import message.
void import_message_start(sema::CompileState* st, mem::Bytes module, mem::Bytes field) {
  // The message stays open, and the backtick after the field name is still missing: the caller's
  // text must begin with it, and close_at_declaration must follow.
  sema::diag_begin(st);
  sema::diag_text(st, mem::lit("the import `"));
  sema::diag_text(st, module);
  sema::diag_text(st, mem::lit("."));
  sema::diag_text(st, field);
}

// Closes the message at the name of fn's declaration.
void close_at_declaration(sema::CompileState* st, FnIndex fn) {
  const sema::FnTable* fns = &st->decls.fns;
  front::FileIndex file = fns->module[fn];
  sema::diag_close(st, file, sema::decl_name_token(st, file, fns->node[fn]));
}

// "(i32, i64) -> f32" of a profile type (0x60, count, params, count,
// result).
void signature_text(sema::CompileState* st, mem::Bytes type) {
  sema::diag_text(st, mem::lit("("));
  uint64_t params = type.len > 1 ? type.ptr[1] : 0;
  for (uint64_t i = 0; i < params && 2 + i < type.len; i++) {
    if (i != 0) sema::diag_text(st, mem::lit(", "));
    sema::diag_text(st, profile_valtype_name(type.ptr[2 + i]));
  }
  sema::diag_text(st, mem::lit(") -> "));
  // r is the index of the result count. For 60 02 7f 7e 01 7d, params is 2, r is 4 and the result
  // type sits at 5, which prints `(i32, i64) -> f32`. For 60 00 00, r + 1 is 3, past the end, so
  // the result prints as `()`.
  uint64_t r = 2 + params;
  if (r + 1 < type.len && type.ptr[r] != 0) {
    sema::diag_text(st, profile_valtype_name(type.ptr[r + 1]));
  } else {
    sema::diag_text(st, mem::lit("()"));
  }
}

// Every host import against the --host profile, which loaded clean when
// the options were checked.
void check_host_profile(sema::CompileState* st) {
  const config::BuildOptions* b = &st->options;
  HostProfile profile{};
  HostProfileError err{};
  // The same text has parsed without an error before, so a nonzero result is taken as memory
  // running out.
  if (parse_host_profile(b->host_text, &profile, &err) != 0) {
    host_profile_free(&profile, &err);
    st->out_of_memory = 1;
    return;
  }
  // The type-writing context works on a copy of the state, while the diagnostics below go to `st`
  // itself.
  sema::CompileState copy;
  check::private_state_copy(&copy, st);
  check::FnCtx ctx;
  mem::Buffer type{};
  if (!check::fn_ctx_init(&ctx, &copy)) {
    host_profile_free(&profile, &err);
    st->out_of_memory = 1;
    return;
  }
  bool ok = mem::buffer_init(&type, 1, 64);
  mem::Bytes host = wasm_host_module_name(b);
  const sema::FnTable* fns = &st->decls.fns;
  for (FnIndex fn = 0; ok && fn < fns->count; fn++) {
    if (!is_host_import(st, fn)) continue;
    type.length = 0;
    ok = wasmcode::wasm_write_func_type(&ctx, fn, &type);
    // A type cut short by a failed append would otherwise be reported as a mismatch.
    if (!ok) break;
    mem::Bytes field = import_field_name(st, fn);
    mem::Bytes listed{};
    bool found = profile_function_type(&profile, field, &listed);
    // Comparing bytes is enough because both sides use the same encoding; the limit of 100
    // parameters keeps the profile's count within one LEB128 byte.
    if (found && mem::eq(listed, mem::buffer_bytes(&type))) continue;
    import_message_start(st, host, field);
    if (found) {
      sema::diag_text(st, mem::lit("` has the wrong type; the host profile `"));
      sema::diag_text(st, b->host_path);
      sema::diag_text(st, mem::lit("` lists `"));
      signature_text(st, listed);
      sema::diag_text(st, mem::lit("`"));
    } else {
      sema::diag_text(st, mem::lit("` is not listed in the host profile `"));
      sema::diag_text(st, b->host_path);
      sema::diag_text(st, mem::lit("`"));
    }
    close_at_declaration(st, fn);
  }
  if (!ok) st->out_of_memory = 1;
  mem::buffer_release(&type);
  check::fn_ctx_free(&ctx);
  host_profile_free(&profile, &err);
}

void check_reserved_names(sema::CompileState* st) {
  mem::Bytes host = wasm_host_module_name(&st->options);
  const sema::FnTable* fns = &st->decls.fns;
  for (FnIndex fn = 0; fn < fns->count; fn++) {
    // For a library this already restricts the rows to the host module, so comparing the field
    // name alone is sufficient.
    if (!is_host_import(st, fn)) continue;
    mem::Bytes field = import_field_name(st, fn);
    bool reserved = false;
    for (mem::Bytes r : kReservedNames) reserved = reserved || mem::eq(field, r);
    if (!reserved) continue;
    import_message_start(st, host, field);
    sema::diag_text(st, mem::lit("` clashes with an import of the library itself; a wasm library reserves the names "
                                 "`memory`, `__stack_pointer`, `__memory_base` and `__stack_limit` in the module "
                                 "of the host"));
    close_at_declaration(st, fn);
  }
}

// Marks every function an exported one reaches through recorded calls.
void mark_reachable(const sema::CompileState* st, WasmModule* m) {
  const sema::FnTable* fns = &st->decls.fns;
  uint64_t top = 0;
  for (FnIndex fn = 0; fn < fns->count; fn++) {
    // The flags must be clear on entry: a row already marked counts as handled and its calls are
    // not followed.
    if (!fns->exported[fn] || m->reachable[fn]) continue;
    m->reachable[fn] = 1;
    if (!fns->imported[fn]) m->work[top++] = fn;
  }
  mem::U32s calls = mem::buffer_u32s(&m->calls);
  while (top != 0) {
    FnIndex fn = m->work[--top];
    // Calls are stored as pairs of callee row and call token, and call_count counts words: with
    // start 10 and count 4, the callees are at 10 and 12.
    for (uint32_t k = 0; k + 1 < m->call_count[fn]; k += 2) {
      FnIndex callee = calls.ptr[m->call_start[fn] + k];
      if (m->reachable[callee]) continue;
      // Marking before pushing puts a function on the stack at most once, so recursion ends and
      // `work` needs no more than one slot per defined function. Imports are marked but not
      // pushed, having no body to follow.
      m->reachable[callee] = 1;
      if (!fns->imported[callee]) m->work[top++] = callee;
    }
  }
}

// The heap and foreign imports of the reachable functions.
void check_reachable_bodies(sema::CompileState* st, const WasmModule* m) {
  const sema::FnTable* fns = &st->decls.fns;
  mem::Bytes host = wasm_host_module_name(&st->options);
  mem::U32s calls = mem::buffer_u32s(&m->calls);
  for (FnIndex fn = 0; fn < fns->count; fn++) {
    if (!m->reachable[fn] || fns->imported[fn]) continue;
    // A function gets at most one error here: heap use skips its import scan, and the first
    // foreign call ends that scan.
    if (m->features[fn] & kUsesHeap) {
      sema::diag_begin(st);
      sema::diag_text(st, mem::lit("not supported in a wasm library yet: the heap (`memory_grow`, `memory_size` or "
                                   "`heap_base`); the engine owns the memory"));
      sema::diag_close(st, fns->module[fn], m->heap_token[fn]);
      continue;
    }
    for (uint32_t k = 0; k + 1 < m->call_count[fn]; k += 2) {
      FnIndex callee = calls.ptr[m->call_start[fn] + k];
      if (!fns->imported[callee]) continue;
      mem::Bytes module = import_module_name(st, callee);
      if (mem::eq(module, host)) continue;
      sema::diag_begin(st);
      sema::diag_text(st, mem::lit("not supported in a wasm library yet: the import `"));
      sema::diag_text(st, module);
      sema::diag_text(st, mem::lit("."));
      sema::diag_text(st, import_field_name(st, callee));
      sema::diag_text(st, mem::lit("`; a wasm library imports from `"));
      sema::diag_text(st, host);
      sema::diag_text(st, mem::lit("` only"));
      // The second word of the pair places the error at the call, not at the import's declaration;
      // a foreign import that no reachable function calls passes.
      sema::diag_close(st, fns->module[fn], calls.ptr[m->call_start[fn] + k + 1]);
      break;
    }
  }
}

}  // namespace

mem::Bytes wasm_host_module_name(const config::BuildOptions* b) {
  return b->host_module.len != 0 ? b->host_module : mem::lit("env");
}

uint64_t wasm_max_pages(const config::BuildOptions* b) {
  uint64_t pages = b->max_pages;
  // Wasm requires a maximum on shared memory, so one is supplied here. With sharing, 100 becomes
  // 65536 and 70000 stays; without it, 100 stays and a maximum not given is passed on, which makes
  // the import writer omit it.
  if (b->shared_memory && (pages == config::kMaxPagesNotGiven || pages < kWasm32Pages)) return kWasm32Pages;
  return pages;
}

uint64_t wasm_export_count(const sema::CompileState* st) {
  const sema::FnTable* fns = &st->decls.fns;
  uint64_t n = 0;
  // write_library_exports writes this count ahead of its entries and selects them by the same
  // flag; the two tests must agree or the export section is malformed.
  for (FnIndex fn = 0; fn < fns->count; fn++) n += fns->exported[fn] ? 1 : 0;
  return n;
}

bool wasm_record_library_calls(WasmModule* m, FnIndex fn, const check::FnCtx* c) {
  const wasmcode::WasmFn* w = &c->wasm;
  uint8_t features = 0;
  if (w->frame_size != 0) features |= kUsesFrame;
  if (w->data_address_used) features |= kUsesData;
  if (w->memory_intrinsic_used) features |= kUsesHeap;
  m->features[fn] = features;
  m->heap_token[fn] = w->memory_intrinsic_token;
  // Must be read before the loop appends: if 10 words are stored and this function adds 4, it gets
  // start 10 and count 4, and the next one starts at 14.
  m->call_start[fn] = static_cast<uint32_t>(m->calls.length);
  m->call_count[fn] = static_cast<uint32_t>(w->recorded_calls.length);
  mem::U32s calls = mem::buffer_u32s(&w->recorded_calls);
  for (uint64_t k = 0; k < calls.len; k++) {
    // After a failure call_count exceeds what was stored, so the calls must not be walked.
    if (!mem::buffer_push_u32(&m->calls, calls.ptr[k])) return false;
  }
  return true;
}

bool wasm_any_export_needs(const sema::CompileState* st, const WasmModule* m, uint8_t bits) {
  const sema::FnTable* fns = &st->decls.fns;
  for (FnIndex fn = 0; fn < fns->count; fn++) {
    // Meaningful only once mark_reachable has run. One matching bit suffices: the writer asks for
    // frame or data to decide on the three globals, and for data alone to decide on the segment.
    if (m->reachable[fn] && !fns->imported[fn] && (m->features[fn] & bits) != 0) return true;
  }
  return false;
}

void wasm_check_library(sema::CompileState* st, WasmModule* m) {
  if (st->options.host_text.len != 0) check_host_profile(st);
  check_reserved_names(st);
  // Has to precede check_reachable_bodies, which skips unmarked rows and would otherwise report
  // nothing.
  mark_reachable(st, m);
  check_reachable_bodies(st, m);
}

// The slice points at a constant, so there is nothing to release. It excludes the size prefix,
// which the code writer puts in front.
mem::Bytes wasm_empty_body() { return mem::Bytes{kEmptyBody, sizeof kEmptyBody}; }

}  // namespace wasm
