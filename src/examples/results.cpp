/*
 * Builds and maintains the table that holds one row per example: the arrays share the caller's
 * arena, and reason text goes into a growing buffer the table owns. results_init must succeed
 * before any other call, and results_free gives back only the text buffer. Rows move between
 * states through move_status, while reasons are kept as offset ranges with one common reason as
 * the fallback. The counting functions scan the status array each time, so no separate tallies can
 * drift from it.
 */
#include "examples/results.h"

#include <cstring>

namespace examples {

namespace {

// Takes `count` zeroed elements of T from the arena; the arena was sized for
// every array, so a failure here means the sizing is wrong.
template <typename T>
T* take(mem::Arena* arena, uint64_t count) {
  uint64_t bytes = count * sizeof(T);
  // With n = 0 this still asks for one byte, so a null pointer means failure and never an empty
  // table.
  mem::MutBytes b = mem::alloc(arena, bytes == 0 ? 1 : bytes, alignof(T));
  if (b.len == 0) return nullptr;
  std::memset(b.ptr, 0, b.len);
  return reinterpret_cast<T*>(b.ptr);
}

}  // namespace

bool results_init(sema::CompileState* st, uint64_t n, ExampleResults* r, mem::Arena* arena) {
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  if (!mem::arena_init(arena, kResultBytesPerExample * n + kResultArenaSlack)) {
    st->out_of_memory = 1;
    return false;
  }
  // For n = 3 the seven u64 arrays take 168 bytes and the four u8 arrays 12, together 60 * 3;
  // alignment gaps come out of the slack.
  r->mask = take<uint64_t>(arena, n);
  r->got = take<uint64_t>(arena, n);
  r->want = take<uint64_t>(arena, n);
  r->text_start = take<uint64_t>(arena, n);
  r->text_end = take<uint64_t>(arena, n);
  r->reason_start = take<uint64_t>(arena, n);
  r->reason_end = take<uint64_t>(arena, n);
  r->has_mask = take<uint8_t>(arena, n);
  r->has_result = take<uint8_t>(arena, n);
  r->status = take<uint8_t>(arena, n);
  r->fault = take<uint8_t>(arena, n);
  bool laid_out = r->mask && r->got && r->want && r->text_start && r->text_end && r->reason_start &&
                  r->reason_end && r->has_mask && r->has_result && r->status && r->fault;
  if (!laid_out || !mem::buffer_init(&r->text, 1, kResultTextFirst)) {
    mem::release(arena);
    // The array pointers would dangle once the arena is released, so the table is cleared again.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    st->out_of_memory = 1;
    return false;
  }
  // Set last, so a failed call leaves a count of 0 and loops over the rows do nothing.
  r->count = n;
  return true;
}

void results_free(ExampleResults* r) { mem::buffer_release(&r->text); }

bool set_own_reason(ExampleResults* r, ExampleIndex i, mem::Bytes text) {
  // Offsets stay valid when the buffer grows, where pointers might not. Appending 5 bytes at
  // length 10 gives the row the range 10 to 15.
  uint64_t start = r->text.length;
  if (!mem::buffer_append(&r->text, text.ptr, text.len)) return false;
  r->reason_start[i] = start;
  r->reason_end[i] = r->text.length;
  return true;
}

mem::Bytes own_reason(const ExampleResults* r, ExampleIndex i) {
  uint64_t start = r->reason_start[i];
  uint64_t end = r->reason_end[i];
  // A row never given a reason has both bounds 0 and ends here.
  if (end <= start || end > r->text.length) return mem::Bytes{nullptr, 0};
  return mem::Bytes{r->text.region.base + start, end - start};
}

mem::Bytes example_reason(const ExampleResults* r, ExampleIndex i) {
  mem::Bytes own = own_reason(r, i);
  return own.len != 0 ? own : r->reason;
}

uint64_t count_not_run_without_reason(const ExampleResults* r) {
  uint64_t n = 0;
  for (ExampleIndex i = 0; i < r->count; i++) {
    if (result_status(r, i) == ExampleStatus::NotRun && own_reason(r, i).len == 0) n++;
  }
  return n;
}

uint64_t count_waiting(const ExampleResults* r) {
  uint64_t n = 0;
  for (ExampleIndex i = 0; i < r->count; i++) {
    ExampleStatus s = result_status(r, i);
    if (s == ExampleStatus::NotYetRun || s == ExampleStatus::Pending) n++;
  }
  return n;
}

uint64_t count_pending(const ExampleResults* r) {
  uint64_t n = 0;
  for (ExampleIndex i = 0; i < r->count; i++) {
    if (result_status(r, i) == ExampleStatus::Pending) n++;
  }
  return n;
}

namespace {

void move_status(ExampleResults* r, ExampleStatus from, ExampleStatus to) {
  for (ExampleIndex i = 0; i < r->count; i++) {
    if (result_status(r, i) == from) set_result_status(r, i, to);
  }
}

}  // namespace

void mark_unrun_pending(ExampleResults* r) { move_status(r, ExampleStatus::NotYetRun, ExampleStatus::Pending); }

void mark_unrun_not_run(ExampleResults* r, mem::Bytes reason) {
  r->reason = reason;
  move_status(r, ExampleStatus::NotYetRun, ExampleStatus::NotRun);
}

void mark_pending_not_run(ExampleResults* r, mem::Bytes reason) {
  // The common reason is a single field, so this also changes what example_reason gives for rows
  // that mark_unrun_not_run gave up without a reason of their own.
  r->reason = reason;
  move_status(r, ExampleStatus::Pending, ExampleStatus::NotRun);
}

}  // namespace examples
