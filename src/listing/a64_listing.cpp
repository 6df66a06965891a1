#include "listing/a64_listing.h"

#include "runtime/fmt.h"
#include "sema/decls.h"

namespace listing {

using mem::Bytes;
using mem::lit;

namespace {

bool list_put(mem::Buffer* out, Bytes b) { return mem::buffer_append(out, b.ptr, b.len); }

uint32_t word_at(Bytes code, uint64_t offset) {
  return static_cast<uint32_t>(mem::load_partial_word(code.ptr + offset, 4));
}

// A branch target that the listing labels: a word boundary inside the
// function or its end (a target before the start wrapped to a huge offset).
bool labelled_target(const BranchTarget* b, uint64_t code_length) {
  return b->kind == BranchKind::Branch && b->target % 4 == 0 && b->target <= code_length;
}

// The instruction text with its final address replaced by a label or a
// relocation name where the listing knows one.
bool a64_put_insn_text(Bytes text, const BranchTarget* b, uint64_t pc, uint64_t code_length,
                       x64::ListingSymbols* symbols, mem::Buffer* out) {
  uint64_t last = text.len;
  while (last > 0 && text.ptr[last - 1] != ' ') last--;
  Bytes word{text.ptr + last, text.len - last};
  if (word.len < 3 || word.ptr[0] != '0' || word.ptr[1] != 'x') return list_put(out, text);
  Bytes head{text.ptr, last};
  if (labelled_target(b, code_length)) {
    uint8_t digits[fmt::HEX_DIGITS];
    bool ok = list_put(out, head);
    ok = list_put(out, lit(".L")) && ok;
    return list_put(out, fmt::hex(b->target, digits)) && ok;
  }
  if (b->kind == BranchKind::Call || b->kind == BranchKind::Page) {
    Bytes name{};
    if (listing_symbol_at(symbols, pc, &name)) return list_put(out, head) && list_put(out, name);
  }
  return list_put(out, text);
}

}  // namespace

bool a64_lister_init(A64Lister* l) { return mem::buffer_init(&l->marks, 1, 256); }

bool a64_list_function(A64Lister* l, Bytes label, Bytes code, x64::ListingSymbols* symbols,
                       ListingComments* comments, mem::Buffer* out) {
  if (code.len % 4 != 0) return false;
  uint64_t n = code.len / 4;
  l->marks.length = 0;
  for (uint64_t i = 0; i <= n; i++) {
    if (!mem::buffer_push_byte(&l->marks, 0)) return false;
  }
  uint8_t* marks = l->marks.region.base;
  // Pass 1: the branch targets inside the function.
  for (uint64_t k = 0; k < n; k++) {
    BranchTarget b{};
    arm64_branch_target(word_at(code, 4 * k), 4 * k, &b);
    if (labelled_target(&b, code.len)) marks[b.target / 4] = 1;
  }
  symbols->cursor = 0;
  symbols->taken = 0;
  comments->cursor = 0;
  // Pass 2: a failed append does not stop it; the result reports it.
  bool ok = list_put(out, lit("fn "));
  ok = list_put(out, label) && ok;
  ok = list_put(out, lit(":\n")) && ok;
  for (uint64_t k = 0; k < n; k++) {
    uint64_t pc = 4 * k;
    if (marks[k] != 0) ok = list_label(out, pc) && ok;
    ok = list_comments_at(out, comments, pc) && ok;
    uint32_t word = word_at(code, pc);
    disassemble_arm64(word, pc, &l->text);
    BranchTarget b{};
    arm64_branch_target(word, pc, &b);
    ok = list_put(out, lit("  ")) && ok;
    ok = a64_put_insn_text(span_text(&l->text), &b, pc, code.len, symbols, out) && ok;
    ok = list_put(out, lit("\n")) && ok;
  }
  if (marks[n] != 0) ok = list_label(out, code.len) && ok;
  return ok;
}

bool listable_functions(const sema::CompileState* st, mem::Buffer* out) {
  out->length = 0;
  const sema::FnTable* fns = &st->decls.fns;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (fns->imported[f]) continue;
    if (!mem::buffer_push_u32(out, f)) return false;
  }
  return true;
}

}  // namespace listing
