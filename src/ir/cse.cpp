#include "ir/cse.h"

#include <cstddef>
#include <cstring>

#include "check/line_marks.h"
#include "ir/operands.h"
#include "ir/simplify.h"

namespace ir {

using check::IrFunc;
using check::IrIndex;
using check::IrOp;
using check::IrOpcode;

namespace {

// One entry of the value table: the block that made it (an entry of an
// earlier block counts as empty) and the op's new index.
struct Entry {
  uint32_t block;
  IrIndex op;
};
constexpr uint64_t kEntryWords = sizeof(Entry) / sizeof(uint32_t);
static_assert(kEntryWords == 2);

struct Cse {
  IrOp* ops;
  uint32_t* map;
  // Per variable: 1 when its reads may be shared.
  uint32_t* shareable;
  // Per variable: the new index of its last write (0: none yet); a read is
  // shared only with a read made after it.
  uint32_t* written_at;
  Entry* table;
  uint64_t mask;
  // The mask of the largest table the pass's words hold: twice as many
  // entries as ops of the whole function that may enter.
  uint64_t max_mask;
  uint64_t vars;
  // The first index at which the current block's ops could fill half the
  // table (each op makes one entry at most): an op there that makes an
  // entry grows the table first. It lies `reach` past the block's first op
  // (kNoGrowth: the table is the largest and never fills).
  uint64_t grow_at;
  uint64_t reach;
  uint32_t block;
  // The step bit of the ops that may enter (kStepMayShare or kStepAddress).
  uint32_t share;
};

bool is_op(const IrOp* op, IrOpcode k) { return op->opcode == static_cast<uint8_t>(k); }

bool same_fields(const IrOp* a, const IrOp* b) {
  return a->opcode == b->opcode && a->flags == b->flags && a->aux == b->aux && a->x == b->x && a->y == b->y &&
         a->z == b->z && a->imm == b->imm;
}

// The product of aux and x (read as the 64-bit word they make in the op)
// is mixed with y and z (read the same way) and with imm over the opcode
// and flags (the two bytes read as one 16-bit word), and the whole is
// multiplied once more. The table finds equal fields by comparison, so the
// hash only spreads them over the slots: two products spread them well
// enough, and a third cost more than the probes it saved.
static_assert(offsetof(IrOp, x) == offsetof(IrOp, aux) + 4 && offsetof(IrOp, z) == offsetof(IrOp, y) + 4);
static_assert(offsetof(IrOp, flags) == offsetof(IrOp, opcode) + 1);
uint64_t hash_of(const IrOp* op) {
  uint64_t a;
  uint64_t b;
  uint16_t kind;
  std::memcpy(&a, &op->aux, sizeof a);
  std::memcpy(&b, &op->y, sizeof b);
  std::memcpy(&kind, &op->opcode, sizeof kind);
  uint64_t c = uint64_t{op->imm} << 16 | kind;
  uint64_t h = (a * 0x9E3779B97F4A7C15ull ^ b ^ c) * 0xFF51AFD7ED558CCDull;
  return h ^ h >> 29;
}

// What the walk must look at for an op, by opcode, from the trait, purity
// and operand columns: one lookup per op instead of a test per column.
enum CseStep : uint32_t {
  // Bits 0 to 2: the variables it writes (var_writes_of).
  kStepEndsBlock = 8,
  kStepLabel = 16,
  // Pure, or a bin (whose division and remainder are not).
  kStepMayShare = 32,
  // A pure addrv: what is shared when only addresses are.
  kStepAddress = 64,
  kStepBin = 128,
  kStepLdv = 256,
  // x and y are operands (else they are cleared).
  kStepX = 512,
  kStepY = 1024,
  // Bits 16 to 23: the operand format byte (op_props_of), for renumbering.
  kStepPropsShift = 16,
};
constexpr uint32_t kStepWrites = kWritesVarAny;
using CseSteps = check::IrOpTable<uint32_t>;
constexpr CseSteps make_cse_steps() {
  CseSteps t{};
  for (uint32_t k = 0; k < check::kIrOpcodeCount; k++) {
    IrOpcode code = static_cast<IrOpcode>(k);
    uint32_t b = 0;
    uint16_t traits = check::kIrOpTraits[k];
    bool pure = pure_detail::kPureTable.pure[k];
    b |= var_writes_of(k);
    if ((traits & check::kOpEndsBlock) != 0) b |= kStepEndsBlock;
    if (code == IrOpcode::Label) b |= kStepLabel;
    if (pure || code == IrOpcode::Bin) b |= kStepMayShare;
    if (pure && code == IrOpcode::Addrv) b |= kStepAddress;
    if (code == IrOpcode::Bin) b |= kStepBin;
    if (code == IrOpcode::Ldv) b |= kStepLdv;
    if (k < check::kIrOpPropsCount && (check::kIrOpProps[k] & check::kPropX) != 0) b |= kStepX;
    if (k < check::kIrOpPropsCount && (check::kIrOpProps[k] & check::kPropY) != 0) b |= kStepY;
    b |= uint32_t{operands_detail::kPropsTable.props[k]} << kStepPropsShift;
    t[k] = b;
  }
  return t;
}
constexpr CseSteps kCseSteps = make_cse_steps();

// Whether an op whose step has the share bit of the walk may stand for a
// later equal one: a bin that divides may fault, a read that reloads on
// purpose (keep-previous) stays, and so does a read of a variable that
// memory writes or calls may change. An op followed by its hi word is
// never one.
[[gnu::always_inline]] inline bool candidate(const Cse* s, const IrOp* op, uint32_t step) {
  if ((step & kStepBin) != 0) {
    return op->flags != static_cast<uint8_t>(front::TokenKind::Slash) &&
           op->flags != static_cast<uint8_t>(front::TokenKind::Percent);
  }
  if ((step & kStepLdv) == 0) return true;
  return (op->flags & check::kFlagKeepPrevious) == 0 && op->imm < s->vars && s->shareable[op->imm] != 0;
}

// Notes the variables op, kept at new index at, writes.
[[gnu::always_inline]] inline void note_writes(Cse* s, const IrOp* op, uint32_t step, IrIndex at) {
  stamp_var_writes(op, step, s->written_at, s->vars, at);
}

uint64_t grown_mask(Cse s, const IrOp* op, IrIndex at);

// Past any op index, and small enough that an index plus it does not wrap.
constexpr uint64_t kNoGrowth = uint64_t{1} << 40;

// The table stays more than half empty, so that probes stay short and
// always meet a free entry: the ops of a block may fill half of it from
// its (mask / 2)th op on.
uint64_t reach_of(uint64_t mask, uint64_t max_mask) { return mask < max_mask ? mask / 2 : kNoGrowth; }

// The next block starts with the op written at new index `first`.
[[gnu::always_inline]] inline void next_block(Cse* s, uint64_t first) {
  s->block++;
  s->grow_at = first + s->reach;
}

// The earlier equal op of this block, or 0 after recording op (to be
// written at index at) as the first of its kind. An earlier read of a
// variable written since is replaced by this one: no later read can be
// shared with it.
[[gnu::always_inline]] inline IrIndex find_or_add(Cse* s, const IrOp* op, IrIndex at) {
  uint64_t h = hash_of(op) & s->mask;
  for (;; h = (h + 1) & s->mask) {
    Entry* e = &s->table[h];
    if (e->block != s->block) {
      if (at >= s->grow_at) [[unlikely]] {
        uint64_t first = s->grow_at - s->reach;
        s->mask = grown_mask(*s, op, at);
        s->reach = reach_of(s->mask, s->max_mask);
        s->grow_at = first + s->reach;
        return 0;
      }
      *e = Entry{s->block, at};
      return 0;
    }
    if (same_fields(&s->ops[e->op], op)) {
      if (is_op(op, IrOpcode::Ldv) && s->written_at[op->imm] > e->op) {
        e->op = at;
        return 0;
      }
      return e->op;
    }
  }
}


// Whether op r (written at index at, its step with the walk's share bit)
// is dropped for an earlier equal op of its block, which the map then
// sends it to. An op followed by its hi word is never shared; op r + 1 is
// still the original.
[[gnu::always_inline]] inline bool shares_earlier(Cse* s, const IrOp* ops, uint64_t count, uint64_t r, uint32_t step, IrIndex at) {
  const IrOp* op = &ops[at];
  if (!candidate(s, op, step) || (r + 1 < count && is_op(&ops[r + 1], IrOpcode::Hi))) return false;
  IrIndex earlier = find_or_add(s, op, at);
  if (earlier == 0) return false;
  s->map[r] = earlier;
  return true;
}

// Records op, at new index at, in the table of the current block: as a new
// entry, or over the entry of an equal op (a read of a variable written
// since).
void enter(const Cse* s, const IrOp* op, IrIndex at) {
  for (uint64_t h = hash_of(op) & s->mask;; h = (h + 1) & s->mask) {
    Entry* e = &s->table[h];
    if (e->block != s->block) {
      *e = Entry{s->block, at};
      return;
    }
    if (same_fields(&s->ops[e->op], op)) {
      e->op = at;
      return;
    }
  }
}

// The mask of the table doubled (up to the largest) until the current
// block's ops up to op, written at index at, fill less than half of it:
// the table is zeroed and takes the block's ops again, then op (found in
// none of them). The entries of earlier blocks count as empty anyway. The
// ops before index at are the block's ops at their new places, and at
// holds op: an op was entered when it was met unless it was no candidate
// or its hi word followed it, and the op that follows a kept op is its hi
// word exactly when the one that followed it was (a dropped op never has
// one). Of equal ops the block kept, the table held the last. Out of line
// and given a copy: most functions never grow their table, and the walk
// keeps its fields in registers.
[[gnu::noinline]] uint64_t grown_mask(Cse s, const IrOp* op, IrIndex at) {
  const uint64_t first = s.grow_at - s.reach;
  do {
    s.mask = 2 * s.mask + 1;
  } while (at >= first + reach_of(s.mask, s.max_mask));
  std::memset(static_cast<void*>(s.table), 0, (s.mask + 1) * sizeof(Entry));
  for (uint64_t j = first; j < at; j++) {
    const IrOp* kept = &s.ops[j];
    uint32_t step = kCseSteps[kept->opcode];
    if ((step & s.share) == 0 || !candidate(&s, kept, step) || is_op(kept + 1, IrOpcode::Hi)) continue;
    enter(&s, kept, static_cast<IrIndex>(j));
  }
  enter(&s, op, at);
  return s.mask;
}


// The first walk's counts, by opcode, as four fields of one word, so that
// an op costs one lookup and one add: ops that may enter the table (pure,
// or a bin, whose division and remainder are not), addrv ops, ops with no
// row in the operand table, and jmps. A field holds 2^16 - 1 ops; the walk
// adds them up in runs shorter than that.
constexpr uint32_t kCountShift = 16;
constexpr uint64_t kCountField = (uint64_t{1} << kCountShift) - 1;
constexpr uint64_t kCountRun = kCountField;
using CseCounts = check::IrOpTable<uint64_t>;
constexpr CseCounts make_cse_counts() {
  CseCounts t{};
  for (uint32_t k = 0; k < 256; k++) {
    uint64_t b = 0;
    if (pure_detail::kPureTable.pure[k] || k == static_cast<uint32_t>(IrOpcode::Bin)) b += 1;
    if (k == static_cast<uint32_t>(IrOpcode::Addrv)) b += uint64_t{1} << kCountShift;
    if (k >= check::kIrOpPropsCount) b += uint64_t{1} << (2 * kCountShift);
    if (k == static_cast<uint32_t>(IrOpcode::Jmp)) b += uint64_t{1} << (3 * kCountShift);
    t[k] = b;
  }
  return t;
}
constexpr CseCounts kCseCounts = make_cse_counts();

// The table's first size: 1 KiB of entries, for blocks of up to 63 ops.
constexpr uint64_t kFirstEntries = 128;
// The pass never drops a jmp, so the jmps it counts are those it leaves.
constexpr uint32_t kJmpStep = kCseSteps[static_cast<uint32_t>(IrOpcode::Jmp)];
static_assert((kJmpStep & (kStepMayShare | kStepAddress)) == 0);

}  // namespace

namespace {

// `clean`: every op's non-operand x and y, use count and spare word are 0
// already (the simplifier rewrote the IR last), so none is cleared again.
uint32_t local_cse(check::FnCtx* ctx, bool addresses_only, bool clean, bool* may_loop) {
  IrFunc* f = ctx->ir;
  uint64_t count = f->count;
  // Opcodes 48 and up have no row in the operand table, so their operands
  // could not be renumbered. Only pure ops (addrv when only addresses are
  // shared) ever enter the table; the count bounds them, counting every
  // bin (a table larger than needed finds the same ops: an equal op of the
  // block is met before any free slot).
  uint64_t pure = 0;
  uint64_t addresses = 0;
  uint64_t jumps = 0;
  *may_loop = false;
  for (uint64_t i = 1; i < count;) {
    uint64_t end = count - i > kCountRun ? i + kCountRun : count;
    uint64_t fields = 0;
    const IrOp* ops = f->ops;
    // Four ops a step, in two sums: one loop test for four lookups.
    uint64_t other = 0;
    for (; i + 4 <= end; i += 4) {
      fields += kCseCounts[ops[i].opcode] + kCseCounts[ops[i + 1].opcode];
      other += kCseCounts[ops[i + 2].opcode] + kCseCounts[ops[i + 3].opcode];
    }
    for (; i < end; i++) fields += kCseCounts[ops[i].opcode];
    fields += other;
    if (((fields >> (2 * kCountShift)) & kCountField) != 0) return 0;
    pure += fields & kCountField;
    addresses += (fields >> kCountShift) & kCountField;
    jumps += fields >> (3 * kCountShift);
  }
  *may_loop = jumps != 0;
  if (addresses_only) pure = addresses;
  if (pure < 2) return 0;
  uint64_t vars = check::ir_var_count(f);
  // Room for at least twice as many entries as ops that may enter: a probe
  // always meets an entry of an earlier block before the table is full.
  // Only the entries of one block are live at a time, and most blocks are
  // short: the table starts at kFirstEntries and grows when a block fills
  // half of it, so that a function with many blocks zeroes a small table
  // instead of one sized for all its ops.
  uint64_t entries = 16;
  while (entries < 2 * (pure + 1)) entries *= 2;
  const uint64_t first_entries = entries < kFirstEntries ? entries : kFirstEntries;
  // The last writes and the table's first entries start zero; the map
  // (operands always refer to earlier ops) and the shareable marks are
  // written before they are read.
  uint64_t zeroed = (vars + 1) + kEntryWords * first_entries;
  uint64_t table_end = (vars + 1) + kEntryWords * entries;
  uint64_t n = table_end + (count + 1) + (vars + 1);
  uint32_t* base = ir_pass_scratch_from(ctx, n, zeroed);
  if (base == nullptr) {
    ctx->st->out_of_memory = 1;
    return 0;
  }
  Cse s{};
  s.ops = f->ops;
  s.written_at = base;
  s.table = reinterpret_cast<Entry*>(base + (vars + 1));
  s.map = base + table_end;
  s.map[0] = 0;
  s.shareable = base + table_end + (count + 1);
  s.mask = first_entries - 1;
  s.max_mask = entries - 1;
  s.vars = vars;
  s.block = 1;
  s.reach = reach_of(s.mask, s.max_mask);
  s.grow_at = 1 + s.reach;
  const uint32_t share = addresses_only ? kStepAddress : kStepMayShare;
  s.share = share;
  // Only reads (never shared when only addresses are) ask whether their
  // variable is shareable. The walk for addrvs ends at the last one: the
  // first walk counted them.
  if (!addresses_only) {
    for (uint64_t v = 0; v < vars; v++) s.shareable[v] = check::ir_var(f, v)->by_address ? 0 : 1;
    uint64_t left = addresses;
    for (uint64_t i = 1; left != 0; i++) {
      const IrOp* op = &f->ops[i];
      if (!is_op(op, IrOpcode::Addrv)) continue;
      left--;
      if (op->imm < vars) s.shareable[op->imm] = 0;
    }
  }
  IrOp* ops = f->ops;
  // A label starts a block and an op that ends one is the last of its
  // block: either way the ops after it are in the next block (neither kind
  // enters the table nor writes a variable).
  constexpr uint32_t kStepNextBlock = kStepLabel | kStepEndsBlock;
  // Until an op is dropped every op stays where it is and the map is the
  // identity: only the fields that are not operands are cleared.
  uint64_t r = 1;
  if (clean) {
    for (; r < count; r++) {
      const IrOp* cur = &ops[r];
      uint32_t step = kCseSteps[cur->opcode];
      if ((step & share) != 0 && shares_earlier(&s, ops, count, r, step, static_cast<IrIndex>(r))) break;
      if ((step & kStepWrites) != 0) note_writes(&s, cur, step, static_cast<IrIndex>(r));
      s.map[r] = static_cast<uint32_t>(r);
      if ((step & kStepNextBlock) != 0) next_block(&s, r + 1);
    }
  } else {
    for (; r < count; r++) {
      IrOp* cur = &ops[r];
      uint32_t step = kCseSteps[cur->opcode];
      if ((step & kStepX) == 0) cur->x = 0;
      if ((step & kStepY) == 0) cur->y = 0;
      if ((step & share) != 0 && shares_earlier(&s, ops, count, r, step, static_cast<IrIndex>(r))) break;
      if ((step & kStepWrites) != 0) note_writes(&s, cur, step, static_cast<IrIndex>(r));
      s.map[r] = static_cast<uint32_t>(r);
      if ((step & kStepNextBlock) != 0) next_block(&s, r + 1);
    }
  }
  // Op r, if any, was the first dropped: its slot is the first written from
  // here on, and every op written there or later is cleared as it is
  // written.
  const uint64_t cleared_from = r;
  uint64_t w = r;
  uint32_t dropped = r < count ? 1 : 0;
  for (r++; r < count; r++) {
    // The op is renumbered where it lands: slot w is free (w never passes
    // r), and a dropped op leaves it free for the next.
    IrOp* cur = &ops[w];
    *cur = ops[r];
    uint32_t step = kCseSteps[cur->opcode];
    if (clean) {
      // An x or y that is no operand is 0, which map[0] keeps.
      cur->x = s.map[cur->x];
      cur->y = s.map[cur->y];
      const uint8_t p = static_cast<uint8_t>(step >> kStepPropsShift);
      if ((p & kPropRare) != 0) {
        if (p & check::kPropZ) cur->z = s.map[cur->z];
        if (p & check::kPropAuxOp) cur->aux = s.map[cur->aux];
        if (p & check::kPropImmOp) cur->imm = s.map[cur->imm];
      }
    } else {
      renumber_op_as(cur, static_cast<uint8_t>(step >> kStepPropsShift), s.map);
      cur->uses = 0;
      cur->spare = 0;
    }
    // shares_earlier looks at op r + 1, which is still the original.
    if ((step & share) != 0 && shares_earlier(&s, ops, count, r, step, static_cast<IrIndex>(w))) {
      dropped++;
      continue;
    }
    if ((step & kStepWrites) != 0) note_writes(&s, cur, step, static_cast<IrIndex>(w));
    s.map[r] = static_cast<uint32_t>(w);
    w++;
    if ((step & kStepNextBlock) != 0) next_block(&s, w);
  }
  // Listing marks move with their ops, as in the simplifier. An op was kept
  // when the map sends it to the next free slot; a dropped one goes to an
  // earlier op.
  if (ctx->st->options.listing_marks != 0) {
    check::line_map_begin(ctx, static_cast<uint32_t>(count));
    uint32_t at = 1;
    for (uint64_t k = 1; k < count; k++) {
      check::line_map_extend(ctx, static_cast<uint32_t>(k), at);
      if (s.map[k] == at) at++;
    }
    check::line_map_extend(ctx, static_cast<uint32_t>(count), static_cast<uint32_t>(w));
    check::line_map_apply(ctx);
  }
  if (dropped == 0) return 0;
  f->count = w;
  if (clean) return dropped;
  for (uint64_t i = 1; i < cleared_from; i++) {
    f->ops[i].uses = 0;
    f->ops[i].spare = 0;
  }
  return dropped;
}

}  // namespace

uint32_t ir_local_cse(check::FnCtx* ctx) {
  bool may_loop;
  return local_cse(ctx, false, false, &may_loop);
}

uint32_t ir_local_cse_noting_loops(check::FnCtx* ctx, bool* may_loop) {
  return local_cse(ctx, false, false, may_loop);
}

uint32_t ir_local_cse_on_clean_ir(check::FnCtx* ctx, bool* may_loop) { return local_cse(ctx, false, true, may_loop); }

uint32_t ir_share_addresses(check::FnCtx* ctx) {
  bool may_loop;
  return local_cse(ctx, true, false, &may_loop);
}

}  // namespace ir
