#include "wasmcode/match.h"

#include "wasmcode/bytecode.h"
#include "wasmcode/values.h"

namespace wasmcode {

namespace {

constexpr uint64_t kSignBit = uint64_t{1} << 63;

// The value a key stands for (signed keys have their top bit flipped).
uint64_t key_value(bool is_signed, uint64_t key) { return is_signed ? key ^ kSignBit : key; }

// The table label of one value's key: the first planned arm that covers it.
uint32_t label_of(const mem::Buffer& plan, uint64_t key, uint32_t arm_count) {
  for (uint64_t i = 0; i + 2 < plan.length; i += 3) {
    const uint64_t* row = mem::at<uint64_t>(plan, i);
    if (row[0] <= key && key <= row[1]) return static_cast<uint32_t>(row[2]);
  }
  return arm_count;
}

}  // namespace

bool wasm_match_plan_add(FnCtx* c, uint64_t lo, uint64_t hi, uint32_t arm) {
  mem::Buffer* plan = &c->wasm.match_plan;
  if (!mem::buffer_reserve<uint64_t>(plan, 3)) {
    c->st->out_of_memory = 1;
    return false;
  }
  uint64_t* row = mem::at<uint64_t>(*plan, plan->length);
  row[0] = lo;
  row[1] = hi;
  row[2] = arm;
  plan->length += 3;
  return true;
}

void wasm_match_br_table(FnCtx* c, WasmLocal subject, uint32_t arm_count, uint64_t minimum, uint64_t span,
                         bool is_signed) {
  wasm_local_get(c, subject);
  if (minimum != 0) {
    wasm_i32_const(c, minimum);
    wasm_emit_op(c, 0x6b);
  }
  wasm_emit_op_index(c, 0x0e, span);
  // The key order equals the value order, so value minimum + i has key
  // key(minimum) + i.
  uint64_t first_key = key_value(is_signed, minimum);
  for (uint64_t i = 0; i < span; i++) wasm_emit_uleb(c, label_of(c->wasm.match_plan, first_key + i, arm_count));
  wasm_emit_uleb(c, arm_count);
}

void wasm_match_range_test(FnCtx* c, TypeId t, WasmLocal subject, bool is_signed, uint64_t lo, uint64_t hi) {
  bool wide = wasm_value_type(c, t) == kI64;
  wasm_local_get(c, subject);
  wasm_const_of_type(c, t, key_value(is_signed, lo));
  if (lo == hi) {
    wasm_emit_op(c, wide ? 0x51 : 0x46);
    return;
  }
  wasm_emit_op(c, wide ? 0x7d : 0x6b);
  wasm_const_of_type(c, t, hi - lo);
  wasm_emit_op(c, wide ? 0x58 : 0x4d);
}

}  // namespace wasmcode
