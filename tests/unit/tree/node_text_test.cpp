// The text checks of literal nodes: a literal's text is sound when the lexer
// makes exactly one token of the kind's token of all of it. The checker
// settles common forms without the lexer; its verdict must be the lexer's
// for every text, common or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "front/lexer.h"
#include "front/parse_tree.h"
#include "tree/schema.h"
#include "tree/validator.h"

namespace tree_node_text_test {
namespace {

using K = front::NodeKind;

struct LiteralKind {
  K kind;
  front::TokenKind token;
};

constexpr LiteralKind kLiteralKinds[] = {
    {K::INT, front::TokenKind::Int}, {K::FLOAT, front::TokenKind::Float}, {K::STR, front::TokenKind::Str}};

// Whether the lexer makes one token of `token` of the whole text.
bool lexes_as_one(const std::string& text, front::TokenKind token) {
  front::LexTables tables{};
  front::lex_tables_init(&tables);
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.resize(text.size() + front::kSourcePadding, 0);
  uint64_t cap = front::token_capacity(text.size());
  std::vector<front::TokenKind> kinds(cap);
  std::vector<uint32_t> starts(cap), ends(cap);
  front::TokenList list{kinds.data(), cap, starts.data(), cap, ends.data(), cap, 0};
  EXPECT_TRUE(front::lex(&tables, bytes.data(), text.size(), &list));
  return list.count == 2 && kinds[0] == token && starts[0] == 0 && ends[0] == text.size() &&
         kinds[1] == front::TokenKind::Eof;
}

class LiteralTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    tree::schema_load(&schema_);
    checker_ = tree::node_checker_open(&schema_);
    ASSERT_NE(checker_, nullptr);
  }
  void TearDown() override { tree::node_checker_close(checker_); }

  // Each text under each literal kind: the checker's verdict against the
  // lexer's. Returns the number of texts some kind accepts.
  uint32_t expect_lexer_verdicts(const std::vector<std::string>& texts) {
    uint32_t accepted = 0;
    for (const std::string& text : texts) {
      bool any = false;
      for (LiteralKind k : kLiteralKinds) {
        bool want = lexes_as_one(text, k.token);
        mem::Bytes bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
        EXPECT_EQ(tree::node_checker_text(&schema_, checker_, static_cast<uint32_t>(k.kind), bytes), want)
            << "kind " << static_cast<uint32_t>(k.kind) << " text [" << text << "]";
        any = any || want;
      }
      if (any) accepted++;
    }
    return accepted;
  }

  tree::Schema schema_{};
  tree::NodeChecker* checker_ = nullptr;
};

TEST_F(LiteralTexts, CommonAndNearFormsAsTheLexerSees) {
  std::vector<std::string> texts = {
      // Ints in other bases, and near misses.
      "0xCDFD", "0xcafe", "0x0", "0b101", "0b0", "0x", "0b", "0x_1", "0x1_F", "0b12", "0xG1", "0X1F", "0x1g",
      "00x1", "0x1.5", "0b1e5", "0x1e5", "1x1",
      // Floats with exponents, and near misses.
      "8.14e-2", "1e5", "1E+5", "2.5E3", "0.5e10", "1_0e1_0", "1e5_", "1.e5", "1e", "1e+", "e5", "1.5e5x",
      "1.5e5.0", "1..5e3", ".5e3", "1e-", "1.5", "12", "1.5ee3", "1e.5", "1e+.5", "1.5e-.5", "1e+-5",
      // Strings, and near misses.
      "\"\"", "\"ok\"", "\"go steady: \"", "\"note\\n\"", "\"value\\t\"", "\"ok steady\\x21\\n\"", "\"a'b\"",
      "\"a\\\"b\"", "\"a\\\\\"", "\"a\\\"", "\"a\"b\"", "\"a\"\"", "\"", "\"a", "a\"", "\"a\nb\"", "\"a\tb\"",
      "\"a\\\nb\"", "\"\x01\"", "\"\x80\"", "\"\\\x01\"", "\"a\\q\"", "'a'", "\"a\" ", " \"a\"", "\"a\"1"};
  uint32_t accepted = expect_lexer_verdicts(texts);
  // The table holds sound texts of each form, not only refused ones.
  EXPECT_GE(accepted, 20u);
}

// Random texts made of the bytes these forms turn on, so that every branch
// of the forms meets texts one byte away from them.
TEST_F(LiteralTexts, RandomTextsAsTheLexerSees) {
  const std::string alphabet = "0019xXbBeEfF._+-\"\\'a \n\t\x01\x80";
  const std::string starts[] = {"", "0x", "0b", "1.", "1e", "\""};
  std::mt19937 random(7);
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < 12000; i++) {
    std::string text = starts[i % 6];
    uint32_t len = random() % 7;
    for (uint32_t j = 0; j < len; j++) text += alphabet[random() % alphabet.size()];
    if (i % 6 == 5 && random() % 2 == 0) text += '"';
    texts.push_back(text);
  }
  uint32_t accepted = expect_lexer_verdicts(texts);
  EXPECT_GE(accepted, 300u);
}

}  // namespace
}  // namespace tree_node_text_test
