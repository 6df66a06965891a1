// check_function and the statements of this stage: parameter lowering,
// frame accounting, the IR of declarations, assignment, ret and if/else, the
// statement messages, unsupported statements, and the parser's nesting cap.
// Loops, brk/nxt, defer and out parameters: stmt_flow_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "checker.h"

namespace check_stmt_test {
namespace {

using check::IrOpcode;
using core_test::Checker;

// Parameter words are numbered across parameters; only words 0 to 3 get a
// `param` op; every home is 16 + 8 x the first word.
TEST(CheckFunction, ParametersTakeWordsHomesAndParamOps) {
  Checker k;
  ASSERT_TRUE(k.load("rec R { i64 a; i64 b; }\n"
                     "nul f(i64 a, []u8 s, f64 x, i32 d, f32 e, wr i32 w, R r) {}\n"
                     "i32 main() { ret 0; }\n"));
  ASSERT_TRUE(k.check("f")) << ::testing::PrintToString(k.messages());
  check::IrFunc* ir = k.ir();
  EXPECT_EQ(ir->param_ops, 4u);
  struct Row {
    uint32_t word;
    uint8_t flags;
  };
  const Row params[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}};
  for (uint32_t i = 0; i < 4; i++) {
    const check::IrOp* op = check::ir_op(ir, i + 1);
    EXPECT_EQ(op->opcode, static_cast<uint8_t>(IrOpcode::Param));
    EXPECT_EQ(op->imm, params[i].word);
    EXPECT_EQ(op->flags, params[i].flags) << "word " << i;
  }
  struct Var {
    int32_t home;
    uint32_t by_address;
  };
  // a w0, s w1-w2, x w3, d w4, e w5, w w6 (address), r w7 (address).
  const Var vars[] = {{16, 0}, {24, 0}, {40, 0}, {48, 0}, {56, 0}, {64, 1}, {72, 1}};
  ASSERT_EQ(check::ir_var_count(ir), 7u);
  for (uint32_t v = 0; v < 7; v++) {
    EXPECT_EQ(check::ir_var(ir, v)->home, vars[v].home) << "var " << v;
    EXPECT_EQ(check::ir_var(ir, v)->by_address, vars[v].by_address) << "var " << v;
  }
  // x (f64) and e (f32) are float parameters passed by value.
  EXPECT_EQ(ir->float_uses, 2u);
  // A body that ends without ret gets one with no value.
  EXPECT_EQ(check::ir_opcode(ir, static_cast<uint32_t>(ir->count - 1)), IrOpcode::Ret);
  EXPECT_EQ(check::ir_op(ir, static_cast<uint32_t>(ir->count - 1))->flags, 0);
}

TEST(CheckFunction, FrameSlotsFollowNestedBlocks) {
  Checker k;
  ASSERT_TRUE(k.load("i32 main() {\n"
                     "  i64 a = 1;\n"
                     "  { [4]i64 b; { []u8 c; } }\n"
                     "  i32 d;\n"
                     "  ret 0;\n"
                     "}\n"));
  ASSERT_TRUE(k.check("main")) << ::testing::PrintToString(k.messages());
  check::FnCtx* c = k.ctx();
  // a 1 slot, b 4, c 2: 7 at the deepest point; d reuses b's slots.
  EXPECT_EQ(c->max_frame_slots, 7);
  EXPECT_EQ(check::frame_size_bytes(c), 96u);  // 8 x 7 + 32 = 88, rounded to 96
  std::vector<uint32_t> vars, scopes;
  for (uint64_t i = 1; i < k.ir()->count; i++) {
    const check::IrOp* op = check::ir_op(k.ir(), static_cast<uint32_t>(i));
    if (op->opcode == static_cast<uint8_t>(IrOpcode::Var)) vars.push_back(op->aux);
    if (op->opcode == static_cast<uint8_t>(IrOpcode::Scope)) scopes.push_back(op->imm);
  }
  EXPECT_EQ(vars, (std::vector<uint32_t>{1, 4, 2, 1}));
  // Inner block back to 5, outer back to 1; the body block closes after
  // its ret (unreachable, but the frame count is restored all the same).
  EXPECT_EQ(scopes, (std::vector<uint32_t>{5, 1, 0}));
}

TEST(CheckFunction, DeclarationsStoreZeroOrCopyTheirValue) {
  Checker k;
  ASSERT_TRUE(k.load("rec R { i64 a; i64 b; }\n"
                     "nul f(R r, []u8 s) {\n  R q = r;\n  []u8 t = s;\n  u32 z;\n}\n"
                     "i32 main() { ret 0; }\n"));
  ASSERT_TRUE(k.check("f")) << ::testing::PrintToString(k.messages());
  std::vector<IrOpcode> ops = k.opcodes();
  // Find the copyv, the stv of the slice with its high word, and the zerov.
  bool copyv = false, pair_store = false, zerov = false;
  for (uint64_t i = 1; i < k.ir()->count; i++) {
    const check::IrOp* op = check::ir_op(k.ir(), static_cast<uint32_t>(i));
    if (op->opcode == static_cast<uint8_t>(IrOpcode::Copyv)) copyv = op->aux == 16 && op->imm == 2;
    if (op->opcode == static_cast<uint8_t>(IrOpcode::Stv) && op->flags == 0x80) {
      pair_store = op->y != 0 && check::ir_opcode(k.ir(), op->y) == IrOpcode::Hi;
    }
    if (op->opcode == static_cast<uint8_t>(IrOpcode::Zerov)) zerov = op->aux == 1 && op->imm == 4;
  }
  EXPECT_TRUE(copyv);
  EXPECT_TRUE(pair_store);
  EXPECT_TRUE(zerov);
}

TEST(CheckFunction, IfElseBranchesAndReachability) {
  Checker k;
  ASSERT_TRUE(k.load("i32 both(bool c) { if c { ret 1; } else { ret 2; } }\n"
                     "i32 one(bool c) { if c { ret 1; } }\n"
                     "i32 chain(bool a, bool b) { if a { ret 1; } elif b { ret 2; } ret 3; }\n"
                     "i32 main() { ret 0; }\n"));
  ASSERT_TRUE(k.check("both")) << ::testing::PrintToString(k.messages());
  // No trailing ret: both branches return; the done label is never placed.
  std::vector<IrOpcode> want = {IrOpcode::Param, IrOpcode::Ldv,   IrOpcode::Brf, IrOpcode::Const,
                                IrOpcode::Ret,   IrOpcode::Label, IrOpcode::Const, IrOpcode::Ret};
  EXPECT_EQ(k.opcodes(), want);
  EXPECT_EQ(k.ir()->labels, 2u);

  EXPECT_FALSE(k.check("one"));
  EXPECT_EQ(k.messages(), std::vector<std::string>{"2:5: `one` returns `i32`, but not every path ends with `ret`"});

  ASSERT_TRUE(k.check("chain")) << ::testing::PrintToString(k.messages());
  std::vector<IrOpcode> chain = {IrOpcode::Param, IrOpcode::Param, IrOpcode::Ldv,   IrOpcode::Brf,
                                 IrOpcode::Const, IrOpcode::Ret,   IrOpcode::Label, IrOpcode::Ldv,
                                 IrOpcode::Brf,   IrOpcode::Const, IrOpcode::Ret,   IrOpcode::Label,
                                 IrOpcode::Const, IrOpcode::Ret};
  EXPECT_EQ(k.opcodes(), chain);
}

TEST(CheckFunction, AssignmentAndCompoundAssignment) {
  Checker k;
  ASSERT_TRUE(k.load("nul f(*u8 p) {\n"
                     "  u32 a = 1;\n  a += 2;\n  a <<= 3;\n"
                     "  f32 x = 1.5;\n  x *= 2.0;\n"
                     "  *u8 q = p;\n  q -= 4;\n"
                     "}\n"
                     "i32 main() { ret 0; }\n"));
  ASSERT_TRUE(k.check("f")) << ::testing::PrintToString(k.messages());
  struct Seen {
    IrOpcode op;
    uint8_t flags;
    uint32_t aux;
    uint32_t imm;
  };
  std::vector<Seen> arith;
  for (uint64_t i = 1; i < k.ir()->count; i++) {
    const check::IrOp* op = check::ir_op(k.ir(), static_cast<uint32_t>(i));
    auto code = static_cast<IrOpcode>(op->opcode);
    if (code == IrOpcode::Bin || code == IrOpcode::Fop || code == IrOpcode::Pstep) {
      arith.push_back({code, op->flags, op->aux, op->imm});
      // The old value is reloaded with the keep-previous mark.
      const check::IrOp* old = check::ir_op(k.ir(), op->x);
      EXPECT_EQ(old->opcode, static_cast<uint8_t>(IrOpcode::Ldv));
      EXPECT_EQ(old->flags & check::kFlagKeepPrevious, 1);
      EXPECT_EQ(check::ir_opcode(k.ir(), static_cast<uint32_t>(i + 1)), IrOpcode::Stv);
    }
  }
  ASSERT_EQ(arith.size(), 4u);
  EXPECT_EQ(arith[0].op, IrOpcode::Bin);
  EXPECT_EQ(arith[0].flags, 56);  // +
  EXPECT_EQ(arith[0].aux, check::kClassU32);
  EXPECT_EQ(arith[0].imm, 7u);  // ScalarKind u32
  EXPECT_EQ(arith[1].flags, 75);  // <<
  EXPECT_EQ(arith[2].op, IrOpcode::Fop);
  EXPECT_EQ(arith[2].flags, static_cast<uint8_t>(check::FloatOp::Arith));
  EXPECT_EQ(arith[2].aux, 1u);   // f32
  EXPECT_EQ(arith[2].imm, 58u);  // *
  EXPECT_EQ(arith[3].op, IrOpcode::Pstep);
  EXPECT_EQ(arith[3].flags, check::kFlagMinus);
  EXPECT_EQ(arith[3].imm, 1u);
}

// Each row: a body, the function's result type, and the one message it
// gives (position and text).
TEST(CheckFunction, StatementMessages) {
  struct Row {
    const char* body;
    const char* result;
    const char* message;
  };
  const Row rows[] = {
      {"ret 1;", "nul", "1:20: `f` returns nothing; `ret` takes no value"},
      {"ret;", "i32", "1:16: `f` returns `i32`; `ret` needs a value"},
      {"i32 x = 1; { i32 x = 2; }", "nul", "1:29: `x` is already declared"},
      {"K :: 1; { i32 K = 2; }", "nul", "1:26: `K` is already declared"},
      {"i32 K = 1; K :: 2;", "nul", "1:27: `K` is already declared"},
      {"i32 cast = 1;", "nul", "1:16: `cast` is a predeclared function and cannot be declared"},
      {"u8 i32 = 1;", "nul", "1:16: `i32` is a predeclared type and cannot be declared"},
      {"f32 x = 1.0; x %= 2.0;", "nul", "1:31: `%=` cannot be applied to `f32`"},
      {"*nul q = nil; q += 1;", "nul", "1:32: `+=` cannot be applied to `*nul`; `cast` it to a typed pointer first"},
      {"bool b = true; b += true;", "nul", "1:33: `+=` cannot be applied to `bool`"},
      {"u32 a = 1; a /= 0;", "nul", "1:29: division by a constant zero"},
      {"u32 a = 1; a %= 0;", "nul", "1:29: remainder by a constant zero"},
      {"p = 1;", "nul", "1:16: parameter `p` is read-only"},
      {"Z = 1;", "nul", "1:16: constant `Z` cannot be assigned"},
      {"nope = 1;", "nul", "1:16: unknown name `nope`"},
      {"1 + 2;", "nul", "1:16: this expression does nothing; an expression statement must be a call"},
      {"-p = 1;", "nul", "1:16: the left side of an assignment must be a variable, an element, a field or a dereference"},
      {"brk;", "nul", "1:16: `brk` outside a loop"},
      {"nxt;", "nul", "1:16: `nxt` outside a loop"},
      {"i32 a = 1; u8 b = a;", "nul", "1:34: expected `u8`, found `i32`; write `u8(x)`"},
      {"for i in p { }", "nul", "1:16: not supported by the stage-0 backend yet: `for ... in` over anything but a range"},
      {"match p { 1 { } }", "nul", "1:16: a `match` on an integer needs an `else` arm"},
      {"defer p = 1;", "nul", "1:16: `defer` takes a call, as in `defer close(wr f);`"},
      {"defer { g(); }", "nul", "1:16: `defer` takes a call, as in `defer close(wr f);`"},
      {"a, b := g();", "nul", "1:16: not supported by the stage-0 backend yet: several targets in one statement"},
      {"ret 1, 2;", "i32", "1:16: not supported by the stage-0 backend yet: multiple return values"},
      {"[1073741824]u8 a; u8 b;", "nul", "1:34: the variables of this function take more than the stage-0 limit of 1 GiB"},
      {"par { defer g(); }", "nul", "1:22: `defer` is not allowed inside a `vec` or `par` body"},
      {"vec i in p { defer g(); }", "nul", "1:29: `defer` is not allowed inside a `vec` or `par` body"},
      {"a, b = g();", "nul", "1:16: not supported by the stage-0 backend yet: several targets in one statement"},
      {"par { }", "nul", "1:16: not supported by the stage-0 backend yet: `par`"},
      {"vec i in p { }", "nul", "1:16: not supported by the stage-0 backend yet: `vec` loops"},
      {"when p { }", "nul", "1:16: not supported by the stage-0 backend yet: `when`"},
      {"asm { nop }", "nul", "1:16: not supported by the stage-0 backend yet: `asm`"},
  };
  for (const Row& row : rows) {
    Checker k;
    std::string text = std::string(row.result) + " f(i32 p) { " + row.body + " }\nZ :: 1;\nnul g() {}\ni32 main() { ret 0; }\n";
    ASSERT_TRUE(k.load(text)) << text;
    EXPECT_FALSE(k.check("f")) << text;
    EXPECT_EQ(k.messages(), std::vector<std::string>{row.message}) << text;
  }
}

// The first failing statement ends its block and the function; the IR of a
// function that failed is not used, but the next function checks afresh.
TEST(CheckFunction, AnErrorStopsTheFunctionNotTheNext) {
  Checker k;
  ASSERT_TRUE(k.load("nul bad() { nope = 1; zap = 2; }\ni32 main() { ret 0; }\n"));
  EXPECT_FALSE(k.check("bad"));
  EXPECT_EQ(k.messages().size(), 1u);
  ASSERT_TRUE(k.check("main"));
  EXPECT_TRUE(k.messages().empty());
  EXPECT_EQ(k.opcodes(), (std::vector<IrOpcode>{IrOpcode::Const, IrOpcode::Ret}));
}

// The hidden depth parameter of @max comes last, is guarded before the body
// and takes no name, so a local called `max` stays free.
TEST(CheckFunction, MaxFunctionsGuardTheirDepth) {
  Checker k;
  ASSERT_TRUE(k.load("@max(8) u32 walk(u32 d) { u32 max = d; ret walk(max); }\ni32 main() { ret 0; }\n"));
  ASSERT_TRUE(k.check("walk"));
  EXPECT_TRUE(k.messages().empty());
  std::vector<IrOpcode> ops = k.opcodes();
  std::vector<IrOpcode> guard = {IrOpcode::Param, IrOpcode::Param, IrOpcode::Ldv,   IrOpcode::Const,
                                 IrOpcode::Cmp,   IrOpcode::Brf,   IrOpcode::Jmp,   IrOpcode::Label,
                                 IrOpcode::Ud2,   IrOpcode::Label};
  ASSERT_GE(ops.size(), guard.size());
  EXPECT_EQ(std::vector<IrOpcode>(ops.begin(), ops.begin() + guard.size()), guard);
  EXPECT_EQ(check::ir_op(k.ir(), 3)->imm, 1u);           // ldv of the depth variable
  EXPECT_EQ(check::ir_op(k.ir(), 4)->imm, 8u);           // the bound
  EXPECT_EQ(check::ir_op(k.ir(), 5)->flags, 0x92);       // ult
  EXPECT_EQ(check::ir_op(k.ir(), 9)->flags, check::kUd2Bound);
  EXPECT_EQ(k.ctx()->termination.depth_variable, 1);
}

// Nesting at the parser's cap must check without exhausting the stack
// (the ASan build has larger frames). 255 levels inside a function body is
// the deepest the parser accepts (256 is a parse error) for blocks, `if`
// statements and parenthesised expressions alike.
TEST(CheckFunction, NestingAtTheParserCap) {
  const int depth = 255;
  std::string blocks, ifs, parens;
  for (int i = 0; i < depth; i++) blocks += "{ ";
  for (int i = 0; i < depth; i++) ifs += "if true { ";
  std::string inner = "i32 y = 2; ";
  std::string closes;
  for (int i = 0; i < depth; i++) closes += "} ";
  parens = "i32 x = " + std::string(depth, '(') + "1" + std::string(depth, ')') + "; ret x;";
  const std::string bodies[] = {blocks + inner + closes + "ret 0;", ifs + inner + closes + "ret 0;", parens};
  for (const std::string& body : bodies) {
    Checker k;
    ASSERT_TRUE(k.load("i32 deep() { " + body + " }\ni32 main() { ret 0; }\n"));
    EXPECT_TRUE(k.check("deep")) << ::testing::PrintToString(k.messages());
  }
}

// A call of a float type name (`f64(x)`) is never an enum conversion: every
// way of declaring a name refuses the float type names, so neither the
// module, another module nor the prelude declares one, and no local can
// have one. The call check relies on it to skip its search for an enum.
TEST(CheckFunction, NoDeclarationTakesAFloatTypeName) {
  const std::string refused = "` is a predeclared type and cannot be declared";
  struct TopRow {
    const char* main;
    const char* other;  // m.zr, imported by main.zr; the prelude when prelude is set
    bool prelude;
    const char* name;
  };
  const TopRow top[] = {
      {"f64 :: 1;\n", "", false, "f64"},
      {"pub f32 :: 1.5;\n", "", false, "f32"},
      {"rec f64 { i32 a; }\n", "", false, "f64"},
      {"enum f32 { a, b }\n", "", false, "f32"},
      {"pub enum f64 { a }\n", "", false, "f64"},
      {"f64 f64(f64 x) { ret x; }\n", "", false, "f64"},
      {"use m;\n", "pub enum f64 { a }\n", false, "f64"},
      {"use m;\n", "pub f32 :: 2;\n", false, "f32"},
      {"", "pub enum f64 { a }\n", true, "f64"},
      {"", "pub rec f32 { u8 b; }\n", true, "f32"},
  };
  for (const TopRow& row : top) {
    test_support::Program p;
    if (row.prelude) p.set_prelude("m.zr");
    std::string text = std::string(row.main) + "i32 main() { ret 0; }\n";
    ASSERT_TRUE(p.collect({{"main.zr", text}, {"m.zr", std::string("// m\n") + row.other}})) << text;
    std::string messages = p.messages_text();
    EXPECT_NE(messages.find(std::string("`") + row.name + refused), std::string::npos) << text << row.other;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
    sema::CompileState* st = p.st();
    for (uint32_t module = 0; module < st->file_view.len; module++) {
      EXPECT_EQ(sema::find_decl(st, module, sema::kNamespaceDecls, test_support::bytes(row.name)), sema::kNoEntry)
          << text << row.other << " module " << module;
    }
  }
  struct LocalRow {
    const char* body;
    const char* message;
  };
  const LocalRow local[] = {
      {"f64 :: 2;", "1:11: `f64"},
      {"f32 :: 2.5;", "1:11: `f32"},
      {"i32 f64 = 1;", "1:11: `f64"},
      {"f32 := 1.0;", "1:11: `f32"},
      {"for f64 in 0..3 { }", "1:15: `f64"},
  };
  for (const LocalRow& row : local) {
    Checker k;
    std::string text = std::string("nul f() { ") + row.body + " }\ni32 main() { ret 0; }\n";
    ASSERT_TRUE(k.load(text)) << text;
    EXPECT_FALSE(k.check("f")) << text;
    EXPECT_EQ(k.messages(), std::vector<std::string>{row.message + refused}) << text;
  }
  test_support::Program p;
  ASSERT_TRUE(p.collect("nul h(i32 f64) { }\ni32 main() { ret 0; }\n"));
  EXPECT_NE(p.messages_text().find("`f64" + refused), std::string::npos) << p.messages_text();
}

}  // namespace
}  // namespace check_stmt_test
