/*
 * Composes the text that tells what became of a call considered for compile-time evaluation. The
 * writers append to one growing byte buffer, the state's line texts, and pass success up through
 * `&&` chains, so the first failed append ends a line. A finished report line is then entered in
 * the line list with its token, and the flush uses that list to copy the lines in token order into
 * the function report. Listing notes borrow the same buffer as scratch space and leave no text in
 * it. Since list entries hold offsets into the line texts, the two buffers have to be emptied
 * together.
 */
#include "ir/ctfe_report.h"

#include "check/line_marks.h"
#include "front/load_state.h"
#include "front/parse_errors.h"
#include "ir/interp_run.h"
#include "runtime/fmt.h"
#include "sema/diag.h"
#include "sema/types.h"

namespace ir {

bool ctfe_report_text(CtfeState* s, mem::Bytes text) { return mem::buffer_append(&s->line_texts, text.ptr, text.len); }

bool ctfe_report_unsigned(CtfeState* s, uint64_t v) {
  // The digits live in this frame only, so they are appended before the function returns.
  uint8_t buf[fmt::DEC_DIGITS];
  return ctfe_report_text(s, fmt::dec(v, buf));
}

bool ctfe_report_signed(CtfeState* s, int64_t v) {
  uint8_t buf[fmt::DEC_DIGITS];
  return ctfe_report_text(s, fmt::dec_signed(v, buf));
}

bool ctfe_report_prefix(const check::FnCtx* c, CtfeState* s, front::TokenIndex token) {
  const front::SourceFile* file = c->file;
  uint64_t offset = file->tokens.starts[token];
  // Lines are written in evaluation order, not in source order, but one
  // function's lie close together and functions come in source order: the
  // cursor moves from the last line's position, either way.
  if (s->report_text != file->text.ptr) {
    // A cursor's line and line start mean something only within the text it moved through, so
    // another text needs a fresh one.
    s->report_cursor = front::line_cursor_fresh();
    s->report_text = file->text.ptr;
  }
  front::LineCursor* cursor = &s->report_cursor;
  front::seek_line_cursor(cursor, file->text, offset);
  // The column is the byte distance from the line start plus one: a token at offset 40 on a line
  // starting at 29 gives column 12.
  return ctfe_report_text(s, file->display) && ctfe_report_text(s, mem::lit(":")) &&
         ctfe_report_unsigned(s, cursor->line) && ctfe_report_text(s, mem::lit(":")) &&
         ctfe_report_unsigned(s, offset - cursor->line_start + 1) && ctfe_report_text(s, mem::lit(": ctfe: "));
}

bool ctfe_report_value(const check::FnCtx* c, CtfeState* s, sema::TypeId t, uint64_t v) {
  // Only the low byte decides a bool, so leftover higher bits of the word do not turn false into
  // true.
  if (t == sema::kTypeBool) return ctfe_report_text(s, (v & 0xFF) != 0 ? mem::lit("true") : mem::lit("false"));
  // The word is brought to the width of its type before printing: the low byte 0xFF reads as -1
  // for an i8 and as 255 for a u8. Enums take the unsigned path and print as numbers, not by
  // member name.
  uint64_t cut = interp_extend(v, check::value_class(c, t));
  if (t >= sema::kTypeI8 && t <= sema::kTypeIsz) return ctfe_report_signed(s, static_cast<int64_t>(cut));
  return ctfe_report_unsigned(s, cut);
}

bool ctfe_write_call(const check::FnCtx* c, CtfeState* s, sema::FnIndex callee, const uint64_t* words,
                     uint32_t n, uint32_t mask) {
  const sema::CompileState* st = c->st;
  const sema::FnTable* fns = &st->decls.fns;
  uint32_t declared = sema::declared_param_count(fns, callee);
  if (!ctfe_report_text(s, sema::fn_name(st, callee)) || !ctfe_report_text(s, mem::lit("("))) return false;
  if (n == 0 && fns->param_count[callee] != 0) {
    if (!ctfe_report_text(s, mem::lit("..."))) return false;
  }
  for (uint32_t i = 0; i < n; i++) {
    if (i != 0 && !ctfe_report_text(s, mem::lit(", "))) return false;
    bool ok;
    // Bit i of the mask belongs to word i: words {3, 0} with mask 0b01 print as "(3, _)". The
    // shift needs n to be at most 32, which the limit of 16 gathered words keeps.
    if ((mask >> i & 1) == 0) {
      ok = ctfe_report_text(s, mem::lit("_"));
    } else if (i < declared) {
      // Parameters of all functions share one table, so i must stay below the callee's declared
      // count or the type of another function's parameter would be read.
      ok = ctfe_report_value(c, s, st->decls.params.type[fns->first_param[callee] + i], words[i]);
    } else {
      ok = ctfe_report_unsigned(s, words[i]);
    }
    if (!ok) return false;
  }
  return ctfe_report_text(s, mem::lit(")"));
}

// Has to run after the last append of a line, newline included, because the length is whatever was
// written since `start`. Room for the whole triple is reserved first, so the list does not end in
// a partial entry, which the flush's division by kCtfeLineWords relies on.
bool ctfe_note_line(CtfeState* s, front::TokenIndex token, uint64_t start) {
  uint32_t entry[kCtfeLineWords] = {token, static_cast<uint32_t>(start),
                                    static_cast<uint32_t>(s->line_texts.length - start)};
  return mem::buffer_reserve<uint32_t>(&s->lines, kCtfeLineWords) && mem::buffer_push_u32(&s->lines, entry[0]) &&
         mem::buffer_push_u32(&s->lines, entry[1]) && mem::buffer_push_u32(&s->lines, entry[2]);
}

bool ctfe_report_kept(const check::FnCtx* c, CtfeState* s, front::TokenIndex token, sema::FnIndex callee,
                      const uint64_t* words, uint32_t n, uint32_t mask, mem::Bytes reason) {
  // If a later append fails, the partial text stays without a list entry, so a flush drops it
  // instead of copying it.
  uint64_t start = s->line_texts.length;
  return ctfe_report_prefix(c, s, token) && ctfe_write_call(c, s, callee, words, n, mask) &&
         ctfe_report_text(s, mem::lit(" kept: ")) && ctfe_report_text(s, reason) &&
         ctfe_report_text(s, mem::lit("\n")) && ctfe_note_line(s, token, start);
}

namespace {

// " = v" with the callee's result type, then the run's cost in `open`,
// "calls, " and `close` around it.
bool write_value_and_cost(const check::FnCtx* c, CtfeState* s, sema::FnIndex callee, uint64_t v,
                          const InterpResult* result, mem::Bytes open, mem::Bytes close) {
  return ctfe_report_text(s, mem::lit(" = ")) && ctfe_report_value(c, s, c->st->decls.fns.result[callee], v) &&
         ctfe_report_text(s, open) && ctfe_report_unsigned(s, result->calls) &&
         ctfe_report_text(s, mem::lit(" calls, ")) && ctfe_report_unsigned(s, result->steps) &&
         ctfe_report_text(s, close);
}

// Mask with the low n bits set: n = 3 gives 0b111. Shifting a 32-bit one by 32 or more is
// undefined, hence the separate case.
uint32_t all_words(uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; }

}  // namespace

bool ctfe_report_folded(const check::FnCtx* c, CtfeState* s, front::TokenIndex token, sema::FnIndex callee,
                        const uint64_t* words, uint32_t n, uint64_t v, const InterpResult* result) {
  // A folded call had only constant arguments, so the full mask is passed and no "_" appears.
  uint64_t start = s->line_texts.length;
  return ctfe_report_prefix(c, s, token) && ctfe_write_call(c, s, callee, words, n, all_words(n)) &&
         write_value_and_cost(c, s, callee, v, result, mem::lit(", "), mem::lit(" steps\n")) &&
         ctfe_note_line(s, token, start);
}

bool ctfe_listing_mark(check::FnCtx* c, CtfeState* s, sema::FnIndex callee, const uint64_t* words, uint32_t n,
                       uint64_t v, const InterpResult* result, check::IrIndex call) {
  // The note is composed at the end of the line texts, copied to the notes
  // and cut off again, so the report writers serve both.
  uint64_t start = s->line_texts.length;
  bool ok = ctfe_report_text(s, mem::lit("const ")) && ctfe_write_call(c, s, callee, words, n, all_words(n)) &&
            write_value_and_cost(c, s, callee, v, result, mem::lit(" ("), mem::lit(" steps)"));
  // Taken before the append, this is the offset at which the note will start.
  uint64_t note = s->notes.length;
  ok = ok && mem::buffer_append(&s->notes, s->line_texts.region.base + start, s->line_texts.length - start) &&
       mem::buffer_push_byte(&s->notes, '\n');
  // Cut before `ok` is tested, so a half-written note is removed on failure too.
  s->line_texts.length = start;
  if (!ok) return false;
  uint64_t before = c->ir_line_marks.length;
  // The note's offset shares a word with kMarkNoteBit and must therefore stay clear of that bit.
  check::insert_ir_line(c, call, static_cast<uint32_t>(note) | check::kMarkNoteBit);
  // The insertion's outcome is read from the table's length: no growth counts as failure.
  return c->ir_line_marks.length != before;
}

mem::Bytes ctfe_fault_reason(uint32_t fault) {
  // Rejects values outside the enum before the cast. The switch below has no default, so a
  // compiler that checks enum switches can point out a newly added fault.
  if (fault >= kInterpFaultCount) return mem::lit("unsupported (an operation the evaluator does not run)");
  switch (static_cast<InterpFault>(fault)) {
    case kFaultBudget: return mem::lit("budget (the evaluation did not finish within the limits of O1)");
    case kFaultImport: return mem::lit("impure (the call reaches an import)");
    case kFaultDivide: return mem::lit("fault (divide)");
    case kFaultTrap: return mem::lit("fault (trap)");
    case kFaultMemory: return mem::lit("fault (memory)");
    case kFaultPointer: return mem::lit("fault (pointer)");
    case kFaultEscape: return mem::lit("fault (escape)");
    case kFaultNull: return mem::lit("fault (null)");
    case kFaultBounds: return mem::lit("fault (bounds)");
    case kFaultDangling: return mem::lit("fault (dangling)");
    case kFaultReadonly: return mem::lit("fault (readonly)");
    case kFaultAddress: return mem::lit("fault (address)");
    case kFaultCompile: return mem::lit("unsupported (the callee does not compile)");
    case kFaultNone:
    case kFaultUnsupported:
    case kFaultWidth:
    case kFaultStop:
    case kFaultNan: return mem::lit("unsupported (an operation the evaluator does not run)");
  }
  return mem::lit("unsupported (an operation the evaluator does not run)");
}

mem::Bytes ctfe_unsupported_reason(uint32_t code) {
  if (code == kCtfeArgNotConstant) return mem::lit("unsupported (an argument that is not one constant word)");
  if (code == kCtfeResultNotScalar) return mem::lit("unsupported (the result is not an integer, a bool or an enum)");
  if (code == kCtfeNoValue) return mem::lit("unsupported (the evaluation produced no value)");
  // Any other code, 0 included, gets the bare word without an explanation.
  return mem::lit("unsupported");
}

bool ctfe_flush_report(CtfeState* s) {
  // This pointer stays valid through both loops because they append only to the report, not to the
  // line list.
  uint32_t* lines = mem::at<uint32_t>(s->lines, 0);
  uint64_t count = s->lines.length / kCtfeLineWords;
  // Stable insertion sort by token: lines are few per function.
  for (uint64_t i = 1; i < count; i++) {
    uint32_t entry[kCtfeLineWords] = {lines[i * 3], lines[i * 3 + 1], lines[i * 3 + 2]};
    uint64_t j = i;
    // The strict comparison keeps lines of one token in writing order: tokens 9, 4, 9 become 4, 9,
    // 9 with the first 9 still ahead of the second. Whole triples move, so each offset and length
    // stays with its token.
    while (j > 0 && lines[(j - 1) * 3] > entry[0]) {
      for (uint64_t k = 0; k < kCtfeLineWords; k++) lines[j * 3 + k] = lines[(j - 1) * 3 + k];
      j--;
    }
    for (uint64_t k = 0; k < kCtfeLineWords; k++) lines[j * 3 + k] = entry[k];
  }
  bool ok = true;
  for (uint64_t i = 0; ok && i < count; i++) {
    ok = mem::buffer_append(&s->report, s->line_texts.region.base + lines[i * 3 + 1], lines[i * 3 + 2]);
  }
  // Both buffers are emptied even when an append failed. The report itself is not cleared here, so
  // repeated flushes add to it.
  s->lines.length = 0;
  s->line_texts.length = 0;
  return ok;
}

}  // namespace ir
