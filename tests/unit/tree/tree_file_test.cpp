#include "tree/tree_file.h"

#include "runtime/mem.h"
#include "tree/schema.h"

#include <gtest/gtest.h>

#include <vector>

namespace tree_tree_file_test {
namespace {

TEST(TreeFile, InitRefusesAnyZeroCapacity) {
  tree::TreeFile t{};
  for (int zero = 0; zero < 5; zero++) {
    uint64_t caps[5] = {4, 4, 4, 4, 4};
    caps[zero] = 0;
    EXPECT_FALSE(tree::tree_file_init(&t, caps[0], caps[1], caps[2], caps[3], caps[4])) << zero;
    tree::tree_file_free(&t);
  }
  ASSERT_TRUE(tree::tree_file_init(&t, 4, 8, 8, 8, 2));
  EXPECT_EQ(t.root, tree::kNoTreeNode);
  tree::tree_file_free(&t);
  EXPECT_EQ(t.arena.base, nullptr);
  EXPECT_TRUE(tree::tree_file_init(&t, 1, 1, 1, 1, 1));
  tree::tree_file_free(&t);
}

// The work arrays handed out after the carved ones are given back whole
// page by whole page (they read as zero afterwards), the page they end in
// too; the arrays, and the surplus bytes sharing a page with them, keep
// their values.
TEST(TreeFile, ReleaseSurplusKeepsTheArrays) {
  tree::TreeFile t{};
  // 2,048 nodes leave a surplus of about 22 KB (11 bytes a node).
  ASSERT_TRUE(tree::tree_file_init(&t, 2048, 16, 16, 16, 2));
  t.id[0] = 7;
  t.slot_words[15] = 9;
  t.comment_length[1] = 11;
  uint64_t arrays_end = t.arena.used;
  mem::MutBytes work = mem::alloc(&t.arena, 3 * 4096, 1);
  ASSERT_NE(work.ptr, nullptr);
  mem::fill(work, 0xAB);
  tree::tree_file_release_surplus(&t);
  EXPECT_EQ(t.id[0], 7u);
  EXPECT_EQ(t.slot_words[15], 9u);
  EXPECT_EQ(t.comment_length[1], 11u);
  uint64_t first_page = (arrays_end + 4095) / 4096 * 4096;
  // The work arrays end inside a page that lies whole in the arena.
  ASSERT_NE(t.arena.used % 4096, 0u);
  ASSERT_LE((t.arena.used + 4095) / 4096 * 4096, t.arena.cap);
  for (uint64_t k = arrays_end; k < t.arena.used; k++) {
    uint8_t want = k >= first_page ? 0 : 0xAB;
    ASSERT_EQ(t.arena.base[k], want) << k;
  }
  tree::tree_file_free(&t);
  // A freed tree has nothing to give back.
  tree::tree_file_release_surplus(&t);
  EXPECT_EQ(t.arena.base, nullptr);
}

// Two nodes: node 0 with two slots (one child, then two children, the first
// with access mode out), node 1 without slots; positions beyond a node's
// count and unrecorded ones read as 0.
TEST(TreeFile, SlotAndPositionAccessors) {
  tree::TreeFile t{};
  ASSERT_TRUE(tree::tree_file_init(&t, 8, 16, 16, 16, 2));
  uint32_t words[] = {1, 1, 2, 5 | (2u << tree::kChildModeShift), 1};
  for (uint32_t w : words) t.slot_words[t.slot_words_used++] = w;
  t.node_count = 2;
  t.first_slot_word[0] = 0;
  t.first_slot_word[1] = static_cast<uint32_t>(t.slot_words_used);
  t.position_count[0] = 2;
  t.first_position_word[0] = 0;
  uint32_t pos[] = {3, 7, 0, 0};
  for (uint32_t p : pos) t.position_words[t.position_words_used++] = p;
  t.position_count[1] = 0;
  EXPECT_EQ(tree::tree_slot_start(&t, 0, 1), 2u);
  EXPECT_EQ(tree::tree_slot_count(&t, 0, 1), 2u);
  EXPECT_EQ(tree::tree_slot_child(&t, 0, 1, 0), 5u);
  EXPECT_EQ(tree::tree_slot_child(&t, 0, 1, 1), 1u);
  EXPECT_EQ(tree::tree_slot_word(&t, 0, 1, 0) >> tree::kChildModeShift, 2u);
  EXPECT_EQ(tree::tree_position_line(&t, 0, 0), 3u);
  EXPECT_EQ(tree::tree_position_column(&t, 0, 0), 7u);
  EXPECT_EQ(tree::tree_position_line(&t, 0, 1), 0u);
  EXPECT_EQ(tree::tree_position_line(&t, 0, 2), 0u);
  EXPECT_EQ(tree::tree_position_line(&t, 1, 0), 0u);
  tree::tree_file_free(&t);
}

// A read tree computes its token positions from spans: per kind, where its
// tokens stand in the span (see tree_span_position); (0, 0) for a position
// beyond the kind's count, a span without a start line or column, a BLOCK,
// and a column past 32 bits.
TEST(TreeFile, PositionsFromSpans) {
  enum : uint8_t {
    IDENT = 1, ENUMLIT = 9, TUPLE = 13, FIELD = 15, T_NAME = 16, T_GENERIC = 17, ASM = 38, BLOCK = 39, ATTR = 44,
    D_USE = 47, D_FN = 49, D_REC = 50, D_UNION = 51, D_ENUM = 52, D_TEST = 54, D_BENCH = 55
  };
  struct Row {
    uint8_t kind;
    const char* text;
    uint32_t span[4];
    // Positions 0, 1, 2 as (line, column), then position 3 (always none).
    uint32_t want[3][2];
  };
  const Row rows[] = {
      {IDENT, "x", {2, 5, 2, 6}, {{2, 5}, {0, 0}, {0, 0}}},
      {ENUMLIT, "Red", {3, 10, 3, 15}, {{3, 10}, {3, 12}, {0, 0}}},
      {FIELD, "ab", {4, 1, 5, 2}, {{4, 1}, {0, 0}, {0, 0}}},
      {FIELD, "ab", {4, 1, 5, 6}, {{4, 1}, {5, 4}, {0, 0}}},
      {FIELD, "ab", {0, 1, 5, 6}, {{0, 0}, {0, 0}, {0, 0}}},
      {ENUMLIT, "Red", {3, 10, 0, 15}, {{3, 10}, {0, 0}, {0, 0}}},
      {T_GENERIC, "T", {1, 1, 1, 9}, {{1, 1}, {1, 8}, {0, 0}}},
      {T_NAME, "m.abc", {6, 3, 6, 8}, {{6, 3}, {6, 5}, {0, 0}}},
      // One piece; no start line; a piece as long as the end column; no
      // end line.
      {T_NAME, "i32", {5, 7, 5, 10}, {{5, 7}, {5, 7}, {0, 0}}},
      {T_NAME, "i32", {0, 7, 5, 10}, {{0, 0}, {0, 0}, {0, 0}}},
      {T_NAME, "m.abc", {6, 1, 6, 3}, {{6, 1}, {0, 0}, {0, 0}}},
      {T_NAME, "abc", {6, 1, 0, 9}, {{6, 1}, {0, 0}, {0, 0}}},
      {D_USE, "abc", {6, 1, 6, 3}, {{6, 1}, {0, 0}, {0, 0}}},
      {D_USE, "a.b", {1, 1, 1, 5}, {{1, 1}, {1, 4}, {0, 0}}},
      {ASM, "", {7, 2, 9, 4}, {{7, 2}, {0, 0}, {9, 3}}},
      {ASM, "", {7, 2, 9, 1}, {{7, 2}, {0, 0}, {0, 0}}},
      {ATTR, "inline", {8, 4, 8, 11}, {{8, 5}, {8, 4}, {0, 0}}},
      {ATTR, "inline", {8, 0xFFFFFFFF, 8, 11}, {{0, 0}, {8, 0xFFFFFFFF}, {0, 0}}},
      {D_REC, "R", {2, 1, 4, 2}, {{2, 1}, {2, 5}, {0, 0}}},
      {D_UNION, "U", {2, 1, 4, 2}, {{2, 1}, {2, 7}, {0, 0}}},
      {D_ENUM, "E", {2, 1, 4, 2}, {{2, 1}, {2, 6}, {0, 0}}},
      {D_TEST, "\"t\"", {2, 3, 4, 2}, {{2, 3}, {2, 8}, {0, 0}}},
      {D_BENCH, "\"b\"", {2, 1, 4, 2}, {{2, 1}, {2, 7}, {0, 0}}},
      {BLOCK, "", {3, 3, 4, 4}, {{0, 0}, {0, 0}, {0, 0}}},
      {IDENT, "x", {0, 5, 0, 6}, {{0, 0}, {0, 0}, {0, 0}}},
      {IDENT, "x", {4, 0, 4, 1}, {{0, 0}, {0, 0}, {0, 0}}},
      {TUPLE, "", {5, 5, 5, 9}, {{0, 0}, {0, 0}, {0, 0}}},
  };
  constexpr uint32_t kRows = sizeof(rows) / sizeof(rows[0]);
  tree::TreeFile t{};
  ASSERT_TRUE(tree::tree_file_init(&t, kRows + 4, 32, 1, 256, 1));
  t.positions_from_spans = 1;
  auto add = [&t](uint8_t kind, const char* text, const uint32_t span[4]) {
    tree::TreeNode n = static_cast<tree::TreeNode>(t.node_count++);
    t.kind[n] = kind;
    t.start_line[n] = span[0];
    t.start_column[n] = span[1];
    t.end_line[n] = span[2];
    t.end_column[n] = span[3];
    t.text_offset[n] = static_cast<uint32_t>(t.text_used);
    for (const char* c = text; *c != 0; c++) t.text[t.text_used++] = static_cast<uint8_t>(*c);
    t.text_length[n] = static_cast<uint32_t>(t.text_used - t.text_offset[n]);
    t.first_slot_word[n] = static_cast<uint32_t>(t.slot_words_used);
    return n;
  };
  for (const Row& r : rows) add(r.kind, r.text, r.span);
  for (uint32_t i = 0; i < kRows; i++) {
    tree::TreeNode n = static_cast<tree::TreeNode>(i);
    for (uint32_t p = 0; p < 3; p++) {
      EXPECT_EQ(tree::tree_position_line(&t, n, p), rows[i].want[p][0]) << "row " << i << " position " << p;
      EXPECT_EQ(tree::tree_position_column(&t, n, p), rows[i].want[p][1]) << "row " << i << " position " << p;
    }
    EXPECT_EQ(tree::tree_position_line(&t, n, 3), 0u) << "row " << i;
  }
  // A D_FN's second position follows its result type (slot 1), when that
  // has a span.
  const uint32_t result_span[4] = {10, 5, 10, 8};
  const uint32_t no_span[4] = {0, 0, 0, 0};
  const uint32_t fn_span[4] = {10, 1, 12, 2};
  tree::TreeNode result = add(T_NAME, "i32", result_span);
  tree::TreeNode unplaced = add(T_NAME, "i32", no_span);
  for (tree::TreeNode r : {result, unplaced}) {
    tree::TreeNode fn = add(D_FN, "f", fn_span);
    uint32_t words[] = {0, 1, r, 0, 0, 0};
    for (uint32_t w : words) t.slot_words[t.slot_words_used++] = w;
    EXPECT_EQ(tree::tree_position_line(&t, fn, 0), 10u);
    EXPECT_EQ(tree::tree_position_column(&t, fn, 0), 1u);
    EXPECT_EQ(tree::tree_position_line(&t, fn, 1), r == result ? 10u : 0u);
    EXPECT_EQ(tree::tree_position_column(&t, fn, 1), r == result ? 9u : 0u);
  }
  tree::tree_file_free(&t);
}

// The kinds whose first position is their span's start: those with a
// position but BLOCK (39) and ATTR (44).
TEST(TreeFile, SpanStartKindsAgreeWithTheSchema) {
  for (uint32_t k = 0; k < 64; k++) {
    bool start = k >= 1 && k <= 60 && tree::kind_position_count(k) > 0 && k != 39 && k != 44;
    EXPECT_EQ(((tree::kSpanStartKinds >> k) & 1) != 0, start) << "kind " << k;
  }
}

}  // namespace
}  // namespace tree_tree_file_test

namespace tree_tree_file_test {
namespace {

// Kind 1 a leaf, kind 2 one slot, kind 3 two slots, kind 4 three.
constexpr uint8_t kSlots[tree::kKindEntries] = {0, 0, 1, 2, 3};

struct Node {
  uint8_t kind;
  // Children of slot 0, then after a -1 those of slot 1.
  std::vector<int> children;
};

struct Query {
  tree::TreeNode last;
  uint64_t unheld;  // or kUnheldUnknown
};

struct Case {
  const char* name;
  std::vector<Node> nodes;
  tree::TreeNode root;
  std::vector<Query> queries;
};

// Lays the nodes' slot words out one after the other, as the quick read of
// a stream does.
void fill(tree::TreeFile* t, const Case& c) {
  for (uint64_t n = 0; n < c.nodes.size(); n++) {
    const Node& node = c.nodes[n];
    t->kind[n] = node.kind;
    t->first_slot_word[n] = static_cast<uint32_t>(t->slot_words_used);
    uint64_t count_word = t->slot_words_used++;
    uint32_t in_slot = 0;
    if (kSlots[node.kind] == 0) {
      t->slot_words_used--;
      continue;
    }
    for (int child : node.children) {
      if (child < 0) {
        t->slot_words[count_word] = in_slot;
        count_word = t->slot_words_used++;
        in_slot = 0;
        continue;
      }
      t->slot_words[t->slot_words_used++] = static_cast<uint32_t>(child);
      in_slot++;
    }
    t->slot_words[count_word] = in_slot;
  }
  t->node_count = c.nodes.size();
  t->root = c.root;
  t->slot_words_in_order = 1;
}

// Each query continues the scan of the one before; a fresh scan gives the
// same answer.
TEST(TreeFile, UnheldThroughCountsTheSubtreesLeftOpen) {
  const Case cases[] = {
      {"subtrees one after the other",
       {{1, {}}, {2, {0}}, {1, {}}, {2, {2}}, {2, {1, 3}}},
       4,
       {{0, 1}, {1, 1}, {2, 2}, {3, 2}}},
      {"interleaved subtrees: two open after the first declaration",
       {{1, {}}, {1, {}}, {2, {0}}, {2, {1}}, {2, {2, 3}}},
       4,
       {{2, 2}, {3, 2}}},
      {"a leaf after the root is counted apart",
       {{1, {}}, {3, {0, -1, 3}}, {2, {1}}, {1, {}}},
       2,
       {{0, 1}, {1, 1}}},
      {"a child between `last` and the root leaves the count unknown",
       {{1, {}}, {3, {0, -1, 2}}, {1, {}}, {2, {1}}},
       3,
       {{1, tree::kUnheldUnknown}, {2, 1}}},
      {"a leaf after the root among many words",
       {{1, {}}, {1, {}}, {1, {}}, {1, {}}, {1, {}}, {1, {}}, {1, {}}, {1, {}}, {1, {}}, {1, {}},
        {4, {0, 1, 2, 3, 4, -1, 13, -1, 5, 6, 7, 8, 9}}, {1, {}}, {2, {10, 11}}, {1, {}}},
       12,
       {{9, 10}, {10, 1}, {11, 2}}},
      {"a child between `last` and the root among many words",
       {{1, {}}, {1, {}}, {1, {}}, {1, {}}, {1, {}}, {1, {}}, {1, {}}, {1, {}}, {1, {}}, {1, {}},
        {4, {0, 1, 2, 3, 4, -1, 11, -1, 5, 6, 7, 8, 9}}, {1, {}}, {2, {10}}},
       12,
       {{10, tree::kUnheldUnknown}, {11, 1}}},
      {"not below the root",
       {{1, {}}, {2, {0}}},
       1,
       {{1, tree::kUnheldUnknown}}},
  };
  for (const Case& c : cases) {
    tree::TreeFile t{};
    ASSERT_TRUE(tree::tree_file_init(&t, 16, 64, 1, 1, 1));
    fill(&t, c);
    tree::UnheldScan running{0, 0, 0, 0, 0};
    for (const Query& q : c.queries) {
      EXPECT_EQ(tree::tree_unheld_through(&t, kSlots, q.last, &running), q.unheld) << c.name << " " << q.last;
      tree::UnheldScan fresh{0, 0, 0, 0, 0};
      EXPECT_EQ(tree::tree_unheld_through(&t, kSlots, q.last, &fresh), q.unheld) << c.name << " " << q.last;
    }
    tree::tree_file_free(&t);
  }
}

}  // namespace
}  // namespace tree_tree_file_test
