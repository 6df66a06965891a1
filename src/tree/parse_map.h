// How the tree tools read a parse tree: for every node kind, which parse
// operand fills each slot of the node schema (and how), and which tokens
// give a node its text, its recorded positions and the first token that
// places comments. The tree builder and the stream writer that works
// straight from a parse tree (tree/parse_records.h) both read parse nodes
// through these two tables, so that the two cannot disagree.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "front/node_walk.h"
#include "front/parse_tree.h"
#include "runtime/mem.h"
#include "tree/schema.h"

namespace tree {

// How a schema slot takes its children from the parse tree's operands: the
// converter of each slot.
enum class SlotFill : uint8_t {
  None,       // the kind has no such slot
  One,        // one child node
  Opt,        // a child node or 0
  List,       // a counted list of child nodes
  ListModes,  // a counted list of argument words (access mode in bits 30-31)
  NameList,   // a counted list of name tokens, one NAME node each
  OptName,    // a name token or 0, a NAME node
  OptStr,     // a string token or 0, a STR node
};

// Slots that make nodes of their own from tokens (NAME and STR nodes), which
// take fresh ids in creation order.
constexpr bool fill_makes_leaves(SlotFill f) {
  return f == SlotFill::NameList || f == SlotFill::OptName || f == SlotFill::OptStr;
}

// Schema slot -> parse operand, per kind.
struct FillSlot {
  front::NodeSlot operand;
  SlotFill fill;
};
struct FillRow {
  uint8_t count;
  FillSlot slots[kSlotsPerKind];
};

constexpr std::array<FillRow, front::kNodeKindCount> make_fill_rows() {
  std::array<FillRow, front::kNodeKindCount> rows{};
  auto set = [&rows](front::NodeKind k, std::initializer_list<FillSlot> slots) {
    FillRow r{};
    for (const FillSlot& s : slots) r.slots[r.count++] = s;
    rows[static_cast<uint32_t>(k)] = r;
  };
  using K = front::NodeKind;
  using F = SlotFill;
  using front::kSlotB;
  using front::kSlotC;
  using front::kSlotX0;
  using front::kSlotX1;
  using front::kSlotX2;
  using front::kSlotX3;
  using front::kSlotX4;
  using front::kSlotX5;
  set(K::UNARY, {{kSlotB, F::One}});
  set(K::BINARY, {{kSlotB, F::One}, {kSlotC, F::One}});
  set(K::CALL, {{kSlotB, F::One}, {kSlotC, F::ListModes}});
  set(K::TUPLE, {{kSlotC, F::List}});
  set(K::INDEX, {{kSlotB, F::One}, {kSlotC, F::One}});
  set(K::FIELD, {{kSlotB, F::One}});
  set(K::T_PTR, {{kSlotB, F::One}});
  set(K::T_SLICE, {{kSlotB, F::One}});
  set(K::T_ARRAY, {{kSlotB, F::One}, {kSlotC, F::One}});
  set(K::T_SOA, {{kSlotB, F::One}});
  set(K::T_AOS, {{kSlotB, F::One}});
  set(K::T_FN, {{kSlotB, F::One}, {kSlotC, F::ListModes}});
  set(K::T_TUPLE, {{kSlotC, F::List}});
  set(K::LET, {{kSlotB, F::Opt}, {kSlotX0, F::Opt}});
  set(K::LETMULTI, {{kSlotC, F::NameList}, {kSlotB, F::One}});
  set(K::CONST, {{kSlotB, F::One}});
  set(K::RET, {{kSlotB, F::Opt}});
  set(K::DEFER, {{kSlotB, F::One}});
  set(K::IF, {{kSlotB, F::One}, {kSlotX0, F::One}, {kSlotX1, F::Opt}});
  set(K::FOR, {{kSlotB, F::Opt}, {kSlotX1, F::OptName}, {kSlotX0, F::One}, {kSlotX2, F::List}});
  // The variable and the iterated expression are always there; opt gives
  // the counts of the schema's arity one.
  set(K::VEC, {{kSlotB, F::Opt}, {kSlotX1, F::OptName}, {kSlotX0, F::One}});
  set(K::PAR, {{kSlotB, F::One}});
  set(K::MATCH, {{kSlotB, F::One}, {kSlotX1, F::List}, {kSlotX0, F::Opt}});
  set(K::WHEN, {{kSlotB, F::One}, {kSlotX0, F::One}, {kSlotX1, F::Opt}});
  set(K::BLOCK, {{kSlotC, F::List}});
  set(K::ASSIGN, {{kSlotB, F::One}, {kSlotC, F::One}});
  set(K::ASSIGNMULTI, {{kSlotC, F::List}, {kSlotB, F::One}});
  set(K::EXPR, {{kSlotB, F::One}});
  set(K::ARM, {{kSlotB, F::List}, {kSlotC, F::One}});
  set(K::ATTR, {{kSlotC, F::List}});
  set(K::PARAM, {{kSlotB, F::One}, {kSlotX1, F::List}});
  set(K::FIELDDECL, {{kSlotB, F::One}, {kSlotC, F::List}});
  set(K::D_USE, {{kSlotX0, F::List}});
  set(K::D_CONST, {{kSlotX0, F::List}, {kSlotB, F::One}});
  set(K::D_FN, {{kSlotX0, F::List}, {kSlotB, F::One}, {kSlotX3, F::List}, {kSlotX4, F::Opt}, {kSlotX5, F::List}});
  set(K::D_REC, {{kSlotX0, F::List}, {kSlotB, F::List}});
  set(K::D_UNION, {{kSlotX0, F::List}, {kSlotB, F::List}});
  set(K::D_ENUM, {{kSlotX0, F::List}, {kSlotB, F::NameList}});
  set(K::D_WHEN, {{kSlotX0, F::List}, {kSlotB, F::One}, {kSlotX2, F::List}, {kSlotX3, F::List}});
  set(K::D_TEST, {{kSlotX0, F::List}, {kSlotB, F::One}});
  set(K::D_BENCH, {{kSlotX0, F::List}, {kSlotB, F::One}});
  set(K::ASSUME, {{kSlotB, F::One}, {kSlotC, F::OptStr}});
  set(K::EXAMPLE, {{kSlotB, F::ListModes}, {kSlotX0, F::One}, {kSlotX1, F::OptStr}});
  set(K::EXFAIL, {{kSlotB, F::ListModes}, {kSlotX1, F::OptStr}});
  return rows;
}

inline constexpr std::array<FillRow, front::kNodeKindCount> kFillRows = make_fill_rows();

// The operand shape each converter reads.
constexpr front::OperandShape fill_shape(SlotFill f) {
  switch (f) {
    case SlotFill::None:
      return front::OperandShape::Unused;
    case SlotFill::One:
    case SlotFill::Opt:
      return front::OperandShape::Node;
    case SlotFill::List:
      return front::OperandShape::List;
    case SlotFill::ListModes:
      return front::OperandShape::Args;
    case SlotFill::NameList:
      return front::OperandShape::Toks;
    case SlotFill::OptName:
    case SlotFill::OptStr:
      return front::OperandShape::Tok;
  }
  return front::OperandShape::Unused;
}

// Every converter reads an operand of the shape the parser's rows give it,
// and no kind has two slots that make leaves of their own (so that one
// first id per node names all of them).
constexpr bool fill_rows_agree_with_parse_rows() {
  for (uint32_t k = 1; k <= kSchemaKinds; k++) {
    const FillRow& r = kFillRows[k];
    uint32_t leaf_slots = 0;
    for (uint32_t i = 0; i < r.count; i++) {
      if (front::kNodeRows[k].slots[r.slots[i].operand].shape != fill_shape(r.slots[i].fill)) return false;
      if (fill_makes_leaves(r.slots[i].fill)) leaf_slots++;
    }
    if (leaf_slots > 1) return false;
  }
  return true;
}
static_assert(fill_rows_agree_with_parse_rows(), "a tree slot reads a parse operand of another shape");

// The word held in the operand of a fill slot of parse node p (0 when the
// node's record lacks that word).
inline uint32_t fill_operand(const front::NodeArrays& arrays, front::NodeIndex p, const FillSlot& s) {
  uint32_t k = static_cast<uint32_t>(arrays.kinds[p]);
  uint32_t word = 0;
  if (!front::node_slot_word(arrays, p, front::kNodeRows[k], s.operand, &word)) return 0;
  return word;
}

// fill_operand for a kind and an operand known at compile time: the
// record writer's code for each kind reads its operands directly.
template <front::NodeKind K, front::NodeSlot S>
[[gnu::always_inline]] inline uint32_t kind_operand(const front::NodeArrays& arrays, front::NodeIndex p) {
  if constexpr (S == front::kSlotA) {
    return arrays.a[p];
  } else if constexpr (S == front::kSlotB) {
    return arrays.b[p];
  } else if constexpr (S == front::kSlotC) {
    return arrays.c[p];
  } else {
    constexpr uint32_t need = front::kNodeRows[static_cast<uint32_t>(K)].slots[S].need;
    const uint32_t* extra = arrays.words + arrays.c[p];
    // X[1] of every record with conditional words is its DeclFlags.
    if constexpr (need != 0) {
      if ((extra[1] & need) == 0) return 0;
    }
    return extra[S - front::kSlotX0];
  }
}

// Calls f(std::integral_constant<uint32_t, i>{}) for the fill slots i of
// kind K in slot order, so that each slot's code is made for its operand
// and converter.
template <front::NodeKind K, typename F>
[[gnu::always_inline]] inline void for_each_fill_slot(F&& f) {
  constexpr uint32_t count = kFillRows[static_cast<uint32_t>(K)].count;
  [&f]<uint32_t... I>(std::integer_sequence<uint32_t, I...>) __attribute__((always_inline)) {
    (f(std::integral_constant<uint32_t, I>{}), ...);
  }(std::make_integer_sequence<uint32_t, count>{});
}

// How many children a slot gets from operand word `word`.
inline uint32_t fill_count_of(const front::NodeArrays& arrays, SlotFill fill, uint32_t word) {
  switch (fill) {
    case SlotFill::None:
      return 0;
    case SlotFill::One:
      return 1;
    case SlotFill::Opt:
    case SlotFill::OptName:
    case SlotFill::OptStr:
      return word != 0 ? 1 : 0;
    case SlotFill::List:
    case SlotFill::ListModes:
    case SlotFill::NameList:
      return word == 0 ? 0 : arrays.words[word];
  }
  return 0;
}

// What a node's text is made of.
enum class TextForm : uint8_t {
  None,
  Token,  // the bytes of token `text_first`
  Path,   // tokens text_first..text_last joined without the bytes between
  Asm,    // the raw body between tokens text_first ("{") and text_last ("}"), trimmed of blanks
};

// Where a node's first token (the one comments are placed by) comes from.
enum class FirstFrom : uint8_t {
  Token,       // `first_token`
  FirstChild,  // the first token of the first child of slot 0 (0 when the slot is empty)
  Unset,       // none: the node takes no part in comment placement (0)
};

// The text, recorded positions and first token of a node made from a parse
// node. Positions 0 .. position_count - 1 are recorded at the tokens given,
// in that order; the span's start is position `start_position` when that is
// recorded.
struct NodeDetails {
  TextForm text;
  front::TokenIndex text_first;
  front::TokenIndex text_last;
  uint8_t position_count;
  uint8_t start_position;
  FirstFrom first;
  // Flags from the parse record: the declaration flags word X[1] of a
  // declaration, the parameter flags X[0] of a PARAM.
  uint8_t has_flags;
  front::TokenIndex position[3];
  front::TokenIndex first_token;
  uint32_t flags;
};

// The text of an asm body: the source between the end of its "{" (byte
// `from`) and the start of its "}" (byte `to`), without leading and
// trailing blanks (an all-blank body gives an empty text).
inline mem::Bytes asm_body_text(mem::Bytes text, uint32_t from, uint32_t to) {
  auto blank = [](uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (from < to && blank(text.ptr[from])) from++;
  while (to > from && blank(text.ptr[to - 1])) to--;
  return mem::Bytes{text.ptr + from, uint64_t{to} - from};
}

// The leaf kinds IDENT to NIL: one-token expressions, numbered together.
inline bool is_leaf_kind(front::NodeKind k) {
  static_assert(static_cast<uint32_t>(front::NodeKind::NIL) - static_cast<uint32_t>(front::NodeKind::IDENT) == 7);
  return k >= front::NodeKind::IDENT && k <= front::NodeKind::NIL;
}

// A declaration starts at its `pub` or at the marker of its first attribute.
inline front::TokenIndex decl_first_token(const front::NodeArrays& arrays, const front::ParseTree* pt,
                                          front::NodeIndex p) {
  front::TokenIndex a = arrays.a[p];
  uint32_t attrs = front::node_extra(pt, p, 0);
  uint32_t flags = front::node_extra(pt, p, 1);
  front::TokenIndex first = a;
  if ((flags & front::kDeclPub) != 0 && a > 0) first = a - 1;
  if (attrs != 0) first = arrays.a[pt->words[attrs + 1]] - 1;
  return first;
}

// The details of parse node p of kind `kind` (a schema kind: 1..60 but
// FILE and NAME). `payload` says whether a leaf kind carries a text;
// `positions` is the kind's recorded-position count, which caps the
// positions given.
[[gnu::always_inline]] inline NodeDetails node_details(const front::NodeArrays& arrays, const front::ParseTree* pt, front::NodeIndex p,
                                front::NodeKind kind, bool payload, uint8_t positions) {
  using front::NodeKind;
  NodeDetails d{};
  front::TokenIndex a = arrays.a[p];
  front::TokenIndex b = arrays.b[p];
  d.first = FirstFrom::Token;
  d.first_token = a;
  bool decl = false;
  auto at = [&d](std::initializer_list<front::TokenIndex> tokens) {
    for (front::TokenIndex t : tokens) d.position[d.position_count++] = t;
  };
  auto text_of = [&d](front::TokenIndex t) {
    d.text = TextForm::Token;
    d.text_first = t;
    d.text_last = t;
  };
  switch (kind) {
    case NodeKind::NONE:
    case NodeKind::FILE:
    case NodeKind::NAME:
    case NodeKind::T_INSTANCE:
    case NodeKind::T_GENLEN:
      // Never converted from a parse node (the converters refuse them).
      d.first = FirstFrom::Unset;
      break;
    case NodeKind::IDENT:
    case NodeKind::INT:
    case NodeKind::FLOAT:
    case NodeKind::STR:
    case NodeKind::CHAR:
    case NodeKind::TRUE:
    case NodeKind::FALSE:
    case NodeKind::NIL:
      if (payload) text_of(a);
      at({a});
      break;
    case NodeKind::ENUMLIT:
    case NodeKind::T_GENERIC:
      text_of(a + 1);
      at({a, a + 1});
      break;
    case NodeKind::FIELD:
      text_of(a + 1);
      at({a, a + 1});
      d.first = FirstFrom::FirstChild;
      break;
    case NodeKind::UNARY:
    case NodeKind::CONST:
      text_of(a);
      at({a});
      break;
    case NodeKind::PARAM:
      text_of(a);
      at({a});
      d.has_flags = 1;
      d.flags = front::node_extra(pt, p, 0);
      break;
    case NodeKind::BINARY:
    case NodeKind::ASSIGN:
    case NodeKind::FIELDDECL:
      text_of(a);
      at({a});
      d.first = FirstFrom::FirstChild;
      break;
    case NodeKind::CALL:
    case NodeKind::INDEX:
    case NodeKind::T_FN:
      at({a});
      d.first = FirstFrom::FirstChild;
      break;
    case NodeKind::TUPLE:
    case NodeKind::LETMULTI:
      break;
    case NodeKind::T_NAME:
      d.text = TextForm::Path;
      d.text_first = a;
      d.text_last = b;
      at({a, b});
      break;
    case NodeKind::T_PTR:
    case NodeKind::T_SLICE:
    case NodeKind::T_ARRAY:
    case NodeKind::T_SOA:
    case NodeKind::T_AOS:
    case NodeKind::T_TUPLE:
    case NodeKind::RET:
    case NodeKind::BRK:
    case NodeKind::NXT:
    case NodeKind::DEFER:
    case NodeKind::IF:
    case NodeKind::FOR:
    case NodeKind::VEC:
    case NodeKind::PAR:
    case NodeKind::MATCH:
    case NodeKind::WHEN:
    case NodeKind::ASSIGNMULTI:
    case NodeKind::EXPR:
      at({a});
      break;
    case NodeKind::LET: {
      front::TokenIndex name = front::node_extra(pt, p, 1);
      text_of(name);
      at({name});
      break;
    }
    case NodeKind::ASM:
      d.text = TextForm::Asm;
      d.text_first = b;
      d.text_last = arrays.c[p];
      at({a, b, arrays.c[p]});
      break;
    case NodeKind::BLOCK:
      if (a != 0) at({a});
      break;
    case NodeKind::ARM:
      d.first = FirstFrom::FirstChild;
      break;
    case NodeKind::ATTR:
      text_of(a);
      at({a, a - 1});
      d.start_position = 1;
      d.first_token = a - 1;
      break;
    case NodeKind::D_USE:
      d.text = TextForm::Path;
      d.text_first = a + 1;
      d.text_last = b;
      at({a, b});
      decl = true;
      break;
    case NodeKind::D_CONST:
      text_of(a);
      at({a});
      decl = true;
      break;
    case NodeKind::D_FN:
    case NodeKind::D_REC:
    case NodeKind::D_UNION:
    case NodeKind::D_ENUM: {
      front::TokenIndex name = front::node_extra(pt, p, 2);
      text_of(name);
      at({a, name});
      decl = true;
      break;
    }
    case NodeKind::D_WHEN:
      at({a});
      decl = true;
      break;
    case NodeKind::D_TEST:
    case NodeKind::D_BENCH:
      text_of(a + 1);
      at({a, a + 1});
      decl = true;
      break;
    case NodeKind::ASSUME:
    case NodeKind::EXAMPLE:
    case NodeKind::EXFAIL:
      // Contract lines take no part in comment placement.
      at({a});
      d.first = FirstFrom::Unset;
      d.first_token = 0;
      break;
  }
  if (decl) {
    d.has_flags = 1;
    d.flags = front::node_extra(pt, p, 1);
    d.first_token = decl_first_token(arrays, pt, p);
  }
  if (d.position_count > positions) d.position_count = positions;
  return d;
}

}  // namespace tree
