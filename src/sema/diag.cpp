/*
 * Reads two facts about a function row from the declaration tables.
 */
#include "sema/diag.h"

#include "sema/compile_state.h"
#include "sema/decls.h"

namespace sema {

// has_max counts as 0 or 1: three parameter rows with it set give 2.
uint32_t declared_param_count(const FnTable* fns, FnIndex fn) { return fns->param_count[fn] - fns->has_max[fn]; }

mem::Bytes fn_name(const CompileState* st, FnIndex fn) {
  front::FileIndex module = st->decls.fns.module[fn];
  return module_token_text(st, module, decl_name_token(st, module, st->decls.fns.node[fn]));
}

}  // namespace sema
