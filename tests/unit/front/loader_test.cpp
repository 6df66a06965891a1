// The file table, the module loader and the prelude: files are written into
// a fresh temporary directory that is the current directory of each test.
#include "front/loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "front/diagnostics.h"
#include "front/generic_syntax.h"
#include "front/load_state.h"
#include "front/parse_commands.h"
#include "front/parser.h"
#include "front/prelude.h"
#include "runtime/bufio.h"
#include "runtime/os.h"
#include "temp_dir.h"

namespace front {
namespace front_loader_test {
namespace {

using config::TargetKind;

std::string str(mem::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }

mem::Bytes bytes_of(const std::string& s) {
  return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Runs each test in a fresh temporary directory.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_TRUE(dir_.ok());
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // Back out of the directory before it is removed with the fixture.
  void TearDown() override { EXPECT_EQ(chdir(old_cwd_.c_str()), 0); }
  static void write(const std::string& path, const std::string& text) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      std::string cmd = "mkdir -p '" + path.substr(0, slash) + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::ofstream(path, std::ios::binary) << text;
  }

 private:
  std::string old_cwd_;
  test_support::TempDir dir_{"zarn-loader-"};
};

// One build's state, loaded from the disk as the build pipeline loads it.
struct Build {
  LoadState st{};

  explicit Build(TargetKind kind = TargetKind::WindowsX64, const char* prelude = nullptr) {
    st.target = kind;
    st.wasm32 = kind == TargetKind::Wasm32;
    if (prelude != nullptr) {
      st.options.prelude_path = mem::cstr(prelude);
      st.options.has_prelude = 1;
    }
  }
  ~Build() { free_build(&st); }

  bool load(const char* root) {
    os::File file{};
    if (os::open_file(mem::cstr(root), &file) != os::Open::ok) return false;
    if (!build_init(&st)) return false;
    bool read_failed = false;
    return load_root_file(&st, mem::cstr(root), &file, &read_failed) && load_build(&st);
  }

  // The paths of the file table, in order.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (FileIndex i = 0; i < st.file_count; i++) out.push_back(str(file_at(&st, i)->path));
    return out;
  }

  // The names the file imported and the files they resolved to.
  std::vector<std::pair<std::string, FileIndex>> imports(FileIndex i) const {
    std::vector<std::pair<std::string, FileIndex>> out;
    const SourceFile* f = file_at(&st, i);
    for (uint64_t k = f->first_import; k < f->first_import + f->import_count; k++) {
      uint32_t name = mem::buffer_u32s(&st.import_names).ptr[k];
      out.push_back({str(token_text(&st, i, name)), mem::buffer_u32s(&st.import_files).ptr[k]});
    }
    return out;
  }

  std::string printed() {
    std::vector<uint8_t> space(1 << 16);
    bufio::Writer w{};
    bufio::stderr_writer(&w, space.data(), space.size());
    print_diagnostics_by_file(&w, &st);
    return std::string(reinterpret_cast<const char*>(w.buf), w.len);
  }
};

using Paths = std::vector<std::string>;

TEST(NormalizePath, DropsTheSeparatorsAndDotsThatEndTheDirectory) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\\b.zr", "a/b.zr"},        {"a//b.zr", "a/b.zr"},    {"a/./b.zr", "a/b.zr"},
      {"a/.//./b.zr", "a/b.zr"},    {"./b.zr", "./b.zr"},     {"/b.zr", "/b.zr"},
      {"a/./c/b.zr", "a/./c/b.zr"}, {"D:b.zr", "D:b.zr"},     {"b.zr", "b.zr"},
      {"../x\\y.zr", "../x/y.zr"},  {"Dir/m.zr", "Dir/m.zr"}, {"d:\\a\\b.zr", "d:/a/b.zr"},
  };
  mem::Arena arena{};
  ASSERT_TRUE(mem::arena_init(&arena, 4096));
  for (const Case& c : cases) {
    EXPECT_EQ(str(normalize_path(&arena, mem::cstr(c.in))), c.out) << c.in;
  }
  mem::release(&arena);
}

TEST(ModulePath, JoinsTheImportersDirectory) {
  struct Case {
    const char* importer;
    const char* out;
  } cases[] = {
      {"main.zr", "util.zr"},       {"a/main.zr", "a/util.zr"},   {"a\\b\\main.zr", "a/b/util.zr"},
      {"a/./main.zr", "a/util.zr"}, {"./main.zr", "./util.zr"},   {"/main.zr", "/util.zr"},
      {"C:main.zr", "C:util.zr"},   {"std/io.zr", "std/util.zr"},
  };
  mem::Buffer buf{};
  for (const Case& c : cases) {
    ASSERT_TRUE(module_path(&buf, mem::cstr(c.importer), mem::lit("util")));
    EXPECT_EQ(str(mem::buffer_bytes(&buf)), c.out) << c.importer;
  }
  mem::buffer_release(&buf);
}

TEST(FileTable, PathHashGrowsBeforeThe32ndFileAndFindsEveryFile) {
  LoadState st{};
  ASSERT_TRUE(build_init(&st));
  std::vector<std::string> names;
  for (int i = 0; i < 70; i++) names.push_back("dir/f" + std::to_string(i) + ".zr");
  for (int i = 0; i < 70; i++) {
    ASSERT_TRUE(
        load_stream_file(&st, bytes_of(names[i]), mem::lit("nul f() {}"), mem::U32s{nullptr, 0}));
    // 31 files still fit in 64 slots; the 32nd doubles them.
    if (i == 30) {
      EXPECT_EQ(st.path_mask, 63u);
    }
    if (i == 31) {
      EXPECT_EQ(st.path_mask, 127u);
    }
  }
  EXPECT_EQ(st.path_mask, 255u);
  for (int i = 0; i < 70; i++) EXPECT_EQ(find_file(&st, bytes_of(names[i]), 0), FileIndex(i));
  // Two spellings of one path are one key; letter case makes another.
  mem::Arena scratch{};
  ASSERT_TRUE(mem::arena_init(&scratch, 64));
  EXPECT_EQ(find_file(&st, normalize_path(&scratch, mem::lit("dir\\f3.zr")), 0), 3u);
  EXPECT_EQ(find_file(&st, normalize_path(&scratch, mem::lit("dir//f3.zr")), 0), 3u);
  mem::release(&scratch);
  EXPECT_EQ(find_file(&st, mem::lit("Dir/f3.zr"), 0), kNoFile);
  EXPECT_EQ(find_file(&st, mem::lit("dir/f70.zr"), 0), kNoFile);
  free_build(&st);
  // A released state may be set up again.
  std::memset(static_cast<void*>(&st), 0, sizeof st);
  ASSERT_TRUE(build_init(&st));
  ASSERT_TRUE(load_stream_file(&st, mem::lit("a.zr"), mem::lit(""), mem::U32s{nullptr, 0}));
  // An empty text points at zero padding and lexes to Eof alone.
  EXPECT_EQ(file_at(&st, 0)->text.len, 0u);
  ASSERT_NE(file_at(&st, 0)->text.ptr, nullptr);
  EXPECT_EQ(file_at(&st, 0)->text.ptr[0], 0);
  EXPECT_EQ(file_at(&st, 0)->tokens.count, 1u);
  free_build(&st);
}

TEST(FileTable, EmbeddedFlagSeparatesEntriesOfOnePath) {
  // A user file may lie under a std/ path with or without a prelude; the
  // embedded module of that path is another entry either way.
  for (bool prelude : {false, true}) {
    LoadState st{};
    st.options.has_prelude = prelude;
    ASSERT_TRUE(build_init(&st));
    ASSERT_TRUE(load_stream_file(&st, mem::lit("std/io.zr"), mem::lit("nul x() {}"), mem::U32s{}));
    bool fatal = true;
    FileIndex io = load_embedded_module(&st, mem::lit("io"), &fatal);
    EXPECT_FALSE(fatal);
    EXPECT_EQ(io, 1u);
    EXPECT_TRUE(file_at(&st, io)->is_embedded);
    EXPECT_TRUE(file_at(&st, io)->is_std);
    EXPECT_EQ(find_file(&st, mem::lit("std/io.zr"), 1), 1u);
    EXPECT_EQ(find_file(&st, mem::lit("std/io.zr"), 0), 0u);
    // A file entered under a std/ path is not a standard-library file.
    EXPECT_FALSE(file_at(&st, 0)->is_std);
    free_build(&st);
  }
}

TEST_F(InTempDir, ResolvesBreadthFirstAndLoadsEachModuleOnce) {
  write("main.zr", "use a;\nuse b;\n");
  write("a.zr", "use c;\n");
  write("b.zr", "use c;\nuse a;\n");
  write("c.zr", "nul c() {}\n");
  Build b;
  ASSERT_TRUE(b.load("main.zr"));
  EXPECT_EQ(b.paths(), (Paths{"main.zr", "a.zr", "b.zr", "c.zr"}));
  using Imports = std::vector<std::pair<std::string, FileIndex>>;
  EXPECT_EQ(b.imports(0), (Imports{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(b.imports(1), (Imports{{"c", 3}}));
  EXPECT_EQ(b.imports(2), (Imports{{"c", 3}, {"a", 1}}));
  EXPECT_EQ(b.imports(3), (Imports{}));
  EXPECT_EQ(b.printed(), "");
}

TEST_F(InTempDir, RefusedUsesRecordNoImport) {
  write("main.zr", "use a;\nuse a;\nuse x.y;\nuse none;\nuse b;\n");
  write("a.zr", "");
  write("b.zr", "");
  Build b;
  ASSERT_TRUE(b.load("main.zr"));
  using Imports = std::vector<std::pair<std::string, FileIndex>>;
  EXPECT_EQ(b.imports(0), (Imports{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(b.printed(),
            "main.zr:2:1: error: module `a` is imported twice\n"
            "main.zr:3:1: error: not supported by the stage-0 backend yet: nested module paths\n"
            "main.zr:4:1: error: module `none` not found\n");
}

TEST_F(InTempDir, TargetVariantIsEnteredUnderThePlainPath) {
  write("main.zr", "use util;\n");
  write("util.zr", "nul plain() {}\n");
  write("util.linux.zr", "nul linux() {}\n");
  write("util.wasm.zr", "nul wasm() {}\n");
  struct Case {
    TargetKind kind;
    const char* display;
  } cases[] = {
      {TargetKind::WindowsX64, "util.zr"},
      {TargetKind::LinuxX64, "util.linux.zr"},
      {TargetKind::LinuxRiscv64, "util.linux.zr"},
      {TargetKind::Wasm64, "util.wasm.zr"},
      // No .macos.zr variant: the plain file.
      {TargetKind::MacosArm64, "util.zr"},
  };
  for (const Case& c : cases) {
    Build b(c.kind);
    ASSERT_TRUE(b.load("main.zr"));
    ASSERT_EQ(b.paths(), (Paths{"main.zr", "util.zr"}));
    EXPECT_EQ(str(file_at(&b.st, 1)->display), c.display);
    EXPECT_EQ(find_file(&b.st, mem::lit("util.zr"), 0), 1u);
  }
}

TEST_F(InTempDir, EmbeddedModulesAndTheirImportsStayEmbedded) {
  write("main.zr", "use bufio;\nuse io;\n");
  // io beside the root shadows the embedded io for the root, but bufio's own
  // `use io` gets the embedded one; std/ beside the root is never consulted.
  write("io.zr", "nul local() {}\n");
  write("std/mem.zr", "use broken;\n");
  Build b;
  ASSERT_TRUE(b.load("main.zr"));
  EXPECT_EQ(b.paths(),
            (Paths{"main.zr", "std/bufio.zr", "io.zr", "std/io.zr", "std/mem.zr", "std/fmt.zr"}));
  for (FileIndex i : {1u, 3u, 4u, 5u}) {
    EXPECT_TRUE(file_at(&b.st, i)->is_std);
    EXPECT_TRUE(file_at(&b.st, i)->is_embedded);
  }
  EXPECT_FALSE(file_at(&b.st, 2)->is_std);
  EXPECT_EQ(b.printed(), "");
}

TEST_F(InTempDir, RuntimeModulesNeverComeFromTheDisk) {
  write("main.zr", "use __zarn_math;\nuse __zarn_fmacore;\n");
  write("__zarn_math.zr", "nul local() {}\n");
  write("__zarn_fmacore.zr", "nul local() {}\n");
  Build b;
  ASSERT_TRUE(b.load("main.zr"));
  // __zarn_math is the embedded text, never the file beside the root;
  // __zarn_fmacore is no runtime module: the usual search finds the file.
  EXPECT_EQ(b.paths(), (Paths{"main.zr", "std/__zarn_math.zr", "__zarn_fmacore.zr"}));
  EXPECT_TRUE(file_at(&b.st, 1)->is_embedded);
  EXPECT_FALSE(file_at(&b.st, 2)->is_embedded);
  EXPECT_EQ(b.printed(), "");
}

TEST_F(InTempDir, AModuleThatCannotBeReadCountsAsMissing) {
  write("main.zr", "use dir;\nuse io;\n");
  ASSERT_EQ(mkdir("dir.zr", 0755), 0);
  ASSERT_EQ(mkdir("io.zr", 0755), 0);
  Build b;
  ASSERT_TRUE(b.load("main.zr"));
  // The directory io.zr is passed over for the embedded io.
  EXPECT_EQ(b.paths(), (Paths{"main.zr", "std/io.zr", "std/fmt.zr"}));
  EXPECT_EQ(b.printed(), "main.zr:1:1: error: module `dir` not found\n");
}

TEST_F(InTempDir, UserFilesUnderAStdDirectoryAreOrdinary) {
  write("std/main.zr", "use util;\n");
  write("std/util.zr", "use fmt;\n");
  write("std/fmt.zr", "nul mine() {}\n");
  Build b;
  ASSERT_TRUE(b.load("std/main.zr"));
  EXPECT_EQ(b.paths(), (Paths{"std/main.zr", "std/util.zr", "std/fmt.zr"}));
  EXPECT_FALSE(file_at(&b.st, 2)->is_embedded);
}

TEST_F(InTempDir, EmbeddedModulesNeverImportAUserFileUnderAStdDirectory) {
  // The root's io is the user's std/io.zr beside it; the embedded bufio's io
  // is the embedded one, although both have the path std/io.zr.
  write("std/main.zr", "use io;\nuse bufio;\n");
  write("std/io.zr", "pub X :: 1;\n");
  Build b;
  ASSERT_TRUE(b.load("std/main.zr"));
  EXPECT_EQ(b.paths(),
            (Paths{"std/main.zr", "std/io.zr", "std/bufio.zr", "std/io.zr", "std/mem.zr",
                   "std/fmt.zr"}));
  ASSERT_EQ(b.imports(0).size(), 2u);
  EXPECT_EQ(b.imports(0)[0].second, 1u);
  EXPECT_FALSE(file_at(&b.st, 1)->is_embedded);
  EXPECT_EQ(b.imports(2), (std::vector<std::pair<std::string, FileIndex>>{{"io", 3}, {"mem", 4}}));
  EXPECT_TRUE(file_at(&b.st, 3)->is_embedded);
  EXPECT_EQ(b.printed(), "");
}

// The loader packs the token arrays and the tree's arrays once a file is
// parsed: every token, node, word and parse error is the same as in a plain
// lex and parse of the text, and the capacities still cover the counts. The
// text is large enough that the arrays span several pages, with errors
// spread through it.
TEST_F(InTempDir, PackedTokensAndTreeMatchAPlainParse) {
  std::string text;
  for (int i = 0; i < 30000; i++) {
    text += "i32 f" + std::to_string(i) + "(i32 x, []u8 s) { ret x * " + std::to_string(i) + " + s[0]; }\n";
    if (i % 5000 == 7) text += "i32 broken" + std::to_string(i) + "( { ret; }\n";
  }
  write("main.zr", text);
  Build b;
  ASSERT_TRUE(b.load("main.zr"));
  const SourceFile* f = file_at(&b.st, 0);

  std::string padded = text + std::string(kSourcePadding, '\0');
  mem::Arena token_arena{}, parse_arena{};
  ASSERT_TRUE(mem::arena_init(&token_arena, token_arena_size(text.size())));
  TokenList tokens{};
  ASSERT_TRUE(token_arrays_init(&tokens, &token_arena, token_capacity(text.size())));
  Parser parser{};
  ASSERT_TRUE(lex_and_parse(mem::lit("main.zr"), mem::Bytes{reinterpret_cast<const uint8_t*>(padded.data()), text.size()},
                            &tokens, &parse_arena, &parser, nullptr, nullptr));

  ASSERT_EQ(f->tokens.count, tokens.count);
  EXPECT_LT(f->tokens.starts_capacity, tokens.starts_capacity);
  EXPECT_GE(f->tokens.kinds_capacity, tokens.count);
  EXPECT_GE(f->tokens.starts_capacity, tokens.count);
  EXPECT_GE(f->tokens.ends_capacity, tokens.count);
  for (uint64_t i = 0; i < tokens.count; i++) {
    ASSERT_EQ(f->tokens.kinds[i], tokens.kinds[i]) << i;
    ASSERT_EQ(f->tokens.starts[i], tokens.starts[i]) << i;
    ASSERT_EQ(f->tokens.ends[i], tokens.ends[i]) << i;
  }
  const ParseTree* t = &f->tree;
  const ParseTree* u = &parser.tree;
  ASSERT_EQ(t->node_count, u->node_count);
  ASSERT_EQ(t->words_used, u->words_used);
  EXPECT_EQ(t->root, u->root);
  EXPECT_GE(t->node_kinds_capacity, t->node_count);
  EXPECT_GE(t->node_c_capacity, t->node_count);
  EXPECT_GE(t->words_capacity, t->words_used);
  for (uint64_t n = 0; n < u->node_count; n++) {
    ASSERT_EQ(t->node_kinds[n], u->node_kinds[n]) << n;
    ASSERT_EQ(t->node_a[n], u->node_a[n]) << n;
    ASSERT_EQ(t->node_b[n], u->node_b[n]) << n;
    ASSERT_EQ(t->node_c[n], u->node_c[n]) << n;
  }
  for (uint64_t w = 0; w < u->words_used; w++) ASSERT_EQ(t->words[w], u->words[w]) << w;
  ASSERT_EQ(f->parse_errors.count, 6u);
  ASSERT_EQ(parser.errors.count, 6u);
  for (uint64_t e = 0; e < 6; e++) {
    EXPECT_EQ(f->parse_errors.positions[e], parser.errors.positions[e]);
    EXPECT_EQ(f->parse_errors.codes[e], parser.errors.codes[e]);
  }
  mem::release(&parse_arena);
  mem::release(&token_arena);
}

TEST_F(InTempDir, GenericConstructsAreReportedOnceEachInTokenOrder) {
  write("main.zr",
        "nul f(rec $T a) {\n"
        "    f([]u8 fn(i32), soa [2]R);\n"
        "}\n"
        "i32 g(i32 x)\n"
        "test([4]u8) == 1;\n"
        "{ ret x; }\n");
  Build b;
  ASSERT_TRUE(b.load("main.zr"));
  EXPECT_EQ(b.printed(),
            "main.zr:1:7: error: generics are not supported yet: the compile-time parameter "
            "`rec $T`\n"
            "main.zr:2:7: error: generics are not supported yet: a type as an argument\n"
            "main.zr:2:21: error: generics are not supported yet: a type as an argument\n"
            "main.zr:5:6: error: generics are not supported yet: a type as an argument\n");
}

TEST_F(InTempDir, PreludeIsFileOneAndItsImportsFollowTheRoots) {
  write("main.zr", "use a;\n");
  write("a.zr", "use util;\n");
  write("util.zr", "");
  write("lib/p.zr", "use util;\nuse q;\n");
  write("lib/util.zr", "");
  write("lib/q.zr", "");
  Build b(TargetKind::WindowsX64, "lib/p.zr");
  ASSERT_TRUE(b.load("main.zr"));
  EXPECT_TRUE(b.st.prelude_loaded);
  EXPECT_EQ(b.st.prelude_file, 1u);
  EXPECT_FALSE(b.st.prelude_beside_root);
  // Two importers in two directories load two different util files.
  EXPECT_EQ(b.paths(),
            (Paths{"main.zr", "lib/p.zr", "a.zr", "lib/util.zr", "lib/q.zr", "util.zr"}));
  // The names under which a tree stream would store each file.
  std::vector<std::string> names;
  mem::Buffer buf{};
  for (FileIndex i = 0; i < b.st.file_count; i++) {
    ASSERT_TRUE(stream_name_of_file(&b.st, i, &buf));
    names.push_back(str(mem::buffer_bytes(&buf)));
  }
  mem::buffer_release(&buf);
  EXPECT_EQ(names, (Paths{"main.zr", "prelude/p.zr", "a.zr", "prelude/util.zr", "prelude/q.zr",
                          "util.zr"}));
  EXPECT_EQ(b.st.first_misnamed_import, kNoFile);
  EXPECT_EQ(b.printed(), "");
}

TEST_F(InTempDir, PreludeBesideTheRootIsRecognisedByIdentity) {
  write("main.zr", "use p;\nuse m;\n");
  write("p.zr", "use m;\n");
  write("m.zr", "");
  Build b(TargetKind::WindowsX64, "./p.zr");
  ASSERT_TRUE(b.load("main.zr"));
  EXPECT_TRUE(b.st.prelude_beside_root);
  // `use p` finds the prelude by identity, and m, reached as m.zr and as
  // ./m.zr, is one file.
  EXPECT_EQ(b.paths(), (Paths{"main.zr", "./p.zr", "m.zr"}));
  EXPECT_EQ(b.imports(0)[0].second, 1u);
  EXPECT_EQ(b.imports(1)[0].second, 2u);
  mem::Buffer buf{};
  ASSERT_TRUE(stream_name_of_file(&b.st, 1, &buf));
  EXPECT_EQ(str(mem::buffer_bytes(&buf)), "p.zr");
  mem::buffer_release(&buf);
  EXPECT_FALSE(prelude_alias_differs(&b.st));
}

TEST_F(InTempDir, PreludeImportedUnderAnotherNameGetsThatAlias) {
  write("main.zr", "use q;\nuse p;\n");
  write("p.zr", "");
  ASSERT_EQ(link("p.zr", "q.zr"), 0);
  Build b(TargetKind::WindowsX64, "p.zr");
  ASSERT_TRUE(b.load("main.zr"));
  EXPECT_EQ(b.paths(), (Paths{"main.zr", "p.zr"}));
  EXPECT_EQ(str(file_at(&b.st, 1)->import_alias), "q");
  EXPECT_TRUE(prelude_alias_differs(&b.st));
  mem::Buffer buf{};
  ASSERT_TRUE(stream_name_of_file(&b.st, 1, &buf));
  EXPECT_EQ(str(mem::buffer_bytes(&buf)), "q.zr");
  mem::buffer_release(&buf);
  // `use p` then names the prelude by a name a stream would not have.
  EXPECT_EQ(b.st.first_misnamed_import, 1u);
}

TEST_F(InTempDir, PreludeProblemsAreDiagnostics) {
  write("main.zr", "nul main() {}\n");
  write("empty.zr", "");
  {
    Build b(TargetKind::WindowsX64, "missing.zr");
    ASSERT_TRUE(b.load("main.zr"));
    EXPECT_FALSE(b.st.prelude_loaded);
    EXPECT_EQ(b.st.file_count, 1u);
    EXPECT_EQ(b.printed(), "main.zr:1:1: error: the prelude `missing.zr` cannot be opened\n");
  }
  {
    Build b(TargetKind::WindowsX64, "empty.zr");
    ASSERT_TRUE(b.load("main.zr"));
    EXPECT_TRUE(b.st.prelude_loaded);
    EXPECT_EQ(b.printed(), "");
  }
}

TEST_F(InTempDir, FilesOf4GiBOrMoreAreRefused) {
  // Token offsets are 32-bit. Sparse files: nothing is written to the disk.
  write("main.zr", "use big;\n");
  write("big.zr", "");
  write("huge.zr", "");
  ASSERT_EQ(truncate("big.zr", 1ll << 32), 0);
  ASSERT_EQ(truncate("huge.zr", 1ll << 32), 0);
  Build b(TargetKind::WindowsX64, "huge.zr");
  ASSERT_TRUE(b.load("main.zr"));
  EXPECT_EQ(b.paths(), (Paths{"main.zr"}));
  EXPECT_EQ(b.printed(),
            "main.zr:1:1: error: the prelude `huge.zr` cannot be read\n"
            "main.zr:1:1: error: module `big` not found\n");
}

// A stream build: the files come from a decoded table, never from the disk.
struct StreamBuild : Build {
  std::vector<StreamEntry> entries;
  StreamFileTable table{};

  StreamBuild(std::vector<std::pair<std::string, std::string>>* files, const char* prelude)
      : Build(TargetKind::WindowsX64, prelude) {
    for (auto& f : *files) {
      StreamEntry e{};
      e.name = bytes_of(f.first);
      e.text = bytes_of(f.second);
      entries.push_back(e);
    }
    table.entries = entries.data();
    table.count = entries.size();
  }
  ~StreamBuild() { st.stream_table = nullptr; }

  bool load_stream() {
    if (!build_init(&st)) return false;
    st.stream_table = &table;
    return load_stream_file(&st, entries[0].name, entries[0].text, mem::U32s{}) && load_build(&st);
  }
};

TEST_F(InTempDir, StreamBuildsNeverReadModulesFromTheDisk) {
  write("disk.zr", "");
  write("util.zr", "use from_disk;\n");
  std::vector<std::pair<std::string, std::string>> files = {
      {"main.zr", "use util;\nuse disk;\nuse other;\n"},
      {"util.zr", ""},
      // Names differing only in case are not found by `use`.
      {"Other.zr", ""},
  };
  StreamBuild b(&files, nullptr);
  ASSERT_TRUE(b.load_stream());
  EXPECT_EQ(b.paths(), (Paths{"main.zr", "util.zr"}));
  EXPECT_EQ(b.printed(),
            "main.zr:2:1: error: module `disk` not found\n"
            "main.zr:3:1: error: module `other` not found\n");
}

TEST_F(InTempDir, StreamPreludeIsFoundByItsStreamName) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    const char* found;  // the prelude's path, or null when it is missing
  } cases[] = {
      {{{"main.zr", ""}, {"p.zr", ""}, {"prelude/p.zr", ""}}, "prelude/p.zr"},
      {{{"main.zr", ""}, {"p.zr", ""}}, "p.zr"},
      {{{"main.zr", ""}, {"P.ZR", ""}}, "P.ZR"},
      {{{"main.zr", ""}, {"P.ZR", ""}, {"prelude/P.zr", ""}}, nullptr},
      {{{"main.zr", ""}, {"q.zr", ""}}, nullptr},
  };
  for (Case& c : cases) {
    StreamBuild b(&c.files, "lib/p.zr");
    ASSERT_TRUE(b.load_stream());
    if (c.found == nullptr) {
      EXPECT_FALSE(b.st.prelude_loaded);
      EXPECT_EQ(b.printed(),
                "main.zr:1:1: error: the prelude `lib/p.zr` is not in the tree stream\n");
    } else {
      ASSERT_TRUE(b.st.prelude_loaded);
      EXPECT_EQ(str(file_at(&b.st, b.st.prelude_file)->path), c.found);
    }
  }
}

TEST(Prelude, NamingHelpers) {
  EXPECT_EQ(str(path_base_name(mem::lit("a/b\\c.zr"))), "c.zr");
  EXPECT_EQ(str(path_base_name(mem::lit("D:p.zr"))), "p.zr");
  EXPECT_EQ(str(path_base_name(mem::lit("p.zr"))), "p.zr");
  EXPECT_EQ(str(path_base_name(mem::lit("dir/"))), "");
  EXPECT_EQ(directory_length(mem::lit("a/b/c.zr")), 4u);
  EXPECT_EQ(directory_length(mem::lit("c.zr")), 0u);
  EXPECT_TRUE(equal_ignoring_ascii_case(mem::lit("P.Zr"), mem::lit("p.zR")));
  EXPECT_FALSE(equal_ignoring_ascii_case(mem::lit("p.zr"), mem::lit("p.zr ")));
  EXPECT_FALSE(equal_ignoring_ascii_case(mem::lit("@"), mem::lit("`")));
}


// A stream entry whose text buffer holds the lexer's zero padding after the
// text is lexed where it lies; any other entry is copied first. Either way
// the build is the same: a padding byte that is not zero, or a buffer that
// ends with the text, would show as a token after the text if it were lexed
// in place.
TEST_F(InTempDir, StreamEntriesAreBorrowedOnlyWithTheirZeroPadding) {
  struct Case {
    const char* what;
    uint64_t room;         // capacity beyond the text
    uint8_t padding_byte;  // written into every byte of that room
    bool borrowed;
  } cases[] = {
      {"zero padding", kTextPadding, 0, true},
      {"more room than the padding", 4096, 0, true},
      {"a nonzero padding byte", kTextPadding, 'x', false},
      {"one byte short of the padding", kTextPadding - 1, 0, false},
      {"no room after the text", 0, 0, false},
  };
  const std::string texts[] = {"use util;\nuse missing;\nnul f() {}", "nul g() {}\nnul h() {}"};
  const char* names[] = {"main.zr", "util.zr"};
  std::string first_printed;
  for (const Case& c : cases) {
    mem::Buffer buffers[2]{};
    std::vector<std::pair<std::string, std::string>> files = {{names[0], ""}, {names[1], ""}};
    StreamBuild b(&files, nullptr);
    for (int i = 0; i < 2; i++) {
      uint64_t len = texts[i].size();
      ASSERT_TRUE(mem::buffer_init(&buffers[i], 1, len + c.room));
      // buffer_init gives at least 16 elements: cut the capacity back.
      buffers[i].capacity = len + c.room;
      std::memcpy(mem::at<uint8_t>(buffers[i], 0), texts[i].data(), len);
      std::memset(mem::at<uint8_t>(buffers[i], len), c.padding_byte, c.room);
      buffers[i].length = len;
      b.entries[i].text = mem::buffer_bytes(&buffers[i]);
      b.entries[i].text_buffer = buffers[i];
    }
    ASSERT_TRUE(build_init(&b.st));
    b.st.stream_table = &b.table;
    bool fatal = true;
    ASSERT_EQ(load_stream_entry_from(&b.st, b.entries[0].name, &b.entries[0], &fatal), 0u) << c.what;
    EXPECT_FALSE(fatal);
    ASSERT_TRUE(load_build(&b.st)) << c.what;
    ASSERT_EQ(b.paths(), (Paths{"main.zr", "util.zr"})) << c.what;
    for (FileIndex i = 0; i < 2; i++) {
      const SourceFile* f = file_at(&b.st, i);
      EXPECT_EQ(f->text.ptr == b.entries[i].text.ptr, c.borrowed) << c.what << " file " << i;
      EXPECT_EQ(str(f->text), texts[i]) << c.what;
    }
    std::string printed = b.printed();
    EXPECT_NE(printed, "") << c.what;
    if (first_printed.empty()) first_printed = printed;
    EXPECT_EQ(printed, first_printed) << c.what;
    // The files only borrowed the texts: releasing them before the build
    // touches nothing the build frees.
    for (mem::Buffer& buffer : buffers) mem::buffer_release(&buffer);
  }
}
}  // namespace
}  // namespace front_loader_test
}  // namespace front
