// The fuzz mutator of `fuzz-tree`: reproducible damaged variants of a valid
// tree stream. A variant is either byte noise (bit flips, inserted, deleted
// and duplicated runs, boundary numbers, truncation) or a structure-aware
// edit of the fields the reader and validator check: positions, flags,
// texts, child references, kinds and ids, found once through a FuzzIndex of
// the unmutated stream. An xorshift64* generator makes a run reproducible:
// the same input and seed give the same variants.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace tree {

// The offsets of the mutable fields of one stream. Eight u32 arrays of one
// capacity (the stream length / 4 + 16: a node record is at least 38
// bytes, so no array can need more) in one arena; an array takes entries
// only while its count is below the capacity.
struct FuzzIndex {
  mem::Arena arena;
  uint64_t capacity;
  // Four per node: start line, start column, end line, end column.
  uint32_t* positions;
  uint32_t* flags;
  // Texts and child lists are kept only when they lie inside the stream,
  // so that no edit reaches past the variant.
  uint32_t* text_starts;
  uint32_t* text_lengths;
  uint32_t* child_starts;
  uint32_t* child_counts;
  uint32_t* kinds;
  // The offset of each node record, which is the offset of its id.
  uint32_t* node_starts;
  uint64_t position_count;
  uint64_t flag_count;
  uint64_t text_count;
  uint64_t child_list_count;
  uint64_t kind_count;
  uint64_t node_count;
};

// Seeds the generator; every seed gives a nonzero state.
void fuzz_rng_init(uint64_t* state, uint64_t seed);

// The next value of the generator.
uint64_t fuzz_next(uint64_t* state);

// A draw below n; 0 without drawing for n = 0.
uint64_t fuzz_below(uint64_t* state, uint64_t n);

// Fills a zeroed index from the stream's bytes, walking the layout as far
// as it holds. False only when its arena cannot be reserved.
bool fuzz_index_stream(FuzzIndex* index, const uint8_t* bytes, uint64_t length);

void fuzz_index_free(FuzzIndex* index);

// Writes one variant of `input` (the bytes the index was built from) into
// `output` (capacity at least the input length) and returns its length.
uint64_t fuzz_mutate_stream(const FuzzIndex* index, const uint8_t* input, uint64_t length, uint8_t* output,
                            uint64_t capacity, uint64_t* state);

// The byte-level half: 1 to 4 byte operations on a copy of the input.
uint64_t fuzz_mutate_bytes(const uint8_t* input, uint64_t length, uint8_t* output, uint64_t capacity,
                           uint64_t* state);

}  // namespace tree
