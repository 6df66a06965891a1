// The builtin `atomic` module: its operations and orderings with their rule
// tables, the packing of an operation into the IR, the checks of one
// `atomic.<op>(...)` call and of its place type with every message, the
// target test, and the `@atomic` / `@whole` attributes of record fields.
// Both checkers call these in the same order; record layout calls the
// field-attribute check.
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "runtime/mem.h"
#include "sema/types.h"

namespace sema {
struct CompileState;
}

namespace sema {

// Operations of the `atomic` module (rows in sema/atomic_ops.def);
// kAtomicNone = none.
enum AtomicOp : uint8_t {
#define ATOMIC_OP(name, text, args, orders, writes, yields, allowed) kAtomic##name,
#include "sema/atomic_ops.def"
};
inline constexpr uint8_t kAtomicOpCount = 11;
inline constexpr uint8_t kAtomicNone = 255;

// Memory orderings (rows in sema/atomic_orders.def), written `.relaxed` ...
// `.seq_cst`; kOrderNone = none. An ordering mask has bit n set for ordering n.
enum AtomicOrder : uint8_t {
#define ATOMIC_ORDER(name, text, cas_failures) kOrder##name,
#include "sema/atomic_orders.def"
};
inline constexpr uint8_t kAtomicOrderCount = 5;
inline constexpr uint8_t kOrderNone = 255;

// One call after its checks. Nodes are kNoAtomicNode when absent.
struct AtomicCall {
  uint8_t op;
  uint8_t order;          // kOrderNone when the operation takes none
  uint8_t failure_order;  // kOrderNone unless cas
  uint32_t place;
  uint32_t value;    // store, add..swap: the value; cas: the expected value
  uint32_t desired;  // cas only
};
inline constexpr uint32_t kNoAtomicNode = 0xffffffff;

// The op of a member name after "atomic."; kAtomicNone when unknown.
uint8_t atomic_op_from_name(mem::Bytes name);
// "load" ... "pause"; "?" for other values.
mem::Bytes atomic_short_name(uint8_t op);
// "atomic.load" ...; "?" for other values.
mem::Bytes atomic_op_name(uint8_t op);
// The ordering of a name written after the dot; kOrderNone when unknown.
uint8_t ordering_from_name(mem::Bytes name);
// ".relaxed" ...; "?" for other values.
mem::Bytes ordering_name(uint8_t order);
uint32_t atomic_arg_count(uint8_t op);
uint32_t atomic_order_arg_count(uint8_t op);
bool atomic_writes_place(uint8_t op);
bool atomic_yields_value(uint8_t op);
// Allowed orderings (31 for pause and unknown values).
uint8_t atomic_allowed_orders(uint8_t op);
// Failure orderings a compare-and-swap allows after a success ordering.
uint8_t cas_failure_orders(uint8_t success);
// The IR operand word: op | order << 8 | failure_order << 16.
uint32_t pack_atomic_aux(uint8_t op, uint8_t order, uint8_t failure_order);

// Windows x86-64, wasm32, wasm64 and Linux x86-64.
bool target_has_atomics(const sema::CompileState* st);
// Whether the type's size is 8 bytes.
bool is_8_byte_type(const sema::CompileState* st, TypeId type);

// "module `<module>` has no function `<member>`"; returns 0.
uint8_t report_no_atomic_function(sema::CompileState* st, front::FileIndex module, front::TokenIndex module_token,
                                  front::TokenIndex member_token, front::TokenIndex report_token);
// "not supported on target <t> yet: `atomic.<op>`"; returns 0.
uint8_t report_atomic_target(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                             uint8_t op);
// Checks the arguments of a call; 1 when well formed (out filled), 0 after
// reporting the first problem.
uint8_t check_atomic_call(sema::CompileState* st, front::FileIndex module, front::NodeIndex call_node, uint8_t op,
                          AtomicCall* out);
// Checks the place type; 1 when acceptable, 0 after reporting.
uint8_t check_atomic_place(sema::CompileState* st, front::FileIndex module, uint8_t op, front::TokenIndex token,
                           TypeId type);
// "field `<name>` is `@atomic`; use the `atomic` functions ..."; returns 0.
uint8_t report_atomic_field_access(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                                   front::TokenIndex field_token);
// The FieldFlags of a field's attributes, or kFieldFlagsError after reporting.
uint8_t check_field_attributes(sema::CompileState* st, front::FileIndex module, front::NodeIndex field_node,
                               TypeId type, mem::Bytes field_name);

}  // namespace sema
