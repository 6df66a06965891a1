#include "listing/x86_listing.h"

#include "runtime/fmt.h"

namespace listing {

namespace {

// Flags of the per-offset marks.
constexpr uint8_t kStartsHere = 1;
constexpr uint8_t kBranchTarget = 2;

bool x86_list_put(mem::Buffer* out, mem::Bytes b) { return mem::buffer_append(out, b.ptr, b.len); }

// Pass 1: decodes every instruction, keeping its offset and text and
// marking instruction starts and branch targets. The decoder takes the
// relocation names through its forward cursor, so they match in offset
// order here.
bool decode_all(X86Lister* l, mem::Bytes code, x64::ListingSymbols* symbols) {
  uint8_t* marks = l->marks.region.base;
  uint64_t offset = 0;
  while (offset < code.len) {
    x64::X86Insn insn{};
    if (!x64::x86_decode(&l->decoder, code.ptr, code.len, offset, symbols, &insn)) return false;
    mem::Bytes text = x64::x86_insn_text(&l->decoder);
    if (!mem::buffer_push_u32(&l->positions, static_cast<uint32_t>(offset)) ||
        !mem::buffer_push_u32(&l->text_starts, static_cast<uint32_t>(l->text.length)) ||
        !x86_list_put(&l->text, text) || !mem::buffer_push_byte(&l->text, '\n')) {
      return false;
    }
    marks[offset] |= kStartsHere;
    if (insn.has_target) marks[insn.target] |= kBranchTarget;
    offset += insn.length;
  }
  return true;
}

}  // namespace

bool x86_listing_init(X86Lister* l) {
  return x64::x86_opcodes_init(&l->decoder) && mem::buffer_init(&l->text, 1, 4096) &&
         mem::buffer_init(&l->positions, sizeof(uint32_t), 256) &&
         mem::buffer_init(&l->text_starts, sizeof(uint32_t), 256) && mem::buffer_init(&l->marks, 1, 256);
}

void x86_listing_free(X86Lister* l) {
  x64::x86_opcodes_free(&l->decoder);
  mem::buffer_release(&l->text);
  mem::buffer_release(&l->positions);
  mem::buffer_release(&l->text_starts);
  mem::buffer_release(&l->marks);
}

bool x64_list_function(X86Lister* l, mem::Bytes name, mem::Bytes code, x64::ListingSymbols* symbols,
                       ListingComments* comments, mem::Buffer* out) {
  l->text.length = 0;
  l->positions.length = 0;
  l->text_starts.length = 0;
  l->marks.length = 0;
  // One mark per offset and one for the end offset, all clear.
  for (uint64_t i = 0; i <= code.len; i++) {
    if (!mem::buffer_push_byte(&l->marks, 0)) return false;
  }
  symbols->cursor = 0;
  symbols->taken = 0;
  comments->cursor = 0;
  if (!decode_all(l, code, symbols)) return false;

  // Pass 2: a failed append does not stop it; the result reports it.
  bool ok = x86_list_put(out, mem::lit("fn "));
  ok = x86_list_put(out, name) && ok;
  ok = x86_list_put(out, mem::lit(":\n")) && ok;
  const uint8_t* marks = l->marks.region.base;
  mem::U32s positions = mem::buffer_u32s(&l->positions);
  mem::U32s starts = mem::buffer_u32s(&l->text_starts);
  mem::Bytes text = mem::buffer_bytes(&l->text);
  for (uint64_t j = 0; j < positions.len; j++) {
    uint32_t p = positions.ptr[j];
    if ((marks[p] & kBranchTarget) != 0) ok = list_label(out, p) && ok;
    ok = list_comments_at(out, comments, p) && ok;
    uint64_t end = j + 1 < positions.len ? starts.ptr[j + 1] : text.len;
    ok = x86_list_put(out, mem::lit("  ")) && ok;
    ok = x86_list_put(out, mem::Bytes{text.ptr + starts.ptr[j], end - starts.ptr[j]}) && ok;
  }
  if ((marks[code.len] & kBranchTarget) != 0) ok = list_label(out, code.len) && ok;
  return ok;
}

}  // namespace listing
