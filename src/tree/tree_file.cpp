#include "tree/tree_file.h"

namespace tree {

namespace {

template <typename T>
T* carve(mem::Arena* a, uint64_t n, bool* ok) {
  mem::MutBytes b = mem::alloc(a, n * sizeof(T), alignof(T));
  if (b.ptr == nullptr) *ok = false;
  return reinterpret_cast<T*>(b.ptr);
}

}  // namespace

uint64_t tree_file_arena_bytes(uint64_t nodes, uint64_t slot_words, uint64_t position_words, uint64_t text_bytes,
                               uint64_t comment_lines) {
  return 58 * nodes + 4 * slot_words + 4 * position_words + text_bytes + 21 * comment_lines + 1024;
}

bool tree_file_init(TreeFile* t, uint64_t nodes, uint64_t slot_words, uint64_t position_words, uint64_t text_bytes,
                    uint64_t comment_lines) {
  *t = TreeFile{};
  t->root = kNoTreeNode;
  if (nodes == 0 || slot_words == 0 || position_words == 0 || text_bytes == 0 || comment_lines == 0) return false;
  if (!mem::arena_init(&t->arena,
                       tree_file_arena_bytes(nodes, slot_words, position_words, text_bytes, comment_lines))) {
    return false;
  }
  bool ok = true;
  mem::Arena* a = &t->arena;
  t->node_capacity = nodes;
  t->id = carve<NodeId>(a, nodes, &ok);
  t->kind = carve<uint8_t>(a, nodes, &ok);
  t->flags = carve<uint32_t>(a, nodes, &ok);
  t->text_offset = carve<uint32_t>(a, nodes, &ok);
  t->text_length = carve<uint32_t>(a, nodes, &ok);
  t->first_slot_word = carve<uint32_t>(a, nodes, &ok);
  t->position_count = carve<uint8_t>(a, nodes, &ok);
  t->first_position_word = carve<uint32_t>(a, nodes, &ok);
  t->first_comment_line = carve<uint32_t>(a, nodes, &ok);
  t->comment_line_count = carve<uint32_t>(a, nodes, &ok);
  t->parent = carve<TreeNode>(a, nodes, &ok);
  t->start_line = carve<uint32_t>(a, nodes, &ok);
  t->start_column = carve<uint32_t>(a, nodes, &ok);
  t->end_line = carve<uint32_t>(a, nodes, &ok);
  t->end_column = carve<uint32_t>(a, nodes, &ok);
  t->slot_words = carve<uint32_t>(a, slot_words, &ok);
  t->slot_word_capacity = slot_words;
  t->position_words = carve<uint32_t>(a, position_words, &ok);
  t->position_word_capacity = position_words;
  t->text = carve<uint8_t>(a, text_bytes, &ok);
  t->text_capacity = text_bytes;
  t->comment_offset = carve<uint32_t>(a, comment_lines, &ok);
  t->comment_length = carve<uint32_t>(a, comment_lines, &ok);
  t->comment_line_capacity = comment_lines;
  return ok;
}

void tree_file_free(TreeFile* t) {
  if (t->arena.base != nullptr) mem::release(&t->arena);
  *t = TreeFile{};
  t->root = kNoTreeNode;
}

}  // namespace tree
