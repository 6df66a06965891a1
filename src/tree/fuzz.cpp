#include "tree/fuzz.h"

#include <cstring>

namespace tree {

namespace {

constexpr uint64_t kMultiplier = 0x2545F4914F6CDD1D;
constexpr uint64_t kSeedOffset = 0x9E3779B97F4A7C15;
// The fixed part of a node record: id, kind, flags, type index, four
// positions, text length, comment length and child count.
constexpr uint64_t kNodeRecordBytes = 38;
// A child entry: slot, access mode and child id.
constexpr uint64_t kChildEntryBytes = 6;
constexpr uint64_t kChildIdOffset = 2;
constexpr uint64_t kFuzzArrays = 8;

// A u32 field that would end past `len` reads as 0.
uint32_t read_u32(const uint8_t* bytes, uint64_t len, uint64_t at) {
  if (at > len || len - at < 4) return 0;
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A u32 field that would end past `len` is not written.
void write_u32(uint8_t* bytes, uint64_t len, uint64_t at, uint32_t v) {
  if (at > len || len - at < 4) return;
  bytes[at] = static_cast<uint8_t>(v);
  bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  bytes[at + 2] = static_cast<uint8_t>(v >> 16);
  bytes[at + 3] = static_cast<uint8_t>(v >> 24);
}

void push(uint32_t* array, uint64_t* count, uint64_t capacity, uint64_t offset) {
  if (*count < capacity) array[(*count)++] = static_cast<uint32_t>(offset);
}

bool fits(uint64_t at, uint64_t need, uint64_t len) { return at <= len && len - at >= need; }

// Boundary numbers of a u32 field; n is the variant's length.
uint32_t fuzz_interesting_u32(uint64_t* s, uint64_t n) {
  switch (fuzz_below(s, 12)) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 0xFFFFFFFF;
    case 4:
      return 0x7FFFFFFF;
    case 5:
      return 0x80000000;
    case 6:
      return static_cast<uint32_t>(n);
    case 7:
      return static_cast<uint32_t>(n + 1);
    case 8:
      return 0x40000000;
    case 9:
      return 0x1FFFFFFF;
    case 10:
      return static_cast<uint32_t>(fuzz_below(s, 64));
    default:
      return static_cast<uint32_t>(fuzz_next(s));
  }
}

// Half of the offsets fall in the first 512 bytes, where the header and the
// first records lie.
uint64_t fuzz_pick_offset(uint64_t* s, uint64_t n) {
  if (n == 0) return 0;
  uint64_t r = fuzz_below(s, 2);
  return r == 0 && n > 512 ? fuzz_below(s, 512) : fuzz_below(s, n);
}

uint8_t fuzz_random_char(uint64_t* s) {
  static constexpr char kChars[] = "abcxyz_AZ09+-*/<>=!&|^%.~:";
  static_assert(sizeof kChars == 27);
  return static_cast<uint8_t>(kChars[fuzz_below(s, 26)]);
}

uint64_t pick(uint64_t* s, const uint32_t* array, uint64_t count) { return array[fuzz_below(s, count)]; }

// One structural edit of the variant (out, len); each reads the variant,
// so it sees the edits before it.
void apply_edit(const FuzzIndex* x, uint8_t* out, uint64_t len, uint64_t* s) {
  switch (fuzz_below(s, 7)) {
    case 0:
      // A boundary number in a position.
      if (x->position_count > 0) {
        uint64_t p = pick(s, x->positions, x->position_count);
        write_u32(out, len, p, fuzz_interesting_u32(s, len));
      }
      return;
    case 1:
      // Flags the kind may not declare, or that exclude each other.
      if (x->flag_count > 0) {
        uint64_t p = pick(s, x->flags, x->flag_count);
        uint8_t v = static_cast<uint8_t>(fuzz_below(s, 8));
        if (p < len) out[p] = v;
      }
      return;
    case 2:
      // A character that may not fit the kind's payload.
      if (x->text_count > 0) {
        uint64_t t = fuzz_below(s, x->text_count);
        uint64_t n = x->text_lengths[t];
        if (n != 0) {
          uint64_t p = x->text_starts[t] + fuzz_below(s, n);
          uint8_t c = fuzz_random_char(s);
          if (p < len) out[p] = c;
        }
      }
      return;
    case 3:
      // A child reference to another node, or two children swapped.
      if (x->child_list_count > 0) {
        uint64_t l = fuzz_below(s, x->child_list_count);
        uint64_t start = x->child_starts[l];
        uint64_t c = x->child_counts[l];
        if (c == 1 && x->node_count > 0) {
          uint32_t id = read_u32(out, len, pick(s, x->node_starts, x->node_count));
          write_u32(out, len, start + kChildIdOffset, id);
        } else if (c >= 2) {
          uint64_t a = start + fuzz_below(s, c) * kChildEntryBytes + kChildIdOffset;
          uint64_t b = start + fuzz_below(s, c) * kChildEntryBytes + kChildIdOffset;
          uint32_t va = read_u32(out, len, a);
          uint32_t vb = read_u32(out, len, b);
          write_u32(out, len, a, vb);
          write_u32(out, len, b, va);
        }
      }
      return;
    case 4:
      // Another node's kind, which may not fit the slots or the text.
      if (x->kind_count >= 2) {
        uint64_t target = pick(s, x->kinds, x->kind_count);
        uint64_t source = pick(s, x->kinds, x->kind_count);
        if (target < len && source < len) out[target] = out[source];
      }
      return;
    case 5:
      // A duplicate id, or ids out of order.
      if (x->node_count >= 2) {
        uint64_t target = pick(s, x->node_starts, x->node_count);
        uint64_t source = pick(s, x->node_starts, x->node_count);
        write_u32(out, len, target, read_u32(out, len, source));
      }
      return;
    default:
      // Another text of the same length.
      if (x->text_count >= 2) {
        uint64_t i = fuzz_below(s, x->text_count);
        uint64_t k = fuzz_below(s, x->text_count);
        uint64_t n = x->text_lengths[i];
        if (n == x->text_lengths[k] && fits(x->text_starts[i], n, len) && fits(x->text_starts[k], n, len)) {
          std::memmove(out + x->text_starts[i], out + x->text_starts[k], n);
        }
      }
      return;
  }
}

// One byte-level operation on the variant (out, *len, capacity).
void apply_byte_operation(uint8_t* out, uint64_t* length, uint64_t capacity, uint64_t* s) {
  uint64_t len = *length;
  uint64_t o = fuzz_below(s, 10);
  uint64_t j = fuzz_pick_offset(s, len);
  switch (o) {
    case 0:
      if (len > 0) out[j] ^= static_cast<uint8_t>(1u << fuzz_below(s, 8));
      break;
    case 1:
      if (len > 0) out[j] = static_cast<uint8_t>(fuzz_next(s));
      break;
    case 2:
      if (len >= 4) write_u32(out, len, j + 4 > len ? len - 4 : j, fuzz_interesting_u32(s, len));
      break;
    case 3: {
      // Delete k bytes.
      uint64_t k = fuzz_below(s, 16) + 1;
      if (j + k <= len) {
        std::memmove(out + j, out + j + k, len - j - k);
        len -= k;
      }
      break;
    }
    case 4: {
      // Insert k random bytes.
      uint64_t k = fuzz_below(s, 16) + 1;
      if (len + k <= capacity) {
        std::memmove(out + j + k, out + j, len - j);
        for (uint64_t i = 0; i < k; i++) out[j + i] = static_cast<uint8_t>(fuzz_next(s));
        len += k;
      }
      break;
    }
    case 5: {
      // Duplicate k bytes from j at d.
      uint64_t k = fuzz_below(s, 64) + 1;
      if (j + k <= len && len + k <= capacity) {
        uint64_t d = fuzz_pick_offset(s, len);
        std::memmove(out + d + k, out + d, len - d);
        if (j >= d) j += k;
        len += k;
        for (uint64_t i = 0; i < k && j + i < len; i++) out[d + i] = out[j + i];
      }
      break;
    }
    case 6:
      // Swap two words.
      if (len >= 8) {
        uint64_t a = fuzz_below(s, len - 3);
        uint64_t b = fuzz_below(s, len - 3);
        for (uint64_t i = 0; i < 4; i++) {
          uint8_t t = out[a + i];
          out[a + i] = out[b + i];
          out[b + i] = t;
        }
      }
      break;
    case 7:
      if (len >= 2) len = fuzz_below(s, len - 1) + 1;
      break;
    case 8:
      // A small value (a length, count, kind or slot) changed.
      if (len > 0) {
        for (int tries = 0; tries < 64; tries++) {
          uint64_t c = fuzz_below(s, len);
          if (out[c] <= 63) {
            out[c] = static_cast<uint8_t>(fuzz_below(s, 64));
            break;
          }
        }
      }
      break;
    default:
      if (len > 8) {
        uint64_t p = fuzz_below(s, len);
        uint64_t k = fuzz_below(s, 8) + 1;
        if (p + k <= len) std::memset(out + p, 0, k);
      }
      break;
  }
  *length = len;
}

}  // namespace

void fuzz_rng_init(uint64_t* state, uint64_t seed) {
  uint64_t s = seed * kMultiplier + kSeedOffset;
  *state = s == 0 ? kMultiplier : s;
}

uint64_t fuzz_next(uint64_t* state) {
  uint64_t s = *state;
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  *state = s;
  return s * kMultiplier;
}

uint64_t fuzz_below(uint64_t* state, uint64_t n) { return n == 0 ? 0 : fuzz_next(state) % n; }

bool fuzz_index_stream(FuzzIndex* x, const uint8_t* bytes, uint64_t length) {
  // Offsets are u32: a longer input is indexed in its first 4 GiB only.
  uint64_t len = length < 0xFFFFFFFF ? length : 0xFFFFFFFF;
  uint64_t cap = len / 4 + 16;
  if (!mem::arena_init(&x->arena, kFuzzArrays * 4 * cap + 64)) return false;
  uint32_t* arrays[kFuzzArrays];
  for (uint64_t k = 0; k < kFuzzArrays; k++) {
    arrays[k] = reinterpret_cast<uint32_t*>(mem::alloc(&x->arena, 4 * cap, 4).ptr);
  }
  x->capacity = cap;
  x->positions = arrays[0];
  x->flags = arrays[1];
  x->text_starts = arrays[2];
  x->text_lengths = arrays[3];
  x->child_starts = arrays[4];
  x->child_counts = arrays[5];
  x->kinds = arrays[6];
  x->node_starts = arrays[7];
  // The walk stops where the next item does not fit; what it gathered
  // until then stays. Every step advances, so it ends by the stream's end.
  uint64_t kind_entries = read_u32(bytes, len, 6);
  uint64_t at = 10;
  for (uint64_t k = 0; k < kind_entries; k++) {
    if (!fits(at, 2, len)) return true;
    at += 2 + uint64_t{bytes[at + 1]};
  }
  uint64_t files = read_u32(bytes, len, at);
  uint64_t type_names = read_u32(bytes, len, at + 4);
  at += 8;
  for (uint64_t k = 0; k < type_names; k++) {
    if (!fits(at, 4, len)) return true;
    at += 4 + uint64_t{read_u32(bytes, len, at)};
  }
  for (uint64_t f = 0; f < files; f++) {
    if (!fits(at, 12, len)) return true;
    at += 4 + uint64_t{read_u32(bytes, len, at)};
    uint64_t nodes = read_u32(bytes, len, at + 4);
    at += 8;
    for (uint64_t n = 0; n < nodes; n++) {
      if (!fits(at, kNodeRecordBytes, len)) return true;
      push(x->node_starts, &x->node_count, cap, at);
      push(x->kinds, &x->kind_count, cap, at + 4);
      push(x->flags, &x->flag_count, cap, at + 5);
      for (uint64_t p = 10; p <= 22; p += 4) push(x->positions, &x->position_count, cap, at + p);
      uint64_t text = read_u32(bytes, len, at + 26);
      // Lengths are unchecked input: a text that runs past the end is
      // not an edit target.
      if (fits(at + 30, text, len) && x->text_count < cap) {
        x->text_starts[x->text_count] = static_cast<uint32_t>(at + 30);
        x->text_lengths[x->text_count++] = static_cast<uint32_t>(text);
      }
      at += 30 + text;
      if (!fits(at, 8, len)) return true;
      at += 4 + uint64_t{read_u32(bytes, len, at)};
      uint64_t children = read_u32(bytes, len, at);
      at += 4;
      if (fits(at, children * kChildEntryBytes, len) && x->child_list_count < cap) {
        x->child_starts[x->child_list_count] = static_cast<uint32_t>(at);
        x->child_counts[x->child_list_count++] = static_cast<uint32_t>(children);
      }
      at += children * kChildEntryBytes;
    }
  }
  return true;
}

void fuzz_index_free(FuzzIndex* x) {
  mem::release(&x->arena);
  *x = FuzzIndex{};
}

uint64_t fuzz_mutate_stream(const FuzzIndex* x, const uint8_t* input, uint64_t length, uint8_t* output,
                            uint64_t capacity, uint64_t* state) {
  uint64_t r = fuzz_below(state, 10);
  if (r < 4 || length < 64) return fuzz_mutate_bytes(input, length, output, capacity, state);
  uint64_t len = length < capacity ? length : capacity;
  std::memcpy(output, input, len);
  uint64_t edits = fuzz_below(state, 3) + 1;
  for (uint64_t e = 0; e < edits; e++) apply_edit(x, output, len, state);
  return len;
}

uint64_t fuzz_mutate_bytes(const uint8_t* input, uint64_t length, uint8_t* output, uint64_t capacity,
                           uint64_t* state) {
  uint64_t len = length < capacity ? length : capacity;
  if (len != 0) std::memcpy(output, input, len);
  uint64_t operations = fuzz_below(state, 4) + 1;
  for (uint64_t k = 0; k < operations; k++) apply_byte_operation(output, &len, capacity, state);
  return len;
}

}  // namespace tree
