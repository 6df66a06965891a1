/*
 * Checks how the driver turns the process command line into options, a target and the choice of a
 * listing command, without running a command. CommandLine puts the words in place, and since
 * parse_options receives only an arena and an Options, it must be alive before the parse and while
 * results are read. Parsed bundles that order for the parsing tests, and resolve builds on it to
 * run resolve_target on the parsed options and capture its stderr. The helpers parse_count,
 * equal_ignoring_case and names_several_levels are tested directly with tables, while
 * is_listing_command needs just a CommandLine and no parse.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "driver/commands.h"

namespace driver_options_test {
namespace {

using config::BuildOptions;
using driver::Options;
using driver_test::bytes_of;
using driver_test::CommandLine;
using driver_test::string_of;

// parse_options over `zarn <words...>`, as main runs it.
struct Parsed {
  // Declared first, so the words are in place before the constructor body counts them and are
  // dropped only after the arena is released.
  CommandLine cl;
  // Value-initialised because the destructor passes it to mem::release even when arena_init has
  // failed.
  mem::Arena arena{};
  Options o{};
  // Stays false when either the arena or the parse fails, so a test should check it before reading
  // o.
  bool ok = false;

  explicit Parsed(std::vector<std::string> words) : cl(std::move(words)) {
    uint64_t n = os::arg_count();
    // Room for one 16-byte entry per argument plus one, and 64 bytes over. For `zarn build a.zr` n
    // is 3, so the arena gets 4 * 16 + 64 = 128 bytes.
    if (mem::arena_init(&arena, (n + 1) * 16 + 64)) ok = driver::parse_options(&arena, &o);
  }
  ~Parsed() { mem::release(&arena); }

  // Copies the words out as strings, in the order parsed, so that a test can compare the whole
  // list at once.
  std::vector<std::string> positionals() const {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < o.positional_count; i++) out.push_back(string_of(o.positionals[i]));
    return out;
  }
};

// A count is decimal digits with at most one leading plus, and its value runs from 1 to 2^64 - 1.
// Zero is refused however it is written, as are spaces, a minus sign and trailing letters. The two
// overflow rows differ: 18446744073709551616 would wrap to exactly 0, which the zero rule refuses
// anyway, while 99999999999999999999 would wrap to 7766279631452241919 and so passes only if
// overflow itself is detected.
TEST(ParseCount, Table) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t value;
  };
  const Case cases[] = {
      {"7", true, 7},
      {"+7", true, 7},
      {"0042", true, 42},
      {"18446744073709551615", true, 18446744073709551615ull},
      {"", false, 0},
      {"+", false, 0},
      {"0", false, 0},
      {"+000", false, 0},
      {"-1", false, 0},
      {"++1", false, 0},
      {"1e3", false, 0},
      {"07x", false, 0},
      {" 7", false, 0},
      {"18446744073709551616", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Preset to a value no row expects, so the refused rows prove that parse_count writes 0 on
    // failure instead of leaving out alone.
    uint64_t out = 12345;
    EXPECT_EQ(driver::parse_count(mem::cstr(c.text), &out), c.ok);
    EXPECT_EQ(out, c.value);
  }
}

TEST(EqualIgnoringCase, Table) {
  EXPECT_TRUE(driver::equal_ignoring_case(mem::lit(".OBJ"), mem::lit(".obj")));
  EXPECT_TRUE(driver::equal_ignoring_case(mem::lit(""), mem::lit("")));
  EXPECT_FALSE(driver::equal_ignoring_case(mem::lit("a"), mem::lit("ab")));
  // Only A-Z fold: '@' + 32 is '`', '[' + 32 is '{', and bytes above 127 stay.
  EXPECT_FALSE(driver::equal_ignoring_case(mem::lit("@"), mem::lit("`")));
  EXPECT_FALSE(driver::equal_ignoring_case(mem::lit("["), mem::lit("{")));
  // 0xC9 + 32 is 0xE9, an upper and lower case pair in Latin-1; a locale-aware fold could wrongly
  // join them.
  EXPECT_FALSE(driver::equal_ignoring_case(mem::lit("\xC9"), mem::lit("\xE9")));
  EXPECT_TRUE(driver::equal_ignoring_case(mem::lit("\xC9"), mem::lit("\xC9")));
}

// The expectations turn on the name before the first comma: it must be an x86 name, which can
// carry a level, and the comma must be there. What follows does not matter, so `x86-64,` and
// `linux-v1,wasm32` count, while `linux-arm64,linux` and `,x86-64` do not.
TEST(NamesSeveralLevels, Table) {
  EXPECT_TRUE(driver::names_several_levels(mem::lit("x86-64-v3,x86-64-v1")));
  EXPECT_TRUE(driver::names_several_levels(mem::lit("linux,linux-v3")));
  EXPECT_TRUE(driver::names_several_levels(mem::lit("x86-64,")));
  EXPECT_TRUE(driver::names_several_levels(mem::lit("linux-v1,wasm32")));
  EXPECT_FALSE(driver::names_several_levels(mem::lit("wasm32,wasm64")));
  EXPECT_FALSE(driver::names_several_levels(mem::lit("linux-arm64,linux")));
  EXPECT_FALSE(driver::names_several_levels(mem::lit("x86-64-v3")));
  EXPECT_FALSE(driver::names_several_levels(mem::lit(",x86-64")));
}

TEST(ParseOptions, Defaults) {
  Parsed p({"build", "a.zr"});
  ASSERT_TRUE(p.ok);
  const config::BuildOptions& b = p.o.build_options;
  EXPECT_EQ(b.inlining, 1);
  EXPECT_EQ(b.ctfe, 1);
  EXPECT_EQ(b.test_timeout_ms, 30000u);
  EXPECT_EQ(b.max_pages, config::kMaxPagesNotGiven);
  EXPECT_EQ(b.opt_level, 0);
  EXPECT_EQ(b.regs, 0u);
  EXPECT_EQ(b.tests_mode, config::TestsMode::Changed);
  EXPECT_EQ(b.examples_via, config::ExamplesVia::Interpreter);
  EXPECT_EQ(p.o.has_output, 0);
  EXPECT_EQ(p.o.has_target, 0);
  EXPECT_EQ(p.positionals(), (std::vector<std::string>{"a.zr"}));
  // Three arguments (zarn, build, a.zr) give a capacity of 4, one more than the argument count,
  // although only one word ends up positional. This must stay in step with the arena size in
  // Parsed.
  EXPECT_EQ(p.o.positional_capacity, 4u);
}

// Each Parsed parses in its constructor, so `before` has finished with its words by the time
// `after` puts its own in place.
TEST(ParseOptions, OptionsStandAnywhereAfterTheCommand) {
  Parsed before({"build", "-O1", "a.zr"});
  Parsed after({"build", "a.zr", "-O1"});
  ASSERT_TRUE(before.ok);
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(before.o.build_options.opt_level, 1);
  EXPECT_EQ(after.o.build_options.opt_level, 1);
  EXPECT_EQ(before.positionals(), after.positionals());
}

// Gives the flags in one command line and checks the field behind each, including the ones that
// switch a default of 1 off.
TEST(ParseOptions, FlagWords) {
  Parsed p({"build", "--no-inline", "--no-ctfe", "--ctfe-report", "--listing-marks", "--coverage",
            "--coverage-map-only", "--verify-alloc", "--alloc", "--simd=scalar", "--checked",
            "--report-ends", "--import-memory", "--shared-memory", "--tests=off",
            "--examples-via=interpreter-alone", "--dll", "--asm", "--positions",
            "--generic-marks", "--tree", "--plain", "--results", "--faithful"});
  ASSERT_TRUE(p.ok);
  const config::BuildOptions& b = p.o.build_options;
  EXPECT_EQ(b.inlining, 0);
  EXPECT_EQ(b.ctfe, 0);
  EXPECT_EQ(b.ctfe_report, 1);
  EXPECT_EQ(b.listing_marks, 1);
  EXPECT_EQ(b.coverage, 1);
  EXPECT_EQ(b.coverage_map_only, 1);
  EXPECT_EQ(b.verify_alloc, 1);
  EXPECT_EQ(b.alloc, 1);
  EXPECT_EQ(b.simd_scalar, 1);
  EXPECT_EQ(b.checked, 1);
  EXPECT_EQ(b.report_ends, 1);
  EXPECT_EQ(b.import_memory, 1);
  EXPECT_EQ(b.shared_memory, 1);
  EXPECT_EQ(b.tests_mode, config::TestsMode::Off);
  EXPECT_EQ(b.examples_via, config::ExamplesVia::InterpreterAlone);
  // --dll alone implies --lib.
  EXPECT_EQ(b.lib, 1);
  EXPECT_EQ(b.dll, 1);
  EXPECT_EQ(p.o.asm_requested, 1);
  EXPECT_EQ(p.o.show_positions, 1);
  EXPECT_EQ(p.o.show_generic_marks, 1);
  EXPECT_EQ(p.o.from_tree, 1);
  EXPECT_EQ(p.o.plain, 1);
  EXPECT_EQ(p.o.results, 1);
  EXPECT_EQ(p.o.faithful, 1);
  // An unrecognised word would have become positional, so a count of 0 proves that each flag was
  // consumed; the command itself is not counted either.
  EXPECT_EQ(p.o.positional_count, 0u);
}

// A later flag overwrites an earlier one even with other words between them, as with --tests=all
// and --tests=changed. Going back to a default must therefore store the value: -O0 has to undo
// -O1.
TEST(ParseOptions, LastFlagWins) {
  Parsed p({"build", "--simd=scalar", "--simd=native", "-O1", "-O0", "--tests=all",
            "--examples-via=image", "--tests=changed"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.o.build_options.simd_scalar, 0);
  EXPECT_EQ(p.o.build_options.opt_level, 0);
  EXPECT_EQ(p.o.build_options.tests_mode, config::TestsMode::Changed);
  EXPECT_EQ(p.o.build_options.examples_via, config::ExamplesVia::Image);
}

// 14, 50 and 3600000 are the largest values accepted here; the next test refuses 15, 51 and
// 3600001. The plus sign shows that these words follow the same number syntax as parse_count.
TEST(ParseOptions, CountWords) {
  Parsed p({"build", "--regs=+3", "--xregs=14", "--break-alloc=50", "--test-timeout=3600000"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.o.build_options.regs, 3u);
  EXPECT_EQ(p.o.build_options.xregs, 14u);
  EXPECT_EQ(p.o.build_options.break_alloc, 50u);
  EXPECT_EQ(p.o.build_options.test_timeout_ms, 3600000u);
  EXPECT_EQ(p.o.positional_count, 0u);
}

// A word that resembles an option but has a bad or out-of-range value does not fail the parse: it
// is kept as a positional. This differs from options whose value is a separate word, where a bad
// count or missing value makes parse_options return false.
TEST(ParseOptions, RefusedWordsArePositional) {
  std::vector<std::string> refused = {
      "-O2",         "--tests=ALL",       "--regs=11",  "--regs=0",
      "--regs=",     "--xregs=15",        "--regs",     "--break-alloc=51",
      "--test-timeout=3600001",           "--regs=1x",  "--TARGET",
      "--unknown",   "-",                 "--regs=99999999999999999999",
  };
  std::vector<std::string> words = {"build", "a.zr"};
  words.insert(words.end(), refused.begin(), refused.end());
  Parsed p(words);
  ASSERT_TRUE(p.ok);
  std::vector<std::string> expect = {"a.zr"};
  // The refused words must come through unchanged and in their original order, after a.zr.
  expect.insert(expect.end(), refused.begin(), refused.end());
  EXPECT_EQ(p.positionals(), expect);
  // A refused word must leave its field at the default, so no partly parsed value such as the 1 of
  // `--regs=1x` may be stored.
  EXPECT_EQ(p.o.build_options.regs, 0u);
  EXPECT_EQ(p.o.build_options.xregs, 0u);
  EXPECT_EQ(p.o.build_options.break_alloc, 0u);
  EXPECT_EQ(p.o.build_options.test_timeout_ms, 30000u);
  EXPECT_EQ(p.o.build_options.opt_level, 0);
}

TEST(ParseOptions, ValuedOptions) {
  Parsed p({"build", "-o", "-O1", "--target", "linux", "--isa", "linux-v3", "--resources", "r.txt",
            "--resources", "r2.txt", "--stream", "s.zrtree", "--header", "h.h", "--prelude",
            "p.zr", "--host", "h1", "-j", "8", "x.zr"});
  ASSERT_TRUE(p.ok);
  // A valued option takes the next word whatever it is.
  EXPECT_EQ(string_of(p.o.output_path), "-O1");
  EXPECT_EQ(p.o.has_output, 1);
  EXPECT_EQ(p.o.build_options.opt_level, 0);
  // --target and --isa fill the same field; the last one wins.
  EXPECT_EQ(string_of(p.o.target_name), "linux-v3");
  EXPECT_EQ(p.o.has_target, 1);
  // A repeated --resources simply keeps the last path; unlike --host, --header and --prelude, no
  // mark is checked for it.
  EXPECT_EQ(string_of(p.o.resources_path), "r2.txt");
  EXPECT_EQ(string_of(p.o.stream_path), "s.zrtree");
  EXPECT_EQ(p.o.has_stream, 1);
  EXPECT_EQ(string_of(p.o.build_options.header_path), "h.h");
  EXPECT_EQ(p.o.build_options.has_header, 1);
  EXPECT_EQ(string_of(p.o.build_options.prelude_path), "p.zr");
  EXPECT_EQ(p.o.build_options.has_prelude, 1);
  EXPECT_EQ(string_of(p.o.host_path), "h1");
  EXPECT_EQ(p.o.has_host, 1);
  EXPECT_EQ(p.o.host_twice, 0);
  EXPECT_EQ(p.o.header_twice, 0);
  EXPECT_EQ(p.o.prelude_twice, 0);
  // The host path is stored in the build options only once it has loaded.
  EXPECT_EQ(p.o.build_options.host_path.len, 0u);
  // Only x.zr is left, which shows that each option also consumed its value, the 8 after -j
  // included.
  EXPECT_EQ(p.positionals(), (std::vector<std::string>{"x.zr"}));
}

// Repeating these options does not fail the parse. The last value is kept and a separate mark
// records the repetition, so code using the options can still tell that it happened.
TEST(ParseOptions, OptionsGivenTwiceAreMarked) {
  Parsed p({"build", "--host", "h1", "--host", "h2", "--header", "a.h", "--header", "b.h",
            "--prelude", "p.zr", "--prelude", "q.zr"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(string_of(p.o.host_path), "h2");
  EXPECT_EQ(p.o.host_twice, 1);
  EXPECT_EQ(string_of(p.o.build_options.header_path), "b.h");
  EXPECT_EQ(p.o.header_twice, 1);
  EXPECT_EQ(string_of(p.o.build_options.prelude_path), "q.zr");
  EXPECT_EQ(p.o.prelude_twice, 1);
}

TEST(ParseOptions, MaxPages) {
  Parsed p({"build", "--max-pages", "+16"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.o.build_options.max_pages, 16u);
  // All ones means "not given"; the largest count is kept one below it.
  Parsed top({"build", "--max-pages", "18446744073709551615"});
  ASSERT_TRUE(top.ok);
  EXPECT_EQ(top.o.build_options.max_pages, 18446744073709551614ull);
}

// Covers the ways an option with a separate value can fail: the value is missing at the end of the
// line, or, for -j and --max-pages, it is zero or not a number.
TEST(ParseOptions, InvalidCommandLines) {
  const std::vector<std::vector<std::string>> cases = {
      {"build", "a.zr", "-j"},          {"build", "-j", "0", "a.zr"},
      {"build", "-j", "x", "a.zr"},     {"build", "--max-pages", "0"},
      {"build", "--max-pages", "four"}, {"build", "--max-pages"},
      {"build", "a.zr", "-o"},          {"build", "--target"},
      {"build", "--isa"},               {"build", "--host"},
      {"build", "--header"},            {"build", "--prelude"},
      {"build", "--resources"},         {"print", "--stream"},
  };
  for (const auto& words : cases) {
    SCOPED_TRACE(words.back());
    Parsed p(words);
    EXPECT_FALSE(p.ok);
  }
  // Words before the command are not options: argument 1 is the command.
  Parsed command({"-j", "build"});
  EXPECT_TRUE(command.ok);
}

// The arena never goes through arena_init, so it has no room for the positional array;
// parse_options has to return false instead of writing to it. Parsed cannot be used here because
// it always sizes the arena to fit.
TEST(ParseOptions, ArenaTooSmall) {
  CommandLine cl({"build", "a.zr"});
  mem::Arena arena{};
  Options o{};
  EXPECT_FALSE(driver::parse_options(&arena, &o));
}

// resolve_target after parse_options of `build --target <name>`.
struct Resolved {
  bool ok;
  driver::ResolvedTarget target{config::TargetKind::WindowsX64, false};
  // Taken from the build options, since ResolvedTarget carries only the kind and the wasm flag.
  config::X86Level level;
  std::string err;
};

// Everything returned is held by value, because p and its arena are gone once this returns.
Resolved resolve(const std::string& name) {
  Parsed p({"build", "--target", name});
  // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
  // void.
  EXPECT_TRUE(p.ok);
  Resolved r{};
  // Capture starts after the parse, so err holds only what resolve_target prints.
  testing::internal::CaptureStderr();
  r.ok = driver::resolve_target(&p.o, &r.target);
  r.err = testing::internal::GetCapturedStderr();
  r.level = p.o.build_options.x86_level;
  return r;
}

// A name without a level means V1, and targets that are not x86 report V1 too. Plain `x86-64`
// selects Windows; Linux has its own names. A name that resolves must print nothing.
TEST(ResolveTarget, Names) {
  using config::TargetKind;
  using config::X86Level;
  struct Case {
    const char* name;
    config::TargetKind kind;
    bool wasm;
    config::X86Level level;
  };
  const Case cases[] = {
      {"x86-64", config::TargetKind::WindowsX64, false, config::X86Level::V1},
      {"x86-64-v1", config::TargetKind::WindowsX64, false, config::X86Level::V1},
      {"x86-64-v3", config::TargetKind::WindowsX64, false, config::X86Level::V3},
      {"wasm32", config::TargetKind::Wasm32, true, config::X86Level::V1},
      {"wasm64", config::TargetKind::Wasm64, true, config::X86Level::V1},
      {"linux", config::TargetKind::LinuxX64, false, config::X86Level::V1},
      {"linux-v1", config::TargetKind::LinuxX64, false, config::X86Level::V1},
      {"linux-v3", config::TargetKind::LinuxX64, false, config::X86Level::V3},
      {"linux-arm64", config::TargetKind::LinuxArm64, false, config::X86Level::V1},
      {"linux-riscv64", config::TargetKind::LinuxRiscv64, false, config::X86Level::V1},
      {"macos-arm64", config::TargetKind::MacosArm64, false, config::X86Level::V1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resolved r = resolve(c.name);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.target.kind, c.kind);
    EXPECT_EQ(r.target.wasm, c.wasm);
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.err, "");
  }
}

// Names match exactly, so a capital letter or a trailing space makes one unknown, and an empty
// name is refused rather than treated as no target given. `wasm32,wasm64` gets the unknown-target
// message because neither name has levels, in line with names_several_levels; pairs of x86 levels
// get the message about the fat image.
TEST(ResolveTarget, Refusals) {
  const std::string unknown_tail =
      "`; the targets are x86-64, x86-64-v1, x86-64-v3, wasm32, wasm64, linux, linux-v1, "
      "linux-v3, linux-arm64, linux-riscv64 and macos-arm64\n";
  for (const char* name : {"X86-64", "wasm32,wasm64", "list", "", "linux-v3 "}) {
    SCOPED_TRACE(name);
    Resolved r = resolve(name);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, std::string("zarn: unknown target `") + name + unknown_tail);
  }
  for (const char* name : {"x86-64-v3,x86-64-v1", "linux,linux-v3"}) {
    SCOPED_TRACE(name);
    Resolved r = resolve(name);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, std::string("zarn: `--target ") + name +
                         "` names several levels, which needs the fat image; build one level "
                         "with `--target x86-64-v3` or `--target x86-64-v1`\n");
  }
}

// The command must be the first word, in exact case. `--isa list` counts only when nothing follows
// it, the dis- commands count with or without a file, and --asm counts after build but not after
// layout. An empty command line must give false as well.
TEST(ListingForms, Recognised) {
  struct Case {
    std::vector<std::string> words;
    bool listing;
  };
  const Case cases[] = {
      {{"--isa", "list"}, true},
      {{"--isa", "list", "x"}, false},
      {{"--isa"}, false},
      {{"build", "--isa", "list"}, false},
      {{"dis-x64", "a.bin"}, true},
      {{"dis-wasm"}, true},
      {{"build", "a.zr", "--asm"}, true},
      {{"build", "--asm"}, true},
      {{"layout", "a.zr", "--asm"}, false},
      {{"Build", "--asm"}, false},
      {{"--asm", "build"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    CommandLine cl(c.words);
    // The guard keeps the message from indexing words[0] in the row without words.
    EXPECT_EQ(driver::is_listing_command(), c.listing) << (c.words.empty() ? "" : c.words[0]);
  }
}

}  // namespace
}  // namespace driver_options_test
