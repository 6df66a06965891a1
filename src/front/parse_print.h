// The S-expression form of a parse tree: one line per top-level declaration,
// written straight into a Writer with no indentation and no intermediate
// text. Used by the `parse` command.
#pragma once

#include <cstdint>

#include "front/lexer.h"
#include "front/parse_tree.h"
#include "runtime/bufio.h"

namespace front {

// What the printers read: the source text, the token offsets and a copy of
// the tree's fields. Owns nothing.
struct SexprPrinter {
  const uint8_t* text;
  uint64_t text_len;
  const uint32_t* starts;
  uint64_t starts_capacity;
  const uint32_t* ends;
  uint64_t ends_capacity;
  ParseTree tree;
};

// Fills the printer from a file's text, tokens and tree.
void sexpr_init(SexprPrinter* p, const uint8_t* text, uint64_t text_len, const TokenList* tokens,
                const ParseTree* tree);

// One line per item of the root list; nothing for a file without declarations.
void print_sexpr_file(const SexprPrinter* p, bufio::Writer* w);

// The forms of one declaration, type, statement or expression node.
void sexpr_decl(const SexprPrinter* p, bufio::Writer* w, NodeIndex n);
void sexpr_type(const SexprPrinter* p, bufio::Writer* w, NodeIndex n);
void sexpr_stmt(const SexprPrinter* p, bufio::Writer* w, NodeIndex n);
void sexpr_expr(const SexprPrinter* p, bufio::Writer* w, NodeIndex n);

// One argument word: the node with its access mode ("(wr ...)", "(out ...)",
// "(.. ...)" or the plain expression).
void sexpr_arg(const SexprPrinter* p, bufio::Writer* w, uint32_t word);

}  // namespace front
