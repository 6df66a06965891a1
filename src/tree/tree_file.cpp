#include "tree/tree_file.h"

#include "front/parse_tree.h"
#include "tree/schema.h"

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
  t->flags = carve<uint8_t>(a, nodes, &ok);
  t->text_offset = carve<uint32_t>(a, nodes, &ok);
  t->first_slot_word = carve<uint32_t>(a, nodes, &ok);
  t->slot_words = carve<uint32_t>(a, slot_words, &ok);
  t->slot_word_capacity = slot_words;
  t->text_length = carve<uint32_t>(a, nodes, &ok);
  t->position_count = carve<uint8_t>(a, nodes, &ok);
  t->first_position_word = carve<uint32_t>(a, nodes, &ok);
  t->first_comment_line = carve<uint32_t>(a, nodes, &ok);
  t->comment_line_count = carve<uint32_t>(a, nodes, &ok);
  t->start_line = carve<uint32_t>(a, nodes, &ok);
  t->start_column = carve<uint32_t>(a, nodes, &ok);
  t->end_line = carve<uint32_t>(a, nodes, &ok);
  t->end_column = carve<uint32_t>(a, nodes, &ok);
  t->position_words = carve<uint32_t>(a, position_words, &ok);
  t->position_word_capacity = position_words;
  t->text = carve<uint8_t>(a, text_bytes, &ok);
  t->text_capacity = text_bytes;
  t->node_text = t->text;
  t->comment_offset = carve<uint32_t>(a, comment_lines, &ok);
  t->comment_length = carve<uint32_t>(a, comment_lines, &ok);
  t->comment_line_capacity = comment_lines;
  return ok;
}

namespace {

// A position computed in 64 bits: kept only when both halves are nonzero and
// fit 32 bits.
TreePosition position_if_valid(uint64_t line, uint64_t column) {
  if (line == 0 || column == 0 || line > 0xFFFFFFFF || column > 0xFFFFFFFF) return TreePosition{0, 0};
  return TreePosition{static_cast<uint32_t>(line), static_cast<uint32_t>(column)};
}

// Position of a token of `length` bytes that ends the span; (0, 0) without
// a start or end line or when it does not fit before the end column.
inline TreePosition span_end_position(const TreeFile* t, TreeNode n, uint64_t length) {
  if (tree_start_line(t, n) == 0) return TreePosition{0, 0};
  uint32_t line = tree_end_line(t, n), column = tree_end_column(t, n);
  if (line == 0 || length >= column) return TreePosition{0, 0};
  return TreePosition{line, static_cast<uint32_t>(column - length)};
}

// Position 1 of a T_NAME or D_USE: its last piece (the text after the last
// ".", or all of it) ends the span.
inline TreePosition last_piece_position(const TreeFile* t, TreeNode n) {
  mem::Bytes s = tree_node_text(t, n);
  uint64_t piece = 0;
  while (piece < s.len && s.ptr[s.len - 1 - piece] != '.') piece++;
  return span_end_position(t, n, piece);
}

}  // namespace

static_assert(kBlockKindNumber == static_cast<uint32_t>(front::NodeKind::BLOCK));

// Where the tokens of each kind stand relative to the node's span: the first
// position is the span's start (an attribute's name one column after its
// "@"), the closing token of a field, enum literal, generic or path ends the
// span, the keyword of a declaration starts it, and a function's opening
// parenthesis of its contracts follows its result type. A span without a
// start line and a BLOCK give none.
TreePosition tree_span_position(const TreeFile* t, TreeNode n, uint32_t p) {
  using K = front::NodeKind;
  uint32_t kind_number = t->kind[n];
  // Every type name asks for its last piece (most for their only one):
  // answered before the span and the position count are loaded.
  if (kind_number == static_cast<uint32_t>(K::T_NAME) && p == 1) return last_piece_position(t, n);
  // So does every field access and enum literal for its name.
  if ((kind_number == static_cast<uint32_t>(K::FIELD) || kind_number == static_cast<uint32_t>(K::ENUMLIT)) && p == 1) {
    return span_end_position(t, n, tree_text_length(t, n));
  }
  uint64_t sl = tree_start_line(t, n), sc = tree_start_column(t, n);
  K kind = static_cast<K>(kind_number);
  if (p >= kind_position_count(kind_number) || sl == 0 || kind == K::BLOCK) return TreePosition{0, 0};
  uint64_t el = tree_end_line(t, n), ec = tree_end_column(t, n);
  switch (kind) {
    case K::ENUMLIT:
    case K::FIELD:
    case K::T_GENERIC:
      return p == 0 ? position_if_valid(sl, sc) : span_end_position(t, n, tree_text_length(t, n));
    case K::T_NAME:
    case K::D_USE:
      return p == 0 ? position_if_valid(sl, sc) : last_piece_position(t, n);
    case K::ASM:
      if (p == 0) return position_if_valid(sl, sc);
      if (p == 2 && ec > 1) return position_if_valid(el, ec - 1);
      return TreePosition{0, 0};
    case K::ATTR:
      return p == 0 ? position_if_valid(sl, sc + 1) : position_if_valid(sl, sc);
    case K::D_FN: {
      if (p == 0) return position_if_valid(sl, sc);
      TreeNode result = tree_slot_child(t, n, 1, 0);
      uint32_t result_line = tree_end_line(t, result);
      if (result_line == 0) return TreePosition{0, 0};
      return position_if_valid(result_line, uint64_t{tree_end_column(t, result)} + 1);
    }
    case K::D_REC:
      return p == 0 ? position_if_valid(sl, sc) : position_if_valid(sl, sc + 3 + 1);
    case K::D_UNION:
    case K::D_BENCH:
      return p == 0 ? position_if_valid(sl, sc) : position_if_valid(sl, sc + 5 + 1);
    case K::D_ENUM:
    case K::D_TEST:
      return p == 0 ? position_if_valid(sl, sc) : position_if_valid(sl, sc + 4 + 1);
    case K::NONE:
    case K::IDENT:
    case K::INT:
    case K::FLOAT:
    case K::STR:
    case K::CHAR:
    case K::TRUE:
    case K::FALSE:
    case K::NIL:
    case K::UNARY:
    case K::BINARY:
    case K::CALL:
    case K::TUPLE:
    case K::INDEX:
    case K::T_PTR:
    case K::T_SLICE:
    case K::T_ARRAY:
    case K::T_SOA:
    case K::T_AOS:
    case K::T_FN:
    case K::T_TUPLE:
    case K::LET:
    case K::LETMULTI:
    case K::CONST:
    case K::RET:
    case K::BRK:
    case K::NXT:
    case K::DEFER:
    case K::IF:
    case K::FOR:
    case K::VEC:
    case K::PAR:
    case K::MATCH:
    case K::WHEN:
    case K::BLOCK:
    case K::ASSIGN:
    case K::ASSIGNMULTI:
    case K::EXPR:
    case K::ARM:
    case K::PARAM:
    case K::FIELDDECL:
    case K::D_CONST:
    case K::D_WHEN:
    case K::FILE:
    case K::NAME:
    case K::ASSUME:
    case K::EXAMPLE:
    case K::EXFAIL:
    case K::T_INSTANCE:
    case K::T_GENLEN:
      break;
  }
  return position_if_valid(sl, sc);
}

namespace {

// Four slot words as signed numbers (child indexes are below 2^30), the
// compiler's vector type: one register of the base instruction set, whose
// compares are signed.
using WordLanes = int32_t __attribute__((vector_size(16)));
constexpr uint32_t kWordLanes = 4;

}  // namespace

uint64_t tree_unheld_through(const TreeFile* t, const uint8_t* slot_count, TreeNode last, UnheldScan* scan) {
  uint64_t words = scan->count_words;
  uint64_t n = scan->next;
  // Four at a time: the scan runs over most of a large tree's nodes.
  for (; n + 4 <= uint64_t{last} + 1; n += 4) {
    words += uint64_t{slot_count[t->kind[n]]} + slot_count[t->kind[n + 1]] + slot_count[t->kind[n + 2]] +
             slot_count[t->kind[n + 3]];
  }
  for (; n <= last; n++) words += slot_count[t->kind[n]];
  if (scan->next < n) scan->next = n;
  scan->count_words = words;
  uint64_t end = uint64_t{last} + 1 < t->node_count ? t->first_slot_word[last + 1] : t->slot_words_used;
  // Count words are taken for children too, which only errs high. Streams
  // written by `tree` put the nodes made after parsing (leaves, children
  // of nodes anywhere) after the root: those are counted apart.
  uint32_t largest = scan->largest;
  uint64_t past_root = scan->past_root;
  uint32_t root = t->root;
  uint64_t w = scan->next_word;
  if (w + kWordLanes <= end) {
    // Four words a step: a large tree has millions.
    WordLanes larger{}, past{};
    const int32_t mask = static_cast<int32_t>(kChildIndexMask);
    const int32_t after_root = static_cast<int32_t>(root);
    for (; w + kWordLanes <= end; w += kWordLanes) {
      WordLanes child;
      std::memcpy(&child, t->slot_words + w, sizeof child);
      child &= mask;
      WordLanes after = child > after_root;
      past -= after;
      child &= ~after;
      WordLanes above = child > larger;
      larger = (child & above) | (larger & ~above);
    }
    for (uint32_t i = 0; i < kWordLanes; i++) {
      past_root += static_cast<uint32_t>(past[i]);
      uint32_t lane = static_cast<uint32_t>(larger[i]);
      largest = lane > largest ? lane : largest;
    }
  }
  for (; w < end; w++) {
    uint32_t child = t->slot_words[w] & kChildIndexMask;
    if (child > root) {
      past_root++;
    } else if (child > largest) {
      largest = child;
    }
  }
  if (scan->next_word < end) scan->next_word = end;
  scan->largest = largest;
  scan->past_root = past_root;
  if (largest > last || last >= root || end < words) return kUnheldUnknown;
  // The words are the count words and the child words; of the child words
  // all but at most past_root name a node up to `last`, and each such is
  // one node up to `last` held by one up to `last` (a node has one parent).
  return uint64_t{last} + 1 + past_root - (end - words);
}

void tree_file_release_surplus(TreeFile* t) {
  if (t->arena.base == nullptr || t->comment_length == nullptr) return;
  const uint8_t* arrays_end = reinterpret_cast<const uint8_t*>(t->comment_length + t->comment_line_capacity);
  // Up to the arena's end, not to `used`: the page `used` lies in holds the
  // end of the work arrays and nothing after it, and would stay resident.
  mem::discard(&t->arena, static_cast<uint64_t>(arrays_end - t->arena.base), t->arena.cap);
}

void tree_file_free(TreeFile* t) {
  if (t->arena.base != nullptr) mem::release(&t->arena);
  *t = TreeFile{};
  t->root = kNoTreeNode;
}

}  // namespace tree
