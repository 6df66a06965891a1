// The listing of one x86-64 function: a header line "fn <name>:", one line
// per instruction (the decoder's text after two blanks), a label line
// "  ; .L<hex>:" before every instruction that a branch inside the function
// targets (and after the last one when a branch reaches the end), and the
// comment entries of each instruction's offset before it.
#pragma once

#include <cstdint>

#include "listing/comments.h"
#include "runtime/mem.h"
#include "x64/decode.h"
#include "x64/optables.h"

namespace listing {

// The state of a listing, reused from function to function.
struct X86Lister {
  x64::X86Decoder decoder;
  // Every instruction's text followed by "\n" (bytes).
  mem::Buffer text;
  // The code offset of each instruction (u32).
  mem::Buffer positions;
  // Where each instruction's text begins in `text` (u32).
  mem::Buffer text_starts;
  // One byte per code offset and one for the end: kStartsHere,
  // kBranchTarget.
  mem::Buffer marks;
};

// Sets up the decoder and the four Buffers. False when memory ran out
// (x86_listing_free releases what was made).
bool x86_listing_init(X86Lister* l);
void x86_listing_free(X86Lister* l);

// Appends the listing of the function `code` named `name` to `out`. Resets
// the cursors and taken count of `symbols` and the cursor of `comments`
// first; afterwards symbols->taken counts the names the decoder printed.
// False when memory ran out.
bool x64_list_function(X86Lister* l, mem::Bytes name, mem::Bytes code, x64::ListingSymbols* symbols,
                       ListingComments* comments, mem::Buffer* out);

}  // namespace listing
