#include "a64/neon.h"

#include "a64/encode_fp.h"
#include "sema/types.h"
#include "sema/vector.h"

namespace a64 {

using check::IrOp;
using check::VecOp;

namespace {

// U:opcode numbers of the three-same and two-register-misc forms.
constexpr uint32_t kAdd = 0x10, kSub = 0x30, kLogic = 0x03, kEorBsl = 0x23, kCmeq = 0x31, kCmgt = 0x06,
                   kCmhi = 0x26, kMul = 0x13;
constexpr uint32_t kNot = 0x25, kNeg = 0x2B, kFneg = 0x2F;
// The size field of the logical three-same forms selects the operation.
constexpr uint32_t kAndSize = 0, kBicSize = 1, kOrrSize = 2, kEorSize = 0;

struct Shape {
  uint32_t size;  // log2 of the element bytes
  uint32_t chunks;
  bool is_float;
  bool is_signed;
  bool is_mask;
};

Shape shape_of(const sema::CompileState* st, const IrOp* op) {
  sema::VectorInfo info{};
  sema::vector_info(st, op->aux, &info);
  Shape s{};
  s.size = info.element_bytes == 1 ? 0 : info.element_bytes == 2 ? 1 : info.element_bytes == 4 ? 2 : 3;
  s.chunks = static_cast<uint32_t>(sema::size_of_type(st, op->aux) / 16);
  s.is_float = info.is_float != 0;
  s.is_signed = info.is_signed != 0;
  s.is_mask = info.is_mask != 0;
  return s;
}

bool kind_emittable(VecOp k, const Shape& s) {
  switch (k) {
    case VecOp::Load:
    case VecOp::Store:
    case VecOp::And:
    case VecOp::Or:
    case VecOp::Andn:
      return true;
    case VecOp::Add:
    case VecOp::Sub:
    case VecOp::Xor:
    case VecOp::Not:
    case VecOp::Cmpeq:
    case VecOp::Cmpgt:
    case VecOp::Splat:
      return !s.is_float;
    case VecOp::Mul:
      return !s.is_float && s.size < 3;
    case VecOp::Neg:
      return !s.is_float || s.size >= 2;
    case VecOp::Bits:
    case VecOp::Shl:
    case VecOp::Shr:
    case VecOp::Cvt:
    case VecOp::Part:
    case VecOp::Count:
    case VecOp::Canon:
    case VecOp::Div:
    case VecOp::Fcmp:
    case VecOp::Feq:
    case VecOp::Fne:
    case VecOp::Flt:
    case VecOp::Fle:
    case VecOp::Fmin:
    case VecOp::Fmax:
    case VecOp::Fsum:
    case VecOp::AddSat:
    case VecOp::SubSat:
    case VecOp::Avg:
    case VecOp::PackSigned:
    case VecOp::PackUnsigned:
    case VecOp::Madd:
    case VecOp::MulhiSigned:
    case VecOp::MulhiUnsigned:
    case VecOp::MulhiRound:
    case VecOp::Abs:
    case VecOp::Sad:
    case VecOp::Permute:
      return false;
  }
  return false;
}

// LDR or STR of q<rt> at base + offset: the scaled form, the unscaled one,
// or through x16.
void q_access(A64Fn* g, bool load, Reg rt, Reg base, int64_t offset) {
  A64Word w = a64_ldst_q_uimm(load ? 1 : 0, rt, base, offset);
  if (!w.ok) w = a64_ldst_q_unscaled(load ? 1 : 0, rt, base, offset);
  if (w.ok) {
    a64_emit(g, w.word);
    return;
  }
  a64_emit_const(g, kScratch16, static_cast<uint64_t>(offset));
  a64_emit(g, a64_ldst_q_regoff(load ? 1 : 0, rt, base, kScratch16));
}

// The instruction of one chunk: v2 from v0 (and v1); false for none.
bool chunk_word(VecOp k, const Shape& s, uint32_t* word) {
  if (k == VecOp::Add || k == VecOp::Sub) {
    *word = a64_simd_3same(k == VecOp::Add ? kAdd : kSub, s.size, 2, 0, 1);
  } else if (k == VecOp::And || k == VecOp::Or) {
    *word = a64_simd_3same(kLogic, k == VecOp::And ? kAndSize : kOrrSize, 2, 0, 1);
  } else if (k == VecOp::Xor) {
    *word = a64_simd_3same(kEorBsl, kEorSize, 2, 0, 1);
  } else if (k == VecOp::Andn) {
    // y and not x.
    *word = a64_simd_3same(kLogic, kBicSize, 2, 1, 0);
  } else if (k == VecOp::Not) {
    *word = a64_simd_2misc(kNot, 0, 2, 0);
  } else if (k == VecOp::Cmpeq) {
    *word = a64_simd_3same(kCmeq, s.size, 2, 0, 1);
  } else if (k == VecOp::Cmpgt) {
    *word = a64_simd_3same(s.is_signed ? kCmgt : kCmhi, s.size, 2, 0, 1);
  } else if (k == VecOp::Mul) {
    *word = a64_simd_3same(kMul, s.size, 2, 0, 1);
  } else if (k == VecOp::Neg) {
    *word = s.is_float ? a64_simd_2misc(kFneg, a64_fp_vec_size(8u << s.size, 1), 2, 0)
                       : a64_simd_2misc(kNeg, s.size, 2, 0);
  } else {
    return false;
  }
  return true;
}

bool unary(VecOp k) { return k == VecOp::Not || k == VecOp::Neg; }

}  // namespace

bool a64_vop_emittable(const check::FnCtx* c, const IrOp* op) {
  VecOp k = static_cast<VecOp>(op->flags & 0x3F);
  uint64_t size = sema::size_of_type(c->st, op->aux);
  if (size != 16 && size != 32) return false;
  if (op->z != 0 || (k == VecOp::Load && op->y != 0)) return false;
  if (!kind_emittable(k, shape_of(c->st, op))) return false;
  if (k == VecOp::Store) return op->imm == 0;
  if (op->imm == 0 || op->imm - 1 >= check::ir_var_count(c->ir)) return false;
  const check::IrVar* var = check::ir_var(c->ir, op->imm - 1);
  return var->reg_candidate == 0 && var->by_address == 0;
}

void emit_vector_op_arm64(A64Fn* g, const IrOp* op, VecLoc x, VecLoc y) {
  VecOp k = static_cast<VecOp>(op->flags & 0x3F);
  Shape s = shape_of(g->c->st, op);
  int64_t home = 0;
  if (k != VecOp::Store) {
    const check::IrVar* var = op->imm != 0 && op->imm - 1 < check::ir_var_count(g->f)
                                  ? check::ir_var(g->f, op->imm - 1)
                                  : nullptr;
    if (var == nullptr || var->reg_candidate != 0 || var->by_address != 0) {
      a64_fail(g, kFailEncoding);
      return;
    }
    home = var->home;
  }
  if (k == VecOp::Splat) {
    A64Word dup = a64_dup_gpr(s.size, 0, y.base);
    a64_emit_encoded(g, dup);
    // A mask element is all ones for true: 1 becomes -1.
    if (s.is_mask) a64_emit(g, a64_simd_2misc(kNeg, s.size, 0, 0));
    for (uint32_t i = 0; i < s.chunks; i++) q_access(g, false, 0, kSp, home + 16 * int64_t{i});
    return;
  }
  for (uint32_t i = 0; i < s.chunks; i++) {
    int64_t at = 16 * int64_t{i};
    if (k == VecOp::Load) {
      q_access(g, true, 0, x.base, x.offset + at);
      q_access(g, false, 0, kSp, home + at);
      continue;
    }
    if (k == VecOp::Store) {
      q_access(g, true, 0, y.base, y.offset + at);
      q_access(g, false, 0, x.base, x.offset + at);
      continue;
    }
    uint32_t word = 0;
    if (!chunk_word(k, s, &word)) {
      a64_fail(g, kFailEncoding);
      return;
    }
    q_access(g, true, 0, x.base, x.offset + at);
    if (!unary(k)) q_access(g, true, 1, y.base, y.offset + at);
    a64_emit(g, word);
    q_access(g, false, 2, kSp, home + at);
  }
}

}  // namespace a64
