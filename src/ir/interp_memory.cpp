// The checked memory of an interpreter machine: its tables, copies between
// objects, the slots of frames from entry to return, and constant data.
#include "ir/interp.h"

#include <cstring>

namespace ir {

namespace {

// First capacities of the memory's tables.
constexpr uint64_t kFirstSlotBytes = 256;
// One shadow byte stands for one 8-byte word of slot_bytes and is non-zero when that word holds a
// pointer.
constexpr uint64_t kFirstShadow = 256;
constexpr uint64_t kFirstSlots = 16;
constexpr uint64_t kFirstObjects = 16;
constexpr uint64_t kFirstConstData = 256;

// An entry packs the slot's start in slot_bytes into the kPtrOffsetMask bits, its size from bit 32
// up, and the kSlotDead flag.
uint64_t* slot_entries(const InterpMemory* m) { return mem::at<uint64_t>(m->slots, 0); }

}  // namespace

bool interp_memory_init(InterpMemory* m) {
  return mem::buffer_init<uint8_t>(&m->slot_bytes, kFirstSlotBytes) &&
         mem::buffer_init<uint8_t>(&m->shadow, kFirstShadow) &&
         mem::buffer_init<uint64_t>(&m->slots, kFirstSlots) &&
         mem::buffer_init<uint64_t>(&m->const_objects, kFirstObjects) &&
         mem::buffer_init<uint8_t>(&m->const_data, kFirstConstData);
}

void interp_memory_free(InterpMemory* m) {
  mem::buffer_release(&m->slot_bytes);
  mem::buffer_release(&m->shadow);
  mem::buffer_release(&m->slots);
  mem::buffer_release(&m->const_objects);
  mem::buffer_release(&m->const_data);
}

// Every check comes before the first write, so a copy that faults leaves bytes and tags as they
// were. A bad source is reported ahead of a bad destination, and a zero-length copy still has both
// pointers resolved.
uint32_t interp_copy_memory(InterpMemory* m, uint64_t destination, uint8_t destination_tag, uint64_t source,
                            uint8_t source_tag, uint64_t n) {
  InterpLocation from, to;
  uint32_t fault = interp_resolve_pointer(m, source, source_tag, n, false, &from);
  if (fault != 0) return fault;
  fault = interp_resolve_pointer(m, destination, destination_tag, n, true, &to);
  if (fault != 0) return fault;
  if (n == 0) return 0;
  uint8_t* shadow = m->shadow.region.base;
  bool from_slots = !from.constant;
  if ((to.slot_offset & 7) == 0 && (from.slot_offset & 7) == 0) {
    // Whole words carry their tags; a trailing part word must hold no pointer
    // on either side, since only part of it moves.
    uint64_t w = n / 8;
    uint64_t to_word = to.slot_offset >> 3;
    uint64_t from_word = from.slot_offset >> 3;
    // With n = 20, w is 2: two tags move with their words, and word 2, of which only 4 bytes move,
    // must be untagged on both sides.
    if ((n & 7) != 0 && (shadow[to_word + w] || (from_slots && shadow[from_word + w]))) return kFaultPointer;
    if (w != 0) {
      if (from_slots) {
        std::memmove(shadow + to_word, shadow + from_word, w);
      } else {
        // Constant data has no shadow, so the destination's old tags are cleared; otherwise the
        // new plain bytes would still count as pointers.
        std::memset(shadow + to_word, 0, w);
      }
    }
  } else if (interp_shadow_any(m, to.slot_offset, n) || (from_slots && interp_shadow_any(m, from.slot_offset, n))) {
    return kFaultPointer;
  }
  std::memmove(to.host, from.host, n);
  return 0;
}

// Extends the bytes and the shadow, but only reserves the slot entries: interp_enter_slots appends
// those itself. On failure no length has changed.
bool interp_grow_slots(InterpMemory* m, uint64_t words, uint64_t slots) {
  if (words > UINT64_MAX / 8) return false;
  if (!mem::buffer_reserve<uint8_t>(&m->slot_bytes, 8 * words) || !mem::buffer_reserve<uint8_t>(&m->shadow, words) ||
      !mem::buffer_reserve<uint64_t>(&m->slots, slots)) {
    return false;
  }
  // The bytes may hold what a returned frame left there.
  std::memset(m->slot_bytes.region.base + m->slot_bytes.length, 0, 8 * words);
  std::memset(m->shadow.region.base + m->shadow.length, 0, words);
  m->slot_bytes.length += 8 * words;
  m->shadow.length += words;
  return true;
}

// Retires a frame's slots. The frame must be the topmost, because cutting the lengths back to its
// start drops everything above it. The entries themselves stay in the table, marked dead.
void interp_kill_slots(InterpMemory* m, uint64_t first, uint64_t count) {
  if (count == 0) return;
  uint64_t* entries = slot_entries(m);
  for (uint64_t i = first; i < first + count; i++) entries[i] |= kSlotDead;
  // The frame's first slot starts its memory: slots are laid out in order.
  uint64_t start = entries[first] & kPtrOffsetMask;
  m->slot_bytes.length = start;
  m->shadow.length = start / 8;
}

// Returns the object's number with bit 31 set, or 0 on failure. Numbers count from 1, since the
// length is read after the push: the first object gets 0x80000001.
uint32_t interp_const_data_add(InterpMemory* m, uint64_t offset, uint64_t size) {
  if (size > kConstObjectLimit || offset > kPtrOffsetMask) return 0;
  // The number must leave bit 31 free for the constant-data mark.
  if (m->const_objects.length + 1 > 0x7FFFFFFFull) return 0;
  if (!mem::push<uint64_t>(&m->const_objects, offset | (size << 32))) return 0;
  return static_cast<uint32_t>(m->const_objects.length) | 0x80000000u;
}

bool interp_const_slice(const InterpMemory* m, uint64_t p, uint64_t n, mem::Bytes* out) {
  *out = mem::Bytes{nullptr, 0};
  if ((p & kPtrConstBit) == 0) return false;
  // A number of 0 wraps to the largest index here and is turned away by the bound test below.
  uint64_t index = ((p >> 32) & 0x7FFFFFFFull) - 1;
  if (index >= m->const_objects.length) return false;
  uint64_t entry = *mem::at<uint64_t>(m->const_objects, index);
  uint64_t size = (entry >> 32) & kSlotSizeMask;
  uint64_t offset = p & kPtrOffsetMask;
  // Subtracting after the first test avoids the overflow that offset + n could have. For size 10,
  // offset 8 with n = 3 fails as 2 < 3, while offset 10 with n = 0 passes.
  if (offset > size || size - offset < n) return false;
  *out = mem::Bytes{m->const_data.region.base + (entry & kPtrOffsetMask) + offset, n};
  return true;
}

// ---------------------------------------------------------------------------
// Frames.

bool interp_push_values(InterpMachine* m, uint64_t n) {
  // Rounds up to whole steps: 70 words give 96 tags. The mask works only while kInterpTagSlack is
  // a power of two.
  uint64_t rounded = (n + kInterpTagSlack - 1) & ~(kInterpTagSlack - 1);
  if (rounded < n) return false;
  // Both tables have room at nearly every frame entry: the capacity tests
  // come first, without a call.
  mem::Buffer* values = &m->values;
  mem::Buffer* tag_table = &m->value_tags;
  if ((values->capacity - values->length < n && !mem::buffer_reserve<uint64_t>(values, n)) ||
      (tag_table->capacity - tag_table->length < rounded + kInterpTagSlack &&
       !mem::buffer_reserve<uint8_t>(tag_table, rounded + kInterpTagSlack))) {
    return false;
  }
  uint8_t* tags = m->value_tags.region.base + m->value_tags.length;
  // 32 tags per step, a pair of vector stores (a frame has some 70 value
  // words); the reserve above covers the rounded end.
  for (uint64_t i = 0; i < rounded; i += kInterpTagSlack) std::memset(tags + i, 0, kInterpTagSlack);
  // Only the tags were cleared; the value words keep whatever was there. Both lengths grow by n,
  // not by the rounded count, so a word and its tag share one index.
  m->values.length += n;
  m->value_tags.length += n;
  return true;
}

bool interp_enter_slots(InterpMachine* m, const InterpFunction* f) {
  if (f->memory_slots == 0) return true;
  InterpMemory* memory = &m->memory;
  // Taken before the growth, this is where the new frame's memory begins; each variable's
  // memory_offset is relative to it.
  uint64_t start = memory->slot_bytes.length;
  if (!interp_grow_slots(memory, f->memory_words, f->memory_slots)) return false;
  const InterpVar* vars = interp_vars_of(m, f);
  for (uint32_t i = 0; i < f->var_count; i++) {
    if (vars[i].kind != kVarMemory) continue;
    // Slots start out dead. With start 64, memory_offset 16 and size 12, the entry holds offset 80
    // and size 12.
    uint64_t entry = (start + vars[i].memory_offset) | ((uint64_t{vars[i].size} & kSlotSizeMask) << 32) | kSlotDead;
    // interp_grow_slots made room for every entry.
    *mem::at<uint64_t>(memory->slots, memory->slots.length) = entry;
    memory->slots.length += 1;
  }
  return true;
}

// Ends the scopes opened at or after position: with position 3, variables at 3 and 4 die and one
// at 2 lives on. Their bytes stay in place until interp_kill_slots cuts the frame's memory.
void interp_scope_end(InterpMachine* m, const InterpFunction* f, uint32_t slot_base, uint32_t position) {
  const InterpVar* vars = interp_vars_of(m, f);
  uint64_t* entries = slot_entries(&m->memory);
  for (uint32_t i = 0; i < f->var_count; i++) {
    if (vars[i].kind == kVarMemory && vars[i].scope_position >= position) {
      entries[uint64_t{slot_base} + vars[i].slot_index] |= kSlotDead;
    }
  }
}

// Clears whole words and their tags together, so no zeroed word still counts as a pointer. The
// entry's dead flag is neither tested nor changed.
void interp_zero_slot(InterpMemory* m, uint32_t slot_base, const InterpVar* v) {
  uint64_t offset = slot_entries(m)[uint64_t{slot_base} + v->slot_index] & kPtrOffsetMask;
  std::memset(m->slot_bytes.region.base + offset, 0, 8 * uint64_t{v->words});
  std::memset(m->shadow.region.base + offset / 8, 0, v->words);
}

// ---------------------------------------------------------------------------
// Constant data for `eval`.

uint64_t interp_put_string(InterpMachine* m, mem::Bytes text) {
  mem::Buffer* data = &m->memory.const_data;
  // Written as a subtraction so that a huge text.len cannot wrap; it relies on the length staying
  // within kConstDataLimit.
  if (text.len > kConstDataLimit - data->length) return 0;
  uint64_t offset = data->length;
  if (!mem::buffer_append(data, text.ptr, text.len)) return 0;
  uint32_t number = interp_const_data_add(&m->memory, offset, text.len);
  if (number == 0) {
    // Takes the appended bytes back, since no object refers to them.
    data->length = offset;
    return 0;
  }
  // The low half is the offset within the object, so this points at its first byte:
  // 0x8000000100000000 for the first object.
  return uint64_t{number} << 32;
}

// A two-word result is read as a pointer and a length, and interp_const_slice still checks both
// against the object's bounds.
bool interp_result_bytes(const InterpMachine* m, const InterpResult* r, mem::Bytes* out) {
  if (r->words != 2 || r->bytes == 0) {
    *out = mem::Bytes{nullptr, 0};
    return false;
  }
  return interp_const_slice(&m->memory, r->word0, r->word1, out);
}

}  // namespace ir
