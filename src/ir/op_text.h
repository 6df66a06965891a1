// The one-line text of a native IR op, as the `ir` command prints it, and
// the name tables that spell the IR's vocabulary (opcodes, conditions,
// operators, float/bit/vector sub-operations, x86-64 register names).
//
// The format is fixed per opcode; a field an opcode does not use is not
// printed. Every name function answers "?" for a code outside its table, so
// a corrupt op still prints one line.
#pragma once

#include <cstdint>

#include "check/ir.h"
#include "runtime/bufio.h"
#include "runtime/mem.h"

namespace sema {
struct CompileState;
}

namespace ir {

// Name tables.
mem::Bytes ir_opcode_name(uint32_t opcode);
// cmp bytes 0x92.. and jcc bytes 0x83..; only the jcc conditions the checker
// emits (uge eq ne ule ugt ge gt) have names.
mem::Bytes ir_cond_name(uint32_t flags);
// + - * / % & | ^ << >> by TokenKind.
mem::Bytes ir_operator_name(uint32_t token_kind);
// eq ne lt le gt ge by comparison TokenKind.
mem::Bytes ir_compare_name(uint32_t token_kind);
mem::Bytes ir_floatop_name(uint32_t op);
mem::Bytes ir_bitop_name(uint32_t op);
mem::Bytes ir_vecop_name(uint32_t op);
// rax .. r14 by hardware number; r15 for 15 and anything larger.
mem::Bytes x64_gpr_name(uint32_t reg);

// Writer routines.
void ir_write(bufio::Writer* w, mem::Bytes text);
void ir_write_dec(bufio::Writer* w, uint64_t v);
// "0x" and lower-case hexadecimal without leading zeros ("0x0" for 0).
void ir_write_hex(bufio::Writer* w, uint64_t v);
// " %" and the op index.
void ir_write_ref(bufio::Writer* w, uint32_t op);
// ir_write_ref when op is not 0.
void ir_write_opt_ref(bufio::Writer* w, uint32_t op);
// " var" and the variable index.
void ir_write_var(bufio::Writer* w, uint32_t var);
// " " and the type's text with module-qualified record and enum names,
// built in the scratch byte Buffer.
void ir_write_type(bufio::Writer* w, const sema::CompileState* st, uint32_t type,
                   mem::Buffer* scratch);
// The address part of load and store: " index %i scale s" when the index
// is not 0, then " disp d" (signed) when the displacement is not 0.
void ir_write_address(bufio::Writer* w, uint32_t index, uint8_t flags, uint32_t imm);

// Appends the line of op `index` of `f` without its newline: "  %n name"
// and the op's fields. `st` is the state the function was checked in (its
// type table and function table name types and callees).
void ir_dump_op(const sema::CompileState* st, const check::IrFunc* f, uint32_t index,
                mem::Buffer* scratch, bufio::Writer* w);

}  // namespace ir
