// Loop termination: bounded loop shapes give no finding, every unbounded
// shape gives its own reason at its own place, and `@max` on a loop is read
// with its errors. Bodies go through the checker (ends_harness.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sema/body.h"
#include "sema/ends_harness.h"
#include "sema/loops.h"

namespace sema_loops_test {
namespace {

using sema_test::check_ends;

// Declarations every case may use.
const std::string kPrelude =
    "rec R { u32 n; }\n"
    "LIMIT :: 10;\n"
    "nul take(wr u32 x) { }\n"
    "u32 id(u32 x) { ret x; }\n";

// Ends the expected findings that open with "this loop might never end"; the others, such as the
// one for a loop without a condition, go without it.
const std::string kTail = ", or state a bound with `@max(limit)` before the `{`";

// "line:col" of the nth (from 1) occurrence of `needle` in `text`, placed
// after the prelude.
std::string at(const std::string& text, const std::string& needle, int nth) {
  // npos stands for "nothing found yet", so the first search starts at 0 and each later one a
  // single byte past the last match. Overlapping matches therefore count separately.
  size_t pos = std::string::npos;
  for (int i = 0; i < nth; i++) {
    pos = text.find(needle, pos == std::string::npos ? 0 : pos + 1);
    // This text equals no real position, so a case with a mistyped needle fails and names the
    // needle.
    if (pos == std::string::npos) return "<no " + needle + ">";
  }
  std::string all = kPrelude + text;
  size_t abs = kPrelude.size() + pos;
  int line = 1, col = 1;
  for (size_t i = 0; i < abs; i++) {
    // Columns count bytes from 1, and the byte after a newline is column 1 of the next line.
    if (all[i] == '\n') {
      line++;
      col = 1;
    } else {
      col++;
    }
  }
  return std::to_string(line) + ":" + std::to_string(col);
}

// `text` is a root source without the prelude, which the test puts in front; `what` only labels a
// failure.
struct BoundedCase {
  const char* what;
  const char* text;
};

// A loop passes when its body leaves on the first pass, when it states `@max`, when it is a range
// loop, or when a comparison in its header has a counter that the body steps by one toward the
// other side. Toward 0, dividing or shifting right also counts as a step.
TEST(LoopBounds, BoundedShapesGiveNoFinding) {
  // Several cases mark the edge of a rule. `i < n` offers two counters, `i` going up and `n` going
  // down, and one that works is enough; the same holds for the comparisons joined by `&&`. A shift
  // by 31 still steps a u32, while the next test refuses 32. An `nxt` is accepted once the step
  // has run, and one in a nested loop belongs to that loop. In the last case a float `i` from a
  // closed block must not be taken for the integer `i` declared later.
  const BoundedCase cases[] = {
      {"counter up to a parameter", "nul f(u32 n) { u32 i = 0; for i < n { i += 1; } }"},
      {"range loop", "nul f(u32 n) { for x in 0..n { id(x); } }"},
      {"halving toward 0", "nul f(u32 m) { u32 n = m; for n > 0 { n /= 2; } }"},
      {"shifting toward 0", "nul f(u32 m) { u32 n = m; for n > 0 { n >>= 1; } }"},
      {"unsigned shift with !=", "nul f(u32 m) { u32 x = m; for x != 0 { x >>= 1; } }"},
      {"zero on the left of !=", "nul f(u32 m) { u32 x = m; for 0 != x { x = x / 3; } }"},
      {"body leaves with brk", "nul f() { for { id(1); brk; } }"},
      {"body leaves with ret whatever the header", "u32 f(u32 n) { u32 i = 0; for i <= n { ret i; } ret 0; }"},
      {"stated bound", "nul f() { for @max(3) { id(1); } }"},
      {"conversion in the bound", "nul f(i64 n) { u32 i = 0; for i < u32(n) { i += 1; } }"},
      {"arithmetic bound", "nul f(u32 n, u32 m) { u32 i = 0; for i < n + m * 2 - (~m) { i += 1; } }"},
      {"constant bound", "nul f() { u32 i = 0; for i < LIMIT { i += 1; } }"},
      {"i = i + 1", "nul f(u32 n) { u32 i = 0; for i < n { i = i + 1; } }"},
      {"i = 1 + i", "nul f(u32 n) { u32 i = 0; for i < n { i = 1 + i; } }"},
      {"j = j - 1", "nul f(u32 m) { u32 j = m; for j > 5 { j = j - 1; } }"},
      {"j = j / 2", "nul f(u32 m) { u32 j = m; for j > 0 { j = j / 2; } }"},
      {"j = j >> 31", "nul f(u32 m) { u32 j = m; for j > 0 { j = j >> 31; } }"},
      {"literal on the left of <", "nul f(u32 m) { u32 j = m; for 0 < j { j -= 1; } }"},
      {"signed counter down", "nul f(i32 m) { i32 j = m; for j > -4 { j -= 1; } }"},
      {"the bound counts down", "nul f(u32 m) { u32 i = 0; u32 n = m; for i < n { n -= 1; } }"},
      {"a later comparison of && counts",
       "nul f(u32 n, u32 m) { u32 i = 0; u32 j = m; for i < n && j > 0 { j -= 1; } }"},
      {"nxt after the step", "nul f(u32 n) { u32 i = 0; for i < n { i += 1; if i == 3 { nxt; } } }"},
      {"nxt of a nested loop", "nul f(u32 n) { u32 i = 0; for i < n { for k in u32(0)..3 { nxt; } i += 1; } }"},
      {"brk of the body with a nested nxt", "nul f() { for { for k in u32(0)..3 { nxt; } brk; } }"},
      {"a local of an ended block is no counter",
       "nul f() { { f32 i = 0.5; } u32 n = 4; u32 i = 0; for i < n { i += 1; } }"},
  };
  for (const BoundedCase& c : cases) {
    // check_ends returns ordinary errors and collection failures as well as findings, so an empty
    // vector also shows that the case compiles without any message.
    EXPECT_EQ(check_ends(kPrelude + c.text), std::vector<std::string>{}) << c.what;
  }
}

// One source with the single finding it must give. `text` leaves out the prelude, and `needle`
// with `nth` is turned into a position by at().
struct UnboundedCase {
  const char* what;
  std::string text;
  const char* needle;  // the finding stands at this text's nth occurrence
  int nth;
  // Written without the "would be: " mark, which the test adds. It is a std::string because many
  // cases append kTail.
  std::string message;
  // An error the checker reports after the finding at the same place, for a
  // construct it cannot compile (empty: none).
  std::string error = "";
};

// The finding stands where the trouble is. A header without a usable counter, or a body without a
// step, is reported at the `for`; a bound that cannot be used, at the start of the whole bound
// expression, so `1 + a[0]` is reported at the `1`; a change to the counter or bound, at the
// statement or argument that makes it; an early `nxt`, at the `nxt` itself.
TEST(LoopBounds, EachUnboundedShapeGivesItsReason) {
  // A needle may be longer than the thing reported, just to pick the right occurrence: `n {` finds
  // the bound in the header and not the parameter, and `r.n {` passes over the assignment to
  // `r.n`. The finding stands at the needle's first byte. `i <= n` is refused because with n =
  // 4294967295 it holds for each u32 value. Taking the address of a counter or bound, or passing
  // it as `wr`, is refused even outside the loop, before or after it, and the first such place in
  // the text is the one reported.
  const UnboundedCase cases[] = {
      {"no condition", "nul f() { for { id(1); } }", "for", 1,
       "this loop has no bound: leave it on its first pass, count with `for i in u32(0)..limit { }`, or state a "
       "bound with `for @max(limit) { }`"},
      {"<= offers no counter", "nul f(u32 n) { u32 i = 0; for i <= n { i += 1; } }", "for", 1,
       "this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or joined by "
       "`&&`" + kTail},
      {"a constant is no counter", "nul f() { for LIMIT > u32(0) { id(1); } }", "for", 1,
       "this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or joined by "
       "`&&`" + kTail},
      {"!= 0 needs an unsigned counter", "nul f(i32 m) { i32 x = m; for x != 0 { x >>= 1; } }", "for", 1,
       "this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or joined by "
       "`&&`" + kTail},
      {"float counter", "nul f() { f32 x = 0.0; for x < 10.0 { x += 1.0; } }", "for", 1,
       "this loop might never end: `x` is a float, and stepping a float can stop changing it; count with an "
       "integer" + kTail},
      {"step of 2", "nul f(u32 n) { u32 i = 0; for i < n { i += 2; } }", "for", 1,
       "this loop might never end: the body never steps `i`; make `i += 1;` one of the body's own statements" +
           kTail},
      {"halving toward 5", "nul f(u32 m) { u32 n = m; for n > 5 { n /= 2; } }", "for", 1,
       "this loop might never end: the body never steps `n`; make `n -= 1;` one of the body's own statements" +
           kTail},
      {"shift by the whole width", "nul f(u32 m) { u32 x = m; for x != 0 { x >>= 32; } }", "for", 1,
       "this loop might never end: the body never steps `x`; make `x /= 2;` one of the body's own statements" +
           kTail},
      {"step inside an if", "nul f(u32 n) { u32 i = 0; for i < n { if n > 3 { i += 1; } } }", "for", 1,
       "this loop might never end: the body never steps `i`; make `i += 1;` one of the body's own statements" +
           kTail},
      {"call in the bound", "nul f(u32 n) { u32 i = 0; for i < id(n) { i += 1; } }", "id", 1,
       "this loop might never end: the bound is a call, an index or a dereference; read it into a variable before "
       "the loop" + kTail},
      {"index in the bound", "nul f([4]u32 a) { u32 i = 0; for i < 1 + a[0] { i += 1; } }", "1 +", 1,
       "this loop might never end: the bound is a call, an index or a dereference; read it into a variable before "
       "the loop" + kTail},
      {"dereference in the bound", "nul f(*u32 p) { u32 i = 0; for i < *p { i += 1; } }", "*p", 1,
       "this loop might never end: the bound is a call, an index or a dereference; read it into a variable before "
       "the loop" + kTail},
      {"field through a pointer in the bound", "nul f(*R p) { u32 i = 0; for i < p.n { i += 1; } }", "p.n", 1,
       "this loop might never end: the bound is a call, an index or a dereference; read it into a variable before "
       "the loop" + kTail},
      {"second step", "nul f(u32 n) { u32 i = 0; for i < n { i += 1; i += 1; } }", "i +=", 2,
       "`i` counts this loop, so only its one `i += 1;` may change it"},
      {"asm in the body", "nul f(u32 n) { u32 i = 0; for i < n { if n > 1 { asm { nop } } i += 1; } }", "asm", 1,
       "`i` counts this loop, so only its one `i += 1;` may change it",
       "not supported by the stage-0 backend yet: `asm`"},
      {"counter passed wr in the loop", "nul f(u32 n) { u32 i = 0; for i < n { i += 1; take(wr i); } }", "i)", 1,
       "`i` counts this loop, so only its one `i += 1;` may change it"},
      {"bound assigned in the loop", "nul f(u32 m) { u32 i = 0; u32 n = m; for i < n { i += 1; n = 3; } }", "n = 3",
       1, "`n` bounds this loop and cannot be changed inside it"},
      {"bound assigned in a nested loop",
       "nul f(u32 m) { u32 i = 0; u32 n = m; for i < n { for k in u32(0)..2 { n = 3; } i += 1; } }", "n = 3", 1,
       "`n` bounds this loop and cannot be changed inside it"},
      {"bound reads the counter", "nul f() { u32 i = 0; for i < i + 1 { i += 1; } }", "i + 1", 1,
       "`i` bounds this loop and cannot be changed inside it"},
      {"nxt before the step", "nul f(u32 n) { u32 i = 0; for i < n { if i == 2 { nxt; } i += 1; } }", "nxt", 1,
       "this `nxt` skips `i += 1;`, so the loop might not end; step `i` before the first `nxt`"},
      {"address of the counter after the loop",
       "nul f(u32 n) { u32 i = 0; for i < n { i += 1; } *u32 p = &i; }", "&", 1,
       "cannot take the address of `i`, which counts a loop"},
      {"address of the bound",
       "nul f(u32 n) { u32 m = n; u32 i = 0; *u32 p = &m; for i < m { i += 1; } }", "&", 1,
       "cannot take the address of `m`, which bounds a loop"},
      {"counter passed wr after the loop", "nul f(u32 n) { u32 i = 0; for i < n { i += 1; } take(wr i); }", "i)",
       1,
       "cannot pass `i` as `wr` or `out` anywhere in the function, because it counts a loop and the callee may "
       "keep its address"},
      {"bound passed wr before the loop",
       "nul f(u32 k) { u32 m = k; take(wr m); u32 i = 0; for i < m { i += 1; } }", "m)", 1,
       "cannot pass `m` as `wr` or `out` anywhere in the function, because it bounds a loop and the callee may "
       "keep its address"},
      {"the earliest escape wins",
       "nul f(u32 k) { u32 m = k; u32 i = 0; for i < m { i += 1; } take(wr i); *u32 p = &m; }", "i)", 1,
       "cannot pass `i` as `wr` or `out` anywhere in the function, because it counts a loop and the callee may "
       "keep its address"},
      {"wr parameter as counter", "nul f(wr u32 i, u32 n) { for i < n { i += 1; } }", "i <", 1,
       "`i` counts a loop, but it is a `wr` or `out` parameter, whose storage the caller owns; copy it to a local "
       "first"},
      {"out parameter as counter", "nul f(out u32 i, u32 n) { i = 0; for i < n { i += 1; } }", "i <", 1,
       "`i` counts a loop, but it is a `wr` or `out` parameter, whose storage the caller owns; copy it to a local "
       "first"},
      {"wr parameter as bound", "nul f(wr u32 n) { u32 i = 0; for i < n { i += 1; } }", "n {", 1,
       "`n` bounds a loop, but it belongs to a `wr`, `out`, record or array parameter, whose storage the caller "
       "owns; copy it to a local first"},
      {"field of a wr record parameter", "nul f(wr R r) { u32 i = 0; for i < r.n { i += 1; } }", "r.n", 1,
       "`r` bounds a loop, but it belongs to a `wr`, `out`, record or array parameter, whose storage the caller "
       "owns; copy it to a local first"},
      {"field of a local record", "nul f() { R r; r.n = 4; u32 i = 0; for i < r.n { i += 1; } }", "r.n {", 1,
       "`r` is a record, and a pointer made from a slice of one of its arrays, or a call that takes the record, "
       "can reach its fields; copy the field that bounds the loop to a local scalar first"},
      {"only the first of two unbounded loops", "nul f() { for { id(1); } for { id(2); } }", "for", 1,
       "this loop has no bound: leave it on its first pass, count with `for i in u32(0)..limit { }`, or state a "
       "bound with `for @max(limit) { }`"},
  };
  for (const UnboundedCase& c : cases) {
    // The whole vector is compared, so a second finding for the same function fails the case too,
    // as in the source with two unbounded loops, where the first alone is expected.
    std::vector<std::string> expected{at(c.text, c.needle, c.nth) + ": would be: " + c.message};
    // An ordinary error has no "would be: " mark and follows the finding at the same position. The
    // `asm` case is the one that uses it.
    if (!c.error.empty()) expected.push_back(at(c.text, c.needle, c.nth) + ": " + c.error);
    EXPECT_EQ(check_ends(kPrelude + c.text), expected) << c.what;
  }
}

TEST(LoopBounds, FirstCandidateReasonWhenNoneWorks) {
  // i < n offers i counting up and n counting down; neither steps, and the
  // finding is i's.
  std::string text = "nul f(u32 m) { u32 i = 0; u32 n = m; for i < n { i += 2; n -= 2; } }";
  // A vector of one entry also shows that the failed candidate `n` adds no finding of its own.
  EXPECT_EQ(check_ends(kPrelude + text),
            std::vector<std::string>{at(text, "for", 1) +
                                     ": would be: this loop might never end: the body never steps `i`; make `i += 1;` "
                                     "one of the body's own statements" +
                                     kTail});
}

TEST(LoopBounds, EachFunctionGetsItsOwnFinding) {
  // The one-finding limit is per function: the state is reset between them.
  std::string text = "nul f() { for { id(1); } }\nnul g() { for { id(2); } }";
  // Starts with the colon because a position from at() goes in front. Both loops give the same
  // words and differ in position alone.
  std::string message =
      ": would be: this loop has no bound: leave it on its first pass, count with `for i in u32(0)..limit { }`, "
      "or state a bound with `for @max(limit) { }`";
  // check_ends runs both functions on one context, `f` before `g`. If the state of `f` carried
  // over, the second entry would be lost, as it is for two loops within one function.
  EXPECT_EQ(check_ends(kPrelude + text),
            (std::vector<std::string>{at(text, "for", 1) + message, at(text, "for", 2) + message}));
}

// Like UnboundedCase, but `message` is an ordinary error, expected without the "would be: " mark.
struct MaxCase {
  const char* what;
  const char* text;
  const char* needle;
  int nth;
  const char* message;
};

// A wrong attribute gives its own error and nothing more: `for @max() { id(1); }` has no usable
// limit and no condition, yet no finding about a missing bound is added.
TEST(LoopMax, AttributeErrors) {
  // The error stands at the `@` of the attribute at fault. With `@max(3) @max(4)` that is the
  // second one, since the first is accepted; a name other than `max` gets the same message as a
  // repeat.
  const MaxCase cases[] = {
      {"on a range loop", "nul f(u32 n) { for x in 0..n @max(3) { id(x); } }", "@", 1,
       "a range loop always ends; remove `@max`"},
      {"two arguments", "nul f() { for @max(3, 4) { id(1); } }", "@", 1,
       "`@max` takes one integer, the most times the body may run"},
      {"no argument", "nul f() { for @max() { id(1); } }", "@", 1,
       "`@max` takes one integer, the most times the body may run"},
      {"twice", "nul f() { for @max(3) @max(4) { id(1); } }", "@", 2, "a loop takes only `@max(limit)`"},
      {"another attribute", "nul f() { for @min(3) { id(1); } }", "@", 1, "a loop takes only `@max(limit)`"},
  };
  for (const MaxCase& c : cases) {
    std::string expected = at(c.text, c.needle, c.nth) + ": " + c.message;
    EXPECT_EQ(check_ends(kPrelude + c.text), std::vector<std::string>{expected}) << c.what;
  }
}

// Reads the attribute straight from the parsed tree, without EndsChecker. The body is never
// checked, so it does not matter that `i` has no declaration.
TEST(LoopMax, ReadsTheLimitAndItsAtSign) {
  test_support::Program p;
  ASSERT_TRUE(p.collect("u32 f(u32 n) { for i < n @max(12) { ret 1; } ret 0; }\n"));
  const front::SourceFile* file = front::file_at(p.st(), 0);
  sema::BodyView view;
  sema::body_view_init(&view, file);
  // Goes from the function's node in row 0 to its body, then to the first statement in the body's
  // list, which is the loop. The kind is asserted before parse_loop_max is given the node.
  front::NodeIndex body = sema::body_of_fn(&view, p.st()->decls.fns.node[0]);
  front::NodeIndex loop = sema::view_list_item(&view, view.c[body], 0);
  ASSERT_EQ(sema::view_kind(&view, loop), front::NodeKind::FOR);
  sema::LoopMax max{};
  ASSERT_TRUE(sema::parse_loop_max(p.st(), 0, loop, &max));
  uint64_t limit = 0;
  // The limit comes back as a node and not as a number, so its value is read from the literal in a
  // separate step.
  EXPECT_TRUE(sema::int_literal_value(&view, max.limit, &limit));
  EXPECT_EQ(limit, 12u);
  // The position is the token of the `@` alone, one byte long, and not that of the name `max`. The
  // source has a single `@`, so looking it up by text finds the same token.
  EXPECT_EQ(sema::token_text(&view, max.position).len, 1u);
  EXPECT_EQ(max.position, p.token("@"));
}

}  // namespace
}  // namespace sema_loops_test
