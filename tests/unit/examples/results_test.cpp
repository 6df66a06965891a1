// The per-example result table: layout for n examples, the status moves
// and the reason an example reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "examples/results.h"

namespace examples_results_test {
namespace {

using examples::ExampleResults;
using examples::ExampleStatus;

std::string str(mem::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }

// Holds a table together with the state and arena it was made from, so each test gets a fresh one
// and releases it on every way out, failed assertions included.
struct Table {
  sema::CompileState st;
  ExampleResults r;
  mem::Arena arena{};
  explicit Table(uint64_t n) {
    // The state is never loaded; zero bytes are all that results_init gets to see. The cast keeps
    // compilers from warning about clearing a class type this way.
    std::memset(static_cast<void*>(&st), 0, sizeof st);
    EXPECT_TRUE(examples::results_init(&st, n, &r, &arena));
  }
  ~Table() {
    // The table is freed first, while the arena passed to results_init still exists.
    examples::results_free(&r);
    mem::release(&arena);
  }
  // Sets row statuses from a string of digits.
  void set(const char* statuses) {
    // '3' becomes status 3. There is no bounds check, so the string must not be longer than the
    // table.
    for (uint64_t i = 0; statuses[i]; i++) r.status[i] = static_cast<uint8_t>(statuses[i] - '0');
  }
  std::string statuses() const {
    std::string s;
    for (uint64_t i = 0; i < r.count; i++) s += static_cast<char>('0' + r.status[i]);
    return s;
  }
};

TEST(ExampleResults, EveryArrayIsZeroedAndDistinct) {
  // 0 checks that an empty table can be made, and 7 gives byte columns whose length is not a
  // multiple of eight.
  for (uint64_t n : {0ull, 1ull, 7ull, 1000ull}) {
    Table t(n);
    EXPECT_EQ(t.r.count, n);
    EXPECT_EQ(t.arena.cap >= examples::kResultBytesPerExample * n + examples::kResultArenaSlack, true);
    // Writing all ones to every row of every array must not spill into
    // another array: each is read back whole afterwards.
    for (uint64_t i = 0; i < n; i++) {
      // The OR is 0 only if every column is 0 in this row.
      EXPECT_EQ(t.r.mask[i] | t.r.got[i] | t.r.want[i] | t.r.text_start[i] | t.r.text_end[i] |
                    t.r.reason_start[i] | t.r.reason_end[i],
                0u);
      EXPECT_EQ(t.r.has_mask[i] | t.r.has_result[i] | t.r.status[i] | t.r.fault[i], 0u);
      t.r.mask[i] = ~0ull;
      t.r.got[i] = 1;
      t.r.want[i] = 2;
      t.r.text_start[i] = 3;
      t.r.text_end[i] = 4;
      t.r.reason_start[i] = 5;
      t.r.reason_end[i] = 6;
      t.r.has_mask[i] = 7;
      t.r.has_result[i] = 8;
      t.r.status[i] = 9;
      t.r.fault[i] = 10;
    }
    for (uint64_t i = 0; i < n; i++) {
      // Reading starts only after all rows are written, so a late write into another column's rows
      // would show. The sums are 1+2+3+4 = 10, 5+6 = 11 and 7+8+9+10 = 34.
      ASSERT_EQ(t.r.mask[i], ~0ull);
      ASSERT_EQ(t.r.got[i] + t.r.want[i] + t.r.text_start[i] + t.r.text_end[i], 10u);
      ASSERT_EQ(t.r.reason_start[i] + t.r.reason_end[i], 11u);
      ASSERT_EQ(t.r.has_mask[i] + t.r.has_result[i] + t.r.status[i] + t.r.fault[i], 34u);
    }
  }
}

TEST(ExampleResults, StatusMovesTouchOnlyTheirRows) {
  struct Case {
    const char* before;
    int move;  // 0 unrun->pending, 1 unrun->not run, 2 pending->not run
    const char* after;
    uint64_t waiting, pending;  // counted after the move
  };
  // Digit 0 is unrun, 3 pending and 4 not run; 1 and 2 are never moved. Waiting counts the 0s and
  // 3s together: after move 2, "012440" has two waiting rows but none pending.
  const Case cases[] = {
      {"012340", 0, "312343", 3, 3},
      {"012340", 1, "412344", 1, 1},
      {"012340", 2, "012440", 2, 0},
      {"333", 2, "444", 0, 0},
      {"111", 0, "111", 0, 0},
  };
  for (const Case& c : cases) {
    Table t(std::strlen(c.before));
    t.set(c.before);
    switch (c.move) {
      case 0: examples::mark_unrun_pending(&t.r); break;
      case 1: examples::mark_unrun_not_run(&t.r, mem::lit("why")); break;
      case 2: examples::mark_pending_not_run(&t.r, mem::lit("why")); break;
    }
    EXPECT_EQ(t.statuses(), c.after) << c.before << " move " << c.move;
    EXPECT_EQ(examples::count_waiting(&t.r), c.waiting) << c.before;
    EXPECT_EQ(examples::count_pending(&t.r), c.pending) << c.before;
    // Move 0 takes no reason, so there is none to compare.
    if (c.move != 0) {
      EXPECT_EQ(str(t.r.reason), "why");
    }
  }
}

TEST(ExampleResults, OwnReasonWinsOverTheCommonOne) {
  Table t(4);
  t.set("4444");
  // No row is pending here, so the statuses stay as they are and the call serves only to store the
  // common reason.
  examples::mark_pending_not_run(&t.r, mem::lit("common"));
  ASSERT_TRUE(examples::set_own_reason(&t.r, 1, mem::lit("first own")));
  // Enough text to make the reason buffer grow past its first capacity.
  std::string long_reason(200, 'x');
  ASSERT_TRUE(examples::set_own_reason(&t.r, 3, mem::Bytes{reinterpret_cast<const uint8_t*>(long_reason.data()),
                                                         long_reason.size()}));
  EXPECT_EQ(str(examples::example_reason(&t.r, 0)), "common");
  // Read after the long reason was added, so this also shows that growing the buffer keeps earlier
  // reasons intact.
  EXPECT_EQ(str(examples::example_reason(&t.r, 1)), "first own");
  EXPECT_EQ(str(examples::example_reason(&t.r, 2)), "common");
  EXPECT_EQ(str(examples::example_reason(&t.r, 3)), long_reason);
  // Rows 0 and 2 are counted although they report the common reason: only a reason of their own
  // takes a row out of the count.
  EXPECT_EQ(examples::count_not_run_without_reason(&t.r), 2u);
}

}  // namespace
}  // namespace examples_results_test
