// The grammar of blocks, statements and expressions.
//
// A statement that starts with a name is told apart from a local
// declaration by bounded look-ahead on token kinds (looks_like_let); as a
// last resort a parsed call such as `Vec(i32)` followed by a name is re-read
// in place as a generic instance type. Expressions are precedence climbing
// over five binary levels, with ranges below them; comparisons and ranges do
// not chain.
#include "front/parser.h"

namespace front {

namespace {

using K = TokenKind;
using E = ParseErrorCode;

NodeIndex parse_if(Parser* p);
NodeIndex parse_when_stmt(Parser* p);
NodeIndex parse_brk_nxt(Parser* p, TokenKind k);
NodeIndex parse_defer_par(Parser* p, TokenKind k);
NodeIndex parse_expr_general(Parser* p, uint8_t leaf);

// Builds the node of the current token, a leaf of node kind `leaf`, and
// consumes the token; 0 on overflow, with the token consumed all the same.
inline NodeIndex take_leaf(Parser* p, uint8_t leaf) {
  NodeIndex n = new_node(p, static_cast<NodeKind>(leaf), tok(p), 0, 0);
  step(p);
  return n;
}

// Most expressions are one token followed by no operator: settled here
// without the calls and the saved registers of the general path. Inlined
// where most of them are parsed: arguments, initial and assigned values.
[[gnu::always_inline]] inline NodeIndex parse_expr_here(Parser* p) {
  uint8_t leaf = p->leaf_kind[static_cast<uint8_t>(cur(p))];
  if (leaf == 0 || p->after_leaf[static_cast<uint8_t>(next_kind(p))] != kAfterLeafEnds) {
    return parse_expr_general(p, leaf);
  }
  return take_leaf(p, leaf);
}

// Tokens ahead of a statement's first whose start and end entries are
// prefetched: a few statements, so the lines arrive before they are read.
constexpr uint64_t kTokenPrefetchAhead = 64;

uint32_t token_len(const Parser* p, uint64_t t) { return p->token_ends[t] - p->token_starts[t]; }

// Whether the statement at the current token declares a local: after any
// "*", `soa`, `aos`, "[" or "$" always do; a (dotted) name or a
// parenthesised group does when followed by `fn`, or by a name (for a group
// only when stars preceded it).
bool looks_like_let(Parser* p) {
  uint64_t i = p->pos;
  bool stars = false;
  while (kind_at(p, i) == K::Star) {
    stars = true;
    i += 1;
  }
  TokenKind t = kind_at(p, i);
  if (t == K::KwSoa || t == K::KwAos || t == K::LBrack || t == K::Dollar) return true;
  if (t == K::Ident) {
    i += 1;
    while (kind_at(p, i) == K::Dot && kind_at(p, i + 1) == K::Ident) i += 2;
  } else if (t == K::LParen) {
    i = paren_close(p, i);
    if (kind_at(p, i) == K::Eof) return false;
    i += 1;
  } else {
    return false;
  }
  TokenKind next = kind_at(p, i);
  if (next == K::KwFn) return true;
  if (next == K::Ident) return !(t == K::LParen && !stars);
  return false;
}

// name chain := IDENT | FIELD of a name chain, written as consecutive name
// and "." tokens. Parentheses leave no node, so `(m).Vec` would otherwise
// pass, and its re-read T_NAME would span the ")" token.
bool is_name_chain(const ParseTree* t, NodeIndex n) {
  while (node_kind(t, n) == NodeKind::FIELD) {
    NodeIndex base = node_b(t, n);
    NodeKind k = node_kind(t, base);
    uint32_t base_last = k == NodeKind::FIELD ? node_a(t, base) + 1 : node_a(t, base);
    if ((k != NodeKind::FIELD && k != NodeKind::IDENT) || node_a(t, n) != base_last + 1) return false;
    n = base;
  }
  return node_kind(t, n) == NodeKind::IDENT;
}

// Whether expression e reads as a generic instance type: {"*"} name-chain
// "(" args ")" with at least one argument and no access modes.
bool is_instance_call(const Parser* p, NodeIndex e) {
  const ParseTree* t = &p->tree;
  while (node_kind(t, e) == NodeKind::UNARY && kind_at(p, node_a(t, e)) == K::Star) {
    e = node_b(t, e);
  }
  if (node_kind(t, e) != NodeKind::CALL || !is_name_chain(t, node_b(t, e))) return false;
  WordIndex args = node_c(t, e);
  if (args == 0) return false;
  uint32_t n = list_count(t, args);
  for (uint32_t i = 0; i < n; ++i) {
    if (list_item(t, args, i) > kArgNodeMask) return false;
  }
  return true;
}

// Rewrites an expression accepted by is_instance_call into a type, in
// place: "*" UNARY nodes become T_PTR, the callee a T_NAME and the CALL a
// T_INSTANCE.
void call_to_instance_type(Parser* p, NodeIndex e) {
  ParseTree* t = &p->tree;
  while (node_kind(t, e) == NodeKind::UNARY) {
    t->node_kinds[e] = NodeKind::T_PTR;
    e = node_b(t, e);
  }
  NodeIndex callee = node_b(t, e);
  if (node_kind(t, callee) == NodeKind::IDENT) {
    t->node_b[callee] = t->node_a[callee];
  } else {
    // A FIELD chain: the name runs from the innermost IDENT to the outer
    // FIELD's name token; the inner nodes are left unreferenced.
    NodeIndex inner = callee;
    while (node_kind(t, inner) == NodeKind::FIELD) inner = node_b(t, inner);
    uint32_t last = t->node_a[callee] + 1;
    t->node_a[callee] = t->node_a[inner];
    t->node_b[callee] = last;
    t->node_c[callee] = 0;
  }
  t->node_kinds[callee] = NodeKind::T_NAME;
  t->node_kinds[e] = NodeKind::T_INSTANCE;
  count_generic(p, true);
}

bool is_math_name(const Parser* p, NodeIndex base) {
  const ParseTree* t = &p->tree;
  return node_kind(t, base) == NodeKind::IDENT &&
         token_is_word(p, node_a(t, base), mem::lit("math"));
}

// `math.fmod` or `math.wrap`: the loader loads the runtime module behind them.
bool is_math_fmod_wrap(const Parser* p, NodeIndex base, uint64_t name) {
  return is_math_name(p, base) && (token_is_word(p, name, mem::lit("fmod")) ||
                                   token_is_word(p, name, mem::lit("wrap")));
}

bool is_math_fma(const Parser* p, NodeIndex base, uint64_t name) {
  return is_math_name(p, base) && token_is_word(p, name, mem::lit("fma"));
}

// A statement inside one more nesting level (under `defer` and `par`).
NodeIndex parse_nested_stmt(Parser* p) {
  uint32_t saved = p->depth;
  if (!enter_depth(p)) return 0;
  NodeIndex s = parse_stmt(p);
  if (!s) return 0;
  p->depth = saved;
  return s;
}

// let_rest := name ["=" expr] ";"  (the type is parsed)
NodeIndex parse_let_rest(Parser* p, uint32_t first, NodeIndex type) {
  if (!at(p, K::Ident)) {
    add_error(p, p->pos, E::ExpectedVarName);
    return 0;
  }
  uint32_t name = tok(p);
  step(p);
  NodeIndex init = 0;
  if (at(p, K::Eq)) {
    step(p);
    init = parse_expr_here(p);
    if (!init) return 0;
  }
  if (!expect(p, K::Semi, E::ExpectedSemi)) return 0;
  return new_node2(p, NodeKind::LET, first, type, init, name);
}

// let := type let_rest
[[gnu::noinline]] NodeIndex parse_let(Parser* p) {
  uint32_t first = tok(p);
  NodeIndex type = parse_type(p);
  if (!type) return 0;
  return parse_let_rest(p, first, type);
}

// short := name (":=" | "::") expr ";"
[[gnu::noinline]] NodeIndex parse_short_decl(Parser* p, bool is_const) {
  uint32_t name = tok(p);
  step(p);
  step(p);
  NodeIndex value = parse_expr(p);
  if (!value) return 0;
  if (!expect(p, K::Semi, E::ExpectedSemi)) return 0;
  if (is_const) return new_node(p, NodeKind::CONST, name, value, 0);
  return new_node2(p, NodeKind::LET, name, 0, value, name);
}

// multi := target {"," target} (":=" | "=") expr ";"  (first target parsed)
NodeIndex parse_multi(Parser* p, uint32_t first, NodeIndex target) {
  // Pairs of (first token, target node) until the operator tells which one
  // the list keeps.
  uint64_t mark = p->child_count;
  push_child(p, first);
  push_child(p, target);
  while (at(p, K::Comma)) {
    step(p);
    uint32_t t = tok(p);
    NodeIndex e = parse_expr(p);
    if (!e) return 0;
    push_child(p, t);
    push_child(p, e);
  }
  if (!at(p, K::ColonEq) && !at(p, K::Eq)) {
    add_error(p, p->pos, E::ExpectedMultiAssign);
    return 0;
  }
  if (p->failed) return 0;
  bool declare = at(p, K::ColonEq);
  step(p);
  uint64_t pairs = (p->child_count - mark) / 2;
  for (uint64_t i = 0; i < pairs; ++i) {
    uint32_t t = p->child_stack[mark + 2 * i];
    NodeIndex e = p->child_stack[mark + 2 * i + 1];
    if (declare) {
      if (node_kind(&p->tree, e) != NodeKind::IDENT) {
        add_error(p, t, E::MultiTargetNotName);
        return 0;
      }
      p->child_stack[mark + i] = node_a(&p->tree, e);
    } else {
      p->child_stack[mark + i] = e;
    }
  }
  p->child_count = mark + pairs;
  NodeIndex value = parse_expr(p);
  if (!value) return 0;
  if (!expect(p, K::Semi, E::ExpectedSemi)) return 0;
  WordIndex list = make_list(p, mark);
  return new_node(p, declare ? NodeKind::LETMULTI : NodeKind::ASSIGNMULTI, first, value, list);
}

// simple := expr ( name let_rest [re-read as a type] | multi
//           | assign_op expr ";" | ";" )
NodeIndex parse_simple_stmt(Parser* p) {
  uint32_t first = tok(p);
  NodeIndex e = parse_expr(p);
  if (!e) return 0;
  if (at(p, K::Ident) && is_instance_call(p, e)) {
    mark_generic(p, first);
    call_to_instance_type(p, e);
    return parse_let_rest(p, first, e);
  }
  if (at(p, K::Comma)) return parse_multi(p, first, e);
  if (token_flags_of(p, cur(p)) & kTokAssignOp) {
    uint32_t op = tok(p);
    step(p);
    NodeIndex value = parse_expr_here(p);
    if (!value) return 0;
    if (!expect(p, K::Semi, E::ExpectedSemi)) return 0;
    return new_node(p, NodeKind::ASSIGN, op, e, value);
  }
  if (!expect(p, K::Semi, E::ExpectedSemi)) return 0;
  return new_node(p, NodeKind::EXPR, first, e, 0);
}

// A statement that may declare a local (see looks_like_let).
[[gnu::noinline]] NodeIndex parse_let_or_simple(Parser* p) {
  return looks_like_let(p) ? parse_let(p) : parse_simple_stmt(p);
}

// if := ("if" | "elif") expr body [elif-if | "else" block]
NodeIndex parse_if(Parser* p) {
  uint32_t kw = tok(p);
  step(p);
  NodeIndex cond = parse_expr(p);
  if (!cond) return 0;
  NodeIndex then_block = parse_body_block(p);
  if (!then_block) return 0;
  NodeIndex else_part = 0;
  if (at(p, K::KwElif)) {
    uint32_t saved = p->depth;
    if (!enter_depth(p)) return 0;
    else_part = parse_if(p);
    if (!else_part) return 0;
    p->depth = saved;
  } else if (at(p, K::KwElse)) {
    uint64_t else_tok = p->pos;
    step(p);
    if (at(p, K::KwIf)) {
      add_error(p, else_tok, E::ElseIf);
      return 0;
    }
    else_part = parse_block(p, false);
    if (!else_part) return 0;
  }
  return new_node2(p, NodeKind::IF, kw, cond, then_block, else_part);
}

// when := "when" expr body ["else" (when | block)]
NodeIndex parse_when_stmt(Parser* p) {
  uint32_t kw = tok(p);
  step(p);
  NodeIndex cond = parse_expr(p);
  if (!cond) return 0;
  NodeIndex then_block = parse_body_block(p);
  if (!then_block) return 0;
  NodeIndex else_part = 0;
  if (at(p, K::KwElse)) {
    step(p);
    if (at(p, K::KwWhen)) {
      uint32_t saved = p->depth;
      if (!enter_depth(p)) return 0;
      else_part = parse_when_stmt(p);
      if (!else_part) return 0;
      p->depth = saved;
    } else {
      else_part = parse_block(p, false);
      if (!else_part) return 0;
    }
  }
  return new_node2(p, NodeKind::WHEN, kw, cond, then_block, else_part);
}

// for := "for" [[name "in"] expr] attrs body
[[gnu::noinline]] NodeIndex parse_for(Parser* p) {
  uint32_t kw = tok(p);
  step(p);
  uint32_t var = 0;
  NodeIndex head = 0;
  if (!at(p, K::LBrace) && !at(p, K::At)) {
    if (at(p, K::Ident) && next_kind(p) == K::KwIn) {
      var = tok(p);
      step(p);
      step(p);
    }
    head = parse_expr(p);
    if (!head) return 0;
  }
  WordIndex attrs = parse_attrs(p);
  if (attrs == kFailList) return 0;
  NodeIndex body = parse_body_block(p);
  if (!body) return 0;
  return new_node3(p, NodeKind::FOR, kw, head, body, var, attrs);
}

// vec := "vec" name "in" expr body
[[gnu::noinline]] NodeIndex parse_vec(Parser* p) {
  uint32_t kw = tok(p);
  step(p);
  if (!at(p, K::Ident)) {
    add_error(p, p->pos, E::ExpectedLoopVar);
    return 0;
  }
  uint32_t var = tok(p);
  step(p);
  if (!expect(p, K::KwIn, E::ExpectedIn)) return 0;
  NodeIndex e = parse_expr(p);
  if (!e) return 0;
  NodeIndex body = parse_body_block(p);
  if (!body) return 0;
  return new_node2(p, NodeKind::VEC, kw, e, body, var);
}

// match := "match" expr "{" { expr {"," expr} block | "else" block } "}"
[[gnu::noinline]] NodeIndex parse_match(Parser* p) {
  uint32_t kw = tok(p);
  step(p);
  NodeIndex subject = parse_expr(p);
  if (!subject) return 0;
  if (!expect(p, K::LBrace, E::ExpectedLBrace)) return 0;
  uint64_t mark = p->child_count;
  NodeIndex else_block = 0;
  while (!at(p, K::RBrace)) {
    if (at(p, K::KwElse)) {
      if (else_block != 0) {
        add_error(p, p->pos, E::MatchSecondElse);
        return 0;
      }
      step(p);
      else_block = parse_block(p, true);
      if (!else_block) return 0;
      continue;
    }
    uint64_t pattern_mark = p->child_count;
    for (;;) {
      NodeIndex pattern = parse_expr(p);
      if (!pattern) return 0;
      push_child(p, pattern);
      if (!at(p, K::Comma)) break;
      step(p);
    }
    WordIndex patterns = make_list(p, pattern_mark);
    NodeIndex block = parse_block(p, true);
    if (!block) return 0;
    NodeIndex arm = new_node(p, NodeKind::ARM, 0, patterns, block);
    if (!arm) return 0;
    push_child(p, arm);
  }
  step(p);
  WordIndex arms = make_list(p, mark);
  return new_node2(p, NodeKind::MATCH, kw, subject, else_block, arms);
}

// asm := "asm" "{" raw tokens with balanced braces "}"
[[gnu::noinline]] NodeIndex parse_asm(Parser* p) {
  uint32_t kw = tok(p);
  step(p);
  uint32_t open = tok(p);
  if (!expect(p, K::LBrace, E::ExpectedLBrace)) return 0;
  uint64_t count = 1;
  for (;;) {
    TokenKind k = cur(p);
    if (k == K::Eof) {
      add_error(p, p->pos, E::ExpectedRBrace);
      return 0;
    }
    if (k == K::LBrace) {
      count += 1;
    } else if (k == K::RBrace) {
      count -= 1;
      if (count == 0) break;
    }
    step(p);
  }
  uint32_t close = tok(p);
  step(p);
  return new_node(p, NodeKind::ASM, kw, open, close);
}

// ret_value := expr {"," expr}  (several values give a TUPLE)
NodeIndex parse_ret_value(Parser* p) {
  uint32_t first = tok(p);
  NodeIndex e = parse_expr(p);
  if (!e || !at(p, K::Comma)) return e;
  uint64_t mark = p->child_count;
  push_child(p, e);
  while (at(p, K::Comma)) {
    step(p);
    NodeIndex next = parse_expr(p);
    if (!next) return 0;
    push_child(p, next);
  }
  WordIndex list = make_list(p, mark);
  return new_node(p, NodeKind::TUPLE, first, 0, list);
}

// ret := "ret" [ret_value] ";"
[[gnu::noinline]] NodeIndex parse_ret(Parser* p) {
  uint32_t kw = tok(p);
  step(p);
  NodeIndex value = 0;
  if (!at(p, K::Semi)) {
    value = parse_ret_value(p);
    if (!value) return 0;
  }
  if (!expect(p, K::Semi, E::ExpectedSemi)) return 0;
  return new_node(p, NodeKind::RET, kw, value, 0);
}

// A statement that starts with a keyword, "{" or ";".
[[gnu::always_inline]] inline NodeIndex parse_keyword_stmt(Parser* p) {
  TokenKind k = cur(p);
  switch (k) {
    case K::KwIf:
      return parse_if(p);
    case K::KwWhen:
      return parse_when_stmt(p);
    case K::KwFor:
      return parse_for(p);
    case K::KwVec:
      return parse_vec(p);
    case K::KwMatch:
      return parse_match(p);
    case K::KwAsm:
      return parse_asm(p);
    case K::KwRet:
      return parse_ret(p);
    case K::LBrace:
      return parse_block(p, false);
    case K::KwElse:
    case K::KwElif:
    case K::Semi:
      add_error(p, p->pos,
                k == K::KwElse   ? E::ElseWithoutIf
                : k == K::KwElif ? E::ElifWithoutIf
                                 : E::EmptyStmt);
      return 0;
    case K::KwBrk:
    case K::KwNxt:
      return parse_brk_nxt(p, k);
    default:
      return parse_defer_par(p, k);
  }
}

// brk_nxt := ("brk" | "nxt") ";"  (the keyword has kind k)
[[gnu::noinline]] NodeIndex parse_brk_nxt(Parser* p, TokenKind k) {
  uint32_t kw = tok(p);
  step(p);
  if (!expect(p, K::Semi, E::ExpectedSemi)) return 0;
  return new_node(p, k == K::KwBrk ? NodeKind::BRK : NodeKind::NXT, kw, 0, 0);
}

// defer_par := ("defer" | "par") stmt  (the keyword has kind k)
[[gnu::noinline]] NodeIndex parse_defer_par(Parser* p, TokenKind k) {
  uint32_t kw = tok(p);
  if (k == K::KwPar) {
    TokenKind next = next_kind(p);
    if (next != K::KwVec && next != K::KwFor && next != K::LBrace) {
      add_error(p, p->pos + 1, E::ExpectedParBody);
      return 0;
    }
  }
  // `defer` or `par`.
  step(p);
  NodeIndex s = parse_nested_stmt(p);
  if (!s) return 0;
  return new_node(p, k == K::KwDefer ? NodeKind::DEFER : NodeKind::PAR, kw, s, 0);
}

// primary := "(" expr ")" | "." name
// `ct`, `try`, `in`, `test` and "?" start no expression and fail here.
NodeIndex parse_primary(Parser* p) {
  if (at(p, K::LParen)) {
    uint32_t saved = p->depth;
    if (!enter_depth(p)) return 0;
    step(p);
    NodeIndex e = parse_expr(p);
    if (!e) return 0;
    if (!expect(p, K::RParen, E::ExpectedRParen)) return 0;
    p->depth = saved;
    return e;
  }
  if (at(p, K::Dot)) {
    uint32_t dot = tok(p);
    if (next_kind(p) != K::Ident) {
      add_error(p, p->pos + 1, E::ExpectedVariantName);
      return 0;
    }
    step(p);
    step(p);
    return new_node(p, NodeKind::ENUMLIT, dot, 0, 0);
  }
  add_error(p, p->pos, E::ExpectedExpr);
  return 0;
}

// postfix := { "(" args | "[" expr "]" | "." name }, applied to operand n;
// the current token, of kind `op`, is the first postfix operator.
// Each postfix operator of the chain holds one more level until the chain
// ends, so `a.b.c...` and `f()()...` nest no deeper than the limit, in the
// tree or in the printers that recurse over it.
NodeIndex parse_postfix(Parser* p, NodeIndex n, TokenKind op) {
  uint32_t saved = p->depth;
  do {
    if (!enter_depth(p)) return 0;
    uint32_t op_tok = tok(p);
    step(p);
    if (op == K::LParen) {
      // Most calls pass nothing or one name or literal: those are settled
      // here, as parse_call_args would settle them, without its calls.
      WordIndex args;
      TokenKind first = cur(p);
      uint8_t leaf = p->leaf_kind[static_cast<uint8_t>(first)];
      if (first == K::RParen) {
        step(p);
        args = 0;
      } else if (leaf != 0 && next_kind(p) == K::RParen) {
        NodeIndex arg = new_node(p, static_cast<NodeKind>(leaf), tok(p), 0, 0);
        if (!arg) return 0;
        step(p);
        step(p);
        args = single_list(p, arg);
      } else {
        args = parse_call_args(p);
        if (args == kFailList) return 0;
      }
      n = new_node(p, NodeKind::CALL, op_tok, n, args);
    } else if (op == K::LBrack) {
      NodeIndex index = parse_expr(p);
      if (!index) return 0;
      if (!expect(p, K::RBrack, E::ExpectedRBrack)) return 0;
      n = new_node(p, NodeKind::INDEX, op_tok, n, index);
    } else {
      if (!at(p, K::Ident)) {
        add_error(p, p->pos, E::ExpectedFieldName);
        return 0;
      }
      // Only a field of a plain name can be `math.fmod`: the token
      // lengths, far from the cache, are read for those alone.
      if (node_kind(&p->tree, n) == NodeKind::IDENT) {
        uint32_t len = token_len(p, p->pos);
        if (len == 4 && is_math_fmod_wrap(p, n, p->pos)) p->fmod_calls += 1;
        if (len == 3 && is_math_fma(p, n, p->pos)) p->fma_calls += 1;
      }
      step(p);
      n = new_node(p, NodeKind::FIELD, op_tok, n, 0);
    }
    if (!n) return 0;
    op = cur(p);
  } while (token_flags_of(p, op) & kTokPostfixOp);
  p->depth = saved;
  return n;
}

// unary := prefix_op unary | (leaf | primary) postfix
NodeIndex parse_unary(Parser* p) {
  TokenKind k = cur(p);
  if (token_flags_of(p, k) & kTokPrefixOp) {
    uint32_t saved = p->depth;
    if (!enter_depth(p)) return 0;
    uint32_t op = tok(p);
    step(p);
    NodeIndex operand = parse_unary(p);
    if (!operand) return 0;
    p->depth = saved;
    return new_node(p, NodeKind::UNARY, op, operand, 0);
  }
  NodeIndex n;
  uint8_t leaf = p->leaf_kind[static_cast<uint8_t>(k)];
  if (leaf != 0) {
    n = take_leaf(p, leaf);
  } else {
    n = parse_primary(p);
  }
  if (!n) return 0;
  TokenKind op = cur(p);
  if (!(token_flags_of(p, op) & kTokPostfixOp)) return n;
  return parse_postfix(p, n, op);
}

// Result of leaf_operand when the fast path does not apply.
constexpr NodeIndex kNotLeaf = 0xFFFFFFFFu;

// The common operand: a one-token expression whose next token does not
// continue it at `limit` (an AfterLeaf value: operators of level `limit` or
// below, or nothing at 0, end it). Builds its node, as parse_unary and
// parse_binary would, without their calls; kNotLeaf when the operand is
// anything else, 0 on overflow.
inline NodeIndex leaf_operand(Parser* p, uint32_t limit) {
  uint8_t leaf = p->leaf_kind[static_cast<uint8_t>(cur(p))];
  if (leaf == 0 || p->after_leaf[static_cast<uint8_t>(next_kind(p))] > limit) {
    return kNotLeaf;
  }
  return take_leaf(p, leaf);
}

// An operand of a binary operator: a leaf that no postfix operator
// continues is built on the spot, anything else goes through parse_unary.
inline NodeIndex parse_operand(Parser* p) {
  uint8_t leaf = p->leaf_kind[static_cast<uint8_t>(cur(p))];
  if (leaf != 0 &&
      p->after_leaf[static_cast<uint8_t>(next_kind(p))] != kAfterLeafPostfix) {
    return take_leaf(p, leaf);
  }
  return parse_unary(p);
}

// The operators of binary(min) after its first operand `left`:
//   binary(min) := unary { op binary(level(op) + 1) }, for ops of level >= min,
// left-associative. Climbs in one loop instead of recursing per operator:
// each pending operator waits on `pending` for its right operand, which is
// the operand chain of the next higher levels. Pending levels strictly
// rise (an operator is only pushed when its level reaches the level after
// the one below it), so five entries always suffice.
// Depth: each operator holds one more level until the chain of its own
// level ends, as the recursive grammar would: a flat `1+1+...` fails at the
// operator that would open level 257, instead of building a tree deeper
// than the printers and walks that recurse over it allow.
NodeIndex parse_binary_rest(Parser* p, uint32_t min, NodeIndex left, uint32_t level) {
  struct Pending {
    uint32_t op;     // operator token
    uint32_t level;  // its level; the right operand climbs from level + 1
    NodeIndex left;
    uint32_t depth;  // nesting level after the operator was taken
  };
  Pending pending[5];
  uint32_t top = 0;
  uint32_t saved = p->depth;
  uint32_t frame_min = min;  // least level the innermost operand takes
  for (;;) {
    // Operators below the innermost minimum end that operand: fold the
    // pending operators it completes.
    while (level < frame_min) {
      if (top == 0) {
        p->depth = saved;
        return left;
      }
      const Pending& pd = pending[--top];
      p->depth = pd.depth;
      if (pd.level == 3 && level == 3) {
        add_error(p, p->pos, E::CompareChain);
        return 0;
      }
      left = new_node(p, NodeKind::BINARY, pd.op, pd.left, left);
      if (!left) return 0;
      frame_min = top == 0 ? min : pending[top - 1].level + 1;
    }
    if (!enter_depth(p)) return 0;
    uint32_t op = tok(p);
    step(p);
    // A leaf followed by an operator of this level or below, or by none,
    // is the whole right operand.
    NodeIndex right = leaf_operand(p, level);
    if (right != kNotLeaf) {
      if (!right) return 0;
      uint32_t next = p->precedence[static_cast<uint8_t>(cur(p))];
      if (level == 3 && next == 3) {
        add_error(p, p->pos, E::CompareChain);
        return 0;
      }
      left = new_node(p, NodeKind::BINARY, op, left, right);
      if (!left) return 0;
      level = next;
      continue;
    }
    pending[top++] = Pending{op, level, left, p->depth};
    frame_min = level + 1;
    left = parse_operand(p);
    if (!left) return 0;
    level = p->precedence[static_cast<uint8_t>(cur(p))];
  }
}

// binary(min) := unary { op binary(level(op) + 1) }
NodeIndex parse_binary(Parser* p, uint32_t min) {
  NodeIndex left = parse_operand(p);
  if (!left) return 0;
  uint32_t level = p->precedence[static_cast<uint8_t>(cur(p))];
  if (level == 0 || level < min) return left;
  return parse_binary_rest(p, min, left, level);
}

}  // namespace

NodeIndex parse_block(Parser* p, bool clear_a) {
  uint32_t saved = p->depth;
  if (at(p, K::LBrace) && !enter_depth(p)) return 0;
  uint32_t open = tok(p);
  if (!expect(p, K::LBrace, E::ExpectedLBrace)) return 0;
  uint64_t mark = p->child_count;
  while (!at(p, K::RBrace)) {
    if (at(p, K::Eof)) {
      add_error(p, p->pos, E::ExpectedRBrace);
      return 0;
    }
    NodeIndex s = parse_stmt(p);
    if (!s) return 0;
    push_child(p, s);
  }
  step(p);
  p->depth = saved;
  WordIndex list = make_list(p, mark);
  return new_node(p, NodeKind::BLOCK, clear_a ? 0 : open, 0, list);
}

NodeIndex parse_stmt(Parser* p) {
  // Field accesses read token lengths (see parse_postfix): the start and end
  // arrays are otherwise untouched and long out of cache, so fetch the lines
  // a few statements ahead.
  uint64_t ahead = p->pos + kTokenPrefetchAhead;
  if (ahead < p->token_ends_len) [[likely]] {
    __builtin_prefetch(p->token_starts + ahead);
    __builtin_prefetch(p->token_ends + ahead);
    // The start entry half that distance ahead came with an earlier
    // statement's prefetch; the text there is what the name compares of
    // field accesses read (`math.fmod`).
    uint32_t start = p->token_starts[ahead - kTokenPrefetchAhead / 2];
    if (start < p->text_len) [[likely]] __builtin_prefetch(p->text + start);
  }
  TokenKind k = cur(p);
  uint8_t flags = token_flags_of(p, k);
  if (flags & kTokKeywordStmt) return parse_keyword_stmt(p);
  if (k == K::Ident) {
    switch (p->after_name[static_cast<uint8_t>(next_kind(p))]) {
      case 1:
        return parse_let(p);
      case 2:
        return parse_short_decl(p, false);
      case 3:
        return parse_short_decl(p, true);
      case 4:
        return parse_let_or_simple(p);
      default:
        return parse_simple_stmt(p);
    }
  }
  if (flags & kTokStartsType) return parse_let_or_simple(p);
  return parse_simple_stmt(p);
}

namespace {

// expr when its first token is no operand complete by itself. Kept out of
// parse_expr so that the common path saves no registers.
// `leaf` is the current token's leaf node kind, 0 for none.
[[gnu::noinline]] NodeIndex parse_expr_general(Parser* p, uint8_t leaf) {
  NodeIndex left;
  if (leaf != 0) {
    left = take_leaf(p, leaf);
    if (!left) return 0;
    TokenKind op = cur(p);
    if (p->after_leaf[static_cast<uint8_t>(op)] == kAfterLeafPostfix) {
      left = parse_postfix(p, left, op);
      if (!left) return 0;
    }
  } else {
    left = parse_unary(p);
    if (!left) return 0;
  }
  uint32_t level = p->precedence[static_cast<uint8_t>(cur(p))];
  if (level != 0) {
    left = parse_binary_rest(p, 1, left, level);
    if (!left) return 0;
  }
  if (!at(p, K::DotDot) && !at(p, K::DotDotEq)) return left;
  uint32_t op = tok(p);
  step(p);
  NodeIndex right = parse_binary(p, 1);
  if (!right) return 0;
  if (at(p, K::DotDot) || at(p, K::DotDotEq)) {
    add_error(p, p->pos, E::RangeChain);
    return 0;
  }
  return new_node(p, NodeKind::BINARY, op, left, right);
}

}  // namespace

NodeIndex parse_expr(Parser* p) { return parse_expr_here(p); }

WordIndex parse_call_args(Parser* p) {
  uint64_t mark = p->child_count;
  bool spread = false;
  uint64_t spread_tok = 0;
  while (!at(p, K::RParen)) {
    if (spread) {
      add_error(p, spread_tok, E::SpreadNotLast);
      return kFailList;
    }
    if (!(token_flags_of(p, cur(p)) & kTokArgPrefix)) {
      // The common argument: a plain expression.
      NodeIndex arg = parse_expr_here(p);
      if (!arg) return kFailList;
      push_child(p, arg);
      if (!at(p, K::Comma)) break;
      step(p);
      continue;
    }
    uint64_t first = p->pos;
    AccessMode mode = kAccessPlain;
    if (at(p, K::KwWr)) {
      mode = kAccessWr;
      step(p);
    } else if (at(p, K::KwOut)) {
      mode = kAccessOut;
      step(p);
    }
    if (at(p, K::DotDot)) {
      if (mode != kAccessPlain) {
        add_error(p, first, E::SpreadMode);
        return kFailList;
      }
      spread = true;
      spread_tok = p->pos;
      mode = kAccessSpread;
      step(p);
    }
    NodeIndex arg;
    if (mode == kAccessPlain && (token_flags_of(p, cur(p)) & kTokStartsTypeArg)) {
      // A type passed as an argument, as in `size_of([]u8)`.
      mark_generic(p, p->pos);
      count_generic(p, true);
      arg = parse_type(p);
    } else {
      arg = parse_expr(p);
    }
    if (!arg) return kFailList;
    push_child(p, arg_word(arg, mode));
    if (!at(p, K::Comma)) break;
    step(p);
  }
  if (!expect(p, K::RParen, E::ExpectedCommaOrRParen)) return kFailList;
  return make_list(p, mark);
}

}  // namespace front
