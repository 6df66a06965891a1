// The instruction cost table: its vocabularies (cost_vocab.def), the record a
// table text is read into, and the parser that reads and checks a text.
//
// A table text is a list of lines, each ended by one line feed, words
// separated by single spaces:
//   profile <profile> issue=<n> mhz=<n> regs=<n>
//   <profile> <op> <lane> <form> lat=<n> rtp=<n> class=<c> uops=<n> bytes=<n>
//       lo=<n> hi=<n> src=<codes>                      (a row, on one line)
//   seq <profile> <name> <lane> <form> = <op>[*<n>]...  (1 to 12 elements)
// in any order. The program carries one such text, "costs.txt" (cost_text).
// parse_cost_table checks a text completely and reports its first error by
// line; nothing else in the program reads the table.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace listing {

// ---------------------------------------------------------------------------
// Vocabularies. Each enumerator's value is the name's index in its list.

enum class CostProfile : uint8_t {
#define COST_PROFILE(e, name, measured, vector_bytes, scalable) e,
#include "listing/cost_vocab.def"
};
enum class CostClass : uint8_t {
#define COST_CLASS(e, name) e,
#include "listing/cost_vocab.def"
};
enum class CostOp : uint8_t {
#define COST_OP(e, name, required) e,
#include "listing/cost_vocab.def"
};
enum class CostElement : uint8_t {
#define COST_ELEMENT(e, name, bytes) e,
#include "listing/cost_vocab.def"
};
enum class CostForm : uint8_t {
#define COST_FORM(e, name, count) e,
#include "listing/cost_vocab.def"
};
enum class CostSource : uint8_t {
#define COST_SOURCE(e, name) e,
#include "listing/cost_vocab.def"
};
enum class CostSeq : uint8_t {
#define COST_SEQ(e, name) e,
#include "listing/cost_vocab.def"
};

inline constexpr uint32_t kCostProfileCount = 6;
inline constexpr uint32_t kCostClassCount = 7;
inline constexpr uint32_t kCostOpCount = 32;
inline constexpr uint32_t kCostElementCount = 6;
inline constexpr uint32_t kCostFormCount = 7;
inline constexpr uint32_t kCostSourceCount = 11;
inline constexpr uint32_t kCostSeqCount = 6;
static_assert(static_cast<uint32_t>(CostProfile::A64Sve) + 1 == kCostProfileCount);
static_assert(static_cast<uint32_t>(CostClass::Br) + 1 == kCostClassCount);
static_assert(static_cast<uint32_t>(CostOp::Blendv) + 1 == kCostOpCount);
static_assert(static_cast<uint32_t>(CostElement::F64) + 1 == kCostElementCount);
static_assert(static_cast<uint32_t>(CostForm::Vw) + 1 == kCostFormCount);
static_assert(static_cast<uint32_t>(CostSource::PendingHw) + 1 == kCostSourceCount);
static_assert(static_cast<uint32_t>(CostSeq::CvtU32F32) + 1 == kCostSeqCount);

// An index into one vocabulary, as the lookups give it.
using CostName = uint16_t;
// What a lookup gives for a text that is no name of its vocabulary.
inline constexpr CostName kNoCostName = 0xffff;
// The required class of an op that may have any class (cost_op_class).
inline constexpr CostName kAnyCostClass = 0xffff;
// The profile argument of print_cost_table that prints every profile.
inline constexpr CostName kAllCostProfiles = 0xffff;

// Index to name, one per vocabulary; the empty text for an index outside the
// list.
mem::Bytes cost_profile_name(uint32_t index);
mem::Bytes cost_op_name(uint32_t index);
mem::Bytes cost_element_name(uint32_t index);
mem::Bytes cost_form_name(uint32_t index);
mem::Bytes cost_class_name(uint32_t index);
mem::Bytes cost_source_name(uint32_t index);
mem::Bytes cost_seq_name(uint32_t index);

// Text to index: the first name of the vocabulary equal to the whole text,
// kNoCostName when none is (the empty text never matches).
CostName cost_profile_index(mem::Bytes text);
CostName cost_op_index(mem::Bytes text);
CostName cost_element_index(mem::Bytes text);
CostName cost_form_index(mem::Bytes text);
CostName cost_class_index(mem::Bytes text);
CostName cost_source_index(mem::Bytes text);
CostName cost_seq_index(mem::Bytes text);

// Size in bytes of an element type (0 for an index outside the list).
uint32_t cost_element_bytes(uint32_t element);
// Element count of a fixed vector form; 0 for s, vw and indexes outside the
// list.
uint32_t cost_form_count(uint32_t form);
// The class every row of the op must have, kAnyCostClass when any will do.
CostName cost_op_class(uint32_t op);
// True for the profiles whose rows may be measured (sources L and B).
bool cost_profile_measured(uint32_t profile);
// The width in bytes that a fixed vector form must have on the profile.
uint32_t cost_profile_vector_bytes(uint32_t profile);
// True for the profiles whose vectors have no fixed width.
bool cost_profile_scalable(uint32_t profile);

// The embedded table "costs.txt" as one read-only text (generated from
// src/listing/costs.txt at build time).
mem::Bytes cost_text();

// ---------------------------------------------------------------------------
// Keys.

// ((profile x 32 + op) x 6 + element) x 7 + form: 0..8063.
using CostRowKey = uint32_t;
// ((profile x 6 + name) x 6 + element) x 7 + form: 0..1511.
using CostSeqKey = uint32_t;
// A row's number: its place in order of appearance (0..1023).
using CostRowNumber = uint16_t;
// A sequence's number: its place in order of appearance (0..63).
using CostSeqNumber = uint16_t;
// No row in a slot; no sequence found.
inline constexpr CostRowNumber kNoCostRow = 0xffff;
inline constexpr CostSeqNumber kNoCostSeq = 0xffff;

inline constexpr uint32_t kCostRowKeys = kCostProfileCount * kCostOpCount * kCostElementCount * kCostFormCount;
inline constexpr uint32_t kCostSeqKeys = kCostProfileCount * kCostSeqCount * kCostElementCount * kCostFormCount;
static_assert(kCostRowKeys == 8064 && kCostSeqKeys == 1512);
// Row keys of one profile; sequence keys of one profile.
inline constexpr uint32_t kCostRowKeysPerProfile = kCostRowKeys / kCostProfileCount;
inline constexpr uint32_t kCostSeqKeysPerProfile = kCostSeqKeys / kCostProfileCount;

CostRowKey cost_row_key(uint32_t profile, uint32_t op, uint32_t element, uint32_t form);
CostSeqKey cost_seq_key(uint32_t profile, uint32_t name, uint32_t element, uint32_t form);

// ---------------------------------------------------------------------------
// The table record: fixed capacities, no pointers, taken whole from the
// caller's arena (8-byte aligned) and filled only by parse_cost_table.

inline constexpr uint32_t kCostMaxRows = 1024;
inline constexpr uint32_t kCostMaxSeqs = 64;
inline constexpr uint32_t kCostMaxSeqElements = 12;
// Largest value of the 16-bit fields of a row and of a repeat count.
inline constexpr uint32_t kCostFieldMax = 65535;

struct CostTable {
  // Per profile, from its profile line; declared is 1 once the line is read.
  uint32_t issue[kCostProfileCount];
  uint32_t mhz[kCostProfileCount];
  uint32_t regs[kCostProfileCount];
  uint8_t declared[kCostProfileCount];
  uint64_t row_count;
  // Per row key: the row's number, kNoCostRow for none.
  CostRowNumber row_slot[kCostRowKeys];
  // Rows by number.
  CostRowKey row_key[kCostMaxRows];
  uint16_t lat[kCostMaxRows];
  uint16_t rtp[kCostMaxRows];
  uint16_t uops[kCostMaxRows];
  uint16_t bytes[kCostMaxRows];
  uint16_t lo[kCostMaxRows];
  uint16_t hi[kCostMaxRows];
  uint8_t row_class[kCostMaxRows];  // CostClass
  uint16_t sources[kCostMaxRows];   // bit n: CostSource n
  uint32_t row_line[kCostMaxRows];  // 1-based line of the text
  uint64_t seq_count;
  // Sequences by number; found by comparing keys in order (at most 64).
  CostSeqKey seq_key[kCostMaxSeqs];
  uint32_t seq_line[kCostMaxSeqs];
  uint8_t seq_length[kCostMaxSeqs];  // elements, 1..12
  uint8_t seq_op[kCostMaxSeqs][kCostMaxSeqElements];
  uint16_t seq_repeat[kCostMaxSeqs][kCostMaxSeqElements];
};
static_assert(sizeof(CostTable) == 42656);

// The report of a parse's first error. A fixed message points at its
// constant text (built 0); a composed one is built in `text` and points
// there, so the record must not be copied while the message is in use.
inline constexpr uint64_t kCostMessageBytes = 160;
struct CostError {
  uint64_t line;  // 1-based
  mem::Bytes message;
  uint8_t text[kCostMessageBytes];
  uint64_t built;
};

// Every profile undeclared with issue, mhz and regs 0, every row slot
// kNoCostRow, no rows and no sequences. The row and sequence arrays are left
// as they are.
void cost_table_init(CostTable* table);

// Reads and checks a whole table text into the table (starting with
// cost_table_init). True when the text is a valid table; false with the line
// and message of the first error in err, the table then holding what was
// entered before it. Allocates nothing.
bool parse_cost_table(mem::Bytes text, CostTable* table, CostError* err);

// The number of the row in the key's slot, kNoCostRow for none.
CostRowNumber cost_row(const CostTable* table, uint32_t profile, uint32_t op, uint32_t element, uint32_t form);

// The first sequence in order whose key is the given one, kNoCostSeq for none.
CostSeqNumber cost_seq_find(const CostTable* table, uint32_t profile, uint32_t name, uint32_t element,
                            uint32_t form);

// Reports a fixed message at a line.
void cost_error_set(CostError* err, uint64_t line, mem::Bytes text);

// Reports prefix, word and suffix at a line, built in err->text: each piece
// cut to the room the 160 bytes have left, so a long word cuts the suffix.
void cost_error_compose(CostError* err, uint64_t line, mem::Bytes prefix, mem::Bytes word, mem::Bytes suffix);

// ---------------------------------------------------------------------------
// Words and numbers, on slices of a line.

// Word n (from 0) of a line, split at single spaces; empty when the line has
// fewer words.
mem::Bytes cost_word(mem::Bytes line, uint64_t n);

// The number of words before the first empty one (cost_word 0, 1, 2, ...).
uint64_t cost_word_count(mem::Bytes line);

// A number: 1 to 9 digits, no sign, no leading zero except "0" itself. False
// for anything else.
bool cost_number(mem::Bytes text, uint32_t* value);

// A word that is the key followed by a number (nothing after it). False
// unless the word is longer than the key, starts with it and the rest is a
// number.
bool cost_keyed_number(mem::Bytes word, mem::Bytes key, uint32_t* value);

// True when the word begins with the prefix (it may equal it).
bool cost_has_prefix(mem::Bytes word, mem::Bytes prefix);

// The source set of a list of CostSource names separated by ",", in strictly
// increasing bit order. False for an unknown or empty piece or a code out of
// order or given twice.
bool cost_source_set(mem::Bytes text, uint16_t* set);

// True when the line holds two spaces in a row.
bool cost_double_space(mem::Bytes line);

}  // namespace listing
