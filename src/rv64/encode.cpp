/*
 * Builds RISC-V instruction words by OR-ing fields into place, with no state kept between calls. A
 * few packers, one per bit layout, do the shifting; the named encoders only supply opcode and
 * function fields, some generated by expanding rv64/insns.def through the RV_ macros, the rest
 * written out by hand. Checked encoders test immediates, shift amounts, widths or rounding modes
 * before packing and hand refusals to fail. Branches and jal keep their offset bits zero, so the
 * output of rv_b_imm_bits or rv_j_imm_bits can be OR-ed in later.
 */
#include "rv64/encode.h"

namespace rv64 {

namespace {

// The fields shared by the R-style forms.
constexpr RvWord regs(RvReg rd, RvReg rs1, RvReg rs2) {
  // Each number widens to 32 bits before its shift: rd 10 and rs1 2 give 0x500 | 0x10000. A
  // register of 32 in rd would set bit 12, which belongs to funct3.
  return static_cast<RvWord>(rd) << 7 | static_cast<RvWord>(rs1) << 15 | static_cast<RvWord>(rs2) << 20;
}

// Storing 0 makes sure a refused encoding leaves no stale word with the caller.
bool fail(RvWord* word) {
  *word = 0;
  return false;
}

// Only these widths turn into a right format field through width / 64: 32 gives 0, 64 gives 1.
bool valid_width(uint32_t width) { return width == 32 || width == 64; }
bool valid_rm(uint32_t rm) { return rm <= 4 || rm == 7; }

// funct5 of the F and D operations.
constexpr uint32_t kFAdd = 0, kFSub = 1, kFMul = 2, kFDiv = 3, kFSgnj = 4, kFMinMax = 5, kFCvtFF = 8, kFSqrt = 11,
                   kFCmp = 20, kFCvtToInt = 24, kFCvtFromInt = 26, kFMvToX = 28, kFMvFromX = 30;

}  // namespace

// Nothing is masked, so opcode and funct7 must stay below 128 and funct3 below 8, or they corrupt
// the neighbouring fields.
RvWord rv_r_type(uint32_t opcode, uint32_t funct3, uint32_t funct7, RvReg rd, RvReg rs1, RvReg rs2) {
  return opcode | funct3 << 12 | funct7 << 25 | regs(rd, rs1, rs2);
}

bool rv_i_type(RvWord* word, uint32_t opcode, uint32_t funct3, RvReg rd, RvReg rs1, int64_t imm) {
  // The immediate fills bits 20 to 31, so rs2 is passed as 0 below. For addi sp, sp, -16 the
  // masked value 0xFF0 yields 0xFF010113.
  if (!rv_fits_i12(imm)) return fail(word);
  *word = opcode | funct3 << 12 | regs(rd, rs1, 0) | (static_cast<RvWord>(imm) & 0xFFF) << 20;
  return true;
}

bool rv_s_type(RvWord* word, uint32_t opcode, uint32_t funct3, RvReg rs2, RvReg rs1, int64_t imm) {
  if (!rv_fits_i12(imm)) return fail(word);
  // The immediate is split around the registers: the low five bits take the place of rd, the upper
  // seven that of funct7. An offset of 40 becomes 8 and 1.
  RvWord bits = static_cast<RvWord>(imm) & 0xFFF;
  *word = opcode | funct3 << 12 | regs(0, rs1, rs2) | (bits & 0x1F) << 7 | (bits >> 5) << 25;
  return true;
}

bool rv_shift_type(RvWord* word, uint32_t opcode, uint32_t funct3, uint32_t funct7, uint32_t max, RvReg rd, RvReg rs1,
                   uint32_t shamt) {
  // A shift amount of 32 or more reaches bit 25, the lowest bit of funct7, so 64-bit shifts need a
  // funct7 with that bit clear.
  if (shamt > max) return fail(word);
  *word = opcode | funct3 << 12 | funct7 << 25 | regs(rd, rs1, 0) | shamt << 20;
  return true;
}

RvWord rv_b_type(uint32_t funct3, RvReg rs1, RvReg rs2) { return kOpBranch | funct3 << 12 | regs(0, rs1, rs2); }

// Bit 0 of the offset is dropped, so it must be even. An offset of 20 has only bits 2 and 4 set
// and gives 0xA00.
RvWord rv_b_imm_bits(int64_t off) {
  auto v = static_cast<RvWord>(off);
  return ((v >> 12) & 1) << 31 | ((v >> 5) & 0x3F) << 25 | ((v >> 1) & 0xF) << 8 | ((v >> 11) & 1) << 7;
}

RvWord rv_j_imm_bits(int64_t off) {
  auto v = static_cast<RvWord>(off);
  // Bits 12 to 19 already sit in their final place and are only masked. An offset of -16 gives
  // 0xFF1FF000.
  return ((v >> 20) & 1) << 31 | ((v >> 1) & 0x3FF) << 21 | ((v >> 11) & 1) << 20 | (v & 0xFF000);
}

int64_t rv_sext12(int64_t v) {
  int64_t low = v & 0xFFF;
  // The result differs from v by a multiple of 4096: 0x12FFF gives -1, and 0x7FF stays 2047.
  return low >= 0x800 ? low - 0x1000 : low;
}

RvWord rv_fp_word(uint32_t funct5, uint32_t width, uint32_t funct3, RvReg rd, RvReg rs1, RvReg rs2) {
  return funct5 << 27 | 0x53 | (width / 64) << 25 | funct3 << 12 | regs(rd, rs1, rs2);
}

bool rv_fp_op(RvWord* word, uint32_t funct5, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2, uint32_t rm) {
  // The rounding mode travels in the funct3 position, which is why rm is handed to rv_fp_word as
  // funct3.
  if (!valid_width(width) || !valid_rm(rm)) return fail(word);
  *word = rv_fp_word(funct5, width, rm, rd, rs1, rs2);
  return true;
}

bool rv_fp_op_f3(RvWord* word, uint32_t funct5, uint32_t width, uint32_t funct3, RvReg rd, RvReg rs1, RvReg rs2) {
  if (!valid_width(width)) return fail(word);
  *word = rv_fp_word(funct5, width, funct3, rd, rs1, rs2);
  return true;
}

// These macros must produce the same signatures as their namesakes in the header, since both
// expand the same table.
#define RV_R(name, opcode, funct3, funct7) \
  RvWord rv_##name(RvReg rd, RvReg rs1, RvReg rs2) { return rv_r_type(opcode, funct3, funct7, rd, rs1, rs2); }
#define RV_I(name, opcode, funct3)                                  \
  bool rv_##name(RvWord* word, RvReg rd, RvReg rs1, int64_t imm) { \
    return rv_i_type(word, opcode, funct3, rd, rs1, imm);          \
  }
#define RV_S(name, opcode, funct3)                                   \
  bool rv_##name(RvWord* word, RvReg rs2, RvReg rs1, int64_t imm) { \
    return rv_s_type(word, opcode, funct3, rs2, rs1, imm);          \
  }
#define RV_B(name, funct3) \
  RvWord rv_##name(RvReg rs1, RvReg rs2) { return rv_b_type(funct3, rs1, rs2); }
#define RV_SHIFT(name, opcode, funct3, funct7, max)                          \
  bool rv_##name(RvWord* word, RvReg rd, RvReg rs1, uint32_t shamt) {        \
    return rv_shift_type(word, opcode, funct3, funct7, max, rd, rs1, shamt); \
  }
// imm20 is the field itself, not the value it stands for: 1 means 0x1000.
#define RV_U(name, opcode)                                  \
  bool rv_##name(RvWord* word, RvReg rd, uint32_t imm20) { \
    if (imm20 > 0xFFFFF) return fail(word);                \
    *word = opcode | static_cast<RvWord>(rd) << 7 | imm20 << 12; \
    return true;                                           \
  }
#include "rv64/insns.def"

RvWord rv_jal(RvReg rd) { return kOpJal | static_cast<RvWord>(rd) << 7; }

bool rv_fence(RvWord* word, uint32_t pred, uint32_t succ) {
  // Each set is a four-bit mask; an empty one is refused, and 16 or more would run into the next
  // field.
  if (pred < 1 || pred > 15 || succ < 1 || succ > 15) return fail(word);
  *word = 0x0F | pred << 24 | succ << 20;
  return true;
}

bool rv_fadd(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2, uint32_t rm) {
  return rv_fp_op(word, kFAdd, width, rd, rs1, rs2, rm);
}
bool rv_fsub(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2, uint32_t rm) {
  return rv_fp_op(word, kFSub, width, rd, rs1, rs2, rm);
}
bool rv_fmul(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2, uint32_t rm) {
  return rv_fp_op(word, kFMul, width, rd, rs1, rs2, rm);
}
bool rv_fdiv(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2, uint32_t rm) {
  return rv_fp_op(word, kFDiv, width, rd, rs1, rs2, rm);
}
bool rv_fsqrt(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, uint32_t rm) {
  return rv_fp_op(word, kFSqrt, width, rd, rs1, 0, rm);
}
bool rv_fmin(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2) {
  return rv_fp_op_f3(word, kFMinMax, width, 0, rd, rs1, rs2);
}
bool rv_fmax(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2) {
  return rv_fp_op_f3(word, kFMinMax, width, 1, rd, rs1, rs2);
}
bool rv_fsgnj(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2) {
  return rv_fp_op_f3(word, kFSgnj, width, 0, rd, rs1, rs2);
}
bool rv_fsgnjn(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2) {
  return rv_fp_op_f3(word, kFSgnj, width, 1, rd, rs1, rs2);
}
bool rv_fsgnjx(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2) {
  return rv_fp_op_f3(word, kFSgnj, width, 2, rd, rs1, rs2);
}
bool rv_feq(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2) {
  return rv_fp_op_f3(word, kFCmp, width, 2, rd, rs1, rs2);
}
bool rv_flt(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2) {
  return rv_fp_op_f3(word, kFCmp, width, 1, rd, rs1, rs2);
}
bool rv_fle(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2) {
  return rv_fp_op_f3(word, kFCmp, width, 0, rd, rs1, rs2);
}
bool rv_fclass(RvWord* word, uint32_t width, RvReg rd, RvReg rs1) {
  return rv_fp_op_f3(word, kFMvToX, width, 1, rd, rs1, 0);
}
bool rv_fmv_x_f(RvWord* word, uint32_t width, RvReg rd, RvReg rs1) {
  return rv_fp_op_f3(word, kFMvToX, width, 0, rd, rs1, 0);
}
bool rv_fmv_f_x(RvWord* word, uint32_t width, RvReg rd, RvReg rs1) {
  return rv_fp_op_f3(word, kFMvFromX, width, 0, rd, rs1, 0);
}

// The format field names the result: single for fcvt.s.d, whose rs2 1 names
// the double source.
bool rv_fcvt_s_d(RvWord* word, RvReg rd, RvReg rs1, uint32_t rm) {
  return rv_fp_op(word, kFCvtFF, 32, rd, rs1, 1, rm);
}

// Widening a single to a double is exact, so the rounding field is fixed at 0 and no operand needs
// a check.
RvWord rv_fcvt_d_s(RvReg rd, RvReg rs1) { return rv_fp_word(kFCvtFF, 64, 0, rd, rs1, 0); }

bool rv_fcvt_to_int(RvWord* word, uint32_t type, uint32_t width, RvReg rd, RvReg rs1, uint32_t rm) {
  if (type > kCvtLu) return fail(word);
  return rv_fp_op(word, kFCvtToInt, width, rd, rs1, static_cast<RvReg>(type), rm);
}

bool rv_fcvt_from_int(RvWord* word, uint32_t width, uint32_t type, RvReg rd, RvReg rs1, uint32_t rm) {
  if (type > kCvtLu) return fail(word);
  // The 64-bit integer types pass this test because they can exceed a double's 53-bit precision
  // and need rounding.
  if (width == 64 && type <= kCvtWu && rm != 0) return fail(word);
  return rv_fp_op(word, kFCvtFromInt, width, rd, rs1, static_cast<RvReg>(type), rm);
}

bool rv_fmadd(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2, RvReg rs3, uint32_t rm) {
  // rs3 occupies the top five bits, where rv_fp_word would put funct5, so the word is packed here
  // and the checks are repeated.
  if (!valid_width(width) || !valid_rm(rm)) return fail(word);
  *word = 0x43 | rm << 12 | (width / 64) << 25 | static_cast<RvWord>(rs3) << 27 | regs(rd, rs1, rs2);
  return true;
}

// The pseudo-instructions; every immediate here fits, so none can fail.
RvWord rv_mv(RvReg rd, RvReg rs) { return kOpImm | regs(rd, rs, 0); }
RvWord rv_not(RvReg rd, RvReg rs) { return kOpImm | 4u << 12 | regs(rd, rs, 0) | 0xFFFu << 20; }
RvWord rv_neg(RvReg rd, RvReg rs) { return rv_sub(rd, kZero, rs); }
RvWord rv_negw(RvReg rd, RvReg rs) { return rv_subw(rd, kZero, rs); }
// Unsigned rs < 1 holds only for zero.
RvWord rv_seqz(RvReg rd, RvReg rs) { return kOpImm | 3u << 12 | regs(rd, rs, 0) | 1u << 20; }
RvWord rv_snez(RvReg rd, RvReg rs) { return rv_sltu(rd, kZero, rs); }
RvWord rv_sext_w(RvReg rd, RvReg rs) { return 0x1B | regs(rd, rs, 0); }
RvWord rv_zext_b(RvReg rd, RvReg rs) { return kOpImm | 7u << 12 | regs(rd, rs, 0) | 0xFFu << 20; }
RvWord rv_j() { return rv_jal(kZero); }
bool rv_fmv(RvWord* word, uint32_t width, RvReg rd, RvReg rs) { return rv_fsgnj(word, width, rd, rs, rs); }
bool rv_fneg(RvWord* word, uint32_t width, RvReg rd, RvReg rs) { return rv_fsgnjn(word, width, rd, rs, rs); }
// The sign is XOR-ed with itself, which always clears it.
bool rv_fabs(RvWord* word, uint32_t width, RvReg rd, RvReg rs) { return rv_fsgnjx(word, width, rd, rs, rs); }

bool rv_call_pair(RvWord out[2]) {
  // ra serves as the address scratch and then as the link register, so the pair needs no other
  // register.
  return rv_auipc(&out[0], kRa, 0) && rv_jalr(&out[1], kRa, kRa, 0);
}

bool rv_addr_pair(RvWord out[2], RvReg rd) { return rv_auipc(&out[0], rd, 0) && rv_addi(&out[1], rd, rd, 0); }

}  // namespace rv64
