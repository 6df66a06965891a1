/*
 * Finds generic syntax in a parsed file and reports each construct as an unsupported-feature
 * error. It works in two passes joined by an array with one byte per token: the first goes over
 * the nodes and marks the token where each construct starts, and the second goes over the tokens
 * and reports the marks. This gives errors in source order whatever the order of the nodes, and at
 * most one per token. The token marked for a construct must be the one from which report_mark
 * rebuilds its text.
 */
#include "front/generic_syntax.h"

#include "front/diag.h"
#include "front/loader.h"
#include "front/node_walk.h"

namespace front {

namespace {

void mark(uint8_t* marks, TokenIndex token, GenericMark m) { marks[token] = m; }

// Appends the message of the mark at token t of the file and closes it there.
void report_mark(LoadState* st, FileIndex file, TokenIndex t, uint8_t m) {
  const SourceFile* f = file_at(st, file);
  const TokenKind* kinds = f->tokens.kinds;
  diag_begin(st);
  diag_text(st, mem::lit("generics are not supported yet: "));
  switch (static_cast<GenericMark>(m)) {
    case kGenericParam: {
      // The parameter reads $T, or Num $T when a name constrains it.
      diag_text(st, mem::lit("the compile-time parameter `"));
      // For `Num $T` with Num at token 10, the dollar is at 11 and the name at 12. For a bare `$T`
      // at token 10, the dollar is 10 itself and the name is 11.
      TokenIndex dollar = t;
      if (kinds[t] != TokenKind::Dollar) {
        diag_text(st, token_text(st, file, t));
        diag_text(st, mem::lit(" "));
        dollar = t + 1;
      }
      diag_text(st, mem::lit("$"));
      diag_text(st, token_text(st, file, dollar + 1));
      diag_text(st, mem::lit("`"));
      break;
    }
    case kGenericInstance: {
      diag_text(st, mem::lit("the instance type `"));
      // Collects a possibly dotted name and stops at the first other token. For `a.Vec(i32)` it
      // appends a, the dot and Vec, then the opening parenthesis ends the loop and the arguments
      // are shown as `(...)`.
      for (TokenIndex k = t; k < f->tokens.count; k++) {
        if (kinds[k] != TokenKind::Ident && kinds[k] != TokenKind::Dot) break;
        diag_text(st, token_text(st, file, k));
      }
      diag_text(st, mem::lit("(...)`"));
      break;
    }
    case kGenericLength:
      diag_text(st, mem::lit("the array length `$"));
      diag_text(st, token_text(st, file, t + 1));
      diag_text(st, mem::lit("`"));
      break;
    case kGenericTypeArg:
      diag_text(st, mem::lit("a type as an argument"));
      break;
    case kGenericNone:
      break;
  }
  diag_close(st, file, t);
}

}  // namespace

void mark_type_arguments(const ParseTree* tree, uint8_t* marks, WordIndex list) {
  uint32_t count = list_count(tree, list);
  for (uint32_t k = 0; k < count; k++) {
    NodeIndex n = arg_node(list_item(tree, list, k));
    NodeKind kind = node_kind(tree, n);
    if (kind != NodeKind::T_SLICE && kind != NodeKind::T_ARRAY && kind != NodeKind::T_SOA &&
        kind != NodeKind::T_AOS && kind != NodeKind::T_FN) {
      // Other kinds get no mark here. T_GENERIC and T_INSTANCE nodes get theirs when mark_node
      // reaches them.
      continue;
    }
    // A function type is marked where its innermost result type starts.
    while (node_kind(tree, n) == NodeKind::T_FN) n = node_b(tree, n);
    // A T_GENERIC result is reported through its own node.
    if (node_kind(tree, n) != NodeKind::T_GENERIC) mark(marks, node_a(tree, n), kGenericTypeArg);
  }
}

namespace {

// The marks of one node: the type arguments of calls and contract examples,
// and every generic type construct.
void mark_node(const ParseTree* tree, uint8_t* marks, NodeIndex n) {
  NodeKind kind = node_kind(tree, n);
  switch (node_class(kind)) {
    case NodeClass::Expr:
      // The argument list is operand c of a call, but operand b of an example.
      if (kind == NodeKind::CALL) mark_type_arguments(tree, marks, node_c(tree, n));
      if (kind == NodeKind::T_GENLEN) mark(marks, node_a(tree, n), kGenericLength);
      return;
    case NodeClass::Part:
      if (kind == NodeKind::EXAMPLE || kind == NodeKind::EXFAIL) mark_type_arguments(tree, marks, node_b(tree, n));
      return;
    case NodeClass::Type:
      switch (as_type(kind)) {
        case TypeNode::T_GENERIC: {
          uint32_t dollar = node_a(tree, n);
          // Operand b is 1 when a constraining name stands before the dollar. The mark then moves
          // back one token, onto that name, which is how report_mark tells the two forms apart.
          mark(marks, node_b(tree, n) == 1 ? dollar - 1 : dollar, kGenericParam);
          return;
        }
        case TypeNode::T_INSTANCE:
          // The instance's own token is not used: operand b leads to another node, and the mark
          // goes on that node's token, where the printed name begins.
          mark(marks, node_a(tree, node_b(tree, n)), kGenericInstance);
          return;
        case TypeNode::T_NAME:
        case TypeNode::T_PTR:
        case TypeNode::T_SLICE:
        case TypeNode::T_ARRAY:
        case TypeNode::T_SOA:
        case TypeNode::T_AOS:
        case TypeNode::T_FN:
        case TypeNode::T_TUPLE:
          return;
      }
      return;
    case NodeClass::None:
    case NodeClass::Stmt:
    case NodeClass::Decl:
    case NodeClass::Model:
      return;
  }
}

}  // namespace

void mark_generics(const ParseTree* tree, uint8_t* marks) {
  // Walks the flat node array instead of descending the tree, so nested constructs are reached
  // without recursion.
  for (NodeIndex n = 1; n < tree->node_count; n++) mark_node(tree, marks, n);
}

void reject_generics(LoadState* st, FileIndex file) {
  uint64_t token_count = file_at(st, file)->tokens.count;
  mem::Arena scratch{};
  if (!mem::arena_init(&scratch, token_count + 64)) {
    st->out_of_memory = 1;
    return;
  }
  // Relies on mem::alloc returning zeroed bytes, because kGenericNone is 0 and unmarked tokens are
  // never written.
  uint8_t* marks = mem::alloc(&scratch, token_count + 1, 1).ptr;
  if (marks == nullptr) {
    st->out_of_memory = 1;
    mem::release(&scratch);
    return;
  }
  mark_generics(&file_at(st, file)->tree, marks);
  for (TokenIndex t = 0; t < token_count; t++) {
    if (marks[t] != kGenericNone) report_mark(st, file, t, marks[t]);
  }
  mem::release(&scratch);
}

}  // namespace front
