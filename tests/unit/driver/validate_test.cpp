/*
 * Runs command lines through the driver's parse, target and option checks and compares the exit
 * status and the exact stderr text. A word list goes into a Checked, whose constructor does all
 * the work, so a test only reads the status, text and options left in it. The table tests go
 * through run_cases, which builds a new Checked for each row so that no option carries over. The
 * host profile tests also write a real profile file first, which has to exist while the Checked is
 * built.
 */
#include "driver/validate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"

namespace driver_validate_test {
namespace {

using driver::Options;
using driver_test::CommandLine;
using driver_test::string_of;

// main's road up to check_options for `zarn <words...>`: parse, resolve the
// target, check. Keeps the options for inspection.
struct Checked {
  // The words reach the driver only through this member: the constructor body reads them back with
  // os::arg_count and os::arg. It is declared first, so it is set up before the body runs and
  // destroyed after the other members.
  CommandLine cl;
  mem::Arena arena{};
  Options o{};
  // Stays -1 when the words do not parse, a value no test expects, so such a case cannot pass by
  // accident.
  int status = -1;
  std::string err;

  explicit Checked(std::vector<std::string> words) : cl(std::move(words)) {
    uint64_t n = os::arg_count();
    // The arena grows with the argument count: 4 arguments give 5 * 16 + 64 = 144 bytes. The parse
    // runs only if the arena was set up. The early return comes before the stderr capture starts,
    // so no capture is left open.
    if (!mem::arena_init(&arena, (n + 1) * 16 + 64) || !driver::parse_options(&arena, &o)) {
      ADD_FAILURE() << "invalid command line";
      return;
    }
    // The target for command lines without --target, which is why plain `build --lib` rows are
    // held to .obj names.
    driver::ResolvedTarget t{config::TargetKind::WindowsX64, false};
    testing::internal::CaptureStderr();
    // A target that does not resolve ends with status 2 and skips check_options. Its message lands
    // in the same capture, so err holds whatever either step printed.
    if (o.has_target && !driver::resolve_target(&o, &t)) {
      status = 2;
    } else {
      status = driver::check_options(os::arg(1), &o, t.kind, t.wasm);
    }
    err = testing::internal::GetCapturedStderr();
  }
  ~Checked() { mem::release(&arena); }
};

// err is a borrowed pointer. Rows that pass c_str() of a temporary string work because the
// temporary lives until the end of the full expression, which is the whole run_cases call. Storing
// such rows in a named table first would leave the pointers dangling.
struct Case {
  std::vector<std::string> words;
  int status;
  const char* err;
};

// The text must match in full, so an expected "" also proves that an accepted command line prints
// nothing. A failed row does not stop the rest, and the trace names its words.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    Checked k(c.words);
    EXPECT_EQ(k.status, c.status);
    EXPECT_EQ(k.err, c.err);
  }
}

// Suffixes match in any letter case, and both the object and the archive suffix of the target will
// do for --lib. The --max-pages rows sit exactly on the limit: 65536 pages of 64 KiB are 4 GiB,
// the whole 32-bit address space, and 281474976710656 (2^48) pages fill the 64-bit one.
TEST(CheckOptions, AcceptedCombinations) {
  run_cases({
      {{"build", "a.zr"}, 0, ""},
      {{"build", "--prelude", "p.zr", "a.zr"}, 0, ""},
      {{"tree", "--prelude", "p.zr", "a.zr"}, 0, ""},
      {{"build", "--lib", "-o", "a.OBJ", "x.zr"}, 0, ""},
      {{"build", "--lib", "-o", "a.lib", "x.zr"}, 0, ""},
      {{"build", "--lib", "--header", "x.h", "-o", "a.obj", "x.zr"}, 0, ""},
      {{"build", "--target", "linux", "--lib", "-o", "a.o", "x.zr"}, 0, ""},
      {{"build", "--target", "linux-v3", "--lib", "-o", "dir/a.A", "x.zr"}, 0, ""},
      {{"build", "--dll", "-o", "x.DLL", "a.zr"}, 0, ""},
      {{"tree", "--dll", "a.zr"}, 0, ""},
      // ends, callgraph and examples accept --lib without an output name.
      {{"ends", "--lib", "a.zr"}, 0, ""},
      {{"callgraph", "--lib", "a.zr"}, 0, ""},
      {{"examples", "--lib", "a.zr"}, 0, ""},
      {{"tree", "--lib", "a.zr"}, 0, ""},
      {{"build", "--target", "wasm32", "--lib", "--import-memory", "-o", "a.WASM",
        "--max-pages", "65536", "x.zr"},
       0, ""},
      {{"build", "--target", "wasm64", "--lib", "--import-memory", "--shared-memory", "-o",
        "a.wasm", "--max-pages", "281474976710656", "x.zr"},
       0, ""},
      {{"tree", "--target", "wasm32", "--lib", "--import-memory", "x.zr"}, 0, ""},
      {{"build", "--target", "linux", "--resources", "r.txt", "a.zr"}, 0, ""},
      {{"build", "--coverage", "--coverage-map-only", "a.zr"}, 0, ""},
      {{"build", "--coverage", "--target", "x86-64-v1", "a.zr"}, 0, ""},
      {{"examples", "--results", "a.zr"}, 0, ""},
      {{"build", "--results", "a.zr"}, 0, ""},
      {{"examples", "--tree", "--stream", "s.zrtree"}, 0, ""},
      {{"layout", "--target", "wasm32", "a.zr"}, 0, ""},
      {{"build", "--target", "wasm32", "-O0", "a.zr"}, 0, ""},
  });
}

// Each refused row expects a single message, so the order of the checks is part of what is tested.
// `tree --lib` on macos-arm64 gets the target message with no output name given, because only
// build asks for a name.
TEST(CheckOptions, BoundariesOfTheRules) {
  const char* obj = "zarn: `--lib` writes an object file; name it with `-o <file>.obj`\n";
  const char* o = "zarn: `--lib` writes an object file; name it with `-o <file>.o`\n";
  run_cases({
      // The suffix must be strictly shorter than the name.
      {{"build", "--lib", "-o", ".obj", "x.zr"}, 2, obj},
      {{"build", "--lib", "x.zr"}, 2, obj},
      {{"build", "--lib", "-o", "a.o", "x.zr"}, 2, obj},
      {{"build", "--target", "linux", "--lib", "-o", "a.obj", "x.zr"}, 2, o},
      {{"build", "--target", "linux", "--lib", "-o", "a.lib", "x.zr"}, 2, o},
      {{"build", "--dll", "-o", ".dll", "a.zr"}, 2,
       "zarn: `--dll` writes a dynamic-link library; name it with `-o <file>.dll`\n"},
      {{"build", "--target", "wasm32", "--lib", "--import-memory", "-o", ".wasm", "x.zr"}, 2,
       "zarn: `--lib` on wasm writes a module; name it with `-o <file>.wasm`\n"},
      {{"build", "--target", "wasm32", "--lib", "--import-memory", "-o", "a.wasm",
        "--max-pages", "65537", "x.zr"},
       2, "zarn: `--max-pages` takes a number from 1 to 65536 on wasm32\n"},
      {{"build", "--target", "wasm64", "--lib", "--import-memory", "-o", "a.wasm",
        "--max-pages", "281474976710657", "x.zr"},
       2, "zarn: `--max-pages` takes a number from 1 to 281474976710656 on wasm64\n"},
      // On linux-arm64 the output name is checked before the target is refused.
      {{"build", "--target", "linux-arm64", "--lib", "-o", "x.o", "a.zr"}, 2,
       "zarn: `--lib` is not supported on target linux-arm64 yet\n"},
      {{"build", "--target", "linux-arm64", "--lib", "-o", "x.bin", "a.zr"}, 2, o},
      {{"tree", "--target", "macos-arm64", "--lib", "a.zr"}, 2,
       "zarn: `--lib` is not supported on target macos-arm64 yet\n"},
      // Only build qualifies for --header, and only on a native target.
      {{"ends", "--lib", "--header", "x.h", "a.zr"}, 2,
       "zarn: `--header` applies to `build --lib` on a native target only\n"},
      // --results: the first positional with a blank, then the stream path.
      {{"build", "--results", "a.zr", "b c.zr", "d e.zr"}, 2,
       "zarn: `--results` does not support a path with a space: b c.zr\n"},
      {{"examples", "--tree", "--stream", "s s.zrtree"}, 2,
       "zarn: `--results` does not support a path with a space: s s.zrtree\n"},
      {{"build", "--stream", "s s.zrtree", "a.zr"}, 0, ""},
      {{"examples", "a b.zr"}, 2, "zarn: `--results` does not support a path with a space: a b.zr\n"},
  });
}

// The results flag comes with the command itself, which is why `examples` refuses a path with a
// blank even when --results is not given.
TEST(CheckOptions, ExamplesSetsItsOwnFlags) {
  Checked k({"examples", "a.zr"});
  EXPECT_EQ(k.status, 0);
  EXPECT_EQ(k.o.build_options.examples_only, 1);
  EXPECT_EQ(k.o.results, 1);
  Checked b({"build", "a.zr"});
  EXPECT_EQ(b.o.build_options.examples_only, 0);
  EXPECT_EQ(b.o.results, 0);
}

// The name must be longer than the suffix, then its tail is compared: "a.OBJ" has 5 bytes against
// 4 and its last four match, ".obj" has 4 against 4 and fails, and "a.objx" ends in "objx".
TEST(SuffixHelpers, Table) {
  EXPECT_TRUE(driver::ends_with_ignoring_case(mem::lit("a.OBJ"), mem::lit(".obj")));
  EXPECT_FALSE(driver::ends_with_ignoring_case(mem::lit(".obj"), mem::lit(".obj")));
  EXPECT_FALSE(driver::ends_with_ignoring_case(mem::lit("obj"), mem::lit(".obj")));
  EXPECT_FALSE(driver::ends_with_ignoring_case(mem::lit("a.objx"), mem::lit(".obj")));
  EXPECT_EQ(string_of(driver::object_suffix(config::TargetKind::WindowsX64)), ".obj");
  EXPECT_EQ(string_of(driver::object_suffix(config::TargetKind::LinuxX64)), ".o");
  EXPECT_EQ(string_of(driver::archive_suffix(config::TargetKind::WindowsX64)), ".lib");
  EXPECT_EQ(string_of(driver::archive_suffix(config::TargetKind::MacosArm64)), ".a");
}

// A host profile file in the test's temporary directory.
struct ProfileFile {
  std::string path;
  ProfileFile(const std::string& name, const std::string& text)
      : path(testing::TempDir() + name) {
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    // Closing flushes the buffered text to disk; the driver opens the file by path and would
    // otherwise miss it.
    std::fclose(f);
  }
  ~ProfileFile() { std::remove(path.c_str()); }
};

// The fixed words meet the other wasm library rules, so the outcome depends on the profile and on
// `more`, which goes before the source: {"--max-pages", "64"} ends the line with `--host <profile>
// --max-pages 64 a.zr`. No a.zr is created, as the checks pass without it.
std::vector<std::string> wasm_lib(const std::string& target, const std::string& profile,
                                  std::vector<std::string> more = {}) {
  std::vector<std::string> w = {"build", "--target", target, "--lib", "--import-memory",
                                "-o",    "a.wasm",  "--host", profile};
  w.insert(w.end(), more.begin(), more.end());
  w.push_back("a.zr");
  return w;
}

// A profile maximum of 64 against --max-pages 64 is the equal case and passes. The text is kept
// whole, while the module name is taken from its first line.
TEST(HostProfileOption, LoadedProfileIsKept) {
  ProfileFile f("zarn_profile_ok.txt", "module env\nfunc log i32 >\nmemory max 64\n");
  Checked k(wasm_lib("wasm32", f.path, {"--max-pages", "64"}));
  EXPECT_EQ(k.status, 0);
  EXPECT_EQ(k.err, "");
  EXPECT_EQ(string_of(k.o.build_options.host_path), f.path);
  EXPECT_EQ(string_of(k.o.build_options.host_text), "module env\nfunc log i32 >\nmemory max 64\n");
  EXPECT_EQ(string_of(k.o.build_options.host_module), "env");
}

// The library's maximum must reach the profile's: 65537 pages pass with --max-pages 65537 and fail
// with 65536. On wasm32 a profile above 65536 pages is refused for the target itself, so the
// advice there is wasm64 and not a larger option.
TEST(HostProfileOption, MemoryAgainstTheOptions) {
  ProfileFile shared("zarn_profile_shared.txt", "module env\nmemory shared\n");
  ProfileFile unshared("zarn_profile_unshared.txt", "module env\nmemory unshared\n");
  ProfileFile big("zarn_profile_big.txt", "module env\nmemory max 65537\n");
  ProfileFile full("zarn_profile_full.txt", "module env\nmemory max 65536\n");
  const std::string at = "zarn: the host profile `";
  run_cases({
      {wasm_lib("wasm32", shared.path), 2,
       (at + shared.path + "` has a shared memory; build with `--shared-memory`\n").c_str()},
      {wasm_lib("wasm32", shared.path, {"--shared-memory"}), 0, ""},
      {wasm_lib("wasm32", unshared.path, {"--shared-memory"}), 2,
       (at + unshared.path + "` has a memory that is not shared; remove `--shared-memory`\n")
           .c_str()},
      {wasm_lib("wasm32", unshared.path), 0, ""},
      {wasm_lib("wasm32", big.path), 2,
       (at + big.path +
        "` has a memory of up to 65537 pages, which is beyond wasm32 (at most 65536 pages); "
        "build with `--target wasm64`\n")
           .c_str()},
      // Without --max-pages the library has no maximum of its own.
      {wasm_lib("wasm64", big.path), 0, ""},
      {wasm_lib("wasm64", big.path, {"--max-pages", "65536"}), 2,
       (at + big.path + "` has a memory of up to 65537 pages; `--max-pages` must be at least 65537\n")
           .c_str()},
      {wasm_lib("wasm64", big.path, {"--max-pages", "65537"}), 0, ""},
      // With --shared-memory a maximum below 65536 (or none) counts as 65536.
      {wasm_lib("wasm32", full.path, {"--shared-memory"}), 0, ""},
      {wasm_lib("wasm32", full.path, {"--shared-memory", "--max-pages", "16"}), 0, ""},
      {wasm_lib("wasm64", big.path, {"--shared-memory"}), 2,
       (at + big.path + "` has a memory of up to 65537 pages; `--max-pages` must be at least 65537\n")
           .c_str()},
      {wasm_lib("wasm32", full.path, {"--max-pages", "65535"}), 2,
       (at + full.path + "` has a memory of up to 65536 pages; `--max-pages` must be at least 65536\n")
           .c_str()},
  });
}

// A fault in the profile's content gives status 1 and a position in the file; a file that cannot
// be read gives status 2 and the system's error.
TEST(HostProfileOption, ProfileErrorsAndFileErrors) {
  // A hex escape takes every hex digit that follows it, so \xBF ends here only because "m" is not
  // one. Text starting with a letter from a to f would need a split literal.
  ProfileFile bad("zarn_profile_bad.txt", "\xEF\xBB\xBFmodule env\n");
  Checked k(wasm_lib("wasm32", bad.path));
  EXPECT_EQ(k.status, 1);
  EXPECT_EQ(k.err, bad.path +
                       ":1:1: error: the profile starts with a UTF-8 byte order mark; save it "
                       "without one\n");
  // Nothing of a failed profile is kept.
  EXPECT_EQ(k.o.build_options.host_text.len, 0u);

  std::string missing = testing::TempDir() + "zarn_no_such_profile.txt";
  Checked m(wasm_lib("wasm32", missing));
  EXPECT_EQ(m.status, 2);
  EXPECT_EQ(m.err, "zarn: " + missing + ": No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace driver_validate_test
