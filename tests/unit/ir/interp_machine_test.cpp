// The interpreter machine: memo sizing, the loader's limits and its lasting
// verdicts, the variable layout (which variables move into memory slots,
// which functions cannot run), and the pointer-width test of 32-bit targets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "check/body_cache.h"
#include "check/ir.h"
#include "check/stmt.h"
#include "front/diagnostics.h"
#include "ir/interp.h"
#include "ir/interp_memo.h"
#include "ir/interp_run.h"
#include "program.h"

namespace ir_interp_machine_test {
namespace {

using ir::InterpFunction;
using ir::InterpMachine;
using ir::InterpVar;

// A machine opened on a collected program; closed at the end of the test.
class Machine {
 public:
  explicit Machine(void (*preset)(ir::InterpLimits*) = ir::interp_limits_eval) { preset(&limits_); }
  ~Machine() {
    if (made_) ir::interp_close(&m_);
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  ir::InterpLimits& limits() { return limits_; }
  test_support::Program& program() { return p_; }

  bool open(const std::string& text) {
    if (!p_.collect(text)) return false;
    if (front::diagnostic_count(&p_.st()->diagnostics) != 0) {
      ADD_FAILURE() << p_.messages_text();
      return false;
    }
    made_ = true;
    return ir::interp_open(&m_, p_.st(), &limits_);
  }
  InterpMachine* m() { return &m_; }
  uint32_t fn(const std::string& name) { return p_.row(name); }
  int32_t slot(const std::string& name) { return ir::interp_function_slot(&m_, fn(name)); }
  // The record of a function, loading it; null when it does not load.
  const InterpFunction* record(const std::string& name) {
    int32_t s = slot(name);
    if (s < ir::kSlotFirstRecord) return nullptr;
    return ir::interp_function_at(&m_, static_cast<uint32_t>(s - ir::kSlotFirstRecord));
  }
  const InterpVar* var(const InterpFunction* f, uint32_t i) { return &ir::interp_vars_of(&m_, f)[i]; }

 private:
  test_support::Program p_;
  ir::InterpLimits limits_{};
  InterpMachine m_{};
  bool made_ = false;
};

TEST(InterpLimits, PresetsFillEveryFieldAndFaultsHaveNames) {
  ir::InterpLimits l{};
  ir::interp_limits_tests(&l);
  ir::interp_limits_ctfe(&l);
  EXPECT_EQ(l.steps, 20000u);
  EXPECT_EQ(l.job_steps, 200000u);
  EXPECT_EQ(l.memory, 262144u);
  EXPECT_EQ(l.cache, 1024u);
  EXPECT_EQ(l.functions, 256u);
  EXPECT_EQ(l.nan_fault, 1u);
  ir::interp_limits_tests(&l);
  EXPECT_EQ(l.job_steps, ~uint64_t{0});
  EXPECT_EQ(l.cache, 0u);
  EXPECT_EQ(l.functions, 1024u);
  EXPECT_EQ(l.ops, 262144u);
  EXPECT_EQ(l.nan_fault, 0u);
  ir::interp_limits_eval(&l);
  EXPECT_EQ(l.steps, 10000000u);
  EXPECT_EQ(l.depth, 100000u);
  EXPECT_EQ(l.memory, 67108864u);

  EXPECT_EQ(test_support::str(ir::interp_fault_name(0)), "none");
  EXPECT_EQ(test_support::str(ir::interp_fault_name(ir::kFaultReadonly)), "readonly");
  EXPECT_EQ(test_support::str(ir::interp_fault_name(17)), "nan");
  EXPECT_EQ(test_support::str(ir::interp_fault_name(18)), "?");
  EXPECT_EQ(test_support::str(ir::interp_fault_name(0xFFFFFFFFu)), "?");
}

TEST(InterpMachine, ClosingAMachineThatNeverOpenedReleasesNothing) {
  InterpMachine m{};
  ir::interp_close(&m);
  EXPECT_EQ(m.open, 0u);
  EXPECT_EQ(m.ctx, nullptr);
  EXPECT_EQ(m.functions.capacity, 0u);
}

TEST(InterpMachine, MemoSlotsAreThePowerOfTwoAtLeastTwiceTheCache) {
  struct Row {
    uint32_t cache;
    uint64_t slots;
  };
  for (Row row : {Row{0, 16}, Row{1, 16}, Row{8, 16}, Row{9, 32}, Row{1024, 2048}, Row{1025, 4096},
                  Row{0xFFFFFFFFu, uint64_t{1} << 33}}) {
    EXPECT_EQ(ir::interp_memo_slot_count(row.cache), row.slots) << row.cache;
  }
  for (uint32_t cache : {0u, 1024u, 1025u}) {
    Machine mc;
    mc.limits().cache = cache;
    ASSERT_TRUE(mc.open("i32 main() { ret 0; }\n"));
    EXPECT_EQ(mc.m()->memo_slots.length, ir::interp_memo_slot_count(cache));
    EXPECT_EQ(mc.m()->memo_mask, ir::interp_memo_slot_count(cache) - 1);
    EXPECT_EQ(mc.m()->job_steps_left, mc.limits().job_steps);
  }
}

// A table takes 2 MiB pages from the first page that its sure bytes fill
// kHugeWorthBytes of: its room then reaches the end of the last such page,
// and a larger room asked for stays as it is.
TEST(InterpMachine, TablesReachWholeTwoMebibytePagesWhereEnoughIsSureToBeWritten) {
  constexpr uint64_t kPage = mem::kHugePageBytes;
  constexpr uint64_t kWorth = ir::kHugeWorthBytes;
  struct Row {
    uint64_t elem;
    uint64_t room;
    uint64_t sure;
    uint64_t capacity;
  };
  for (Row row : {Row{8, 1000, 0, 1000}, Row{8, 1000, kWorth - 1, 1000}, Row{8, 1000, kWorth, kPage / 8},
                  Row{32, 10, kPage + kWorth - 1, kPage / 32}, Row{32, 10, kPage + kWorth, 2 * kPage / 32},
                  Row{24, 10, kWorth, kPage / 24 + 1}, Row{32, 100000, kWorth, 100000}}) {
    mem::Buffer b{};
    ASSERT_TRUE(ir::interp_reserve_table(&b, row.elem, row.room, row.sure)) << row.sure;
    EXPECT_EQ(b.capacity, row.capacity) << row.elem << " " << row.room << " " << row.sure;
    EXPECT_EQ(b.length, 0u);
    mem::buffer_release(&b);
  }
}

// 257 small functions and one that does not check; the eval preset loads 256.
std::string many_functions() {
  std::string text = "u8 bad(u32 v) { ret v; }\n";
  for (int i = 0; i < 257; i++) text += "i32 g" + std::to_string(i) + "(i32 a) { ret a + " + std::to_string(i) + "; }\n";
  return text + "i32 main() { ret 0; }\n";
}

TEST(InterpMachine, TheFunctionLimitStopsTheLoadUntilAReset) {
  Machine mc;
  ASSERT_TRUE(mc.open(many_functions()));
  // A body that does not check takes no record.
  EXPECT_EQ(mc.slot("bad"), ir::kSlotNoBody);
  for (int i = 0; i < 256; i++) {
    ASSERT_EQ(mc.slot("g" + std::to_string(i)), ir::kSlotFirstRecord + i) << i;
  }
  EXPECT_EQ(mc.m()->functions.length, 256u);
  EXPECT_EQ(mc.slot("g256"), ir::kSlotLimit);
  // The slot stays unloaded, so the next call tries again (and fails again).
  EXPECT_EQ(*mem::at<uint32_t>(mc.m()->function_slots, mc.fn("g256")), 0u);
  EXPECT_EQ(mc.slot("g256"), ir::kSlotLimit);
  // Loaded functions answer from their slot without a load.
  EXPECT_EQ(mc.slot("g3"), ir::kSlotFirstRecord + 3);

  mc.m()->job_steps_left = 5;
  mc.m()->memo_count = 3;
  ir::interp_reset(mc.m());
  EXPECT_EQ(mc.m()->job_steps_left, mc.limits().job_steps);
  EXPECT_EQ(mc.m()->memo_count, 0u);
  EXPECT_EQ(mc.m()->functions.length, 0u);
  EXPECT_EQ(mc.m()->loaded.length, 0u);
  EXPECT_EQ(mc.m()->loaded_ops, 0u);
  EXPECT_EQ(*mem::at<uint32_t>(mc.m()->function_slots, mc.fn("g3")), 0u);
  EXPECT_EQ(mc.slot("g256"), ir::kSlotFirstRecord);
  const InterpFunction* f = mc.record("g256");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->function, mc.fn("g256"));
  EXPECT_EQ(f->param_count, 1u);
  EXPECT_EQ(f->param_words, 1u);
  EXPECT_EQ(f->entry_op, 2u);
}

TEST(InterpMachine, TheOpLimitCountsOpsOverEveryLoadedFunction) {
  Machine mc;
  ASSERT_TRUE(mc.open("i32 a(i32 x) { ret x + 1; }\ni32 b(i32 x) { ret x + 2; }\n"));
  const InterpFunction* a = mc.record("a");
  ASSERT_NE(a, nullptr);
  uint32_t k = a->op_count;
  ir::interp_reset(mc.m());
  mc.m()->limits.ops = 2 * k - 1;
  EXPECT_EQ(mc.slot("a"), ir::kSlotFirstRecord);
  EXPECT_EQ(mc.slot("b"), ir::kSlotLimit);
  ir::interp_reset(mc.m());
  mc.m()->limits.ops = 2 * k;
  EXPECT_EQ(mc.slot("a"), ir::kSlotFirstRecord);
  EXPECT_EQ(mc.slot("b"), ir::kSlotFirstRecord + 1);
  EXPECT_EQ(mc.m()->loaded_ops, 2u * k);
}

TEST(InterpMachine, ConstantDataUpToOneMebibyteLoads) {
  Machine mc;
  ASSERT_TRUE(mc.open("[]u8 s() { ret \"abcdefg\"; }\n"));
  ASSERT_GE(mc.slot("s"), ir::kSlotFirstRecord);
  uint64_t d = mc.m()->memory.const_data.length;
  ASSERT_GT(d, 0u);
  std::string fill(ir::kConstDataLimit - d, 'x');
  for (uint64_t extra : {uint64_t{0}, uint64_t{1}}) {
    ir::interp_reset(mc.m());
    ASSERT_NE(ir::interp_put_string(mc.m(), test_support::bytes(fill + std::string(extra, 'y'))), 0u);
    EXPECT_EQ(mc.slot("s"), extra == 0 ? ir::kSlotFirstRecord : ir::kSlotLimit) << extra;
    EXPECT_EQ(mc.m()->memory.const_data.length, ir::kConstDataLimit - d + extra + (extra == 0 ? d : 0));
  }
}

TEST(InterpMachine, RodataOpsGetTheirOwnConstantObjects) {
  Machine mc;
  ASSERT_TRUE(mc.open("[]u8 s(bool c) { if c { ret \"first\"; } ret \"second!\"; }\n"));
  ASSERT_NE(ir::interp_put_string(mc.m(), test_support::bytes("arg")), 0u);
  const InterpFunction* f = mc.record("s");
  ASSERT_NE(f, nullptr);
  const check::IrOp* ops = ir::interp_ops_of(mc.m(), f);
  std::vector<std::string> texts;
  for (uint32_t i = 1; i < f->op_count; i++) {
    if (ops[i].opcode != static_cast<uint8_t>(check::IrOpcode::Rodata)) continue;
    mem::Bytes b{};
    ASSERT_TRUE(ir::interp_const_slice(&mc.m()->memory, uint64_t{ops[i].spare} << 32, ops[i].aux, &b));
    texts.push_back(test_support::str(b));
    // Each object covers exactly its literal.
    EXPECT_FALSE(ir::interp_const_slice(&mc.m()->memory, uint64_t{ops[i].spare} << 32, ops[i].aux + 1, &b));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second!"}));
}

TEST(InterpMachine, ABodyWithErrorsIsCheckedOncePerMachine) {
  Machine mc;
  ASSERT_TRUE(mc.open("u8 bad(u32 v) { ret v; }\ni32 good() { ret 1; }\n"));
  uint64_t program_diagnostics = front::diagnostic_count(&mc.program().st()->diagnostics);
  EXPECT_EQ(mc.slot("bad"), ir::kSlotNoBody);
  // The diagnostics stay in the private state.
  EXPECT_EQ(front::diagnostic_count(&mc.m()->state->diagnostics), 1u);
  EXPECT_EQ(front::diagnostic_count(&mc.program().st()->diagnostics), program_diagnostics);
  // Checking `good` empties the private diagnostics; another check of `bad`
  // would report again.
  EXPECT_GE(mc.slot("good"), ir::kSlotFirstRecord);
  EXPECT_EQ(front::diagnostic_count(&mc.m()->state->diagnostics), 0u);
  EXPECT_EQ(mc.slot("bad"), ir::kSlotNoBody);
  EXPECT_EQ(front::diagnostic_count(&mc.m()->state->diagnostics), 0u);
  // After a reset it is checked again.
  ir::interp_reset(mc.m());
  EXPECT_EQ(mc.slot("bad"), ir::kSlotNoBody);
  EXPECT_EQ(front::diagnostic_count(&mc.m()->state->diagnostics), 1u);
}

// The checker refuses the address of a value parameter or a range counter,
// so only the addresses it lets through reach the layout.
TEST(InterpMachine, TakingAddressesDecidesWhereVariablesLive) {
  Machine mc;
  ASSERT_TRUE(mc.open("nul by_address(wr i32 a) { p := &a; }\n"
                      "i32 local(i32 a) { i32 x = a; p := &x; i32 y = 2; ret *p + y; }\n"
                      "nul aggregate([4]u64 a) { [2]u32 b; b[0] = 1; }\n"));
  const InterpFunction* f = mc.record("by_address");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->unsupported, 0u);
  EXPECT_EQ(mc.var(f, 0)->kind, ir::kVarByAddress);
  EXPECT_EQ(f->memory_slots, 0u);
  EXPECT_EQ(f->param_words, 1u);

  f = mc.record("local");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->unsupported, 0u);
  ASSERT_GE(f->var_count, 4u);
  // a (parameter word), x (memory slot), p and y (words).
  EXPECT_EQ(mc.var(f, 0)->kind, ir::kVarWord);
  EXPECT_EQ(mc.var(f, 1)->kind, ir::kVarMemory);
  EXPECT_EQ(mc.var(f, 1)->size, 4u);
  EXPECT_EQ(mc.var(f, 1)->slot_index, 0u);
  EXPECT_EQ(mc.var(f, 1)->memory_offset, 0u);
  EXPECT_EQ(mc.var(f, 2)->kind, ir::kVarWord);
  EXPECT_EQ(mc.var(f, 0)->word_index, 0u);
  EXPECT_EQ(mc.var(f, 2)->word_index, 1u);
  EXPECT_EQ(mc.var(f, 3)->word_index, 2u);
  EXPECT_EQ(f->memory_slots, 1u);
  EXPECT_EQ(f->memory_words, 1u);
  EXPECT_EQ(f->word_var_words, 3u);
  // y is declared after x: its scope position is later.
  EXPECT_GT(mc.var(f, 3)->scope_position, mc.var(f, 1)->scope_position);

  f = mc.record("aggregate");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->unsupported, 0u);
  // The array parameter travels by address; the local array is a slot.
  EXPECT_EQ(mc.var(f, 0)->kind, ir::kVarByAddress);
  EXPECT_EQ(mc.var(f, 1)->kind, ir::kVarMemory);
  EXPECT_EQ(mc.var(f, 1)->size, 8u);
  EXPECT_EQ(f->memory_words, 1u);
}

TEST(InterpMachine, SliceParametersTakeTwoWordsAndVectorsTheirAddress) {
  Machine mc;
  ASSERT_TRUE(mc.open("usz two([]u8 s, u32 k) { ret s.len + usz(k); }\n"
                      "nul vector_param(f32x4 v) { }\n"));
  const InterpFunction* f = mc.record("two");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->param_words, 3u);
  EXPECT_EQ(mc.var(f, 0)->words, 2u);
  EXPECT_EQ(mc.var(f, 1)->word_index, 2u);
  EXPECT_EQ(f->unsupported, 0u);
  EXPECT_EQ(f->width, 0u);
  f = mc.record("vector_param");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->param_words, 1u);
  EXPECT_EQ(mc.var(f, 0)->kind, uint32_t{ir::kVarByAddress});
  EXPECT_EQ(f->unsupported, 0u);
}

TEST(InterpMachine, ThirtyTwoBitTargetsFlagWhatDependsOnThePointerWidth) {
  const std::string text =
      "nul stop_with([]u8 m) { }\n"
      "nul sized() { usz x = 1; }\n"
      "i32 plain(i32 a) { ret a * 2; }\n"
      "nul message() { stop_with(\"boom\"); }\n"
      "rec R { u8 a; *u8 p; }\n"
      "nul record() { R r; }\n";
  Machine mc;
  mc.program().set_target(config::TargetKind::Wasm32);
  ASSERT_TRUE(mc.open(text));
  ir::InterpHooks hooks{};
  hooks.note_mask = hooks.note_result = hooks.note_result16 = hooks.note_result32 = hooks.note_result64 =
      sema::kNoFn;
  hooks.fault = mc.fn("stop_with");
  mc.m()->hooks = &hooks;
  struct Row {
    const char* name;
    uint32_t width;
  };
  for (Row row : {Row{"sized", 1}, Row{"plain", 0}, Row{"message", 0}, Row{"record", 1}}) {
    const InterpFunction* f = mc.record(row.name);
    ASSERT_NE(f, nullptr) << row.name;
    EXPECT_EQ(f->width, row.width) << row.name;
  }
  // Without the hook the message's rodata counts like any other.
  ir::interp_reset(mc.m());
  mc.m()->hooks = nullptr;
  const InterpFunction* f = mc.record("message");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->width, 1u);

  // A 64-bit target flags nothing.
  Machine wide;
  ASSERT_TRUE(wide.open(text));
  for (const char* name : {"sized", "message", "record"}) {
    const InterpFunction* g = wide.record(name);
    ASSERT_NE(g, nullptr) << name;
    EXPECT_EQ(g->width, 0u) << name;
  }
}

TEST(InterpMachine, LabelsPointAtTheirLabelOps) {
  Machine mc;
  ASSERT_TRUE(mc.open("i32 f(i32 a) { i32 b = a; if b > 0 { ret 1; } for b < 9 { b += 1; } ret b; }\n"));
  const InterpFunction* f = mc.record("f");
  ASSERT_NE(f, nullptr);
  const check::IrOp* ops = ir::interp_ops_of(mc.m(), f);
  const uint32_t* labels = ir::interp_labels_of(mc.m(), f);
  uint32_t seen = 0;
  for (uint32_t i = 1; i < f->op_count; i++) {
    if (ops[i].opcode != static_cast<uint8_t>(check::IrOpcode::Label)) continue;
    EXPECT_EQ(labels[ops[i].imm], i);
    seen++;
  }
  EXPECT_GE(seen, 2u);
}

TEST(InterpMachine, ThePrivateStateIsMinusO0WithoutInlining) {
  Machine mc;
  mc.program().st()->options.opt_level = 1;
  mc.program().st()->options.inlining = 1;
  ASSERT_TRUE(mc.open("i32 main() { ret 0; }\n"));
  EXPECT_EQ(mc.m()->state->options.opt_level, 0u);
  EXPECT_EQ(mc.m()->state->options.inlining, 0u);
  EXPECT_EQ(mc.program().st()->options.opt_level, 1u);
  // The program had no embed cache: the machine made one for its copy.
  EXPECT_EQ(mc.m()->own_embed, 1u);
  EXPECT_EQ(mc.m()->state->embed_cache, &mc.m()->embed);
  EXPECT_EQ(mc.program().st()->embed_cache, nullptr);
}

// Every record of `kept` and `fresh` alike, their tables aside (each
// record's ops, variables, constants and labels may lie elsewhere), and the
// same ops, variables, constants, labels and constant data.
void expect_same_loads(InterpMachine* kept, InterpMachine* fresh, const std::string& where) {
  ASSERT_EQ(kept->functions.length, fresh->functions.length) << where;
  EXPECT_EQ(kept->loaded_ops, fresh->loaded_ops) << where;
  EXPECT_EQ(kept->memory.const_data.length, fresh->memory.const_data.length) << where;
  EXPECT_EQ(kept->memory.const_objects.length, fresh->memory.const_objects.length) << where;
  auto same = [](const mem::Buffer& x, const mem::Buffer& y, uint64_t elem) {
    return x.length == y.length && std::memcmp(x.region.base, y.region.base, x.length * elem) == 0;
  };
  EXPECT_TRUE(same(kept->memory.const_data, fresh->memory.const_data, 1));
  // The fresh machine lays its tables out in load order, so each record's
  // constants and labels run to the next record's base.
  uint64_t records = fresh->functions.length;
  for (uint64_t r = 0; r < records; r++) {
    const InterpFunction* kf = ir::interp_function_at(kept, static_cast<ir::InterpFnIndex>(r));
    const InterpFunction* ff = ir::interp_function_at(fresh, static_cast<ir::InterpFnIndex>(r));
    InterpFunction kr = *kf;
    InterpFunction fr = *ff;
    kr.op_base = kr.var_base = kr.const_base = kr.label_base = 0;
    fr.op_base = fr.var_base = fr.const_base = fr.label_base = 0;
    EXPECT_EQ(std::memcmp(&kr, &fr, sizeof kr), 0) << "record " << r << " " << where;
    const InterpFunction* next = r + 1 < records ? ff + 1 : nullptr;
    uint64_t consts = (next != nullptr ? next->const_base : fresh->consts.length) - ff->const_base;
    uint64_t labels = (next != nullptr ? next->label_base : fresh->labels.length) - ff->label_base;
    EXPECT_EQ(std::memcmp(ir::interp_ops_of(kept, kf), ir::interp_ops_of(fresh, ff),
                          ff->op_count * sizeof(check::IrOp)),
              0)
        << "ops of record " << r;
    EXPECT_EQ(std::memcmp(ir::interp_vars_of(kept, kf), ir::interp_vars_of(fresh, ff),
                          ff->var_count * sizeof(InterpVar)),
              0)
        << "variables of record " << r;
    EXPECT_EQ(std::memcmp(ir::interp_consts_of(kept, kf), ir::interp_consts_of(fresh, ff),
                          consts * sizeof(uint64_t)),
              0)
        << "constants of record " << r;
    EXPECT_EQ(std::memcmp(ir::interp_labels_of(kept, kf), ir::interp_labels_of(fresh, ff),
                          labels * sizeof(uint32_t)),
              0)
        << "labels of record " << r;
  }
}

// A machine that keeps bodies past a reset loads each one exactly as a fresh
// check would: the same record (its tables aside: a kept body's ops,
// variables, constants and labels stay where its first load put them), the
// same ops, variables, constants, labels and constant objects, the same
// limits in the same order, and a body with errors is not checked again.
TEST(InterpMachine, KeptBodiesLoadAfterAResetAsFreshChecksWould) {
  const std::string text =
      "u8 bad(u32 v) { ret v; }\n"
      "i32 add(i32 x, i32 y) { ret x + y; }\n"
      "u64 walk(u64 n) { [4]u64 a; for i in usz(0)..4 { a[i] = u64(i) + 1; } u64 s = 0;\n"
      "  for i in u64(0)..n { s += a[usz(i % 4)]; } ret s; }\n"
      "u64 top(u64 n) { []u8 t = \"kept text\"; []u8 u = \"and its\"; []u8 w = \"!\";\n"
      "  ret walk(n) + u64(add(2, 3)) + u64(t.len) + u64(u.len) * u64(w.len); }\n";
  Machine fresh;
  Machine kept;
  ASSERT_TRUE(fresh.open(text));
  ASSERT_TRUE(kept.open(text));
  kept.m()->keep_bodies = 1;
  ir::InterpResult first{};
  uint64_t arg = 10;
  ir::interp_call(kept.m(), kept.fn("top"), &arg, 1, nullptr, 0, &first);
  ASSERT_EQ(first.fault, 0u);
  EXPECT_EQ(first.word0, 23u + 5u + 9u + 7u);
  EXPECT_EQ(kept.slot("bad"), ir::kSlotNoBody);
  EXPECT_EQ(front::diagnostic_count(&kept.m()->state->diagnostics), 1u);
  uint64_t kept_bytes = kept.m()->kept.length;
  EXPECT_GT(kept_bytes, 0u);
  uint64_t kept_ops = kept.m()->ops.length;
  uint64_t kept_vars = kept.m()->vars.length;

  for (int round = 0; round < 2; round++) {
    ir::interp_reset(kept.m());
    ir::interp_reset(fresh.m());
    ir::InterpResult a{};
    ir::InterpResult b{};
    ir::interp_call(kept.m(), kept.fn("top"), &arg, 1, nullptr, 0, &a);
    ir::interp_call(fresh.m(), fresh.fn("top"), &arg, 1, nullptr, 0, &b);
    EXPECT_EQ(a.fault, b.fault);
    EXPECT_EQ(a.word0, b.word0);
    EXPECT_EQ(a.steps, b.steps);
    // Nothing was checked or kept again.
    EXPECT_EQ(kept.m()->kept.length, kept_bytes) << round;
    expect_same_loads(kept.m(), fresh.m(), "round " + std::to_string(round));
    // Loading again added nothing to the kept machine's tables.
    EXPECT_EQ(kept.m()->ops.length, kept_ops);
    EXPECT_EQ(kept.m()->vars.length, kept_vars);
  }
  // A kept body with errors answers without a new check (no new report).
  uint64_t before = front::diagnostic_count(&kept.m()->state->diagnostics);
  EXPECT_EQ(kept.slot("bad"), ir::kSlotNoBody);
  EXPECT_EQ(front::diagnostic_count(&kept.m()->state->diagnostics), before);

  // The op limit counts a kept body's ops as a fresh load counts them.
  const InterpFunction* a = kept.record("add");
  ASSERT_NE(a, nullptr);
  uint32_t k = a->op_count;
  for (uint32_t room : {k - 1, k}) {
    ir::interp_reset(kept.m());
    kept.m()->limits.ops = room;
    EXPECT_EQ(kept.slot("add"), room < k ? ir::kSlotLimit : ir::kSlotFirstRecord) << room;
  }
}

// A machine given the compile loop's body cache loads a body the cache
// holds as a fresh check would, straight from the cache's record: the same
// records, ops, variables, constants, labels and constant data, the same
// run. A body whose check interned types goes through the restore, as
// before.
TEST(InterpMachine, BodiesFromTheBodyCacheLoadAsFreshChecksWould) {
  const std::string text =
      "i32 add(i32 x, i32 y) { ret x + y; }\n"
      "u64 sum(u64 n) { u64 s = 0; for i in u64(0)..n { s += i % 4; } ret s; }\n"
      "usz tlen(u8 c) { []u8 t = \"kept text\"; if c > 0 { ret t.len; } ret 0; }\n"
      "u64 walk(u64 n) { [4]u64 a; for i in usz(0)..4 { a[i] = u64(i) + 1; } u64 s = 0;\n"
      "  for i in u64(0)..n { s += a[usz(i % 4)]; } ret s; }\n"
      "u64 top(u64 n) { ret u64(tlen(1)) + walk(n) + sum(n) + u64(add(2, 3)); }\n";
  Machine fresh;
  Machine cached;
  ASSERT_TRUE(fresh.open(text));
  ASSERT_TRUE(cached.open(text));
  check::BodyCache cache;
  check::body_cache_init(&cache);
  check::FnCtx* c = cached.m()->ctx;
  for (const char* name : {"add", "sum", "tlen", "walk", "top"}) {
    ASSERT_TRUE(check::check_function(c, cached.fn(name))) << name;
    check::body_cache_keep(&cache, c);
    check::KeptOps view{};
    ASSERT_TRUE(check::body_cache_view(&cache, cached.fn(name), &view)) << name;
  }
  cached.m()->bodies = &cache;
  uint64_t arg = 10;
  for (int round = 0; round < 2; round++) {
    ir::interp_reset(cached.m());
    ir::interp_reset(fresh.m());
    ir::InterpResult a{};
    ir::InterpResult b{};
    ir::interp_call(cached.m(), cached.fn("top"), &arg, 1, nullptr, 0, &a);
    ir::interp_call(fresh.m(), fresh.fn("top"), &arg, 1, nullptr, 0, &b);
    ASSERT_EQ(a.fault, 0u);
    EXPECT_EQ(a.word0, 23u + 13u + 5u + 9u);
    EXPECT_EQ(a.word0, b.word0);
    EXPECT_EQ(a.steps, b.steps);
    EXPECT_EQ(a.calls, b.calls);
    expect_same_loads(cached.m(), fresh.m(), "round " + std::to_string(round));
    // Only tlen and walk, whose checks interned types, went through the
    // context: sum and add, loaded after them, were installed from their
    // records.
    EXPECT_EQ(c->fn, cached.fn("walk")) << round;
  }
  cached.m()->bodies = nullptr;
  check::body_cache_free(&cache);
}

}  // namespace
}  // namespace ir_interp_machine_test
