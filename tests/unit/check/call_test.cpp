// Calls: the message of every rejection with its position, `wr`/`out`
// arguments and aliasing, the IR of calls (arguments, results, the @max
// depth argument, calli, faddr), compile-time candidate marks, the call-name
// cache and the settling of `out` arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/call.h"
#include "check/call_harness.h"
#include "check/expr_harness.h"
#include "check/outparams.h"

namespace check_call_test {
namespace {

using check::IrOpcode;
using expr_check::Checker;
using expr_check::kDecls;
using expr_check::kModule;
using expr_check::Message;
using expr_check::opcode_of;

const std::string kCallDecls =
    "rec P { u32 n; [4]u32 e; }\n"
    "u32 two(u32 a, u32 b) { ret a; }\n"
    "nul setw(wr u32 x) { x = 1; }\n"
    "nul setw2(wr u32 x, u32 y) { x = y; }\n"
    "nul setp(u32 y, wr u32 x) { x = y; }\n"
    "nul wr_and_ptr(wr u32 x, *P p) { x = 1; }\n"
    "nul fillw(wr []u8 s) { }\n"
    "nul seto(out u32 x) { x = 1; }\n"
    "[]u8 pass([]u8 s) { ret s; }\n"
    "f64 half(f64 x) { ret x; }\n"
    "@max(4) u32 deep(u32 d) { ret deep(d); }\n"
    "u32 outside() { ret deep(2); }\n"
    "@lib(\"kernel32\") ext u32 GetLastError();\n";

void expect_call_case(const call_check::MarkedCase& k) { call_check::expect_marked_case(kCallDecls, k); }

TEST(Call, ResolutionArityAndModes) {
  const call_check::MarkedCase cases[] = {
      {"g(1);", ""},
      {"two$(1);", "`two` takes 2 arguments, found 1"},
      {"g$(1, 2);", "`g` takes 1 argument, found 2"},
      {"g$();", "`g` takes 1 argument, found 0"},
      {"deep(1);", ""},  // the hidden depth parameter takes no argument
      {"$nope(1);", "unknown function `nope`"},
      {"$K(1);", "unknown function `K`"},
      {"$c(1);", "`c` is not a function"},
      {"u32 two = 1; u32 lx = two(two, 2);", ""},  // a local does not hide a module function
      {"$q.pf();", "unknown module `q`; import it with `use q;`"},
      {"m$.private_fn();", "`m.private_fn` is not `pub`"},
      {"m$.zz();", "module `m` has no function `zz`"},
      {"m$.KM();", "module `m` has no function `KM`"},
      {"m$.T(1);", "not supported by the stage-0 backend yet: record literals"},
      {"$R(1);", "not supported by the stage-0 backend yet: record literals"},
      {"u32 lx = m.pf();", ""},
      {"nope(..$s);", "not supported by the stage-0 backend yet: spread arguments"},
      {"setw($c);", "parameter `x` of `setw` takes `wr`, but the argument has no access mode"},
      {"g(wr $c);", "parameter `v` of `g` takes no access mode, but the argument has `wr`"},
      {"u32 lx = 1; seto(wr $lx);", "parameter `x` of `seto` takes `out`, but the argument has `wr`"},
      // Arity hides modes; the builtins refuse modes before their count.
      {"two$(wr c);", "`two` takes 2 arguments, found 1"},
      {"cast(wr $c);", "`cast` takes no access modes"},
      {"cast(wr $c, c);", "`cast` takes no access modes"},
      {"u32 v = u8(wr $c);", "`u8` takes no access modes"},
  };
  for (const call_check::MarkedCase& k : cases) expect_call_case(k);
}

TEST(Call, WrAndOutArguments) {
  const call_check::MarkedCase cases[] = {
      {"u32 lx = 1; setw(wr lx);", ""},
      {"P v; setw(wr v.n);", ""},
      {"u32 lx = 1; *u32 px = nil; setw(wr *px);", ""},
      {"setw(wr $c);", "parameter `c` is read-only; it cannot be passed as `wr`"},
      {"setw(wr r$.n);", "parameter `r` is read-only; its fields cannot be passed as `wr`"},
      {"setw(wr $5);",
       "an argument passed as `wr` must be a variable, an element, a field or a dereference that can be written"},
      {"seto(out g$(1));",
       "an argument passed as `out` must be a variable, an element, a field or a dereference that can be written"},
      {"u16 lx = 1; setw(wr $lx);", "expected `u32`, found `u16`"},
      // A `wr` slice: the slice itself, an array as the whole-array slice,
      // a sub-slice or a `slice(p, n)` call.
      {"[4]u8 v; fillw(wr v);", ""},
      {"[4]u8 v; fillw(wr v[1..3]);", ""},
      {"fillw(wr slice(p, 2));", ""},
      {"fillw(wr $s);", "parameter `s` is read-only; it cannot be passed as `wr`"},
      {"[4]u16 v; fillw(wr $v);", "expected `[]u8`, found `[4]u16`"},
  };
  for (const call_check::MarkedCase& k : cases) expect_call_case(k);
}

TEST(Call, Aliasing) {
  const call_check::MarkedCase cases[] = {
      {"u32 lx = 1; two(lx, lx);", ""},
      {"u32 lx = 1; u32 ly = 2; setw2(wr lx, ly);", ""},
      {"u32 lx = 1; setw2(wr lx, $lx);", "`lx` is named by two arguments of one call, and one of them is passed as `wr`"},
      {"u32 lx = 1; setp(lx, wr $lx);", "`lx` is named by two arguments of one call, and one of them is passed as `wr`"},
      {"u32 lx = 1; setw2(wr lx, lx $+ 1);", "`lx` is named by two arguments of one call, and one of them is passed as `wr`"},
      {"P v; wr_and_ptr(wr v.n, $&v);", "`v` is named by two arguments of one call, and one of them is passed as `wr`"},
      // Names are compared, not elements: a[1] and a[2] alias.
      {"P v; setw2(wr v.e[1], v.e$[2]);",
       "`v` is named by two arguments of one call, and one of them is passed as `wr`"},
      // Through a dereference no variable is written.
      {"u32 lx = 1; *u32 px = &lx; setw2(wr *px, lx);", ""},
  };
  for (const call_check::MarkedCase& k : cases) expect_call_case(k);
}

// Calls with several clashing arguments report the clash a pairwise check
// of each argument against every earlier one finds first: the first argument
// that clashes with any earlier one; for it, the earliest argument it
// clashes with; for that pair, the earlier argument's written names against
// the later one's names before the reverse; and the written names in order
// (the place's variable, then the bases of its `&` operands).
const std::string kAliasDecls = kCallDecls +
                                "nul w4(wr u32 a, wr u32 b, u32 c, u32 d) { }\n"
                                "nul wa2(wr u32 a, wr u32 b) { }\n"
                                "nul o3(u32 a, u32 b, out u32 x) { x = a; }\n"
                                "u32 idx(*u32 p) { ret 0; }\n";

TEST(Call, AliasingReportOrder) {
  const std::string locals = "u32 lx = 1; u32 ly = 2; [4]u32 va; [4]u32 vb; ";
  const struct {
    const char* call;
    const char* message;
  } cases[] = {
      {"w4(wr lx, wr ly, $ly, lx);", "`ly` is named by two arguments of one call, and one of them is passed as `wr`"},
      {"w4(wr lx, wr ly, ly $+ lx, 0);", "`lx` is named by two arguments of one call, and one of them is passed as `wr`"},
      {"wa2(wr va[vb[0]], wr vb$[va[0]]);",
       "`va` is named by two arguments of one call, and one of them is passed as `wr`"},
      {"w4(wr va[idx(&lx)], wr ly, lx $+ va[0], 0);",
       "`va` is named by two arguments of one call, and one of them is passed as `wr`"},
      {"w4(wr lx, wr va[idx(&ly)], ly $+ 0, 0);",
       "`ly` is named by two arguments of one call, and one of them is passed as `wr`"},
      {"wa2(wr lx, wr $lx);", "`lx` is named by two arguments of one call, and one of them is passed as `wr`"},
      {"o3(lx, ly, out $lx);", "`lx` is named by two arguments of one call, and one of them is passed as `out`"},
      {"o3(ly, lx + ly, out $ly);", "`ly` is named by two arguments of one call, and one of them is passed as `out`"},
      // One argument may name what it writes; constants are no variables.
      {"wa2(wr va[va[0]], wr ly);", ""},
      {"w4(wr lx, wr ly, K, K + c);", ""},
  };
  for (const auto& k : cases) {
    std::string body = locals + k.call;
    call_check::expect_marked_case(kAliasDecls, {body.c_str(), k.message});
  }
}

// A call of 300 arguments (past the table's inline slots): a clash only
// between the first and the last argument is found, and none is reported
// when the last argument names another variable.
TEST(Call, AliasingWideCall) {
  std::string decl = "nul wide(wr u32 a0";
  std::string call = "wide(wr lx";
  for (int i = 1; i < 300; i++) {
    decl += ", u32 a" + std::to_string(i);
    if (i < 299) call += ", ly + " + std::to_string(i);
  }
  decl += ") { }\n";
  const std::string locals = "u32 lx = 1; u32 ly = 2; ";
  const std::string clash = locals + call + ", $lx);";
  const std::string clean = locals + call + ", ly);";
  call_check::expect_marked_case(kCallDecls + decl,
                                 {clash.c_str(), "`lx` is named by two arguments of one call, and one of them is "
                                                 "passed as `wr`"});
  call_check::expect_marked_case(kCallDecls + decl, {clean.c_str(), ""});
}

TEST(Call, ValuesOfFunctionType) {
  const call_check::MarkedCase cases[] = {
      {"v := g; u32 lx = v(1);", ""},
      {"v := m.pf; u32 lx = v();", ""},
      {"v := g; v$(1, 2);", "`v` takes 1 argument, found 2"},
      {"v := g; v(wr $c);", "parameter 1 of `v` takes no access mode, but the argument has `wr`"},
      {"v := $GetLastError;", "the address of the imported function `GetLastError` cannot be taken yet"},
      {"v := $deep;",
       "the address of the function `deep` cannot be taken: it has a recursion bound, which a call through a value "
       "does not pass"},
  };
  for (const call_check::MarkedCase& k : cases) expect_call_case(k);
}

// The ops of function `name` of a program with kCallDecls.
struct Checked {
  Checker ch;
  bool ok = false;
};

void check_named(Checked* k, const std::string& extra, const std::string& name) {
  ASSERT_TRUE(k->ch.load({{"main.zr", kDecls + kCallDecls + extra}, {"m.zr", kModule}}));
  k->ok = k->ch.check_fn(name);
  EXPECT_TRUE(k->ok) << k->ch.messages_text();
}

using call_check::opcodes;

TEST(CallIr, ArgumentsThenCallThenResultWords) {
  Checked k;
  check_named(&k, "u32 h(u32 a) { ret two(a, 7); }\n", "h");
  std::vector<check::IrOp> ops = k.ch.ops();
  EXPECT_EQ(opcodes(k.ch), (std::vector<IrOpcode>{IrOpcode::Param, IrOpcode::Ldv, IrOpcode::Arg, IrOpcode::Const,
                                                  IrOpcode::Arg, IrOpcode::Call, IrOpcode::Ret}));
  // Operand indexes count from op 1 (ops()[0]).
  EXPECT_EQ(ops[2].x, 2u);
  EXPECT_EQ(ops[2].imm, 1u);
  EXPECT_EQ(ops[4].x, 4u);
  EXPECT_EQ(ops[5].aux, 2u);
  EXPECT_EQ(ops[5].imm, k.ch.fn("two"));
  EXPECT_EQ(ops[5].flags, 0u);
  EXPECT_EQ(ops[5].z, 0u);  // -O0: no candidate mark

  Checked s;
  check_named(&s, "[]u8 h([]u8 t) { ret pass(t); }\n", "h");
  EXPECT_EQ(opcodes(s.ch), (std::vector<IrOpcode>{IrOpcode::Param, IrOpcode::Param, IrOpcode::Ldv, IrOpcode::Hi,
                                                  IrOpcode::Arg, IrOpcode::Call, IrOpcode::Hi, IrOpcode::Ret}));
  std::vector<check::IrOp> sops = s.ch.ops();
  EXPECT_EQ(sops[4].imm, 2u);  // a slice argument is two words
  EXPECT_EQ(sops[4].y, 4u);
  EXPECT_EQ(sops[5].aux, 2u);

  Checked d;
  check_named(&d, "f64 h() { ret half(2.0); }\n", "h");
  EXPECT_EQ(opcodes(d.ch), (std::vector<IrOpcode>{IrOpcode::Const, IrOpcode::Arg, IrOpcode::Call, IrOpcode::Fop,
                                                  IrOpcode::Ret}));
  std::vector<check::IrOp> dops = d.ch.ops();
  EXPECT_EQ(dops[1].flags, check::kFlagFloatWord);
  EXPECT_EQ(dops[3].flags, static_cast<uint8_t>(check::FloatOp::Result));
  EXPECT_EQ(dops[3].aux, 2u);  // f64
  EXPECT_EQ(d.ch.ir()->float_uses, 2u);  // the argument word and the result
}

TEST(CallIr, DepthArgumentInsideAndOutsideTheRecursion) {
  Checked in;
  check_named(&in, "", "deep");
  std::vector<check::IrOp> ops = in.ch.ops();
  // After the guard: the argument, then depth + 1, then the call of 2 words.
  ASSERT_GE(ops.size(), 6u);
  size_t n = ops.size();
  EXPECT_EQ(opcode_of(ops[n - 7]), IrOpcode::Arg);
  EXPECT_EQ(opcode_of(ops[n - 6]), IrOpcode::Ldv);
  EXPECT_EQ(ops[n - 6].imm, 1u);  // the depth variable
  EXPECT_EQ(opcode_of(ops[n - 5]), IrOpcode::Const);
  EXPECT_EQ(ops[n - 5].imm, 1u);
  EXPECT_EQ(opcode_of(ops[n - 4]), IrOpcode::Bin);
  EXPECT_EQ(ops[n - 4].imm, sema::kTypeU32 - sema::kTypeI8);
  EXPECT_EQ(opcode_of(ops[n - 3]), IrOpcode::Arg);
  EXPECT_EQ(opcode_of(ops[n - 2]), IrOpcode::Call);
  EXPECT_EQ(ops[n - 2].aux, 2u);

  Checked out;
  check_named(&out, "", "outside");
  EXPECT_EQ(opcodes(out.ch), (std::vector<IrOpcode>{IrOpcode::Const, IrOpcode::Arg, IrOpcode::Const, IrOpcode::Arg,
                                                    IrOpcode::Call, IrOpcode::Ret}));
  EXPECT_EQ(out.ch.ops()[2].imm, 0u);  // a new count starts at 0
}

TEST(CallIr, CallThroughAValueAndFunctionAddresses) {
  Checked k;
  check_named(&k, "u32 h() { v := g; ret v(3); }\n", "h");
  std::vector<check::IrOp> ops = k.ch.ops();
  std::vector<IrOpcode> codes = opcodes(k.ch);
  EXPECT_EQ(codes, (std::vector<IrOpcode>{IrOpcode::Faddr, IrOpcode::Var, IrOpcode::Stv, IrOpcode::Ldv,
                                          IrOpcode::Const, IrOpcode::Arg, IrOpcode::Calli, IrOpcode::Ret,
                                          IrOpcode::Scope}));
  ASSERT_EQ(ops.size(), 9u);
  EXPECT_EQ(ops[0].imm, k.ch.fn("g"));
  EXPECT_EQ(ops[6].aux, 1u);
  EXPECT_EQ(ops[6].x, 4u);  // the address read from v, before the argument
}

TEST(CallIr, CompileTimeCandidates) {
  const std::string extra =
      "u32 consts() { ret two(two(1, 2), 3); }\n"
      "u32 vars(u32 a) { ret two(a, 3); }\n"
      "u32 imports() { ret GetLastError(); }\n";
  struct Row {
    uint8_t opt, inlining, ctfe;
    const char* fn;
    uint32_t candidates;
  };
  const Row rows[] = {
      {1, 1, 1, "consts", 2},   // a marked call counts as a constant argument
      {1, 1, 1, "vars", 0},
      {1, 1, 1, "imports", 0},
      {0, 1, 1, "consts", 0},
      {1, 0, 1, "consts", 0},
      {1, 1, 0, "consts", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.fn) + " O" + std::to_string(r.opt));
    Checker ch;
    ASSERT_TRUE(ch.load({{"main.zr", kDecls + kCallDecls + extra}, {"m.zr", kModule}}));
    ch.state()->options.opt_level = r.opt;
    ch.state()->options.inlining = r.inlining;
    ch.state()->options.ctfe = r.ctfe;
    ASSERT_TRUE(ch.check_fn(r.fn)) << ch.messages_text();
    EXPECT_EQ(ch.ctx()->ctfe_candidates, r.candidates);
    uint32_t marked = 0;
    for (const check::IrOp& op : ch.ops()) {
      if (opcode_of(op) == IrOpcode::Call && op.z != 0) marked++;
    }
    EXPECT_EQ(marked, r.candidates);
  }
}

TEST(CallCache, MemberCallsAreRememberedAcrossFunctions) {
  const std::string module = kModule + "pub u32 a_long_name() { ret 3; }\n";
  const std::string main = kDecls + "u32 one() { ret m.pf(); }\nu32 other() { ret m.pf() + m.a_long_name(); }\n";
  Checker ch;
  ASSERT_TRUE(ch.load({{"main.zr", main}, {"m.zr", module}}));
  uint64_t a = mem::short_key(mem::lit("m"));
  uint64_t b = mem::short_key(mem::lit("pf"));
  uint32_t slot = check::call_cache_slot(a, b);
  ASSERT_LT(slot, check::kCallCacheEntries);
  EXPECT_EQ(ch.ctx()->call_cache[slot].module, front::kNoFile);
  ASSERT_TRUE(ch.check_fn("one")) << ch.messages_text();
  const check::CallCacheEntry e = ch.ctx()->call_cache[slot];
  EXPECT_EQ(e.alias_key, a);
  EXPECT_EQ(e.member_key, b);
  EXPECT_EQ(e.module, 0u);
  front::FileIndex m_file = sema::find_use_alias(ch.state(), 0, mem::lit("m"));
  uint32_t pf = ch.state()->decl_index.id[sema::find_decl_in_module(ch.state(), m_file, sema::kNamespaceDecls,
                                                                      mem::lit("pf"))];
  EXPECT_EQ(e.function, pf);
  // The entry survives the reset for the next function and serves it; a
  // name of more than 8 bytes is never cached.
  ASSERT_TRUE(ch.check_fn("other")) << ch.messages_text();
  EXPECT_EQ(ch.ctx()->call_cache[slot].function, pf);
  uint32_t cached = 0;
  for (const check::CallCacheEntry& entry : ch.ctx()->call_cache) cached += entry.module != front::kNoFile;
  EXPECT_EQ(cached, 1u);
}

// `out` arguments: a parameter `p` of `o` is declared here as an `out`
// parameter with slot 0, and the body's calls are checked one by one.
struct OutFixture {
  Checker ch;
  std::vector<front::NodeIndex> calls;
};

void begin_out_param(OutFixture* k, const std::string& body) {
  ASSERT_TRUE(k->ch.load({{"main.zr", kDecls + kCallDecls + "nul o(u32 p) {\n" + body + "\n}\n"}, {"m.zr", kModule}}));
  check::FnCtx* c = k->ch.ctx();
  ASSERT_TRUE(check::fn_ctx_reset(c, k->ch.fn("o")));
  const sema::ParamTable& params = k->ch.state()->decls.params;
  uint32_t p = k->ch.state()->decls.fns.first_param[k->ch.fn("o")];
  check::IrVarIndex v = check::ir_new_var(c->ir, sema::kTypeU32, 1, 16);
  ASSERT_TRUE(check::declare_local(c, params.name[p], sema::kTypeU32, v, 1, sema::kLocalParameter,
                                   front::kAccessOut, 0));
  ASSERT_TRUE(mem::buffer_push_u32(&c->out_params, 0));
  c->out_count = 1;
  ASSERT_TRUE(check::out_bits_start(c));
  k->calls = k->ch.body_exprs();
}

TEST(CallOut, AnOutArgumentAssignsAfterTheCall) {
  OutFixture k;
  begin_out_param(&k, "seto(out p);\nsetw(wr p);");
  check::FnCtx* c = k.ch.ctx();
  ASSERT_EQ(k.calls.size(), 2u);
  EXPECT_FALSE(check::out_bit_test(c, 0));
  EXPECT_EQ(check::check_expr(c, k.calls[0], check::kNoValue), sema::kTypeNul) << k.ch.messages_text();
  EXPECT_TRUE(check::out_bit_test(c, 0));
  EXPECT_EQ(c->out_slots.length, 0u);  // settled by the call
  EXPECT_EQ(check::check_expr(c, k.calls[1], check::kNoValue), sema::kTypeNul) << k.ch.messages_text();
  EXPECT_TRUE(k.ch.messages().empty());
}

TEST(CallOut, AWrArgumentBeforeAssignmentIsARead) {
  OutFixture k;
  begin_out_param(&k, "setw(wr p);");
  check::FnCtx* c = k.ch.ctx();
  ASSERT_EQ(k.calls.size(), 1u);
  EXPECT_EQ(check::check_expr(c, k.calls[0], check::kNoValue), check::kNoValue);
  std::vector<Message> got = k.ch.messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "`out` parameter `p` is read before it is assigned");
  EXPECT_FALSE(check::out_bit_test(c, 0));
}

}  // namespace
}  // namespace check_call_test
