// The element-by-element code of vector and mask values on wasm. No wasm
// vector instruction is used: a vector or mask value lives in linear
// memory, an expression of vector type leaves the address of its bytes (a
// pointer-width value), and every operation is unrolled into one group of
// scalar instructions per element, element 0 first.
//
// Results go to frame temporaries of four 8-byte slots (32 bytes, enough
// for any vector), which stay reserved until the enclosing block or loop
// ends. Operand addresses are held in pointer-width scratch locals taken
// from the free lists and given back as soon as the operation is emitted.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/ir.h"
#include "wasmcode/wasm_fn.h"

namespace wasmcode {

using check::FnCtx;
using check::VecOp;
using sema::TypeId;

// No local (an absent operand).
inline constexpr WasmLocal kNoWasmLocal = 0xffffffffu;

// Reserves a 32-byte frame temporary: its byte offset from the frame
// pointer (a multiple of 8).
int32_t wasm_frame_temp(FnCtx* c);

// Takes a scratch local of value type vt and moves the value on top of the
// stack into it (local.set); returns the local.
WasmLocal wasm_take_local_set(FnCtx* c, uint8_t vt);
// The same with the pointer value type.
WasmLocal wasm_take_ptr_local_set(FnCtx* c);
// Gives a scratch local of value type vt back (nothing for kNoWasmLocal).
void wasm_release_local(FnCtx* c, uint8_t vt, WasmLocal local);
// wasm_release_local with the pointer value type.
void wasm_free_ptr_local(FnCtx* c, WasmLocal local);

// Expands one VecOp over the vector or mask type t into the temporary at
// frame offset `dest`. a and b are pointer locals holding the operands'
// addresses (kNoWasmLocal when absent); `extra` is the scalar local of
// splat (the element's value type, or an i32 0/1 for a mask) and of shl/shr
// (the element's value type), or the comparison TokenKind of fcmp. For
// store, a holds the destination address and b the source, and `dest` is
// unused. Leaves nothing on the stack. Kinds that have no element code
// here (bits, cvt, part, count, integer div, feq .. fsum, add_sat ..
// permute) emit nothing and leave an internal error for the function.
void wasm_scalarize_vector_op(FnCtx* c, VecOp op, TypeId t, WasmLocal a, WasmLocal b, uint32_t extra,
                              int32_t dest);

// Checks and emits one vector operand of type t and moves its address into
// a new pointer local (*out). With `copy` (a later operand of the same
// operation contains a call) the bytes are first copied into a fresh
// temporary, reserved before the operand is evaluated, and *out addresses
// the copy. 1, or 0 after the checker reported an error (*out is then
// kNoWasmLocal).
int wasm_check_vector_operand(FnCtx* c, check::NodeIndex expr, TypeId t, bool copy, WasmLocal* out);

// Element conversion between two vector types of one element count: the
// vector at `src` (type `from`) into the temporary at `dest` (type `to`).
void wasm_convert_vector(FnCtx* c, TypeId to, TypeId from, WasmLocal src, int32_t dest);

// Copies the elements of vector type t from byte `offset` of the vector at
// `src` into the temporary at `dest`.
void wasm_extract_part(FnCtx* c, TypeId t, WasmLocal src, uint64_t offset, int32_t dest);

// Pushes the bit-set form of the mask of type mask_type at `src` as an i64:
// bit i is the top bit of element i; bits from the element count up are 0.
void wasm_expand_mask_bits(FnCtx* c, TypeId mask_type, WasmLocal src);

// `simd.splat(x)` after its checks, also the splat of a scalar operand of
// a vector operator: x checked against t's element type (a condition for a
// mask type) into a fresh temporary, every element set to it (all ones for
// a true mask element); pushes the temporary's address. t, or kNoValue
// after a message.
uint32_t wasm_emit_splat(FnCtx* c, check::NodeIndex scalar, TypeId t);

// local.get of the local, then the load of t at offset.
void wasm_load_element_at(FnCtx* c, WasmLocal local, uint64_t offset, TypeId t);

}  // namespace wasmcode
