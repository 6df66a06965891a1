// Recursion termination: self recursions whose parameter provably shrinks
// toward a guard give no finding; every other call that closes a cycle gets
// the message of its kind at the callee's name, once per function. Bodies
// go through the checker (ends_harness.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sema/body.h"
#include "sema/ends_harness.h"
#include "sema/recursion.h"

namespace sema_recursion_test {
namespace {

using sema_test::check_ends;

const std::string kPrelude =
    "nul take(wr u32 x) { }\n"
    "u32 id(u32 x) { ret x; }\n";

// "line:col" of the nth (from 1) occurrence of `needle` in `text`, placed
// after the prelude.
std::string at(const std::string& text, const std::string& needle, int nth) {
  size_t pos = std::string::npos;
  for (int i = 0; i < nth; i++) {
    pos = text.find(needle, pos == std::string::npos ? 0 : pos + 1);
    if (pos == std::string::npos) return "<no " + needle + ">";
  }
  std::string all = kPrelude + text;
  size_t abs = kPrelude.size() + pos;
  int line = 1, col = 1;
  for (size_t i = 0; i < abs; i++) {
    if (all[i] == '\n') {
      line++;
      col = 1;
    } else {
      col++;
    }
  }
  return std::to_string(line) + ":" + std::to_string(col);
}

std::string self_message(const std::string& f) {
  return "would be: `" + f + "` calls itself here and the recursion is not proven to end; shrink one parameter on "
         "every call, as in `" + f + "(n - 1)` after `if n == 0 { ret ...; }`, or bound the depth with "
         "`@max(depth)` on `" + f + "`";
}

std::string cycle_message(const std::string& f, const std::string& g) {
  return "would be: `" + f + "` calls `" + g + "` here, which leads back to `" + f +
         "`; bound the depth with `@max(depth)` on `" + f + "`";
}

struct ProofCase {
  const char* what;
  const char* text;
  bool proven;
  // An error the checker reports later in the body, after the finding
  // (empty: none): a plain parameter is read-only, so the body that lets it
  // escape does not compile either.
  const char* later_needle = "";
  const char* later_error = "";
};

TEST(RecursionProof, SelfRecursionProvenOrReportedAtTheCall) {
  const ProofCase cases[] = {
      {"u64 after n == 0 returns", "u64 f(u64 n) { if n == 0 { ret 1; } ret n * f(n - 1); }", true},
      {"i64 after n == 0 returns", "i64 f(i64 n) { if n == 0 { ret 1; } ret n * f(n - 1); }", false},
      {"i64 after n <= 0 returns", "i64 f(i64 n) { if n <= 0 { ret 1; } ret n * f(n - 1); }", true},
      {"halving inside n > 0", "u32 f(u32 n) { if n > 0 { ret f(n / 2); } ret 0; }", true},
      {"shift by the width", "u32 f(u32 n) { if n > 0 { ret f(n >> 32); } ret 0; }", false},
      {"shift below the width", "u32 f(u32 n) { if n > 0 { ret f(n >> 31); } ret 0; }", true},
      {"halving a signed parameter", "i32 f(i32 n) { if n > 0 { ret f(n / 2); } ret 0; }", false},
      {"n - 2 after n < 2 returns", "u32 f(u32 n) { if n < 2 { ret n; } ret f(n - 2); }", true},
      {"n - 2 after n < 1 returns", "u32 f(u32 n) { if n < 1 { ret n; } ret f(n - 2); }", false},
      {"n - 1 without a guard", "u32 f(u32 n) { ret f(n - 1); }", false},
      {"guard after the call", "u32 f(u32 n) { u32 r = f(n - 1); if n == 0 { ret 0; } ret r; }", false},
      {"else part of n == 0", "u32 f(u32 n) { if n == 0 { ret 0; } else { ret f(n - 1); } }", true},
      {"literal on the left", "u32 f(u32 n) { if 0 < n { ret f(n - 1); } ret 0; }", true},
      {"&& splits when it holds", "u32 f(u32 n, u32 m) { if m > 0 && n > 2 { ret f(n - 3, m); } ret 0; }", true},
      {"|| splits when it fails", "u32 f(u32 n) { if n < 1 || n < 2 { ret n; } ret f(n - 1) + f(n - 2); }", true},
      {"|| does not split when it holds", "u32 f(u32 n, u32 m) { if m > 0 || n > 2 { ret f(n - 3, m); } ret 0; }",
       false},
      {"the second parameter shrinks", "u32 f(i32 a, u32 n) { if n == 0 { ret 0; } ret f(a, n - 1); }", true},
      {"one self call does not shrink",
       "u32 f(u32 n) { if n == 0 { ret 0; } if n == 7 { ret f(n); } ret f(n - 1); }", false},
      {"a wr parameter is no candidate", "u32 f(wr u32 n) { if n == 0 { ret 0; } ret f(wr n); }", false},
      {"passed as wr elsewhere", "u32 f(u32 n) { if n == 0 { ret 0; } u32 r = f(n - 1); take(wr n); ret r; }", false,
       "n);", "parameter `n` is read-only; it cannot be passed as `wr`"},
      {"address taken elsewhere", "u32 f(u32 n) { if n == 0 { ret 0; } u32 r = f(n - 1); *u32 p = &n; ret r; }",
       false, "n; ret", "parameter `n` is read-only; its address cannot be taken"},
      {"guard literal too large", "u32 f(u32 n) { if n < 4294967294 { ret 0; } ret f(n - 1); }", false},
  };
  for (const ProofCase& c : cases) {
    std::string text = c.text;
    std::vector<std::string> want;
    // The first call of f in the body is the self call that is reported.
    if (!c.proven) want.push_back(at(text, "f(", 2) + ": " + self_message("f"));
    if (*c.later_error != '\0') want.push_back(at(text, c.later_needle, 1) + ": " + c.later_error);
    EXPECT_EQ(check_ends(kPrelude + text), want) << c.what;
  }
}

TEST(RecursionProof, CyclesOfSeveralFunctions) {
  std::string text = "i32 f(i32 x) { ret g(x); }\ni32 g(i32 x) { ret f(x); }\n";
  EXPECT_EQ(check_ends(kPrelude + text),
            (std::vector<std::string>{at(text, "g(x)", 1) + ": " + cycle_message("f", "g"),
                                      at(text, "f(x)", 1) + ": " + cycle_message("g", "f")}));

  // @max on f silences f; g still leads back.
  text = "@max(8) i32 f(i32 x) { ret g(x); }\ni32 g(i32 x) { ret f(x); }\n";
  EXPECT_EQ(check_ends(kPrelude + text),
            std::vector<std::string>{at(text, "f(x)", 1) + ": " + cycle_message("g", "f")});
}

TEST(RecursionProof, CallsIntoOtherComponentsAreNeverReported) {
  std::string text =
      "i32 f(i32 x) { h(x); ret g(x); }\n"
      "i32 g(i32 x) { ret f(x); }\n"
      "i32 h(i32 x) { ret h(x); }\n"
      "i32 k(i32 x) { ret h(x) + f(x); }\n";
  EXPECT_EQ(check_ends(kPrelude + text),
            (std::vector<std::string>{at(text, "g(x)", 1) + ": " + cycle_message("f", "g"),
                                      at(text, "f(x)", 1) + ": " + cycle_message("g", "f"),
                                      at(text, "h(x)", 2) + ": " + self_message("h")}));
}

TEST(RecursionProof, FixedSignaturesAlwaysReport) {
  const std::string exported = "would be: `e` is exported and recurses; move the recursion into a helper that `e` calls";
  // Provable, but the signature belongs to the outside world.
  std::string text = "ext u32 e(u32 n) { if n == 0 { ret 0; } ret e(n - 1); }\n";
  EXPECT_EQ(check_ends(kPrelude + text, true), std::vector<std::string>{at(text, "e(n - 1)", 1) + ": " + exported});

  text = "i32 main() { ret main(); }\n";
  EXPECT_EQ(check_ends(kPrelude + text),
            std::vector<std::string>{at(text, "main", 2) +
                                     ": would be: `main` is exported and recurses; move the recursion into a helper "
                                     "that `main` calls"});
}

TEST(RecursionProof, OneFindingPerFunctionWhicheverComesFirst) {
  std::string loop_first = "u32 f(u32 n) { for { id(1); } ret f(n); }\n";
  std::vector<std::string> got = check_ends(kPrelude + loop_first);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].substr(0, got[0].find(": ")), at(loop_first, "for", 1));

  std::string call_first = "u32 f(u32 n) { u32 r = f(n); for { id(1); } ret r; }\n";
  EXPECT_EQ(check_ends(kPrelude + call_first),
            std::vector<std::string>{at(call_first, "f(n)", 1) + ": " + self_message("f")});

  // Two unproven self calls: one finding, at the first.
  std::string twice = "u32 f(u32 n) { ret f(n) + f(n + 1); }\n";
  EXPECT_EQ(check_ends(kPrelude + twice), std::vector<std::string>{at(twice, "f(n)", 1) + ": " + self_message("f")});
}

TEST(RecursionProof, LostWalkNodesReachTheState) {
  // A proof that ran while the state had lost walk nodes must not let the
  // command end as if memory had sufficed, even with no loop to pass it on.
  test_support::Program p;
  p.st()->options.report_ends = 1;
  ASSERT_TRUE(p.collect("u32 f(u32 n) { if n == 0 { ret 0; } ret f(n - 1); }\n"));
  sema_test::EndsChecker checker(p.st());
  checker.ts()->out_of_memory = 1;
  checker.check_root_functions();
  EXPECT_EQ(p.st()->out_of_memory, 1);
}

// The guard table, one comparison at a time: (condition, holds bound,
// fails bound) for the parameter n, unsigned (u32) and signed (i32).
struct GuardCase {
  const char* condition;
  uint32_t u_holds, u_fails, s_holds, s_fails;
};

TEST(RecursionProof, GuardBoundsOfComparisons) {
  const GuardCase cases[] = {
      {"n > 3", 4, 0, 4, 0},         {"n >= 3", 3, 0, 3, 0},   {"n == 3", 3, 0, 3, 0},
      {"n == 0", 0, 1, 0, 0},        {"n != 0", 1, 0, 0, 0},   {"n != 3", 0, 3, 0, 3},
      {"n < 3", 0, 3, 0, 3},         {"n <= 3", 0, 4, 0, 4},   {"3 < n", 4, 0, 4, 0},
      {"3 >= n", 0, 4, 0, 4},        {"0 == n", 0, 1, 0, 0},   {"n + 1 > 3", 0, 0, 0, 0},
      {"m > 3", 0, 0, 0, 0},         {"n > 4294967293", 4294967294u, 0, 4294967294u, 0},
      {"n > 4294967294", 0, 0, 0, 0}, {"n > 0x10", 17, 0, 17, 0},
      {"n > 2 && n > 5", 6, 0, 6, 0}, {"n < 2 || n < 5", 0, 5, 0, 5},
      {"n > 2 || n > 5", 0, 0, 0, 0},
  };
  for (const GuardCase& c : cases) {
    for (bool is_unsigned : {true, false}) {
      test_support::Program p;
      std::string type = is_unsigned ? "u32" : "i32";
      ASSERT_TRUE(p.collect("nul f(" + type + " n, " + type + " m) { if " + c.condition + " { } }\n"));
      sema::BodyView view;
      sema::body_view_init(&view, front::file_at(p.st(), 0));
      front::NodeIndex body = sema::body_of_fn(&view, p.st()->decls.fns.node[0]);
      front::NodeIndex if_node = sema::view_list_item(&view, view.c[body], 0);
      front::NodeIndex cond = view.b[if_node];
      uint32_t n = p.token("n");
      EXPECT_EQ(sema::guard_bound_of_condition(&view, cond, n, is_unsigned, true),
                is_unsigned ? c.u_holds : c.s_holds)
          << c.condition << " holds, " << type;
      EXPECT_EQ(sema::guard_bound_of_condition(&view, cond, n, is_unsigned, false),
                is_unsigned ? c.u_fails : c.s_fails)
          << c.condition << " fails, " << type;
    }
  }
}

}  // namespace
}  // namespace sema_recursion_test
