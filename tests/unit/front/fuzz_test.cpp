// Seeded random-input test of the front end: arbitrary bytes, token soup,
// deep nesting and mutations of valid sources go through the lexer, the
// parser and both tree printers. Nothing may crash, hang or read outside its
// arrays (run under ASan/UBSan), the lexer's invariants must hold for every
// input and the last token is always Eof.
//
// A short run is part of the suite; ZARN_LONG_TESTS=1 runs 100 times longer
// and ZARN_FUZZ_SEED=<n> picks another seed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "front/lexer.h"
#include "front/node_dump.h"
#include "front/parse_errors.h"
#include "front/parse_print.h"
#include "front/parse_tree.h"
#include "runtime/bufio.h"
#include "runtime/mem.h"

namespace front {
namespace front_fuzz_test {
namespace {

// The whole state is one word, so a seed fixes the complete sequence of inputs. The sums and
// products wrap modulo 2^64, as the algorithm requires.
struct Rng {
  uint64_t s;
  uint64_t next() {
    // splitmix64
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. `n` must not be 0, as the remainder would divide by zero; callers check for
  // empty strings first.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  bool chance(uint32_t one_in) { return below(one_in) == 0; }
};

// Starting points for mutate(). A text added here also has to parse without errors, which
// CorpusIsValid checks.
const char* const kCorpus[] = {
    "use io;\nuse std.mem.util;\nLIMIT :: 10 * 4;\npub MASK :: 0xFF_FF;\n",
    "rec Point { i32 x; i32 y; @align(8) *u8 name; }\nunion Bits { u32 word; [4]u8 bytes; }\n"
    "enum Color { Red, Green, Blue, }\nenum Empty {}\n",
    "pub i32 add(i32 a, wr i32 b, out u8 c, ..[]i32 rest)\n    assume a > 0, \"positive\";\n"
    "    test(1, 2, 3) == 6;\n    test(0, 0, 0) fails, \"zero\";\n{\n    ret a + b * 2;\n}\n",
    "ext i32 write(i32 fd, *u8 p, usz n);\next void exit(i32 code) { }\n",
    "void loops(i32 n) {\n    for i in 0..n { nxt; }\n    for n > 0 { n -= 1; }\n    for @max(10) { brk; }\n"
    "    vec v in data { v *= 2; }\n    par for i in 0..=n { }\n    defer close(f);\n}\n",
    "i32 pick(i32 x) {\n    if x < 0 { ret -x; } elif x == 0 { ret 1; } else { ret x; }\n"
    "    when os == 1 { } else when os == 2 { } else { }\n    match x { 1, 2 { ret 3; } else { } 4 { } }\n}\n",
    "void locals() {\n    i32 x = 1;\n    y := 2.5e-3;\n    z :: 'c';\n    [8]u8 buf;\n    []i32 s = data[1..4];\n"
    "    *Point p = &q;\n    p.x = y.z[3] << 2;\n    a, b := div(10, 3);\n    a, b.c = swap(wr a);\n"
    "    s := \"text\\n\\x41\";\n    m.T local;\n    (i32, u8) fn(wr i32) cb;\n    flag := !ok && a != b || nil == p;\n"
    "    f(..rest);\n    v := .Red;\n    ret a, b;\n}\n",
    "void raw() {\n    asm { mov rax, 1 { nested } \"q\" }\n}\n",
    "test \"adds\" { assert(add(1, 2) == 3); }\nbench \"speed\" { loop(); }\n",
    "when target == 1 {\n    i32 f() { ret 1; }\n} else {\n    USE :: 2;\n}\n",
    "rec Vec($T) { $T item; }\nVec(i32) make($T x, Num $U y) { Vec(i32) v; f([]u8, $T); [$n]u8 a; ret v; }\n",
    "@inline @export(\"name\") pub (i32, i32) pair() { soa [4]Point pts; aos []P q; ret 1, 2; }\n",
};

// Token spellings and fragments that mutations insert.
const char* const kFragments[] = {
    "fn", "rec", "enum", "union", "use", "pub", "ext", "soa", "aos", "if", "else", "elif", "for", "in",
    "match", "brk", "nxt", "ret", "defer", "vec", "par", "wr", "out", "when", "test", "bench", "asm",
    "true", "false", "nil", "ct", "try", "(", ")", "[", "]", "{", "}", ",", ";", ".", "..", "..=", ":",
    ":=", "::", "@", "$", "?", "+", "-", "*", "/", "%", "&", "|", "^", "~", "!", "<", ">", "=", "==",
    "!=", "<=", ">=", "&&", "||", "<<", ">>", "+=", "<<=", ">>=", "x", "i32", "0x1F", "0b", "1.5e",
    "12abc", "\"", "'", "\\", "//", "\n", " ", "\t", "assume", "fails", "\xC3\xA9", "#", "`",
    "\"unterminated", "'c'", "1..2", "$T", "Vec(i32)",
};

// Bytes that random inputs are drawn from: mostly source characters, with
// control, non-ASCII and NUL bytes mixed in.
uint8_t random_byte(Rng* r) {
  static const char kCommon[] = "abcxyz_019 \n\t(){}[];,.:=+-*/%<>&|^!~@$?\"'\\#`";
  // One draw in eight is any byte, one in eight is 0x80 to 0xFF, and the other six come from the
  // source characters.
  switch (r->below(8)) {
    case 0:
      return static_cast<uint8_t>(r->below(256));
    case 1:
      return static_cast<uint8_t>(0x80 + r->below(128));
    default:
      // The size less one leaves out the literal's closing NUL; NUL bytes come from the first case
      // alone.
      return static_cast<uint8_t>(kCommon[r->below(sizeof(kCommon) - 1)]);
  }
}

std::string random_bytes(Rng* r) {
  std::string s;
  uint32_t n = r->below(400);
  for (uint32_t i = 0; i < n; i++) s.push_back(static_cast<char>(random_byte(r)));
  // This NUL counts towards the size, so it is input like any other byte and must not be taken for
  // the end of the text.
  if (r->chance(8)) s.push_back('\0');
  return s;
}

std::string token_soup(Rng* r) {
  std::string s;
  uint32_t n = r->below(200);
  for (uint32_t i = 0; i < n; i++) {
    s += kFragments[r->below(sizeof(kFragments) / sizeof(kFragments[0]))];
    // One fragment in four gets no separator and runs into the next: `<` followed by `<=` then
    // lexes as `<<=`, and an open quote swallows what comes after it.
    if (!r->chance(4)) s += r->chance(5) ? "\n" : " ";
  }
  return s;
}

// Constructs nested far past the parser's depth limit.
std::string deep_nesting(Rng* r) {
  static const char* const kOpen[] = {"(", "{", "-", "*", "[", "a + ", "a.", "f(", "if x { ", "*[]", "fn() "};
  std::string prefix = r->chance(2) ? "void f() { x = " : "i32 ";
  // 200 to 399 copies of a single opener. The closers are drawn at random between `)` and `}`, so
  // they rarely match and the parser also has to recover at depth.
  uint32_t depth = 200 + r->below(200);
  const char* open = kOpen[r->below(sizeof(kOpen) / sizeof(kOpen[0]))];
  std::string s = prefix;
  for (uint32_t i = 0; i < depth; i++) s += open;
  s += "x";
  for (uint32_t i = 0; i < depth; i++) s += r->chance(2) ? ")" : "}";
  s += "; }\n";
  return s;
}

std::string mutate(Rng* r) {
  const size_t corpus_n = sizeof(kCorpus) / sizeof(kCorpus[0]);
  std::string s = kCorpus[r->below(corpus_n)];
  // One to eight edits, each applied to the result of the one before.
  uint32_t steps = 1 + r->below(8);
  for (uint32_t k = 0; k < steps; k++) {
    // An earlier step can leave the string empty; position 0 is then still valid for inserting and
    // erasing, while below(0) would divide by zero.
    uint32_t pos = s.empty() ? 0 : r->below(static_cast<uint32_t>(s.size()));
    switch (r->below(7)) {
      case 0:
        if (!s.empty()) s[pos] = static_cast<char>(random_byte(r));
        break;
      case 1:
        s.insert(s.begin() + pos, static_cast<char>(random_byte(r)));
        break;
      case 2:
        // Up to 19 bytes; a count that runs past the end is cut to what is left.
        s.erase(pos, r->below(20));
        break;
      case 3:
        s.insert(pos, s.substr(pos, r->below(40)));
        break;
      case 4:
        s.insert(pos, kFragments[r->below(sizeof(kFragments) / sizeof(kFragments[0]))]);
        break;
      case 5:
        // Cuts the text off at `pos`, so the input may end inside a token or an open construct.
        s.resize(pos);
        break;
      case 6: {
        std::string other = kCorpus[r->below(corpus_n)];
        uint32_t from = other.empty() ? 0 : r->below(static_cast<uint32_t>(other.size()));
        s.insert(pos, other.substr(from, r->below(60)));
        break;
      }
    }
  }
  return s;
}

bool is_blank(uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

// Checks the lexer's output against the text: tokens in order, non-empty,
// inside the text; fixed-spelling kinds spell their text; every byte outside
// the tokens is a blank or part of a line comment; Err tokens inside a
// comment cover only bytes outside the printable range; Eof last.
void check_tokens(const std::string& src, const TokenList* list) {
  const uint64_t len = src.size();
  ASSERT_GE(list->count, 1u);
  // Every token but Eof covers at least one byte, so a text of 2 bytes gives at most 3 tokens. The
  // token arrays in Harness::run are sized by the same bound.
  ASSERT_LE(list->count, len + 1);
  uint64_t last = list->count - 1;
  ASSERT_EQ(list->kinds[last], TokenKind::Eof);
  ASSERT_EQ(list->starts[last], len);
  ASSERT_EQ(list->ends[last], len);
  // Per byte: 0 outside every token, 1 in an ordinary token, 2 in an Err token. The second loop
  // needs the difference for comments.
  std::vector<uint8_t> covered(len, 0);
  uint64_t prev_end = 0;
  for (uint64_t i = 0; i < last; i++) {
    TokenKind k = list->kinds[i];
    uint32_t s = list->starts[i], e = list->ends[i];
    ASSERT_LT(static_cast<uint32_t>(k), kTokenKindCount);
    ASSERT_NE(k, TokenKind::Eof);
    // Gaps between tokens are allowed here, overlaps are not; what a gap may contain is checked by
    // the second loop.
    ASSERT_GE(s, prev_end);
    ASSERT_LT(s, e);
    ASSERT_LE(e, len);
    prev_end = e;
    const char* spelling = token_kind_spelling(k);
    if (spelling[0] != 0) {
      ASSERT_EQ(src.substr(s, e - s), spelling);
    }
    for (uint32_t j = s; j < e; j++) covered[j] = k == TokenKind::Err ? 2 : 1;
  }
  bool in_comment = false;
  for (uint64_t j = 0; j < len; j++) {
    uint8_t b = static_cast<uint8_t>(src[j]);
    // Reset before the comment check, so the newline itself is treated as a blank and not as part
    // of the comment.
    if (b == '\n') in_comment = false;
    if (in_comment) {
      bool text = b == '\t' || b == '\r' || (b >= 0x20 && b <= 0x7E);
      // For example, an `a` in a comment has to be uncovered, while 0xC3 there has to lie in an
      // Err token.
      ASSERT_EQ(covered[j], text ? 0 : 2) << "comment byte " << j;
      continue;
    }
    if (covered[j] != 0) continue;
    // Both slashes have to be uncovered. A `//` inside a string literal belongs to a token and was
    // passed over above, so it opens no comment.
    if (b == '/' && j + 1 < len && src[j + 1] == '/' && covered[j + 1] == 0) {
      in_comment = true;
      j++;
      continue;
    }
    ASSERT_TRUE(is_blank(b)) << "uncovered byte " << j << " of " << len;
  }
}

// The tables and the 16 MiB output buffer are set up once and reused for every input. The text,
// token and arena blocks are made anew in each run, to their exact size.
struct Harness {
  LexTables tables{};
  std::vector<uint8_t> out_space = std::vector<uint8_t>(1 << 24);
  bufio::Writer out{};
  Harness() {
    lex_tables_init(&tables);
    bufio::stdout_writer(&out, out_space.data(), out_space.size());
  }

  void run(const std::string& src) {
    SCOPED_TRACE(::testing::Message() << "input of " << src.size() << " bytes");
    // Exactly the text and its padding, so that ASan sees any read beyond.
    std::vector<uint8_t> text(src.size() + kSourcePadding, 0);
    std::copy(src.begin(), src.end(), text.begin());
    uint64_t cap = src.size() + 1;
    std::vector<TokenKind> kinds(cap);
    std::vector<uint32_t> starts(cap), ends(cap);
    TokenList tokens{kinds.data(), cap, starts.data(), cap, ends.data(), cap, 0};
    ASSERT_TRUE(lex(&tables, text.data(), src.size(), &tokens));
    check_tokens(src, &tokens);
    // A failed ASSERT leaves only check_tokens, not this function. Without this return the parser
    // would go on to work with a token list already known to be broken.
    if (::testing::Test::HasFatalFailure()) return;

    // The parse arena is an exact heap block for the same reason.
    uint64_t n = tokens.count;
    // Sized from the token count alone. The check of `parser.failed` below shows that this was
    // enough for any tree and error list the input led to.
    std::vector<uint8_t> arena_space(parse_arena_size(n));
    mem::Arena arena{arena_space.data(), 0, arena_space.size()};
    Parser parser{};
    ASSERT_TRUE(parser_init(&parser, &arena, n));
    // The parser gets its text here, between parser_init and parse_file.
    parser.text = text.data();
    parser.text_len = src.size();
    parse_file(&parser, &tokens);
    ASSERT_FALSE(parser.failed);
    const ParseTree* tree = &parser.tree;
    ASSERT_LE(tree->node_count, tree->node_kinds_capacity);
    ASSERT_LE(tree->words_used, tree->words_capacity);
    for (uint32_t i = 0, m = list_count(tree, tree->root); i < m; i++) {
      NodeIndex d = list_item(tree, tree->root, i);
      // Declarations never have index 0. The range check on their kinds relies on D_USE and
      // D_BENCH enclosing all declaration kinds in the enum's order.
      ASSERT_GT(d, 0u);
      ASSERT_LT(d, tree->node_count);
      NodeKind k = node_kind(tree, d);
      ASSERT_TRUE(k >= NodeKind::D_USE && k <= NodeKind::D_BENCH) << static_cast<int>(k);
    }
    // Error positions are token indexes, and Eof, at n - 1, is the last one allowed.
    for (uint64_t e = 0; e < parser.errors.count; e++) ASSERT_LT(parser.errors.positions[e], n);

    // The printers run on trees with errors too. Their output is not compared; they only have to
    // finish without reading outside the arrays.
    SexprPrinter printer{};
    sexpr_init(&printer, text.data(), src.size(), &tokens, tree);
    print_sexpr_file(&printer, &out);
    dump_nodes(tree, &out);
    print_parse_errors(&out, mem::lit("fuzz.zr"), mem::Bytes{text.data(), src.size()}, &tokens,
                       &parser.errors);
    // Small inputs never fill the buffer, so nothing reaches standard output.
    ASSERT_LT(out.len, out.cap / 2);
    // Discards this input's output. Otherwise it would pile up over the iterations until the check
    // above failed.
    out.len = 0;
  }
};

// Unset and empty variables both give the fallback. Text that does not start with a decimal number
// reads as 0, so it does not turn on the long run.
uint64_t env_number(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == 0) return fallback;
  return std::strtoull(v, nullptr, 10);
}

TEST(FrontFuzz, RandomAndMutatedInputs) {
  bool long_run = env_number("ZARN_LONG_TESTS", 0) == 1;
  uint64_t iterations = long_run ? 2000000 : 20000;
  Rng rng{env_number("ZARN_FUZZ_SEED", 20240611)};
  // A hang in the lexer or parser ends the run instead of stalling the suite.
  alarm(long_run ? 3600 : 120);
  Harness h;
  for (uint64_t i = 0; i < iterations; i++) {
    std::string src;
    switch (rng.below(4)) {
      case 0:
        src = random_bytes(&rng);
        break;
      case 1:
        src = token_soup(&rng);
        break;
      case 2:
        src = mutate(&rng);
        break;
      case 3:
        // Deep nesting makes up one input in 32 (a quarter times an eighth); mutations are a
        // little under half.
        src = rng.chance(8) ? deep_nesting(&rng) : mutate(&rng);
        break;
    }
    h.run(src);
    // Stops at the first failing input and prints its bytes, so the case can be replayed without
    // the iterations before it.
    if (HasFatalFailure()) {
      ADD_FAILURE() << "iteration " << i << " failed; input bytes: " << ::testing::PrintToString(src);
      break;
    }
  }
  alarm(0);
}

// Every corpus text is valid: it parses without errors, so the mutations
// start from sources that reach the deeper grammar.
TEST(FrontFuzz, CorpusIsValid) {
  LexTables tables{};
  lex_tables_init(&tables);
  for (const char* c : kCorpus) {
    std::string src = c;
    std::vector<uint8_t> text(src.size() + kSourcePadding, 0);
    std::copy(src.begin(), src.end(), text.begin());
    uint64_t cap = src.size() + 1;
    std::vector<TokenKind> kinds(cap);
    std::vector<uint32_t> starts(cap), ends(cap);
    TokenList tokens{kinds.data(), cap, starts.data(), cap, ends.data(), cap, 0};
    ASSERT_TRUE(lex(&tables, text.data(), src.size(), &tokens));
    std::vector<uint8_t> arena_space(parse_arena_size(tokens.count));
    mem::Arena arena{arena_space.data(), 0, arena_space.size()};
    Parser parser{};
    ASSERT_TRUE(parser_init(&parser, &arena, tokens.count));
    parser.text = text.data();
    parser.text_len = src.size();
    parse_file(&parser, &tokens);
    EXPECT_FALSE(parser.failed);
    EXPECT_EQ(parser.errors.count, 0u) << src << "\nfirst error code "
                                       << (parser.errors.count ? parser.errors.codes[0] : 0) << " at token "
                                       << (parser.errors.count ? parser.errors.positions[0] : 0);
    for (uint64_t i = 0; i < tokens.count; i++) EXPECT_NE(kinds[i], TokenKind::Err) << src;
  }
}

}  // namespace
}  // namespace front_fuzz_test
}  // namespace front
