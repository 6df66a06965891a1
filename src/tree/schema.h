// The node schema: the one description of every syntax-tree node kind of
// the tree tools (kinds 1 to 60, the same numbers and names as
// front::NodeKind): its category, what its text holds, the operators it may
// carry, its child slots and its flags. It is a built-in text of 162 lines
// that `nodes` prints; schema_load parses it into a Schema, which the
// stream writer, reader, validator, builder and error printer each load
// into a copy of their own.
//
// The module also holds three small tables the tree tools share: the
// reserved words, the binding levels of binary operators and the number of
// recorded token positions per kind.
#pragma once

#include <array>
#include <cstdint>

#include "front/parse_tree.h"
#include "runtime/mem.h"

namespace tree {

// Kinds the schema describes (1..60), slots per kind at most, flag numbers.
inline constexpr uint32_t kSchemaKinds = 60;
inline constexpr uint32_t kKindEntries = kSchemaKinds + 1;
inline constexpr uint32_t kSlotsPerKind = 5;
inline constexpr uint32_t kFlagsPerKind = 8;
// Lines 2..163 of the text; line 1 is the header "nodes 4" of `nodes`.
inline constexpr uint64_t kFirstSchemaLine = 2;
inline constexpr uint64_t kLastSchemaLine = 163;
// The format version of the schema and of the tree stream.
inline constexpr uint32_t kSchemaVersion = 4;

// What a kind is; the codes schema_load stores (0 for an unknown word).
enum class NodeCategory : uint8_t { None = 0, Expr = 1, Type = 2, Stmt = 3, Part = 4, Decl = 5, File = 6 };
inline constexpr uint32_t kCategoryCount = 7;

// What a node's text holds; 0 also for any unknown word.
enum class NodePayload : uint8_t { None = 0, Name = 1, Literal = 2, Operator = 3, Path = 4, Raw = 5 };

// How many children a slot takes: exactly one, zero or one, any number.
enum class SlotArity : uint8_t { One = 0, Opt = 1, List = 2 };

// The schema in loaded form. Per-kind tables are indexed by kind number
// (entry 0 stays empty); per-slot tables by kind x 5 + slot.
struct Schema {
  NodeCategory category[kKindEntries];
  NodePayload payload[kKindEntries];
  uint8_t slot_count[kKindEntries];
  // Bit i for every flag line numbered i.
  uint8_t flag_mask[kKindEntries];
  // Per kind and flag number: the one-bit mask of the flag it excludes.
  uint8_t excludes[kKindEntries * kFlagsPerKind];
  // Slices of the schema text.
  mem::Bytes name[kKindEntries];
  mem::Bytes choices[kKindEntries];
  SlotArity arity[kKindEntries * kSlotsPerKind];
  uint8_t takes_modes[kKindEntries * kSlotsPerKind];
  // Bit k for every kind k the slot takes.
  uint64_t allowed[kKindEntries * kSlotsPerKind];
  // Per category, bit k for every kind k of it.
  uint64_t category_kinds[kCategoryCount];
  // 1 unless a kind line named a number outside 1..60.
  uint8_t valid;
};

inline uint32_t slot_index(uint64_t kind, uint64_t slot) {
  return static_cast<uint32_t>(kind * kSlotsPerKind + slot);
}

// Line n of the schema text for 2 <= n <= 163; the empty text otherwise.
mem::Bytes schema_line(uint64_t n);

// Fills a zeroed Schema from the text. Cannot fail; `valid` records the one
// check it makes.
void schema_load(Schema* schema);

// The name of kind 1..60; "unknown" above 60; empty for 0.
mem::Bytes schema_kind_name(const Schema* schema, uint64_t kind);

// The name word of slot `slot` of `kind`, scanning the text; "slot" when the
// kind has no such slot.
mem::Bytes schema_slot_name(uint64_t kind, uint64_t slot);

// The number of the flag of `kind` named `name`, scanning the text; 0 when
// there is none.
uint64_t flag_index(uint64_t kind, mem::Bytes name);

// The first kind whose loaded name is `word`; 0 when none.
uint64_t kind_by_name(const Schema* schema, mem::Bytes word);

// The kinds mask of an allowed list (category words and kind names joined
// by commas); needs the names and category kinds already loaded.
uint64_t allowed_kinds(const Schema* schema, mem::Bytes list);

NodeCategory category_code(mem::Bytes word);
NodePayload payload_code(mem::Bytes word);

// Word i (from 0) of a line, and the line from word i to its end; empty
// when the line has fewer words. Runs of blanks separate words.
mem::Bytes schema_word(mem::Bytes line, uint64_t i);
mem::Bytes schema_rest(mem::Bytes line, uint64_t i);

// Equal lengths and equal bytes.
bool same_bytes(mem::Bytes a, mem::Bytes b);

// The value of a word of decimal digits (no byte is rejected).
uint64_t schema_number(mem::Bytes word);

// The 32 reserved words of the language, blank-separated, in the order of
// the keyword token kinds.
mem::Bytes keyword_list();
// True when `word` is one of the blank-separated words of `list`; the empty
// word never matches.
bool word_in_list(mem::Bytes list, mem::Bytes word);
bool is_keyword(mem::Bytes word);

// The binding level of a binary operator text (higher binds tighter): 0
// ranges, 1 ||, 2 &&, 3 comparisons, 4 additive, 5 multiplicative.
uint8_t binary_precedence(mem::Bytes op);

// How many token positions a node of each kind 0..60 records (0 to 3): a
// table, since the builder asks once per node, the reader twice per node
// record, and the writer of records from the parse tree per kind at compile
// time.
constexpr std::array<uint8_t, kKindEntries> make_position_counts() {
  using K = front::NodeKind;
  std::array<uint8_t, kKindEntries> counts{};
  for (uint8_t& c : counts) c = 1;
  for (K k : {K::TUPLE, K::LETMULTI, K::ARM, K::FILE}) counts[static_cast<uint32_t>(k)] = 0;
  for (K k : {K::ENUMLIT, K::FIELD, K::T_NAME, K::T_GENERIC, K::ATTR, K::D_USE, K::D_FN, K::D_REC, K::D_UNION,
              K::D_ENUM, K::D_TEST, K::D_BENCH}) {
    counts[static_cast<uint32_t>(k)] = 2;
  }
  // The keyword, the "{" and the "}" around the raw body.
  counts[static_cast<uint32_t>(K::ASM)] = 3;
  return counts;
}

inline constexpr std::array<uint8_t, kKindEntries> kPositionCounts = make_position_counts();

// How many token positions a node of `kind` records (0 to 3; 1 above 60).
uint8_t kind_position_count(uint64_t kind);

}  // namespace tree
