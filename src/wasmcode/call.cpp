/*
 * Emits direct and indirect calls once their arguments are on the stack, along with the depth
 * count that bounds recursion. Direct calls take their wasm index from function_index_map at once,
 * while table slots and the types of indirect calls are left as fixed-width placeholders with a
 * relocation each. In a library build, direct calls are also recorded with their token, and
 * function values and indirect calls are refused with a message.
 */
#include "wasmcode/call.h"

#include "check/stmt.h"
#include "sema/types.h"
#include "wasmcode/body.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/intrinsics.h"
#include "wasmcode/values.h"

namespace wasmcode {

namespace {

inline constexpr uint8_t kOpCall = 0x10;
inline constexpr uint8_t kOpCallIndirect = 0x11;
inline constexpr uint8_t kOpI32And = 0x71;
inline constexpr uint8_t kOpI32Add = 0x6a;
inline constexpr uint8_t kOpI32GeU = 0x4f;
inline constexpr uint8_t kOpI32WrapI64 = 0xa7;
inline constexpr uint8_t kOpI32Extend8 = 0xc0;
inline constexpr uint8_t kOpI32Extend16 = 0xc1;

// The placeholder of a padded LEB128 field: continuation bytes, then 0x00.
void emit_placeholder(FnCtx* c, uint32_t width) {
  // Width 5 gives 80 80 80 80 00, a valid LEB128 zero at full length, so a value of the same width
  // can replace it without moving the code after it.
  for (uint32_t k = 0; k + 1 < width; k++) wasm_emit_byte(c, 0x80);
  wasm_emit_byte(c, 0x00);
}

// A host import gives its result as the host wrote it: narrow integers
// and bool are brought back to their carried form.
void renormalize_import_result(FnCtx* c, sema::TypeId t) {
  // Signed types are sign-extended and unsigned ones masked: a returned 0x1ff becomes -1 as i8 and
  // 255 as u8. Wider types already fill their value type and pass unchanged.
  switch (t) {
    case sema::kTypeI8:
      wasm_emit_op(c, kOpI32Extend8);
      return;
    case sema::kTypeI16:
      wasm_emit_op(c, kOpI32Extend16);
      return;
    case sema::kTypeBool:
    case sema::kTypeU8:
      wasm_i32_const(c, 255);
      wasm_emit_op(c, kOpI32And);
      return;
    case sema::kTypeU16:
      wasm_i32_const(c, 65535);
      wasm_emit_op(c, kOpI32And);
      return;
    default:
      return;
  }
}

bool put(mem::Buffer* out, uint8_t b) { return mem::buffer_push_byte(out, b); }

// The words of one parameter cell of a function type: their value types
// into `types` (room for 2); the count.
uint32_t cell_words(FnCtx* c, sema::TypeId type, uint8_t mode, uint8_t* types) {
  // A value passed by address is one pointer whatever its size, so this test comes before the
  // words are counted.
  if (check::passes_by_address(c, type, mode)) {
    types[0] = wasm_ptr_valtype(c);
    return 1;
  }
  uint32_t words = check::type_words(c, type);
  // Both words of a two-word value are pointer width; a single word takes the value type of its
  // own type. More than two words would overrun `types`.
  for (uint32_t k = 0; k < words; k++) types[k] = words == 2 ? wasm_ptr_valtype(c) : wasm_value_type(c, type);
  return words;
}

// "not supported in a wasm library yet: <what>; the library exports no
// table" at the token.
void library_refusal(FnCtx* c, mem::Bytes what, uint32_t token) {
  check::msg_begin(c);
  check::msg_text(c, mem::lit("not supported in a wasm library yet: "));
  check::msg_text(c, what);
  check::msg_text(c, mem::lit("; the library exports no table"));
  check::msg_end(c, token);
}

}  // namespace

void wasm_record_call(FnCtx* c, sema::FnIndex callee, uint32_t token) {
  if (!c->wasm.library) return;
  // The list holds flat pairs, callee first and then token, so a reader must step by two.
  if (!mem::buffer_push_u32(&c->wasm.recorded_calls, callee) ||
      !mem::buffer_push_u32(&c->wasm.recorded_calls, token)) {
    c->st->out_of_memory = 1;
  }
}

bool wasm_refuse_function_value(FnCtx* c, uint32_t token) {
  if (!c->wasm.library) return false;
  library_refusal(c, mem::lit("function values"), token);
  return true;
}

bool wasm_refuse_indirect_call(FnCtx* c, uint32_t token) {
  if (!c->wasm.library) return false;
  library_refusal(c, mem::lit("an indirect call"), token);
  return true;
}

void wasm_emit_call(FnCtx* c, sema::FnIndex f) {
  const sema::FnTable* fns = &c->st->decls.fns;
  // No call is emitted for these: the missing operation is recorded, which fails the function.
  if (fns->imported[f] && wasm_library_name_is_wasm(c, f)) {
    // The machine operations of `@lib("wasm")` are lowered inline.
    wasm_missing(c, "the wasm intrinsics");
    return;
  }
  // Uses call_token as it stands, so it must be set to this call before the emission.
  wasm_record_call(c, f, c->wasm.call_token);
  wasm_emit_op_index(c, kOpCall, c->wasm.function_index_map[f]);
  // Only imports need this; program functions return values in carried form.
  if (fns->imported[f]) renormalize_import_result(c, fns->result[f]);
}

void wasm_call_runtime(FnCtx* c, sema::FnIndex f) {
  wasm_record_call(c, f, c->wasm.call_token);
  wasm_emit_op_index(c, kOpCall, c->wasm.function_index_map[f]);
}

void wasm_depth_argument(FnCtx* c, sema::FnIndex callee) {
  const sema::FnTable* fns = &c->st->decls.fns;
  int32_t depth = c->termination.depth_variable;
  // Calls within the same component continue the count: a caller at depth 3 passes 4. A negative
  // depth_variable means that the caller has no depth to pass on.
  if (depth >= 0 && fns->component[c->fn] == fns->component[callee]) {
    wasm_local_get(c, static_cast<WasmLocal>(depth));
    wasm_i32_const(c, 1);
    wasm_emit_op(c, kOpI32Add);
    return;
  }
  // A call from outside the recursion starts a new count.
  wasm_i32_const(c, 0);
}

// Needs a depth_variable that is already set, since it is used here without a test. With a maximum
// of 100, depths 0 to 99 go on and 100 traps.
void wasm_emit_depth_guard(FnCtx* c, sema::FnIndex fn) {
  wasm_local_get(c, static_cast<WasmLocal>(c->termination.depth_variable));
  wasm_i32_const(c, c->st->decls.fns.max[fn]);
  wasm_emit_op(c, kOpI32GeU);
  wasm_block_begin(c, 0x04, kEmptyBlock);
  wasm_emit_trap(c);
  wasm_block_end(c);
}

void wasm_add_reloc(FnCtx* c, WasmRelocKind kind, uint32_t target) {
  // The offset is the current end of the code, so this must run after the opcode is emitted and
  // before the placeholder.
  WasmReloc r{kind, static_cast<uint32_t>(c->code.length), target};
  if (!mem::push<WasmReloc>(&c->relocs, r)) c->st->out_of_memory = 1;
}

void wasm_function_value(FnCtx* c, sema::FnIndex f) {
  bool wide = wasm_is_wide(c);
  wasm_emit_op(c, wide ? 0x42 : 0x41);
  wasm_add_reloc(c, kRelocTable, f);
  // 10 bytes hold any 64-bit LEB128 and 5 any 32-bit one.
  emit_placeholder(c, wide ? 10 : 5);
}

WasmLocal wasm_park_callee(FnCtx* c) {
  WasmLocal slot = wasm_take_local(c, wasm_ptr_valtype(c));
  // call_indirect wants the slot on top of the arguments, but the callee is evaluated before them;
  // the local holds it meanwhile.
  wasm_local_set(c, slot);
  return slot;
}

void wasm_call_indirect(FnCtx* c, WasmLocal callee, sema::TypeId fn_type) {
  wasm_local_get(c, callee);
  // The slot is already on the operand stack, so the local can be reused from here on.
  wasm_free_local(c, wasm_ptr_valtype(c), callee);
  // A table index is an i32.
  if (wasm_is_wide(c)) wasm_emit_op(c, kOpI32WrapI64);
  WasmFn* w = &c->wasm;
  uint32_t entry = static_cast<uint32_t>(w->indirect_starts.length);
  // The start is pushed before the type bytes are appended, so indirect_starts[entry] marks where
  // this call's type begins in indirect_types.
  bool ok = mem::buffer_push_u32(&w->indirect_starts, static_cast<uint32_t>(w->indirect_types.length));
  ok = ok && wasm_func_type_of(c, fn_type, &w->indirect_types);
  if (!ok) c->st->out_of_memory = 1;
  wasm_emit_op(c, kOpCallIndirect);
  wasm_add_reloc(c, kRelocType, entry);
  emit_placeholder(c, 5);
  // The table index: table 0.
  wasm_emit_byte(c, 0x00);
}

bool wasm_func_type_of(FnCtx* c, sema::TypeId fn_type, mem::Buffer* out) {
  const sema::CompileState* st = c->st;
  uint64_t n = sema::fn_param_count(st, fn_type);
  uint8_t types[2];
  uint32_t words = 0;
  for (uint64_t i = 0; i < n; i++) {
    sema::TypeId cell = sema::fn_param_type_cell(st, fn_type, i, n);
    // The kinds of parameter cells follow TypeKind::Param in the order of the access modes, so the
    // difference is the mode.
    uint8_t mode = static_cast<uint8_t>(static_cast<uint32_t>(sema::type_kind(st, cell)) -
                                        static_cast<uint32_t>(sema::TypeKind::Param));
    words += cell_words(c, sema::type_a(st, cell), mode, types);
  }
  // The word count precedes the types in the encoding, hence the separate counting pass. On wasm32
  // a two-word and a one-word i32 parameter without result words give 60 03 7f 7f 7f 00.
  bool ok = put(out, 0x60) && write_uleb128(out, words);
  for (uint64_t i = 0; i < n; i++) {
    sema::TypeId cell = sema::fn_param_type_cell(st, fn_type, i, n);
    uint8_t mode = static_cast<uint8_t>(static_cast<uint32_t>(sema::type_kind(st, cell)) -
                                        static_cast<uint32_t>(sema::TypeKind::Param));
    uint32_t k = cell_words(c, sema::type_a(st, cell), mode, types);
    for (uint32_t j = 0; j < k; j++) ok = put(out, types[j]) && ok;
  }
  sema::TypeId result = sema::type_a(st, fn_type);
  // A result goes through the same rule as a plain parameter, so a two-word result becomes two
  // wasm results.
  uint32_t results = cell_words(c, result, front::kAccessPlain, types);
  ok = write_uleb128(out, results) && ok;
  for (uint32_t j = 0; j < results; j++) ok = put(out, types[j]) && ok;
  return ok;
}

}  // namespace wasmcode
