// The native IR of one function: a flat array of 32-byte operations appended
// in one pass while the body is checked, with its variables, 64-bit constants
// and label counter. There is no tree and no block structure: labels, jumps
// and branches are operations of the array, and a value is named by the index
// of the operation that produced it (op 0 is `none`, so 0 means "no operand").
// Operands always refer to earlier operations. A two-word value (a slice) is
// produced by one op followed immediately by a `hi` op for its second word.
//
// The opcodes and their per-field meanings are in check/ir_ops.def.
//
// Nothing here stops the process: failed growth sets `out_of_memory`, and
// every index handed out stays inside the arrays (a failed push returns the
// last valid index, a failed variable or constant append returns 0).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/mem.h"

namespace check {

// Index of an operation in IrFunc::ops; 0 = `none` / no operand.
using IrIndex = uint32_t;
// Index of a variable in IrFunc::vars.
using IrVarIndex = uint32_t;
// A label number (IrFunc::labels counts them).
using IrLabel = uint32_t;
// Index of a 64-bit constant in IrFunc::consts.
using IrConstIndex = uint32_t;

enum class IrOpcode : uint8_t {
#define IR_OP(name, text, props, traits) name,
#include "check/ir_ops.def"
};
inline constexpr uint32_t kIrOpcodeCount = 0
#define IR_OP(name, text, props, traits) +1
#include "check/ir_ops.def"
    ;
static_assert(kIrOpcodeCount == 52);
static_assert(static_cast<uint32_t>(IrOpcode::Vop) == 47);

enum class FloatOp : uint8_t {
#define IR_FLOAT_OP(name, text) name,
#include "check/ir_ops.def"
};
static_assert(static_cast<uint32_t>(FloatOp::Fma) == 8);

enum class BitOp : uint8_t {
#define IR_BIT_OP(name, text) name,
#include "check/ir_ops.def"
};
static_assert(static_cast<uint32_t>(BitOp::Crc32) == 3);

enum class VecOp : uint8_t {
#define IR_VEC_OP(name, text) name,
#include "check/ir_ops.def"
};
static_assert(static_cast<uint32_t>(VecOp::Permute) == 41);

enum class Cond : uint8_t {
#define IR_COND(name, text, code) name = code,
#include "check/ir_ops.def"
};
// The flags byte of a cmp and of a jcc for a condition.
inline constexpr uint8_t kCmpBase = 0x90;
inline constexpr uint8_t kJccBase = 0x80;
inline constexpr uint8_t cmp_flags(Cond c) { return static_cast<uint8_t>(kCmpBase + static_cast<uint8_t>(c)); }
inline constexpr uint8_t jcc_flags(Cond c) { return static_cast<uint8_t>(kJccBase + static_cast<uint8_t>(c)); }

// Bits of the operand-format table (ir_op_props).
enum IrOpProp : uint8_t {
  kPropX = 1,
  kPropY = 2,
  kPropZ = 4,
  kPropAuxOp = 8,
  kPropImmOp = 16,
  kPropImmLabel = 32,
  kPropImmVar = 64,
  kPropImmConst = 128,
};
// Opcodes 0 to 47 have a row; consumers treat 48 to 51 as their own cases.
inline constexpr uint32_t kIrOpPropsCount = 48;
inline constexpr uint8_t kIrOpProps[kIrOpcodeCount] = {
#define IR_OP(name, text, props, traits) props,
#include "check/ir_ops.def"
};
// The operand-format byte of an opcode below kIrOpPropsCount.
inline uint8_t ir_op_props(uint32_t opcode) { return kIrOpProps[opcode]; }

// Bits of the traits column of ir_ops.def: what each opcode does, for the
// passes and generators that ask one question of every op.
enum IrOpTrait : uint16_t {
  kOpYields = 1,
  kOpUsesOperands = 2,
  kOpReadsMemory = 4,
  kOpWritesMemory = 8,
  kOpEndsBlock = 16,
  kOpSideEffects = 32,
  kOpNoCode = 64,
  kOpAccessVarImm = 128,
  kOpAccessVarAux = 256,
  kOpWritesVarImm = 512,
  kOpWritesVarAux = 1024,
  kOpLoopTest = 2048,
  kOpResultOverX = 4096,
  kOpResultAfterOperands = 8192,
  kOpResultBeforeOperands = 16384,
};
inline constexpr uint16_t kIrOpTraits[kIrOpcodeCount] = {
#define IR_OP(name, text, props, traits) static_cast<uint16_t>(traits),
#include "check/ir_ops.def"
};
// True when opcode `code` has every bit of `traits`.
inline bool ir_op_has(IrOpcode code, uint16_t traits) {
  return (kIrOpTraits[static_cast<uint32_t>(code)] & traits) == traits;
}

// One entry per opcode byte, made at compile time, for the passes that pick
// their case for an op with one lookup: 256 entries, so that a byte read
// from an op needs no range test. Entries start as T{}.
template <typename T>
struct IrOpTable {
  T at[256];
  constexpr T operator[](uint32_t opcode) const { return at[opcode]; }
  constexpr T& operator[](uint32_t opcode) { return at[opcode]; }
  constexpr T& operator[](IrOpcode code) { return at[static_cast<uint8_t>(code)]; }
  // Gives each of `codes` the entry `value`.
  constexpr void set(std::initializer_list<IrOpcode> codes, T value) {
    for (IrOpcode code : codes) at[static_cast<uint8_t>(code)] = value;
  }
};

// Flag bits of single-bit options.
inline constexpr uint8_t kFlagKeepPrevious = 0x01;  // ldv, load: reload after a computed rhs
inline constexpr uint8_t kFlagFloatWord = 0x01;     // arg, param: a floating-point register word
inline constexpr uint8_t kRetValue = 0x01;          // ret: a value is returned
inline constexpr uint8_t kRetFloat = 0x02;          // ret: the result is a float
inline constexpr uint8_t kFlagMinus = 0x01;         // elem, pstep
inline constexpr uint8_t kUnComplement = 0x01;      // un: ~ instead of -
inline constexpr uint8_t kScbrOr = 0x01;            // scbr: || instead of &&
inline constexpr uint8_t kUd2Bound = 0x01;          // ud2: an exceeded @max bound

// One operation. Field meanings per opcode are in check/ir_ops.def.
struct IrOp {
  uint32_t aux;
  uint32_t x;
  uint32_t y;
  uint32_t z;
  uint32_t imm;
  // Operand references to this op from later ops (consumers count it down).
  uint32_t uses;
  // 0 when appended; a consumer's per-op word (spill slot, constant object).
  uint32_t spare;
  uint8_t opcode;  // IrOpcode
  uint8_t flags;
};
static_assert(sizeof(IrOp) == 32);

// One variable of the function.
struct IrVar {
  uint32_t type;  // a sema::TypeId
  // Frame offset of the storage: 16 + 8 x first word for parameters, 0 for
  // the others until a back end places them.
  int32_t home;
  // 1: the home holds the address of the data (parameters passed by address).
  uint32_t by_address;
  // Written for every function by the interval builder (and the vector
  // placement): 1 when the variable may live in registers, and its register
  // words (1, or 2 for a slice). 0 when created.
  uint32_t reg_candidate;
  uint32_t words;
};
static_assert(sizeof(IrVar) == 20);

// First capacities.
inline constexpr uint64_t kIrFirstOps = 256;
// Every op region carries this much slack beyond its operations.
inline constexpr uint64_t kIrOpRegionSlack = 256;
inline constexpr uint64_t kIrFirstVars = 32;
inline constexpr uint64_t kIrFirstConsts = 16;
inline constexpr uint64_t kIrFirstLabelTable = 16;
inline constexpr uint64_t kIrFirstFixups = 32;

// The IR of one function. One lives inside every FnCtx, reused from function
// to function; the op region only grows.
struct IrFunc {
  // Holds nothing but the op array: room for `capacity` ops plus slack.
  mem::Arena op_region;
  uint64_t capacity;
  // Ops in the array, op 0 included (1 after a reset).
  uint64_t count;
  // The param ops are ops 1 .. param_ops.
  uint64_t param_ops;
  IrOp* ops;
  mem::Buffer vars;    // IrVar; the variable number is the index
  mem::Buffer consts;  // u64: the constant table of match lowering (meq, mrng)
  // Owned by the back ends, which set their lengths before use; the checker
  // never touches them.
  mem::Buffer label_table;  // u32 per-label data
  mem::Buffer fixups;       // u32 pairs (code offset of a rel32, label)
  // The next label number = labels allocated so far.
  uint32_t labels;
  // Ops and parameters touching f16/f32/f64 values; 0 lets the optimising
  // back ends skip their float register work.
  uint32_t float_uses;
  // Ops whose result depends on the width of isz/usz.
  uint32_t width_uses;
  // The op array, the variables or the constants could not grow.
  uint8_t out_of_memory;
};

// All counters 0; an op region for kIrFirstOps ops; the four Buffers with
// their first capacities. False when any of them could not be made
// (whatever was made is released).
bool ir_func_init(IrFunc* f);

// Releases the op region and the four Buffers; capacity and count become 0.
void ir_func_free(IrFunc* f);

// For the next function: count 1 with op 0 zeroed, no params, variables or
// constants, labels and use counters 0, out_of_memory 0. The label table and
// fixups are left alone.
void ir_func_reset(IrFunc* f);

// Doubles the op array into a fresh region (old ops copied, old region
// released). False with out_of_memory set and the array unchanged.
bool ir_grow_ops(IrFunc* f);

// Stores op number count with the given fields (uses and spare 0) and
// counts it; the caller made room. Inline with the three pushes below, so
// that the common case (room left) costs no call.
inline IrIndex ir_append_op(IrFunc* f, IrOpcode opcode, uint8_t flags, uint32_t aux, IrIndex x, IrIndex y,
                            IrIndex z, uint32_t imm) {
  IrIndex i = static_cast<IrIndex>(f->count);
  IrOp* op = &f->ops[i];
  op->aux = aux;
  op->x = x;
  op->y = y;
  op->z = z;
  op->imm = imm;
  op->uses = 0;
  op->spare = 0;
  op->opcode = static_cast<uint8_t>(opcode);
  op->flags = flags;
  f->count++;
  return i;
}

// The three pushes below when the op array is full: they grow it, then
// append as the pushes do; count - 1 when it cannot grow. Out of line, so a
// caller whose only call is a push keeps no registers for the rare growth.
IrIndex ir_push_op0_grown(IrFunc* f, IrOpcode opcode, uint8_t flags, uint32_t aux, uint32_t imm);
IrIndex ir_push_op1_grown(IrFunc* f, IrOpcode opcode, uint8_t flags, uint32_t aux, IrIndex x, uint32_t imm);
IrIndex ir_push_op3_grown(IrFunc* f, IrOpcode opcode, uint8_t flags, uint32_t aux, IrIndex x, IrIndex y,
                          IrIndex z, uint32_t imm);

// Appends an op with x = y = z = 0; its index. When the array cannot grow,
// appends nothing and returns count - 1.
inline IrIndex ir_push_op0(IrFunc* f, IrOpcode opcode, uint8_t flags, uint32_t aux, uint32_t imm) {
  if (f->count >= f->capacity) [[unlikely]] return ir_push_op0_grown(f, opcode, flags, aux, imm);
  return ir_append_op(f, opcode, flags, aux, 0, 0, 0, imm);
}

// Appends an op with operand x (y = z = 0) and adds 1 to the uses of op x;
// its index, or count - 1 when the array cannot grow.
inline IrIndex ir_push_op1(IrFunc* f, IrOpcode opcode, uint8_t flags, uint32_t aux, IrIndex x,
                           uint32_t imm) {
  if (f->count >= f->capacity) [[unlikely]] return ir_push_op1_grown(f, opcode, flags, aux, x, imm);
  f->ops[x].uses++;
  return ir_append_op(f, opcode, flags, aux, x, 0, 0, imm);
}

// Appends an op with operands x, y, z and adds 1 to the uses of each (op 0
// included: its counts mean nothing); its index, or count - 1 when the array
// cannot grow.
inline IrIndex ir_push_op3(IrFunc* f, IrOpcode opcode, uint8_t flags, uint32_t aux, IrIndex x,
                           IrIndex y, IrIndex z, uint32_t imm) {
  if (f->count >= f->capacity) [[unlikely]] return ir_push_op3_grown(f, opcode, flags, aux, x, y, z, imm);
  f->ops[x].uses++;
  f->ops[y].uses++;
  f->ops[z].uses++;
  return ir_append_op(f, opcode, flags, aux, x, y, z, imm);
}

// Appends a variable (allocator words 0); its number, or 0 with
// out_of_memory set.
IrVarIndex ir_new_var(IrFunc* f, uint32_t type, uint32_t by_address, int32_t home);

// Appends to the constant table; its index, or 0 with out_of_memory set.
IrConstIndex ir_add_const(IrFunc* f, uint64_t value);

// True when op v's value is built only from constants through pure ops:
// const; a call marked as a compile-time candidate (z set); bin and cmp
// with both operands constant, norm, un and not1 with x constant (each one
// level deeper). False beyond depth 16.
bool ir_is_constant(const IrFunc* f, IrIndex v, uint32_t depth);

// A fresh label number.
inline IrLabel ir_new_label(IrFunc* f) { return f->labels++; }

// Typed views.
inline IrOp* ir_op(IrFunc* f, IrIndex i) { return &f->ops[i]; }
inline const IrOp* ir_op(const IrFunc* f, IrIndex i) { return &f->ops[i]; }
inline IrOpcode ir_opcode(const IrFunc* f, IrIndex i) { return static_cast<IrOpcode>(f->ops[i].opcode); }
inline uint64_t ir_var_count(const IrFunc* f) { return f->vars.length; }
inline IrVar* ir_var(IrFunc* f, IrVarIndex v) { return mem::at<IrVar>(f->vars, v); }
inline const IrVar* ir_var(const IrFunc* f, IrVarIndex v) { return mem::at<IrVar>(f->vars, v); }
inline uint64_t ir_const_count(const IrFunc* f) { return f->consts.length; }
inline uint64_t ir_const_at(const IrFunc* f, IrConstIndex i) { return *mem::at<uint64_t>(f->consts, i); }

}  // namespace check
