// The interpreter's dispatch loop: one run is one top-level call.
//
// interp_call pushes the arguments and hands over to interp_run, which treats
// the top-level call as the first pending call so it enters (memo included)
// exactly like every other. The loop then takes one op per step from the
// running frame and switches on its opcode; calls push a frame, returns pop
// one, and every fault ends the whole run at once (there is no unwinding in
// an interpreted program). At the end the result record is filled and the
// run's stacks and slot memory are emptied, so the machine starts the next
// run clean.
//
// Speed: the loop keeps the running frame's views (ops, labels, values and
// tags, variable words) in locals and refreshes them only when a call enters
// or returns, the only times the tables behind them can move. Word-variable
// reads and writes, integer arithmetic and comparisons are handled inline;
// everything that touches slot memory or can fault in several ways goes to a
// helper. Nothing is allocated per step: the tables only grow at calls.
#include "ir/interp_run.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "check/ir.h"
#include "exact/softfloat.h"
#include "ir/interp_memo.h"
#include "ir/interp_recur.h"
#include "sema/compile_state.h"
#include "sema/types.h"

namespace ir {

namespace {

using check::IrOp;
using check::IrOpcode;

// Where the running frame's parts lie while it runs (interp_enter_frame).
struct FrameView {
  // Not const: the loop gives an op its step form the first time it runs it.
  IrOp* ops;
  const uint32_t* labels;
  const uint64_t* consts;
  // The frame's value area: one word per op, then the variable words.
  uint64_t* values;
  uint8_t* tags;
  uint64_t* var_words;
  uint8_t* var_tags;
  const InterpVar* vars;
  const InterpFunction* fn;
  // 64 bits wide, as the loop's position it bounds.
  uint64_t op_count;
  uint32_t slot_base;
};

// The state of one run that the helpers share with the loop.
struct RunState {
  uint64_t steps;
  uint64_t budget;
  // The value `join` reads: set by the ops marked so, `scbr` and call results.
  uint64_t last;
  uint64_t calls;
  uint64_t memo_hits;
  uint64_t max_depth;
  uint64_t result[2];
  uint8_t result_tag[2];
  uint32_t result_words;
  uint32_t limit_hit;
  // The top-level call returned (or was answered from the memo).
  uint8_t done;
  // A call past the most frames at once ended the run (its fault is budget).
  uint8_t depth_hit;
  // The position after the op of the running frame at which the loop ended
  // with a fault; 0 when it did not.
  uint32_t stop_pos;
};

InterpFrame* top_frame(const InterpMachine* m) {
  return mem::at<InterpFrame>(m->frames, m->frames.length - 1);
}

// The views of the frame on top of the stack.
[[gnu::always_inline]] inline FrameView interp_enter_frame(const InterpMachine* m) {
  const InterpFrame* frame = top_frame(m);
  const InterpFunction* fn = interp_function_at(m, frame->function);
  FrameView v;
  v.fn = fn;
  v.ops = interp_ops_of(m, fn);
  v.labels = interp_labels_of(m, fn);
  v.consts = interp_consts_of(m, fn);
  v.vars = interp_vars_of(m, fn);
  v.values = mem::at<uint64_t>(m->values, frame->value_base);
  v.tags = mem::at<uint8_t>(m->value_tags, frame->value_base);
  v.var_words = v.values + fn->op_count;
  v.var_tags = v.tags + fn->op_count;
  v.op_count = fn->op_count;
  v.slot_base = frame->slot_base;
  return v;
}

bool any_tag(const uint8_t* tags, uint64_t n) {
  // Most calls pass one or two words: their tags are read without the loop.
  if (n <= 2) return n != 0 && (tags[0] | tags[n - 1]) != 0;
  for (uint64_t i = 0; i < n; i++) {
    if (tags[i]) return true;
  }
  return false;
}

bool float_nan(uint64_t bits, uint32_t fmt) {
  uint64_t magnitude = bits & ~consts::sf_sign_bit(fmt);
  return magnitude > static_cast<uint64_t>(consts::sf_exp_max(fmt)) << consts::sf_mant_bits(fmt);
}

// Enters a call of `callee` whose a argument words are on top of the
// argument stack: answered from the memo, or a new frame on the stack. The
// caller has stored its resume position. 0, or the fault that ends the run.
uint32_t enter_call(InterpMachine* m, RunState* rs, sema::FnIndex callee, uint64_t a) {
  if (a > m->args.length) return kFaultUnsupported;
  const uint64_t* args = mem::at<uint64_t>(m->args, m->args.length - a);
  const uint8_t* arg_tags = mem::at<uint8_t>(m->arg_tags, m->args.length - a);
  bool plain = a <= kMemoMaxArgs && !any_tag(arg_tags, a);
  // The memo and the lasting faults key a call by the same hash.
  bool memo = m->limits.cache > 0 && plain;
  // A callee with no lasting faults is not looked up.
  bool lasting = m->lasting_on && plain && m->frames.length > 0 && interp_lasting_count_of(m, callee) != 0;
  uint64_t hash = memo || lasting ? interp_memo_hash(callee, a, args) : 0;
  // Most calls a run makes are not in the memo, and their probe ends at its
  // first slot, which is empty: that one is read here, without the call.
  uint32_t first = memo ? *mem::at<uint32_t>(m->memo_slots, hash & m->memo_mask) : 0;
  if (first != 0) {
    // Most hits are in that first slot too: its entry is compared here (the
    // header's function and argument count, then the argument words); any
    // other slot is the lookup's.
    const uint64_t* entry = mem::at<uint64_t>(m->memo_entries, first - 1);
    bool hit = memo_entry_matches(entry, memo_key(callee, a), a, args);
    uint64_t slot = 0;
    if (!hit && interp_memo_find_hashed(m, callee, a, args, hash, &slot)) {
      entry = mem::at<uint64_t>(m->memo_entries, *mem::at<uint32_t>(m->memo_slots, slot) - 1);
      hit = true;
    }
    if (hit) {
      rs->memo_hits += 1;
      m->args.length -= a;
      m->arg_tags.length -= a;
      uint32_t fault = memo_header_fault(entry[0]);
      if (fault != 0) return fault;
      uint64_t value = entry[1];
      if (m->frames.length == 0) {
        rs->result_words = memo_header_words(entry[0]);
        rs->result[0] = value;
        rs->done = 1;
      } else {
        const InterpFrame* caller = top_frame(m);
        uint64_t at = uint64_t{caller->value_base} + caller->resume - 1;
        *mem::at<uint64_t>(m->values, at) = value;
        *mem::at<uint8_t>(m->value_tags, at) = 0;
        rs->last = value;
      }
      return 0;
    }
  }
  // Below the top level, a call known to fault ends the run as its run
  // would, without the steps; one known to take more steps than are left
  // ends it as the budget would.
  uint32_t known = 0;
  uint64_t need = 0;
  // The lasting faults likewise (their slots are at most half full).
  if (lasting && *mem::at<uint32_t>(m->lasting_slots, hash & (m->lasting_slots.length - 1)) != 0 &&
      interp_lasting_find_hashed(m, callee, a, args, hash, &known, &need)) {
    if (known != kFaultBudget) {
      m->args.length -= a;
      m->arg_tags.length -= a;
      return known;
    }
    if (rs->steps + a + need > rs->budget) {
      rs->steps = rs->budget + 1;
      return kFaultBudget;
    }
  }
  rs->steps += a;
  if (rs->steps > rs->budget) return kFaultBudget;
  // A loaded callee's slot is read here; the first call of one loads it.
  uint32_t held = callee < m->function_slots.length ? *mem::at<uint32_t>(m->function_slots, callee) : 0;
  int32_t slot = held != kSlotNotLoaded ? static_cast<int32_t>(held) : interp_function_slot(m, callee);
  if (slot == kSlotLimit) {
    rs->limit_hit = 1;
    return kFaultBudget;
  }
  if (slot == kSlotNoBody) return kFaultCompile;
  InterpFnIndex index = static_cast<InterpFnIndex>(slot - kSlotFirstRecord);
  const InterpFunction* fn = interp_function_at(m, index);
  if (fn->width) return kFaultWidth;
  if (fn->unsupported || fn->param_words != a) return kFaultUnsupported;
  if (m->frames.length + 1 > m->limits.depth) {
    rs->depth_hit = 1;
    return kFaultBudget;
  }
  uint64_t area = uint64_t{fn->op_count} + fn->word_var_words;
  uint64_t slots_after = m->memory.slots.length + fn->memory_slots;
  uint64_t estimate = interp_frame_estimate(m, area, fn->memory_words, fn->memory_slots);
  if (estimate > m->limits.memory || slots_after > 0x7FFFFFFFull) return kFaultBudget;
  // The frame is written where it lies: built aside and copied (mem::push),
  // it went through a vector register and the stack first.
  if (m->frames.length == m->frames.capacity && !mem::buffer_reserve<InterpFrame>(&m->frames, 1)) {
    return kFaultBudget;
  }
  uint32_t value_base = static_cast<uint32_t>(m->values.length);
  uint32_t arg_base = static_cast<uint32_t>(m->args.length - a);
  InterpFrame* frame = mem::at<InterpFrame>(m->frames, m->frames.length);
  frame->function = index;
  frame->slot_base = static_cast<uint32_t>(m->memory.slots.length);
  frame->resume = fn->entry_op;
  frame->value_base = value_base;
  frame->arg_base = arg_base;
  frame->arg_words = static_cast<uint32_t>(a);
  m->frames.length += 1;
  if (m->lasting_on) {
    // Every frame below this one was entered in this run and wrote its word.
    m->frame_steps.length = m->frames.length - 1;
    if (!mem::push<uint64_t>(&m->frame_steps, rs->steps)) return kFaultBudget;
  }
  if (!interp_push_values(m, area)) return kFaultBudget;
  uint64_t* var_words = mem::at<uint64_t>(m->values, uint64_t{value_base} + fn->op_count);
  uint8_t* var_tags = mem::at<uint8_t>(m->value_tags, uint64_t{value_base} + fn->op_count);
  if (fn->memory_slots > 0 && !interp_enter_slots(m, fn)) return kFaultBudget;
  // The arguments stay on the argument stack until the frame returns: the
  // memo reads them then. The parameters' words are the first variable
  // words (a = param_words), the rest start at zero. The argument words are
  // copied one by one: two memcpy calls for a word or two cost more than the
  // stores. So are up to four zero words (a zeroing loop becomes a memset
  // call).
  const uint64_t* from = mem::at<uint64_t>(m->args, arg_base);
  const uint8_t* from_tags = mem::at<uint8_t>(m->arg_tags, arg_base);
  // Most calls pass one or two words: those are copied without the loop.
  switch (a) {
    case 2:
      var_words[1] = from[1];
      var_tags[1] = from_tags[1];
      [[fallthrough]];
    case 1:
      var_words[0] = from[0];
      var_tags[0] = from_tags[0];
      [[fallthrough]];
    case 0:
      break;
    default:
      for (uint64_t k = 0; k < a; k++) {
        var_words[k] = from[k];
        var_tags[k] = from_tags[k];
      }
      break;
  }
  uint64_t* zero = var_words + a;
  uint64_t zeros = fn->word_var_words > a ? fn->word_var_words - a : 0;
  switch (zeros) {
    case 4: zero[3] = 0; [[fallthrough]];
    case 3: zero[2] = 0; [[fallthrough]];
    case 2: zero[1] = 0; [[fallthrough]];
    case 1: zero[0] = 0; [[fallthrough]];
    case 0: break;
    default: std::memset(zero, 0, 8 * zeros); break;
  }
  rs->calls += 1;
  if (m->frames.length > rs->max_depth) rs->max_depth = m->frames.length;
  return 0;
}

// `ret` of the running frame: checks and records the result, pops the frame
// and hands the result to the caller (or ends the run at the top level).
uint32_t do_return(InterpMachine* m, RunState* rs, const FrameView& v, const IrOp& op) {
  uint32_t words = 0;
  uint64_t word[2] = {0, 0};
  uint8_t tag[2] = {0, 0};
  if (op.flags & check::kRetValue) {
    if ((op.flags & check::kRetFloat) && m->limits.nan_fault == 1 && op.aux <= consts::FMT_F64 &&
        float_nan(v.values[op.x], op.aux)) {
      return kFaultNan;
    }
    words = op.y != 0 ? 2 : 1;
    word[0] = v.values[op.x];
    tag[0] = v.tags[op.x];
    if (op.y != 0) {
      word[1] = v.values[op.y];
      tag[1] = v.tags[op.y];
    }
  }
  InterpFrame frame = *top_frame(m);
  // Pointers into memory slots never leave a run; a string literal may.
  if (m->frames.length == 1 && (tag[0] | tag[1]) && !interp_return_slice(m, words, word, tag)) {
    return kFaultEscape;
  }
  if (m->limits.cache > 0 && frame.arg_words <= kMemoMaxArgs && words <= 1 && tag[0] == 0 &&
      !any_tag(mem::at<uint8_t>(m->arg_tags, frame.arg_base), frame.arg_words)) {
    interp_memo_store(m, v.fn->function, frame.arg_words, mem::at<uint64_t>(m->args, frame.arg_base), 0,
                      static_cast<uint8_t>(words), word[0]);
  }
  if (v.fn->memory_slots > 0) interp_kill_slots(&m->memory, frame.slot_base, v.fn->memory_slots);
  m->values.length = frame.value_base;
  m->value_tags.length = frame.value_base;
  m->args.length = frame.arg_base;
  m->arg_tags.length = frame.arg_base;
  m->frames.length -= 1;
  if (m->frames.length == 0) {
    rs->result_words = words;
    rs->result[0] = word[0];
    rs->result[1] = word[1];
    rs->result_tag[0] = tag[0];
    rs->result_tag[1] = tag[1];
    rs->done = 1;
    return 0;
  }
  const InterpFrame* caller = top_frame(m);
  uint64_t at = uint64_t{caller->value_base} + caller->resume - 1;
  *mem::at<uint64_t>(m->values, at) = word[0];
  *mem::at<uint8_t>(m->value_tags, at) = tag[0];
  if (words == 2) {
    *mem::at<uint64_t>(m->values, at + 1) = word[1];
    *mem::at<uint8_t>(m->value_tags, at + 1) = tag[1];
  }
  rs->last = word[0];
  return 0;
}

// The pointer through which a by-address parameter or a memory slot is
// reached; false for a word variable.
bool variable_pointer(const FrameView& v, const InterpVar& var, uint64_t* p, uint8_t* tag) {
  switch (static_cast<InterpVarKind>(var.kind)) {
    case kVarWord:
      return false;
    case kVarByAddress:
      *p = v.var_words[var.word_index];
      *tag = v.var_tags[var.word_index];
      return true;
    case kVarMemory:
      *p = interp_slot_pointer(v.slot_base, var.slot_index);
      *tag = 1;
      return true;
  }
  return false;
}

// `ldv` of op i beyond the inline path of untagged word variables.
uint32_t interp_ldv(InterpMachine* m, const FrameView& v, const IrOp& op, uint32_t i, uint64_t* last) {
  const InterpVar& var = v.vars[op.imm];
  uint32_t cls = op.flags >> 4;
  if (var.kind == kVarWord) {
    uint64_t word = v.var_words[var.word_index];
    uint8_t tag = v.var_tags[var.word_index];
    if (cls == 8) {
      v.values[i] = word;
      v.tags[i] = tag;
      v.values[i + 1] = v.var_words[var.word_index + 1];
      v.tags[i + 1] = v.var_tags[var.word_index + 1];
    } else if (tag) {
      if (cls != 7) return kFaultPointer;
      v.values[i] = word;
      // A pointer gap stays one.
      v.tags[i] = tag;
    } else if (cls >= 1 && cls <= 7) {
      v.values[i] = interp_extend(word, cls);
      v.tags[i] = 0;
    } else {
      return kFaultUnsupported;
    }
    *last = v.values[i];
    return 0;
  }
  uint64_t p = 0;
  uint8_t ptag = 0;
  variable_pointer(v, var, &p, &ptag);
  if (cls == 0) {
    // Class 0 names the data itself: the pointer word of a by-address
    // parameter; a memory slot has no such word.
    if (var.kind != kVarByAddress) return kFaultUnsupported;
    v.values[i] = p;
    v.tags[i] = ptag;
    *last = p;
    return 0;
  }
  InterpValue value;
  uint32_t fault = interp_load(&m->memory, p, ptag, static_cast<uint8_t>(cls), &value);
  if (fault != 0) return fault;
  v.values[i] = interp_extend(value.word[0], cls);
  v.tags[i] = value.tag[0];
  if (cls == 8) {
    v.values[i + 1] = value.word[1];
    v.tags[i + 1] = value.tag[1];
  }
  *last = v.values[i];
  return 0;
}

// `stv` beyond the inline path of word variables with classes 1 to 7.
uint32_t interp_stv(InterpMachine* m, const FrameView& v, const IrOp& op) {
  const InterpVar& var = v.vars[op.imm];
  uint32_t cls = op.flags >> 4;
  if (var.kind == kVarWord) {
    if (cls == 8) {
      v.var_words[var.word_index] = v.values[op.x];
      v.var_tags[var.word_index] = v.tags[op.x];
      v.var_words[var.word_index + 1] = v.values[op.y];
      v.var_tags[var.word_index + 1] = v.tags[op.y];
      return 0;
    }
    if (cls >= 1 && cls <= 7) {
      v.var_words[var.word_index] = v.values[op.x];
      v.var_tags[var.word_index] = v.tags[op.x];
      return 0;
    }
    return kFaultUnsupported;
  }
  uint64_t p = 0;
  uint8_t ptag = 0;
  variable_pointer(v, var, &p, &ptag);
  InterpValue value{{v.values[op.x], cls == 8 ? v.values[op.y] : 0}, {v.tags[op.x], cls == 8 ? v.tags[op.y] : uint8_t{0}}};
  return interp_store(&m->memory, p, ptag, static_cast<uint8_t>(cls), &value);
}

// `addrv`: the address of a variable's data.
uint32_t interp_addrv(const FrameView& v, const IrOp& op, uint32_t i) {
  uint64_t p = 0;
  uint8_t tag = 0;
  if (!variable_pointer(v, v.vars[op.imm], &p, &tag)) return kFaultUnsupported;
  v.values[i] = p;
  v.tags[i] = tag;
  return 0;
}

// `zerov`: zeros over a variable's words, in slot memory or among the
// variable words.
void interp_zerov(InterpMachine* m, const FrameView& v, const IrOp& op) {
  const InterpVar& var = v.vars[op.imm];
  if (var.kind == kVarMemory) {
    interp_zero_slot(&m->memory, v.slot_base, &var);
    return;
  }
  std::memset(v.var_words + var.word_index, 0, 8 * uint64_t{var.words});
  std::memset(v.var_tags + var.word_index, 0, var.words);
}

// `scope m`: the slots of the block that ends die.
void interp_scope(InterpMachine* m, const FrameView& v, const IrOp& op) {
  if (v.fn->memory_slots > 0) interp_scope_end(m, v.fn, v.slot_base, op.imm);
}

// `load` through v(x), its value extended and a pair's second word in the
// next op.
uint32_t interp_load_op(InterpMachine* m, const FrameView& v, const IrOp& op, uint32_t i) {
  uint32_t cls = op.flags >> 4;
  InterpValue value;
  uint32_t fault = interp_load(&m->memory, v.values[op.x], v.tags[op.x], static_cast<uint8_t>(cls), &value);
  if (fault != 0) return fault;
  v.values[i] = interp_extend(value.word[0], cls);
  v.tags[i] = value.tag[0];
  if (cls == 8) {
    v.values[i + 1] = value.word[1];
    v.tags[i + 1] = value.tag[1];
  }
  return 0;
}

uint32_t interp_store_op(InterpMachine* m, const FrameView& v, const IrOp& op) {
  uint32_t cls = op.flags >> 4;
  InterpValue value{{v.values[op.y], cls == 8 ? v.values[op.z] : 0}, {v.tags[op.y], cls == 8 ? v.tags[op.z] : uint8_t{0}}};
  return interp_store(&m->memory, v.values[op.x], v.tags[op.x], static_cast<uint8_t>(cls), &value);
}

uint32_t interp_copyv(InterpMachine* m, const FrameView& v, const IrOp& op) {
  uint64_t p = 0;
  uint8_t tag = 0;
  if (!variable_pointer(v, v.vars[op.imm], &p, &tag)) return kFaultUnsupported;
  return interp_copy_memory(&m->memory, p, tag, v.values[op.x], v.tags[op.x], op.aux);
}

// `fop` of op i (sub-op `result` is handled by the loop).
uint32_t interp_fop(InterpMachine* m, const FrameView& v, const IrOp& op, uint32_t i) {
  if (v.tags[op.x] | v.tags[op.y]) return kFaultPointer;
  uint64_t c = 0;
  if (op.flags == static_cast<uint8_t>(check::FloatOp::Fma)) {
    const InterpVar& var = v.vars[op.imm];
    if (var.kind != kVarWord) return kFaultUnsupported;
    if (v.var_tags[var.word_index]) return kFaultPointer;
    c = v.var_words[var.word_index];
  }
  uint64_t a = v.values[op.x], b = v.values[op.y];
  bool nan_check = m->limits.nan_fault == 1;
  // Only a result is kept: a fault is met again by the arithmetic. The key
  // holds every input but the operands, which follow it.
  uint64_t* entry = nullptr;
  uint64_t key = 0;
  if (op.aux < 256 && m->float_memo.length != 0) {
    key = uint64_t{1} << 63 | uint64_t{nan_check} << 48 | uint64_t{op.imm} << 16 | uint64_t{op.aux} << 8 | op.flags;
    uint64_t h = (key ^ a * 0x9E3779B97F4A7C15ull ^ (b ^ c) * 0xC2B2AE3D27D4EB4Full) * 0xFF51AFD7ED558CCDull;
    entry = mem::at<uint64_t>(m->float_memo, (h >> 40 & (kFloatMemoEntries - 1)) * kFloatMemoWords);
    if (entry[0] == key && entry[1] == a && entry[2] == b && entry[3] == c) {
      v.values[i] = entry[4];
      return 0;
    }
  }
  uint64_t out = 0;
  switch (static_cast<InterpOpStatus>(interp_float_op(op.flags, op.aux, op.imm, a, b, c, nan_check, &out))) {
    case kOpDone: break;
    case kOpFault: return kFaultNan;
    case kOpUnsupported: return kFaultUnsupported;
  }
  if (entry != nullptr) {
    entry[0] = key;
    entry[1] = a;
    entry[2] = b;
    entry[3] = c;
    entry[4] = out;
  }
  v.values[i] = out;
  return 0;
}

// The step word of a word variable's ldv or stv (form LdvWord or StvWord):
// the form with the variable's word index, or the opcode when the index
// does not fit above the byte.
uint32_t word_step(InterpStep form, const IrOp& op, const InterpVar& var) {
  if (var.word_index > kInterpStepMaxOperand) return op.opcode;
  return static_cast<uint32_t>(form) | var.word_index << 8;
}

// The ldv form of a word variable's value class (1 to 7).
InterpStep ldv_form(uint32_t cls) {
  if (cls == 5) return InterpStep::LdvWordU32;
  if (cls == 6) return InterpStep::LdvWordI32;
  return cls == 7 ? InterpStep::LdvWord64 : InterpStep::LdvWord;
}

// `bin` with a tagged operand: only the word-wide address selection of
// masked vector lanes computes on pointers.
uint32_t interp_bin_tagged(const FrameView& v, const IrOp& op, uint32_t i) {
  if (op.imm >= sema::kScalarKindCount || kInterpKindBits[op.imm] != 64) return kFaultPointer;
  return interp_pointer_select(op.flags, v.values[op.x], v.tags[op.x], v.values[op.y], v.tags[op.y], &v.values[i],
                               &v.tags[i]);
}

// A call of a bound test-runtime function: charged like a call, answered by
// the hook. kFaultNone with handled set when the hook took it.
uint32_t call_hook(InterpMachine* m, RunState* rs, sema::FnIndex callee, uint64_t a, bool* handled) {
  *handled = false;
  if (m->hooks == nullptr) return 0;
  InterpHookKind kind = interp_hook_kind(m->hooks, callee);
  if (kind == InterpHookKind::none) return 0;
  *handled = true;
  rs->steps += a;
  if (rs->steps > rs->budget) return kFaultBudget;
  return interp_call_hook(m, kind, callee, a);
}

// The watch of one step in trace mode (InterpTrace): taken before the op
// runs, judged after.
struct StepWatch {
  uint64_t frames;
  uint64_t slot_bytes;
  uint64_t word;
  bool memory;
};

// A word no op computes in the traced programs.
constexpr uint64_t kPoisonWord = 0xA5A5A5A5A5A5A5A5ull;

bool poisons(const IrOp& op) {
  return op.opcode != static_cast<uint8_t>(IrOpcode::Hi) && op.opcode != static_cast<uint8_t>(IrOpcode::Call);
}

// Poisons op i's value word (kept in the watch, put back when the op leaves
// it) and copies the slot memory. A `hi` keeps its word: the op before it
// wrote it; a call's word is written by the return, in another step.
StepWatch watch_step(InterpMachine* m, const FrameView& v, const IrOp& op, uint32_t i) {
  InterpTrace* t = m->trace;
  StepWatch w{m->frames.length, m->memory.slot_bytes.length, v.values[i], false};
  if (op.opcode < check::kIrOpcodeCount) t->executed[op.opcode] += 1;
  if (poisons(op)) v.values[i] = kPoisonWord;
  if (w.slot_bytes <= t->snapshot_bytes) {
    std::memcpy(t->snapshot, m->memory.slot_bytes.region.base, w.slot_bytes);
    w.memory = true;
  } else {
    t->unwatched += 1;
  }
  return w;
}

// What op i did, once it ran without a fault and control is at pos. A call
// or return changes the frame: only memory is judged then.
void judge_step(InterpMachine* m, const StepWatch& w, const FrameView& v, const IrOp& op, uint32_t i, uint32_t pos) {
  InterpTrace* t = m->trace;
  if (op.opcode >= check::kIrOpcodeCount) return;
  uint16_t seen = 0;
  if (w.memory) {
    uint64_t n = w.slot_bytes < m->memory.slot_bytes.length ? w.slot_bytes : m->memory.slot_bytes.length;
    if (std::memcmp(t->snapshot, m->memory.slot_bytes.region.base, n) != 0) seen |= check::kOpWritesMemory;
  }
  if (w.frames == m->frames.length) {
    if (poisons(op)) {
      if (v.values[i] != kPoisonWord) {
        seen |= check::kOpYields;
      } else {
        v.values[i] = w.word;
      }
    }
    if (pos != i + 1) seen |= check::kOpEndsBlock;
  }
  t->observed[op.opcode] |= seen;
}

// ---------------------------------------------------------------------------
// Skipping whole iterations of simple loops.
//
// A loop whose head label is H and whose closing jump back to H is J may
// have iterations skipped when each iteration leaves a state that depends on
// nothing but one word variable, its counter, and values the loop never
// writes: H..J is a straight line of ops that cannot fault on untagged words,
// with at most kLoopMaxExits conditional exits; no branch enters it but at H; the counter is the
// only variable both read and written, written once per iteration by
// `rinc` or by `stv` of `(ldv counter) + or - invariant`; the exit compares
// the counter (before or after that write) or invariants. Every op of H..J
// runs in each iteration that does not exit and rewrites its value word, tag,
// `last` or compared words from the counter alone, so after the ordinary loop
// runs one whole iteration, every word is what running all of them leaves.
// The skip therefore always leaves one whole iteration, and the one that
// exits or in which the budget ends, to the ordinary loop, and charges each
// skipped iteration its J - H + 1 steps.
//
// A loop that also calls is skipped at J instead (the jump's form LoopBack):
// there the iteration from H has just run whole, so every op's word is
// fresh. Its calls must pass words that are the same in every iteration
// (constants, words from before the loop, variables it does not write, and
// pure ops and calls of those), and the memo must answer each of them now;
// nothing in a skipped iteration stores into the memo, so each of its calls
// would be the same memo hit, which takes no step of its own. The skip adds
// those hits to the run's count, and nothing else a call touches changes
// (the argument stack ends each iteration as it began). Such a loop may also
// compute with ops that fault on some words (division, float ops) and
// branch forward inside its body (brf, scbr, jmp, join), when those ops read
// only words that are the same in every iteration: the iteration that ran
// did not fault and took the path every later one takes, with the same
// number of steps, which is what each skipped iteration is charged.

// A word the update or the exit test reads: an invariant word, or the
// counter at the start of the iteration or after its write, extended to a
// value class (0: the raw word, as `rcmp` reads it).
struct LoopWord {
  uint64_t word;
  uint8_t counter;  // 0 invariant, 1 before the write, 2 after it
  uint8_t cls;
};

// One exit of a loop: the condition cc on the flags of a - b; the loop
// exits when it holds (exit_when 1, a `jcc` after an `rcmp`) or fails (0, a
// `brf` of a `cmp`).
struct LoopExit {
  uint32_t cc;
  bool exit_when;
  LoopWord a, b;
};

// The most conditional exits a loop may have: an inclusive range loop tests
// its counter at the head and before the increment.
inline constexpr uint32_t kLoopMaxExits = 2;

// The most calls, and argument words of one call, of a loop whose
// iterations are skipped at its closing jump: the loops that spin at compile
// time make one or two calls of a word or two.
inline constexpr uint32_t kLoopMaxCalls = 4;
inline constexpr uint32_t kLoopMaxCallArgs = 4;
// The most argument words an iteration has pushed and not yet passed.
inline constexpr uint32_t kLoopMaxPending = 8;

// A call of an iteration: its op and the ops whose words it passes.
struct LoopCall {
  uint32_t at;
  uint32_t args[kLoopMaxCallArgs];
};

// What a skip computes one iteration with.
struct LoopPlan {
  // The counter's word index; the update: its next word is that of
  // step_form (BinAdd or BinSub) on the counter extended to load_cls and
  // `step`, extended to bin_cls (`rinc` is + 1 on the raw word).
  uint32_t counter;
  bool has_counter;
  InterpStep step_form;
  uint8_t load_cls;
  uint8_t bin_cls;
  uint64_t step;
  uint32_t exit_count;
  LoopExit exits[kLoopMaxExits];
  // The calls of an iteration (a plan made with calls only).
  uint32_t call_count;
  LoopCall calls[kLoopMaxCalls];
  // The steps of one iteration, h and j included.
  uint64_t length;
};

// Outcomes of loop_plan.
enum LoopVerdict : uint32_t {
  kLoopNo = 0,      // the loop's ops never allow a skip
  kLoopYes = 1,     // the plan is made
  kLoopNotNow = 2,  // a word it reads holds a pointer tag now
};

// The word variables one loop reads and writes, by word index.
struct LoopVars {
  static constexpr uint32_t kMax = 8;
  uint32_t read[kMax];
  uint32_t written[kMax];
  uint32_t write_at[kMax];
  uint32_t writes[kMax];
  uint32_t reads_count;
  uint32_t writes_count;
};

bool loop_note(uint32_t* list, uint32_t* count, uint32_t word, uint32_t* index) {
  for (uint32_t k = 0; k < *count; k++) {
    if (list[k] == word) {
      *index = k;
      return true;
    }
  }
  if (*count == LoopVars::kMax) return false;
  *index = *count;
  list[(*count)++] = word;
  return true;
}

bool loop_read(LoopVars* lv, uint32_t word) {
  uint32_t index = 0;
  return loop_note(lv->read, &lv->reads_count, word, &index);
}

bool loop_write(LoopVars* lv, uint32_t word, uint32_t at) {
  uint32_t index = 0;
  if (!loop_note(lv->written, &lv->writes_count, word, &index)) return false;
  lv->writes[index] += 1;
  lv->write_at[index] = at;
  return true;
}

bool loop_contains(const uint32_t* list, uint32_t count, uint32_t word) {
  for (uint32_t k = 0; k < count; k++) {
    if (list[k] == word) return true;
  }
  return false;
}

// The word variable of op field `var` of a loop op, if it is one.
bool loop_word_var(const FrameView& v, uint32_t var, uint32_t* word) {
  if (v.vars[var].kind != kVarWord) return false;
  *word = v.vars[var].word_index;
  return true;
}

// Whether operand x of op k of the loop h..j is one it may read: an op
// before k on the iteration's path (bit x - h of on), or an untagged op
// before the loop. kLoopNotNow for a tagged one.
uint32_t loop_operand(const FrameView& v, uint64_t h, uint64_t on, uint64_t k, uint32_t x) {
  if (x >= h) return x < k && (on >> (x - h) & 1) != 0 ? kLoopYes : kLoopNo;
  return v.tags[x] == 0 ? kLoopYes : kLoopNotNow;
}

// A word of the update or test read through op x of the loop h..j: an ldv
// of the counter (written at write_at; none when has_counter is false), a
// constant, an ldv of a variable the loop does not write, or an op before
// the loop.
bool loop_source(const FrameView& v, uint64_t h, const LoopVars& lv, const LoopPlan& p, uint32_t write_at,
                 uint32_t x, LoopWord* out) {
  if (x < h) {
    *out = LoopWord{v.values[x], 0, 0};
    return true;
  }
  const IrOp& op = v.ops[x];
  switch (static_cast<IrOpcode>(op.opcode)) {
    case IrOpcode::Const:
      *out = LoopWord{uint64_t{op.aux} << 32 | op.imm, 0, 0};
      return true;
    case IrOpcode::Ldv: {
      uint32_t word = v.vars[op.imm].word_index;
      uint8_t cls = static_cast<uint8_t>(op.flags >> 4);
      if (p.has_counter && word == p.counter) {
        *out = LoopWord{0, static_cast<uint8_t>(x < write_at ? 1 : 2), cls};
        return true;
      }
      if (loop_contains(lv.written, lv.writes_count, word)) return false;
      *out = LoopWord{interp_extend(v.var_words[word], cls), 0, 0};
      return true;
    }
    default:
      return false;
  }
}

// The word of variable field `var` as `rcmp` reads it.
bool loop_raw(const FrameView& v, const LoopVars& lv, const LoopPlan& p, uint32_t write_at, uint32_t at,
              uint32_t var, LoopWord* out) {
  uint32_t word = v.vars[var].word_index;
  if (p.has_counter && word == p.counter) {
    *out = LoopWord{0, static_cast<uint8_t>(at < write_at ? 1 : 2), 0};
    return true;
  }
  if (loop_contains(lv.written, lv.writes_count, word)) return false;
  *out = LoopWord{v.var_words[word], 0, 0};
  return true;
}

// Whether an op of the loop from head h (bit k - h of varies) or an op
// before it (never) gives a different word in different iterations.
bool loop_varies(uint64_t varies, uint64_t h, uint32_t x) { return x >= h && (varies >> (x - h) & 1) != 0; }

// The ops on the path of an iteration of the loop from head h (path_count
// ops, in the order they run) whose words differ between iterations (bit
// k - h): ldv of a variable the loop writes, and every op reading one of
// those; a join reads `last`, the word of the last op before it on the path
// that sets it.
uint64_t loop_varying(const FrameView& v, uint64_t h, const uint32_t* path, uint32_t path_count,
                      const LoopVars& lv) {
  uint64_t varies = 0;
  // Whether `last` differs between iterations; it varies until an op of the
  // iteration sets it.
  bool last_varies = true;
  for (uint32_t n = 0; n < path_count; n++) {
    uint64_t k = path[n];
    const IrOp& op = v.ops[k];
    bool differs = false;
    bool sets_last = false;
    switch (static_cast<IrOpcode>(op.opcode)) {
      case IrOpcode::Ldv:
        differs = loop_contains(lv.written, lv.writes_count, v.vars[op.imm].word_index);
        sets_last = true;
        break;
      case IrOpcode::Const:
      case IrOpcode::Leni:
      case IrOpcode::Call:
        sets_last = true;
        break;
      case IrOpcode::Scbr:
        last_varies = loop_varies(varies, h, op.x);
        break;
      case IrOpcode::Join:
        differs = last_varies;
        break;
      case IrOpcode::Hi:
        differs = loop_varies(varies, h, static_cast<uint32_t>(k - 1));
        break;
      case IrOpcode::Bin:
      case IrOpcode::Cmp:
      case IrOpcode::Fop:
        differs = loop_varies(varies, h, op.x) || loop_varies(varies, h, op.y) ||
                  (op.opcode == static_cast<uint8_t>(IrOpcode::Fop) &&
                   op.flags == static_cast<uint8_t>(check::FloatOp::Result) &&
                   loop_varies(varies, h, static_cast<uint32_t>(k - 1)));
        sets_last = true;
        break;
      case IrOpcode::Norm:
      case IrOpcode::Un:
      case IrOpcode::Not1:
        differs = loop_varies(varies, h, op.x);
        sets_last = true;
        break;
      case IrOpcode::Arg:
        differs = loop_varies(varies, h, op.x) || (op.imm == 2 && loop_varies(varies, h, op.y));
        break;
      default:
        break;
    }
    if (differs) varies |= uint64_t{1} << (k - h);
    if (sets_last) last_varies = differs;
  }
  return varies;
}

// Judges the loop from head h whose closing jump is span ops on and makes
// the plan of its iterations from the words it reads now. with_calls: the
// iterations may also push arguments and call, compute the words they pass
// by any pure op, and branch forward inside the loop, when every such op
// and branch condition gives the same word in every iteration (the skip at
// the closing jump, loop_back, asks the memo for the calls' answers). judge:
// the first arrival at h, before an iteration has run; a branch on a word
// of the loop then gives kLoopNotNow, as its path is not known yet.
uint32_t loop_plan(const FrameView& v, uint64_t h, uint32_t span, bool with_calls, bool judge, LoopPlan* p) {
  uint64_t j = h + span;
  if (j >= v.op_count || v.ops[j].opcode != static_cast<uint8_t>(IrOpcode::Jmp) || v.labels[v.ops[j].imm] != h) {
    return kLoopNo;
  }
  LoopVars lv{};
  // Each exit's op, and for a jcc the rcmp whose words it reads: the last
  // one before it in the iteration.
  uint32_t exit_at[kLoopMaxExits] = {};
  uint32_t rcmp_of[kLoopMaxExits] = {};
  uint32_t exits = 0, rcmp_at = 0;
  bool tagged = false;
  // With calls: the ops that must give the same word in every iteration
  // (bit k - h), the calls, and the argument ops pushed and not yet passed.
  uint64_t invariant = 0;
  uint32_t call_count = 0;
  LoopCall calls[kLoopMaxCalls] = {};
  uint32_t pending[kLoopMaxPending] = {};
  uint32_t pending_count = 0;
  // The iteration's path: with calls, forward branches inside the loop on
  // words that are the same in every iteration, which the iteration that
  // just ran took as every later one will. The ops it runs between h and j
  // in order, and the same as bits k - h (h's own set).
  uint32_t path[kInterpLoopMaxSpan] = {};
  uint32_t path_count = 0;
  uint64_t on = 1;
  for (uint64_t k = h + 1; k < j;) {
    const IrOp& op = v.ops[k];
    uint32_t word = 0;
    uint32_t use = kLoopYes;
    uint64_t next = k + 1;
    switch (static_cast<IrOpcode>(op.opcode)) {
      case IrOpcode::Label:
      case IrOpcode::Hi:
      case IrOpcode::Const:
      case IrOpcode::Leni:
        break;
      case IrOpcode::Zerov: {
        const InterpVar& var = v.vars[op.imm];
        if (var.kind != kVarWord) return kLoopNo;
        for (uint32_t w = 0; w < var.words; w++) {
          if (!loop_write(&lv, var.word_index + w, static_cast<uint32_t>(k))) return kLoopNo;
        }
        break;
      }
      case IrOpcode::Var:
        if (!loop_word_var(v, op.imm, &word)) return kLoopNo;
        break;
      case IrOpcode::Ldv:
        if (!loop_word_var(v, op.imm, &word) || (op.flags >> 4) - 1 >= 7 || !loop_read(&lv, word)) return kLoopNo;
        tagged |= v.var_tags[word] != 0;
        break;
      case IrOpcode::Stv:
        if (!loop_word_var(v, op.imm, &word) || (op.flags >> 4) - 1 >= 7 ||
            !loop_write(&lv, word, static_cast<uint32_t>(k))) {
          return kLoopNo;
        }
        use = loop_operand(v, h, on, k, op.x);
        break;
      case IrOpcode::Bin:
        switch (interp_bin_step(op.flags)) {
          case InterpStep::BinAdd:
          case InterpStep::BinSub:
          case InterpStep::BinMul:
          case InterpStep::BinAnd:
          case InterpStep::BinOr:
          case InterpStep::BinXor:
            break;
          default:
            // Another operator may fault on some words: only on the same
            // words as the iteration that ran.
            if (!with_calls) return kLoopNo;
            invariant |= uint64_t{1} << (k - h);
            break;
        }
        use = loop_operand(v, h, on, k, op.x);
        if (use == kLoopYes) use = loop_operand(v, h, on, k, op.y);
        break;
      case IrOpcode::Cmp:
        use = loop_operand(v, h, on, k, op.x);
        if (use == kLoopYes) use = loop_operand(v, h, on, k, op.y);
        break;
      case IrOpcode::Norm:
      case IrOpcode::Un:
      case IrOpcode::Not1:
        use = loop_operand(v, h, on, k, op.x);
        break;
      case IrOpcode::Rcmp: {
        uint32_t other = 0;
        if (!loop_word_var(v, op.imm, &word) || !loop_word_var(v, op.aux, &other) || !loop_read(&lv, word) ||
            !loop_read(&lv, other)) {
          return kLoopNo;
        }
        tagged |= (v.var_tags[word] | v.var_tags[other]) != 0;
        rcmp_at = static_cast<uint32_t>(k);
        break;
      }
      case IrOpcode::Rinc:
        if (!loop_word_var(v, op.imm, &word) || !loop_read(&lv, word) ||
            !loop_write(&lv, word, static_cast<uint32_t>(k))) {
          return kLoopNo;
        }
        tagged |= v.var_tags[word] != 0;
        break;
      case IrOpcode::Fop:
        if (!with_calls || op.flags == static_cast<uint8_t>(check::FloatOp::Fma)) return kLoopNo;
        invariant |= uint64_t{1} << (k - h);
        if (op.flags == static_cast<uint8_t>(check::FloatOp::Result)) {
          use = k - 1 > h && (on >> (k - 1 - h) & 1) != 0 ? kLoopYes : kLoopNo;
          break;
        }
        use = loop_operand(v, h, on, k, op.x);
        if (use == kLoopYes) use = loop_operand(v, h, on, k, op.y);
        break;
      case IrOpcode::Arg:
        if (!with_calls || (op.imm != 1 && op.imm != 2) || pending_count + op.imm > kLoopMaxPending) return kLoopNo;
        invariant |= uint64_t{1} << (k - h);
        pending[pending_count++] = op.x;
        use = loop_operand(v, h, on, k, op.x);
        if (op.imm == 2) {
          pending[pending_count++] = op.y;
          if (use == kLoopYes) use = loop_operand(v, h, on, k, op.y);
        }
        break;
      case IrOpcode::Call: {
        // The call takes the last words pushed in this iteration.
        if (!with_calls || call_count == kLoopMaxCalls || op.aux > kLoopMaxCallArgs || op.aux > pending_count) {
          return kLoopNo;
        }
        LoopCall* c = &calls[call_count++];
        c->at = static_cast<uint32_t>(k);
        pending_count -= op.aux;
        for (uint32_t w = 0; w < op.aux; w++) c->args[w] = pending[pending_count + w];
        break;
      }
      case IrOpcode::Brf: {
        use = loop_operand(v, h, on, k, op.x);
        uint64_t to = v.labels[op.imm];
        if (to >= h && to <= j) {
          if (!with_calls || to <= k || use != kLoopYes) return kLoopNo;
          if (op.x >= h) {
            // Before the first iteration has run, the condition's word is
            // not yet the loop's: the run judges the path at the jump.
            if (judge) return kLoopNotNow;
            invariant |= uint64_t{1} << (op.x - h);
          }
          if ((v.values[op.x] & 0xFF) == 0) next = to;
          break;
        }
      }
        [[fallthrough]];
      case IrOpcode::Jcc: {
        uint64_t to = v.labels[op.imm];
        if ((to >= h && to <= j) || exits == kLoopMaxExits) return kLoopNo;
        if (op.opcode == static_cast<uint8_t>(IrOpcode::Jcc) && rcmp_at == 0) return kLoopNo;
        exit_at[exits] = static_cast<uint32_t>(k);
        rcmp_of[exits] = rcmp_at;
        exits++;
        break;
      }
      case IrOpcode::Scbr:
      case IrOpcode::Jmp: {
        uint64_t to = v.labels[op.imm];
        if (!with_calls || to <= k || to > j) return kLoopNo;
        if (op.opcode == static_cast<uint8_t>(IrOpcode::Jmp)) {
          next = to;
          break;
        }
        use = loop_operand(v, h, on, k, op.x);
        if (use != kLoopYes) return kLoopNo;
        if (op.x >= h) {
          if (judge) return kLoopNotNow;
          invariant |= uint64_t{1} << (op.x - h);
        }
        if (((v.values[op.x] & 0xFF) == 0) != ((op.flags & check::kScbrOr) != 0)) next = to;
        break;
      }
      case IrOpcode::Join:
        // Its word is `last`: loop_varying judges which op set it.
        if (!with_calls) return kLoopNo;
        break;
      default:
        return kLoopNo;
    }
    if (use == kLoopNo) return kLoopNo;
    tagged |= use == kLoopNotNow;
    on |= uint64_t{1} << (k - h);
    path[path_count++] = static_cast<uint32_t>(k);
    k = next;
  }
  if (exits == 0) return kLoopNo;
  uint64_t varies = with_calls ? loop_varying(v, h, path, path_count, lv) : 0;
  if (with_calls && (pending_count != 0 || (varies & invariant) != 0)) return kLoopNo;
  // The counter: the one word both read and written, written once.
  *p = LoopPlan{};
  p->step_form = InterpStep::BinAdd;
  uint32_t write_at = 0;
  for (uint32_t k = 0; k < lv.writes_count; k++) {
    if (!loop_contains(lv.read, lv.reads_count, lv.written[k])) continue;
    if (p->has_counter || lv.writes[k] != 1) return kLoopNo;
    p->has_counter = true;
    p->counter = lv.written[k];
    write_at = lv.write_at[k];
  }
  if (p->has_counter) {
    const IrOp& w = v.ops[write_at];
    if (w.opcode == static_cast<uint8_t>(IrOpcode::Rinc)) {
      p->step = 1;
    } else {
      // stv counter (bin +/- (ldv counter) invariant), or invariant + ldv.
      if (w.x < h) return kLoopNo;
      const IrOp& bin = v.ops[w.x];
      InterpStep form = bin.opcode == static_cast<uint8_t>(IrOpcode::Bin) ? interp_bin_step(bin.flags) : InterpStep::Bin;
      if (form != InterpStep::BinAdd && form != InterpStep::BinSub) return kLoopNo;
      LoopWord x{}, y{};
      if (!loop_source(v, h, lv, *p, write_at, bin.x, &x) || !loop_source(v, h, lv, *p, write_at, bin.y, &y)) {
        return kLoopNo;
      }
      if (form == InterpStep::BinAdd && y.counter != 0) std::swap(x, y);
      if (x.counter != 1 || y.counter != 0) return kLoopNo;
      p->step_form = form;
      p->load_cls = x.cls;
      p->bin_cls = static_cast<uint8_t>(bin.aux & 0xFF);
      p->step = y.word;
    }
  }
  p->call_count = call_count;
  for (uint32_t c = 0; c < call_count; c++) p->calls[c] = calls[c];
  // h, the path, and j.
  p->length = path_count + 2;
  // The exit tests.
  p->exit_count = 0;
  for (uint32_t e = 0; e < exits; e++) {
    const IrOp& exit = v.ops[exit_at[e]];
    bool brf = exit.opcode == static_cast<uint8_t>(IrOpcode::Brf);
    // An exit on a word that is the same in every iteration was not taken
    // by the one that ran, and is taken by none.
    if (brf && with_calls && !loop_varies(varies, h, exit.x)) continue;
    LoopExit* x = &p->exits[p->exit_count++];
    if (brf) {
      if (exit.x < h || v.ops[exit.x].opcode != static_cast<uint8_t>(IrOpcode::Cmp)) return kLoopNo;
      const IrOp& cmp = v.ops[exit.x];
      if (!loop_source(v, h, lv, *p, write_at, cmp.x, &x->a) || !loop_source(v, h, lv, *p, write_at, cmp.y, &x->b)) {
        return kLoopNo;
      }
      x->cc = cmp.flags;
      x->exit_when = false;
    } else {
      const IrOp& rcmp = v.ops[rcmp_of[e]];
      if (!loop_raw(v, lv, *p, write_at, rcmp_of[e], rcmp.imm, &x->a) ||
          !loop_raw(v, lv, *p, write_at, rcmp_of[e], rcmp.aux, &x->b)) {
        return kLoopNo;
      }
      x->cc = exit.flags;
      x->exit_when = true;
    }
  }
  return tagged ? kLoopNotNow : kLoopYes;
}

// Whether no branch of the running function but the closing jump at h +
// span lands inside the loop from head h: the loop is entered only at h.
bool loop_entered_at_head(const FrameView& v, uint64_t h, uint32_t span) {
  uint64_t j = h + span;
  for (uint64_t k = 1; k < v.op_count; k++) {
    // A branch inside the loop runs after the loop was entered.
    if (k > h && k < j) continue;
    const IrOp& op = v.ops[k];
    switch (static_cast<IrOpcode>(op.opcode)) {
      case IrOpcode::Brf:
      case IrOpcode::Jmp:
      case IrOpcode::Jcc:
      case IrOpcode::Scbr: {
        uint64_t to = v.labels[op.imm];
        if (to > h && to <= j) return false;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// The word of w in an iteration whose counter starts at x and is next after
// its write.
[[gnu::always_inline]] inline uint64_t loop_word(const LoopWord& w, uint64_t x, uint64_t next) {
  if (w.counter == 0) return w.word;
  return interp_extend(w.counter == 1 ? x : next, w.cls);
}

// The counter's word after the iteration that starts with x.
[[gnu::always_inline]] inline uint64_t loop_next(const LoopPlan& p, uint64_t x) {
  if (!p.has_counter) return x;
  uint64_t a = interp_extend(x, p.load_cls);
  uint64_t out = p.step_form == InterpStep::BinSub ? interp_step_bin(InterpStep::BinSub, a, p.step)
                                                   : interp_step_bin(InterpStep::BinAdd, a, p.step);
  return interp_extend(out, p.bin_cls);
}

// Whether the iteration that starts with counter x runs whole (does not
// exit); *next its counter after it.
[[gnu::always_inline]] inline bool loop_whole(const LoopPlan& p, uint64_t x, uint64_t* next) {
  *next = loop_next(p, x);
  for (uint32_t e = 0; e < p.exit_count; e++) {
    const LoopExit& t = p.exits[e];
    bool holds = interp_condition(t.cc, interp_compare_flags(loop_word(t.a, x, *next), loop_word(t.b, x, *next)));
    if (holds == t.exit_when) return false;
  }
  return true;
}

// The counter of plan p's loop (iterations of length steps) advanced as
// loop_skip says, room counted as there. The steps skipped.
[[gnu::always_inline]] inline uint64_t loop_advance(const FrameView& v, const LoopPlan& p, uint64_t length,
                                                    uint64_t room) {
  uint64_t most = (room - length) / length;
  uint64_t x = p.has_counter ? v.var_words[p.counter] : 0;
  uint64_t next = 0;
  if (!loop_whole(p, x, &next)) return 0;
  uint64_t n = 0;
  // x starts a whole iteration: it is skipped when the one after it is
  // whole too, so that the last whole one is left.
  while (n < most) {
    uint64_t after = 0;
    if (!loop_whole(p, next, &after)) break;
    x = next;
    next = after;
    n++;
  }
  if (n == 0) return 0;
  if (p.has_counter) v.var_words[p.counter] = x;
  return n * length;
}

// At the head h of a loop judged LoopHead, inside h's own step with `room`
// as the loop counts it: skips the whole iterations that leave one whole
// iteration and the budget of one to the ordinary loop, sets the counter,
// and returns the steps they take (0 when it skips none).
uint64_t loop_skip(const FrameView& v, uint64_t h, uint32_t span, uint64_t room) {
  uint64_t length = uint64_t{span} + 1;
  // The iteration at h is under way: n skipped iterations leave room -
  // n * length, which must cover the rest of one whole iteration and h of
  // the next (length steps).
  if (room < 3 * length) return 0;
  LoopPlan p;
  if (loop_plan(v, h, span, false, false, &p) != kLoopYes) return 0;
  return loop_advance(v, p, length, room);
}

// At the head label h of a loop, inside h's own step with `room` as the
// loop counts it: judges the loop the first time a run gets there, then
// skips what loop_skip may. The steps the skipped iterations take. The view
// is passed by value so that the loop's own view stays in registers.
[[gnu::noinline]] uint64_t loop_arrive(InterpMachine* m, FrameView v, uint64_t h, uint64_t room) {
  uint32_t word = v.ops[h].uses;
  uint32_t span = word >> 8;
  if ((word & 0xFF) == static_cast<uint32_t>(InterpStep::LoopHeadNew)) {
    LoopPlan plan;
    bool entered = loop_entered_at_head(v, h, span);
    bool judged = entered && loop_plan(v, h, span, false, true, &plan) != kLoopNo;
    v.ops[h].uses = judged ? static_cast<uint32_t>(InterpStep::LoopHead) | span << 8
                           : static_cast<uint32_t>(InterpStep::Label);
    if (!judged && entered && loop_plan(v, h, span, true, true, &plan) != kLoopNo) {
      v.ops[h + span].uses = static_cast<uint32_t>(InterpStep::LoopBack);
    }
    if (!judged) return 0;
  }
  if (m->loop_skip_off != 0) return 0;
  uint64_t skipped = loop_skip(v, h, span, room);
  m->loop_skipped_steps += skipped;
  return skipped;
}

// Whether the memo answers every call of plan p's iteration with the words
// the iteration that just ran passed, and with the word it gave them: then
// each later iteration passes the same words (loop_plan) and gets the same
// answers, as nothing in it stores into the memo. The checks are those of
// the call's step and enter_call before a memo hit.
bool loop_calls_answered(const InterpMachine* m, const FrameView& v, const LoopPlan& p) {
  for (uint32_t c = 0; c < p.call_count; c++) {
    const LoopCall& call = p.calls[c];
    const IrOp& op = v.ops[call.at];
    sema::FnIndex callee = op.imm;
    if (callee >= m->state->decls.fns.count || m->state->decls.fns.imported[callee] || v.tags[call.at] != 0) {
      return false;
    }
    uint64_t args[kLoopMaxCallArgs] = {};
    for (uint32_t w = 0; w < op.aux; w++) {
      if (v.tags[call.args[w]] != 0) return false;
      args[w] = v.values[call.args[w]];
    }
    uint64_t slot = 0;
    if (!interp_memo_find_hashed(m, callee, op.aux, args, interp_memo_hash(callee, op.aux, args), &slot)) return false;
    const uint64_t* entry = mem::at<uint64_t>(m->memo_entries, *mem::at<uint32_t>(m->memo_slots, slot) - 1);
    if (memo_header_fault(entry[0]) != 0 || entry[1] != v.values[call.at]) return false;
  }
  return true;
}

// At the closing jump j of a loop whose jump is LoopBack, inside j's own
// step with `room` as the loop counts it: the iteration from the head h
// ran whole just now (no branch enters the loop but at h), so its words are
// those of every later one. When the memo answers its calls, skips what
// loop_skip would at h's next step, and counts the skipped calls as memo
// hits. The room left after the skipped steps (returned rather than the
// steps: the loop then keeps its jump table's base in a register).
[[gnu::noinline]] uint64_t loop_back(InterpMachine* m, RunState* rs, FrameView v, uint64_t j, uint64_t room) {
  if (m->loop_skip_off != 0 || m->hooks != nullptr) return room;
  uint64_t h = v.labels[v.ops[j].imm];
  uint32_t span = static_cast<uint32_t>(j - h);
  // h's step comes first: the room loop_skip would see there. An iteration
  // takes at most span + 1 steps; the path's own count is checked below.
  if (room < 3 * 3 + 1) return room;
  LoopPlan p;
  if (loop_plan(v, h, span, true, false, &p) != kLoopYes) return room;
  uint64_t length = p.length;
  if (room < 3 * length + 1) return room;
  if (p.call_count != 0 && (m->limits.cache == 0 || !loop_calls_answered(m, v, p))) return room;
  uint64_t skipped = loop_advance(v, p, length, room - 1);
  rs->memo_hits += skipped / length * p.call_count;
  m->loop_skipped_steps += skipped;
  return room - skipped;
}

// The form byte of op's step word (op.uses & 0xFF), read by itself: the
// dispatch then loads one byte where it loaded the word and cut it.
[[gnu::always_inline]] inline uint8_t step_byte(const IrOp& op) {
  constexpr size_t kLow = std::endian::native == std::endian::little ? 0 : sizeof op.uses - 1;
  return reinterpret_cast<const uint8_t*>(&op.uses)[kLow];
}

// A call of the running function by itself at op `call` (its a argument
// words pushed, its resume stored). When the recursion plan shows that the
// levels below run the same path down to a level that stops, is answered
// by the memo or takes another path (ir/interp_recur.h), the whole levels
// above that one are entered without running their ops: each gets its
// frame, its steps and its resume at the same call, and the loop runs the
// last level from its entry. When the run stops there the frames' words
// stay unwritten, which nothing reads once the run has stopped; when it
// may return into them they are filled as running their path fills them.
// Every other self-call is enter_call's.
[[gnu::noinline]] uint32_t enter_self_call(InterpMachine* m, RunState* rs, const FrameView& v, uint64_t call,
                                           uint64_t a) {
  sema::FnIndex self = v.fn->function;
  InterpFunction* fn = interp_function_at(m, top_frame(m)->function);
  bool quiet = m->recur_quiet_fn == self && rs->calls > m->recur_quiet_from && rs->calls <= m->recur_quiet_to;
  if (m->recur_skip_off || m->trace != nullptr || fn->recur_refused || quiet) return enter_call(m, rs, self, a);
  RecurFrame frame{v.ops, v.labels, v.values, v.tags, v.var_words, v.var_tags, v.vars, v.fn};
  RecurPlan plan;
  if (!recur_plan(m, frame, static_cast<uint32_t>(call), &plan)) {
    fn->recur_refused = 1;
    return enter_call(m, rs, self, a);
  }
  RecurLevels words;
  uint64_t levels = 0;
  bool fill = false;
  RecurRun run{rs->steps, rs->budget, rs->calls, rs->max_depth};
  if (!recur_scan(m, &plan, run, &words, &levels, &fill)) {
    m->recur_quiet_fn = self;
    m->recur_quiet_from = rs->calls;
    // A descent longer than one skip enters is not planned again in the run.
    m->recur_quiet_to = levels >= kRecurMaxLevels ? ~uint64_t{0} : rs->calls + levels;
    return enter_call(m, rs, self, a);
  }
  if (recur_enter_levels(m, &plan, words, levels, static_cast<uint32_t>(call), fill, &run)) {
    m->recur_skipped_levels += levels;
    rs->steps = run.steps;
    rs->calls = run.calls;
    rs->max_depth = run.max_depth;
  }
  // The stopping level enters as every call does.
  return enter_call(m, rs, self, a);
}

// The ops of a run from the frame on top of the stack, whose view is v,
// at op entry, until the top-level call returns (0 with rs->done) or a fault
// ends the run (the fault). kWatched: every step is watched for the traits
// test (InterpTrace); the loop of every other run has no trace code at all,
// which at two tests and a zeroed watch per step was a fifth of its
// instructions.
template <bool kWatched>
uint32_t run_ops(InterpMachine* m, RunState* rs, FrameView v, uint32_t entry) {
  uint32_t fault = 0;
  // One more than the steps still allowed: it runs down to 0 at the step
  // past the budget, so each step costs one decrement and one test. The
  // loop is entered, and calls and returns come back, with rs->steps within
  // the budget; wherever rs->steps is needed it is budget + 1 - room.
  const uint64_t budget = rs->budget;
  uint64_t room = budget + 1 - rs->steps;
  uint64_t last = rs->last;
  // The op that runs. A step that goes on to the next op adds 1 at the end
  // of the loop; one that jumps sets it and starts the next step at once
  // (STEP_TO), so that the position lives in one register. The position
  // after the running op, i + 1, is the resume position of a call and the
  // stop position of a fault.
  uint64_t i = entry;
  // The running op, v.ops + i, moved along with i.
  const IrOp* at = v.ops + i;
  // The two words the last meq, mrng or rcmp compared, for jcc: a jcc
  // before any compare sees the flags of 1 - 0, all clear.
  uint64_t compared_a = 1;
  uint64_t compared_b = 0;
  for (;;) {
    if (i >= v.op_count) {
      // Past the last op: the stop position is the op that did not run.
      rs->steps = budget + 1 - room;
      rs->stop_pos = static_cast<uint32_t>(i);
      return kFaultUnsupported;
    }
    const IrOp& op = *at;
    if (--room == 0) {
      fault = kFaultBudget;
      goto stop;
    }
    StepWatch watch{};
    if constexpr (kWatched) watch = watch_step(m, v, op, static_cast<uint32_t>(i));
// Ends the step with control at op `to` (a jump, or a call or return that
// changes the frame), the watched loop judging it first.
// (A block, not do-while: its `continue` is the step loop's.)
#define STEP_TO(to)                                                                                   \
  {                                                                                                   \
    uint64_t step_to = (to);                                                                          \
    if constexpr (kWatched) judge_step(m, watch, v, op, static_cast<uint32_t>(i), static_cast<uint32_t>(step_to)); \
    i = step_to;                                                                                      \
    at = v.ops + step_to;                                                                             \
    continue;                                                                                         \
  }
    switch (static_cast<InterpStep>(step_byte(op))) {
      case InterpStep::Const:
        last = v.values[i] = uint64_t{op.aux} << 32 | op.imm;
        break;
      case InterpStep::Ldv: {
        const InterpVar& var = v.vars[op.imm];
        uint32_t cls = op.flags >> 4;
        if (var.kind == kVarWord && cls - 1 < 7) {
          v.ops[i].uses = word_step(ldv_form(cls), op, var);
          if (v.var_tags[var.word_index] == 0) {
            last = v.values[i] = interp_extend(v.var_words[var.word_index], cls);
            v.tags[i] = 0;
            break;
          }
        }
        fault = interp_ldv(m, v, op, i, &last);
        if (fault != 0) goto stop;
        break;
      }
      case InterpStep::Arg: {
        if (op.imm != 1 && op.imm != 2) {
          fault = kFaultUnsupported;
          goto stop;
        }
        bool pushed = mem::push<uint64_t>(&m->args, v.values[op.x]) && mem::push<uint8_t>(&m->arg_tags, v.tags[op.x]);
        if (pushed && op.imm == 2) {
          pushed = mem::push<uint64_t>(&m->args, v.values[op.y]) && mem::push<uint8_t>(&m->arg_tags, v.tags[op.y]);
        }
        if (!pushed) {
          fault = kFaultBudget;
          goto stop;
        }
        break;
      }
      case InterpStep::Arg1:
        if (!mem::push<uint64_t>(&m->args, v.values[op.x]) || !mem::push<uint8_t>(&m->arg_tags, v.tags[op.x])) {
          fault = kFaultBudget;
          goto stop;
        }
        break;
      case InterpStep::Call: {
        sema::FnIndex callee = op.imm;
        uint64_t a = op.aux;
        if (callee >= m->state->decls.fns.count) {
          fault = kFaultUnsupported;
          goto stop;
        }
        rs->steps = budget + 1 - room;
        // Only the test runner's machine has hooks: the others skip the call.
        if (m->hooks != nullptr) {
          bool hooked = false;
          fault = call_hook(m, rs, callee, a, &hooked);
          if (fault != 0) goto stopped;
          room = budget + 1 - rs->steps;
          if (hooked) break;
        }
        if (m->state->decls.fns.imported[callee]) {
          fault = kFaultImport;
          goto stop;
        }
        top_frame(m)->resume = static_cast<uint32_t>(i + 1);
        rs->last = last;
        uint64_t depth = m->frames.length;
        fault = callee == v.fn->function ? enter_self_call(m, rs, v, i, a) : enter_call(m, rs, callee, a);
        if (fault != 0) goto stopped;
        room = budget + 1 - rs->steps;
        last = rs->last;
        // A memo answer leaves the frame and its tables where they were: the
        // loop goes on after op i with the same view.
        if (m->frames.length != depth) {
          v = interp_enter_frame(m);
          STEP_TO(top_frame(m)->resume);
        }
        break;
      }
      case InterpStep::Stv: {
        const InterpVar& var = v.vars[op.imm];
        uint32_t cls = op.flags >> 4;
        if (var.kind == kVarWord && cls - 1 < 7) {
          v.ops[i].uses = word_step(InterpStep::StvWord, op, var);
          v.var_words[var.word_index] = v.values[op.x];
          v.var_tags[var.word_index] = v.tags[op.x];
          break;
        }
        fault = interp_stv(m, v, op);
        if (fault != 0) goto stop;
        break;
      }
      case InterpStep::Load:
        fault = interp_load_op(m, v, op, i);
        if (fault != 0) goto stop;
        last = v.values[i];
        break;
      case InterpStep::Store:
        fault = interp_store_op(m, v, op);
        if (fault != 0) goto stop;
        break;
      case InterpStep::Bin: {
        if (v.tags[op.x] | v.tags[op.y]) {
          fault = interp_bin_tagged(v, op, i);
          if (fault != 0) goto stop;
          last = v.values[i];
          break;
        }
        uint64_t out = 0;
        switch (static_cast<InterpOpStatus>(interp_int_op(op.flags, v.values[op.x], v.values[op.y], op.imm, &out))) {
          case kOpDone: break;
          case kOpFault: fault = kFaultDivide; goto stop;
          case kOpUnsupported: fault = kFaultUnsupported; goto stop;
        }
        last = v.values[i] = interp_extend(out, op.aux & 0xFF);
        // The same op may have given a tagged selection result before.
        v.tags[i] = 0;
        break;
      }
#define LDV_FORM(form, extended)         \
  case InterpStep::form: {                \
    uint32_t w = op.uses >> 8;            \
    if (v.var_tags[w] == 0) {             \
      uint64_t word = v.var_words[w];     \
      last = v.values[i] = (extended);    \
      v.tags[i] = 0;                      \
      break;                              \
    }                                     \
    fault = interp_ldv(m, v, op, i, &last); \
    if (fault != 0) goto stop;            \
    break;                                \
  }
        LDV_FORM(LdvWord, interp_extend(word, op.flags >> 4))
        LDV_FORM(LdvWordU32, word & 0xFFFFFFFFull)
        LDV_FORM(LdvWordI32, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(word))))
        LDV_FORM(LdvWord64, word)
#undef LDV_FORM
      case InterpStep::StvWord: {
        uint32_t w = op.uses >> 8;
        v.var_words[w] = v.values[op.x];
        v.var_tags[w] = v.tags[op.x];
        break;
      }
#define BIN_CASE(form, extended)                                                \
  case InterpStep::form: {                                                      \
    if (v.tags[op.x] | v.tags[op.y]) {                                          \
      fault = interp_bin_tagged(v, op, i);                                      \
      if (fault != 0) goto stop;                                                \
      last = v.values[i];                                                       \
      break;                                                                    \
    }                                                                           \
    uint64_t out = interp_step_bin(InterpStep::form, v.values[op.x], v.values[op.y]); \
    last = v.values[i] = (extended);                                            \
    v.tags[i] = 0;                                                              \
    break;                                                                      \
  }
#define BIN_FORMS(name)                                                                   \
  BIN_CASE(Bin##name, interp_extend(out, op.aux & 0xFF))                                  \
  BIN_CASE(Bin##name##U32, out & 0xFFFFFFFFull)                                           \
  BIN_CASE(Bin##name##I32, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(out)))) \
  BIN_CASE(Bin##name##64, out)
        BIN_FORMS(Add)
        BIN_FORMS(Sub)
        BIN_FORMS(Mul)
        BIN_FORMS(And)
        BIN_FORMS(Or)
        BIN_FORMS(Xor)
#undef BIN_FORMS
#undef BIN_CASE
#define IR_COND(name, text, code)                                                          \
  case InterpStep::Cmp##name: {                                                            \
    uint64_t a = v.values[op.x], b = v.values[op.y];                                       \
    if (v.tags[op.x] | v.tags[op.y]) {                                                     \
      fault = interp_pointer_compare(op.flags, a, v.tags[op.x], b, v.tags[op.y]);          \
      if (fault != 0) goto stop;                                                           \
    }                                                                                      \
    last = v.values[i] = interp_step_holds(InterpStep::Cmp##name, a, b) ? 1 : 0;           \
    break;                                                                                 \
  }
#include "check/ir_ops.def"
      case InterpStep::Cmp: {
        uint64_t a = v.values[op.x], b = v.values[op.y];
        if (v.tags[op.x] | v.tags[op.y]) {
          fault = interp_pointer_compare(op.flags, a, v.tags[op.x], b, v.tags[op.y]);
          if (fault != 0) goto stop;
        }
        last = v.values[i] = interp_condition(op.flags, interp_compare_flags(a, b)) ? 1 : 0;
        break;
      }
      case InterpStep::Addi: {
        uint64_t delta = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(op.imm)));
        uint8_t tag = v.tags[op.x];
        v.values[i] = tag ? interp_pointer_add(v.values[op.x], delta) : v.values[op.x] + delta;
        v.tags[i] = tag;
        break;
      }
      case InterpStep::Elem:
      case InterpStep::Pstep: {
        if (v.tags[op.y]) {
          fault = kFaultPointer;
          goto stop;
        }
        uint64_t index = op.flags & check::kFlagMinus ? 0 - v.values[op.y] : v.values[op.y];
        uint64_t delta = index * op.imm;
        uint8_t tag = v.tags[op.x];
        v.values[i] = tag ? interp_pointer_add(v.values[op.x], delta) : v.values[op.x] + delta;
        v.tags[i] = tag;
        break;
      }
      case InterpStep::Brf:
        if ((v.values[op.x] & 0xFF) == 0) STEP_TO(v.labels[op.imm]);
        break;
      case InterpStep::LoopBack:
        // The watched loop runs every step: its loop jumps stay jumps.
        if constexpr (!kWatched) room = loop_back(m, rs, v, i, room);
        [[fallthrough]];
      case InterpStep::Jmp:
        STEP_TO(v.labels[op.imm]);
      case InterpStep::Norm:
        if (v.tags[op.x]) {
          fault = kFaultPointer;
          goto stop;
        }
        last = v.values[i] = interp_extend(v.values[op.x], op.flags >> 4);
        break;
      case InterpStep::Addrv:
        fault = interp_addrv(v, op, i);
        if (fault != 0) goto stop;
        break;
      case InterpStep::Ret: {
        rs->steps = budget + 1 - room;
        rs->last = last;
        fault = do_return(m, rs, v, op);
        if (fault != 0) goto stop;
        if (rs->done) return 0;
        last = rs->last;
        v = interp_enter_frame(m);
        STEP_TO(top_frame(m)->resume);
      }
      case InterpStep::Rodata:
        v.values[i] = uint64_t{op.spare} << 32;
        v.tags[i] = 1;
        v.values[i + 1] = op.aux;
        v.tags[i + 1] = 0;
        break;
      case InterpStep::Var: {
        const InterpVar& var = v.vars[op.imm];
        if (var.kind == kVarMemory) {
          interp_slot_alive(&m->memory, v.slot_base, var.slot_index);
        } else {
          // A variable in words has nothing to do here.
          v.ops[i].uses = static_cast<uint32_t>(InterpStep::Label);
        }
        break;
      }
      case InterpStep::Scope:
        interp_scope(m, v, op);
        break;
      case InterpStep::Un:
        if (v.tags[op.x]) {
          fault = kFaultPointer;
          goto stop;
        }
        last = v.values[i] = op.flags & check::kUnComplement ? ~v.values[op.x] : 0 - v.values[op.x];
        break;
      case InterpStep::Not1:
        last = v.values[i] = (v.values[op.x] ^ 1) & 0xFFFFFFFFull;
        break;
      case InterpStep::Len2:
        last = v.values[i] = v.values[op.x];
        v.tags[i] = v.tags[op.x];
        break;
      case InterpStep::Leni:
        last = v.values[i] = op.imm;
        break;
      case InterpStep::Pdiff:
        fault = interp_pointer_diff(v.values[op.x], v.tags[op.x], v.values[op.y], v.tags[op.y], op.imm, &v.values[i]);
        if (fault != 0) goto stop;
        break;
      case InterpStep::Fop:
        if (op.flags == static_cast<uint8_t>(check::FloatOp::Result)) {
          // The float result of the call just before, already in its value.
          last = v.values[i] = v.values[i - 1];
          break;
        }
        fault = interp_fop(m, v, op, i);
        if (fault != 0) goto stop;
        last = v.values[i];
        break;
      case InterpStep::Scbr:
        last = v.values[op.x];
        if (((last & 0xFF) == 0) != ((op.flags & check::kScbrOr) != 0)) STEP_TO(v.labels[op.imm]);
        break;
      case InterpStep::Join:
        v.values[i] = last;
        break;
      case InterpStep::Jcc:
        if (interp_condition(op.flags, interp_compare_flags(compared_a, compared_b))) STEP_TO(v.labels[op.imm]);
        break;
#define IR_COND(name, text, code)                                                   \
  case InterpStep::Jcc##name:                                                       \
    if (interp_step_holds(InterpStep::Cmp##name, compared_a, compared_b)) STEP_TO(v.labels[op.imm]); \
    break;
#include "check/ir_ops.def"
      case InterpStep::Meq:
        if (v.tags[op.x]) {
          fault = kFaultPointer;
          goto stop;
        }
        compared_a = v.values[op.x];
        compared_b = v.consts[op.imm];
        break;
      case InterpStep::Mrng:
        if (v.tags[op.x]) {
          fault = kFaultPointer;
          goto stop;
        }
        compared_a = v.values[op.x] - v.consts[op.imm];
        compared_b = v.consts[op.aux];
        break;
      case InterpStep::Ud2:
        fault = kFaultTrap;
        goto stop;
      case InterpStep::Rinit: {
        if (v.tags[op.x] | v.tags[op.y]) {
          fault = kFaultPointer;
          goto stop;
        }
        uint32_t counter = v.vars[op.imm].word_index, limit = v.vars[op.aux].word_index;
        v.var_words[counter] = v.values[op.x];
        v.var_tags[counter] = 0;
        v.var_words[limit] = v.values[op.y];
        v.var_tags[limit] = 0;
        break;
      }
      case InterpStep::Rcmp:
        compared_a = v.var_words[v.vars[op.imm].word_index];
        compared_b = v.var_words[v.vars[op.aux].word_index];
        break;
      case InterpStep::Rinc:
        v.var_words[v.vars[op.imm].word_index] += 1;
        break;
      case InterpStep::Zerov:
        interp_zerov(m, v, op);
        break;
      case InterpStep::Copyv:
        fault = interp_copyv(m, v, op);
        if (fault != 0) goto stop;
        break;
      case InterpStep::Copy:
        fault = interp_copy_memory(&m->memory, v.values[op.y], v.tags[op.y], v.values[op.x], v.tags[op.x], op.imm);
        if (fault != 0) goto stop;
        break;
      case InterpStep::Subsl: {
        if (v.tags[op.y] | v.tags[op.z]) {
          fault = kFaultPointer;
          goto stop;
        }
        uint64_t start = v.values[op.y];
        uint64_t delta = start * op.imm;
        uint8_t tag = v.tags[op.x];
        v.values[i] = tag ? interp_pointer_add(v.values[op.x], delta) : v.values[op.x] + delta;
        v.tags[i] = tag;
        v.values[i + 1] = v.values[op.z] - start + (op.flags & 1);
        v.tags[i + 1] = 0;
        break;
      }
      case InterpStep::Mksl:
        if (v.tags[op.y]) {
          fault = kFaultPointer;
          goto stop;
        }
        v.values[i] = v.values[op.x];
        v.tags[i] = v.tags[op.x];
        v.values[i + 1] = v.values[op.y];
        v.tags[i + 1] = 0;
        break;
      case InterpStep::LoopHeadNew:
      case InterpStep::LoopHead:
        // The watched loop runs every step: its heads stay labels.
        if constexpr (!kWatched) room -= loop_arrive(m, v, i, room);
        break;
      case InterpStep::Label:
      case InterpStep::Hi:
      case InterpStep::Msubj:
      case InterpStep::Param:
      case InterpStep::Rsv:
      case InterpStep::Stash:
        break;
      case InterpStep::None:
      case InterpStep::Vop:
      case InterpStep::Bitc:
      case InterpStep::Atom:
      case InterpStep::Faddr:
      case InterpStep::Calli:
        fault = kFaultUnsupported;
        goto stop;
      // The install keeps every step word's byte in the enumeration (at most
      // kInterpLastStep): without this arm the jump would test the range of
      // every step.
      default:
        __builtin_unreachable();
    }
    if constexpr (kWatched) judge_step(m, watch, v, op, static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1));
    i += 1;
    at += 1;
  }
#undef STEP_TO

stop:
  rs->steps = budget + 1 - room;
stopped:
  rs->stop_pos = static_cast<uint32_t>(i + 1);
  return fault;
}

// The loop of one run whose nargs argument words are pushed; the outcome in
// *result.
void interp_run(InterpMachine* m, sema::FnIndex n, uint64_t nargs, InterpResult* result) {
  RunState rs{};
  rs.budget = m->limits.steps < m->job_steps_left ? m->limits.steps : m->job_steps_left;
  rs.steps = 1;
  uint32_t fault = 0;
  if (rs.steps > rs.budget) {
    fault = kFaultBudget;
    goto finish;
  }
  // The top-level call enters like every other call, memo included.
  fault = enter_call(m, &rs, n, nargs);
  if (fault != 0 || rs.done) goto finish;
  {
    FrameView v = interp_enter_frame(m);
    fault = m->trace != nullptr ? run_ops<true>(m, &rs, v, v.fn->entry_op) : run_ops<false>(m, &rs, v, v.fn->entry_op);
  }
finish:
  // A completed f16 function is judged on its result: its conversions from
  // f32 are not checked on the way.
  if (fault == 0 && rs.result_words >= 1 && m->limits.nan_fault == 1 &&
      m->state->decls.fns.result[n] == sema::kTypeF16 && float_nan(rs.result[0] & 0xFFFF, consts::FMT_F16)) {
    fault = kFaultNan;
  }
  // Where the top-level body was when the run ended: its own op, or the
  // call it was inside.
  m->stop_op = 0;
  m->stop_depth = rs.depth_hit;
  if (fault != 0 && rs.stop_pos != 0 && m->frames.length == 1) m->stop_op = rs.stop_pos - 1;
  if (fault != 0 && m->frames.length > 1) m->stop_op = mem::at<InterpFrame>(m->frames, 0)->resume - 1;
  if (fault != 0) interp_memo_fault(m, fault);
  if (fault == kFaultBudget && m->lasting_on && rs.limit_hit == 0 && rs.steps > rs.budget) {
    interp_lasting_budget(m, rs.steps);
  }
  result->fault = fault;
  if (fault == 0) {
    result->words = rs.result_words;
    result->word0 = rs.result[0];
    result->word1 = rs.result[1];
    result->bytes = rs.result_words == 2 && (rs.result[0] & kPtrConstBit) ? 1 : 0;
  }
  result->limit_hit = rs.limit_hit;
  result->steps = rs.steps;
  result->calls = rs.calls;
  result->memo_hits = rs.memo_hits;
  result->max_depth = rs.max_depth;
  m->frames.length = 0;
  m->values.length = 0;
  m->value_tags.length = 0;
  m->args.length = 0;
  m->arg_tags.length = 0;
  interp_memory_clear(&m->memory);
  m->job_steps_left = rs.steps < m->job_steps_left ? m->job_steps_left - rs.steps : 0;
}

}  // namespace

void interp_call(InterpMachine* m, sema::FnIndex fn, const uint64_t* args, uint64_t nargs, const uint8_t* tags,
                 uint64_t ntags, InterpResult* result) {
  *result = InterpResult{};
  m->frames.length = 0;
  m->values.length = 0;
  m->value_tags.length = 0;
  m->args.length = 0;
  m->arg_tags.length = 0;
  interp_memory_clear(&m->memory);
  int32_t slot = interp_function_slot(m, fn);
  if (slot == kSlotLimit) {
    result->fault = kFaultBudget;
    result->limit_hit = 1;
    return;
  }
  if (slot == kSlotNoBody) {
    result->fault = kFaultCompile;
    return;
  }
  const InterpFunction* record = interp_function_at(m, static_cast<InterpFnIndex>(slot - kSlotFirstRecord));
  if (record->unsupported || record->param_words != nargs) {
    result->fault = kFaultUnsupported;
    return;
  }
  if (!mem::buffer_reserve<uint64_t>(&m->args, nargs) || !mem::buffer_reserve<uint8_t>(&m->arg_tags, nargs)) {
    result->fault = kFaultBudget;
    m->args.length = 0;
    m->arg_tags.length = 0;
    return;
  }
  if (nargs > 0) std::memcpy(mem::at<uint64_t>(m->args, 0), args, 8 * nargs);
  for (uint64_t i = 0; i < nargs; i++) *mem::at<uint8_t>(m->arg_tags, i) = i < ntags ? tags[i] : 0;
  m->args.length = nargs;
  m->arg_tags.length = nargs;
  interp_run(m, fn, nargs, result);
}

void interp_call_ctfe(InterpMachine* m, sema::FnIndex fn, const uint64_t* args, uint64_t nargs,
                      InterpResult* result) {
  interp_call(m, fn, args, nargs, nullptr, 0, result);
}

}  // namespace ir
