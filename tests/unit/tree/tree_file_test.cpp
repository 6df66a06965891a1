#include "tree/tree_file.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tree_tree_file_test
