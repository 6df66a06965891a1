// Places: expressions that denote storage (a local variable, an element, a
// field, a dereference). A place is checked and its address emitted in one
// step; what was found is returned in a Place record and the address is
// left as the context's current value. Assignment, address-of, `wr`/`out`
// arguments and the atomic builtins read places through here.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "front/load_state.h"

namespace check {

// What a place check found: the storage an expression denotes. The fields
// after soa_row describe a `soa` row and are valid only when it is set.
struct Place {
  TypeId type;         // the type of the value stored at the place
  sema::LocalIndex root;        // the read-only variable the place lies in, or kNoLocal
  uint8_t read_only;   // 0 writable, 1 in a loop variable, 2 in a plain parameter
  uint8_t in_record;   // the last step was a field
  sema::LocalIndex entire_var;  // the local when the place is a whole local variable, else kNoLocal
  uint8_t soa_row;     // a `soa` row
  uint32_t row_count;
  uint32_t soa_type;
  IrIndex base;
  IrIndex row;
  uint32_t column_offset;
  IrVarIndex temp_var;
  IrIndex temp_op;
};

// Fills type, read_only, root, entire_var and in_record and clears soa_row.
void place_init(Place* place, TypeId type, uint8_t read_only, sema::LocalIndex root, sema::LocalIndex entire_var,
                uint8_t in_record);

// The place of any expression: 1 with the address as the current value
// (high word 0), or 0 after a message.
int check_place(FnCtx* c, NodeIndex node, Place* place);

// "this is not a variable, an element, a field or a dereference" at the
// token; 0.
int report_not_a_place(FnCtx* c, front::TokenIndex token);

// The base `a` of `a[i]` or `a[i..j]`: its type with its value as the
// current value (an array's address, a slice's two words, a pointer); the
// Place gets the variable's read-only kind and root. kNoValue after a
// message.
uint32_t check_index_base(FnCtx* c, NodeIndex node, Place* place);

// `a[i..j]` as a value: `[]E` with the slice as the current value (pointer,
// length in the high word); kNoValue after a message.
uint32_t check_slicing(FnCtx* c, NodeIndex base, NodeIndex range, Place* place);

// `&x` as an expression: check_address_of without the read-only allowance.
uint32_t check_address_expr(FnCtx* c, NodeIndex amp, NodeIndex operand);

// `&x`: `*T` with the address as the current value; kNoValue after a
// message. The allowance (atomic loads only) admits a part of a read-only
// variable.
uint32_t check_address_of(FnCtx* c, NodeIndex amp, NodeIndex operand, bool allow_read_only);

// The field of a record whose address is the current value; 1 with the
// field's address as the current value, or 0 after a message.
int record_field_place(FnCtx* c, NodeIndex node, sema::RecIndex record, uint8_t read_only, sema::LocalIndex root,
                       Place* place);

// An assignment whose place is an element, a field, a dereference, or a
// whole record variable: 1 when checked and emitted, 0 after a message.
int check_assign_target(FnCtx* c, NodeIndex assign);

}  // namespace check
