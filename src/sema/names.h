// Name resolution: what a name means where it may stand for a compile-time
// thing (a constant, a record type or an enum type): plain names `x`, names
// qualified by an imported module `m.x`, enum variants `E.v`, and whether a
// name is a visible local variable.
//
// Every operation takes a module (file index) and names as tokens of that
// module. Diagnostics are closed at the report token the caller supplies.
// The constant evaluator and both checkers resolve through these.
#pragma once

#include <cstdint>

#include "consts/eval.h"
#include "front/load_state.h"
#include "runtime/mem.h"
#include "sema/decls.h"

namespace sema {
struct CompileState;
}

namespace sema {

// What a resolved name stands for.
enum NameRefKind : uint8_t {
  kNameConst = 0,
  kNameRecord = 1,
  kNameEnum = 2,
};

struct NameRef {
  uint8_t kind;  // NameRefKind
  // Record row, enum row, top-level constant row; 0 for a local constant.
  uint32_t index;
  // The constant's value for kNameConst; cleared otherwise.
  consts::ConstValue value;
};

// Results of the resolvers.
enum ResolveResult : uint8_t {
  // The name denotes no constant, record or enum (nothing reported).
  kResolveNotFound = 0,
  kResolveOk = 1,
  // An error was already reported (or the constant failed earlier, silently).
  kResolveReported = 2,
};

void name_ref_clear(NameRef* ref);

// A plain name: local constants first, then the module's declarations with
// the prelude fallback.
uint8_t resolve_name(sema::CompileState* st, front::FileIndex module, front::TokenIndex name_token, NameRef* out);

// `m.x`: x looked up in the module imported under alias m (never the
// prelude); a declaration that is not `pub` is reported at report_token.
uint8_t resolve_qualified_name(sema::CompileState* st, front::FileIndex module, front::TokenIndex module_token,
                               front::TokenIndex name_token, front::TokenIndex report_token, NameRef* out);

// The value of variant `v` of an enum (its enum row); false after "`<E>` has
// no variant `<v>`" at report_token.
bool find_enum_variant(sema::CompileState* st, front::FileIndex module, EnumIndex enum_row,
                       front::TokenIndex variant_token, front::TokenIndex report_token, consts::ConstValue* out);

// Whether the name is a visible local variable of the body being checked
// (in the state's local-variable stack). Takes the state mutably because the
// lookup may bring the stack's index up to date or set out_of_memory.
bool is_local_variable_name(sema::CompileState* st, front::FileIndex module, front::TokenIndex name_token);

// The evaluated value of a top-level constant; false when it failed (silent)
// or, as an internal error reported once, when it is still pending.
bool const_decl_value(sema::CompileState* st, ConstIndex const_row, consts::ConstValue* out);

// The newest local-constant entry of the name in the state's local-constant
// stack, or -1.
int32_t find_local_const_name(sema::CompileState* st, front::FileIndex module, front::TokenIndex name_token);

// A NameRef from a declaration-index entry.
uint8_t name_ref_from_decl(sema::CompileState* st, uint32_t entry, NameRef* out);

// The value of a declaration-index entry that is a constant, without a
// NameRef: kResolveOk with `out` filled, kResolveReported as
// name_ref_from_decl answers it, kResolveNotFound for any other kind. `out`
// reads as cleared unless the answer is kResolveOk.
uint8_t decl_const_value(sema::CompileState* st, uint32_t entry, consts::ConstValue* out);

// Whether the name is a `use` alias of the module.
bool is_module_alias(const sema::CompileState* st, front::FileIndex module, front::TokenIndex name_token);

// The type id a resolved name denotes; a constant reports "`<x>` is a
// constant, not a type" (with "m." when module_token is not -1) and gives -1.
uint32_t type_of_name_ref(sema::CompileState* st, front::FileIndex module, front::TokenIndex module_token,
                          front::TokenIndex name_token, const NameRef* ref, front::TokenIndex report_token);

// "unknown module `<m>`; import it with `use <m>;`"
void report_unknown_module(sema::CompileState* st, front::FileIndex module, front::TokenIndex module_token,
                           front::TokenIndex report_token);

// "module `<m>` has no type `<x>`"
void report_module_has_no_type(sema::CompileState* st, front::FileIndex module, front::TokenIndex module_token,
                               front::TokenIndex name_token, front::TokenIndex report_token);

}  // namespace sema
