/*
 * Sets up and releases the record of a whole compilation, and loads a build whose sources come
 * from a stream table instead of the disk. load_stream_build runs build_init first and raises
 * *initialised once it succeeds, which tells the caller that free_build is now its duty. Loading
 * then records diagnostics on the state, and the exit status is taken from what was printed and
 * from the out-of-memory flag.
 */
#include "sema/compile_state.h"

#include "front/diagnostics.h"
#include "front/loader.h"
#include "runtime/io.h"

namespace sema {

bool build_init(CompileState* st) {
  bool ok = front::build_init(st);
  st->records_laid_out = 0;
  // Each init call stands to the left of `&& ok`, so it runs even after an earlier one failed, and
  // one failure is enough to make the result false.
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
  mem::release_to(st->regions, &st->decl_arena);
  mem::release_to(st->regions, &st->call_name_arena);
  // Null is how readers tell that no call graph is held, so both pointers are cleared along with
  // the arena.
  st->call_names = nullptr;
  st->call_name_first = nullptr;
  // Held only when this state's scope tables were set up (a checker's copy,
  // or a test); releasing zeroed tables touches nothing.
  scope_tables_free(&st->scopes);
  // Goes last because the release_to calls above still use st->regions, which belongs to the
  // front-end part.
  front::free_build(st);
}

int load_stream_build(CompileState* st, front::StreamFileTable* table, bool node_marks, bufio::Writer* w,
                      bool* initialised) {
  *initialised = false;
  if (!build_init(st)) {
    io::eprint_out_of_memory();
    return 2;
  }
  *initialised = true;
  st->stream_table = table;
  st->node_numbers = node_marks ? 1 : 0;
  const front::StreamEntry* root = &table->entries[0];
  bool fatal = false;
  if (front::load_stream_entry_from(st, root->name, root, &fatal) == front::kNoFile || !front::load_build(st)) {
    io::eprint_out_of_memory();
    return 2;
  }
  uint64_t printed = front::print_diagnostics_by_file(w, st);
  // A failed append while recording, or no room to sort, loses diagnostics.
  if (st->out_of_memory) {
    // Flushed first so that diagnostics already written through `w` come out before the message.
    bufio::flush(w);
    io::eprint_out_of_memory();
    return 2;
  }
  if (printed == 0) return 0;
  bufio::flush(w);
  return 1;
}

}  // namespace sema
