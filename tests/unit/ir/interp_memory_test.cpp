// The interpreter's checked memory: every access rule with its fault, the
// pointer tags that follow whole words through loads, stores and copies,
// the slots of frames from entry to return, constant data, and the value
// area of frames of every size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/diagnostics.h"
#include "ir/interp.h"
#include "program.h"

namespace ir_interp_memory_test {
namespace {

using ir::InterpMemory;
using ir::InterpValue;

constexpr uint8_t kU8 = check::kClassU8;
constexpr uint8_t kI16 = check::kClassI16;
constexpr uint8_t kU32 = check::kClassU32;
constexpr uint8_t kWord = check::kClassWord;
constexpr uint8_t kPair = check::kClassPair;

// A memory with slots and constant objects made by hand.
class Memory : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ir::interp_memory_init(&m)); }
  void TearDown() override { ir::interp_memory_free(&m); }

  // A live slot of `size` bytes at the end of the slot bytes; its pointer.
  uint64_t slot(uint32_t size) {
    uint64_t words = size == 0 ? 1 : (size + 7) / 8;
    uint64_t start = m.slot_bytes.length;
    EXPECT_TRUE(ir::interp_grow_slots(&m, words, 1));
    EXPECT_TRUE(mem::push<uint64_t>(&m.slots, start | (uint64_t{size} << 32)));
    return m.slots.length << 32;
  }
  // A constant-data object holding `text`; its pointer.
  uint64_t constant(const std::string& text) {
    uint64_t start = m.const_data.length;
    EXPECT_TRUE(mem::buffer_append(&m.const_data, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    uint32_t number = ir::interp_const_data_add(&m, start, text.size());
    EXPECT_NE(number, 0u);
    return uint64_t{number} << 32;
  }
  uint32_t load(uint64_t p, uint8_t tag, uint8_t cls, InterpValue* out) { return ir::interp_load(&m, p, tag, cls, out); }
  uint32_t store(uint64_t p, uint8_t tag, uint8_t cls, uint64_t w0, uint8_t t0, uint64_t w1 = 0, uint8_t t1 = 0) {
    InterpValue v{{w0, w1}, {t0, t1}};
    return ir::interp_store(&m, p, tag, cls, &v);
  }

  InterpMemory m{};
};

TEST_F(Memory, AddressesResolveOrFaultInTheOrderOfTheChecks) {
  uint64_t eight = slot(8);
  uint64_t dead = slot(8);
  *mem::at<uint64_t>(m.slots, (dead >> 32) - 1) |= ir::kSlotDead;
  uint64_t text = constant("abcd");
  struct Row {
    const char* what;
    uint64_t p;
    uint8_t tag;
    uint8_t cls;
    bool write;
    uint32_t fault;
  };
  const Row rows[] = {
      {"plain 0", 0, 0, kU8, false, ir::kFaultNull},
      {"plain 0xFFFF", 0xFFFF, 0, kU8, false, ir::kFaultNull},
      {"plain 0x10000", 0x10000, 0, kU8, false, ir::kFaultMemory},
      {"plain bits of a real pointer", eight, 0, kU8, false, ir::kFaultMemory},
      {"tagged, no object", 5, 1, kU8, false, ir::kFaultMemory},
      {"slot number past the table", 3ull << 32, 1, kU8, false, ir::kFaultMemory},
      {"constant number 0", ir::kPtrConstBit, 1, kU8, false, ir::kFaultMemory},
      {"constant number past the table", text + (1ull << 32), 1, kU8, false, ir::kFaultMemory},
      {"dead slot", dead, 1, kU8, false, ir::kFaultDangling},
      {"dead slot, out of bounds too", dead + 100, 1, kU8, false, ir::kFaultDangling},
      {"u32 at offset 4 of 8 bytes", eight + 4, 1, kU32, false, 0},
      {"u32 at offset 5 of 8 bytes", eight + 5, 1, kU32, false, ir::kFaultBounds},
      {"pair over 8 bytes", eight, 1, kPair, false, ir::kFaultBounds},
      {"poisoned", ir::interp_pointer_add(eight, 0xFFFFFFFFull), 1, kU8, false, ir::kFaultBounds},
      {"constant read", text + 3, 1, kU8, false, 0},
      {"constant read past its end", text + 1, 1, kU32, false, ir::kFaultBounds},
      {"constant write", text, 1, kU8, true, ir::kFaultReadonly},
      {"constant write, out of bounds too", text + 9, 1, kU8, true, ir::kFaultReadonly},
      {"slot write", eight + 7, 1, kU8, true, 0},
  };
  for (const Row& row : rows) {
    ir::InterpLocation at{};
    uint32_t fault = ir::interp_resolve_pointer(&m, row.p, row.tag, ir::interp_access_size(row.cls), row.write, &at);
    EXPECT_EQ(fault, row.fault) << row.what;
    InterpValue v{};
    uint32_t access = row.write ? store(row.p, row.tag, row.cls, 0, 0) : load(row.p, row.tag, row.cls, &v);
    EXPECT_EQ(access, row.fault) << row.what;
  }
  InterpValue v{};
  EXPECT_EQ(load(text + 1, 1, kI16, &v), 0u);
  EXPECT_EQ(v.word[0], 0x6362u);
  // Classes without an access size are refused before the address is looked at.
  for (uint8_t cls : {uint8_t{0}, uint8_t{9}, uint8_t{10}, uint8_t{15}}) {
    EXPECT_EQ(load(eight, 1, cls, &v), ir::kFaultUnsupported) << int(cls);
    EXPECT_EQ(store(0, 0, cls, 0, 0), ir::kFaultUnsupported) << int(cls);
  }
}

TEST_F(Memory, PointerArithmeticPoisonsWhatLeavesTheOffsetRange) {
  uint64_t p = slot(16);
  EXPECT_EQ(ir::interp_pointer_add(p + 0xFFFFFFF8ull, 8), p + ir::kPtrPoisoned);
  EXPECT_EQ(ir::interp_pointer_add(p + 8, static_cast<uint64_t>(-8)), p);
  EXPECT_EQ(ir::interp_pointer_add(p + 8, static_cast<uint64_t>(-16)), p + ir::kPtrPoisoned);
  EXPECT_EQ(ir::interp_pointer_add(p + 0xFFFFFFF8ull, 7), p + 0xFFFFFFFFull);
  // A poisoned pointer stays poisoned whatever comes back.
  uint64_t poisoned = p + ir::kPtrPoisoned;
  EXPECT_EQ(ir::interp_pointer_add(poisoned, static_cast<uint64_t>(-0xFFFFFFFFll)), poisoned);
  EXPECT_EQ(ir::interp_pointer_add(ir::kPtrConstBit | (7ull << 32) | 3, 5), ir::kPtrConstBit | (7ull << 32) | 8);
}

TEST_F(Memory, StoredPointersAreReadAndWrittenOnlyAsWholeWords) {
  uint64_t target = slot(4);
  uint64_t p = slot(24);
  InterpValue v{};
  // A slice stored as a pair: the pointer keeps its tag, the length has none.
  ASSERT_EQ(store(p, 1, kPair, target, 1, 4, 0), 0u);
  ASSERT_EQ(load(p, 1, kWord, &v), 0u);
  EXPECT_EQ(v.word[0], target);
  EXPECT_EQ(v.tag[0], 1u);
  ASSERT_EQ(load(p, 1, kPair, &v), 0u);
  EXPECT_EQ(v.word[0], target);
  EXPECT_EQ(v.word[1], 4u);
  EXPECT_EQ(v.tag[0], 1u);
  EXPECT_EQ(v.tag[1], 0u);
  // Parts of the stored pointer.
  EXPECT_EQ(load(p, 1, kU32, &v), ir::kFaultPointer);
  EXPECT_EQ(load(p + 7, 1, kU8, &v), ir::kFaultPointer);
  EXPECT_EQ(load(p + 4, 1, kWord, &v), ir::kFaultPointer);
  EXPECT_EQ(store(p + 3, 1, kU8, 0, 0), ir::kFaultPointer);
  EXPECT_EQ(store(p + 4, 1, kWord, 0, 0), ir::kFaultPointer);
  // A pointer stored unaligned or cut short.
  EXPECT_EQ(store(p + 4, 1, kWord, target, 1), ir::kFaultMemory);
  EXPECT_EQ(store(p + 4, 1, kPair, target, 1, 0, 0), ir::kFaultMemory);
  EXPECT_EQ(store(p + 12, 1, kPair, target, 1, 0, 0), ir::kFaultBounds);
  EXPECT_EQ(store(p + 16, 1, kU32, target, 1), ir::kFaultPointer);
  // The length word is plain and can be rewritten in part.
  EXPECT_EQ(store(p + 8, 1, kU8, 0x1FF, 0), 0u);
  ASSERT_EQ(load(p + 8, 1, kWord, &v), 0u);
  EXPECT_EQ(v.word[0], 0xFFu);
  // A failed access changed nothing.
  ASSERT_EQ(load(p, 1, kWord, &v), 0u);
  EXPECT_EQ(v.tag[0], 1u);
  // A plain word stored over the pointer clears its tag.
  ASSERT_EQ(store(p, 1, kWord, target, 0), 0u);
  ASSERT_EQ(load(p, 1, kWord, &v), 0u);
  EXPECT_EQ(v.tag[0], 0u);
  EXPECT_EQ(load(p + 4, 1, kU32, &v), 0u);
}

TEST_F(Memory, NarrowLoadsZeroExtendAndMemoryIsLittleEndian) {
  uint64_t p = slot(16);
  ASSERT_EQ(store(p, 1, kWord, 0x8877665544332211ull, 0), 0u);
  ASSERT_EQ(store(p + 8, 1, kU32, 0xAABBCCDDEEFFull, 0), 0u);
  InterpValue v{};
  struct Row {
    uint64_t offset;
    uint8_t cls;
    uint64_t want;
  };
  for (Row row : {Row{0, kU8, 0x11}, Row{7, check::kClassI8, 0x88}, Row{6, kI16, 0x8877}, Row{4, kU32, 0x88776655},
                  Row{8, kWord, 0xCCDDEEFF}, Row{1, kWord, 0xFF88776655443322ull}}) {
    ASSERT_EQ(load(p + row.offset, 1, row.cls, &v), 0u) << row.offset;
    EXPECT_EQ(v.word[0], row.want) << row.offset;
  }
}

TEST_F(Memory, CopiesCarryTagsOfWholeWordsOnly) {
  uint64_t target = slot(8);
  uint64_t src = slot(16);
  uint64_t dst = slot(24);
  uint64_t text = constant("0123456789abcdef");
  ASSERT_EQ(store(src, 1, kWord, 7, 0), 0u);
  ASSERT_EQ(store(src + 8, 1, kWord, target, 1), 0u);
  // Only part of the second source word would move.
  EXPECT_EQ(ir::interp_copy_memory(&m, dst, 1, src, 1, 12), ir::kFaultPointer);
  ASSERT_EQ(ir::interp_copy_memory(&m, dst, 1, src, 1, 16), 0u);
  InterpValue v{};
  ASSERT_EQ(load(dst + 8, 1, kWord, &v), 0u);
  EXPECT_EQ(v.word[0], target);
  EXPECT_EQ(v.tag[0], 1u);
  // A partial destination word holding a pointer cannot be overwritten.
  EXPECT_EQ(ir::interp_copy_memory(&m, dst + 8, 1, text, 1, 4), ir::kFaultPointer);
  // Unaligned copies refuse any pointer they touch.
  EXPECT_EQ(ir::interp_copy_memory(&m, dst + 1, 1, text, 1, 8), ir::kFaultPointer);
  // Copying from constant data clears the destination's tags.
  ASSERT_EQ(ir::interp_copy_memory(&m, dst, 1, text, 1, 16), 0u);
  ASSERT_EQ(load(dst + 8, 1, kWord, &v), 0u);
  EXPECT_EQ(v.tag[0], 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&v.word[0]), 8), "89abcdef");
  // The source's fault wins; a copy of 0 bytes still checks both ends.
  EXPECT_EQ(ir::interp_copy_memory(&m, text, 1, 0x20000, 0, 4), ir::kFaultMemory);
  EXPECT_EQ(ir::interp_copy_memory(&m, text, 1, src, 1, 0), ir::kFaultReadonly);
  EXPECT_EQ(ir::interp_copy_memory(&m, dst, 1, 0, 0, 0), ir::kFaultNull);
  EXPECT_EQ(ir::interp_copy_memory(&m, dst + 24, 1, src + 16, 1, 0), 0u);
  EXPECT_EQ(ir::interp_copy_memory(&m, dst + 20, 1, src, 1, 8), ir::kFaultBounds);
}

TEST_F(Memory, OverlappingCopiesMoveAsThroughABuffer) {
  uint64_t p = slot(32);
  for (uint64_t i = 0; i < 4; i++) ASSERT_EQ(store(p + 8 * i, 1, kWord, 0x1111111111111111ull * (i + 1), 0), 0u);
  ASSERT_EQ(store(p, 1, kWord, p, 1), 0u);
  // Forward by one word, pointer and tag included.
  ASSERT_EQ(ir::interp_copy_memory(&m, p + 8, 1, p, 1, 24), 0u);
  InterpValue v{};
  ASSERT_EQ(load(p + 8, 1, kWord, &v), 0u);
  EXPECT_EQ(v.word[0], p);
  EXPECT_EQ(v.tag[0], 1u);
  ASSERT_EQ(load(p + 24, 1, kWord, &v), 0u);
  EXPECT_EQ(v.word[0], 0x3333333333333333ull);
  EXPECT_EQ(v.tag[0], 0u);
  // Backward, unaligned, over plain bytes.
  ASSERT_EQ(store(p + 16, 1, kWord, 0x0807060504030201ull, 0), 0u);
  ASSERT_EQ(store(p + 24, 1, kWord, 0x100F0E0D0C0B0A09ull, 0), 0u);
  ASSERT_EQ(ir::interp_copy_memory(&m, p + 17, 1, p + 19, 1, 10), 0u);
  ASSERT_EQ(load(p + 16, 1, kWord, &v), 0u);
  EXPECT_EQ(v.word[0], 0x0A09080706050401ull);
}

TEST_F(Memory, FrameSlotsDieAtReturnAndTheirNumbersAreNeverReused) {
  uint64_t first = slot(8);
  ASSERT_EQ(store(first, 1, kWord, 0xDEAD, 0), 0u);
  ASSERT_EQ(store(first, 1, kWord, first, 1), 0u);
  ir::interp_kill_slots(&m, (first >> 32) - 1, 1);
  EXPECT_EQ(m.slot_bytes.length, 0u);
  EXPECT_EQ(m.shadow.length, 0u);
  // The next frame reuses the bytes, zeroed, under a new number.
  uint64_t second = slot(8);
  EXPECT_NE(second, first);
  InterpValue v{};
  ASSERT_EQ(load(second, 1, kWord, &v), 0u);
  EXPECT_EQ(v.word[0], 0u);
  EXPECT_EQ(v.tag[0], 0u);
  EXPECT_EQ(load(first, 1, kWord, &v), ir::kFaultDangling);
  ir::interp_memory_clear(&m);
  EXPECT_EQ(load(second, 1, kWord, &v), ir::kFaultMemory);
}

TEST_F(Memory, ConstantSlicesStayInsideTheirObject) {
  uint64_t text = constant("hello");
  uint64_t other = constant("xy");
  mem::Bytes b{};
  ASSERT_TRUE(ir::interp_const_slice(&m, text + 1, 4, &b));
  EXPECT_EQ(test_support::str(b), "ello");
  ASSERT_TRUE(ir::interp_const_slice(&m, text + 5, 0, &b));
  EXPECT_EQ(b.len, 0u);
  ASSERT_TRUE(ir::interp_const_slice(&m, other, 2, &b));
  EXPECT_EQ(test_support::str(b), "xy");
  for (uint64_t bad : {text + 6, text + 1}) {
    EXPECT_FALSE(ir::interp_const_slice(&m, bad, 5, &b));
    EXPECT_EQ(b.ptr, nullptr);
    EXPECT_EQ(b.len, 0u);
  }
  EXPECT_FALSE(ir::interp_const_slice(&m, text & ~ir::kPtrConstBit, 1, &b));
  EXPECT_FALSE(ir::interp_const_slice(&m, ir::kPtrConstBit, 0, &b));
  EXPECT_FALSE(ir::interp_const_slice(&m, other + (1ull << 32), 0, &b));
  EXPECT_FALSE(ir::interp_const_slice(&m, text + ir::kPtrPoisoned, 0, &b));
  EXPECT_EQ(ir::interp_const_data_add(&m, 0, ir::kConstObjectLimit + 1), 0u);
  EXPECT_NE(ir::interp_const_data_add(&m, 0, ir::kConstObjectLimit), 0u);
}

// A machine whose tables are made by hand, for the calls that take one.
class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ir::interp_memory_init(&m.memory));
    ASSERT_TRUE(mem::buffer_init<uint64_t>(&m.values, ir::kInterpFirstValues));
    ASSERT_TRUE(mem::buffer_init<uint8_t>(&m.value_tags, ir::kInterpFirstValues + ir::kInterpTagSlack));
  }
  void TearDown() override {
    ir::interp_memory_free(&m.memory);
    mem::buffer_release(&m.values);
    mem::buffer_release(&m.value_tags);
  }
  ir::InterpMachine m{};
};

TEST_F(Tables, StringsFillTheConstantDataUpToOneMebibyte) {
  std::string big(ir::kConstDataLimit, 's');
  EXPECT_EQ(ir::interp_put_string(&m, test_support::bytes(big + "!")), 0u);
  EXPECT_EQ(m.memory.const_data.length, 0u);
  uint64_t p = ir::interp_put_string(&m, test_support::bytes(big));
  ASSERT_NE(p, 0u);
  EXPECT_EQ(p, ir::kPtrConstBit | (1ull << 32));
  EXPECT_EQ(ir::interp_put_string(&m, test_support::bytes("!")), 0u);
  EXPECT_EQ(m.memory.const_objects.length, 1u);
  // The empty string still fits and gets an object of its own.
  uint64_t empty = ir::interp_put_string(&m, test_support::bytes(""));
  EXPECT_EQ(empty, ir::kPtrConstBit | (2ull << 32));

  ir::InterpResult r{};
  r.words = 2;
  r.bytes = 1;
  r.word0 = ir::interp_pointer_add(p, 10);
  r.word1 = 3;
  mem::Bytes b{};
  ASSERT_TRUE(ir::interp_result_bytes(&m, &r, &b));
  EXPECT_EQ(test_support::str(b), "sss");
  r.bytes = 0;
  EXPECT_FALSE(ir::interp_result_bytes(&m, &r, &b));
  r.bytes = 1;
  r.words = 1;
  EXPECT_FALSE(ir::interp_result_bytes(&m, &r, &b));
}

TEST_F(Tables, FrameValueAreasOfEverySizeZeroTheirTagsInsideTheTable) {
  for (uint64_t start = 0; start < 9; start++) {
    for (uint64_t n = 0; n <= 64; n++) {
      m.values.length = start;
      m.value_tags.length = start;
      std::memset(m.value_tags.region.base, 0xFF, m.value_tags.capacity);
      ASSERT_TRUE(ir::interp_push_values(&m, n));
      EXPECT_EQ(m.values.length, start + n);
      EXPECT_EQ(m.value_tags.length, start + n);
      // Zeroing eight tags at a time stays inside the table.
      EXPECT_GE(m.value_tags.capacity, start + ((n + 7) & ~uint64_t{7}));
      EXPECT_GE(m.values.capacity, start + n);
      for (uint64_t i = start; i < start + n; i++) ASSERT_EQ(m.value_tags.region.base[i], 0u) << start << " " << n;
      // The tags below the frame are the caller's.
      if (start > 0) {
        EXPECT_EQ(m.value_tags.region.base[start - 1], 0xFFu);
      }
    }
  }
  // Growing past the first capacity keeps the slack.
  m.values.length = 0;
  m.value_tags.length = 0;
  for (int i = 0; i < 200; i++) ASSERT_TRUE(ir::interp_push_values(&m, 13));
  EXPECT_EQ(m.value_tags.length, 2600u);
  EXPECT_GE(m.value_tags.capacity, 2600u + ir::kInterpTagSlack);
}

// Frames of a loaded function: entry makes the slots dead until their `var`,
// a scope end kills the block's slots, return kills the rest.
TEST(InterpFrameSlots, SlotsLiveFromDeclarationToScopeEndOrReturn) {
  test_support::Program p;
  ASSERT_TRUE(p.collect("i32 f(i32 a) { i32 x = a; p := &x; { i32 z = 1; q := &z; } [3]u64 t; ret *p; }\n"));
  ASSERT_EQ(front::diagnostic_count(&p.st()->diagnostics), 0u);
  ir::InterpLimits limits{};
  ir::interp_limits_eval(&limits);
  ir::InterpMachine m{};
  ASSERT_TRUE(ir::interp_open(&m, p.st(), &limits));
  int32_t s = ir::interp_function_slot(&m, p.row("f"));
  ASSERT_GE(s, ir::kSlotFirstRecord);
  const ir::InterpFunction* f = ir::interp_function_at(&m, static_cast<uint32_t>(s - ir::kSlotFirstRecord));
  const ir::InterpVar* vars = ir::interp_vars_of(&m, f);
  // x, z and t live in slots: words 1, 1 and 3.
  ASSERT_EQ(f->memory_slots, 3u);
  EXPECT_EQ(f->memory_words, 5u);
  std::vector<uint32_t> slot_vars;
  for (uint32_t i = 0; i < f->var_count; i++) {
    if (vars[i].kind == ir::kVarMemory) slot_vars.push_back(i);
  }
  ASSERT_EQ(slot_vars.size(), 3u);
  const ir::InterpVar* x = &vars[slot_vars[0]];
  const ir::InterpVar* z = &vars[slot_vars[1]];
  const ir::InterpVar* t = &vars[slot_vars[2]];
  EXPECT_EQ(t->memory_offset, 16u);
  EXPECT_EQ(t->size, 24u);

  // Two frames of f, the second entered while the first runs.
  ASSERT_TRUE(ir::interp_enter_slots(&m, f));
  uint32_t outer = 0;
  ASSERT_TRUE(ir::interp_enter_slots(&m, f));
  uint32_t inner = 3;
  EXPECT_EQ(m.memory.slots.length, 6u);
  EXPECT_EQ(m.memory.slot_bytes.length, 80u);
  ir::InterpMemory* memory = &m.memory;
  InterpValue v{{42, 0}, {0, 0}};
  uint64_t inner_x = ir::interp_slot_pointer(inner, x->slot_index);
  uint64_t inner_z = ir::interp_slot_pointer(inner, z->slot_index);
  uint64_t inner_t = ir::interp_slot_pointer(inner, t->slot_index);
  // Before its `var` a slot is dead.
  EXPECT_EQ(ir::interp_store(memory, inner_x, 1, kU32, &v), ir::kFaultDangling);
  ir::interp_slot_alive(memory, inner, x->slot_index);
  ir::interp_slot_alive(memory, inner, z->slot_index);
  EXPECT_EQ(ir::interp_store(memory, inner_x, 1, kU32, &v), 0u);
  EXPECT_EQ(ir::interp_store(memory, inner_z, 1, kU32, &v), 0u);
  // The block of z ends: z dies, x stays.
  ir::interp_scope_end(&m, f, inner, z->scope_position);
  EXPECT_EQ(ir::interp_load(memory, inner_z, 1, kU32, &v), ir::kFaultDangling);
  EXPECT_EQ(ir::interp_load(memory, inner_x, 1, kU32, &v), 0u);
  EXPECT_EQ(v.word[0], 42u);
  // t, declared after the block, comes alive with its own `var`.
  EXPECT_GE(t->scope_position, z->scope_position);
  EXPECT_GT(z->scope_position, x->scope_position);
  ir::interp_slot_alive(memory, inner, t->slot_index);
  EXPECT_EQ(ir::interp_store(memory, ir::interp_pointer_add(inner_t, 16), 1, kWord, &v), 0u);
  EXPECT_EQ(ir::interp_store(memory, ir::interp_pointer_add(inner_t, 24), 1, kU8, &v), ir::kFaultBounds);
  // zerov of t clears its words and their tags.
  InterpValue pointer{{inner_x, 0}, {1, 0}};
  ASSERT_EQ(ir::interp_store(memory, inner_t, 1, kWord, &pointer), 0u);
  ir::interp_zero_slot(memory, inner, t);
  for (uint64_t off : {0, 8, 16}) {
    ASSERT_EQ(ir::interp_load(memory, ir::interp_pointer_add(inner_t, off), 1, kWord, &v), 0u);
    EXPECT_EQ(v.word[0], 0u);
    EXPECT_EQ(v.tag[0], 0u);
  }
  // Return: the inner frame's memory goes back, its pointers dangle for good.
  ir::interp_kill_slots(memory, inner, f->memory_slots);
  EXPECT_EQ(m.memory.slot_bytes.length, 40u);
  EXPECT_EQ(m.memory.shadow.length, 5u);
  EXPECT_EQ(ir::interp_load(memory, inner_x, 1, kU32, &v), ir::kFaultDangling);
  ir::interp_slot_alive(memory, outer, x->slot_index);
  EXPECT_EQ(ir::interp_load(memory, ir::interp_slot_pointer(outer, x->slot_index), 1, kU32, &v), 0u);
  ir::interp_close(&m);
}

}  // namespace
}  // namespace ir_interp_memory_test
