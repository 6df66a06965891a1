// Texts of the parse error codes and the printing of lexer and parse errors.
#include "front/parse_errors.h"

#include "runtime/bufio.h"

namespace front {

namespace {

using mem::lit;

// The order test comes first so that e - s cannot wrap around. Offsets that are inverted or end
// past the text give an empty slice, which write_quoted_token shows as a bare pair of backquotes.
mem::Bytes token_text(mem::Bytes text, const TokenList* tokens, TokenIndex t) {
  uint32_t s = tokens->starts[t];
  uint32_t e = tokens->ends[t];
  if (e < s || e > text.len) return mem::Bytes{nullptr, 0};
  return mem::Bytes{text.ptr + s, e - s};
}

// Writes token t between backquotes, its bytes escaped.
void write_quoted_token(bufio::Writer* w, mem::Bytes text, const TokenList* tokens, TokenIndex t) {
  bufio::write(w, lit("`"));
  write_escaped(w, token_text(text, tokens, t), 0);
  bufio::write(w, lit("`"));
}

}  // namespace

// The cases are generated from the .def list, so two entries with the same number would not
// compile.
mem::Bytes parse_error_text(uint32_t code) {
  switch (code) {
#define PARSE_ERROR(name, number, text) \
  case number:                          \
    return lit(text);
#include "front/parse_errors.def"
  }
  return mem::Bytes{nullptr, 0};
}

void write_escaped(bufio::Writer* w, mem::Bytes bytes, int mode) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Bytes from run up to i are plain and not yet written. For the bytes a, tab, b the tab at i = 1
  // flushes "a", writes \x09 and sets run to 2; the write after the loop then sends "b".
  uint64_t run = 0;
  for (uint64_t i = 0; i < bytes.len; ++i) {
    uint8_t b = bytes.ptr[i];
    bool plain = b >= 32 && b <= 126 && !(mode == 1 && (b == '"' || b == '\\'));
    if (plain) continue;
    if (i > run) bufio::write(w, mem::Bytes{bytes.ptr + run, i - run});
    uint8_t esc[4] = {'\\', 'x', static_cast<uint8_t>(kHex[b >> 4]),
                      static_cast<uint8_t>(kHex[b & 15])};
    bufio::write(w, mem::Bytes{esc, 4});
    run = i + 1;
  }
  if (bytes.len > run) bufio::write(w, mem::Bytes{bytes.ptr + run, bytes.len - run});
}

void advance_line_cursor(LineCursor* c, mem::Bytes text, uint64_t offset) {
  if (offset <= c->scanned) return;
  // The scan stops at the end of the text, although scanned below still takes the full offset.
  uint64_t end = offset < text.len ? offset : text.len;
  for (uint64_t i = c->scanned; i < end; ++i) {
    if (text.ptr[i] == '\n') {
      c->line += 1;
      c->line_start = i + 1;
    }
  }
  c->scanned = offset;
}

void seek_line_cursor(LineCursor* c, mem::Bytes text, uint64_t offset) {
  if (offset >= c->scanned) {
    advance_line_cursor(c, text, offset);
    return;
  }
  // Nothing lies between line_start and the scanned end but the bytes of
  // one line, so only a position before line_start changes the line.
  if (offset < c->line_start) {
    for (uint64_t i = offset; i < c->line_start; ++i) {
      if (text.ptr[i] == '\n') c->line -= 1;
    }
    uint64_t start = offset;
    while (start > 0 && text.ptr[start - 1] != '\n') --start;
    c->line_start = start;
  }
  c->scanned = offset;
}

void write_location(bufio::Writer* w, LineCursor* c, mem::Bytes path, mem::Bytes text,
                    uint64_t offset) {
  // The cursor does not move back here, so offset must not lie before c->line_start, or the
  // unsigned column would wrap around. After a fall in position, call seek_line_cursor first.
  advance_line_cursor(c, text, offset);
  bufio::write(w, path);
  bufio::write(w, lit(":"));
  bufio::print_decimal_to(w, c->line);
  bufio::write(w, lit(":"));
  bufio::print_decimal_to(w, offset - c->line_start + 1);
  bufio::write(w, lit(": "));
}

void write_error_prefix(bufio::Writer* w, LineCursor* c, mem::Bytes path, mem::Bytes text,
                        uint64_t offset) {
  write_location(w, c, path, text, offset);
  bufio::write(w, lit("error: "));
}

void print_parse_error(bufio::Writer* w, mem::Bytes text, const TokenList* tokens, uint32_t code,
                       TokenIndex t) {
  mem::Bytes message = parse_error_text(code);
  // Codes 26 to 63 are whole messages, and for them t is not looked at.
  if (code >= kFirstMessageCode && code < kMessageCodesEnd) {
    bufio::write(w, message);
    return;
  }
  bufio::write(w, lit("expected "));
  bufio::write(w, message);
  bufio::write(w, lit(", found "));
  // The count is tested first, so that kinds is not read past its end.
  if (t >= tokens->count || tokens->kinds[t] == TokenKind::Eof) {
    bufio::write(w, lit("end of file"));
  } else {
    write_quoted_token(w, text, tokens, t);
  }
}

void print_parse_error(bufio::Writer* w, const uint8_t* text, const TokenList* tokens,
                       uint32_t code, TokenIndex t) {
  // With this length the bound check in token_text cannot fail, so the token offsets must really
  // belong to text.
  print_parse_error(w, mem::Bytes{text, UINT64_MAX}, tokens, code, t);
}

uint64_t next_err_token(const TokenKind* kinds, uint64_t from, uint64_t count) {
  while (from < count && kinds[from] != TokenKind::Err) from += 1;
  return from < count ? from : count;
}

// Each position is used as an index into kinds without a check.
uint64_t next_reported_error(const ParseErrors* errors, const TokenKind* kinds, uint64_t from) {
  while (from < errors->count && kinds[errors->positions[from]] == TokenKind::Err) from += 1;
  return from < errors->count ? from : errors->count;
}

// Merges two sequences, each with its own index. With Err tokens at 2 and 7 and parse errors at 2
// and 5, the lines come out for tokens 2, 5 and 7. The error positions must be in rising order,
// since the shared cursor only moves forward.
uint64_t print_parse_errors(bufio::Writer* w, mem::Bytes path, mem::Bytes text,
                            const TokenList* tokens, const ParseErrors* errors) {
  LineCursor cursor = line_cursor_fresh();
  uint64_t count = tokens->count;
  uint64_t t = next_err_token(tokens->kinds, 0, count);
  uint64_t e = next_reported_error(errors, tokens->kinds, 0);
  uint64_t lines = 0;
  while (t < count || e < errors->count) {
    // The two sides never name the same token, because next_reported_error has skipped errors at
    // Err tokens, so a strict comparison is enough.
    if (e >= errors->count || (t < count && t < errors->positions[e])) {
      write_error_prefix(w, &cursor, path, text, tokens->starts[t]);
      bufio::write(w, lit("invalid token "));
      write_quoted_token(w, text, tokens, static_cast<TokenIndex>(t));
      bufio::write(w, lit("\n"));
      t = next_err_token(tokens->kinds, t + 1, count);
    } else {
      TokenIndex at_tok = errors->positions[e];
      write_error_prefix(w, &cursor, path, text, tokens->starts[at_tok]);
      print_parse_error(w, text, tokens, errors->codes[e], at_tok);
      bufio::write(w, lit("\n"));
      e = next_reported_error(errors, tokens->kinds, e + 1);
    }
    lines += 1;
  }
  return lines;
}

}  // namespace front
