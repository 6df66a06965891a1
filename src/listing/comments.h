// The records that go beside the code of one listed function: the comment
// entries (source lines and compile-time notes) that stand before
// instructions, and the lookup of relocation names at increasing offsets
// that the fixed-width listers use. Every lister consumes both through
// forward-only cursors; the printing of a comment entry is shared here.
//
// Comment lines read "  ; line <n>", "  ; line <file>:<n>" (a line of a
// module other than the root) or "  ; <note>" (a compile-time note).
#pragma once

#include <cstdint>

#include "runtime/mem.h"
#include "x64/decode.h"

namespace listing {

// A text length with this bit set marks a note; its low 31 bits are the
// length of the note's text.
inline constexpr uint32_t kNoteLengthBit = 0x8000'0000u;

// The comment entries of one function, in increasing code offset (several
// may share an offset). A note's text is its text; a source line's text is
// the name of its file (empty for the root file) and its line is printed.
struct ListingComments {
  mem::U32s offsets;
  // Parallel to offsets; unused for notes.
  mem::U32s lines;
  mem::U32s text_starts;
  mem::U32s text_lengths;
  mem::Bytes text;
  // The index of the next entry.
  uint64_t cursor;
};

// Appends entry i as its comment line. False when the append failed.
bool put_comment_entry(mem::Buffer* out, const ListingComments* comments, uint64_t i);

// Prints every entry at exactly `offset`, after passing over the entries
// before it (those between two instruction starts are never printed).
// False when an append failed.
bool list_comments_at(mem::Buffer* out, ListingComments* comments, uint64_t offset);

// Consumes every entry at or before `offset` and prints only the last of
// them. False when the append failed.
bool list_last_comment_upto(mem::Buffer* out, ListingComments* comments, uint64_t offset);

// Appends the label line "  ; .L<hex offset>:\n" of a branch target.
// False when the append failed.
bool list_label(mem::Buffer* out, uint64_t offset);

// The name at exactly `offset`, passing over (and never taking) names at
// smaller offsets; a name found is taken (cursor past it, taken + 1).
// False with *name empty when there is none.
bool listing_symbol_at(x64::ListingSymbols* symbols, uint64_t offset, mem::Bytes* name);

}  // namespace listing
