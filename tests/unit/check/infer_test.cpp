// Type-only inference: the answers of expr_type for each kind of
// expression, its silence (no IR, no diagnostic, current value untouched),
// and its agreement with check_expr over generated expressions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "check/call.h"
#include "check/expr_harness.h"
#include "check/infer.h"
#include "consts/eval.h"
#include "sema/decls.h"
#include "sema/names.h"

namespace check_infer_test {
namespace {

struct Inferred {
  const char* expr;
  const char* type;  // "-2", "-1" or the type's text
};

// Loads `body` as the body of f beside the shared module and begins f; the
// nodes of its expressions, which must number `count`, go to `es`.
void load_body(expr_check::Checker* ch, const std::string& body, size_t count, std::vector<front::NodeIndex>* es) {
  ASSERT_TRUE(ch->load({{"main.zr", expr_check::program_with_body(body)}, {"m.zr", expr_check::kModule}}));
  ch->begin_function("f");
  *es = ch->body_exprs();
  ASSERT_EQ(es->size(), count);
}

// load_body of one `v := <expr>;` statement per row, in the rows' order.
template <typename Row, size_t N>
void load_rows(expr_check::Checker* ch, const Row (&rows)[N], std::vector<front::NodeIndex>* es) {
  std::string body;
  for (const Row& r : rows) body += std::string("v := ") + r.expr + ";\n";
  load_body(ch, body, N, es);
}

TEST(Infer, AnswersByKind) {
  const Inferred rows[] = {
      {"1 + 2", "-2"}, {"1 + b", "u16"}, {"b + 1", "u16"}, {"a + i", "i32"}, {"i + a", "i32"},
      {"a << c", "u8"}, {"c << a", "u32"}, {"p - p", "usz"}, {"p - 1", "*u8"}, {"p + 1", "*u8"},
      {"-K", "-2"}, {"-KU", "u8"}, {"s.len", "usz"}, {"s.ptr", "*u8"}, {"arr.len", "usz"},
      {"arr[1..3]", "[]u8"}, {"arr[1]", "u8"}, {"s[0]", "u8"}, {"g(c)", "u32"}, {"u32(x)", "u32"},
      {"f32(c)", "f32"}, {"cast(p)", "-2"}, {"size_of(R)", "-2"}, {"embed(\"x\")", "[]u8"},
      {"Color(1)", "Color"}, {"m.KM", "-2"}, {"m.pf", "u32 fn()"}, {"m.private_fn", "-1"}, {"xx", "-1"},
      {"r.n", "u32"}, {"pr.tag", "u8"}, {"sv.inner.p", "*u8"}, {"r.zz", "-1"}, {"&a", "*u8"}, {"*p", "u8"},
      {"*vp", "-1"}, {"!t", "bool"}, {"t && a", "bool"}, {"i < l", "bool"}, {"a .. c", "-1"},
      {"nil", "-2"}, {".red", "-2"}, {"'a'", "-2"}, {"2.5", "-2"}, {"\"s\"", "[]u8"}, {"true", "bool"},
      {"KU", "u8"}, {"KB", "bool"}, {"KF", "-2"}, {"Color.green", "Color"}, {"col", "Color"},
      {"-x", "f32"}, {"~c", "u32"}, {"1 + 2 + b", "u16"}, {"x * 2.0 + 1.0", "f32"}, {"simd.splat(x)", "-2"},
      {"simd.nope(x)", "-1"}, {"bit.clz(a)", "u32"}, {"bit.crc32c(c, a)", "u32"}, {"bit.nope(x)", "u32"},
      {"math.sqrt(y)", "f64"}, {"math.sqrt(x)", "f32"}, {"math.sqrt(2.5)", "-2"}, {"math.sqrt(c)", "-1"},
      {"math.sqrt(x, y)", "-1"}, {"math.fmod(x, y)", "f64"}, {"math.wrap(1.5, x)", "f32"},
      {"math.fma(x, 2.0, 1.5)", "f32"}, {"math.fmod(1.5, 2.5)", "-2"}, {"math.fmod(x, c)", "-1"},
      {"math.fmod(x)", "-1"}, {"math.nope(x)", "-1"},
      {"slice(p, z)", "[]u8"}, {"slice(vp, z)", "-1"}, {"g", "u32 fn(u32)"},
      {"i8(c)", "i8"}, {"usz(x)", "usz"}, {"f(a)", "nul"}, {"7", "-2"}, {"false", "bool"},
  };
  expr_check::Checker ch;
  std::vector<front::NodeIndex> es;
  ASSERT_NO_FATAL_FAILURE(load_rows(&ch, rows, &es));
  for (size_t k = 0; k < es.size(); k++) {
    SCOPED_TRACE(rows[k].expr);
    uint64_t ops = ch.ir()->count;
    EXPECT_EQ(ch.type_text(check::expr_type(ch.ctx(), es[k])), rows[k].type);
    EXPECT_EQ(ch.ir()->count, ops);
  }
  EXPECT_TRUE(ch.messages().empty()) << ch.messages_text();
}

// A binary operator goes the vector way when either operand is a vector or a
// mask: the right operand decides when the left one is no vector, whatever
// its kind (literals of every kind included), and asking leaves no IR.
TEST(Infer, VectorOperandPairsByRightKind) {
  const Inferred rows[] = {
      {"1", "-1"},         {"2.5", "-1"},       {"'a'", "-1"},          {"nil", "-1"},
      {".red", "-1"},      {"true", "-1"},      {"false", "-1"},        {"\"s\"", "-1"},
      {"a", "-1"},         {"x", "-1"},         {"a + 1", "-1"},        {"g(c)", "-1"},
      {"f32x4(x)", "f32x4"}, {"-f32x4(x)", "f32x4"}, {"f32x4(x) + f32x4(x)", "f32x4"},
  };
  expr_check::Checker ch;
  std::vector<front::NodeIndex> es;
  ASSERT_NO_FATAL_FAILURE(load_rows(&ch, rows, &es));
  for (size_t k = 0; k < es.size(); k++) {
    SCOPED_TRACE(rows[k].expr);
    uint64_t ops = ch.ir()->count;
    for (uint32_t left : {check::kNoOwnType, uint32_t{sema::kTypeU32}}) {
      EXPECT_EQ(ch.type_text(check::vector_operand_pair_type(ch.ctx(), left, es[k])), rows[k].type);
    }
    EXPECT_EQ(ch.type_text(check::vector_operand_pair_type(ch.ctx(), check::kNoValue, es[k])), "-1");
    EXPECT_EQ(ch.ir()->count, ops);
  }
  EXPECT_TRUE(ch.messages().empty()) << ch.messages_text();
}

// Literals are answered again at every question; the types that take a
// lookup are remembered under the node.
TEST(Infer, OnlyTypesThatTakeALookupAreRemembered) {
  struct Row {
    const char* expr;
    bool remembered;
  };
  const Row rows[] = {
      {"7", false},   {"2.5", false}, {"'a'", false},  {"nil", false},  {".red", false}, {"true", false},
      {"false", false}, {"c", true},  {"K", true},     {"c + 1", true}, {"g(c)", true},  {"\"s\"", true},
      {"-x", true},   {"r.n", true},  {"arr[1]", true},
  };
  expr_check::Checker ch;
  std::vector<front::NodeIndex> es;
  ASSERT_NO_FATAL_FAILURE(load_rows(&ch, rows, &es));
  check::FnCtx* c = ch.ctx();
  for (size_t k = 0; k < es.size(); k++) {
    SCOPED_TRACE(rows[k].expr);
    const check::TypeMemoEntry& e = c->type_memo[es[k] & (check::kTypeMemoEntries - 1)];
    uint32_t first = check::expr_type(c, es[k]);
    EXPECT_EQ(e.node == es[k], rows[k].remembered);
    EXPECT_EQ(check::expr_type(c, es[k]), first);
  }
}

// A misspelt name infers as unknown, silently; checking it reports once.
TEST(Infer, FailedLookupsLeaveNoDiagnostic) {
  expr_check::Checker ch;
  ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body("v := xx + 1; w := m.HIDDEN; u := Color.pink;")},
                       {"m.zr", expr_check::kModule}}));
  ch.begin_function("f");
  for (front::NodeIndex e : ch.body_exprs()) check::expr_type(ch.ctx(), e);
  EXPECT_TRUE(ch.messages().empty()) << ch.messages_text();
  std::vector<front::NodeIndex> es = ch.body_exprs();
  for (front::NodeIndex e : es) EXPECT_EQ(check::check_expr(ch.ctx(), e, sema::kTypeU8), check::kNoValue);
  std::vector<expr_check::Message> m = ch.messages();
  ASSERT_EQ(m.size(), 3u) << ch.messages_text();
  EXPECT_EQ(m[0].text, "unknown name `xx`");
  EXPECT_EQ(m[1].text, "`m.HIDDEN` is not `pub`");
  EXPECT_EQ(m[2].text, "`Color` has no variant `pink`");
}

// Random expressions over the parameters, constants and literals: well and
// ill typed, up to four levels deep.
class ExprGen {
 public:
  explicit ExprGen(uint32_t seed) : rng_(seed) {}

  std::string expr(int depth) {
    uint32_t pick = next(depth <= 0 ? 2 : 10);
    if (pick < 2) return leaf();
    if (pick < 4) return unary(depth);
    return binary(depth);
  }

  // A left-deep chain of 4 to 60 operators of one class (so that the
  // parser takes it without parentheses) over operands that mostly fit
  // together, now and then one that does not: the shape whose left
  // operands' types the checker works out once per chain.
  std::string chain() {
    static const char* const kArith[] = {"+", "-", "*", "&", "^", "|"};
    static const char* const kLogic[] = {"&&", "||"};
    static const char* const kNumbers[] = {"c", "b", "1", "K", "(c + 1)", "a", "7", "i"};
    static const char* const kTruths[] = {"t", "(a < 1)", "!t", "(c == 2)", "true", "(p == nil)", "a"};
    bool logic = next(3) == 0;
    auto operand = [&] { return logic ? kTruths[next(std::size(kTruths))] : kNumbers[next(std::size(kNumbers))]; };
    // Mostly well typed: the last operand of each list is the odd one out.
    auto usual = [&] {
      return logic ? kTruths[next(std::size(kTruths) - 1)] : kNumbers[next(std::size(kNumbers) - 1)];
    };
    std::string e = usual();
    uint32_t n = 4 + next(57);
    for (uint32_t k = 0; k < n; k++) {
      const char* op = logic ? kLogic[next(2)] : kArith[next(std::size(kArith))];
      e += std::string(" ") + op + " " + (next(20) == 0 ? operand() : usual());
    }
    return e;
  }

 private:
  uint32_t next(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

  std::string leaf() {
    static const char* const kLeaves[] = {
        "a", "b", "c", "i", "l", "n", "z", "w", "j", "x", "y", "t", "p", "q", "s", "arr", "r", "pr", "col",
        "1", "300", "0", "2.5", "'a'", "true", "false", "nil", ".red", "K", "KU", "KF", "KB", "m.KM",
        "s.len", "s.ptr", "arr.len", "r.n", "pr.tag", "sv.inner.n", "Color.blue", "xx", "\"str\"", "-1",
        "-K", "-KU", "*p", "*q", "r.zz",
    };
    return kLeaves[next(std::size(kLeaves))];
  }

  std::string unary(int depth) {
    static const char* const kOps[] = {"-", "~", "!", "*"};
    return std::string(kOps[next(std::size(kOps))]) + "(" + expr(depth - 1) + ")";
  }

  std::string binary(int depth) {
    static const char* const kOps[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "==", "!=",
                                       "<", "<=", ">", ">=", "&&", "||"};
    std::string l = expr(depth - 1);
    std::string r = expr(depth - 1);
    // Left operands are often chains, right ones often leaves, like code.
    return "(" + l + " " + kOps[next(std::size(kOps))] + " " + r + ")";
  }

  std::mt19937 rng_;
};

// ZARN_INFER_SEED picks another seed for a longer run by hand.
uint32_t generator_seed() {
  const char* s = std::getenv("ZARN_INFER_SEED");
  return s != nullptr ? static_cast<uint32_t>(std::strtoul(s, nullptr, 10)) : 20261214u;
}

TEST(Infer, AgreesWithCheckExprOnGeneratedExpressions) {
  ExprGen gen(generator_seed());
  const int kCount = 1500;
  std::string body;
  for (int k = 0; k < kCount; k++) body += "v := " + (k % 5 == 4 ? gen.chain() : gen.expr(4)) + ";\n";
  expr_check::Checker ch;
  std::vector<front::NodeIndex> es;
  ASSERT_NO_FATAL_FAILURE(load_body(&ch, body, static_cast<size_t>(kCount), &es));
  const uint32_t kExpected[] = {check::kNoValue, sema::kTypeU8, sema::kTypeI32, sema::kTypeU32,
                                sema::kTypeF64, sema::kTypeBool, sema::kTypeUsz};
  std::mt19937 pick(7);
  int accepted = 0, exact = 0;
  check::FnCtx* c = ch.ctx();
  for (size_t k = 0; k < es.size(); k++) {
    uint64_t ops = ch.ir()->count;
    uint64_t rows = sema::diag_row_count(c->st);
    uint64_t text = sema::diag_text_length(c->st);
    check::IrIndex cur = c->cur, cur_hi = c->cur_hi;
    uint32_t inferred = check::expr_type(c, es[k]);
    ASSERT_EQ(ch.ir()->count, ops) << "expr_type appended IR, expression " << k;
    ASSERT_EQ(sema::diag_row_count(c->st), rows) << "expr_type reported, expression " << k;
    ASSERT_EQ(sema::diag_text_length(c->st), text);
    ASSERT_EQ(c->cur, cur);
    ASSERT_EQ(c->cur_hi, cur_hi);
    for (uint32_t expected : {check::kNoValue, kExpected[pick() % std::size(kExpected)]}) {
      uint32_t t = check::check_expr(c, es[k], expected);
      if (t == check::kNoValue) continue;
      accepted++;
      if (inferred == t) exact++;
      EXPECT_TRUE(inferred == t || inferred == check::kNoOwnType || inferred == check::kNoValue)
          << "expression " << k << ": check_expr gives " << ch.type_text(t) << ", expr_type "
          << ch.type_text(inferred);
      // Nothing without a type of its own is accepted without an expectation.
      if (expected == check::kNoValue) {
        EXPECT_NE(inferred, check::kNoOwnType) << "expression " << k;
      }
    }
  }
  // The generator must exercise both sides: many accepted, most typed exactly.
  EXPECT_GT(accepted, kCount / 4);
  EXPECT_GT(exact, accepted * 3 / 4);
  RecordProperty("accepted", accepted);
  RecordProperty("exact", exact);
}

// The context's local-name cache answers as the scope tables do while
// locals are pushed, shadowed, popped and replaced at the same height, and
// across function checks. The 22 parameters put the locals above the scan
// limit, so the tables answer through their hash index.
TEST(Infer, CachedLocalLookupsFollowPushesAndHeights) {
  expr_check::Checker ch;
  ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body("qq; rr; qq; ss; x;")},
                       {"m.zr", expr_check::kModule}}));
  ch.begin_function("f");
  check::FnCtx* c = ch.ctx();
  sema::CompileState* st = ch.state();
  std::vector<front::TokenIndex> t;
  for (front::NodeIndex e : ch.body_exprs()) t.push_back(check::node_tok(c, e));
  ASSERT_EQ(t.size(), 5u);
  const front::TokenIndex qq1 = t[0], rr = t[1], qq2 = t[2], ss = t[3], x = t[4];
  // Each lookup is asked twice (the second answer may come from the cache)
  // and must equal the tables' own answer.
  auto local = [&](front::TokenIndex name) {
    int32_t want = sema::find_local(st, &st->scopes, c->module, check::token_text_at(c, name));
    EXPECT_EQ(check::lookup_local(c, name), want);
    EXPECT_EQ(check::lookup_local(c, name), want);
    return want;
  };
  auto declare = [&](front::TokenIndex name) {
    check::IrVarIndex v = check::ir_new_var(c->ir, sema::kTypeU8, 0, -8);
    ASSERT_TRUE(check::declare_local(c, name, sema::kTypeU8, v, 0, sema::kLocalVariable, 0, -1));
  };
  const int32_t base = static_cast<int32_t>(st->scopes.locals.length);
  ASSERT_GT(base, 16);
  EXPECT_GE(local(x), 0);
  EXPECT_EQ(local(qq1), -1);
  declare(qq1);
  EXPECT_EQ(local(qq2), base);
  // An inner `qq` hides the outer one.
  declare(qq2);
  EXPECT_EQ(local(qq1), base + 1);
  // Popped: the outer one again.
  st->scopes.locals.length = static_cast<uint64_t>(base + 1);
  EXPECT_EQ(local(qq1), base);
  // Popped and replaced by `rr` at the same height: `qq` is gone.
  st->scopes.locals.length = static_cast<uint64_t>(base);
  declare(rr);
  EXPECT_EQ(local(qq1), -1);
  EXPECT_EQ(local(rr), base);
  // Cut back and raised again without a push (as around a deferred block):
  // the same entries are visible.
  st->scopes.locals.length = static_cast<uint64_t>(base);
  EXPECT_EQ(local(rr), -1);
  st->scopes.locals.length = static_cast<uint64_t>(base + 1);
  EXPECT_EQ(local(rr), base);
  EXPECT_EQ(local(ss), -1);
  // A new function check: even when the push count comes back to the same
  // number at the same height (as after the tables were made anew), an
  // answer of the previous check is not reused.
  uint64_t pushes = st->scopes.pushes;
  ch.begin_function("f");
  declare(qq1);
  EXPECT_EQ(st->scopes.locals.length, static_cast<uint64_t>(base + 1));
  st->scopes.pushes = pushes;
  EXPECT_EQ(local(rr), -1);
  EXPECT_EQ(local(qq2), base);
}

// A compound expression's type is remembered per scope: it answers anew
// when a local of its name is pushed, shadowed, popped and replaced at the
// same height, when a local constant hides a module constant, and in the
// next function check even at the same push count and heights. Each answer
// is asked twice, the second possibly from the memo.
TEST(Infer, RememberedTypesFollowTheScope) {
  expr_check::Checker ch;
  ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body("-qq; -K;")}, {"m.zr", expr_check::kModule}}));
  ch.begin_function("f");
  check::FnCtx* c = ch.ctx();
  sema::CompileState* st = ch.state();
  std::vector<front::NodeIndex> es = ch.body_exprs();
  ASSERT_EQ(es.size(), 2u);
  const front::NodeIndex neg_qq = es[0], neg_k = es[1];
  const front::TokenIndex qq = check::node_tok(c, check::node_b_at(c, neg_qq));
  const front::TokenIndex k = check::node_tok(c, check::node_b_at(c, neg_k));
  auto type_of = [&](front::NodeIndex e) {
    std::string first = ch.type_text(check::expr_type(c, e));
    EXPECT_EQ(ch.type_text(check::expr_type(c, e)), first);
    return first;
  };
  auto declare = [&](sema::TypeId t) {
    check::IrVarIndex v = check::ir_new_var(c->ir, t, 0, -8);
    ASSERT_TRUE(check::declare_local(c, qq, t, v, 0, sema::kLocalVariable, 0, -1));
  };
  const uint64_t base = st->scopes.locals.length;
  EXPECT_EQ(type_of(neg_qq), "-1");
  declare(sema::kTypeU8);
  EXPECT_EQ(type_of(neg_qq), "u8");
  declare(sema::kTypeI64);
  EXPECT_EQ(type_of(neg_qq), "i64");
  st->scopes.locals.length = base + 1;
  EXPECT_EQ(type_of(neg_qq), "u8");
  // Popped and replaced at the same height.
  st->scopes.locals.length = base;
  declare(sema::kTypeF32);
  EXPECT_EQ(type_of(neg_qq), "f32");
  const uint64_t f32_pushes = st->scopes.pushes;
  // `K :: 300` of the module, then a local `K` constant of type u16.
  EXPECT_EQ(type_of(neg_k), "-2");
  sema::LocalConst local_k{k, {}};
  consts::const_value_typed(sema::kTypeU16 - 2, consts::Int128{7, 0}, &local_k.value);
  const uint64_t consts_base = st->scopes.local_consts.length;
  ASSERT_TRUE(sema::scope_push_const(st, &st->scopes, local_k));
  EXPECT_EQ(type_of(neg_k), "u16");
  st->scopes.local_consts.length = consts_base;
  EXPECT_EQ(type_of(neg_k), "-2");
  // The next check, at the heights and push count of the `f32` answer.
  ch.begin_function("f");
  declare(sema::kTypeU32);
  ASSERT_EQ(st->scopes.locals.length, base + 1);
  ASSERT_EQ(st->scopes.local_consts.length, consts_base);
  st->scopes.pushes = f32_pushes;
  EXPECT_EQ(type_of(neg_qq), "u32");
}

// name_const_value answers as consts::const_value_of_name for names and
// fields, before and after locals named like a constant, the module alias
// and an enum are declared (a local base makes a field no constant).
TEST(Infer, NameConstValuesAnswerAsTheStateOnes) {
  expr_check::Checker ch;
  ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body(
                                       "K; KU; KF; r.tag; m.KM; m.HIDDEN; Color.red; col; K.x; sv.inner.w; qq; g;")},
                       {"m.zr", expr_check::kModule}}));
  ch.begin_function("f");
  check::FnCtx* c = ch.ctx();
  sema::CompileState* st = ch.state();
  std::vector<front::NodeIndex> exprs = ch.body_exprs();
  ASSERT_EQ(exprs.size(), 12u);
  auto compare_all = [&](const char* round, int constants) {
    int found = 0;
    for (front::NodeIndex n : exprs) {
      SCOPED_TRACE(std::string(round) + " expression " + std::to_string(n));
      consts::ConstValue a, b;
      uint8_t ra = check::name_const_value(c, n, &a);
      uint8_t rb = consts::const_value_of_name(st, c->module, n, &b);
      EXPECT_EQ(ra, rb);
      EXPECT_EQ(a.kind, b.kind);
      EXPECT_EQ(a.lo, b.lo);
      EXPECT_EQ(a.hi, b.hi);
      found += ra == consts::kNameConstant;
    }
    EXPECT_EQ(found, constants);
  };
  // K, KU, KF, m.KM and Color.red are constants.
  compare_all("no locals", 5);
  // Locals named K, m and Color hide the constant, the alias and the enum.
  for (int i : {0, 4, 6}) {
    front::NodeIndex n = exprs[i];
    if (check::node_kind_at(c, n) == front::NodeKind::FIELD) n = check::node_b_at(c, n);
    check::IrVarIndex v = check::ir_new_var(c->ir, sema::kTypeU8, 0, -8);
    ASSERT_TRUE(check::declare_local(c, check::node_tok(c, n), sema::kTypeU8, v, 0, sema::kLocalVariable, 0, -1));
  }
  compare_all("locals K, m and Color", 2);
}

// The callees that calls and type-only inference take as the module's own
// functions at once are exactly the plain names resolution finds among the
// module's declarations: never a local, a record, an enum, a conversion, a
// predeclared function, a vector type or a member of another module; a
// local of the function's name does not hide it. The key handed back is
// the callee's ident_key whatever the answer.
TEST(Infer, OwnFunctionCalleesAreWhatResolutionFinds) {
  const std::pair<const char*, const char*> calls[] = {
      {"g(c)", "g"},         {"f(a)", "f"},         {"K(c)", nullptr},        {"R(c)", nullptr},
      {"Color(c)", nullptr}, {"xx(c)", nullptr},    {"a(c)", nullptr},        {"i32(c)", nullptr},
      {"u8(c)", nullptr},    {"f64(c)", nullptr},   {"cast(c)", nullptr},     {"size_of(R)", nullptr},
      {"slice(p, z)", nullptr}, {"f32x4(x)", nullptr}, {"m.pf()", nullptr},   {"pf()", nullptr},
  };
  std::string body;
  for (const auto& [call, fn] : calls) body += std::string("v := ") + call + ";\n";
  expr_check::Checker ch;
  std::vector<front::NodeIndex> es;
  ASSERT_NO_FATAL_FAILURE(load_body(&ch, body, std::size(calls), &es));
  check::FnCtx* c = ch.ctx();
  // A local variable `g` is in scope for every call.
  front::TokenIndex g_token = check::node_tok(c, check::node_b_at(c, es[0]));
  check::IrVarIndex v = check::ir_new_var(c->ir, sema::kTypeU32, 0, -8);
  ASSERT_TRUE(check::declare_local(c, g_token, sema::kTypeU32, v, 0, sema::kLocalVariable, 0, -1));
  ASSERT_GE(check::lookup_local(c, g_token), 0);
  for (size_t k = 0; k < std::size(calls); k++) {
    SCOPED_TRACE(calls[k].first);
    front::NodeIndex callee = check::node_b_at(c, es[k]);
    uint64_t key = 1;
    int32_t own = check::module_function_callee(c, callee, &key);
    EXPECT_EQ(key, check::ident_key(c, callee));
    if (calls[k].second == nullptr) {
      EXPECT_EQ(own, -1);
      continue;
    }
    sema::FnIndex want = ch.fn(calls[k].second);
    EXPECT_EQ(own, static_cast<int32_t>(want));
    sema::FnIndex found = 0;
    EXPECT_EQ(check::resolve_function_name(c, callee, &found), check::kCalleeFound);
    EXPECT_EQ(found, want);
  }
  EXPECT_TRUE(ch.messages().empty()) << ch.messages_text();
}

// The context's plain-name lookups (through its cache) answer as the
// state's own: every name of a body, asked twice, with a local variable and
// a local constant named like module declarations in scope; then, from a
// function of another module, the token indices the cache already holds.
TEST(Infer, PlainNameLookupsAnswerAsTheStateOnes) {
  expr_check::Checker ch;
  ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body(
                                       "g; K; KU; KF; KB; R; Color; m; xx; pf; a; c; KM; T; HIDDEN; private_fn; "
                                       "f; g(c); K(c); R(c); Color(c); xx(c); KU(c); a(c); f(c);")},
                       {"m.zr", expr_check::kModule}}));
  ch.begin_function("f");
  check::FnCtx* c = ch.ctx();
  sema::CompileState* st = ch.state();
  std::vector<front::NodeIndex> names;
  for (front::NodeIndex e : ch.body_exprs()) {
    front::NodeIndex n = check::node_kind_at(c, e) == front::NodeKind::CALL ? check::node_b_at(c, e) : e;
    ASSERT_EQ(check::node_kind_at(c, n), front::NodeKind::IDENT);
    names.push_back(n);
  }
  auto text_of = [&](front::NodeIndex n) {
    mem::Bytes t = check::token_text_at(c, check::node_tok(c, n));
    return std::string(reinterpret_cast<const char*>(t.ptr), t.len);
  };
  // `K` and `f` become local variables and `g` a local constant.
  for (front::NodeIndex n : names) {
    if (text_of(n) == "K" || text_of(n) == "f") {
      check::IrVarIndex v = check::ir_new_var(c->ir, sema::kTypeU8, 0, -8);
      ASSERT_TRUE(check::declare_local(c, check::node_tok(c, n), sema::kTypeU8, v, 0, sema::kLocalVariable, 0, -1));
    }
    if (text_of(n) == "g") {
      sema::LocalConst k{check::node_tok(c, n), {}};
      consts::const_value_from_bool(1, &k.value);
      ASSERT_TRUE(sema::scope_push_const(st, &st->scopes, k));
    }
  }
  for (int round = 0; round < 2; round++) {
    for (front::NodeIndex n : names) {
      SCOPED_TRACE(text_of(n) + (round == 0 ? " (first)" : " (cached)"));
      front::TokenIndex t = check::node_tok(c, n);
      sema::DeclEntry want = sema::find_decl_in_module(st, c->module, sema::kNamespaceDecls, check::token_text_at(c, t));
      EXPECT_EQ(check::module_decl_of_token(c, t), want);
      sema::NameRef a, b;
      uint8_t ra = check::resolve_plain_name(c, t, &a);
      uint8_t rb = sema::resolve_name(st, c->module, t, &b);
      EXPECT_EQ(ra, rb);
      EXPECT_EQ(a.kind, b.kind);
      EXPECT_EQ(a.index, b.index);
      EXPECT_EQ(a.value.kind, b.value.kind);
      EXPECT_EQ(a.value.lo, b.value.lo);
      if (check::lookup_local(c, t) < 0) {
        consts::ConstValue va, vb;
        EXPECT_EQ(check::global_name_const_value(c, n, &va), consts::const_value_of_name(st, c->module, n, &vb));
        EXPECT_EQ(va.kind, vb.kind);
        EXPECT_EQ(va.lo, vb.lo);
      }
      bool is_fn = want != sema::kNoEntry &&
                   static_cast<sema::DeclKind>(st->decl_index.kind[want]) == sema::DeclKind::Fn;
      EXPECT_EQ(check::names_module_function(c, n), is_fn);
      uint32_t row = 0;
      if (is_fn) {
        EXPECT_EQ(consts::enum_type_of_node(st, c->module, n, &row), consts::kNameNoConst);
      }
    }
  }
  // Callees: a module function wins over a local variable or constant of
  // its name, a local variable over a constant, a record is a record.
  const std::pair<const char*, uint8_t> callees[] = {
      {"g", check::kCalleeFound},    {"K", check::kCalleeLocal},     {"R", check::kCalleeRecord},
      {"Color", check::kCalleeUnknown}, {"xx", check::kCalleeUnknown}, {"KU", check::kCalleeUnknown},
      {"a", check::kCalleeLocal},    {"f", check::kCalleeFound},
  };
  for (const auto& [name, code] : callees) {
    SCOPED_TRACE(name);
    bool seen = false;
    for (front::NodeIndex n : names) {
      if (text_of(n) != name) continue;
      seen = true;
      sema::FnIndex f = 0;
      EXPECT_EQ(check::resolve_function_name(c, n, &f), code);
      if (code == check::kCalleeFound) {
        EXPECT_EQ(f, ch.fn(name));
      }
    }
    EXPECT_TRUE(seen);
  }
  // The cache holds main.zr's answers for its first tokens; the same token
  // indices in m.zr must find m.zr's declarations.
  front::FileIndex other = front::kNoFile;
  sema::FnIndex pf = 0;
  for (front::FileIndex i = 1; i < st->file_count; i++) {
    sema::DeclEntry e = sema::find_decl_in_module(st, i, sema::kNamespaceDecls, mem::lit("pf"));
    if (e != sema::kNoEntry) {
      other = i;
      pf = st->decl_index.id[e];
    }
  }
  ASSERT_NE(other, front::kNoFile);
  const front::TokenList* mine = &front::file_at(st, 0)->tokens;
  const front::TokenList* theirs = &front::file_at(st, other)->tokens;
  uint64_t both = std::min(mine->count, theirs->count);
  for (front::TokenIndex t = 0; t < both; t++) {
    if (mine->kinds[t] == front::TokenKind::Ident) check::module_decl_of_token(c, t);
  }
  ASSERT_TRUE(check::fn_ctx_reset(c, pf));
  ASSERT_EQ(c->module, other);
  uint32_t asked = 0, found = 0;
  for (front::TokenIndex t = 0; t < both; t++) {
    if (theirs->kinds[t] != front::TokenKind::Ident) continue;
    sema::DeclEntry want = sema::find_decl_in_module(st, other, sema::kNamespaceDecls, check::token_text_at(c, t));
    EXPECT_EQ(check::module_decl_of_token(c, t), want) << t;
    asked++;
    if (want != sema::kNoEntry) found++;
  }
  EXPECT_GT(asked, 5u);
  EXPECT_GT(found, 3u);
}

}  // namespace
}  // namespace check_infer_test
