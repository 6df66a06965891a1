// The integer operations of constant expressions on 128-bit payloads, without
// diagnostics: the evaluator and constant folding word the messages from the
// status these return.
//
// Untyped operations are exact in 128 bits and fail on overflow; typed ones
// compute on the low 64-bit words, wrap to the kind's width and never
// overflow.
#pragma once

#include <cstdint>

#include "exact/int128.h"
#include "front/lexer.h"

namespace consts {

// Outcome of one integer operation.
enum IntOpStatus : uint8_t {
  kIntOpOk = 0,
  // `/` or `%` with a zero divisor.
  kIntOpDivideByZero = 1,
  // An untyped result outside -2^127 .. 2^127 - 1.
  kIntOpOverflow = 2,
  // An untyped shift count outside 0 .. 127.
  kIntOpShiftCount = 3,
  // The operator is not an arithmetic or bitwise operator.
  kIntOpNotArithmetic = 4,
};

// One arithmetic or bitwise operator (`+ - * / % & | ^ << >>`) on two
// untyped integers.
uint32_t int_op_untyped(front::TokenKind op, const Int128& a, const Int128& b, Int128* out);

// The same operators on two values of integer kind `kind` whose width is
// `width` bits (8, 16, 32 or 64), given as their low 64-bit words. The result
// is reduced to the kind (int_extend_to_width).
uint32_t int_op_typed(front::TokenKind op, uint32_t kind, uint32_t width, uint64_t x, uint64_t y,
                      Int128* out);

// Whether a comparison (`< > == != <= >=`) holds for the outcome of i128_cmp.
bool compare_holds(front::TokenKind op, int sign);

// Whether op is one of the six comparisons.
bool is_comparison_op(front::TokenKind op);

}  // namespace consts
