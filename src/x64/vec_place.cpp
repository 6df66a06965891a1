/*
 * Decides which 16- and 32-byte vector variables get XMM registers, rewrites the IR to suit, and
 * answers questions about the resulting intervals. x64_place_vectors starts by accepting the
 * variables whose type and size fit, then counts how their addresses are used and takes back those
 * that must stay in memory. Dropping addresses and forwarding copies come after that, because both
 * rely on the final choice. The steps share the linked, use_count and weight fields of the
 * intervals, and linked and use_count change meaning halfway through. The functions after the pass
 * read the placed intervals, and break_alloc_vector spoils a finished assignment on request.
 */
#include "x64/vec_place.h"

#include "check/ir.h"
#include "sema/types.h"
#include "sema/vector.h"
#include "native/vec_marks.h"
#include "x64/intervals.h"

namespace x64 {

using check::FnCtx;
using check::IrFunc;
using check::IrIndex;
using check::IrOp;
using check::IrOpcode;
using check::IrVarIndex;
using check::LiveInterval;
using check::VecOp;

namespace {

// The lowest type id that can be a table type (the builtins come first).
constexpr uint32_t kFirstTableType = 15;
constexpr uint32_t kXmm0Loc = 16;
// Location 20, which is xmm4. vector_registers_valid refuses a register vector in a lower
// register.
constexpr uint32_t kFirstVectorXmm = kXmm0Loc + 4;

inline IrOpcode opcode_of(const IrOp& o) { return static_cast<IrOpcode>(o.opcode); }
inline VecOp vec_kind(const IrOp& o) { return static_cast<VecOp>(o.flags & 0x3F); }
inline LiveInterval* word_iv(FnCtx* c, IrVarIndex v, uint32_t w) { return native::interval_at(c, native::var_interval(c, v, w)); }
inline const LiveInterval* word_iv(const FnCtx* c, IrVarIndex v, uint32_t w) {
  return native::interval_at(c, native::var_interval(c, v, w));
}
// Both ends count as live. The kNotLive test is needed because start then holds a marker, not a
// position.
inline bool covers(const LiveInterval* r, uint32_t p) { return r->start != check::kNotLive && r->start <= p && p <= r->end; }

// While the pass runs, the interval of an addrv op counts its uses (use_count)
// and its uses as a vector operand (weight); word 0 of a variable holds the
// stay-in-memory mark (linked) and, for register vectors, the definition
// (linked) and use (use_count) counts of copy forwarding.
struct Place {
  FnCtx* c;
  IrFunc* f;
  // Op count of the IR. Index 0 means "no operand", so the loops over ops start at 1.
  uint32_t n;
  // Variable count, also returned as the "no variable" answer by the lookups below.
  uint32_t vars;
};

// The register class test matters because reg_candidate alone does not tell a vector from a
// variable meant for another kind of register.
bool is_candidate(const Place* p, IrVarIndex v) {
  const check::IrVar* var = check::ir_var(p->f, v);
  return var->reg_candidate != 0 && var->by_address == 0 &&
         word_iv(p->c, v, 0)->reg_class == check::kRegVector;
}

// The variable of an addrv op (live or dropped), or vars when the operand is
// not one.
IrVarIndex addrv_var(const Place* p, IrIndex i) {
  if (i == 0 || i >= p->n) return p->vars;
  const IrOp& o = p->f->ops[i];
  // A dropped address still carries its variable in imm, so both forms resolve the same way.
  bool addr = opcode_of(o) == IrOpcode::Addrv || native::is_dropped_address(p->f, i);
  return addr && o.imm < p->vars ? o.imm : p->vars;
}

// Ignores an index out of range, so callers may pass raw imm and aux fields. The mark takes effect
// in undo_marked.
void mark_memory(Place* p, IrVarIndex v) {
  if (v < p->vars) word_iv(p->c, v, 0)->linked = 1;
}

// The choice is provisional: it looks only at type, size and by_address, before any use has been
// examined. A 16-byte variable gets one word and a 32-byte one gets two, each with its own
// interval and so its own register.
void choose_candidates(Place* p) {
  for (IrVarIndex v = 0; v < p->vars; v++) {
    check::IrVar* var = check::ir_var(p->f, v);
    if (var->by_address != 0 || var->type < kFirstTableType) continue;
    if (!sema::is_vector_or_mask(p->c->st, var->type)) continue;
    uint64_t size = sema::size_of_type(p->c->st, var->type);
    if (size != 16 && size != 32) continue;
    var->reg_candidate = 1;
    var->words = static_cast<uint32_t>(size / 16);
    for (uint32_t w = 0; w < var->words; w++) {
      word_iv(p->c, v, w)->reg_class = check::kRegVector;
      word_iv(p->c, v, w)->location = check::kLocWaiting;
    }
  }
}

// Counts one operand if it is a live addrv. use_count equals weight exactly when each counted use
// was a vector operand; the later steps test that equality.
void count_slot(Place* p, IrIndex ref, bool vector_use) {
  if (ref == 0 || ref >= p->n || opcode_of(p->f->ops[ref]) != IrOpcode::Addrv) return;
  LiveInterval* r = native::interval_at(p->c, ref);
  r->use_count++;
  if (vector_use) r->weight++;
}

// Uses of every addrv, and the variables that ldv, stv, copyv and the range
// loop ops touch as whole words.
void count_uses(Place* p) {
  for (IrIndex i = 1; i < p->n; i++) {
    const IrOp& o = p->f->ops[i];
    IrOpcode code = opcode_of(o);
    // An opcode beyond the property table borrows the entry of opcode 0 instead of reading past
    // the end.
    uint8_t props = check::ir_op_props(o.opcode < check::kIrOpPropsCount ? o.opcode : 0);
    bool vop = code == IrOpcode::Vop;
    VecOp k = vec_kind(o);
    // With y set on a vector load, or z set on a vector store, x counts as a plain address, which
    // forces the variable to stay in memory.
    bool x_vector = vop && !(k == VecOp::Load && o.y != 0) && !(k == VecOp::Store && o.z != 0);
    if (props & check::kPropX) count_slot(p, o.x, x_vector);
    if ((props & check::kPropY) || code == IrOpcode::Load) count_slot(p, o.y, vop && k != VecOp::Load);
    if ((props & check::kPropZ) || vop) count_slot(p, o.z, false);
    if (props & check::kPropAuxOp) count_slot(p, o.aux, false);
    if (props & check::kPropImmOp) count_slot(p, o.imm, false);
    if (code == IrOpcode::Ldv || code == IrOpcode::Stv || code == IrOpcode::Copyv || code == IrOpcode::Rinc) {
      mark_memory(p, o.imm);
    } else if (code == IrOpcode::Rinit || code == IrOpcode::Rcmp) {
      // These two ops name a second variable in aux.
      mark_memory(p, o.imm);
      mark_memory(p, o.aux);
    }
  }
}

// Marks variables that cannot live in registers: those whose address has a use other than as a
// vector operand, and those accessed with a different part count than their own.
void mark_mismatches(Place* p) {
  for (IrIndex i = 1; i < p->n; i++) {
    const IrOp& o = p->f->ops[i];
    IrOpcode code = opcode_of(o);
    if (code == IrOpcode::Addrv) {
      const LiveInterval* r = native::interval_at(p->c, i);
      // One other use is enough: an address with three uses, two of them vector operands, has 3
      // against 2 and marks its variable. An unused address has 0 against 0 and marks nothing.
      if (o.imm < p->vars && check::ir_var(p->f, o.imm)->by_address == 0 && r->use_count != r->weight)
        mark_memory(p, o.imm);
      continue;
    }
    if (code != IrOpcode::Vop) continue;
    uint32_t w = vector_words(p->c, o.aux);
    // A vop stores its destination variable plus one in imm, so 0 can mean "none"; imm 5 names
    // variable 4.
    if (o.imm != 0 && o.imm - 1 < p->vars && is_candidate(p, o.imm - 1) &&
        check::ir_var(p->f, o.imm - 1)->words != w)
      mark_memory(p, o.imm - 1);
    VecOp k = vec_kind(o);
    for (uint32_t s = 0; s < 2; s++) {
      if (s == 1 && k == VecOp::Load) continue;
      IrVarIndex v = addrv_var(p, s == 0 ? o.x : o.y);
      if (v >= p->vars || !is_candidate(p, v)) continue;
      // A load or store with a nonzero spare field keeps the variable behind x in memory even when
      // the sizes agree.
      bool folded = s == 0 && (k == VecOp::Load || k == VecOp::Store) && o.spare != 0;
      if (check::ir_var(p->f, v)->words != w || folded) mark_memory(p, v);
    }
  }
}

// Returns marked candidates to the state of an ordinary variable with one word. Must run before
// drop_addresses, which takes is_candidate as the final verdict.
void undo_marked(Place* p) {
  for (IrVarIndex v = 0; v < p->vars; v++) {
    LiveInterval* w0 = word_iv(p->c, v, 0);
    if (w0->linked == 0 || !is_candidate(p, v)) continue;
    check::IrVar* var = check::ir_var(p->f, v);
    var->reg_candidate = 0;
    var->words = 1;
    w0->reg_class = check::kRegInt;
    word_iv(p->c, v, 1)->reg_class = check::kRegInt;
    w0->location = check::kLocNone;
  }
}

// Drops an address when its uses are vector operands only, even if the variable stays in memory.
// The result says whether any register vector is left, and so whether copy forwarding is worth
// running.
bool drop_addresses(Place* p) {
  bool any_register = false;
  for (IrIndex i = 1; i < p->n; i++) {
    IrOp& o = p->f->ops[i];
    if (opcode_of(o) != IrOpcode::Addrv || o.imm >= p->vars) continue;
    check::IrVar* var = check::ir_var(p->f, o.imm);
    const LiveInterval* r = native::interval_at(p->c, i);
    if (var->by_address != 0 || r->use_count == 0 || r->use_count != r->weight) continue;
    native::drop_address(&o);
    p->c->prep_changed = 1;
    if (!is_candidate(p, o.imm)) {
      // It keeps a frame home and the emitter addresses it there.
      var->reg_candidate = 0;
      word_iv(p->c, o.imm, 0)->location = check::kLocNone;
    }
  }
  for (IrVarIndex v = 0; v < p->vars; v++) any_register = any_register || is_candidate(p, v);
  return any_register;
}

// The register vector an operand names, or vars.
IrVarIndex register_operand(const Place* p, IrIndex i) {
  if (!native::is_dropped_address(p->f, i)) return p->vars;
  IrVarIndex v = p->f->ops[i].imm;
  return v < p->vars && is_candidate(p, v) ? v : p->vars;
}

// Reuses linked and use_count of word 0, so the marks from the earlier steps are cleared first.
// Word 0 speaks for the whole variable, even one with two parts.
void count_definitions(Place* p) {
  for (IrVarIndex v = 0; v < p->vars; v++) {
    word_iv(p->c, v, 0)->linked = 0;
    word_iv(p->c, v, 0)->use_count = 0;
  }
  for (IrIndex i = 1; i < p->n; i++) {
    const IrOp& o = p->f->ops[i];
    IrOpcode code = opcode_of(o);
    if (code == IrOpcode::Zerov && o.imm < p->vars && is_candidate(p, o.imm)) word_iv(p->c, o.imm, 0)->linked++;
    if (code != IrOpcode::Vop) continue;
    VecOp k = vec_kind(o);
    for (uint32_t s = 0; s < 2; s++) {
      if (s == 1 && k == VecOp::Load) continue;
      IrVarIndex v = register_operand(p, s == 0 ? o.x : o.y);
      if (v >= p->vars) continue;
      // A store writes the variable behind x, so that operand is a definition although it sits in
      // an input field.
      if (s == 0 && k == VecOp::Store) word_iv(p->c, v, 0)->linked++;
      else word_iv(p->c, v, 0)->use_count++;
    }
    if (o.imm != 0 && o.imm - 1 < p->vars && is_candidate(p, o.imm - 1)) word_iv(p->c, o.imm - 1, 0)->linked++;
  }
}

// A 32-byte op other than a load that reads a vector through a pointer may
// not write straight into a variable in memory: its two halves are written
// one after the other, and the pointer may point into that variable.
bool forwarding_alias_ok(const Place* p, const IrOp& s, IrVarIndex t) {
  if (vector_words(p->c, s.aux) != 2 || vec_kind(s) == VecOp::Load) return true;
  bool through_pointer = (s.x != 0 && !native::is_dropped_address(p->f, s.x)) || (s.y != 0 && !native::is_dropped_address(p->f, s.y));
  // A pointer cannot reach a target held in registers, so only a target in memory is refused.
  return !through_pointer || is_candidate(p, t);
}

// Turns "S = a + b; T = S" into "T = a + b" when the copy at j is the only reader of S. The copy
// is either a load from S into T or a store of S into T. Any doubt leaves the IR unchanged.
void forward_copy(Place* p, IrIndex j) {
  IrOp& o = p->f->ops[j];
  VecOp k = vec_kind(o);
  IrIndex source = 0;
  IrVarIndex t = p->vars;
  if (k == VecOp::Load && o.imm != 0 && o.y == 0 && o.spare == 0) {
    source = o.x;
    t = o.imm - 1;
  } else if (k == VecOp::Store && o.z == 0 && o.spare == 0 && native::is_dropped_address(p->f, o.x)) {
    source = o.y;
    t = p->f->ops[o.x].imm;
  } else {
    return;
  }
  IrVarIndex s_var = register_operand(p, source);
  if (s_var >= p->vars || t >= p->vars || s_var == t) return;
  LiveInterval* s0 = word_iv(p->c, s_var, 0);
  // With a second definition, S might hold another value at the copy; with a second use, S would
  // still be needed once its producer writes T.
  if (s0->linked != 1 || s0->use_count != 1) return;
  IrIndex var_pos = 0;
  IrIndex s = native::copy_producer(p->f, j, t, &var_pos);
  if (s == 0) return;
  IrOp& def = p->f->ops[s];
  // The op found must be the one that defines S; another kind of op or another destination ends
  // the attempt.
  if (opcode_of(def) != IrOpcode::Vop || def.imm != s_var + 1) return;
  if (vector_words(p->c, def.aux) != vector_words(p->c, o.aux) || !forwarding_alias_ok(p, def, t)) return;
  native::redirect_producer(p->f, s, var_pos, t);
  // S no longer has a definition or a reader. The counts of T stay correct, since its definition
  // by the copy is replaced by one from the producer.
  s0->linked = 0;
  s0->use_count = 0;
  native::delete_copy(&o);
  p->c->prep_changed = 1;
}

}  // namespace

uint32_t vector_words(const FnCtx* c, uint32_t type) {
  return static_cast<uint32_t>(sema::size_of_type(c->st, type) / 16);
}

void x64_place_vectors(FnCtx* c) {
  Place p{c, c->ir, static_cast<uint32_t>(c->ir->count), static_cast<uint32_t>(check::ir_var_count(c->ir))};
  choose_candidates(&p);
  count_uses(&p);
  mark_mismatches(&p);
  undo_marked(&p);
  if (drop_addresses(&p)) {
    count_definitions(&p);
    // Going upward lets chains collapse: in S1 to S2 to S3, the first step makes the producer
    // write S2, and the second can then make it write S3.
    for (IrIndex j = 1; j < p.n; j++) {
      if (opcode_of(p.f->ops[j]) == IrOpcode::Vop) forward_copy(&p, j);
    }
  }
  // The counters were borrowed from the intervals, so they are cleared even when no variable was
  // placed.
  for (uint64_t k = 0; k < c->intervals.length; k++) {
    LiveInterval* r = native::interval_at(c, static_cast<uint32_t>(k));
    r->linked = 0;
    r->use_count = 0;
    r->weight = 0;
  }
}

// The result is signed and wider than a variable index so that -1 stays distinct from variable 0.
int64_t vop_result_hint(const FnCtx* c, const IrOp* op) {
  if (opcode_of(*op) != IrOpcode::Vop || op->imm == 0 || !native::is_dropped_address(c->ir, op->x)) return -1;
  IrVarIndex s = c->ir->ops[op->x].imm;
  IrVarIndex t = op->imm - 1;
  if (s == t || !native::is_vector_register_var(c, s) || !native::is_vector_register_var(c, t)) return -1;
  // With equal part counts, word w of the destination can pair with word w of the operand.
  if (check::ir_var(c->ir, s)->words != check::ir_var(c->ir, t)->words) return -1;
  return s;
}

// Confirms that the two words belong to such a pair; whether b really ends at the vop is not
// tested here.
bool vop_shares_register(const FnCtx* c, uint32_t a, uint32_t b) {
  uint32_t n = c->interval_ops;
  if (a < n) return false;
  // Variable intervals follow the op intervals, two per variable. With n = 100, interval 207 gives
  // variable 53, word 1.
  IrVarIndex t = (a - n) / 2;
  uint32_t w = (a - n) % 2;
  const LiveInterval* r = native::interval_at(c, a);
  // start is used as an op index below, so it must name a real op.
  if (t >= check::ir_var_count(c->ir) || r->start == check::kNotLive || r->start == 0 || r->start >= n) return false;
  const IrOp* op = &c->ir->ops[r->start];
  if (opcode_of(*op) != IrOpcode::Vop || op->imm != t + 1) return false;
  int64_t s = vop_result_hint(c, op);
  return s >= 0 && b == native::var_interval(c, static_cast<IrVarIndex>(s), w);
}

// One live word without a register is enough to need a home for the variable.
bool vector_var_needs_home(const FnCtx* c, IrVarIndex v) {
  if (!native::is_vector_register_var(c, v)) return false;
  uint32_t words = check::ir_var(c->ir, v)->words;
  for (uint32_t w = 0; w < words; w++) {
    const LiveInterval* r = word_iv(c, v, w);
    if (r->start != check::kNotLive && r->location == check::kLocNone) return true;
  }
  return false;
}

bool vop_operands_live(const FnCtx* c, const IrOp* op, uint32_t pos) {
  native::VopOperands u{};
  native::vop_operands(c, op, &u);
  for (uint32_t k = 0; k < u.var_count; k++) {
    uint32_t words = check::ir_var(c->ir, u.vars[k])->words;
    for (uint32_t w = 0; w < words; w++) {
      if (!covers(word_iv(c, u.vars[k], w), pos)) return false;
    }
  }
  for (uint32_t k = 0; k < u.value_count; k++) {
    const LiveInterval* r = native::interval_at(c, u.values[k]);
    // A value must start strictly before pos, since one defined at pos is not yet available as an
    // input there.
    if (r->start == check::kNotLive || r->start >= pos || r->end < pos) return false;
  }
  return true;
}

bool vector_registers_valid(const FnCtx* c) {
  uint32_t vars = static_cast<uint32_t>(check::ir_var_count(c->ir));
  for (IrVarIndex v = 0; v < vars; v++) {
    if (!native::is_vector_register_var(c, v)) continue;
    uint32_t words = check::ir_var(c->ir, v)->words;
    for (uint32_t w = 0; w < words; w++) {
      const LiveInterval* r = word_iv(c, v, w);
      if (r->start == check::kNotLive) continue;
      // A vector word outside registers lives in the frame home, shown by kLocNone, so a spill
      // slot is refused whatever the location says.
      if (r->spill_slot != 0) return false;
      bool vector_xmm = r->location >= kFirstVectorXmm && r->location < check::kLocRegisters;
      if (r->location != check::kLocNone && !vector_xmm) return false;
    }
  }
  return true;
}

namespace {

// Stricter than a kNotLive test: a word that starts and ends at the same op is left out.
bool live_word(const LiveInterval* r) { return r->start != check::kNotLive && r->start < r->end; }
bool in_xmm(const LiveInterval* r) { return r->location >= kXmm0Loc && r->location < check::kLocRegisters; }

// The first live word of a register vector that passes test, in variable
// and word order; nullptr when none.
template <typename Test>
LiveInterval* first_live_word(FnCtx* c, Test test) {
  uint32_t vars = static_cast<uint32_t>(check::ir_var_count(c->ir));
  for (IrVarIndex v = 0; v < vars; v++) {
    if (!native::is_vector_register_var(c, v)) continue;
    uint32_t words = check::ir_var(c->ir, v)->words;
    for (uint32_t w = 0; w < words; w++) {
      LiveInterval* r = word_iv(c, v, w);
      if (live_word(r) && test(v, w, r)) return r;
    }
  }
  return nullptr;
}

// Both callers pass a register below xmm4, for example 16 + 2 = 18 against the lower limit of 20,
// which vector_registers_valid refuses.
bool move_first_xmm_word(FnCtx* c, uint32_t loc) {
  LiveInterval* r = first_live_word(c, [](IrVarIndex, uint32_t, const LiveInterval* q) { return in_xmm(q); });
  if (r == nullptr) return false;
  r->location = loc;
  return true;
}

bool break_overlapping_pair(FnCtx* c) {
  uint32_t vars = static_cast<uint32_t>(check::ir_var_count(c->ir));
  for (IrVarIndex i = 0; i < vars; i++) {
    if (!native::is_vector_register_var(c, i)) continue;
    const LiveInterval* a = word_iv(c, i, 0);
    if (!live_word(a) || !in_xmm(a)) continue;
    for (IrVarIndex j = i + 1; j < vars; j++) {
      if (!native::is_vector_register_var(c, j)) continue;
      LiveInterval* b = word_iv(c, j, 0);
      if (!live_word(b) || !in_xmm(b) || b->location == a->location) continue;
      // The ends are inclusive, so ranges 3 to 9 and 9 to 12 overlap at 9.
      if (a->end >= b->start && b->end >= a->start) {
        b->location = a->location;
        return true;
      }
    }
  }
  return false;
}

// Gives the destination the register of the operand in y, whereas vop_shares_register allows
// sharing only with the variable in x.
bool break_second_operand(FnCtx* c) {
  const IrFunc* f = c->ir;
  for (IrIndex p = 1; p < f->count; p++) {
    const IrOp& o = f->ops[p];
    if (opcode_of(o) != IrOpcode::Vop || o.imm == 0 || vec_kind(o) == VecOp::Load) continue;
    if (!native::is_dropped_address(f, o.y)) continue;
    IrVarIndex s = f->ops[o.y].imm;
    IrVarIndex t = o.imm - 1;
    if (s == t || !native::is_vector_register_var(c, s) || !native::is_vector_register_var(c, t)) continue;
    LiveInterval* tw = word_iv(c, t, 0);
    const LiveInterval* sw = word_iv(c, s, 0);
    // The operand must end and the destination must start at this very op, so the two ranges meet
    // nowhere else.
    if (tw->start != p || sw->end != p || !in_xmm(tw) || !in_xmm(sw) || tw->location == sw->location) continue;
    tw->location = sw->location;
    return true;
  }
  return false;
}

}  // namespace

bool break_alloc_vector(FnCtx* c, uint32_t n) {
  LiveInterval* r = nullptr;
  switch (n) {
    case 37:
      r = first_live_word(c, [](IrVarIndex, uint32_t, const LiveInterval*) { return true; });
      if (r == nullptr) return false;
      r->spill_slot = 1;
      return true;
    case 38: return move_first_xmm_word(c, kXmm0Loc + 2);
    case 39:
      r = first_live_word(c, [](IrVarIndex, uint32_t, const LiveInterval*) { return true; });
      if (r == nullptr) return false;
      r->location = check::kLocWaiting;
      return true;
    case 40:
      r = first_live_word(c, [c](IrVarIndex v, uint32_t w, const LiveInterval* q) {
        return w == 1 && in_xmm(q) && in_xmm(word_iv(c, v, 0));
      });
      if (r == nullptr) return false;
      // The test accepted only word 1, and word 0 of the same variable is the interval just before
      // it, so r - 1 is valid. Both halves then claim one register.
      r->location = (r - 1)->location;
      return true;
    case 41: return move_first_xmm_word(c, kXmm0Loc + 1);
    case 42: return break_overlapping_pair(c);
    case 43: return break_second_operand(c);
    default: return false;
  }
}

}  // namespace x64
