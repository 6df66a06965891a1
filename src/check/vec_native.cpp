/*
 * Tells a code generator whether it can emit a vector operation directly, by indexing a table with
 * the operation's number and testing one bit per element width. The table's rows and its list of
 * operations are expanded from the same definition list, so a compile-time check can prove that
 * row i belongs to operation i.
 */
#include "check/vec_native.h"

namespace check {

namespace {

struct NativeRow {
  uint8_t x86_int_v1;
  uint8_t x86_int_v3;
  uint8_t x86_float;
  uint8_t a64_int;
  uint8_t a64_float;
};

constexpr NativeRow kNativeRows[] = {
#define VEC_NATIVE(op, x1, x3, xf, ai, af) {x1, x3, xf, ai, af},
#include "check/vec_native.def"
#undef VEC_NATIVE
};

constexpr VecOp kNativeOps[] = {
#define VEC_NATIVE(op, x1, x3, xf, ai, af) VecOp::op,
#include "check/vec_native.def"
#undef VEC_NATIVE
};

constexpr bool rows_in_op_order() {
  for (uint32_t i = 0; i < sizeof(kNativeOps) / sizeof(kNativeOps[0]); i++) {
    if (static_cast<uint32_t>(kNativeOps[i]) != i) return false;
  }
  // Order alone would accept a list cut short, so the row count is tied to Permute as well.
  return sizeof(kNativeOps) / sizeof(kNativeOps[0]) == static_cast<uint32_t>(VecOp::Permute) + 1;
}
static_assert(rows_in_op_order(), "vec_native.def must have one row per VecOp, in VecOp order");

// The column bit of an element width; 0 for a width no vector has.
uint8_t width_bit(uint32_t bits) {
  switch (bits) {
  case 8: return 1;
  case 16: return 2;
  case 32: return 4;
  case 64: return 8;
  }
  return 0;
}

}  // namespace

bool x86_vector_op_native(config::X86Level level, VecOp op, uint32_t bits, bool is_float) {
  const NativeRow& row = kNativeRows[static_cast<uint32_t>(op)];
  // The level matters for integer elements only; float elements share one column.
  uint8_t set = is_float ? row.x86_float : level == config::X86Level::V3 ? row.x86_int_v3 : row.x86_int_v1;
  return (set & width_bit(bits)) != 0;
}

bool arm64_vector_op_native(VecOp op, uint32_t bits, bool is_float) {
  const NativeRow& row = kNativeRows[static_cast<uint32_t>(op)];
  return ((is_float ? row.a64_float : row.a64_int) & width_bit(bits)) != 0;
}

}  // namespace check
