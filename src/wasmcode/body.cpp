#include "wasmcode/body.h"

#include "check/outparams.h"
#include "check/stmt.h"
#include "front/parse_tree.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/call.h"

namespace wasmcode {

namespace {

// The parameter words of one parameter: 1 pointer word by address, 2 for a
// slice by value, 0 for nul, else 1 of its value type. Writes their value
// types to `types` (room for 2).
uint32_t param_words(const FnCtx* c, sema::TypeId type, uint8_t mode, uint8_t* types) {
  if (check::passes_by_address(c, type, mode)) {
    types[0] = wasm_ptr_valtype(c);
    return 1;
  }
  uint32_t words = check::type_words(c, type);
  for (uint32_t k = 0; k < words; k++) types[k] = wasm_value_type(c, type);
  return words;
}

// The start locals, in the order of their numbers after the parameters.
void make_start_locals(FnCtx* c) {
  WasmFn* w = &c->wasm;
  uint8_t p = wasm_ptr_valtype(c);
  w->frame_pointer = wasm_new_local(c, p);
  w->saved_stack_pointer = wasm_new_local(c, p);
  for (uint32_t i = 0; i < 3; i++) w->scratch_i32[i] = wasm_new_local(c, kI32);
  w->scratch_i64 = wasm_new_local(c, kI64);
  for (uint32_t i = 0; i < 3; i++) w->scratch_ptr[i] = wasm_is_wide(c) ? wasm_new_local(c, kI64) : w->scratch_i32[i];
}

// The block type of the body: the slice block type's index, none, or the
// result's value type.
void open_body_block(FnCtx* c) {
  if (c->result_type != sema::kTypeNul && check::is_slice_type(c, c->result_type)) {
    wasm_emit_op(c, 0x02);
    wasm_emit_sleb(c, c->wasm.slice_block_type);
    c->wasm.block_depth = 1;
    return;
  }
  uint8_t bt = c->result_type == sema::kTypeNul ? kEmptyBlock : wasm_value_type(c, c->result_type);
  wasm_block_begin(c, 0x02, bt);
}

// "`<name>` <text>" at the function's name.
void name_error(FnCtx* c, mem::Bytes text) {
  check::msg_begin(c);
  check::msg_text(c, mem::lit("`"));
  check::msg_token(c, c->name_token);
  check::msg_text(c, text);
  check::msg_end(c, c->name_token);
}

uint64_t frame_bytes(const FnCtx* c) {
  return (8 * static_cast<uint64_t>(c->max_frame_slots) + 15) & ~uint64_t{15};
}

// P.op on the pointer width: the i32 opcode, or its i64 twin 0x12 above it.
void emit_ptr_op(FnCtx* c, mem::Buffer* out, uint8_t op, bool* ok) {
  uint8_t b = wasm_is_wide(c) ? static_cast<uint8_t>(op + 0x12) : op;
  *ok = mem::push<uint8_t>(out, b) && *ok;
}

void put(mem::Buffer* out, std::initializer_list<uint8_t> bytes, bool* ok) {
  for (uint8_t b : bytes) *ok = mem::push<uint8_t>(out, b) && *ok;
}

void put_ptr_const(FnCtx* c, mem::Buffer* out, int64_t v, bool* ok) {
  put(out, {static_cast<uint8_t>(wasm_is_wide(c) ? 0x42 : 0x41)}, ok);
  *ok = write_sleb128(out, v) && *ok;
}

// The frame prologue: take frame_size bytes below the stack pointer, trap
// (an integer overflow of P.div_s) when they would pass the stack limit.
void write_prologue(FnCtx* c, mem::Buffer* out, bool* ok) {
  const WasmFn* w = &c->wasm;
  put(out, {0x23, 0x00, 0x22}, ok);
  *ok = write_uleb128(out, w->saved_stack_pointer) && *ok;
  put(out, {0x23, 0x02}, ok);
  emit_ptr_op(c, out, 0x6b, ok);
  put_ptr_const(c, out, w->frame_size, ok);
  // P.lt_u: 0x49 on i32, 0x54 on i64 (not 0x12 apart).
  put(out, {static_cast<uint8_t>(wasm_is_wide(c) ? 0x54 : 0x49), 0x04, 0x40}, ok);
  put_ptr_const(c, out, wasm_is_wide(c) ? INT64_MIN : INT32_MIN, ok);
  put_ptr_const(c, out, -1, ok);
  emit_ptr_op(c, out, 0x6d, ok);
  put(out, {0x1a, 0x0b, 0x20}, ok);
  *ok = write_uleb128(out, w->saved_stack_pointer) && *ok;
  put_ptr_const(c, out, w->frame_size, ok);
  emit_ptr_op(c, out, 0x6b, ok);
  put(out, {0x22}, ok);
  *ok = write_uleb128(out, w->frame_pointer) && *ok;
  put(out, {0x24, 0x00}, ok);
}

}  // namespace

int wasm_start_function(FnCtx* c) {
  const sema::FnTable* fns = &c->st->decls.fns;
  const sema::ParamTable* params = &c->st->decls.params;
  uint32_t first = fns->first_param[c->fn];
  uint32_t count = fns->param_count[c->fn];
  bool has_max = fns->has_max[c->fn] != 0;
  uint8_t types[2];
  uint32_t words = 0;
  for (uint32_t i = 0; i < count; i++) {
    words += param_words(c, params->type[first + i], params->mode[first + i], types);
  }
  c->wasm.param_words = words;
  c->wasm.local_count = words;
  make_start_locals(c);
  uint32_t word = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t name = params->name[first + i];
    sema::TypeId type = params->type[first + i];
    uint8_t mode = params->mode[first + i];
    uint32_t home = word;
    word += param_words(c, type, mode, types);
    if (has_max && i + 1 == count) {
      c->termination.depth_variable = static_cast<int32_t>(home);
      continue;
    }
    int32_t out_slot = -1;
    if (mode == front::kAccessOut && !check::is_memory_aggregate(c, type)) {
      out_slot = static_cast<int32_t>(c->out_count);
      if (!mem::push<uint32_t>(&c->out_params, static_cast<uint32_t>(check::local_count(c)))) {
        c->st->out_of_memory = 1;
        return 0;
      }
      c->out_count++;
    }
    // The storage byte: 1 the local holds the address, 2 the value lives in
    // wasm locals.
    uint8_t storage = check::passes_by_address(c, type, mode) ? 1 : 2;
    if (!check::declare_local(c, name, type, home, storage, sema::kLocalParameter, mode, out_slot)) return 0;
  }
  if (has_max) wasm_emit_depth_guard(c, c->fn);
  if (!check::out_bits_start(c)) return 0;
  open_body_block(c);
  return 1;
}

bool wasm_finish_function(FnCtx* c, int r) {
  if (r == check::kStmtUnreachable && c->result_type != sema::kTypeNul) wasm_emit_op(c, 0x00);
  if (r != check::kStmtError) wasm_block_end(c);
  if (r == check::kStmtError) return false;
  // A construct whose code comes later is reported where it stands; what
  // the emitter did after it does not matter.
  if (c->wasm.deferred_construct != nullptr) {
    check::msg_begin(c);
    check::msg_text(c, mem::lit("not supported by the stage-0 backend yet: "));
    check::msg_text(c, mem::cstr(c->wasm.deferred_construct));
    check::msg_text(c, mem::lit(" on the "));
    check::msg_text(c, wasm_target_name(c));
    check::msg_text(c, mem::lit(" target"));
    check::msg_end(c, c->wasm.deferred_token != 0 ? c->wasm.deferred_token : c->name_token);
    return false;
  }
  uint64_t frame = frame_bytes(c);
  if (frame > kMaxFrameBytes) {
    check::msg_begin(c);
    check::msg_text(c, mem::lit("`"));
    check::msg_token(c, c->name_token);
    check::msg_text(c, mem::lit("` needs a frame of more than the "));
    check::msg_text(c, wasm_target_name(c));
    check::msg_text(c, mem::lit(" limit of 1 MiB"));
    check::msg_end(c, c->name_token);
    return false;
  }
  if (c->wasm.local_count > kMaxLocals) {
    name_error(c, mem::lit("` needs more locals than a wasm function may have"));
    return false;
  }
  if (c->wasm.register_address_fault) {
    check::msg_begin(c);
    check::msg_text(c, mem::lit("internal error: the address of a register variable was asked for in `"));
    check::msg_token(c, c->name_token);
    check::msg_text(c, mem::lit("`"));
    check::msg_end(c, c->name_token);
    return false;
  }
  // Every operation goes through an emission helper that switches on the
  // code kind; an op in the IR array means one did not.
  if (c->ir->count > 1) {
    check::msg_begin(c);
    check::msg_text(c, mem::lit("internal error: the checker appended IR while emitting the wasm code of `"));
    check::msg_token(c, c->name_token);
    check::msg_text(c, mem::lit("`"));
    check::msg_end(c, c->name_token);
    return false;
  }
  if (c->wasm.missing_operation != nullptr) {
    check::msg_begin(c);
    check::msg_text(c, mem::lit("internal error: the wasm code of `"));
    check::msg_token(c, c->name_token);
    check::msg_text(c, mem::lit("` needs "));
    check::msg_text(c, mem::Bytes{reinterpret_cast<const uint8_t*>(c->wasm.missing_operation),
                                  __builtin_strlen(c->wasm.missing_operation)});
    check::msg_text(c, mem::lit(", which the wasm emitter does not build yet"));
    check::msg_end(c, c->name_token);
    return false;
  }
  c->wasm.frame_size = static_cast<int32_t>(frame);
  return !c->st->out_of_memory;
}

namespace {

// The local declarations (runs of one value type) and the prologue.
bool write_body_head(FnCtx* c, mem::Buffer* out) {
  const mem::Buffer* types = &c->wasm.local_types;
  const uint8_t* t = mem::at<uint8_t>(*types, 0);
  uint64_t runs = 0;
  for (uint64_t i = 0; i < types->length; i++) {
    if (i == 0 || t[i] != t[i - 1]) runs++;
  }
  bool ok = write_uleb128(out, runs);
  for (uint64_t i = 0; i < types->length;) {
    uint64_t j = i;
    while (j < types->length && t[j] == t[i]) j++;
    ok = write_uleb128(out, j - i) && ok;
    put(out, {t[i]}, &ok);
    i = j;
  }
  if (c->wasm.frame_size != 0) write_prologue(c, out, &ok);
  return ok;
}

// The compiled code, the epilogue (restore the stack pointer) and `end`.
bool write_body_tail(FnCtx* c, mem::Buffer* out) {
  bool ok = mem::buffer_append(out, mem::at<uint8_t>(c->code, 0), c->code.length);
  if (c->wasm.frame_size != 0) {
    put(out, {0x20}, &ok);
    ok = write_uleb128(out, c->wasm.saved_stack_pointer) && ok;
    put(out, {0x24, 0x00}, &ok);
  }
  put(out, {0x0b}, &ok);
  return ok;
}

}  // namespace

bool wasm_write_body(FnCtx* c, mem::Buffer* out, uint32_t* body_offset) {
  uint64_t start = out->length;
  bool ok = write_body_head(c, out);
  *body_offset = static_cast<uint32_t>(out->length - start);
  return write_body_tail(c, out) && ok;
}

bool wasm_write_body_entry(FnCtx* c, mem::Buffer* head, mem::Buffer* out, uint32_t* body_offset,
                           uint32_t* entry_length) {
  head->length = 0;
  if (!write_body_head(c, head)) return false;
  uint64_t tail = c->code.length + 1;
  if (c->wasm.frame_size != 0) tail += 3 + uleb128_length(c->wasm.saved_stack_pointer);
  uint64_t length = head->length + tail;
  *body_offset = static_cast<uint32_t>(head->length);
  *entry_length = static_cast<uint32_t>(length);
  bool ok = write_uleb128(out, length);
  ok = mem::buffer_append(out, head->region.base, head->length) && ok;
  return write_body_tail(c, out) && ok;
}

bool wasm_write_func_type(FnCtx* c, sema::FnIndex fn, mem::Buffer* out) {
  const sema::FnTable* fns = &c->st->decls.fns;
  const sema::ParamTable* params = &c->st->decls.params;
  uint32_t first = fns->first_param[fn];
  uint32_t count = fns->param_count[fn];
  uint8_t types[2];
  uint32_t words = 0;
  for (uint32_t i = 0; i < count; i++) words += param_words(c, params->type[first + i], params->mode[first + i], types);
  bool ok = true;
  put(out, {0x60}, &ok);
  ok = write_uleb128(out, words) && ok;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t n = param_words(c, params->type[first + i], params->mode[first + i], types);
    for (uint32_t k = 0; k < n; k++) put(out, {types[k]}, &ok);
  }
  sema::TypeId result = fns->result[fn];
  uint32_t results = check::type_words(c, result);
  ok = write_uleb128(out, results) && ok;
  for (uint32_t k = 0; k < results; k++) put(out, {wasm_value_type(c, result)}, &ok);
  return ok;
}

}  // namespace wasmcode
