#include "native/intervals.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "check/ir.h"
#include "sema/types.h"

namespace native {

using check::FnCtx;
using check::IrFunc;
using check::IrIndex;
using check::IrOp;
using check::IrOpcode;
using check::LiveInterval;

namespace {

// A call takes at most this many argument words (the thunks and the
// emitter's argument area are built for it).
constexpr uint32_t kMaxCallArgWords = 16;
// Loops times records at or above this are refused: the back-edge
// extension walks every record once per loop.
constexpr uint64_t kLoopWorkLimit = 30000000;
// Default number of XMM registers the scan may use.
constexpr uint32_t kXmmBudget = 14;

inline IrOpcode opcode_of(const IrOp& o) { return static_cast<IrOpcode>(o.opcode); }

// Lengths the tables must have; false when one cannot grow.
bool size_table(mem::Buffer* b, uint64_t elem, uint64_t n) {
  b->length = 0;
  if (b->capacity < n && !mem::buffer_reserve(b, elem, n)) return false;
  b->length = n;
  return true;
}

struct Builder {
  FnCtx* c;
  IrFunc* f;
  LiveInterval* iv;
  uint32_t* label_pos;
  uint32_t* tally;
  uint32_t n;
  uint32_t labels;
};

void note_use(Builder* b, IrIndex v, uint32_t p, uint32_t w) {
  LiveInterval& r = b->iv[v];
  r.weight += w;
  // A select, not a branch: whether p passes the end depends on the value.
  r.end = p > r.end ? p : r.end;
  r.use_count++;
}

void note_def(Builder* b, uint32_t p, uint32_t w) {
  LiveInterval& r = b->iv[p];
  r.weight += w;
  if (r.start == check::kNotLive) r.start = p;
}

void note_var_access(Builder* b, uint32_t rec, uint32_t p, uint32_t w) {
  LiveInterval& r = b->iv[rec];
  r.weight += w;
  if (r.start == check::kNotLive) r.start = p;
  if (p > r.end) r.end = p;
}

void note_var_words(Builder* b, check::IrVarIndex v, uint32_t p, uint32_t w) {
  if (v >= check::ir_var_count(b->f)) return;
  uint32_t words = check::ir_var(b->f, v)->words;
  for (uint32_t k = 0; k < words; k++) note_var_access(b, var_interval(b->c, v, k), p, w);
}

void note_var_word0(Builder* b, check::IrVarIndex v, uint32_t p, uint32_t w) {
  if (v >= check::ir_var_count(b->f)) return;
  note_var_access(b, var_interval(b->c, v, 0), p, w);
}

}  // namespace

// Ops that define a value of their own at their position (hi and join
// define theirs from an earlier position; vop bits and count too).
bool op_defines_value(IrOpcode code) {
  return static_cast<uint32_t>(code) < check::kIrOpcodeCount && check::ir_op_has(code, check::kOpYields);
}

bool op_makes_ineligible(IrOpcode code) {
  return code == IrOpcode::Atom || code == IrOpcode::Faddr || code == IrOpcode::Calli;
}

namespace {

// One byte per opcode byte, 1 for the ops op_makes_ineligible names (kept
// in step by the ineligible-op test).
using IneligibleTable = check::IrOpTable<uint8_t>;
constexpr IneligibleTable make_ineligible_table() {
  IneligibleTable t{};
  t[IrOpcode::Atom] = 1;
  t[IrOpcode::Faddr] = 1;
  t[IrOpcode::Calli] = 1;
  return t;
}
constexpr IneligibleTable kIneligible = make_ineligible_table();

}  // namespace

bool ir_has_ineligible_op(const IrFunc* f) {
  // Asked of every function at -O1 and almost always false: the whole walk
  // without a branch per op costs less than stopping early.
  // Four lookups a step, into separate words.
  const IrOp* ops = f->ops;
  uint64_t count = f->count;
  uint32_t a = 0, b = 0, c = 0, d = 0;
  uint64_t p = 1;
  for (; p + 4 <= count; p += 4) {
    a |= kIneligible[ops[p].opcode];
    b |= kIneligible[ops[p + 1].opcode];
    c |= kIneligible[ops[p + 2].opcode];
    d |= kIneligible[ops[p + 3].opcode];
  }
  for (; p < count; p++) a |= kIneligible[ops[p].opcode];
  return (a | b | c | d) != 0;
}

namespace {

// The ops assign_float_classes looks at, by opcode byte.
using FloatClassOps = check::IrOpTable<bool>;
constexpr FloatClassOps make_float_class_ops() {
  FloatClassOps t{};
  t.set({IrOpcode::Ldv, IrOpcode::Load, IrOpcode::Arg, IrOpcode::Param, IrOpcode::Fop}, true);
  return t;
}
constexpr FloatClassOps kFloatClassOps = make_float_class_ops();

// The register class of float op p (ldv, load, arg, param or fop): 0 the
// function is not eligible, 2 the op got class 1 or 2, 1 neither.
uint32_t float_class_of(Builder* b, const IrOp& o, uint32_t p, bool xmm_mode) {
  IrOpcode code = opcode_of(o);
  if (code == IrOpcode::Ldv || code == IrOpcode::Load) {
    if (!xmm_mode || o.aux < sema::kTypeF16 || o.aux > sema::kTypeF64) return 1;
    if (o.aux == sema::kTypeF16) return 0;
    b->iv[p].reg_class = o.aux - sema::kTypeF16;
    return 2;
  }
  if (code == IrOpcode::Arg || code == IrOpcode::Param) {
    return !xmm_mode && (o.flags & check::kFlagFloatWord) ? 0 : 1;
  }
  if (!xmm_mode) return 0;
  check::FloatOp fo = static_cast<check::FloatOp>(o.flags);
  if (fo == check::FloatOp::Fma || o.aux == 0) return 0;
  if (fo == check::FloatOp::Cmp || fo == check::FloatOp::ToInt) return 1;
  uint32_t format = fo == check::FloatOp::Cvt ? o.imm : o.aux;
  if (format == 0) return 0;
  b->iv[p].reg_class = format;
  return 2;
}

// Register classes of float values: 0 not eligible, 2 some op got class 1
// or 2, 1 none did.
uint32_t assign_float_classes(Builder* b, bool xmm_mode) {
  uint32_t result = 1;
  for (uint32_t p = 1; p < b->n; p++) {
    const IrOp& o = b->f->ops[p];
    // Most ops are none of the five float_class_of looks at.
    if (!kFloatClassOps[o.opcode]) continue;
    uint32_t r = float_class_of(b, o, p, xmm_mode);
    if (r == 0) return 0;
    if (r == 2) result = 2;
  }
  return result;
}

// Step 2: the variables' candidacy, words, classes and parameter starts.
// false when a variable makes the function ineligible.
bool init_variables(Builder* b, bool xmm_mode, bool* any_xmm) {
  uint64_t vars = check::ir_var_count(b->f);
  for (uint32_t v = 0; v < vars; v++) {
    check::IrVar* var = check::ir_var(b->f, v);
    var->reg_candidate = 1;
    var->words = 1;
    LiveInterval& w0 = b->iv[var_interval(b->c, v, 0)];
    if (!var->by_address) {
      check::ValueClass cls = check::value_class(b->c, var->type);
      if (cls == check::kClassMemory) var->reg_candidate = 0;
      if (cls == check::kClassPair) var->words = 2;
    }
    if (!var->reg_candidate) w0.location = check::kLocNone;
    if (xmm_mode && !var->by_address && var->type >= sema::kTypeF16 && var->type <= sema::kTypeF64) {
      if (var->type == sema::kTypeF16) return false;
      w0.reg_class = var->type - sema::kTypeF16;
      *any_xmm = true;
    }
    if (var->home > 0) {
      w0.start = 0;
      if (var->words == 2) b->iv[var_interval(b->c, v, 1)].start = 0;
    }
  }
  return true;
}

// What the second scan does with an op, by opcode byte: the traits it asks
// of every op, and the step that picks the op's own case (the first scan
// has a table of its own below).
enum ScanBits : uint8_t {
  kScanUses = 1,     // kOpUsesOperands: x, y and z are used here
  kScanDefines = 2,  // kOpYields: a value of its own
};
enum ScanStep : uint8_t {
  kStepNone,
  kStepVarAccess,  // ldv, stv
  kStepArg,
  kStepCall,
  kStepJmp,
  kStepAddrv,
  kStepHi,
  kStepScbr,
  kStepJoin,
  kStepRangeInit,  // rinit, rcmp
  kStepRinc,
  kStepZerov,
  kStepVop,
};
struct ScanTable {
  uint8_t bits[256];
  uint8_t step[256];
};
constexpr ScanTable make_scan_table() {
  ScanTable t{};
  for (uint32_t k = 0; k < check::kIrOpcodeCount; k++) {
    uint16_t traits = check::kIrOpTraits[k];
    t.bits[k] = static_cast<uint8_t>(((traits & check::kOpUsesOperands) != 0 ? kScanUses : 0) |
                                     ((traits & check::kOpYields) != 0 ? kScanDefines : 0));
  }
  auto set = [&t](IrOpcode code, ScanStep step) { t.step[static_cast<uint32_t>(code)] = step; };
  set(IrOpcode::Ldv, kStepVarAccess);
  set(IrOpcode::Stv, kStepVarAccess);
  set(IrOpcode::Arg, kStepArg);
  set(IrOpcode::Call, kStepCall);
  set(IrOpcode::Jmp, kStepJmp);
  set(IrOpcode::Addrv, kStepAddrv);
  set(IrOpcode::Hi, kStepHi);
  set(IrOpcode::Scbr, kStepScbr);
  set(IrOpcode::Join, kStepJoin);
  set(IrOpcode::Rinit, kStepRangeInit);
  set(IrOpcode::Rcmp, kStepRangeInit);
  set(IrOpcode::Rinc, kStepRinc);
  set(IrOpcode::Zerov, kStepZerov);
  set(IrOpcode::Vop, kStepVop);
  return t;
}
constexpr ScanTable kScan = make_scan_table();

// What the first walk does at an op, by opcode byte.
enum FirstStep : uint8_t {
  kFirstNone,
  kFirstCall,
  kFirstJmp,
  kFirstLabel,
  kFirstAddress,  // addrv, copyv
  kFirstVop,
  kFirstIneligible,  // atom, faddr, calli
  kFirstFloat,       // ldv, load, arg, param, fop: the float classes
};
using FirstTable = check::IrOpTable<uint8_t>;
// floats: the float ops get their case; xmm_mode: arg and param, whose
// class then never refuses the function, get none.
constexpr FirstTable make_first_table(bool floats, bool xmm_mode) {
  FirstTable t{};
  auto set = [&t](IrOpcode code, FirstStep step) { t[code] = step; };
  set(IrOpcode::Call, kFirstCall);
  set(IrOpcode::Jmp, kFirstJmp);
  set(IrOpcode::Label, kFirstLabel);
  set(IrOpcode::Addrv, kFirstAddress);
  set(IrOpcode::Copyv, kFirstAddress);
  set(IrOpcode::Vop, kFirstVop);
  set(IrOpcode::Atom, kFirstIneligible);
  set(IrOpcode::Faddr, kFirstIneligible);
  set(IrOpcode::Calli, kFirstIneligible);
  if (floats) {
    for (IrOpcode code : {IrOpcode::Ldv, IrOpcode::Load, IrOpcode::Fop}) set(code, kFirstFloat);
    if (!xmm_mode) {
      set(IrOpcode::Arg, kFirstFloat);
      set(IrOpcode::Param, kFirstFloat);
    }
  }
  return t;
}
// By floats and xmm_mode: the cases a walk has, so that an op without one
// costs a single test.
constexpr FirstTable kFirstTables[2][2] = {{make_first_table(false, false), make_first_table(false, true)},
                                           {make_first_table(true, false), make_first_table(true, true)}};

// Step 5, the first walk: labels, loops and the ops that make a function
// ineligible; with floats, also the float classes of step 3 (any_xmm set
// when some op got one).
struct FirstWalk {
  Builder* b;
  const FirstTable* steps;
  bool vop_ok;
  bool xmm_mode;
  bool any_xmm;
  // kIntervalsBuilt until an op ends the walk.
  IntervalResult result;
};

// The walk's case for op o at position p; most ops have none, and a test
// costs less than the switch's jump.
void first_walk_step(FirstWalk* w, const IrOp& o, uint32_t p) {
  Builder* b = w->b;
  switch (static_cast<FirstStep>((*w->steps)[o.opcode])) {
    case kFirstNone:
      break;
    case kFirstCall:
      if (o.aux > kMaxCallArgWords) w->result = kIntervalsIneligible;
      break;
    case kFirstJmp:
      if (o.imm < b->labels && b->label_pos[o.imm] != check::kNotLive) {
        if (!mem::push<uint32_t>(&b->c->loop_pairs, b->label_pos[o.imm]) ||
            !mem::push<uint32_t>(&b->c->loop_pairs, p)) {
          b->c->st->out_of_memory = 1;
          w->result = kIntervalsOutOfMemory;
        }
      }
      break;
    case kFirstLabel:
      if (o.imm < b->labels) b->label_pos[o.imm] = p;
      break;
    case kFirstAddress:
      if (o.imm < check::ir_var_count(b->f)) {
        // A variable whose address is taken lives in its frame home.
        check::IrVar* var = check::ir_var(b->f, o.imm);
        if (!var->by_address) {
          var->reg_candidate = 0;
          b->iv[var_interval(b->c, o.imm, 0)].location = check::kLocNone;
        }
      }
      break;
    case kFirstVop:
      if (!w->vop_ok) w->result = kIntervalsIneligible;
      break;
    case kFirstIneligible:
      w->result = kIntervalsIneligible;
      break;
    case kFirstFloat: {
      // Only a walk with floats has this case.
      uint32_t r = float_class_of(b, o, p, w->xmm_mode);
      if (r == 0) w->result = kIntervalsIneligible;
      if (r == 2) w->any_xmm = true;
      break;
    }
  }
}

IntervalResult first_scan(Builder* b, bool vop_ok, bool floats, bool xmm_mode, bool* any_xmm) {
  const FirstTable& steps = kFirstTables[floats ? 1 : 0][xmm_mode ? 1 : 0];
  FirstWalk w{b, &steps, vop_ok, xmm_mode, *any_xmm, kIntervalsBuilt};
  const IrOp* ops = b->f->ops;
  // Only a step changes the result: the walk tests it after one.
  const uint32_t n = b->n;
  for (uint32_t p = 1; p < n; p++) {
    if (steps[ops[p].opcode] == kFirstNone) continue;
    first_walk_step(&w, ops[p], p);
    if (w.result != kIntervalsBuilt) break;
  }
  *any_xmm = w.any_xmm;
  return w.result;
}

// Every record that enters loop (L, J) before it and is last used inside
// stays live to the back edge. The forward pass is at J: the values of the
// ops after it are not defined yet, so only the values up to J and the
// variables' words can qualify. An op's value starts at the op (a hi's one
// op before it), so past L only a join's value, which starts at its branch,
// can start before L: when no join lies in the loop the walk stops at L.
void extend_range(LiveInterval* iv, uint64_t from, uint64_t to, uint32_t l, uint32_t j) {
  // l < j, and a record that is not live starts at kNotLive, above any l:
  // two unsigned tests select the records started before L that end in
  // [L, J).
  const uint32_t span = j - l;
  // Which records qualify follows no pattern a branch predictor learns (a
  // branch per record mispredicted about one time in four): both tests are
  // evaluated without a branch. The vector steps branch once per four
  // records, on whether any qualifies, which is rarely so; the remainder
  // stores every end back, changed or not.
  uint64_t k = from;
#if defined(__SSE2__)
  // Four records a step: their starts and ends gathered into two vectors,
  // the unsigned tests made signed by flipping the top bit.
  static_assert(offsetof(LiveInterval, start) == 0 && offsetof(LiveInterval, end) == 4,
                "the vector steps read and write a record's first eight bytes as its start and end");
  const __m128i bias = _mm_set1_epi32(INT32_MIN);
  const __m128i l_biased = _mm_set1_epi32(static_cast<int32_t>(l ^ 0x80000000u));
  const __m128i l_vec = _mm_set1_epi32(static_cast<int32_t>(l));
  const __m128i span_biased = _mm_set1_epi32(static_cast<int32_t>(span ^ 0x80000000u));
  const __m128i j_vec = _mm_set1_epi32(static_cast<int32_t>(j));
  for (; k + 4 <= to; k += 4) {
    // Each record's first eight bytes are its start and end.
    __m128 r01 = _mm_castsi128_ps(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&iv[k])),
                                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&iv[k + 1]))));
    __m128 r23 = _mm_castsi128_ps(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&iv[k + 2])),
                                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&iv[k + 3]))));
    __m128i starts = _mm_castps_si128(_mm_shuffle_ps(r01, r23, _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i ends = _mm_castps_si128(_mm_shuffle_ps(r01, r23, _MM_SHUFFLE(3, 1, 3, 1)));
    __m128i before = _mm_cmplt_epi32(_mm_xor_si128(starts, bias), l_biased);
    __m128i within = _mm_cmplt_epi32(_mm_xor_si128(_mm_sub_epi32(ends, l_vec), bias), span_biased);
    __m128i take = _mm_and_si128(before, within);
    if (_mm_movemask_epi8(take) == 0) continue;
    ends = _mm_xor_si128(ends, _mm_and_si128(_mm_xor_si128(ends, j_vec), take));
    __m128i lo = _mm_unpacklo_epi32(starts, ends);
    __m128i hi = _mm_unpackhi_epi32(starts, ends);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&iv[k]), lo);
    _mm_storeh_pd(reinterpret_cast<double*>(&iv[k + 1]), _mm_castsi128_pd(lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&iv[k + 2]), hi);
    _mm_storeh_pd(reinterpret_cast<double*>(&iv[k + 3]), _mm_castsi128_pd(hi));
  }
#endif
  for (; k < to; k++) {
    LiveInterval& r = iv[k];
    uint32_t end = r.end;
    uint32_t inside = static_cast<uint32_t>(r.start < l) & static_cast<uint32_t>(end - l < span);
    r.end = end ^ ((end ^ j) & (0u - inside));
  }
}

void extend_into_loop(Builder* b, uint32_t l, uint32_t j, uint32_t last_join, uint64_t records) {
  uint64_t defined = uint64_t{j} + 1 < b->n ? uint64_t{j} + 1 : b->n;
  if (last_join <= l && uint64_t{l} + 1 < defined) defined = uint64_t{l} + 1;
  extend_range(b->iv, 0, defined, l, j);
  extend_range(b->iv, b->n, records, l, j);
}

// Every word of every register vector the vop names is accessed at p and
// every op value it reads is used there; bits and count define a scalar.
void note_vop_uses(Builder* b, const IrOp& o, uint32_t p, uint32_t w) {
  VopOperands u{};
  vop_operands(b->c, &o, &u);
  for (uint32_t k = 0; k < u.var_count; k++) note_var_words(b, u.vars[k], p, w);
  for (uint32_t k = 0; k < u.value_count; k++) note_use(b, u.values[k], p, w);
  check::VecOp kind = static_cast<check::VecOp>(o.flags & 0x3F);
  if (kind == check::VecOp::Bits || kind == check::VecOp::Count) note_def(b, p, w);
}

// Step 8: the forward pass that records definitions, uses and accesses.
// Most functions have no loop: their walk, with every weight 1, is an
// instance of its own.
template <bool kLoops>
IntervalResult second_scan(Builder* b, uint64_t records) {
  FnCtx* c = b->c;
  uint64_t pairs = c->loop_pairs.length / 2;
  const uint32_t* loop = mem::at<uint32_t>(c->loop_pairs, 0);
  uint64_t next_pair = 0;
  uint32_t calls = 0;
  uint32_t last_join = 0;
  // With loops, the table holds at each position how many loops begin
  // there less how many ended just before; the walk sums them into the
  // loop depth as it replaces them with the call counts.
  uint32_t depth = 0;
  // The weight changes only where the depth does, at the few positions
  // with a nonzero entry.
  uint32_t w = 1;
  // Nothing in the walk moves the ops or the tables.
  const IrOp* ops = b->f->ops;
  uint32_t* tally = b->tally;
  const uint32_t n = b->n;
  for (uint32_t p = 1; p < n; p++) {
    const IrOp& o = ops[p];
    IrOpcode code = opcode_of(o);
    if (kLoops && tally[p] != 0) {
      depth += tally[p];
      w = 1u << (3 * (depth < 3 ? depth : 3));
    }
    // A call counts itself: its own step adds it, after this store.
    tally[p] = calls;
    uint8_t bits = kScan.bits[o.opcode];
    if ((bits & kScanUses) != 0) {
      note_use(b, o.x, p, w);
      note_use(b, o.y, p, w);
      note_use(b, o.z, p, w);
    }
    if ((bits & kScanDefines) != 0) note_def(b, p, w);
    if (kScan.step[o.opcode] == kStepNone) continue;
    if (code == IrOpcode::Ldv || code == IrOpcode::Stv) {
      note_var_words(b, o.imm, p, w);
    } else if (code == IrOpcode::Arg) {
      if (!mem::push<uint32_t>(&c->work_list, p)) {
        c->st->out_of_memory = 1;
        return kIntervalsOutOfMemory;
      }
    } else if (code == IrOpcode::Call) {
      calls++;
      tally[p] = calls;
      // The arguments of this call are the last ones pushed.
      uint32_t words = 0;
      while (words < o.aux && c->work_list.length > 0) {
        uint32_t a = *mem::at<uint32_t>(c->work_list, --c->work_list.length);
        const IrOp& arg = ops[a];
        words += arg.imm;
        note_use(b, arg.x, p, w);
        note_use(b, arg.y, p, w);
      }
    } else if (code == IrOpcode::Jmp) {
      if (next_pair < pairs && loop[2 * next_pair + 1] == p) {
        extend_into_loop(b, loop[2 * next_pair], p, last_join, records);
        next_pair++;
      }
    } else if (code == IrOpcode::Addrv) {
      if (o.imm < check::ir_var_count(b->f) && check::ir_var(b->f, o.imm)->by_address)
        note_var_word0(b, o.imm, p, w);
    } else if (code == IrOpcode::Hi) {
      // The high word is live together with the low word defined just before.
      b->iv[p].weight += w;
      if (b->iv[p].start == check::kNotLive) b->iv[p].start = p - 1;
    } else if (code == IrOpcode::Scbr) {
      if (o.imm < b->labels) b->label_pos[b->labels + o.imm] = p;
    } else if (code == IrOpcode::Join) {
      // The join's value lives from the branch that feeds it; op p - 1 is
      // the label that branch targets.
      uint32_t label = ops[p - 1].imm;
      uint32_t s = label < b->labels ? b->label_pos[b->labels + label] : 0;
      b->iv[p].weight += w;
      if (b->iv[p].start == check::kNotLive) b->iv[p].start = s;
      last_join = p;
      note_use(b, o.aux, p - 1, w);
      b->iv[s].linked = p;
    } else if (code == IrOpcode::Rinit || code == IrOpcode::Rcmp) {
      note_var_word0(b, o.imm, p, w);
      note_var_word0(b, o.aux, p, w);
    } else if (code == IrOpcode::Rinc) {
      note_var_word0(b, o.imm, p, w);
    } else if (code == IrOpcode::Zerov) {
      if (o.imm < check::ir_var_count(b->f) && check::ir_var(b->f, o.imm)->reg_candidate)
        note_var_words(b, o.imm, p, w);
    } else if (code == IrOpcode::Vop) {
      note_vop_uses(b, o, p, w);
    }
  }
  return kIntervalsBuilt;
}

}  // namespace

IntervalResult build_intervals(FnCtx* c, bool xmm_mode, bool vop_allowed) {
  bool any_xmm = false;
  IntervalResult r = intervals_init(c, xmm_mode, false, &any_xmm);
  if (r != kIntervalsBuilt) return r;
  return intervals_scan(c, xmm_mode, vop_allowed, true, any_xmm);
}

IntervalResult a64_build_intervals(FnCtx* c) { return build_intervals(c, false, true); }

IntervalResult rv_build_intervals(FnCtx* c) { return build_intervals(c, false, false); }

namespace {

Builder builder_of(FnCtx* c) {
  IrFunc* f = c->ir;
  return Builder{c, f, mem::at<LiveInterval>(c->intervals, 0), mem::at<uint32_t>(c->label_pos, 0),
                 mem::at<uint32_t>(c->call_tally, 0), static_cast<uint32_t>(f->count), f->labels};
}

}  // namespace

IntervalResult intervals_init(FnCtx* c, bool xmm_mode, bool float_classes, bool* any_xmm) {
  IrFunc* f = c->ir;
  uint32_t n = static_cast<uint32_t>(f->count);
  uint64_t vars = check::ir_var_count(f);
  uint64_t records = n + 2 * vars + 2;
  uint32_t labels = f->labels;
  bool sized = size_table(&c->intervals, sizeof(LiveInterval), records) &&
               size_table(&c->label_pos, 4, 2 * uint64_t{labels}) && size_table(&c->call_tally, 4, uint64_t{n} + 2);
  if (!sized) {
    c->st->out_of_memory = 1;
    return kIntervalsOutOfMemory;
  }
  c->interval_ops = n;
  c->work_list.length = 0;
  c->loop_pairs.length = 0;
  c->xmm_budget = 0;
  Builder b = builder_of(c);
  // Two stores a record: unrolled, the loop's own count and test are paid
  // once per four records instead of every one.
#pragma GCC unroll 4
  for (uint64_t k = 0; k < records; k++) {
    b.iv[k] = LiveInterval{check::kNotLive, 0, check::kLocWaiting, 0, 0, 0, 0, check::kRegInt};
  }
  for (uint32_t l = 0; l < labels; l++) {
    b.label_pos[l] = check::kNotLive;
    b.label_pos[labels + l] = 0;
  }
  b.tally[0] = 0;
  *any_xmm = false;
  if (!init_variables(&b, xmm_mode, any_xmm)) return kIntervalsIneligible;
  if (float_classes && f->float_uses != 0) {
    uint32_t r = assign_float_classes(&b, xmm_mode);
    if (r == 0) return kIntervalsIneligible;
    if (r == 2) *any_xmm = true;
  }
  return kIntervalsBuilt;
}

IntervalResult intervals_scan(FnCtx* c, bool xmm_mode, bool vop_allowed, bool float_classes, bool any_xmm) {
  IrFunc* f = c->ir;
  uint32_t n = static_cast<uint32_t>(f->count);
  uint64_t vars = check::ir_var_count(f);
  uint64_t records = n + 2 * vars + 2;
  Builder b = builder_of(c);
  IntervalResult r = first_scan(&b, xmm_mode || vop_allowed, float_classes && f->float_uses != 0, xmm_mode, &any_xmm);
  if (r != kIntervalsBuilt) return r;
  uint64_t pairs = c->loop_pairs.length / 2;
  if (pairs * (uint64_t{n} + 2 * vars) >= kLoopWorkLimit) return kIntervalsIneligible;
  if (pairs > 0) {
    for (uint64_t k = 0; k < uint64_t{n} + 2; k++) b.tally[k] = 0;
    const uint32_t* loop = mem::at<uint32_t>(c->loop_pairs, 0);
    for (uint64_t k = 0; k < pairs; k++) {
      b.tally[loop[2 * k]] += 1;
      b.tally[loop[2 * k + 1] + 1] -= 1;
    }
  }
  r = pairs > 0 ? second_scan<true>(&b, records) : second_scan<false>(&b, records);
  if (r != kIntervalsBuilt) return r;
  if (any_xmm) {
    for (uint32_t v = 0; v < vars; v++) {
      const check::IrVar* var = check::ir_var(f, v);
      if (var->home > 0 && !var->reg_candidate && b.iv[var_interval(c, v, 0)].reg_class != check::kRegInt)
        return kIntervalsIneligible;
    }
    c->xmm_budget = c->st->options.xregs != 0 ? c->st->options.xregs : kXmmBudget;
  }
  return kIntervalsBuilt;
}


bool interval_call_free(const FnCtx* c, const LiveInterval* r) {
  if (r->start == check::kNotLive || r->start + 1 >= r->end) return true;
  const uint32_t* tally = mem::at<uint32_t>(c->call_tally, 0);
  return tally[r->end - 1] == tally[r->start];
}

bool function_has_call(const FnCtx* c) {
  uint32_t n = c->interval_ops;
  return n > 0 && *mem::at<uint32_t>(c->call_tally, n - 1) != 0;
}

bool value_is_rematerialized(const FnCtx* c, uint32_t p) {
  if (p >= c->interval_ops) return false;
  const LiveInterval* r = interval_at(c, p);
  return r->location == check::kLocNone && r->spill_slot == 0 && r->start < r->end &&
         is_rematerializable_op(c->ir, p);
}

bool is_rematerializable_op(const check::IrFunc* f, check::IrIndex op) {
  if (op >= f->count) return false;
  const check::IrOp& o = f->ops[op];
  IrOpcode code = static_cast<IrOpcode>(o.opcode);
  if (code == IrOpcode::Const || code == IrOpcode::Rodata || code == IrOpcode::Leni) return true;
  // The address of a variable's own home; one passed by address would need
  // its home loaded.
  if (code == IrOpcode::Addrv)
    return o.imm < f->vars.length && mem::at<check::IrVar>(f->vars, o.imm)->by_address == 0;
  // The length word of a constant slice.
  if (code == IrOpcode::Hi)
    return op > 0 && static_cast<IrOpcode>(f->ops[op - 1].opcode) == IrOpcode::Rodata;
  return false;
}

bool is_dropped_address(const IrFunc* f, IrIndex i) {
  if (i == 0 || i >= f->count) return false;
  const IrOp& o = f->ops[i];
  return opcode_of(o) == IrOpcode::None && o.spare == kDroppedAddress;
}

bool is_vector_register_var(const FnCtx* c, check::IrVarIndex v) {
  if (v >= check::ir_var_count(c->ir)) return false;
  const check::IrVar* var = check::ir_var(c->ir, v);
  return var->reg_candidate != 0 && var->by_address == 0 &&
         interval_at(c, var_interval(c, v, 0))->reg_class == check::kRegVector;
}

void vop_operands(const FnCtx* c, const IrOp* op, VopOperands* out) {
  out->var_count = 0;
  out->value_count = 0;
  const IrFunc* f = c->ir;
  check::VecOp k = static_cast<check::VecOp>(op->flags & 0x3F);
  for (uint32_t s = 0; s < 2; s++) {
    if (s == 1 && k == check::VecOp::Load) continue;
    IrIndex i = s == 0 ? op->x : op->y;
    if (i == 0) continue;
    if (is_dropped_address(f, i)) {
      if (is_vector_register_var(c, f->ops[i].imm)) out->vars[out->var_count++] = f->ops[i].imm;
    } else {
      out->values[out->value_count++] = i;
    }
  }
  IrIndex index = k == check::VecOp::Load ? op->y : op->z;
  if (index != 0) out->values[out->value_count++] = index;
  if (op->imm != 0 && is_vector_register_var(c, op->imm - 1)) out->vars[out->var_count++] = op->imm - 1;
}

}  // namespace native
