// The constant-expression evaluator and its integer operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "consts/const_ops.h"
#include "consts/const_value.h"
#include "consts/eval.h"
#include "program.h"
#include "run_command.h"
#include "sema/scalar.h"

namespace consts_eval_test {
namespace {

using namespace consts;
using front::TokenKind;
using i128 = __int128;
using u128 = unsigned __int128;

// All 128 bits set, shifted right once in unsigned form, is 2^127 - 1. The minimum is derived from
// it because its own magnitude, 2^127, is not representable.
constexpr i128 kMax128 = static_cast<i128>(~static_cast<u128>(0) >> 1);
constexpr i128 kMin128 = -kMax128 - 1;

i128 host(const Int128& v) {
  return static_cast<i128>((static_cast<u128>(static_cast<uint64_t>(v.hi)) << 64) | v.lo);
}
// Splits into the low word first and then the high word, the inverse of host. -1 becomes a low
// word of all ones and a high word of -1.
Int128 from_host(i128 v) {
  return Int128{static_cast<uint64_t>(v), static_cast<int64_t>(static_cast<u128>(v) >> 64)};
}

// The random tests pick from this list with rng() % 10, so an operator added here stays untested
// until those bounds change too.
constexpr TokenKind kArithOps[] = {TokenKind::Plus, TokenKind::Minus, TokenKind::Star,
                                   TokenKind::Slash, TokenKind::Percent, TokenKind::Amp,
                                   TokenKind::Pipe, TokenKind::Caret, TokenKind::Shl,
                                   TokenKind::Shr};

// The reference of one untyped operation, computed on the host's 128-bit
// integers with its own overflow tests.
uint32_t reference_untyped(TokenKind op, i128 a, i128 b, i128* r) {
  *r = 0;
  // On overflow the builtins leave a wrapped number in *r. The test therefore looks at the result
  // only when the status is kIntOpOk.
  switch (op) {
  case TokenKind::Plus: return __builtin_add_overflow(a, b, r) ? kIntOpOverflow : kIntOpOk;
  case TokenKind::Minus: return __builtin_sub_overflow(a, b, r) ? kIntOpOverflow : kIntOpOk;
  case TokenKind::Star: return __builtin_mul_overflow(a, b, r) ? kIntOpOverflow : kIntOpOk;
  case TokenKind::Slash:
    if (b == 0) return kIntOpDivideByZero;
    // The quotient would be 2^127, one above the maximum. The test stands before the division
    // because the host's own division is undefined for this pair.
    if (a == kMin128 && b == -1) return kIntOpOverflow;
    *r = a / b;
    return kIntOpOk;
  // Any remainder by -1 is 0, so the minimum % -1 is a valid result here although the matching
  // division overflows. It is answered without the host's %, which is undefined for that pair.
  case TokenKind::Percent:
    if (b == 0) return kIntOpDivideByZero;
    *r = b == -1 ? 0 : a % b;
    return kIntOpOk;
  case TokenKind::Amp: *r = a & b; return kIntOpOk;
  case TokenKind::Pipe: *r = a | b; return kIntOpOk;
  case TokenKind::Caret: *r = a ^ b; return kIntOpOk;
  case TokenKind::Shl:
  case TokenKind::Shr: {
    // The range is checked on the full 128-bit count. Narrowed first, a count of 2^32 would become
    // 0 and pass.
    if (b < 0 || b > 127) return kIntOpShiftCount;
    int n = static_cast<int>(b);
    if (op == TokenKind::Shr) {
      *r = a >> n;
      return kIntOpOk;
    }
    // a * 2^n fits exactly when a lies in [-2^(127-n), 2^(127-n) - 1];
    // for n = 0 every a does.
    if (n == 0) {
      *r = a;
      return kIntOpOk;
    }
    // For n = 127 the limit is 1, so only -1 and 0 pass: -1 << 127 is the minimum, and 1 << 127
    // overflows. For n = 0 the limit itself would be 2^127, which does not fit, hence the separate
    // branch above.
    i128 limit = static_cast<i128>(static_cast<u128>(1) << (127 - n));
    if (a < -limit || a > limit - 1) return kIntOpOverflow;
    *r = static_cast<i128>(static_cast<u128>(a) << n);
    return kIntOpOk;
  }
  default: return kIntOpNotArithmetic;
  }
}

// The reference of one typed operation in the fixed-width types of the host,
// computed in unsigned form (U) with the signed type S for division and right
// shifts. x and y are the low words of values of the kind.
template <typename U, typename S>
uint32_t reference_typed(TokenKind op, uint64_t x64, uint64_t y64, i128* r) {
  // Unsigned kinds pass the same type for U and S. The cast of -1 then gives the largest value and
  // the comparison is false.
  constexpr bool is_signed = static_cast<S>(-1) < 0;
  constexpr uint64_t width = sizeof(U) * 8;
  U x = static_cast<U>(x64), y = static_cast<U>(y64);
  S sx = static_cast<S>(x), sy = static_cast<S>(y);
  U v = 0;
  switch (op) {
  case TokenKind::Plus: v = static_cast<U>(x + y); break;
  case TokenKind::Minus: v = static_cast<U>(x - y); break;
  // The product is formed in 64 unsigned bits because two uint16_t operands would be promoted to
  // int and could overflow it. 65535 * 65535 is 0xfffe0001, whose low 16 bits give 1.
  case TokenKind::Star: v = static_cast<U>(static_cast<uint64_t>(x) * y); break;
  case TokenKind::Amp: v = x & y; break;
  case TokenKind::Pipe: v = x | y; break;
  case TokenKind::Caret: v = x ^ y; break;
  case TokenKind::Slash:
    if (y == 0) return kIntOpDivideByZero;
    // Dividing by -1 is done as an unsigned negation, so the minimum maps to itself: -128 / -1 as
    // i8 gives 128, which is -128 again. The host's signed division of the 32- or 64-bit minimum
    // by -1 is undefined.
    if (is_signed && sy == static_cast<S>(-1)) v = static_cast<U>(U(0) - x);
    else if (is_signed) v = static_cast<U>(sx / sy);
    else v = x / y;
    break;
  case TokenKind::Percent:
    if (y == 0) return kIntOpDivideByZero;
    // The remainder needs the same exception, since the host computes it together with the
    // quotient that does not fit.
    if (is_signed && sy == static_cast<S>(-1)) v = 0;
    else if (is_signed) v = static_cast<U>(sx % sy);
    else v = x % y;
    break;
  case TokenKind::Shl:
  case TokenKind::Shr: {
    // The count is the 64-bit pattern of y (sign-extended for signed kinds)
    // modulo the width.
    uint64_t count = is_signed ? static_cast<uint64_t>(static_cast<int64_t>(sy)) : y64;
    // A signed count of -1 is all ones in 64 bits, which modulo 32 is 31, so i32(1) << -1 sets the
    // top bit. Reducing the count also keeps the host's own shifts below the width, where they are
    // defined.
    count %= width;
    // The left shift runs in 64 bits and is cut to U afterwards, so bits pushed out of a narrow
    // type are simply lost. The right shift of a signed kind uses sx to bring in copies of the
    // sign.
    if (op == TokenKind::Shl) v = static_cast<U>(static_cast<uint64_t>(x) << count);
    else if (is_signed) v = static_cast<U>(sx >> count);
    else v = static_cast<U>(x >> count);
    break;
  }
  default: return kIntOpNotArithmetic;
  }
  *r = is_signed ? static_cast<i128>(static_cast<S>(v)) : static_cast<i128>(v);
  return kIntOpOk;
}

uint32_t reference_typed_kind(uint32_t kind, uint32_t width, TokenKind op, uint64_t x, uint64_t y,
                              i128* r) {
  // The width is consulted only for isz and usz, whose size depends on the target; the other kinds
  // fix their host type alone.
  switch (kind) {
  case sema::kScalarI8: return reference_typed<uint8_t, int8_t>(op, x, y, r);
  case sema::kScalarI16: return reference_typed<uint16_t, int16_t>(op, x, y, r);
  case sema::kScalarI32: return reference_typed<uint32_t, int32_t>(op, x, y, r);
  case sema::kScalarU8: return reference_typed<uint8_t, uint8_t>(op, x, y, r);
  case sema::kScalarU16: return reference_typed<uint16_t, uint16_t>(op, x, y, r);
  case sema::kScalarU32: return reference_typed<uint32_t, uint32_t>(op, x, y, r);
  case sema::kScalarU64: return reference_typed<uint64_t, uint64_t>(op, x, y, r);
  case sema::kScalarUsz:
    return width == 32 ? reference_typed<uint32_t, uint32_t>(op, x, y, r)
                       : reference_typed<uint64_t, uint64_t>(op, x, y, r);
  case sema::kScalarIsz:
    return width == 32 ? reference_typed<uint32_t, int32_t>(op, x, y, r)
                       : reference_typed<uint64_t, int64_t>(op, x, y, r);
  // Of the ten kinds only i64 has no case of its own and ends up here. A new kind would silently
  // be treated as i64.
  default: return reference_typed<uint64_t, int64_t>(op, x, y, r);
  }
}

// Operands that reach the interesting edges: small values, powers of two and
// their neighbours, the extremes.
i128 interesting_i128(std::mt19937_64& rng) {
  switch (rng() % 6) {
  case 0: return static_cast<i128>(rng() % 21) - 10;
  case 1: {
    // n stops at 126 because 2^127 is not a positive value of the type. Adding -1, 0 or 1 and
    // sometimes negating reaches both sides of each power, the places where an overflow test goes
    // wrong by one.
    int n = static_cast<int>(rng() % 127);
    i128 p = static_cast<i128>(static_cast<u128>(1) << n);
    i128 v = p + static_cast<i128>(rng() % 3) - 1;
    return (rng() & 1) ? -v : v;
  }
  case 2: return (rng() & 1) ? kMax128 - static_cast<i128>(rng() % 3) : kMin128 + static_cast<i128>(rng() % 3);
  case 3: return static_cast<i128>(static_cast<int64_t>(rng()));
  // Values from 0 to 139 lie on both sides of 127, so as right operands of a shift they give valid
  // and refused counts alike.
  case 4: return static_cast<i128>(rng() % 140);
  default: return static_cast<i128>((static_cast<u128>(rng()) << 64) | rng());
  }
}

TEST(IntOpUntyped, MatchesHostReferenceOnRandomOperands) {
  // The seed is fixed, so the case number in a failure message finds the same operands again on
  // the next run.
  std::mt19937_64 rng(0x5eed1234);
  for (int i = 0; i < 200000; i++) {
    TokenKind op = kArithOps[rng() % 10];
    i128 a = interesting_i128(rng), b = interesting_i128(rng);
    i128 expected = 0;
    uint32_t expected_status = reference_untyped(op, a, b, &expected);
    Int128 out;
    uint32_t status = int_op_untyped(op, from_host(a), from_host(b), &out);
    ASSERT_EQ(status, expected_status) << int(op) << " case " << i;
    if (status == kIntOpOk) {
      ASSERT_TRUE(host(out) == expected) << int(op) << " case " << i;
    }
  }
}

TEST(IntOpTyped, MatchesFixedWidthArithmeticOnEveryKind) {
  std::mt19937_64 rng(42);
  for (uint32_t kind = 0; kind < 10; kind++) {
    for (uint32_t width_case = 0; width_case < 2; width_case++) {
      // scalar_bits gives isz and usz their 64-bit size, which makes a second pass necessary for
      // those two kinds alone.
      uint32_t width = sema::scalar_bits(kind);
      // isz and usz also run at the 32 bits of wasm32.
      if (width_case == 1) {
        if (kind != sema::kScalarIsz && kind != sema::kScalarUsz) continue;
        width = 32;
      }
      for (int i = 0; i < 20000; i++) {
        TokenKind op = kArithOps[rng() % 10];
        // Operands as the payloads of typed values: reduced to the kind first.
        uint64_t raw_x = (rng() & 1) ? rng() : rng() % 70 - 35u;
        uint64_t raw_y = (rng() & 3) == 0 ? rng() : rng() % 70 - 35u;
        Int128 x, y;
        // int_op_typed and the reference both expect low words already extended to the kind. A raw
        // pattern with stray high bits would be no value of the kind, and the two could differ for
        // that reason alone.
        int_extend_to_width(kind, width, raw_x, &x);
        int_extend_to_width(kind, width, raw_y, &y);
        i128 expected = 0;
        uint32_t expected_status = reference_typed_kind(kind, width, op, x.lo, y.lo, &expected);
        Int128 out;
        uint32_t status = int_op_typed(op, kind, width, x.lo, y.lo, &out);
        ASSERT_EQ(status, expected_status) << kind << " " << int(op);
        if (status == kIntOpOk) {
          ASSERT_TRUE(host(out) == expected)
              << "kind " << kind << " width " << width << " op " << int(op) << " x " << x.lo
              << " y " << y.lo;
        }
      }
    }
  }
}


using test_support::Program;

std::string decimal(const ConstValue& v) {
  // The digits may lie in this local buffer, so they are copied into a string before the function
  // returns.
  uint8_t buf[I128_DECIMAL_MAX];
  mem::Bytes t = i128_to_decimal(const_value_payload(v), buf);
  return std::string(reinterpret_cast<const char*>(t.ptr), t.len);
}

// What a constant is, as a test reads it: "untyped 5", "i8 -128", "bool true",
// "float -1.5", "enum Color 2".
std::string describe(const Program& p, const ConstValue& v) {
  switch (static_cast<ConstKind>(v.kind)) {
  // The word "untyped" keeps a plain 5 apart from a 5 with a type, so a test that expects the one
  // fails on the other.
  case kConstUntypedInt: return "untyped " + decimal(v);
  case kConstTypedInt: {
    mem::Bytes n = sema::scalar_name(v.int_kind);
    return std::string(reinterpret_cast<const char*>(n.ptr), n.len) + " " + decimal(v);
  }
  case kConstBool: return v.lo ? "bool true" : "bool false";
  // A float constant is not held as a number: lo is the index of its literal token and int_kind
  // serves as the minus sign. The text is therefore printed as the source has it, 1.50 and not
  // 1.5, and p must be the program the value came from.
  case kConstFloatLiteral: return std::string("float ") + (v.int_kind ? "-" : "") + p.token_text(uint32_t(v.lo));
  // The enum's name is found through its module and node, and the number is printed as it is. It
  // need not belong to a variant, so "enum Color 5" is possible with three variants.
  case kConstEnumValue: {
    const sema::EnumTable& en = p.st_const()->decls.enums;
    mem::Bytes n = sema::node_name(p.st_const(), en.module[v.enum_type], en.node[v.enum_type]);
    return "enum " + std::string(reinterpret_cast<const char*>(n.ptr), n.len) + " " + std::to_string(v.lo);
  }
  }
  // Reached by a kind the switch does not list. The text equals no expected value, so such a
  // constant fails its test.
  return "?";
}

struct EvalCase {
  const char* source;
  // The constant K of the source: its value, or "" when it fails.
  const char* value;
  // The one diagnostic expected ("line:column: text"), or "" for none.
  const char* message;
};

// Each case gets a fresh Program, so names and messages of one source do not reach the next.
// collect has to return true for the failing rows too; their errors are read from messages().
void run_cases(const EvalCase* cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const EvalCase& c = cases[i];
    SCOPED_TRACE(c.source);
    Program p;
    ASSERT_TRUE(p.collect(c.source));
    std::vector<std::string> expected;
    if (c.message[0] != 0) expected.push_back(c.message);
    // The whole list is compared, so a second message that merely follows from the first error
    // fails the case as well.
    EXPECT_EQ(p.messages(), expected);
    if (c.value[0] != 0) {
      // The state is asserted before the value is read, because a failed constant has no value to
      // describe.
      ASSERT_EQ(p.const_state("K"), sema::kDeclDone);
      EXPECT_EQ(describe(p, p.const_value("K")), c.value);
    } else {
      EXPECT_EQ(p.const_state("K"), sema::kDeclFailed);
    }
  }
}

TEST(EvalConstExpr, UntypedIntegersAreExact) {
  // Computation errors of a binary operator point at the operator, and errors of a literal at the
  // literal: in `K :: 1 << 127;` the `<<` stands in column 8. Division rounds toward zero, so -7 /
  // 2 is -3, whereas -1 >> 1 stays -1.
  const EvalCase cases[] = {
      {"K :: 1 << 126;", "untyped 85070591730234615865843651857942052864", ""},
      {"K :: 1 << 127;", "", "1:8: the constant `1 << 127` is too large to compute"},
      {"K :: -1 << 127;", "untyped -170141183460469231731687303715884105728", ""},
      {"K :: 1 << 128;", "", "1:8: the shift count 128 is outside 0 to 127"},
      {"K :: 1 >> -1;", "", "1:8: the shift count -1 is outside 0 to 127"},
      // Literals stop at 2^64 - 1; larger constants are computed.
      {"M :: (1 << 126) - 1 + (1 << 126);\nK :: M + 1;", "",
       "2:8: the constant `170141183460469231731687303715884105727 + 1` is too large to compute"},
      {"M :: -1 << 127;\nK :: -M;", "",
       "2:6: the constant `-(-170141183460469231731687303715884105728)` is too large to compute"},
      {"M :: -1 << 127;\nK :: M / -1;", "",
       "2:8: the constant `-170141183460469231731687303715884105728 / -1` is too large to compute"},
      {"M :: -1 << 127;\nK :: M - 1;", "",
       "2:8: the constant `-170141183460469231731687303715884105728 - 1` is too large to compute"},
      {"M :: -1 << 127;\nK :: M % -1;", "untyped 0", ""},
      {"K :: 18446744073709551615 * 9223372036854775807;",
       "untyped 170141183460469231704017187605319778305", ""},
      {"K :: 18446744073709551615 * 18446744073709551615;", "",
       "1:27: the constant `18446744073709551615 * 18446744073709551615` is too large to compute"},
      {"K :: 18446744073709551616;", "", "1:6: `18446744073709551616` is too large for any integer type"},
      {"K :: -1 >> 1;", "untyped -1", ""},
      {"K :: -7 / 2;", "untyped -3", ""},
      {"K :: -7 % 2;", "untyped -1", ""},
      {"K :: 7 % -2;", "untyped 1", ""},
      {"K :: 5 / 0;", "", "1:8: division by zero in a constant expression"},
      {"K :: 5 % (3 - 3);", "", "1:8: division by zero in a constant expression"},
      {"K :: ~0;", "untyped -1", ""},
      {"K :: 0xF0 & 0x3C | 1 ^ 3;", "untyped 50", ""},
      {"K :: 'a' + '\\n';", "untyped 107", ""},
      {"K :: '\\x4';", "", "1:6: `\\x` needs two hexadecimal digits"},
      {"K :: '\\q';", "", "1:6: unknown escape `\\q`"},
      {"K :: 'ab';", "", "1:6: a character literal is one byte, found 2"},
  };
  run_cases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(EvalConstExpr, TypedIntegersWrapToTheirWidth) {
  // An untyped value must fit the type it meets, so u8(300) and u8(1) + 300 are errors. A value
  // that already has a type wraps instead: i8(u8(200)) is -56, and u8(0) - 1 is 255. The rows
  // check both rules, with the untyped operand on either side.
  const EvalCase cases[] = {
      {"K :: i8(127) + 1;", "i8 -128", ""},
      {"K :: u8(0) - 1;", "u8 255", ""},
      {"K :: i32(-2147483648) / -1;", "i32 -2147483648", ""},
      {"K :: i32(-2147483648) % -1;", "i32 0", ""},
      {"K :: i32(1) << 33;", "i32 2", ""},
      {"K :: i32(-8) >> 1;", "i32 -4", ""},
      {"K :: u32(2147483648) >> 31;", "u32 1", ""},
      {"K :: i32(1) << -1;", "i32 -2147483648", ""},
      {"K :: -i8(-128);", "i8 -128", ""},
      {"K :: ~u8(0);", "u8 255", ""},
      {"K :: u64(0) - 1;", "u64 18446744073709551615", ""},
      {"K :: i64(-9223372036854775807 - 1) - 1;", "i64 9223372036854775807", ""},
      {"K :: u16(65535) * u16(65535);", "u16 1", ""},
      {"K :: i8(7) / 0;", "", "1:12: division by zero in a constant expression"},
      {"K :: u8(1) + 300;", "", "1:14: `300` does not fit in `u8`"},
      {"K :: -1 + u8(1);", "", "1:6: `-1` does not fit in `u8`"},
      {"K :: i32(1) + i64(1);", "", "1:13: `+` needs operands of the same type, found `i32` and `i64`"},
      {"K :: u8(3) < 300;", "", "1:14: `300` does not fit in `u8`"},
      {"K :: u64(18446744073709551615) > 1;", "bool true", ""},
      {"K :: u8(300);", "", "1:9: `300` does not fit in `u8`"},
      {"K :: u8(-1);", "", "1:9: `-1` does not fit in `u8`"},
      {"K :: i8(u8(200));", "i8 -56", ""},
      {"K :: u8(i32(-1));", "u8 255", ""},
      {"K :: u8(true);", "u8 1", ""},
      {"K :: i32(1.5);", "", "1:10: cannot convert a float to `i32`"},
      {"K :: f32(1);", "", "1:9: this is not a constant expression"},
      {"K :: bool(1);", "", "1:10: this is not a constant expression"},
      {"K :: u8(1, 2);", "", "1:8: a conversion to `u8` takes one value"},
      {"K :: u64(-1);", "", "1:10: `-1` does not fit in `u64`"},
      {"K :: u8(wr x);", "", "1:12: a conversion takes no access modes"},
      {"K :: u8(..x);", "", "1:11: not supported by the stage-0 backend yet: spread arguments"},
  };
  run_cases(cases, sizeof(cases) / sizeof(cases[0]));
}

// Long float literals around the largest f64 (about 1.8e308): a text of
// up to 308 characters before its point stays finite, one of 309 may not,
// and exponents, underscores and leading zeros count as written.
TEST(EvalConstExpr, LongFloatLiteralsAreRefusedOnlyWhenTheyOverflow) {
  struct LongCase {
    std::string literal;
    bool fits;
  };
  const std::string nines308(308, '9');
  const std::string zeros308(308, '0');
  // The number of digits alone does not decide at 309: a 1 with 308 zeros is 1e308 and fits, while
  // a 2 with 308 zeros does not. Leading zeros and underscores add length but no size, so rows
  // with them sit on both sides of the limit.
  const LongCase cases[] = {
      {nines308 + ".5", true},
      {"9" + nines308 + ".0", false},
      {"1" + zeros308 + ".0", true},
      {"2" + zeros308 + ".0", false},
      {"17" + std::string(307, '0') + ".0", true},
      {"18" + std::string(307, '0') + ".0", false},
      {"0" + nines308 + ".5", true},
      {"00" + nines308 + "9.5", false},
      {"1_" + std::string(307, '0') + ".0", true},
      {"2_" + std::string(308, '0') + ".0", false},
      {"1.0e308", true},
      {"1.0e309", false},
      {"0.001e311", true},
      {"0.001e312", false},
      // Exponents on both sides of the quick bound (digits before the point
      // plus the exponent at most 308) and of the largest f64.
      {"99e306", true},
      {"9.9e307", true},
      {"17.9e307", true},
      {"1_0e307", true},
      {"179769313486231570e291", true},
      {"1.8e308", false},
      {"0.5e309", false},
      {"1e+308", true},
      {"1E309", false},
      {"1e-400", true},
      {"1e000308", true},
      {"1e0000309", false},
      {"1e-0000309", true},
  };
  for (const LongCase& c : cases) {
    // The trace shows only the first 24 characters and the length, since a whole literal can run
    // past 300.
    SCOPED_TRACE(c.literal.substr(0, 24) + " (" + std::to_string(c.literal.size()) + " bytes)");
    Program p;
    ASSERT_TRUE(p.collect("K :: " + c.literal + ";"));
    if (c.fits) {
      EXPECT_EQ(p.messages(), std::vector<std::string>{});
      ASSERT_EQ(p.const_state("K"), sema::kDeclDone);
      // describe prints the token's text, so this checks that the literal is kept as written. It
      // says nothing about the converted number.
      EXPECT_EQ(describe(p, p.const_value("K")), "float " + c.literal);
    } else {
      EXPECT_EQ(p.messages(), std::vector<std::string>{"1:6: `" + c.literal + "` does not fit in `f64`"});
      EXPECT_EQ(p.const_state("K"), sema::kDeclFailed);
    }
  }
}

TEST(EvalConstExpr, BoolsFloatsAndOperatorsThatDoNotApply) {
  // The two minus signs of -(-1.50) cancel in the sign flag and leave the text 1.50. 1e-400 is
  // accepted although it is below the smallest f64, while 1e400 is refused. The short-circuit rows
  // use an unknown name or a division by zero that would be reported if evaluated.
  const EvalCase cases[] = {
      {"K :: true && !false;", "bool true", ""},
      {"K :: true == false;", "bool false", ""},
      {"K :: 3 <= 3 && 4 != 5;", "bool true", ""},
      // The right side of a decided && or || is not evaluated.
      {"K :: false && nothing;", "bool false", ""},
      {"K :: true || 1 / 0 == 1;", "bool true", ""},
      {"K :: true && nothing;", "", "1:14: unknown name `nothing`"},
      {"K :: 1 && true;", "", "1:6: expected `bool`, found an integer"},
      {"K :: !1;", "", "1:7: expected `bool`, found an integer"},
      {"K :: -true;", "", "1:6: `-` cannot be applied to `bool`"},
      {"K :: true < false;", "", "1:11: `<` cannot be applied to `bool`"},
      {"K :: true + 1;", "", "1:11: `+` needs operands of the same type, found `bool` and an integer"},
      {"K :: 1.5;", "float 1.5", ""},
      {"K :: -1.5;", "float -1.5", ""},
      {"K :: -(-1.50);", "float 1.50", ""},
      {"K :: 1e-400;", "float 1e-400", ""},
      {"K :: 1e400;", "", "1:6: `1e400` does not fit in `f64`"},
      {"K :: ~1.5;", "", "1:6: `~` cannot be applied to a float"},
      {"K :: 1.5 + 1.0;", "",
       "1:10: not supported by the stage-0 backend yet: arithmetic on float constants"},
      {"K :: 1.5 < 2.0;", "",
       "1:10: not supported by the stage-0 backend yet: arithmetic on float constants"},
      {"K :: 1 .. 2;", "",
       "1:8: not supported by the stage-0 backend yet: a range outside `for ... in`, an index and a `match` pattern"},
      {"K :: \"text\";", "", "1:6: this is not a constant expression"},
  };
  run_cases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(EvalConstExpr, EnumValuesAndConversions) {
  // Variants count from 0, so blue is 2. A bare .red takes its enum from the other side of ==, on
  // either side, and is an error when alone. Conversion from an integer goes by the u32 range and
  // not by the variants: Color(5) is accepted, and i64(-1) wraps to 4294967295.
  const EvalCase cases[] = {
      {"enum Color { red, green, blue }\nK :: Color.blue;", "enum Color 2", ""},
      {"enum Color { red, green, blue }\nK :: .red == Color.green;", "bool false", ""},
      {"enum Color { red, green, blue }\nK :: Color.green == .green;", "bool true", ""},
      {"enum Color { red, green, blue }\nK :: .red;", "",
       "2:6: the type of this enum value is not known here; name the enum, as in `Color.red`"},
      {"enum Color { red, green, blue }\nK :: Color.pink;", "", "2:11: `Color` has no variant `pink`"},
      {"enum Color { red, green, blue }\nK :: .pink != Color.red;", "", "2:6: `Color` has no variant `pink`"},
      {"enum Color { red, green, blue }\nK :: u8(Color.blue);", "u8 2", ""},
      {"enum Color { red, green, blue }\nK :: Color(5);", "enum Color 5", ""},
      {"enum Color { red, green, blue }\nK :: Color(i64(-1));", "enum Color 4294967295", ""},
      {"enum Color { red, green, blue }\nK :: Color(4294967296);", "",
       "2:12: `4294967296` does not fit in `u32`"},
      {"enum Color { red, green, blue }\nK :: Color(true);", "", "2:12: cannot convert `bool` to `Color`"},
      {"enum Color { red, green, blue }\nK :: Color(1.5);", "", "2:12: cannot convert a float to `Color`"},
      {"enum Color { red, green, blue }\nK :: Color(1, 2);", "", "2:11: a conversion to `Color` takes one value"},
      {"enum Color { red, green, blue }\nK :: Color(Color.red);", "",
       "2:17: cannot convert `Color` to `Color`"},
      {"enum Color { red, green, blue }\nK :: Color.red < Color.blue;", "",
       "2:16: `<` cannot be applied to `Color`"},
      {"enum Color { red, green, blue }\nenum Size { small }\nK :: Color.red == Size.small;", "",
       "3:16: `==` needs operands of the same type, found `Color` and `Size`"},
      {"enum Color { red, green, blue }\nK :: Color.red + 1;", "",
       "2:16: `+` needs operands of the same type, found `Color` and an integer"},
      {"enum Big { a, b, c }\nK :: u8(Big(300));", "", "2:12: the enum value 300 does not fit in `u8`"},
  };
  run_cases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(EvalConstExpr, NamesAndSizes) {
  // The record places i8 at 0, i64 at 8 and u16 at 16, and the end at 18 is rounded up to the
  // alignment of 8, which gives 24. When K depends on a failed B, only B's own error is reported,
  // although K fails too.
  const EvalCase cases[] = {
      {"A :: 40;\nK :: A + 2;", "untyped 42", ""},
      // Declaration order follows the dependencies, not the text.
      {"K :: B * 2;\nB :: i16(-3);", "i16 -6", ""},
      {"K :: nothing;", "", "1:6: unknown name `nothing`"},
      {"rec R { i32 a; }\nK :: R;", "", "2:6: `R` is a type, not a constant"},
      {"i32 f() { ret 0; }\nK :: f;", "", "2:6: `f` is a function; the address of a function is not a constant"},
      {"rec R { i8 a; i64 b; u16 c; }\nK :: size_of(R);", "untyped 24", ""},
      {"rec R { i8 a; i64 b; u16 c; }\nK :: align_of(R);", "untyped 8", ""},
      {"K :: size_of(u32);", "untyped 4", ""},
      {"K :: size_of(u32, u8);", "", "1:13: `size_of` takes one type name"},
      {"K :: size_of(1);", "", "1:14: `size_of` takes a type name"},
      {"K :: align_of(out u8);", "", "1:19: `align_of` takes no access modes"},
      {"B :: 1 / 0;\nK :: B + 1;", "", "1:8: division by zero in a constant expression"},
      {"K :: K + 1;", "", "1:1: constant `K` is defined in terms of itself"},
  };
  run_cases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(EvalConstExpr, QualifiedNamesThroughUse) {
  Program p;
  // Given a map, collect takes several modules by file name. The constants refer to m.zr by the
  // module name m.
  ASSERT_TRUE(p.collect(std::map<std::string, std::string>{
      {"main.zr",
       "use m;\nK :: m.LIMIT + 1;\nC :: m.Color.blue;\nH :: m.HIDDEN;\nD :: m.Color(1);\n"},
      {"m.zr", "pub LIMIT :: u16(9);\npub enum Color { red, blue }\nHIDDEN :: 3;\n"},
  }));
  // The u16 of LIMIT comes along through the module boundary, so the untyped 1 adapts to it and K
  // is a u16 as well.
  EXPECT_EQ(describe(p, p.const_value("K")), "u16 10");
  EXPECT_EQ(describe(p, p.const_value("C")), "enum Color 1");
  EXPECT_EQ(describe(p, p.const_value("D")), "enum Color 1");
  EXPECT_EQ(p.const_state("H"), sema::kDeclFailed);
  // HIDDEN has a value that could be computed; only the lack of `pub` makes H fail. The position
  // is that of the dot in the using module, not that of the declaration in m.zr.
  std::vector<std::string> expected = {"4:7: `m.HIDDEN` is not `pub`"};
  EXPECT_EQ(p.messages(), expected);
}

// ---------------------------------------------------------------------------
// Differential tests: thousands of random constant expressions evaluated
// through the loaded program and compared with independent references.

// The reference for untyped expressions: exact integers in python3, with its
// own parser of the expression text (operator levels of the language: `* / %
// << >> &` bind tighter than `+ - | ^`, all left-associative).
constexpr const char* kPythonReference = R"PY(
import sys
LO, HI = -(1 << 127), (1 << 127) - 1
LEVEL = {'*': 5, '/': 5, '%': 5, '<<': 5, '>>': 5, '&': 5, '+': 4, '-': 4, '|': 4, '^': 4}

class Fail(Exception):
    pass

def tokens(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == ' ':
            i += 1
        elif c.isdigit():
            j = i
            while j < len(text) and (text[j].isalnum() or text[j] == '_'):
                j += 1
            out.append(text[i:j]); i = j
        elif text[i:i + 2] in ('<<', '>>'):
            out.append(text[i:i + 2]); i += 2
        else:
            out.append(c); i += 1
    return out

def check(v, a, op, b):
    if v < LO or v > HI:
        raise Fail('the constant `%d %s %d` is too large to compute' % (a, op, b))
    return v

def binary(op, a, b):
    if op in '/%' and b == 0:
        raise Fail('division by zero in a constant expression')
    if op in ('<<', '>>') and not 0 <= b <= 127:
        raise Fail('the shift count %d is outside 0 to 127' % b)
    if op == '+': return check(a + b, a, op, b)
    if op == '-': return check(a - b, a, op, b)
    if op == '*': return check(a * b, a, op, b)
    if op == '/':
        q = abs(a) // abs(b)
        return check(q if (a < 0) == (b < 0) else -q, a, op, b)
    if op == '%':
        r = abs(a) % abs(b)
        return r if a >= 0 else -r
    if op == '&': return a & b
    if op == '|': return a | b
    if op == '^': return a ^ b
    if op == '<<': return check(a << b, a, op, b)
    return a >> b

class Parser:
    def __init__(self, text):
        self.t, self.i = tokens(text), 0
    def peek(self):
        return self.t[self.i] if self.i < len(self.t) else None
    def unary(self):
        tok = self.peek(); self.i += 1
        if tok == '-':
            v = self.unary()
            if -v > HI:
                raise Fail('the constant `-(%d)` is too large to compute' % v)
            return -v
        if tok == '~':
            return -self.unary() - 1
        if tok == '(':
            v = self.expr(1); self.i += 1
            return v
        v = int(tok.replace('_', ''), 0)
        if v > (1 << 64) - 1:
            raise Fail('`%s` is too large for any integer type' % tok)
        return v
    def expr(self, level):
        left = self.unary()
        while self.peek() in LEVEL and LEVEL[self.peek()] >= level:
            op = self.peek(); self.i += 1
            right = self.expr(LEVEL[op] + 1)
            left = binary(op, left, right)
        return left

for line in open(sys.argv[1]):
    try:
        print('ok %d' % Parser(line.strip()).expr(1))
    except Fail as f:
        print('err ' + str(f))
)PY";

// A random untyped expression: literals that reach the overflow edges,
// every operator, unary minus and complement, parentheses.
std::string random_untyped_expr(std::mt19937_64& rng, int depth) {
  // The depth falls with each level, so the recursion ends; one draw in four stops earlier, which
  // mixes short and long branches.
  if (depth == 0 || rng() % 4 == 0) {
    // 127 and 128 sit on the two sides of the largest shift count. 18446744073709551616 is 2^64,
    // one more than a literal may be, so the literal error appears in the comparison as well.
    static const char* const kLiterals[] = {"0", "1", "2", "3", "7", "64", "100", "127", "128",
                                            "0xFFFF_FFFF_FFFF_FFFF", "9223372036854775808",
                                            "18446744073709551616", "0b1011", "4294967296"};
    switch (rng() % 4) {
    case 0: return kLiterals[rng() % (sizeof(kLiterals) / sizeof(kLiterals[0]))];
    case 1: return std::to_string(rng() % 200);
    case 2: return std::to_string(rng());
    // Shifting by 0 to 63 bits spreads the literals over all magnitudes. Plain random words would
    // nearly all be close to the largest size.
    default: return std::to_string(rng() >> (rng() % 64));
    }
  }
  static const char* const kOps[] = {"+", "-", "*", "/", "%", "<<", ">>", "&", "|", "^"};
  switch (rng() % 8) {
  case 0: return "-" + random_untyped_expr(rng, depth - 1);
  case 1: return "~" + random_untyped_expr(rng, depth - 1);
  case 2:
  case 3: return "(" + random_untyped_expr(rng, depth - 1) + ")";
  default:
    // No parentheses are added here, so the text relies on operator levels and left association,
    // and the parser is tested along with the arithmetic. C++ leaves open which operand of + is
    // generated first, but the evaluator and the reference read the same finished text.
    return random_untyped_expr(rng, depth - 1) + " " + kOps[rng() % 10] + " " +
           random_untyped_expr(rng, depth - 1);
  }
}

// The result of constant K<i> as "ok <value>" or "err <message>".
std::vector<std::string> outcomes(const Program& p, size_t n) {
  // Works only if constant K<i> stands alone on line i + 1 of the program, as both callers write
  // it.
  std::vector<std::string> by_line(n);
  for (const std::string& m : p.messages()) {
    size_t line = std::stoul(m.substr(0, m.find(':')));
    size_t text = m.find(": ");
    // A second message for the same line fails here, so each constant reports at most one error.
    EXPECT_TRUE(line >= 1 && line <= n && by_line[line - 1].empty()) << m;
    // The expectation above does not stop the function, so the range is tested again before the
    // index is used.
    if (line >= 1 && line <= n) by_line[line - 1] = "err " + m.substr(text + 2);
  }
  for (size_t i = 0; i < n; i++) {
    std::string name = "K" + std::to_string(i);
    // A constant that is neither done nor mentioned in a message keeps the empty string. This
    // matches no reference outcome, so a silent failure is noticed.
    if (p.const_state(name) == sema::kDeclDone) {
      ConstValue v = p.const_value(name);
      EXPECT_TRUE(by_line[i].empty()) << name;
      // Untyped values take the "ok" form that the Python script prints. Typed ones keep
      // describe's form, such as "i8 -128", which the typed test builds for its expected values.
      by_line[i] = v.kind == kConstUntypedInt ? "ok " + decimal(v) : describe(p, v);
    }
  }
  return by_line;
}

TEST(EvalDifferential, UntypedExpressionsMatchExactBigIntegers) {
  std::mt19937_64 rng(20240607);
  const size_t n = 4000;
  std::vector<std::string> exprs;
  std::string program;
  for (size_t i = 0; i < n; i++) {
    // Depths run from 1 to 6, so operators nest but the expressions stay short enough to read in a
    // failure message.
    exprs.push_back(random_untyped_expr(rng, 1 + int(rng() % 6)));
    // Exactly one line for each constant: outcomes() maps messages back by line number, and the
    // reference prints its answers in the same order.
    program += "K" + std::to_string(i) + " :: " + exprs.back() + ";\n";
  }
  Program p;
  ASSERT_TRUE(p.collect(program));
  std::vector<std::string> got = outcomes(p, n);

  std::string dir = ::testing::TempDir();
  std::string script = dir + "/zarn_consts_reference.py";
  std::string input = dir + "/zarn_consts_exprs.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before python runs.
  std::ofstream(script) << kPythonReference;
  {
    // The enclosing block closes the file before the command starts. Otherwise the last
    // expressions could still be in the buffer and missing from the input.
    std::ofstream in(input);
    for (const std::string& e : exprs) in << e << "\n";
  }
  test_support::CommandResult reference = test_support::run_command("/usr/bin/python3 " + script + " " + input);
  ASSERT_EQ(reference.status, 0);
  std::vector<std::string> expected = test_support::lines_of(reference.out);
  // Both lists are read by the same index below, so a reference that stopped early has to end the
  // test here.
  ASSERT_EQ(expected.size(), n);
  size_t failures = 0, errors = 0;
  for (size_t i = 0; i < n; i++) {
    if (expected[i].rfind("err", 0) == 0) errors++;
    // failures is counted up only on a mismatch, since && skips it otherwise, and only the first
    // ten are printed. Error texts are compared in full, so a right refusal with the wrong numbers
    // in its message counts as a mismatch.
    if (got[i] != expected[i] && failures++ < 10) {
      ADD_FAILURE() << "K" << i << " :: " << exprs[i] << "\n  got      " << got[i]
                    << "\n  expected " << expected[i];
    }
  }
  // Both outcomes must be well represented for the comparison to mean much.
  EXPECT_GT(errors, n / 10);
  EXPECT_LT(errors, n * 9 / 10);
}

// A random typed expression of one integer kind with its reference outcome,
// computed with the host's fixed-width arithmetic in the same order as the
// evaluator (left operand, right operand, operation; the first error wins).
struct TypedGen {
  std::mt19937_64& rng;
  // Indexed by kind. It must be filled before the first call to gen, because the limits and the
  // wrapping are worked out from it, and it is what tells the wasm32 run apart.
  uint32_t width_of[10];

  std::string name(uint32_t kind) {
    mem::Bytes n = sema::scalar_name(kind);
    return std::string(reinterpret_cast<const char*>(n.ptr), n.len);
  }
  i128 min_of(uint32_t kind) {
    // For a width of 8 this is -128. The shift is done in 128 bits, so a width of 64 does not
    // overflow.
    return int_kind_is_signed(kind) ? -(static_cast<i128>(1) << (width_of[kind] - 1)) : 0;
  }
  i128 max_of(uint32_t kind) {
    return int_kind_is_signed(kind) ? (static_cast<i128>(1) << (width_of[kind] - 1)) - 1
                                    : (static_cast<i128>(1) << width_of[kind]) - 1;
  }
  // The value of the kind with the low bits of v (sign- or zero-extended).
  i128 wrap(uint32_t kind, uint64_t v) {
    i128 r = 0;
    // An or with 0 leaves the bits alone, so only the narrowing and extension of the reference
    // take effect. 200 as i8 comes back as -56.
    reference_typed_kind(kind, width_of[kind], TokenKind::Pipe, v, 0, &r);
    return r;
  }
  // A literal value near the kind's range, occasionally just outside it.
  i128 literal(uint32_t kind) {
    // The first two cases reach the last three values at either end of the range, and the third
    // stays close to zero.
    switch (rng() % 5) {
    case 0: return max_of(kind) - static_cast<i128>(rng() % 3);
    case 1: return min_of(kind) + static_cast<i128>(rng() % 3);
    case 2: return static_cast<i128>(rng() % 9) - (int_kind_is_signed(kind) ? 4 : 0);
    // One time in eight this is one above the maximum, the only literal the generator makes that
    // does not fit. Errors inside an expression stem from it or from a zero divisor.
    case 3: return (rng() % 8 == 0) ? max_of(kind) + 1 : wrap(kind, rng());
    default: return wrap(kind, rng());
    }
  }
  static std::string text_of(i128 v) {
    std::string out;
    // The sign is removed in unsigned arithmetic, so even the smallest 128-bit value has a
    // magnitude here.
    u128 m = v < 0 ? -static_cast<u128>(v) : static_cast<u128>(v);
    do {
      out.insert(out.begin(), char('0' + int(m % 10)));
      m /= 10;
    } while (m != 0);
    return v < 0 ? "-" + out : out;
  }
  std::string not_fit(i128 v, uint32_t kind) {
    // Literals themselves stop at 2^64 - 1.
    if (v > static_cast<i128>(UINT64_MAX)) return "err `" + text_of(v) + "` is too large for any integer type";
    return "err `" + text_of(v) + "` does not fit in `" + name(kind) + "`";
  }

  // Fills text and returns "" with *value, or the expected error outcome.
  std::string gen(uint32_t kind, int depth, std::string* text, i128* value) {
    uint64_t pick = rng() % 8;
    // The text is written in full even when an error is already known, because the expression
    // still has to stand in the generated program.
    if (depth == 0 || pick == 0) {
      i128 v = literal(kind);
      *text = name(kind) + "(" + text_of(v) + ")";
      if (v < min_of(kind) || v > max_of(kind)) return not_fit(v, kind);
      *value = v;
      return "";
    }
    if (pick == 1) {
      // A conversion from another kind wraps and reinterprets.
      uint32_t from = uint32_t(rng() % 10);
      std::string inner;
      i128 v = 0;
      // The inner expression is generated for the source kind and has its own limits there. Its
      // error is passed on unchanged, since the outer conversion is then not carried out.
      std::string err = gen(from, depth - 1, &inner, &v);
      *text = name(kind) + "(" + inner + ")";
      if (!err.empty()) return err;
      *value = wrap(kind, static_cast<uint64_t>(v));
      return "";
    }
    if (pick == 2) {
      // Both operators work on the low 64 bits and wrap afterwards, so the negation of i8(-128) is
      // 128 and comes back as -128.
      bool minus = rng() & 1;
      std::string inner;
      i128 v = 0;
      std::string err = gen(kind, depth - 1, &inner, &v);
      *text = std::string(minus ? "-" : "~") + "(" + inner + ")";
      if (!err.empty()) return err;
      *value = wrap(kind, minus ? 0 - static_cast<uint64_t>(v) : ~static_cast<uint64_t>(v));
      return "";
    }
    TokenKind op = kArithOps[rng() % 10];
    // Both sides are later put in parentheses, so operator levels play no part in this test; the
    // untyped one covers them.
    std::string lt, rt, err;
    i128 l = 0, r = 0;
    // One side may be an untyped literal, which must fit the kind.
    uint64_t shape = rng() % 4;
    // Shape 0 makes the left side a bare literal and shape 1 the right side; the other two have
    // types on both. Both sides are not made literals at once, as the result would then be
    // untyped.
    if (shape == 0) {
      l = literal(kind);
      lt = text_of(l);
      if (l < min_of(kind) || l > max_of(kind)) err = not_fit(l, kind);
    } else {
      err = gen(kind, depth - 1, &lt, &l);
    }
    if (shape == 1) {
      r = literal(kind);
      rt = text_of(r);
      // An error of the left side is kept, so a literal that does not fit on the right is noted
      // only when the left side was valid.
      if (err.empty() && (r < min_of(kind) || r > max_of(kind))) err = not_fit(r, kind);
    } else {
      // The right side is generated even after an error on the left, because its text is needed in
      // any case.
      std::string right_err = gen(kind, depth - 1, &rt, &r);
      if (err.empty()) err = right_err;
    }
    *text = "(" + lt + ") " + std::string(front::token_kind_spelling(op)) + " (" + rt + ")";
    if (!err.empty()) return err;
    // A zero divisor is the only way this can fail: typed arithmetic wraps, shift counts are
    // reduced modulo the width, and the operators come from kArithOps.
    if (reference_typed_kind(kind, width_of[kind], op, static_cast<uint64_t>(l),
                             static_cast<uint64_t>(r), value) != kIntOpOk) {
      return "err division by zero in a constant expression";
    }
    return "";
  }
};

TEST(EvalDifferential, TypedExpressionsMatchFixedWidthArithmetic) {
  for (uint32_t target : {0u, 1u}) {
    SCOPED_TRACE(target == 0 ? "x86-64" : "wasm32");
    std::mt19937_64 rng(77 + target);
    // The generator holds a reference to rng, so the draws here and inside gen come from one
    // sequence. The widths start at zero and are set on the next lines.
    TypedGen g{rng, {}};
    for (uint32_t k = 0; k < 10; k++) g.width_of[k] = sema::scalar_bits(k);
    // On wasm32 the two word-sized kinds shrink to 32 bits. The limits, the wrapping and the shift
    // counts of the reference follow from this one change.
    if (target == 1) g.width_of[sema::kScalarIsz] = g.width_of[sema::kScalarUsz] = 32;
    const size_t n = 3000;
    std::vector<std::string> exprs, expected;
    std::string program;
    for (size_t i = 0; i < n; i++) {
      uint32_t kind = uint32_t(rng() % 10);
      std::string text;
      i128 value = 0;
      std::string err = g.gen(kind, 1 + int(rng() % 4), &text, &value);
      exprs.push_back(text);
      // The form is the one describe gives for a typed value, such as "u8 255", so the results can
      // be compared as plain text.
      expected.push_back(err.empty() ? g.name(kind) + " " + TypedGen::text_of(value) : err);
      program += "K" + std::to_string(i) + " :: " + text + ";\n";
    }
    Program p;
    // The target is chosen before collect, since the constants are evaluated there and isz and usz
    // depend on it.
    p.set_target(static_cast<config::TargetKind>(target));
    ASSERT_TRUE(p.collect(program));
    std::vector<std::string> got = outcomes(p, n);
    size_t failures = 0, errors = 0;
    for (size_t i = 0; i < n; i++) {
      if (expected[i].rfind("err", 0) == 0) errors++;
      if (got[i] != expected[i] && failures++ < 10) {
        ADD_FAILURE() << "K" << i << " :: " << exprs[i] << "\n  got      " << got[i]
                      << "\n  expected " << expected[i];
      }
    }
    // Of 3000 expressions, more than 150 and fewer than 1500 must fail, so that refusals are
    // tested but most comparisons are of values.
    EXPECT_GT(errors, n / 20);
    EXPECT_LT(errors, n / 2);
  }
}

}  // namespace
}  // namespace consts_eval_test
