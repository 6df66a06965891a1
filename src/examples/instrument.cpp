/*
 * Rewrites loaded modules at token level so that an ordinary compile checks their contract lines.
 * instrument_contracts numbers the examples and picks the modules; instrument_module copies a
 * module's tokens into a Rewriter, puts `assume` checks at the start of bodies and appends `use`
 * lines and runners; install_rewrite parses the result and swaps it in. Generated text lies behind
 * the user's text, so the user's offsets stay valid, and an origin per token leads back to the
 * user's tokens. Failures in a Rewriter set one flag, tested at installation. The counters number
 * examples by module, function and line.
 */
#include "examples/instrument.h"

#include <cstring>

#include "examples/instrument_rewriter.h"
#include "front/loader.h"
#include "front/parse_errors.h"
#include "runtime/fmt.h"

namespace examples {

namespace {

using front::FileIndex;
using front::NodeIndex;
using front::NodeKind;
using front::SourceFile;
using front::TokenIndex;
using front::TokenKind;

bool instrument_module(front::LoadState* st, FileIndex module, const InstrumentSwitches* sw, bool examples,
                       uint64_t first_example, bool is_main, const FileIndex* other_modules, uint64_t other_count,
                       bool main_has_examples);
bool install_rewrite(front::LoadState* st, FileIndex module, Rewriter* r);
void gen_assume_checks(Rewriter* r, const SourceFile* f, NodeIndex fn, front::LineCursor* cursor);

}  // namespace

// ---- The whole program ----

bool instrument_contracts(front::LoadState* st, const InstrumentSwitches* sw) {
  // Taken before anything is rewritten: resolving the new `use` lines can append files, and the
  // last step needs the old count to find them.
  uint64_t m = st->file_count;
  // total, to_run and first per file, u32 each (12 bytes a file), and room
  // for the list of other modules.
  mem::Arena arena{};
  // Four arrays of 4 * m + 4 bytes take 16 * m + 16, and 48 bytes are left for alignment. For
  // three files that is 64 used of 112.
  if (!mem::arena_init(&arena, 16 * m + 64)) return false;
  uint32_t* total = reinterpret_cast<uint32_t*>(mem::alloc(&arena, 4 * m + 4, 4).ptr);
  uint32_t* to_run = reinterpret_cast<uint32_t*>(mem::alloc(&arena, 4 * m + 4, 4).ptr);
  uint32_t* first = reinterpret_cast<uint32_t*>(mem::alloc(&arena, 4 * m + 4, 4).ptr);
  FileIndex* others = reinterpret_cast<FileIndex*>(mem::alloc(&arena, 4 * m + 4, 4).ptr);
  if (total == nullptr || to_run == nullptr || first == nullptr || others == nullptr) {
    mem::release(&arena);
    return false;
  }
  uint64_t running = 0;
  uint64_t all_to_run = 0;
  for (FileIndex i = 0; i < m; i++) {
    const SourceFile* f = front::file_at(st, i);
    bool part = module_takes_part(f);
    // Set for files without examples too: modules with 2, 0 and 3 examples get 0, 2 and 2. These
    // are the numbers that index the status table, and first_example_indexes computes the same
    // ones.
    first[i] = static_cast<uint32_t>(running);
    total[i] = part ? static_cast<uint32_t>(count_module_examples(f)) : 0;
    to_run[i] = part ? static_cast<uint32_t>(module_examples_to_run(f, running, sw->statuses, sw->status_count)) : 0;
    running += total[i];
    all_to_run += to_run[i];
  }
  uint64_t other_count = 0;
  if (sw->examples) {
    // Starts at 1 because the list names the modules that the main module has to import.
    for (FileIndex i = 1; i < m; i++) {
      if (to_run[i] != 0) others[other_count++] = i;
    }
  }
  // Modules rewritten, in order: their `use` lines are resolved again below.
  mem::Buffer rewritten{};
  bool ok = true;
  for (FileIndex i = 0; i < m && ok; i++) {
    const SourceFile* f = front::file_at(st, i);
    if (f->is_std) continue;
    // The main module is rewritten for the examples of other modules as well, since the test
    // program's entry is looked up there.
    bool wants_examples = sw->examples && (to_run[i] != 0 || (i == 0 && all_to_run != 0));
    bool wants_assumes = sw->assume_checks && module_takes_part(f) && count_module_assumes(f) != 0;
    if (!wants_examples && !wants_assumes) continue;
    // False for a module that is here for its `assume` lines alone. The main module gets true even
    // when none of its own examples are to run.
    bool examples = sw->examples && (to_run[i] != 0 || i == 0);
    ok = instrument_module(st, i, sw, examples, first[i], i == 0, others, other_count, to_run[0] != 0) &&
         mem::push<FileIndex>(&rewritten, i);
  }
  // A pass of its own, so that uses are resolved after the last module has received its new
  // tokens.
  for (FileIndex i : mem::items<FileIndex>(rewritten)) {
    if (!ok) break;
    ok = front::resolve_uses(st, i);
  }
  // Modules that the new `use` lines brought in (the contract runtime and
  // what it uses) are resolved from the first file appended.
  if (ok) ok = front::resolve_uses_from(st, static_cast<FileIndex>(m));
  mem::buffer_release(&rewritten);
  mem::release(&arena);
  return ok && !st->out_of_memory;
}

// ---- Token scanners ----

TokenIndex match_paren_token(const SourceFile* f, TokenIndex pos) {
  // Signed: a ")" met before any "(" takes the depth below 0, and the scan
  // then never matches.
  int64_t depth = 0;
  // Looks for the ")" that closes the first "(" at or after pos. In `f(a(b))` scanned from `f`,
  // the inner ")" takes the depth from 2 to 1, and the outer one, met at depth 1, is returned.
  // With no match the end-of-file token is the result, so the caller gets a usable index either
  // way, given a list that is not empty.
  for (uint64_t t = pos; t < f->tokens.count; t++) {
    TokenKind k = f->tokens.kinds[t];
    if (k == TokenKind::LParen) {
      depth += 1;
    } else if (k == TokenKind::RParen) {
      if (depth == 1) return static_cast<TokenIndex>(t);
      depth -= 1;
    } else if (k == TokenKind::Eof) {
      return static_cast<TokenIndex>(t);
    }
  }
  return static_cast<TokenIndex>(f->tokens.count - 1);
}

// Returns the comma or semicolon behind the argument that starts at pos, so the argument is the
// half-open range from pos to the result. In `g(a, b), "m";` the first comma is met at depth 1 and
// passed over; the second, at depth 0, ends the argument.
TokenIndex argument_end_token(const SourceFile* f, TokenIndex pos) {
  int64_t depth = 0;
  for (uint64_t t = pos; t < f->tokens.count; t++) {
    TokenKind k = f->tokens.kinds[t];
    if (k == TokenKind::LParen || k == TokenKind::LBrack || k == TokenKind::LBrace) {
      depth += 1;
    } else if (k == TokenKind::RParen || k == TokenKind::RBrack || k == TokenKind::RBrace) {
      depth -= 1;
    } else if (k == TokenKind::Eof || (depth == 0 && (k == TokenKind::Comma || k == TokenKind::Semi))) {
      return static_cast<TokenIndex>(t);
    }
  }
  return static_cast<TokenIndex>(f->tokens.count - 1);
}

// The c lowest bits set: 0 gives 0 and 3 gives 7. From 64 on the value is given directly, because
// shifting a 64-bit number by 64 is undefined.
uint64_t full_mask(uint64_t c) { return c >= 64 ? ~uint64_t{0} : (uint64_t{1} << c) - 1; }

// ---- Counters ----

bool module_takes_part(const SourceFile* f) { return !f->is_std && f->contract_count != 0; }

// Slot 5 of a D_FN node holds the list of contract lines. The other slots read here are 1 for the
// flags, 2 for the name token and 6 for the body's `{`.
front::WordIndex fn_contract_lines(const SourceFile* f, NodeIndex fn) {
  return front::node_extra(&f->tree, fn, 5);
}

// With assumes false this counts whatever is not an ASSUME line. find_host_unrunnable advances its
// table index by that number while give_up_function steps over EXAMPLE and EXFAIL lines, so a new
// kind of contract line has to be settled in both places.
uint64_t fn_contract_count(const SourceFile* f, NodeIndex fn, bool assumes) {
  const front::ParseTree* t = &f->tree;
  front::WordIndex lines = fn_contract_lines(f, fn);
  uint32_t n = front::list_count(t, lines);
  uint64_t count = 0;
  for (uint32_t i = 0; i < n; i++) {
    bool is_assume = front::node_kind(t, front::list_item(t, lines, i)) == NodeKind::ASSUME;
    if (is_assume == assumes) count += 1;
  }
  return count;
}

namespace {

bool is_contract_function(const front::ParseTree* t, NodeIndex node) {
  // The kind comes first because slot 1 is known to hold declaration flags just for a D_FN node.
  return front::node_kind(t, node) == NodeKind::D_FN && (front::node_extra(t, node, 1) & front::kDeclContracts) != 0;
}

// Sum of fn_contract_count over the module's contract functions.
uint64_t count_module_lines(const SourceFile* f, bool assumes) {
  if (f->contract_count == 0) return 0;
  const front::ParseTree* t = &f->tree;
  uint32_t n = front::list_count(t, t->root);
  uint64_t count = 0;
  for (uint32_t i = 0; i < n; i++) {
    NodeIndex node = front::list_item(t, t->root, i);
    if (is_contract_function(t, node)) count += fn_contract_count(f, node, assumes);
  }
  return count;
}

}  // namespace

uint64_t count_module_examples(const SourceFile* f) { return count_module_lines(f, false); }

uint64_t count_module_assumes(const SourceFile* f) { return count_module_lines(f, true); }

// Adds up the same lines as `total` in instrument_contracts, so the result fits as the length of a
// table indexed by example number.
uint64_t count_program_examples(const front::LoadState* st) {
  uint64_t n = 0;
  for (FileIndex i = 0; i < st->file_count; i++) {
    const SourceFile* f = front::file_at(st, i);
    if (module_takes_part(f)) n += count_module_examples(f);
  }
  return n;
}

bool program_has_assumes(const front::LoadState* st) {
  for (FileIndex i = 0; i < st->file_count; i++) {
    const SourceFile* f = front::file_at(st, i);
    if (module_takes_part(f) && count_module_assumes(f) != 0) return true;
  }
  return false;
}

uint64_t module_examples_to_run(const SourceFile* f, uint64_t first_example, const uint8_t* statuses,
                                uint64_t status_count) {
  uint64_t n = count_module_examples(f);
  // No table means that nothing has a verdict yet, so the whole module counts.
  if (status_count == 0) return n;
  uint64_t run = 0;
  for (uint64_t k = 0; k < n; k++) {
    uint64_t index = first_example + k;
    // With first_example 2 and two examples, entries 2 and 3 are read. An index past the end of
    // the table counts as not to be run.
    if (index < status_count && statuses[index] == kExamplePendingStatus) run += 1;
  }
  return run;
}

// The list follows source order, and a function's place in it is the number in its runner's name.
// Entries are appended, so a caller that reuses the buffer must set its length to 0 first; after a
// false result it may hold part of the list.
bool module_contract_functions(const SourceFile* f, mem::Buffer* list) {
  const front::ParseTree* t = &f->tree;
  uint32_t n = front::list_count(t, t->root);
  for (uint32_t i = 0; i < n; i++) {
    NodeIndex node = front::list_item(t, t->root, i);
    if (is_contract_function(t, node) && !mem::push<uint32_t>(list, node)) return false;
  }
  return true;
}

bool module_uses(const front::LoadState* st, FileIndex module, mem::Bytes name) {
  const SourceFile* f = front::file_at(st, module);
  const front::ParseTree* t = &f->tree;
  uint32_t n = front::list_count(t, t->root);
  for (uint32_t i = 0; i < n; i++) {
    NodeIndex node = front::list_item(t, t->root, i);
    if (front::node_kind(t, node) != NodeKind::D_USE) continue;
    TokenIndex u = front::node_a(t, node);
    // Compares the single token after `use`; the bound keeps a `use` at the very end of the tokens
    // from reading past them.
    if (u + 1 < f->tokens.count && mem::eq(module_token(f, u + 1), name)) return true;
  }
  return false;
}

// `first` needs room for one entry per file, including files that take no part, whose entry equals
// that of the next file.
void first_example_indexes(const front::LoadState* st, uint64_t* first) {
  uint64_t running = 0;
  for (FileIndex i = 0; i < st->file_count; i++) {
    first[i] = running;
    const SourceFile* f = front::file_at(st, i);
    if (module_takes_part(f)) running += count_module_examples(f);
  }
}

// The result points into the module's text and is no copy, so it must not outlive that text.
mem::Bytes module_token(const SourceFile* f, TokenIndex t) {
  uint32_t s = f->tokens.starts[t];
  return mem::Bytes{f->text.ptr + s, f->tokens.ends[t] - s};
}

// ---- The Rewriter ----

namespace {

// First room of the generated text and of the pending text.
constexpr uint64_t kFirstTextBytes = 4096;
constexpr uint64_t kFirstPendingBytes = 512;

// Identifiers and literals: the kinds whose text is not fixed by the kind.
bool has_own_text(TokenKind k) {
  return k == TokenKind::Ident || k == TokenKind::Int || k == TokenKind::Float || k == TokenKind::Str ||
         k == TokenKind::Char;
}

// The flag is set and not cleared again, which lets the functions below return nothing: callers
// write a whole module and install_rewrite looks at the flag once.
void note(Rewriter* r, bool ok) {
  if (!ok) r->failed = 1;
}

// Makes the scratch TokenList hold at least n tokens.
void rewriter_reserve_scratch(Rewriter* r, uint64_t n) {
  if (r->scratch_capacity >= n) return;
  // The old tokens may go, because the scratch list is filled anew by each flush and read before
  // the next.
  if (r->scratch_arena.base != nullptr) mem::release(&r->scratch_arena);
  r->scratch_arena = mem::Arena{};
  r->scratch_capacity = 0;
  // 9 bytes a token for kinds, starts and ends, twice the tokens the piece
  // can hold so that the next few pieces fit too.
  if (!mem::arena_init(&r->scratch_arena, 18 * n + 64) ||
      !front::token_arrays_init(&r->scratch, &r->scratch_arena, 2 * n)) {
    r->failed = 1;
    return;
  }
  r->scratch_capacity = 2 * n;
}

}  // namespace

// `n` is the number of user tokens without the end-of-file token and `base` the length of the
// user's text. The Rewriter must arrive zeroed, since neither `failed` nor the scratch arena is
// set up here.
void rewriter_init(Rewriter* r, uint64_t n, uint64_t base) {
  uint64_t room = 2 * n + 256;
  bool ok = mem::buffer_init<uint8_t>(&r->kinds, room);
  // The init call stands before `&& ok` so that it runs even after an earlier failure, and
  // rewriter_free finds every buffer initialised or at least attempted.
  ok = mem::buffer_init<uint32_t>(&r->starts, room) && ok;
  ok = mem::buffer_init<uint32_t>(&r->ends, room) && ok;
  ok = mem::buffer_init<OutputIndex>(&r->origins, room) && ok;
  ok = mem::buffer_init<OutputIndex>(&r->output_index, n + 1) && ok;
  ok = mem::buffer_init<uint8_t>(&r->text, kFirstTextBytes) && ok;
  ok = mem::buffer_init<uint8_t>(&r->pending, kFirstPendingBytes) && ok;
  r->base = base;
  front::lex_tables_init(&r->tables);
  r->scratch_capacity = 0;
  // The combined text's offsets are u32.
  if (base >= 0xFFFF'0000u) ok = false;
  note(r, ok);
}

void rewriter_free(Rewriter* r) {
  mem::buffer_release(&r->kinds);
  mem::buffer_release(&r->starts);
  mem::buffer_release(&r->ends);
  mem::buffer_release(&r->origins);
  mem::buffer_release(&r->output_index);
  mem::buffer_release(&r->text);
  mem::buffer_release(&r->pending);
  if (r->scratch_arena.base != nullptr) mem::release(&r->scratch_arena);
  r->scratch_arena = mem::Arena{};
}

uint64_t rewriter_count(const Rewriter* r) { return r->kinds.length; }

void rewriter_push_token(Rewriter* r, TokenKind kind, uint32_t start, uint32_t end, OutputIndex origin) {
  bool ok = mem::push<uint8_t>(&r->kinds, static_cast<uint8_t>(kind));
  ok = ok && mem::push<uint32_t>(&r->starts, start);
  ok = ok && mem::push<uint32_t>(&r->ends, end);
  ok = ok && mem::push<OutputIndex>(&r->origins, origin);
  if (!ok) {
    // Keep the four arrays in step so that later pushes stay meaningful.
    uint64_t n = r->origins.length;
    // `origins` is pushed last, so its length is the number of tokens that received all four
    // entries.
    r->kinds.length = n;
    r->starts.length = n;
    r->ends.length = n;
    r->failed = 1;
  }
}

// Calls must cover the user's tokens from 0 on, in order and without gaps, because the slot in
// output_index is simply the next free one. If 12 generated tokens follow the first 10 user
// tokens, user token 10 lands at output index 22. A copied token is its own origin.
void rewriter_copy_tokens(Rewriter* r, const SourceFile* f, TokenIndex from, TokenIndex to) {
  for (TokenIndex t = from; t < to; t++) {
    auto self = static_cast<OutputIndex>(rewriter_count(r));
    rewriter_push_token(r, f->tokens.kinds[t], f->tokens.starts[t], f->tokens.ends[t], self);
    // The output index array has one slot per user token, in order.
    note(r, mem::push<OutputIndex>(&r->output_index, self));
  }
}

// Writes user tokens a second time, with the first copy as their origin, so both lead to the same
// place in the source. The tokens must have been copied already. Pending text is flushed first to
// keep it in front of them.
void rewriter_recopy_tokens(Rewriter* r, const SourceFile* f, TokenIndex from, TokenIndex to, OutputIndex anchor) {
  rewriter_flush(r, anchor);
  for (TokenIndex t = from; t < to; t++) {
    rewriter_push_token(r, f->tokens.kinds[t], f->tokens.starts[t], f->tokens.ends[t], rewriter_output_index(r, t));
  }
}

// Only collects bytes; they become tokens at the next flush. One token, such as a long string
// literal, can therefore be put together from several calls, as long as no flush falls in between.
void rewriter_text(Rewriter* r, mem::Bytes bytes) { note(r, mem::buffer_append(&r->pending, bytes.ptr, bytes.len)); }

void rewriter_number(Rewriter* r, uint64_t v) {
  uint8_t buf[fmt::DEC_DIGITS] = {};
  rewriter_text(r, fmt::dec(v, buf));
}

// Prepares bytes for the inside of a generated string literal: `a == "x"` becomes `a == \"x\"`.
// Bytes outside printable ASCII turn into one space each, so a line break gives one space and a
// two-byte UTF-8 character two.
void rewriter_escaped(Rewriter* r, mem::Bytes bytes) {
  for (uint64_t i = 0; i < bytes.len; i++) {
    uint8_t c = bytes.ptr[i];
    if (c == '"' || c == '\\') {
      note(r, mem::buffer_push_byte(&r->pending, '\\'));
    } else if (c < 0x20 || c > 0x7E) {
      c = ' ';
    }
    note(r, mem::buffer_push_byte(&r->pending, c));
  }
}

void rewriter_flush(Rewriter* r, OutputIndex anchor) {
  uint64_t len = r->pending.length;
  if (len == 0) return;
  // The lexer reads up to 8 bytes past a text, which must be zero: the
  // piece is appended with zero bytes after it, which the next piece
  // overwrites.
  if (!mem::buffer_reserve<uint8_t>(&r->text, len + front::kSourcePadding)) {
    r->failed = 1;
    // The piece is dropped so that a Rewriter that has failed does not keep gathering text.
    r->pending.length = 0;
    return;
  }
  uint64_t k0 = r->text.length;
  uint8_t* piece = mem::at<uint8_t>(r->text, k0);
  std::memcpy(piece, mem::at<uint8_t>(r->pending, 0), len);
  std::memset(piece + len, 0, front::kSourcePadding);
  // The length leaves the zero bytes out, so the next piece starts right behind this one and
  // offsets stay continuous.
  r->text.length = k0 + len;
  r->pending.length = 0;
  rewriter_reserve_scratch(r, front::token_capacity(len));
  // `failed` may stem from the scratch list or from an earlier step; in both cases the piece is
  // not lexed.
  if (r->failed || !front::lex(&r->tables, piece, len, &r->scratch)) {
    r->failed = 1;
    return;
  }
  // Where the piece will lie in the combined text. With a base of 1000 and 40 bytes generated
  // before, an identifier at 5 to 9 of the piece gets 1045 to 1049.
  uint64_t total = r->base + k0;
  if (total + len >= 0xFFFF'0000u) {
    r->failed = 1;
    return;
  }
  // Fixed spellings (keywords, punctuation, operators) have no text of
  // their own in the piece worth pointing at: they take the anchor's.
  uint32_t anchor_start = static_cast<uint32_t>(r->base);
  uint32_t anchor_end = anchor_start;
  // With no such token in the output, as in an empty module, the fixed spellings keep an empty
  // range at the end of the user's text.
  if (anchor < rewriter_count(r)) {
    anchor_start = *mem::at<uint32_t>(r->starts, anchor);
    anchor_end = *mem::at<uint32_t>(r->ends, anchor);
  }
  // Stops before the last scratch token, the lexer's end of file; install_rewrite adds the one the
  // module needs.
  for (uint64_t i = 0; i + 1 < r->scratch.count; i++) {
    TokenKind kind = r->scratch.kinds[i];
    uint32_t start = anchor_start;
    uint32_t end = anchor_end;
    if (has_own_text(kind)) {
      start = static_cast<uint32_t>(total + r->scratch.starts[i]);
      end = static_cast<uint32_t>(total + r->scratch.ends[i]);
    }
    rewriter_push_token(r, kind, start, end, anchor);
  }
}

// A token that has not been copied yet gives 0, the first output token, so anchors should be asked
// for after the copy.
OutputIndex rewriter_output_index(const Rewriter* r, TokenIndex t) {
  if (t < r->output_index.length) return *mem::at<OutputIndex>(r->output_index, t);
  return 0;
}

// ---- One module ----

namespace {

// Appends "<text>" and flushes it with the anchor.
void generate_line(Rewriter* r, mem::Bytes text, OutputIndex anchor) {
  rewriter_text(r, text);
  rewriter_flush(r, anchor);
}

bool instrument_module(front::LoadState* st, FileIndex module, const InstrumentSwitches* sw, bool examples,
                       uint64_t first_example, bool is_main, const FileIndex* other_modules, uint64_t other_count,
                       bool main_has_examples) {
  const SourceFile* f = front::file_at(st, module);
  mem::Buffer functions{};
  bool listed = mem::buffer_init<uint32_t>(&functions, 16) && module_contract_functions(f, &functions);
  // Leaves the end-of-file token out, since generated tokens are still to follow the copied ones.
  uint64_t n = f->tokens.count != 0 ? f->tokens.count - 1 : 0;
  Rewriter r{};
  rewriter_init(&r, n, f->text.len);
  // Recorded in the Rewriter instead of returning, so that the release calls at the end are
  // reached on this path too.
  if (!listed) r.failed = 1;
  // Asked while the module still has its old tokens; a `use` line that is already there is not
  // written twice.
  bool has_contract_use = module_uses(st, module, mem::lit("__zarn_contract"));
  front::LineCursor cursor = front::line_cursor_fresh();
  const uint32_t* fns = mem::items<uint32_t>(functions).ptr;
  uint64_t fn_count = functions.length;

  if (sw->assume_checks && fn_count != 0) {
    // Each function's checks become the first statements of its body:
    // they follow the copy of the body's `{`.
    TokenIndex copied = 0;
    for (uint64_t k = 0; k < fn_count; k++) {
      TokenIndex body = front::node_extra(&f->tree, fns[k], 6);
      // Skips a body token that lies before the part already copied or beyond the user's tokens.
      // Copying from there would break the rule that output_index has one slot per token in order.
      if (body < copied || body >= n) continue;
      rewriter_copy_tokens(&r, f, copied, body + 1);
      copied = body + 1;
      // Writes nothing for a function that has examples alone, so the body then continues
      // unchanged.
      gen_assume_checks(&r, f, fns[k], &cursor);
    }
    rewriter_copy_tokens(&r, f, copied, static_cast<TokenIndex>(n));
  } else {
    rewriter_copy_tokens(&r, f, 0, static_cast<TokenIndex>(n));
  }
  // Text generated for the module as a whole belongs to no line of the user's, so it takes the
  // module's first token as its origin.
  OutputIndex module_anchor = rewriter_output_index(&r, 0);
  if (!has_contract_use) generate_line(&r, mem::lit("use __zarn_contract;"), module_anchor);
  if (examples && module_has_float_examples(f, fns, fn_count)) {
    generate_line(&r, mem::lit("use __zarn_floats;"), module_anchor);
  }
  RunnerContext c{st,      f,           fns,          fn_count,          first_example,   is_main,
                  other_modules, other_count, main_has_examples, sw->interpreter, sw->statuses, sw->status_count};
  if (examples) {
    // Just the main module imports the others. The stem is compared with the user's own `use`
    // lines first, to keep a module from being imported twice.
    for (uint64_t k = 0; is_main && k < other_count; k++) {
      mem::Bytes stem = mem::base_name(front::file_at(st, other_modules[k])->path);
      if (module_uses(st, module, stem)) continue;
      rewriter_text(&r, mem::lit("use "));
      rewriter_text(&r, stem);
      generate_line(&r, mem::lit(";"), module_anchor);
    }
    gen_example_runners(&r, &c);
  }
  // Stands outside the `examples` condition, so it also applies to modules rewritten for their
  // `assume` lines alone.
  if (sw->assume_only_masks) gen_assume_only_masks(&r, &c);
  // install_rewrite copies the Rewriter's arrays into an arena of its own, which is why they can
  // be released right after it.
  bool ok = !r.failed && install_rewrite(st, module, &r);
  rewriter_free(&r);
  mem::buffer_release(&functions);
  return ok;
}

// The checks of one function's `assume` lines, in order:
//   if !(<condition>) { __zarn_contract.fault("<path>:<line>:<column>:
//   assume failed in <function>: <condition text> (<message>)\n"); }
void gen_assume_checks(Rewriter* r, const SourceFile* f, NodeIndex fn, front::LineCursor* cursor) {
  const front::ParseTree* t = &f->tree;
  front::WordIndex lines = fn_contract_lines(f, fn);
  uint32_t count = front::list_count(t, lines);
  TokenIndex name = front::node_extra(t, fn, 2);
  for (uint32_t i = 0; i < count; i++) {
    NodeIndex line = front::list_item(t, lines, i);
    if (front::node_kind(t, line) != NodeKind::ASSUME) continue;
    TokenIndex a = front::node_a(t, line);
    // `a` is the `assume` token, so the condition is the range from a + 1 up to e, with e itself
    // not part of it.
    TokenIndex e = argument_end_token(f, a + 1);
    OutputIndex anchor = rewriter_output_index(r, a);
    uint32_t offset = f->tokens.starts[a];
    // The cursor is shared by the functions of the module, which are visited in source order, so
    // lines need not be counted from the top for each check.
    front::advance_line_cursor(cursor, f->text, offset);
    rewriter_text(r, mem::lit("if !("));
    // Copied as tokens and not as text, so that a message about the condition points at the user's
    // own line.
    rewriter_recopy_tokens(r, f, a + 1, e, anchor);
    rewriter_text(r, mem::lit(") { __zarn_contract.fault(\""));
    rewriter_escaped(r, f->display);
    rewriter_text(r, mem::lit(":"));
    rewriter_number(r, cursor->line);
    rewriter_text(r, mem::lit(":"));
    // Columns count bytes from 1: an `assume` at offset 120 on a line that starts at 112 is at
    // column 9.
    rewriter_number(r, offset - cursor->line_start + 1);
    rewriter_text(r, mem::lit(": assume failed in "));
    rewriter_escaped(r, module_token(f, name));
    rewriter_text(r, mem::lit(": "));
    if (e > a + 1) {
      uint32_t from = f->tokens.starts[a + 1];
      // Takes the source from the first to the last token of the condition, with the spaces
      // between them; escaping turns line breaks into spaces, so the message stays on one line.
      rewriter_escaped(r, mem::Bytes{f->text.ptr + from, f->tokens.ends[e - 1] - from});
    }
    TokenIndex message = front::node_c(t, line);
    // Token 0 stands for an `assume` without a message.
    if (message != 0) {
      mem::Bytes quoted = module_token(f, message);
      rewriter_text(r, mem::lit(" ("));
      // Strips the quotes and inserts the rest as written. It comes from a string literal and
      // carries its escapes already, so escaping it again would double the backslashes.
      if (quoted.len >= 2) rewriter_text(r, mem::Bytes{quoted.ptr + 1, quoted.len - 2});
      rewriter_text(r, mem::lit(")"));
    }
    // Writes a backslash and an n into the generated literal, which becomes a line break when that
    // literal is read, then closes string, call and block. Since the condition was copied, the
    // text has stayed in one piece for the flush below.
    rewriter_text(r, mem::lit("\\n\"); }"));
    rewriter_flush(r, anchor);
  }
}

// Installs the Rewriter's tokens as the module's new tokens, parses them
// and sets the position map. False (the module unchanged) when the
// Rewriter failed or memory ran out.
bool install_rewrite(front::LoadState* st, FileIndex module, Rewriter* r) {
  uint64_t total = r->base + r->text.length;
  // The single end-of-file token, an empty range behind the combined text. It is pushed before the
  // test so that a failure here is caught as well.
  rewriter_push_token(r, TokenKind::Eof, static_cast<uint32_t>(total), static_cast<uint32_t>(total),
                      rewriter_output_index(r, 0));
  if (r->failed) return false;
  uint64_t t = rewriter_count(r);
  SourceFile* f = front::file_at(st, module);
  // The combined text with the lexer's padding, the kinds (t + 16 bytes),
  // three u32 arrays and room for aligning them.
  mem::Arena arena{};
  // Each token takes 13 bytes, 1 for its kind and 4 for each of three arrays. Of the 528, 16
  // belong to the kinds and 512 are spare: 1000 tokens need 13528 bytes besides the text.
  if (!mem::arena_init(&arena, total + front::kTextPadding + 13 * t + 528)) return false;
  mem::MutBytes text = mem::alloc(&arena, total + front::kTextPadding, 1);
  mem::MutBytes kinds = mem::alloc(&arena, t + 16, 1);
  mem::MutBytes starts = mem::alloc(&arena, 4 * t, 4);
  mem::MutBytes ends = mem::alloc(&arena, 4 * t, 4);
  mem::MutBytes origins = mem::alloc(&arena, 4 * t, 4);
  if (text.ptr == nullptr || kinds.ptr == nullptr || starts.ptr == nullptr || ends.ptr == nullptr ||
      origins.ptr == nullptr) {
    mem::release(&arena);
    return false;
  }
  // The user's text goes first and the generated text right behind it, which is what both sets of
  // token offsets assume.
  std::memcpy(text.ptr, f->text.ptr, r->base);
  std::memcpy(text.ptr + r->base, mem::at<uint8_t>(r->text, 0), r->text.length);
  std::memset(text.ptr + total, 0, front::kTextPadding);
  std::memcpy(kinds.ptr, mem::at<uint8_t>(r->kinds, 0), t);
  std::memcpy(starts.ptr, mem::at<uint32_t>(r->starts, 0), 4 * t);
  std::memcpy(ends.ptr, mem::at<uint32_t>(r->ends, 0), 4 * t);
  std::memcpy(origins.ptr, mem::at<OutputIndex>(r->origins, 0), 4 * t);

  front::TokenList tokens{};
  tokens.kinds = reinterpret_cast<TokenKind*>(kinds.ptr);
  tokens.kinds_capacity = t + 16;
  tokens.starts = reinterpret_cast<uint32_t*>(starts.ptr);
  tokens.starts_capacity = t;
  tokens.ends = reinterpret_cast<uint32_t*>(ends.ptr);
  tokens.ends_capacity = t;
  tokens.count = t;

  // The new tree gets an arena of its own, so the module keeps its old tree until the parse has
  // succeeded.
  mem::Arena parse_arena{};
  front::Parser parser{};
  if (!mem::arena_init(&parse_arena, front::parse_arena_size(t)) || !front::parser_init(&parser, &parse_arena, t)) {
    if (parse_arena.base != nullptr) mem::release(&parse_arena);
    mem::release(&arena);
    return false;
  }
  parser.text = text.ptr;
  parser.text_len = total;
  front::parse_file(&parser, &tokens);
  // Stands for a parse that could not be carried out. What the parser lists in `errors` does not
  // stop the rewrite; it is handed to the module below.
  if (parser.failed) {
    mem::release(&parse_arena);
    mem::release(&arena);
    return false;
  }
  // Nothing can fail from here on. The old arenas must live until now, because after an earlier
  // rewrite the text copied above lies in the old instrument_arena.
  if (f->parse_arena.base != nullptr) mem::release(&f->parse_arena);
  if (f->instrument_arena.base != nullptr) mem::release(&f->instrument_arena);
  f->parse_arena = parse_arena;
  f->instrument_arena = arena;
  f->text = mem::Bytes{text.ptr, total};
  f->tokens = tokens;
  f->tree = parser.tree;
  f->parse_errors = parser.errors;
  // One entry per token: a copied user token maps to itself, a generated one to its anchor.
  f->position_map = mem::U32s{reinterpret_cast<uint32_t*>(origins.ptr), t};
  // These values come from the new parse because they have to describe the new tree. The contract
  // lines were copied with the other tokens, so the counters still find them after the rewrite.
  f->contract_count = parser.contract_count;
  f->fmod_calls = parser.fmod_calls;
  f->generic_count = parser.generic_count;
  f->generic_aux = parser.generic_aux;
  f->fma_calls = parser.fma_calls;
  return true;
}

}  // namespace

}  // namespace examples
