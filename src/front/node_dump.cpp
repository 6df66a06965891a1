#include "front/node_dump.h"

#include "runtime/fmt.h"
#include "runtime/mem.h"

namespace front {

namespace {

using K = NodeKind;

template <size_t N>
void put(bufio::Writer* w, const char (&s)[N]) {
  bufio::write(w, mem::lit(s));
}

// The head of a line: the depth, a blank and the kind word.
template <size_t N>
void head(bufio::Writer* w, uint32_t depth, const char (&word)[N]) {
  uint8_t buf[fmt::DEC_DIGITS];
  bufio::write(w, fmt::dec(depth, buf));
  put(w, " ");
  put(w, word);
}

// One number of a line, with its leading blank.
void num(bufio::Writer* w, uint32_t v) {
  uint8_t buf[fmt::DEC_DIGITS];
  put(w, " ");
  bufio::write(w, fmt::dec(v, buf));
}

void end(bufio::Writer* w) { put(w, "\n"); }

template <size_t N>
void line1(bufio::Writer* w, uint32_t depth, const char (&word)[N], uint32_t a) {
  head(w, depth, word);
  num(w, a);
  end(w);
}

// Each expression of a node list at `depth`.
void expr_list(const ParseTree* t, bufio::Writer* w, uint32_t depth, WordIndex list) {
  for (uint32_t i = 0, n = list_count(t, list); i < n; i++) dump_expr(t, w, depth, list_item(t, list, i));
}

// Each node of an argument-word list at `depth`, access modes dropped.
void arg_list(const ParseTree* t, bufio::Writer* w, uint32_t depth, WordIndex list) {
  for (uint32_t i = 0, n = list_count(t, list); i < n; i++) {
    dump_expr(t, w, depth, arg_node(list_item(t, list, i)));
  }
}

void decl_list(const ParseTree* t, bufio::Writer* w, uint32_t depth, WordIndex list) {
  for (uint32_t i = 0, n = list_count(t, list); i < n; i++) dump_decl(t, w, depth, list_item(t, list, i));
}

}  // namespace

void dump_nodes(const ParseTree* t, bufio::Writer* w) { decl_list(t, w, 0, t->root); }

void dump_attrs(const ParseTree* t, bufio::Writer* w, uint32_t depth, WordIndex list) {
  for (uint32_t i = 0, n = list_count(t, list); i < n; i++) {
    NodeIndex at = list_item(t, list, i);
    line1(w, depth, "attr", node_a(t, at));
    expr_list(t, w, depth + 1, node_c(t, at));
  }
}

void dump_contracts(const ParseTree* t, bufio::Writer* w, uint32_t depth, WordIndex list) {
  for (uint32_t i = 0, n = list_count(t, list); i < n; i++) {
    NodeIndex c = list_item(t, list, i);
    K kind = node_kind(t, c);
    if (kind == K::ASSUME) {
      head(w, depth, "assume");
      num(w, node_a(t, c));
      num(w, node_c(t, c));
      end(w);
      dump_expr(t, w, depth + 1, node_b(t, c));
      continue;
    }
    // EXAMPLE or EXFAIL.
    if (kind == K::EXAMPLE) {
      head(w, depth, "example");
    } else {
      head(w, depth, "example-fails");
    }
    num(w, node_a(t, c));
    num(w, node_extra(t, c, 1));
    end(w);
    arg_list(t, w, depth + 1, node_b(t, c));
    if (kind == K::EXAMPLE) dump_expr(t, w, depth + 1, node_extra(t, c, 0));
  }
}

void dump_body(const ParseTree* t, bufio::Writer* w, uint32_t depth, NodeIndex block) {
  head(w, depth, "body");
  end(w);
  WordIndex stmts = node_c(t, block);
  for (uint32_t i = 0, n = list_count(t, stmts); i < n; i++) dump_stmt(t, w, depth + 1, list_item(t, stmts, i));
}

void dump_decl(const ParseTree* t, bufio::Writer* w, uint32_t depth, NodeIndex n) {
  K kind = node_kind(t, n);
  uint32_t a = node_a(t, n);
  uint32_t b = node_b(t, n);
  uint32_t flags = node_extra(t, n, 1);
  switch (kind) {
    case K::D_USE:
      head(w, depth, "use");
      num(w, a);
      num(w, b);
      end(w);
      dump_attrs(t, w, depth + 1, node_extra(t, n, 0));
      return;
    case K::D_CONST:
      line1(w, depth, "const", a);
      dump_attrs(t, w, depth + 1, node_extra(t, n, 0));
      dump_expr(t, w, depth + 1, b);
      return;
    case K::D_FN: {
      if (flags & kDeclExt) {
        head(w, depth, "ext");
      } else {
        head(w, depth, "fn");
      }
      num(w, a);
      num(w, node_extra(t, n, 2));
      end(w);
      dump_attrs(t, w, depth + 1, node_extra(t, n, 0));
      WordIndex params = node_extra(t, n, 3);
      for (uint32_t i = 0, m = list_count(t, params); i < m; i++) {
        NodeIndex p = list_item(t, params, i);
        line1(w, depth + 1, "param", node_a(t, p));
        dump_attrs(t, w, depth + 2, node_extra(t, p, 1));
        dump_type(t, w, depth + 2, node_b(t, p));
      }
      dump_type(t, w, depth + 1, b);
      if (flags & kDeclContracts) dump_contracts(t, w, depth + 1, node_extra(t, n, 5));
      if (node_extra(t, n, 4) != 0) dump_body(t, w, depth + 1, node_extra(t, n, 4));
      return;
    }
    case K::D_REC:
    case K::D_UNION: {
      if (kind == K::D_REC) {
        head(w, depth, "rec");
      } else {
        head(w, depth, "union");
      }
      num(w, a);
      num(w, node_extra(t, n, 2));
      end(w);
      dump_attrs(t, w, depth + 1, node_extra(t, n, 0));
      if (flags & kDeclTypeParams) {
        WordIndex params = node_extra(t, n, 3);
        for (uint32_t i = 0, m = list_count(t, params); i < m; i++) {
          dump_type(t, w, depth + 1, list_item(t, params, i));
        }
      }
      for (uint32_t i = 0, m = list_count(t, b); i < m; i++) {
        NodeIndex f = list_item(t, b, i);
        line1(w, depth + 1, "field-decl", node_a(t, f));
        dump_attrs(t, w, depth + 2, node_c(t, f));
        dump_type(t, w, depth + 2, node_b(t, f));
      }
      return;
    }
    case K::D_ENUM:
      head(w, depth, "enum");
      num(w, a);
      num(w, node_extra(t, n, 2));
      for (uint32_t i = 0, m = list_count(t, b); i < m; i++) num(w, list_item(t, b, i));
      end(w);
      dump_attrs(t, w, depth + 1, node_extra(t, n, 0));
      return;
    case K::D_WHEN:
      line1(w, depth, "when", a);
      dump_attrs(t, w, depth + 1, node_extra(t, n, 0));
      dump_expr(t, w, depth + 1, b);
      decl_list(t, w, depth + 1, node_extra(t, n, 2));
      decl_list(t, w, depth + 1, node_extra(t, n, 3));
      return;
    case K::D_TEST:
      line1(w, depth, "test", a);
      dump_attrs(t, w, depth + 1, node_extra(t, n, 0));
      dump_body(t, w, depth + 1, b);
      return;
    case K::D_BENCH:
    case K::NONE:
    case K::IDENT: case K::INT: case K::FLOAT: case K::STR: case K::CHAR: case K::TRUE:
    case K::FALSE: case K::NIL: case K::ENUMLIT: case K::UNARY: case K::BINARY: case K::CALL:
    case K::TUPLE: case K::INDEX: case K::FIELD: case K::T_NAME: case K::T_GENERIC: case K::T_PTR:
    case K::T_SLICE: case K::T_ARRAY: case K::T_SOA: case K::T_AOS: case K::T_FN: case K::T_TUPLE:
    case K::LET: case K::LETMULTI: case K::CONST: case K::RET: case K::BRK: case K::NXT:
    case K::DEFER: case K::IF: case K::FOR: case K::VEC: case K::PAR: case K::MATCH: case K::WHEN:
    case K::ASM: case K::BLOCK: case K::ASSIGN: case K::ASSIGNMULTI: case K::EXPR: case K::ARM:
    case K::ATTR: case K::PARAM: case K::FIELDDECL: case K::FILE: case K::NAME: case K::ASSUME:
    case K::EXAMPLE: case K::EXFAIL: case K::T_INSTANCE: case K::T_GENLEN:
      line1(w, depth, "bench", a);
      dump_attrs(t, w, depth + 1, node_extra(t, n, 0));
      dump_body(t, w, depth + 1, b);
      return;
  }
}

void dump_type(const ParseTree* t, bufio::Writer* w, uint32_t depth, NodeIndex n) {
  K kind = node_kind(t, n);
  uint32_t a = node_a(t, n);
  uint32_t b = node_b(t, n);
  uint32_t c = node_c(t, n);
  switch (kind) {
    case K::T_NAME:
      head(w, depth, "type-name");
      num(w, a);
      num(w, b);
      end(w);
      return;
    case K::T_GENERIC:
      head(w, depth, "type-generic");
      num(w, a);
      if (b != 0) num(w, a - 1);
      end(w);
      return;
    case K::T_INSTANCE:
      line1(w, depth, "type-inst", a);
      dump_type(t, w, depth + 1, b);
      expr_list(t, w, depth + 1, c);
      return;
    case K::T_PTR:
      line1(w, depth, "type-ptr", a);
      dump_type(t, w, depth + 1, b);
      return;
    case K::T_SLICE:
      line1(w, depth, "type-slice", a);
      dump_type(t, w, depth + 1, b);
      return;
    case K::T_SOA:
      line1(w, depth, "type-soa", a);
      dump_type(t, w, depth + 1, b);
      return;
    case K::T_AOS:
      line1(w, depth, "type-aos", a);
      dump_type(t, w, depth + 1, b);
      return;
    case K::T_ARRAY:
      line1(w, depth, "type-array", a);
      dump_expr(t, w, depth + 1, b);
      dump_type(t, w, depth + 1, c);
      return;
    case K::T_FN:
      line1(w, depth, "type-fn", a);
      for (uint32_t i = 0, m = list_count(t, c); i < m; i++) {
        dump_type(t, w, depth + 1, arg_node(list_item(t, c, i)));
      }
      dump_type(t, w, depth + 1, b);
      return;
    case K::T_TUPLE:
    case K::NONE:
    case K::IDENT: case K::INT: case K::FLOAT: case K::STR: case K::CHAR: case K::TRUE:
    case K::FALSE: case K::NIL: case K::ENUMLIT: case K::UNARY: case K::BINARY: case K::CALL:
    case K::TUPLE: case K::INDEX: case K::FIELD: case K::LET: case K::LETMULTI: case K::CONST:
    case K::RET: case K::BRK: case K::NXT: case K::DEFER: case K::IF: case K::FOR: case K::VEC:
    case K::PAR: case K::MATCH: case K::WHEN: case K::ASM: case K::BLOCK: case K::ASSIGN:
    case K::ASSIGNMULTI: case K::EXPR: case K::ARM: case K::ATTR: case K::PARAM: case K::FIELDDECL:
    case K::D_USE: case K::D_CONST: case K::D_FN: case K::D_REC: case K::D_UNION: case K::D_ENUM:
    case K::D_WHEN: case K::D_TEST: case K::D_BENCH: case K::FILE: case K::NAME: case K::ASSUME:
    case K::EXAMPLE: case K::EXFAIL: case K::T_GENLEN:
      line1(w, depth, "type-tuple", a);
      for (uint32_t i = 0, m = list_count(t, c); i < m; i++) dump_type(t, w, depth + 1, list_item(t, c, i));
      return;
  }
}

void dump_stmt(const ParseTree* t, bufio::Writer* w, uint32_t depth, NodeIndex n) {
  K kind = node_kind(t, n);
  uint32_t a = node_a(t, n);
  uint32_t b = node_b(t, n);
  uint32_t c = node_c(t, n);
  switch (kind) {
    case K::LET:
      head(w, depth, "let");
      num(w, a);
      num(w, node_extra(t, n, 1));
      end(w);
      if (b != 0) dump_type(t, w, depth + 1, b);
      if (node_extra(t, n, 0) != 0) dump_expr(t, w, depth + 1, node_extra(t, n, 0));
      return;
    case K::LETMULTI:
      head(w, depth, "let-multi");
      num(w, a);
      for (uint32_t i = 0, m = list_count(t, c); i < m; i++) num(w, list_item(t, c, i));
      end(w);
      dump_expr(t, w, depth + 1, b);
      return;
    case K::CONST:
      line1(w, depth, "const", a);
      dump_expr(t, w, depth + 1, b);
      return;
    case K::RET:
      line1(w, depth, "ret", a);
      if (b != 0) dump_expr(t, w, depth + 1, b);
      return;
    case K::BRK:
      line1(w, depth, "brk", a);
      return;
    case K::NXT:
      line1(w, depth, "nxt", a);
      return;
    case K::DEFER:
      line1(w, depth, "defer", a);
      dump_stmt(t, w, depth + 1, b);
      return;
    case K::PAR:
      line1(w, depth, "par", a);
      dump_stmt(t, w, depth + 1, b);
      return;
    case K::IF:
    case K::WHEN:
      if (kind == K::IF) {
        line1(w, depth, "if", a);
      } else {
        line1(w, depth, "when", a);
      }
      dump_expr(t, w, depth + 1, b);
      dump_body(t, w, depth + 1, node_extra(t, n, 0));
      if (node_extra(t, n, 1) != 0) dump_stmt(t, w, depth + 1, node_extra(t, n, 1));
      return;
    case K::FOR:
      if (node_extra(t, n, 1) != 0) {
        head(w, depth, "for");
        num(w, a);
        num(w, node_extra(t, n, 1));
        end(w);
      } else if (b != 0) {
        line1(w, depth, "while", a);
      } else {
        line1(w, depth, "loop", a);
      }
      if (b != 0) dump_expr(t, w, depth + 1, b);
      dump_attrs(t, w, depth + 1, node_extra(t, n, 2));
      dump_body(t, w, depth + 1, node_extra(t, n, 0));
      return;
    case K::VEC:
      head(w, depth, "vec");
      num(w, a);
      num(w, node_extra(t, n, 1));
      end(w);
      dump_expr(t, w, depth + 1, b);
      dump_body(t, w, depth + 1, node_extra(t, n, 0));
      return;
    case K::MATCH: {
      line1(w, depth, "match", a);
      dump_expr(t, w, depth + 1, b);
      WordIndex arms = node_extra(t, n, 1);
      for (uint32_t i = 0, m = list_count(t, arms); i < m; i++) {
        NodeIndex arm = list_item(t, arms, i);
        head(w, depth + 1, "arm");
        end(w);
        expr_list(t, w, depth + 2, node_b(t, arm));
        dump_body(t, w, depth + 2, node_c(t, arm));
      }
      if (node_extra(t, n, 0) != 0) dump_body(t, w, depth + 1, node_extra(t, n, 0));
      return;
    }
    case K::ASM:
      head(w, depth, "asm");
      num(w, a);
      num(w, b);
      num(w, c);
      end(w);
      return;
    case K::BLOCK:
      line1(w, depth, "block", a);
      for (uint32_t i = 0, m = list_count(t, c); i < m; i++) dump_stmt(t, w, depth + 1, list_item(t, c, i));
      return;
    case K::ASSIGN:
      line1(w, depth, "assign", a);
      dump_expr(t, w, depth + 1, b);
      dump_expr(t, w, depth + 1, c);
      return;
    case K::ASSIGNMULTI:
      line1(w, depth, "set-multi", a);
      expr_list(t, w, depth + 1, c);
      dump_expr(t, w, depth + 1, b);
      return;
    case K::EXPR:
    case K::NONE:
    case K::IDENT: case K::INT: case K::FLOAT: case K::STR: case K::CHAR: case K::TRUE:
    case K::FALSE: case K::NIL: case K::ENUMLIT: case K::UNARY: case K::BINARY: case K::CALL:
    case K::TUPLE: case K::INDEX: case K::FIELD: case K::T_NAME: case K::T_GENERIC: case K::T_PTR:
    case K::T_SLICE: case K::T_ARRAY: case K::T_SOA: case K::T_AOS: case K::T_FN: case K::T_TUPLE:
    case K::ARM: case K::ATTR: case K::PARAM: case K::FIELDDECL: case K::D_USE: case K::D_CONST:
    case K::D_FN: case K::D_REC: case K::D_UNION: case K::D_ENUM: case K::D_WHEN: case K::D_TEST:
    case K::D_BENCH: case K::FILE: case K::NAME: case K::ASSUME: case K::EXAMPLE: case K::EXFAIL:
    case K::T_INSTANCE: case K::T_GENLEN:
      line1(w, depth, "expr", a);
      dump_expr(t, w, depth + 1, b);
      return;
  }
}

void dump_expr(const ParseTree* t, bufio::Writer* w, uint32_t depth, NodeIndex n) {
  K kind = node_kind(t, n);
  uint32_t a = node_a(t, n);
  uint32_t b = node_b(t, n);
  uint32_t c = node_c(t, n);
  switch (kind) {
    case K::IDENT:
      line1(w, depth, "ident", a);
      return;
    case K::INT:
      line1(w, depth, "int", a);
      return;
    case K::FLOAT:
      line1(w, depth, "float", a);
      return;
    case K::STR:
      line1(w, depth, "str", a);
      return;
    case K::CHAR:
      line1(w, depth, "char", a);
      return;
    case K::TRUE:
      line1(w, depth, "true", a);
      return;
    case K::FALSE:
      line1(w, depth, "false", a);
      return;
    case K::NIL:
      line1(w, depth, "nil", a);
      return;
    case K::ENUMLIT:
      line1(w, depth, "enumlit", a);
      return;
    case K::UNARY:
      line1(w, depth, "unary", a);
      dump_expr(t, w, depth + 1, b);
      return;
    case K::BINARY:
      line1(w, depth, "binary", a);
      dump_expr(t, w, depth + 1, b);
      dump_expr(t, w, depth + 1, c);
      return;
    case K::CALL:
      line1(w, depth, "call", a);
      dump_expr(t, w, depth + 1, b);
      arg_list(t, w, depth + 1, c);
      return;
    case K::TUPLE:
      line1(w, depth, "tuple", a);
      expr_list(t, w, depth + 1, c);
      return;
    case K::INDEX:
      line1(w, depth, "index", a);
      dump_expr(t, w, depth + 1, b);
      dump_expr(t, w, depth + 1, c);
      return;
    case K::T_GENLEN:
      line1(w, depth, "generic-len", a);
      return;
    case K::T_GENERIC:
    case K::T_PTR:
    case K::T_SLICE:
    case K::T_ARRAY:
    case K::T_SOA:
    case K::T_AOS:
    case K::T_FN:
      dump_type(t, w, depth, n);
      return;
    case K::FIELD:
    case K::NONE:
    case K::T_NAME: case K::T_TUPLE: case K::LET: case K::LETMULTI: case K::CONST: case K::RET:
    case K::BRK: case K::NXT: case K::DEFER: case K::IF: case K::FOR: case K::VEC: case K::PAR:
    case K::MATCH: case K::WHEN: case K::ASM: case K::BLOCK: case K::ASSIGN: case K::ASSIGNMULTI:
    case K::EXPR: case K::ARM: case K::ATTR: case K::PARAM: case K::FIELDDECL: case K::D_USE:
    case K::D_CONST: case K::D_FN: case K::D_REC: case K::D_UNION: case K::D_ENUM: case K::D_WHEN:
    case K::D_TEST: case K::D_BENCH: case K::FILE: case K::NAME: case K::ASSUME: case K::EXAMPLE:
    case K::EXFAIL: case K::T_INSTANCE:
      line1(w, depth, "field", a);
      dump_expr(t, w, depth + 1, b);
      return;
  }
}

}  // namespace front
