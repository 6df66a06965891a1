// The local scope tables held in the CompileState, as name resolution and the
// constant evaluator see them: a loaded program's state gets locals and local
// constants pushed the way a body checker pushes them while it walks `f`.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "consts/eval.h"
#include "program.h"
#include "sema/names.h"
#include "sema/scalar.h"
#include "sema/scope.h"

namespace sema_scope_wiring_test {
namespace {

using test_support::Program;

// BASE comes first so that LIMIT's constant row is 1, never the 0 that a
// local constant's NameRef carries.
const char* const kSource =
    "BASE :: 7;\n"
    "LIMIT :: BASE + 3;\n"
    "u32 f(u32 n) {\n"
    "  u32 count = n;\n"
    "  LIMIT :: 3;\n"
    "  M :: count + 1;\n"
    "  D :: LIMIT * 2;\n"
    "  ret count;\n"
    "}\n"
    "nul g() {\n"
    "  u32 v0 = 0; u32 v1 = 0; u32 v2 = 0; u32 v3 = 0; u32 v4 = 0;\n"
    "  u32 v5 = 0; u32 v6 = 0; u32 v7 = 0; u32 v8 = 0; u32 v9 = 0;\n"
    "  u32 v10 = 0; u32 v11 = 0; u32 v12 = 0; u32 v13 = 0; u32 v14 = 0;\n"
    "  u32 v15 = 0; u32 v16 = 0; u32 v17 = 0; u32 v18 = 0; u32 v19 = 0;\n"
    "}\n";

class ScopeWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(p_.collect(kSource));
    ASSERT_EQ(p_.messages_text(), "");
    ASSERT_TRUE(sema::scope_tables_init(&st()->scopes));
  }

  sema::CompileState* st() { return p_.st(); }

  // The nth (from 1) token of the root file with this text.
  uint32_t tok(const std::string& text, int nth = 1) {
    uint32_t t = p_.token(text);
    for (int i = 1; i < nth; i++) t = p_.token(text, t + 1);
    return t;
  }

  void push_local(const std::string& name, uint8_t kind = sema::kLocalVariable) {
    sema::LocalSym sym = {tok(name), sema::kTypeU32, 0, -1, 0, kind, 0};
    ASSERT_TRUE(sema::scope_push_local(st(), &st()->scopes, sym));
  }

  // The local constant declared in f's body under `name` (its second
  // occurrence when a top-level constant has the same name).
  void push_const(uint32_t name_token, const consts::ConstValue& v) {
    sema::LocalConst c = {name_token, v};
    ASSERT_TRUE(sema::scope_push_const(st(), &st()->scopes, c));
  }

  bool is_local(const std::string& name, int nth = 1) {
    return sema::is_local_variable_name(st(), 0, tok(name, nth));
  }

  // The value expression of the body constant `name :: e;`.
  front::NodeIndex body_const_value(const std::string& name) {
    const front::ParseTree* t = &front::file_at(st(), 0)->tree;
    for (front::NodeIndex n = 1; n < t->node_count; n++) {
      if (front::node_kind(t, n) == front::NodeKind::CONST &&
          test_support::str(sema::module_token_text(st(), 0, front::node_a(t, n))) == name) {
        return front::node_b(t, n);
      }
    }
    ADD_FAILURE() << "no body constant " << name;
    return 0;
  }

  Program p_;
};

// Field by field: the record has padding that a byte comparison would read.
void expect_same_value(const consts::ConstValue& got, const consts::ConstValue& want) {
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.int_kind, want.int_kind);
  EXPECT_EQ(got.enum_type, want.enum_type);
  EXPECT_EQ(got.lo, want.lo);
  EXPECT_EQ(got.hi, want.hi);
}

// Every region of both stacks and both indexes is released.
bool holds_nothing(const sema::ScopeTables& t) {
  const mem::Buffer* all[] = {&t.locals, &t.local_consts, &t.local_index.buckets, &t.local_index.links,
                              &t.const_index.buckets, &t.const_index.links};
  for (const mem::Buffer* b : all) {
    if (b->region.base != nullptr || b->capacity != 0 || b->length != 0) return false;
  }
  return t.local_index.indexed == 0 && t.const_index.indexed == 0;
}

consts::ConstValue untyped(uint64_t v) {
  consts::ConstValue c;
  consts::const_value_clear(&c);
  c.lo = v;
  return c;
}

TEST_F(ScopeWiring, PushedLocalsAreLocalVariableNamesWhileVisible) {
  // Below and above the size at which lookups go through the hash index.
  for (int fillers : {0, 20}) {
    SCOPED_TRACE(fillers);
    st()->scopes.locals.length = 0;
    EXPECT_FALSE(is_local("count"));
    push_local("n", sema::kLocalParameter);
    for (int i = 0; i < fillers; i++) push_local("v" + std::to_string(i));
    uint64_t block = st()->scopes.locals.length;
    push_local("count");
    // Any token with the local's text names it: the uses in `M` and `ret`.
    EXPECT_TRUE(is_local("count", 2));
    EXPECT_TRUE(is_local("count", 3));
    EXPECT_TRUE(is_local("n", 2));
    EXPECT_EQ(is_local("v5"), fillers > 5);
    // Top-level constants, the function's own name and names never declared
    // are no locals.
    EXPECT_FALSE(is_local("LIMIT"));
    EXPECT_FALSE(is_local("f"));
    EXPECT_FALSE(is_local("g"));
    // The block that declared `count` ends.
    st()->scopes.locals.length = block;
    EXPECT_FALSE(is_local("count", 3));
    EXPECT_TRUE(is_local("n", 2));
  }
  EXPECT_EQ(st()->out_of_memory, 0);
}

TEST_F(ScopeWiring, LocalConstantsAreNoLocalVariables) {
  push_const(tok("LIMIT", 2), untyped(3));
  EXPECT_FALSE(is_local("LIMIT", 3));
  EXPECT_EQ(sema::find_local_const_name(st(), 0, tok("LIMIT", 3)), 0);
  push_local("count");
  EXPECT_EQ(sema::find_local_const_name(st(), 0, tok("count", 2)), -1);
  st()->scopes.local_consts.length = 0;
  EXPECT_EQ(sema::find_local_const_name(st(), 0, tok("LIMIT", 3)), -1);
}

TEST_F(ScopeWiring, LocalConstantHidesTheModuleConstantInResolveName) {
  // LIMIT's tokens: the top-level declaration, the local one in f, the use
  // in `D`.
  uint32_t local_decl = tok("LIMIT", 2);
  uint32_t use = tok("LIMIT", 3);
  ASSERT_EQ(test_support::str(sema::module_token_text(st(), 0, use)), "LIMIT");
  uint32_t module_row = p_.row("LIMIT");
  ASSERT_EQ(module_row, 1u);

  sema::NameRef ref;
  ASSERT_EQ(sema::resolve_name(st(), 0, use, &ref), sema::kResolveOk);
  EXPECT_EQ(ref.index, module_row);
  EXPECT_EQ(ref.value.lo, 10u);

  // The whole value travels: kind, integer kind, enum field and both words.
  consts::ConstValue outer = {consts::kConstTypedInt, sema::kScalarI16, 0, ~uint64_t{2}, ~uint64_t{0}};
  push_const(local_decl, outer);
  ASSERT_EQ(sema::resolve_name(st(), 0, use, &ref), sema::kResolveOk);
  EXPECT_EQ(ref.kind, sema::kNameConst);
  EXPECT_EQ(ref.index, 0u);
  expect_same_value(ref.value, outer);

  // An inner block declares LIMIT again: newest first.
  consts::ConstValue inner = {consts::kConstEnumValue, 0, 5, 1, 0};
  push_const(local_decl, inner);
  ASSERT_EQ(sema::resolve_name(st(), 0, use, &ref), sema::kResolveOk);
  expect_same_value(ref.value, inner);

  st()->scopes.local_consts.length = 1;
  ASSERT_EQ(sema::resolve_name(st(), 0, use, &ref), sema::kResolveOk);
  expect_same_value(ref.value, outer);

  st()->scopes.local_consts.length = 0;
  ASSERT_EQ(sema::resolve_name(st(), 0, use, &ref), sema::kResolveOk);
  EXPECT_EQ(ref.index, module_row);
  EXPECT_EQ(ref.value.lo, 10u);
  EXPECT_EQ(p_.messages_text(), "");
}

TEST_F(ScopeWiring, EvaluatorSeesLocalsAndLocalConstants) {
  front::NodeIndex m = body_const_value("M");
  front::NodeIndex d = body_const_value("D");
  consts::ConstValue v;

  // With empty stacks `count` is nobody and LIMIT is the module's.
  EXPECT_FALSE(consts::eval_const_expr(st(), 0, m, consts::kNoEnum, &v));
  EXPECT_EQ(p_.messages(), std::vector<std::string>{"6:8: unknown name `count`"});
  ASSERT_TRUE(consts::eval_const_expr(st(), 0, d, consts::kNoEnum, &v));
  EXPECT_EQ(v.lo, 20u);

  front::diagnostics_clear(&st()->diagnostics);
  push_local("n", sema::kLocalParameter);
  push_local("count");
  push_const(tok("LIMIT", 2), untyped(3));
  EXPECT_FALSE(consts::eval_const_expr(st(), 0, m, consts::kNoEnum, &v));
  EXPECT_EQ(p_.messages(), std::vector<std::string>{"6:8: `count` is a variable, not a constant"});
  ASSERT_TRUE(consts::eval_const_expr(st(), 0, d, consts::kNoEnum, &v));
  EXPECT_EQ(v.kind, consts::kConstUntypedInt);
  EXPECT_EQ(v.lo, 6u);
}

TEST(ScopeWiringRelease, FreeBuildReleasesHeldScopeTables) {
  sema::CompileState st = {};
  ASSERT_TRUE(sema::build_init(&st));
  ASSERT_TRUE(sema::scope_tables_init(&st.scopes));
  EXPECT_FALSE(holds_nothing(st.scopes));
  sema::free_build(&st);
  EXPECT_TRUE(holds_nothing(st.scopes));
  // A state whose tables were never set up has nothing there to release.
  std::memset(static_cast<void*>(&st), 0, sizeof st);
  ASSERT_TRUE(sema::build_init(&st));
  sema::free_build(&st);
  EXPECT_TRUE(holds_nothing(st.scopes));
}

}  // namespace
}  // namespace sema_scope_wiring_test
