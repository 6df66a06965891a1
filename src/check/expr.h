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
// Node kinds whose lowering belongs to a later stage (vector elements and
// members, `soa` rows and columns) report "not supported by the
// stage-0 backend yet: " and what.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/place.h"
#include "front/load_state.h"

namespace check {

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

// The member `node` of a base already checked by check_member_base (its
// result and Place): a MemberResult. Assignment uses it to refuse a field of
// a value without checking the base twice.
int check_member_of_base(FnCtx* c, NodeIndex node, int base_result, const Place* base_place, Place* place);

// The base of a member access, loaded no further than needed: a MemberResult.
int check_member_base(FnCtx* c, NodeIndex base, Place* place);

// `.ptr` and `.len` of a slice, `.len` of an array (the value is the current
// value): kMemberValue, or kMemberError after "`T` has no field `f`".
int check_slice_member(FnCtx* c, NodeIndex node, TypeId type, Place* place);

// "`m.x`" + tail, at the position; 0.
int report_module_member(FnCtx* c, front::TokenIndex module_token, front::TokenIndex name_token, mem::Bytes tail,
                         uint32_t position);

// "`T` has no field `f`" at the token; 0.
int report_no_field(FnCtx* c, front::TokenIndex token, TypeId type, front::TokenIndex name_token);

// Fills type, read_only, root, entire_var and in_record and clears soa_row.
void place_init(Place* place, TypeId type, uint8_t read_only, sema::LocalIndex root, sema::LocalIndex entire_var,
                uint8_t in_record);

// The DeclKind of the declaration of the name in a module, or 0.
uint32_t module_member_kind(FnCtx* c, front::FileIndex module, front::TokenIndex name_token);

}  // namespace check
