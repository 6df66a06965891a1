// The call memo and the test hooks on a machine whose tables are set up by
// hand: the memo slots and entries, a frame stack with the arguments each
// frame keeps on the argument stack, and constant data for fault messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ir/interp.h"
#include "ir/interp_memo.h"

namespace ir_interp_memo_test {
namespace {

using ir::InterpHookKind;

mem::Bytes bytes_of(const std::string& s) { return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A machine with just the tables the memo and the hooks touch.
class MemoMachine {
 public:
  explicit MemoMachine(uint32_t cache) {
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    m.limits.cache = cache;
    uint64_t slots = ir::interp_memo_slot_count(cache);
    EXPECT_TRUE(mem::buffer_init<uint32_t>(&m.memo_slots, slots));
    // Fresh regions read as zero: every slot starts empty.
    m.memo_slots.length = slots;
    m.memo_mask = slots - 1;
    EXPECT_TRUE(mem::buffer_init<uint64_t>(&m.memo_entries, 4));
    EXPECT_TRUE(mem::buffer_init<uint64_t>(&m.args, 8));
    EXPECT_TRUE(mem::buffer_init<uint8_t>(&m.arg_tags, 8));
    EXPECT_TRUE(mem::buffer_init<ir::InterpFrame>(&m.frames, 4));
    EXPECT_TRUE(mem::buffer_init<ir::InterpFunction>(&m.functions, 4));
    EXPECT_TRUE(ir::interp_memory_init(&m.memory));
  }
  ~MemoMachine() {
    mem::buffer_release(&m.memo_slots);
    mem::buffer_release(&m.memo_entries);
    mem::buffer_release(&m.args);
    mem::buffer_release(&m.arg_tags);
    mem::buffer_release(&m.frames);
    mem::buffer_release(&m.functions);
    mem::buffer_release(&m.lasting_slots);
    mem::buffer_release(&m.lasting_entries);
    mem::buffer_release(&m.lasting_fn_counts);
    ir::interp_memory_free(&m.memory);
  }
  MemoMachine(const MemoMachine&) = delete;
  MemoMachine& operator=(const MemoMachine&) = delete;

  // Pushes argument words as `arg` ops do.
  void push_args(const std::vector<uint64_t>& words, const std::vector<uint8_t>& tags) {
    for (size_t i = 0; i < words.size(); i++) {
      ASSERT_TRUE(mem::push<uint64_t>(&m.args, words[i]));
      ASSERT_TRUE(mem::push<uint8_t>(&m.arg_tags, i < tags.size() ? tags[i] : 0));
    }
  }

  // Enters a frame of declaration function `fn` whose arguments are the top
  // `words` argument words, as the loop does (they stay on the stack).
  void enter(sema::FnIndex fn, uint32_t words) {
    ir::InterpFunction f{};
    f.function = fn;
    f.param_words = words;
    uint32_t record = static_cast<uint32_t>(m.functions.length);
    ASSERT_TRUE(mem::push(&m.functions, f));
    ir::InterpFrame frame{};
    frame.function = record;
    frame.arg_base = static_cast<uint32_t>(m.args.length - words);
    frame.arg_words = words;
    ASSERT_TRUE(mem::push(&m.frames, frame));
  }

  // The stored (fault, words, value) of a key, or false.
  bool lookup(sema::FnIndex fn, const std::vector<uint64_t>& args, uint32_t* fault, uint32_t* words,
              uint64_t* value) {
    uint64_t slot = 0;
    if (!ir::interp_memo_find(&m, fn, args.size(), args.data(), &slot)) return false;
    uint32_t index = mem::at<uint32_t>(m.memo_slots, 0)[slot] - 1;
    const uint64_t* entry = mem::at<uint64_t>(m.memo_entries, index);
    *fault = ir::memo_header_fault(entry[0]);
    *words = ir::memo_header_words(entry[0]);
    *value = entry[1];
    return true;
  }

  uint64_t stored_value(sema::FnIndex fn, const std::vector<uint64_t>& args) {
    uint32_t fault = 0, words = 0;
    uint64_t value = ~uint64_t{0};
    EXPECT_TRUE(lookup(fn, args, &fault, &words, &value));
    EXPECT_EQ(fault, 0u);
    return value;
  }

  void store(sema::FnIndex fn, const std::vector<uint64_t>& args, uint64_t value) {
    ir::interp_memo_store(&m, fn, args.size(), args.data(), 0, 1, value);
  }

  ir::InterpMachine m;
};

TEST(InterpMemoHash, IsFnv1aOverWholeWords) {
  // FNV-1a 64 of the words 7, 1, 42, worked out apart from the code.
  uint64_t arg = 42;
  EXPECT_EQ(ir::interp_memo_hash(7, 1, &arg), 0xbf53f1185d59f17dull);
  // The argument count is part of the key: (7, [0]) and (7, [0, 0]) differ,
  // and so do the same words in another order.
  uint64_t zeros[2] = {0, 0};
  EXPECT_NE(ir::interp_memo_hash(7, 1, zeros), ir::interp_memo_hash(7, 2, zeros));
  uint64_t ab[2] = {1, 2}, ba[2] = {2, 1};
  EXPECT_NE(ir::interp_memo_hash(7, 2, ab), ir::interp_memo_hash(7, 2, ba));
}

TEST(InterpMemo, CollidingKeysAreBothFoundByProbing) {
  MemoMachine mm(8);
  ASSERT_EQ(mm.m.memo_mask, 15u);
  // Two one-word keys of function 3 that start in the same slot.
  uint64_t first = 0, second = 0;
  uint64_t start = ir::interp_memo_hash(3, 1, &first) & mm.m.memo_mask;
  for (second = 1; (ir::interp_memo_hash(3, 1, &second) & mm.m.memo_mask) != start; second++) {
  }
  mm.store(3, {first}, 100);
  mm.store(3, {second}, 200);
  uint64_t slot_a = 0, slot_b = 0;
  ASSERT_TRUE(ir::interp_memo_find(&mm.m, 3, 1, &first, &slot_a));
  ASSERT_TRUE(ir::interp_memo_find(&mm.m, 3, 1, &second, &slot_b));
  EXPECT_EQ(slot_a, start);
  EXPECT_EQ(slot_b, (start + 1) & mm.m.memo_mask);
  EXPECT_EQ(mm.stored_value(3, {first}), 100u);
  EXPECT_EQ(mm.stored_value(3, {second}), 200u);
  // The same words under another function or count are other keys.
  uint64_t slot = 0;
  EXPECT_FALSE(ir::interp_memo_find(&mm.m, 4, 1, &first, &slot));
  uint64_t pair[2] = {first, 0};
  EXPECT_FALSE(ir::interp_memo_find(&mm.m, 3, 2, pair, &slot));
}

TEST(InterpMemo, FullMemoStopsGrowingAndKeepsItsKeys) {
  MemoMachine mm(3);
  for (uint64_t k = 0; k < 5; k++) mm.store(9, {k, k + 1}, k * 10);
  EXPECT_EQ(mm.m.memo_count, 3u);
  for (uint64_t k = 0; k < 3; k++) EXPECT_EQ(mm.stored_value(9, {k, k + 1}), k * 10);
  uint32_t fault = 0, words = 0;
  uint64_t value = 0;
  EXPECT_FALSE(mm.lookup(9, {3, 4}, &fault, &words, &value));
  // A key already held keeps its first entry.
  MemoMachine again(4);
  again.store(2, {5}, 1);
  again.store(2, {5}, 2);
  EXPECT_EQ(again.m.memo_count, 1u);
  EXPECT_EQ(again.stored_value(2, {5}), 1u);
}

TEST(InterpMemo, SixteenArgumentWordsAreTheMost) {
  MemoMachine mm(4);
  std::vector<uint64_t> sixteen(16, 7), seventeen(17, 7);
  mm.store(1, sixteen, 16);
  mm.store(1, seventeen, 17);
  EXPECT_EQ(mm.m.memo_count, 1u);
  EXPECT_EQ(mm.stored_value(1, sixteen), 16u);
}

TEST(InterpMemo, MemoOffStoresNothing) {
  MemoMachine mm(0);
  mm.store(1, {1}, 1);
  EXPECT_EQ(mm.m.memo_count, 0u);
  EXPECT_EQ(mm.m.memo_entries.length, 0u);
}

// h(1) calls g(5) calls f(3), which divides by zero.
void enter_chain(MemoMachine* mm) {
  mm->push_args({1}, {0});
  mm->enter(20, 1);  // h
  mm->push_args({5}, {0});
  mm->enter(21, 1);  // g
  mm->push_args({3}, {0});
  mm->enter(22, 1);  // f
}

TEST(InterpMemoFault, EveryFrameOnTheStackRemembersTheFault) {
  MemoMachine mm(16);
  enter_chain(&mm);
  ir::interp_memo_fault(&mm.m, ir::kFaultDivide);
  struct Key {
    sema::FnIndex fn;
    uint64_t arg;
  };
  for (Key k : {Key{20, 1}, Key{21, 5}, Key{22, 3}}) {
    uint32_t fault = 0, words = 9;
    uint64_t value = 9;
    ASSERT_TRUE(mm.lookup(k.fn, {k.arg}, &fault, &words, &value)) << k.fn;
    EXPECT_EQ(fault, ir::kFaultDivide);
    EXPECT_EQ(words, 0u);
    EXPECT_EQ(value, 0u);
  }
  // Other arguments of the same functions are not touched.
  uint32_t fault = 0, words = 0;
  uint64_t value = 0;
  EXPECT_FALSE(mm.lookup(22, {4}, &fault, &words, &value));
}

TEST(InterpMemoFault, BudgetEscapeAndUnkeyableFramesAreNotRemembered) {
  for (uint32_t f : {uint32_t{ir::kFaultBudget}, uint32_t{ir::kFaultEscape}}) {
    MemoMachine mm(16);
    enter_chain(&mm);
    ir::interp_memo_fault(&mm.m, f);
    EXPECT_EQ(mm.m.memo_count, 0u) << f;
  }
  MemoMachine off(0);
  enter_chain(&off);
  ir::interp_memo_fault(&off.m, ir::kFaultTrap);
  EXPECT_EQ(off.m.memo_count, 0u);
  // A frame with a pointer argument or with 17 argument words is skipped;
  // the plain frame between them is kept.
  MemoMachine mixed(16);
  mixed.push_args({0x8000000100000000ull, 5}, {1, 0});
  mixed.enter(30, 2);
  mixed.push_args({8}, {0});
  mixed.enter(31, 1);
  mixed.push_args(std::vector<uint64_t>(17, 1), {});
  mixed.enter(32, 17);
  ir::interp_memo_fault(&mixed.m, ir::kFaultTrap);
  EXPECT_EQ(mixed.m.memo_count, 1u);
  uint32_t fault = 0, words = 0;
  uint64_t value = 0;
  ASSERT_TRUE(mixed.lookup(31, {8}, &fault, &words, &value));
  EXPECT_EQ(fault, ir::kFaultTrap);
}

// A machine that keeps bodies keeps a lasting fault for every frame, with the
// memo full or not; one that does not, or a fault that does not last (nan),
// keeps none. The memo takes the fault only while it has room.
TEST(InterpMemoFault, LastingFaultsDoNotDependOnTheMemosRoom) {
  struct Case {
    uint32_t cache;
    uint8_t keep_bodies;
    uint32_t fault;
    uint32_t lasting;
    uint32_t memo_after;
  };
  for (Case c : {Case{16, 1, ir::kFaultDivide, 3, 3}, Case{1, 1, ir::kFaultDivide, 3, 1},
                 Case{1, 1, ir::kFaultNan, 0, 1}, Case{1, 0, ir::kFaultDivide, 0, 1},
                 Case{16, 0, ir::kFaultTrap, 0, 3}}) {
    MemoMachine mm(c.cache);
    mm.m.keep_bodies = c.keep_bodies;
    // Fills a memo of one entry before the run ends.
    if (c.cache == 1) mm.store(7, {7}, 70);
    enter_chain(&mm);
    ir::interp_memo_fault(&mm.m, c.fault);
    EXPECT_EQ(mm.m.lasting_count, c.lasting) << c.cache << " " << c.fault;
    EXPECT_EQ(mm.m.memo_count, c.memo_after) << c.cache << " " << c.fault;
    for (auto [fn, arg] : {std::pair<sema::FnIndex, uint64_t>{20, 1}, {21, 5}, {22, 3}}) {
      uint32_t fault = 0;
      uint64_t steps = 9;
      bool kept = ir::interp_lasting_find(&mm.m, fn, 1, &arg, &fault, &steps);
      EXPECT_EQ(kept, c.lasting != 0) << fn;
      if (kept) {
        EXPECT_EQ(fault, c.fault);
        EXPECT_EQ(steps, 0u);
      }
    }
  }
}

// Lasting faults of every argument count, far more words than the entries'
// first room (which depends on the program's function count) and slots
// enough to double them several times: each is found again with its fault
// and steps, and a call never stored is not.
TEST(InterpMemoFault, LastingFaultsOutgrowTheirFirstRoom) {
  for (uint64_t functions : {uint64_t{0}, uint64_t{100}}) {
    MemoMachine mm(16);
    mm.m.function_slots.length = functions;
    constexpr uint64_t kCalls = 3000;
    auto args_of = [](uint64_t i) {
      std::vector<uint64_t> args(i % (ir::kMemoMaxArgs + 1));
      for (uint64_t k = 0; k < args.size(); k++) args[k] = i * 31 + k;
      return args;
    };
    auto fault_of = [](uint64_t i) { return i % 3 == 0 ? uint32_t{ir::kFaultBudget} : uint32_t{ir::kFaultDivide}; };
    for (uint64_t i = 0; i < kCalls; i++) {
      std::vector<uint64_t> args = args_of(i);
      ir::interp_lasting_store(&mm.m, static_cast<sema::FnIndex>(i), args.size(), args.data(), fault_of(i),
                               i % 3 == 0 ? i + 1 : 0);
    }
    EXPECT_EQ(mm.m.lasting_count, kCalls) << functions;
    EXPECT_GT(mm.m.lasting_entries.length, std::max<uint64_t>(1024, 64 * functions)) << functions;
    for (uint64_t i = 0; i < kCalls; i++) {
      std::vector<uint64_t> args = args_of(i);
      uint32_t fault = 0;
      uint64_t steps = 0;
      ASSERT_TRUE(ir::interp_lasting_find(&mm.m, static_cast<sema::FnIndex>(i), args.size(), args.data(),
                                          &fault, &steps))
          << functions << " " << i;
      EXPECT_EQ(fault, fault_of(i)) << i;
      EXPECT_EQ(steps, i % 3 == 0 ? i + 1 : 0) << i;
    }
    std::vector<uint64_t> other = args_of(7);
    other[0] += 1;
    uint32_t fault = 0;
    uint64_t steps = 0;
    EXPECT_FALSE(ir::interp_lasting_find(&mm.m, 7, other.size(), other.data(), &fault, &steps));
    mm.m.function_slots.length = 0;
  }
}

// The entries of fn among the lasting faults, counted by walking them.
uint32_t lasting_entries_of(const ir::InterpMachine& m, sema::FnIndex fn) {
  uint32_t n = 0;
  const uint64_t* e = mem::at<uint64_t>(m.lasting_entries, 0);
  for (uint64_t at = 0; at < m.lasting_entries.length; at += 2 + ((e[at] >> 32) & 0xff)) {
    n += static_cast<sema::FnIndex>(e[at]) == fn ? 1 : 0;
  }
  return n;
}

// Each function's count of lasting faults is its number of entries: a store
// of a new key adds one to its own function only, a key kept already (a
// budget entry taking more steps, a fault entry met again) adds nothing, and
// the counts reach past the program's functions and survive the slots'
// growth.
TEST(InterpMemoFault, LastingCountsFollowTheEntriesOfEachFunction) {
  for (uint64_t functions : {uint64_t{0}, uint64_t{3}, uint64_t{64}}) {
    SCOPED_TRACE(functions);
    MemoMachine mm(16);
    mm.m.function_slots.length = functions;
    EXPECT_EQ(ir::interp_lasting_count_of(&mm.m, 5), 0u);
    struct Store {
      sema::FnIndex fn;
      std::vector<uint64_t> args;
      uint32_t fault;
      uint64_t steps;
    };
    // Function 5 with one and two words and a repeated key each; function 9,
    // whose index lies past a program of 3 functions, then one far past that.
    const Store stores[] = {
        {5, {1}, ir::kFaultDivide, 0},     {5, {2}, ir::kFaultBudget, 40}, {5, {2}, ir::kFaultBudget, 90},
        {5, {1}, ir::kFaultTrap, 0},       {5, {1, 2}, ir::kFaultTrap, 0}, {9, {1}, ir::kFaultTrap, 0},
        {9, {1}, ir::kFaultDivide, 0},     {200, {}, ir::kFaultTrap, 0},
    };
    for (const Store& st : stores) {
      ir::interp_lasting_store(&mm.m, st.fn, st.args.size(), st.args.data(), st.fault, st.steps);
    }
    EXPECT_EQ(ir::interp_lasting_count_of(&mm.m, 5), 3u);
    EXPECT_EQ(ir::interp_lasting_count_of(&mm.m, 9), 1u);
    EXPECT_EQ(ir::interp_lasting_count_of(&mm.m, 200), 1u);
    for (sema::FnIndex fn : {0u, 4u, 6u, 8u, 10u, 199u, 201u, 100000u}) {
      EXPECT_EQ(ir::interp_lasting_count_of(&mm.m, fn), 0u) << fn;
    }
    // Enough entries of two functions to double the slots several times.
    for (uint64_t i = 0; i < 5000; i++) {
      uint64_t arg = 1000 + i;
      ir::interp_lasting_store(&mm.m, i % 3 == 0 ? 5 : 7, 1, &arg, ir::kFaultTrap, 0);
    }
    EXPECT_GT(mm.m.lasting_slots.length, 8192u);
    for (sema::FnIndex fn : {0u, 5u, 7u, 9u, 200u}) {
      EXPECT_EQ(ir::interp_lasting_count_of(&mm.m, fn), lasting_entries_of(mm.m, fn)) << fn;
    }
    EXPECT_EQ(ir::interp_lasting_count_of(&mm.m, 5), 3u + 1667u);
    EXPECT_EQ(ir::interp_lasting_count_of(&mm.m, 7), 3333u);
    mm.m.function_slots.length = 0;
  }
}

// Hooks ---------------------------------------------------------------------

constexpr sema::FnIndex kNoteMask = 40, kNoteResult = 41, kFaultFn = 42, kR16 = 43, kR32 = 44, kR64 = 45;

class HookMachine : public MemoMachine {
 public:
  HookMachine() : MemoMachine(0) {
    hooks = ir::InterpHooks{kNoteMask, kNoteResult, kFaultFn, kR16, kR32, kR64, &results, 0, 0, 0};
    EXPECT_TRUE(mem::buffer_init<ir::ExampleOutcome>(&results.outcomes, 4));
    results.outcomes.length = 2;
    EXPECT_TRUE(mem::buffer_init<uint8_t>(&results.text, 16));
    m.hooks = &hooks;
  }
  ~HookMachine() {
    mem::buffer_release(&results.outcomes);
    mem::buffer_release(&results.text);
  }
  ir::ExampleOutcome outcome(uint64_t e) { return *mem::at<ir::ExampleOutcome>(results.outcomes, e); }
  std::string message() {
    return std::string(reinterpret_cast<const char*>(results.text.region.base) + hooks.message_start,
                       hooks.message_end - hooks.message_start);
  }
  // Frames of a call chain `depth` deep, none with arguments.
  void nest(uint32_t depth) {
    for (uint32_t i = 0; i < depth; i++) enter(60 + i, 0);
  }
  uint32_t call(sema::FnIndex callee, const std::vector<uint64_t>& words, const std::vector<uint8_t>& tags) {
    push_args(words, tags);
    return ir::interp_call_hook(&m, ir::interp_hook_kind(&hooks, callee), callee, words.size());
  }

  ir::InterpHooks hooks;
  ir::ExampleResults results{};
};

TEST(InterpHooks, KindsAreComparedInOrder) {
  ir::InterpHooks h{7, 8, 9, 10, 11, sema::kNoFn, nullptr, 0, 0, 0};
  EXPECT_EQ(ir::interp_hook_kind(&h, 7), InterpHookKind::note_mask);
  EXPECT_EQ(ir::interp_hook_kind(&h, 8), InterpHookKind::note_result);
  EXPECT_EQ(ir::interp_hook_kind(&h, 9), InterpHookKind::fault);
  EXPECT_EQ(ir::interp_hook_kind(&h, 10), InterpHookKind::note_result_sized);
  EXPECT_EQ(ir::interp_hook_kind(&h, 11), InterpHookKind::note_result_sized);
  EXPECT_EQ(ir::interp_hook_kind(&h, 12), InterpHookKind::none);
  EXPECT_EQ(ir::interp_hook_kind(nullptr, 7), InterpHookKind::none);
  // A function bound twice answers as the first kind in the order.
  h.fault = 7;
  EXPECT_EQ(ir::interp_hook_kind(&h, 7), InterpHookKind::note_mask);
}

TEST(InterpHooks, FaultStopsTheRunAtAnyDepthWithItsMessage) {
  HookMachine hm;
  hm.nest(3);
  // Earlier text of the results stays in front of the message.
  ASSERT_TRUE(mem::buffer_append(&hm.results.text, reinterpret_cast<const uint8_t*>("old"), 3));
  uint64_t p = ir::interp_put_string(&hm.m, bytes_of("index out of range"));
  ASSERT_NE(p, 0u);
  hm.push_args({99}, {0});  // a word of the caller below the hook's arguments
  EXPECT_EQ(hm.call(kFaultFn, {p + 6, 3}, {1, 0}), ir::kFaultStop);
  EXPECT_EQ(hm.hooks.message_start, 3u);
  EXPECT_EQ(hm.message(), "out");
  EXPECT_EQ(hm.m.args.length, 1u);
}

TEST(InterpHooks, FaultMessageShapes) {
  struct Case {
    const char* what;
    int64_t offset;   // from the string's pointer
    uint64_t length;
    uint8_t tag0, tag1;
    uint32_t fault;
  };
  const Case cases[] = {
      {"whole literal", 0, 5, 1, 0, ir::kFaultStop},
      {"past the literal's end", 1, 5, 1, 0, ir::kFaultEscape},
      {"untagged pointer word", 0, 5, 0, 0, ir::kFaultUnsupported},
      {"tagged length", 0, 5, 1, 1, ir::kFaultUnsupported},
  };
  for (const Case& c : cases) {
    HookMachine hm;
    hm.nest(1);
    uint64_t p = ir::interp_put_string(&hm.m, bytes_of("hello"));
    EXPECT_EQ(hm.call(kFaultFn, {p + c.offset, c.length}, {c.tag0, c.tag1}), c.fault) << c.what;
    EXPECT_EQ(hm.m.args.length, 0u) << c.what;
  }
  // A pointer into a frame's memory slot is no literal.
  HookMachine slot;
  slot.nest(1);
  EXPECT_EQ(slot.call(kFaultFn, {uint64_t{1} << 32, 0}, {1, 0}), ir::kFaultEscape);
  // One word is the wrong shape.
  HookMachine one;
  one.nest(1);
  EXPECT_EQ(one.call(kFaultFn, {5}, {0}), ir::kFaultUnsupported);
}

TEST(InterpHooks, NotesRecordOnlyFromTheFirstFrame) {
  HookMachine hm;
  hm.hooks.example = 1;
  hm.nest(3);
  EXPECT_EQ(hm.call(kNoteResult, {1, 5, 6}, {0, 0, 0}), 0u);
  EXPECT_EQ(hm.call(kNoteMask, {1, 0x30}, {0, 0}), 0u);
  EXPECT_EQ(hm.outcome(1).has_result, 0);
  EXPECT_EQ(hm.outcome(1).has_mask, 0);
  EXPECT_EQ(hm.m.args.length, 0u);

  HookMachine top;
  top.hooks.example = 1;
  top.nest(1);
  EXPECT_EQ(top.call(kNoteMask, {7, 0x30}, {0, 0}), 0u);
  EXPECT_EQ(top.call(kNoteResult, {7, 5, 6}, {0, 0, 0}), 0u);
  ir::ExampleOutcome e = top.outcome(1);
  EXPECT_EQ(e.mask, 0x30u);
  EXPECT_EQ(e.has_mask, 1);
  EXPECT_EQ(e.got, 5u);
  EXPECT_EQ(e.want, 6u);
  EXPECT_EQ(e.has_result, 1);
  // Example 0 was not the one running.
  EXPECT_EQ(top.outcome(0).has_mask, 0);
  EXPECT_EQ(top.outcome(0).has_result, 0);
}

TEST(InterpHooks, SizedResultsKeepTheirWidth) {
  struct Case {
    sema::FnIndex callee;
    uint64_t got, want;
  };
  const uint64_t a = 0x1234567890abcdefull, b = 0xfedcba0987654321ull;
  const Case cases[] = {
      {kR16, 0xcdef, 0x4321},
      {kR32, 0x90abcdef, 0x87654321},
      {kR64, a, b},
      {kNoteResult, a, b},
  };
  for (const Case& c : cases) {
    HookMachine hm;
    hm.nest(1);
    EXPECT_EQ(hm.call(c.callee, {0, a, b}, {0, 0, 0}), 0u);
    EXPECT_EQ(hm.outcome(0).got, c.got) << c.callee;
    EXPECT_EQ(hm.outcome(0).want, c.want) << c.callee;
  }
}

TEST(InterpHooks, WrongShapesAreUnsupported) {
  struct Case {
    const char* what;
    sema::FnIndex callee;
    std::vector<uint64_t> words;
    std::vector<uint8_t> tags;
  };
  const Case cases[] = {
      {"note_result with two words", kNoteResult, {0, 1}, {0, 0}},
      {"note_mask with three words", kNoteMask, {0, 1, 2}, {0, 0, 0}},
      {"tagged note_result value", kR32, {0, 1, 2}, {0, 1, 0}},
      {"tagged note_mask", kNoteMask, {0, 1}, {0, 1}},
  };
  for (const Case& c : cases) {
    HookMachine hm;
    hm.nest(1);
    EXPECT_EQ(hm.call(c.callee, c.words, c.tags), ir::kFaultUnsupported) << c.what;
    EXPECT_EQ(hm.outcome(0).has_result, 0) << c.what;
    EXPECT_EQ(hm.outcome(0).has_mask, 0) << c.what;
  }
  // Fewer words on the argument stack than the call passes.
  HookMachine short_stack;
  short_stack.nest(1);
  short_stack.push_args({1, 2}, {0, 0});
  EXPECT_EQ(ir::interp_call_hook(&short_stack.m, InterpHookKind::note_result, kNoteResult, 3),
            ir::kFaultUnsupported);
}

}  // namespace
}  // namespace ir_interp_memo_test
