// `soa` columns, members and leaves of row types.
#include <gtest/gtest.h>

#include <string>

#include "program.h"
#include "sema/fields.h"

namespace sema_fields_test {
namespace {

using namespace sema;
using test_support::bytes;
using test_support::Program;

// Puts `type` into a record that stands ahead of `decls`, so it names later declarations. Each
// message loses its position, up to the first space, and gains a newline. A failed collect gives a
// string that equals no expected text.
std::string soa_messages(const std::string& type, const std::string& decls) {
  Program p;
  if (!p.collect("rec Holder { " + type + " x; }\n" + decls)) return "<not collected>";
  std::string out;
  for (const std::string& m : p.messages()) out += m.substr(m.find(' ') + 1) + "\n";
  return out;
}

std::string record_of_fields(const char* name, int n, const char* type) {
  std::string s = "rec " + std::string(name) + " {";
  for (int i = 0; i < n; i++) s += " " + std::string(type) + " f" + std::to_string(i) + ";";
  return s + " }\n";
}

TEST(Soa, ColumnRules) {
  // `@whole` keeps a field as one column: WholeVec has one where Vec4 has four, and OuterWhole
  // hides the `len` that is refused when Outer is split down to Counted's fields.
  const std::string decls =
      "rec One { i32 a; }\n"
      "rec Vec4 { f32x4 v; }\n"
      "rec WholeVec { @whole f32x4 v; }\n"
      "rec Counted { i32 len; i32 other; }\n"
      "rec Outer { Counted c; f32 w; }\n"
      "rec OuterWhole { @whole Counted c; f32 w; }\n"
      "rec Atom { @atomic u32 a; u32 b; }\n"
      "rec Nest { Atom a; f32 x; }\n" +
      record_of_fields("Wide", 257, "u8") + record_of_fields("Full", 256, "u8");
  // The last cases sit on either side of a limit. 256 columns pass and 257 do not; a Vec4 row is
  // 16 bytes, so 67108864 rows make exactly 2^30 bytes, and one more row is refused.
  struct Case {
    const char* type;
    const char* messages;
  } cases[] = {
      {"soa [8]i32", "`i32` has one column; write `[8]i32`\n"},
      {"soa [8]One", "`One` has one column; write `[8]One`\n"},
      {"soa [8]Vec4", ""},
      {"soa [8]WholeVec", "`WholeVec` has one column; write `[8]WholeVec`\n"},
      {"soa [8]f32x4", ""},
      {"soa [8]f64x3", ""},
      {"soa [4]i32x4", "`i32x4` has one column; write `[4]i32x4`\n"},
      {"soa [4]f32x8", "`f32x8` has one column; write `[4]f32x8`\n"},
      {"soa [4]f32xw",
       "`f32xw` has no size a program can use: its lane count is not a constant; use `simd.lanes` at run time\n"},
      {"soa [4]Counted", "`Counted` has a field named `len`, which `soa` uses for the row count; rename it\n"},
      {"soa [4]Outer", "`Counted` has a field named `len`, which `soa` uses for the row count; rename it\n"},
      {"soa [4]OuterWhole", ""},
      {"soa [4]Atom", "`Atom` has the `@atomic` field `a`, which a `soa` column cannot hold\n"},
      {"soa [4]Nest", "`Atom` has the `@atomic` field `a`, which a `soa` column cannot hold\n"},
      {"soa [2]Wide", "`Wide` has 257 columns; a `soa` holds at most 256\n"},
      {"soa [2]Full", ""},
      {"soa [67108864]Vec4", ""},
      {"soa [67108865]Vec4", "`soa [67108865]Vec4` is larger than the stage-0 limit of 1 GiB for one array\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(soa_messages(c.type, decls), c.messages) << c.type;
}

TEST(Soa, LayoutOfARowRecord) {
  Program p;
  ASSERT_TRUE(p.collect("rec T { f32x3 pos; u16 id; f64 v; }\nrec W { @whole f32x4 p; i8 q; }\n"));
  EXPECT_EQ(p.messages_text(), "");
  sema::CompileState* st = p.st();
  TypeId t = p.record_type("T");
  EXPECT_EQ(p.fields("T"), (std::vector<std::string>{"pos:f32x3@0", "id:u16@12", "v:f64@16"}));
  EXPECT_EQ(st->decls.recs.size[p.row("T")], 24u);
  EXPECT_EQ(soa_column_count(st, t), 5u);
  uint64_t size = 0, align = 0;
  // Columns lie one after another, each aligned for its type. With ten rows `pos` takes bytes 0 to
  // 120 and `id` 120 to 140; `v` needs a multiple of 8, so it runs from 144 to 224.
  soa_size_align(st, t, 10, &size, &align);
  EXPECT_EQ(size, 224u);
  EXPECT_EQ(align, 8u);
  SoaColumn c{};
  // The index counts the record's fields, not its leaves: column 0 is all of `pos`, 3 * 4 * 10 =
  // 120 bytes, aligned for one f32.
  soa_column_info(st, t, 10, 0, &c);
  EXPECT_EQ(c.offset, 0u);
  EXPECT_EQ(c.size, 120u);
  EXPECT_EQ(c.alignment, 4u);
  EXPECT_EQ(c.plain, 0);
  EXPECT_EQ(p.type_text(c.type), "f32x3");
  soa_column_info(st, t, 10, 1, &c);
  EXPECT_EQ(c.offset, 120u);
  EXPECT_EQ(c.size, 20u);
  EXPECT_EQ(c.plain, 1);
  EXPECT_EQ(c.type, kTypeU16);
  soa_column_info(st, t, 10, 2, &c);
  EXPECT_EQ(c.offset, 144u);
  EXPECT_EQ(c.size, 80u);
  soa_column_info(st, t, 10, kNoColumn, &c);
  EXPECT_EQ(c.type, kNoType);
  // The nested vector's own columns.
  TypeId pos = st->decls.fields.type[st->decls.recs.first_field[p.row("T")]];
  soa_column_info(st, pos, 10, 2, &c);
  EXPECT_EQ(c.offset, 80u);
  EXPECT_EQ(c.size, 40u);
  EXPECT_EQ(c.type, kTypeF32);

  FieldLeaf leaves[8];
  ASSERT_EQ(flatten_fields(st, t, 10, leaves, 8), 5u);
  // Type, offset in one record, offset in the ten-row soa: the second lane of `pos` is 4 bytes
  // into a record but 40 into the columns.
  const FieldLeaf expect[5] = {{kTypeF32, 0, 0}, {kTypeF32, 4, 40}, {kTypeF32, 8, 80}, {kTypeU16, 12, 120},
                               {kTypeF64, 16, 144}};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(leaves[i].type, expect[i].type) << i;
    EXPECT_EQ(leaves[i].record_offset, expect[i].record_offset) << i;
    EXPECT_EQ(leaves[i].column_offset, expect[i].column_offset) << i;
  }
  // A short leaf array is filled up to its end and the count still told.
  FieldLeaf two[2];
  EXPECT_EQ(flatten_fields(st, t, 10, two, 2), 5u);
  EXPECT_EQ(two[1].column_offset, 40u);

  // Members and the path of the first leaf.
  EXPECT_EQ(find_member(st, t, bytes("id")), 1);
  // The search stays at one level: `x` belongs to `pos`, not to T.
  EXPECT_EQ(find_member(st, t, bytes("x")), -1);
  EXPECT_EQ(find_member(st, pos, bytes("z")), 2);
  EXPECT_EQ(find_member(st, pos, bytes("w")), -1);
  EXPECT_EQ(find_member(st, pos, bytes("xy")), -1);
  EXPECT_EQ(find_member(st, kTypeI32, bytes("x")), -1);
  // The path is written into an open diagnostic, hence the diag_begin and diag_close around each
  // call. It descends to a lane in T but stops at the `@whole` field `p` in W.
  diag_begin(st);
  first_field_path_text(st, t);
  diag_close(st, 0, 0);
  diag_begin(st);
  first_field_path_text(st, p.record_type("W"));
  diag_close(st, 0, 0);
  EXPECT_EQ(p.messages_text(), "1:1: .pos.x\n1:1: .p\n");
}

TEST(Soa, ManyLeavesAreCountedPastTheMaximum) {
  Program p;
  ASSERT_TRUE(p.collect(record_of_fields("Big", 150, "f32x2")));
  FieldLeaf leaves[256];
  // 150 fields of two lanes make 300 leaves; the count goes on after the array's 256 slots are
  // full.
  EXPECT_EQ(flatten_fields(p.st(), p.record_type("Big"), 4, leaves, 256), 300u);
  EXPECT_EQ(leaves[255].type, kTypeF32);
  EXPECT_EQ(soa_column_count(p.st(), p.record_type("Big")), 300u);
}

TEST(Soa, SizesSaturate) {
  EXPECT_EQ(align_up_sat(13, 8), 16u);
  EXPECT_EQ(align_up_sat(16, 8), 16u);
  // Rounding 2^64 - 4 up to a multiple of 8 would give 2^64, which does not fit, so the result is
  // the largest value. 2^64 - 8 is a multiple already and stays.
  EXPECT_EQ(align_up_sat(~0ull - 3, 8), ~0ull);
  EXPECT_EQ(align_up_sat(~0ull - 7, 8), ~0ull - 7);
  Program p;
  ASSERT_TRUE(p.collect("rec V { f64x4 a; [536870912]u8 b; }\n"));
  EXPECT_EQ(p.messages_text(), "");
  uint64_t size = 0, align = 0;
  // 2^40 rows of a 2^29-byte column would pass 2^64.
  soa_size_align(p.st(), p.record_type("V"), 1ull << 40, &size, &align);
  EXPECT_EQ(size, ~0ull);
  soa_size_align(p.st(), p.record_type("V"), 1u << 20, &size, &align);
  // A row takes 32 bytes for the four lanes of `a` and 2^29 for `b`.
  EXPECT_EQ(size, (1ull << 20) * 32 + (1ull << 49));
}

TEST(Soa, FindLenField) {
  Program p;
  ASSERT_TRUE(p.collect("rec In { @atomic u64 n; u8 len; }\nrec Out { f32 a; In i; }\nrec Both { @atomic u32 len; }\n"));
  uint8_t atomic = 9;
  uint32_t field = 0;
  // The row returned is that of In, which holds the field, not of Out. The `@atomic` field `n`
  // comes before `len` and is the one reported.
  EXPECT_EQ(find_len_field(p.st(), p.record_type("Out"), &atomic, &field), static_cast<int32_t>(p.row("In")));
  EXPECT_EQ(atomic, 1);
  EXPECT_EQ(field, p.st()->decls.recs.first_field[p.row("In")]);
  EXPECT_EQ(find_len_field(p.st(), p.record_type("Both"), &atomic, &field), static_cast<int32_t>(p.row("Both")));
  // A field both named `len` and marked `@atomic` is reported as a `len` field, so the flag is 0.
  EXPECT_EQ(atomic, 0);
  EXPECT_EQ(find_len_field(p.st(), kTypeI32, &atomic, &field), -1);
}

}  // namespace
}  // namespace sema_fields_test
