/*
 * Keeps the decisions on contract lines in parallel arrays and turns them into the sorted text
 * report. An entry is made by appending its message to the shared text first and then pushing one
 * item to each of the other arrays, so the same index reads all parts of an entry. The log has to
 * be initialised before recording, and the report is built only once the judged flag is set.
 * Failures on the way are gathered in one flag instead of being returned, and the report checks
 * that flag before it trusts the arrays.
 */
#include "examples/log.h"

#include <cstring>

#include "front/diagnostics.h"
#include "front/parse_errors.h"
#include "runtime/bufio.h"
#include "runtime/fmt.h"

namespace examples {

namespace {

// Top bit of a stream node id: the node has no place in the text.
constexpr uint32_t kNodeWithoutPlace = 0x80000000u;

// The six arrays with their element sizes, in the order of the record.
struct LogArray {
  // A pointer to member, so that one loop can set up or release the arrays of whichever log it is
  // given.
  mem::Buffer ExamplesLog::*field;
  // Bytes per item; it has to match the width that push_entry writes and the report reads.
  uint64_t element;
  uint64_t first;
};

constexpr LogArray kLogArrays[] = {
    {&ExamplesLog::module, 4, kLogFirstEntries},         {&ExamplesLog::token, 4, kLogFirstEntries},
    {&ExamplesLog::outcome_kind, 1, kLogFirstEntries},   {&ExamplesLog::message_offset, 4, kLogFirstEntries},
    {&ExamplesLog::message_length, 4, kLogFirstEntries}, {&ExamplesLog::text, 1, kLogFirstText},
};

void append_text(ExamplesLog* log, mem::Bytes s) {
  if (!mem::buffer_append(&log->text, s.ptr, s.len)) log->out_of_memory = 1;
}

// Appends the entry whose message was appended from `text_start` on.
void push_entry(ExamplesLog* log, front::FileIndex module, front::TokenIndex token, ExampleOutcome outcome,
                ClauseKind kind, uint64_t text_start) {
  // Skip (3) with Assume (2) packs to 0x23; the report gets them back with & 15 and >> 4.
  uint8_t packed = static_cast<uint8_t>(static_cast<uint8_t>(outcome) | (static_cast<uint8_t>(kind) << 4));
  uint64_t length = log->text.length - text_start;
  // Each push leaves its array whole on failure; the arrays can then
  // disagree in length, which the flag makes the report ignore.
  bool ok = mem::buffer_push_u32(&log->module, module);
  // The push stands before `&& ok` so that it still runs after an earlier one failed.
  ok = mem::buffer_push_u32(&log->token, token) && ok;
  ok = mem::buffer_push_byte(&log->outcome_kind, packed) && ok;
  ok = mem::buffer_push_u32(&log->message_offset, static_cast<uint32_t>(text_start)) && ok;
  ok = mem::buffer_push_u32(&log->message_length, static_cast<uint32_t>(length)) && ok;
  if (!ok) log->out_of_memory = 1;
}

// The entry's node number in a build from a tree stream, else 0.
uint32_t entry_node(const sema::CompileState* st, front::FileIndex module, front::TokenIndex token) {
  // 0 means no number, and the report then leaves out the node part.
  if (!st->node_numbers) return 0;
  const front::SourceFile* f = front::file_at(st, module);
  return token < f->stream_node_ids.len ? f->stream_node_ids.ptr[token] : 0;
}

// Only ever clears the flag, so a caller can chain many appends and test once at the end.
void append(mem::Buffer* out, mem::Bytes s, bool* ok) {
  if (!mem::buffer_append(out, s.ptr, s.len)) *ok = false;
}

void append_dec(mem::Buffer* out, uint64_t v, bool* ok) {
  uint8_t buf[fmt::DEC_DIGITS];
  append(out, fmt::dec(v, buf), ok);
}

// Shortens the view only; a message of nothing but spaces becomes empty and gets no separator in
// the report.
mem::Bytes trim_trailing_spaces(mem::Bytes s) {
  while (s.len > 0 && s.ptr[s.len - 1] == ' ') s.len--;
  return s;
}

}  // namespace

void examples_log_init(ExamplesLog* log, bool enabled) {
  std::memset(static_cast<void*>(log), 0, sizeof *log);
  log->enabled = enabled ? 1 : 0;
  // The arrays of a disabled log stay zeroed and unallocated, which is why the other functions
  // test `enabled` before touching them.
  if (!enabled) return;
  for (const LogArray& a : kLogArrays) {
    if (!mem::buffer_init(&(log->*a.field), a.element, a.first)) log->out_of_memory = 1;
  }
}

void examples_log_free(ExamplesLog* log) {
  if (!log->enabled) return;
  for (const LogArray& a : kLogArrays) mem::buffer_release(&(log->*a.field));
  log->enabled = 0;
}

void record_outcome(ExamplesLog* log, front::FileIndex module, front::TokenIndex token, ExampleOutcome outcome,
                    ClauseKind kind, mem::Bytes message) {
  if (!log->enabled) return;
  // Taken before the append, because the message's offset and length are both worked out from it.
  uint64_t start = log->text.length;
  append_text(log, message);
  push_entry(log, module, token, outcome, kind, start);
}

// For 12 satisfied and 3 broken the message is "satisfied by 12, broken by 3"; if the text held
// 100 bytes before, the entry gets offset 100 and length 28.
void record_assume_pass(ExamplesLog* log, front::FileIndex module, front::TokenIndex token, uint64_t satisfied,
                        uint64_t broken) {
  if (!log->enabled) return;
  uint64_t start = log->text.length;
  uint8_t buf[fmt::DEC_DIGITS];
  append_text(log, mem::lit("satisfied by "));
  append_text(log, fmt::dec(satisfied, buf));
  append_text(log, mem::lit(", broken by "));
  append_text(log, fmt::dec(broken, buf));
  push_entry(log, module, token, ExampleOutcome::Pass, ClauseKind::Assume, start);
}

uint64_t log_entry_count(const ExamplesLog* log) { return log->enabled ? log->module.length : 0; }

// Takes the unpacked low four bits; the case numbers must stay in step with ExampleOutcome.
mem::Bytes outcome_name(uint8_t outcome) {
  switch (outcome) {
    case 0: return mem::lit("pass");
    case 1: return mem::lit("fail");
    case 2: return mem::lit("stop");
    case 3: return mem::lit("skip");
    default: return mem::lit("none");
  }
}

mem::Bytes clause_kind_name(uint8_t kind) {
  switch (kind) {
    case 0: return mem::lit("test");
    case 1: return mem::lit("fails");
    default: return mem::lit("assume");
  }
}

bool results_report_text(const ExamplesLog* log, const sema::CompileState* st, mem::Buffer* out) {
  if (!log->enabled || !log->judged || log->out_of_memory) return false;
  uint64_t n = log->module.length;
  mem::Arena arena{};
  // An index array and a merge scratch array of n u32 each, plus slack.
  if (!mem::arena_init(&arena, 8 * n + 128)) return false;
  // Each array takes 4n + 4 bytes, 8n + 8 together, which leaves 120 bytes of the arena for
  // alignment. The extra 4 keep the requests above zero for an empty log.
  uint32_t* order = reinterpret_cast<uint32_t*>(mem::alloc(&arena, 4 * n + 4, 4).ptr);
  uint32_t* scratch = reinterpret_cast<uint32_t*>(mem::alloc(&arena, 4 * n + 4, 4).ptr);
  const uint32_t* modules = mem::items<uint32_t>(log->module).ptr;
  const uint32_t* tokens = mem::items<uint32_t>(log->token).ptr;
  const uint8_t* packed = log->outcome_kind.region.base;
  const uint32_t* offsets = mem::items<uint32_t>(log->message_offset).ptr;
  const uint32_t* lengths = mem::items<uint32_t>(log->message_length).ptr;
  uint64_t skipped = 0, failed = 0;
  for (uint64_t i = 0; i < n; i++) {
    order[i] = static_cast<uint32_t>(i);
    uint8_t outcome = packed[i] & 15;
    if (outcome == static_cast<uint8_t>(ExampleOutcome::Skip)) skipped++;
    // A stop counts as failed, while pass and none enter neither tally. These count entries,
    // whereas the run figure comes from `examples_run`.
    if (outcome == static_cast<uint8_t>(ExampleOutcome::Fail) || outcome == static_cast<uint8_t>(ExampleOutcome::Stop))
      failed++;
  }
  // Only the indices in `order` move; the entries stay where they were recorded.
  front::sort_diagnostics(order, n, scratch, modules, tokens);
  // Kept so that a failure halfway can cut `out` back to what the caller had in it.
  uint64_t start_length = out->length;
  bool ok = true;
  append(out, mem::lit("; examples "), &ok);
  append_dec(out, log->examples_run, &ok);
  append(out, mem::lit(" run, "), &ok);
  append_dec(out, skipped, &ok);
  append(out, mem::lit(" skipped, "), &ok);
  append_dec(out, failed, &ok);
  append(out, mem::lit(" failed\n"), &ok);
  front::LineCursor cursor = front::line_cursor_fresh();
  uint32_t previous_module = 0xFFFF'FFFF;
  for (uint64_t k = 0; k < n && ok; k++) {
    uint32_t e = order[k];
    front::FileIndex module = modules[e];
    const front::SourceFile* f = front::file_at(st, module);
    append(out, outcome_name(packed[e] & 15), &ok);
    append(out, mem::lit(" "), &ok);
    append(out, clause_kind_name(static_cast<uint8_t>(packed[e] >> 4)), &ok);
    append(out, mem::lit(" "), &ok);
    append(out, f->display, &ok);
    uint32_t node = entry_node(st, module, tokens[e]);
    // A cursor's line position belongs to one text, so it starts afresh with each module. Within a
    // module the sort gives ascending tokens, so the cursor only has to move forward.
    if (module != previous_module) cursor = front::line_cursor_fresh();
    previous_module = module;
    // The token test also guards the read of `starts` below. Real columns begin at 1, so 0:0
    // cannot be mistaken for a place.
    if ((node & kNodeWithoutPlace) != 0 || tokens[e] >= f->tokens.count) {
      append(out, mem::lit(":0:0"), &ok);
    } else {
      uint64_t offset = f->tokens.starts[tokens[e]];
      front::advance_line_cursor(&cursor, f->text, offset);
      append(out, mem::lit(":"), &ok);
      append_dec(out, cursor.line, &ok);
      append(out, mem::lit(":"), &ok);
      // Columns count bytes from 1: offset 120 on a line starting at 115 gives column 6.
      append_dec(out, offset - cursor.line_start + 1, &ok);
    }
    if (node != 0) {
      append(out, mem::lit(" node "), &ok);
      // The top bit is a flag and not part of the number: 0x80000005 prints as node 5, after the
      // place 0:0.
      append_dec(out, node & ~kNodeWithoutPlace, &ok);
    }
    mem::Bytes message = trim_trailing_spaces(mem::Bytes{log->text.region.base + offsets[e], lengths[e]});
    if (message.len != 0) {
      append(out, mem::lit(" "), &ok);
      append(out, message, &ok);
    }
    append(out, mem::lit("\n"), &ok);
  }
  mem::release(&arena);
  if (!ok) out->length = start_length;
  return ok;
}

void print_results_report(const ExamplesLog* log, const sema::CompileState* st) {
  mem::Buffer text{};
  if (!mem::buffer_init(&text, 1, 4096)) return;
  // The whole text is built before anything is written, so a failure while building it prints no
  // partial report.
  if (results_report_text(log, st, &text)) {
    uint8_t space[4096];
    bufio::Writer w;
    bufio::stdout_writer(&w, space);
    bufio::write(&w, mem::buffer_bytes(&text));
    bufio::flush(&w);
  }
  mem::buffer_release(&text);
}

}  // namespace examples
