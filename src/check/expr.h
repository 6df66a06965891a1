// Expressions: check_expr checks one expression node, reports its
// diagnostics, appends the IR that computes its value and returns the
// value's type (kNoValue after a message). The value is left as the
// context's current value (cur, and cur_hi for a slice's length). There is
// no typed tree: checking, typing and lowering are one recursive walk,
// bounded by the parser's nesting limit.
//
// The expected type (kNoValue for none) is a hint: it types what has no
// type of its own (literals, `nil`, `.x`, untyped constants) and is passed
// to the operands of arithmetic; a typed value is never converted to it
// here (check_expr_as and convert_to_slot do that).
//
// Node kinds whose lowering belongs to a later stage (calls, slicing,
// indexing, address-of, vector members, `soa` columns) report "not supported
// by the stage-0 backend yet: " and what.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "front/load_state.h"

namespace check {

// What a place check found: the storage an expression denotes. The fields
// after in_record describe a `soa` row and are not filled by this stage.
struct Place {
  TypeId type;         // the type of the value stored at the place
  sema::LocalIndex root;        // the read-only variable the place lies in, or kNoLocal
  uint8_t read_only;   // 0 writable, 1 in a loop variable, 2 in a plain parameter
  uint8_t in_record;   // the last step was a field
  sema::LocalIndex entire_var;  // the local when the place is a whole local variable, else kNoLocal
  uint8_t soa_row;     // a `soa` row (never set by this stage)
  uint32_t row_count;
  uint32_t soa_type;
  IrIndex base;
  IrIndex row;
  uint32_t column_offset;
  IrVarIndex temp_var;
  IrIndex temp_op;
};

// Results of check_member and check_member_base.
enum MemberResult : int {
  kMemberError = 0,
  kMemberPlace = 1,   // the place's address is the current value; the caller loads
  kMemberValue = 2,   // the value is already computed; its type in Place.type
  kMemberSoaRow = 3,  // a `soa` row place
};

uint32_t check_expr(FnCtx* c, NodeIndex node, uint32_t expected);

// An IDENT that names no visible local: constants, the messages for type
// names, functions and unknown names.
uint32_t check_name(FnCtx* c, NodeIndex node, uint32_t expected);

// `.x` against the expected enum.
uint32_t check_enum_value(FnCtx* c, NodeIndex node, uint32_t expected);

// A member access `a.b` as a value.
uint32_t check_field_expr(FnCtx* c, NodeIndex node, uint32_t expected);

// A member access: a MemberResult.
int check_member(FnCtx* c, NodeIndex node, Place* place);

// The base of a member access, loaded no further than needed: a MemberResult.
int check_member_base(FnCtx* c, NodeIndex base, Place* place);

// `.ptr` and `.len` of a slice, `.len` of an array (the value is the current
// value): kMemberValue, or kMemberError after "`T` has no field `f`".
int check_slice_member(FnCtx* c, NodeIndex node, TypeId type, Place* place);

// "`T` has no field `f`" at the token; 0.
int report_no_field(FnCtx* c, front::TokenIndex token, TypeId type, front::TokenIndex name_token);

// Fills type, read_only, root, entire_var and in_record and clears soa_row.
void place_init(Place* place, TypeId type, uint8_t read_only, sema::LocalIndex root, sema::LocalIndex entire_var,
                uint8_t in_record);

// The DeclKind of the declaration of the name in a module, or 0.
uint32_t module_member_kind(FnCtx* c, front::FileIndex module, front::TokenIndex name_token);

// Places, the part member access and dereference need: a local variable,
// `*p` and a field access. 1 with the address as the current value, or 0
// after a message.
int check_place(FnCtx* c, NodeIndex node, Place* place);

// The field of a record whose address is the current value; 1 with the
// field's address as the current value, or 0 after a message.
int record_field_place(FnCtx* c, NodeIndex node, sema::RecIndex record, uint8_t read_only, sema::LocalIndex root,
                       Place* place);

}  // namespace check
