// The constant checks of vector arithmetic whose right operand is a
// `simd.splat` of a constant or a vector literal: they fold the constants
// with the evaluator's checks of constant operations.
#include "consts/eval.h"
#include "sema/compile_state.h"
#include "sema/vector.h"

namespace sema {

namespace {

using sema::CompileState;
using front::TokenKind;

// The range test relies on `TokenKind` listing the arithmetic operators in one unbroken run from
// `Plus` to `Slash`; reordering the enum changes what passes.
bool is_arith_operator(uint8_t op) {
  return op >= static_cast<uint8_t>(TokenKind::Plus) && op <= static_cast<uint8_t>(TokenKind::Slash);
}

}  // namespace

// False also covers the cases with nothing to check: another kind of operator, or a right operand
// that is not a splat.
bool check_splat_binary(CompileState* st, front::FileIndex module, front::TokenIndex report_token, uint8_t op,
                        uint32_t left, uint32_t right, TypeId element) {
  if (!is_arith_operator(op)) return false;
  front::NodeIndex c = splat_argument(st, module, right);
  if (c == kNotSplat) return false;
  return consts::check_const_binary(st, module, report_token, op, left, c, consts::numeric_kind_of_type(element));
}

// Unlike `check_splat_binary`, this passes `op` on unfiltered and needs no left operand, so the
// caller decides which operators get here.
bool check_splat_divisor(CompileState* st, front::FileIndex module, front::TokenIndex report_token, uint8_t op,
                         uint32_t right, TypeId element) {
  front::NodeIndex c = splat_argument(st, module, right);
  if (c == kNotSplat) return false;
  return consts::check_const_divisor(st, module, report_token, op, c, consts::numeric_kind_of_type(element));
}

// Recurses through nested literals down to single elements, handing `left` on unchanged; with
// three elements, a true result on the second leaves the third unchecked.
bool check_vector_literal_constants(CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                                    uint8_t op, uint32_t left, uint32_t right, TypeId element, bool divisor) {
  const front::ParseTree* t = &st->file_view.ptr[module].tree;
  if (is_vector_literal_call(st, module, right)) {
    uint32_t args = front::node_c(t, right);
    // A zero `args` means there is no argument list, so it must not reach `list_count`; the loop
    // then runs zero times.
    uint32_t n = args == 0 ? 0 : front::list_count(t, args);
    for (uint32_t i = 0; i < n; i++) {
      uint32_t arg = front::arg_node(front::list_item(t, args, i));
      if (check_vector_literal_constants(st, module, report_token, op, left, arg, element, divisor)) return true;
    }
    return false;
  }
  // Comes after the literal test, which has already taken the calls that are vector literals; the
  // remaining calls are not checked, even as elements.
  if (front::node_kind(t, right) == front::NodeKind::CALL) return false;
  uint8_t kind = consts::numeric_kind_of_type(element);
  if (divisor) return consts::check_const_divisor(st, module, report_token, op, right, kind);
  return consts::check_const_binary(st, module, report_token, op, left, right, kind);
}

}  // namespace sema
