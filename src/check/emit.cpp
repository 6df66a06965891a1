// The emission operations: every op the checker appends goes through one of
// these, so that what a construct emits is named in one place.
#include "check/fn_ctx.h"

#include "check/infer.h"

#include "wasmcode/atomics.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/call.h"
#include "wasmcode/operators.h"
#include "wasmcode/values.h"
#include "wasmcode/vars.h"

namespace check {

namespace {

// Float loads count as float uses just as the operations of `emit_fop` do, so a function that
// merely moves floats is still seen to use them.
void count_float_load(FnCtx* c, TypeId t) {
  if (is_float_type(t)) c->ir->float_uses++;
}

// On wasm: records an operation whose wasm form is not built; the op index
// 0 stands for its value.
IrIndex wasm_unbuilt(FnCtx* c, const char* what) {
  wasmcode::wasm_missing(c, what);
  return 0;
}

// On wasm: records a construct whose wasm code comes later.
IrIndex wasm_deferred(FnCtx* c, const char* what) {
  wasmcode::wasm_deferred(c, what);
  return 0;
}

// The variable words in scope after a var, rinit or scope op.
void frame_var_words_now(FnCtx* c, uint64_t words) {
  // `frame_var_now` is the current depth and may fall, while `frame_var_most` keeps the peak.
  // Depths of 3, 5 and then 2 leave 2 and 5.
  c->frame_var_now = words;
  if (words > c->frame_var_most) c->frame_var_most = words;
}

// ret on wasm: a br to the function's body block (depth 1), whose block
// type carries the result.
IrIndex emit_wasm_return(FnCtx* c) {
  wasmcode::wasm_branch(c, 0x0c, 1);
  return 0;
}

// A float operation on wasm: the operands are on the stack.
IrIndex emit_wasm_fop(FnCtx* c, FloatOp op, uint32_t format, uint32_t imm) {
  // What imm means depends on the op: an operator token for Arith and Cmp, the target format for
  // Cvt, an integer kind counted from `kTypeI8` for ToInt and FromInt. The format is the source's
  // for Cvt and ToInt but the target's for FromInt.
  switch (op) {
    case FloatOp::Neg:
      wasmcode::wasm_float_negate(c, format);
      return 0;
    case FloatOp::Arith:
      wasmcode::wasm_float_binary(c, static_cast<front::TokenKind>(imm), format);
      return 0;
    case FloatOp::Cmp:
      wasmcode::wasm_float_compare(c, static_cast<front::TokenKind>(imm), format);
      return 0;
    case FloatOp::Cvt:
      wasmcode::wasm_float_to_float(c, format, imm);
      return 0;
    case FloatOp::ToInt:
      wasmcode::wasm_float_to_int(c, format, static_cast<TypeId>(sema::kTypeI8 + imm));
      return 0;
    case FloatOp::FromInt:
      wasmcode::wasm_int_to_float(c, format, static_cast<TypeId>(sema::kTypeI8 + imm));
      return 0;
    case FloatOp::Sqrt:
      wasmcode::wasm_float_sqrt(c, format);
      return 0;
    case FloatOp::Result:
      // The last two cases have no wasm form: they record that and yield index 0, so checking goes
      // on.
      return wasm_unbuilt(c, "the float result of a call");
    case FloatOp::Fma:
      return wasm_unbuilt(c, "a fused multiply-add");
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Operations that set the current value.

IrIndex emit_typed_const(FnCtx* c, TypeId t, uint64_t v) {
  // The IR constant carries no type, so t matters on wasm alone, where it decides which constant
  // is pushed. Zero in both current words is the wasm convention here: the value itself is on the
  // operand stack.
  switch (code_kind(c)) {
    case CodeKind::Ir:
      return emit_const(c, v);
    case CodeKind::Wasm:
      wasmcode::wasm_const_of_type(c, t, v);
      c->cur = 0;
      c->cur_hi = 0;
      return 0;
  }
  return 0;
}

IrIndex emit_const(FnCtx* c, uint64_t v) {
  // Without a type the wasm constant can't be chosen; `emit_typed_const` is the entry that has
  // one.
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation const");
  // The 64 bits travel as two halves, the high one first: 0x100000002 is pushed as 1 and 2.
  c->cur = ir_push_op0(c->ir, IrOpcode::Const, 0, static_cast<uint32_t>(v >> 32),
                       static_cast<uint32_t>(v));
  c->cur_hi = 0;
  return c->cur;
}

IrIndex emit_hi(FnCtx* c) {
  // On wasm the high word is on the operand stack above the low one.
  if (code_kind(c) == CodeKind::Wasm) return 0;
  // The op names no operand. Each caller in this file pushes it directly after the op that yields
  // the pair, and nothing may come between the two.
  c->cur_hi = ir_push_op0(c->ir, IrOpcode::Hi, 0, 0, 0);
  return c->cur_hi;
}

// Leaves a whole slice as the current value, the pointer in `cur` and the length in `cur_hi`.
// `emit_rodata_address` gives the pointer alone.
IrIndex emit_rodata(FnCtx* c, uint32_t offset, uint32_t length) {
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_emit_data_slice(c, offset, length);
    c->cur = 0;
    c->cur_hi = 0;
    return 0;
  }
  c->cur = ir_push_op0(c->ir, IrOpcode::Rodata, 0, length, offset);
  emit_hi(c);
  return c->cur;
}

// On entry the current value is the address, on return it is what was loaded from there.
IrIndex emit_load(FnCtx* c, TypeId t, uint8_t flags) {
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_load_indirect(c, t);
    return 0;
  }
  ValueClass cls = value_class(c, t);
  // A value of the memory class is handled by its address, so the address already is the result
  // and no load is pushed.
  if (cls == kClassMemory) return c->cur;
  IrIndex address = c->cur;
  // A load straight from a variable's address is counted as work for simplification; `emit_store`
  // counts its counterpart.
  if (ir_opcode(c->ir, address) == IrOpcode::Addrv) c->simplify_work++;
  count_float_load(c, t);
  c->cur = ir_push_op1(c->ir, IrOpcode::Load, static_cast<uint8_t>(flags | class_flags(cls)), t,
                       address, 0);
  c->cur_hi = 0;
  // A pair takes two words from one Load: the op gives the low one and Hi the high one.
  if (cls == kClassPair) emit_hi(c);
  return c->cur;
}

// Reads the variable by its index, with no address op. Unlike `emit_load` it has no early return
// for the memory class, so `emit_local_value` sends an aggregate that lies in the variable itself
// to `emit_addr_var` instead.
IrIndex emit_load_var(FnCtx* c, IrVarIndex var, TypeId t, uint8_t flags) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation load_var");
  ValueClass cls = value_class(c, t);
  count_float_load(c, t);
  c->cur = ir_push_op0(c->ir, IrOpcode::Ldv, static_cast<uint8_t>(flags | class_flags(cls)), t, var);
  c->cur_hi = 0;
  if (cls == kClassPair) emit_hi(c);
  return c->cur;
}

IrIndex emit_addr_var(FnCtx* c, IrVarIndex var) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation addr_var");
  c->cur = ir_push_op0(c->ir, IrOpcode::Addrv, 0, 0, var);
  c->cur_hi = 0;
  return c->cur;
}

// The variable goes in the last field and the value words in the first two operands. In
// `emit_store` the address takes the first operand and moves both words along by one.
IrIndex emit_store_var(FnCtx* c, IrVarIndex var, TypeId t, IrIndex value, IrIndex high) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation store_var");
  return ir_push_op3(c->ir, IrOpcode::Stv, class_flags(value_class(c, t)), t, value, high, 0, var);
}

IrIndex emit_store(FnCtx* c, TypeId t, IrIndex address, IrIndex value, IrIndex high) {
  // On wasm the address lies beneath the value.
  if (code_kind(c) == CodeKind::Wasm) {
    // An aggregate's value on the stack is its address, so its bytes are copied from there; other
    // types are stored from the stack directly.
    if (is_memory_aggregate(c, t)) {
      wasmcode::wasm_copy_bytes(c, type_size(c, t));
    } else {
      wasmcode::wasm_store_indirect(c, t);
    }
    return 0;
  }
  if (ir_opcode(c->ir, address) == IrOpcode::Addrv) c->simplify_work++;
  return ir_push_op3(c->ir, IrOpcode::Store, class_flags(value_class(c, t)), t, address, value,
                     high, 0);
}

void emit_norm(FnCtx* c, TypeId t) {
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_renormalize(c, t);
    return;
  }
  ValueClass cls = value_class(c, t);
  // Relies on the order of the `ValueClass` enumerators: the classes from `kClassU8` to
  // `kClassI32` are the ones narrower than the register. Values of the rest have no upper bits to
  // restore and pass unchanged.
  if (cls < kClassU8 || cls > kClassI32) return;
  c->cur = ir_push_op1(c->ir, IrOpcode::Norm, class_flags(cls), t, c->cur, 0);
}

// The operation sits in the flags and the format in the field after them. On wasm x and y are
// ignored, so the operands must have been pushed in order, x beneath y.
IrIndex emit_fop(FnCtx* c, FloatOp op, uint32_t format, IrIndex x, IrIndex y, uint32_t imm) {
  if (code_kind(c) == CodeKind::Wasm) return emit_wasm_fop(c, op, format, imm);
  c->ir->float_uses++;
  c->cur = ir_push_op3(c->ir, IrOpcode::Fop, static_cast<uint8_t>(op), format, x, y, 0, imm);
  c->cur_hi = 0;
  return c->cur;
}

void emit_label(FnCtx* c, IrLabel n) {
  if (code_kind(c) == CodeKind::Wasm) {
    wasm_unbuilt(c, "the operation label");
    return;
  }
  ir_push_op0(c->ir, IrOpcode::Label, 0, 0, n);
}

void emit_jmp(FnCtx* c, IrLabel n) {
  if (code_kind(c) == CodeKind::Wasm) {
    wasm_unbuilt(c, "the operation jmp");
    return;
  }
  ir_push_op0(c->ir, IrOpcode::Jmp, 0, 0, n);
}

// Sets the frame depth to an absolute count, whereas `emit_var` adds to it. Closing a scope passes
// the smaller outer count, which lowers `frame_var_now` and leaves the peak alone.
void emit_scope(FnCtx* c, int32_t slots) {
  // The frame of a wasm function has no scope ops: the slot count alone.
  if (code_kind(c) == CodeKind::Wasm) {
    c->frame_slots = slots;
    return;
  }
  // An unchanged depth needs no op.
  if (slots == c->frame_slots) return;
  ir_push_op0(c->ir, IrOpcode::Scope, 0, 0, static_cast<uint32_t>(slots));
  c->frame_slots = slots;
  frame_var_words_now(c, static_cast<uint32_t>(slots));
}

// ---------------------------------------------------------------------------
// Operations that leave the current value alone.

IrIndex emit_const_u64(FnCtx* c, uint64_t v) {
  // The same op as in `emit_const`, but `cur` and `cur_hi` stay put, for a helper constant needed
  // while the current value is still in use.
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation const_u64");
  return ir_push_op0(c->ir, IrOpcode::Const, 0, static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
}

// No Hi follows and the current value stays. On wasm the length is dropped, since only an address
// is pushed.
IrIndex emit_rodata_address(FnCtx* c, uint32_t offset, uint32_t length) {
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_emit_data_address(c, offset);
    return 0;
  }
  return ir_push_op0(c->ir, IrOpcode::Rodata, 0, length, offset);
}

// The caller names the class instead of having it derived from t. The result is just returned: no
// Hi is pushed for a pair and no float use is counted.
IrIndex emit_load_class(FnCtx* c, ValueClass cls, TypeId t, IrIndex address) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation load_class");
  return ir_push_op1(c->ir, IrOpcode::Load, class_flags(cls), t, address, 0);
}

IrIndex emit_var(FnCtx* c, uint32_t slots, IrVarIndex v) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation var");
  // The variable's words are added to the running depth: with 3 words in scope, a variable of 2
  // slots makes it 5.
  frame_var_words_now(c, c->frame_var_now + slots);
  return ir_push_op0(c->ir, IrOpcode::Var, 0, slots, v);
}

IrIndex emit_zerov(FnCtx* c, uint32_t slots, IrVarIndex v) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation zerov");
  return ir_push_op0(c->ir, IrOpcode::Zerov, 0, slots, v);
}

IrIndex emit_copyv(FnCtx* c, uint32_t size, IrIndex source, IrVarIndex v) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation copyv");
  return ir_push_op1(c->ir, IrOpcode::Copyv, 0, size, source, v);
}

// The IR op takes the source first, while the wasm stack has the destination beneath the source. A
// caller has to push in the stack's order and pass the indexes in this one.
IrIndex emit_copy(FnCtx* c, IrIndex source, IrIndex destination, uint32_t size) {
  // On wasm: (destination, source) on the stack.
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_copy_bytes(c, size);
    return 0;
  }
  return ir_push_op3(c->ir, IrOpcode::Copy, 0, 0, source, destination, 0, size);
}

IrIndex emit_param(FnCtx* c, uint8_t flags, uint32_t word) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation param");
  return ir_push_op0(c->ir, IrOpcode::Param, flags, 0, word);
}

// On wasm this is the same branch as in `emit_ret`, because the type of the body block says
// whether a result is taken from the stack.
IrIndex emit_ret_none(FnCtx* c) {
  if (code_kind(c) == CodeKind::Wasm) return emit_wasm_return(c);
  return ir_push_op0(c->ir, IrOpcode::Ret, 0, 0, 0);
}

IrIndex emit_ret(FnCtx* c, uint8_t flags, uint32_t aux, IrIndex x, IrIndex y) {
  // The value is on the operand stack already.
  if (code_kind(c) == CodeKind::Wasm) return emit_wasm_return(c);
  return ir_push_op3(c->ir, IrOpcode::Ret, flags, aux, x, y, 0, 0);
}

// Returns the op and leaves `cur` alone; `emit_compare` is the form that makes the result the
// current value and works on wasm.
IrIndex emit_cmp(FnCtx* c, Cond cond, IrIndex x, IrIndex y) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation cmp");
  return ir_push_op3(c->ir, IrOpcode::Cmp, cmp_flags(cond), 0, x, y, 0, 0);
}

// Jumps when the condition is false: `emit_if_open` uses it to pass over the then part.
IrIndex emit_brf(FnCtx* c, IrIndex condition, IrLabel label) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation brf");
  return ir_push_op1(c->ir, IrOpcode::Brf, 0, 0, condition, label);
}

// Takes a condition code and a label but no value, unlike `emit_brf`.
IrIndex emit_jcc(FnCtx* c, Cond cond, IrLabel label) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation jcc");
  return ir_push_op0(c->ir, IrOpcode::Jcc, jcc_flags(cond), 0, label);
}

IrIndex emit_ud2(FnCtx* c, uint8_t flags) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation ud2");
  return ir_push_op0(c->ir, IrOpcode::Ud2, flags, 0, 0);
}

IrIndex emit_rinit(FnCtx* c, IrVarIndex limit, IrIndex start, IrIndex end, IrVarIndex counter) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation rinit");
  // Its limit and its counter.
  frame_var_words_now(c, c->frame_var_now + 2);
  // The limit's variable goes in the field after the flags and the counter's in the last one, the
  // same places `emit_rcmp` uses.
  return ir_push_op3(c->ir, IrOpcode::Rinit, 0, limit, start, end, 0, counter);
}

IrIndex emit_rcmp(FnCtx* c, IrVarIndex limit, IrVarIndex counter) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation rcmp");
  return ir_push_op0(c->ir, IrOpcode::Rcmp, 0, limit, counter);
}

IrIndex emit_rinc(FnCtx* c, IrVarIndex counter) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation rinc");
  return ir_push_op0(c->ir, IrOpcode::Rinc, 0, 0, counter);
}

// The result is returned and not made current, so the caller assigns it. The IR op keeps both the
// class and the scalar kind; wasm works from the scalar kind alone, turned back into a type id.
IrIndex emit_binop(FnCtx* c, front::TokenKind op, ValueClass cls, IrIndex x, IrIndex y, uint32_t scalar) {
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_emit_int_binary(c, op, static_cast<TypeId>(sema::kTypeI8 + scalar));
    return 0;
  }
  return ir_push_op3(c->ir, IrOpcode::Bin, static_cast<uint8_t>(op), cls, x, y, 0, scalar);
}

IrIndex emit_un(FnCtx* c, uint8_t flags, IrIndex x) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation un");
  return ir_push_op1(c->ir, IrOpcode::Un, flags, 0, x, 0);
}

IrIndex emit_un_of_type(FnCtx* c, uint8_t flags, IrIndex x, TypeId t) {
  // On wasm: x * -1 or x ^ -1 (the caller renormalises).
  if (code_kind(c) == CodeKind::Wasm) {
    // All bits set is -1 in either width. For x = 5 the negation is 5 * -1 = -5 and the complement
    // is 5 ^ -1 = -6.
    wasmcode::wasm_const_of_type(c, t, ~uint64_t{0});
    // The 32-bit and 64-bit forms are separate wasm instructions, and the choice must agree with
    // the width of the constant just pushed.
    bool wide = wasmcode::wasm_is_64bit_int(c, t);
    if ((flags & kUnComplement) != 0) {
      wasmcode::wasm_emit_op(c, wide ? 0x85 : 0x73);
    } else {
      wasmcode::wasm_emit_op(c, wide ? 0x7e : 0x6c);
    }
    return 0;
  }
  return emit_un(c, flags, x);
}

IrIndex emit_not1(FnCtx* c, IrIndex x) {
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_emit_op(c, 0x45);
    return 0;
  }
  return ir_push_op1(c->ir, IrOpcode::Not1, 0, 0, x, 0);
}

IrIndex emit_len2(FnCtx* c, IrIndex high) {
  // On wasm the slice's two words are on the stack: the pointer goes.
  if (code_kind(c) == CodeKind::Wasm) {
    // Only the top of the stack can be dropped, so the length is moved to a scratch local, the
    // pointer beneath it is dropped and the length is pushed again. The first pointer scratch
    // local is overwritten, so nothing still needed may be in it.
    wasmcode::WasmLocal length = c->wasm.scratch_ptr[0];
    wasmcode::wasm_local_set(c, length);
    wasmcode::wasm_emit_op(c, 0x1a);
    wasmcode::wasm_local_get(c, length);
    return 0;
  }
  return ir_push_op1(c->ir, IrOpcode::Len2, 0, 0, high, 0);
}

// On wasm the count is pushed above the address already there, which makes the two a slice; that
// is how `convert_to_slot` turns an array into one.
IrIndex emit_leni(FnCtx* c, uint32_t count) {
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_ptr_const(c, count);
    return 0;
  }
  return ir_push_op0(c->ir, IrOpcode::Leni, 0, 0, count);
}

IrIndex emit_mksl(FnCtx* c, IrIndex pointer, IrIndex length) {
  // On wasm the pointer and the length on the stack are the slice.
  if (code_kind(c) == CodeKind::Wasm) return 0;
  return ir_push_op3(c->ir, IrOpcode::Mksl, 0, 0, pointer, length, 0, 0);
}

// The count is in elements and size is what one element takes: a step of 3 with size 8 moves the
// pointer by 24. With `kFlagMinus` it moves down.
IrIndex emit_pstep(FnCtx* c, uint8_t flags, IrIndex pointer, IrIndex count, uint32_t size) {
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_pointer_step(c, (flags & kFlagMinus) != 0, size);
    return 0;
  }
  return ir_push_op3(c->ir, IrOpcode::Pstep, flags, 0, pointer, count, 0, size);
}

IrIndex emit_pdiff(FnCtx* c, IrIndex p, IrIndex q, uint32_t size) {
  if (code_kind(c) == CodeKind::Wasm) {
    // Subtracts first, then divides: the addresses 48 and 16 with size 8 are 4 elements apart. p
    // must lie beneath q on the stack.
    wasmcode::wasm_ptr_op(c, 0x6b);
    wasmcode::wasm_divide_by_size(c, size);
    return 0;
  }
  return ir_push_op3(c->ir, IrOpcode::Pdiff, 0, 0, p, q, 0, size);
}

// On wasm an element's address is the same arithmetic as a pointer step; the IR keeps an op of its
// own for it.
IrIndex emit_elem(FnCtx* c, uint8_t flags, IrIndex base, IrIndex index, uint32_t size) {
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_pointer_step(c, (flags & kFlagMinus) != 0, size);
    return 0;
  }
  return ir_push_op3(c->ir, IrOpcode::Elem, flags, 0, base, index, 0, size);
}

IrIndex emit_addi(FnCtx* c, IrIndex x, uint32_t offset) {
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_ptr_const(c, offset);
    wasmcode::wasm_ptr_op(c, 0x6a);
    return 0;
  }
  return ir_push_op1(c->ir, IrOpcode::Addi, 0, 0, x, offset);
}

IrIndex emit_add_offset(FnCtx* c, IrIndex x, uint32_t offset) {
  // A zero offset, such as that of a first field, costs no op: x itself comes back, and on wasm
  // the address stays on the stack.
  if (offset == 0) return x;
  return emit_addi(c, x, offset);
}

IrIndex emit_rsv(FnCtx* c) {
  // On wasm the start bound waits in a scratch local instead.
  if (code_kind(c) == CodeKind::Wasm) return 0;
  return ir_push_op0(c->ir, IrOpcode::Rsv, 0, 0, 0);
}

IrIndex emit_stash(FnCtx* c, IrIndex x) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation stash");
  return ir_push_op1(c->ir, IrOpcode::Stash, 0, 0, x, 0);
}

IrIndex emit_subsl(FnCtx* c, uint8_t inclusive, IrIndex base, IrIndex start, IrIndex end, uint32_t size) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation subsl");
  return ir_push_op3(c->ir, IrOpcode::Subsl, inclusive, 0, base, start, end, size);
}

// First half of a subslice, called once the start bound is there and before the end bound is
// emitted. The number returned must be handed to `emit_slice_end` as `kept`: on wasm it is the
// local that holds the start bound, in the IR it is an unused 0.
uint32_t emit_slice_start(FnCtx* c, IrIndex start, uint32_t size) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      emit_stash(c, start);
      return 0;
    case CodeKind::Wasm: {
      // (pointer, lo): lo is kept for the length, the pointer steps to the
      // first element.
      wasmcode::WasmLocal kept = wasmcode::wasm_take_local(c, wasmcode::wasm_ptr_valtype(c));
      // The tee stores the bound and leaves it on the stack, where the pointer step then consumes
      // it. With lo = 2 and size 4 the pointer moves by 8.
      wasmcode::wasm_local_tee(c, kept);
      wasmcode::wasm_pointer_step(c, false, size);
      return kept;
    }
  }
  return 0;
}

// Second half of a subslice. Both forms end with the slice as the current value: in the IR through
// Subsl and Hi, on wasm as the address left by `emit_slice_start` with the length above it.
IrIndex emit_slice_end(FnCtx* c, uint8_t inclusive, IrIndex base, IrIndex start, IrIndex end, uint32_t size,
                       uint32_t kept) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      c->cur = emit_subsl(c, inclusive, base, start, end, size);
      emit_hi(c);
      return c->cur;
    case CodeKind::Wasm:
      // (start address, hi): the length hi - lo, plus one for `..=`. No
      // bound is compared with the other or with the base's length.
      wasmcode::wasm_local_get(c, kept);
      // With lo = 2 and hi = 5 this leaves 3, and the step for `..=` below makes it 4.
      wasmcode::wasm_ptr_op(c, 0x6b);
      if (inclusive != 0) {
        wasmcode::wasm_ptr_const(c, 1);
        wasmcode::wasm_ptr_op(c, 0x6a);
      }
      // Gives back the local taken in `emit_slice_start`, with the same value type it was taken
      // under. The two calls must pair up, or the local stays taken.
      wasmcode::wasm_free_local(c, wasmcode::wasm_ptr_valtype(c), kept);
      c->cur = 0;
      c->cur_hi = 0;
      return 0;
  }
  return 0;
}

void emit_slice_pointer(FnCtx* c, TypeId t) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      // The slice's first word is the pointer already.
      return;
    case CodeKind::Wasm:
      // The length is on top of the stack and is dropped, which leaves the pointer. An array is a
      // single address already, so nothing is dropped for it.
      if (is_slice_type(c, t)) wasmcode::wasm_emit_op(c, 0x1a);
      return;
  }
}

// The length is known from the type, so the array value is not needed. In the IR it is simply left
// unused, but on the wasm stack it would lie beneath the result.
IrIndex emit_array_length(FnCtx* c, uint64_t count) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      return emit_const(c, count);
    case CodeKind::Wasm:
      // The array's address goes; the count is a usz.
      wasmcode::wasm_emit_op(c, 0x1a);
      wasmcode::wasm_ptr_const(c, count);
      c->cur = 0;
      c->cur_hi = 0;
      return 0;
  }
  return 0;
}

// The IR op records the flags and the argument words; on wasm the function index is enough, as the
// arguments are on the stack.
IrIndex emit_call(FnCtx* c, uint8_t flags, uint32_t words, uint32_t f) {
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_emit_call(c, f);
    return 0;
  }
  return ir_push_op0(c->ir, IrOpcode::Call, flags, words, f);
}

IrIndex emit_calli(FnCtx* c, uint32_t words, IrIndex address) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation calli");
  // Marks the function as holding an op that makes it ineligible. `emit_faddr` and `emit_atom` set
  // the same mark, and nothing in this file clears it.
  c->ineligible_ops = kIneligibleSome;
  return ir_push_op1(c->ir, IrOpcode::Calli, 0, words, address, 0);
}

IrIndex emit_arg(FnCtx* c, uint8_t flags, IrIndex value, uint32_t word) {
  // On wasm the argument's values are on the operand stack already.
  if (code_kind(c) == CodeKind::Wasm) return 0;
  return ir_push_op1(c->ir, IrOpcode::Arg, flags, 0, value, word);
}

// Passes both words of a pair in one Arg op, the high one as second operand; `word` is the
// position of the argument as in `emit_arg`.
IrIndex emit_arg_pair(FnCtx* c, uint8_t flags, IrIndex value, IrIndex high, uint32_t word) {
  if (code_kind(c) == CodeKind::Wasm) return 0;
  return ir_push_op3(c->ir, IrOpcode::Arg, flags, 0, value, high, 0, word);
}

IrIndex emit_faddr(FnCtx* c, uint32_t f) {
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_function_value(c, f);
    return 0;
  }
  c->ineligible_ops = kIneligibleSome;
  return ir_push_op0(c->ir, IrOpcode::Faddr, 0, 0, f);
}

// Opens a short-circuit in the IR. `emit_logic_close` completes it by placing the same label and
// pushing the Join.
IrIndex emit_scbr(FnCtx* c, uint8_t flags, IrIndex left, IrLabel label) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation scbr");
  return ir_push_op1(c->ir, IrOpcode::Scbr, flags, 0, left, label);
}

IrIndex emit_join(FnCtx* c, IrIndex right, IrIndex left) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_unbuilt(c, "the operation join");
  // The two value indexes travel in the field after the flags and in the last field, right before
  // left, and not as operands.
  return ir_push_op0(c->ir, IrOpcode::Join, 0, right, left);
}

IrIndex emit_bitc_op(FnCtx* c, BitOp op, uint32_t width, IrIndex x) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_deferred(c, "`bit` builtins");
  return ir_push_op1(c->ir, IrOpcode::Bitc, static_cast<uint8_t>(op), width, x, 0);
}

// The low byte of imm selects the operation on wasm, while the IR op keeps all of imm.
IrIndex emit_atom(FnCtx* c, TypeId t, IrIndex x, IrIndex y, IrIndex z, uint32_t imm) {
  if (code_kind(c) == CodeKind::Wasm) {
    // The place's address and the values are on the stack.
    bool wide = t != sema::kTypeNul && type_size(c, t) == 8;
    wasmcode::wasm_emit_atomic(c, static_cast<uint8_t>(imm & 0xff), wide);
    return 0;
  }
  c->ineligible_ops = kIneligibleSome;
  return ir_push_op3(c->ir, IrOpcode::Atom, 0, t, x, y, z, imm);
}

// Besides the op itself this raises two counters: one of vector operations and one of work for
// simplification.
IrIndex emit_vop(FnCtx* c, VecOp op, TypeId t, IrIndex x, IrIndex y, uint32_t imm) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_deferred(c, "vectors");
  c->vector_ops += 1;
  c->simplify_work += 1;
  return ir_push_op3(c->ir, IrOpcode::Vop, static_cast<uint8_t>(op), t, x, y, 0, imm);
}

IrIndex emit_msubj(FnCtx* c, IrIndex subject) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_deferred(c, "`match`");
  return ir_push_op1(c->ir, IrOpcode::Msubj, 0, 0, subject, 0);
}

IrIndex emit_meq(FnCtx* c, IrIndex subject, IrConstIndex value) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_deferred(c, "`match`");
  return ir_push_op1(c->ir, IrOpcode::Meq, 0, 0, subject, value);
}

IrIndex emit_mrng(FnCtx* c, IrConstIndex span, IrIndex subject, IrConstIndex low) {
  if (code_kind(c) == CodeKind::Wasm) return wasm_deferred(c, "`match`");
  // The range is given by its low bound and its span, not by two bounds, and both are constant
  // indexes. The span goes in the field after the flags.
  return ir_push_op1(c->ir, IrOpcode::Mrng, 0, span, subject, low);
}

// ---------------------------------------------------------------------------
// Operations whose IR and wasm forms differ in shape.

IrIndex emit_compare(FnCtx* c, front::TokenKind op, TypeId t, Cond cond, IrIndex x, IrIndex y) {
  // The IR compares by `cond` and wasm by `op` and `t`, so a caller has to pass a condition that
  // says the same as the operator for that type.
  switch (code_kind(c)) {
    case CodeKind::Ir:
      c->cur = emit_cmp(c, cond, x, y);
      break;
    case CodeKind::Wasm:
      wasmcode::wasm_int_compare(c, op, t);
      c->cur = 0;
      break;
  }
  c->cur_hi = 0;
  return c->cur;
}

// a && b: a if (result i32) b else 0 end; a || b: a if (result i32) 1 else
// b end.
void emit_logic_open(FnCtx* c, bool is_or, IrIndex left, IrLabel label) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      // The op tests the left value and goes to the label when that value decides the result; the
      // right operand's ops come next.
      emit_scbr(c, is_or ? kScbrOr : 0, left, label);
      return;
    case CodeKind::Wasm:
      // The `if` takes the left value off the stack as its condition and leaves one i32 from
      // whichever arm runs.
      wasmcode::wasm_block_begin(c, 0x04, wasmcode::kI32);
      // For `||` the then arm is finished here with 1, and the right operand is emitted into the
      // else arm. For `&&` it goes into the then arm, and `emit_logic_close` supplies the other.
      if (is_or) {
        wasmcode::wasm_i32_const(c, 1);
        wasmcode::wasm_emit_op(c, 0x05);
      }
      return;
  }
}

// `is_or` and `label` must be those given to `emit_logic_open`, since each call writes the arm the
// other leaves out.
void emit_logic_close(FnCtx* c, bool is_or, IrLabel label, IrIndex right, IrIndex left) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      // The label comes before the Join, because that is where the path that skipped the right
      // operand meets the one that ran it.
      emit_label(c, label);
      c->cur = emit_join(c, right, left);
      break;
    case CodeKind::Wasm:
      // With a false left operand `a && b` runs this arm and yields 0 without evaluating b.
      if (!is_or) {
        wasmcode::wasm_emit_op(c, 0x05);
        wasmcode::wasm_i32_const(c, 0);
      }
      wasmcode::wasm_block_end(c);
      c->cur = 0;
      break;
  }
  c->cur_hi = 0;
}

// Makes a local the current value. `by_address` is read differently by target: zero or not in the
// IR, a `WasmStorage` value on wasm.
void emit_local_value(FnCtx* c, const sema::LocalSym* sym, uint8_t flags) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      // An aggregate kept in memory is handled by its address.
      if (sym->by_address == 0 && is_memory_aggregate(c, sym->type)) {
        emit_addr_var(c, sym->variable);
      } else {
        emit_load_var(c, sym->variable, sym->type, flags);
      }
      return;
    case CodeKind::Wasm:
      // An aggregate in the frame is represented by its address there; the other cases are left to
      // `wasm_load_var`, which is told the storage.
      if (sym->by_address == wasmcode::kStorageFrame && is_memory_aggregate(c, sym->type)) {
        wasmcode::wasm_frame_address(c, sym->variable);
      } else {
        wasmcode::wasm_load_var(c, sym->type, sym->variable, sym->by_address);
      }
      c->cur = 0;
      c->cur_hi = 0;
      return;
  }
}

void emit_not_yet(FnCtx* c, const char* what) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      return;
    case CodeKind::Wasm:
      wasmcode::wasm_deferred(c, what);
      return;
  }
}

// To be asked before `emit_local_address`: a local held in wasm locals has no address to give,
// while in the IR each variable can be named by an Addrv op.
bool local_has_address(const FnCtx* c, const sema::LocalSym* sym) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      return true;
    case CodeKind::Wasm:
      return sym->by_address != wasmcode::kStorageLocals;
  }
  return true;
}

void emit_local_address(FnCtx* c, const sema::LocalSym* sym) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      emit_addr_var(c, sym->variable);
      return;
    case CodeKind::Wasm:
      // A frame variable's address is computed, whereas under `kStorageAddress` the wasm local
      // itself holds the address and is just read.
      switch (static_cast<wasmcode::WasmStorage>(sym->by_address)) {
        case wasmcode::kStorageFrame:
          wasmcode::wasm_frame_address(c, sym->variable);
          break;
        case wasmcode::kStorageAddress:
          wasmcode::wasm_local_get(c, sym->variable);
          break;
        case wasmcode::kStorageLocals:
          // Nothing is pushed in this case. The flag records that an address was asked of a local
          // that `local_has_address` answers false for.
          c->wasm.register_address_fault = 1;
          break;
      }
      c->cur = 0;
      c->cur_hi = 0;
      return;
  }
}

// `value` and `high` serve the IR alone; on wasm the words to store have to be on the stack.
void emit_store_local(FnCtx* c, const sema::LocalSym* sym, IrIndex value, IrIndex high) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      emit_store_var(c, sym->variable, sym->type, value, high);
      return;
    case CodeKind::Wasm:
      wasmcode::wasm_store_var(c, sym->type, sym->variable, sym->by_address);
      return;
  }
}

void emit_discard(FnCtx* c, TypeId t) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      return;
    case CodeKind::Wasm:
      // One drop per word, so a slice takes two. An ignored value would otherwise stay beneath
      // whatever is pushed next; an IR result can just go unused.
      for (uint32_t k = 0; k < type_words(c, t); k++) wasmcode::wasm_emit_op(c, 0x1a);
      return;
  }
}

// Start of an `if`, followed by `emit_if_else` when there is an else part and then by
// `emit_if_close`. With both parts the IR reads: brf skip, then part, jmp done, label skip, else
// part, label done. On wasm the labels are ignored, as the block structure does their work.
void emit_if_open(FnCtx* c, IrLabel skip) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      emit_brf(c, c->cur, skip);
      return;
    case CodeKind::Wasm:
      wasmcode::wasm_block_begin(c, 0x04, wasmcode::kEmptyBlock);
      return;
  }
}

void emit_if_else(FnCtx* c, bool then_reachable, IrLabel skip, IrLabel done) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      // A then part that cannot reach its end needs no jump over the else part.
      if (then_reachable) emit_jmp(c, done);
      emit_label(c, skip);
      return;
    case CodeKind::Wasm:
      wasmcode::wasm_emit_op(c, 0x05);
      return;
  }
}

void emit_if_close(FnCtx* c, bool has_else, bool then_reachable, IrLabel skip, IrLabel done) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      // Without an else part `skip` has not been placed yet and marks the end. With one,
      // `emit_if_else` has placed it, and `done` is needed only if its jump was emitted, so
      // `then_reachable` must be the same in both calls.
      if (!has_else) {
        emit_label(c, skip);
      } else if (then_reachable) {
        emit_label(c, done);
      }
      return;
    case CodeKind::Wasm:
      wasmcode::wasm_block_end(c);
      return;
  }
}

// The target is a label in the IR but a count of enclosing blocks on wasm, so the caller must pass
// the kind that fits the code being built.
void emit_loop_jump(FnCtx* c, uint32_t target) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      emit_jmp(c, target);
      return;
    case CodeKind::Wasm:
      wasmcode::wasm_branch(c, 0x0c, target);
      return;
  }
}

// For conversions that may narrow: the IR brings the value back into the target's class with Norm,
// and `from` matters on wasm alone.
void emit_int_convert(FnCtx* c, TypeId from, TypeId to) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      emit_norm(c, to);
      return;
    case CodeKind::Wasm:
      wasmcode::wasm_convert_int(c, from, to);
      return;
  }
}

// For conversions that keep the value, where the IR needs no op at all. The order here is from,
// to, the reverse of `convert_numeric`, which takes the target first.
void emit_int_widen(FnCtx* c, TypeId from, TypeId to) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      return;
    case CodeKind::Wasm:
      wasmcode::wasm_convert_int(c, from, to);
      return;
  }
}

}  // namespace check
