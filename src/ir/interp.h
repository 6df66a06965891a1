// The IR interpreter's machine: its budget (InterpLimits), the outcome of a
// run (InterpResult, InterpFault), the machine record with its lazily loaded
// functions and their variable layout, and the checked memory every pointer
// of an interpreted program resolves through.
//
// An interpreted program never sees a host address. A pointer is a tagged
// word naming an object (a memory slot of a running frame, or a constant-data
// object) and a byte offset in it; every access resolves it against the
// machine's tables and ends the run with a fault code instead of touching
// memory it must not. The dispatch loop (ir/interp_run.cpp) calls the access
// functions below on every load and store, so the common paths are inline.
//
// Nothing here prints or stops the process: every problem is a fault code
// or a false result, and the caller decides what it means.
#pragma once

#include <cstdint>
#include <cstring>

#include "check/body_cache.h"
#include "check/fn_ctx.h"
#include "check/ir.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "sema/embed_cache.h"

namespace ir {

// The test-runtime hooks (ir/interp_memo.h); the machine only holds a pointer.
struct InterpHooks;

// What the run loop saw each opcode do, for the test that holds the traits
// column of the opcode table against behaviour. Set a machine's `trace` to
// one (caller-owned, zeroed) and every step is watched: the op's own value
// word is poisoned before it runs, the slot memory is copied into
// `snapshot` (when it fits) and compared after. Null for every other user.
struct InterpTrace {
  uint8_t* snapshot;           // caller-owned scratch of snapshot_bytes
  uint64_t snapshot_bytes;
  uint64_t executed[check::kIrOpcodeCount];
  // check::IrOpTrait bits seen: kOpYields (its value word was written),
  // kOpWritesMemory (slot memory changed), kOpEndsBlock (control went on
  // elsewhere than the next op of the same frame).
  uint16_t observed[check::kIrOpcodeCount];
  uint64_t unwatched;          // steps whose memory did not fit the snapshot
};

// ---------------------------------------------------------------------------
// Limits, faults and results.

// The budget of one machine, copied into it when it is opened.
struct InterpLimits {
  uint64_t steps;      // steps one run may take
  uint64_t job_steps;  // steps of all runs until the next reset; all ones = unlimited
  uint64_t memory;     // bytes of interpreter storage one run may hold (estimated)
  uint32_t depth;      // most frames at once, the top-level call included
  uint32_t cache;      // most call-memo entries; 0 turns the memo off
  uint32_t functions;  // most functions loaded into the machine
  uint32_t ops;        // most IR ops loaded, summed over the functions
  uint32_t nan_fault;  // 1: a NaN where the NaN rule looks ends the run with `nan`
};
static_assert(sizeof(InterpLimits) == 48);

// Compile-time evaluation of calls with constant arguments.
void interp_limits_ctfe(InterpLimits* out);
// The `eval` command (before its options change single fields).
void interp_limits_eval(InterpLimits* out);
// The examples runner: no memo, NaNs are plain bit patterns.
void interp_limits_tests(InterpLimits* out);

enum InterpFault : uint32_t {
#define INTERP_FAULT(name, code, text) kFault##name = code,
#include "ir/interp_faults.def"
};
inline constexpr uint32_t kInterpFaultCount = 18;
static_assert(kFaultNan == kInterpFaultCount - 1);

// The name of a fault code; "?" for codes beyond the table.
mem::Bytes interp_fault_name(uint32_t code);

// The outcome of one top-level call. With a fault, words, word0, word1 and
// bytes are 0; the counters keep what the run did up to the fault.
struct InterpResult {
  uint32_t fault;      // InterpFault
  uint32_t words;      // result words: 0, 1 or 2 (a slice: pointer, length)
  uint64_t word0;
  uint64_t word1;
  uint32_t bytes;      // 1: two words and word0 points into constant data
  uint32_t limit_hit;  // 1: the loader's function, op or constant-data limit stopped the run
  uint64_t steps;
  uint64_t calls;      // frames entered, the top-level call included
  uint64_t memo_hits;
  uint64_t max_depth;
};
static_assert(sizeof(InterpResult) == 64);

// ---------------------------------------------------------------------------
// Loaded functions and their variables.

// Index of an InterpFunction record in the machine.
using InterpFnIndex = uint32_t;

// Function-slot values of interp_function_slot: 0 not loaded yet, 1 the body
// does not check, n >= 2 record n - 2; -1 a loader limit or memory stopped
// the load.
inline constexpr int32_t kSlotNotLoaded = 0;
inline constexpr int32_t kSlotNoBody = 1;
inline constexpr int32_t kSlotFirstRecord = 2;
inline constexpr int32_t kSlotLimit = -1;

// One loaded function: where its parts lie in the machine's tables and what
// its frames need.
struct InterpFunction {
  uint32_t op_base;        // index of its op 0 in the loaded ops
  uint32_t op_count;       // op 0 included
  uint32_t var_base;       // index of its first InterpVar
  uint32_t var_count;
  uint32_t const_base;     // index of its first match constant
  uint32_t label_base;     // index of its first label entry
  uint32_t param_count;    // parameters of its declaration
  // First op executed: 1 + the param ops (never executed: arguments are
  // copied straight into the parameter words).
  uint32_t entry_op;
  uint32_t unsupported;    // 1: a call faults `unsupported`
  uint32_t function;       // its index in the declaration tables
  uint32_t word_var_words; // words of its variables kept in value words
  uint32_t memory_slots;   // its variables kept in memory slots
  uint32_t memory_words;   // 8-byte words of all its memory slots
  uint32_t param_words;    // argument words a call passes
  uint32_t width;          // 1: a call faults `width`
  // 1: a self-call of it found a path the recursion plan cannot read
  // (ir/interp_recur.h); its self-calls are not planned again.
  uint32_t recur_refused;
};
static_assert(sizeof(InterpFunction) == 64);

// Where a variable lives while its frame runs.
enum InterpVarKind : uint32_t {
  kVarWord = 0,       // in the frame's variable words
  kVarByAddress = 1,  // a parameter passed by address: its one word is a pointer to the data
  kVarMemory = 2,     // a memory slot
};

struct InterpVar {
  uint32_t kind;            // InterpVarKind
  uint32_t word_index;      // first word among the frame's variable words (kinds 0, 1)
  uint32_t memory_offset;   // byte offset in the frame's memory (kind 2)
  uint32_t size;            // size_of_type of its type
  uint32_t words;           // 8-byte words it takes
  uint32_t scope_position;  // frame-slot position of its declaration
  uint32_t slot_index;      // its slot among the frame's memory slots (kind 2)
  uint32_t range;           // 1: the counter or limit of a range loop
};
static_assert(sizeof(InterpVar) == 32);

// One active call of a run.
struct InterpFrame {
  uint32_t function;    // InterpFunction record index
  uint32_t slot_base;   // slot-table entries when the frame was entered
  uint32_t resume;      // entry op at entry; the op after its `call` while a callee runs
  uint32_t value_base;  // its first value word
  uint32_t arg_base;    // its first argument word on the argument stack
  uint32_t arg_words;
};
static_assert(sizeof(InterpFrame) == 24);

// ---------------------------------------------------------------------------
// Memory.

// Pointer word: bits 0-31 byte offset (all ones: poisoned), bits 32-62
// object number + 1, bit 63 constant data.
inline constexpr uint64_t kPtrOffsetMask = 0xFFFFFFFFull;
inline constexpr uint64_t kPtrPoisoned = 0xFFFFFFFFull;
inline constexpr uint64_t kPtrConstBit = 1ull << 63;
// Value tags: 0 a plain word, 1 a pointer word, kTagPointerGap the raw
// difference of two pointer words. The checker selects an address without a
// branch as ((p - q) & mask) + q, mask all ones or 0, for the lanes of a
// masked vector load or store; a gap is good for nothing else, so an access,
// a comparison or a result through one is a `pointer` fault.
inline constexpr uint8_t kTagPointerGap = 2;
// Untagged words up to this value used as addresses are `null`, above `memory`.
inline constexpr uint64_t kNullLimit = 0xFFFF;
// Slot-table entry: bits 0-31 offset in the slot bytes, 32-61 size, 62 dead.
inline constexpr uint64_t kSlotDead = 1ull << 62;
inline constexpr uint64_t kSlotSizeMask = (1ull << 30) - 1;
// Constant data of a machine, loaded functions and `eval` strings together.
inline constexpr uint64_t kConstDataLimit = 1048576;
// An object's size must stay below 2^30.
inline constexpr uint64_t kConstObjectLimit = (1ull << 30) - 1;

// The memory of one machine.
struct InterpMemory {
  mem::Buffer slot_bytes;     // u8: the memory slots of every frame of the run
  mem::Buffer shadow;         // u8: 1 per aligned 8-byte slot word holding a pointer
  mem::Buffer slots;          // u64: slot-table entries of the run
  mem::Buffer const_objects;  // u64: offset (bits 0-31) and size (32-61) per object
  mem::Buffer const_data;     // u8: at most kConstDataLimit bytes
};

// Two words and their tags: what a load gives and a store takes.
struct InterpValue {
  uint64_t word[2];
  uint8_t tag[2];
};

// Where a resolved access lands.
struct InterpLocation {
  uint8_t* host;         // the first byte
  uint64_t slot_offset;  // that byte's offset in the slot bytes (slot memory only)
  uint8_t constant;      // 1: constant data
};

// Makes the five tables; false when memory ran out (what was made stays for
// interp_memory_free).
bool interp_memory_init(InterpMemory* m);
// Releases the five tables (any of them may be unmade).
void interp_memory_free(InterpMemory* m);
// Empties the slot bytes, the shadow and the slot table (the end of a run).
inline void interp_memory_clear(InterpMemory* m) {
  m->slot_bytes.length = 0;
  m->shadow.length = 0;
  m->slots.length = 0;
}

// Pointer arithmetic: the offset moves by delta (wrapping); a result at or
// above 2^32, or a poisoned p, gives a poisoned pointer of the same object.
inline uint64_t interp_pointer_add(uint64_t p, uint64_t delta) {
  uint64_t offset = p & kPtrOffsetMask;
  if (offset == kPtrPoisoned) return p;
  uint64_t moved = offset + delta;
  if (moved > kPtrOffsetMask) moved = kPtrPoisoned;
  return (p & ~kPtrOffsetMask) | moved;
}

// Bytes a load or store of a ValueClass moves; 0 for classes without one.
inline uint64_t interp_access_size(uint8_t cls) {
  // Indexed by class 0..15: u8 i8 1, u16 i16 2, u32 i32 4, word 8, pair 16.
  static constexpr uint8_t kSizes[16] = {0, 1, 1, 2, 2, 4, 4, 8, 16, 0, 0, 0, 0, 0, 0, 0};
  return kSizes[cls & 15];
}

// Checks an access of `size` bytes through (p, tag) and finds its bytes; 0
// with the location, or the fault (memory, null, readonly, dangling, bounds).
inline uint32_t interp_resolve_pointer(const InterpMemory* m, uint64_t p, uint8_t tag, uint64_t size,
                                       bool write, InterpLocation* out) {
  if (tag == 0) return p > kNullLimit ? kFaultMemory : kFaultNull;
  if (tag == kTagPointerGap) return kFaultPointer;
  uint64_t offset = p & kPtrOffsetMask;
  uint64_t base, object_size;
  if (p & kPtrConstBit) {
    // Object number 0 wraps to an index no table reaches.
    uint64_t index = ((p >> 32) & 0x7FFFFFFFull) - 1;
    if (index >= m->const_objects.length) return kFaultMemory;
    if (write) return kFaultReadonly;
    uint64_t entry = mem::at<uint64_t>(m->const_objects, 0)[index];
    base = entry & kPtrOffsetMask;
    object_size = (entry >> 32) & kSlotSizeMask;
    if (size > object_size || offset > object_size - size) return kFaultBounds;
    out->host = m->const_data.region.base + base + offset;
    out->slot_offset = 0;
    out->constant = 1;
    return 0;
  }
  uint64_t number = p >> 32;
  if (number == 0 || number > m->slots.length) return kFaultMemory;
  uint64_t entry = mem::at<uint64_t>(m->slots, 0)[number - 1];
  if (entry & kSlotDead) return kFaultDangling;
  base = entry & kPtrOffsetMask;
  object_size = (entry >> 32) & kSlotSizeMask;
  if (size > object_size || offset > object_size - size) return kFaultBounds;
  out->host = m->slot_bytes.region.base + base + offset;
  out->slot_offset = base + offset;
  out->constant = 0;
  return 0;
}

// True when a shadow byte of the 8-byte words that bytes [at, at + n) of the
// slot bytes touch is set (n >= 1).
inline bool interp_shadow_any(const InterpMemory* m, uint64_t at, uint64_t n) {
  const uint8_t* shadow = m->shadow.region.base;
  for (uint64_t w = at >> 3, last = (at + n - 1) >> 3; w <= last; w++) {
    if (shadow[w]) return true;
  }
  return false;
}

// Loads a value of class `cls` through (p, tag): classes 1 to 7 zero-extended
// into word[0], a pair as two words. Tags come from the shadow for whole
// aligned words; a part of a stored pointer faults `pointer`.
inline uint32_t interp_load(const InterpMemory* m, uint64_t p, uint8_t tag, uint8_t cls, InterpValue* out) {
  uint64_t size = interp_access_size(cls);
  if (size == 0) return kFaultUnsupported;
  InterpLocation at;
  uint32_t fault = interp_resolve_pointer(m, p, tag, size, false, &at);
  if (fault != 0) return fault;
  out->tag[0] = 0;
  out->tag[1] = 0;
  if (!at.constant) {
    if (size >= 8 && (at.slot_offset & 7) == 0) {
      const uint8_t* shadow = m->shadow.region.base + (at.slot_offset >> 3);
      out->tag[0] = shadow[0];
      if (size == 16) out->tag[1] = shadow[1];
    } else if (interp_shadow_any(m, at.slot_offset, size)) {
      return kFaultPointer;
    }
  }
  out->word[1] = 0;
  switch (size) {
    case 1: out->word[0] = at.host[0]; break;
    case 2: { uint16_t v; std::memcpy(&v, at.host, 2); out->word[0] = v; break; }
    case 4: { uint32_t v; std::memcpy(&v, at.host, 4); out->word[0] = v; break; }
    case 8: std::memcpy(&out->word[0], at.host, 8); break;
    default: std::memcpy(out->word, at.host, 16); break;
  }
  return 0;
}

// Stores a value of class `cls` through (p, tag). Whole aligned words carry
// their tags into the shadow; a pointer stored unaligned faults `memory`,
// narrower `pointer`; overwriting part of a stored pointer faults `pointer`.
inline uint32_t interp_store(InterpMemory* m, uint64_t p, uint8_t tag, uint8_t cls, const InterpValue* v) {
  uint64_t size = interp_access_size(cls);
  if (size == 0) return kFaultUnsupported;
  InterpLocation at;
  uint32_t fault = interp_resolve_pointer(m, p, tag, size, true, &at);
  if (fault != 0) return fault;
  if (size >= 8 && (at.slot_offset & 7) == 0) {
    uint8_t* shadow = m->shadow.region.base + (at.slot_offset >> 3);
    shadow[0] = v->tag[0];
    if (size == 16) shadow[1] = v->tag[1];
  } else {
    uint8_t tagged = size == 16 ? static_cast<uint8_t>(v->tag[0] | v->tag[1]) : v->tag[0];
    if (tagged) return size >= 8 ? kFaultMemory : kFaultPointer;
    if (interp_shadow_any(m, at.slot_offset, size)) return kFaultPointer;
  }
  switch (size) {
    case 1: at.host[0] = static_cast<uint8_t>(v->word[0]); break;
    case 2: { uint16_t w = static_cast<uint16_t>(v->word[0]); std::memcpy(at.host, &w, 2); break; }
    case 4: { uint32_t w = static_cast<uint32_t>(v->word[0]); std::memcpy(at.host, &w, 4); break; }
    case 8: std::memcpy(at.host, &v->word[0], 8); break;
    default: std::memcpy(at.host, v->word, 16); break;
  }
  return 0;
}

// Copies n bytes from (source, source tag) to (destination, destination
// tag), carrying pointer tags of whole aligned words; the source's fault
// wins. Overlapping ranges copy as if through a buffer.
uint32_t interp_copy_memory(InterpMemory* m, uint64_t destination, uint8_t destination_tag, uint64_t source,
                            uint8_t source_tag, uint64_t n);

// Frame entry: appends 8 x words zero slot bytes and words zero shadow bytes
// and makes room for `slots` more slot entries. False when memory ran out
// (nothing appended).
bool interp_grow_slots(InterpMemory* m, uint64_t words, uint64_t slots);

// Frame return: the count slots from `first` die, and the slot bytes and the
// shadow are cut back to the first one's offset. The entries stay, dead.
void interp_kill_slots(InterpMemory* m, uint64_t first, uint64_t count);

// Registers a constant-data object over [offset, offset + size); its number
// with bit 31 set ((index + 1) | 0x80000000), or 0 when size is 2^30 or more
// or memory ran out.
uint32_t interp_const_data_add(InterpMemory* m, uint64_t offset, uint64_t size);

// The host bytes of the slice (p, n) when p names a constant-data object and
// the slice lies inside it; else false with an empty slice.
bool interp_const_slice(const InterpMemory* m, uint64_t p, uint64_t n, mem::Bytes* out);

// ---------------------------------------------------------------------------
// The machine.

// First capacities of the machine's tables (elements).
inline constexpr uint64_t kInterpFirstFunctions = 16;
inline constexpr uint64_t kInterpFirstOps = 256;
inline constexpr uint64_t kInterpFirstVars = 64;
inline constexpr uint64_t kInterpFirstConsts = 16;
inline constexpr uint64_t kInterpFirstLabels = 64;
inline constexpr uint64_t kInterpFirstValues = 256;
// The value tags are zeroed 32 at a time, so they carry 32 bytes of slack.
inline constexpr uint64_t kInterpTagSlack = 32;
inline constexpr uint64_t kInterpFirstArgs = 64;
inline constexpr uint64_t kInterpFirstFrames = 32;
inline constexpr uint64_t kInterpFirstMemo = 64;
inline constexpr uint64_t kInterpFirstLoaded = 16;
inline constexpr uint64_t kInterpFirstKept = 4096;
inline constexpr uint64_t kInterpFirstEmbedBytes = 256;
inline constexpr uint64_t kInterpFirstEmbedEntries = 16;
// Results of float ops kept by the machine (interp_fop): a direct-mapped
// table of this many entries of kFloatMemoWords u64 each.
inline constexpr uint64_t kFloatMemoEntries = 512;
inline constexpr uint64_t kFloatMemoWords = 5;
// The smallest memo: slots for 8 entries at half load.
inline constexpr uint64_t kInterpMinMemoSlots = 16;
// A frame's memory words must stay below this (2^29 words, 4 GiB).
inline constexpr uint64_t kInterpMaxMemoryWords = 1ull << 29;

struct InlineState;

struct InterpMachine {
  InterpLimits limits;
  mem::Buffer function_slots;  // u32 per program function (kSlot... values)
  mem::Buffer functions;       // InterpFunction
  mem::Buffer ops;             // check::IrOp of every loaded function, op 0 included
  mem::Buffer vars;            // InterpVar
  mem::Buffer consts;          // u64 match constants
  mem::Buffer labels;          // u32: the op position of each label, per function
  mem::Buffer values;          // u64 value words of the run's frames
  mem::Buffer value_tags;      // u8, parallel to values, plus kInterpTagSlack
  mem::Buffer args;            // u64 argument words pushed and not yet consumed
  mem::Buffer arg_tags;        // u8
  mem::Buffer frames;          // InterpFrame
  mem::Buffer memo_entries;    // u64 (ir/interp_memo.h)
  mem::Buffer memo_slots;      // u32, a power of two of them
  mem::Buffer loaded;          // u32: every function whose slot was set
  // Bodies kept past a reset (keep_bodies): u64 per program function, 0 not
  // kept, kKeptNoBody for a body that does not check, else the offset of its
  // record in `kept` + kKeptFirst.
  mem::Buffer kept_index;
  mem::Buffer kept;            // u8: KeptBody records and their arrays
  // Faults that outlast a reset (keep_bodies machines; ir/interp_memo.h):
  // u64 entries of a memo header, a steps word and the argument words, and
  // u32 slots of entry index + 1 with hash bits above it (0 empty), a power
  // of two of them kept at most half full.
  mem::Buffer lasting_entries;
  mem::Buffer lasting_slots;
  // u64 per frame of a run with lasting_on: the run's steps when the frame
  // was entered.
  mem::Buffer frame_steps;
  // Float results (kFloatMemoEntries entries): a key word (sub-op, format,
  // immediate and NaN check, with bit 63 set so a zero entry is empty), the
  // three operand words and the result. A float op is a pure function of
  // these, so the table outlives resets; a loop that repeats an op on the
  // same operands takes the result instead of the software arithmetic.
  mem::Buffer float_memo;
  mem::Arena arena;            // the nested FnCtx and the private CompileState
  InterpMemory memory;
  // The EmbedCache the machine makes when the private state has none.
  sema::EmbedCache embed;
  check::FnCtx* ctx;
  sema::CompileState* state;
  uint64_t job_steps_left;
  uint64_t loaded_ops;
  uint64_t memo_mask;
  uint32_t memo_count;
  uint32_t lasting_count;
  InterpHooks* hooks;
  // Null except in the traits test (InterpTrace above).
  InterpTrace* trace;
  // When set, every loaded function goes through the -O1 IR pipeline with
  // this inliner state (and the block-local common subexpressions) before
  // it runs (the tests that compare optimised IR
  // with the checker's); null for every other user. The caller frees it
  // before closing the machine.
  InlineState* optimizer;
  uint8_t own_embed;
  uint8_t open;
  // Set by compile-time evaluation, which resets its machine for every
  // function it folds: a callee checked once is not checked again after a
  // reset. Loading a kept body repeats every limit and table step of a fresh
  // load, so a run sees exactly what it would see after a fresh check.
  uint8_t keep_bodies;
  // Bodies the compile loop checked already (check/body_cache.h): a load
  // takes its body from there before checking it; null for other users.
  const check::BodyCache* bodies;
  // Set by compile-time evaluation for runs whose cost nobody reports: a
  // call below the top level that the lasting faults know ends the run at
  // once with its fault, and a run stopped by its step budget leaves
  // budget entries (ir/interp_memo.h).
  uint8_t lasting_on;
  // After a run that ended with a fault: the op of the top-level call's own
  // body at which it ended (the op it ran, or the call it was inside); 0
  // when the run ended before that body ran or was answered by the memo.
  uint32_t stop_op;
  // After a run: 1 when a call past the most frames at once (limits.depth)
  // ended it with the fault budget; 0 after any other end.
  uint8_t stop_depth;
  // 1: loop heads run as plain labels, never skipping iterations (the tests
  // that compare a run with and without the skip set it).
  uint8_t loop_skip_off;
  // The steps of all the loop iterations runs skipped (for the tests).
  uint64_t loop_skipped_steps;
  // 1: self-calls enter every level by running it, never skipping levels of
  // a recursion (the tests that compare a run with and without the skip).
  uint8_t recur_skip_off;
  // A self-call of function recur_quiet_fn made while a run's calls count
  // lies in (recur_quiet_from, recur_quiet_to] is not planned: the scan of
  // a call above it refused, and every level down to where it refused
  // would refuse alike. A later run that meets the same counts only loses
  // a skip.
  sema::FnIndex recur_quiet_fn;
  uint64_t recur_quiet_from;
  uint64_t recur_quiet_to;
  // The levels of recursions runs entered without running them (for the tests).
  uint64_t recur_skipped_levels;
  // u32 per function index: how many lasting faults name it. Made by the
  // first lasting store and kept as long as the lasting faults, so a call
  // entry or a recursion scan of a function with none asks nothing.
  mem::Buffer lasting_fn_counts;
};

// Tables that a machine keeping bodies fills across a whole compile loop
// (its ops, variables and kept records, the lasting faults, the evaluation's
// records) take 2 MiB pages where enough of them is sure to be written.
// Faulting in one 4 KiB page costs about as much as zeroing 100 to 200 KiB
// (10 to 20 us, against 150 to 200 us for a whole 2 MiB page, on the
// machines -O1 is timed on), so a 2 MiB page pays once this many of its
// bytes would otherwise be faulted in page by page.
inline constexpr uint64_t kHugeWorthBytes = uint64_t{64} << 10;

// Makes room for `room` elements of `elem` bytes in the empty Buffer b and
// keeps the region's 2 MiB pages to those that `sure` bytes written from its
// start fill at least kHugeWorthBytes of; when there are such pages, the
// room reaches at least to their end, so that the region is one of 2 MiB
// pages. False when memory ran out (b unchanged).
bool interp_reserve_table(mem::Buffer* b, uint64_t elem, uint64_t room, uint64_t sure);

inline constexpr uint64_t kKeptNoBody = 1;
inline constexpr uint64_t kKeptFirst = 2;

// Opens a zeroed machine on a private copy of `state` (-O0, no inlining) with
// a copy of `limits`. False when memory ran out; the caller then closes it.
bool interp_open(InterpMachine* m, sema::CompileState* state, const InterpLimits* limits);

// Releases everything the machine made (parts never made included) and
// marks it closed.
void interp_close(InterpMachine* m);

// Forgets every loaded function, the constant data and the memo, and
// restores the job steps; the private state and compile context stay.
void interp_reset(InterpMachine* m);

// The slot of function n (record + 2), loading it on first use; 1 when its
// body does not check (checked once until the next reset); -1 when a loader
// limit or memory stopped the load (the slot stays 0).
int32_t interp_function_slot(InterpMachine* m, uint32_t n);

// The loader itself: checks function n, copies its IR and lays out its
// variables. Record + 2, 1 for a body that does not check, -1 for a limit.
int32_t interp_load_function(InterpMachine* m, uint32_t n);

// A body kept past resets (keep_bodies), read where it lies: its ops (op 0
// included, in the machine's op table until the next load may move it), its
// label count and its first executed op.
struct InterpKeptView {
  const check::IrOp* ops;
  uint64_t op_count;
  uint64_t labels;
  uint32_t entry_op;
  // The op position of each of the `labels` labels (0 for one no op
  // defines), as the load found them.
  const uint32_t* label_ops;
};
// The kept body of function n; false when n has none (not loaded yet, kept
// bodies off, or a body that does not check). Loads nothing.
bool interp_kept_view(const InterpMachine* m, uint32_t n, InterpKeptView* out);
// For every op of the kept body of function n, the argument words a run of
// it may have read by the time that op has run: bit w stands for word w
// (words past 31 share bit 31). A run that ended at op i read no word
// outside the mask of i, so a call that differs only there ends alike.
// Appends op_count masks to the u32 Buffer `out`; false when n has no kept
// body or memory ran out (nothing appended then).
bool interp_kept_reads_by_op(const InterpMachine* m, uint32_t n, mem::Buffer* out);

// The memo slots a cache of `cache` entries gets: the smallest power of two
// that is at least 2 x cache and at least 16.
uint64_t interp_memo_slot_count(uint32_t cache);

// Appends the value area of a frame (n words) to the value words: the tags
// of the n words are zeroed 8 at a time (the slack keeps that inside the
// table); the words are not cleared. False when memory ran out.
bool interp_push_values(InterpMachine* m, uint64_t n);

// Frame entry of function f: grows the slot memory and appends f's slot
// entries, dead, after the entries in use (the new frame's slot base). False
// when memory ran out (nothing appended).
bool interp_enter_slots(InterpMachine* m, const InterpFunction* f);

// The pointer to memory slot `slot_index` of a frame with `slot_base`.
inline uint64_t interp_slot_pointer(uint32_t slot_base, uint32_t slot_index) {
  return (uint64_t{slot_base} + slot_index + 1) << 32;
}

// `var` of a memory variable: its slot comes alive.
inline void interp_slot_alive(InterpMemory* m, uint32_t slot_base, uint32_t slot_index) {
  mem::at<uint64_t>(m->slots, 0)[uint64_t{slot_base} + slot_index] &= ~kSlotDead;
}

// `scope m`: the slots of f's memory variables at scope position m or later die.
void interp_scope_end(InterpMachine* m, const InterpFunction* f, uint32_t slot_base, uint32_t position);

// `zerov` of a memory variable: zeros over its slot bytes and their shadow.
void interp_zero_slot(InterpMemory* m, uint32_t slot_base, const InterpVar* v);

// Appends text to the constant data as one object; its pointer word
// (offset 0), or 0 when the constant data would pass 1 MiB or memory ran out.
uint64_t interp_put_string(InterpMachine* m, mem::Bytes text);

// The constant-data bytes of a two-word result with its bytes flag; else
// false with an empty slice.
bool interp_result_bytes(const InterpMachine* m, const InterpResult* r, mem::Bytes* out);

// Typed views of the machine's tables.
inline InterpFunction* interp_function_at(const InterpMachine* m, InterpFnIndex i) {
  return mem::at<InterpFunction>(m->functions, i);
}
inline check::IrOp* interp_ops_of(const InterpMachine* m, const InterpFunction* f) {
  return mem::at<check::IrOp>(m->ops, f->op_base);
}
inline InterpVar* interp_vars_of(const InterpMachine* m, const InterpFunction* f) {
  return mem::at<InterpVar>(m->vars, f->var_base);
}
inline uint64_t* interp_consts_of(const InterpMachine* m, const InterpFunction* f) {
  return mem::at<uint64_t>(m->consts, f->const_base);
}
inline uint32_t* interp_labels_of(const InterpMachine* m, const InterpFunction* f) {
  return mem::at<uint32_t>(m->labels, f->label_base);
}

}  // namespace ir
