// The parser framework: the tree and parser records, node and list building,
// error recording, the nesting limit, the loop over top-level declarations
// and the recovery after a failed one.
#include <cstring>

#include "front/parser.h"

namespace front {

namespace {

constexpr const char* kNodeKindNames[kNodeKindCount] = {
    "NONE",
#define NODE(name, ...) #name,
#include "front/node_kinds.def"
};

// Typed allocation of `count` elements from the arena; null when refused.
template <typename T>
T* alloc_array(mem::Arena* arena, uint64_t count) {
  mem::MutBytes m = mem::alloc(arena, count * sizeof(T), alignof(T));
  return reinterpret_cast<T*>(m.ptr);
}

uint8_t idx(TokenKind k) { return static_cast<uint8_t>(k); }

void fill_token_tables(Parser* p) {
  static constexpr TokenKind kStartsType[] = {TokenKind::Ident, TokenKind::LParen, TokenKind::LBrack,
                                              TokenKind::Star,  TokenKind::Dollar, TokenKind::KwSoa,
                                              TokenKind::KwAos};
  for (TokenKind k : kStartsType) p->token_flags[idx(k)] |= kTokStartsType;
  p->token_flags[idx(TokenKind::Eq)] |= kTokAssignOp;
  for (uint32_t k = idx(TokenKind::PlusEq); k <= idx(TokenKind::ShrEq); ++k) {
    p->token_flags[k] |= kTokAssignOp;
  }
  static constexpr TokenKind kPrefix[] = {TokenKind::Minus, TokenKind::Bang, TokenKind::Tilde,
                                          TokenKind::Amp, TokenKind::Star};
  for (TokenKind k : kPrefix) p->token_flags[idx(k)] |= kTokPrefixOp;
  static constexpr TokenKind kKeywordStmt[] = {
      TokenKind::KwIf,    TokenKind::KwElse, TokenKind::KwElif, TokenKind::KwFor, TokenKind::KwMatch,
      TokenKind::KwBrk,   TokenKind::KwNxt,  TokenKind::KwRet,  TokenKind::KwDefer, TokenKind::KwVec,
      TokenKind::KwPar,   TokenKind::KwWhen, TokenKind::KwAsm,  TokenKind::LBrace, TokenKind::Semi};
  for (TokenKind k : kKeywordStmt) p->token_flags[idx(k)] |= kTokKeywordStmt;
  static constexpr TokenKind kPostfix[] = {TokenKind::LParen, TokenKind::LBrack, TokenKind::Dot};
  for (TokenKind k : kPostfix) p->token_flags[idx(k)] |= kTokPostfixOp;
  static constexpr TokenKind kTypeArg[] = {TokenKind::LBrack, TokenKind::KwSoa, TokenKind::KwAos,
                                           TokenKind::Dollar};
  for (TokenKind k : kTypeArg) p->token_flags[idx(k)] |= kTokStartsTypeArg | kTokArgPrefix;
  static constexpr TokenKind kArgPrefix[] = {TokenKind::KwWr, TokenKind::KwOut, TokenKind::DotDot};
  for (TokenKind k : kArgPrefix) p->token_flags[idx(k)] |= kTokArgPrefix;

  p->after_name[idx(TokenKind::Ident)] = 1;
  p->after_name[idx(TokenKind::KwFn)] = 1;
  p->after_name[idx(TokenKind::ColonEq)] = 2;
  p->after_name[idx(TokenKind::ColonColon)] = 3;
  p->after_name[idx(TokenKind::Dot)] = 4;

  p->precedence[idx(TokenKind::PipePipe)] = 1;
  p->precedence[idx(TokenKind::AmpAmp)] = 2;
  static constexpr TokenKind kCompare[] = {TokenKind::EqEq, TokenKind::BangEq, TokenKind::Lt,
                                           TokenKind::LtEq, TokenKind::Gt,     TokenKind::GtEq};
  for (TokenKind k : kCompare) p->precedence[idx(k)] = 3;
  static constexpr TokenKind kAdd[] = {TokenKind::Plus, TokenKind::Minus, TokenKind::Pipe,
                                       TokenKind::Caret};
  for (TokenKind k : kAdd) p->precedence[idx(k)] = 4;
  static constexpr TokenKind kMul[] = {TokenKind::Star, TokenKind::Slash, TokenKind::Percent,
                                       TokenKind::Shl,  TokenKind::Shr,   TokenKind::Amp};
  for (TokenKind k : kMul) p->precedence[idx(k)] = 5;
  for (uint32_t k = 0; k < 256; ++k) p->after_leaf[k] = p->precedence[k];
  p->after_leaf[idx(TokenKind::DotDot)] = kAfterLeafRange;
  p->after_leaf[idx(TokenKind::DotDotEq)] = kAfterLeafRange;
  for (TokenKind k : kPostfix) p->after_leaf[idx(k)] = kAfterLeafPostfix;

  p->leaf_kind[idx(TokenKind::Ident)] = static_cast<uint8_t>(NodeKind::IDENT);
  p->leaf_kind[idx(TokenKind::Int)] = static_cast<uint8_t>(NodeKind::INT);
  p->leaf_kind[idx(TokenKind::Float)] = static_cast<uint8_t>(NodeKind::FLOAT);
  p->leaf_kind[idx(TokenKind::Str)] = static_cast<uint8_t>(NodeKind::STR);
  p->leaf_kind[idx(TokenKind::Char)] = static_cast<uint8_t>(NodeKind::CHAR);
  p->leaf_kind[idx(TokenKind::KwTrue)] = static_cast<uint8_t>(NodeKind::TRUE);
  p->leaf_kind[idx(TokenKind::KwFalse)] = static_cast<uint8_t>(NodeKind::FALSE);
  p->leaf_kind[idx(TokenKind::KwNil)] = static_cast<uint8_t>(NodeKind::NIL);
}

// The number of nodes every node array has room for.
uint64_t node_limit_of(const ParseTree* t) {
  uint64_t m = t->node_kinds_capacity;
  if (t->node_a_capacity < m) m = t->node_a_capacity;
  if (t->node_b_capacity < m) m = t->node_b_capacity;
  if (t->node_c_capacity < m) m = t->node_c_capacity;
  return m;
}

// Brace depth after token k, starting from `depth`; a "}" at depth 0 stays 0.
uint64_t brace_step(uint64_t depth, TokenKind k) {
  if (k == TokenKind::LBrace) return depth + 1;
  if (k == TokenKind::RBrace && depth > 0) return depth - 1;
  return depth;
}

// After a failed top-level declaration: skip through the next "}" or ";" at
// brace depth 0 (counting the braces the declaration already consumed) that
// is not followed by `else` or `elif`, or up to Eof, which stays current.
void parse_recover(Parser* p) {
  uint64_t depth = 0;
  for (uint64_t t = p->decl_start; t < p->pos; ++t) depth = brace_step(depth, kind_at(p, t));
  while (!at(p, TokenKind::Eof)) {
    TokenKind k = cur(p);
    advance(p);
    depth = brace_step(depth, k);
    if (depth == 0 && (k == TokenKind::RBrace || k == TokenKind::Semi)) {
      TokenKind next = cur(p);
      if (next != TokenKind::KwElse && next != TokenKind::KwElif) return;
    }
  }
}

}  // namespace

const char* node_kind_name(NodeKind kind) {
  uint32_t k = static_cast<uint32_t>(kind);
  return k < kNodeKindCount ? kNodeKindNames[k] : "?";
}

bool token_is_word(const Parser* p, uint64_t t, mem::Bytes word) {
  if (kind_at(p, t) != TokenKind::Ident || t >= p->token_starts_len || t >= p->token_ends_len) {
    return false;
  }
  uint32_t s = p->token_starts[t];
  uint32_t e = p->token_ends[t];
  if (e < s || e > p->text_len) return false;
  return mem::eq(mem::Bytes{p->text + s, e - s}, word);
}

bool parse_tree_init(ParseTree* tree, mem::Arena* arena, uint64_t n) {
  std::memset(tree, 0, sizeof(*tree));
  uint64_t nodes = n + 8;
  uint64_t words = 2 * n + 32;
  NodeKind* kinds = alloc_array<NodeKind>(arena, nodes);
  uint32_t* a = alloc_array<uint32_t>(arena, nodes);
  uint32_t* b = alloc_array<uint32_t>(arena, nodes);
  uint32_t* c = alloc_array<uint32_t>(arena, nodes);
  uint32_t* w = alloc_array<uint32_t>(arena, words);
  if (!kinds || !a || !b || !c || !w) return false;
  tree->node_kinds = kinds;
  tree->node_kinds_capacity = nodes;
  tree->node_a = a;
  tree->node_a_capacity = nodes;
  tree->node_b = b;
  tree->node_b_capacity = nodes;
  tree->node_c = c;
  tree->node_c_capacity = nodes;
  tree->words = w;
  tree->words_capacity = words;
  return true;
}

bool parser_init(Parser* p, mem::Arena* arena, uint64_t n) {
  p->pos = 0;
  p->text = nullptr;
  p->text_len = 0;
  p->errors.count = 0;
  p->failed = 0;
  if (n >= kMaxParseTokens) return false;
  if (!parse_tree_init(&p->tree, arena, n)) return false;
  uint64_t entries = n + 8;
  p->child_stack = alloc_array<uint32_t>(arena, entries);
  p->errors.positions = alloc_array<uint32_t>(arena, entries);
  p->errors.codes = alloc_array<uint32_t>(arena, entries);
  p->generic_marks = alloc_array<uint8_t>(arena, entries);
  if (!p->child_stack || !p->errors.positions || !p->errors.codes || !p->generic_marks) {
    return false;
  }
  p->node_limit = node_limit_of(&p->tree);
  p->paren_table_from = kNoParenTable;
  p->child_capacity = entries;
  p->child_count = 0;
  p->errors.positions_capacity = entries;
  p->errors.codes_capacity = entries;
  p->generic_marks_len = entries;
  fill_token_tables(p);
  return true;
}

NodeIndex new_decl_node(Parser* p, NodeKind kind, uint32_t a, uint32_t b, WordIndex attrs,
                        uint32_t flags, uint32_t k) {
  WordIndex x = reserve_words(p, k + 2);
  if (x >= p->tree.words_capacity) return 0;
  uint32_t* w = p->tree.words + x;
  w[0] = attrs;
  w[1] = flags;
  // A reused parser (warm benchmark runs) finds old words here.
  for (uint32_t i = 2; i < k + 2; ++i) w[i] = 0;
  return new_node(p, kind, a, b, x);
}

void add_error(Parser* p, uint64_t t, ParseErrorCode code) {
  ParseErrors* e = &p->errors;
  if (e->count >= e->positions_capacity || e->count >= e->codes_capacity) {
    p->failed = 1;
    return;
  }
  e->positions[e->count] = static_cast<uint32_t>(t);
  e->codes[e->count] = static_cast<uint32_t>(code);
  e->count += 1;
}

void mark_generic(Parser* p, uint64_t t) {
  if (t >= p->generic_marks_len) {
    p->failed = 1;
    return;
  }
  p->generic_marks[t] = 1;
}

namespace {

// Bit of a look-ahead table entry set when the group holds a "," at its own
// level; the rest is the token index of its end (below 2^30).
constexpr uint32_t kParenHasComma = 0x80000000u;
constexpr uint32_t kParenIndex = ~kParenHasComma;

// Scans the group opened at token `open` for at most `limit` tokens. False
// when it runs longer; a missing Eof ends it at the token count.
bool scan_group(Parser* p, uint64_t open, uint64_t limit, ParenGroup* out) {
  uint64_t n = p->token_kinds_len;
  uint64_t end = limit < n - open ? open + limit : n;
  uint64_t level = 0;
  bool comma = false;
  uint64_t i = open;
  for (; i < end; ++i) {
    TokenKind k = p->token_kinds[i];
    if (k == TokenKind::LParen) {
      level += 1;
    } else if (k == TokenKind::RParen) {
      if (--level == 0) break;
    } else if (k == TokenKind::Comma) {
      if (level == 1) comma = true;
    } else if (k == TokenKind::Eof) {
      break;
    }
  }
  p->lookahead_steps += i - open;
  if (i == end && end < n) return false;
  *out = ParenGroup{i, comma};
  return true;
}

// Fills the table entry of every "(" from token `from` to the end in one
// pass. While a group is open its entry links to the enclosing open group
// (all ones for none), so the array is its own stack; a ")" with no group
// open closes nothing, as a scan from any "(" never sees it. A "(" still open
// at the end gets the Eof (or the token count when there is none).
void fill_paren_table(Parser* p, uint64_t from) {
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  uint32_t* table = p->errors.positions;
  uint64_t n = p->token_kinds_len;
  uint32_t top = kNone;
  uint32_t top_comma = 0;
  uint64_t i = from;
  for (; i < n; ++i) {
    TokenKind k = p->token_kinds[i];
    if (k == TokenKind::Eof) break;
    if (k == TokenKind::LParen) {
      table[i] = top | top_comma;
      top = static_cast<uint32_t>(i);
      top_comma = 0;
    } else if (k == TokenKind::RParen && top != kNone) {
      uint32_t link = table[top];
      table[top] = static_cast<uint32_t>(i) | top_comma;
      top = link == kNone ? kNone : (link & kParenIndex);
      top_comma = link == kNone ? 0 : (link & kParenHasComma);
    } else if (k == TokenKind::Comma) {
      top_comma = kParenHasComma;
    }
  }
  p->lookahead_steps += i - from;
  while (top != kNone) {
    uint32_t link = table[top];
    table[top] = static_cast<uint32_t>(i) | top_comma;
    top = link == kNone ? kNone : (link & kParenIndex);
    top_comma = link == kNone ? 0 : (link & kParenHasComma);
  }
  p->paren_table_from = from;
}

}  // namespace

// The table lives in the error positions array. Errors fill that array from
// slot 0 in strictly increasing token order (at most one per top-level
// declaration, each at or before the current token, and recovery consumes at
// least one token), so while the error count is at most t, slot t has not
// been written since the table was filled; the look-aheads ask about tokens
// at or after the current one, so the entries they read are intact. An entry
// is read only under that condition; otherwise the group is scanned.
ParenGroup paren_group(Parser* p, uint64_t open) {
  if (kind_at(p, open) != TokenKind::LParen) return ParenGroup{open, false};
  bool table_usable = open >= p->errors.count && p->token_kinds_len <= p->errors.positions_capacity;
  if (table_usable && open >= p->paren_table_from) {
    p->lookahead_steps += 1;
    uint32_t e = p->errors.positions[open];
    return ParenGroup{e & kParenIndex, (e & kParenHasComma) != 0};
  }
  ParenGroup g{};
  if (scan_group(p, open, kParenScanLimit, &g)) return g;
  if (table_usable) {
    fill_paren_table(p, open);
    uint32_t e = p->errors.positions[open];
    return ParenGroup{e & kParenIndex, (e & kParenHasComma) != 0};
  }
  scan_group(p, open, UINT64_MAX, &g);
  return g;
}

WordIndex parse_file(Parser* p, const TokenList* tokens) {
  p->token_kinds = tokens->kinds;
  p->token_kinds_len = tokens->count;
  p->token_starts = tokens->starts;
  p->token_starts_len = tokens->count;
  p->token_ends = tokens->ends;
  p->token_ends_len = tokens->count;
  p->contract_count = 0;
  p->fmod_calls = 0;
  if (p->generic_count != 0 && p->generic_marks) {
    std::memset(p->generic_marks, 0, p->generic_marks_len);
  }
  p->generic_count = 0;
  p->generic_aux = 0;
  p->fma_calls = 0;
  p->fn_type_start = kNoToken;
  p->pos = 0;
  p->decl_start = 0;
  p->child_count = 0;
  p->depth = 0;
  p->failed = 0;
  p->errors.count = 0;
  p->paren_table_from = kNoParenTable;
  p->lookahead_steps = 0;
  ParseTree* t = &p->tree;
  p->node_limit = node_limit_of(t);
  t->node_count = 0;
  t->words_used = 0;
  t->root = 0;
  if (t->words_capacity == 0 || t->node_kinds_capacity == 0) {
    p->failed = 1;
    return 0;
  }
  // Node 0 and word 0 stand for "none" and "empty list".
  new_node(p, NodeKind::NONE, 0, 0, 0);
  reserve_words(p, 1);
  t->words[0] = 0;
  if (tokens->count == 0) return 0;
  // The lexer ends every list with Eof, and the parser relies on it (see
  // step): a list without one is refused.
  if (tokens->kinds[tokens->count - 1] != TokenKind::Eof) {
    p->failed = 1;
    return 0;
  }

  while (!at(p, TokenKind::Eof)) {
    p->depth = 0;
    p->decl_start = p->pos;
    uint64_t mark = p->child_count;
    NodeIndex d = parse_decl(p);
    p->child_count = mark;
    if (d != 0) {
      push_child(p, d);
    } else {
      parse_recover(p);
    }
  }
  t->root = make_list(p, 0);
  return t->root;
}

}  // namespace front
