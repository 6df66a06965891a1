// The grammar of top-level declarations and of types.
#include "front/parser.h"

namespace front {

namespace {

using K = TokenKind;
using E = ParseErrorCode;

// These three do the work behind parse_type_primary, which picks one by the current token and the
// one after it. They call back into parse_type, parse_type_primary and parse_expr, so types and
// expressions nest in each other, and enter_depth bounds that recursion.
NodeIndex parse_generic_type(Parser* p, bool named);
NodeIndex parse_compound_type(Parser* p);
NodeIndex parse_type_args(Parser* p, NodeIndex name);

// Whether a "(" (current token) after an attribute name opens the
// attribute's arguments rather than the tuple result type of the function
// that follows, as in `@inline (i32, i32) pair()`.
bool attr_args_follow(Parser* p) {
  // Pure look-ahead: p->pos stays on the "(", and parse_attrs decides from the answer whether to
  // consume it. In `@inline (i32, i32) pair()` the group has a comma, starts with a type and is
  // followed by a name and "(", so the answer is false. In `@a(1, 2) i32 f()` the token after the
  // group is `i32`, with `f` rather than "(" behind it, so the answer is true.
  uint64_t open = p->pos;
  ParenGroup g = paren_group(p, open);
  uint64_t i = g.close;
  // An unclosed group counts as arguments, so the error comes from parsing those.
  if (kind_at(p, i) == K::Eof) return true;
  // A tuple type needs a comma directly inside its parentheses. Without one the group is taken as
  // arguments, even if it could be read as a parenthesised type.
  if (!g.has_comma) return true;
  if (!(token_flags_of(p, kind_at(p, open + 1)) & kTokStartsType)) return true;
  TokenKind after = kind_at(p, i + 1);
  // A `fn` here is the suffix of a function type whose result is the tuple, as in `(i32, i32) fn()
  // name()`.
  if (after == K::KwFn) return false;
  if (after == K::Ident && kind_at(p, i + 2) == K::LParen) return false;
  return true;
}

// Whether the "(" (current token) after a result-type name opens type
// arguments: its group is followed by a name or `fn`, as in
// `Vec(i32) make()`, and not by the parameter list's end.
bool instance_follows(Parser* p) {
  // Only parse_type_primary asks this, and only for a name that starts at p->fn_type_start. For
  // `Vec(i32) make()` the token after ")" is a name, so the group is type arguments. For `i32(i32
  // a) {` it is "{", so the "(" is left for parse_fn_decl to report.
  uint64_t close = paren_close(p, p->pos);
  TokenKind k = kind_at(p, close);
  if (k == K::Eof) return false;
  TokenKind after = kind_at(p, close + 1);
  return after == K::Ident || after == K::KwFn;
}

// Consumes tokens up to the "}" that closes the first "{" met (left
// current), or to Eof; recovery then resumes after the body.
void skip_body(Parser* p) {
  // Number of "{" met and not yet closed. For `{ a { b } c }` it goes 1, 2, 1, and the last "}"
  // ends the scan while count is 1.
  uint64_t count = 0;
  for (;;) {
    TokenKind k = cur(p);
    if (k == K::Eof) return;
    if (k == K::LBrace) {
      count += 1;
    } else if (k == K::RBrace) {
      // Below 2 this "}" closes the outermost brace, or stands before any "{" at all; both stop
      // the scan without consuming it.
      if (count < 2) return;
      count -= 1;
    }
    advance(p);
  }
}

// use := "use" name {"." name} ";"
NodeIndex parse_use(Parser* p, WordIndex attrs, uint32_t flags) {
  uint32_t kw = tok(p);
  advance(p);
  if (!at(p, K::Ident)) {
    add_error(p, p->pos, E::ExpectedModuleName);
    return 0;
  }
  uint32_t last = tok(p);
  advance(p);
  while (at(p, K::Dot)) {
    advance(p);
    if (!at(p, K::Ident)) {
      add_error(p, p->pos, E::ExpectedModuleName);
      return 0;
    }
    // Only the last name token is kept. In `use a.b.c;` with `use` at token 10, last ends at 15,
    // and the names between are found from the two ends because names and dots alternate.
    last = tok(p);
    advance(p);
  }
  if (!expect(p, K::Semi, E::ExpectedSemi)) return 0;
  // The record length 0 still gives the two words for attributes and flags.
  return new_decl_node(p, NodeKind::D_USE, kw, last, attrs, flags, 0);
}

// const := name "::" expr ";"
NodeIndex parse_const_decl(Parser* p, WordIndex attrs, uint32_t flags) {
  // parse_decl calls this only after seeing a name followed by "::", so both tokens are skipped
  // without a check.
  uint32_t name = tok(p);
  advance(p);
  advance(p);
  NodeIndex value = parse_expr(p);
  if (!value) return 0;
  if (!expect(p, K::Semi, E::ExpectedSemi)) return 0;
  return new_decl_node(p, NodeKind::D_CONST, name, value, attrs, flags, 0);
}

// params := { attrs [wr|out] [".." [wr|out]] type [name] "," } ")"
// The "(" is consumed. A `$T` type directly followed by "," or ")" is an
// unnamed compile-time parameter whose name token is its "$".
WordIndex parse_params(Parser* p) {
  // The child stack is shared by all lists being built. Items above mark belong to this list, and
  // nested lists pop their own items before control returns here, so the parameters stay
  // contiguous for make_list.
  uint64_t mark = p->child_count;
  // The ")" is tested again after each comma, so both an empty list and a trailing comma are
  // accepted.
  while (!at(p, K::RParen)) {
    WordIndex attrs = parse_attrs(p);
    if (attrs == kFailList) return kFailList;
    uint32_t mode = 0;
    // Kept because the mode errors are found only after the mode token has been consumed, yet must
    // point at it.
    uint64_t mode_tok = 0;
    if (at(p, K::KwWr) || at(p, K::KwOut)) {
      mode = at(p, K::KwWr) ? kParamWr : kParamOut;
      mode_tok = p->pos;
      advance(p);
    }
    bool variadic = false;
    uint64_t dots = 0;
    if (at(p, K::DotDot)) {
      variadic = true;
      dots = p->pos;
      advance(p);
      // A mode is accepted on either side of ".." just so that both orders get VariadicMode at the
      // mode token. A second mode, as in `wr ..wr`, is left for parse_type, which rejects it.
      if (mode == 0 && (at(p, K::KwWr) || at(p, K::KwOut))) {
        mode = at(p, K::KwWr) ? kParamWr : kParamOut;
        mode_tok = p->pos;
        advance(p);
      }
    }
    if (variadic && mode != 0) {
      add_error(p, mode_tok, E::VariadicMode);
      return kFailList;
    }
    uint64_t type_tok = p->pos;
    NodeIndex type = parse_type(p);
    if (!type) return kFailList;
    // The test looks at the finished type's outermost node: `..[]i32 xs` passes, while `..[]i32
    // fn() f` is a T_FN and fails.
    if (variadic && node_kind(&p->tree, type) != NodeKind::T_SLICE) {
      add_error(p, type_tok, E::VariadicNotSlice);
      return kFailList;
    }
    uint32_t name;
    uint32_t flags;
    // The token after the type decides: `$T,` is a compile-time parameter, while `$T x` is an
    // ordinary parameter of type `$T`. A variadic one can't get here, since T_GENERIC has already
    // failed the slice test.
    if (node_kind(&p->tree, type) == NodeKind::T_GENERIC && (at(p, K::Comma) || at(p, K::RParen))) {
      if (mode != 0) {
        add_error(p, mode_tok, E::CompileTimeParamMode);
        return kFailList;
      }
      name = node_a(&p->tree, type);
      flags = kParamCompileTime;
      mark_generic(p, type_tok);
      // Counts the parameter on top of the type, which parse_generic_type has counted already. A
      // bare `$T` parameter thus adds 2 to generic_count and 1 to generic_aux.
      count_generic(p, true);
    } else {
      if (!at(p, K::Ident)) {
        add_error(p, p->pos, E::ExpectedParamName);
        return kFailList;
      }
      name = tok(p);
      advance(p);
      flags = mode | (variadic ? uint32_t{kParamVariadic} : 0u);
    }
    NodeIndex param = new_node2(p, NodeKind::PARAM, name, type, flags, attrs);
    if (!param) return kFailList;
    push_child(p, param);
    if (!at(p, K::Comma)) break;
    advance(p);
    // Only a comma directly followed by ")" may come after a variadic parameter. The error points
    // back at its "..".
    if (variadic && !at(p, K::RParen)) {
      add_error(p, dots, E::VariadicNotLast);
      return kFailList;
    }
  }
  if (!expect(p, K::RParen, E::ExpectedCommaOrRParen)) return kFailList;
  // 0 means no parameters, or an overflow that make_list has noted in p->failed; callers test only
  // for kFailList and carry on in both cases.
  return make_list(p, mark);
}

// message := ["," string]; the string's token, 0 for none.
uint32_t parse_contract_message(Parser* p) {
  // 0 can stand for "no message" because a message always has a comma before it and so is never
  // token 0. Failure needs the separate value kFailList.
  if (!at(p, K::Comma)) return 0;
  advance(p);
  if (!at(p, K::Str)) {
    add_error(p, p->pos, E::ExpectedMessage);
    return kFailList;
  }
  uint32_t t = tok(p);
  advance(p);
  return t;
}

// assume := "assume" expr message ";"
NodeIndex parse_assume(Parser* p) {
  // `assume` is an ordinary identifier recognised by its text in at_contract_line, so it is
  // skipped here without another check.
  uint32_t kw = tok(p);
  advance(p);
  NodeIndex cond = parse_expr(p);
  if (!cond) return 0;
  uint32_t msg = parse_contract_message(p);
  if (msg == kFailList) return 0;
  if (!expect(p, K::Semi, E::ExpectedSemi)) return 0;
  return new_node(p, NodeKind::ASSUME, kw, cond, msg);
}

// example := "test" "(" args ( "==" expr | "fails" ) message ";"
NodeIndex parse_example(Parser* p) {
  uint32_t kw = tok(p);
  advance(p);
  if (!expect(p, K::LParen, E::ExpectedLParen)) return 0;
  // parse_call_args consumes the closing ")" too, so the next token must be "==" or the word
  // `fails`.
  WordIndex args = parse_call_args(p);
  if (args == kFailList) return 0;
  NodeKind kind;
  // Stays 0 in the `fails` form, so EXAMPLE and EXFAIL share one record layout: the expected
  // value, then the message.
  NodeIndex expected = 0;
  if (at(p, K::EqEq)) {
    advance(p);
    expected = parse_expr(p);
    if (!expected) return 0;
    kind = NodeKind::EXAMPLE;
  } else if (token_is_word(p, p->pos, mem::lit("fails"))) {
    advance(p);
    kind = NodeKind::EXFAIL;
  } else {
    add_error(p, p->pos, E::ExpectedEqOrFails);
    return 0;
  }
  uint32_t msg = parse_contract_message(p);
  if (msg == kFailList) return 0;
  if (!expect(p, K::Semi, E::ExpectedSemi)) return 0;
  return new_node2(p, kind, kw, args, expected, msg);
}

bool at_contract_line(const Parser* p) {
  return at(p, K::KwTest) || token_is_word(p, p->pos, mem::lit("assume"));
}

// contracts := { assume | example }
WordIndex parse_contracts(Parser* p) {
  uint64_t mark = p->child_count;
  // The list ends at the first token that starts neither kind of line; parse_fn_decl then hands
  // that token to parse_body_block as the start of the body.
  while (at_contract_line(p)) {
    NodeIndex line = at(p, K::KwTest) ? parse_example(p) : parse_assume(p);
    if (!line) return kFailList;
    push_child(p, line);
  }
  return make_list(p, mark);
}

// fn := type name "(" params ( ";" [import form only] | [contracts] block )
NodeIndex parse_fn_decl(Parser* p, WordIndex attrs, uint32_t flags, bool import_form,
                        uint32_t first) {
  // Tells parse_type_primary where a function's result type begins, the one place where a "("
  // after a name is ambiguous. The match is on the exact token, so in `[]Vec(i32) f()` the name
  // `Vec` isn't affected. It needs no reset, as later types start at later tokens.
  p->fn_type_start = tok(p);
  NodeIndex result = parse_type(p);
  if (!result) return 0;
  // Reached for `i32(i32 a) {`, where parse_type_primary returned the bare name and left the "(".
  // The missing function name then gets an error of its own.
  if (at(p, K::LParen)) {
    add_error(p, p->pos, E::ExpectedFnNameAfterType);
    return 0;
  }
  if (!at(p, K::Ident)) {
    add_error(p, p->pos, E::ExpectedFnName);
    return 0;
  }
  uint32_t name = tok(p);
  advance(p);
  if (!expect(p, K::LParen, E::ExpectedLParen)) return 0;
  WordIndex params = parse_params(p);
  if (params == kFailList) return 0;
  // An import ending in ";" has X[2] = name and X[3] = parameters, while X[4], the body, keeps the
  // zero from new_decl_node. An `ext` function without the ";" goes on below and needs a block.
  if (import_form && at(p, K::Semi)) {
    advance(p);
    NodeIndex d = new_decl_node(p, NodeKind::D_FN, first, result, attrs, flags, 3);
    if (!d) return 0;
    set_extra(p, d, 2, name);
    set_extra(p, d, 3, params);
    return d;
  }
  WordIndex contracts = 0;
  bool has_contracts = false;
  // The test for "{" comes first, so a function without contracts skips the comparison of the
  // token's text.
  if (!at(p, K::LBrace) && at_contract_line(p)) {
    contracts = parse_contracts(p);
    if (contracts == kFailList) {
      // The error is already recorded; this only moves the position past the nested braces of the
      // body, so that its statements aren't taken for declarations.
      skip_body(p);
      return 0;
    }
    has_contracts = true;
  }
  // parse_body_block leaves the BLOCK node without its "{" token, so a function with contracts
  // keeps that position in its own record.
  uint32_t body_start = tok(p);
  NodeIndex body = parse_body_block(p);
  if (!body) return 0;
  // The record has 5 words without contracts and 7 with them. kDeclContracts tells a reader that
  // X[5] and X[6] exist, so it must be set exactly when the longer record is made. The node comes
  // after those of its type, parameters and body, so children have lower indices than their
  // declaration.
  NodeIndex d = new_decl_node(p, NodeKind::D_FN, first, result, attrs,
                              flags | (has_contracts ? uint32_t{kDeclContracts} : 0u), has_contracts ? 5 : 3);
  if (!d) return 0;
  set_extra(p, d, 2, name);
  set_extra(p, d, 3, params);
  set_extra(p, d, 4, body);
  if (has_contracts) {
    set_extra(p, d, 5, contracts);
    set_extra(p, d, 6, body_start);
    p->contract_count += 1;
  }
  return d;
}

// fields := "{" { attrs type name ";" } "}"
WordIndex parse_fields(Parser* p) {
  if (!expect(p, K::LBrace, E::ExpectedLBrace)) return kFailList;
  uint64_t mark = p->child_count;
  // A missing "}" can't loop forever: at Eof parse_type fails and ends the list.
  while (!at(p, K::RBrace)) {
    WordIndex attrs = parse_attrs(p);
    if (attrs == kFailList) return kFailList;
    NodeIndex type = parse_type(p);
    if (!type) return kFailList;
    if (!at(p, K::Ident)) {
      add_error(p, p->pos, E::ExpectedFieldName);
      return kFailList;
    }
    uint32_t name = tok(p);
    advance(p);
    if (!expect(p, K::Semi, E::ExpectedSemi)) return kFailList;
    // A field has just three values, so the attributes go straight into the node and no extra
    // record is used.
    NodeIndex field = new_node(p, NodeKind::FIELDDECL, name, type, attrs);
    if (!field) return kFailList;
    push_child(p, field);
  }
  advance(p);
  return make_list(p, mark);
}

// rec_params := "(" type {"," type} ")", each type a `$T`
WordIndex parse_rec_params(Parser* p) {
  // The list counts as one generic construct and each `$T` in it as another: `($A, $B)` adds 3 to
  // generic_count but only 1 to generic_aux.
  mark_generic(p, p->pos);
  count_generic(p, true);
  advance(p);
  if (at(p, K::RParen)) {
    add_error(p, p->pos, E::ExpectedTypeParam);
    return kFailList;
  }
  uint64_t mark = p->child_count;
  for (;;) {
    // Remembered because parse_type moves past the type before its kind can be checked.
    uint64_t first = p->pos;
    NodeIndex t = parse_type(p);
    if (!t) return kFailList;
    if (node_kind(&p->tree, t) != NodeKind::T_GENERIC) {
      add_error(p, first, E::ExpectedTypeParam);
      return kFailList;
    }
    push_child(p, t);
    if (!at(p, K::Comma)) break;
    advance(p);
  }
  if (!expect(p, K::RParen, E::ExpectedCommaOrRParen)) return kFailList;
  return make_list(p, mark);
}

// rec := ("rec" | "union") name [rec_params] fields
NodeIndex parse_rec(Parser* p, WordIndex attrs, uint32_t flags) {
  uint32_t kw = tok(p);
  // Must be read before the keyword is consumed.
  NodeKind kind = at(p, K::KwRec) ? NodeKind::D_REC : NodeKind::D_UNION;
  advance(p);
  if (!at(p, K::Ident)) {
    add_error(p, p->pos, E::ExpectedTypeName);
    return 0;
  }
  uint32_t name = tok(p);
  advance(p);
  bool generic = false;
  WordIndex params = 0;
  if (at(p, K::LParen)) {
    params = parse_rec_params(p);
    if (params == kFailList) return 0;
    generic = true;
  }
  WordIndex fields = parse_fields(p);
  if (fields == kFailList) return 0;
  // X[2] is the name, and X[3] the type parameters only when kDeclTypeParams is set. Without that
  // flag the record ends at X[2], so a reader must test it first.
  NodeIndex d = new_decl_node(p, kind, kw, fields, attrs, flags | (generic ? uint32_t{kDeclTypeParams} : 0u),
                              generic ? 2 : 1);
  if (!d) return 0;
  set_extra(p, d, 2, name);
  if (generic) set_extra(p, d, 3, params);
  return d;
}

// enum := "enum" name "{" [name {"," name} [","]] "}"
NodeIndex parse_enum(Parser* p, WordIndex attrs, uint32_t flags) {
  uint32_t kw = tok(p);
  advance(p);
  if (!at(p, K::Ident)) {
    add_error(p, p->pos, E::ExpectedTypeName);
    return 0;
  }
  uint32_t name = tok(p);
  advance(p);
  // A parameter list is recognised only to give it its own error, and its "(" is marked as generic
  // before the failure.
  if (at(p, K::LParen)) {
    mark_generic(p, p->pos);
    add_error(p, p->pos, E::GenericEnum);
    return 0;
  }
  if (!expect(p, K::LBrace, E::ExpectedLBrace)) return 0;
  uint64_t mark = p->child_count;
  while (!at(p, K::RBrace)) {
    if (!at(p, K::Ident)) {
      add_error(p, p->pos, E::ExpectedVariantName);
      return 0;
    }
    // Variants are pushed as token indices, not as nodes, so the D_ENUM list must be read
    // differently from a field list.
    push_child(p, tok(p));
    advance(p);
    // A comma may be followed by "}", but two names without a comma between them are an error.
    if (at(p, K::Comma)) {
      advance(p);
    } else if (!at(p, K::RBrace)) {
      add_error(p, p->pos, E::ExpectedCommaOrRBrace);
      return 0;
    }
  }
  advance(p);
  WordIndex variants = make_list(p, mark);
  NodeIndex d = new_decl_node(p, NodeKind::D_ENUM, kw, variants, attrs, flags, 1);
  if (!d) return 0;
  set_extra(p, d, 2, name);
  return d;
}

// decl_block := "{" {decl} "}"; the first failing declaration fails it all.
WordIndex parse_decl_block(Parser* p) {
  uint32_t saved = p->depth;
  // A level is opened only when the "{" is there, so a missing brace at the depth limit is
  // reported as such and not as TooDeep.
  if (at(p, K::LBrace) && !enter_depth(p)) return kFailList;
  if (!expect(p, K::LBrace, E::ExpectedLBrace)) return kFailList;
  uint64_t mark = p->child_count;
  // At Eof parse_decl fails, which ends an unclosed block.
  while (!at(p, K::RBrace)) {
    NodeIndex d = parse_decl(p);
    if (!d) return kFailList;
    push_child(p, d);
  }
  advance(p);
  p->depth = saved;
  return make_list(p, mark);
}

// when_decl := "when" expr decl_block ["else" (when_decl | decl_block)]
NodeIndex parse_when_decl(Parser* p, WordIndex attrs, uint32_t flags) {
  uint32_t kw = tok(p);
  advance(p);
  NodeIndex cond = parse_expr(p);
  if (!cond) return 0;
  WordIndex then_list = parse_decl_block(p);
  if (then_list == kFailList) return 0;
  WordIndex else_list = 0;
  if (at(p, K::KwElse)) {
    advance(p);
    if (at(p, K::KwWhen)) {
      // Each `else when` recurses and holds its level until the inner declaration is done, so a
      // chain of n links uses n levels and kMaxParseDepth limits its length too.
      uint32_t saved = p->depth;
      if (!enter_depth(p)) return 0;
      NodeIndex inner = parse_when_decl(p, 0, 0);
      if (!inner) return 0;
      p->depth = saved;
      // The inner declaration is wrapped in a list of one, so the else branch has the same form as
      // a block. The mark can be taken this late because nothing is pushed before the inner parse
      // has finished.
      uint64_t mark = p->child_count;
      push_child(p, inner);
      else_list = make_list(p, mark);
    } else {
      else_list = parse_decl_block(p);
      if (else_list == kFailList) return 0;
    }
  }
  // X[2] and X[3] hold the two lists. An else list of 0 stands both for no `else` and for an empty
  // else block.
  NodeIndex d = new_decl_node(p, NodeKind::D_WHEN, kw, cond, attrs, flags, 2);
  if (!d) return 0;
  set_extra(p, d, 2, then_list);
  set_extra(p, d, 3, else_list);
  return d;
}

// test := ("test" | "bench") string block
NodeIndex parse_test_decl(Parser* p, WordIndex attrs, uint32_t flags) {
  uint32_t kw = tok(p);
  NodeKind kind = at(p, K::KwTest) ? NodeKind::D_TEST : NodeKind::D_BENCH;
  advance(p);
  if (!at(p, K::Str)) {
    add_error(p, p->pos, E::ExpectedQuotedName);
    return 0;
  }
  // The name's token isn't stored; it is the one right after the keyword, kw + 1.
  advance(p);
  NodeIndex body = parse_body_block(p);
  if (!body) return 0;
  return new_decl_node(p, kind, kw, body, attrs, flags, 0);
}

// generic := [name | rec | enum] "$" name  (`named`: the first form)
NodeIndex parse_generic_type(Parser* p, bool named) {
  if (named) advance(p);
  // The caller has checked that a "$" stands here. The node keeps its position, from which the
  // name is at dollar + 1 and, in the named form, the leading word at dollar - 1.
  uint64_t dollar = p->pos;
  mark_generic(p, dollar);
  // The named form is marked at both tokens, the leading word and the "$".
  if (named) mark_generic(p, dollar - 1);
  advance(p);
  if (!at(p, K::Ident)) {
    add_error(p, p->pos, E::ExpectedTypeParamName);
    return 0;
  }
  advance(p);
  // A bare `$T` is the one generic form a tree stream can hold.
  count_generic(p, named);
  return new_node(p, NodeKind::T_GENERIC, static_cast<uint32_t>(dollar), named ? 1 : 0, 0);
}

// type_args := "(" arg {"," arg} ")", arg := type | expr
NodeIndex parse_type_args(Parser* p, NodeIndex name) {
  // Marks the first token of the name, so `a.Vec(i32)` is marked at `a` and not at the "(".
  mark_generic(p, node_a(&p->tree, name));
  uint32_t saved = p->depth;
  if (!enter_depth(p)) return 0;
  uint32_t open = tok(p);
  advance(p);
  if (at(p, K::RParen)) {
    add_error(p, p->pos, E::ExpectedTypeOrConst);
    return 0;
  }
  uint64_t mark = p->child_count;
  for (;;) {
    // Modes are allowed in parameter lists but not here, and this check gives them their own
    // error.
    if (at(p, K::KwWr) || at(p, K::KwOut)) {
      add_error(p, p->pos, E::TypeArgMode);
      return 0;
    }
    TokenKind k = cur(p);
    // Only tokens that clearly begin a type go to parse_type. A plain name could be a type or a
    // constant and goes to parse_expr, so in `Map(i32, []u8)` the first argument is an expression
    // node and the second a type node. Users of the list must handle both.
    bool is_type = k == K::LBrack || k == K::KwSoa || k == K::KwAos || k == K::Dollar ||
                   ((k == K::Ident || k == K::KwRec || k == K::KwEnum) &&
                    kind_at(p, p->pos + 1) == K::Dollar);
    NodeIndex arg;
    if (is_type) {
      mark_generic(p, p->pos);
      count_generic(p, true);
      arg = parse_type(p);
    } else {
      arg = parse_expr(p);
    }
    if (!arg) return 0;
    push_child(p, arg);
    if (!at(p, K::Comma)) break;
    advance(p);
  }
  if (!expect(p, K::RParen, E::ExpectedCommaOrRParen)) return 0;
  WordIndex args = make_list(p, mark);
  // The instance is counted only once complete, in addition to its type arguments: `Map(i32,
  // []u8)` adds 2, one for `[]u8` and one for itself.
  count_generic(p, true);
  p->depth = saved;
  return new_node(p, NodeKind::T_INSTANCE, open, name, args);
}

// compound := "*" primary | "[" "]" primary | "[" "$" name "]" primary
//           | "[" expr "]" primary | (soa|aos) primary | "(" type {"," type} ")"
// Called inside enter_depth.
NodeIndex parse_compound_type(Parser* p) {
  // Prefixes take a primary and not a full type, so a `fn` suffix applies to the whole: `*i32
  // fn()` is a function returning a pointer, and a pointer to a function type needs `*(i32 fn())`.
  TokenKind k = cur(p);
  uint32_t first = tok(p);
  advance(p);
  if (k == K::Star) {
    NodeIndex inner = parse_type_primary(p);
    if (!inner) return 0;
    return new_node(p, NodeKind::T_PTR, first, inner, 0);
  }
  if (k == K::KwSoa || k == K::KwAos) {
    NodeIndex inner = parse_type_primary(p);
    if (!inner) return 0;
    return new_node(p, k == K::KwSoa ? NodeKind::T_SOA : NodeKind::T_AOS, first, inner, 0);
  }
  if (k == K::LBrack) {
    if (at(p, K::RBrack)) {
      advance(p);
      NodeIndex inner = parse_type_primary(p);
      if (!inner) return 0;
      return new_node(p, NodeKind::T_SLICE, first, inner, 0);
    }
    NodeIndex length;
    if (at(p, K::Dollar)) {
      uint32_t dollar = tok(p);
      mark_generic(p, dollar);
      count_generic(p, true);
      advance(p);
      if (!at(p, K::Ident)) {
        add_error(p, p->pos, E::ExpectedTypeParamName);
        return 0;
      }
      advance(p);
      // The length slot of T_ARRAY holds either this node or an expression, so readers must check
      // its kind.
      length = new_node(p, NodeKind::T_GENLEN, dollar, 0, 0);
    } else {
      length = parse_expr(p);
    }
    // Covers both a failed expression and a T_GENLEN node that didn't fit.
    if (!length) return 0;
    if (!expect(p, K::RBrack, E::ExpectedRBrack)) return 0;
    NodeIndex elem = parse_type_primary(p);
    if (!elem) return 0;
    return new_node(p, NodeKind::T_ARRAY, first, length, elem);
  }
  // "(": a tuple type, or parentheses that only group.
  NodeIndex t = parse_type(p);
  if (!t) return 0;
  // Without a comma the inner type is returned as it is, so grouping parentheses leave no trace in
  // the tree and a T_TUPLE is built from at least two types.
  if (!at(p, K::Comma)) {
    if (!expect(p, K::RParen, E::ExpectedRParen)) return 0;
    return t;
  }
  uint64_t mark = p->child_count;
  push_child(p, t);
  while (at(p, K::Comma)) {
    advance(p);
    NodeIndex next = parse_type(p);
    if (!next) return 0;
    push_child(p, next);
  }
  if (!expect(p, K::RParen, E::ExpectedCommaOrRParen)) return 0;
  WordIndex list = make_list(p, mark);
  return new_node(p, NodeKind::T_TUPLE, first, 0, list);
}

}  // namespace

WordIndex parse_attrs(Parser* p) {
  // Two lists can be open at once: the attributes from mark, and the arguments of the current one
  // from arg_mark. The arguments are popped into their own list before the attribute is pushed,
  // which keeps the outer items together.
  uint64_t mark = p->child_count;
  while (at(p, K::At)) {
    advance(p);
    if (!at(p, K::Ident)) {
      add_error(p, p->pos, E::ExpectedAttrName);
      return kFailList;
    }
    uint32_t name = tok(p);
    advance(p);
    WordIndex args = 0;
    // If the "(" begins a result type it stays current, the attribute gets no arguments, and the
    // caller goes on to parse the type.
    if (at(p, K::LParen) && attr_args_follow(p)) {
      advance(p);
      uint64_t arg_mark = p->child_count;
      if (!at(p, K::RParen)) {
        for (;;) {
          NodeIndex e = parse_expr(p);
          if (!e) return kFailList;
          push_child(p, e);
          if (!at(p, K::Comma)) break;
          advance(p);
        }
      }
      if (!expect(p, K::RParen, E::ExpectedCommaOrRParen)) return kFailList;
      args = make_list(p, arg_mark);
    }
    // Empty parentheses and none at all both give args 0, so `@a()` and `@a` look the same in the
    // tree.
    NodeIndex attr = new_node(p, NodeKind::ATTR, name, 0, args);
    if (!attr) return kFailList;
    push_child(p, attr);
  }
  return make_list(p, mark);
}

NodeIndex parse_decl(Parser* p) {
  WordIndex attrs = parse_attrs(p);
  if (attrs == kFailList) return 0;
  uint32_t flags = 0;
  if (at(p, K::KwPub)) {
    advance(p);
    flags |= kDeclPub;
  }
  TokenKind k = cur(p);
  // Constants and functions have no keyword, so they are told apart by the second token: a name
  // before "::" is a constant, and the rest is read as a function's result type.
  if (token_flags_of(p, k) & kTokStartsType) {
    if (k == K::Ident && kind_at(p, p->pos + 1) == K::ColonColon) {
      return parse_const_decl(p, attrs, flags);
    }
    return parse_fn_decl(p, attrs, flags, false, tok(p));
  }
  if (k == K::KwFn) {
    add_error(p, p->pos, E::FnKeywordDecl);
    return 0;
  }
  if (k == K::KwRec || k == K::KwUnion) return parse_rec(p, attrs, flags);
  if (k == K::KwEnum) return parse_enum(p, attrs, flags);
  if (k == K::KwUse) return parse_use(p, attrs, flags);
  if (k == K::KwExt) {
    // An `ext` function's node starts at the `ext` token, while a plain function's starts at its
    // result type.
    uint32_t first = tok(p);
    advance(p);
    return parse_fn_decl(p, attrs, flags | kDeclExt, true, first);
  }
  if (k == K::KwWhen) return parse_when_decl(p, attrs, flags);
  if (k == K::KwTest || k == K::KwBench) return parse_test_decl(p, attrs, flags);
  add_error(p, p->pos, E::ExpectedDecl);
  return 0;
}

NodeIndex parse_type(Parser* p) {
  // Every suffix keeps its level open until the whole type is done, because each one wraps the
  // type before it and deepens the tree. `i32 fn() fn()` uses two levels.
  uint32_t saved = p->depth;
  NodeIndex t = parse_type_primary(p);
  if (!t) return 0;
  // Each `fn` suffix nests one level: `i32 fn() fn()` returns a function.
  while (at(p, K::KwFn)) {
    if (!enter_depth(p)) return 0;
    uint32_t fn_tok = tok(p);
    advance(p);
    if (!expect(p, K::LParen, E::ExpectedLParen)) return 0;
    uint64_t mark = p->child_count;
    if (!at(p, K::RParen)) {
      for (;;) {
        AccessMode mode = kAccessPlain;
        if (at(p, K::KwWr)) {
          mode = kAccessWr;
          advance(p);
        } else if (at(p, K::KwOut)) {
          mode = kAccessOut;
          advance(p);
        }
        NodeIndex param = parse_type(p);
        if (!param) return 0;
        // The mode is packed into the same word as the parameter's node index, so the list has one
        // word per parameter.
        push_child(p, arg_word(param, mode));
        if (!at(p, K::Comma)) break;
        advance(p);
      }
    }
    if (!expect(p, K::RParen, E::ExpectedCommaOrRParen)) return 0;
    WordIndex params = make_list(p, mark);
    // The type so far becomes the result of the new function type, so suffixes group from the
    // left.
    t = new_node(p, NodeKind::T_FN, fn_tok, t, params);
    if (!t) return 0;
  }
  p->depth = saved;
  return t;
}

NodeIndex parse_type_primary(Parser* p) {
  TokenKind k = cur(p);
  // kind_at is used because the current token may be Eof, where next_kind would read past the
  // list.
  TokenKind next = kind_at(p, p->pos + 1);
  if (k == K::Ident) {
    if (next == K::Dollar) return parse_generic_type(p, true);
    uint32_t first = tok(p);
    uint32_t last = first;
    advance(p);
    while (at(p, K::Dot)) {
      advance(p);
      if (!at(p, K::Ident)) {
        add_error(p, p->pos, E::ExpectedTypeName);
        return 0;
      }
      last = tok(p);
      advance(p);
    }
    // Only the ends of a dotted name are stored: `a.b.C` starting at token 5 gives 5 and 9.
    NodeIndex name = new_node(p, NodeKind::T_NAME, first, last, 0);
    if (!name || !at(p, K::LParen)) return name;
    // `T(` at the start of a function's result type is usually the mistake
    // `T(params)` without a name, reported by the caller.
    if (first == p->fn_type_start && !instance_follows(p)) return name;
    return parse_type_args(p, name);
  }
  if (k == K::Dollar) return parse_generic_type(p, false);
  if ((k == K::KwRec || k == K::KwEnum) && next == K::Dollar) return parse_generic_type(p, true);
  if (k == K::Star || k == K::LBrack || k == K::LParen || k == K::KwSoa || k == K::KwAos) {
    // The level is opened and closed here, so the many successful returns in parse_compound_type
    // needn't restore it.
    uint32_t saved = p->depth;
    if (!enter_depth(p)) return 0;
    NodeIndex t = parse_compound_type(p);
    if (!t) return 0;
    p->depth = saved;
    return t;
  }
  add_error(p, p->pos, E::ExpectedType);
  return 0;
}

}  // namespace front
