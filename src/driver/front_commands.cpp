// The front end's development commands: lex, bench-lex, parse, bench-parse
// and bench-parse-warm.
#include <cstring>

#include "driver/command_io.h"
#include "driver/commands.h"
#include "driver/options.h"
#include "driver/source.h"
#include "front/node_dump.h"
#include "front/parse_commands.h"
#include "front/parse_errors.h"
#include "front/parse_print.h"
#include "front/token_dump.h"
#include "runtime/fmt.h"
#include "runtime/io.h"
#include "runtime/os.h"

namespace driver {

namespace {

using front::TokenKind;
using front::TokenList;

bool any_err_token(const TokenList* list) {
  for (uint64_t i = 0; i < list->count; i++) {
    if (list->kinds[i] == TokenKind::Err) return true;
  }
  return false;
}

// One line of a benchmark report: the label (padded to 8) and a number.
void print_count_line(mem::Bytes label, uint64_t v) {
  uint8_t buf[fmt::DEC_DIGITS];
  io::print(label);
  io::println(fmt::dec(v, buf));
}

// The "best" and "speed" lines shared by bench-lex and bench-parse.
void print_timing(uint64_t text_len, uint64_t best) {
  uint8_t buf[fmt::DEC_DIGITS];
  uint64_t freq = os::ticks_per_second();
  io::print(mem::lit("best    "));
  io::print(fmt::dec(best * 1000000 / freq, buf));
  io::println(mem::lit(" us"));
  io::print(mem::lit("speed   "));
  front::print_tenths(text_len * freq * 10 / (best * 1048576));
  io::println(mem::lit(" MiB/s"));
}


// Reads, lexes and parses one file on its own and prints its tree to `out`
// (S-expressions, the node dump with `positions`, or the generic marks,
// which win over `positions`), preceded by "// <path>" when `show_header`;
// its lexer and parse errors go to `err`, which is flushed, and their number
// is added to *error_count. False after printing why the file could not be
// read or parsed (unreadable file, exhausted memory).
bool parse_one_file(mem::Bytes path, bool show_header, bool positions, bool generic_marks,
                    bufio::Writer* out, bufio::Writer* err, uint64_t* error_count) {
  mem::Arena file_arena{};
  mem::Bytes text{};
  TokenList tokens{};
  if (!read_source_with_tokens(path, &file_arena, 0, &text, &tokens)) return false;
  mem::Arena parse_arena{};
  front::Parser parser{};
  if (!front::lex_and_parse(path, text, &tokens, &parse_arena, &parser, nullptr, nullptr)) return false;
  if (show_header) {
    bufio::write(out, mem::lit("// "));
    bufio::write(out, path);
    bufio::write(out, mem::lit("\n"));
  }
  if (generic_marks) {
    front::print_generic_marks(&tokens, &parser, out);
  } else if (positions) {
    front::dump_nodes(&parser.tree, out);
  } else {
    front::SexprPrinter printer{};
    front::sexpr_init(&printer, text.ptr, text.len, &tokens, &parser.tree);
    front::print_sexpr_file(&printer, out);
  }
  *error_count += front::print_parse_errors(err, path, text, &tokens, &parser.errors);
  bufio::flush(err);
  mem::release(&parse_arena);
  mem::release(&file_arena);
  return true;
}

}  // namespace


int cmd_lex(mem::Bytes path) {
  mem::Arena arena{};
  mem::Bytes text{};
  front::TokenList tokens{};
  if (!read_source_with_tokens(path, &arena, 0, &text, &tokens)) return 2;
  front::LexTables tables{};
  front::lex_tables_init(&tables);
  if (!front::lex(&tables, text.ptr, text.len, &tokens)) return 2;
  front::LexNames names{};
  front::lex_names_init(&names);
  CommandWriters w{};
  if (!command_writers_init(&w)) return 2;
  front::print_tokens(&names, text.ptr, &tokens, &w.out);
  bufio::flush(&w.out);
  return any_err_token(&tokens) ? 1 : 0;
}

int cmd_bench_lex(mem::Bytes path, uint64_t runs) {
  mem::Arena arena{};
  mem::Bytes text{};
  front::TokenList tokens{};
  if (!read_source_with_tokens(path, &arena, 0, &text, &tokens)) return 2;
  front::LexTables tables{};
  front::lex_tables_init(&tables);
  uint64_t best = UINT64_MAX;
  for (uint64_t r = 0; r < runs; r++) {
    uint64_t start = os::ticks();
    front::lex(&tables, text.ptr, text.len, &tokens);
    uint64_t stop = os::ticks();
    if (stop - start < best) best = stop - start;
  }
  if (best == 0) best = 1;
  print_count_line(mem::lit("bytes   "), text.len);
  print_count_line(mem::lit("tokens  "), tokens.count);
  print_timing(text.len, best);
  return 0;
}

int cmd_parse(const Options* options) {
  uint64_t files = options->positional_count;
  // Every file must open before anything is printed.
  for (uint64_t i = 0; i < files; i++) {
    os::File f{};
    if (!open_source(options->positionals[i], &f)) return 2;
    os::close_file(&f);
  }
  CommandWriters w{};
  if (!command_writers_init(&w)) return 2;
  uint64_t errors = 0;
  int status = 0;
  for (uint64_t i = 0; i < files; i++) {
    if (!parse_one_file(options->positionals[i], files > 1, options->show_positions != 0,
                        options->show_generic_marks != 0, &w.out, &w.err, &errors)) {
      status = 2;
      break;
    }
  }
  bufio::flush(&w.out);
  bufio::flush(&w.err);
  if (status == 0 && errors != 0) status = 1;
  return status;
}

int cmd_bench_parse(mem::Bytes path, uint64_t runs, bool warm) {
  mem::Arena file_arena{};
  mem::Bytes text{};
  front::TokenList tokens{};
  if (!read_source_with_tokens(path, &file_arena, 0, &text, &tokens)) return 2;
  mem::Arena parse_arena{};
  front::Parser first{};
  if (!front::lex_and_parse(path, text, &tokens, &parse_arena, &first, nullptr, nullptr)) return 2;
  uint64_t token_count = tokens.count;
  uint64_t node_count = first.tree.node_count;
  front::LexTables tables{};
  front::lex_tables_init(&tables);
  uint64_t best = UINT64_MAX;
  for (uint64_t r = 0; r < runs; r++) {
    uint64_t start = os::ticks();
    uint64_t stop = 0;
    if (warm) {
      front::lex(&tables, text.ptr, text.len, &tokens);
      front::parse_file(&first, &tokens);
      stop = os::ticks();
    } else {
      // A cold run reserves, fills and releases fresh token and parse
      // regions; the release falls outside the timed interval.
      mem::Arena token_region{};
      mem::Arena tree_region{};
      front::TokenList fresh{};
      front::Parser parser{};
      bool ok = mem::arena_init(&token_region, front::token_arena_size(text.len)) &&
                front::token_arrays_init(&fresh, &token_region, front::token_capacity(text.len));
      if (ok) {
        front::lex(&tables, text.ptr, text.len, &fresh);
        ok = mem::arena_init(&tree_region, front::parse_arena_size(fresh.count)) &&
             front::parser_init(&parser, &tree_region, fresh.count);
      }
      if (ok) {
        parser.text = text.ptr;
        parser.text_len = text.len;
        front::parse_file(&parser, &fresh);
      }
      stop = os::ticks();
      mem::release(&token_region);
      mem::release(&tree_region);
      if (!ok) return out_of_memory();
    }
    if (stop - start < best) best = stop - start;
  }
  if (best == 0) best = 1;
  print_count_line(mem::lit("bytes   "), text.len);
  print_count_line(mem::lit("tokens  "), token_count);
  print_count_line(mem::lit("nodes   "), node_count - 1);
  print_timing(text.len, best);
  return 0;
}

}  // namespace driver
