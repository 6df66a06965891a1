// The contract instrumentation: the token scanners and counters, the text
// it generates (compared token by token with hand-written forms), the
// position map, and the modules it must leave alone.
#include "examples/instrument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/lexer.h"
#include "front/load_state.h"
#include "front/parse_tree.h"
#include "program.h"

namespace examples_instrument_test {
namespace {

using test_support::Program;

// These kinds have a text that differs from token to token, so it must be read from the source
// bytes. For other kinds the kind alone gives the spelling.
bool has_own_text(front::TokenKind k) {
  return k == front::TokenKind::Ident || k == front::TokenKind::Int || k == front::TokenKind::Float ||
         k == front::TokenKind::Str || k == front::TokenKind::Char;
}

std::string token_string(const front::SourceFile* f, uint64_t t) {
  front::TokenKind k = f->tokens.kinds[t];
  // Err has no fixed spelling to fall back on either, so its bytes are shown as they were lexed
  // and stay visible in a failed comparison.
  if (has_own_text(k) || k == front::TokenKind::Err) {
    return std::string(reinterpret_cast<const char*>(f->text.ptr) + f->tokens.starts[t],
                       f->tokens.ends[t] - f->tokens.starts[t]);
  }
  return front::token_kind_spelling(k);
}

// The tokens [from, to) of a module, each by its text (generated keywords
// and punctuation by their spelling, as their offsets are the anchor's),
// separated by single blanks.
std::string render(const front::SourceFile* f, uint64_t from, uint64_t to) {
  std::string out;
  for (uint64_t t = from; t < to; t++) {
    if (!out.empty()) out += ' ';
    out += token_string(f, t);
  }
  return out;
}

// A text lexed on its own, as a SourceFile the scanners can read.
struct LexedText {
  // Owns the storage that `file` points into. The vectors must keep their size once the
  // constructor is done, and a copy of this struct would still point at the first one's arrays.
  std::vector<uint8_t> bytes;
  std::vector<front::TokenKind> kinds;
  std::vector<uint32_t> starts, ends;
  front::SourceFile file{};

  explicit LexedText(const std::string& text) : bytes(text.begin(), text.end()) {
    // The lexer is given zero padding behind the text, but the length passed to it and kept in
    // `file.text` leaves the padding out.
    bytes.resize(text.size() + front::kSourcePadding, 0);
    front::LexTables tables{};
    front::lex_tables_init(&tables);
    // The arrays get the full capacity for a text of this length before lexing, since the list
    // holds only raw pointers and capacities and cannot grow the vectors.
    uint64_t cap = front::token_capacity(text.size());
    kinds.resize(cap);
    starts.resize(cap);
    ends.resize(cap);
    front::TokenList list{kinds.data(), cap, starts.data(), cap, ends.data(), cap, 0};
    // EXPECT and not ASSERT, because a fatal gtest assertion returns from the function and so
    // cannot be used in a constructor.
    EXPECT_TRUE(front::lex(&tables, bytes.data(), text.size(), &list));
    file.text = mem::Bytes{bytes.data(), text.size()};
    // Copied only after lexing: the token count is held in the list by value and is still 0 before
    // `lex` fills it in.
    file.tokens = list;
  }
};

// A text lexed on its own and rendered the same way as a module.
std::string render_text(const std::string& text) {
  LexedText lexed(text);
  // The last token is the Eof, which has no text to compare. Left in, it would end every form, and
  // no form could be found in the middle of a module.
  return render(&lexed.file, 0, lexed.file.tokens.count - 1);
}

std::string rendered_module(const sema::CompileState* st, front::FileIndex i) {
  const front::SourceFile* f = front::file_at(st, i);
  return render(f, 0, f->tokens.count - 1);
}

// Finds `expected` (hand-written source) in the rendered module.
::testing::AssertionResult contains_form(const std::string& module, const std::string& expected) {
  // The expected text goes through the same lexer as the module, so its spacing and line breaks do
  // not matter: `f(1, 2)` and `f( 1,2 )` both become `f ( 1 , 2 )`.
  std::string form = render_text(expected);
  if (module.find(form) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "missing:\n  " << form << "\nin:\n  " << module;
}

// The fourth flag is what sets this apart from the image form. With it on, each example becomes a
// function `__zarn_e<n>` of its own that reports through `note_mask` and `note_result`.
examples::InstrumentSwitches interpreter_switches() {
  return examples::InstrumentSwitches{true, true, true, true, nullptr, 0};
}

// With the fourth flag off, the examples of one function share a runner `__zarn_x<n>`, and the
// main module gets an entry that calls the runners. A null status table means that no example is
// left out.
examples::InstrumentSwitches image_switches(const uint8_t* statuses = nullptr, uint64_t count = 0) {
  return examples::InstrumentSwitches{true, true, true, false, statuses, count};
}

// Looks a module up by the base name of its path, so tests need not rely on the order in which
// modules were loaded. The first match wins, and kNoFile means there is none.
front::FileIndex file_named(const sema::CompileState* st, const std::string& stem) {
  for (front::FileIndex i = 0; i < st->file_count; i++) {
    mem::Bytes b = mem::base_name(front::file_at(st, i)->path);
    if (std::string(reinterpret_cast<const char*>(b.ptr), b.len) == stem) return i;
  }
  return front::kNoFile;
}

// The lines of the worked forms: three functions with seven examples in
// all come before `f`, so that `f` is function 3 and its examples are 7
// and 8.
const char* kWorkedMain =
    "use util;\n"
    "i32 g0(i32 n) test (1) == 1; test (2) == 2; { ret n; }\n"
    "i32 g1(i32 n) test (1) == 1; test (2) == 2; test (3) == 3; { ret n; }\n"
    "i32 g2(i32 n) test (1) == 1; test (2) == 2; { ret n; }\n"
    "i32 f(i32 a, i32 b)\n"
    "  assume a > 0;\n"
    "  assume b > 0;\n"
    "  test (1, 2) == 3;\n"
    "  test (0, 0) fails;\n"
    "{ ret a + b; }\n"
    "i32 main() { ret 0; }\n";
// Function numbers start again in each module while example numbers run through the whole program.
// So `twice` is function 0 of its module, but its example is number 9, after the nine of the main
// module.
const char* kWorkedUtil = "pub i32 twice(i32 n) test (2) == 4; { ret 2 * n; }\n";

TEST(InstrumentScanners, ParenAndArgumentEnds) {
  LexedText lexed("x(a, (b, c), [d, e], {f; g}, z); ret (h(i));");
  const front::SourceFile* f = &lexed.file;
  auto index_of = [&](const std::string& text, int nth) -> front::TokenIndex {
    // `nth` goes down only on a matching token, because the right side of `&&` is not evaluated
    // otherwise. So `index_of(",", 2)` is the third comma of the text.
    for (front::TokenIndex t = 0; t < f->tokens.count; t++) {
      if (token_string(f, t) == text && nth-- == 0) return t;
    }
    return front::kNoToken;
  };
  front::TokenIndex eof = static_cast<front::TokenIndex>(f->tokens.count - 1);
  struct Case {
    const char* what;
    front::TokenIndex got, want;
  };
  // The commas of the text are, from 0: after `a`, inside `(b, c)`, after that group, inside `[d,
  // e]`, after that group, and after the braces. An argument ends at the first separator outside
  // any bracket it opened, so the one starting at `[` skips comma 3 and ends at comma 4. From `x`,
  // the whole call is stepped over up to `;` number 1, as number 0 lies inside the braces.
  const Case cases[] = {
      {"call", examples::match_paren_token(f, index_of("(", 0)), index_of(")", 1)},
      {"nested group", examples::match_paren_token(f, index_of("(", 1)), index_of(")", 0)},
      {"group after ret", examples::match_paren_token(f, index_of("(", 2)), index_of(")", 3)},
      // A ")" without its "(" is never matched: the scan runs to the end.
      {"unmatched", examples::match_paren_token(f, index_of(")", 3)), eof},
      {"argument a", examples::argument_end_token(f, index_of("a", 0)), index_of(",", 0)},
      {"argument in parens", examples::argument_end_token(f, index_of("(", 1)), index_of(",", 2)},
      {"argument in brackets", examples::argument_end_token(f, index_of("[", 0)), index_of(",", 4)},
      {"braces hide their ;", examples::argument_end_token(f, index_of("{", 0)), index_of(",", 5)},
      {"call statement", examples::argument_end_token(f, index_of("x", 0)), index_of(";", 1)},
      {"ret statement", examples::argument_end_token(f, index_of("ret", 0)), index_of(";", 2)},
      {"at the end", examples::argument_end_token(f, eof), eof},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(InstrumentScanners, FullMask) {
  struct Case {
    uint64_t c, mask;
  };
  // A mask has one bit for each `assume`, so c of them fill the low c bits: 2 gives binary 11,
  // which is 3. Shifting a 64-bit value by 64 is undefined in C++, so 64 cannot come from `(1 <<
  // c) - 1`; from there on all bits are set.
  const Case cases[] = {{0, 0},
                        {1, 1},
                        {2, 3},
                        {63, 0x7FFF'FFFF'FFFF'FFFFull},
                        {64, 18446744073709551615ull},
                        {65, 18446744073709551615ull}};
  for (const Case& c : cases) EXPECT_EQ(examples::full_mask(c.c), c.mask) << c.c;
}

TEST(InstrumentCounters, ModulesThatTakePart) {
  Program p;
  ASSERT_TRUE(p.load({{"main.zr", std::string(kWorkedMain) + "use plain;\n"},
                      {"util.zr", kWorkedUtil},
                      {"plain.zr", "pub i32 one() { ret 1; }\n"}}));
  const sema::CompileState* st = p.st();
  // The main module is file 0; the other two are looked up by name.
  front::FileIndex main = 0, util = file_named(st, "util"), plain = file_named(st, "plain");
  ASSERT_NE(util, front::kNoFile);
  ASSERT_NE(plain, front::kNoFile);
  // Two examples for `g0`, three for `g1`, two for `g2` and two for `f`, one of them a `fails`
  // line, which counts like the rest.
  EXPECT_EQ(examples::count_module_examples(front::file_at(st, main)), 9u);
  EXPECT_EQ(examples::count_module_assumes(front::file_at(st, main)), 2u);
  EXPECT_EQ(examples::count_module_examples(front::file_at(st, util)), 1u);
  EXPECT_EQ(examples::count_module_assumes(front::file_at(st, util)), 0u);
  EXPECT_FALSE(examples::module_takes_part(front::file_at(st, plain)));
  EXPECT_EQ(examples::count_program_examples(st), 10u);
  EXPECT_TRUE(examples::program_has_assumes(st));

  // One slot for each file of the program, as the call fills the table by file index.
  std::vector<uint64_t> first(st->file_count);
  examples::first_example_indexes(st, first.data());
  EXPECT_EQ(first[main], 0u);
  EXPECT_EQ(first[util], 9u);

  mem::Buffer fns{};
  ASSERT_TRUE(examples::module_contract_functions(front::file_at(st, main), &fns));
  // `g0`, `g1`, `g2` and `f` have contract lines; `main` has none and takes no number.
  ASSERT_EQ(fns.length, 4u);
  const front::SourceFile* mf = front::file_at(st, main);
  uint32_t f3 = *mem::at<uint32_t>(fns, 3);
  // The flag picks which kind of contract line is counted, examples or assumes. `f` has two of
  // each, so both calls give 2.
  EXPECT_EQ(examples::fn_contract_count(mf, f3, true), 2u);
  EXPECT_EQ(examples::fn_contract_count(mf, f3, false), 2u);
  mem::buffer_release(&fns);

  // Statuses 3 (pending) only for examples 1, 7 and 9.
  uint8_t statuses[10] = {0, 3, 0, 0, 0, 0, 0, 3, 1, 3};
  // The main module covers indexes 0 to 8, of which 1 and 7 are pending. Index 8 has status 1 and
  // does not count.
  EXPECT_EQ(examples::module_examples_to_run(mf, 0, statuses, 10), 2u);
  // The second argument is the module's first example index. Starting at 9, the util module reads
  // only the last entry of the table.
  EXPECT_EQ(examples::module_examples_to_run(front::file_at(st, util), 9, statuses, 10), 1u);
  // Without a table all nine examples of the module are to be run.
  EXPECT_EQ(examples::module_examples_to_run(mf, 0, nullptr, 0), 9u);

  EXPECT_TRUE(examples::module_uses(st, main, mem::lit("util")));
  EXPECT_TRUE(examples::module_uses(st, main, mem::lit("plain")));
  // The name must match as a whole; a prefix such as `uti` is not enough.
  EXPECT_FALSE(examples::module_uses(st, main, mem::lit("uti")));
  EXPECT_FALSE(examples::module_uses(st, util, mem::lit("util")));
}

TEST(InstrumentCounters, ProgramWithoutContracts) {
  Program p;
  ASSERT_TRUE(p.load({{"main.zr", "i32 main() { ret 0; }\n"}}));
  EXPECT_EQ(examples::count_program_examples(p.st()), 0u);
  EXPECT_FALSE(examples::program_has_assumes(p.st()));
}

// The generated check of one `assume`, with the fault message the user
// sees when it fails.
TEST(InstrumentChecks, AssumeCheckText) {
  struct Case {
    const char* what;
    std::string source;
    // The expected check, with `@` in place of the module's display path, which is known only once
    // the program is loaded.
    std::string check;
  };
  // The position in each message is that of the word `assume`: `i32 f(i32 x) ` is 13 characters
  // long, which puts it at 1:14. The condition is quoted from the source text, with a line break
  // and a tab each turned into one blank, hence the two blanks in `&&  x`. Quotes and backslashes
  // in it are escaped once more, because the message is itself a string literal.
  const Case cases[] = {
      {"plain", "i32 f(i32 x)\n  assume x > 0;\n{ ret x; }\n",
       "{ if !(x > 0) { __zarn_contract.fault(\"@:2:3: assume failed in f: x > 0\\n\"); } ret x; }"},
      {"with message", "i32 f(i32 x) assume x != 1, \"no \\\"one\\\"\\n\"; { ret x; }\n",
       "{ if !(x != 1) { __zarn_contract.fault(\"@:1:14: assume failed in f: x != 1 (no \\\"one\\\"\\n)\\n\"); } ret x; }"},
      {"multi-line condition", "i32 f(i32 x) assume x > 0 &&\n\tx < 9; { ret x; }\n",
       "{ if !(x > 0 && x < 9) { __zarn_contract.fault(\"@:1:14: assume failed in f: x > 0 &&  x < 9\\n\"); } ret x; }"},
      {"string in condition", "i32 f([]u8 s) assume s != \"a\\\\b\\\"\"; { ret 0; }\n",
       "{ if !(s != \"a\\\\b\\\"\") { __zarn_contract.fault(\"@:1:15: assume failed in f: s != \\\"a\\\\\\\\b\\\\\\\"\\\"\\n\"); } ret 0; }"},
  };
  for (const Case& c : cases) {
    Program p;
    ASSERT_TRUE(p.load({{"main.zr", c.source + "i32 main() { ret 0; }\n"}})) << c.what;
    examples::InstrumentSwitches sw = examples::checked_build_switches();
    ASSERT_TRUE(examples::instrument_contracts(p.st(), &sw)) << c.what;
    const front::SourceFile* f = front::file_at(p.st(), 0);
    // The rewritten module has been parsed as well, so a slip in the generated syntax would show
    // here before any form is compared.
    EXPECT_EQ(f->parse_errors.count, 0u) << c.what;
    std::string path = test_support::str(f->display);
    std::string check = c.check;
    // Must come before the form is lexed, since the path ends up inside a string token that is
    // compared as one piece.
    check.replace(check.find('@'), 1, path);
    std::string module = rendered_module(p.st(), 0);
    EXPECT_TRUE(contains_form(module, check)) << c.what;
    EXPECT_TRUE(contains_form(module, "use __zarn_contract;")) << c.what;
    // A checked build generates no mask functions and no runners.
    EXPECT_EQ(module.find("__zarn_m"), std::string::npos) << c.what;
    EXPECT_EQ(module.find("__zarn_e"), std::string::npos) << c.what;
  }
}

TEST(InstrumentRunners, InterpreterForms) {
  Program p;
  ASSERT_TRUE(p.load({{"main.zr", kWorkedMain}, {"util.zr", kWorkedUtil}}));
  examples::InstrumentSwitches sw = interpreter_switches();
  ASSERT_TRUE(examples::instrument_contracts(p.st(), &sw));
  ASSERT_EQ(front::file_at(p.st(), 0)->parse_errors.count, 0u);
  std::string module = rendered_module(p.st(), 0);
  // Bit i of the mask is set when assume i holds, so the two assumes of `f` give 1 | 2 = 3, and
  // `f` is called only when the mask equals 3. `__zarn_w` is first set from `__zarn_g` to take the
  // result type; the expected value is then assigned to it and has to convert to that type.
  // Example 8 is a `fails` line: its mask is noted, but `f` is not called.
  const char* forms[] = {
      "u64 __zarn_m3(i32 a, i32 b) { u64 __zarn_k = 0; if a > 0 { __zarn_k |= 1; } if b > 0 { __zarn_k |= 2; } "
      "ret __zarn_k; }",
      "nul __zarn_e7() { { u64 __zarn_k = __zarn_m3(1, 2); __zarn_contract.note_mask(7, __zarn_k); "
      "if __zarn_k == 3 { __zarn_g := f(1, 2); __zarn_w := __zarn_g; __zarn_w = 3; "
      "__zarn_contract.note_result(7, u64(__zarn_g), u64(__zarn_w)); } } }",
      "nul __zarn_e8() { { u64 __zarn_k = __zarn_m3(0, 0); __zarn_contract.note_mask(8, __zarn_k); } }",
      // Without `assume` lines the mask is the constant 0.
      "nul __zarn_e0() { { u64 __zarn_k = 0; __zarn_contract.note_mask(0, __zarn_k); if __zarn_k == 0 { "
      "__zarn_g := g0(1); __zarn_w := __zarn_g; __zarn_w = 1; __zarn_contract.note_result(0, u64(__zarn_g), "
      "u64(__zarn_w)); } } }",
      // The checks stay in the body.
      "{ if !(a > 0) {",
  };
  for (const char* form : forms) EXPECT_TRUE(contains_form(module, form));
  // `g0` has no `assume`, so it gets no mask function. The entry and the `__zarn_x` runners below
  // belong to the image form.
  EXPECT_EQ(module.find("__zarn_m0"), std::string::npos);
  EXPECT_EQ(module.find("__zarn_test_main"), std::string::npos);
  EXPECT_EQ(module.find("__zarn_x"), std::string::npos);
  // The other module numbers its example after the main module's nine.
  front::FileIndex util = file_named(p.st(), "util");
  EXPECT_TRUE(contains_form(rendered_module(p.st(), util), "nul __zarn_e9() {"));
}

TEST(InstrumentRunners, ImageForms) {
  Program p;
  ASSERT_TRUE(p.load({{"main.zr", kWorkedMain}, {"util.zr", kWorkedUtil}}));
  examples::InstrumentSwitches sw = image_switches();
  ASSERT_TRUE(examples::instrument_contracts(p.st(), &sw));
  ASSERT_EQ(front::file_at(p.st(), 0)->parse_errors.count, 0u);
  std::string module = rendered_module(p.st(), 0);
  // Each example reports its start before its mask is worked out, so a run that is cut off in
  // between still shows which example it had reached. Each one sits in its own block, which lets
  // `__zarn_k` be declared again for the next. `__zarn_run` gathers the runners of one module and
  // is `pub` because the entry in the main module calls it across modules.
  const char* forms[] = {
      "nul __zarn_x3(wr __zarn_contract.Run __zarn_r) { { __zarn_contract.start(wr __zarn_r, 7); "
      "u64 __zarn_k = __zarn_m3(1, 2); __zarn_contract.example(wr __zarn_r, 7, __zarn_k); if __zarn_k == 3 { "
      "__zarn_g := f(1, 2); __zarn_w := __zarn_g; __zarn_w = 3; "
      "__zarn_contract.result(wr __zarn_r, 7, u64(__zarn_g), u64(__zarn_w)); } } "
      "{ __zarn_contract.start(wr __zarn_r, 8); u64 __zarn_k = __zarn_m3(0, 0); "
      "__zarn_contract.example(wr __zarn_r, 8, __zarn_k); } }",
      "pub nul __zarn_run(wr __zarn_contract.Run __zarn_r) { __zarn_x0(wr __zarn_r); __zarn_x1(wr __zarn_r); "
      "__zarn_x2(wr __zarn_r); __zarn_x3(wr __zarn_r); }",
      "i32 __zarn_test_main() { [65536]u8 __zarn_space; __zarn_contract.Run __zarn_r; "
      "__zarn_contract.begin(out __zarn_r, __zarn_space); __zarn_run(wr __zarn_r); util.__zarn_run(wr __zarn_r); "
      "__zarn_contract.finish(wr __zarn_r); ret 0; }",
  };
  for (const char* form : forms) EXPECT_TRUE(contains_form(module, form));
  // `use util;` is there already: no second one.
  EXPECT_EQ(module.find(render_text("use util;")), module.rfind(render_text("use util;")));
  std::string util = rendered_module(p.st(), file_named(p.st(), "util"));
  EXPECT_TRUE(contains_form(util, "pub nul __zarn_run(wr __zarn_contract.Run __zarn_r) { __zarn_x0(wr __zarn_r); }"));
  // Only the main module gets the entry; the others just offer their `__zarn_run`.
  EXPECT_EQ(util.find("__zarn_test_main"), std::string::npos);
}

TEST(InstrumentRunners, MainModuleGetsUseLinesForOtherModules) {
  Program p;
  // The main module names only `helper`, while the example sits in `util`, which it reaches
  // through `helper`. The generated entry calls `util.__zarn_run` directly and so needs a `use
  // util;` that the user did not write.
  ASSERT_TRUE(p.load({{"main.zr", "use helper;\ni32 main() { ret helper.call(); }\n"},
                      {"helper.zr", "use util;\npub i32 call() { ret util.twice(1); }\n"},
                      {"util.zr", kWorkedUtil}}));
  examples::InstrumentSwitches sw = image_switches();
  ASSERT_TRUE(examples::instrument_contracts(p.st(), &sw));
  std::string module = rendered_module(p.st(), 0);
  EXPECT_TRUE(contains_form(module, "use util;"));
  // The main module has no examples of its own: it only calls util's.
  EXPECT_TRUE(contains_form(module, "__zarn_contract.begin(out __zarn_r, __zarn_space); "
                                    "util.__zarn_run(wr __zarn_r); __zarn_contract.finish(wr __zarn_r);"));
  EXPECT_EQ(module.find("__zarn_x"), std::string::npos);
  // helper has no contract lines: untouched.
  EXPECT_EQ(front::file_at(p.st(), file_named(p.st(), "helper"))->position_map.len, 0u);
}

TEST(InstrumentRunners, StatusTableLeavesOutExamplesNotPending) {
  Program p;
  ASSERT_TRUE(p.load({{"main.zr", kWorkedMain}, {"util.zr", kWorkedUtil}}));
  // Only example 1 (g0's second) and the util example are pending.
  uint8_t statuses[10] = {0, 3, 0, 0, 0, 0, 0, 0, 0, 3};
  // The switches hold a bare pointer to the table, so the array must live until the
  // instrumentation has run.
  examples::InstrumentSwitches sw = image_switches(statuses, 10);
  ASSERT_TRUE(examples::instrument_contracts(p.st(), &sw));
  std::string module = rendered_module(p.st(), 0);
  // The runner of `g0` opens with example 1. Examples keep their program-wide numbers when others
  // are left out, so results still land in the right row.
  EXPECT_TRUE(contains_form(module, "nul __zarn_x0(wr __zarn_contract.Run __zarn_r) { { "
                                    "__zarn_contract.start(wr __zarn_r, 1);"));
  // The text searched for is written as `render` prints it, with a blank between tokens.
  EXPECT_EQ(module.find("start ( wr __zarn_r , 0 )"), std::string::npos);
  // f's examples are not pending: no mask function and no runner for it.
  EXPECT_EQ(module.find("__zarn_m3"), std::string::npos);
  EXPECT_EQ(module.find("__zarn_x3"), std::string::npos);
  // `g1` and `g2` have nothing pending either, so a single call remains.
  EXPECT_TRUE(contains_form(module, "pub nul __zarn_run(wr __zarn_contract.Run __zarn_r) { __zarn_x0(wr __zarn_r); }"));

  // Nothing pending in the main module: no `__zarn_run` there, and the
  // entry calls util's only.
  Program q;
  // A fresh load, since the instrumentation rewrites the modules of a program in place and `p`
  // already carries generated code.
  ASSERT_TRUE(q.load({{"main.zr", kWorkedMain}, {"util.zr", kWorkedUtil}}));
  uint8_t util_only[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
  examples::InstrumentSwitches sw2 = image_switches(util_only, 10);
  ASSERT_TRUE(examples::instrument_contracts(q.st(), &sw2));
  std::string main2 = rendered_module(q.st(), 0);
  // With the parameter type in it, this text matches only a definition of `__zarn_run`. The
  // entry's call passes `wr __zarn_r` and is not caught by it.
  EXPECT_EQ(main2.find("__zarn_run ( wr __zarn_contract"), std::string::npos);
  EXPECT_TRUE(contains_form(main2, "__zarn_contract.begin(out __zarn_r, __zarn_space); "
                                   "util.__zarn_run(wr __zarn_r); __zarn_contract.finish(wr __zarn_r);"));
}

TEST(InstrumentRunners, MasksOfFunctionsWithoutExamples) {
  const char* source = "i32 f(i32 x) assume x > 0; { ret x; }\ni32 main() { ret 0; }\n";
  for (bool masks : {false, true}) {
    Program p;
    ASSERT_TRUE(p.load({{"main.zr", source}}));
    examples::InstrumentSwitches sw = interpreter_switches();
    // `f` has an `assume` but no example, so no runner needs its mask. The mask function is
    // generated only when this switch asks for it.
    sw.assume_only_masks = masks;
    ASSERT_TRUE(examples::instrument_contracts(p.st(), &sw));
    std::string module = rendered_module(p.st(), 0);
    const char* mask = "u64 __zarn_m0(i32 x) { u64 __zarn_k = 0; if x > 0 { __zarn_k |= 1; } ret __zarn_k; }";
    EXPECT_EQ(contains_form(module, mask), masks) << masks;
  }
}

TEST(InstrumentRunners, SixtyFourAssumes) {
  std::string source = "i32 f(i32 x)";
  // The constants run from 100 to 163, so each condition can be told apart in the generated text.
  for (int i = 0; i < 64; i++) source += " assume x != " + std::to_string(i + 100) + ";";
  source += " test (1) == 1; { ret x; }\ni32 main() { ret 0; }\n";
  Program p;
  ASSERT_TRUE(p.load({{"main.zr", source}}));
  examples::InstrumentSwitches sw = interpreter_switches();
  ASSERT_TRUE(examples::instrument_contracts(p.st(), &sw));
  ASSERT_EQ(front::file_at(p.st(), 0)->parse_errors.count, 0u);
  std::string module = rendered_module(p.st(), 0);
  // The last of the 64 conditions, `x != 163`, owns bit 63, which is 2^63 = 9223372036854775808.
  // With all 64 bits set the full mask is 2^64 - 1, the largest value a u64 holds.
  EXPECT_TRUE(contains_form(module, "if x != 163 { __zarn_k |= 9223372036854775808; } ret __zarn_k; }"));
  EXPECT_TRUE(contains_form(module, "if __zarn_k == 18446744073709551615 {"));
}

TEST(InstrumentRunners, FloatResults) {
  struct Case {
    const char* result;
    const char* interpreter_report;
    bool floats_module;
  };
  // Float results go to `__zarn_floats` as they are, with a separate call for each width, while
  // other results are passed through `u64(...)`.
  const Case cases[] = {
      {"f64", "__zarn_floats.note_result64(0, __zarn_g, __zarn_w); }", true},
      {"f32", "__zarn_floats.note_result32(0, __zarn_g, __zarn_w); }", true},
      // A qualified name is no float name of its own.
      {"m.f64", "__zarn_contract.note_result(0, u64(__zarn_g), u64(__zarn_w)); }", false},
  };
  for (const Case& c : cases) {
    std::string source = std::string(c.result) + " f(" + c.result +
                         " x) test (1.5) == 1.5; { ret x; }\ni32 main() { ret 0; }\n";
    Program p;
    ASSERT_TRUE(p.load({{"main.zr", source}})) << c.result;
    examples::InstrumentSwitches sw = interpreter_switches();
    ASSERT_TRUE(examples::instrument_contracts(p.st(), &sw));
    std::string module = rendered_module(p.st(), 0);
    EXPECT_TRUE(contains_form(module, c.interpreter_report)) << c.result;
    // The `use` line for the float module is added only when a float result needs it.
    EXPECT_EQ(contains_form(module, "use __zarn_floats;"), c.floats_module) << c.result;
  }
}

// Every token of a rewritten module is reported at a user token: a copy
// of a user token at that token, generated keywords and punctuation at
// the construct's anchor.
TEST(InstrumentPositions, GeneratedTokensMapToUserTokens) {
  Program p;
  ASSERT_TRUE(p.load({{"main.zr", "i32 f(i32 x)\n  assume x > 0;\n  test (5) == 5;\n{ ret x; }\n"
                                  "i32 main() { ret 0; }\n"}}));
  const front::SourceFile* before = front::file_at(p.st(), 0);
  // Copied out before the rewrite, because the module's text is then replaced by a longer one with
  // the generated text behind it.
  std::string original(reinterpret_cast<const char*>(before->text.ptr), before->text.len);
  // Divides the combined text: offsets below `base` lie in the user's source, those from `base` on
  // in the generated text.
  uint64_t base = before->text.len;
  uint64_t user_tokens = before->tokens.count - 1;
  examples::InstrumentSwitches sw = interpreter_switches();
  ASSERT_TRUE(examples::instrument_contracts(p.st(), &sw));
  const front::SourceFile* f = front::file_at(p.st(), 0);
  // The map has one entry for each token, holding the index of the token at which it is reported.
  ASSERT_EQ(f->position_map.len, f->tokens.count);
  // The user's text is the start of the combined text, unchanged.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->text.ptr), base), original);
  uint64_t user = 0, generated = 0;
  for (uint64_t t = 0; t < f->tokens.count; t++) {
    uint32_t origin = f->position_map.ptr[t];
    ASSERT_LT(origin, f->tokens.count) << t;
    // An origin is a user token's first copy, which is its own origin and
    // lies within the user's text.
    EXPECT_EQ(f->position_map.ptr[origin], origin) << t;
    // For the last token the bound is one higher, so a start equal to `base` is accepted there.
    EXPECT_LT(f->tokens.starts[origin], base + (t + 1 == f->tokens.count ? 1 : 0)) << t;
    // Only the first copy of a user token is its own origin. Further copies and generated tokens
    // point elsewhere, and so does the Eof, which is therefore counted in the other branch.
    if (origin == t) {
      user++;
    } else {
      generated++;
      // A copied user token keeps the offsets and kind of the token it is
      // reported at.
      if (f->tokens.starts[t] < base && has_own_text(f->tokens.kinds[t])) {
        EXPECT_EQ(f->tokens.starts[t], f->tokens.starts[origin]) << t;
        EXPECT_EQ(f->tokens.kinds[t], f->tokens.kinds[origin]) << t;
      }
    }
  }
  // The first copies of the user tokens (the Eof is reported at token 0).
  EXPECT_EQ(user, user_tokens);
  EXPECT_GT(generated, 0u);

  // Anchors of the named generated tokens: the `if` of the check at the
  // `assume`, the copied `x` of its condition at the user's `x`, the runner's
  // name at `f`, the runner's `__zarn_g` at the `test`.
  auto find_token = [&](const std::string& text, uint64_t from) {
    for (uint64_t t = from; t < f->tokens.count; t++) {
      if (token_string(f, t) == text) return t;
    }
    // 0 stands for not found. Token 0 is the user's return type `i32`, which is not searched for
    // here.
    return uint64_t{0};
  };
  auto origin_text = [&](uint64_t t) { return token_string(f, f->position_map.ptr[t]); };
  // The user's source has no `if`, so the first one found is generated.
  uint64_t check_if = find_token("if", 0);
  ASSERT_NE(check_if, 0u);
  EXPECT_EQ(origin_text(check_if), "assume");
  // The check reads `if ! ( x`, so the copied operand is three tokens after the `if`.
  uint64_t copied_x = check_if + 3;
  EXPECT_EQ(token_string(f, copied_x), "x");
  EXPECT_EQ(origin_text(copied_x), "x");
  // The `assume` line stays in front of the body, so the user's own `x` comes before the check
  // that copies it.
  EXPECT_LT(f->position_map.ptr[copied_x], check_if);
  // A copy shares the offsets of the user's token, so its text is read from the user's source and
  // not from the generated part.
  EXPECT_EQ(f->tokens.starts[copied_x], f->tokens.starts[f->position_map.ptr[copied_x]]);
  uint64_t runner = find_token("__zarn_e0", 0);
  ASSERT_NE(runner, 0u);
  EXPECT_EQ(origin_text(runner), "f");
  // The search starts at the runner's name, so the `__zarn_g` found is one that follows it.
  EXPECT_EQ(origin_text(find_token("__zarn_g", runner)), "test");
  // The `use` line at the module's first token.
  uint64_t use = find_token("use", 0);
  ASSERT_NE(use, 0u);
  EXPECT_EQ(token_string(f, use + 1), "__zarn_contract");
  EXPECT_EQ(f->position_map.ptr[use], 0u);
}

// Modules with nothing to instrument keep their tokens, text and tree.
TEST(InstrumentUntouched, ModulesWithoutWork) {
  struct Case {
    const char* what;
    const char* source;
    examples::InstrumentSwitches sw;
  };
  // The first program has no contract lines, the second only examples, for which a checked build
  // generates nothing, and the third has an `assume` while the flags are all off.
  const Case cases[] = {
      {"checked, no contract lines", "i32 main() { ret 0; }\n", examples::checked_build_switches()},
      {"checked, examples only", "i32 f(i32 x) test (1) == 1; { ret x; }\ni32 main() { ret 0; }\n",
       examples::checked_build_switches()},
      {"examples off and no assume checks", "i32 f(i32 x) assume x > 0; { ret x; }\ni32 main() { ret 0; }\n",
       examples::InstrumentSwitches{false, false, false, false, nullptr, 0}},
  };
  for (const Case& c : cases) {
    Program p;
    ASSERT_TRUE(p.load({{"main.zr", c.source}})) << c.what;
    uint64_t files = p.st()->file_count;
    const front::SourceFile* f = front::file_at(p.st(), 0);
    // The addresses are kept as well as the count: if they are the same afterwards, the module was
    // not rebuilt, not even with equal contents.
    const uint8_t* text = f->text.ptr;
    const front::TokenKind* kinds = f->tokens.kinds;
    uint64_t count = f->tokens.count;
    const front::NodeKind* nodes = f->tree.node_kinds;
    ASSERT_TRUE(examples::instrument_contracts(p.st(), &c.sw)) << c.what;
    // Fetched again so that the comparison reads the module as it stands after the call.
    f = front::file_at(p.st(), 0);
    EXPECT_EQ(f->text.ptr, text) << c.what;
    EXPECT_EQ(f->tokens.kinds, kinds) << c.what;
    EXPECT_EQ(f->tokens.count, count) << c.what;
    EXPECT_EQ(f->tree.node_kinds, nodes) << c.what;
    // An empty map marks a module that was not rewritten, whose tokens stand at their own
    // positions.
    EXPECT_EQ(f->position_map.len, 0u) << c.what;
    // No runtime module was added to the program either.
    EXPECT_EQ(p.st()->file_count, files) << c.what;
  }
}

TEST(InstrumentUntouched, ExistingContractUseIsKept) {
  Program p;
  // The contract runtime is in the Linux library texts.
  p.set_target(config::TargetKind::LinuxX64);
  // The user's own `use` line has to be resolved while loading, before the instrumentation runs,
  // hence the target set above.
  ASSERT_TRUE(p.load({{"main.zr", "use __zarn_contract;\ni32 f(i32 x) assume x > 0; { ret x; }\n"
                                  "i32 main() { ret 0; }\n"}}));
  examples::InstrumentSwitches sw = examples::checked_build_switches();
  ASSERT_TRUE(examples::instrument_contracts(p.st(), &sw));
  std::string module = rendered_module(p.st(), 0);
  std::string use = render_text("use __zarn_contract;");
  EXPECT_NE(module.find(use), std::string::npos);
  // The first and the last match are the same, so the line occurs exactly once.
  EXPECT_EQ(module.find(use), module.rfind(use));
}

}  // namespace
}  // namespace examples_instrument_test
