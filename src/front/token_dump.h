// The token dump of the `lex` command: one line per token with its byte
// offsets, kind name and escaped text, formatted straight into a Writer's
// buffer.
#pragma once

#include <cstdint>

#include "front/lexer.h"
#include "runtime/bufio.h"

namespace front {

// Bytes of one name cell: a blank, the kind name, a blank, zero fill.
inline constexpr uint32_t kNameCellSize = 16;

// Tables of the dump, built by lex_names_init into an all-zero record.
struct LexNames {
  uint8_t name_cells[kTokenKindCount][kNameCellSize];  // " KwFn ", zero filled
  uint8_t name_lengths[kTokenKindCount];               // name length + 2
  uint8_t escape[256];  // 1 for bytes below 33, from 127 on, and the backslash
};

// Fills the name cells from the kind-name text and the escape table.
void lex_names_init(LexNames* names);

// Writes v in decimal at dst (at most 10 bytes); returns the digit count.
uint32_t format_u32(uint8_t* dst, uint32_t v);

// Writes text[from..to) at dst, every byte with its escape entry set as \xHH
// (lower-case hex); returns the bytes written (at most 4 x (to - from)).
uint64_t escape_token_text(const LexNames* names, uint8_t* dst, const uint8_t* text, uint64_t from,
                           uint64_t to);

// Writes one line per token ("start end Kind text") into the writer's buffer,
// flushing when it runs short; the final flush is the caller's. The writer's
// buffer must hold at least 2048 bytes. Returns the number of tokens printed.
uint64_t print_tokens(const LexNames* names, const uint8_t* text, const TokenList* list, bufio::Writer* w);

// Writes n / 10, ".", n % 10 to standard output (a number kept in tenths).
void print_tenths(uint64_t n);

}  // namespace front
