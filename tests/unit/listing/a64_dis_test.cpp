// The AArch64 disassembler on single words: the class chain's texts for
// words given directly and for texts assembled by llvm-mc (a64_golden.inc),
// the 256 floating-point immediates, branch classification, the span's
// limit, logical immediates, and the disjointness of the classes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "listing/a64_dis.h"

namespace listing_a64_dis_test {
namespace {

using listing::TextSpan;

// The macro yields its argument unchanged. It marks the strings that word_of looks up, so each
// wrapped text has to appear in a64_golden.inc with the same spelling and spacing.
#define A64_ASM(text) text

// One pair from a64_golden.inc: the assembly text, which serves as the lookup key, and the
// instruction word that llvm-mc produced for it.
struct Golden {
  const char* text;
  uint32_t word;
};

// The include supplies the rows: A64_GOLDEN has to be defined before it, so that every entry
// expands to a braced initializer followed by a comma, and is undefined afterwards so the name
// does not leak into later code.
constexpr Golden kGolden[] = {
#define A64_GOLDEN(text, word) {text, word},
#include "listing/a64_golden.inc"
#undef A64_GOLDEN
};

// llvm-mc's word for an instruction text of the table.
uint32_t word_of(const char* text) {
  // The search is linear and compares whole strings, so "ldr x0,[x1]" would not find "ldr x0,
  // [x1]". If a text occurred twice, the first entry would win.
  for (const Golden& g : kGolden) {
    if (std::strcmp(g.text, text) == 0) return g.word;
  }
  // ADD_FAILURE records the failure without leaving the function, so the caller carries on with
  // word 0. That word disassembles as "udf #0x0", so a missing text usually brings a second,
  // misleading mismatch; read the first message.
  ADD_FAILURE() << "not in a64_golden.inc (run scripts/gen_a64_dis_golden.py): " << text;
  return 0;
}

// The string is built from the span's length, so the span's text needs no terminating NUL. The
// default address 0 suits words whose text does not depend on where they stand; PC-relative words
// need an explicit pc to show their target.
std::string dis(uint32_t word, uint64_t pc = 0) {
  TextSpan s{};
  listing::disassemble_arm64(word, pc, &s);
  return std::string(reinterpret_cast<const char*>(s.text), s.length);
}

// Builds the line expected for a word that no class decodes. The eight digits are zero-padded, so
// 0xab gives ".word 0x000000ab", and the result has a constant length of 18 bytes or less, well
// inside the buffer.
std::string word_text(uint32_t w) {
  char b[32];
  std::snprintf(b, sizeof b, ".word 0x%08x", w);
  return b;
}

// The address is part of the row because branches, literal loads, adr and adrp print absolute
// targets computed from it.
struct WordRow {
  uint32_t word;
  uint64_t pc;
  const char* text;
};

// Words given directly, with their text at their address.
TEST(A64Dis, Words) {
  // Branch offsets count 4-byte words: 0x94000010 holds 0x10, so at 0x100 it reaches 0x100 + 0x40
  // = 0x140. Targets wrap modulo 2^64: 0x17fffff8 holds -8, so at 0x10 it reaches 16 - 32 = -16,
  // printed as 0xfffffffffffffff0. At 0x1234, adrp first clears the low 12 bits and gives 0x1000,
  // while adr adds its byte offset to the full address and gives 0x1235.
  const WordRow rows[] = {
      {0x00000000, 0, "udf #0x0"},
      {0xd503201f, 0, "nop"},
      {0xd65f03c0, 0, "ret"},
      {0xffffffff, 0, ".word 0xffffffff"},
      {0x12345678, 0, ".word 0x12345678"},
      {0x94000010, 0x100, "bl 0x140"},
      {0x17fffffe, 0x100, "b 0xf8"},
      {0x17fffff8, 0x10, "b 0xfffffffffffffff0"},
      {0x58000040, 0x100, "ldr x0, 0x108"},
      {0x58ffffe0, 0, "ldr x0, 0xfffffffffffffffc"},
      {0x90000000, 0x1234, "adrp x0, 0x1000"},
      {0x30000000, 0x1234, "adr x0, 0x1235"},
      {0x54000000, 0x8, "b.eq 0x8"},
      {0x5400000e, 0, "b.al 0x0"},
      {0x5400000f, 0, "b.nv 0x0"},
      {0x54000002, 0, "b.cs 0x0"},
      {0x54000003, 0, "b.cc 0x0"},
      {0x54000010, 0, ".word 0x54000010"},
      // Integer classes.
      {0x91000420, 0, "add x0, x1, #0x1"},
      {0x91400420, 0, "add x0, x1, #0x1, lsl #12"},
      {0x910003e0, 0, "mov x0, sp"},
      {0x1100001f, 0, "mov wsp, w0"},
      {0xf100043f, 0, "cmp x1, #0x1"},
      {0x91800420, 0, ".word 0x91800420"},
      {0xeb0203ff, 0, "cmp xzr, x2"},
      {0xcb0203e0, 0, "neg x0, x2"},
      {0x8b420c20, 0, "add x0, x1, x2, lsr #3"},
      {0x0b008000, 0, ".word 0x0b008000"},
      {0x8b22603f, 0, "add sp, x1, x2"},
      {0x8b226020, 0, "add x0, x1, x2, uxtx"},
      {0x8b224020, 0, "add x0, x1, w2, uxtw"},
      {0x0b20503f, 0, "add wsp, w1, w0, lsl #4"},
      {0xeb2263ff, 0, "cmp sp, x2"},
      {0x8b20743f, 0, ".word 0x8b20743f"},
      {0xaa0203e0, 0, "mov x0, x2"},
      {0xaa2203e0, 0, "mvn x0, x2"},
      {0xea02003f, 0, "tst x1, x2"},
      {0xea22003f, 0, "bics xzr, x1, x2"},
      {0xaa4203e0, 0, "orr x0, xzr, x2, lsr #0"},
      {0xb24003ff, 0, "mov sp, #0x1"},
      {0xb200e7e0, 0, "mov x0, #0x3333333333333333"},
      {0xb2401fe0, 0, "orr x0, xzr, #0xff"},
      {0xf2401c3f, 0, "tst x1, #0xff"},
      {0x92401c1f, 0, "and sp, x0, #0xff"},
      {0xd2a00020, 0, "mov x0, #0x10000"},
      {0xd2a00000, 0, "movz x0, #0x0, lsl #16"},
      {0x92800020, 0, "mov x0, #0xfffffffffffffffe"},
      {0x12800000, 0, "mov w0, #0xffffffff"},
      {0x129fffe0, 0, "movn w0, #0xffff"},
      {0xf2a00020, 0, "movk x0, #0x1, lsl #16"},
      {0x52c00020, 0, ".word 0x52c00020"},
      {0xd343fc20, 0, "lsr x0, x1, #3"},
      {0xd37df020, 0, "lsl x0, x1, #3"},
      {0xd3410020, 0, "lsl x0, x1, #63"},
      {0x93407c20, 0, "sxtw x0, w1"},
      {0x53001c20, 0, "uxtb w0, w1"},
      {0xd3401c20, 0, ".word 0xd3401c20"},
      {0x9b02fc20, 0, "mneg x0, x1, x2"},
      {0x9b020c20, 0, "madd x0, x1, x2, x3"},
      {0x9bc27c20, 0, "umulh x0, x1, x2"},
      {0x9ac22c20, 0, "ror x0, x1, x2"},
      {0x9ac23020, 0, ".word 0x9ac23020"},
      {0x9a9f17e0, 0, "cset x0, eq"},
      {0xda810420, 0, "cneg x0, x1, ne"},
      {0xda9f07e0, 0, "cneg x0, xzr, ne"},
      {0x9a81e420, 0, "csinc x0, x1, x1, al"},
      {0x5ac00820, 0, "rev w0, w1"},
      {0xdac00820, 0, ".word 0xdac00820"},
      {0xdac01020, 0, "clz x0, x1"},
      // System words outside the chosen set.
      {0xd4000021, 0, ".word 0xd4000021"},
      {0xd4200001, 0, ".word 0xd4200001"},
      {0xd503203f, 0, ".word 0xd503203f"},
      {0x00010000, 0, ".word 0x00010000"},
      // A register offset with option 000 (uxtb) and mul with size 3.
      {0x38620820, 0, ".word 0x38620820"},
      {0x4ee29c20, 0, ".word 0x4ee29c20"},
      // The reserved three-same sizes print as such.
      {0x6ee21420, 0, "urhadd v0.2d, v1.2d, v2.2d"},
      {0x6e22b420, 0, "sqrdmulh v0.16b, v1.16b, v2.16b"},
  };
  for (const WordRow& r : rows) {
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the word is
    // streamed in hex to identify the row.
    EXPECT_EQ(dis(r.word, r.pc), r.text) << std::hex << r.word;
  }
}

// Null and "" mean different things in the second field, so a new row has to pick the right one:
// null asks for a round trip of the text, "" asks that the word stay undecoded.
struct TextRow {
  const char* asm_text;
  // The text printed; null when it is the assembled text itself, "" for a
  // ".word" line.
  const char* printed;
};

// Texts assembled by llvm-mc: each prints as written (or as given).
TEST(A64Dis, AssembledTexts) {
  // Most rows are round trips. The "mov v0.16b, v1.16b" row is the one whose printed text is
  // spelled out, because the assembler accepts the alias while the disassembler prints the
  // underlying orr with the source register repeated.
  const TextRow rows[] = {
      {A64_ASM("ldr x0, [x1, #8]"), nullptr},
      {A64_ASM("ldr x0, [x1]"), nullptr},
      {A64_ASM("ldur x0, [x1, #-8]"), nullptr},
      {A64_ASM("ldur x0, [x1]"), nullptr},
      {A64_ASM("str x0, [sp, #-16]!"), nullptr},
      {A64_ASM("ldr x0, [x1, #0]!"), nullptr},
      {A64_ASM("ldr x0, [x1], #8"), nullptr},
      {A64_ASM("ldr x0, [x1], #0"), nullptr},
      {A64_ASM("ldr x0, [x1, x2]"), nullptr},
      {A64_ASM("ldr x0, [x1, x2, lsl #3]"), nullptr},
      {A64_ASM("ldrb w0, [x1, x2, lsl #0]"), nullptr},
      {A64_ASM("ldr s0, [x1, w2, uxtw #2]"), nullptr},
      {A64_ASM("ldr x0, [x1, x2, sxtx]"), nullptr},
      {A64_ASM("ldrb w0, [x0, #4095]"), nullptr},
      {A64_ASM("ldr x0, [x0, #32760]"), nullptr},
      {A64_ASM("ldr s0, [x0, #16380]"), nullptr},
      {A64_ASM("ldr xzr, [sp]"), nullptr},
      {A64_ASM("stp xzr, xzr, [sp]"), nullptr},
      {A64_ASM("ldrsw xzr, [sp, xzr, lsl #2]"), nullptr},
      {A64_ASM("ldrsb x0, [x1, #1]"), nullptr},
      {A64_ASM("ldursh w0, [x1, #-2]"), nullptr},
      {A64_ASM("strh w0, [x1, w2, sxtw #1]"), nullptr},
      {A64_ASM("ldr d0, [x1, #-8]!"), nullptr},
      {A64_ASM("prfm pldl1keep, [x1]"), ""},
      {A64_ASM("ldtr x0, [x1]"), ""},
      {A64_ASM("ldp q0, q1, [x2]"), ""},
      {A64_ASM("ldnp x0, x1, [x2]"), ""},
      {A64_ASM("ldpsw x0, x1, [x2]"), ""},
      {A64_ASM("stp x29, x30, [sp, #-16]!"), nullptr},
      {A64_ASM("ldp x29, x30, [sp], #16"), nullptr},
      {A64_ASM("ldp x0, x1, [x2]"), nullptr},
      {A64_ASM("ldp s0, s1, [x2, #-4]"), nullptr},
      {A64_ASM("stp w0, w1, [x2, #8]"), nullptr},
      {A64_ASM("ldp d0, d1, [sp, #16]!"), nullptr},
      {A64_ASM("ret"), nullptr},
      {A64_ASM("ret x16"), nullptr},
      {A64_ASM("br x16"), nullptr},
      {A64_ASM("blr x3"), nullptr},
      {A64_ASM("br xzr"), nullptr},
      {A64_ASM("brk #0xf000"), nullptr},
      {A64_ASM("udf #0x0"), nullptr},
      {A64_ASM("svc #0x0"), nullptr},
      {A64_ASM("svc #0x1"), ""},
      // Scalar floating point.
      {A64_ASM("fadd d0, d1, d2"), nullptr},
      {A64_ASM("fmin s3, s4, s5"), nullptr},
      {A64_ASM("fmadd s0, s1, s2, s3"), nullptr},
      {A64_ASM("fsqrt d0, d1"), nullptr},
      {A64_ASM("fcvt s0, d1"), nullptr},
      {A64_ASM("fcvt d0, s1"), nullptr},
      {A64_ASM("fcmp d1, d2"), nullptr},
      {A64_ASM("fcmp s1, #0.0"), nullptr},
      {A64_ASM("fcsel d0, d1, d2, ne"), nullptr},
      {A64_ASM("scvtf d0, x1"), nullptr},
      {A64_ASM("ucvtf s0, w1"), nullptr},
      {A64_ASM("fcvtzs w0, s1"), nullptr},
      {A64_ASM("fcvtzu x0, d1"), nullptr},
      {A64_ASM("fmov x0, d1"), nullptr},
      {A64_ASM("fmov s0, w1"), nullptr},
      {A64_ASM("fmov d0, #1.00000000"), nullptr},
      {A64_ASM("fmaxnm d0, d1, d2"), ""},
      {A64_ASM("fnmul d0, d1, d2"), ""},
      {A64_ASM("fmsub d0, d1, d2, d3"), ""},
      {A64_ASM("fnmadd d0, d1, d2, d3"), ""},
      {A64_ASM("fcmpe d0, d1"), ""},
      {A64_ASM("fadd h0, h1, h2"), ""},
      {A64_ASM("frintz d0, d1"), ""},
      {A64_ASM("fcvtms x0, d1"), ""},
      // Advanced SIMD.
      {A64_ASM("add v0.4s, v1.4s, v2.4s"), nullptr},
      {A64_ASM("orr v0.16b, v1.16b, v2.16b"), nullptr},
      {A64_ASM("mov v0.16b, v1.16b"), "orr v0.16b, v1.16b, v1.16b"},
      {A64_ASM("bsl v3.16b, v4.16b, v5.16b"), nullptr},
      {A64_ASM("fdiv v0.2d, v1.2d, v2.2d"), nullptr},
      {A64_ASM("fcmgt v0.4s, v1.4s, v2.4s"), nullptr},
      {A64_ASM("cmlt v0.4s, v1.4s, #0"), nullptr},
      {A64_ASM("uaddlp v0.8h, v1.16b"), nullptr},
      {A64_ASM("mvn v0.16b, v1.16b"), nullptr},
      {A64_ASM("fneg v0.2d, v1.2d"), nullptr},
      {A64_ASM("sqxtn v0.8b, v1.8h"), nullptr},
      {A64_ASM("sqxtun2 v0.4s, v1.2d"), nullptr},
      {A64_ASM("smull v0.8h, v1.8b, v2.8b"), nullptr},
      {A64_ASM("umull2 v0.2d, v1.4s, v2.4s"), nullptr},
      {A64_ASM("uzp2 v0.8h, v1.8h, v2.8h"), nullptr},
      {A64_ASM("tbl v0.16b, {v1.16b}, v2.16b"), nullptr},
      {A64_ASM("tbl v0.8b, {v1.16b}, v2.8b"), nullptr},
      {A64_ASM("tbl v0.16b, {v1.16b, v2.16b}, v3.16b"), ""},
      {A64_ASM("tbx v0.16b, {v1.16b}, v2.16b"), ""},
      {A64_ASM("addv s0, v1.4s"), nullptr},
      {A64_ASM("addv b0, v1.8b"), ""},
      {A64_ASM("sshr v0.16b, v1.16b, #8"), nullptr},
      {A64_ASM("shl v0.2d, v1.2d, #53"), nullptr},
      {A64_ASM("usra v0.2d, v1.2d, #1"), nullptr},
      {A64_ASM("shl v0.16b, v1.16b, #0"), nullptr},
      {A64_ASM("sshr v0.2d, v1.2d, #64"), nullptr},
      {A64_ASM("ushr v0.4s, v1.4s, #32"), nullptr},
      {A64_ASM("sshr v0.2s, v1.2s, #3"), ""},
      {A64_ASM("dup v0.4s, w1"), nullptr},
      {A64_ASM("dup v0.2d, x1"), nullptr},
      {A64_ASM("dup v0.8h, v1.h[3]"), nullptr},
      {A64_ASM("dup v0.16b, wzr"), nullptr},
      {A64_ASM("dup v0.2s, w1"), ""},
      {A64_ASM("umov w0, v1.s[1]"), nullptr},
      {A64_ASM("umov x0, v1.d[1]"), nullptr},
      {A64_ASM("umov wzr, v1.s[1]"), nullptr},
      {A64_ASM("umov w0, v1.b[15]"), nullptr},
      {A64_ASM("ldr q0, [x1, #16]"), nullptr},
      {A64_ASM("str q0, [x1]"), nullptr},
      {A64_ASM("ldr q31, [sp, #65520]"), nullptr},
      {A64_ASM("stur q0, [x1, #-16]"), nullptr},
      {A64_ASM("ldur q0, [sp, #-16]"), nullptr},
      {A64_ASM("ldr q0, [x1, x2]"), nullptr},
      {A64_ASM("str q1, [x3, xzr]"), nullptr},
      {A64_ASM("ldr q0, [x1, x2, lsl #4]"), ""},
      {A64_ASM("ldr q0, [x1, #16]!"), ""},
      {A64_ASM("ldr q0, [x1], #16"), ""},
      {A64_ASM("add v0.2s, v1.2s, v2.2s"), ""},
      {A64_ASM("fcmeq v0.8h, v1.8h, v2.8h"), ""},
      {A64_ASM("fneg v0.8h, v1.8h"), ""},
  };
  for (const TextRow& r : rows) {
    uint32_t w = word_of(r.asm_text);
    // The null test has to come first, since the next test reads printed[0]. The ".word" text is
    // made from the looked-up word, which is why the lookup precedes it and why the table need not
    // repeat the hex value.
    std::string want = r.printed == nullptr ? r.asm_text : (r.printed[0] == 0 ? word_text(w) : r.printed);
    EXPECT_EQ(dis(w), want) << r.asm_text;
  }
}

// fmov d0, #imm for every imm8: the exact value with eight fraction digits,
// computed here in binary floating point (every value is a short dyadic
// fraction, so %.8f prints it exactly).
TEST(A64Dis, AllFloatImmediates) {
  // The loop runs through all 256 values of the 8-bit field: bit 7 is the sign, bits 6 to 4 select
  // the exponent and bits 3 to 0 are the fraction.
  for (uint32_t imm8 = 0; imm8 < 256; imm8++) {
    uint32_t e3 = (imm8 >> 4) & 7;
    // Maps the exponent field to a power of two: 0 to 3 give 1 to 4, and 4 to 7 give -3 to 0. The
    // magnitudes therefore run from 0.125 to 31.
    int n = e3 < 4 ? static_cast<int>(e3) + 1 : static_cast<int>(e3) - 7;
    // 16 plus the fraction is the significand scaled by 16, and the -4 in the exponent takes that
    // scale out again. For imm8 0x70 the exponent field is 7, so n is 0 and the value is 16 / 16 =
    // 1.0. The finest step is 2^-7, which needs seven decimal digits, so eight never round.
    double v = std::ldexp(16.0 + (imm8 & 15), n - 4);
    if ((imm8 & 0x80) != 0) v = -v;
    char want[48];
    std::snprintf(want, sizeof want, "fmov d0, #%.8f", v);
    // The base word is the double form of fmov with a zero immediate and destination d0; shifting
    // by 13 puts imm8 into bits 20 to 13.
    EXPECT_EQ(dis(0x1e601000u | (imm8 << 13)), want) << imm8;
  }
  // The single-precision form shares the immediate encoding, so three values are enough here. 0x7c
  // has n = 0 and fraction 12, giving 28 / 16 = 1.75; 0x0f has n = 1 and fraction 15, giving 31 /
  // 16 * 2 = 3.875; 0x4f has n = -3, giving 31 / 16 / 8 = 0.2421875.
  EXPECT_EQ(dis(0x1e201000u | (0x7cu << 13)), "fmov s0, #1.75000000");
  EXPECT_EQ(dis(0x1e201000u | (0x0fu << 13)), "fmov s0, #3.87500000");
  EXPECT_EQ(dis(0x1e201000u | (0x4fu << 13)), "fmov s0, #0.24218750");
}

TEST(A64Dis, BranchTargets) {
  struct Row {
    uint32_t word;
    uint64_t pc;
    listing::BranchKind kind;
    uint64_t target;
  };
  using K = listing::BranchKind;
  // The rows cover the different offset widths. 0x54ffffa1 is a conditional branch with offset -3
  // words, so from 12 it reaches 0; 0x37f80040 is a test-and-branch with offset 2 words, so from 4
  // it reaches 12. An adrp is reported as Page with its page address, whereas adr and ret give
  // None with target 0.
  const Row rows[] = {
      {0x94000010, 0x100, K::Call, 0x140},
      {0x17fffffe, 0x100, K::Branch, 0xf8},
      {0x17ffffff, 0, K::Branch, ~uint64_t{0} - 3},
      {0x54ffffa1, 12, K::Branch, 0},
      {0xb4000060, 0, K::Branch, 12},
      {0x37f80040, 4, K::Branch, 12},
      {0x90000000, 0x40, K::Page, 0},
      {0x10000000, 0x40, K::None, 0},
      {0xd65f03c0, 0, K::None, 0},
  };
  for (const Row& r : rows) {
    // A fresh, zeroed result for each row keeps a target from the previous row out of the
    // comparison.
    listing::BranchTarget b{};
    listing::arm64_branch_target(r.word, r.pc, &b);
    EXPECT_EQ(b.kind, r.kind) << std::hex << r.word;
    EXPECT_EQ(b.target, r.target) << std::hex << r.word;
  }
}

TEST(A64Dis, SpanOperations) {
  TextSpan s{};
  std::string hundred(100, 'a');
  // Appends 100 bytes to show that the span stops at 96 instead of failing or writing on. The
  // Bytes view only points into the string, which therefore has to stay alive through the call.
  listing::span_append(&s, mem::Bytes{reinterpret_cast<const uint8_t*>(hundred.data()), hundred.size()});
  EXPECT_EQ(s.length, 96u);
  // Runs one put function on an empty span and returns what it wrote. The parameter is a plain
  // function pointer, so the lambdas passed below must not capture anything.
  auto text = [](void (*put)(TextSpan*)) {
    TextSpan t{};
    put(&t);
    return std::string(reinterpret_cast<const char*>(t.text), t.length);
  };
  // Register number 31 has four names: the third argument selects the 64-bit or 32-bit form, and
  // the last selects the stack pointer instead of the zero register.
  EXPECT_EQ(text([](TextSpan* t) { listing::put_arm64_gpr(t, 31, true, false); }), "xzr");
  EXPECT_EQ(text([](TextSpan* t) { listing::put_arm64_gpr(t, 31, false, false); }), "wzr");
  EXPECT_EQ(text([](TextSpan* t) { listing::put_arm64_gpr(t, 31, true, true); }), "sp");
  EXPECT_EQ(text([](TextSpan* t) { listing::put_arm64_gpr(t, 31, false, true); }), "wsp");
  // A zero amount is left out only for lsl, where it means no shift at all. For lsr it is kept,
  // since it is a different encoding; the Words row "orr x0, xzr, x2, lsr #0" relies on the same
  // rule.
  EXPECT_EQ(text([](TextSpan* t) { listing::put_arm64_shift(t, 1, 0, false); }), ", lsr #0");
  EXPECT_EQ(text([](TextSpan* t) { listing::put_arm64_shift(t, 0, 0, false); }), "");
  // The two hex writers differ in padding: the first prints as few digits as needed, but at least
  // one for zero, and the second always pads to eight.
  EXPECT_EQ(text([](TextSpan* t) { listing::span_put_hex(t, 0); }), "0x0");
  EXPECT_EQ(text([](TextSpan* t) { listing::span_put_word_hex(t, 0xab); }), "0x000000ab");
}

TEST(A64Dis, LogicalImmediates) {
  uint64_t v = 0;
  // immr not smaller than the element (2 bits) does not decode.
  EXPECT_FALSE(listing::arm64_decode_bit_masks(0, 2, 0x3c, 64, &v));
  // The arguments are N, immr, imms, the register width and the result. Here imms 0x3c selects a
  // 2-bit element with a single one, 01; rotating it right by immr = 1 gives 10, and repeating
  // that over 64 bits gives 0xaa in each byte.
  EXPECT_TRUE(listing::arm64_decode_bit_masks(0, 1, 0x3c, 64, &v));
  EXPECT_EQ(v, 0xaaaaaaaaaaaaaaaau);
  // The all-ones element does not decode.
  EXPECT_FALSE(listing::arm64_decode_bit_masks(1, 0, 63, 64, &v));
  // N = 1 selects a 64-bit element, which cannot fit in a 32-bit register.
  EXPECT_FALSE(listing::arm64_decode_bit_masks(1, 0, 0, 32, &v));
  // imms 7 means eight ones in a 32-bit element, 0x000000ff; rotated right by 8 they become
  // 0xff000000.
  EXPECT_TRUE(listing::arm64_decode_bit_masks(0, 8, 7, 32, &v));
  EXPECT_EQ(v, 0xff000000u);
  // The value passes if it, or its complement, has at most one 16-bit halfword that is not zero.
  // 0xffff0000 passes directly as a 32-bit value; 0xffffffffffff1234 passes through its complement
  // 0xedcb.
  EXPECT_TRUE(listing::arm64_is_move_wide_imm(0xffff0000u, false));
  EXPECT_TRUE(listing::arm64_is_move_wide_imm(0xffffffffffff1234u, true));
  // As a 32-bit value the complement is taken in 32 bits.
  EXPECT_TRUE(listing::arm64_is_move_wide_imm(0xffff1234u, false));
  // In 64 bits this value has two nonzero halfwords and its complement 0xffffffff0000edcb has
  // three, so neither form fits. 0x10001 on the next line fails the same way.
  EXPECT_FALSE(listing::arm64_is_move_wide_imm(0xffff1234u, true));
  EXPECT_FALSE(listing::arm64_is_move_wide_imm(0x10001, true));
}

using Decoder = bool (*)(uint32_t, TextSpan*);

// These three decoders also take an address, so small wrappers give them the common Decoder
// signature. Address 0 will do, because the disjointness check looks at acceptance and at empty
// output, never at the printed target.
bool ldr_literal(uint32_t w, TextSpan* s) { return listing::dis_arm64_ldr_literal(w, 0, s); }
bool branch_imm(uint32_t w, TextSpan* s) { return listing::dis_arm64_branch_imm(w, 0, s); }
bool adr(uint32_t w, TextSpan* s) { return listing::dis_arm64_adr(w, 0, s); }

// At most one class (and one SIMD sub-decoder) accepts any word, and a
// class that declines appends nothing: over every 11-bit prefix (the bits
// that select the classes) with random low bits, and over the words of the
// golden table.
bool at_most_one_accepts(uint32_t w, const Decoder* classes, size_t count, int* accepted) {
  *accepted = 0;
  // Stays true as long as no declining class has written text. The loop does not stop at the first
  // violation, so *accepted ends up as the full number of classes that took the word.
  bool quiet = true;
  for (size_t i = 0; i < count; i++) {
    // Each class gets its own empty span; with a shared one, text from an accepting class would be
    // blamed on the next class that declines.
    TextSpan s{};
    if (classes[i](w, &s)) (*accepted)++;
    else quiet = quiet && s.length == 0;
  }
  // A word that no class accepts also passes: overlap is the error here, not a gap.
  return quiet && *accepted <= 1;
}

TEST(A64Dis, ClassesAreDisjoint) {
  // The list is kept by hand, so a new class or SIMD sub-decoder is checked for overlap only once
  // it is added here. The order does not matter, as every entry is tried on every word.
  const Decoder classes[] = {
      listing::dis_arm64_addsub_imm,      listing::dis_arm64_addsub_shifted,  listing::dis_arm64_addsub_extended,
      listing::dis_arm64_logical_shifted, listing::dis_arm64_logical_imm,     listing::dis_arm64_move_wide,
      listing::dis_arm64_bitfield,        listing::dis_arm64_dp3,             listing::dis_arm64_dp2,
      listing::dis_arm64_cond_select,     listing::dis_arm64_dp1,             listing::dis_arm64_ldst_reg,
      ldr_literal,                        listing::dis_arm64_ldst_pair,       branch_imm,
      listing::dis_arm64_branch_reg_sys,  adr,                                listing::dis_arm64_fp_dp2,
      listing::dis_arm64_fmadd,           listing::dis_arm64_fp_dp1,          listing::dis_arm64_fp_compare,
      listing::dis_arm64_fp_cond_select,  listing::dis_arm64_fp_int_convert,  listing::dis_arm64_fp_imm,
      listing::dis_arm64_simd_three_same, listing::dis_arm64_simd_two_misc,   listing::dis_arm64_simd_sqxtn,
      listing::dis_arm64_simd_mull,       listing::dis_arm64_simd_uzp2,       listing::dis_arm64_simd_tbl,
      listing::dis_arm64_simd_addv,       listing::dis_arm64_simd_shift_imm,  listing::dis_arm64_simd_dup_umov,
      listing::dis_arm64_ldst_q,
  };
  const size_t count = sizeof classes / sizeof classes[0];
  int accepted = 0;
  for (const Golden& g : kGolden) EXPECT_TRUE(at_most_one_accepts(g.word, classes, count, &accepted)) << g.text;
  // 2048 prefixes x 512 words from a fixed-seed generator.
  uint64_t state = 0x9e3779b97f4a7c15u;
  uint64_t accepted_words = 0;
  for (uint32_t prefix = 0; prefix < 2048; prefix++) {
    for (uint32_t k = 0; k < 512; k++) {
      // A linear congruential step that relies on unsigned arithmetic wrapping modulo 2^64. The
      // start value is constant, so each run tests the same words and a failure can be repeated.
      state = state * 6364136223846793005u + 1442695040888963407u;
      // The prefix fills bits 31 to 21 and the generator the 21 bits below. They are taken from
      // the upper part of the state because the lowest bits of such a generator repeat after short
      // periods.
      uint32_t w = (prefix << 21) | (static_cast<uint32_t>(state >> 33) & 0x1fffff);
      // ASSERT ends the test at the first bad word; with over a million words (2048 * 512), an
      // overlap between two classes could otherwise flood the log.
      ASSERT_TRUE(at_most_one_accepts(w, classes, count, &accepted)) << std::hex << w;
      // Adds 0 or 1, since the assertion above has already ruled out more, so the sum is the
      // number of decoded words.
      accepted_words += static_cast<uint64_t>(accepted);
    }
  }
  // The sweep reached words of many classes, not only ".word" lines.
  EXPECT_GT(accepted_words, 100000u);
}

}  // namespace
}  // namespace listing_a64_dis_test
