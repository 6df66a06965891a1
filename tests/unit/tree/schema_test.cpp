/*
 * Checks the tree schema from two sides: fixed expected values, and agreement with the parser's
 * node kinds, classes and precedence table and with the builder's slot fills. Some tests read the
 * schema's text line by line and split it into words, others load it into a Schema of their own
 * and look at the tables indexed by kind or by kind and slot. No test leaves state for another, so
 * their order does not matter.
 */
#include "tree/schema.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "front/node_walk.h"
#include "front/parse_tree.h"
#include "tree/builder.h"

namespace tree_schema_test {
namespace {

// Copies exactly len bytes, so a word cut out of a longer schema line compares without the rest of
// that line.
std::string s(mem::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }
mem::Bytes b(const char* t) { return mem::cstr(t); }

TEST(TreeSchema, LinesEndsAndOutsideRange) {
  EXPECT_EQ(s(tree::schema_line(2)), "kind 1 IDENT expr name");
  EXPECT_EQ(s(tree::schema_line(163)), "  slot 1 message opt STR");
  for (uint64_t n : {0, 1, 164}) EXPECT_EQ(tree::schema_line(n).len, 0u) << n;
}

// The schema's kinds are the parser's node kinds 1..60: same numbers, same
// names, and the category of each agrees with the kind's class.
TEST(TreeSchema, KindLinesAgreeWithTheParsersKinds) {
  int kinds = 0;
  for (uint64_t n = tree::kFirstSchemaLine; n <= tree::kLastSchemaLine; n++) {
    mem::Bytes line = tree::schema_line(n);
    // Slot lines share the numbering with kind lines and are skipped here. In "kind 1 IDENT expr
    // name" words 1, 2 and 3 are the number, name and category.
    if (s(tree::schema_word(line, 0)) != "kind") continue;
    kinds++;
    uint64_t k = tree::schema_number(tree::schema_word(line, 1));
    auto kind = static_cast<front::NodeKind>(k);
    EXPECT_EQ(s(tree::schema_word(line, 2)), front::node_kind_name(kind)) << n;
    std::string category = s(tree::schema_word(line, 3));
    // Class None keeps "?", which is no category word used below, so an unclassified kind shows up
    // as a mismatch.
    const char* want = "?";
    switch (front::node_class(kind)) {
      case front::NodeClass::Expr: want = "expr"; break;
      case front::NodeClass::Type: want = "type"; break;
      case front::NodeClass::Stmt: want = "stmt"; break;
      case front::NodeClass::Decl: want = "decl"; break;
      case front::NodeClass::Part: want = "part"; break;
      case front::NodeClass::Model: want = kind == front::NodeKind::FILE ? "file" : "part"; break;
      case front::NodeClass::None: break;
    }
    EXPECT_EQ(category, want) << front::node_kind_name(kind);
  }
  // Without the count, a schema with kind lines missing would still pass the loop.
  EXPECT_EQ(kinds, 60);
}

TEST(TreeSchema, LoadedFields) {
  auto sc = std::make_unique<tree::Schema>();
  tree::schema_load(sc.get());
  using K = front::NodeKind;
  auto k = [](K kind) { return static_cast<uint32_t>(kind); };
  EXPECT_EQ(sc->valid, 1);
  EXPECT_EQ(sc->slot_count[k(K::D_FN)], 5);
  EXPECT_EQ(sc->slot_count[k(K::BRK)], 0);
  EXPECT_EQ(sc->flag_mask[k(K::PARAM)], 7);
  EXPECT_EQ(sc->flag_mask[k(K::D_FN)], 11);
  // Each kind has eight entries, one per flag bit, holding the flags that bit rules out. Bit 0
  // excludes value 2 and bit 1 excludes value 1, so a PARAM cannot carry flags 3.
  EXPECT_EQ(sc->excludes[k(K::PARAM) * 8 + 0], 2);
  EXPECT_EQ(sc->excludes[k(K::PARAM) * 8 + 1], 1);
  EXPECT_EQ(s(sc->choices[k(K::ASSIGN)]), "= += -= *= /= %= &= |= ^= <<= >>=");
  // Bit n stands for kind n: 33 is FOR, 34 VEC and 39 BLOCK.
  EXPECT_EQ(sc->allowed[tree::slot_index(k(K::PAR), 0)], (uint64_t{1} << 33) | (uint64_t{1} << 34) | (uint64_t{1} << 39));
  EXPECT_EQ(sc->allowed[tree::slot_index(k(K::FILE), 0)], sc->category_kinds[5]);
  // Bits 1 to 15, the expression kinds IDENT to FIELD; bit 0 stays clear because kinds start at 1.
  EXPECT_EQ(sc->category_kinds[1], 0xFFFEull);
  EXPECT_EQ(sc->arity[tree::slot_index(k(K::IF), 2)], tree::SlotArity::Opt);
  EXPECT_EQ(sc->arity[tree::slot_index(k(K::BLOCK), 0)], tree::SlotArity::List);
  // The total of 4, with the four slots below each holding 1, shows that no other slot takes
  // modes.
  int modes = 0;
  for (uint32_t i = 0; i < tree::kKindEntries * tree::kSlotsPerKind; i++) modes += sc->takes_modes[i];
  EXPECT_EQ(modes, 4);
  for (uint32_t slot : {tree::slot_index(k(K::CALL), 1), tree::slot_index(k(K::T_FN), 1),
                        tree::slot_index(k(K::EXAMPLE), 0), tree::slot_index(k(K::EXFAIL), 0)}) {
    EXPECT_EQ(sc->takes_modes[slot], 1) << slot;
  }
  EXPECT_EQ(s(tree::schema_kind_name(sc.get(), 60)), "EXFAIL");
  EXPECT_EQ(s(tree::schema_kind_name(sc.get(), 61)), "unknown");
  EXPECT_EQ(tree::schema_kind_name(sc.get(), 0).len, 0u);
  EXPECT_EQ(s(tree::schema_slot_name(12, 0)), "callee");
  EXPECT_EQ(s(tree::schema_slot_name(12, 5)), "slot");
}

TEST(TreeSchema, KeywordsAndWords) {
  // Length in bytes of the whole list, not the number of keywords.
  EXPECT_EQ(tree::keyword_list().len, 138u);
  EXPECT_TRUE(tree::is_keyword(b("try")));
  EXPECT_TRUE(tree::is_keyword(b("fn")));
  for (const char* w : {"tr", "fnx", "", "Fn"}) EXPECT_FALSE(tree::is_keyword(b(w))) << w;
  EXPECT_EQ(s(tree::schema_word(b("  slot 0   a"), 2)), "a");
  // The rest starts at the given word itself, not after it.
  EXPECT_EQ(s(tree::schema_rest(b("  choices - !"), 1)), "- !");
  EXPECT_EQ(tree::schema_word(b("one"), 1).len, 0u);
}

// The printer's binding levels are the parser's: each binary operator token.
TEST(TreeSchema, BinaryPrecedenceIsTheParsersLevel) {
  auto p = std::make_unique<front::Parser>();
  mem::Arena arena{};
  ASSERT_TRUE(mem::arena_init(&arena, front::parse_arena_size(64)));
  ASSERT_TRUE(front::parser_init(p.get(), &arena, 64));
  int ops = 0;
  for (uint32_t k = 0; k < front::kTokenKindCount; k++) {
    uint8_t level = p->precedence[k];
    // Level 0 marks a token that is no binary operator.
    if (level == 0) continue;
    ops++;
    const char* spelling = front::token_kind_spelling(static_cast<front::TokenKind>(k));
    EXPECT_EQ(tree::binary_precedence(b(spelling)), level) << spelling;
  }
  EXPECT_EQ(ops, 18);
  EXPECT_EQ(tree::binary_precedence(b("..")), 0);
  EXPECT_EQ(tree::binary_precedence(b("..=")), 0);
  mem::release(&arena);
}

TEST(TreeSchema, PositionCounts) {
  EXPECT_EQ(tree::kind_position_count(38), 3);
  EXPECT_EQ(tree::kind_position_count(56), 0);
  // Numbers outside 1 to 60 fall back to 1, unlike FILE (56), which has 0.
  EXPECT_EQ(tree::kind_position_count(0), 1);
  EXPECT_EQ(tree::kind_position_count(61), 1);
  EXPECT_EQ(tree::kind_position_count(15), 2);
}

// The builder fills exactly the schema's slots of every kind it makes from
// a parse node (FILE and NAME are made by the builder alone).
TEST(TreeSchema, BuilderFillsEverySchemaSlot) {
  auto sc = std::make_unique<tree::Schema>();
  tree::schema_load(sc.get());
  for (uint32_t k = 1; k <= tree::kSchemaKinds; k++) {
    if (k == static_cast<uint32_t>(front::NodeKind::FILE)) continue;
    // Counts slots up to the first None, so a gap in the fills would also end the count too early
    // and fail.
    uint32_t filled = 0;
    while (tree::slot_fill(k, filled) != tree::SlotFill::None) filled++;
    EXPECT_EQ(filled, sc->slot_count[k]) << front::node_kind_name(static_cast<front::NodeKind>(k));
  }
}

}  // namespace
}  // namespace tree_schema_test
