/*
 * Appends opcodes, LEB128 numbers, constants and branches to FnCtx::code, and keeps the state that
 * goes with them in FnCtx::wasm: block depth, local types, free locals and the first construct
 * that could not be built. The LEB128 writers only report a failed append; the wasm_emit functions
 * on top of them also set out_of_memory, so their callers can go on without testing each result.
 */
#include "wasmcode/bytecode.h"

#include <cstring>

#include "sema/types.h"

namespace wasmcode {

namespace {

// Code is appended a byte or a LEB128 number at a time, hundreds of
// thousands of times in a large program: the common case, room in the
// Buffer, stays inline, and only a growth calls out.
bool append_byte(mem::Buffer* b, uint8_t v) { return mem::push<uint8_t>(b, v); }

bool append_small(mem::Buffer* b, const uint8_t* p, uint32_t n) {
  // The subtraction relies on length never exceeding capacity; it is unsigned and would wrap to a
  // huge amount of room otherwise.
  if (b->capacity - b->length < n) return mem::buffer_append(b, p, n);
  std::memcpy(b->region.base + b->length, p, n);
  b->length += n;
  return true;
}

// The value types count down from i32 (0x7f) to f64 (0x7c), so the difference numbers the free
// lists 0 to 3.
uint32_t free_list_of(uint8_t vt) { return static_cast<uint32_t>(kI32 - vt); }

}  // namespace

bool write_uleb128(mem::Buffer* b, uint64_t v) {
  if (v < 128) return append_byte(b, static_cast<uint8_t>(v));
  // 10 bytes hold the 64 bits at 7 a byte.
  uint8_t bytes[10];
  uint32_t n = 0;
  while (v >= 128) {
    // Low seven bits first, with the top bit set while more follow: 300 gives 0xac, then 0x02.
    bytes[n++] = static_cast<uint8_t>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  bytes[n++] = static_cast<uint8_t>(v);
  return append_small(b, bytes, n);
}

// Must count in step with write_uleb128: 127 takes one byte, 128 takes two.
uint32_t uleb128_length(uint64_t v) {
  uint32_t n = 1;
  while (v >= 128) {
    v >>= 7;
    n++;
  }
  return n;
}

bool write_sleb128(mem::Buffer* b, int64_t v) {
  uint8_t bytes[10];
  uint32_t n = 0;
  for (;;) {
    uint8_t byte = static_cast<uint8_t>(v & 0x7f);
    v >>= 7;
    // Stops once the rest is pure sign and bit 6 of this byte already shows that sign. 64 needs
    // 0xc0 0x00, since 0x40 alone would read back as -64; -1 is the single byte 0x7f.
    if ((v == 0 && (byte & 0x40) == 0) || (v == -1 && (byte & 0x40) != 0)) {
      bytes[n++] = byte;
      return append_small(b, bytes, n);
    }
    bytes[n++] = static_cast<uint8_t>(byte | 0x80);
  }
}

bool wasm_is_wide(const FnCtx* c) { return c->st->wasm32 == 0; }

mem::Bytes wasm_target_name(const FnCtx* c) { return wasm_is_wide(c) ? mem::lit("wasm64") : mem::lit("wasm32"); }

uint8_t wasm_ptr_valtype(const FnCtx* c) { return wasm_is_wide(c) ? kI64 : kI32; }

uint8_t wasm_value_type(const FnCtx* c, sema::TypeId t) {
  switch (t) {
    case sema::kTypeNul:
      return 0;
    case sema::kTypeF32:
      return kF32;
    case sema::kTypeF64:
      return kF64;
    case sema::kTypeI64:
    case sema::kTypeU64:
      return kI64;
    case sema::kTypeIsz:
    case sema::kTypeUsz:
      return wasm_ptr_valtype(c);
    default:
      break;
  }
  // The builtin types not picked out above, such as the narrow integers and bool, are all carried
  // in an i32.
  if (t < sema::kBuiltinTypeCount) return kI32;
  // Derived types: enums are u32, everything else (pointers, function
  // values, slices word by word, aggregates by address) pointer width.
  if (check::is_enum_type(c, t)) return kI32;
  return wasm_ptr_valtype(c);
}

bool wasm_emit_byte(FnCtx* c, uint8_t b) {
  if (append_byte(&c->code, b)) return true;
  c->st->out_of_memory = 1;
  return false;
}

bool wasm_emit_uleb(FnCtx* c, uint64_t v) {
  if (write_uleb128(&c->code, v)) return true;
  c->st->out_of_memory = 1;
  return false;
}

bool wasm_emit_sleb(FnCtx* c, int64_t v) {
  if (write_sleb128(&c->code, v)) return true;
  c->st->out_of_memory = 1;
  return false;
}

bool wasm_emit_op(FnCtx* c, uint8_t op) { return wasm_emit_byte(c, op); }

bool wasm_emit_op_index(FnCtx* c, uint8_t op, uint64_t n) {
  // This result can be dropped: a failure here has already set out_of_memory.
  wasm_emit_byte(c, op);
  return wasm_emit_uleb(c, n);
}

bool wasm_local_get(FnCtx* c, WasmLocal n) { return wasm_emit_op_index(c, 0x20, n); }
bool wasm_local_set(FnCtx* c, WasmLocal n) { return wasm_emit_op_index(c, 0x21, n); }
bool wasm_local_tee(FnCtx* c, WasmLocal n) { return wasm_emit_op_index(c, 0x22, n); }

bool wasm_i32_const(FnCtx* c, uint64_t v) {
  wasm_emit_byte(c, 0x41);
  // The signed view keeps the encoding within an i32: 0xffffffff is written as -1, one byte.
  return wasm_emit_sleb(c, static_cast<int32_t>(static_cast<uint32_t>(v)));
}

bool wasm_i64_const(FnCtx* c, uint64_t v) {
  wasm_emit_byte(c, 0x42);
  return wasm_emit_sleb(c, static_cast<int64_t>(v));
}

bool wasm_ptr_const(FnCtx* c, uint64_t v) { return wasm_is_wide(c) ? wasm_i64_const(c, v) : wasm_i32_const(c, v); }

bool wasm_const_of_type(FnCtx* c, sema::TypeId t, uint64_t v) {
  switch (wasm_value_type(c, t)) {
    case kF32: {
      wasm_emit_byte(c, 0x43);
      bool ok = true;
      // Floats are stored as raw little-endian bits, not LEB128. The append stands before `&& ok`
      // so that it still runs after an earlier failure.
      for (uint32_t i = 0; i < 4; i++) ok = wasm_emit_byte(c, static_cast<uint8_t>(v >> (8 * i))) && ok;
      return ok;
    }
    case kF64: {
      wasm_emit_byte(c, 0x44);
      bool ok = true;
      for (uint32_t i = 0; i < 8; i++) ok = wasm_emit_byte(c, static_cast<uint8_t>(v >> (8 * i))) && ok;
      return ok;
    }
    case kI64:
      return wasm_i64_const(c, v);
    default:
      return wasm_i32_const(c, v);
  }
}

uint32_t wasm_block_begin(FnCtx* c, uint8_t op, uint8_t block_type) {
  wasm_emit_byte(c, op);
  wasm_emit_byte(c, block_type);
  return ++c->wasm.block_depth;
}

bool wasm_block_end(FnCtx* c) {
  c->wasm.block_depth--;
  return wasm_emit_byte(c, 0x0b);
}

// Wasm labels count outwards from the innermost construct. With three open, depth 3 becomes label
// 0 and depth 1 becomes label 2; the construct must still be open.
bool wasm_branch(FnCtx* c, uint8_t op, uint32_t depth) {
  return wasm_emit_op_index(c, op, c->wasm.block_depth - depth);
}

WasmLocal wasm_new_local(FnCtx* c, uint8_t vt) {
  if (!append_byte(&c->wasm.local_types, vt)) c->st->out_of_memory = 1;
  // The number advances even when the append failed, so later code still gets distinct locals.
  return c->wasm.local_count++;
}

// A reused local still holds its last value, so the taker must set it before reading it.
WasmLocal wasm_take_local(FnCtx* c, uint8_t vt) {
  mem::Buffer* list = &c->wasm.free_locals[free_list_of(vt)];
  if (list->length == 0) return wasm_new_local(c, vt);
  list->length--;
  return *mem::at<uint32_t>(*list, list->length);
}

// `vt` must be the type the local was made with, or a later take would hand it out under the wrong
// type.
void wasm_free_local(FnCtx* c, uint8_t vt, WasmLocal n) {
  if (!mem::push<uint32_t>(&c->wasm.free_locals[free_list_of(vt)], n)) c->st->out_of_memory = 1;
}

void wasm_deferred(FnCtx* c, const char* what) {
  // Keeps the first construct and its token; later ones do not replace them.
  if (c->wasm.deferred_construct != nullptr) return;
  c->wasm.deferred_construct = what;
  c->wasm.deferred_token = c->wasm.construct_token;
}

void wasm_missing(FnCtx* c, const char* what) {
  if (c->wasm.missing_operation == nullptr) c->wasm.missing_operation = what;
}

}  // namespace wasmcode
