// The function context: private state copies and their diagnostics, the
// merge back into the program, type texts in messages, the []u8 cache, type
// classes and sizes, the emission operations and the local-name table.
#include <gtest/gtest.h>

#include "check/fn_ctx.h"
#include "checker.h"
#include "front/diagnostics.h"
#include "sema/diag.h"

namespace check_fn_ctx_test {
namespace {

using check::IrOpcode;
using core_test::Checker;

// A byte copy that shared the original's diagnostic Buffers would let a
// growth in the copy release regions the original still reads (ASan catches
// that); the copy must have Buffers of its own, and freeing the context must
// leave the original's alone.
TEST(PrivateCopy, GetsFreshDiagnosticBuffersOfItsOwn) {
  Checker k;
  ASSERT_TRUE(k.load("i32 main() { ret 0; }\n"));
  sema::CompileState* original = k.program();
  uint32_t main_token = k.token("main");
  // The original needs message text of its own first, so that its region has an address to compare
  // with the copy's and to find unchanged after the copy has grown.
  sema::diag_error(original, 0, main_token, mem::lit("first"));
  const uint8_t* original_text = original->diagnostics.message_text.region.base;
  EXPECT_NE(k.copy()->diagnostics.message_text.region.base, original_text);
  EXPECT_NE(k.copy()->diagnostics.file_indexes.region.base, original->diagnostics.file_indexes.region.base);
  EXPECT_NE(k.copy()->scopes.locals.region.base, original->scopes.locals.region.base);
  // Many messages make every list of the copy grow several times.
  for (int i = 0; i < 5000; i++) check::error_at(k.ctx(), main_token, mem::lit("a message of some length"));
  EXPECT_EQ(front::diagnostic_count(&k.copy()->diagnostics), 5000u);
  EXPECT_EQ(front::diagnostic_count(&original->diagnostics), 1u);
  EXPECT_EQ(original->diagnostics.message_text.region.base, original_text);
  EXPECT_EQ(test_support::str(front::diagnostic_message(original, 0)), "first");
  // The original's store keeps working after the context is gone.
  check::fn_ctx_free(k.ctx());
  check::FnCtx again{};
  // A second context over the same copy shows that freeing the first left the copy fit for another
  // `fn_ctx_init`; the original takes a message while this one is alive.
  ASSERT_TRUE(check::fn_ctx_init(&again, k.copy()));
  sema::diag_error(original, 0, main_token, mem::lit("second"));
  EXPECT_EQ(front::diagnostic_count(&original->diagnostics), 2u);
  check::fn_ctx_free(&again);
  ASSERT_TRUE(check::fn_ctx_init(k.ctx(), k.copy()));
}

TEST(PrivateCopy, MergeAppendsEveryDiagnosticInOrderWithItsPosition) {
  Checker k;
  ASSERT_TRUE(k.load("i32 main() { ret 0; }\n"));
  sema::CompileState* original = k.program();
  uint32_t ret_token = k.token("ret");
  // With one row already in the original, the merged rows must land at 1 and 2 behind it and leave
  // row 0 alone.
  sema::diag_error(original, 0, ret_token, mem::lit("kept"));
  check::error_at(k.ctx(), ret_token, mem::lit("one"));
  check::unsupported_at(k.ctx(), k.token("0"), mem::lit("two"));
  ASSERT_TRUE(check::merge_function_diagnostics(original, k.copy()));
  ASSERT_EQ(front::diagnostic_count(&original->diagnostics), 3u);
  // Fetched after the merge because appending can move the buffer, and not used again once `later`
  // is added below.
  const uint32_t* positions = mem::buffer_u32s(&original->diagnostics.token_positions).ptr;
  EXPECT_EQ(test_support::str(front::diagnostic_message(original, 0)), "kept");
  EXPECT_EQ(test_support::str(front::diagnostic_message(original, 1)), "one");
  EXPECT_EQ(test_support::str(front::diagnostic_message(original, 2)),
            "not supported by the stage-0 backend yet: two");
  EXPECT_EQ(positions[1], ret_token);
  EXPECT_EQ(positions[2], k.token("0"));
  // A message begun afterwards in the program's store starts after the merged text.
  sema::diag_error(original, 0, ret_token, mem::lit("later"));
  EXPECT_EQ(test_support::str(front::diagnostic_message(original, 3)), "later");
}

TEST(Messages, TypePairsAreQualifiedOnlyWhenTheyPrintAlike) {
  Checker k;
  ASSERT_TRUE(k.load({{"main.zr", "use other;\nrec Point { i32 x; }\nrec Size { i32 w; }\ni32 main() { ret 0; }\n"},
                      {"other.zr", "pub rec Point { i32 y; }\n"}}));
  ASSERT_TRUE(k.check("main"));
  sema::CompileState* st = k.copy();
  // The record table lists main.zr's `Point` and `Size` first and then other.zr's `Point`, so rows
  // 0 and 2 print alike without a module name.
  uint32_t mine = st->decls.recs.type[0];
  uint32_t size = st->decls.recs.type[1];
  uint32_t theirs = st->decls.recs.type[2];
  uint32_t at = k.token("ret");
  check::report_expected_found(k.ctx(), at, mine, theirs);
  check::report_expected_found(k.ctx(), at, mine, size);
  check::report_expected_found(k.ctx(), at, sema::kTypeU8, sema::kTypeU32);
  std::vector<std::string> m = k.messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], "4:14: expected `main.Point`, found `other.Point`");
  EXPECT_EQ(m[1], "4:14: expected `Point`, found `Size`");
  EXPECT_EQ(m[2], "4:14: expected `u8`, found `u32`");
  check::error_text_type_text(k.ctx(), mem::lit("a `"), mine, mem::lit("` here"), at);
  check::error_text_token_text(k.ctx(), mem::lit("name `"), k.token("main"), mem::lit("`"), at);
  check::msg_begin(k.ctx());
  // INT64_MIN has no positive counterpart in an `int64_t`, so printing it cannot rest on a plain
  // signed negation.
  check::msg_signed(k.ctx(), INT64_MIN);
  check::msg_text(k.ctx(), mem::lit(" "));
  check::msg_number(k.ctx(), UINT64_MAX);
  check::msg_text(k.ctx(), mem::lit(" "));
  // The low word comes first, so {0, -1} is -1 * 2^64 + 0 = -18446744073709551616, which fits
  // neither 64-bit type.
  check::msg_constant(k.ctx(), consts::Int128{0, -1});
  check::msg_end(k.ctx(), at);
  m = k.messages();
  EXPECT_EQ(m[3], "4:14: a `Point` here");
  EXPECT_EQ(m[4], "4:14: name `main`");
  EXPECT_EQ(m[5], "4:14: -9223372036854775808 18446744073709551615 -18446744073709551616");
}

// Only an id of the frozen base may be cached: a fork's ids are dropped at
// every reset and handed out again for other types.
TEST(Types, SliceOfU8IsCachedOnlyFromTheFrozenBase) {
  {
    Checker k;
    // No declaration here mentions `[]u8`, so the type is made in the fork and its id is at or
    // above `base_count`.
    ASSERT_TRUE(k.load("i32 main() { ret 0; }\n"));
    ASSERT_TRUE(k.check("main"));
    uint32_t s = check::slice_type_of(k.ctx(), sema::kTypeU8);
    EXPECT_GE(s, k.copy()->types.base_count);
    EXPECT_EQ(k.ctx()->slice_u8, sema::kNoType);
    // The second check drops the fork's types. `*i64` is then asked for first and takes the id
    // `[]u8` had, so a cached `s` would now name a pointer type.
    ASSERT_TRUE(k.check("main"));
    uint32_t p = check::pointer_type_of(k.ctx(), sema::kTypeI64);
    EXPECT_EQ(p, s);  // the fork handed the same id out again
    uint32_t again = check::slice_type_of(k.ctx(), sema::kTypeU8);
    EXPECT_NE(again, p);
    EXPECT_EQ(sema::type_kind(k.copy(), again), sema::TypeKind::Slice);
  }
  {
    Checker k;
    // The parameter of `take` puts `[]u8` into the base, whose ids keep their meaning across
    // checks, so this one may be cached.
    ASSERT_TRUE(k.load("nul take([]u8 s) {}\ni32 main() { ret 0; }\n"));
    ASSERT_TRUE(k.check("main"));
    uint32_t s = check::slice_type_of(k.ctx(), sema::kTypeU8);
    EXPECT_LT(s, k.copy()->types.base_count);
    EXPECT_EQ(k.ctx()->slice_u8, s);
    ASSERT_TRUE(k.check("main"));
    EXPECT_EQ(check::slice_type_of(k.ctx(), sema::kTypeU8), s);
  }
}

TEST(Types, ClassesWordsAndSlots) {
  Checker k;
  // The slot column rounds bytes up to units of 8: `Three` is 12 bytes and needs 2 slots, `[5]u8`
  // needs 1, and `f32x4` with its 16 bytes needs exactly 2.
  ASSERT_TRUE(k.load("rec Three { i32 a; i32 b; i32 c; }\nenum E { a }\n"
                     "nul f([]u8 s, *i32 p, [5]u8 arr, E e, f32x4 v) {}\ni32 main() { ret 0; }\n"));
  ASSERT_TRUE(k.check("main"));
  check::FnCtx* c = k.ctx();
  const sema::ParamTable* params = &k.copy()->decls.params;
  // Parameters of different functions lie in one table. `first_param` gives the row of `s`, and
  // the other four follow in declaration order.
  uint32_t first = k.copy()->decls.fns.first_param[k.fn("f")];
  uint32_t slice = params->type[first], ptr = params->type[first + 1], arr = params->type[first + 2];
  uint32_t en = params->type[first + 3], vec = params->type[first + 4];
  uint32_t rec = k.copy()->decls.recs.type[0];
  // `words` counts the IR values that carry a value, `slots` its room in units of 8 bytes. A
  // memory aggregate is carried as one word, its address, whatever its size; `nul` carries none
  // but still counts one slot.
  struct Row {
    uint32_t type;
    check::ValueClass cls;
    uint32_t words;
    uint64_t slots;
    bool memory;
  };
  // Types share a class across kinds: `bool` with `u8`, `f16` with `u16`, enums and `f32` with
  // `u32`, `f64` and pointers with the 64-bit integers. `nul` has the memory class but is no
  // aggregate, so the class alone does not answer `is_memory_aggregate`.
  const Row rows[] = {
      {sema::kTypeNul, check::kClassMemory, 0, 1, false}, {sema::kTypeBool, check::kClassU8, 1, 1, false},
      {sema::kTypeI8, check::kClassI8, 1, 1, false},      {sema::kTypeI16, check::kClassI16, 1, 1, false},
      {sema::kTypeI32, check::kClassI32, 1, 1, false},    {sema::kTypeI64, check::kClassWord, 1, 1, false},
      {sema::kTypeIsz, check::kClassWord, 1, 1, false},   {sema::kTypeU8, check::kClassU8, 1, 1, false},
      {sema::kTypeU16, check::kClassU16, 1, 1, false},    {sema::kTypeU32, check::kClassU32, 1, 1, false},
      {sema::kTypeU64, check::kClassWord, 1, 1, false},   {sema::kTypeUsz, check::kClassWord, 1, 1, false},
      {sema::kTypeF16, check::kClassU16, 1, 1, false},    {sema::kTypeF32, check::kClassU32, 1, 1, false},
      {sema::kTypeF64, check::kClassWord, 1, 1, false},   {slice, check::kClassPair, 2, 2, false},
      {ptr, check::kClassWord, 1, 1, false},              {en, check::kClassU32, 1, 1, false},
      {rec, check::kClassMemory, 1, 2, true},             {arr, check::kClassMemory, 1, 1, true},
      {vec, check::kClassMemory, 1, 2, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(check::value_class(c, row.type), row.cls) << "type " << row.type;
    EXPECT_EQ(check::type_words(c, row.type), row.words) << "type " << row.type;
    EXPECT_EQ(check::type_slots(c, row.type), row.slots) << "type " << row.type;
    EXPECT_EQ(check::is_memory_aggregate(c, row.type), row.memory) << "type " << row.type;
  }
  EXPECT_TRUE(check::is_slice_type(c, slice));
  EXPECT_TRUE(check::is_pointer_type(c, ptr));
  EXPECT_EQ(check::type_element(c, ptr), sema::kTypeI32);
  EXPECT_TRUE(check::is_vector_or_mask_type(c, vec));
  EXPECT_FALSE(check::is_pointer_type(c, sema::kNoType));
}

TEST(Emission, LoadsStoresAndNormsFollowTheValueClass) {
  Checker k;
  ASSERT_TRUE(k.load("rec R { i64 a; }\nnul f([]u8 s, R r) {}\ni32 main() { ret 0; }\n"));
  ASSERT_TRUE(k.check("main"));
  check::FnCtx* c = k.ctx();
  check::ir_func_reset(c->ir);
  uint32_t first = k.copy()->decls.fns.first_param[k.fn("f")];
  uint32_t slice = k.copy()->decls.params.type[first];
  uint32_t rec = k.copy()->decls.params.type[first + 1];

  check::IrIndex addr = check::emit_addr_var(c, 0);
  EXPECT_EQ(check::emit_load(c, rec, 0), addr);  // a record stays its address
  EXPECT_EQ(c->ir->count, 2u);
  EXPECT_EQ(c->simplify_work, 0u);
  check::IrIndex load = check::emit_load(c, slice, 0);
  EXPECT_EQ(check::ir_opcode(c->ir, load), IrOpcode::Load);
  EXPECT_EQ(check::ir_op(c->ir, load)->flags, 0x80);
  // A pair takes two neighbouring entries, and `cur` and `cur_hi` must name both; together they
  // add one unit of `simplify_work`.
  EXPECT_EQ(c->cur, load);
  EXPECT_EQ(c->cur_hi, load + 1);
  EXPECT_EQ(check::ir_opcode(c->ir, load + 1), IrOpcode::Hi);
  EXPECT_EQ(c->simplify_work, 1u);

  uint64_t before = c->ir->count;
  // A full word, a pair and a record held by address have no narrow value to normalise, so none of
  // these appends anything.
  check::emit_norm(c, sema::kTypeI64);
  check::emit_norm(c, slice);
  check::emit_norm(c, rec);
  EXPECT_EQ(c->ir->count, before);
  // A 64-bit constant is split over two fields: 0xffffffff00000001 gives `aux` 0xffffffff for the
  // upper half and `imm` 1 for the lower.
  check::IrIndex v = check::emit_const(c, 0xffffffff00000001ull);
  EXPECT_EQ(check::ir_op(c->ir, v)->aux, 0xffffffffu);
  EXPECT_EQ(check::ir_op(c->ir, v)->imm, 1u);
  // `i8` is narrower than a word, so a `Norm` is appended: class 2 in the upper four bits of 0x20,
  // the constant as its operand, and itself as the new current value.
  check::emit_norm(c, sema::kTypeI8);
  EXPECT_EQ(check::ir_opcode(c->ir, c->cur), IrOpcode::Norm);
  EXPECT_EQ(check::ir_op(c->ir, c->cur)->flags, 0x20);
  EXPECT_EQ(check::ir_op(c->ir, c->cur)->x, v);

  // `f64` and `i64` share the word class, so the class in the flags cannot tell them apart;
  // `float_uses` records the float, and the two loads below must raise it by one, not two.
  uint32_t floats = c->ir->float_uses;
  check::emit_load_var(c, 1, sema::kTypeF64, check::kFlagKeepPrevious);
  // 0x71 is word class 7 in the upper bits with `kFlagKeepPrevious` in the low ones.
  EXPECT_EQ(check::ir_op(c->ir, c->cur)->flags, 0x71);
  check::emit_load_var(c, 1, sema::kTypeI64, 0);
  EXPECT_EQ(c->ir->float_uses, floats + 1);
  check::IrIndex rod = check::emit_rodata(c, 8, 5);
  EXPECT_EQ(c->cur, rod);
  EXPECT_EQ(c->cur_hi, rod + 1);
  check::IrIndex st = check::emit_store_var(c, 2, slice, rod, rod + 1);
  EXPECT_EQ(check::ir_op(c->ir, st)->flags, 0x80);
  EXPECT_EQ(check::ir_op(c->ir, st)->y, rod + 1);
  EXPECT_EQ(c->cur, rod);  // a store leaves the current value

  // Set by hand in place of declared locals. A scope already at height 3 emits nothing; going down
  // to 1 appends an entry with the new height. `before` is the old count and so that entry's
  // index.
  c->frame_slots = 3;
  before = c->ir->count;
  check::emit_scope(c, 3);
  EXPECT_EQ(c->ir->count, before);
  check::emit_scope(c, 1);
  EXPECT_EQ(check::ir_op(c->ir, static_cast<uint32_t>(before))->imm, 1u);
  EXPECT_EQ(c->frame_slots, 1);
}

// Lookups above 16 locals go through the scope index; they must find the
// same newest entry a scan would, after the stack was cut back too.
TEST(Locals, LookupsAgreeBelowAndAboveTheIndexThreshold) {
  // Twenty locals pass the limit of 16, and `ret v3` supplies a second `v3` token for the
  // shadowing entry.
  std::string body;
  for (int i = 0; i < 20; i++) body += "  i32 v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  Checker k;
  ASSERT_TRUE(k.load("i32 main() {\n" + body + "  ret v3;\n}\n"));
  ASSERT_TRUE(k.check("main"));
  check::FnCtx* c = k.ctx();
  // Re-declare by hand: check_function's block popped its locals.
  for (int i = 0; i < 20; i++) {
    uint32_t tok = k.token("v" + std::to_string(i));
    ASSERT_TRUE(check::declare_local(c, tok, sema::kTypeI32, static_cast<uint32_t>(i), 0, 0, 0, -1));
  }
  uint32_t v3 = k.token("v3");
  // Searching from behind the declaration finds the `v3` of the `ret`.
  uint32_t v3_use = k.token("v3", v3 + 1);
  // Entry 20 now hides entry 3; variable 99 tells them apart.
  ASSERT_TRUE(check::declare_local(c, v3_use, sema::kTypeI64, 99, 0, 0, 0, -1));
  int32_t found = check::lookup_local(c, v3);
  ASSERT_EQ(found, 20);
  EXPECT_EQ(check::local_sym_at(c, static_cast<uint32_t>(found))->variable, 99u);
  // Cutting the length drops entries 10 to 20, among them the newer `v3` and `v15` at 15, and the
  // `v3` at 3 shows again. Dropped entries must not be returned, whatever the index still holds.
  k.copy()->scopes.locals.length = 10;
  found = check::lookup_local(c, v3);
  EXPECT_EQ(found, 3);
  EXPECT_EQ(check::lookup_local(c, k.token("v15")), -1);
  EXPECT_TRUE(check::local_name_declared(c, v3));
  EXPECT_FALSE(check::local_name_declared(c, k.token("main")));
  EXPECT_EQ(check::local_kind(c, 3), 0);
}

// Native checks never touch the wasm emitter's record, so fn_ctx_reset
// resets it only for wasm code: after every function below (each construct
// the checker also lowers for wasm: match, defer, loops, slices, records,
// enums, calls, function values, float folding) it is still as reset.
TEST(Reset, NativeChecksLeaveTheWasmRecordClear) {
  Checker k;
  ASSERT_TRUE(k.load("rec R { i64 a; [4]u8 b; }\n"
                     "enum Kind { low, high }\n"
                     "K :: 3;\n"
                     "nul g() {}\n"
                     "u32 pick(u32 x) {\n"
                     "  match x { 1, 2 { ret 7; } 4 { ret 8; } else { ret x; } }\n"
                     "}\n"
                     "i32 kinds(Kind k) { match k { .low { ret 1; } .high { ret 2; } } }\n"
                     "nul loops(wr R r, []u8 s) {\n"
                     "  defer g();\n"
                     "  for i in usz(0)..usz(K) { r.b[i] = s[i]; defer g(); if i == 1 { brk; } }\n"
                     "  u32 n = 0;\n"
                     "  for n < 9 { n += 1; if n == 3 { nxt; } }\n"
                     "  r.a = i64(s.len) + i64(size_of(R));\n"
                     "}\n"
                     "f64 floats(f64 x) { f32 y = f32(x); ret x * 2.5 + f64(y) - 1.0e3; }\n"
                     "u32 values() { *R p = nil; f := g; f(); Kind k = Kind.high; ret pick(u32(K)); }\n"
                     "i32 main() { ret 0; }\n"));
  // One context checks all six in turn without clearing the record for native code, so a write
  // would still show later. Testing inside the loop names the first function that makes one.
  for (const char* name : {"pick", "kinds", "loops", "floats", "values", "main"}) {
    EXPECT_TRUE(k.check(name)) << name << ::testing::PrintToString(k.messages());
    EXPECT_TRUE(wasmcode::wasm_fn_is_clear(&k.ctx()->wasm)) << name;
  }
}

}  // namespace
}  // namespace check_fn_ctx_test
