/*
 * Turns a fixed text table of node kinds into lookup tables, and answers questions about keywords
 * and binary operators. schema_load reads the text twice, because a slot may allow a kind or
 * category whose lines come later, and fills the caller's Schema with names, categories, flags and
 * slots. The word helpers cut each line at blanks and return views into it, and the lookups by
 * kind name or allowed list need a Schema whose first pass is done. Slot names and flag numbers
 * are instead searched in the text on each call. The keyword test rests on tables computed at
 * compile time from one string.
 */
#include "tree/schema.h"

#include <array>

#include "front/parse_tree.h"

namespace tree {

namespace {

// The schema text, one entry per line 2..163. Kind lines start in column 1;
// choices, slot and flag lines of the kind follow with two leading blanks.
constexpr const char* kSchemaLines[kLastSchemaLine - kFirstSchemaLine + 1] = {
    "kind 1 IDENT expr name",
    "kind 2 INT expr literal",
    "kind 3 FLOAT expr literal",
    "kind 4 STR expr literal",
    "kind 5 CHAR expr literal",
    "kind 6 TRUE expr none",
    "kind 7 FALSE expr none",
    "kind 8 NIL expr none",
    "kind 9 ENUMLIT expr name",
    "kind 10 UNARY expr operator",
    "  choices - ! ~ * &",
    "  slot 0 operand one expr",
    "kind 11 BINARY expr operator",
    "  choices .. ..= || && == != < <= > >= + - | ^ * / % << >> &",
    "  slot 0 left one expr",
    "  slot 1 right one expr",
    "kind 12 CALL expr none",
    "  slot 0 callee one expr",
    "  slot 1 args list expr modes",
    "kind 13 TUPLE expr none",
    "  slot 0 values list expr",
    "kind 14 INDEX expr none",
    "  slot 0 base one expr",
    "  slot 1 index one expr",
    "kind 15 FIELD expr name",
    "  slot 0 base one expr",
    "kind 16 T_NAME type path",
    "kind 17 T_GENERIC type name",
    "kind 18 T_PTR type none",
    "  slot 0 inner one type",
    "kind 19 T_SLICE type none",
    "  slot 0 inner one type",
    "kind 20 T_ARRAY type none",
    "  slot 0 length one expr",
    "  slot 1 element one type",
    "kind 21 T_SOA type none",
    "  slot 0 inner one type",
    "kind 22 T_AOS type none",
    "  slot 0 inner one type",
    "kind 23 T_FN type none",
    "  slot 0 result one type",
    "  slot 1 params list type modes",
    "kind 24 T_TUPLE type none",
    "  slot 0 types list type",
    "kind 25 LET stmt name",
    "  slot 0 type opt type",
    "  slot 1 init opt expr",
    "kind 26 LETMULTI stmt none",
    "  slot 0 names list NAME",
    "  slot 1 value one expr",
    "kind 27 CONST stmt name",
    "  slot 0 value one expr",
    "kind 28 RET stmt none",
    "  slot 0 value opt expr",
    "kind 29 BRK stmt none",
    "kind 30 NXT stmt none",
    "kind 31 DEFER stmt none",
    "  slot 0 body one stmt",
    "kind 32 IF stmt none",
    "  slot 0 condition one expr",
    "  slot 1 then one BLOCK",
    "  slot 2 else opt IF,BLOCK",
    "kind 33 FOR stmt none",
    "  slot 0 iterated opt expr",
    "  slot 1 variable opt NAME",
    "  slot 2 body one BLOCK",
    "  slot 3 attrs list ATTR",
    "kind 34 VEC stmt none",
    "  slot 0 iterated one expr",
    "  slot 1 variable one NAME",
    "  slot 2 body one BLOCK",
    "kind 35 PAR stmt none",
    "  slot 0 body one VEC,FOR,BLOCK",
    "kind 36 MATCH stmt none",
    "  slot 0 subject one expr",
    "  slot 1 arms list ARM",
    "  slot 2 else opt BLOCK",
    "kind 37 WHEN stmt none",
    "  slot 0 condition one expr",
    "  slot 1 then one BLOCK",
    "  slot 2 else opt WHEN,BLOCK",
    "kind 38 ASM stmt raw",
    "kind 39 BLOCK stmt none",
    "  slot 0 statements list stmt",
    "kind 40 ASSIGN stmt operator",
    "  choices = += -= *= /= %= &= |= ^= <<= >>=",
    "  slot 0 place one expr",
    "  slot 1 value one expr",
    "kind 41 ASSIGNMULTI stmt none",
    "  slot 0 places list expr",
    "  slot 1 value one expr",
    "kind 42 EXPR stmt none",
    "  slot 0 expr one expr",
    "kind 43 ARM part none",
    "  slot 0 patterns list expr",
    "  slot 1 body one BLOCK",
    "kind 44 ATTR part name",
    "  slot 0 args list expr",
    "kind 45 PARAM part name",
    "  flag 0 wr excludes out",
    "  flag 1 out excludes wr",
    "  flag 2 variadic",
    "  slot 0 type one type",
    "  slot 1 attrs list ATTR",
    "kind 46 FIELDDECL part name",
    "  slot 0 type one type",
    "  slot 1 attrs list ATTR",
    "kind 47 D_USE decl path",
    "  flag 0 pub",
    "  slot 0 attrs list ATTR",
    "kind 48 D_CONST decl name",
    "  flag 0 pub",
    "  slot 0 attrs list ATTR",
    "  slot 1 value one expr",
    "kind 49 D_FN decl name",
    "  flag 0 pub",
    "  slot 0 attrs list ATTR",
    "  flag 1 ext",
    "  slot 1 result one type",
    "  slot 2 params list PARAM",
    "  slot 3 body opt BLOCK",
    "  flag 3 contract",
    "  slot 4 contracts list ASSUME,EXAMPLE,EXFAIL",
    "kind 50 D_REC decl name",
    "  flag 0 pub",
    "  slot 0 attrs list ATTR",
    "  slot 1 fields list FIELDDECL",
    "kind 51 D_UNION decl name",
    "  flag 0 pub",
    "  slot 0 attrs list ATTR",
    "  slot 1 fields list FIELDDECL",
    "kind 52 D_ENUM decl name",
    "  flag 0 pub",
    "  slot 0 attrs list ATTR",
    "  slot 1 variants list NAME",
    "kind 53 D_WHEN decl none",
    "  flag 0 pub",
    "  slot 0 attrs list ATTR",
    "  slot 1 condition one expr",
    "  slot 2 then list decl",
    "  slot 3 else list decl",
    "kind 54 D_TEST decl literal",
    "  flag 0 pub",
    "  slot 0 attrs list ATTR",
    "  slot 1 body one BLOCK",
    "kind 55 D_BENCH decl literal",
    "  flag 0 pub",
    "  slot 0 attrs list ATTR",
    "  slot 1 body one BLOCK",
    "kind 56 FILE file none",
    "  slot 0 declarations list decl",
    "kind 57 NAME part name",
    "kind 58 ASSUME part none",
    "  slot 0 condition one expr",
    "  slot 1 message opt STR",
    "kind 59 EXAMPLE part none",
    "  slot 0 arguments list expr modes",
    "  slot 1 value one expr",
    "  slot 2 message opt STR",
    "kind 60 EXFAIL part none",
    "  slot 0 arguments list expr modes",
    "  slot 1 message opt STR",
};

constexpr char kKeywords[] =
    "fn rec enum union use pub ext soa aos if else elif for in match brk nxt ret defer vec par wr out when test "
    "bench asm true false nil ct try";
// Pins the length of the joined text without its terminating zero, so an edit to the list, such as
// a lost blank between the two literals, stops the build until the number is changed too.
static_assert(sizeof kKeywords - 1 == 138);

// Only the space separates words; a tab would count as part of a word.
bool is_blank(uint8_t c) { return c == ' '; }

// The start and end of word i of the line; false when it has fewer words.
bool word_bounds(mem::Bytes line, uint64_t i, uint64_t* start, uint64_t* end) {
  // Each round skips blanks and then runs to the end of one word. For "  slot 0 left one expr" and
  // i = 2 the rounds cover 2-6 and 7-8, then stop at start 9 and end 13, the end being exclusive.
  uint64_t p = 0;
  for (uint64_t w = 0;; w++) {
    while (p < line.len && is_blank(line.ptr[p])) p++;
    // Trailing blanks or an empty line end here, and the outputs stay unwritten, so callers set
    // them beforehand or ignore them.
    if (p == line.len) return false;
    uint64_t s = p;
    while (p < line.len && !is_blank(line.ptr[p])) p++;
    if (w == i) {
      *start = s;
      *end = p;
      return true;
    }
  }
}

// A missing word compares as an empty one, so testing an optional word such as "modes" needs no
// check of the word count.
bool word_is(mem::Bytes line, uint64_t i, mem::Bytes want) { return same_bytes(schema_word(line, i), want); }

}  // namespace

// Takes the line number of the schema text, not an array index: line kFirstSchemaLine is entry 0.
// The range check comes before the subtraction, which would wrap for a smaller n. Outside the
// range the result is empty.
mem::Bytes schema_line(uint64_t n) {
  if (n < kFirstSchemaLine || n > kLastSchemaLine) return mem::Bytes{nullptr, 0};
  return mem::cstr(kSchemaLines[n - kFirstSchemaLine]);
}

// Resets the whole Schema first, so it can be called again on a used one. A kind number out of
// range clears valid, but loading goes on with the other kinds, so a caller has to look at valid
// afterwards.
void schema_load(Schema* schema) {
  *schema = Schema{};
  schema->valid = 1;
  // First pass: names and categories, which the allowed lists refer to.
  for (uint64_t n = kFirstSchemaLine; n <= kLastSchemaLine; n++) {
    mem::Bytes line = schema_line(n);
    if (!word_is(line, 0, mem::lit("kind"))) continue;
    uint64_t k = schema_number(schema_word(line, 1));
    if (k == 0 || k > kSchemaKinds) {
      schema->valid = 0;
      continue;
    }
    schema->name[k] = schema_word(line, 2);
    schema->category[k] = category_code(schema_word(line, 3));
    // Kind k is bit k of a 64-bit mask, which is why kind numbers must stay below 64. After this
    // pass the Stmt mask has bits 25 to 42 set, and bit 0 is never used.
    schema->category_kinds[static_cast<uint8_t>(schema->category[k])] |= uint64_t{1} << k;
    schema->payload[k] = payload_code(schema_word(line, 4));
  }
  // Second pass: choices, flags and slots of the current kind.
  uint64_t c = 0;
  for (uint64_t n = kFirstSchemaLine; n <= kLastSchemaLine; n++) {
    mem::Bytes line = schema_line(n);
    mem::Bytes w0 = schema_word(line, 0);
    if (same_bytes(w0, mem::lit("kind"))) {
      // The lines that follow belong to this kind until the next kind line, so the order of the
      // schema text carries meaning.
      c = schema_number(schema_word(line, 1));
    } else if (c > kSchemaKinds) {
      // Only a kind line outside 1..60 leads here; its lines are ignored.
      continue;
    } else if (same_bytes(w0, mem::lit("choices"))) {
      // Keeps the operators as one blank-separated text; for kind 40 it starts at "=" and ends
      // with ">>=".
      schema->choices[c] = schema_rest(line, 1);
    } else if (same_bytes(w0, mem::lit("flag"))) {
      // The remainder keeps the index inside the kind's own row of excludes and the shift within
      // the mask.
      uint64_t i = schema_number(schema_word(line, 1)) % kFlagsPerKind;
      schema->flag_mask[c] |= static_cast<uint8_t>(1u << i);
      if (word_is(line, 3, mem::lit("excludes"))) {
        // The excluded flag is named in the text and stored as a bit. For "flag 0 wr excludes out"
        // of kind 45, flag_index finds 1, so the entry for flag 0 becomes 2; the line of flag 1
        // stores the reverse, 1. An exclusion must be written on both lines to hold both ways.
        schema->excludes[c * kFlagsPerKind + i] =
            static_cast<uint8_t>(1u << (flag_index(c, schema_word(line, 4)) % kFlagsPerKind));
      }
    } else if (same_bytes(w0, mem::lit("slot"))) {
      uint64_t i = schema_number(schema_word(line, 1));
      // A slot number past the row would land in the entries of another kind, so such a line is
      // dropped.
      if (i >= kSlotsPerKind) continue;
      uint32_t s = slot_index(c, i);
      // The last slot line read sets the count, so a kind's slots must be listed in ascending
      // order.
      schema->slot_count[c] = static_cast<uint8_t>(i + 1);
      // Only "opt" and "list" are stored; with "one" the slot keeps the arity that Schema{} gave
      // it.
      mem::Bytes arity = schema_word(line, 3);
      if (same_bytes(arity, mem::lit("opt"))) {
        schema->arity[s] = SlotArity::Opt;
      } else if (same_bytes(arity, mem::lit("list"))) {
        schema->arity[s] = SlotArity::List;
      }
      // Relies on the finished first pass. Slot 2 of kind 32 allows "IF,BLOCK", and BLOCK is kind
      // 39, further down the text; the mask gets bits 32 and 39.
      schema->allowed[s] = allowed_kinds(schema, schema_word(line, 4));
      schema->takes_modes[s] = word_is(line, 5, mem::lit("modes")) ? 1 : 0;
    }
  }
}

// Kind 0 gives an empty name and a number above the last kind gives "unknown", so the array is
// read only for real kinds.
mem::Bytes schema_kind_name(const Schema* schema, uint64_t kind) {
  if (kind == 0) return mem::Bytes{nullptr, 0};
  if (kind > kSchemaKinds) return mem::lit("unknown");
  return schema->name[kind];
}

// Walks the schema text and needs no loaded Schema: kind 33 with slot 2 gives "body". An unlisted
// pair gives the general word "slot", never an empty text. The cost is a scan of the lines per
// call.
mem::Bytes schema_slot_name(uint64_t kind, uint64_t slot) {
  uint64_t c = 0;
  for (uint64_t n = kFirstSchemaLine; n <= kLastSchemaLine; n++) {
    mem::Bytes line = schema_line(n);
    if (word_is(line, 0, mem::lit("kind"))) {
      c = schema_number(schema_word(line, 1));
    } else if (c == kind && word_is(line, 0, mem::lit("slot")) && schema_number(schema_word(line, 1)) == slot) {
      return schema_word(line, 2);
    }
  }
  return mem::lit("slot");
}

// The result 0 means either flag 0 or no such flag, so a caller that must tell them apart has to
// check the name itself. For kind 49, "contract" gives 3, the number written on the line and not
// its position among the flags.
uint64_t flag_index(uint64_t kind, mem::Bytes name) {
  uint64_t c = 0;
  for (uint64_t n = kFirstSchemaLine; n <= kLastSchemaLine; n++) {
    mem::Bytes line = schema_line(n);
    if (word_is(line, 0, mem::lit("kind"))) {
      c = schema_number(schema_word(line, 1));
    } else if (c == kind && word_is(line, 0, mem::lit("flag")) && word_is(line, 2, name)) {
      return schema_number(schema_word(line, 1));
    }
  }
  return 0;
}

// Compares with the loaded names, so the first pass of schema_load must have run. 0 can stand for
// "not found" because kinds start at 1.
uint64_t kind_by_name(const Schema* schema, mem::Bytes word) {
  for (uint64_t k = 1; k <= kSchemaKinds; k++) {
    if (same_bytes(schema->name[k], word)) return k;
  }
  return 0;
}

// Each piece between commas is either a category word, which adds all kinds of that category, or a
// kind name, which adds one bit; "VEC,FOR,BLOCK" gives bits 34, 33 and 39. A piece that is
// neither, such as "NAME" misspelled, adds nothing.
uint64_t allowed_kinds(const Schema* schema, mem::Bytes list) {
  uint64_t mask = 0;
  uint64_t start = 0;
  // Runs one step past the last byte so that the end of the list closes the final piece as a comma
  // would.
  for (uint64_t p = 0; p <= list.len; p++) {
    if (p < list.len && list.ptr[p] != ',') continue;
    mem::Bytes piece{list.ptr + start, p - start};
    NodeCategory cat = category_code(piece);
    if (cat != NodeCategory::None) {
      mask |= schema->category_kinds[static_cast<uint8_t>(cat)];
    } else {
      uint64_t k = kind_by_name(schema, piece);
      if (k != 0) mask |= uint64_t{1} << k;
    }
    start = p + 1;
  }
  return mask;
}

// None is also the sign to allowed_kinds that a piece is not a category and should be looked up as
// a kind name, so a kind must not be named like one of these words.
NodeCategory category_code(mem::Bytes word) {
  if (same_bytes(word, mem::lit("expr"))) return NodeCategory::Expr;
  if (same_bytes(word, mem::lit("type"))) return NodeCategory::Type;
  if (same_bytes(word, mem::lit("stmt"))) return NodeCategory::Stmt;
  if (same_bytes(word, mem::lit("part"))) return NodeCategory::Part;
  if (same_bytes(word, mem::lit("decl"))) return NodeCategory::Decl;
  if (same_bytes(word, mem::lit("file"))) return NodeCategory::File;
  return NodeCategory::None;
}

// The word "none" has no test of its own: it falls through to None together with a missing or
// unknown word.
NodePayload payload_code(mem::Bytes word) {
  if (same_bytes(word, mem::lit("name"))) return NodePayload::Name;
  if (same_bytes(word, mem::lit("literal"))) return NodePayload::Literal;
  if (same_bytes(word, mem::lit("operator"))) return NodePayload::Operator;
  if (same_bytes(word, mem::lit("path"))) return NodePayload::Path;
  if (same_bytes(word, mem::lit("raw"))) return NodePayload::Raw;
  return NodePayload::None;
}

mem::Bytes schema_word(mem::Bytes line, uint64_t i) {
  uint64_t s = 0, e = 0;
  if (!word_bounds(line, i, &s, &e)) return mem::Bytes{nullptr, 0};
  return mem::Bytes{line.ptr + s, e - s};
}

// Unlike schema_word, runs from the start of word i to the end of the line, inner blanks included.
mem::Bytes schema_rest(mem::Bytes line, uint64_t i) {
  uint64_t s = 0, e = 0;
  if (!word_bounds(line, i, &s, &e)) return mem::Bytes{nullptr, 0};
  return mem::Bytes{line.ptr + s, line.len - s};
}

// Two empty texts are equal whatever their pointers, and mem::eq is not called for them, as a
// missing word has a null pointer.
bool same_bytes(mem::Bytes a, mem::Bytes b) { return a.len == b.len && (a.len == 0 || mem::eq(a, b)); }

// Expects decimal digits only, since no byte is checked; an empty word gives 0.
uint64_t schema_number(mem::Bytes word) {
  uint64_t v = 0;
  for (uint64_t i = 0; i < word.len; i++) v = v * 10 + static_cast<uint8_t>(word.ptr[i] - '0');
  return v;
}

mem::Bytes keyword_list() { return mem::lit(kKeywords); }

bool word_in_list(mem::Bytes list, mem::Bytes word) {
  // Must come before the first byte is read below; an empty word has none.
  if (word.len == 0) return false;
  // One pass over the list: every name of a stream is checked against the
  // keywords.
  // Only a word that begins with the word's first byte is compared whole.
  uint8_t first = word.ptr[0];
  uint64_t p = 0;
  while (p < list.len) {
    while (p < list.len && is_blank(list.ptr[p])) p++;
    uint64_t s = p;
    if (s < list.len && list.ptr[s] == first) {
      while (p < list.len && !is_blank(list.ptr[p])) p++;
      if (same_bytes(mem::Bytes{list.ptr + s, p - s}, word)) return true;
    }
    while (p < list.len && !is_blank(list.ptr[p])) p++;
  }
  return false;
}

// The shortest and longest keyword: most names are refused as keywords by
// their length or a byte outside a-z before the list is walked.
constexpr uint64_t keyword_length(bool longest) {
  uint64_t best = longest ? 0 : UINT64_MAX;
  uint64_t run = 0;
  // The bound includes the terminating zero, which closes the run of the last word just as a blank
  // closes the others.
  for (uint64_t i = 0; i < sizeof kKeywords; i++) {
    if (kKeywords[i] != ' ' && kKeywords[i] != 0) {
      run++;
      continue;
    }
    // The test for an empty run keeps two separators in a row from giving a shortest length of 0.
    if (run != 0 && (longest ? run > best : run < best)) best = run;
    run = 0;
  }
  return best;
}

constexpr bool keywords_are_lower_case() {
  for (uint64_t i = 0; i + 1 < sizeof kKeywords; i++) {
    if (kKeywords[i] != ' ' && (kKeywords[i] < 'a' || kKeywords[i] > 'z')) return false;
  }
  return true;
}
// make_keyword_starts shifts by the distance of a letter from 'a', which stays within 0 to 25 of a
// 32-bit mask only while this holds.
static_assert(keywords_are_lower_case());

// Per keyword length, one bit per first letter a keyword of that length
// starts with: most names are refused by it without walking the list.
struct KeywordStarts {
  // Indexed directly by length, hence the extra entry; the entry for length 0 stays zero.
  uint32_t letters[keyword_length(true) + 1];
};

constexpr KeywordStarts make_keyword_starts() {
  KeywordStarts k{};
  uint64_t run = 0;
  for (uint64_t i = 0; i < sizeof kKeywords; i++) {
    if (kKeywords[i] != ' ' && kKeywords[i] != 0) {
      run++;
      continue;
    }
    // At the separator, i - run is the word's first letter. For "match" run is 5 and 'm' is 12
    // letters after 'a', so bit 12 of letters[5] is set.
    if (run != 0) k.letters[run] |= uint32_t{1} << (kKeywords[i - run] - 'a');
    run = 0;
  }
  return k;
}

constexpr KeywordStarts kKeywordStarts = make_keyword_starts();

// The order of the tests matters: the length bounds the index into kKeywordStarts and ensures a
// first byte, and the letter check bounds the shift. "let" is refused by the mask, as no keyword
// of three letters starts with 'l'; "fox" shares length and first letter with "for" and is refused
// only by the list.
bool is_keyword(mem::Bytes word) {
  if (word.len < keyword_length(false) || word.len > keyword_length(true)) return false;
  for (uint64_t i = 0; i < word.len; i++) {
    if (word.ptr[i] < 'a' || word.ptr[i] > 'z') return false;
  }
  if ((kKeywordStarts.letters[word.len] & (uint32_t{1} << (word.ptr[0] - 'a'))) == 0) return false;
  return word_in_list(keyword_list(), word);
}

// The levels 0 to 5 rise in the order of the choices line of kind 11: ranges, ||, &&, comparisons,
// the group of + - | ^, and the rest. An operator that matches no test, even an empty one, gets 5,
// so the caller must check beforehand that it is a listed one.
uint8_t binary_precedence(mem::Bytes op) {
  if (op.len == 2 && op.ptr[0] == '|' && op.ptr[1] == '|') return 1;
  if (op.len == 2 && op.ptr[0] == '&' && op.ptr[1] == '&') return 2;
  if (op.len >= 1 && op.ptr[0] == '.') return 0;
  // Catches the comparisons of two bytes; "<<" and ">>" have no '=' in second place and go on to
  // level 5 below.
  if (op.len == 2 && op.ptr[1] == '=') {
    uint8_t c = op.ptr[0];
    if (c == '=' || c == '!' || c == '<' || c == '>') return 3;
  }
  if (op.len == 1 && (op.ptr[0] == '<' || op.ptr[0] == '>')) return 3;
  if (op.len != 1) return 5;
  uint8_t c = op.ptr[0];
  if (c == '+' || c == '-' || c == '|' || c == '^') return 4;
  return 5;
}

// A kind beyond the table counts as having one position, so the table is never read past its end.
uint8_t kind_position_count(uint64_t kind) { return kind < kKindEntries ? kPositionCounts[kind] : 1; }

}  // namespace tree
