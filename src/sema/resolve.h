// Type resolution: a type as written (a type node of a module's parse tree)
// becomes a type id, every rule a written type must obey checked on the way.
// Also resolves a type named by an expression (`T(x)`, `size_of(T)`),
// evaluates array lengths and gives sizes while records are being laid out.
//
// Results are a type id or kNoType after a reported error (or after a failed
// interning, with the out-of-memory flag set). Diagnostics are closed at the
// caller's report token unless said otherwise.
//
// Behind-pointer flag: set for what stands behind `*`, `[]` and `aos`,
// passed on to array and `soa` elements, clear at every outside entry. An
// array (or `soa`) behind a pointer whose element holds a record may be
// interned before that record is laid out; its size check is deferred to the
// end of collection (check_array_sizes).
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "sema/types.h"

namespace sema {
struct CompileState;
}

namespace sema {

// resolve_type with the behind-pointer flag clear: parameters, results,
// variables and fields.
TypeId resolve_declared_type(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                             front::NodeIndex type_node);

TypeId resolve_type(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                    front::NodeIndex type_node, bool behind_pointer);

// A T_NAME: primitives, vector names, records and enums, `m.T`.
TypeId resolve_named_type(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                          front::NodeIndex name_node);

TypeId resolve_fn_type(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                       front::NodeIndex fn_node);

TypeId resolve_array_type(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                          front::NodeIndex array_node, bool behind_pointer);

TypeId resolve_soa_type(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                        front::NodeIndex soa_node, bool behind_pointer);

// `aos X` is never accepted; always kNoType after its message.
TypeId resolve_aos_type(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                        front::NodeIndex aos_node);

// Evaluates an array length: 1 <= n <= 2^30, else false after a message.
bool eval_array_length(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                       front::NodeIndex length_node, uint32_t* length);

// Size and alignment during declaration ordering: a record must be laid out
// (a failed one gives false silently; a pending one is an internal error);
// a width-agnostic vector has no size. False after a message or silently.
bool type_layout(sema::CompileState* st, front::FileIndex module, TypeId type, front::TokenIndex report_token,
                 uint64_t* size, uint64_t* align);

// Results of resolve_type_name_expr.
enum TypeExprResult : uint8_t {
  kTypeExprNone = 0,      // no type expression; nothing reported
  kTypeExprType = 1,      // *out holds the type
  kTypeExprReported = 2,  // an error was reported; *out is kNoType
};

// The type an expression names (an identifier or `m.T`).
uint8_t resolve_type_name_expr(sema::CompileState* st, front::FileIndex module, front::NodeIndex expr_node,
                               TypeId* out);

// True when the type is not a record, or is a record already laid out.
bool soa_element_ready(const sema::CompileState* st, TypeId type);

}  // namespace sema
