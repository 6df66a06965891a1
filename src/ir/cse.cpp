#include "ir/cse.h"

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
// earlier block counts as empty), the op's new index, and for a variable
// read the variable's write count when it was read.
struct Entry {
  uint32_t block;
  IrIndex op;
  uint32_t writes;
};
constexpr uint64_t kEntryWords = sizeof(Entry) / sizeof(uint32_t);
static_assert(kEntryWords == 3);

struct Cse {
  IrOp* ops;
  uint32_t* map;
  // Per variable: 1 when its reads may be shared.
  uint32_t* shareable;
  // Per variable: writes so far; a read is shared only with a read made
  // after the same number of writes.
  uint32_t* writes;
  Entry* table;
  uint64_t mask;
  uint64_t vars;
  uint32_t block;
  // Only addrv ops are shared.
  bool addresses_only;
};

bool is_op(const IrOp* op, IrOpcode k) { return op->opcode == static_cast<uint8_t>(k); }

bool same_fields(const IrOp* a, const IrOp* b) {
  return a->opcode == b->opcode && a->flags == b->flags && a->aux == b->aux && a->x == b->x && a->y == b->y &&
         a->z == b->z && a->imm == b->imm;
}

// Three products of the fields packed in pairs: the table is found equal
// fields by comparison, so the hash only spreads them over the slots.
uint64_t hash_of(const IrOp* op, uint32_t writes) {
  uint64_t a = (uint64_t{op->x} << 32 | op->y) * 0x9E3779B97F4A7C15ull;
  uint64_t b = (uint64_t{op->z} << 32 | op->imm) * 0xFF51AFD7ED558CCDull;
  uint64_t c = (uint64_t{op->aux} << 32 | (writes << 16 | uint32_t{op->opcode} << 8 | op->flags)) * 0xC4CEB9FE1A85EC53ull;
  uint64_t h = a ^ (b >> 7 | b << 57) ^ (c >> 13 | c << 51);
  return h ^ h >> 31;
}

// A pure op of one word whose value may stand for a later equal one. A
// read that reloads on purpose (keep-previous) stays, and so does a read of
// a variable that memory writes or calls may change.
bool candidate(const Cse* s, const IrOp* op, bool next_is_hi) {
  if (next_is_hi || !op_is_pure(op)) return false;
  if (s->addresses_only) return is_op(op, IrOpcode::Addrv);
  if (!is_op(op, IrOpcode::Ldv)) return true;
  return (op->flags & check::kFlagKeepPrevious) == 0 && op->imm < s->vars && s->shareable[op->imm] != 0;
}

// What the walk must look at for an op, by opcode, from the trait column:
// one lookup per op instead of a test per trait. Most ops have none of it.
enum CseStep : uint8_t {
  kStepWritesImm = 1,  // writes variable imm (var too)
  kStepWritesAux = 2,  // writes variable aux
  kStepWritesVec = 4,  // vop: writes variable imm - 1
  kStepEndsBlock = 8,
  kStepLabel = 16,
};
struct CseSteps {
  uint8_t step[256];
};
constexpr CseSteps make_cse_steps() {
  CseSteps t{};
  for (uint32_t k = 0; k < check::kIrOpcodeCount; k++) {
    IrOpcode code = static_cast<IrOpcode>(k);
    uint8_t b = 0;
    uint16_t traits = check::kIrOpTraits[k];
    if ((traits & check::kOpWritesVarImm) != 0 || code == IrOpcode::Var) b |= kStepWritesImm;
    if ((traits & check::kOpWritesVarAux) != 0) b |= kStepWritesAux;
    if (code == IrOpcode::Vop) b |= kStepWritesVec;
    if ((traits & check::kOpEndsBlock) != 0) b |= kStepEndsBlock;
    if (code == IrOpcode::Label) b |= kStepLabel;
    t.step[k] = b;
  }
  return t;
}
constexpr CseSteps kCseSteps = make_cse_steps();

void count_writes(Cse* s, const IrOp* op, uint8_t step) {
  if ((step & kStepWritesImm) != 0 && op->imm < s->vars) s->writes[op->imm]++;
  if ((step & kStepWritesAux) != 0 && op->aux < s->vars) s->writes[op->aux]++;
  // A vector op's destination is variable imm - 1 (0: none).
  if ((step & kStepWritesVec) != 0 && op->imm != 0 && op->imm - 1 < s->vars) s->writes[op->imm - 1]++;
}

// The earlier equal op of this block, or 0 after recording op (to be
// written at index at) as the first of its kind.
IrIndex find_or_add(Cse* s, const IrOp* op, IrIndex at) {
  uint32_t writes = is_op(op, IrOpcode::Ldv) ? s->writes[op->imm] : 0;
  uint64_t h = hash_of(op, writes) & s->mask;
  for (;; h = (h + 1) & s->mask) {
    Entry* e = &s->table[h];
    if (e->block != s->block) {
      *e = Entry{s->block, at, writes};
      return 0;
    }
    if (e->writes == writes && same_fields(&s->ops[e->op], op)) return e->op;
  }
}



// The first walk's counts, by opcode: one lookup per op and no branch.
enum CseCount : uint8_t {
  // Pure, or a bin (whose division and remainder are not): the bound on
  // the ops that may enter the table.
  kCountMayShare = 1,
  kCountAddrv = 2,
  // No row in the operand table.
  kCountNoOperandRow = 4,
};
struct CseCounts {
  uint8_t count[256];
};
constexpr CseCounts make_cse_counts() {
  CseCounts t{};
  for (uint32_t k = 0; k < 256; k++) {
    uint8_t b = 0;
    if (pure_detail::kPureTable.pure[k] || k == static_cast<uint32_t>(IrOpcode::Bin)) b |= kCountMayShare;
    if (k == static_cast<uint32_t>(IrOpcode::Addrv)) b |= kCountAddrv;
    if (k >= check::kIrOpPropsCount) b |= kCountNoOperandRow;
    t.count[k] = b;
  }
  return t;
}
constexpr CseCounts kCseCounts = make_cse_counts();

}  // namespace

namespace {

uint32_t local_cse(check::FnCtx* ctx, bool addresses_only) {
  IrFunc* f = ctx->ir;
  uint64_t count = f->count;
  // Opcodes 48 and up have no row in the operand table, so their operands
  // could not be renumbered. Only pure ops (addrv when only addresses are
  // shared) ever enter the table; the count bounds them, counting every
  // bin (a table larger than needed finds the same ops: an equal op of the
  // block is met before any free slot).
  uint64_t pure = 0;
  uint64_t addresses = 0;
  uint32_t seen = 0;
  for (uint64_t i = 1; i < count; i++) {
    uint32_t t = kCseCounts.count[f->ops[i].opcode];
    seen |= t;
    pure += t & kCountMayShare;
    addresses += (t & kCountAddrv) >> 1;
  }
  if ((seen & kCountNoOperandRow) != 0) return 0;
  if (addresses_only) pure = addresses;
  if (pure < 2) return 0;
  uint64_t vars = check::ir_var_count(f);
  // At least twice as many entries as ops that may enter: a probe always
  // meets an entry of an earlier block before the table is full.
  uint64_t entries = 16;
  while (entries < 2 * (pure + 1)) entries *= 2;
  // The write counts and the table start zero; the map (operands always
  // refer to earlier ops) and the shareable marks are written before they
  // are read.
  uint64_t zeroed = (vars + 1) + kEntryWords * entries;
  uint64_t n = zeroed + (count + 1) + (vars + 1);
  uint32_t* base = ir_pass_scratch_from(ctx, n, zeroed);
  if (base == nullptr) {
    ctx->st->out_of_memory = 1;
    return 0;
  }
  Cse s{};
  s.ops = f->ops;
  s.writes = base;
  s.table = reinterpret_cast<Entry*>(base + (vars + 1));
  s.map = base + zeroed;
  s.map[0] = 0;
  s.shareable = base + zeroed + (count + 1);
  s.mask = entries - 1;
  s.vars = vars;
  s.block = 1;
  s.addresses_only = addresses_only;
  for (uint64_t v = 0; v < vars; v++) s.shareable[v] = check::ir_var(f, v)->by_address ? 0 : 1;
  for (uint64_t i = 1; addresses != 0 && i < count; i++) {
    const IrOp* op = &f->ops[i];
    if (is_op(op, IrOpcode::Addrv) && op->imm < vars) s.shareable[op->imm] = 0;
  }
  // Listing marks move with their ops, as in the simplifier.
  check::FnCtx* marks = ctx->st->options.listing_marks != 0 ? ctx : nullptr;
  if (marks != nullptr) check::line_map_begin(marks, static_cast<uint32_t>(count));
  uint64_t w = 1;
  uint32_t dropped = 0;
  for (uint64_t r = 1; r < count; r++) {
    if (marks != nullptr) check::line_map_extend(marks, static_cast<uint32_t>(r), static_cast<uint32_t>(w));
    // The op is renumbered where it lands: slot w is free (w never passes
    // r), and a dropped op leaves it free for the next.
    IrOp* cur = &f->ops[w];
    if (w != r) *cur = f->ops[r];
    uint8_t step = kCseSteps.step[cur->opcode];
    if ((step & kStepLabel) != 0) s.block++;
    // Until an op is dropped the map is the identity.
    if (dropped != 0) {
      renumber_op(cur, s.map);
    } else {
      renumber_op_in_place(cur);
    }
    // Op r + 1 is still the original.
    bool next_is_hi = r + 1 < count && is_op(&f->ops[r + 1], IrOpcode::Hi);
    if (candidate(&s, cur, next_is_hi)) {
      IrIndex earlier = find_or_add(&s, cur, static_cast<IrIndex>(w));
      if (earlier != 0) {
        s.map[r] = earlier;
        dropped++;
        continue;
      }
    }
    if (step != 0) count_writes(&s, cur, step);
    s.map[r] = static_cast<uint32_t>(w);
    w++;
    if ((step & kStepEndsBlock) != 0) s.block++;
  }
  if (marks != nullptr) {
    check::line_map_extend(marks, static_cast<uint32_t>(count), static_cast<uint32_t>(w));
    check::line_map_apply(marks);
  }
  if (dropped == 0) return 0;
  f->count = w;
  for (uint64_t i = 1; i < w; i++) {
    f->ops[i].uses = 0;
    f->ops[i].spare = 0;
  }
  return dropped;
}

}  // namespace

uint32_t ir_local_cse(check::FnCtx* ctx) { return local_cse(ctx, false); }

uint32_t ir_share_addresses(check::FnCtx* ctx) { return local_cse(ctx, true); }

}  // namespace ir
