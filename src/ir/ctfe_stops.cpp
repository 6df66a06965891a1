// Which callees always stop at an import (see ctfe_stops.h): a walk over the
// control flow of each kept body, following the interpreter's own rules of
// which op goes where.
#include "ir/ctfe_stops.h"

#include <cstring>

#include "check/ir.h"
#include "ir/interp_memo.h"

namespace ir {

using check::IrOp;
using check::IrOpcode;

namespace {

// Program callees nested deeper than this below the walked function are not
// walked; the path counts as Unsure. The first stop at an import lies a few
// calls down (a print helper, its formatter, the write), far above this.
constexpr uint32_t kMaxDepth = 32;

// What one path learnt so far: a return was reached, a NaN may be raised.
struct Walk {
  bool returns;
  bool risky;
};

uint8_t* kind_at(CtfeStops* s, sema::FnIndex fn) { return mem::at<uint8_t>(s->kinds, fn); }

CtfeStop walk_function(CtfeStops* s, const InterpMachine* m, sema::FnIndex fn, uint32_t depth);

// A call of program function or import `callee` on a path: true when the
// path ends there (an import the interpreter refuses, a callee that always
// stops, a callee out of range).
bool call_ends_path(CtfeStops* s, const InterpMachine* m, sema::FnIndex callee, uint32_t depth, Walk* w) {
  if (callee >= m->state->decls.fns.count) return true;
  // A test-runtime hook answers the call in the interpreter; what it does is
  // not in any body.
  if (m->hooks != nullptr && interp_hook_kind(m->hooks, callee) != InterpHookKind::none) {
    w->risky = true;
    return false;
  }
  if (m->state->decls.fns.imported[callee]) return true;
  CtfeStop k = static_cast<CtfeStop>(*kind_at(s, callee));
  if (k == CtfeStop::Unknown) k = depth < kMaxDepth ? walk_function(s, m, callee, depth + 1) : CtfeStop::Unsure;
  switch (k) {
    case CtfeStop::Always: return true;
    case CtfeStop::MayReturn: return false;
    case CtfeStop::Unknown:
    case CtfeStop::Busy:
    case CtfeStop::Unsure:
      w->risky = true;
      return false;
  }
  return false;
}

// Walks the straight run of ops from `pos` until the path ends or joins one
// walked already; branch targets go on the work list. False when memory ran
// out.
bool walk_run(CtfeStops* s, const InterpMachine* m, const InterpKeptView* body, uint64_t seen_base, uint32_t pos,
              uint32_t depth, Walk* w) {
  const uint64_t count = body->op_count;
  const IrOp* ops = body->ops;
  uint8_t* seen = mem::at<uint8_t>(s->seen, seen_base);
  for (;;) {
    // Past the last op the interpreter faults; op 0 (a missing label's
    // target) is `none`, which faults too.
    if (pos >= count) return true;
    if (seen[pos] != 0) return true;
    seen[pos] = 1;
    const IrOp& op = ops[pos];
    pos += 1;
    switch (static_cast<IrOpcode>(op.opcode)) {
      case IrOpcode::Call:
        if (call_ends_path(s, m, op.imm, depth, w)) return true;
        // The callee's walk may have grown the buffers.
        seen = mem::at<uint8_t>(s->seen, seen_base);
        break;
      case IrOpcode::Fop:
        w->risky = true;
        break;
      case IrOpcode::Ret:
        if ((op.flags & check::kRetValue) != 0 && (op.flags & check::kRetFloat) != 0) w->risky = true;
        w->returns = true;
        return true;
      case IrOpcode::Jmp:
        pos = op.imm < body->labels ? body->label_ops[op.imm] : 0;
        break;
      case IrOpcode::Brf:
      case IrOpcode::Scbr:
      case IrOpcode::Jcc:
        if (!mem::buffer_push_u32(&s->work, op.imm < body->labels ? body->label_ops[op.imm] : 0)) return false;
        break;
      // Ops the interpreter faults on.
      case IrOpcode::None:
      case IrOpcode::Ud2:
      case IrOpcode::Vop:
      case IrOpcode::Bitc:
      case IrOpcode::Atom:
      case IrOpcode::Faddr:
      case IrOpcode::Calli:
        return true;
      case IrOpcode::Const:
      case IrOpcode::Ldv:
      case IrOpcode::Arg:
      case IrOpcode::Stv:
      case IrOpcode::Load:
      case IrOpcode::Store:
      case IrOpcode::Bin:
      case IrOpcode::Cmp:
      case IrOpcode::Addi:
      case IrOpcode::Elem:
      case IrOpcode::Label:
      case IrOpcode::Norm:
      case IrOpcode::Addrv:
      case IrOpcode::Hi:
      case IrOpcode::Rodata:
      case IrOpcode::Var:
      case IrOpcode::Scope:
      case IrOpcode::Un:
      case IrOpcode::Not1:
      case IrOpcode::Len2:
      case IrOpcode::Leni:
      case IrOpcode::Pdiff:
      case IrOpcode::Pstep:
      case IrOpcode::Join:
      case IrOpcode::Msubj:
      case IrOpcode::Meq:
      case IrOpcode::Mrng:
      case IrOpcode::Rinit:
      case IrOpcode::Rcmp:
      case IrOpcode::Rinc:
      case IrOpcode::Zerov:
      case IrOpcode::Copyv:
      case IrOpcode::Copy:
      case IrOpcode::Param:
      case IrOpcode::Subsl:
      case IrOpcode::Mksl:
      case IrOpcode::Rsv:
      case IrOpcode::Stash:
        break;
    }
  }
}

// The walk of fn's kept body, whose label positions the machine keeps. Its
// seen marks and work list sit at the end of the shared buffers while it
// runs, above those of the callers being walked, and are cut off again when
// it ends.
CtfeStop walk_function(CtfeStops* s, const InterpMachine* m, sema::FnIndex fn, uint32_t depth) {
  InterpKeptView body{};
  if (!interp_kept_view(m, fn, &body)) {
    *kind_at(s, fn) = static_cast<uint8_t>(CtfeStop::Unsure);
    return CtfeStop::Unsure;
  }
  *kind_at(s, fn) = static_cast<uint8_t>(CtfeStop::Busy);
  uint64_t seen_base = s->seen.length;
  uint64_t work_base = s->work.length;
  bool ok = mem::buffer_reserve<uint8_t>(&s->seen, body.op_count);
  Walk w{false, false};
  if (ok) {
    std::memset(mem::at<uint8_t>(s->seen, seen_base), 0, body.op_count);
    s->seen.length += body.op_count;
    ok = mem::buffer_push_u32(&s->work, body.entry_op);
  }
  while (ok && s->work.length > work_base) {
    s->work.length -= 1;
    uint32_t pos = *mem::at<uint32_t>(s->work, s->work.length);
    ok = walk_run(s, m, &body, seen_base, pos, depth, &w);
  }
  s->seen.length = seen_base;
  s->work.length = work_base;
  CtfeStop k = CtfeStop::Always;
  if (!ok || w.risky) k = CtfeStop::Unsure;
  else if (w.returns) k = CtfeStop::MayReturn;
  *kind_at(s, fn) = static_cast<uint8_t>(k);
  return k;
}

// Slots of the call index at first; it doubles at half load.
constexpr uint64_t kFirstIndexSlots = 1024;
// Read masks made room for at first, and the masks sure to be made per
// function of the program, which decide their 2 MiB pages (the generated
// 3 MiB program makes 23 per function).
constexpr uint64_t kFirstReads = 1024;
constexpr uint64_t kSureReadsPerFunction = 16;

// The first word of a call record: what the run met, the number of
// argument words and the callee. The key follows: the mask of argument
// words the run may have read, and the argument words with every word
// outside it 0. Then one word of what the run took (the steps of a fault
// or depth record, else 0).
enum CallKind : uint64_t { kImportCall = 0, kBudgetCall = 1, kFaultCall = 2, kDepthCall = 3 };
static_assert(kDepthCall + 1 == kCtfeCallKinds);

uint64_t call_head(CallKind kind, sema::FnIndex fn, uint32_t n) {
  return uint64_t{kind} << 48 | uint64_t{n} << 32 | fn;
}

sema::FnIndex head_fn(uint64_t head) { return static_cast<sema::FnIndex>(head); }

uint32_t head_words(uint64_t head) { return static_cast<uint32_t>(head >> 32) & 0xFFFFu; }

// Words of a whole record: the head, the mask, the argument words and the
// steps word.
uint64_t record_words(uint64_t head) { return 3 + uint64_t{head_words(head)}; }

constexpr uint64_t kCallHashFactor = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kKindShift = 48;

// The hash of a key (the mask and the masked argument words, 1 + n words)
// of the callee fn, without the kind: the four lookups of one call share it.
uint64_t key_hash(sema::FnIndex fn, uint32_t n, const uint64_t* key) {
  uint64_t h = call_head(kImportCall, fn, n) * kCallHashFactor;
  for (uint32_t i = 0; i <= n; i++) h = (h ^ key[i]) * kCallHashFactor;
  return h;
}

// The index hash of a record: its key's hash, the same for every kind, so
// that one probe sequence finds the records of all kinds of a key.
uint64_t call_hash(uint64_t key_hash) {
  uint64_t h = key_hash * kCallHashFactor;
  return h ^ (h >> 29);
}

bool call_matches(const CtfeStops* s, uint32_t record, uint64_t head, const uint64_t* key) {
  const uint64_t* r = mem::at<uint64_t>(s->calls, record);
  if (r[0] != head) return false;
  for (uint32_t i = 0; i <= head_words(head); i++) {
    if (r[1 + i] != key[i]) return false;
  }
  return true;
}

// The key of a call under `mask`: the mask, then each word it covers
// (words past 31 share bit 31), the others 0.
void make_key(uint32_t mask, const uint64_t* words, uint32_t n, uint64_t* key) {
  key[0] = mask;
  for (uint32_t i = 0; i < n; i++) key[1 + i] = (mask >> (i < 31 ? i : 31) & 1) != 0 ? words[i] : 0;
}

// The slot of the call, or of the empty slot where it would go; `hash` is
// key_hash of its key.
uint64_t find_slot(const CtfeStops* s, uint64_t head, const uint64_t* words, uint64_t hash) {
  uint64_t mask = s->index.length - 1;
  const uint32_t* slots = mem::at<uint32_t>(s->index, 0);
  for (uint64_t k = call_hash(hash) & mask;; k = (k + 1) & mask) {
    if (slots[k] == 0 || call_matches(s, slots[k] - 1, head, words)) return k;
  }
}

// Doubles the index where it lies and enters every record again: its old
// pages are rewritten rather than given back while a fresh region of twice
// the size is faulted in. The room the growth adds reads as zero.
bool grow_index(CtfeStops* s) {
  uint64_t old = s->index.length;
  if (!mem::buffer_reserve<uint32_t>(&s->index, old)) return false;
  std::memset(s->index.region.base, 0, old * sizeof(uint32_t));
  s->index.length = 2 * old;
  for (uint64_t at = 0; at < s->calls.length;) {
    const uint64_t* r = mem::at<uint64_t>(s->calls, at);
    uint64_t k = find_slot(s, r[0], r + 1, key_hash(head_fn(r[0]), head_words(r[0]), r + 1));
    *mem::at<uint32_t>(s->index, k) = static_cast<uint32_t>(at + 1);
    at += record_words(r[0]);
  }
  return true;
}

}  // namespace

namespace {

// Fills keys->known and keys->steps: the records of every kind of the
// call, tried under each mask the callee's records were made with, in the
// order they were noted; the first record of a kind is the one that counts.
void find_records(const CtfeStops* s, CtfeCallKeys* keys) {
  uint64_t head = call_head(kImportCall, keys->fn, keys->n);
  constexpr uint64_t kNoKind = (uint64_t{1} << kKindShift) - 1;
  uint64_t slot_mask = s->index.length - 1;
  const uint32_t* slots = mem::at<uint32_t>(s->index, 0);
  for (uint32_t j = 0; j < keys->count; j++) {
    const uint64_t* key = keys->key[j];
    for (uint64_t k = call_hash(keys->hash[j]) & slot_mask; slots[k] != 0; k = (k + 1) & slot_mask) {
      const uint64_t* r = mem::at<uint64_t>(s->calls, slots[k] - 1);
      if ((r[0] & kNoKind) != head) continue;
      uint32_t i = 0;
      while (i <= keys->n && r[1 + i] == key[i]) i++;
      if (i <= keys->n) continue;
      uint64_t kind = r[0] >> kKindShift;
      if (keys->known[kind] == 0) {
        keys->known[kind] = 1;
        keys->steps[kind] = r[2 + keys->n];
      }
    }
  }
}

// Enters the mask into the callee's list; false when the list is full.
bool note_mask(CtfeStops* s, sema::FnIndex fn, uint32_t mask) {
  uint64_t* masks = mem::at<uint64_t>(s->masks, uint64_t{fn} * kCtfeMasksPerCallee);
  uint64_t entry = uint64_t{1} << 32 | mask;
  for (uint32_t j = 0; j < kCtfeMasksPerCallee; j++) {
    if (masks[j] == entry) return true;
    if (masks[j] == 0) {
      masks[j] = entry;
      return true;
    }
  }
  return false;
}

bool call_known(CallKind kind, const CtfeCallKeys* keys) { return keys->known[kind] != 0; }

// A record of a kind that keeps the steps its run took, and those steps
// (0 when there is none).
bool stepped_call_known(CallKind kind, const CtfeCallKeys* keys, uint64_t* steps) {
  *steps = keys->steps[kind];
  return keys->known[kind] != 0;
}

void note_call(CtfeStops* s, CallKind kind, sema::FnIndex fn, const uint64_t* words, uint32_t n,
               uint64_t steps, uint32_t reads) {
  if (!s->made || s->call_count >= kMaxImportCalls || n > kCtfeMaxKeyWords || fn >= s->kinds.length) return;
  if (2 * (s->call_count + 1) > s->index.length && !grow_index(s)) return;
  if (!note_mask(s, fn, reads)) return;
  uint64_t head = call_head(kind, fn, n);
  uint64_t key[1 + kCtfeMaxKeyWords];
  make_key(reads, words, n, key);
  uint64_t k = find_slot(s, head, key, key_hash(fn, n, key));
  if (*mem::at<uint32_t>(s->index, k) != 0) return;
  // Record offsets must stay below 2^32 - 1: 2^20 records of at most 67
  // words are far below.
  uint64_t at = s->calls.length;
  uint64_t size = record_words(head);
  if (!mem::buffer_reserve<uint64_t>(&s->calls, size)) return;
  uint64_t* r = mem::at<uint64_t>(s->calls, at);
  r[0] = head;
  for (uint32_t i = 0; i <= n; i++) r[1 + i] = key[i];
  r[2 + n] = steps;
  s->calls.length += size;
  *mem::at<uint32_t>(s->index, k) = static_cast<uint32_t>(at + 1);
  s->call_count += 1;
}

}  // namespace

void ctfe_call_keys(const CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n, CtfeCallKeys* out) {
  out->fn = fn;
  out->n = n;
  out->count = 0;
  for (uint32_t kind = 0; kind < kCtfeCallKinds; kind++) {
    out->known[kind] = 0;
    out->steps[kind] = 0;
  }
  if (!s->made || s->call_count == 0 || n > kCtfeMaxKeyWords || fn >= s->kinds.length) return;
  const uint64_t* masks = mem::at<uint64_t>(s->masks, uint64_t{fn} * kCtfeMasksPerCallee);
  for (uint32_t j = 0; j < kCtfeMasksPerCallee && masks[j] != 0; j++) {
    make_key(static_cast<uint32_t>(masks[j]), words, n, out->key[j]);
    out->hash[j] = key_hash(fn, n, out->key[j]);
    out->count = j + 1;
  }
  find_records(s, out);
}

bool ctfe_import_call_known(const CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n) {
  CtfeCallKeys keys;
  ctfe_call_keys(s, fn, words, n, &keys);
  return ctfe_import_call_known(s, &keys);
}

bool ctfe_import_call_known(const CtfeStops*, const CtfeCallKeys* keys) { return call_known(kImportCall, keys); }

void ctfe_note_import_call(CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n, uint32_t reads) {
  note_call(s, kImportCall, fn, words, n, 0, reads);
}

bool ctfe_budget_call_known(const CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n) {
  CtfeCallKeys keys;
  ctfe_call_keys(s, fn, words, n, &keys);
  return ctfe_budget_call_known(s, &keys);
}

bool ctfe_budget_call_known(const CtfeStops*, const CtfeCallKeys* keys) { return call_known(kBudgetCall, keys); }

void ctfe_note_budget_call(CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n, uint32_t reads) {
  note_call(s, kBudgetCall, fn, words, n, 0, reads);
}

bool ctfe_fault_call_known(const CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n,
                           uint64_t* steps) {
  CtfeCallKeys keys;
  ctfe_call_keys(s, fn, words, n, &keys);
  return ctfe_fault_call_known(s, &keys, steps);
}

bool ctfe_fault_call_known(const CtfeStops*, const CtfeCallKeys* keys, uint64_t* steps) {
  return stepped_call_known(kFaultCall, keys, steps);
}

void ctfe_note_fault_call(CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n, uint64_t steps,
                          uint32_t reads) {
  note_call(s, kFaultCall, fn, words, n, steps, reads);
}

bool ctfe_depth_call_known(const CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n,
                           uint64_t* steps) {
  CtfeCallKeys keys;
  ctfe_call_keys(s, fn, words, n, &keys);
  return ctfe_depth_call_known(s, &keys, steps);
}

bool ctfe_depth_call_known(const CtfeStops*, const CtfeCallKeys* keys, uint64_t* steps) {
  return stepped_call_known(kDepthCall, keys, steps);
}

void ctfe_note_depth_call(CtfeStops* s, sema::FnIndex fn, const uint64_t* words, uint32_t n, uint64_t steps,
                          uint32_t reads) {
  note_call(s, kDepthCall, fn, words, n, steps, reads);
}

uint32_t ctfe_words_read_at(CtfeStops* s, const InterpMachine* m, sema::FnIndex fn, uint32_t at) {
  if (!s->made || at == 0 || fn >= s->kinds.length) return kCtfeAllWords;
  // Two words per callee: 1 + where its masks start in `reads`, and how many.
  uint64_t* known = mem::at<uint64_t>(s->reads_at, 2 * uint64_t{fn});
  if (known[0] == 0) {
    uint64_t start = s->reads.length;
    // A body not kept is looked at again next time.
    if (!interp_kept_reads_by_op(m, fn, &s->reads)) return kCtfeAllWords;
    known[0] = start + 1;
    known[1] = s->reads.length - start;
  }
  return at < known[1] ? *mem::at<uint32_t>(s->reads, known[0] - 1 + at) : kCtfeAllWords;
}

bool ctfe_fault_is_recorded(uint32_t fault) {
  switch (static_cast<InterpFault>(fault)) {
    case kFaultNone:
    case kFaultImport:
    case kFaultBudget:
    case kFaultEscape:
    case kFaultNan:
      return false;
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

bool ctfe_stops_init(CtfeStops* s, uint64_t functions) {
  if (s->made) return true;
  bool ok = mem::buffer_init<uint8_t>(&s->kinds, functions == 0 ? 1 : functions) &&
            mem::buffer_init<uint8_t>(&s->seen, 256) && mem::buffer_init<uint32_t>(&s->work, 64) &&
            mem::buffer_init<uint64_t>(&s->calls, 256) &&
            mem::buffer_init<uint32_t>(&s->index, kFirstIndexSlots) &&
            mem::buffer_init<uint64_t>(&s->masks, kCtfeMasksPerCallee * (functions == 0 ? 1 : functions)) &&
            mem::buffer_init<uint64_t>(&s->reads_at, 2 * (functions == 0 ? 1 : functions)) &&
            interp_reserve_table(&s->reads, sizeof(uint32_t), kFirstReads, functions * kSureReadsPerFunction * 4);
  if (!ok) {
    s->made = 1;
    ctfe_stops_free(s);
    return false;
  }
  std::memset(s->kinds.region.base, 0, functions);
  s->kinds.length = functions;
  std::memset(s->masks.region.base, 0, kCtfeMasksPerCallee * functions * sizeof(uint64_t));
  s->masks.length = kCtfeMasksPerCallee * functions;
  std::memset(s->reads_at.region.base, 0, 2 * functions * sizeof(uint64_t));
  s->reads_at.length = 2 * functions;
  std::memset(s->index.region.base, 0, kFirstIndexSlots * sizeof(uint32_t));
  s->index.length = kFirstIndexSlots;
  s->call_count = 0;
  s->made = 1;
  return true;
}

void ctfe_stops_free(CtfeStops* s) {
  if (!s->made) return;
  mem::buffer_release(&s->kinds);
  mem::buffer_release(&s->seen);
  mem::buffer_release(&s->work);
  mem::buffer_release(&s->calls);
  mem::buffer_release(&s->index);
  mem::buffer_release(&s->masks);
  mem::buffer_release(&s->reads_at);
  mem::buffer_release(&s->reads);
  s->made = 0;
}

CtfeStop ctfe_stop_known(const CtfeStops* s, sema::FnIndex fn) {
  if (!s->made || fn >= s->kinds.length) return CtfeStop::Unknown;
  return static_cast<CtfeStop>(*mem::at<uint8_t>(s->kinds, fn));
}

CtfeStop ctfe_stop_of(CtfeStops* s, const InterpMachine* m, sema::FnIndex fn) {
  if (!s->made || fn >= s->kinds.length) return CtfeStop::Unsure;
  CtfeStop k = ctfe_stop_known(s, fn);
  if (k != CtfeStop::Unknown) return k;
  return walk_function(s, m, fn, 0);
}

}  // namespace ir
