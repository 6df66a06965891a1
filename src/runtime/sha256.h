// SHA-256 (FIPS 180-4) over byte strings, incrementally or in one call.
// Used for the build id of coverage builds and macOS code signatures.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace sha256 {

inline constexpr uint64_t DIGEST_SIZE = 32;
inline constexpr uint64_t BLOCK_SIZE = 64;
// Offset of the 64-bit bit length in the last block.
inline constexpr uint64_t LENGTH_OFFSET = 56;

struct State {
  uint32_t h[8];       // running hash value
  uint32_t k[64];      // round constants, loaded by init
  uint8_t block[64];   // partly filled input block
  uint64_t filled;     // bytes held in block (0..63 between calls)
  uint64_t length;     // total bytes added so far
};
static_assert(sizeof(State) == 368);

// Starts a new digest: initial hash value, round constants, empty block.
void init(State* s);

// Adds bytes; whole blocks are compressed straight from `data`.
void update(State* s, mem::Bytes data);

// Pads, compresses the last block(s) and writes the 32-byte digest.
void finish(State* s, uint8_t (&digest)[DIGEST_SIZE]);

// init, one update, finish.
void sha256(mem::Bytes data, uint8_t (&digest)[DIGEST_SIZE]);

}  // namespace sha256
