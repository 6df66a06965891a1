#include "front/node_walk.h"

namespace front {

namespace {

// A row is consistent when its order column names each node-holding operand
// exactly once and nothing else, only node-holding operands have roles, and
// c holds the extra record exactly when the row has extra words.
constexpr bool row_is_consistent(const NodeRow& r) {
  bool has_extra = r.extra_count > 0;
  if ((r.slots[kSlotC].shape == OperandShape::Extra) != has_extra) return false;
  if (r.slots[kSlotA].shape == OperandShape::Extra || r.slots[kSlotB].shape == OperandShape::Extra) return false;
  for (uint32_t s = 0; s < kSlotCount; s++) {
    const SlotLayout& layout = r.slots[s];
    if (s >= kSlotX0 + uint32_t{r.extra_count} && layout.shape != OperandShape::Unused) return false;
    if (s >= kSlotX0 && layout.shape == OperandShape::Extra) return false;
    if (shape_holds_nodes(layout.shape) != (layout.role != NodeRole::None)) return false;
    // Only extra-record words can be missing.
    if (layout.need != 0 && s < kSlotX0) return false;
    uint32_t named = 0;
    for (uint32_t i = 0; i < r.order_count; i++) named += r.order[i] == s ? 1 : 0;
    if (named != (shape_holds_nodes(layout.shape) ? 1u : 0u)) return false;
  }
  return true;
}

constexpr bool table_is_consistent() {
  for (const NodeRow& r : kNodeRows) {
    if (!row_is_consistent(r)) return false;
  }
  // Conditional words read X[1] as DeclFlags: only declarations have them.
  for (const NodeRow& r : kNodeRows) {
    for (const SlotLayout& s : r.slots) {
      if (s.need != 0 && r.node_class != NodeClass::Decl) return false;
    }
  }
  return kNodeRows[0].node_class == NodeClass::None;
}

static_assert(table_is_consistent(), "node_kinds.def: an order column or a shape does not match its operands");

}  // namespace

}  // namespace front
