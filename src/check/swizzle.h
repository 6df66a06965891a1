// Vector elements, swizzles and vector construction. A vector place or
// value is an address, so an element is that address plus a byte offset; a
// swizzle of several letters reads its elements into a fresh temporary,
// and a swizzle store writes the selected elements one by one.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/place.h"

namespace check {

// `v[i]` on a vector whose address is the current value: 1 and the
// element's address (`elem`), 0 after a message.
int check_index_place(FnCtx* c, NodeIndex index_node, TypeId vector);
// `v[i]` where the base is a vector: the element place; 0 after a message.
int vector_element_place(FnCtx* c, NodeIndex index_node, const Place* base, Place* place);
// Whether the base of a vector index can be no place (a swizzle, a call,
// an operator result).
bool is_not_a_place_expr(FnCtx* c, NodeIndex node);
// `v[i]` read as a value: the element type, kNoValue after a message.
uint32_t check_vector_element_value(FnCtx* c, NodeIndex index_node);
// Whether `r.name` on a `soa` row r of small vector type `vector` is a
// swizzle (two or more letters, or one letter that names no element, left
// for the swizzle check to report) rather than one component's column.
bool is_row_vector_member(FnCtx* c, NodeIndex field, TypeId vector);
// `v.name` on a vector base whose address is the current value, or on a
// `soa` row of vector type (base_result kMemberSoaRow, gathered first): 1 an
// element place, 2 a value (type in the out Place), 0 after a message.
int vector_member_place(FnCtx* c, NodeIndex field, const Place* base, int base_result, Place* place);
// Whether an assignment target is a store through a swizzle of 2 to 4
// letters.
bool is_swizzle_target(FnCtx* c, NodeIndex target);
// `v.xy = w` and `v.xy op= w`: 1, or 0 after a message.
int check_swizzle_assignment(FnCtx* c, NodeIndex assign);
// `T(a, b, ...)` with a fixed vector type T and two or more arguments: the
// vector built from scalars and smaller vectors; kNotThisCall for any
// other call.
uint32_t check_vector_construction(FnCtx* c, NodeIndex call);

}  // namespace check
