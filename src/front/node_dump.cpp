/*
 * Prints a parse tree as text in pre-order, one line per node: the nesting depth, a kind word,
 * then token numbers. dump_nodes starts at the root list with depth 0, and dump_node writes a
 * node's line before descending to its children, so the depths and line order alone give the
 * tree's shape. The node's class selects the helper that knows which of its slots hold tokens. The
 * role handed down from the parent matters because a block's line depends on where it stands. Only
 * the writer carries anything from one line to the next.
 */
#include "front/node_dump.h"

#include "runtime/fmt.h"
#include "runtime/mem.h"

namespace front {

namespace {

void put(bufio::Writer* w, const char* s) { bufio::write(w, mem::cstr(s)); }

// The head of a line: the depth, a blank and the kind word.
void head(bufio::Writer* w, uint32_t depth, const char* word) {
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

// Each token of a counted token list as a number.
void token_list(const ParseTree* t, bufio::Writer* w, WordIndex list) {
  // An empty list adds nothing, not even a blank.
  for (uint32_t i = 0, n = list_count(t, list); i < n; i++) num(w, list_item(t, list, i));
}

// The tokens of a type line after its first token a.
void type_tokens(const ParseTree* t, bufio::Writer* w, NodeIndex n) {
  uint32_t a = node_a(t, n);
  uint32_t b = node_b(t, n);
  switch (as_type(node_kind(t, n))) {
    case TypeNode::T_NAME:
      num(w, b);
      return;
    // Here b is only a flag and its value is not printed: with a = 12 and b nonzero the line gets
    // 12, then 11.
    case TypeNode::T_GENERIC:
      // The constraining name stands before the "$".
      if (b != 0) num(w, a - 1);
      return;
    // These kinds add nothing after a; their children get lines of their own from dump_node.
    case TypeNode::T_PTR:
    case TypeNode::T_SLICE:
    case TypeNode::T_ARRAY:
    case TypeNode::T_SOA:
    case TypeNode::T_AOS:
    case TypeNode::T_FN:
    case TypeNode::T_TUPLE:
    case TypeNode::T_INSTANCE:
      return;
  }
}

// The line of a statement; a body BLOCK is a "body" line without tokens
// and a FOR is named after its form (for, while, loop).
void stmt_line(const ParseTree* t, bufio::Writer* w, uint32_t depth, NodeIndex n, NodeRole role) {
  NodeKind kind = node_kind(t, n);
  uint32_t a = node_a(t, n);
  switch (as_stmt(kind)) {
    // In any other role a BLOCK leaves the switch and gets the common line at the end, kind word
    // and a.
    case StmtNode::BLOCK:
      if (role == NodeRole::Body || role == NodeRole::LoopBody) {
        head(w, depth, "body");
        return;
      }
      break;
    case StmtNode::FOR:
      // Slot extra 1 is tested before b, and zero means absent. With a = 20: extra 1 = 21 gives
      // "for 20 21"; extra 1 = 0 gives "while 20" if b is nonzero, else "loop 20".
      if (node_extra(t, n, 1) != 0) {
        head(w, depth, "for");
        num(w, a);
        num(w, node_extra(t, n, 1));
      } else {
        head(w, depth, node_b(t, n) != 0 ? "while" : "loop");
        num(w, a);
      }
      return;
    case StmtNode::LET:
    case StmtNode::VEC:
      head(w, depth, node_kind_word(kind));
      num(w, a);
      num(w, node_extra(t, n, 1));
      return;
    case StmtNode::LETMULTI:
      head(w, depth, node_kind_word(kind));
      num(w, a);
      token_list(t, w, node_c(t, n));
      return;
    // b and c are printed even when zero, so this line has three numbers in every case.
    case StmtNode::ASM:
      head(w, depth, node_kind_word(kind));
      num(w, a);
      num(w, node_b(t, n));
      num(w, node_c(t, n));
      return;
    case StmtNode::CONST:
    case StmtNode::RET:
    case StmtNode::BRK:
    case StmtNode::NXT:
    case StmtNode::DEFER:
    case StmtNode::IF:
    case StmtNode::PAR:
    case StmtNode::MATCH:
    case StmtNode::WHEN:
    case StmtNode::ASSIGN:
    case StmtNode::ASSIGNMULTI:
    case StmtNode::EXPR:
      break;
  }
  head(w, depth, node_kind_word(kind));
  num(w, a);
}

void decl_line(const ParseTree* t, bufio::Writer* w, uint32_t depth, NodeIndex n) {
  NodeKind kind = node_kind(t, n);
  uint32_t a = node_a(t, n);
  switch (as_decl(kind)) {
    // b is the last token of the path, so a plain one-name import with a = 5 prints 5 and 6.
    case DeclNode::D_USE:
      head(w, depth, node_kind_word(kind));
      num(w, a);
      num(w, node_b(t, n));
      return;
    case DeclNode::D_FN:
      // The flag bit changes only the word; the numbers that follow are the same.
      head(w, depth, (node_extra(t, n, 1) & kDeclExt) ? "ext" : node_kind_word(kind));
      num(w, a);
      num(w, node_extra(t, n, 2));
      return;
    case DeclNode::D_REC:
    case DeclNode::D_UNION:
      head(w, depth, node_kind_word(kind));
      num(w, a);
      num(w, node_extra(t, n, 2));
      return;
    case DeclNode::D_ENUM:
      head(w, depth, node_kind_word(kind));
      num(w, a);
      num(w, node_extra(t, n, 2));
      // For this kind b is a list and must be expanded, unlike the b of D_USE, which is itself a
      // token.
      token_list(t, w, node_b(t, n));
      return;
    case DeclNode::D_CONST:
    case DeclNode::D_WHEN:
    case DeclNode::D_TEST:
    case DeclNode::D_BENCH:
      head(w, depth, node_kind_word(kind));
      num(w, a);
      return;
  }
}

void part_line(const ParseTree* t, bufio::Writer* w, uint32_t depth, NodeIndex n) {
  NodeKind kind = node_kind(t, n);
  uint32_t a = node_a(t, n);
  // The head is common to all parts, so ARM can return at once with a line that has no numbers.
  head(w, depth, node_kind_word(kind));
  switch (as_part(kind)) {
    case PartNode::ARM:
      return;
    case PartNode::ATTR:
    case PartNode::PARAM:
    case PartNode::FIELDDECL:
      num(w, a);
      return;
    case PartNode::ASSUME:
      // The second number comes from c here but from extra 1 in the example kinds below; the slots
      // are not interchangeable.
      num(w, a);
      num(w, node_c(t, n));
      return;
    case PartNode::EXAMPLE:
    case PartNode::EXFAIL:
      num(w, a);
      num(w, node_extra(t, n, 1));
      return;
  }
}

// The line of node n, newline included.
void line(const ParseTree* t, bufio::Writer* w, uint32_t depth, NodeIndex n, NodeRole role) {
  NodeKind kind = node_kind(t, n);
  // The helpers leave the line open, whichever return they take; the newline is added once, after
  // the switch.
  switch (node_class(kind)) {
    case NodeClass::Expr:
      head(w, depth, node_kind_word(kind));
      num(w, node_a(t, n));
      break;
    case NodeClass::Type:
      head(w, depth, node_kind_word(kind));
      num(w, node_a(t, n));
      type_tokens(t, w, n);
      break;
    case NodeClass::Stmt:
      stmt_line(t, w, depth, n, role);
      break;
    case NodeClass::Decl:
      decl_line(t, w, depth, n);
      break;
    case NodeClass::Part:
      part_line(t, w, depth, n);
      break;
    case NodeClass::None:
    case NodeClass::Model:
      // Never built by the parser: say so rather than guess a layout.
      head(w, depth, "?");
      // No blank is put between the "?" and the name, so they read as one word.
      put(w, node_kind_name(kind));
      break;
  }
  put(w, "\n");
}

}  // namespace

void dump_nodes(const ParseTree* t, bufio::Writer* w) {
  for (uint32_t i = 0, n = list_count(t, t->root); i < n; i++) {
    dump_node(t, w, 0, list_item(t, t->root, i), NodeRole::Decl);
  }
}

void dump_node(const ParseTree* t, bufio::Writer* w, uint32_t depth, NodeIndex n, NodeRole role) {
  line(t, w, depth, n, role);
  NodeClass cls = node_class(node_kind(t, n));
  // The children of these classes are not visited, since their slots have no layout known here.
  if (cls == NodeClass::None || cls == NodeClass::Model) return;
  for_each_child(node_arrays(t), n, [&](NodeIndex child, NodeRole child_role) {
    dump_node(t, w, depth + 1, child, child_role);
  });
}

}  // namespace front
