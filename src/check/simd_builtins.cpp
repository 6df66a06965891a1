// `simd.*` builtins.
#include "check/simd_builtins.h"

#include <initializer_list>

#include "check/bit_builtins.h"
#include "check/call.h"
#include "check/convert.h"
#include "check/expr.h"
#include "check/infer.h"
#include "check/intrinsics.h"
#include "check/literals.h"
#include "check/vec_scalarize.h"
#include "consts/const_value.h"
#include "consts/eval.h"
#include "front/parse_tree.h"
#include "sema/compile_state.h"
#include "sema/scalar.h"
#include "sema/types.h"
#include "sema/vector.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/simd.h"
#include "wasmcode/values.h"
#include "wasmcode/vectors.h"

namespace check {

using front::TokenKind;

namespace {

// Element kinds are counted from `kTypeI8`, so a kind is a scalar type id minus that base.
// `u8x16_type` interns with this kind, and `lower_simd_mask_query` passes the `u64` one to
// `emit_bin`; a raw type id in either place would name another kind.
constexpr uint32_t kKindU8 = sema::kTypeU8 - sema::kTypeI8;
constexpr uint32_t kKindU64 = sema::kTypeU64 - sema::kTypeI8;

// ---------------------------------------------------------------------------
// Messages and type questions shared by the handlers.

front::TokenIndex call_token(FnCtx* c, NodeIndex call) { return node_tok(c, call); }

// "`name`" + text at the token; kNoValue.
uint32_t report_named(FnCtx* c, front::TokenIndex token, mem::Bytes name, mem::Bytes text) {
  // The message is built piece by piece between `msg_begin` and `msg_end`. Returning kNoValue lets
  // a handler whose failure value is kNoValue return the report directly; a caller that answers 0
  // or false has to ignore this result.
  msg_begin(c);
  msg_text(c, mem::lit("`"));
  msg_text(c, name);
  msg_text(c, mem::lit("`"));
  msg_text(c, text);
  msg_end(c, token);
  return kNoValue;
}

uint32_t report_needs_vector_type(FnCtx* c, NodeIndex call, mem::Bytes name, mem::Bytes example) {
  msg_begin(c);
  msg_text(c, mem::lit("`"));
  msg_text(c, name);
  msg_text(c, mem::lit("` needs a vector type from context, as in `"));
  msg_text(c, example);
  msg_text(c, mem::lit("`"));
  msg_end(c, call_token(c, call));
  return kNoValue;
}

uint32_t report_unknown_operands(FnCtx* c, NodeIndex call, mem::Bytes name) {
  // The text starts with a space because `report_named` puts the closing backtick directly before
  // it.
  return report_named(c, call_token(c, call), name, mem::lit(" needs vector operands whose type is known here"));
}

// The `is_known_type` test runs first in these three questions, so kNoValue from a failed or
// undecided type query can be passed in and does not reach the type lookup.
bool is_vector(FnCtx* c, uint32_t t) { return is_known_type(t) && sema::is_vector_type(c->st, t); }
bool is_mask(FnCtx* c, uint32_t t) { return is_known_type(t) && sema::is_mask_type(c->st, t); }
bool is_vector_or_mask(FnCtx* c, uint32_t t) { return is_known_type(t) && sema::is_vector_or_mask(c->st, t); }
// The second type parameter is the lane count, as in `u8x16_type`, which interns with 16; 0 means
// that no fixed count was given. Unlike the questions above there is no test for a known type
// here, so callers must first establish that t is a vector or a mask.
bool is_width_agnostic(FnCtx* c, TypeId t) { return sema::type_b(c->st, t) == 0; }

// The type-only answer of argument i when it is a vector or mask type; else
// the expected type when it is one; else kNoValue.
uint32_t intrinsic_vector_type(FnCtx* c, NodeIndex call, uint32_t i, uint32_t expected) {
  // The argument wins over the context, because the context may be absent or wrong while the
  // operand's own type is what the operation runs on. The result can be a mask, so handlers that
  // accept only vectors test it again with `is_vector`.
  if (i < node_child_count(c, call)) {
    uint32_t t = expr_type(c, node_child(c, call, i));
    if (is_vector_or_mask(c, t)) return t;
  }
  if (is_vector_or_mask(c, expected)) return expected;
  return kNoValue;
}

// The type-only answer of the first argument when it is a vector type;
// else the unknown-operands message.
uint32_t first_operand_vector_type(FnCtx* c, NodeIndex call, mem::Bytes name) {
  // A call without arguments takes the same path as an operand of undecided type and ends in the
  // message.
  uint32_t t = node_child_count(c, call) > 0 ? expr_type(c, node_child(c, call, 0)) : kNoValue;
  if (is_vector(c, t)) return t;
  return report_unknown_operands(c, call, name);
}

// true after "`f` of a width-agnostic type depends on the lane count; use
// a fixed width such as `E`" at the call.
bool report_width_agnostic(FnCtx* c, NodeIndex call, TypeId t, mem::Bytes name) {
  // True means that a message was given and the handler must stop, so several of these tests can
  // be joined with `||` without reporting twice.
  if (!is_width_agnostic(c, t)) return false;
  msg_begin(c);
  msg_text(c, mem::lit("`"));
  msg_text(c, name);
  msg_text(c, mem::lit("` of a width-agnostic type depends on the lane count; use a fixed width such as `"));
  msg_text(c, sema::example_vector_name(c->st, t));
  msg_text(c, mem::lit("`"));
  msg_end(c, call_token(c, call));
  return true;
}

bool report_three_elements(FnCtx* c, NodeIndex call, TypeId t, mem::Bytes name, mem::Bytes noun) {
  return sema::report_element_count(c->st, c->module, call_token(c, call), t, name, noun);
}

VecRef held_operand(FnCtx* c);

// Argument i checked with no expected type; when it is a mask gives its type
// and operand reference, else "`f` needs a mask, found `T`" at it.
int check_mask_operand(FnCtx* c, NodeIndex call, uint32_t i, mem::Bytes name, TypeId* type, VecRef* ref) {
  // `check_expr` leaves the mask as the current value, and `held_operand` has to take it before
  // anything else is checked or emitted. On failure `type` and `ref` keep what the caller put
  // there.
  NodeIndex arg = node_child(c, call, i);
  uint32_t t = check_expr(c, arg, kNoValue);
  if (t == kNoValue) return 0;
  if (!is_mask(c, t)) {
    report_builtin_needs(c, node_tok(c, arg), name, mem::lit("a mask"), t);
    return 0;
  }
  *type = t;
  *ref = held_operand(c);
  return 1;
}

// On wasm the handlers below keep their checks and switch at the emission
// points: a temporary is a 32-byte block of the frame named by its offset,
// and an operand (VecRef) is the pointer local that holds its address.
bool on_wasm(const FnCtx* c) { return code_kind(c) == CodeKind::Wasm; }

IrVarIndex vector_temp_of(FnCtx* c, TypeId t) {
  // The type is not needed on wasm, where the returned number is a frame offset rather than a
  // variable index. Such a number may only go to helpers that make the same distinction, not to
  // the native lowering functions.
  if (on_wasm(c)) return static_cast<IrVarIndex>(wasmcode::wasm_frame_temp(c));
  IrVarIndex v = new_vector_temp(c);
  set_var_type(c, v, t);
  return v;
}

// Handlers ask this about the later operands to decide whether an earlier one must be copied: a
// call inside a later operand could change the storage the earlier one was read from.
bool has_call(FnCtx* c, NodeIndex node) { return sema::expr_has_call(&c->file->tree, node); }

// Result of a vector handler: the temporary's address is the current value
// (on wasm: is pushed).
uint32_t vector_result(FnCtx* c, IrVarIndex temp, TypeId t) {
  // Must be the last emission of a handler. On wasm it pushes the address, so operand locals are
  // released before it; on native it replaces the current value, and a vector address has no high
  // word.
  if (on_wasm(c)) {
    wasmcode::wasm_frame_address(c, temp);
    return t;
  }
  current_vector_temp(c, temp);
  c->cur_hi = 0;
  return t;
}

uint32_t no_value_result(FnCtx* c) {
  // Clearing both words keeps the last operand from being mistaken for a result. The nul type
  // tells the caller that the call was checked, whereas kNoValue would mean that a message was
  // given.
  c->cur = 0;
  c->cur_hi = 0;
  return sema::kTypeNul;
}

// The operand just checked: its value, or on wasm its address on the stack.
VecRef held_operand(FnCtx* c) {
  // The wasm form pops the address into a pointer local that stays taken until `release_operands`
  // gives it back. The native form only wraps the current value, so it must be called before that
  // value is replaced.
  return on_wasm(c) ? wasmcode::wasm_take_ptr_local_set(c) : operand_ref(c, c->cur);
}

// A temporary as an operand.
VecRef temp_ref(FnCtx* c, IrVarIndex temp) {
  // The native reference of a temporary is its index times 4 plus 1, so temporary 5 becomes 21.
  // The same formula is written out where native code passes temporaries straight to
  // `lower_vector_op`. On wasm each call takes a new pointer local, which needs its own release.
  if (!on_wasm(c)) return temp * 4 + 1;
  wasmcode::wasm_frame_address(c, temp);
  return wasmcode::wasm_take_ptr_local_set(c);
}

int vector_operand(FnCtx* c, NodeIndex node, TypeId t, bool copy, VecRef* out) {
  // With `copy` set the operand gets storage of its own, which is required when an operand checked
  // later contains a call.
  if (on_wasm(c)) return wasmcode::wasm_check_vector_operand(c, node, t, copy, out);
  return check_vector_operand(c, node, t, copy, out);
}

void vector_op(FnCtx* c, VecOp op, TypeId t, VecRef a, VecRef b, uint32_t extra, IrVarIndex d) {
  // On wasm d is a frame offset and is passed on as a signed number. An operation without a
  // destination, such as Store, gets 0 here.
  if (on_wasm(c)) {
    wasmcode::wasm_simd_vector_op(c, op, t, a, b, extra, static_cast<int32_t>(d));
    return;
  }
  lower_vector_op(c, op, t, a, b, extra, d);
}

// Gives the pointer locals of wasm operands back; nothing on native.
void release_operands(FnCtx* c, std::initializer_list<VecRef> refs) {
  // Early returns after a message skip the release, so only paths that finish the emission reach
  // this. A handler that adds an operand on wasm must add it to its list as well.
  if (!on_wasm(c)) return;
  for (VecRef r : refs) wasmcode::wasm_free_ptr_local(c, r);
}

sema::VectorInfo info_of(FnCtx* c, TypeId t) {
  sema::VectorInfo in{};
  sema::vector_info(c->st, t, &in);
  return in;
}

// Takes the kind stored in a VectorInfo. It separates signed from unsigned integers only, so
// floats have to be excluded first, as `lower_simd_narrow_sat` does.
bool is_signed_kind(uint32_t kind) { return kind < 5; }

// The two operands checked against s (the first copied when the second
// contains a call), the operation on s into a fresh temporary of r.
uint32_t lower_vector_pair_op(FnCtx* c, NodeIndex call, TypeId s, TypeId r, VecOp op) {
  // The operation is chosen by the operand type s, while the temporary has the result type r; the
  // two differ for narrowing, madd and sad. The operands are checked in source order, so their
  // side effects and messages come in that order.
  IrVarIndex d = vector_temp_of(c, r);
  NodeIndex a = node_child(c, call, 0);
  NodeIndex b = node_child(c, call, 1);
  VecRef ra = kNoRef;
  VecRef rb = kNoRef;
  if (!vector_operand(c, a, s, has_call(c, b), &ra)) return kNoValue;
  if (!vector_operand(c, b, s, false, &rb)) return kNoValue;
  // Both operands are complete at this point, and the operation reads them through their
  // references, not through the current value.
  vector_op(c, op, s, ra, rb, 0, d);
  release_operands(c, {rb, ra});
  return vector_result(c, d, r);
}

TypeId u8x16_type(FnCtx* c) {
  // Interning gives the same id for the same kind and count, so this can be called for every
  // shuffle. When no type can be made the flag is set and kNoType is returned; the caller must
  // stop on it.
  TypeId t = sema::intern_type(c->st, sema::TypeKind::Vec, kKindU8, 16);
  if (t == sema::kNoType) c->st->out_of_memory = 1;
  return t;
}

// ---------------------------------------------------------------------------
// Shuffles.

// Appends 16 table bytes to the constant data and makes them an operand.
VecRef emit_table(FnCtx* c, const uint8_t (&bytes)[16]) {
  // The offset is read before the append, so it is the start of the new table. When the append
  // fails, the out-of-memory flag is set and lowering goes on with an operand all the same.
  uint64_t offset = c->const_data.length;
  if (!mem::buffer_append(&c->const_data, bytes, 16)) c->st->out_of_memory = 1;
  IrIndex table = emit_rodata(c, static_cast<uint32_t>(offset), 16);
  return operand_ref(c, table);
}

// The source byte of result byte d in the concatenation of the operands.
uint32_t source_byte(const uint8_t* indexes, uint32_t eb, uint32_t d) { return (d % eb) + eb * indexes[d / eb]; }

bool shuffle_half_used(const uint8_t* indexes, uint32_t eb, uint32_t result_half, uint32_t source_half) {
  // Halves are numbered over the joined operands: 0 and 1 are the low and high half of the first,
  // 2 and 3 those of the second. With 4-byte lanes and lane index 9 for result lane 1, result byte
  // 6 comes from 6 % 4 + 4 * 9 = 38, which is byte 6 of half 2.
  for (uint32_t i = 0; i < 16; i++) {
    if (source_byte(indexes, eb, 16 * result_half + i) / 16 == source_half) return true;
  }
  return false;
}

void shuffle_half_table(const uint8_t* indexes, uint32_t eb, uint32_t result_half, uint32_t source_half,
                        uint8_t (&out)[16]) {
  for (uint32_t i = 0; i < 16; i++) {
    uint32_t s = source_byte(indexes, eb, 16 * result_half + i);
    // A byte that comes from another half gets 255, for which Permute has to give 0. That is what
    // lets the partial results be joined with Or. Source byte 38 gives 6 in the table for half 2
    // and 255 in the tables for the other halves.
    out[i] = s / 16 == source_half ? static_cast<uint8_t>(s % 16) : 255;
  }
}

// The 16-byte half of a vector operand in a fresh `u8x16` temporary.
IrVarIndex load_vector_half(FnCtx* c, TypeId u8x16, VecRef operand, uint32_t half) {
  IrVarIndex t = vector_temp_of(c, u8x16);
  // The operand is a 32-byte vector held by address, so its high half starts 16 bytes further on.
  IrIndex base = operand_value(c, operand);
  IrIndex address = half == 0 ? base : emit_addi(c, base, 16 * half);
  // The last argument is the destination temporary plus one; 0 there means no destination, as in
  // the Store at the end of `lower_shuffle_halves`.
  emit_vop(c, VecOp::Load, u8x16, address, 0, t + 1);
  return t;
}

// A 32-byte shuffle from 16-byte permutes of the operand halves.
void lower_shuffle_halves(FnCtx* c, TypeId u8x16, const uint8_t* indexes, uint32_t eb, VecRef a, VecRef b, bool two,
                          IrVarIndex result) {
  // The 16-byte permute cannot reach across halves, so each result half is assembled from permutes
  // of every source half it draws on. The cost depends on the indices: an identity shuffle needs
  // one permute per half and no Or, while a half that mixes all four sources needs four permutes
  // and three Ors.
  IrVarIndex halves[4] = {};
  uint32_t sources = two ? 4 : 2;
  halves[0] = load_vector_half(c, u8x16, a, 0);
  halves[1] = load_vector_half(c, u8x16, a, 1);
  if (two) {
    halves[2] = load_vector_half(c, u8x16, b, 0);
    halves[3] = load_vector_half(c, u8x16, b, 1);
  }
  for (uint32_t h = 0; h < 2; h++) {
    IrVarIndex acc = 0;
    bool have = false;
    for (uint32_t s = 0; s < sources; s++) {
      // Skipping unused halves saves a table and a permute. At least one source is always used,
      // because `lower_simd_shuffle` has checked every index against the lane limit; so `acc` is
      // set before it is stored below.
      if (!shuffle_half_used(indexes, eb, h, s)) continue;
      uint8_t bytes[16];
      shuffle_half_table(indexes, eb, h, s, bytes);
      VecRef table = emit_table(c, bytes);
      IrVarIndex p = vector_temp_of(c, u8x16);
      lower_vector_op(c, VecOp::Permute, u8x16, halves[s] * 4 + 1, table, 0, p);
      if (!have) {
        acc = p;
        have = true;
        continue;
      }
      // Each byte is nonzero in at most one of the partial results, so Or joins them without
      // disturbing bytes already placed.
      IrVarIndex joined = vector_temp_of(c, u8x16);
      lower_vector_op(c, VecOp::Or, u8x16, acc * 4 + 1, p * 4 + 1, 0, joined);
      acc = joined;
    }
    // The halves of the result are written separately, at bytes 0 and 16 of the temporary. The
    // accumulated value is read by address.
    IrIndex destination = var_address_plus(c, result, 16 * h);
    IrIndex source = emit_addr_var(c, acc);
    emit_vop(c, VecOp::Store, u8x16, destination, source, 0);
  }
}

}  // namespace

// Builds the table for a 16-byte shuffle. Mode 0 serves a single operand and keeps the source byte
// as it is; modes 1 and 2 keep only the bytes of the first or the second operand and put 255
// elsewhere. With 2-byte lanes and index 9 in lane 0, result byte 1 comes from source byte 1 + 18
// = 19: 255 in mode 1 and 3 in mode 2.
void shuffle_table_bytes(const uint8_t* indexes, uint32_t element_bytes, uint32_t mode, uint8_t (&out)[16]) {
  for (uint32_t i = 0; i < 16; i++) {
    uint32_t s = source_byte(indexes, element_bytes, i);
    if (mode == 1) s = s >= 16 ? 255 : s;
    if (mode == 2) s = s < 16 ? 255 : s - 16;
    out[i] = static_cast<uint8_t>(s);
  }
}

// ---------------------------------------------------------------------------
// Memory, construction and selection.

uint32_t lower_simd_load(FnCtx* c, NodeIndex call, uint32_t expected) {
  mem::Bytes name = mem::lit("simd.load");
  if (!check_intrinsic_args(c, call, name, 1)) return kNoValue;
  // The pointer only tells the element type, so the lane count has to come from the context;
  // without a vector type expected there, the load cannot be sized.
  if (!is_vector(c, expected)) return report_needs_vector_type(c, call, name, mem::lit("i8x32 v = simd.load(p);"));
  TypeId t = expected;
  IrVarIndex d = vector_temp_of(c, t);
  TypeId p = pointer_type_of(c, sema::element_scalar_type(c->st, t));
  // A pointer type of 0 means that none could be made, and the handler stops without a message of
  // its own.
  if (p == 0) return kNoValue;
  VecRef rp = kNoRef;
  // The pointer goes through the same operand path as a vector, checked against the pointer type.
  // It is the only operand, so no copy is asked for.
  if (!vector_operand(c, node_child(c, call, 0), p, false, &rp)) return kNoValue;
  vector_op(c, VecOp::Load, t, rp, kNoRef, 0, d);
  release_operands(c, {rp});
  return vector_result(c, d, t);
}

namespace {

// The pointer and vector operands shared by `simd.store` and
// `simd.store_n`, in source order; the pointer must point to the vector's
// element type. False after a report.
struct StoreOperands {
  // Known only after the value operand is checked; the pointer's type is compared with it
  // afterwards.
  TypeId vector;
  VecRef pointer;
  VecRef value;
};

// The pointer is checked with no expected type, because the type it must have follows from the
// value, which comes second in the source. Its type is kept in `pt` and compared at the end.
// `refusal` is the complete message for a value that is not a suitable vector.
bool check_store_operands(FnCtx* c, NodeIndex call, bool fixed_width, mem::Bytes refusal, StoreOperands* out) {
  NodeIndex pn = node_child(c, call, 0);
  NodeIndex vn = node_child(c, call, 1);
  uint32_t pt = check_expr(c, pn, kNoValue);
  if (pt == kNoValue) return false;
  // The pointer is taken before the value is checked, since checking the value replaces the
  // current value.
  out->pointer = held_operand(c);
  uint32_t vt = check_expr(c, vn, kNoValue);
  if (vt == kNoValue) return false;
  if (!is_vector(c, vt) || (fixed_width && is_width_agnostic(c, vt))) {
    error_at_value(c, node_tok(c, vn), refusal);
    return false;
  }
  out->vector = vt;
  out->value = held_operand(c);
  TypeId want = pointer_type_of(c, sema::element_scalar_type(c->st, vt));
  return want != 0 && check_same_type(c, pn, want, pt);
}

}  // namespace

uint32_t lower_simd_store(FnCtx* c, NodeIndex call) {
  if (!check_intrinsic_args(c, call, mem::lit("simd.store"), 2)) return kNoValue;
  StoreOperands o{};
  if (!check_store_operands(c, call, false, mem::lit("`simd.store` needs a vector to store"), &o)) return kNoValue;
  // Store writes through the first reference and reads the second; it has no destination
  // temporary, hence the last 0.
  vector_op(c, VecOp::Store, o.vector, o.pointer, o.value, 0, 0);
  release_operands(c, {o.value, o.pointer});
  return no_value_result(c);
}

uint32_t lower_simd_load_n(FnCtx* c, NodeIndex call, uint32_t expected) {
  mem::Bytes name = mem::lit("simd.load_n");
  if (!check_intrinsic_args(c, call, name, 2)) return kNoValue;
  // A partial load works on a known number of lanes, so a width-agnostic type is refused together
  // with a missing one.
  if (!is_vector(c, expected) || is_width_agnostic(c, expected)) {
    return report_needs_vector_type(c, call, name, mem::lit("i8x32 v = simd.load_n(p, n);"));
  }
  TypeId t = expected;
  IrVarIndex d = vector_temp_of(c, t);
  TypeId p = pointer_type_of(c, sema::element_scalar_type(c->st, t));
  if (p == 0) return kNoValue;
  VecRef rp = kNoRef;
  if (!vector_operand(c, node_child(c, call, 0), p, false, &rp)) return kNoValue;
  if (!check_expr_as(c, node_child(c, call, 1), sema::kTypeUsz)) return kNoValue;
  if (on_wasm(c)) {
    // A `usz` is as wide as a pointer on wasm32 and on wasm64, so the count can be held in a
    // pointer local like the operands.
    VecRef count = held_operand(c);
    wasmcode::wasm_simd_load_n(c, t, rp, count, static_cast<int32_t>(d));
    release_operands(c, {count, rp});
    return vector_result(c, d, t);
  }
  // The count is stored in a temporary so that the lane-by-lane code can read it more than once
  // without evaluating the argument again.
  IrVarIndex n = new_temp_stored(c, sema::kTypeUsz, c->cur);
  scalarize_load_n(c, t, rp, n, sema::kTypeUsz, d);
  return vector_result(c, d, t);
}

// The operands are taken in source order: pointer, value, count. The first two are already held by
// reference when the count is checked, so the count may replace the current value.
uint32_t lower_simd_store_n(FnCtx* c, NodeIndex call) {
  if (!check_intrinsic_args(c, call, mem::lit("simd.store_n"), 3)) return kNoValue;
  StoreOperands o{};
  if (!check_store_operands(c, call, true, mem::lit("`simd.store_n` needs a vector of a fixed width to store"), &o)) {
    return kNoValue;
  }
  if (!check_expr_as(c, node_child(c, call, 2), sema::kTypeUsz)) return kNoValue;
  if (on_wasm(c)) {
    VecRef count = held_operand(c);
    IrVarIndex sink = vector_temp_of(c, o.vector);
    wasmcode::wasm_simd_store_n(c, o.vector, o.pointer, o.value, count, static_cast<int32_t>(sink));
    release_operands(c, {count, o.value, o.pointer});
    return no_value_result(c);
  }
  IrVarIndex n = new_temp_stored(c, sema::kTypeUsz, c->cur);
  // The lane-by-lane store needs a vector temporary of its own to work in; it is not a result, and
  // the call yields no value.
  IrVarIndex scratch = vector_temp_of(c, o.vector);
  scalarize_store_n(c, o.vector, o.pointer, o.value, n, sema::kTypeUsz, scratch);
  return no_value_result(c);
}

// A mask is filled from a condition and a vector from a scalar converted to its element type, so
// the two differ in how the argument is checked. The wasm path does its own checking and emission
// from the same node.
uint32_t lower_splat_value(FnCtx* c, NodeIndex node, TypeId t) {
  if (on_wasm(c)) return wasmcode::wasm_emit_splat(c, node, t);
  IrVarIndex d = vector_temp_of(c, t);
  TypeId scalar = sema::kTypeBool;
  if (sema::is_mask_type(c->st, t)) {
    if (!check_condition(c, node)) return kNoValue;
  } else {
    scalar = sema::element_scalar_type(c->st, t);
    if (!check_expr_as(c, node, scalar)) return kNoValue;
  }
  IrVarIndex s = new_temp_stored(c, scalar, c->cur);
  // Splat has no vector operands: both references are kNoRef, and the index of the scalar
  // temporary travels in the `extra` argument.
  lower_vector_op(c, VecOp::Splat, t, kNoRef, kNoRef, s, d);
  return vector_result(c, d, t);
}

uint32_t lower_simd_splat(FnCtx* c, NodeIndex call, uint32_t expected) {
  if (!check_intrinsic_args(c, call, mem::lit("simd.splat"), 1)) return kNoValue;
  if (!is_vector_or_mask(c, expected)) {
    return error_at_value(
        c, call_token(c, call),
        mem::lit("`simd.splat` needs a vector or mask type from context, as in `i8x32 v = simd.splat(x);`"));
  }
  return lower_splat_value(c, node_child(c, call, 0), expected);
}

void emit_mask_select(FnCtx* c, TypeId t, VecRef mask, VecRef x, VecRef y, IrVarIndex t1, IrVarIndex t2,
                      IrVarIndex t3) {
  // Computes (mask & x) | (~mask & y) into t3, which is right only when every mask lane is all
  // ones or all zeros. For a byte lane with x = 7 and y = 9, mask 0xFF gives 7 | 0 = 7 and mask 0
  // gives 0 | 9 = 9.
  vector_op(c, VecOp::And, t, mask, x, 0, t1);
  vector_op(c, VecOp::Andn, t, mask, y, 0, t2);
  VecRef r1 = temp_ref(c, t1);
  VecRef r2 = temp_ref(c, t2);
  vector_op(c, VecOp::Or, t, r1, r2, 0, t3);
  // All three operands are given back here, along with the two made above, so callers must not
  // release them again. The result is left as the current value, and callers only have to return
  // the type.
  release_operands(c, {r2, r1, mask, y, x});
  vector_result(c, t3, t);
}

uint32_t lower_simd_select(FnCtx* c, NodeIndex call, uint32_t expected) {
  mem::Bytes name = mem::lit("simd.select");
  if (!check_intrinsic_args(c, call, name, 3)) return kNoValue;
  // The type is taken from the second argument, the first of the two values; the first argument is
  // the mask and says nothing about the element type. When the values are masks themselves, t is a
  // mask type and serves as the selector's type too.
  uint32_t t = intrinsic_vector_type(c, call, 1, expected);
  if (t == kNoValue) return report_unknown_operands(c, call, name);
  TypeId m = sema::is_mask_type(c->st, t) ? t : sema::mask_type_of(c->st, t);
  IrVarIndex t1 = vector_temp_of(c, t);
  IrVarIndex t2 = vector_temp_of(c, t);
  IrVarIndex t3 = vector_temp_of(c, t);
  IrVarIndex mt = vector_temp_of(c, m);
  NodeIndex mn = node_child(c, call, 0);
  NodeIndex an = node_child(c, call, 1);
  NodeIndex bn = node_child(c, call, 2);
  VecRef rm = kNoRef;
  VecRef ra = kNoRef;
  VecRef rb = kNoRef;
  // The mask is evaluated first and used last, so it is copied when either value contains a call.
  // The first value only has the second one after it.
  if (!vector_operand(c, mn, m, has_call(c, an) || has_call(c, bn), &rm)) return kNoValue;
  if (!vector_operand(c, an, t, has_call(c, bn), &ra)) return kNoValue;
  if (!vector_operand(c, bn, t, false, &rb)) return kNoValue;
  // `simd.bitcast` can give a mask any bit pattern, and the bitwise select would then mix bits of
  // both values within a lane. Canon runs first for that reason; masks straight from a comparison
  // do not pass through it in `lower_simd_min_max`.
  vector_op(c, VecOp::Canon, m, rm, kNoRef, 0, mt);
  release_operands(c, {rm});
  emit_mask_select(c, t, temp_ref(c, mt), ra, rb, t1, t2, t3);
  return t;
}

uint32_t lower_simd_permute(FnCtx* c, NodeIndex call) {
  mem::Bytes name = mem::lit("simd.permute");
  if (!check_intrinsic_args(c, call, name, 2)) return kNoValue;
  uint32_t t = first_operand_vector_type(c, call, name);
  if (t == kNoValue) return kNoValue;
  sema::VectorInfo in = info_of(c, t);
  bool bytes = in.element_type == sema::kTypeU8 || in.element_type == sema::kTypeI8;
  // Both operands are judged by their type-only answers before anything is emitted. The result has
  // the table's type, so an `i8` table gives `i8` lanes even though the indices are `u8`.
  if (!bytes || is_width_agnostic(c, t) || in.element_count != 16) {
    return report_builtin_needs(c, call_token(c, call), name, mem::lit("a table of 16 `u8` or `i8` lanes"), t);
  }
  NodeIndex tn = node_child(c, call, 0);
  NodeIndex xn = node_child(c, call, 1);
  uint32_t it = expr_type(c, xn);
  bool index_ok = false;
  if (is_vector(c, it) && !is_width_agnostic(c, it)) {
    sema::VectorInfo ii = info_of(c, it);
    index_ok = ii.element_type == sema::kTypeU8 && ii.element_count == 16;
  }
  if (!index_ok) {
    // When the index operand has no known type, the message names the table's type instead, since
    // there must be a type to print.
    return report_builtin_needs(c, call_token(c, call), name, mem::lit("an index vector of 16 `u8` lanes"),
                                is_known_type(it) ? it : t);
  }
  IrVarIndex d = vector_temp_of(c, t);
  VecRef rt = kNoRef;
  VecRef rx = kNoRef;
  if (!vector_operand(c, tn, t, has_call(c, xn), &rt)) return kNoValue;
  if (!vector_operand(c, xn, it, false, &rx)) return kNoValue;
  vector_op(c, VecOp::Permute, t, rt, rx, 0, d);
  release_operands(c, {rx, rt});
  return vector_result(c, d, t);
}

uint32_t lower_simd_shuffle(FnCtx* c, NodeIndex call) {
  mem::Bytes name = mem::lit("simd.shuffle");
  uint32_t argc = node_child_count(c, call);
  // The argument count is tested here because the shared check accepts one fixed number, and a
  // shuffle takes either one vector or two before the index string.
  if (argc != 2 && argc != 3) {
    msg_begin(c);
    msg_text(c, mem::lit("`simd.shuffle` takes 2 or 3 arguments, found "));
    msg_number(c, argc);
    msg_end(c, call_token(c, call));
    return kNoValue;
  }
  bool two = argc == 3;
  uint32_t t = first_operand_vector_type(c, call, name);
  if (t == kNoValue) return kNoValue;
  if (is_width_agnostic(c, t)) {
    return report_builtin_needs(c, call_token(c, call), name, mem::lit("vectors of a fixed width"), t);
  }
  if (two) {
    uint32_t u = expr_type(c, node_child(c, call, 1));
    // An operand of undecided type passes this test and is checked against t when it is emitted;
    // only a type known to differ is refused this early.
    if (is_known_type(u) && u != t) {
      return report_builtin_needs(c, call_token(c, call), name, mem::lit("two vectors of one type"), u);
    }
  }
  NodeIndex last = node_child(c, call, argc - 1);
  uint8_t idx[64] = {};
  uint32_t length = 0;
  // Each byte of the literal is one lane index, not a digit: the bytes 3, 2, 1, 0 reverse a vector
  // of four lanes.
  if (!read_string_literal(c, last, idx, &length)) {
    return error_at_value(c, node_tok(c, last),
                          mem::lit("`simd.shuffle` needs a string literal of lane indices as its last argument"));
  }
  // A length of 0xFFFF ends the check quietly; it must not reach the comparison with the lane
  // count, which would give a message about the number of indices.
  if (length == 0xFFFF) return kNoValue;
  sema::VectorInfo in = info_of(c, t);
  uint32_t n = in.element_count;
  if (length != n) {
    msg_begin(c);
    msg_text(c, mem::lit("`simd.shuffle` needs "));
    msg_number(c, n);
    msg_text(c, mem::lit(" lane indices"));
    msg_end(c, node_tok(c, last));
    return kNoValue;
  }
  // Lanes of the second operand are numbered after those of the first. With two vectors of 4
  // lanes, 0 to 3 pick from the first, 4 to 7 from the second, and 8 is refused. The lowering
  // below depends on this range and does not check it again.
  uint32_t limit = two ? 2 * n : n;
  for (uint32_t i = 0; i < n; i++) {
    if (idx[i] < limit) continue;
    msg_begin(c);
    msg_text(c, mem::lit("lane index "));
    msg_number(c, idx[i]);
    msg_text(c, mem::lit(" is out of range: the operands have "));
    msg_number(c, limit);
    msg_text(c, mem::lit(" lanes"));
    msg_end(c, node_tok(c, last));
    return kNoValue;
  }
  if (on_wasm(c)) {
    // With one vector `rb` stays kNoRef, and `two` tells the emitter whether to read it.
    IrVarIndex d = vector_temp_of(c, t);
    VecRef ra = kNoRef;
    VecRef rb = kNoRef;
    if (!vector_operand(c, node_child(c, call, 0), t, two && has_call(c, node_child(c, call, 1)), &ra)) return kNoValue;
    if (two && !vector_operand(c, node_child(c, call, 1), t, false, &rb)) return kNoValue;
    wasmcode::wasm_simd_shuffle(c, t, ra, rb, idx, two, static_cast<int32_t>(d));
    release_operands(c, {rb, ra});
    return vector_result(c, d, t);
  }
  TypeId u8x16 = u8x16_type(c);
  if (u8x16 == sema::kNoType) return kNoValue;
  IrVarIndex d = vector_temp_of(c, t);
  IrVarIndex p1 = vector_temp_of(c, u8x16);
  IrVarIndex p2 = vector_temp_of(c, u8x16);
  NodeIndex an = node_child(c, call, 0);
  VecRef ra = kNoRef;
  VecRef rb = kNoRef;
  // The wasm path has returned by now, so the native helpers are called directly from here on.
  if (!check_vector_operand(c, an, t, two && has_call(c, node_child(c, call, 1)), &ra)) return kNoValue;
  if (two && !check_vector_operand(c, node_child(c, call, 1), t, false, &rb)) return kNoValue;
  uint64_t size = type_size(c, t);
  uint32_t eb = static_cast<uint32_t>(size / n);
  // Whether Permute exists is asked for `u8x16` and not for t, because every native path below
  // permutes bytes, whatever the lane type is. A shuffle of 4-byte lanes thus becomes a table with
  // four entries per lane.
  bool native = vector_op_native(c, VecOp::Permute, u8x16);
  if (size == 32 && native) {
    lower_shuffle_halves(c, u8x16, idx, eb, ra, rb, two, d);
  } else if (size != 16 || !native) {
    // Sizes other than 16 and 32 bytes, and targets without a native byte permute, move the lanes
    // one at a time.
    scalarize_shuffle_const(c, t, ra, rb, idx, two, d);
  } else if (!two) {
    uint8_t bytes[16];
    shuffle_table_bytes(idx, eb, 0, bytes);
    VecRef table = emit_table(c, bytes);
    lower_vector_op(c, VecOp::Permute, u8x16, ra, table, 0, d);
  } else {
    uint8_t bytes[16];
    shuffle_table_bytes(idx, eb, 1, bytes);
    VecRef first = emit_table(c, bytes);
    lower_vector_op(c, VecOp::Permute, u8x16, ra, first, 0, p1);
    shuffle_table_bytes(idx, eb, 2, bytes);
    VecRef second = emit_table(c, bytes);
    lower_vector_op(c, VecOp::Permute, u8x16, rb, second, 0, p2);
    // The two tables are complementary: where one holds a byte number, the other holds 255. So
    // each result byte comes from exactly one of the permutes and Or merges them.
    lower_vector_op(c, VecOp::Or, u8x16, p1 * 4 + 1, p2 * 4 + 1, 0, d);
  }
  return vector_result(c, d, t);
}

uint32_t lower_simd_part(FnCtx* c, NodeIndex call, uint32_t expected) {
  mem::Bytes name = mem::lit("simd.part");
  if (!check_intrinsic_args(c, call, name, 2)) return kNoValue;
  if (!is_vector(c, expected)) return report_needs_vector_type(c, call, name, mem::lit("i8x8 q = simd.part(v, 0);"));
  TypeId p = expected;
  IrVarIndex d = vector_temp_of(c, p);
  NodeIndex vn = node_child(c, call, 0);
  NodeIndex kn = node_child(c, call, 1);
  // The source is checked without an expected type, because the type from the context is that of
  // the part. Both must have the same element type; only the lane count may differ.
  uint32_t v = check_expr(c, vn, kNoValue);
  if (v == kNoValue) return kNoValue;
  if (!is_vector(c, v) || sema::element_scalar_type(c->st, v) != sema::element_scalar_type(c->st, p)) {
    return report_builtin_needs(c, node_tok(c, vn), name, mem::lit("a vector with the lanes of the part"), v);
  }
  if (report_width_agnostic(c, call, v, name) || report_width_agnostic(c, call, p, name)) return kNoValue;
  if (report_three_elements(c, call, v, name, mem::lit("vector")) ||
      report_three_elements(c, call, p, name, mem::lit("vector"))) {
    return kNoValue;
  }
  // The operand is taken now; the index after it is evaluated as a constant at compile time.
  VecRef r = held_operand(c);
  consts::ConstValue k{};
  if (!consts::eval_const_expr(c->st, c->module, kn, consts::kNoEnum, &k)) return kNoValue;
  sema::VectorInfo pi = info_of(c, p);
  // An `i32x8` holds two parts of `i32x4`, so the indices 0 and 1 are valid. A part with more
  // lanes than the source gives 0 parts, and then the test below refuses every index.
  uint32_t parts = info_of(c, v).element_count / pi.element_count;
  bool integer = k.kind == consts::kConstUntypedInt || k.kind == consts::kConstTypedInt;
  // The high word is tested as well, so a value that does not fit in the low word cannot pass by
  // its low bits alone.
  if (!integer || k.hi != 0 || k.lo >= parts) {
    msg_begin(c);
    msg_text(c, mem::lit("`simd.part` needs a constant part index below "));
    msg_number(c, parts);
    msg_end(c, node_tok(c, kn));
    return kNoValue;
  }
  // The part starts at index times its size in bytes: part 1 of type `i32x4` is at 1 * 4 * 4 = 16.
  // The range test above has to come first, because the index is cut to 32 bits here.
  uint32_t offset = static_cast<uint32_t>(k.lo) * pi.element_count * static_cast<uint32_t>(pi.element_bytes);
  if (on_wasm(c)) {
    wasmcode::wasm_extract_part(c, p, r, offset, static_cast<int32_t>(d));
    release_operands(c, {r});
    return vector_result(c, d, p);
  }
  lower_vector_op(c, VecOp::Part, p, r, kNoRef, offset, d);
  return vector_result(c, d, p);
}

uint32_t lower_simd_bitcast(FnCtx* c, NodeIndex call, uint32_t expected) {
  if (!check_intrinsic_args(c, call, mem::lit("simd.bitcast"), 1)) return kNoValue;
  if (!is_vector_or_mask(c, expected)) {
    return error_at_value(
        c, call_token(c, call),
        mem::lit("`simd.bitcast` needs a vector or mask type from context, as in `u32x4 b = simd.bitcast(v);`"));
  }
  TypeId t = expected;
  IrVarIndex d = vector_temp_of(c, t);
  NodeIndex vn = node_child(c, call, 0);
  uint32_t s = check_expr(c, vn, kNoValue);
  if (s == kNoValue) return kNoValue;
  if (!is_vector_or_mask(c, s)) {
    return error_text_type_text_value(c, mem::lit("`simd.bitcast` needs a vector or a mask, found `"), s,
                                      mem::lit("`"), node_tok(c, vn));
  }
  // Tested before the sizes, since a width-agnostic vector and a fixed one could agree in size on
  // one target without being interchangeable.
  if (is_width_agnostic(c, s) != is_width_agnostic(c, t)) {
    return error_text_type_text_value(
        c, mem::lit("`simd.bitcast` cannot convert between a width-agnostic vector and a fixed width one, found `"), s,
        mem::lit("`"), node_tok(c, vn));
  }
  if (type_size(c, s) != type_size(c, t)) {
    msg_begin(c);
    msg_text(c, mem::lit("`simd.bitcast` needs a vector or mask of the same size as `"));
    msg_type(c, t);
    msg_text(c, mem::lit("`, found `"));
    msg_type(c, s);
    msg_text(c, mem::lit("`"));
    msg_end(c, node_tok(c, vn));
    return kNoValue;
  }
  if (on_wasm(c)) {
    VecRef r = held_operand(c);
    // The held operand is an address, so loading from it as the target type reinterprets the same
    // bytes; no lane is converted. The native path gets the same effect by copying the source into
    // a temporary of type t.
    vector_op(c, VecOp::Load, t, r, kNoRef, 0, d);
    release_operands(c, {r});
    return vector_result(c, d, t);
  }
  emit_vector_copy_in(c, t, c->cur, d);
  return vector_result(c, d, t);
}

uint32_t lower_simd_lanes(FnCtx* c, NodeIndex call) {
  if (!check_intrinsic_args(c, call, mem::lit("simd.lanes"), 1)) return kNoValue;
  NodeIndex arg = node_child(c, call, 0);
  uint8_t kind = 0;
  uint32_t element = 0;
  uint32_t count = 0;
  // The argument is a type name, not an expression, so it is read from its token and is not
  // checked or evaluated. A name that does not parse as a valid vector type gets the same message
  // as any other expression.
  bool named = node_kind_at(c, arg) == front::NodeKind::IDENT &&
               sema::parse_vector_type_name(token_text_at(c, node_tok(c, arg)), &kind, &element, &count) ==
                   sema::kVectorNameValid;
  if (!named) {
    return error_at_value(c, node_tok(c, arg), mem::lit("`simd.lanes` needs a vector type, as in `simd.lanes(i8x32)`"));
  }
  // A parsed count of 0 stands for a width-agnostic type, which is counted as 32 bytes wide:
  // 16-bit elements are 2 bytes each, giving 32 / 2 = 16 lanes.
  if (count == 0) count = 32 / (sema::scalar_bits(element) / 8);
  // A usz constant: i32.const on wasm32, i64.const on wasm64.
  emit_typed_const(c, sema::kTypeUsz, count);
  return sema::kTypeUsz;
}

// ---------------------------------------------------------------------------
// Arithmetic.

uint32_t lower_simd_min_max(FnCtx* c, NodeIndex call, uint32_t expected, SimdMinMaxMode mode) {
  mem::Bytes name = mode == kSimdMin ? mem::lit("simd.min") : mem::lit("simd.max");
  if (node_child_count(c, call) == 1) {
    return unsupported_at_value(c, call_token(c, call),
                                mode == kSimdMin ? mem::lit("`simd.min` of one vector") : mem::lit("`simd.max` of one vector"));
  }
  if (!check_intrinsic_args(c, call, name, 2)) return kNoValue;
  uint32_t t = intrinsic_vector_type(c, call, 0, expected);
  // `intrinsic_vector_type` may answer with a mask type or kNoValue, and both are refused here.
  if (!is_vector(c, t)) return report_unknown_operands(c, call, name);
  sema::VectorInfo in = info_of(c, t);
  VecOp direct = mode == kSimdMin ? VecOp::Fmin : VecOp::Fmax;
  // Float vectors use the single native operation where the target has one. Everything else is
  // built from a comparison and a select, which needs the four temporaries below.
  if (in.is_float && vector_op_native(c, direct, t)) return lower_vector_pair_op(c, call, t, t, direct);
  TypeId m = sema::mask_type_of(c->st, t);
  IrVarIndex mt = vector_temp_of(c, m);
  IrVarIndex t1 = vector_temp_of(c, t);
  IrVarIndex t2 = vector_temp_of(c, t);
  IrVarIndex t3 = vector_temp_of(c, t);
  NodeIndex an = node_child(c, call, 0);
  NodeIndex bn = node_child(c, call, 1);
  VecRef ra = kNoRef;
  VecRef rb = kNoRef;
  if (!vector_operand(c, an, t, has_call(c, bn), &ra)) return kNoValue;
  if (!vector_operand(c, bn, t, false, &rb)) return kNoValue;
  if (in.is_float) {
    // The comparison is written so that a set lane picks the first operand. A comparison with NaN
    // is false, so such a lane takes the second operand: the minimum of NaN and 1 is 1, and that
    // of 1 and NaN is NaN.
    TokenKind cmp = mode == kSimdMin ? TokenKind::Lt : TokenKind::Gt;
    vector_op(c, VecOp::Fcmp, t, ra, rb, static_cast<uint32_t>(cmp), mt);
    emit_mask_select(c, t, temp_ref(c, mt), ra, rb, t1, t2, t3);
    return t;
  }
  // One greater-than comparison serves both modes. With a = 5 and b = 3 the lane is set; max
  // passes a as the value for set lanes and yields 5, while min swaps the two and yields 3. Equal
  // lanes are clear, and either operand is the same value.
  vector_op(c, VecOp::Cmpgt, t, ra, rb, 0, mt);
  if (mode == kSimdMax) {
    emit_mask_select(c, t, temp_ref(c, mt), ra, rb, t1, t2, t3);
  } else {
    emit_mask_select(c, t, temp_ref(c, mt), rb, ra, t1, t2, t3);
  }
  return t;
}

uint32_t lower_simd_sat_avg(FnCtx* c, NodeIndex call, uint32_t expected, mem::Bytes name, VecOp op) {
  if (!check_intrinsic_args(c, call, name, 2)) return kNoValue;
  uint32_t t = intrinsic_vector_type(c, call, 0, expected);
  if (!is_vector(c, t)) return report_unknown_operands(c, call, name);
  sema::VectorInfo in = info_of(c, t);
  bool ok = false;
  // The average takes unsigned lanes only. The other operations passed in take both signs, so for
  // them the element size and the float flag decide.
  if (op == VecOp::Avg) {
    ok = in.element_type == sema::kTypeU8 || in.element_type == sema::kTypeU16;
    if (!ok) return report_builtin_needs(c, call_token(c, call), name, mem::lit("vectors of `u8` or `u16` lanes"), t);
  } else {
    ok = !in.is_float && (in.element_bytes == 1 || in.element_bytes == 2);
    if (!ok) return report_builtin_needs(c, call_token(c, call), name, mem::lit("vectors of 8 or 16 bit integer lanes"), t);
  }
  return lower_vector_pair_op(c, call, t, t, op);
}

uint32_t lower_simd_narrow_sat(FnCtx* c, NodeIndex call, uint32_t expected) {
  mem::Bytes name = mem::lit("simd.narrow_sat");
  if (!check_intrinsic_args(c, call, name, 2)) return kNoValue;
  if (!is_vector(c, expected)) return report_needs_vector_type(c, call, name, mem::lit("i8x16 v = simd.narrow_sat(a, b);"));
  // Two types are needed: that of the operands comes from the first argument and that of the
  // result from the context. The latter cannot be derived, because `i16` lanes may narrow to `i8`
  // or to `u8`.
  uint32_t s = expr_type(c, node_child(c, call, 0));
  if (!is_vector(c, s)) return report_unknown_operands(c, call, name);
  TypeId r = expected;
  sema::VectorInfo si = info_of(c, s);
  sema::VectorInfo ri = info_of(c, r);
  // The source must be signed, the element size must halve and the lane count must double, so that
  // two operands fill one result: two `i16x8` give an `i8x16` or a `u8x16`, as 16 = 2 * 8. Both
  // types must also agree on being width-agnostic.
  bool pair = !si.is_float && !ri.is_float && is_signed_kind(si.element_kind) &&
              ((si.element_bytes == 2 && ri.element_bytes == 1) || (si.element_bytes == 4 && ri.element_bytes == 2)) &&
              ri.element_count == 2 * si.element_count && is_width_agnostic(c, s) == is_width_agnostic(c, r);
  if (!pair) {
    msg_begin(c);
    msg_text(c, mem::lit("`simd.narrow_sat` narrows `i16` lanes to `i8` or `u8` and `i32` lanes to `i16` or `u16`, "
                         "twice as many lanes as the operands; found `"));
    msg_type(c, s);
    msg_text(c, mem::lit("` and `"));
    msg_type(c, r);
    msg_text(c, mem::lit("`"));
    msg_end(c, call_token(c, call));
    return kNoValue;
  }
  // The sign of the result lanes selects the saturation range; the source lanes are signed in both
  // cases.
  VecOp op = is_signed_kind(ri.element_kind) ? VecOp::PackSigned : VecOp::PackUnsigned;
  return lower_vector_pair_op(c, call, s, r, op);
}

// simd.madd and simd.sad: operands of S with `element`, a result of R with
// `result_element` and 1/`ratio` of S's count.
uint32_t lower_widening_pair(FnCtx* c, NodeIndex call, uint32_t expected, mem::Bytes name, mem::Bytes example,
                             TypeId element, mem::Bytes element_text, TypeId result_element, mem::Bytes result_text,
                             uint32_t ratio, VecOp op) {
  if (!check_intrinsic_args(c, call, name, 2)) return kNoValue;
  if (!is_vector(c, expected)) return report_needs_vector_type(c, call, name, example);
  // The operand type has to come from the first argument here, since the context describes the
  // result, whose lanes are wider and fewer.
  uint32_t s = first_operand_vector_type(c, call, name);
  if (s == kNoValue) return kNoValue;
  sema::VectorInfo si = info_of(c, s);
  if (si.element_type != element) return report_builtin_needs(c, call_token(c, call), name, element_text, s);
  TypeId r = expected;
  sema::VectorInfo ri = info_of(c, r);
  // The ratio ties the two counts together: madd with ratio 2 maps `i16x8` to `i32x4` because 8 =
  // 2 * 4, and sad with ratio 8 maps `u8x16` to `u64x2` because 16 = 8 * 2.
  if (ri.element_type != result_element || si.element_count != ratio * ri.element_count) {
    return report_builtin_needs(c, call_token(c, call), name, result_text, r);
  }
  return lower_vector_pair_op(c, call, s, r, op);
}

uint32_t lower_simd_madd(FnCtx* c, NodeIndex call, uint32_t expected) {
  return lower_widening_pair(c, call, expected, mem::lit("simd.madd"), mem::lit("i32x4 v = simd.madd(a, b);"),
                             sema::kTypeI16, mem::lit("vectors of `i16` lanes"), sema::kTypeI32,
                             mem::lit("a result of `i32` lanes, half as many as the operands, from the context"), 2,
                             VecOp::Madd);
}

uint32_t lower_simd_sad(FnCtx* c, NodeIndex call, uint32_t expected) {
  return lower_widening_pair(c, call, expected, mem::lit("simd.sad"), mem::lit("u64x2 v = simd.sad(a, b);"),
                             sema::kTypeU8, mem::lit("vectors of `u8` lanes"), sema::kTypeU64,
                             mem::lit("a result of `u64` lanes, one for eight bytes, from the context"), 8, VecOp::Sad);
}

uint32_t lower_simd_mul_hi(FnCtx* c, NodeIndex call, uint32_t expected, SimdMulHiMode mode) {
  mem::Bytes name = mode == kSimdMulHi ? mem::lit("simd.mul_hi") : mem::lit("simd.mul_hi_round");
  if (!check_intrinsic_args(c, call, name, 2)) return kNoValue;
  uint32_t t = intrinsic_vector_type(c, call, 0, expected);
  if (!is_vector(c, t)) return report_unknown_operands(c, call, name);
  TypeId e = sema::element_scalar_type(c->st, t);
  // The rounding form exists for `i16` only. The plain form also takes `u16`, and the sign of the
  // lanes picks the operation, because the high half of a product differs between signed and
  // unsigned factors.
  if (mode == kSimdMulHiRound) {
    if (e != sema::kTypeI16) return report_builtin_needs(c, call_token(c, call), name, mem::lit("vectors of `i16` lanes"), t);
    return lower_vector_pair_op(c, call, t, t, VecOp::MulhiRound);
  }
  if (e != sema::kTypeI16 && e != sema::kTypeU16) {
    return report_builtin_needs(c, call_token(c, call), name, mem::lit("vectors of `i16` or `u16` lanes"), t);
  }
  return lower_vector_pair_op(c, call, t, t, e == sema::kTypeI16 ? VecOp::MulhiSigned : VecOp::MulhiUnsigned);
}

uint32_t lower_simd_abs(FnCtx* c, NodeIndex call, uint32_t expected) {
  mem::Bytes name = mem::lit("simd.abs");
  if (!check_intrinsic_args(c, call, name, 1)) return kNoValue;
  uint32_t t = intrinsic_vector_type(c, call, 0, expected);
  if (!is_vector(c, t)) {
    return error_at_value(c, call_token(c, call), mem::lit("`simd.abs` needs a vector operand whose type is known here"));
  }
  TypeId e = sema::element_scalar_type(c->st, t);
  // Unsigned, 64-bit and float lanes are refused here, so the Abs operation sees only these three
  // signed types.
  if (e != sema::kTypeI8 && e != sema::kTypeI16 && e != sema::kTypeI32) {
    return report_builtin_needs(c, call_token(c, call), name, mem::lit("a vector of `i8`, `i16` or `i32` lanes"), t);
  }
  IrVarIndex d = vector_temp_of(c, t);
  VecRef r = kNoRef;
  if (!vector_operand(c, node_child(c, call, 0), t, false, &r)) return kNoValue;
  vector_op(c, VecOp::Abs, t, r, kNoRef, 0, d);
  release_operands(c, {r});
  return vector_result(c, d, t);
}

// ---------------------------------------------------------------------------
// Masks and reductions.

uint32_t lower_simd_bits(FnCtx* c, NodeIndex call) {
  mem::Bytes name = mem::lit("simd.bits");
  if (!check_intrinsic_args(c, call, name, 1)) return kNoValue;
  TypeId m = 0;
  VecRef r = kNoRef;
  // The mask is checked and taken before the width is judged, because its type is only known then.
  if (!check_mask_operand(c, call, 0, name, &m, &r)) return kNoValue;
  if (report_width_agnostic(c, call, m, name)) return kNoValue;
  if (on_wasm(c)) {
    wasmcode::wasm_simd_mask_query(c, m, r, wasmcode::WasmMaskQuery::Bits);
    release_operands(c, {r});
    return sema::kTypeU64;
  }
  // The reduction leaves the lanes as bits of a `u64` in the current value, one bit per lane. The
  // other mask queries and `simd.store_bits` start from the same form.
  lower_vector_reduce(c, m, r);
  return sema::kTypeU64;
}

namespace {

// A mask query on wasm: u64 results as i64, truths as i32.
uint32_t wasm_mask_query(FnCtx* c, TypeId m, VecRef r, SimdMaskQuery mode) {
  // Count is the default, with a `u64` result; any and all change the result type to `bool` along
  // with the query, so type and query must be kept in step.
  wasmcode::WasmMaskQuery q = wasmcode::WasmMaskQuery::Count;
  uint32_t result = sema::kTypeU64;
  switch (mode) {
    case kSimdCount:
      break;
    case kSimdAny:
      q = wasmcode::WasmMaskQuery::Any;
      result = sema::kTypeBool;
      break;
    case kSimdAll:
      q = wasmcode::WasmMaskQuery::All;
      result = sema::kTypeBool;
      break;
    case kSimdFirst:
      q = wasmcode::WasmMaskQuery::First;
      break;
  }
  wasmcode::wasm_simd_mask_query(c, m, r, q);
  release_operands(c, {r});
  return result;
}

}  // namespace

uint32_t lower_simd_mask_query(FnCtx* c, NodeIndex call, mem::Bytes name, SimdMaskQuery mode) {
  if (!check_intrinsic_args(c, call, name, 1)) return kNoValue;
  TypeId m = 0;
  VecRef r = kNoRef;
  if (!check_mask_operand(c, call, 0, name, &m, &r)) return kNoValue;
  // Only the first-lane query is refused for a width-agnostic mask: its answer is a lane number,
  // and the lane count when nothing is set.
  if (mode == kSimdFirst && report_width_agnostic(c, call, m, name)) return kNoValue;
  if (on_wasm(c)) return wasm_mask_query(c, m, r, mode);
  // A native count works on the mask in memory, so it is tried before the mask is reduced to bits.
  if (mode == kSimdCount && vector_op_native(c, VecOp::Count, m)) {
    IrIndex address = operand_value(c, r);
    c->cur = emit_vop(c, VecOp::Count, m, address, 0, 0);
    c->cur_hi = 0;
    return sema::kTypeU64;
  }
  uint32_t n = info_of(c, m).element_count;
  lower_vector_reduce(c, m, r);
  IrIndex x = c->cur;
  switch (mode) {
  case kSimdCount: c->cur = lower_popcount(c, x); break;
  case kSimdAny:
  case kSimdAll: {
    // All lanes are set when the bits equal n ones, which is 15 for 4 lanes. A shift by 64 is
    // undefined in C++, so 64 lanes take the full word directly. The any query compares with 0
    // instead.
    uint64_t all = n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    IrIndex k = emit_const_u64(c, mode == kSimdAny ? 0 : all);
    Cond cond = mode == kSimdAny ? Cond::Ne : Cond::Eq;
    c->cur = emit_cmp(c, cond, x, k);
    c->cur_hi = 0;
    return sema::kTypeBool;
  }
  case kSimdFirst: {
    // Setting bit n as a stop makes an empty mask answer n: with 8 lanes and no bit set, the value
    // is 256, which has 8 trailing zeros. A set lane lies below the stop and is found first. The
    // shift needs n to be less than 64.
    IrIndex k = emit_const_u64(c, uint64_t{1} << n);
    IrIndex v = emit_bin(c, TokenKind::Pipe, kKindU64, x, k);
    c->cur = lower_ctz(c, v, 64);
    break;
  }
  }
  c->cur_hi = 0;
  return sema::kTypeU64;
}

// `simd.store_bits` takes `wr` on its buffer, so the shared argument check,
// which refuses every access mode, does not apply: the count, then the
// modes argument by argument.
int check_store_bits_args(FnCtx* c, NodeIndex call) {
  mem::Bytes name = mem::lit("simd.store_bits");
  // A wrong count goes to the shared check for its usual message. With three arguments that check
  // is not called, since it would refuse the `wr` on the buffer.
  if (node_child_count(c, call) != 3) return check_intrinsic_args(c, call, name, 3);
  if (node_child_mode(c, call, 0) != front::kAccessWr) {
    msg_begin(c);
    msg_text(c, mem::lit("the first argument of `simd.store_bits` is written, so it is passed as `wr`"));
    msg_end(c, node_tok(c, node_child(c, call, 0)));
    return 0;
  }
  for (uint32_t i = 1; i < 3; i++) {
    if (node_child_mode(c, call, i) == front::kAccessPlain) continue;
    report_named(c, node_tok(c, node_child(c, call, i)), name, mem::lit(" takes access modes only on its first argument"));
    // The report's own result is dropped, because the caller tests this function for 0.
    return 0;
  }
  return 1;
}

// The address of byte pos x scale + add of the buffer whose data pointer
// `data` holds. The base is read before the index is computed: the baseline
// generator takes an element's index from the value just computed and its
// base from an older one.
IrIndex store_bits_byte_address(FnCtx* c, IrVarIndex data, IrVarIndex pos, uint32_t scale, uint32_t add) {
  IrIndex base = u64_temp_load(c, data);
  IrIndex index = emit_bin_u64_const(c, TokenKind::Star, u64_temp_load(c, pos), scale);
  // The addition is left out for the first byte. With pos 3, scale 2 and add 1, the address is
  // that of byte 3 * 2 + 1 = 7.
  if (add > 0) index = emit_bin_u64_const(c, TokenKind::Plus, index, add);
  return emit_elem(c, 0, base, index, 1);
}

// One store of the whole bit set as a u16 (16 lanes) or u32 (32 lanes) at
// byte pos x n / 8.
void store_bits_whole(FnCtx* c, IrVarIndex data, IrVarIndex pos, IrVarIndex bits, uint32_t n) {
  // Writes the same bytes as `store_bits_bytes`, but only on a little-endian target, where the low
  // byte of the value comes first. With 16 lanes and pos 3 the store covers bytes 6 and 7. The
  // address is emitted before the value, as the store expects.
  IrIndex address = store_bits_byte_address(c, data, pos, n / 8, 0);
  IrIndex value = u64_temp_load(c, bits);
  emit_store(c, n == 16 ? sema::kTypeU16 : sema::kTypeU32, address, value, 0);
}

// Byte pos x n / 8 + i gets bits 8i to 8i + 7, for 8, 16 or 32 lanes.
void store_bits_bytes(FnCtx* c, IrVarIndex data, IrVarIndex pos, IrVarIndex bits, uint32_t n) {
  // Shifting and masking fix the byte order whatever the target's own order is. With 32 lanes, i =
  // 3 shifts by 24 and stores bits 24 to 31 in the last of the four bytes. The bits are loaded
  // again from their temporary on each pass.
  for (uint32_t i = 0; i < n / 8; i++) {
    IrIndex address = store_bits_byte_address(c, data, pos, n / 8, i);
    IrIndex value = u64_temp_load(c, bits);
    if (i > 0) value = emit_bin_u64_const(c, TokenKind::Shr, value, 8 * i);
    value = emit_bin_u64_const(c, TokenKind::Amp, value, 255);
    emit_store(c, sema::kTypeU8, address, value, 0);
  }
}

// 2 or 4 lanes share a byte: read it, replace the n bits at bit offset
// pos x n, write it back. The merged byte is kept in a temporary so that the
// store reads its address before its value.
void store_bits_sub_byte(FnCtx* c, IrVarIndex data, IrVarIndex pos, IrVarIndex bits, uint32_t n) {
  // With n = 4 and pos = 3 the first bit is 12, so the byte is 12 >> 3 = 1 and the shift 12 & 7 =
  // 4. An old byte 0xA5 and bits 0x3 give 0x05 | 0x30 = 0x35. Groups of 2 or 4 bits do not cross a
  // byte boundary; 3 would, and is refused earlier.
  IrIndex base = u64_temp_load(c, data);
  IrIndex first_bit = emit_bin_u64_const(c, TokenKind::Star, u64_temp_load(c, pos), n);
  IrIndex byte = emit_bin_u64_const(c, TokenKind::Shr, first_bit, 3);
  IrVarIndex address = u64_temp_stored(c, emit_elem(c, 0, base, byte, 1));
  IrIndex bit = emit_bin_u64_const(c, TokenKind::Star, u64_temp_load(c, pos), n);
  IrVarIndex shift = u64_temp_stored(c, emit_bin_u64_const(c, TokenKind::Amp, bit, 7));
  // `emit_load` reads from the address in the current value, so the saved address is put there
  // first. It is kept in a temporary because the store at the end needs it again.
  c->cur = u64_temp_load(c, address);
  c->cur_hi = 0;
  IrIndex old = emit_load(c, sema::kTypeU8, 0);
  IrIndex ones = emit_const_u64(c, (uint64_t{1} << n) - 1);
  IrIndex field_shift = u64_temp_load(c, shift);
  IrIndex field = emit_bin_u64(c, TokenKind::Shl, ones, field_shift);
  // Complementing the shifted field gives ones everywhere but in this group's bits, so the
  // neighbouring groups in the byte survive the And.
  IrIndex keep = emit_un(c, kUnComplement, field);
  IrIndex kept = emit_bin_u64(c, TokenKind::Amp, old, keep);
  IrIndex value = u64_temp_load(c, bits);
  IrIndex value_shift = u64_temp_load(c, shift);
  // The bits are not masked to n before the shift, so this relies on the reduction leaving
  // everything above the last lane clear; a stray bit would spill into the next group.
  IrIndex moved = emit_bin_u64(c, TokenKind::Shl, value, value_shift);
  IrVarIndex merged = u64_temp_stored(c, emit_bin_u64(c, TokenKind::Pipe, kept, moved));
  IrIndex target = u64_temp_load(c, address);
  IrIndex merged_value = u64_temp_load(c, merged);
  emit_store(c, sema::kTypeU8, target, merged_value, 0);
}

namespace {

// `simd.store_bits` on wasm after its buffer: the slice's pointer and
// length are on the stack; the length is not consulted.
uint32_t wasm_store_bits(FnCtx* c, NodeIndex call, mem::Bytes name) {
  // The length lies on top of the stack and is dropped first, so that the pointer beneath it is
  // what the next line takes.
  wasmcode::wasm_emit_op(c, 0x1a);
  VecRef buffer = wasmcode::wasm_take_ptr_local_set(c);
  if (!check_expr_as(c, node_child(c, call, 1), sema::kTypeUsz)) return kNoValue;
  VecRef group = held_operand(c);
  TypeId m = 0;
  VecRef r = kNoRef;
  if (!check_mask_operand(c, call, 2, name, &m, &r)) return kNoValue;
  if (report_width_agnostic(c, call, m, name)) return kNoValue;
  if (report_three_elements(c, call, m, name, mem::lit("mask"))) return kNoValue;
  wasmcode::wasm_simd_store_bits(c, m, buffer, group, r);
  release_operands(c, {r, group, buffer});
  return no_value_result(c);
}

}  // namespace

uint32_t lower_simd_store_bits(FnCtx* c, NodeIndex call) {
  mem::Bytes name = mem::lit("simd.store_bits");
  if (!check_store_bits_args(c, call)) return kNoValue;
  // The buffer is checked as a `[]u8` with write access, which leaves the slice's pointer in the
  // low word. That word is saved before the position is checked, because each argument replaces
  // the current value.
  if (!check_arg_access(c, node_child(c, call, 0), slice_type_of(c, sema::kTypeU8), front::kAccessWr)) {
    return kNoValue;
  }
  if (on_wasm(c)) return wasm_store_bits(c, call, name);
  IrVarIndex data = u64_temp_stored(c, c->cur);
  if (!check_expr_as(c, node_child(c, call, 1), sema::kTypeUsz)) return kNoValue;
  IrVarIndex pos = u64_temp_stored(c, c->cur);
  TypeId m = 0;
  VecRef r = kNoRef;
  if (!check_mask_operand(c, call, 2, name, &m, &r)) return kNoValue;
  if (report_width_agnostic(c, call, m, name)) return kNoValue;
  // A three-lane mask has to be refused before the lane count chooses a path, since
  // `store_bits_sub_byte` works only for counts that divide a byte evenly.
  if (report_three_elements(c, call, m, name, mem::lit("mask"))) return kNoValue;
  // The mask is reduced after the buffer and the position are saved, so all three values are in
  // temporaries and can be reloaded in the order each store needs.
  lower_vector_reduce(c, m, r);
  IrVarIndex bits = u64_temp_stored(c, c->cur);
  uint32_t n = info_of(c, m).element_count;
  const sema::CompileState* st = c->st;
  bool x64 = st->target == config::TargetKind::WindowsX64 || st->target == config::TargetKind::LinuxX64;
  // The single wide store needs a little-endian target that accepts unaligned addresses, hence the
  // x64 test, and it is not used when the scalar option is set. Fewer than 8 lanes share a byte; 8
  // lanes, and wider masks elsewhere, are written byte by byte.
  if ((n == 16 || n == 32) && x64 && st->options.simd_scalar == 0) {
    store_bits_whole(c, data, pos, bits, n);
  } else if (n < 8) {
    store_bits_sub_byte(c, data, pos, bits, n);
  } else {
    store_bits_bytes(c, data, pos, bits, n);
  }
  return no_value_result(c);
}

uint32_t lower_simd_sum(FnCtx* c, NodeIndex call, SimdSumMode mode) {
  mem::Bytes name = mode == kSimdSum ? mem::lit("simd.sum") : mem::lit("simd.sum_wide");
  if (!check_intrinsic_args(c, call, name, 1)) return kNoValue;
  NodeIndex vn = node_child(c, call, 0);
  // The type-only answer lets the temporary for a float sum be reserved before the operand is
  // emitted. It may be undecided, in which case the temporary is made later from the checked type;
  // `have_temp` records which happened.
  uint32_t early = expr_type(c, vn);
  IrVarIndex d = 0;
  bool have_temp = false;
  if (is_vector(c, early) && sema::is_float_vector(c->st, early)) {
    d = vector_temp_of(c, early);
    have_temp = true;
  }
  uint32_t v = check_expr(c, vn, kNoValue);
  if (v == kNoValue) return kNoValue;
  if (!is_vector(c, v)) return report_builtin_needs(c, node_tok(c, vn), name, mem::lit("a vector"), v);
  bool is_float = sema::is_float_vector(c->st, v);
  if (mode == kSimdSumWide && is_float) {
    return report_builtin_needs(c, node_tok(c, vn), name, mem::lit("an integer vector"), v);
  }
  // A plain integer sum returns the element type for any lane count, so a width-agnostic vector is
  // accepted there. Float sums and wide sums need a fixed width.
  if ((is_float || mode == kSimdSumWide) && report_width_agnostic(c, call, v, name)) return kNoValue;
  if (report_three_elements(c, call, v, name, mem::lit("vector"))) return kNoValue;
  VecRef r = held_operand(c);
  TypeId e = sema::element_scalar_type(c->st, v);
  if (on_wasm(c)) {
    if (is_float) {
      if (!have_temp) d = vector_temp_of(c, v);
      wasmcode::wasm_simd_float_sum(c, v, r, static_cast<int32_t>(d));
    } else {
      wasmcode::wasm_simd_int_sum(c, v, r, mode == kSimdSumWide);
    }
    release_operands(c, {r});
    if (mode == kSimdSum) return e;
    // A wide sum has its own result type, derived from the vector, whereas the plain sum keeps the
    // element type. The native path below ends with the same choice, and the two must stay equal.
    return sema::vector_sum_type(c->st, v, true);
  }
  if (is_float) {
    if (!have_temp) d = vector_temp_of(c, v);
    // The native operation leaves its sum in lane 0 of d, which is then loaded as a scalar.
    // Without it the lanes are added one by one, with d as working space.
    if (vector_op_native(c, VecOp::Fsum, v)) {
      lower_vector_op(c, VecOp::Fsum, v, r, kNoRef, 0, d);
      c->cur = emit_element_load(c, d * 4 + 1, 0, e);
    } else {
      c->cur = scalarize_float_sum(c, v, r, d);
    }
    c->cur_hi = 0;
    return e;
  }
  c->cur = scalarize_int_sum(c, v, r, mode == kSimdSumWide);
  c->cur_hi = 0;
  if (mode == kSimdSum) return e;
  return sema::vector_sum_type(c->st, v, true);
}

}  // namespace check
