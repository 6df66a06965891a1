// Floats in XMM registers in the optimising generator: the emitters that
// move f32 and f64 values between XMM registers, spill slots, variables,
// memory, general registers, parameters, call arguments and xmm0, the saves
// of the callee-saved XMM registers (o1_float_values.cpp), and every
// FloatOp of an `fop` on such values (o1_float_ops.cpp). Not for use outside
// the generator.
//
// XMM register arguments are 0 to 15 (xmm0 to xmm15), not the table numbers
// 16 to 31 of a LiveInterval location. xmm0 and xmm1 are never allocated:
// they are the scratch registers of these emitters.
#pragma once

#include <cstdint>

#include "check/ir.h"
#include "sema/types.h"
#include "x64/o1_internal.h"

namespace x64 {

// --break-alloc faults of the float code: the float return sequences left
// out or moved to xmm1, the first XMM restore or save left out.
inline constexpr uint32_t kBreakNoFloatReturn = 11;
inline constexpr uint32_t kBreakFloatReturnXmm1 = 12;
inline constexpr uint32_t kBreakNoFirstXmmRestore = 28;
inline constexpr uint32_t kBreakNoFirstXmmSave = 29;

// The types whose values live in XMM registers (f16 stays in general
// registers as raw bits).
inline bool is_xmm_float_type(sema::TypeId t) { return t == sema::kTypeF32 || t == sema::kTypeF64; }

// One scalar instruction: prefix byte 00, 66, F3 or F2; opcode 0F00h | byte.
void xmm_emit_rr(O1* g, uint8_t prefix, uint32_t w, uint32_t opcode, Reg reg, Reg rm);
// [base + disp], w 0.
void xmm_emit_rm(O1* g, uint8_t prefix, uint32_t opcode, Reg reg, Reg base, int32_t disp);
// [base + index * 2^scale + disp] (index kNoIndex for none), w 0.
void xmm_emit_addr(O1* g, uint8_t prefix, uint32_t opcode, Reg reg, const Address& a);

// movaps dst, src; nothing when they are the same register.
void xmm_move(O1* g, Reg dst, Reg src);
// xorps r, r.
void xmm_zero(O1* g, Reg r);
// movss (format 1) or movsd (format 2) between xmm(reg) and [base + disp].
void xmm_load_float(O1* g, uint32_t format, Reg reg, Reg base, int32_t disp);
void xmm_store_float(O1* g, uint32_t format, Reg base, int32_t disp, Reg reg);
// movsd between xmm(reg) and spill slot `slot` (1-based): all eight bytes.
void xmm_load_spill(O1* g, Reg reg, uint32_t slot);
void xmm_store_spill(O1* g, uint32_t slot, Reg reg);
// movq xmm, r64.
void xmm_from_gpr64(O1* g, Reg xmm, Reg gpr);
// movd r32, xmm (format 1, upper half cleared) or movq r64, xmm (format 2).
void xmm_to_gpr(O1* g, uint32_t format, Reg gpr, Reg xmm);
// Op `index` is a const of the 64-bit value 0.
bool is_const_zero_op(O1* g, uint32_t index);

// The XMM register that holds value v: its own, or scratch after loading
// it (from its spill slot, or from a general register for a value of the
// integer class; a constant 0 costs one xorps).
Reg xmm_value_in(O1* g, uint32_t v, Reg scratch);
// v's XMM register, or d when it has none.
Reg xmm_result_reg(O1* g, uint32_t v, Reg d);
// After v was computed in xmm(reg): stored to its spill slot when it lives
// there.
void xmm_result_writeback(O1* g, uint32_t v, Reg reg);
// An XMM-class value into general register gpr (through xmm0); returns gpr.
Reg xmm_value_to_gpr(O1* g, uint32_t v, Reg gpr);

// ldv, stv, load and store of f32 and f64, each on op j.
void xmm_load_var(O1* g, check::IrIndex j);
void xmm_store_var(O1* g, check::IrIndex j);
void xmm_load_mem(O1* g, check::IrIndex j);
void xmm_store_mem(O1* g, check::IrIndex j);
// A float argument value into xmm(r) before a call.
void xmm_call_arg(O1* g, uint32_t v, Reg r);
// Incoming argument word `word` into the place of interval v.
void xmm_param(O1* g, uint32_t v, uint32_t word);

// The float returned by ret op j into xmm0; false when the self-check of
// --verify-alloc finds the bytes appended are not the move computed.
bool xmm_float_return(O1* g, check::IrIndex j);
// movaps xmm(dst), xmm(src) into out; the number of bytes.
uint64_t encode_float_return_move(bool use_vex, Reg dst, Reg src, uint8_t* out);
// The XMM part of the prologue and of each epilogue; saved_gprs is the
// number of general registers saved above the XMM save area.
void xmm_save_callee(O1* g, uint32_t saved_gprs);
void xmm_restore_callee(O1* g, uint32_t saved_gprs);
// One save per used callee-saved XMM register, and as many restores in
// each of `returns` epilogues.
bool xmm_saves_check(const O1* g, uint64_t returns);

// The whole fop j (every FloatOp but fma).
void emit_float_op_xmm(O1* g, check::IrIndex j);
// The float compare j fused with the brf after it: a jump to label exactly
// when the comparison is false.
void xmm_float_compare_branch(O1* g, check::IrIndex j, check::IrLabel label);

}  // namespace x64
