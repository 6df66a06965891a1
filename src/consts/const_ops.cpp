/*
 * Computes the integer operators of constant expressions and answers with a status instead of a
 * message. int_op_untyped works on full 128-bit values and reports results that do not fit, while
 * int_op_typed works on 64-bit words and hands its raw result to int_extend_to_width, which wraps
 * it to the kind. Comparisons take a separate path: the caller orders the operands with i128_cmp,
 * and compare_holds reads the sign.
 */
#include "consts/const_ops.h"

#include "consts/const_value.h"

namespace consts {

using front::TokenKind;

uint32_t int_op_untyped(TokenKind op, const Int128& a, const Int128& b, Int128* out) {
  *out = Int128{0, 0};
  switch (op) {
  case TokenKind::Plus: return i128_add(a, b, out) ? kIntOpOk : kIntOpOverflow;
  case TokenKind::Minus: return i128_sub(a, b, out) ? kIntOpOk : kIntOpOverflow;
  case TokenKind::Star: return i128_mul_checked(a, b, out) ? kIntOpOk : kIntOpOverflow;
  case TokenKind::Slash:
    if (b.lo == 0 && b.hi == 0) return kIntOpDivideByZero;
    return i128_div_checked(a, b, out) ? kIntOpOk : kIntOpOverflow;
  case TokenKind::Percent:
    if (b.lo == 0 && b.hi == 0) return kIntOpDivideByZero;
    // Unlike division, the remainder needs no overflow status: its magnitude is below the
    // divisor's, and -2^127 % -1 is 0.
    i128_rem(a, b, out);
    return kIntOpOk;
  case TokenKind::Amp: i128_and(a, b, out); return kIntOpOk;
  case TokenKind::Pipe: i128_or(a, b, out); return kIntOpOk;
  case TokenKind::Caret: i128_xor(a, b, out); return kIntOpOk;
  case TokenKind::Shl:
  case TokenKind::Shr: {
    // A negative count has a nonzero high word, so this one test refuses -1 as well as 128.
    if (b.hi != 0 || b.lo > 127) return kIntOpShiftCount;
    if (op == TokenKind::Shr) {
      i128_sar(a, b.lo, out);
      return kIntOpOk;
    }
    return i128_shl_checked(a, b.lo, out) ? kIntOpOk : kIntOpOverflow;
  }
  default: return kIntOpNotArithmetic;
  }
}

uint32_t int_op_typed(TokenKind op, uint32_t kind, uint32_t width, uint64_t x, uint64_t y,
                      Int128* out) {
  *out = Int128{0, 0};
  bool is_signed = int_kind_is_signed(kind);
  int64_t sx = static_cast<int64_t>(x);
  int64_t sy = static_cast<int64_t>(y);
  uint64_t r = 0;
  switch (op) {
  // Unsigned arithmetic wraps without undefined behaviour, and the low bits are right for every
  // width: for u8, 200 + 100 gives 300 here and 44 after the reduction at the end.
  case TokenKind::Plus: r = x + y; break;
  case TokenKind::Minus: r = x - y; break;
  case TokenKind::Star: r = x * y; break;
  case TokenKind::Amp: r = x & y; break;
  case TokenKind::Pipe: r = x | y; break;
  case TokenKind::Caret: r = x ^ y; break;
  case TokenKind::Slash:
    if (y == 0) return kIntOpDivideByZero;
    // The minimum divided by -1 wraps to the minimum instead of trapping.
    if (!is_signed) r = x / y;
    else if (sy == -1) r = 0 - x;
    else r = static_cast<uint64_t>(sx / sy);
    break;
  case TokenKind::Percent:
    if (y == 0) return kIntOpDivideByZero;
    // INT64_MIN % -1 is undefined in C++, so a divisor of -1 is split off for signed kinds; its
    // remainder is 0 for any dividend.
    if (!is_signed) r = x % y;
    else if (sy == -1) r = 0;
    else r = static_cast<uint64_t>(sx % sy);
    break;
  case TokenKind::Shl:
  case TokenKind::Shr: {
    // The count is taken modulo the width; a negative count of a signed kind
    // is read as its 64-bit pattern, so -1 shifts an i32 by 31.
    uint64_t n = y % width;
    // n is below the width, so at most 63, which keeps the C++ shifts defined. The right shifts
    // need operands already extended to 64 bits for their kind, or wrong bits would move in from
    // above.
    if (op == TokenKind::Shl) r = x << n;
    else if (is_signed) r = static_cast<uint64_t>(sx >> n);
    else r = x >> n;
    break;
  }
  default: return kIntOpNotArithmetic;
  }
  int_extend_to_width(kind, width, r, out);
  return kIntOpOk;
}

bool is_comparison_op(TokenKind op) {
  return op == TokenKind::Lt || op == TokenKind::Gt || op == TokenKind::EqEq ||
         op == TokenKind::BangEq || op == TokenKind::LtEq || op == TokenKind::GtEq;
}

bool compare_holds(TokenKind op, int sign) {
  if (op == TokenKind::Lt) return sign < 0;
  if (op == TokenKind::Gt) return sign > 0;
  if (op == TokenKind::EqEq) return sign == 0;
  if (op == TokenKind::BangEq) return sign != 0;
  if (op == TokenKind::LtEq) return sign <= 0;
  // GtEq, and any other operator.
  return sign >= 0;
}

}  // namespace consts
