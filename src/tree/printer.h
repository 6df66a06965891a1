// The source printer: a TreeFile back to source text, in one of two modes.
// Formatted (0): a layout of its own, four blanks per nesting level, one
// declaration, statement, field or variant per line, comment lines above
// their construct. Faithful (1): every token with a recorded position is
// placed at that line and column as far as a budget of extra characters
// allows; no layout of its own and no comments, so that a diagnostic at a
// printed token points where the token stood in the source.
//
// Besides the text the printer keeps a token list, one entry per emitted
// token (and one 0 per lexer token of an asm body): 0, or the token's node
// id with bit 31 set when the node has no recorded position for it.
//
// This file holds the output machinery; tree/constructs.cpp says what each
// node kind prints.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/mem.h"
#include "tree/tree_file.h"

namespace tree {

inline constexpr uint8_t kPrintFormatted = 0;
inline constexpr uint8_t kPrintFaithful = 1;
// Bit 31 of a token list entry: the node has no recorded position there.
inline constexpr uint32_t kTokenWithoutPlace = 0x80000000;
// Faithful placement refuses lines above this and columns above 4096.
inline constexpr uint64_t kMaxPlacedLine = 0x1000000;
inline constexpr uint64_t kMaxPlacedColumn = 4096;
inline constexpr uint64_t kNoPending = 0xFFFFFFFF;

struct SourceOut {
  mem::Buffer text;    // bytes
  mem::Buffer tokens;  // u32 per emitted token
  uint8_t mode;
  // The next token writes the indentation first.
  uint8_t at_line_start;
  // An append failed; never cleared.
  uint8_t failed;
  // A statement's leading "(" was put back; its ")" is owed.
  uint8_t paren_open;
  // The node (and position) whose recorded place the next token may take.
  uint64_t pending_node;
  uint64_t pending_position;
  uint64_t line;
  // The text's length where the output's line begins (after its line
  // feed). The column and the last byte written are not kept but read off
  // the text (source_out_column, source_out_last_byte): a token then
  // stores neither, and most tokens write no line feed.
  uint64_t line_begin;
  uint64_t indent;
  // Extra line feeds and blanks faithful placement may still write.
  uint64_t slack;
  // A faithful print of a tree read from a stream (its fields in its
  // records, its positions from its spans), set by print_source.
  uint8_t quick_tree;
  // quick_tree while no statement position is pending: most tokens of a
  // node then take a short path.
  uint8_t quick;
  // The short paths (put_quick_token, emit_unplaced_word) may write tokens
  // without testing the room in the buffers or the slack while the token
  // list is shorter than this: set by refill_quick_tokens, and 0 after any
  // other write and while `quick` is 0, so that one test per token stands
  // for those three. A bound on the list's length rather than a count of
  // tokens left: the short paths store the length anyway, and a count
  // would cost each token a store of its own.
  uint64_t quick_end;
};

// The output's column: 1 at the start of a line, 1 more for each byte
// after it.
inline uint64_t source_out_column(const SourceOut* out) { return out->text.length - out->line_begin + 1; }

// The text's last byte, 0 while it is empty.
inline uint8_t source_out_last_byte(const SourceOut* out) {
  return out->text.length == 0 ? 0 : *mem::at<uint8_t>(out->text, out->text.length - 1);
}

// A statement position the next token may take (set_pending), or none
// any more.
inline void set_pending(SourceOut* out, uint64_t node, uint64_t position) {
  out->pending_node = node;
  out->pending_position = position;
  out->quick = 0;
  out->quick_end = 0;
}

inline void clear_pending(SourceOut* out) {
  out->pending_node = kNoPending;
  out->quick = out->quick_tree;
}

// Prints the whole file into a zeroed SourceOut, or one whose buffers
// source_out_init made for this tree; `stream_size` (the bytes of the
// stream the tree came from) sets the faithful slack. False when an append
// failed; the caller releases the buffers in every case.
bool print_source(const TreeFile* t, uint8_t mode, uint64_t stream_size, SourceOut* out);

// print_source in steps, for a caller that acts between the root's
// declarations: print_source_begin sets the SourceOut up as print_source
// does (false when its buffers cannot be had), then print_decls over the
// root's slot 0 prints the file, and `failed` stays 0 when every append
// succeeded.
bool print_source_begin(const TreeFile* t, uint8_t mode, uint64_t stream_size, SourceOut* out);

// Makes the text and token buffers print_source would make for the tree in
// a zeroed SourceOut (64 bytes and 4 tokens a node to start with), so that
// a caller can put pages into them first. False when either cannot be had;
// the caller releases the buffers in every case.
bool source_out_init(const TreeFile* t, SourceOut* out);

void source_out_release(SourceOut* out);

// Gives back the pages of the arrays of a tree that faithful printing never
// reads: each node's comment lines, the ends of the spans (unless the tree
// computes its token positions from them) and the comment line table. Whole pages inside them go back to the system, so that
// what is printed next can take them instead of fresh ones; those arrays read
// as zero afterwards, and the tree is then fit only for faithful printing
// and tree_file_free.
void release_unprinted_arrays(TreeFile* t);

// A token of 1 to 8 bytes without line feeds (a keyword or punctuation)
// held in a word, its first byte lowest.
struct TokenWord {
  uint64_t bytes;
  uint64_t len;
};

template <uint64_t N>
constexpr TokenWord token_word(const char (&s)[N]) {
  static_assert(N >= 2 && N <= 9, "a token word holds 1 to 8 bytes");
  uint64_t bytes = 0;
  for (uint64_t i = 0; i + 1 < N; i++) bytes |= uint64_t{static_cast<uint8_t>(s[i])} << (8 * i);
  return TokenWord{bytes, N - 1};
}

// Byte classes of the separation rule (needs_space), one table lookup per
// token instead of searching the operator lists.
inline constexpr uint8_t kWordByte = 1;
// Forms an operator with a following "=" (+= == := ..= and the rest).
inline constexpr uint8_t kJoinsEquals = 2;
// Forms a token when doubled (&& || << >> :: .. and the "//" of a comment).
inline constexpr uint8_t kJoinsItself = 4;

struct ByteClasses {
  uint8_t of[256];
};

constexpr ByteClasses make_byte_classes() {
  ByteClasses c{};
  for (int b = 0; b < 256; b++) {
    bool word = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
    c.of[b] = word ? kWordByte : 0;
  }
  for (const char* p = "+-*/%&|^!<=>:."; *p != 0; p++) c.of[static_cast<uint8_t>(*p)] |= kJoinsEquals;
  for (const char* p = "&|<>:./"; *p != 0; p++) c.of[static_cast<uint8_t>(*p)] |= kJoinsItself;
  return c;
}

inline constexpr ByteClasses kByteClasses = make_byte_classes();

// True when a blank must stand between a token ending in byte a and one
// starting with byte b, lest they lex as one token. Inline, so that a
// token word's known first byte folds most of it away.
inline bool needs_space(uint8_t a, uint8_t b) {
  uint8_t ca = kByteClasses.of[a];
  uint8_t cb = kByteClasses.of[b];
  if ((ca & cb & kWordByte) != 0) return true;
  if (b == '=' && (ca & kJoinsEquals) != 0) return true;
  // b's class rather than a's: the same byte, and known with b.
  return a == b && (cb & kJoinsItself) != 0;
}

inline bool is_word_byte(uint8_t b) { return (kByteClasses.of[b] & kWordByte) != 0; }

// binary_precedence by table, inline, for the printer's every BINARY: the
// level of a one-byte operator by its byte; of a two-byte one by its first
// byte when the second is the one that byte pairs with (|| && == != <= >=);
// a range ("..", "..=") by its first byte; every other text 5.
struct OperatorLevels {
  uint8_t one[256];
  uint8_t second[256];
  uint8_t two[256];
};

constexpr OperatorLevels make_operator_levels() {
  OperatorLevels l{};
  for (int b = 0; b < 256; b++) l.one[b] = 5;
  l.one[static_cast<uint8_t>('.')] = 0;
  for (const char* p = "<>"; *p != 0; p++) l.one[static_cast<uint8_t>(*p)] = 3;
  for (const char* p = "+-|^"; *p != 0; p++) l.one[static_cast<uint8_t>(*p)] = 4;
  l.second[static_cast<uint8_t>('|')] = '|';
  l.two[static_cast<uint8_t>('|')] = 1;
  l.second[static_cast<uint8_t>('&')] = '&';
  l.two[static_cast<uint8_t>('&')] = 2;
  for (const char* p = "=!<>"; *p != 0; p++) {
    l.second[static_cast<uint8_t>(*p)] = '=';
    l.two[static_cast<uint8_t>(*p)] = 3;
  }
  return l;
}

inline constexpr OperatorLevels kOperatorLevels = make_operator_levels();

// The same level as binary_precedence (tree/schema.h) for every text.
inline uint8_t binary_level(mem::Bytes op) {
  if (op.len == 0) return 5;
  uint8_t c0 = op.ptr[0];
  if (op.len == 1) return kOperatorLevels.one[c0];
  if (c0 == '.') return 0;
  if (op.len != 2) return 5;
  uint8_t want = kOperatorLevels.second[c0];
  return want != 0 && op.ptr[1] == want ? kOperatorLevels.two[c0] : 5;
}

// Bytes a token, gap or run may store past its end (they lie past the
// length, to be overwritten): room is checked for that many more.
inline constexpr uint64_t kRunOverhang = 16;

// The room put_quick_token needs before a token: at most 8 line feeds, 32
// stored blanks and 16 token bytes, and the overhang.
inline constexpr uint64_t kQuickTokenRoom = 8 + 32 + 16 + kRunOverhang;
// The most one token of a short path adds to the text (8 line feeds, 31
// blanks, 16 bytes) and takes from the slack (the line feeds and blanks).
inline constexpr uint64_t kQuickTokenBytes = 8 + 31 + 16;
inline constexpr uint64_t kQuickTokenSlack = 8 + 31;

// Sets quick_end for the state now and returns the tokens it allows past
// the list's length: 0 unless `quick`, the text holds a byte (the short
// paths read the last one without a test) and the
// output's line is at most kMaxPlacedLine; otherwise as many tokens as can each find kQuickTokenRoom bytes of room,
// an entry of the token list and kQuickTokenSlack of slack when those
// before took the most they can (0 when not even one can: the general
// path then grows the buffers or refuses the move).
[[gnu::noinline]] uint64_t refill_quick_tokens(SourceOut* out);

// The primitives the construct printers use. emit_token writes a token
// (nothing when it is empty), which may hold line feeds, claiming position
// p of `node` (kNoTreeNode: none); emit_word the same for a token word.
void emit_token(const TreeFile* t, SourceOut* out, mem::Bytes text, TreeNode node, uint32_t p);
void emit_word(const TreeFile* t, SourceOut* out, TokenWord w, TreeNode node, uint32_t p);
// emit_token of the node's own text.
void emit_node_text(const TreeFile* t, SourceOut* out, TreeNode node, uint32_t p);

// emit_word for a token without node, its common case inline: no
// statement position pending, no indentation owed, room in both buffers.
// About half the tokens of a program are such.
[[gnu::always_inline]] inline void emit_unplaced_word(const TreeFile* t, SourceOut* out, TokenWord w) {
  // A short path's token needs less room than put_quick_token's (at most
  // a blank and 8 bytes, with the overhang) and no slack; `quick` also
  // means no position pending and no indentation owed (faithful mode).
  uint64_t entries = out->tokens.length;
  if (entries >= out->quick_end &&
      (out->pending_node != kNoPending || out->at_line_start != 0 ||
       out->text.capacity - out->text.length < w.len + kRunOverhang || entries == out->tokens.capacity)) {
    emit_word(t, out, w, kNoTreeNode, 0);
    return;
  }
  uint64_t length = out->text.length;
  uint8_t* to = mem::at<uint8_t>(out->text, length);
  uint8_t before = length == 0 ? 0 : to[-1];
  uint64_t blank = needs_space(before, static_cast<uint8_t>(w.bytes)) ? 1 : 0;
  // The blank is overwritten when not wanted; the word's store of eight
  // lands in the room checked, its bytes past the length overwritten later.
  to[0] = ' ';
  std::memcpy(to + blank, &w.bytes, 8);
  out->text.length = length + blank + w.len;
  mem::at<uint32_t>(out->tokens, 0)[entries] = 0;
  out->tokens.length = entries + 1;
}

// The kinds whose position 1 is a name that ends the span (a field access,
// an enum literal, the name after a type path's last dot), as bits by kind
// number (tree/printer.cpp checks them against the node kinds).
inline constexpr uint64_t kSpanEndNameKinds = uint64_t{1} << 9 | uint64_t{1} << 15 | uint64_t{1} << 16;
inline constexpr uint32_t kTypeNameKindNumber = 16;

// Asks for the cache line `bytes` past p, which may lie past the end of
// p's array (a prefetch never faults): an address by integer arithmetic.
[[gnu::always_inline]] inline void prefetch_ahead(const void* p, uint64_t bytes) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + bytes));
}

// How far past a token's record put_quick_token asks for the stream's
// bytes: 4 KiB made the faithful print of a 10 MiB program about a quarter
// faster, 512 bytes three quarters as much, 8 KiB no more (the records run
// about 7 bytes a byte printed).
inline constexpr uint64_t kRecordPrefetchAhead = 4096;

// Where put_quick_token takes a token's bytes from.
// LeafText is OwnText at position 0 of a node whose kind the caller knows
// to start its span (a name or a literal): no kind test.
enum class QuickBytes : uint8_t { OwnText, LeafText, Word, Text };

// put_faithful_token in a quick print (SourceOut::quick) for its common
// cases: a position at the start of the node's span, a name that ends it,
// or a BLOCK's "{", which has none; a place the output can move to with at
// most 8 line feeds and 31 blanks; a token of 1 to 16 bytes; and room in
// both buffers. Everything is read before the first byte is stored, which
// may alias any of it, so that no field is loaded twice. False, nothing
// written, in every other case, which the general path then takes from the
// same state. The token is the node's own text, the bytes of `word`, or the
// n bytes at `text`. A tree read from a stream was validated: a token of it
// holds no line feed (only an asm body may, which out_raw writes).
[[gnu::always_inline]] inline bool put_quick_token(const TreeFile* t, SourceOut* out, QuickBytes from,
                                                   const uint8_t* text, uint64_t word, uint64_t n, TreeNode node,
                                                   uint32_t p) {
  uint64_t entries = out->tokens.length;
  if (entries >= out->quick_end && refill_quick_tokens(out) == 0) return false;
  uint32_t kind = t->kind[node];
  const uint8_t* record = t->node_text + t->text_offset[node];
  // The records lie in node order, which the print follows: asking for the
  // bytes a page ahead has the record of a token a few hundred tokens on
  // in cache by then (the hardware's own prefetch stops at page ends).
  prefetch_ahead(record, kRecordPrefetchAhead);
  if (from == QuickBytes::OwnText || from == QuickBytes::LeafText) {
    text = record;
    n = mem::load_u32(record - kRecordTextLengthBack);
  }
  // The place as tree_position gives it: (0, 0) when not recorded.
  uint64_t y = 0;
  uint64_t x = 0;
  if (from == QuickBytes::LeafText || (p == 0 && ((kSpanStartKinds >> kind) & 1) != 0)) {
    y = mem::load_u32(record - kRecordStartLineBack);
    x = mem::load_u32(record - kRecordStartColumnBack);
  } else if (p == 1 && ((kSpanEndNameKinds >> kind) & 1) != 0 &&
             (from == QuickBytes::OwnText ? kind != kTypeNameKindNumber
                                          : from == QuickBytes::Text && kind == kTypeNameKindNumber &&
                                                text + n == record + mem::load_u32(record - kRecordTextLengthBack))) {
    // The name that ends the span (a field's or enum literal's own text,
    // the name after a type path's last dot): n bytes before its end, when
    // the span has a start.
    uint32_t end_column = mem::load_u32(record - kRecordEndColumnBack);
    if (mem::load_u32(record - kRecordStartLineBack) != 0 && n < end_column) {
      y = mem::load_u32(record - kRecordEndLineBack);
      x = end_column - n;
    }
  } else if (kind != kBlockKindNumber) {
    return false;
  }
  if (from != QuickBytes::Word && n - 1 >= 16) return false;
  // The budget stands for the room in both buffers and the slack.
  mem::Buffer* bytes = &out->text;
  uint64_t length = bytes->length;
  uint64_t line = out->line;
  uint64_t column = source_out_column(out);
  uint64_t feeds = 0;
  uint64_t blanks = x - column;
  uint32_t entry = t->id[node];
  // Most tokens stay on the output's line, fewer than 32 columns on. That
  // line is placeable (refill_quick_tokens gives no budget past
  // kMaxPlacedLine, and the short paths move only to placeable lines), so
  // y needs no test of its own there.
  if (((y ^ line) | (blanks >> 5)) != 0 || x > kMaxPlacedColumn) {
    if (y == 0 || x == 0) {
      blanks = 0;
      entry |= kTokenWithoutPlace;
    } else if (y > line && y - line <= 8 && x - 1 < 32 && y <= kMaxPlacedLine) {
      feeds = y - line;
      blanks = x - 1;
      // Nothing refuses the move any more: the new line is stored here,
      // before any byte, rather than for every token.
      out->line = y;
      out->line_begin = length + feeds;
    } else {
      // gap_to's other moves and refusals: the general path.
      return false;
    }
  }
  // The bytes as two double words: `word` (the first 8, or all of a
  // shorter token) and `tail` (the last 8 of a longer one). A text of 8
  // bytes or fewer is read as the double word that ends with it: the bytes
  // before it are its record's, which precede every node text.
  bool longer = from != QuickBytes::Word && n > 8;
  uint64_t tail = 0;
  if (from != QuickBytes::Word) {
    if (longer) {
      word = mem::load_u64(text);
      tail = mem::load_u64(text + n - 8);
    } else {
      word = mem::load_u64(text + n - 8) >> (64 - 8 * n);
    }
  }
  uint8_t first = static_cast<uint8_t>(word);
  uint8_t* start = mem::at<uint8_t>(*bytes, 0);
  uint32_t* list = mem::at<uint32_t>(out->tokens, 0);
  uint8_t* to = start + length;
  if (feeds + blanks != 0) {
    // Eight line feeds, of which the blanks overwrite those not wanted.
    constexpr uint64_t kBlanks = 0x2020202020202020u;
    out->slack -= feeds + blanks;
    mem::store_u64(to, 0x0A0A0A0A0A0A0A0Au);
    to += feeds;
    mem::store_u64(to, kBlanks);
    mem::store_u64(to + 8, kBlanks);
    mem::store_u64(to + 16, kBlanks);
    mem::store_u64(to + 24, kBlanks);
    to += blanks;
  } else {
    // The budget is given only while the text holds a byte.
    uint64_t blank = needs_space(to[-1], first) ? 1 : 0;
    *to = ' ';
    to += blank;
  }
  mem::store_u64(to, word);
  if (longer) mem::store_u64(to + n - 8, tail);
  bytes->length = static_cast<uint64_t>(to - start) + n;
  list[entries] = entry;
  out->tokens.length = entries + 1;
  return true;
}

// emit_node_text's path when the short one is not taken.
[[gnu::noinline]] void emit_node_text_general(const TreeFile* t, SourceOut* out, TreeNode node, uint32_t p);

// emit_node_text with the short path inline, for the callers of most
// tokens (names and literals).
[[gnu::always_inline]] inline void emit_node_text_inline(const TreeFile* t, SourceOut* out, TreeNode node, uint32_t p) {
  if (!put_quick_token(t, out, QuickBytes::OwnText, nullptr, 0, 0, node, p)) emit_node_text_general(t, out, node, p);
}

// emit_token's path when the short one is not taken.
[[gnu::noinline]] void emit_token_general(const TreeFile* t, SourceOut* out, mem::Bytes text, TreeNode node, uint32_t p);

// emit_token of a token of a node with the short path inline, for the
// names of types, printed about once a statement.
[[gnu::always_inline]] inline void emit_token_inline(const TreeFile* t, SourceOut* out, mem::Bytes text, TreeNode node,
                                                     uint32_t p) {
  if (text.len == 0) return;
  if (!put_quick_token(t, out, QuickBytes::Text, text.ptr, 0, text.len, node, p)) emit_token_general(t, out, text, node, p);
}

// emit_node_text_inline of position 0 of a name or literal (a kind that
// starts its span).
[[gnu::always_inline]] inline void emit_leaf_text_inline(const TreeFile* t, SourceOut* out, TreeNode node) {
  if (!put_quick_token(t, out, QuickBytes::LeafText, nullptr, 0, 0, node, 0)) emit_node_text_general(t, out, node, 0);
}

// emit_word's path when the short one is not taken.
[[gnu::noinline]] void emit_word_general(const TreeFile* t, SourceOut* out, TokenWord w, TreeNode node, uint32_t p);

// emit_word of a token with a node, its short path inline, for the
// keywords and punctuation printed most (a call's "(", a field's ".", a
// block's "{").
[[gnu::always_inline]] inline void emit_node_word_inline(const TreeFile* t, SourceOut* out, TokenWord w, TreeNode node,
                                                         uint32_t p) {
  if (put_quick_token(t, out, QuickBytes::Word, nullptr, w.bytes, w.len, node, p)) return;
  emit_word_general(t, out, w, node, p);
}

void out_space(SourceOut* out);
void out_newline(SourceOut* out);
void print_comma(const TreeFile* t, SourceOut* out);
void print_comments(const TreeFile* t, SourceOut* out, TreeNode node);
void print_comments_through(const TreeFile* t, SourceOut* out, TreeNode node);
void out_raw(SourceOut* out, mem::Bytes bytes);
void out_spaces(SourceOut* out, uint64_t n);
void out_indent(SourceOut* out);
bool move_to_position(SourceOut* out, uint64_t line, uint64_t column);
// Appends `count` zero entries to the token list (tokens of no node).
void add_blank_entries(SourceOut* out, uint64_t count);

// The declarations of one slot (tree/constructs.cpp).
void print_decl_list(const TreeFile* t, SourceOut* out, TreeNode node, uint32_t slot);
// Declarations from..to-1 of the slot (to is cut to the slot's count), as
// print_decl_list prints them: a caller that calls it for consecutive
// ranges prints what one print_decl_list call prints.
void print_decls(const TreeFile* t, SourceOut* out, TreeNode node, uint32_t slot, uint32_t from, uint32_t to);

}  // namespace tree
