/*
 * Reads and writes one row of a column-wise array by splitting the row's type into leaves, each
 * with an offset in the record and an offset among the columns. A gather copies the leaves from
 * the columns into a frame temporary, and a scatter copies them from a record back to the columns.
 * Both find a column element from the base and index locals of the row place, so these must be set
 * first and stay taken until the scatter frees them. A compound assignment chains the two around a
 * vector operation.
 */
#include "wasmcode/rows.h"

#include "check/vec_ops.h"
#include "sema/compile_state.h"
#include "sema/fields.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/operators.h"
#include "wasmcode/values.h"
#include "wasmcode/vector_ops.h"
#include "wasmcode/vectors.h"

namespace wasmcode {

namespace {

// A `soa` has at most 256 columns.
constexpr uint64_t kMaxLeaves = 256;

// The count is cut to the capacity of the caller's array, so the loops over it stay inside that
// array.
uint64_t row_leaves(FnCtx* c, const Place* row, sema::FieldLeaf* leaves) {
  uint64_t count = sema::flatten_fields(c->st, row->type, row->row_count, leaves, kMaxLeaves);
  return count > kMaxLeaves ? kMaxLeaves : count;
}

}  // namespace

void wasm_soa_row_locals(FnCtx* c, Place* row) {
  // The index is on top of the stack, so it must be popped first; swapping these lines would
  // exchange index and base.
  row->row = wasm_take_ptr_local_set(c);
  row->base = wasm_take_ptr_local_set(c);
}

void wasm_free_row_locals(FnCtx* c, const Place* row) {
  wasm_free_ptr_local(c, row->row);
  wasm_free_ptr_local(c, row->base);
}

// With offset 64, size 4 and index 3 the address is base + 64 + 12. The index local must already
// have pointer width, as it is multiplied without a conversion.
void wasm_column_element_address(FnCtx* c, WasmLocal base, uint64_t offset, WasmLocal index, uint64_t size) {
  wasm_local_get(c, base);
  if (offset != 0) {
    wasm_ptr_const(c, offset);
    wasm_ptr_op(c, 0x6a);
  }
  wasm_local_get(c, index);
  wasm_pointer_step(c, false, size);
}

void wasm_copy_leaf(FnCtx* c, TypeId t) {
  if (check::is_memory_aggregate(c, t)) {
    wasm_copy_bytes(c, sema::size_of_type(c->st, t));
    return;
  }
  // The load replaces the source address by the value and leaves the destination address below it,
  // just the pair the store takes.
  wasm_load_indirect(c, t);
  wasm_store_indirect(c, t);
}

TypeId wasm_emit_row_gather(FnCtx* c, const Place* row) {
  uint64_t slots = check::type_slots(c, row->type);
  int32_t temp = wasm_frame_alloc(c, static_cast<int32_t>(slots));
  // Bytes that no leaf covers, such as padding, would otherwise keep old frame contents.
  wasm_zero_frame(c, static_cast<uint64_t>(temp), slots);
  sema::FieldLeaf leaves[kMaxLeaves];
  uint64_t count = row_leaves(c, row, leaves);
  for (uint64_t i = 0; i < count; i++) {
    const sema::FieldLeaf& leaf = leaves[i];
    // The destination goes on the stack before the source, the order wasm_copy_leaf expects.
    wasm_frame_address(c, static_cast<uint64_t>(temp) + leaf.record_offset);
    wasm_column_element_address(c, row->base, row->column_offset + leaf.column_offset, row->row,
                                sema::size_of_type(c->st, leaf.type));
    wasm_copy_leaf(c, leaf.type);
  }
  wasm_frame_address(c, static_cast<uint64_t>(temp));
  return row->type;
}

void wasm_emit_row_scatter(FnCtx* c, const Place* row) {
  // The record's address is needed once per leaf, so it moves from the stack to a local.
  WasmLocal source = wasm_take_ptr_local_set(c);
  sema::FieldLeaf leaves[kMaxLeaves];
  uint64_t count = row_leaves(c, row, leaves);
  for (uint64_t i = 0; i < count; i++) {
    const sema::FieldLeaf& leaf = leaves[i];
    wasm_column_element_address(c, row->base, row->column_offset + leaf.column_offset, row->row,
                                sema::size_of_type(c->st, leaf.type));
    wasm_local_get(c, source);
    if (leaf.record_offset != 0) {
      wasm_ptr_const(c, leaf.record_offset);
      wasm_ptr_op(c, 0x6a);
    }
    wasm_copy_leaf(c, leaf.type);
  }
  wasm_free_ptr_local(c, source);
  wasm_free_row_locals(c, row);
}

int wasm_assign_row(FnCtx* c, check::NodeIndex assign, const Place* row) {
  front::TokenIndex token = check::node_tok(c, assign);
  front::TokenKind op = check::token_kind_at(c, token);
  bool vector = check::is_vector_or_mask_type(c, row->type);
  check::NodeIndex right = check::node_c_at(c, assign);
  TypeId expected = vector ? check::compound_operand_type(c, row->type, op) : row->type;
  // From here on the right value is on the stack; for a plain `=` it is the record address that
  // the scatter consumes.
  if (!check::check_assigned_value(c, right, expected, vector, op)) return 0;
  if (vector && op != front::TokenKind::Eq) {
    // A nonzero result here means a message was given, so the assignment fails.
    if (check::check_vector_compound_constants(c, token, op, right, row->type)) return 0;
    // The right value waits in a local while the row is gathered.
    uint8_t vt = expected == row->type ? wasm_ptr_valtype(c) : wasm_value_type(c, expected);
    WasmLocal value = wasm_take_local_set(c, vt);
    // The row is read after the right side has run, so changes the right side makes to the row are
    // seen. The gather leaves the row's locals taken because the scatter below still needs them.
    wasm_emit_row_gather(c, row);
    WasmLocal gathered = wasm_take_ptr_local_set(c);
    wasm_local_get(c, value);
    front::TokenKind binary = check::compound_binary_op(op);
    if (!wasm_vector_compound_op(c, token, binary, row->type, gathered)) return 0;
    wasm_free_ptr_local(c, gathered);
    wasm_release_local(c, vt, value);
  }
  wasm_emit_row_scatter(c, row);
  return 1;
}

}  // namespace wasmcode
