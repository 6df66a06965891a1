// `soa` rows and columns. A row has no address: it is a base address, a
// row index and the byte offset of the current block, and every use turns
// it into column element addresses (base + row x element size + column
// offset). Each use of the row index is a fresh op (`addi row, 0`), so
// that the row value is never consumed twice by one generator pass.
#include "check/soa.h"

#include "check/convert.h"
#include "check/expr.h"
#include "check/operators.h"
#include "check/stmt.h"
#include "check/vec.h"
#include "check/vec_ops.h"
#include "sema/compile_state.h"
#include "sema/fields.h"
#include "sema/types.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/rows.h"
#include "wasmcode/vectors.h"

namespace check {

using front::NodeKind;

namespace {

// Sizes the leaf arrays that emit_row_gather and emit_row_scatter keep on the stack. Both clamp
// the count from flatten_fields to it, because that count is also their loop bound.
constexpr uint64_t kMaxLeaves = 256;

// Besides row indexes, this renews the record address for each leaf in emit_row_scatter and the
// right-hand value in check_row_assignment, which are also used more than once or after other
// code.
IrIndex reuse_value(FnCtx* c, IrIndex v) { return emit_addi(c, v, 0); }

// IR only; the wasm paths build the same sum from locals. With 4-byte elements, a column at offset
// 16 and row 3, the address is base + 3 x 4 + 16 = base + 28.
IrIndex soa_element_address(FnCtx* c, IrIndex base, uint64_t offset, IrIndex row, uint64_t size) {
  IrIndex v = reuse_value(c, row);
  IrIndex e = emit_elem(c, 0, base, v, static_cast<uint32_t>(size));
  return emit_add_offset(c, e, static_cast<uint32_t>(offset));
}

// Both `source` and `destination` are addresses. Vectors and masks have their own copy, records
// and arrays are copied as a block of bytes, and everything else goes through a load and a store.
void copy_value_at(FnCtx* c, TypeId t, IrIndex source, IrIndex destination) {
  if (is_vector_or_mask_type(c, t)) {
    emit_vector_copy_out(c, t, source, destination);
    return;
  }
  if (is_record_type(c, t) || is_array_type(c, t)) {
    emit_copy(c, source, destination, static_cast<uint32_t>(type_size(c, t)));
    return;
  }
  // emit_load takes its address from the current value and leaves a second word in cur_hi, so cur
  // is set first and cur_hi is read before the store. Only a two-word type, such as a slice,
  // passes that high word on.
  c->cur = source;
  c->cur_hi = 0;
  IrIndex value = emit_load(c, t, 0);
  IrIndex high = c->cur_hi;
  emit_store(c, t, destination, value, type_words(c, t) == 2 ? high : 0);
}

// Folds both failure values of intern_type into 0, so callers test for one value. The failure is
// recorded in out_of_memory and no message is written here.
TypeId intern_type_or_oom(FnCtx* c, sema::TypeKind kind, uint32_t a, uint32_t b) {
  TypeId t = sema::intern_type(c->st, kind, a, b);
  if (t == 0 || t == sema::kNoType) {
    c->st->out_of_memory = 1;
    return 0;
  }
  return t;
}

// The block of member `name` of the rows of `soa` array type `soa`; false
// when the row type has no such member.
bool find_column(FnCtx* c, TypeId soa, mem::Bytes name, sema::SoaColumn* col) {
  // A `soa` type holds its row type in slot a and its row count in slot b. The count is needed
  // here because where a column starts depends on how many rows the columns before it hold.
  TypeId row_type = sema::type_a(c->st, soa);
  int32_t member = sema::find_member(c->st, row_type, name);
  if (member < 0) return false;
  sema::soa_column_info(c->st, row_type, sema::type_b(c->st, soa), static_cast<uint32_t>(member), col);
  return true;
}

// `[n]F` for a plain column, `soa [n]F` for a nested block; 0 when the type
// cannot be interned (out of memory).
TypeId column_type(FnCtx* c, const sema::SoaColumn& col, uint32_t n) {
  return intern_type_or_oom(c, col.plain != 0 ? sema::TypeKind::Array : sema::TypeKind::Soa, col.type, n);
}

// The path of a row expression as the address message writes it.
void msg_row_path(FnCtx* c, NodeIndex node, bool nested) {
  // Recurses into the base first, so the text comes out left to right. `nested` becomes true below
  // the outermost index: that one is written `[i]`, while inner ones keep a one-token index. For
  // `g.s[k][2]` the result is `g.s[k][i]`.
  NodeKind kind = node_kind_at(c, node);
  if (kind == NodeKind::IDENT) {
    msg_token(c, node_tok(c, node));
    return;
  }
  if (kind == NodeKind::FIELD) {
    msg_row_path(c, node_b_at(c, node), nested);
    msg_text(c, mem::lit("."));
    msg_token(c, node_tok(c, node) + 1);
    return;
  }
  if (kind == NodeKind::INDEX) {
    msg_row_path(c, node_b_at(c, node), true);
    if (!nested) {
      msg_text(c, mem::lit("[i]"));
      return;
    }
    NodeIndex index = node_c_at(c, node);
    NodeKind ik = node_kind_at(c, index);
    msg_text(c, mem::lit("["));
    if (ik == NodeKind::IDENT || ik == NodeKind::INT) {
      msg_token(c, node_tok(c, index));
    } else {
      msg_text(c, mem::lit("i"));
    }
    msg_text(c, mem::lit("]"));
    return;
  }
  msg_text(c, mem::lit("a"));
}

}  // namespace

int soa_row_place(FnCtx* c, NodeIndex index_node, const Place* base, TypeId t, Place* out) {
  // The base address must be saved now, since checking the index replaces the current value.
  IrIndex b = c->cur;
  TypeId row_type = sema::type_a(c->st, t);
  if (code_kind(c) == CodeKind::Wasm) {
    if (!check_usz_operand(c, node_c_at(c, index_node), mem::lit("an index"))) return 0;
    // On wasm the row's base and index are wasm locals instead of IR values. Whoever uses up the
    // row place has to release them with wasm_free_row_locals.
    place_init(out, row_type, base->read_only, base->root, sema::kNoLocal, 0);
    out->soa_row = 1;
    out->row_count = sema::type_b(c->st, t);
    out->soa_type = t;
    out->column_offset = 0;
    wasmcode::wasm_soa_row_locals(c, out);
    return 1;
  }
  // The temporary is reserved with zero words, and its op is remembered in temp_op. Only
  // emit_row_gather gives it a size, so a row used just to reach one column element takes no frame
  // slots.
  IrVarIndex v = ir_new_var(c->ir, row_type, 0, 0);
  IrIndex var_op = emit_var(c, 0, v);
  if (!check_usz_operand(c, node_c_at(c, index_node), mem::lit("an index"))) return 0;
  place_init(out, row_type, base->read_only, base->root, sema::kNoLocal, 0);
  out->soa_row = 1;
  out->row_count = sema::type_b(c->st, t);
  out->soa_type = t;
  out->base = b;
  out->row = c->cur;
  out->column_offset = 0;
  out->temp_var = v;
  out->temp_op = var_op;
  return 1;
}

// The address is base + k x (element size x row count) + column offset + row x element size. With
// 4-byte elements, 8 rows, k = 2, row 3 and column offset 0, that is 64 + 12 = 76 bytes past the
// base.
int soa_row_element_place(FnCtx* c, NodeIndex index_node, const Place* row, Place* out) {
  front::TokenIndex token = node_tok(c, index_node);
  if (!sema::is_small_float_vector(c->st, row->type)) {
    return error_text_type_text(c, mem::lit("`"), row->type, mem::lit("` cannot be indexed"), token);
  }
  if (!check_usz_operand(c, node_c_at(c, index_node), mem::lit("an index"))) return 0;
  IrIndex k = c->cur;
  TypeId element = sema::vector_element_type(c->st, row->type);
  uint64_t bytes = type_size(c, element);
  if (code_kind(c) == CodeKind::Wasm) {
    // The component index is already on the operand stack, but the base has to lie beneath it, so
    // the index moves to a scratch local and both are pushed in order. The emit calls below take
    // their operands from the stack, hence the zero arguments.
    wasmcode::WasmLocal j = wasmcode::wasm_take_ptr_local_set(c);
    wasmcode::wasm_local_get(c, row->base);
    wasmcode::wasm_local_get(c, j);
    emit_elem(c, 0, 0, 0, static_cast<uint32_t>(bytes * row->row_count));
    emit_add_offset(c, 0, row->column_offset);
    wasmcode::wasm_local_get(c, row->row);
    emit_elem(c, 0, 0, 0, static_cast<uint32_t>(bytes));
    wasmcode::wasm_free_ptr_local(c, j);
    wasmcode::wasm_free_row_locals(c, row);
    place_init(out, element, row->read_only, row->root, sema::kNoLocal, 0);
    return 1;
  }
  // Component k's column starts k columns of n elements into the block.
  IrIndex column = emit_elem(c, 0, row->base, k, static_cast<uint32_t>(bytes * row->row_count));
  column = emit_add_offset(c, column, row->column_offset);
  IrIndex v = reuse_value(c, row->row);
  c->cur = emit_elem(c, 0, column, v, static_cast<uint32_t>(bytes));
  c->cur_hi = 0;
  place_init(out, element, row->read_only, row->root, sema::kNoLocal, 0);
  return 1;
}

int soa_column_place(FnCtx* c, NodeIndex field, TypeId soa, uint8_t read_only, sema::LocalIndex root, Place* out) {
  uint32_t dot = node_tok(c, field);
  mem::Bytes name = token_text_at(c, dot + 1);
  uint32_t n = sema::type_b(c->st, soa);
  // `len` is matched before the member lookup, as in soa_column_type; the two must agree on names
  // and types.
  if (mem::eq(name, mem::lit("len")) && code_kind(c) == CodeKind::Wasm) {
    // The array's address is still on the operand stack, but the length comes from the type alone.
    // The address is dropped before the constant is pushed, or the stack would hold one value too
    // many.
    wasmcode::wasm_emit_op(c, 0x1a);
    wasmcode::wasm_ptr_const(c, n);
    place_init(out, sema::kTypeUsz, 0, sema::kNoLocal, sema::kNoLocal, 0);
    return 2;
  }
  if (mem::eq(name, mem::lit("len"))) {
    c->cur = emit_const(c, n);
    c->cur_hi = 0;
    place_init(out, sema::kTypeUsz, 0, sema::kNoLocal, sema::kNoLocal, 0);
    return 2;
  }
  sema::SoaColumn col{};
  if (!find_column(c, soa, name, &col)) return report_no_field(c, dot, soa, dot + 1);
  // A column of the whole array does have an address: the array's address plus the start of the
  // column's block. No row index is involved.
  c->cur = emit_add_offset(c, c->cur, static_cast<uint32_t>(col.offset));
  c->cur_hi = 0;
  TypeId t = column_type(c, col, n);
  if (t == 0) return 0;
  place_init(out, t, read_only, root, sema::kNoLocal, 1);
  return 1;
}

uint32_t soa_column_type(FnCtx* c, TypeId soa, mem::Bytes name) {
  if (mem::eq(name, mem::lit("len"))) return sema::kTypeUsz;
  sema::SoaColumn col{};
  // An unknown member and a failed interning both give kNoValue; only the second also sets
  // out_of_memory.
  if (!find_column(c, soa, name, &col)) return kNoValue;
  TypeId t = column_type(c, col, sema::type_b(c->st, soa));
  return t == 0 ? kNoValue : t;
}

int soa_row_member_place(FnCtx* c, NodeIndex field, const Place* row, Place* out) {
  uint32_t dot = node_tok(c, field);
  int32_t member = sema::find_member(c->st, row->type, token_text_at(c, dot + 1));
  if (member < 0) return report_no_field(c, dot, row->type, dot + 1);
  sema::SoaColumn col{};
  sema::soa_column_info(c->st, row->type, row->row_count, static_cast<uint32_t>(member), &col);
  // Offsets add up through nested blocks: if the current block starts at 32 and the member's
  // column at 16 within it, the element's column starts at 48.
  uint64_t offset = row->column_offset + col.offset;
  if (col.plain != 0 && code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_column_element_address(c, row->base, offset, row->row, type_size(c, col.type));
    // The element's address is now computed, so the row's locals are no longer needed.
    wasmcode::wasm_free_row_locals(c, row);
    place_init(out, col.type, row->read_only, row->root, sema::kNoLocal, 1);
    return 1;
  }
  if (col.plain != 0) {
    c->cur = soa_element_address(c, row->base, offset, row->row, type_size(c, col.type));
    c->cur_hi = 0;
    place_init(out, col.type, row->read_only, row->root, sema::kNoLocal, 1);
    return 1;
  }
  *out = *row;
  // A nested block emits no code. The deeper row shares the base, row index, row count and
  // temporary of the outer one, and on wasm also its locals, which therefore stay taken. soa_type
  // still names the whole array.
  out->type = col.type;
  out->column_offset = static_cast<uint32_t>(offset);
  out->in_record = 1;
  return 3;
}

// On wasm the row's locals stay taken after this call; emit_row_value is the variant that also
// releases them.
TypeId emit_row_gather(FnCtx* c, const Place* row) {
  if (code_kind(c) == CodeKind::Wasm) return wasmcode::wasm_emit_row_gather(c, row);
  uint64_t slots = type_slots(c, row->type);
  // Patches the op that soa_row_place emitted earlier with the real slot count. The type is set
  // again below because a nested row shares the temporary but has another type.
  ir_op(c->ir, row->temp_op)->aux = static_cast<uint32_t>(slots);
  // The var was counted with no words.
  c->frame_var_known = 0;
  set_var_type(c, row->temp_var, row->type);
  c->frame_slots += static_cast<int32_t>(slots);
  // Clears the temporary first, so bytes that belong to no leaf, such as padding, read as zero.
  emit_zerov(c, static_cast<uint32_t>(slots), row->temp_var);
  sema::FieldLeaf leaves[kMaxLeaves];
  uint64_t count = sema::flatten_fields(c->st, row->type, row->row_count, leaves, kMaxLeaves);
  if (count > kMaxLeaves) count = kMaxLeaves;
  for (uint64_t i = 0; i < count; i++) {
    const sema::FieldLeaf& leaf = leaves[i];
    // Each leaf has two offsets: record_offset is its place in the ordinary record, column_offset
    // the start of its column within the block.
    IrIndex destination = var_address_plus(c, row->temp_var, leaf.record_offset);
    IrIndex source =
        soa_element_address(c, row->base, row->column_offset + leaf.column_offset, row->row, type_size(c, leaf.type));
    copy_value_at(c, leaf.type, source, destination);
  }
  c->cur = emit_addr_var(c, row->temp_var);
  c->cur_hi = 0;
  return row->type;
}

// The mirror of the gather: `value` is the address of a record or vector in memory, and each leaf
// goes from its record offset to its column element.
void emit_row_scatter(FnCtx* c, const Place* row, IrIndex value) {
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_emit_row_scatter(c, row);
    return;
  }
  sema::FieldLeaf leaves[kMaxLeaves];
  uint64_t count = sema::flatten_fields(c->st, row->type, row->row_count, leaves, kMaxLeaves);
  if (count > kMaxLeaves) count = kMaxLeaves;
  for (uint64_t i = 0; i < count; i++) {
    const sema::FieldLeaf& leaf = leaves[i];
    IrIndex destination =
        soa_element_address(c, row->base, row->column_offset + leaf.column_offset, row->row, type_size(c, leaf.type));
    IrIndex source = emit_add_offset(c, reuse_value(c, value), leaf.record_offset);
    copy_value_at(c, leaf.type, source, destination);
  }
}

int check_row_assignment(FnCtx* c, NodeIndex assign, const Place* row) {
  front::TokenIndex op_token = node_tok(c, assign);
  front::TokenKind op = token_kind_at(c, op_token);
  bool vector = is_vector_or_mask_type(c, row->type);
  // Operator checks come before the wasm branch, so both targets refuse the same operators. For a
  // row that is no vector or mask, plain `=` passes this check whatever the type.
  if (!vector && !check_compound_operator(c, op_token, op_token, row->type)) return 0;
  front::TokenKind binary = compound_binary_op(op);
  if (vector && op != front::TokenKind::Eq && !vector_operator_applies(c, binary, row->type)) {
    report_operator_type(c, op_token, row->type);
    return 0;
  }
  if (code_kind(c) == CodeKind::Wasm) return wasmcode::wasm_assign_row(c, assign, row);
  NodeIndex right = node_c_at(c, assign);
  TypeId expected = vector ? compound_operand_type(c, row->type, op) : row->type;
  if (!check_assigned_value(c, right, expected, vector, op)) return 0;
  // Saved because the gather below overwrites the current value.
  IrIndex value = c->cur;
  if (vector && op != front::TokenKind::Eq) {
    // A true result here means failure, unlike the checks around it.
    if (check_vector_compound_constants(c, op_token, op, right, row->type)) return 0;
    // A compound assignment needs the old row in memory: it is gathered into the temporary, which
    // is handed to the operator by its variable, while the right side is the current value. The
    // result is then scattered like a plain assigned value.
    emit_row_gather(c, row);
    c->cur = reuse_value(c, value);
    c->cur_hi = 0;
    if (!lower_vector_compound(c, op_token, binary, row->type, row->temp_var * 4 + 1)) return 0;
    value = c->cur;
  }
  emit_row_scatter(c, row, value);
  return 1;
}

TypeId emit_row_value(FnCtx* c, const Place* row) {
  TypeId t = emit_row_gather(c, row);
  if (code_kind(c) == CodeKind::Wasm) wasmcode::wasm_free_row_locals(c, row);
  return t;
}

uint32_t report_soa_row_address(FnCtx* c, NodeIndex row_node, const Place* row) {
  // The row place is abandoned with this message, so its wasm locals are released here.
  if (code_kind(c) == CodeKind::Wasm) wasmcode::wasm_free_row_locals(c, row);
  msg_begin(c);
  msg_text(c, mem::lit("a row of `"));
  msg_type(c, row->soa_type);
  msg_text(c, mem::lit("` has no address; take a column element such as `&"));
  msg_row_path(c, row_node, false);
  sema::first_field_path_text(c->st, row->type);
  msg_text(c, mem::lit("`"));
  msg_end(c, node_tok(c, row_node));
  return kNoValue;
}

}  // namespace check
