// The normal form of a cost table, its hash and its error report.
#include "listing/cost_print.h"

#include "runtime/fmt.h"
#include "runtime/io.h"

namespace listing {

using mem::Bytes;
using mem::lit;

namespace {

void put(bufio::Writer* w, Bytes s) { bufio::write(w, s); }

void put_space_name(bufio::Writer* w, Bytes name) {
  put(w, lit(" "));
  put(w, name);
}

}  // namespace

// Walks the key space instead of the row numbers, so the output order comes from the keys and not
// from where a line stood in the text. Each printed profile probes 32 x 6 x 7 = 1344 row slots and
// 6 x 6 x 7 = 252 sequence keys.
void print_cost_table(bufio::Writer* w, const CostTable* t, CostName profile) {
  for (uint32_t p = 0; p < kCostProfileCount; p++) {
    // An undeclared profile is skipped even when it is asked for by index, so the output can be
    // empty.
    if (!t->declared[p] || (profile != kAllCostProfiles && profile != p)) continue;
    put(w, lit("profile "));
    put(w, cost_profile_name(p));
    cost_write_field(w, lit("issue="), t->issue[p]);
    cost_write_field(w, lit("mhz="), t->mhz[p]);
    cost_write_field(w, lit("regs="), t->regs[p]);
    put(w, lit("\n"));
    for (uint32_t op = 0; op < kCostOpCount; op++) {
      for (uint32_t e = 0; e < kCostElementCount; e++) {
        for (uint32_t f = 0; f < kCostFormCount; f++) {
          CostRowNumber row = cost_row(t, p, op, e, f);
          if (row != kNoCostRow) print_cost_row(w, t, row, p, op, e, f);
        }
      }
    }
    for (uint32_t name = 0; name < kCostSeqCount; name++) {
      for (uint32_t e = 0; e < kCostElementCount; e++) {
        for (uint32_t f = 0; f < kCostFormCount; f++) {
          CostSeqNumber seq = cost_seq_find(t, p, name, e, f);
          if (seq != kNoCostSeq) print_cost_seq(w, t, seq, p, name, e, f);
        }
      }
    }
  }
}

// The key words are printed from the arguments and the numbers from slot `row`, so the two must
// belong together. `row` must be a real number: kNoCostRow (65535) lies beyond the 1024-entry
// arrays.
void print_cost_row(bufio::Writer* w, const CostTable* t, CostRowNumber row, uint32_t profile, uint32_t op,
                    uint32_t element, uint32_t form) {
  put(w, cost_profile_name(profile));
  put_space_name(w, cost_op_name(op));
  put_space_name(w, cost_element_name(element));
  put_space_name(w, cost_form_name(form));
  cost_write_field(w, lit("lat="), t->lat[row]);
  cost_write_field(w, lit("rtp="), t->rtp[row]);
  // The class is written as a name, which cost_write_field cannot do as it prints decimals; the
  // leading space is therefore part of the literal.
  put(w, lit(" class="));
  put(w, cost_class_name(t->row_class[row]));
  cost_write_field(w, lit("uops="), t->uops[row]);
  cost_write_field(w, lit("bytes="), t->bytes[row]);
  cost_write_field(w, lit("lo="), t->lo[row]);
  cost_write_field(w, lit("hi="), t->hi[row]);
  cost_write_sources(w, t->sources[row]);
  put(w, lit("\n"));
}

void print_cost_seq(bufio::Writer* w, const CostTable* t, CostSeqNumber seq, uint32_t profile, uint32_t name,
                    uint32_t element, uint32_t form) {
  put(w, lit("seq "));
  put(w, cost_profile_name(profile));
  put_space_name(w, cost_seq_name(name));
  put_space_name(w, cost_element_name(element));
  put_space_name(w, cost_form_name(form));
  put(w, lit(" ="));
  for (uint32_t i = 0; i < t->seq_length[seq]; i++) {
    put_space_name(w, cost_op_name(t->seq_op[seq][i]));
    // The count follows the op without a space, since a space would split the element into two
    // words: a repeat of 3 gives "<op>*3".
    if (t->seq_repeat[seq][i] != 1) {
      put(w, lit("*"));
      cost_write_dec(w, t->seq_repeat[seq][i]);
    }
  }
  put(w, lit("\n"));
}

void print_cost_error(Bytes name, const CostError* err) {
  uint8_t digits[fmt::DEC_DIGITS];
  io::eprint(name);
  io::eprint(lit(":"));
  io::eprint(fmt::dec(err->line, digits));
  io::eprint(lit(": "));
  io::eprint(err->message);
  io::eprint(lit("\n"));
}

// Empty input returns the offset basis unchanged. XOR must come before the multiplication; the
// other order is FNV-1 and gives different hashes.
uint64_t fnv1a64(Bytes bytes) {
  uint64_t h = 0xcbf29ce484222325;
  for (uint64_t i = 0; i < bytes.len; i++) {
    h ^= bytes.ptr[i];
    h *= 0x100000001b3;
  }
  return h;
}

void cost_write_dec(bufio::Writer* w, uint64_t value) {
  uint8_t digits[fmt::DEC_DIGITS];
  put(w, fmt::dec(value, digits));
}

void cost_write_field(bufio::Writer* w, Bytes key, uint64_t value) {
  put(w, lit(" "));
  put(w, key);
  cost_write_dec(w, value);
}

void cost_write_hex16(bufio::Writer* w, uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  uint8_t text[16];
  // The shift runs from 60 down to 0, one hex digit per step, so leading zeros are kept: 0x1f
  // becomes fourteen zeros and "1f".
  for (uint32_t i = 0; i < 16; i++) text[i] = static_cast<uint8_t>(kDigits[(value >> (60 - 4 * i)) & 15]);
  put(w, Bytes{text, 16});
}

// Bits from kCostSourceCount up are ignored, and an empty set leaves a bare " src=". Rising bit
// order is the order cost_source_set demands when the text is read.
void cost_write_sources(bufio::Writer* w, uint16_t set) {
  put(w, lit(" src="));
  // Follows whether a name has been written, not the bit number, because the lowest set bit can be
  // any: bits 2 and 5 need a comma only before the second name.
  bool first = true;
  for (uint32_t bit = 0; bit < kCostSourceCount; bit++) {
    if ((set & (1u << bit)) == 0) continue;
    if (!first) put(w, lit(","));
    put(w, cost_source_name(bit));
    first = false;
  }
}

}  // namespace listing
