// The lexer: turns one source text into a TokenList of kinds and byte ranges.
//
// Usage: zero a LexTables record and fill it with lex_tables_init (once per
// user; there is no global table), size a TokenList from an arena with
// token_arrays_init for at least len + 1 tokens (the loader and the commands
// use token_capacity(len)), then call lex. Everything after the lexer refers to source
// positions by token index.
//
// Text contract: the byte at text[len] must be 0 and the 7 bytes after it must
// be readable, because identifiers are compared with keywords by one 8-byte
// load. Every reader of source text places kSourcePadding zero bytes after it.
#pragma once

#include <cstdint>

namespace mem {
struct Arena;
}

namespace front {

// Index of a token in a TokenList; all ones = none (token 0 is a token).
using TokenIndex = uint32_t;
inline constexpr TokenIndex kNoToken = 0xffffffff;

// Zero bytes that every lexed text must have after its last byte.
inline constexpr uint64_t kSourcePadding = 16;

enum class TokenKind : uint8_t {
#define TOKEN(name, spelling) name,
#include "front/token_kinds.def"
};

inline constexpr uint32_t kTokenKindCount = 0
#define TOKEN(name, spelling) +1
#include "front/token_kinds.def"
    ;
static_assert(kTokenKindCount == 87);
static_assert(static_cast<uint32_t>(TokenKind::KwFn) == 7);
static_assert(static_cast<uint32_t>(TokenKind::KwTry) == 38);
static_assert(static_cast<uint32_t>(TokenKind::ShrEq) == 86);

// The kinds 7..38 are the keywords.
inline constexpr TokenKind kFirstKeyword = TokenKind::KwFn;
inline constexpr TokenKind kLastKeyword = TokenKind::KwTry;

// The names of all kinds in number order, separated by single blanks (no
// blank before the first or after the last).
namespace detail {
inline constexpr char kTokenNamesLead[] =
#define TOKEN(name, spelling) " " #name
#include "front/token_kinds.def"
    ;
}  // namespace detail
inline constexpr const char* kTokenKindNames = detail::kTokenNamesLead + 1;
inline constexpr uint64_t kTokenKindNamesLength = sizeof(detail::kTokenNamesLead) - 2;
static_assert(sizeof(detail::kTokenNamesLead) - 2 == 536);

// The printed name of a kind ("KwFn"), NUL-terminated.
const char* token_kind_name(TokenKind kind);

// The fixed source spelling of a kind ("fn", "<<="), or "" for Eof, Err,
// Ident, Int, Float, Str and Char. NUL-terminated.
const char* token_kind_spelling(TokenKind kind);

inline bool token_is_keyword(TokenKind kind) {
  return kind >= kFirstKeyword && kind <= kLastKeyword;
}

// The lexer's output: parallel arrays of kind, start offset and end offset
// (end exclusive) with their capacities, and the number of tokens stored. The
// last token is always Eof with start = end = text length.
struct TokenList {
  TokenKind* kinds;
  uint64_t kinds_capacity;
  uint32_t* starts;
  uint64_t starts_capacity;
  uint32_t* ends;
  uint64_t ends_capacity;
  uint64_t count;
};
static_assert(sizeof(TokenList) == 56);

// Byte flags from which the lexer's classification tables are derived.
enum ByteFlag : uint16_t {
  kByteIdentStart = 0x1,
  kByteIdentContinue = 0x2,
  kByteDigit = 0x4,
  kByteHexDigit = 0x8,
  kByteBlank = 0x10,
  kByteSingleToken = 0x20,
  kByteOperator = 0x40,
  kByteQuote = 0x80,
  // Outside tab, line feed, carriage return and 0x20..0x7E: not allowed in
  // comments and literals.
  kByteNotText = 0x100,
  // Line feed, the two quotes and the backslash: stop a literal's fast scan.
  kByteLiteralStop = 0x200,
};

// How a byte starts a token (LexTables::byte_class); values of 32 and more are
// the TokenKind of a one-character token.
enum ByteClass : uint8_t {
  kClassBlank = 0,
  kClassIdent = 1,
  kClassDigit = 2,
  kClassNul = 3,
  kClassOperator = 4,
  kClassQuote = 5,
  kClassBad = 6,
};

// The 256-entry tables the lexer is driven by; built by lex_tables_init from
// an all-zero record.
struct LexTables {
  uint8_t byte_class[256];           // ByteClass, or a one-character TokenKind
  uint8_t digit_or_underscore[256];  // 1 for 0-9 and _
  uint8_t ident_continue[256];       // 1 for letters, digits and _
  uint8_t string_class[256];         // 0 plain, 1 line feed/quote/backslash, 2 not allowed
  uint16_t byte_flags[256];          // ByteFlag bits
  uint8_t op_single[256];            // kind of operator character c alone
  uint8_t op_eq[256];                // kind of c=
  uint8_t op_double[256];            // kind of cc; 255 for // (comment)
  uint8_t op_double_eq[256];         // kind of cc=
  // Perfect hash of the 32 keywords: slot = (word * kKeywordHashMul) >> 58,
  // word = the keyword's bytes packed little-endian; an empty slot has word 0.
  uint64_t keyword_words[64];
  uint64_t keyword_kinds[64];
  // For n = 1..7 the mask of the low n bytes; all ones for 0 and 8..15.
  uint64_t load_masks[16];
};
static_assert(sizeof(LexTables) == 3712);

inline constexpr uint64_t kKeywordHashMul = 0x57de401dfc3f8d99ull;

// Fills every table of an all-zero LexTables record.
void lex_tables_init(LexTables* tables);

// Tokens to make room for in a text of len bytes. Every token but Eof takes
// at least one byte, so a text holds at most len tokens; Eof and one spare
// make len + 2.
inline constexpr uint64_t token_capacity(uint64_t len) { return len + 2; }

// Bytes of an arena that token_arrays_init fills for a text of len bytes:
// 9 per token (a kind byte, a u32 start and a u32 end) for
// token_capacity(len) tokens, and 64 bytes of slack for aligning the two u32
// arrays and the arena's own start.
inline constexpr uint64_t token_arena_size(uint64_t len) { return 9 * token_capacity(len) + 64; }

// Empties `list`, then takes kinds (n bytes), starts and ends (4n bytes each,
// aligned 4) from the arena, in this order. Returns false, leaving the record
// empty, when the arena refuses an allocation.
bool token_arrays_init(TokenList* list, mem::Arena* arena, uint64_t n);

// Where token_arrays_init places the arrays of n tokens in an arena whose
// base is 4-aligned and whose free bytes start at offset `at`: the offsets
// of kinds, starts and ends (for a caller that prepares the pages they will
// be written to).
struct TokenArrayPlaces {
  uint64_t kinds;
  uint64_t starts;
  uint64_t ends;
};
inline constexpr TokenArrayPlaces token_array_places(uint64_t at, uint64_t n) {
  uint64_t starts = (at + n + 3) & ~uint64_t{3};
  return TokenArrayPlaces{at, starts, starts + 4 * n};
}

// Once lex has filled arrays that token_arrays_init took from `arena`: keeps
// of each array the tokens in use plus kTokenSlack elements (as they are,
// for a reader that looks a little past Eof), shrinks the capacities to
// match and gives back the whole pages past them. A text holds about one
// token per four or five bytes, so most of the reservation for one token per
// byte lies between the arrays and was never written; only the page each
// array ends in was. Starts and ends move down to right after the kinds in
// use (mem::pack), also in an arena of 2 MiB pages (a large text): giving
// back the 4 KiB pages between them in place would split the 2 MiB pages
// the tokens lie in, which every phase after the parser reads. Nothing else
// may have been taken from the arena after the token arrays; the arena hands
// out bytes right after the ends again.
void pack_token_arrays(TokenList* list, mem::Arena* arena);
inline constexpr uint64_t kTokenSlack = 16;

// Lexes text[0..len) into `list` (see the text contract above). Returns false,
// with count 0 and nothing stored, when a capacity of `list` is below len + 1
// or the text is 4 GiB or longer (offsets are 32-bit); otherwise always true:
// bytes that form no token become Err tokens.
// Lexes 64-byte blocks at a time with SIMD bit masks where the block holds
// only identifiers, keywords, punctuation, operators, numbers, double-quoted
// strings of text bytes, and blanks, and hands everything else to the byte-at-a-time scanner; the tokens
// are exactly those of lex_scalar.
bool lex(const LexTables* tables, const uint8_t* text, uint64_t len, TokenList* list);

// The instruction sets the block lexer can classify bytes with; None scans
// byte by byte. Avx512 needs the byte-permute and byte-compress extensions
// (VBMI and VBMI2) besides BW, and DQ for 64-bit multiplies.
enum class BlockIsa : uint8_t { None, Sse2, Avx2, Avx512 };

// Whether this processor can run the block lexer with `isa`.
bool block_isa_available(BlockIsa isa);

// The fastest instruction set available (AVX-512, else AVX2, where the
// processor has it).
BlockIsa best_block_isa();

// lex with a chosen instruction set; false, as for a short TokenList, when the
// processor lacks it.
bool lex_with(const LexTables* tables, const uint8_t* text, uint64_t len, TokenList* list, BlockIsa isa);

// The byte-at-a-time lexer: same contract and same tokens as lex. It is the
// reference the block lexer is tested against.
bool lex_scalar(const LexTables* tables, const uint8_t* text, uint64_t len, TokenList* list);

}  // namespace front
