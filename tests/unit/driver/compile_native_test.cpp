// The compile loop and the compile phase: every checkable function goes
// through the checker and its target's back-end ladder, whose generators
// are not built yet and say so (never success, never a diagnostic); errors
// of the bodies reach the program's state; the phase's `main` rules, its
// statuses and its out-of-memory ending.
#include "driver/compile_native.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "command_line.h"
#include "driver/command_io.h"
#include "driver/pipeline.h"
#include "examples/image_path.h"
#include "front/diagnostics.h"
#include "native/code_reloc.h"
#include "sema/decls.h"
#include "temp_dir.h"
#include "check/stmt.h"
#include "x64/emit.h"
#include "x64/start.h"

namespace driver_compile_native_test {
namespace {

using driver::CompileLoop;
using driver_test::bytes_of;

// One program loaded and collected through the pipeline's own phases.
class Collected {
 public:
  Collected(const std::string& text, config::TargetKind target, uint8_t opt_level, bool report_ends = false)
      : dir_("zarn_compile_native_") {
    std::memset(static_cast<void*>(&st_), 0, sizeof st_);
    st_.target = target;
    st_.std_override = config::TargetKind::WindowsX64;
    st_.options.opt_level = opt_level;
    st_.options.inlining = 1;
    st_.options.ctfe = 1;
    st_.options.test_timeout_ms = 30000;
    st_.options.max_pages = config::kMaxPagesNotGiven;
    st_.options.report_ends = report_ends ? 1 : 0;
    path_ = dir_.write("main.zr", text);
    ok_ = driver::command_writers_init(&writers_);
    testing::internal::CaptureStderr();
    ok_ = ok_ && driver::load_phase(&st_, bytes_of(path_), &writers_.err) == 0 &&
          driver::collect_phase(&st_, &writers_.err) == 0;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_TRUE(ok_) << text;
  }
  ~Collected() { sema::free_build(&st_); }
  Collected(const Collected&) = delete;
  Collected& operator=(const Collected&) = delete;

  bool ok() const { return ok_; }
  sema::CompileState* st() { return &st_; }
  const std::string& path() const { return path_; }

  // The compile phase: its status and what it printed.
  int compile_phase(std::string* err) {
    testing::internal::CaptureStderr();
    int status = driver::compile_phase(&st_, &writers_.err, bytes_of(path_));
    *err = testing::internal::GetCapturedStderr();
    return status;
  }

  // The recorded messages, in recording order.
  std::string messages() const {
    std::string out;
    for (uint64_t i = 0; i < front::diagnostic_count(&st_.diagnostics); i++) {
      mem::Bytes m = front::diagnostic_message(&st_, i);
      out += std::string(reinterpret_cast<const char*>(m.ptr), m.len) + "\n";
    }
    return out;
  }

 private:
  test_support::TempDir dir_;
  sema::CompileState st_;
  driver::CommandWriters writers_{};
  std::string path_;
  bool ok_ = false;
};

const config::TargetKind kNativeTargets[] = {
    config::TargetKind::WindowsX64, config::TargetKind::LinuxX64,   config::TargetKind::LinuxArm64,
    config::TargetKind::LinuxRiscv64, config::TargetKind::MacosArm64,
};

// compile_native_program into an image that is released again: the loop's
// verdicts without the image.
bool compile_into_scratch_image(sema::CompileState* st, CompileLoop* out) {
  ir::Image image{};
  bool ok = driver::compile_native_program(st, &image, out);
  ir::image_free(&image);
  return ok;
}

// A clean function compiles on every native target at -O0 and -O1, with no
// diagnostic; a function with an error fails with its message, and the loop
// goes on to the functions after it.
TEST(CompileLoop, CleanFunctionsCompileAndErrorsAreMerged) {
  for (config::TargetKind target : kNativeTargets) {
    for (uint8_t opt : {0, 1}) {
      Collected clean("i32 twice(i32 x) { ret x + x; }\nnul main() { }\n", target, opt);
      ASSERT_TRUE(clean.ok());
      CompileLoop loop{};
      ASSERT_TRUE(compile_into_scratch_image(clean.st(), &loop));
      EXPECT_EQ(loop.failed, 0u) << clean.messages();
      // Every native generator is built at both levels.
      EXPECT_EQ(loop.not_built, 0u);
      EXPECT_EQ(clean.messages(), "");

      Collected broken("nul bad() { u32 x = true; }\ni32 twice(i32 x) { ret x + x; }\nnul main() { }\n", target,
                       opt);
      ASSERT_TRUE(broken.ok());
      CompileLoop after{};
      ASSERT_TRUE(compile_into_scratch_image(broken.st(), &after));
      EXPECT_EQ(after.failed, 1u);
      EXPECT_EQ(after.not_built, loop.not_built);
      EXPECT_EQ(broken.messages(), "expected `u32`, found `bool`\n");
      EXPECT_FALSE(broken.st()->out_of_memory);
    }
  }
}

TEST(CompileLoop, AMergeThatCannotGrowTheStoreEndsAsOutOfMemory) {
  Collected p("nul bad() { u32 x = true; }\nnul main() { }\n", config::TargetKind::WindowsX64, 0);
  ASSERT_TRUE(p.ok());
  // A message text that is full at a capacity no region can double: the
  // merged message cannot be appended.
  mem::Buffer saved = p.st()->diagnostics.message_text;
  p.st()->diagnostics.message_text.capacity = (UINT64_MAX >> 1) + 1;
  p.st()->diagnostics.message_text.length = p.st()->diagnostics.message_text.capacity;
  CompileLoop loop{};
  EXPECT_FALSE(compile_into_scratch_image(p.st(), &loop));
  EXPECT_EQ(p.st()->out_of_memory, 1);
  p.st()->diagnostics.message_text = saved;
}

// The row of a function of the root module.
sema::FnIndex find_fn(sema::CompileState* st, const char* name) {
  sema::DeclEntry e = sema::find_decl(st, 0, sema::kNamespaceDecls, mem::cstr(name));
  EXPECT_NE(e, sema::kNoEntry) << name;
  return st->decl_index.id[e];
}

// The image the loop fills: 512 zero header bytes, then the start stub of
// the options (none for a library), each stub as the writers expect it.
TEST(CompileProgram, HeaderRoomAndStartStub) {
  struct Case {
    const char* what;
    config::X86Level level;
    uint8_t lib;
    uint8_t coverage;
    uint64_t stub_bytes;
  };
  const Case cases[] = {
      {"plain", config::X86Level::V1, 0, 0, 18},
      {"x86-64-v3", config::X86Level::V3, 0, 0, 21},
      {"coverage", config::X86Level::V1, 0, 1, 44},
      {"library", config::X86Level::V1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    Collected p("i32 twice(i32 x) { ret x + x; }\nnul main() { }\n", config::TargetKind::LinuxX64, 0);
    ASSERT_TRUE(p.ok());
    p.st()->options.x86_level = c.level;
    p.st()->options.lib = c.lib;
    p.st()->options.coverage = c.coverage;
    ir::Image image{};
    CompileLoop loop{};
    ASSERT_TRUE(driver::compile_native_program(p.st(), &image, &loop)) << c.what;
    ASSERT_GT(image.code.length, 512 + c.stub_bytes) << c.what;
    for (uint32_t i = 0; i < 512; i++) ASSERT_EQ(image.code.region.base[i], 0) << c.what;
    mem::Bytes want = c.coverage ? x64::coverage_start_stub() : x64::start_stub(&p.st()->options);
    if (c.lib) want.len = 0;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.code.region.base) + 512, c.stub_bytes),
              std::string(reinterpret_cast<const char*>(want.ptr), want.len))
        << c.what;
    // The first function after the stub and its int3 fill: text offset 0
    // for a library, 32 after the 18- and 21-byte stubs, 48 after 44.
    sema::FnIndex first = find_fn(p.st(), "twice");
    EXPECT_EQ(image.code_offsets[first], (c.stub_bytes + 15) / 16 * 16) << c.what;
    for (uint64_t i = 512 + c.stub_bytes; i < 512 + image.code_offsets[first]; i++) {
      EXPECT_EQ(image.code.region.base[i], 0xCC) << c.what;
    }
    EXPECT_GT(image.code_sizes[first], 0u);
    sema::FnIndex main_fn = find_fn(p.st(), "main");
    EXPECT_EQ(image.code_offsets[main_fn] % 16, 0u);
    EXPECT_GE(image.code_offsets[main_fn], image.code_offsets[first] + image.code_sizes[first]);
    EXPECT_EQ(image.failed_count, 0u);
    EXPECT_EQ(image.rodata_align_max, 0u);
    // The tables exist for every function row, coverage's only with it.
    ASSERT_NE(image.code_offsets, nullptr);
    ASSERT_NE(image.dropped, nullptr);
    EXPECT_EQ(image.first_counters != nullptr, c.coverage != 0) << c.what;
    ir::image_free(&image);
  }
}

// The image as a writer sees it: laid out as text then constant data, its
// relocations resolved through the per-function tables alone, the program
// runs and main's result comes back. A wrong offset, a relocation out of
// place or constant data misaligned shows up as a wrong result or a crash.
TEST(CompileProgram, TheImageRunsWhenResolvedThroughItsTables) {
  const char* text =
      "i32 twice(i32 x) { ret x + x; }\n"
      "i32 count([]u8 s) { i32 n = 0; for i in usz(0)..s.len { if s[i] == 97 { n += 1; } } ret n; }\n"
      "i64 big(i64 v) { [700]i64 arr; for i in usz(0)..700 { arr[i] = v; } ret arr[699]; }\n"
      "i32 main() { ret twice(20) + count(\"banana\") - i32(big(1)); }\n";
  Collected p(text, config::TargetKind::LinuxX64, 0);
  ASSERT_TRUE(p.ok());
  ir::Image image{};
  CompileLoop loop{};
  ASSERT_TRUE(driver::compile_native_program(p.st(), &image, &loop));
  ASSERT_EQ(image.failed_count, 0u) << p.messages();
  ASSERT_EQ(loop.not_built, 0u);
  uint64_t text_bytes = image.code.length - 512;
  uint64_t align = image.rodata_align_max > 16 ? image.rodata_align_max : 16;
  uint64_t rodata_at = (text_bytes + align - 1) / align * align;
  uint64_t total = (rodata_at + image.rodata.length + 4095) / 4096 * 4096;
  void* mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  uint8_t* base = static_cast<uint8_t*>(mapped);
  std::memcpy(base, image.code.region.base + 512, text_bytes);
  if (image.rodata.length != 0) std::memcpy(base + rodata_at, image.rodata.region.base, image.rodata.length);
  const sema::FnTable* fns = &p.st()->decls.fns;
  uint32_t resolved = 0;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (!check::fn_has_checkable_body(p.st(), f)) continue;
    for (uint32_t i = 0; i < image.reloc_counts[f]; i++) {
      const native::CodeReloc* r = mem::at<native::CodeReloc>(image.relocs, image.first_relocs[f] + i);
      // Offsets stay relative to the function and fall inside its code.
      ASSERT_LE(r->offset + 4, image.code_sizes[f]);
      uint64_t field = image.code_offsets[f] + r->offset;
      uint64_t next = field + 4 + native::code_reloc_tail(static_cast<native::CodeRelocKind>(r->kind));
      uint64_t target = 0;
      switch (static_cast<native::CodeRelocKind>(r->kind)) {
        case native::CodeRelocKind::Call:
        case native::CodeRelocKind::Faddr:
          target = image.code_offsets[r->target];
          break;
        case native::CodeRelocKind::Rodata:
          target = rodata_at + image.rodata_offsets[f] + r->target;
          break;
        case native::CodeRelocKind::Import:
        case native::CodeRelocKind::Trap:
        case native::CodeRelocKind::Cov:
          FAIL() << "unexpected relocation kind " << r->kind;
      }
      int32_t rel = static_cast<int32_t>(static_cast<int64_t>(target) - static_cast<int64_t>(next));
      std::memcpy(base + field, &rel, 4);
      resolved++;
    }
  }
  EXPECT_GE(resolved, 3u);
  ASSERT_EQ(mprotect(mapped, total, PROT_READ | PROT_EXEC), 0);
  using Main = int64_t(__attribute__((ms_abi)) *)();
  auto main_fn = reinterpret_cast<Main>(base + image.code_offsets[find_fn(p.st(), "main")]);
  EXPECT_EQ(static_cast<int32_t>(main_fn()), 42);
  munmap(mapped, total);
  ir::image_free(&image);
}

// Failing functions are counted; in the host build of a program for another
// target they are left out silently instead, except the runtime's own.
TEST(CompileProgram, FailedAndDroppedFunctions) {
  const char* text =
      "nul bad() { u32 x = true; }\n"
      "i32 twice(i32 x) { ret x + x; }\n"
      "nul worse() { i8 y = 1000; }\n"
      "nul __zarn_rt() { bool b = 3; }\n"
      "nul main() { }\n";
  {
    Collected p(text, config::TargetKind::WindowsX64, 0);
    ASSERT_TRUE(p.ok());
    ir::Image image{};
    CompileLoop loop{};
    ASSERT_TRUE(driver::compile_native_program(p.st(), &image, &loop));
    EXPECT_EQ(image.failed_count, 3u);
    EXPECT_EQ(loop.failed, 3u);
    EXPECT_EQ(loop.dropped, 0u);
    for (uint32_t f = 0; f <= p.st()->decls.fns.count; f++) EXPECT_EQ(image.dropped[f], 0) << f;
    EXPECT_EQ(front::diagnostic_count(&p.st()->diagnostics), 3u) << p.messages();
    // Compiled after the first failure, for its diagnostics only: nothing of
    // it is in the image.
    for (const char* name : {"twice", "main"}) {
      sema::FnIndex f = find_fn(p.st(), name);
      EXPECT_EQ(image.code_offsets[f], 0u) << name;
      EXPECT_EQ(image.code_sizes[f], 0u) << name;
    }
    EXPECT_EQ(image.code.length, 512u + 18);
    EXPECT_EQ(image.relocs.length, 0u);
    ir::image_free(&image);
  }
  {
    Collected p(text, examples::kHostTarget, 0);
    ASSERT_TRUE(p.ok());
    // The examples' host build of a linux-arm64 program.
    p.st()->std_override = config::TargetKind::LinuxArm64;
    ir::Image image{};
    CompileLoop loop{};
    ASSERT_TRUE(driver::compile_native_program(p.st(), &image, &loop));
    EXPECT_EQ(image.failed_count, 1u);
    EXPECT_EQ(loop.dropped, 2u);
    uint32_t dropped = 0;
    for (uint32_t f = 0; f <= p.st()->decls.fns.count; f++) dropped += image.dropped[f];
    EXPECT_EQ(dropped, 2u);
    EXPECT_EQ(image.dropped[find_fn(p.st(), "bad")], 1);
    EXPECT_EQ(image.dropped[find_fn(p.st(), "worse")], 1);
    EXPECT_EQ(image.dropped[find_fn(p.st(), "__zarn_rt")], 0);
    // twice comes after the dropped bad and before the failing runtime
    // function: it is in the image, right after the stub.
    EXPECT_EQ(image.code_offsets[find_fn(p.st(), "twice")], 32u);
    EXPECT_GT(image.code_sizes[find_fn(p.st(), "twice")], 0u);
    // Only the runtime function's message is reported.
    EXPECT_EQ(front::diagnostic_count(&p.st()->diagnostics), 1u) << p.messages();
    ir::image_free(&image);
  }
}

TEST(CompileProgram, DropRuleNeedsAHostBuildAndSparesTheRuntime) {
  Collected p("nul main() { }\n", examples::kHostTarget, 0);
  ASSERT_TRUE(p.ok());
  sema::CompileState* st = p.st();
  // An ordinary build for the host has no override.
  EXPECT_FALSE(driver::may_drop_failed_function(st, 0, mem::lit("f")));
  st->std_override = config::TargetKind::LinuxArm64;
  EXPECT_TRUE(driver::may_drop_failed_function(st, 0, mem::lit("f")));
  EXPECT_TRUE(driver::may_drop_failed_function(st, 0, mem::lit("__zarn")));
  EXPECT_TRUE(driver::may_drop_failed_function(st, 0, mem::lit("_zarn_x")));
  EXPECT_FALSE(driver::may_drop_failed_function(st, 0, mem::lit("__zarn_")));
  EXPECT_FALSE(driver::may_drop_failed_function(st, 0, mem::lit("__zarn_cov_install")));
  // A program for the host itself: everything must build.
  st->std_override = examples::kHostTarget;
  EXPECT_FALSE(driver::may_drop_failed_function(st, 0, mem::lit("f")));
  // Only the host build runs another target's examples.
  st->std_override = config::TargetKind::MacosArm64;
  st->target = config::TargetKind::WindowsX64;
  EXPECT_FALSE(driver::may_drop_failed_function(st, 0, mem::lit("f")));
}

struct PhaseCase {
  const char* what;
  const char* text;
  config::TargetKind target;
  int status;
  // What is printed after the path of main.zr.
  const char* err;
};

TEST(CompilePhase, MainRulesAndStatuses) {
  const PhaseCase cases[] = {
      {"clean program", "i32 main() { ret 0; }\n", config::TargetKind::WindowsX64, 0, ""},
      {"clean program for linux", "nul main() { }\n", config::TargetKind::LinuxX64, 0, ""},
      {"no main: body errors are not printed", "nul f() { u32 x = true; }\n", config::TargetKind::WindowsX64, 1,
       ": error: the program has no `main` function\n"},
      {"main is a constant", "main :: 3;\n", config::TargetKind::WindowsX64, 1,
       ": error: the program has no `main` function\n"},
      {"main with a parameter", "nul f() { }\nnul main(i32 a) { }\n", config::TargetKind::WindowsX64, 1,
       ":2:1: error: `main` must be `nul main()` or `i32 main()`\n"},
      {"main returning u8", "u8 main() { ret 0; }\n", config::TargetKind::LinuxArm64, 1,
       ":1:1: error: `main` must be `nul main()` or `i32 main()`\n"},
      {"body errors and the main rule, sorted",
       "i64 main() { ret 0; }\nnul g() { u32 x = true; }\n", config::TargetKind::WindowsX64, 1,
       ":1:1: error: `main` must be `nul main()` or `i32 main()`\n"
       "MAIN:2:19: error: expected `u32`, found `bool`\n"},
  };
  for (const PhaseCase& c : cases) {
    Collected p(c.text, c.target, 0, true);
    ASSERT_TRUE(p.ok()) << c.what;
    std::string err;
    int status = p.compile_phase(&err);
    std::string want;
    if (*c.err != '\0') {
      want = p.path() + c.err;
      for (size_t at = want.find("MAIN"); at != std::string::npos; at = want.find("MAIN")) {
        want.replace(at, 4, p.path());
      }
    }
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(err, want) << c.what;
  }
}

TEST(CompilePhase, LostMemoryEndsWithItsMessageNotWithStatusOne) {
  Collected p("nul bad() { u32 x = true; }\nnul main() { }\n", config::TargetKind::WindowsX64, 0);
  ASSERT_TRUE(p.ok());
  p.st()->out_of_memory = 1;
  std::string err;
  EXPECT_EQ(p.compile_phase(&err), 2);
  EXPECT_EQ(err, "zarn: out of memory\n");
}

}  // namespace
}  // namespace driver_compile_native_test
