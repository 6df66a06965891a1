// The byte-at-a-time token scanner behind both lexers: `lex_scalar` runs it
// over a whole text, and the block lexer hands it every stretch its bit masks
// cannot describe (literals, comments, floats, odd bytes).
#pragma once

#include <cstdint>

#include "front/lexer.h"

namespace front {

// Where a scan stopped: the offset of the next unread byte (always a token
// boundary), the number of tokens stored, and whether the NUL at the text's
// end was reached (then no further token follows; Eof is not yet stored).
struct ScanStop {
  uint64_t pos;
  uint64_t count;
  bool finished;
};

// Whether `list` can take the tokens of a text of len bytes: offsets are
// 32-bit, and every token but Eof covers at least one byte, so len + 1
// entries always suffice.
inline bool lex_arrays_fit(uint64_t len, const TokenList* list) {
  if (len >= (uint64_t{1} << 32)) return false;
  return list->kinds_capacity >= len + 1 && list->starts_capacity >= len + 1 && list->ends_capacity >= len + 1;
}

// Appends Eof at (len, len) after `count` tokens and sets the list's count.
inline void finish_tokens(uint64_t len, uint64_t count, TokenList* list) {
  list->kinds[count] = TokenKind::Eof;
  list->starts[count] = static_cast<uint32_t>(len);
  list->ends[count] = static_cast<uint32_t>(len);
  list->count = count + 1;
}

// The end of the number token that starts with the digit at text[i], and
// its kind (Int, Float or Err).
uint64_t scan_number(const LexTables* tables, const uint8_t* text, uint64_t i, TokenKind* kind);

// Scans tokens of text[0..len) from offset `pos`, storing them from index
// `count` on, and stops at the first token boundary at or after `stop` or at
// the end of the text. The arrays of `list` must hold one entry per byte
// scanned past `pos` (a token covers at least one byte).
ScanStop scan_tokens(const LexTables* tables, const uint8_t* text, uint64_t len, uint64_t pos, uint64_t count,
                     uint64_t stop, TokenList* list);

}  // namespace front
