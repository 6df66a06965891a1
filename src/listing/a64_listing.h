// The listing of one AArch64 function: a header line "fn <name>:", one line
// per 4-byte word (the disassembler's text after two blanks), a label line
// "  ; .L<hex>:" before every word a branch of the function targets (and
// after the last word when a branch reaches the end), and the comment
// entries of each word's offset before it. A branch target inside the
// function is written as ".L<hex>"; the target of a BL or an ADRP as the
// relocation name at that word, when there is one.
#pragma once

#include <cstdint>

#include "listing/a64_dis.h"
#include "listing/comments.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "x64/decode.h"

namespace listing {

// The state of the fixed-width listing, reused from function to function.
struct A64Lister {
  // The text of the current word; the disassembler writes into it.
  TextSpan text;
  // One byte per word of the function and one for its end: 1 when a branch
  // of the function targets that offset.
  mem::Buffer marks;
};

// Makes the marks (256 bytes at first). False when memory ran out.
bool a64_lister_init(A64Lister* l);

// Appends the listing of `code` labelled `label` to `out`. Resets the cursor
// and taken count of `symbols` and the cursor of `comments` first;
// afterwards symbols->taken counts the names put into instruction texts.
// False, with nothing appended, when the length is not a multiple of 4 or
// the marks cannot be made; false at the end when an append failed.
bool a64_list_function(A64Lister* l, mem::Bytes label, mem::Bytes code, x64::ListingSymbols* symbols,
                       ListingComments* comments, mem::Buffer* out);

// Empties `out` (u32) and pushes, in increasing order, every function that
// is not an import. False when a push failed.
bool listable_functions(const sema::CompileState* st, mem::Buffer* out);

}  // namespace listing
