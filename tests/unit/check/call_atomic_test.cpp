// `atomic.*` calls: the `atom` op's fields, the re-extension of narrow
// signed results, the place rules, the messages, the targets without
// atomics, and the names that hide the module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/atomic_call.h"
#include "check/call_harness.h"
#include "check/expr_harness.h"
#include "sema/atomic.h"

namespace check_call_atomic_test {
namespace {

using check::IrOpcode;
using expr_check::Checker;
using expr_check::opcode_of;

// TheAtomOp checks these functions by name, one per row. `ldi` and `addi` use a signed type where
// `ld` and `addu` use u32, which lets the rows show when a Norm op has to follow the atom.
const std::string kAtomicDecls =
    "rec A { @atomic u32 n; u32 m; }\n"
    "u32 ld(*u32 p) { ret atomic.load(*p, .acquire); }\n"
    "i32 ldi(*i32 p) { ret atomic.load(*p, .seq_cst); }\n"
    "i32 addi(*i32 p) { ret atomic.add(wr *p, 1, .relaxed); }\n"
    "u32 addu(*u32 p) { ret atomic.add(wr *p, 2, .relaxed); }\n"
    "u32 cas(*u32 p) { ret atomic.cas(wr *p, 1, 2, .seq_cst, .relaxed); }\n"
    "nul fence() { atomic.fence(.seq_cst); atomic.pause(); }\n"
    "nul st(*u64 p) { atomic.store(wr *p, 7, .release); }\n"
    "u32 field(A r) { ret atomic.load(r.n, .seq_cst); }\n";

// The atom op's imm packs op, order and failure together. The failure order stays kOrderNone
// except for `cas`, the one call here that passes two orders.
struct AtomRow {
  const char* fn;
  std::vector<IrOpcode> ops;
  int atom;  // index of the atom op (from op 1)
  uint32_t aux;
  uint8_t op;
  uint8_t order;
  uint8_t failure;
  // Only the presence of y and z is compared: y is set when the call passes a value besides the
  // place, z when it passes a second one, as `cas` does.
  bool has_y;
  bool has_z;
};

TEST(AtomicCall, TheAtomOp) {
  using O = IrOpcode;
  // The `addi` row shows how the index runs: Param 0, Ldv 1, Const 2, Atom 3, then a Norm because
  // the i32 result of an add is extended again. `addu` returns the atom directly, and `field`
  // reaches its place through Addrv instead of a loaded pointer.
  const AtomRow rows[] = {
      {"ld", {O::Param, O::Ldv, O::Atom, O::Ret}, 2, sema::kTypeU32, sema::kAtomicLoad, sema::kOrderAcquire,
       sema::kOrderNone, false, false},
      // A load reads with its class: no norm even for i32.
      {"ldi", {O::Param, O::Ldv, O::Atom, O::Ret}, 2, sema::kTypeI32, sema::kAtomicLoad, sema::kOrderSeqCst,
       sema::kOrderNone, false, false},
      {"addi", {O::Param, O::Ldv, O::Const, O::Atom, O::Norm, O::Ret}, 3, sema::kTypeI32, sema::kAtomicAdd,
       sema::kOrderRelaxed, sema::kOrderNone, true, false},
      {"addu", {O::Param, O::Ldv, O::Const, O::Atom, O::Ret}, 3, sema::kTypeU32, sema::kAtomicAdd,
       sema::kOrderRelaxed, sema::kOrderNone, true, false},
      {"cas", {O::Param, O::Ldv, O::Const, O::Const, O::Atom, O::Ret}, 4, sema::kTypeU32, sema::kAtomicCas,
       sema::kOrderSeqCst, sema::kOrderRelaxed, true, true},
      {"st", {O::Param, O::Ldv, O::Const, O::Atom, O::Ret}, 3, sema::kTypeU64, sema::kAtomicStore,
       sema::kOrderRelease, sema::kOrderNone, true, false},
      {"fence", {O::Atom, O::Atom, O::Ret}, 0, 0, sema::kAtomicFence, sema::kOrderSeqCst, sema::kOrderNone, false,
       false},
      {"field", {O::Param, O::Addrv, O::Atom, O::Ret}, 2, sema::kTypeU32, sema::kAtomicLoad, sema::kOrderSeqCst,
       sema::kOrderNone, false, false},
  };
  for (const AtomRow& r : rows) {
    SCOPED_TRACE(r.fn);
    Checker ch;
    ASSERT_TRUE(ch.load(kAtomicDecls));
    ASSERT_TRUE(ch.check_fn(r.fn)) << ch.messages_text();
    EXPECT_EQ(call_check::opcodes(ch), r.ops);
    std::vector<check::IrOp> ops = ch.ops();
    const check::IrOp& a = ops[static_cast<size_t>(r.atom)];
    EXPECT_EQ(a.aux, r.aux);
    EXPECT_EQ(a.imm, sema::pack_atomic_aux(r.op, r.order, r.failure));
    EXPECT_EQ(a.flags, 0u);
    // Operands number the ops from 1, so 0 means that there is no operand. A fence has no place,
    // which makes it the one row with an x of 0.
    EXPECT_EQ(a.x != 0, r.op != sema::kAtomicFence);
    EXPECT_EQ(a.y != 0, r.has_y);
    EXPECT_EQ(a.z != 0, r.has_z);
  }
  Checker ch;
  ASSERT_TRUE(ch.load(kAtomicDecls));
  ASSERT_TRUE(ch.check_fn("fence"));
  // The table looks only at the first atom of `fence`. The pause is the second one, at index 1,
  // and carries no type, operand or order.
  const check::IrOp pause = ch.ops()[1];
  EXPECT_EQ(pause.aux, 0u);
  EXPECT_EQ(pause.x + pause.y + pause.z, 0u);
  EXPECT_EQ(pause.imm, sema::pack_atomic_aux(sema::kAtomicPause, sema::kOrderNone, sema::kOrderNone));
}

TEST(AtomicCall, Messages) {
  const std::string decls = "rec A { @atomic u32 n; u32 m; }\n";
  // A literal or `zz` as the place gets the message of `atomic.add` itself, while a call as the
  // place gets the general message for `wr` arguments, anchored at the call's parenthesis.
  const call_check::MarkedCase cases[] = {
      {"atomic.nope$();", "module `atomic` has no function `nope`"},
      {"u32 v = atomic.add(wr $5, 1, .relaxed);",
       "`atomic.add` needs a variable, an element, a field or a dereference as its place"},
      {"u32 v = atomic.add(wr $zz, 1, .relaxed);",
       "`atomic.add` needs a variable, an element, a field or a dereference as its place"},
      {"u32 v = atomic.add(wr g$(1), 1, .relaxed);",
       "an argument passed as `wr` must be a variable, an element, a field or a dereference that can be written"},
      {"A v; u32 k = atomic.load(v.n, .seq_cst);", ""},
      {"A v; atomic.store(wr v.n, 1, .seq_cst);", ""},
  };
  for (const call_check::MarkedCase& k : cases) call_check::expect_marked_case(decls, k);
}

TEST(AtomicCall, AReadOnlyRecordsAtomicFieldLoadsButDoesNotStore) {
  Checker ch;
  // `r` is declared without an access mode, so its fields can be read but not passed as `wr`. Both
  // functions use the same atomic field, which leaves the mode as the difference between them.
  ASSERT_TRUE(ch.load("rec A { @atomic u32 n; }\n"
                      "u32 ok(A r) { ret atomic.load(r.n, .seq_cst); }\n"
                      "nul no(A r) { atomic.store(wr r.n, 1, .seq_cst); }\n"));
  EXPECT_TRUE(ch.check_fn("ok")) << ch.messages_text();
  EXPECT_FALSE(ch.check_fn("no"));
  ASSERT_EQ(ch.messages().size(), 1u);
  EXPECT_EQ(ch.messages()[0].text, "parameter `r` is read-only; its fields cannot be passed as `wr`");
}

TEST(AtomicCall, TargetsWithoutAtomics) {
  const config::TargetKind targets[] = {config::TargetKind::LinuxArm64, config::TargetKind::LinuxRiscv64};
  for (config::TargetKind t : targets) {
    Checker ch;
    ASSERT_TRUE(ch.load("nul known(*u32 p) { atomic.store(wr *p, 1, .seq_cst); }\n"
                        "nul unknown() { atomic.nope(); }\n"));
    // The target is replaced after loading and before the first check_fn, so both functions are
    // checked against it.
    ch.state()->target = t;
    // The name is looked up before the target is considered: an unknown function is reported as
    // unknown even where no atomic call is supported.
    EXPECT_FALSE(ch.check_fn("unknown"));
    ASSERT_EQ(ch.messages().size(), 1u);
    EXPECT_EQ(ch.messages()[0].text, "module `atomic` has no function `nope`");
    EXPECT_FALSE(ch.check_fn("known"));
    // The count is still 1 after a second failing check because messages() holds those of the
    // latest check_fn only.
    ASSERT_EQ(ch.messages().size(), 1u);
    const std::string m = ch.messages()[0].text;
    // rfind with position 0 tests for a prefix. The target's name between the two compared parts
    // is left open, so one expectation serves both targets.
    EXPECT_EQ(m.rfind("not supported on target ", 0), 0u) << m;
    EXPECT_NE(m.find(" yet: `atomic.store`"), std::string::npos) << m;
  }
}

TEST(AtomicCall, ALocalOrAnAliasHidesTheModule) {
  Checker local;
  // Elsewhere `atomic` works without a `use`. Here the local variable takes the name, and the call
  // is refused as one into an unknown module instead of falling back to the built-in one.
  ASSERT_TRUE(local.load("u32 f(*u32 p) { u32 atomic = 1; ret atomic.load(*p, .seq_cst); }\n"));
  EXPECT_FALSE(local.check_fn("f"));
  ASSERT_EQ(local.messages().size(), 1u);
  EXPECT_EQ(local.messages()[0].text, "unknown module `atomic`; import it with `use atomic;`");

  Checker alias;
  // A user module named `atomic` wins once it is imported: `load(5)` has neither a place nor an
  // order, so it can only check as a call of the function in atomic.zr.
  ASSERT_TRUE(alias.load({{"main.zr", "use atomic;\nu32 f() { ret atomic.load(5); }\n"},
                          {"atomic.zr", "pub u32 load(u32 v) { ret v; }\n"}}));
  ASSERT_TRUE(alias.check_fn("f")) << alias.messages_text();
  std::vector<IrOpcode> codes = call_check::opcodes(alias);
  // An Arg and a Call, with no Atom op, show that the user's function was chosen.
  EXPECT_EQ(codes, (std::vector<IrOpcode>{IrOpcode::Const, IrOpcode::Arg, IrOpcode::Call, IrOpcode::Ret}));
}

TEST(AtomicCall, TypeOnly) {
  Checker ch;
  ASSERT_TRUE(ch.load("nul f(*i32 p, i64 v) {\n"
                      "atomic.add(wr *p, 1, .relaxed);\n"
                      "atomic.fence(.seq_cst);\n"
                      "atomic.nope();\n"
                      "g(1);\n"
                      "}\n"
                      "i64 g(i64 v) { ret v; }\n"));
  // The function is only begun, not checked, so that each call below can be asked for its type
  // alone.
  ch.begin_function("f");
  std::vector<front::NodeIndex> e = ch.body_exprs();
  ASSERT_EQ(e.size(), 4u);
  // The type of an add comes from its place: `*p` is an i32, whatever the literal 1 could be.
  EXPECT_EQ(ch.type_text(check::expr_type(ch.ctx(), e[0])), "i32");
  EXPECT_EQ(ch.type_text(check::expr_type(ch.ctx(), e[1])), "nul");
  // An unknown function has no type, and asking for it stays silent; the last expectation of this
  // test relies on that.
  EXPECT_EQ(check::expr_type(ch.ctx(), e[2]), check::kNoValue);
  // kNotThisCall differs from kNoValue: it says that the call is not an atomic one, so expr_type
  // goes on and finds the i64 result of `g`.
  EXPECT_EQ(check::atomic_call_type(ch.ctx(), e[3]), check::kNotThisCall);
  EXPECT_EQ(ch.type_text(check::expr_type(ch.ctx(), e[3])), "i64");
  EXPECT_TRUE(ch.messages().empty());
}

}  // namespace
}  // namespace check_call_atomic_test
