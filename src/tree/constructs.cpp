// What each node kind prints: the tokens, their order and layout, and the
// recorded position each token claims. Declarations, statements,
// expressions, types, and the parts that hang on them (attributes,
// parameters, contract lines, match arms).
#include "front/lexer.h"
#include "front/node_walk.h"
#include "tree/printer.h"
#include "tree/schema.h"

namespace tree {

namespace {

using K = front::NodeKind;

struct Ctx {
  const TreeFile* t;
  SourceOut* o;
  // o->mode is kPrintFormatted, which a print never changes: the layout's
  // blanks and line feeds test it without loading the SourceOut first.
  bool formatted;
};

K kind_of(const Ctx& c, TreeNode n) { return static_cast<K>(c.t->kind[n]); }
uint32_t count(const Ctx& c, TreeNode n, uint32_t s) { return tree_slot_count(c.t, n, s); }
TreeNode child(const Ctx& c, TreeNode n, uint32_t s, uint32_t i = 0) { return tree_slot_child(c.t, n, s, i); }
mem::Bytes text(const Ctx& c, TreeNode n) { return tree_node_text(c.t, n); }

// The words of one slot, found once for a loop over its children (child()
// walks the earlier slots at every call).
struct Slot {
  // The count word, then one child word a child.
  const uint32_t* words;
  uint32_t count() const { return words[0]; }
  TreeNode child(uint32_t i) const { return words[1 + i] & kChildIndexMask; }
  uint32_t mode(uint32_t i) const { return words[1 + i] >> kChildModeShift; }
  // The node's next slot.
  Slot next() const { return Slot{words + 1 + words[0]}; }
};

Slot slot_of(const Ctx& c, TreeNode n, uint32_t s) { return Slot{c.t->slot_words + tree_slot_start(c.t, n, s)}; }

// A keyword or punctuation token without node, or claiming position p of
// node n; a component of a path's text, without node or claiming position p.
[[gnu::always_inline]] inline void tok(const Ctx& c, TokenWord w) { emit_unplaced_word(c.t, c.o, w); }
void tok(const Ctx& c, TokenWord w, TreeNode n, uint32_t p) { emit_word(c.t, c.o, w, n, p); }
// tok of a word with a node, its short path inline: the most printed.
[[gnu::always_inline]] inline void node_tok(const Ctx& c, TokenWord w, TreeNode n) {
  emit_node_word_inline(c.t, c.o, w, n, 0);
}
void tok(const Ctx& c, mem::Bytes s) { emit_token(c.t, c.o, s, kNoTreeNode, 0); }
void tok(const Ctx& c, mem::Bytes s, TreeNode n, uint32_t p) { emit_token(c.t, c.o, s, n, p); }
// The node's own text as one token claiming position p.
void own_text(const Ctx& c, TreeNode n, uint32_t p) { emit_node_text(c.t, c.o, n, p); }
// own_text with its short path inline: operators and names of the
// expressions and statements printed most.
[[gnu::always_inline]] inline void own_text_here(const Ctx& c, TreeNode n, uint32_t p) {
  emit_node_text_inline(c.t, c.o, n, p);
}
// Blanks and line feeds of the layout: formatted mode only.
[[gnu::always_inline]] inline void sp(const Ctx& c) {
  if (c.formatted) out_space(c.o);
}
[[gnu::always_inline]] inline void nl(const Ctx& c) {
  if (c.formatted) out_newline(c.o);
}
bool faithful(const Ctx& c) { return c.o->mode == kPrintFaithful; }

// The kinds of a class as bits by kind number, from the kind table: the
// printers of the kinds printed most test their class against a constant
// rather than loading the kind's row, a load less before their dispatch.
constexpr uint64_t class_kinds(front::NodeClass cls) {
  uint64_t bits = 0;
  for (uint32_t k = 0; k < front::kNodeKindCount; k++) {
    if (front::kNodeRows[k].node_class == cls) bits |= uint64_t{1} << k;
  }
  return bits;
}
static_assert(front::kNodeKindCount <= 64, "a kind's class is a bit of a word");

// node_class(kind) == cls, for a class given as class_kinds.
[[gnu::always_inline]] inline bool in_class(K kind, uint64_t kinds) {
  uint32_t k = static_cast<uint32_t>(kind);
  return k < 64 && ((kinds >> k) & 1) != 0;
}
constexpr uint64_t kExprKinds = class_kinds(front::NodeClass::Expr);
constexpr uint64_t kStmtKinds = class_kinds(front::NodeClass::Stmt);
constexpr uint64_t kTypeKinds = class_kinds(front::NodeClass::Type);

void print_compound_expr(const TreeFile* t, SourceOut* o, bool formatted, TreeNode e, uint8_t least);

constexpr bool starts_span(K kind) { return ((kSpanStartKinds >> static_cast<uint32_t>(kind)) & 1) != 0; }
static_assert(starts_span(K::IDENT) && starts_span(K::INT) && starts_span(K::FLOAT) && starts_span(K::STR) &&
                  starts_span(K::CHAR),
              "a name's or literal's token stands at the start of its span");

// An expression, in parentheses when it binds less tightly than `least`.
// Names and literals, most of the expressions, bind tightest and print
// their own text here, without the call.
[[gnu::always_inline]] inline void print_expr(const Ctx& c, TreeNode e, uint8_t least) {
  K kind = kind_of(c, e);
  if (kind == K::IDENT || kind == K::INT || kind == K::FLOAT || kind == K::STR || kind == K::CHAR) {
    emit_leaf_text_inline(c.t, c.o, e);
    return;
  }
  print_compound_expr(c.t, c.o, c.formatted, e, least);
}
void print_type(const Ctx& c, TreeNode n);
void print_block(const Ctx& c, TreeNode b);
void print_stmt(const Ctx& c, TreeNode s);
void print_decl(const Ctx& c, TreeNode d);

void print_mode(const Ctx& c, uint32_t mode) {
  if (mode == 1) {
    tok(c, token_word("wr"));
    sp(c);
  } else if (mode == 2) {
    tok(c, token_word("out"));
    sp(c);
  }
}

// The text cut at '.', the pieces as tokens: the first claims position 0,
// the last (also an only one) position 1.
[[gnu::always_inline]] inline void print_path(const Ctx& c, TreeNode n) {
  mem::Bytes s = text(c, n);
  if (c.o->quick != 0 && s.len - 1 < 8) {
    // Most paths of a quick print are one name of 1 to 8 bytes (a type's):
    // read as the double word that ends it (its record comes before it),
    // with no '.' byte, it is one token.
    uint64_t w = mem::load_u64(s.ptr + s.len - 8) >> (64 - 8 * s.len);
    uint64_t x = w ^ 0x2E2E2E2E2E2E2E2Eu;
    if (((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) == 0) {
      emit_token_inline(c.t, c.o, s, n, 1);
      return;
    }
  }
  uint64_t start = 0;
  bool first = true;
  for (uint64_t p = 0; p <= s.len; p++) {
    if (p < s.len && s.ptr[p] != '.') continue;
    mem::Bytes piece{s.ptr + start, p - start};
    bool last = p == s.len;
    if (!first) tok(c, token_word("."));
    if (last) {
      tok(c, piece, n, 1);
    } else if (first) {
      tok(c, piece, n, 0);
    } else {
      tok(c, piece);
    }
    first = false;
    start = p + 1;
  }
}

// Binding level of an expression: binary operators 0..5, unary 6, calls,
// indexing and field access 7, everything else (names, literals, tuples) 8.
[[gnu::always_inline]] inline uint8_t expr_precedence(const Ctx& c, TreeNode e) {
  K kind = kind_of(c, e);
  if (kind == K::BINARY) return binary_level(text(c, e));
  if (kind == K::UNARY) return 6;
  if (kind == K::CALL || kind == K::INDEX || kind == K::FIELD) return 7;
  return 8;
}

[[gnu::always_inline]] inline void print_args(const Ctx& c, Slot args) {
  uint32_t k = args.count();
  for (uint32_t i = 0; i < k; i++) {
    if (i > 0) print_comma(c.t, c.o);
    uint32_t mode = args.mode(i);
    // Most arguments are passed by value: mode 0, no word.
    if (mode == 3) {
      tok(c, token_word(".."));
    } else if (mode != 0) {
      print_mode(c, mode);
    }
    print_expr(c, args.child(i), 0);
  }
}

// The "(" of an expression of binding level `level` printed where at least
// `least` is wanted, when one is owed; true when it was.
[[gnu::always_inline]] inline bool open_paren(const Ctx& c, uint8_t level, uint8_t least) {
  if (level >= least) return false;
  tok(c, token_word("("));
  return true;
}

[[gnu::always_inline]] inline void close_paren(const Ctx& c, bool open) {
  if (open) tok(c, token_word(")"));
}

// print_expr of an expression that is not a name or literal. Its binding
// level (expr_precedence) is found in the switch that prints it, one
// dispatch on the kind rather than a chain of tests and then a switch:
// the kinds that bind tightest (level 8) never take parentheses. The
// context comes as three values rather than a Ctx in memory, which the
// text's byte stores may alias: tokens then reloaded the tree and output
// pointers from it.
void print_compound_expr(const TreeFile* t, SourceOut* o, bool formatted, TreeNode e, uint8_t least) {
  const Ctx c{t, o, formatted};
  K kind = kind_of(c, e);
  if (!in_class(kind, kExprKinds)) return;
  switch (front::as_expr(kind)) {
    case front::ExprNode::IDENT:
    case front::ExprNode::INT:
    case front::ExprNode::FLOAT:
    case front::ExprNode::STR:
    case front::ExprNode::CHAR:
      own_text(c, e, 0);
      return;
    case front::ExprNode::TRUE:
      tok(c, token_word("true"), e, 0);
      return;
    case front::ExprNode::FALSE:
      tok(c, token_word("false"), e, 0);
      return;
    case front::ExprNode::NIL:
      tok(c, token_word("nil"), e, 0);
      return;
    case front::ExprNode::ENUMLIT:
      tok(c, token_word("."), e, 0);
      own_text(c, e, 1);
      return;
    case front::ExprNode::UNARY: {
      bool open = open_paren(c, 6, least);
      TreeNode operand = child(c, e, 0);
      own_text_here(c, e, 0);
      print_expr(c, operand, 6);
      close_paren(c, open);
      return;
    }
    case front::ExprNode::BINARY: {
      uint8_t h = binary_level(text(c, e));
      bool open = open_paren(c, h, least);
      // Both operands found before the left one prints, whose stores would
      // have the slot words read again for the right one.
      Slot lhs = slot_of(c, e, 0);
      TreeNode l = lhs.child(0);
      TreeNode r = lhs.next().child(0);
      if (h == 0) {
        // Ranges neither chain nor take blanks.
        print_expr(c, l, 1);
        own_text_here(c, e, 0);
        print_expr(c, r, 1);
      } else {
        uint8_t left = h == 3 ? 4 : h;
        uint8_t right = h == 3 ? 4 : static_cast<uint8_t>(h + 1);
        print_expr(c, l, left);
        sp(c);
        own_text_here(c, e, 0);
        sp(c);
        print_expr(c, r, right);
      }
      close_paren(c, open);
      return;
    }
    case front::ExprNode::CALL: {
      bool open = open_paren(c, 7, least);
      Slot callee = slot_of(c, e, 0);
      Slot args = callee.next();
      print_expr(c, callee.child(0), 7);
      node_tok(c, token_word("("), e);
      print_args(c, args);
      tok(c, token_word(")"));
      close_paren(c, open);
      return;
    }
    case front::ExprNode::TUPLE: {
      Slot items = slot_of(c, e, 0);
      for (uint32_t i = 0; i < items.count(); i++) {
        if (i > 0) print_comma(c.t, c.o);
        print_expr(c, items.child(i), 0);
      }
      return;
    }
    case front::ExprNode::INDEX: {
      bool open = open_paren(c, 7, least);
      Slot base = slot_of(c, e, 0);
      TreeNode index = base.next().child(0);
      print_expr(c, base.child(0), 7);
      node_tok(c, token_word("["), e);
      print_expr(c, index, 0);
      tok(c, token_word("]"));
      close_paren(c, open);
      return;
    }
    case front::ExprNode::FIELD: {
      bool open = open_paren(c, 7, least);
      print_expr(c, child(c, e, 0), 7);
      node_tok(c, token_word("."), e);
      own_text_here(c, e, 1);
      close_paren(c, open);
      return;
    }
    case front::ExprNode::T_GENLEN:
      // Generic syntax never reaches a tree.
      return;
  }
}

void print_type_operand(const Ctx& c, TreeNode n) {
  if (kind_of(c, n) == K::T_FN) {
    tok(c, token_word("("));
    print_type(c, n);
    tok(c, token_word(")"));
  } else {
    print_type(c, n);
  }
}

void print_type(const Ctx& c, TreeNode n) {
  K kind = kind_of(c, n);
  if (!in_class(kind, kTypeKinds)) return;
  switch (front::as_type(kind)) {
    case front::TypeNode::T_NAME:
      print_path(c, n);
      return;
    case front::TypeNode::T_GENERIC:
      tok(c, token_word("$"), n, 0);
      own_text(c, n, 1);
      return;
    case front::TypeNode::T_PTR:
      tok(c, token_word("*"), n, 0);
      print_type_operand(c, child(c, n, 0));
      return;
    case front::TypeNode::T_SLICE:
      tok(c, token_word("["), n, 0);
      tok(c, token_word("]"));
      print_type_operand(c, child(c, n, 0));
      return;
    case front::TypeNode::T_ARRAY:
      tok(c, token_word("["), n, 0);
      print_expr(c, child(c, n, 0), 0);
      tok(c, token_word("]"));
      print_type_operand(c, child(c, n, 1));
      return;
    case front::TypeNode::T_SOA:
    case front::TypeNode::T_AOS:
      tok(c, kind == K::T_SOA ? token_word("soa") : token_word("aos"), n, 0);
      sp(c);
      print_type_operand(c, child(c, n, 0));
      return;
    case front::TypeNode::T_FN:
      print_type(c, child(c, n, 0));
      sp(c);
      tok(c, token_word("fn"), n, 0);
      tok(c, token_word("("));
      for (uint32_t i = 0; i < count(c, n, 1); i++) {
        if (i > 0) print_comma(c.t, c.o);
        print_mode(c, tree_slot_word(c.t, n, 1, i) >> kChildModeShift);
        print_type(c, child(c, n, 1, i));
      }
      tok(c, token_word(")"));
      return;
    case front::TypeNode::T_TUPLE:
      tok(c, token_word("("), n, 0);
      for (uint32_t i = 0; i < count(c, n, 0); i++) {
        if (i > 0) print_comma(c.t, c.o);
        print_type(c, child(c, n, 0, i));
      }
      tok(c, token_word(")"));
      return;
    case front::TypeNode::T_INSTANCE:
      return;
  }
}

void print_attrs(const Ctx& c, TreeNode n, uint32_t slot, bool line_after, bool empty_parens) {
  uint32_t k = count(c, n, slot);
  for (uint32_t i = 0; i < k; i++) {
    TreeNode a = child(c, n, slot, i);
    tok(c, token_word("@"), a, 1);
    own_text(c, a, 0);
    uint32_t args = count(c, a, 0);
    if (args != 0) {
      tok(c, token_word("("));
      for (uint32_t j = 0; j < args; j++) {
        if (j > 0) print_comma(c.t, c.o);
        print_expr(c, child(c, a, 0, j), 0);
      }
      tok(c, token_word(")"));
    } else if (i + 1 == k && empty_parens) {
      tok(c, token_word("("));
      tok(c, token_word(")"));
    }
    if (line_after) {
      nl(c);
    } else {
      sp(c);
    }
  }
}

void print_params(const Ctx& c, TreeNode n, uint32_t slot) {
  Slot params = slot_of(c, n, slot);
  tok(c, token_word("("));
  for (uint32_t i = 0; i < params.count(); i++) {
    if (i > 0) print_comma(c.t, c.o);
    TreeNode p = params.child(i);
    uint32_t flags = c.t->flags[p];
    TreeNode type = child(c, p, 0);
    // A tuple type right after an attribute would read as its arguments.
    print_attrs(c, p, 1, false, flags == 0 && kind_of(c, type) == K::T_TUPLE);
    if ((flags & 4) != 0) {
      tok(c, token_word(".."));
    } else {
      print_mode(c, flags & 3);
    }
    print_type(c, type);
    sp(c);
    own_text_here(c, p, 0);
  }
  tok(c, token_word(")"));
}

void print_message(const Ctx& c, TreeNode n, uint32_t slot) {
  if (count(c, n, slot) == 0) return;
  print_comma(c.t, c.o);
  print_expr(c, child(c, n, slot), 0);
}

void print_contract(const Ctx& c, TreeNode n) {
  K kind = kind_of(c, n);
  if (front::node_class(kind) != front::NodeClass::Part) return;
  uint32_t message = 1;
  switch (front::as_part(kind)) {
    case front::PartNode::ASSUME:
      tok(c, token_word("assume"), n, 0);
      sp(c);
      print_expr(c, child(c, n, 0), 0);
      break;
    case front::PartNode::EXAMPLE:
    case front::PartNode::EXFAIL:
      tok(c, token_word("test"), n, 0);
      sp(c);
      tok(c, token_word("("));
      print_args(c, slot_of(c, n, 0));
      tok(c, token_word(")"));
      sp(c);
      if (kind == K::EXAMPLE) {
        tok(c, token_word("=="));
        sp(c);
        print_expr(c, child(c, n, 1), 0);
        message = 2;
      } else {
        tok(c, token_word("fails"));
      }
      break;
    case front::PartNode::ARM:
    case front::PartNode::ATTR:
    case front::PartNode::PARAM:
    case front::PartNode::FIELDDECL:
      // The contracts slot takes only the three kinds above.
      return;
  }
  print_message(c, n, message);
  tok(c, token_word(";"));
}

void print_let(const Ctx& c, TreeNode s) {
  // The slots found before anything prints (see the BINARY case).
  Slot type = slot_of(c, s, 0);
  Slot value = type.next();
  if (type.count() != 0) {
    print_type(c, type.child(0));
    sp(c);
    own_text_here(c, s, 0);
    if (value.count() == 0) {
      tok(c, token_word(";"));
      return;
    }
    sp(c);
    tok(c, token_word("="));
  } else {
    own_text_here(c, s, 0);
    sp(c);
    tok(c, token_word(":="));
  }
  sp(c);
  print_expr(c, value.child(0), 0);
  tok(c, token_word(";"));
}

void print_elif(const Ctx& c, TreeNode e) {
  // The slots found before anything prints (see the BINARY case).
  Slot cond = slot_of(c, e, 0);
  Slot then = cond.next();
  Slot rest = then.next();
  node_tok(c, token_word("elif"), e);
  sp(c);
  print_expr(c, cond.child(0), 0);
  sp(c);
  print_block(c, then.child(0));
  if (rest.count() == 0) return;
  sp(c);
  TreeNode next = rest.child(0);
  if (kind_of(c, next) == K::BLOCK) {
    tok(c, token_word("else"));
    sp(c);
    print_block(c, next);
  } else {
    print_elif(c, next);
  }
}

void print_if(const Ctx& c, TreeNode s) {
  bool is_if = kind_of(c, s) == K::IF;
  Slot cond = slot_of(c, s, 0);
  Slot then = cond.next();
  Slot rest = then.next();
  node_tok(c, is_if ? token_word("if") : token_word("when"), s);
  sp(c);
  print_expr(c, cond.child(0), 0);
  sp(c);
  print_block(c, then.child(0));
  if (rest.count() == 0) return;
  sp(c);
  TreeNode e = rest.child(0);
  if (kind_of(c, e) == K::BLOCK) {
    tok(c, token_word("else"));
    sp(c);
    print_block(c, e);
  } else if (is_if) {
    print_elif(c, e);
  } else {
    tok(c, token_word("else"));
    sp(c);
    print_if(c, e);
  }
}

bool starts_before(const Ctx& c, TreeNode a, TreeNode b) {
  const TreeFile* t = c.t;
  uint32_t line_a = tree_start_line(t, a), line_b = tree_start_line(t, b);
  return line_a < line_b || (line_a == line_b && tree_start_column(t, a) < tree_start_column(t, b));
}

void print_match(const Ctx& c, TreeNode s) {
  // The slots found before anything prints (see the BINARY case).
  Slot subject = slot_of(c, s, 0);
  Slot arms = subject.next();
  Slot otherwise = arms.next();
  tok(c, token_word("match"), s, 0);
  sp(c);
  print_expr(c, subject.child(0), 0);
  sp(c);
  tok(c, token_word("{"));
  nl(c);
  c.o->indent++;
  uint32_t n = arms.count();
  bool has_else = otherwise.count() != 0;
  TreeNode e = has_else ? otherwise.child(0) : kNoTreeNode;
  // Where the else block stands among the arms: last in formatted mode,
  // where the source had it in faithful mode.
  uint32_t place = n;
  if (has_else && faithful(c) && tree_start_line(c.t, e) != 0) {
    place = 0;
    for (uint32_t i = 0; i < n; i++) {
      if (starts_before(c, arms.child(i), e)) place = i + 1;
    }
  }
  for (uint32_t i = 0; i <= n; i++) {
    if (has_else && i == place) {
      out_indent(c.o);
      tok(c, token_word("else"));
      sp(c);
      print_block(c, e);
      nl(c);
    }
    if (i == n) break;
    TreeNode arm = arms.child(i);
    Slot patterns = slot_of(c, arm, 0);
    TreeNode body = patterns.next().child(0);
    print_comments(c.t, c.o, arm);
    for (uint32_t j = 0; j < patterns.count(); j++) {
      if (j > 0) print_comma(c.t, c.o);
      print_expr(c, patterns.child(j), 0);
    }
    sp(c);
    print_block(c, body);
    nl(c);
  }
  c.o->indent--;
  tok(c, token_word("}"));
}

bool is_asm_blank(uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

// How many tokens the lexer makes of an asm body (its end token not
// counted); the token list gets one 0 entry for each, so that later entries
// stay in step with the lexer's tokens of the printed text.
uint64_t body_token_count(mem::Bytes body) {
  if (body.len == 0) return 0;
  mem::Arena a{};
  uint64_t copy = body.len + 16;
  if (!mem::arena_init(&a, sizeof(front::LexTables) + copy + front::token_arena_size(body.len) + 64)) return 0;
  auto* tables = reinterpret_cast<front::LexTables*>(
      mem::alloc(&a, sizeof(front::LexTables), alignof(front::LexTables)).ptr);
  uint8_t* text = mem::alloc(&a, copy, 8).ptr;
  front::TokenList tokens{};
  uint64_t n = 0;
  if (tables != nullptr && text != nullptr &&
      front::token_arrays_init(&tokens, &a, front::token_capacity(body.len))) {
    front::lex_tables_init(tables);
    mem::copy(mem::MutBytes{text, body.len}, body);
    if (front::lex(tables, text, body.len, &tokens) && tokens.count > 0) n = tokens.count - 1;
  }
  mem::release(&a);
  return n;
}

// True when a "//" stands after the text's last line feed.
bool ends_in_line_comment(mem::Bytes s) {
  uint64_t from = 0;
  for (uint64_t i = 0; i < s.len; i++) {
    if (s.ptr[i] == '\n') from = i + 1;
  }
  for (uint64_t i = from; i + 1 < s.len; i++) {
    if (s.ptr[i] == '/' && s.ptr[i + 1] == '/') return true;
  }
  return false;
}

void print_asm(const Ctx& c, TreeNode s) {
  tok(c, token_word("asm"), s, 0);
  sp(c);
  tok(c, token_word("{"), s, 1);
  mem::Bytes body = text(c, s);
  if (faithful(c)) {
    out_raw(c.o, body);
    add_blank_entries(c.o, body_token_count(body));
    if (ends_in_line_comment(body)) out_raw(c.o, mem::lit("\n"));
    tok(c, token_word("}"), s, 2);
    return;
  }
  while (body.len > 0 && is_asm_blank(body.ptr[0])) body = mem::Bytes{body.ptr + 1, body.len - 1};
  while (body.len > 0 && is_asm_blank(body.ptr[body.len - 1])) body.len--;
  nl(c);
  if (body.len != 0) {
    c.o->indent++;
    out_indent(c.o);
    out_raw(c.o, body);
    add_blank_entries(c.o, body_token_count(body));
    out_raw(c.o, mem::lit("\n"));
    c.o->at_line_start = 1;
    c.o->indent--;
  }
  tok(c, token_word("}"));
}

// The node whose position 0 the first token of expression e claims when
// print_expr(c, e, 0) writes no "(" before it, found down the left operands
// as print_compound_expr walks them; kNoTreeNode in every other case (a
// "(" first, an empty text, a tuple, a kind that prints nothing).
TreeNode first_token_node(const Ctx& c, TreeNode e) {
  uint8_t least = 0;
  for (;;) {
    K kind = kind_of(c, e);
    if (kind == K::IDENT || kind == K::INT || kind == K::FLOAT || kind == K::STR || kind == K::CHAR) {
      return tree_text_length(c.t, e) != 0 ? e : kNoTreeNode;
    }
    uint8_t level = expr_precedence(c, e);
    if (level < least) return kNoTreeNode;
    if (kind == K::BINARY) {
      least = level == 0 ? 1 : level == 3 ? 4 : level;
    } else if (kind == K::CALL || kind == K::INDEX || kind == K::FIELD) {
      least = 7;
    } else if (kind == K::UNARY) {
      return tree_text_length(c.t, e) != 0 ? e : kNoTreeNode;
    } else if (kind == K::TRUE || kind == K::FALSE || kind == K::NIL || kind == K::ENUMLIT) {
      return e;
    } else {
      return kNoTreeNode;
    }
    e = child(c, e, 0);
  }
}

// True when the first token of statement s's expression e stands where s
// starts, both places from the spans of a quick print: meeting the pending
// position would then only clear it, so none need be set.
bool starts_with_first_token(const Ctx& c, TreeNode s, TreeNode e) {
  const TreeFile* t = c.t;
  TreeNode f = first_token_node(c, e);
  if (f == kNoTreeNode || ((kSpanStartKinds >> t->kind[s]) & 1) == 0 || ((kSpanStartKinds >> t->kind[f]) & 1) == 0) {
    return false;
  }
  uint32_t line = tree_start_line(t, s);
  uint32_t column = tree_start_column(t, s);
  if (line == 0 || column == 0) return true;
  return tree_start_line(t, f) == line && tree_start_column(t, f) == column;
}

// An expression statement or the places of a multiple assignment: in
// faithful mode the first token may take the statement's recorded "(".
void print_with_pending(const Ctx& c, TreeNode s, TreeNode e) {
  if (faithful(c) && (c.o->quick_tree == 0 || !starts_with_first_token(c, s, e))) set_pending(c.o, s, 0);
  print_expr(c, e, 0);
  clear_pending(c.o);
  if (c.o->paren_open) {
    tok(c, token_word(")"));
    c.o->paren_open = 0;
  }
}

void print_stmt(const Ctx& c, TreeNode s) {
  K kind = kind_of(c, s);
  if (!in_class(kind, kStmtKinds)) return;
  switch (front::as_stmt(kind)) {
    case front::StmtNode::LET:
      print_let(c, s);
      return;
    case front::StmtNode::LETMULTI:
      for (uint32_t i = 0; i < count(c, s, 0); i++) {
        if (i > 0) print_comma(c.t, c.o);
        own_text(c, child(c, s, 0, i), 0);
      }
      sp(c);
      tok(c, token_word(":="));
      sp(c);
      print_expr(c, child(c, s, 1), 0);
      tok(c, token_word(";"));
      return;
    case front::StmtNode::CONST: {
      TreeNode value = child(c, s, 0);
      own_text(c, s, 0);
      sp(c);
      tok(c, token_word("::"));
      sp(c);
      print_expr(c, value, 0);
      tok(c, token_word(";"));
      return;
    }
    case front::StmtNode::RET: {
      Slot value = slot_of(c, s, 0);
      node_tok(c, token_word("ret"), s);
      if (value.count() != 0) {
        sp(c);
        print_expr(c, value.child(0), 0);
      }
      tok(c, token_word(";"));
      return;
    }
    case front::StmtNode::BRK:
      tok(c, token_word("brk"), s, 0);
      tok(c, token_word(";"));
      return;
    case front::StmtNode::NXT:
      tok(c, token_word("nxt"), s, 0);
      tok(c, token_word(";"));
      return;
    case front::StmtNode::DEFER:
    case front::StmtNode::PAR: {
      TreeNode body = child(c, s, 0);
      tok(c, kind == K::DEFER ? token_word("defer") : token_word("par"), s, 0);
      sp(c);
      print_stmt(c, body);
      return;
    }
    case front::StmtNode::IF:
    case front::StmtNode::WHEN:
      print_if(c, s);
      return;
    case front::StmtNode::FOR: {
      Slot range = slot_of(c, s, 0);
      Slot name = range.next();
      TreeNode body = name.next().child(0);
      tok(c, token_word("for"), s, 0);
      if (name.count() != 0) {
        sp(c);
        own_text(c, name.child(0), 0);
        sp(c);
        tok(c, token_word("in"));
      }
      if (range.count() != 0) {
        sp(c);
        print_expr(c, range.child(0), 0);
      }
      sp(c);
      print_attrs(c, s, 3, false, false);
      print_block(c, body);
      return;
    }
    case front::StmtNode::VEC:
      tok(c, token_word("vec"), s, 0);
      sp(c);
      own_text(c, child(c, s, 1), 0);
      sp(c);
      tok(c, token_word("in"));
      sp(c);
      print_expr(c, child(c, s, 0), 0);
      sp(c);
      print_block(c, child(c, s, 2));
      return;
    case front::StmtNode::MATCH:
      print_match(c, s);
      return;
    case front::StmtNode::ASM:
      print_asm(c, s);
      return;
    case front::StmtNode::BLOCK:
      print_block(c, s);
      return;
    case front::StmtNode::ASSIGN: {
      Slot place = slot_of(c, s, 0);
      TreeNode value = place.next().child(0);
      print_expr(c, place.child(0), 0);
      sp(c);
      own_text_here(c, s, 0);
      sp(c);
      print_expr(c, value, 0);
      tok(c, token_word(";"));
      return;
    }
    case front::StmtNode::ASSIGNMULTI:
      for (uint32_t i = 0; i < count(c, s, 0); i++) {
        if (i > 0) {
          print_comma(c.t, c.o);
          print_expr(c, child(c, s, 0, i), 0);
        } else {
          print_with_pending(c, s, child(c, s, 0, i));
        }
      }
      sp(c);
      tok(c, token_word("="));
      sp(c);
      print_expr(c, child(c, s, 1), 0);
      tok(c, token_word(";"));
      return;
    case front::StmtNode::EXPR:
      print_with_pending(c, s, child(c, s, 0));
      tok(c, token_word(";"));
      return;
  }
}

// Nodes past a statement whose entries of the per-node arrays the print
// asks for: the print reads them in node order, and the hardware's own
// prefetch stops at page ends. 1,024 made the faithful print of a 10 MiB
// program about a tenth faster; 256 a little less, 4,096 less again.
constexpr uint64_t kNodePrefetchAhead = 1024;
// Slot words past a statement's asked for: about 2.5 a node.
constexpr uint64_t kSlotWordPrefetchAhead = 2560;

// Asks for the array entries of the nodes kNodePrefetchAhead past
// statement n's, and for its slot words' a like distance on.
[[gnu::always_inline]] inline void prefetch_node_arrays(const Ctx& c, TreeNode n) {
  const TreeFile* t = c.t;
  prefetch_ahead(t->kind + n, kNodePrefetchAhead);
  prefetch_ahead(t->id + n, 4 * kNodePrefetchAhead);
  prefetch_ahead(t->text_offset + n, 4 * kNodePrefetchAhead);
  prefetch_ahead(t->first_slot_word + n, 4 * kNodePrefetchAhead);
  prefetch_ahead(t->slot_words + t->first_slot_word[n], 4 * kSlotWordPrefetchAhead);
}

void print_block(const Ctx& c, TreeNode b) {
  node_tok(c, token_word("{"), b);
  nl(c);
  c.o->indent++;
  Slot stmts = slot_of(c, b, 0);
  for (uint32_t i = 0; i < stmts.count(); i++) {
    TreeNode s = stmts.child(i);
    prefetch_node_arrays(c, s);
    if (!faithful(c)) print_comments_through(c.t, c.o, s);
    print_stmt(c, s);
    nl(c);
  }
  c.o->indent--;
  tok(c, token_word("}"));
}

void print_decl_when(const Ctx& c, TreeNode d) {
  tok(c, token_word("when"), d, 0);
  sp(c);
  print_expr(c, child(c, d, 1), 0);
  sp(c);
  tok(c, token_word("{"));
  nl(c);
  c.o->indent++;
  print_decl_list(c.t, c.o, d, 2);
  c.o->indent--;
  tok(c, token_word("}"));
  if (count(c, d, 3) == 0) return;
  sp(c);
  tok(c, token_word("else"));
  sp(c);
  TreeNode e = count(c, d, 3) == 1 ? child(c, d, 3) : kNoTreeNode;
  if (e != kNoTreeNode && kind_of(c, e) == K::D_WHEN && c.t->flags[e] == 0 && count(c, e, 0) == 0) {
    print_decl_when(c, e);
    return;
  }
  tok(c, token_word("{"));
  nl(c);
  c.o->indent++;
  print_decl_list(c.t, c.o, d, 3);
  c.o->indent--;
  tok(c, token_word("}"));
}

void print_fields(const Ctx& c, TreeNode d) {
  for (uint32_t i = 0; i < count(c, d, 1); i++) {
    TreeNode f = child(c, d, 1, i);
    print_comments(c.t, c.o, f);
    print_attrs(c, f, 1, false, false);
    print_type(c, child(c, f, 0));
    sp(c);
    own_text(c, f, 0);
    tok(c, token_word(";"));
    nl(c);
  }
}

void print_variants(const Ctx& c, TreeNode d) {
  uint32_t n = count(c, d, 1);
  for (uint32_t i = 0; i < n; i++) {
    TreeNode v = child(c, d, 1, i);
    print_comments(c.t, c.o, v);
    own_text(c, v, 0);
    if (!faithful(c) || i + 1 < n) tok(c, token_word(","));
    nl(c);
  }
}

void print_decl(const Ctx& c, TreeNode d) {
  print_attrs(c, d, 0, true, false);
  if ((c.t->flags[d] & 1) != 0) {
    tok(c, token_word("pub"));
    sp(c);
  }
  K kind = kind_of(c, d);
  if (front::node_class(kind) != front::NodeClass::Decl) return;
  switch (front::as_decl(kind)) {
    case front::DeclNode::D_USE:
      tok(c, token_word("use"), d, 0);
      sp(c);
      print_path(c, d);
      tok(c, token_word(";"));
      return;
    case front::DeclNode::D_CONST:
      own_text(c, d, 0);
      sp(c);
      tok(c, token_word("::"));
      sp(c);
      print_expr(c, child(c, d, 1), 0);
      tok(c, token_word(";"));
      return;
    case front::DeclNode::D_FN: {
      if ((c.t->flags[d] & 2) != 0) {
        tok(c, token_word("ext"), d, 0);
        sp(c);
      }
      print_type(c, child(c, d, 1));
      sp(c);
      own_text(c, d, 1);
      print_params(c, d, 2);
      uint32_t contracts = count(c, d, 4);
      if (contracts != 0) {
        c.o->indent++;
        for (uint32_t i = 0; i < contracts; i++) {
          nl(c);
          print_contract(c, child(c, d, 4, i));
        }
        c.o->indent--;
        nl(c);
      }
      if (count(c, d, 3) != 0) {
        sp(c);
        print_block(c, child(c, d, 3));
      } else {
        tok(c, token_word(";"));
      }
      return;
    }
    case front::DeclNode::D_REC:
    case front::DeclNode::D_UNION:
      tok(c, kind == K::D_REC ? token_word("rec") : token_word("union"), d, 0);
      sp(c);
      own_text(c, d, 1);
      sp(c);
      tok(c, token_word("{"));
      nl(c);
      c.o->indent++;
      print_fields(c, d);
      c.o->indent--;
      tok(c, token_word("}"));
      return;
    case front::DeclNode::D_ENUM:
      tok(c, token_word("enum"), d, 0);
      sp(c);
      own_text(c, d, 1);
      sp(c);
      tok(c, token_word("{"));
      nl(c);
      c.o->indent++;
      print_variants(c, d);
      c.o->indent--;
      tok(c, token_word("}"));
      return;
    case front::DeclNode::D_WHEN:
      print_decl_when(c, d);
      return;
    case front::DeclNode::D_TEST:
    case front::DeclNode::D_BENCH:
      tok(c, kind == K::D_TEST ? token_word("test") : token_word("bench"), d, 0);
      sp(c);
      own_text(c, d, 1);
      sp(c);
      print_block(c, child(c, d, 1));
      return;
  }
}

// Asks for what print_decl reads first of the declarations after decl i of
// the slot, which the statements' prefetch (prefetch_node_arrays) misses:
// their flags, and the record of their name, which lies far from the
// records printed before it. The record's offset is asked for a
// declaration earlier, lest the address wait for it. It looks past the
// range the caller prints too: a caller that prints one declaration a call
// then finds the next one's asked for.
[[gnu::always_inline]] inline void prefetch_next_decls(const TreeFile* t, Slot decls, uint32_t i) {
  uint32_t n = decls.count();
  if (i + 1 < n) {
    TreeNode d = decls.child(i + 1);
    __builtin_prefetch(t->flags + d);
    __builtin_prefetch(t->node_text + t->text_offset[d]);
  }
  if (i + 2 < n) __builtin_prefetch(t->text_offset + decls.child(i + 2));
}

}  // namespace

void print_decl_list(const TreeFile* t, SourceOut* out, TreeNode node, uint32_t slot) {
  print_decls(t, out, node, slot, 0, tree_slot_count(t, node, slot));
}

void print_decls(const TreeFile* t, SourceOut* out, TreeNode node, uint32_t slot, uint32_t from, uint32_t to) {
  Ctx c{t, out, out->mode == kPrintFormatted};
  Slot decls = slot_of(c, node, slot);
  uint32_t n = decls.count() < to ? decls.count() : to;
  for (uint32_t i = from; i < n; i++) {
    TreeNode d = decls.child(i);
    prefetch_next_decls(t, decls, i);
    if (out->mode == kPrintFormatted && i > 0) {
      K prev = kind_of(c, decls.child(i - 1));
      K here = kind_of(c, d);
      bool grouped = prev == here && (here == K::D_USE || here == K::D_CONST);
      if (!grouped) out_raw(out, mem::lit("\n"));
    }
    print_comments(t, out, d);
    print_decl(c, d);
    nl(c);
  }
}

}  // namespace tree
