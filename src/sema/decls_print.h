// The declaration listing of the `decls` command: what collection knows about
// a whole program after constants are evaluated and records laid out, one
// item per line, fields separated by one blank.
//
//   module <path>
//   use <name as written> <path it resolved to>
//   const <name> pub|priv <type word> <value>
//   enum <name> pub|priv          then   variant <name> <number>
//   rec <name> pub|priv <size> <align>   then   field <name> <offset> <size> <type>
//   fn <name> pub|priv compiled|import <library> <result type>
//                                 then   param <name> in|wr|out <type>
//
// Modules come in file-table order; within a module the `use` lines in the
// order they were resolved, then the declarations in source order. Record
// and enum types are qualified by their module's base name (main.Color).
// The printer relies on collection having reported no error, so that every
// top-level declaration has its row, appended in file and source order.
#pragma once

#include <cstdint>

#include "runtime/mem.h"
#include "sema/types.h"

namespace bufio {
struct Writer;
}

namespace sema {
struct CompileState;
}

namespace sema {

// Writes every line of the listing. False, with nothing written, when its
// scratch Buffer cannot be had.
bool print_decls(const sema::CompileState* st, bufio::Writer* out);

// The lines of one row of the constant, enum, record or function table.
void decl_print_const(const sema::CompileState* st, uint32_t row, mem::Buffer* scratch,
                      bufio::Writer* out);
void decl_print_enum(const sema::CompileState* st, uint32_t row, bufio::Writer* out);
void decl_print_rec(const sema::CompileState* st, uint32_t row, mem::Buffer* scratch,
                    bufio::Writer* out);
void decl_print_fn(const sema::CompileState* st, uint32_t row, mem::Buffer* scratch,
                   bufio::Writer* out);

// The module-qualified text of a type, written escaped through the scratch
// Buffer (emptied first).
void decl_write_type(const sema::CompileState* st, TypeId type, mem::Buffer* scratch, bufio::Writer* out);

}  // namespace sema
