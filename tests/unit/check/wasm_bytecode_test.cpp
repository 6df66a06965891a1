// The wasm emission primitives: LEB128 forms, constants, pointer-width
// choices, block depths and the per-type free lists of scratch locals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "check/fn_ctx.h"
#include "sema/compile_state.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/operators.h"
#include "wasmcode/values.h"

namespace check_wasm_bytecode_test {
namespace {

using Bytes = std::vector<uint8_t>;

// A context with nothing but the body Buffer and the wasm fields, on a
// zeroed state of the given width.
struct Ctx {
  // The context keeps a raw pointer to this state in `c->st`. Members are destroyed in reverse
  // order, so the state declared here outlives the context that points at it.
  std::unique_ptr<sema::CompileState> st{new sema::CompileState()};
  std::unique_ptr<check::FnCtx> c{new check::FnCtx()};
  explicit Ctx(bool wide) {
    // Zeroing has to come before the assignments below, which it would wipe out. The tests lean on
    // the zeros: block depth, local count and frame slots all start from 0.
    std::memset(static_cast<void*>(st.get()), 0, sizeof(sema::CompileState));
    std::memset(static_cast<void*>(c.get()), 0, sizeof(check::FnCtx));
    st->wasm32 = wide ? 0 : 1;
    st->target = wide ? config::TargetKind::Wasm64 : config::TargetKind::Wasm32;
    c->st = st.get();
    c->code_kind = check::CodeKind::Wasm;
    EXPECT_TRUE(mem::buffer_init(&c->code, 1, 16));
    EXPECT_TRUE(wasmcode::wasm_fn_init(&c->wasm));
  }
  // The body runs before the members are destroyed, so both pointers still reach live objects
  // while their buffers are released.
  ~Ctx() {
    mem::buffer_release(&c->code);
    wasmcode::wasm_fn_free(&c->wasm);
  }
  // Returns what was emitted since the last call and rewinds the length, so each expectation sees
  // just the latest instructions. Block depth, locals and frame slots carry over.
  Bytes take() {
    Bytes out(c->code.length);
    if (!out.empty()) std::memcpy(out.data(), mem::at<uint8_t>(c->code, 0), out.size());
    c->code.length = 0;
    return out;
  }
};

Bytes leb(bool is_signed, int64_t v) {
  mem::Buffer b{};
  EXPECT_TRUE(mem::buffer_init(&b, 1, 2));
  EXPECT_TRUE(is_signed ? wasmcode::write_sleb128(&b, v) : wasmcode::write_uleb128(&b, static_cast<uint64_t>(v)));
  Bytes out(mem::at<uint8_t>(b, 0), mem::at<uint8_t>(b, 0) + b.length);
  mem::buffer_release(&b);
  return out;
}

TEST(WasmBytecode, Leb128Forms) {
  struct Row {
    bool is_signed;
    int64_t v;
    Bytes bytes;
  };
  // Seven bits go into each byte, low group first: 624485 is 0x98765, which splits into 0x65, 0x0e
  // and 0x26, with 0x80 set on all but the last. In the signed form bit 6 of the last byte is the
  // sign, so 64 needs a second byte, as a lone 0x40 reads back as -64. INT64_MIN fills nine bytes
  // with 63 zero bits and puts the sign in the tenth.
  const Row rows[] = {
      {false, 0, {0x00}},
      {false, 127, {0x7f}},
      {false, 128, {0x80, 0x01}},
      {false, 624485, {0xe5, 0x8e, 0x26}},
      {true, 64, {0xc0, 0x00}},
      {true, 127, {0xff, 0x00}},
      {true, -1, {0x7f}},
      {true, -64, {0x40}},
      {true, -65, {0xbf, 0x7f}},
      {true, INT64_MIN, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f}},
  };
  for (const Row& r : rows) EXPECT_EQ(leb(r.is_signed, r.v), r.bytes) << r.v << (r.is_signed ? " signed" : "");
}

TEST(WasmBytecode, ConstantsAndPointerWidth) {
  Ctx narrow(false);
  // The argument is unsigned but the immediate is signed LEB128, so 0xFFFFFFFF is written as -1 in
  // one byte. An unsigned encoding would take five.
  wasmcode::wasm_i32_const(narrow.c.get(), 0xFFFFFFFFu);
  EXPECT_EQ(narrow.take(), (Bytes{0x41, 0x7f}));
  wasmcode::wasm_i32_const(narrow.c.get(), 0x80000000u);
  EXPECT_EQ(narrow.take(), (Bytes{0x41, 0x80, 0x80, 0x80, 0x80, 0x78}));
  wasmcode::wasm_ptr_const(narrow.c.get(), 8);
  EXPECT_EQ(narrow.take(), (Bytes{0x41, 0x08}));
  wasmcode::wasm_const_of_type(narrow.c.get(), sema::kTypeI64, 42);
  EXPECT_EQ(narrow.take(), (Bytes{0x42, 0x2a}));
  // Float constants are passed as their bit pattern: 0x3f800000 is 1.0f, stored as four
  // little-endian bytes after the opcode.
  wasmcode::wasm_const_of_type(narrow.c.get(), sema::kTypeF32, 0x3f800000);
  EXPECT_EQ(narrow.take(), (Bytes{0x43, 0x00, 0x00, 0x80, 0x3f}));
  wasmcode::wasm_const_of_type(narrow.c.get(), sema::kTypeUsz, 7);
  EXPECT_EQ(narrow.take(), (Bytes{0x41, 0x07}));
  Ctx wide(true);
  wasmcode::wasm_ptr_const(wide.c.get(), 8);
  EXPECT_EQ(wide.take(), (Bytes{0x42, 0x08}));
  wasmcode::wasm_const_of_type(wide.c.get(), sema::kTypeUsz, 7);
  EXPECT_EQ(wide.take(), (Bytes{0x42, 0x07}));
  EXPECT_EQ(wasmcode::wasm_ptr_valtype(narrow.c.get()), wasmcode::kI32);
  EXPECT_EQ(wasmcode::wasm_ptr_valtype(wide.c.get()), wasmcode::kI64);
}

TEST(WasmBytecode, BranchLabelsAreRelativeToTheOpenConstructs) {
  Ctx k(false);
  check::FnCtx* c = k.c.get();
  // Opening a construct returns the depth it brings the nesting to, counted from 1. That number
  // stays valid as a branch target however many constructs are opened inside it.
  uint32_t body = wasmcode::wasm_block_begin(c, 0x02, wasmcode::kEmptyBlock);
  uint32_t outer = wasmcode::wasm_block_begin(c, 0x02, wasmcode::kEmptyBlock);
  uint32_t inner = wasmcode::wasm_block_begin(c, 0x03, wasmcode::kEmptyBlock);
  EXPECT_EQ(body, 1u);
  EXPECT_EQ(outer, 2u);
  EXPECT_EQ(inner, 3u);
  k.take();
  // The label is the current depth less the target's: with three open, `outer` gives 3 - 2 = 1,
  // `inner` 0 and `body` 2.
  wasmcode::wasm_branch(c, 0x0c, outer);
  wasmcode::wasm_branch(c, 0x0d, inner);
  wasmcode::wasm_branch(c, 0x0c, body);
  EXPECT_EQ(k.take(), (Bytes{0x0c, 0x01, 0x0d, 0x00, 0x0c, 0x02}));
  wasmcode::wasm_block_end(c);
  wasmcode::wasm_block_end(c);
  EXPECT_EQ(c->wasm.block_depth, 1u);
  EXPECT_EQ(k.take(), (Bytes{0x0b, 0x0b}));
}

TEST(WasmBytecode, ScratchLocalsComeBackLastFreedFirstPerType) {
  Ctx k(false);
  check::FnCtx* c = k.c.get();
  c->wasm.local_count = 2;  // two parameter words
  wasmcode::WasmLocal a = wasmcode::wasm_take_local(c, wasmcode::kI32);
  wasmcode::WasmLocal b = wasmcode::wasm_take_local(c, wasmcode::kI32);
  // New locals are numbered on from `local_count`, so the first one follows the two parameters.
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(b, 3u);
  wasmcode::wasm_free_local(c, wasmcode::kI32, b);
  wasmcode::wasm_free_local(c, wasmcode::kI32, a);
  EXPECT_EQ(wasmcode::wasm_take_local(c, wasmcode::kI32), a);
  // Another value type never gets an i32 local.
  wasmcode::WasmLocal f = wasmcode::wasm_take_local(c, wasmcode::kF64);
  // Local 3 is still free at this point, but it sits in the i32 list, so the f64 request gets a
  // new index.
  EXPECT_EQ(f, 4u);
  // Parameters have no entry here: locals 2, 3 and 4 occupy entries 0, 1 and 2.
  EXPECT_EQ(c->wasm.local_types.length, 3u);
  EXPECT_EQ(*mem::at<uint8_t>(c->wasm.local_types, 2), wasmcode::kF64);
  // Reset must empty the free lists along with the count; a leftover index would name a local the
  // next function never declared.
  wasmcode::wasm_fn_reset(&c->wasm);
  EXPECT_EQ(c->wasm.local_count, 0u);
  for (const mem::Buffer& list : c->wasm.free_locals) EXPECT_EQ(list.length, 0u);
}

TEST(WasmBytecode, IntegerWidthsAndRenormalisation) {
  struct Row {
    sema::TypeId from;
    sema::TypeId to;
    bool wide;
    Bytes bytes;
  };
  // Widening follows the signedness of the source: i32 to u64 sign-extends (0xac), u32 to i64
  // zero-extends (0xad). Narrowing wraps to 32 bits if needed, then restores the small type's
  // range, by a mask for unsigned types and a sign extension for signed ones. An empty row means
  // the value already has the right form.
  const Row rows[] = {
      {sema::kTypeI32, sema::kTypeU64, false, {0xac}},
      {sema::kTypeU32, sema::kTypeI64, false, {0xad}},
      {sema::kTypeI64, sema::kTypeU8, false, {0xa7, 0x41, 0xff, 0x01, 0x71}},
      {sema::kTypeI64, sema::kTypeI8, false, {0xa7, 0xc0}},
      {sema::kTypeI32, sema::kTypeU16, false, {0x41, 0xff, 0xff, 0x03, 0x71}},
      {sema::kTypeI32, sema::kTypeI16, false, {0xc1}},
      {sema::kTypeU64, sema::kTypeI64, false, {}},
      // usz follows the pointer width.
      {sema::kTypeUsz, sema::kTypeU64, false, {0xad}},
      {sema::kTypeUsz, sema::kTypeU64, true, {}},
      {sema::kTypeI32, sema::kTypeIsz, true, {0xac}},
      {sema::kTypeBool, sema::kTypeU32, false, {}},
      {sema::kTypeU16, sema::kTypeU8, false, {0x41, 0xff, 0x01, 0x71}},
  };
  for (const Row& r : rows) {
    Ctx k(r.wide);
    wasmcode::wasm_convert_int(k.c.get(), r.from, r.to);
    EXPECT_EQ(k.take(), r.bytes) << r.from << " to " << r.to << (r.wide ? " wasm64" : " wasm32");
  }
}

TEST(WasmBytecode, IntegerOperators) {
  Ctx k(false);
  check::FnCtx* c = k.c.get();
  // Starting at 10 makes the scratch locals of the division below 10 and 11, the 0x0a and 0x0b
  // among its expected bytes.
  c->wasm.local_count = 10;
  // A u8 shift masks its count to 3 bits and renormalises.
  wasmcode::wasm_emit_int_binary(c, front::TokenKind::Shl, sema::kTypeU8);
  EXPECT_EQ(k.take(), (Bytes{0x41, 0x07, 0x71, 0x74, 0x41, 0xff, 0x01, 0x71}));
  wasmcode::wasm_emit_int_binary(c, front::TokenKind::Shr, sema::kTypeI16);
  EXPECT_EQ(k.take(), (Bytes{0x41, 0x0f, 0x71, 0x75, 0xc1}));
  // % needs no guard.
  wasmcode::wasm_emit_int_binary(c, front::TokenKind::Percent, sema::kTypeI32);
  EXPECT_EQ(k.take(), (Bytes{0x6f}));
  wasmcode::wasm_emit_int_binary(c, front::TokenKind::Slash, sema::kTypeU64);
  EXPECT_EQ(k.take(), (Bytes{0x80}));
  // Signed 32-bit division: a divisor of -1 negates.
  wasmcode::wasm_emit_int_binary(c, front::TokenKind::Slash, sema::kTypeI32);
  // The operands are popped into locals, divisor first, because both are needed again after the
  // test. Wasm traps on INT32_MIN / -1, so that divisor takes the `0 - a` arm, which wraps to
  // INT32_MIN; other divisors, zero included, reach the real division.
  EXPECT_EQ(k.take(), (Bytes{0x21, 0x0b, 0x21, 0x0a, 0x20, 0x0b, 0x41, 0x7f, 0x46, 0x04, 0x7f, 0x41, 0x00, 0x20,
                             0x0a, 0x6b, 0x05, 0x20, 0x0a, 0x20, 0x0b, 0x6d, 0x0b}));
  EXPECT_EQ(c->wasm.block_depth, 0u);
  // Pointer differences divide signed: by a shift for a power of two.
  wasmcode::wasm_divide_by_size(c, 1);
  EXPECT_EQ(k.take(), Bytes{});
  // An arithmetic shift rounds down where division rounds towards zero, but they agree on exact
  // multiples: -8 gives -2 either way.
  wasmcode::wasm_divide_by_size(c, 4);
  EXPECT_EQ(k.take(), (Bytes{0x41, 0x02, 0x75}));
  wasmcode::wasm_divide_by_size(c, 3);
  EXPECT_EQ(k.take(), (Bytes{0x41, 0x03, 0x6d}));
  wasmcode::wasm_pointer_step(c, false, 2);
  EXPECT_EQ(k.take(), (Bytes{0x41, 0x02, 0x6c, 0x6a}));
  Ctx w(true);
  wasmcode::wasm_int_compare(w.c.get(), front::TokenKind::Lt, sema::kTypeIsz);
  wasmcode::wasm_int_compare(w.c.get(), front::TokenKind::Lt, sema::kTypeU32);
  wasmcode::wasm_pointer_step(w.c.get(), true, 1);
  // In order: a signed 64-bit compare, because isz is i64 here; an unsigned 32-bit compare,
  // because u32 keeps its width; and a bare i64 subtraction, as a step of size 1 needs no
  // multiply.
  EXPECT_EQ(w.take(), (Bytes{0x53, 0x49, 0x7d}));
}

TEST(WasmBytecode, FrameZeroingAndVariables) {
  Ctx k(false);
  check::FnCtx* c = k.c.get();
  c->wasm.frame_pointer = 5;
  wasmcode::wasm_zero_frame(c, 16, 2);
  // Two slots become two 8-byte stores of zero, at offsets 16 and 24 from the frame pointer in
  // local 5.
  EXPECT_EQ(k.take(), (Bytes{0x20, 0x05, 0x42, 0x00, 0x37, 0x00, 0x10, 0x20, 0x05, 0x42, 0x00, 0x37, 0x00, 0x18}));
  wasmcode::wasm_zero_frame(c, 8, 5);
  // Five slots switch to one `memory.fill` of 5 * 8 = 40 (0x28) bytes, starting at frame pointer +
  // 8.
  EXPECT_EQ(k.take(), (Bytes{0x20, 0x05, 0x41, 0x08, 0x6a, 0x41, 0x00, 0x41, 0x28, 0xfc, 0x0b, 0x00}));
  wasmcode::wasm_load_frame_var(c, sema::kTypeU16, 24);
  EXPECT_EQ(k.take(), (Bytes{0x20, 0x05, 0x2f, 0x00, 0x18}));
  EXPECT_EQ(wasmcode::wasm_frame_alloc(c, 3), 0);
  // Allocation counts in 8-byte slots but returns a byte offset: three slots end at 24, where the
  // next begins.
  EXPECT_EQ(wasmcode::wasm_frame_alloc(c, 1), 24);
  EXPECT_EQ(c->max_frame_slots, 4);
  // The trap: the conversion of a NaN.
  wasmcode::wasm_emit_trap(c);
  // The truncation at 0xa8 traps on the NaN constant before it; the final drop keeps the operand
  // stack balanced for validation.
  EXPECT_EQ(k.take(), (Bytes{0x43, 0x00, 0x00, 0xc0, 0x7f, 0xa8, 0x1a}));
}

}  // namespace
}  // namespace check_wasm_bytecode_test
