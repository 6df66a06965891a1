// Function bodies and statements.
//
// check_function is the road of one body: reset the context, lower the
// parameters to their `param` ops and variables, put the @max depth guard in
// front, check the body block, and end with `ret` when the end is reachable.
// Statements are checked in one walk that appends IR as it goes; the first
// failing statement of a block ends the block, and so on up to the function.
//
// Built here: blocks, `T x = e;` / `x := e;` / `T x;`, `x :: e;`, `ret`,
// `if`/`elif`/`else`, `for` in all forms with `@max`, `brk`/`nxt`, `defer`,
// assignment to a local and compound assignment, and the definite
// assignment of `out` parameters along all of these; `match` (match.h) and
// assignment through a place (place.h) are dispatched from here. `vec`,
// `par`, `when`, `asm` and several targets in one statement report "not
// supported by the stage-0 backend yet: ..." until they are built, never a
// wrong IR.
#include "check/stmt.h"

#include "check/convert.h"
#include "check/expr.h"
#include "check/f16.h"
#include "check/line_marks.h"
#include "check/vec_ops.h"
#include "check/match.h"
#include "check/operators.h"
#include "check/outparams.h"
#include "check/vec.h"
#include "consts/eval.h"
#include "front/node_walk.h"
#include "sema/compile_state.h"
#include "wasmcode/body.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/operators.h"
#include "wasmcode/values.h"
#include "wasmcode/vars.h"
#include "sema/diag.h"
#include "sema/fn_prefetch.h"
#include "sema/loops.h"
#include "sema/names.h"
#include "sema/resolve.h"
#include "sema/scalar.h"

namespace check {

using front::NodeKind;
using front::StmtNode;
using front::TokenKind;

namespace {

int lower_params(FnCtx* c);
void emit_depth_guard(FnCtx* c, IrVarIndex depth, uint32_t bound);
bool check_vec_par_body(FnCtx* c, NodeIndex node);
int check_assign_local(FnCtx* c, NodeIndex node, uint32_t name);
int check_expr_statement(FnCtx* c, NodeIndex node);
int check_stmt_list(FnCtx* c, front::WordIndex list);
int check_loop_exit(FnCtx* c, NodeIndex node);
uint64_t defer_count(const FnCtx* c);

// Where a message about an expression stands: its first token.
uint32_t expr_position(const FnCtx* c, NodeIndex node) {
  return sema::call_position_token(&c->view, node);
}

// "`" + the token's text + "`" + tail, at a position: 0.
int name_error(FnCtx* c, uint32_t name, mem::Bytes tail, uint32_t position) {
  return error_text_token_text(c, mem::lit("`"), name, tail, position);
}

// The frame grows by `slots` for a new variable; false after the 1 GiB
// message when the slots in scope would reach the limit.
bool take_frame_slots(FnCtx* c, uint64_t slots, uint32_t position) {
  if (static_cast<int64_t>(c->frame_slots) + static_cast<int64_t>(slots) >= kMaxFrameSlots) {
    error_at(c, position, mem::lit("the variables of this function take more than the stage-0 limit of 1 GiB"));
    return false;
  }
  c->frame_slots += static_cast<int32_t>(slots);
  if (c->frame_slots > c->max_frame_slots) c->max_frame_slots = c->frame_slots;
  return true;
}

// Keeps a value (x, high word y) of type t in a new variable; false after
// the frame-limit message. An aggregate kept in memory is copied, so that
// later code cannot change what its address shows.
bool keep_in_variable(FnCtx* c, TypeId t, IrIndex x, IrIndex y, uint32_t position, IrVarIndex* out) {
  uint64_t slots = type_slots(c, t);
  if (!take_frame_slots(c, slots, position)) return false;
  IrVarIndex v = ir_new_var(c->ir, t, 0, 0);
  emit_var(c, static_cast<uint32_t>(slots), v);
  if (is_memory_aggregate(c, t)) {
    emit_copyv(c, static_cast<uint32_t>(type_size(c, t)), x, v);
  } else {
    emit_store_var(c, v, t, x, y);
  }
  *out = v;
  return true;
}

// The value keep_in_variable kept, as the current value (and high word).
void reload_variable(FnCtx* c, IrVarIndex v, TypeId t) {
  if (is_memory_aggregate(c, t)) {
    emit_addr_var(c, v);
  } else {
    emit_load_var(c, v, t, 0);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// One function.

bool fn_has_checkable_body(const sema::CompileState* st, sema::FnIndex fn) {
  const sema::FnTable* fns = &st->decls.fns;
  if (fns->imported[fn] || !fns->ready[fn]) return false;
  return front::node_extra(sema::module_tree(st, fns->module[fn]), fns->node[fn], 4) != 0;
}

bool check_function(FnCtx* c, sema::FnIndex fn) {
  sema::CompileState* st = c->st;
  if (!fn_ctx_reset(c, fn)) {
    st->out_of_memory = 1;
    return false;
  }
  // A compile loop takes the functions in order: the next one's nodes are
  // asked for while this one is checked, and its words once this one is
  // (they are bounded by its declaration node).
  sema::prefetch_fn_nodes(st, uint64_t{fn} + 1);
  // A function whose signature failed was reported during collection.
  if (!st->decls.fns.ready[fn]) return false;
  NodeIndex body = node_x(c, c->decl_node, 4);
  if (body == 0) {
    error_at(c, c->name_token, mem::lit("internal error: an imported function has no body to check"));
    return false;
  }
  // The entry mark comes before the parameters are lowered: IR position 0.
  if (c->line_marks) note_function_line(c, c->name_token);
  CodeKind kind = code_kind(c);
  int ok = 0;
  switch (kind) {
    case CodeKind::Ir:
      ok = lower_params(c);
      break;
    case CodeKind::Wasm:
      // Which variables need an address decides where each lives.
      wasmcode::wasm_scan_body(c, body);
      ok = wasmcode::wasm_start_function(c);
      break;
  }
  int r = ok ? check_block(c, body) : kStmtError;
  sema::prefetch_fn_words(st, uint64_t{fn} + 1);
  if (r == kStmtReachable) {
    if (c->result_type != sema::kTypeNul) {
      msg_begin(c);
      msg_text(c, mem::lit("`"));
      msg_token(c, c->name_token);
      msg_text(c, mem::lit("` returns `"));
      msg_type(c, c->result_type);
      msg_text(c, mem::lit("`, but not every path ends with `ret`"));
      msg_end(c, c->name_token);
      r = kStmtError;
    } else if (!check_out_params_assigned(c, c->name_token, true)) {
      r = kStmtError;
    } else if (kind == CodeKind::Ir) {
      // On wasm the end of the body block returns.
      emit_ret_none(c);
    }
  }
  if (kind == CodeKind::Wasm && !wasmcode::wasm_finish_function(c, r)) r = kStmtError;
  if (c->ir->out_of_memory) st->out_of_memory = 1;
  return r != kStmtError && !st->out_of_memory;
}

bool passes_by_address(const FnCtx* c, TypeId type, uint8_t mode) {
  if (type < sema::kBuiltinTypeCount) return mode == front::kAccessWr || mode == front::kAccessOut;
  // Aggregates in memory always travel as their address.
  if (is_memory_aggregate(c, type)) return true;
  // A slice is two words in registers unless the callee writes all of it.
  if (type_kind_at(c, type) == sema::TypeKind::Slice) return mode == front::kAccessOut;
  return mode != front::kAccessPlain;
}

uint64_t frame_size_bytes(const FnCtx* c) {
  uint64_t bytes = 8 * static_cast<uint64_t>(c->max_frame_slots) + 32 +
                   8 * static_cast<uint64_t>(c->max_stack_args);
  return (bytes + 15) & ~uint64_t{15};
}

namespace {

// Parameters in order, each with its variable at home 16 + 8 x its first
// word and a `param` op for each of its words below 4 (only those arrive in
// registers). The hidden depth parameter of an @max function comes last.
int lower_params(FnCtx* c) {
  const sema::CompileState* st = c->st;
  const sema::FnTable* fns = &st->decls.fns;
  const sema::ParamTable* params = &st->decls.params;
  uint32_t first = fns->first_param[c->fn];
  uint32_t count = fns->param_count[c->fn];
  bool has_max = fns->has_max[c->fn] != 0;
  uint32_t word = 0;
  IrVarIndex depth = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t name = params->name[first + i];
    TypeId type = params->type[first + i];
    uint8_t mode = params->mode[first + i];
    bool hidden = has_max && i + 1 == count;
    // Aggregates in memory are never tracked: they are written in parts.
    int32_t out_slot = -1;
    if (!hidden && mode == front::kAccessOut && !is_memory_aggregate(c, type)) {
      out_slot = static_cast<int32_t>(c->out_count);
      if (!mem::push<uint32_t>(&c->out_params, static_cast<uint32_t>(local_count(c)))) {
        c->st->out_of_memory = 1;
        return 0;
      }
      c->out_count++;
    }
    bool by_address = passes_by_address(c, type, mode);
    uint32_t words = by_address ? 1 : type_words(c, type);
    bool is_float = !by_address && (type == sema::kTypeF32 || type == sema::kTypeF64);
    if (is_float) c->ir->float_uses++;
    for (uint32_t k = word; k < word + words; k++) {
      if (k >= 4) break;
      emit_param(c, is_float ? kFlagFloatWord : 0, k);
      c->ir->param_ops++;
    }
    IrVarIndex var = ir_new_var(c->ir, type, by_address ? 1 : 0, static_cast<int32_t>(16 + 8 * word));
    word += words;
    if (hidden) {
      // The depth travels as a variable only; it takes no name, so a local
      // called like the attribute stays free.
      depth = var;
      c->termination.depth_variable = static_cast<int32_t>(var);
      continue;
    }
    if (!declare_local(c, name, type, var, by_address ? 1 : 0, sema::kLocalParameter, mode, out_slot)) return 0;
  }
  if (has_max) emit_depth_guard(c, depth, fns->max[c->fn]);
  return out_bits_start(c) ? 1 : 0;
}

// The recursion-depth guard: traps unless depth < bound.
void emit_depth_guard(FnCtx* c, IrVarIndex depth, uint32_t bound) {
  IrLabel trap = ir_new_label(c->ir);
  IrLabel go = ir_new_label(c->ir);
  IrIndex d = emit_load_var(c, depth, sema::kTypeU32, 0);
  IrIndex b = emit_const(c, bound);
  IrIndex less = emit_cmp(c, Cond::Ult, d, b);
  emit_brf(c, less, trap);
  emit_jmp(c, go);
  emit_label(c, trap);
  emit_ud2(c, kUd2Bound);
  emit_label(c, go);
}

}  // namespace

// ---------------------------------------------------------------------------
// Blocks and the statement dispatch.

[[gnu::noinline]] int check_block(FnCtx* c, NodeIndex block) {
  sema::ScopeTables* scopes = &c->st->scopes;
  uint64_t locals = scopes->locals.length;
  uint64_t consts = scopes->local_consts.length;
  int32_t slots = c->frame_slots;
  uint64_t defer_mark = defer_count(c);
  int r = check_stmt_list(c, node_c_at(c, block));
  if (r == kStmtError) return kStmtError;
  if (!end_defer_scope(c, defer_mark, r == kStmtReachable)) return kStmtError;
  scopes->locals.length = locals;
  scopes->local_consts.length = consts;
  emit_scope(c, slots);
  return r;
}

namespace {
int check_stmt_node(FnCtx* c, NodeIndex node);
int check_unsupported_stmt(FnCtx* c, NodeIndex node);
int report_not_statement(FnCtx* c, NodeIndex node);
}  // namespace

int check_stmt(FnCtx* c, NodeIndex node) {
  if (code_kind(c) == CodeKind::Ir) return check_stmt_node(c, node);
  // On wasm a construct whose code comes later is reported at the innermost
  // statement or expression being checked when it is met.
  front::TokenIndex outer = c->wasm.construct_token;
  c->wasm.construct_token = node_tok(c, node);
  int r = check_stmt_node(c, node);
  c->wasm.construct_token = outer;
  return r;
}

namespace {

// As with expressions, the dispatch keeps no frame: every arm is a tail call
// and the arms are kept out of line.
int check_stmt_node(FnCtx* c, NodeIndex node) {
  NodeKind kind = node_kind_at(c, node);
  // A kind of another class is no StmtNode value: it leaves the switch for
  // the report.
  switch (front::as_stmt(kind)) {
    case StmtNode::LET:
      return check_var_decl(c, node);
    case StmtNode::LETMULTI:
    case StmtNode::ASSIGNMULTI:
    case StmtNode::VEC:
    case StmtNode::PAR:
    case StmtNode::WHEN:
    case StmtNode::ASM:
      return check_unsupported_stmt(c, node);
    case StmtNode::CONST:
      return check_const_decl(c, node);
    case StmtNode::RET:
      return check_ret(c, node);
    case StmtNode::BRK:
    case StmtNode::NXT:
      return check_loop_exit(c, node);
    case StmtNode::DEFER:
      return check_defer(c, node);
    case StmtNode::IF:
      return check_if(c, node);
    case StmtNode::FOR:
      return check_for(c, node);
    case StmtNode::MATCH:
      return check_match(c, node);
    case StmtNode::BLOCK:
      return check_block(c, node);
    case StmtNode::ASSIGN:
      return check_assign(c, node);
    case StmtNode::EXPR:
      return check_expr_statement(c, node);
  }
  return report_not_statement(c, node);
}

// The statements no code is made for yet; a `vec` or `par` body is first
// searched for a `defer`, which is refused on its own.
[[gnu::noinline]] int check_unsupported_stmt(FnCtx* c, NodeIndex node) {
  uint32_t at = node_tok(c, node);
  NodeKind kind = node_kind_at(c, node);
  if ((kind == NodeKind::VEC || kind == NodeKind::PAR) && !check_vec_par_body(c, node)) return kStmtError;
  switch (front::as_stmt(kind)) {
    case StmtNode::LETMULTI:
    case StmtNode::ASSIGNMULTI:
      return unsupported_at(c, at, mem::lit("several targets in one statement"));
    case StmtNode::VEC:
      return unsupported_at(c, at, mem::lit("`vec` loops"));
    case StmtNode::PAR:
      return unsupported_at(c, at, mem::lit("`par`"));
    case StmtNode::WHEN:
      return unsupported_at(c, at, mem::lit("`when`"));
    case StmtNode::ASM:
      return unsupported_at(c, at, mem::lit("`asm`"));
    case StmtNode::LET:
    case StmtNode::CONST:
    case StmtNode::RET:
    case StmtNode::BRK:
    case StmtNode::NXT:
    case StmtNode::DEFER:
    case StmtNode::IF:
    case StmtNode::FOR:
    case StmtNode::MATCH:
    case StmtNode::BLOCK:
    case StmtNode::ASSIGN:
    case StmtNode::EXPR:
      break;
  }
  return report_not_statement(c, node);
}

[[gnu::noinline]] int report_not_statement(FnCtx* c, NodeIndex node) {
  return error_at(c, node_tok(c, node), mem::lit("internal error: this is not a statement"));
}

}  // namespace

namespace {

// The statements of a block or loop body in order: 0 at the first that
// fails (later ones are not checked), else 1 when none of them exits.
// Statements after an exit are still checked; the end is not reachable
// once any of them exits.
int check_stmt_list(FnCtx* c, front::WordIndex list) {
  bool reachable = true;
  for (uint32_t i = 0; i < list_len(c, list); i++) {
    NodeIndex stmt = list_at(c, list, i);
    if (c->line_marks) note_statement_line(c, node_tok(c, stmt));
    int r = check_stmt(c, stmt);
    if (r == kStmtError) return kStmtError;
    if (r == kStmtUnreachable) reachable = false;
  }
  return reachable ? kStmtReachable : kStmtUnreachable;
}

// An expression statement must be a call.
[[gnu::noinline]] int check_expr_statement(FnCtx* c, NodeIndex node) {
  NodeIndex e = node_b_at(c, node);
  if (node_kind_at(c, e) != NodeKind::CALL) {
    return error_at(c, expr_position(c, e),
                    mem::lit("this expression does nothing; an expression statement must be a call"));
  }
  uint32_t t = check_expr(c, e, kNoValue);
  if (t == kNoValue) return kStmtError;
  emit_discard(c, t);
  return kStmtReachable;
}

// A `defer` anywhere inside the body of a `vec` or `par` statement is
// refused before the statement itself. The search follows the statement
// kinds that hold statements; its depth is bounded by the parser's nesting
// cap.
NodeIndex find_defer(const FnCtx* c, NodeIndex node) {
  if (node == 0) return 0;
  NodeKind kind = node_kind_at(c, node);
  if (kind == NodeKind::DEFER) return node;
  if (kind == NodeKind::IF || kind == NodeKind::WHEN) {
    NodeIndex found = find_defer(c, node_x(c, node, 0));
    return found != 0 ? found : find_defer(c, node_x(c, node, 1));
  }
  if (kind == NodeKind::FOR || kind == NodeKind::VEC) return find_defer(c, node_x(c, node, 0));
  if (kind == NodeKind::PAR) return find_defer(c, node_b_at(c, node));
  if (kind == NodeKind::MATCH) {
    front::WordIndex arms = node_x(c, node, 1);
    for (uint32_t i = 0; i < list_len(c, arms); i++) {
      NodeIndex found = find_defer(c, node_c_at(c, list_at(c, arms, i)));
      if (found != 0) return found;
    }
    return find_defer(c, node_x(c, node, 0));
  }
  if (kind == NodeKind::BLOCK) {
    front::WordIndex list = node_c_at(c, node);
    for (uint32_t i = 0; i < list_len(c, list); i++) {
      NodeIndex found = find_defer(c, list_at(c, list, i));
      if (found != 0) return found;
    }
  }
  // Expressions, declarations and the simple statements hold no statement.
  return 0;
}

bool check_vec_par_body(FnCtx* c, NodeIndex node) {
  NodeIndex body = node_kind_at(c, node) == NodeKind::PAR ? node_b_at(c, node) : node_x(c, node, 0);
  NodeIndex found = find_defer(c, body);
  if (found == 0) return true;
  error_at(c, node_tok(c, found), mem::lit("`defer` is not allowed inside a `vec` or `par` body"));
  return false;
}

}  // namespace

int reject_predeclared(FnCtx* c, uint32_t position, front::TokenIndex name_token) {
  uint8_t kind = sema::predeclared_kind(token_text_at(c, name_token));
  if (kind == sema::kNameFree) return 1;
  return name_error(c, name_token, sema::predeclared_message(kind), position);
}

// ---------------------------------------------------------------------------
// Declarations.

[[gnu::noinline]] int check_var_decl(FnCtx* c, NodeIndex node) {
  uint32_t at = node_tok(c, node);
  NodeIndex type_node = node_b_at(c, node);
  NodeIndex init = node_x(c, node, 0);
  uint32_t name = node_x(c, node, 1);
  if (!reject_predeclared(c, at, name)) return kStmtError;
  if (local_name_declared(c, name)) return name_error(c, name, mem::lit("` is already declared"), at);
  TypeId declared = kNoValue;
  if (type_node != 0) {
    declared = sema::resolve_declared_type(c->st, c->module, at, type_node);
    if (declared == sema::kNoType) return kStmtError;
  }
  TypeId t = declared;
  IrIndex value = 0;
  IrIndex high = 0;
  if (init != 0) {
    TypeId found = check_expr(c, init, declared);
    if (found == kNoValue) return kStmtError;
    if (found == sema::kTypeNul) {
      return error_at(c, node_tok(c, init), mem::lit("this call returns nothing, so there is no value to store"));
    }
    if (declared != kNoValue) {
      if (!convert_to_slot(c, init, declared, found)) return kStmtError;
    } else {
      t = found;
    }
    if (is_array_type(c, t)) return unsupported_at(c, at, mem::lit("initializing an array from another array"));
    if (type_kind_at(c, t) == sema::TypeKind::Soa) {
      return unsupported_at(c, at, mem::lit("initializing a `soa` array from another"));
    }
    value = c->cur;
    high = c->cur_hi;
  } else if (declared == kNoValue) {
    return name_error(c, name, mem::lit("` needs a type or an initial value"), at);
  }
  if (t == sema::kTypeNul) return error_at(c, at, mem::lit("a variable cannot have type `nul`"));
  if (code_kind(c) == CodeKind::Wasm) {
    uint32_t home = 0;
    uint8_t storage = 0;
    if (!wasmcode::wasm_place_variable(c, at, name, t, init != 0, &home, &storage)) return kStmtError;
    if (!declare_local(c, name, t, home, storage, sema::kLocalVariable, 0, -1)) return kStmtError;
    return kStmtReachable;
  }
  uint64_t slots = type_slots(c, t);
  if (!take_frame_slots(c, slots, at)) return kStmtError;
  IrVarIndex v = ir_new_var(c->ir, t, 0, 0);
  emit_var(c, static_cast<uint32_t>(slots), v);
  if (init == 0) {
    emit_zerov(c, static_cast<uint32_t>(slots), v);
  } else if (is_record_type(c, t)) {
    emit_copyv(c, static_cast<uint32_t>(type_size(c, t)), value, v);
  } else if (is_vector_or_mask_type(c, t)) {
    emit_vector_copy_in(c, t, value, v);
  } else {
    emit_store_var(c, v, t, value, type_words(c, t) == 2 ? high : 0);
  }
  // The name becomes visible only after its initialiser.
  if (!declare_local(c, name, t, v, 0, sema::kLocalVariable, 0, -1)) return kStmtError;
  return kStmtReachable;
}

[[gnu::noinline]] int check_const_decl(FnCtx* c, NodeIndex node) {
  uint32_t name = node_tok(c, node);
  if (!reject_predeclared(c, name, name)) return kStmtError;
  if (local_name_declared(c, name)) return name_error(c, name, mem::lit("` is already declared"), name);
  consts::ConstValue value{};
  if (!consts::eval_const_expr(c->st, c->module, node_b_at(c, node), consts::kNoEnum, &value)) {
    return kStmtError;
  }
  sema::LocalConst entry{name, value};
  return sema::scope_push_const(c->st, &c->st->scopes, entry) ? kStmtReachable : kStmtError;
}

// ---------------------------------------------------------------------------
// ret and if.

[[gnu::noinline]] int check_ret(FnCtx* c, NodeIndex node) {
  uint32_t at = node_tok(c, node);
  NodeIndex value = node_b_at(c, node);
  uint8_t flags = 0;
  uint32_t aux = 0;
  IrIndex x = 0;
  IrIndex y = 0;
  if (value != 0) {
    if (node_kind_at(c, value) == NodeKind::TUPLE) {
      return unsupported_at(c, at, mem::lit("multiple return values"));
    }
    if (c->result_type == sema::kTypeNul) {
      return name_error(c, c->name_token, mem::lit("` returns nothing; `ret` takes no value"), node_tok(c, value));
    }
    if (!check_expr_as(c, value, c->result_type)) return kStmtError;
    x = c->cur;
    y = type_words(c, c->result_type) == 2 ? c->cur_hi : 0;
    flags = kRetValue;
    if (c->result_type == sema::kTypeF32 || c->result_type == sema::kTypeF64) {
      flags |= kRetFloat;
      aux = c->result_type - sema::kTypeF16;
    }
  } else if (c->result_type != sema::kTypeNul) {
    msg_begin(c);
    msg_text(c, mem::lit("`"));
    msg_token(c, c->name_token);
    msg_text(c, mem::lit("` returns `"));
    msg_type(c, c->result_type);
    msg_text(c, mem::lit("`; `ret` needs a value"));
    msg_end(c, at);
    return kStmtError;
  }
  // The deferred calls run between the value and the ret: the value waits
  // in a variable of its own so that they cannot disturb it.
  // On wasm the value waits on the operand stack beneath the calls.
  bool keep = value != 0 && defer_count(c) != 0 && code_kind(c) == CodeKind::Ir;
  IrVarIndex kept = 0;
  if (keep) {
    if (!keep_in_variable(c, c->result_type, x, y, at, &kept)) return kStmtError;
  }
  if (!emit_defers(c, 0, false, static_cast<int64_t>(at))) return kStmtError;
  if (keep) {
    reload_variable(c, kept, c->result_type);
    x = c->cur;
    y = type_words(c, c->result_type) == 2 ? c->cur_hi : 0;
  }
  if (!check_out_params_assigned(c, at, false)) return kStmtError;
  emit_ret(c, flags, aux, x, y);
  return kStmtUnreachable;
}

[[gnu::noinline]] int check_if(FnCtx* c, NodeIndex node) {
  if (!check_condition(c, node_b_at(c, node))) return kStmtError;
  IrLabel skip = ir_new_label(c->ir);
  emit_if_open(c, skip);
  uint64_t before = out_bits_push(c);
  int then_end = check_block(c, node_x(c, node, 0));
  if (then_end == kStmtError) return kStmtError;
  // The current set goes back to the state before the branch; the saved
  // entry keeps the state at the end of the then block.
  out_bits_swap(c, before);
  NodeIndex else_part = node_x(c, node, 1);
  if (else_part == 0) {
    // What the then block assigned may not have happened.
    emit_if_close(c, false, false, skip, 0);
    out_bits_pop(c);
    return kStmtReachable;
  }
  // Label `done` is allocated but not placed when the then end is not
  // reachable (nothing jumps to it).
  IrLabel done = ir_new_label(c->ir);
  emit_if_else(c, then_end == kStmtReachable, skip, done);
  int else_end = check_stmt(c, else_part);
  if (else_end == kStmtError) return kStmtError;
  emit_if_close(c, true, then_end == kStmtReachable, skip, done);
  // Only the ends that are reached count; with neither reached, the state
  // is the else end's, which no path reaches either.
  if (then_end == kStmtReachable && else_end == kStmtReachable) {
    out_bits_and_from(c, before);
  } else if (then_end == kStmtReachable) {
    out_bits_restore(c, before);
  }
  out_bits_pop(c);
  return then_end == kStmtUnreachable && else_end == kStmtUnreachable ? kStmtUnreachable
                                                                      : kStmtReachable;
}

// ---------------------------------------------------------------------------
// Loops.
//
// A loop's code, by form (H head, X exit when the header fails, B break,
// N next, T the trap of @max; allocated in this order):
//   endless     label H, body, label N, jmp H, label B
//   range       rinit, label H, rcmp, jcc X, body, label N,
//               [..=: rcmp, jcc eq B], rinc, jmp H, label B, label X
//   condition   label H, cond, brf X, body, label N, jmp H, label B, label X
// With @max the head counts the passes (rcmp, jcc uge T, rinc) and
// label T, ud2 bound stands between the back jump and label B.

namespace {

// Word offsets of a loop-stack entry and of a defer entry.
enum LoopWord : uint32_t { kLoopBreak = 0, kLoopNext = 1, kLoopBrkCount = 2, kLoopDeferMark = 3 };
enum DeferWord : uint32_t { kDeferNode = 0, kDeferLocals = 1, kDeferConsts = 2, kDeferDone = 3 };

// Appends one entry of `n` words; false with the out-of-memory flag set.
bool push_entry(FnCtx* c, mem::Buffer* b, const uint32_t* words, uint64_t n) {
  if (!mem::buffer_reserve<uint32_t>(b, n)) {
    c->st->out_of_memory = 1;
    return false;
  }
  for (uint64_t k = 0; k < n; k++) *mem::at<uint32_t>(*b, b->length + k) = words[k];
  b->length += n;
  return true;
}

uint32_t* loop_top(FnCtx* c) { return mem::at<uint32_t>(c->loops, c->loops.length - kLoopEntryWords); }

uint32_t* defer_at(FnCtx* c, uint64_t i) { return mem::at<uint32_t>(c->defers, i * kDeferEntryWords); }

uint64_t defer_count(const FnCtx* c) { return c->defers.length / kDeferEntryWords; }

// How a FOR node iterates.
enum class LoopForm : uint8_t { Endless, Range, Condition };

struct LoopState {
  LoopForm form;
  // Range: `..=`, and the counter and limit variables.
  bool inclusive;
  IrVarIndex counter;
  IrVarIndex limit;
  // @max: its counter and limit variables.
  bool has_max;
  IrVarIndex max_counter;
  IrVarIndex max_limit;
  // Range: the type of the bounds.
  TypeId bound_type;
  // On wasm the variables above are wasm locals, and the loop is three
  // nested constructs: out (a block: brk), loop (the back branch) and body
  // (a block: nxt), named by their depths.
  uint32_t wasm_out;
  uint32_t wasm_loop;
  uint32_t wasm_body;
};

// On wasm: the @max test at the top of every pass: the pass after the
// limit traps.
void wasm_max_test(FnCtx* c, const LoopState* loop) {
  wasmcode::wasm_local_get(c, loop->max_counter);
  wasmcode::wasm_local_get(c, loop->max_limit);
  wasmcode::wasm_emit_op(c, 0x5a);
  wasmcode::wasm_block_begin(c, 0x04, wasmcode::kEmptyBlock);
  wasmcode::wasm_emit_trap(c);
  wasmcode::wasm_block_end(c);
  wasmcode::wasm_local_get(c, loop->max_counter);
  wasmcode::wasm_i64_const(c, 1);
  wasmcode::wasm_emit_op(c, 0x7c);
  wasmcode::wasm_local_set(c, loop->max_counter);
}

// On wasm: the end of a pass of a range loop: `..=` leaves at the last
// value before the index could wrap; then the index steps by 1.
void wasm_range_step(FnCtx* c, const LoopState* loop) {
  TypeId t = loop->bound_type;
  if (loop->inclusive) {
    wasmcode::wasm_local_get(c, loop->counter);
    wasmcode::wasm_local_get(c, loop->limit);
    wasmcode::wasm_int_compare(c, TokenKind::EqEq, t);
    wasmcode::wasm_branch(c, 0x0d, loop->wasm_out);
  }
  wasmcode::wasm_local_get(c, loop->counter);
  wasmcode::wasm_const_of_type(c, t, 1);
  wasmcode::wasm_emit_op(c, wasmcode::wasm_is_64bit_int(c, t) ? 0x7c : 0x6a);
  wasmcode::wasm_local_set(c, loop->counter);
}

// The IR end of a loop: the next label, the range step, the back jump, the
// @max trap and the break and exit labels.
void emit_loop_tail(FnCtx* c, const LoopState* loop, IrLabel head, IrLabel exit, IrLabel brk, IrLabel next,
                    IrLabel trap) {
  emit_label(c, next);
  if (loop->form == LoopForm::Range) {
    if (loop->inclusive) {
      // The last value ends the loop before the counter could wrap.
      emit_rcmp(c, loop->limit, loop->counter);
      emit_jcc(c, Cond::Eq, brk);
    }
    emit_rinc(c, loop->counter);
  }
  emit_jmp(c, head);
  if (loop->has_max) {
    emit_label(c, trap);
    emit_ud2(c, kUd2Bound);
  }
  emit_label(c, brk);
  if (loop->form != LoopForm::Endless) emit_label(c, exit);
}

// The range head: the counter from the start value, compared with the end
// value before every pass; the counter is a read-only local under the
// loop's name.
int check_range_head(FnCtx* c, NodeIndex node, IrLabel head, IrLabel exit, LoopState* loop) {
  uint32_t at = node_tok(c, node);
  NodeIndex range = node_b_at(c, node);
  front::TokenIndex name = node_x(c, node, 1);
  if (!is_range_expr(c, range)) {
    return unsupported_at(c, at, mem::lit("`for ... in` over anything but a range"));
  }
  if (!reject_predeclared(c, at + 1, name)) return kStmtError;
  if (local_name_declared(c, name)) return name_error(c, name, mem::lit("` is already declared"), at + 1);
  front::TokenIndex op_token = node_tok(c, range);
  TokenKind op = token_kind_at(c, op_token);
  bool done = false;
  TypeId t = check_binary_operands(c, op_token, op, node_b_at(c, range), node_c_at(c, range), kNoValue, &done);
  if (t == kNoValue) return kStmtError;
  IrIndex start = c->cur;
  IrIndex end = c->cur_hi;
  loop->inclusive = op == TokenKind::DotDotEq;
  loop->bound_type = t;
  if (code_kind(c) == CodeKind::Wasm) {
    // The index and end bound live in wasm locals; the variable is the
    // index.
    uint8_t vt = wasmcode::wasm_value_type(c, t);
    loop->limit = wasmcode::wasm_new_local(c, vt);
    loop->counter = wasmcode::wasm_new_local(c, vt);
    wasmcode::wasm_local_set(c, loop->limit);
    wasmcode::wasm_local_set(c, loop->counter);
    if (!declare_local(c, name, t, loop->counter, wasmcode::kStorageLocals, sema::kLocalRangeCounter, 0, -1)) {
      return kStmtError;
    }
    loop->wasm_loop = wasmcode::wasm_block_begin(c, 0x03, wasmcode::kEmptyBlock);
    wasmcode::wasm_local_get(c, loop->counter);
    wasmcode::wasm_local_get(c, loop->limit);
    wasmcode::wasm_int_compare(c, loop->inclusive ? TokenKind::Gt : TokenKind::GtEq, t);
    wasmcode::wasm_branch(c, 0x0d, loop->wasm_out);
    return kStmtReachable;
  }
  loop->counter = ir_new_var(c->ir, t, 0, 0);
  loop->limit = ir_new_var(c->ir, t, 0, 0);
  emit_rinit(c, loop->limit, start, end, loop->counter);
  if (!take_frame_slots(c, 2, at)) return kStmtError;
  if (!declare_local(c, name, t, loop->counter, 0, sema::kLocalRangeCounter, 0, -1)) return kStmtError;
  emit_label(c, head);
  emit_rcmp(c, loop->limit, loop->counter);
  bool is_signed = is_signed_integer_type(t);
  Cond cond = loop->inclusive ? (is_signed ? Cond::Gt : Cond::Ugt) : (is_signed ? Cond::Ge : Cond::Uge);
  emit_jcc(c, cond, exit);
  return kStmtReachable;
}

}  // namespace

int check_max_bound(FnCtx* c, NodeIndex bound, uint32_t position, IrVarIndex* limit, IrVarIndex* counter) {
  bool wasm = code_kind(c) == CodeKind::Wasm;
  IrIndex zero = wasm ? 0 : emit_const(c, 0);
  TypeId t = check_expr(c, bound, sema::kTypeU64);
  if (t == kNoValue) return 0;
  if (!is_integer_type(t)) {
    return error_at(c, position, mem::lit("`@max` takes one integer, the most times the body may run"));
  }
  if (is_signed_integer_type(t)) {
    return error_at(c, position,
                    mem::lit("`@max` takes an unsigned integer; convert a signed limit with `u64(...)` once it "
                             "cannot be negative"));
  }
  if (wasm) {
    // Two i64 locals: the limit, evaluated once, and the pass counter.
    wasmcode::wasm_convert_int(c, t, sema::kTypeU64);
    *limit = wasmcode::wasm_new_local(c, wasmcode::kI64);
    *counter = wasmcode::wasm_new_local(c, wasmcode::kI64);
    wasmcode::wasm_local_set(c, *limit);
    wasmcode::wasm_i64_const(c, 0);
    wasmcode::wasm_local_set(c, *counter);
    return 1;
  }
  *limit = ir_new_var(c->ir, sema::kTypeU64, 0, 0);
  *counter = ir_new_var(c->ir, sema::kTypeU64, 0, 0);
  emit_rinit(c, *limit, zero, c->cur, *counter);
  return take_frame_slots(c, 2, position) ? 1 : 0;
}

[[gnu::noinline]] int check_for(FnCtx* c, NodeIndex node) {
  sema::CompileState* st = c->st;
  front::WordIndex attrs = node_x(c, node, 2);
  sema::LoopMax max{};
  if (attrs != 0) {
    if (!sema::parse_loop_max(st, c->module, node, &max)) return kStmtError;
  } else if (st->options.report_ends) {
    // Before the header and body are checked, so that the local stack
    // holds exactly the names visible at the loop.
    sema::check_loop_bound(st, c->module, c->decl_node, node, &c->termination);
  }
  sema::ScopeTables* scopes = &st->scopes;
  uint64_t locals = scopes->locals.length;
  uint64_t consts = scopes->local_consts.length;
  int32_t slots = c->frame_slots;
  IrLabel head = ir_new_label(c->ir);
  IrLabel exit = ir_new_label(c->ir);
  IrLabel brk = ir_new_label(c->ir);
  IrLabel next = ir_new_label(c->ir);
  IrLabel trap = ir_new_label(c->ir);
  NodeIndex header = node_b_at(c, node);
  LoopState loop{};
  loop.form = node_x(c, node, 1) != 0 ? LoopForm::Range : header != 0 ? LoopForm::Condition : LoopForm::Endless;
  loop.has_max = attrs != 0;
  bool wasm = code_kind(c) == CodeKind::Wasm;
  if (wasm) loop.wasm_out = wasmcode::wasm_block_begin(c, 0x02, wasmcode::kEmptyBlock);
  if (loop.has_max && !check_max_bound(c, max.limit, max.position, &loop.max_limit, &loop.max_counter)) {
    return kStmtError;
  }
  // The wasm loop construct opens at the head (a range loop opens it after
  // its bounds).
  if (wasm && loop.form != LoopForm::Range) loop.wasm_loop = wasmcode::wasm_block_begin(c, 0x03, wasmcode::kEmptyBlock);
  switch (loop.form) {
    case LoopForm::Endless:
      if (!wasm) emit_label(c, head);
      break;
    case LoopForm::Range:
      if (!check_range_head(c, node, head, exit, &loop)) return kStmtError;
      break;
    case LoopForm::Condition: {
      if (!wasm) emit_label(c, head);
      // A call in the condition runs on every pass: it counts as a call
      // inside a loop.
      c->loop_cond_depth++;
      int ok = check_condition(c, header);
      c->loop_cond_depth--;
      if (!ok) return kStmtError;
      if (wasm) {
        wasmcode::wasm_emit_op(c, 0x45);
        wasmcode::wasm_branch(c, 0x0d, loop.wasm_out);
      } else {
        emit_brf(c, c->cur, exit);
      }
      break;
    }
  }
  if (loop.has_max && wasm) {
    wasm_max_test(c, &loop);
  } else if (loop.has_max) {
    // Every pass through the head counts; the pass after the limit traps.
    emit_rcmp(c, loop.max_limit, loop.max_counter);
    emit_jcc(c, Cond::Uge, trap);
    emit_rinc(c, loop.max_counter);
  }
  uint64_t entry_bits = out_bits_push(c);
  uint64_t defer_mark = defer_count(c);
  if (wasm) loop.wasm_body = wasmcode::wasm_block_begin(c, 0x02, wasmcode::kEmptyBlock);
  // brk and nxt jump to IR labels, or branch to the wasm out and body
  // constructs.
  const uint32_t entry[kLoopEntryWords] = {wasm ? loop.wasm_out : brk, wasm ? loop.wasm_body : next, 0,
                                           static_cast<uint32_t>(defer_mark)};
  if (!push_entry(c, &c->loops, entry, kLoopEntryWords)) return kStmtError;
  // The body's statements belong to the loop's scope: its names and slots
  // end with the loop.
  int body_end = check_stmt_list(c, node_c_at(c, node_x(c, node, 0)));
  if (body_end == kStmtError) return kStmtError;
  if (!end_defer_scope(c, defer_mark, body_end == kStmtReachable)) return kStmtError;
  uint32_t brk_count = loop_top(c)[kLoopBrkCount];
  c->loops.length -= kLoopEntryWords;
  // Whatever the body assigned may not have happened: a loop's assignments
  // never count after it.
  out_bits_restore(c, entry_bits);
  out_bits_pop(c);
  if (wasm) {
    wasmcode::wasm_block_end(c);
    if (loop.form == LoopForm::Range) wasm_range_step(c, &loop);
    wasmcode::wasm_branch(c, 0x0c, loop.wasm_loop);
    wasmcode::wasm_block_end(c);
    wasmcode::wasm_block_end(c);
  } else {
    emit_loop_tail(c, &loop, head, exit, brk, next, trap);
  }
  scopes->locals.length = locals;
  scopes->local_consts.length = consts;
  emit_scope(c, slots);
  // Only an endless loop that no brk leaves ends nothing after it.
  return loop.form != LoopForm::Endless || brk_count != 0 ? kStmtReachable : kStmtUnreachable;
}

namespace {

// `brk` and `nxt`: the deferred calls inside the loop run first.
[[gnu::noinline]] int check_loop_exit(FnCtx* c, NodeIndex node) {
  uint32_t at = node_tok(c, node);
  bool is_brk = node_kind_at(c, node) == NodeKind::BRK;
  if (c->loops.length == 0) {
    return error_at(c, at, is_brk ? mem::lit("`brk` outside a loop") : mem::lit("`nxt` outside a loop"));
  }
  if (!emit_defers(c, loop_top(c)[kLoopDeferMark], false, static_cast<int64_t>(at))) return kStmtError;
  uint32_t* loop = loop_top(c);
  if (is_brk) {
    emit_loop_jump(c, loop[kLoopBreak]);
    loop[kLoopBrkCount]++;
  } else {
    emit_loop_jump(c, loop[kLoopNext]);
  }
  return kStmtUnreachable;
}

}  // namespace

// ---------------------------------------------------------------------------
// Deferred calls.
//
// A `defer` emits nothing where it stands; every exit path emits the
// deferred calls of the blocks it leaves, newest first: `ret` all of the
// function's, `brk` and `nxt` those inside the loop, a block's end those of
// the block. Each emission checks the call again, with the names that were
// visible at its `defer`.

[[gnu::noinline]] int check_defer(FnCtx* c, NodeIndex node) {
  NodeIndex stmt = node_b_at(c, node);
  if (node_kind_at(c, stmt) != NodeKind::EXPR || node_kind_at(c, node_b_at(c, stmt)) != NodeKind::CALL) {
    return error_at(c, node_tok(c, node), mem::lit("`defer` takes a call, as in `defer close(wr f);`"));
  }
  sema::ScopeTables* scopes = &c->st->scopes;
  const uint32_t entry[kDeferEntryWords] = {node, static_cast<uint32_t>(scopes->locals.length),
                                            static_cast<uint32_t>(scopes->local_consts.length), 0};
  return push_entry(c, &c->defers, entry, kDeferEntryWords) ? kStmtReachable : kStmtError;
}

int emit_defers(FnCtx* c, uint64_t mark, bool skip_done, int64_t position) {
  // Line marks (the statement lines of the deferred calls and of the exit
  // at `position`) have no table to go to yet.
  (void)position;
  sema::ScopeTables* scopes = &c->st->scopes;
  uint64_t locals = scopes->locals.length;
  uint64_t consts = scopes->local_consts.length;
  int ok = 1;
  for (uint64_t i = defer_count(c); i > mark; i--) {
    uint32_t* entry = defer_at(c, i - 1);
    if (skip_done && entry[kDeferDone] != 0) continue;
    entry[kDeferDone] = 1;
    NodeIndex call = node_b_at(c, node_b_at(c, entry[kDeferNode]));
    // The names declared after the `defer` are out of sight of its call;
    // the entries stay in the stacks and come back with the old heights.
    scopes->locals.length = entry[kDeferLocals];
    scopes->local_consts.length = entry[kDeferConsts];
    if (check_expr(c, call, kNoValue) == kNoValue) {
      ok = 0;
      break;
    }
  }
  scopes->locals.length = locals;
  scopes->local_consts.length = consts;
  return ok;
}

int end_defer_scope(FnCtx* c, uint64_t mark, bool end_reachable) {
  // At an unreachable end only the calls no exit emitted are checked (into
  // code nothing reaches), so that every deferred call is checked once.
  int ok = emit_defers(c, mark, !end_reachable, -1);
  c->defers.length = mark * kDeferEntryWords;
  return ok;
}

// ---------------------------------------------------------------------------
// Assignment.

[[gnu::noinline]] int check_assign(FnCtx* c, NodeIndex node) {
  NodeIndex place = node_b_at(c, node);
  NodeKind kind = node_kind_at(c, place);
  if (kind == NodeKind::IDENT) return check_assign_local(c, node, node_tok(c, place));
  if (kind == NodeKind::INDEX || kind == NodeKind::FIELD ||
      (kind == NodeKind::UNARY && token_kind_at(c, node_tok(c, place)) == TokenKind::Star)) {
    return check_assign_target(c, node);
  }
  return error_at(c, node_tok(c, place),
                  mem::lit("the left side of an assignment must be a variable, an element, a field or a dereference"));
}

namespace {

bool is_compound(TokenKind op) { return op != TokenKind::Eq; }

// The folding kind of a numeric type: its ScalarKind for integers, 16 plus
// the format for floats.
uint8_t fold_kind_of(TypeId t) {
  if (is_float_type(t)) return static_cast<uint8_t>(consts::kFoldF16 + (t - sema::kTypeF16));
  return static_cast<uint8_t>(t - sema::kTypeI8);
}

int check_assign_local(FnCtx* c, NodeIndex node, uint32_t name) {
  front::TokenIndex op_token = node_tok(c, node);
  TokenKind op = token_kind_at(c, op_token);
  int32_t index = lookup_local(c, name);
  if (index < 0) {
    sema::NameRef ref{};
    uint8_t found = sema::resolve_name(c->st, c->module, name, &ref);
    if (found == sema::kResolveReported) return kStmtError;
    if (found == sema::kResolveOk && ref.kind == sema::kNameConst) {
      return error_text_token_text(c, mem::lit("constant `"), name, mem::lit("` cannot be assigned"), name);
    }
    return error_text_token_text(c, mem::lit("unknown name `"), name, mem::lit("`"), name);
  }
  const sema::LocalSym sym = *local_sym_at(c, static_cast<uint32_t>(index));
  uint8_t access = local_kind(c, static_cast<uint32_t>(index));
  if (access == 1) {
    return error_text_token_text(c, mem::lit("loop variable `"), name, mem::lit("` is read-only"), name);
  }
  if (access == 2) {
    return error_text_token_text(c, mem::lit("parameter `"), name, mem::lit("` is read-only"), name);
  }
  TypeId t = sym.type;
  if (sym.kind == sema::kLocalParameter && sym.mode == front::kAccessWr && is_slice_type(c, t)) {
    return error_text_token_text(c, mem::lit("slice parameter `"), name,
                                 mem::lit("` cannot be reassigned; assign its elements"), name);
  }
  if (is_array_type(c, t)) return unsupported_at(c, op_token, mem::lit("assigning a whole array"));
  if (type_kind_at(c, t) == sema::TypeKind::Soa) {
    return unsupported_at(c, op_token, mem::lit("assigning a whole `soa` array"));
  }
  // Records, vectors and masks are assigned through their address (places).
  if (is_record_type(c, t) || is_vector_or_mask_type(c, t)) return check_assign_target(c, node);
  if (!check_compound_operator(c, op_token, op_token, t)) return kStmtError;
  // A compound operator reads the old value.
  if (is_compound(op) && !check_out_param_read(c, static_cast<uint32_t>(index), name)) return kStmtError;
  NodeIndex value_node = node_c_at(c, node);
  TypeId value_type = is_compound(op) && is_pointer_type(c, t) ? sema::kTypeUsz : t;
  // The IR reads the old value after the right side. On wasm the operands
  // must stand in order on the stack: a right side without effects lets the
  // old value be read first; any other is kept in a scratch local.
  bool wasm = code_kind(c) == CodeKind::Wasm;
  bool old_first = wasm && is_compound(op) && wasmcode::expr_is_simple(c, value_node);
  if (old_first) emit_local_value(c, &sym, 0);
  if (!check_expr_as(c, value_node, value_type)) return kStmtError;
  IrIndex value = c->cur;
  IrIndex high = c->cur_hi;
  if ((op == TokenKind::SlashEq || op == TokenKind::PercentEq) && is_numeric_type(t) &&
      consts::check_const_divisor(c->st, c->module, op_token, static_cast<uint8_t>(op), value_node,
                                  fold_kind_of(t))) {
    return kStmtError;
  }
  if (is_compound(op)) {
    IrIndex old_value = 0;
    if (!wasm) {
      old_value = emit_load_var(c, sym.variable, t, kFlagKeepPrevious);
    } else if (!old_first) {
      uint8_t vt = wasmcode::wasm_value_type(c, value_type);
      wasmcode::WasmLocal kept = wasmcode::wasm_take_local(c, vt);
      wasmcode::wasm_local_set(c, kept);
      emit_local_value(c, &sym, 0);
      wasmcode::wasm_local_get(c, kept);
      wasmcode::wasm_free_local(c, vt, kept);
    }
    emit_compound_op(c, op, t, old_value, value);
    value = c->cur;
    high = 0;
  }
  emit_store_local(c, &sym, value, type_words(c, t) == 2 ? high : 0);
  if (sym.out_slot >= 0) out_bit_set(c, static_cast<uint32_t>(sym.out_slot));
  return kStmtReachable;
}


}  // namespace

int check_compound_operator(FnCtx* c, front::TokenIndex op_token, uint32_t position, TypeId type) {
  TokenKind op = token_kind_at(c, op_token);
  if (op == TokenKind::Eq || is_integer_type(type)) return 1;
  bool additive = op == TokenKind::PlusEq || op == TokenKind::MinusEq;
  bool arithmetic = additive || op == TokenKind::StarEq || op == TokenKind::SlashEq;
  if (arithmetic && is_float_type(type)) return 1;
  bool pointer = is_pointer_type(c, type);
  TypeId pointee = pointer ? type_element(c, type) : 0;
  if (additive && pointer && pointee != sema::kTypeNul) {
    bool agnostic = is_vector_or_mask_type(c, pointee) && sema::type_b(c->st, pointee) == 0;
    if (!agnostic) return 1;
    msg_begin(c);
    msg_operator_type(c, op_token, type);
    msg_text(c, mem::lit(": its elements have no size a program can use, their lane count is not a constant"));
    msg_end(c, position);
    return 0;
  }
  msg_begin(c);
  msg_operator_type(c, op_token, type);
  if (additive && pointer) msg_text(c, mem::lit("; `cast` it to a typed pointer first"));
  msg_end(c, position);
  return 0;
}

void emit_compound_op(FnCtx* c, TokenKind op, TypeId type, IrIndex old_value, IrIndex value) {
  TokenKind bin = compound_binary_op(op);
  if (is_pointer_type(c, type)) {
    uint32_t size = static_cast<uint32_t>(type_size(c, type_element(c, type)));
    c->cur = emit_pstep(c, op == TokenKind::MinusEq ? kFlagMinus : 0, old_value, value, size);
  } else if (type == sema::kTypeF16) {
    // Through f32 and back, like the binary operator.
    c->cur = old_value;
    c->cur_hi = value;
    f16_binary(c, bin);
  } else if (is_float_type(type)) {
    emit_fop(c, FloatOp::Arith, type - sema::kTypeF16, old_value, value, static_cast<uint32_t>(bin));
  } else {
    c->cur = emit_binop(c, bin, value_class(c, type), old_value, value, type - sema::kTypeI8);
  }
  c->cur_hi = 0;
}

}  // namespace check
