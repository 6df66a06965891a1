// The A64 integer encoder: one small pure function per instruction form,
// each building a 32-bit instruction word, plus the routines that read,
// patch and append words in a byte Buffer. Every piece of AArch64 machine
// code (the generators, the import stubs, the start code) is made here; the
// encoder knows nothing of IR, frames or relocations.
//
// Operands come in the order each form lists. Registers are 0-31 packed into
// 5-bit fields without a range check; 31 is SP where the architecture reads
// it so (ADD/SUB immediate and extended register, load/store bases) and the
// zero register elsewhere. A width is 32 or 64; forms that check it refuse
// anything else, forms that do not take sf from bit 6 of the width. A
// fallible form returns A64Word {ok, word} with word 0 on failure; an
// infallible form returns the word. Branch and address words are made with a
// zero displacement and completed by a setter once the target is known.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace a64 {

// A register number 0-31 (general or FP/SIMD by context).
using Reg = uint32_t;
// An architectural condition number 0-15.
using A64Cond = uint32_t;

inline constexpr Reg kSp = 31;
inline constexpr Reg kZr = 31;
inline constexpr Reg kFp = 29;
inline constexpr Reg kLr = 30;
// Scratch registers of generated code: constants that fit no immediate, and
// memory-to-memory transfers.
inline constexpr Reg kScratch16 = 16;
inline constexpr Reg kScratch17 = 17;

inline constexpr A64Cond kEq = 0, kNe = 1, kHs = 2, kLo = 3, kMi = 4, kPl = 5, kVs = 6, kVc = 7, kHi = 8, kLs = 9,
                         kGe = 10, kLt = 11, kGt = 12, kLe = 13, kAl = 14, kNv = 15;

// Shift types of the shifted-register forms.
inline constexpr uint32_t kLsl = 0, kLsr = 1, kAsr = 2, kRor = 3;
// Extend options of the extended-register and register-offset forms.
inline constexpr uint32_t kUxtw = 2, kUxtx = 3, kSxtw = 6, kSxtx = 7;

// The opc field of the load and store forms.
enum class LdStKind : uint32_t {
  Store = 0,
  Load = 1,     // zero-extending below 8 bytes
  LoadS64 = 2,  // sign-extended to 64 bits
  LoadS32 = 3,  // sign-extended to 32 bits
};

// The result of a fallible encoder: the word is 0 when ok is false.
struct A64Word {
  bool ok;
  uint32_t word;
};

// Packs rd | rn << 5 | rm << 16 (each field the low five bits).
uint32_t a64_pack3(Reg rd, Reg rn, Reg rm);
uint32_t a64_pack2(Reg rd, Reg rn);

// ---- add and subtract ----
// op 0 ADD, 1 ADDS, 2 SUB, 3 SUBS; refused: width, imm12 > 4095.
A64Word a64_addsub_imm(uint32_t op, uint32_t width, Reg rd, Reg rn, uint32_t imm12, uint32_t shift12);
A64Word a64_add_imm(uint32_t width, Reg rd, Reg rn, uint32_t imm12, uint32_t shift12);
A64Word a64_adds_imm(uint32_t width, Reg rd, Reg rn, uint32_t imm12, uint32_t shift12);
A64Word a64_sub_imm(uint32_t width, Reg rd, Reg rn, uint32_t imm12, uint32_t shift12);
A64Word a64_subs_imm(uint32_t width, Reg rd, Reg rn, uint32_t imm12, uint32_t shift12);
A64Word a64_cmp_imm(uint32_t width, Reg rn, uint32_t imm12, uint32_t shift12);
A64Word a64_cmn_imm(uint32_t width, Reg rn, uint32_t imm12, uint32_t shift12);
// ADD rd, rn, #0 (moves to and from SP).
uint32_t a64_mov_sp(uint32_t width, Reg rd, Reg rn);
// (imm12, shift12) of a value: up to 4095 itself, a multiple of 4096 up to
// 0xFFF000 shifted; false for anything else.
bool a64_split_imm12(uint64_t value, uint32_t* imm12, uint32_t* shift12);

// Shifted register; refused: width, shift type above 2, amount >= width.
A64Word a64_addsub_shifted(uint32_t op, uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t shift, uint32_t amount);
A64Word a64_add_reg(uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t shift, uint32_t amount);
A64Word a64_adds_reg(uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t shift, uint32_t amount);
A64Word a64_sub_reg(uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t shift, uint32_t amount);
A64Word a64_subs_reg(uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t shift, uint32_t amount);
A64Word a64_cmp_reg(uint32_t width, Reg rn, Reg rm, uint32_t shift, uint32_t amount);
A64Word a64_cmn_reg(uint32_t width, Reg rn, Reg rm, uint32_t shift, uint32_t amount);
A64Word a64_neg(uint32_t width, Reg rd, Reg rm, uint32_t shift, uint32_t amount);

// Extended register (SP allowed for rd and rn); refused: width, option > 7,
// amount > 4.
A64Word a64_addsub_ext(uint32_t op, uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t option, uint32_t amount);
A64Word a64_add_ext(uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t option, uint32_t amount);
A64Word a64_adds_ext(uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t option, uint32_t amount);
A64Word a64_sub_ext(uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t option, uint32_t amount);
A64Word a64_subs_ext(uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t option, uint32_t amount);
A64Word a64_cmp_ext(uint32_t width, Reg rn, Reg rm, uint32_t option, uint32_t amount);
A64Word a64_cmn_ext(uint32_t width, Reg rn, Reg rm, uint32_t option, uint32_t amount);

// ---- logical ----
// opc 0 AND, 1 ORR, 2 EOR, 3 ANDS; n inverts rm. Refused: width, opc > 3,
// shift type > 3, amount >= width.
A64Word a64_logic_shifted(uint32_t opc, uint32_t n, uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t shift,
                          uint32_t amount);
A64Word a64_and_reg(uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t shift, uint32_t amount);
A64Word a64_orr_reg(uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t shift, uint32_t amount);
A64Word a64_eor_reg(uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t shift, uint32_t amount);
A64Word a64_ands_reg(uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t shift, uint32_t amount);
A64Word a64_bic_reg(uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t shift, uint32_t amount);
A64Word a64_orn_reg(uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t shift, uint32_t amount);
A64Word a64_eon_reg(uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t shift, uint32_t amount);
A64Word a64_tst_reg(uint32_t width, Reg rn, Reg rm, uint32_t shift, uint32_t amount);
A64Word a64_mvn(uint32_t width, Reg rd, Reg rm, uint32_t shift, uint32_t amount);
// ORR rd, zr, rm.
uint32_t a64_mov_reg(uint32_t width, Reg rd, Reg rm);

// The 13-bit N:immr:imms field of a logical immediate; false when the value
// does not encode for the width.
bool a64_bitmask_imm(uint32_t width, uint64_t value, uint32_t* field);
// Refused: opc > 3, or the value does not encode.
A64Word a64_logic_imm(uint32_t opc, uint32_t width, Reg rd, Reg rn, uint64_t value);
A64Word a64_and_imm(uint32_t width, Reg rd, Reg rn, uint64_t value);
A64Word a64_orr_imm(uint32_t width, Reg rd, Reg rn, uint64_t value);
A64Word a64_eor_imm(uint32_t width, Reg rd, Reg rn, uint64_t value);
A64Word a64_ands_imm(uint32_t width, Reg rd, Reg rn, uint64_t value);
A64Word a64_tst_imm(uint32_t width, Reg rn, uint64_t value);

// ---- move wide ----
// opc 0 MOVN, 2 MOVZ, 3 MOVK; refused: width, opc 1 or > 3, imm16 > 0xFFFF,
// shift not a multiple of 16 or not below the width.
A64Word a64_movewide(uint32_t opc, uint32_t width, Reg rd, uint32_t imm16, uint32_t shift);
A64Word a64_movn(uint32_t width, Reg rd, uint32_t imm16, uint32_t shift);
A64Word a64_movz(uint32_t width, Reg rd, uint32_t imm16, uint32_t shift);
A64Word a64_movk(uint32_t width, Reg rd, uint32_t imm16, uint32_t shift);
// The MOVZ/MOVN + MOVK words that put `value` into rd; their count (1 to 4),
// 0 when the width is not 32/64 or the value is wider than 32 bits at 32.
uint32_t a64_mov_const_words(uint32_t width, Reg rd, uint64_t value, uint32_t out[4]);

// ---- multiply, divide, variable shifts ----
uint32_t a64_madd(uint32_t width, Reg rd, Reg rn, Reg rm, Reg ra);
uint32_t a64_msub(uint32_t width, Reg rd, Reg rn, Reg rm, Reg ra);
uint32_t a64_mul(uint32_t width, Reg rd, Reg rn, Reg rm);
uint32_t a64_mneg(uint32_t width, Reg rd, Reg rn, Reg rm);
uint32_t a64_smulh(Reg rd, Reg rn, Reg rm);
uint32_t a64_umulh(Reg rd, Reg rn, Reg rm);
uint32_t a64_sdiv(uint32_t width, Reg rd, Reg rn, Reg rm);
uint32_t a64_udiv(uint32_t width, Reg rd, Reg rn, Reg rm);
uint32_t a64_lslv(uint32_t width, Reg rd, Reg rn, Reg rm);
uint32_t a64_lsrv(uint32_t width, Reg rd, Reg rn, Reg rm);
uint32_t a64_asrv(uint32_t width, Reg rd, Reg rn, Reg rm);
uint32_t a64_rorv(uint32_t width, Reg rd, Reg rn, Reg rm);

// ---- bitfield moves ----
inline constexpr uint32_t kUbfmBase = 0x53000000;
inline constexpr uint32_t kSbfmBase = 0x13000000;
// Refused: width, immr or imms not below the width.
A64Word a64_bitfield(uint32_t base, uint32_t width, Reg rd, Reg rn, uint32_t immr, uint32_t imms);
A64Word a64_ubfm(uint32_t width, Reg rd, Reg rn, uint32_t immr, uint32_t imms);
A64Word a64_sbfm(uint32_t width, Reg rd, Reg rn, uint32_t immr, uint32_t imms);
A64Word a64_lsl_imm(uint32_t width, Reg rd, Reg rn, uint32_t s);
A64Word a64_lsr_imm(uint32_t width, Reg rd, Reg rn, uint32_t s);
A64Word a64_asr_imm(uint32_t width, Reg rd, Reg rn, uint32_t s);
uint32_t a64_sxtb(uint32_t width, Reg rd, Reg rn);
uint32_t a64_sxth(uint32_t width, Reg rd, Reg rn);
uint32_t a64_sxtw(Reg rd, Reg rn);
uint32_t a64_uxtb(Reg rd, Reg rn);
uint32_t a64_uxth(Reg rd, Reg rn);

// ---- conditional select ----
uint32_t a64_cond_select(uint32_t base, uint32_t width, Reg rd, Reg rn, Reg rm, A64Cond cond);
uint32_t a64_csel(uint32_t width, Reg rd, Reg rn, Reg rm, A64Cond cond);
uint32_t a64_csinc(uint32_t width, Reg rd, Reg rn, Reg rm, A64Cond cond);
uint32_t a64_csinv(uint32_t width, Reg rd, Reg rn, Reg rm, A64Cond cond);
uint32_t a64_csneg(uint32_t width, Reg rd, Reg rn, Reg rm, A64Cond cond);
// Refused: cond above 13 (AL and NV have no inverse), width.
A64Word a64_cset(uint32_t width, Reg rd, A64Cond cond);
A64Word a64_csetm(uint32_t width, Reg rd, A64Cond cond);

// ---- one source ----
uint32_t a64_clz(uint32_t width, Reg rd, Reg rn);
uint32_t a64_rbit(uint32_t width, Reg rd, Reg rn);
uint32_t a64_rev(uint32_t width, Reg rd, Reg rn);

// ---- loads and stores (v 0 general, 1 FP/SIMD registers) ----
// log2 of an access size 1, 2, 4, 8.
uint32_t a64_size_log2(uint32_t size);
// Whether the access exists.
bool a64_ldst_ok(uint32_t size, uint32_t v, LdStKind kind);
uint32_t a64_ldst_base(uint32_t size, uint32_t v, LdStKind kind, Reg rt, Reg rn);
A64Word a64_ldst_uimm(uint32_t size, uint32_t v, LdStKind kind, Reg rt, Reg rn, int64_t off);
A64Word a64_ldst_unscaled(uint32_t size, uint32_t v, LdStKind kind, Reg rt, Reg rn, int64_t off);
A64Word a64_ldst_pre(uint32_t size, uint32_t v, LdStKind kind, Reg rt, Reg rn, int64_t off);
A64Word a64_ldst_post(uint32_t size, uint32_t v, LdStKind kind, Reg rt, Reg rn, int64_t off);
// [rn, rm{, option {#s}}]; option 2, 3, 6 or 7.
A64Word a64_ldst_regoff(uint32_t size, uint32_t v, LdStKind kind, Reg rt, Reg rn, Reg rm, uint32_t option,
                        uint32_t s);
// kind 0 LDR Wt, 1 LDR Xt, 2 LDRSW, 3 LDR St, 4 LDR Dt.
A64Word a64_ldr_literal(uint32_t kind, Reg rt);
// mode 1 post-index, 2 signed offset, 3 pre-index; l 0 store, 1 load.
A64Word a64_ldst_pair(uint32_t mode, uint32_t l, uint32_t size, uint32_t v, Reg rt, Reg rt2, Reg rn, int64_t off);

// ---- branches and system words ----
uint32_t a64_b();
uint32_t a64_bl();
uint32_t a64_bcond(A64Cond cond);
uint32_t a64_cbz(uint32_t width, Reg rt);
uint32_t a64_cbnz(uint32_t width, Reg rt);
A64Word a64_test_branch(uint32_t base, uint32_t width, Reg rt, uint32_t bit);
A64Word a64_tbz(uint32_t width, Reg rt, uint32_t bit);
A64Word a64_tbnz(uint32_t width, Reg rt, uint32_t bit);
uint32_t a64_br(Reg rn);
uint32_t a64_blr(Reg rn);
uint32_t a64_ret_reg(Reg rn);
uint32_t a64_svc0();
uint32_t a64_brk(uint32_t imm16);
uint32_t a64_udf(uint32_t imm16);
uint32_t a64_nop();
uint32_t a64_adr(Reg rd);
uint32_t a64_adrp(Reg rd);

// Displacement setters: the word is unchanged and false when the byte
// displacement does not fit.
bool a64_set_branch26(uint32_t* word, int64_t disp);
bool a64_set_branch19(uint32_t* word, int64_t disp);
bool a64_set_branch14(uint32_t* word, int64_t disp);
bool a64_set_adr(uint32_t* word, int64_t disp);
// The page displacement an ADRP at `from` needs to reach the page of `to`.
int64_t a64_page_delta(uint64_t from, uint64_t to);

// ---- code buffer words (a Buffer of bytes; byte offsets) ----
bool a64_read_word(const mem::Buffer* code, uint64_t offset, uint32_t* word);
bool a64_write_word(mem::Buffer* code, uint64_t offset, uint32_t word);
bool a64_patch_branch26(mem::Buffer* code, uint64_t offset, int64_t disp);
bool a64_patch_branch19(mem::Buffer* code, uint64_t offset, int64_t disp);
bool a64_patch_branch14(mem::Buffer* code, uint64_t offset, int64_t disp);
bool a64_patch_adr(mem::Buffer* code, uint64_t offset, int64_t disp);
// Appends; false when the buffer cannot grow.
bool a64_put_word(mem::Buffer* code, uint32_t word);
bool a64_put_words(mem::Buffer* code, const uint32_t* words, uint32_t count);

}  // namespace a64
