/*
 * Builds AArch64 integer instruction words by ORing operand fields into fixed opcode bits. Named
 * forms such as a64_sub_imm or a64_tst_reg fix an operation number, and often a zero-register
 * operand, then delegate to the builder of their family, which does the range checks. Branch and
 * address words take two steps: the builder leaves the displacement field zero, and a setter later
 * fills it, either in a loose word or, through patch_with, in a word already in the buffer.
 * Appended and patched words are stored low byte first. No state is kept between calls, so the
 * buffer and the out-parameters are all that changes.
 */
#include "a64/encode.h"

#include <initializer_list>

namespace a64 {

namespace {

// Callers must test ok, not the word: zero is also a real encoding here, the one a64_udf(0)
// returns.
constexpr A64Word kRefused{false, 0};

A64Word ok(uint32_t word) { return A64Word{true, word}; }

// Needed because sf_of looks at bit 6 alone: without this check a width of 16 would quietly encode
// as the 32-bit form.
bool width_ok(uint32_t width) { return width == 32 || width == 64; }

// sf (bit 31) from bit 6 of a width operand.
uint32_t sf_of(uint32_t width) { return ((width >> 6) & 1) << 31; }

// n must be 1 to 63, since n = 0 would shift right by 64, which is undefined. The one caller
// passes 2 to 32.
uint64_t rotl64(uint64_t v, uint32_t n) { return (v << n) | (v >> (64 - n)); }

// Bounds are inclusive and in bytes. The remainder test also works below zero: -6 % 4 is -2, so -6
// is refused.
bool setter_fits(int64_t disp, int64_t lo, int64_t hi) { return disp % 4 == 0 && disp >= lo && disp <= hi; }

using Setter = bool (*)(uint32_t*, int64_t);

// Read, modify, write of one instruction. The write comes last, so a bad offset or a displacement
// the setter refuses leaves the buffer as it was.
bool patch_with(mem::Buffer* code, uint64_t offset, int64_t disp, Setter set) {
  uint32_t word = 0;
  if (!a64_read_word(code, offset, &word) || !set(&word, disp)) return false;
  return a64_write_word(code, offset, word);
}

}  // namespace

// The masks keep an oversized register number from spilling into neighbouring fields; it wraps
// instead, so 33 encodes as register 1.
uint32_t a64_pack3(Reg rd, Reg rn, Reg rm) { return (rd & 31) | (rn & 31) << 5 | (rm & 31) << 16; }
uint32_t a64_pack2(Reg rd, Reg rn) { return (rd & 31) | (rn & 31) << 5; }

// ---- add and subtract ----

A64Word a64_addsub_imm(uint32_t op, uint32_t width, Reg rd, Reg rn, uint32_t imm12, uint32_t shift12) {
  // op and shift12 go in unchecked, so callers must keep op in 0 to 3 and shift12 at 0 or 1;
  // larger values would alter other opcode bits.
  if (!width_ok(width) || imm12 > 4095) return kRefused;
  // Bit 30 of op << 29 selects subtract and bit 29 sets the flags. For example, CMP x0, #1 is op 3
  // at width 64 with rd 31: 0x71000000, then sf, 1 << 10 and 31 give 0xF100041F.
  return ok(((op << 29) + 0x11000000) | sf_of(width) | shift12 << 22 | imm12 << 10 | a64_pack2(rd, rn));
}
A64Word a64_add_imm(uint32_t w, Reg rd, Reg rn, uint32_t i, uint32_t s) { return a64_addsub_imm(0, w, rd, rn, i, s); }
A64Word a64_adds_imm(uint32_t w, Reg rd, Reg rn, uint32_t i, uint32_t s) { return a64_addsub_imm(1, w, rd, rn, i, s); }
A64Word a64_sub_imm(uint32_t w, Reg rd, Reg rn, uint32_t i, uint32_t s) { return a64_addsub_imm(2, w, rd, rn, i, s); }
A64Word a64_subs_imm(uint32_t w, Reg rd, Reg rn, uint32_t i, uint32_t s) { return a64_addsub_imm(3, w, rd, rn, i, s); }
// A compare is a flag-setting subtract whose result is dropped: with flags set, rd 31 means the
// zero register, while rn 31 still means SP.
A64Word a64_cmp_imm(uint32_t w, Reg rn, uint32_t i, uint32_t s) { return a64_addsub_imm(3, w, kZr, rn, i, s); }
A64Word a64_cmn_imm(uint32_t w, Reg rn, uint32_t i, uint32_t s) { return a64_addsub_imm(1, w, kZr, rn, i, s); }
// Needed beside a64_mov_reg, whose ORR form reads register 31 as zero and so cannot move SP.
uint32_t a64_mov_sp(uint32_t width, Reg rd, Reg rn) { return 0x11000000 | sf_of(width) | a64_pack2(rd, rn); }

// Lets a caller test whether a constant fits one ADD or SUB immediate. 0x5000 gives (5, 1) and
// 0xFFF000 gives (4095, 1), while 0x1001 needs bits in both halves and is refused. The outputs are
// not written on failure.
bool a64_split_imm12(uint64_t value, uint32_t* imm12, uint32_t* shift12) {
  if (value <= 4095) {
    *imm12 = static_cast<uint32_t>(value);
    *shift12 = 0;
    return true;
  }
  if (value % 4096 == 0 && value <= 0xFFF000) {
    *imm12 = static_cast<uint32_t>(value >> 12);
    *shift12 = 1;
    return true;
  }
  return false;
}

A64Word a64_addsub_shifted(uint32_t op, uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t shift, uint32_t amount) {
  // Add and subtract have no rotated operand, so kRor is refused here although the logical forms
  // take it.
  if (!width_ok(width) || shift > 2 || amount >= width) return kRefused;
  return ok(((op << 29) + 0x0B000000) | sf_of(width) | shift << 22 | amount << 10 | a64_pack3(rd, rn, rm));
}
A64Word a64_add_reg(uint32_t w, Reg rd, Reg rn, Reg rm, uint32_t s, uint32_t a) {
  return a64_addsub_shifted(0, w, rd, rn, rm, s, a);
}
A64Word a64_adds_reg(uint32_t w, Reg rd, Reg rn, Reg rm, uint32_t s, uint32_t a) {
  return a64_addsub_shifted(1, w, rd, rn, rm, s, a);
}
A64Word a64_sub_reg(uint32_t w, Reg rd, Reg rn, Reg rm, uint32_t s, uint32_t a) {
  return a64_addsub_shifted(2, w, rd, rn, rm, s, a);
}
A64Word a64_subs_reg(uint32_t w, Reg rd, Reg rn, Reg rm, uint32_t s, uint32_t a) {
  return a64_addsub_shifted(3, w, rd, rn, rm, s, a);
}
A64Word a64_cmp_reg(uint32_t w, Reg rn, Reg rm, uint32_t s, uint32_t a) {
  return a64_addsub_shifted(3, w, kZr, rn, rm, s, a);
}
A64Word a64_cmn_reg(uint32_t w, Reg rn, Reg rm, uint32_t s, uint32_t a) {
  return a64_addsub_shifted(1, w, kZr, rn, rm, s, a);
}
// Negation is a subtract from the zero register, which works because this form reads rn 31 as
// zero, not SP.
A64Word a64_neg(uint32_t w, Reg rd, Reg rm, uint32_t s, uint32_t a) {
  return a64_addsub_shifted(2, w, rd, kZr, rm, s, a);
}

A64Word a64_addsub_ext(uint32_t op, uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t option, uint32_t amount) {
  if (!width_ok(width) || option > 7 || amount > 4) return kRefused;
  // Bit 21 in the base tells this form from the shifted one. amount is a left shift applied after
  // rm is extended.
  return ok(((op << 29) + 0x0B200000) | sf_of(width) | option << 13 | amount << 10 | a64_pack3(rd, rn, rm));
}
// The form to use when a register is added to SP, as the shifted form would read register 31 as
// zero.
A64Word a64_add_ext(uint32_t w, Reg rd, Reg rn, Reg rm, uint32_t o, uint32_t a) {
  return a64_addsub_ext(0, w, rd, rn, rm, o, a);
}
A64Word a64_adds_ext(uint32_t w, Reg rd, Reg rn, Reg rm, uint32_t o, uint32_t a) {
  return a64_addsub_ext(1, w, rd, rn, rm, o, a);
}
A64Word a64_sub_ext(uint32_t w, Reg rd, Reg rn, Reg rm, uint32_t o, uint32_t a) {
  return a64_addsub_ext(2, w, rd, rn, rm, o, a);
}
A64Word a64_subs_ext(uint32_t w, Reg rd, Reg rn, Reg rm, uint32_t o, uint32_t a) {
  return a64_addsub_ext(3, w, rd, rn, rm, o, a);
}
A64Word a64_cmp_ext(uint32_t w, Reg rn, Reg rm, uint32_t o, uint32_t a) {
  return a64_addsub_ext(3, w, kZr, rn, rm, o, a);
}
A64Word a64_cmn_ext(uint32_t w, Reg rn, Reg rm, uint32_t o, uint32_t a) {
  return a64_addsub_ext(1, w, kZr, rn, rm, o, a);
}

// ---- logical ----

A64Word a64_logic_shifted(uint32_t opc, uint32_t n, uint32_t width, Reg rd, Reg rn, Reg rm, uint32_t shift,
                          uint32_t amount) {
  if (!width_ok(width) || opc > 3 || shift > 3 || amount >= width) return kRefused;
  // n is bit 21 and complements rm, so each opc yields two operations: AND or BIC, ORR or ORN, EOR
  // or EON.
  return ok(((opc << 29) + 0x0A000000) | sf_of(width) | shift << 22 | (n & 1) << 21 | amount << 10 |
            a64_pack3(rd, rn, rm));
}
A64Word a64_and_reg(uint32_t w, Reg rd, Reg rn, Reg rm, uint32_t s, uint32_t a) {
  return a64_logic_shifted(0, 0, w, rd, rn, rm, s, a);
}
A64Word a64_orr_reg(uint32_t w, Reg rd, Reg rn, Reg rm, uint32_t s, uint32_t a) {
  return a64_logic_shifted(1, 0, w, rd, rn, rm, s, a);
}
A64Word a64_eor_reg(uint32_t w, Reg rd, Reg rn, Reg rm, uint32_t s, uint32_t a) {
  return a64_logic_shifted(2, 0, w, rd, rn, rm, s, a);
}
A64Word a64_ands_reg(uint32_t w, Reg rd, Reg rn, Reg rm, uint32_t s, uint32_t a) {
  return a64_logic_shifted(3, 0, w, rd, rn, rm, s, a);
}
A64Word a64_bic_reg(uint32_t w, Reg rd, Reg rn, Reg rm, uint32_t s, uint32_t a) {
  return a64_logic_shifted(0, 1, w, rd, rn, rm, s, a);
}
A64Word a64_orn_reg(uint32_t w, Reg rd, Reg rn, Reg rm, uint32_t s, uint32_t a) {
  return a64_logic_shifted(1, 1, w, rd, rn, rm, s, a);
}
A64Word a64_eon_reg(uint32_t w, Reg rd, Reg rn, Reg rm, uint32_t s, uint32_t a) {
  return a64_logic_shifted(2, 1, w, rd, rn, rm, s, a);
}
A64Word a64_tst_reg(uint32_t w, Reg rn, Reg rm, uint32_t s, uint32_t a) {
  return a64_logic_shifted(3, 0, w, kZr, rn, rm, s, a);
}
// ORN with a zero first operand leaves just the complement of the shifted rm.
A64Word a64_mvn(uint32_t w, Reg rd, Reg rm, uint32_t s, uint32_t a) {
  return a64_logic_shifted(1, 1, w, rd, kZr, rm, s, a);
}
// The constant already holds rn = 31 in bits 5 to 9 (0x3E0), so pack3 gets rn 0 to leave that
// field alone.
uint32_t a64_mov_reg(uint32_t width, Reg rd, Reg rm) { return 0x2A0003E0 | sf_of(width) | a64_pack3(rd, 0, rm); }

// An encodable value is an element of 2, 4, 8, 16, 32 or 64 bits, repeated across the register,
// holding one run of ones that may wrap round. The steps find the element size, then the run's
// start and length. For 0xFF0 at width 32: size 32, start 4, length 8, so N = 0, immr = 28, imms =
// 7 and the field is 0x707.
bool a64_bitmask_imm(uint32_t width, uint64_t value, uint32_t* field) {
  if (width == 32) {
    // High bits are refused, not dropped, so a sign-extended negative 32-bit constant must be
    // masked by the caller first.
    if (value > 0xFFFFFFFFull) return false;
    // Doubling the value gives it period 32, so the size found below is at most 32 and N comes out
    // 0, as the 32-bit forms require.
    value |= value << 32;
  } else if (width != 64) {
    return false;
  }
  // A pattern of period p also has period 2p: each equality halves the
  // element size.
  uint32_t count = 0;
  // If rotating by r keeps the value, rotating by 2r does too, so the matches are an unbroken
  // series from 32 down and their count is the number of halvings. 0x00FF00FF00FF00FF matches at
  // 32 and 16, giving size 16.
  for (uint32_t r : {32u, 16u, 8u, 4u, 2u}) {
    if (rotl64(value, r) == value) count++;
  }
  uint64_t size = 64u >> count;
  // Size 64 is handled apart because shifting a 64-bit one by 64 is undefined.
  uint64_t mask = size == 64 ? ~0ull : (1ull << size) - 1;
  uint64_t element = value & mask;
  // Rotates within the element, not the 64-bit word, so a run that wraps from the top bit to bit 0
  // still counts as one run.
  uint64_t rot1 = ((element << 1) | (element >> (size - 1))) & mask;
  // A set bit of `starts` is the lowest bit of a run of ones: exactly one.
  uint64_t starts = element & ~rot1;
  // Zero and all ones have no run start and are refused, as is an element with several runs: 0x5
  // at width 32 has starts at bits 0 and 2.
  if (mem::bit_count(starts) != 1) return false;
  // With a single bit set, starts - 1 has a one for each lower position, so its count is the index
  // of that bit.
  uint64_t lo = mem::bit_count(starts - 1);
  uint64_t ones = mem::bit_count(element);
  // Puts the size marker above the run length. For size 8, -8 << 1 ends in 110000, and the low
  // three bits take ones - 1. Bit 6 is clear only for size 64, which is why N is its inverse.
  uint64_t nimms = ((0 - size) << 1) | (ones - 1);
  uint32_t imms = static_cast<uint32_t>(nimms & 0x3F);
  uint32_t n = ((nimms >> 6) & 1) == 0 ? 1 : 0;
  // immr is the right rotation that carries a run starting at bit 0 up to bit lo. The mask turns a
  // full-size rotation, when lo is 0, into 0.
  uint32_t immr = static_cast<uint32_t>((size - lo) & (size - 1));
  *field = n << 12 | immr << 6 | imms;
  return true;
}

A64Word a64_logic_imm(uint32_t opc, uint32_t width, Reg rd, Reg rn, uint64_t value) {
  uint32_t field = 0;
  // The width needs no check of its own: a64_bitmask_imm fails for anything but 32 and 64.
  if (opc > 3 || !a64_bitmask_imm(width, value, &field)) return kRefused;
  return ok(((opc << 29) + 0x12000000) | sf_of(width) | field << 10 | a64_pack2(rd, rn));
}
A64Word a64_and_imm(uint32_t w, Reg rd, Reg rn, uint64_t v) { return a64_logic_imm(0, w, rd, rn, v); }
A64Word a64_orr_imm(uint32_t w, Reg rd, Reg rn, uint64_t v) { return a64_logic_imm(1, w, rd, rn, v); }
A64Word a64_eor_imm(uint32_t w, Reg rd, Reg rn, uint64_t v) { return a64_logic_imm(2, w, rd, rn, v); }
A64Word a64_ands_imm(uint32_t w, Reg rd, Reg rn, uint64_t v) { return a64_logic_imm(3, w, rd, rn, v); }
// Must build on ANDS: with an immediate, AND, ORR and EOR take rd 31 as SP, and only ANDS takes it
// as the zero register.
A64Word a64_tst_imm(uint32_t w, Reg rn, uint64_t v) { return a64_logic_imm(3, w, kZr, rn, v); }

// ---- move wide ----

A64Word a64_movewide(uint32_t opc, uint32_t width, Reg rd, uint32_t imm16, uint32_t shift) {
  // opc 1 is unallocated in this group. The shift must name a whole halfword inside the register,
  // so a width of 32 allows 0 and 16 only.
  if (!width_ok(width) || opc > 3 || opc == 1 || imm16 > 0xFFFF || shift % 16 != 0 || shift >= width) {
    return kRefused;
  }
  // The shift is stored as a halfword index. MOVZ x0, #0x1234 shifted by 16 stores index 1 and
  // gives 0xD2A24680.
  return ok(((opc << 29) + 0x12800000) | sf_of(width) | (shift / 16) << 21 | imm16 << 5 | (rd & 31));
}
A64Word a64_movn(uint32_t w, Reg rd, uint32_t i, uint32_t s) { return a64_movewide(0, w, rd, i, s); }
A64Word a64_movz(uint32_t w, Reg rd, uint32_t i, uint32_t s) { return a64_movewide(2, w, rd, i, s); }
A64Word a64_movk(uint32_t w, Reg rd, uint32_t i, uint32_t s) { return a64_movewide(3, w, rd, i, s); }

// Picks the halfword value, 0 or 0xFFFF, that the first instruction can supply for free, then
// emits a word for each halfword that differs. 0xFFFFFFFFFFFF1234 has three all-ones halfwords, so
// a single MOVN of 0xEDCB does it. out is left unwritten when the result is 0.
uint32_t a64_mov_const_words(uint32_t width, Reg rd, uint64_t value, uint32_t out[4]) {
  if (!width_ok(width) || (width == 32 && value > 0xFFFFFFFFull)) return 0;
  uint32_t halves = width / 16;
  uint32_t zeros = 0, ones = 0;
  for (uint32_t k = 0; k < halves; k++) {
    uint32_t h = static_cast<uint32_t>(value >> (16 * k)) & 0xFFFF;
    zeros += h == 0 ? 1 : 0;
    ones += h == 0xFFFF ? 1 : 0;
  }
  // MOVN-based when more halfwords are all ones than all zeros; ties go to
  // MOVZ.
  bool inverted = ones > zeros;
  uint32_t background = inverted ? 0xFFFF : 0;
  uint32_t count = 0;
  for (uint32_t k = 0; k < halves; k++) {
    uint32_t h = static_cast<uint32_t>(value >> (16 * k)) & 0xFFFF;
    // The first MOVZ or MOVN already fills these halfwords with the background.
    if (h == background) continue;
    // Order matters: MOVZ and MOVN write the whole register, so one must come first, while MOVK
    // replaces one halfword and keeps the rest. MOVK takes h as it is even after a MOVN; only the
    // MOVN operand is complemented.
    A64Word w = count > 0 ? a64_movk(width, rd, h, 16 * k)
                : inverted ? a64_movn(width, rd, h ^ 0xFFFF, 16 * k)
                           : a64_movz(width, rd, h, 16 * k);
    // ok needs no test: the width was checked above, h fits 16 bits and 16 * k stays below the
    // width.
    out[count++] = w.word;
  }
  // Reached for zero or all ones, where the loop skipped every halfword; one word must still set
  // the register.
  if (count == 0) out[count++] = (inverted ? a64_movn(width, rd, 0, 0) : a64_movz(width, rd, 0, 0)).word;
  return count;
}

// ---- multiply, divide, variable shifts ----

uint32_t a64_madd(uint32_t w, Reg rd, Reg rn, Reg rm, Reg ra) {
  return 0x1B000000 | sf_of(w) | (ra & 31) << 10 | a64_pack3(rd, rn, rm);
}
// Bit 15 turns ra + rn * rm into ra - rn * rm, so the zero register as ra gives the plain and the
// negated product.
uint32_t a64_msub(uint32_t w, Reg rd, Reg rn, Reg rm, Reg ra) { return a64_madd(w, rd, rn, rm, ra) | 0x8000; }
uint32_t a64_mul(uint32_t w, Reg rd, Reg rn, Reg rm) { return a64_madd(w, rd, rn, rm, kZr); }
uint32_t a64_mneg(uint32_t w, Reg rd, Reg rn, Reg rm) { return a64_msub(w, rd, rn, rm, kZr); }
// Exists for 64-bit operands only, so sf is part of the constant, as is the ra field, fixed at 31.
uint32_t a64_smulh(Reg rd, Reg rn, Reg rm) { return 0x9B407C00 | a64_pack3(rd, rn, rm); }
uint32_t a64_umulh(Reg rd, Reg rn, Reg rm) { return 0x9BC07C00 | a64_pack3(rd, rn, rm); }
// The hardware does not trap: dividing by zero yields 0, and the most negative value divided by -1
// wraps to itself. A generator that needs a fault must emit its own test.
uint32_t a64_sdiv(uint32_t w, Reg rd, Reg rn, Reg rm) { return 0x1AC00C00 | sf_of(w) | a64_pack3(rd, rn, rm); }
uint32_t a64_udiv(uint32_t w, Reg rd, Reg rn, Reg rm) { return 0x1AC00800 | sf_of(w) | a64_pack3(rd, rn, rm); }
// The variable shifts use the amount in rm modulo the width, so a shift by 32 at width 32 leaves
// the value unchanged.
uint32_t a64_lslv(uint32_t w, Reg rd, Reg rn, Reg rm) { return 0x1AC02000 | sf_of(w) | a64_pack3(rd, rn, rm); }
uint32_t a64_lsrv(uint32_t w, Reg rd, Reg rn, Reg rm) { return 0x1AC02400 | sf_of(w) | a64_pack3(rd, rn, rm); }
uint32_t a64_asrv(uint32_t w, Reg rd, Reg rn, Reg rm) { return 0x1AC02800 | sf_of(w) | a64_pack3(rd, rn, rm); }
uint32_t a64_rorv(uint32_t w, Reg rd, Reg rn, Reg rm) { return 0x1AC02C00 | sf_of(w) | a64_pack3(rd, rn, rm); }

// ---- bitfield moves ----

A64Word a64_bitfield(uint32_t base, uint32_t width, Reg rd, Reg rn, uint32_t immr, uint32_t imms) {
  if (!width_ok(width) || immr >= width || imms >= width) return kRefused;
  uint32_t sf = sf_of(width);
  // The N bit must equal sf in this group, so it is derived from the width and not left to the
  // caller.
  uint32_t n = sf != 0 ? 1u << 22 : 0;
  return ok(base | sf | n | immr << 16 | imms << 10 | a64_pack2(rd, rn));
}
A64Word a64_ubfm(uint32_t w, Reg rd, Reg rn, uint32_t r, uint32_t s) { return a64_bitfield(kUbfmBase, w, rd, rn, r, s); }
A64Word a64_sbfm(uint32_t w, Reg rd, Reg rn, uint32_t r, uint32_t s) { return a64_bitfield(kSbfmBase, w, rd, rn, r, s); }
A64Word a64_lsl_imm(uint32_t w, Reg rd, Reg rn, uint32_t s) {
  // Checked before the arithmetic below, where s above w - 1 would make w - 1 - s wrap round.
  if (!width_ok(w) || s >= w) return kRefused;
  // A left shift is a rotate right by w - s that keeps the low w - s bits. For s = 4 at width 32,
  // immr is 28 and imms 27. The mask makes s = 0 give immr 0 and imms 31, a plain copy.
  return a64_ubfm(w, rd, rn, (w - s) & (w - 1), w - 1 - s);
}
A64Word a64_lsr_imm(uint32_t w, Reg rd, Reg rn, uint32_t s) {
  if (!width_ok(w) || s >= w) return kRefused;
  // Takes bits s to w - 1 down to bit 0; UBFM clears the bits above, where the SBFM of a64_asr_imm
  // fills them with the sign.
  return a64_ubfm(w, rd, rn, s, w - 1);
}
A64Word a64_asr_imm(uint32_t w, Reg rd, Reg rn, uint32_t s) {
  if (!width_ok(w) || s >= w) return kRefused;
  return a64_sbfm(w, rd, rn, s, w - 1);
}
// Any width other than 64 is taken as 32, and the bit positions are constants in range, so the
// builder cannot refuse and its word is used directly. The same holds for the extensions below.
uint32_t a64_sxtb(uint32_t w, Reg rd, Reg rn) { return a64_sbfm(w == 64 ? 64 : 32, rd, rn, 0, 7).word; }
uint32_t a64_sxth(uint32_t w, Reg rd, Reg rn) { return a64_sbfm(w == 64 ? 64 : 32, rd, rn, 0, 15).word; }
uint32_t a64_sxtw(Reg rd, Reg rn) { return a64_sbfm(64, rd, rn, 0, 31).word; }
// No width is needed: writing a W register also clears the upper half of the X register.
uint32_t a64_uxtb(Reg rd, Reg rn) { return a64_ubfm(32, rd, rn, 0, 7).word; }
uint32_t a64_uxth(Reg rd, Reg rn) { return a64_ubfm(32, rd, rn, 0, 15).word; }

// ---- conditional select ----

uint32_t a64_cond_select(uint32_t base, uint32_t width, Reg rd, Reg rn, Reg rm, A64Cond cond) {
  return base | sf_of(width) | (cond & 15) << 12 | a64_pack3(rd, rn, rm);
}
uint32_t a64_csel(uint32_t w, Reg rd, Reg rn, Reg rm, A64Cond c) { return a64_cond_select(0x1A800000, w, rd, rn, rm, c); }
uint32_t a64_csinc(uint32_t w, Reg rd, Reg rn, Reg rm, A64Cond c) { return a64_cond_select(0x1A800400, w, rd, rn, rm, c); }
uint32_t a64_csinv(uint32_t w, Reg rd, Reg rn, Reg rm, A64Cond c) { return a64_cond_select(0x5A800000, w, rd, rn, rm, c); }
uint32_t a64_csneg(uint32_t w, Reg rd, Reg rn, Reg rm, A64Cond c) { return a64_cond_select(0x5A800400, w, rd, rn, rm, c); }
A64Word a64_cset(uint32_t w, Reg rd, A64Cond c) {
  if (c > 13 || !width_ok(w)) return kRefused;
  // CSINC gives its first operand when the condition holds and the second plus one otherwise.
  // Flipping the low bit of c swaps a condition with its inverse (kEq 0, kNe 1), so c true yields
  // 0 + 1 and c false yields 0.
  return ok(a64_csinc(w, rd, kZr, kZr, c ^ 1));
}
A64Word a64_csetm(uint32_t w, Reg rd, A64Cond c) {
  if (c > 13 || !width_ok(w)) return kRefused;
  // Same inversion as in a64_cset, but CSINV complements the zero register, giving all ones when c
  // holds.
  return ok(a64_csinv(w, rd, kZr, kZr, c ^ 1));
}

// ---- one source ----

uint32_t a64_clz(uint32_t w, Reg rd, Reg rn) { return 0x5AC01000 | sf_of(w) | a64_pack2(rd, rn); }
uint32_t a64_rbit(uint32_t w, Reg rd, Reg rn) { return 0x5AC00000 | sf_of(w) | a64_pack2(rd, rn); }
uint32_t a64_rev(uint32_t w, Reg rd, Reg rn) {
  // The two widths differ by more than sf: adding sf to the 32-bit word would give REV32, which
  // reverses bytes within each 32-bit half.
  return (sf_of(w) != 0 ? 0xDAC00C00u : 0x5AC00800u) | a64_pack2(rd, rn);
}

// ---- loads and stores ----

uint32_t a64_size_log2(uint32_t size) { return size / 2 - size / 8; }

bool a64_ldst_ok(uint32_t size, uint32_t v, LdStKind kind) {
  if (size != 1 && size != 2 && size != 4 && size != 8) return false;
  switch (kind) {
    case LdStKind::Store:
    case LdStKind::Load:
      // General registers take all four sizes; the FP registers are limited here to 4 and 8 bytes.
      return v == 0 || size == 4 || size == 8;
    case LdStKind::LoadS64:
      // An 8-byte load has nothing left to extend, and that opc and size pair is a prefetch in the
      // instruction set.
      return v == 0 && size != 8;
    case LdStKind::LoadS32:
      // Extending to 32 bits makes sense only for bytes and halfwords.
      return v == 0 && size <= 2;
  }
  return false;
}

uint32_t a64_ldst_base(uint32_t size, uint32_t v, LdStKind kind, Reg rt, Reg rn) {
  // Holds the fields shared by the single-register forms; each caller ORs in the bits that select
  // its addressing mode. The size expression maps 1, 2, 4, 8 to 0, 1, 2, 3. Arguments must have
  // passed a64_ldst_ok.
  return a64_size_log2(size) << 30 | 0x38000000 | (v & 1) << 26 | static_cast<uint32_t>(kind) << 22 |
         a64_pack2(rt, rn);
}

A64Word a64_ldst_uimm(uint32_t size, uint32_t v, LdStKind kind, Reg rt, Reg rn, int64_t off) {
  // The offset is stored in units of the access size, so it must be a non-negative multiple: an
  // 8-byte access reaches 32760.
  if (!a64_ldst_ok(size, v, kind) || off < 0 || off % size != 0 || off / size > 4095) return kRefused;
  return ok(a64_ldst_base(size, v, kind, rt, rn) | 0x01000000 | static_cast<uint32_t>(off / size) << 10);
}

A64Word a64_ldst_unscaled(uint32_t size, uint32_t v, LdStKind kind, Reg rt, Reg rn, int64_t off) {
  if (!a64_ldst_ok(size, v, kind) || off < -256 || off > 255) return kRefused;
  // Offsets here are plain bytes of any alignment. The mask cuts the negative ones to nine-bit
  // two's complement: -8 becomes 0x1F8.
  return ok(a64_ldst_base(size, v, kind, rt, rn) | (static_cast<uint32_t>(off) & 0x1FF) << 12);
}

A64Word a64_ldst_pre(uint32_t size, uint32_t v, LdStKind kind, Reg rt, Reg rn, int64_t off) {
  A64Word w = a64_ldst_unscaled(size, v, kind, rt, rn, off);
  // Bits 11 and 10 set the mode: 3 updates rn before the access, 1 in a64_ldst_post updates it
  // after. Both write rn back, so a general rt must differ from rn.
  if (w.ok) w.word |= 0xC00;
  return w;
}

A64Word a64_ldst_post(uint32_t size, uint32_t v, LdStKind kind, Reg rt, Reg rn, int64_t off) {
  A64Word w = a64_ldst_unscaled(size, v, kind, rt, rn, off);
  if (w.ok) w.word |= 0x400;
  return w;
}

A64Word a64_ldst_regoff(uint32_t size, uint32_t v, LdStKind kind, Reg rt, Reg rn, Reg rm, uint32_t option,
                        uint32_t s) {
  if (!a64_ldst_ok(size, v, kind)) return kRefused;
  // The four options accepted extend a W or X index; the other values are not allocated for this
  // form.
  if (option != kUxtw && option != kUxtx && option != kSxtw && option != kSxtx) return kRefused;
  // s set scales the index by the access size, so an 8-byte access shifts rm left by 3; s clear
  // adds it in bytes.
  return ok(a64_ldst_base(size, v, kind, rt, rn) | 0x00200800 | (rm & 31) << 16 | option << 13 | (s & 1) << 12);
}

A64Word a64_ldr_literal(uint32_t kind, Reg rt) {
  constexpr uint32_t kBases[5] = {0x18000000, 0x58000000, 0x98000000, 0x1C000000, 0x5C000000};
  if (kind > 4) return kRefused;
  // The displacement field sits where B.cond has its own, so a64_set_branch19 completes this word
  // too.
  return ok(kBases[kind] | (rt & 31));
}

A64Word a64_ldst_pair(uint32_t mode, uint32_t l, uint32_t size, uint32_t v, Reg rt, Reg rt2, Reg rn, int64_t off) {
  if (mode == 0 || mode > 3 || (size != 4 && size != 8) || off % size != 0) return kRefused;
  int64_t scaled = off / size;
  // Seven signed bits in units of size: an 8-byte pair reaches -512 to 504.
  if (scaled < -64 || scaled > 63) return kRefused;
  // opc alone tells the register kinds apart: 0 for W or S, 1 for D, 2 for X.
  uint32_t opc = size == 8 ? (v != 0 ? 1 : 2) : 0;
  // STP x29, x30, [sp, #-16]! is mode 3 with scaled -2, stored as 0x7E, and gives 0xA9BF7BFD.
  return ok(opc << 30 | 0x28000000 | (v & 1) << 26 | mode << 23 | (l & 1) << 22 |
            (static_cast<uint32_t>(scaled) & 0x7F) << 15 | (rt2 & 31) << 10 | a64_pack2(rt, rn));
}

// ---- branches and system words ----

uint32_t a64_b() { return 0x14000000; }
uint32_t a64_bl() { return 0x94000000; }
uint32_t a64_bcond(A64Cond cond) { return 0x54000000 | (cond & 15); }
uint32_t a64_cbz(uint32_t w, Reg rt) { return 0x34000000 | sf_of(w) | (rt & 31); }
uint32_t a64_cbnz(uint32_t w, Reg rt) { return 0x35000000 | sf_of(w) | (rt & 31); }
A64Word a64_test_branch(uint32_t base, uint32_t width, Reg rt, uint32_t bit) {
  if (!width_ok(width) || bit >= width) return kRefused;
  // The bit number is split: its top bit goes to bit 31, the low five to bits 19 to 23. Bit 40 is
  // stored as 1 and 8. The width only limits the range; it is not encoded itself.
  return ok(base | (bit >> 5) << 31 | (bit & 31) << 19 | (rt & 31));
}
A64Word a64_tbz(uint32_t w, Reg rt, uint32_t bit) { return a64_test_branch(0x36000000, w, rt, bit); }
A64Word a64_tbnz(uint32_t w, Reg rt, uint32_t bit) { return a64_test_branch(0x37000000, w, rt, bit); }
uint32_t a64_br(Reg rn) { return 0xD61F0000 | (rn & 31) << 5; }
uint32_t a64_blr(Reg rn) { return 0xD63F0000 | (rn & 31) << 5; }
// Jumps like BR, but tells the processor's branch predictor that this is a return.
uint32_t a64_ret_reg(Reg rn) { return 0xD65F0000 | (rn & 31) << 5; }
uint32_t a64_svc0() { return 0xD4000001; }
uint32_t a64_brk(uint32_t imm16) { return 0xD4200000 | (imm16 & 0xFFFF) << 5; }
uint32_t a64_udf(uint32_t imm16) { return imm16 & 0xFFFF; }
uint32_t a64_nop() { return 0xD503201F; }
uint32_t a64_adr(Reg rd) { return 0x10000000 | (rd & 31); }
uint32_t a64_adrp(Reg rd) { return 0x90000000 | (rd & 31); }

bool a64_set_branch26(uint32_t* word, int64_t disp) {
  // 26 signed bits in units of four bytes, about 128 MB either way. The top six bits are kept, so
  // B stays B and BL stays BL; a displacement of -4 turns B into 0x17FFFFFF.
  if (!setter_fits(disp, -134217728, 134217724)) return false;
  *word = (*word & 0xFC000000) | (static_cast<uint32_t>(disp >> 2) & 0x3FFFFFF);
  return true;
}

// Serves the words with a 19-bit field at bit 5: B.cond, CBZ, CBNZ and the literal loads. The low
// five bits, holding the condition or register, are kept. The reach is about 1 MB either way.
bool a64_set_branch19(uint32_t* word, int64_t disp) {
  if (!setter_fits(disp, -1048576, 1048572)) return false;
  *word = (*word & 0xFF00001F) | (static_cast<uint32_t>(disp >> 2) & 0x7FFFF) << 5;
  return true;
}

bool a64_set_branch14(uint32_t* word, int64_t disp) {
  // The shortest reach of the branches, about 32 KB either way, so a TBZ or TBNZ to a distant
  // target needs another sequence.
  if (!setter_fits(disp, -32768, 32764)) return false;
  *word = (*word & ~(0x3FFFu << 5)) | ((static_cast<uint32_t>(disp) & 0xFFFF) >> 2) << 5;
  return true;
}

bool a64_set_adr(uint32_t* word, int64_t disp) {
  int64_t v = disp;
  // Bit 31 of the word tells ADRP from ADR. ADRP counts 4096-byte pages, so its displacement must
  // be a page multiple, as a64_page_delta returns, and it reaches about 4 GB against 1 MB for ADR.
  if ((*word & 0x80000000u) != 0) {
    if (disp % 4096 != 0) return false;
    v = disp / 4096;
  }
  if (v < -1048576 || v > 1048575) return false;
  // The field is split: the low two bits go to bits 29 and 30, the other nineteen to bit 5 upward.
  // A value of 5 is stored as 1 and 1.
  uint32_t u = static_cast<uint32_t>(v);
  *word = (*word & 0x9F00001F) | (u & 3) << 29 | ((u >> 2) & 0x7FFFF) << 5;
  return true;
}

int64_t a64_page_delta(uint64_t from, uint64_t to) {
  // Compares pages, not addresses: from 0x1FFC to 0x2004 is 0x1000 although they lie 8 bytes
  // apart. The low 12 bits of the target must be added by a later instruction. The unsigned
  // difference wraps, so a backward target comes out negative after the cast.
  return static_cast<int64_t>((to & ~0xFFFull) - (from & ~0xFFFull));
}

// ---- code buffer words ----

bool a64_read_word(const mem::Buffer* code, uint64_t offset, uint32_t* word) {
  // Written as a subtraction after the first test because offset + 4 could overflow for a huge
  // offset.
  if (offset > code->length || code->length - offset < 4) return false;
  const uint8_t* p = mem::at<uint8_t>(*code, offset);
  *word = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return true;
}

bool a64_write_word(mem::Buffer* code, uint64_t offset, uint32_t word) {
  if (offset > code->length || code->length - offset < 4) return false;
  uint8_t* p = mem::at<uint8_t>(*code, offset);
  // Stored byte by byte, so neither the host's byte order nor the alignment of offset matters.
  // Only existing bytes are replaced; the length stays the same.
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(word >> (8 * i));
  return true;
}

bool a64_patch_branch26(mem::Buffer* c, uint64_t o, int64_t d) { return patch_with(c, o, d, a64_set_branch26); }
bool a64_patch_branch19(mem::Buffer* c, uint64_t o, int64_t d) { return patch_with(c, o, d, a64_set_branch19); }
bool a64_patch_branch14(mem::Buffer* c, uint64_t o, int64_t d) { return patch_with(c, o, d, a64_set_branch14); }
bool a64_patch_adr(mem::Buffer* c, uint64_t o, int64_t d) { return patch_with(c, o, d, a64_set_adr); }

bool a64_put_word(mem::Buffer* code, uint32_t word) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; i++) bytes[i] = static_cast<uint8_t>(word >> (8 * i));
  return mem::buffer_append(code, bytes, 4);
}

bool a64_put_words(mem::Buffer* code, const uint32_t* words, uint32_t count) {
  // Room for the whole group is secured before the first word goes in, so a failed reservation
  // appends nothing. The 4ull keeps the byte count from overflowing 32 bits for a large count.
  if (code->capacity - code->length < 4ull * count && !mem::buffer_reserve(code, 1, 4ull * count)) return false;
  for (uint32_t i = 0; i < count; i++) {
    if (!a64_put_word(code, words[i])) return false;
  }
  return true;
}

}  // namespace a64
