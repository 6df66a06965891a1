// Expansions of the sums, partial loads and stores and constant shuffles.
#include "check/vec_scalarize.h"

#include "sema/compile_state.h"
#include "sema/vector.h"

namespace check {

using front::TokenKind;

namespace {

// An arithmetic kind is a type's distance from kTypeI8, the form in which emit_bin takes it.
constexpr uint32_t kKindI64 = sema::kTypeI64 - sema::kTypeI8;
constexpr uint32_t kKindU64 = sema::kTypeU64 - sema::kTypeI8;

// An i64 temporary holding all ones when count > i, else 0.
IrVarIndex count_mask(FnCtx* c, IrVarIndex count, TypeId count_type, uint32_t i) {
  IrIndex n = load_temp(c, count, count_type);
  IrIndex k = emit_const_u64(c, i);
  // With count 3, elements 0, 1 and 2 get all ones and element 3 gets 0. The comparison is
  // unsigned, so a count above the element count simply selects every element.
  IrIndex above = emit_cmp(c, Cond::Ugt, n, k);
  IrIndex mask = emit_un(c, 0, above);
  return new_temp_stored(c, sema::kTypeI64, mask);
}

// `address` when the mask is all ones, the address of `var` plus `offset`
// when it is 0: ((address - other) & mask) + other, with no branch.
IrIndex select_address(FnCtx* c, IrIndex address, IrVarIndex var, uint32_t offset, IrVarIndex mask) {
  IrIndex other = var_address_plus(c, var, offset);
  // The difference may wrap, which does no harm in 64 bits. With address 1000 and other 5000 it is
  // -4000: a full mask gives -4000 + 5000 = 1000, a zero mask gives 5000.
  IrIndex diff = emit_bin(c, TokenKind::Minus, kKindU64, address, other);
  IrIndex m = load_temp(c, mask, sema::kTypeI64);
  IrIndex kept = emit_bin(c, TokenKind::Amp, kKindU64, diff, m);
  IrIndex again = var_address_plus(c, var, offset);
  return emit_bin(c, TokenKind::Plus, kKindU64, kept, again);
}

}  // namespace

IrIndex scalarize_int_sum(FnCtx* c, TypeId t, VecRef ref, bool wide) {
  sema::VectorInfo in{};
  sema::vector_info(c->st, t, &in);
  uint32_t w = static_cast<uint32_t>(in.element_bytes);
  uint32_t kind = in.element_kind;
  // Adding in 64 bits keeps carries that the element type would lose: `u8` elements 200 and 100
  // give 300.
  if (wide) kind = in.is_signed ? kKindI64 : kKindU64;
  IrIndex s = emit_element_load(c, ref, 0, in.element_type);
  for (uint32_t i = 1; i < in.element_count; i++) {
    IrIndex e = emit_element_load(c, ref, i * w, in.element_type);
    s = emit_bin(c, TokenKind::Plus, kind, s, e);
  }
  return s;
}

IrIndex scalarize_float_sum(FnCtx* c, TypeId t, VecRef ref, IrVarIndex scratch) {
  sema::VectorInfo in{};
  sema::vector_info(c->st, t, &in);
  uint32_t w = static_cast<uint32_t>(in.element_bytes);
  VecRef source = ref;
  // For 8 elements h runs 4, 2, 1. The first round reads the operand, later ones the scratch.
  // Working in place is sound because step i writes slot i after reading it, and later steps of
  // the round read only higher slots. The element count must be a power of two and at least 2, or
  // elements would be missed.
  for (uint32_t h = in.element_count / 2; h != 0; h /= 2) {
    for (uint32_t i = 0; i < h; i++) {
      IrIndex dst = var_address_plus(c, scratch, i * w);
      IrIndex x = emit_element_load(c, source, i * w, in.element_type);
      IrIndex y = emit_element_load(c, source, (i + h) * w, in.element_type);
      IrIndex sum = emit_fop(c, FloatOp::Arith, in.float_format, x, y, static_cast<uint32_t>(TokenKind::Plus));
      emit_element_store(c, dst, in.element_type, sum);
    }
    source = scratch * 4 + 1;
  }
  return emit_element_load(c, scratch * 4 + 1, 0, in.element_type);
}

void scalarize_load_n(FnCtx* c, TypeId t, VecRef pointer, IrVarIndex count, TypeId count_type,
                      IrVarIndex destination) {
  sema::VectorInfo in{};
  sema::vector_info(c->st, t, &in);
  uint32_t w = static_cast<uint32_t>(in.element_bytes);
  for (uint32_t i = 0; i < in.element_count; i++) {
    uint32_t off = i * w;
    IrVarIndex m = count_mask(c, count, count_type, i);
    IrIndex dst = var_address_plus(c, destination, off);
    IrIndex src = emit_add_offset(c, operand_value(c, pointer), off);
    // The load happens for every element, so one past the count needs a readable address: its own
    // slot in the destination.
    c->cur = select_address(c, src, destination, off, m);
    c->cur_hi = 0;
    IrIndex e = emit_load(c, in.integer_type, 0);
    IrIndex mv = load_temp(c, m, sema::kTypeI64);
    // A redirected load returns whatever the slot held, so the mask clears it to 0. Loading as the
    // integer type lets the AND work on the bits of float elements too.
    IrIndex kept = emit_bin(c, TokenKind::Amp, kKindU64, e, mv);
    emit_element_store(c, dst, in.integer_type, kept);
  }
}

void scalarize_store_n(FnCtx* c, TypeId t, VecRef pointer, VecRef source, IrVarIndex count, TypeId count_type,
                       IrVarIndex scratch) {
  sema::VectorInfo in{};
  sema::vector_info(c->st, t, &in);
  uint32_t w = static_cast<uint32_t>(in.element_bytes);
  for (uint32_t i = 0; i < in.element_count; i++) {
    uint32_t off = i * w;
    IrVarIndex m = count_mask(c, count, count_type, i);
    IrIndex dst = emit_add_offset(c, operand_value(c, pointer), off);
    // Every skipped element is written to offset 0 of the scratch, so one element's room is enough
    // and its content means nothing afterwards.
    IrIndex address = select_address(c, dst, scratch, 0, m);
    IrIndex e = emit_element_load(c, source, off, in.integer_type);
    emit_element_store(c, address, in.integer_type, e);
  }
}

void scalarize_shuffle_const(FnCtx* c, TypeId t, VecRef a, VecRef b, const uint8_t* indexes, bool two,
                             IrVarIndex destination) {
  sema::VectorInfo in{};
  sema::vector_info(c->st, t, &in);
  uint32_t w = static_cast<uint32_t>(in.element_bytes);
  uint32_t n = in.element_count;
  for (uint32_t i = 0; i < n; i++) {
    IrIndex dst = var_address_plus(c, destination, i * w);
    uint32_t k = indexes[i];
    VecRef source = a;
    // With n = 4, index 6 picks element 2 of `b`. Without `two` the index is used as it stands and
    // must be below n. The destination must not overlap an operand, because its early elements are
    // written before later ones are read.
    if (two && k >= n) {
      source = b;
      k -= n;
    }
    IrIndex e = emit_element_load(c, source, k * w, in.integer_type);
    emit_element_store(c, dst, in.integer_type, e);
  }
}

}  // namespace check
