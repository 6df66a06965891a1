// Internals of the recursive-descent parser, shared by its three files:
// parser.cpp (records, node building, errors, depth, the file loop and
// recovery), parser_stmt.cpp (blocks, statements, expressions) and
// parser_decl.cpp (declarations and types). Other modules use
// front/parse_tree.h.
//
// Conventions: the current token is the one at p->pos; a parse function
// returns a node index, 0 on failure; functions returning a list return its
// word index (0 = empty) or kFailList. Every failure has recorded exactly one
// error (or set p->failed on overflow) before it returns.
#pragma once

#include <cstdint>

#include "front/parse_errors.h"
#include "front/parse_tree.h"

namespace front {

// Result of a list-returning parse function that failed.
inline constexpr uint32_t kFailList = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------
// Token access.

// Kind of token i; Eof beyond the list, so look-ahead never reads past it.
inline TokenKind kind_at(const Parser* p, uint64_t i) {
  return i < p->token_kinds_len ? p->token_kinds[i] : TokenKind::Eof;
}
// The current token needs no bound check: parse_file starts only on a
// non-empty list and advance never moves past its last token.
inline TokenKind cur(const Parser* p) { return p->token_kinds[p->pos]; }

// The group a "(" opens, as the look-aheads see it: the ")" that closes it
// (level counting from the "(") or the Eof that ends the scan, and whether a
// "," stands directly inside it.
struct ParenGroup {
  uint64_t close;
  bool has_comma;
};

// Groups that close within this many tokens are scanned on the spot.
inline constexpr uint64_t kParenScanLimit = 64;

// The group opened at token `open` (a token that is no "(" gives itself and
// no comma). A short group is scanned; the first long one fills a table for
// every "(" from there to the end of the file in one pass, and later groups
// are read from it, so the look-aheads stay linear on any input: a scan per
// long group made inputs with many of them quadratic. The table shares the
// error positions array (see paren_group in parser.cpp).
ParenGroup paren_group(Parser* p, uint64_t open);
inline uint64_t paren_close(Parser* p, uint64_t open) { return paren_group(p, open).close; }
inline bool paren_has_comma(Parser* p, uint64_t open) { return paren_group(p, open).has_comma; }
inline bool at(const Parser* p, TokenKind k) { return cur(p) == k; }
inline uint32_t tok(const Parser* p) { return static_cast<uint32_t>(p->pos); }
// Consumes the current token; never moves past the final Eof.
inline void advance(Parser* p) {
  if (p->pos + 1 < p->token_kinds_len) p->pos += 1;
}
// parse_file parses only a list whose last token is Eof, so a current token
// that is not Eof has a next one. These two rely on that and check no bound:
// for callers that have just seen the current token's kind.
// Consumes the current token, which is not Eof.
inline void step(Parser* p) { p->pos += 1; }
// Kind of the token after the current one, which is not Eof.
inline TokenKind next_kind(const Parser* p) { return p->token_kinds[p->pos + 1]; }
inline uint8_t token_flags_of(const Parser* p, TokenKind k) {
  return p->token_flags[static_cast<uint8_t>(k)];
}
// True when token t is an identifier whose text is exactly `word`.
bool token_is_word(const Parser* p, uint64_t t, mem::Bytes word);

// ---------------------------------------------------------------------------
// Building (parser.cpp). All set p->failed instead of writing past a
// capacity.

// Appends a node; 0 on overflow.
inline NodeIndex new_node(Parser* p, NodeKind kind, uint32_t a, uint32_t b, uint32_t c) {
  ParseTree* t = &p->tree;
  uint64_t n = t->node_count;
  if (n >= p->node_limit) [[unlikely]] {
    p->failed = 1;
    return 0;
  }
  t->node_kinds[n] = kind;
  t->node_a[n] = a;
  t->node_b[n] = b;
  t->node_c[n] = c;
  t->node_count = n + 1;
  return static_cast<NodeIndex>(n);
}
// Pushes a list item onto the child stack.
inline void push_child(Parser* p, uint32_t item) {
  if (p->child_count >= p->child_capacity) [[unlikely]] {
    p->failed = 1;
    return;
  }
  p->child_stack[p->child_count++] = item;
}
// Lists of at most this many items are copied without a loop (make_list).
inline constexpr uint64_t kShortList = 4;
// Moves the items pushed since `mark` into the word area as [count, items]
// and pops them. 0 when none were pushed (no words used) and on overflow.
inline WordIndex make_list(Parser* p, uint64_t mark) {
  if (p->child_count <= mark) {
    p->child_count = mark;
    return 0;
  }
  ParseTree* t = &p->tree;
  uint64_t n = p->child_count - mark;
  p->child_count = mark;
  if (n + 1 > t->words_capacity - t->words_used) [[unlikely]] {
    p->failed = 1;
    return 0;
  }
  uint64_t at_word = t->words_used;
  uint32_t* to = t->words + at_word;
  const uint32_t* from = p->child_stack + mark;
  to[0] = static_cast<uint32_t>(n);
  // Most lists hold a few items. Those are copied as a fixed block of
  // kShortList words: the stale stack entries above the top land in free
  // words past the list, and no loop exit that depends on the length is
  // left to mispredict. Longer lists, or a block that would not fit in
  // either array, take the loop.
  if (n <= kShortList && at_word + 1 + kShortList <= t->words_capacity &&
      mark + kShortList <= p->child_capacity) [[likely]] {
    for (uint64_t i = 0; i < kShortList; ++i) to[i + 1] = from[i];
  } else {
    for (uint64_t i = 0; i < n; ++i) to[i + 1] = from[i];
  }
  t->words_used = at_word + n + 1;
  return static_cast<WordIndex>(at_word);
}
// make_list of the single item `item` pushed and popped at once.
inline WordIndex single_list(Parser* p, uint32_t item) {
  ParseTree* t = &p->tree;
  if (p->child_count >= p->child_capacity || 2 > t->words_capacity - t->words_used) [[unlikely]] {
    p->failed = 1;
    return 0;
  }
  uint64_t at_word = t->words_used;
  t->words[at_word] = 1;
  t->words[at_word + 1] = item;
  t->words_used = at_word + 2;
  return static_cast<WordIndex>(at_word);
}
// Takes n consecutive words; on overflow sets failed and returns the word
// capacity, which callers recognise as failure.
inline WordIndex reserve_words(Parser* p, uint32_t n) {
  ParseTree* t = &p->tree;
  if (n > t->words_capacity - t->words_used) [[unlikely]] {
    p->failed = 1;
    return static_cast<WordIndex>(t->words_capacity);
  }
  uint64_t at_word = t->words_used;
  t->words_used += n;
  return static_cast<WordIndex>(at_word);
}
// A declaration node with an extra record of k + 2 words: X[0] = attributes,
// X[1] = flags, X[2..] zero for the caller to fill. 0 on overflow.
NodeIndex new_decl_node(Parser* p, NodeKind kind, uint32_t a, uint32_t b, WordIndex attrs,
                        uint32_t flags, uint32_t k);
// Nodes with an extra record of two or three words given whole.
inline NodeIndex new_node2(Parser* p, NodeKind kind, uint32_t a, uint32_t b, uint32_t x0,
                           uint32_t x1) {
  WordIndex x = reserve_words(p, 2);
  if (x >= p->tree.words_capacity) [[unlikely]] return 0;
  uint32_t* w = p->tree.words + x;
  w[0] = x0;
  w[1] = x1;
  return new_node(p, kind, a, b, x);
}
inline NodeIndex new_node3(Parser* p, NodeKind kind, uint32_t a, uint32_t b, uint32_t x0,
                           uint32_t x1, uint32_t x2) {
  WordIndex x = reserve_words(p, 3);
  if (x >= p->tree.words_capacity) [[unlikely]] return 0;
  uint32_t* w = p->tree.words + x;
  w[0] = x0;
  w[1] = x1;
  w[2] = x2;
  return new_node(p, kind, a, b, x);
}
// Word i of node n's extra record, for filling after new_decl_node.
inline void set_extra(Parser* p, NodeIndex n, uint32_t i, uint32_t v) {
  p->tree.words[p->tree.node_c[n] + i] = v;
}

// Records an error at token t.
void add_error(Parser* p, uint64_t t, ParseErrorCode code);
// Consumes the current token when it has kind k (never Eof); otherwise
// records `code` at it and returns false.
inline bool expect(Parser* p, TokenKind k, ParseErrorCode code) {
  if (at(p, k)) [[likely]] {
    step(p);
    return true;
  }
  add_error(p, p->pos, code);
  return false;
}
// Opens one nesting level; at kMaxParseDepth records TooDeep at the current
// token and returns false. The caller restores p->depth when the construct
// ends.
inline bool enter_depth(Parser* p) {
  if (p->depth >= kMaxParseDepth) [[unlikely]] {
    add_error(p, p->pos, ParseErrorCode::TooDeep);
    return false;
  }
  p->depth += 1;
  return true;
}

// Generic bookkeeping: marks token t as the start of a generic construct.
void mark_generic(Parser* p, uint64_t t);
// Counts one generic construct; `aux` for every kind but a bare `$T` type.
inline void count_generic(Parser* p, bool aux) {
  p->generic_count += 1;
  if (aux) p->generic_aux += 1;
}

// ---------------------------------------------------------------------------
// Declarations and types (parser_decl.cpp).

// decl := attrs [pub] (const | fn | rec | union | enum | use | ext fn | when | test | bench)
NodeIndex parse_decl(Parser* p);
// attrs := { "@" name [ "(" [expr {"," expr}] ")" ] }
WordIndex parse_attrs(Parser* p);
// type := primary { "fn" "(" [[wr|out] type {"," ...}] ")" }
NodeIndex parse_type(Parser* p);
// primary := name{"."name}[type-args] | "$"name | (name|rec|enum) "$"name | compound
NodeIndex parse_type_primary(Parser* p);

// ---------------------------------------------------------------------------
// Statements and expressions (parser_stmt.cpp).

// block := "{" {stmt} "}"  (BLOCK a = the "{", or 0 when clear_a)
NodeIndex parse_block(Parser* p, bool clear_a);
inline NodeIndex parse_body_block(Parser* p) { return parse_block(p, true); }
NodeIndex parse_stmt(Parser* p);
// expr := binary(1) [(".." | "..=") binary(1)]
NodeIndex parse_expr(Parser* p);
// args := [ [wr|out] [".."] (expr | type) {"," ...} [","] ] ")"
// Called after the "(" is consumed; kFailList on failure.
WordIndex parse_call_args(Parser* p);

}  // namespace front
