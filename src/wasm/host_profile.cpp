// Parser of the host-profile text (format in host_profile.h).
#include "wasm/host_profile.h"

#include "runtime/fmt.h"
#include "runtime/io.h"

namespace wasm {

namespace {

using mem::Bytes;
using mem::lit;

// One line of the profile: its bytes without the line end, where it starts
// in the text, and its 1-based number.
struct Line {
  Bytes bytes;
  uint64_t offset;
  uint64_t number;
};

// Reads the words of one line in order.
struct WordCursor {
  const Line* line;
  uint64_t pos;  // offset within the line of the next byte to look at
};

// One word of a line. For a missing word `found` is false and `column` is the
// line length plus 1, the place where the word was expected.
struct Word {
  Bytes text;
  uint64_t offset;  // offset of the word in the whole profile text
  uint64_t column;  // 1-based byte column within the line
  bool found;
};

bool is_blank(uint8_t b) { return b == ' ' || b == '\t'; }

Word next_word(WordCursor* c) {
  const Bytes& s = c->line->bytes;
  while (c->pos < s.len && is_blank(s.ptr[c->pos])) c->pos++;
  if (c->pos == s.len) return Word{Bytes{nullptr, 0}, 0, s.len + 1, false};
  uint64_t start = c->pos;
  while (c->pos < s.len && !is_blank(s.ptr[c->pos])) c->pos++;
  return Word{Bytes{s.ptr + start, c->pos - start}, c->line->offset + start, start + 1, true};
}

bool is_letter(uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }

// A name: a non-empty word of ASCII letters, digits and `_` that does not
// start with a digit.
bool is_name(Bytes w) {
  if (w.len == 0 || is_digit(w.ptr[0])) return false;
  for (uint64_t i = 0; i < w.len; i++) {
    uint8_t b = w.ptr[i];
    if (!is_letter(b) && !is_digit(b) && b != '_') return false;
  }
  return true;
}

bool has_upper(Bytes w) {
  for (uint64_t i = 0; i < w.len; i++) {
    if (w.ptr[i] >= 'A' && w.ptr[i] <= 'Z') return true;
  }
  return false;
}

// The value-type byte of a type word, or 0 when the word is no type.
uint8_t valtype_of(Bytes w) {
  if (mem::eq(w, lit("i32"))) return kValI32;
  if (mem::eq(w, lit("i64"))) return kValI64;
  if (mem::eq(w, lit("f32"))) return kValF32;
  if (mem::eq(w, lit("f64"))) return kValF64;
  return 0;
}

// A page count: 1 to 15 decimal digits (2^48 has 15), value 1 to 2^48.
bool parse_page_count(Bytes w, uint64_t* out) {
  if (w.len == 0 || w.len > 15) return false;
  uint64_t v = 0;
  for (uint64_t i = 0; i < w.len; i++) {
    if (!is_digit(w.ptr[i])) return false;
    v = v * 10 + (w.ptr[i] - '0');
  }
  if (v == 0 || v > kMaxProfilePages) return false;
  *out = v;
  return true;
}

void message_append(HostProfileError* err, Bytes s) {
  if (!mem::buffer_append(&err->message, s.ptr, s.len)) err->out_of_memory = 1;
}

// The user's word between backticks; bytes outside 33..126 as \xHH.
void message_quote(HostProfileError* err, Bytes w) {
  static constexpr char kHex[] = "0123456789abcdef";
  message_append(err, lit("`"));
  for (uint64_t i = 0; i < w.len; i++) {
    uint8_t b = w.ptr[i];
    if (b >= 33 && b <= 126) {
      if (!mem::buffer_push_byte(&err->message, b)) err->out_of_memory = 1;
      continue;
    }
    uint8_t esc[4] = {'\\', 'x', static_cast<uint8_t>(kHex[b >> 4]),
                      static_cast<uint8_t>(kHex[b & 15])};
    message_append(err, Bytes{esc, 4});
  }
  message_append(err, lit("`"));
}

// Records the error at (line, column): `before`, the quoted word when one is
// given, `after`, and the line number `on_line` when it is not 0. Returns the
// parse result: 1, or 2 when the message could not be built.
uint32_t report(HostProfileError* err, uint64_t line, uint64_t column, Bytes before,
                const Bytes* word, Bytes after, uint64_t on_line) {
  err->line = line;
  err->column = column;
  message_append(err, before);
  if (word != nullptr) message_quote(err, *word);
  message_append(err, after);
  if (on_line != 0) {
    uint8_t digits[fmt::DEC_DIGITS];
    message_append(err, fmt::dec(on_line, digits));
  }
  return err->out_of_memory ? 2 : 1;
}

// An error with a fixed text at the word (or at the end of the line).
uint32_t report_at(HostProfileError* err, const Line& line, const Word& at, Bytes text) {
  return report(err, line.number, at.column, text, nullptr, Bytes{nullptr, 0}, 0);
}

// An error whose text quotes the offending word.
uint32_t report_word(HostProfileError* err, const Line& line, const Word& at, Bytes before,
                     Bytes after) {
  return report(err, line.number, at.column, before, &at.text, after, 0);
}

uint32_t report_not_a_name(HostProfileError* err, const Line& line, const Word& at) {
  return report_word(
      err, line, at, lit(""),
      lit(" is not a name; a name is letters, digits and `_` and does not start with a digit"));
}

// profile_check_line_end: a further word on the line is an error.
uint32_t check_line_end(HostProfileError* err, WordCursor* c) {
  Word w = next_word(c);
  if (!w.found) return 0;
  return report_word(err, *c->line, w, lit("unexpected "), lit(" at the end of the line"));
}

// module <name>
uint32_t module_directive(HostProfile* hp, HostProfileError* err, WordCursor* c) {
  const Line& line = *c->line;
  Word name = next_word(c);
  if (!name.found) return report_at(err, line, name, lit("expected the module name"));
  if (!is_name(name.text)) return report_not_a_name(err, line, name);
  if (has_upper(name.text)) {
    return report_word(err, line, name, lit(""),
                       lit(" is not a module name; a module name is lowercase letters, digits "
                           "and `_` and does not start with a digit"));
  }
  if (mem::eq(name.text, lit("wasm"))) {
    return report_at(err, line, name,
                     lit("the module name `wasm` is reserved for the intrinsics of the compiler"));
  }
  hp->module = name.text;
  hp->module_line = line.number;
  return check_line_end(err, c);
}

// func <name> <type>... > [<type>]
uint32_t func_directive(HostProfile* hp, HostProfileError* err, WordCursor* c) {
  const Line& line = *c->line;
  Word name = next_word(c);
  if (!name.found) return report_at(err, line, name, lit("expected the function name"));
  if (!is_name(name.text)) return report_not_a_name(err, line, name);
  uint64_t earlier = profile_find_function(hp, name.text);
  if (earlier < hp->functions.length) {
    uint64_t earlier_line = mem::buffer_u32s(&hp->functions).ptr[earlier + kFnLine];
    return report(err, line.number, name.column, lit("the function "), &name.text,
                  lit(" is already listed on line "), earlier_line);
  }

  // The whole type as it will be stored: lead, count, parameters, result count
  // and result.
  uint8_t type[3 + kMaxHostParams + 1];
  uint32_t params = 0;
  uint32_t results = 0;
  uint8_t result = 0;
  bool arrow = false;
  for (Word w = next_word(c); w.found; w = next_word(c)) {
    if (!arrow && mem::eq(w.text, lit(">"))) {
      arrow = true;
      continue;
    }
    uint8_t t = valtype_of(w.text);
    if (t == 0) {
      return report_word(err, line, w, lit("unknown type "),
                         lit("; the types are i32, i64, f32 and f64"));
    }
    if (!arrow) {
      if (params == kMaxHostParams) {
        return report_at(err, line, w, lit("a host function takes at most 100 parameters"));
      }
      type[2 + params] = t;
      params++;
    } else {
      if (results == 1) {
        return report_at(err, line, w, lit("a host function returns at most one value"));
      }
      result = t;
      results = 1;
    }
  }
  if (!arrow) {
    Word end{Bytes{nullptr, 0}, 0, line.bytes.len + 1, false};
    return report_at(err, line, end, lit("expected `>` after the parameters"));
  }

  type[0] = kFuncTypeLead;
  type[1] = static_cast<uint8_t>(params);
  uint64_t type_len = 2 + params;
  type[type_len++] = static_cast<uint8_t>(results);
  if (results == 1) type[type_len++] = result;

  uint64_t type_offset = hp->types.length;
  if (!mem::buffer_append(&hp->types, type, type_len)) return 2;
  uint32_t entry[kFnEntryWords];
  entry[kFnNameOffset] = static_cast<uint32_t>(name.offset);
  entry[kFnNameLength] = static_cast<uint32_t>(name.text.len);
  entry[kFnTypeOffset] = static_cast<uint32_t>(type_offset);
  entry[kFnTypeLength] = static_cast<uint32_t>(type_len);
  entry[kFnLine] = static_cast<uint32_t>(line.number);
  if (!mem::buffer_reserve(&hp->functions, 4, kFnEntryWords)) return 2;
  for (uint32_t v : entry) mem::buffer_push_u32(&hp->functions, v);
  return 0;
}

// memory shared | memory unshared | memory max <pages>
uint32_t memory_directive(HostProfile* hp, HostProfileError* err, WordCursor* c) {
  const Line& line = *c->line;
  Word w = next_word(c);
  if (!w.found) return report_at(err, line, w, lit("expected `shared`, `unshared` or `max <pages>`"));
  bool shared = mem::eq(w.text, lit("shared"));
  if (shared || mem::eq(w.text, lit("unshared"))) {
    if (hp->sharing_line != 0) {
      return report(err, line.number, w.column, lit("the memory sharing is already given on line "),
                    nullptr, Bytes{nullptr, 0}, hp->sharing_line);
    }
    hp->memory_mode = shared ? kMemoryShared : kMemoryUnshared;
    hp->sharing_line = line.number;
    return check_line_end(err, c);
  }
  if (!mem::eq(w.text, lit("max"))) {
    return report_word(err, line, w, lit("unknown memory attribute "),
                       lit("; the attributes are `shared`, `unshared` and `max <pages>`"));
  }
  if (hp->max_line != 0) {
    return report(err, line.number, w.column, lit("the memory maximum is already given on line "),
                  nullptr, Bytes{nullptr, 0}, hp->max_line);
  }
  Word count = next_word(c);
  if (!count.found) return report_at(err, line, count, lit("expected the page count"));
  uint64_t pages = 0;
  if (!parse_page_count(count.text, &pages)) {
    return report_at(err, line, count, lit("the page count is a number from 1 to 281474976710656"));
  }
  hp->max_pages = pages;
  hp->max_line = line.number;
  return check_line_end(err, c);
}

// profile_line: one line; 0 when it is valid or blank.
uint32_t profile_line(HostProfile* hp, HostProfileError* err, const Line& line) {
  WordCursor c{&line, 0};
  Word first = next_word(&c);
  if (!first.found) return 0;
  bool is_module = mem::eq(first.text, lit("module"));
  if (hp->module_line == 0) {
    if (!is_module) return report_at(err, line, first, lit("the profile starts with `module <name>`"));
    return module_directive(hp, err, &c);
  }
  if (is_module) {
    return report(err, line.number, first.column, lit("the module is already named on line "),
                  nullptr, Bytes{nullptr, 0}, hp->module_line);
  }
  if (mem::eq(first.text, lit("func"))) return func_directive(hp, err, &c);
  if (mem::eq(first.text, lit("memory"))) return memory_directive(hp, err, &c);
  return report_word(err, line, first, lit("unknown directive "),
                     lit("; the directives are `module`, `func` and `memory`"));
}

}  // namespace

uint32_t parse_host_profile(Bytes text, HostProfile* hp, HostProfileError* err) {
  hp->text = text;
  hp->module = Bytes{nullptr, 0};
  hp->memory_mode = kMemoryNotStated;
  hp->max_pages = ~0ull;
  hp->module_line = 0;
  hp->sharing_line = 0;
  hp->max_line = 0;
  err->line = 0;
  err->column = 0;
  err->out_of_memory = 0;
  if (!mem::buffer_init(&hp->functions, 4, 16)) return 2;
  if (!mem::buffer_init(&hp->types, 1, 64)) return 2;
  if (!mem::buffer_init(&err->message, 1, 128)) return 2;

  if (text.len >= 3 && text.ptr[0] == 0xEF && text.ptr[1] == 0xBB && text.ptr[2] == 0xBF) {
    return report(err, 1, 1,
                  lit("the profile starts with a UTF-8 byte order mark; save it without one"),
                  nullptr, Bytes{nullptr, 0}, 0);
  }

  uint64_t start = 0;
  for (uint64_t number = 1;; number++) {
    uint64_t end = start;
    while (end < text.len && text.ptr[end] != '\n') end++;
    uint64_t stop = end;
    // A CR before the LF, or at the very end of the text, ends the line too.
    if (stop > start && text.ptr[stop - 1] == '\r') stop--;
    Line line{Bytes{text.ptr + start, stop - start}, start, number};
    uint32_t status = profile_line(hp, err, line);
    if (status != 0) return status;
    if (end == text.len) break;
    start = end + 1;
  }

  if (hp->module_line != 0) return 0;
  return report(err, 0, 0, lit("the host profile is empty; it starts with `module <name>`"),
                nullptr, Bytes{nullptr, 0}, 0);
}

void host_profile_free(HostProfile* hp, HostProfileError* err) {
  mem::buffer_release(&hp->functions);
  mem::buffer_release(&hp->types);
  mem::buffer_release(&err->message);
}

void print_host_profile_error(Bytes path, const HostProfileError* err) {
  io::eprint(path);
  if (err->line != 0) {
    uint8_t digits[fmt::DEC_DIGITS];
    io::eprint(lit(":"));
    io::eprint(fmt::dec(err->line, digits));
    io::eprint(lit(":"));
    io::eprint(fmt::dec(err->column, digits));
  }
  io::eprint(lit(": error: "));
  io::eprint(mem::buffer_bytes(&err->message));
  io::eprint(lit("\n"));
}

uint64_t profile_find_function(const HostProfile* hp, Bytes name) {
  mem::U32s words = mem::buffer_u32s(&hp->functions);
  for (uint64_t i = 0; i + kFnEntryWords <= words.len; i += kFnEntryWords) {
    Bytes listed{hp->text.ptr + words.ptr[i + kFnNameOffset], words.ptr[i + kFnNameLength]};
    if (mem::eq(listed, name)) return i;
  }
  return words.len;
}

bool profile_function_type(const HostProfile* hp, Bytes name, Bytes* out) {
  uint64_t i = profile_find_function(hp, name);
  mem::U32s words = mem::buffer_u32s(&hp->functions);
  if (i >= words.len) {
    *out = Bytes{nullptr, 0};
    return false;
  }
  const uint8_t* types = hp->types.region.base;
  *out = Bytes{types + words.ptr[i + kFnTypeOffset], words.ptr[i + kFnTypeLength]};
  return true;
}

Bytes profile_valtype_name(uint8_t t) {
  switch (t) {
    case kValI32:
      return lit("i32");
    case kValI64:
      return lit("i64");
    case kValF32:
      return lit("f32");
    default:
      return lit("f64");
  }
}

}  // namespace wasm
