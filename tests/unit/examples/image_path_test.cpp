// The test image path end to end: a program loaded for the host is
// instrumented, compiled by the driver's compile loop, linked, run as a
// child process and its output read into the result table.
#include "examples/image_path.h"

#include <gtest/gtest.h>
#include <time.h>

#include "driver/compile_native.h"
#include "examples/instrument.h"
#include "program.h"

namespace {

using examples::ExampleResults;

bool compile_program(sema::CompileState* st, ir::Image* image) {
  driver::CompileLoop loop{};
  return driver::compile_native_program(st, image, &loop);
}

uint64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

// An example that prints, one that fails and one that never ends: the
// first two report their results, the third is stopped at the time limit
// after a fast and a slow run, and the slow run keeps what came before it.
// The examples' processes are gone afterwards (the runner's own tests see
// the group gone).
TEST(TestImagePath, ExamplesRunInTheImage) {
  test_support::Program p;
  p.set_target(examples::kHostTarget);
  ASSERT_TRUE(p.load({{"main.zr",
                       "use io;\n"
                       "i32 shout(i32 x)\n"
                       "    test (2) == 4;\n"
                       "    test (3) == 7;\n"
                       "{\n"
                       "    io.print(\"said\\n\");\n"
                       "    ret x * 2;\n"
                       "}\n"
                       "i32 spin(i32 x)\n"
                       "    test (1) == 1;\n"
                       "{\n"
                       "    i32 y = x;\n"
                       "    for y > 0 {\n"
                       "        y = y + 0;\n"
                       "    }\n"
                       "    ret y;\n"
                       "}\n"
                       "i32 main() {\n"
                       "    ret 0;\n"
                       "}\n"}}));
  sema::CompileState* st = p.st();
  st->options.test_timeout_ms = 500;
  uint64_t n = examples::count_program_examples(st);
  ASSERT_EQ(n, 3u);
  ExampleResults results{};
  mem::Arena rows{};
  ASSERT_TRUE(examples::results_init(st, n, &results, &rows));
  uint8_t space[4096];
  bufio::Writer w{};
  bufio::stderr_writer(&w, space, sizeof space);
  mem::Arena output{};
  test_support::TempDir dir("zarn_img_");
  ASSERT_TRUE(dir.ok());
  // As the interpreter leaves them: all three handed on to the image.
  examples::mark_unrun_pending(&results);
  uint64_t start = now_ms();
  int status = examples::run_pending_in_image(st, st, test_support::bytes(dir.path() + "/"), &w, &results, &output,
                                              compile_program, false);
  uint64_t elapsed = now_ms() - start;
  ASSERT_EQ(status, 0);
  EXPECT_EQ(results.run_failed, 0);
  EXPECT_EQ(results.timed_out, 1);
  EXPECT_EQ(results.exit_code, 0x89u);
  // A fast and a slow run of 500 ms each, and the compile.
  EXPECT_LT(elapsed, 3000u);
  struct Row {
    uint8_t has_mask;
    uint8_t has_result;
    uint64_t got;
    uint64_t want;
  };
  // The example that hangs lost its mask line: slow mode flushes at each
  // start line, and no start line came after it.
  const Row want[] = {{1, 1, 4, 4}, {1, 1, 6, 7}, {0, 0, 0, 0}};
  for (uint64_t i = 0; i < n; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results.has_mask[i], want[i].has_mask);
    EXPECT_EQ(results.has_result[i], want[i].has_result);
    EXPECT_EQ(results.got[i], want[i].got);
    EXPECT_EQ(results.want[i], want[i].want);
  }
  // The program's own output is the last plain line.
  EXPECT_EQ(test_support::str(mem::Bytes{results.output.ptr + results.last_line_start, results.last_line_length}),
            "said");
  examples::results_free(&results);
  mem::release(&rows);
  mem::release(&output);
}

}  // namespace
