#include "front/generic_syntax.h"

#include "front/diag.h"
#include "front/loader.h"

namespace front {

namespace {

void mark(uint8_t* marks, uint32_t token, GenericMark m) { marks[token] = m; }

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
      continue;
    }
    // A function type is marked where its innermost result type starts.
    while (node_kind(tree, n) == NodeKind::T_FN) n = node_b(tree, n);
    // A T_GENERIC result is reported through its own node.
    if (node_kind(tree, n) != NodeKind::T_GENERIC) mark(marks, node_a(tree, n), kGenericTypeArg);
  }
}

void mark_generics(const ParseTree* tree, uint8_t* marks) {
  for (NodeIndex n = 1; n < tree->node_count; n++) {
    switch (node_kind(tree, n)) {
      case NodeKind::CALL:
        mark_type_arguments(tree, marks, node_c(tree, n));
        break;
      case NodeKind::EXAMPLE:
      case NodeKind::EXFAIL:
        mark_type_arguments(tree, marks, node_b(tree, n));
        break;
      case NodeKind::T_GENERIC: {
        uint32_t dollar = node_a(tree, n);
        mark(marks, node_b(tree, n) == 1 ? dollar - 1 : dollar, kGenericParam);
        break;
      }
      case NodeKind::T_INSTANCE:
        mark(marks, node_a(tree, node_b(tree, n)), kGenericInstance);
        break;
      case NodeKind::T_GENLEN:
        mark(marks, node_a(tree, n), kGenericLength);
        break;
      case NodeKind::NONE:
      case NodeKind::IDENT:
      case NodeKind::INT:
      case NodeKind::FLOAT:
      case NodeKind::STR:
      case NodeKind::CHAR:
      case NodeKind::TRUE:
      case NodeKind::FALSE:
      case NodeKind::NIL:
      case NodeKind::ENUMLIT:
      case NodeKind::UNARY:
      case NodeKind::BINARY:
      case NodeKind::TUPLE:
      case NodeKind::INDEX:
      case NodeKind::FIELD:
      case NodeKind::T_NAME:
      case NodeKind::T_PTR:
      case NodeKind::T_SLICE:
      case NodeKind::T_ARRAY:
      case NodeKind::T_SOA:
      case NodeKind::T_AOS:
      case NodeKind::T_FN:
      case NodeKind::T_TUPLE:
      case NodeKind::LET:
      case NodeKind::LETMULTI:
      case NodeKind::CONST:
      case NodeKind::RET:
      case NodeKind::BRK:
      case NodeKind::NXT:
      case NodeKind::DEFER:
      case NodeKind::IF:
      case NodeKind::FOR:
      case NodeKind::VEC:
      case NodeKind::PAR:
      case NodeKind::MATCH:
      case NodeKind::WHEN:
      case NodeKind::ASM:
      case NodeKind::BLOCK:
      case NodeKind::ASSIGN:
      case NodeKind::ASSIGNMULTI:
      case NodeKind::EXPR:
      case NodeKind::ARM:
      case NodeKind::ATTR:
      case NodeKind::PARAM:
      case NodeKind::FIELDDECL:
      case NodeKind::D_USE:
      case NodeKind::D_CONST:
      case NodeKind::D_FN:
      case NodeKind::D_REC:
      case NodeKind::D_UNION:
      case NodeKind::D_ENUM:
      case NodeKind::D_WHEN:
      case NodeKind::D_TEST:
      case NodeKind::D_BENCH:
      case NodeKind::FILE:
      case NodeKind::NAME:
      case NodeKind::ASSUME:
        break;
    }
  }
}

void reject_generics(LoadState* st, FileIndex file) {
  uint64_t token_count = file_at(st, file)->tokens.count;
  mem::Arena scratch{};
  if (!mem::arena_init(&scratch, token_count + 64)) {
    st->out_of_memory = 1;
    return;
  }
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
