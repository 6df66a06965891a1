// The source printer's output machinery: the separation rule, faithful
// placement and its slack, the token list, and the room checks of the
// emission path (buffers that must grow give the same text as roomy ones).
#include "tree/printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "program.h"
#include "tree/built_tree.h"
#include "tree/builder.h"
#include "tree/schema.h"
#include "tree/stream_reader.h"
#include "tree/stream_writer.h"

namespace tree_printer_test {
namespace {

using test_support::Program;

using tree_test::build;
using tree_test::Built;

std::string text_of(const tree::SourceOut& out) {
  mem::Bytes b = mem::buffer_bytes(&out.text);
  return std::string(reinterpret_cast<const char*>(b.ptr), b.len);
}

std::vector<uint32_t> tokens_of(const tree::SourceOut& out) {
  mem::U32s u = mem::buffer_u32s(&out.tokens);
  return std::vector<uint32_t>(u.ptr, u.ptr + u.len);
}

// The rule as stated: two word bytes; "=" after one of + - * / % & | ^ ! <
// = > : .; a byte of & | < > : . / after itself.
bool rule(uint8_t a, uint8_t b) {
  auto word = [](uint8_t c) { return std::isalnum(c) != 0 && c < 0x80 ? true : c == '_'; };
  auto in = [](uint8_t c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; };
  if (word(a) && word(b)) return true;
  if (b == '=' && in(a, "+-*/%&|^!<=>:.")) return true;
  return a == b && in(a, "&|<>:./");
}

TEST(TreePrinter, SeparationRuleHoldsForEveryPairOfBytes) {
  for (int a = 0; a < 256; a++) {
    for (int b = 0; b < 256; b++) {
      ASSERT_EQ(tree::needs_space(static_cast<uint8_t>(a), static_cast<uint8_t>(b)),
                rule(static_cast<uint8_t>(a), static_cast<uint8_t>(b)))
          << "bytes " << a << " and " << b;
    }
  }
  struct Pair {
    char a, b;
    bool blank;
  } pairs[] = {{'a', 'b', true},  {'1', 'x', true},  {'+', '=', true},  {'.', '=', true}, {':', '=', true},
               {'<', '<', true},  {'.', '.', true},  {'/', '/', true},  {'&', '&', true}, {'-', '-', false},
               {'(', 'a', false}, {'a', '(', false}, {'a', '.', false}, {'_', '9', true}, {'*', '*', false}};
  for (const Pair& p : pairs) {
    EXPECT_EQ(tree::needs_space(static_cast<uint8_t>(p.a), static_cast<uint8_t>(p.b)), p.blank)
        << p.a << " then " << p.b;
  }
}

// The printer's table must give binary_precedence's level for every text
// (a damaged stream may hold any operator text): every text of 0 to 2
// bytes, and 3-byte ones from a few first bytes.
TEST(TreePrinter, OperatorLevelsAreThoseOfBinaryPrecedence) {
  uint8_t bytes[3] = {0, 0, 0};
  EXPECT_EQ(tree::binary_level(mem::Bytes{bytes, 0}), tree::binary_precedence(mem::Bytes{bytes, 0}));
  for (int a = 0; a < 256; a++) {
    bytes[0] = static_cast<uint8_t>(a);
    ASSERT_EQ(tree::binary_level(mem::Bytes{bytes, 1}), tree::binary_precedence(mem::Bytes{bytes, 1})) << a;
    for (int b = 0; b < 256; b++) {
      bytes[1] = static_cast<uint8_t>(b);
      ASSERT_EQ(tree::binary_level(mem::Bytes{bytes, 2}), tree::binary_precedence(mem::Bytes{bytes, 2}))
          << a << " " << b;
    }
  }
  for (const char* first = ".|&=!<>+a"; *first != 0; first++) {
    for (const char* rest : {"..", "=", "|=", "&&", ".=", "=="}) {
      std::string op = std::string(1, *first) + rest;
      mem::Bytes text{reinterpret_cast<const uint8_t*>(op.data()), op.size()};
      EXPECT_EQ(tree::binary_level(text), tree::binary_precedence(text)) << op;
    }
  }
  struct Level {
    const char* op;
    uint8_t level;
  } levels[] = {{"..", 0}, {"..=", 0}, {"||", 1}, {"&&", 2}, {"!=", 3}, {"<", 3}, {"^", 4}, {"<<", 5}, {"%", 5}};
  for (const Level& l : levels) {
    EXPECT_EQ(tree::binary_level(mem::Bytes{reinterpret_cast<const uint8_t*>(l.op), std::strlen(l.op)}), l.level)
        << l.op;
  }
}

struct FaithfulCase {
  const char* what;
  const char* source;
  const char* printed;
};

TEST(TreePrinter, FaithfulPrintPutsTokensAtTheirPlaces) {
  std::vector<FaithfulCase> cases = {
      {"blanks and lines as in the source", "i32 main() {\n  x :=   (1 + 2) * 3;\n      ret x;\n}\n",
       "i32 main(){\n  x:=(    1 + 2) * 3;\n      ret x;}"},
      {"a statement's opening parenthesis is put back", "i32 main() {\n  (f)(1);\n  ret 0;\n}\n",
       "i32 main(){\n  (f (1));\n  ret 0;}"},
      {"comments are dropped, tokens keep their columns", "// head\ni32 main() { // tail\n\tret 0; }\n",
       "\ni32 main(){\n ret 0;}"},
      {"a first token on line 3, column 5", "\n\n    i32 main() { ret 0; }\n", "\n\n    i32 main(){  ret 0;}"},
      {"a long line", "i32 main() {                                                  ret 0; }\n",
       "i32 main(){                                                   ret 0;}"},
      {"runs of more than eight line feeds and sixteen blanks",
       "\n\n\n\n\n\n\n\n\n\n\ni32 main() {\n                              ret\n\n\n\n\n\n\n\n\n    0; }\n",
       "\n\n\n\n\n\n\n\n\n\n\ni32 main(){\n                              ret\n\n\n\n\n\n\n\n\n    0;}"},
      {"eight line feeds, sixteen and seventeen blanks",
       "i32 main() {\n\n\n\n\n\n\n\n                ret\n                 0; }\n",
       "i32 main(){\n\n\n\n\n\n\n\n                ret\n                 0;}"},
  };
  for (const FaithfulCase& c : cases) {
    Program p;
    Built b;
    ASSERT_TRUE(build(&p, c.source, &b)) << c.what;
    tree::SourceOut out{};
    ASSERT_TRUE(tree::print_source(&b.t, tree::kPrintFaithful, 0, &out)) << c.what;
    EXPECT_EQ(text_of(out), c.printed) << c.what;
    tree::source_out_release(&out);
  }
}

TEST(TreePrinter, TokenListNamesTheNodeOfEachToken) {
  Program p;
  Built b;
  ASSERT_TRUE(build(&p, "i32 f(i32 a, i32 c) { ret a; }\n", &b));
  tree::SourceOut out{};
  ASSERT_TRUE(tree::print_source(&b.t, tree::kPrintFaithful, 0, &out));
  EXPECT_EQ(text_of(out), "i32 f(i32 a, i32 c){  ret a;}");
  std::vector<uint32_t> entries = tokens_of(out);
  // i32 f ( i32 a , i32 c ) { ret a ; }
  ASSERT_EQ(entries.size(), 14u);
  // Tokens without node: "(", ",", ")", ";", "}".
  for (size_t i : {2u, 5u, 8u, 12u, 13u}) EXPECT_EQ(entries[i], 0u) << "token " << i;
  // Tokens of nodes with a recorded place: the node's id, bit 31 clear.
  for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 10u, 11u}) {
    EXPECT_NE(entries[i], 0u) << "token " << i;
    EXPECT_EQ(entries[i] & tree::kTokenWithoutPlace, 0u) << "token " << i;
  }
  // The body's "{" belongs to its BLOCK, which records no place for it.
  EXPECT_EQ(entries[9] & tree::kTokenWithoutPlace, tree::kTokenWithoutPlace);
  EXPECT_NE(entries[9] & ~tree::kTokenWithoutPlace, 0u);
  // The two parameters are different nodes; "a" in the body is a third.
  EXPECT_NE(entries[4], entries[7]);
  EXPECT_NE(entries[4], entries[11]);
  tree::source_out_release(&out);
}

// A SourceOut set up as print_source sets it, with buffers of the given
// first capacity.
void start(tree::SourceOut* out, uint8_t mode, uint64_t stream_size, uint64_t capacity) {
  *out = tree::SourceOut{};
  out->mode = mode;
  out->at_line_start = 1;
  out->pending_node = tree::kNoPending;
  out->line = 1;
  out->slack = 16 * stream_size + 65536;
  ASSERT_TRUE(mem::buffer_init(&out->text, 1, capacity));
  ASSERT_TRUE(mem::buffer_init(&out->tokens, 4, capacity));
}

TEST(TreePrinter, SlackBoundsFaithfulMoves) {
  Program p;
  Built b;
  ASSERT_TRUE(build(&p, "", &b));
  tree::SourceOut out{};
  // An empty file prints nothing.
  ASSERT_TRUE(tree::print_source(&b.t, tree::kPrintFaithful, 0, &out));
  EXPECT_EQ(out.text.length, 0u);
  EXPECT_EQ(out.tokens.length, 0u);
  EXPECT_EQ(out.slack, 65536u);
  tree::source_out_release(&out);

  start(&out, tree::kPrintFaithful, 0, 16);
  // Out of range or behind the output: refused, nothing written.
  EXPECT_FALSE(tree::move_to_position(&out, 0, 1));
  EXPECT_FALSE(tree::move_to_position(&out, 1, 0));
  EXPECT_FALSE(tree::move_to_position(&out, 1, 4097));
  EXPECT_FALSE(tree::move_to_position(&out, 0x1000001, 1));
  EXPECT_EQ(out.text.length, 0u);
  EXPECT_EQ(out.slack, 65536u);
  // 4095 blanks, then 61441 line feeds: the whole slack.
  EXPECT_TRUE(tree::move_to_position(&out, 1, 4096));
  EXPECT_TRUE(tree::move_to_position(&out, 61442, 1));
  EXPECT_EQ(out.slack, 0u);
  EXPECT_EQ(out.text.length, 65536u);
  EXPECT_EQ(out.line, 61442u);
  EXPECT_EQ(tree::source_out_column(&out), 1u);
  EXPECT_EQ(tree::source_out_last_byte(&out), '\n');
  // The current place costs nothing; one more character is refused.
  EXPECT_TRUE(tree::move_to_position(&out, 61442, 1));
  EXPECT_FALSE(tree::move_to_position(&out, 61442, 2));
  EXPECT_FALSE(tree::move_to_position(&out, 61443, 1));
  EXPECT_FALSE(tree::move_to_position(&out, 61441, 1));
  std::string text = text_of(out);
  EXPECT_EQ(text, std::string(4095, ' ') + std::string(61441, '\n'));
  // A token whose place is refused follows the previous one directly.
  tree::emit_token(&b.t, &out, mem::lit("x"), tree::kNoTreeNode, 0);
  EXPECT_EQ(tree::source_out_column(&out), 2u);
  EXPECT_EQ(out.failed, 0);
  tree::source_out_release(&out);
}

// Line and column after `text` written from (1, 1), counted afresh.
void expect_counted(const tree::SourceOut& out, const std::string& text, const char* what) {
  uint64_t line = 1;
  uint64_t column = 1;
  for (char c : text) {
    if (c == '\n') {
      line++;
      column = 1;
    } else {
      column++;
    }
  }
  EXPECT_EQ(out.line, line) << what;
  EXPECT_EQ(tree::source_out_column(&out), column) << what;
  if (!text.empty()) {
    EXPECT_EQ(tree::source_out_last_byte(&out), static_cast<uint8_t>(text.back())) << what;
  }
}

// A token word and the same bytes as text.
struct WordCase {
  tree::TokenWord word;
  const char* text;
};

// The same random run of primitives into buffers that must grow at every
// turn and into roomy ones: the same text, token list, line and column, and
// line and column as the text itself counts them. Keywords and punctuation
// go to the growing buffers as token words on the inline path, to the roomy
// ones as token words on the called path, and to a third output as text:
// all three agree.
TEST(TreePrinter, GrowingBuffersGiveTheSameText) {
  Program p;
  Built b;
  ASSERT_TRUE(build(&p, "", &b));
  const char* tokens[] = {"a", "b1", "::", "=", ".", "..", "(", ")", "&", "/", "+", "ident_long_name", "12345678",
                          "\"a string longer than sixteen bytes\"", "x_y", ":", "<", "nine_byte",
                          "sixteen_bytes_ok", "seventeen_bytes_x",
                          // Trees from the validator hold no line feed in a token; the
                          // counting must stay exact all the same.
                          "a\nb", "ab\ncd", "\n", "a longer text with\na line feed", "twelve\nbytes",
                          "sixteen bytes\n!!", "fifteen bytes\n!"};
  const WordCase words[] = {{tree::token_word("("), "("},          {tree::token_word(")"), ")"},
                            {tree::token_word(":="), ":="},        {tree::token_word("="), "="},
                            {tree::token_word(".."), ".."},        {tree::token_word("."), "."},
                            {tree::token_word("ret"), "ret"},      {tree::token_word("assume"), "assume"},
                            {tree::token_word("12345678"), "12345678"}, {tree::token_word("&"), "&"},
                            {tree::token_word("::"), "::"},        {tree::token_word("/"), "/"}};
  for (uint8_t mode : {tree::kPrintFormatted, tree::kPrintFaithful}) {
    std::mt19937 rng(7 + mode);
    tree::SourceOut small{};
    tree::SourceOut roomy{};
    tree::SourceOut plain{};
    start(&small, mode, 1, 1);
    start(&roomy, mode, 1, 1 << 20);
    start(&plain, mode, 1, 1 << 20);
    for (int step = 0; step < 4000; step++) {
      uint32_t op = rng() % 10;
      uint32_t k = rng() % (sizeof tokens / sizeof tokens[0]);
      uint64_t n = rng() % 40;
      const WordCase& w = words[rng() % (sizeof words / sizeof words[0])];
      for (tree::SourceOut* out : {&small, &roomy, &plain}) {
        switch (op) {
          case 0:
          case 1:
          case 2:
            tree::emit_token(&b.t, out, mem::Bytes{reinterpret_cast<const uint8_t*>(tokens[k]), std::strlen(tokens[k])},
                             tree::kNoTreeNode, 0);
            break;
          case 3:
            tree::out_space(out);
            break;
          case 4:
            tree::out_newline(out);
            out->indent = n % 5;
            break;
          case 5:
            (void)tree::move_to_position(out, out->line + n % 3, 1 + n);
            break;
          case 6:
            tree::out_raw(out, mem::lit("// raw\n\tbytes"));
            break;
          case 7:
            tree::out_spaces(out, n);
            break;
          case 8:
          case 9:
            if (out == &small) {
              tree::emit_unplaced_word(&b.t, out, w.word);
            } else if (out == &roomy) {
              tree::emit_word(&b.t, out, w.word, tree::kNoTreeNode, 0);
            } else {
              tree::emit_token(&b.t, out, mem::Bytes{reinterpret_cast<const uint8_t*>(w.text), std::strlen(w.text)},
                               tree::kNoTreeNode, 0);
            }
            break;
        }
      }
    }
    std::string text = text_of(small);
    EXPECT_EQ(text, text_of(roomy));
    EXPECT_EQ(text, text_of(plain));
    EXPECT_EQ(tokens_of(small), tokens_of(roomy));
    EXPECT_EQ(tokens_of(small), tokens_of(plain));
    EXPECT_GT(small.text.capacity, 1u);
    EXPECT_EQ(small.failed, 0);
    EXPECT_EQ(roomy.failed, 0);
    expect_counted(small, text, "small");
    expect_counted(roomy, text, "roomy");
    expect_counted(plain, text, "plain");
    tree::source_out_release(&small);
    tree::source_out_release(&roomy);
    tree::source_out_release(&plain);
  }
}

// A function of most statement kinds, with comments and an else arm that
// stands among the arms; `n` makes its names unique.
std::string function_text(int n) {
  std::string f = "f" + std::to_string(n);
  return "// before " + f + "\n@inline\ni32 " + f + "(wr i32 a, ..[]i32 rest)\n    test (1) == 1, \"one\";\n{\n" +
         "    [4]i32 v; // a comment\n    s := 0;\n" +
         "    for i in 0..4 {\n        s += v[i] * (a - 1);\n    }\n" +
         "    match a {\n        1, 2 { ret -s; }\n        else { brk_like(); }\n        3 { }\n    }\n" +
         "    if a > 1 && s != 0 { ret (s); } elif a < 0 { ret 1; } else { defer g(); }\n" +
         "    (h)(1);\n    p.x = g(wr a, ..v);\n    x, y := g();\n    asm {\n        mov x, 1 // c\n    }\n" +
         "    ret s;\n}\n";
}

// Words of an array that lie in whole 4 KiB pages and read as zero.
uint64_t zero_words_in_pages(const uint32_t* p, uint64_t n) {
  uint64_t start = (reinterpret_cast<uint64_t>(p) + 4095) & ~uint64_t{4095};
  uint64_t end = (reinterpret_cast<uint64_t>(p + n)) & ~uint64_t{4095};
  uint64_t zero = 0;
  for (uint64_t a = start; a < end; a += 4) zero += *reinterpret_cast<const uint32_t*>(a) == 0 ? 1 : 0;
  return zero;
}

// The arrays faithful printing does not read go back to the system; a
// faithful print afterwards is the print before, byte for byte and entry
// for entry. The tree is large enough for those arrays to span whole pages.
TEST(TreePrinter, ReleasedArraysLeaveTheFaithfulPrintAsItWas) {
  std::string source;
  for (int i = 0; i < 100; i++) source += function_text(i);
  Program p;
  Built b;
  ASSERT_TRUE(build(&p, source, &b));
  ASSERT_GT(b.t.node_count, 8000u);
  ASSERT_LT(b.t.arena.cap, mem::kHugePageBytes);
  tree::SourceOut before{};
  ASSERT_TRUE(tree::print_source(&b.t, tree::kPrintFaithful, source.size(), &before));
  // The arrays hold something to give back: spans end at nonzero lines.
  uint64_t n = b.t.node_count;
  EXPECT_LT(zero_words_in_pages(b.t.end_line, n), n / 4);
  tree::release_unprinted_arrays(&b.t);
  for (const uint32_t* a : {b.t.end_line, b.t.end_column, b.t.comment_line_count}) {
    EXPECT_GT(zero_words_in_pages(a, n), n / 2);
  }
  // The arrays it reads are as they were: spans start at nonzero lines.
  EXPECT_LT(zero_words_in_pages(b.t.start_line, n), n / 4);
  tree::SourceOut after{};
  ASSERT_TRUE(tree::print_source(&b.t, tree::kPrintFaithful, source.size(), &after));
  EXPECT_EQ(text_of(after), text_of(before));
  EXPECT_EQ(tokens_of(after), tokens_of(before));
  // Each else arm was printed where the source had it, before the arm "3".
  EXPECT_NE(text_of(after).find("brk_like();}\n        3{}"), std::string::npos);
  tree::source_out_release(&before);
  tree::source_out_release(&after);
}

// A tree whose token positions come from its spans (as a read tree's do)
// keeps the spans' ends: its faithful print is unchanged by the release.
TEST(TreePrinter, ReleasedArraysLeaveTheEndsOfATreeWithPositionsFromSpans) {
  std::string source;
  for (int i = 0; i < 100; i++) source += function_text(i);
  Program p;
  Built b;
  ASSERT_TRUE(build(&p, source, &b));
  b.t.positions_from_spans = 1;
  tree::SourceOut before{};
  ASSERT_TRUE(tree::print_source(&b.t, tree::kPrintFaithful, source.size(), &before));
  uint64_t n = b.t.node_count;
  tree::release_unprinted_arrays(&b.t);
  EXPECT_GT(zero_words_in_pages(b.t.comment_line_count, n), n / 2);
  EXPECT_LT(zero_words_in_pages(b.t.end_line, n), n / 4);
  tree::SourceOut after{};
  ASSERT_TRUE(tree::print_source(&b.t, tree::kPrintFaithful, source.size(), &after));
  EXPECT_EQ(text_of(after), text_of(before));
  EXPECT_EQ(tokens_of(after), tokens_of(before));
  tree::source_out_release(&before);
  tree::source_out_release(&after);
}


// A tree read from a stream keeps no copy of its node texts, text lengths
// or spans: the accessors read them from the stream's records, and give
// for every node what the built tree holds in its arrays, whose pages the
// read never writes. The tree is large enough for those arrays to span whole
// pages; its texts include names, numbers, strings longer than a word and
// empty ones.
TEST(TreePrinter, AReadTreeTakesItsTextsAndSpansFromTheRecords) {
  std::string source;
  for (int i = 0; i < 100; i++) source += function_text(i);
  source += "nul k() { g(\"a string of more than eight bytes\"); }\n";
  Program p;
  Built b;
  ASSERT_TRUE(build(&p, source, &b));
  tree::Schema schema;
  tree::schema_load(&schema);
  tree::StreamOut out{};
  ASSERT_TRUE(tree::stream_out_init(&out, 4096));
  ASSERT_TRUE(tree::write_tree_stream_header(&schema, &out, 1));
  ASSERT_TRUE(tree::write_tree_stream_file(&schema, &b.t, mem::lit("main.zr"), &out));
  mem::Bytes bytes = mem::buffer_bytes(&out.bytes);
  for (tree::ReadFor what : {tree::ReadFor::Everything, tree::ReadFor::FaithfulPrint}) {
    tree::TreeStream stream{};
    tree::TreeStreamError error{};
    ASSERT_TRUE(tree::read_tree_stream_for(bytes.ptr, bytes.len, what, &stream, &error)) << error.code;
    const tree::TreeFile* r = &stream.files[0].tree;
    ASSERT_EQ(r->node_count, b.t.node_count);
    EXPECT_EQ(r->fields_in_records, 1);
    EXPECT_EQ(r->node_text, bytes.ptr);
    uint64_t n = r->node_count;
    uint64_t long_texts = 0, empty_texts = 0;
    // The built node of each id.
    uint32_t largest = 0;
    for (uint64_t k = 0; k < n; k++) largest = b.t.id[k] > largest ? b.t.id[k] : largest;
    std::vector<tree::TreeNode> built_of(uint64_t{largest} + 1, tree::kNoTreeNode);
    for (uint64_t k = 0; k < n; k++) built_of[b.t.id[k]] = static_cast<tree::TreeNode>(k);
    for (uint64_t i = 0; i < n; i++) {
      tree::TreeNode x = static_cast<tree::TreeNode>(i);
      ASSERT_LT(r->id[x], built_of.size());
      tree::TreeNode y = built_of[r->id[x]];
      ASSERT_NE(y, tree::kNoTreeNode) << r->id[x];
      mem::Bytes got = tree::tree_node_text(r, x);
      mem::Bytes want = tree::tree_node_text(&b.t, y);
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(got.ptr), got.len),
                std::string(reinterpret_cast<const char*>(want.ptr), want.len))
          << "node " << r->id[x];
      EXPECT_EQ(tree::tree_text_length(r, x), b.t.text_length[y]);
      EXPECT_EQ(tree::tree_start_line(r, x), b.t.start_line[y]) << "node " << r->id[x];
      EXPECT_EQ(tree::tree_start_column(r, x), b.t.start_column[y]) << "node " << r->id[x];
      EXPECT_EQ(tree::tree_end_line(r, x), b.t.end_line[y]) << "node " << r->id[x];
      EXPECT_EQ(tree::tree_end_column(r, x), b.t.end_column[y]) << "node " << r->id[x];
      long_texts += want.len > 8 ? 1 : 0;
      empty_texts += want.len == 0 ? 1 : 0;
    }
    EXPECT_GT(long_texts, 0u);
    EXPECT_GT(empty_texts, 0u);
    for (const uint32_t* a : {r->text_length, r->start_line, r->start_column, r->end_line, r->end_column}) {
      uint64_t start = (reinterpret_cast<uint64_t>(a) + 4095) & ~uint64_t{4095};
      uint64_t end = reinterpret_cast<uint64_t>(a + n) & ~uint64_t{4095};
      EXPECT_EQ(zero_words_in_pages(a, n), (end - start) / 4);
    }
    tree::free_tree_stream(&stream);
  }
  tree::stream_out_release(&out);
}

// The short path a faithful print of a read tree takes for most tokens
// against the general path every token can take (a SourceOut set up by
// hand has no short path): the same text and token list, on a program with
// the cases the short path hands on (names longer than 16 bytes, moves of
// more than 8 lines or 31 columns, places behind the output, statement
// parentheses, asm bodies) among those it takes (field names, enum
// literals, type paths, blocks, moves to the next lines), and from buffers
// too small to hold it, which grow on the way.
TEST(TreePrinter, TheShortPathOfAReadTreePrintsAsTheGeneralOne) {
  std::string source;
  for (int i = 0; i < 20; i++) source += function_text(i);
  source +=
      "enum Colour { red, green }\nrec Point { i32 x; mem.Arena arena; }\n"
      "i32 a_name_of_more_than_sixteen_bytes(Point p, i32 count_nine) {\n"
      "    c := .red;   k := p.x +  count_nine;\n\n\n\n\n\n\n\n\n\n\n    m := 1;\n"
      "    if k > 0 { if k > 1 { if k > 2 { if k > 3 { if k > 4 { if k > 5 { if k > 6 { if k > 7 { if k > 8 {\n"
      "                                        ret a_name_of_more_than_sixteen_bytes(p, k - 1);\n"
      "    } } } } } } } } }\n"
      "    (g)(k);    (p).x = 2; ret  (k)   ;\n"
      // Expression statements whose first token is or is not where the
      // statement starts, down the left operands.
      "    g(k);  p.f(k) ;  (k + 1).f(k);  -k;  !g(k);  (!g)(k);  .red;  true;  (k)  ;  x[0](1);\n"
      "    (k + 1) * 2;  k * (2 + m);  k + 1 == m;  (k == 1) == m;  0..(m);  (0..m).f();  nil;\n"
      "    a, (b) = g(k);  (a), b = g(k);  a.x, b = g(k);\n}\n"
      // Expressions of every kind, whose tokens move to later lines, by
      // more than 8 lines or 31 columns, or stand where the short path
      // hands them on.
      "i32 walked(i32 k) {\n"
      "    r := -k + !f(k, wr k, out k, ..v) * (k - 1) % v[k + 1][0] - .red;\n"
      "    z := g(a_name_of_more_than_sixteen_bytes.field_of_more_than_sixteen, \"a string of sixteen and more\");\n"
      "    w := k    +\n            f(k)\n        .x[1  ]   ;  t := g(true, false,   nil);\n"
      "    d := k +\n\n\n\n\n\n\n\n\n\n 1 *                                         f(k,\n   k);\n"
      "    e := 0..(k + 1);  m := g(k)(1)(2).y.z[3] + (0..k).len + (-k).x + -(k + 1) + - -k;\n"
      "    asm { mov x, 1 // c\n    }   g(k);\n"
      "    ret k, g(k);\n}\n";
  Program p;
  Built b;
  ASSERT_TRUE(build(&p, source, &b));
  tree::Schema schema;
  tree::schema_load(&schema);
  tree::StreamOut stream_out{};
  ASSERT_TRUE(tree::stream_out_init(&stream_out, 4096));
  ASSERT_TRUE(tree::write_tree_stream_header(&schema, &stream_out, 1));
  ASSERT_TRUE(tree::write_tree_stream_file(&schema, &b.t, mem::lit("main.zr"), &stream_out));
  mem::Bytes bytes = mem::buffer_bytes(&stream_out.bytes);
  tree::TreeStream stream{};
  tree::TreeStreamError error{};
  ASSERT_TRUE(tree::read_tree_stream_for(bytes.ptr, bytes.len, tree::ReadFor::FaithfulPrint, &stream, &error))
      << error.code;
  const tree::TreeFile* r = &stream.files[0].tree;
  auto same_as_general = [&](const tree::SourceOut& quick, const char* what) {
    for (uint64_t capacity : {uint64_t{16}, uint64_t{1} << 20}) {
      tree::SourceOut general{};
      start(&general, tree::kPrintFaithful, bytes.len, capacity);
      tree::print_decl_list(r, &general, r->root, 0);
      EXPECT_EQ(general.failed, 0);
      EXPECT_EQ(text_of(general), text_of(quick)) << what << capacity;
      EXPECT_EQ(tokens_of(general), tokens_of(quick)) << what << capacity;
      EXPECT_EQ(general.line, quick.line);
      EXPECT_EQ(tree::source_out_column(&general), tree::source_out_column(&quick));
      EXPECT_EQ(general.slack, quick.slack);
      tree::source_out_release(&general);
    }
  };
  tree::SourceOut quick{};
  ASSERT_TRUE(tree::print_source(r, tree::kPrintFaithful, bytes.len, &quick));
  EXPECT_EQ(quick.quick_tree, 1);
  same_as_general(quick, "as read ");
  {
    // A damaged stream may start an expression statement where a token
    // after its first "(" stands (the leftmost operand's): that "(" must
    // still take the statement's place.
    using K = front::NodeKind;
    auto* records = const_cast<uint8_t*>(r->node_text);
    int moved = 0;
    for (tree::TreeNode s = 0; s < r->node_count; s++) {
      auto kind = static_cast<K>(r->kind[s]);
      if (kind != K::EXPR && kind != K::ASSIGNMULTI) continue;
      tree::TreeNode e = tree::tree_slot_child(r, s, 0, 0);
      for (;;) {
        auto k = static_cast<K>(r->kind[e]);
        if (k != K::BINARY && k != K::CALL && k != K::INDEX && k != K::FIELD) break;
        e = tree::tree_slot_child(r, e, 0, 0);
      }
      std::memcpy(records + r->text_offset[s] - tree::kRecordStartLineBack,
                  records + r->text_offset[e] - tree::kRecordStartLineBack, 8);
      moved++;
    }
    EXPECT_GT(moved, 20);
    tree::SourceOut moved_out{};
    ASSERT_TRUE(tree::print_source(r, tree::kPrintFaithful, bytes.len, &moved_out));
    same_as_general(moved_out, "statements moved ");
    EXPECT_NE(text_of(moved_out), text_of(quick));
    tree::source_out_release(&moved_out);
  }
  // The short paths from buffers that grow many times on the way and with
  // a slack that runs out (or is spent from the start): the budget of
  // tokens they take without tests must end where the room or the slack
  // would have stopped them.
  for (uint64_t slack : {uint64_t{0}, uint64_t{40}, uint64_t{300}, uint64_t{2000}}) {
    tree::SourceOut small{};
    start(&small, tree::kPrintFaithful, 0, 16);
    // As print_source sets up a print of a read tree.
    small.at_line_start = 0;
    small.quick_tree = 1;
    small.quick = 1;
    small.slack = slack;
    tree::print_decl_list(r, &small, r->root, 0);
    tree::SourceOut general{};
    start(&general, tree::kPrintFaithful, 0, 16);
    general.slack = slack;
    tree::print_decl_list(r, &general, r->root, 0);
    EXPECT_EQ(small.failed, 0);
    EXPECT_EQ(text_of(general), text_of(small)) << "slack " << slack;
    EXPECT_EQ(tokens_of(general), tokens_of(small)) << "slack " << slack;
    EXPECT_EQ(general.line, small.line);
    EXPECT_EQ(tree::source_out_column(&general), tree::source_out_column(&small));
    EXPECT_EQ(general.slack, small.slack);
    tree::source_out_release(&general);
    tree::source_out_release(&small);
  }
  {
    // Places on both sides of the last placeable line, the last asm body
    // starting on it: the output's line passes it only by the line feeds
    // of asm bodies, and a token on a line past it takes no place (the
    // "g" after that body's "}"), whichever path prints it.
    auto* records = const_cast<uint8_t*>(r->node_text);
    uint64_t asm_line = 1 + static_cast<uint64_t>(std::count(source.begin(), source.begin() + source.rfind("asm {"), '\n'));
    const uint32_t kShift = static_cast<uint32_t>(tree::kMaxPlacedLine - asm_line);
    for (tree::TreeNode x = 0; x < r->node_count; x++) {
      for (uint32_t back : {tree::kRecordStartLineBack, tree::kRecordEndLineBack}) {
        uint8_t* at = records + r->text_offset[x] - back;
        uint32_t line = mem::load_u32(at);
        if (line != 0) mem::store_u32(at, line + kShift);
      }
    }
    tree::SourceOut outs[2]{};
    for (int quick_path = 0; quick_path < 2; quick_path++) {
      tree::SourceOut* o = &outs[quick_path];
      start(o, tree::kPrintFaithful, bytes.len, 1 << 20);
      o->at_line_start = 0;
      o->quick_tree = static_cast<uint8_t>(quick_path);
      o->quick = o->quick_tree;
      o->line = kShift;
      tree::print_decl_list(r, o, r->root, 0);
      EXPECT_EQ(o->failed, 0);
    }
    EXPECT_GT(outs[1].line, tree::kMaxPlacedLine);
    EXPECT_NE(text_of(outs[1]).find("// c\n}g(k);"), std::string::npos);
    EXPECT_EQ(text_of(outs[0]), text_of(outs[1]));
    EXPECT_EQ(tokens_of(outs[0]), tokens_of(outs[1]));
    EXPECT_EQ(outs[0].line, outs[1].line);
    EXPECT_EQ(tree::source_out_column(&outs[0]), tree::source_out_column(&outs[1]));
    EXPECT_EQ(outs[0].slack, outs[1].slack);
    for (tree::SourceOut& o : outs) tree::source_out_release(&o);
  }
  // The tokens with places stand where the source had them, those without
  // follow the token before.
  std::string text = text_of(quick);
  EXPECT_NE(text.find("    c:=  .red;   k:=  p.x +  count_nine;\n\n\n\n\n\n\n\n\n\n\n    m:=  1;"),
            std::string::npos);
  EXPECT_NE(text.find("\n                                        ret a_name_of_more_than_sixteen_bytes(p, k - 1);"),
            std::string::npos);
  EXPECT_NE(text.find("rec Point{  i32 x; mem.Arena arena;}"), std::string::npos);
  // The parentheses a binding level owes, without places of their own.
  EXPECT_NE(text.find("m:=  g(k)(1)(2).y.z[3] +( 0..k).len +( -k).x + -(k + 1) + - -k;"), std::string::npos);
  tree::source_out_release(&quick);
  tree::free_tree_stream(&stream);
  tree::stream_out_release(&stream_out);
}

}  // namespace
}  // namespace tree_printer_test
