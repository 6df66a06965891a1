#include "x64/linscan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "check/ir.h"
#include "x64/emit.h"
#include "x64/intervals.h"
#include "x64/vec_place.h"

namespace x64 {

using check::FnCtx;
using check::IrOp;
using check::IrOpcode;
using check::LiveInterval;

namespace {

constexpr uint32_t kFree = 0xFFFFFFFFu;
// The first four XMM slots (xmm4, xmm5, xmm2, xmm3) are caller-saved.
constexpr uint32_t kXmmCallerSlots = 4;
// Slots 2 and 3 (xmm2, xmm3) carry the third and fourth argument.
constexpr uint32_t kXmmArgSlotMask = 0xCu;
constexpr uint32_t kMaxActive = kGprSlots + kXmmOrderCount;
static_assert(kMaxActive <= 32, "one bit per slot in Scan::busy");
// The ends are compared four slots at a time; slots at and above this one
// are XMM slots only.
static_assert(kMaxActive % 4 == 0 && kGprSlots <= 12);
constexpr uint32_t kFirstXmmOnlySlot = 12;
// An end is kept with its top bit flipped, so that a signed compare orders
// ends as unsigned numbers; a free slot keeps the largest.
constexpr uint32_t kEndBias = 0x80000000u;
constexpr uint32_t kNoEnd = 0x7FFFFFFFu;

inline IrOpcode opcode_of(const IrOp& o) { return static_cast<IrOpcode>(o.opcode); }

struct Scan {
  FnCtx* c;
  LiveInterval* iv;
  uint32_t n;
  uint32_t gprs;
  uint32_t xmms;
  // Occupant of each general slot, then of each XMM slot.
  uint32_t active[kMaxActive];
  // The end of each occupant's interval (biased by kEndBias), kNoEnd for a
  // slot never taken: the expiry compares them all at once.
  alignas(16) uint32_t active_end[kMaxActive];
  // Bit k set when slot k has an occupant.
  uint32_t busy;
  uint32_t counter;
  // Bit k set when general slot k holds a caller-saved register; and the
  // general slots within the budget.
  uint32_t caller_slots;
  uint32_t gpr_slots;
  // A slot was taken or reused since the last expiry.
  bool taken;
  // The position the scan is at, and the last one the expiry ran for (0:
  // none yet).
  uint32_t pos;
  uint32_t expired_at;
  // No slot is freed at positions up to this one (0: none held). An
  // eviction leaves the expiry where the last one put it, at the smallest
  // end of the occupants it kept, though the new occupant may end sooner.
  uint32_t hold;
  // The ops with kPlaceFlow, in order: room for every op of the function.
  uint32_t* flow_list;
  uint32_t flow_count;
};

// An end to its stored form and back.
uint32_t biased_end(uint32_t end) { return end ^ kEndBias; }

// The smallest end of the occupied slots, or 0xFFFFFFFF when none is.
uint32_t smallest_end(const Scan* s) {
  uint32_t smallest = 0xFFFFFFFFu;
  for (uint32_t left = s->busy; left != 0; left &= left - 1) {
    uint32_t end = biased_end(s->active_end[__builtin_ctz(left)]);
    if (end < smallest) smallest = end;
  }
  return smallest;
}

// A slot changes occupant without a take: the first such change since the
// last expiry holds the expiry at the smallest end it then saw.
void note_eviction(Scan* s) {
  if (!s->taken && s->hold == 0) s->hold = smallest_end(s);
}

void evict_or_spill(Scan* s, uint32_t i, uint32_t slot, uint32_t w_slot, uint32_t end_slot) {
  LiveInterval& r = s->iv[i];
  uint32_t w_new = native::spill_weight(s->c, i);
  if (slot != kFree && (w_slot < w_new || (w_slot == w_new && end_slot > r.end))) {
    uint32_t victim = s->active[slot];
    LiveInterval& v = s->iv[victim];
    r.location = v.location;
    v.location = check::kLocNone;
    v.spill_slot = native::new_spill_slot(s->c, victim, &s->counter);
    note_eviction(s);
    s->active[slot] = i;
    s->active_end[slot] = biased_end(r.end);
    return;
  }
  r.location = check::kLocNone;
  r.spill_slot = native::new_spill_slot(s->c, i, &s->counter);
}

// The lowest weight wins; among equal weights the latest end, and among
// equal ends the later slot.
void pick_victim(const Scan* s, uint32_t slot, uint32_t* best, uint32_t* best_w, uint32_t* best_end) {
  const LiveInterval& occ = s->iv[s->active[slot]];
  uint32_t w = native::spill_weight(s->c, s->active[slot]);
  if (w < *best_w || (w == *best_w && occ.end >= *best_end)) {
    *best = slot;
    *best_w = w;
    *best_end = occ.end;
  }
}

void catch_up(Scan* s);

void take_slot(Scan* s, uint32_t i, uint32_t slot, Reg reg, bool callee_saved) {
  s->active[slot] = i;
  s->active_end[slot] = biased_end(s->iv[i].end);
  s->busy |= 1u << slot;
  s->iv[i].location = reg;
  s->c->saved_mask |= uint32_t{callee_saved} << reg;
  s->taken = true;
  s->hold = 0;
}

[[gnu::noinline]] void choose_xmm_register(Scan* s, uint32_t i) {
  const LiveInterval& r = s->iv[i];
  uint32_t allowed = (1u << kXmmOrderCount) - 1;
  if (!native::interval_call_free(s->c, &r)) allowed &= ~3u;
  if (native::function_has_call(s->c) || r.start == 0 || s->c->vector_ops != 0) allowed &= ~kXmmArgSlotMask;
  for (uint32_t k = 0; k < s->xmms; k++) {
    if (!((allowed >> k) & 1) || ((s->busy >> (s->gprs + k)) & 1) != 0) continue;
    take_slot(s, i, s->gprs + k, kXmmOrder[k], k >= kXmmCallerSlots);
    return;
  }
  uint32_t best = kFree, best_w = 0xFFFFFFFFu, best_end = 0;
  for (uint32_t k = 0; k < s->xmms; k++) {
    if ((allowed >> k) & 1) pick_victim(s, s->gprs + k, &best, &best_w, &best_end);
  }
  evict_or_spill(s, i, best, best_w, best_end);
}

// Every allowed general slot is busy: evict the weakest occupant or spill.
[[gnu::noinline]] void evict_for_gpr(Scan* s, uint32_t i, uint32_t allowed) {
  uint32_t best = kFree, best_w = 0xFFFFFFFFu, best_end = 0;
  for (uint32_t left = allowed; left != 0; left &= left - 1) {
    pick_victim(s, static_cast<uint32_t>(__builtin_ctz(left)), &best, &best_w, &best_end);
  }
  evict_or_spill(s, i, best, best_w, best_end);
}

// Runs for nearly every value: the common case (an integer value and a
// free slot) stays inline at its callers, the rest goes out of line.
[[gnu::always_inline]] inline void choose_register(Scan* s, uint32_t i) {
  LiveInterval& r = s->iv[i];
  if (r.location != check::kLocWaiting) return;
  if (i < s->n && r.start >= r.end) {
    r.location = check::kLocNone;
    return;
  }
  catch_up(s);
  if (r.reg_class != check::kRegInt) {
    choose_xmm_register(s, i);
    return;
  }
  // A parameter word, or a value with a call strictly inside, never takes
  // r9, r10 or r11: a call would clobber it.
  bool caller_ok = r.start != 0 && native::interval_call_free(s->c, &r);
  uint32_t allowed = caller_ok ? s->gpr_slots : s->gpr_slots & ~s->caller_slots;
  // The lowest free slot allowed: busy marks exactly the occupied slots.
  uint32_t free_slots = allowed & ~s->busy;
  if (free_slots != 0) [[likely]] {
    uint32_t k = static_cast<uint32_t>(__builtin_ctz(free_slots));
    take_slot(s, i, k, s->c->slot_regs[k], ((s->caller_slots >> k) & 1) == 0);
    return;
  }
  evict_for_gpr(s, i, allowed);
}

void assign_variable(Scan* s, check::IrVarIndex v) {
  if (v >= check::ir_var_count(s->c->ir)) return;
  uint32_t words = check::ir_var(s->c->ir, v)->words;
  for (uint32_t w = 0; w < words; w++) choose_register(s, native::var_interval(s->c, v, w));
}

void assign_variable_if_waiting(Scan* s, check::IrVarIndex v) {
  if (v >= check::ir_var_count(s->c->ir)) return;
  if (s->iv[native::var_interval(s->c, v, 0)].location == check::kLocWaiting) assign_variable(s, v);
}

// The result of a neg, arith or sqrt overwrites its dying first operand.
bool reuse_float_register(Scan* s, uint32_t p) {
  const IrOp& o = s->c->ir->ops[p];
  if (!fop_can_reuse_operand(&o)) return false;
  LiveInterval& r = s->iv[p];
  const LiveInterval& x = s->iv[o.x];
  if (x.end != p || x.location < check::kLocRegisters / 2 || x.location >= check::kLocRegisters ||
      x.reg_class != r.reg_class)
    return false;
  catch_up(s);
  for (uint32_t k = 0; k < s->xmms; k++) {
    if (s->active[s->gprs + k] != o.x) continue;
    if (k < kXmmCallerSlots && !native::interval_call_free(s->c, &r)) return false;
    s->active[s->gprs + k] = p;
    s->active_end[s->gprs + k] = biased_end(r.end);
    r.location = x.location;
    s->taken = true;
    s->hold = 0;
    return true;
  }
  return false;
}

// The destination of a vop takes the registers of its dying first operand
// word for word, so the emitter writes the result in place.
bool reuse_vector_registers(Scan* s, uint32_t p) {
  const IrOp& o = s->c->ir->ops[p];
  int64_t src = vop_result_hint(s->c, &o);
  if (src < 0) return false;
  catch_up(s);
  check::IrVarIndex d = o.imm - 1;
  check::IrVarIndex sv = static_cast<check::IrVarIndex>(src);
  uint32_t words = check::ir_var(s->c->ir, d)->words;
  uint32_t slots[2] = {kFree, kFree};
  for (uint32_t w = 0; w < words; w++) {
    const LiveInterval& dr = s->iv[native::var_interval(s->c, d, w)];
    uint32_t si = native::var_interval(s->c, sv, w);
    const LiveInterval& sr = s->iv[si];
    if (dr.location != check::kLocWaiting || dr.start != p || sr.end != p) return false;
    if (sr.location < kXmm0 || sr.location >= check::kLocRegisters) return false;
    for (uint32_t k = 0; k < s->xmms; k++) {
      if (s->active[s->gprs + k] == si) slots[w] = k;
    }
    if (slots[w] == kFree) return false;
    if (slots[w] < kXmmCallerSlots && !native::interval_call_free(s->c, &dr)) return false;
  }
  for (uint32_t w = 0; w < words; w++) {
    uint32_t di = native::var_interval(s->c, d, w);
    s->active[s->gprs + slots[w]] = di;
    s->active_end[s->gprs + slots[w]] = biased_end(s->iv[di].end);
    s->iv[di].location = s->iv[native::var_interval(s->c, sv, w)].location;
  }
  s->taken = true;
  s->hold = 0;
  return true;
}

// Every register vector a vop names gets its registers when first touched.
void place_vop_variables(Scan* s, uint32_t p) {
  const IrOp& o = s->c->ir->ops[p];
  reuse_vector_registers(s, p);
  native::VopOperands u{};
  native::vop_operands(s->c, &o, &u);
  for (uint32_t k = 0; k < u.var_count; k++) assign_variable_if_waiting(s, u.vars[k]);
}

// The occupied slots whose interval ends before position p.
#if defined(__SSE2__)
inline uint32_t slots_below(__m128i p, const uint32_t* ends) {
  __m128i e = _mm_load_si128(reinterpret_cast<const __m128i*>(ends));
  return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(p, e))));
}

uint32_t ended_slots(const Scan* s, uint32_t p) {
  __m128i at = _mm_set1_epi32(static_cast<int32_t>(biased_end(p)));
  const uint32_t* e = s->active_end;
  uint32_t ended = slots_below(at, e) | slots_below(at, e + 4) << 4 | slots_below(at, e + 8) << 8;
  if ((s->busy >> kFirstXmmOnlySlot) != 0) [[unlikely]] {
    for (uint32_t k = kFirstXmmOnlySlot; k < kMaxActive; k += 4) ended |= slots_below(at, e + k) << k;
  }
  return ended;
}
#else
uint32_t ended_slots(const Scan* s, uint32_t p) {
  uint32_t ended = 0;
  for (uint32_t left = s->busy; left != 0; left &= left - 1) {
    uint32_t k = static_cast<uint32_t>(__builtin_ctz(left));
    if (biased_end(s->active_end[k]) < p) ended |= 1u << k;
  }
  return ended;
}
#endif

// Frees the slots whose occupant ended before p. A position that runs it
// compares all the ends at once, which costs less than keeping the
// smallest end to skip positions by. Only the busy bits change: a freed
// slot keeps its last occupant and end, which nothing reads again. Every
// reader of a slot's occupant or end asks only busy slots, or looks for a
// value that ends at the current position (an occupant left in a freed
// slot ended before it); a stale end below p only sets a bit that is
// already clear; and a take writes both before it sets the busy bit.
void expire(Scan* s, uint32_t p) {
  if (s->hold != 0) [[unlikely]] {
    if (p <= s->hold) return;
    s->hold = 0;
  }
  s->taken = false;
  s->busy &= ~ended_slots(s, p);
}

// The expiry runs for a position only when something there reads or
// changes the slots, before the first such step: the expiries of the
// positions in between, with no take among them, free the same slots and
// leave the same hold as one expiry at the later position. About half the
// positions (stores, branches, labels, values nothing reads, variables
// already placed) skip it.
void catch_up(Scan* s) {
  if (s->expired_at == s->pos) return;
  s->expired_at = s->pos;
  expire(s, s->pos);
}

// What the scan does at an op, by opcode byte: one lookup per op. The low
// three bits are the op's own case.
constexpr uint8_t kPlaceNothing = 0;
// ldv, stv, addrv, zerov: its variable, if waiting.
constexpr uint8_t kPlaceVariable = 1;
// rinit, rcmp: variables imm and aux.
constexpr uint8_t kPlaceRange = 2;
// rinc: variable imm.
constexpr uint8_t kPlaceRinc = 3;
// scbr: the join it feeds.
constexpr uint8_t kPlaceScbr = 4;
constexpr uint8_t kPlaceVop = 5;
// cmp: nothing to place; the step only lists it (kPlaceFlow).
constexpr uint8_t kPlaceCompare = 6;
constexpr uint8_t kPlaceStepMask = 7;
// hi, scbr and join: no value of their own at their position.
constexpr uint8_t kPlaceNoValue = 8;
// hi: its register is chosen with the op before it, before expiry.
constexpr uint8_t kPlaceHi = 16;
// cmp and fop: a compare may live in the flags, an fop may take its
// operand's register.
constexpr uint8_t kPlaceCmpOrFop = 32;
// ldv, stv, cmp, rinit, rcmp and rinc: listed for the value-flow plan (see
// x64_assign_registers); each has a step, so only ops with one test it.
constexpr uint8_t kPlaceFlow = 64;
using PlaceTable = check::IrOpTable<uint8_t>;
constexpr PlaceTable make_place_table() {
  PlaceTable t{};
  auto set = [&t](IrOpcode code, uint32_t bits) { t[code] = static_cast<uint8_t>(bits); };
  set(IrOpcode::Ldv, kPlaceVariable | kPlaceFlow);
  set(IrOpcode::Stv, kPlaceVariable | kPlaceFlow);
  set(IrOpcode::Addrv, kPlaceVariable);
  set(IrOpcode::Zerov, kPlaceVariable);
  set(IrOpcode::Rinit, kPlaceRange | kPlaceFlow);
  set(IrOpcode::Rcmp, kPlaceRange | kPlaceFlow);
  set(IrOpcode::Rinc, kPlaceRinc | kPlaceFlow);
  set(IrOpcode::Scbr, kPlaceScbr | kPlaceNoValue);
  set(IrOpcode::Vop, kPlaceVop);
  set(IrOpcode::Hi, kPlaceNoValue | kPlaceHi);
  set(IrOpcode::Join, kPlaceNoValue);
  set(IrOpcode::Cmp, kPlaceCompare | kPlaceCmpOrFop | kPlaceFlow);
  set(IrOpcode::Fop, kPlaceCmpOrFop);
  return t;
}
constexpr PlaceTable kPlace = make_place_table();
constexpr PlaceTable make_unlisted_table() {
  PlaceTable t = make_place_table();
  for (uint32_t k = 0; k < 256; k++) t[k] = static_cast<uint8_t>(t[k] & ~kPlaceFlow);
  return t;
}
constexpr PlaceTable kPlaceUnlisted = make_unlisted_table();

void place_variables(Scan* s, uint32_t p, const IrOp& o, uint8_t bits) {
  if ((bits & kPlaceFlow) != 0) s->flow_list[s->flow_count++] = p;
  switch (bits & kPlaceStepMask) {
    case kPlaceVariable:
      assign_variable_if_waiting(s, o.imm);
      break;
    case kPlaceRange:
      assign_variable(s, o.imm);
      assign_variable(s, o.aux);
      break;
    case kPlaceRinc:
      assign_variable(s, o.imm);
      break;
    case kPlaceScbr:
      if (s->iv[p].linked != 0) choose_register(s, s->iv[p].linked);
      break;
    case kPlaceVop:
      place_vop_variables(s, p);
      break;
    case kPlaceCompare:
    case kPlaceNothing:
      break;
  }
}

void place_position(Scan* s, uint32_t p, const IrOp& o, uint8_t bits) {
  // Most ops place no variable.
  if ((bits & kPlaceStepMask) != kPlaceNothing) place_variables(s, p, o, bits);
  if ((bits & kPlaceNoValue) != 0) return;
  LiveInterval& r = s->iv[p];
  if (r.start >= r.end) return;
  // Most values are neither a compare nor an fop: one test passes them.
  if ((bits & kPlaceCmpOrFop) != 0) {
    const check::IrFunc* f = s->c->ir;
    if (is_flag_compare(&o) && p + 1 < s->n && opcode_of(f->ops[p + 1]) == IrOpcode::Brf &&
        f->ops[p + 1].x == p && r.use_count == 1) {
      // The branch right after reads the compare from the flags.
      r.location = check::kLocNone;
      return;
    }
    if (opcode_of(o) == IrOpcode::Fop) reuse_float_register(s, p);
  }
  choose_register(s, p);
}

}  // namespace

void x64_assign_registers(FnCtx* c) {
  Scan s{};
  s.c = c;
  s.iv = mem::at<LiveInterval>(c->intervals, 0);
  s.n = c->interval_ops;
  s.gprs = c->gpr_budget < kGprSlots ? c->gpr_budget : kGprSlots;
  s.xmms = c->xmm_budget < kXmmOrderCount ? c->xmm_budget : kXmmOrderCount;
  for (uint32_t& a : s.active) a = kFree;
  for (uint32_t& e : s.active_end) e = kNoEnd;
  for (uint32_t k = 0; k < kGprSlots; k++) {
    c->slot_regs[k] = x64_gpr_of_slot(k);
    if (x64_slot_caller_saved(k)) s.caller_slots |= 1u << k;
  }
  s.gpr_slots = (1u << s.gprs) - 1;
  c->saved_mask = 0;
  uint64_t vars = check::ir_var_count(c->ir);
  for (uint32_t v = 0; v < vars; v++) {
    const check::IrVar* var = check::ir_var(c->ir, v);
    if (!var->reg_candidate || var->home <= 0) continue;
    for (uint32_t w = 0; w < var->words; w++) {
      LiveInterval& r = s.iv[native::var_interval(c, v, w)];
      if (r.end == 0) {
        // A parameter word nobody reads.
        r.location = check::kLocNone;
      } else {
        choose_register(&s, native::var_interval(c, v, w));
      }
    }
  }
  // The preparation's use counts are spent: the walk lists there, in
  // order, the ops the value-flow plan looks at (plan_value_flow), which
  // then need no walk of every op of their own. Without room for every op
  // the table without kPlaceFlow lists none.
  bool listing = c->prep_uses.capacity >= s.n;
  s.flow_list = listing ? mem::at<uint32_t>(c->prep_uses, 0) : nullptr;
  const PlaceTable& place = listing ? kPlace : kPlaceUnlisted;
  // The op steps with the position.
  const IrOp* op = c->ir->ops;
  for (uint32_t p = 1; p < s.n; p++) {
    const IrOp& o = *++op;
    uint8_t bits = place[o.opcode];
    // Most ops have none of the bits: a value of their own and nothing else
    // to place.
    if (bits == 0) {
      s.pos = p;
      LiveInterval& r = s.iv[p];
      if (r.start < r.end) choose_register(&s, p);
      continue;
    }
    // The high word takes its register right after the low word's, before
    // the expiry at its own position.
    if ((bits & kPlaceHi) != 0 && s.iv[p].start < s.iv[p].end) {
      s.pos = p - 1;
      choose_register(&s, p);
    }
    s.pos = p;
    place_position(&s, p, o, bits);
  }
  c->prep_uses.length = s.flow_count;
  c->saved_count = x64_saved_mask_words(c->saved_mask);
  native::assign_spill_slots(c, s.counter);
}

int32_t spill_slot_offset(const FnCtx* c, uint32_t s) {
  return static_cast<int32_t>(-8 * static_cast<int64_t>(c->saved_count + s));
}

bool is_flag_compare(const IrOp* op) {
  IrOpcode code = opcode_of(*op);
  return code == IrOpcode::Cmp ||
         (code == IrOpcode::Fop && op->flags == static_cast<uint8_t>(check::FloatOp::Cmp));
}

bool fop_can_reuse_operand(const IrOp* op) {
  if (opcode_of(*op) != IrOpcode::Fop) return false;
  check::FloatOp f = static_cast<check::FloatOp>(op->flags);
  return f == check::FloatOp::Neg || f == check::FloatOp::Arith || f == check::FloatOp::Sqrt;
}

}  // namespace x64
