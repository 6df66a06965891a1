// The compile-time-evaluation report (--ctfe-report) and its listing notes
// (--listing-marks).
//
// A report line tells, for a call the checker marked, whether evaluation
// folded it and what it cost, or why it was kept:
//   t.zr:5:12: ctfe: fib(10) = 55, 177 calls, 2305 steps
//   t.zr:7:3: ctfe: scale(3, _) kept: unsupported (an argument that is not one constant word)
// Lines are written to the state's line texts in evaluation order and noted
// with the call's token; ctfe_flush_report sorts them by token (stable) into
// the function report, which the compile loop appends to the Image.
//
// Every writer returns success; a failed append makes the evaluating code
// set the out-of-memory flag. Lines already written stay in the buffers.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "ir/ctfe.h"
#include "ir/interp.h"
#include "runtime/mem.h"

namespace ir {

// Reasons of calls that were not run (ctfe_unsupported_reason).
enum CtfeUnsupported : uint32_t {
  kCtfeArgNotConstant = 1,
  kCtfeResultNotScalar = 2,
  kCtfeNoValue = 3,
};

bool ctfe_report_text(CtfeState* s, mem::Bytes text);
bool ctfe_report_unsigned(CtfeState* s, uint64_t v);
bool ctfe_report_signed(CtfeState* s, int64_t v);
// "path:line:col: ctfe: " for a token of the module being compiled; line and
// column are 1-based and count bytes.
bool ctfe_report_prefix(const check::FnCtx* c, CtfeState* s, front::TokenIndex token);
// A value of type t: "true"/"false" for bool; v cut to the type's class, in
// signed decimal for i8 .. isz, unsigned for every other type.
bool ctfe_report_value(const check::FnCtx* c, CtfeState* s, sema::TypeId t, uint64_t v);
// "name(args)": "_" for a word whose mask bit is clear, "..." when n is 0
// and the callee has parameters, plain unsigned decimal past the declared
// parameters (the hidden depth word).
bool ctfe_write_call(const check::FnCtx* c, CtfeState* s, sema::FnIndex callee, const uint64_t* words,
                     uint32_t n, uint32_t mask);
// Notes the line from offset `start` to the end of the line texts.
bool ctfe_note_line(CtfeState* s, front::TokenIndex token, uint64_t start);
bool ctfe_report_kept(const check::FnCtx* c, CtfeState* s, front::TokenIndex token, sema::FnIndex callee,
                      const uint64_t* words, uint32_t n, uint32_t mask, mem::Bytes reason);
bool ctfe_report_folded(const check::FnCtx* c, CtfeState* s, front::TokenIndex token, sema::FnIndex callee,
                        const uint64_t* words, uint32_t n, uint64_t v, const InterpResult* result);
// Appends "const name(args) = v (c calls, s steps)\n" to the listing notes
// and ties it to the call's IR position in the function's IR line table.
bool ctfe_listing_mark(check::FnCtx* c, CtfeState* s, sema::FnIndex callee, const uint64_t* words, uint32_t n,
                       uint64_t v, const InterpResult* result, check::IrIndex call);
mem::Bytes ctfe_fault_reason(uint32_t fault);
mem::Bytes ctfe_unsupported_reason(uint32_t code);
// Sorts the noted lines by token (lines of one token keep their order),
// appends them to the function report and empties the line list and texts.
bool ctfe_flush_report(CtfeState* s);

}  // namespace ir
