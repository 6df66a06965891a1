// Definite assignment of `out` parameters: the bit-set stack and the two
// checks.
#include "check/outparams.h"

#include <cstring>

namespace check {

namespace {

uint64_t set_bytes(const FnCtx* c) { return c->out_words * sizeof(uint64_t); }

}  // namespace

bool out_bits_start(FnCtx* c) {
  // Rounds up to whole words: 64 parameters need 1 word, 65 need 2, and none gives 0, which the
  // other set operations test to do nothing.
  c->out_words = (c->out_count + 63) / 64;
  c->out_top = 0;
  c->out_bits.length = 0;
  if (c->out_words == 0) return true;
  if (!mem::buffer_reserve<uint64_t>(&c->out_bits, c->out_words)) {
    c->st->out_of_memory = 1;
    return false;
  }
  c->out_bits.length = c->out_words;
  std::memset(out_bits_at(c, 0), 0, set_bytes(c));
  return true;
}

// Entry i begins at word i * out_words, so with 2 words per set entry 3 begins at word 6. The
// pointer leads into the buffer, so fetch it again after a push, which may grow the buffer.
uint64_t* out_bits_at(FnCtx* c, uint64_t i) { return mem::at<uint64_t>(c->out_bits, i * c->out_words); }

bool out_bit_test(FnCtx* c, uint32_t slot) {
  // Slot 70 is bit 6 of word 1. The slot is not range-checked, so it must be below out_count.
  return ((out_bits_at(c, 0)[slot / 64] >> (slot % 64)) & 1) != 0;
}

void out_bit_set(FnCtx* c, uint32_t slot) { out_bits_at(c, 0)[slot / 64] |= uint64_t{1} << (slot % 64); }

uint64_t out_bits_push(FnCtx* c) {
  if (c->out_words == 0) return 0;
  // Room is reserved before the top and length change, so a failed push leaves the stack as it
  // was. The 0 it returns makes restore, swap and both intersections do nothing.
  if (!mem::buffer_reserve<uint64_t>(&c->out_bits, c->out_words)) {
    c->st->out_of_memory = 1;
    return 0;
  }
  c->out_top += 1;
  c->out_bits.length += c->out_words;
  std::memcpy(out_bits_at(c, c->out_top), out_bits_at(c, 0), set_bytes(c));
  return c->out_top;
}

void out_bits_pop(FnCtx* c) {
  // Entry 0 is the current set and is never dropped.
  if (c->out_words == 0 || c->out_top == 0) return;
  c->out_top -= 1;
  c->out_bits.length -= c->out_words;
}

void out_bits_restore(FnCtx* c, uint64_t s) {
  if (c->out_words == 0 || s == 0) return;
  std::memcpy(out_bits_at(c, 0), out_bits_at(c, s), set_bytes(c));
}

void out_bits_swap(FnCtx* c, uint64_t s) {
  if (c->out_words == 0 || s == 0) return;
  uint64_t* a = out_bits_at(c, 0);
  uint64_t* b = out_bits_at(c, s);
  for (uint64_t i = 0; i < c->out_words; i++) {
    uint64_t t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

void out_bits_and_from(FnCtx* c, uint64_t s) {
  if (c->out_words == 0 || s == 0) return;
  uint64_t* a = out_bits_at(c, 0);
  const uint64_t* b = out_bits_at(c, s);
  // A slot stays assigned only if both paths assigned it: 0b011 and 0b110 leave 0b010.
  for (uint64_t i = 0; i < c->out_words; i++) a[i] &= b[i];
}

void out_bits_and_into(FnCtx* c, uint64_t s) {
  if (c->out_words == 0 || s == 0) return;
  const uint64_t* a = out_bits_at(c, 0);
  uint64_t* b = out_bits_at(c, s);
  // The current set is unchanged here; the saved entry can gather the intersection of several path
  // ends.
  for (uint64_t i = 0; i < c->out_words; i++) b[i] &= a[i];
}

int check_out_param_read(FnCtx* c, uint32_t index, uint32_t position) {
  int32_t slot = local_sym_at(c, index)->out_slot;
  // A negative slot marks an untracked local and must be tested first, before the cast and the bit
  // lookup.
  if (slot < 0 || out_bit_test(c, static_cast<uint32_t>(slot))) return 1;
  return error_text_token_text(c, mem::lit("`out` parameter `"), local_sym_at(c, index)->name,
                               mem::lit("` is read before it is assigned"), position);
}

int check_out_params_assigned(FnCtx* c, uint32_t position, bool at_function_end) {
  for (uint32_t slot = 0; slot < c->out_count; slot++) {
    if (out_bit_test(c, slot)) continue;
    // Maps the slot back to its local, whose symbol holds the name.
    uint32_t index = *mem::at<uint32_t>(c->out_params, slot);
    msg_begin(c);
    msg_text(c, mem::lit("`out` parameter `"));
    msg_token(c, local_sym_at(c, index)->name);
    if (at_function_end) {
      msg_text(c, mem::lit("` is not assigned on every path to the end of `"));
      msg_token(c, c->name_token);
      msg_text(c, mem::lit("`"));
    } else {
      msg_text(c, mem::lit("` is not assigned on every path to this `ret`"));
    }
    msg_end(c, position);
    return 0;
  }
  return 1;
}

// The caller begins and ends the message, so it can add a suffix such as "; its fields cannot be
// assigned".
void report_read_only(FnCtx* c, uint8_t kind, uint32_t index) {
  msg_text(c, kind == 1 ? mem::lit("loop variable `") : mem::lit("parameter `"));
  msg_token(c, local_sym_at(c, index)->name);
  msg_text(c, mem::lit("` is read-only"));
}

mem::Bytes fields_or_elements_word(bool in_record) {
  return in_record ? mem::lit("fields") : mem::lit("elements");
}

}  // namespace check
