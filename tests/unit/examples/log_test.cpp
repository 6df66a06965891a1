// The examples log and its `--results` report: recording, the counts of the
// first line, the order by (module, token) with recording order among
// equals, positions, trimmed messages, and the cases that print nothing.
#include <gtest/gtest.h>

#include <string>

#include "examples/log.h"
#include "program.h"

namespace examples_log_test {
namespace {

using examples::ClauseKind;
using examples::ExampleOutcome;
using examples::ExamplesLog;
using test_support::bytes;

// Copies the text out by its length before the buffer is released, so the returned string stays
// valid. The return value of the report call travels separately through printed, which lets a
// caller tell a refused report from an empty text.
std::string report(const ExamplesLog* log, const sema::CompileState* st, bool* printed) {
  mem::Buffer out{};
  EXPECT_TRUE(mem::buffer_init(&out, 1, 16));
  *printed = examples::results_report_text(log, st, &out);
  std::string s(reinterpret_cast<const char*>(out.region.base), out.length);
  mem::buffer_release(&out);
  return s;
}

// Takes the position from the loaded source itself, so the expected lines follow the program text
// instead of hard-coded columns. The file and token must exist in the program.
std::string where(const sema::CompileState* st, front::FileIndex m, front::TokenIndex t) {
  const front::SourceFile* f = front::file_at(st, m);
  return test_support::str(f->display) + ":" + test_support::line_column(f, t);
}

TEST(ExamplesLog, ReportSortsByModuleThenTokenAndCountsEntries) {
  test_support::Program p;
  ASSERT_TRUE(p.load({{"main.zr", "use other;\ni32 main() {\n  ret 0;\n}\n"},
                      {"other.zr", "pub i32 f(i32 x) {\n  ret x;\n}\n"}}));
  const sema::CompileState* st = p.st_const();
  // Entries below name modules 0 and 1, and where() looks both up, so the test stops here if the
  // second file was not loaded.
  ASSERT_GE(st->file_count, 2u);
  ExamplesLog log;
  examples::examples_log_init(&log, true);
  // Recorded out of order; two entries share (0, 5) and keep their order.
  examples::record_outcome(&log, 1, 3, ExampleOutcome::Fail, ClauseKind::Test, bytes("example failed: x"));
  // The trailing spaces must be gone in the report: the line ends in "first".
  examples::record_outcome(&log, 0, 5, ExampleOutcome::Skip, ClauseKind::Assume, bytes("first   "));
  // A message of spaces only trims to nothing, and the line then ends right after the position,
  // without a separating space.
  examples::record_outcome(&log, 0, 5, ExampleOutcome::Stop, ClauseKind::Fails, bytes("   "));
  // Recorded fourth, yet token 1 of module 0 puts it first. Its message is built from the two
  // numbers: "satisfied by 3, broken by 12".
  examples::record_assume_pass(&log, 0, 1, 3, 12);
  examples::record_outcome(&log, 1, 0, ExampleOutcome::None, ClauseKind::Assume, bytes("checked at run time only"));
  examples::record_outcome(&log, 0, 9, ExampleOutcome::Pass, ClauseKind::Test, bytes(""));
  // The run count comes from this field and not from the entries: six are recorded, but the first
  // line says 4.
  log.examples_run = 4;
  log.judged = 1;
  bool printed = false;
  std::string got = report(&log, st, &printed);
  ASSERT_TRUE(printed);
  // Failed counts the Fail at (1, 3) and the Stop at (0, 5), giving 2. Pass and None entries enter
  // neither count.
  std::string want = "; examples 4 run, 1 skipped, 2 failed\n";
  want += "pass assume " + where(st, 0, 1) + " satisfied by 3, broken by 12\n";
  want += "skip assume " + where(st, 0, 5) + " first\n";
  want += "stop fails " + where(st, 0, 5) + "\n";
  want += "pass test " + where(st, 0, 9) + "\n";
  want += "none assume " + where(st, 1, 0) + " checked at run time only\n";
  want += "fail test " + where(st, 1, 3) + " example failed: x\n";
  EXPECT_EQ(got, want);
  // The positions are real line:column pairs, not all 1:1.
  EXPECT_NE(where(st, 0, 9), where(st, 0, 1));
  examples::examples_log_free(&log);
  EXPECT_EQ(log.enabled, 0);
}

TEST(ExamplesLog, ReportIsLeftOutUnlessEnabledJudgedAndWhole) {
  test_support::Program p;
  ASSERT_TRUE(p.load({{"main.zr", "i32 main() { ret 0; }\n"}}));
  struct Case {
    bool enabled, judged, out_of_memory;
    const char* want;  // nullptr: nothing printed
  };
  // The first row meets every condition; each later row changes a single flag, so a refusal can be
  // traced to that flag.
  const Case cases[] = {
      {true, true, false, "; examples 0 run, 0 skipped, 0 failed\n"},
      {false, true, false, nullptr},
      {true, false, false, nullptr},
      {true, true, true, nullptr},
  };
  for (const Case& c : cases) {
    ExamplesLog log;
    examples::examples_log_init(&log, c.enabled);
    // A disabled log records nothing.
    examples::record_outcome(&log, 0, 0, ExampleOutcome::Pass, ClauseKind::Test, bytes("x"));
    if (c.enabled) {
      EXPECT_EQ(examples::log_entry_count(&log), 1u);
      // An entry is one row across these five columns, so they are emptied together. The log is
      // then enabled but has no entries, which gives the all-zero first line.
      log.module.length = log.token.length = log.outcome_kind.length = 0;
      log.message_offset.length = log.message_length.length = 0;
    } else {
      EXPECT_EQ(examples::log_entry_count(&log), 0u);
      EXPECT_EQ(log.text.capacity, 0u);
    }
    log.judged = c.judged ? 1 : 0;
    log.out_of_memory = c.out_of_memory ? 1 : 0;
    // Starts as true so that a refused report has to write false itself.
    bool printed = true;
    std::string got = report(&log, p.st_const(), &printed);
    EXPECT_EQ(printed, c.want != nullptr);
    EXPECT_EQ(got, c.want ? c.want : "");
    examples::examples_log_free(&log);
  }
}

// The highest number in each list shares the name of the one before it: 4 and 5 both read as none,
// 2 and 3 both as assume.
TEST(ExamplesLog, NamesOfOutcomesAndKinds) {
  const char* outcomes[] = {"pass", "fail", "stop", "skip", "none", "none"};
  for (uint8_t i = 0; i < 6; i++) EXPECT_EQ(test_support::str(examples::outcome_name(i)), outcomes[i]);
  const char* kinds[] = {"test", "fails", "assume", "assume"};
  for (uint8_t i = 0; i < 4; i++) EXPECT_EQ(test_support::str(examples::clause_kind_name(i)), kinds[i]);
}

}  // namespace
}  // namespace examples_log_test
