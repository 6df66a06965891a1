// The AArch64 disassembler: one 32-bit instruction word and its byte offset
// in, one line of lower-case assembly text out. A fixed chain of class
// decoders (integer data processing, loads and stores, branches, scalar
// floating point, a selection of Advanced SIMD) is tried in order; the first
// that accepts the word writes its text, and a word that none accepts prints
// as ".word 0x<8 hex digits>". Nothing is allocated and nothing is kept
// between words.
//
// Text conventions every class follows: the mnemonic, one blank, operands
// separated by ", "; register 31 is sp/wsp only where the stack pointer is
// meant; data-processing immediates print as "#0x<hex>", shift amounts, bit
// numbers and memory offsets as "#<decimal>"; the target of a pc-relative
// instruction is the last word of the text, "0x<hex>" without "#", so that
// the listing can put a label or a name in its place.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace listing {

// The text of one instruction: at most 96 bytes, longer appends are cut.
struct TextSpan {
  uint8_t text[96];
  uint64_t length;
};
static_assert(sizeof(TextSpan) == 104);

inline constexpr uint64_t kTextSpanBytes = 96;

// How the listing treats a word.
enum class BranchKind : uint32_t {
  // Not a branch.
  None = 0,
  // B, B.cond, CBZ, CBNZ, TBZ, TBNZ, with a target.
  Branch = 1,
  // BL, with a target.
  Call = 2,
  // ADRP; no target is computed.
  Page = 3,
};

struct BranchTarget {
  BranchKind kind;
  // A byte offset in the coordinates of the pc passed in (mod 2^64); 0 for
  // kinds without a target.
  uint64_t target;
};

// Writes the text of `word` at byte offset `pc` into `span` (emptied first).
void disassemble_arm64(uint32_t word, uint64_t pc, TextSpan* span);

// Classifies `word` at `pc` for the listing's labels and names.
void arm64_branch_target(uint32_t word, uint64_t pc, BranchTarget* out);

// The value of a logical immediate of `width` (32 or 64) bits; false (value
// 0) for an encoding that does not decode, which includes a rotation not
// smaller than the element and the all-ones element.
bool arm64_decode_bit_masks(uint32_t n, uint32_t immr, uint32_t imms, uint32_t width, uint64_t* value);

// Whether one MOVZ or one MOVN makes `value` (64-bit, or its low 32 bits).
bool arm64_is_move_wide_imm(uint64_t value, bool is64);

// `value` sign-extended from its low `width` bits.
int64_t arm64_sign_extend(uint64_t value, uint32_t width);

// ---------------------------------------------------------------------------
// Text operations; every class builds its text only through these.
void span_append(TextSpan* s, mem::Bytes text);
void span_put_dec(TextSpan* s, uint64_t v);
void span_put_dec_signed(TextSpan* s, int64_t v);
// "0x" and lower-case digits without leading zeros ("0x0" for 0).
void span_put_hex(TextSpan* s, uint64_t v);
// "0x" and exactly eight digits.
void span_put_word_hex(TextSpan* s, uint32_t w);
// "#0x<hex>".
void span_put_imm_hex(TextSpan* s, uint64_t v);
// "#<signed decimal>".
void span_put_imm(TextSpan* s, int64_t v);
void span_put_comma(TextSpan* s);
// x<n>/w<n>; 31 is sp/wsp with sp_form, else xzr/wzr.
void put_arm64_gpr(TextSpan* s, uint32_t n, bool is64, bool sp_form);
// d<n> for type 1, else s<n>.
void put_arm64_fpr(TextSpan* s, uint32_t n, uint32_t type);
void put_arm64_cond(TextSpan* s, uint32_t cond);
// Nothing for type 0, amount 0, not forced; else ", <lsl|lsr|asr|ror> #<n>".
void put_arm64_shift(TextSpan* s, uint32_t type, uint32_t amount, bool force);
// "[" and the 64-bit base register (31 is sp).
void put_arm64_mem_base(TextSpan* s, uint32_t n);
// Nothing for 0, else ", #<signed decimal>".
void put_arm64_mem_offset(TextSpan* s, int64_t off);
void put_arm64_extend(TextSpan* s, uint32_t option);
void put_arm64_addsub_mnemonic(TextSpan* s, bool sub, bool setflags);

// ---------------------------------------------------------------------------
// The class decoders, in the dispatcher's order. Each accepts a word (its
// whole text appended, true) or declines it (nothing appended, false); the
// sets of words they accept are disjoint. Those marked pc print a target
// computed from the word's offset.
bool dis_arm64_addsub_imm(uint32_t w, TextSpan* s);
bool dis_arm64_addsub_shifted(uint32_t w, TextSpan* s);
bool dis_arm64_addsub_extended(uint32_t w, TextSpan* s);
bool dis_arm64_logical_shifted(uint32_t w, TextSpan* s);
bool dis_arm64_logical_imm(uint32_t w, TextSpan* s);
bool dis_arm64_move_wide(uint32_t w, TextSpan* s);
bool dis_arm64_bitfield(uint32_t w, TextSpan* s);
bool dis_arm64_dp3(uint32_t w, TextSpan* s);
bool dis_arm64_dp2(uint32_t w, TextSpan* s);
bool dis_arm64_cond_select(uint32_t w, TextSpan* s);
bool dis_arm64_dp1(uint32_t w, TextSpan* s);
bool dis_arm64_ldst_reg(uint32_t w, TextSpan* s);
bool dis_arm64_ldr_literal(uint32_t w, uint64_t pc, TextSpan* s);
bool dis_arm64_ldst_pair(uint32_t w, TextSpan* s);
bool dis_arm64_branch_imm(uint32_t w, uint64_t pc, TextSpan* s);
bool dis_arm64_branch_reg_sys(uint32_t w, TextSpan* s);
bool dis_arm64_adr(uint32_t w, uint64_t pc, TextSpan* s);
bool dis_arm64_fp_dp2(uint32_t w, TextSpan* s);
bool dis_arm64_fmadd(uint32_t w, TextSpan* s);
bool dis_arm64_fp_dp1(uint32_t w, TextSpan* s);
bool dis_arm64_fp_compare(uint32_t w, TextSpan* s);
bool dis_arm64_fp_cond_select(uint32_t w, TextSpan* s);
bool dis_arm64_fp_int_convert(uint32_t w, TextSpan* s);
bool dis_arm64_fp_imm(uint32_t w, TextSpan* s);
bool dis_arm64_simd(uint32_t w, TextSpan* s);

// The value of an 8-bit floating-point immediate, "#[-]<int>.<8 digits>".
void put_arm64_fp_imm(TextSpan* s, uint32_t imm8);

// The sub-decoders of dis_arm64_simd, in its order (disjoint as well).
bool dis_arm64_simd_three_same(uint32_t w, TextSpan* s);
bool dis_arm64_simd_two_misc(uint32_t w, TextSpan* s);
bool dis_arm64_simd_sqxtn(uint32_t w, TextSpan* s);
bool dis_arm64_simd_mull(uint32_t w, TextSpan* s);
bool dis_arm64_simd_uzp2(uint32_t w, TextSpan* s);
bool dis_arm64_simd_tbl(uint32_t w, TextSpan* s);
bool dis_arm64_simd_addv(uint32_t w, TextSpan* s);
bool dis_arm64_simd_shift_imm(uint32_t w, TextSpan* s);
bool dis_arm64_simd_dup_umov(uint32_t w, TextSpan* s);
bool dis_arm64_ldst_q(uint32_t w, TextSpan* s);

// The span's text.
inline mem::Bytes span_text(const TextSpan* s) { return mem::Bytes{s->text, s->length}; }

}  // namespace listing
