// The optimising generator's per-function state and the operand access its
// lowerings share (o1.cpp: set-up, calls, returns and control flow;
// o1_ops.cpp: values, memory and arithmetic; o1_float*.cpp: floats in XMM
// registers). Not for use outside the
// generator.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "check/fn_ctx.h"
#include "check/ir.h"
#include "x64/emit.h"
#include "x64/intervals.h"
#include "x64/linscan.h"
#include "x64/o1_emit.h"

namespace x64 {

// A division op paired with a later one of the same operands.
struct PairedDivision {
  check::IrIndex m;
  bool in_rdx;
};

// A bin op whose result becomes a select: kept when the compare before it
// held (its truth waits in dl), else replaced by the old value in register
// old of the variable its stv writes.
struct PendingSelect {
  check::IrIndex m;
  Reg old;
};

// How a bin or cmp takes its operands: which one (if any) is encoded as an
// immediate, and whether x and y trade places (a commutative operator or a
// compare with the condition reversed).
struct ImmediateForm {
  uint32_t imm_operand;  // op index of the operand taken as an immediate; 0 none
  int32_t imm;
  bool swap;
};

// A place in the frame: byte disp of variable var's home.
struct LanePlace {
  check::IrVarIndex var;
  int32_t disp;
};

// Four 32-bit lanes multiplied one at a time (per lane: load from a, load
// from b, multiply, store to d, as the vector lowering writes a product the
// target has no instruction for), formed as one packed multiply at the
// last store. The places are those of lane 0.
struct LaneProducts {
  check::IrIndex start;
  check::IrIndex end;  // 0 none
  LanePlace a, b, d;
  // When op ready_at is lowered next, the 16 bytes at ready + 16 p are
  // still in ready_regs[p] for each bit p of ready_parts: products of the
  // block, or the register vector a vector store just wrote there.
  check::IrIndex ready_at;
  LanePlace ready;
  uint32_t ready_parts;
  Reg ready_regs[2];
};

// Spilled variable words kept in registers over an innermost range loop
// (o1_promote.cpp): loaded after the loop's rinit, read and written in
// their registers through the body, stored back on the ways out. While
// back is set the words' records answer the registers instead of the
// slots; count is at most kMaxPromoted.
inline constexpr uint32_t kMaxPromoted = 2;
struct LoopPromotion {
  // The back-edge jmp of the loop; 0 when no loop is promoted.
  check::IrIndex back;
  // The branch of the head test that leaves the loop.
  check::IrIndex test_branch;
  // The positions of the head label and of the test's exit label; the
  // labels after back up to the exit are the loop's ways out too.
  check::IrIndex head;
  check::IrIndex exit;
  uint32_t count;
  uint32_t words[kMaxPromoted];
  // Each word's own location, given back when the loop ends.
  uint32_t homes[kMaxPromoted];
  Reg regs[kMaxPromoted];
  // The loop writes the word and it is read after the loop.
  bool stores[kMaxPromoted];
  // The bound variable compared as an immediate (bound_imm_valid), when
  // the rinit set it from a constant that fits a sign-extended imm32.
  check::IrVarIndex bound_var;
  bool bound_imm_valid;
  int32_t bound_imm;
};

struct O1 {
  check::FnCtx* c;
  check::IrFunc* f;
  // Ops in the function; the variable records start here.
  uint32_t n;
  // Frame words of the register saves (S) and the spill slots (P).
  uint32_t saved_words;
  uint32_t spill_words;
  // Frame words in use now and their maximum; most stack-argument words.
  uint32_t frame_words_now;
  uint32_t frame_words;
  uint32_t stack_arg_words;
  // The first op whose value was lost; 0 none.
  check::IrIndex lost;
  // The op before fused the next one (a compare into its branch).
  bool skip_next;
  // The emission loop leaves its plain path at this position: the next line
  // mark, or 0 once a lowering sets skip_next (o1_skip_next).
  check::IrIndex attention;
  // Float return sequences emitted as computed (counted under
  // --verify-alloc against the ret ops that return floats).
  uint64_t float_rets_ok;
  // Callee-saved XMM saves and restores emitted (checked under
  // --verify-alloc against the saved mask and the number of returns).
  uint64_t xmm_saves;
  uint64_t xmm_restores;
  // The remainder (or quotient) op whose result the division before it
  // has formed already, in the op's home or waiting in rdx; m 0 none.
  PairedDivision pending_division;
  PendingSelect pending_select;
  // Per op: where the value flow puts the value instead of its allocated
  // place (kNoFlow, or a general register, with kFlowAlias when the value is
  // a variable's register read in place), then kNoFlow for every variable
  // word's interval; null when there was no room.
  uint32_t* flow;
  // Per op: the code offset after its lowering (the body start of a loop
  // whose test is repeated at the bottom); set before the emission loop.
  uint32_t* op_end;
  // While the loop test is repeated at the bottom: the one branch to
  // redirect_label inverts and goes to redirect_to (a code offset) instead.
  bool redirect;
  check::IrLabel redirect_label;
  uint32_t redirect_to;
  // The code offset right after the last integer conditional branch to a
  // label, while nothing has been emitted or placed there since; 0 none. A
  // jmp right after that branch may be folded into it.
  uint32_t jcc_end;
  // The bin op whose value only the compare with zero after it reads: it
  // emits nothing, and the compare tests the bin's operand with its mask
  // (and_mask_form in o1_isel.cpp); 0 none.
  check::IrIndex tested_bin;
  // The and whose value only the norm right after it reads, which narrows
  // to bits the mask keeps: the and emits nothing, and the norm extends
  // narrowed_operand, the and's operand (o1_isel.cpp); 0 none.
  check::IrIndex narrowed_bin;
  uint32_t narrowed_operand;
  // The load whose value only the compare or brf after it reads, which
  // compares the memory operand itself (o1_load_folded in o1_isel.cpp):
  // the load emits nothing; 0 none.
  check::IrIndex folded_load;
  // The form of bin op formed_bin (bin_form in o1_isel.cpp); 0 none yet.
  check::IrIndex formed_bin;
  ImmediateForm formed;
  // Every ret restores the same saved registers: the code offset and length
  // of the first ret's restores, and how many XMM restores they hold, are
  // kept for the later rets to copy (restores_known once they are).
  bool restores_known;
  uint32_t restores_at;
  uint32_t restores_length;
  uint64_t restores_xmm;
  // The block of lane products being formed (o1_vec.cpp).
  LaneProducts lanes;
  LoopPromotion promoted;
  // Self tail calls (o1_tail.cpp): the code offset of the parameter moves
  // they jump to, whether the frame may be reused (kSelfTail*, found at
  // the first candidate) and how many jumps took the place of a ret.
  uint32_t params_at;
  uint8_t self_tail_frame;
  uint32_t self_tail_jumps;
};

inline constexpr uint8_t kSelfTailUnknown = 0;
inline constexpr uint8_t kSelfTailFree = 1;
inline constexpr uint8_t kSelfTailAddressed = 2;

inline constexpr uint32_t kNoFlow = 0xFFFFFFFFu;
inline constexpr uint32_t kNoFlowReg = 0xFFu;
inline constexpr uint32_t kFlowRegMask = 0xFFu;
inline constexpr uint32_t kFlowAlias = 0x100u;

// Fills g->flow (o1_flow.cpp): forwarded variable loads and results
// computed straight into the variable a following stv writes. The same
// walk looks at the range loops: false when the counter or bound of one got
// neither a register nor a slot, which this code cannot form (the function
// then goes to the baseline generator).
//
// The hook for the lowerings: result_reg may answer the register of the
// variable the next op stores to. The lowering of a bin, un, not1, len2,
// norm or addi must then be right when that register is also the one of its
// first operand x (never of another operand); a cmp, pdiff or load writes
// its result only after reading every operand; elem, pstep, ldv and const
// never see their result register among their operands.
bool plan_value_flow(O1* g);
// The same forwarding and targeting for the variables promoted to r8 and
// rdx over ops from to to (o1_promote.cpp), once their records answer
// those registers.
void plan_promoted_flow(O1* g, check::IrIndex from, check::IrIndex to);
// target_last_use once the op after j is an arg.
void target_last_use_of(O1* g, check::IrIndex j);
// Op j's only use is an argument word (one of the first three) of the
// call that its arg and the args after it lead to: from now on its flow
// entry puts it in that argument register. Called, before they ask
// result_reg, by the lowerings that may form their result in rcx, rdx or
// r8, also over an operand they loaded into their scratch rcx. Inline: most
// ops are followed by no arg, which one test of the next opcode tells.
inline void target_last_use(O1* g, check::IrIndex j) {
  if (j + 1 < g->n && g->f->ops[j + 1].opcode == static_cast<uint8_t>(check::IrOpcode::Arg)) target_last_use_of(g, j);
}
// Compare j feeds only the brf right after it, which takes its flags.
bool cmp_fuses_with_branch(O1* g, check::IrIndex j);
// The block guarded by the fused compare j when it runs unconditionally
// with its one store made a select (o1_isel.cpp); m 0 when it does not.
PendingSelect select_block(O1* g, check::IrIndex j);
// The flow entry of value v, an op or a variable word's interval (kNoFlow
// when none).
inline uint32_t flow_of(const O1* g, uint32_t v) { return g->flow != nullptr ? g->flow[v] : kNoFlow; }
// Value v is a variable's register read in place (its ldv emits nothing).
inline bool flow_forwarded(const O1* g, uint32_t v) {
  uint32_t flow = flow_of(g, v);
  return flow != kNoFlow && (flow & kFlowAlias) != 0;
}

inline check::IrOp* op_at(O1* g, check::IrIndex i) { return check::ir_op(g->f, i); }
// The 64-bit value of value v when it is a const op.
inline bool o1_constant_value(O1* g, uint32_t v, uint64_t* value) {
  if (v == 0 || v >= g->n) return false;
  const check::IrOp* c = op_at(g, v);
  if (c->opcode != static_cast<uint8_t>(check::IrOpcode::Const)) return false;
  *value = (uint64_t{c->aux} << 32) | c->imm;
  return true;
}
inline const check::LiveInterval* iv(O1* g, uint32_t i) { return native::interval_at(g->c, i); }

// The position of label l's op; 0 when it is unknown.
inline check::IrIndex o1_label_position(O1* g, check::IrLabel l) {
  if (l >= g->f->labels || l >= g->c->label_pos.length) return 0;
  check::IrIndex at = *mem::at<uint32_t>(g->c->label_pos, l);
  return at < g->n ? at : 0;
}
// The interval of word w of variable v.
inline uint32_t var_word(O1* g, check::IrVarIndex v, uint32_t w) { return g->n + 2 * v + w; }
// The op just lowered took the next one over: the emission loop skips it.
inline void o1_skip_next(O1* g) {
  g->skip_next = true;
  g->attention = 0;
}
inline check::ValueClass flags_class(uint8_t flags) { return static_cast<check::ValueClass>(flags >> 4); }
inline bool in_gpr(const check::LiveInterval* r) { return r->location < 16; }
inline bool in_xmm(const check::LiveInterval* r) {
  return r->location >= 16 && r->location < check::kLocRegisters;
}
// An integer value that lives only in its spill slot, where an instruction
// can use it as a memory operand.
inline bool int_in_slot(const check::LiveInterval* r) {
  return !in_gpr(r) && !in_xmm(r) && r->reg_class == check::kRegInt && r->spill_slot != 0;
}
// The next op's value is live (the high word of a pair is wanted).
bool next_live(O1* g, check::IrIndex j);
// rbp-relative offset of value v's spill slot.
int32_t slot_offset(O1* g, uint32_t v);
void o1_lost_value(O1* g, check::IrIndex op);

// The register holding value v (an op index or a variable-word interval
// index) now: its own register, or scratch s after loading it from its
// spill slot or recomputing it.
Reg operand_reg(O1* g, uint32_t v, Reg s);
// The register operand_reg(g, v, s) will answer, without loading anything.
inline Reg operand_reg_in_place(const O1* g, uint32_t v, Reg s) {
  if (v == 0) return s;
  uint32_t flow = flow_of(g, v);
  if (flow != kNoFlow) return flow & kFlowRegMask;
  const check::LiveInterval* r = native::interval_at(g->c, v);
  return in_gpr(r) ? r->location : s;
}
// v's register, or d when it has none.
Reg result_reg(O1* g, uint32_t v, Reg d);
// Stores r to v's spill slot when v lives in memory.
void spill_result(O1* g, uint32_t v, Reg r);
// Writes r into v wherever v lives (a variable word or a join value).
void move_to_home(O1* g, uint32_t v, Reg r);
// The memory operand of load or store o with the index value index_value
// (0 none, else loaded into index_scratch when it has no register): its
// base's register, or rbp and the home of a frame variable whose address
// is formed in no register.
Address o1_memory_operand(O1* g, const check::IrOp* o, uint32_t index_value, Reg index_scratch);
// Store k writes a constant that fits its width as an immediate (value
// the constant); then the constant is read from no register there.
bool o1_store_immediate(O1* g, check::IrIndex k, uint64_t* value);

// Branches with a zero rel32 whose field is patched at the end of the
// function: the opcode bytes (E9, 0F 84, 0F 85), or 0F and a jcc byte.
void x64_branch_to_label(O1* g, std::initializer_list<uint8_t> bytes, check::IrLabel label);
void x64_jcc_to_label(O1* g, uint8_t jcc, check::IrLabel label);
// Notes that an integer conditional branch to a label (the last fix-up)
// ends the code so far, for a jmp right after it to fold into.
inline void o1_note_branch_end(O1* g) { g->jcc_end = static_cast<uint32_t>(g->c->code.length); }

// Call j of words argument words calls the function itself and the ret
// right after returns its result: every argument is in a register (general
// or XMM) and no frame address exists, so the call may jump to params_at
// instead (o1_tail.cpp).
bool o1_self_tail_call(O1* g, check::IrIndex j, uint32_t words);
// The ret right after op j returns j's one integer word and nothing else:
// j may be formed in rax, where the ret wants it.
bool o1_returned_at_once(O1* g, check::IrIndex j);
// Op j, which forms its result in any register (rax when it has none), is
// returned by the ret right after: it is formed in rax.
void o1_form_returned_in_rax(O1* g, check::IrIndex j);
// jmp params_at, with the arguments in their registers; the ret after it
// is skipped by the caller.
void o1_jump_to_params(O1* g);

// Lowerings of o1_ops.cpp, each on op j.
void o1_ldv(O1* g, check::IrIndex j);
void o1_stv(O1* g, check::IrIndex j);
void o1_load(O1* g, check::IrIndex j);
void o1_store(O1* g, check::IrIndex j);
void o1_addrv(O1* g, check::IrIndex j);
void o1_remat_value(O1* g, check::IrIndex j);
void o1_rodata(O1* g, check::IrIndex j);
void o1_addi(O1* g, check::IrIndex j);
void o1_elem(O1* g, check::IrIndex j);
// The elem or pstep o takes a constant index (not also its base) that
// scales to a 32-bit displacement, disp.
bool o1_elem_constant_index(O1* g, const check::IrOp* o, int32_t* disp);
void o1_bin(O1* g, check::IrIndex j);
// Const op p is read only as an immediate (or not at all), so it need not
// be loaded into its register.
bool o1_const_unused_in_register(O1* g, check::IrIndex p);
// Bin k, one of the one-instruction operators, may read its operand v from
// rax: no other operand comes through rax before v is read.
bool o1_bin_reads_rax(O1* g, check::IrIndex k, uint32_t v);
// Value j (a load, or a bin formed by emit_alu) is read only as the first
// operand of the one-instruction bin right after it, which copies that
// operand to its result register before the operation, and so on for up to
// four bins: j and the bins but the last are formed in the last one's
// register (flow entries), unless a second operand is read from there.
void o1_form_chain(O1* g, check::IrIndex j);
// Inline: most values are read by no bin right after them, which one test
// of the next op tells.
inline void o1_form_in_next_bin(O1* g, check::IrIndex j) {
  if (j + 1 >= g->n) return;
  const check::IrOp* next = &g->f->ops[j + 1];
  if (next->opcode == static_cast<uint8_t>(check::IrOpcode::Bin) && next->x == j) o1_form_chain(g, j);
}
// Bin k is a one-instruction operator on 32-bit unsigned words, which reads
// only the low halves of its operands' registers.
bool o1_bin_reads_low_halves(O1* g, check::IrIndex k);
// Load j, of a one-word integer class, is read only by the brf right after
// it, or by a compare with an immediate that fits the loaded width after
// consts that emit no code: that op compares the memory operand, and the
// load emits nothing.
bool o1_load_folded(O1* g, check::IrIndex j);
// cmp [memory of folded_load], imm: the flags of cmp value, imm. Returns
// the condition cc that holds for (value, imm) in 64 bits, as it reads on
// the loaded width (a zero-extended value compares unsigned).
uint8_t o1_compare_load(O1* g, int32_t imm, uint8_t cc);
void o1_cmp(O1* g, check::IrIndex j);
void o1_unary(O1* g, check::IrIndex j);
void o1_zerov(O1* g, check::IrIndex j);
void o1_copyv(O1* g, check::IrIndex j);
void o1_copy(O1* g, check::IrIndex j);
void o1_subsl(O1* g, check::IrIndex j);
void o1_mksl(O1* g, check::IrIndex j);
void o1_pdiff(O1* g, check::IrIndex j);
void o1_bitc(O1* g, check::IrIndex j);
void o1_meq(O1* g, check::IrIndex j);
void o1_mrng(O1* g, check::IrIndex j);

// Loop promotion (o1_promote.cpp). After the rinit at j: when the range
// loop it starts is innermost, free of calls and of the ops that take rdx,
// and leaves only by its head test, by jumps to its exit labels or by ret,
// its most used spilled variable words move into r8 (and rdx).
void o1_promote_loop(O1* g, check::IrIndex j);
// Stores the promoted words the loop wrote to their slots.
void o1_promoted_stores(O1* g);
// After the rinit at j: its counter or bound, promoted and read after the
// loop, goes to its slot too (the head test may leave on the first turn,
// where nothing is stored).
void o1_promoted_rinit_stores(O1* g, check::IrIndex j);
// The jmp at j leaves the promoted loop (to one of its exit labels).
bool o1_promoted_exit_jump(O1* g, check::IrIndex j);
// The loop ends at its back edge: the words' records get their slots back.
void o1_promote_end(O1* g);
// No select in the promoted loop: rdx holds a promoted word (and the
// select's truth would wait in dl), or the select's variable word v is
// promoted (its stv may have been targeted after the selects were planned).
bool o1_promotion_bars_select(const O1* g, uint32_t v);

// Vector code (o1_vec.cpp): the vop at j in registers and memory; zerov of
// a register vector.
void emit_vector_op_reg(O1* g, check::IrIndex j);
void o1_vec_zerov(O1* g, check::IrIndex j);
// Load j starts four 32-bit lane products (LaneProducts), or op j lies in
// the block being formed: true when the block takes op j's code over.
bool o1_lane_products(O1* g, check::IrIndex j);
inline bool in_lane_products(const O1* g, check::IrIndex j) { return j >= g->lanes.start && j <= g->lanes.end; }

}  // namespace x64
