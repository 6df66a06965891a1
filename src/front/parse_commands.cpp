#include "front/parse_commands.h"

#include "front/parser.h"
#include "runtime/io.h"

namespace front {

namespace {

// A text holds at least one token per 8 bytes, a tree at least one node per
// 2 tokens and one word per 4: the parts of the arrays (reserved for one
// token per byte, one node and two words per token) sure to be written.
constexpr uint64_t kTextBytesPerSureToken = 8;
constexpr uint64_t kTokensPerSureNode = 2;
constexpr uint64_t kTokensPerSureWord = 4;

uint64_t offset_in(const mem::Arena* arena, const void* p) {
  return static_cast<uint64_t>(static_cast<const uint8_t*>(p) - arena->base);
}

// An array of `bytes` at p, written from its start, of which the first
// `sure` bytes are sure to be written: ordinary pages past those.
void ordinary_past(mem::Arena* arena, const void* p, uint64_t sure, uint64_t bytes) {
  uint64_t at = offset_in(arena, p);
  mem::choose_page_size(arena, at + (sure < bytes ? sure : bytes), at + bytes, false);
}

// The arrays of a file's arena are written from their starts to an extent
// only the text decides: each keeps 2 MiB pages where it is sure to be
// written, so that their last pages, partly written, are not resident
// whole. The token arrays, before the lexer fills them.
void choose_token_pages(mem::Arena* arena, const TokenList* tokens, uint64_t text_len) {
  uint64_t sure = text_len / kTextBytesPerSureToken;
  ordinary_past(arena, tokens->kinds, sure, tokens->kinds_capacity);
  ordinary_past(arena, tokens->starts, 4 * sure, 4 * tokens->starts_capacity);
  ordinary_past(arena, tokens->ends, 4 * sure, 4 * tokens->ends_capacity);
}

// The packed tokens fill the bytes after the kinds in use whole.
void choose_packed_token_pages(mem::Arena* arena, const TokenList* tokens) {
  uint64_t at = offset_in(arena, tokens->kinds) + tokens->count;
  mem::choose_page_size(arena, at, at + 8 * tokens->count, true);
}

// The parser's arrays, taken from `from` on: 2 MiB pages again over them,
// ordinary past the part of each sure to be written; the child stack, the
// errors and the generic marks after them are written little.
void choose_tree_pages(mem::Arena* arena, const Parser* p, uint64_t from, uint64_t n) {
  const ParseTree* t = &p->tree;
  mem::choose_page_size(arena, from, arena->used, true);
  uint64_t nodes = n / kTokensPerSureNode;
  uint64_t words = n / kTokensPerSureWord;
  ordinary_past(arena, t->node_kinds, nodes, t->node_kinds_capacity);
  ordinary_past(arena, t->node_a, 4 * nodes, 4 * t->node_a_capacity);
  ordinary_past(arena, t->node_b, 4 * nodes, 4 * t->node_b_capacity);
  ordinary_past(arena, t->node_c, 4 * nodes, 4 * t->node_c_capacity);
  ordinary_past(arena, t->words, 4 * words, 4 * t->words_capacity);
  mem::choose_page_size(arena, offset_in(arena, p->child_stack), arena->used, false);
}

}  // namespace

bool lex_and_parse(mem::Bytes path, mem::Bytes text, TokenList* tokens, mem::Arena* arena, Parser* parser,
                   mem::RegionCache* regions, mem::Arena* token_arena) {
  LexTables tables{};
  lex_tables_init(&tables);
  if (token_arena != nullptr) choose_token_pages(token_arena, tokens, text.len);
  if (!lex(&tables, text.ptr, text.len, tokens)) return false;
  uint64_t n = tokens->count;
  uint64_t tree_from = 0;
  if (token_arena != nullptr) {
    choose_packed_token_pages(token_arena, tokens);
    pack_token_arrays(tokens, token_arena);
    arena = token_arena;
    tree_from = arena->used;
  } else if (!mem::arena_init_from(regions, arena, parse_arena_size(n))) {
    io::eprint_out_of_memory_in(path);
    return false;
  }
  if (!parser_init(parser, arena, n)) {
    io::eprint_out_of_memory_in(path);
    return false;
  }
  if (token_arena != nullptr) choose_tree_pages(arena, parser, tree_from, n);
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
