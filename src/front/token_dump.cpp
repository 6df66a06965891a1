/*
 * Prints a token list as text lines, writing directly into the Writer's buffer. lex_names_init
 * must run first: it builds the name cells and the escape table that print_tokens and
 * escape_token_text index without further checks. print_tokens reserves room before each piece, so
 * the formatting helpers need no bounds checks.
 */
#include "front/token_dump.h"

#include <cassert>
#include <cstring>

#include "runtime/fmt.h"
#include "runtime/io.h"

namespace front {

namespace {

const uint8_t kHexDigits[] = "0123456789abcdef";

// The line head (two offsets, blanks and a name cell) takes at most 37 bytes.
constexpr uint64_t kHeadRoom = 64;
// A chunk of 256 text bytes escapes to at most 1024 bytes.
constexpr uint64_t kChunk = 256;
constexpr uint64_t kChunkRoom = 1024;

}  // namespace

// Splits the blank-separated name text into cells numbered in order, so the names must stand in
// the order of the token kind values. "KwFn" fills bytes 1 to 4 between two blanks and gets length
// 6. The last name has no blank after it and is closed after the loop.
void lex_names_init(LexNames* names) {
  uint32_t kind = 0;
  uint32_t at = 1;
  names->name_cells[0][0] = ' ';
  for (uint64_t i = 0; i < kTokenKindNamesLength; i++) {
    char c = kTokenKindNames[i];
    if (c == ' ') {
      names->name_cells[kind][at] = ' ';
      names->name_lengths[kind] = static_cast<uint8_t>(at + 1);
      kind++;
      names->name_cells[kind][0] = ' ';
      at = 1;
      continue;
    }
    names->name_cells[kind][at++] = static_cast<uint8_t>(c);
  }
  names->name_cells[kind][at] = ' ';
  names->name_lengths[kind] = static_cast<uint8_t>(at + 1);
  for (uint32_t b = 0; b < 256; b++) names->escape[b] = (b < 33 || b >= 127 || b == '\\') ? 1 : 0;
}

// Digits come out lowest first and are then reversed: 305 is collected as 5, 0, 3. The do loop
// makes zero print as "0".
uint32_t format_u32(uint8_t* dst, uint32_t v) {
  uint8_t tmp[10];
  uint32_t n = 0;
  do {
    tmp[n++] = static_cast<uint8_t>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (uint32_t i = 0; i < n; i++) dst[i] = tmp[n - 1 - i];
  return n;
}

// A newline becomes \x0a and a blank \x20. The backslash is escaped too, as \x5c, so a literal one
// cannot be mistaken for an escape.
uint64_t escape_token_text(const LexNames* names, uint8_t* dst, const uint8_t* text, uint64_t from,
                           uint64_t to) {
  uint64_t out = 0;
  for (uint64_t i = from; i < to; i++) {
    uint8_t b = text[i];
    if (names->escape[b]) {
      dst[out] = '\\';
      dst[out + 1] = 'x';
      dst[out + 2] = kHexDigits[b >> 4];
      dst[out + 3] = kHexDigits[b & 15];
      out += 4;
    } else {
      dst[out++] = b;
    }
  }
  return out;
}

uint64_t print_tokens(const LexNames* names, const uint8_t* text, const TokenList* list, bufio::Writer* w) {
  assert(w->cap >= 2 * kChunkRoom);
  for (uint64_t i = 0; i < list->count; i++) {
    if (w->cap - w->len < kHeadRoom) bufio::flush(w);
    uint8_t* p = w->buf + w->len;
    uint32_t start = list->starts[i];
    uint32_t end = list->ends[i];
    p += format_u32(p, start);
    *p++ = ' ';
    p += format_u32(p, end);
    uint8_t kind = static_cast<uint8_t>(list->kinds[i]);
    // Copies the whole fixed-size cell but advances only by the name's length. The zero fill
    // behind it is overwritten by what follows, and the head room covers it.
    std::memcpy(p, names->name_cells[kind], kNameCellSize);
    p += names->name_lengths[kind];
    w->len = static_cast<uint64_t>(p - w->buf);
    for (uint64_t from = start; from < end; from += kChunk) {
      uint64_t to = end - from > kChunk ? from + kChunk : end;
      // The test is <= so that more than 1024 bytes are free: a chunk that escapes to the full
      // 1024 still leaves one byte for the newline.
      if (w->cap - w->len <= kChunkRoom) bufio::flush(w);
      w->len += escape_token_text(names, w->buf + w->len, text, from, to);
    }
    w->buf[w->len++] = '\n';
  }
  return list->count;
}

// For example, 123 prints as "12.3".
void print_tenths(uint64_t n) {
  uint8_t buf[fmt::DEC_DIGITS];
  io::print(fmt::dec(n / 10, buf));
  io::print(mem::lit("."));
  io::print(fmt::dec(n % 10, buf));
}

}  // namespace front
