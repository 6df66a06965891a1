// The test image path end to end: a program loaded for the host is
// instrumented, compiled by the driver's compile loop, linked, run as a
// child process and its output read into the result table.
#include "examples/image_path.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstring>

#include "driver/compile_native.h"
#include "examples/instrument.h"
#include "front/diagnostics.h"
#include "program.h"

namespace examples_image_path_test {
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

// A program for Windows seen from the host: its own kernel32 import has no
// counterpart there, its `io` calls do.
const char* kReachProgram =
    "use io;\n"
    "@lib(\"kernel32\") ext u32 GetTickCount();\n"
    "u32 leaf(u32 n) { ret n + 1; }\n"
    "u32 direct(u32 n) { ret GetTickCount() + n; }\n"
    "u32 deep(u32 n) { ret leaf(direct(n)); }\n"
    "u32 clean(u32 n) { ret leaf(n) * 2; }\n"
    "nul talk() { io.print(\"x\"); }\n"
    "u32 broken(u32 n) { ret n; }\n"
    "u32 via_broken(u32 n) { ret leaf(broken(n)); }\n"
    "i32 main() { ret 0; }\n";

// The searches over the call relations: each start function reaches the
// named function, or nothing the host cannot run. A function marked as
// left out of the image counts for both; the program's own externals count
// for both; the standard library's served imports never do.
TEST(TestImagePath, SearchFindsWhatTheHostCannotRun) {
  test_support::Program p;
  p.set_target(examples::kHostTarget);
  ASSERT_TRUE(p.collect(kReachProgram));
  sema::CompileState* st = p.st();
  ir::Image image{};
  ASSERT_TRUE(compile_program(st, &image));
  ASSERT_EQ(image.failed_count, 0u) << p.messages_text();
  image.dropped[p.row("broken")] = 1;
  struct Case {
    const char* start;
    examples::HostSearch search;
    const char* found;  // nullptr: nothing
  };
  const Case cases[] = {
      {"direct", examples::HostSearch::Unlinked, "GetTickCount"},
      {"deep", examples::HostSearch::Unlinked, "GetTickCount"},
      {"via_broken", examples::HostSearch::Unlinked, "broken"},
      {"clean", examples::HostSearch::Unlinked, nullptr},
      {"talk", examples::HostSearch::Unlinked, nullptr},
      {"leaf", examples::HostSearch::Unlinked, nullptr},
      {"direct", examples::HostSearch::Host, "GetTickCount"},
      {"deep", examples::HostSearch::Host, "GetTickCount"},
      {"via_broken", examples::HostSearch::Host, "broken"},
      {"clean", examples::HostSearch::Host, nullptr},
      {"talk", examples::HostSearch::Host, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + (c.search == examples::HostSearch::Host ? " host" : " unlinked"));
    sema::FnIndex found = 0;
    ASSERT_TRUE(examples::find_unbuilt_call(st, &image, p.row(c.start), c.search, &found));
    if (c.found == nullptr) {
      EXPECT_EQ(found, sema::kNoFn);
    } else {
      EXPECT_EQ(found, p.row(c.found));
    }
  }
  ir::image_free(&image);
}

// A second load of the program at `path`, as the examples step makes one:
// the same files under the same paths. Freed by its owner.
struct FreshLoad {
  sema::CompileState st;
  bool ok = false;
  explicit FreshLoad(const std::string& path, bool for_interpreter = false) {
    std::memset(static_cast<void*>(&st), 0, sizeof st);
    st.target = examples::kHostTarget;
    st.std_override_first = for_interpreter ? 1 : 0;
    os::File file{};
    if (os::open_file(test_support::bytes(path), &file) != os::Open::ok) return;
    if (!sema::build_init(&st)) {
      os::close_file(&file);
      return;
    }
    bool read_failed = false;
    ok = front::load_root_file(&st, test_support::bytes(path), &file, &read_failed) && front::load_build(&st) &&
         front::diagnostic_count(&st.diagnostics) == 0;
  }
  ~FreshLoad() { sema::free_build(&st); }
  FreshLoad(const FreshLoad&) = delete;
  FreshLoad& operator=(const FreshLoad&) = delete;
};

// Two examples that reach an import of the real target, two that do not.
const char* kTicksProgram =
    "@lib(\"kernel32\") ext u32 GetTickCount();\n"
    "u32 ticks(u32 n)\n"
    "    test (1) == 1;\n"
    "    test (2) == 2;\n"
    "{\n"
    "    ret GetTickCount() * 0 + n;\n"
    "}\n"
    "u32 twice(u32 n)\n"
    "    test (2) == 4;\n"
    "    test (3) == 7;\n"
    "{\n"
    "    ret n * 2;\n"
    "}\n"
    "i32 main() { ret 0; }\n";

// An example that reaches what the host cannot run is given up on the
// first build, which then asks for a rebuild; the rebuild runs the rest.
// Its reason names the function, and without --tests=all a note is left.
TEST(TestImagePath, UnrunnableExamplesAskForOneRebuild) {
  const char* text = kTicksProgram;
  for (config::TestsMode mode : {config::TestsMode::Changed, config::TestsMode::All}) {
    SCOPED_TRACE(static_cast<int>(mode));
    test_support::Program build;
    build.set_target(examples::kHostTarget);
    ASSERT_TRUE(build.load({{"main.zr", text}}));
    build.st()->options.tests_mode = mode;
    build.st()->options.test_timeout_ms = 5000;
    uint64_t n = examples::count_program_examples(build.st());
    ASSERT_EQ(n, 4u);
    ExampleResults results{};
    mem::Arena rows{};
    ASSERT_TRUE(examples::results_init(build.st(), n, &results, &rows));
    examples::mark_unrun_pending(&results);
    uint8_t space[4096];
    bufio::Writer w{};
    bufio::stderr_writer(&w, space, sizeof space);
    mem::Arena output{};
    test_support::TempDir dir("zarn_img_");
    ASSERT_TRUE(dir.ok());
    // The bytes point into this string, which must outlive both runs.
    const std::string outdir_text = dir.path() + "/";
    mem::Bytes outdir = test_support::bytes(outdir_text);
    int first = 0;
    {
      FreshLoad fresh(build.path("main.zr"));
      ASSERT_TRUE(fresh.ok);
      first = examples::run_pending_in_image(build.st(), &fresh.st, outdir, &w, &results, &output, compile_program,
                                             false);
    }
    EXPECT_EQ(first, examples::kRebuildTestImage);
    EXPECT_EQ(examples::count_waiting(&results), 2u);
    for (uint64_t i = 0; i < 2; i++) {
      EXPECT_EQ(examples::result_status(&results, i), examples::ExampleStatus::NotRun);
      EXPECT_EQ(test_support::str(examples::own_reason(&results, i)),
                "cannot run on the host: it calls x86-64-only GetTickCount");
    }
    // The notes were printed and the build state emptied again.
    EXPECT_EQ(front::diagnostic_count(&build.st()->diagnostics), 0u);
    int second = 0;
    {
      FreshLoad fresh(build.path("main.zr"));
      ASSERT_TRUE(fresh.ok);
      second = examples::run_pending_in_image(build.st(), &fresh.st, outdir, &w, &results, &output, compile_program,
                                              true);
    }
    EXPECT_EQ(second, 0);
    EXPECT_EQ(results.run_failed, 0);
    EXPECT_EQ(results.timed_out, 0);
    const uint64_t got[] = {0, 0, 4, 6};
    const uint64_t want[] = {0, 0, 4, 7};
    for (uint64_t i = 2; i < n; i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(examples::result_status(&results, i), examples::ExampleStatus::Pending);
      EXPECT_EQ(examples::own_reason(&results, i).len, 0u);
      EXPECT_EQ(results.has_result[i], 1);
      EXPECT_EQ(results.got[i], got[i]);
      EXPECT_EQ(results.want[i], want[i]);
    }
    examples::results_free(&results);
    mem::release(&rows);
    mem::release(&output);
  }
}

// With no image at all, the pending examples are still built for the host
// from the interpreter-form load, only to give those the host cannot run
// their own reasons; the others stay pending for the common reason.
TEST(TestImagePath, ReasonsWithoutAnImage) {
  test_support::Program build;
  build.set_target(examples::kHostTarget);
  ASSERT_TRUE(build.load({{"main.zr", kTicksProgram}}));
  build.st()->options.tests_mode = config::TestsMode::All;
  uint64_t n = examples::count_program_examples(build.st());
  ExampleResults results{};
  mem::Arena rows{};
  ASSERT_TRUE(examples::results_init(build.st(), n, &results, &rows));
  examples::mark_unrun_pending(&results);
  uint8_t space[4096];
  bufio::Writer w{};
  bufio::stderr_writer(&w, space, sizeof space);
  FreshLoad fresh(build.path("main.zr"), true);
  ASSERT_TRUE(fresh.ok);
  ASSERT_EQ(examples::mark_unrunnable_for_reason(build.st(), &fresh.st, &w, &results, compile_program), 0);
  const examples::ExampleStatus want[] = {examples::ExampleStatus::NotRun, examples::ExampleStatus::NotRun,
                                          examples::ExampleStatus::Pending, examples::ExampleStatus::Pending};
  for (uint64_t i = 0; i < n; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(examples::result_status(&results, i), want[i]);
    EXPECT_EQ(examples::own_reason(&results, i).len != 0, want[i] == examples::ExampleStatus::NotRun);
    EXPECT_EQ(results.has_result[i], 0);
  }
  examples::results_free(&results);
  mem::release(&rows);
}

}  // namespace
}  // namespace examples_image_path_test
