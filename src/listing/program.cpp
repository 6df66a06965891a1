/*
 * Collects the texts that a code listing shows at code offsets: names for relocations, and source
 * lines or notes as comments. Each collection is a set of parallel 32-bit lists plus one text
 * buffer, where index i across the lists is one entry and its start and length cut its words out
 * of the text. A collection is initialised, filled, then read through its view. Relocation names
 * replace what was there, while comments are appended until they are cleared. Source lines also
 * need the cursors from line_cursors_init. Failed appends do not stop the work but make the final
 * result false.
 */
#include "listing/program.h"

#include <cstring>

#include "front/load_state.h"
#include "front/parse_errors.h"
#include "native/code_reloc.h"
#include "runtime/fmt.h"
#include "sema/decls.h"
#include "sema/types.h"
#include "x64/emit.h"

namespace listing {

namespace {

bool put(mem::Buffer* out, mem::Bytes b) { return mem::buffer_append(out, b.ptr, b.len); }

bool put_decimal(mem::Buffer* out, uint64_t v) {
  uint8_t digits[fmt::DEC_DIGITS];
  return put(out, fmt::dec(v, digits));
}

// Pushes one comment entry; false when a push failed.
bool push_entry(CommentLists* c, uint32_t offset, uint32_t line, uint32_t start, uint32_t length) {
  // The push stands left of && so that it runs even when an earlier one failed. After a false
  // result the lists may differ in length and no longer pair up by index.
  bool ok = mem::buffer_push_u32(&c->offsets, offset);
  ok = mem::buffer_push_u32(&c->lines, line) && ok;
  ok = mem::buffer_push_u32(&c->text_starts, start) && ok;
  return mem::buffer_push_u32(&c->text_lengths, length) && ok;
}

// The part of module m's path (as written) after its last '/' or '\',
// extension kept.
mem::Bytes module_file_name(const sema::CompileState* st, front::FileIndex m) {
  mem::Bytes path = front::file_at(st, m)->path;
  // Scans back from the end: "lib/io.x" stops at 4 and gives "io.x". A path without a separator is
  // returned whole. The result points into the path and is not a copy.
  uint64_t start = path.len;
  while (start > 0 && path.ptr[start - 1] != '/' && path.ptr[start - 1] != '\\') start--;
  return mem::Bytes{path.ptr + start, path.len - start};
}

}  // namespace

// Stops at the first buffer that fails; the ones after it are then not initialised.
bool listing_symbols_init(SymbolLists* s) {
  return mem::buffer_init(&s->offsets, sizeof(uint32_t), 64) &&
         mem::buffer_init(&s->name_starts, sizeof(uint32_t), 64) &&
         mem::buffer_init(&s->name_lengths, sizeof(uint32_t), 64) && mem::buffer_init(&s->text, 1, 1024);
}

bool listing_comments_init(CommentLists* c) {
  return mem::buffer_init(&c->offsets, sizeof(uint32_t), 64) && mem::buffer_init(&c->lines, sizeof(uint32_t), 64) &&
         mem::buffer_init(&c->text_starts, sizeof(uint32_t), 64) &&
         mem::buffer_init(&c->text_lengths, sizeof(uint32_t), 64) && mem::buffer_init(&c->text, 1, 64);
}

// The five lengths are reset together, because the starts are positions in the text.
void listing_comments_clear(CommentLists* c) {
  c->offsets.length = 0;
  c->lines.length = 0;
  c->text_starts.length = 0;
  c->text_lengths.length = 0;
  c->text.length = 0;
}

// Shows the lists as they are at the call, so take it after the last name is added.
x64::ListingSymbols symbols_view(const SymbolLists* s) {
  x64::ListingSymbols v{};
  v.offsets = mem::buffer_u32s(&s->offsets);
  v.name_starts = mem::buffer_u32s(&s->name_starts);
  v.name_lengths = mem::buffer_u32s(&s->name_lengths);
  v.name_text = mem::buffer_bytes(&s->text);
  return v;
}

ListingComments comments_view(const CommentLists* c) {
  ListingComments v{};
  v.offsets = mem::buffer_u32s(&c->offsets);
  v.lines = mem::buffer_u32s(&c->lines);
  v.text_starts = mem::buffer_u32s(&c->text_starts);
  v.text_lengths = mem::buffer_u32s(&c->text_lengths);
  v.text = mem::buffer_bytes(&c->text);
  return v;
}

// Cursors are pushed in file order, so token_line can index them by FileIndex.
bool line_cursors_init(const sema::CompileState* st, mem::Buffer* cursors) {
  if (!mem::buffer_init<front::LineCursor>(cursors, st->file_count)) return false;
  for (front::FileIndex i = 0; i < st->file_count; i++) {
    if (!mem::push(cursors, front::line_cursor_fresh())) return false;
  }
  return true;
}

uint64_t token_line(mem::Buffer* cursors, const sema::CompileState* st, front::FileIndex m, front::TokenIndex token) {
  const front::SourceFile* f = front::file_at(st, m);
  front::LineCursor* c = mem::at<front::LineCursor>(*cursors, m);
  uint64_t offset = f->tokens.starts[token];
  // A cursor only moves forward. Tokens in rising order continue from the last scan, while an
  // earlier token starts again from the top of the file.
  if (offset < c->scanned) *c = front::line_cursor_fresh();
  front::advance_line_cursor(c, f->text, offset);
  return c->line;
}

bool function_label(const sema::CompileState* st, sema::FnIndex fn, mem::Buffer* out) {
  const sema::FnTable* fns = &st->decls.fns;
  front::FileIndex m = fns->module[fn];
  bool ok = put(out, module_file_name(st, m));
  ok = put(out, mem::lit(".")) && ok;
  return put(out, sema::node_name(st, m, fns->node[fn])) && ok;
}

bool import_label(const sema::CompileState* st, sema::FnIndex fn, mem::Buffer* out) {
  const sema::FnTable* fns = &st->decls.fns;
  // A slice of the shared library names, so shortening it below changes only this copy:
  // "kernel32.dll" has 12 bytes and keeps 8. A name of 4 bytes or fewer stays whole.
  mem::Bytes lib{mem::at<uint8_t>(st->lib_names, fns->lib_offset[fn]), fns->lib_length[fn]};
  // The library name carries ".dll", which the label leaves out.
  if (lib.len > 4) lib.len -= 4;
  bool ok = put(out, lib);
  ok = put(out, mem::lit(".")) && ok;
  return put(out, sema::node_name(st, fns->module[fn], fns->node[fn])) && ok;
}

bool listing_reloc_names(const sema::CompileState* st, const ir::Image* image, sema::FnIndex fn, SymbolLists* s) {
  s->offsets.length = 0;
  s->name_starts.length = 0;
  s->name_lengths.length = 0;
  s->text.length = 0;
  bool ok = true;
  for (uint32_t i = 0; i < image->reloc_counts[fn]; i++) {
    native::CodeReloc r{};
    // Records are spaced kImageRelocBytes apart in a byte region, and copying one out avoids
    // relying on its alignment there.
    std::memcpy(&r, image->relocs.region.base + uint64_t{image->first_relocs[fn] + i} * ir::kImageRelocBytes,
                sizeof r);
    // Must be read before the label is appended; the length below is the growth of the text since
    // then.
    uint64_t start = s->text.length;
    switch (static_cast<native::CodeRelocKind>(r.kind)) {
      case native::CodeRelocKind::Call:
      // What `target` means depends on the kind: a function index for Call, Faddr and Import, but
      // a number relative to this function for Cov and Rodata.
      case native::CodeRelocKind::Faddr: ok = function_label(st, r.target, &s->text) && ok; break;
      case native::CodeRelocKind::Import: ok = import_label(st, r.target, &s->text) && ok; break;
      case native::CodeRelocKind::Trap: ok = put(&s->text, mem::lit("fpe")) && ok; break;
      case native::CodeRelocKind::Cov:
        ok = put(&s->text, mem::lit("cov+")) && ok;
        // Adds the function's first counter to get an image-wide number: first counter 40 and
        // target 3 give "cov+43". Rodata offsets are rebased the same way.
        ok = put_decimal(&s->text, uint64_t{image->first_counters[fn]} + r.target) && ok;
        break;
      case native::CodeRelocKind::Rodata:
        ok = put(&s->text, mem::lit("rodata+")) && ok;
        ok = put_decimal(&s->text, uint64_t{image->rodata_offsets[fn]} + r.target) && ok;
        break;
    }
    // Pushed for every relocation, whatever its kind, so entry i describes the function's
    // relocation i.
    ok = mem::buffer_push_u32(&s->offsets, r.offset) && ok;
    ok = mem::buffer_push_u32(&s->name_starts, static_cast<uint32_t>(start)) && ok;
    ok = mem::buffer_push_u32(&s->name_lengths, static_cast<uint32_t>(s->text.length - start)) && ok;
  }
  return ok;
}

// The line feed is not counted: in "ab\ncd", offset 1 gives 1 and offset 3 gives 2. An offset at
// or past the end gives 0.
uint64_t text_line_length(mem::Bytes text, uint64_t offset) {
  uint64_t end = offset;
  while (end < text.len && text.ptr[end] != '\n') end++;
  return end - offset;
}

bool collect_line_comments(const sema::CompileState* st, mem::Buffer* cursors, front::FileIndex m, mem::U32s marks,
                           mem::Bytes note_text, CommentLists* out) {
  bool ok = true;
  // The file name is stored once per call and shared by all its line entries. For module 0 the
  // length stays 0, so its entries carry no file name.
  uint32_t file_start = static_cast<uint32_t>(out->text.length);
  uint32_t file_length = 0;
  if (m != 0) {
    mem::Bytes base = module_file_name(st, m);
    ok = put(&out->text, base) && ok;
    file_length = static_cast<uint32_t>(base.len);
  }
  bool have_line = false;
  uint64_t last_line = 0;
  // A final unpaired word is ignored.
  for (uint64_t i = 0; i + 1 < marks.len; i += 2) {
    uint32_t offset = marks.ptr[i];
    uint32_t value = marks.ptr[i + 1];
    if ((value & kNoteLengthBit) != 0) {
      uint64_t at = value & ~kNoteLengthBit;
      uint64_t length = at <= note_text.len ? text_line_length(note_text, at) : 0;
      uint32_t start = static_cast<uint32_t>(out->text.length);
      ok = push_entry(out, offset, 0, start, static_cast<uint32_t>(length) | kNoteLengthBit) && ok;
      ok = put(&out->text, mem::Bytes{note_text.ptr + at, length}) && ok;
      // Leaves last_line alone, so a note between two marks of one line does not make that line
      // appear twice.
      continue;
    }
    uint64_t line = token_line(cursors, st, m, value);
    if (have_line && line == last_line) continue;
    have_line = true;
    last_line = line;
    ok = push_entry(out, offset, static_cast<uint32_t>(line), file_start, file_length) && ok;
  }
  return ok;
}

}  // namespace listing
