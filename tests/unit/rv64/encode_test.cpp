// The encoder against llvm-mc: every instruction of the encoder with a few
// operand choices, refusals included, compared with the table that
// scripts/gen_rv64_golden.py made from llvm-mc's encodings.
#include <gtest/gtest.h>

#include <vector>

#include "rv64/encode.h"
#include "rv64/golden.h"

namespace rv64_encode_test {
namespace {

using namespace rv64;

// One instruction text with the encoder's answer for it. Encoders that can refuse operands return
// a flag and write the word through a pointer; those that return the word directly have `ok` set
// to true in the table.
struct Case {
  const char* text;
  // Not an expectation in itself: it is compared with whether llvm-mc assembled the text, so a row
  // that is meant to be refused looks like any other row.
  bool ok;
  // A copy of `w` taken when the row is built, so later rows that overwrite `w` do not change it.
  RvWord word;
};

// Each case is the encoder's answer for the text; `w` is written by the
// checked encoders before the case reads it (braced initialisers run left to
// right).
std::vector<Case> cases() {
  // Shared by the rows with checked encoders, so a refusal has to clear it or the previous word
  // would show through. The row for lui t6 leaves 0xFFFFFFB7 here, and the refused lui after it
  // must turn that into 0. In a new row the encoder call has to stay before the read of `w`.
  RvWord w = 0;
  // Limits are tested from both sides: immediates at 2047 and 2048 or -2048 and -2049, 64-bit
  // shifts at 63 and 64, 32-bit ones at 31 and 32. Branches and jal use offset 0 because their
  // encoders take registers only. Where a conversion's text names no rounding mode, as in
  // "fcvt.d.w f0, a0", the row passes kRmRne.
  return {
      {RV_ASM("lui a0, 1"), rv_lui(&w, kA0, 1), w},
      {RV_ASM("lui t6, 1048575"), rv_lui(&w, kT6, 0xFFFFF), w},
      {RV_ASM("lui a0, 1048576"), rv_lui(&w, kA0, 0x100000), w},
      {RV_ASM("auipc ra, 0"), rv_auipc(&w, kRa, 0), w},
      {RV_ASM("auipc t2, 524288"), rv_auipc(&w, kT2, 0x80000), w},
      {RV_ASM("jal zero, 0"), true, rv_jal(kZero)},
      {RV_ASM("jal ra, 0"), true, rv_jal(kRa)},
      {RV_ASM("jalr zero, 0(ra)"), rv_jalr(&w, kZero, kRa, 0), w},
      {RV_ASM("jalr ra, -2048(t2)"), rv_jalr(&w, kRa, kT2, -2048), w},
      {RV_ASM("jalr ra, 2048(t2)"), rv_jalr(&w, kRa, kT2, 2048), w},
      {RV_ASM("beq a0, t6, 0"), true, rv_beq(kA0, kT6)},
      {RV_ASM("bne t0, zero, 0"), true, rv_bne(kT0, kZero)},
      {RV_ASM("blt a0, zero, 0"), true, rv_blt(kA0, kZero)},
      {RV_ASM("bge t6, a0, 0"), true, rv_bge(kT6, kA0)},
      {RV_ASM("bltu t0, a2, 0"), true, rv_bltu(kT0, kA2)},
      {RV_ASM("bgeu t1, t0, 0"), true, rv_bgeu(kT1, kT0)},
      {RV_ASM("lb a0, 0(a0)"), rv_lb(&w, kA0, kA0, 0), w},
      {RV_ASM("lh a0, -2048(sp)"), rv_lh(&w, kA0, kSp, -2048), w},
      {RV_ASM("lw t1, 2047(a1)"), rv_lw(&w, kT1, kA1, 2047), w},
      {RV_ASM("ld ra, 8(sp)"), rv_ld(&w, kRa, kSp, 8), w},
      {RV_ASM("ld a0, -2049(sp)"), rv_ld(&w, kA0, kSp, -2049), w},
      {RV_ASM("lbu t1, 0(a1)"), rv_lbu(&w, kT1, kA1, 0), w},
      {RV_ASM("lhu a0, 6(t0)"), rv_lhu(&w, kA0, kT0, 6), w},
      {RV_ASM("lwu a0, 12(a0)"), rv_lwu(&w, kA0, kA0, 12), w},
      {RV_ASM("sb t1, 0(a0)"), rv_sb(&w, kT1, kA0, 0), w},
      {RV_ASM("sh t1, -2(a2)"), rv_sh(&w, kT1, kA2, -2), w},
      {RV_ASM("sw zero, 0(a3)"), rv_sw(&w, kZero, kA3, 0), w},
      {RV_ASM("sd a0, 8(sp)"), rv_sd(&w, kA0, kSp, 8), w},
      {RV_ASM("sd sp, 0(t0)"), rv_sd(&w, kSp, kT0, 0), w},
      {RV_ASM("sd a1, 2047(sp)"), rv_sd(&w, kA1, kSp, 2047), w},
      {RV_ASM("sd a1, 2048(sp)"), rv_sd(&w, kA1, kSp, 2048), w},
      {RV_ASM("flw f0, 4(a0)"), rv_flw(&w, kF0, kA0, 4), w},
      {RV_ASM("fld f2, -8(sp)"), rv_fld(&w, kF2, kSp, -8), w},
      {RV_ASM("fsw f1, 0(a2)"), rv_fsw(&w, kF1, kA2, 0), w},
      {RV_ASM("fsd f31, 2040(sp)"), rv_fsd(&w, 31, kSp, 2040), w},
      {RV_ASM("addi a0, zero, -1"), rv_addi(&w, kA0, kZero, -1), w},
      {RV_ASM("addi sp, sp, -2048"), rv_addi(&w, kSp, kSp, -2048), w},
      {RV_ASM("addi a0, a0, 2047"), rv_addi(&w, kA0, kA0, 2047), w},
      {RV_ASM("addi a0, a0, 2048"), rv_addi(&w, kA0, kA0, 2048), w},
      {RV_ASM("addi a0, a0, -2049"), rv_addi(&w, kA0, kA0, -2049), w},
      {RV_ASM("slti t0, a0, -5"), rv_slti(&w, kT0, kA0, -5), w},
      {RV_ASM("sltiu t0, a0, 3"), rv_sltiu(&w, kT0, kA0, 3), w},
      {RV_ASM("xori a0, a0, -1"), rv_xori(&w, kA0, kA0, -1), w},
      {RV_ASM("ori t1, t1, 1024"), rv_ori(&w, kT1, kT1, 1024), w},
      {RV_ASM("andi t0, a0, 255"), rv_andi(&w, kT0, kA0, 255), w},
      {RV_ASM("addiw t0, t0, -2048"), rv_addiw(&w, kT0, kT0, -2048), w},
      {RV_ASM("addiw a0, a0, 0"), rv_addiw(&w, kA0, kA0, 0), w},
      {RV_ASM("slli a0, a0, 63"), rv_slli(&w, kA0, kA0, 63), w},
      {RV_ASM("slli a0, a0, 64"), rv_slli(&w, kA0, kA0, 64), w},
      {RV_ASM("srli t1, t1, 12"), rv_srli(&w, kT1, kT1, 12), w},
      {RV_ASM("srai a0, a0, 63"), rv_srai(&w, kA0, kA0, 63), w},
      {RV_ASM("slliw a0, a0, 31"), rv_slliw(&w, kA0, kA0, 31), w},
      {RV_ASM("srliw a0, a1, 1"), rv_srliw(&w, kA0, kA1, 1), w},
      {RV_ASM("sraiw a0, a0, 31"), rv_sraiw(&w, kA0, kA0, 31), w},
      {RV_ASM("sraiw a0, a0, 32"), rv_sraiw(&w, kA0, kA0, 32), w},
      {RV_ASM("add a0, a0, a2"), true, rv_add(kA0, kA0, kA2)},
      {RV_ASM("add sp, sp, t0"), true, rv_add(kSp, kSp, kT0)},
      {RV_ASM("sub a0, zero, a0"), true, rv_sub(kA0, kZero, kA0)},
      {RV_ASM("sll a0, a0, a2"), true, rv_sll(kA0, kA0, kA2)},
      {RV_ASM("slt a0, a2, a0"), true, rv_slt(kA0, kA2, kA0)},
      {RV_ASM("sltu a0, zero, t0"), true, rv_sltu(kA0, kZero, kT0)},
      {RV_ASM("xor t0, a0, a2"), true, rv_xor(kT0, kA0, kA2)},
      {RV_ASM("srl a0, a0, a2"), true, rv_srl(kA0, kA0, kA2)},
      {RV_ASM("sra t6, t5, t4"), true, rv_sra(kT6, kT5, kT4)},
      {RV_ASM("or t1, t1, t0"), true, rv_or(kT1, kT1, kT0)},
      {RV_ASM("and a0, a0, a2"), true, rv_and(kA0, kA0, kA2)},
      {RV_ASM("addw a0, a0, a2"), true, rv_addw(kA0, kA0, kA2)},
      {RV_ASM("subw a0, t0, a0"), true, rv_subw(kA0, kT0, kA0)},
      {RV_ASM("sllw a0, a0, a2"), true, rv_sllw(kA0, kA0, kA2)},
      {RV_ASM("srlw a0, a0, a2"), true, rv_srlw(kA0, kA0, kA2)},
      {RV_ASM("sraw a0, a0, a2"), true, rv_sraw(kA0, kA0, kA2)},
      {RV_ASM("mul a0, a0, t0"), true, rv_mul(kA0, kA0, kT0)},
      {RV_ASM("mulh a0, a1, a2"), true, rv_mulh(kA0, kA1, kA2)},
      {RV_ASM("mulhsu a0, a1, a2"), true, rv_mulhsu(kA0, kA1, kA2)},
      {RV_ASM("mulhu t6, a1, a2"), true, rv_mulhu(kT6, kA1, kA2)},
      {RV_ASM("div a0, a0, a2"), true, rv_div(kA0, kA0, kA2)},
      {RV_ASM("divu a0, a0, t0"), true, rv_divu(kA0, kA0, kT0)},
      {RV_ASM("rem a0, a0, a2"), true, rv_rem(kA0, kA0, kA2)},
      {RV_ASM("remu s0, ra, sp"), true, rv_remu(kS0, kRa, kSp)},
      {RV_ASM("mulw a0, a0, a2"), true, rv_mulw(kA0, kA0, kA2)},
      {RV_ASM("divw a0, a0, a2"), true, rv_divw(kA0, kA0, kA2)},
      {RV_ASM("divuw a0, a0, a2"), true, rv_divuw(kA0, kA0, kA2)},
      {RV_ASM("remw a0, a0, a2"), true, rv_remw(kA0, kA0, kA2)},
      {RV_ASM("remuw t3, t4, t5"), true, rv_remuw(kT3, kT4, kT5)},
      {RV_ASM("ecall"), true, kRv_ecall},
      {RV_ASM("ebreak"), true, kRv_ebreak},
      {RV_ASM("fence iorw, iorw"), true, kRv_fence_all},
      {RV_ASM("fence r, w"), rv_fence(&w, 2, 1), w},
      {RV_ASM("fence rw, rw"), rv_fence(&w, 3, 3), w},
      {RV_ASM("nop"), true, kRv_nop},
      {RV_ASM("ret"), true, kRv_ret},
      {RV_ASM("fadd.s f2, f0, f1, rne"), rv_fadd(&w, 32, kF2, kF0, kF1, kRmRne), w},
      {RV_ASM("fadd.d f2, f0, f1, dyn"), rv_fadd(&w, 64, kF2, kF0, kF1, kRmDyn), w},
      {RV_ASM("fsub.d f0, f0, f1, rne"), rv_fsub(&w, 64, kF0, kF0, kF1, kRmRne), w},
      {RV_ASM("fsub.s f3, f4, f5, rmm"), rv_fsub(&w, 32, 3, 4, 5, 4), w},
      {RV_ASM("fmul.d f2, f0, f1, rup"), rv_fmul(&w, 64, kF2, kF0, kF1, 3), w},
      {RV_ASM("fdiv.s f2, f0, f1, rdn"), rv_fdiv(&w, 32, kF2, kF0, kF1, 2), w},
      {RV_ASM("fsqrt.d f2, f0, rne"), rv_fsqrt(&w, 64, kF2, kF0, kRmRne), w},
      {RV_ASM("fsqrt.s f2, f0, rtz"), rv_fsqrt(&w, 32, kF2, kF0, kRmRtz), w},
      {RV_ASM("fmin.s f2, f0, f1"), rv_fmin(&w, 32, kF2, kF0, kF1), w},
      {RV_ASM("fmax.d f2, f0, f1"), rv_fmax(&w, 64, kF2, kF0, kF1), w},
      {RV_ASM("fsgnj.d f1, f2, f3"), rv_fsgnj(&w, 64, 1, 2, 3), w},
      {RV_ASM("fsgnjn.s f1, f2, f3"), rv_fsgnjn(&w, 32, 1, 2, 3), w},
      {RV_ASM("fsgnjx.d f1, f2, f3"), rv_fsgnjx(&w, 64, 1, 2, 3), w},
      {RV_ASM("feq.s t0, f0, f0"), rv_feq(&w, 32, kT0, kF0, kF0), w},
      {RV_ASM("feq.d a0, f0, f1"), rv_feq(&w, 64, kA0, kF0, kF1), w},
      {RV_ASM("flt.d a0, f1, f0"), rv_flt(&w, 64, kA0, kF1, kF0), w},
      {RV_ASM("fle.s t3, f1, f0"), rv_fle(&w, 32, kT3, kF1, kF0), w},
      {RV_ASM("fclass.d a0, f0"), rv_fclass(&w, 64, kA0, kF0), w},
      {RV_ASM("fmv.x.w a0, f0"), rv_fmv_x_f(&w, 32, kA0, kF0), w},
      {RV_ASM("fmv.x.d t1, f2"), rv_fmv_x_f(&w, 64, kT1, kF2), w},
      {RV_ASM("fmv.w.x f0, a0"), rv_fmv_f_x(&w, 32, kF0, kA0), w},
      {RV_ASM("fmv.d.x f1, t2"), rv_fmv_f_x(&w, 64, kF1, kT2), w},
      {RV_ASM("fcvt.s.d f1, f0, rne"), rv_fcvt_s_d(&w, kF1, kF0, kRmRne), w},
      {RV_ASM("fcvt.s.d f1, f0, dyn"), rv_fcvt_s_d(&w, kF1, kF0, kRmDyn), w},
      {RV_ASM("fcvt.d.s f1, f0"), true, rv_fcvt_d_s(kF1, kF0)},
      {RV_ASM("fcvt.w.s a0, f0, rtz"), rv_fcvt_to_int(&w, kCvtW, 32, kA0, kF0, kRmRtz), w},
      {RV_ASM("fcvt.wu.d a0, f0, rtz"), rv_fcvt_to_int(&w, kCvtWu, 64, kA0, kF0, kRmRtz), w},
      {RV_ASM("fcvt.l.s a0, f0, rtz"), rv_fcvt_to_int(&w, kCvtL, 32, kA0, kF0, kRmRtz), w},
      {RV_ASM("fcvt.l.d a0, f0, rtz"), rv_fcvt_to_int(&w, kCvtL, 64, kA0, kF0, kRmRtz), w},
      {RV_ASM("fcvt.lu.d a0, f0, rne"), rv_fcvt_to_int(&w, kCvtLu, 64, kA0, kF0, kRmRne), w},
      {RV_ASM("fcvt.s.w f0, a0, rtz"), rv_fcvt_from_int(&w, 32, kCvtW, kF0, kA0, kRmRtz), w},
      {RV_ASM("fcvt.s.l f0, a0, rne"), rv_fcvt_from_int(&w, 32, kCvtL, kF0, kA0, kRmRne), w},
      {RV_ASM("fcvt.s.lu f0, a0, rne"), rv_fcvt_from_int(&w, 32, kCvtLu, kF0, kA0, kRmRne), w},
      {RV_ASM("fcvt.d.w f0, a0"), rv_fcvt_from_int(&w, 64, kCvtW, kF0, kA0, kRmRne), w},
      {RV_ASM("fcvt.d.wu f0, a0"), rv_fcvt_from_int(&w, 64, kCvtWu, kF0, kA0, kRmRne), w},
      {RV_ASM("fcvt.d.w f0, a0, rtz"), rv_fcvt_from_int(&w, 64, kCvtW, kF0, kA0, kRmRtz), w},
      {RV_ASM("fcvt.d.l f0, a0, rne"), rv_fcvt_from_int(&w, 64, kCvtL, kF0, kA0, kRmRne), w},
      {RV_ASM("fcvt.d.lu f0, a0, rne"), rv_fcvt_from_int(&w, 64, kCvtLu, kF0, kA0, kRmRne), w},
      {RV_ASM("fmadd.d f0, f0, f1, f2, rne"), rv_fmadd(&w, 64, kF0, kF0, kF1, kF2, kRmRne), w},
      {RV_ASM("fmadd.s f3, f4, f5, f6, rtz"), rv_fmadd(&w, 32, 3, 4, 5, 6, kRmRtz), w},
      {RV_ASM("mv a2, a0"), true, rv_mv(kA2, kA0)},
      {RV_ASM("not a0, a0"), true, rv_not(kA0, kA0)},
      {RV_ASM("neg a0, a1"), true, rv_neg(kA0, kA1)},
      {RV_ASM("negw a0, a1"), true, rv_negw(kA0, kA1)},
      {RV_ASM("seqz a0, t0"), true, rv_seqz(kA0, kT0)},
      {RV_ASM("snez a0, t0"), true, rv_snez(kA0, kT0)},
      {RV_ASM("sext.w a0, a0"), true, rv_sext_w(kA0, kA0)},
      {RV_ASM("andi a0, a1, 255"), true, rv_zext_b(kA0, kA1)},
      {RV_ASM("j 0"), true, rv_j()},
      {RV_ASM("fmv.d f1, f2"), rv_fmv(&w, 64, 1, 2), w},
      {RV_ASM("fneg.s f1, f2"), rv_fneg(&w, 32, 1, 2), w},
      {RV_ASM("fabs.d f1, f2"), rv_fabs(&w, 64, 1, 2), w},
  };
}

// Builds the whole table first and then looks each text up in the golden table. Text and operands
// of a row are written separately, so a mismatch can come from either of them as well as from the
// encoder.
TEST(Rv64Encode, AgreesWithLlvmMc) {
  for (const Case& k : cases()) {
    const rv64_test::GoldenRow* row = rv64_test::golden_row(k.text);
    // The row is dereferenced below, so a text without an entry ends the test here instead of
    // being skipped.
    ASSERT_NE(row, nullptr) << k.text << ": not in golden.inc; run scripts/gen_rv64_golden.py";
    // This works in both directions: accepting what llvm-mc refuses fails just like refusing what
    // it accepts. For "slli a0, a0, 64" both sides have to say no.
    EXPECT_EQ(k.ok, row->assembles != 0) << k.text;
    // The golden word is compared only for accepted encodings; a refused one is held to 0 instead.
    if (k.ok) {
      EXPECT_EQ(k.word, row->word) << k.text << std::hex << ": 0x" << k.word << " vs 0x" << row->word;
    } else {
      EXPECT_EQ(k.word, 0u) << k.text << ": a refused encoding leaves the word 0";
    }
  }
}

// Refusals that have no assembler text: widths, reserved rounding modes and
// an empty fence set.
TEST(Rv64Encode, RefusesOperandsWithoutText) {
  // Starts at 1 so that the 0 expected after a refusal must have been written by the encoder.
  RvWord w = 1;
  // The registers and the rounding mode are valid, so only the width of 16 can cause the refusal;
  // the table's accepted rows use 32 and 64.
  EXPECT_FALSE(rv_fadd(&w, 16, kF2, kF0, kF1, kRmRne));
  EXPECT_EQ(w, 0u);
  // The rounding mode field has three bits, in which 5 and 6 are reserved and 7 means dynamic,
  // which the table covers as kRmDyn. 8 does not fit: cut to three bits it would turn into 0,
  // round to nearest even, and pass unnoticed.
  for (uint32_t rm : {5u, 6u, 8u}) {
    // Set again on each round, since the previous refusal left 0 and would satisfy the check by
    // itself.
    w = 1;
    EXPECT_FALSE(rv_fadd(&w, 64, kF2, kF0, kF1, rm)) << rm;
    EXPECT_EQ(w, 0u);
  }
  EXPECT_FALSE(rv_fmin(&w, 128, kF2, kF0, kF1));
  // The width and the registers 0 to 3 are fine here; the last argument, the reserved rounding
  // mode 5, is what is refused.
  EXPECT_FALSE(rv_fmadd(&w, 64, 0, 1, 2, 3, 5));
  // The instruction set numbers the integer formats w, wu, l and lu from 0 to 3, so 4 names none
  // of them. The next line asks the same of the opposite direction.
  EXPECT_FALSE(rv_fcvt_to_int(&w, 4, 64, kA0, kF0, kRmRtz));
  EXPECT_FALSE(rv_fcvt_from_int(&w, 64, 4, kF0, kA0, kRmRne));
  // The first set is the predecessor, as the table's "fence r, w" from 2 and 1 shows, and here it
  // is empty.
  EXPECT_FALSE(rv_fence(&w, 0, 3));
  // A set has four bits, so 16 is one bit too wide. Shifted into place unchecked, it would land on
  // the lowest bit of the predecessor set, which 3 already has set, and the word would look like a
  // fence with an empty successor set.
  EXPECT_FALSE(rv_fence(&w, 3, 16));
  // The examples of the encoder's own description.
  EXPECT_TRUE(rv_sd(&w, kA0, kSp, 8));
  // By fields: a0 is 10 << 20, sp is 2 << 15, the doubleword size is 3 << 12, the offset 8 sits at
  // bit 7 as 0x400, and the store opcode is 0x23.
  EXPECT_EQ(w, 0x00A13423u);
  EXPECT_TRUE(rv_srai(&w, kA0, kA0, 63));
  // The shift amount gives 63 << 20 = 0x03F00000, and 0x40000000 is the bit that tells srai from
  // srli. The amount needs six bits, so it reaches bit 25.
  EXPECT_EQ(w, 0x43F55513u);
}

// Checks the two-word sequences for a call and for an address. In each, the second instruction
// starts from the register that the first one wrote, so the order of the words matters.
TEST(Rv64Encode, PairsAreAuipcThenTheLowWord) {
  RvWord pair[2] = {};
  ASSERT_TRUE(rv_call_pair(pair));
  // auipc ra with a zero immediate: ra is 1 << 7 = 0x80, plus the opcode 0x17.
  EXPECT_EQ(pair[0], 0x00000097u);
  // jalr ra, 0(ra) reads ra as its base, 1 << 15 = 0x8000, and then overwrites it with the return
  // address, 0x80 + 0x67 = 0xE7. The call therefore needs no register besides ra.
  EXPECT_EQ(pair[1], 0x000080E7u);
  // The address form takes the destination register as an argument and builds the address in it,
  // so a0 appears in both words and no scratch register is used.
  ASSERT_TRUE(rv_addr_pair(pair, kA0));
  EXPECT_EQ(pair[0], rv64_test::golden_row(RV_ASM("auipc a0, 0"))->word);
  EXPECT_EQ(pair[1], rv64_test::golden_row(RV_ASM("addi a0, a0, 0"))->word);
}

}  // namespace
}  // namespace rv64_encode_test
