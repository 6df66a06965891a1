// Value flow of the optimising generator: a linear pass before emission
// decides which op values skip the copy through their own register.
//
// - Forwarding: a 64-bit value loaded from a variable kept in a general
//   register is read straight from the variable's register, as long as the
//   variable keeps that register and is not written before the value's last
//   use, and no label lies in between (so the value and the variable agree on
//   every path that reaches a use). The ldv then emits nothing.
// - Targeting: an op whose only use is the stv right after it computes
//   directly into the variable's register, so the stv emits nothing. The op
//   may read the variable's register only through its first operand (and only
//   the ops that read that operand before writing their result do so). A
//   slice made by mksl and stored to a two-word variable is made in the
//   variable's two registers.
// - Last uses: a value that is only an argument word of the call its arg
//   leads to (through other args) is formed in that word's register
//   (target_last_use, asked by the lowerings as they come to it). A value
//   only returned is not formed in rax: that measured slower on deep
//   recursion, for all its fewer instructions.
//
// The decisions live in a table with one entry per op; result_reg,
// operand_reg and spill_result consult it.
#include <cstring>

#include "check/ir.h"
#include "x64/o1_float.h"
#include "x64/o1_internal.h"

namespace x64 {

using check::IrIndex;
using check::IrOp;
using check::IrOpcode;
using check::LiveInterval;
using check::ValueClass;

namespace {

// The longest stretch a forwarded value may cover: keeps the pass linear on
// long straight-line code.
constexpr uint32_t kForwardReach = 64;

const check::IrVar* int_var(O1* g, uint32_t v) {
  if (v >= check::ir_var_count(g->f)) return nullptr;
  const check::IrVar* var = check::ir_var(g->f, v);
  if (var->reg_candidate == 0 || var->by_address != 0 || var->words != 1 || is_xmm_float_type(var->type)) {
    return nullptr;
  }
  return var;
}

// The general register of variable v's single word, or kNoFlowReg.
uint32_t var_gpr(O1* g, uint32_t v) {
  if (int_var(g, v) == nullptr) return kNoFlowReg;
  const LiveInterval* r = iv(g, var_word(g, v, 0));
  return in_gpr(r) ? r->location : kNoFlowReg;
}

// A word of variable v is kept in register reg.
bool var_holds(O1* g, uint32_t v, uint32_t reg) {
  if (v >= check::ir_var_count(g->f)) return false;
  return iv(g, var_word(g, v, 0))->location == reg || iv(g, var_word(g, v, 1))->location == reg;
}

// Op k changes variable v.
bool writes_var(const IrOp* o, uint32_t v) {
  // An opcode outside the table: the safe answer.
  if (o->opcode >= check::kIrOpcodeCount) return true;
  IrOpcode code = static_cast<IrOpcode>(o->opcode);
  return (check::ir_op_has(code, check::kOpWritesVarImm) && o->imm == v) ||
         (check::ir_op_has(code, check::kOpWritesVarAux) && o->aux == v);
}

// Something that comes to life at op k holds register reg: k's own value,
// a variable word k accesses, or the join a scbr at k feeds.
bool takes_reg(O1* g, IrIndex k, uint32_t reg) {
  // A forwarded load leaves its own register alone.
  if (iv(g, k)->location == reg && !flow_forwarded(g, k)) return true;
  const IrOp* u = op_at(g, k);
  // An opcode outside the table: the safe answer.
  if (u->opcode >= check::kIrOpcodeCount) return true;
  IrOpcode code = static_cast<IrOpcode>(u->opcode);
  if (code == IrOpcode::Scbr) return iv(g, k)->linked != 0 && iv(g, iv(g, k)->linked)->location == reg;
  return (check::ir_op_has(code, check::kOpAccessVarImm) && var_holds(g, u->imm, reg)) ||
         (check::ir_op_has(code, check::kOpAccessVarAux) && var_holds(g, u->aux, reg));
}

// Every op in (j, e] that reads value j is a bin that reads only the low
// halves of its operands.
bool read_by_low_halves(O1* g, IrIndex j, IrIndex e) {
  for (IrIndex k = j + 1; k <= e; k++) {
    const IrOp* u = op_at(g, k);
    if (u->x != j && u->y != j && u->z != j && u->aux != j) continue;
    if (u->z == j || u->aux == j || !o1_bin_reads_low_halves(g, k)) return false;
  }
  return true;
}

void plan_forward(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  ValueClass cls = flags_class(o->flags);
  if (cls != check::kClassWord && cls != check::kClassU32) return;
  uint32_t reg = var_gpr(g, o->imm);
  if (reg == kNoFlowReg) return;
  const LiveInterval* value = iv(g, j);
  const LiveInterval* var = iv(g, var_word(g, o->imm, 0));
  IrIndex e = value->end;
  if (value->start >= value->end || e >= g->n || e - j > kForwardReach) return;
  // A 32-bit variable's register may carry any upper half, which its ldv
  // clears: only readers of the low half may take the register itself.
  if (cls == check::kClassU32 && !read_by_low_halves(g, j, e)) return;
  // Past the variable's last access its register is free to be handed out
  // again: then nothing that comes to life before the last use may hold it,
  // and no call may clobber it.
  bool var_dies = var->end < e;
  for (IrIndex k = j + 1; k <= e; k++) {
    const IrOp* u = op_at(g, k);
    IrOpcode code = static_cast<IrOpcode>(u->opcode);
    if (code == IrOpcode::Label || code == IrOpcode::Vop) return;
    // The last use may be the store that overwrites the variable: it reads
    // the value first.
    if (writes_var(u, o->imm) && !(k == e && code == IrOpcode::Stv)) return;
    if (var_dies && (takes_reg(g, k, reg) || (code == IrOpcode::Call && k < e))) return;
  }
  if (var_dies && e + 1 < g->n && check::ir_opcode(g->f, e + 1) == IrOpcode::Hi && iv(g, e + 1)->location == reg) {
    return;
  }
  g->flow[j] = reg | kFlowAlias;
}

// The register operand value v is read from at its use.
uint32_t read_reg(O1* g, uint32_t v) {
  if (v == 0) return kNoFlowReg;
  if (v < g->n && g->flow[v] != kNoFlow) return g->flow[v] & kFlowRegMask;
  const LiveInterval* r = iv(g, v);
  return in_gpr(r) ? r->location : kNoFlowReg;
}

// Which operands of op d may sit in its result register: bit 0 x, bit 1 y,
// bit 2 z. None when d's form is not known to take its result register
// early; 8 marks the ops that may not be targeted at all.
constexpr uint32_t kNotTargeted = 8;
uint32_t may_share_result(const IrOp* d) {
  // An opcode outside the table: the safe answer.
  if (d->opcode >= check::kIrOpcodeCount) return kNotTargeted;
  IrOpcode code = static_cast<IrOpcode>(d->opcode);
  // A call writes its result after the call, its arguments long read; a
  // pair result's high word is moved out first and might take the register.
  if (code == IrOpcode::Call) return 0;
  if (check::ir_op_has(code, check::kOpResultOverX)) return 1;
  if (check::ir_op_has(code, check::kOpResultBeforeOperands)) return 0;
  if (!check::ir_op_has(code, check::kOpResultAfterOperands)) return kNotTargeted;
  // A pair load writes two registers; neither may be targeted.
  if (code == IrOpcode::Load && flags_class(d->flags) == check::kClassPair) return kNotTargeted;
  return 7;
}

// Ops that emit no code: a stv may take over the op before them.
bool emits_nothing(const IrOp* o) {
  return o->opcode < check::kIrOpcodeCount && check::ir_op_has(static_cast<IrOpcode>(o->opcode), check::kOpNoCode);
}

// A slice made by the mksl d (its hi at d + 1) whose only use is the stv at
// s of a two-word variable kept in two general registers: mksl writes its
// words straight into the variable's registers, the address word first, so
// its length operand may not be read from the address word's register.
void plan_pair_target(O1* g, IrIndex s) {
  const IrOp* o = op_at(g, s);
  IrIndex d = o->x;
  if (d == 0 || o->y != d + 1 || d + 1 >= s || o->imm >= check::ir_var_count(g->f)) return;
  const IrOp* def = op_at(g, d);
  if (def->opcode != static_cast<uint8_t>(IrOpcode::Mksl)) return;
  for (IrIndex k = d + 2; k < s; k++) {
    if (!emits_nothing(op_at(g, k))) return;
  }
  const check::IrVar* var = check::ir_var(g->f, o->imm);
  if (var->reg_candidate == 0 || var->by_address != 0 || var->words != 2 || is_xmm_float_type(var->type)) return;
  const LiveInterval* w0 = iv(g, var_word(g, o->imm, 0));
  const LiveInterval* w1 = iv(g, var_word(g, o->imm, 1));
  if (!in_gpr(w0) || !in_gpr(w1) || w0->location == w1->location) return;
  if (g->flow[d] != kNoFlow || g->flow[d + 1] != kNoFlow) return;
  if (iv(g, d)->use_count != 1 || iv(g, d + 1)->use_count != 1 || iv(g, d)->reg_class != check::kRegInt ||
      iv(g, d + 1)->reg_class != check::kRegInt) {
    return;
  }
  if (read_reg(g, def->y) == w0->location) return;
  g->flow[d] = w0->location;
  g->flow[d + 1] = w1->location;
}

void plan_target(O1* g, IrIndex s) {
  const IrOp* o = op_at(g, s);
  IrIndex d = o->x;
  if (o->y != 0) {
    plan_pair_target(g, s);
    return;
  }
  if (d == 0 || d >= s) return;
  for (IrIndex k = d + 1; k < s; k++) {
    if (!emits_nothing(op_at(g, k))) return;
  }
  uint32_t reg = var_gpr(g, o->imm);
  if (reg == kNoFlowReg || g->flow[d] != kNoFlow) return;
  const IrOp* def = op_at(g, d);
  uint32_t shared = may_share_result(def);
  if (shared == kNotTargeted || iv(g, d)->use_count != 1 || iv(g, d)->reg_class != check::kRegInt) return;
  if (def->opcode == static_cast<uint8_t>(IrOpcode::Call) && check::ir_opcode(g->f, d + 1) == IrOpcode::Hi) return;
  if ((def->opcode == static_cast<uint8_t>(IrOpcode::Const) || def->opcode == static_cast<uint8_t>(IrOpcode::Leni)) &&
      native::value_is_rematerialized(g->c, d)) {
    // o1_stv recomputes it straight into the variable's register.
    return;
  }
  uint8_t props = def->opcode < check::kIrOpPropsCount ? check::ir_op_props(def->opcode) : 0;
  if (def->opcode == static_cast<uint8_t>(IrOpcode::Load)) props |= check::kPropY;
  const uint32_t operands[3] = {def->x, def->y, def->z};
  for (uint32_t i = 0; i < 3; i++) {
    if ((props & (1u << i)) == 0 || ((shared >> i) & 1) != 0) continue;
    if (read_reg(g, operands[i]) == reg) return;
  }
  g->flow[d] = reg;
}

// What the backward walk of plan_value_flow does at an op, by opcode byte.
enum FlowStep : uint8_t {
  kFlowNothing,
  kFlowLoad,    // ldv: forwarding
  kFlowListed,  // cmp, stv: listed for the forward walk
  kFlowRange,   // rinit, rcmp, rinc: their variables need a home
};
using FlowSteps = check::IrOpTable<uint8_t>;
constexpr FlowSteps make_flow_steps() {
  FlowSteps t{};
  t[IrOpcode::Ldv] = kFlowLoad;
  t[IrOpcode::Cmp] = kFlowListed;
  t[IrOpcode::Stv] = kFlowListed;
  t[IrOpcode::Rinit] = kFlowRange;
  t[IrOpcode::Rcmp] = kFlowRange;
  t[IrOpcode::Rinc] = kFlowRange;
  return t;
}
constexpr FlowSteps kFlowStep = make_flow_steps();

// The list entry of a compare whose select bin was kept home holds the
// bin with this bit.
constexpr uint32_t kListedKeep = 0x80000000u;
constexpr uint32_t kKeepHome = 0xFFFFFFFEu;

bool has_home(const LiveInterval* r) { return in_gpr(r) || r->spill_slot != 0; }

// The range-loop ops read and write their counter (imm) and bound (aux)
// in place: each needs a register or a slot.
bool range_op_has_homes(O1* g, const IrOp* o) {
  IrOpcode code = static_cast<IrOpcode>(o->opcode);
  if (!has_home(iv(g, var_word(g, o->imm, 0)))) return false;
  return !check::ir_op_has(code, check::kOpAccessVarAux) || has_home(iv(g, var_word(g, o->aux, 0)));
}

bool range_loops_have_homes(O1* g) {
  for (IrIndex j = 1; j < g->n; j++) {
    const IrOp* o = op_at(g, j);
    if (kFlowStep[o->opcode] == kFlowRange && !range_op_has_homes(g, o)) return false;
  }
  return true;
}

// The forward walk's step at op j: a fused compare's select bin is kept
// home (and, when entry is given, noted in it), an stv may take its value's
// result register.
void plan_compare_or_store(O1* g, IrIndex j, uint32_t* entry) {
  uint8_t code = op_at(g, j)->opcode;
  if (code == static_cast<uint8_t>(IrOpcode::Cmp)) {
    if (j + 1 >= g->n || !cmp_fuses_with_branch(g, j)) return;
    IrIndex m = select_block(g, j).m;
    if (m == 0) return;
    g->flow[m] = kKeepHome;
    if (entry != nullptr) *entry = m | kListedKeep;
  } else if (code == static_cast<uint8_t>(IrOpcode::Stv) && j >= 2) {
    plan_target(g, j);
  }
}

// The two walks of plan_value_flow over the ops x64_assign_registers listed
// in prep_uses (ascending): the same steps in the same order as over every
// op, since the ops without a step do nothing in either walk.
bool plan_listed_ops(O1* g) {
  uint32_t* listed = mem::at<uint32_t>(g->c->prep_uses, 0);
  uint64_t count = g->c->prep_uses.length;
  bool homes = true;
  for (uint64_t i = count; i > 0; i--) {
    IrIndex j = listed[i - 1];
    const IrOp* o = op_at(g, j);
    switch (static_cast<FlowStep>(kFlowStep[o->opcode])) {
      case kFlowLoad:
        plan_forward(g, j);
        break;
      case kFlowRange:
        if (!range_op_has_homes(g, o)) homes = false;
        break;
      case kFlowListed:
      case kFlowNothing:
        break;
    }
  }
  if (!homes) return false;
  // Only compares and stores have a forward step. A select's compare notes
  // its bin m in its own entry (with kListedKeep), and m goes back to no
  // flow once every stv has looked at it.
  for (uint64_t i = 0; i < count; i++) {
    if (kFlowStep[op_at(g, listed[i])->opcode] == kFlowListed) plan_compare_or_store(g, listed[i], &listed[i]);
  }
  for (uint64_t i = 0; i < count; i++) {
    if ((listed[i] & kListedKeep) != 0) g->flow[listed[i] & ~kListedKeep] = kNoFlow;
  }
  return true;
}

}  // namespace

void target_last_use_of(O1* g, IrIndex j) {
  if (g->flow == nullptr || j + 1 >= g->n || g->flow[j] != kNoFlow) return;
  const LiveInterval* r = iv(g, j);
  if (r->use_count != 1 || r->reg_class != check::kRegInt) return;
  const IrOp* use = op_at(g, j + 1);
  // An argument word in rcx, rdx or r8 of the call its arg and the args
  // after it (which emit nothing) lead to: the call's argument moves write
  // only the other words' registers (and rax, for stack words and float
  // words), and none of the three is allocated, so nothing else holds them
  // meanwhile. r9 is left out, being an allocation register another word
  // may come from.
  constexpr Reg kTargetArgRegs[3] = {kRcx, kRdx, kR8};
  if (use->opcode != static_cast<uint8_t>(IrOpcode::Arg) || use->x != j || use->imm != 1 ||
      (use->flags & check::kFlagFloatWord) != 0) {
    return;
  }
  // The words pushed after this one, up to the call.
  uint32_t after = 0;
  for (IrIndex k = j + 2; k < g->n; k++) {
    const IrOp* o = op_at(g, k);
    if (o->opcode == static_cast<uint8_t>(IrOpcode::Arg)) {
      after += o->imm;
      if (after >= 3) return;
      continue;
    }
    // The word's position among the call's words; a call that takes fewer
    // words leaves this one for a later call.
    if (o->opcode == static_cast<uint8_t>(IrOpcode::Call) && o->aux > after && o->aux - after - 1 < 3) {
      g->flow[j] = kTargetArgRegs[o->aux - after - 1];
    }
    return;
  }
}

void plan_promoted_flow(O1* g, IrIndex from, IrIndex to) {
  if (g->flow == nullptr) return;
  // r8 and rdx are never allocated: a variable that has one is promoted.
  auto promoted = [g](const IrOp* o) {
    uint32_t reg = var_gpr(g, o->imm);
    return reg == kR8 || reg == kRdx;
  };
  for (IrIndex j = to; j >= from; j--) {
    const IrOp* o = op_at(g, j);
    if (o->opcode == static_cast<uint8_t>(IrOpcode::Ldv) && g->flow[j] == kNoFlow && promoted(o)) plan_forward(g, j);
  }
  for (IrIndex j = from; j <= to; j++) {
    const IrOp* o = op_at(g, j);
    if (o->opcode == static_cast<uint8_t>(IrOpcode::Stv) && j >= 2 && promoted(o)) plan_target(g, j);
  }
}

bool plan_value_flow(O1* g) {
  g->flow = nullptr;
  mem::Buffer* table = &g->c->prep_map;
  // One entry per interval record: the variable words' entries stay
  // kNoFlow, so that flow_of needs no test of the index.
  uint64_t records = g->c->intervals.length;
  if (records < g->n || !mem::buffer_reserve<uint32_t>(table, records)) return range_loops_have_homes(g);
  table->length = records;
  g->flow = mem::at<uint32_t>(*table, 0);
  // Every entry starts at kNoFlow (all bits set) in one fill, which costs
  // less than clearing each on the way back.
  std::memset(g->flow, 0xFF, records * sizeof(uint32_t));
  static_assert(kNoFlow == 0xFFFFFFFFu);
  // The register assignment listed every op with a step, in order, when it
  // had room and scanned these ops; otherwise both walks visit every op.
  if (g->c->prep_uses.capacity >= g->n && g->c->interval_ops == g->n) return plan_listed_ops(g);
  bool homes = true;
  // Backwards, so that the loads after j are decided when j is; forwarding
  // reads and writes the entries from j on only.
  for (IrIndex j = g->n - 1; j >= 1; j--) {
    const IrOp* o = op_at(g, j);
    uint8_t step = kFlowStep[o->opcode];
    // Most ops are none of these: a test costs less than the switch's jump.
    if (step == kFlowNothing) continue;
    switch (static_cast<FlowStep>(step)) {
      case kFlowNothing:
        break;
      case kFlowLoad:
        plan_forward(g, j);
        break;
      case kFlowListed:
        break;
      case kFlowRange:
        if (!range_op_has_homes(g, o)) homes = false;
        break;
    }
  }
  if (!homes) return false;
  // A select's bin is formed beside the variable's old value, which the
  // select still needs, so it never computes into the variable's register.
  // The select's compare comes before its bin m, and every stv that may
  // look at m comes after m: one forward walk marks m before any does.
  for (IrIndex j = 1; j < g->n; j++) plan_compare_or_store(g, j, nullptr);
  for (IrIndex j = 0; j < g->n; j++) {
    if (g->flow[j] == kKeepHome) g->flow[j] = kNoFlow;
  }
  return true;
}

}  // namespace x64
