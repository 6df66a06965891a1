/*
 * Checks how a build manifest is split into jobs, which job paths are accepted, and how the case
 * audit looks up import names and words its reasons. The manifest cases run through a helper that
 * drains the line reader and flattens each line into one string, so a whole manifest compares as a
 * list. Texts are passed as views into std::string storage, which must stay alive while the called
 * code reads them.
 */
#include "examples/build_many.h"
#include "examples/case_audit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace examples_build_many_test {
namespace {

// Returns a view without copying. A temporary argument is fine within one full expression, as in
// the calls below, but a view kept longer needs a named string.
mem::Bytes b(const std::string& s) { return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::string str(mem::Bytes s) { return std::string(reinterpret_cast<const char*>(s.ptr), s.len); }

// Every line of a manifest as "<dir>|<source>|<output>|<log>|<mark>", or
// "short" for a line of fewer than five fields.
std::vector<std::string> lines_of(const std::string& text) {
  // The reader keeps its position in io, so one zeroed object must serve the whole loop; a fresh
  // one per call would start again at the first line.
  examples::BuildManyIo io{};
  io.manifest_text = b(text);
  std::vector<std::string> out;
  examples::ManifestLine line{};
  while (examples::next_manifest_line(&io, &line)) {
    if (line.short_line) {
      out.push_back("short");
    } else {
      out.push_back(str(line.job_dir) + "|" + str(line.source) + "|" + str(line.output) + "|" + str(line.log) + "|" +
                    (line.marked ? "+" : "-"));
    }
  }
  return out;
}

TEST(BuildManyManifest, FieldsEndAtTheirLine) {
  using L = std::vector<std::string>;
  struct Case {
    std::string text;
    L want;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"d\ts\to\tl\t+\n", {"d|s|o|l|+"}},
      // The last line needs no line feed.
      {"d\ts\to\tl\t+\nd2\ts2\to2\tl2\t", {"d|s|o|l|+", "d2|s2|o2|l2|-"}},
      // A carriage return before the line feed is dropped.
      {"d\ts\to\tl\t+\r\n", {"d|s|o|l|+"}},
      {"d\ts\to\tl\t+\r", {"d|s|o|l|+"}},
      // Only exactly "+" marks.
      {"d\ts\to\tl\t++\nd\ts\to\tl\t-\nd\ts\to\tl\t+\tx\n", {"d|s|o|l|-", "d|s|o|l|-", "d|s|o|l|-"}},
      // A short line never takes fields from the next one.
      {"d\ts\to\nd\ts\to\tl\t+\n", {"short", "d|s|o|l|+"}},
      {"d\ts\to\tl\nx\n", {"short", "short"}},
      // An empty line is a line of one empty field.
      {"\nd\ts\to\tl\t\n", {"short", "d|s|o|l|-"}},
      {"\t\t\t\t\n", {"||||-"}},
  };
  // The brackets make leading and trailing blanks or line ends of the failing text visible.
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.text), c.want) << "[" << c.text << "]";
}

TEST(BuildManyManifest, JobPathsFitTheHost) {
  EXPECT_TRUE(examples::job_path_usable(b(std::string(1023, 'a'))));
  EXPECT_FALSE(examples::job_path_usable(b(std::string(1024, 'a'))));
  EXPECT_FALSE(examples::job_path_usable(b("caf\xc3\xa9")));
  // The explicit length 3 is needed because construction from a plain literal would stop at the
  // zero byte and test just "a".
  EXPECT_FALSE(examples::job_path_usable(b(std::string("a\0b", 3))));
  EXPECT_TRUE(examples::job_path_usable(b("")));
}

TEST(CaseAudit, NamesAreFoundWholeBetweenBlanks) {
  mem::Bytes allow = examples::kernel32_allowlist();
  const std::vector<std::pair<std::string, bool>> cases = {
      {"CloseHandle", true},  {"WriteFile", true},   {"VirtualFree", true}, {"QueryPerformanceCounter", true},
      {"closehandle", false}, {"Close", false},      {"Handle", false},     {"WriteFileEx", false},
      {"", false},            {"GetTickCount", false}, {"ReadFile WriteFile", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(examples::name_in_list(allow, b(name)), want) << name;
  uint32_t names = 0;
  // Writing i + 1 < len instead of i < len - 1 avoids unsigned wraparound on an empty list.
  // Leaving out the last byte makes blanks equal names when one blank stands before, between and
  // after them: " A B " has three blanks, and two are counted.
  for (uint64_t i = 0; i + 1 < allow.len; i++) names += allow.ptr[i] == ' ';
  EXPECT_EQ(names, 19u);
  EXPECT_TRUE(examples::name_in_list(examples::kernel32_file_openers(), b("GetFullPathNameW")));
  EXPECT_FALSE(examples::name_in_list(examples::kernel32_file_openers(), b("ReadFile")));
}

TEST(CaseAudit, ReasonTexts) {
  EXPECT_EQ(str(examples::audit_reason_text(1)), "an index or a sub-slice (not bounds-checked)");
  EXPECT_EQ(str(examples::audit_reason_text(12)), "an import outside the allowlist");
  EXPECT_EQ(str(examples::audit_reason_text(18)), "a call chain near the stack reserve");
  // Codes 8 and 16 lie between valid ones, so the gaps inside the range must give "none" just as 0
  // and the codes past 18 do.
  for (uint32_t code : {0u, 8u, 16u, 19u, 1000u}) EXPECT_EQ(str(examples::audit_reason_text(code)), "none") << code;
}

}  // namespace
}  // namespace examples_build_many_test
