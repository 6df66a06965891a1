// The simplifier: constant folds, forwarding of variables stored once,
// direct access instead of loads and stores through a variable's own
// address, removal of unused pure ops with their operands, and what it must
// leave alone. IR is written by hand where the fold matters, and lowered
// from source where forwarding meets real checker output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "check/checker.h"
#include "check/line_marks.h"
#include "front/lexer.h"
#include "ir/simplify.h"

namespace ir_simplify_test {
namespace {

using check::IrFunc;
using check::IrIndex;
using check::IrOp;
using check::IrOpcode;
using front::TokenKind;

uint8_t tk(TokenKind k) { return static_cast<uint8_t>(k); }
uint8_t cls(check::ValueClass c) { return check::class_flags(c); }

// A context ready for hand-written IR: a checked trivial function, then an
// empty IR.
class Hand {
 public:
  Hand() {
    ok_ = c_.load("i32 main() { ret 0; }\n") && c_.check("main");
    if (ok_) check::ir_func_reset(f());
  }
  bool ok() const { return ok_; }
  IrFunc* f() { return c_.ir(); }
  check::FnCtx* ctx() { return c_.ctx(); }
  IrIndex konst(uint64_t v) {
    return check::ir_push_op0(f(), IrOpcode::Const, 0, static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
  }
  IrIndex op(IrOpcode k, uint8_t flags, uint32_t aux, IrIndex x, IrIndex y, IrIndex z, uint32_t imm) {
    return check::ir_push_op3(f(), k, flags, aux, x, y, z, imm);
  }
  IrIndex ret(IrIndex v) { return op(IrOpcode::Ret, check::kRetValue, 0, v, 0, 0, 0); }
  uint32_t simplify() {
    uint8_t forwarded = 0;
    return ir::ir_simplify(ctx(), f(), &forwarded);
  }
  std::vector<IrOpcode> opcodes() { return c_.opcodes(); }
  const IrOp* at(IrIndex i) { return check::ir_op(f(), i); }

 private:
  core_test::Checker c_;
  bool ok_ = false;
};

TEST(Simplify, ConstantFolds) {
  struct Row {
    const char* name;
    uint8_t op_flags;
    uint32_t op_aux;
    IrOpcode op;
    uint64_t x, y;
    uint64_t want;
  };
  const uint64_t minus_one = ~0ull;
  const std::vector<Row> rows = {
      {"41 + 1", tk(TokenKind::Plus), check::kClassWord, IrOpcode::Bin, 41, 1, 42},
      {"u8 255 + 1 wraps", tk(TokenKind::Plus), check::kClassU8, IrOpcode::Bin, 255, 1, 0},
      {"i8 127 + 1 wraps", tk(TokenKind::Plus), check::kClassI8, IrOpcode::Bin, 127, 1, ~0ull - 127},
      {"3 * 5 - class i32", tk(TokenKind::Star), check::kClassI32, IrOpcode::Bin, 3, minus_one, minus_one - 2},
      {"6 ^ 3", tk(TokenKind::Caret), check::kClassWord, IrOpcode::Bin, 6, 3, 5},
      {"-1 < 0 signed", check::cmp_flags(check::Cond::Lt), 0, IrOpcode::Cmp, minus_one, 0, 1},
      {"-1 < 0 unsigned", check::cmp_flags(check::Cond::Ult), 0, IrOpcode::Cmp, minus_one, 0, 0},
      {"7 == 7", check::cmp_flags(check::Cond::Eq), 0, IrOpcode::Cmp, 7, 7, 1},
      {"norm 300 to u8", cls(check::kClassU8), 7, IrOpcode::Norm, 300, 0, 44},
      {"norm 0xFF80 to i16", cls(check::kClassI16), 5, IrOpcode::Norm, 0xFF80, 0, ~0ull - 127},
      {"not1 1", 0, 0, IrOpcode::Not1, 1, 0, 0},
  };
  for (const Row& r : rows) {
    Hand h;
    ASSERT_TRUE(h.ok());
    IrIndex x = h.konst(r.x);
    IrIndex y = r.op == IrOpcode::Bin || r.op == IrOpcode::Cmp ? h.konst(r.y) : 0;
    IrIndex v = h.op(r.op, r.op_flags, r.op_aux, x, y, 0, 0);
    h.ret(v);
    EXPECT_NE(h.simplify(), 0u) << r.name;
    // The operands die with the fold: one constant and the ret are left.
    ASSERT_EQ(h.opcodes(), (std::vector<IrOpcode>{IrOpcode::Const, IrOpcode::Ret})) << r.name;
    EXPECT_EQ(ir::const_value(h.at(1)), r.want) << r.name;
    EXPECT_EQ(h.at(2)->x, 1u) << r.name;
  }
}

TEST(Simplify, DivisionIsNeitherFoldedNorDeleted) {
  for (TokenKind k : {TokenKind::Slash, TokenKind::Percent}) {
    Hand h;
    ASSERT_TRUE(h.ok());
    IrIndex x = h.konst(41);
    IrIndex y = h.konst(1);
    h.op(IrOpcode::Bin, tk(k), check::kClassWord, x, y, 0, 0);
    h.op(IrOpcode::Ret, 0, 0, 0, 0, 0, 0);
    h.simplify();
    EXPECT_EQ(h.opcodes(), (std::vector<IrOpcode>{IrOpcode::Const, IrOpcode::Const, IrOpcode::Bin, IrOpcode::Ret}));
  }
}

TEST(Simplify, ConstantBranches) {
  // brf on 0 always jumps; brf on a nonzero constant never does.
  for (uint64_t cond : {0ull, 5ull}) {
    Hand h;
    ASSERT_TRUE(h.ok());
    IrIndex c = h.konst(cond);
    h.op(IrOpcode::Brf, 0, 0, c, 0, 0, 0);
    h.ret(h.konst(1));
    h.op(IrOpcode::Label, 0, 0, 0, 0, 0, 0);
    h.ret(h.konst(2));
    EXPECT_NE(h.simplify(), 0u);
    std::vector<IrOpcode> want = {IrOpcode::Const, IrOpcode::Ret, IrOpcode::Label, IrOpcode::Const, IrOpcode::Ret};
    if (cond == 0) want.insert(want.begin(), IrOpcode::Jmp);
    EXPECT_EQ(h.opcodes(), want) << cond;
  }
}

TEST(Simplify, UnusedPureOpsGoWithTheirOperandsOthersStay) {
  Hand h;
  ASSERT_TRUE(h.ok());
  IrIndex a = h.konst(1);
  IrIndex b = h.konst(2);
  IrIndex call = h.op(IrOpcode::Call, 0, 0, 0, 0, 0, 0);
  // Unused: the cmp, and through it the call's value stays (calls are not pure).
  h.op(IrOpcode::Cmp, check::cmp_flags(check::Cond::Eq), 0, call, b, 0, 0);
  IrIndex addr = h.op(IrOpcode::Addrv, 0, 0, 0, 0, 0, 0);
  // A load of another class than the variable's: not a direct access.
  h.op(IrOpcode::Load, cls(check::kClassU8), 0, addr, 0, 0, 0);
  h.ret(a);
  // The variable of the addrv must exist.
  check::ir_new_var(h.f(), sema::kTypeI64, 0, 0);
  EXPECT_NE(h.simplify(), 0u);
  EXPECT_EQ(h.opcodes(),
            (std::vector<IrOpcode>{IrOpcode::Const, IrOpcode::Call, IrOpcode::Addrv, IrOpcode::Load, IrOpcode::Ret}));
}

// An unused pure chain goes wherever it lies among ops that always stay
// (the walk passes counts eight at a time: every place in and across such
// a group), and its operand goes with it even in the same group.
TEST(Simplify, UnusedPureOpsGoAtEveryPlaceAmongKeptOps) {
  constexpr int kCalls = 17;
  for (int before = 0; before <= kCalls; before++) {
    Hand h;
    ASSERT_TRUE(h.ok());
    for (int i = 0; i < before; i++) h.op(IrOpcode::Call, 0, 0, 0, 0, 0, 0);
    IrIndex c = h.konst(5);
    h.op(IrOpcode::Cmp, check::cmp_flags(check::Cond::Eq), 0, c, c, 0, 0);
    for (int i = before; i < kCalls; i++) h.op(IrOpcode::Call, 0, 0, 0, 0, 0, 0);
    h.ret(h.konst(0));
    // The cmp of two constants folds and is then unused, as is its operand.
    EXPECT_NE(h.simplify(), 0u) << before;
    std::vector<IrOpcode> want(kCalls, IrOpcode::Call);
    want.push_back(IrOpcode::Const);
    want.push_back(IrOpcode::Ret);
    EXPECT_EQ(h.opcodes(), want) << before;
  }
}

// A load made a direct read is pure: unused, it goes with its address. A
// store made a direct write stays.
TEST(Simplify, AnUnusedLoadMadeDirectGoes) {
  Hand h;
  ASSERT_TRUE(h.ok());
  check::IrVarIndex v = check::ir_new_var(h.f(), sema::kTypeI32, 0, 0);
  h.op(IrOpcode::Var, 0, 1, 0, 0, 0, v);
  IrIndex seven = h.konst(7);
  // Two stores: the variable is not forwarded, its accesses become direct.
  for (int s = 0; s < 2; s++) {
    IrIndex a = h.op(IrOpcode::Addrv, 0, 0, 0, 0, 0, v);
    h.op(IrOpcode::Store, cls(check::kClassI32), sema::kTypeI32, a, seven, 0, 0);
  }
  IrIndex a = h.op(IrOpcode::Addrv, 0, 0, 0, 0, 0, v);
  h.op(IrOpcode::Load, cls(check::kClassI32), sema::kTypeI32, a, 0, 0, 0);
  h.ret(seven);
  EXPECT_NE(h.simplify(), 0u);
  EXPECT_EQ(h.opcodes(),
            (std::vector<IrOpcode>{IrOpcode::Var, IrOpcode::Const, IrOpcode::Stv, IrOpcode::Stv, IrOpcode::Ret}));
}

// A two-word value (a slice made of two constants, then its hi) goes only
// when neither word is used, and then with its operands.
TEST(Simplify, UnusedTwoWordValuesGoWithTheirHi) {
  enum Use { kNeither, kLow, kHigh, kBoth };
  struct Row {
    Use use;
    std::vector<IrOpcode> want;
  };
  const std::vector<Row> rows = {
      {kNeither, {IrOpcode::Const, IrOpcode::Ret}},
      {kLow, {IrOpcode::Const, IrOpcode::Const, IrOpcode::Mksl, IrOpcode::Hi, IrOpcode::Const, IrOpcode::Ret}},
      {kHigh, {IrOpcode::Const, IrOpcode::Const, IrOpcode::Mksl, IrOpcode::Hi, IrOpcode::Const, IrOpcode::Ret}},
      {kBoth, {IrOpcode::Const, IrOpcode::Const, IrOpcode::Mksl, IrOpcode::Hi, IrOpcode::Ret}},
  };
  for (const Row& r : rows) {
    Hand h;
    ASSERT_TRUE(h.ok());
    IrIndex ptr = h.konst(64);
    IrIndex len = h.konst(3);
    IrIndex low = h.op(IrOpcode::Mksl, 0, 0, ptr, len, 0, 0);
    IrIndex high = h.op(IrOpcode::Hi, 0, 0, 0, 0, 0, 0);
    IrIndex other = h.konst(7);
    IrIndex x = r.use == kLow || r.use == kBoth ? low : r.use == kHigh ? high : other;
    IrIndex y = r.use == kBoth ? high : r.use == kLow || r.use == kHigh ? other : 0;
    h.op(IrOpcode::Ret, check::kRetValue, 0, x, y, 0, 0);
    h.simplify();
    EXPECT_EQ(h.opcodes(), r.want) << r.use;
  }
}

TEST(Simplify, OpsBeforeTheFirstChangeStayInPlaceCountedAndCleared) {
  // The first change is the cmp of two constants, or, with the variable
  // declared early, the declaration of the forwarded variable. Before it:
  // a constant used by an unfoldable bin (kept), a label with a stray x
  // (cleared), a constant nobody uses (deleted) and one only the cmp uses
  // (deleted once the cmp folds); use counts and spare words left there by
  // an earlier pass come out 0.
  for (bool declared_early : {false, true}) {
    Hand h;
    ASSERT_TRUE(h.ok());
    check::IrVarIndex v = check::ir_new_var(h.f(), sema::kTypeI64, 0, 0);
    if (declared_early) h.op(IrOpcode::Var, 0, 0, 0, 0, 0, v);
    IrIndex one = h.konst(1);
    IrIndex call = h.op(IrOpcode::Call, 0, 0, 0, 0, 0, 0);
    IrIndex sum = h.op(IrOpcode::Bin, tk(TokenKind::Plus), check::kClassWord, one, call, 0, 0);
    h.op(IrOpcode::Label, 0, 0, 7, 0, 0, 0);
    h.konst(9);
    IrIndex five = h.konst(5);
    IrIndex same = h.op(IrOpcode::Cmp, check::cmp_flags(check::Cond::Eq), 0, five, five, 0, 0);
    if (!declared_early) h.op(IrOpcode::Var, 0, 0, 0, 0, 0, v);
    h.op(IrOpcode::Stv, 0, 0, sum, 0, 0, v);
    IrIndex read = h.op(IrOpcode::Ldv, cls(check::kClassWord), sema::kTypeI64, 0, 0, 0, v);
    h.ret(h.op(IrOpcode::Bin, tk(TokenKind::Plus), check::kClassWord, read, same, 0, 0));
    check::IrOp* first = check::ir_op(h.f(), one);
    first->uses = 3;
    first->spare = 4;
    EXPECT_NE(h.simplify(), 0u) << declared_early;
    ASSERT_EQ(h.opcodes(), (std::vector<IrOpcode>{IrOpcode::Const, IrOpcode::Call, IrOpcode::Bin, IrOpcode::Label,
                                                  IrOpcode::Const, IrOpcode::Bin, IrOpcode::Ret}))
        << declared_early;
    EXPECT_EQ(ir::const_value(h.at(1)), 1u);
    EXPECT_EQ(h.at(3)->x, 1u) << declared_early;
    EXPECT_EQ(h.at(3)->y, 2u);
    EXPECT_EQ(h.at(4)->x, 0u) << declared_early;
    EXPECT_EQ(ir::const_value(h.at(5)), 1u);
    EXPECT_EQ(h.at(6)->x, 3u);
    EXPECT_EQ(h.at(6)->y, 5u);
    EXPECT_EQ(h.at(7)->x, 6u);
    for (IrIndex i = 1; i < h.f()->count; i++) {
      EXPECT_EQ(h.at(i)->uses, 0u) << i;
      EXPECT_EQ(h.at(i)->spare, 0u) << i;
    }
  }
}

TEST(Simplify, EveryOperandFieldFollowsItsOpWhenOpsMove) {
  // Store (x, y, z), join (aux, imm) and subsl (x, y, z) behind a first op
  // that goes: an unused constant (the dead-op compaction moves them) or an
  // rsv (the rewrite moves them). Each field has a constant of its own that
  // nothing else uses, so a field left uncounted loses its constant and a
  // field left unmapped points at another op.
  for (IrOpcode first : {IrOpcode::Const, IrOpcode::Rsv}) {
    Hand h;
    ASSERT_TRUE(h.ok());
    if (first == IrOpcode::Const) {
      h.konst(99);
    } else {
      h.op(IrOpcode::Rsv, 0, 0, 0, 0, 0, 0);
    }
    std::vector<IrIndex> k;
    for (uint64_t v = 1; v <= 8; v++) k.push_back(h.konst(v));
    h.op(IrOpcode::Store, cls(check::kClassWord), 0, k[0], k[1], k[2], 0);
    h.op(IrOpcode::Join, 0, k[3], 0, 0, 0, k[4]);
    h.ret(h.op(IrOpcode::Subsl, 0, 0, k[5], k[6], k[7], 0));
    EXPECT_NE(h.simplify(), 0u);
    std::vector<IrOpcode> want(8, IrOpcode::Const);
    want.insert(want.end(), {IrOpcode::Store, IrOpcode::Join, IrOpcode::Subsl, IrOpcode::Ret});
    ASSERT_EQ(h.opcodes(), want) << static_cast<int>(first);
    auto value = [&](IrIndex i) { return ir::const_value(h.at(i)); };
    const IrOp* store = h.at(9);
    EXPECT_EQ(value(store->x), 1u);
    EXPECT_EQ(value(store->y), 2u);
    EXPECT_EQ(value(store->z), 3u);
    const IrOp* join = h.at(10);
    EXPECT_EQ(value(join->aux), 4u);
    EXPECT_EQ(value(join->imm), 5u);
    const IrOp* subsl = h.at(11);
    EXPECT_EQ(value(subsl->x), 6u);
    EXPECT_EQ(value(subsl->y), 7u);
    EXPECT_EQ(value(subsl->z), 8u);
    EXPECT_EQ(h.at(12)->x, 11u);
  }
}

TEST(Simplify, NothingToDoAndRefusedFunctionsStayUntouched) {
  {
    Hand h;
    ASSERT_TRUE(h.ok());
    IrIndex call = h.op(IrOpcode::Call, 0, 0, 0, 0, 0, 0);
    h.ret(call);
    EXPECT_EQ(h.simplify(), 0u);
    EXPECT_EQ(h.opcodes(), (std::vector<IrOpcode>{IrOpcode::Call, IrOpcode::Ret}));
  }
  {
    // An atom op anywhere: the dead constant is not removed either.
    Hand h;
    ASSERT_TRUE(h.ok());
    h.konst(3);
    h.op(IrOpcode::Atom, 0, 0, 0, 0, 0, 0);
    h.op(IrOpcode::Ret, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(h.simplify(), 0u);
    EXPECT_EQ(h.opcodes(), (std::vector<IrOpcode>{IrOpcode::Const, IrOpcode::Atom, IrOpcode::Ret}));
  }
}

// Accesses through a variable's own address: one store makes the variable
// forwardable (the load takes the stored constant); two stores leave it a
// plain variable read and written directly.
TEST(Simplify, AddressAccessesBecomeDirect) {
  // Also with the pass words full of what an earlier pass left (all ones):
  // the words the simplifier reads must be its own. A load through another
  // address (a call's value) stays a load.
  for (bool stale : {false, true}) {
    for (int stores : {1, 2}) {
      Hand h;
      ASSERT_TRUE(h.ok());
      check::IrVarIndex v = check::ir_new_var(h.f(), sema::kTypeI32, 0, 0);
      h.op(IrOpcode::Var, 0, 1, 0, 0, 0, v);
      IrIndex call = h.op(IrOpcode::Call, 0, 0, 0, 0, 0, 0);
      h.op(IrOpcode::Load, cls(check::kClassI32), sema::kTypeI32, call, 0, 0, 0);
      IrIndex seven = h.konst(7);
      for (int s = 0; s < stores; s++) {
        IrIndex a = h.op(IrOpcode::Addrv, 0, 0, 0, 0, 0, v);
        h.op(IrOpcode::Store, cls(check::kClassI32), sema::kTypeI32, a, seven, 0, 0);
      }
      IrIndex a = h.op(IrOpcode::Addrv, 0, 0, 0, 0, 0, v);
      IrIndex l = h.op(IrOpcode::Load, cls(check::kClassI32), sema::kTypeI32, a, 0, 0, 0);
      h.ret(l);
      if (stale) {
        const uint64_t words = 4096;
        uint32_t* w = ir::ir_pass_scratch_from(h.ctx(), words, 0);
        ASSERT_NE(w, nullptr);
        for (uint64_t i = 0; i < words; i++) w[i] = ~0u;
      }
      EXPECT_NE(h.simplify(), 0u) << stale;
      if (stores == 1) {
        EXPECT_EQ(h.opcodes(), (std::vector<IrOpcode>{IrOpcode::Call, IrOpcode::Load, IrOpcode::Const, IrOpcode::Ret}))
            << stale;
      } else {
        EXPECT_EQ(h.opcodes(), (std::vector<IrOpcode>{IrOpcode::Var, IrOpcode::Call, IrOpcode::Load, IrOpcode::Const,
                                                      IrOpcode::Stv, IrOpcode::Stv, IrOpcode::Ldv, IrOpcode::Ret}))
            << stale;
        EXPECT_EQ(h.at(5)->x, 4u);
        EXPECT_EQ(h.at(7)->imm, v);
      }
    }
  }
}

// An address used other than by its variable's own accesses (here a load
// of another class) stops the forwarding of a variable stored once; its own
// accesses still become direct. With two stores nothing is forwarded
// either way, and the uses of the addresses need no count.
TEST(Simplify, AnAddressUsedOtherwiseStopsForwarding) {
  for (int stores : {1, 2}) {
    for (bool escapes : {false, true}) {
      Hand h;
      ASSERT_TRUE(h.ok());
      check::IrVarIndex v = check::ir_new_var(h.f(), sema::kTypeI32, 0, 0);
      h.op(IrOpcode::Var, 0, 1, 0, 0, 0, v);
      IrIndex seven = h.konst(7);
      for (int s = 0; s < stores; s++) {
        IrIndex a = h.op(IrOpcode::Addrv, 0, 0, 0, 0, 0, v);
        h.op(IrOpcode::Store, cls(check::kClassI32), sema::kTypeI32, a, seven, 0, 0);
      }
      if (escapes) {
        IrIndex e = h.op(IrOpcode::Addrv, 0, 0, 0, 0, 0, v);
        h.op(IrOpcode::Load, cls(check::kClassU8), sema::kTypeU8, e, 0, 0, 0);
      }
      IrIndex a = h.op(IrOpcode::Addrv, 0, 0, 0, 0, 0, v);
      h.ret(h.op(IrOpcode::Load, cls(check::kClassI32), sema::kTypeI32, a, 0, 0, 0));
      EXPECT_NE(h.simplify(), 0u);
      std::vector<IrOpcode> want;
      if (stores == 1 && !escapes) {
        want = {IrOpcode::Const, IrOpcode::Ret};
      } else {
        want = {IrOpcode::Var, IrOpcode::Const};
        want.insert(want.end(), stores, IrOpcode::Stv);
        if (escapes) want.insert(want.end(), {IrOpcode::Addrv, IrOpcode::Load});
        want.insert(want.end(), {IrOpcode::Ldv, IrOpcode::Ret});
      }
      EXPECT_EQ(h.opcodes(), want) << stores << " " << escapes;
    }
  }
}

// A read that comes before the variable's only store (in op order: a read
// in a later loop pass, say) cannot take the stored value: nothing is
// forwarded and the store stays.
TEST(Simplify, ReadBeforeTheStoreIsNotForwarded) {
  Hand h;
  ASSERT_TRUE(h.ok());
  check::IrVarIndex v = check::ir_new_var(h.f(), sema::kTypeI64, 0, 0);
  IrIndex early = h.op(IrOpcode::Ldv, cls(check::kClassWord), sema::kTypeI64, 0, 0, 0, v);
  IrIndex k = h.konst(5);
  IrIndex sum = h.op(IrOpcode::Bin, tk(TokenKind::Plus), check::kClassWord, early, k, 0, 0);
  h.op(IrOpcode::Stv, cls(check::kClassWord), sema::kTypeI64, sum, 0, 0, v);
  h.ret(h.op(IrOpcode::Ldv, cls(check::kClassWord), sema::kTypeI64, 0, 0, 0, v));
  h.simplify();
  EXPECT_EQ(h.opcodes(), (std::vector<IrOpcode>{IrOpcode::Ldv, IrOpcode::Const, IrOpcode::Bin, IrOpcode::Stv,
                                                IrOpcode::Ldv, IrOpcode::Ret}));
}

// A variable the fma reads its addend from keeps its store.
TEST(Simplify, FmaAddendVariableIsNotForwarded) {
  Hand h;
  ASSERT_TRUE(h.ok());
  check::IrVarIndex v = check::ir_new_var(h.f(), sema::kTypeI64, 0, 0);
  IrIndex k = h.konst(4);
  h.op(IrOpcode::Stv, cls(check::kClassWord), sema::kTypeI64, k, 0, 0, v);
  IrIndex fma = h.op(IrOpcode::Fop, static_cast<uint8_t>(check::FloatOp::Fma), 1, k, k, 0, v);
  h.ret(fma);
  h.simplify();
  EXPECT_EQ(h.opcodes(), (std::vector<IrOpcode>{IrOpcode::Const, IrOpcode::Stv, IrOpcode::Fop, IrOpcode::Ret}));
}

// From source: which variables are forwarded.
struct Count {
  int ldv = 0, stv = 0, var = 0, norm = 0, call = 0;
  // Norm ops of the checker's IR, before the simplifier.
  int norm_before = 0;
};

Count count_after_simplify(const std::string& src) {
  core_test::Checker c;
  Count n;
  if (!c.load(src) || !c.check("main")) {
    ADD_FAILURE() << src;
    return n;
  }
  for (IrOpcode k : c.opcodes()) n.norm_before += k == IrOpcode::Norm;
  uint8_t forwarded = 0;
  ir::ir_simplify(c.ctx(), c.ir(), &forwarded);
  for (IrOpcode k : c.opcodes()) {
    n.ldv += k == IrOpcode::Ldv;
    n.stv += k == IrOpcode::Stv;
    n.var += k == IrOpcode::Var;
    n.norm += k == IrOpcode::Norm;
    n.call += k == IrOpcode::Call;
  }
  return n;
}

TEST(Simplify, ForwardingFromSource) {
  // Stored once from a call, read three times: the reads take the call.
  Count once = count_after_simplify("i32 g(i32 v) { ret v * 3; }\n"
                                    "i32 main() { i32 a = g(2); ret a + a + a; }\n");
  EXPECT_EQ(once.ldv, 0);
  EXPECT_EQ(once.stv, 0);
  EXPECT_EQ(once.var, 0);
  EXPECT_EQ(once.call, 1);
  // Written twice: kept.
  Count twice = count_after_simplify("i32 g(i32 v) { ret v * 3; }\n"
                                     "i32 main() { i32 a = g(2); a = g(a); ret a; }\n");
  EXPECT_EQ(twice.stv, 2);
  EXPECT_EQ(twice.ldv, 2);
  // A narrower read of a call's value gets one norm per read.
  Count narrow = count_after_simplify("u8 g(u8 v) { ret v; }\n"
                                      "u8 main() { u8 a = g(2); ret a; }\n");
  EXPECT_EQ(narrow.stv, 0);
  EXPECT_EQ(narrow.ldv, 0);
  EXPECT_EQ(narrow.norm, narrow.norm_before + 1);
}

// IR a rewrite left clean takes the same rewrite when the simplifier is told
// so (and skips clearing it) as when it is not: for every call of each
// program turned into a constant after a first iteration, its args into
// zeros, as compile-time evaluation does, the ops, their count and the notes agree. The programs
// put calls, loops, two-word values and addresses before and after the
// changed op.
TEST(Simplify, CleanIrTakesTheSameRewrite) {
  const std::vector<std::string> programs = {
      "i32 g(i32 v) { ret v * 3; }\n"
      "i32 main() { i32 a = g(2); i32 b = g(a) + 1; if b > 4 { b = g(b) * g(3); } ret a + b + g(b); }\n",
      "u64 h(u64 v) { ret v + 1; }\n"
      "u64 main(u64 n) { u64 m = n * 3; u64 s = h(2); for i in u64(0)..n { s += h(i) * h(3) + m; } ret s + h(s); }\n",
      "u64 h(u64 v) { ret v + 1; }\n"
      "u64 main(u64 n) { u64 b = h(n); *u64 p = &b; u64 c = h(4) & 7; *p = c; [4]u64 t; t[0] = c;\n"
      "  t[1] = h(2); u64 k = t[usz(h(1) & 1)] + c * 2; ret b + k + h(5); }\n",
  };
  for (const std::string& src : programs) {
    core_test::Checker c;
    ASSERT_TRUE(c.load(src) && c.check("main")) << src;
    IrFunc* f = c.ir();
    uint8_t forwarded = 0;
    ASSERT_NE(ir::ir_simplify(c.ctx(), f, &forwarded), 0u) << src;
    const std::vector<IrOp> first(f->ops, f->ops + f->count);
    int calls = 0;
    int shrunk = 0;
    for (IrIndex k = 1; k < first.size(); k++) {
      if (first[k].opcode != static_cast<uint8_t>(IrOpcode::Call) || first[k].aux == 0) continue;
      calls++;
      std::vector<IrOp> got[2];
      uint32_t changes[2];
      ir::SimplifyNotes notes[2] = {};
      for (int clean = 0; clean < 2; clean++) {
        std::copy(first.begin(), first.end(), f->ops);
        f->count = first.size();
        // The call's args (the nearest before it, as many words as it
        // takes) become unused zeros.
        uint32_t words = 0;
        for (IrIndex a = k - 1; a >= 1 && words < first[k].aux; a--) {
          if (first[a].opcode != static_cast<uint8_t>(IrOpcode::Arg)) continue;
          words += first[a].imm;
          f->ops[a] = IrOp{};
          f->ops[a].opcode = static_cast<uint8_t>(IrOpcode::Const);
        }
        IrOp* call = &f->ops[k];
        *call = IrOp{};
        call->opcode = static_cast<uint8_t>(IrOpcode::Const);
        call->imm = 5;
        changes[clean] = ir::ir_simplify_noting(c.ctx(), f, &notes[clean], clean != 0);
        got[clean].assign(f->ops, f->ops + f->count);
      }
      EXPECT_EQ(changes[0], changes[1]) << src << k;
      EXPECT_EQ(notes[0].read_forwarded, notes[1].read_forwarded) << src << k;
      EXPECT_EQ(notes[0].constant_folded, notes[1].constant_folded) << src << k;
      ASSERT_EQ(got[0].size(), got[1].size()) << src << k;
      if (got[0].size() < first.size()) shrunk++;
      for (size_t i = 1; i < got[0].size(); i++) {
        EXPECT_EQ(std::memcmp(&got[0][i], &got[1][i], sizeof(IrOp)), 0) << src << k << " op " << i;
      }
    }
    EXPECT_GE(calls, 3) << src;
    EXPECT_GE(shrunk, 1) << src;
  }
}

TEST(Simplify, ParametersAreNeverForwarded) {
  core_test::Checker c;
  ASSERT_TRUE(c.load("i32 main(i32 p) { ret p + p; }\n"));
  ASSERT_TRUE(c.check("main"));
  uint8_t forwarded = 0;
  ir::ir_simplify(c.ctx(), c.ir(), &forwarded);
  int ldv = 0;
  for (IrOpcode k : c.opcodes()) ldv += k == IrOpcode::Ldv;
  EXPECT_EQ(ldv, 2);
}

TEST(Simplify, TruncateAndCompareTables) {
  struct T {
    uint32_t c;
    uint64_t v, want;
  };
  for (const T& t : std::vector<T>{{1, 0x1FF, 0xFF},
                                   {2, 0x80, ~0ull - 127},
                                   {3, 0x12345, 0x2345},
                                   {4, 0x8000, ~0ull - 0x7FFF},
                                   {5, 0x1FFFFFFFFull, 0xFFFFFFFFull},
                                   {6, 0x80000000ull, ~0ull - 0x7FFFFFFFull},
                                   {7, 0x1234567890ull, 0x1234567890ull},
                                   {0, 0x1FF, 0x1FF}}) {
    EXPECT_EQ(ir::ir_truncate_constant(t.c, t.v), t.want) << t.c;
  }
  const uint64_t big = 1ull << 63;
  struct C {
    uint8_t cond;
    bool big_vs_1;  // x = 2^63, y = 1
  };
  for (const C& c : std::vector<C>{{0x92, false}, {0x93, true}, {0x94, false}, {0x95, true}, {0x96, false},
                                   {0x97, true}, {0x9C, true}, {0x9D, false}, {0x9E, true}, {0x9F, false}}) {
    EXPECT_EQ(ir::ir_fold_compare(c.cond, big, 1), c.big_vs_1) << static_cast<int>(c.cond);
  }
  uint64_t out = 99;
  for (TokenKind k : {TokenKind::Slash, TokenKind::Percent, TokenKind::Shl, TokenKind::Shr}) {
    EXPECT_FALSE(ir::ir_fold_bin(tk(k), 8, 2, &out));
    EXPECT_EQ(out, 99u);
  }
}

}  // namespace

namespace {

// With listing marks on, the rewrite and the removal of unused ops move
// every mark to the first op kept at or after its old position, and a mark
// at the old end to the new end; without this the marks past the shrunk
// function's end would be lost.
TEST(Simplify, ListingMarksMoveToTheNextKeptOp) {
  struct Case {
    const char* what;
    // Builds the IR after op 0.
    void (*build)(Hand*);
    std::vector<uint32_t> before;
    std::vector<uint32_t> after;
  };
  const Case cases[] = {
      // 1 const 7, 2 const 9 and 3 const 11 unused, 4 ret %1: 1 const 7,
      // 2 ret.
      {"unused constants removed",
       [](Hand* h) {
         IrIndex seven = h->konst(7);
         h->konst(9);
         h->konst(11);
         h->ret(seven);
       },
       {1, 2, 3, 4, 5},
       {1, 2, 2, 2, 3}},
      // 1 const 41, 2 const 1, 3 bin + (folded in place), 4 ret %3: the
      // operands die, the folded constant and the ret stay.
      {"folded addition",
       [](Hand* h) {
         IrIndex x = h->konst(41);
         IrIndex y = h->konst(1);
         h->ret(h->op(IrOpcode::Bin, tk(TokenKind::Plus), check::kClassWord, x, y, 0, 0));
       },
       {1, 2, 3, 4, 5},
       {1, 1, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    Hand h;
    ASSERT_TRUE(h.ok());
    h.ctx()->st->options.listing_marks = 1;
    c.build(&h);
    mem::Buffer* marks = &h.ctx()->ir_line_marks;
    marks->length = 0;
    for (uint32_t i = 0; i < c.before.size(); i++) ASSERT_TRUE(check::line_pairs_append(marks, c.before[i], 100 + i));
    ASSERT_NE(h.simplify(), 0u) << c.what;
    EXPECT_EQ(h.f()->count, c.after.back()) << c.what;
    std::vector<uint32_t> got;
    mem::U32s m = mem::buffer_u32s(marks);
    for (uint64_t i = 0; i + 1 < m.len; i += 2) {
      got.push_back(m.ptr[i]);
      EXPECT_EQ(m.ptr[i + 1], 100 + i / 2) << c.what;
    }
    EXPECT_EQ(got, c.after) << c.what;
  }
}

}  // namespace
}  // namespace ir_simplify_test
