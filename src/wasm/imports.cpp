/*
 * Compares import declarations by the encoded bytes of their wasm types. The first row that
 * claimed an import supplies the reference type, and later rows of that import must encode to the
 * same bytes. wasm_collect_imports must have run before, because the check reads its `hosts` list
 * and the wasm_index values. A mismatch adds a diagnostic and the loop goes on; a failed append
 * ends it.
 */
#include "wasm/imports.h"

#include "check/fn_ctx.h"
#include "sema/diag.h"
#include "wasmcode/body.h"

namespace wasm {

namespace {

inline constexpr uint8_t kExitType[] = {0x60, 0x01, 0x7f, 0x00};

// "the import `<module>.<field>` <text>" at the declaration of row fn.
void import_error(sema::CompileState* st, FnIndex fn, mem::Bytes text) {
  const sema::FnTable* fns = &st->decls.fns;
  front::FileIndex file = fns->module[fn];
  sema::diag_begin(st);
  sema::diag_text(st, mem::lit("the import `"));
  sema::diag_text(st, import_module_name(st, fn));
  sema::diag_text(st, mem::lit("."));
  sema::diag_text(st, import_field_name(st, fn));
  sema::diag_text(st, mem::lit("` "));
  sema::diag_text(st, text);
  sema::diag_close(st, file, sema::decl_name_token(st, file, fns->node[fn]));
}

}  // namespace

void check_host_imports(sema::CompileState* st, const WasmModule* m, const mem::Buffer* hosts, check::FnCtx* ctx) {
  mem::U32s list = mem::buffer_u32s(hosts);
  if (list.len == 0) return;
  mem::Buffer first{}, other{};
  bool ok = mem::buffer_init(&first, 1, 64) && mem::buffer_init(&other, 1, 64);
  const sema::FnTable* fns = &st->decls.fns;
  for (FnIndex fn = 0; ok && fn < fns->count; fn++) {
    if (!is_host_import(st, fn)) continue;
    // wasm_index is a position in `hosts`, not a row: if rows 4 and 9 declare the list's first
    // import, both hold 0 and list.ptr[0] is 4.
    FnIndex head = list.ptr[m->wasm_index[fn]];
    first.length = 0;
    ok = wasmcode::wasm_write_func_type(ctx, head, &first);
    if (fn == head) {
      // The generated `_start` calls this import with one i32 and leaves no room for a result.
      bool is_exit = !st->options.lib && m->wasm_index[fn] == m->exit_index && !m->needs_exit;
      if (ok && is_exit && !mem::eq(mem::buffer_bytes(&first), mem::Bytes{kExitType, sizeof kExitType})) {
        import_error(st, fn, mem::lit("must take one `i32` and return `nul`"));
      }
      continue;
    }
    other.length = 0;
    ok = ok && wasmcode::wasm_write_func_type(ctx, fn, &other);
    if (ok && !mem::eq(mem::buffer_bytes(&first), mem::buffer_bytes(&other))) {
      import_error(st, fn, mem::lit("is declared with another wasm type than its first declaration"));
    }
  }
  if (!ok) st->out_of_memory = 1;
  mem::buffer_release(&first);
  mem::buffer_release(&other);
}

}  // namespace wasm
