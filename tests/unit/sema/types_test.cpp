/*
 * Checks the type table, which turns a kind and two numbers, a and b, into one id per distinct
 * type, and the answers derived from such ids: text, size, alignment and function parameters. Each
 * test but the last builds a TypeState and interns into it; new ids follow the 15 built-in ones in
 * order of first use, so an added intern call shifts the ids expected after it. The fork tests
 * copy a frozen state byte for byte and must call fork_types on the copy before interning there.
 * The last test collects a two-file program, since records and enums come from declarations.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "program.h"
#include "sema/compile_state.h"
#include "sema/types.h"

namespace sema_types_test {
namespace {

using namespace sema;
using test_support::Program;

// A state that holds nothing but a type table.
struct TypeState {
  // The destructor body runs before the members are destroyed, so free_types still works on a live
  // state and the struct itself goes afterwards.
  std::unique_ptr<sema::CompileState> st{new sema::CompileState};
  TypeState() {
    // Zeroing comes before type_table_init, so fields outside the table, such as wasm32, read as 0
    // until a test sets them.
    std::memset(static_cast<void*>(st.get()), 0, sizeof *st);
    EXPECT_TRUE(type_table_init(st.get()));
  }
  ~TypeState() { free_types(st.get()); }
  sema::CompileState* operator->() { return st.get(); }
  sema::CompileState* get() { return st.get(); }
  std::string text(TypeId t) {
    mem::Buffer out{};
    type_text(st.get(), t, false, &out);
    // The string is built from base and length, so no terminating zero is needed. The copy must be
    // made before buffer_release gives the bytes back.
    std::string s(reinterpret_cast<const char*>(out.region.base), out.length);
    mem::buffer_release(&out);
    return s;
  }
};

TEST(TypeTable, BuiltinsAreFixedAndNeverHashed) {
  TypeState s;
  EXPECT_EQ(s->types.count, 15u);
  // Id 0 is nul and id 1 is bool. Ids 2 to 11 are the integers with a running from 0 to 9, and ids
  // 12 to 14 the floats with a from 0 to 2. So i64, with a = 3, has id 5.
  const TypeKind kinds[15] = {TypeKind::Nul, TypeKind::Bool, TypeKind::Int, TypeKind::Int, TypeKind::Int,
                              TypeKind::Int, TypeKind::Int, TypeKind::Int, TypeKind::Int, TypeKind::Int,
                              TypeKind::Int, TypeKind::Int, TypeKind::Float, TypeKind::Float, TypeKind::Float};
  for (TypeId id = 0; id < 15; id++) EXPECT_EQ(type_kind(s.get(), id), kinds[id]) << id;
  EXPECT_EQ(type_a(s.get(), kTypeUsz), 9u);
  EXPECT_EQ(type_a(s.get(), kTypeF64), 2u);
  EXPECT_EQ(intern_type(s.get(), TypeKind::Int, 3, 0), kTypeI64);
  // A built-in ignores the numbers that mean nothing to it: b for integers, both a and b for nul
  // and bool. Otherwise a stray value would create a second i64.
  EXPECT_EQ(intern_type(s.get(), TypeKind::Int, 3, 7), kTypeI64);
  EXPECT_EQ(intern_type(s.get(), TypeKind::Float, 2, 0), kTypeF64);
  EXPECT_EQ(intern_type(s.get(), TypeKind::Nul, 7, 9), kTypeNul);
  EXPECT_EQ(intern_type(s.get(), TypeKind::Bool, 1, 1), kTypeBool);
  EXPECT_EQ(s->types.count, 15u);
  // Built-in ids are answered without touching the hash slots. A slot value of 0 can therefore
  // mean empty, because nul, whose id is 0, is never stored in one.
  for (uint64_t i = 0; i < s->types.slot_capacity; i++) EXPECT_EQ(s->types.slots[i], 0u);
}

TEST(TypeTable, InterningIsIdempotentAndDistinguishesEveryField) {
  TypeState s;
  TypeId p = intern_type(s.get(), TypeKind::Ptr, kTypeI32, 0);
  EXPECT_EQ(p, 15u);
  EXPECT_EQ(intern_type(s.get(), TypeKind::Ptr, kTypeI32, 0), p);
  TypeId a4 = intern_type(s.get(), TypeKind::Array, kTypeI32, 4);
  TypeId a5 = intern_type(s.get(), TypeKind::Array, kTypeI32, 5);
  TypeId s4 = intern_type(s.get(), TypeKind::Slice, kTypeI32, 0);
  TypeId p8 = intern_type(s.get(), TypeKind::Ptr, kTypeI8, 0);
  // Each pair here differs in kind, a or b, so a lookup that skipped one of the three when
  // comparing would merge two ids and make the set smaller than 5.
  std::set<TypeId> ids{p, a4, a5, s4, p8};
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(s->types.count, 20u);
  EXPECT_EQ(intern_type(s.get(), TypeKind::Array, kTypeI32, 5), a5);
  // The three columns are parallel and indexed by id, so each must be as long as count, built-ins
  // included.
  EXPECT_EQ(s->types.kinds.length, 20u);
  EXPECT_EQ(s->types.a.length, 20u);
  EXPECT_EQ(s->types.b.length, 20u);
}

// At most half of the slots may be filled. With 256 slots, 128 hashed types just fit, as 2 * 128 =
// 256, while the 129th would need 258 and forces the step to 512. The 15 built-ins do not count
// towards this.
TEST(TypeTable, SlotsDoubleAtThe129thHashedType) {
  TypeState s;
  for (uint32_t i = 0; i < 128; i++) intern_type(s.get(), TypeKind::Array, kTypeU8, i + 1);
  EXPECT_EQ(s->types.slot_capacity, 256u);
  TypeId last = intern_type(s.get(), TypeKind::Array, kTypeU8, 129);
  EXPECT_EQ(s->types.slot_capacity, 512u);
  // The mask is the capacity less one, which only works as a mask while the capacity is a power of
  // two.
  EXPECT_EQ(s->types.slot_mask, 511u);
  // Every type is still found after the rehash, and nothing was added twice.
  for (uint32_t i = 0; i < 129; i++) EXPECT_EQ(intern_type(s.get(), TypeKind::Array, kTypeU8, i + 1), 15 + i);
  EXPECT_EQ(last, 15u + 128);
  EXPECT_EQ(s->types.count, 15u + 129);
  // Many more, to go through several doublings.
  for (uint32_t i = 0; i < 5000; i++) intern_type(s.get(), TypeKind::Ptr, 15 + (i % 129), i % 7);
  // 129 and 7 share no factor, so the 5000 rounds form 129 * 7 = 903 distinct pairs and later
  // rounds only find types again. This second pass adds nothing; it reads a and b back to show
  // that the columns survived the growth.
  for (uint32_t i = 0; i < 5000; i++) {
    TypeId id = intern_type(s.get(), TypeKind::Ptr, 15 + (i % 129), i % 7);
    EXPECT_EQ(type_a(s.get(), id), 15 + (i % 129));
    EXPECT_EQ(type_b(s.get(), id), i % 7);
  }
  EXPECT_LE(2 * (s->types.count - 15), s->types.slot_capacity);
}

// A reservation for n more ids keeps ids and lookups as they were, and the
// n ids that follow move none of the table's regions: neither its three
// columns nor its slots grow. Past the reservation the table grows as
// before. The reservations are taken with some types already interned, so
// that the slots they move must carry those along.
TEST(TypeTable, ReservedRoomTakesItsTypesWithoutGrowing) {
  // With 100 types in place, n = 1 fits the first 256 slots, as 2 * 101 = 202, but n = 100 needs
  // room for 2 * 200 = 400 and makes the slots move at once. n = 0 must succeed too.
  for (uint64_t n : {0u, 1u, 100u, 113u, 114u, 1000u, 3000u}) {
    TypeState s;
    for (uint32_t i = 0; i < 100; i++) intern_type(s.get(), TypeKind::Array, kTypeU8, i + 1);
    ASSERT_TRUE(type_table_reserve(s.get(), n)) << n;
    EXPECT_LE(2 * (s->types.count + n - 15), s->types.slot_capacity) << n;
    for (uint32_t i = 0; i < 100; i++) EXPECT_EQ(intern_type(s.get(), TypeKind::Array, kTypeU8, i + 1), 15 + i) << n;
    // The addresses are taken after the reservation, which may itself move the regions. From here
    // on, only the n promised types go in before they are compared.
    const uint8_t* kinds = s->types.kinds.region.base;
    const uint8_t* as = s->types.a.region.base;
    const uint8_t* bs = s->types.b.region.base;
    const uint32_t* slots = s->types.slots;
    uint64_t capacity = s->types.slot_capacity;
    for (uint32_t i = 0; i < n; i++) {
      // The first free id is 15 + 100 = 115, and b = i makes each pointer type distinct, so
      // exactly n ids are used up.
      EXPECT_EQ(intern_type(s.get(), TypeKind::Ptr, kTypeI32, i), 115 + i) << n;
    }
    EXPECT_EQ(s->types.kinds.region.base, kinds) << n;
    EXPECT_EQ(s->types.a.region.base, as) << n;
    EXPECT_EQ(s->types.b.region.base, bs) << n;
    EXPECT_EQ(s->types.slots, slots) << n;
    EXPECT_EQ(s->types.slot_capacity, capacity) << n;
    // Everything is still found, and more types still go in.
    for (uint32_t i = 0; i < 100; i++) EXPECT_EQ(intern_type(s.get(), TypeKind::Array, kTypeU8, i + 1), 15 + i) << n;
    for (uint32_t i = 0; i < n; i++) EXPECT_EQ(intern_type(s.get(), TypeKind::Ptr, kTypeI32, i), 115 + i) << n;
    // b = i keeps all 700 slices distinct although a repeats every 100 rounds. The final count is
    // 15 + 100 + n + 700 = 815 + n.
    for (uint32_t i = 0; i < 700; i++) intern_type(s.get(), TypeKind::Slice, 15 + i % 100, i);
    for (uint32_t i = 0; i < 700; i++) {
      TypeId id = intern_type(s.get(), TypeKind::Slice, 15 + i % 100, i);
      EXPECT_EQ(id, 115 + n + i) << n;
    }
    EXPECT_EQ(s->types.count, 815 + n);
    EXPECT_LE(2 * (s->types.count - 15), s->types.slot_capacity);
  }
}

TEST(TypeTable, ForkSharesTheFrozenBaseAndResetsToIt) {
  TypeState s;
  TypeId ptr = intern_type(s.get(), TypeKind::Ptr, kTypeI32, 0);
  TypeId arr = intern_type(s.get(), TypeKind::Array, kTypeF32, 3);
  // Freezing records how many ids belong to the shared base: 15 built-ins and the two types above,
  // 17 in all.
  freeze_types(s.get());
  EXPECT_EQ(s->types.base_count, 17u);

  sema::CompileState copy;
  // The byte copy still points at the regions of the frozen state. Interning into it before
  // fork_types would write into slots that both states use.
  std::memcpy(static_cast<void*>(&copy), s.get(), sizeof copy);
  ASSERT_TRUE(fork_types(&copy));
  // Ids below this one are looked up through the base, and ids from 17 on through the fork's own
  // slots.
  EXPECT_EQ(type_first_hashed(&copy), 17u);
  // A base type is found without adding anything.
  EXPECT_EQ(intern_type(&copy, TypeKind::Ptr, kTypeI32, 0), ptr);
  EXPECT_EQ(intern_type(&copy, TypeKind::Array, kTypeF32, 3), arr);
  EXPECT_EQ(copy.types.count, 17u);
  EXPECT_TRUE(reset_types(&copy));  // nothing to drop
  EXPECT_EQ(copy.types.count, 17u);

  TypeId a = intern_type(&copy, TypeKind::Slice, kTypeU8, 0);
  // A fork type may refer to another fork type: here a is id 17. Both have to vanish together at
  // the reset, or b would point at an id that has been given out anew.
  TypeId b = intern_type(&copy, TypeKind::Ptr, a, 0);
  EXPECT_EQ(a, 17u);
  EXPECT_EQ(b, 18u);
  EXPECT_EQ(type_kind(&copy, b), TypeKind::Ptr);
  // The frozen state does not see the fork's types.
  EXPECT_EQ(s->types.count, 17u);

  ASSERT_TRUE(reset_types(&copy));
  EXPECT_EQ(copy.types.count, 17u);
  EXPECT_EQ(copy.types.kinds.length, 17u);
  // After a reset the first new type takes the first free id again, and a
  // type of before the reset is new again.
  TypeId c = intern_type(&copy, TypeKind::Ptr, kTypeU16, 0);
  EXPECT_EQ(c, 17u);
  // The slice had id 17 before the reset. A slot left uncleared would still return 17, which now
  // belongs to c.
  EXPECT_EQ(intern_type(&copy, TypeKind::Slice, kTypeU8, 0), 18u);
  // The copy has no TypeState around it, so it is freed by hand, and before s, whose base it
  // shares, goes out of scope.
  free_types(&copy);
}

TEST(TypeTable, ForkGrowsAtThe129thTypeAndResetsToSmallSlots) {
  TypeState s;
  for (uint32_t i = 0; i < 40; i++) intern_type(s.get(), TypeKind::Array, kTypeI16, i + 1);
  freeze_types(s.get());
  sema::CompileState copy;
  std::memcpy(static_cast<void*>(&copy), s.get(), sizeof copy);
  ASSERT_TRUE(fork_types(&copy));
  // Only the fork's own types count towards its limit. With the 40 base types included, 168 would
  // be past the 128 that 256 slots allow.
  for (uint32_t i = 0; i < 128; i++) intern_type(&copy, TypeKind::Array, kTypeI64, i + 1);
  EXPECT_EQ(copy.types.slot_capacity, 256u);
  intern_type(&copy, TypeKind::Array, kTypeI64, 129);
  EXPECT_EQ(copy.types.slot_capacity, 512u);
  // Base types are still found through the base slots.
  for (uint32_t i = 0; i < 40; i++) EXPECT_EQ(intern_type(&copy, TypeKind::Array, kTypeI16, i + 1), 15 + i);
  ASSERT_TRUE(reset_types(&copy));
  EXPECT_EQ(copy.types.slot_capacity, 256u);
  EXPECT_EQ(copy.types.count, 55u);
  // The reset has to leave each slot empty, since a leftover id of 55 or more would lie beyond the
  // shortened columns.
  for (uint64_t i = 0; i < 256; i++) EXPECT_EQ(copy.types.slots[i], 0u);
  EXPECT_EQ(intern_type(&copy, TypeKind::Array, kTypeI64, 77), 55u);
  // The frozen base kept its own slots.
  EXPECT_EQ(s->types.slot_capacity, 256u);
  free_types(&copy);
}

TEST(TypeTable, FunctionTypesShareParameterCells) {
  TypeState s;
  // Parameters form a chain linked backwards: a is the parameter's type, b the cell before it, and
  // 0 ends the chain. A function type holds its result in a and the last cell in b, so f and g can
  // share all three cells.
  TypeId c1 = intern_type(s.get(), TypeKind::Param, kTypeI32, 0);
  TypeId c2 = intern_type(s.get(), TypeKind::ParamWr, kTypeF64, c1);
  TypeId c3 = intern_type(s.get(), TypeKind::ParamOut, kTypeBool, c2);
  TypeId f = intern_fn_type(s.get(), kTypeI32, c3);
  TypeId g = intern_fn_type(s.get(), kTypeNul, c3);
  EXPECT_NE(f, g);
  EXPECT_EQ(type_b(s.get(), g), c3);
  EXPECT_TRUE(is_fn_type(s.get(), f));
  EXPECT_FALSE(is_fn_type(s.get(), c3));
  EXPECT_FALSE(is_fn_type(s.get(), kTypeNul));
  EXPECT_EQ(fn_param_count(s.get(), f), 3u);
  // The chain starts at the last parameter, so parameter 0 of 3 is found two links back from c3.
  // The caller passes the count, here 3, along with the index.
  EXPECT_EQ(fn_param_type_cell(s.get(), f, 0, 3), c1);
  EXPECT_EQ(fn_param_type_cell(s.get(), f, 1, 3), c2);
  EXPECT_EQ(fn_param_type_cell(s.get(), f, 2, 3), c3);
  EXPECT_EQ(s.text(f), "i32 fn(i32, wr f64, out bool)");
  TypeId none = intern_fn_type(s.get(), kTypeNul, 0);
  EXPECT_EQ(fn_param_count(s.get(), none), 0u);
  EXPECT_EQ(s.text(none), "nul fn()");
}

TEST(TypeTable, Texts) {
  TypeState s;
  TypeId i32_to_i32 = intern_fn_type(s.get(), kTypeI32, intern_type(s.get(), TypeKind::Param, kTypeI32, 0));
  // A function type is put in parentheses under a pointer, slice or array: "*u8 fn()" returns a
  // pointer, while "*(i32 fn(i32))" is one. Vec and Mask hold an element code, the built-in id
  // less 2, so 11 is f32 (id 13). A mask uses the unsigned code of its width, 7 for m32, and a
  // lane count of 0 prints as w.
  struct Case {
    TypeId id;
    const char* text;
  } cases[] = {
      {kTypeNul, "nul"},
      {kTypeBool, "bool"},
      {kTypeIsz, "isz"},
      {kTypeF16, "f16"},
      {intern_type(s.get(), TypeKind::Ptr, kTypeNul, 0), "*nul"},
      {intern_type(s.get(), TypeKind::Slice, kTypeU8, 0), "[]u8"},
      {intern_type(s.get(), TypeKind::Array, intern_type(s.get(), TypeKind::Array, kTypeF32, 2), 4), "[4][2]f32"},
      {intern_type(s.get(), TypeKind::Ptr, i32_to_i32, 0), "*(i32 fn(i32))"},
      {intern_type(s.get(), TypeKind::Slice, i32_to_i32, 0), "[](i32 fn(i32))"},
      {intern_type(s.get(), TypeKind::Array, i32_to_i32, 3), "[3](i32 fn(i32))"},
      {intern_fn_type(s.get(), intern_type(s.get(), TypeKind::Ptr, kTypeU8, 0), 0), "*u8 fn()"},
      {intern_type(s.get(), TypeKind::Vec, 11, 4), "f32x4"},
      {intern_type(s.get(), TypeKind::Vec, 11, 0), "f32xw"},
      {intern_type(s.get(), TypeKind::Mask, 7, 4), "m32x4"},
      {intern_type(s.get(), TypeKind::Mask, 5, 0), "m8xw"},
      {intern_type(s.get(), TypeKind::Vec, 0, 16), "i8x16"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.text(c.id), c.text);
}

TEST(TypeTable, SizesAndAlignments) {
  TypeState s;
  auto size = [&](TypeId t) { return size_of_type(s.get(), t); };
  auto align = [&](TypeId t) { return align_of_type(s.get(), t); };
  TypeId ptr = intern_type(s.get(), TypeKind::Ptr, kTypeI32, 0);
  TypeId slice = intern_type(s.get(), TypeKind::Slice, kTypeI32, 0);
  // This is an array of three f32 despite its name; the three-lane vector is v3 below.
  TypeId f32x3 = intern_type(s.get(), TypeKind::Array, kTypeF32, 3);
  TypeId fn = intern_fn_type(s.get(), kTypeNul, 0);
  TypeId f32xw = intern_type(s.get(), TypeKind::Vec, 11, 0);
  TypeId i8xw = intern_type(s.get(), TypeKind::Vec, 0, 0);
  TypeId f64xw = intern_type(s.get(), TypeKind::Vec, 12, 0);
  TypeId m16x8 = intern_type(s.get(), TypeKind::Mask, 6, 8);
  TypeId v3 = intern_type(s.get(), TypeKind::Vec, 11, 3);
  // The same ids are measured for both targets, so sizes must be worked out from the current
  // wasm32 value on each call. Only pointer-sized types change: a slice is two such words, 16
  // bytes or 8.
  for (uint8_t wasm32 = 0; wasm32 < 2; wasm32++) {
    s->wasm32 = wasm32;
    uint64_t p = wasm32 ? 4 : 8;
    EXPECT_EQ(size(kTypeNul), 0u);
    EXPECT_EQ(align(kTypeNul), 1u);
    EXPECT_EQ(size(kTypeBool), 1u);
    EXPECT_EQ(size(kTypeUsz), p);
    EXPECT_EQ(align(kTypeIsz), p);
    EXPECT_EQ(size(kTypeI64), 8u);
    EXPECT_EQ(size(kTypeF16), 2u);
    EXPECT_EQ(size(ptr), p);
    EXPECT_EQ(align(ptr), p);
    EXPECT_EQ(size(slice), 2 * p);
    EXPECT_EQ(align(slice), p);
    EXPECT_EQ(size(fn), p);
    EXPECT_EQ(size(f32x3), 12u);
    EXPECT_EQ(align(f32x3), 4u);
  }
  // A lane count of 0 stands for as many lanes as fill 32 bytes: 8 of f32, 32 of i8, 4 of f64.
  // Alignment follows the element, not the whole vector. These checks run with wasm32 still 1 from
  // the loop.
  EXPECT_EQ(element_count(s.get(), f32xw), 8u);
  EXPECT_EQ(element_count(s.get(), i8xw), 32u);
  EXPECT_EQ(element_count(s.get(), f64xw), 4u);
  for (TypeId w : {f32xw, i8xw, f64xw}) EXPECT_EQ(size(w), 32u);
  EXPECT_EQ(align(f32xw), 4u);
  EXPECT_EQ(align(i8xw), 1u);
  EXPECT_EQ(size(m16x8), 16u);
  EXPECT_EQ(align(m16x8), 2u);
  EXPECT_EQ(size(v3), 12u);
  EXPECT_EQ(align(v3), 4u);
  // A parameter cell does not take the size of the type it carries: i64 is 8 bytes, the cell 4.
  EXPECT_EQ(size(intern_type(s.get(), TypeKind::Param, kTypeI64, 0)), 4u);
}

TEST(TypeTable, ArraySizesSaturateInsteadOfWrapping) {
  EXPECT_EQ(sat_mul(0, ~0ull), 0u);
  EXPECT_EQ(sat_mul(~0ull, 0), 0u);
  EXPECT_EQ(sat_mul(1ull << 32, 1ull << 31), 1ull << 63);
  EXPECT_EQ(sat_mul(1ull << 32, 1ull << 32), ~0ull);
  // 3 * 0x5555555555555555 is exactly 2^64 - 1, so the exact and the saturated result coincide.
  // One less in the second factor gives 2^64 - 4, which must come back unchanged.
  EXPECT_EQ(sat_mul(3, 0x5555555555555555ull), ~0ull);
  EXPECT_EQ(sat_mul(3, 0x5555555555555554ull), 0xfffffffffffffffcull);
  TypeState s;
  // [2^32][2^32]u64 would wrap to 0 in 64 bits; [2^28][2^32]u64 is exact.
  TypeId a = intern_type(s.get(), TypeKind::Array, kTypeU64, 0x80000000u);
  // a is 2^31 * 8 = 2^34 bytes, so b is 2^28 * 2^34 = 2^62 and still exact. c would be 2^31 * 2^34
  // = 2^65 and stops at the maximum, and d, built on c, has to stay there.
  TypeId b = intern_type(s.get(), TypeKind::Array, a, 1u << 28);
  TypeId c = intern_type(s.get(), TypeKind::Array, a, 0x80000000u);
  TypeId d = intern_type(s.get(), TypeKind::Array, c, 0xffffffffu);
  EXPECT_EQ(size_of_type(s.get(), a), 1ull << 34);
  EXPECT_EQ(size_of_type(s.get(), b), 1ull << 62);
  EXPECT_EQ(size_of_type(s.get(), c), ~0ull);
  EXPECT_EQ(size_of_type(s.get(), d), ~0ull);
  EXPECT_TRUE(needs_record_layout(s.get(), kTypeNul) == false);
  EXPECT_FALSE(needs_record_layout(s.get(), d));
}

TEST(TypeTable, RecordTypesByNameAndQualified) {
  Program p;
  ASSERT_TRUE(p.collect({{"main.zr", "use geo;\nrec Local { i32 x; }\n"},
                         {"geo.zr", "pub rec Point { i32 x; i32 y; }\npub enum Side { Left, Right }\n"}}));
  EXPECT_EQ(p.messages_text(), "");
  sema::CompileState* st = p.st();
  // The type column is indexed by declaration row, and the 1 selects geo.zr, the second file in
  // the list counted from 0.
  TypeId point = st->decls.recs.type[p.row("Point", 1)];
  TypeId side = st->decls.enums.type[p.row("Side", 1)];
  EXPECT_EQ(p.type_text(point), "Point");
  EXPECT_EQ(p.type_text(point, true), "geo.Point");
  EXPECT_EQ(p.type_text(side, true), "geo.Side");
  EXPECT_EQ(p.type_text(p.record_type("Local"), true), "main.Local");
  TypeId arr = intern_type(st, TypeKind::Array, point, 2);
  EXPECT_EQ(p.type_text(intern_type(st, TypeKind::Ptr, arr, 0), true), "*[2]geo.Point");
  // An array of records needs the record's layout for its own size, here 2 * (4 + 4) = 16 bytes. A
  // pointer ends that dependency, since its size is the same whatever it points at.
  EXPECT_TRUE(needs_record_layout(st, arr));
  EXPECT_TRUE(needs_record_layout(st, point));
  EXPECT_FALSE(needs_record_layout(st, intern_type(st, TypeKind::Ptr, point, 0)));
  EXPECT_EQ(size_of_type(st, side), 4u);
  EXPECT_EQ(align_of_type(st, side), 4u);
  EXPECT_EQ(size_of_type(st, arr), 16u);
}

}  // namespace
}  // namespace sema_types_test
