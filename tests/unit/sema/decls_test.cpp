#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program.h"
#include "sema/decls.h"

namespace sema_decls_test {
namespace {

using namespace sema;
using test_support::bytes;
using test_support::Program;

TEST(DeclIndex, Capacity) {
  for (uint64_t n = 0; n <= 8; n++) EXPECT_EQ(decl_index_capacity(n), 16u) << n;
  EXPECT_EQ(decl_index_capacity(9), 32u);
  EXPECT_EQ(decl_index_capacity(16), 32u);
  EXPECT_EQ(decl_index_capacity(17), 64u);
  EXPECT_EQ(decl_index_capacity(1000), 2048u);
}

TEST(DeclIndex, BytesEqual) {
  // Every length from 0 to 40, equal copies and a difference at each place;
  // the copies sit at different offsets so word loads are unaligned.
  std::string base = "abcdefghijklmnopqrstuvwxyz0123456789ABCDE";
  for (size_t n = 0; n <= 40; n++) {
    std::string a = base.substr(0, n);
    std::string b = "x" + a;
    mem::Bytes sa{reinterpret_cast<const uint8_t*>(a.data()), n};
    mem::Bytes sb{reinterpret_cast<const uint8_t*>(b.data()) + 1, n};
    EXPECT_TRUE(bytes_equal(sa, sb)) << n;
    for (size_t i = 0; i < n; i++) {
      std::string c = b;
      c[i + 1] ^= 0x20;
      mem::Bytes sc{reinterpret_cast<const uint8_t*>(c.data()) + 1, n};
      EXPECT_FALSE(bytes_equal(sa, sc)) << n << " at " << i;
    }
  }
  EXPECT_FALSE(bytes_equal(bytes("abc"), bytes("abcd")));
  EXPECT_FALSE(bytes_equal(bytes("abcdefgh"), bytes("abcdefghi")));
  EXPECT_TRUE(bytes_equal(mem::Bytes{nullptr, 0}, mem::Bytes{nullptr, 0}));
}

TEST(DeclIndex, KeyHashMixesTheKeyWord) {
  uint64_t key = mem::short_key(bytes("main"));
  EXPECT_NE(decl_key_hash(0, key), decl_key_hash(4, key));
  EXPECT_NE(decl_key_hash(0, key), decl_key_hash(1, key));
  EXPECT_EQ(decl_key_hash(8, key), decl_key_hash(8, key));
}

TEST(DeclIndex, CountsEveryTable) {
  Program p;
  ASSERT_TRUE(p.load({{"main.zr",
                       "use other;\n"
                       "K :: 1;\nL :: 2;\n"
                       "rec R { i32 a; i32 b; u8 c; }\n"
                       "enum E { A, B }\n"
                       "i32 f(i32 x, i32 y) { ret x; }\n"
                       "@max(3) i32 g(i32 x) { ret x; }\n"
                       "union U { i32 a; }\n"
                       "test \"t\" { }\n"},
                      {"other.zr", "pub rec S { i32 x; }\n"}}));
  DeclCounts c{};
  count_declarations(p.st(), &c);
  EXPECT_EQ(c.consts, 2u);
  EXPECT_EQ(c.recs, 2u);
  EXPECT_EQ(c.fields, 4u);
  EXPECT_EQ(c.enums, 1u);
  EXPECT_EQ(c.variants, 2u);
  EXPECT_EQ(c.fns, 2u);
  // Three declared parameters and room for one hidden @max parameter.
  EXPECT_EQ(c.params, 4u);
  EXPECT_EQ(c.uses, 1u);
  uint64_t entries = 2 + 2 + 1 + 2 + 1;
  EXPECT_EQ(decl_arena_size(&c), 17 * entries + 4 * 16 + 32 * 2 + 27 * 2 + 13 * 4 + 21 + 4 * 2 + 43 * 2 + 9 * 4 + 4256);
}

TEST(DeclIndex, LookupsByModuleNamespaceAndLength) {
  Program p;
  ASSERT_TRUE(p.collect({{"main.zr",
                          "use lib;\n"
                          "lib :: 3;\n"
                          "abcdefgh :: 1;\n"
                          "abcdefghi :: 2;\n"
                          "rec a_rather_long_record_name { i32 x; }\n"
                          "i32 f() { ret 0; }\n"},
                         {"lib.zr", "pub abcdefgh :: 5;\npub rec a_rather_long_record_name { i64 y; }\n"}}));
  EXPECT_EQ(p.messages_text(), "");
  sema::CompileState* st = p.st();
  // The constant named like the alias and the alias are two entries.
  DeclEntry k = find_decl_in_module(st, 0, kNamespaceDecls, bytes("lib"));
  DeclEntry u = find_decl_in_module(st, 0, kNamespaceUses, bytes("lib"));
  ASSERT_NE(k, kNoEntry);
  ASSERT_NE(u, kNoEntry);
  EXPECT_EQ(static_cast<DeclKind>(st->decl_index.kind[k]), DeclKind::Const);
  EXPECT_EQ(static_cast<DeclKind>(st->decl_index.kind[u]), DeclKind::Use);
  EXPECT_EQ(st->decl_index.id[u], 1u);
  EXPECT_EQ(find_use_alias(st, 0, bytes("lib")), 1u);
  EXPECT_EQ(find_use_alias(st, 1, bytes("lib")), 0xffffffffu);
  // Eight bytes are short, nine long; both found, and each module has its own.
  DeclEntry s8 = find_decl_in_module(st, 0, kNamespaceDecls, bytes("abcdefgh"));
  DeclEntry s9 = find_decl_in_module(st, 0, kNamespaceDecls, bytes("abcdefghi"));
  ASSERT_NE(s8, kNoEntry);
  ASSERT_NE(s9, kNoEntry);
  EXPECT_EQ(st->decl_index.key[s8] & 2, 0u);
  EXPECT_EQ(st->decl_index.key[s9] & 2, 2u);
  EXPECT_NE(find_decl_in_module(st, 1, kNamespaceDecls, bytes("abcdefgh")), s8);
  EXPECT_EQ(find_decl_in_module(st, 0, kNamespaceDecls, bytes("abcdefg")), kNoEntry);
  EXPECT_EQ(find_decl_in_module(st, 0, kNamespaceDecls, bytes("abcdefghij")), kNoEntry);
  EXPECT_EQ(find_decl_in_module(st, 0, kNamespaceUses, bytes("abcdefgh")), kNoEntry);
  DeclEntry r0 = find_decl_in_module(st, 0, kNamespaceDecls, bytes("a_rather_long_record_name"));
  DeclEntry r1 = find_decl_in_module(st, 1, kNamespaceDecls, bytes("a_rather_long_record_name"));
  ASSERT_NE(r0, kNoEntry);
  ASSERT_NE(r1, kNoEntry);
  EXPECT_NE(r0, r1);
  EXPECT_EQ(find_decl_in_module(st, 0, kNamespaceDecls, bytes("a_rather_long_record_namX")), kNoEntry);
  // Graph nodes: constants first, then records.
  EXPECT_EQ(decl_graph_node(st, 0, bytes("abcdefghi")), st->decl_index.id[s9]);
  EXPECT_EQ(decl_graph_node(st, 0, bytes("a_rather_long_record_name")),
            st->decls.consts.count + st->decl_index.id[r0]);
  EXPECT_EQ(decl_graph_node(st, 0, bytes("f")), 0xffffffffu);
  EXPECT_EQ(decl_graph_node(st, 0, bytes("nothing")), 0xffffffffu);
  EXPECT_EQ(decl_node_of_entry(st, r0), st->decls.recs.node[st->decl_index.id[r0]]);
  uint64_t longest = 0, total = 0;
  decl_index_probe_stats(st, &longest, &total);
  EXPECT_GE(longest, 1u);
  EXPECT_GE(total, st->decl_index.count);
}

TEST(DeclIndex, LongNamesWithEqualHashHalvesAreToldApartByTheirBytes) {
  // These two names share the high 32 bits of their text hash, so they
  // share key word, hash_hi and home slot: only their bytes differ.
  const std::string a = "long_name_267938";
  const std::string b = "long_name_1001263";
  ASSERT_EQ(mem::hash_text(bytes(a)) >> 32, mem::hash_text(bytes(b)) >> 32);
  Program p;
  ASSERT_TRUE(p.collect(a + " :: 1;\n" + b + " :: 2;\n"));
  EXPECT_EQ(p.messages_text(), "");
  DeclEntry ea = find_decl_in_module(p.st(), 0, kNamespaceDecls, bytes(a));
  DeclEntry eb = find_decl_in_module(p.st(), 0, kNamespaceDecls, bytes(b));
  ASSERT_NE(ea, kNoEntry);
  ASSERT_NE(eb, kNoEntry);
  EXPECT_EQ(p.st()->decl_index.id[ea], 0u);
  EXPECT_EQ(p.st()->decl_index.id[eb], 1u);
  uint64_t longest = 0, total = 0;
  decl_index_probe_stats(p.st(), &longest, &total);
  EXPECT_EQ(longest, 2u);
  EXPECT_EQ(total, 3u);
}

TEST(DeclIndex, NineToFifteenByteNamesWithEqualKeyHalvesAreToldApartByTheirWords) {
  // Pairs of 13- and 14-byte names whose word keys share their high 32 bits, so they
  // share key word and home slot: the second of a pair is one probe further
  // and only the words tell them apart. The first pair differs in both
  // words, the second only in the tail word, the third only in the head.
  const std::string names[][2] = {
      {"n13498_x001928", "n96677_x013811"}, {"name_of_ph5xe5", "name_of_mioh_3"}, {"uk16h4w2_tail", "s10fx16n_tail"}};
  for (const auto& pair : names) {
    Program p;
    ASSERT_TRUE(p.collect(pair[0] + " :: 1;\n" + pair[1] + " :: 2;\n"));
    EXPECT_EQ(p.messages_text(), "");
    DeclEntry e0 = find_decl_in_module(p.st(), 0, kNamespaceDecls, bytes(pair[0]));
    DeclEntry e1 = find_decl_in_module(p.st(), 0, kNamespaceDecls, bytes(pair[1]));
    ASSERT_NE(e0, kNoEntry) << pair[0];
    ASSERT_NE(e1, kNoEntry) << pair[1];
    EXPECT_EQ(p.st()->decl_index.id[e0], 0u) << pair[0];
    EXPECT_EQ(p.st()->decl_index.id[e1], 1u) << pair[1];
    EXPECT_EQ(find_decl_in_module(p.st(), 0, kNamespaceUses, bytes(pair[0])), kNoEntry);
    EXPECT_EQ(find_decl_in_module(p.st(), 1, kNamespaceDecls, bytes(pair[1])), kNoEntry);
    uint64_t longest = 0, total = 0;
    decl_index_probe_stats(p.st(), &longest, &total);
    EXPECT_EQ(longest, 2u) << pair[0];
    EXPECT_EQ(total, 3u) << pair[0];
  }
}

TEST(DeclIndex, DeclNameHoldsBytesAndLengthOfNineToFifteen) {
  // Outside 9..15 bytes there is no DeclName: those names compare by token.
  std::string base = "abcdefghijklmnopqrstuvwxyz";
  for (size_t n : {0, 1, 8, 16, 17, 25}) {
    DeclName d = decl_name_of(bytes(base.substr(0, n)));
    EXPECT_EQ(d.head, 0u) << n;
    EXPECT_EQ(d.tail, 0u) << n;
  }
  // Within, equal bytes give equal words wherever the slice lies, and a
  // difference at any byte, or one byte more or less, gives other words.
  for (size_t n = 9; n <= 15; n++) {
    std::string a = base.substr(0, n);
    std::string b = "x" + a;
    DeclName da = decl_name_of(bytes(a));
    DeclName db = decl_name_of(mem::Bytes{reinterpret_cast<const uint8_t*>(b.data()) + 1, n});
    EXPECT_EQ(da.head, db.head) << n;
    EXPECT_EQ(da.tail, db.tail) << n;
    EXPECT_EQ(da.tail >> 56, n);
    for (size_t i = 0; i < n; i++) {
      std::string c = a;
      c[i] ^= 0x20;
      DeclName dc = decl_name_of(bytes(c));
      EXPECT_TRUE(dc.head != da.head || dc.tail != da.tail) << n << " at " << i;
    }
  }
  DeclName nine = decl_name_of(bytes("aaaaaaaaa"));
  DeclName ten = decl_name_of(bytes("aaaaaaaaaa"));
  EXPECT_EQ(nine.head, ten.head);
  EXPECT_NE(nine.tail, ten.tail);
}

TEST(DeclIndex, LongNamesAroundTheDeclNameLengthsAreFoundExactly) {
  // Names of 9 to 17 bytes that share their first eight bytes, some of
  // them prefixes of others: each finds its own entry, and near names
  // (a byte changed, one more, one less) that are not declared find none.
  std::vector<std::string> names = {"shared_p_",        "shared_p_a",        "shared_p_ab",
                                    "shared_p_abcdef",  "shared_p_abcdefg",  "shared_p_abcdefgh",
                                    "shared_p_zzzzzz",  "shared_p_zzzzzzz"};
  std::string text = "use other;\n";
  for (size_t i = 0; i < names.size(); i++) text += names[i] + " :: " + std::to_string(i) + ";\n";
  Program p;
  ASSERT_TRUE(p.collect({{"main.zr", text}, {"other.zr", "pub shared_p_abcdef :: 9;\n"}}));
  EXPECT_EQ(p.messages_text(), "");
  sema::CompileState* st = p.st();
  for (size_t i = 0; i < names.size(); i++) {
    DeclEntry e = find_decl_in_module(st, 0, kNamespaceDecls, bytes(names[i]));
    ASSERT_NE(e, kNoEntry) << names[i];
    EXPECT_EQ(st->decl_index.id[e], i) << names[i];
  }
  for (const char* absent : {"shared_p_b", "shared_p_abc", "shared_p_abcdeg", "shared_p_abcde", "shared_p_abcdefgi",
                             "shared_p_zzzzz", "shared_p_zzzzzzzz", "shared_q_abcdef", "Shared_p_abcdef"}) {
    EXPECT_EQ(find_decl_in_module(st, 0, kNamespaceDecls, bytes(absent)), kNoEntry) << absent;
  }
  // The same name in another module, and in the other namespace, is not
  // the root module's entry.
  DeclEntry own = find_decl_in_module(st, 0, kNamespaceDecls, bytes("shared_p_abcdef"));
  DeclEntry other = find_decl_in_module(st, 1, kNamespaceDecls, bytes("shared_p_abcdef"));
  ASSERT_NE(other, kNoEntry);
  EXPECT_NE(own, other);
  EXPECT_EQ(st->decl_index.id[other], names.size());
  EXPECT_EQ(find_decl_in_module(st, 0, kNamespaceUses, bytes("shared_p_abcdef")), kNoEntry);
}

TEST(DeclIndex, ManyNamesAreAllFound) {
  Program p;
  std::string text;
  std::vector<std::string> names;
  for (int i = 0; i < 300; i++) {
    names.push_back((i % 2 ? "c" : "constant_number_") + std::to_string(i));
    text += names.back() + " :: " + std::to_string(i) + ";\n";
  }
  ASSERT_TRUE(p.collect(text));
  for (int i = 0; i < 300; i++) {
    DeclEntry e = find_decl_in_module(p.st(), 0, kNamespaceDecls, bytes(names[i]));
    ASSERT_NE(e, kNoEntry);
    EXPECT_EQ(p.st()->decl_index.id[e], static_cast<uint32_t>(i));
  }
  EXPECT_EQ(find_decl_in_module(p.st(), 0, kNamespaceDecls, bytes("constant_number_301")), kNoEntry);
  EXPECT_EQ(find_decl_in_module(p.st(), 0, kNamespaceDecls, bytes("c300")), kNoEntry);
}

TEST(DeclIndex, PreludeFallback) {
  Program p;
  p.set_prelude("pre.zr");
  ASSERT_TRUE(p.collect({{"main.zr", "own :: 1;\n"},
                         {"pre.zr", "pub LIMIT :: 5;\nHIDDEN :: 6;\npub main :: 7;\npub own :: 8;\n"}}));
  sema::CompileState* st = p.st();
  ASSERT_TRUE(st->prelude_loaded);
  uint32_t pre = st->prelude_file;
  DeclEntry limit = find_decl(st, 0, kNamespaceDecls, bytes("LIMIT"));
  ASSERT_NE(limit, kNoEntry);
  EXPECT_EQ(st->decls.consts.module[st->decl_index.id[limit]], pre);
  EXPECT_EQ(find_decl(st, 0, kNamespaceDecls, bytes("HIDDEN")), kNoEntry);
  EXPECT_EQ(find_decl(st, 0, kNamespaceDecls, bytes("main")), kNoEntry);
  EXPECT_EQ(find_decl(st, 0, kNamespaceUses, bytes("LIMIT")), kNoEntry);
  // The module's own declaration comes first.
  DeclEntry own = find_decl(st, 0, kNamespaceDecls, bytes("own"));
  EXPECT_EQ(st->decls.consts.module[st->decl_index.id[own]], 0u);
}

TEST(DeclTables, EnumVariants) {
  Program p;
  ASSERT_TRUE(p.collect("enum Color { Red, Green, Red, Blue }\nenum Empty { }\n"));
  EXPECT_EQ(p.messages_text(),
            "1:26: variant `Red` is declared twice in `Color`\n"
            "2:1: enum `Empty` has no variants\n");
  sema::CompileState* st = p.st();
  uint32_t color = p.row("Color");
  ASSERT_EQ(st->decls.enums.variant_count[color], 3u);
  const char* expect[3] = {"Red", "Green", "Blue"};
  for (uint32_t i = 0; i < 3; i++) {
    uint32_t tok = st->decls.enums.variants[st->decls.enums.first_variant[color] + i];
    EXPECT_EQ(test_support::str(module_token_text(st, 0, tok)), expect[i]);
  }
  uint32_t empty = p.row("Empty");
  ASSERT_NE(empty, 0xffffffffu);
  EXPECT_EQ(st->decls.enums.variant_count[empty], 0u);
  EXPECT_EQ(st->decls.enums.first_variant[empty], 3u);
  EXPECT_EQ(type_kind(st, st->decls.enums.type[color]), TypeKind::Enum);
  EXPECT_EQ(type_a(st, st->decls.enums.type[empty]), empty);
}

}  // namespace

namespace {

using sema::find_main;

// Where find_main finds `main`, and where it must not: another kind of
// declaration of the name, a `main` only in the prelude or in an imported
// module, no `main` at all.
TEST(FindMain, OnlyAFunctionOfTheRootFile) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    bool prelude;
    bool found;
  };
  const Case cases[] = {
      {"function", {{"main.zr", "i32 helper() { ret 1; }\nnul main() { }\n"}}, false, true},
      {"constant", {{"main.zr", "main :: 3;\n"}}, false, false},
      {"record", {{"main.zr", "rec main { i32 a; }\n"}}, false, false},
      {"enum", {{"main.zr", "enum main { A }\n"}}, false, false},
      {"imported", {{"main.zr", "use other;\n"}, {"other.zr", "pub nul main() { }\n"}}, false, false},
      {"prelude", {{"main.zr", "nul f() { }\n"}, {"pre.zr", "pub nul main() { }\n"}}, true, false},
      {"none", {{"main.zr", "nul f() { }\n"}}, false, false},
  };
  for (const Case& c : cases) {
    Program p;
    if (c.prelude) p.set_prelude("pre.zr");
    ASSERT_TRUE(p.collect(c.files)) << c.what;
    sema::FnIndex fn = 7;
    EXPECT_EQ(find_main(p.st(), &fn), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(fn, p.row("main")) << c.what;
      EXPECT_EQ(p.st()->decls.fns.module[fn], 0u) << c.what;
    } else {
      EXPECT_EQ(fn, sema::kNoFn) << c.what;
    }
  }
}

}  // namespace
}  // namespace sema_decls_test
