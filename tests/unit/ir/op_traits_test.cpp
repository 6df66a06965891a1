// The traits column of the IR opcode table held against what the
// interpreter does: a program that reaches most opcodes runs with the
// machine's trace on, and every op that was seen writing memory, defining
// its own value word or sending control elsewhere must say so in its row.
// A pass that trusts a row (drops a "pure" op, moves a load past it) would
// otherwise break programs silently.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "check/ir.h"
#include "interp_harness.h"
#include "ir/op_text.h"

namespace ir_op_traits_test {
namespace {

using check::IrOpcode;

// Loops of every kind, a match, short-circuit values, records copied and
// zeroed, arrays, slices and sub-slices, pointers stepped and subtracted,
// floats, calls with and without results, strings and negation.
const char* const kProgram = R"(
rec Pair { i64 a; i64 b; }
i64 twice(i64 x) { ret x * 2; }
nul bump(wr Pair p) { p.a += 1; p.b -= 1; }
i64 kind(i32 x) {
    match x {
        0 { ret 1; }
        1..=9 { ret 2; }
        10..100, 200 { ret 3; }
        else { ret 4; }
    }
}
u64 total([]u32 s) { u64 t = 0; for i in usz(0)..s.len { t = t * 5 + u64(s[i]); } ret t; }
u64 check() {
    u64 h = 7;
    [10]u32 a;
    for i in usz(0)..10 { a[i] = u32(i) * 3 + 1; }
    []u32 mid = a[2..7];
    []u32 tail = a[5..=9];
    h = h * 31 + total(a[0..10]) + total(mid) + u64(tail.len) + u64(a.len);
    [8]i64 b;
    *i64 p = &b[0];
    for i in i64(0)..8 { *p = i * i - 5; p += 1; }
    *i64 q = &b[2];
    *i64 r = &b[7];
    usz d = r - q;
    *i64 t = q + 3;
    h = h * 31 + u64(d) + u64(*t);
    []i64 made = slice(&b[1], d);
    h = h * 31 + u64(made.len) + u64(made[4]);
    Pair x;
    x.a = 5;
    x.b = -3;
    Pair y = x;
    bump(wr y);
    Pair z;
    [2]Pair two;
    two[1] = y;
    h = h * 31 + u64(two[1].b);
    h = h * 31 + u64(y.a * 10 + y.b) + u64(z.a);
    i64 n = 0;
    for n < 20 {
        if n > 3 && n % 2 == 0 || n == 1 { h = h * 3 + u64(n); }
        n += 1;
    }
    for v in i32(-2)..210 { h = h * 7 + u64(kind(v)); }
    f64 f = 1.5;
    f = f * 2.25 - 0.5;
    f32 g = f32(f) / 3.0;
    bool big = f > 2.0;
    bool small = !big;
    if small { h += 1; }
    h = h * 31 + u64(i64(f * 100.0)) + u64(i64(g * 1000.0)) + u64(twice(-n)) + u64(~n & 255);
    []u8 s = "traits";
    h = h * 31 + u64(s.len) + u64(s[2]);
    u8 w = u8(h) + 250;
    ret h + u64(w);
}
)";

TEST(IrOpTraits, EveryObservedEffectIsInItsRow) {
  interp_test::Interp in;
  ASSERT_TRUE(in.open(kProgram, interp_test::generous_limits()));
  std::vector<uint8_t> snapshot(1u << 20);
  ir::InterpTrace trace{};
  trace.snapshot = snapshot.data();
  trace.snapshot_bytes = snapshot.size();
  in.machine()->trace = &trace;
  ir::InterpResult r = in.call("check", {});
  in.machine()->trace = nullptr;
  ASSERT_EQ(r.fault, 0u) << interp_test::fault_name(r.fault);
  EXPECT_EQ(trace.unwatched, 0u);

  // What the rows promise about each observed effect: a value word written
  // by an op not marked kOpYields (hi and join are written by the op they
  // follow or by their branches, as the table says); memory changed by an
  // op marked neither as writing memory nor as writing its variables (a
  // variable with an address lives in slot memory); control moved by an op
  // not marked kOpEndsBlock.
  for (uint32_t code = 0; code < check::kIrOpcodeCount; code++) {
    IrOpcode op = static_cast<IrOpcode>(code);
    std::string name = test_support::str(ir::ir_opcode_name(code));
    uint16_t seen = trace.observed[code];
    if ((seen & check::kOpYields) != 0 && op != IrOpcode::Join) {
      EXPECT_TRUE(check::ir_op_has(op, check::kOpYields)) << name << " defined a value";
    }
    if ((seen & check::kOpWritesMemory) != 0) {
      EXPECT_TRUE(check::ir_op_has(op, check::kOpWritesMemory) || check::ir_op_has(op, check::kOpWritesVarImm) ||
                  check::ir_op_has(op, check::kOpWritesVarAux) || check::ir_op_has(op, check::kOpNoCode))
          << name << " wrote memory";
    }
    if ((seen & check::kOpEndsBlock) != 0) {
      EXPECT_TRUE(check::ir_op_has(op, check::kOpEndsBlock)) << name << " moved control";
    }
    // A pure op (no memory written, no side effect) never changes memory.
    if (!check::ir_op_has(op, check::kOpWritesMemory) && !check::ir_op_has(op, check::kOpSideEffects) &&
        !check::ir_op_has(op, check::kOpWritesVarImm) && !check::ir_op_has(op, check::kOpNoCode)) {
      EXPECT_EQ(seen & check::kOpWritesMemory, 0) << name << " is marked pure";
    }
  }

  // The other direction where one run shows it: a yielding op that ran
  // defined its word at least once, and the branches moved control.
  for (IrOpcode op : {IrOpcode::Const, IrOpcode::Ldv, IrOpcode::Load, IrOpcode::Bin, IrOpcode::Cmp, IrOpcode::Addi,
                      IrOpcode::Elem, IrOpcode::Norm, IrOpcode::Addrv, IrOpcode::Un, IrOpcode::Not1,
                      IrOpcode::Len2, IrOpcode::Pdiff, IrOpcode::Pstep, IrOpcode::Fop,
                      IrOpcode::Subsl, IrOpcode::Mksl, IrOpcode::Rodata}) {
    uint32_t code = static_cast<uint32_t>(op);
    std::string name = test_support::str(ir::ir_opcode_name(code));
    ASSERT_GT(trace.executed[code], 0u) << name << " never ran: the program no longer reaches it";
    EXPECT_NE(trace.observed[code] & check::kOpYields, 0) << name << " never defined its value";
  }
  for (IrOpcode op : {IrOpcode::Brf, IrOpcode::Jmp, IrOpcode::Jcc, IrOpcode::Scbr}) {
    uint32_t code = static_cast<uint32_t>(op);
    std::string name = test_support::str(ir::ir_opcode_name(code));
    ASSERT_GT(trace.executed[code], 0u) << name << " never ran";
    EXPECT_NE(trace.observed[code] & check::kOpEndsBlock, 0) << name << " never branched";
  }
  for (IrOpcode op : {IrOpcode::Store, IrOpcode::Copy}) {
    uint32_t code = static_cast<uint32_t>(op);
    std::string name = test_support::str(ir::ir_opcode_name(code));
    ASSERT_GT(trace.executed[code], 0u) << name << " never ran";
    EXPECT_NE(trace.observed[code] & check::kOpWritesMemory, 0) << name << " never wrote memory";
  }
}

}  // namespace
}  // namespace ir_op_traits_test
