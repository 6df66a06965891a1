#include "front/parse_commands.h"

#include "front/parser.h"
#include "runtime/io.h"

namespace front {

bool lex_and_parse(mem::Bytes path, mem::Bytes text, TokenList* tokens, mem::Arena* arena, Parser* parser,
                   mem::RegionCache* regions, mem::Arena* token_arena) {
  LexTables tables{};
  lex_tables_init(&tables);
  if (!lex(&tables, text.ptr, text.len, tokens)) return false;
  uint64_t n = tokens->count;
  if (token_arena != nullptr) {
    pack_token_arrays(tokens, token_arena);
    arena = token_arena;
  } else if (!mem::arena_init_from(regions, arena, parse_arena_size(n))) {
    io::eprint_out_of_memory_in(path);
    return false;
  }
  if (!parser_init(parser, arena, n)) {
    io::eprint_out_of_memory_in(path);
    return false;
  }
  if (token_arena != nullptr) {
    // The child stack, the error arrays and the generic marks come last in
    // the file's arena and are written little (a stack as deep as the
    // nesting, an entry per error or generic construct): ordinary pages, so
    // that their first bytes do not bring a 2 MiB page in while the tree's
    // arrays before them are being filled.
    uint64_t stack = static_cast<uint64_t>(reinterpret_cast<uint8_t*>(parser->child_stack) - arena->base);
    mem::limit_huge_pages(arena, stack);
  }
  parser->text = text.ptr;
  parser->text_len = text.len;
  parse_file(parser, tokens);
  if (parser->failed) {
    io::eprint_out_of_memory_in(path);
    return false;
  }
  return true;
}

void print_generic_marks(const TokenList* tokens, const Parser* parser, bufio::Writer* out) {
  for (uint64_t i = 0; i < tokens->count; i++) {
    if (parser->generic_marks[i] == 0) continue;
    bufio::print_decimal_to(out, tokens->starts[i]);
    bufio::write(out, mem::lit("\n"));
  }
}

}  // namespace front
