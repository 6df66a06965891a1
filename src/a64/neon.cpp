#include "a64/neon.h"

#include "a64/encode_fp.h"
#include "check/vec_native.h"
#include "sema/types.h"
#include "sema/vector.h"

namespace a64 {

using check::IrOp;
using check::VecOp;

namespace {

// U:opcode numbers of the three-same forms.
constexpr uint32_t kSqadd = 0x01, kLogic = 0x03, kSqsub = 0x05, kCmgt = 0x06, kAdd = 0x10, kMul = 0x13,
                   kAddp = 0x17, kFaddSub = 0x1A, kFcmeq = 0x1C, kUqadd = 0x21, kUrhadd = 0x22, kEorBsl = 0x23,
                   kUqsub = 0x25, kCmhi = 0x26, kUabd = 0x2E, kSub = 0x30, kCmeq = 0x31, kSqrdmulh = 0x36,
                   kFmul = 0x3B, kFcmgeGt = 0x3C, kFdiv = 0x3F;
// U:opcode numbers of the two-register misc forms.
constexpr uint32_t kCmlt0 = 0x0A, kAbs = 0x0B, kSqxtn = 0x14, kUaddlp = 0x22, kNot = 0x25, kNeg = 0x2B,
                   kFneg = 0x2F, kSqxtun = 0x32;
// Shift-by-immediate ops.
constexpr uint32_t kUshr = 0x20, kUsra = 0x22;
// The size field of the logical three-same forms selects the operation.
constexpr uint32_t kAndSize = 0, kBicSize = 1, kOrrSize = 2, kEorSize = 0, kBslSize = 1;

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
  s.is_mask = info.is_mask != 0;
  s.is_float = info.is_float != 0 && !s.is_mask;
  s.is_signed = info.is_signed != 0;
  return s;
}

// The element width of a float shape as the FP size bit (0 single, 1
// double).
uint32_t fp_size(const Shape& s) { return a64_fp_vec_size(8u << s.size, 0); }

// The instructions of one chunk after its operands are in v0 and v1.
struct ChunkCode {
  uint32_t words[10];
  uint32_t count;
  // The register the chunk's result is stored from.
  Reg result;
  // y is not loaded.
  bool unary;
  // v6 and v7 hold the NaN constants (set up before the chunk loop).
  bool float_constants;
};

void put(ChunkCode* k, uint32_t word) { k->words[k->count++] = word; }

// v3 = v0 op v1 where no NaN arises, else the quieted x when x is a NaN,
// else the quieted y when y is a NaN, else the default NaN of v7 (v6 holds
// the quiet bit). Clobbers v0, v1, v2, v4 and v5.
void nan_faithful(ChunkCode* k, uint32_t arith, uint32_t sz) {
  put(k, arith);
  put(k, a64_simd_3same(kFcmeq, sz, 3, 2, 2));
  put(k, a64_simd_3same(kFcmeq, sz, 4, 0, 0));
  put(k, a64_simd_3same(kFcmeq, sz, 5, 1, 1));
  put(k, a64_simd_3same(kLogic, kOrrSize, 1, 1, 6));
  put(k, a64_simd_3same(kEorBsl, kBslSize, 5, 7, 1));
  put(k, a64_simd_3same(kLogic, kOrrSize, 0, 0, 6));
  put(k, a64_simd_3same(kEorBsl, kBslSize, 4, 5, 0));
  put(k, a64_simd_3same(kEorBsl, kBslSize, 3, 2, 4));
  k->result = 3;
  k->float_constants = true;
}

uint32_t float_arith_word(VecOp op, uint32_t sz) {
  if (op == VecOp::Add) return a64_simd_3same(kFaddSub, sz, 2, 0, 1);
  if (op == VecOp::Sub) return a64_simd_3same(kFaddSub, 2 | sz, 2, 0, 1);
  if (op == VecOp::Mul) return a64_simd_3same(kFmul, sz, 2, 0, 1);
  return a64_simd_3same(kFdiv, sz, 2, 0, 1);
}

// The code of one chunk of an element-wise kind; false for a kind with a
// shape of its own or none.
bool chunk_code(VecOp op, const Shape& s, ChunkCode* k) {
  *k = ChunkCode{};
  k->result = 2;
  uint32_t t = s.size;
  uint32_t sz = fp_size(s);
  switch (op) {
    case VecOp::Add:
    case VecOp::Sub:
    case VecOp::Mul:
    case VecOp::Div:
      if (s.is_float) {
        nan_faithful(k, float_arith_word(op, sz), sz);
      } else if (op == VecOp::Div) {
        return false;
      } else {
        put(k, a64_simd_3same(op == VecOp::Add ? kAdd : op == VecOp::Sub ? kSub : kMul, t, 2, 0, 1));
      }
      return true;
    case VecOp::And: put(k, a64_simd_3same(kLogic, kAndSize, 2, 0, 1)); return true;
    case VecOp::Or: put(k, a64_simd_3same(kLogic, kOrrSize, 2, 0, 1)); return true;
    case VecOp::Xor: put(k, a64_simd_3same(kEorBsl, kEorSize, 2, 0, 1)); return true;
    // y and not x.
    case VecOp::Andn: put(k, a64_simd_3same(kLogic, kBicSize, 2, 1, 0)); return true;
    case VecOp::Not:
      put(k, a64_simd_2misc(kNot, 0, 2, 0));
      k->unary = true;
      return true;
    case VecOp::Cmpeq: put(k, a64_simd_3same(kCmeq, t, 2, 0, 1)); return true;
    case VecOp::Cmpgt: put(k, a64_simd_3same(s.is_signed ? kCmgt : kCmhi, t, 2, 0, 1)); return true;
    case VecOp::Neg:
      put(k, s.is_float ? a64_simd_2misc(kFneg, 2 | sz, 2, 0) : a64_simd_2misc(kNeg, t, 2, 0));
      k->unary = true;
      return true;
    // Each element becomes all ones when its sign bit is set.
    case VecOp::Canon:
      put(k, a64_simd_2misc(kCmlt0, t, 2, 0));
      k->unary = true;
      return true;
    case VecOp::Feq: put(k, a64_simd_3same(kFcmeq, sz, 2, 0, 1)); return true;
    case VecOp::Fne:
      put(k, a64_simd_3same(kFcmeq, sz, 2, 0, 1));
      put(k, a64_simd_2misc(kNot, 0, 2, 2));
      return true;
    case VecOp::Flt: put(k, a64_simd_3same(kFcmgeGt, 2 | sz, 2, 1, 0)); return true;
    case VecOp::Fle: put(k, a64_simd_3same(kFcmgeGt, sz, 2, 1, 0)); return true;
    // x where y > x (x > y for fmax), else y: a NaN in either picks y.
    case VecOp::Fmin:
    case VecOp::Fmax:
      put(k, op == VecOp::Fmin ? a64_simd_3same(kFcmgeGt, 2 | sz, 2, 1, 0) : a64_simd_3same(kFcmgeGt, 2 | sz, 2, 0, 1));
      put(k, a64_simd_3same(kEorBsl, kBslSize, 2, 0, 1));
      return true;
    case VecOp::AddSat: put(k, a64_simd_3same(s.is_signed ? kSqadd : kUqadd, t, 2, 0, 1)); return true;
    case VecOp::SubSat: put(k, a64_simd_3same(s.is_signed ? kSqsub : kUqsub, t, 2, 0, 1)); return true;
    // The unsigned rounding average, also for signed kinds.
    case VecOp::Avg: put(k, a64_simd_3same(kUrhadd, t, 2, 0, 1)); return true;
    // Products of the low and the high halves, then pairwise sums.
    case VecOp::Madd:
      put(k, a64_simd_mull(0, 0, 1, 2, 0, 1));
      put(k, a64_simd_mull(1, 0, 1, 3, 0, 1));
      put(k, a64_simd_3same(kAddp, 2, 2, 2, 3));
      return true;
    // The high halfword of every 32-bit product.
    case VecOp::MulhiSigned:
    case VecOp::MulhiUnsigned: {
      uint32_t u = op == VecOp::MulhiUnsigned ? 1 : 0;
      put(k, a64_simd_mull(0, u, 1, 2, 0, 1));
      put(k, a64_simd_mull(1, u, 1, 3, 0, 1));
      put(k, a64_uzp2(1, 2, 2, 3));
      return true;
    }
    case VecOp::MulhiRound: put(k, a64_simd_3same(kSqrdmulh, t, 2, 0, 1)); return true;
    case VecOp::Abs:
      put(k, a64_simd_2misc(kAbs, t, 2, 0));
      k->unary = true;
      return true;
    // Two 64-bit sums of absolute differences, of bytes 0-7 and 8-15.
    case VecOp::Sad:
      put(k, a64_simd_3same(kUabd, 0, 2, 0, 1));
      put(k, a64_simd_2misc(kUaddlp, 0, 2, 2));
      put(k, a64_simd_2misc(kUaddlp, 1, 2, 2));
      put(k, a64_simd_2misc(kUaddlp, 2, 2, 2));
      return true;
    // Index bytes from 16 up give 0.
    case VecOp::Permute: put(k, a64_tbl(2, 0, 1)); return true;
    case VecOp::Load:
    case VecOp::Store:
    case VecOp::Splat:
    case VecOp::Bits:
    case VecOp::Count:
    case VecOp::Fsum:
    case VecOp::PackSigned:
    case VecOp::PackUnsigned:
    case VecOp::Shl:
    case VecOp::Shr:
    case VecOp::Cvt:
    case VecOp::Part:
    case VecOp::Fcmp:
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

// v6: the quiet bit in every element; v7: the default NaN.
void float_constants(A64Fn* g, const Shape& s) {
  bool dbl = s.size == 3;
  a64_emit_const(g, kScratch16, dbl ? 0x0008000000000000ull : 0x00400000ull);
  a64_emit_encoded(g, a64_dup_gpr(s.size, 6, kScratch16));
  a64_emit_const(g, kScratch16, dbl ? 0xFFF8000000000000ull : 0xFFC00000ull);
  a64_emit_encoded(g, a64_dup_gpr(s.size, 7, kScratch16));
}

void emit_words(A64Fn* g, const ChunkCode& k) {
  for (uint32_t i = 0; i < k.count; i++) a64_emit(g, k.words[i]);
}

// The scalar mask of one chunk in general register r: bit j is the sign
// bit of element j. The sign bits are shifted to bit 0 of their elements,
// then gathered into the low byte of each doubleword by shifting wider and
// wider lanes right onto themselves.
void chunk_bits(A64Fn* g, const Shape& s, Reg r) {
  uint32_t w = 8u << s.size;
  a64_emit_encoded(g, a64_simd_shift_imm(kUshr, s.size, 0, 0, w - 1));
  for (uint32_t k = s.size; k <= 2 && s.size < 3; k++) {
    uint32_t shift = 8u * (1u << k) - (1u << (k - s.size));
    a64_emit_encoded(g, a64_simd_shift_imm(kUsra, k + 1, 0, 0, shift));
  }
  a64_emit_encoded(g, a64_umov(0, r, 0, 0));
  a64_emit_encoded(g, a64_umov(0, kScratch17, 0, 8));
  a64_emit_encoded(g, a64_orr_reg(64, r, r, kScratch17, kLsl, 8u >> s.size));
}

void emit_bits(A64Fn* g, const Shape& s, VecLoc x, Reg dest) {
  for (uint32_t i = 0; i < s.chunks; i++) {
    q_access(g, true, 0, x.base, x.offset + 16 * int64_t{i});
    chunk_bits(g, s, i == 0 ? dest : kScratch16);
  }
  if (s.chunks == 2) a64_emit_encoded(g, a64_orr_reg(64, dest, dest, kScratch16, kLsl, 16u >> s.size));
}

// The number of bytes whose top bit is set (each mask byte is 0 or all
// ones, so at most 32 per op and ADDV's byte sum cannot wrap).
void emit_count(A64Fn* g, const Shape& s, VecLoc x, Reg dest) {
  q_access(g, true, 0, x.base, x.offset);
  a64_emit_encoded(g, a64_simd_shift_imm(kUshr, 0, 0, 0, 7));
  if (s.chunks == 2) {
    q_access(g, true, 1, x.base, x.offset + 16);
    a64_emit_encoded(g, a64_simd_shift_imm(kUshr, 0, 1, 1, 7));
    a64_emit(g, a64_simd_3same(kAdd, 0, 0, 0, 1));
  }
  a64_emit_encoded(g, a64_addv(0, 0, 0));
  a64_emit_encoded(g, a64_umov(0, dest, 0, 0));
}

// v0 = v0 + v1 element-wise, NaN-faithful.
void fsum_step(A64Fn* g, const Shape& s) {
  ChunkCode k{};
  nan_faithful(&k, float_arith_word(VecOp::Add, fp_size(s)), fp_size(s));
  emit_words(g, k);
  a64_emit(g, a64_simd_3same(kLogic, kOrrSize, 0, 3, 3));
}

// Element 0 of the destination gets the sum, added in a fixed order: the
// upper chunk onto the lower, then the upper half onto the lower half,
// then for f32 element 1 onto element 0 (the pairwise order of the
// element-wise expansion).
void emit_fsum(A64Fn* g, const Shape& s, VecLoc x, int64_t home) {
  float_constants(g, s);
  q_access(g, true, 0, x.base, x.offset);
  if (s.chunks == 2) {
    q_access(g, true, 1, x.base, x.offset + 16);
    fsum_step(g, s);
  }
  a64_emit_encoded(g, a64_dup_elem(3, 1, 0, 1));
  fsum_step(g, s);
  if (s.size == 2) {
    a64_emit_encoded(g, a64_dup_elem(2, 1, 0, 1));
    fsum_step(g, s);
  }
  q_access(g, false, 0, kSp, home);
}

// Each result chunk narrows two source chunks: of x and y for one chunk,
// for two the chunks of x, then those of y.
void emit_pack(A64Fn* g, VecOp op, const Shape& s, VecLoc x, VecLoc y, int64_t home) {
  uint32_t misc = op == VecOp::PackSigned ? kSqxtn : kSqxtun;
  for (uint32_t i = 0; i < s.chunks; i++) {
    VecLoc a = s.chunks == 1 ? x : i == 0 ? x : y;
    VecLoc b = s.chunks == 1 ? y : a;
    int64_t b_at = s.chunks == 1 ? 0 : 16;
    q_access(g, true, 0, a.base, a.offset);
    q_access(g, true, 1, b.base, b.offset + b_at);
    a64_emit(g, a64_simd_2misc_half(misc, s.size - 1, 2, 0));
    a64_emit(g, a64_simd_2misc(misc, s.size - 1, 2, 1));
    q_access(g, false, 2, kSp, home + 16 * int64_t{i});
  }
}

// A splat: the scalar of y in every element; a mask's 1 becomes all ones.
void emit_splat(A64Fn* g, const Shape& s, Reg scalar, int64_t home) {
  a64_emit_encoded(g, a64_dup_gpr(s.size, 0, scalar));
  if (s.is_mask) a64_emit(g, a64_simd_2misc(kNeg, s.size, 0, 0));
  for (uint32_t i = 0; i < s.chunks; i++) q_access(g, false, 0, kSp, home + 16 * int64_t{i});
}

}  // namespace

bool a64_vop_emittable(const check::FnCtx* c, const IrOp* op) {
  VecOp k = static_cast<VecOp>(op->flags & 0x3F);
  uint64_t size = sema::size_of_type(c->st, op->aux);
  if (size != 16 && size != 32) return false;
  if (op->z != 0 || (k == VecOp::Load && op->y != 0)) return false;
  Shape s = shape_of(c->st, op);
  if (!check::arm64_vector_op_native(k, 8u << s.size, s.is_float)) return false;
  // The checker splits 32-byte shuffles itself.
  if (k == VecOp::Permute && s.chunks != 1) return false;
  if (k == VecOp::Store) return op->imm == 0;
  if (k == VecOp::Bits || k == VecOp::Count) return true;
  if (op->imm == 0 || op->imm - 1 >= check::ir_var_count(c->ir)) return false;
  const check::IrVar* var = check::ir_var(c->ir, op->imm - 1);
  return var->reg_candidate == 0 && var->by_address == 0;
}

void emit_vector_op_arm64(A64Fn* g, const IrOp* op, VecLoc x, VecLoc y, Reg dest) {
  VecOp k = static_cast<VecOp>(op->flags & 0x3F);
  Shape s = shape_of(g->c->st, op);
  if (k == VecOp::Bits) {
    emit_bits(g, s, x, dest);
    return;
  }
  if (k == VecOp::Count) {
    emit_count(g, s, x, dest);
    return;
  }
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
    emit_splat(g, s, y.base, home);
    return;
  }
  if (k == VecOp::Fsum) {
    emit_fsum(g, s, x, home);
    return;
  }
  if (k == VecOp::PackSigned || k == VecOp::PackUnsigned) {
    emit_pack(g, k, s, x, y, home);
    return;
  }
  ChunkCode code{};
  bool copy = k == VecOp::Load || k == VecOp::Store;
  if (!copy && !chunk_code(k, s, &code)) {
    // Any other kind stores v2 as it stands, after recording the failure.
    a64_fail(g, kFailEncoding);
    code = ChunkCode{};
    code.result = 2;
  }
  if (code.float_constants) float_constants(g, s);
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
    q_access(g, true, 0, x.base, x.offset + at);
    if (!code.unary) q_access(g, true, 1, y.base, y.offset + at);
    emit_words(g, code);
    q_access(g, false, code.result, kSp, home + at);
  }
}

}  // namespace a64
