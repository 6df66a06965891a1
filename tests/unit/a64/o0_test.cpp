// The AArch64 baseline generator on whole functions: the stack argument
// area of a call and its limit, floats at an import, and the parameter
// words that arrive on the stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "a64/o0.h"
#include "check/fn_ctx.h"
#include "check/stmt.h"
#include "support/program.h"

namespace a64 {
namespace a64_o0_test {
namespace {

struct Compiled {
  int status = 0;
  std::vector<uint32_t> words;
  std::vector<std::string> messages;
  // With listing marks: (code offset, mark) pairs.
  std::vector<uint32_t> marks;
};

// Checks and compiles function `name` of the program for linux-arm64.
// `tweak`, when given, may change the context between the check and the
// generator.
Compiled compile(const std::string& program, const std::string& name, bool listing_marks = false,
                 void (*tweak)(check::FnCtx*) = nullptr) {
  Compiled out;
  test_support::Program p;
  p.set_target(config::TargetKind::LinuxArm64);
  EXPECT_TRUE(p.collect(program));
  p.st()->options.listing_marks = listing_marks ? 1 : 0;
  sema::CompileState copy{};
  check::private_state_copy(&copy, p.st());
  check::FnCtx ctx{};
  EXPECT_TRUE(check::fn_ctx_init(&ctx, &copy));
  EXPECT_TRUE(check::check_function(&ctx, p.row(name))) << p.messages_text();
  if (tweak != nullptr) tweak(&ctx);
  out.status = a64_o0_compile(&ctx);
  for (uint64_t at = 0; at + 4 <= ctx.code.length; at += 4) {
    uint32_t w = 0;
    a64_read_word(&ctx.code, at, &w);
    out.words.push_back(w);
  }
  mem::U32s marks = mem::buffer_u32s(&ctx.code_line_marks);
  out.marks.assign(marks.ptr, marks.ptr + marks.len);
  EXPECT_TRUE(check::merge_function_diagnostics(p.st(), &copy));
  out.messages = p.messages();
  check::fn_ctx_free(&ctx);
  return out;
}

bool has_word(const Compiled& c, uint32_t w) {
  for (uint32_t x : c.words) {
    if (x == w) return true;
  }
  return false;
}

// A callee of `slices` slice parameters and `words` u64 parameters, and a
// main that calls it.
std::string wide_call(uint32_t slices, uint32_t words) {
  std::string params, args;
  for (uint32_t i = 0; i < slices; i++) {
    params += (params.empty() ? "" : ", ") + std::string("[]u8 s") + std::to_string(i);
    args += (args.empty() ? "" : ", ") + std::string("t");
  }
  for (uint32_t i = 0; i < words; i++) {
    params += (params.empty() ? "" : ", ") + std::string("u64 w") + std::to_string(i);
    args += (args.empty() ? "" : ", ") + std::to_string(i);
  }
  return "u64 f(" + params + ") { ret 1; }\ni32 main() { []u8 t = \"x\"; u64 r = f(" + args + "); ret 0; }\n";
}

// The variables' frame words: the generator takes the count the checker
// kept as it emitted the ops (declarations, nested and sibling blocks,
// range loops, a match), and that count gives the code a scan of the ops
// gives; a count marked unknown is scanned.
TEST(A64O0, TheCheckersFrameCountGivesTheCodeOfTheScan) {
  const char* program =
    "rec R { u64 a; u64 b; u64 c; }\n"
    "u64 f(u64 a) { u64 x = a; if a > 3 { R r; r.a = x; u64 y = r.a; x = y; } else { u64 z = 2; x += z; }\n"
    "  { [8]u64 big; big[1] = x; x = big[1]; }\n"
    "  for i in usz(0)..usz(a) { u64 t = x; for j in usz(0)..3 { x = x + t + u64(j); } }\n"
    "  match a { 1 { u64 q = 4; x += q; } else { x += 2; } } u64 w = x; ret w; }\n"
    "i32 main() { ret i32(f(5)); }\n";
  Compiled counted = compile(program, "f");
  Compiled scanned = compile(program, "f", false, [](check::FnCtx* c) { c->frame_var_known = 0; });
  Compiled larger = compile(program, "f", false, [](check::FnCtx* c) { c->frame_var_most += 2; });
  ASSERT_EQ(counted.status, 1);
  ASSERT_EQ(scanned.status, 1);
  ASSERT_EQ(larger.status, 1);
  EXPECT_EQ(counted.words, scanned.words);
  // Two more counted words move every temporary: the count is what the
  // generator took.
  EXPECT_NE(counted.words, larger.words);
}

TEST(A64O0, StackArgumentArea) {
  // Nine words: sp is lowered by 16 around the call and word 8 goes to [sp].
  Compiled nine = compile(wide_call(0, 9), "main");
  EXPECT_EQ(nine.status, 1);
  EXPECT_TRUE(has_word(nine, a64_sub_imm(64, kSp, kSp, 16, 0).word));
  EXPECT_TRUE(has_word(nine, a64_add_imm(64, kSp, kSp, 16, 0).word));
  EXPECT_TRUE(has_word(nine, a64_ldst_uimm(8, 0, LdStKind::Store, kScratch17, kSp, 0).word));
  // 520 words fill exactly 4096 bytes; one more is refused with one message
  // and no internal error after it.
  Compiled fits = compile(wide_call(256, 8), "main");
  EXPECT_EQ(fits.status, 1);
  EXPECT_TRUE(fits.messages.empty());
  Compiled over = compile(wide_call(256, 9), "main");
  EXPECT_EQ(over.status, 0);
  EXPECT_EQ(over.messages, (std::vector<std::string>{
                               "2:5: not supported by the stage-0 backend yet: a call with more than 4096 bytes of "
                               "stack arguments on the linux-arm64 target",
                           }));
}

TEST(A64O0, ParameterWordsFromTheStack) {
  // Ten parameter words: x0 to x7 stored at [sp] to [sp + 56], words 8 and
  // 9 loaded from [x29 + 16] and [x29 + 24] through x17.
  Compiled ten = compile(wide_call(0, 10), "f");
  EXPECT_EQ(ten.status, 1);
  for (uint32_t i = 0; i < 8; i++) {
    EXPECT_TRUE(has_word(ten, a64_ldst_uimm(8, 0, LdStKind::Store, i, kSp, 8 * i).word)) << i;
  }
  EXPECT_TRUE(has_word(ten, a64_ldst_uimm(8, 0, LdStKind::Load, kScratch17, kFp, 16).word));
  EXPECT_TRUE(has_word(ten, a64_ldst_uimm(8, 0, LdStKind::Store, kScratch17, kSp, 64).word));
  EXPECT_TRUE(has_word(ten, a64_ldst_uimm(8, 0, LdStKind::Load, kScratch17, kFp, 24).word));
  EXPECT_TRUE(has_word(ten, a64_ldst_uimm(8, 0, LdStKind::Store, kScratch17, kSp, 72).word));
}

TEST(A64O0, FloatsDoNotCrossAnImport) {
  const char* program =
      "@lib(\"linux\") ext f64 sys_getpid();\n"
      "f64 own() { ret 1.5; }\n"
      "f64 viaImport() { ret sys_getpid(); }\n"
      "f64 viaOwn() { ret own(); }\n"
      "i32 main() { ret 0; }\n";
  Compiled imported = compile(program, "viaImport");
  EXPECT_EQ(imported.status, 0);
  EXPECT_EQ(imported.messages, (std::vector<std::string>{
                                   "3:5: not supported by the stage-0 backend yet: floating-point arguments or "
                                   "results of an imported function on the linux-arm64 target",
                               }));
  Compiled own = compile(program, "viaOwn");
  EXPECT_EQ(own.status, 1);
  EXPECT_TRUE(own.messages.empty());
}

TEST(A64O0, LineMarksMoveWithTheLargeFrameProbe) {
  const char* program = "u64 f() {\n  [2000]u64 a;\n  a[3] = 9;\n  ret a[3];\n}\ni32 main() { ret 0; }\n";
  Compiled c = compile(program, "f", true);
  ASSERT_EQ(c.status, 1);
  // STP, MOV x29, then the ten probe words in place of the placeholder:
  // MOVZ x16 with the frame size (the array and the function's temporaries).
  ASSERT_GE(c.words.size(), 12u);
  EXPECT_EQ(c.words[2] & ~(0xFFFFu << 5), a64_movz(64, kScratch16, 0, 0).word);
  EXPECT_GE((c.words[2] >> 5) & 0xFFFF, 16000u);
  EXPECT_EQ(c.words[11], a64_ldst_uimm(8, 0, LdStKind::Load, kZr, kSp, 0).word);
  // The function's own mark stays at its entry; the statements' marks lie
  // after the probe.
  ASSERT_GE(c.marks.size(), 4u);
  EXPECT_EQ(c.marks[0], 0u);
  for (size_t i = 2; i < c.marks.size(); i += 2) EXPECT_GE(c.marks[i], 48u) << "mark " << i / 2;
  for (size_t i = 0; i < c.marks.size(); i += 2) EXPECT_LT(c.marks[i], 4 * c.words.size()) << "mark " << i / 2;
}

}  // namespace
}  // namespace a64_o0_test
}  // namespace a64
