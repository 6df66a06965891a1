// Declaration collection, ordering and layout through whole programs: each
// case is a program and the diagnostics collection must report for it, as
// "line:col: text" in recording order.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <string>

#include "consts/const_value.h"
#include "program.h"
#include "sema/fields.h"
#include "sema/layout.h"

namespace sema_collect_test {
namespace {

using namespace sema;
using test_support::Program;

// One row of a table-driven test. `messages` is compared with the whole recorded text, so an
// extra, missing or reordered diagnostic fails the case, and each expected line must end in a
// newline.
struct Case {
  const char* name;
  const char* source;
  const char* messages;
};

// Runs each case in a fresh Program, so no declaration or message carries over to the next one. A
// failed ASSERT_TRUE returns from this helper only: the remaining cases of the table are skipped,
// but the calling test goes on after the call.
void expect_cases(const Case* cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    Program p;
    // A true result does not mean the program was free of errors: the cases with diagnostics
    // expect it too. What was wrong with the source shows only in the messages.
    ASSERT_TRUE(p.collect(cases[i].source)) << cases[i].name;
    EXPECT_EQ(p.messages_text(), cases[i].messages) << cases[i].name << "\n" << cases[i].source;
  }
}

// A refused declaration does not stop collection, so several bad declarations in one program are
// each reported, in source order. Names clash across kinds: a function, a record and an enum all
// collide with the constant `x`, and each is reported at its own line.
TEST(Collect, DeclarationsAsAWhole) {
  const Case cases[] = {
      {"union", "union U { i32 a; }\nK :: 1;\n",
       "1:1: not supported by the stage-0 backend yet: `union` declarations\n"},
      {"when", "when true { K :: 1; }\n",
       "1:1: not supported by the stage-0 backend yet: `when` declarations\n"},
      {"twice, any kinds", "x :: 1;\nnul x() { }\nrec x { i32 a; }\nenum x { A }\n",
       "2:1: `x` is already declared in this module\n"
       "3:1: `x` is already declared in this module\n"
       "4:1: `x` is already declared in this module\n"},
      {"predeclared", "nul cast() { }\nbool :: 1;\nrec f32x4 { i32 a; }\nnul f32x3() { }\nenum i8x3 { A }\n",
       "1:1: `cast` is a predeclared function and cannot be declared\n"
       "2:1: `bool` is a predeclared type and cannot be declared\n"
       "3:1: `f32x4` is a predeclared type and cannot be declared\n"
       "4:1: `f32x3` is a predeclared type and cannot be declared\n"
       "5:1: `i8x3` has the shape of a vector type name and cannot be declared\n"},
      {"everything refused", "union U { i32 a; }\nnul size_of() { }\n",
       "1:1: not supported by the stage-0 backend yet: `union` declarations\n"
       "2:1: `size_of` is a predeclared function and cannot be declared\n"},
  };
  expect_cases(cases, std::size(cases));
}

// The size of `R` shows which `K` was kept: with the first, `[K]u8` is 1 byte long, while the
// second would make it 2.
TEST(Collect, FirstOfTwoDeclarationsStays) {
  Program p;
  ASSERT_TRUE(p.collect("K :: 1;\nK :: 2;\nrec R { [K]u8 a; }\n"));
  EXPECT_EQ(p.messages_text(), "2:1: `K` is already declared in this module\n");
  EXPECT_EQ(p.st()->decls.consts.count, 1u);
  EXPECT_EQ(p.st()->decls.recs.size[p.row("R")], 1u);
}

// Only names the prelude marks `pub` can clash, so `HIDDEN` in the root file passes although the
// prelude has one too. `main` is exempt even when it is `pub`. An import clashes through its
// alias, hence the message about `util` at the `use` line, and the imported module is checked
// against the prelude just as the root file is.
TEST(Collect, PreludeClashes) {
  Program p;
  p.set_prelude("pre.zr");
  ASSERT_TRUE(p.collect({{"main.zr", "use util;\nLIMIT :: 3;\nHIDDEN :: 4;\nmain :: 5;\n"},
                         {"util.zr", "pub LIMIT :: 9;\n"},
                         {"pre.zr", "// prelude\n\npub LIMIT :: 1;\nHIDDEN :: 2;\npub main :: 3;\npub util :: 4;\n"}}));
  std::string pre = p.path("pre.zr");
  EXPECT_EQ(p.messages_text(), "1:5: module `util` is imported here and declared in the prelude `" + pre +
                                   "` (line 6)\n"
                                   "2:1: `LIMIT` is declared here and in the prelude `" + pre + "` (line 3)\n"
                                   "file2:1:5: `LIMIT` is declared here and in the prelude `" + pre +
                                   "` (line 3)\n");
}

// `A`, `B` and `m.C` are each written before the constant they need, and the chain crosses into
// another module, so source order cannot be the evaluation order. D = 20 gives C = 20, B = 20 + 1
// = 21 and A = 21 * 2 = 42, which is then the array length and the size of `R`.
TEST(Collect, ConstantsFollowTheirDependencies) {
  Program p;
  ASSERT_TRUE(p.collect({{"main.zr", "use m;\nA :: B * 2;\nB :: m.C + 1;\nrec R { [A]u8 x; }\n"},
                         {"m.zr", "pub C :: D;\nD :: 20;\n"}}));
  EXPECT_EQ(p.messages_text(), "");
  sema::CompileState* st = p.st();
  consts::ConstValue v{};
  consts::module_const_get(st, p.row("A"), &v);
  EXPECT_EQ(v.lo, 42u);
  EXPECT_EQ(st->decls.recs.size[p.row("R")], 42u);
  // The table holds the constants of both modules, so this also covers `C` and `D`.
  for (uint64_t c = 0; c < st->decls.consts.count; c++) EXPECT_EQ(st->decls.consts.state[c], kDeclDone);
  EXPECT_TRUE(st->records_laid_out);
}

// A cycle is reported once. One made of records alone is placed at the field that closes it, such
// as `a` in `B` at 7:8, while one with a constant in it is placed at the constant, even if a
// record is declared first. The text names the starting member and up to five others, then counts
// the rest: with seven members, `a` starts, `b` to `f` are listed and `g` becomes "1 more". A
// declaration that merely uses a member of a cycle gets no message of its own.
TEST(Collect, Cycles) {
  const Case cases[] = {
      {"constant on itself", "K :: K + 1;\n", "1:1: constant `K` is defined in terms of itself\n"},
      {"record holding itself", "rec Node {\n  i32 v;\n  Node next;\n}\n",
       "3:8: record `Node` contains itself; a field of its own type must be a pointer or a slice\n"},
      {"records through pointers and slices", "rec Node { i32 v; *Node next; []Node kids; *[4]Node four; }\n", ""},
      {"two records", "rec A {\n  i32 x;\n  B b;\n}\nrec B {\n  u8 y;\n  [2]A a;\n}\n",
       "7:8: record `A` contains itself through `B`; a field on the way must be a pointer or a slice\n"},
      {"record and constant", "rec R { [N]u8 x; }\nN :: size_of(R);\n",
       "2:1: constant `N` is defined in terms of itself through `R`\n"},
      {"users of a cycle fail silently", "K :: L + 1;\nL :: L;\nrec R { [K]u8 x; }\n",
       "2:1: constant `L` is defined in terms of itself\n"},
      {"six members", "a :: b;\nb :: c;\nc :: d;\nd :: e;\ne :: f;\nf :: a;\n",
       "1:1: constant `a` is defined in terms of itself through `b`, `c`, `d`, `e`, `f`\n"},
      {"seven members", "a :: b;\nb :: c;\nc :: d;\nd :: e;\ne :: f;\nf :: g;\ng :: a;\n",
       "1:1: constant `a` is defined in terms of itself through `b`, `c`, `d`, `e`, `f` and 1 more\n"},
      {"eight members", "a :: b;\nb :: c;\nc :: d;\nd :: e;\ne :: f;\nf :: g;\ng :: h;\nh :: a;\n",
       "1:1: constant `a` is defined in terms of itself through `b`, `c`, `d`, `e`, `f` and 2 more\n"},
      {"record first in a mixed cycle", "rec R { [size_of(S)]u8 x; }\nrec S { [N]u8 y; }\nN :: size_of(R);\n",
       "3:1: constant `N` is defined in terms of itself through `R`, `S`\n"},
  };
  expect_cases(cases, std::size(cases));
}

// One message stands for the whole cycle, so the state of each record has to be checked
// separately. `D` is outside the cycle and must still be laid out.
TEST(Collect, EveryMemberOfACycleFails) {
  Program p;
  ASSERT_TRUE(p.collect("rec A { B b; }\nrec B { C c; }\nrec C { A a; }\nrec D { i32 x; }\n"));
  EXPECT_EQ(p.messages_text(),
            "3:11: record `A` contains itself through `B`, `C`; a field on the way must be a pointer or a slice\n");
  sema::CompileState* st = p.st();
  EXPECT_EQ(st->decls.recs.state[p.row("A")], kDeclFailed);
  EXPECT_EQ(st->decls.recs.state[p.row("B")], kDeclFailed);
  EXPECT_EQ(st->decls.recs.state[p.row("C")], kDeclFailed);
  EXPECT_EQ(st->decls.recs.state[p.row("D")], kDeclDone);
}

// These errors point at the field name, not at its type: `Missing a` starts at column 9 but is
// reported at column 17. A record without fields is reported at its own start. Using a failed
// record, directly or as an array element, adds no further message.
TEST(Collect, RecordFields) {
  const Case cases[] = {
      {"no fields", "rec E { }\n", "1:1: record `E` has no fields\n"},
      {"field twice", "rec R {\n  i32 a;\n  u8 b;\n  f64 a;\n}\n", "4:7: field `a` is declared twice in `R`\n"},
      {"nul field", "rec R { i32 a; nul b; }\n", "1:20: field `b` cannot have type `nul`\n"},
      {"unknown type", "rec R { Missing a; }\n", "1:17: unknown type `Missing`\n"},
      {"a failed record fails its users silently", "rec R { Missing a; }\nrec S { R r; [2]R rs; }\n",
       "1:17: unknown type `Missing`\n"},
  };
  expect_cases(cases, std::size(cases));
}

// Each field goes to the next multiple of its alignment, and the record's size is rounded up to
// its largest field alignment. In `B`, `b` ends at 5, which rounds up to 8. In `D`, `inner` takes
// the alignment 4 of `A` and fills 4 to 12, `z` ends at 13, and the size becomes 16.
TEST(Collect, LayoutRules) {
  Program p;
  ASSERT_TRUE(p.collect(
      "rec A { i8 a; i32 b; }\n"
      "rec B { i32 a; i8 b; }\n"
      "rec C { u8 a; f32x4 v; u16 c; }\n"
      "rec D { bool a; A inner; u8 z; }\n"
      "enum E { X }\n"
      "rec F { u8 a; E e; []u8 s; }\n"));
  EXPECT_EQ(p.messages_text(), "");
  sema::CompileState* st = p.st();
  auto size = [&](const char* r) { return st->decls.recs.size[p.row(r)]; };
  auto align = [&](const char* r) { return uint32_t{st->decls.recs.align[p.row(r)]}; };
  EXPECT_EQ(p.fields("A"), (std::vector<std::string>{"a:i8@0", "b:i32@4"}));
  EXPECT_EQ(size("A"), 8u);
  EXPECT_EQ(size("B"), 8u);
  EXPECT_EQ(align("B"), 4u);
  // A vector aligns to its element width.
  EXPECT_EQ(p.fields("C"), (std::vector<std::string>{"a:u8@0", "v:f32x4@4", "c:u16@20"}));
  // The 16-byte vector fills 4 to 20 and `c` ends at 22, which rounds up to 24 for an alignment of
  // 4. With 16-byte vector alignment, `v` would start at 16 instead.
  EXPECT_EQ(size("C"), 24u);
  EXPECT_EQ(align("C"), 4u);
  EXPECT_EQ(p.fields("D"), (std::vector<std::string>{"a:bool@0", "inner:A@4", "z:u8@12"}));
  EXPECT_EQ(size("D"), 16u);
  // The enum lands at offset 4, and the slice needs 8-byte alignment and 16 bytes, so it runs from
  // 8 to 24 and sets the alignment of the whole record.
  EXPECT_EQ(p.fields("F"), (std::vector<std::string>{"a:u8@0", "e:E@4", "s:[]u8@8"}));
  EXPECT_EQ(size("F"), 24u);
  EXPECT_EQ(align("F"), 8u);
}

// The limit of 2^30 bytes is inclusive and is applied to the array length, to the bytes of one
// array and to the record. 536870913 passes as a length, but as `u16` it takes 1073741826 bytes
// and fails as an array. A record is reported at the field that crosses the limit. Padding counts:
// after 1073741823 bytes the `u16` moves to 1073741824 and ends 2 bytes over.
TEST(Collect, OneGibibyteLimits) {
  const Case cases[] = {
      {"u8 array of 2^30", "rec R { [1073741824]u8 a; }\n", ""},
      {"u8 array of 2^30 + 1", "rec R { [0x40000001]u8 a; }\n",
       "1:24: the array length `0x40000001` is larger than the stage-0 limit of 1 GiB\n"},
      {"u16 array of 2^29", "rec R { [536870912]u16 a; }\n", ""},
      {"u16 array of 2^29 + 1", "rec R { [536870913]u16 a; }\n",
       "1:24: `[536870913]u16` is larger than the stage-0 limit of 1 GiB for one array\n"},
      {"nested arrays", "rec R { [1073741824][1073741824]u8 a; }\n",
       "1:36: `[1073741824][1073741824]u8` is larger than the stage-0 limit of 1 GiB for one array\n"},
      {"record of 2^30", "rec R { [1073741820]u8 a; u32 b; }\n", ""},
      {"record one byte over", "rec R { [1073741820]u8 a; u32 b; u8 c; }\n",
       "1:37: record `R` is larger than the stage-0 limit of 1 GiB\n"},
      {"record over by alignment", "rec R { [1073741823]u8 a; u16 b; }\n",
       "1:31: record `R` is larger than the stage-0 limit of 1 GiB\n"},
      {"records of records", "rec R { [536870912]u8 a; }\nrec S { R a; R b; R c; }\n",
       "2:21: record `S` is larger than the stage-0 limit of 1 GiB\n"},
  };
  expect_cases(cases, std::size(cases));
  // The table above compares only messages, so the largest record is collected again to check its
  // size: 1073741820 + 4 is exactly 2^30.
  Program p;
  ASSERT_TRUE(p.collect("rec R { [1073741820]u8 a; u32 b; }\n"));
  EXPECT_EQ(p.st()->decls.recs.size[p.row("R")], 1u << 30);
}

// A computed length is reported by its value, so `N - 10` with N = 7 appears as `-3`. 1 << 31 must
// arrive as 2147483648: if constants wrapped at 32 signed bits, it would be reported as negative
// instead.
TEST(Collect, ArrayLengths) {
  const Case cases[] = {
      {"zero", "rec R { [0]u8 a; }\n", "1:15: an array needs at least one element\n"},
      {"negative", "N :: 7;\nrec R { [N - 10]u8 a; }\n", "2:20: the array length `-3` is negative\n"},
      {"not an integer", "rec R { [true]u8 a; }\n", "1:10: an array length must be an integer\n"},
      {"computed too large", "N :: 1 << 31;\nrec R { [N]u8 a; }\n",
       "2:15: the array length `2147483648` is larger than the stage-0 limit of 1 GiB\n"},
      {"of nul", "rec R { [4]nul a; }\n", "1:16: an array of `nul` has no elements\n"},
  };
  expect_cases(cases, std::size(cases));
}

TEST(Collect, DeferredArrayBehindAPointer) {
  // The array's element is the record being laid out: its size check waits
  // for the end of collection.
  Program p;
  ASSERT_TRUE(p.collect("rec Node { i64 v; *[4]Node four; *[0x8000000]Node big; }\n"));
  EXPECT_EQ(p.messages_text(),
            "1:51: `[134217728]Node` is larger than the stage-0 limit of 1 GiB for one array\n");
  sema::CompileState* st = p.st();
  // The record is 8 bytes of `i64` and two 8-byte pointers. Only with this size known can the
  // arrays be checked: 4 * 24 = 96 bytes fits, and 134217728 * 24 is 3 GiB. The oversized array
  // behind the pointer leaves the record's own size intact.
  EXPECT_EQ(st->decls.recs.size[p.row("Node")], 24u);
  // Both arrays were put off, including the one that turned out to fit, and the list still holds
  // them after collection.
  EXPECT_EQ(st->deferred_types.length, 2u);
}

// A repeated attribute is reported at its second occurrence, while a wrong argument, type or name
// is reported at the attribute itself.
TEST(Collect, FieldAttributes) {
  const Case cases[] = {
      {"atomic twice", "rec R { @atomic @atomic u32 a; }\n", "1:17: `@atomic` is written twice on field `a`\n"},
      {"atomic with an argument", "rec R { @atomic(1) u32 a; }\n", "1:9: `@atomic` takes no arguments\n"},
      {"atomic with empty parentheses", "rec R { @atomic() u32 a; }\n", ""},
      {"unknown attribute", "rec R { @packed u32 a; }\n",
       "1:9: not supported by the stage-0 backend yet: the `@packed` attribute on a field\n"},
      {"atomic u16", "rec R { @atomic u16 a; }\n",
       "1:9: field `a` is `@atomic`, which needs the type `u32`, `i32`, `u64`, `i64`, `usz`, `isz` or a pointer, "
       "found `u16`\n"},
      {"atomic pointer", "rec R { @atomic *R p; @atomic usz n; }\n", ""},
      {"whole twice", "rec R { @whole @whole f32x4 p; }\n", "1:16: `@whole` is written twice on field `p`\n"},
      {"whole with an argument", "rec R { @whole(1) f32x4 p; }\n", "1:9: `@whole` takes no arguments\n"},
  };
  expect_cases(cases, std::size(cases));
  Program p;
  ASSERT_TRUE(p.collect("rec R { @atomic @whole u64 a; @whole f32x4 b; u8 c; }\n"));
  EXPECT_EQ(p.messages_text(), "");
  // The fields of a record lie next to each other in the shared field table, so `first + 1` and
  // `first + 2` are `b` and `c`. Flags combine on one field and must not leak into the next: `c`
  // follows a `@whole` field and has none.
  uint32_t first = p.st()->decls.recs.first_field[p.row("R")];
  EXPECT_EQ(p.st()->decls.fields.flags[first], kFieldAtomic | kFieldWhole);
  EXPECT_EQ(p.st()->decls.fields.flags[first + 1], kFieldWhole);
  EXPECT_EQ(p.st()->decls.fields.flags[first + 2], 0);
}

}  // namespace

namespace {

// With no constant or record there is nothing to order, yet the flag that records are laid out
// must still be set.
TEST(Collect, NothingToOrder) {
  Program p;
  ASSERT_TRUE(p.collect("nul f() { }\n"));
  EXPECT_EQ(p.messages_text(), "");
  EXPECT_TRUE(p.st()->records_laid_out);
}

#if !defined(__SANITIZE_ADDRESS__)
// A dependency edge that cannot be recorded ends the ordering as exhausted
// memory before anything is evaluated. The child process limits its address
// space so that the edge list cannot grow: 20,000 edges take more than its
// 12 pages of room even when a growth only adds pages to the list's region.
TEST(CollectDeathTest, LostEdgeIsOutOfMemory) {
  // The steps of collection that come before ordering are run by hand here, so that the memory
  // limit can be set just before order_declarations. Counting must come first because the tables
  // are allocated from its counts, and the tables must exist before declarations are entered.
  Program p;
  std::string args = "a";
  // Each `a` in the argument list is a separate reference from `K` to `a`, 20,001 in all.
  for (int i = 0; i < 20000; i++) args += ", a";
  ASSERT_TRUE(p.load({{"main.zr", "a :: 1;\nK :: f(" + args + ");\n"}}));
  sema::CompileState* st = p.st();
  DeclCounts counts{};
  count_declarations(st, &counts);
  ASSERT_TRUE(alloc_decl_tables(st, &counts));
  ASSERT_TRUE(type_table_init(st));
  enter_declarations(st);
  // The child reads the states of rows 0 and 1, so both constants must have been entered.
  ASSERT_EQ(st->decls.consts.count, 2u);
  // Runs in the child process of EXPECT_EXIT and leaves through _Exit on every path, which skips
  // exit handlers and destructors while memory is short. Code 3 means the current size could not
  // be read, 4 that the limit was not set, and 1 that ordering ended in the wrong way.
  auto run = [&]() {
    long pages = 0;
    // The first number in statm is the total virtual size of this process in pages, the same
    // quantity that RLIMIT_AS caps.
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr || std::fscanf(f, "%ld", &pages) != 1) std::_Exit(3);
    std::fclose(f);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * 4096 + 12 * 4096;
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(4);
    bool ok = order_declarations(st);
    // Both constants still pending shows that the failure came before any evaluation; a partly
    // evaluated program would fail this even with out_of_memory set.
    bool pending = st->decls.consts.state[0] == kDeclPending && st->decls.consts.state[1] == kDeclPending;
    std::_Exit(!ok && st->out_of_memory && pending ? 0 : 1);
  };
  // The limit applies to the child alone, so the tests that follow keep their full address space.
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace sema_collect_test
