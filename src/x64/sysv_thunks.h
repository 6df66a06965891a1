// Bridges between generated code, which follows the Windows x64 calling
// convention on every x86-64 target, and C code that follows System V AMD64:
// an entry thunk lets a System V caller call a generated function, a call
// thunk lets generated code call a System V function. The object writers
// place them and relocate the call thunk's call.
//
// Every parameter is one 64-bit word: f32 and f64 travel in XMM registers,
// everything else (integers, bool, pointers) in general registers. The
// declaration checker and the library writer refuse signatures beyond 6
// integer and 8 float parameters first, so the System V side never has
// stack arguments.
//
// The emitters append to a Buffer of bytes and return true, or false when an
// append failed (memory exhausted; the writer reports it).
#pragma once

#include <cstdint>

#include "runtime/mem.h"
#include "sema/decls.h"

namespace x64 {

// The parameters of type f32 or f64, and the others.
uint32_t count_float_params(const sema::DeclTables* decls, sema::FnIndex fn);
uint32_t count_int_params(const sema::DeclTables* decls, sema::FnIndex fn);
// At most 6 integer and 8 float parameters.
bool fits_sysv_registers(const sema::DeclTables* decls, sema::FnIndex fn);

// An entry thunk whose call goes to byte offset `target` of the same buffer.
bool emit_sysv_entry_thunk(mem::Buffer* buf, const sema::DeclTables* decls, sema::FnIndex fn, uint64_t target);
// A call thunk for the imported C function; *rel32_at receives the buffer
// offset of its call's 32-bit displacement (written as 0).
bool emit_sysv_call_thunk(mem::Buffer* buf, const sema::DeclTables* decls, sema::FnIndex fn, uint64_t* rel32_at);

// Byte-level pieces. mov r64(dst), r64(src); nothing when equal.
bool emit_mov_r64(mem::Buffer* buf, uint32_t dst, uint32_t src);
// movaps xmm(dst), xmm(src) for xmm0 to xmm7; nothing when equal.
bool emit_movaps_low(mem::Buffer* buf, uint32_t dst, uint32_t src);
// mov [rsp + disp8], r64(reg).
bool emit_store_arg(mem::Buffer* buf, uint32_t reg, uint8_t disp8);
// movss (f32) or movsd (f64) [rsp + disp8], xmm.
bool emit_store_float_arg(mem::Buffer* buf, sema::TypeId type, uint32_t xmm, uint8_t disp8);
// movss or movsd xmm, [rbp + disp8].
bool emit_load_float_arg(mem::Buffer* buf, sema::TypeId type, uint32_t xmm, uint8_t disp8);
// Widening kind 0: mov r64, [rbp + disp8]; else movzx/movsx r32, [rbp + disp8].
bool emit_load_int_arg(mem::Buffer* buf, uint32_t kind, uint32_t reg, uint8_t disp8);
// movzx/movsx r32(dst), r8/r16(src) by widening kind 1 to 4.
bool emit_widen_reg(mem::Buffer* buf, uint32_t kind, uint32_t dst, uint32_t src);
bool emit_u32(mem::Buffer* buf, uint32_t value);
// movups [rsp + 16i], xmm(6 + i) (op 11h) or the loads (op 10h), i = 0 to 9.
bool emit_xmm_callee_area(mem::Buffer* buf, uint8_t op);
// The widening kind of a parameter type: bool and u8 1 (movzx byte), i8 2
// (movsx byte), u16 3 (movzx word), i16 4 (movsx word), others 0.
uint32_t sysv_widen_kind(sema::TypeId type);

}  // namespace x64
