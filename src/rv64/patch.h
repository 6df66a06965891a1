// RV64 constants and code patching: the shortest usual sequence that loads
// a 64-bit constant, and the routines that rewrite instructions already in
// a code buffer (branch, jal and auipc-pair offsets) or append words to it.
// Code buffers are byte Buffers holding little-endian u32 words at byte
// offsets. Every routine that fails returns false and leaves the buffer
// unchanged.
#pragma once

#include <cstdint>

#include "runtime/mem.h"
#include "rv64/encode.h"

namespace rv64 {

// Room for the longest constant sequence: lui, addiw and three slli/addi
// pairs.
inline constexpr uint32_t kLiMaxWords = 8;

// The words that leave `value` in rd, into out (room for kLiMaxWords); their
// number, 1 to 8.
uint32_t rv_li_words(RvReg rd, uint64_t value, RvWord out[kLiMaxWords]);

// Sets the offset of a branch word in place: fails unless the opcode is
// 0x63, off is even and -4096 <= off <= 4094.
bool rv_set_b_offset(RvWord* word, int64_t off);
// The same for a jal word: off even and -1,048,576 <= off <= 1,048,574.
bool rv_set_j_offset(RvWord* word, int64_t off);
// Whether `second` reads the register `first` writes and is a jalr, an
// integer or float load, or an addi: the second word of an auipc pair.
bool rv_pair_shares_reg(RvWord first, RvWord second);
// Sets the displacement of an auipc pair: first must be an auipc, the pair
// must share its register, -0x80000800 <= off <= 0x7FFFF7FF, and off even
// when second is a jalr.
bool rv_set_pair_offset(RvWord* first, RvWord* second, int64_t off);

// The word at byte pos; false when fewer than 4 bytes lie there.
bool rv_read_word(const mem::Buffer* code, uint64_t pos, RvWord* word);
bool rv_write_word(mem::Buffer* code, uint64_t pos, RvWord word);
// Read, set the branch (B) or jal (J) offset, write back.
bool rv_patch_branch(mem::Buffer* code, uint64_t pos, int64_t off);
bool rv_patch_jump(mem::Buffer* code, uint64_t pos, int64_t off);
// The auipc pair at pos and pos + 4 given the displacement from the auipc.
bool rv_patch_auipc_pair(mem::Buffer* code, uint64_t pos, int64_t off);

// Appends one word, or n words after one reservation; false when the buffer
// cannot grow.
bool rv_put_word(mem::Buffer* code, RvWord word);
bool rv_put_words(mem::Buffer* code, const RvWord* words, uint32_t n);

}  // namespace rv64
