// The verdict walk over rows a test image filled: the first example that
// did not finish reports the image stop (time limit, or exit code and last
// output line), later unfinished ones and every later `assume` line are
// skipped; not-run rows report their own reason or the common one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "examples/verdicts.h"
#include "program.h"

namespace examples_verdicts_test {
namespace {

using examples::ExampleStatus;

constexpr const char* kProgram =
    "i32 main() { ret 0; }\n"
    "i32 f(i32 x)\n"
    "    test (1) == 1;\n"
    "    test (2) == 2;\n"
    "{\n"
    "    ret x;\n"
    "}\n"
    "i32 g(i32 x)\n"
    "    assume x > 0;\n"
    "    test (3) == 3;\n"
    "    test (0) fails;\n"
    "{\n"
    "    ret x;\n"
    "}\n";

struct Walk {
  test_support::Program p;
  examples::ExampleResults r;
  mem::Arena arena{};
  examples::ExamplesLog log;
  examples::ExampleCounts counts{};
  std::string report;

  Walk() {
    EXPECT_TRUE(p.collect(kProgram));
    p.clear_diagnostics();
    EXPECT_TRUE(examples::results_init(p.st(), 4, &r, &arena));
    examples::examples_log_init(&log, true);
  }
  ~Walk() {
    examples::examples_log_free(&log);
    examples::results_free(&r);
    mem::release(&arena);
  }
  // Row i ran to the end with every `assume` holding for function `all`.
  void ran(uint64_t i, uint64_t mask, uint64_t got, uint64_t want, bool result = true) {
    r.status[i] = static_cast<uint8_t>(ExampleStatus::Pending);
    r.has_mask[i] = 1;
    r.mask[i] = mask;
    r.has_result[i] = result ? 1 : 0;
    r.got[i] = got;
    r.want[i] = want;
  }
  void judge() {
    examples::judge_examples(p.st(), &r, &counts, &log);
    mem::Buffer out{};
    EXPECT_TRUE(mem::buffer_init(&out, 1, 256));
    EXPECT_TRUE(examples::results_report_text(&log, p.st_const(), &out));
    report.assign(reinterpret_cast<const char*>(out.region.base), out.length);
    mem::buffer_release(&out);
    // The report names the root by its path as given; the tests read it as
    // "main.zr".
    std::string root = test_support::str(front::file_at(p.st_const(), 0)->display);
    for (size_t at = report.find(root); at != std::string::npos; at = report.find(root)) {
      report.replace(at, root.size(), "main.zr");
    }
  }
};

TEST(Verdicts, TimeLimitStopsTheFirstUnfinishedAndSkipsTheRest) {
  Walk w;
  w.ran(0, 0, 1, 1);
  // Rows 1 to 3 never reported: the image was stopped at the time limit.
  for (uint64_t i = 1; i < 4; i++) w.r.status[i] = static_cast<uint8_t>(ExampleStatus::Pending);
  w.r.timed_out = 1;
  w.judge();
  EXPECT_EQ(w.p.messages(), (std::vector<std::string>{
                                "4:5: this example did not finish: the test image was stopped after the time limit"}));
  EXPECT_EQ(w.counts.run, 1u);
  EXPECT_EQ(w.counts.skipped, 0u);
  EXPECT_EQ(w.counts.failed, 1u);
  EXPECT_EQ(w.report,
            "; examples 1 run, 3 skipped, 1 failed\n"
            "pass test main.zr:3:5\n"
            "stop test main.zr:4:5 this example did not finish: the test image was stopped after the time limit\n"
            "skip assume main.zr:9:5 an earlier example stopped the test image\n"
            "skip test main.zr:10:5 an earlier example stopped the test image\n"
            "skip fails main.zr:11:5 an earlier example stopped the test image\n");
}

TEST(Verdicts, ExitCodeAndLastOutputLineNameTheStop) {
  struct Case {
    uint32_t exit_code;
    const char* line;  // the last output line that is not a protocol line
    const char* want;
  };
  const Case cases[] = {
      {0x3, "", "the test image stopped during this example (exit code 0x3)"},
      {0x8b, "boom\tnow", "the test image stopped during this example (exit code 0x8b): boom now"},
      {0xc0000005, "", "the test image stopped during this example (exit code 0xc0000005)"},
  };
  for (const Case& c : cases) {
    Walk w;
    w.ran(0, 0, 1, 1);
    w.ran(1, 0, 2, 2);
    w.ran(2, 1, 3, 3);
    // Row 3 started but never reported its mask.
    w.r.status[3] = static_cast<uint8_t>(ExampleStatus::Pending);
    std::string output = std::string("x\n") + c.line;
    w.r.output = test_support::bytes(output);
    w.r.last_line_start = 2;
    w.r.last_line_length = std::string(c.line).size();
    w.r.exit_code = c.exit_code;
    w.judge();
    EXPECT_EQ(w.p.messages(), (std::vector<std::string>{std::string("11:5: ") + c.want})) << c.want;
    // g's `assume` has an unjudged example: skipped with the stop's words.
    EXPECT_NE(w.report.find("skip assume main.zr:9:5 an earlier example stopped the test image"), std::string::npos)
        << w.report;
  }
}

TEST(Verdicts, NotRunRowsReportTheirOwnReasonOrTheCommonOne) {
  Walk w;
  w.ran(0, 0, 1, 1);
  w.ran(1, 0, 2, 5);
  w.r.status[2] = static_cast<uint8_t>(ExampleStatus::NotRun);
  w.r.status[3] = static_cast<uint8_t>(ExampleStatus::NotRun);
  ASSERT_TRUE(examples::set_own_reason(&w.r, 3, test_support::bytes("it reaches host.call")));
  w.r.reason = mem::lit("no image");
  w.judge();
  EXPECT_EQ(w.p.messages(), (std::vector<std::string>{"4:5: example failed: `f(2)` returned 2, expected 5"}));
  EXPECT_EQ(w.counts.run, 2u);
  EXPECT_EQ(w.counts.skipped, 2u);
  EXPECT_EQ(w.counts.failed, 1u);
  EXPECT_EQ(w.report,
            "; examples 2 run, 3 skipped, 1 failed\n"
            "pass test main.zr:3:5\n"
            "fail test main.zr:4:5 example failed: `f(2)` returned 2, expected 5\n"
            "skip assume main.zr:9:5 it reaches host.call\n"
            "skip test main.zr:10:5 no image\n"
            "skip fails main.zr:11:5 it reaches host.call\n");
}

}  // namespace
}  // namespace examples_verdicts_test
