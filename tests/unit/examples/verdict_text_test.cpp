// How verdicts print values and interpreter faults: signed and unsigned
// words, bool, enum variants and numbers beyond them, float texts with their
// zero-padded bit patterns, and the fault words.
#include <gtest/gtest.h>

#include <string>

#include "examples/verdicts.h"
#include "ir/interp.h"
#include "program.h"

namespace examples_verdict_text_test {
namespace {

// Copies the text out before the release, because the region behind it goes away with the buffer.
// The buffer is spent afterwards, so a test reads each one once.
std::string text_of(mem::Buffer* b) {
  std::string s(reinterpret_cast<const char*>(b->region.base), b->length);
  mem::buffer_release(b);
  return s;
}

TEST(VerdictText, ValuesPrintByTheirType) {
  test_support::Program p;
  ASSERT_TRUE(p.collect("enum Color { red, green, blue }\nColor pick() { ret .green; }\ni32 main() { ret 0; }\n"));
  const sema::CompileState* st = p.st_const();
  // The result type of function 0 is just a start value; the loop finds `pick` by name, so the
  // test does not depend on how functions are numbered. The kind check below stops the test if
  // `color` ended up as something other than an enum.
  sema::TypeId color = st->decls.fns.result[0];
  for (sema::FnIndex fn = 0; fn < st->decls.fns.count; fn++) {
    if (test_support::str(sema::fn_name(st, fn)) == "pick") color = st->decls.fns.result[fn];
  }
  ASSERT_EQ(sema::type_kind(st, color), sema::TypeKind::Enum);
  struct Case {
    sema::TypeId type;
    uint64_t word;
    const char* want;
  };
  // The same raw word reads differently by type: all 64 bits set is -1 as an i8 but
  // 18446744073709551615 as a u64. Variants count from 0, so word 2 is the third one, `.blue`, and
  // word 3 has no variant and prints as a number.
  const Case cases[] = {
      {sema::kTypeI8, ~0ull, "-1"},
      {sema::kTypeI64, 0x8000000000000000ull, "-9223372036854775808"},
      {sema::kTypeIsz, 42, "42"},
      {sema::kTypeU8, 255, "255"},
      {sema::kTypeU64, ~0ull, "18446744073709551615"},
      {sema::kTypeBool, 0, "false"},
      {sema::kTypeBool, 7, "true"},
      {color, 2, ".blue"},
      {color, 3, "3"},
  };
  for (const Case& c : cases) {
    mem::Buffer b{};
    ASSERT_TRUE(mem::buffer_init(&b, 1, 8));
    ASSERT_TRUE(examples::append_example_value(st, c.type, c.word, &b));
    EXPECT_EQ(text_of(&b), c.want) << c.word;
  }
}

TEST(VerdictText, FloatsShowShortestTextAndPaddedBits) {
  struct Case {
    sema::TypeId type;
    uint64_t bits;
    const char* want;
  };
  // The type sets the number of hex digits: 4 for f16, 8 for f32 and 16 for f64, hence 0x0001
  // against 0x00000001. Both of these are the smallest subnormal of their type.
  const Case cases[] = {
      {sema::kTypeF32, 0x3f800000, "1.0 (0x3f800000)"},
      {sema::kTypeF32, 0x00000001, "1e-45 (0x00000001)"},
      {sema::kTypeF64, 0x3ff8000000000000ull, "1.5 (0x3ff8000000000000)"},
      {sema::kTypeF16, 0x3c00, "1.0 (0x3c00)"},
      {sema::kTypeF16, 0x0001, "5.9604645e-8 (0x0001)"},
  };
  for (const Case& c : cases) {
    mem::Buffer text{}, b{};
    ASSERT_TRUE(mem::buffer_init(&text, 1, 8));
    ASSERT_TRUE(mem::buffer_init(&b, 1, 8));
    // Two steps: the decimal text goes into its own buffer, then is joined with the bits in `b`.
    // `text` is released after the second call, which still reads it.
    ASSERT_TRUE(examples::append_float_bits_text(c.type, c.bits, &text));
    ASSERT_TRUE(examples::append_float_value(c.type, c.bits, mem::buffer_bytes(&text), &b));
    mem::buffer_release(&text);
    EXPECT_EQ(text_of(&b), c.want) << c.bits;
  }
  // Texts from a test image's output keep their bytes, control bytes made
  // spaces.
  mem::Buffer b{};
  ASSERT_TRUE(mem::buffer_init(&b, 1, 8));
  ASSERT_TRUE(examples::append_float_value(sema::kTypeF32, 0x7fc00000, test_support::bytes("nan\t"), &b));
  // Two spaces are expected: one replaces the tab, the other separates the text from the bits.
  EXPECT_EQ(text_of(&b), "nan  (0x7fc00000)");
}

TEST(VerdictText, FaultWords) {
  struct Case {
    uint32_t fault;
    const char* want;
  };
  const Case cases[] = {
      {ir::kFaultDivide, "division by zero"},
      {ir::kFaultTrap, "no arm of a `match` was taken"},
      {ir::kFaultBounds, "a read or write past the end of an object"},
      {ir::kFaultDangling, "a read or write of a variable after its scope ended"},
      {ir::kFaultReadonly, "a write to a string literal"},
      {ir::kFaultNan, "an operation the interpreter does not know"},
  };
  for (const Case& c : cases) EXPECT_EQ(test_support::str(examples::interp_fault_text(c.fault)), c.want);
}

}  // namespace
}  // namespace examples_verdict_text_test
