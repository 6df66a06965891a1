// Vector and mask type names, shapes, facts and swizzles.
#include <gtest/gtest.h>

#include <string>

#include "program.h"
#include "sema/vector.h"

namespace sema_vector_test {
namespace {

using namespace sema;
using test_support::bytes;
using test_support::Program;
using test_support::str;

// The element is a code from 0 to 12: signed integers from 0, unsigned from 5, floats from 10.
// Masks report the unsigned code of their width, so m16 gives 6. Leading zeros are accepted, and a
// w in place of the count gives 0. An f16 name has its own result but still fills in kind, element
// and count.
TEST(VectorNames, Parse) {
  struct Case {
    const char* name;
    uint8_t result;
    TypeKind kind;
    uint32_t element;
    uint32_t count;
  } cases[] = {
      {"i32x4", kVectorNameValid, TypeKind::Vec, 2, 4},   {"u8x16", kVectorNameValid, TypeKind::Vec, 5, 16},
      {"f64x4", kVectorNameValid, TypeKind::Vec, 12, 4},  {"m8x32", kVectorNameValid, TypeKind::Mask, 5, 32},
      {"f32x3", kVectorNameValid, TypeKind::Vec, 11, 3},  {"m64x3", kVectorNameValid, TypeKind::Mask, 8, 3},
      {"f32xw", kVectorNameValid, TypeKind::Vec, 11, 0},  {"m16xw", kVectorNameValid, TypeKind::Mask, 6, 0},
      {"i008x08", kVectorNameValid, TypeKind::Vec, 0, 8}, {"u64x2", kVectorNameValid, TypeKind::Vec, 8, 2},
      {"f16x8", kVectorNameF16, TypeKind::Vec, 10, 8},    {"f16xw", kVectorNameF16, TypeKind::Vec, 10, 0},
  };
  for (const Case& c : cases) {
    // The value 99 matches no expected output, so a parameter that the parser leaves unwritten
    // shows up as a failure.
    uint8_t kind = 99;
    uint32_t element = 99, count = 99;
    EXPECT_EQ(parse_vector_type_name(bytes(c.name), &kind, &element, &count), c.result) << c.name;
    EXPECT_EQ(kind, static_cast<uint8_t>(c.kind)) << c.name;
    EXPECT_EQ(element, c.element) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
  }
  // These read as vector names, but the shape does not exist: i8x4 holds only 4 bytes, i64x1 has a
  // single lane, i32x16 takes 64 bytes, and three lanes are not offered for i32 or f16.
  const char* bad_shapes[] = {"i32x3", "i8x4", "i64x1", "i32x16", "f16x3", "u8x2", "m8x64", "i8x999", "u32x0"};
  // These are not vector names at all, and keeping them apart from bad shapes matters because such
  // a name may belong to something else. i8x999 is still a bad shape, while i32x1000 is no vector
  // name.
  const char* not_names[] = {"f8x4", "i12x4", "i32x1000", "i32xw1", "i32x", "x32x4", "i32", "i1001x4",
                             "ix4", "i32y4", "i32x4a", "I32x4", "f32xW"};
  for (const char* n : bad_shapes) {
    uint8_t k;
    uint32_t e, c;
    EXPECT_EQ(parse_vector_type_name(bytes(n), &k, &e, &c), kVectorNameBadShape) << n;
  }
  for (const char* n : not_names) {
    uint8_t k;
    uint32_t e, c;
    EXPECT_EQ(parse_vector_type_name(bytes(n), &k, &e, &c), kVectorNameNone) << n;
  }
}

TEST(VectorNames, EveryValidShapeHolds8To32Bytes) {
  // Enumerate letters, widths and counts; valid fixed shapes are exactly the
  // 8-, 16- and 32-byte vectors of two or more lanes and the four
  // three-lane forms.
  const char letters[] = {'i', 'u', 'f', 'm'};
  for (char l : letters) {
    for (uint32_t w : {8u, 16u, 32u, 64u}) {
      // f8 is not an element type, so its names give kVectorNameNone, which the expectation below
      // does not cover.
      if (l == 'f' && w == 8) continue;
      for (uint32_t n = 1; n <= 64; n++) {
        std::string name = std::string(1, l) + std::to_string(w) + "x" + std::to_string(n);
        uint8_t k;
        uint32_t e, c;
        uint8_t r = parse_vector_type_name(bytes(name), &k, &e, &c);
        uint32_t bytes_total = n * w / 8;
        // The three-lane forms need their own rule because they hold 12 or 24 bytes, which the
        // byte test below refuses. They are f32x3, f64x3, m32x3 and m64x3.
        bool three = n == 3 && (l == 'f' || l == 'm') && w >= 32;
        // The lane minimum matters for 64-bit elements: i64x1 has 8 bytes and would pass on size
        // alone.
        bool valid = three || (n >= 2 && (bytes_total == 8 || bytes_total == 16 || bytes_total == 32));
        // The shape is judged before the element, so f16x3 is a bad shape, while f16x4, at 8
        // bytes, gets the f16 result.
        uint8_t expect = !valid ? kVectorNameBadShape : (l == 'f' && w == 16) ? kVectorNameF16 : kVectorNameValid;
        EXPECT_EQ(r, expect) << name;
      }
    }
  }
}

TEST(Vectors, TypesFactsAndShapes) {
  Program p;
  // The source only has to be something that collects without messages, so that there is a first
  // file for the two zeros passed to the calls below to refer to.
  ASSERT_TRUE(p.collect("K :: 1;\n"));
  sema::CompileState* st = p.st();
  TypeId f32x4 = resolve_vector_type_name(st, 0, 0, bytes("f32x4"));
  TypeId i16x8 = resolve_vector_type_name(st, 0, 0, bytes("i16x8"));
  TypeId f64xw = resolve_vector_type_name(st, 0, 0, bytes("f64xw"));
  TypeId m32x3 = resolve_vector_type_name(st, 0, 0, bytes("m32x3"));
  // An ordinary name is turned away without a message, as the empty text checked below shows,
  // which leaves the caller free to look it up elsewhere.
  EXPECT_EQ(resolve_vector_type_name(st, 0, 0, bytes("Point")), kNotVectorName);
  EXPECT_EQ(resolve_vector_type_name(st, 0, 0, bytes("f32x4")), f32x4);
  EXPECT_EQ(p.messages_text(), "");
  EXPECT_EQ(p.type_text(mask_type_of(st, f32x4)), "m32x4");
  EXPECT_EQ(p.type_text(mask_type_of(st, i16x8)), "m16x8");
  EXPECT_EQ(p.type_text(mask_type_of(st, f64xw)), "m64xw");
  // One lane gives the plain scalar type. Other counts give a vector only if the shape exists:
  // f32x5 would hold 20 bytes and i16x2 only 4, so both give kNoVectorShape.
  EXPECT_EQ(vector_type_of(st, f32x4, 1), kTypeF32);
  EXPECT_EQ(p.type_text(vector_type_of(st, f32x4, 3)), "f32x3");
  EXPECT_EQ(p.type_text(vector_type_of(st, f32x4, 8)), "f32x8");
  EXPECT_EQ(vector_type_of(st, f32x4, 5), kNoVectorShape);
  EXPECT_EQ(vector_type_of(st, i16x8, 3), kNoVectorShape);
  EXPECT_EQ(vector_type_of(st, i16x8, 2), kNoVectorShape);
  EXPECT_EQ(p.type_text(vector_type_of(st, i16x8, 4)), "i16x4");
  VectorInfo info{};
  vector_info(st, f32x4, &info);
  EXPECT_EQ(info.element_type, kTypeF32);
  // For a float element, both the unsigned and the integer type are the unsigned integer of equal
  // width. An integer element such as i16 keeps its own sign in integer_type, and only
  // unsigned_kind changes, to 6.
  EXPECT_EQ(info.unsigned_type, kTypeU32);
  EXPECT_EQ(info.integer_type, kTypeU32);
  EXPECT_EQ(info.float_format, 1u);
  EXPECT_EQ(info.element_bytes, 4u);
  EXPECT_EQ(info.element_count, 4u);
  EXPECT_EQ(info.is_float, 1);
  EXPECT_EQ(info.is_signed, 0);
  EXPECT_EQ(info.is_mask, 0);
  vector_info(st, i16x8, &info);
  EXPECT_EQ(info.integer_type, kTypeI16);
  EXPECT_EQ(info.unsigned_kind, 6u);
  EXPECT_EQ(info.is_signed, 1);
  vector_info(st, f64xw, &info);
  // The type itself stores a lane count of 0; the info holds the real number, 32 / 8 = 4.
  EXPECT_EQ(info.element_count, 4u);
  vector_info(st, m32x3, &info);
  EXPECT_EQ(info.is_mask, 1);
  EXPECT_EQ(info.element_type, kTypeU32);
  EXPECT_TRUE(is_float_vector(st, f32x4));
  EXPECT_FALSE(is_float_vector(st, i16x8));
  EXPECT_TRUE(is_fixed_vector(st, f32x4));
  EXPECT_FALSE(is_fixed_vector(st, f64xw));
  EXPECT_FALSE(is_fixed_vector(st, m32x3));
  // Both vectors take 16 bytes, so small refers to the number of lanes: 4 passes, 8 does not.
  EXPECT_TRUE(is_small_fixed_vector(st, f32x4));
  EXPECT_FALSE(is_small_fixed_vector(st, i16x8));
  EXPECT_TRUE(is_three_element_vector(st, m32x3));
  EXPECT_FALSE(is_vector_type(st, kTypeF32));
  // The count is one past the last valid id. The answer must be false, not a read beyond the
  // columns.
  EXPECT_FALSE(is_vector_or_mask(st, st->types.count));
  // The flag asks for a 64-bit integer sum: signed elements give i64 and the rest u64. Floats are
  // not marked as signed, so they give u64 as well. Without the flag the sum keeps the element
  // type.
  EXPECT_EQ(vector_sum_type(st, i16x8, false), kTypeI16);
  EXPECT_EQ(vector_sum_type(st, i16x8, true), kTypeI64);
  EXPECT_EQ(vector_sum_type(st, resolve_vector_type_name(st, 0, 0, bytes("u8x16")), true), kTypeU64);
  EXPECT_EQ(vector_sum_type(st, f32x4, true), kTypeU64);
  EXPECT_EQ(vector_sum_type(st, f64xw, true), kTypeU64);
  EXPECT_EQ(vector_sum_type(st, f32x4, false), kTypeF32);
  // The three expected names all describe 32-byte vectors, and the element may differ from that of
  // the given type: i16x8 gives i8x32.
  EXPECT_EQ(str(example_vector_name(st, f64xw)), "f64x4");
  EXPECT_EQ(str(example_vector_name(st, f32x4)), "f32x8");
  EXPECT_EQ(str(example_vector_name(st, i16x8)), "i8x32");
  // Signed codes 0 to 4 move up by 5, unsigned codes stay, and float codes move down by 4 to the
  // unsigned integer of equal width, so 12 (f64) becomes 8 (u64).
  EXPECT_EQ(unsigned_kind_of(0), 5u);
  EXPECT_EQ(unsigned_kind_of(9), 9u);
  EXPECT_EQ(unsigned_kind_of(10), 6u);
  EXPECT_EQ(unsigned_kind_of(12), 8u);
}

TEST(Vectors, Swizzles) {
  Program p;
  ASSERT_TRUE(p.collect("K :: 1;\n"));
  sema::CompileState* st = p.st();
  auto type = [&](const char* n) { return resolve_vector_type_name(st, 0, 0, bytes(n)); };
  // Each letter takes two bits, the first one lowest, so zyx is 2 + 4 + 0 = 6. The code does not
  // hold the length: zyxx would give 6 too, so a reader of the code must take the lane count from
  // the result type.
  EXPECT_EQ(swizzle_code(bytes("zyx")), 2u | (1u << 2) | (0u << 4));
  EXPECT_EQ(swizzle_code(bytes("wwww")), 0xffu);
  EXPECT_TRUE(has_repeated_letter(bytes("xyx")));
  EXPECT_FALSE(has_repeated_letter(bytes("xyzw")));
  EXPECT_FALSE(is_swizzle_name(bytes("xyzwx")));
  EXPECT_FALSE(is_swizzle_name(bytes("")));
  // Index 4, one past the last lane letter w, means that the letter names no lane.
  EXPECT_EQ(swizzle_letter_index('r'), 4u);
  struct Case {
    const char* vector;
    const char* name;
    bool assigned;
    const char* result;  // the result type, or the message
  } cases[] = {
      {"f32x4", "zyx", false, "f32x3"},
      {"f32x4", "x", false, "f32"},
      {"i32x4", "xy", false, "i32x2"},
      {"f32x4", "xx", false, "f32x2"},
      {"i32x4", "xyz", false, "the swizzle `.xyz` makes 3 lanes of `i32`, and `i32x3` is not a vector type"},
      {"i16x4", "xy", false, "the swizzle `.xy` makes 2 lanes of `i16`, and `i16x2` is not a vector type"},
      {"f32x2", "z", false, "`f32x2` has no lane `z`"},
      {"f32x4", "xx", true, "the swizzle `.xx` names a lane twice, so it cannot be assigned"},
      {"f32x4", "xyzwx", false, "`f32x4` has no field `xyzwx`"},
      {"f32x4", "rgb", false, "`f32x4` has no field `rgb`"},
      {"f32x8", "xy", false,
       "`f32x8` has no swizzle `.xy`: swizzles name the lanes of a vector of 2 to 4 lanes; use `simd.part`"},
      {"m32x4", "x", false,
       "`m32x4` has no swizzle `.x`: swizzles name the lanes of a vector of 2 to 4 lanes; use `simd.part`"},
      {"f32xw", "x", false, "`f32xw` has no swizzle `.x`: its lane count is not a constant"},
  };
  for (const Case& c : cases) {
    // Messages pile up in the state, and each case compares the whole text, so the previous case's
    // message has to go first.
    front::diagnostics_clear(&st->diagnostics);
    uint32_t code = 99;
    TypeId result = 0;
    TypeId v = type(c.vector);
    bool ok = check_swizzle(st, 0, 0, v, bytes(c.name), c.assigned, &code, &result);
    if (ok) {
      EXPECT_EQ(p.type_text(result), c.result) << c.vector << "." << c.name;
      EXPECT_EQ(code, swizzle_code(bytes(c.name)));
      // The read-only query must agree with the full check. The message text is compared after it,
      // so this call may not report anything either.
      EXPECT_EQ(swizzle_read_type(st, v, bytes(c.name), kNoType), result);
      EXPECT_EQ(p.messages_text(), "");
    } else {
      // The two zeros passed to check_swizzle place the message at 1:1, the start of the first
      // file.
      EXPECT_EQ(p.messages_text(), "1:1: " + std::string(c.result) + "\n") << c.vector << "." << c.name;
      EXPECT_EQ(result, kNoType);
      // Assigning is stricter than reading: f32x4.xx cannot be assigned but is a valid read of
      // type f32x2. The fallback type is therefore expected only for cases that already fail as
      // reads.
      if (!c.assigned) {
        EXPECT_EQ(swizzle_read_type(st, v, bytes(c.name), kTypeBool), kTypeBool);
      }
    }
  }
}

TEST(Vectors, ElementIndexesAndCounts) {
  Program p;
  ASSERT_TRUE(p.load({{"main.zr", "N :: 3;\nnul f() { g(v[7], v[3], v[N], v[N + 4], v[-1], v[i], v[1 / 0]); }\n"}}));
  // N must be in the collected tables before the checks run, so that v[N + 4] can be evaluated to
  // 7.
  ASSERT_TRUE(collect_tables(p.st()));
  sema::CompileState* st = p.st();
  TypeId f32x4 = resolve_vector_type_name(st, 0, 0, bytes("f32x4"));
  TypeId f32xw = resolve_vector_type_name(st, 0, 0, bytes("f32xw"));
  const front::ParseTree* t = &front::file_at(st, 0)->tree;
  std::vector<uint32_t> indexes;
  for (uint32_t n = 1; n < t->node_count; n++) {
    // Operand c of an INDEX node is the expression in the brackets. The nodes are gathered in tree
    // order, which has to match the source order for accepted to line up with them.
    if (front::node_kind(t, n) == front::NodeKind::INDEX) indexes.push_back(front::node_c(t, n));
  }
  ASSERT_EQ(indexes.size(), 7u);
  // Only an index known to be too large is refused: 7, and N + 4 = 7. This check lets -1, the
  // unknown i and the failing 1 / 0 pass without a message.
  const bool accepted[7] = {false, true, true, false, true, true, true};
  for (size_t i = 0; i < indexes.size(); i++) {
    EXPECT_EQ(check_element_index(st, 0, indexes[i], f32x4), accepted[i]) << i;
    // The lane count of f32xw is not a constant, so even 7 is accepted and no third report
    // appears. For f32x4 the report points at the expression's main token: column 35 is the plus
    // sign of N + 4.
    EXPECT_TRUE(check_element_index(st, 0, indexes[i], f32xw)) << i;
  }
  // The trial evaluations leave nothing behind; only the two reports stay.
  EXPECT_EQ(p.messages_text(), "2:15: `f32x4` has no lane 7; its lanes are 0 to 3\n"
                               "2:35: `f32x4` has no lane 7; its lanes are 0 to 3\n");
  front::diagnostics_clear(&st->diagnostics);
  TypeId m32x3 = resolve_vector_type_name(st, 0, 0, bytes("m32x3"));
  // The result tells whether a message was written. Three lanes are not a power of two, so m32x3
  // is reported, while f32x4 passes and adds nothing to the text compared below.
  EXPECT_TRUE(report_element_count(st, 0, 0, m32x3, bytes("simd.store_bits"), bytes("mask")));
  EXPECT_FALSE(report_element_count(st, 0, 0, f32x4, bytes("simd.part"), bytes("vector")));
  report_element_count_mismatch(st, 0, 0, f32x4, 5);
  report_element_source(st, 0, 0, f32x4, kTypeF64);
  EXPECT_EQ(p.messages_text(), "1:1: `simd.store_bits` needs a mask of 2, 4, 8, ... lanes, found `m32x3`\n"
                               "1:1: `f32x4` needs 4 lanes, found 5\n"
                               "1:1: `f32x4` takes lanes of `f32` from scalars or fixed width vectors, found `f64`\n");
}

TEST(Vectors, OperatorsAndLiteralShapes) {
  using front::TokenKind;
  auto k = [](TokenKind t) { return static_cast<uint8_t>(t); };
  EXPECT_EQ(vector_arith_op(k(TokenKind::Plus)), 2);
  EXPECT_EQ(vector_arith_op(k(TokenKind::Minus)), 3);
  EXPECT_EQ(vector_arith_op(k(TokenKind::Star)), 12);
  EXPECT_EQ(vector_arith_op(k(TokenKind::Slash)), 21);
  EXPECT_EQ(vector_arith_op(k(TokenKind::Percent)), 63);
  EXPECT_TRUE(vector_operator_allowed(k(TokenKind::GtEq)));
  EXPECT_TRUE(is_comparison_token(k(TokenKind::BangEq)));
  EXPECT_FALSE(vector_operator_allowed(k(TokenKind::Amp)));
  Program p;
  // The source is parsed but not collected, and simd is never brought in with use. The checks on
  // it therefore have to work from the tokens and the tree alone.
  ASSERT_TRUE(p.load({{"main.zr",
                       "nul f() { g(simd.splat(2.0), simd.splat(1, 2), simd.other(3), f32x4(1.0, h(2)), "
                       "i32x3(1), a + b * c[d.e], -x[0], y.z(1)); }\n"}}));
  sema::CompileState* st = p.st();
  const front::ParseTree* t = &front::file_at(st, 0)->tree;
  uint32_t outer = 0;
  // The last CALL node wins, which is the call of g only because a call is numbered after the
  // calls in its arguments.
  for (uint32_t n = 1; n < t->node_count; n++) {
    if (front::node_kind(t, n) == front::NodeKind::CALL) outer = n;
  }
  uint32_t args = front::node_c(t, outer);
  auto arg = [&](uint32_t i) { return front::arg_node(front::list_item(t, args, i)); };
  uint32_t splat = splat_argument(st, 0, arg(0));
  // 0xffffffff means that there is no splat argument. The test stops here in that case, because
  // the next line uses the value as a node index.
  ASSERT_NE(splat, 0xffffffffu);
  EXPECT_EQ(str(module_token_text(st, 0, front::node_a(t, splat))), "2.0");
  // A splat has exactly one argument, so the call with two is refused, and so is a call of another
  // simd function.
  EXPECT_EQ(splat_argument(st, 0, arg(1)), 0xffffffffu);
  EXPECT_EQ(splat_argument(st, 0, arg(2)), 0xffffffffu);
  // The callee has to be a valid vector name. A nested call among the lanes, h(2), does no harm,
  // but i32x3 is not a shape and simd.splat is not a type name.
  EXPECT_TRUE(is_vector_literal_call(st, 0, arg(3)));
  EXPECT_FALSE(is_vector_literal_call(st, 0, arg(4)));
  EXPECT_FALSE(is_vector_literal_call(st, 0, arg(0)));
  // Operators, indexing and field access do not count as calls, however deeply nested. An
  // expression that is itself a call does, as y.z(1) shows.
  EXPECT_FALSE(expr_has_call(t, arg(5)));
  EXPECT_FALSE(expr_has_call(t, arg(6)));
  EXPECT_TRUE(expr_has_call(t, arg(7)));
  EXPECT_TRUE(expr_has_call(t, outer));
}

}  // namespace
}  // namespace sema_vector_test
