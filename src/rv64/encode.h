// The RV64 instruction encoder: one RISC-V instruction with its operands to
// its 32-bit word. RV64I, the M extension, the F and D extensions and the
// pseudo-instructions the code generators use; no compressed or vector
// forms. Pure functions without state.
//
// Registers are numbers 0-31 (integer x0-x31 or float f0-f31 by position);
// a register is shifted into its field without masking, so callers pass
// numbers below 32. Checked encoders return whether the operands encode
// and store the word through `word` (0 on failure); unchecked ones return
// the word. Branch and jal words carry offset 0: the patch routines of
// rv64/patch.h set it.
#pragma once

#include <cstdint>

namespace rv64 {

// A register number, 0 to 31.
using RvReg = uint8_t;
// An instruction word.
using RvWord = uint32_t;

// Integer registers by their ABI names.
inline constexpr RvReg kZero = 0, kRa = 1, kSp = 2, kT0 = 5, kT1 = 6, kT2 = 7, kS0 = 8, kA0 = 10, kA1 = 11,
                       kA2 = 12, kA3 = 13, kA4 = 14, kA5 = 15, kA6 = 16, kA7 = 17, kT3 = 28, kT4 = 29, kT5 = 30, kT6 = 31;
// Float registers f0-f2, the baseline's float operands.
inline constexpr RvReg kF0 = 0, kF1 = 1, kF2 = 2;

// Rounding modes; 5 and 6 are reserved and refused.
inline constexpr uint8_t kRmRne = 0, kRmRtz = 1, kRmDyn = 7;

// Opcodes the patch routines recognise.
inline constexpr uint32_t kOpLoad = 0x03, kOpLoadFp = 0x07, kOpImm = 0x13, kOpAuipc = 0x17, kOpBranch = 0x63,
                          kOpJalr = 0x67, kOpJal = 0x6F;

// ---------------------------------------------------------------------------
// Packers.

RvWord rv_r_type(uint32_t opcode, uint32_t funct3, uint32_t funct7, RvReg rd, RvReg rs1, RvReg rs2);
// Fails unless -2048 <= imm <= 2047.
bool rv_i_type(RvWord* word, uint32_t opcode, uint32_t funct3, RvReg rd, RvReg rs1, int64_t imm);
// The register stored first, the base second; the same check.
bool rv_s_type(RvWord* word, uint32_t opcode, uint32_t funct3, RvReg rs2, RvReg rs1, int64_t imm);
// Fails when shamt > max.
bool rv_shift_type(RvWord* word, uint32_t opcode, uint32_t funct3, uint32_t funct7, uint32_t max, RvReg rd, RvReg rs1,
                   uint32_t shamt);
// A branch (opcode 0x63) with offset 0.
RvWord rv_b_type(uint32_t funct3, RvReg rs1, RvReg rs2);
// A B or J offset scattered into its bit positions (no range check).
RvWord rv_b_imm_bits(int64_t off);
RvWord rv_j_imm_bits(int64_t off);
inline bool rv_fits_i12(int64_t v) { return v >= -2048 && v <= 2047; }
// The low 12 bits of v, sign-extended.
int64_t rv_sext12(int64_t v);

// The floating-point R form: funct5 << 27 | fmt << 25 | funct3 << 12 | the
// registers | 0x53, fmt = width / 64. No checks.
RvWord rv_fp_word(uint32_t funct5, uint32_t width, uint32_t funct3, RvReg rd, RvReg rs1, RvReg rs2);
// The same, failing unless width is 32 or 64 and rm is a valid rounding mode.
bool rv_fp_op(RvWord* word, uint32_t funct5, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2, uint32_t rm);
// The same with a fixed funct3, checking only the width.
bool rv_fp_op_f3(RvWord* word, uint32_t funct5, uint32_t width, uint32_t funct3, RvReg rd, RvReg rs1, RvReg rs2);

// ---------------------------------------------------------------------------
// The instructions of rv64/insns.def.

#define RV_R(name, opcode, funct3, funct7) RvWord rv_##name(RvReg rd, RvReg rs1, RvReg rs2);
#define RV_I(name, opcode, funct3) bool rv_##name(RvWord* word, RvReg rd, RvReg rs1, int64_t imm);
#define RV_S(name, opcode, funct3) bool rv_##name(RvWord* word, RvReg rs2, RvReg rs1, int64_t imm);
#define RV_B(name, funct3) RvWord rv_##name(RvReg rs1, RvReg rs2);
#define RV_SHIFT(name, opcode, funct3, funct7, max) bool rv_##name(RvWord* word, RvReg rd, RvReg rs1, uint32_t shamt);
#define RV_U(name, opcode) bool rv_##name(RvWord* word, RvReg rd, uint32_t imm20);
#define RV_FIXED(name, value) inline constexpr RvWord kRv_##name = value;
#include "rv64/insns.def"

// jal rd with offset 0.
RvWord rv_jal(RvReg rd);
// fence pred, succ: fails unless both are 1 to 15.
bool rv_fence(RvWord* word, uint32_t pred, uint32_t succ);

// ---------------------------------------------------------------------------
// F and D. `width` is 32 (single) or 64 (double); anything else fails, as
// does a reserved rounding mode.

// funct5 0, 1, 2, 3.
bool rv_fadd(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2, uint32_t rm);
bool rv_fsub(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2, uint32_t rm);
bool rv_fmul(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2, uint32_t rm);
bool rv_fdiv(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2, uint32_t rm);
bool rv_fsqrt(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, uint32_t rm);
bool rv_fmin(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2);
bool rv_fmax(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2);
bool rv_fsgnj(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2);
bool rv_fsgnjn(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2);
bool rv_fsgnjx(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2);
// Comparisons: rd is an integer register.
bool rv_feq(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2);
bool rv_flt(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2);
bool rv_fle(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2);
bool rv_fclass(RvWord* word, uint32_t width, RvReg rd, RvReg rs1);
// fmv.x.w / fmv.x.d: float register to integer register.
bool rv_fmv_x_f(RvWord* word, uint32_t width, RvReg rd, RvReg rs1);
// fmv.w.x / fmv.d.x: integer register to float register.
bool rv_fmv_f_x(RvWord* word, uint32_t width, RvReg rd, RvReg rs1);
bool rv_fcvt_s_d(RvWord* word, RvReg rd, RvReg rs1, uint32_t rm);
RvWord rv_fcvt_d_s(RvReg rd, RvReg rs1);
// The integer types of the conversions: the rs2 field.
inline constexpr uint32_t kCvtW = 0, kCvtWu = 1, kCvtL = 2, kCvtLu = 3;
// fcvt.<type>.<s|d>: float to integer type 0-3.
bool rv_fcvt_to_int(RvWord* word, uint32_t type, uint32_t width, RvReg rd, RvReg rs1, uint32_t rm);
// fcvt.<s|d>.<type>: integer type 0-3 to float. Converting a 32-bit integer
// to a double is exact, and takes only rounding mode 0.
bool rv_fcvt_from_int(RvWord* word, uint32_t width, uint32_t type, RvReg rd, RvReg rs1, uint32_t rm);
bool rv_fmadd(RvWord* word, uint32_t width, RvReg rd, RvReg rs1, RvReg rs2, RvReg rs3, uint32_t rm);

// ---------------------------------------------------------------------------
// Pseudo-instructions.

RvWord rv_mv(RvReg rd, RvReg rs);
RvWord rv_not(RvReg rd, RvReg rs);
RvWord rv_neg(RvReg rd, RvReg rs);
RvWord rv_negw(RvReg rd, RvReg rs);
RvWord rv_seqz(RvReg rd, RvReg rs);
RvWord rv_snez(RvReg rd, RvReg rs);
RvWord rv_sext_w(RvReg rd, RvReg rs);
RvWord rv_zext_b(RvReg rd, RvReg rs);
// jal zero with offset 0.
RvWord rv_j();
bool rv_fmv(RvWord* word, uint32_t width, RvReg rd, RvReg rs);
bool rv_fneg(RvWord* word, uint32_t width, RvReg rd, RvReg rs);
bool rv_fabs(RvWord* word, uint32_t width, RvReg rd, RvReg rs);

// The two-word pairs, auipc first, into out[0] and out[1]; offsets 0.
// auipc ra, 0; jalr ra, 0(ra).
bool rv_call_pair(RvWord out[2]);
// auipc rd, 0; addi rd, rd, 0.
bool rv_addr_pair(RvWord out[2], RvReg rd);

}  // namespace rv64
