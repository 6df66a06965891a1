// File records written straight from the parse tree: for every program of
// the repository and for crafted ones (comments everywhere, long texts, deep
// nesting, asm bodies, contract messages), the record, its size, its longest
// node record and the token map equal those of the tree builder and the
// model writer. Files that break a limit of the stream's reader are left to
// the builder.
#include "tree/parse_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "front/diagnostics.h"
#include "front/loader.h"
#include "program.h"
#include "runtime/os.h"
#include "sema/compile_state.h"
#include "tree/builder.h"
#include "tree/schema.h"
#include "tree/stream_writer.h"

namespace tree_parse_records_test {
namespace {

namespace fs = std::filesystem;

std::string as_string(mem::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }

fs::path repo_root() { return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path(); }

// A file of a build that `tree` may write: no lexer or parse error and no
// generic syntax.
bool clean_file(const front::SourceFile* f) {
  return f->parse_errors.count == 0 && f->generic_aux == 0 &&
         front::next_err_token_fast(f->tokens.kinds, 0, f->tokens.count) == f->tokens.count;
}

// The record of file i kept in memory, made one way or the other, with its
// token map; false when that way could not make it.
struct Record {
  std::string bytes;
  std::vector<uint32_t> map;
  uint64_t predicted = 0;
  uint64_t largest = 0;
};

bool record_from_model(const front::LoadState* st, front::FileIndex i, Record* r) {
  tree::Schema schema;
  tree::schema_load(&schema);
  tree::TreeFile t{};
  mem::Arena map_arena{};
  mem::U32s map{};
  tree::StreamOut out{};
  bool ok = mem::arena_init(&map_arena, (front::file_at(st, i)->tokens.count + 1) * 4 + 4096) &&
            tree::tree_build_file(st, i, &t, &map_arena, &map) && tree::stream_out_init(&out, 64) &&
            tree::write_tree_stream_file(&schema, &t, mem::lit("f.zr"), &out);
  if (ok) {
    r->bytes = as_string(mem::buffer_bytes(&out.bytes));
    r->map.assign(map.ptr, map.ptr + map.len);
    r->predicted = tree::stream_file_record_bytes(&schema, &t, mem::lit("f.zr"), &r->largest);
  }
  tree::stream_out_release(&out);
  tree::tree_file_free(&t);
  if (map_arena.base != nullptr) mem::release(&map_arena);
  return ok;
}

tree::WalkResult record_from_walk(const front::LoadState* st, front::FileIndex i, Record* r) {
  tree::Schema schema;
  tree::schema_load(&schema);
  tree::WalkedFile walked{};
  mem::Arena map_arena{};
  mem::U32s map{};
  tree::StreamOut out{};
  EXPECT_TRUE(mem::arena_init(&map_arena, (front::file_at(st, i)->tokens.count + 1) * 4 + 4096));
  tree::WalkResult result = tree::walk_file_for_stream(st, i, mem::lit("f.zr"), &walked, &map_arena, &map);
  if (result == tree::WalkResult::Walked) {
    EXPECT_TRUE(tree::stream_out_init(&out, 64));
    EXPECT_TRUE(tree::write_walked_file(&schema, &walked, mem::lit("f.zr"), &out));
    r->bytes = as_string(mem::buffer_bytes(&out.bytes));
    r->map.assign(map.ptr, map.ptr + map.len);
    r->predicted = walked.record_bytes;
    r->largest = walked.largest_node_record;
  } else {
    EXPECT_EQ(map.ptr, nullptr);
    EXPECT_EQ(walked.spans, nullptr);
  }
  tree::stream_out_release(&out);
  tree::walked_file_release(&walked);
  mem::release(&map_arena);
  return result;
}

// Every clean file of a loaded build: the walk's record equals the model's.
// The number of files compared.
int compare_build(const front::LoadState* st, const std::string& what) {
  int compared = 0;
  for (front::FileIndex i = 0; i < st->file_count; i++) {
    const front::SourceFile* f = front::file_at(st, i);
    if (!clean_file(f)) continue;
    SCOPED_TRACE(what + " file " + std::to_string(i));
    Record walked, model;
    EXPECT_EQ(record_from_walk(st, i, &walked), tree::WalkResult::Walked);
    EXPECT_TRUE(record_from_model(st, i, &model));
    EXPECT_EQ(walked.bytes.size(), model.bytes.size());
    EXPECT_TRUE(walked.bytes == model.bytes) << "records differ";
    EXPECT_EQ(walked.map, model.map);
    EXPECT_EQ(walked.predicted, model.bytes.size());
    EXPECT_EQ(walked.largest, model.largest);
    compared++;
  }
  return compared;
}

// Loads a program from its file in place (so that its own modules load
// beside it); false when it cannot be opened or loaded.
struct LoadedProgram {
  sema::CompileState* st = new sema::CompileState;
  LoadedProgram() { std::memset(static_cast<void*>(st), 0, sizeof *st); }
  ~LoadedProgram() {
    sema::free_build(st);
    delete st;
  }
  bool load(const std::string& path) {
    os::File file{};
    if (!sema::build_init(st)) return false;
    mem::Bytes p{reinterpret_cast<const uint8_t*>(path.data()), path.size()};
    if (os::open_file(p, &file) != os::Open::ok) return false;
    bool read_failed = false;
    return front::load_root_file(st, p, &file, &read_failed) && front::load_build(st);
  }
};

TEST(ParseRecords, EveryProgramOfTheRepositoryGivesTheModelWritersRecord) {
  int files = 0;
  int programs = 0;
  for (const char* dir : {"tests/corpus", "bench", "examples", "tests/a64_neon", "tests/tree"}) {
    fs::path root = repo_root() / dir;
    if (!fs::exists(root)) continue;
    std::vector<std::string> paths;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.path().extension() == ".zr") paths.push_back(e.path().string());
    }
    for (const std::string& path : paths) {
      LoadedProgram p;
      if (!p.load(path)) continue;
      programs++;
      files += compare_build(p.st, path);
    }
  }
  // The corpus alone has some seventy programs, each with its std modules.
  EXPECT_GT(programs, 60);
  EXPECT_GT(files, 100);
}

// Crafted programs: comments in every place a comment can stand, long texts,
// deep nesting, asm bodies with "//" inside, contract messages, names the
// builder makes nodes of (enum variants, `for` variables, `a, b :=`).
const char* const kCrafted[] = {
    // Comments before, after and inside everything.
    "// the file's first comment\r\n"
    "use io; // after a use\n"
    "\n"
    "// before an enum\n"
    "enum E { // after the brace\n"
    "    // inside an enum\n"
    "    a, // after a variant\n"
    "    b\n"
    "    // before the closing brace\n"
    "}\n"
    "rec R {\n"
    "    // inside a record\n"
    "    i32 x; // after a field\n"
    "}\n"
    "union U { i32 a; f32 b; // last field\n"
    "}\n"
    "//\n"
    "//x\n"
    "//  two blanks\n"
    "pub i32 f(i32 n) assume n > 0, \"n is positive\"; test (1) == 1; { // opening\n"
    "    // a statement's comment\n"
    "    if n < 0 { ret 0; } // after the if\n"
    "    elif n == 0 { // in the elif\n"
    "        ret 1;\n"
    "    } else { ret 2; }\n"
    "    a, b := pair(); // after a multiple declaration\n"
    "    for i in 0..n { // loop\n"
    "        n += i; x = 4 / 2; // after a division\n"
    "    }\n"
    "    match n { 1, 2 { } // after an arm\n"
    "        // before an arm\n"
    "        3 { }\n"
    "        else { ret 0; } }\n"
    "    asm { mov rax, 1 // inside asm\n"
    "          // also inside asm\n"
    "    }\n"
    "    s := \"// in a string\";\n"
    "    ret n; // last\n"
    "    // before the end\n"
    "}\n"
    "@inline\n"
    "// between an attribute and its function\n"
    "i32 g() { ret 0; }\n"
    "// after everything\n",
    // Every statement kind.
    "void body(i32 n) {\n"
    "    i32 x = 1;\n    [8]u8 buf;\n    y := 2;\n    z :: 3;\n    a, b := pair();\n"
    "    p.x, q[1] = pair();\n    x += 2;\n    x <<= 1;\n    work(x);\n"
    "    if x < 0 { ret; } elif x == 0 { brk; } else { nxt; }\n"
    "    when debug { log(); } else when trace { } else { }\n"
    "    for i in 0..n { }\n    for x > 0 { x -= 1; }\n    for @max(10) { }\n    for { }\n"
    "    vec v in data { v *= 2; }\n    par for i in 0..=n { }\n    par { }\n"
    "    defer close(f);\n    defer { }\n"
    "    match x { 1, 2 { } else { ret 0; } 3 { } }\n"
    "    { x = 0; }\n"
    "    asm {   }\n"
    "    asm { mov rax, \"q\" }\n"
    "    ret x, y;\n"
    "}\n",
    // Contract lines with and without messages.
    "i32 f(i32 n) assume n > 0; assume n < 9, \"small\"; test (1) == 1, \"one\"; test (0) fails, \"zero\"; "
    "test (2) fails; { ret n; }\n"
    "i32 main() { ret 0; }\n",
    // Names before `:=` that the parse keeps but no node holds, in several
    // places; NAME nodes from loops and enums in one declaration and
    // contract messages (made after the body's names) in another.
    "enum K { a, b, c }\n"
    "i32 f(i32 n) assume n > 0, \"positive\"; test (1) == 1, \"one\"; {\n"
    "    a, b := pair();\n"
    "    for i in 0..n { c, d := pair(); for j in 0..i { e, g := pair(); } }\n"
    "    vec v in data { v *= 2; }\n"
    "    ret a + b;\n"
    "}\n"
    "enum L { x, y }\n",
    // Comments beside many declarations, before the first and after the
    // last, inside nested declarations of a `when`, and on the same line as
    // a declaration's last token.
    "// before everything\n"
    "A :: 1; // after A\n"
    "// between A and B\n"
    "B :: 2;\n"
    "when os == 1 {\n"
    "    // inside the when\n"
    "    i32 f() { ret 1; } // after f\n"
    "    // before g\n"
    "    i32 g() {\n"
    "        // in g\n"
    "        ret 2;\n"
    "    }\n"
    "} else {\n"
    "    // in the else\n"
    "    C :: 3;\n"
    "}\n"
    "rec R { i32 x; } // after R\n"
    "i32 h(i32 n) {\n"
    "    match n {\n"
    "        1 { ret 1; } // after an arm\n"
    "        // before the else\n"
    "        else { ret 0; }\n"
    "    }\n"
    "    // at the end of h\n"
    "}\n"
    "// after everything\n",
    // No declarations at all: a lone comment is dropped.
    "// nothing here\n",
    "",
};

TEST(ParseRecords, CraftedProgramsGiveTheModelWritersRecord) {
  int files = 0;
  for (const char* source : kCrafted) {
    test_support::TempDir dir("zarn_walk_");
    dir.write("main.zr", source);
    LoadedProgram loaded;
    ASSERT_TRUE(loaded.load(dir.file("main.zr")));
    ASSERT_TRUE(clean_file(front::file_at(loaded.st, 0))) << source;
    files += compare_build(loaded.st, std::string("crafted: ") + source);
  }
  EXPECT_GE(files, 7);
}

// Generated texts: a long string, deep nesting, as many asm bodies as the
// builder's table always keeps, long comment runs.
// n loops one inside the other: two tree levels each (FOR, BLOCK), which
// is as deep as the parser's nesting limit lets a tree go.
std::string nested(int n) {
  std::string s = "i32 f(i32 x) {\n";
  for (int i = 0; i < n; i++) s += "for i in 0..x { // level " + std::to_string(i) + "\n";
  s += "x = x.a[x.b[x.c]].d + 1;";
  for (int i = 0; i < n; i++) s += " }";
  return s + "\n    ret x;\n}\n";
}

std::string many_asm_bodies(int n) {
  std::string s = "void f() {\n";
  for (int i = 0; i < n; i++) s += "    asm { nop // body " + std::to_string(i) + "\n    }\n";
  return s + "}\n";
}

std::string long_comment_run(int lines) {
  std::string s;
  for (int i = 0; i < lines; i++) s += "// line " + std::to_string(i) + " of a long run of comment lines\n";
  return s + "i32 f() { ret 0; }\n";
}

TEST(ParseRecords, LongTextsDeepNestingAndManyAsmBodies) {
  std::vector<std::string> sources = {
      "s :: \"" + std::string(65000, 'a') + "\";\n",
      nested(250),
      many_asm_bodies(64),
      long_comment_run(1000),
  };
  for (const std::string& source : sources) {
    test_support::TempDir dir("zarn_walk_");
    dir.write("main.zr", source);
    LoadedProgram loaded;
    ASSERT_TRUE(loaded.load(dir.file("main.zr")));
    ASSERT_TRUE(clean_file(front::file_at(loaded.st, 0))) << source.substr(0, 80);
    EXPECT_EQ(compare_build(loaded.st, source.substr(0, 40)), 1);
  }
}

// The plan numbers the NAME and STR nodes of a top-level declaration as it
// passes the declaration's range of node indexes; declarations out of source
// order, or a node outside its declaration's range, make it number them all
// after the pass. Parse trees rearranged to those shapes (the root list
// reversed; one function's body, with its loop variables, moved to a later
// function, whose own body no node then holds) still give the model
// writer's record, and the leaves' ids follow the new order.
TEST(ParseRecords, DeclarationsOutOfOrderOrOutOfTheirRangesGiveTheModelWritersRecord) {
  const char* source =
      "enum K { a, b }\n"
      "i32 f(i32 n) assume n > 0, \"positive\"; { for i in 0..n { for j in 0..i { } } ret n; }\n"
      "enum L { x, y, z }\n"
      "i32 g(i32 m) { for k in 0..m { } ret m; }\n";
  for (int shape = 0; shape < 2; shape++) {
    test_support::TempDir dir("zarn_walk_");
    dir.write("main.zr", source);
    LoadedProgram loaded;
    ASSERT_TRUE(loaded.load(dir.file("main.zr")));
    auto* pt = const_cast<front::ParseTree*>(&front::file_at(loaded.st, 0)->tree);
    uint32_t* list = pt->words + pt->root;
    ASSERT_EQ(list[0], 4u);
    if (shape == 0) {
      std::reverse(list + 1, list + 1 + list[0]);
    } else {
      ASSERT_EQ(pt->node_kinds[list[2]], front::NodeKind::D_FN);
      ASSERT_EQ(pt->node_kinds[list[4]], front::NodeKind::D_FN);
      // The body is word X4 of a function's extra record.
      uint32_t* f = pt->words + pt->node_c[list[2]];
      uint32_t* g = pt->words + pt->node_c[list[4]];
      ASSERT_NE(f[4], 0u);
      g[4] = f[4];
      f[4] = 0;
    }
    EXPECT_EQ(compare_build(loaded.st, "shape " + std::to_string(shape)), 1);
  }
}

// A parse node that two nodes hold is no tree the walk can vouch for: it
// leaves the file to the builder, whether the other holder lies in a later
// declaration (one function's body also the next one's body), an earlier
// one (the next one's body also the first one's, above its second holder
// then), or the same one (the inner loop of a function also the
// value of its `ret`). The walk meets each with declarations after it still
// to finish.
TEST(ParseRecords, ANodeWithTwoParentsLeavesTheFileToTheBuilder) {
  const char* source =
      "enum K { a, b }\n"
      "i32 f(i32 n) { for i in 0..n { for j in 0..i { } } ret n; }\n"
      "enum L { x, y, z }\n"
      "i32 g(i32 m) { for k in 0..m { } ret m; }\n"
      "enum M { p, q }\n";
  for (int shape = 0; shape < 3; shape++) {
    test_support::TempDir dir("zarn_walk_");
    dir.write("main.zr", source);
    LoadedProgram loaded;
    ASSERT_TRUE(loaded.load(dir.file("main.zr")));
    auto* pt = const_cast<front::ParseTree*>(&front::file_at(loaded.st, 0)->tree);
    uint32_t* list = pt->words + pt->root;
    ASSERT_EQ(list[0], 5u);
    ASSERT_EQ(pt->node_kinds[list[2]], front::NodeKind::D_FN);
    ASSERT_EQ(pt->node_kinds[list[4]], front::NodeKind::D_FN);
    // The body is word X4 of a function's extra record.
    uint32_t* f = pt->words + pt->node_c[list[2]];
    uint32_t* g = pt->words + pt->node_c[list[4]];
    ASSERT_NE(f[4], 0u);
    if (shape == 0) {
      g[4] = f[4];
    } else if (shape == 1) {
      f[4] = g[4];
    } else {
      // The inner loop, in the outer loop's body (a loop's X0), becomes the
      // value of the function's `ret` too.
      const uint32_t* statements = pt->words + pt->node_c[f[4]];
      ASSERT_EQ(statements[0], 2u);
      uint32_t outer = statements[1];
      uint32_t ret = statements[2];
      ASSERT_EQ(pt->node_kinds[outer], front::NodeKind::FOR);
      ASSERT_EQ(pt->node_kinds[ret], front::NodeKind::RET);
      uint32_t body = pt->words[pt->node_c[outer]];
      uint32_t inner = pt->words[pt->node_c[body] + 1];
      ASSERT_EQ(pt->node_kinds[inner], front::NodeKind::FOR);
      pt->node_b[ret] = inner;
    }
    Record r;
    EXPECT_EQ(record_from_walk(loaded.st, 0, &r), tree::WalkResult::NeedsModel) << "shape " << shape;
  }
}

// Files past a limit of the stream's reader go to the builder (whose checks
// give `tree` its refusal): a text over 65536 bytes, a comment with a byte
// that is not printable (a carriage return, which the lexer lets pass), a
// construct's comments over 65536 bytes; and more asm bodies than the
// builder's table keeps (in the later ones "//" starts a comment). (Nesting
// over 1024 levels, which the walk also leaves to the builder, is past the
// parser's own limit.)
TEST(ParseRecords, FilesPastTheReadersLimitsAreLeftToTheBuilder) {
  std::vector<std::string> sources = {
      "s :: \"" + std::string(65537, 'a') + "\";\n",
      "i32 f() {\n    // one\rtwo\n    ret 0;\n}\n",
      long_comment_run(2000),
      many_asm_bodies(300),
  };
  for (const std::string& source : sources) {
    test_support::TempDir dir("zarn_walk_");
    dir.write("main.zr", source);
    LoadedProgram loaded;
    ASSERT_TRUE(loaded.load(dir.file("main.zr")));
    Record r;
    EXPECT_EQ(record_from_walk(loaded.st, 0, &r), tree::WalkResult::NeedsModel) << source.substr(0, 40);
  }
}

}  // namespace
}  // namespace tree_parse_records_test
