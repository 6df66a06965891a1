// The pieces of the front end's development commands (`lex`, `bench-lex`,
// `parse`, `bench-parse`, `bench-parse-warm`). The command handlers
// themselves (cmd_lex, cmd_bench_lex, cmd_parse, cmd_bench_parse) are
// declared with every other handler in driver/commands.h.
#pragma once

#include <cstdint>

#include "front/lexer.h"
#include "front/parse_tree.h"
#include "runtime/bufio.h"
#include "runtime/mem.h"

namespace front {

// Reads, lexes and parses one file on its own and prints its tree to `out`
// (S-expressions, the node dump with `positions`, or the generic marks,
// which win over `positions`), preceded by "// <path>" when `show_header`;
// its lexer and parse errors go to `err`, which is flushed, and their number
// is added to *error_count. False after printing why the file could not be
// read or parsed (unreadable file, exhausted memory).
bool parse_one_file(mem::Bytes path, bool show_header, bool positions, bool generic_marks,
                    bufio::Writer* out, bufio::Writer* err, uint64_t* error_count);

// Lexes `text` into `tokens`, reserves `arena` for the parser and parses.
// False when the token arrays are too small (nothing printed) or memory runs
// out ("zarn: <path>: out of memory" printed).
bool lex_and_parse(mem::Bytes path, mem::Bytes text, TokenList* tokens, mem::Arena* arena, Parser* parser);

// Writes the start offset of every token the parser marked as generic
// syntax, one per line.
void print_generic_marks(const TokenList* tokens, const Parser* parser, bufio::Writer* out);

}  // namespace front
