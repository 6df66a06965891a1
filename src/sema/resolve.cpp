/*
 * Turns written types into interned type ids. resolve_type answers plain primitive names itself
 * and hands other forms to one resolver each, which call back into it for their inner types.
 * kNoType means the failure was already reported or flagged as out of memory, so callers pass it
 * up without a message of their own. `behind` is true below a pointer, slice or function type,
 * where a record may still lack its layout; array size checks that need that layout are then
 * queued in the state's deferred lists. resolve_type_name_expr does the same work for names that
 * stand in expressions.
 */
#include "sema/resolve.h"

#include "consts/eval.h"
#include "exact/int128.h"
#include "front/node_walk.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/fields.h"
#include "sema/names.h"
#include "sema/scalar.h"
#include "sema/vector.h"

namespace sema {

namespace {

using sema::CompileState;
using front::NodeClass;
using front::NodeKind;
using front::TypeNode;

// For vectors and masks, b holds the lane count, and 0 marks a count that is not a compile-time
// constant.
bool is_agnostic_vector(const CompileState* st, TypeId id) {
  TypeKind k = type_kind(st, id);
  return (k == TypeKind::Vec || k == TypeKind::Mask) && type_b(st, id) == 0;
}

// Interns a type; a failure sets the out-of-memory flag.
TypeId intern_or_flag(CompileState* st, TypeKind kind, uint32_t a, uint32_t b) {
  TypeId t = intern_type(st, kind, a, b);
  if (t == kNoType) st->out_of_memory = 1;
  return t;
}

// The three lists are parallel: the same position in each describes one check, so all pushes must
// stay in step.
void defer_size_check(CompileState* st, front::FileIndex module, front::TokenIndex report_token, TypeId type) {
  bool ok = mem::push<front::FileIndex>(&st->deferred_files, module);
  // The push stands left of `&&` so that it still runs after an earlier one failed.
  ok = mem::push<front::TokenIndex>(&st->deferred_tokens, report_token) && ok;
  ok = mem::push<TypeId>(&st->deferred_types, type) && ok;
  if (!ok) st->out_of_memory = 1;
}

// f16 exists on the two x86-64 targets only.
bool target_has_f16(const CompileState* st) {
  return config::target_info(st->target).x86_64;
}

void report_no_size(CompileState* st, front::FileIndex module, front::TokenIndex token, TypeId type) {
  diag_begin(st);
  diag_byte(st, '`');
  diag_type(st, type);
  diag_text(st, mem::lit("` has no size a program can use: its lane count is not a constant; use `simd.lanes` at run time"));
  diag_close(st, module, token);
}

void report_slice_of_nul(CompileState* st, front::FileIndex module, front::TokenIndex token) {
  diag_error(st, module, token, mem::lit("a slice of `nul` has no elements; use `*nul` for an untyped pointer"));
}

void report_array_of_nul(CompileState* st, front::FileIndex module, front::TokenIndex token) {
  diag_error(st, module, token, mem::lit("an array of `nul` has no elements"));
}

void report_unknown_type(CompileState* st, front::FileIndex module, front::TokenIndex name_token,
                         front::TokenIndex report_token) {
  diag_begin(st);
  diag_text(st, mem::lit("unknown type `"));
  diag_token(st, module, name_token);
  diag_byte(st, '`');
  diag_close(st, module, report_token);
}

// The builtin type of a primitive name code other than nul and f16.
TypeId builtin_of_code(uint32_t code) {
  // Codes 0 to 9 shift by two, so code 3 becomes id 5. kPrimNone must be filtered out by the
  // caller, since the last line would return it as if it were a type id.
  if (code <= 9) return code + 2;
  if (code == kPrimBool) return kTypeBool;
  if (code == kPrimNul) return kTypeNul;
  return code;  // f16, f32, f64: the code is the id
}

TypeId resolve_slice(CompileState* st, front::FileIndex module, front::TokenIndex report_token, front::NodeIndex node) {
  // A slice does not contain its elements, so their records need no layout yet and `behind` is
  // true.
  TypeId elem = resolve_type(st, module, report_token, front::node_b(module_tree(st, module), node), true);
  if (elem == kNoType) return kNoType;
  if (elem == kTypeNul) {
    report_slice_of_nul(st, module, report_token);
    return kNoType;
  }
  // This can be refused without asking for a layout, which an element record might not have at
  // this point.
  if (is_agnostic_vector(st, elem)) {
    diag_begin(st);
    diag_text(st, mem::lit("a slice of `"));
    diag_type(st, elem);
    diag_text(st, mem::lit("` has elements of no size a program can use: their lane count is not a constant; use `simd.lanes` at run time"));
    diag_close(st, module, report_token);
    return kNoType;
  }
  return intern_or_flag(st, TypeKind::Slice, elem, 0);
}

}  // namespace

// A declared type is not behind anything, so an array in it needs the size of its element right
// away.
TypeId resolve_declared_type(CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                             front::NodeIndex type_node) {
  return resolve_type(st, module, report_token, type_node, false);
}

namespace {

// resolve_type of every form but the plain primitive name.
[[gnu::noinline]] TypeId resolve_type_form(CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                                           front::NodeIndex node, bool behind) {
  const front::ParseTree* t = module_tree(st, module);
  NodeKind kind = front::node_kind(t, node);
  // The class is tested first so that as_type below sees type nodes only.
  switch (front::node_class(kind)) {
    case NodeClass::Type:
      break;
    case NodeClass::None:
    case NodeClass::Expr:
    case NodeClass::Stmt:
    case NodeClass::Decl:
    case NodeClass::Part:
    case NodeClass::Model:
      // The parser puts only types where types stand.
      diag_error(st, module, report_token, mem::lit("internal error: this is not a type"));
      return kNoType;
  }
  switch (front::as_type(kind)) {
    case TypeNode::T_NAME:
      return resolve_named_type(st, module, report_token, node);
    case TypeNode::T_PTR: {
      // The pointer's own size does not depend on its target. A record `Node` can thus have a
      // field `*[4]Node`: the array is interned now and its size check waits until records are
      // laid out.
      TypeId inner = resolve_type(st, module, report_token, front::node_b(t, node), true);
      if (inner == kNoType) return kNoType;
      return intern_or_flag(st, TypeKind::Ptr, inner, 0);
    }
    case TypeNode::T_SLICE:
      return resolve_slice(st, module, report_token, node);
    case TypeNode::T_ARRAY:
      // `behind` is passed on unchanged, because an array contains its elements and is itself
      // behind a pointer only if something outside it is.
      return resolve_array_type(st, module, report_token, node, behind);
    case TypeNode::T_SOA:
      return resolve_soa_type(st, module, report_token, node, behind);
    case TypeNode::T_AOS:
      return resolve_aos_type(st, module, report_token, node);
    case TypeNode::T_FN:
      return resolve_fn_type(st, module, report_token, node);
    case TypeNode::T_TUPLE:
      diag_unsupported(st, module, report_token, mem::lit("multiple return values"));
      return kNoType;
    case TypeNode::T_GENERIC:
    case TypeNode::T_INSTANCE:
      diag_unsupported(st, module, report_token, mem::lit("generic parameters"));
      return kNoType;
  }
  return kNoType;
}

}  // namespace

TypeId resolve_type(CompileState* st, front::FileIndex module, front::TokenIndex report_token, front::NodeIndex node,
                    bool behind) {
  // Most written types are one primitive name (`i32`, `u8`, `bool`): answered
  // here, without the frame that the other forms and their messages need.
  const front::ParseTree* t = module_tree(st, module);
  if (front::node_kind(t, node) == NodeKind::T_NAME) {
    front::TokenIndex a = front::node_a(t, node);
    // a and b are the first and last token of the name, so equal means that it has no dots.
    if (a == front::node_b(t, node)) {
      uint32_t code = primitive_code(mem::short_key(module_token_text(st, module, a)));
      // f16 is left to the long path, which checks the target first.
      if (code != kPrimNone && code != kPrimF16) return builtin_of_code(code);
    }
  }
  return resolve_type_form(st, module, report_token, node, behind);
}

// Names are tried in a fixed order: primitives, vector names, then local constants and
// declarations. A declaration that shares its name with a primitive is therefore not reached as a
// type.
TypeId resolve_named_type(CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                          front::NodeIndex node) {
  const front::ParseTree* t = module_tree(st, module);
  uint32_t a = front::node_a(t, node);
  uint32_t b = front::node_b(t, node);
  NameRef ref{};
  if (a == b) {
    mem::Bytes text = module_token_text(st, module, a);
    uint32_t code = primitive_code(mem::short_key(text));
    if (code == kPrimF16) {
      if (target_has_f16(st)) return kTypeF16;
      report_f16_unsupported(st, module, report_token);
      return kNoType;
    }
    // Through resolve_type only f16 or a name that is no primitive gets this far; the line answers
    // the others when the function is called directly.
    if (code != kPrimNone) return builtin_of_code(code);
    uint32_t v = resolve_vector_type_name(st, module, report_token, text);
    // v can be kNoType here: the text was a vector name, but it failed and was reported. Only
    // kNotVectorName lets the search go on.
    if (v != kNotVectorName) return v;
    switch (resolve_name(st, module, a, &ref)) {
      case kResolveOk:
        return type_of_name_ref(st, module, front::kNoToken, a, &ref, report_token);
      case kResolveReported:
        return kNoType;
      default:
        report_unknown_type(st, module, a, report_token);
        return kNoType;
    }
  }
  // `m.x` is three tokens, the name, the dot and the name, so the last index is the first plus 2.
  // Longer paths fall through to the unsupported message.
  if (b == a + 2) {
    switch (resolve_qualified_name(st, module, a, b, report_token, &ref)) {
      case kResolveOk:
        return type_of_name_ref(st, module, a, b, &ref, report_token);
      case kResolveReported:
        return kNoType;
      default:
        // The resolver gives the same answer for an unknown module and an unknown member, so the
        // alias is looked up again to choose the message.
        if (is_module_alias(st, module, a)) {
          report_module_has_no_type(st, module, a, b, report_token);
        } else {
          report_unknown_module(st, module, a, report_token);
        }
        return kNoType;
    }
  }
  diag_begin(st);
  diag_text(st, mem::lit("not supported by the stage-0 backend yet: the type `"));
  // Steps of two skip the dots: for tokens 10 to 14 the names are 10, 12 and 14.
  for (uint32_t tok = a; tok <= b; tok += 2) {
    if (tok != a) diag_byte(st, '.');
    diag_token(st, module, tok);
  }
  diag_byte(st, '`');
  diag_close(st, module, report_token);
  return kNoType;
}

TypeId resolve_fn_type(CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                       front::NodeIndex node) {
  const front::ParseTree* t = module_tree(st, module);
  // A function type is sized like a pointer and declaration ordering gives it
  // no edge to the records its result and parameters hold, so their size
  // checks wait for record layout exactly as behind a pointer.
  TypeId result = resolve_type(st, module, report_token, front::node_b(t, node), true);
  if (result == kNoType) return kNoType;
  // Results of these kinds are refused when the type is written, so no function type with such a
  // result is interned.
  switch (type_kind(st, result)) {
    case TypeKind::Array:
      diag_unsupported(st, module, report_token, mem::lit("returning an array"));
      return kNoType;
    case TypeKind::Rec:
      diag_unsupported(st, module, report_token, mem::lit("returning a record; use an `out` parameter instead"));
      return kNoType;
    case TypeKind::Vec:
    case TypeKind::Mask:
      diag_unsupported(st, module, report_token,
                       mem::lit("returning a vector or a mask; use an `out` parameter instead"));
      return kNoType;
    case TypeKind::Nul:
    case TypeKind::Bool:
    case TypeKind::Int:
    case TypeKind::Ptr:
    case TypeKind::Slice:
    case TypeKind::Enum:
    case TypeKind::Float:
    case TypeKind::Soa:
    case TypeKind::Fn:
    case TypeKind::Param:
    case TypeKind::ParamWr:
    case TypeKind::ParamOut:
      break;
  }
  uint32_t list = front::node_c(t, node);
  uint32_t n = list == 0 ? 0 : front::list_count(t, list);
  // The parameter list becomes a chain of interned cells, each holding one type and the cell
  // before it; 0 is the empty list. For parameters `i32, u8` the first cell is (i32, 0) and the
  // second (u8, first cell). The last cell stands for the whole list, so equal lists end in the
  // same id.
  TypeId cell = 0;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t word = front::list_item(t, list, i);
    TypeId p = resolve_type(st, module, report_token, front::arg_node(word), true);
    if (p == kNoType) return kNoType;
    if (p == kTypeNul) {
      diag_error(st, module, report_token, mem::lit("a parameter of a function type cannot have type `nul`"));
      return kNoType;
    }
    // This sum needs Param, ParamWr and ParamOut to follow one another in the same order as the
    // access modes.
    uint32_t kind = static_cast<uint32_t>(TypeKind::Param) + static_cast<uint32_t>(front::arg_mode(word));
    cell = intern_or_flag(st, static_cast<TypeKind>(kind), p, cell);
    if (cell == kNoType) return kNoType;
  }
  TypeId fn = intern_fn_type(st, result, cell);
  if (fn == kNoType) st->out_of_memory = 1;
  return fn;
}

bool eval_array_length(CompileState* st, front::FileIndex module, front::TokenIndex report_token, uint32_t e,
                       uint32_t* length) {
  *length = 0;
  consts::ConstValue v{};
  if (!consts::eval_const_expr(st, module, e, consts::kNoEnum, &v)) return false;
  const front::ParseTree* t = module_tree(st, module);
  if (v.kind != consts::kConstUntypedInt && v.kind != consts::kConstTypedInt) {
    diag_error(st, module, front::node_a(t, e), mem::lit("an array length must be an integer"));
    return false;
  }
  // The comparison is done in 128 bits before the value is narrowed. A length of 4294967297 would
  // otherwise turn into 1 in 32 bits and be accepted.
  consts::Int128 value{v.lo, static_cast<int64_t>(v.hi)};
  consts::Int128 zero{0, 0};
  consts::Int128 limit{kMaxObjectBytes, 0};
  int below_zero = consts::i128_cmp(value, zero);
  // Accepted lengths run from 1 to kMaxObjectBytes inclusive, which fits the 32-bit result. The
  // element size is not considered here; resolve_array_type checks the product.
  if (below_zero > 0 && consts::i128_cmp(value, limit) <= 0) {
    *length = static_cast<uint32_t>(v.lo);
    return true;
  }
  if (below_zero == 0) {
    diag_error(st, module, report_token, mem::lit("an array needs at least one element"));
    return false;
  }
  // Only negative and too large values get here.
  diag_begin(st);
  diag_text(st, mem::lit("the array length `"));
  // A literal is shown as written; for any other expression the computed value is shown, since the
  // source text does not reveal it.
  if (front::node_kind(t, e) == NodeKind::INT) {
    diag_token(st, module, front::node_a(t, e));
  } else {
    diag_int128(st, value);
  }
  diag_text(st, below_zero < 0 ? mem::lit("` is negative") : mem::lit("` is larger than the stage-0 limit of 1 GiB"));
  diag_close(st, module, report_token);
  return false;
}

TypeId resolve_array_type(CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                          front::NodeIndex node, bool behind) {
  const front::ParseTree* t = module_tree(st, module);
  uint32_t n = 0;
  // The length is resolved before the element, so when both are wrong only the length is reported.
  if (!eval_array_length(st, module, report_token, front::node_b(t, node), &n)) return kNoType;
  TypeId elem = resolve_type(st, module, report_token, front::node_c(t, node), behind);
  if (elem == kNoType) return kNoType;
  if (elem == kTypeNul) {
    report_array_of_nul(st, module, report_token);
    return kNoType;
  }
  // All three conditions are needed to wait: the array is behind something, its size depends on a
  // record, and records are not laid out yet. In any other case the size is checked on the spot.
  if (behind && needs_record_layout(st, elem) && !st->records_laid_out) {
    TypeId type = intern_or_flag(st, TypeKind::Array, elem, n);
    // The type id is already usable by the caller; only the verdict on its size is still open.
    if (type != kNoType) defer_size_check(st, module, report_token, type);
    return type;
  }
  uint64_t size = 0;
  uint64_t align = 1;
  if (!type_layout(st, module, elem, report_token, &size, &align)) return kNoType;
  // The saturating product cannot wrap around to a small number. For `[300000000]i32` the length
  // alone is within the limit, but 1200000000 bytes exceed 1 GiB and the array is refused.
  if (sat_mul(size, n) <= kMaxObjectBytes) return intern_or_flag(st, TypeKind::Array, elem, n);
  diag_begin(st);
  diag_text(st, mem::lit("`["));
  diag_number(st, n);
  diag_byte(st, ']');
  diag_type(st, elem);
  diag_text(st, mem::lit("` is larger than the stage-0 limit of 1 GiB for one array"));
  diag_close(st, module, report_token);
  return kNoType;
}

TypeId resolve_soa_type(CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                        front::NodeIndex node, bool behind) {
  const front::ParseTree* t = module_tree(st, module);
  uint32_t inner = front::node_b(t, node);
  NodeKind ik = front::node_kind(t, inner);
  if (ik != NodeKind::T_ARRAY && ik != NodeKind::T_SLICE) {
    diag_error(st, module, report_token, mem::lit("`soa` goes on an array or slice type"));
    return kNoType;
  }
  // No path through this branch yields a type; it only decides which message is given.
  if (ik == NodeKind::T_SLICE) {
    TypeId elem = resolve_type(st, module, report_token, front::node_b(t, inner), true);
    if (elem == kNoType) return kNoType;
    if (elem == kTypeNul) {
      report_slice_of_nul(st, module, report_token);
      return kNoType;
    }
    // Views are refused whatever their row type, once the row type's own
    // problems (reported by the column check) are out of the way.
    if (!soa_element_ready(st, elem) || check_soa_columns(st, module, report_token, elem, 0, true)) {
      diag_unsupported(st, module, report_token, mem::lit("`soa` views"));
    }
    return kNoType;
  }
  uint32_t n = 0;
  if (!eval_array_length(st, module, report_token, front::node_b(t, inner), &n)) return kNoType;
  TypeId elem = resolve_type(st, module, report_token, front::node_c(t, inner), behind);
  if (elem == kNoType) return kNoType;
  if (elem == kTypeNul) {
    report_array_of_nul(st, module, report_token);
    return kNoType;
  }
  if (soa_element_ready(st, elem)) {
    // A row without a constant size is refused before the column and size checks.
    if (is_agnostic_vector(st, elem)) {
      report_no_size(st, module, report_token, elem);
      return kNoType;
    }
    if (!check_soa_columns(st, module, report_token, elem, n, false)) return kNoType;
    if (!check_soa_size(st, module, report_token, elem, n)) return kNoType;
    return intern_or_flag(st, TypeKind::Soa, elem, n);
  }
  // The row is a record that is not done. Unlike resolve_array_type, this does not look at
  // `behind`: the column and size checks are skipped and the type is queued for later.
  if (!st->records_laid_out) {
    TypeId type = intern_or_flag(st, TypeKind::Soa, elem, n);
    if (type != kNoType) defer_size_check(st, module, report_token, type);
    return type;
  }
  // The row record failed its layout; that was reported there.
  return kNoType;
}

TypeId resolve_aos_type(CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                        front::NodeIndex node) {
  const front::ParseTree* t = module_tree(st, module);
  uint32_t inner = front::node_b(t, node);
  NodeKind ik = front::node_kind(t, inner);
  if (ik != NodeKind::T_ARRAY && ik != NodeKind::T_SLICE) {
    diag_error(st, module, report_token, mem::lit("`aos` goes on an array or slice type"));
    return kNoType;
  }
  // The inner type is resolved so that its own errors come first and the message below can print
  // it. `aos` is refused on every path, so this id is not returned.
  TypeId x = resolve_type(st, module, report_token, inner, true);
  if (x == kNoType) return kNoType;
  diag_begin(st);
  diag_byte(st, '`');
  diag_type(st, x);
  diag_text(st, mem::lit("` already stores records back to back; remove `aos`"));
  diag_close(st, module, report_token);
  return kNoType;
}

// When this returns false, size and align hold 0 and 1, and callers must not use them as a layout.
bool type_layout(CompileState* st, front::FileIndex module, TypeId type, front::TokenIndex report_token, uint64_t* size,
                 uint64_t* align) {
  *size = 0;
  *align = 1;
  switch (type_kind(st, type)) {
    case TypeKind::Array: {
      // The element's alignment is kept and only the size is multiplied. For `[3][4]i32` the size
      // goes from 4 to 16 to 48 and the alignment stays 4.
      if (!type_layout(st, module, type_a(st, type), report_token, size, align)) return false;
      *size = sat_mul(*size, type_b(st, type));
      return true;
    }
    case TypeKind::Rec: {
      uint32_t r = type_a(st, type);
      // Only a finished record has a size to read. A failed one returns false without a message
      // here.
      switch (static_cast<DeclState>(st->decls.recs.state[r])) {
        case kDeclDone:
          *size = st->decls.recs.size[r];
          *align = st->decls.recs.align[r];
          return true;
        case kDeclFailed:
          return false;
        case kDeclPending:
          break;
      }
      // Pending (or a state byte out of range): ordering went wrong.
      diag_begin(st);
      diag_text(st, mem::lit("internal error: the layout of record `"));
      diag_text(st, node_name(st, st->decls.recs.module[r], st->decls.recs.node[r]));
      diag_text(st, mem::lit("` was asked for too early"));
      diag_close(st, module, report_token);
      return false;
    }
    case TypeKind::Vec:
    case TypeKind::Mask:
      // Without a constant lane count there is no size to give, so this must be caught before
      // size_of_type below.
      if (type_b(st, type) == 0) {
        report_no_size(st, module, report_token, type);
        return false;
      }
      break;
    case TypeKind::Nul:
    case TypeKind::Bool:
    case TypeKind::Int:
    case TypeKind::Ptr:
    case TypeKind::Slice:
    case TypeKind::Enum:
    case TypeKind::Float:
    case TypeKind::Soa:
    case TypeKind::Fn:
    case TypeKind::Param:
    case TypeKind::ParamWr:
    case TypeKind::ParamOut:
      break;
  }
  *size = size_of_type(st, type);
  *align = align_of_type(st, type);
  return true;
}

// kTypeExprNone means that the expression has neither the form `x` nor `m.x`, and nothing was
// reported. Once the form fits, the answer is a type or kTypeExprReported, so a caller that could
// accept an ordinary value has to rule that out first.
uint8_t resolve_type_name_expr(CompileState* st, front::FileIndex module, uint32_t e, TypeId* out) {
  *out = kNoType;
  const front::ParseTree* t = module_tree(st, module);
  NameRef ref{};
  NodeKind kind = front::node_kind(t, e);
  if (kind == NodeKind::IDENT) {
    uint32_t tok = front::node_a(t, e);
    mem::Bytes text = module_token_text(st, module, tok);
    uint32_t code = primitive_code(mem::short_key(text));
    // resolve_type accepts `nul`, but here it is refused.
    if (code == kPrimNul) {
      diag_error(st, module, tok, mem::lit("`nul` has no size"));
      return kTypeExprReported;
    }
    if (code == kPrimF16) {
      if (!target_has_f16(st)) {
        report_f16_unsupported(st, module, tok);
        return kTypeExprReported;
      }
      *out = kTypeF16;
      return kTypeExprType;
    }
    if (code != kPrimNone) {
      *out = builtin_of_code(code);
      return kTypeExprType;
    }
    uint32_t v = resolve_vector_type_name(st, module, tok, text);
    if (v != kNotVectorName) {
      *out = v;
      return v == kNoType ? kTypeExprReported : kTypeExprType;
    }
    // resolve_name looks at local constants and declarations but not at local variables. Without
    // this test, a variable that shares its name with a record would be taken for the record.
    if (is_local_variable_name(st, module, tok)) {
      diag_begin(st);
      diag_byte(st, '`');
      diag_text(st, text);
      diag_text(st, mem::lit("` is a variable, not a type"));
      diag_close(st, module, tok);
      return kTypeExprReported;
    }
    switch (resolve_name(st, module, tok, &ref)) {
      case kResolveOk:
        *out = type_of_name_ref(st, module, front::kNoToken, tok, &ref, tok);
        // A constant makes type_of_name_ref report and give kNoType, which becomes
        // kTypeExprReported here.
        return *out == kNoType ? kTypeExprReported : kTypeExprType;
      case kResolveReported:
        return kTypeExprReported;
      default:
        report_unknown_type(st, module, tok, tok);
        return kTypeExprReported;
    }
  }
  if (kind != NodeKind::FIELD) return kTypeExprNone;
  uint32_t base = front::node_b(t, e);
  // The base must be a single name, so `a.b.c` is left to the caller as no type.
  if (front::node_kind(t, base) != NodeKind::IDENT) return kTypeExprNone;
  // The field node points at its dot, and the member name is the token after it: with m at token 7
  // and the dot at 8, the name is token 9.
  uint32_t dot = front::node_a(t, e);
  uint32_t m = front::node_a(t, base);
  switch (resolve_qualified_name(st, module, m, dot + 1, dot, &ref)) {
    case kResolveOk:
      *out = type_of_name_ref(st, module, m, dot + 1, &ref, dot);
      return *out == kNoType ? kTypeExprReported : kTypeExprType;
    case kResolveReported:
      return kTypeExprReported;
    default:
      if (is_module_alias(st, module, m)) {
        report_module_has_no_type(st, module, m, dot + 1, dot);
      } else {
        report_unknown_module(st, module, m, m);
      }
      return kTypeExprReported;
  }
}

// Any type that is not itself a record counts as ready. False covers pending and failed records
// alike, and resolve_soa_type then goes by records_laid_out to choose between waiting and giving
// up.
bool soa_element_ready(const CompileState* st, TypeId type) {
  return !type_is_record(st, type) || st->decls.recs.state[type_a(st, type)] == kDeclDone;
}

}  // namespace sema
