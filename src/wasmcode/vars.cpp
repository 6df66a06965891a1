/*
 * Chooses where each variable of a wasm function lives and emits its initialisation, loads and
 * stores. wasm_scan_body has to run before the variables are placed: it walks the parse tree and
 * records the names that need an address. wasm_place_variable then gives those names and all
 * aggregates frame slots and the rest wasm locals, and returns a home and a storage kind, which
 * wasm_load_var and wasm_store_var use to select the access. A name missed by the scan would end
 * up in a local, which has no address.
 */
#include "wasmcode/vars.h"

#include "check/atomic_call.h"
#include "check/call.h"
#include "check/stmt.h"
#include "front/parse_tree.h"
#include "sema/types.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/values.h"

namespace wasmcode {

namespace {

using check::list_at;
using check::list_len;
using check::node_b_at;
using check::node_c_at;
using check::node_kind_at;
using check::node_tok;
using check::node_x;
using front::NodeKind;

// Declared ahead because the list and call helpers recurse into them.
void scan_stmt(FnCtx* c, NodeIndex node);
void scan_expr(FnCtx* c, NodeIndex node);

void mark(FnCtx* c, front::TokenIndex name) {
  // Duplicates are harmless, since the list is only searched. A failed push is reported through
  // the out_of_memory flag and the scan goes on.
  if (!mem::push<uint32_t>(&c->wasm.memory_vars, name)) c->st->out_of_memory = 1;
}

void scan_list(FnCtx* c, front::WordIndex list) {
  // Index 0 stands for an absent list.
  if (list == 0) return;
  for (uint32_t i = 0; i < list_len(c, list); i++) scan_stmt(c, list_at(c, list, i));
}

void scan_call_args(FnCtx* c, NodeIndex call) {
  // The callee is looked up only for an argument the call writes: most
  // calls have none, and the lookup is a hash probe per call.
  sema::FnIndex f = 0;
  bool resolved = false;
  bool declared = false;
  front::WordIndex args = node_c_at(c, call);
  uint32_t n = args == 0 ? 0 : list_len(c, args);
  // The first argument of an atomic call is marked whatever its access mode, provided it is a
  // plain name.
  if (n > 0 && check::is_atomic_call(c, node_b_at(c, call))) {
    NodeIndex first = front::arg_node(list_at(c, args, 0));
    if (node_kind_at(c, first) == NodeKind::IDENT) mark(c, node_tok(c, first));
  }
  const sema::FnTable* fns = &c->st->decls.fns;
  const sema::ParamTable* params = &c->st->decls.params;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t word = list_at(c, args, i);
    NodeIndex arg = front::arg_node(word);
    front::AccessMode mode = front::arg_mode(word);
    bool writes = mode == front::kAccessWr || mode == front::kAccessOut;
    if (writes && node_kind_at(c, arg) == NodeKind::IDENT) {
      if (!resolved) {
        // Looked up once per call; a failed lookup is remembered too, through `resolved`.
        declared = check::resolve_function_name(c, node_b_at(c, call), &f) == check::kCalleeFound;
        resolved = true;
      }
      // Stays false when the callee is not found or the argument lies beyond its declared
      // parameters, so in doubt the variable goes to memory.
      bool by_value = false;
      if (declared && i < fns->param_count[f]) {
        uint32_t p = fns->first_param[f] + i;
        by_value = !check::passes_by_address(c, params->type[p], params->mode[p]);
      }
      if (!by_value) mark(c, node_tok(c, arg));
    }
    // Every argument is walked as well, marked or not, for address-of and calls nested inside it.
    scan_expr(c, arg);
  }
}

void scan_expr(FnCtx* c, NodeIndex node) {
  if (node == 0) return;
  switch (node_kind_at(c, node)) {
    case NodeKind::UNARY: {
      NodeIndex operand = node_b_at(c, node);
      // Only & directly on a name marks it; for any other operand the scan just goes on inside.
      if (check::token_kind_at(c, node_tok(c, node)) == front::TokenKind::Amp &&
          node_kind_at(c, operand) == NodeKind::IDENT) {
        mark(c, node_tok(c, operand));
      }
      scan_expr(c, operand);
      return;
    }
    case NodeKind::BINARY:
    case NodeKind::INDEX:
      scan_expr(c, node_b_at(c, node));
      scan_expr(c, node_c_at(c, node));
      return;
    case NodeKind::FIELD:
      scan_expr(c, node_b_at(c, node));
      return;
    case NodeKind::TUPLE: {
      front::WordIndex list = node_c_at(c, node);
      if (list == 0) return;
      // Tuple elements are plain node indexes, unlike call arguments, which are words that also
      // carry an access mode.
      for (uint32_t i = 0; i < list_len(c, list); i++) scan_expr(c, list_at(c, list, i));
      return;
    }
    case NodeKind::CALL:
      scan_call_args(c, node);
      return;
    default:
      // Names, literals and the other leaves hold no address-of.
      return;
  }
}

void scan_stmt(FnCtx* c, NodeIndex node) {
  // Node 0 is an absent child, so callers pass optional parts such as a missing branch without
  // testing them.
  if (node == 0) return;
  switch (node_kind_at(c, node)) {
    case NodeKind::LET:
      scan_expr(c, node_x(c, node, 0));
      return;
    case NodeKind::RET:
    case NodeKind::EXPR:
      scan_expr(c, node_b_at(c, node));
      return;
    case NodeKind::DEFER:
      scan_stmt(c, node_b_at(c, node));
      return;
    case NodeKind::IF:
      scan_expr(c, node_b_at(c, node));
      scan_stmt(c, node_x(c, node, 0));
      scan_stmt(c, node_x(c, node, 1));
      return;
    case NodeKind::FOR:
      scan_expr(c, node_b_at(c, node));
      scan_stmt(c, node_x(c, node, 0));
      return;
    case NodeKind::MATCH: {
      scan_expr(c, node_b_at(c, node));
      front::WordIndex arms = node_x(c, node, 1);
      if (arms != 0) {
        // Each arm keeps its body in child c, and only that body is scanned; extra slot 0 of the
        // match holds one more statement, scanned after the arms.
        for (uint32_t i = 0; i < list_len(c, arms); i++) scan_stmt(c, node_c_at(c, list_at(c, arms, i)));
      }
      scan_stmt(c, node_x(c, node, 0));
      return;
    }
    case NodeKind::BLOCK:
      scan_list(c, node_c_at(c, node));
      return;
    case NodeKind::ASSIGN:
      scan_expr(c, node_b_at(c, node));
      scan_expr(c, node_c_at(c, node));
      return;
    default:
      // CONST, BRK, NXT, VEC, PAR, WHEN, ASM and the multi-target forms.
      return;
  }
}

bool is_simple_callee(FnCtx* c, NodeIndex callee) {
  if (node_kind_at(c, callee) != NodeKind::IDENT) return false;
  // Compares the callee's text with a fixed list and resolves nothing, so the answer depends on
  // the spelling alone.
  mem::Bytes name = check::token_text_at(c, node_tok(c, callee));
  static constexpr const char* kNames[] = {"i8",  "i16", "i32", "i64",  "isz",   "u8",      "u16",
                                           "u32", "u64", "usz", "cast", "slice", "size_of", "align_of"};
  for (const char* n : kNames) {
    if (mem::eq(name, mem::cstr(n))) return true;
  }
  return false;
}

bool is_slice(const FnCtx* c, TypeId t) { return t != sema::kTypeNul && check::is_slice_type(c, t); }

}  // namespace

void wasm_scan_body(FnCtx* c, NodeIndex block) { scan_stmt(c, block); }

bool wasm_is_memory_var_name(FnCtx* c, front::TokenIndex name) {
  mem::Bytes text = check::token_text_at(c, name);
  const mem::Buffer* vars = &c->wasm.memory_vars;
  // Compares text, not declarations, and ignores scopes: if one block takes the address of its x,
  // an x in another block of the function goes to memory too.
  for (uint64_t i = 0; i < vars->length; i++) {
    if (mem::eq(text, check::token_text_at(c, *mem::at<uint32_t>(*vars, i)))) return true;
  }
  return false;
}

bool expr_is_simple(FnCtx* c, NodeIndex node) {
  // Holds for names and literals, and for unary, binary, field and index expressions built from
  // simple parts. A call qualifies only with a callee accepted by is_simple_callee and simple
  // arguments; everything else, tuples included, does not.
  switch (node_kind_at(c, node)) {
    case NodeKind::IDENT:
    case NodeKind::INT:
    case NodeKind::FLOAT:
    case NodeKind::STR:
    case NodeKind::CHAR:
    case NodeKind::TRUE:
    case NodeKind::FALSE:
    case NodeKind::NIL:
    case NodeKind::ENUMLIT:
      return true;
    case NodeKind::UNARY:
    case NodeKind::FIELD:
      return expr_is_simple(c, node_b_at(c, node));
    case NodeKind::BINARY:
    case NodeKind::INDEX:
      return expr_is_simple(c, node_b_at(c, node)) && expr_is_simple(c, node_c_at(c, node));
    case NodeKind::CALL: {
      if (!is_simple_callee(c, node_b_at(c, node))) return false;
      front::WordIndex args = node_c_at(c, node);
      if (args == 0) return true;
      for (uint32_t i = 0; i < list_len(c, args); i++) {
        if (!expr_is_simple(c, front::arg_node(list_at(c, args, i)))) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

WasmLocal wasm_new_local_var(FnCtx* c, TypeId t) {
  WasmLocal first = wasm_new_local(c, wasm_value_type(c, t));
  // The second index is not returned: the other helpers reach the length as first + 1, so the two
  // locals must be created one right after the other.
  if (is_slice(c, t)) wasm_new_local(c, wasm_ptr_valtype(c));
  return first;
}

void wasm_get_local_value(FnCtx* c, TypeId t, WasmLocal first) {
  wasm_local_get(c, first);
  if (is_slice(c, t)) wasm_local_get(c, first + 1);
}

void wasm_set_local_value(FnCtx* c, TypeId t, WasmLocal first) {
  // The length is on top of the stack, so it is set first, the reverse of the order in which
  // wasm_get_local_value pushes.
  if (is_slice(c, t)) wasm_local_set(c, first + 1);
  wasm_local_set(c, first);
}

void wasm_zero_local_var(FnCtx* c, TypeId t, WasmLocal first) {
  // wasm zeroes locals only on entry to the function, so a declaration reached again in a loop
  // needs this explicit zero. A slice gets two zeros, address and length.
  wasm_const_of_type(c, is_slice(c, t) ? sema::kTypeUsz : t, 0);
  if (is_slice(c, t)) wasm_ptr_const(c, 0);
  wasm_set_local_value(c, t, first);
}

void wasm_load_var(FnCtx* c, TypeId t, uint32_t home, uint8_t storage) {
  // `home` is read according to storage: the first local index, a local that holds the variable's
  // address, or a byte offset in the frame.
  switch (static_cast<WasmStorage>(storage)) {
    case kStorageLocals:
      wasm_get_local_value(c, t, home);
      return;
    case kStorageAddress:
      wasm_local_get(c, home);
      wasm_load_indirect(c, t);
      return;
    case kStorageFrame:
      wasm_load_frame_var(c, t, home);
      return;
  }
}

void wasm_store_var(FnCtx* c, TypeId t, uint32_t home, uint8_t storage) {
  const WasmFn* w = &c->wasm;
  switch (static_cast<WasmStorage>(storage)) {
    case kStorageLocals:
      wasm_set_local_value(c, t, home);
      return;
    case kStorageAddress:
      if (is_slice(c, t)) {
        // The address has to go beneath both words. They are back on the stack before
        // wasm_store_indirect runs, so it may overwrite the same scratch locals.
        wasm_local_set(c, w->scratch_ptr[1]);
        wasm_local_set(c, w->scratch_ptr[0]);
        wasm_local_get(c, home);
        wasm_local_get(c, w->scratch_ptr[0]);
        wasm_local_get(c, w->scratch_ptr[1]);
      } else {
        // The value leaves the stack for a moment so that the address can be pushed beneath it.
        WasmLocal s = wasm_scratch_for_type(c, t);
        wasm_local_set(c, s);
        wasm_local_get(c, home);
        wasm_local_get(c, s);
      }
      wasm_store_indirect(c, t);
      return;
    case kStorageFrame:
      wasm_store_frame_var(c, t, home);
      return;
  }
}

bool wasm_place_variable(FnCtx* c, uint32_t position, front::TokenIndex name, TypeId t, bool has_value,
                         uint32_t* home, uint8_t* storage) {
  // With has_value the initial value is already on the stack; for an aggregate that is the address
  // of its source. Returns false only after reporting that the frame limit is exceeded, and then
  // home and storage are not written.
  if (!check::is_memory_aggregate(c, t) && !wasm_is_memory_var_name(c, name)) {
    WasmLocal first = wasm_new_local_var(c, t);
    if (has_value) {
      wasm_set_local_value(c, t, first);
    } else {
      wasm_zero_local_var(c, t, first);
    }
    *home = first;
    *storage = kStorageLocals;
    return true;
  }
  uint64_t slots = check::type_slots(c, t);
  // The sum is made in 64 bits so that a very large type cannot wrap it, and is checked before the
  // slot count is narrowed to int32_t. Variables kept in locals do not count.
  if (static_cast<int64_t>(c->frame_slots) + static_cast<int64_t>(slots) > kMaxVariableSlots) {
    check::msg_begin(c);
    check::msg_text(c, mem::lit("the variables of this function take more than the "));
    check::msg_text(c, wasm_target_name(c));
    check::msg_text(c, mem::lit(" limit of 1 MiB"));
    check::msg_end(c, position);
    return false;
  }
  int32_t offset = wasm_frame_alloc(c, static_cast<int32_t>(slots));
  uint64_t at = static_cast<uint64_t>(offset);
  if (!has_value) {
    wasm_zero_frame(c, at, slots);
  } else if (check::is_memory_aggregate(c, t)) {
    WasmLocal source = c->wasm.scratch_ptr[0];
    // The source address is on the stack, but a copy wants the destination beneath it, so it is
    // parked while the frame address is pushed.
    wasm_local_set(c, source);
    wasm_frame_address(c, at);
    wasm_local_get(c, source);
    wasm_copy_bytes(c, check::type_size(c, t));
  } else {
    wasm_store_frame_var(c, t, at);
  }
  *home = static_cast<uint32_t>(offset);
  *storage = kStorageFrame;
  return true;
}

}  // namespace wasmcode
