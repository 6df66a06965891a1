// `soa` arrays in the checker: rows (places without an address of their
// own), row members (one column element, or a deeper row for a nested
// block), columns of the whole array, and whole rows read by gathering
// their leaves into a temporary and written by scattering a record.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/place.h"

namespace check {

// `s[i]` where the base (its address the current value) is a whole `soa`
// array of type t: 1 and a row place; 0 after a message.
int soa_row_place(FnCtx* c, NodeIndex index_node, const Place* base, TypeId t, Place* out);

// `s[i][k]` where the row (or nested member) is a small float vector, whose
// components are columns: 1 and the element place; 0 after a message.
int soa_row_element_place(FnCtx* c, NodeIndex index_node, const Place* row, Place* out);

// `s.f` on a whole array (its address the current value): 1 and a column
// place, 2 for `s.len` (a `usz` value), 0 after a message.
int soa_column_place(FnCtx* c, NodeIndex field, TypeId soa, uint8_t read_only, sema::LocalIndex root, Place* out);

// The type of `s.f` for a `soa` array type without emitting or reporting:
// `usz` for `len`, the column's `[n]F` or `soa [n]F`, kNoValue when the
// rows have no such member.
uint32_t soa_column_type(FnCtx* c, TypeId soa, mem::Bytes name);

// `r.f` for a row place r: 1 and the element place of a column, 3 and a
// deeper row place, 0 after a message.
int soa_row_member_place(FnCtx* c, NodeIndex field, const Place* row, Place* out);

// Copies the row into its reserved temporary, whose address becomes the
// current value; the row's type.
TypeId emit_row_gather(FnCtx* c, const Place* row);

// A row read as a value: the gather, after which the row place is done with.
TypeId emit_row_value(FnCtx* c, const Place* row);

// Copies the leaves of the record or vector at `value` into the row.
void emit_row_scatter(FnCtx* c, const Place* row, IrIndex value);

// `s[i] = v`: 1 when checked and emitted, 0 after a message.
int check_row_assignment(FnCtx* c, NodeIndex assign, const Place* row);

// The message for `&s[i]`; kNoValue.
uint32_t report_soa_row_address(FnCtx* c, NodeIndex row_node, const Place* row);

}  // namespace check
