/*
 * Turns source text into parallel arrays of token kinds, start offsets and end offsets.
 * lex_tables_init must run first: it builds the byte classes, operator forms and keyword hash that
 * the scanner uses to decide on each byte. The scanner mostly works without bounds checks, relying
 * on a NUL and readable padding after the text and on arrays large enough for the tokens.
 * Malformed input does not stop it but becomes Err tokens. The token arrays live in an arena and
 * can be packed down once the count is known.
 */
#include "front/lexer.h"

#include <cstring>

#include "front/lexer_scan.h"
#include "runtime/mem.h"

namespace front {

namespace {

using mem::load_u64;

// Indexed by the numeric value of a kind, so the rows of the .def file must be in the order of the
// enum.
const char* const kTokenNames[kTokenKindCount] = {
#define TOKEN(name, spelling) #name,
#include "front/token_kinds.def"
};

const char* const kTokenSpellings[kTokenKindCount] = {
#define TOKEN(name, spelling) spelling,
#include "front/token_kinds.def"
};

// The characters that are tokens on their own, in the order their tables are
// filled. Operator characters ("/" first) also get their two- and three-byte
// forms.
struct OperatorRow {
  uint8_t c;
  TokenKind alone;
  TokenKind then_eq;
  TokenKind doubled;
  TokenKind doubled_eq;
};

// Marks a form that does not exist. The scanner takes a non-zero table entry as an existing form,
// so this kind has to have the value 0.
constexpr TokenKind kNone = TokenKind::Eof;

// "/" doubled starts a comment: its op_double entry is the marker 255.
constexpr uint8_t kCommentMarker = 255;

// The slash is not listed, because its doubled form starts a comment and is no token kind.
// lex_tables_init sets it up by hand.
const OperatorRow kOperators[] = {
    {'.', TokenKind::Dot, kNone, TokenKind::DotDot, TokenKind::DotDotEq},
    {':', TokenKind::Colon, TokenKind::ColonEq, TokenKind::ColonColon, kNone},
    {'+', TokenKind::Plus, TokenKind::PlusEq, kNone, kNone},
    {'-', TokenKind::Minus, TokenKind::MinusEq, kNone, kNone},
    {'*', TokenKind::Star, TokenKind::StarEq, kNone, kNone},
    {'%', TokenKind::Percent, TokenKind::PercentEq, kNone, kNone},
    {'&', TokenKind::Amp, TokenKind::AmpEq, TokenKind::AmpAmp, kNone},
    {'|', TokenKind::Pipe, TokenKind::PipeEq, TokenKind::PipePipe, kNone},
    {'^', TokenKind::Caret, TokenKind::CaretEq, kNone, kNone},
    {'!', TokenKind::Bang, TokenKind::BangEq, kNone, kNone},
    {'=', TokenKind::Eq, TokenKind::EqEq, kNone, kNone},
    {'<', TokenKind::Lt, TokenKind::LtEq, TokenKind::Shl, TokenKind::ShlEq},
    {'>', TokenKind::Gt, TokenKind::GtEq, TokenKind::Shr, TokenKind::ShrEq},
};

const struct {
  uint8_t c;
  TokenKind kind;
} kSingles[] = {
    {'(', TokenKind::LParen}, {')', TokenKind::RParen},   {'[', TokenKind::LBrack},
    {']', TokenKind::RBrack}, {'{', TokenKind::LBrace},   {'}', TokenKind::RBrace},
    {',', TokenKind::Comma},  {';', TokenKind::Semi},     {'@', TokenKind::At},
    {'$', TokenKind::Dollar}, {'?', TokenKind::Question}, {'~', TokenKind::Tilde},
};

inline uint8_t k8(TokenKind k) { return static_cast<uint8_t>(k); }

// Keeps the top 6 bits of the product, which gives a slot from 0 to 63. The multiplier must send
// each keyword to a slot of its own, since the table has no way to resolve a collision.
inline uint32_t keyword_slot(uint64_t word) {
  return static_cast<uint32_t>((word * kKeywordHashMul) >> 58);
}

uint16_t flags_of(uint32_t b) {
  uint16_t f = 0;
  bool upper = b >= 'A' && b <= 'Z';
  bool lower = b >= 'a' && b <= 'z';
  bool digit = b >= '0' && b <= '9';
  if (upper || lower || b == '_') f |= kByteIdentStart | kByteIdentContinue;
  if (digit) f |= kByteIdentContinue | kByteDigit;
  if (digit || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F')) f |= kByteHexDigit;
  if (b == '\t' || b == '\n' || b == '\r' || b == ' ') f |= kByteBlank;
  // Text is tab, line feed, carriage return and printable ASCII. NUL, other control bytes, 0x7F
  // and everything from 0x80 up are flagged as not text.
  bool text = b == '\t' || b == '\n' || b == '\r' || (b >= 0x20 && b <= 0x7E);
  if (!text) f |= kByteNotText;
  return f;
}

}  // namespace

const char* token_kind_name(TokenKind kind) {
  return kTokenNames[static_cast<uint8_t>(kind)];
}

const char* token_kind_spelling(TokenKind kind) {
  return kTokenSpellings[static_cast<uint8_t>(kind)];
}

// The order of the steps matters: the byte classes at the end are derived from the finished flags
// and operator tables. Keyword slots that no keyword hashes to are not written, so the tables must
// arrive zeroed; a zero word matches no identifier.
void lex_tables_init(LexTables* t) {
  for (uint32_t b = 0; b < 256; b++) t->byte_flags[b] = flags_of(b);
  t->byte_flags['"'] = kByteQuote | kByteLiteralStop;
  t->byte_flags['\''] = kByteQuote | kByteLiteralStop;
  t->byte_flags['\n'] |= kByteLiteralStop;
  t->byte_flags['\\'] |= kByteLiteralStop;

  t->byte_flags['/'] |= kByteSingleToken | kByteOperator;
  t->op_single['/'] = k8(TokenKind::Slash);
  t->op_eq['/'] = k8(TokenKind::SlashEq);
  t->op_double['/'] = kCommentMarker;
  for (const auto& s : kSingles) {
    t->byte_flags[s.c] |= kByteSingleToken;
    t->op_single[s.c] = k8(s.kind);
  }
  for (const OperatorRow& r : kOperators) {
    t->byte_flags[r.c] |= kByteSingleToken | kByteOperator;
    t->op_single[r.c] = k8(r.alone);
    t->op_eq[r.c] = k8(r.then_eq);
    t->op_double[r.c] = k8(r.doubled);
    t->op_double_eq[r.c] = k8(r.doubled_eq);
  }

  for (uint32_t k = k8(kFirstKeyword); k <= k8(kLastKeyword); k++) {
    const char* s = kTokenSpellings[k];
    uint64_t word = 0;
    // Packs the spelling with its first character in the lowest byte, so the letters `if` become
    // 0x6669. This has to match the masked word that scan_tokens loads from the text.
    for (uint32_t i = 0; s[i] != 0; i++) word |= static_cast<uint64_t>(static_cast<uint8_t>(s[i])) << (8 * i);
    uint32_t slot = keyword_slot(word);
    t->keyword_words[slot] = word;
    t->keyword_kinds[slot] = k;
  }

  for (uint32_t n = 0; n < 16; n++) {
    // Entry n keeps the low n bytes: for n = 2 the mask is 0xFFFF. Entries 0 and 8 to 15 keep the
    // whole word, which also avoids a shift by 64 bits.
    t->load_masks[n] = (n >= 1 && n <= 7) ? (uint64_t{1} << (8 * n)) - 1 : ~uint64_t{0};
  }

  for (uint32_t b = 0; b < 256; b++) {
    uint16_t f = t->byte_flags[b];
    uint8_t cls;
    // The first matching test wins, and the order counts. Operator bytes also carry the
    // single-token flag, so they must be tested before it or their longer forms would never be
    // tried.
    if (f & kByteBlank) {
      cls = kClassBlank;
    } else if (f & kByteIdentStart) {
      cls = kClassIdent;
    } else if (f & kByteOperator) {
      cls = kClassOperator;
    } else if (f & kByteSingleToken) {
      // The class is the token kind itself. The scanner recognises this by a value of 32 or more,
      // so these kinds must not be below 32.
      cls = t->op_single[b];
    } else if (f & kByteQuote) {
      cls = kClassQuote;
    } else if (f & kByteDigit) {
      cls = kClassDigit;
    } else if (b != 0) {
      cls = kClassBad;
    } else {
      cls = kClassNul;
    }
    t->byte_class[b] = cls;
    t->digit_or_underscore[b] = (f & kByteDigit) || b == '_';
    t->ident_continue[b] = (f & kByteIdentContinue) ? 1 : 0;
    // 0 is an ordinary byte, 1 a quote, backslash or line feed, and 2 a byte not allowed in a
    // literal. The NUL after the text is in class 2, which stops the unchecked loop in
    // scan_quoted.
    t->string_class[b] = (f & kByteNotText) ? 2 : (f & kByteLiteralStop) ? 1 : 0;
  }
}

bool token_arrays_init(TokenList* list, mem::Arena* arena, uint64_t n) {
  *list = TokenList{};
  // Keeps the byte count 4 * n from wrapping around to a small allocation.
  if (n > UINT64_MAX / 4) return false;
  mem::MutBytes kinds = mem::alloc(arena, n, 1);
  if (kinds.ptr == nullptr) return false;
  mem::MutBytes starts = mem::alloc(arena, 4 * n, 4);
  if (starts.ptr == nullptr) return false;
  mem::MutBytes ends = mem::alloc(arena, 4 * n, 4);
  if (ends.ptr == nullptr) return false;
  // The list is filled in only after all three allocations have succeeded, so a failed call leaves
  // it empty.
  list->kinds = reinterpret_cast<TokenKind*>(kinds.ptr);
  list->kinds_capacity = n;
  list->starts = reinterpret_cast<uint32_t*>(starts.ptr);
  list->starts_capacity = n;
  list->ends = reinterpret_cast<uint32_t*>(ends.ptr);
  list->ends_capacity = n;
  return true;
}

void pack_token_arrays(TokenList* list, mem::Arena* arena) {
  // Keeps the used entries plus the slack, but no more than each array's capacity.
  uint64_t keep = list->count + kTokenSlack;
  auto offset = [arena](const void* p) {
    return static_cast<uint64_t>(static_cast<const uint8_t*>(p) - arena->base);
  };
  mem::LiveBlock blocks[] = {
      {offset(list->kinds), keep < list->kinds_capacity ? keep : list->kinds_capacity, 1},
      {offset(list->starts), 4 * (keep < list->starts_capacity ? keep : list->starts_capacity), 4},
      {offset(list->ends), 4 * (keep < list->ends_capacity ? keep : list->ends_capacity), 4}};
  // Packing can move the arrays and leaves the new places in `blocks`, so the three pointers must
  // be rebuilt from them. Pointers into the arrays taken before this call are stale.
  mem::pack(arena, blocks, 3);
  list->kinds = reinterpret_cast<TokenKind*>(arena->base + blocks[0].offset);
  list->kinds_capacity = blocks[0].bytes;
  list->starts = reinterpret_cast<uint32_t*>(arena->base + blocks[1].offset);
  list->starts_capacity = blocks[1].bytes / 4;
  list->ends = reinterpret_cast<uint32_t*>(arena->base + blocks[2].offset);
  list->ends_capacity = blocks[2].bytes / 4;
}

namespace {

// The end of a quoted literal whose opening quote is at `i`, and its kind.
uint64_t scan_quoted(const LexTables* t, const uint8_t* s, uint64_t len, uint64_t i, TokenKind* kind) {
  uint8_t quote = s[i];
  uint64_t j = i + 1;
  // A bad byte does not end the literal. It is remembered, so the whole literal becomes one Err
  // token instead of breaking into pieces.
  bool bad = false;
  for (;;) {
    while (t->string_class[s[j]] == 0) j++;
    uint8_t c = s[j];
    if (c == quote) {
      j++;
      // An empty '' is malformed: with the opening quote at 10, j is 12 here and j - i is 2. The
      // length of other character literals is not checked at this point.
      if (bad) {
        *kind = TokenKind::Err;
      } else if (quote == '"') {
        *kind = TokenKind::Str;
      } else {
        *kind = j - i == 2 ? TokenKind::Err : TokenKind::Char;
      }
      return j;
    }
    if (t->string_class[c] == 1) {
      if (c == '\n') {
        // Unterminated at the line end: the line feed is left to the scanner.
        *kind = TokenKind::Err;
        return j;
      }
      if (c == '\\') {
        // Skipping the backslash together with the next byte keeps an escaped quote from ending
        // the literal. A line feed is not skipped, so the literal still ends at the line end, and
        // the length test keeps j from passing the end of the text.
        if (j + 1 < len && s[j + 1] != '\n') {
          if (t->string_class[s[j + 1]] == 2) bad = true;
          j += 2;
        } else {
          j += 1;
        }
        continue;
      }
      // The other quote character is an ordinary byte here.
      j++;
      continue;
    }
    // A byte not allowed in a literal; the NUL after the text ends it.
    if (j >= len) {
      *kind = TokenKind::Err;
      return len;
    }
    bad = true;
    j++;
  }
}

}  // namespace

// The end of a number token starting with a digit at `i`, and its kind.
uint64_t scan_number(const LexTables* t, const uint8_t* s, uint64_t i, TokenKind* kind) {
  uint64_t j = i + 1;
  while (t->digit_or_underscore[s[j]]) j++;
  // Fast path: a plain decimal integer not followed by a letter or a dot.
  if (!(t->byte_flags[s[j]] & kByteIdentStart) && s[j] != '.') {
    *kind = TokenKind::Int;
    return j;
  }
  TokenKind k = TokenKind::Int;
  if (s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'b')) {
    bool hex = s[i + 1] == 'x';
    j = i + 2;
    uint64_t digits = 0;
    for (;;) {
      uint8_t c = s[j];
      if (c == '_') {
        j++;
      } else if (hex ? (t->byte_flags[c] & kByteHexDigit) != 0 : (c == '0' || c == '1')) {
        digits++;
        j++;
      } else {
        break;
      }
    }
    // Underscores are not counted, so `0x` and `0x_` are both malformed.
    if (digits == 0) k = TokenKind::Err;
  } else {
    // j already stands after the integer digits.
    if (s[j] == '.' && (t->byte_flags[s[j + 1]] & kByteDigit)) {
      // The dot belongs to the number only when a digit follows. In `1..5` the number ends as Int
      // 1 and the two dots are left for the operator path.
      j += 2;
      while (t->digit_or_underscore[s[j]]) j++;
      k = TokenKind::Float;
    }
    if (s[j] == 'e' || s[j] == 'E') {
      // Looks ahead with e and moves j only if a digit is found. In `1e+` there is none, so j
      // stays on the letter, and the check at the end turns `1e` into an Err token that stops
      // before the plus.
      uint64_t e = j + 1;
      if (s[e] == '+' || s[e] == '-') e++;
      if (t->byte_flags[s[e]] & kByteDigit) {
        j = e + 1;
        while (t->digit_or_underscore[s[j]]) j++;
        k = TokenKind::Float;
      }
    }
  }
  // A number run into identifier characters is one malformed token.
  if (t->ident_continue[s[j]]) {
    while (t->ident_continue[s[j]]) j++;
    // Also catches digits outside the base: `0b12` stops after the 1, and the 2 then makes the
    // whole token Err.
    k = TokenKind::Err;
  }
  *kind = k;
  return j;
}

// Scans from pos, which must be a token boundary, and stores tokens from index count on. Capacity
// is not checked, and list->count is left for the caller to set. A token that begins before stop
// is scanned to its end, so the returned position can lie beyond stop. The last field of the
// result is true only when the end of the text was reached.
ScanStop scan_tokens(const LexTables* t, const uint8_t* s, uint64_t len, uint64_t pos, uint64_t count,
                     uint64_t stop, TokenList* list) {
  TokenKind* kinds = list->kinds;
  uint32_t* starts = list->starts;
  uint32_t* ends = list->ends;
  uint64_t n = count;
  uint64_t i = pos;
  for (;;) {
    // Every pass of this loop begins at a token boundary.
    if (i >= stop) return ScanStop{i, n, false};
    uint8_t c = s[i];
    uint8_t cls = t->byte_class[c];
    if (cls == kClassBlank) {
      i++;
      continue;
    }
    uint64_t start = i;
    TokenKind kind;
    if (cls >= 32) {
      kind = static_cast<TokenKind>(cls);
      i++;
    } else if (cls == kClassIdent) {
      uint64_t j = i + 1;
      while (t->ident_continue[s[j]]) j++;
      kind = TokenKind::Ident;
      uint64_t n_bytes = j - i;
      // The subtraction is unsigned, so this single test accepts lengths 2 to 5 only: a length of
      // 1 wraps around to a huge value.
      if (n_bytes - 2 <= 3) {
        // The text contract guarantees 8 readable bytes at any identifier.
        uint64_t word = load_u64(s + i) & t->load_masks[n_bytes];
        uint32_t slot = keyword_slot(word);
        // Other identifiers can hash to the same slot, so the full word is compared before the
        // kind is changed.
        if (t->keyword_words[slot] == word) kind = static_cast<TokenKind>(t->keyword_kinds[slot]);
      }
      i = j;
    } else if (cls == kClassDigit) {
      i = scan_number(t, s, i, &kind);
    } else if (cls == kClassOperator) {
      uint8_t d = s[i + 1];
      // A zero entry means the operator has no such form, and the scan falls through to the
      // shorter ones. For `.=` this gives a Dot, and the equals sign starts the next token.
      if (d == '=' && t->op_eq[c]) {
        kind = static_cast<TokenKind>(t->op_eq[c]);
        i += 2;
      } else if (d == c && t->op_double[c]) {
        if (t->op_double[c] == kCommentMarker) {
          // A line comment: only bytes that are not text produce tokens.
          uint64_t j = i + 2;
          for (;;) {
            uint8_t b = s[j];
            if (b == '\n') break;
            if (t->byte_flags[b] & kByteNotText) {
              // The NUL at the end of the text is flagged as not text and ends the comment here; a
              // NUL inside the text goes into an Err run instead.
              if (j >= len) break;
              uint64_t run = j;
              while (j < len && (t->byte_flags[s[j]] & kByteNotText)) j++;
              kinds[n] = TokenKind::Err;
              starts[n] = static_cast<uint32_t>(run);
              ends[n] = static_cast<uint32_t>(j);
              n++;
              continue;
            }
            j++;
          }
          // Leaves i on the line feed or the end of the text, so the main loop deals with either
          // one. The comment itself produces no token.
          i = j;
          continue;
        }
        // The longest form is tried first: `<<=` becomes one ShlEq of three bytes, while `<<`
        // followed by anything else takes two.
        if (s[i + 2] == '=' && t->op_double_eq[c]) {
          kind = static_cast<TokenKind>(t->op_double_eq[c]);
          i += 3;
        } else {
          kind = static_cast<TokenKind>(t->op_double[c]);
          i += 2;
        }
      } else {
        kind = static_cast<TokenKind>(t->op_single[c]);
        i += 1;
      }
    } else if (cls == kClassQuote) {
      i = scan_quoted(t, s, len, i, &kind);
    } else if (cls == kClassNul) {
      // Position tells the two kinds of NUL apart: at len it is the end of the text, before that
      // it is a one-byte Err token.
      if (i >= len) return ScanStop{i, n, true};
      kind = TokenKind::Err;
      i++;
    } else {
      // A byte that starts no token; a run of bytes >= 0x80 (a UTF-8
      // sequence) is one Err token. The zero padding stops the run.
      kind = TokenKind::Err;
      i++;
      if (c >= 0x80) {
        while (s[i] >= 0x80) i++;
      }
    }
    kinds[n] = kind;
    starts[n] = static_cast<uint32_t>(start);
    ends[n] = static_cast<uint32_t>(i);
    n++;
  }
}

bool lex_scalar(const LexTables* t, const uint8_t* s, uint64_t len, TokenList* list) {
  list->count = 0;
  // Must come before the scan, which writes to the arrays without checking. On failure the list is
  // left with a count of 0.
  if (!lex_arrays_fit(len, list)) return false;
  // No position reaches this stop value, so the scan ends only at the NUL after the text.
  ScanStop end = scan_tokens(t, s, len, 0, 0, UINT64_MAX, list);
  finish_tokens(len, end.count, list);
  return true;
}

}  // namespace front
