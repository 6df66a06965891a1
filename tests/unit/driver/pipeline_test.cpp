// The build pipeline: the name a build writes when no -o is given, the base
// name of libraries and code signatures, which outputs are written
// executable, and the --results check of the loaded files.
#include "driver/pipeline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <fstream>
#include <string>

#include "command_line.h"
#include "driver/commands.h"
#include "run_command.h"
#include "sema/compile_state.h"
#include "temp_dir.h"

namespace driver_pipeline_test {
namespace {

using config::TargetKind;
using driver_test::bytes_of;
using driver_test::string_of;

std::string default_name(const std::string& source, config::TargetKind kind) {
  mem::Buffer buf{};
  EXPECT_TRUE(mem::buffer_init(&buf, 1, 256));
  EXPECT_TRUE(driver::default_output_name(bytes_of(source), &buf, kind));
  std::string name = string_of(mem::buffer_bytes(&buf));
  mem::buffer_release(&buf);
  return name;
}

TEST(OutputNaming, DefaultNameIsThePathWithoutItsExtensionAndTheTargetsSuffix) {
  struct Case {
    const char* source;
    config::TargetKind kind;
    const char* name;
  };
  const Case cases[] = {
      {"a.zr", config::TargetKind::WindowsX64, "a.exe"},
      {"a.zr", config::TargetKind::LinuxX64, "a"},
      {"a.zr", config::TargetKind::LinuxArm64, "a"},
      {"a.zr", config::TargetKind::LinuxRiscv64, "a"},
      {"a.zr", config::TargetKind::MacosArm64, "a"},
      {"a.zr", config::TargetKind::Wasm32, "a.wasm"},
      {"a.zr", config::TargetKind::Wasm64, "a.wasm"},
      // Only the last extension of the name goes, never a dot of a directory.
      {"dir.d/a.zr", config::TargetKind::WindowsX64, "dir.d/a.exe"},
      {"dir.d\\a.b.zr", config::TargetKind::WindowsX64, "dir.d\\a.b.exe"},
      {"dir.d/noext", config::TargetKind::WindowsX64, "dir.d/noext.exe"},
      {"noext", config::TargetKind::LinuxX64, "noext"},
      // A name that begins with a dot has no extension by that dot.
      {".hidden", config::TargetKind::WindowsX64, ".hidden.exe"},
      {"dir/.hidden", config::TargetKind::Wasm32, "dir/.hidden.wasm"},
      {"dir/.hidden.zr", config::TargetKind::WindowsX64, "dir/.hidden.exe"},
      // A tree-stream build is named after the stream.
      {"main.zrtree", config::TargetKind::WindowsX64, "main.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(default_name(c.source, c.kind), c.name) << c.source;
  }
}

TEST(OutputNaming, BaseNameOfTheOutputOrTheSourceStem) {
  struct Case {
    const char* source;
    bool has_output;
    const char* output;
    const char* base;
  };
  const Case cases[] = {
      // With -o: the part after the last separator, extension kept.
      {"src/x.zr", true, "out/a.lib", "a.lib"},
      {"src/x.zr", true, "out\\sub/a.o", "a.o"},
      {"src/x.zr", true, "a.obj", "a.obj"},
      // Without: the source's stem.
      {"src/x.zr", false, "", "x"},
      {"src\\lib.v2.zr", false, "", "lib.v2"},
      {".hidden", false, "", ".hidden"},
      {"noext", false, "", "noext"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(string_of(driver::output_base_name(bytes_of(c.source), c.has_output,
                                                 bytes_of(c.output))),
              c.base)
        << c.source << " " << c.output;
  }
}

TEST(OutputNaming, OnlyProgramsForUnixTargetsAreWrittenExecutable) {
  struct Case {
    config::TargetKind kind;
    bool lib;
    bool executable;
  };
  const Case cases[] = {
      {config::TargetKind::WindowsX64, false, false}, {config::TargetKind::Wasm32, false, false},
      {config::TargetKind::Wasm64, false, false},     {config::TargetKind::LinuxX64, false, true},
      {config::TargetKind::LinuxArm64, false, true},  {config::TargetKind::LinuxRiscv64, false, true},
      {config::TargetKind::MacosArm64, false, true},  {config::TargetKind::LinuxX64, true, false},
  };
  mode_t old = umask(022);
  std::string path = testing::TempDir() + "zarn_pipeline_output_" + std::to_string(::getpid());
  for (const Case& c : cases) {
    ::unlink(path.c_str());
    ASSERT_TRUE(driver::write_build_output(bytes_of(path), mem::lit("out"), c.lib, c.kind, nullptr));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.executable ? 0755u : 0644u)
        << static_cast<int>(c.kind) << " lib " << c.lib;
    EXPECT_EQ(st.st_size, 3);
  }
  ::unlink(path.c_str());
  umask(old);
}

// With --results, every loaded file of the program (here the prelude) is
// checked for a blank in its path after loading and before collecting.
TEST(BuildPipeline, ResultsRefuseAProgramPathWithABlankBeforeCollecting) {
  test_support::TempDir dir("zarn_pipeline_results_");
  ASSERT_TRUE(dir.ok());
  // The root has a declaration error that only collection reports.
  std::string root = dir.write("main.zr", "nul f(Nope x) {}\n");
  std::string prelude = dir.write("p q.zr", "pub LIMIT :: 1;\n");

  config::BuildOptions options{};
  options.inlining = 1;
  options.ctfe = 1;
  options.test_timeout_ms = 30000;
  options.max_pages = config::kMaxPagesNotGiven;
  options.prelude_path = bytes_of(prelude);
  options.has_prelude = 1;
  for (bool results : {true, false}) {
    testing::internal::CaptureStderr();
    driver::BuildRequest request{bytes_of(root), false, mem::Bytes{nullptr, 0}, config::TargetKind::WindowsX64,
                                 false,          false, &options,              false,
                                 mem::Bytes{nullptr, 0}, results, mem::Bytes{nullptr, 0}};
    int status = driver::cmd_build(&request);
    std::string err = testing::internal::GetCapturedStderr();
    if (results) {
      EXPECT_EQ(status, 2);
      EXPECT_EQ(err, "zarn: `--results` does not support a path with a space: " + prelude + "\n");
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(err, root + ":1:1: error: unknown type `Nope`\n");
    }
  }
}

// A program loaded as a Linux x86-64 build loads it: the root t.zr using
// the module m.zr.
class LoadedProgram {
 public:
  LoadedProgram() {
    EXPECT_TRUE(dir_.ok());
    root_ = dir_.write("t.zr", "use m;\nnul main() { }\n");
    module_ = dir_.write("m.zr", "pub i32 f() { ret 1; }\n");
    std::memset(static_cast<void*>(st_.get()), 0, sizeof(sema::CompileState));
    options_.max_pages = config::kMaxPagesNotGiven;
    st_->target = config::TargetKind::LinuxX64;
    st_->std_override = config::TargetKind::WindowsX64;
    st_->options = options_;
    EXPECT_EQ(driver::load_program(st_.get(), bytes_of(root_)), 0);
  }
  ~LoadedProgram() { sema::free_build(st_.get()); }

  // write_named_output of `bytes` for the build with (or without) -o;
  // the status and what it printed.
  std::pair<int, std::string> write(bool has_output, const std::string& output, const std::string& bytes) {
    driver::BuildRequest request{bytes_of(root_), has_output, bytes_of(output), config::TargetKind::LinuxX64,
                                 false, false, &options_, false, mem::Bytes{nullptr, 0}, false,
                                 mem::Bytes{nullptr, 0}};
    testing::internal::CaptureStderr();
    int status = driver::write_named_output(st_.get(), &request, bytes_of(bytes));
    return {status, testing::internal::GetCapturedStderr()};
  }

  test_support::TempDir dir_{"zarn_write_"};
  std::string root_, module_;
  config::BuildOptions options_{};
  std::unique_ptr<sema::CompileState> st_ = std::make_unique<sema::CompileState>();
};

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WriteOutput, NeverOverwritesAnInputOfTheBuild) {
  LoadedProgram p;
  ASSERT_EQ(symlink(p.root_.c_str(), p.dir_.file("link.zr").c_str()), 0);
  ASSERT_EQ(link(p.module_.c_str(), p.dir_.file("hard").c_str()), 0);
  struct Case {
    std::string output;
    std::string input;
  };
  const Case cases[] = {
      {p.root_, p.root_},
      {p.dir_.path() + "/./t.zr", p.root_},
      {p.dir_.file("link.zr"), p.root_},
      {p.module_, p.module_},
      {p.dir_.file("hard"), p.module_},
  };
  for (const Case& c : cases) {
    auto [status, err] = p.write(true, c.output, "\x7f" "ELF");
    EXPECT_EQ(status, 2) << c.output;
    EXPECT_NE(err.find("zarn: " + c.output + ": refusing to overwrite an input of the build ("), std::string::npos)
        << err;
    EXPECT_NE(err.find(".zr); choose another output path with -o\n"), std::string::npos) << err;
  }
  EXPECT_EQ(file_text(p.root_), "use m;\nnul main() { }\n");
  EXPECT_EQ(file_text(p.module_), "pub i32 f() { ret 1; }\n");
}

TEST(WriteOutput, WritesTheNamedOrDefaultOutputExecutableThroughARename) {
  LoadedProgram p;
  mode_t old = umask(022);
  // Without -o: the source path without its extension.
  auto [status, err] = p.write(false, "", "first");
  EXPECT_EQ(status, 0) << err;
  std::string out = p.dir_.file("t");
  EXPECT_EQ(file_text(out), "first");
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Over the previous output: a new file, with nothing left beside it.
  auto again = p.write(true, out, "second");
  EXPECT_EQ(again.first, 0) << again.second;
  EXPECT_EQ(file_text(out), "second");
  struct stat st2;
  ASSERT_EQ(stat(out.c_str(), &st2), 0);
  EXPECT_NE(st2.st_ino, st.st_ino);
  EXPECT_EQ(test_support::run_command("ls -A " + p.dir_.path()).out, "m.zr\nt\nt.zr\n");
  umask(old);
  // A failed write (a directory in the way) names the output and keeps the
  // directory as it was.
  ASSERT_EQ(mkdir(p.dir_.file("d").c_str(), 0755), 0);
  auto failed = p.write(true, p.dir_.file("d"), "x");
  EXPECT_EQ(failed.first, 2);
  EXPECT_EQ(failed.second, "zarn: " + p.dir_.file("d") + ": Is a directory (os error 21)\n");
  // A non-ASCII output name is refused before anything is written.
  auto wide = p.write(true, p.dir_.file("caf\xc3\xa9"), "x");
  EXPECT_EQ(wide.first, 2);
  EXPECT_NE(wide.second.find("only ASCII paths are supported"), std::string::npos) << wide.second;
}

}  // namespace
}  // namespace driver_pipeline_test
