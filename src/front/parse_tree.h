// The parse tree of one source file and the parser that builds it.
//
// A ParseTree is flat: parallel node arrays (a NodeKind byte and three u32
// operands per node) plus one word area that holds every list (a count word
// followed by the items) and every fixed extra record (words without a count,
// addressed by a node's c operand). Node 0 and word 0 exist and are zero, so
// index 0 means "none" or "empty list". Positions are token indexes; nothing
// in the tree is a pointer or a byte offset. The operands of every kind are
// listed beside the kind in front/node_kinds.def.
//
// Usage: zero a Parser, parser_init it from an arena of parse_arena_size(n)
// bytes (n = token count), set `text`, then parse_file. A false result of
// parser_init, or `failed` set after parse_file, means exhausted memory.
// Grammar errors are not failures: they are in `errors` (one per failed
// top-level declaration; texts and printing in front/parse_errors.h).
#pragma once

#include <cstdint>

#include "front/lexer.h"
#include "runtime/mem.h"

namespace front {

// Index of a node in the node arrays; 0 = none.
using NodeIndex = uint32_t;
inline constexpr NodeIndex kNoNode = 0;
// Index into the word area; 0 = none / empty list.
using WordIndex = uint32_t;
inline constexpr WordIndex kNoWords = 0;

enum class NodeKind : uint8_t {
  NONE = 0,
#define NODE(name, ...) name,
#include "front/node_kinds.def"
};

inline constexpr uint32_t kNodeKindCount = 1
#define NODE(name, ...) +1
#include "front/node_kinds.def"
    ;
static_assert(kNodeKindCount == 63);
static_assert(static_cast<uint32_t>(NodeKind::EXFAIL) == 60);
static_assert(static_cast<uint32_t>(NodeKind::T_GENLEN) == 62);

// The printed name of a kind as the node schema spells it ("IDENT",
// "T_INSTANCE"); "NONE" for 0 and "?" for numbers above the table.
// NUL-terminated.
const char* node_kind_name(NodeKind kind);

// DeclFlags: word X[1] of every declaration's extra record.
enum DeclFlags : uint32_t {
  kDeclPub = 0x1,
  kDeclExt = 0x2,
  // The function has contract lines: X[5] (list) and X[6] (body start) exist.
  kDeclContracts = 0x8,
  // The record has type parameters: X[3] exists.
  kDeclTypeParams = 0x10,
};

// ParamFlags: word X[0] of a PARAM's extra record. The low two bits are the
// parameter's AccessMode (plain, wr, out).
enum ParamFlags : uint32_t {
  kParamWr = 0x1,
  kParamOut = 0x2,
  kParamVariadic = 0x4,
  // An unnamed compile-time parameter (`$T` alone); its name token is the "$".
  kParamCompileTime = 0x20,
};

// Access mode in bits 30-31 of an argument word (CALL, EXAMPLE and EXFAIL
// arguments, T_FN parameter types). Spread only occurs in arguments.
enum AccessMode : uint32_t {
  kAccessPlain = 0,
  kAccessWr = 1,
  kAccessOut = 2,
  kAccessSpread = 3,
};
inline constexpr uint32_t kArgModeShift = 30;
inline constexpr uint32_t kArgNodeMask = 0x3FFFFFFF;

inline NodeIndex arg_node(uint32_t word) { return word & kArgNodeMask; }
inline AccessMode arg_mode(uint32_t word) { return static_cast<AccessMode>(word >> kArgModeShift); }
inline uint32_t arg_word(NodeIndex node, AccessMode mode) {
  return node | (static_cast<uint32_t>(mode) << kArgModeShift);
}

// The parser's output for one file; copied whole into the file's SourceFile.
struct ParseTree {
  NodeKind* node_kinds;
  uint64_t node_kinds_capacity;
  uint32_t* node_a;
  uint64_t node_a_capacity;
  uint32_t* node_b;
  uint64_t node_b_capacity;
  uint32_t* node_c;
  uint64_t node_c_capacity;
  // Nodes in use, node 0 included.
  uint64_t node_count;
  uint32_t* words;
  uint64_t words_capacity;
  // Words in use, word 0 included.
  uint64_t words_used;
  // Word index of the list of top-level declarations (0 for none).
  WordIndex root;
};
static_assert(sizeof(ParseTree) == 13 * 8);

// Tree accessors. `list` arguments are word indexes of counted lists; list 0
// is the empty list (word 0 holds 0).
inline NodeKind node_kind(const ParseTree* t, NodeIndex n) { return t->node_kinds[n]; }
inline uint32_t node_a(const ParseTree* t, NodeIndex n) { return t->node_a[n]; }
inline uint32_t node_b(const ParseTree* t, NodeIndex n) { return t->node_b[n]; }
inline uint32_t node_c(const ParseTree* t, NodeIndex n) { return t->node_c[n]; }
// Word i of node n's extra record (X[i]).
inline uint32_t node_extra(const ParseTree* t, NodeIndex n, uint32_t i) {
  return t->words[t->node_c[n] + i];
}
inline uint32_t list_count(const ParseTree* t, WordIndex list) { return t->words[list]; }
inline uint32_t list_item(const ParseTree* t, WordIndex list, uint32_t i) {
  return t->words[list + 1 + i];
}

// Parse errors of one file, in order of detection (increasing token order);
// at most one per top-level declaration. Copied into the file's SourceFile.
struct ParseErrors {
  uint32_t* positions;  // token index of each error
  uint64_t positions_capacity;
  uint32_t* codes;  // ParseErrorCode of each error (front/parse_errors.h)
  uint64_t codes_capacity;
  uint64_t count;
};
static_assert(sizeof(ParseErrors) == 40);

// Bits of Parser::token_flags, indexed by TokenKind.
enum TokenFlags : uint8_t {
  kTokStartsType = 0x1,    // Ident ( [ * $ soa aos
  kTokAssignOp = 0x2,      // = and the ten compound assignments
  kTokPrefixOp = 0x4,      // - ! ~ & *
  kTokKeywordStmt = 0x8,   // if else elif for match brk nxt ret defer vec par when asm { ;
  kTokPostfixOp = 0x10,    // ( [ .
  kTokStartsTypeArg = 0x20,  // [ soa aos $
  kTokArgPrefix = 0x40,      // wr out .. and the kTokStartsTypeArg tokens
};

// Values of Parser::after_leaf: the binary level 1..5 of an operator, or
// one of these. A one-token operand followed by a token below a level is
// complete at that level, so the expression parsers build it on the spot.
enum AfterLeaf : uint8_t {
  kAfterLeafEnds = 0,     // no operator: the operand is the whole expression
  kAfterLeafRange = 6,    // ".." or "..=": a range goes on
  kAfterLeafPostfix = 7,  // "(" "[" ".": the operand goes on
};

// Nesting allowed per top-level declaration; see enter_depth.
inline constexpr uint32_t kMaxParseDepth = 256;
// parser_init refuses this many tokens or more (argument words keep nodes
// in 30 bits, and n + 8 entries must fit).
inline constexpr uint64_t kMaxParseTokens = 0x3FFFFFEF;

// The parser of one file. Zero-filled by its owner before parser_init; lives
// on the caller's stack; its arrays live in the parse arena.
struct Parser {
  const TokenKind* token_kinds;
  uint64_t token_kinds_len;
  // Source text; set by the caller before parse_file.
  const uint8_t* text;
  uint64_t text_len;
  const uint32_t* token_starts;
  uint64_t token_starts_len;
  const uint32_t* token_ends;
  uint64_t token_ends_len;
  // Current token.
  uint64_t pos;
  // First token of the top-level declaration being parsed (for recovery).
  uint64_t decl_start;
  // Functions with contract lines.
  uint64_t contract_count;
  // Field accesses math.fmod and math.wrap (called or not).
  uint64_t fmod_calls;
  // Generic constructs of every kind.
  uint64_t generic_count;
  // Generic constructs other than a bare `$T` type.
  uint64_t generic_aux;
  // One byte per token (n + 8); 1 where a generic construct begins.
  uint8_t* generic_marks;
  uint64_t generic_marks_len;
  // Token where the result type of the current function declaration starts
  // (kNoToken before the first).
  TokenIndex fn_type_start;
  // Field accesses math.fma.
  uint64_t fma_calls;
  // Current nesting level within the top-level declaration.
  uint32_t depth;
  // Set when the tree, the child stack or the error list overflowed.
  uint8_t failed;
  // First token the parenthesis look-ahead table covers (kNoParenTable when
  // there is none); see paren_group in front/parser.h.
  uint64_t paren_table_from;
  // Tokens stepped over by the parenthesis look-aheads and by filling their
  // table: the look-aheads' work, which tests check stays linear.
  uint64_t lookahead_steps;
  // The smallest of the four node-array capacities, so that appending a node
  // takes one check.
  uint64_t node_limit;
  ParseTree tree;
  // Items of lists under construction (n + 8 entries).
  uint32_t* child_stack;
  uint64_t child_capacity;
  uint64_t child_count;
  ParseErrors errors;
  // Dispatch tables indexed by TokenKind: TokenFlags bits; class of the token
  // after a name at a statement start (1 name or fn, 2 :=, 3 ::, 4 .);
  // binary operator level 1..5 (0 = none); NodeKind of a one-token
  // expression (0 = none); what the token does to a one-token operand before
  // it (see AfterLeaf).
  uint8_t token_flags[256];
  uint8_t after_name[256];
  uint8_t precedence[256];
  uint8_t leaf_kind[256];
  uint8_t after_leaf[256];
};

// Bytes parse_tree_init takes from an arena for n tokens, alignment slack
// included: n + 8 kind bytes, 3 x 4(n + 8) operand bytes, 4(2n + 32) words.
inline constexpr uint64_t parse_tree_size(uint64_t n) { return 21 * n + 296; }
// Bytes parser_init takes: the tree plus the child stack, the error
// positions and codes (4(n + 8) each) and the generic marks (n + 8),
// alignment slack included.
inline constexpr uint64_t parse_arena_size(uint64_t n) { return parse_tree_size(n) + 13 * n + 168; }

// Parser::paren_table_from when no look-ahead table has been filled.
inline constexpr uint64_t kNoParenTable = UINT64_MAX;

// Zeroes `tree` and takes its arrays from the arena (capacities n + 8 nodes,
// 2n + 32 words; counts 0). False when an allocation is refused.
bool parse_tree_init(ParseTree* tree, mem::Arena* arena, uint64_t n);

// Prepares a zeroed parser for a file of n tokens: the tree, the child stack,
// the error arrays, the generic marks and the token tables. False when n is
// kMaxParseTokens or more or an allocation is refused.
bool parser_init(Parser* p, mem::Arena* arena, uint64_t n);

// Parses the whole token list (the caller has set p->text). Returns the root
// list index (also stored in p->tree.root). Resets the parser's counters,
// tree and errors first, so a parser may be reused for the same token
// capacity. The caller tests p->failed afterwards.
WordIndex parse_file(Parser* p, const TokenList* tokens);

}  // namespace front
