/*
 * Maps names to the constants, records and enums they denote. resolve_name tries local constants
 * before declarations, and resolve_qualified_name goes through a `use` alias and checks `pub`; a
 * declaration found by either passes through name_ref_from_decl, which reads constants with
 * const_decl_value. A not-found answer is silent so that the caller can word the message, while
 * kResolveReported tells the caller to add nothing. type_of_name_ref then turns the result into a
 * type id.
 */
#include "sema/names.h"

#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/scope.h"
#include "sema/types.h"

namespace sema {

namespace {

using sema::CompileState;

// The pub flag lives in the table of the entry's own kind, indexed by the row id and not by the
// entry number.
uint8_t pub_of_entry(const CompileState* st, DeclEntry e) {
  uint32_t id = st->decl_index.id[e];
  switch (static_cast<DeclKind>(st->decl_index.kind[e])) {
    case DeclKind::Const: return st->decls.consts.pub[id];
    case DeclKind::Rec: return st->decls.recs.pub[id];
    case DeclKind::Enum: return st->decls.enums.pub[id];
    case DeclKind::None: case DeclKind::Fn: case DeclKind::Use:
      return 0;
  }
  return 0;
}

bool is_name_kind(DeclKind k) { return k == DeclKind::Const || k == DeclKind::Rec || k == DeclKind::Enum; }

}  // namespace

// A cleared ref reads as a constant, so callers must go by the result code and not by `kind` to
// learn whether a name was found.
void name_ref_clear(NameRef* ref) {
  ref->kind = kNameConst;
  ref->index = 0;
  consts::const_value_clear(&ref->value);
}

bool const_decl_value(CompileState* st, uint32_t row, consts::ConstValue* out) {
  consts::const_value_clear(out);
  ConstTable* c = &st->decls.consts;
  // There is no default case: a state byte that matches none of the three also reaches the
  // internal error below.
  switch (static_cast<DeclState>(c->state[row])) {
    case kDeclDone:
      consts::module_const_get(st, row, out);
      return true;
    case kDeclFailed:
      return false;
    case kDeclPending:
      break;
  }
  // Pending here means declaration ordering let a user run before its
  // dependency; say so once and keep later uses silent.
  front::FileIndex module = c->module[row];
  front::TokenIndex token = front::node_a(&st->file_view.ptr[module].tree, c->node[row]);
  diag_begin(st);
  diag_text(st, mem::lit("internal error: constant `"));
  diag_token(st, module, token);
  diag_text(st, mem::lit("` was used before it was evaluated"));
  diag_close(st, module, token);
  // Marking the row failed sends every later use through the silent kDeclFailed case.
  c->state[row] = kDeclFailed;
  return false;
}

uint8_t decl_const_value(CompileState* st, uint32_t entry, consts::ConstValue* out) {
  if (static_cast<DeclKind>(st->decl_index.kind[entry]) != DeclKind::Const) {
    consts::const_value_clear(out);
    return kResolveNotFound;
  }
  return const_decl_value(st, st->decl_index.id[entry], out) ? kResolveOk : kResolveReported;
}

uint8_t name_ref_from_decl(CompileState* st, uint32_t entry, NameRef* out) {
  name_ref_clear(out);
  uint32_t id = st->decl_index.id[entry];
  switch (static_cast<DeclKind>(st->decl_index.kind[entry])) {
    case DeclKind::Const:
      out->kind = kNameConst;
      out->index = id;
      // Kind and index are already set here, so they are filled even when the value is not
      // available and the answer is kResolveReported.
      return const_decl_value(st, id, &out->value) ? kResolveOk : kResolveReported;
    case DeclKind::Rec:
      out->kind = kNameRecord;
      out->index = id;
      return kResolveOk;
    case DeclKind::Enum:
      out->kind = kNameEnum;
      out->index = id;
      return kResolveOk;
    case DeclKind::None: case DeclKind::Fn: case DeclKind::Use:
      return kResolveNotFound;
  }
  return kResolveNotFound;
}

uint8_t resolve_name(CompileState* st, front::FileIndex module, front::TokenIndex name_token, NameRef* out) {
  name_ref_clear(out);
  // Local constants hide top-level names (the stack is empty outside a body).
  int32_t c = find_local_const_name(st, module, name_token);
  if (c >= 0) {
    // Only the value is written: kind and index keep kNameConst and 0 from name_ref_clear, and
    // that 0 does not point at a row of the constant table.
    out->value = local_const_at(&st->scopes, static_cast<uint64_t>(c))->value;
    return kResolveOk;
  }
  DeclEntry e = find_decl(st, module, kNamespaceDecls, module_token_text(st, module, name_token));
  if (e == kNoEntry) return kResolveNotFound;
  return name_ref_from_decl(st, e, out);
}

uint8_t resolve_qualified_name(CompileState* st, front::FileIndex module, front::TokenIndex module_token,
                               front::TokenIndex name_token, front::TokenIndex report_token, NameRef* out) {
  name_ref_clear(out);
  front::FileIndex imported = find_use_alias(st, module, module_token_text(st, module, module_token));
  if (imported == front::kNoFile) return kResolveNotFound;
  // The search runs in the imported module, but the text comes from `module`, because a token
  // index only has meaning in the file that wrote it.
  DeclEntry e = find_decl_in_module(st, imported, kNamespaceDecls, module_token_text(st, module, name_token));
  // The kind is tested before `pub`, so a private function named as `m.f` counts as not found
  // instead of being reported as not `pub`.
  if (e == kNoEntry || !is_name_kind(static_cast<DeclKind>(st->decl_index.kind[e]))) return kResolveNotFound;
  // The value of a constant is fetched only after this test, so a private one gets the visibility
  // message whatever its state.
  if (pub_of_entry(st, e)) return name_ref_from_decl(st, e, out);
  diag_begin(st);
  diag_byte(st, '`');
  diag_token(st, module, module_token);
  diag_byte(st, '.');
  diag_token(st, module, name_token);
  diag_text(st, mem::lit("` is not `pub`"));
  diag_close(st, module, report_token);
  return kResolveReported;
}

bool find_enum_variant(CompileState* st, front::FileIndex module, EnumIndex enum_row, front::TokenIndex variant_token,
                       front::TokenIndex report_token, consts::ConstValue* out) {
  consts::const_value_clear(out);
  const EnumTable* en = &st->decls.enums;
  // The variant names are tokens of the module that declares the enum, while variant_token belongs
  // to the module that uses it. Two token indices of different files cannot be compared, so the
  // loop compares texts.
  uint32_t enum_module = en->module[enum_row];
  uint32_t first = en->first_variant[enum_row];
  uint32_t count = en->variant_count[enum_row];
  mem::Bytes v = module_token_text(st, module, variant_token);
  for (uint32_t p = 0; p < count; p++) {
    if (bytes_equal(module_token_text(st, enum_module, en->variants[first + p]), v)) {
      out->kind = consts::kConstEnumValue;
      out->enum_type = enum_row;
      // A variant's value is its position in the enum's list: for `E { a, b, c }` the name `c`
      // gives 2. enum_type keeps equal positions of different enums apart.
      out->lo = p;
      return true;
    }
  }
  diag_begin(st);
  diag_byte(st, '`');
  diag_text(st, node_name(st, enum_module, en->node[enum_row]));
  diag_text(st, mem::lit("` has no variant `"));
  diag_text(st, v);
  diag_byte(st, '`');
  diag_close(st, module, report_token);
  return false;
}

bool is_local_variable_name(CompileState* st, front::FileIndex module, front::TokenIndex name_token) {
  // With no locals, as outside a body, this answers without reaching the lookup that may change
  // the state.
  if (st->scopes.locals.length == 0) return false;
  return find_local(st, &st->scopes, module, module_token_text(st, module, name_token)) >= 0;
}

int32_t find_local_const_name(CompileState* st, front::FileIndex module, front::TokenIndex name_token) {
  if (st->scopes.local_consts.length == 0) return -1;
  return find_local_const(st, &st->scopes, module, module_token_text(st, module, name_token));
}

bool is_module_alias(const CompileState* st, front::FileIndex module, front::TokenIndex name_token) {
  return find_use_alias(st, module, module_token_text(st, module, name_token)) != front::kNoFile;
}

uint32_t type_of_name_ref(CompileState* st, front::FileIndex module, front::TokenIndex module_token,
                          front::TokenIndex name_token, const NameRef* ref, front::TokenIndex report_token) {
  switch (static_cast<NameRefKind>(ref->kind)) {
    case kNameRecord: return st->decls.recs.type[ref->index];
    case kNameEnum: return st->decls.enums.type[ref->index];
    case kNameConst: break;
  }
  diag_begin(st);
  diag_byte(st, '`');
  // Plain names arrive with kNoToken and print as `x`; qualified ones print as `m.x`.
  if (module_token != front::kNoToken) {
    diag_token(st, module, module_token);
    diag_byte(st, '.');
  }
  diag_token(st, module, name_token);
  diag_text(st, mem::lit("` is a constant, not a type"));
  diag_close(st, module, report_token);
  return kNoType;
}

void report_unknown_module(CompileState* st, front::FileIndex module, front::TokenIndex module_token,
                           front::TokenIndex report_token) {
  diag_begin(st);
  diag_text(st, mem::lit("unknown module `"));
  diag_token(st, module, module_token);
  diag_text(st, mem::lit("`; import it with `use "));
  diag_token(st, module, module_token);
  diag_text(st, mem::lit(";`"));
  diag_close(st, module, report_token);
}

// Callers use this once they know that m is an alias. It also covers a name that exists in the
// module but is a function, since resolve_qualified_name answers not found for that.
void report_module_has_no_type(CompileState* st, front::FileIndex module, front::TokenIndex module_token,
                               front::TokenIndex name_token, front::TokenIndex report_token) {
  diag_begin(st);
  diag_text(st, mem::lit("module `"));
  diag_token(st, module, module_token);
  diag_text(st, mem::lit("` has no type `"));
  diag_token(st, module, name_token);
  diag_byte(st, '`');
  diag_close(st, module, report_token);
}

}  // namespace sema
