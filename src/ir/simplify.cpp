#include "ir/simplify.h"

#include <bit>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "check/line_marks.h"
#include "front/lexer.h"
#include "ir/operands.h"

namespace ir {

using check::IrFunc;
using check::IrIndex;
using check::IrOp;
using check::IrOpcode;
using check::IrVarIndex;
using front::TokenKind;

uint32_t* ir_pass_scratch(check::FnCtx* ctx, uint64_t n) { return ir_pass_scratch_from(ctx, n, n); }

uint32_t* ir_pass_scratch_from(check::FnCtx* ctx, uint64_t n, uint64_t zeroed) {
  mem::Buffer* words = &ctx->pass_words;
  words->length = 0;
  if (!mem::buffer_reserve<uint32_t>(words, n)) return nullptr;
  uint32_t* base = mem::at<uint32_t>(*words, 0);
  std::memset(base, 0, (zeroed < n ? zeroed : n) * sizeof(uint32_t));
  return base;
}

namespace {

// Per-variable record of the simplifier.
struct VarFacts {
  uint32_t stores;
  // 1 when the variable is reached in a way forwarding cannot follow.
  uint32_t escapes;
  // The value words of its last store.
  IrIndex first;
  IrIndex second;
  uint32_t forwardable;
  // Position of its last store; a read before it (in op order) cannot take
  // the stored value.
  IrIndex store_at;
  // Position of its first `var` op, 0 when it has none.
  IrIndex declared_at;
};

// The scratch arrays of one iteration, in the context's pass words.
struct Scratch {
  // Per op: its uses; after the rewrite also the marks of the slots that
  // dead-op removal deletes.
  uint32_t* uses;
  // Per op: matching accesses of an addrv; variable + 1 of a load or store
  // through its variable's address, 0 for one through any other address
  // (the first scan writes the entries of addrvs, loads and stores; no other
  // entry is read).
  uint32_t* fwd;
  uint32_t* map;
  VarFacts* vars;
};

constexpr uint64_t kVarWords = sizeof(VarFacts) / sizeof(uint32_t);

// Only the variable records start zero. The use counts are zeroed when
// find_work needs them counted (most iterations do not), and the rewrite
// sets each op's count before any later op adds to it. The forwarding
// words and the map are written before they are read (the map: operands
// always refer to earlier ops).
// The scratch words are the variable records, then the uses, the
// forwarding words and the map, count + 1 words each.
uint64_t scratch_var_words(uint64_t var_count) { return kVarWords * (var_count + 1); }
uint64_t scratch_map_at(uint64_t count, uint64_t var_count) {
  return scratch_var_words(var_count) + 2 * (count + 1);
}

bool scratch_make(check::FnCtx* ctx, Scratch* s, uint64_t count, uint64_t var_count) {
  uint64_t zeroed = scratch_var_words(var_count);
  uint32_t* base = ir_pass_scratch_from(ctx, zeroed + 3 * (count + 1), zeroed);
  if (base == nullptr) return false;
  s->vars = reinterpret_cast<VarFacts*>(base);
  s->uses = base + zeroed;
  s->fwd = s->uses + (count + 1);
  s->map = s->fwd + (count + 1);
  assert(s->map == base + scratch_map_at(count, var_count));
  return true;
}

bool is_op(const IrOp* op, IrOpcode k) { return op->opcode == static_cast<uint8_t>(k); }
uint32_t class_of(const IrOp* op) { return op->flags >> 4; }
void make_const(IrOp* op, uint64_t v) {
  op->opcode = static_cast<uint8_t>(IrOpcode::Const);
  op->flags = 0;
  op->x = op->y = op->z = 0;
  op->aux = static_cast<uint32_t>(v >> 32);
  op->imm = static_cast<uint32_t>(v);
}

// A read at position i before the variable's store cannot take the stored
// value (a read in an earlier loop pass, or of a variable never stored).
void note_read(VarFacts* v, IrIndex i) {
  if (v->store_at == 0 || v->store_at > i) v->escapes = 1;
}

// A load or store at i whose address is an addrv of a variable with the
// access's own class is a matching access.
void note_address_access(check::FnCtx* ctx, const IrFunc* f, Scratch* s, IrIndex i) {
  const IrOp* op = &f->ops[i];
  const IrOp* a = &f->ops[op->x];
  s->fwd[i] = 0;
  if (!is_op(a, IrOpcode::Addrv)) return;
  IrVarIndex v = a->imm;
  uint32_t c = class_of(op);
  if (c == 0 || c != check::value_class(ctx, check::ir_var(f, v)->type)) return;
  s->fwd[op->x] += 1;
  s->fwd[i] = v + 1;
  VarFacts* facts = &s->vars[v];
  if (is_op(op, IrOpcode::Store)) {
    facts->stores++;
    facts->first = op->y;
    facts->second = op->z;
    facts->store_at = i;
  } else {
    note_read(facts, i);
  }
}

// What the first scan does with an op, by opcode: one table lookup per op
// instead of a chain of opcode tests (the scan sees every op of every
// simplifier iteration).
enum class ScanKind : uint8_t {
  Other = 0,
  Store,     // stv: a store of the variable imm
  Read,      // ldv: a read of the variable imm
  Range,     // rinit, rcmp: counter imm and bound aux escape
  Escapes,   // rinc, zerov, copyv: variable imm escapes
  Declare,   // var: where the variable imm is declared
  Float,     // fop: an fma reads its addend from the variable imm
  Vector,    // vop: its destination imm - 1 escapes
  Access,    // load, store: a matching access through an addrv?
  Address,   // addrv: its uses are compared with its accesses afterwards
  Drop,      // rsv, stash: always dropped (work)
  Folds,     // bin, cmp, brf, norm, not1: work when x is a constant
  NoRow,     // no operand row: the function is left alone
};

using ScanTable = check::IrOpTable<ScanKind>;
constexpr ScanTable make_scan_table() {
  ScanTable t{};
  for (uint32_t k = check::kIrOpPropsCount; k < 256; k++) t[k] = ScanKind::NoRow;
  t[IrOpcode::Stv] = ScanKind::Store;
  t[IrOpcode::Ldv] = ScanKind::Read;
  t[IrOpcode::Rinit] = ScanKind::Range;
  t[IrOpcode::Rcmp] = ScanKind::Range;
  t[IrOpcode::Rinc] = ScanKind::Escapes;
  t[IrOpcode::Zerov] = ScanKind::Escapes;
  t[IrOpcode::Copyv] = ScanKind::Escapes;
  t[IrOpcode::Var] = ScanKind::Declare;
  t[IrOpcode::Fop] = ScanKind::Float;
  t[IrOpcode::Vop] = ScanKind::Vector;
  t[IrOpcode::Load] = ScanKind::Access;
  t[IrOpcode::Store] = ScanKind::Access;
  t[IrOpcode::Addrv] = ScanKind::Address;
  t[IrOpcode::Rsv] = ScanKind::Drop;
  t[IrOpcode::Stash] = ScanKind::Drop;
  t.set({IrOpcode::Bin, IrOpcode::Cmp, IrOpcode::Brf, IrOpcode::Norm, IrOpcode::Not1}, ScanKind::Folds);
  return t;
}
constexpr ScanTable kScanTable = make_scan_table();

// The first scan's findings besides the scratch arrays.
struct ScanFacts {
  // Something to rewrite was seen (all but unused pure ops, which need the
  // whole count of uses).
  bool work;
  // The addrv positions, kept in the map array until the rewrite.
  uint32_t addresses;
  // The first op the rewrite may change other than by forwarding (a
  // matching access, an op always dropped, a constant fold); count when
  // there is none. Forwarding adds the first op of each forwarded variable.
  IrIndex first_change;
};

int fold_constants(IrOp* op, const IrOp* ops);

// Whether the rewrite folds op while every op before it stays in place.
bool folds_in_place(const IrOp* op, const IrOp* ops) {
  IrOp copy = *op;
  return fold_constants(&copy, ops) != 0;
}

// Marks the reads that forwarding could not follow, notes stores, the
// addrvs and most kinds of work. False when an op has no operand row
// (nothing was changed).
bool first_scan(check::FnCtx* ctx, const IrFunc* f, Scratch* s, ScanFacts* out) {
  const IrOp* ops = f->ops;
  bool work = false;
  uint32_t addresses = 0;
  const IrIndex count = static_cast<IrIndex>(f->count);
  IrIndex first_change = count;
  for (IrIndex i = 1; i < count; i++) {
    const IrOp* op = &ops[i];
    ScanKind kind = kScanTable[op->opcode];
    // Most ops are none of the kinds.
    if (kind == ScanKind::Other) continue;
    switch (kind) {
      case ScanKind::Other:
        break;
      case ScanKind::Store: {
        VarFacts* v = &s->vars[op->imm];
        v->stores++;
        v->first = op->x;
        v->second = op->y;
        v->store_at = i;
        break;
      }
      case ScanKind::Read:
        note_read(&s->vars[op->imm], i);
        break;
      case ScanKind::Range:
        s->vars[op->imm].escapes = 1;
        s->vars[op->aux].escapes = 1;
        break;
      case ScanKind::Escapes:
        s->vars[op->imm].escapes = 1;
        break;
      case ScanKind::Declare: {
        VarFacts* v = &s->vars[op->imm];
        if (v->declared_at == 0) v->declared_at = i;
        break;
      }
      case ScanKind::Float:
        // fma reads its addend from a variable: the variable's store must
        // stay.
        if (op_reads_fma_var(op)) s->vars[op->imm].escapes = 1;
        break;
      case ScanKind::Vector:
        if (op->imm != 0) s->vars[op->imm - 1].escapes = 1;
        break;
      case ScanKind::Access:
        note_address_access(ctx, f, s, i);
        // A matching access becomes a direct one.
        if (s->fwd[i] != 0) {
          work = true;
          if (first_change > i) first_change = i;
        }
        break;
      case ScanKind::Address:
        // Its accesses come after it and count here.
        s->fwd[i] = 0;
        s->map[addresses++] = i;
        break;
      case ScanKind::Drop:
        work = true;
        if (first_change > i) first_change = i;
        break;
      case ScanKind::Folds:
        if (is_op(&ops[op->x], IrOpcode::Const)) {
          work = true;
          if (first_change > i && folds_in_place(op, ops)) first_change = i;
        }
        break;
      case ScanKind::NoRow:
        return false;
    }
  }
  out->work = work;
  out->addresses = addresses;
  out->first_change = first_change;
  return true;
}

// Whether variable v may be forwarded by what the first scan found; an
// addrv whose uses are not all matching accesses stops it too (find_work).
bool may_forward(check::FnCtx* ctx, const IrFunc* f, const VarFacts* facts, IrVarIndex v) {
  const check::IrVar* var = check::ir_var(f, v);
  return facts->escapes == 0 && facts->stores == 1 && var->by_address == 0 && var->home < 1 &&
         check::value_class(ctx, var->type) != 0;
}

// Whether find_work needs the use counts: to look for unused pure ops when
// the scan saw no other work, and to compare an addrv's uses with its
// matching accesses when its variable could still be forwarded. Most
// iterations need neither: most addrvs are of memory-class variables or of
// variables stored more than once, whose escape changes nothing. The
// rewrite counts the uses of the ops it writes anyway.
bool needs_uses(check::FnCtx* ctx, const IrFunc* f, const Scratch* s, const ScanFacts* facts) {
  if (!facts->work) return true;
  for (uint32_t k = 0; k < facts->addresses; k++) {
    IrVarIndex v = f->ops[s->map[k]].imm;
    if (may_forward(ctx, f, &s->vars[v], v)) return true;
  }
  return false;
}

// Counts the uses find_work looks at (every op has an operand row: the
// scan got past them). Only the uses of the addrvs are compared when the
// scan saw other work, and no op before the first addrv uses one.
void count_uses_for_work(const IrFunc* f, const Scratch* s, const ScanFacts* facts) {
  const IrOp* ops = f->ops;
  std::memset(s->uses, 0, (f->count + 1) * sizeof(uint32_t));
  uint64_t from = facts->work ? s->map[0] + 1 : 1;
  for (uint64_t i = from; i < f->count; i++) count_uses(&ops[i], s->uses);
}

// Marks the addrvs that escape (used other than by their matching
// accesses) when the uses were counted (`counted`: needs_uses); whether
// there is work. Without the counts the scan saw work, and no addrv's
// variable could be forwarded anyway.
bool find_work(const IrFunc* f, Scratch* s, const ScanFacts* facts, bool counted) {
  if (!counted) return true;
  const IrOp* ops = f->ops;
  for (uint32_t k = 0; k < facts->addresses; k++) {
    IrIndex i = s->map[k];
    if (s->fwd[i] != s->uses[i]) s->vars[ops[i].imm].escapes = 1;
  }
  if (facts->work) return true;
  for (IrIndex i = 1; i < f->count; i++) {
    if (s->uses[i] == 0 && op_is_pure(&ops[i])) return true;
  }
  return false;
}

// Also lowers facts->first_change to the first op of each forwarded
// variable: its `var` op or its one store (its reads all come after the
// store, or it would not be forwarded).
bool mark_forwardable(check::FnCtx* ctx, const IrFunc* f, Scratch* s, ScanFacts* facts_out) {
  bool any = false;
  IrIndex first = facts_out->first_change;
  for (IrVarIndex v = 0; v < check::ir_var_count(f); v++) {
    VarFacts* facts = &s->vars[v];
    facts->forwardable = may_forward(ctx, f, facts, v);
    if (facts->forwardable) {
      any = true;
      if (facts->store_at < first) first = facts->store_at;
      if (facts->declared_at != 0 && facts->declared_at < first) first = facts->declared_at;
    }
  }
  facts_out->first_change = first;
  return any;
}

// The variable a read takes its value from, or -1: an ldv, or a matching load.
int64_t read_var(const IrOp* op, const Scratch* s, IrIndex r) {
  if (is_op(op, IrOpcode::Ldv)) return op->imm;
  if (is_op(op, IrOpcode::Load) && s->fwd[r] != 0) return s->fwd[r] - 1;
  return -1;
}

int64_t written_var(const IrOp* op, const Scratch* s, IrIndex r) {
  if (is_op(op, IrOpcode::Stv) || is_op(op, IrOpcode::Var)) return op->imm;
  if (is_op(op, IrOpcode::Store) && s->fwd[r] != 0) return s->fwd[r] - 1;
  return -1;
}

// The opcodes read_var and written_var name, and the ones always dropped.
using VarTouchTable = check::IrOpTable<bool>;
constexpr VarTouchTable make_var_touch_table() {
  VarTouchTable t{};
  t.set({IrOpcode::Ldv, IrOpcode::Load, IrOpcode::Stv, IrOpcode::Var, IrOpcode::Store, IrOpcode::Rsv, IrOpcode::Stash},
        true);
  return t;
}
constexpr VarTouchTable kVarTouch = make_var_touch_table();

// Which fold an opcode may take in the rewrite: fold_constants or
// direct_access.
constexpr uint8_t kFoldsConstant = 1;
constexpr uint8_t kFoldsAccess = 2;
using FoldKindTable = check::IrOpTable<uint8_t>;
constexpr FoldKindTable make_fold_kind_table() {
  FoldKindTable t{};
  t.set({IrOpcode::Brf, IrOpcode::Cmp, IrOpcode::Bin, IrOpcode::Norm, IrOpcode::Not1}, kFoldsConstant);
  t[IrOpcode::Load] = kFoldsAccess;
  t[IrOpcode::Store] = kFoldsAccess;
  return t;
}
constexpr FoldKindTable kFoldKind = make_fold_kind_table();

// The use count the rewrite starts a kept op's slot at when dead-op removal
// would keep the op whatever its uses: an op that is never pure (a bin
// may be, by its operator) other than a hi, which goes with the op below it.
// Removal's walk then passes such a slot by its count alone. It stays below
// the slot marks: counts of uses never come near it.
constexpr uint32_t kPinnedUses = 1u << 29;

// The rewrite's row of an opcode: its operand format byte (bits 0 to 7),
// a kVarTouch flag (bit 8), its kFoldKind (bits 9 and 10) and
// kPinnedUses. The rewrite sees every op of every iteration: one lookup per
// op instead of four.
constexpr uint32_t kRowTouch = 1u << 8;
constexpr uint32_t kRowFoldShift = 9;
using RewriteRows = check::IrOpTable<uint32_t>;
constexpr RewriteRows make_rewrite_rows() {
  RewriteRows t{};
  for (uint32_t k = 0; k < 256; k++) {
    uint32_t row = operands_detail::kPropsTable.props[k];
    if (kVarTouch[k]) row |= kRowTouch;
    row |= uint32_t{kFoldKind[k]} << kRowFoldShift;
    if (!pure_detail::kPureTable.pure[k] && k != static_cast<uint32_t>(IrOpcode::Bin) &&
        k != static_cast<uint32_t>(IrOpcode::Hi)) {
      row |= kPinnedUses;
    }
    t[k] = row;
  }
  return t;
}
constexpr RewriteRows kRewriteRows = make_rewrite_rows();

// The constant folds of a copied op, in place: a branch on a constant, a
// comparison or wrap-around operation of two constants, a norm or not1 of
// a constant. Returns 1 when folded, 2 when the op is to be dropped (a
// branch never taken), 0 when left as it is.
int fold_constants(IrOp* op, const IrOp* ops) {
  const IrOp* x = &ops[op->x];
  const IrOp* y = &ops[op->y];
  bool x_const = op->x != 0 && is_op(x, IrOpcode::Const);
  bool y_const = op->y != 0 && is_op(y, IrOpcode::Const);
  if (!x_const) return 0;
  if (is_op(op, IrOpcode::Brf)) {
    if (const_value(x) != 0) return 2;
    op->opcode = static_cast<uint8_t>(IrOpcode::Jmp);
    op->x = 0;
    return 1;
  }
  if (is_op(op, IrOpcode::Cmp) && y_const) {
    make_const(op, ir_fold_compare(op->flags, const_value(x), const_value(y)) ? 1 : 0);
    return 1;
  }
  uint64_t v = 0;
  if (is_op(op, IrOpcode::Bin) && y_const && ir_fold_bin(op->flags, const_value(x), const_value(y), &v)) {
    make_const(op, ir_truncate_constant(op->aux, v));
    return 1;
  }
  if (is_op(op, IrOpcode::Norm)) {
    make_const(op, ir_truncate_constant(class_of(op), const_value(x)));
    return 1;
  }
  if (is_op(op, IrOpcode::Not1)) {
    make_const(op, const_value(x) ^ 1);
    return 1;
  }
  return 0;
}

// A matching load or store (fwd = variable + 1) of a variable that is not
// forwarded becomes a direct access; true when it did.
bool direct_access(IrOp* op, uint32_t fwd) {
  if (fwd == 0) return false;
  if (is_op(op, IrOpcode::Load)) {
    op->opcode = static_cast<uint8_t>(IrOpcode::Ldv);
    op->x = 0;
    op->imm = fwd - 1;
    return true;
  }
  if (is_op(op, IrOpcode::Store)) {
    op->opcode = static_cast<uint8_t>(IrOpcode::Stv);
    op->x = op->y;
    op->y = op->z;
    op->z = 0;
    op->imm = fwd - 1;
    return true;
  }
  return false;
}

// The folds of a rewritten op that may take one (fold is its kFoldKind
// entry, fwd its forwarding word), with the use counts moved from the old
// operands to the new: fold_constants' result, or 1 for a direct access.
// Out of line: few ops fold, and the rewrite's loop keeps its registers.
[[gnu::noinline]] int fold_in_rewrite(IrOp* cur, const IrOp* ops, uint32_t* uses, uint8_t fold, uint32_t fwd) {
  // fold_constants takes no load or store, and a matching one (fwd not 0)
  // always becomes direct.
  if (fold == kFoldsAccess) {
    uncount_uses(cur, uses);
    direct_access(cur, fwd);
    count_uses(cur, uses);
    return 1;
  }
  IrOp before = *cur;
  int folded = fold_constants(cur, ops);
  if (folded == 0) return 0;
  uncount_uses(&before, uses);
  if (folded != 2) count_uses(cur, uses);
  return folded;
}

// The use counts of the slots that dead-op removal deletes: one the
// rewrite dropped (nothing refers to it), and a dead op. Both are past any
// count of uses.
constexpr uint32_t kDroppedSlot = 0x80000000u;
constexpr uint32_t kDeadSlot = 0xC0000000u;
static_assert(kPinnedUses < kDroppedSlot);

// The uses op adds through z, aux and imm (p: its format byte).
void add_rare_uses(const IrOp* op, uint8_t p, uint32_t* uses) {
  if (p & check::kPropZ) uses[op->z]++;
  if (p & check::kPropAuxOp) uses[op->aux]++;
  if (p & check::kPropImmOp) uses[op->imm]++;
}

// The rewrite pass: each op is rewritten in its own slot, a dropped op
// leaves its slot marked in the use counts, a made op takes the slot of the
// read it replaces; dead-op removal moves the ops down once for both.
// Returns the changes made and leaves the lowest dropped slot (count: none)
// in *dropped_out. The ops before `first` (the first op it may change) are
// only cleared and counted as every rewritten op is. The use counts need
// not start zero: every op's own count (that of slot 0 is never read) is
// set before any later op adds to it, as operands always refer to earlier
// ops.
uint32_t rewrite(IrFunc* f, Scratch* s, SimplifyNotes* notes, uint64_t* dropped_out, IrIndex first, bool clean) {
  IrOp* ops = f->ops;
  uint64_t count = f->count;
  uint32_t n = 0;
  s->map[0] = 0;
  if (first > count) first = static_cast<IrIndex>(count);
  // On clean IR the ops before the first change are only counted: an x or
  // y that is no operand is 0 and adds to slot 0's count, which is never
  // read.
  if (clean) {
    for (uint64_t r = 1; r < first; r++) {
      const IrOp* op = &ops[r];
      const uint32_t row = kRewriteRows[op->opcode];
      s->uses[r] = row & kPinnedUses;
      s->uses[op->x]++;
      s->uses[op->y]++;
      if ((row & kPropRare) != 0) add_rare_uses(op, static_cast<uint8_t>(row), s->uses);
      s->map[r] = static_cast<uint32_t>(r);
    }
  }
  for (uint64_t r = clean ? first : 1; r < first; r++) {
    IrOp* op = &ops[r];
    const uint32_t row = kRewriteRows[op->opcode];
    uint8_t p = static_cast<uint8_t>(row);
    op->x &= operand_mask(p, check::kPropX);
    op->y &= operand_mask(p, check::kPropY);
    s->uses[r] = row & kPinnedUses;
    add_uses_as(op, p, s->uses, 1);
    op->uses = 0;
    op->spare = 0;
    s->map[r] = static_cast<uint32_t>(r);
  }
  uint64_t dropped = count;
  for (uint64_t r = first; r < count; r++) {
    IrOp* cur = &ops[r];
    const IrOp* in = cur;
    // The op keeps its opcode up to the folds: the row holds for both.
    const uint32_t row = kRewriteRows[in->opcode];
    // Reads, writes and dropped ops are looked at closer; most ops are none.
    if (row & kRowTouch) {
      int64_t rv = read_var(in, s, static_cast<IrIndex>(r));
      if (rv >= 0 && s->vars[rv].forwardable) {
        const VarFacts* facts = &s->vars[rv];
        uint32_t c = class_of(in);
        uint32_t type = in->aux;
        IrIndex e = s->map[facts->first];
        // A float read takes the stored value as it is: floats travel as their
        // bit patterns, and every producer of an f32 leaves it zero-extended.
        bool float_read = type == sema::kTypeF32 || type == sema::kTypeF64;
        if (c != 0 && c != check::kClassWord && c != check::kClassPair && !float_read &&
            !value_fits_class(&ops[e], c)) {
          IrOp made{};
          if (is_op(&ops[e], IrOpcode::Const)) {
            make_const(&made, ir_truncate_constant(c, const_value(&ops[e])));
          } else {
            made.opcode = static_cast<uint8_t>(IrOpcode::Norm);
            made.flags = static_cast<uint8_t>(c << 4);
            made.aux = type;
            made.x = e;
          }
          count_uses(&made, s->uses);
          s->uses[r] = 0;
          *cur = made;
          e = static_cast<IrIndex>(r);
        } else {
          s->uses[r] = kDroppedSlot;
          if (dropped > r) dropped = r;
        }
        if (is_op(&ops[e], IrOpcode::Addrv)) notes->address_forwarded = 1;
        notes->read_forwarded = 1;
        s->map[r] = e;
        n++;
        if (c == check::kClassPair && r + 1 < count) {
          r++;
          s->map[r] = s->map[facts->second];
          s->uses[r] = kDroppedSlot;
        }
        continue;
      }
      if (is_op(in, IrOpcode::Rsv) || is_op(in, IrOpcode::Stash)) {
        s->map[r] = 0;
        s->uses[r] = kDroppedSlot;
        if (dropped > r) dropped = r;
        n++;
        continue;
      }
      int64_t wv = written_var(in, s, static_cast<IrIndex>(r));
      if (wv >= 0 && s->vars[wv].forwardable) {
        s->map[r] = 0;
        s->uses[r] = kDroppedSlot;
        if (dropped > r) dropped = r;
        n++;
        continue;
      }
    }
    // The uses of the rewritten ops are counted as they are written, for
    // dead-op removal; a fold takes back the counts of the op it replaced.
    renumber_and_count_as(cur, static_cast<uint8_t>(row), s->map, s->uses);
    // Both folds need a constant x (of an op fold_constants takes) or a
    // matching access (a load or store).
    uint8_t fold = static_cast<uint8_t>(row >> kRowFoldShift);
    bool may_fold = (fold == kFoldsConstant && cur->x != 0 && is_op(&ops[cur->x], IrOpcode::Const)) ||
                    (fold == kFoldsAccess && s->fwd[r] != 0);
    if (!may_fold) {
      cur->uses = 0;
      cur->spare = 0;
      s->uses[r] = row & kPinnedUses;
      s->map[r] = static_cast<uint32_t>(r);
      continue;
    }
    int folded = fold_in_rewrite(cur, ops, s->uses, fold, s->fwd[r]);
    if (folded != 0) {
      n++;
      if (is_op(cur, IrOpcode::Const)) notes->constant_folded = 1;
      if (folded == 2) {
        s->map[r] = 0;
        s->uses[r] = kDroppedSlot;
        if (dropped > r) dropped = r;
        continue;
      }
    }
    cur->uses = 0;
    cur->spare = 0;
    // A fold may have made the op pure (a constant, a direct read).
    s->uses[r] = kRewriteRows[cur->opcode] & kPinnedUses;
    s->map[r] = static_cast<uint32_t>(r);
  }
  *dropped_out = dropped;
  return n;
}

// Deletes the slots the rewrite dropped and the unused pure ops (cascading
// to their operands) and compacts; returns the new count. `first` is the
// lowest dropped slot (w: none).
// The walk below leaves a hi to the op below it by the purity test alone.
static_assert(!pure_detail::kPureTable.pure[static_cast<uint8_t>(IrOpcode::Hi)], "a hi is never pure");

// The highest slot j, 1 <= j <= i, whose count is 0, or 0 when there is
// none. Most counts are not 0 (an op that is used or pinned, a dropped
// slot): they are passed eight at a time.
#if defined(__SSE2__)
inline uint64_t last_zero_count(const uint32_t* uses, uint64_t i) {
  const __m128i zero = _mm_setzero_si128();
  for (; i >= 8; i -= 8) {
    const uint32_t* at = &uses[i - 7];
    __m128i lo = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), zero);
    __m128i hi = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4)), zero);
    // Four mask bits per count, the count at i in the top four.
    uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(lo)) | static_cast<uint32_t>(_mm_movemask_epi8(hi)) << 16;
    if (m != 0) return i - 7 + static_cast<uint64_t>(31 - std::countl_zero(m)) / 4;
  }
  for (; i >= 1; i--) {
    if (uses[i] == 0) return i;
  }
  return 0;
}
#else
inline uint64_t last_zero_count(const uint32_t* uses, uint64_t i) {
  for (; i >= 1; i--) {
    if (uses[i] == 0) return i;
  }
  return 0;
}
#endif

template <bool kMarks>
uint64_t remove_dead(IrFunc* f, Scratch* s, uint64_t w, uint64_t first, check::FnCtx* marks) {
  IrOp* ops = f->ops;
  uint32_t* map = s->map;
  uint32_t* uses = s->uses;
  // Most ops are used or pinned: their count (or a dropped slot's mark)
  // decides before any op is looked at. Removing an op changes only the
  // counts of earlier ops and of the hi above it.
  for (uint64_t i = last_zero_count(uses, w - 1); i >= 1; i = last_zero_count(uses, i - 1)) {
    const IrOp* op = &ops[i];
    if (!op_is_pure(op)) continue;
    // A hi (never pure) goes with the op below it: the next slot not
    // dropped. The walk does not change ops, so that op (none above the
    // last) is still what it was.
    uint64_t above = i + 1;
    while (above < w && uses[above] == kDroppedSlot) above++;
    bool next_hi = above < w && is_op(&ops[above], IrOpcode::Hi);
    if (next_hi && uses[above] != 0) continue;
    uses[i] = kDeadSlot;
    if (next_hi) uses[above] = kDeadSlot;
    uncount_uses(op, uses);
    if (first > i) first = i;
  }
  // Nothing deleted: the rewrite renumbered every op in its own slot, so
  // the compaction would copy each op onto itself and map every mark to
  // itself.
  if (first == w) return w;
  // For the same reason the ops before the first deleted slot stay where
  // they are (the rewrite mapped each to itself): the compaction starts
  // there, unless marks need the whole map.
  if (marks != nullptr) first = 1;
  uint64_t a = first;
  if (marks != nullptr) check::line_map_begin(marks, static_cast<uint32_t>(w));
  // A mark at w stops every run at the end.
  uses[w] = kDeadSlot;
  uint64_t i = first;
  while (i < w) {
    if (uses[i] >= kDroppedSlot) {
      if (kMarks) check::line_map_extend(marks, static_cast<uint32_t>(i), static_cast<uint32_t>(a));
      i++;
      continue;
    }
    // A run of kept ops: each is renumbered where it lies (the map holds
    // the new places of the ops before it), then the run moves down at
    // once.
    const uint64_t start = i;
    const uint64_t to = a;
    do {
      if (kMarks) check::line_map_extend(marks, static_cast<uint32_t>(i), static_cast<uint32_t>(a));
      IrOp* op = &ops[i];
      // The rewrite left every x and y an operand or 0, and map[0] = 0:
      // only the rare fields need their format bits.
      op->x = map[op->x];
      op->y = map[op->y];
      uint8_t p = op_props_of(op);
      if (p & kPropRare) {
        if (p & check::kPropZ) op->z = map[op->z];
        if (p & check::kPropAuxOp) op->aux = map[op->aux];
        if (p & check::kPropImmOp) op->imm = map[op->imm];
      }
      map[i] = static_cast<uint32_t>(a);
      a++;
      i++;
    } while (uses[i] < kDroppedSlot);
    if (to != start) std::memmove(&ops[to], &ops[start], (i - start) * sizeof(IrOp));
  }
  if (marks != nullptr) {
    check::line_map_extend(marks, static_cast<uint32_t>(w), static_cast<uint32_t>(a));
    check::line_map_apply(marks);
  }
  return a;
}

}  // namespace

uint32_t ir_simplify(check::FnCtx* ctx, IrFunc* f, uint8_t* address_forwarded) {
  SimplifyNotes notes{};
  uint32_t n = ir_simplify_noting(ctx, f, &notes, false);
  if (notes.address_forwarded) *address_forwarded = 1;
  return n;
}

uint32_t ir_simplify_noting(check::FnCtx* ctx, IrFunc* f, SimplifyNotes* notes, bool clean) {
  uint64_t count = f->count;
  Scratch s{};
  if (!scratch_make(ctx, &s, count, check::ir_var_count(f))) {
    ctx->st->out_of_memory = 1;
    return 0;
  }
  ScanFacts facts{};
  if (!first_scan(ctx, f, &s, &facts)) return 0;
  const bool counted = needs_uses(ctx, f, &s, &facts);
  if (counted) count_uses_for_work(f, &s, &facts);
  bool work = find_work(f, &s, &facts, counted);
  work = mark_forwardable(ctx, f, &s, &facts) || work;
  if (!work) return 0;
  // Listing marks belong to the context's own IR; the inliner's callee IRs
  // carry none.
  check::FnCtx* marks = ctx->st->options.listing_marks != 0 && f == ctx->ir ? ctx : nullptr;
  uint64_t dropped = count;
  uint32_t n = rewrite(f, &s, notes, &dropped, facts.first_change, clean);
  uint64_t a = marks != nullptr ? remove_dead<true>(f, &s, count, dropped, marks)
                                : remove_dead<false>(f, &s, count, dropped, marks);
  f->count = a;
  return n + static_cast<uint32_t>(count - a);
}

const uint32_t* ir_simplify_last_map(const check::FnCtx* ctx, uint64_t count) {
  return mem::at<uint32_t>(ctx->pass_words, 0) + scratch_map_at(count, check::ir_var_count(ctx->ir));
}

uint64_t ir_truncate_constant(uint32_t c, uint64_t v) {
  if (c > check::kClassI16To32) return v;
  switch (static_cast<check::ValueClass>(c)) {
    case check::kClassU8: return v & 0xFF;
    case check::kClassI8: return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(v)));
    case check::kClassU16: return v & 0xFFFF;
    case check::kClassI16: return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(v)));
    case check::kClassU32: return v & 0xFFFFFFFFu;
    case check::kClassI32: return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
    // Words, pairs, memory and the back ends' own classes are not cut.
    case check::kClassMemory:
    case check::kClassWord:
    case check::kClassPair:
    case check::kClassI8To32:
    case check::kClassI16To32: return v;
  }
  return v;
}

bool ir_fold_compare(uint8_t cond, uint64_t x, uint64_t y) {
  int64_t sx = static_cast<int64_t>(x);
  int64_t sy = static_cast<int64_t>(y);
  switch (cond) {
    case 0x92: return x < y;
    case 0x93: return x >= y;
    case 0x94: return x == y;
    case 0x95: return x != y;
    case 0x96: return x <= y;
    case 0x97: return x > y;
    case 0x9C: return sx < sy;
    case 0x9D: return sx >= sy;
    case 0x9E: return sx <= sy;
    default: return sx > sy;
  }
}

bool ir_fold_bin(uint8_t op, uint64_t x, uint64_t y, uint64_t* out) {
  TokenKind k = static_cast<TokenKind>(op);
  if (k == TokenKind::Plus) {
    *out = x + y;
  } else if (k == TokenKind::Minus) {
    *out = x - y;
  } else if (k == TokenKind::Star) {
    *out = x * y;
  } else if (k == TokenKind::Amp) {
    *out = x & y;
  } else if (k == TokenKind::Pipe) {
    *out = x | y;
  } else if (k == TokenKind::Caret) {
    *out = x ^ y;
  } else {
    return false;
  }
  return true;
}

bool value_fits_class(const IrOp* op, uint32_t c) {
  if (is_op(op, IrOpcode::Cmp) || is_op(op, IrOpcode::Not1)) return true;
  if (is_op(op, IrOpcode::Bin)) return op->aux == c;
  if (is_op(op, IrOpcode::Const)) return op->aux == 0 && op->imm < 128;
  if (is_op(op, IrOpcode::Load) || is_op(op, IrOpcode::Norm) || is_op(op, IrOpcode::Ldv)) return class_of(op) == c;
  return false;
}

}  // namespace ir
