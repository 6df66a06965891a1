/*
 * Prints the comment and label lines of a listing and looks up relocation names, walking parallel
 * arrays of records with forward-moving cursors. Offsets must be asked for in non-decreasing
 * order, because an entry once passed is not found again. Before another function is listed, the
 * cursors have to be put back to zero. A failed append does not stop a line; the remaining pieces
 * are still tried and the failure shows in the result.
 */
#include "listing/comments.h"

#include "runtime/fmt.h"

namespace listing {

namespace {

bool put(mem::Buffer* out, mem::Bytes b) { return mem::buffer_append(out, b.ptr, b.len); }

}  // namespace

bool put_comment_entry(mem::Buffer* out, const ListingComments* comments, uint64_t i) {
  uint32_t length = comments->text_lengths.ptr[i];
  const uint8_t* text = comments->text.ptr + comments->text_starts.ptr[i];
  bool ok = put(out, mem::lit("  ; "));
  // The flag is tested before the length is used: 0x80000005 is a note of 5 bytes, while a plain 5
  // is a file name of 5 bytes.
  if ((length & kNoteLengthBit) != 0) {
    ok = put(out, mem::Bytes{text, length & ~kNoteLengthBit}) && ok;
    return put(out, mem::lit("\n")) && ok;
  }
  ok = put(out, mem::lit("line ")) && ok;
  if (length != 0) {
    ok = put(out, mem::Bytes{text, length}) && ok;
    ok = put(out, mem::lit(":")) && ok;
  }
  uint8_t digits[fmt::DEC_DIGITS];
  ok = put(out, fmt::dec(comments->lines.ptr[i], digits)) && ok;
  return put(out, mem::lit("\n")) && ok;
}

bool list_comments_at(mem::Buffer* out, ListingComments* comments, uint64_t offset) {
  bool ok = true;
  while (comments->cursor < comments->offsets.len && comments->offsets.ptr[comments->cursor] <= offset) {
    if (comments->offsets.ptr[comments->cursor] == offset) ok = put_comment_entry(out, comments, comments->cursor) && ok;
    comments->cursor++;
  }
  return ok;
}

bool list_last_comment_upto(mem::Buffer* out, ListingComments* comments, uint64_t offset) {
  bool any = false;
  uint64_t last = 0;
  while (comments->cursor < comments->offsets.len && comments->offsets.ptr[comments->cursor] <= offset) {
    last = comments->cursor;
    any = true;
    comments->cursor++;
  }
  return any ? put_comment_entry(out, comments, last) : true;
}

bool list_label(mem::Buffer* out, uint64_t offset) {
  uint8_t digits[fmt::HEX_DIGITS];
  bool ok = put(out, mem::lit("  ; .L"));
  ok = put(out, fmt::hex(offset, digits)) && ok;
  return put(out, mem::lit(":\n")) && ok;
}

bool listing_symbol_at(x64::ListingSymbols* symbols, uint64_t offset, mem::Bytes* name) {
  *name = mem::Bytes{nullptr, 0};
  while (symbols->cursor < symbols->offsets.len && symbols->offsets.ptr[symbols->cursor] < offset) symbols->cursor++;
  // A name at a larger offset stays under the cursor, so a later call for that offset still finds
  // it.
  if (symbols->cursor >= symbols->offsets.len || symbols->offsets.ptr[symbols->cursor] != offset) return false;
  uint64_t i = symbols->cursor;
  *name = mem::Bytes{symbols->name_text.ptr + symbols->name_starts.ptr[i], symbols->name_lengths.ptr[i]};
  symbols->cursor++;
  symbols->taken++;
  return true;
}

}  // namespace listing
