/*
 * Checks the lexer, its lookup tables, the token arena and the token dump against expectations
 * written by hand or rebuilt byte by byte. Most lexer tests go through lex_text, which sets up
 * fresh tables and exactly sized buffers and returns the tokens as values, or through kinds_of,
 * which drops the offsets. The tests that care about capacities, arenas or output buffers build a
 * TokenList themselves. In either case the tables have to be initialised before lex runs, and the
 * text needs kSourcePadding zero bytes behind it.
 */
#include "front/lexer.h"

#include "front/token_dump.h"
#include "runtime/bufio.h"
#include "runtime/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace front {
namespace front_lexer_test {
namespace {

// Offsets are bytes and half-open: in "a//b\nc" the second identifier is (5,6). Eof is an empty
// token at the text's length, here (6,6).
struct Tok {
  TokenKind kind;
  uint32_t start;
  uint32_t end;
  bool operator==(const Tok& o) const { return kind == o.kind && start == o.start && end == o.end; }
};

// gtest finds this through argument-dependent lookup, so it has to stay in the namespace of Tok;
// without it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << token_kind_name(t.kind) << "(" << t.start << "," << t.end << ")";
}

// Lexes `src` from a heap block of exactly len + 16 bytes (the padding every
// reader provides), so that ASan catches a read past the padding.
std::vector<Tok> lex_text(const std::string& src) {
  LexTables tables{};
  lex_tables_init(&tables);
  std::vector<uint8_t> text(src.size() + kSourcePadding, 0);
  std::copy(src.begin(), src.end(), text.begin());
  // The densest text yields one token per byte, and Eof needs one more entry.
  uint64_t n = src.size() + 1;
  std::vector<TokenKind> kinds(n);
  std::vector<uint32_t> starts(n), ends(n);
  TokenList list{kinds.data(), n, starts.data(), n, ends.data(), n, 0};
  // An ASSERT cannot be used in a function that returns a value. A refused lex leaves count at 0,
  // so the result is then empty and the caller's comparison fails too.
  EXPECT_TRUE(lex(&tables, text.data(), src.size(), &list));
  std::vector<Tok> out;
  for (uint64_t i = 0; i < list.count; i++) out.push_back({kinds[i], starts[i], ends[i]});
  return out;
}

// The closing Eof is kept, so expected lists must end with it.
std::vector<TokenKind> kinds_of(const std::string& src) {
  std::vector<TokenKind> out;
  for (const Tok& t : lex_text(src)) out.push_back(t.kind);
  return out;
}

using K = TokenKind;

TEST(LexerTables, KindNamesText) {
  // The names lie in one text, separated by single spaces; the length pins the whole list, so
  // adding or renaming a kind means updating it here.
  EXPECT_EQ(kTokenKindNamesLength, 536u);
  std::string names(kTokenKindNames, kTokenKindNamesLength);
  EXPECT_EQ(names.substr(0, 20), "Eof Err Ident Int Fl");
  EXPECT_EQ(names.substr(names.size() - 11), "ShlEq ShrEq");
  EXPECT_STREQ(token_kind_name(K::KwFn), "KwFn");
  EXPECT_STREQ(token_kind_name(K::ColonColon), "ColonColon");
  EXPECT_STREQ(token_kind_spelling(K::ShrEq), ">>=");
  // A kind whose text varies has the empty string as its spelling, not a null pointer.
  EXPECT_STREQ(token_kind_spelling(K::Ident), "");
}

// The keyword hash must place every keyword in the slot the design fixes, all
// distinct; a wrong multiplier or packing breaks this table.
TEST(LexerTables, KeywordSlots) {
  // Each row pairs a keyword with its slot among 64. The 32 rows have distinct slots, so a changed
  // hash shows up as a word missing from its place.
  const struct {
    const char* word;
    uint32_t slot;
  } slots[] = {
      {"else", 3},  {"try", 5},   {"soa", 8},   {"par", 13},  {"enum", 15}, {"false", 16}, {"use", 18},
      {"when", 20}, {"union", 22}, {"brk", 26},  {"asm", 27},  {"aos", 29},  {"fn", 32},    {"in", 34},
      {"pub", 36},  {"if", 37},   {"rec", 38},  {"elif", 43}, {"ct", 44},   {"defer", 45}, {"out", 46},
      {"match", 47}, {"wr", 52},  {"ret", 55},  {"test", 56}, {"ext", 57},  {"true", 58},  {"for", 59},
      {"bench", 60}, {"nil", 61}, {"vec", 62},  {"nxt", 63},
  };
  LexTables t{};
  lex_tables_init(&t);
  uint32_t filled = 0;
  // An empty slot holds the word 0. Finding exactly 32 filled slots, together with the 32 rows
  // below, shows that no stray entry sits in an unlisted slot.
  for (uint32_t s = 0; s < 64; s++) filled += t.keyword_words[s] != 0;
  EXPECT_EQ(filled, 32u);
  for (const auto& row : slots) {
    uint64_t word = 0;
    // The word starts at zero so that the bytes after a short keyword stay zero. On a
    // little-endian machine "fn" becomes 0x6E66, and the longest keywords here, at five letters,
    // still fit in eight bytes.
    std::memcpy(&word, row.word, std::strlen(row.word));
    EXPECT_EQ(t.keyword_words[row.slot], word) << row.word;
    // Words and kinds are parallel arrays, so the same slot must also give the kind whose spelling
    // is this word.
    TokenKind k = static_cast<TokenKind>(t.keyword_kinds[row.slot]);
    EXPECT_STREQ(token_kind_spelling(k), row.word);
  }
}

TEST(LexerTables, ByteClasses) {
  LexTables t{};
  lex_tables_init(&t);
  EXPECT_EQ(t.byte_class[' '], kClassBlank);
  EXPECT_EQ(t.byte_class['_'], kClassIdent);
  EXPECT_EQ(t.byte_class['7'], kClassDigit);
  EXPECT_EQ(t.byte_class[0], kClassNul);
  EXPECT_EQ(t.byte_class['/'], kClassOperator);
  EXPECT_EQ(t.byte_class['\''], kClassQuote);
  EXPECT_EQ(t.byte_class['#'], kClassBad);
  EXPECT_EQ(t.byte_class[0xC3], kClassBad);
  // A byte that is a whole token by itself has its token kind as its class, so class values and
  // these kinds share one number space.
  EXPECT_EQ(t.byte_class['~'], static_cast<uint8_t>(K::Tilde));
  EXPECT_EQ(t.byte_class['@'], static_cast<uint8_t>(K::At));
  // Inside a literal, 0 marks ordinary bytes, tab and carriage return among them, 1 the backslash,
  // and 2 bytes that make the literal an Err, such as NUL and 0x7F.
  EXPECT_EQ(t.string_class['\t'], 0);
  EXPECT_EQ(t.string_class['\r'], 0);
  EXPECT_EQ(t.string_class['\\'], 1);
  EXPECT_EQ(t.string_class[0x7F], 2);
  EXPECT_EQ(t.string_class[0], 2);
  // Entry n keeps the low n bytes of an 8-byte load, so entry 3 is 0xFFFFFF. Entry 0 is the
  // exception: it keeps all eight bytes, like entry 8.
  EXPECT_EQ(t.load_masks[0], ~uint64_t{0});
  EXPECT_EQ(t.load_masks[3], 0xFFFFFFull);
  EXPECT_EQ(t.load_masks[8], ~uint64_t{0});
}

// The text is a std::string because some cases hold NUL bytes; those must be built with an
// explicit length, or the literal would be cut at the first NUL.
struct Case {
  const char* name;
  std::string text;
  std::vector<Tok> tokens;
};

// The rows fix where a token stops as much as its kind. Operators take the longest spelling that
// exists: "**=" is Star (0,1) and StarEq (1,3), since there is no "**" token. A dot joins a number
// only before a digit, so "1.e5" is Int, Dot, Ident, and a sign joins an exponent only before a
// digit, so "1e+" is Err (0,2) and Plus.
TEST(Lexer, Cases) {
  // An unterminated literal ends before the line feed, so the next line lexes normally: "\"ab\nc"
  // gives Err (0,3) and Ident (4,5). Comments yield no token of their own, but bad bytes in them
  // do, one Err per run: control bytes 9 and 10 of the UTF-8 comment form a single Err (9,11),
  // while the same kind of bytes outside a comment give one Err each.
  const Case cases[] = {
      {"empty", "", {{K::Eof, 0, 0}}},
      {"comment", "a//b\nc", {{K::Ident, 0, 1}, {K::Ident, 5, 6}, {K::Eof, 6, 6}}},
      {"comment at end", "x // y", {{K::Ident, 0, 1}, {K::Eof, 6, 6}}},
      {"range",
       "x=1..5;",
       {{K::Ident, 0, 1}, {K::Eq, 1, 2}, {K::Int, 2, 3}, {K::DotDot, 3, 5}, {K::Int, 5, 6}, {K::Semi, 6, 7},
        {K::Eof, 7, 7}}},
      {"three dots", "...", {{K::DotDot, 0, 2}, {K::Dot, 2, 3}, {K::Eof, 3, 3}}},
      {"shifts", "<<= >>= <<>", {{K::ShlEq, 0, 3}, {K::ShrEq, 4, 7}, {K::Shl, 8, 10}, {K::Gt, 10, 11},
                                  {K::Eof, 11, 11}}},
      {"no double-eq for &&", "&&=", {{K::AmpAmp, 0, 2}, {K::Eq, 2, 3}, {K::Eof, 3, 3}}},
      {"bang eq eq", "!==", {{K::BangEq, 0, 2}, {K::Eq, 2, 3}, {K::Eof, 3, 3}}},
      {"star star", "**=", {{K::Star, 0, 1}, {K::StarEq, 1, 3}, {K::Eof, 3, 3}}},
      {"colons", ":::=", {{K::ColonColon, 0, 2}, {K::ColonEq, 2, 4}, {K::Eof, 4, 4}}},
      {"dot dot eq", "..=", {{K::DotDotEq, 0, 3}, {K::Eof, 3, 3}}},
      {"slash eq is no comment", "/=/", {{K::SlashEq, 0, 2}, {K::Slash, 2, 3}, {K::Eof, 3, 3}}},
      {"hex", "0x1F", {{K::Int, 0, 4}, {K::Eof, 4, 4}}},
      {"binary", "0b1_0", {{K::Int, 0, 5}, {K::Eof, 5, 5}}},
      {"underscores", "1_000 1_ 1.5_", {{K::Int, 0, 5}, {K::Int, 6, 8}, {K::Float, 9, 13}, {K::Eof, 13, 13}}},
      {"hex without digits", "0x_ 0b", {{K::Err, 0, 3}, {K::Err, 4, 6}, {K::Eof, 6, 6}}},
      {"upper-case prefix", "0X1 0B1", {{K::Err, 0, 3}, {K::Err, 4, 7}, {K::Eof, 7, 7}}},
      {"bad digits", "0b12 0x1G 12abc", {{K::Err, 0, 4}, {K::Err, 5, 9}, {K::Err, 10, 15}, {K::Eof, 15, 15}}},
      {"floats", "1.5e-3 2e10 3E+1", {{K::Float, 0, 6}, {K::Float, 7, 11}, {K::Float, 12, 16}, {K::Eof, 16, 16}}},
      {"bare exponent", "1e+", {{K::Err, 0, 2}, {K::Plus, 2, 3}, {K::Eof, 3, 3}}},
      {"exponent underscore", "1e_5", {{K::Err, 0, 4}, {K::Eof, 4, 4}}},
      {"dot then letter", "1.e5", {{K::Int, 0, 1}, {K::Dot, 1, 2}, {K::Ident, 2, 4}, {K::Eof, 4, 4}}},
      {"field of int", "1.x", {{K::Int, 0, 1}, {K::Dot, 1, 2}, {K::Ident, 2, 3}, {K::Eof, 3, 3}}},
      {"number at end", "12", {{K::Int, 0, 2}, {K::Eof, 2, 2}}},
      {"empty char", "''", {{K::Err, 0, 2}, {K::Eof, 2, 2}}},
      {"two-byte char", "'ab'", {{K::Char, 0, 4}, {K::Eof, 4, 4}}},
      {"other quote inside", "\"it's\" '\"'", {{K::Str, 0, 6}, {K::Char, 7, 10}, {K::Eof, 10, 10}}},
      {"raw non-ASCII in string", "\"a\xC3\xA9\" x", {{K::Err, 0, 5}, {K::Ident, 6, 7}, {K::Eof, 7, 7}}},
      {"escaped quote", "\"a\\\"b\"", {{K::Str, 0, 6}, {K::Eof, 6, 6}}},
      {"escaped bad byte", "\"\\\x01\"", {{K::Err, 0, 4}, {K::Eof, 4, 4}}},
      {"tab and CR allowed", "\"\t\r\"", {{K::Str, 0, 4}, {K::Eof, 4, 4}}},
      {"unterminated at line end", "\"ab\nc", {{K::Err, 0, 3}, {K::Ident, 4, 5}, {K::Eof, 5, 5}}},
      {"backslash before line feed", "\"a\\\nb", {{K::Err, 0, 3}, {K::Ident, 4, 5}, {K::Eof, 5, 5}}},
      {"unterminated at end", "\"ab", {{K::Err, 0, 3}, {K::Eof, 3, 3}}},
      {"backslash at end", "\"a\\", {{K::Err, 0, 3}, {K::Eof, 3, 3}}},
      {"bad bytes", "#\\`", {{K::Err, 0, 1}, {K::Err, 1, 2}, {K::Err, 2, 3}, {K::Eof, 3, 3}}},
      {"utf-8 run", "\xC3\xA9x", {{K::Err, 0, 2}, {K::Ident, 2, 3}, {K::Eof, 3, 3}}},
      {"control byte", "\x7F\x01", {{K::Err, 0, 1}, {K::Err, 1, 2}, {K::Eof, 2, 2}}},
      {"inner NUL", std::string("a\0b", 3), {{K::Ident, 0, 1}, {K::Err, 1, 2}, {K::Ident, 2, 3}, {K::Eof, 3, 3}}},
      {"NUL in string", std::string("\"\0\"", 3), {{K::Err, 0, 3}, {K::Eof, 3, 3}}},
      {"comment with utf-8", "// \xC3\xA9 ok \x01\x7F\n1", {{K::Err, 3, 5}, {K::Err, 9, 11}, {K::Int, 12, 13},
                                                             {K::Eof, 13, 13}}},
      {"comment with NUL at end", std::string("//\0", 3), {{K::Err, 2, 3}, {K::Eof, 3, 3}}},
      {"one-character tokens", "()[]{},;@$?~",
       {{K::LParen, 0, 1}, {K::RParen, 1, 2}, {K::LBrack, 2, 3}, {K::RBrack, 3, 4}, {K::LBrace, 4, 5},
        {K::RBrace, 5, 6}, {K::Comma, 6, 7}, {K::Semi, 7, 8}, {K::At, 8, 9}, {K::Dollar, 9, 10},
        {K::Question, 10, 11}, {K::Tilde, 11, 12}, {K::Eof, 12, 12}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lex_text(c.text), c.tokens) << c.name;
  }
}

TEST(Lexer, Keywords) {
  EXPECT_EQ(kinds_of("fn Fn fnx union unions _fn fn_"),
            (std::vector<K>{K::KwFn, K::Ident, K::Ident, K::KwUnion, K::Ident, K::Ident, K::Ident, K::Eof}));
  // Every keyword, also directly before the end of the text where the 8-byte
  // load reaches into the padding, and run into a following byte.
  for (uint32_t k = static_cast<uint32_t>(kFirstKeyword); k <= static_cast<uint32_t>(kLastKeyword); k++) {
    TokenKind kind = static_cast<TokenKind>(k);
    std::string word = token_kind_spelling(kind);
    EXPECT_EQ(kinds_of(word), (std::vector<K>{kind, K::Eof})) << word;
    EXPECT_EQ(kinds_of(word + "(x"), (std::vector<K>{kind, K::LParen, K::Ident, K::Eof})) << word;
    EXPECT_EQ(kinds_of(word + "s"), (std::vector<K>{K::Ident, K::Eof})) << word;
    // Without its first letter no keyword may be left at the front. This holds for the present
    // set; a new keyword whose tail is itself a keyword, or which has just one letter, would break
    // this line and not the lexer.
    EXPECT_EQ(kinds_of(word.substr(1)).front(), K::Ident) << word;
  }
  // Identifiers whose low bytes match a keyword but that are longer.
  EXPECT_EQ(kinds_of("matches benchmark"), (std::vector<K>{K::Ident, K::Ident, K::Eof}));
}

TEST(Lexer, EveryOperatorSpelling) {
  // Relies on every kind from LParen to the end of the enumeration having a fixed spelling; a kind
  // with variable text added there would be lexed from an empty string.
  for (uint32_t k = static_cast<uint32_t>(TokenKind::LParen); k < kTokenKindCount; k++) {
    TokenKind kind = static_cast<TokenKind>(k);
    std::string s = token_kind_spelling(kind);
    std::vector<Tok> toks = lex_text(s);
    // One token and Eof. An operator split in two, such as ">>=" read as ">>" and "=", gives
    // three, and stopping here keeps toks[0] meaningful.
    ASSERT_EQ(toks.size(), 2u) << s;
    EXPECT_EQ(toks[0], (Tok{kind, 0, static_cast<uint32_t>(s.size())})) << s;
  }
}

// Both runs are far longer than 64 bytes, so a token has to be carried over many blocks; the
// literal's 3002 bytes are 3000 letters and two quotes.
TEST(Lexer, LongIdentifierAndLiteral) {
  std::string id(5000, 'a');
  EXPECT_EQ(lex_text(id), (std::vector<Tok>{{K::Ident, 0, 5000}, {K::Eof, 5000, 5000}}));
  std::string s = "\"" + std::string(3000, 'x') + "\"";
  EXPECT_EQ(lex_text(s), (std::vector<Tok>{{K::Str, 0, 3002}, {K::Eof, 3002, 3002}}));
}

TEST(Lexer, CapacityOneShortIsRefused) {
  LexTables tables{};
  lex_tables_init(&tables);
  const char src[] = "fn main";
  // Leaves out the terminating NUL, which gives 7. The required capacity is therefore 8, although
  // this text makes only three tokens: the check goes by text length, not by the tokens found.
  uint64_t len = sizeof(src) - 1;
  std::vector<uint8_t> text(len + kSourcePadding, 0);
  std::memcpy(text.data(), src, len);
  // Plus and 77 are markers that lexing "fn main" would overwrite at index 0, so finding them
  // afterwards shows that the refusal came before any token was stored.
  std::vector<TokenKind> kinds(len + 1, TokenKind::Plus);
  std::vector<uint32_t> starts(len + 1, 77), ends(len + 1, 77);
  for (int which = 0; which < 3; which++) {
    // The count starts at 5 so that the 0 expected below must have been written by lex. Each turn
    // shortens a different one of the three capacities, since each has to be checked by itself.
    TokenList list{kinds.data(), len + 1, starts.data(), len + 1, ends.data(), len + 1, 5};
    if (which == 0) list.kinds_capacity = len;
    if (which == 1) list.starts_capacity = len;
    if (which == 2) list.ends_capacity = len;
    EXPECT_FALSE(lex(&tables, text.data(), len, &list));
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(kinds[0], TokenKind::Plus);
    EXPECT_EQ(starts[0], 77u);
  }
  // Exactly len + 1 is enough, also for a text that is all one-byte tokens.
  std::string worst = ";;;;;;;";
  std::vector<uint8_t> t2(worst.size() + kSourcePadding, 0);
  std::copy(worst.begin(), worst.end(), t2.begin());
  uint64_t n = worst.size() + 1;
  TokenList list{kinds.data(), n, starts.data(), n, ends.data(), n, 0};
  // The arrays are reused from above: seven semicolons need 8 entries, just what the 7 bytes of
  // "fn main" provided. A longer text here would otherwise write past them.
  ASSERT_GE(kinds.size(), n);
  EXPECT_TRUE(lex(&tables, t2.data(), worst.size(), &list));
  EXPECT_EQ(list.count, n);
}

// token_arena_size holds the arrays of token_capacity tokens whatever the
// arena's starting alignment, and that capacity lexes the densest text (one
// token per byte) with its Eof.
TEST(TokenArena, SizeHoldsTheDensestText) {
  LexTables tables{};
  lex_tables_init(&tables);
  for (uint64_t len : {0u, 1u, 7u, 100u, 4097u}) {
    std::vector<uint8_t> text(len + kSourcePadding, 0);
    std::fill(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(len), ';');
    // Eight skews cover every starting offset modulo 8.
    for (uint64_t skew = 0; skew < 8; ++skew) {
      mem::Arena a{};
      ASSERT_TRUE(mem::arena_init(&a, token_arena_size(len) + skew));
      if (skew != 0) mem::alloc(&a, skew, 1);
      // Leaves exactly token_arena_size(len) bytes after the skew, so that spare room cannot hide
      // a size that forgets the padding for alignment.
      a.cap = a.used + token_arena_size(len);
      TokenList list{};
      ASSERT_TRUE(token_arrays_init(&list, &a, token_capacity(len))) << len << " " << skew;
      EXPECT_TRUE(lex(&tables, text.data(), len, &list));
      EXPECT_EQ(list.count, len + 1);
      mem::release(&a);
    }
  }
}

// token_array_places names the offsets token_arrays_init takes, whatever
// the arena already handed out before the arrays.
TEST(TokenArena, PlacesAreWhereTheArraysLie) {
  for (uint64_t n : {1u, 3u, 102u, 4099u}) {
    for (uint64_t skew = 0; skew < 8; ++skew) {
      mem::Arena a{};
      // Two 4-byte offsets and a one-byte kind make 9 bytes a token; the 64 spare bytes take the
      // skew of up to 7 and the alignment gaps.
      ASSERT_TRUE(mem::arena_init(&a, 9 * n + 64));
      if (skew != 0) mem::alloc(&a, skew, 1);
      TokenList list{};
      ASSERT_TRUE(token_arrays_init(&list, &a, n));
      // The skew is what the arena has already handed out, so it is the position from which the
      // places are computed.
      TokenArrayPlaces at = token_array_places(skew, n);
      auto offset = [&a](const void* p) { return static_cast<uint64_t>(static_cast<const uint8_t*>(p) - a.base); };
      EXPECT_EQ(offset(list.kinds), at.kinds) << n << " " << skew;
      EXPECT_EQ(offset(list.starts), at.starts) << n << " " << skew;
      EXPECT_EQ(offset(list.ends), at.ends) << n << " " << skew;
      mem::release(&a);
    }
  }
}

TEST(TokenDump, NameCellsAndEscapes) {
  LexNames names{};
  lex_names_init(&names);
  for (uint32_t k = 0; k < kTokenKindCount; k++) {
    std::string name = token_kind_name(static_cast<TokenKind>(k));
    std::string cell(reinterpret_cast<const char*>(names.name_cells[k]), kNameCellSize);
    // The length counts the blank on either side of the name: "KwFn" gives 6.
    EXPECT_EQ(names.name_lengths[k], name.size() + 2) << name;
    // The rest of the cell must be NUL. A name longer than kNameCellSize - 2 would make this
    // unsigned subtraction wrap, and the string constructor would throw.
    EXPECT_EQ(cell, " " + name + " " + std::string(kNameCellSize - name.size() - 2, '\0')) << name;
  }
  const uint8_t text[] = {'a', ' ', '\\', 0x7F, 0x80, '~', '!', 0};
  uint8_t out[64] = {};
  // The end is exclusive, so the last NUL is not escaped. '!' (33) and '~' (126) are the outermost
  // bytes that pass unchanged; the four escaped bytes take four characters each, for 4 * 4 + 3 =
  // 19 in all.
  uint64_t n = escape_token_text(&names, out, text, 0, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "a\\x20\\x5c\\x7f\\x80~!");
  // Ten digits are the most a uint32_t needs, and no NUL is written after them, hence the string
  // built by length below.
  uint8_t digits[10];
  EXPECT_EQ(format_u32(digits, 0), 1u);
  EXPECT_EQ(digits[0], '0');
  EXPECT_EQ(format_u32(digits, 4294967295u), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(digits), 10), "4294967295");
}

// The dump of a text whose output is many times the writer's buffer, through
// the smallest buffer print_tokens accepts, so that it flushes before line
// heads and between 256-byte chunks of long tokens: the output must be the
// plain line-by-line form with nothing lost, repeated or written past the
// buffer (sanitizer builds check the last).
TEST(TokenDump, SmallBufferFlushesWithoutGapsOrRepeats) {
  std::string src;
  for (int i = 0; i < 600; i++) {
    // Identifiers of varied lengths move the buffer's fill level through
    // many values before the next long token.
    src += std::string(1 + i * 37 % 90, 'x') + " <<= ";
    // Runs of non-ASCII bytes (one Err token each) escape every byte to four,
    // so that a 256-byte chunk fills exactly 1024 bytes of the buffer.
    if (i % 2 == 0) src += std::string(256 + i * 13 % 300, '\xC3') + " ";
    // Long literals with escaped bytes at varied offsets.
    if (i % 5 == 0) src += "\"" + std::string(i % 600, 'a') + "\\\\" + std::string(i % 300, '\t') + "\" ";
  }
  LexTables tables{};
  lex_tables_init(&tables);
  std::vector<uint8_t> text(src.size() + kSourcePadding, 0);
  std::copy(src.begin(), src.end(), text.begin());
  uint64_t n = src.size() + 2;
  std::vector<TokenKind> kinds(n);
  std::vector<uint32_t> starts(n), ends(n);
  TokenList list{kinds.data(), n, starts.data(), n, ends.data(), n, 0};
  ASSERT_TRUE(lex(&tables, text.data(), src.size(), &list));

  // The expected dump is built without the writer or the name cells, so a mistake in those cannot
  // appear on both sides. Eof has no text, so its line ends in the blank after the name.
  std::string want;
  for (uint64_t i = 0; i < list.count; i++) {
    want += std::to_string(starts[i]) + " " + std::to_string(ends[i]) + " " + token_kind_name(kinds[i]) + " ";
    for (uint32_t b = starts[i]; b < ends[i]; b++) {
      uint8_t c = text[b];
      if (c < 33 || c >= 127 || c == '\\') {
        const char* hex = "0123456789abcdef";
        // The high half comes first: 0xC3 gives hex[12] and hex[3], so "\xc3".
        want += std::string("\\x") + hex[c >> 4] + hex[c & 15];
      } else {
        want += static_cast<char>(c);
      }
    }
    want += "\n";
  }
  // Guards the test itself: with less output than 40 buffers, the flush points would hardly vary.
  ASSERT_GT(want.size(), 40u * 2048u);

  LexNames names{};
  lex_names_init(&names);
  // The writer gets the first 2048 bytes; the rest must stay untouched.
  std::vector<uint8_t> space(2048 + 1024, 0xA5);
  bufio::Writer w{};
  bufio::stdout_writer(&w, space.data(), 2048);
  ::testing::internal::CaptureStdout();
  uint64_t printed = print_tokens(&names, text.data(), &list, &w);
  // Whatever is left in the buffer after the last token reaches stdout only here, so this has to
  // come before the capture is read.
  bufio::flush(&w);
  std::string got = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, list.count);
  // The 1024 marker bytes behind the writer's share must all survive, which shows an overrun in
  // builds without a sanitizer as well.
  EXPECT_EQ(std::count(space.begin() + 2048, space.end(), 0xA5), 1024);
  EXPECT_EQ(got.size(), want.size());
  // Compared as a bool so that a failure prints the first differing position instead of two very
  // long strings.
  EXPECT_TRUE(got == want) << "first difference at byte "
                           << (std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
}

TEST(TokenDump, Tenths) {
  // The argument counts tenths, so 123 prints as 12.3. The largest uint64_t must keep all its
  // digits, which a detour through double would lose.
  const struct {
    uint64_t n;
    const char* text;
  } cases[] = {{0, "0.0"}, {7, "0.7"}, {123, "12.3"}, {18446744073709551615ull, "1844674407370955161.5"}};
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    print_tenths(c.n);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.text);
  }
}

}  // namespace
}  // namespace front_lexer_test
}  // namespace front
