// The C header of a library build: the C text of each type, the guard macro,
// the name test with its order, parameter renaming, the System V groups of
// Windows x86-64, and the diagnostics of functions that cannot be declared,
// on programs collected as a `--lib` build collects them.
#include "image/c_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program.h"

namespace image_c_header_test {
namespace {

using test_support::bytes;
using test_support::Program;
using test_support::str;

// Collects a library program for a target; false (with a failure) when
// collection reported anything.
bool collect_lib(Program* p, const std::string& text, config::TargetKind target = config::TargetKind::LinuxX64) {
  // The target and the library option must be in place before `collect`, because collection runs
  // on the state they change.
  p->set_target(target);
  p->st()->options.lib = 1;
  if (!p->collect(text)) return false;
  // The comparison with an empty string prints the diagnostics when there are any. The result is
  // then false as well, so a caller's `ASSERT_TRUE` ends the test before it reads the
  // declarations.
  EXPECT_EQ(p->messages_text(), "");
  return p->messages().empty();
}

// Runs the generator on a collected program and returns whatever text it left, even when `*ok` is
// false. The refusal tests rely on this to check that a failed run hands back an empty string. The
// diagnostics stay in the program, where `messages()` finds them.
std::string header_of(Program* p, const std::string& path, bool* ok) {
  mem::Buffer out{};
  *ok = image::generate_c_header(p->st(), bytes(path), &out);
  // The bytes belong to the buffer, so they are copied into the string before the buffer is
  // released.
  std::string text = str(mem::buffer_bytes(&out));
  mem::buffer_release(&out);
  return text;
}

// Writes the text of one type without a header around it. Two results are kept apart: `*has_form`
// tells whether the type can be written in C, while `w.ok` tells whether the writer itself worked.
// A type without a C form must leave `w.ok` set.
std::string c_text(const Program& p, sema::TypeId type, bool* has_form) {
  image::CHeaderWriter w{};
  w.ok = mem::buffer_init(&w.text, 1, 16) ? 1 : 0;
  *has_form = image::c_type_name(&w, p.st_const(), type);
  EXPECT_TRUE(w.ok);
  std::string text = str(mem::buffer_bytes(&w.text));
  mem::buffer_release(&w.text);
  return text;
}

// The guard depends on the path alone, so no program is collected for it.
std::string guard_of(const std::string& path) {
  image::CHeaderWriter w{};
  w.ok = mem::buffer_init(&w.text, 1, 16) ? 1 : 0;
  image::c_header_guard(&w, bytes(path));
  std::string text = str(mem::buffer_bytes(&w.text));
  mem::buffer_release(&w.text);
  return text;
}

// The fixed frame that each expected header shares. It opens the `extern "C"` block only for C++,
// since C has no such syntax.
const char kHead[] = "#include <stdint.h>\n\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
// The first `#endif` closes the `__cplusplus` test, the last one closes the `#ifndef` that
// `guarded` puts before `kHead`.
const char kTail[] = "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n";

// Builds a complete expected header, so that the tests compare every byte. The body must end its
// last line with a newline; the newline at the start of `kTail` then makes the blank line after
// the declarations.
std::string guarded(const std::string& guard, const std::string& body) {
  return "#ifndef " + guard + "\n#define " + guard + "\n\n" + kHead + body + kTail;
}

// Takes each type from a real declaration: case i becomes the parameter of a function `probe<i>`,
// and the type id that collection gave this parameter goes to the writer.
TEST(CHeader, TypeTexts) {
  struct Case {
    const char* type;
    const char* c;  // null: no C form
  };
  const Case cases[] = {
      {"i8", "int8_t"},       {"i16", "int16_t"},      {"i32", "int32_t"},
      {"i64", "int64_t"},     {"isz", "intptr_t"},     {"u8", "uint8_t"},
      {"u16", "uint16_t"},    {"u32", "uint32_t"},     {"u64", "uint64_t"},
      {"usz", "uintptr_t"},   {"f32", "float"},        {"f64", "double"},
      {"*nul", "void*"},      {"**u8", "uint8_t**"},   {"**f64", "double**"},
      {"***i16", "int16_t***"}, {"*f32", "float*"},
      {"bool", nullptr},      {"f16", nullptr},        {"[]u8", nullptr},
      {"[4]i32", nullptr},    {"Point", nullptr},      {"Dir", nullptr},
      {"f32x4", nullptr},     {"*Point", nullptr},     {"*bool", nullptr},
      {"**f16", nullptr},     {"*[]u8", nullptr},      {"*Dir", nullptr},
  };
  // The cases name `Point` and `Dir`, so both must be declared or the probes would not collect
  // without messages.
  std::string text = "rec Point { i32 x; i32 y; }\nenum Dir { north, south }\n";
  for (size_t i = 0; i < std::size(cases); i++) {
    // The index keeps the names apart: case 0 gives `nul probe0(i8 p) { }`. The probes are not
    // `ext`, because the list holds types that an export may not use and collection has to stay
    // silent.
    text += "nul probe" + std::to_string(i) + "(" + cases[i].type + " p) { }\n";
  }
  Program p;
  ASSERT_TRUE(collect_lib(&p, text));
  for (size_t i = 0; i < std::size(cases); i++) {
    uint32_t fn = p.row("probe" + std::to_string(i));
    // Stops here if the probe has no row, before `fn` is used as an index.
    ASSERT_NE(fn, 0xffffffffu);
    // `first_param` leads from the function to its place in the shared parameter table. Each probe
    // has exactly one parameter, so this entry is `p`.
    sema::TypeId type = p.st()->decls.params.type[p.st()->decls.fns.first_param[fn]];
    bool has_form = false;
    std::string got = c_text(p, type, &has_form);
    EXPECT_EQ(has_form, cases[i].c != nullptr) << cases[i].type;
    // The separate predicate must agree with the writer on each type, or a check made with one
    // would not hold for the text made by the other.
    EXPECT_EQ(has_form, image::has_c_form(p.st(), type)) << cases[i].type;
    // Nothing is appended for a type without a C form.
    EXPECT_EQ(got, cases[i].c != nullptr ? cases[i].c : "") << cases[i].type;
  }
  bool has_form = false;
  // `nul` by itself is looked up by its fixed id, not through a probe parameter. Its text is what
  // a function without a result needs.
  EXPECT_EQ(c_text(p, sema::kTypeNul, &has_form), "void");
  EXPECT_TRUE(has_form);
}

// The guard is `ZARN_` and the last path component in upper case, with `-` and `.` turned into
// `_`. Both slashes separate: `dir\Sub.Dir/x9.HPP` leaves `x9.HPP`, which gives `ZARN_X9_HPP`. A
// result equal to one of the header's own macros gets `_H` added, so `sysv_abi` becomes
// `ZARN_SYSV_ABI_H`, while `sysv_abi_` collides with nothing and stays. An empty last component
// leaves the bare prefix.
TEST(CHeader, GuardMacros) {
  const std::pair<const char*, const char*> cases[] = {
      {"include/my-lib.h", "ZARN_MY_LIB_H"},
      {"m.h", "ZARN_M_H"},
      {"dir\\Sub.Dir/x9.HPP", "ZARN_X9_HPP"},
      {"a/b\\c.h", "ZARN_C_H"},
      {"sysv_abi", "ZARN_SYSV_ABI_H"},
      {"has.sysv-abi", "ZARN_HAS_SYSV_ABI_H"},
      {"sysv_abi.h", "ZARN_SYSV_ABI_H"},
      {"sysv_abi_", "ZARN_SYSV_ABI_"},
      {"out/", "ZARN_"},
  };
  for (const auto& [path, guard] : cases) {
    EXPECT_EQ(guard_of(path), guard) << path;
    EXPECT_TRUE(image::is_c_header_guard(bytes(guard), bytes(path))) << path;
  }
  // Only the whole guard matches; the own macros are not a guard by
  // themselves when the path had to be suffixed.
  EXPECT_FALSE(image::is_c_header_guard(bytes("ZARN_MY_LIB"), bytes("my-lib.h")));
  // One letter too many must fail just as a missing end does, so neither a prefix nor a longer
  // name counts as the guard.
  EXPECT_FALSE(image::is_c_header_guard(bytes("ZARN_MY_LIB_HX"), bytes("my-lib.h")));
  EXPECT_FALSE(image::is_c_header_guard(bytes("ZARN_SYSV_ABI"), bytes("sysv_abi")));
  // The comparison is case-sensitive, although the guard is made by raising the case of the file
  // name.
  EXPECT_FALSE(image::is_c_header_guard(bytes("ZARN_my_lib_h"), bytes("my-lib.h")));
}

// A name can fit several classes, and the first in the test order is the one reported. `_Bool`
// starts with an underscore and a capital, yet it counts as a C keyword.
TEST(CHeader, NameTestOrder) {
  using image::CNameClass;
  struct Case {
    const char* name;
    int cls;  // -1: the name may stand
  };
  const Case cases[] = {
      {"signed", int(CNameClass::CKeyword)},
      {"typeof_unqual", int(CNameClass::CKeyword)},
      {"_Decimal128", int(CNameClass::CKeyword)},  // also reserved: C's list comes first
      {"_Bool", int(CNameClass::CKeyword)},
      {"class", int(CNameClass::CxxKeyword)},
      {"xor_eq", int(CNameClass::CxxKeyword)},
      {"char8_t", int(CNameClass::CxxKeyword)},
      {"SIZE_MAX", int(CNameClass::StdintName)},
      {"uint_fast16_t", int(CNameClass::StdintName)},
      {"WINT_WIDTH", int(CNameClass::StdintName)},
      {"NULL", int(CNameClass::StdintName)},
      {"rsize_t", int(CNameClass::StdintName)},
      {"_Start", int(CNameClass::Reserved)},
      {"__start", int(CNameClass::Reserved)},
      {"__", int(CNameClass::Reserved)},
      {"_Z", int(CNameClass::Reserved)},
      {"linux", int(CNameClass::PredefinedMacro)},
      {"WINNT", int(CNameClass::PredefinedMacro)},
      {"i386", int(CNameClass::PredefinedMacro)},
      {"ZARN_SYSV_ABI", int(CNameClass::HeaderMacro)},
      {"ZARN_HAS_SYSV_ABI", int(CNameClass::HeaderMacro)},
      {"ZARN_MY_LIB_H", int(CNameClass::HeaderMacro)},
      // Whole words, case-sensitive; one underscore and a lower-case letter
      // are not reserved.
      {"Signed", -1}, {"signed_", -1}, {"sign", -1}, {"_start", -1}, {"_", -1},
      {"_1", -1},     {"Linux", -1},   {"size_max", -1}, {"ZARN_M_H", -1}, {"add", -1},
  };
  for (const Case& c : cases) {
    CNameClass got{};
    // The path matters for the guard: with `my-lib.h`, `ZARN_MY_LIB_H` is taken, but `ZARN_M_H`,
    // the guard of another file name, may stand.
    bool clash = image::c_name_class(bytes(c.name), bytes("include/my-lib.h"), &got);
    EXPECT_EQ(clash, c.cls >= 0) << c.name;
    // `got` has a meaning only after a clash. A wrong verdict has already failed above, so the
    // class is compared only where both sides have one.
    if (clash && c.cls >= 0) {
      EXPECT_EQ(int(got), c.cls) << c.name;
    }
  }
}

// The first edge case in full: guard, include, extern "C" block, one line
// per export in function-table order, no System V block; functions that
// are not exported are left out.
TEST(CHeader, WholeHeaderOfPlainExports) {
  Program p;
  ASSERT_TRUE(collect_lib(&p,
                          "ext i32 add(i32 a, i32 b) { ret a + b; }\n"
                          "i32 helper(i32 x) { ret x; }\n"
                          "pub ext nul reset() { }\n"
                          "ext f64 scale(f64 x, f32 k, *f64 dst, **u8 names) { ret x; }\n"
                          "ext *nul grab(usz n, isz d, u16 w, i8 s) { ret null; }\n"));
  bool ok = false;
  std::string h = header_of(&p, "include/my-lib.h", &ok);
  EXPECT_TRUE(ok) << p.messages_text();
  // `reset` must come out as `reset(void)`, because before C23 empty parentheses declare a
  // function with unspecified parameters. `pub ext` exports just like `ext`.
  EXPECT_EQ(h, guarded("ZARN_MY_LIB_H",
                       "int32_t add(int32_t a, int32_t b);\n"
                       "void reset(void);\n"
                       "double scale(double x, float k, double* dst, uint8_t** names);\n"
                       "void* grab(uintptr_t n, intptr_t d, uint16_t w, int8_t s);\n"));
}

// Neighbouring System V exports share one `#if`. Here `a1` and `a2` form a group, `plain` ends it,
// and `b1` needs a second one. `plain` stays outside, so it is declared even where the convention
// is unavailable.
TEST(CHeader, SysvGroupsOnWindowsOnly) {
  const std::string text =
      "@abi(\"sysv\") ext i32 a1(i32 x) { ret x; }\n"
      "@abi(\"sysv\") ext i32 a2(i32 x) { ret x; }\n"
      "ext i32 plain(i32 x) { ret x; }\n"
      "@abi(\"sysv\") ext f64 b1(f64 x) { ret x; }\n";
  // On Windows x86-64 a compiler without the attribute gets `ZARN_HAS_SYSV_ABI` 0 and no
  // `ZARN_SYSV_ABI` at all, so the groups must be skipped there. On other platforms the macro is
  // empty and the declarations stand as they are.
  const std::string block =
      "#if (defined(_WIN32) || defined(__CYGWIN__)) && (defined(__x86_64__) || defined(_M_X64))\n"
      "#if defined(__GNUC__) || defined(__clang__)\n"
      "#define ZARN_SYSV_ABI __attribute__((sysv_abi))\n"
      "#define ZARN_HAS_SYSV_ABI 1\n"
      "#else\n"
      "#define ZARN_HAS_SYSV_ABI 0\n"
      "#endif\n"
      "#else\n"
      "#define ZARN_SYSV_ABI\n"
      "#define ZARN_HAS_SYSV_ABI 1\n"
      "#endif\n"
      "\n";
  {
    Program p;
    ASSERT_TRUE(collect_lib(&p, text, config::TargetKind::WindowsX64));
    bool ok = false;
    std::string h = header_of(&p, "w.h", &ok);
    EXPECT_TRUE(ok) << p.messages_text();
    EXPECT_EQ(h, guarded("ZARN_W_H", block +
                                         "#if ZARN_HAS_SYSV_ABI\n"
                                         "int32_t ZARN_SYSV_ABI a1(int32_t x);\n"
                                         "int32_t ZARN_SYSV_ABI a2(int32_t x);\n"
                                         "#endif\n"
                                         "int32_t plain(int32_t x);\n"
                                         "#if ZARN_HAS_SYSV_ABI\n"
                                         "double ZARN_SYSV_ABI b1(double x);\n"
                                         "#endif\n"));
  }
  {
    // Without `@abi` exports a Windows header has no block either.
    Program p;
    ASSERT_TRUE(collect_lib(&p, "ext u8 only(u8 x) { ret x; }\n", config::TargetKind::WindowsX64));
    bool ok = false;
    EXPECT_EQ(header_of(&p, "w.h", &ok), guarded("ZARN_W_H", "uint8_t only(uint8_t x);\n"));
    EXPECT_TRUE(ok);
  }
}

// A parameter's name does not affect callers, so a clash is solved by renaming where a function
// would be refused. Keywords, macros and `<stdint.h>` names get a trailing `_`, reserved names the
// prefix `zarn_`, and further `_` follow until no other parameter has the name.
TEST(CHeader, ParameterRenaming) {
  struct Case {
    const char* params;
    const char* c_params;
  };
  // In the first case `int` would become `int_`, which the second parameter holds, so it becomes
  // `int__`. The swapped case shows that earlier parameters count as well as later ones. `_Bool`
  // gets both changes, since `_Bool_` would still be a reserved name.
  const Case cases[] = {
      {"i32 int, i32 int_", "int32_t int__, int32_t int_"},
      {"i32 int_, i32 int", "int32_t int_, int32_t int__"},
      {"i32 _Value", "int32_t zarn__Value"},
      {"i32 _Value, i32 zarn__Value", "int32_t zarn__Value_, int32_t zarn__Value"},
      {"i32 __x, i32 zarn___x_", "int32_t zarn___x, int32_t zarn___x_"},
      {"i32 __x, i32 zarn___x", "int32_t zarn___x_, int32_t zarn___x"},
      {"i32 class, i32 class_, i32 class__", "int32_t class___, int32_t class_, int32_t class__"},
      {"i32 SIZE_MAX", "int32_t SIZE_MAX_"},
      {"i32 linux", "int32_t linux_"},
      {"i32 ZARN_SYSV_ABI", "int32_t ZARN_SYSV_ABI_"},
      {"i32 ZARN_R_H", "int32_t ZARN_R_H_"},
      {"i32 _Bool", "int32_t zarn__Bool_"},
      {"i32 _x, i32 x_", "int32_t _x, int32_t x_"},
  };
  for (const Case& c : cases) {
    // Each case declares a function `f`, so each needs a program of its own.
    Program p;
    ASSERT_TRUE(collect_lib(&p, std::string("ext nul f(") + c.params + ") { }\n"));
    bool ok = false;
    // This path makes the guard `ZARN_R_H`, which is why the parameter of that name in the table
    // has to be renamed.
    std::string h = header_of(&p, "r.h", &ok);
    EXPECT_TRUE(ok) << c.params << "\n" << p.messages_text();
    EXPECT_EQ(h, guarded("ZARN_R_H", std::string("void f(") + c.c_params + ");\n")) << c.params;
  }
}

// Every refused function is reported at its name, the others are still
// checked, and no text comes back.
TEST(CHeader, RefusedNamesAndTypes) {
  Program p;
  ASSERT_TRUE(collect_lib(&p,
                          "rec Point { i32 x; i32 y; }\n"
                          "ext i32 signed() { ret 0; }\n"
                          "ext i32 class() { ret 0; }\n"
                          "ext i32 SIZE_MAX() { ret 0; }\n"
                          "ext i32 _Start() { ret 0; }\n"
                          "ext i32 __start() { ret 0; }\n"
                          "ext i32 linux() { ret 0; }\n"
                          "ext i32 ZARN_SYSV_ABI() { ret 0; }\n"
                          "ext i32 ZARN_MY_LIB_H() { ret 0; }\n"
                          "ext i32 good(i32 a) { ret a; }\n"
                          "ext *Point corner(*bool flag, i32 k, **f16 h) { ret null; }\n"
                          "ext i32 take(*Point p, *[]u8 s) { ret 0; }\n"));
  // Starts as the opposite of the expected result, so the check below passes only if the
  // generator's verdict arrives.
  bool ok = true;
  std::string h = header_of(&p, "my-lib.h", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(h, "");
  // Running out of memory could also end without a header; this shows that the refusal comes from
  // the names and types.
  EXPECT_FALSE(p.st()->out_of_memory);
  const std::string advice = ", which has no C form; use integers, floats and pointers to them or to `nul`";
  std::vector<std::string> want = {
      "2:9: cannot declare `signed` in a C header: it is a keyword of C",
      "3:9: cannot declare `class` in a C header: it is a keyword of C++",
      "4:9: cannot declare `SIZE_MAX` in a C header: it is a name of <stdint.h>",
      "5:9: cannot declare `_Start` in a C header: it is reserved for the C implementation",
      "6:9: cannot declare `__start` in a C header: it is reserved for the C implementation",
      "7:9: cannot declare `linux` in a C header: it is a macro that gcc and clang predefine",
      "8:9: cannot declare `ZARN_SYSV_ABI` in a C header: it is a macro that the header defines",
      "9:9: cannot declare `ZARN_MY_LIB_H` in a C header: it is a macro that the header defines",
      // A result without a C form is the one report of its function.
      "11:12: cannot declare `corner` in a C header: its result has the type `*Point`" + advice,
      "12:9: cannot declare `take` in a C header: its parameter `p` has the type `*Point`" + advice,
      "12:9: cannot declare `take` in a C header: its parameter `s` has the type `*[]u8`" + advice,
  };
  // Comparing the whole list fixes the order and the number of reports too, so an extra one for
  // `good` or for a parameter of `corner` would fail.
  EXPECT_EQ(p.messages(), want);
}

// Rows that the declaration checks refuse before any library step (a `bool`
// or `f16` result, a slice parameter) are still refused here, one report per
// problem, when they reach the generator marked as exports.
TEST(CHeader, RefusesTypesTheChecksLetThrough) {
  Program p;
  ASSERT_TRUE(collect_lib(&p,
                          "bool flag(i32 a) { ret true; }\n"
                          "f16 half() { ret 0; }\n"
                          "i32 sum([]u8 s, bool b, i32 k) { ret 0; }\n"
                          "ext i32 fine(i32 a) { ret a; }\n"));
  // The flag is set after collection, as these functions would not pass it silently with `ext`.
  // `fine` is exported in the source and must draw no report.
  for (const char* name : {"flag", "half", "sum"}) p.st()->decls.fns.exported[p.row(name)] = 1;
  bool ok = true;
  EXPECT_EQ(header_of(&p, "t.h", &ok), "");
  EXPECT_FALSE(ok);
  const std::string advice = ", which has no C form; use integers, floats and pointers to them or to `nul`";
  std::vector<std::string> want = {
      "1:6: cannot declare `flag` in a C header: its result has the type `bool`" + advice,
      "2:5: cannot declare `half` in a C header: its result has the type `f16`" + advice,
      "3:5: cannot declare `sum` in a C header: its parameter `s` has the type `[]u8`" + advice,
      "3:5: cannot declare `sum` in a C header: its parameter `b` has the type `bool`" + advice,
  };
  // Collection left no messages, so all of these come from the generator. `sum` is reported once
  // for `s` and once for `b`, but not for `k`, whose type has a C form.
  EXPECT_EQ(p.messages(), want);
}

}  // namespace
}  // namespace image_c_header_test
