// The call memo and the test-runtime hooks of the interpreter.
#include "ir/interp_memo.h"

#include <cstring>

#include "ir/interp.h"

namespace ir {

namespace {

constexpr uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
// Slots hold a header index + 1 in 32 bits.
constexpr uint64_t kMemoMaxHeaderIndex = 0xFFFFFFFEull;
// Clearing entry by entry pays while there are fewer than slots / 16 of
// them (a probe costs about as much as zeroing 16 slots).
constexpr uint64_t kMemoClearProbeFactor = 16;

// The widths the sized note_result variants keep.
constexpr uint64_t kMask16 = 0xFFFF;
constexpr uint64_t kMask32 = 0xFFFFFFFF;
constexpr uint64_t kMask64 = ~uint64_t{0};

uint64_t fnv_word(uint64_t h, uint64_t w) { return (h ^ w) * kFnvPrime; }

bool any_tag(const uint8_t* tags, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) {
    if (tags[i]) return true;
  }
  return false;
}

// The argument words a hook call passes, by kind.
uint64_t hook_words(InterpHookKind kind) {
  switch (kind) {
#define INTERP_HOOK_KIND(name, number, words) \
  case InterpHookKind::name:                  \
    return words;
#include "ir/interp_hook_kinds.def"
#undef INTERP_HOOK_KIND
  }
  return 0;
}

// The value mask of a note_result call of `callee`.
uint64_t result_mask(const InterpHooks* hooks, sema::FnIndex callee) {
  if (callee == hooks->note_result16) return kMask16;
  if (callee == hooks->note_result32) return kMask32;
  return kMask64;
}

// `fault`: keeps the message (a slice into constant data) in the results'
// text and ends the run with `stop`.
uint32_t keep_fault_message(InterpMachine* m, const uint64_t* words, const uint8_t* tags) {
  if (tags[0] != 1 || tags[1] != 0) return kFaultUnsupported;
  mem::Bytes message{nullptr, 0};
  // Only a string literal lives as long as the results; a message built in
  // the program's memory would die with the run.
  if (!interp_const_slice(&m->memory, words[0], words[1], &message)) return kFaultEscape;
  InterpHooks* hooks = m->hooks;
  mem::Buffer* text = &hooks->results->text;
  uint64_t start = text->length;
  if (!mem::buffer_append(text, message.ptr, message.len)) return kFaultBudget;
  hooks->message_start = start;
  hooks->message_end = text->length;
  return kFaultStop;
}

// note_mask and the note_result kinds, which only the function the run
// started with reports through.
void note_example(InterpMachine* m, InterpHookKind kind, sema::FnIndex callee, const uint64_t* words) {
  InterpHooks* hooks = m->hooks;
  mem::Buffer* outcomes = &hooks->results->outcomes;
  // The runner sizes the table by its example count before the first run.
  if (hooks->example >= outcomes->length) return;
  ExampleOutcome* e = mem::at<ExampleOutcome>(*outcomes, hooks->example);
  switch (kind) {
    case InterpHookKind::note_mask:
      // Word 0 is the example number as the program knows it; the runner's
      // own index is the one that counts.
      e->mask = words[1];
      e->has_mask = 1;
      return;
    case InterpHookKind::note_result:
    case InterpHookKind::note_result_sized: {
      uint64_t mask = kind == InterpHookKind::note_result ? kMask64 : result_mask(hooks, callee);
      e->got = words[1] & mask;
      e->want = words[2] & mask;
      e->has_result = 1;
      return;
    }
    case InterpHookKind::none:
    case InterpHookKind::fault:
      return;
  }
}

}  // namespace

uint64_t interp_memo_hash(sema::FnIndex fn, uint64_t nargs, const uint64_t* args) {
  uint64_t h = fnv_word(kFnvOffsetBasis, fn);
  h = fnv_word(h, nargs);
  for (uint64_t i = 0; i < nargs; i++) h = fnv_word(h, args[i]);
  return h;
}

bool interp_memo_find(const InterpMachine* m, sema::FnIndex fn, uint64_t nargs, const uint64_t* args,
                      uint64_t* slot) {
  return interp_memo_find_hashed(m, fn, nargs, args, interp_memo_hash(fn, nargs, args), slot);
}

namespace {

// Inline in the store, which every return and every frame of a fault make:
// as a call of its own, with the slot handed back through memory, the probe
// was a measurable share of the store.
[[gnu::always_inline]] inline bool memo_probe(const InterpMachine* m, sema::FnIndex fn, uint64_t nargs,
                                              const uint64_t* args, uint64_t hash, uint64_t* slot) {
  const uint32_t* slots = mem::at<uint32_t>(m->memo_slots, 0);
  const uint64_t* entries = mem::at<uint64_t>(m->memo_entries, 0);
  uint64_t key = memo_key(fn, nargs);
  uint64_t i = hash & m->memo_mask;
  // At most half of the slots are ever used, so an empty one ends every probe.
  while (slots[i] != 0) {
    if (memo_entry_matches(entries + (slots[i] - 1), key, nargs, args)) {
      *slot = i;
      return true;
    }
    i = (i + 1) & m->memo_mask;
  }
  *slot = i;
  return false;
}

}  // namespace

bool interp_memo_find_hashed(const InterpMachine* m, sema::FnIndex fn, uint64_t nargs, const uint64_t* args,
                             uint64_t hash, uint64_t* slot) {
  return memo_probe(m, fn, nargs, args, hash, slot);
}

void interp_memo_store(InterpMachine* m, sema::FnIndex fn, uint64_t nargs, const uint64_t* args,
                       uint8_t fault, uint8_t words, uint64_t value) {
  if (m->memo_count >= m->limits.cache || nargs > kMemoMaxArgs) return;
  interp_memo_store_hashed(m, fn, nargs, args, interp_memo_hash(fn, nargs, args), fault, words, value);
}

void interp_memo_store_hashed(InterpMachine* m, sema::FnIndex fn, uint64_t nargs, const uint64_t* args,
                              uint64_t hash, uint8_t fault, uint8_t words, uint64_t value) {
  if (m->memo_count >= m->limits.cache || nargs > kMemoMaxArgs) return;
  uint64_t slot = 0;
  if (memo_probe(m, fn, nargs, args, hash, &slot)) return;
  uint64_t header_index = m->memo_entries.length;
  // A slot keeps header index + 1 in 32 bits; an entry beyond that could
  // not be found again, so the memo stops growing there.
  if (header_index > kMemoMaxHeaderIndex) return;
  uint64_t size = kMemoHeaderWords + nargs;
  if (m->memo_entries.capacity - m->memo_entries.length < size &&
      !mem::buffer_reserve<uint64_t>(&m->memo_entries, size)) {
    return;
  }
  uint64_t* entry = mem::at<uint64_t>(m->memo_entries, header_index);
  entry[0] = memo_header(fn, nargs, fault, words);
  entry[1] = value;
  entry[2] = 0;
  for (uint64_t i = 0; i < nargs; i++) entry[kMemoHeaderWords + i] = args[i];
  m->memo_entries.length += size;
  mem::at<uint32_t>(m->memo_slots, 0)[slot] = static_cast<uint32_t>(header_index + 1);
  m->memo_count += 1;
}

void interp_memo_clear_slots(InterpMachine* m) {
  uint32_t* slots = mem::at<uint32_t>(m->memo_slots, 0);
  // Compile-time evaluation resets its machine for every function, most
  // often after a few calls, and zeroing the whole table each time cost
  // more than the calls. An entry is found again in a few probes, since at
  // most half of the slots are used.
  if (m->memo_count * kMemoClearProbeFactor >= m->memo_slots.length) {
    std::memset(slots, 0, m->memo_slots.length * sizeof(uint32_t));
    return;
  }
  const uint64_t* entries = mem::at<uint64_t>(m->memo_entries, 0);
  for (uint64_t at = 0; at < m->memo_entries.length;) {
    uint64_t nargs = (entries[at] >> 32) & 0xff;
    sema::FnIndex fn = static_cast<sema::FnIndex>(entries[at]);
    uint64_t i = interp_memo_hash(fn, nargs, entries + at + kMemoHeaderWords) & m->memo_mask;
    // Slots cleared before may lie on the probe path: only the entry's own
    // index ends the walk.
    while (slots[i] != at + 1) i = (i + 1) & m->memo_mask;
    slots[i] = 0;
    at += kMemoHeaderWords + nargs;
  }
}

void interp_memo_fault(InterpMachine* m, uint32_t fault) {
  // A budget fault depends on the limits and the path that led to the call,
  // an escape on the caller; neither says anything about the arguments.
  if (m->limits.cache == 0 || fault == kFaultBudget || fault == kFaultEscape) return;
  const uint64_t* args = mem::at<uint64_t>(m->args, 0);
  const uint8_t* tags = mem::at<uint8_t>(m->arg_tags, 0);
  bool lasts = m->keep_bodies && interp_fault_lasts(fault);
  for (uint64_t k = m->frames.length; k > 0; k--) {
    const InterpFrame* frame = mem::at<InterpFrame>(m->frames, k - 1);
    // Every frame's arguments stay on the argument stack until it returns.
    if (frame->arg_words > kMemoMaxArgs || any_tag(tags + frame->arg_base, frame->arg_words)) continue;
    // A full memo stores nothing more; the lasting faults may still.
    if (m->memo_count >= m->limits.cache && !lasts) continue;
    const InterpFunction* f = interp_function_at(m, frame->function);
    const uint64_t* words = args + frame->arg_base;
    // The memo and the lasting faults key a call by the same hash: one for both.
    uint64_t hash = interp_memo_hash(f->function, frame->arg_words, words);
    interp_memo_store_hashed(m, f->function, frame->arg_words, words, hash, static_cast<uint8_t>(fault), 0, 0);
    if (lasts) interp_lasting_store_hashed(m, f->function, frame->arg_words, words, hash, fault, 0);
  }
}

bool interp_fault_lasts(uint32_t fault) {
  switch (static_cast<InterpFault>(fault)) {
    case kFaultNone:
    case kFaultBudget:
    case kFaultEscape:
    case kFaultNan:
      return false;
    case kFaultImport:
    case kFaultMemory:
    case kFaultPointer:
    case kFaultDivide:
    case kFaultTrap:
    case kFaultUnsupported:
    case kFaultCompile:
    case kFaultNull:
    case kFaultBounds:
    case kFaultDangling:
    case kFaultReadonly:
    case kFaultAddress:
    case kFaultWidth:
    case kFaultStop:
      return true;
  }
  return false;
}

namespace {

// Slots of the lasting faults at first; they double at half load.
constexpr uint64_t kLastingFirstSlots = 1024;
// Words of lasting entries reserved per function of the program when the
// first entry is made, and the words sure to be kept, which decide their
// 2 MiB pages (generated programs of 1 to 10 MiB keep 13 to 21).
constexpr uint64_t kLastingWordsPerFunction = 64;
constexpr uint64_t kLastingSureWordsPerFunction = 12;

// A lasting slot holds its entry's offset + 1 in the low bits and, above
// them, bits of the entry's hash. A large program keeps tens of thousands of
// lasting faults, megabytes of entries: most lookups are of calls not kept,
// and a probe that compared every entry on its path missed the cache at
// each. The hash bits turn away all but one in 2^7 of those without reading
// the entry. Offsets stay below 2^25: at most kLastingMaxFaults entries of
// 2 + kMemoMaxArgs words.
constexpr uint32_t kLastingOffsetBits = 25;
constexpr uint32_t kLastingOffsetMask = (1u << kLastingOffsetBits) - 1;
static_assert(kLastingMaxFaults * (2 + kMemoMaxArgs) < kLastingOffsetMask);

// The hash bits of a slot: the top ones, which no slot mask reaches.
uint32_t lasting_tag(uint64_t hash) { return static_cast<uint32_t>(hash >> (64 - (32 - kLastingOffsetBits))); }

uint32_t lasting_slot_word(uint64_t at, uint64_t hash) {
  return static_cast<uint32_t>(at + 1) | lasting_tag(hash) << kLastingOffsetBits;
}

// The entry offset of a slot that is not empty.
uint64_t lasting_entry_at(uint32_t slot) { return (slot & kLastingOffsetMask) - 1; }

// A lasting entry is its header, its steps word and the argument words.
bool lasting_matches(const uint64_t* entry, uint64_t key, uint64_t nargs, const uint64_t* args) {
  if ((entry[0] & kMemoKeyMask) != key) return false;
  for (uint64_t i = 0; i < nargs; i++) {
    if (entry[2 + i] != args[i]) return false;
  }
  return true;
}

// The slot of the entry for (fn, args), or the empty slot where it would go.
// Inline in its three callers (the lookup a call entry may make, the store,
// the grow), where it is most of the work: the call cost as much as a probe
// step or two.
[[gnu::always_inline]] inline uint64_t lasting_slot(const InterpMachine* m, uint64_t key, uint64_t nargs,
                                                    const uint64_t* args, uint64_t hash) {
  const uint32_t* slots = mem::at<uint32_t>(m->lasting_slots, 0);
  const uint64_t* entries = mem::at<uint64_t>(m->lasting_entries, 0);
  uint64_t mask = m->lasting_slots.length - 1;
  uint32_t tag = lasting_tag(hash);
  uint64_t i = hash & mask;
  while (slots[i] != 0 && ((slots[i] >> kLastingOffsetBits) != tag ||
                           !lasting_matches(entries + lasting_entry_at(slots[i]), key, nargs, args))) {
    i = (i + 1) & mask;
  }
  return i;
}

// Makes the tables, or doubles the slots and enters every entry again.
bool lasting_grow(InterpMachine* m) {
  mem::Buffer* table = &m->lasting_slots;
  uint64_t old = table->length;
  uint64_t slots = old == 0 ? kLastingFirstSlots : 2 * old;
  if (m->lasting_entries.region.base == nullptr) {
    // Room for a typical share per function of the program up front: the
    // entries are appended in order, so only the pages they reach are
    // touched, and a large program's entries are not first written to
    // ordinary pages and then copied into a region of 2 MiB pages when they
    // outgrow them.
    uint64_t words = m->function_slots.length * kLastingWordsPerFunction;
    uint64_t sure = m->function_slots.length * kLastingSureWordsPerFunction * sizeof(uint64_t);
    if (!interp_reserve_table(&m->lasting_entries, sizeof(uint64_t),
                              words < kLastingFirstSlots ? kLastingFirstSlots : words, sure)) {
      return false;
    }
  }
  // The table grows where it lies, and every entry is entered again: its
  // old pages are rewritten rather than given back while a fresh region of
  // twice the size is faulted in. The room the growth adds reads as zero.
  if (!mem::buffer_reserve<uint32_t>(table, slots - old)) return false;
  if (old != 0) std::memset(table->region.base, 0, old * sizeof(uint32_t));
  table->length = slots;
  const uint64_t* entries = mem::at<uint64_t>(m->lasting_entries, 0);
  for (uint64_t at = 0; at < m->lasting_entries.length;) {
    uint64_t nargs = (entries[at] >> 32) & 0xff;
    const uint64_t* args = entries + at + 2;
    uint64_t hash = interp_memo_hash(static_cast<sema::FnIndex>(entries[at]), nargs, args);
    uint64_t i = lasting_slot(m, entries[at] & kMemoKeyMask, nargs, args, hash);
    *mem::at<uint32_t>(*table, i) = lasting_slot_word(at, hash);
    at += 2 + nargs;
  }
  return true;
}

// Makes lasting_fn_counts reach function fn: at first one word per program
// function (a fresh region reads as zero, so only the pages a store writes
// are touched), past them as far as fn, zeroed. False when memory ran out.
bool lasting_counts_reach(InterpMachine* m, sema::FnIndex fn) {
  mem::Buffer* counts = &m->lasting_fn_counts;
  if (fn < counts->length) return true;
  uint64_t want = uint64_t{fn} + 1;
  if (counts->region.base == nullptr) {
    uint64_t n = m->function_slots.length > want ? m->function_slots.length : want;
    if (!mem::buffer_init<uint32_t>(counts, n)) return false;
    counts->length = n;
    return true;
  }
  if (!mem::buffer_reserve<uint32_t>(counts, want - counts->length)) return false;
  std::memset(mem::at<uint32_t>(*counts, counts->length), 0, (want - counts->length) * sizeof(uint32_t));
  counts->length = want;
  return true;
}

}  // namespace

bool interp_lasting_find(const InterpMachine* m, sema::FnIndex fn, uint64_t nargs, const uint64_t* args,
                         uint32_t* fault, uint64_t* steps) {
  if (m->lasting_count == 0 || nargs > kMemoMaxArgs) return false;
  return interp_lasting_find_hashed(m, fn, nargs, args, interp_memo_hash(fn, nargs, args), fault, steps);
}

bool interp_lasting_find_hashed(const InterpMachine* m, sema::FnIndex fn, uint64_t nargs, const uint64_t* args,
                                uint64_t hash, uint32_t* fault, uint64_t* steps) {
  if (m->lasting_count == 0 || nargs > kMemoMaxArgs) return false;
  uint64_t i = lasting_slot(m, memo_key(fn, nargs), nargs, args, hash);
  uint32_t entry = *mem::at<uint32_t>(m->lasting_slots, i);
  if (entry == 0) return false;
  const uint64_t* e = mem::at<uint64_t>(m->lasting_entries, lasting_entry_at(entry));
  *fault = memo_header_fault(e[0]);
  *steps = e[1];
  return true;
}

void interp_lasting_store(InterpMachine* m, sema::FnIndex fn, uint64_t nargs, const uint64_t* args,
                          uint32_t fault, uint64_t steps) {
  if (nargs > kMemoMaxArgs || m->lasting_count >= kLastingMaxFaults) return;
  interp_lasting_store_hashed(m, fn, nargs, args, interp_memo_hash(fn, nargs, args), fault, steps);
}

void interp_lasting_store_hashed(InterpMachine* m, sema::FnIndex fn, uint64_t nargs, const uint64_t* args,
                                 uint64_t hash, uint32_t fault, uint64_t steps) {
  if (nargs > kMemoMaxArgs || m->lasting_count >= kLastingMaxFaults) return;
  if (2 * (uint64_t{m->lasting_count} + 1) > m->lasting_slots.length && !lasting_grow(m)) return;
  uint64_t key = memo_key(fn, nargs);
  uint64_t i = lasting_slot(m, key, nargs, args, hash);
  uint32_t found = *mem::at<uint32_t>(m->lasting_slots, i);
  if (found != 0) {
    // A later budget stop may have seen the call run longer.
    uint64_t* e = mem::at<uint64_t>(m->lasting_entries, lasting_entry_at(found));
    if (fault == kFaultBudget && memo_header_fault(e[0]) == kFaultBudget && steps > e[1]) e[1] = steps;
    return;
  }
  uint64_t at = m->lasting_entries.length;
  if (!lasting_counts_reach(m, fn) || !mem::buffer_reserve<uint64_t>(&m->lasting_entries, 2 + nargs)) return;
  uint64_t* entry = mem::at<uint64_t>(m->lasting_entries, at);
  entry[0] = memo_header(fn, nargs, fault, 0);
  entry[1] = steps;
  for (uint64_t k = 0; k < nargs; k++) entry[2 + k] = args[k];
  m->lasting_entries.length += 2 + nargs;
  *mem::at<uint32_t>(m->lasting_slots, i) = lasting_slot_word(at, hash);
  m->lasting_count += 1;
  *mem::at<uint32_t>(m->lasting_fn_counts, fn) += 1;
}

void interp_lasting_budget(InterpMachine* m, uint64_t steps) {
  if (m->frame_steps.length < m->frames.length) return;
  const uint64_t* args = mem::at<uint64_t>(m->args, 0);
  const uint8_t* tags = mem::at<uint8_t>(m->arg_tags, 0);
  const uint64_t* entered = mem::at<uint64_t>(m->frame_steps, 0);
  for (uint64_t k = m->frames.length; k > 0; k--) {
    const InterpFrame* frame = mem::at<InterpFrame>(m->frames, k - 1);
    if (frame->arg_words > kMemoMaxArgs || any_tag(tags + frame->arg_base, frame->arg_words)) continue;
    const InterpFunction* f = interp_function_at(m, frame->function);
    interp_lasting_store(m, f->function, frame->arg_words, args + frame->arg_base, kFaultBudget,
                         steps - entered[k - 1]);
  }
}

InterpHookKind interp_hook_kind(const InterpHooks* hooks, sema::FnIndex callee) {
  if (hooks == nullptr) return InterpHookKind::none;
  if (callee == hooks->note_mask) return InterpHookKind::note_mask;
  if (callee == hooks->note_result) return InterpHookKind::note_result;
  if (callee == hooks->fault) return InterpHookKind::fault;
  if (callee == hooks->note_result16 || callee == hooks->note_result32 || callee == hooks->note_result64) {
    return InterpHookKind::note_result_sized;
  }
  return InterpHookKind::none;
}

uint32_t interp_call_hook(InterpMachine* m, InterpHookKind kind, sema::FnIndex callee, uint64_t nargs) {
  if (m->args.length < nargs) return kFaultUnsupported;
  uint64_t base = m->args.length - nargs;
  const uint64_t* words = mem::at<uint64_t>(m->args, base);
  const uint8_t* tags = mem::at<uint8_t>(m->arg_tags, base);
  // Popped now; the words stay readable until the next push.
  m->args.length = base;
  m->arg_tags.length = base;
  if (kind == InterpHookKind::none || nargs != hook_words(kind)) return kFaultUnsupported;
  if (kind == InterpHookKind::fault) return keep_fault_message(m, words, tags);
  if (any_tag(tags, nargs)) return kFaultUnsupported;
  if (m->frames.length > 1) return 0;
  note_example(m, kind, callee, words);
  return 0;
}

}  // namespace ir
