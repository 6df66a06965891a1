// TreeFile: the syntax tree of one source file as the tree tools hold it.
// Unlike the parser's tree it is uniform: every node has the same fields,
// every child hangs in a numbered slot of its parent (the slots of the node
// schema), and nodes carry their own text, recorded token positions, source
// span and attached comment lines.
//
// One arena holds every array; tree_file_init carves them once, and
// producers (the tree builder, the stream reader) append at the end of each
// area after checking its capacity. Nothing is freed piecemeal.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/mem.h"

namespace tree {

// Index of a node in the node arrays (not its id).
using TreeNode = uint32_t;
inline constexpr TreeNode kNoTreeNode = 0xFFFFFFFF;
// The number a node carries in a stream and in diagnostics; never 0.
using NodeId = uint32_t;

// Child words: the child's node index in bits 0-29, its access mode (0
// plain, 1 wr, 2 out, 3 spread) in bits 30-31.
inline constexpr uint32_t kChildIndexMask = 0x3FFFFFFF;
inline constexpr uint32_t kChildModeShift = 30;
// A recorded token position; (0, 0) = not recorded.
struct TreePosition {
  uint32_t line;
  uint32_t column;
};

struct TreeFile {
  mem::Arena arena;
  uint64_t node_count;
  uint64_t node_capacity;
  // Per node.
  NodeId* id;
  uint8_t* kind;
  // The node's flag bits, numbered as the schema's flag lines of its kind.
  uint8_t* flags;
  uint32_t* text_offset;
  uint32_t* text_length;
  uint32_t* first_slot_word;
  uint8_t* position_count;
  uint32_t* first_position_word;
  // The node's comment lines: comment_line_count of them from
  // first_comment_line on. first_comment_line is stored only where the
  // count is not 0 (elsewhere it may read 0).
  uint32_t* first_comment_line;
  uint32_t* comment_line_count;
  // Span, 1-based; 0 when the node has none. Columns count bytes; the end
  // column is just after the node's last byte. A tree read from a stream
  // leaves these arrays (and text_length) unwritten (fields_in_records):
  // read them through tree_start_line and its siblings.
  uint32_t* start_line;
  uint32_t* start_column;
  uint32_t* end_line;
  uint32_t* end_column;
  // Slot words: per slot of the kind, a count word and that many child words.
  uint32_t* slot_words;
  uint64_t slot_word_capacity;
  uint64_t slot_words_used;
  // Position words: (line, column) pairs; (0, 0) = not recorded. Unused when
  // positions_from_spans is set.
  uint32_t* position_words;
  uint64_t position_word_capacity;
  uint64_t position_words_used;
  // Node texts and comment-line texts, back to back (only the comment
  // lines in a tree read from a stream, see node_text).
  uint8_t* text;
  uint64_t text_capacity;
  uint64_t text_used;
  // Comment lines: byte ranges of `text`, each with its leading "//".
  uint32_t* comment_offset;
  uint32_t* comment_length;
  uint64_t comment_line_capacity;
  uint64_t comment_lines_used;
  // Index of the FILE node; kNoTreeNode while there is none.
  TreeNode root;
  // Set by the stream reader: a stream stores no token positions, and each
  // is a function of the node's kind, span and text (and, for a D_FN, of its
  // result type's span), so the position accessors compute them instead of
  // reading position words. The builder records real token positions and
  // leaves this 0.
  uint8_t positions_from_spans;
  // Where text_offset counts from: `text` in a built tree. A tree read from
  // a stream copies neither its node texts nor their lengths and spans: they
  // stay in the node records of the stream's bytes (which must outlive the
  // tree), the text right after its record's span and length, so node_text
  // is the stream's first byte and fields_in_records is set. A faithful
  // print of a large file then needs about half the memory.
  const uint8_t* node_text;
  uint8_t fields_in_records;
  // Set where the slot words were filled node by node, each node's right
  // after the one before (first_slot_word[n + 1] is the end of node n's,
  // slot_words_used that of the last node's); 0 says nothing.
  uint8_t slot_words_in_order;
};

// Bytes from a node text back to its record's start line, start column,
// end line, end column and text length, in a tree whose fields lie in its
// records.
inline constexpr uint32_t kRecordStartLineBack = 20;
inline constexpr uint32_t kRecordStartColumnBack = 16;
inline constexpr uint32_t kRecordEndLineBack = 12;
inline constexpr uint32_t kRecordEndColumnBack = 8;
inline constexpr uint32_t kRecordTextLengthBack = 4;

// Bytes of the arena tree_file_init reserves: 58 a node (47 of arrays, 11
// of surplus: the builder's comment grouping count, or the validator's
// parents and depths), 4 a slot or position word, 1 a text byte, 21 a
// comment line (8 of arrays, 13 for the grouping copies), and 1024 for
// alignment.
uint64_t tree_file_arena_bytes(uint64_t nodes, uint64_t slot_words, uint64_t position_words, uint64_t text_bytes,
                               uint64_t comment_lines);

// Empties the counts, sets root to none and carves every array from one new
// arena. False when the arena cannot be had or any capacity is 0 (the
// caller releases what was reserved with tree_file_free).
bool tree_file_init(TreeFile* t, uint64_t nodes, uint64_t slot_words, uint64_t position_words, uint64_t text_bytes,
                    uint64_t comment_lines);

// Releases the arena; the record may be initialised again.
void tree_file_free(TreeFile* t);

// Gives back to the system the whole pages after the arrays tree_file_init
// carved, which hold what the arena handed out after them (the reader's and
// the validator's work arrays) and then nothing: for a tree that is read and
// checked, before it is printed.
void tree_file_release_surplus(TreeFile* t);

// A running count over the first nodes of a tree whose slot words lie in
// node order.
struct UnheldScan {
  uint64_t next;         // nodes counted
  uint64_t count_words;  // their slots' count words
  uint64_t next_word;    // slot words looked at
  uint64_t past_root;    // of those, the words naming a node after the root
  uint32_t largest;      // the largest node index any other one names
};
inline constexpr uint64_t kUnheldUnknown = ~uint64_t{0};

// Counts on through node `last` (below the root, below node_count, and not
// below the last call's; `slot_count` gives the slots of each kind) and
// returns at least how many of the nodes 0..last no node among them holds
// as a child, or kUnheldUnknown when a word of theirs names a node between
// `last` and the root. When k of the root's children are among them and
// the count is k, every node up to `last` lies in their subtrees.
uint64_t tree_unheld_through(const TreeFile* t, const uint8_t* slot_count, TreeNode last, UnheldScan* scan);

// The accessors below are defined here so that the writer, the validator
// and the printer, which call them for every node, inline them.
// A field of node n kept per node: from its array, or `back` bytes before
// the node's text in its record.
inline uint32_t tree_node_field(const TreeFile* t, const uint32_t* array, TreeNode n, uint32_t back) {
  if (t->fields_in_records == 0) return array[n];
  uint32_t v;
  std::memcpy(&v, t->node_text + t->text_offset[n] - back, 4);
  return v;
}

inline uint32_t tree_text_length(const TreeFile* t, TreeNode n) {
  return tree_node_field(t, t->text_length, n, kRecordTextLengthBack);
}

inline mem::Bytes tree_node_text(const TreeFile* t, TreeNode n) {
  return mem::Bytes{t->node_text + t->text_offset[n], tree_text_length(t, n)};
}

inline uint32_t tree_start_line(const TreeFile* t, TreeNode n) {
  return tree_node_field(t, t->start_line, n, kRecordStartLineBack);
}

inline uint32_t tree_start_column(const TreeFile* t, TreeNode n) {
  return tree_node_field(t, t->start_column, n, kRecordStartColumnBack);
}

inline uint32_t tree_end_line(const TreeFile* t, TreeNode n) {
  return tree_node_field(t, t->end_line, n, kRecordEndLineBack);
}

inline uint32_t tree_end_column(const TreeFile* t, TreeNode n) {
  return tree_node_field(t, t->end_column, n, kRecordEndColumnBack);
}

inline mem::Bytes tree_comment_text(const TreeFile* t, uint64_t i) {
  return mem::Bytes{t->text + t->comment_offset[i], t->comment_length[i]};
}

// Index of the count word of slot s of node n (earlier slots skipped).
inline uint64_t tree_slot_start(const TreeFile* t, TreeNode n, uint32_t s) {
  uint64_t w = t->first_slot_word[n];
  for (uint32_t i = 0; i < s; i++) w += 1 + uint64_t{t->slot_words[w]};
  return w;
}

inline uint32_t tree_slot_count(const TreeFile* t, TreeNode n, uint32_t s) {
  return t->slot_words[tree_slot_start(t, n, s)];
}

// The whole child word (index and access mode) of child i of slot s.
inline uint32_t tree_slot_word(const TreeFile* t, TreeNode n, uint32_t s, uint32_t i) {
  return t->slot_words[tree_slot_start(t, n, s) + 1 + i];
}

// The node index of child i of slot s.
inline TreeNode tree_slot_child(const TreeFile* t, TreeNode n, uint32_t s, uint32_t i) {
  return tree_slot_word(t, n, s, i) & kChildIndexMask;
}

// Position p of a tree whose positions come from the spans (see
// positions_from_spans).
TreePosition tree_span_position(const TreeFile* t, TreeNode n, uint32_t p);

// The kinds whose first position is the start of their span: every kind
// with a position but BLOCK (none from a span) and ATTR (its name after the
// "@"), as bits by kind number (a test checks it against the schema).
inline constexpr uint64_t kSpanStartKinds = 0x1EFFE77FFBFFDFFE;

// The kind number of a BLOCK, whose "{" has no position from a span
// (tree_file.cpp checks it against the node kinds).
inline constexpr uint32_t kBlockKindNumber = 39;

// Position p of node n; (0, 0) when p is not below the node's position
// count or the position was not recorded.
inline TreePosition tree_position(const TreeFile* t, TreeNode n, uint32_t p) {
  if (t->positions_from_spans != 0) {
    // Most tokens asked for are a node's first, at the start of its span;
    // a third of the rest are a block's "{", which has none.
    uint32_t kind = t->kind[n];
    if (p == 0 && ((kSpanStartKinds >> kind) & 1) != 0) {
      uint32_t line = tree_start_line(t, n), column = tree_start_column(t, n);
      return line != 0 && column != 0 ? TreePosition{line, column} : TreePosition{0, 0};
    }
    if (kind == kBlockKindNumber) return TreePosition{0, 0};
    return tree_span_position(t, n, p);
  }
  if (p >= t->position_count[n]) return TreePosition{0, 0};
  const uint32_t* at = t->position_words + t->first_position_word[n] + 2 * uint64_t{p};
  return TreePosition{at[0], at[1]};
}

// Line and column of position p of node n; 0 when p is not below the node's
// position count.
inline uint32_t tree_position_line(const TreeFile* t, TreeNode n, uint32_t p) { return tree_position(t, n, p).line; }

inline uint32_t tree_position_column(const TreeFile* t, TreeNode n, uint32_t p) {
  return tree_position(t, n, p).column;
}

}  // namespace tree
