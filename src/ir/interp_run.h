// Running native IR: one top-level call of an interpreter machine (a run).
//
// The caller names a function and passes its argument words with their
// pointer tags; the loop loads the function when needed, executes its ops one
// step each, calls and returns through the machine's own frame stack and ends
// with an InterpResult holding the result words or one fault code. Values are
// 64-bit words with wrapping integer arithmetic; comparisons go through the
// x86 flags of a subtraction and the condition codes of check::Cond; floats
// are IEEE bit patterns computed by the soft-float routines, never by the
// host's unit, so a run gives the same bits on every host.
//
// The small word operations are inline here: the dispatch loop uses them on
// every step, and the tests compare them with C++ arithmetic directly.
#pragma once

#include <cstdint>

#include "front/lexer.h"
#include "ir/interp.h"
#include "sema/decls.h"
#include "sema/scalar.h"

namespace ir {

// The run's storage, by the estimate the memory budget bounds, once a frame
// with `area` value words, `memory_words` words of slot memory and
// `memory_slots` slot entries is entered: value and argument words, 24
// bytes per frame, slot bytes and 8 per slot entry. The slot entries after
// the entry, which must also stay below 2^31, are
// m->memory.slots.length + memory_slots.
inline uint64_t interp_frame_estimate(const InterpMachine* m, uint64_t area, uint64_t memory_words,
                                      uint64_t memory_slots) {
  return 8 * (m->values.length + m->args.length + area) + 24 * (m->frames.length + 1) +
         m->memory.slot_bytes.length + 8 * memory_words + 8 * (m->memory.slots.length + memory_slots);
}

// Runs function `fn` with nargs argument words; tag i is tags[i] for
// i < ntags and 0 beyond. The outcome (result words or fault, counters) is in
// *result, which is cleared first.
void interp_call(InterpMachine* m, sema::FnIndex fn, const uint64_t* args, uint64_t nargs,
                 const uint8_t* tags, uint64_t ntags, InterpResult* result);

// interp_call with every tag 0: compile-time evaluation, whose arguments are
// constants.
void interp_call_ctfe(InterpMachine* m, sema::FnIndex fn, const uint64_t* args, uint64_t nargs,
                      InterpResult* result);

// ---------------------------------------------------------------------------
// Word operations.

// Outcomes of interp_int_op and interp_float_op.
enum InterpOpStatus : uint32_t {
  kOpDone = 0,
  // int: a zero divisor (`divide`); float: a NaN under the NaN rule (`nan`).
  kOpFault = 1,
  // An operator, sub-operation or format the interpreter does not evaluate.
  kOpUnsupported = 2,
};

// Width and signedness per scalar kind, from the kind table.
inline constexpr uint8_t kInterpKindBits[sema::kScalarKindCount] = {
#define SCALAR_KIND(name, text, bits, cls) bits,
#include "sema/scalar_kinds.def"
};
inline constexpr uint8_t kInterpKindSigned[sema::kScalarKindCount] = {
#define SCALAR_KIND(name, text, bits, cls) (cls) == 0,
#include "sema/scalar_kinds.def"
};

// The word re-extended to a value class: 1 u8, 3 u16, 5 u32 zero-extend the
// low 8, 16, 32 bits; 2 i8, 4 i16, 6 i32 sign-extend them; every other class
// leaves the word as it is.
inline uint64_t interp_extend(uint64_t word, uint32_t cls) {
  // Shift the field to the top and back: arithmetic for the signed classes.
  static constexpr uint8_t kShift[7] = {0, 56, 56, 48, 48, 32, 32};
  if (cls - 1 >= 6) return word;
  uint32_t shift = kShift[cls];
  uint64_t up = word << shift;
  return (cls & 1) == 0 ? static_cast<uint64_t>(static_cast<int64_t>(up) >> shift) : up >> shift;
}

// The x86 flags of a - b as four bits: 0 ZF, 1 CF, 2 SF, 3 OF.
inline uint64_t interp_compare_flags(uint64_t a, uint64_t b) {
  uint64_t d = a - b;
  return static_cast<uint64_t>(a == b) | static_cast<uint64_t>(a < b) << 1 | (d >> 63) << 2 |
         (((a ^ b) & (a ^ d)) >> 63) << 3;
}

// Whether x86 condition code cc holds for interp_compare_flags bits f: bit f
// of the condition's 16-bit truth table over the four flags. The parity
// conditions (10, 11) never hold.
inline bool interp_condition(uint32_t cc, uint64_t f) {
  static constexpr uint16_t kTruth[16] = {0xFF00, 0x00FF, 0xCCCC, 0x3333, 0xAAAA, 0x5555, 0xEEEE, 0x1111,
                                          0xF0F0, 0x0F0F, 0x0000, 0x0000, 0x0FF0, 0xF00F, 0xAFFA, 0x5005};
  return (kTruth[cc & 15] >> (f & 15)) & 1;
}

// Token numbers of the operators the IR's `bin` and `fop` carry.
#define INTERP_TOKEN(name) inline constexpr uint32_t kTok##name = static_cast<uint32_t>(front::TokenKind::name);
INTERP_TOKEN(Plus)
INTERP_TOKEN(Minus)
INTERP_TOKEN(Star)
INTERP_TOKEN(Slash)
INTERP_TOKEN(Percent)
INTERP_TOKEN(Amp)
INTERP_TOKEN(Pipe)
INTERP_TOKEN(Caret)
INTERP_TOKEN(Shl)
INTERP_TOKEN(Shr)
INTERP_TOKEN(Lt)
INTERP_TOKEN(Gt)
INTERP_TOKEN(EqEq)
INTERP_TOKEN(BangEq)
INTERP_TOKEN(LtEq)
INTERP_TOKEN(GtEq)
#undef INTERP_TOKEN

// a op b on 64-bit words for a `bin`: operator is a front::TokenKind, kind
// the scalar kind (signedness of / % >>, shift counts masked to its width,
// so isz and usz use 63). kOpDone with *out, kOpFault for a zero divisor,
// kOpUnsupported for an operator that is none of the ten. The caller
// re-extends *out to the result class, which wraps it to the width.
inline uint32_t interp_int_op(uint32_t op, uint64_t a, uint64_t b, uint32_t kind, uint64_t* out) {
  bool is_signed = kind < sema::kScalarKindCount && kInterpKindSigned[kind];
  uint32_t bits = kind < sema::kScalarKindCount ? kInterpKindBits[kind] : 64;
  // The operator is the raw token number the IR carries; every number that
  // is not one of the ten is refused by the default arm.
  switch (op) {
    case kTokPlus: *out = a + b; return kOpDone;
    case kTokMinus: *out = a - b; return kOpDone;
    case kTokStar: *out = a * b; return kOpDone;
    case kTokSlash:
    case kTokPercent: {
      bool quotient = op == kTokSlash;
      if (b == 0) return kOpFault;
      if (!is_signed) {
        *out = quotient ? a / b : a % b;
      } else if (b == ~uint64_t{0}) {
        // MIN / -1 wraps to MIN instead of trapping as the hardware would.
        *out = quotient ? 0 - a : 0;
      } else {
        int64_t sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
        *out = static_cast<uint64_t>(quotient ? sa / sb : sa % sb);
      }
      return kOpDone;
    }
    case kTokAmp: *out = a & b; return kOpDone;
    case kTokPipe: *out = a | b; return kOpDone;
    case kTokCaret: *out = a ^ b; return kOpDone;
    case kTokShl: *out = a << (b & (bits - 1) & 63); return kOpDone;
    case kTokShr: {
      uint64_t count = b & (bits - 1) & 63;
      *out = is_signed ? static_cast<uint64_t>(static_cast<int64_t>(a) >> count) : a >> count;
      return kOpDone;
    }
    default: return kOpUnsupported;
  }
}

// ---------------------------------------------------------------------------
// Step forms.
//
// The machine's copy of an op carries its step form in `uses`, which counts
// consumers in the checker's array and means nothing to a run: the low byte
// picks the loop's case, the bits above hold an operand the form needs. A
// plain form is the opcode itself; the others are common cases of an opcode
// decided once, when the body is installed, instead of at every step. A form
// gives exactly what its opcode's case gives, faults included.
enum class InterpStep : uint8_t {
#define IR_OP(name, text, props, traits) name,
#include "check/ir_ops.def"
  // ldv and stv of a word variable with a value class from 1 to 7 (not a
  // pair): the variable's word index is above the byte. The ldv of classes
  // 5 (u32), 6 (i32) and 7 (64 bits) have forms of their own, which extend
  // the word without the class table.
  LdvWord,
  LdvWordU32,
  LdvWordI32,
  LdvWord64,
  StvWord,
  // arg of one word.
  Arg1,
  // The label at the head of a short loop closed by a jump back to it, the
  // jump's distance above the byte: LoopHeadNew until a run first gets
  // there and judges the loop, then LoopHead when the run may skip whole
  // iterations of it (interp_run.cpp, loop_skip), else Label (its jump may
  // then become LoopBack).
  LoopHeadNew,
  LoopHead,
  // The closing jump of a short loop whose iterations call functions with
  // the same arguments each time: at the jump the run may skip whole
  // iterations whose calls the memo answers (interp_run.cpp, loop_back).
  LoopBack,
  // bin of an operator whose 64-bit result does not depend on the kind:
  // Bin<op> extends the result to any class, the others to class 5 (u32),
  // 6 (i32) or 7 (64 bits) without the class table. The four of an
  // operator follow each other in this order.
#define INTERP_BIN_FORMS(name) Bin##name, Bin##name##U32, Bin##name##I32, Bin##name##64,
  INTERP_BIN_FORMS(Add)
  INTERP_BIN_FORMS(Sub)
  INTERP_BIN_FORMS(Mul)
  INTERP_BIN_FORMS(And)
  INTERP_BIN_FORMS(Or)
  INTERP_BIN_FORMS(Xor)
#undef INTERP_BIN_FORMS
  // cmp of one condition code.
#define IR_COND(name, text, code) Cmp##name,
#include "check/ir_ops.def"
  // jcc of one condition code, in the order of the cmp forms. They stay the
  // last forms (kInterpLastStep).
#define IR_COND(name, text, code) Jcc##name,
#include "check/ir_ops.def"
};
static_assert(static_cast<uint32_t>(InterpStep::LdvWord) == check::kIrOpcodeCount);
// The last form: every step word's byte is at most this (install_body maps
// an opcode outside the table to `label`, which does nothing, as the loop
// does with one).
inline constexpr uint32_t kInterpLastStep = static_cast<uint32_t>(InterpStep::JccGt);
static_assert(kInterpLastStep < 256);

// The largest word index a form holds above its byte.
inline constexpr uint32_t kInterpStepMaxOperand = 0xFFFFFF;

// The farthest a loop's closing jump may lie past its head label for the
// loop to be judged: the judgement and every skip read all its ops, and the
// loops that spin at compile time are a handful of ops.
inline constexpr uint32_t kInterpLoopMaxSpan = 40;

// The step form of a `bin` with operator token op, or the opcode when the
// kind matters (division, remainder, shifts) or the operator is no other.
inline InterpStep interp_bin_step(uint32_t op) {
  switch (op) {
    case kTokPlus: return InterpStep::BinAdd;
    case kTokMinus: return InterpStep::BinSub;
    case kTokStar: return InterpStep::BinMul;
    case kTokAmp: return InterpStep::BinAnd;
    case kTokPipe: return InterpStep::BinOr;
    case kTokCaret: return InterpStep::BinXor;
    default: return InterpStep::Bin;
  }
}

// The step form of a `cmp` whose flags byte holds condition code cc in its
// low four bits, or the opcode for the codes outside check::Cond.
inline InterpStep interp_cmp_step(uint32_t cc) {
  switch (cc & 15) {
#define IR_COND(name, text, code) \
  case code: return InterpStep::Cmp##name;
#include "check/ir_ops.def"
    default: return InterpStep::Cmp;
  }
}

// The step form of a `jcc` whose flags byte holds condition code cc in its
// low four bits, or the opcode for the codes outside check::Cond.
inline InterpStep interp_jcc_step(uint32_t cc) {
  InterpStep cmp = interp_cmp_step(cc);
  if (cmp == InterpStep::Cmp) return InterpStep::Jcc;
  return static_cast<InterpStep>(static_cast<uint32_t>(cmp) - static_cast<uint32_t>(InterpStep::CmpUlt) +
                                 static_cast<uint32_t>(InterpStep::JccUlt));
}

// The bin form of operator form `base` (from interp_bin_step) whose result
// has value class cls: the class's own form for 5, 6 and 7.
inline InterpStep interp_bin_class_step(InterpStep base, uint32_t cls) {
  if (base == InterpStep::Bin || cls - 5 >= 3) return base;
  return static_cast<InterpStep>(static_cast<uint32_t>(base) + cls - 4);
}

// a op b for the bin forms, before the extension (step is one of them; the
// loop passes a constant).
[[gnu::always_inline]] inline uint64_t interp_step_bin(InterpStep step, uint64_t a, uint64_t b) {
  uint32_t n = static_cast<uint32_t>(step);
  if (n - static_cast<uint32_t>(InterpStep::BinAdd) < 4) return a + b;
  if (n - static_cast<uint32_t>(InterpStep::BinSub) < 4) return a - b;
  if (n - static_cast<uint32_t>(InterpStep::BinMul) < 4) return a * b;
  if (n - static_cast<uint32_t>(InterpStep::BinAnd) < 4) return a & b;
  if (n - static_cast<uint32_t>(InterpStep::BinOr) < 4) return a | b;
  return a ^ b;
}

// Whether the condition of a cmp form holds for a - b, without the flags
// (step is one of them; the loop passes a constant). A jcc form's condition
// is that of the cmp form in its place.
[[gnu::always_inline]] inline bool interp_step_holds(InterpStep step, uint64_t a, uint64_t b) {
  int64_t sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
  switch (step) {
    case InterpStep::CmpUlt: return a < b;
    case InterpStep::CmpUge: return a >= b;
    case InterpStep::CmpEq: return a == b;
    case InterpStep::CmpNe: return a != b;
    case InterpStep::CmpUle: return a <= b;
    case InterpStep::CmpUgt: return a > b;
    case InterpStep::CmpLt: return sa < sb;
    case InterpStep::CmpGe: return sa >= sb;
    case InterpStep::CmpLe: return sa <= sb;
    default: return sa > sb;
  }
}

// The step word an op is installed with: the arg, bin, cmp and jcc forms,
// else the opcode. The forms of ldv, stv and var depend on the variable's final kind,
// so the loop gives them to an op the first time it runs it.
inline uint32_t interp_op_step(const check::IrOp& op) {
  if (op.opcode >= check::kIrOpcodeCount) return static_cast<uint32_t>(InterpStep::Label);
  if (op.opcode == static_cast<uint8_t>(check::IrOpcode::Arg) && op.imm == 1) {
    return static_cast<uint32_t>(InterpStep::Arg1);
  }
  if (op.opcode == static_cast<uint8_t>(check::IrOpcode::Bin)) {
    return static_cast<uint32_t>(interp_bin_class_step(interp_bin_step(op.flags), op.aux & 0xFF));
  }
  if (op.opcode == static_cast<uint8_t>(check::IrOpcode::Cmp)) return static_cast<uint32_t>(interp_cmp_step(op.flags));
  if (op.opcode == static_cast<uint8_t>(check::IrOpcode::Jcc)) return static_cast<uint32_t>(interp_jcc_step(op.flags));
  return op.opcode;
}

// A float operation on IEEE bit patterns of format fmt (0 f16, 1 f32, 2 f64):
// sub-op per check::FloatOp, imm its operator, target format or integer kind,
// c the third operand of fma. With nan_check, a NaN operand of cmp or toint
// and a NaN result of neg, arith, cvt (not from or to f16), sqrt and fma give
// kOpFault. kOpUnsupported for f16 arithmetic and anything outside the lists.
uint32_t interp_float_op(uint32_t sub, uint32_t fmt, uint32_t imm, uint64_t a, uint64_t b, uint64_t c,
                         bool nan_check, uint64_t* out);

// The check before a `cmp` with a tagged operand: 0 to compare the whole
// words, else `pointer` (a poisoned operand) or `address` (an order, a
// non-zero integer, or two objects).
uint32_t interp_pointer_compare(uint32_t cc, uint64_t a, uint8_t ta, uint64_t b, uint8_t tb);

// A 64-bit `bin` with a tagged operand, for the address selection of
// kTagPointerGap only: pointer -
// pointer gives the raw difference tagged as a gap; gap & all ones keeps it,
// gap & 0 gives the plain 0; gap + pointer gives the pointer the difference
// came from (tagged 1), 0 + pointer the pointer. Every other combination is
// `pointer`. 0 with *out and *tag, or the fault.
uint32_t interp_pointer_select(uint32_t op, uint64_t a, uint8_t ta, uint64_t b, uint8_t tb, uint64_t* out,
                               uint8_t* tag);

// `pdiff`: (a - b) in elements of `size` bytes, signed (a shift for powers
// of two, else a truncating division; sizes 0 and 1 give the byte
// difference). Tagged operands must both be tagged, name one object and not
// be poisoned, else `pointer`. 0 with *out, or the fault.
uint32_t interp_pointer_diff(uint64_t a, uint8_t ta, uint64_t b, uint8_t tb, uint32_t size, uint64_t* out);

// Whether a top-level result with a tagged word may leave the run: only a
// two-word slice into constant data (tagged pointer, plain length, inside
// its object) can.
bool interp_return_slice(const InterpMachine* m, uint32_t words, const uint64_t* word, const uint8_t* tag);

}  // namespace ir
