// The test image runner, with small shell scripts standing in for images:
// exit statuses and signal deaths, the slow-mode argument, the time limit
// and the killed process group, the output cap, the private directory and
// its fallback, and the arena that grows with the output.
#include "examples/process.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace examples_process_test {
namespace {

using examples::TestImageRun;

mem::Bytes bytes(const std::string& s) { return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string text(mem::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }

uint64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

// The entries of a directory other than "." and "..".
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

// One run of a script image with the directory beside the output in dir.
struct ScriptRun {
  mem::Arena arena{};
  TestImageRun run{};
  bool started = false;
  uint64_t elapsed_ms = 0;

  ScriptRun(const std::string& script, const std::string& dir, bool slow, uint32_t timeout_ms,
      uint64_t arena_bytes = 1 << 20) {
    EXPECT_TRUE(mem::arena_init(&arena, arena_bytes));
    std::string image = "#!/bin/sh\n" + script + "\n";
    uint64_t start = now_ms();
    started = examples::run_test_image(bytes(image), bytes(dir), slow, timeout_ms, &arena, &run);
    elapsed_ms = now_ms() - start;
  }
  ~ScriptRun() { mem::release(&arena); }
  std::string output() const { return text(run.output); }
};

// The group the runner made for the image: gone means no process of it is
// left, not even an unreaped one.
bool group_gone(int32_t group) { return group > 0 && kill(-group, 0) != 0 && errno == ESRCH; }

TEST(TestImageRunner, ExitStatusesAndOutput) {
  test_support::TempDir dir("zarn_run_");
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* script;
    bool slow;
    uint32_t exit_code;
    const char* output;
  };
  const Case cases[] = {
      {"echo hi", false, 0, "hi\n"},
      // Standard error goes to the same capture, in the order written.
      {"echo one; echo two >&2; echo three; exit 3", false, 3, "one\ntwo\nthree\n"},
      // The one extra argument of slow mode, and none in fast mode.
      {"echo \"$#:$1\"", true, 0, "1:-\n"},
      {"echo \"$#\"", false, 0, "0\n"},
      // No standard input: a read sees its end at once.
      {"read x || echo none", false, 0, "none\n"},
      // Deaths by signal read as 0x80 + the signal, as a shell reports them.
      {"echo before; kill -SEGV $$", false, 0x8b, "before\n"},
      {"kill -KILL $$", false, 0x89, ""},
      {"kill -ABRT $$", false, 0x86, ""},
      {"exit 255", false, 255, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptRun r(c.script, dir.path() + "/", c.slow, 10000);
    ASSERT_TRUE(r.started) << text(r.run.message);
    EXPECT_EQ(r.run.exit_code, c.exit_code);
    EXPECT_EQ(r.run.timed_out, 0);
    EXPECT_EQ(r.run.output_capped, 0);
    EXPECT_EQ(r.output(), c.output);
    EXPECT_EQ(r.run.message.len, 0u);
    EXPECT_TRUE(group_gone(r.run.process_group));
  }
  // Every run removed its image and its private directory.
  EXPECT_TRUE(entries(dir.path()).empty());
}

// An image that never ends, with a child of its own that never ends either:
// both are stopped at the limit, the output written before is kept, and no
// process of the group is left afterwards.
TEST(TestImageRunner, TimeLimitKillsTheWholeGroup) {
  test_support::TempDir dir("zarn_run_");
  ASSERT_TRUE(dir.ok());
  ScriptRun r("sleep 100 & echo started; while :; do :; done", dir.path() + "/", false, 300);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.run.timed_out, 1);
  EXPECT_EQ(r.run.exit_code, 0x89u);
  EXPECT_EQ(r.output(), "started\n");
  EXPECT_GE(r.elapsed_ms, 300u);
  EXPECT_LT(r.elapsed_ms, 1500u);
  EXPECT_TRUE(group_gone(r.run.process_group));
  EXPECT_TRUE(entries(dir.path()).empty());
}

// An image that ends while a process it started still holds the output
// open: the run ends with the image, not at the limit, and the straggler is
// killed with the group.
TEST(TestImageRunner, EndedImageTakesItsChildrenAlong) {
  test_support::TempDir dir("zarn_run_");
  ASSERT_TRUE(dir.ok());
  ScriptRun r("sleep 100 & echo done", dir.path() + "/", false, 20000);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.run.timed_out, 0);
  EXPECT_EQ(r.run.exit_code, 0u);
  EXPECT_EQ(r.output(), "done\n");
  EXPECT_LT(r.elapsed_ms, 5000u);
  EXPECT_TRUE(group_gone(r.run.process_group));
}

// Output past the cap stops the image; the capture holds exactly the cap,
// its end a plain line saying why.
TEST(TestImageRunner, OutputCapStopsTheImage) {
  test_support::TempDir dir("zarn_run_");
  ASSERT_TRUE(dir.ok());
  ScriptRun r("while :; do echo xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; done", dir.path() + "/", false,
        60000);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.run.output_capped, 1);
  EXPECT_EQ(r.run.timed_out, 0);
  EXPECT_EQ(r.run.exit_code, 0x89u);
  ASSERT_EQ(r.run.output.len, examples::kTestOutputCap);
  std::string out = r.output();
  std::string tail = "\nthe test image was stopped: its output passed 16 MiB\n";
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  EXPECT_EQ(out.substr(0, 4), "xxxx");
  EXPECT_TRUE(group_gone(r.run.process_group));
}

// An arena too small for the output is replaced by one that holds it all.
TEST(TestImageRunner, ArenaGrowsWithTheOutput) {
  test_support::TempDir dir("zarn_run_");
  ASSERT_TRUE(dir.ok());
  ScriptRun r("i=0; while [ $i -lt 2000 ]; do echo line-$i; i=$((i+1)); done", dir.path() + "/", false, 20000, 4096);
  ASSERT_TRUE(r.started);
  std::string want;
  for (int i = 0; i < 2000; i++) want += "line-" + std::to_string(i) + "\n";
  EXPECT_GT(want.size(), 4096u);
  EXPECT_EQ(r.output(), want);
  EXPECT_GE(r.arena.cap, want.size());
}

// The image lives in a private directory beside the output; when that
// directory cannot take it, in one under the temporary directory.
TEST(TestImageRunner, PrivateDirectoryAndFallback) {
  test_support::TempDir out("zarn_out_");
  test_support::TempDir temp("zarn_tmp_");
  ASSERT_TRUE(out.ok() && temp.ok());
  const char* saved = std::getenv("TMPDIR");
  std::string saved_value = saved != nullptr ? saved : "";
  setenv("TMPDIR", temp.path().c_str(), 1);
  struct Case {
    std::string dir;
    std::string parent;
  };
  const Case cases[] = {
      {out.path() + "/", out.path() + "/"},
      {out.path() + "/missing/", temp.path() + "/"},
      // The file layer refuses non-ASCII bytes in a path.
      {out.path() + "/\xc3\xa9/", temp.path() + "/"},
      {std::string(5000, 'd') + "/", temp.path() + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir.substr(0, 80));
    // The image shows where it was and how its directory may be used.
    ScriptRun r("echo \"$0\"; stat -c %a \"$(dirname \"$0\")\"", c.dir, false, 10000);
    ASSERT_TRUE(r.started) << text(r.run.message);
    std::string where = c.parent + "zarn-ex-";
    std::string out_text = r.output();
    ASSERT_EQ(out_text.compare(0, where.size(), where), 0) << out_text;
    size_t nl = out_text.find('\n');
    ASSERT_NE(nl, std::string::npos);
    std::string image = out_text.substr(0, nl);
    EXPECT_EQ(out_text.substr(nl + 1), "700\n");
    struct stat st;
    EXPECT_NE(stat(image.c_str(), &st), 0);
    EXPECT_TRUE(entries(out.path()).empty());
    EXPECT_TRUE(entries(temp.path()).empty());
  }
  if (saved != nullptr) {
    setenv("TMPDIR", saved_value.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST(TestImageRunner, ImagesThatCannotRun) {
  test_support::TempDir dir("zarn_run_");
  ASSERT_TRUE(dir.ok());
  mem::Arena arena{};
  ASSERT_TRUE(mem::arena_init(&arena, 4096));
  TestImageRun run{};
  // Not an executable format: it is written but cannot be started, and
  // nothing of it stays behind.
  EXPECT_FALSE(examples::run_test_image(bytes("not an image"), bytes(dir.path() + "/"), false, 1000, &arena, &run));
  EXPECT_EQ(text(run.message), "the test image cannot be started");
  EXPECT_EQ(run.process_group, 0);
  EXPECT_TRUE(entries(dir.path()).empty());
  // Neither beside the output nor in the temporary directory.
  const char* saved = std::getenv("TMPDIR");
  std::string saved_value = saved != nullptr ? saved : "";
  setenv("TMPDIR", (dir.path() + "/no-temp").c_str(), 1);
  EXPECT_FALSE(examples::run_test_image(bytes("#!/bin/sh\n"), bytes(dir.path() + "/no-out/"), false, 1000, &arena,
                                        &run));
  EXPECT_EQ(text(run.message), "the test image cannot be written next to the output or to the temporary directory");
  if (saved != nullptr) {
    setenv("TMPDIR", saved_value.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_TRUE(entries(dir.path()).empty());
  mem::release(&arena);
}

}  // namespace
}  // namespace examples_process_test
