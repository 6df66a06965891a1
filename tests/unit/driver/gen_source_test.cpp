// The benchmark program generator (bench/gen_source.py): a small program of
// it loads and collects the way `decls` and `callgraph` do without a single
// diagnostic, holds the mix of declarations the benchmarks rely on, and is
// the same text for the same seed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/pipeline.h"
#include "front/diagnostics.h"
#include "runtime/bufio.h"
#include "sema/compile_state.h"
#include "temp_dir.h"

namespace driver_gen_source_test {
namespace {

namespace fs = std::filesystem;

// This file is <repo>/tests/unit/driver/gen_source_test.cpp.
fs::path repo_root() { return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path(); }

mem::Bytes bytes(const std::string& s) { return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A zeroed state, released with everything the build made.
struct State {
  sema::CompileState* st;
  State() : st(new sema::CompileState) { std::memset(static_cast<void*>(st), 0, sizeof *st); }
  ~State() {
    sema::free_build(st);
    delete st;
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

// Every diagnostic of the state, one message a line.
std::string messages(const sema::CompileState* st) {
  std::string all;
  for (uint64_t i = 0; i < front::diagnostic_count(&st->diagnostics); i++) {
    mem::Bytes m = front::diagnostic_message(st, i);
    all += std::string(reinterpret_cast<const char*>(m.ptr), m.len) + "\n";
  }
  return all;
}

class GenSource : public testing::Test {
 protected:
  // One program for the suite: 0.2 MiB, seed 3.
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir("zarn_gen_source_");
    ASSERT_TRUE(dir_->ok());
    path_ = new std::string(generate("seed3.zr", "0.2", "3"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete path_;
    dir_ = nullptr;
    path_ = nullptr;
  }

  // Runs the generator into the suite's directory; the path of the file.
  static std::string generate(const std::string& name, const char* mib, const char* seed) {
    fs::path out = dir_->file(name);
    std::string cmd = "/usr/bin/python3 '" + (repo_root() / "bench" / "gen_source.py").string() + "' '" +
                      out.string() + "' " + mib + " " + seed;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out.string();
  }

  // Loads and collects the suite's program into st as `decls` does (with
  // report_ends set, as `callgraph` does); both phases must report nothing.
  static void load_and_collect(sema::CompileState* st, bool report_ends) {
    uint8_t space[4096];
    bufio::Writer err;
    bufio::stderr_writer(&err, space);
    ASSERT_EQ(driver::load_phase(st, bytes(*path_), &err), 0) << messages(st);
    st->options.report_ends = report_ends ? 1 : 0;
    EXPECT_EQ(driver::collect_phase(st, &err), 0);
    EXPECT_EQ(front::diagnostic_count(&st->diagnostics), 0u) << messages(st);
  }

  static test_support::TempDir* dir_;
  static std::string* path_;
};

test_support::TempDir* GenSource::dir_ = nullptr;
std::string* GenSource::path_ = nullptr;

TEST_F(GenSource, SmallProgramCollectsWithoutDiagnostics) {
  ASSERT_GE(fs::file_size(*path_), 200u * 1024u);
  State s;
  load_and_collect(s.st, false);
  const sema::DeclTables& d = s.st->decls;
  // The root and the three library modules it uses.
  EXPECT_EQ(s.st->file_count, 4u);
  EXPECT_GT(d.consts.count, 20u);
  EXPECT_GT(d.recs.count, 10u);
  EXPECT_GT(d.enums.count, 5u);
  EXPECT_GT(d.fns.count, 100u);
  // Every signature is accepted; imports name their library; some
  // functions bound their recursion.
  uint64_t refused = 0, imported = 0, without_library = 0;
  for (uint64_t f = 0; f < d.fns.count; f++) {
    if (d.fns.ready[f] == 0) refused++;
    if (d.fns.imported[f] != 0) {
      imported++;
      if (d.fns.lib_length[f] == 0) without_library++;
    }
  }
  EXPECT_EQ(refused, 0u);
  EXPECT_GT(imported, 7u);
  EXPECT_EQ(without_library, 0u);
  EXPECT_GT(d.fns.max_count, 0u);
}

TEST_F(GenSource, CallGraphBuildsWithoutDiagnostics) {
  State s;
  load_and_collect(s.st, true);
  const sema::FnTable& fns = s.st->decls.fns;
  // A function with a stated recursion depth calls itself; others recurse
  // without one.
  uint64_t bounded = 0, bounded_self = 0, unbounded_self = 0;
  for (uint64_t f = 0; f < fns.count; f++) {
    bool self_only = (fns.call_flags[f] & 2) != 0;
    if (fns.has_max[f] != 0) {
      bounded++;
      if (self_only) bounded_self++;
    } else if (self_only) {
      unbounded_self++;
    }
  }
  EXPECT_GT(bounded, 0u);
  EXPECT_EQ(bounded_self, bounded);
  EXPECT_GT(unbounded_self, 0u);
}

TEST_F(GenSource, SameSeedGivesSameText) {
  std::string first = read_text(*path_);
  EXPECT_EQ(read_text(generate("again.zr", "0.2", "3")), first);
  EXPECT_NE(read_text(generate("other.zr", "0.2", "4")), first);
}

}  // namespace
}  // namespace driver_gen_source_test
