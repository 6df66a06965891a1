// Function signatures, library names, exports and the declaration listing,
// on whole programs loaded from a temporary directory. The cases here need
// build options that the `decls` command never sets (--lib, --dll), or look
// at the rows that signature checking fills.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "driver/pipeline.h"
#include "front/diagnostics.h"
#include "front/std_select.h"
#include "runtime/bufio.h"
#include "sema/collect.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/decls_print.h"
#include "sema/diag.h"
#include "sema/signatures.h"
#include "sema/sysv_fit.h"
#include "sema/types.h"
#include "temp_dir.h"

namespace sema_signatures_test {
namespace {

using namespace sema;

// The result borrows the string's storage, so the string must outlive every use of the view. That
// is why the constructor below keeps the root path in a named local across the load.
mem::Bytes bytes(const std::string& s) {
  return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string str(mem::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }

// Either flag may be set alone: Program turns dll into both options, so a test writes only the one
// that it is about.
struct BuildFlags {
  bool lib = false;
  bool dll = false;
};

// A program loaded and collected from files written to a fresh directory;
// main.zr is the root.
struct Program {
  // Declared before the state and destroyed after the destructor body, so the directory object is
  // still there while free_build runs.
  test_support::TempDir dir{"zarn-sig-"};
  sema::CompileState st = {};
  // Stays false when loading fails, so asserting it covers both phases. It does not mean that the
  // source was accepted: tests with refused functions find it true and then compare the messages.
  bool collected = false;

  explicit Program(const std::map<std::string, std::string>& files, BuildFlags flags = {}) {
    for (const auto& [name, text] : files) dir.write(name, text);
    // A DLL build counts as a library build too, so `.dll = true` alone sets both options.
    st.options.lib = flags.lib || flags.dll;
    st.options.dll = flags.dll;
    std::string root = dir.file("main.zr");
    if (driver::load_program(&st, bytes(root)) != 0) return;
    // Checked between the two phases: with nothing recorded by the load, whatever messages()
    // returns later comes from collection.
    EXPECT_EQ(front::diagnostic_count(&st.diagnostics), 0u) << "load diagnostics";
    collected = collect_declarations(&st);
  }
  ~Program() { sema::free_build(&st); }

  // "<file base>:<line>: <message>" of every diagnostic, in recording order.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    // File indexes and token positions are parallel arrays: entry i of each belongs to diagnostic
    // i.
    const uint32_t* files = reinterpret_cast<const uint32_t*>(st.diagnostics.file_indexes.region.base);
    const uint32_t* tokens = reinterpret_cast<const uint32_t*>(st.diagnostics.token_positions.region.base);
    for (uint64_t i = 0; i < front::diagnostic_count(&st.diagnostics); i++) {
      // Only the base name goes into the text, since the directory differs from run to run. The
      // expected strings can then be fixed, as in `main:2: ...`.
      std::string path = str(mem::base_name(front::file_at(&st, files[i])->path));
      uint64_t line = line_of_token(&st, files[i], tokens[i]);
      out.push_back(path + ":" + std::to_string(line) + ": " + str(front::diagnostic_message(&st, i)));
    }
    return out;
  }

  // The function row of a name in a file, or -1.
  int64_t fn(const std::string& name, uint32_t file = 0) const {
    const FnTable* fns = &st.decls.fns;
    for (uint32_t r = 0; r < fns->count; r++) {
      // Two files may declare the same name, as `alone` does in the exports test, so the row's
      // file has to match before its name counts.
      if (fns->module[r] != file) continue;
      if (str(module_token_text(&st, file, decl_name_token(&st, file, fns->node[r]))) == name) return r;
    }
    return -1;
  }

  // All library names share one buffer with no separators, so a name can be read only through its
  // row's offset and length.
  std::string lib_name(uint32_t row) const {
    return std::string(reinterpret_cast<const char*>(st.lib_names.region.base) + st.decls.fns.lib_offset[row],
                       st.decls.fns.lib_length[row]);
  }
};

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

TEST(LibraryNames, LoweredWithDllUnlessADllBuildNamesAnExe) {
  struct Case {
    const char* literal;
    bool dll;
    const char* name;
  };
  // The literals keep their quotes, which the stored name loses. `HOST.EXE` shows that lowering
  // comes before the suffix is judged, `.exe` that a bare suffix is no exe name, and `a.exe.x`
  // that only the end of the name matters.
  const Case cases[] = {
      {"\"Kernel32\"", false, "kernel32.dll"},
      {"\"host.exe\"", false, "host.exe.dll"},
      {"\"host.exe\"", true, "host.exe"},
      {"\"HOST.EXE\"", true, "host.exe"},
      {"\".exe\"", true, ".exe.dll"},
      {"\"a.exe.x\"", true, "a.exe.x.dll"},
      {"\"My-Lib_2\"", false, "my-lib_2.dll"},
      {"\"x\"", true, "x.dll"},
  };
  for (const Case& c : cases) {
    // This state is zeroed and never goes through build_init. The name buffer is the one thing the
    // test fills itself, and it releases that directly instead of calling free_build.
    sema::CompileState st = {};
    st.options.dll = c.dll;
    st.options.lib = c.dll;
    // Names go back to back after whatever the buffer holds.
    ASSERT_TRUE(mem::buffer_append(&st.lib_names, reinterpret_cast<const uint8_t*>("prev"), 4));
    ASSERT_TRUE(append_library_name(&st, mem::cstr(c.literal)));
    EXPECT_EQ(str(mem::buffer_bytes(&st.lib_names)), std::string("prev") + c.name) << c.literal;
    mem::buffer_release(&st.lib_names);
  }
}

TEST(LibraryNames, ExeSuffixAndFpFlags) {
  EXPECT_TRUE(ends_with_exe(mem::lit("a.exe")));
  EXPECT_FALSE(ends_with_exe(mem::lit(".exe")));
  // The check is case sensitive, so a name must be lowered before it is asked about.
  EXPECT_FALSE(ends_with_exe(mem::lit("a.EXE")));
  EXPECT_FALSE(ends_with_exe(mem::lit("a.exe.dll")));
  for (const char* f : {"strict", "fma", "reassoc", "recip", "nonan", "fast"}) EXPECT_TRUE(is_fp_flag(mem::cstr(f))) << f;
  // Flags match as whole words in exact case: a trailing space or one extra letter, as in `fmaa`,
  // is enough to refuse one.
  for (const char* f : {"", "Fast", "fast ", "fmaa", "slow"}) EXPECT_FALSE(is_fp_flag(mem::cstr(f))) << f;
}

TEST(Signatures, RowsOfAcceptedAndRefusedFunctions) {
  // One function per source line, so the line in a message identifies the function.
  Program p(Files{{"main.zr",
              "@lib(\"Kernel32\") ext u32 GetLastError();\n"
              "i32 bad(i32 a, u8 b, i32 a) { ret 0; }\n"
              "@max(8) i32 walk(i32 n, wr u8 k) { ret walk(n, wr k); }\n"
              "@max(8589934592) i32 deep(i32 n) { ret deep(n); }\n"
              "i32 main() { ret 0; }\n"}});
  ASSERT_TRUE(p.collected);
  EXPECT_EQ(p.messages(), Lines{"main:2: parameter `a` is declared twice"});
  const FnTable* fns = &p.st.decls.fns;
  const ParamTable* params = &p.st.decls.params;

  int64_t imp = p.fn("GetLastError");
  ASSERT_GE(imp, 0);
  EXPECT_TRUE(fns->ready[imp] && fns->imported[imp] && !fns->exported[imp]);
  EXPECT_EQ(p.lib_name(imp), "kernel32.dll");

  // A refused function stays not ready; its two accepted parameter rows stay
  // in the table, referenced by nothing.
  int64_t bad = p.fn("bad");
  EXPECT_FALSE(fns->ready[bad]);
  int64_t walk = p.fn("walk");
  EXPECT_TRUE(fns->ready[walk]);
  // The import takes no parameters and `bad` leaves rows 0 and 1 behind, so the first row of
  // `walk` is 2.
  EXPECT_EQ(fns->first_param[walk], 2u);

  // @max adds a hidden u32 depth parameter named by the `@`.
  EXPECT_EQ(fns->param_count[walk], 3u);
  EXPECT_EQ(declared_param_count(fns, static_cast<uint32_t>(walk)), 2u);
  EXPECT_TRUE(fns->has_max[walk]);
  EXPECT_EQ(fns->max[walk], 8u);
  // The hidden parameter follows the declared ones: `n` is at first_param, `k` at +1 and the depth
  // at +2.
  uint32_t hidden = fns->first_param[walk] + 2;
  EXPECT_EQ(params->type[hidden], kTypeU32);
  EXPECT_EQ(params->mode[hidden], 0u);
  EXPECT_EQ(str(module_token_text(&p.st, 0, params->name[hidden])), "@");
  // Mode 1 marks the `wr` parameter `k`; the hidden depth above has mode 0.
  EXPECT_EQ(params->mode[fns->first_param[walk] + 1], 1u);

  int64_t deep = p.fn("deep");
  // 8589934592 is 2^33, beyond a u32. The stored bound stops at the largest u32, where plain
  // truncation would have given 0.
  EXPECT_EQ(fns->max[deep], 0xffffffffu);
  EXPECT_EQ(fns->max_count, 2u);

  // A compiled function names no library: an empty slice at the end of the
  // names so far.
  int64_t m = p.fn("main");
  EXPECT_EQ(fns->lib_length[m], 0u);
  // Equality with the buffer's end holds because no function after `main` adds a name. A `@lib`
  // function declared below it in this source would break the check.
  EXPECT_EQ(fns->lib_offset[m], p.st.lib_names.length);
  EXPECT_EQ(fns->result[m], kTypeI32);
}

TEST(Signatures, ExportedFunctionsInALibraryBuild) {
  Program p(Files{{"main.zr",
              "enum E { a, b }\n"
              "ext i32 plain(i32 a, *u8 p, f64 x) { ret a; }\n"
              "ext i32 flag(bool b) { ret 0; }\n"
              "ext E variant(i32 a) { ret E.a; }\n"
              "@lib(\"k\") ext i32 named(i32 a) { ret a; }\n"
              "@lib(\"k\") ext bool imported(bool b, E e);\n"
              "ext nul nothing() { }\n"}},
            BuildFlags{.lib = true});
  ASSERT_TRUE(p.collected);
  // The parentheses around the list keep the macro from splitting it at the commas inside the
  // braces.
  EXPECT_EQ(p.messages(),
            (Lines{"main:3: an exported `ext` function takes and returns only integers, pointers, `f32` and `f64`",
                   "main:4: an exported `ext` function takes and returns only integers, pointers, `f32` and `f64`",
                   "main:5: an exported `ext` function takes no `@lib`"}));
  const FnTable* fns = &p.st.decls.fns;
  EXPECT_TRUE(fns->ready[p.fn("plain")] && fns->exported[p.fn("plain")]);
  // The type rule binds exports only: this import has no body and keeps its `bool` and enum
  // parameters.
  EXPECT_TRUE(fns->ready[p.fn("imported")] && fns->imported[p.fn("imported")]);
  EXPECT_TRUE(fns->ready[p.fn("nothing")]);
}

TEST(Signatures, SysvRegisterLimit) {
  // `full` sits exactly on both limits: `a` to `f` are 6 integers, the pointer and the u16
  // included, and `g` to `n` are 8 floats. Its 14 parameters pass because the two classes are
  // counted apart. `ints` has a seventh integer and `floats` a ninth float, so each breaks one
  // limit by one.
  Program p(Files{{"main.zr",
              "@abi(\"sysv\") ext i32 full(i64 a, i64 b, i64 c, i64 d, *u8 e, u16 f,"
              " f64 g, f64 h, f64 i, f64 j, f32 k, f32 l, f32 m, f32 n) { ret 0; }\n"
              "@abi(\"sysv\") ext i32 ints(i64 a, i64 b, i64 c, i64 d, i64 e, i64 f, u8 g) { ret 0; }\n"
              "@abi(\"sysv\") ext i32 floats(f64 a, f64 b, f64 c, f64 d, f64 e, f64 f, f64 g, f64 h,"
              " f32 i) { ret 0; }\n"
              "ext i32 many(i64 a, i64 b, i64 c, i64 d, i64 e, i64 f, u8 g) { ret 0; }\n"}},
            BuildFlags{.lib = true});
  ASSERT_TRUE(p.collected);
  const char* limit =
      "an `@abi(\"sysv\")` function passes its arguments in registers: it takes at most 6 integer and 8 "
      "floating-point parameters";
  EXPECT_EQ(p.messages(), (Lines{std::string("main:2: ") + limit, std::string("main:3: ") + limit}));
  const FnTable* fns = &p.st.decls.fns;
  int64_t full = p.fn("full");
  EXPECT_TRUE(fns->ready[full] && fns->sysv[full]);
  EXPECT_EQ(sema::count_int_params(&p.st.decls, full), 6u);
  EXPECT_EQ(sema::count_float_params(&p.st.decls, full), 8u);
  // The register rule applies to `@abi("sysv")` only.
  EXPECT_TRUE(fns->ready[p.fn("many")]);
  EXPECT_FALSE(fns->sysv[p.fn("many")]);
  EXPECT_FALSE(fns->ready[p.fn("ints")]);
}

TEST(Signatures, StaticLibraryImports) {
  // The same source goes through both kinds of build. A static library build takes `Static` like
  // any other name, while a DLL build refuses it, and the message quotes it lowered, so the
  // capital does not hide it.
  const char* src = "@lib(\"Static\") ext i32 from_object();\n@lib(\"host.exe\") ext i32 from_host();\n";
  {
    Program p(Files{{"main.zr", src}}, BuildFlags{.lib = true});
    ASSERT_TRUE(p.collected);
    EXPECT_EQ(p.messages(), Lines{});
    EXPECT_EQ(p.lib_name(p.fn("from_object")), "static.dll");
    EXPECT_EQ(p.lib_name(p.fn("from_host")), "host.exe.dll");
  }
  {
    Program p(Files{{"main.zr", src}}, BuildFlags{.dll = true});
    ASSERT_TRUE(p.collected);
    EXPECT_EQ(p.messages(), Lines{"main:1: `@lib(\"static\")` names a static library, which a `--dll` build cannot "
                                  "import; name the DLL that exports the function"});
    EXPECT_EQ(p.lib_name(p.fn("from_host")), "host.exe");
  }
}

TEST(Exports, RepeatedStandardAndEntryPointNames) {
  // `twice` is exported by both files, and main.zr counts as the first exporter, so the report
  // falls on other.zr. `alone` is exported once and only compiled in other.zr. `twice2` shows that
  // names are compared whole, not by prefix.
  Program p(Files{{"main.zr",
              "use other;\nuse fmt;\n"
              "ext i32 twice(i32 a) { ret a; }\n"
              "ext u64 dec(u64 v) { ret v; }\n"
              "ext i32 main() { ret 0; }\n"
              "ext i32 alone(i32 a) { ret a; }\n"},
             {"other.zr",
              "ext i32 twice(i32 a) { ret a; }\n"
              "i32 alone(i32 a) { ret a; }\n"
              "ext i32 twice2(i32 a) { ret a; }\n"}},
            BuildFlags{.lib = true});
  ASSERT_TRUE(p.collected);
  // The first exporter of a name is not reported, every later one is; a
  // function that is only compiled shares its name freely.
  EXPECT_EQ(p.messages(), (Lines{"main:4: the exported name `dec` is the name of a standard library function",
                                 "main:5: the exported name `main` is the entry point of a program",
                                 "other:1: the exported name `twice` is exported twice"}));
}

TEST(Collection, EveryEmbeddedModuleCollectsCleanly) {
  std::string src;
  std::vector<std::string> seen;
  for (uint32_t i = 0; i < front::kEmbeddedTextCount; i++) {
    std::string name(front::kEmbeddedTexts[i].name, front::kEmbeddedTexts[i].name_length);
    // An empty text means that the library for this target has no such module, and a `use` of it
    // would fail the load.
    if (front::std_source(config::TargetKind::WindowsX64, bytes(name)).len == 0) continue;
    // The table can hold a name more than once, and each module should be imported by a single
    // `use`.
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    src += "use " + name + ";\n";
  }
  // Without a module the checks below would pass while testing nothing.
  ASSERT_FALSE(seen.empty());
  src += "i32 main() { ret 0; }\n";
  Program p(Files{{"main.zr", src}});
  ASSERT_TRUE(p.collected);
  EXPECT_EQ(p.messages(), Lines{}) << src;
  // Looks at the rows as well as the messages, so a function left not ready without a diagnostic
  // is caught too.
  for (uint32_t r = 0; r < p.st.decls.fns.count; r++) EXPECT_TRUE(p.st.decls.fns.ready[r]) << r;
}

TEST(DeclsListing, EnumConstantWithoutAVariantPrintsItsNumber) {
  Program p(Files{{"main.zr", "enum Color { red, green }\nC :: Color.green;\n"}});
  ASSERT_TRUE(p.collected);
  // With exactly one constant, row 0 changed below must be `C`.
  ASSERT_EQ(p.st.decls.consts.count, 1u);
  // No source can name variant 5 of a two-variant enum; the printer still
  // shows the number rather than reading past the variants.
  p.st.decls.consts.lo[0] = 5;
  uint8_t space[4096];
  bufio::Writer w;
  // The writer works in `space`, so the array has to live until the flush.
  bufio::stdout_writer(&w, space);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(print_decls(&p.st, &w));
  // Must come before the capture is read, or text still in the buffer would be missing from `out`.
  bufio::flush(&w);
  std::string out = testing::internal::GetCapturedStdout();
  std::string module = p.dir.file("main.zr");
  EXPECT_EQ(out, "module " + module +
                     "\nenum Color priv\nvariant red 0\nvariant green 1\nconst C priv main.Color main.Color(5)\n");
}

}  // namespace
}  // namespace sema_signatures_test
