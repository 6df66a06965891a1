/*
 * Checks the pieces a coverage map is made of: its file name, the normalized paths and qualified
 * function names, the little-endian number columns, source positions and the digest that
 * identifies it. The helpers under test write into buffers that start out empty, and the tests
 * release them after comparing. Position lookups share one cursor, so there the order of the cases
 * is part of the test.
 */
#include "examples/coverage.h"

#include <gtest/gtest.h>

#include <string>

namespace examples_coverage_test {
namespace {

// Copies the bytes out, so the returned string stays valid after the buffer is released.
std::string text_of(const mem::Buffer& b) {
  mem::Bytes bytes = mem::buffer_bytes(&b);
  return std::string(reinterpret_cast<const char*>(bytes.ptr), bytes.len);
}

mem::Bytes bytes_of(const std::string& s) { return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The dot is part of the suffix, so "progexe" only gains an ending, and a name that is nothing but
// ".exe" becomes ".zcm".
TEST(CoverageMap, MapNameDropsOnlyAFinalExeInAnyCase) {
  struct Case {
    const char* output;
    const char* map;
  } cases[] = {
      {"prog.exe", "prog.zcm"},       {"prog.EXE", "prog.zcm"},         {"dir/prog.eXe", "dir/prog.zcm"},
      {"prog", "prog.zcm"},           {"prog.exe.bak", "prog.exe.bak.zcm"}, {".exe", ".zcm"},
      {"exe", "exe.zcm"},             {"progexe", "progexe.zcm"},       {"prog.zr", "prog.zr.zcm"},
  };
  for (const Case& c : cases) {
    mem::Buffer out{};
    ASSERT_TRUE(examples::coverage_map_name(mem::cstr(c.output), &out));
    EXPECT_EQ(text_of(out), c.map) << c.output;
    mem::buffer_release(&out);
  }
}

TEST(CoverageMap, PathsUseSlashesAndNamesTheModuleStem) {
  struct Case {
    const char* path;
    const char* fn;
    const char* map_path;
    const char* qualified;
  } cases[] = {
      {"src\\m.zr", "run", "src/m.zr", "m.run"},
      {"a/b\\c/util.zr", "f", "a/b/c/util.zr", "util.f"},
      {"std/io.zr", "println", "std/io.zr", "io.println"},
      // No ".zr": the whole last component stays in the name.
      {"dir/script", "go", "dir/script", "script.go"},
  };
  for (const Case& c : cases) {
    mem::Buffer path{}, name{};
    ASSERT_TRUE(examples::append_map_path(&path, mem::cstr(c.path)));
    // The name is built from the last path component alone: "a/b\c/util.zr" is cut to "util.zr",
    // loses its ending and gives "util.f". Both kinds of separator must therefore end a directory.
    ASSERT_TRUE(examples::append_qualified_name(&name, mem::base_name(mem::cstr(c.path)), mem::cstr(c.fn)));
    EXPECT_EQ(text_of(path), c.map_path);
    EXPECT_EQ(text_of(name), c.qualified);
    mem::buffer_release(&path);
    mem::buffer_release(&name);
  }
}

TEST(CoverageMap, ColumnsAreLittleEndianWords) {
  mem::Buffer out{};
  const uint32_t values[] = {1, 0x01020304, 0xFFFFFFFF};
  ASSERT_TRUE(examples::put_u32_column(&out, values, 3));
  // Appends to the same buffer, so the three column words take bytes 0 to 11 and this one bytes 12
  // to 15.
  ASSERT_TRUE(examples::put_u32_le(&out, 0x2A));
  const uint8_t want[] = {1, 0, 0, 0, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x2A, 0, 0, 0};
  mem::Bytes got = mem::buffer_bytes(&out);
  // The length has to match before the loop, which would otherwise index past the end of want.
  ASSERT_EQ(got.len, sizeof want);
  for (uint64_t i = 0; i < got.len; i++) EXPECT_EQ(got.ptr[i], want[i]) << i;
  mem::buffer_release(&out);
}

// Offsets in any order give the line and column of a fresh scan; the cursor
// restarts when an offset lies before what it scanned.
TEST(CoverageMap, LineAndColumnThroughOneCursor) {
  std::string text = "ab\n\ncd ef\n  g";
  mem::Bytes t = bytes_of(text);
  struct Case {
    uint64_t offset;
    uint32_t line;
    uint32_t column;
  } cases[] = {{0, 1, 1}, {1, 1, 2}, {4, 3, 1}, {7, 3, 4}, {2, 1, 3}, {12, 4, 3}, {3, 2, 1}, {12, 4, 3}};
  // The steps from 7 to 2 and from 12 to 3 go backwards and force a restart; the second 12 shows
  // that scanning forward still works afterwards.
  front::LineCursor cursor = front::line_cursor_fresh();
  for (const Case& c : cases) {
    uint32_t line = 0, column = 0;
    examples::token_line_column(&cursor, t, c.offset, &line, &column);
    EXPECT_EQ(line, c.line) << c.offset;
    EXPECT_EQ(column, c.column) << c.offset;
  }
}

TEST(CoverageMap, BuildIdIsTheDigestOfTheMap) {
  // SHA-256 of "abc" (FIPS 180-4 example).
  uint8_t id[ir::kBuildIdBytes];
  examples::coverage_build_id(mem::lit("abc"), id);
  const uint8_t want[4] = {0xBA, 0x78, 0x16, 0xBF};
  for (int i = 0; i < 4; i++) EXPECT_EQ(id[i], want[i]);
  // Looking at the last of the 32 bytes as well shows that the digest was written to its end.
  EXPECT_EQ(id[31], 0xAD);
}

}  // namespace
}  // namespace examples_coverage_test
