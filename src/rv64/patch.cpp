/*
 * Builds and rewrites RV64 instruction words. The setters work on single words in memory: they
 * check opcode, parity and range, then replace only the immediate bits. The patchers wrap them in
 * a read and a write of the code buffer, so a refused offset stops the chain before anything is
 * stored. Appending goes through one routine that grows the buffer when needed, while constant
 * loading only fills the caller's array.
 */
#include "rv64/patch.h"

#include <bit>
#include <cstring>

namespace rv64 {

namespace {

// Bits of a word a patch keeps: branch (opcode, funct3, rs1, rs2), jal and
// auipc (opcode and rd), the second word of a pair (all but the immediate).
constexpr RvWord kBranchKeep = 0x01FFF07F;
constexpr RvWord kUpperKeep = 0x00000FFF;
constexpr RvWord kLowKeep = 0x000FFFFF;

uint32_t opcode_of(RvWord w) { return w & 0x7F; }
uint32_t rd_of(RvWord w) { return (w >> 7) & 0x1F; }
uint32_t rs1_of(RvWord w) { return (w >> 15) & 0x1F; }
uint32_t funct3_of(RvWord w) { return (w >> 12) & 7; }

// Compares by subtraction, since pos + 4 could wrap for a huge pos; the first test keeps length -
// pos from wrapping in turn.
bool holds_word(const mem::Buffer* code, uint64_t pos) { return pos <= code->length && code->length - pos >= 4; }

}  // namespace

// Peels 12-bit low parts off the top while the value needs more than 32
// bits, loads the 32-bit head with lui/addiw (or addi alone), then shifts
// and adds the parts back in reverse order.
uint32_t rv_li_words(RvReg rd, uint64_t value, RvWord out[kLiMaxWords]) {
  auto v = static_cast<int64_t>(value);
  int64_t lo[3] = {};
  uint32_t shift[3] = {};
  uint32_t parts = 0;
  while (v < INT32_MIN || v > INT32_MAX) {
    // rest has its low 12 bits clear, so each round shifts out at least 12 bits: 64 shrink to 52,
    // 40 and 28, and three parts are enough. For 0x80000000, lo is 0, the shift is 31 and v
    // becomes 1, which gives addi 1 and slli 31.
    lo[parts] = rv_sext12(v);
    // v - lo[parts] without signed overflow.
    auto rest = static_cast<int64_t>((static_cast<uint64_t>(v) + 0x800) & ~uint64_t{0xFFF});
    shift[parts] = static_cast<uint32_t>(std::countr_zero(static_cast<uint64_t>(rest)));
    v = rest >> shift[parts];
    parts++;
  }
  uint32_t n = 0;
  int64_t low = rv_sext12(v);
  auto hi = static_cast<uint32_t>(((v + 0x800) >> 12) & 0xFFFFF);
  if (hi != 0) {
    rv_lui(&out[n++], rd, hi);
    // addiw wraps at 32 bits, which addi would not: for 0x7FFFFFFF hi is 0x80000 and low is -1,
    // lui leaves 0xFFFFFFFF80000000, and only the 32-bit sum gives 0x7FFFFFFF.
    if (low != 0) rv_addiw(&out[n++], rd, rd, low);
  } else {
    rv_addi(&out[n++], rd, kZero, low);
  }
  for (uint32_t j = parts; j-- > 0;) {
    rv_slli(&out[n++], rd, rd, shift[j]);
    if (lo[j] != 0) rv_addi(&out[n++], rd, rd, lo[j]);
  }
  return n;
}

bool rv_set_b_offset(RvWord* word, int64_t off) {
  if (opcode_of(*word) != kOpBranch || off % 2 != 0 || off < -4096 || off > 4094) return false;
  *word = (*word & kBranchKeep) | rv_b_imm_bits(off);
  return true;
}

bool rv_set_j_offset(RvWord* word, int64_t off) {
  if (opcode_of(*word) != kOpJal || off % 2 != 0 || off < -1048576 || off > 1048574) return false;
  *word = (*word & kUpperKeep) | rv_j_imm_bits(off);
  return true;
}

bool rv_pair_shares_reg(RvWord first, RvWord second) {
  if (rs1_of(second) != rd_of(first)) return false;
  uint32_t op = opcode_of(second);
  // The accepted forms hold a 12-bit immediate in bits 20 to 31, so kLowKeep fits each of them;
  // stores split theirs and are refused.
  return op == kOpJalr || op == kOpLoad || op == kOpLoadFp || (op == kOpImm && funct3_of(second) == 0);
}

bool rv_set_pair_offset(RvWord* first, RvWord* second, int64_t off) {
  if (opcode_of(*first) != kOpAuipc || !rv_pair_shares_reg(*first, *second)) return false;
  if (off < -0x80000800LL || off > 0x7FFFF7FFLL) return false;
  if (opcode_of(*second) == kOpJalr && off % 2 != 0) return false;
  // The second word's 12 bits are sign-extended, so 0x800 is added to round the upper part: 0x1800
  // splits into 0x2000 and -0x800.
  auto upper = static_cast<RvWord>(static_cast<uint64_t>(off + 0x800) & 0xFFFFF000u);
  *first = (*first & kUpperKeep) | upper;
  *second = (*second & kLowKeep) | (static_cast<RvWord>(off) & 0xFFF) << 20;
  return true;
}

bool rv_read_word(const mem::Buffer* code, uint64_t pos, RvWord* word) {
  if (!holds_word(code, pos)) return false;
  std::memcpy(word, code->region.base + pos, 4);
  return true;
}

bool rv_write_word(mem::Buffer* code, uint64_t pos, RvWord word) {
  if (!holds_word(code, pos)) return false;
  std::memcpy(code->region.base + pos, &word, 4);
  return true;
}

bool rv_patch_branch(mem::Buffer* code, uint64_t pos, int64_t off) {
  RvWord w = 0;
  return rv_read_word(code, pos, &w) && rv_set_b_offset(&w, off) && rv_write_word(code, pos, w);
}

bool rv_patch_jump(mem::Buffer* code, uint64_t pos, int64_t off) {
  RvWord w = 0;
  return rv_read_word(code, pos, &w) && rv_set_j_offset(&w, off) && rv_write_word(code, pos, w);
}

bool rv_patch_auipc_pair(mem::Buffer* code, uint64_t pos, int64_t off) {
  RvWord first = 0, second = 0;
  // Both words are read and checked before either is written, so a pair is not left half patched.
  if (!rv_read_word(code, pos, &first) || !rv_read_word(code, pos + 4, &second)) return false;
  if (!rv_set_pair_offset(&first, &second, off)) return false;
  return rv_write_word(code, pos, first) && rv_write_word(code, pos + 4, second);
}

bool rv_put_word(mem::Buffer* code, RvWord word) { return rv_put_words(code, &word, 1); }

bool rv_put_words(mem::Buffer* code, const RvWord* words, uint32_t n) {
  if (n == 0) return true;
  uint64_t bytes = 4ull * n;
  if (code->capacity - code->length < bytes && !mem::buffer_reserve(code, 1, bytes)) return false;
  std::memcpy(code->region.base + code->length, words, bytes);
  code->length += bytes;
  return true;
}

}  // namespace rv64
