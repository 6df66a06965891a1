/*
 * Checks the contract lines of functions, `assume` conditions and examples, before any body is
 * checked. check_all_contract_lines picks the functions and check_contract_lines walks one
 * function's lines: a condition goes through check_condition_calls and then check_contract_consts,
 * an example through check_example_line and then check_example_consts. Each of these four returns
 * false once it has reported a problem, and that ends the work on the function, so one mistake
 * does not set off a string of others. Constant checks need the numeric kind an expression has in
 * its place; contract_expr_type works it out without reporting, with -1 for "not known". Parameter
 * and result types come from the function table, so signatures have to be checked first.
 */
#include "sema/contracts.h"

#include "consts/fold.h"
#include "front/node_walk.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/scalar.h"
#include "sema/types.h"

namespace sema {

namespace {

using sema::CompileState;
using front::NodeKind;
using front::ParseTree;
using front::TokenKind;

// A function may state at most this many `assume` lines: each one is a bit
// of the broken-assume mask that the example runners report.
constexpr uint32_t kMaxAssumeLines = 64;

TokenKind token_kind(const CompileState* st, front::FileIndex file, front::TokenIndex token) {
  return front::file_at(st, file)->tokens.kinds[token];
}

// Judged by the token alone, so arithmetic on floats passes this test as well.
bool is_arith_op(TokenKind op) { return consts::is_int_binary_op(op); }

bool is_comparison(TokenKind op) {
  return op == TokenKind::EqEq || op == TokenKind::BangEq || op == TokenKind::Lt || op == TokenKind::LtEq ||
         op == TokenKind::Gt || op == TokenKind::GtEq;
}

// The function row that a call's callee names: `f` in the module, `m.f`
// through the module's `use` alias m; -1 for anything else.
int64_t callee_function(const CompileState* st, front::FileIndex module, uint32_t callee) {
  const ParseTree* t = module_tree(st, module);
  uint32_t scope = module;
  front::TokenIndex name_token = 0;
  NodeKind nk = front::node_kind(t, callee);
  // A node that is no expression gets the answer of the
  // expressions that are not handled below.
  if (front::node_class(nk) != front::NodeClass::Expr) return -1;
  switch (front::as_expr(nk)) {
    case front::ExprNode::IDENT:
      name_token = front::node_a(t, callee);
      break;
    case front::ExprNode::FIELD: {
      uint32_t base = front::node_b(t, callee);
      // The part before the dot must be a plain name: in `a.b.f` the base is itself a field
      // access, so no module is looked up.
      if (front::node_kind(t, base) != NodeKind::IDENT) return -1;
      scope = find_use_alias(st, module, module_token_text(st, module, front::node_a(t, base)));
      if (scope == front::kNoFile) return -1;
      // A field node's own token is the one just before the name, so the name is the next token.
      name_token = front::node_a(t, callee) + 1;
      break;
    }
    case front::ExprNode::INT:
    case front::ExprNode::FLOAT:
    case front::ExprNode::STR:
    case front::ExprNode::CHAR:
    case front::ExprNode::TRUE:
    case front::ExprNode::FALSE:
    case front::ExprNode::NIL:
    case front::ExprNode::ENUMLIT:
    case front::ExprNode::UNARY:
    case front::ExprNode::BINARY:
    case front::ExprNode::CALL:
    case front::ExprNode::TUPLE:
    case front::ExprNode::INDEX:
    case front::ExprNode::T_GENLEN:
      return -1;
  }
  DeclEntry e = find_decl(st, scope, kNamespaceDecls, module_token_text(st, module, name_token));
  // The name may belong to a constant, a record or another kind of entry, whose id is not a row of
  // the function table.
  if (e == kNoEntry || static_cast<DeclKind>(st->decl_index.kind[e]) != DeclKind::Fn) return -1;
  return st->decl_index.id[e];
}

// The folding kind of declared parameter i of a function, or `otherwise`
// when the function has no such parameter.
uint8_t param_fold_kind(const CompileState* st, int64_t fn, uint32_t i, uint8_t otherwise) {
  // The sign test has to come first: -1 cast to uint32_t would be 4294967295 and index far outside
  // the function table.
  if (fn < 0 || i >= declared_param_count(&st->decls.fns, static_cast<uint32_t>(fn))) return otherwise;
  return consts::numeric_kind_of_type(st->decls.params.type[st->decls.fns.first_param[fn] + i]);
}

uint8_t fold_kind_of(CompileState* st, FnIndex fn, front::FileIndex module, front::NodeIndex node) {
  // The type may be -1, so it is tested before the cast to an unsigned type id.
  int32_t type = contract_expr_type(st, fn, module, node);
  return type < 0 ? consts::kFoldUnknown : consts::numeric_kind_of_type(static_cast<uint32_t>(type));
}

int32_t mapped_const_type(CompileState* st, front::FileIndex module, front::NodeIndex node) {
  return type_of_fold_kind(consts::const_type_of(st, module, node));
}

// A record field's type by name, or -1.
int32_t record_field_type(const CompileState* st, TypeId record, mem::Bytes name) {
  // For a record type, type_a is its row in the record table, so the caller must have made sure
  // that the kind is Rec.
  uint32_t row = type_a(st, record);
  const RecTable* recs = &st->decls.recs;
  uint32_t first = recs->first_field[row];
  for (uint32_t f = first; f < first + recs->field_count[row]; f++) {
    // Field names are tokens of the module that declares the record, which may differ from the
    // module of the contract, so the text is read there.
    if (mem::eq(module_token_text(st, recs->module[row], st->decls.fields.name[f]), name)) {
      return static_cast<int32_t>(st->decls.fields.type[f]);
    }
  }
  return -1;
}

// With one argument given to a function `f` of two parameters the text reads: example gives 1
// argument, but `f` takes 2.
void report_arg_count(CompileState* st, FnIndex fn, front::FileIndex module, uint32_t at, uint32_t given,
                      uint32_t takes) {
  front::NodeIndex node = st->decls.fns.node[fn];
  diag_begin(st);
  diag_text(st, mem::lit("example gives "));
  diag_number(st, given);
  diag_text(st, given == 1 ? mem::lit(" argument, but `") : mem::lit(" arguments, but `"));
  diag_token(st, module, fn_name_token(st, module, node));
  diag_text(st, mem::lit("` takes "));
  diag_number(st, takes);
  diag_close(st, module, at);
}

}  // namespace

uint32_t list_count(const CompileState* st, front::FileIndex file, uint32_t list) {
  return front::list_count(module_tree(st, file), list);
}

// Returns 0 for a function without contract lines, which check_all_contract_lines takes as
// "nothing to do". Word 5 is read only when the flag says that the list is there.
uint32_t fn_contract_list(const CompileState* st, front::FileIndex file, front::NodeIndex node) {
  const ParseTree* t = module_tree(st, file);
  if ((front::node_extra(t, node, 1) & front::kDeclContracts) == 0) return 0;
  return front::node_extra(t, node, 5);
}

front::TokenIndex fn_name_token(const CompileState* st, front::FileIndex file, front::NodeIndex node) {
  return front::node_extra(module_tree(st, file), node, 2);
}

// Two runs of fold kinds map to type ids by a fixed offset: 0 to 9 become 2 to 11, and kFoldF16 to
// kFoldF64 go down by 4. Any other kind gives -1. The offsets tie the numbering of the fold kinds
// to that of the type ids, so reordering either one means changing this function too.
int32_t type_of_fold_kind(uint8_t kind) {
  if (kind <= 9) return kind + 2;
  if (kind >= consts::kFoldF16 && kind <= consts::kFoldF64) return kind - 4;
  return -1;
}

void check_all_contract_lines(CompileState* st) {
  const FnTable* fns = &st->decls.fns;
  for (FnIndex fn = 0; fn < fns->count; fn++) {
    // Rows not marked ready are passed over, so the checks below read parameter and result types
    // of ready functions alone.
    if (!fns->ready[fn]) continue;
    if (fn_contract_list(st, fns->module[fn], fns->node[fn]) == 0) continue;
    check_contract_lines(st, fn);
  }
}

void check_contract_lines(CompileState* st, FnIndex fn) {
  front::FileIndex module = st->decls.fns.module[fn];
  const ParseTree* t = module_tree(st, module);
  uint32_t lines = fn_contract_list(st, module, st->decls.fns.node[fn]);
  uint32_t n = front::list_count(t, lines);
  uint32_t assume_count = 0;
  // The `assume` lines are counted in a pass of their own because a `fails` example may stand
  // above the first of them and still needs the full count.
  for (uint32_t i = 0; i < n; i++) {
    if (front::node_kind(t, front::list_item(t, lines, i)) == NodeKind::ASSUME) assume_count++;
  }
  uint32_t assumes_seen = 0;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t line = front::list_item(t, lines, i);
    if (front::node_kind(t, line) == NodeKind::ASSUME) {
      // Counted before the comparison: the 64th line gives 64 > 64 and passes, the 65th is
      // reported at its own token and ends the check.
      if (++assumes_seen > kMaxAssumeLines) {
        diag_error(st, module, front::node_a(t, line), mem::lit("a function can have at most 64 `assume` lines"));
        return;
      }
      uint32_t condition = front::node_b(t, line);
      // Calls are checked before constants, so a condition that calls a declared function is
      // refused before its arguments are folded. The condition as a whole has no numeric kind to
      // hand down, hence kFoldUnknown.
      if (!check_condition_calls(st, module, condition)) return;
      if (!check_contract_consts(st, fn, module, condition, consts::kFoldUnknown)) return;
      continue;
    }
    if (!check_example_line(st, fn, line, assume_count)) return;
    if (!check_example_consts(st, fn, module, line)) return;
  }
}

// Walks the condition depth first and stops at the first call it refuses. A call is accepted when
// its callee is a bare predeclared name, and then its arguments are walked too, so a refused call
// nested in an accepted one is still found.
bool check_condition_calls(CompileState* st, front::FileIndex module, front::NodeIndex node) {
  const ParseTree* t = module_tree(st, module);
  NodeKind nk = front::node_kind(t, node);
  // A node that is no expression gets the answer of the
  // expressions that are not handled below.
  if (front::node_class(nk) != front::NodeClass::Expr) return true;
  switch (front::as_expr(nk)) {
    case front::ExprNode::UNARY:
    case front::ExprNode::FIELD:
      return check_condition_calls(st, module, front::node_b(t, node));
    case front::ExprNode::BINARY:
    case front::ExprNode::INDEX:
      return check_condition_calls(st, module, front::node_b(t, node)) &&
             check_condition_calls(st, module, front::node_c(t, node));
    case front::ExprNode::CALL: {
      uint32_t callee = front::node_b(t, node);
      front::TokenIndex callee_token = front::node_a(t, callee);
      // Collection refuses declarations that take a predeclared name, so a callee with such a name
      // cannot be one of the module's own functions. The kind of node is tested first, so `m.f(x)`
      // is refused without looking at its name.
      if (front::node_kind(t, callee) != NodeKind::IDENT ||
          predeclared_kind(module_token_text(st, module, callee_token)) == kNameFree) {
        diag_error(st, module, callee_token, mem::lit("a condition has no effects, so it cannot call a function"));
        return false;
      }
      uint32_t args = front::node_c(t, node);
      uint32_t n = front::list_count(t, args);
      for (uint32_t i = 0; i < n; i++) {
        // A list item carries an access mode along with the node, so arg_node has to take the node
        // out before it is walked.
        if (!check_condition_calls(st, module, front::arg_node(front::list_item(t, args, i)))) return false;
      }
      return true;
    }
    case front::ExprNode::IDENT:
    case front::ExprNode::INT:
    case front::ExprNode::FLOAT:
    case front::ExprNode::STR:
    case front::ExprNode::CHAR:
    case front::ExprNode::TRUE:
    case front::ExprNode::FALSE:
    case front::ExprNode::NIL:
    case front::ExprNode::ENUMLIT:
    case front::ExprNode::TUPLE:
    case front::ExprNode::T_GENLEN:
      break;
  }
  return true;
}

// Returns the first reason that applies, parameters before result. The order matters to
// check_example_line, which overlooks the result reasons for a `fails` example: a function with an
// `out` parameter and no result must answer kExampleAccessMode, or its `fails` lines would get
// through.
uint8_t example_eligibility(const CompileState* st, FnIndex fn) {
  const FnTable* fns = &st->decls.fns;
  uint32_t first = fns->first_param[fn];
  for (uint32_t i = 0; i < fns->param_count[fn]; i++) {
    if (st->decls.params.mode[first + i] != 0) return kExampleAccessMode;
  }
  front::FileIndex module = fns->module[fn];
  const ParseTree* t = module_tree(st, module);
  uint32_t params = front::node_extra(t, fns->node[fn], 3);
  for (uint32_t i = 0; i < front::list_count(t, params); i++) {
    // Whether a parameter is variadic is read from the syntax tree, while the access modes above
    // come from the parameter table.
    if (front::node_extra(t, front::list_item(t, params, i), 0) & front::kParamVariadic) return kExampleVariadic;
  }
  TypeId result = fns->result[fn];
  if (result == kTypeNul) return kExampleNoResult;
  TypeKind k = type_kind(st, result);
  bool scalar = k == TypeKind::Bool || k == TypeKind::Int || k == TypeKind::Enum || k == TypeKind::Float;
  return scalar ? kExampleOk : kExampleBadResult;
}

// Checks the form of one example against its function, without looking at values.
// check_contract_lines relies on it having passed before check_example_consts pairs the arguments
// with the parameters.
bool check_example_line(CompileState* st, FnIndex fn, front::NodeIndex node, uint32_t assume_count) {
  front::FileIndex module = st->decls.fns.module[fn];
  const ParseTree* t = module_tree(st, module);
  uint32_t at = front::node_a(t, node);
  uint8_t reason = example_eligibility(st, fn);
  if (reason == kExampleAccessMode) {
    diag_error(st, module, at, mem::lit("examples are for functions without `wr` or `out` parameters"));
    return false;
  }
  if (reason == kExampleVariadic) {
    diag_error(st, module, at, mem::lit("examples are for functions without a variadic parameter"));
    return false;
  }
  bool exfail = front::node_kind(t, node) == NodeKind::EXFAIL;
  // assume_count covers the whole function, including lines below this one.
  if (exfail && assume_count == 0) {
    diag_begin(st);
    diag_text(st, mem::lit("a `fails` example needs an `assume` to break, and `"));
    diag_token(st, module, fn_name_token(st, module, st->decls.fns.node[fn]));
    diag_text(st, mem::lit("` has none"));
    diag_close(st, module, at);
    return false;
  }
  uint32_t args = front::node_b(t, node);
  uint32_t given = front::list_count(t, args);
  uint32_t takes = declared_param_count(&st->decls.fns, fn);
  if (given != takes) {
    report_arg_count(st, fn, module, at, given, takes);
    return false;
  }
  for (uint32_t i = 0; i < given; i++) {
    if (front::arg_mode(front::list_item(t, args, i)) != front::kAccessPlain) {
      diag_error(st, module, at, mem::lit("an example argument takes no access mode"));
      return false;
    }
  }
  // A `fails` example states no result, so the kind of value the function returns does not matter
  // to it.
  if (exfail) return true;
  if (reason == kExampleNoResult) {
    diag_error(st, module, at, mem::lit("an example needs a function that returns a value"));
    return false;
  }
  if (reason == kExampleBadResult) {
    diag_error(st, module, at, mem::lit("an example result must be an integer, a float, a `bool` or an enum"));
    return false;
  }
  return true;
}

// Finds the type of an expression from parameters, constants, record fields and element types, or
// -1 when it cannot tell. For `p.x + 1`, where p is a record parameter, the sum asks its left
// side, the field asks p for its type, and the type of field x comes back as the answer. Literals
// have no type of their own here and give -1, so that the other operand or the context can decide.
int32_t contract_expr_type(CompileState* st, FnIndex fn, front::FileIndex module, front::NodeIndex node) {
  const ParseTree* t = module_tree(st, module);
  NodeKind nk = front::node_kind(t, node);
  // A node that is no expression gets the answer of the
  // expressions that are not handled below.
  if (front::node_class(nk) != front::NodeClass::Expr) return -1;
  switch (front::as_expr(nk)) {
    case front::ExprNode::IDENT: {
      mem::Bytes name = module_token_text(st, module, front::node_a(t, node));
      const FnTable* fns = &st->decls.fns;
      uint32_t first = fns->first_param[fn];
      // Parameters are searched before constants, so a parameter wins over a constant of the same
      // name.
      for (uint32_t i = 0; i < declared_param_count(fns, fn); i++) {
        if (mem::eq(module_token_text(st, module, st->decls.params.name[first + i]), name)) {
          return static_cast<int32_t>(st->decls.params.type[first + i]);
        }
      }
      return mapped_const_type(st, module, node);
    }
    case front::ExprNode::UNARY: {
      int32_t operand = contract_expr_type(st, fn, module, front::node_b(t, node));
      switch (token_kind(st, module, front::node_a(t, node))) {
        case TokenKind::Star:
          // For a pointer type, type_a is the type it points to, so `*p` gets that type.
          if (operand >= 0 && type_kind(st, static_cast<TypeId>(operand)) == TypeKind::Ptr) {
            return static_cast<int32_t>(type_a(st, static_cast<TypeId>(operand)));
          }
          return -1;
        case TokenKind::Minus:
        case TokenKind::Tilde:
          return operand;
        // This includes `!`, whose result is a truth value and has no numeric kind to offer.
        default:
          return -1;
      }
    }
    case front::ExprNode::BINARY: {
      // Comparisons and logical operators end here with -1, since their result does not have the
      // type of their operands.
      if (!is_arith_op(token_kind(st, module, front::node_a(t, node)))) return -1;
      int32_t left = contract_expr_type(st, fn, module, front::node_b(t, node));
      // The first side with a known type decides: in `1 + n` the literal gives -1, so the type of
      // n is the answer.
      return left >= 0 ? left : contract_expr_type(st, fn, module, front::node_c(t, node));
    }
    case front::ExprNode::INDEX: {
      int32_t base = contract_expr_type(st, fn, module, front::node_b(t, node));
      if (base < 0) return -1;
      TypeKind k = type_kind(st, static_cast<TypeId>(base));
      if (k != TypeKind::Slice && k != TypeKind::Array && k != TypeKind::Ptr) return -1;
      // Slices, arrays and pointers all keep their element type in type_a, so one line serves the
      // three.
      return static_cast<int32_t>(type_a(st, static_cast<TypeId>(base)));
    }
    case front::ExprNode::FIELD: {
      int32_t base = contract_expr_type(st, fn, module, front::node_b(t, node));
      // A base without a type may be a `use` alias, as in `m.LIMIT`, so the whole node is looked
      // up as a constant.
      if (base < 0) return mapped_const_type(st, module, node);
      mem::Bytes name = module_token_text(st, module, front::node_a(t, node) + 1);
      TypeKind k = type_kind(st, static_cast<TypeId>(base));
      if (k == TypeKind::Slice || k == TypeKind::Array) {
        return mem::eq(name, mem::lit("len")) ? static_cast<int32_t>(kTypeUsz) : -1;
      }
      if (k == TypeKind::Rec) return record_field_type(st, static_cast<TypeId>(base), name);
      return -1;
    }
    case front::ExprNode::CALL:
      return mapped_const_type(st, module, node);
    case front::ExprNode::INT:
    case front::ExprNode::FLOAT:
    case front::ExprNode::STR:
    case front::ExprNode::CHAR:
    case front::ExprNode::TRUE:
    case front::ExprNode::FALSE:
    case front::ExprNode::NIL:
    case front::ExprNode::ENUMLIT:
    case front::ExprNode::TUPLE:
    case front::ExprNode::T_GENLEN:
      break;
  }
  return -1;
}

// Checks the constant arithmetic inside an expression, where `kind` is the numeric kind that the
// surroundings expect of it. With n a u8 parameter, `n * (200 + 100)` takes u8 from n and hands it
// to the right side; there both literals are unknown, so the sum is folded as u8, where 300 does
// not fit. Operands are checked before the operator that joins them, so the innermost problem is
// the one reported.
bool check_contract_consts(CompileState* st, FnIndex fn, front::FileIndex module, front::NodeIndex node, uint8_t kind) {
  const ParseTree* t = module_tree(st, module);
  NodeKind nk = front::node_kind(t, node);
  // A node that is no expression gets the answer of the
  // expressions that are not handled below.
  if (front::node_class(nk) != front::NodeClass::Expr) return true;
  switch (front::as_expr(nk)) {
    case front::ExprNode::UNARY: {
      // The operand of `!` is a truth value, so the expected kind stops here; the other unary
      // operators pass it on.
      bool is_not = token_kind(st, module, front::node_a(t, node)) == TokenKind::Bang;
      return check_contract_consts(st, fn, module, front::node_b(t, node), is_not ? consts::kFoldUnknown : kind);
    }
    case front::ExprNode::BINARY: {
      front::TokenIndex op_token = front::node_a(t, node);
      TokenKind op = token_kind(st, module, op_token);
      uint32_t left = front::node_b(t, node);
      uint32_t right = front::node_c(t, node);
      bool arith = is_arith_op(op);
      uint8_t e = consts::kFoldUnknown;
      // Both sides of an arithmetic operator or a comparison share one kind, taken from the left,
      // or from the right if the left is unknown. Arithmetic alone falls back on the expected
      // kind, because a comparison's own result says nothing about what it compares. For logical
      // operators both sides start again from unknown.
      if (arith || is_comparison(op)) {
        e = fold_kind_of(st, fn, module, left);
        if (e == consts::kFoldUnknown) e = fold_kind_of(st, fn, module, right);
        if (e == consts::kFoldUnknown && arith) e = kind;
      }
      if (!check_contract_consts(st, fn, module, left, e)) return false;
      if (!check_contract_consts(st, fn, module, right, e)) return false;
      // check_const_binary returns true when it finds a problem, hence the negation. Comparisons
      // are not folded, only their operands are checked.
      return !(arith && consts::check_const_binary(st, module, op_token, static_cast<uint8_t>(op), left, right, e));
    }
    case front::ExprNode::CALL: {
      // The kind of the call itself stands in for an argument when the callee is no declared
      // function or has no parameter at that position; otherwise the parameter's type decides.
      uint8_t e = consts::const_type_of(st, module, node);
      int64_t callee = callee_function(st, module, front::node_b(t, node));
      uint32_t args = front::node_c(t, node);
      uint32_t n = front::list_count(t, args);
      for (uint32_t i = 0; i < n; i++) {
        uint32_t arg = front::arg_node(front::list_item(t, args, i));
        if (!check_contract_consts(st, fn, module, arg, param_fold_kind(st, callee, i, e))) return false;
      }
      return !consts::check_const_float_call(st, module, node);
    }
    case front::ExprNode::INDEX:
      // The kind expected of the element tells nothing about the base, and an index is a `usz`
      // whatever surrounds it.
      return check_contract_consts(st, fn, module, front::node_b(t, node), consts::kFoldUnknown) &&
             check_contract_consts(st, fn, module, front::node_c(t, node), kScalarUsz);
    case front::ExprNode::FIELD:
      return check_contract_consts(st, fn, module, front::node_b(t, node), consts::kFoldUnknown);
    case front::ExprNode::IDENT:
    case front::ExprNode::INT:
    case front::ExprNode::FLOAT:
    case front::ExprNode::STR:
    case front::ExprNode::CHAR:
    case front::ExprNode::TRUE:
    case front::ExprNode::FALSE:
    case front::ExprNode::NIL:
    case front::ExprNode::ENUMLIT:
    case front::ExprNode::TUPLE:
    case front::ExprNode::T_GENLEN:
      break;
  }
  return true;
}

bool check_example_consts(CompileState* st, FnIndex fn, front::FileIndex module, front::NodeIndex node) {
  const ParseTree* t = module_tree(st, module);
  uint32_t args = front::node_b(t, node);
  uint32_t n = front::list_count(t, args);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t arg = front::arg_node(front::list_item(t, args, i));
    // Each argument is checked against the type of the parameter at the same position, as if it
    // were passed in a call.
    if (!check_contract_consts(st, fn, module, arg, param_fold_kind(st, fn, i, consts::kFoldUnknown))) return false;
  }
  // A `fails` line ends with its arguments; an ordinary example also has an expected result in
  // extra word 0, checked below against the function's result type.
  if (front::node_kind(t, node) != NodeKind::EXAMPLE) return true;
  uint8_t result_kind = consts::numeric_kind_of_type(st->decls.fns.result[fn]);
  return check_contract_consts(st, fn, module, front::node_extra(t, node, 0), result_kind);
}

}  // namespace sema
