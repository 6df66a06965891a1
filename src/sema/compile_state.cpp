#include "sema/compile_state.h"

namespace sema {

bool build_init(CompileState* st) {
  bool ok = front::build_init(st);
  st->records_laid_out = 0;
  ok = mem::buffer_init<uint8_t>(&st->lib_names, 256) && ok;
  ok = mem::buffer_init<front::FileIndex>(&st->deferred_files, 16) && ok;
  ok = mem::buffer_init<front::TokenIndex>(&st->deferred_tokens, 16) && ok;
  ok = mem::buffer_init<TypeId>(&st->deferred_types, 16) && ok;
  return ok;
}

void free_build(CompileState* st) {
  mem::buffer_release(&st->lib_names);
  mem::buffer_release(&st->deferred_files);
  mem::buffer_release(&st->deferred_tokens);
  mem::buffer_release(&st->deferred_types);
  mem::buffer_release(&st->types.kinds);
  mem::buffer_release(&st->types.a);
  mem::buffer_release(&st->types.b);
  mem::release(&st->types.slot_region);
  mem::release(&st->decl_arena);
  // Held only when this state's scope tables were set up (a checker's copy,
  // or a test); releasing zeroed tables touches nothing.
  scope_tables_free(&st->scopes);
  front::free_build(st);
}

}  // namespace sema
