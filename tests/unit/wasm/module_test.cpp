// The module writer's pieces: padded LEB128 patches, the type list, the
// memory layout of a program, and the code entry of a function with a frame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "check/fn_ctx.h"
#include "sema/compile_state.h"
#include "wasm/library.h"
#include "wasm/module.h"
#include "wasmcode/body.h"
#include "wasmcode/bytecode.h"

namespace wasm_module_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes the length as a byte count, which holds just for a Buffer with one-byte elements. The
// length of `type_offsets`, for example, counts four-byte entries.
Bytes bytes_of(const mem::Buffer& b) {
  const uint8_t* p = mem::at<uint8_t>(b, 0);
  return Bytes(p, p + b.length);
}

// The fixed width lets a value be filled in later without moving the bytes after it. For 4096 the
// low seven bits are 0, giving 0x80, and the next seven are 32, giving 0xa0; the rest is padding,
// and the last byte has no continuation bit.
TEST(WasmModule, PatchedLebFieldsHoldTheValueInFiveOrTenBytes) {
  struct Row {
    uint32_t value;
    bool wide;
    Bytes bytes;
  };
  const Row rows[] = {
      {0, false, {0x80, 0x80, 0x80, 0x80, 0x00}},
      {4096, false, {0x80, 0xa0, 0x80, 0x80, 0x00}},
      {0x7fffffff, false, {0xff, 0xff, 0xff, 0xff, 0x07}},
      {1, true, {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}},
      {0x7fffffff, true, {0xff, 0xff, 0xff, 0xff, 0x87, 0x80, 0x80, 0x80, 0x80, 0x00}},
  };
  for (const Row& r : rows) {
    // The field sits between two bytes that must stay.
    Bytes field(r.bytes.size() + 2, 0x55);
    wasm::wasm_patch_leb(field.data(), field.size(), 1, r.value, r.wide);
    Bytes want = r.bytes;
    want.insert(want.begin(), 0x55);
    want.push_back(0x55);
    EXPECT_EQ(field, want) << r.value << (r.wide ? " wide" : "");
  }
  // A field that would run past the end is left alone.
  Bytes short_field(4, 0x55);
  wasm::wasm_patch_leb(short_field.data(), short_field.size(), 0, 1, false);
  EXPECT_EQ(short_field, Bytes(4, 0x55));
}

TEST(WasmModule, EqualTypesShareOneIndexInOrderOfFirstUse) {
  wasm::WasmModule m{};
  ASSERT_TRUE(mem::buffer_init(&m.type_bytes, 1, 4));
  ASSERT_TRUE(mem::buffer_init(&m.type_offsets, 4, 4));
  const uint8_t a[] = {0x60, 0x01, 0x7f, 0x00};
  const uint8_t b[] = {0x60, 0x00, 0x00};
  // The first three bytes of `a`. It must get an index of its own, so the comparison has to
  // include the length and not just the shared bytes.
  const uint8_t prefix_of_a[] = {0x60, 0x01, 0x7f};
  // Starts at 9, an index that is not expected below, so a call that leaves its output unset is
  // noticed.
  uint32_t ia = 9, ib = 9, ia2 = 9, ip = 9;
  ASSERT_TRUE(wasm::wasm_intern_func_type(&m, mem::Bytes{a, sizeof a}, &ia));
  ASSERT_TRUE(wasm::wasm_intern_func_type(&m, mem::Bytes{b, sizeof b}, &ib));
  ASSERT_TRUE(wasm::wasm_intern_func_type(&m, mem::Bytes{a, sizeof a}, &ia2));
  ASSERT_TRUE(wasm::wasm_intern_func_type(&m, mem::Bytes{prefix_of_a, sizeof prefix_of_a}, &ip));
  EXPECT_EQ(ia, 0u);
  EXPECT_EQ(ib, 1u);
  EXPECT_EQ(ia2, 0u);
  EXPECT_EQ(ip, 2u);
  // Four calls leave three entries, and the repeated type adds no bytes either.
  EXPECT_EQ(m.type_offsets.length, 3u);
  EXPECT_EQ(m.type_bytes.length, sizeof a + sizeof b + sizeof prefix_of_a);
  wasm::wasm_module_free(&m);
}

// The rows follow one rule: the limit is 4096 plus the data size rounded down to 16, plus 16. The
// stack top is 4194304 above that, and the heap starts at the next multiple of 65536. For 16 bytes
// of data the limit is 4096 + 16 + 16 = 4128. The page count is the heap base divided by 65536.
TEST(WasmModule, ProgramLayoutPutsTheStackAboveTheDataAndTheHeapOnAPage) {
  struct Row {
    uint64_t data;
    uint64_t limit, top, heap, pages;
  };
  const Row rows[] = {
      {0, 4112, 4198416, 4259840, 65},
      {1, 4112, 4198416, 4259840, 65},
      {15, 4112, 4198416, 4259840, 65},
      {16, 4128, 4198432, 4259840, 65},
      // The stack top lands exactly on a page: the heap starts there.
      {61424, 65536, 4259840, 4259840, 65},
      {61425, 65536, 4259840, 4259840, 65},
      {61440, 65552, 4259856, 4325376, 66},
  };
  for (const Row& r : rows) {
    wasm::ProgramLayout l = wasm::program_layout(r.data);
    EXPECT_EQ(l.stack_limit, r.limit) << r.data;
    EXPECT_EQ(l.stack_top, r.top) << r.data;
    EXPECT_EQ(l.heap_base, r.heap) << r.data;
    EXPECT_EQ(l.pages, r.pages) << r.data;
  }
}

// A context with the code Buffer and the wasm fields on a zeroed state.
struct Ctx {
  // Declared before the context, which keeps a raw pointer to it. Members are destroyed in reverse
  // order, so the state outlives the context.
  std::unique_ptr<sema::CompileState> st{new sema::CompileState()};
  std::unique_ptr<check::FnCtx> c{new check::FnCtx()};
  explicit Ctx(bool wide) {
    // Zeroing must come before the assignments below, or it would wipe them.
    std::memset(static_cast<void*>(st.get()), 0, sizeof(sema::CompileState));
    std::memset(static_cast<void*>(c.get()), 0, sizeof(check::FnCtx));
    st->wasm32 = wide ? 0 : 1;
    c->st = st.get();
    c->code_kind = check::CodeKind::Wasm;
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(mem::buffer_init(&c->code, 1, 16));
    EXPECT_TRUE(wasmcode::wasm_fn_init(&c->wasm));
  }
  // Releases what the context holds before the unique_ptr members delete the context itself.
  ~Ctx() {
    mem::buffer_release(&c->code);
    wasmcode::wasm_fn_free(&c->wasm);
  }
};

TEST(WasmModule, CodeEntryOfAFunctionWithAFrame) {
  // Three parameter words (i32 a, []u8 s), the start locals after them, a
  // frame of 16 bytes and a body of one `nop`.
  Ctx x(false);
  check::FnCtx* c = x.c.get();
  // The parameters take locals 0 to 2, so the frame pointer becomes local 3 and the saved stack
  // pointer local 4. The bytes expected below depend on this order.
  c->wasm.local_count = 3;
  c->wasm.frame_pointer = wasmcode::wasm_new_local(c, wasmcode::kI32);
  c->wasm.saved_stack_pointer = wasmcode::wasm_new_local(c, wasmcode::kI32);
  for (int i = 0; i < 3; i++) wasmcode::wasm_new_local(c, wasmcode::kI32);
  wasmcode::wasm_new_local(c, wasmcode::kI64);
  c->wasm.frame_size = 16;
  wasmcode::wasm_emit_op(c, 0x01);
  mem::Buffer out{};
  ASSERT_TRUE(mem::buffer_init(&out, 1, 64));
  uint32_t body_offset = 0;
  ASSERT_TRUE(wasmcode::wasm_write_body(c, &out, &body_offset));
  // Two groups: five i32 and one i64. Parameters are not declared here, so the i32 count covers
  // locals 3 to 7 only.
  const Bytes locals = {0x02, 0x05, 0x7f, 0x01, 0x7e};
  // Saves the stack pointer in local 4, then compares its distance to the limit in global 2 with
  // the frame size, unsigned. Subtracting the limit first avoids the wrap that lowering a small
  // stack pointer could cause. If there is too little room, dividing the smallest i32 by -1
  // overflows and traps. Otherwise the lowered pointer goes to local 3 and back to global 0.
  const Bytes prologue = {0x23, 0x00, 0x22, 0x04, 0x23, 0x02, 0x6b, 0x41, 0x10, 0x49, 0x04, 0x40, 0x41, 0x80, 0x80, 0x80,
                          0x80, 0x78, 0x41, 0x7f, 0x6d, 0x1a, 0x0b, 0x20, 0x04, 0x41, 0x10, 0x6b, 0x22, 0x03, 0x24, 0x00};
  // Puts the saved stack pointer back in global 0, then ends the function.
  const Bytes epilogue = {0x20, 0x04, 0x24, 0x00, 0x0b};
  Bytes want = locals;
  want.insert(want.end(), prologue.begin(), prologue.end());
  want.push_back(0x01);
  want.insert(want.end(), epilogue.begin(), epilogue.end());
  EXPECT_EQ(bytes_of(out), want);
  // The offset is where the function's own code starts in the output: 5 bytes of locals and 32 of
  // prologue put the `nop` at 37.
  EXPECT_EQ(body_offset, locals.size() + prologue.size());
  mem::buffer_release(&out);
}

// There are no parameters, so the frame pointer is local 0 and the saved stack pointer local 1.
// The body is empty, so the epilogue follows the prologue directly.
TEST(WasmModule, Wasm64PrologueUsesTheI64Forms) {
  Ctx x(true);
  check::FnCtx* c = x.c.get();
  c->wasm.frame_pointer = wasmcode::wasm_new_local(c, wasmcode::kI64);
  c->wasm.saved_stack_pointer = wasmcode::wasm_new_local(c, wasmcode::kI64);
  c->wasm.frame_size = 32;
  mem::Buffer out{};
  ASSERT_TRUE(mem::buffer_init(&out, 1, 64));
  uint32_t body_offset = 0;
  ASSERT_TRUE(wasmcode::wasm_write_body(c, &out, &body_offset));
  const Bytes want = {0x01, 0x02, 0x7e,                                      // two i64 locals
                      0x23, 0x00, 0x22, 0x01, 0x23, 0x02, 0x7d, 0x42, 0x20,  // room below the stack pointer
                      0x54, 0x04, 0x40, 0x42, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f,
                      0x42, 0x7f, 0x7f, 0x1a, 0x0b,                          // i64.div_s traps
                      0x20, 0x01, 0x42, 0x20, 0x7d, 0x22, 0x00, 0x24, 0x00,  // the frame
                      0x20, 0x01, 0x24, 0x00, 0x0b};
  EXPECT_EQ(bytes_of(out), want);
  mem::buffer_release(&out);
}

}  // namespace

namespace {

// 65536 pages of 64 KiB are 4 GiB, the whole 32-bit address space. Sharing turns that into a lower
// bound and replaces a missing maximum; without sharing the given value passes through unchanged.
TEST(WasmLibrary, MaxPagesFollowsSharedMemory) {
  struct Row {
    uint64_t given;
    uint8_t shared;
    uint64_t pages;
  };
  const uint64_t none = config::kMaxPagesNotGiven;
  const Row rows[] = {
      {none, 0, none},    // no maximum at all
      {100, 0, 100},      // as given
      {none, 1, 65536},   // a shared memory needs a maximum
      {100, 1, 65536},    // below 65536 is raised
      {65536, 1, 65536},
      {70000, 1, 70000},  // wasm64 may go beyond
      {70000, 0, 70000},
  };
  for (const Row& r : rows) {
    config::BuildOptions b{};
    b.max_pages = r.given;
    b.shared_memory = r.shared;
    // The cast prints the flag as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(wasm::wasm_max_pages(&b), r.pages) << r.given << " shared " << int(r.shared);
  }
}

TEST(WasmLibrary, HostModuleIsTheProfilesElseEnv) {
  config::BuildOptions b{};
  // The zeroed options hold an empty module name, which selects the default.
  EXPECT_TRUE(mem::eq(wasm::wasm_host_module_name(&b), mem::lit("env")));
  b.host_module = mem::lit("host");
  EXPECT_TRUE(mem::eq(wasm::wasm_host_module_name(&b), mem::lit("host")));
}

TEST(WasmLibrary, EmptyBodyIsUnreachableWithoutLocals) {
  mem::Bytes body = wasm::wasm_empty_body();
  // No local groups, `unreachable`, `end`. Code after `unreachable` validates against whatever
  // results are declared, so the same three bytes fit a function of any type.
  EXPECT_EQ(Bytes(body.ptr, body.ptr + body.len), (Bytes{0x00, 0x00, 0x0b}));
}

}  // namespace
}  // namespace wasm_module_test
