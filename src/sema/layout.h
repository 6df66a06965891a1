// Declaration ordering and record layout. Top-level constants and records
// may refer to each other in any textual order and across modules; this pass
// builds their dependency graph (constants are nodes 0..NC-1, records NC..),
// reports every cycle once, then evaluates each constant and lays out each
// record in dependency order. Whatever depends on a failure fails silently.
// When it returns, no constant or record is pending and records_laid_out is
// set.
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "runtime/mem.h"
#include "sema/decls.h"

namespace sema {
struct CompileState;
}

namespace sema {

// The whole pass. False when memory ran out (its work memory could not be
// had, an edge could not be recorded, or the out-of-memory flag got set);
// nothing is evaluated then.
bool order_declarations(sema::CompileState* st);

// Append to the u32 Buffer `edges` the graph nodes that a constant
// expression, or a field type (by_value: the field holds it by value),
// depends on. False when an append failed.
bool const_expr_deps(const sema::CompileState* st, front::FileIndex module, uint32_t expr_node, mem::Buffer* edges);
bool field_type_deps(const sema::CompileState* st, front::FileIndex module, uint32_t type_node, bool by_value,
                     mem::Buffer* edges);

// The edges of one graph node; false when an append failed.
bool decl_graph_deps(const sema::CompileState* st, uint32_t node, mem::Buffer* edges);

// The declared name of a graph node.
mem::Bytes decl_graph_node_name(const sema::CompileState* st, uint32_t node);

// The `rec` keyword of a record's declaration.
front::TokenIndex record_name_token(const sema::CompileState* st, RecIndex record_row);

// The message of one cycle: members[0] depends on members[1], ..., the last
// on members[0].
void report_declaration_cycle(sema::CompileState* st, const uint32_t* members, uint32_t count);

// Evaluates a constant and caches its value (done), or marks it failed.
bool evaluate_constant_decl(sema::CompileState* st, ConstIndex const_row);

// Lays out a record's fields (rows appended to the field table) and sets its
// size, alignment and state; failed after one message.
void lay_out_record(sema::CompileState* st, RecIndex record_row);

}  // namespace sema
