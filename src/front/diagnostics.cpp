/*
 * Stores recorded diagnostics and prints them in source order. Rows stay where they were recorded:
 * sorting arranges an array of row numbers, and the printers read files, positions and messages
 * through it. One printer lists the recorded rows alone and counts errors, while the other merges
 * each file's rows with its lexer and parse errors. Both hand a line cursor from one diagnostic to
 * the next, which is why positions within a file must not go backwards.
 */
#include "front/diagnostics.h"

#include <cstring>

#include "front/load_state.h"
#include "runtime/bufio.h"

namespace front {

namespace {

// First capacities of the lists and of the message text.
constexpr uint64_t kFirstDiagnostics = 16;
constexpr uint64_t kFirstMessageBytes = 1024;

// Bit 31 of a stream node number: the node has no place in a source text.
constexpr uint32_t kNodeWithoutPlace = 0x80000000u;

// The sort space of print_diagnostics and print_diagnostics_by_file: an
// arena of 8n + 64 bytes holding `order` (sorted) and its scratch array.
struct SortSpace {
  mem::Arena arena;
  // Points into the arena above, so it is valid until that arena is released.
  uint32_t* order;
};

// Fills the space with the row numbers in sorted order. The caller releases the arena only after a
// true result: on false it was never set up or has already been released here.
bool sort_all(const LoadState* st, SortSpace* space) {
  uint64_t n = diagnostic_count(&st->diagnostics);
  space->arena = mem::Arena{};
  space->order = nullptr;
  // Two arrays of n four-byte entries take 8n bytes, and the other 64 are spare. For 100
  // diagnostics the arena gets 864 bytes, of which the arrays use 800.
  if (!mem::arena_init(&space->arena, 8 * n + 64)) return false;
  mem::MutBytes a = mem::alloc(&space->arena, 4 * n, 4);
  mem::MutBytes b = mem::alloc(&space->arena, 4 * n, 4);
  if (a.ptr == nullptr || b.ptr == nullptr) {
    mem::release(&space->arena);
    return false;
  }
  uint32_t* order = reinterpret_cast<uint32_t*>(a.ptr);
  uint32_t* scratch = reinterpret_cast<uint32_t*>(b.ptr);
  // Sorting starts from recording order, row i at place i.
  for (uint64_t i = 0; i < n; i++) order[i] = static_cast<uint32_t>(i);
  sort_diagnostics(order, n, scratch, mem::items<uint32_t>(st->diagnostics.file_indexes).ptr,
                   mem::items<uint32_t>(st->diagnostics.token_positions).ptr);
  space->order = order;
  return true;
}

// "invalid token `...`" for the Err token t of file f.
void print_lexer_error(bufio::Writer* w, LineCursor* cursor, const SourceFile* f, uint64_t t) {
  uint32_t start = f->tokens.starts[t];
  uint32_t end = f->tokens.ends[t];
  write_error_prefix(w, cursor, f->display.ptr, f->display.len, f->text.ptr, start);
  bufio::write(w, mem::lit("invalid token `"));
  write_escaped(w, f->text.ptr + start, end - start, 0);
  bufio::write(w, mem::lit("`\n"));
}

void print_one_parse_error(bufio::Writer* w, LineCursor* cursor, const SourceFile* f, uint64_t e) {
  // A parse error stores a token index, which the token's start turns into a byte offset for the
  // location.
  uint32_t t = f->parse_errors.positions[e];
  write_error_prefix(w, cursor, f->display.ptr, f->display.len, f->text.ptr, f->tokens.starts[t]);
  print_parse_error(w, f->text.ptr, &f->tokens, f->parse_errors.codes[e], t);
  bufio::write(w, mem::lit("\n"));
}

}  // namespace

bool diagnostics_init(Diagnostics* d) {
  d->mark = 0;
  bool ok = mem::buffer_init<uint32_t>(&d->file_indexes, kFirstDiagnostics);
  // The call stands before `&& ok`, so each buffer is still initialized after an earlier one has
  // failed. With the operands swapped, the later buffers would be skipped.
  ok = mem::buffer_init<uint32_t>(&d->token_positions, kFirstDiagnostics) && ok;
  ok = mem::buffer_init<uint32_t>(&d->message_offsets, kFirstDiagnostics) && ok;
  ok = mem::buffer_init<uint32_t>(&d->message_lengths, kFirstDiagnostics) && ok;
  ok = mem::buffer_init<uint8_t>(&d->message_text, kFirstMessageBytes) && ok;
  return ok;
}

void diagnostics_clear(Diagnostics* d) {
  d->file_indexes.length = 0;
  d->token_positions.length = 0;
  d->message_offsets.length = 0;
  d->message_lengths.length = 0;
  d->message_text.length = 0;
  d->mark = 0;
}

void diagnostics_release(Diagnostics* d) {
  mem::buffer_release(&d->file_indexes);
  mem::buffer_release(&d->token_positions);
  mem::buffer_release(&d->message_offsets);
  mem::buffer_release(&d->message_lengths);
  mem::buffer_release(&d->message_text);
  d->mark = 0;
}

// The result is a view into the store's text, not a copy, so it must be used before the store is
// cleared or released.
mem::Bytes diagnostic_message(const LoadState* st, uint64_t i) {
  const Diagnostics* d = &st->diagnostics;
  uint32_t offset = mem::items<uint32_t>(d->message_offsets).ptr[i];
  uint32_t length = mem::items<uint32_t>(d->message_lengths).ptr[i];
  return mem::Bytes{mem::at<uint8_t>(d->message_text, offset), length};
}

bool is_would_be_error(mem::Bytes message) {
  return message.len != 0 && message.ptr[0] == kMarkWouldBeError;
}

bool is_note(mem::Bytes message) { return message.len != 0 && message.ptr[0] == kMarkNote; }

mem::Bytes severity_word(bool would_be, bool note) {
  if (would_be) return mem::lit("would be an error: ");
  if (note) return mem::lit("note: ");
  return mem::lit("error: ");
}

bool diagnostic_before(const uint32_t* files, const uint32_t* positions, uint32_t a, uint32_t b) {
  if (files[a] != files[b]) return files[a] < files[b];
  if (positions[a] != positions[b]) return positions[a] < positions[b];
  // The row number settles ties, so two different rows never compare as equal. Rows 0, 1 and 2 of
  // one file at positions 9, 4 and 4 come out as 1, 2, 0.
  return a < b;
}

void sort_diagnostics(uint32_t* order, uint64_t n, uint32_t* scratch, const uint32_t* files,
                      const uint32_t* positions) {
  // Each pass merges neighbouring sorted runs of `width` entries into runs twice as long. For n =
  // 5 the widths are 1, 2 and 4, and the last pass joins [0, 4) with [4, 5). With n of 0 or 1 no
  // pass runs.
  for (uint64_t width = 1; width < n; width *= 2) {
    for (uint64_t lo = 0; lo < n; lo += 2 * width) {
      // Both bounds are clamped to n. With n = 5, width = 2 and lo = 4, mid and hi are both 5, so
      // the right run is empty and the last entry is just copied.
      uint64_t mid = lo + width < n ? lo + width : n;
      uint64_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      uint64_t i = lo;
      uint64_t j = mid;
      uint64_t k = lo;
      while (i < mid && j < hi) {
        // The right run's element goes first only when it sorts strictly
        // before: equal keys keep their order.
        if (diagnostic_before(files, positions, order[j], order[i])) {
          scratch[k++] = order[j++];
        } else {
          scratch[k++] = order[i++];
        }
      }
      while (i < mid) scratch[k++] = order[i++];
      while (j < hi) scratch[k++] = order[j++];
    }
    // Copying back after each pass leaves the result in `order`, whatever the number of passes.
    std::memcpy(order, scratch, n * sizeof(uint32_t));
  }
}

uint64_t next_err_token_fast(const TokenKind* kinds, uint64_t pos, uint64_t count) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(kinds);
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  // A block is read only when all 32 kinds lie before count, so the array is never overrun. The
  // last few kinds are left to the byte scan.
  while (pos + 32 <= count) {
    uint64_t any = 0;
    for (int k = 0; k < 4; k++) {
      uint64_t w;
      std::memcpy(&w, bytes + pos + 8 * k, 8);
      // Bytes equal to 1 (Err) become 0 in x; the zero-byte test flags them
      // (and possibly a few others, which the byte scan below sorts out).
      uint64_t x = w ^ kOnes;
      // A zero byte gives 0x00 - 0x01 = 0xFF, whose high bit survives `& ~x`. Kind 1 gives x = 0
      // and is flagged; kind 5 gives x = 4, and 0x03 & 0xFB leaves the high bit clear. A borrow
      // out of a zero byte can flag the byte above it too.
      any |= (x - kOnes) & ~x;
    }
    // pos is not advanced here, so the byte scan looks through this block from its start and finds
    // the exact token.
    if ((any & kHighs) != 0) break;
    pos += 32;
  }
  while (pos < count && kinds[pos] != TokenKind::Err) pos++;
  return pos;
}

void print_diagnostic(bufio::Writer* w, LineCursor* cursor, const LoadState* st, uint32_t file,
                      uint32_t pos, mem::Bytes message) {
  const SourceFile* f = file_at(st, file);
  uint32_t node = 0;
  // The lookup needs node numbers, a real position and an entry for that position. Otherwise node
  // stays 0 and no suffix is printed.
  if (st->node_numbers && pos != kNoPosition && pos < f->stream_node_ids.len) {
    node = f->stream_node_ids.ptr[pos];
  }
  if (pos == kNoPosition || (node & kNodeWithoutPlace) != 0) {
    // No place in the text: the token is never read.
    bufio::write(w, f->display);
    bufio::write(w, mem::lit(":0:0: "));
  } else {
    write_location(w, cursor, f->display.ptr, f->display.len, f->text.ptr, f->tokens.starts[pos]);
  }
  bool would_be = is_would_be_error(message);
  bool note = is_note(message);
  bufio::write(w, severity_word(would_be, note));
  if (would_be || note) {
    bufio::write(w, mem::Bytes{message.ptr + 1, message.len - 1});
  } else {
    bufio::write(w, message);
  }
  if (node != 0) {
    bufio::write(w, mem::lit(" [node "));
    // Bit 31 is only a flag and is cleared for printing: 0x80000005 prints the location as `:0:0:
    // ` and the suffix as `[node 5]`.
    bufio::print_decimal_to(w, node & ~kNodeWithoutPlace);
    bufio::write(w, mem::lit("]"));
  }
  bufio::write(w, mem::lit("\n"));
}

uint64_t print_diagnostics(bufio::Writer* w, const LoadState* st, uint8_t* out_of_memory) {
  *out_of_memory = 0;
  uint64_t n = diagnostic_count(&st->diagnostics);
  if (n == 0) return 0;
  SortSpace space;
  if (!sort_all(st, &space)) {
    *out_of_memory = 1;
    return 0;
  }
  const uint32_t* files = mem::items<uint32_t>(st->diagnostics.file_indexes).ptr;
  const uint32_t* positions = mem::items<uint32_t>(st->diagnostics.token_positions).ptr;
  uint64_t errors = 0;
  // UINT64_MAX means that no row has been printed yet, so the first row is not compared with
  // anything.
  uint64_t previous = UINT64_MAX;
  uint32_t current_file = kNoFile;
  LineCursor cursor = line_cursor_fresh();
  for (uint64_t k = 0; k < n; k++) {
    uint32_t i = space.order[k];
    uint32_t f = files[i];
    uint32_t p = positions[i];
    mem::Bytes message = diagnostic_message(st, i);
    // The contract instrumentation can produce one diagnostic twice at a
    // user token; in such files a repeat at the same position is dropped.
    if (previous != UINT64_MAX && file_at(st, f)->position_map.len != 0 && files[previous] == f &&
        positions[previous] == p && mem::eq(diagnostic_message(st, previous), message)) {
      // A dropped repeat is neither counted as an error nor made `previous`, so a third copy is
      // compared with the first one again.
      continue;
    }
    previous = i;
    if (!is_would_be_error(message) && !is_note(message)) errors++;
    if (f != current_file) {
      // The cursor only moves forward within one text. Sorted rows keep each file together, so it
      // is reset once per file.
      cursor = line_cursor_fresh();
      current_file = f;
    }
    print_diagnostic(w, &cursor, st, f, p, message);
  }
  mem::release(&space.arena);
  return errors;
}

uint64_t print_file_diagnostics(bufio::Writer* w, const LoadState* st, uint32_t file,
                                const uint32_t* order, uint64_t first, uint64_t end) {
  const SourceFile* f = file_at(st, file);
  const uint32_t* positions = mem::items<uint32_t>(st->diagnostics.token_positions).ptr;
  const TokenKind* kinds = f->tokens.kinds;
  uint64_t token_count = f->tokens.count;
  uint64_t error_count = f->parse_errors.count;
  // The merge has three heads: r runs over the recorded rows, t over the Err tokens and e over the
  // reported parse errors. Each step prints one entry and advances its own head only.
  uint64_t t = next_err_token_fast(kinds, 0, token_count);
  uint64_t e = next_reported_error(&f->parse_errors, kinds, 0);
  uint64_t r = first;
  uint64_t printed = 0;
  LineCursor cursor = line_cursor_fresh();
  while (r < end || t < token_count || e < error_count) {
    // An exhausted source reports UINT64_MAX, so it loses to a source that still has entries.
    uint64_t d = r < end ? positions[order[r]] : UINT64_MAX;
    uint64_t next_lex = t < token_count ? t : UINT64_MAX;
    uint64_t next_parse = e < error_count ? f->parse_errors.positions[e] : UINT64_MAX;
    uint64_t lowest = next_lex < next_parse ? next_lex : next_parse;
    // With a recorded row at token 7, an Err token at 7 and a parse error at 5, lowest is 5 and
    // the parse error is printed first. Then lowest is 7, the recorded row wins the tie, and the
    // Err token comes last.
    if (r < end && d <= lowest) {
      // A recorded diagnostic comes first at an equal position.
      print_diagnostic(w, &cursor, st, file, positions[order[r]], diagnostic_message(st, order[r]));
      r++;
    } else if (t < token_count && (e >= error_count || next_lex < next_parse)) {
      print_lexer_error(w, &cursor, f, t);
      t = next_err_token_fast(kinds, t + 1, token_count);
    } else {
      // Reached when the parse error stands at or before the next Err token, so at an equal
      // position it is printed ahead of the lexer error.
      print_one_parse_error(w, &cursor, f, e);
      e = next_reported_error(&f->parse_errors, kinds, e + 1);
    }
    printed++;
  }
  return printed;
}

uint64_t print_diagnostics_by_file(bufio::Writer* w, LoadState* st) {
  uint64_t n = diagnostic_count(&st->diagnostics);
  SortSpace space{};
  const uint32_t* order = nullptr;
  // Having no recorded diagnostics does not end the work, because files may still have lexer or
  // parse errors. Then order stays null and is not read, as each range passed on is empty.
  if (n != 0) {
    if (!sort_all(st, &space)) {
      st->out_of_memory = 1;
      return 0;
    }
    order = space.order;
  }
  // Each file's recorded diagnostics, sorted stably by position, form one run
  // of `order`: the forward-only line cursor of the merge needs them in
  // position order whatever order the checks recorded them in.
  const uint32_t* files = mem::items<uint32_t>(st->diagnostics.file_indexes).ptr;
  // Start of the current file's run in `order`. If the sorted rows belong to files 0, 0 and 2,
  // file 0 gets [0, 2), file 1 the empty [2, 2) and file 2 gets [2, 3).
  uint64_t a = 0;
  uint64_t total = 0;
  for (uint64_t i = 0; i < st->file_count; i++) {
    uint64_t b = a;
    while (b < n && files[order[b]] == i) b++;
    total += print_file_diagnostics(w, st, static_cast<uint32_t>(i), order, a, b);
    a = b;
  }
  if (n != 0) mem::release(&space.arena);
  return total;
}

}  // namespace front
