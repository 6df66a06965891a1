// Vector values and the vector operations of the checker. A vector or mask
// value never lives in an IR value: it is handled by address. Every vector
// operation writes a fresh vector temporary (four frame slots), and either
// becomes one `vop`, which the target's generator emits with SIMD
// instructions, or is expanded element by element into ordinary scalar IR,
// fully unrolled in increasing element order.
//
// Operand references (VecRef) stand for a vector operand without keeping an
// IR value alive across an expansion: index x 4 + tag, tag 0 a `u64` scalar
// temporary holding the address, 1 a variable whose storage is the operand
// (addrv), 2 a by-address parameter whose ldv is the address. Every use
// re-materialises the address.
//
// The small builders (constants, `bin`, scalar temporaries) are shared with
// the bit, math and half-precision lowerings.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "front/lexer.h"
#include "sema/vector.h"

namespace check {

using VecRef = uint32_t;
inline constexpr VecRef kNoRef = 0xffffffffu;

// ---------------------------------------------------------------------------
// Builders shared with the other lowerings.

// bin: flags = op, aux = value class of kind k's type, imm = k.
IrIndex emit_bin(FnCtx* c, front::TokenKind op, uint32_t kind, IrIndex left, IrIndex right);
// A new scalar variable (one frame slot) holding the value.
IrVarIndex new_temp_stored(FnCtx* c, TypeId type, IrIndex value);
// ldv of the variable as that type (the current value).
IrIndex load_temp(FnCtx* c, IrVarIndex var, TypeId type);
// A new vector temporary of four frame slots, typed `u64` until set_var_type.
IrVarIndex new_vector_temp(FnCtx* c);
void set_var_type(FnCtx* c, IrVarIndex var, TypeId type);

// ---------------------------------------------------------------------------
// Operand references and elements.

// The value just computed (an address) as a reference.
VecRef operand_ref(FnCtx* c, IrIndex value);
// The operand's address, appended afresh.
IrIndex operand_value(FnCtx* c, VecRef ref);
// The element of type `element` at byte offset `offset` of the operand.
IrIndex emit_element_load(FnCtx* c, VecRef ref, uint32_t offset, TypeId element);
void emit_element_store(FnCtx* c, IrIndex address, TypeId element, IrIndex value);
// addrv of the variable plus the offset (addi when not 0).
IrIndex var_address_plus(FnCtx* c, IrVarIndex var, uint32_t offset);

// ---------------------------------------------------------------------------
// The vector core.

// Whether `op` on vectors of type t is emitted as one `vop` for the target.
bool vector_op_native(const FnCtx* c, VecOp op, TypeId t);
// The operation, natively or expanded. `extra` is the count variable of
// shl/shr, the scalar variable of splat, the source type of cvt, the byte
// offset of part, the comparison TokenKind of fcmp; else ignored.
void lower_vector_op(FnCtx* c, VecOp op, TypeId t, VecRef first, VecRef second, uint32_t extra,
                     IrVarIndex destination);
// The element-wise expansion; appends nothing for bits, count, feq .. fsum
// and integer div, whose producers build them themselves.
void scalarize_vector_op(FnCtx* c, VecOp op, TypeId t, VecRef first, VecRef second, uint32_t extra,
                         IrVarIndex destination);
// The vector at `address` into the variable.
void emit_vector_copy_in(FnCtx* c, TypeId t, IrIndex address, IrVarIndex var);
// The vector at `source` to `destination`.
void emit_vector_copy_out(FnCtx* c, TypeId t, IrIndex source, IrIndex destination);
// The expression checked as type t; with `copy` first copied into a fresh
// temporary (made before the expression is checked). 1, or 0 after a message.
int check_vector_operand(FnCtx* c, NodeIndex node, TypeId t, bool copy, VecRef* out);
// The u64 bit mask of the operand's element top bits as the current value.
void lower_vector_reduce(FnCtx* c, TypeId t, VecRef ref);
IrIndex scalarize_bits(FnCtx* c, TypeId t, VecRef ref);
// current value = addrv of the variable.
void current_vector_temp(FnCtx* c, IrVarIndex var);

}  // namespace check
