#include "tree/printer.h"

#include <cstring>

#include "front/parse_tree.h"

namespace tree {

namespace {

bool is_one_of(uint8_t c, const char* set) {
  for (const char* p = set; *p != 0; p++) {
    if (static_cast<uint8_t>(*p) == c) return true;
  }
  return false;
}

void push_entry(SourceOut* out, uint32_t entry) {
  if (!mem::push<uint32_t>(&out->tokens, entry)) out->failed = 1;
}

}  // namespace

bool print_source(const TreeFile* t, uint8_t mode, uint64_t stream_size, SourceOut* out) {
  out->mode = mode;
  out->at_line_start = 1;
  out->failed = 0;
  out->paren_open = 0;
  out->pending_node = kNoPending;
  out->pending_position = 0;
  out->line = 1;
  out->column = 1;
  out->indent = 0;
  out->last_byte = 0;
  out->slack = 16 * stream_size + 65536;
  if (!mem::buffer_init(&out->text, 1, 64 * t->node_count + 4096)) return false;
  if (!mem::buffer_init(&out->tokens, 4, 4 * t->node_count + 64)) return false;
  print_decl_list(t, out, t->root, 0);
  return out->failed == 0;
}

void source_out_release(SourceOut* out) {
  mem::buffer_release(&out->text);
  mem::buffer_release(&out->tokens);
}

void out_raw(SourceOut* out, mem::Bytes bytes) {
  if (bytes.len == 0) return;
  mem::Buffer* text = &out->text;
  // The text buffer is sized ahead for whole files: the copy goes straight
  // into its free room, and only a buffer that is full grows.
  if (text->capacity - text->length >= bytes.len) {
    std::memcpy(mem::at<uint8_t>(*text, text->length), bytes.ptr, bytes.len);
    text->length += bytes.len;
  } else if (!mem::buffer_append(text, bytes.ptr, bytes.len)) {
    out->failed = 1;
    return;
  }
  // Tokens hold no line feed; raw texts and comments may.
  const uint8_t* feed = nullptr;
  for (uint64_t i = 0; i < bytes.len && feed == nullptr; i++) {
    if (bytes.ptr[i] == '\n') feed = bytes.ptr + i;
  }
  if (feed == nullptr) {
    out->column += bytes.len;
  } else {
    const uint8_t* end = bytes.ptr + bytes.len;
    for (const uint8_t* p = feed; p < end; p++) {
      if (*p == '\n') {
        out->line++;
        out->column = 1;
      } else {
        out->column++;
      }
    }
  }
  out->last_byte = bytes.ptr[bytes.len - 1];
}

void out_spaces(SourceOut* out, uint64_t n) {
  static const uint8_t kBlanks[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (n > 0) {
    uint64_t k = n < 64 ? n : 64;
    out_raw(out, mem::Bytes{kBlanks, k});
    n -= k;
  }
}

void out_indent(SourceOut* out) {
  if (out->at_line_start && out->mode == kPrintFormatted) out_spaces(out, 4 * out->indent);
  out->at_line_start = 0;
}

void out_space(SourceOut* out) {
  if (out->mode == kPrintFormatted && !out->at_line_start) out_raw(out, mem::lit(" "));
}

void out_newline(SourceOut* out) {
  if (out->mode != kPrintFormatted) return;
  out_raw(out, mem::lit("\n"));
  out->at_line_start = 1;
}

bool is_word_byte(uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
}

bool needs_space(uint8_t a, uint8_t b) {
  if (is_word_byte(a) && is_word_byte(b)) return true;
  if (b == '=' && is_one_of(a, "+-*/%&|^!<=>:.")) return true;
  return a == b && is_one_of(a, "&|<>:./");
}

bool move_to_position(SourceOut* out, uint64_t y, uint64_t x) {
  if (y == 0 || y > kMaxPlacedLine || x == 0 || x > kMaxPlacedColumn) return false;
  if (y < out->line || (y == out->line && x < out->column)) return false;
  uint64_t blanks = y == out->line ? x - out->column : x - 1;
  uint64_t cost = (y - out->line) + blanks;
  if (out->slack < cost) return false;
  out->slack -= cost;
  for (uint64_t i = out->line; i < y; i++) out_raw(out, mem::lit("\n"));
  out_spaces(out, blanks);
  return true;
}

void emit_token(const TreeFile* t, SourceOut* out, mem::Bytes text, TreeNode node, uint32_t p) {
  if (text.len == 0) return;
  if (out->pending_node != kNoPending) {
    TreeNode pn = static_cast<TreeNode>(out->pending_node);
    uint32_t pp = static_cast<uint32_t>(out->pending_position);
    out->pending_node = kNoPending;
    if (text.len == 1 && text.ptr[0] == '(' && node == kNoTreeNode) {
      node = pn;
      p = pp;
    } else if (node != kNoTreeNode && tree_position_line(t, pn, pp) != 0 &&
               (tree_position_line(t, pn, pp) != tree_position_line(t, node, p) ||
                tree_position_column(t, pn, pp) != tree_position_column(t, node, p))) {
      // The source opened the statement with a parenthesis the printer does
      // not write: put it back at its place; the statement closes it.
      out->paren_open = 1;
      emit_token(t, out, mem::lit("("), pn, pp);
    }
  }
  bool moved = false;
  uint32_t line = node == kNoTreeNode ? 0 : tree_position_line(t, node, p);
  if (out->mode == kPrintFaithful && line != 0) moved = move_to_position(out, line, tree_position_column(t, node, p));
  if (!moved) out_indent(out);
  if (needs_space(out->last_byte, text.ptr[0])) out_raw(out, mem::lit(" "));
  out->at_line_start = 0;
  out_raw(out, text);
  uint32_t entry = 0;
  if (node != kNoTreeNode) entry = t->id[node] | (line == 0 ? kTokenWithoutPlace : 0);
  push_entry(out, entry);
}

void print_comma(const TreeFile* t, SourceOut* out) {
  emit_token(t, out, mem::lit(","), kNoTreeNode, 0);
  out_space(out);
}

void print_comments(const TreeFile* t, SourceOut* out, TreeNode node) {
  if (out->mode != kPrintFormatted) return;
  for (uint32_t i = 0; i < t->comment_line_count[node]; i++) {
    if (out->at_line_start) out_spaces(out, 4 * out->indent);
    out->at_line_start = 0;
    out_raw(out, tree_comment_text(t, t->first_comment_line[node] + i));
    out_raw(out, mem::lit("\n"));
    out->at_line_start = 1;
  }
}

void print_comments_through(const TreeFile* t, SourceOut* out, TreeNode node) {
  print_comments(t, out, node);
  front::NodeKind k = static_cast<front::NodeKind>(t->kind[node]);
  while (k == front::NodeKind::DEFER || k == front::NodeKind::PAR) {
    node = tree_slot_child(t, node, 0, 0);
    print_comments(t, out, node);
    k = static_cast<front::NodeKind>(t->kind[node]);
  }
}

void add_blank_entries(SourceOut* out, uint64_t count) {
  for (uint64_t i = 0; i < count; i++) push_entry(out, 0);
}

}  // namespace tree
