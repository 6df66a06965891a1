// Parse error codes, their texts, and the printing of lexer and parse errors
// as "<path>:<line>:<col>: error: <message>" lines. The line and column
// helpers here (LineCursor, write_location) serve every printer of source
// positions.
#pragma once

#include <cstdint>

#include "front/lexer.h"
#include "front/parse_tree.h"
#include "runtime/mem.h"

namespace bufio {
struct Writer;
}

namespace front {

enum class ParseErrorCode : uint32_t {
#define PARSE_ERROR(name, number, text) name = number,
#include "front/parse_errors.def"
};

// Codes kFirstMessageCode .. kMessageCodesEnd - 1 print as their text
// alone; every other code prints as "expected <text>, found <token>".
inline constexpr uint32_t kFirstMessageCode = 26;
inline constexpr uint32_t kMessageCodesEnd = 64;

// The code's text; the empty text for numbers without one.
mem::Bytes parse_error_text(uint32_t code);

// Writes bytes, each byte below 32 or above 126 as \xHH (lower-case hex);
// with mode 1 also the double quote and the backslash. Runs of plain bytes
// go out in one piece.
void write_escaped(bufio::Writer* w, mem::Bytes bytes, int mode);

inline void write_escaped(bufio::Writer* w, const uint8_t* bytes, uint64_t len, int mode) {
  write_escaped(w, mem::Bytes{bytes, len}, mode);
}

// A forward-only line counter over one text: a printer that reports several
// positions in increasing order scans the text once in total.
struct LineCursor {
  uint64_t line;        // 1-based line of line_start
  uint64_t line_start;  // byte offset where that line begins
  uint64_t scanned;     // offset up to which the text has been scanned
};

inline LineCursor line_cursor_fresh() { return LineCursor{1, 0, 0}; }

// Scans from c->scanned up to `offset`, counting line feeds; nothing happens
// when offset is not beyond c->scanned.
void advance_line_cursor(LineCursor* c, mem::Bytes text, uint64_t offset);

// Moves the cursor to `offset` in either direction: forward as
// advance_line_cursor, back by scanning only the bytes between, so that a
// printer whose positions mostly rise but sometimes fall (one function's
// lines in evaluation order) pays for the distance, not for the whole text.
void seek_line_cursor(LineCursor* c, mem::Bytes text, uint64_t offset);

// Advances the cursor to `offset`, then writes "path:line:col: " (column =
// offset - line_start + 1, counting bytes). The path is written unescaped.
void write_location(bufio::Writer* w, LineCursor* c, mem::Bytes path, mem::Bytes text,
                    uint64_t offset);

inline void write_location(bufio::Writer* w, LineCursor* c, const uint8_t* path, uint64_t path_len,
                           const uint8_t* text, uint64_t offset) {
  // The cursor only scans up to `offset`, so the text's length is not needed.
  write_location(w, c, mem::Bytes{path, path_len}, mem::Bytes{text, offset}, offset);
}

// write_location followed by "error: ".
void write_error_prefix(bufio::Writer* w, LineCursor* c, mem::Bytes path, mem::Bytes text,
                        uint64_t offset);

inline void write_error_prefix(bufio::Writer* w, LineCursor* c, const uint8_t* path,
                               uint64_t path_len, const uint8_t* text, uint64_t offset) {
  write_error_prefix(w, c, mem::Bytes{path, path_len}, mem::Bytes{text, offset}, offset);
}

// The message of one parse error at token t, without position or line end.
void print_parse_error(bufio::Writer* w, mem::Bytes text, const TokenList* tokens, uint32_t code,
                       TokenIndex t);

// The same for a text whose length the caller does not pass: token t's
// bytes are read from its start and end offsets.
void print_parse_error(bufio::Writer* w, const uint8_t* text, const TokenList* tokens,
                       uint32_t code, TokenIndex t);

// First index at or after `from` whose kind is Err; `count` when none.
uint64_t next_err_token(const TokenKind* kinds, uint64_t from, uint64_t count);

// First error index at or after `from` whose token is not an Err token;
// errors->count when none.
uint64_t next_reported_error(const ParseErrors* errors, const TokenKind* kinds, uint64_t from);

// Prints all lexer errors ("invalid token `...`") and parse errors of one
// file merged in token order, one line each. A parse error at an Err token
// is not printed (the invalid-token line stands for it). Returns the number
// of lines printed.
uint64_t print_parse_errors(bufio::Writer* w, mem::Bytes path, mem::Bytes text,
                            const TokenList* tokens, const ParseErrors* errors);
inline uint64_t print_parse_errors(bufio::Writer* w, const uint8_t* path, uint64_t path_len,
                                   const uint8_t* text, uint64_t text_len,
                                   const TokenList* tokens, const ParseErrors* errors) {
  return print_parse_errors(w, mem::Bytes{path, path_len}, mem::Bytes{text, text_len}, tokens,
                            errors);
}

}  // namespace front
