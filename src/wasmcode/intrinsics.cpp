/*
 * Lowers calls of the wasm memory intrinsics to inline instructions. lower_wasm_intrinsic finds
 * the intrinsic by the function's name, checks its declaration against the expected signature, and
 * only then emits code, with the arguments already on the stack. A wrong declaration or an unknown
 * name is reported at the call token and gives 0.
 */
#include "wasmcode/intrinsics.h"

#include "sema/compile_state.h"
#include "sema/diag.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/values.h"

namespace wasmcode {

namespace {

// The values index kIntrinsics, so both must keep the same order.
enum class Intrinsic : uint8_t { None, MemoryGrow, MemorySize, MemoryCopy, MemoryFill, HeapBase };

struct IntrinsicRow {
  const char* name;
  const char* declaration;  // as the message shows it
};

constexpr IntrinsicRow kIntrinsics[] = {
    {"", ""},
    {"memory_grow", "usz memory_grow(usz)"},
    {"memory_size", "usz memory_size()"},
    {"memory_copy", "nul memory_copy(*u8, *u8, usz)"},
    {"memory_fill", "nul memory_fill(*u8, u32, usz)"},
    {"heap_base", "usz heap_base()"},
};

Intrinsic intrinsic_of_name(mem::Bytes name) {
  // Starts at 1 because row 0 only stands in for None and must not match an empty name.
  for (uint32_t k = 1; k < sizeof(kIntrinsics) / sizeof(kIntrinsics[0]); k++) {
    if (mem::eq(name, mem::cstr(kIntrinsics[k].name))) return static_cast<Intrinsic>(k);
  }
  return Intrinsic::None;
}

bool declaration_matches(FnCtx* c, sema::FnIndex f, Intrinsic which) {
  using namespace sema;
  TypeId byte_pointer = check::pointer_type_of(c, kTypeU8);
  switch (which) {
    case Intrinsic::MemoryGrow:
      return wasm_signature_matches(c, f, kTypeUsz, 1, kTypeUsz, 0, 0);
    case Intrinsic::MemorySize:
    case Intrinsic::HeapBase:
      return wasm_signature_matches(c, f, kTypeUsz, 0, 0, 0, 0);
    case Intrinsic::MemoryCopy:
      return wasm_signature_matches(c, f, kTypeNul, 3, byte_pointer, byte_pointer, kTypeUsz);
    case Intrinsic::MemoryFill:
      return wasm_signature_matches(c, f, kTypeNul, 3, byte_pointer, kTypeU32, kTypeUsz);
    case Intrinsic::None:
      // An unknown name passes here so that lower_wasm_intrinsic can report it as no intrinsic,
      // rather than as a wrong declaration.
      return true;
  }
  return true;
}

}  // namespace

bool wasm_library_name_is_wasm(const FnCtx* c, sema::FnIndex f) {
  const sema::CompileState* st = c->st;
  const sema::FnTable* fns = &st->decls.fns;
  // Library names lie end to end in one buffer and have no terminator, so the length must come
  // from the table.
  mem::Bytes lib{st->lib_names.region.base + fns->lib_offset[f], fns->lib_length[f]};
  return mem::eq(lib, mem::lit("wasm.dll")) || mem::eq(lib, mem::lit("wasm"));
}

bool wasm_signature_matches(FnCtx* c, sema::FnIndex f, sema::TypeId result, uint32_t count, sema::TypeId p1,
                            sema::TypeId p2, sema::TypeId p3) {
  const sema::FnTable* fns = &c->st->decls.fns;
  // The count is compared before the types are read, so the loop stays within this function's own
  // parameters.
  if (fns->result[f] != result || sema::declared_param_count(fns, f) != count) return false;
  // Entries from `count` on are not looked at; callers pass 0 for them.
  const sema::TypeId wanted[3] = {p1, p2, p3};
  uint32_t first = fns->first_param[f];
  for (uint32_t k = 0; k < count && k < 3; k++) {
    if (c->st->decls.params.type[first + k] != wanted[k]) return false;
  }
  return true;
}

void wasm_note_heap_use(FnCtx* c, front::TokenIndex call_token) {
  // Keeps the token of the first use only.
  if (c->wasm.memory_intrinsic_used) return;
  c->wasm.memory_intrinsic_used = 1;
  c->wasm.memory_intrinsic_token = call_token;
}

int check_wasm_intrinsic_decl(FnCtx* c, sema::FnIndex f, front::TokenIndex call_token, mem::Bytes name) {
  Intrinsic which = intrinsic_of_name(name);
  if (declaration_matches(c, f, which)) return 1;
  check::msg_begin(c);
  check::msg_text(c, mem::lit("the wasm intrinsic `"));
  check::msg_text(c, name);
  check::msg_text(c, mem::lit("` must be declared as `"));
  // `which` cannot be None here, since None matches above, so the row has a declaration to show.
  check::msg_text(c, mem::cstr(kIntrinsics[static_cast<uint32_t>(which)].declaration));
  check::msg_text(c, mem::lit("`, the width of the "));
  check::msg_text(c, wasm_target_name(c));
  check::msg_text(c, mem::lit(" address"));
  check::msg_end(c, call_token);
  return 0;
}

int lower_wasm_intrinsic(FnCtx* c, sema::FnIndex f, front::TokenIndex call_token) {
  mem::Bytes name = sema::fn_name(c->st, f);
  if (!check_wasm_intrinsic_decl(c, f, call_token, name)) return 0;
  switch (intrinsic_of_name(name)) {
    case Intrinsic::MemoryGrow:
      // Growing, measuring and asking for the heap base count as heap use; copy and fill do not.
      wasm_note_heap_use(c, call_token);
      wasm_emit_byte(c, 0x40);
      // The memory index: memory 0. The instruction takes and gives an address-width number, which
      // is why the declaration must use usz.
      wasm_emit_byte(c, 0x00);
      return 1;
    case Intrinsic::MemorySize:
      wasm_note_heap_use(c, call_token);
      wasm_emit_byte(c, 0x3f);
      wasm_emit_byte(c, 0x00);
      return 1;
    case Intrinsic::MemoryCopy:
      wasm_memory_copy(c);
      return 1;
    case Intrinsic::MemoryFill:
      wasm_memory_fill(c);
      return 1;
    case Intrinsic::HeapBase:
      wasm_note_heap_use(c, call_token);
      // This is global.get of global 1, so the module must keep the heap base in that global.
      wasm_emit_byte(c, 0x23);
      wasm_emit_byte(c, 0x01);
      return 1;
    case Intrinsic::None:
      break;
  }
  check::msg_begin(c);
  check::msg_text(c, mem::lit("`"));
  check::msg_text(c, name);
  check::msg_text(c, mem::lit("` is not a wasm intrinsic"));
  check::msg_end(c, call_token);
  return 0;
}

}  // namespace wasmcode
