#include <gtest/gtest.h>

#include <string>

#include "sema/compile_state.h"
#include "sema/scalar.h"
#include "sema/types.h"
#include "sema/vector.h"

namespace sema_scalar_test {
namespace {

using namespace sema;

std::string text(mem::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }
mem::Bytes b(const char* s) { return mem::cstr(s); }

TEST(Scalar, BitsAndNames) {
  const uint32_t bits[13] = {8, 16, 32, 64, 64, 8, 16, 32, 64, 64, 16, 32, 64};
  const char* names[13] = {"i8", "i16", "i32", "i64", "isz", "u8", "u16", "u32", "u64", "usz", "f16", "f32", "f64"};
  for (uint32_t k = 0; k < 13; k++) {
    EXPECT_EQ(scalar_bits(k), bits[k]) << k;
    EXPECT_EQ(text(scalar_name(k)), names[k]) << k;
  }
  EXPECT_EQ(scalar_bits(13), 64u);
  EXPECT_EQ(scalar_bits(200), 64u);
  EXPECT_EQ(text(scalar_name(13)), "usz");
  EXPECT_EQ(text(float_name(0)), "f16");
  EXPECT_EQ(text(float_name(1)), "f32");
  EXPECT_EQ(text(float_name(3)), "f64");
  EXPECT_EQ(float_bits(0), 16u);
  EXPECT_EQ(float_bits(2), 64u);
}

TEST(Scalar, WidthOfSizeTypesFollowsWasm32) {
  sema::CompileState st{};
  for (uint8_t wasm32 = 0; wasm32 < 2; wasm32++) {
    st.wasm32 = wasm32;
    uint32_t size_bits = wasm32 ? 32 : 64;
    EXPECT_EQ(scalar_bits_on_target(&st, kScalarIsz), size_bits);
    EXPECT_EQ(scalar_bits_on_target(&st, kScalarUsz), size_bits);
    EXPECT_EQ(scalar_bits_on_target(&st, kScalarI64), 64u);
    EXPECT_EQ(scalar_bits_on_target(&st, kScalarU64), 64u);
    EXPECT_EQ(scalar_bits_on_target(&st, kScalarU8), 8u);
  }
}

TEST(Scalar, PrimitiveCodes) {
  const char* names[15] = {"i8", "i16", "i32", "i64", "isz", "u8", "u16", "u32",
                           "u64", "usz", "bool", "nul", "f16", "f32", "f64"};
  for (uint32_t c = 0; c < 15; c++) EXPECT_EQ(primitive_code(mem::short_key(b(names[c]))), c) << names[c];
  EXPECT_EQ(primitive_code(0), uint32_t{kPrimNone});
  EXPECT_EQ(primitive_code(mem::short_key(b("i128"))), uint32_t{kPrimNone});
  EXPECT_EQ(primitive_code(mem::short_key(b("Bool"))), uint32_t{kPrimNone});
}

// Every name of up to four bytes from the letters the predeclared names use
// (about 245,000 keys, many sharing a slot with a predeclared name): exactly
// the twenty are found, each with its own code and class.
TEST(Scalar, OnlyThePredeclaredNamesAreFound) {
  const char* prims[15] = {"i8", "i16", "i32", "i64", "isz", "u8", "u16", "u32",
                           "u64", "usz", "bool", "nul", "f16", "f32", "f64"};
  const char* functions[5] = {"cast", "embed", "slice", "size_of", "align_of"};
  auto want = [&](uint64_t key, uint32_t* code, uint32_t* cls) {
    *code = kPrimNone;
    *cls = 0;
    for (uint32_t c = 0; c < 15; c++) {
      if (mem::short_key(b(prims[c])) == key) *code = c, *cls = 2;
    }
    for (const char* f : functions) {
      if (mem::short_key(b(f)) == key) *cls = 1;
    }
  };
  const char letters[] = "_0123468abcefilmnostuz";
  const uint32_t n = sizeof(letters) - 1;
  uint32_t found = 0;
  for (uint32_t len = 1; len <= 4; len++) {
    uint32_t total = 1;
    for (uint32_t i = 0; i < len; i++) total *= n;
    for (uint32_t v = 0; v < total; v++) {
      char name[5] = {};
      for (uint32_t i = 0, w = v; i < len; i++, w /= n) name[i] = letters[w % n];
      uint64_t key = mem::short_key(b(name));
      uint32_t code, cls;
      want(key, &code, &cls);
      ASSERT_EQ(primitive_code(key), code) << name;
      ASSERT_EQ(predeclared_class(key), cls) << name;
      if (cls != 0) found++;
    }
  }
  // The primitives and "cast"; the other functions are longer than four bytes.
  EXPECT_EQ(found, 16u);
  for (const char* f : functions) EXPECT_EQ(predeclared_class(mem::short_key(b(f))), 1u) << f;
  EXPECT_EQ(predeclared_class(0), 0u);
  EXPECT_EQ(predeclared_class(mem::short_key(b("size_oF"))), 0u);
}

TEST(Scalar, PredeclaredNames) {
  struct Case {
    const char* name;
    uint8_t kind;
  } cases[] = {
      {"cast", 1},     {"embed", 1},    {"slice", 1},   {"size_of", 1}, {"align_of", 1},
      {"bool", 2},     {"nul", 2},      {"usz", 2},     {"f16", 2},     {"f32x4", 2},
      {"f32xw", 2},    {"m8xw", 2},     {"f16x8", 2},   {"i8x3", 3},    {"i32x16", 3},
      {"f16x3", 3},    {"Cast", 0},     {"dot", 0},     {"align_off", 0}, {"castle", 0},
      {"i32x", 0},     {"x", 0},        {"", 0},        {"m", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(predeclared_kind(b(c.name)), c.kind) << c.name;
  EXPECT_EQ(text(predeclared_message(1)), "` is a predeclared function and cannot be declared");
  EXPECT_EQ(text(predeclared_message(2)), "` is a predeclared type and cannot be declared");
  EXPECT_EQ(text(predeclared_message(3)), "` has the shape of a vector type name and cannot be declared");
  EXPECT_EQ(text(predeclared_message(0)), "` is a predeclared type and cannot be declared");
}

// The conversion table, checked against what it must mean: an implicit
// integer conversion exists exactly when every value of the source fits the
// target (with isz/usz, whose width depends on the target, converting only
// to i64/u64 and taking only what fits in 32 bits); integer to float exactly
// when the float's significand holds every value; floats only widen.
struct NumInfo {
  bool is_float;
  bool is_signed;
  uint32_t bits;  // for isz/usz: 0 (target-dependent)
};

NumInfo info_of(uint32_t id) {
  static const NumInfo rows[13] = {
      {false, true, 8},  {false, true, 16},  {false, true, 32},  {false, true, 64},  {false, true, 0},
      {false, false, 8}, {false, false, 16}, {false, false, 32}, {false, false, 64}, {false, false, 0},
      {true, true, 16},  {true, true, 32},   {true, true, 64},
  };
  return rows[id - 2];
}

// Whether every integer of (signed, bits) fits in (signed, bits).
bool int_fits(bool ss, uint32_t sb, bool ts, uint32_t tb) {
  if (ss && !ts) return false;
  if (ss == ts) return sb <= tb;
  return sb < tb;  // unsigned into signed needs one more bit
}

char expected_conversion(uint32_t target, uint32_t source) {
  if (target == source) return '.';
  NumInfo s = info_of(source);
  NumInfo t = info_of(target);
  if (s.is_float) return t.is_float && t.bits > s.bits ? 'c' : '.';
  if (t.is_float) {
    if (s.bits == 0) return '.';
    static const uint32_t significand[3] = {11, 24, 53};
    uint32_t value_bits = s.is_signed ? s.bits - 1 : s.bits;
    return value_bits <= significand[t.bits == 16 ? 0 : t.bits == 32 ? 1 : 2] ? 'f' : '.';
  }
  if (s.bits == 0) return (t.bits == 64 && t.is_signed == s.is_signed) ? 'i' : '.';
  // Into isz/usz only what fits in 32 bits (wasm32), and u32 cannot reach
  // isz there.
  if (t.bits == 0) return int_fits(s.is_signed, s.bits, t.is_signed, 32) ? 'i' : '.';
  return int_fits(s.is_signed, s.bits, t.is_signed, t.bits) ? 'i' : '.';
}

TEST(NumericConversion, WholeTableMatchesItsMeaning) {
  for (uint32_t s = 2; s <= 14; s++) {
    for (uint32_t t = 2; t <= 14; t++) {
      EXPECT_EQ(numeric_conversion(t, s), expected_conversion(t, s)) << "source " << s << " target " << t;
    }
  }
}

TEST(NumericConversion, NotableCellsAndOutOfRangeIds) {
  struct Case {
    uint32_t target, source;
    char result;
  } cases[] = {
      {4, 7, 'i'},  {6, 9, '.'},  {6, 4, 'i'},  {13, 4, '.'}, {14, 4, 'f'},  {12, 2, 'f'},
      {12, 3, '.'}, {13, 12, 'c'}, {12, 12, '.'}, {12, 13, '.'}, {12, 7, 'f'}, {14, 12, 'c'},
      {5, 6, 'i'},  {10, 11, 'i'}, {10, 6, '.'}, {0, 4, '.'},  {4, 1, '.'},   {15, 4, '.'},
      {4, 15, '.'}, {0xffffffff, 4, '.'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numeric_conversion(c.target, c.source), c.result) << c.source << " -> " << c.target;
  }
}

TEST(NumericConversion, CommonType) {
  EXPECT_EQ(common_numeric_type(5, 4, 0), 5u);
  EXPECT_EQ(common_numeric_type(4, 5, 0), 5u);
  EXPECT_EQ(common_numeric_type(4, 5, 1), 0xffffffffu);
  EXPECT_EQ(common_numeric_type(9, 6, 0), 0xffffffffu);
  EXPECT_EQ(common_numeric_type(13, 12, 1), 13u);
  EXPECT_EQ(common_numeric_type(2, 7, 0), 0xffffffffu);
}

}  // namespace
}  // namespace sema_scalar_test
