// Vector operations of the baseline generator, where every vector lives in
// memory: one `vop` reads its operands from memory into xmm0 to xmm3 (ymm0
// to ymm2 for 32-byte chunks at x86-64-v3), combines them and writes the
// result to the destination's frame home.
//
// Register contract on entry: rax holds the address of the first operand
// (for `store`, the address stored to), rcx the address of the second (for
// `store`, the vector stored); for `splat` rax holds the scalar itself. The
// scalar results of `bits` and `count` are left in eax. Scratch: xmm0 to
// xmm3, eax and ecx; nothing is preserved.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/ir.h"
#include "x64/sse.h"

namespace x64 {

// Rows of the SSE/AVX encoder's table (sse_rows.def) that the vector
// sequences name.
enum VecRow : SseRow {
  kRowPaddb = 0, kRowPaddw = 1, kRowPaddd = 2, kRowPaddq = 3,
  kRowPsubb = 4, kRowPsubw = 5, kRowPsubd = 6, kRowPsubq = 7,
  kRowPand = 8, kRowPandn = 9, kRowPor = 10, kRowPxor = 11,
  kRowPcmpeqb = 12, kRowPcmpeqw = 13, kRowPcmpeqd = 14,
  kRowPcmpgtb = 15, kRowPcmpgtw = 16, kRowPcmpgtd = 17,
  kRowPmullw = 18, kRowPsubusb = 19, kRowPsubusw = 20, kRowPsadbw = 21, kRowPacksswb = 22,
  kRowPmovmskb = 23, kRowMovmskps = 24, kRowMovmskpd = 25,
  kRowMovdquLoad = 26, kRowMovdquStore = 27,
  kRowPslld = 28, kRowPsllq = 29, kRowPshufd = 30,
  kRowPcmpeqq = 31, kRowPcmpgtq = 32, kRowPmulld = 33,
  kRowMovdToXmm = 34, kRowMovqToXmm = 35, kRowMovdFromXmm = 36, kRowMovqFromXmm = 37,
  kRowAddps = 39, kRowSubps = 40, kRowMulps = 41, kRowDivps = 42, kRowMinps = 43, kRowMaxps = 44,
  kRowAddpd = 45, kRowSubpd = 46, kRowMulpd = 47, kRowDivpd = 48, kRowMinpd = 49, kRowMaxpd = 50,
  kRowCmpps = 51, kRowCmppd = 52, kRowAndps = 53, kRowAndnps = 54, kRowOrps = 55, kRowXorps = 56,
  kRowShufps = 57, kRowMovaps = 58,
  kRowPaddsb = 59, kRowPaddsw = 60, kRowPaddusb = 61, kRowPaddusw = 62,
  kRowPsubsb = 63, kRowPsubsw = 64, kRowPavgb = 65, kRowPavgw = 66,
  kRowPackssdw = 67, kRowPackuswb = 68, kRowPackusdw = 69,
  kRowPsrad = 70, kRowPsllw = 71, kRowPmaddwd = 72, kRowPmulhw = 73, kRowPmulhuw = 74, kRowPmulhrsw = 75,
  kRowPabsb = 76, kRowPabsw = 77, kRowPabsd = 78, kRowPunpcklwd = 79, kRowPunpckhwd = 80,
  kRowPsrld = 81, kRowPshufb = 82,
};

// One `vop` as the sequences see it.
struct VecOpShape {
  uint32_t op;    // check::VecOp
  uint32_t bits;  // element width: 8, 16, 32 or 64
  bool is_signed;
  bool is_float;
  uint32_t size;     // 16 or 32 bytes
  int32_t dest;      // frame offset of the destination home (0: none)
  bool use_vex;      // x64_use_vex
};

// The longest sequence (a 32-byte operation in two 16-byte chunks with the
// longest per-chunk emulation) stays well below this.
inline constexpr uint64_t kVecOpMaxBytes = 512;

// Writes the code of one `vop` into out (kVecOpMaxBytes) and returns its
// length; 0 when the shape is not one the native table admits.
uint64_t vector_op_mem_bytes(const VecOpShape& s, uint8_t* out);

// The selection tables the register form of vector code shares: the
// two-operand instruction of an integer kind by element width (8 to 64
// bits), and of a float kind; kSseRowCount when the kind has none.
SseRow vector_int_instruction(check::VecOp op, uint32_t bits, bool is_signed);
SseRow vector_float_instruction(check::VecOp op, bool f64);
// The cmpps/cmppd predicate byte of feq, fne, flt and fle.
uint8_t float_compare_predicate(check::VecOp op);

// Appends the code of one `vop`; false (nothing appended) when
// vector_op_mem_bytes refuses the shape.
bool emit_vector_op_mem(check::FnCtx* c, const VecOpShape& s);

}  // namespace x64
