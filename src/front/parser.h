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
inline TokenKind cur(const Parser* p) { return kind_at(p, p->pos); }

// Index of the ")" that closes the "(" at token `open`, or of Eof when the
// group never closes (from the table parse_file builds).
inline uint64_t paren_close(const Parser* p, uint64_t open) {
  return open < p->paren_match_len ? (p->paren_match[open] & ~kParenHasComma) : open;
}

// Whether the group opened at token `open` holds a "," at its own level.
inline bool paren_has_comma(const Parser* p, uint64_t open) {
  return open < p->paren_match_len && (p->paren_match[open] & kParenHasComma) != 0;
}
inline bool at(const Parser* p, TokenKind k) { return cur(p) == k; }
inline uint32_t tok(const Parser* p) { return static_cast<uint32_t>(p->pos); }
// Consumes the current token; never moves past the final Eof.
inline void advance(Parser* p) {
  if (p->pos + 1 < p->token_kinds_len) p->pos += 1;
}
inline uint8_t token_flags_of(const Parser* p, TokenKind k) {
  return p->token_flags[static_cast<uint8_t>(k)];
}
// True when token t is an identifier whose text is exactly `word`.
bool token_is_word(const Parser* p, uint64_t t, mem::Bytes word);

// ---------------------------------------------------------------------------
// Building (parser.cpp). All set p->failed instead of writing past a
// capacity.

// Appends a node; 0 on overflow.
NodeIndex new_node(Parser* p, NodeKind kind, uint32_t a, uint32_t b, uint32_t c);
// Pushes a list item onto the child stack.
void push_child(Parser* p, uint32_t item);
// Moves the items pushed since `mark` into the word area as [count, items]
// and pops them. 0 when none were pushed (no words used) and on overflow.
WordIndex make_list(Parser* p, uint64_t mark);
// Takes n consecutive words; on overflow sets failed and returns the word
// capacity, which callers recognise as failure.
WordIndex reserve_words(Parser* p, uint32_t n);
// A declaration node with an extra record of k + 2 words: X[0] = attributes,
// X[1] = flags, X[2..] zero for the caller to fill. 0 on overflow.
NodeIndex new_decl_node(Parser* p, NodeKind kind, uint32_t a, uint32_t b, WordIndex attrs,
                        uint32_t flags, uint32_t k);
// Nodes with an extra record of two or three words given whole.
NodeIndex new_node2(Parser* p, NodeKind kind, uint32_t a, uint32_t b, uint32_t x0, uint32_t x1);
NodeIndex new_node3(Parser* p, NodeKind kind, uint32_t a, uint32_t b, uint32_t x0, uint32_t x1,
                    uint32_t x2);
// Word i of node n's extra record, for filling after new_decl_node.
inline void set_extra(Parser* p, NodeIndex n, uint32_t i, uint32_t v) {
  p->tree.words[p->tree.node_c[n] + i] = v;
}

// Records an error at token t.
void add_error(Parser* p, uint64_t t, ParseErrorCode code);
// Consumes the current token when it has kind k; otherwise records `code`
// at it and returns false.
bool expect(Parser* p, TokenKind k, ParseErrorCode code);
// Opens one nesting level; at kMaxParseDepth records TooDeep at the current
// token and returns false. The caller restores p->depth when the construct
// ends.
bool enter_depth(Parser* p);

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
