// The block lexer. Each 64-byte block is classified into bit masks
// (identifier bytes, digits, letters, punctuation, operator pairs, bytes the
// masks cannot handle) by SIMD compares or, with AVX2, nibble table lookups;
// token starts and ends then fall out of shifts of those masks, and are
// written out by walking the set bits, with no branch per byte. Numbers whose
// digits run into letters (hexadecimal and binary integers, exponents without
// a sign, malformed numbers) end where their run of identifier bytes ends, so
// the masks split them too; their kind comes from the scanner's number rules.
// A fraction joins a run of digits, its ".", and the run after it; a signed
// exponent joins the run ending in e, the sign, and the run after it.
// Double-quoted strings are found with a prefix XOR of their unescaped quotes
// (escapes from the runs of backslashes), and everything inside them is taken
// out of the other masks. Character literals of three shapes ('c', '\c',
// '\xhh') are matched byte pattern by byte pattern within the block, and
// "<<=", ">>=", "..=" as a doubled pair before "=". A block holding anything
// else (another character literal or one inside a string, a "//", a control
// or non-ASCII byte, a backslash outside a literal or before a line feed, a
// line feed inside a string, a "." and digit or an e, sign and digit after a
// number with other letters or a number that cannot continue, a run of
// operator characters whose split depends on more than one pair, an exponent
// sign or a three-byte operator at the block's end) goes to the
// byte-at-a-time scanner, which stops at the first token boundary past that
// block; the block path resumes there.
//
// Starts and ends are written as two independent streams, so a token that
// crosses from one block into the next needs no special case: its start is
// written by the first block, its end by the second. Each token's kind by its
// first byte is stored with its start; once its end is known, the tokens whose
// kind needs more (the one begun in an earlier block, two-byte operators,
// keywords, numbers with letters) get it after each block. The wide path
// (AVX-512) stores whole kinds with the starts, from the block's bytes.
#include <bit>
#include <cstring>

#include "front/lexer.h"
#include "front/lexer_scan.h"
#include "runtime/mem.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace front {

namespace {

using mem::load_u64;

// Bit i of each mask describes byte i of a 64-byte block.
struct BlockMasks {
  uint64_t ident;   // letters, digits and _
  uint64_t digit;   // 0-9
  uint64_t letter;  // A-Z, a-z
  uint64_t punct;   // one-character tokens and operator characters
  // An operator character that forms a two-byte operator with the next byte
  // (which may be the first byte of the following block).
  uint64_t pair;
  uint64_t dot;
  uint64_t exp;   // e and E
  uint64_t sign;  // + and -
  uint64_t quote;      // "
  uint64_t squote;     // '
  uint64_t eq;         // =
  uint64_t angle;      // < and >
  uint64_t backslash;
  uint64_t line_feed;
  uint64_t not_text;  // control bytes other than blanks, 0x7F and above
  // Outside strings, bytes the masks do not describe: the single quote, "#",
  // backquote and the not-text bytes; the first "/" of "//".
  uint64_t odd;
};

// The kind of a token from its first byte, for the tokens the block path
// makes: Ident, Int, a one-character token, or an operator character alone.
struct FirstKinds {
  alignas(64) uint8_t kind[256];
  // For an operator character c that starts a two-byte operator: the kind
  // of c followed by "=", and of c doubled (ASCII only, for table lookups).
  alignas(64) uint8_t pair_eq[128];
  alignas(64) uint8_t pair_double[128];
  alignas(64) uint8_t triple_eq[128];  // c doubled and "="
  // The keyword table of LexTables packed for vector lookups: the 32
  // keywords in slot order, each word with its TokenKind in the top byte (a
  // keyword has at most five bytes, so the word leaves it zero), and for each
  // slot the index of its keyword there. An empty slot points at any
  // keyword: a word that hashes to an empty slot equals none of them.
  alignas(64) uint64_t keyword_entries[32];
  alignas(64) uint8_t keyword_index[64];
};

void first_kinds_init(const LexTables* t, FirstKinds* fk) {
  for (uint32_t b = 0; b < 256; b++) {
    uint8_t cls = t->byte_class[b];
    uint8_t k = static_cast<uint8_t>(TokenKind::Err);
    if (b == '"') {
      k = static_cast<uint8_t>(TokenKind::Str);
    } else if (b == '\'') {
      k = static_cast<uint8_t>(TokenKind::Char);
    } else if (cls >= 32) {
      k = cls;
    } else if (cls == kClassIdent) {
      k = static_cast<uint8_t>(TokenKind::Ident);
    } else if (cls == kClassDigit) {
      k = static_cast<uint8_t>(TokenKind::Int);
    } else if (cls == kClassOperator) {
      k = t->op_single[b];
    }
    fk->kind[b] = k;
    if (b < 128) {
      fk->pair_eq[b] = t->op_eq[b];
      fk->pair_double[b] = t->op_double[b];
      fk->triple_eq[b] = t->op_double_eq[b];
    }
  }
  uint8_t used = 0;
  for (uint32_t slot = 0; slot < 64; slot++) {
    uint64_t word = t->keyword_words[slot];
    fk->keyword_index[slot] = 0;
    if (word == 0) continue;
    fk->keyword_index[slot] = used;
    fk->keyword_entries[used++] = word | (t->keyword_kinds[slot] << 56);
  }
}

// The keyword whose bytes, packed little-endian, are `word`, or `kind` when
// none is. A select by mask: whether an identifier is a keyword is not
// predictable, and a branch here costs more than the arithmetic.
inline uint8_t keyword_or(const LexTables* t, uint64_t word, uint8_t kind) {
  uint32_t slot = static_cast<uint32_t>((word * kKeywordHashMul) >> 58);
  uint64_t is_keyword = uint64_t{0} - static_cast<uint64_t>(t->keyword_words[slot] == word);
  return static_cast<uint8_t>((t->keyword_kinds[slot] & is_keyword) | (kind & ~is_keyword));
}

// The number of identifier bytes from bit i of `ident` on, running on into
// the next block's `ident_next`; correct up to 64 - i + 63.
inline uint64_t run_length(uint64_t ident, uint64_t ident_next, uint32_t i) {
  return static_cast<uint64_t>(std::countr_zero(~((ident >> i) | ((ident_next << 1) << (63 - i)))));
}

// Fills the kinds of tokens [from, to), whose starts and ends are stored.
// Every such token is an identifier, keyword, number, string, one-character
// token or operator of one or two bytes. The keyword test runs for all of
// them: a keyword's word holds only lower-case letters, so no
// other token's masked word can equal it. With `numbers`, a number longer
// than one digit gets its kind from the scanner's rules (a hexadecimal or
// binary integer, an exponent, a malformed number); the block path asks for
// that when a number among the tokens has a letter, and only ever sends
// numbers whose token ends where those rules end it. Without, every number is
// a plain decimal Int. Without `full`, every token is taken to be a one-
// character token, identifier or number, and no keyword: the caller stores
// the kinds of the two-byte operators and keywords among them itself.
template <bool numbers, bool full = true>
inline void assign_kinds(const LexTables* t, const FirstKinds* fk, const uint8_t* s, TokenList* list,
                         uint64_t from, uint64_t to) {
  for (uint64_t k = from; k < to; k++) {
    uint32_t st = list->starts[k];
    uint64_t n = list->ends[k] - st;
    uint8_t c = s[st];
    uint8_t kind = fk->kind[c];
    if constexpr (full) {
      uint8_t d = s[st + 1];
      uint8_t two = d == '=' ? t->op_eq[c] : t->op_double[c];
      kind = (n == 2 && two != 0) ? two : kind;
      kind = keyword_or(t, load_u64(s + st) & t->load_masks[n > 8 ? 8 : n], kind);
    }
    if (numbers && static_cast<uint8_t>(c - '0') < 10 && n > 1) {
      TokenKind number = TokenKind::Int;
      scan_number(t, s, st, &number);
      kind = static_cast<uint8_t>(number);
    }
    list->kinds[k] = static_cast<TokenKind>(kind);
  }
}

// Writes base + (index of each set bit of m) to out in ascending order and
// returns how many. Writes go in groups of eight, so up to seven entries past
// the count are scratch that later tokens overwrite; the caller guarantees
// room for 64 entries.
inline uint64_t emit_positions(uint32_t* out, uint64_t m, uint32_t base) {
  uint64_t count = static_cast<uint64_t>(std::popcount(m));
  for (uint64_t k = 0; k < count; k += 8) {
#pragma GCC unroll 8
    for (uint64_t j = 0; j < 8; j++) {
      out[k + j] = base + static_cast<uint32_t>(std::countr_zero(m));
      m &= m - 1;
    }
  }
  return count;
}

// emit_positions for token starts, which also stores each token's kind by its
// first byte (kind_of, indexed by the bytes of the block from base on) in
// kinds_out, in the same groups of eight.
inline uint64_t emit_starts(uint32_t* out, TokenKind* kinds_out, uint64_t m, uint32_t base, const uint8_t* block,
                            const uint8_t* kind_of) {
  uint64_t count = static_cast<uint64_t>(std::popcount(m));
  for (uint64_t k = 0; k < count; k += 8) {
#pragma GCC unroll 8
    for (uint64_t j = 0; j < 8; j++) {
      auto i = static_cast<uint32_t>(std::countr_zero(m));
      out[k + j] = base + i;
      kinds_out[k + j] = static_cast<TokenKind>(kind_of[block[i]]);
      m &= m - 1;
    }
  }
  return count;
}

// The state carried from one block to the next while the block path runs
// without interruption; all zero after a stretch of scalar scanning, which
// always stops at a token boundary.
struct Carry {
  uint64_t ident;    // the last byte was an identifier byte
  uint64_t digits;   // ... of a run that began with a digit
  uint64_t pair;     // ... and began a two-byte operator
  uint64_t string;   // all ones when the last byte was inside a string
  uint64_t escaped;  // the next byte is escaped by a backslash
  // A number that runs on into the next block needs the scanner's rules
  // for its kind: it has had a letter or a fraction.
  bool lettered;
  // The digit run that runs on into the next block cannot take a fraction:
  // it has a letter, or it is a fraction itself.
  uint64_t dirty;
  // The last byte was the "." of a fraction whose digits begin the next block.
  uint64_t fraction;
  // The digit run that runs on into the next block cannot take a signed
  // exponent: it has a letter, or it is an exponent's digits itself.
  uint64_t no_exponent;
};

// The bytes escaped by a backslash (the byte after each odd-length run of
// backslashes); `carry` is 1 when the block's first byte is escaped and is
// set to whether the next block's is.
inline uint64_t escaped_bytes(uint64_t backslash, uint64_t* carry) {
  constexpr uint64_t kEven = 0x5555555555555555ull;
  backslash &= ~*carry;
  uint64_t follows = (backslash << 1) | *carry;
  uint64_t odd_starts = backslash & ~kEven & ~follows;
  uint64_t even_runs = 0;
  *carry = __builtin_add_overflow(odd_starts, backslash, &even_runs) ? 1 : 0;
  return (kEven ^ (even_runs << 1)) & follows;
}

// Bit i = XOR of bits 0..i.
inline uint64_t prefix_xor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// The literals of one block: double-quoted strings, character literals of
// the three common shapes, and the bytes among them the masks cannot
// describe (string_odd). `carry` holds whether the block begins inside a
// string or after a backslash, and the escape carry is updated here.
struct LiteralMasks {
  uint64_t openings;  // opening quotes of strings
  uint64_t inside;    // from each opening quote up to its closing one
  uint64_t closing;
  uint64_t chars;      // first bytes of character literals
  uint64_t char_ends;  // their last bytes
  uint64_t in_lit;     // every byte of a literal
  uint64_t string_odd;
};

inline LiteralMasks literal_masks(const BlockMasks& cur, const BlockMasks& next, Carry* carry) {
  // Strings: `inside` runs from an opening quote up to its closing one.
  uint64_t escaped = 0;
  if ((cur.backslash | carry->escaped) != 0) escaped = escaped_bytes(cur.backslash, &carry->escaped);
  uint64_t quotes = cur.quote & ~escaped;
  uint64_t inside = prefix_xor(quotes) ^ carry->string;
  uint64_t closing = quotes & ~inside;
  uint64_t in_string = inside | closing;
  // Character literals of the common shapes, 'c', '\c' and '\xhh', lying
  // within the block: c is a text byte other than a line feed and the double
  // quote (so that strings are found as before), and neither a quote nor a
  // backslash where it stands alone.
  uint64_t q = cur.squote;
  uint64_t escapable = ~cur.not_text & ~cur.line_feed & ~cur.quote;
  uint64_t lone = escapable & ~cur.backslash & ~q;
  uint64_t escape = (cur.backslash >> 1) & (escapable >> 2);
  uint64_t char3 = q & (lone >> 1) & (q >> 2);
  uint64_t char4 = q & escape & (q >> 3);
  uint64_t char6 = q & escape & (lone >> 3) & (lone >> 4) & (q >> 5);
  uint64_t chars = char3 | char4 | char6;
  uint64_t char_rest = (chars << 1) | (chars << 2) | ((char4 | char6) << 3) | (char6 << 4) | (char6 << 5);
  uint64_t char_ends = (char3 << 2) | (char4 << 3) | (char6 << 5);
  // Bytes of literals, which no other mask may describe.
  uint64_t in_lit = in_string | chars | char_rest;
  uint64_t lf_next = (cur.line_feed >> 1) | (next.line_feed << 63);
  // A literal's shape inside a string, or two overlapping ones, is left to
  // the scanner, as is any other quote outside strings.
  uint64_t string_odd = cur.not_text | (inside & cur.line_feed) | (cur.backslash & ~inside & ~char_rest) |
                        (cur.backslash & ~escaped & lf_next) | (chars & (in_string | char_rest));
  return LiteralMasks{quotes & inside, inside, closing, chars, char_ends, in_lit, string_odd};
}

// The literals of a block without quotes and backslashes outside a string
// (four blocks in five of the generated benchmark programs): none, and
// only its not-text bytes are odd. The test skips about fifty instructions
// of literal masks there.
inline bool literal_free(const BlockMasks& cur, const Carry& carry) {
  return ((cur.quote | cur.squote | cur.backslash) | carry.string | carry.escaped) == 0;
}

// How the numbers of a block join with the runs around them: fractions
// ("." and a digit run after a number) and signed exponents (e, sign and a
// digit run), the bytes that send the block to the scanner, and the carries
// of the number rules into the next block.
struct NumberJoins {
  uint64_t fraction_starts;  // digit runs that continue a number as its fraction
  uint64_t exponent_runs;    // digit runs that continue a number as its exponent
  uint64_t fractions;        // the dots of fractions
  uint64_t exponents;        // the e of signed exponents
  uint64_t odd;
  uint64_t dirty;        // Carry::dirty for the next block
  uint64_t no_exponent;  // Carry::no_exponent for the next block
};

// `digit_starts` and `digit_runs` mark the runs of identifier bytes that
// begin with a digit, `plain` their bytes that are no letters.
inline NumberJoins number_joins(const BlockMasks& cur, const BlockMasks& next, const Carry& carry,
                                uint64_t digit_starts, uint64_t digit_runs, uint64_t plain) {
  uint64_t dot_next = (cur.dot >> 1) | (next.dot << 63);
  // Without a "." or an e after a digit run, and no fraction begun in the
  // block before, there is no fraction or exponent, and only the carries
  // remain. That holds for four blocks in five of the generated benchmark
  // programs, and skips most of the rules.
  if (((digit_runs & (dot_next | cur.exp)) | carry.fraction) == 0) {
    uint64_t carried = plain + (digit_starts & ~(carry.dirty & 1));
    uint64_t exp_carried = plain + (digit_starts & ~(carry.no_exponent & 1));
    return NumberJoins{0, 0, 0, 0, 0, (digit_runs & ~(plain & ~carried)) >> 63,
                       (digit_runs & ~(plain & ~exp_carried)) >> 63};
  }
  uint64_t digit_next = (cur.digit >> 1) | (next.digit << 63);
  uint64_t digit_next2 = (cur.digit >> 2) | (next.digit << 62);
  // Fractions (1.5): a "." after a run of digits and _ and before a digit
  // joins the two runs into one number. Candidates are dots after a digit
  // run of this block; the run after one is a fraction and takes none
  // itself (1.5.3 is 1.5, ".", 3).
  uint64_t dots = cur.dot & (digit_runs << 1) & digit_next;
  uint64_t fraction_starts = (dots << 1) | carry.fraction;
  // Signed exponents (1e-5, 2.5E+3): an e that ends a digit run, before a
  // sign and a digit, joins the run, the sign and the run after it, when
  // the e is the run's first letter (0x1e-5 is 0x1e, "-", 5). The same carry
  // as for fractions below stops at the first letter of each run. The run
  // after the sign takes neither a fraction nor an exponent itself; e, sign
  // and digit all lie within the block, other cases go to the scanner.
  uint64_t sign_next = (cur.sign >> 1) | (next.sign << 63);
  uint64_t exp_marks = digit_runs & cur.exp & sign_next & digit_next2;
  uint64_t exp_starts = digit_starts & ~(exp_marks << 2) & ~(carry.no_exponent & 1);
  uint64_t exp_carried = plain + exp_starts;
  uint64_t exponents = exp_marks & exp_carried & ((uint64_t{1} << 62) - 1);
  uint64_t exponent_runs = exponents << 2;
  // Adding each run's first bit to its letter-free bytes carries through a
  // run without letters and out into the byte after it; a run with a letter
  // stops the carry there. So the carry marks exactly the dots after clean
  // runs.
  uint64_t clean_starts = digit_starts & ~fraction_starts & ~exponent_runs & ~(carry.dirty & 1);
  uint64_t carried = plain + clean_starts;
  uint64_t fractions = dots & carried & ~digit_runs;
  uint64_t clean_bytes = plain & ~carried;
  uint64_t odd =
      (digit_runs & cur.exp & sign_next & ~exponents) | (digit_runs & dot_next & digit_next2 & ~(fractions >> 1));
  uint64_t exp_bytes = plain & ~exp_carried & ~exponent_runs;
  return NumberJoins{fraction_starts, exponent_runs, fractions, exponents, odd, (digit_runs & ~clean_bytes) >> 63,
                     (digit_runs & ~exp_bytes) >> 63};
}

// One finished block for an emitter that stores kinds together with starts
// (the wide path): the token starts and ends of the block, which starts are
// two-byte operators, which are identifiers short enough to be keywords,
// and which numbers need the scanner's rules for their kind.
struct BlockTokens {
  uint64_t starts;
  uint64_t ends;
  uint64_t pairs;
  uint64_t keyword_candidates;
  // The numbers that may need the scanner's rules: any but a run of digits
  // and _ that ends within the block before a byte that is no letter or
  // "." (plain_digits, number_marks).
  uint64_t numbers;
  uint64_t plain_digits;
  uint64_t number_marks;
  uint64_t triples;  // starts of three-byte operators
  // Identifier bytes of the block outside strings, and of the next block.
  uint64_t ident;
  uint64_t ident_next;
};

// Stores the tokens of the block at text[p..p+64): kinds and starts from
// index *n_start on, ends from *n_end on, and advances both.
using BlockEmit = void (*)(const LexTables*, const FirstKinds*, const uint8_t*, uint64_t, const BlockTokens&,
                           TokenList*, uint64_t*, uint64_t*);

// Lexes text[0..len) and returns the number of tokens stored, Eof not
// included. Classify(p, &m) fills the masks of text[p..p+64), reading up to
// text[p+64]. Without Emit, kinds are filled in once a token's end is known;
// with it, Emit stores each token's kind with its start, from the block's
// bytes.
template <void (*Classify)(const uint8_t*, BlockMasks*), BlockEmit Emit = nullptr>
[[gnu::always_inline]] inline uint64_t lex_blocks(const LexTables* t, const FirstKinds* fk, const uint8_t* s,
                                                  uint64_t len, TokenList* list) {
  uint32_t* starts = list->starts;
  uint32_t* ends = list->ends;
  uint64_t n_start = 0;
  uint64_t n_end = 0;
  uint64_t n_kind = 0;
  uint64_t p = 0;
  Carry carry{};
  // The masks of the block and of the one after it take turns in two
  // records, rather than being copied forward.
  BlockMasks masks[2]{};
  uint32_t at = 0;
  bool have_cur = false;
  // A block needs the masks of the block after it, and those read one byte
  // further. Tokens stored stay below p (each covers a byte before it), so
  // the 64 + 7 scratch entries of a block stay within len + 1 entries.
  while (p + 128 <= len) {
    const BlockMasks& cur = masks[at];
    const BlockMasks& next = masks[at ^ 1];
    if (!have_cur) Classify(s + p, &masks[at]);
    Classify(s + p + 64, &masks[at ^ 1]);
    LiteralMasks lit{0, 0, 0, 0, 0, 0, cur.not_text};
    if (!literal_free(cur, carry)) lit = literal_masks(cur, next, &carry);
    uint64_t in_lit = lit.in_lit;
    uint64_t string_odd = lit.string_odd;
    uint64_t w = cur.ident & ~in_lit;
    uint64_t w_starts = w & ~((w << 1) | carry.ident);
    uint64_t w_ends = w & ~((w >> 1) | (next.ident << 63));
    // Adding a run's first bit to the run clears it: this marks every
    // identifier-byte run that began with a digit (a number).
    uint64_t digit_starts = (w_starts & cur.digit) | (carry.digits & w & 1);
    uint64_t digit_runs = w & ~(w + digit_starts);
    uint64_t plain = digit_runs & ~cur.letter;
    NumberJoins nj = number_joins(cur, next, carry, digit_starts, digit_runs, plain);
    uint64_t fraction_starts = nj.fraction_starts;
    uint64_t exponent_runs = nj.exponent_runs;
    uint64_t fractions = nj.fractions;
    uint64_t exponents = nj.exponents;
    // Three-byte operators: "<<=", ">>=" and "..=", a doubled pair before
    // "=", within the block. Other overlapping pairs (<<<, ..., ===) and a
    // "=" that pairs again after one need the scanner's longest match, as
    // does any other "." before "=" (".=" is no operator).
    uint64_t pair = cur.pair & ~in_lit;
    uint64_t eq_next = (cur.eq >> 1) | (next.eq << 63);
    uint64_t eq_next2 = (cur.eq >> 2) | (next.eq << 62);
    uint64_t triples = pair & (cur.dot | cur.angle) & ~eq_next & eq_next2 & ((uint64_t{1} << 62) - 1);
    uint64_t chained = pair & ((pair >> 1) | (next.pair << 63)) & ~triples;
    uint64_t odd = (cur.odd & ~in_lit) | string_odd | nj.odd | chained | (triples & (pair >> 2)) |
                   (cur.dot & eq_next & ~in_lit & ~(triples << 1));
    if (odd != 0) {
      if constexpr (Emit == nullptr) assign_kinds<true>(t, fk, s, list, n_kind, n_end);
      // A token begun in an earlier block is scanned again from its start.
      uint64_t from = n_start > n_end ? starts[n_end] : p;
      ScanStop stop = scan_tokens(t, s, len, from, n_end, p + 64, list);
      n_start = n_end = n_kind = stop.count;
      p = stop.pos;
      carry = Carry{};
      have_cur = false;
      continue;
    }
    uint64_t punct = cur.punct & ~in_lit & ~fractions & ~(exponents << 1);
    uint64_t tok_starts = (w_starts & ~fraction_starts & ~exponent_runs) |
                          (punct & ~((pair << 1) | carry.pair | (triples << 2))) | lit.openings | lit.chars;
    uint64_t tok_ends =
        (w_ends & ~(fractions >> 1) & ~exponents) | (punct & ~pair & ~(triples << 1)) | lit.closing | lit.char_ends;
    bool lettered = (digit_runs & cur.letter) != 0 || fractions != 0 || carry.lettered;
    // A keyword has two to five bytes: a run with six identifier bytes
    // from its start is none, nor a run that ends where it starts.
    uint64_t long_runs = w;
#pragma GCC unroll 5
    for (uint32_t k = 1; k <= 5; k++) long_runs &= (w >> k) | (next.ident << (64 - k));
    uint64_t keyword_candidates = w_starts & cur.letter & ~long_runs & ~w_ends;
    if constexpr (Emit != nullptr) {
      BlockTokens b;
      b.starts = tok_starts;
      b.ends = tok_ends;
      b.pairs = pair;
      b.keyword_candidates = keyword_candidates;
      // A number's kind needs the scanner when it has a letter or a fraction
      // within this block, or when it may run on into the next one.
      bool crossing = (digit_runs >> 63) != 0;
      b.numbers = lettered || crossing ? tok_starts & cur.digit : 0;
      b.plain_digits = plain;
      b.number_marks = cur.letter | cur.dot;
      b.triples = triples;
      b.ident = w;
      b.ident_next = next.ident;
      Emit(t, fk, s, p, b, list, &n_start, &n_end);
    } else {
      uint64_t first = n_start;
      // Each token's kind by its first byte goes in with its start.
      n_start += emit_starts(starts + n_start, list->kinds + n_start, tok_starts, static_cast<uint32_t>(p), s + p,
                             fk->kind);
      n_end += emit_positions(ends + n_end, tok_ends, static_cast<uint32_t>(p + 1));
      // Only the first token may have begun in an earlier block, and only
      // it can be a two-byte operator or keyword that the loops below miss:
      // it gets the full rules. The two-byte operators and keyword
      // candidates that begin in this block take their kinds from the masks;
      // a token that runs on into the next block is that block's first.
      // Numbers take the scanner's rules when the block has a lettered one.
      if (n_kind < n_end) {
        if (lettered) {
          assign_kinds<true>(t, fk, s, list, n_kind, n_kind + 1);
          // The numbers that begin and end in this block, longer than a digit.
          for (uint64_t m = tok_starts & cur.digit; m != 0; m &= m - 1) {
            uint64_t i = static_cast<uint64_t>(std::countr_zero(m));
            uint64_t k = first + static_cast<uint64_t>(std::popcount(tok_starts & ((uint64_t{1} << i) - 1)));
            if (k >= n_end) break;
            if (ends[k] - starts[k] < 2) continue;
            TokenKind number = TokenKind::Int;
            scan_number(t, s, p + i, &number);
            list->kinds[k] = number;
          }
        } else {
          assign_kinds<false>(t, fk, s, list, n_kind, n_kind + 1);
        }
      }
      n_kind = n_end;
      for (uint64_t m = pair & tok_starts & (UINT64_MAX >> 1); m != 0; m &= m - 1) {
        uint64_t i = static_cast<uint64_t>(std::countr_zero(m));
        uint64_t k = first + static_cast<uint64_t>(std::popcount(tok_starts & ((uint64_t{1} << i) - 1)));
        uint8_t c = s[p + i];
        list->kinds[k] = static_cast<TokenKind>(s[p + i + 1] == '=' ? fk->pair_eq[c] : fk->pair_double[c]);
      }
      for (uint64_t m = keyword_candidates; m != 0; m &= m - 1) {
        auto i = static_cast<uint32_t>(std::countr_zero(m));
        uint64_t k = first + static_cast<uint64_t>(std::popcount(tok_starts & ((uint64_t{1} << i) - 1)));
        uint64_t word = load_u64(s + p + i) & t->load_masks[run_length(w, next.ident, i)];
        list->kinds[k] = static_cast<TokenKind>(keyword_or(t, word, static_cast<uint8_t>(TokenKind::Ident)));
      }
      // The three-byte operators (rare) end within the block, so their
      // kinds are stored by now; they were taken for their first two bytes.
      for (uint64_t m = triples; m != 0; m &= m - 1) {
        uint64_t before = tok_starts & ((m & (0 - m)) - 1);
        uint8_t c = s[p + static_cast<uint64_t>(std::countr_zero(m))];
        list->kinds[first + static_cast<uint64_t>(std::popcount(before))] = static_cast<TokenKind>(t->op_double_eq[c]);
      }
    }
    carry.lettered = lettered && ((digit_runs | fractions) >> 63) != 0;
    carry.dirty = nj.dirty;
    carry.fraction = fractions >> 63;
    carry.no_exponent = nj.no_exponent;
    carry.ident = w >> 63;
    carry.digits = digit_runs >> 63;
    carry.pair = pair >> 63;
    carry.string = uint64_t{0} - (lit.inside >> 63);
    p += 64;
    at ^= 1;
    have_cur = true;
  }
  if constexpr (Emit == nullptr) assign_kinds<true>(t, fk, s, list, n_kind, n_end);
  uint64_t from = n_start > n_end ? starts[n_end] : p;
  return scan_tokens(t, s, len, from, n_end, UINT64_MAX, list).count;
}

#if defined(__x86_64__)

inline uint64_t mask16(__m128i v) { return static_cast<uint16_t>(_mm_movemask_epi8(v)); }

[[gnu::always_inline]] inline void classify_sse2(const uint8_t* p, BlockMasks* m) {
  *m = BlockMasks{};
  for (uint32_t k = 0; k < 4; k++) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
    auto eq = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    // x - lo + 0x80 maps lo..hi onto -128..-128 + (hi - lo) as signed bytes.
    auto in_range = [](__m128i x, char lo, char hi) {
      __m128i shifted = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
      return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + (hi - lo) + 1)));
    };
    __m128i digit = in_range(v, '0', '9');
    __m128i letter = in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');
    __m128i ident = _mm_or_si128(_mm_or_si128(digit, letter), eq(v, '_'));
    __m128i blank = _mm_or_si128(_mm_or_si128(eq(v, ' '), eq(v, '\n')), _mm_or_si128(eq(v, '\t'), eq(v, '\r')));
    __m128i dot = eq(v, '.');
    __m128i doubles = _mm_or_si128(_mm_or_si128(_mm_or_si128(dot, eq(v, ':')), _mm_or_si128(eq(v, '&'), eq(v, '|'))),
                                   _mm_or_si128(eq(v, '<'), eq(v, '>')));
    __m128i sign = _mm_or_si128(eq(v, '+'), eq(v, '-'));
    __m128i slash = eq(v, '/');
    __m128i with_eq = _mm_or_si128(_mm_or_si128(_mm_or_si128(eq(v, '='), eq(v, '!')), _mm_or_si128(eq(v, '%'), eq(v, '*'))),
                                   _mm_or_si128(_mm_or_si128(sign, slash), eq(v, '^')));
    // Every operator character but "." takes a following "=".
    with_eq = _mm_or_si128(with_eq, _mm_andnot_si128(dot, doubles));
    __m128i ops = _mm_or_si128(with_eq, dot);
    __m128i singles = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_or_si128(eq(v, '('), eq(v, ')')), _mm_or_si128(eq(v, '['), eq(v, ']'))),
                     _mm_or_si128(_mm_or_si128(eq(v, '{'), eq(v, '}')), _mm_or_si128(eq(v, ','), eq(v, ';')))),
        _mm_or_si128(_mm_or_si128(eq(v, '@'), eq(v, '$')), _mm_or_si128(eq(v, '?'), eq(v, '~'))));
    __m128i punct = _mm_or_si128(ops, singles);
    __m128i pair = _mm_or_si128(_mm_and_si128(with_eq, eq(after, '=')), _mm_and_si128(doubles, _mm_cmpeq_epi8(v, after)));
    __m128i quote = eq(v, '"');
    __m128i backslash = eq(v, '\\');
    __m128i text = _mm_or_si128(blank, in_range(v, 0x20, 0x7e));
    __m128i known = _mm_or_si128(_mm_or_si128(_mm_or_si128(ident, blank), punct), _mm_or_si128(quote, backslash));
    uint32_t sh = 16 * k;
    m->quote |= mask16(quote) << sh;
    m->squote |= mask16(eq(v, '\'')) << sh;
    m->eq |= mask16(eq(v, '=')) << sh;
    m->angle |= mask16(_mm_or_si128(eq(v, '<'), eq(v, '>'))) << sh;
    m->backslash |= mask16(backslash) << sh;
    m->line_feed |= mask16(eq(v, '\n')) << sh;
    m->not_text |= (mask16(text) ^ 0xffff) << sh;
    m->ident |= mask16(ident) << sh;
    m->digit |= mask16(digit) << sh;
    m->letter |= mask16(letter) << sh;
    m->punct |= mask16(punct) << sh;
    m->pair |= mask16(pair) << sh;
    m->dot |= mask16(dot) << sh;
    m->exp |= mask16(eq(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'e')) << sh;
    m->sign |= mask16(sign) << sh;
    // "//" begins a comment, which the scanner takes.
    __m128i comment = _mm_and_si128(slash, eq(after, '/'));
    m->odd |= ((mask16(known) ^ 0xffff) | mask16(comment)) << sh;
  }
}

// Byte classes by nibble lookup. A class of ASCII bytes is a table indexed by
// the low nibble whose entry has bit h set when byte h * 16 + low is in the
// class; a second table turns the high nibble into that one bit (none for
// 0x80 and above, which are in no class). A byte is in the class when the
// two lookups share a bit: one shuffle, an AND and a compare per class, where
// testing each member byte took a compare and an OR apiece.
struct NibbleTable {
  alignas(32) uint8_t lanes[32];
};

template <typename In>
constexpr NibbleTable nibble_table(In in) {
  NibbleTable t{};
  for (uint32_t lo = 0; lo < 16; lo++) {
    uint8_t bits = 0;
    for (uint32_t hi = 0; hi < 8; hi++) {
      if (in(static_cast<uint8_t>(hi * 16 + lo))) bits = static_cast<uint8_t>(bits | (1u << hi));
    }
    // vpshufb looks up within each 128-bit lane, so both lanes hold the table.
    t.lanes[lo] = bits;
    t.lanes[lo + 16] = bits;
  }
  return t;
}

// Bytes of 0x80 and above get the bit of the row 0x10..0x1F, a row of
// control bytes that no class holds (checked below): their low-nibble lookup
// is 0, which must not equal their high-nibble bit.
constexpr NibbleTable high_nibble_bits() {
  NibbleTable t{};
  for (uint32_t hi = 0; hi < 16; hi++) {
    uint8_t bit = static_cast<uint8_t>(hi < 8 ? 1u << hi : 2u);
    t.lanes[hi] = bit;
    t.lanes[hi + 16] = bit;
  }
  return t;
}

constexpr bool misses_control_row(const NibbleTable& t) {
  for (uint8_t bits : t.lanes) {
    if (bits & 2u) return false;
  }
  return true;
}

constexpr bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_blank(uint8_t c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
constexpr bool in_set(const char* set, uint8_t c) {
  for (; *set != 0; set++) {
    if (c == static_cast<uint8_t>(*set)) return true;
  }
  return false;
}
// Operator characters that pair with a following "=" (all but "."), and
// those that pair with themselves.
constexpr bool is_with_eq(uint8_t c) { return in_set("=!%*+-/^:&|<>", c); }
constexpr bool is_double(uint8_t c) { return in_set(".:&|<>", c); }
constexpr bool is_single(uint8_t c) { return in_set("()[]{},;@$?~", c); }
constexpr bool is_punct(uint8_t c) { return is_with_eq(c) || c == '.' || is_single(c); }
constexpr bool is_ident(uint8_t c) { return is_digit(c) || is_letter(c) || c == '_'; }
constexpr bool is_text(uint8_t c) { return is_blank(c) || (c >= 0x20 && c <= 0x7e); }
constexpr bool is_known(uint8_t c) { return is_ident(c) || is_blank(c) || is_punct(c) || c == '"' || c == '\\'; }

constexpr NibbleTable kHighBits = high_nibble_bits();
constexpr NibbleTable kIdentLow = nibble_table(is_ident);
constexpr NibbleTable kDigitLow = nibble_table(is_digit);
constexpr NibbleTable kLetterLow = nibble_table(is_letter);
constexpr NibbleTable kPunctLow = nibble_table(is_punct);
constexpr NibbleTable kWithEqLow = nibble_table(is_with_eq);
constexpr NibbleTable kDoubleLow = nibble_table(is_double);
constexpr NibbleTable kTextLow = nibble_table(is_text);
constexpr NibbleTable kKnownLow = nibble_table(is_known);
constexpr NibbleTable kExpLow = nibble_table([](uint8_t c) { return c == 'e' || c == 'E'; });
constexpr NibbleTable kSignLow = nibble_table([](uint8_t c) { return c == '+' || c == '-'; });
static_assert(misses_control_row(kIdentLow) && misses_control_row(kDigitLow) && misses_control_row(kLetterLow) &&
              misses_control_row(kPunctLow) && misses_control_row(kWithEqLow) && misses_control_row(kDoubleLow) &&
              misses_control_row(kTextLow) && misses_control_row(kKnownLow) && misses_control_row(kExpLow) &&
              misses_control_row(kSignLow));

[[gnu::target("avx2")]] inline uint64_t mask32(__m256i v) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}

[[gnu::target("avx2")]] inline __m256i eq(__m256i x, char c) { return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(c)); }

[[gnu::target("avx2")]] inline __m256i o(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }

[[gnu::target("avx2")]] inline __m256i table(const NibbleTable& t) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(t.lanes));
}

// All ones in the bytes of v (given as its low-nibble index and its high-
// nibble bit) that are in class t.
[[gnu::target("avx2")]] inline __m256i in_class(__m256i low, __m256i high_bit, const NibbleTable& t) {
  return _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(table(t), low), high_bit), high_bit);
}

// The masks of one 32-byte half of a block (see BlockMasks).
struct HalfMasks {
  uint32_t ident, digit, letter, punct, pair, dot, exp, sign, quote, squote, eq, angle, backslash, line_feed,
      not_text, odd;
};

[[gnu::target("avx2"), gnu::always_inline]] inline HalfMasks classify_half_avx2(const uint8_t* p) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  // A byte's own value indexes the low-nibble tables: vpshufb reads its low
  // four bits, and yields 0 for bytes of 0x80 and above.
  __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0f));
  __m256i high_bit = _mm256_shuffle_epi8(table(kHighBits), high);
  __m256i low = v;
  __m256i with_eq = in_class(low, high_bit, kWithEqLow);
  __m256i doubles = in_class(low, high_bit, kDoubleLow);
  __m256i dot = eq(v, '.');
  __m256i after_eq = eq(after, '=');
  __m256i pair = o(_mm256_and_si256(with_eq, after_eq), _mm256_and_si256(doubles, _mm256_cmpeq_epi8(v, after)));
  // "//" begins a comment, which the scanner takes.
  __m256i comment = _mm256_and_si256(eq(v, '/'), eq(after, '/'));
  HalfMasks h;
  h.ident = static_cast<uint32_t>(mask32(in_class(low, high_bit, kIdentLow)));
  h.digit = static_cast<uint32_t>(mask32(in_class(low, high_bit, kDigitLow)));
  h.letter = static_cast<uint32_t>(mask32(in_class(low, high_bit, kLetterLow)));
  h.punct = static_cast<uint32_t>(mask32(in_class(low, high_bit, kPunctLow)));
  h.pair = static_cast<uint32_t>(mask32(pair));
  h.dot = static_cast<uint32_t>(mask32(dot));
  h.exp = static_cast<uint32_t>(mask32(in_class(low, high_bit, kExpLow)));
  h.sign = static_cast<uint32_t>(mask32(in_class(low, high_bit, kSignLow)));
  h.quote = static_cast<uint32_t>(mask32(eq(v, '"')));
  h.squote = static_cast<uint32_t>(mask32(eq(v, '\'')));
  h.eq = static_cast<uint32_t>(mask32(eq(v, '=')));
  h.angle = static_cast<uint32_t>(mask32(o(eq(v, '<'), eq(v, '>'))));
  h.backslash = static_cast<uint32_t>(mask32(eq(v, '\\')));
  h.line_feed = static_cast<uint32_t>(mask32(eq(v, '\n')));
  h.not_text = ~static_cast<uint32_t>(mask32(in_class(low, high_bit, kTextLow)));
  h.odd = ~static_cast<uint32_t>(mask32(in_class(low, high_bit, kKnownLow))) |
               static_cast<uint32_t>(mask32(comment));
  return h;
}

// Each mask is written once, from the two halves held in registers: or-ing
// halves into a zeroed record cost a load and a store per mask and half.
[[gnu::target("avx2")]] void classify_avx2(const uint8_t* p, BlockMasks* m) {
  HalfMasks lo = classify_half_avx2(p);
  HalfMasks hi = classify_half_avx2(p + 32);
  m->ident = lo.ident | (uint64_t{hi.ident} << 32);
  m->digit = lo.digit | (uint64_t{hi.digit} << 32);
  m->letter = lo.letter | (uint64_t{hi.letter} << 32);
  m->punct = lo.punct | (uint64_t{hi.punct} << 32);
  m->pair = lo.pair | (uint64_t{hi.pair} << 32);
  m->dot = lo.dot | (uint64_t{hi.dot} << 32);
  m->exp = lo.exp | (uint64_t{hi.exp} << 32);
  m->sign = lo.sign | (uint64_t{hi.sign} << 32);
  m->quote = lo.quote | (uint64_t{hi.quote} << 32);
  m->squote = lo.squote | (uint64_t{hi.squote} << 32);
  m->eq = lo.eq | (uint64_t{hi.eq} << 32);
  m->angle = lo.angle | (uint64_t{hi.angle} << 32);
  m->backslash = lo.backslash | (uint64_t{hi.backslash} << 32);
  m->line_feed = lo.line_feed | (uint64_t{hi.line_feed} << 32);
  m->not_text = lo.not_text | (uint64_t{hi.not_text} << 32);
  m->odd = lo.odd | (uint64_t{hi.odd} << 32);
}

// The wide path: one 64-byte register per block, compares straight into
// 64-bit masks, byte classes from one 128-entry table lookup, and tokens
// stored by compressing the block's byte positions and kinds under the
// start and end masks.
#define ZARN_WIDE_TARGET "avx512f,avx512bw,avx512dq,avx512vbmi,avx512vbmi2,popcnt,bmi,bmi2"

// Class bits of the ASCII bytes for the wide path's table.
enum WideClass : uint8_t {
  kWideIdent = 0x1,
  kWideDigit = 0x2,
  kWideLetter = 0x4,
  kWidePunct = 0x8,
  kWideWithEq = 0x10,
  kWideDouble = 0x20,
  kWideText = 0x40,
  kWideKnown = 0x80,
};

struct WideClassTable {
  alignas(64) uint8_t bytes[128];
};

constexpr WideClassTable wide_class_table() {
  WideClassTable t{};
  for (uint32_t b = 0; b < 128; b++) {
    auto c = static_cast<uint8_t>(b);
    uint32_t bits = 0;
    if (is_ident(c)) bits |= kWideIdent;
    if (is_digit(c)) bits |= kWideDigit;
    if (is_letter(c)) bits |= kWideLetter;
    if (is_punct(c)) bits |= kWidePunct;
    if (is_with_eq(c)) bits |= kWideWithEq;
    if (is_double(c)) bits |= kWideDouble;
    if (is_text(c)) bits |= kWideText;
    if (is_known(c)) bits |= kWideKnown;
    t.bytes[b] = static_cast<uint8_t>(bits);
  }
  return t;
}

constexpr WideClassTable kWideClasses = wide_class_table();
// The NUL entry stands for every byte of 0x80 and above (they are looked up
// as 0), so it must be in no class.
static_assert(kWideClasses.bytes[0] == 0);

[[gnu::target(ZARN_WIDE_TARGET)]] inline uint64_t has_class(__m512i classes, uint8_t bit) {
  return _mm512_test_epi8_mask(classes, _mm512_set1_epi8(static_cast<char>(bit)));
}

[[gnu::target(ZARN_WIDE_TARGET)]] inline uint64_t is_byte(__m512i v, char c) {
  return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
}

[[gnu::target(ZARN_WIDE_TARGET)]] void classify_wide(const uint8_t* p, BlockMasks* m) {
  __m512i v = _mm512_loadu_si512(p);
  __m512i after = _mm512_loadu_si512(p + 1);
  __mmask64 high = _mm512_movepi8_mask(v);
  __m512i classes = _mm512_maskz_permutex2var_epi8(~high, _mm512_load_si512(kWideClasses.bytes), v,
                                                   _mm512_load_si512(kWideClasses.bytes + 64));
  uint64_t after_eq = is_byte(after, '=');
  m->quote = is_byte(v, '"');
  m->squote = is_byte(v, '\'');
  m->eq = is_byte(v, '=');
  m->angle = is_byte(v, '<') | is_byte(v, '>');
  m->backslash = is_byte(v, '\\');
  m->line_feed = is_byte(v, '\n');
  m->not_text = ~has_class(classes, kWideText);
  m->ident = has_class(classes, kWideIdent);
  m->digit = has_class(classes, kWideDigit);
  m->letter = has_class(classes, kWideLetter);
  m->punct = has_class(classes, kWidePunct);
  m->pair = (has_class(classes, kWideWithEq) & after_eq) |
            (has_class(classes, kWideDouble) & _mm512_cmpeq_epi8_mask(v, after));
  m->dot = is_byte(v, '.');
  m->exp = is_byte(_mm512_or_si512(v, _mm512_set1_epi8(0x20)), 'e');
  m->sign = is_byte(v, '+') | is_byte(v, '-');
  // "//" begins a comment, which the scanner takes.
  m->odd = ~has_class(classes, kWideKnown) | (is_byte(v, '/') & is_byte(after, '/'));
}

struct ByteLanes {
  alignas(64) uint8_t index[64];
};

constexpr ByteLanes byte_lanes() {
  ByteLanes l{};
  for (uint32_t i = 0; i < 64; i++) l.index[i] = static_cast<uint8_t>(i);
  return l;
}

constexpr ByteLanes kByteLanes = byte_lanes();

// Writes base + the index of each set bit of m to out, in ascending order,
// and returns how many; up to 64 entries from out are written. The bit
// indexes are compressed once as bytes and widened 16 at a time, rather
// than compressed as four groups of u32 whose places depend on each other's
// counts. Most blocks hold at most 16 tokens, so each further group of 16
// is stored only when it is needed.
[[gnu::target(ZARN_WIDE_TARGET)]] inline uint64_t compress_positions(uint32_t* out, uint64_t m, uint32_t base) {
  __m512i at = _mm512_maskz_compress_epi8(m, _mm512_load_si512(kByteLanes.index));
  __m512i b = _mm512_set1_epi32(static_cast<int>(base));
  auto n = static_cast<uint64_t>(std::popcount(m));
  // The masked forms with every lane set: the plain ones start from an
  // undefined register, which GCC 12 warns about.
  constexpr __mmask16 kAll = 0xffff;
  _mm512_storeu_si512(
      out, _mm512_add_epi32(b, _mm512_maskz_cvtepu8_epi32(kAll, _mm512_maskz_extracti32x4_epi32(0xf, at, 0))));
  if (n > 16) {
    _mm512_storeu_si512(
        out + 16, _mm512_add_epi32(b, _mm512_maskz_cvtepu8_epi32(kAll, _mm512_maskz_extracti32x4_epi32(0xf, at, 1))));
  }
  if (n > 32) {
    _mm512_storeu_si512(
        out + 32, _mm512_add_epi32(b, _mm512_maskz_cvtepu8_epi32(kAll, _mm512_maskz_extracti32x4_epi32(0xf, at, 2))));
    _mm512_storeu_si512(
        out + 48, _mm512_add_epi32(b, _mm512_maskz_cvtepu8_epi32(kAll, _mm512_maskz_extracti32x4_epi32(0xf, at, 3))));
  }
  return n;
}

// Byte lane L of a batch of eight keyword candidates reads byte L % 8 of
// candidate L / 8.
struct CandidateLanes {
  alignas(64) uint8_t candidate[64];
  alignas(64) uint8_t offset[64];
};

constexpr CandidateLanes candidate_lanes() {
  CandidateLanes l{};
  for (uint32_t i = 0; i < 64; i++) {
    l.candidate[i] = static_cast<uint8_t>(i / 8);
    l.offset[i] = static_cast<uint8_t>(i % 8);
  }
  return l;
}

constexpr CandidateLanes kCandidateLanes = candidate_lanes();

// What the keyword test of a block reads: the block and the next one, which
// of their bytes are no identifier bytes, the candidates' positions
// (compressed), and the packed keyword table.
struct KeywordBatchInput {
  __m512i v, v_next;
  __m512i non_ident, non_ident_next;
  __m512i at;
  __m512i t0, t1, t2, t3;
  __m512i index;
};

// The kinds of keyword candidates j to j + 7 (in the low eight bytes).
[[gnu::target(ZARN_WIDE_TARGET)]] inline __m128i keyword_batch(const KeywordBatchInput& in, uint32_t j) {
  __m512i which = _mm512_add_epi8(_mm512_load_si512(kCandidateLanes.candidate), _mm512_set1_epi8(static_cast<char>(j)));
  __m512i idx = _mm512_add_epi8(_mm512_maskz_permutexvar_epi8(UINT64_MAX, which, in.at),
                                _mm512_load_si512(kCandidateLanes.offset));
  __m512i word = _mm512_permutex2var_epi8(in.v, idx, in.v_next);
  __m512i outside = _mm512_permutex2var_epi8(in.non_ident, idx, in.non_ident_next);
  // The lowest set bit of the first byte past the run, less one, masks
  // the run's bytes: a candidate's run ends within its eight bytes.
  __m512i first_out = _mm512_and_si512(outside, _mm512_sub_epi64(_mm512_setzero_si512(), outside));
  word = _mm512_and_si512(word, _mm512_sub_epi64(first_out, _mm512_set1_epi64(1)));
  __m512i slot = _mm512_maskz_srli_epi64(
      0xff, _mm512_mullo_epi64(word, _mm512_set1_epi64(static_cast<long long>(kKeywordHashMul))), 58);
  // The slot is the low byte of each lane, so the byte permute puts the
  // keyword's index there; the 64-bit permutes read only its low bits.
  __m512i at_index = _mm512_maskz_permutexvar_epi8(UINT64_MAX, slot, in.index);
  __mmask8 upper = _mm512_test_epi64_mask(at_index, _mm512_set1_epi64(16));
  __m512i entry = _mm512_mask_blend_epi64(upper, _mm512_permutex2var_epi64(in.t0, at_index, in.t1),
                                          _mm512_permutex2var_epi64(in.t2, at_index, in.t3));
  __mmask8 hit = _mm512_cmpeq_epi64_mask(_mm512_and_si512(entry, _mm512_set1_epi64((1ll << 56) - 1)), word);
  __m512i kind = _mm512_mask_srli_epi64(_mm512_set1_epi64(static_cast<long long>(TokenKind::Ident)), hit, entry, 56);
  return _mm512_maskz_cvtepi64_epi8(0xff, kind);
}

// The kinds of the keyword candidates of the block (runs of two to five
// identifier bytes from a letter), in order from the lowest byte: the
// keyword's, or Ident. Eight candidates at a time: their words are gathered from the
// block and the next one (v_next) by byte permutes, cut at the first byte
// that is no identifier byte, hashed, and compared with the table entry of
// their slot, which a byte permute and two 16-entry permutes find. A
// per-candidate loop of scalar loads, multiplies and stores took a sixth of
// the wide path's time. Most blocks hold at most eight candidates.
[[gnu::target(ZARN_WIDE_TARGET)]] inline __m512i keyword_kinds(const FirstKinds* fk, __m512i v, __m512i v_next,
                                                             const BlockTokens& b) {
  const __m512i* table = reinterpret_cast<const __m512i*>(fk->keyword_entries);
  KeywordBatchInput in{v,
                       v_next,
                       _mm512_movm_epi8(~b.ident),
                       _mm512_movm_epi8(~b.ident_next),
                       _mm512_maskz_compress_epi8(b.keyword_candidates, _mm512_load_si512(kByteLanes.index)),
                       _mm512_load_si512(table + 0),
                       _mm512_load_si512(table + 1),
                       _mm512_load_si512(table + 2),
                       _mm512_load_si512(table + 3),
                       _mm512_load_si512(fk->keyword_index)};
  __m512i found = _mm512_zextsi128_si512(keyword_batch(in, 0));
  auto n = static_cast<uint32_t>(std::popcount(b.keyword_candidates));
  for (uint32_t j = 8; j < n; j += 8) {
    found = _mm512_mask_mov_epi8(found, uint64_t{0xff} << j, _mm512_maskz_broadcastq_epi64(0xff, keyword_batch(in, j)));
  }
  return found;
}

// Masks of one block's bytes for decimal_kind.
struct NumberMasks {
  uint64_t digit;
  uint64_t digit_or_underscore;
  uint64_t dot;
  uint64_t exp;   // e and E
  uint64_t sign;  // + and -
  uint64_t ident;
};

// The index of the first byte from bit i on that is not in m; 64 when the
// run reaches the block's end.
inline uint32_t run_end(uint64_t m, uint32_t i) {
  return i >= 64 ? 64 : i + static_cast<uint32_t>(std::countr_zero(~(m >> i)));
}

// The kind of the decimal number whose first digit is byte i of a block, by
// the scanner's rules read off the block's masks: digits and _, then a "."
// and a digit begin a fraction, then an e with an optional sign and a digit
// begin an exponent; an identifier byte after all that makes the number Err.
// False when the rules would read past the block (the scanner decides then).
// Fractions and exponents are common enough in real code that a call to the
// scanner for each cost more than a percent of the wide path.
inline bool decimal_kind(const NumberMasks& m, uint32_t i, TokenKind* kind) {
  auto has = [](uint64_t mask, uint32_t at) { return ((mask >> at) & 1) != 0; };
  TokenKind k = TokenKind::Int;
  uint32_t j = run_end(m.digit_or_underscore, i + 1);
  if (j >= 63) return false;
  if (has(m.dot, j) && has(m.digit, j + 1)) {
    j = run_end(m.digit_or_underscore, j + 2);
    k = TokenKind::Float;
    if (j >= 63) return false;
  }
  if (has(m.exp, j)) {
    uint32_t e = j + 1;
    if (has(m.sign, e)) e++;
    if (e >= 64) return false;
    if (has(m.digit, e)) {
      j = run_end(m.digit_or_underscore, e + 1);
      k = TokenKind::Float;
      if (j >= 64) return false;
    }
  }
  *kind = has(m.ident, j) ? TokenKind::Err : k;
  return true;
}

[[gnu::target(ZARN_WIDE_TARGET)]] void emit_wide(const LexTables* t, const FirstKinds* fk, const uint8_t* s,
                                                 uint64_t p, const BlockTokens& b, TokenList* list,
                                                 uint64_t* n_start, uint64_t* n_end) {
  __m512i v = _mm512_loadu_si512(s + p);
  uint64_t next_eq = is_byte(_mm512_loadu_si512(s + p + 1), '=');
  // Token starts are ASCII bytes: the 7-bit lookups see them whole.
  __m512i single = _mm512_permutex2var_epi8(_mm512_load_si512(fk->kind), v, _mm512_load_si512(fk->kind + 64));
  __m512i with_eq =
      _mm512_permutex2var_epi8(_mm512_load_si512(fk->pair_eq), v, _mm512_load_si512(fk->pair_eq + 64));
  __m512i doubled =
      _mm512_permutex2var_epi8(_mm512_load_si512(fk->pair_double), v, _mm512_load_si512(fk->pair_double + 64));
  __m512i kinds = _mm512_mask_blend_epi8(b.pairs, single, _mm512_mask_blend_epi8(next_eq, doubled, with_eq));
  if (b.triples != 0) {
    __m512i triple = _mm512_permutex2var_epi8(_mm512_load_si512(fk->triple_eq), v, _mm512_load_si512(fk->triple_eq + 64));
    kinds = _mm512_mask_blend_epi8(b.triples, kinds, triple);
  }
  uint64_t first = *n_start;
  auto* kind_out = reinterpret_cast<uint8_t*>(list->kinds);
  _mm512_storeu_si512(kind_out + first, _mm512_maskz_compress_epi8(b.starts, kinds));
  if (b.keyword_candidates != 0) {
    // The keyword test is the longest chain of the block; its kinds go
    // over the stored ones by a masked store at the candidates' places
    // among the block's tokens, so that the other kinds need not wait for
    // it (candidates are token starts).
    __m512i found = keyword_kinds(fk, v, _mm512_loadu_si512(s + p + 64), b);
    uint64_t places = _pext_u64(b.keyword_candidates, b.starts);
    _mm512_mask_storeu_epi8(kind_out + first, places, _mm512_maskz_expand_epi8(places, found));
  }
  if (b.numbers != 0) {
    // Hexadecimal and binary integers that end within the block are the
    // whole run of identifier bytes from their 0x or 0b (a fraction or a
    // signed exponent after one sends the block to the scanner), so their
    // kind follows from masks: Int when the bytes after the prefix are all
    // digits of the base or _, with at least one digit; else Err, as the
    // scanner makes a number that runs into other letters.
    __m512i lower = _mm512_or_si512(v, _mm512_set1_epi8(0x20));
    uint64_t dec = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
    uint64_t hex = dec | _mm512_cmplt_epu8_mask(_mm512_sub_epi8(lower, _mm512_set1_epi8('a')), _mm512_set1_epi8(6));
    uint64_t bin = is_byte(v, '0') | is_byte(v, '1');
    uint64_t underscore = is_byte(v, '_');
    NumberMasks nm{dec, dec | underscore, is_byte(v, '.'), is_byte(lower, 'e'),
                   is_byte(v, '+') | is_byte(v, '-'), b.ident};
    // Adding each number's first bit to the digits and _ carries out of its
    // leading run into the byte after it; the numbers whose byte there is a
    // letter or "." need the rules, and so does one whose run reaches the
    // block's end. Those bytes and the numbers' starts alternate, so a
    // bit extract and deposit moves the verdicts onto the starts, and the
    // loop meets only numbers that need the rules, without a branch on
    // each plain one.
    uint64_t after = (b.plain_digits + b.numbers) & ~b.plain_digits;
    uint64_t need = _pdep_u64(_pext_u64(after & b.number_marks, after), b.numbers);
    if (std::popcount(after) < std::popcount(b.numbers)) need |= uint64_t{1} << (63 - std::countl_zero(b.numbers));
    for (uint64_t m = need; m != 0; m &= m - 1) {
      uint32_t i = static_cast<uint32_t>(std::countr_zero(m));
      uint64_t k = first + static_cast<uint64_t>(std::popcount(_bzhi_u64(b.starts, i)));
      uint64_t end = i + static_cast<uint64_t>(std::countr_zero(~(b.ident >> i)));
      uint8_t base = s[p + i + 1];
      bool runs_on = end == 64 && (b.ident_next & 1) != 0;
      bool prefixed = s[p + i] == '0' && (base == 'x' || base == 'b');
      if (prefixed && !runs_on) {
        uint64_t body = i + 2 < 64 ? _bzhi_u64(UINT64_MAX << (i + 2), static_cast<uint32_t>(end)) : 0;
        uint64_t digits = base == 'x' ? hex : bin;
        bool valid = (body & ~(digits | underscore)) == 0 && (body & digits) != 0;
        list->kinds[k] = valid ? TokenKind::Int : TokenKind::Err;
        continue;
      }
      TokenKind number = TokenKind::Int;
      if (prefixed || !decimal_kind(nm, i, &number)) scan_number(t, s, p + i, &number);
      list->kinds[k] = number;
    }
  }
  *n_start = first + compress_positions(list->starts + first, b.starts, static_cast<uint32_t>(p));
  *n_end += compress_positions(list->ends + *n_end, b.ends, static_cast<uint32_t>(p + 1));
}

// Flattened so that the classification and the keyword test are inlined
// into the block loop: called, they passed every mask through memory.
[[gnu::target(ZARN_WIDE_TARGET), gnu::flatten]] uint64_t lex_blocks_wide(const LexTables* t, const FirstKinds* fk,
                                                           const uint8_t* s, uint64_t len, TokenList* list) {
  return lex_blocks<classify_wide, emit_wide>(t, fk, s, len, list);
}

uint64_t lex_blocks_sse2(const LexTables* t, const FirstKinds* fk, const uint8_t* s, uint64_t len, TokenList* list) {
  return lex_blocks<classify_sse2>(t, fk, s, len, list);
}

// Flattened like the wide path: classify_avx2 called once a block passed its
// seventeen masks through memory, and the number and literal rules inlined
// drop their calls; about 5 M of 294 M instructions of a 3 MiB build.
[[gnu::target("avx2,popcnt,bmi,bmi2"), gnu::flatten]] uint64_t lex_blocks_avx2(const LexTables* t, const FirstKinds* fk,
                                                                  const uint8_t* s, uint64_t len, TokenList* list) {
  return lex_blocks<classify_avx2>(t, fk, s, len, list);
}

#endif

}  // namespace

bool block_isa_available(BlockIsa isa) {
  switch (isa) {
    case BlockIsa::None:
      return true;
#if defined(__x86_64__)
    case BlockIsa::Sse2:
      return true;
    case BlockIsa::Avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2");
    case BlockIsa::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
             __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#else
    case BlockIsa::Sse2:
    case BlockIsa::Avx2:
    case BlockIsa::Avx512:
      return false;
#endif
  }
  return false;
}

BlockIsa best_block_isa() {
  if (block_isa_available(BlockIsa::Avx512)) return BlockIsa::Avx512;
  if (block_isa_available(BlockIsa::Avx2)) return BlockIsa::Avx2;
  if (block_isa_available(BlockIsa::Sse2)) return BlockIsa::Sse2;
  return BlockIsa::None;
}

bool lex_with(const LexTables* t, const uint8_t* s, uint64_t len, TokenList* list, BlockIsa isa) {
  list->count = 0;
  if (!lex_arrays_fit(len, list) || !block_isa_available(isa)) return false;
  FirstKinds fk;
  first_kinds_init(t, &fk);
  uint64_t count = 0;
  switch (isa) {
    case BlockIsa::None:
      count = scan_tokens(t, s, len, 0, 0, UINT64_MAX, list).count;
      break;
#if defined(__x86_64__)
    case BlockIsa::Sse2:
      count = lex_blocks_sse2(t, &fk, s, len, list);
      break;
    case BlockIsa::Avx2:
      count = lex_blocks_avx2(t, &fk, s, len, list);
      break;
    case BlockIsa::Avx512:
      count = lex_blocks_wide(t, &fk, s, len, list);
      break;
#else
    case BlockIsa::Sse2:
    case BlockIsa::Avx2:
    case BlockIsa::Avx512:
      return false;
#endif
  }
  finish_tokens(len, count, list);
  return true;
}

bool lex(const LexTables* t, const uint8_t* s, uint64_t len, TokenList* list) {
  return lex_with(t, s, len, list, best_block_isa());
}

}  // namespace front
