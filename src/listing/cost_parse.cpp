// parse_cost_table: one pass over the lines of a table text, each checked
// for its layout, then handled as a profile line, a row or a sequence; after
// the last line, the references between them. The first error ends the parse.
// Every message is part of the format and written exactly as users see it.
#include <cstring>

#include "listing/cost_table.h"

namespace listing {

using mem::Bytes;
using mem::lit;

namespace {

// Returns false so that a parser can record the error and fail in one return statement. The text
// is stored as a view, so it must outlive the error; literals do.
bool report(CostError* err, uint64_t line, Bytes text) {
  cost_error_set(err, line, text);
  return false;
}

// For messages that quote input: the pieces are copied into the error's own buffer, so the message
// does not point into the table text.
bool report(CostError* err, uint64_t line, Bytes prefix, Bytes word, Bytes suffix) {
  cost_error_compose(err, line, prefix, word, suffix);
  return false;
}

uint16_t source_bit(CostSource s) { return static_cast<uint16_t>(1u << static_cast<uint32_t>(s)); }

// A row may have one of these two codes or some of the pending ones, but not codes from both
// groups; broken_row_rule enforces this.
const uint16_t kMeasured = source_bit(CostSource::L) | source_bit(CostSource::B);
const uint16_t kPending = source_bit(CostSource::PendingV2) | source_bit(CostSource::PendingV3) |
                          source_bit(CostSource::PendingTarget) | source_bit(CostSource::PendingHw);

Bytes rest_after(Bytes word, uint64_t n) { return Bytes{word.ptr + n, word.len - n}; }

// ---------------------------------------------------------------------------
// profile <profile> issue=<n> mhz=<n> regs=<n>
bool parse_profile_line(Bytes line, uint64_t at, CostTable* t, CostError* err) {
  // The name is checked before the layout, so a line that is wrong in both reports the name.
  Bytes name = cost_word(line, 1);
  CostName p = cost_profile_index(name);
  if (p == kNoCostName) return report(err, at, lit("unknown profile `"), name, lit("`"));
  if (t->declared[p]) return report(err, at, lit("profile `"), name, lit("` is declared twice"));
  uint32_t issue = 0;
  uint32_t mhz = 0;
  uint32_t regs = 0;
  // The numbers go into locals first, so a refused line leaves the table's profile fields as they
  // were.
  if (cost_word_count(line) != 5 || !cost_keyed_number(cost_word(line, 2), lit("issue="), &issue) ||
      !cost_keyed_number(cost_word(line, 3), lit("mhz="), &mhz) ||
      !cost_keyed_number(cost_word(line, 4), lit("regs="), &regs)) {
    return report(err, at, lit("a profile line is `profile <name> issue=<n> mhz=<n> regs=<n>`"));
  }
  if (issue == 0 || mhz == 0 || regs == 0) return report(err, at, lit("issue, mhz and regs must be above zero"));
  t->issue[p] = issue;
  t->mhz[p] = mhz;
  t->regs[p] = regs;
  // This flag makes a second line for the profile an error and is what check_cost_references looks
  // for after the last line.
  t->declared[p] = 1;
  return true;
}

// The fields of a row as read, before they are checked and stored.
struct RowFields {
  CostName profile;
  CostName op;
  CostName element;
  CostName form;
  uint32_t lat;
  uint32_t rtp;
  CostName cls;
  uint32_t uops;
  uint32_t bytes;
  uint32_t lo;
  uint32_t hi;
  uint16_t sources;
};

// The content rules of a row, in their order; a null text when all hold.
const char* broken_row_rule(const RowFields& r) {
  uint16_t s = r.sources;
  bool pending_hw = (s & source_bit(CostSource::PendingHw)) != 0;
  bool scalable = cost_profile_scalable(r.profile);
  // Comparing with the whole mask asks for both bits at once; the two tests below ask for either
  // bit.
  if ((s & kMeasured) == kMeasured) return "a row is measured (L) or only bounded (B), not both";
  if ((s & kMeasured) != 0 && (s & kPending) != 0) return "a measured row (L or B) has no pending marker";
  if ((s & kMeasured) != 0 && !cost_profile_measured(r.profile)) {
    return "only the x86 profiles are measured here (source L or B)";
  }
  // Comparing the two flags covers both directions: a scalable profile without the marker is
  // refused, and so is another profile with it.
  if (pending_hw != scalable) return "pending-hw marks exactly the rows of rv64-rvv and a64-sve";
  if (r.form == static_cast<CostName>(CostForm::Vw) && !scalable) {
    return "the form vw belongs to rv64-rvv and a64-sve only";
  }
  if (scalable && r.form != static_cast<CostName>(CostForm::S) && r.form != static_cast<CostName>(CostForm::Vw)) {
    return "rv64-rvv and a64-sve use the forms s and vw only";
  }
  uint32_t count = cost_form_count(r.form);
  // A count of 0 skips the width check. Otherwise count times element size must equal the
  // profile's vector size: 4 elements of 4 bytes make 16, and a 32-byte profile needs 8 of them.
  if (count != 0 && count * cost_element_bytes(r.element) != cost_profile_vector_bytes(r.profile)) {
    return "a vector row is 16 bytes wide, 32 at x86-64-v3";
  }
  CostName required = cost_op_class(r.op);
  // kAnyCostClass leaves the class to the row; any other result must match it exactly.
  if (required != kAnyCostClass && required != r.cls) {
    return "the class of div and sqrt is div, of load ld, of store st, of perm and movmask shuf";
  }
  return nullptr;
}

// The range rules of a row's numbers; a null text when all hold.
const char* broken_row_range(const RowFields& r) {
  // This has to pass before parse_row narrows the numbers to 16 bits. cost_number accepts up to
  // 999999999, and 65536 would otherwise be stored as 0.
  if (r.lat > kCostFieldMax || r.rtp > kCostFieldMax || r.uops > kCostFieldMax || r.bytes > kCostFieldMax ||
      r.lo > kCostFieldMax || r.hi > kCostFieldMax) {
    return "a field is above 65535";
  }
  if ((r.sources & source_bit(CostSource::PendingHw)) != 0) {
    if (r.lat != 0 || r.rtp != 0 || r.lo != 0 || r.hi != 0) return "a pending-hw row has lat, rtp, lo and hi zero";
  } else {
    if (r.lat == 0 || r.rtp == 0) return "lat and rtp must be above zero unless the source is pending-hw";
    // Passing both comparisons also proves lo <= hi, so that needs no test of its own: lo=2 hi=4
    // admits an rtp of 2, 3 or 4, and lo=4 hi=2 admits none.
    if (r.rtp < r.lo || r.rtp > r.hi) return "rtp must lie in lo..hi";
  }
  if (r.uops == 0 || r.bytes == 0) return "uops and bytes must be above zero";
  return nullptr;
}

// <profile> <op> <lane> <form> lat=<n> rtp=<n> class=<c> uops=<n> bytes=<n>
//     lo=<n> hi=<n> src=<codes>
bool parse_row(Bytes line, uint64_t at, CostTable* t, CostError* err) {
  // Everything is read into r and checked there; the table is written only after the last check.
  // The order of the checks decides which error a line with several faults reports.
  RowFields r{};
  Bytes w[4] = {cost_word(line, 0), cost_word(line, 1), cost_word(line, 2), cost_word(line, 3)};
  r.profile = cost_profile_index(w[0]);
  if (r.profile == kNoCostName) return report(err, at, lit("unknown profile `"), w[0], lit("`"));
  r.op = cost_op_index(w[1]);
  if (r.op == kNoCostName) return report(err, at, lit("unknown op `"), w[1], lit("`"));
  r.element = cost_element_index(w[2]);
  if (r.element == kNoCostName) return report(err, at, lit("unknown lane `"), w[2], lit("`"));
  r.form = cost_form_index(w[3]);
  if (r.form == kNoCostName) return report(err, at, lit("unknown form `"), w[3], lit("`"));

  Bytes cls = cost_word(line, 6);
  Bytes src = cost_word(line, 11);
  // The word count comes first, so a surplus word is refused even when the twelve expected ones
  // are right. The class and source words are checked only for their prefix here and decoded
  // below.
  if (cost_word_count(line) != 12 || !cost_keyed_number(cost_word(line, 4), lit("lat="), &r.lat) ||
      !cost_keyed_number(cost_word(line, 5), lit("rtp="), &r.rtp) || !cost_has_prefix(cls, lit("class=")) ||
      !cost_keyed_number(cost_word(line, 7), lit("uops="), &r.uops) ||
      !cost_keyed_number(cost_word(line, 8), lit("bytes="), &r.bytes) ||
      !cost_keyed_number(cost_word(line, 9), lit("lo="), &r.lo) ||
      !cost_keyed_number(cost_word(line, 10), lit("hi="), &r.hi) || !cost_has_prefix(src, lit("src="))) {
    return report(err, at,
                  lit("a row is `<profile> <op> <lane> <form> lat=<n> rtp=<n> class=<c> uops=<n> bytes=<n> "
                      "lo=<n> hi=<n> src=<codes>`"));
  }
  // 6 is the length of "class=", and 4 below that of "src="; the prefix checks above make both
  // cuts stay inside the word.
  Bytes class_name = rest_after(cls, 6);
  r.cls = cost_class_index(class_name);
  if (r.cls == kNoCostName) return report(err, at, lit("unknown class `"), class_name, lit("`"));
  Bytes codes = rest_after(src, 4);
  if (!cost_source_set(codes, &r.sources)) {
    return report(err, at, lit("bad source list `"), codes, lit("`: known codes in order, none twice"));
  }
  // Content rules come before ranges, so a row that breaks both reports the content rule.
  if (const char* rule = broken_row_rule(r)) return report(err, at, mem::cstr(rule));
  if (const char* range = broken_row_range(r)) return report(err, at, mem::cstr(range));

  // The four indices were found by name above, so they form a valid key, and row_slot tells at
  // once whether that combination is taken.
  CostRowKey key = cost_row_key(r.profile, r.op, r.element, r.form);
  if (t->row_slot[key] != kNoCostRow) {
    return report(err, at, lit("a row for this profile, op, lane and form exists already"));
  }
  // Tested before the first write, since n = row_count is the index used in all the row arrays.
  if (t->row_count == kCostMaxRows) return report(err, at, lit("too many rows"));
  uint64_t n = t->row_count;
  t->row_key[n] = key;
  t->lat[n] = static_cast<uint16_t>(r.lat);
  t->rtp[n] = static_cast<uint16_t>(r.rtp);
  t->uops[n] = static_cast<uint16_t>(r.uops);
  t->bytes[n] = static_cast<uint16_t>(r.bytes);
  t->lo[n] = static_cast<uint16_t>(r.lo);
  t->hi[n] = static_cast<uint16_t>(r.hi);
  t->row_class[n] = static_cast<uint8_t>(r.cls);
  t->sources[n] = r.sources;
  // A table has at most 1094 valid lines before its 1025th row is refused.
  t->row_line[n] = static_cast<uint32_t>(at);
  // The slot links the key to the row number; cost_row and the duplicate test above both depend on
  // it.
  t->row_slot[key] = static_cast<CostRowNumber>(n);
  t->row_count = n + 1;
  return true;
}

// seq <profile> <name> <lane> <form> = <op>[*<n>]...
bool parse_seq(Bytes line, uint64_t at, CostTable* t, CostError* err) {
  CostName p = cost_profile_index(cost_word(line, 1));
  CostName name = cost_seq_index(cost_word(line, 2));
  CostName element = cost_element_index(cost_word(line, 3));
  CostName form = cost_form_index(cost_word(line, 4));
  // The name faults share one message. Finding "=" as word 5 also proves that the line has at
  // least six words, so the subtraction of 6 below cannot wrap.
  if (p == kNoCostName || name == kNoCostName || element == kNoCostName || form == kNoCostName ||
      !mem::eq(cost_word(line, 5), lit("="))) {
    return report(err, at, lit("a sequence is `seq <profile> <name> <lane> <form> = <op>[*<n>]...`"));
  }
  uint64_t count = cost_word_count(line) - 6;
  // The count is 0 when nothing follows "=". The upper bound keeps i inside the per-sequence
  // arrays.
  if (count < 1 || count > kCostMaxSeqElements) return report(err, at, lit("a sequence has 1 to 12 elements"));
  if (cost_seq_find(t, p, name, element, form) != kNoCostSeq) {
    return report(err, at, lit("a sequence for this profile, name, lane and form exists already"));
  }
  if (t->seq_count == kCostMaxSeqs) return report(err, at, lit("too many sequences"));
  uint64_t n = t->seq_count;
  // Elements are written straight into slot n. If a later one is refused, the slot is left half
  // filled but uncounted, because seq_count is raised only at the end.
  for (uint64_t i = 0; i < count; i++) {
    Bytes word = cost_word(line, 6 + i);
    // The op part runs to the last "*": no op name holds a star.
    uint64_t star = word.len;
    while (star > 0 && word.ptr[star - 1] != '*') star--;
    // For "sqrt*4" star stops at 5, so the op part is the first 4 bytes and the repeat text starts
    // at byte 5. Without a star it stops at 0, the whole word is the op and the repeat stays 1.
    Bytes op_part = word;
    uint32_t repeat = 1;
    if (star > 0) {
      op_part.len = star - 1;
      // The repeat field holds 16 bits: a larger count is refused, not cut.
      if (!cost_number(rest_after(word, op_part.len + 1), &repeat) || repeat == 0 || repeat > kCostFieldMax) {
        return report(err, at, lit("bad repeat count in `"), word, lit("`"));
      }
    }
    CostName op = cost_op_index(op_part);
    if (op == kNoCostName) return report(err, at, lit("unknown op `"), op_part, lit("`"));
    t->seq_op[n][i] = static_cast<uint8_t>(op);
    t->seq_repeat[n][i] = static_cast<uint16_t>(repeat);
  }
  t->seq_key[n] = cost_seq_key(p, name, element, form);
  t->seq_line[n] = static_cast<uint32_t>(at);
  t->seq_length[n] = static_cast<uint8_t>(count);
  t->seq_count = n + 1;
  return true;
}

// One line of the text (without its line feed): layout, then its kind.
bool parse_line(Bytes line, uint64_t at, CostTable* t, CostError* err) {
  // This must come first: the reads of the first and last byte below need at least one byte.
  if (line.len == 0) return report(err, at, lit("a blank line"));
  uint8_t first = line.ptr[0];
  uint8_t last = line.ptr[line.len - 1];
  if (last == '\r' || first == ' ' || last == ' ') {
    return report(err, at, lit("a line has no carriage return and no space at either end"));
  }
  // cost_word takes each space as a separator, so two in a row would give an empty word, and
  // cost_word_count would stop there. The parsers below rely on the two agreeing.
  if (cost_double_space(line)) return report(err, at, lit("a line has one space between words"));
  Bytes kind = cost_word(line, 0);
  if (mem::eq(kind, lit("profile"))) return parse_profile_line(line, at, t, err);
  if (mem::eq(kind, lit("seq"))) return parse_seq(line, at, t, err);
  // Whatever is not one of the two keywords is read as a row, so a misspelt keyword is reported as
  // an unknown profile.
  return parse_row(line, at, t, err);
}

// After the last line: every row and sequence has its profile line, and
// every op of a sequence a row for the sequence's profile, lane and form.
// All rows are checked before any sequence.
bool check_cost_references(const CostTable* t, CostError* err) {
  // These checks wait until the end because a profile line may follow its rows, and a row may
  // follow the sequences that use it.
  for (uint64_t n = 0; n < t->row_count; n++) {
    // The profile is the highest part of a row key, so dividing by the number of keys per profile
    // recovers it.
    uint32_t p = t->row_key[n] / kCostRowKeysPerProfile;
    if (!t->declared[p]) {
      return report(err, t->row_line[n], lit("profile `"), cost_profile_name(p), lit("` has rows but no profile line"));
    }
  }
  for (uint64_t n = 0; n < t->seq_count; n++) {
    CostSeqKey key = t->seq_key[n];
    uint32_t p = key / kCostSeqKeysPerProfile;
    // The form is the lowest part of a sequence key and the element the next one. The division
    // drops the form, and the remainder drops the name and profile above the element.
    uint32_t element = (key / kCostFormCount) % kCostElementCount;
    uint32_t form = key % kCostFormCount;
    if (!t->declared[p]) {
      return report(err, t->seq_line[n], lit("profile `"), cost_profile_name(p),
                    lit("` has sequences but no profile line"));
    }
    for (uint32_t i = 0; i < t->seq_length[n]; i++) {
      uint32_t op = t->seq_op[n][i];
      // The stored op joins the sequence's own profile, element and form to make the row key; the
      // repeat count plays no part here.
      if (cost_row(t, p, op, element, form) == kNoCostRow) {
        return report(err, t->seq_line[n], lit("a sequence uses `"), cost_op_name(op),
                      lit("`, which has no row for its profile, lane and form"));
      }
    }
  }
  return true;
}

void append_cut(CostError* err, Bytes piece) {
  uint64_t n = piece.len;
  // built stays at or below kCostMessageBytes, so the subtraction cannot wrap. With 3 bytes left,
  // a piece of 10 is cut to its first 3.
  if (n > kCostMessageBytes - err->built) n = kCostMessageBytes - err->built;
  // An empty word may have a null pointer, which memcpy must not be given even for zero bytes.
  if (n != 0) std::memcpy(err->text + err->built, piece.ptr, n);
  err->built += n;
}

}  // namespace

// Resetting the counts is enough for the row and sequence arrays, which are read only below them.
// row_slot is indexed by key, so it needs a full reset: a stale slot would look like a duplicate
// row.
void cost_table_init(CostTable* t) {
  for (uint32_t p = 0; p < kCostProfileCount; p++) {
    t->issue[p] = 0;
    t->mhz[p] = 0;
    t->regs[p] = 0;
    t->declared[p] = 0;
  }
  for (uint32_t k = 0; k < kCostRowKeys; k++) t->row_slot[k] = kNoCostRow;
  t->row_count = 0;
  t->seq_count = 0;
}

// On failure the table keeps what the earlier lines stored, so its contents count only when the
// result is true.
bool parse_cost_table(Bytes text, CostTable* t, CostError* err) {
  cost_table_init(t);
  if (text.len == 0) return report(err, 1, lit("the file is empty"));
  uint64_t pos = 0;
  uint64_t at = 0;
  while (pos < text.len) {
    // Lines are numbered from 1, as the error messages need them.
    at++;
    const void* feed = std::memchr(text.ptr + pos, '\n', text.len - pos);
    if (feed == nullptr) return report(err, at, lit("the file must end with a newline"));
    uint64_t end = static_cast<uint64_t>(static_cast<const uint8_t*>(feed) - text.ptr);
    if (!parse_line(Bytes{text.ptr + pos, end - pos}, at, t, err)) return false;
    // Steps over the line feed. After the final one pos equals text.len and the loop ends, so a
    // closing newline does not count as a blank line.
    pos = end + 1;
  }
  return check_cost_references(t, err);
}

// Does no range check: each index must be below its count. The result is kNoCostRow when the
// combination has no row.
CostRowNumber cost_row(const CostTable* t, uint32_t profile, uint32_t op, uint32_t element, uint32_t form) {
  return t->row_slot[cost_row_key(profile, op, element, form)];
}

// A linear search over the counted sequences. parse_seq refuses duplicates, so the first match is
// the only one.
CostSeqNumber cost_seq_find(const CostTable* t, uint32_t profile, uint32_t name, uint32_t element, uint32_t form) {
  CostSeqKey key = cost_seq_key(profile, name, element, form);
  for (uint64_t n = 0; n < t->seq_count; n++) {
    if (t->seq_key[n] == key) return static_cast<CostSeqNumber>(n);
  }
  return kNoCostSeq;
}

void cost_error_set(CostError* err, uint64_t line, Bytes text) {
  err->line = line;
  // Keeps the view without copying; built is 0 because the error's own buffer holds nothing.
  err->message = text;
  err->built = 0;
}

void cost_error_compose(CostError* err, uint64_t line, Bytes prefix, Bytes word, Bytes suffix) {
  err->line = line;
  err->built = 0;
  append_cut(err, prefix);
  append_cut(err, word);
  append_cut(err, suffix);
  // The message is a view of err->text, so it is valid only as long as that buffer is, and until
  // the next message is composed there.
  err->message = Bytes{err->text, err->built};
}

// ---------------------------------------------------------------------------
// Words and numbers.

Bytes cost_word(Bytes line, uint64_t n) {
  uint64_t start = 0;
  for (uint64_t i = 0; i < n; i++) {
    // start equals line.len after a trailing space; the guard then ends the search as for a
    // missing word. For "ab cd" and n = 1 the space is at 2, so the word starts at 3.
    const void* space = start < line.len ? std::memchr(line.ptr + start, ' ', line.len - start) : nullptr;
    if (space == nullptr) return Bytes{nullptr, 0};
    start = static_cast<uint64_t>(static_cast<const uint8_t*>(space) - line.ptr) + 1;
  }
  uint64_t end = start;
  while (end < line.len && line.ptr[end] != ' ') end++;
  return Bytes{line.ptr + start, end - start};
}

// One pass over the line: the same count as asking cost_word for 0, 1, 2, ...
// until a word is empty, without rescanning the line for every word.
uint64_t cost_word_count(Bytes line) {
  uint64_t count = 0;
  uint64_t start = 0;
  while (start < line.len && line.ptr[start] != ' ') {
    count++;
    uint64_t end = start;
    while (end < line.len && line.ptr[end] != ' ') end++;
    // Without this the word's end would be taken for a space, and start would move past the line.
    if (end == line.len) break;
    start = end + 1;
  }
  return count;
}

bool cost_number(Bytes text, uint32_t* value) {
  // Nine digits give at most 999999999, which fits 32 bits, so the sum below cannot overflow.
  if (text.len == 0 || text.len > 9) return false;
  // Refusing leading zeros leaves one spelling for each value: "0" passes, "07" does not.
  if (text.len > 1 && text.ptr[0] == '0') return false;
  uint32_t v = 0;
  for (uint64_t i = 0; i < text.len; i++) {
    uint8_t c = text.ptr[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

bool cost_keyed_number(Bytes word, Bytes key, uint32_t* value) {
  // The strict comparison asks for at least one byte after the key, so "lat=" alone is refused.
  return word.len > key.len && cost_has_prefix(word, key) && cost_number(rest_after(word, key.len), value);
}

bool cost_has_prefix(Bytes word, Bytes prefix) {
  // The length test must come first, or the shortened view would reach past the end of the word.
  return word.len >= prefix.len && mem::eq(Bytes{word.ptr, prefix.len}, prefix);
}

bool cost_source_set(Bytes text, uint16_t* set) {
  uint32_t s = 0;
  uint64_t start = 0;
  while (true) {
    uint64_t end = start;
    while (end < text.len && text.ptr[end] != ',') end++;
    CostName bit = cost_source_index(Bytes{text.ptr + start, end - start});
    // s is at or above 1 << bit exactly when that bit or a higher one is set, so one comparison
    // enforces both order and uniqueness. After bits 0 and 2, s is 5: bit 1 fails as 5 >= 2, a
    // second bit 2 as 5 >= 4, and bit 3 passes as 5 < 8.
    if (bit == kNoCostName || s >= (1u << bit)) return false;
    s |= 1u << bit;
    // The end of the text is tested only after a code was accepted, so the piece after a trailing
    // comma is still looked up, as an empty code.
    if (end == text.len) break;
    start = end + 1;
  }
  *set = static_cast<uint16_t>(s);
  return true;
}

bool cost_double_space(Bytes line) {
  // Starts at 1 so that i - 1 is valid; lines of zero or one byte skip the loop.
  for (uint64_t i = 1; i < line.len; i++) {
    if (line.ptr[i] == ' ' && line.ptr[i - 1] == ' ') return true;
  }
  return false;
}

}  // namespace listing
