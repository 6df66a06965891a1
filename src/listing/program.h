// What the listing of a compiled program gives each function's lister
// beside its code: the names of its relocation targets (calls, imports,
// constant data, coverage counters) in place of addresses, and the comment
// entries that tie code offsets to source lines and compile-time notes.
//
// Names: a program function "<file base name>.<name>" (main.zr.add), an
// import "<library without .dll>.<name>" (kernel32.WriteFile), constant
// data "rodata+<offset in the program's read-only data>", a coverage
// counter "cov+<program-wide counter>", the arithmetic-fault routine "fpe".
#pragma once

#include <cstdint>

#include "ir/image.h"
#include "listing/comments.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "x64/decode.h"

namespace listing {

// The relocation names of one function, refilled for each function.
struct SymbolLists {
  // u32 field offsets from the function start, name starts and name
  // lengths (into text).
  mem::Buffer offsets;
  mem::Buffer name_starts;
  mem::Buffer name_lengths;
  // The names (bytes).
  mem::Buffer text;
};

// Comment entries as growable lists (see ListingComments).
struct CommentLists {
  mem::Buffer offsets;
  mem::Buffer lines;
  mem::Buffer text_starts;
  mem::Buffer text_lengths;
  mem::Buffer text;
};

// Make the lists (64 entries, 1024 bytes of names; 64 entries, 64 bytes of
// comment text). False when memory ran out.
bool listing_symbols_init(SymbolLists* s);
bool listing_comments_init(CommentLists* c);
// Empties the five comment lists.
void listing_comments_clear(CommentLists* c);

// Views with cursors (and taken count) at 0.
x64::ListingSymbols symbols_view(const SymbolLists* s);
ListingComments comments_view(const CommentLists* c);

// One front::LineCursor per file of the build, each at line 1 (an array of
// them in `cursors`), kept for the whole listing so that every file is
// scanned forward once. False when memory ran out.
bool line_cursors_init(const sema::CompileState* st, mem::Buffer* cursors);

// The line of a token of module m, counting forward with m's cursor (reset
// to line 1 when the token lies before what was scanned).
uint64_t token_line(mem::Buffer* cursors, const sema::CompileState* st, front::FileIndex m, front::TokenIndex token);

// Append the label of a program function ("main.zr.add") or of an import
// ("kernel32.WriteFile"; a library name of four bytes or fewer is used
// whole). False when an append failed.
bool function_label(const sema::CompileState* st, sema::FnIndex fn, mem::Buffer* out);
bool import_label(const sema::CompileState* st, sema::FnIndex fn, mem::Buffer* out);

// Refills `s` with the names of function fn's relocations, in the order the
// back end recorded them (increasing field offset). False when an append
// failed.
bool listing_reloc_names(const sema::CompileState* st, const ir::Image* image, sema::FnIndex fn, SymbolLists* s);

// Appends the comment entries of one function of module m from its code
// line table (u32 pairs: code offset, token index of m or 0x80000000 | an
// offset in note_text). Consecutive marks on one line give one entry; notes
// do not break such a run. Lines of a module other than the root carry its
// file's base name. False when an append failed.
bool collect_line_comments(const sema::CompileState* st, mem::Buffer* cursors, front::FileIndex m, mem::U32s marks,
                           mem::Bytes note_text, CommentLists* out);

// Bytes from `offset` to the next line feed or the end of the text.
uint64_t text_line_length(mem::Bytes text, uint64_t offset);

}  // namespace listing
