// Operators. check_binary is entered once per BINARY node, and each one
// needs the type-only type of its left operand; on a left-deep chain
// (`a + b + c + ...`, as deep as the parser allows) asking expr_type afresh
// at every level would walk the whole remaining chain each time, quadratic
// in its length. So the outermost node of a chain works the left operands'
// types out once, bottom-up (a Spine), and the levels below read them.
#include "check/operators.h"

#include "check/convert.h"
#include "check/expr.h"
#include "check/f16.h"
#include "check/infer.h"
#include "check/literals.h"
#include "check/outparams.h"
#include "check/vec_ops.h"
#include "consts/eval.h"
#include "consts/fold.h"
#include "exact/int128.h"
#include "exact/softfloat.h"
#include "sema/compile_state.h"
#include "sema/diag.h"
#include "sema/scalar.h"
#include "sema/vector.h"

namespace check {

using front::NodeKind;
using front::TokenKind;

namespace {

// The left spine of a chain of binary operators: nodes[0] is the node being
// checked and nodes[i + 1] the left operand of nodes[i]; left_types[i] is
// the type-only type of the left operand of nodes[i].
struct Spine;

// What constant folding makes of one arithmetic level of a chain, handed
// to the level above, whose left operand it is. Folding a chain's left
// operand afresh at every level would cost its whole depth each time (and
// the folder's own kind lookups are linear again), so the infinity check
// of float constants takes the left operand's fold from here.
struct FoldCarry {
  uint32_t level;     // the spine index described; kNoLevel when none
  uint8_t kind;       // the FoldKind the fold was made in
  uint8_t own_kind;   // consts::const_type_of of the node
  bool folded;        // fold_const_expr of the node in `kind` succeeds ...
  uint64_t bits;      // ... with this pattern
};
constexpr uint32_t kNoLevel = 0xffffffff;

struct Spine {
  const NodeIndex* nodes;
  const uint32_t* left_types;
  uint32_t count;
  FoldCarry* carry;
};

// A chain from source is never longer than the parser's nesting cap (each
// operator of a chain holds one level), so its spine lives on the checker's
// stack: 2 KiB per chain being checked, and chains nest only through
// parentheses, at most half the cap deep. Longer chains (tree streams allow
// 1,024 levels) take a Buffer released when the chain is done.
constexpr uint32_t kSpineOnStack = front::kMaxParseDepth;

bool is_comparison(TokenKind op) { return binary_class(op) == BinaryClass::Comparison; }

bool is_arith_or_bits(TokenKind op) { return binary_class(op) == BinaryClass::Arithmetic; }

bool is_float_arith(TokenKind op) {
  return op == TokenKind::Plus || op == TokenKind::Minus || op == TokenKind::Star ||
         op == TokenKind::Slash;
}

// The x86 condition of a comparison operator, signed or unsigned.
Cond comparison_cond(TokenKind op, bool is_signed) {
  if (op == TokenKind::EqEq) return Cond::Eq;
  if (op == TokenKind::BangEq) return Cond::Ne;
  if (op == TokenKind::Lt) return is_signed ? Cond::Lt : Cond::Ult;
  if (op == TokenKind::LtEq) return is_signed ? Cond::Le : Cond::Ule;
  if (op == TokenKind::Gt) return is_signed ? Cond::Gt : Cond::Ugt;
  return is_signed ? Cond::Ge : Cond::Uge;
}


// A value read from storage (a variable, a field, a dereference) comes from
// an expression that is no constant, so constant folding of it must fail.
bool reads_storage(const FnCtx* c, IrIndex v) {
  IrOpcode op = ir_opcode(c->ir, v);
  return op == IrOpcode::Ldv || op == IrOpcode::Load;
}

uint32_t check_binary_at(FnCtx* c, NodeIndex node, uint32_t expected, const Spine* spine,
                         uint32_t i);

// A float literal node that the check accepted as `type`: its pattern.
bool checked_float_node(FnCtx* c, NodeIndex node, TypeId type, uint64_t* bits) {
  return node_kind_at(c, node) == NodeKind::FLOAT && checked_float_literal(c, node_tok(c, node), type, bits);
}

// A literal operand that the check accepted as `type` and whose value is not
// zero (a literal on its own is never a negative zero). An integer literal
// that checked is zero exactly when every digit after its base prefix (as
// consts::parse_int_literal reads it) is.
bool nonzero_literal(FnCtx* c, NodeIndex node, TypeId type) {
  NodeKind k = node_kind_at(c, node);
  if (k == NodeKind::INT) {
    mem::Bytes text = token_text_at(c, node_tok(c, node));
    uint64_t i = 0;
    if (text.len >= 2 && text.ptr[0] == '0' && (text.ptr[1] == 'x' || text.ptr[1] == 'b')) i = 2;
    for (; i < text.len; i++) {
      if (text.ptr[i] != '0' && text.ptr[i] != '_') return true;
    }
    return false;
  }
  uint64_t bits = 0;
  return checked_float_node(c, node, type, &bits) && bits != 0;
}

// consts::fold_const_expr of an operand in the float FoldKind `kind`: its
// success and pattern. A float literal that the check accepted in that
// format folds to what the check read (the folder parses the same text the
// same way, and a text finite in some format is finite as an `f64`).
bool fold_float_operand(FnCtx* c, NodeIndex node, uint8_t kind, uint64_t* bits) {
  TypeId type = kind - consts::kFoldF16 + sema::kTypeF16;
  if (checked_float_node(c, node, type, bits)) return true;
  if (node_kind_at(c, node) == NodeKind::IDENT && lookup_local(c, node_tok(c, node)) < 0) {
    // A name folds to its constant's value (the folder's evaluator asks the
    // same question, without the context's name caches); a float literal
    // constant's text was parsed by the check of this operand.
    consts::ConstValue v;
    if (global_name_const_value(c, node, &v) != consts::kNameConstant) {
      *bits = 0;
      return false;
    }
    if (v.kind == consts::kConstFloatLiteral &&
        checked_float_text(c, static_cast<uint32_t>(v.hi), static_cast<uint32_t>(v.lo), type, bits)) {
      if (v.int_kind) *bits = consts::sf_negate(*bits, kind - consts::kFoldF16);
      return true;
    }
    consts::FoldedConst f;
    bool ok = consts::fold_const_value(c->st, v, kind, &f) != 0;
    *bits = f.bits;
    return ok;
  }
  consts::FoldedConst f;
  bool ok = consts::fold_const_expr(c->st, c->module, node, kind, &f) != 0;
  *bits = f.bits;
  return ok;
}

// The float half of consts::check_const_binary for `+ - * /` in a float
// FoldKind (the divisor half is asked separately): both operands fold and
// the operation on them is not finite. The operands are checked; the left
// value is the current value, the right one the high word. Records this
// level's own fold in the spine's carry.
bool constant_result_infinite(FnCtx* c, NodeIndex node, uint8_t kind, const Spine* spine, uint32_t i) {
  NodeIndex left = node_b_at(c, node);
  NodeIndex right = node_c_at(c, node);
  uint64_t rows = sema::diag_row_count(c->st);
  uint64_t text = sema::diag_text_length(c->st);
  bool l_ok = false;
  uint64_t l_bits = 0;
  uint8_t l_own = consts::kFoldUnknown;
  const FoldCarry* below = spine != nullptr ? spine->carry : nullptr;
  // A value read from storage (a variable, a field, a dereference) is no
  // constant: its fold fails, and need not be tried. Nor need the left
  // operand's when the right one is such a value: the operation cannot
  // fold either way.
  bool right_storage = reads_storage(c, c->cur_hi);
  if (below != nullptr && i + 1 < spine->count && below->level == i + 1 && below->kind == kind) {
    l_ok = below->folded;
    l_bits = below->bits;
    l_own = below->own_kind;
  } else {
    l_ok = !right_storage && !reads_storage(c, c->cur) && fold_float_operand(c, left, kind, &l_bits);
    // Only the spine's carry needs the operand's own kind.
    if (spine != nullptr) l_own = consts::const_type_of(c->st, c->module, left);
  }
  bool r_ok = false;
  uint64_t r_bits = 0;
  if (l_ok) r_ok = !right_storage && fold_float_operand(c, right, kind, &r_bits);
  uint64_t bits = 0;
  uint32_t status = consts::SF_NOT_A_NUMBER;
  if (l_ok && r_ok) {
    status = consts::sf_arith_core(consts::soft_op_of_token(token_kind_at(c, node_tok(c, node))),
                                   kind - consts::kFoldF16, l_bits, r_bits, &bits);
  }
  if (spine != nullptr) {
    // The node's own fold in `kind`, as the folder makes it: the kind of a
    // typed operand (left first) must be `kind`, both operands fold in it,
    // and the result is finite.
    uint8_t own = l_own != consts::kFoldUnknown ? l_own : consts::const_type_of(c->st, c->module, right);
    bool same_kind = own == consts::kFoldUnknown || own == kind;
    *spine->carry = FoldCarry{i, kind, own, same_kind && status == consts::SF_OK, bits};
  }
  consts::restore_message_marks(c->st, rows, text);
  return l_ok && r_ok && status != consts::SF_OK;
}

// The left operand of spine node i (or of a node without a spine).
uint32_t check_left(FnCtx* c, NodeIndex left, uint32_t expected, const Spine* spine, uint32_t i) {
  if (spine != nullptr && i + 1 < spine->count) return check_binary_at(c, left, expected, spine, i + 1);
  return check_expr(c, left, expected);
}

uint32_t left_type_of(FnCtx* c, NodeIndex left, const Spine* spine, uint32_t i) {
  return spine != nullptr ? spine->left_types[i] : expr_type(c, left);
}

uint32_t binary_operands(FnCtx* c, front::TokenIndex op_token, TokenKind op, NodeIndex left, NodeIndex right,
                         uint32_t expected, uint32_t lt, const Spine* spine, uint32_t i, bool* done) {
  *done = false;
  uint32_t hint = expected;
  if (lt == kNoOwnType) {
    // The left operand has no type of its own: the right one lends it.
    uint32_t rt = expr_type(c, right);
    if (is_known_type(rt)) {
      if (operator_applies(c, op, rt)) {
        hint = rt;
      } else if (op == TokenKind::Plus && is_pointer_type(c, rt)) {
        return error_at_value(c, op_token, msg_pointer_right_operand());
      } else {
        report_operator_type(c, op_token, rt);
        return kNoValue;
      }
    } else if (rt == kNoValue && expected == kNoValue) {
      // Neither side can be typed in advance: check the right operand
      // first so that an error inside it is the one reported.
      if (check_expr(c, right, kNoValue) == kNoValue) return kNoValue;
    }
  }
  uint32_t t1 = check_left(c, left, hint, spine, i);
  if (t1 == kNoValue) return kNoValue;
  if (is_pointer_type(c, t1) && (op == TokenKind::Plus || op == TokenKind::Minus)) {
    *done = true;
    return check_pointer_arith(c, op_token, op, t1, right);
  }
  if (!operator_applies(c, op, t1)) {
    if (lt == kNoOwnType && sema::is_vector_or_mask(c->st, t1)) {
      msg_begin(c);
      msg_text(c, mem::lit("neither operand of `"));
      msg_token(c, op_token);
      msg_text(c, mem::lit("` has a type of its own; name the vector type, for example with a variable"));
      msg_end(c, op_token);
      return kNoValue;
    }
    report_operator_type(c, op_token, t1);
    return kNoValue;
  }
  uint32_t t = unify_operand_types(c, op_token, op, t1, right);
  if (t == kNoValue) return kNoValue;
  IrIndex left_value = c->cur;
  uint32_t t2 = check_expr(c, right, t);
  if (t2 == kNoValue) return kNoValue;
  if (t2 != t) {
    if (op == TokenKind::Plus && is_pointer_type(c, t2)) {
      return error_at_value(c, op_token, msg_pointer_right_operand());
    }
    if (report_operand_types(c, op_token, op, t, t2) == kNoValue) return kNoValue;
  }
  c->cur_hi = c->cur;
  c->cur = left_value;
  return t;
}

uint32_t check_logic(FnCtx* c, NodeIndex node, const Spine* spine, uint32_t i) {
  front::TokenIndex op_token = node_tok(c, node);
  NodeIndex left = node_b_at(c, node);
  uint32_t t = check_left(c, left, sema::kTypeBool, spine, i);
  if (!condition_of_type(c, left, t)) return kNoValue;
  IrIndex left_value = c->cur;
  IrLabel n = ir_new_label(c->ir);
  bool is_or = token_kind_at(c, op_token) == TokenKind::PipePipe;
  emit_logic_open(c, is_or, left_value, n);
  // The right operand may not run: what it assigns to `out` parameters does
  // not count after the operator.
  uint64_t saved = out_bits_push(c);
  if (!check_condition(c, node_c_at(c, node))) return kNoValue;
  out_bits_restore(c, saved);
  out_bits_pop(c);
  emit_logic_close(c, is_or, n, c->cur, left_value);
  return sema::kTypeBool;
}

uint32_t check_comparison(FnCtx* c, NodeIndex node, const Spine* spine, uint32_t i) {
  front::TokenIndex op_token = node_tok(c, node);
  TokenKind op = token_kind_at(c, op_token);
  NodeIndex left = node_b_at(c, node);
  NodeIndex right = node_c_at(c, node);
  uint32_t lt = left_type_of(c, left, spine, i);
  uint32_t vt = vector_operand_pair_type(c, lt, right);
  if (vt != kNoValue) return lower_vector_binary(c, node, op, vt);
  bool done = false;
  // The operands of a comparison never take the outer expected type.
  uint32_t t = binary_operands(c, op_token, op, left, right, kNoValue, lt, spine, i, &done);
  if (t == kNoValue) return kNoValue;
  if (is_float_type(t)) {
    if (t == sema::kTypeF16) {
      f16_compare(c, op);
    } else {
      emit_float_compare(c, op, t);
    }
    return sema::kTypeBool;
  }
  Cond cond = comparison_cond(op, is_signed_integer_type(t));
  emit_compare(c, op, t, cond, c->cur, c->cur_hi);
  return sema::kTypeBool;
}

uint32_t check_arithmetic(FnCtx* c, NodeIndex node, uint32_t expected, const Spine* spine,
                          uint32_t i) {
  front::TokenIndex op_token = node_tok(c, node);
  TokenKind op = token_kind_at(c, op_token);
  NodeIndex left = node_b_at(c, node);
  NodeIndex right = node_c_at(c, node);
  uint32_t lt = left_type_of(c, left, spine, i);
  uint32_t vt = vector_operand_pair_type(c, lt, right);
  if (vt != kNoValue) return lower_vector_binary(c, node, op, vt);
  bool done = false;
  uint32_t t = binary_operands(c, op_token, op, left, right, expected, lt, spine, i, &done);
  if (t == kNoValue || done) return t;
  uint8_t kind = consts::numeric_kind_of_type(t);
  // A divisor read from storage is no constant, so never a constant zero;
  // nor is a literal whose checked pattern is not zero (a literal on its
  // own is never a negative zero).
  if (consts::is_div_or_rem_op(op) && !reads_storage(c, c->cur_hi) && !nonzero_literal(c, right, t) &&
      consts::check_const_divisor(c->st, c->module, op_token, static_cast<uint8_t>(op), right, kind)) {
    return kNoValue;
  }
  if (consts::is_float_fold_kind(kind) && is_float_arith(op) && constant_result_infinite(c, node, kind, spine, i)) {
    return error_at_value(c, op_token, mem::lit("the result of this constant operation is infinite"));
  }
  if (is_float_type(t)) {
    if (t == sema::kTypeF16) {
      f16_binary(c, op);
    } else {
      emit_float_binary(c, op, t);
    }
    return t;
  }
  c->cur = emit_binop(c, op, value_class(c, t), c->cur, c->cur_hi, t - sema::kTypeI8);
  c->cur_hi = 0;
  return t;
}

uint32_t check_binary_at(FnCtx* c, NodeIndex node, uint32_t expected, const Spine* spine,
                         uint32_t i) {
  front::TokenIndex op_token = node_tok(c, node);
  switch (binary_class(token_kind_at(c, op_token))) {
  case BinaryClass::Logic: return check_logic(c, node, spine, i);
  case BinaryClass::Comparison: return check_comparison(c, node, spine, i);
  case BinaryClass::Arithmetic: return check_arithmetic(c, node, expected, spine, i);
  case BinaryClass::Range:
    return unsupported_at_value(
        c, op_token, mem::lit("a range outside `for ... in`, an index and a `match` pattern"));
  case BinaryClass::None: break;
  }
  return error_at_value(c, op_token, mem::lit("internal error: this is not an expression"));
}

// Fills the spine of a chain of `count` nodes from `node` down.
void fill_spine(FnCtx* c, NodeIndex node, uint32_t count, NodeIndex* nodes, uint32_t* left_types) {
  for (uint32_t i = 0; i < count; i++) {
    nodes[i] = node;
    node = node_b_at(c, node);
  }
  left_types[count - 1] = expr_type(c, node_b_at(c, nodes[count - 1]));
  for (uint32_t i = count - 1; i > 0; i--) {
    left_types[i - 1] = binary_type_from_left(c, nodes[i], left_types[i]);
  }
}

// Kept out of check_binary so that only chains pay for the arrays' frame.
[[gnu::noinline]] uint32_t check_chain_on_stack(FnCtx* c, NodeIndex node, uint32_t expected,
                                                uint32_t count) {
  NodeIndex nodes[kSpineOnStack];
  uint32_t types[kSpineOnStack];
  fill_spine(c, node, count, nodes, types);
  FoldCarry carry{kNoLevel, 0, 0, false, 0};
  Spine spine{nodes, types, count, &carry};
  return check_binary_at(c, node, expected, &spine, 0);
}

}  // namespace

BinaryClass binary_class(TokenKind op) {
  uint32_t k = static_cast<uint32_t>(op);
  // Plus .. Caret and Shl, Shr are contiguous runs of the token table.
  if ((k >= static_cast<uint32_t>(TokenKind::Plus) && k <= static_cast<uint32_t>(TokenKind::Caret)) ||
      op == TokenKind::Shl || op == TokenKind::Shr) {
    return BinaryClass::Arithmetic;
  }
  if (op == TokenKind::EqEq || op == TokenKind::BangEq || op == TokenKind::Lt || op == TokenKind::LtEq ||
      op == TokenKind::Gt || op == TokenKind::GtEq) {
    return BinaryClass::Comparison;
  }
  if (op == TokenKind::AmpAmp || op == TokenKind::PipePipe) return BinaryClass::Logic;
  if (op == TokenKind::DotDot || op == TokenKind::DotDotEq) return BinaryClass::Range;
  return BinaryClass::None;
}

UnaryClass unary_class(TokenKind op) {
  if (op == TokenKind::Minus) return UnaryClass::Negate;
  if (op == TokenKind::Tilde) return UnaryClass::Complement;
  if (op == TokenKind::Bang) return UnaryClass::Not;
  if (op == TokenKind::Amp) return UnaryClass::Address;
  if (op == TokenKind::Star) return UnaryClass::Deref;
  return UnaryClass::None;
}

namespace {

// A chain of `count` binary operators, too long for the stack, with its
// spine in a Buffer.
[[gnu::noinline]] uint32_t check_long_chain(FnCtx* c, NodeIndex node, uint32_t expected, uint32_t count) {
  mem::Buffer words{};
  if (!mem::buffer_init<uint32_t>(&words, 2 * static_cast<uint64_t>(count))) {
    // Without room for the spine the chain is still checked right, only
    // with type-only inference asked at every level.
    c->st->out_of_memory = 1;
    return check_binary_at(c, node, expected, nullptr, 0);
  }
  uint32_t* base = mem::at<uint32_t>(words, 0);
  fill_spine(c, node, count, base, base + count);
  FoldCarry carry{kNoLevel, 0, 0, false, 0};
  Spine spine{base, base + count, count, &carry};
  uint32_t t = check_binary_at(c, node, expected, &spine, 0);
  mem::buffer_release(&words);
  return t;
}

}  // namespace

[[gnu::noinline]] uint32_t check_binary(FnCtx* c, NodeIndex node, uint32_t expected) {
  uint32_t count = 1;
  for (NodeIndex n = node_b_at(c, node); node_kind_at(c, n) == NodeKind::BINARY; n = node_b_at(c, n)) {
    count++;
  }
  if (count == 1) return check_binary_at(c, node, expected, nullptr, 0);
  if (count <= kSpineOnStack) return check_chain_on_stack(c, node, expected, count);
  return check_long_chain(c, node, expected, count);
}

uint32_t check_binary_operands(FnCtx* c, front::TokenIndex op_token, TokenKind op, NodeIndex left, NodeIndex right,
                               uint32_t expected, bool* done) {
  return binary_operands(c, op_token, op, left, right, expected, expr_type(c, left), nullptr, 0, done);
}

uint32_t check_unary(FnCtx* c, NodeIndex node, uint32_t expected) {
  front::TokenIndex op_token = node_tok(c, node);
  TokenKind op = token_kind_at(c, op_token);
  NodeIndex operand = node_b_at(c, node);
  NodeKind operand_kind = node_kind_at(c, operand);
  if (op == TokenKind::Minus) {
    // Negative literals are read whole, never negated after the fact, so
    // `-128` is in range for `i8`.
    if (operand_kind == NodeKind::INT) {
      return check_integer_literal(c, op_token, node_tok(c, operand), true, expected);
    }
    if (operand_kind == NodeKind::FLOAT) {
      return check_float_token(c, op_token, node_tok(c, operand), true, expected);
    }
    if (operand_kind == NodeKind::IDENT || operand_kind == NodeKind::FIELD) {
      uint32_t r = fold_negation(c, node, operand, expected);
      if (r != kNoOwnType) return r;
    }
  }
  uint32_t ot = expr_type(c, operand);
  if (is_known_type(ot) && sema::is_vector_or_mask(c->st, ot)) return lower_vector_unary(c, node, op, ot);
  uint32_t t = check_expr(c, operand, expected);
  if (t == kNoValue) return kNoValue;
  if (is_integer_type(t)) {
    c->cur = emit_un_of_type(c, op == TokenKind::Tilde ? kUnComplement : 0, c->cur, t);
    c->cur_hi = 0;
    if (t == sema::kTypeIsz || t == sema::kTypeUsz) c->ir->width_uses += 1;
    emit_norm(c, t);
    return t;
  }
  if (op == TokenKind::Minus && t == sema::kTypeF16) {
    f16_negate(c);
    return t;
  }
  if (op == TokenKind::Minus && is_float_type(t)) {
    emit_fop(c, FloatOp::Neg, t - sema::kTypeF16, c->cur, 0, 0);
    return t;
  }
  report_operator_type(c, op_token, t);
  return kNoValue;
}

uint32_t fold_negation(FnCtx* c, NodeIndex node, NodeIndex operand, uint32_t expected) {
  consts::ConstValue v;
  uint8_t r = name_const_value(c, operand, &v);
  if (r == consts::kNameReported) return kNoValue;
  // Typed constants wrap like any value of their type: negated at run time.
  if (r != consts::kNameConstant || v.kind != consts::kConstUntypedInt) return kNoOwnType;
  consts::Int128 negated;
  if (consts::i128_neg_checked(consts::const_value_payload(v), &negated) == 0) {
    msg_begin(c);
    msg_text(c, mem::lit("the constant `-("));
    msg_constant(c, consts::const_value_payload(v));
    msg_text(c, mem::lit(")` is too large to compute"));
    msg_end(c, node_tok(c, node));
    return kNoValue;
  }
  consts::ConstValue nv;
  consts::const_value_from_int(negated, &nv);
  return emit_const_value(c, node, operand, nv, expected);
}

uint32_t check_pointer_arith(FnCtx* c, front::TokenIndex op_token, TokenKind op, TypeId pointer, NodeIndex right) {
  TypeId element = type_element(c, pointer);
  if (element == sema::kTypeNul) {
    msg_begin(c);
    msg_text(c, mem::lit("`"));
    msg_token(c, op_token);
    msg_text(c, mem::lit("` cannot be applied to `*nul`; `cast` it to a typed pointer first"));
    msg_end(c, op_token);
    return kNoValue;
  }
  if (sema::is_vector_or_mask(c->st, element) && sema::type_b(c->st, element) == 0) {
    msg_begin(c);
    msg_text(c, mem::lit("`"));
    msg_token(c, op_token);
    msg_text(c, mem::lit("` cannot be applied to `"));
    msg_type(c, pointer);
    msg_text(c, mem::lit("`: its elements have no size a program can use, their lane count is not a constant"));
    msg_end(c, op_token);
    return kNoValue;
  }
  uint64_t size = type_size(c, element);
  IrIndex p = c->cur;
  uint32_t t = check_expr(c, right, sema::kTypeUsz);
  if (t == kNoValue) return kNoValue;
  bool minus = op == TokenKind::Minus;
  if (minus && is_pointer_type(c, t)) {
    if (t != pointer) {
      msg_begin(c);
      msg_text(c, mem::lit("`-` needs pointers of the same type, found "));
      msg_type_pair(c, pointer, mem::lit(" and "), t);
      msg_end(c, op_token);
      return kNoValue;
    }
    c->cur = emit_pdiff(c, p, c->cur, static_cast<uint32_t>(size));
    c->cur_hi = 0;
    return sema::kTypeUsz;
  }
  if (t != sema::kTypeUsz && convert_numeric(c, sema::kTypeUsz, t) != kConvertDone) {
    report_pointer_operand(c, op_token, t, minus);
    return kNoValue;
  }
  c->cur = emit_elem(c, minus ? kFlagMinus : 0, p, c->cur, static_cast<uint32_t>(size));
  c->cur_hi = 0;
  return pointer;
}

bool operator_applies(const FnCtx* c, TokenKind op, sema::TypeId type) {
  if (!is_known_type(type)) return false;
  // Integers take every binary operator, ranges included (the bounds of
  // `for i in a..b` are typed by the operand typing).
  if (is_integer_type(type)) return is_arith_or_bits(op) || is_comparison(op) || binary_class(op) == BinaryClass::Range;
  if (is_float_type(type)) return is_float_arith(op) || is_comparison(op);
  bool equality = op == TokenKind::EqEq || op == TokenKind::BangEq;
  if (type == sema::kTypeBool) return equality;
  if (is_pointer_type(c, type) || is_enum_type(c, type) || is_fn_type(c, type)) return equality;
  return false;
}

void msg_operator_type(FnCtx* c, front::TokenIndex op_token, TypeId type) {
  msg_text(c, mem::lit("`"));
  msg_token(c, op_token);
  msg_text(c, mem::lit("` cannot be applied to `"));
  msg_type(c, type);
  msg_text(c, mem::lit("`"));
}

int report_operator_type(FnCtx* c, front::TokenIndex op_token, TypeId type) {
  msg_begin(c);
  msg_operator_type(c, op_token, type);
  msg_end(c, op_token);
  return 0;
}

void emit_float_binary(FnCtx* c, TokenKind op, TypeId type) {
  emit_fop(c, FloatOp::Arith, type - sema::kTypeF16, c->cur, c->cur_hi, static_cast<uint32_t>(op));
}

void emit_float_compare(FnCtx* c, TokenKind op, TypeId type) {
  emit_fop(c, FloatOp::Cmp, type - sema::kTypeF16, c->cur, c->cur_hi, static_cast<uint32_t>(op));
}

}  // namespace check
