#include "ir/licm.h"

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

constexpr uint32_t kNone = 0xFFFFFFFFu;

bool is_op(const IrOp* op, IrOpcode k) { return op->opcode == static_cast<uint8_t>(k); }

// A loop: its label at `head` and the backward jmp at `tail`.
struct Loop {
  IrIndex head;
  IrIndex tail;
};
// Both live in the pass's u32 words.
static_assert(sizeof(Loop) % sizeof(uint32_t) == 0 && alignof(Loop) <= alignof(uint32_t));
static_assert(sizeof(IrOp) % sizeof(uint32_t) == 0 && alignof(IrOp) <= alignof(uint32_t));

struct Hoist {
  IrFunc* f;
  uint64_t count;
  uint64_t vars;
  // Per label: the position of its label op (kNone: none).
  uint32_t* label_at;
  // Per label: the first and last op that names it as a target (kNone and
  // 0: none).
  uint32_t* first_ref;
  uint32_t* last_ref;
  // Per op: 1 + the loop whose front it moves to (0: it stays).
  uint32_t* moved;
  // Per op: 1 when it is invariant in the loop being examined.
  uint32_t* invariant;
  // Per variable: 1 + the last loop that writes it.
  uint32_t* written;
  // Per variable: 1 when nothing reaches it through its address.
  uint32_t* plain;
  // Old index to new, then the new order.
  uint32_t* map;
  uint32_t* order;
};

// The ops that op refers to as values, in x, y, z, aux, imm order.
uint32_t operands_of(const IrOp* op, IrIndex out[5]) {
  uint8_t props = op_props_of(op);
  uint32_t n = 0;
  if (props & check::kPropX) out[n++] = op->x;
  if (props & check::kPropY) out[n++] = op->y;
  if (props & check::kPropZ) out[n++] = op->z;
  if (props & check::kPropAuxOp) out[n++] = op->aux;
  if (props & check::kPropImmOp) out[n++] = op->imm;
  return n;
}

// What the walk over a loop's ops looks at, by opcode: the variables the
// op writes (var_writes_of bits) and whether it is a label. One lookup per
// op of a loop, and most ops have neither.
inline constexpr uint8_t kLoopLabel = 0x80;
static_assert((kWritesVarAny & kLoopLabel) == 0);
using LoopSteps = check::IrOpTable<uint8_t>;
constexpr LoopSteps make_loop_steps() {
  LoopSteps t{};
  for (uint32_t k = 0; k < check::kIrOpcodeCount; k++) t[k] = var_writes_of(k);
  t[IrOpcode::Label] |= kLoopLabel;
  return t;
}
constexpr LoopSteps kLoopSteps = make_loop_steps();

// Whether the loop is entered only by falling into its label (no branch
// from outside reaches a label inside it, and the op before the label does
// not jump away), stamping the variables it writes on the way. The walk
// stops at the first label entered from outside; the stamps it left are
// this loop's own, which no other loop takes for its own.
bool entered_at_head_noting_writes(Hoist* h, Loop l, uint32_t stamp) {
  const IrOp* ops = h->f->ops;
  const IrOp* before = &ops[l.head - 1];
  if (is_op(before, IrOpcode::Jmp) || is_op(before, IrOpcode::Ret) || is_op(before, IrOpcode::Ud2)) return false;
  const uint64_t labels = h->f->labels;
  for (IrIndex i = l.head; i <= l.tail; i++) {
    const IrOp* op = &ops[i];
    uint8_t w = kLoopSteps[op->opcode];
    if (w == 0) continue;
    if ((w & kLoopLabel) == 0) {
      stamp_var_writes(op, w, h->written, h->vars, stamp);
      continue;
    }
    // A label placed here, with the extremes of the ops that name it: one
    // outside the loop enters it elsewhere.
    if (op->imm >= labels || h->label_at[op->imm] != i) continue;
    if (h->first_ref[op->imm] < l.head || h->last_ref[op->imm] > l.tail) return false;
  }
  return true;
}

// An op whose value is the same on every iteration of the loop, given
// which of its operands are. The variables the loop writes carry its stamp
// in written; those of earlier loops carry theirs.
bool invariant_here(const Hoist* h, Loop l, IrIndex i, uint32_t stamp) {
  const IrOp* op = &h->f->ops[i];
  // i lies before the loop's jmp, so op i + 1 exists.
  if (is_op(op + 1, IrOpcode::Hi)) return false;
  if (!op_is_pure(op) || is_op(op, IrOpcode::Cmp) || is_op(op, IrOpcode::Not1)) return false;
  if (is_op(op, IrOpcode::Ldv)) {
    if ((op->flags & check::kFlagKeepPrevious) != 0 || op->imm >= h->vars) return false;
    if (h->plain[op->imm] == 0 || h->written[op->imm] == stamp) return false;
  }
  IrIndex refs[5];
  uint32_t n = operands_of(op, refs);
  for (uint32_t k = 0; k < n; k++) {
    IrIndex r = refs[k];
    if (r >= l.head && h->invariant[r] == 0) return false;
  }
  return true;
}

// What is worth a register across the loop: arithmetic. Constants and
// addresses are cheaper to make again where they are used, and `addi` and
// `elem` fold into the address of the access that uses them.
bool worth_moving(const IrOp* op) {
  return is_op(op, IrOpcode::Bin) || is_op(op, IrOpcode::Un) || is_op(op, IrOpcode::Norm);
}

// Marks op i and the operands it needs from inside the loop as moved; the
// number of ops newly marked. The kept loops are disjoint, so an op marked
// before was marked for this loop.
uint32_t take(Hoist* h, Loop l, IrIndex i, uint32_t stamp) {
  if (h->moved[i] != 0) return 0;
  h->moved[i] = stamp;
  uint32_t marked = 1;
  IrIndex refs[5];
  uint32_t n = operands_of(&h->f->ops[i], refs);
  for (uint32_t k = 0; k < n; k++) {
    if (refs[k] >= l.head) marked += take(h, l, refs[k], stamp);
  }
  return marked;
}

// The invariant arithmetic of one innermost loop; the number of ops moved.
uint32_t examine(Hoist* h, Loop l, uint32_t stamp) {
  if (!entered_at_head_noting_writes(h, l, stamp)) return 0;
  // One walk marks and takes: an op's mark reads only the marks of earlier
  // ops (its operands), and take reads and writes only moved, which the
  // marks never look at.
  uint32_t moved = 0;
  for (IrIndex i = l.head + 1; i < l.tail; i++) {
    bool invariant = invariant_here(h, l, i, stamp);
    h->invariant[i] = invariant ? 1 : 0;
    if (invariant && worth_moving(&h->f->ops[i])) moved += take(h, l, i, stamp);
  }
  return moved;
}

// Loops that hold no other loop, in order. A loop runs from its label to
// the last jmp back to it. jumps holds, in order, the jmps whose label was
// placed before them when the first walk met them: every backward jmp.
uint32_t innermost_loops(const Hoist* h, const uint32_t* jumps, uint64_t jump_count, Loop* out) {
  uint32_t n = 0;
  for (uint64_t j = 0; j < jump_count; j++) {
    IrIndex q = jumps[j];
    const IrOp* op = &h->f->ops[q];
    uint32_t p = h->label_at[op->imm];
    if (p == kNone || p >= q) continue;
    // A later jmp to the same label lengthens the loop found first.
    uint32_t k = n;
    while (k > 0 && out[k - 1].head != p) k--;
    if (k > 0) {
      out[k - 1].tail = q;
    } else {
      out[n++] = Loop{p, q};
    }
  }
  // Keep the loops whose range holds no other loop's label.
  uint32_t kept = 0;
  for (uint32_t a = 0; a < n; a++) {
    bool inner = true;
    for (uint32_t b = 0; b < n; b++) {
      if (b != a && out[b].head > out[a].head && out[b].head < out[a].tail) inner = false;
    }
    if (inner) out[kept++] = out[a];
  }
  // Sorted by label position, as the rewrite walks them.
  for (uint32_t a = 1; a < kept; a++) {
    for (uint32_t b = a; b > 0 && out[b - 1].head > out[b].head; b--) {
      Loop t = out[b];
      out[b] = out[b - 1];
      out[b - 1] = t;
    }
  }
  return kept;
}

// What the first walk looks at in an op, by opcode: one lookup per op, and
// most ops have none of it.
enum FirstWalkBits : uint8_t {
  // No row in the operand table: the function is left alone.
  kWalkStop = 1,
  kWalkAddrv = 2,
  kWalkLabel = 4,
  kWalkJmp = 8,
  // Names label imm as a branch target.
  kWalkNamesLabel = 16,
};
using FirstWalkSteps = check::IrOpTable<uint8_t>;
constexpr FirstWalkSteps make_first_walk_steps() {
  FirstWalkSteps t{};
  for (uint32_t k = 0; k < check::kIrOpPropsCount; k++) {
    if ((check::kIrOpProps[k] & check::kPropImmLabel) != 0) t[k] |= kWalkNamesLabel;
  }
  for (uint32_t k = check::kIrOpPropsCount; k < 256; k++) t[k] = kWalkStop;
  t[IrOpcode::Addrv] |= kWalkAddrv;
  t[IrOpcode::Label] |= kWalkLabel;
  t[IrOpcode::Jmp] |= kWalkJmp;
  return t;
}
constexpr FirstWalkSteps kFirstWalk = make_first_walk_steps();
static_assert(check::kIrOpPropsCount > static_cast<uint32_t>(IrOpcode::Addrv) &&
              check::kIrOpPropsCount > static_cast<uint32_t>(IrOpcode::Label) &&
              check::kIrOpPropsCount > static_cast<uint32_t>(IrOpcode::Jmp));

}  // namespace

namespace {

// The pass; `clean`: every op's non-operand x and y, use count and spare
// word are 0 already.
uint32_t hoist(check::FnCtx* ctx, bool clean) {
  IrFunc* f = ctx->ir;
  uint64_t count = f->count;
  uint64_t vars = check::ir_var_count(f);
  uint64_t labels = f->labels;
  // Each loop has its own label: at most one loop per label.
  uint64_t loop_words = (labels + 1) * (sizeof(Loop) / sizeof(uint32_t));
  // The old ops are copied here before they move back in their new order.
  uint64_t op_words = count * (sizeof(IrOp) / sizeof(uint32_t));
  uint64_t n = 3 * labels + 6 * (count + 1) + 2 * (vars + 1) + loop_words + op_words;
  // Nothing is zeroed yet: most functions have no loop, and then only the
  // label positions are looked at.
  uint32_t* base = ir_pass_scratch_from(ctx, n, 0);
  if (base == nullptr) {
    ctx->st->out_of_memory = 1;
    return 0;
  }
  Hoist h{};
  h.f = f;
  h.count = count;
  h.vars = vars;
  h.label_at = base;
  // moved and written are the words zeroed below.
  h.moved = h.label_at + labels;
  h.invariant = h.moved + (count + 1);
  h.map = h.invariant + (count + 1);
  h.written = h.map + (count + 1);
  h.order = h.written + (vars + 1);
  h.plain = h.order + 2 * (count + 1);
  Loop* loops = reinterpret_cast<Loop*>(h.plain + (vars + 1));
  IrOp* old = reinterpret_cast<IrOp*>(h.plain + (vars + 1) + loop_words);
  h.first_ref = reinterpret_cast<uint32_t*>(old + count);
  h.last_ref = h.first_ref + labels;
  uint32_t* jumps = h.last_ref + labels;
  for (uint64_t l = 0; l < labels; l++) h.label_at[l] = kNone;
  std::memset(h.first_ref, 0xFF, labels * sizeof(uint32_t));
  std::memset(h.last_ref, 0, labels * sizeof(uint32_t));
  // One walk: the ops without a row in the operand table (opcodes 48 and
  // up, which leave the function alone), the label positions, the first
  // and last op naming each label, the jmps going back to a label before
  // them (loops), and the addrvs, listed in the order words (not used
  // before the loops are examined).
  uint64_t jump_count = 0;
  uint32_t* addrvs = h.order;
  uint64_t addrv_count = 0;
  // A pointer walk: most ops have no step, and pass with one lookup and
  // one test; their index is needed only for the ops that have one.
  const IrOp* const ops = f->ops;
  const IrOp* const end = ops + count;
  for (const IrOp* op = ops + 1; op < end; op++) {
    uint32_t t = kFirstWalk[op->opcode];
    if (t == 0) continue;
    if ((t & kWalkStop) != 0) return 0;
    const IrIndex i = static_cast<IrIndex>(op - ops);
    if ((t & kWalkAddrv) != 0) addrvs[addrv_count++] = i;
    if (op->imm >= labels) continue;
    if ((t & kWalkNamesLabel) != 0) {
      if (h.first_ref[op->imm] == kNone) h.first_ref[op->imm] = i;
      h.last_ref[op->imm] = i;
    }
    if ((t & kWalkLabel) != 0) h.label_at[op->imm] = i;
    if ((t & kWalkJmp) != 0 && h.label_at[op->imm] != kNone) jumps[jump_count++] = i;
  }
  if (jump_count == 0) return 0;
  uint32_t loop_count = innermost_loops(&h, jumps, jump_count, loops);
  if (loop_count == 0) return 0;
  // Only moved and written start zero: a loop's invariant marks are
  // written before its ops read them (operands are earlier ops), and every
  // op gets its map entry from the new order.
  std::memset(h.moved, 0, (count + 1) * sizeof(uint32_t));
  std::memset(h.written, 0, (vars + 1) * sizeof(uint32_t));
  for (uint64_t v = 0; v < vars; v++) h.plain[v] = check::ir_var(f, v)->by_address ? 0 : 1;
  for (uint64_t k = 0; k < addrv_count; k++) {
    const IrOp* op = &f->ops[addrvs[k]];
    if (op->imm < vars) h.plain[op->imm] = 0;
  }
  uint32_t moved = 0;
  for (uint32_t k = 0; k < loop_count; k++) moved += examine(&h, loops[k], k + 1);
  if (moved == 0) return 0;
  // The new order: each loop's moved ops, in their old order, just before
  // its label. Only the loops that lose ops change order (moved ops lie
  // strictly inside their loop): every other op keeps its place, and the
  // map is the identity there. order lists the loops that change.
  fill_identity_map(h.map, count);
  uint32_t changed = 0;
  for (uint32_t k = 0; k < loop_count; k++) {
    const Loop l = loops[k];
    const uint32_t stamp = k + 1;
    uint32_t at = l.head;
    for (IrIndex j = l.head + 1; j < l.tail; j++) {
      if (h.moved[j] == stamp) h.map[j] = at++;
    }
    if (at == l.head) continue;
    for (IrIndex j = l.head; j <= l.tail; j++) {
      if (h.moved[j] != stamp) h.map[j] = at++;
    }
    h.order[changed++] = k;
  }
  // Listing marks stay with the ops that stay; a mark on a moved op goes to
  // the next op that stays.
  check::FnCtx* marks = ctx->st->options.listing_marks != 0 ? ctx : nullptr;
  if (marks != nullptr) {
    check::line_map_begin(marks, static_cast<uint32_t>(count));
    uint32_t next_kept = static_cast<uint32_t>(count);
    // Walk backwards to know the new place of the next op that stays.
    uint32_t* kept_at = h.invariant;
    for (IrIndex i = static_cast<IrIndex>(count - 1); i >= 1; i--) {
      if (h.moved[i] == 0) next_kept = h.map[i];
      kept_at[i] = next_kept;
    }
    for (IrIndex i = 1; i < count; i++) check::line_map_extend(marks, i, kept_at[i]);
    check::line_map_extend(marks, static_cast<uint32_t>(count), static_cast<uint32_t>(count));
    check::line_map_apply(marks);
  }
  // Each changed loop's ops are copied out and written back in their new
  // order; then every op is renumbered where it lies. The ops before the
  // first changed loop keep their places and refer only to ops that keep
  // theirs: they are renumbered in place, which leaves clean ops as they
  // are.
  IrIndex first_head = loops[h.order[0]].head;
  for (uint32_t c = 0; c < changed; c++) {
    const Loop l = loops[h.order[c]];
    uint64_t n_ops = uint64_t{l.tail} - l.head + 1;
    std::memcpy(old, f->ops + l.head, n_ops * sizeof(IrOp));
    for (uint64_t j = 0; j < n_ops; j++) f->ops[h.map[l.head + j]] = old[j];
  }
  if (!clean) {
    for (IrIndex i = 1; i < first_head; i++) {
      IrOp* op = &f->ops[i];
      renumber_op_in_place(op);
      op->uses = 0;
      op->spare = 0;
    }
  }
  for (IrIndex i = first_head; i < count; i++) {
    IrOp* op = &f->ops[i];
    renumber_op(op, h.map);
    op->uses = 0;
    op->spare = 0;
  }
  return moved;
}

}  // namespace

uint32_t ir_hoist_invariants(check::FnCtx* ctx) { return hoist(ctx, false); }

uint32_t ir_hoist_invariants_on_clean_ir(check::FnCtx* ctx) { return hoist(ctx, true); }

}  // namespace ir
