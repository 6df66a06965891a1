// Benchmarks: the report lines of bench-decls, the probe average, and the
// phase-marks file with every way its variable can fail to name one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "driver/bench.h"
#include "driver/commands.h"
#include "temp_dir.h"

namespace driver_bench_test {
namespace {

// Copies the bytes, so the result stays valid after the buffer they point into is gone.
std::string str(mem::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }

// No entries must give 0.00 and not a division by zero. The hundredths keep their leading zero, as
// in 105 / 100, and 10 / 3 stops at two digits.
TEST(Bench, ProbeAverageHasTwoDecimals) {
  struct Case {
    uint64_t total, entries;
    const char* text;
  };
  const Case cases[] = {
      {105, 100, "1.05"}, {5, 2, "2.50"}, {0, 0, "0.00"}, {7, 7, "1.00"}, {1234, 100, "12.34"}, {10, 3, "3.33"},
  };
  for (const Case& c : cases) {
    uint8_t buf[24];
    EXPECT_EQ(str(driver::probe_average_text(c.total, c.entries, buf)), c.text) << c.total << "/" << c.entries;
  }
}

// At ten million ticks a second a tick is a tenth of a microsecond, so 25 ticks are 2.5 and give
// 2, and a single tick gives 0.
TEST(Bench, MicrosecondsAreTruncated) {
  EXPECT_EQ(driver::ticks_to_micros(1, 10000000), 0u);
  EXPECT_EQ(driver::ticks_to_micros(25, 10000000), 2u);
  EXPECT_EQ(driver::ticks_to_micros(10000000, 10000000), 1000000u);
}

// Runs beyond the 64th are dropped rather than replacing older ones, so the first line still
// belongs to run 0. The text has five lines for each recorded run and one closing line: 64 * 5 + 1
// = 321.
TEST(PhaseMarks, SeventyRunsRecordSixtyFour) {
  driver::PhaseMarks marks{};
  for (uint64_t run = 0; run < 70; run++) {
    // Bases lie 1000 apart and marks within a run differ by at most 5, so each number shows which
    // run and phase it came from.
    uint64_t base = 1000 * (run + 1);
    driver::record_phase_marks(&marks, base, base + 1, base + 2, base + 3, base + 4, base + 5);
  }
  EXPECT_EQ(marks.count, 64u);
  std::vector<uint8_t> buf(driver::kPhaseMarksTextBytes);
  std::string text(reinterpret_cast<const char*>(buf.data()), driver::phase_marks_text(&marks, buf.data()));
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 321u);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(lines[0], "1000 load+parse");
  EXPECT_EQ(lines[1], "1001 collect");
  EXPECT_EQ(lines[2], "1002 compile");
  EXPECT_EQ(lines[3], "1003 layout");
  EXPECT_EQ(lines[4], "1004 release");
  EXPECT_EQ(lines[5], "2000 load+parse");
  EXPECT_EQ(lines[319], "64004 release");
  // Only the last recorded run's end.
  EXPECT_EQ(lines[320], "64005 end");
  // An index past the five phases still gives a name, the last one.
  EXPECT_EQ(str(driver::phase_name(9)), "release");
}

TEST(PhaseMarks, FileOnlyForAUsableVariable) {
  test_support::TempDir temp("zarn-marks-");
  ASSERT_TRUE(temp.ok());
  const std::string& dir = temp.path();
  std::string path = temp.file("marks.txt");
  driver::PhaseMarks marks{};
  driver::record_phase_marks(&marks, 1, 2, 3, 4, 5, 6);

  struct Case {
    const char* what;
    bool set;
    std::string value;
  };
  // The long value is padded to exactly 1024 bytes, and the last one ends in a two-byte UTF-8
  // character. Both begin with the good path, so a shortened or filtered name would leave a file
  // in the directory.
  const Case refused[] = {
      {"missing", false, ""},
      {"empty", true, ""},
      {"1024 bytes", true, path + std::string(1024 - path.size(), 'x')},
      {"non-ASCII", true, path + "\xc3\xa9"},
  };
  for (const Case& c : refused) {
    if (c.set) {
      setenv("ZARN_PHASE_MARKS", c.value.c_str(), 1);
    } else {
      unsetenv("ZARN_PHASE_MARKS");
    }
    driver::write_phase_marks(&marks);
    // Looks at the whole directory, not just the expected path, so a file under any other name
    // there is noticed too. This needs the refused cases to run before the successful write.
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << c.what;
  }

  // No recorded run: no file even with a good path.
  setenv("ZARN_PHASE_MARKS", path.c_str(), 1);
  driver::PhaseMarks none{};
  driver::write_phase_marks(&none);
  EXPECT_FALSE(std::filesystem::exists(path));

  // The variable is unchanged since the empty record was refused, so the recorded run alone makes
  // the difference.
  driver::write_phase_marks(&marks);
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "1 load+parse\n2 collect\n3 compile\n4 layout\n5 release\n6 end\n");
  // The environment is shared by the whole process, so a leftover value could make later tests
  // write a file.
  unsetenv("ZARN_PHASE_MARKS");
}

// Runs a command with standard output going to a file; its text.
template <typename F>
std::string captured_stdout(F run, int* status) {
  // Text already buffered must go out before descriptor 1 is redirected, or it would end up in the
  // captured file.
  std::fflush(stdout);
  test_support::TempDir dir("zarn-bench-out-");
  std::string name = dir.file("stdout");
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int saved = dup(1);
  // Redirects the descriptor itself, which also catches output that does not pass through stdio.
  // The output must have been written by the time run returns, as the old descriptor is put back
  // straight after.
  dup2(fd, 1);
  *status = run();
  dup2(saved, 1);
  close(saved);
  close(fd);
  std::ifstream in(name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

// Times and probe counts vary, so the pattern accepts any digits there, while the module,
// declaration and slot counts are exact. The whole output has to match, so an extra or missing
// line fails.
TEST(BenchDecls, ReportsCountsAndTimes) {
  test_support::TempDir dir("zarn-bench-");
  ASSERT_TRUE(dir.ok());
  std::string root = dir.write("main.zr", "use part;\nrec R { u32 a; }\nLIMIT :: 4;\ni32 main() { ret part.f(); }\n");
  dir.write("part.zr", "pub i32 f() { ret 1; }\nenum E { a, b }\n");
  int status = -1;
  std::string out = captured_stdout(
      [&] { return driver::cmd_bench_decls(mem::Bytes{reinterpret_cast<const uint8_t*>(root.data()), root.size()}, 3); },
      &status);
  EXPECT_EQ(status, 0);
  // Declarations: R, LIMIT, main and the `use part` alias; f and E.
  std::regex want(
      "modules      2\n"
      "declarations 6\n"
      "load         [0-9]+\n"
      "collect      [0-9]+\n"
      "best         [0-9]+\n"
      "table        6 names in 16 slots, probes [0-9]+\\.[0-9][0-9] on average, [0-9]+ at most\n");
  EXPECT_TRUE(std::regex_match(out, want)) << out;
}

}  // namespace
}  // namespace driver_bench_test
