/*
 * Shifts the label, variable and constant numbers of a copied op by given bases, and fills the
 * identity map that renumbering passes start from.
 */
#include "ir/operands.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ir {

using check::IrOp;
using check::IrOpcode;

mem::Bytes ir_op_props() { return mem::Bytes{check::kIrOpProps, check::kIrOpPropsCount}; }

void fill_identity_map(uint32_t* map, uint64_t n) {
  uint64_t i = 0;
#if defined(__SSE2__)
  __m128i v = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i four = _mm_set1_epi32(4);
  for (; i + 4 <= n; i += 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(map + i), v);
    v = _mm_add_epi32(v, four);
  }
#endif
  // Finishes what the four-wide loop leaves: for n = 6 that loop writes 0 to 3 and this one 4 and
  // 5.
  for (; i < n; i++) map[i] = static_cast<uint32_t>(i);
}

bool op_reads_fma_var(const IrOp* op) {
  return op->opcode == static_cast<uint8_t>(IrOpcode::Fop) &&
         op->flags == static_cast<uint8_t>(check::FloatOp::Fma);
}

void rebase_op(IrOp* op, const RebaseBases* bases) {
  uint8_t p = op_props_of(op);
  if (p & check::kPropImmLabel) op->imm += bases->label;
  if (p & check::kPropImmVar) op->imm += bases->var;
  if (p & check::kPropImmConst) op->imm += bases->constant;
  if (op->opcode == static_cast<uint8_t>(IrOpcode::Mrng)) op->aux += bases->constant;
  // With a variable base of 10, imm 3 (variable 2) becomes 13 (variable 12); 0 must stay 0, or the
  // op would gain a destination.
  if (op->opcode == static_cast<uint8_t>(IrOpcode::Vop) && op->imm != 0) op->imm += bases->var;
  if (op_reads_fma_var(op)) op->imm += bases->var;
}

}  // namespace ir
