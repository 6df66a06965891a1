// Calls: the road of check_call, callee resolution and its cache, arguments
// with their access modes and aliasing, calls through values, function
// addresses and the @max depth argument.
#include "check/call.h"

#include <cstring>

#include "check/atomic_call.h"
#include "check/builtins.h"
#include "check/convert.h"
#include "check/swizzle.h"
#include "check/expr.h"
#include "check/infer.h"
#include "check/intrinsics.h"
#include "check/literals.h"
#include "check/operators.h"
#include "check/outparams.h"
#include "check/place.h"
#include "check/stmt.h"
#include "consts/eval.h"
#include "wasmcode/call.h"
#include "wasmcode/intrinsics.h"
#include "consts/fold.h"
#include "front/node_walk.h"
#include "sema/compile_state.h"
#include "sema/diag.h"
#include "sema/recursion.h"
#include "sema/scalar.h"
#include "sema/vector.h"

namespace check {

using front::ExprNode;
using front::NodeKind;

namespace {

uint32_t finish_call(FnCtx* c, IrIndex op, TypeId result, uint64_t out_mark);
uint32_t check_builtin_name(FnCtx* c, NodeIndex call, NodeIndex callee, uint32_t expected, uint64_t key);
bool is_builtin_name(FnCtx* c, NodeIndex callee);

constexpr uint64_t kCacheMultiplier = 0x9e3779b97f4a7c15ull;

mem::Bytes text_of_fn_token(const FnCtx* c, sema::FnIndex f, front::TokenIndex token) {
  return sema::module_token_text(c->st, c->st->decls.fns.module[f], token);
}

// "`f` takes n argument(s), found m" at the call; `name` writes f.
void report_arity(FnCtx* c, NodeIndex call, uint64_t n, uint64_t m) {
  msg_text(c, mem::lit("` takes "));
  msg_number(c, n);
  msg_text(c, n == 1 ? mem::lit(" argument, found ") : mem::lit(" arguments, found "));
  msg_number(c, m);
  msg_end(c, node_tok(c, call));
}

// The alias word and member name of a callee `m.f`; false for other callees.
bool member_callee(const FnCtx* c, NodeIndex callee, front::TokenIndex* alias, front::TokenIndex* member) {
  if (node_kind_at(c, callee) != NodeKind::FIELD) return false;
  NodeIndex base = node_b_at(c, callee);
  if (node_kind_at(c, base) != NodeKind::IDENT) return false;
  *alias = node_tok(c, base);
  *member = node_tok(c, callee) + 1;
  return true;
}

bool is_slice_call(FnCtx* c, NodeIndex node) {
  if (node_kind_at(c, node) != NodeKind::CALL) return false;
  NodeIndex callee = node_b_at(c, node);
  return node_kind_at(c, callee) == NodeKind::IDENT && ident_key(c, callee) == mem::short_key(mem::lit("slice"));
}

bool is_deref(FnCtx* c, NodeIndex node) {
  return node_kind_at(c, node) == NodeKind::UNARY &&
         unary_class(token_kind_at(c, node_tok(c, node))) == UnaryClass::Deref;
}

// A variable, a field access, a dereference or an element `a[i]` (no range).
bool is_writable_shape(FnCtx* c, NodeIndex node) {
  NodeKind kind = node_kind_at(c, node);
  if (front::node_class(kind) != front::NodeClass::Expr) return false;
  switch (front::as_expr(kind)) {
  case ExprNode::IDENT:
  case ExprNode::FIELD: return true;
  case ExprNode::INDEX: return !is_range_expr(c, node_c_at(c, node));
  case ExprNode::UNARY: return is_deref(c, node);
  case ExprNode::INT:
  case ExprNode::FLOAT:
  case ExprNode::CHAR:
  case ExprNode::STR:
  case ExprNode::TRUE:
  case ExprNode::FALSE:
  case ExprNode::NIL:
  case ExprNode::ENUMLIT:
  case ExprNode::BINARY:
  case ExprNode::CALL:
  case ExprNode::TUPLE:
  case ExprNode::T_GENLEN: return false;
  }
  return false;
}

// A sub-slice `a[i..j]` of a writable shape, a sub-slice or a `slice` call.
bool is_slice_write_shape(FnCtx* c, NodeIndex node) {
  if (is_writable_shape(c, node) || is_slice_call(c, node)) return true;
  if (node_kind_at(c, node) != NodeKind::INDEX || !is_range_expr(c, node_c_at(c, node))) return false;
  return is_slice_write_shape(c, node_b_at(c, node));
}

// The read-only sentence + "; it cannot be passed as " / "; its fields ..."
// + the mode, at the argument; 0.
int report_read_only_argument(FnCtx* c, NodeIndex arg, const Place& p, mem::Bytes middle, uint8_t mode) {
  msg_begin(c);
  report_read_only(c, p.read_only, p.root);
  msg_text(c, middle);
  access_mode_name(c, mode);
  msg_end(c, node_tok(c, arg));
  return 0;
}

int check_slice_write_argument(FnCtx* c, NodeIndex arg, TypeId t, uint8_t mode) {
  Place p;
  place_init(&p, 0, 0, sema::kNoLocal, sema::kNoLocal, 0);
  uint32_t found = is_slice_call(c, arg) ? check_expr(c, arg, t) : check_index_base(c, arg, &p);
  if (found == kNoValue) return 0;
  TypeId element = type_element(c, t);
  if (is_array_type(c, found) && type_element(c, found) == element) {
    // (array address, length) is the slice of the whole array.
    c->cur_hi = emit_leni(c, sema::type_b(c->st, found));
  } else if (found != t) {
    return report_expected_found(c, node_tok(c, arg), t, found);
  }
  if (p.read_only == 0) return 1;
  NodeKind kind = node_kind_at(c, arg);
  mem::Bytes middle = kind == NodeKind::IDENT   ? mem::lit("; it cannot be passed as ")
                      : kind == NodeKind::FIELD ? mem::lit("; its fields cannot be passed as ")
                                                : mem::lit("; its elements cannot be passed as ");
  return report_read_only_argument(c, arg, p, middle, mode);
}

// The written variable of a whole local passed as `wr` or `out`.
int check_whole_variable_argument(FnCtx* c, NodeIndex arg, sema::LocalIndex index, uint8_t mode) {
  const sema::LocalSym sym = *local_sym_at(c, index);
  if (sym.kind == sema::kLocalParameter && sym.mode == front::kAccessWr && is_slice_type(c, sym.type)) {
    msg_begin(c);
    msg_text(c, mem::lit("slice parameter `"));
    msg_token(c, sym.name);
    msg_text(c, mem::lit("` cannot be reassigned; it cannot be passed as "));
    access_mode_name(c, mode);
    msg_end(c, node_tok(c, arg));
    return 0;
  }
  if (sym.out_slot < 0) return 1;
  if (mode == front::kAccessWr) return check_out_param_read(c, index, node_tok(c, arg));
  // Settled by the call once it is appended (check_call step "out slots").
  if (!mem::buffer_push_u32(&c->out_slots, static_cast<uint32_t>(sym.out_slot))) {
    c->st->out_of_memory = 1;
    return 0;
  }
  return 1;
}

// ---- aliasing ----

// Pushes (argument, name token) for every plain name the expression
// mentions: through unary operands, field objects, both sides of binary and
// index expressions, call arguments (not the callee) and tuple elements.
void collect_names(FnCtx* c, uint32_t arg, NodeIndex node) {
  NodeKind kind = node_kind_at(c, node);
  if (front::node_class(kind) != front::NodeClass::Expr) return;
  switch (front::as_expr(kind)) {
  case ExprNode::IDENT:
    if (!mem::buffer_push_u32(&c->arg_names, arg) || !mem::buffer_push_u32(&c->arg_names, node_tok(c, node))) {
      c->st->out_of_memory = 1;
    }
    return;
  case ExprNode::UNARY:
  case ExprNode::FIELD: collect_names(c, arg, node_b_at(c, node)); return;
  case ExprNode::BINARY:
  case ExprNode::INDEX:
    collect_names(c, arg, node_b_at(c, node));
    collect_names(c, arg, node_c_at(c, node));
    return;
  case ExprNode::CALL:
  case ExprNode::TUPLE:
    for (uint32_t i = 0; i < node_child_count(c, node); i++) collect_names(c, arg, node_child(c, node, i));
    return;
  case ExprNode::INT:
  case ExprNode::FLOAT:
  case ExprNode::CHAR:
  case ExprNode::STR:
  case ExprNode::TRUE:
  case ExprNode::FALSE:
  case ExprNode::NIL:
  case ExprNode::ENUMLIT:
  case ExprNode::T_GENLEN: return;
  }
}

// The variable reached from a place through field objects and indexed
// bases; 0 (no token) when it ends in anything else.
front::TokenIndex base_variable(FnCtx* c, NodeIndex node) {
  for (;;) {
    NodeKind kind = node_kind_at(c, node);
    if (kind == NodeKind::IDENT) return node_tok(c, node);
    if (kind != NodeKind::FIELD && kind != NodeKind::INDEX) return 0;
    node = node_b_at(c, node);
  }
}

void push_written(FnCtx* c, front::TokenIndex name) {
  if (name == 0) return;
  if (!mem::buffer_append(&c->text_a, reinterpret_cast<const uint8_t*>(&name), sizeof name)) {
    c->st->out_of_memory = 1;
  }
}

// The base variables of the operands of every unary `&` inside the node.
void collect_address_bases(FnCtx* c, NodeIndex node) {
  NodeKind kind = node_kind_at(c, node);
  if (front::node_class(kind) != front::NodeClass::Expr) return;
  switch (front::as_expr(kind)) {
  case ExprNode::UNARY:
    if (unary_class(token_kind_at(c, node_tok(c, node))) == UnaryClass::Address) {
      push_written(c, base_variable(c, node_b_at(c, node)));
    }
    collect_address_bases(c, node_b_at(c, node));
    return;
  case ExprNode::FIELD: collect_address_bases(c, node_b_at(c, node)); return;
  case ExprNode::BINARY:
  case ExprNode::INDEX:
    collect_address_bases(c, node_b_at(c, node));
    collect_address_bases(c, node_c_at(c, node));
    return;
  case ExprNode::CALL:
  case ExprNode::TUPLE:
    for (uint32_t i = 0; i < node_child_count(c, node); i++) collect_address_bases(c, node_child(c, node, i));
    return;
  case ExprNode::IDENT:
  case ExprNode::INT:
  case ExprNode::FLOAT:
  case ExprNode::CHAR:
  case ExprNode::STR:
  case ExprNode::TRUE:
  case ExprNode::FALSE:
  case ExprNode::NIL:
  case ExprNode::ENUMLIT:
  case ExprNode::T_GENLEN: return;
  }
}

// The names of one call's arguments keyed by their text: for each text the
// first argument naming it and the first argument writing it (each + 1, 0 =
// none yet). Open addressing with linear probing, sized once from the number
// of names (at most half full), so a call of n arguments costs O(n) and not
// O(n^2). Short calls keep their slots in the record.
constexpr uint32_t kAliasInlineSlots = 64;

struct AliasTable {
  uint32_t* tokens;  // token + 1 of the first name with the slot's text; 0 = empty
  uint32_t* hashes;  // low 32 bits of that text's hash
  uint32_t* named;
  uint32_t* written;
  uint32_t* mark;  // set for the texts of one argument while a report is chosen
  uint32_t mask;
  mem::Arena arena;
  uint32_t inline_words[5 * kAliasInlineSlots];
};

bool alias_table_init(AliasTable* t, uint64_t names) {
  t->arena = mem::Arena{};
  uint64_t slots = kAliasInlineSlots;
  while (slots < 2 * names) slots *= 2;
  if (slots > (1ull << 31)) return false;
  t->mask = static_cast<uint32_t>(slots - 1);
  uint32_t* words = t->inline_words;
  if (slots == kAliasInlineSlots) {
    mem::fill(mem::MutBytes{reinterpret_cast<uint8_t*>(t->inline_words), sizeof t->inline_words}, 0);
  } else {
    // Fresh arena blocks read as zero: every slot starts empty.
    if (!mem::arena_init(&t->arena, 20 * slots + 64)) return false;
    words = reinterpret_cast<uint32_t*>(mem::alloc(&t->arena, 20 * slots, 4).ptr);
    if (words == nullptr) {
      mem::release(&t->arena);
      return false;
    }
  }
  t->tokens = words;
  t->hashes = words + slots;
  t->named = words + 2 * slots;
  t->written = words + 3 * slots;
  t->mark = words + 4 * slots;
  return true;
}

// The slot of the token's text, taken for it when the text is new.
uint32_t alias_slot(FnCtx* c, AliasTable* t, front::TokenIndex name) {
  mem::Bytes text = token_text_at(c, name);
  uint64_t h = mem::hash_text(text);
  uint32_t low = static_cast<uint32_t>(h);
  for (uint32_t i = static_cast<uint32_t>(h >> 32) & t->mask;; i = (i + 1) & t->mask) {
    uint32_t held = t->tokens[i];
    if (held == 0) {
      t->tokens[i] = name + 1;
      t->hashes[i] = low;
      return i;
    }
    if (t->hashes[i] == low && mem::eq(token_text_at(c, held - 1), text)) return i;
  }
}

// Appends (argument, name) for the variables a `wr`/`out` argument writes:
// the variable the place is reached from, then the bases of every `&` in it,
// in that order; names that are no local variable write nothing.
void collect_written(FnCtx* c, uint32_t arg, NodeIndex node) {
  c->text_a.length = 0;
  push_written(c, base_variable(c, node));
  collect_address_bases(c, node);
  mem::Bytes list = mem::buffer_bytes(&c->text_a);
  for (uint64_t k = 0; k + sizeof(uint32_t) <= list.len; k += sizeof(uint32_t)) {
    front::TokenIndex name = 0;
    std::memcpy(&name, list.ptr + k, sizeof name);
    if (lookup_local(c, name) < 0) continue;
    uint32_t pair[2] = {arg, name};
    if (!mem::buffer_append(&c->text_b, reinterpret_cast<const uint8_t*>(pair), sizeof pair)) {
      c->st->out_of_memory = 1;
      return;
    }
  }
}

// Pair k of the written list built by collect_written.
void written_pair(const FnCtx* c, uint64_t k, uint32_t* arg, front::TokenIndex* name) {
  uint32_t pair[2];
  std::memcpy(pair, c->text_b.region.base + 8 * k, sizeof pair);
  *arg = pair[0];
  *name = pair[1];
}

// The first variable written by argument `written` (in collect_written's
// order) whose text argument `other` names; 0 when there is none.
front::TokenIndex first_written_named(FnCtx* c, AliasTable* t, uint32_t written, uint32_t other) {
  mem::Items<uint32_t> names = mem::items<uint32_t>(c->arg_names);
  for (uint64_t p = 0; p + 1 < names.len; p += 2) {
    if (names[p] == other) t->mark[alias_slot(c, t, names[p + 1])] = other + 1;
  }
  uint64_t pairs = c->text_b.length / 8;
  for (uint64_t k = 0; k < pairs; k++) {
    uint32_t arg = 0;
    front::TokenIndex name = 0;
    written_pair(c, k, &arg, &name);
    if (arg == written && t->mark[alias_slot(c, t, name)] == other + 1) return name;
  }
  return 0;
}

// The message for arguments j < i, which share a name one of them writes: as
// a pairwise check would find it, argument j's written names against
// argument i first, then argument i's against argument j.
void report_alias(FnCtx* c, AliasTable* t, NodeIndex call, uint32_t j, uint32_t i) {
  uint32_t written = j;
  front::TokenIndex name = first_written_named(c, t, j, i);
  if (name == 0) {
    written = i;
    name = first_written_named(c, t, i, j);
  }
  msg_begin(c);
  msg_text(c, mem::lit("`"));
  msg_token(c, name);
  msg_text(c, mem::lit("` is named by two arguments of one call, and one of them is passed as "));
  access_mode_name(c, node_child_mode(c, call, written));
  msg_end(c, node_tok(c, node_child(c, call, i)));
}

// ---- the call road ----

// Step 4: `size_of(...)` and `align_of(...)` are constants.
uint32_t check_size_call(FnCtx* c, NodeIndex call, uint32_t expected) {
  consts::ConstValue v;
  if (!consts::eval_const_expr(c->st, c->module, call, consts::kNoEnum, &v)) return kNoValue;
  return emit_const_value(c, call, call, v, expected);
}

bool is_size_name(FnCtx* c, NodeIndex callee) {
  uint64_t key = ident_key(c, callee);
  return key != 0 && (key == mem::short_key(mem::lit("size_of")) || key == mem::short_key(mem::lit("align_of")));
}

// Step 5: `E(x)` for an enum E; kNotThisCall when the callee names no enum.
uint32_t check_enum_conversion(FnCtx* c, NodeIndex call, NodeIndex callee) {
  if (c->st->decls.enums.count == 0 || consts::int_kind_of_type_node(c->st, c->module, callee) <= 9 ||
      names_module_function(c, callee)) {
    return kNotThisCall;
  }
  sema::EnumIndex e = consts::kNoEnum;
  switch (static_cast<consts::NameValueResult>(consts::enum_type_of_node(c->st, c->module, callee, &e))) {
  case consts::kNameReported: return kNoValue;
  case consts::kNameConstant: return convert_to_enum(c, call, e);
  case consts::kNameNoConst: break;
  }
  return kNotThisCall;
}

// Steps 8 to 20 for program function f.
uint32_t check_function_call(FnCtx* c, NodeIndex call, sema::FnIndex f) {
  sema::CompileState* st = c->st;
  const sema::FnTable* fns = &st->decls.fns;
  const sema::ParamTable* params = &st->decls.params;
  uint32_t n = sema::declared_param_count(fns, f);
  uint32_t m = node_child_count(c, call);
  if (n != m) {
    msg_begin(c);
    msg_text(c, mem::lit("`"));
    msg_text(c, sema::fn_name(st, f));
    report_arity(c, call, n, m);
    return kNoValue;
  }
  uint32_t first = fns->first_param[f];
  bool any_mode = false;
  for (uint32_t i = 0; i < m; i++) {
    uint32_t mode = node_child_mode(c, call, i);
    uint8_t declared = params->mode[first + i];
    any_mode = any_mode || declared != front::kAccessPlain;
    if (mode == declared) continue;
    msg_begin(c);
    msg_text(c, mem::lit("parameter `"));
    msg_text(c, text_of_fn_token(c, f, params->name[first + i]));
    msg_text(c, mem::lit("` of `"));
    msg_text(c, sema::fn_name(st, f));
    msg_text(c, mem::lit("` takes "));
    access_mode_name(c, declared);
    msg_text(c, mem::lit(", but the argument has "));
    access_mode_name(c, mode);
    msg_end(c, node_tok(c, node_child(c, call, i)));
    return kNoValue;
  }
  // Only `wr` and `out` arguments can alias; the modes matched above.
  if (any_mode && !check_arg_aliasing(c, call)) return kNoValue;
  if (st->options.report_ends) sema::check_recursive_call(st, c->module, c->fn, f, call, &c->termination);

  uint64_t out_mark = c->out_slots.length;
  bool imported = fns->imported[f] != 0;
  const config::BuildOptions* o = &st->options;
  bool candidate = o->opt_level != 0 && o->inlining && o->ctfe && !imported;
  uint32_t words = 0;
  for (uint32_t i = 0; i < m; i++) {
    TypeId t = params->type[first + i];
    uint8_t mode = params->mode[first + i];
    uint32_t w = emit_argument(c, node_child(c, call, i), t, mode);
    if (w == 0) return kNoValue;
    // A call is a compile-time candidate only when every argument is a
    // constant single word passed by value (floats excluded).
    candidate = candidate && w == 1 && t != sema::kTypeF32 && t != sema::kTypeF64 &&
                mode == front::kAccessPlain && !passes_by_address(c, t, mode) &&
                ir_is_constant(c->ir, c->cur, 0);
    words += w;
  }
  if (fns->has_max[f]) {
    emit_depth_argument(c, f);
    words += 1;
  }
  TypeId result = fns->result[f];
  // On wasm the machine operations of `@lib("wasm")` are instructions.
  if (imported && code_kind(c) == CodeKind::Wasm && wasmcode::wasm_library_name_is_wasm(c, f)) {
    if (!wasmcode::lower_wasm_intrinsic(c, f, node_tok(c, call))) return kNoValue;
    return finish_call(c, 0, result, out_mark);
  }
  uint8_t flags = imported ? static_cast<uint8_t>(1 | class_flags(value_class(c, result))) : 0;
  // A wasm library records the call (and a heap intrinsic its use) at it.
  if (code_kind(c) == CodeKind::Wasm) c->wasm.call_token = node_tok(c, call);
  IrIndex op = emit_call(c, flags, words, f);
  if (candidate) {
    ir_op(c->ir, op)->z = node_tok(c, call) + 1;
    c->ctfe_candidates += 1;
  }
  // Marking calls for the inliner needs the inliner's summaries, which this
  // stage does not have; no call is counted as an inline candidate yet.
  return finish_call(c, op, result, out_mark);
}

// Steps 18 and 19: the call's value, then the `out` arguments it assigned.
uint32_t finish_call(FnCtx* c, IrIndex op, TypeId result, uint64_t out_mark) {
  c->cur = op;
  c->cur_hi = 0;
  switch (code_kind(c)) {
    case CodeKind::Ir:
      if (type_words(c, result) == 2) emit_hi(c);
      if (result == sema::kTypeF32 || result == sema::kTypeF64) {
        emit_fop(c, FloatOp::Result, result - sema::kTypeF16, 0, 0, 0);
      }
      break;
    case CodeKind::Wasm:
      // The result's words are on the operand stack.
      break;
  }
  mem::Items<uint32_t> slots = mem::items<uint32_t>(c->out_slots);
  for (uint64_t i = out_mark; i < slots.len; i++) out_bit_set(c, slots[i]);
  c->out_slots.length = out_mark;
  return result;
}

// What a call that lower_intrinsic_call takes is, for messages: the builtins
// of a `simd.`, `bit.` or `math.` callee, else a vector construction.
const char* builtin_module_text(FnCtx* c, NodeIndex callee) {
  if (node_kind_at(c, callee) == NodeKind::FIELD) {
    mem::Bytes module = token_text_at(c, node_tok(c, node_b_at(c, callee)));
    if (mem::eq(module, mem::lit("simd"))) return "`simd` builtins";
    if (mem::eq(module, mem::lit("bit"))) return "`bit` builtins";
    if (mem::eq(module, mem::lit("math"))) return "`math` builtins";
  }
  // A vector type called as a function: a vector made of its lanes.
  return "vectors";
}

// The wasm code has every `simd` builtin and the scalar forms of the `bit`
// and `math` builtins.
bool builtin_built_on_wasm(FnCtx* c, NodeIndex callee, uint32_t result) {
  // A vector type called as a function: the vector made of its arguments.
  if (node_kind_at(c, callee) != NodeKind::FIELD) return true;
  mem::Bytes module = token_text_at(c, node_tok(c, node_b_at(c, callee)));
  if (mem::eq(module, mem::lit("simd"))) return true;
  if (is_vector_or_mask_type(c, result)) return false;
  return mem::eq(module, mem::lit("bit")) || mem::eq(module, mem::lit("math"));
}

bool is_builtin_name(FnCtx* c, NodeIndex callee) {
  uint64_t key = ident_key(c, callee);
  if (key == 0) return false;
  uint32_t code = sema::primitive_code(key);
  if (code <= 9 || code == sema::kPrimF16 || code == sema::kPrimF32 || code == sema::kPrimF64) return true;
  return key == mem::short_key(mem::lit("cast")) || key == mem::short_key(mem::lit("slice")) ||
         key == mem::short_key(mem::lit("embed"));
}

// Step 6: integer and float conversions, `cast`, `slice`, `embed`.
// `key` is the callee's ident_key.
uint32_t check_builtin_name(FnCtx* c, NodeIndex call, NodeIndex callee, uint32_t expected, uint64_t key) {
  for (uint32_t i = 0; i < node_child_count(c, call); i++) {
    if (node_child_mode(c, call, i) == front::kAccessPlain) continue;
    return error_text_token_text_value(c, mem::lit("`"), node_tok(c, callee), mem::lit("` takes no access modes"),
                                       node_tok(c, node_child(c, call, i)));
  }
  uint32_t code = sema::primitive_code(key);
  if (code <= 9) return convert_to_int(c, call, static_cast<uint8_t>(code));
  if (code == sema::kPrimF16 || code == sema::kPrimF32 || code == sema::kPrimF64) {
    return convert_to_float(c, call, code);
  }
  if (key == mem::short_key(mem::lit("cast"))) return check_cast(c, call, expected);
  if (key == mem::short_key(mem::lit("embed"))) return check_embed(c, call);
  return check_slice_builtin(c, call, expected);
}

// consts::check_const_float_call can report only for a float conversion
// (`f32(x)`, `f64(x)`, `f16(x)`) or a member callee (`float.from_bits32(x)`,
// `math.fmod(...)`); for any other plain name it folds the argument's type
// and answers false.
bool may_be_const_float_call(const FnCtx* c, NodeIndex callee) {
  if (node_kind_at(c, callee) != NodeKind::IDENT) return true;
  uint32_t code = sema::primitive_code(ident_key(c, callee));
  return code == sema::kPrimF16 || code == sema::kPrimF32 || code == sema::kPrimF64;
}

}  // namespace

uint32_t call_cache_slot(uint64_t alias_key, uint64_t member_key) {
  return static_cast<uint32_t>(((alias_key ^ (member_key * kCacheMultiplier)) * kCacheMultiplier) >> 56);
}

[[gnu::noinline]] uint32_t check_call(FnCtx* c, NodeIndex call, uint32_t expected) {
  NodeIndex callee = node_b_at(c, call);
  uint32_t m = node_child_count(c, call);
  for (uint32_t i = 0; i < m; i++) {
    if (node_child_mode(c, call, i) == front::kAccessSpread) {
      return unsupported_at_value(c, node_tok(c, node_child(c, call, i)), mem::lit("spread arguments"));
    }
  }
  // Most calls name a function of the module or an integer type: every
  // step below would turn the callee away until the one that takes it.
  // Integer type names are short of any vector name's length and never
  // name an enum.
  uint64_t key = 0;
  int32_t own = module_function_callee(c, callee, &key);
  if (own >= 0) return check_function_call(c, call, static_cast<uint32_t>(own));
  if (sema::primitive_code(key) <= 9) return check_builtin_name(c, call, callee, expected, key);
  int32_t cached = cached_member_function(c, callee);
  if (cached >= 0) return check_function_call(c, call, static_cast<uint32_t>(cached));

  if (may_be_const_float_call(c, callee) && consts::check_const_float_call(c->st, c->module, call)) return kNoValue;
  uint32_t r = lower_intrinsic_call(c, call, expected);
  if (r != kNotThisCall) {
    if (r != kNoValue && !builtin_built_on_wasm(c, callee, r)) emit_not_yet(c, builtin_module_text(c, callee));
    return r;
  }
  r = lower_atomic_call(c, call);
  if (r != kNotThisCall) return r;
  if (is_size_name(c, callee)) return check_size_call(c, call, expected);
  // Declarations refuse predeclared names, so no enum has one: conversions
  // such as `f64(x)` skip the enum step.
  if (key == 0 || sema::predeclared_class(key) == 0) {
    r = check_enum_conversion(c, call, callee);
    if (r != kNotThisCall) return r;
  }
  if (is_builtin_name(c, callee)) return check_builtin_name(c, call, callee, expected, key);

  sema::FnIndex f = 0;
  uint8_t code = resolve_function_name(c, callee, &f);
  if (code != kCalleeFound) {
    uint32_t t = callee_fn_type(c, callee);
    if (t != kNoValue) return check_call_through_value(c, call, t);
  }
  int32_t found = resolve_callee(c, callee, code, f);
  if (found < 0) return kNoValue;
  return check_function_call(c, call, static_cast<uint32_t>(found));
}

uint8_t resolve_function_name(FnCtx* c, NodeIndex callee, sema::FnIndex* out) {
  const sema::CompileState* st = c->st;
  *out = 0;
  if (node_kind_at(c, callee) == NodeKind::IDENT) {
    front::TokenIndex token = node_tok(c, callee);
    // A function or record of the module is the callee even where a local
    // shares its name; the locals are asked only when it is neither.
    sema::DeclEntry e = module_decl_of_token(c, token);
    if (e == sema::kNoEntry) {
      if (lookup_local(c, token) >= 0) return kCalleeLocal;
      e = sema::prelude_lookup(st, c->module, sema::kNamespaceDecls, token_text_at(c, token));
      if (e == sema::kNoEntry) return kCalleeUnknown;
    }
    switch (static_cast<sema::DeclKind>(st->decl_index.kind[e])) {
    case sema::DeclKind::Fn: *out = st->decl_index.id[e]; return kCalleeFound;
    case sema::DeclKind::Rec: return kCalleeRecord;
    case sema::DeclKind::None:
    case sema::DeclKind::Const:
    case sema::DeclKind::Enum:
    case sema::DeclKind::Use: break;
    }
    return lookup_local(c, token) >= 0 ? kCalleeLocal : kCalleeUnknown;
  }
  front::TokenIndex alias = 0;
  front::TokenIndex member = 0;
  if (!member_callee(c, callee, &alias, &member)) return kCalleeNotName;
  uint64_t a = mem::short_key(token_text_at(c, alias));
  uint64_t b = mem::short_key(token_text_at(c, member));
  int32_t cached = cached_member_function(c, callee);
  if (cached >= 0) {
    *out = static_cast<uint32_t>(cached);
    return kCalleeFound;
  }
  int32_t module = find_module_alias(c, alias);
  if (module < 0) return kCalleeNoModule;
  sema::DeclEntry e = sema::find_decl_in_module(st, static_cast<uint32_t>(module), sema::kNamespaceDecls,
                                                token_text_at(c, member));
  if (e == sema::kNoEntry) return kCalleeNoMember;
  switch (static_cast<sema::DeclKind>(st->decl_index.kind[e])) {
  case sema::DeclKind::Rec: return kCalleeRecord;
  case sema::DeclKind::Fn: break;
  case sema::DeclKind::None:
  case sema::DeclKind::Const:
  case sema::DeclKind::Enum:
  case sema::DeclKind::Use: return kCalleeNoMember;
  }
  sema::FnIndex f = st->decl_index.id[e];
  if (st->decls.fns.pub[f] == 0) return kCalleeNotPub;
  *out = f;
  if (a != 0 && b != 0) c->call_cache[call_cache_slot(a, b)] = CallCacheEntry{a, b, c->module, f};
  return kCalleeFound;
}

int32_t module_function_callee(FnCtx* c, NodeIndex callee, uint64_t* key) {
  *key = 0;
  if (node_kind_at(c, callee) != NodeKind::IDENT) return -1;
  front::TokenIndex token = node_tok(c, callee);
  // Declarations refuse these names, so no function has one; the test comes
  // first because conversions (`f64(x)`) are common callees.
  mem::Bytes name = token_text_at(c, token);
  *key = mem::short_key(name);
  if (sema::predeclared_class(*key) != 0) return -1;
  uint8_t kind = 0;
  uint32_t element_kind = 0;
  uint32_t count = 0;
  if (sema::parse_vector_type_name(name, &kind, &element_kind, &count) != sema::kVectorNameNone) return -1;
  sema::DeclEntry e = module_decl_of_token(c, token);
  if (e == sema::kNoEntry || static_cast<sema::DeclKind>(c->st->decl_index.kind[e]) != sema::DeclKind::Fn) {
    return -1;
  }
  return static_cast<int32_t>(c->st->decl_index.id[e]);
}

bool names_module_function(FnCtx* c, NodeIndex callee) {
  if (node_kind_at(c, callee) != NodeKind::IDENT) return false;
  sema::DeclEntry e = module_decl_of_token(c, node_tok(c, callee));
  return e != sema::kNoEntry && static_cast<sema::DeclKind>(c->st->decl_index.kind[e]) == sema::DeclKind::Fn;
}

int32_t cached_member_function(FnCtx* c, NodeIndex callee) {
  front::TokenIndex alias = 0;
  front::TokenIndex member = 0;
  if (!member_callee(c, callee, &alias, &member)) return -1;
  uint64_t a = mem::short_key(token_text_at(c, alias));
  uint64_t b = mem::short_key(token_text_at(c, member));
  if (a == 0 || b == 0) return -1;
  const CallCacheEntry& e = c->call_cache[call_cache_slot(a, b)];
  if (e.alias_key != a || e.member_key != b || e.module != c->module) return -1;
  return static_cast<int32_t>(e.function);
}

int32_t resolve_callee(FnCtx* c, NodeIndex callee, uint8_t code, sema::FnIndex f) {
  front::TokenIndex at = node_tok(c, callee);
  front::TokenIndex alias = 0;
  front::TokenIndex member = 0;
  bool is_member = member_callee(c, callee, &alias, &member);
  switch (static_cast<CalleeResolution>(code)) {
  case kCalleeFound: return static_cast<int32_t>(f);
  case kCalleeRecord: unsupported_at(c, at, mem::lit("record literals")); return -1;
  case kCalleeLocal:
    error_text_token_text(c, mem::lit("`"), at, mem::lit("` is not a function"), at);
    return -1;
  case kCalleeUnknown:
    error_text_token_text(c, mem::lit("unknown function `"), at, mem::lit("`"), at);
    return -1;
  case kCalleeNoModule:
    if (!is_member) break;
    msg_begin(c);
    msg_text(c, mem::lit("unknown module `"));
    msg_token(c, alias);
    msg_text(c, mem::lit("`; import it with `use "));
    msg_token(c, alias);
    msg_text(c, mem::lit(";`"));
    msg_end(c, alias);
    return -1;
  case kCalleeNotPub:
    if (!is_member) break;
    report_module_member(c, alias, member, mem::lit("` is not `pub`"), at);
    return -1;
  case kCalleeNoMember:
    if (!is_member) break;
    msg_begin(c);
    msg_text(c, mem::lit("module `"));
    msg_token(c, alias);
    msg_text(c, mem::lit("` has no function `"));
    msg_token(c, member);
    msg_text(c, mem::lit("`"));
    msg_end(c, at);
    return -1;
  case kCalleeNotName: break;
  }
  unsupported_at(c, at, mem::lit("calling through a value"));
  return -1;
}

uint32_t callee_fn_type(FnCtx* c, NodeIndex callee) {
  uint32_t t = expr_type(c, callee);
  return is_known_type(t) && is_fn_type(c, t) ? t : kNoValue;
}

uint32_t arg_words(const FnCtx* c, TypeId t, uint8_t mode) {
  return passes_by_address(c, t, mode) ? 1 : type_words(c, t);
}

uint32_t emit_argument(FnCtx* c, NodeIndex arg, TypeId t, uint8_t mode) {
  bool by_address = passes_by_address(c, t, mode);
  if (mode != front::kAccessPlain) {
    if (!check_arg_access(c, arg, t, mode)) return 0;
  } else if (by_address) {
    // An aggregate travels as its address: only the exact type will do.
    uint32_t found = check_expr(c, arg, t);
    if (found == kNoValue || !check_same_type(c, arg, t, found)) return 0;
  } else if (!check_expr_as(c, arg, t)) {
    return 0;
  }
  uint32_t w = arg_words(c, t, mode);
  bool float_word = !by_address && (t == sema::kTypeF32 || t == sema::kTypeF64);
  if (float_word) c->ir->float_uses += 1;
  uint8_t flags = float_word ? kFlagFloatWord : 0;
  if (w == 2) {
    emit_arg_pair(c, flags, c->cur, c->cur_hi, w);
  } else {
    emit_arg(c, flags, c->cur, w);
  }
  return w;
}

int check_arg_access(FnCtx* c, NodeIndex arg, TypeId t, uint8_t mode) {
  bool slice_write = mode == front::kAccessWr && is_slice_type(c, t);
  bool shape = slice_write ? is_slice_write_shape(c, arg) : is_writable_shape(c, arg);
  if (!shape) {
    msg_begin(c);
    msg_text(c, mem::lit("an argument passed as "));
    access_mode_name(c, mode);
    msg_text(c, mem::lit(" must be a variable, an element, a field or a dereference that can be written"));
    msg_end(c, node_tok(c, arg));
    return 0;
  }
  if (slice_write) return check_slice_write_argument(c, arg, t, mode);
  Place p;
  if (!check_place(c, arg, &p)) return 0;
  if (p.soa_row) {
    return unsupported_at(c, node_tok(c, arg), mem::lit("a row of a `soa` array as a `wr` or `out` argument"));
  }
  if (p.type != t) return report_expected_found(c, node_tok(c, arg), t, p.type);
  if (p.read_only != 0) {
    if (p.entire_var != sema::kNoLocal) {
      return report_read_only_argument(c, arg, p, mem::lit("; it cannot be passed as "), mode);
    }
    msg_begin(c);
    report_read_only(c, p.read_only, p.root);
    msg_text(c, mem::lit("; its "));
    msg_text(c, fields_or_elements_word(p.in_record != 0));
    msg_text(c, mem::lit(" cannot be passed as "));
    access_mode_name(c, mode);
    msg_end(c, node_tok(c, arg));
    return 0;
  }
  if (p.entire_var != sema::kNoLocal) {
    IrIndex address = c->cur;
    if (!check_whole_variable_argument(c, arg, p.entire_var, mode)) return 0;
    c->cur = address;
    c->cur_hi = 0;
  }
  return 1;
}

int check_arg_aliasing(FnCtx* c, NodeIndex call) {
  uint32_t m = node_child_count(c, call);
  bool any = false;
  for (uint32_t i = 0; i < m; i++) any = any || node_child_mode(c, call, i) != front::kAccessPlain;
  if (!any) return 1;
  // Every argument's names, and the variables each `wr`/`out` argument
  // writes (text_b: u32 pairs (argument, name)), both in argument order.
  c->arg_names.length = 0;
  for (uint32_t i = 0; i < m; i++) collect_names(c, i, node_child(c, call, i));
  c->text_b.length = 0;
  for (uint32_t i = 0; i < m; i++) {
    if (node_child_mode(c, call, i) != front::kAccessPlain) collect_written(c, i, node_child(c, call, i));
  }
  if (c->st->out_of_memory) return 0;
  uint64_t name_pairs = c->arg_names.length / 2;
  uint64_t written_pairs = c->text_b.length / 8;
  AliasTable t;
  if (!alias_table_init(&t, name_pairs + written_pairs)) {
    c->st->out_of_memory = 1;
    return 0;
  }
  // Argument i clashes with an earlier j when a name of i was written by j or
  // a name i writes was named by j. The report is the one of the first i, and
  // for it of the first j, that clashes.
  mem::Items<uint32_t> names = mem::items<uint32_t>(c->arg_names);
  uint64_t p = 0;
  uint64_t w = 0;
  int ok = 1;
  for (uint32_t i = 0; i < m && ok; i++) {
    uint64_t p_end = p;
    while (p_end < name_pairs && names[2 * p_end] == i) p_end++;
    uint64_t w_end = w;
    for (; w_end < written_pairs; w_end++) {
      uint32_t arg = 0;
      front::TokenIndex name = 0;
      written_pair(c, w_end, &arg, &name);
      if (arg != i) break;
    }
    uint32_t first = i;
    for (uint64_t k = p; k < p_end; k++) {
      uint32_t s = alias_slot(c, &t, names[2 * k + 1]);
      if (t.written[s] != 0 && t.written[s] - 1 < first) first = t.written[s] - 1;
    }
    for (uint64_t k = w; k < w_end; k++) {
      uint32_t arg = 0;
      front::TokenIndex name = 0;
      written_pair(c, k, &arg, &name);
      uint32_t s = alias_slot(c, &t, name);
      if (t.named[s] != 0 && t.named[s] - 1 < first) first = t.named[s] - 1;
    }
    if (first < i) {
      report_alias(c, &t, call, first, i);
      ok = 0;
      break;
    }
    for (uint64_t k = p; k < p_end; k++) {
      uint32_t s = alias_slot(c, &t, names[2 * k + 1]);
      if (t.named[s] == 0) t.named[s] = i + 1;
    }
    for (uint64_t k = w; k < w_end; k++) {
      uint32_t arg = 0;
      front::TokenIndex name = 0;
      written_pair(c, k, &arg, &name);
      uint32_t s = alias_slot(c, &t, name);
      if (t.written[s] == 0) t.written[s] = i + 1;
    }
    p = p_end;
    w = w_end;
  }
  mem::release(&t.arena);
  return ok;
}

uint32_t check_call_through_value(FnCtx* c, NodeIndex call, TypeId fn_type) {
  NodeIndex callee = node_b_at(c, call);
  uint64_t n = sema::fn_param_count(c->st, fn_type);
  uint32_t m = node_child_count(c, call);
  if (n != m) {
    msg_begin(c);
    msg_text(c, mem::lit("`"));
    format_signature(c, callee);
    report_arity(c, call, n, m);
    return kNoValue;
  }
  for (uint32_t i = 0; i < m; i++) {
    TypeId cell = sema::fn_param_type_cell(c->st, fn_type, i, n);
    uint32_t declared = static_cast<uint32_t>(sema::type_kind(c->st, cell)) - static_cast<uint32_t>(sema::TypeKind::Param);
    uint32_t mode = node_child_mode(c, call, i);
    if (mode == declared) continue;
    msg_begin(c);
    msg_text(c, mem::lit("parameter "));
    msg_number(c, i + 1);
    msg_text(c, mem::lit(" of `"));
    format_signature(c, callee);
    msg_text(c, mem::lit("` takes "));
    access_mode_name(c, declared);
    msg_text(c, mem::lit(", but the argument has "));
    access_mode_name(c, mode);
    msg_end(c, node_tok(c, node_child(c, call, i)));
    return kNoValue;
  }
  if (code_kind(c) == CodeKind::Wasm && wasmcode::wasm_refuse_indirect_call(c, node_tok(c, call))) return kNoValue;
  if (!check_arg_aliasing(c, call)) return kNoValue;
  if (check_expr(c, callee, fn_type) == kNoValue) return kNoValue;
  IrIndex address = c->cur;
  // On wasm the callee's slot waits in a local while the arguments are
  // pushed.
  wasmcode::WasmLocal parked = code_kind(c) == CodeKind::Wasm ? wasmcode::wasm_park_callee(c) : 0;
  uint64_t out_mark = c->out_slots.length;
  uint32_t words = 0;
  for (uint32_t i = 0; i < m; i++) {
    TypeId cell = sema::fn_param_type_cell(c->st, fn_type, i, n);
    uint8_t mode = static_cast<uint8_t>(static_cast<uint32_t>(sema::type_kind(c->st, cell)) -
                                        static_cast<uint32_t>(sema::TypeKind::Param));
    uint32_t w = emit_argument(c, node_child(c, call, i), sema::type_a(c->st, cell), mode);
    if (w == 0) return kNoValue;
    words += w;
  }
  IrIndex op = 0;
  switch (code_kind(c)) {
    case CodeKind::Ir:
      op = emit_calli(c, words, address);
      break;
    case CodeKind::Wasm:
      wasmcode::wasm_call_indirect(c, parked, fn_type);
      break;
  }
  return finish_call(c, op, sema::type_a(c->st, fn_type), out_mark);
}

uint32_t check_function_address(FnCtx* c, NodeIndex node, sema::FnIndex f) {
  sema::CompileState* st = c->st;
  front::TokenIndex at = node_tok(c, node);
  if (st->decls.fns.imported[f]) {
    msg_begin(c);
    msg_text(c, mem::lit("the address of the imported function `"));
    msg_text(c, sema::fn_name(st, f));
    msg_text(c, mem::lit("` cannot be taken yet"));
    msg_end(c, at);
    return kNoValue;
  }
  if (code_kind(c) == CodeKind::Wasm && wasmcode::wasm_refuse_function_value(c, at)) return kNoValue;
  if (st->decls.fns.has_max[f]) {
    msg_begin(c);
    msg_text(c, mem::lit("the address of the function `"));
    msg_text(c, sema::fn_name(st, f));
    msg_text(c, mem::lit("` cannot be taken: it has a recursion bound, which a call through a value does not pass"));
    msg_end(c, at);
    return kNoValue;
  }
  TypeId t = sema::fn_type_of_decl(st, f);
  if (t == sema::kNoType) {
    st->out_of_memory = 1;
    return kNoValue;
  }
  c->cur = emit_faddr(c, f);
  c->cur_hi = 0;
  return t;
}

void emit_depth_argument(FnCtx* c, sema::FnIndex callee) {
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_depth_argument(c, callee);
    return;
  }
  const sema::FnTable* fns = &c->st->decls.fns;
  int32_t depth = c->termination.depth_variable;
  if (depth >= 0 && fns->component[c->fn] == fns->component[callee]) {
    IrIndex d = emit_load_var(c, static_cast<IrVarIndex>(depth), sema::kTypeU32, 0);
    IrIndex one = emit_const(c, 1);
    c->cur = emit_binop(c, front::TokenKind::Plus, value_class(c, sema::kTypeU32), d, one,
                        sema::kTypeU32 - sema::kTypeI8);
  } else {
    // A call from outside the recursion starts a new count.
    emit_const(c, 0);
  }
  c->cur_hi = 0;
  emit_arg(c, 0, c->cur, 1);
}

}  // namespace check
