// Vector operations in memory (see o0_vec.h) and the baseline generator's
// `vop` lowering.
#include "x64/o0_vec.h"

#include "check/ir.h"
#include "sema/scalar.h"
#include "sema/types.h"
#include "sema/vector.h"
#include "x64/o0_internal.h"

namespace x64 {

namespace {

using check::VecOp;

// The registers the sequences use: rax and rcx as address registers and
// scalar results, rbp for the destination home.
constexpr uint32_t kBaseX = 0, kBaseY = 1, kBaseFrame = 5;
constexpr uint32_t kEax = 0, kEcx = 1;

// mov eax, 0x70707070: added with unsigned saturation to a byte index, it
// sets the top bit of every index of 16 or more, which the byte shuffle
// turns into a zero.
constexpr uint8_t kPermuteBias[] = {0xB8, 0x70, 0x70, 0x70, 0x70};
// movzx eax, al (ax); imul eax, eax, 0x01010101 (0x00010001): the element
// repeated across eax.
constexpr uint8_t kSplatBytes8[] = {0x0F, 0xB6, 0xC0, 0x69, 0xC0, 0x01, 0x01, 0x01, 0x01};
constexpr uint8_t kSplatBytes16[] = {0x0F, 0xB7, 0xC0, 0x69, 0xC0, 0x01, 0x00, 0x01, 0x00};
// and eax, 0xFF; shl ecx, 16; or eax, ecx; add eax, ecx.
constexpr uint8_t kAndEaxFF[] = {0x25, 0xFF, 0x00, 0x00, 0x00};
constexpr uint8_t kShlEcx16[] = {0xC1, 0xE1, 0x10};
constexpr uint8_t kOrEaxEcx[] = {0x09, 0xC8};
constexpr uint8_t kAddEaxEcx[] = {0x01, 0xC8};

// Per width index (8, 16, 32, 64 bits -> 0..3).
constexpr SseRow kAddRows[4] = {kRowPaddb, kRowPaddw, kRowPaddd, kRowPaddq};
constexpr SseRow kSubRows[4] = {kRowPsubb, kRowPsubw, kRowPsubd, kRowPsubq};
constexpr SseRow kCmpeqRows[4] = {kRowPcmpeqb, kRowPcmpeqw, kRowPcmpeqd, kRowPcmpeqq};
constexpr SseRow kCmpgtRows[4] = {kRowPcmpgtb, kRowPcmpgtw, kRowPcmpgtd, kRowPcmpgtq};
constexpr SseRow kAbsRows[3] = {kRowPabsb, kRowPabsw, kRowPabsd};
// cmpps/cmppd predicates of feq, fne, flt, fle.
constexpr uint8_t kFloatPredicates[4] = {0x00, 0x04, 0x01, 0x02};

constexpr SseRow kNoRow = kSseRowCount;

uint32_t width_index(uint32_t bits) { return bits == 8 ? 0 : bits == 16 ? 1 : bits == 32 ? 2 : 3; }

// A sequence under construction: encoding choice and vector length of the
// instructions appended now.
struct Seq {
  uint8_t* out;
  uint64_t n;
  bool vex;
  uint32_t L;
  bool failed;
};

void put(Seq* q, uint64_t after) {
  if (after == q->n) q->failed = true;  // the encoder refused the form
  q->n = after;
}

void raw(Seq* q, const uint8_t* bytes, uint64_t count) {
  for (uint64_t i = 0; i < count; i++) q->out[q->n + i] = bytes[i];
  q->n += count;
}

void imm8(Seq* q, uint8_t b) { q->n = put_byte(q->out, q->n, b); }

// op dst, src (with VEX: op dst, dst, src).
void rr(Seq* q, SseRow row, uint32_t dst, uint32_t src) {
  put(q, encode_vec_rr(q->vex, row, dst, dst, src, q->L, q->out, q->n));
}

// op dst, [base + disp] (with VEX: op dst, dst, [base + disp]).
void rm(Seq* q, SseRow row, uint32_t dst, uint32_t base, int32_t disp) {
  put(q, encode_vec_rm(q->vex, row, dst, dst, base, disp, false, q->L, q->out, q->n));
}

void load(Seq* q, uint32_t dst, uint32_t base, int32_t disp) { rm(q, kRowMovdquLoad, dst, base, disp); }

// movdqu [rbp + disp], src, with the shortest displacement like every frame
// access.
void store_home(Seq* q, uint32_t src, int32_t disp) {
  put(q, encode_vec_rm(q->vex, kRowMovdquStore, src, 0, kBaseFrame, disp, false, q->L, q->out, q->n));
}

// Shift of every element of reg by an immediate.
void shift(Seq* q, SseRow row, uint32_t reg, uint8_t count) {
  rr(q, row, reg, reg);
  imm8(q, count);
}

// The two-operand instruction of an element-wise kind; kNoRow when it has
// none (the kind has its own sequence or is not native).
SseRow int_row(VecOp op, uint32_t w, bool is_signed) {
  switch (op) {
    case VecOp::Add: return kAddRows[w];
    case VecOp::Sub: return kSubRows[w];
    case VecOp::And: return kRowPand;
    case VecOp::Or: return kRowPor;
    case VecOp::Xor: return kRowPxor;
    case VecOp::Andn: return kRowPandn;
    case VecOp::Cmpeq: return kCmpeqRows[w];
    case VecOp::Mul: return w == 2 ? kRowPmulld : kRowPmullw;
    case VecOp::Cmpgt: return is_signed ? kCmpgtRows[w] : kNoRow;
    case VecOp::AddSat:
      if (w == 0) return is_signed ? kRowPaddsb : kRowPaddusb;
      return is_signed ? kRowPaddsw : kRowPaddusw;
    case VecOp::SubSat:
      if (w == 0) return is_signed ? kRowPsubsb : kRowPsubusb;
      return is_signed ? kRowPsubsw : kRowPsubusw;
    case VecOp::Avg: return w == 0 ? kRowPavgb : kRowPavgw;
    case VecOp::Madd: return kRowPmaddwd;
    case VecOp::MulhiSigned: return kRowPmulhw;
    case VecOp::MulhiUnsigned: return kRowPmulhuw;
    case VecOp::Sad: return kRowPsadbw;
    case VecOp::Load:
    case VecOp::Store:
    case VecOp::Not:
    case VecOp::Bits:
    case VecOp::Shl:
    case VecOp::Shr:
    case VecOp::Neg:
    case VecOp::Splat:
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
    case VecOp::PackSigned:
    case VecOp::PackUnsigned:
    case VecOp::MulhiRound:
    case VecOp::Abs:
    case VecOp::Permute: return kNoRow;
  }
  return kNoRow;
}

SseRow float_row(VecOp op, bool f64) {
  switch (op) {
    case VecOp::Add: return f64 ? kRowAddpd : kRowAddps;
    case VecOp::Sub: return f64 ? kRowSubpd : kRowSubps;
    case VecOp::Mul: return f64 ? kRowMulpd : kRowMulps;
    case VecOp::Div: return f64 ? kRowDivpd : kRowDivps;
    case VecOp::Fmin: return f64 ? kRowMinpd : kRowMinps;
    case VecOp::Fmax: return f64 ? kRowMaxpd : kRowMaxps;
    case VecOp::And: return kRowAndps;
    case VecOp::Or: return kRowOrps;
    case VecOp::Andn: return kRowAndnps;
    case VecOp::Feq:
    case VecOp::Fne:
    case VecOp::Flt:
    case VecOp::Fle: return f64 ? kRowCmppd : kRowCmpps;
    case VecOp::Load:
    case VecOp::Store:
    case VecOp::Xor:
    case VecOp::Not:
    case VecOp::Cmpeq:
    case VecOp::Cmpgt:
    case VecOp::Bits:
    case VecOp::Shl:
    case VecOp::Shr:
    case VecOp::Neg:
    case VecOp::Splat:
    case VecOp::Cvt:
    case VecOp::Part:
    case VecOp::Count:
    case VecOp::Canon:
    case VecOp::Fcmp:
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
    case VecOp::Permute: return kNoRow;
  }
  return kNoRow;
}

bool is_float_compare(VecOp op) {
  return op == VecOp::Feq || op == VecOp::Fne || op == VecOp::Flt || op == VecOp::Fle;
}

// x I y per chunk; the second operand straight from memory with VEX.
void two_operand(Seq* q, SseRow row, int32_t k, int32_t dest, int predicate) {
  load(q, 0, kBaseX, k);
  if (q->vex) {
    rm(q, row, 0, kBaseY, k);
  } else {
    load(q, 1, kBaseY, k);
    rr(q, row, 0, 1);
  }
  if (predicate >= 0) imm8(q, static_cast<uint8_t>(predicate));
  store_home(q, 0, dest + k);
}

// Unsigned x > y: with the sign bits flipped, the signed compare orders as
// unsigned; bytes and words use the saturating difference, zero exactly
// when x <= y.
void unsigned_greater(Seq* q, uint32_t w, int32_t k, int32_t dest) {
  load(q, 0, kBaseX, k);
  load(q, 1, kBaseY, k);
  if (w >= 2) {
    rr(q, kRowPcmpeqd, 2, 2);
    shift(q, w == 2 ? kRowPslld : kRowPsllq, 2, w == 2 ? 31 : 63);
    rr(q, kRowPxor, 0, 2);
    rr(q, kRowPxor, 1, 2);
    rr(q, kCmpgtRows[w], 0, 1);
  } else {
    rr(q, w == 0 ? kRowPsubusb : kRowPsubusw, 0, 1);
    rr(q, kRowPxor, 2, 2);
    rr(q, kCmpeqRows[w], 0, 2);
    rr(q, kRowPcmpeqd, 1, 1);
    rr(q, kRowPxor, 0, 1);
  }
  store_home(q, 0, dest + k);
}

void chunk_op(Seq* q, const VecOpShape& s, VecOp op, uint32_t w, int32_t k) {
  int32_t d = s.dest;
  switch (op) {
    case VecOp::Not:
      load(q, 0, kBaseX, k);
      rr(q, kRowPcmpeqd, 1, 1);
      rr(q, kRowPxor, 0, 1);
      store_home(q, 0, d + k);
      return;
    case VecOp::Neg:
      load(q, 0, kBaseX, k);
      rr(q, kRowPcmpeqd, 1, 1);
      shift(q, s.bits == 64 ? kRowPsllq : kRowPslld, 1, s.bits == 64 ? 63 : 31);
      rr(q, kRowXorps, 0, 1);
      store_home(q, 0, d + k);
      return;
    case VecOp::Canon:
      load(q, 1, kBaseX, k);
      rr(q, kRowPxor, 0, 0);
      rr(q, kCmpgtRows[w], 0, 1);
      store_home(q, 0, d + k);
      return;
    case VecOp::Abs:
      if (w == 3) {
        q->failed = true;  // no 64-bit element form
        return;
      }
      if (q->vex) {
        rm(q, kAbsRows[w], 0, kBaseX, k);
      } else {
        load(q, 0, kBaseX, k);
        rr(q, kRowPxor, 1, 1);
        rr(q, kCmpgtRows[w], 1, 0);
        rr(q, kRowPxor, 0, 1);
        rr(q, kSubRows[w], 0, 1);
      }
      store_home(q, 0, d + k);
      return;
    case VecOp::MulhiRound:
      if (q->vex) {
        load(q, 0, kBaseX, k);
        rm(q, kRowPmulhrsw, 0, kBaseY, k);
        rr(q, kRowPcmpeqd, 1, 1);
        shift(q, kRowPsllw, 1, 15);
        rr(q, kRowPcmpeqw, 1, 0);
        rr(q, kRowPxor, 0, 1);
        store_home(q, 0, d + k);
      } else {
        load(q, 0, kBaseX, k);
        load(q, 1, kBaseY, k);
        rr(q, kRowMovaps, 2, 0);
        rr(q, kRowPmullw, 2, 1);
        rr(q, kRowPmulhw, 0, 1);
        rr(q, kRowMovaps, 1, 2);
        rr(q, kRowPunpcklwd, 1, 0);
        rr(q, kRowPunpckhwd, 2, 0);
        rr(q, kRowPcmpeqd, 3, 3);
        shift(q, kRowPsrld, 3, 31);
        shift(q, kRowPslld, 3, 14);
        rr(q, kRowPaddd, 1, 3);
        rr(q, kRowPaddd, 2, 3);
        shift(q, kRowPsrad, 1, 15);
        shift(q, kRowPsrad, 2, 15);
        rr(q, kRowPackssdw, 1, 2);
        store_home(q, 1, d + k);
      }
      return;
    case VecOp::Cmpgt:
      if (!s.is_signed) {
        unsigned_greater(q, w, k, d);
        return;
      }
      two_operand(q, kCmpgtRows[w], k, d, -1);
      return;
    case VecOp::Load:
    case VecOp::Store:
    case VecOp::Add:
    case VecOp::Sub:
    case VecOp::And:
    case VecOp::Or:
    case VecOp::Xor:
    case VecOp::Andn:
    case VecOp::Cmpeq:
    case VecOp::Bits:
    case VecOp::Mul:
    case VecOp::Shl:
    case VecOp::Shr:
    case VecOp::Splat:
    case VecOp::Cvt:
    case VecOp::Part:
    case VecOp::Count:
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
    case VecOp::Sad:
    case VecOp::Permute: break;
  }
  SseRow row = s.is_float ? float_row(op, s.bits == 64) : int_row(op, w, s.is_signed);
  if (row == kNoRow) {
    q->failed = true;
    return;
  }
  int predicate = is_float_compare(op) ? kFloatPredicates[static_cast<uint32_t>(op) - 23] : -1;
  two_operand(q, row, k, d, predicate);
}

// load and store: every read before every write.
void copy_op(Seq* q, bool is_store, uint32_t chunks, uint32_t chunk, int32_t d) {
  uint32_t from = is_store ? kBaseY : kBaseX;
  for (uint32_t i = 0; i < chunks; i++) load(q, i, from, static_cast<int32_t>(i * chunk));
  for (uint32_t i = 0; i < chunks; i++) {
    int32_t k = static_cast<int32_t>(i * chunk);
    if (is_store) {
      put(q, encode_vec_rm(q->vex, kRowMovdquStore, i, 0, kBaseX, k, false, q->L, q->out, q->n));
    } else {
      store_home(q, i, d + k);
    }
  }
}

void splat_op(Seq* q, const VecOpShape& s, int32_t d) {
  q->L = 0;
  if (s.bits == 8) raw(q, kSplatBytes8, sizeof(kSplatBytes8));
  if (s.bits == 16) raw(q, kSplatBytes16, sizeof(kSplatBytes16));
  put(q, encode_vec_rr(q->vex, s.bits == 64 ? kRowMovqToXmm : kRowMovdToXmm, 0, 0, kEax, 0, q->out, q->n));
  put(q, encode_vec_rr(q->vex, kRowPshufd, 0, 0, 0, 0, q->out, q->n));
  imm8(q, s.bits == 64 ? 0x44 : 0x00);
  for (uint32_t j = 0; j < s.size / 16; j++) store_home(q, 0, d + static_cast<int32_t>(16 * j));
}

// mask-move of a vector register into a general register (either 32-bit).
void mask_move(Seq* q, SseRow row, uint32_t gpr, uint32_t xmm) {
  put(q, encode_vec_rr(q->vex, row, gpr, 0, xmm, q->L, q->out, q->n));
}

void bits_op(Seq* q, const VecOpShape& s) {
  SseRow move = s.bits == 64 ? kRowMovmskpd : s.bits == 32 ? kRowMovmskps : kRowPmovmskb;
  if (q->vex && s.size == 32 && s.bits != 16) {
    q->L = 1;
    load(q, 0, kBaseX, 0);
    mask_move(q, move, kEax, 0);
    return;
  }
  q->L = 0;
  uint32_t parts = s.size / 16;
  for (uint32_t i = 0; i < parts; i++) load(q, i, kBaseX, static_cast<int32_t>(16 * i));
  if (s.bits <= 16) {
    if (s.bits == 16) rr(q, kRowPacksswb, 0, parts == 2 ? 1 : 0);
    mask_move(q, kRowPmovmskb, kEax, 0);
    if (s.bits == 16 && parts == 1) raw(q, kAndEaxFF, sizeof(kAndEaxFF));
    if (s.bits == 8 && parts == 2) {
      mask_move(q, kRowPmovmskb, kEcx, 1);
      raw(q, kShlEcx16, sizeof(kShlEcx16));
      raw(q, kOrEaxEcx, sizeof(kOrEaxEcx));
    }
    return;
  }
  mask_move(q, move, kEax, 0);
  if (parts == 2) {
    mask_move(q, move, kEcx, 1);
    const uint8_t shl[] = {0xC1, 0xE1, static_cast<uint8_t>(s.bits == 32 ? 4 : 2)};
    raw(q, shl, sizeof(shl));
    raw(q, kOrEaxEcx, sizeof(kOrEaxEcx));
  }
}

// Counts the negative bytes: each compare adds 1 per set top bit to the
// accumulator's bytes, psadbw sums them per half.
void count_op(Seq* q, const VecOpShape& s) {
  q->vex = false;
  q->L = 0;
  rr(q, kRowPxor, 2, 2);
  for (uint32_t i = 0; i < s.size / 16; i++) {
    load(q, i, kBaseX, static_cast<int32_t>(16 * i));
    rr(q, kRowPxor, 3, 3);
    rr(q, kRowPcmpgtb, 3, i);
    rr(q, kRowPsubb, 2, 3);
  }
  rr(q, kRowPxor, 3, 3);
  rr(q, kRowPsadbw, 2, 3);
  put(q, encode_vec_rr(false, kRowMovdFromXmm, 2, 0, kEax, 0, q->out, q->n));
  put(q, encode_vec_rr(false, kRowPshufd, 2, 0, 2, 0, q->out, q->n));
  imm8(q, 0xEE);
  put(q, encode_vec_rr(false, kRowMovdFromXmm, 2, 0, kEcx, 0, q->out, q->n));
  raw(q, kAddEaxEcx, sizeof(kAddEaxEcx));
}

// The sum of the float elements into the first element of the destination:
// the halves of a 32-byte vector first, then folds of the upper half onto
// the lower.
void fsum_op(Seq* q, const VecOpShape& s, int32_t d) {
  q->L = 0;
  bool f64 = s.bits == 64;
  SseRow add = f64 ? kRowAddpd : kRowAddps;
  load(q, 0, kBaseX, 0);
  if (s.size == 32) {
    if (q->vex) {
      rm(q, add, 0, kBaseX, 16);
    } else {
      load(q, 1, kBaseX, 16);
      rr(q, add, 0, 1);
    }
  }
  const uint8_t folds[2] = {0xEE, 0x55};
  for (uint32_t f = 0; f < (f64 ? 1u : 2u); f++) {
    if (q->vex) {
      put(q, encode_vec_rr(true, kRowShufps, 1, 0, 0, 0, q->out, q->n));
    } else {
      rr(q, kRowMovaps, 1, 0);
      rr(q, kRowShufps, 1, 1);
    }
    imm8(q, folds[f]);
    rr(q, add, 0, 1);
  }
  store_home(q, 0, d);
}

// pack_unsigned of 32-bit elements without packusdw: clamp negatives to 0,
// bias by -32768 so that the signed pack saturates at the unsigned limits,
// then take the bias back off each 16-bit result.
void pack_unsigned_dwords(Seq* q) {
  rr(q, kRowPcmpeqd, 3, 3);
  shift(q, kRowPslld, 3, 15);
  for (uint32_t r = 0; r < 2; r++) {
    rr(q, kRowMovaps, 2, r);
    shift(q, kRowPsrad, 2, 31);
    rr(q, kRowPandn, 2, r);
    rr(q, kRowPaddd, 2, 3);
    rr(q, kRowMovaps, r, 2);
  }
  rr(q, kRowPackssdw, 0, 1);
  rr(q, kRowPcmpeqd, 3, 3);
  shift(q, kRowPsllw, 3, 15);
  rr(q, kRowPaddw, 0, 3);
}

void pack_op(Seq* q, const VecOpShape& s, VecOp op, int32_t d) {
  q->L = 0;
  bool is_signed = op == VecOp::PackSigned;
  SseRow row = s.bits == 16 ? (is_signed ? kRowPacksswb : kRowPackuswb) : (is_signed ? kRowPackssdw : kRowPackusdw);
  bool emulate = !is_signed && s.bits == 32 && !q->vex;
  uint32_t groups = s.size / 16;
  for (uint32_t g = 0; g < groups; g++) {
    // One result half from two source halves: x then y for 16 bytes; for
    // 32 bytes x's halves give the first result half and y's the second.
    uint32_t base0 = groups == 1 ? kBaseX : (g == 0 ? kBaseX : kBaseY);
    uint32_t base1 = groups == 1 ? kBaseY : base0;
    int32_t disp1 = groups == 1 ? 0 : 16;
    load(q, 0, base0, 0);
    load(q, 1, base1, disp1);
    if (emulate) {
      pack_unsigned_dwords(q);
    } else {
      rr(q, row, 0, 1);
    }
    store_home(q, 0, d + static_cast<int32_t>(16 * g));
  }
}

void permute_op(Seq* q, int32_t d) {
  q->vex = true;
  q->L = 0;
  load(q, 0, kBaseX, 0);
  load(q, 1, kBaseY, 0);
  raw(q, kPermuteBias, sizeof(kPermuteBias));
  put(q, encode_vec_rr(true, kRowMovdToXmm, 2, 0, kEax, 0, q->out, q->n));
  put(q, encode_vec_rr(true, kRowPshufd, 2, 0, 2, 0, q->out, q->n));
  imm8(q, 0x00);
  rr(q, kRowPaddusb, 1, 2);
  rr(q, kRowPshufb, 0, 1);
  store_home(q, 0, d);
}

// The kinds that pick their own partition; false for the per-chunk kinds.
bool whole_op(Seq* q, const VecOpShape& s, VecOp op, uint32_t chunks, uint32_t chunk) {
  switch (op) {
    case VecOp::Load:
    case VecOp::Store: copy_op(q, op == VecOp::Store, chunks, chunk, s.dest); return true;
    case VecOp::Splat: splat_op(q, s, s.dest); return true;
    case VecOp::Bits: bits_op(q, s); return true;
    case VecOp::Count: count_op(q, s); return true;
    case VecOp::Fsum: fsum_op(q, s, s.dest); return true;
    case VecOp::PackSigned:
    case VecOp::PackUnsigned: pack_op(q, s, op, s.dest); return true;
    case VecOp::Permute:
      // One 16-byte table: a 32-byte byte shuffle has no single sequence.
      if (s.size != 16) q->failed = true;
      else permute_op(q, s.dest);
      return true;
    case VecOp::Shl:
    case VecOp::Shr:
    case VecOp::Cvt:
    case VecOp::Part:
    case VecOp::Fcmp: q->failed = true; return true;
    case VecOp::Add:
    case VecOp::Sub:
    case VecOp::And:
    case VecOp::Or:
    case VecOp::Xor:
    case VecOp::Andn:
    case VecOp::Not:
    case VecOp::Cmpeq:
    case VecOp::Cmpgt:
    case VecOp::Mul:
    case VecOp::Neg:
    case VecOp::Canon:
    case VecOp::Div:
    case VecOp::Feq:
    case VecOp::Fne:
    case VecOp::Flt:
    case VecOp::Fle:
    case VecOp::Fmin:
    case VecOp::Fmax:
    case VecOp::AddSat:
    case VecOp::SubSat:
    case VecOp::Avg:
    case VecOp::Madd:
    case VecOp::MulhiSigned:
    case VecOp::MulhiUnsigned:
    case VecOp::MulhiRound:
    case VecOp::Abs:
    case VecOp::Sad: return false;
  }
  return false;
}

}  // namespace

uint64_t vector_op_mem_bytes(const VecOpShape& s, uint8_t* out) {
  if (s.op > static_cast<uint32_t>(VecOp::Permute)) return 0;
  if (s.size != 16 && s.size != 32) return 0;
  if (s.bits != 8 && s.bits != 16 && s.bits != 32 && s.bits != 64) return 0;
  VecOp op = static_cast<VecOp>(s.op);
  uint32_t chunk = s.use_vex && s.size == 32 ? 32 : 16;
  uint32_t chunks = s.size / chunk;
  Seq q{out, 0, s.use_vex, chunk == 32 ? 1u : 0u, false};
  if (!whole_op(&q, s, op, chunks, chunk)) {
    uint32_t w = width_index(s.bits);
    for (uint32_t i = 0; i < chunks && !q.failed; i++) chunk_op(&q, s, op, w, static_cast<int32_t>(i * chunk));
  }
  return q.failed ? 0 : q.n;
}

SseRow vector_int_instruction(VecOp op, uint32_t bits, bool is_signed) {
  return int_row(op, width_index(bits), is_signed);
}

SseRow vector_float_instruction(VecOp op, bool f64) { return float_row(op, f64); }

uint8_t float_compare_predicate(VecOp op) {
  return is_float_compare(op) ? kFloatPredicates[static_cast<uint32_t>(op) - static_cast<uint32_t>(VecOp::Feq)] : 0;
}

bool emit_vector_op_mem(check::FnCtx* c, const VecOpShape& s) {
  uint8_t out[kVecOpMaxBytes];
  uint64_t n = vector_op_mem_bytes(s, out);
  if (n == 0) return false;
  x64_emit_bytes(c, mem::Bytes{out, n});
  return true;
}

void o0_vop(O0* g, check::IrIndex i) {
  const check::IrOp* o = op_at(g, i);
  o0_drop_use(g, o->x);
  o0_drop_use(g, o->y);
  o0_spill_all(g);
  VecOp op = static_cast<VecOp>(o->flags & 0x3F);
  if (op == VecOp::Splat) {
    o0_load_rax(g, o->y);
  } else if (o->y != 0) {
    // y to rcx first, then x to rax: a y cached in rax moves before x
    // overwrites it.
    if (o->y == g->rax) {
      x64_emit_bytes(g->c, {0x48, 0x89, 0xC1});
      g->rcx = o->y;
      g->rax = 0;
    }
    o0_load_rax(g, o->x);
    if (o->y != g->rcx) o0_load_rcx(g, o->y);
  } else if (o->x != 0) {
    o0_load_rax(g, o->x);
  }
  const sema::CompileState* st = g->c->st;
  sema::VectorInfo info{};
  sema::vector_info(st, o->aux, &info);
  uint32_t kind = info.is_mask != 0 ? info.unsigned_kind : info.element_kind;
  VecOpShape s{};
  s.op = static_cast<uint32_t>(op);
  s.bits = sema::scalar_bits(kind);
  s.is_signed = kind < 5;
  s.is_float = kind > 9;
  s.size = static_cast<uint32_t>(sema::size_of_type(st, o->aux));
  s.dest = 0;
  s.use_vex = x64_use_vex(st);
  if (o->imm != 0) {
    if (o->imm - 1 >= check::ir_var_count(g->f)) {
      o0_lost_value(g, i);
      return;
    }
    s.dest = check::ir_var(g->f, o->imm - 1)->home;
  }
  if (!emit_vector_op_mem(g->c, s)) o0_lost_value(g, i);
  o0_forget_all(g);
  if (op == VecOp::Bits || op == VecOp::Count) g->rax = i;
  o0_release_slot(g, o->x);
  o0_release_slot(g, o->y);
}

}  // namespace x64
