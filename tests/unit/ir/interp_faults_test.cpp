// Every fault code of the interpreter, each produced by a small program and
// one call: the table names the code, the program, the function and its
// arguments, and the machine set-up the fault needs (a step budget, NaN
// checks on, a 32-bit target state, the test hooks bound). A faulted run
// reports no result words; a completed one reports its result.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "interp_harness.h"
#include "ir/interp_memo.h"
#include "runtime/mem.h"

namespace ir_interp_faults_test {
namespace {

using interp_test::Interp;

// What a row needs of its machine beyond the examples-runner limits.
enum class MachineSetup : uint8_t {
  Plain,
  SmallBudget,  // 1,000 steps a run
  NanChecks,    // nan_fault 1
  Target32,     // a wasm32 state: isz and usz of 32 bits
  Hooks,        // the test runtime's `fault` entry bound to the program's `fault`
};

struct FaultRow {
  uint32_t code;
  const char* name;  // interp_fault_name of the code
  const char* source;
  const char* fn;
  std::vector<uint64_t> args;
  MachineSetup setup;
  uint64_t result;  // the result word of a completed run (code 0)
};

const FaultRow kRows[] = {
    {ir::kFaultNone, "none", "i32 add(i32 a, i32 b) { ret a + b; }\n", "add", {2, 3}, MachineSetup::Plain, 5},
    {ir::kFaultImport, "import",
     "@lib(\"kernel32\") ext u32 GetLastError();\n"
     "u32 last(bool call) { if call { ret GetLastError(); } ret 7; }\n",
     "last", {1}, MachineSetup::Plain, 0},
    // An untagged word above 0xFFFF used as an address.
    {ir::kFaultMemory, "memory", "u8 peek(usz a) { *u8 p = cast(a); ret *p; }\n", "peek", {0x10000}, MachineSetup::Plain, 0},
    // The address of a local taken into a `usz` and used in arithmetic.
    {ir::kFaultPointer, "pointer", "usz bits() { i32 x = 1; usz n = cast(&x); ret n + 1; }\n", "bits", {},
     MachineSetup::Plain, 0},
    {ir::kFaultEscape, "escape", "*i32 leak() { i32 x = 1; ret &x; }\n", "leak", {}, MachineSetup::Plain, 0},
    {ir::kFaultDivide, "divide", "i32 quotient(i32 a, i32 b) { ret a / b; }\n", "quotient", {1, 0}, MachineSetup::Plain, 0},
    // The guard after the last pass `@max` allows.
    {ir::kFaultTrap, "trap", "nul bounded() { for @max(3) { } }\n", "bounded", {}, MachineSetup::Plain, 0},
    // A call through a function value (`faddr`, `calli`).
    {ir::kFaultUnsupported, "unsupported",
     "i32 one() { ret 1; }\ni32 through() { i32 fn() h = one; ret h(); }\n", "through", {}, MachineSetup::Plain, 0},
    {ir::kFaultBudget, "budget", "nul spin() { for { } }\n", "spin", {}, MachineSetup::SmallBudget, 0},
    {ir::kFaultCompile, "compile", "u8 narrow(u32 v) { ret v; }\n", "narrow", {1}, MachineSetup::Plain, 0},
    {ir::kFaultNull, "null", "u8 peek(usz a) { *u8 p = cast(a); ret *p; }\n", "peek", {0xFFFF}, MachineSetup::Plain, 0},
    {ir::kFaultBounds, "bounds", "u32 at(u32 i) { [4]u32 a; a[0] = 1; ret a[i]; }\n", "at", {4}, MachineSetup::Plain, 0},
    {ir::kFaultDangling, "dangling",
     "*i32 local() { i32 x = 5; ret &x; }\ni32 later() { *i32 p = local(); ret *p; }\n", "later", {},
     MachineSetup::Plain, 0},
    {ir::kFaultReadonly, "readonly", "nul poke() { []u8 s = \"abc\"; s[0] = 65; }\n", "poke", {}, MachineSetup::Plain, 0},
    // Pointers into two different objects compared.
    {ir::kFaultAddress, "address", "bool same() { i32 x = 1; i32 y = 2; ret &x == &y; }\n", "same", {},
     MachineSetup::Plain, 0},
    {ir::kFaultWidth, "width", "usz copy(usz a) { usz n = a; ret n; }\n", "copy", {1}, MachineSetup::Target32, 0},
    // `fault` called three frames deep stops the whole run.
    {ir::kFaultStop, "stop",
     "nul fault([]u8 message) { }\n"
     "nul deep(u32 k) { if k == 0 { fault(\"boom\"); } else { deep(k - 1); } }\n",
     "deep", {2}, MachineSetup::Hooks, 0},
    {ir::kFaultNan, "nan", "f64 ratio(f64 a) { ret a / a; }\n", "ratio", {0}, MachineSetup::NanChecks, 0},
};

ir::InterpLimits limits_for(MachineSetup setup) {
  ir::InterpLimits l = interp_test::generous_limits();
  switch (setup) {
  case MachineSetup::Plain:
  case MachineSetup::Target32:
  case MachineSetup::Hooks: break;
  case MachineSetup::SmallBudget: l.steps = 1000; break;
  case MachineSetup::NanChecks: l.nan_fault = 1; break;
  }
  return l;
}

TEST(InterpFaults, EveryFaultCodeHasAProgramThatProducesIt) {
  std::set<uint32_t> covered;
  for (const FaultRow& row : kRows) {
    SCOPED_TRACE(row.name);
    covered.insert(row.code);
    EXPECT_EQ(interp_test::fault_name(row.code), row.name);

    Interp in;
    if (row.setup == MachineSetup::Target32) in.program().set_target(config::TargetKind::Wasm32);
    ASSERT_TRUE(in.open(std::string(row.source) + "i32 main() { ret 0; }\n", limits_for(row.setup)));

    ir::ExampleResults results{};
    ir::InterpHooks hooks{sema::kNoFn, sema::kNoFn, sema::kNoFn, sema::kNoFn, sema::kNoFn, sema::kNoFn,
                          &results, 0, 0, 0};
    if (row.setup == MachineSetup::Hooks) {
      ASSERT_TRUE(mem::buffer_init(&results.text, 1, 64));
      ASSERT_TRUE(mem::buffer_init(&results.outcomes, sizeof(ir::ExampleOutcome), 1));
      hooks.fault = in.fn("fault");
      in.machine()->hooks = &hooks;
    }

    ir::InterpResult r = in.call(row.fn, row.args);
    EXPECT_EQ(interp_test::fault_name(r.fault), row.name);
    if (row.code == ir::kFaultNone) {
      EXPECT_EQ(r.words, 1u);
      EXPECT_EQ(r.word0, row.result);
    } else {
      EXPECT_EQ(r.words, 0u);
      EXPECT_EQ(r.word0, 0u);
    }
    // Only the loader's limits set limit_hit; none of these rows reaches one.
    EXPECT_EQ(r.limit_hit, 0u);

    if (row.setup == MachineSetup::Hooks) {
      mem::Bytes text = mem::buffer_bytes(&results.text);
      ASSERT_LE(hooks.message_start, hooks.message_end);
      ASSERT_LE(hooks.message_end, text.len);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.ptr) + hooks.message_start,
                            hooks.message_end - hooks.message_start),
                "boom");
      EXPECT_EQ(r.max_depth, 3u);
      in.machine()->hooks = nullptr;
      mem::buffer_release(&results.text);
      mem::buffer_release(&results.outcomes);
    }
  }
  EXPECT_EQ(covered.size(), size_t{ir::kInterpFaultCount});
}

// The neighbours of the table's rows that must not fault: the set-up, not
// the program, decides. A path with an import that is not taken runs; the
// same division with a non-zero divisor completes; a 32-bit state runs a
// function that does not depend on the pointer width; with NaN checks off
// 0.0 / 0.0 is the default NaN; the last element of an array and two
// pointers to one object are fine.
TEST(InterpFaults, TheSameProgramsCompleteWhereTheFaultDoesNotApply) {
  struct Row {
    const char* source;
    const char* fn;
    std::vector<uint64_t> args;
    MachineSetup setup;
    uint64_t result;
  };
  const Row rows[] = {
      {"@lib(\"kernel32\") ext u32 GetLastError();\n"
       "u32 last(bool call) { if call { ret GetLastError(); } ret 7; }\n",
       "last", {0}, MachineSetup::Plain, 7},
      {"i32 quotient(i32 a, i32 b) { ret a / b; }\n", "quotient", {0xFFFFFFFFFFFFFFF9u, 2}, MachineSetup::Plain,
       0xFFFFFFFFFFFFFFFDu},
      {"i32 plus(i32 a) { ret a + 1; }\n", "plus", {41}, MachineSetup::Target32, 42},
      {"f64 ratio(f64 a) { ret a / a; }\n", "ratio", {0}, MachineSetup::Plain, 0xFFF8000000000000u},
      {"u32 at(u32 i) { [4]u32 a; a[3] = 9; ret a[i]; }\n", "at", {3}, MachineSetup::Plain, 9},
      {"bool same() { i32 x = 1; *i32 p = &x; *i32 q = &x; ret p == q; }\n", "same", {}, MachineSetup::Plain, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    Interp in;
    if (row.setup == MachineSetup::Target32) in.program().set_target(config::TargetKind::Wasm32);
    ASSERT_TRUE(in.open(std::string(row.source) + "i32 main() { ret 0; }\n", limits_for(row.setup)));
    ir::InterpResult r = in.call(row.fn, row.args);
    EXPECT_EQ(interp_test::fault_name(r.fault), "none");
    EXPECT_EQ(r.words, 1u);
    EXPECT_EQ(r.word0, row.result);
  }
}

}  // namespace
}  // namespace ir_interp_faults_test
