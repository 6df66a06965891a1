// The block lexer against the byte-at-a-time one: on random bytes, on token
// soups built to put every kind of token across the 64-byte block edges, and
// on generated programs, both must store the same kinds, starts and ends.
// Every instruction set this processor has is tried.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "front/lexer.h"

namespace front {
namespace front_lexer_block_test {
namespace {

struct Rng {
  uint64_t s;
  uint64_t next() {
    // splitmix64
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
};

struct Lexed {
  std::vector<TokenKind> kinds;
  std::vector<uint32_t> starts;
  std::vector<uint32_t> ends;
};

// Lexes from a heap block of exactly len + 16 bytes into arrays of exactly
// len + 1 entries, so that ASan sees a read or write past either.
bool lex_into(const LexTables* tables, const std::string& src, BlockIsa isa, bool scalar, Lexed* out) {
  std::vector<uint8_t> text(src.size() + kSourcePadding, 0);
  std::copy(src.begin(), src.end(), text.begin());
  uint64_t cap = src.size() + 1;
  out->kinds.assign(cap, TokenKind::Eof);
  out->starts.assign(cap, 0);
  out->ends.assign(cap, 0);
  TokenList list{out->kinds.data(), cap, out->starts.data(), cap, out->ends.data(), cap, 0};
  bool ok = scalar ? lex_scalar(tables, text.data(), src.size(), &list)
                   : lex_with(tables, text.data(), src.size(), &list, isa);
  out->kinds.resize(list.count);
  out->starts.resize(list.count);
  out->ends.resize(list.count);
  return ok;
}

// The sanitizer tree, where each case costs several times as much,
// checks one case in four of every table below, picked by a running count
// that spreads them over each table's offsets and shapes; the plain tree
// checks them all.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kCaseStride = 4;
#else
constexpr uint64_t kCaseStride = 1;
#endif

struct Differ {
  LexTables tables{};
  std::vector<BlockIsa> isas;
  uint64_t cases = 0;
  Differ() {
    lex_tables_init(&tables);
    for (BlockIsa isa : {BlockIsa::None, BlockIsa::Sse2, BlockIsa::Avx2, BlockIsa::Avx512}) {
      if (block_isa_available(isa)) isas.push_back(isa);
    }
  }

  // Fails on the first token where the two lexers part, naming it.
  void check(const std::string& src) {
    if (cases++ % kCaseStride != 0) return;
    Lexed want;
    ASSERT_TRUE(lex_into(&tables, src, BlockIsa::None, true, &want));
    for (BlockIsa isa : isas) {
      Lexed got;
      ASSERT_TRUE(lex_into(&tables, src, isa, false, &got));
      uint64_t n = std::min(want.kinds.size(), got.kinds.size());
      for (uint64_t i = 0; i < n; i++) {
        if (want.kinds[i] != got.kinds[i] || want.starts[i] != got.starts[i] || want.ends[i] != got.ends[i]) {
          FAIL() << "isa " << static_cast<int>(isa) << ", token " << i << ": want " << token_kind_name(want.kinds[i])
                 << "(" << want.starts[i] << "," << want.ends[i] << ") got " << token_kind_name(got.kinds[i]) << "("
                 << got.starts[i] << "," << got.ends[i] << ") in " << src.size() << " bytes: "
                 << ::testing::PrintToString(src.substr(want.starts[i] < 40 ? 0 : want.starts[i] - 40, 100));
        }
      }
      ASSERT_EQ(want.kinds.size(), got.kinds.size()) << "isa " << static_cast<int>(isa);
    }
  }
};

uint64_t fuzz_rounds(uint64_t base) {
  const char* env = std::getenv("ZARN_LONG_TESTS");
  return env != nullptr && env[0] == '1' ? base * 100 : base;
}

TEST(BlockLexer, InstructionSetsAvailable) {
  EXPECT_TRUE(block_isa_available(BlockIsa::None));
  EXPECT_TRUE(block_isa_available(BlockIsa::Sse2));
  EXPECT_TRUE(block_isa_available(best_block_isa()));
}

TEST(BlockLexer, ShortArraysAreRefusedLikeTheScalarLexer) {
  LexTables tables{};
  lex_tables_init(&tables);
  std::string src(300, 'a');
  std::vector<uint8_t> text(src.size() + kSourcePadding, 0);
  std::copy(src.begin(), src.end(), text.begin());
  uint64_t cap = src.size();
  std::vector<TokenKind> kinds(cap);
  std::vector<uint32_t> starts(cap), ends(cap);
  TokenList list{kinds.data(), cap, starts.data(), cap, ends.data(), cap, 7};
  EXPECT_FALSE(lex(&tables, text.data(), src.size(), &list));
  EXPECT_EQ(list.count, 0u);
}

// Bytes from the whole range, and from a small alphabet that makes
// identifiers, numbers and operator runs far more common than noise does.
TEST(BlockLexer, RandomBytes) {
  Differ d;
  Rng rng{17};
  const std::string alphabet = "ab_z09.=<>&|:!+-*/ \n\t\"'\\#e()x{}";
  for (uint64_t round = 0; round < fuzz_rounds(1500); round++) {
    uint32_t len = rng.below(700);
    std::string src(len, ' ');
    bool narrow = round % 2 == 0;
    for (char& c : src) {
      c = narrow ? alphabet[rng.below(static_cast<uint32_t>(alphabet.size()))] : static_cast<char>(rng.below(256));
    }
    d.check(src);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Pieces of every token class and of what the block path hands over to the
// scanner; blank runs of every length move the joints across block edges.
const char* const kPieces[] = {
    "fn", "Fn", "fnx", "union", "unions", "else", "elif", "try", "ct", "x", "_", "a_b9", "defer", "match", "bench",
    "identifier_of_some_length", "an_identifier_name_that_is_longer_than_one_block_of_sixty_four_bytes_xyz",
    "0", "7", "1_000", "123456789", "0x1F", "0b1_0", "0x_", "0b", "1.5", "1.5e-3", "2e10", "1e+", "12abc", "1..5",
    "1.e5", "1.", "9_", "0X1", "0xDBC5", "0xab_CD", "0x1e+5", "0x1E-", "0b102", "0xg", "12e3", "12E+3", "7e-",
    "3e_1", "0b_", "1_e2", "4E", "0x1.5", "1e5x", "/x", "/ /", "//=", "/==", "/=/",
    // Fractions, and what must not join into one: a second fraction, a dot
    // after letters, a fraction run on into letters or an exponent.
    "3.25", "1_.5", "12.345_6", "1.5.3", "9.0.1.2", "1.5e3", "1.5E+2", "1.5x", "1.5e", "1.5_e3", "a1.5", "x.5",
    "1a.5", "0b1.1", "1.5..2", "1.5.e2", "0.000000000000000000000000000000000000000000000000000000000000000001",
    // Signed exponents, and the runs that must not take one: after a letter,
    // after another exponent, or before a fraction.
    "1e-5", "1E+5", "2.5e+3", "1_e-5", "1e-5_", "1e-5.5", "1e-5e-3", "1e5e-3", "1ae-5", "0x1e-5", "0b1e+1",
    "1e--5", "1e-x", "1.5e-3x", "6.37e-3", "1e-00000000000000000000000000000000000000000000000000000000000000007",
    "\"\"", "\"\\\\\"", "\"\\\\\\\"x\"", "\"a\\nb\\x21\"", "\"it's\"", "\"x // y #`\"", "\"\\\n\"",
    "\"a string that is longer than one block of sixty-four bytes, with a \\\" in it\"", "\"\\", "\\\"",
    "\"\t\r{\"", "(", ")", "[", "]", "{", "}", ",", ";", "@", "$", "?", "~", ".", "..", "..=", "...",
    ":", ":=", "::", ":::", "+", "+=", "-", "-=", "*", "**", "*=", "/", "/=", "%", "%=", "&", "&&", "&=", "&&=",
    "|", "||", "|=", "^", "^=", "!", "!=", "!==", "=", "==", "===", "<", "<=", "<<", "<<=", "<<<", ">", ">=", ">>",
    ">>=", "=<", "-=-", "// comment\n", "// \xc3\xa9 x\n", "\"str\"", "\"a\\\"b\"", "\"\xc3\"", "'c'", "''", "'ab'",
    "\"unterminated\n", "#", "\\", "`", "\x7f", "\x01", "\xc3\xa9",
    // Character literals of the shapes the block path takes, and near misses
    // the scanner must take: a double quote, a line feed or a byte that is
    // not text inside, two sharing a quote, an escape too short or too long.
    "'\\n'", "'\\x41'", "'\\''", "'\\\\'", "'\\t'", "'\t'", "' '", "'='", "'.'", "'/'", "'9'", "'e'",
    "'\"'", "'\\\"'", "'a'b'", "'\\x4'", "'\\x4''", "'\\x411'", "'\xc3'", "'\x01'", "'\\\x01'", "'\\\n'",
    "'\n'", "\"'a'\"", "'\"'\"'", "\"'\"'\"'",
    // Three-byte operators and their neighbours.
    "..==", "<<==", ">>=>", "<<=<", "..=.", "&&=", "||=", "<<<=", "...=", "..=..=",
    // A NUL byte inside the text.
    "",
};

std::string piece(Rng* rng) {
  uint32_t n = sizeof(kPieces) / sizeof(kPieces[0]);
  const char* p = kPieces[rng->below(n)];
  if (p[0] == 0) return std::string(1, '\0');
  return p;
}

std::string blanks(Rng* rng) {
  static const char kBlanks[] = " \n\t\r";
  uint32_t n = rng->below(4) == 0 ? rng->below(70) : rng->below(3);
  std::string out;
  for (uint32_t i = 0; i < n; i++) out += kBlanks[rng->below(4)];
  return out;
}

TEST(BlockLexer, TokenSoup) {
  Differ d;
  Rng rng{29};
  for (uint64_t round = 0; round < fuzz_rounds(1500); round++) {
    std::string src;
    uint32_t target = rng.below(900);
    // Mostly the tokens the block path makes itself (any "/" but a
    // comment's, strings without line feeds), so that long stretches run
    // through it; now and then anything.
    bool plain = round % 3 != 0;
    while (src.size() < target) {
      std::string p = piece(&rng);
      bool odd = p.find_first_of("'#`\x7f\x01\n") != std::string::npos || p.rfind("//", 0) == 0 || p[0] == 0 ||
                 p[0] == '\\' || static_cast<unsigned char>(p[0]) >= 0x80;
      if (plain && odd && rng.below(8) != 0) {
        continue;
      }
      src += p;
      src += blanks(&rng);
    }
    d.check(src);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Every pair of pieces, joined with and without a blank, placed at every
// offset around the first block edge (and the second, past the first 128
// bytes the block path needs before it starts).
TEST(BlockLexer, PairsAcrossBlockEdges) {
  Differ d;
  uint32_t n = sizeof(kPieces) / sizeof(kPieces[0]);
  for (uint32_t a = 0; a < n; a++) {
    for (uint32_t b = 0; b < n; b++) {
      std::string pa = kPieces[a][0] == 0 ? std::string(1, '\0') : std::string(kPieces[a]);
      std::string pb = kPieces[b][0] == 0 ? std::string(1, '\0') : std::string(kPieces[b]);
      for (const char* joint : {"", " "}) {
        std::string pair = pa + joint + pb;
        for (uint32_t edge : {64u, 128u}) {
          for (uint32_t back = 1; back <= pair.size() + 1 && back <= edge; back++) {
            std::string src(edge - back, 'q');
            if (!src.empty()) src.back() = ' ';
            src += pair;
            src += std::string(200, ' ');
            src += "tail";
            d.check(src);
            if (::testing::Test::HasFatalFailure()) return;
          }
        }
      }
    }
  }
}

// Everything that sends a block to the scanner, and every shape the block
// path takes itself, at every offset of a block in the middle of ordinary
// code: the blocks before and after must be handed over and taken back with
// no token lost, doubled or cut.
TEST(BlockLexer, EachShapeAtEveryOffset) {
  Differ d;
  const std::string code = "x := foo(a_1, 0x1F) + 12 * bar[i] <= \"s\\\"t\"; if y { ret 1.5e-3; } ";
  std::string body;
  while (body.size() < 400) body += code;
  const char* const shapes[] = {
      "'c'", "'\\n'", "'\\x41'", "'\\''", "''", "'ab'", "'\"'", "// note\n", "#", "`", "\\", "\x01",
      "\xc3\xa9", "\"a\nb\"", "\"\xc3\"", "<<=", ">>=", "..=", "<<<", "&&=", ".=", "1e-", "0x1e-5", "1.5.3",
      "fn", "union", "unions", "12abc", "1_000_000_000_000_000_000",
      // Hexadecimal and binary integers, valid and malformed; with the
      // endings below they run into letters, digits, "_" and dots.
      "0x1F", "0xab_CD", "0x_", "0x", "0xg", "0X1", "0x1.5", "0xffffffffffffffff", "0b1_0", "0b102", "0b", "0b_",
      "0b1.", "0b1e+1", "00x1", "0x0x1", "0bx",
      // Decimal numbers whose kinds the wide path reads off its masks:
      // fractions, exponents with and without a sign, and each run on into
      // letters.
      "1.5", "12.25_", "2.5e+3", "6e7", "6E-7_", "1.5x", "1e5x", "1.5e", "1.5e+", "9_e", "3.0E",
  };
  for (const char* shape : shapes) {
    for (uint32_t offset = 0; offset < 64; offset++) {
      for (const char* after : {"", " ", "x", "=", "'", ".", "_", "7", "e"}) {
        std::string src = body.substr(0, 128 + offset) + shape + after + body;
        d.check(src);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// Every keyword, each of its prefixes (down to one letter) and a few
// extensions, as one word at every offset of a block, and in crowds of up
// to thirty words a block, so that keyword tests run for runs that cross
// into the next block and for many candidates in one block.
TEST(BlockLexer, KeywordsPrefixesAndExtensionsAtEveryOffset) {
  Differ d;
  std::vector<std::string> words;
  for (auto k = static_cast<uint32_t>(kFirstKeyword); k <= static_cast<uint32_t>(kLastKeyword); k++) {
    std::string keyword = token_kind_spelling(static_cast<TokenKind>(k));
    for (size_t n = 1; n <= keyword.size(); n++) words.push_back(keyword.substr(0, n));
    for (const char* extension : {"x", "_", "9", "ab", "abc"}) words.push_back(keyword + extension);
    std::string upper = keyword;
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    words.push_back(upper);
    words.push_back("_" + keyword);
  }
  const std::string code = "x := foo(a_1, 0x1F) + 12 * bar[i] <= \"s\"; if y { ret 1.5e-3; } ";
  std::string body;
  while (body.size() < 400) body += code;
  for (const std::string& word : words) {
    for (uint32_t offset = 0; offset < 64; offset++) {
      std::string head = body.substr(0, 128 + offset);
      head.back() = ' ';
      for (const char* after : {" ", "(", ".", "="}) {
        d.check(head + word + after + body);
        if (::testing::Test::HasFatalFailure()) return;
      }
      for (const char* gap : {" ", ",", "  "}) {
        std::string crowd = head;
        for (uint32_t i = 0; i < 60; i++) crowd += word + gap;
        d.check(crowd + body);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// Many numbers to a block, plain, lettered and with fractions and exponents,
// in every order the table gives and at every offset, so that blocks hold
// several numbers that need the number rules, one-digit numbers among them,
// and numbers running on into the next block.
TEST(BlockLexer, NumbersCrowdedInBlocks) {
  Differ d;
  const char* const numbers[] = {"7", "0x1F", "12", "0b101", "1.5", "0xg", "6e7", "2.5e+3", "9_e", "0", "3x",
                                 "0x_", "1_000", "4.25E-1"};
  uint32_t n = sizeof(numbers) / sizeof(numbers[0]);
  for (uint32_t first = 0; first < n; first++) {
    for (const char* gap : {" ", ",", "+", "("}) {
      std::string crowd;
      for (uint32_t i = 0; i < 3 * n; i++) crowd += std::string(numbers[(first + i * 5) % n]) + gap;
      for (uint32_t offset = 0; offset < 64; offset++) {
        std::string src(128 + offset, ' ');
        d.check(src + crowd + "x := 1;" + std::string(130, ' '));
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// The checkout this file was compiled from (the build passes full paths).
std::string source_root() {
  std::string here = __FILE__;
  return here.substr(0, here.size() - std::string("tests/unit/front/lexer_block_test.cpp").size());
}

// Programs from the benchmark generator (seeded, so the text is fixed).
TEST(BlockLexer, GeneratedPrograms) {
  Differ d;
  for (int seed : {1, 5}) {
    std::string path = ::testing::TempDir() + "lexer_block_gen_" + std::to_string(::getpid()) + "_" + std::to_string(seed) + ".zr";
    std::string cmd = "python3 " + source_root() + "bench/gen_source.py " + path + " 0.1 " + std::to_string(seed);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string src;
    char buf[65536];
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) src.append(buf, got);
    std::fclose(f);
    std::remove(path.c_str());
    ASSERT_GT(src.size(), 80000u);
    d.check(src);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace front_lexer_block_test
}  // namespace front
