/*
 * Matches the contract lines of a program with the rows of its example results and turns each pair
 * into a log entry, plus an error where one is due. Lines and rows advance together: a `test` or
 * `fails` line uses up one row, an `assume` line none, so the walk must keep the order in which
 * the rows were numbered. Within a function, judge_line sorts an example by status and
 * judge_example weighs its mask and result, while FnWalk gathers what they show. judge_assumes
 * comes last because it needs those findings complete. Walk carries the row position and the
 * image's stop from one function to the next.
 */
#include "examples/verdicts.h"

#include "exact/softfloat.h"
#include "examples/instrument.h"
#include "front/diag.h"
#include "front/diagnostics.h"
#include "front/parse_tree.h"
#include "ir/interp.h"
#include "runtime/fmt.h"
#include "sema/contracts.h"
#include "sema/decls.h"
#include "sema/types.h"

namespace examples {

namespace {

using front::FileIndex;
using front::NodeIndex;
using front::TokenIndex;

// DeclFlags bit of a function with contract lines (X[1] of D_FN).
constexpr uint32_t kDeclContractsFlag = 8;

mem::Bytes earlier_stop() { return mem::lit("an earlier example stopped the test image"); }

// Anything other than EXFAIL or EXAMPLE counts as an `assume`, so only nodes from a contract list
// should be passed in.
ClauseKind clause_kind_of(front::NodeKind k) {
  if (k == front::NodeKind::EXFAIL) return ClauseKind::Fails;
  if (k == front::NodeKind::EXAMPLE) return ClauseKind::Test;
  return ClauseKind::Assume;
}

bool printable(uint8_t c) { return c >= 0x20 && c <= 0x7e; }

bool push_bytes(mem::Buffer* out, mem::Bytes s) { return mem::buffer_append(out, s.ptr, s.len); }

// The one text of a diagnostic being built, appended through the state.
bool diag_printable(sema::CompileState* st, mem::Bytes s) {
  for (uint64_t i = 0; i < s.len; i++) {
    if (!front::diag_byte(st, printable(s.ptr[i]) ? s.ptr[i] : ' ')) return false;
  }
  return true;
}

// The source bytes from the start of `first` to the end of the token before
// `end`; nothing when `end` is not after `first`.
void append_source_span(sema::CompileState* st, FileIndex module, TokenIndex first, TokenIndex end) {
  if (end <= first) return;
  const front::SourceFile* f = front::file_at(st, module);
  uint32_t from = f->tokens.starts[first];
  // `end` is exclusive: with first 5 and end 8 the span runs from the start of token 5 to the end
  // of token 7.
  uint32_t to = f->tokens.ends[end - 1];
  if (to <= from) return;
  // The span includes whatever stands between the tokens, so a line break inside the arguments
  // becomes a space in the message.
  diag_printable(st, mem::Bytes{f->text.ptr + from, to - from});
}

// " (" + the note string's bytes between the quotes + ")"; nothing for 0.
void append_example_note(sema::CompileState* st, FileIndex module, TokenIndex note) {
  if (note == 0) return;
  mem::Bytes s = front::module_token_text(st, module, note);
  // Without room for two quotes the subtraction below would wrap around to a huge length.
  if (s.len < 2) return;
  front::diag_text(st, mem::lit(" ("));
  front::diag_text(st, mem::Bytes{s.ptr + 1, s.len - 2});
  front::diag_text(st, mem::lit(")"));
}

// The text of the diagnostic recorded last; empty when none was recorded
// after `before` (a failed close drops its row).
mem::Bytes last_diagnostic_text(const sema::CompileState* st, uint64_t before) {
  uint64_t n = front::diagnostic_count(&st->diagnostics);
  if (n <= before) return mem::Bytes{nullptr, 0};
  return front::diagnostic_message(st, n - 1);
}

// Closes the error being built at (module, token) and logs it with outcome.
void close_and_log(sema::CompileState* st, ExamplesLog* log, FileIndex module, TokenIndex token,
                   ExampleOutcome outcome, ClauseKind kind) {
  // The count has to be taken before the close: comparing it afterwards is how
  // last_diagnostic_text knows that a row was really added, and keeps an older message out of this
  // log entry.
  uint64_t before = front::diagnostic_count(&st->diagnostics);
  front::diag_close(st, module, token);
  record_outcome(log, module, token, outcome, kind, last_diagnostic_text(st, before));
}

void report_error(sema::CompileState* st, ExamplesLog* log, FileIndex module, TokenIndex token, mem::Bytes text,
                  ExampleOutcome outcome, ClauseKind kind) {
  front::diag_begin(st);
  front::diag_text(st, text);
  close_and_log(st, log, module, token, outcome, kind);
}

// Appends a temporary Buffer's bytes to the diagnostic being built.
void diag_buffer(sema::CompileState* st, const mem::Buffer* b) { front::diag_text(st, mem::buffer_bytes(b)); }

// Searches in a circle from the last hit, which is cheap when rows are asked for in about table
// order. With 5 rows and the cursor at 3 it tries 3, 4, 0, 1, 2. Without a match it returns the
// row count and leaves the cursor alone; callers must compare the result with the count before
// indexing.
sema::FnIndex find_fn_row(const sema::CompileState* st, FileIndex module, NodeIndex node, uint64_t* cursor) {
  const sema::FnTable* fns = &st->decls.fns;
  uint64_t n = fns->count;
  for (uint64_t k = 0; k < n; k++) {
    uint64_t row = (*cursor + k) % n;
    if (fns->module[row] == module && fns->node[row] == node) {
      *cursor = row;
      return static_cast<sema::FnIndex>(row);
    }
  }
  return static_cast<sema::FnIndex>(n);
}

// Whether a type is a float, and its format.
bool float_format(sema::TypeId type, consts::FloatFormat* format) {
  if (type < sema::kTypeF16 || type > sema::kTypeF64) return false;
  *format = type - sema::kTypeF16;
  return true;
}

// State of the walk over the whole program.
struct Walk {
  sema::CompileState* st;
  const ExampleResults* r;
  ExampleCounts* counts;
  // Receives an entry for each verdict, including those that raise no diagnostic.
  ExamplesLog* log;
  uint64_t row;        // next ExampleResults row
  uint64_t fn_cursor;  // where the next declaration-row search starts
  bool image_stopped;
};

// State of one contract function.
struct FnWalk {
  FileIndex module;
  NodeIndex node;
  sema::FnIndex fn;  // its declaration row; the row count when none
  uint32_t lines;    // list of its contract lines
  // Number of `assume` lines. Bit b of a mask belongs to the b-th of them, counted from 0 in list
  // order and skipping the other kinds of line.
  uint64_t assumes;
  uint64_t all;      // the mask when every `assume` holds
  // Union of the bits that `fails` examples left clear; a bit still 0 at the end means that no
  // such example broke that `assume`.
  uint64_t broken_by_fails;
  // Set once a `test` example has the full mask, even if its result was wrong.
  bool satisfied;
  // Set when some example of the function got no verdict; its `assume` lines are then skipped,
  // since the evidence about them is incomplete.
  bool unjudged;
  // What the skipped `assume` lines log as their reason. A later example that stops or is not run
  // overwrites an earlier one's message.
  mem::Bytes skip_message;
  // The Walk row of the function's first example, kept so that count_assume_support can go over
  // the same rows again.
  uint64_t first_row;
};

// "example of <name>" at the start of a stop message.
void begin_example_of(sema::CompileState* st, const FnWalk* fw) {
  front::diag_begin(st);
  front::diag_text(st, mem::lit("example of "));
  front::diag_token(st, fw->module, sema::fn_name_token(st, fw->module, fw->node));
}

// Handles the two special faults itself, the exhausted budget and the program's own stop, and
// leaves the wording of the others to interp_fault_text. The caller does the counting and marks
// the function as unjudged.
void report_interpreter_stop(Walk* w, const FnWalk* fw, TokenIndex at, ClauseKind kind) {
  sema::CompileState* st = w->st;
  uint64_t i = w->row;
  begin_example_of(st, fw);
  uint32_t fault = w->r->fault[i];
  if (fault == ir::kFaultBudget) {
    front::diag_text(st, mem::lit(" did not finish within 100,000,000 steps, 100,000 nested calls or 256 MiB"));
  } else if (fault == ir::kFaultStop) {
    // Trailing newlines are cut from this local view only; diag_printable would otherwise turn
    // them into spaces at the end of the message.
    mem::Bytes reason = own_reason(w->r, i);
    while (reason.len > 0 && reason.ptr[reason.len - 1] == '\n') reason.len--;
    front::diag_text(st, mem::lit(" stopped: "));
    diag_printable(st, reason);
  } else {
    front::diag_text(st, mem::lit(" faulted: "));
    front::diag_text(st, interp_fault_text(fault));
  }
  close_and_log(st, w->log, fw->module, at, ExampleOutcome::Stop, kind);
}

void report_image_stop(Walk* w, const FnWalk* fw, TokenIndex at, ClauseKind kind) {
  sema::CompileState* st = w->st;
  const ExampleResults* r = w->r;
  front::diag_begin(st);
  // The time and memory limits are tested first, so the exit code is shown only when neither
  // explains the stop.
  if (r->timed_out) {
    front::diag_text(st, mem::lit("this example did not finish: the test image was stopped after the time limit"));
  } else if (r->out_of_memory) {
    front::diag_text(st, mem::lit("this example ran out of memory: the test image is limited to 1 GiB"));
  } else {
    uint8_t buf[fmt::HEX_DIGITS];
    front::diag_text(st, mem::lit("the test image stopped during this example (exit code 0x"));
    front::diag_text(st, fmt::hex(r->exit_code, buf));
    front::diag_text(st, mem::lit(")"));
    // The last output line is quoted only if there is one and it lies wholly inside the captured
    // output, because the message reads straight from that buffer.
    if (r->last_line_length != 0 && r->last_line_start + r->last_line_length <= r->output.len) {
      front::diag_text(st, mem::lit(": "));
      diag_printable(st, mem::Bytes{r->output.ptr + r->last_line_start, r->last_line_length});
    }
  }
  close_and_log(st, w->log, fw->module, at, ExampleOutcome::Stop, kind);
}

// got or want of a `test` example, by the function's result type.
void diag_value(Walk* w, sema::TypeId type, uint64_t bits, mem::Bytes image_text) {
  mem::Buffer b{};
  // The value is built in a buffer of its own first. When memory runs out the state's flag is set
  // and the message goes on with whatever text was made, so the diagnostic still gets closed by
  // the caller.
  if (!mem::buffer_init(&b, 1, 64)) {
    w->st->out_of_memory = 1;
    return;
  }
  consts::FloatFormat format = 0;
  bool ok = true;
  if (float_format(type, &format)) {
    mem::Buffer text{};
    ok = mem::buffer_init(&text, 1, 64);
    // For a row with status Ran the decimal text is made here from the bits. For other statuses it
    // is the text that the test image printed, which may be empty; the hex pattern follows in both
    // cases.
    if (ok && result_status(w->r, w->row) == ExampleStatus::Ran) {
      ok = append_float_bits_text(type, bits, &text);
    } else if (ok) {
      ok = push_bytes(&text, image_text);
    }
    ok = ok && append_float_value(type, bits, mem::buffer_bytes(&text), &b);
    mem::buffer_release(&text);
  } else {
    ok = append_example_value(w->st, type, bits, &b);
  }
  if (!ok) w->st->out_of_memory = 1;
  diag_buffer(w->st, &b);
  mem::buffer_release(&b);
}

// The got and want texts of a T line of the test image; empty without one.
void image_float_texts(const ExampleResults* r, uint64_t i, mem::Bytes* got, mem::Bytes* want) {
  *got = mem::Bytes{nullptr, 0};
  *want = mem::Bytes{nullptr, 0};
  uint64_t start = r->text_start[i], end = r->text_end[i];
  // An end of 0 marks a row without texts. The other tests keep the view inside the output and its
  // length above zero.
  if (end == 0 || end <= start || end > r->output.len) return;
  mem::Bytes t{r->output.ptr + start, end - start};
  uint64_t space = 0;
  while (space < t.len && t.ptr[space] != ' ') space++;
  *got = mem::Bytes{t.ptr, space};
  // Splits at the first space: "1.5 2.25" gives got "1.5" and want "2.25". Without a space all of
  // it is got and want stays empty. Both are views into r->output, not copies.
  if (space < t.len) *want = mem::Bytes{t.ptr + space + 1, t.len - space - 1};
}

// The verdict of one example that ran.
void judge_example(Walk* w, FnWalk* fw, NodeIndex line, ClauseKind kind) {
  sema::CompileState* st = w->st;
  const ExampleResults* r = w->r;
  const front::ParseTree* t = front::module_tree(st, fw->module);
  const front::SourceFile* f = front::file_at(st, fw->module);
  TokenIndex at = front::node_token(st, fw->module, line);
  uint64_t i = w->row;
  uint64_t mask = r->mask[i];
  if (kind == ClauseKind::Fails) {
    // A `fails` example has to leave at least one bit clear; a full mask means that its arguments
    // were acceptable after all.
    if (mask == fw->all) {
      report_error(st, w->log, fw->module, at, mem::lit("this example does not break any `assume`"),
                   ExampleOutcome::Fail, kind);
      w->counts->failed++;
      return;
    }
    // With all = 0b111 and mask = 0b101 this adds 0b010, so the second `assume` now counts as
    // broken by an example.
    fw->broken_by_fails |= fw->all & ~mask;
    record_outcome(w->log, fw->module, at, ExampleOutcome::Pass, kind, mem::Bytes{nullptr, 0});
    return;
  }
  if (mask == fw->all) {
    // Set before the results are compared: a wrong result says nothing against the arguments,
    // which did meet all the `assume` lines.
    fw->satisfied = true;
    // The raw words are compared, so floats must agree bit for bit: 0.0 and -0.0 differ, while two
    // NaNs with the same pattern match.
    if (r->got[i] == r->want[i]) {
      record_outcome(w->log, fw->module, at, ExampleOutcome::Pass, kind, mem::Bytes{nullptr, 0});
      return;
    }
    sema::TypeId type = st->decls.fns.result[fw->fn];
    mem::Bytes got_text, want_text;
    image_float_texts(r, i, &got_text, &want_text);
    front::diag_begin(st);
    front::diag_text(st, mem::lit("example failed: `"));
    front::diag_token(st, fw->module, sema::fn_name_token(st, fw->module, fw->node));
    front::diag_text(st, mem::lit("("));
    // Token at + 1 is taken as the opening parenthesis, so the arguments start at at + 2 and end
    // before its match. With no arguments the span is empty and nothing is appended.
    append_source_span(st, fw->module, at + 2, match_paren_token(f, at + 1));
    front::diag_text(st, mem::lit(")` returned "));
    diag_value(w, type, r->got[i], got_text);
    front::diag_text(st, mem::lit(", expected "));
    diag_value(w, type, r->want[i], want_text);
    append_example_note(st, fw->module, front::node_extra(t, line, 1));
    close_and_log(st, w->log, fw->module, at, ExampleOutcome::Fail, kind);
    w->counts->failed++;
    return;
  }
  // The first `assume` whose bit is clear, in list order.
  uint32_t n = front::list_count(t, fw->lines);
  uint64_t bit = 0;
  // The bit index moves on only at `assume` lines. For mask 0b101 the search passes bit 0 and
  // stops at bit 1, naming the second `assume`.
  for (uint32_t k = 0; k < n; k++) {
    NodeIndex c = front::list_item(t, fw->lines, k);
    if (clause_kind_of(front::node_kind(t, c)) != ClauseKind::Assume) continue;
    // The first test also keeps the shift below 64, beyond which it would be undefined. It is
    // reached only when the 64 bits before it were all set.
    if (bit >= 64 || (mask & (uint64_t{1} << bit)) == 0) {
      TokenIndex keyword = front::node_token(st, fw->module, c);
      front::diag_begin(st);
      front::diag_text(st, mem::lit("the arguments of this example break the `assume` "));
      append_source_span(st, fw->module, keyword + 1, argument_end_token(f, keyword + 1));
      close_and_log(st, w->log, fw->module, at, ExampleOutcome::Fail, kind);
      w->counts->failed++;
      return;
    }
    bit++;
  }
}

// One `test` or `fails` line: its verdict by the row's status.
void judge_line(Walk* w, FnWalk* fw, NodeIndex line, ClauseKind kind) {
  sema::CompileState* st = w->st;
  const ExampleResults* r = w->r;
  TokenIndex at = front::node_token(st, fw->module, line);
  uint64_t i = w->row;
  switch (result_status(r, i)) {
    case ExampleStatus::Stopped:
      report_interpreter_stop(w, fw, at, kind);
      w->counts->failed++;
      fw->unjudged = true;
      fw->skip_message = mem::lit("an example of this function stopped");
      return;
    case ExampleStatus::NotRun: {
      mem::Bytes reason = example_reason(r, i);
      // With --tests=all an example that was not run is an error as well; in other modes the log
      // entry alone records it. The diagnostic is closed directly, not through close_and_log, so
      // that the log holds the bare reason as a skip in both modes.
      if (st->options.tests_mode == config::TestsMode::All) {
        begin_example_of(st, fw);
        front::diag_text(st, mem::lit(" not run (--tests=all): "));
        front::diag_text(st, reason);
        front::diag_close(st, fw->module, at);
      }
      record_outcome(w->log, fw->module, at, ExampleOutcome::Skip, kind, reason);
      w->counts->skipped++;
      fw->unjudged = true;
      fw->skip_message = reason;
      return;
    }
    case ExampleStatus::NotYetRun:
    case ExampleStatus::Ran:
    case ExampleStatus::Pending:
      break;
  }
  // A verdict needs the mask. A `test` whose mask is full needs the result too, since got and want
  // are compared next. A `fails` example, or a `test` whose arguments break an `assume`, is
  // decided by the mask alone.
  bool judged = r->has_mask[i] && !(kind == ClauseKind::Test && r->mask[i] == fw->all && !r->has_result[i]);
  if (judged) {
    w->counts->run++;
    judge_example(w, fw, line, kind);
    return;
  }
  fw->unjudged = true;
  // Only the first example without a verdict is blamed for the stop of the image. If rows 4, 5 and
  // 6 have none, row 4 gets the error and rows 5 and 6 are logged as skipped.
  if (!w->image_stopped) {
    report_image_stop(w, fw, at, kind);
    w->counts->failed++;
    w->image_stopped = true;
    return;
  }
  record_outcome(w->log, fw->module, at, ExampleOutcome::Skip, kind, earlier_stop());
}

// `test` examples whose mask has bit b set, `fails` examples whose mask has
// it clear, over the function's rows.
void count_assume_support(const Walk* w, const FnWalk* fw, uint64_t b, uint64_t* satisfied, uint64_t* broken) {
  const front::ParseTree* t = front::module_tree(w->st, fw->module);
  *satisfied = 0;
  *broken = 0;
  // Counts rows just as judge_examples did, moving on at each `test` or `fails` line whether or
  // not it has a mask. The rows are known to be inside the table, because judge_assumes calls this
  // only when no line was left unjudged.
  uint64_t row = fw->first_row;
  uint32_t n = front::list_count(t, fw->lines);
  for (uint32_t k = 0; k < n; k++) {
    ClauseKind kind = clause_kind_of(front::node_kind(t, front::list_item(t, fw->lines, k)));
    if (kind == ClauseKind::Assume) continue;
    if (w->r->has_mask[row]) {
      bool set = b < 64 && (w->r->mask[row] & (uint64_t{1} << b)) != 0;
      if (kind == ClauseKind::Test && set) ++*satisfied;
      if (kind == ClauseKind::Fails && !set) ++*broken;
    }
    row++;
  }
}

void judge_assumes(Walk* w, const FnWalk* fw, bool eligible) {
  sema::CompileState* st = w->st;
  const front::ParseTree* t = front::module_tree(st, fw->module);
  uint32_t n = front::list_count(t, fw->lines);
  uint64_t b = 0;
  for (uint32_t k = 0; k < n; k++) {
    NodeIndex c = front::list_item(t, fw->lines, k);
    if (clause_kind_of(front::node_kind(t, c)) != ClauseKind::Assume) continue;
    TokenIndex at = front::node_token(st, fw->module, c);
    // The order of these tests matters. Missing evidence, from a stopped image or an unjudged
    // example, comes before the question of eligibility, and only a function with complete
    // evidence can have its `assume` lines reported as errors.
    if (w->image_stopped) {
      record_outcome(w->log, fw->module, at, ExampleOutcome::Skip, ClauseKind::Assume, earlier_stop());
    } else if (fw->unjudged) {
      record_outcome(w->log, fw->module, at, ExampleOutcome::Skip, ClauseKind::Assume, fw->skip_message);
    } else if (!eligible) {
      record_outcome(w->log, fw->module, at, ExampleOutcome::None, ClauseKind::Assume,
                     mem::lit("checked at run time only"));
    } else {
      // This finding is shared by the whole function, since it takes one example that meets all
      // the `assume` lines together. The one below is separate for each line. A line can fail on
      // both counts and then gets two errors.
      bool unsatisfied = !fw->satisfied;
      bool unbroken = b >= 64 || (fw->broken_by_fails & (uint64_t{1} << b)) == 0;
      if (unsatisfied) {
        report_error(st, w->log, fw->module, at, mem::lit("no example satisfies this `assume`"),
                     ExampleOutcome::Fail, ClauseKind::Assume);
        w->counts->failed++;
      }
      if (unbroken) {
        report_error(st, w->log, fw->module, at, mem::lit("no `fails` example breaks this `assume`"),
                     ExampleOutcome::Fail, ClauseKind::Assume);
        w->counts->failed++;
      }
      if (!unsatisfied && !unbroken) {
        uint64_t satisfied = 0, broken = 0;
        count_assume_support(w, fw, b, &satisfied, &broken);
        record_assume_pass(w->log, fw->module, at, satisfied, broken);
      }
    }
    // Moves on whichever branch was taken, so that b stays the mask bit of the current `assume`.
    b++;
  }
}

// The contract functions of the modules that take part, in file, then
// declaration order: visit(module, node) for each.
template <typename Visit>
void for_each_contract_function(const sema::CompileState* st, Visit visit) {
  for (FileIndex m = 0; m < st->file_count; m++) {
    const front::SourceFile* f = front::file_at(st, m);
    if (!module_takes_part(f)) continue;
    const front::ParseTree* t = front::module_tree(st, m);
    uint32_t n = front::list_count(t, t->root);
    for (uint32_t k = 0; k < n; k++) {
      NodeIndex d = front::list_item(t, t->root, k);
      if (front::node_kind(t, d) != front::NodeKind::D_FN) continue;
      // X[1] holds the flag bits, so functions without contract lines are passed over before their
      // lists are looked up.
      if ((front::node_extra(t, d, 1) & kDeclContractsFlag) == 0) continue;
      visit(m, d);
    }
  }
}

}  // namespace

void judge_examples(sema::CompileState* st, const ExampleResults* r, ExampleCounts* counts, ExamplesLog* log) {
  *counts = ExampleCounts{0, 0, 0};
  // The walk starts at row 0 with no stop seen. The values follow the order of the fields in Walk,
  // so a change to the struct has to be made here too.
  Walk w{st, r, counts, log, 0, 0, false};
  for_each_contract_function(st, [&](FileIndex m, NodeIndex d) {
    const front::ParseTree* t = front::module_tree(st, m);
    FnWalk fw{};
    fw.module = m;
    fw.node = d;
    fw.lines = sema::fn_contract_list(st, m, d);
    fw.assumes = fn_contract_count(front::file_at(st, m), d, true);
    fw.all = full_mask(fw.assumes);
    fw.fn = find_fn_row(st, m, d, &w.fn_cursor);
    // A function without a declaration row has fn equal to the row count; that is tested first, so
    // eligibility is asked only for a row that exists.
    bool eligible = fw.fn < st->decls.fns.count && sema::example_eligibility(st, fw.fn) == 0;
    // The default reason, replaced when an example stops or is not run.
    fw.skip_message = earlier_stop();
    fw.first_row = w.row;
    uint32_t n = front::list_count(t, fw.lines);
    for (uint32_t k = 0; k < n; k++) {
      NodeIndex line = front::list_item(t, fw.lines, k);
      ClauseKind kind = clause_kind_of(front::node_kind(t, line));
      if (kind == ClauseKind::Assume) continue;
      // A row beyond the table means the numbering and the table disagree;
      // the line is left unjudged rather than read out of bounds.
      if (w.row >= r->count) {
        fw.unjudged = true;
        // The row stays where it is, so the remaining examples of the program end up here as well.
        continue;
      }
      judge_line(&w, &fw, line, kind);
      // Uses up the row whatever the verdict was; otherwise each later line would be judged by its
      // neighbour's result.
      w.row++;
    }
    if (fw.assumes > 0) judge_assumes(&w, &fw, eligible);
  });
  // Set after the walk, when the count of judged examples is final.
  log->examples_run = counts->run;
  log->judged = 1;
}

// For when no example is to be judged: it writes log entries only, raises no diagnostics, and
// needs no result table. Unlike judge_examples it gives `assume` lines the same message as the
// examples.
void log_all_skipped(const sema::CompileState* st, mem::Bytes message, ExamplesLog* log) {
  for_each_contract_function(st, [&](FileIndex m, NodeIndex d) {
    const front::ParseTree* t = front::module_tree(st, m);
    uint32_t lines = sema::fn_contract_list(st, m, d);
    uint32_t n = front::list_count(t, lines);
    for (uint32_t k = 0; k < n; k++) {
      NodeIndex line = front::list_item(t, lines, k);
      record_outcome(log, m, front::node_token(st, m, line), ExampleOutcome::Skip,
                     clause_kind_of(front::node_kind(t, line)), message);
    }
  });
  log->examples_run = 0;
  log->judged = 1;
}

}  // namespace examples
