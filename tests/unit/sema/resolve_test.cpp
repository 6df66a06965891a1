// Type and name resolution through record fields (the report token is the
// field's name) and through the resolver entry points.
#include <gtest/gtest.h>

#include <string>

#include "program.h"
#include "sema/names.h"
#include "sema/resolve.h"
#include "sema/vector.h"

namespace sema_resolve_test {
namespace {

using namespace sema;
using test_support::Program;

// The messages collection reports for `rec R { <type> x; }` (with `extra`
// declarations after it), with positions dropped.
std::string field_type_messages(const std::string& type, const std::string& extra = "",
                                config::TargetKind target = config::TargetKind::WindowsX64) {
  // Each call builds its own Program, so nothing declared or reported for one type reaches the
  // next. The target is set before collecting because some answers depend on it, as `f16` does.
  Program p;
  p.set_target(target);
  if (!p.collect("rec R { " + type + " x; }\n" + extra)) return "<not collected>";
  std::string out;
  // A message reads "line:column: text", so cutting after the first blank turns "1:9: unknown type
  // `X`" into "unknown type `X`". Each message keeps its own line, so an unexpected second one
  // changes the result.
  for (const std::string& m : p.messages()) out += m.substr(m.find(' ') + 1) + "\n";
  return out;
}

// An empty expectation means the type is accepted; otherwise the whole text must match, so a type
// reported twice fails as well. The vector rows circle the size rule: `i008x08` passes because
// leading zeros are ignored and 8 lanes of 8 bits make 8 bytes, while `i8x4` has 4 bytes and
// `i32x16` has 64. `i32x3` has 12 bytes and gets the longer text about three lanes.
TEST(Resolve, TypeRulesOfFields) {
  struct Case {
    const char* type;
    const char* messages;
  } cases[] = {
      {"*nul", ""},
      {"[]nul", "a slice of `nul` has no elements; use `*nul` for an untyped pointer\n"},
      {"soa []nul", "a slice of `nul` has no elements; use `*nul` for an untyped pointer\n"},
      {"soa [4]nul", "an array of `nul` has no elements\n"},
      {"*f32xw", ""},
      {"[]f32xw",
       "a slice of `f32xw` has elements of no size a program can use: their lane count is not a constant; use "
       "`simd.lanes` at run time\n"},
      {"[2]f32xw", "`f32xw` has no size a program can use: its lane count is not a constant; use `simd.lanes` at "
                   "run time\n"},
      {"f32xw", "`f32xw` has no size a program can use: its lane count is not a constant; use `simd.lanes` at run "
                "time\n"},
      {"Missing", "unknown type `Missing`\n"},
      {"f8x4", "unknown type `f8x4`\n"},
      {"i008x08", ""},
      {"i32x3",
       "`i32x3` is not a vector type: a vector holds 8, 16 or 32 bytes of at least two lanes; three lanes are only "
       "`f32x3`, `f64x3`, `m32x3` and `m64x3`\n"},
      {"i8x4", "`i8x4` is not a vector type: a vector holds 8, 16 or 32 bytes of at least two lanes\n"},
      {"i32x16", "`i32x16` is not a vector type: a vector holds 8, 16 or 32 bytes of at least two lanes\n"},
      {"f16x8", "not supported by the stage-0 backend yet: the vector type `f16x8`; `f16` lanes are not implemented\n"},
      {"f16xw", "not supported by the stage-0 backend yet: the vector type `f16xw`; `f16` lanes are not implemented\n"},
      {"f16x3",
       "`f16x3` is not a vector type: a vector holds 8, 16 or 32 bytes of at least two lanes; three lanes are only "
       "`f32x3`, `f64x3`, `m32x3` and `m64x3`\n"},
      {"a.b.c", "not supported by the stage-0 backend yet: the type `a.b.c`\n"},
      {"(i32, i32)", "not supported by the stage-0 backend yet: multiple return values\n"},
      {"aos [4]S", "`[4]S` already stores records back to back; remove `aos`\n"},
      {"aos S", "`aos` goes on an array or slice type\n"},
      {"soa S", "`soa` goes on an array or slice type\n"},
      {"soa []S", "not supported by the stage-0 backend yet: `soa` views\n"},
      {"soa []i32", "`i32` has one column; write `[]i32`\n"},
      {"[4]i32 fn(i32)", "not supported by the stage-0 backend yet: returning an array\n"},
      {"S fn()", "not supported by the stage-0 backend yet: returning a record; use an `out` parameter instead\n"},
      {"f32x4 fn()",
       "not supported by the stage-0 backend yet: returning a vector or a mask; use an `out` parameter instead\n"},
      {"i32 fn(nul)", "a parameter of a function type cannot have type `nul`\n"},
      {"nul fn(wr i32, out *S)", ""},
      {"K", "`K` is a constant, not a type\n"},
  };
  for (const auto& c : cases) {
    // S and K are declared after the record that uses them, so these rows also need lookup to be
    // independent of declaration order. S has two fields, which keeps `soa []S` clear of the
    // one-column message that `soa []i32` gets.
    EXPECT_EQ(field_type_messages(c.type, "rec S { f32 a; f32 b; }\nK :: 3;\n"), c.messages) << c.type;
  }
}

// Module `m` offers one declaration of each sort, so the failures can be told apart: a private
// record is named as not `pub`, a constant is named as a constant, and a public function gets the
// same answer as a name that doesn't exist, since neither is a type.
TEST(Resolve, QualifiedNames) {
  struct Case {
    const char* type;
    const char* messages;
  } cases[] = {
      {"m.Point", ""},
      {"m.Hidden", "`m.Hidden` is not `pub`\n"},
      {"m.K", "`m.K` is a constant, not a type\n"},
      {"m.f", "module `m` has no type `f`\n"},
      {"m.Nothing", "module `m` has no type `Nothing`\n"},
      {"q.Point", "unknown module `q`; import it with `use q;`\n"},
      {"m.Mode", ""},
  };
  for (const auto& c : cases) {
    Program p;
    // Both files are collected anew for each case. Only `m` is imported, which is why `q.Point`
    // fails on the module before `Point` matters.
    ASSERT_TRUE(p.collect({{"main.zr", "use m;\nrec R { " + std::string(c.type) + " x; }\n"},
                           {"m.zr",
                            "pub rec Point { i32 x; }\nrec Hidden { i32 x; }\npub K :: 1;\npub i32 f() { ret 0; }\n"
                            "pub enum Mode { A }\n"}}));
    std::string out;
    // Positions are dropped as in field_type_messages, which can't serve here because it collects
    // a single source.
    for (const std::string& m : p.messages()) out += m.substr(m.find(' ') + 1) + "\n";
    EXPECT_EQ(out, c.messages) << c.type;
  }
}

// The same field is accepted or refused by target alone. The slice case shows that the check
// reaches the element type: the message names `f16`, not `[]f16`.
TEST(Resolve, F16DependsOnTheTarget) {
  using config::TargetKind;
  EXPECT_EQ(field_type_messages("f16", "", TargetKind::WindowsX64), "");
  EXPECT_EQ(field_type_messages("f16", "", TargetKind::LinuxX64), "");
  EXPECT_EQ(field_type_messages("f16", "", TargetKind::Wasm32),
            "the type `f16` is not supported on the wasm32 target yet\n");
  EXPECT_EQ(field_type_messages("f16", "", TargetKind::LinuxArm64),
            "the type `f16` is not supported on the linux-arm64 target yet\n");
  EXPECT_EQ(field_type_messages("[]f16", "", TargetKind::MacosArm64),
            "the type `f16` is not supported on the macos-arm64 target yet\n");
}

// R points to itself and holds P before P is declared, so the layout has to wait for P's size.
TEST(Resolve, FieldTypesAreInterned) {
  Program p;
  ASSERT_TRUE(p.collect("rec R { *[3]R a; []*u8 b; i32 fn(wr f64) c; soa [4]P d; m64x3 e; }\n"
                        "rec P { f32x3 pos; u16 id; }\n"));
  EXPECT_EQ(p.messages_text(), "");
  // The number after @ is the byte offset. The pointer takes 0 to 8, the slice 8 to 24 and the
  // function pointer 24 to 32. `soa [4]P` stores one column after the other, 4 * 12 bytes of `pos`
  // and 4 * 2 bytes of `id`, 56 in all, so `e` starts at 32 + 56 = 88.
  EXPECT_EQ(p.fields("R"), (std::vector<std::string>{"a:*[3]R@0", "b:[]*u8@8", "c:i32 fn(wr f64)@24",
                                                     "d:soa [4]P@32", "e:m64x3@88"}));
}

// Calls resolve_type_name_expr directly on the arguments of one call, each written as an ordinary
// expression. The tables must be collected first, since the names are looked up in them.
TEST(Resolve, TypeNamedByAnExpression) {
  Program p;
  ASSERT_TRUE(p.load({{"main.zr",
                       "use m;\nrec R { i32 a; }\nK :: 1;\n"
                       "nul f() { g(i32, R, f32x4, nul, K, zz, m.P, m.K, m.zz, q.P, i8x3, usz, 1 + 2, f); }\n"},
                      {"m.zr", "pub rec P { i32 a; }\npub K :: 2;\n"}}));
  ASSERT_TRUE(collect_tables(p.st()));
  sema::CompileState* st = p.st();
  const front::ParseTree* t = &front::file_at(st, 0)->tree;
  // The arguments of the call to g.
  uint32_t call = 0;
  // Node 0 stands for "not found" here, so the scan starts at 1. Keeping the last match is enough
  // because main.zr contains a single call.
  for (uint32_t n = 1; n < t->node_count; n++) {
    if (front::node_kind(t, n) == front::NodeKind::CALL) call = n;
  }
  ASSERT_NE(call, 0u);
  uint32_t args = front::node_c(t, call);
  auto arg = [&](uint32_t i) { return front::arg_node(front::list_item(t, args, i)); };
  // The rows follow the argument order of the call, so adding an argument means adding a row at
  // the same place. The columns are exact: a bad member of a known module is reported at the dot
  // (`m.K` starts at 45, the report is at 46), an unknown module at its own name (`q` at 56). `1 +
  // 2` isn't a name at all and gives kTypeExprNone without a message.
  struct Case {
    uint8_t result;
    std::string type;
    std::string message;
  } expect[] = {
      {kTypeExprType, "i32", ""},
      {kTypeExprType, "R", ""},
      {kTypeExprType, "f32x4", ""},
      {kTypeExprReported, "", "4:28: `nul` has no size"},
      {kTypeExprReported, "", "4:33: `K` is a constant, not a type"},
      {kTypeExprReported, "", "4:36: unknown type `zz`"},
      {kTypeExprType, "P", ""},
      {kTypeExprReported, "", "4:46: `m.K` is a constant, not a type"},
      {kTypeExprReported, "", "4:51: module `m` has no type `zz`"},
      {kTypeExprReported, "", "4:56: unknown module `q`; import it with `use q;`"},
      {kTypeExprReported, "", "4:61: `i8x3` is not a vector type: a vector holds 8, 16 or 32 bytes of at least two lanes; three lanes are only `f32x3`, `f64x3`, `m32x3` and `m64x3`"},
      {kTypeExprType, "usz", ""},
      {kTypeExprNone, "", ""},
      {kTypeExprReported, "", "4:79: unknown type `f`"},
  };
  for (uint32_t i = 0; i < std::size(expect); i++) {
    // Clearing first ties whatever is reported to this argument alone.
    front::diagnostics_clear(&st->diagnostics);
    TypeId out = 0;
    uint8_t r = resolve_type_name_expr(st, 0, arg(i), &out);
    EXPECT_EQ(r, expect[i].result) << i;
    if (r == kTypeExprType) {
      EXPECT_EQ(p.type_text(out), expect[i].type) << i;
    } else {
      // Whether the failure was reported or silent, the caller must find kNoType in `out`.
      EXPECT_EQ(out, kNoType) << i;
    }
    std::string messages = p.messages_text();
    // A row without text demands silence, not merely a different message.
    EXPECT_EQ(messages, expect[i].message.empty() ? "" : expect[i].message + "\n") << i;
  }
}

TEST(Names, ResolveAndVariants) {
  Program p;
  ASSERT_TRUE(p.load({{"main.zr", "use m;\nenum Color { Red, Green, Blue }\nK :: 5;\nrec R { i32 a; }\n"
                                  "nul f() { g(Color, K, R, m.Q, m.H, m.f, zz, Color.Blue, Color.Pink, m.E); }\n"},
                      {"m.zr", "pub Q :: 7;\nH :: 8;\npub nul f() { }\npub enum E { X }\n"}}));
  ASSERT_TRUE(collect_tables(p.st()));
  sema::CompileState* st = p.st();
  uint32_t line5 = p.token("nul", p.token("R"));
  auto tok = [&](const char* text, uint32_t after) { return p.token(text, after); };
  NameRef ref{};
  EXPECT_EQ(resolve_name(st, 0, tok("Color", line5), &ref), kResolveOk);
  EXPECT_EQ(ref.kind, kNameEnum);
  EXPECT_EQ(ref.index, p.row("Color"));
  EXPECT_EQ(resolve_name(st, 0, tok("K", line5), &ref), kResolveOk);
  EXPECT_EQ(ref.kind, kNameConst);
  EXPECT_EQ(ref.value.lo, 5u);
  EXPECT_EQ(resolve_name(st, 0, tok("R", line5), &ref), kResolveOk);
  EXPECT_EQ(ref.kind, kNameRecord);
  EXPECT_EQ(resolve_name(st, 0, tok("zz", line5), &ref), kResolveNotFound);
  // The function `f` exists, yet it counts as not found, just like the undeclared `zz`.
  EXPECT_EQ(resolve_name(st, 0, tok("f", line5), &ref), kResolveNotFound);
  uint32_t m1 = tok("m", line5);
  // A qualified name spans three tokens, module, dot and member, so the member is at m1 + 2.
  // Searching again from m1 + 1 moves on to the next `m`.
  EXPECT_EQ(resolve_qualified_name(st, 0, m1, m1 + 2, m1, &ref), kResolveOk);
  EXPECT_EQ(ref.value.lo, 7u);
  uint32_t m2 = tok("m", m1 + 1);
  // Not-found results are silent and leave the report to the caller, whereas kResolveReported
  // below comes with a message.
  EXPECT_EQ(p.messages_text(), "");
  EXPECT_EQ(resolve_qualified_name(st, 0, m2, m2 + 2, m2, &ref), kResolveReported);
  EXPECT_EQ(p.messages_text(), "5:31: `m.H` is not `pub`\n");
  uint32_t m3 = tok("m", m2 + 1);
  EXPECT_EQ(resolve_qualified_name(st, 0, m3, m3 + 2, m3, &ref), kResolveNotFound);
  uint32_t m4 = tok("m", m3 + 1);
  EXPECT_EQ(resolve_qualified_name(st, 0, m4, m4 + 2, m4, &ref), kResolveOk);
  EXPECT_EQ(ref.kind, kNameEnum);
  // Variants by name: the first is 0.
  consts::ConstValue v{};
  // Variants count up in declaration order: Red is 0, Green 1, Blue 2.
  uint32_t blue = tok("Blue", line5);
  EXPECT_TRUE(find_enum_variant(st, 0, p.row("Color"), blue, blue, &v));
  EXPECT_EQ(v.kind, consts::kConstEnumValue);
  EXPECT_EQ(v.enum_type, p.row("Color"));
  EXPECT_EQ(v.lo, 2u);
  uint32_t pink = tok("Pink", line5);
  // The message about `m.H` is still stored and would spoil the exact comparison below.
  front::diagnostics_clear(&st->diagnostics);
  EXPECT_FALSE(find_enum_variant(st, 0, p.row("Color"), pink, pink, &v));
  EXPECT_EQ(p.messages_text(), "5:63: `Color` has no variant `Pink`\n");
  EXPECT_TRUE(is_module_alias(st, 0, m1));
  EXPECT_FALSE(is_module_alias(st, 0, blue));
}

TEST(Names, AFailedConstantStaysSilentAndAPendingOneIsAnInternalError) {
  Program p;
  ASSERT_TRUE(p.collect("K :: 1 / 0;\nL :: 2;\nnul f() { g(K, K, L); }\n"));
  std::string first = p.messages_text();
  // The division by zero must have been reported during collection; otherwise the later
  // comparisons with `first` would prove nothing.
  ASSERT_NE(first, "");
  sema::CompileState* st = p.st();
  NameRef ref{};
  uint32_t k = p.token("K", p.token("g"));
  EXPECT_EQ(resolve_name(st, 0, k, &ref), kResolveReported);
  EXPECT_EQ(resolve_name(st, 0, p.token("K", k + 1), &ref), kResolveReported);
  EXPECT_EQ(p.messages_text(), first);
  // A constant read while still pending is reported once, then failed.
  st->decls.consts.state[p.row("L")] = kDeclPending;
  uint32_t l = p.token("L", k + 1);
  EXPECT_EQ(resolve_name(st, 0, l, &ref), kResolveReported);
  EXPECT_EQ(p.messages_text(), first + "2:1: internal error: constant `L` was used before it was evaluated\n");
  // The first read moved the state from pending to failed, so this one takes the same silent path
  // as K. That leaves two messages in total, one for each constant.
  EXPECT_EQ(resolve_name(st, 0, l, &ref), kResolveReported);
  EXPECT_EQ(st->decls.consts.state[p.row("L")], kDeclFailed);
  EXPECT_EQ(p.messages().size(), 2u);
}

// decl_const_value answers as name_ref_from_decl does for every kind of
// declaration, and leaves `out` cleared whenever there is no value.
TEST(Names, DeclConstValueAgreesWithTheNameRef) {
  Program p;
  ASSERT_TRUE(p.collect("enum Color { Red }\nK :: 5;\nrec R { i32 a; }\nB :: 1 / 0;\nnul f() { }\n"));
  sema::CompileState* st = p.st();
  struct Case {
    const char* name;
    uint8_t want;
  };
  const Case cases[] = {
      {"K", kResolveOk}, {"B", kResolveReported}, {"Color", kResolveNotFound},
      {"R", kResolveNotFound}, {"f", kResolveNotFound},
  };
  for (const Case& c : cases) {
    DeclEntry e = find_decl(st, 0, kNamespaceDecls, mem::Bytes{reinterpret_cast<const uint8_t*>(c.name),
                                                                 std::char_traits<char>::length(c.name)});
    ASSERT_NE(e, kNoEntry) << c.name;
    // The value starts out full of junk so that a field left untouched shows up in the comparisons
    // below.
    consts::ConstValue v{};
    v.kind = consts::kConstEnumValue;
    v.enum_type = 9;
    v.lo = v.hi = 0xdead;
    EXPECT_EQ(decl_const_value(st, e, &v), c.want) << c.name;
    NameRef ref{};
    uint8_t r = name_ref_from_decl(st, e, &ref);
    // Reduces the fuller answer to the three results decl_const_value can give. An enum or record
    // resolves fine as a name but has no constant value, so kResolveOk with another kind becomes
    // kResolveNotFound.
    EXPECT_EQ(r == kResolveOk && ref.kind == kNameConst ? kResolveOk : r == kResolveReported ? kResolveReported
                                                                                            : kResolveNotFound,
              c.want)
        << c.name;
    // Stays zeroed unless the case has a value, which makes the field checks below demand a
    // cleared result for B, Color, R and f.
    consts::ConstValue want{};
    if (c.want == kResolveOk) want = ref.value;
    EXPECT_EQ(v.kind, want.kind) << c.name;
    EXPECT_EQ(v.int_kind, want.int_kind) << c.name;
    EXPECT_EQ(v.enum_type, want.enum_type) << c.name;
    EXPECT_EQ(v.lo, want.lo) << c.name;
    EXPECT_EQ(v.hi, want.hi) << c.name;
  }
  // The one message is B's division by zero from collection; asking for its value twice more adds
  // none.
  EXPECT_EQ(p.messages().size(), 1u);
}

// The prelude is named before collecting. Its LIMIT works unqualified as an array length without
// any `use`, but `m.LIMIT` looks only at what `m` itself declares.
TEST(Names, PreludeDeclarationsResolveButNotThroughModules) {
  Program p;
  p.set_prelude("pre.zr");
  ASSERT_TRUE(p.collect({{"main.zr", "use m;\nrec R { [LIMIT]u8 a; m.LIMIT b; }\n"},
                         {"m.zr", "pub X :: 1;\n"},
                         {"pre.zr", "pub LIMIT :: 4;\n"}}));
  // Column 30 is the field name `b`, not the type at column 22. Being the only message, it also
  // shows that `[LIMIT]u8` resolved.
  EXPECT_EQ(p.messages_text(), "2:30: module `m` has no type `LIMIT`\n");
}

}  // namespace
}  // namespace sema_resolve_test
