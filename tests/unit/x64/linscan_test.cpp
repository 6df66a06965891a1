// The linear scan: register choices checked by hand on real functions,
// forced spills with one register, values kept in the flags or recomputed,
// and the spill-slot compaction and sort on hand-made interval tables.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "alloc_harness.h"

namespace x64_linscan_test {
namespace {

using alloc_test::Alloc;

const char* kPickKeep =
    "i32 pick(i32 a, i32 b) { if a > b { ret a; } ret b; }\n"
    "i64 twice(i64 a) { ret a + a; }\n"
    "i64 keep(i64 a, i64 b) { i64 c = twice(a); ret c + a + b; }\n";

TEST(LinearScan, RegistersOfAFunctionWithoutCalls) {
  Alloc a;
  ASSERT_TRUE(a.load(kPickKeep));
  ASSERT_EQ(a.allocate("pick"), native::kIntervalsBuilt);
  // %3 ldv var0 (3..5) %4 ldv var1 (4..5) %5 cmp (only the brf) %7 ldv var0
  // %10 ldv var1. Parameters never take r9 to r11; values do, first.
  EXPECT_EQ(a.var(0).location, x64::kRbx);
  EXPECT_EQ(a.var(1).location, x64::kRsi);
  EXPECT_EQ(a.iv(3).location, x64::kR9);
  EXPECT_EQ(a.iv(4).location, x64::kRdi);
  // The compare stays in the flags for the branch right after it.
  EXPECT_EQ(a.iv(5).location, check::kLocNone);
  EXPECT_EQ(a.iv(5).spill_slot, 0u);
  // r9 is free again once %3 has ended.
  EXPECT_EQ(a.iv(7).location, x64::kR9);
  EXPECT_EQ(a.iv(10).location, x64::kR9);
  EXPECT_EQ(a.ctx()->saved_mask, (1u << x64::kRbx) | (1u << x64::kRsi) | (1u << x64::kRdi));
  EXPECT_EQ(a.ctx()->saved_count, 3u);
  EXPECT_EQ(a.ctx()->spill_count, 0u);
  EXPECT_TRUE(x64::x64_verify_alloc(a.ctx()));
}

TEST(LinearScan, ValuesAcrossACallAvoidCallerSavedRegisters) {
  Alloc a;
  ASSERT_TRUE(a.load(kPickKeep));
  ASSERT_EQ(a.allocate("keep"), native::kIntervalsBuilt);
  const x64::Reg caller[] = {x64::kR9, x64::kR10, x64::kR11};
  for (uint32_t i = 0; i < a.records(); i++) {
    const check::LiveInterval& r = a.iv(i);
    if (r.location >= 32 || native::interval_call_free(a.ctx(), &r)) continue;
    for (x64::Reg c : caller) EXPECT_NE(r.location, c) << "interval " << i;
  }
  // a lives across the call: a callee-saved register.
  EXPECT_EQ(a.var(0).location, x64::kRbx);
  EXPECT_TRUE(x64::x64_verify_alloc(a.ctx()));
}

// With one general register (r9, caller-saved) parameter words and values
// live across a call always spill; the slots run 1, 2, ... and the check
// holds.
TEST(LinearScan, OneRegisterForcesSpills) {
  const std::vector<const char*> fns = {"pick", "keep"};
  for (const char* fn : fns) {
    SCOPED_TRACE(fn);
    Alloc a;
    ASSERT_TRUE(a.load(kPickKeep, 1));
    ASSERT_EQ(a.allocate(fn), native::kIntervalsBuilt);
    std::set<uint32_t> slots;
    for (uint32_t i = 0; i < a.records(); i++) {
      const check::LiveInterval& r = a.iv(i);
      if (r.location < 32) {
        EXPECT_EQ(r.location, x64::kR9) << "interval " << i;
      }
      if (r.spill_slot != 0) slots.insert(r.spill_slot);
    }
    EXPECT_EQ(a.var(0).location, check::kLocNone);
    EXPECT_NE(a.var(0).spill_slot, 0u);
    EXPECT_NE(a.var(1).spill_slot, 0u);
    ASSERT_FALSE(slots.empty());
    EXPECT_EQ(*slots.begin(), 1u);
    EXPECT_EQ(*slots.rbegin(), slots.size());
    EXPECT_EQ(a.ctx()->spill_count, slots.size());
    EXPECT_EQ(a.ctx()->saved_mask, 0u);
    EXPECT_TRUE(x64::x64_verify_alloc(a.ctx()));
  }
}

TEST(LinearScan, ConstantsWithoutARegisterAreRecomputed) {
  Alloc a;
  ASSERT_TRUE(a.load("i64 f(i64 a, i64 b) { i64 c = a * 3 + b * 5; ret c + 7 * a; }\n", 1));
  ASSERT_EQ(a.allocate("f"), native::kIntervalsBuilt);
  uint32_t remat = 0;
  for (uint32_t p = 1; p < a.ir()->count; p++) {
    const check::LiveInterval& r = a.iv(p);
    bool is_const = check::ir_opcode(a.ir(), p) == check::IrOpcode::Const;
    if (native::value_is_rematerialized(a.ctx(), p)) {
      EXPECT_TRUE(is_const) << "%" << p;
      remat++;
    }
    // A constant never gets a spill slot.
    if (is_const) {
      EXPECT_EQ(r.spill_slot, 0u) << "%" << p;
    }
  }
  EXPECT_GT(remat, 0u);
  EXPECT_TRUE(x64::x64_verify_alloc(a.ctx()));
}

// A constant recomputed at each use costs an instruction, a value put in a
// slot costs memory accesses: with one register, no constant keeps r9 while
// an op value that is alive at the same time goes to a slot.
TEST(LinearScan, ConstantsGiveTheirRegisterToValues) {
  const char* fns[][2] = {
      {"f", "i64 f(i64 a, i64 b) { i64 c = a * 3 + b * 5; ret c + 7 * a; }\n"},
      {"g", "u64 g(u64 n) { u64 s = 0; for i in u64(0)..n { s = s * 31 + (i ^ 5) * 9; } ret s; }\n"},
      {"h", "i64 h(i64 a) { i64 x = a * 1000; i64 y = x + 77; ret x * y + (y - 12) * 3; }\n"},
  };
  for (auto& fn : fns) {
    SCOPED_TRACE(fn[0]);
    Alloc a;
    ASSERT_TRUE(a.load(fn[1], 1));
    ASSERT_EQ(a.allocate(fn[0]), native::kIntervalsBuilt);
    uint32_t n = static_cast<uint32_t>(a.ir()->count);
    uint32_t constants_in_r9 = 0;
    for (uint32_t c = 1; c < n; c++) {
      const check::LiveInterval& k = a.iv(c);
      if (check::ir_opcode(a.ir(), c) != check::IrOpcode::Const || k.location != x64::kR9) continue;
      constants_in_r9++;
      for (uint32_t v = 1; v < n; v++) {
        const check::LiveInterval& r = a.iv(v);
        if (r.spill_slot == 0 || r.start > k.end || r.end < k.start) continue;
        ADD_FAILURE() << "const %" << c << " keeps r9 over %" << v << " in slot " << r.spill_slot;
      }
    }
    EXPECT_TRUE(x64::x64_verify_alloc(a.ctx()));
  }
}

// With one register, a short value that takes r9 by evicting a longer one
// keeps it until the expiry passes the evicted value's end: the expiry
// stays where the last one before the eviction put it. Here y, loaded for
// x + y, evicts s, loaded earlier as the call's first argument, and ends
// at the add; the call's result still finds r9 taken (s ends at the call)
// and goes to a slot.
TEST(LinearScan, AnEvictionLeavesTheExpiryWhereItWas) {
  const char* source =
      "u64 mix(u64 s, u64 v) { ret s * 1000003 ^ v; }\n"
      "u64 f(u64 a, u64 b, u64 c, u64 d) {\n"
      "    u64 s = 0;\n"
      "    for i in u64(0)..a {\n"
      "        u64 x = i * b + c;\n"
      "        u64 y = x ^ d;\n"
      "        s = mix(s, x + y);\n"
      "        u64 z = (s >> 3) + x * y;\n"
      "        s = s + z * 7 + y;\n"
      "    }\n"
      "    ret s;\n"
      "}\n";
  Alloc a;
  ASSERT_TRUE(a.load(source, 1));
  ASSERT_EQ(a.allocate("f"), native::kIntervalsBuilt);
  const check::IrFunc* f = a.ir();
  uint32_t n = static_cast<uint32_t>(f->count);
  auto is = [&](uint32_t p, check::IrOpcode code) { return p != 0 && p < n && check::ir_opcode(f, p) == code; };
  // The call, its arguments s and x + y, and the load of y.
  uint32_t call = 1;
  while (call < n && !is(call, check::IrOpcode::Call)) call++;
  ASSERT_TRUE(is(call, check::IrOpcode::Call));
  ASSERT_TRUE(is(call - 1, check::IrOpcode::Arg));
  uint32_t sum = f->ops[call - 1].x;
  ASSERT_TRUE(is(sum, check::IrOpcode::Bin));
  uint32_t y = f->ops[sum].y;
  ASSERT_TRUE(is(y, check::IrOpcode::Ldv));
  uint32_t first_arg = f->ops[sum].x - 1;
  ASSERT_TRUE(is(first_arg, check::IrOpcode::Arg));
  uint32_t s = f->ops[first_arg].x;
  ASSERT_TRUE(is(s, check::IrOpcode::Ldv));
  const check::LiveInterval& victim = a.iv(s);
  const check::LiveInterval& taker = a.iv(y);
  const check::LiveInterval& result = a.iv(call);
  // y took r9 from s, which went to a slot.
  EXPECT_EQ(taker.location, x64::kR9);
  EXPECT_EQ(victim.location, check::kLocNone);
  EXPECT_NE(victim.spill_slot, 0u);
  EXPECT_GT(taker.start, victim.start);
  EXPECT_EQ(victim.end, call);
  // y ended before the call, but r9 stays taken up to s's end: the result,
  // which no call crosses, gets a slot.
  EXPECT_LT(taker.end + 1, call);
  EXPECT_EQ(result.start, call);
  EXPECT_TRUE(native::interval_call_free(a.ctx(), &result));
  EXPECT_EQ(result.location, check::kLocNone);
  EXPECT_NE(result.spill_slot, 0u);
  EXPECT_TRUE(x64::x64_verify_alloc(a.ctx()));
}

// A context whose interval table is written by hand: n ops, no variables.
class Table {
 public:
  Table() { ok_ = a_.load("i32 main() { ret 0; }\n") && a_.prepare("main"); }
  bool ok() const { return ok_; }
  check::FnCtx* ctx() { return a_.ctx(); }
  // Intervals 1..: (start, end, spill slot); loops as (label, jmp) pairs.
  void set(const std::vector<std::array<uint32_t, 3>>& rows, const std::vector<uint32_t>& loops = {}) {
    check::FnCtx* c = ctx();
    c->intervals.length = 0;
    ASSERT_TRUE(mem::buffer_reserve<check::LiveInterval>(&c->intervals, rows.size() + 1));
    c->intervals.length = rows.size() + 1;
    c->interval_ops = static_cast<uint32_t>(rows.size() + 1);
    *native::interval_at(c, 0) = check::LiveInterval{check::kNotLive, 0, check::kLocWaiting, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < rows.size(); i++) {
      *native::interval_at(c, static_cast<uint32_t>(i + 1)) =
          check::LiveInterval{rows[i][0], rows[i][1], check::kLocNone, rows[i][2], 0, 0, 1, 0};
    }
    c->loop_pairs.length = 0;
    for (uint32_t v : loops) ASSERT_TRUE(mem::push<uint32_t>(&c->loop_pairs, v));
  }
  uint32_t slot(uint32_t i) { return native::interval_at(ctx(), i)->spill_slot; }

 private:
  Alloc a_;
  bool ok_ = false;
};

// The scan lists, in order, every ldv, stv, cmp, rinit, rcmp and rinc for
// the value-flow plan, whose walks then visit only those ops; without room
// for every op it lists none.
TEST(LinearScan, ListsTheOpsOfTheValueFlowPlan) {
  const char* source =
      "i64 sum(i64 n, i64 m) { i64 s = 0;\n"
      "  for i in 0..n { if i > m { s += i; } else { s -= 1; } }\n"
      "  for j in 0..m { s += j * 2; } ret s; }\n";
  Alloc a;
  ASSERT_TRUE(a.load(source));
  ASSERT_EQ(a.allocate("sum"), native::kIntervalsBuilt);
  const std::set<check::IrOpcode> kinds = {check::IrOpcode::Ldv,   check::IrOpcode::Stv,  check::IrOpcode::Cmp,
                                            check::IrOpcode::Rinit, check::IrOpcode::Rcmp, check::IrOpcode::Rinc};
  std::vector<uint32_t> expected;
  std::set<check::IrOpcode> seen;
  for (uint32_t p = 1; p < a.ir()->count; p++) {
    check::IrOpcode code = check::ir_opcode(a.ir(), p);
    if (kinds.count(code) == 0) continue;
    expected.push_back(p);
    seen.insert(code);
  }
  // Every listed kind occurs in the function.
  EXPECT_EQ(seen.size(), 6u);
  const mem::Buffer& listed = a.ctx()->prep_uses;
  ASSERT_EQ(listed.length, expected.size());
  for (uint32_t k = 0; k < expected.size(); k++) EXPECT_EQ(*mem::at<uint32_t>(listed, k), expected[k]) << k;

  // Without room for every op nothing is listed.
  Alloc b;
  ASSERT_TRUE(b.load(source));
  ASSERT_TRUE(b.prepare("sum"));
  ASSERT_EQ(x64::x64_build_intervals(b.ctx(), true), native::kIntervalsBuilt);
  mem::Buffer saved = b.ctx()->prep_uses;
  b.ctx()->prep_uses.capacity = b.ir()->count - 1;
  x64::x64_assign_registers(b.ctx());
  EXPECT_EQ(b.ctx()->prep_uses.length, 0u);
  b.ctx()->prep_uses.capacity = saved.capacity;
}

TEST(SpillSlots, CompactionSharesSlotsOfDisjointValues) {
  struct Case {
    const char* what;
    std::vector<std::array<uint32_t, 3>> rows;
    std::vector<uint32_t> loops;
    std::vector<uint32_t> want;  // slot of intervals 1..
    uint64_t count;
  };
  const std::vector<Case> cases = {
      {"disjoint share slot 1", {{2, 5, 1}, {6, 9, 2}}, {}, {1, 1}, 1},
      {"touching at an end do not share", {{2, 5, 1}, {5, 9, 2}}, {}, {1, 2}, 2},
      {"one inside a loop keeps its own", {{2, 5, 1}, {6, 9, 2}}, {1, 5}, {1, 2}, 2},
      {"last freed is reused first", {{1, 3, 1}, {2, 4, 2}, {5, 9, 3}, {6, 9, 4}}, {}, {1, 2, 2, 1}, 2},
      {"the order is by start, not by slot", {{10, 12, 1}, {1, 4, 2}, {5, 8, 3}}, {}, {1, 1, 1}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Table t;
    ASSERT_TRUE(t.ok());
    t.set(k.rows, k.loops);
    native::assign_spill_slots(t.ctx(), k.rows.size());
    for (size_t i = 0; i < k.want.size(); i++) EXPECT_EQ(t.slot(static_cast<uint32_t>(i + 1)), k.want[i]) << i + 1;
    EXPECT_EQ(t.ctx()->spill_count, k.count);
  }
}

TEST(SpillSlots, SortByStartOrBySlotThenStart) {
  Table t;
  ASSERT_TRUE(t.ok());
  t.set({{9, 10, 1}, {3, 4, 2}, {7, 8, 1}, {1, 2, 2}, {5, 6, 3}});
  check::FnCtx* c = t.ctx();
  for (uint32_t mask : {0u, 0xFFFFFFFFu}) {
    c->work_list.length = 0;
    for (uint32_t i = 1; i <= 5; i++) ASSERT_TRUE(mem::push<uint32_t>(&c->work_list, i));
    native::sort_intervals(c, 0, 5, mask);
    std::vector<uint32_t> got(mem::at<uint32_t>(c->work_list, 0), mem::at<uint32_t>(c->work_list, 0) + 5);
    std::vector<uint32_t> want = mask == 0 ? std::vector<uint32_t>{4, 2, 5, 3, 1} : std::vector<uint32_t>{3, 1, 4, 2, 5};
    EXPECT_EQ(got, want) << "mask " << mask;
  }
}

TEST(SpillSlots, WeightAndOffset) {
  check::LiveInterval r{4, 7, check::kLocNone, 0, 0, 0, 10, 0};
  EXPECT_EQ(native::interval_weight(&r), 10u * 64 / 4);
  r.weight = 0xFFFFFFFFu;
  r.end = 4;
  EXPECT_EQ(native::interval_weight(&r), 0xFFFFFFF0u);
  // The scans compare spill weights: a rematerializable value weighs
  // nothing, whatever its uses; an address of a variable's home keeps its
  // interval weight, like any other value.
  {
    Alloc a;
    ASSERT_TRUE(a.load("i64 f(i64 a) { [4]i64 v; v[1] = a; ret v[1] * 1000 + a; }\n"));
    ASSERT_EQ(a.allocate("f"), native::kIntervalsBuilt);
    uint32_t seen_const = 0, seen_other = 0;
    for (uint32_t p = 1; p < a.ir()->count; p++) {
      const check::LiveInterval& q = a.iv(p);
      if (q.start == check::kNotLive || q.start >= q.end) continue;
      bool is_const = check::ir_opcode(a.ir(), p) == check::IrOpcode::Const;
      uint32_t want = is_const ? 0 : native::interval_weight(&q);
      EXPECT_EQ(native::spill_weight(a.ctx(), p), want) << "%" << p;
      if (is_const) seen_const++;
      else if (want != 0) seen_other++;
    }
    EXPECT_GT(seen_const, 0u);
    EXPECT_GT(seen_other, 0u);
  }
  Table t;
  ASSERT_TRUE(t.ok());
  t.ctx()->saved_count = 3;
  EXPECT_EQ(x64::spill_slot_offset(t.ctx(), 1), -32);
  EXPECT_EQ(x64::spill_slot_offset(t.ctx(), 2), -40);
}

}  // namespace
}  // namespace x64_linscan_test
