/*
 * Walks a parse tree recursively and writes it as S-expressions straight into a buffered writer.
 * sexpr_init must fill the printer first; after that the printers only read it. print_sexpr_file
 * goes through the root list, and the declaration, type, statement and expression printers call
 * each other along the child operands. Each of those four checks the class of its node before
 * switching on the kind, because the kind decides whether an operand is a token index, a node
 * index or a word index. Names, operators and literals are copied from the source text through the
 * token offsets.
 */
#include "front/parse_print.h"

#include "front/node_walk.h"
#include "front/parse_errors.h"
#include "runtime/mem.h"

namespace front {

namespace {

using K = NodeKind;

const ParseTree* T(const SexprPrinter* p) { return &p->tree; }

void put(bufio::Writer* w, mem::Bytes s) { bufio::write(w, s); }

template <size_t N>
void put(bufio::Writer* w, const char (&s)[N]) {
  bufio::write(w, mem::lit(s));
}

// A literal chosen at run time.
void put(bufio::Writer* w, const char* s) { bufio::write(w, mem::cstr(s)); }

// The bytes of token t.
mem::Bytes token_bytes(const SexprPrinter* p, TokenIndex t) {
  // The end offset is exclusive: a token with start 10 and end 13 gives 3 bytes. The index is not
  // checked, so t has to be a token of the same list the tree was built from.
  uint32_t s = p->starts[t];
  return mem::Bytes{p->text + s, p->ends[t] - s};
}

void tok(const SexprPrinter* p, bufio::Writer* w, TokenIndex t) { put(w, token_bytes(p, t)); }

// A token's text escaped for display (mode 0: bytes outside 0x20..0x7E).
void tok_escaped(const SexprPrinter* p, bufio::Writer* w, TokenIndex t) {
  mem::Bytes b = token_bytes(p, t);
  write_escaped(w, b, 0);
}

// Tokens a..b written back to back (dotted names and paths).
void tok_run(const SexprPrinter* p, bufio::Writer* w, TokenIndex a, TokenIndex b) {
  // Both ends are inclusive, so a == b writes one token and a > b writes nothing. Blanks that
  // stood between the tokens in the source are not reproduced.
  for (TokenIndex t = a; t <= b; t++) tok(p, w, t);
}

// A node whose class has no form where it was met: "(?NAME)", so that the
// slip shows in the output instead of printing as some other kind.
void unexpected(bufio::Writer* w, NodeKind kind) {
  put(w, "(?");
  put(w, node_kind_name(kind));
  put(w, ")");
}

// "(@name args) " for each attribute of the list.
void attrs(const SexprPrinter* p, bufio::Writer* w, WordIndex list) {
  const ParseTree* t = T(p);
  // List 0 needs no test here or in the other loops: word 0 holds 0, so its count is 0. The blank
  // comes after each attribute, so a caller can print its own form directly behind the call, and
  // an empty list leaves no stray blank.
  for (uint32_t i = 0, n = list_count(t, list); i < n; i++) {
    NodeIndex at = list_item(t, list, i);
    put(w, "(@");
    tok(p, w, node_a(t, at));
    WordIndex args = node_c(t, at);
    for (uint32_t j = 0, m = list_count(t, args); j < m; j++) {
      put(w, " ");
      sexpr_expr(p, w, list_item(t, args, j));
    }
    put(w, ") ");
  }
}

// The declarations of a list, separated by blanks, inside parentheses.
void decl_list(const SexprPrinter* p, bufio::Writer* w, WordIndex list) {
  const ParseTree* t = T(p);
  // The parentheses are written for an empty list too, which prints as "()". Nested declarations
  // stay on the line of the enclosing one, as only print_sexpr_file writes line ends.
  put(w, "(");
  for (uint32_t i = 0, n = list_count(t, list); i < n; i++) {
    if (i != 0) put(w, " ");
    sexpr_decl(p, w, list_item(t, list, i));
  }
  put(w, ")");
}

void param(const SexprPrinter* p, bufio::Writer* w, NodeIndex n) {
  const ParseTree* t = T(p);
  uint32_t flags = node_extra(t, n, 0);
  attrs(p, w, node_extra(t, n, 1));
  // The name token of such a parameter is just the "$", so only the type is printed and the name
  // is left out.
  if (flags & kParamCompileTime) {
    put(w, "(typeparam ");
    sexpr_type(p, w, node_b(t, n));
    put(w, ")");
    return;
  }
  put(w, "(");
  if (flags & kParamVariadic) put(w, ".. ");
  // These two tests compare the whole flag word, not one bit: wr or out appears only when no other
  // flag is set. Flags 0x5 (variadic and wr) print ".. " alone.
  if (flags == kParamWr) put(w, "wr ");
  if (flags == kParamOut) put(w, "out ");
  tok(p, w, node_a(t, n));
  put(w, " ");
  sexpr_type(p, w, node_b(t, n));
  put(w, ")");
}

// The argument words of a list separated by blanks.
void arg_list(const SexprPrinter* p, bufio::Writer* w, WordIndex list) {
  const ParseTree* t = T(p);
  for (uint32_t i = 0, n = list_count(t, list); i < n; i++) {
    // The items are argument words with the access mode in their top two bits, so they go to
    // sexpr_arg and must not be used as node indexes directly.
    if (i != 0) put(w, " ");
    sexpr_arg(p, w, list_item(t, list, i));
  }
}

// Contract lines, each introduced by a blank.
void contracts(const SexprPrinter* p, bufio::Writer* w, WordIndex list) {
  const ParseTree* t = T(p);
  for (uint32_t i = 0, n = list_count(t, list); i < n; i++) {
    NodeIndex c = list_item(t, list, i);
    NodeKind kind = node_kind(t, c);
    // The class is checked before as_part narrows the kind. A misplaced item is shown and the loop
    // carries on, so the remaining contract lines still print.
    if (node_class(kind) != NodeClass::Part) {
      put(w, " ");
      unexpected(w, kind);
      continue;
    }
    switch (as_part(kind)) {
      case PartNode::ASSUME:
        put(w, " (assume ");
        sexpr_expr(p, w, node_b(t, c));
        // Operand c is a token index here, not a node; 0 means that no message was given.
        if (node_c(t, c) != 0) {
          put(w, " ");
          tok_escaped(p, w, node_c(t, c));
        }
        put(w, ")");
        continue;
      // Both kinds keep their arguments in b and an optional message token in X[1]. Only EXAMPLE
      // has an expected value in X[0], so the two print as "(test (1 2) == 3)" and "(test (1 2)
      // fails)".
      case PartNode::EXAMPLE:
      case PartNode::EXFAIL:
        put(w, " (test (");
        arg_list(p, w, node_b(t, c));
        put(w, ")");
        if (kind == K::EXAMPLE) {
          put(w, " == ");
          sexpr_expr(p, w, node_extra(t, c, 0));
        } else {
          put(w, " fails");
        }
        if (node_extra(t, c, 1) != 0) {
          put(w, " ");
          tok_escaped(p, w, node_extra(t, c, 1));
        }
        put(w, ")");
        continue;
      // These are parts of other constructs, not contract lines. The switch has no default, so a
      // kind added to PartNode without a case here would print nothing.
      case PartNode::ARM:
      case PartNode::ATTR:
      case PartNode::PARAM:
      case PartNode::FIELDDECL:
        put(w, " ");
        unexpected(w, kind);
        continue;
    }
  }
}

bool is_blank(uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

}  // namespace

void sexpr_init(SexprPrinter* p, const uint8_t* text, uint64_t text_len, const TokenList* tokens,
                const ParseTree* tree) {
  p->text = text;
  p->text_len = text_len;
  p->starts = tokens->starts;
  p->starts_capacity = tokens->starts_capacity;
  p->ends = tokens->ends;
  p->ends_capacity = tokens->ends_capacity;
  // This copies the counts, the root and the array pointers, not the arrays. Text, token arrays
  // and node arrays must outlive the printer, and parsing another file with the same parser
  // overwrites what it would print.
  p->tree = *tree;
}

void print_sexpr_file(const SexprPrinter* p, bufio::Writer* w) {
  const ParseTree* t = T(p);
  // parse_file adds only declarations that parsed to the root list, so for a file with grammar
  // errors the failed ones are simply absent here.
  for (uint32_t i = 0, n = list_count(t, t->root); i < n; i++) {
    sexpr_decl(p, w, list_item(t, t->root, i));
    put(w, "\n");
  }
}

void sexpr_decl(const SexprPrinter* p, bufio::Writer* w, NodeIndex n) {
  const ParseTree* t = T(p);
  K kind = node_kind(t, n);
  if (node_class(kind) != NodeClass::Decl) {
    // Only declarations have the attribute and flag words read below.
    unexpected(w, kind);
    return;
  }
  uint32_t a = node_a(t, n);
  uint32_t b = node_b(t, n);
  // Attributes come before the pub wrapper, as in "(@x) (pub (fn ...))".
  attrs(p, w, node_extra(t, n, 0));
  uint32_t flags = node_extra(t, n, 1);
  // The matching parenthesis is written after the switch. The cases below therefore leave with
  // break; a return would lose it.
  if (flags & kDeclPub) put(w, "(pub ");
  switch (as_decl(kind)) {
    case DeclNode::D_USE:
      put(w, "(use ");
      // The path starts at the token after a and runs through token b.
      tok_run(p, w, a + 1, b);
      put(w, ")");
      break;
    case DeclNode::D_CONST:
      put(w, "(const ");
      tok(p, w, a);
      put(w, " ");
      sexpr_expr(p, w, b);
      put(w, ")");
      break;
    case DeclNode::D_FN: {
      put(w, (flags & kDeclExt) ? "(ext " : "(fn ");
      tok(p, w, node_extra(t, n, 2));
      put(w, " (");
      WordIndex params = node_extra(t, n, 3);
      for (uint32_t i = 0, m = list_count(t, params); i < m; i++) {
        if (i != 0) put(w, " ");
        param(p, w, list_item(t, params, i));
      }
      put(w, ") ");
      sexpr_type(p, w, b);
      // The flag has to be tested first: X[5] exists only when it is set, and without it the read
      // would hit a word outside this record.
      if (flags & kDeclContracts) contracts(p, w, node_extra(t, n, 5));
      // A body index of 0 means the function has no body, and the form ends after its type and
      // contracts.
      if (node_extra(t, n, 4) != 0) {
        put(w, " ");
        sexpr_stmt(p, w, node_extra(t, n, 4));
      }
      put(w, ")");
      break;
    }
    case DeclNode::D_REC:
    case DeclNode::D_UNION: {
      put(w, kind == K::D_REC ? "(rec " : "(union ");
      tok(p, w, node_extra(t, n, 2));
      // As with contracts, X[3] is part of the record only when this flag is set.
      if (flags & kDeclTypeParams) {
        put(w, " (");
        WordIndex params = node_extra(t, n, 3);
        for (uint32_t i = 0, m = list_count(t, params); i < m; i++) {
          if (i != 0) put(w, " ");
          sexpr_type(p, w, list_item(t, params, i));
        }
        put(w, ")");
      }
      // For records and unions b is the word index of the field list, not a node. Each field keeps
      // its attribute list in c, its name token in a and its type in b.
      for (uint32_t i = 0, m = list_count(t, b); i < m; i++) {
        NodeIndex f = list_item(t, b, i);
        put(w, " (");
        attrs(p, w, node_c(t, f));
        tok(p, w, node_a(t, f));
        put(w, " ");
        sexpr_type(p, w, node_b(t, f));
        put(w, ")");
      }
      put(w, ")");
      break;
    }
    case DeclNode::D_ENUM:
      put(w, "(enum ");
      tok(p, w, node_extra(t, n, 2));
      for (uint32_t i = 0, m = list_count(t, b); i < m; i++) {
        put(w, " ");
        // Enum members have no nodes; the list items are token indexes.
        tok(p, w, list_item(t, b, i));
      }
      put(w, ")");
      break;
    case DeclNode::D_WHEN: {
      put(w, "(when ");
      sexpr_expr(p, w, b);
      put(w, " ");
      decl_list(p, w, node_extra(t, n, 2));
      WordIndex other = node_extra(t, n, 3);
      // An else branch without declarations prints the same as no else branch.
      if (list_count(t, other) >= 1) {
        put(w, " (else ");
        decl_list(p, w, other);
        put(w, ")");
      }
      put(w, ")");
      break;
    }
    case DeclNode::D_TEST:
    case DeclNode::D_BENCH:
      put(w, kind == K::D_TEST ? "(test " : "(bench ");
      // The title is the token after a.
      tok_escaped(p, w, a + 1);
      put(w, " ");
      sexpr_stmt(p, w, b);
      put(w, ")");
      break;
  }
  if (flags & kDeclPub) put(w, ")");
}

void sexpr_type(const SexprPrinter* p, bufio::Writer* w, NodeIndex n) {
  const ParseTree* t = T(p);
  K kind = node_kind(t, n);
  if (node_class(kind) != NodeClass::Type) {
    unexpected(w, kind);
    return;
  }
  uint32_t a = node_a(t, n);
  uint32_t b = node_b(t, n);
  uint32_t c = node_c(t, n);
  switch (as_type(kind)) {
    case TypeNode::T_NAME:
      tok_run(p, w, a, b);
      return;
    case TypeNode::T_GENERIC:
      // Here b only tells two forms apart. With a = 7, a nonzero b prints tokens 6 and 8 as "(<6>
      // $<8>)", and 0 prints only "$<8>".
      if (b != 0) {
        put(w, "(");
        tok(p, w, a - 1);
        put(w, " $");
        tok(p, w, a + 1);
        put(w, ")");
      } else {
        put(w, "$");
        tok(p, w, a + 1);
      }
      return;
    case TypeNode::T_INSTANCE:
      put(w, "(inst ");
      sexpr_type(p, w, b);
      for (uint32_t i = 0, m = list_count(t, c); i < m; i++) {
        put(w, " ");
        // Instance arguments may be types or values; sexpr_expr accepts both and hands type nodes
        // back to sexpr_type.
        sexpr_expr(p, w, list_item(t, c, i));
      }
      put(w, ")");
      return;
    case TypeNode::T_PTR:
    case TypeNode::T_SLICE:
    case TypeNode::T_SOA:
    case TypeNode::T_AOS:
      put(w, kind == K::T_PTR ? "(ptr " : kind == K::T_SLICE ? "(slice " : kind == K::T_SOA ? "(soa " : "(aos ");
      sexpr_type(p, w, b);
      put(w, ")");
      return;
    case TypeNode::T_ARRAY:
      put(w, "(array ");
      sexpr_expr(p, w, b);
      put(w, " ");
      sexpr_type(p, w, c);
      put(w, ")");
      return;
    case TypeNode::T_FN:
      put(w, "(fntype (");
      for (uint32_t i = 0, m = list_count(t, c); i < m; i++) {
        if (i != 0) put(w, " ");
        // Each item packs a mode and a node: 0x40000005 is mode 1 (wr) with node 5. Using the word
        // unmasked as an index would read far outside the node arrays.
        uint32_t word = list_item(t, c, i);
        AccessMode mode = arg_mode(word);
        if (mode == kAccessWr || mode == kAccessOut) {
          put(w, mode == kAccessWr ? "(wr " : "(out ");
          sexpr_type(p, w, arg_node(word));
          put(w, ")");
        } else {
          sexpr_type(p, w, arg_node(word));
        }
      }
      put(w, ") ");
      sexpr_type(p, w, b);
      put(w, ")");
      return;
    case TypeNode::T_TUPLE:
      put(w, "(tuple");
      for (uint32_t i = 0, m = list_count(t, c); i < m; i++) {
        put(w, " ");
        sexpr_type(p, w, list_item(t, c, i));
      }
      put(w, ")");
      return;
  }
}

void sexpr_stmt(const SexprPrinter* p, bufio::Writer* w, NodeIndex n) {
  const ParseTree* t = T(p);
  K kind = node_kind(t, n);
  if (node_class(kind) != NodeClass::Stmt) {
    unexpected(w, kind);
    return;
  }
  uint32_t a = node_a(t, n);
  uint32_t b = node_b(t, n);
  uint32_t c = node_c(t, n);
  switch (as_stmt(kind)) {
    // A missing type or initial value prints as "-", so each part keeps its position: "(let x -
    // 5)" has no type and "(let x u8 -)" no initial value.
    case StmtNode::LET: {
      put(w, "(let ");
      tok(p, w, node_extra(t, n, 1));
      put(w, " ");
      if (b != 0) {
        sexpr_type(p, w, b);
      } else {
        put(w, "-");
      }
      put(w, " ");
      NodeIndex init = node_extra(t, n, 0);
      if (init != 0) {
        sexpr_expr(p, w, init);
      } else {
        put(w, "-");
      }
      put(w, ")");
      return;
    }
    case StmtNode::LETMULTI:
      put(w, "(let-multi (");
      for (uint32_t i = 0, m = list_count(t, c); i < m; i++) {
        if (i != 0) put(w, " ");
        // The items are name tokens, unlike those of ASSIGNMULTI below, which are expression
        // nodes.
        tok(p, w, list_item(t, c, i));
      }
      put(w, ") ");
      sexpr_expr(p, w, b);
      put(w, ")");
      return;
    case StmtNode::CONST:
      put(w, "(const ");
      tok(p, w, a);
      put(w, " ");
      sexpr_expr(p, w, b);
      put(w, ")");
      return;
    case StmtNode::RET:
      if (b == 0) {
        put(w, "(ret)");
      } else {
        put(w, "(ret ");
        sexpr_expr(p, w, b);
        put(w, ")");
      }
      return;
    case StmtNode::BRK:
      put(w, "brk");
      return;
    case StmtNode::NXT:
      put(w, "nxt");
      return;
    case StmtNode::DEFER:
    case StmtNode::PAR:
      put(w, kind == K::DEFER ? "(defer " : "(par ");
      sexpr_stmt(p, w, b);
      put(w, ")");
      return;
    case StmtNode::IF:
    case StmtNode::WHEN:
      put(w, kind == K::IF ? "(if " : "(when ");
      sexpr_expr(p, w, b);
      put(w, " ");
      sexpr_stmt(p, w, node_extra(t, n, 0));
      // X[1] is the else branch, a single statement node; 0 leaves it out.
      if (node_extra(t, n, 1) != 0) {
        put(w, " ");
        sexpr_stmt(p, w, node_extra(t, n, 1));
      }
      put(w, ")");
      return;
    case StmtNode::FOR:
      // The loop variable is tested first because a loop with one uses b as well. With the tests
      // swapped it would print as a while loop and lose its name. If neither is present the loop
      // has no condition.
      if (node_extra(t, n, 1) != 0) {
        put(w, "(for ");
        tok(p, w, node_extra(t, n, 1));
        put(w, " ");
        sexpr_expr(p, w, b);
      } else if (b != 0) {
        put(w, "(while ");
        sexpr_expr(p, w, b);
      } else {
        put(w, "(loop");
      }
      put(w, " ");
      // Loop attributes stand between the head and the body, as in "(loop (@x) (block))".
      attrs(p, w, node_extra(t, n, 2));
      sexpr_stmt(p, w, node_extra(t, n, 0));
      put(w, ")");
      return;
    case StmtNode::VEC:
      put(w, "(vec ");
      tok(p, w, node_extra(t, n, 1));
      put(w, " ");
      sexpr_expr(p, w, b);
      put(w, " ");
      sexpr_stmt(p, w, node_extra(t, n, 0));
      put(w, ")");
      return;
    case StmtNode::MATCH: {
      put(w, "(match ");
      sexpr_expr(p, w, b);
      WordIndex arms = node_extra(t, n, 1);
      for (uint32_t i = 0, m = list_count(t, arms); i < m; i++) {
        NodeIndex arm = list_item(t, arms, i);
        WordIndex pats = node_b(t, arm);
        // Each arm prints as "((patterns) body)", for example "((1 2) (ret))". The else branch is
        // kept outside the arm list, in X[0], and always comes last.
        put(w, " ((");
        for (uint32_t j = 0, k = list_count(t, pats); j < k; j++) {
          if (j != 0) put(w, " ");
          sexpr_expr(p, w, list_item(t, pats, j));
        }
        put(w, ") ");
        sexpr_stmt(p, w, node_c(t, arm));
        put(w, ")");
      }
      if (node_extra(t, n, 0) != 0) {
        put(w, " (else ");
        sexpr_stmt(p, w, node_extra(t, n, 0));
        put(w, ")");
      }
      put(w, ")");
      return;
    }
    case StmtNode::ASM: {
      // The raw text between the braces, without surrounding blanks.
      uint64_t from = p->ends[b];
      // b and c are the tokens on either side of the text, so the range runs from the end of one
      // to the start of the other. The from < to guards below keep the trimming inside it: if all
      // of it is blank, from reaches to and the length is 0.
      uint64_t to = p->starts[c];
      while (from < to && is_blank(p->text[from])) from++;
      while (to > from && is_blank(p->text[to - 1])) to--;
      put(w, "(asm \"");
      write_escaped(w, mem::Bytes{p->text + from, to - from}, 1);
      put(w, "\")");
      return;
    }
    case StmtNode::BLOCK:
      // Each statement brings its own leading blank, so an empty block prints as "(block)".
      put(w, "(block");
      for (uint32_t i = 0, m = list_count(t, c); i < m; i++) {
        put(w, " ");
        sexpr_stmt(p, w, list_item(t, c, i));
      }
      put(w, ")");
      return;
    // The operator token becomes the head of the form: `x += 1` prints as "(+= x 1)".
    case StmtNode::ASSIGN:
      put(w, "(");
      tok(p, w, a);
      put(w, " ");
      sexpr_expr(p, w, b);
      put(w, " ");
      sexpr_expr(p, w, c);
      put(w, ")");
      return;
    case StmtNode::ASSIGNMULTI:
      put(w, "(set-multi (");
      for (uint32_t i = 0, m = list_count(t, c); i < m; i++) {
        if (i != 0) put(w, " ");
        sexpr_expr(p, w, list_item(t, c, i));
      }
      put(w, ") ");
      sexpr_expr(p, w, b);
      put(w, ")");
      return;
    // An expression statement gets no wrapper and looks just like the expression itself.
    case StmtNode::EXPR:
      sexpr_expr(p, w, b);
      return;
  }
}

void sexpr_expr(const SexprPrinter* p, bufio::Writer* w, NodeIndex n) {
  const ParseTree* t = T(p);
  K kind = node_kind(t, n);
  switch (node_class(kind)) {
    case NodeClass::Expr:
      break;
    case NodeClass::Type:
      // A type passed as an argument (`size_of([]u8)`, instance arguments).
      sexpr_type(p, w, n);
      return;
    case NodeClass::None:
    case NodeClass::Stmt:
    case NodeClass::Decl:
    case NodeClass::Part:
    case NodeClass::Model:
      // A child index of 0 leads to node 0, whose kind is NONE, and so shows up in the output as
      // an unexpected node.
      unexpected(w, kind);
      return;
  }
  uint32_t a = node_a(t, n);
  uint32_t b = node_b(t, n);
  uint32_t c = node_c(t, n);
  switch (as_expr(kind)) {
    // The source spelling is kept, so a number is neither converted nor normalized.
    case ExprNode::IDENT:
    case ExprNode::INT:
    case ExprNode::FLOAT:
      tok(p, w, a);
      return;
    case ExprNode::STR:
    case ExprNode::CHAR:
      // Literals are escaped because a raw line break in one would split the declaration's single
      // output line.
      tok_escaped(p, w, a);
      return;
    case ExprNode::TRUE:
      put(w, "true");
      return;
    case ExprNode::FALSE:
      put(w, "false");
      return;
    case ExprNode::NIL:
      put(w, "nil");
      return;
    case ExprNode::ENUMLIT:
      put(w, ".");
      tok(p, w, a + 1);
      return;
    case ExprNode::UNARY:
      put(w, "(");
      tok(p, w, a);
      put(w, " ");
      sexpr_expr(p, w, b);
      put(w, ")");
      return;
    // The parentheses make the grouping explicit: * has level 5 and + level 4 in the parser's
    // table, so `a + b * c` prints as "(+ a (* b c))".
    case ExprNode::BINARY:
      put(w, "(");
      tok(p, w, a);
      put(w, " ");
      sexpr_expr(p, w, b);
      put(w, " ");
      sexpr_expr(p, w, c);
      put(w, ")");
      return;
    case ExprNode::CALL:
      put(w, "(call ");
      sexpr_expr(p, w, b);
      for (uint32_t i = 0, m = list_count(t, c); i < m; i++) {
        put(w, " ");
        // Arguments carry access modes while the callee in b is a plain node, so `f(x, wr y)`
        // prints as "(call f x (wr y))".
        sexpr_arg(p, w, list_item(t, c, i));
      }
      put(w, ")");
      return;
    case ExprNode::TUPLE:
      put(w, "(tuple");
      for (uint32_t i = 0, m = list_count(t, c); i < m; i++) {
        put(w, " ");
        sexpr_expr(p, w, list_item(t, c, i));
      }
      put(w, ")");
      return;
    case ExprNode::INDEX:
      put(w, "(index ");
      sexpr_expr(p, w, b);
      put(w, " ");
      sexpr_expr(p, w, c);
      put(w, ")");
      return;
    case ExprNode::FIELD:
      put(w, "(field ");
      sexpr_expr(p, w, b);
      put(w, " ");
      // The field name is the token after a, so `p.x` prints as "(field p x)".
      tok(p, w, a + 1);
      put(w, ")");
      return;
    // Despite its prefix this kind belongs to the expressions, so sexpr_type does not handle it.
    case ExprNode::T_GENLEN:
      put(w, "$");
      tok(p, w, a + 1);
      return;
  }
}

void sexpr_arg(const SexprPrinter* p, bufio::Writer* w, uint32_t word) {
  NodeIndex n = arg_node(word);
  // The mode is the top two bits of a 32-bit word, so it can only be 0 to 3, and all four have a
  // case. The plain mode returns early because it opened no parenthesis; the others share the
  // closing one below.
  switch (arg_mode(word)) {
    case kAccessPlain:
      sexpr_expr(p, w, n);
      return;
    case kAccessWr:
      put(w, "(wr ");
      break;
    case kAccessOut:
      put(w, "(out ");
      break;
    case kAccessSpread:
      put(w, "(.. ");
      break;
  }
  sexpr_expr(p, w, n);
  put(w, ")");
}

}  // namespace front
