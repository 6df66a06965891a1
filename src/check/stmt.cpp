// Function bodies and statements.
//
// check_function is the road of one body: reset the context, lower the
// parameters to their `param` ops and variables, put the @max depth guard in
// front, check the body block, and end with `ret` when the end is reachable.
// Statements are checked in one walk that appends IR as it goes; the first
// failing statement of a block ends the block, and so on up to the function.
//
// Built here: blocks, `T x = e;` / `x := e;` / `T x;`, `x :: e;`, `ret`,
// `if`/`elif`/`else`, assignment to a local and compound assignment. Loops,
// `defer`, `match`, places (elements, fields, dereferences) and several
// targets in one statement report "not supported by the stage-0 backend
// yet: ..." until they are built, never a wrong IR.
#include "check/stmt.h"

#include "check/convert.h"
#include "check/expr.h"
#include "check/operators.h"
#include "consts/eval.h"
#include "front/node_walk.h"
#include "sema/compile_state.h"
#include "sema/diag.h"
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
  // A function whose signature failed was reported during collection.
  if (!st->decls.fns.ready[fn]) return false;
  NodeIndex body = node_x(c, c->decl_node, 4);
  if (body == 0) {
    error_at(c, c->name_token, mem::lit("internal error: an imported function has no body to check"));
    return false;
  }
  int ok = lower_params(c);
  int r = ok ? check_block(c, body) : kStmtError;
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
    } else {
      ir_push_op0(c->ir, IrOpcode::Ret, 0, 0, 0);
    }
  }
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
    if (mode == front::kAccessOut && !is_memory_aggregate(c, type)) {
      // Definite assignment of `out` parameters is not built yet; without it
      // a missing assignment would go unreported.
      return unsupported_at(c, name, mem::lit("`out` parameters of this type"));
    }
    bool by_address = passes_by_address(c, type, mode);
    uint32_t words = by_address ? 1 : type_words(c, type);
    bool is_float = !by_address && (type == sema::kTypeF32 || type == sema::kTypeF64);
    if (is_float) c->ir->float_uses++;
    for (uint32_t k = word; k < word + words; k++) {
      if (k >= 4) break;
      ir_push_op0(c->ir, IrOpcode::Param, is_float ? kFlagFloatWord : 0, 0, k);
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
    if (!declare_local(c, name, type, var, by_address ? 1 : 0, sema::kLocalParameter, mode, -1)) return 0;
  }
  if (has_max) emit_depth_guard(c, depth, fns->max[c->fn]);
  return 1;
}

// The recursion-depth guard: traps unless depth < bound.
void emit_depth_guard(FnCtx* c, IrVarIndex depth, uint32_t bound) {
  IrLabel trap = ir_new_label(c->ir);
  IrLabel go = ir_new_label(c->ir);
  IrIndex d = emit_load_var(c, depth, sema::kTypeU32, 0);
  IrIndex b = emit_const(c, bound);
  IrIndex less = ir_push_op3(c->ir, IrOpcode::Cmp, cmp_flags(Cond::Ult), 0, d, b, 0, 0);
  ir_push_op1(c->ir, IrOpcode::Brf, 0, 0, less, trap);
  emit_jmp(c, go);
  emit_label(c, trap);
  ir_push_op0(c->ir, IrOpcode::Ud2, kUd2Bound, 0, 0);
  emit_label(c, go);
}

}  // namespace

// ---------------------------------------------------------------------------
// Blocks and the statement dispatch.

int check_block(FnCtx* c, NodeIndex block) {
  sema::ScopeTables* scopes = &c->st->scopes;
  uint64_t locals = scopes->locals.length;
  uint64_t consts = scopes->local_consts.length;
  int32_t slots = c->frame_slots;
  front::WordIndex list = node_c_at(c, block);
  bool reachable = true;
  for (uint32_t i = 0; i < list_len(c, list); i++) {
    int r = check_stmt(c, list_at(c, list, i));
    if (r == kStmtError) return kStmtError;
    // Statements after an exit are still checked; the block's end is not
    // reachable once any of them exits.
    if (r == kStmtUnreachable) reachable = false;
  }
  scopes->locals.length = locals;
  scopes->local_consts.length = consts;
  emit_scope(c, slots);
  return reachable ? kStmtReachable : kStmtUnreachable;
}

int check_stmt(FnCtx* c, NodeIndex node) {
  uint32_t at = node_tok(c, node);
  NodeKind kind = node_kind_at(c, node);
  if (front::node_class(kind) == front::NodeClass::Stmt) {
    switch (front::as_stmt(kind)) {
      case StmtNode::LET:
        return check_var_decl(c, node);
      case StmtNode::LETMULTI:
      case StmtNode::ASSIGNMULTI:
        return unsupported_at(c, at, mem::lit("several targets in one statement"));
      case StmtNode::CONST:
        return check_const_decl(c, node);
      case StmtNode::RET:
        return check_ret(c, node);
      // No loop is built yet, so every brk and nxt stands outside one.
      case StmtNode::BRK:
        return error_at(c, at, mem::lit("`brk` outside a loop"));
      case StmtNode::NXT:
        return error_at(c, at, mem::lit("`nxt` outside a loop"));
      case StmtNode::DEFER:
        return unsupported_at(c, at, mem::lit("`defer`"));
      case StmtNode::IF:
        return check_if(c, node);
      case StmtNode::FOR:
        return unsupported_at(c, at, mem::lit("`for` loops"));
      case StmtNode::VEC:
        if (!check_vec_par_body(c, node)) return kStmtError;
        return unsupported_at(c, at, mem::lit("`vec` loops"));
      case StmtNode::PAR:
        if (!check_vec_par_body(c, node)) return kStmtError;
        return unsupported_at(c, at, mem::lit("`par`"));
      case StmtNode::MATCH:
        return unsupported_at(c, at, mem::lit("`match`"));
      case StmtNode::WHEN:
        return unsupported_at(c, at, mem::lit("`when`"));
      case StmtNode::ASM:
        return unsupported_at(c, at, mem::lit("`asm`"));
      case StmtNode::BLOCK:
        return check_block(c, node);
      case StmtNode::ASSIGN:
        return check_assign(c, node);
      case StmtNode::EXPR:
        return check_expr_statement(c, node);
    }
  }
  return error_at(c, at, mem::lit("internal error: this is not a statement"));
}

namespace {

// An expression statement must be a call.
int check_expr_statement(FnCtx* c, NodeIndex node) {
  NodeIndex e = node_b_at(c, node);
  if (node_kind_at(c, e) != NodeKind::CALL) {
    return error_at(c, expr_position(c, e),
                    mem::lit("this expression does nothing; an expression statement must be a call"));
  }
  return check_expr(c, e, kNoValue) == kNoValue ? kStmtError : kStmtReachable;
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

int check_var_decl(FnCtx* c, NodeIndex node) {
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
      return error_at(c, expr_position(c, init),
                      mem::lit("this call returns nothing, so there is no value to store"));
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
  if (init != 0 && is_vector_or_mask_type(c, t)) {
    return unsupported_at(c, at, mem::lit("initializing a vector variable"));
  }
  uint64_t slots = type_slots(c, t);
  if (!take_frame_slots(c, slots, at)) return kStmtError;
  IrVarIndex v = ir_new_var(c->ir, t, 0, 0);
  ir_push_op0(c->ir, IrOpcode::Var, 0, static_cast<uint32_t>(slots), v);
  if (init == 0) {
    ir_push_op0(c->ir, IrOpcode::Zerov, 0, static_cast<uint32_t>(slots), v);
  } else if (is_record_type(c, t)) {
    ir_push_op1(c->ir, IrOpcode::Copyv, 0, static_cast<uint32_t>(type_size(c, t)), value, v);
  } else {
    emit_store_var(c, v, t, value, type_words(c, t) == 2 ? high : 0);
  }
  // The name becomes visible only after its initialiser.
  if (!declare_local(c, name, t, v, 0, sema::kLocalVariable, 0, -1)) return kStmtError;
  return kStmtReachable;
}

int check_const_decl(FnCtx* c, NodeIndex node) {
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

int check_ret(FnCtx* c, NodeIndex node) {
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
      return name_error(c, c->name_token, mem::lit("` returns nothing; `ret` takes no value"),
                        expr_position(c, value));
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
  ir_push_op3(c->ir, IrOpcode::Ret, flags, aux, x, y, 0, 0);
  return kStmtUnreachable;
}

int check_if(FnCtx* c, NodeIndex node) {
  if (!check_condition(c, node_b_at(c, node))) return kStmtError;
  IrLabel skip = ir_new_label(c->ir);
  ir_push_op1(c->ir, IrOpcode::Brf, 0, 0, c->cur, skip);
  int then_end = check_block(c, node_x(c, node, 0));
  if (then_end == kStmtError) return kStmtError;
  NodeIndex else_part = node_x(c, node, 1);
  if (else_part == 0) {
    emit_label(c, skip);
    return kStmtReachable;
  }
  // Label `done` is allocated but not placed when the then end is not
  // reachable (nothing jumps to it).
  IrLabel done = ir_new_label(c->ir);
  if (then_end == kStmtReachable) emit_jmp(c, done);
  emit_label(c, skip);
  int else_end = check_stmt(c, else_part);
  if (else_end == kStmtError) return kStmtError;
  if (then_end == kStmtReachable) emit_label(c, done);
  return then_end == kStmtUnreachable && else_end == kStmtUnreachable ? kStmtUnreachable
                                                                      : kStmtReachable;
}

// ---------------------------------------------------------------------------
// Assignment.

int check_assign(FnCtx* c, NodeIndex node) {
  NodeIndex place = node_b_at(c, node);
  NodeKind kind = node_kind_at(c, place);
  if (kind == NodeKind::IDENT) return check_assign_local(c, node, node_tok(c, place));
  if (kind == NodeKind::INDEX || kind == NodeKind::FIELD ||
      (kind == NodeKind::UNARY && token_kind_at(c, node_tok(c, place)) == TokenKind::Star)) {
    return check_assign_target(c, node);
  }
  return error_at(c, expr_position(c, place),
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
  if (is_compound(op) && t == sema::kTypeF16) {
    return unsupported_at(c, op_token, mem::lit("compound assignment on `f16`"));
  }
  NodeIndex value_node = node_c_at(c, node);
  TypeId value_type = is_compound(op) && is_pointer_type(c, t) ? sema::kTypeUsz : t;
  if (!check_expr_as(c, value_node, value_type)) return kStmtError;
  IrIndex value = c->cur;
  IrIndex high = c->cur_hi;
  if ((op == TokenKind::SlashEq || op == TokenKind::PercentEq) && is_numeric_type(t) &&
      consts::check_const_divisor(c->st, c->module, op_token, static_cast<uint8_t>(op), value_node,
                                  fold_kind_of(t))) {
    return kStmtError;
  }
  if (is_compound(op)) {
    IrIndex old_value = emit_load_var(c, sym.variable, t, kFlagKeepPrevious);
    emit_compound_op(c, op, t, old_value, value);
    value = c->cur;
    high = 0;
  }
  emit_store_var(c, sym.variable, t, value, type_words(c, t) == 2 ? high : 0);
  return kStmtReachable;
}

// The binary operator of a compound assignment operator.
TokenKind binary_of(TokenKind op) {
  struct Row {
    TokenKind compound;
    TokenKind binary;
  };
  static constexpr Row kRows[] = {
      {TokenKind::PlusEq, TokenKind::Plus},       {TokenKind::MinusEq, TokenKind::Minus},
      {TokenKind::StarEq, TokenKind::Star},       {TokenKind::SlashEq, TokenKind::Slash},
      {TokenKind::PercentEq, TokenKind::Percent}, {TokenKind::AmpEq, TokenKind::Amp},
      {TokenKind::PipeEq, TokenKind::Pipe},       {TokenKind::CaretEq, TokenKind::Caret},
      {TokenKind::ShlEq, TokenKind::Shl},         {TokenKind::ShrEq, TokenKind::Shr},
  };
  for (const Row& row : kRows) {
    if (row.compound == op) return row.binary;
  }
  return op;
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
  TokenKind bin = binary_of(op);
  if (is_pointer_type(c, type)) {
    uint32_t size = static_cast<uint32_t>(type_size(c, type_element(c, type)));
    c->cur = ir_push_op3(c->ir, IrOpcode::Pstep, op == TokenKind::MinusEq ? kFlagMinus : 0, 0,
                         old_value, value, 0, size);
  } else if (is_float_type(type)) {
    emit_fop(c, FloatOp::Arith, type - sema::kTypeF16, old_value, value, static_cast<uint32_t>(bin));
  } else {
    c->cur = ir_push_op3(c->ir, IrOpcode::Bin, static_cast<uint8_t>(bin), value_class(c, type),
                         old_value, value, 0, type - sema::kTypeI8);
  }
  c->cur_hi = 0;
}

}  // namespace check
