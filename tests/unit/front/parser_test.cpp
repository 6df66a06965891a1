#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "front/lexer.h"
#include "front/parse_errors.h"
#include "front/parse_print.h"
#include "front/parse_tree.h"
#include "front/parser.h"
#include "runtime/bufio.h"
#include "runtime/mem.h"

namespace front {
namespace front_parser_test {
namespace {

using E = ParseErrorCode;
using NK = NodeKind;

// One lexed and parsed source, the way the parse command prepares it: the
// text followed by kSourcePadding zero bytes, token arrays for len + 2
// tokens, and a parse arena of parse_arena_size(count) bytes.
struct Parsed {
  std::vector<uint8_t> text;
  uint64_t len = 0;
  std::vector<TokenKind> kinds;
  std::vector<uint32_t> starts, ends;
  TokenList tokens{};
  mem::Arena arena{};
  Parser p{};
  bool init_ok = false;
  ~Parsed() { mem::release(&arena); }

  const ParseTree* tree() const { return &p.tree; }
  std::string tok(uint32_t t) const {
    return std::string(reinterpret_cast<const char*>(text.data()) + starts[t], ends[t] - starts[t]);
  }
  NodeIndex root_item(uint32_t i) const { return list_item(tree(), tree()->root, i); }
  uint32_t root_count() const { return list_count(tree(), tree()->root); }
};

// Lexes and parses `src`; `capacity` overrides the token count the parser
// is prepared for.
std::unique_ptr<Parsed> parse(const std::string& src, uint64_t capacity = 0) {
  auto r = std::make_unique<Parsed>();
  r->len = src.size();
  r->text.assign(src.size() + kSourcePadding, 0);
  std::copy(src.begin(), src.end(), r->text.begin());
  uint64_t n = src.size() + 2;
  r->kinds.resize(n);
  r->starts.resize(n);
  r->ends.resize(n);
  r->tokens = TokenList{r->kinds.data(), n, r->starts.data(), n, r->ends.data(), n, 0};
  LexTables tables{};
  lex_tables_init(&tables);
  EXPECT_TRUE(lex(&tables, r->text.data(), r->len, &r->tokens));
  uint64_t cap = capacity ? capacity : r->tokens.count;
  EXPECT_TRUE(mem::arena_init(&r->arena, parse_arena_size(cap)));
  r->init_ok = parser_init(&r->p, &r->arena, cap);
  EXPECT_TRUE(r->init_ok);
  r->p.text = r->text.data();
  r->p.text_len = r->len;
  if (r->init_ok) parse_file(&r->p, &r->tokens);
  return r;
}

// Output of a Writer whose buffer is never flushed: everything stays in it.
struct Capture {
  std::vector<uint8_t> buf = std::vector<uint8_t>(1 << 16);
  bufio::Writer w{};
  Capture() { bufio::stdout_writer(&w, buf.data(), buf.size()); }
  std::string str() const { return std::string(reinterpret_cast<const char*>(buf.data()), w.len); }
};

std::string sexpr(const Parsed& r) {
  Capture c;
  SexprPrinter sp{};
  sexpr_init(&sp, r.text.data(), r.len, &r.tokens, &r.p.tree);
  print_sexpr_file(&sp, &c.w);
  return c.str();
}

std::string error_lines(const Parsed& r) {
  Capture c;
  print_parse_errors(&c.w, mem::lit("x.zr"), mem::Bytes{r.text.data(), r.len}, &r.tokens,
                     &r.p.errors);
  return c.str();
}

// Errors as "code@token-text" (or "code@EOF").
std::vector<std::string> errors(const Parsed& r) {
  std::vector<std::string> out;
  for (uint64_t i = 0; i < r.p.errors.count; ++i) {
    uint32_t t = r.p.errors.positions[i];
    std::string at = r.kinds[t] == TokenKind::Eof ? "EOF" : r.tok(t);
    out.push_back(std::to_string(r.p.errors.codes[i]) + "@" + at);
  }
  return out;
}

std::string err(E code, const std::string& at) {
  return std::to_string(static_cast<uint32_t>(code)) + "@" + at;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---------------------------------------------------------------------------
// Tree framework.

TEST(ParseTree, NodeKindTableMatchesTheSchemaNumbers) {
  EXPECT_STREQ(node_kind_name(NK::IDENT), "IDENT");
  EXPECT_EQ(static_cast<int>(NK::IDENT), 1);
  EXPECT_EQ(static_cast<int>(NK::T_NAME), 16);
  EXPECT_EQ(static_cast<int>(NK::LET), 25);
  EXPECT_EQ(static_cast<int>(NK::ARM), 43);
  EXPECT_EQ(static_cast<int>(NK::D_USE), 47);
  EXPECT_EQ(static_cast<int>(NK::FILE), 56);
  EXPECT_STREQ(node_kind_name(NK::EXFAIL), "EXFAIL");
  EXPECT_STREQ(node_kind_name(NK::T_GENLEN), "T_GENLEN");
  EXPECT_STREQ(node_kind_name(static_cast<NK>(63)), "?");
}

TEST(ParseTree, EmptyFileHasOnlyTheNoneNodeAndWord) {
  for (const char* src : {"", "  // only a comment\n"}) {
    auto r = parse(src);
    EXPECT_EQ(r->tree()->root, 0u);
    EXPECT_EQ(r->tree()->node_count, 1u);
    EXPECT_EQ(r->tree()->words_used, 1u);
    EXPECT_EQ(r->p.errors.count, 0u);
    EXPECT_EQ(r->p.failed, 0);
    EXPECT_EQ(node_kind(r->tree(), 0), NK::NONE);
    EXPECT_EQ(node_a(r->tree(), 0) | node_b(r->tree(), 0) | node_c(r->tree(), 0), 0u);
    EXPECT_EQ(r->tree()->words[0], 0u);
    EXPECT_EQ(list_count(r->tree(), 0), 0u);
  }
}

TEST(ParseTree, ListsAreACountFollowedByItemsAndEmptyListsUseNoWords) {
  // rec R {} has no fields: b is 0 and no list words exist; only its extra
  // record (3 words) and the root list (count + 1 item) follow word 0.
  auto r = parse("rec R {}");
  ASSERT_EQ(r->root_count(), 1u);
  NodeIndex rec = r->root_item(0);
  EXPECT_EQ(node_kind(r->tree(), rec), NK::D_REC);
  EXPECT_EQ(node_b(r->tree(), rec), 0u);
  EXPECT_EQ(r->tree()->words_used, 1u + 3u + 2u);
  EXPECT_EQ(r->tok(node_extra(r->tree(), rec, 2)), "R");

  // A list of one item uses two words: the count and the item.
  auto e = parse("enum E { A, }");
  NodeIndex en = e->root_item(0);
  WordIndex variants = node_b(e->tree(), en);
  ASSERT_NE(variants, 0u);
  EXPECT_EQ(list_count(e->tree(), variants), 1u);
  EXPECT_EQ(e->tok(list_item(e->tree(), variants, 0)), "A");
  EXPECT_EQ(e->tree()->words_used, 1u + 2u + 3u + 2u);
}

TEST(ParseTree, ChildrenPrecedeTheirParents) {
  auto r = parse(
      "pub i32 f(i32 a, wr []u8 b) assume a > 0; test(1, x) == 2; {\n"
      "  for i in 0..a @max(4) { if a { ret; } elif b { } else { brk; } }\n"
      "  match a { 1, 2 { } else { } }\n"
      "}\n"
      "rec P(rec $T) { *T p; }\n");
  ASSERT_EQ(r->p.errors.count, 0u) << error_lines(*r);
  const ParseTree* t = r->tree();
  for (NodeIndex n = 1; n < t->node_count; ++n) {
    NodeKind k = node_kind(t, n);
    // Operands that are nodes by kind (b of these kinds).
    if (k == NK::UNARY || k == NK::BINARY || k == NK::CALL || k == NK::INDEX || k == NK::FIELD ||
        k == NK::T_PTR || k == NK::T_SLICE || k == NK::LET || k == NK::IF || k == NK::FOR ||
        k == NK::D_FN || k == NK::PARAM || k == NK::FIELDDECL) {
      EXPECT_LT(node_b(t, n), n) << node_kind_name(k);
    }
  }
}

TEST(ParseTree, ArgumentWordsCarryTheirAccessMode) {
  auto r = parse("i32 f() { g(x, wr y, out z, ..w); i32 fn(i32, wr i32, out i32) h; }");
  ASSERT_EQ(r->p.errors.count, 0u) << error_lines(*r);
  const ParseTree* t = r->tree();
  NodeIndex fn = r->root_item(0);
  NodeIndex body = node_extra(t, fn, 4);
  WordIndex stmts = node_c(t, body);
  ASSERT_EQ(list_count(t, stmts), 2u);

  NodeIndex call = node_b(t, list_item(t, stmts, 0));
  ASSERT_EQ(node_kind(t, call), NK::CALL);
  WordIndex args = node_c(t, call);
  ASSERT_EQ(list_count(t, args), 4u);
  const AccessMode want[] = {kAccessPlain, kAccessWr, kAccessOut, kAccessSpread};
  const char* names[] = {"x", "y", "z", "w"};
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t w = list_item(t, args, i);
    EXPECT_EQ(arg_mode(w), want[i]);
    EXPECT_EQ(w > kArgNodeMask, i > 0);
    EXPECT_EQ(node_kind(t, arg_node(w)), NK::IDENT);
    EXPECT_EQ(r->tok(node_a(t, arg_node(w))), names[i]);
  }

  NodeIndex let = list_item(t, stmts, 1);
  NodeIndex fn_type = node_b(t, let);
  ASSERT_EQ(node_kind(t, fn_type), NK::T_FN);
  WordIndex params = node_c(t, fn_type);
  ASSERT_EQ(list_count(t, params), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t w = list_item(t, params, i);
    EXPECT_EQ(arg_mode(w), want[i]);
    EXPECT_EQ(node_kind(t, arg_node(w)), NK::T_NAME);
  }
}

TEST(ParseTree, DeclarationFlagsAndExtraRecords) {
  auto r = parse(
      "pub ext i32 imp(wr i32 a, out i32 b, ..[]i32 c);\n"
      "ext i32 exp() { }\n"
      "i32 c(i32 x) assume x > 0, \"pos\"; test(1) fails; { ret x; }\n"
      "union U($T, Num $N) { T a; }\n");
  ASSERT_EQ(r->p.errors.count, 0u) << error_lines(*r);
  const ParseTree* t = r->tree();
  ASSERT_EQ(r->root_count(), 4u);

  NodeIndex imp = r->root_item(0);
  EXPECT_EQ(node_extra(t, imp, 1), uint32_t{kDeclPub | kDeclExt});
  EXPECT_EQ(r->tok(node_a(t, imp)), "ext");
  EXPECT_EQ(r->tok(node_extra(t, imp, 2)), "imp");
  EXPECT_EQ(node_extra(t, imp, 4), 0u);
  WordIndex params = node_extra(t, imp, 3);
  ASSERT_EQ(list_count(t, params), 3u);
  const uint32_t flags[] = {kParamWr, kParamOut, kParamVariadic};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(node_extra(t, list_item(t, params, i), 0), flags[i]);
  }

  NodeIndex exp = r->root_item(1);
  EXPECT_EQ(node_extra(t, exp, 1), uint32_t{kDeclExt});
  EXPECT_NE(node_extra(t, exp, 4), 0u);

  NodeIndex c = r->root_item(2);
  EXPECT_EQ(node_extra(t, c, 1), uint32_t{kDeclContracts});
  EXPECT_EQ(r->tok(node_extra(t, c, 6)), "{");
  WordIndex lines = node_extra(t, c, 5);
  ASSERT_EQ(list_count(t, lines), 2u);
  NodeIndex assume = list_item(t, lines, 0);
  EXPECT_EQ(node_kind(t, assume), NK::ASSUME);
  EXPECT_EQ(r->tok(node_c(t, assume)), "\"pos\"");
  NodeIndex fails = list_item(t, lines, 1);
  EXPECT_EQ(node_kind(t, fails), NK::EXFAIL);
  EXPECT_EQ(node_extra(t, fails, 0), 0u);
  EXPECT_EQ(node_extra(t, fails, 1), 0u);
  EXPECT_EQ(r->p.contract_count, 1u);
  // The body block of a function keeps no "{" token.
  EXPECT_EQ(node_a(t, node_extra(t, c, 4)), 0u);

  NodeIndex u = r->root_item(3);
  EXPECT_EQ(node_kind(t, u), NK::D_UNION);
  EXPECT_EQ(node_extra(t, u, 1), uint32_t{kDeclTypeParams});
  WordIndex tparams = node_extra(t, u, 3);
  ASSERT_EQ(list_count(t, tparams), 2u);
  EXPECT_EQ(node_b(t, list_item(t, tparams, 0)), 0u);
  EXPECT_EQ(node_b(t, list_item(t, tparams, 1)), 1u);
}

// ---------------------------------------------------------------------------
// Recovery after a failed top-level declaration.

struct RecoveryCase {
  const char* src;
  const char* tree;
  std::vector<std::string> errors;
};

TEST(ParserRecovery, NextDeclarationsStillParse) {
  const RecoveryCase cases[] = {
      // The middle of three declarations fails.
      {"use a;\ni32 f( { }\nuse b;", "(use a)\n(use b)\n", {err(E::ExpectedType, "{")}},
      // A "}" followed by `else` does not end the skip.
      {"fn x } else { y; } use a;", "(use a)\n", {err(E::FnKeywordDecl, "fn")}},
      {"fn x } elif { y; } use a;", "(use a)\n", {err(E::FnKeywordDecl, "fn")}},
      // A failure inside a block skips through the "}" that closes it,
      // not through a ";" inside it.
      {"i32 f() { x = ; y; }\nuse a;", "(use a)\n", {err(E::ExpectedExpr, ";")}},
      {"i32 f() { if a { b c d; } }\nuse a;", "(use a)\n", {err(E::ExpectedSemi, "d")}},
      // Recovery meets Eof and stops.
      {"i32 f() {", "", {err(E::ExpectedRBrace, "EOF")}},
      {"use a; rec", "(use a)\n", {err(E::ExpectedTypeName, "EOF")}},
      // One error per failed declaration, declarations in order.
      {"x; use a; y; use b;", "(use a)\n(use b)\n",
       {err(E::ExpectedFnName, ";"), err(E::ExpectedFnName, ";")}},
      // A failure inside a `when` block fails the whole `when`.
      {"when a { use b; fn } use c;", "(use c)\n", {err(E::FnKeywordDecl, "fn")}},
      // Failed contract lines skip the body, so its statements are not
      // taken for declarations.
      {"i32 f() assume x { use z; }\nuse a;", "(use a)\n", {err(E::ExpectedSemi, "{")}},
  };
  for (const RecoveryCase& c : cases) {
    auto r = parse(c.src);
    EXPECT_EQ(sexpr(*r), c.tree) << c.src;
    EXPECT_EQ(errors(*r), c.errors) << c.src;
    EXPECT_EQ(r->p.failed, 0) << c.src;
  }
}

TEST(ParserRecovery, HalfBuiltListsAreDropped) {
  // The failed call leaves its first arguments on the child stack; they must
  // not end up in the root list.
  auto r = parse("X :: f(a, b, c d);\nuse q;\n");
  EXPECT_EQ(sexpr(*r), "(use q)\n");
  ASSERT_EQ(r->root_count(), 1u);
  EXPECT_EQ(node_kind(r->tree(), r->root_item(0)), NK::D_USE);
}

// ---------------------------------------------------------------------------
// The nesting limit.

struct DepthCase {
  const char* name;
  std::string (*make)(int levels);
  // Largest accepted count of the repeated construct.
  int max_ok;
  // Text of the token where the first refused count fails.
  const char* fail_at;
};

std::string parens(int n) { return "X :: " + repeat("(", n) + "1" + repeat(")", n) + ";"; }
std::string minuses(int n) { return "X :: " + repeat("-", n) + "1;"; }
std::string sum(int n) { return "X :: 1" + repeat("+1", n) + ";"; }
std::string fields(int n) { return "X :: a" + repeat(".b", n) + ";"; }
std::string indexes(int n) { return "X :: a" + repeat("[a", n) + repeat("]", n) + ";"; }
std::string calls(int n) { return "X :: f" + repeat("()", n) + ";"; }
std::string blocks(int n) { return "i32 f() " + repeat("{", n + 1) + repeat("}", n + 1); }
std::string pointers(int n) { return repeat("*", n) + "i32 f() {}"; }
std::string fn_suffixes(int n) { return "i32" + repeat(" fn()", n) + " f() {}"; }
std::string defers(int n) { return "i32 f() { " + repeat("defer ", n) + "x = 1; }"; }
std::string elifs(int n) { return "i32 f() { if a { }" + repeat(" elif a { }", n) + " }"; }
std::string when_chain(int n) { return "when a { }" + repeat(" else when a { }", n); }
std::string arrays(int n) { return "i32 f() { " + repeat("[1]", n) + "i32 x; }"; }
// Higher levels open and close around every operand of the sum: only the
// sum's own operators keep their levels.
std::string sum_of_products(int n) { return "X :: 1" + repeat(" + f(1) * 2", n) + ";"; }
// Each "||" group holds four operators at once (&&, ==, + and *).
std::string all_levels(int n) { return "X :: 1" + repeat(" || 1 && 1 == 1 + 1 * 1", n) + ";"; }

TEST(ParserDepth, LevelTwoFiftySixIsTheDeepestAccepted) {
  // Expressions of a constant start at level 0: 256 nested constructs fit.
  // A function body is level 1, so 255 constructs fit inside it; its own
  // `if` then-blocks need one level beyond each `elif`.
  const DepthCase cases[] = {
      {"parens", parens, 256, "("},
      {"unary minus", minuses, 256, "-"},
      {"flat sum", sum, 256, "+"},
      {"field chain", fields, 256, "."},
      {"index chain", indexes, 256, "["},
      {"call chain", calls, 256, "("},
      {"blocks", blocks, 255, "{"},
      {"pointer types", pointers, 256, "*"},
      {"fn type suffixes", fn_suffixes, 256, "fn"},
      // The statement under the 256th `defer` would open level 257.
      {"defer chain", defers, 255, "x"},
      {"elif chain", elifs, 254, "{"},
      {"else when chain", when_chain, 255, "{"},
      {"array types", arrays, 255, "["},
      {"sum of products", sum_of_products, 255, "("},
      {"all operator levels", all_levels, 252, "*"},
  };
  for (const DepthCase& c : cases) {
    auto ok = parse(c.make(c.max_ok));
    EXPECT_EQ(ok->p.errors.count, 0u) << c.name << "\n" << error_lines(*ok);
    EXPECT_EQ(ok->root_count(), 1u) << c.name;
    auto deep = parse(c.make(c.max_ok + 1));
    ASSERT_EQ(deep->p.errors.count, 1u) << c.name;
    EXPECT_EQ(deep->p.errors.codes[0], static_cast<uint32_t>(E::TooDeep)) << c.name;
    EXPECT_EQ(deep->tok(deep->p.errors.positions[0]), c.fail_at) << c.name;
    EXPECT_EQ(deep->root_count(), 0u) << c.name;
  }
}

TEST(ParserDepth, FlatSumFailsAtTheOperatorThatWouldOpenLevel257) {
  // Inside a function body (level 1) the 256th "+" would open level 257.
  std::string src = "i32 f() { x = 1" + repeat(" + 1", 300) + "; }\nuse a;";
  auto r = parse(src);
  ASSERT_EQ(r->p.errors.count, 1u);
  uint32_t at_tok = r->p.errors.positions[0];
  EXPECT_EQ(r->tok(at_tok), "+");
  // Tokens: i32 f ( ) { x = 1, then "+ 1" pairs.
  EXPECT_EQ(at_tok, 8u + 2u * 255u);
  EXPECT_EQ(sexpr(*r), "(use a)\n");
  // The limit is per declaration: the depth starts again at 0.
  auto again = parse("X :: 1" + repeat("+1", 200) + ";\nY :: 1" + repeat("+1", 200) + ";");
  EXPECT_EQ(again->p.errors.count, 0u);
}

TEST(ParserDepth, HugeInputsNeitherCrashNorExceedTheLimit) {
  // A million openers of each nesting construct: the parser must stop at the
  // limit (no stack exhaustion, also under sanitizers) and report it once.
  const int n = 1000000;
  const std::pair<const char*, std::string> cases[] = {
      {"parens", "X :: " + repeat("(", n) + "1;"},
      {"minuses", "X :: " + repeat("-", n) + "1;"},
      {"sum", "X :: 1" + repeat("+1", n) + ";"},
      {"mixed operators", "X :: 1" + repeat("*2+3||", n) + "1;"},
      {"blocks", "i32 f() " + repeat("{", n)},
      {"brackets", "X :: a" + repeat("[a", n)},
      {"pointers", repeat("*", n) + "i32 f() {}"},
      {"slices", repeat("[]", n) + "i32 f() {}"},
      {"type tuples", repeat("(", n) + "i32 f() {}"},
      {"statement parens", "i32 f() { " + repeat("(", n) + " }"},
      {"defers", "i32 f() { " + repeat("defer ", n) + "}"},
      {"elifs", "i32 f() { if a { }" + repeat(" elif a { }", n) + " }"},
      {"when blocks", repeat("when a { ", n)},
      {"type args", "i32 f() { " + repeat("V(", n) + "}"},
      {"fn suffixes", "i32" + repeat(" fn()", n) + " f() {}"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.second);
    ASSERT_EQ(r->p.failed, 0) << c.first;
    ASSERT_EQ(r->p.errors.count, 1u) << c.first;
    EXPECT_EQ(r->p.errors.codes[0], static_cast<uint32_t>(E::TooDeep)) << c.first;
  }
}

TEST(ParserDepth, LongFlatInputsParse) {
  // Length alone is no nesting: long lists, many statements and many
  // declarations are fine.
  const int n = 200000;
  std::string args = "X :: f(" + repeat("1, ", n) + "1);";
  std::string stmts = "i32 f() { " + repeat("x = 1; ", n) + "}";
  std::string decls = repeat("use a;\n", n);
  std::string arms = "i32 f() { match x { " + repeat("1 { } ", n) + "} }";
  std::string targets = "i32 f() { a" + repeat(", a", n) + " := g(); }";
  for (const std::string* src : {&args, &stmts, &decls, &arms, &targets}) {
    auto r = parse(*src);
    EXPECT_EQ(r->p.failed, 0);
    EXPECT_EQ(r->p.errors.count, 0u) << src->substr(0, 40);
  }
}

// ---------------------------------------------------------------------------
// Capacities.

TEST(ParserCapacity, TooSmallAParserSetsFailedInsteadOfOverflowing) {
  // Prepared for 2 tokens (10 nodes, 36 words); the file has many more.
  // Sanitizer builds check that nothing is written past the arrays.
  auto r = parse("i32 f(i32 a) { $T x; g(a, []u8); " + repeat("x = a + a * a; ", 40) + "}", 2);
  ASSERT_TRUE(r->init_ok);
  EXPECT_EQ(r->p.failed, 1);
  auto many = parse(repeat("x; ", 40), 2);
  EXPECT_EQ(many->p.failed, 1);
}

TEST(ParserCapacity, InitRefusesTooManyTokens) {
  mem::Arena a{};
  Parser p{};
  EXPECT_FALSE(parser_init(&p, &a, kMaxParseTokens));
  EXPECT_FALSE(parser_init(&p, &a, 10));  // an arena without a region
  EXPECT_EQ(parse_arena_size(10), 34u * 10 + 464);
  EXPECT_EQ(parse_tree_size(10), 21u * 10 + 296);
}

TEST(ParserCapacity, ArenaOfParseArenaSizeIsEnough) {
  // parse_arena_size covers every allocation with its alignment slack, for
  // any token count and any starting misalignment of the arena.
  for (uint64_t n : {1u, 2u, 3u, 7u, 100u, 1001u}) {
    for (uint64_t skew = 0; skew < 4; ++skew) {
      mem::Arena a{};
      ASSERT_TRUE(mem::arena_init(&a, parse_arena_size(n) + skew));
      mem::alloc(&a, skew ? skew : 0, 1);
      a.cap = a.used + parse_arena_size(n);
      Parser p{};
      EXPECT_TRUE(parser_init(&p, &a, n)) << n << " " << skew;
      mem::release(&a);
    }
  }
}

TEST(ParserCapacity, ListWithoutFinalEofIsRefused) {
  // The parser reads the token after any token that is not Eof unchecked,
  // so a list cut anywhere before its Eof must be refused, not read past.
  // Each cut is copied into arrays of exactly its length, which sanitizer
  // builds guard.
  auto whole = parse("i32 f(i32 a) { x = g(a.b, (a + 1) * 2)[0]; ret -a; } i32 h() { }");
  ASSERT_FALSE(whole->p.failed);
  uint64_t count = whole->tokens.count;
  ASSERT_EQ(whole->kinds[count - 1], TokenKind::Eof);
  for (uint64_t cut = 1; cut < count; ++cut) {
    std::vector<TokenKind> kinds(whole->kinds.begin(), whole->kinds.begin() + cut);
    std::vector<uint32_t> starts(whole->starts.begin(), whole->starts.begin() + cut);
    std::vector<uint32_t> ends(whole->ends.begin(), whole->ends.begin() + cut);
    TokenList tokens{kinds.data(), cut, starts.data(), cut, ends.data(), cut, cut};
    mem::Arena arena{};
    ASSERT_TRUE(mem::arena_init(&arena, parse_arena_size(cut)));
    Parser p{};
    ASSERT_TRUE(parser_init(&p, &arena, cut));
    p.text = whole->text.data();
    p.text_len = whole->len;
    EXPECT_EQ(parse_file(&p, &tokens), 0u) << cut;
    EXPECT_EQ(p.failed, 1) << cut;
    EXPECT_EQ(p.errors.count, 0u) << cut;
    mem::release(&arena);
  }
}

TEST(ParserCapacity, WarmReparseGivesTheSameTree) {
  auto r = parse("i32 f($T x) { Vec(i32) v; g([]u8); } i32 h() { }");
  std::string first = sexpr(*r);
  uint64_t nodes = r->tree()->node_count;
  uint64_t words = r->tree()->words_used;
  std::vector<uint8_t> marks(r->p.generic_marks, r->p.generic_marks + r->tokens.count);
  parse_file(&r->p, &r->tokens);
  EXPECT_EQ(sexpr(*r), first);
  EXPECT_EQ(r->tree()->node_count, nodes);
  EXPECT_EQ(r->tree()->words_used, words);
  EXPECT_EQ(std::vector<uint8_t>(r->p.generic_marks, r->p.generic_marks + r->tokens.count), marks);
}

// ---------------------------------------------------------------------------
// Statement and expression grammar, through the S-expression form.

struct ShapeCase {
  const char* body;  // statements of a function body
  const char* want;  // the body's block form
};

TEST(ParserStatements, Shapes) {
  const ShapeCase cases[] = {
      {"i32 x = 1;", "(let x i32 1)"},
      {"x := 1;", "(let x - 1)"},
      {"x :: 1;", "(const x 1)"},
      {"x = 1;", "(= x 1)"},
      {"f(x);", "(call f x)"},
      {"x += 2;", "(+= x 2)"},
      {"a.b.c = 1;", "(= (field (field a b) c) 1)"},
      {"m.T x;", "(let x m.T -)"},
      {"*p = 1;", "(= (* p) 1)"},
      {"*T p;", "(let p (ptr T) -)"},
      {"(a) = 1;", "(= a 1)"},
      {"(a, b) fn() f;", "(let f (fntype () (tuple a b)) -)"},
      {"**(T) p;", "(let p (ptr (ptr T)) -)"},
      {"[4]u8 buf;", "(let buf (array 4 u8) -)"},
      {"soa [8]P ps;", "(let ps (soa (array 8 P)) -)"},
      {"a, b := f();", "(let-multi (a b) (call f))"},
      {"a.x, b = f();", "(set-multi ((field a x) b) (call f))"},
      {"ret 1, 2;", "(ret (tuple 1 2))"},
      {"ret;", "(ret)"},
      {"brk; nxt;", "brk nxt"},
      {"defer f();", "(defer (call f))"},
      {"par { }", "(par (block))"},
      {"par for i in 0..n { }", "(par (for i (.. 0 n) (block)))"},
      {"vec i in xs { }", "(vec i xs (block))"},
      {"for { }", "(loop (block))"},
      {"for x < 3 @max(10) { }", "(while (< x 3) (@max 10) (block))"},
      {"for i in 0..=n { }", "(for i (..= 0 n) (block))"},
      {"if c { } elif d { } else { }", "(if c (block) (if d (block) (block)))"},
      {"when c { } else when d { } else { }", "(when c (block) (when d (block) (block)))"},
      {"match x { 1, 2 { } else { } 3 { } }", "(match x ((1 2) (block)) ((3) (block)) (else (block)))"},
      {"asm { mov { } }", "(asm \"mov { }\")"},
      {"{ x = 1; }", "(block (= x 1))"},
      {"x = 1 + 2 * 3;", "(= x (+ 1 (* 2 3)))"},
      {"x = a - b - c;", "(= x (- (- a b) c))"},
      {"x = -a.b;", "(= x (- (field a b)))"},
      {"x = *a[i];", "(= x (* (index a i)))"},
      {"x = x | y == z;", "(= x (== (| x y) z))"},
      {"x = a == b && c == d || e;", "(= x (|| (&& (== a b) (== c d)) e))"},
      {"x = a << 1 & b;", "(= x (& (<< a 1) b))"},
      {"x = (a + b) * c;", "(= x (* (+ a b) c))"},
      {"x = a[1..n];", "(= x (index a (.. 1 n)))"},
      {"x = .Red;", "(= x .Red)"},
      {"x = 'c' + \"s\";", "(= x (+ 'c' \"s\"))"},
      {"x = true != false;", "(= x (!= true false))"},
      {"p = nil;", "(= p nil)"},
      {"f(..xs,);", "(call f (.. xs))"},
      {"f(wr a, out b);", "(call f (wr a) (out b))"},
      {"f();", "(call f)"},
      {"x = a.b(c)[d].e;", "(= x (field (index (call (field a b) c) d) e))"},
      {"Vec(i32) v;", "(let v (inst Vec i32) -)"},
      {"*m.Vec(i32, 4) v = nil;", "(let v (ptr (inst m.Vec i32 4)) nil)"},
      {"a.b.Vec(i32) v;", "(let v (inst a.b.Vec i32) -)"},
      {"(m.Vec)(i32) v;", "(let v (inst m.Vec i32) -)"},
  };
  for (const ShapeCase& c : cases) {
    auto r = parse(std::string("i32 f() { ") + c.body + " }");
    ASSERT_EQ(r->p.errors.count, 0u) << c.body << "\n" << error_lines(*r);
    EXPECT_EQ(sexpr(*r), std::string("(fn f () i32 (block ") + c.want + "))\n") << c.body;
  }
}

// Random expressions built as trees, printed as source with parentheses only
// where the operator levels need them, and compared with the tree the parser
// builds from that source. The printing side knows nothing of the parser's
// look-ahead on one-token operands, so every kind of operand meets every kind
// of follower: operators of each level, ranges, postfix operators, commas,
// closing brackets and the end of the statement.
struct ExprGen {
  uint64_t state;
  uint32_t below(uint32_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((state >> 33) % n);
  }
};

struct GenExpr {
  std::string src;
  std::string want;
  uint32_t level;  // 0 range, 1..5 binary level, 6 prefix, 7 postfix or leaf
  bool ident;      // a plain name: may take "." "(" "[" without parentheses
};

GenExpr paren(const GenExpr& e) { return GenExpr{"(" + e.src + ")", e.want, 7, false}; }

// Operand at least `level` tight (right operands of a left-associative
// level need one more); comparisons never chain.
GenExpr operand(const GenExpr& e, uint32_t level) { return e.level < level ? paren(e) : e; }

GenExpr gen_expr(ExprGen* g, int depth, bool allow_range) {
  static const char* const kLeaves[] = {"x", "y1", "7", "2.5", "\"s\"", "'c'", "true", "false", "nil"};
  static const char* const kOps[6][6] = {{},
                                         {"||"},
                                         {"&&"},
                                         {"==", "!=", "<", "<=", ">", ">="},
                                         {"+", "-", "|", "^"},
                                         {"*", "/", "%", "<<", ">>", "&"}};
  static const uint32_t kOpCount[6] = {0, 1, 1, 6, 4, 6};
  static const char* const kPrefix[] = {"-", "!", "~", "&", "*"};
  uint32_t pick = depth <= 0 ? 0 : g->below(allow_range ? 9 : 8);
  if (pick <= 2) {
    std::string leaf = kLeaves[g->below(9)];
    return GenExpr{leaf, leaf, 7, leaf == "x" || leaf == "y1"};
  }
  if (pick <= 4) {
    uint32_t level = 1 + g->below(5);
    std::string op = kOps[level][g->below(kOpCount[level])];
    GenExpr l = gen_expr(g, depth - 1, false);
    GenExpr r = gen_expr(g, depth - 1, false);
    l = level == 3 ? operand(l, 4) : operand(l, level);
    r = operand(r, level + 1);
    return GenExpr{l.src + " " + op + " " + r.src, "(" + op + " " + l.want + " " + r.want + ")", level,
                   false};
  }
  if (pick == 5) {
    std::string op = kPrefix[g->below(5)];
    GenExpr e = operand(gen_expr(g, depth - 1, false), 6);
    return GenExpr{op + " " + e.src, "(" + op + " " + e.want + ")", 6, false};
  }
  if (pick <= 7) {
    GenExpr base = gen_expr(g, depth - 1, false);
    if (!base.ident) base = paren(base);
    switch (g->below(3)) {
      case 0:
        return GenExpr{base.src + ".f", "(field " + base.want + " f)", 7, false};
      case 1: {
        GenExpr index = gen_expr(g, depth - 1, true);
        return GenExpr{base.src + "[" + index.src + "]", "(index " + base.want + " " + index.want + ")",
                       7, false};
      }
      default: {
        std::string src = base.src + "(";
        std::string want = "(call " + base.want;
        uint32_t n = g->below(4);
        for (uint32_t i = 0; i < n; ++i) {
          GenExpr arg = gen_expr(g, depth - 1, true);
          src += (i ? ", " : "") + arg.src;
          want += " " + arg.want;
        }
        return GenExpr{src + ")", want + ")", 7, false};
      }
    }
  }
  GenExpr l = operand(gen_expr(g, depth - 1, false), 1);
  GenExpr r = operand(gen_expr(g, depth - 1, false), 1);
  const char* op = g->below(2) ? ".." : "..=";
  return GenExpr{l.src + " " + op + " " + r.src, std::string("(") + op + " " + l.want + " " + r.want + ")",
                 0, false};
}

TEST(ParserExpressions, RandomTreesParseBackToThemselves) {
  ExprGen g{20261215};
  for (int i = 0; i < 3000; ++i) {
    GenExpr e = gen_expr(&g, 1 + static_cast<int>(g.below(5)), true);
    // As an assignment's value and as the last argument of a call.
    auto r = parse("i32 f() { z = " + e.src + "; g(z, " + e.src + "); }");
    ASSERT_EQ(r->p.errors.count, 0u) << e.src << "\n" << error_lines(*r);
    EXPECT_EQ(sexpr(*r), "(fn f () i32 (block (= z " + e.want + ") (call g z " + e.want + ")))\n")
        << e.src;
  }
}

struct ErrorCase {
  const char* src;
  E code;
  const char* at;  // text of the token where the error is recorded, or "EOF"
};

TEST(ParserErrors, EachConstructFailsAtTheRightToken) {
  const ErrorCase cases[] = {
      {"@1 i32 f() {}", E::ExpectedAttrName, "1"},
      {"use ;", E::ExpectedModuleName, ";"},
      {"use a.;", E::ExpectedModuleName, ";"},
      {"rec { }", E::ExpectedTypeName, "{"},
      {"X :: f(m.;", E::ExpectedFieldName, ";"},
      {"i32 f() { m.1 x; }", E::ExpectedFieldName, "1"},
      {"a.1 f() {}", E::ExpectedTypeName, "1"},
      {"rec R ;", E::ExpectedLBrace, ";"},
      {"enum E { 1 }", E::ExpectedVariantName, "1"},
      {"X :: .1;", E::ExpectedVariantName, "1"},
      {"enum E { A B }", E::ExpectedCommaOrRBrace, "B"},
      {"test x { }", E::ExpectedQuotedName, "x"},
      {"bench { }", E::ExpectedQuotedName, "{"},
      {"1", E::ExpectedDecl, "1"},
      {"pub ;", E::ExpectedDecl, ";"},
      {"i32 (a) {}", E::ExpectedFnNameAfterType, "("},
      {"Foo(i32 a) {}", E::ExpectedFnNameAfterType, "("},
      {"i32 ;", E::ExpectedFnName, ";"},
      {"i32 f;", E::ExpectedLParen, ";"},
      {"i32 f() test 1;", E::ExpectedLParen, "1"},
      {"i32 f(i32 fn x) {}", E::ExpectedLParen, "x"},
      {"i32 f(i32) {}", E::ExpectedParamName, ")"},
      {"i32 f(i32 a;", E::ExpectedCommaOrRParen, ";"},
      {"@a(1 i32 f() {}", E::ExpectedCommaOrRParen, "i32"},
      {"X :: f(1 2);", E::ExpectedCommaOrRParen, "2"},
      {"rec R { i32; }", E::ExpectedFieldName, ";"},
      {"rec R { i32 a }", E::ExpectedSemi, "}"},
      {"use a", E::ExpectedSemi, "EOF"},
      {"X :: 1", E::ExpectedSemi, "EOF"},
      {"i32 f() { x = 1 }", E::ExpectedSemi, "}"},
      {"i32 f() { i32 x += 1; }", E::ExpectedSemi, "+="},
      {"i32 f() { Vec(wr i32) v; }", E::ExpectedSemi, "v"},
      // A parenthesised part is no dotted type name, so no instance re-read.
      {"i32 f() { (m).Vec(i32) v; }", E::ExpectedSemi, "v"},
      {"i32 f() { (m.a).Vec(i32) v; }", E::ExpectedSemi, "v"},
      {"i32 f() assume x, \"m\" {}", E::ExpectedSemi, "{"},
      {"X :: (1;", E::ExpectedRParen, ";"},
      {"(i32 f() {}", E::ExpectedRParen, "f"},
      {"X :: a[1;", E::ExpectedRBrack, ";"},
      {"[4 u8 f() {}", E::ExpectedRBrack, "u8"},
      {"[$n u8 f() {}", E::ExpectedRBrack, "u8"},
      {"i32 f(1) {}", E::ExpectedType, "1"},
      {"i32 f($) {}", E::ExpectedTypeParamName, ")"},
      {"[$1]u8 f() {}", E::ExpectedTypeParamName, "1"},
      {"i32 f() { [4]u8 1; }", E::ExpectedVarName, "1"},
      {"i32 f() { i32 1; }", E::ExpectedSemi, "1"},
      {"i32 f() { x = 1;", E::ExpectedRBrace, "EOF"},
      {"i32 f() { asm { mov }", E::ExpectedRBrace, "EOF"},
      {"i32 f() { vec in xs { } }", E::ExpectedLoopVar, "in"},
      {"i32 f() { vec i xs { } }", E::ExpectedIn, "xs"},
      {"i32 f() { par x; }", E::ExpectedParBody, "x"},
      {"i32 f() { a, b += 1; }", E::ExpectedMultiAssign, "+="},
      // Several targets take one value expression.
      {"i32 f() { a, b = 1, 2; }", E::ExpectedSemi, ","},
      {"X :: ;", E::ExpectedExpr, ";"},
      {"X :: ct;", E::ExpectedExpr, "ct"},
      {"X :: ?;", E::ExpectedExpr, "?"},
      {"X :: 1 +", E::ExpectedExpr, "EOF"},
      {"fn i32 f() {}", E::FnKeywordDecl, "fn"},
      {"i32 f(wr ..[]i32 a) {}", E::VariadicMode, "wr"},
      {"i32 f(..out []i32 a) {}", E::VariadicMode, "out"},
      {"i32 f(..i32 a) {}", E::VariadicNotSlice, "i32"},
      {"i32 f(..[]i32 a, i32 b) {}", E::VariadicNotLast, ".."},
      {"i32 f() { match x { else { } else { } } }", E::MatchSecondElse, "else"},
      {"i32 f() { ; }", E::EmptyStmt, ";"},
      {"i32 f() { else { } }", E::ElseWithoutIf, "else"},
      {"i32 f() { a.x, b := f(); }", E::MultiTargetNotName, "a"},
      {"i32 f() { a, *b := f(); }", E::MultiTargetNotName, "*"},
      {"X :: 0..n..m;", E::RangeChain, ".."},
      {"X :: a < b < c;", E::CompareChain, "<"},
      {"X :: a == b != c;", E::CompareChain, "!="},
      {"X :: f(..xs, y);", E::SpreadNotLast, ".."},
      {"X :: f(wr ..xs);", E::SpreadMode, "wr"},
      {"i32 f() { elif x { } }", E::ElifWithoutIf, "elif"},
      {"i32 f() { if c { } else if d { } }", E::ElseIf, "else"},
      {"i32 f(V(wr i32) v) {}", E::TypeArgMode, "wr"},
      {"i32 f(wr $T) {}", E::CompileTimeParamMode, "wr"},
      {"enum E(T) { A }", E::GenericEnum, "("},
      {"i32 f() test(1) 2;", E::ExpectedEqOrFails, "2"},
      {"i32 f() test(1) == 2, 3; {}", E::ExpectedMessage, "3"},
      {"rec R() { }", E::ExpectedTypeParam, ")"},
      {"rec R(T) { }", E::ExpectedTypeParam, "T"},
      {"i32 f(V() v) {}", E::ExpectedTypeOrConst, ")"},
      {"i32 f() { x = a\x01; }", E::ExpectedSemi, "\x01"},
  };
  for (const ErrorCase& c : cases) {
    auto r = parse(c.src);
    ASSERT_EQ(r->p.errors.count, 1u) << c.src << "\n" << error_lines(*r);
    EXPECT_EQ(errors(*r)[0], err(c.code, c.at)) << c.src;
  }
}

TEST(ParserDecls, Shapes) {
  const std::pair<const char*, const char*> cases[] = {
      {"use a.b.c;", "(use a.b.c)"},
      {"pub X :: 1 + 2;", "(pub (const X (+ 1 2)))"},
      {"@inline pub i32 add(i32 a, wr i32 b) { ret a + b; }",
       "(@inline) (pub (fn add ((a i32) (wr b i32)) i32 (block (ret (+ a b)))))"},
      // A parenthesised pair of types after an attribute is the result type
      // when a function name and "(" follow; "(3)" is the attribute's.
      {"@a (i32, i32) pair() { }", "(@a) (fn pair () (tuple i32 i32) (block))"},
      {"@a(3) i32 f() { }", "(@a 3) (fn f () i32 (block))"},
      {"@a() i32 f() { }", "(@a) (fn f () i32 (block))"},
      {"@a (i32, i32) fn() g() { }", "(@a) (fn g () (fntype () (tuple i32 i32)) (block))"},
      {"@a(x, y) i32 f() { }", "(@a x y) (fn f () i32 (block))"},
      {"ext i32 puts([]u8 s);", "(ext puts ((s (slice u8))) i32)"},
      {"i32 f(..[]i32 xs,) { }", "(fn f ((.. xs (slice i32))) i32 (block))"},
      {"i32 f($T, Num $N x) { }", "(fn f ((typeparam $T) (x (Num $N))) i32 (block))"},
      {"i32 fn(i32) fn() g() { }", "(fn g () (fntype () (fntype (i32) i32)) (block))"},
      {"Vec(i32) make() { }", "(fn make () (inst Vec i32) (block))"},
      {"rec R { @align(8) i32 a; [4]u8 b; }", "(rec R ((@align 8) a i32) (b (array 4 u8)))"},
      {"rec R(rec $T, $U) { T a; }", "(rec R ((rec $T) $U) (a T))"},
      {"enum E { A, B, }", "(enum E A B)"},
      {"enum E { }", "(enum E)"},
      {"when os == 1 { use a; } else { use b; }", "(when (== os 1) ((use a)) (else ((use b))))"},
      {"when a { } else when b { use c; }", "(when a () (else ((when b ((use c))))))"},
      {"test \"t\" { }", "(test \"t\" (block))"},
      {"bench \"b\" { }", "(bench \"b\" (block))"},
      {"i32 f(i32 x) test(1, wr y) == 2, \"m\"; test(..z) fails; { }",
       "(fn f ((x i32)) i32 (test (1 (wr y)) == 2 \"m\") (test ((.. z)) fails) (block))"},
      {"i32 f(V($T, 3, [$n]u8) v) { }",
       "(fn f ((v (inst V $T 3 (array $n u8)))) i32 (block))"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.first);
    ASSERT_EQ(r->p.errors.count, 0u) << c.first << "\n" << error_lines(*r);
    EXPECT_EQ(sexpr(*r), std::string(c.second) + "\n") << c.first;
  }
}

TEST(ParserStatements, BlockOperandA) {
  // A block keeps its "{" when it stands as a statement and as the else
  // block of `if`/`when`; bodies, then-blocks and arm blocks do not.
  auto r = parse("i32 f() { { } if a { } else { } match x { 1 { } else { } } }");
  ASSERT_EQ(r->p.errors.count, 0u);
  const ParseTree* t = r->tree();
  NodeIndex body = node_extra(t, r->root_item(0), 4);
  EXPECT_EQ(node_a(t, body), 0u);
  WordIndex stmts = node_c(t, body);
  NodeIndex block = list_item(t, stmts, 0);
  EXPECT_EQ(node_kind(t, block), NK::BLOCK);
  EXPECT_EQ(r->tok(node_a(t, block)), "{");
  NodeIndex ifs = list_item(t, stmts, 1);
  EXPECT_EQ(node_a(t, node_extra(t, ifs, 0)), 0u);
  EXPECT_EQ(r->tok(node_a(t, node_extra(t, ifs, 1))), "{");
  NodeIndex match = list_item(t, stmts, 2);
  EXPECT_EQ(node_a(t, node_extra(t, match, 0)), 0u);
  NodeIndex arm = list_item(t, node_extra(t, match, 1), 0);
  EXPECT_EQ(node_a(t, arm), 0u);
  EXPECT_EQ(node_a(t, node_c(t, arm)), 0u);
}

TEST(ParserStatements, InstanceReReadRewritesNodesInPlace) {
  auto r = parse("i32 f() { *m.Vec(i32) v; }");
  ASSERT_EQ(r->p.errors.count, 0u);
  const ParseTree* t = r->tree();
  NodeIndex let = list_item(t, node_c(t, node_extra(t, r->root_item(0), 4)), 0);
  ASSERT_EQ(node_kind(t, let), NK::LET);
  EXPECT_EQ(r->tok(node_a(t, let)), "*");
  NodeIndex ptr = node_b(t, let);
  ASSERT_EQ(node_kind(t, ptr), NK::T_PTR);
  NodeIndex inst = node_b(t, ptr);
  ASSERT_EQ(node_kind(t, inst), NK::T_INSTANCE);
  EXPECT_EQ(r->tok(node_a(t, inst)), "(");
  NodeIndex name = node_b(t, inst);
  ASSERT_EQ(node_kind(t, name), NK::T_NAME);
  EXPECT_EQ(r->tok(node_a(t, name)), "m");
  EXPECT_EQ(r->tok(node_b(t, name)), "Vec");
  // Marked at the statement's first token; counted as one construct.
  EXPECT_EQ(r->p.generic_marks[node_a(t, let)], 1);
  EXPECT_EQ(r->p.generic_count, 1u);
  EXPECT_EQ(r->p.generic_aux, 1u);
}

// ---------------------------------------------------------------------------
// Counters and generic marks.

std::vector<std::string> marked(const Parsed& r) {
  std::vector<std::string> out;
  for (uint64_t i = 0; i < r.tokens.count; ++i) {
    if (r.p.generic_marks[i]) out.push_back(r.tok(static_cast<uint32_t>(i)));
  }
  return out;
}

TEST(ParserCounters, GenericConstructsAreCountedAndMarked) {
  struct Case {
    const char* src;
    uint64_t count, aux;
    std::vector<std::string> marks;
  };
  const Case cases[] = {
      // A bare $T parameter (type and unnamed parameter), then a $T type.
      {"i32 f($T, $T x) { }", 3, 1, {"$", "$"}},
      // A constrained parameter type marks the name before the "$" too.
      {"i32 f(Num $T x) { }", 1, 1, {"Num", "$"}},
      {"i32 f(rec $T x) { }", 1, 1, {"rec", "$"}},
      {"rec R($T) { }", 2, 1, {"(", "$"}},
      {"i32 f() { g([]u8); }", 1, 1, {"["}},
      {"i32 f() { g($T); }", 2, 1, {"$"}},
      {"i32 f(V(i32) v) { }", 1, 1, {"V"}},
      {"i32 f(V([]u8) v) { }", 2, 2, {"V", "["}},
      {"i32 f([$n]u8 v) { }", 1, 1, {"$"}},
      {"i32 f() { Vec(i32) v; }", 1, 1, {"Vec"}},
      // Not generic: a plain call, and an array length that is a constant.
      {"i32 f([4]u8 v) { g(x); }", 0, 0, {}},
  };
  for (const Case& c : cases) {
    auto r = parse(c.src);
    ASSERT_EQ(r->p.errors.count, 0u) << c.src << "\n" << error_lines(*r);
    EXPECT_EQ(r->p.generic_count, c.count) << c.src;
    EXPECT_EQ(r->p.generic_aux, c.aux) << c.src;
    EXPECT_EQ(marked(*r), c.marks) << c.src;
  }
  // An enum's parentheses are marked but not counted (it is an error).
  auto e = parse("enum E(T) { }");
  EXPECT_EQ(e->p.generic_count, 0u);
  EXPECT_EQ(marked(*e), std::vector<std::string>{"("});
}

TEST(ParserCounters, MathRuntimeUses) {
  auto r = parse(
      "i32 f() { x = math.fmod(a, b) + math.wrap; y = math.fma; z = m.fmod + math.fmods; }");
  ASSERT_EQ(r->p.errors.count, 0u);
  EXPECT_EQ(r->p.fmod_calls, 2u);
  EXPECT_EQ(r->p.fma_calls, 1u);
}

// ---------------------------------------------------------------------------
// Error texts and printing.

TEST(ParseErrorText, TableAndForms) {
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(parse_error_text(14).ptr),
                        parse_error_text(14).len),
            "`;`");
  EXPECT_EQ(parse_error_text(44).len, 0u);
  EXPECT_EQ(parse_error_text(63).len, 0u);
  EXPECT_EQ(parse_error_text(68).len, 0u);
  EXPECT_EQ(parse_error_text(25).len, std::strlen("an expression"));
}

TEST(ParseErrorPrinting, MessagesPositionsAndOrder) {
  struct Case {
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      {"i32 f() { x = 1 }", "x.zr:1:17: error: expected `;`, found `}`\n"},
      {"X :: 1 +\n", "x.zr:2:1: error: expected an expression, found end of file\n"},
      {"fn", "x.zr:1:1: error: a function is declared `type name(params)`; `fn` only appears in "
             "function types\n"},
      {"use a;\nuse b;\n\tfn", "x.zr:3:2: error: a function is declared `type name(params)`; "
                                "`fn` only appears in function types\n"},
      {"i32 f() { if c { } else if d { } }", "x.zr:1:20: error: `else if` is written `elif`\n"},
      {"use a;\x7f", "x.zr:1:7: error: invalid token `\\x7f`\n"},
      // A parse error at an Err token prints only as an invalid token.
      {"use #;", "x.zr:1:5: error: invalid token `#`\n"},
      // Lines come out in token order: parse error, lexer error, parse error.
      {"\ni32 f() { x = ;\n\n# }\nuse ;\n",
       "x.zr:2:15: error: expected an expression, found `;`\n"
       "x.zr:4:1: error: invalid token `#`\n"
       "x.zr:5:5: error: expected a module name, found `;`\n"},
      // A carriage return belongs to the line it ends.
      {"use a;\r\nuse ;", "x.zr:2:5: error: expected a module name, found `;`\n"},
      // Token text inside a message is escaped.
      {"X :: f(1 \"a\tb\");", "x.zr:1:10: error: expected `,` or `)`, found `\"a\\x09b\"`\n"},
  };
  for (const Case& c : cases) {
    auto r = parse(c.src);
    EXPECT_EQ(error_lines(*r), c.want) << c.src;
  }
  auto two = parse("\ni32 f() { x = ;\n\n# }\nuse ;\n");
  Capture cap;
  EXPECT_EQ(print_parse_errors(&cap.w, mem::lit("x.zr"), mem::Bytes{two->text.data(), two->len},
                               &two->tokens, &two->p.errors),
            3u);
}

TEST(ParseErrorPrinting, WriteEscapedModes) {
  const uint8_t bytes[] = {'a', '"', '\\', 0x09, 0x7f, 0x80, 'z', ' ', '~'};
  Capture m0, m1;
  write_escaped(&m0.w, mem::Bytes{bytes, sizeof(bytes)}, 0);
  write_escaped(&m1.w, mem::Bytes{bytes, sizeof(bytes)}, 1);
  EXPECT_EQ(m0.str(), "a\"\\\\x09\\x7f\\x80z ~");
  EXPECT_EQ(m1.str(), "a\\x22\\x5c\\x09\\x7f\\x80z ~");
}

TEST(ParseErrorPrinting, LineCursorMovesForwardOnly) {
  const std::string text = "ab\ncd\n\nef";
  mem::Bytes t{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  LineCursor c = line_cursor_fresh();
  advance_line_cursor(&c, t, 4);
  EXPECT_EQ(c.line, 2u);
  EXPECT_EQ(c.line_start, 3u);
  advance_line_cursor(&c, t, 2);  // backwards: nothing happens
  EXPECT_EQ(c.scanned, 4u);
  advance_line_cursor(&c, t, 8);
  EXPECT_EQ(c.line, 4u);
  EXPECT_EQ(c.line_start, 7u);
  Capture w;
  write_error_prefix(&w.w, &c, mem::lit("p.zr"), t, 8);
  EXPECT_EQ(w.str(), "p.zr:4:2: error: ");
}

// A cursor sought from any position to any other, forward or back, stands
// where a fresh cursor advanced straight to the target stands.
TEST(ParseErrorPrinting, LineCursorSeeksEitherWay) {
  const std::string text = "\nab\ncd\n\n\nefg\nh";
  mem::Bytes t{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  for (uint64_t from = 0; from <= text.size() + 1; ++from) {
    for (uint64_t to = 0; to <= text.size() + 1; ++to) {
      LineCursor c = line_cursor_fresh();
      seek_line_cursor(&c, t, from);
      seek_line_cursor(&c, t, to);
      LineCursor want = line_cursor_fresh();
      advance_line_cursor(&want, t, to);
      EXPECT_EQ(c.line, want.line) << from << " -> " << to;
      EXPECT_EQ(c.line_start, want.line_start) << from << " -> " << to;
      EXPECT_EQ(c.scanned, want.scanned) << from << " -> " << to;
    }
  }
}

}  // namespace
}  // namespace front_parser_test
}  // namespace front

namespace front {
namespace front_parser_test {
namespace {

// The parenthesis table must give every "(" the same end and comma flag as
// a plain scan from it would: random token soups of "(", ")", "," and names,
// with unclosed and stray parentheses.
TEST(ParenMatch, AgreesWithAScanFromEveryOpenParen) {
  uint64_t seed = 0x9e3779b97f4a7c15ull;
  auto next = [&seed]() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  const char* pieces[] = {"(", ")", ",", "a", "(", ")"};
  for (int round = 0; round < 300; ++round) {
    std::string src;
    uint64_t len = next() % 80;
    for (uint64_t i = 0; i < len; ++i) {
      src += pieces[next() % 6];
      src += ' ';
    }
    auto r = parse(src);
    ASSERT_TRUE(r->init_ok);
    Parser* p = &r->p;
    uint64_t n = r->tokens.count;
    for (uint64_t open = 0; open < n; ++open) {
      if (r->kinds[open] != TokenKind::LParen) continue;
      uint64_t level = 0;
      bool comma = false;
      uint64_t i = open;
      for (;; ++i) {
        TokenKind k = r->kinds[i];
        if (k == TokenKind::Eof) break;
        if (k == TokenKind::LParen) level += 1;
        if (k == TokenKind::RParen && --level == 0) break;
        if (k == TokenKind::Comma && level == 1) comma = true;
      }
      EXPECT_EQ(paren_close(p, open), i) << src << " at " << open;
      if (r->kinds[i] != TokenKind::Eof) {
        EXPECT_EQ(paren_has_comma(p, open), comma) << src << " at " << open;
      }
    }
  }
}

// Many declarations that each leave a "(" open used to make every
// look-ahead scan to the end of the file; each still gives one error.
TEST(ParenMatch, UnclosedGroupsInManyDeclarationsEachFailOnce) {
  for (const char* piece : {"@a(;", "Vec(i32 f(;", "void f() { (x y ; }"}) {
    auto r = parse(repeat(piece, 20000));
    ASSERT_TRUE(r->init_ok);
    EXPECT_EQ(r->p.errors.count, 20000u) << piece;
  }
}

// Inputs built to make the parenthesis look-aheads rescan: each case at n
// and 4n pieces must keep its errors where they belong and do look-ahead
// work (counted in tokens stepped over, not timed) in proportion to the
// token count. A scan per long group made every case quadratic.
TEST(ParenMatch, LookAheadWorkStaysLinearOnHostileInput) {
  struct Case {
    const char* name;
    std::string (*source)(int n);
    // Errors expected for n pieces, and the token index of error k of them
    // (-1 when the case does not pin the positions).
    uint64_t (*errors)(uint64_t n);
    int64_t (*error_token)(uint64_t k);
  };
  const Case cases[] = {
      // n groups nested n deep, each opened after an attribute name, so the
      // attribute's look-ahead asks about every one; all fail at ";", and the
      // closing run fails once more.
      {"nested attribute groups", [](int n) { return repeat("@a(;", n) + repeat(")", n); },
       [](uint64_t n) { return n + 1; }, [](uint64_t k) { return static_cast<int64_t>(4 * k + 3); }},
      // n statements that each open a group no ")" closes.
      {"unclosed statement groups", [](int n) { return repeat("void f() { (x y ; }", n); },
       [](uint64_t n) { return n; }, [](uint64_t) { return int64_t{-1}; }},
      // n statements that each start with a closed group of 201 tokens.
      {"long statement groups",
       [](int n) { return "void f() {" + repeat("(x" + repeat(" + x", 100) + ") + 1;", n) + "}"; },
       [](uint64_t) { return uint64_t{0}; }, [](uint64_t) { return int64_t{-1}; }},
      // n result types whose type arguments stay open to the end.
      {"unclosed type arguments", [](int n) { return repeat("Vec(i32 f(;", n); },
       [](uint64_t n) { return n; }, [](uint64_t) { return int64_t{-1}; }},
  };
  constexpr int kPieces = 500;
  for (const Case& c : cases) {
    uint64_t steps[2] = {};
    for (int round = 0; round < 2; ++round) {
      int n = round == 0 ? kPieces : 4 * kPieces;
      auto r = parse(c.source(n));
      ASSERT_TRUE(r->init_ok) << c.name;
      ASSERT_EQ(r->p.failed, 0) << c.name;
      ASSERT_EQ(r->p.errors.count, c.errors(n)) << c.name << " " << n;
      for (uint64_t k = 0; k < static_cast<uint64_t>(n) && c.error_token(k) >= 0; ++k) {
        ASSERT_EQ(r->p.errors.positions[k], static_cast<uint64_t>(c.error_token(k))) << c.name << " " << k;
      }
      steps[round] = r->p.lookahead_steps;
      // At most one short scan of kParenScanLimit tokens or one table entry
      // per "(", plus one pass to fill the table.
      EXPECT_LE(steps[round], 2 * r->tokens.count + 2 * kParenScanLimit) << c.name << " " << n;
      EXPECT_GT(steps[round], 0u) << c.name;
    }
    EXPECT_LE(steps[1], 5 * steps[0]) << c.name;
  }
}

// Ordinary code, whose parenthesised groups are short, never fills the
// look-ahead table, and the look-aheads still see each group's end and comma.
TEST(ParenMatch, ShortGroupsAreScannedWithoutTable) {
  auto r = parse("@inline (i32, i32) pair() { ret 1; }\n"
                 "@align(8) Vec(i32) make(i32 a) { (*p).x = a; *(p) q = nil; ret make2(a); }\n");
  ASSERT_TRUE(r->init_ok);
  EXPECT_EQ(r->p.paren_table_from, kNoParenTable);
  EXPECT_GT(r->p.lookahead_steps, 0u);
  EXPECT_EQ(r->p.errors.count, 0u);
}

}  // namespace
}  // namespace front_parser_test
}  // namespace front
