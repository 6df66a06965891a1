// Lexing and parsing one text: the one way the loader and the front end's
// development commands (`parse`, `bench-parse`) turn a text into tokens and
// a tree, and the generic-mark listing of `parse`. The command handlers
// themselves live in driver/front_commands.cpp and are declared with every
// other handler in driver/commands.h.
#pragma once

#include <cstdint>

#include "front/lexer.h"
#include "front/parse_tree.h"
#include "runtime/bufio.h"
#include "runtime/mem.h"

namespace front {

// Lexes `text` into `tokens` (arrays of at least token_capacity(text.len)),
// reserves `arena` for the parser (from `regions` when it holds one; null =
// none) and parses into `parser`. When `token_arena` is not null, the token
// arrays are the last thing taken from it: they are packed there
// (pack_token_arrays) and the parser takes its arrays from it too, right
// after them, so that the tokens' last page is the tree's first (for a
// large text: the last page of the ends array); it must
// have room for parse_arena_size(token_capacity(text.len)) more bytes, and
// `arena` and `regions` stay unused. False when the token arrays are too
// small (nothing printed) or memory runs out ("zarn: <path>: out of memory"
// printed).
bool lex_and_parse(mem::Bytes path, mem::Bytes text, TokenList* tokens, mem::Arena* arena, Parser* parser,
                   mem::RegionCache* regions, mem::Arena* token_arena);

// Writes the start offset of every token the parser marked as generic
// syntax, one per line.
void print_generic_marks(const TokenList* tokens, const Parser* parser, bufio::Writer* out);

}  // namespace front
