#include "tree/printer.h"

#include <cstring>

#include "front/parse_tree.h"

namespace tree {

static_assert(kSpanEndNameKinds == (uint64_t{1} << static_cast<uint32_t>(front::NodeKind::FIELD) |
                                    uint64_t{1} << static_cast<uint32_t>(front::NodeKind::ENUMLIT) |
                                    uint64_t{1} << static_cast<uint32_t>(front::NodeKind::T_NAME)));
static_assert(kTypeNameKindNumber == static_cast<uint32_t>(front::NodeKind::T_NAME));

namespace {

using mem::load_u32;
using mem::load_u64;
using mem::store_u32;
using mem::store_u64;

// Grows the text for n more bytes; a failed growth sets `failed`, and the
// bytes are then neither written nor counted.
[[gnu::noinline]] bool grow_text(SourceOut* out, uint64_t n) {
  if (mem::buffer_reserve(&out->text, 1, n)) return true;
  out->failed = 1;
  return false;
}

// Room for n more bytes of text. Files print without regrowing: the first
// capacity is 64 bytes a node.
inline bool text_room(SourceOut* out, uint64_t n) {
  // A write of the general paths: the short paths' budget is spent.
  out->quick_end = 0;
  if (out->text.capacity - out->text.length >= n) return true;
  return grow_text(out, n);
}

// Copies n bytes; true when one of them is a line feed.
inline bool copy_bytes(uint8_t* to, const uint8_t* from, uint64_t n) {
  uint8_t feeds = 0;
  for (uint64_t i = 0; i < n; i++) {
    uint8_t c = from[i];
    to[i] = c;
    feeds |= c == '\n' ? 1 : 0;
  }
  return feeds != 0;
}

// True when one of the four bytes of w is a line feed (an exact test: a
// byte of w ^ 0x0A0A0A0A is zero exactly where w holds one).
inline bool holds_feed(uint32_t w) {
  uint32_t x = w ^ 0x0A0A0A0Au;
  return ((x - 0x01010101u) & ~x & 0x80808080u) != 0;
}

// True when one of the eight bytes of w is a line feed (the test of
// holds_feed on a double word).
inline bool holds_feed_u64(uint64_t w) {
  uint64_t x = w ^ 0x0A0A0A0A0A0A0A0Au;
  return ((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) != 0;
}

// copy_token of more than 8 bytes (names mostly, some strings), out of the
// token path: up to 16 bytes as two overlapping double words, longer ones
// with the library.
[[gnu::noinline]] bool copy_long_token(uint8_t* to, const uint8_t* from, uint64_t n) {
  if (n <= 16) {
    uint64_t a = load_u64(from);
    uint64_t b = load_u64(from + n - 8);
    store_u64(to, a);
    store_u64(to + n - 8, b);
    return holds_feed_u64(a) || holds_feed_u64(b);
  }
  std::memcpy(to, from, n);
  return std::memchr(from, '\n', n) != nullptr;
}

// Copies a token of n >= 1 bytes; true when it holds a line feed. Tokens
// are mostly 1 to 8 bytes: those take two (overlapping) words or a few
// bytes, never a call.
inline bool copy_token(uint8_t* to, const uint8_t* from, uint64_t n) {
  if (n >= 4 && n <= 8) {
    uint32_t a = load_u32(from);
    uint32_t b = load_u32(from + n - 4);
    store_u32(to, a);
    store_u32(to + n - 4, b);
    return holds_feed(a) || holds_feed(b);
  }
  if (n < 4) {
    uint8_t c0 = from[0];
    uint8_t c1 = from[n >> 1];
    uint8_t c2 = from[n - 1];
    to[0] = c0;
    to[n >> 1] = c1;
    to[n - 1] = c2;
    return ((c0 == '\n') | (c1 == '\n') | (c2 == '\n')) != 0;
  }
  return copy_long_token(to, from, n);
}

// The line after the n bytes that end the text, which hold a line feed.
void count_lines(SourceOut* out, uint64_t n) {
  uint64_t end = out->text.length;
  const uint8_t* from = mem::at<uint8_t>(out->text, end - n);
  for (uint64_t i = 0; i < n; i++) {
    if (from[i] == '\n') {
      out->line++;
      out->line_begin = end - n + i + 1;
    }
  }
}

// Appends n bytes as out_raw does, without the empty case.
inline void append_counted(SourceOut* out, const uint8_t* bytes, uint64_t n) {
  if (!text_room(out, n)) return;
  uint8_t* to = mem::at<uint8_t>(out->text, out->text.length);
  out->text.length += n;
  if (copy_bytes(to, bytes, n)) count_lines(out, n);
}

// n copies of byte b (a blank or a line feed), counted as out_raw counts
// them.
inline void write_run(SourceOut* out, uint8_t b, uint64_t n) {
  if (n == 0 || !text_room(out, n + 8)) return;
  uint8_t* to = mem::at<uint8_t>(out->text, out->text.length);
  if (n <= 8) {
    // One store of eight: room was had for 8 more bytes, and what lands
    // past the n counted ones lies past the length, to be overwritten.
    store_u64(to, uint64_t{b} * 0x0101010101010101u);
  } else {
    std::memset(to, b, n);
  }
  out->text.length += n;
  if (b == '\n') {
    out->line += n;
    out->line_begin = out->text.length;
  }
}

// Line feeds and blanks that come before a token.
struct Gap {
  uint64_t feeds;
  uint64_t blanks;
};

// Sets *gap to what moves the output to line y, column x, and takes its
// cost from the slack. False, *gap and slack untouched, when the place is
// out of range, behind the output or beyond the slack.
inline bool gap_to(SourceOut* out, uint64_t y, uint64_t x, Gap* gap) {
  // x - 1 wraps for column 0; line 0 lies behind the output, whose line
  // is at least 1. Most tokens stay on the line of the one before.
  if (y > kMaxPlacedLine || x - 1 >= kMaxPlacedColumn) return false;
  uint64_t feeds = 0;
  uint64_t blanks = 0;
  if (y == out->line) {
    uint64_t column = source_out_column(out);
    if (x < column) return false;
    blanks = x - column;
  } else {
    if (y < out->line) return false;
    feeds = y - out->line;
    blanks = x - 1;
  }
  if (out->slack < feeds + blanks) return false;
  out->slack -= feeds + blanks;
  *gap = Gap{feeds, blanks};
  return true;
}

// Writes `feeds` line feeds at `to`, which has room for them and
// kRunOverhang bytes more; returns their end. Most are one or two: a store
// of eight, no call.
inline uint8_t* write_feeds(uint8_t* to, uint64_t feeds) {
  constexpr uint64_t kFeeds = 0x0A0A0A0A0A0A0A0Au;
  if (feeds <= 8) {
    store_u64(to, kFeeds);
  } else {
    std::memset(to, '\n', feeds);
  }
  return to + feeds;
}

// Writes the blanks of a gap at `to`, as write_feeds writes line feeds;
// most gaps are a few blanks: two stores of eight.
inline uint8_t* write_blanks(uint8_t* to, uint64_t blanks) {
  constexpr uint64_t kBlanks = 0x2020202020202020u;
  if (blanks <= 16) {
    store_u64(to, kBlanks);
    store_u64(to + 8, kBlanks);
  } else {
    std::memset(to, ' ', blanks);
  }
  return to + blanks;
}

inline bool place_at(SourceOut* out, uint64_t y, uint64_t x) {
  Gap gap{0, 0};
  if (!gap_to(out, y, x, &gap)) return false;
  write_run(out, '\n', gap.feeds);
  write_run(out, ' ', gap.blanks);
  return true;
}

inline void push_entry(SourceOut* out, uint32_t entry) {
  out->quick_end = 0;
  mem::Buffer* tokens = &out->tokens;
  if (tokens->length == tokens->capacity && !mem::buffer_reserve(tokens, 4, 1)) {
    out->failed = 1;
    return;
  }
  mem::at<uint32_t>(*tokens, 0)[tokens->length++] = entry;
}

// The pending position of an expression statement meets its first token
// (`first`, `len` bytes; see put_token): a "(" without node takes the
// position; a token of a node recorded elsewhere first puts the
// statement's "(" back.
[[gnu::noinline]] void meet_pending(const TreeFile* t, SourceOut* out, uint8_t first, uint64_t len, TreeNode* node,
                                    uint32_t* p) {
  TreeNode pn = static_cast<TreeNode>(out->pending_node);
  uint32_t pp = static_cast<uint32_t>(out->pending_position);
  clear_pending(out);
  if (len == 1 && first == '(' && *node == kNoTreeNode) {
    *node = pn;
    *p = pp;
    return;
  }
  if (*node == kNoTreeNode) return;
  TreePosition statement = tree_position(t, pn, pp);
  TreePosition token = tree_position(t, *node, *p);
  if (statement.line != 0 && (statement.line != token.line || statement.column != token.column)) {
    // The source opened the statement with a parenthesis the printer does
    // not write: put it back at its place; the statement closes it.
    out->paren_open = 1;
    emit_word(t, out, token_word("("), pn, pp);
  }
}

// The bytes of a token after its gap, then its token list entry: the gap
// (or else the separating blank), the token, written straight into room
// checked once, with no call on the way unless a buffer grows. A token is
// either n >= 1 bytes at `text`, which may hold line feeds, or (is_word)
// the n bytes of `word`, which hold none.
[[gnu::always_inline]] inline void write_token(SourceOut* out, bool is_word, const uint8_t* text, uint64_t word,
                                               uint64_t n, Gap gap, uint32_t entry) {
  uint8_t first = is_word ? static_cast<uint8_t>(word) : text[0];
  if (text_room(out, gap.feeds + gap.blanks + n + kRunOverhang)) {
    uint8_t* start = mem::at<uint8_t>(out->text, 0);
    uint8_t* to = start + out->text.length;
    if (gap.feeds + gap.blanks != 0) {
      // A gap ends in a blank or a line feed, which separates from any
      // token. Most tokens stay on the line: no line feeds to write.
      if (gap.feeds != 0) {
        to = write_feeds(to, gap.feeds);
        out->line += gap.feeds;
        out->line_begin = static_cast<uint64_t>(to - start);
      }
      to = write_blanks(to, gap.blanks);
    } else {
      uint64_t blank = needs_space(source_out_last_byte(out), first) ? 1 : 0;
      *to = ' ';
      to += blank;
    }
    bool feeds = false;
    if (is_word) {
      // Room was had for 8 more bytes; what lands past the n counted ones
      // lies past the length, to be overwritten.
      store_u64(to, word);
    } else {
      feeds = copy_token(to, text, n);
    }
    out->text.length = static_cast<uint64_t>(to - start) + n;
    if (feeds) count_lines(out, n);
  }
  push_entry(out, entry);
}

// The one path every token takes: a pending statement position met, the
// gap before the token (the faithful move to its recorded place, or the
// pending indentation of a formatted line), then its bytes.
[[gnu::always_inline]] inline void put_token(const TreeFile* t, SourceOut* out, bool is_word, const uint8_t* text,
                                             uint64_t word, uint64_t n, TreeNode node, uint32_t p) {
  if (out->pending_node != kNoPending) {
    uint8_t first = is_word ? static_cast<uint8_t>(word) : text[0];
    meet_pending(t, out, first, n, &node, &p);
  }
  uint32_t entry = 0;
  Gap gap{0, 0};
  if (node != kNoTreeNode) {
    TreePosition at = tree_position(t, node, p);
    entry = t->id[node] | (at.line == 0 ? kTokenWithoutPlace : 0);
    // Faithful mode moves to the recorded place; where that is refused,
    // the token follows the previous one as an unplaced token does.
    if (at.line != 0 && out->mode == kPrintFaithful) (void)gap_to(out, at.line, at.column, &gap);
  }
  // Only formatted mode indents; in faithful mode no token reads the flag.
  if (out->at_line_start != 0) {
    if (out->mode == kPrintFormatted) gap.blanks = 4 * out->indent;
    out->at_line_start = 0;
  }
  write_token(out, is_word, text, word, n, gap, entry);
}

// put_token of a token of node `node` in a faithful print with no
// statement position pending and no indentation owed, nearly every token
// of one: its place, gap and bytes without the other cases' tests.
[[gnu::always_inline]] inline bool put_faithful_token(const TreeFile* t, SourceOut* out, bool is_word,
                                                      const uint8_t* text, uint64_t word, uint64_t n, TreeNode node,
                                                      uint32_t p) {
  if (out->pending_node != kNoPending || out->at_line_start != 0 || out->mode != kPrintFaithful) return false;
  TreePosition at = tree_position(t, node, p);
  Gap gap{0, 0};
  if (at.line != 0) (void)gap_to(out, at.line, at.column, &gap);
  write_token(out, is_word, text, word, n, gap, t->id[node] | (at.line == 0 ? kTokenWithoutPlace : 0));
  return true;
}

}  // namespace

bool source_out_init(const TreeFile* t, SourceOut* out) {
  return mem::buffer_init(&out->text, 1, 64 * t->node_count + 4096) &&
         mem::buffer_init(&out->tokens, 4, 4 * t->node_count + 64);
}

bool print_source(const TreeFile* t, uint8_t mode, uint64_t stream_size, SourceOut* out) {
  if (!print_source_begin(t, mode, stream_size, out)) return false;
  print_decl_list(t, out, t->root, 0);
  return out->failed == 0;
}

bool print_source_begin(const TreeFile* t, uint8_t mode, uint64_t stream_size, SourceOut* out) {
  out->mode = mode;
  out->at_line_start = 1;
  out->failed = 0;
  out->paren_open = 0;
  out->pending_node = kNoPending;
  out->pending_position = 0;
  out->line = 1;
  out->line_begin = 0;
  out->indent = 0;
  out->quick_tree = mode == kPrintFaithful && t->fields_in_records != 0 && t->positions_from_spans != 0 ? 1 : 0;
  out->quick = out->quick_tree;
  out->quick_end = 0;
  // Only formatted mode indents: a faithful print owes none from the start.
  if (mode == kPrintFaithful) out->at_line_start = 0;
  out->slack = 16 * stream_size + 65536;
  return out->text.region.base != nullptr || source_out_init(t, out);
}

uint64_t refill_quick_tokens(SourceOut* out) {
  uint64_t n = 0;
  uint64_t room = out->text.capacity - out->text.length;
  if (out->quick != 0 && out->text.length != 0 && room >= kQuickTokenRoom && out->line <= kMaxPlacedLine) {
    n = (room - kQuickTokenRoom) / kQuickTokenBytes + 1;
    uint64_t entries = out->tokens.capacity - out->tokens.length;
    uint64_t moves = out->slack / kQuickTokenSlack;
    if (entries < n) n = entries;
    if (moves < n) n = moves;
  }
  out->quick_end = out->tokens.length + n;
  return n;
}

void source_out_release(SourceOut* out) {
  mem::buffer_release(&out->text);
  mem::buffer_release(&out->tokens);
}

void release_unprinted_arrays(TreeFile* t) {
  struct Range {
    uint64_t from, to;
  };
  uint64_t nodes = 4 * t->node_capacity;
  uint64_t lines = 4 * t->comment_line_capacity;
  // A tree read from a stream finds its token positions from the spans'
  // ends, so it keeps them.
  bool ends_read = t->positions_from_spans != 0;
  const uint32_t* arrays[] = {t->first_comment_line,
                              t->comment_line_count,
                              ends_read ? nullptr : t->end_line,
                              ends_read ? nullptr : t->end_column,
                              t->comment_offset,
                              t->comment_length};
  const uint64_t bytes[] = {nodes, nodes, nodes, nodes, lines, lines};
  constexpr uint64_t kArrays = sizeof arrays / sizeof arrays[0];
  Range r[kArrays];
  uint64_t n = 0;
  for (uint64_t i = 0; i < kArrays; i++) {
    if (arrays[i] == nullptr || bytes[i] == 0) continue;
    uint64_t from = static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(arrays[i]) - t->arena.base);
    // In order of place, so that arrays carved one after the other give
    // back the pages across their borders too.
    uint64_t k = n++;
    for (; k > 0 && r[k - 1].from > from; k--) r[k] = r[k - 1];
    r[k] = Range{from, from + bytes[i]};
  }
  for (uint64_t i = 0; i < n;) {
    Range run = r[i++];
    while (i < n && r[i].from == run.to) run.to = r[i++].to;
    mem::discard(&t->arena, run.from, run.to);
  }
}

void out_raw(SourceOut* out, mem::Bytes bytes) {
  if (bytes.len != 0) append_counted(out, bytes.ptr, bytes.len);
}

void out_spaces(SourceOut* out, uint64_t n) { write_run(out, ' ', n); }

void out_indent(SourceOut* out) {
  if (out->at_line_start && out->mode == kPrintFormatted) out_spaces(out, 4 * out->indent);
  out->at_line_start = 0;
}

void out_space(SourceOut* out) {
  if (out->mode == kPrintFormatted && !out->at_line_start) write_run(out, ' ', 1);
}

void out_newline(SourceOut* out) {
  if (out->mode != kPrintFormatted) return;
  write_run(out, '\n', 1);
  out->at_line_start = 1;
}

bool move_to_position(SourceOut* out, uint64_t y, uint64_t x) { return place_at(out, y, x); }

// The general paths of the three below, out of their way, so that the
// quick path needs no registers saved.
void emit_token_general(const TreeFile* t, SourceOut* out, mem::Bytes text, TreeNode node, uint32_t p) {
  if (node != kNoTreeNode && put_faithful_token(t, out, false, text.ptr, 0, text.len, node, p)) return;
  put_token(t, out, false, text.ptr, 0, text.len, node, p);
}

void emit_word_general(const TreeFile* t, SourceOut* out, TokenWord w, TreeNode node, uint32_t p) {
  if (node != kNoTreeNode && put_faithful_token(t, out, true, nullptr, w.bytes, w.len, node, p)) return;
  put_token(t, out, true, nullptr, w.bytes, w.len, node, p);
}

void emit_node_text_general(const TreeFile* t, SourceOut* out, TreeNode node, uint32_t p) {
  mem::Bytes text = tree_node_text(t, node);
  if (text.len == 0) return;
  if (out->quick_tree != 0 && out->pending_node != kNoPending) {
    // The first token of an expression statement of a quick print: the
    // statement's position met (a token with a node keeps its own), then
    // the short path as for any other token.
    meet_pending(t, out, text.ptr[0], text.len, &node, &p);
    if (put_quick_token(t, out, QuickBytes::OwnText, nullptr, 0, 0, node, p)) return;
  }
  if (put_faithful_token(t, out, false, text.ptr, 0, text.len, node, p)) return;
  put_token(t, out, false, text.ptr, 0, text.len, node, p);
}

void emit_token(const TreeFile* t, SourceOut* out, mem::Bytes text, TreeNode node, uint32_t p) {
  if (text.len == 0) return;
  if (node != kNoTreeNode && put_quick_token(t, out, QuickBytes::Text, text.ptr, 0, text.len, node, p)) return;
  emit_token_general(t, out, text, node, p);
}

void emit_node_text(const TreeFile* t, SourceOut* out, TreeNode node, uint32_t p) {
  if (put_quick_token(t, out, QuickBytes::OwnText, nullptr, 0, 0, node, p)) return;
  emit_node_text_general(t, out, node, p);
}

void emit_word(const TreeFile* t, SourceOut* out, TokenWord w, TreeNode node, uint32_t p) {
  if (node != kNoTreeNode && put_quick_token(t, out, QuickBytes::Word, nullptr, w.bytes, w.len, node, p)) return;
  emit_word_general(t, out, w, node, p);
}

void print_comma(const TreeFile* t, SourceOut* out) {
  emit_unplaced_word(t, out, token_word(","));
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
