// What the walkers know about node kinds, generated from front/node_kinds.def:
// the class of every kind, the shape and role of every operand, and the one
// child visitor (for_each_child) that the printers, the node dump and the
// body walks share.
//
// Per-kind code switches over the small class enum (node_class) and then
// over the kinds of one class (ExprNode, TypeNode, ...), so that a kind met
// where its class is not expected is reported as such instead of being
// handled by another kind's arm.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "front/parse_tree.h"

namespace front {

// The classes of node kinds; None for kind 0 and for numbers above the table.
enum class NodeClass : uint8_t { None, Expr, Type, Stmt, Decl, Part, Model };

// What an operand or extra-record word holds.
enum class OperandShape : uint8_t {
  Unused,
  Tok,    // a token index
  Num,    // a flag word or a number
  Toks,   // a counted list of token indexes
  Extra,  // the word index of the node's extra record
  Node,   // a child node (0 = none)
  List,   // a counted list of child nodes
  Args,   // a counted list of argument words (node in bits 0-29)
};

// What a child is to its parent.
enum class NodeRole : uint8_t {
  None,      // not a child (tokens, numbers)
  Value,     // an expression that is evaluated (or a type standing for one)
  Callee,    // the callee of a CALL
  Type,      // a type
  Stmt,      // a statement
  Body,      // a BLOCK that is the body of its parent
  LoopHead,  // the header of a FOR or VEC
  LoopBody,  // the body BLOCK of a FOR or VEC
  Pattern,   // a pattern of a match arm
  Arm,       // an ARM of a MATCH
  Attrs,     // an ATTR
  Param,     // a PARAM of a function
  Field,     // a FIELDDECL of a record or union
  Contract,  // a contract line (ASSUME, EXAMPLE, EXFAIL)
  Decl,      // a declaration
};

// The operand slots of a node: a, b, c and the extra-record words X[0..6].
enum NodeSlot : uint8_t {
  kSlotA,
  kSlotB,
  kSlotC,
  kSlotX0,
  kSlotX1,
  kSlotX2,
  kSlotX3,
  kSlotX4,
  kSlotX5,
  kSlotX6,
};
inline constexpr uint32_t kMaxExtraWords = 7;
inline constexpr uint32_t kSlotCount = 3 + kMaxExtraWords;
// Most child-holding operands of one kind (D_FN has five).
inline constexpr uint32_t kMaxChildSlots = 6;

// What one operand slot of a node kind holds (a token, a child node, a list
// of children...), the role a child there plays for its parent, and the
// record flag the slot depends on.
struct SlotLayout {
  OperandShape shape;
  NodeRole role;
  // DeclFlags bits of which one must be set in X[1] for the word to exist
  // (0: always there).
  uint32_t need;
};

// One row of node_kinds.def.
struct NodeRow {
  NodeClass node_class;
  // The word of the node dump; NUL-terminated.
  const char* word;
  SlotLayout slots[kSlotCount];
  uint8_t extra_count;
  NodeSlot order[kMaxChildSlots];
  uint8_t order_count;
};

inline constexpr bool shape_holds_nodes(OperandShape s) {
  return s == OperandShape::Node || s == OperandShape::List || s == OperandShape::Args;
}

constexpr SlotLayout slot_with_need(SlotLayout s, uint32_t need) { return SlotLayout{s.shape, s.role, need}; }

constexpr NodeRow make_node_row(NodeClass cls, const char* word, SlotLayout a, SlotLayout b, SlotLayout c,
                                std::initializer_list<SlotLayout> extra, std::initializer_list<NodeSlot> order) {
  NodeRow r{};
  r.node_class = cls;
  r.word = word;
  r.slots[kSlotA] = a;
  r.slots[kSlotB] = b;
  r.slots[kSlotC] = c;
  for (const SlotLayout& x : extra) r.slots[kSlotX0 + r.extra_count++] = x;
  for (NodeSlot s : order) r.order[r.order_count++] = s;
  return r;
}

// The rows, indexed by NodeKind (row 0 is NONE).
inline constexpr NodeRow kNodeRows[kNodeKindCount] = {
    NodeRow{NodeClass::None, "none", {}, 0, {}, 0},
#define UNUSED SlotLayout{OperandShape::Unused, NodeRole::None, 0}
#define TOK SlotLayout{OperandShape::Tok, NodeRole::None, 0}
#define NUM SlotLayout{OperandShape::Num, NodeRole::None, 0}
#define TOKS SlotLayout{OperandShape::Toks, NodeRole::None, 0}
#define EXTRA SlotLayout{OperandShape::Extra, NodeRole::None, 0}
#define KID(role) SlotLayout{OperandShape::Node, NodeRole::role, 0}
#define LIST(role) SlotLayout{OperandShape::List, NodeRole::role, 0}
#define ARGS(role) SlotLayout{OperandShape::Args, NodeRole::role, 0}
#define WITH(flags, layout) slot_with_need(layout, flags)
#define NODE_UNPAREN(...) __VA_ARGS__
#define NODE(name, cls, word, a, b, c, x, order) \
  make_node_row(NodeClass::cls, word, a, b, c, {NODE_UNPAREN x}, {NODE_UNPAREN order}),
#include "front/node_kinds.def"
#undef NODE_UNPAREN
#undef WITH
#undef ARGS
#undef LIST
#undef KID
#undef EXTRA
#undef TOKS
#undef NUM
#undef TOK
#undef UNUSED
};

// The class of a kind; None for NONE and numbers above the table.
inline NodeClass node_class(NodeKind kind) {
  uint32_t k = static_cast<uint32_t>(kind);
  return k < kNodeKindCount ? kNodeRows[k].node_class : NodeClass::None;
}

// The word of a kind in the node dump ("ident", "type-ptr"); "?" above the
// table.
inline const char* node_kind_word(NodeKind kind) {
  uint32_t k = static_cast<uint32_t>(kind);
  return k < kNodeKindCount ? kNodeRows[k].word : "?";
}

// The kinds of one class, numbered as in NodeKind. Convert with the
// functions below only after node_class has given that class.
#define NODE_IN_Expr(name)
#define NODE_IN_Type(name)
#define NODE_IN_Stmt(name)
#define NODE_IN_Decl(name)
#define NODE_IN_Part(name)
#define NODE_IN_Model(name)
#define NODE_KIND_ENTRY(name) name = static_cast<uint8_t>(NodeKind::name),
#define NODE(name, cls, ...) NODE_IN_##cls(name)

#undef NODE_IN_Expr
#define NODE_IN_Expr(name) NODE_KIND_ENTRY(name)
enum class ExprNode : uint8_t {
#include "front/node_kinds.def"
};
#undef NODE_IN_Expr
#define NODE_IN_Expr(name)

#define NODE(name, cls, ...) NODE_IN_##cls(name)
#undef NODE_IN_Type
#define NODE_IN_Type(name) NODE_KIND_ENTRY(name)
enum class TypeNode : uint8_t {
#include "front/node_kinds.def"
};
#undef NODE_IN_Type
#define NODE_IN_Type(name)

#define NODE(name, cls, ...) NODE_IN_##cls(name)
#undef NODE_IN_Stmt
#define NODE_IN_Stmt(name) NODE_KIND_ENTRY(name)
enum class StmtNode : uint8_t {
#include "front/node_kinds.def"
};
#undef NODE_IN_Stmt
#define NODE_IN_Stmt(name)

#define NODE(name, cls, ...) NODE_IN_##cls(name)
#undef NODE_IN_Decl
#define NODE_IN_Decl(name) NODE_KIND_ENTRY(name)
enum class DeclNode : uint8_t {
#include "front/node_kinds.def"
};
#undef NODE_IN_Decl
#define NODE_IN_Decl(name)

#define NODE(name, cls, ...) NODE_IN_##cls(name)
#undef NODE_IN_Part
#define NODE_IN_Part(name) NODE_KIND_ENTRY(name)
enum class PartNode : uint8_t {
#include "front/node_kinds.def"
};
#undef NODE_IN_Part
#define NODE_IN_Part(name)

#undef NODE_IN_Expr
#undef NODE_IN_Type
#undef NODE_IN_Stmt
#undef NODE_IN_Decl
#undef NODE_IN_Part
#undef NODE_IN_Model
#undef NODE_KIND_ENTRY

inline ExprNode as_expr(NodeKind k) { return static_cast<ExprNode>(k); }
inline TypeNode as_type(NodeKind k) { return static_cast<TypeNode>(k); }
inline StmtNode as_stmt(NodeKind k) { return static_cast<StmtNode>(k); }
inline DeclNode as_decl(NodeKind k) { return static_cast<DeclNode>(k); }
inline PartNode as_part(NodeKind k) { return static_cast<PartNode>(k); }

// An item of a root list as a declaration kind. The parser puts only
// declarations there; false (and *out untouched) for an item of another
// class, which callers treat as a broken tree rather than as some
// declaration.
inline bool root_item_decl(NodeKind k, DeclNode* out) {
  if (node_class(k) != NodeClass::Decl) return false;
  *out = as_decl(k);
  return true;
}

// The node arrays a walk reads: a parse tree's, or a body view's.
struct NodeArrays {
  const NodeKind* kinds;
  const uint32_t* a;
  const uint32_t* b;
  const uint32_t* c;
  const uint32_t* words;
  uint64_t node_count;
};

inline NodeArrays node_arrays(const ParseTree* t) {
  return NodeArrays{t->node_kinds, t->node_a, t->node_b, t->node_c, t->words, t->node_count};
}

// The order in which for_each_child gives the children of a node. Source:
// as they stand in the text (the printers). Operand: b before c before X[0],
// X[1], ... (the order the body walks push in, which fixes the order in
// which they meet calls).
enum class ChildOrder : uint8_t { Source, Operand };

// The word held in one slot of node n (which has that slot); false when the
// slot is an extra-record word that this node's record does not have.
inline bool node_slot_word(const NodeArrays& t, NodeIndex n, const NodeRow& row, NodeSlot slot, uint32_t* word) {
  switch (slot) {
    case kSlotA:
      *word = t.a[n];
      return true;
    case kSlotB:
      *word = t.b[n];
      return true;
    case kSlotC:
      *word = t.c[n];
      return true;
    case kSlotX0:
    case kSlotX1:
    case kSlotX2:
    case kSlotX3:
    case kSlotX4:
    case kSlotX5:
    case kSlotX6: {
      uint32_t need = row.slots[slot].need;
      // X[1] of every record with conditional words is its DeclFlags.
      if (need != 0 && (t.words[t.c[n] + 1] & need) == 0) return false;
      *word = t.words[t.c[n] + (slot - kSlotX0)];
      return true;
    }
  }
  return false;
}

// Calls f(child, role) for every child node of n, list items one by one,
// argument words reduced to their node; node 0 is never given.
template <class F>
void for_each_child(const NodeArrays& t, NodeIndex n, ChildOrder order, F&& f) {
  uint32_t k = static_cast<uint32_t>(t.kinds[n]);
  if (k >= kNodeKindCount) return;
  const NodeRow& row = kNodeRows[k];
  NodeSlot slots[kMaxChildSlots];
  uint32_t count = row.order_count;
  for (uint32_t i = 0; i < count; i++) slots[i] = row.order[i];
  if (order == ChildOrder::Operand) {
    // Insertion sort of at most six slot numbers.
    for (uint32_t i = 1; i < count; i++) {
      for (uint32_t j = i; j > 0 && slots[j] < slots[j - 1]; j--) {
        NodeSlot s = slots[j];
        slots[j] = slots[j - 1];
        slots[j - 1] = s;
      }
    }
  }
  for (uint32_t i = 0; i < count; i++) {
    const SlotLayout& layout = row.slots[slots[i]];
    uint32_t word;
    if (!node_slot_word(t, n, row, slots[i], &word)) continue;
    switch (layout.shape) {
      case OperandShape::Node:
        if (word != 0) f(static_cast<NodeIndex>(word), layout.role);
        break;
      case OperandShape::List:
      case OperandShape::Args: {
        uint32_t items = t.words[word];
        for (uint32_t j = 0; j < items; j++) {
          uint32_t item = t.words[word + 1 + j];
          NodeIndex child = layout.shape == OperandShape::Args ? arg_node(item) : item;
          if (child != 0) f(child, layout.role);
        }
        break;
      }
      case OperandShape::Unused:
      case OperandShape::Tok:
      case OperandShape::Num:
      case OperandShape::Toks:
      case OperandShape::Extra:
        // The order column lists only node-holding operands (checked where
        // the table is compiled).
        break;
    }
  }
}

template <class F>
void for_each_child(const NodeArrays& t, NodeIndex n, F&& f) {
  for_each_child(t, n, ChildOrder::Source, static_cast<F&&>(f));
}

}  // namespace front
