// Body walks: which nodes a walk reaches and with which context, what the
// escape scan records, and the small node helpers the termination analyses
// build on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sema/body.h"
#include "program.h"

namespace sema_body_test {
namespace {

using test_support::Program;
using test_support::str;

// The body of the first function of a collected program.
struct Body {
  // Declared first and so destroyed last: the view reads the tree and tokens that the program
  // owns.
  Program p;
  sema::BodyView view{};
  front::NodeIndex body = 0;
  sema::TerminationState ts{};

  explicit Body(const std::string& text) {
    // Non-fatal checks, because gtest's ASSERT macros cannot be used in a constructor. A text that
    // fails to collect is reported here, yet the lines below still run.
    EXPECT_TRUE(p.collect(text));
    sema::body_view_init(&view, front::file_at(p.st(), 0));
    // Row 0 is the first function of the text, so the function under test has to be written first,
    // or its body looked up separately.
    body = sema::body_of_fn(&view, p.st()->decls.fns.node[0]);
    EXPECT_TRUE(sema::termination_state_init(&ts));
  }
  ~Body() { sema::termination_state_free(&ts); }

  std::string text(uint32_t token) const { return str(sema::token_text(&view, token)); }

  // The n-th statement of the body.
  front::NodeIndex statement(uint32_t n) const { return sema::view_list_item(&view, view.c[body], n); }

  // Walks from root with (0, 1) and gives, per node of `kind`, the text at
  // which it starts and the context it was reached with.
  std::vector<std::pair<std::string, uint32_t>> reached(front::NodeIndex root, front::NodeKind kind) {
    std::vector<std::pair<std::string, uint32_t>> out;
    sema::BodyWalk walk;
    // The pending nodes live in the termination state, not in the walk object, which is why
    // push_child_nodes is handed `ts`. The root starts with context 0.
    sema::walk_start(&walk, &ts, &view, root, 0);
    front::NodeIndex node;
    uint32_t context;
    while (sema::walk_take(&walk, &node, &context)) {
      if (sema::view_kind(&view, node) == kind) out.emplace_back(text(sema::call_position_token(&view, node)), context);
      // The last argument is the context for what lies inside a loop; other children inherit the
      // context of the node itself. Leaving out this call would end the walk after the root.
      sema::push_child_nodes(&ts, &view, node, context, 1);
    }
    return out;
  }
};

using Reached = std::vector<std::pair<std::string, uint32_t>>;

TEST(BodyWalk, NestedLoopsCarryTheLoopContext) {
  Body b("nul f(u32 n) { for { u32 a = 1; for i < n { u32 z = 2; } u32 c = 3; } }\n");
  // A `for` keeps its body in extra slot 0. Starting from that body, not from the statement,
  // leaves the outer loop out of the context.
  front::NodeIndex outer_body = sema::view_extra(&b.view, b.statement(0), 0);
  // Children are visited in the reverse of their push order.
  EXPECT_EQ(b.reached(outer_body, front::NodeKind::INT), (Reached{{"3", 0}, {"2", 1}, {"1", 0}}));
  // The inner loop's header counts as inside the loop, since its condition is evaluated again on
  // every round.
  EXPECT_EQ(b.reached(outer_body, front::NodeKind::IDENT), (Reached{{"n", 1}, {"i", 1}}));
}

TEST(BodyWalk, CallsOfArgumentsButNeverOfCallees) {
  Body b(
      "u32 f(u32 x) { ret x; }\n"
      "nul main() { f(f(1)); f(2)(3); }\n");
  // main is the second function.
  front::NodeIndex body = sema::body_of_fn(&b.view, b.p.st()->decls.fns.node[1]);
  // The third call is the outer f(2)(3), whose callee f(2) is not entered; the missing literal 2
  // below confirms it.
  Reached calls = b.reached(body, front::NodeKind::CALL);
  // f(f(1)) gives two calls; of f(2)(3) only the outer one is met.
  ASSERT_EQ(calls.size(), 3u);
  std::vector<std::string> ints;
  for (const auto& [text, context] : b.reached(body, front::NodeKind::INT)) ints.push_back(text);
  // Sorted, so this test checks which nodes are reached and does not depend on the order.
  std::sort(ints.begin(), ints.end());
  EXPECT_EQ(ints, (std::vector<std::string>{"1", "3"}));
}

TEST(BodyWalk, PatternsAndAttributeArgumentsAreNeverVisited) {
  // The literals are all different, so a wrong result tells which place was entered: 11 is a
  // pattern, 14 an attribute argument, 12 and 13 are in arm bodies.
  Body b("nul f(u32 x) { match x { 11 { u32 a = 12; } else { u32 b = 13; } } for @max(14) { brk; } }\n");
  std::vector<std::string> ints;
  for (const auto& [text, context] : b.reached(b.body, front::NodeKind::INT)) ints.push_back(text);
  std::sort(ints.begin(), ints.end());
  EXPECT_EQ(ints, (std::vector<std::string>{"12", "13"}));
}

TEST(BodyWalk, EscapeFindings) {
  // Three uses let a variable escape: `&r.a`, `wr x.a` and `out y`. `&a[i]` gives no finding, and
  // neither does the plain argument in `take(y)`.
  Body e(
      "nul f(u32 i) { R r; [2]u32 a; R x; u32 y = 0; *u32 p = &r.a; *u32 q = &a[i]; take(wr x.a); put(out y); "
      "take(y); }\n"
      "rec R { u32 a; }\n"
      "nul take(wr u32 v) { }\n"
      "nul put(out u32 v) { v = 1; }\n");
  sema::scan_function_escapes(&e.ts, &e.view, e.body);
  ASSERT_EQ(sema::finding_count(&e.ts), 3u);
  std::vector<std::string> got;
  for (uint64_t i = 0; i < sema::finding_count(&e.ts); i++) {
    // Written as name@position/kind. For `&r.a` the name is `r` but the position is the `&`,
    // giving `r@&/0`.
    got.push_back(e.text(sema::finding_name(&e.ts, i)) + "@" + e.text(sema::finding_position(&e.ts, i)) + "/" +
                  std::to_string(sema::finding_kind(&e.ts, i)));
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"r@&/0", "x@x/1", "y@y/1"}));
  // The position of a wr argument is the name itself.
  for (uint64_t i = 0; i < sema::finding_count(&e.ts); i++) {
    if (sema::finding_kind(&e.ts, i) == sema::kEscapeWrOrOut) {
      EXPECT_EQ(sema::finding_name(&e.ts, i), sema::finding_position(&e.ts, i));
    }
  }
  // Scanned once per function: a second scan keeps the findings.
  e.ts.findings.length = 0;
  // The list was emptied by hand but the scanned mark is still set, so this call returns without
  // filling it.
  sema::scan_function_escapes(&e.ts, &e.view, e.body);
  EXPECT_EQ(sema::finding_count(&e.ts), 0u);
  // Resetting clears the mark, and the next scan finds the same three again.
  sema::termination_state_reset(&e.ts);
  sema::scan_function_escapes(&e.ts, &e.view, e.body);
  EXPECT_EQ(sema::finding_count(&e.ts), 3u);
}

TEST(BodyWalk, ResetKeepsOutOfMemory) {
  sema::TerminationState ts{};
  ASSERT_TRUE(sema::termination_state_init(&ts));
  // The resting value is -1, not 0, so zeroing the struct is not enough to initialize it.
  EXPECT_EQ(ts.depth_variable, -1);
  // The fields are moved off their resting values first, so the checks below see what reset really
  // writes. Only out_of_memory survives, which keeps an earlier allocation failure from being
  // forgotten.
  ts.out_of_memory = 1;
  ts.reported = 1;
  ts.findings_scanned = 1;
  ts.proof = 2;
  ts.depth_variable = 7;
  sema::termination_state_reset(&ts);
  EXPECT_EQ(ts.out_of_memory, 1);
  EXPECT_EQ(ts.reported, 0);
  EXPECT_EQ(ts.findings_scanned, 0);
  EXPECT_EQ(ts.proof, 0);
  EXPECT_EQ(ts.depth_variable, -1);
  sema::termination_state_free(&ts);
}

TEST(BodyHelpers, RootNamesAndStartTokens) {
  Body b("u32 f(u32 i) { R r; [2]u32 a; u32 x = r.s.t + a[i] - f(i) + -i; ret x; }\nrec S { u32 t; }\nrec R { S s; }\n");
  // Statements 0 and 1 declare `r` and `a`, so the `let` of `x` is number 2, and its initializer
  // is extra slot 0.
  front::NodeIndex let = b.statement(2);
  front::NodeIndex sum = sema::view_extra(&b.view, let, 0);
  // ((r.s.t + a[i]) - f(i)) + -i
  front::NodeIndex left = b.view.b[sum];
  front::NodeIndex neg = b.view.c[sum];
  front::NodeIndex call = b.view.c[left];
  front::NodeIndex first = b.view.b[left];
  front::NodeIndex field = b.view.b[first];
  front::NodeIndex index = b.view.c[first];
  // The search goes down through field accesses, from `r.s.t` to `r`, but stops at an index or a
  // call with -1. The result is signed for that reason and is cast only where a name is known to
  // exist.
  EXPECT_EQ(b.text(static_cast<uint32_t>(sema::root_name_token(&b.view, field))), "r");
  EXPECT_EQ(sema::root_name_token(&b.view, index), -1);
  EXPECT_EQ(sema::root_name_token(&b.view, call), -1);
  // The position is the leftmost token of the expression, so the whole sum starts at `r`, while a
  // negation starts at its own sign.
  EXPECT_EQ(b.text(sema::call_position_token(&b.view, sum)), "r");
  EXPECT_EQ(b.text(sema::call_position_token(&b.view, call)), "f");
  EXPECT_EQ(b.text(sema::call_position_token(&b.view, index)), "a");
  EXPECT_EQ(b.text(sema::call_position_token(&b.view, neg)), "-");
  EXPECT_TRUE(sema::is_name_of(&b.view, b.view.b[neg], b.p.token("i")));
  EXPECT_FALSE(sema::is_name_of(&b.view, b.view.b[neg], b.p.token("x")));
}

TEST(BodyHelpers, BlockEndsInExit) {
  Body b("nul f() { for { brk; } for { ret; } for { nxt; } for { brk; nxt; } for { } }\n");
  std::vector<bool> got;
  // Only the last statement decides: `brk` and `ret` leave the loop, `nxt` does not, even after a
  // `brk`, and an empty block has no exit.
  for (uint32_t i = 0; i < 5; i++) got.push_back(sema::block_ends_in_exit(&b.view, sema::view_extra(&b.view, b.statement(i), 0)));
  EXPECT_EQ(got, (std::vector<bool>{true, true, false, false, false}));
}

// A hand-made view of INT nodes over the given token texts: node i + 1 is
// an INT whose token is i; node count + 1 is an IDENT of token 0.
struct LiteralView {
  std::string text;
  std::vector<uint32_t> starts, ends;
  std::vector<front::NodeKind> kinds;
  std::vector<uint32_t> a;
  // Holds raw pointers into the vectors and the string above, so a copied LiteralView would still
  // point into the original.
  sema::BodyView view{};

  explicit LiteralView(const std::vector<std::string>& literals) {
    // Fills node 0, which stands for no node, so that literal i lands on node i + 1.
    kinds.push_back(front::NodeKind::NONE);
    a.push_back(0);
    for (uint32_t i = 0; i < literals.size(); i++) {
      starts.push_back(static_cast<uint32_t>(text.size()));
      text += literals[i];
      // The end is exclusive: `0x1F` as the first literal covers 0 to 4, and the space added after
      // it belongs to no token.
      ends.push_back(static_cast<uint32_t>(text.size()));
      text += ' ';
      kinds.push_back(front::NodeKind::INT);
      a.push_back(i);
    }
    // Its token is the first literal, a valid number, so a refusal can only come from the node's
    // kind.
    kinds.push_back(front::NodeKind::IDENT);
    a.push_back(0);
    // Pointers are taken after the last push_back, since growth may move a vector's storage.
    view.kinds = kinds.data();
    view.a = a.data();
    view.token_starts = starts.data();
    view.token_ends = ends.data();
    view.text = mem::Bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    view.node_count = kinds.size();
  }
};

TEST(BodyHelpers, IntegerLiteralValues) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t value;
  };
  // The calls after the loop name rows by number: node 1 is `0x1F` and node 11 is `0`, so a row
  // inserted before them shifts those numbers.
  const Case cases[] = {
      {"0x1F", true, 31},
      {"0X1f", true, 31},
      {"0b101", false, 0},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},
      {"0xffffffffffffffff", true, UINT64_MAX},
      {"0x10000000000000000", false, 0},
      {"1_000", true, 1000},
      {"0x_f", true, 15},
      {"0x", false, 0},
      {"0", true, 0},
      {"12a", false, 0},
  };
  std::vector<std::string> texts;
  for (const Case& c : cases) texts.push_back(c.text);
  LiteralView lv(texts);
  for (uint32_t i = 0; i < texts.size(); i++) {
    // A nonzero start shows that a refused literal writes 0 and does not leave the caller's value
    // alone.
    uint64_t v = 99;
    EXPECT_EQ(sema::int_literal_value(&lv.view, i + 1, &v), cases[i].ok) << cases[i].text;
    EXPECT_EQ(v, cases[i].value) << cases[i].text;
  }
  uint64_t v = 99;
  EXPECT_FALSE(sema::int_literal_value(&lv.view, static_cast<front::NodeIndex>(texts.size() + 1), &v));
  EXPECT_EQ(v, 0u);
  // Both bounds are inclusive: 31 lies in 31 to 31 but not in 0 to 30.
  EXPECT_TRUE(sema::literal_in_range(&lv.view, 1, 31, 31));
  EXPECT_FALSE(sema::literal_in_range(&lv.view, 1, 0, 30));
  EXPECT_TRUE(sema::is_literal_zero(&lv.view, 11));
  EXPECT_FALSE(sema::is_literal_one(&lv.view, 11));
}

}  // namespace
}  // namespace sema_body_test
