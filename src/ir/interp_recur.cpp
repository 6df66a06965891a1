// The plan of a self-recursion's levels (ir/interp_recur.h).
//
// The plan is read from the running frame, which has just run its path to
// the self-call: every op on that path ran once (the path only goes
// forward), so each op's value word in the frame is the one this level
// made. An op is *varying* when its word may differ at the levels below:
// the ldv of the moving argument word, and every op that reads a varying
// op. All others read only constants and argument words passed on
// unchanged, so they make the same word, and take the same branch, at
// every level. Varying ops are limited to operations that cannot fault, so
// the only thing a level below can do differently is branch differently,
// and every branch on a varying word is evaluated again for each level.
#include "ir/interp_recur.h"

#include <cstring>

#include "ir/interp_memo.h"
#include "ir/interp_run.h"

namespace ir {

namespace {

using check::IrOp;
using check::IrOpcode;

constexpr uint32_t kNotVarying = 0xFFFFFFFFu;

// The function record of the frame on top of the stack.
InterpFnIndex top_frame_function(const InterpMachine* m) {
  return mem::at<InterpFrame>(m->frames, m->frames.length - 1)->function;
}

// Operators of a varying `bin`: the ones that never fault.
bool bin_never_faults(uint32_t op) {
  switch (op) {
    case kTokPlus:
    case kTokMinus:
    case kTokStar:
    case kTokAmp:
    case kTokPipe:
    case kTokCaret:
    case kTokShl:
    case kTokShr:
      return true;
    default:
      return false;
  }
}

// The path a frame took from its entry op to `call`: false when it leaves
// the ops the plan models. Branches are followed by the words the frame
// holds, which are this level's own for every op on the path.
struct Path {
  uint32_t ops[kRecurMaxPath];
  uint32_t count;
  uint32_t arg_from[kRecurMaxArgs];  // the op each argument word comes from
  uint32_t arg_count;
};

// The place of op `at` on the path before position `before`, or kNotVarying.
// The path only goes forward, so its ops are in increasing order.
uint32_t path_place(const Path& p, uint32_t before, uint32_t at) {
  uint32_t lo = 0;
  uint32_t hi = before;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (p.ops[mid] < at) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < before && p.ops[lo] == at ? lo : kNotVarying;
}

// A word variable read or written in a word (ldv, stv forms of classes 1 to 7).
bool word_variable(const RecurFrame& f, const IrOp& op) {
  const InterpVar& var = f.vars[op.imm];
  uint32_t cls = op.flags >> 4;
  return var.kind == kVarWord && cls - 1 < 7;
}

bool walk_path(const RecurFrame& f, uint32_t call, uint32_t args, Path* p) {
  p->count = 0;
  p->arg_count = 0;
  for (uint32_t i = f.fn->entry_op;;) {
    if (p->count == kRecurMaxPath || i >= f.fn->op_count) return false;
    p->ops[p->count++] = i;
    if (i == call) return p->arg_count == args;
    const IrOp& op = f.ops[i];
    uint32_t next = i + 1;
    switch (static_cast<IrOpcode>(op.opcode)) {
      case IrOpcode::Const:
      case IrOpcode::Bin:
      case IrOpcode::Cmp:
      case IrOpcode::Norm:
      case IrOpcode::Un:
      case IrOpcode::Not1:
      case IrOpcode::Var:
      case IrOpcode::Scope:
        break;
      case IrOpcode::Zerov:
        // Zeroing an argument's words would change what its ldv reads.
        if (f.vars[op.imm].kind != kVarMemory && f.vars[op.imm].word_index < args) return false;
        break;
      case IrOpcode::Label:
        // A loop head's label may skip iterations: never part of a plan.
        if ((op.uses & 0xFF) != static_cast<uint32_t>(InterpStep::Label)) return false;
        break;
      case IrOpcode::Ldv:
        // Only argument words are read: no variable written on the path.
        if (!word_variable(f, op) || f.vars[op.imm].word_index >= args) return false;
        break;
      case IrOpcode::Stv:
        if (!word_variable(f, op) || f.vars[op.imm].word_index < args) return false;
        break;
      case IrOpcode::Arg:
        if ((op.imm != 1 && op.imm != 2) || p->arg_count + op.imm > args) return false;
        p->arg_from[p->arg_count++] = op.x;
        if (op.imm == 2) p->arg_from[p->arg_count++] = op.y;
        break;
      case IrOpcode::Brf:
        if (path_place(*p, p->count - 1, op.x) == kNotVarying) return false;
        if ((f.values[op.x] & 0xFF) == 0) next = f.labels[op.imm];
        break;
      case IrOpcode::Scbr:
        // Taken as the interpreter takes it; classify refuses a varying word.
        if (path_place(*p, p->count - 1, op.x) == kNotVarying) return false;
        if (((f.values[op.x] & 0xFF) == 0) != ((op.flags & check::kScbrOr) != 0)) next = f.labels[op.imm];
        break;
      case IrOpcode::Fop:
        // A float result of a call, or a product added to a variable, reads
        // more than its operands.
        if (op.flags == static_cast<uint8_t>(check::FloatOp::Result) ||
            op.flags == static_cast<uint8_t>(check::FloatOp::Fma)) {
          return false;
        }
        break;
      case IrOpcode::Rodata:
      case IrOpcode::Hi:
      case IrOpcode::Len2:
      case IrOpcode::Leni:
      case IrOpcode::Join:
        break;
      case IrOpcode::Jmp:
        next = f.labels[op.imm];
        break;
      default:
        return false;
    }
    if (next <= i) return false;
    i = next;
  }
}

// Drops the varying ops that neither a branch nor the counter word reads:
// each level evaluates only what decides its path and the word it passes.
void prune(RecurPlan* p) {
  uint8_t live[kRecurMaxPath] = {};
  live[p->counter_from] = 1;
  if (p->counter2 != kRecurNoSecond) live[p->counter2_from] = 1;
  for (uint32_t k = p->vary_count; k-- > 0;) {
    const RecurOp& r = p->vary[k];
    if (r.branch) live[k] = 1;
    if (!live[k]) continue;
    if (r.from_x) live[r.word_x] = 1;
    if (r.from_y) live[r.word_y] = 1;
  }
  uint32_t moved[kRecurMaxPath] = {};
  uint32_t n = 0;
  for (uint32_t k = 0; k < p->vary_count; k++) {
    if (!live[k]) continue;
    RecurOp r = p->vary[k];
    if (r.from_x) r.word_x = moved[r.word_x];
    if (r.from_y) r.word_y = moved[r.word_y];
    moved[k] = n;
    p->vary[n++] = r;
  }
  p->counter_from = moved[p->counter_from];
  if (p->counter2 != kRecurNoSecond) p->counter2_from = moved[p->counter2_from];
  p->vary_count = n;
}

// The fast form of a plan whose steps are ldv of the moving word, branches
// on a compare of one of those with a constant, and one add or sub of a
// constant to one of those giving the moving word; off for any other.
void make_fast(RecurPlan* p) {
  p->fast = RecurFast{};
  RecurFast f{};
  f.two = p->counter2 != kRecurNoSecond ? 1 : 0;
  bool next_seen = false;
  bool next2_seen = false;
  // Whether step `at` is an ldv of a moving word (of the second, with
  // `second`), and its class.
  auto ldv_of = [&](uint8_t at, uint8_t* cls, uint8_t* second) {
    if (at >= kRecurMaxPath) return false;
    RecurCode code = p->steps[at].code;
    if (code != RecurCode::Ldv && code != RecurCode::Ldv2) return false;
    *cls = p->steps[at].cls;
    *second = code == RecurCode::Ldv2 ? 1 : 0;
    return true;
  };
  for (uint32_t k = 0; k < p->vary_count; k++) {
    const RecurStep& st = p->steps[k];
    switch (st.code) {
      case RecurCode::Ldv:
      case RecurCode::Ldv2:
        if (st.branch) return;
        break;
      case RecurCode::Cmp: {
        if (!st.branch || f.branches == kRecurFastBranches) return;
        RecurFast::Branch& b = f.branch[f.branches++];
        b.cc = st.cc;
        b.taken = st.taken;
        if (ldv_of(st.x, &b.cls, &b.second) && st.y >= kRecurMaxPath) {
          b.k = p->word[st.y];
        } else if (ldv_of(st.y, &b.cls, &b.second) && st.x >= kRecurMaxPath) {
          b.k = p->word[st.x];
          b.swapped = 1;
        } else {
          return;
        }
        break;
      }
      case RecurCode::Bin: {
        // A word's move: an add or sub of a constant to that word's ldv, once.
        bool second_move = f.two && k == p->counter2_from;
        if (!second_move && k != p->counter_from) return;
        bool* seen = second_move ? &next2_seen : &next_seen;
        uint8_t* in_cls = second_move ? &f.in_cls2 : &f.in_cls;
        uint8_t second = 0;
        if ((st.op != kTokPlus && st.op != kTokMinus) || *seen || st.branch || !ldv_of(st.x, in_cls, &second) ||
            second != (second_move ? 1 : 0) || st.y < kRecurMaxPath) {
          return;
        }
        *seen = true;
        (second_move ? f.subtract2 : f.subtract) = st.op == kTokMinus;
        (second_move ? f.k2 : f.k) = p->word[st.y];
        (second_move ? f.out_cls2 : f.out_cls) = st.cls;
        break;
      }
      default:
        return;
    }
  }
  if (!next_seen || (f.two && !next2_seen)) return;
  f.on = 1;
  p->fast = f;
}

// The steps of `count` varying ops (RecurStep), their constants in `word`
// from kRecurMaxPath.
void compile_steps(const RecurOp* vary, uint32_t count, RecurStep* steps, uint64_t* word) {
  uint32_t constants = 0;
  auto place = [&](uint64_t w, uint8_t from) -> uint8_t {
    if (from) return static_cast<uint8_t>(w);
    word[kRecurMaxPath + constants] = w;
    return static_cast<uint8_t>(kRecurMaxPath + constants++);
  };
  for (uint32_t k = 0; k < count; k++) {
    const RecurOp& r = vary[k];
    RecurStep st{};
    st.branch = r.branch;
    st.taken = r.taken;
    switch (static_cast<IrOpcode>(r.opcode)) {
      case IrOpcode::Ldv:
        st.code = r.second ? RecurCode::Ldv2 : RecurCode::Ldv;
        st.cls = static_cast<uint8_t>(r.flags >> 4);
        break;
      case IrOpcode::Bin:
        st.code = RecurCode::Bin;
        st.cls = static_cast<uint8_t>(r.aux & 0xFF);
        st.op = static_cast<uint8_t>(r.flags);
        // A kind past the table is treated as 64 bits, unsigned, as the interpreter does.
        st.kind = static_cast<uint8_t>(r.imm < sema::kScalarKindCount ? r.imm : sema::kScalarKindCount);
        break;
      case IrOpcode::Cmp:
        st.code = RecurCode::Cmp;
        st.cc = static_cast<uint8_t>(r.flags);
        break;
      case IrOpcode::Norm:
        st.code = RecurCode::Norm;
        st.cls = static_cast<uint8_t>(r.flags >> 4);
        break;
      case IrOpcode::Un:
        st.code = r.flags & check::kUnComplement ? RecurCode::Complement : RecurCode::Neg;
        break;
      default:
        st.code = RecurCode::Not1;
        break;
    }
    st.x = place(r.word_x, r.from_x);
    st.y = place(r.word_y, r.from_y);
    steps[k] = st;
  }
}

// The steps of the pruned varying ops.
void compile(RecurPlan* p) {
  compile_steps(p->vary, p->vary_count, p->steps, p->word);
  make_fast(p);
}

// Evaluates the steps for a level whose counter words are `counter` and
// `counter2`, each step's word into word[k]: false at the first branch that
// would go the other way than the plan's.
bool eval_steps(const RecurStep* steps, uint32_t count, uint64_t* word, uint64_t counter, uint64_t counter2) {
  for (uint32_t k = 0; k < count; k++) {
    const RecurStep& st = steps[k];
    uint64_t x = word[st.x];
    uint64_t y = word[st.y];
    uint64_t out = 0;
    switch (st.code) {
      case RecurCode::Ldv: out = interp_extend(counter, st.cls); break;
      case RecurCode::Ldv2: out = interp_extend(counter2, st.cls); break;
      case RecurCode::Bin:
        // The operator is one that never faults (the plan takes no other).
        (void)interp_int_op(st.op, x, y, st.kind, &out);
        out = interp_extend(out, st.cls);
        break;
      case RecurCode::Cmp: out = interp_condition(st.cc, interp_compare_flags(x, y)) ? 1 : 0; break;
      case RecurCode::Norm: out = interp_extend(x, st.cls); break;
      case RecurCode::Neg: out = 0 - x; break;
      case RecurCode::Complement: out = ~x; break;
      case RecurCode::Not1: out = (x ^ 1) & 0xFFFFFFFFull; break;
    }
    word[k] = out;
    if (st.branch && ((out & 0xFF) == 0) != (st.taken != 0)) return false;
  }
  return true;
}

// Whether a word variable's word `w` is written on the path by an op other
// than the one at path place `except`.
bool written_elsewhere(const RecurFrame& f, const Path& path, uint32_t w, uint32_t except) {
  for (uint32_t k = 0; k + 1 < path.count; k++) {
    const IrOp& op = f.ops[path.ops[k]];
    bool stv = op.opcode == static_cast<uint8_t>(IrOpcode::Stv);
    if (k == except || (!stv && op.opcode != static_cast<uint8_t>(IrOpcode::Zerov))) continue;
    // Only these two name a variable in imm.
    const InterpVar& var = f.vars[op.imm];
    if (var.kind != kVarWord) continue;
    if (stv ? var.word_index == w : w - var.word_index < var.words) return true;
  }
  return false;
}

// Whether the join at path place `k` makes the same word at every level. A
// join takes the word of the last op that ran before it and made one (the
// value of its && or ||), which is not varying when the nearest op before it
// on the path, past labels, jumps, scopes and other joins, is one that
// makes that word and is not varying.
bool join_stays(const RecurFrame& f, const Path& path, uint32_t k, const uint32_t* place) {
  while (k-- > 0) {
    switch (static_cast<IrOpcode>(f.ops[path.ops[k]].opcode)) {
      case IrOpcode::Label:
      case IrOpcode::Jmp:
      case IrOpcode::Scope:
      case IrOpcode::Var:
      case IrOpcode::Join:
        continue;
      case IrOpcode::Const:
      case IrOpcode::Ldv:
      case IrOpcode::Bin:
      case IrOpcode::Cmp:
      case IrOpcode::Un:
      case IrOpcode::Not1:
      case IrOpcode::Fop:
      case IrOpcode::Scbr:
        return place[k] == kNotVarying;
      default:
        return false;
    }
  }
  return false;
}

// Classifies the path's ops with argument word `counter` as the moving one
// (and out->counter2, when it is not kRecurNoSecond) and fills the plan's
// varying ops; false when the path does not fit.
bool classify(const RecurFrame& f, const Path& path, uint32_t counter, RecurPlan* out) {
  uint32_t counter2 = out->counter2;
  // The place in out->vary of each path op's word, or kNotVarying.
  uint32_t place[kRecurMaxPath];
  out->vary_count = 0;
  out->fill_store_count = 0;
  bool fill = true;
  // An operand: its path op must have run before the reader.
  auto operand = [&](uint32_t reader, uint32_t at, uint64_t* word, uint8_t* from) {
    uint32_t k = path_place(path, reader, at);
    if (k == kNotVarying) return false;
    if (place[k] != kNotVarying) {
      *word = place[k];
      *from = 1;
      return true;
    }
    // A word that stays the same: its tag must be clear for the varying reader.
    *word = f.values[at];
    *from = 0;
    return f.tags[at] == 0;
  };
  // An operand of an op whose word must stay the same: no operand (op 0),
  // or an op before it on the path that is not varying.
  auto stays = [&](uint32_t reader, uint32_t at) {
    if (at == 0) return true;
    uint32_t k = path_place(path, reader, at);
    return k != kNotVarying && place[k] == kNotVarying;
  };
  for (uint32_t k = 0; k + 1 < path.count; k++) {
    const IrOp& op = f.ops[path.ops[k]];
    place[k] = kNotVarying;
    RecurOp r{};
    r.op = path.ops[k];
    r.opcode = op.opcode;
    r.flags = op.flags;
    r.aux = op.aux;
    r.imm = op.imm;
    bool varying = false;
    switch (static_cast<IrOpcode>(op.opcode)) {
      case IrOpcode::Ldv:
        r.second = f.vars[op.imm].word_index == counter2 ? 1 : 0;
        varying = f.vars[op.imm].word_index == counter || r.second;
        break;
      case IrOpcode::Bin:
      case IrOpcode::Cmp: {
        uint32_t kx = path_place(path, k, op.x), ky = path_place(path, k, op.y);
        if (kx == kNotVarying || ky == kNotVarying) return false;
        varying = place[kx] != kNotVarying || place[ky] != kNotVarying;
        if (!varying) break;
        if (op.opcode == static_cast<uint8_t>(IrOpcode::Bin) && !bin_never_faults(op.flags)) return false;
        if (!operand(k, op.x, &r.word_x, &r.from_x) || !operand(k, op.y, &r.word_y, &r.from_y)) return false;
        break;
      }
      case IrOpcode::Norm:
      case IrOpcode::Un:
      case IrOpcode::Not1: {
        uint32_t kx = path_place(path, k, op.x);
        if (kx == kNotVarying) return false;
        varying = place[kx] != kNotVarying;
        if (varying && !operand(k, op.x, &r.word_x, &r.from_x)) return false;
        break;
      }
      case IrOpcode::Fop:
        // A float op of words that stay the same made the same word, and
        // did not fault, at the planning level: so it does at every level.
        if (!stays(k, op.x) || !stays(k, op.y)) return false;
        break;
      case IrOpcode::Scbr:
      case IrOpcode::Len2:
        if (!stays(k, op.x)) return false;
        break;
      case IrOpcode::Join:
        if (!join_stays(f, path, k, place)) return false;
        break;
      case IrOpcode::Brf: {
        uint32_t kx = path_place(path, k, op.x);
        uint32_t cond = place[kx];
        if (cond == kNotVarying) break;
        // One branch per condition word: the record holds one outcome.
        if (out->vary[cond].branch) return false;
        out->vary[cond].branch = 1;
        out->vary[cond].taken = (f.values[op.x] & 0xFF) == 0;
        break;
      }
      case IrOpcode::Stv: {
        // A varying word kept in a variable differs between the frames: the
        // fill stores it again, when nothing else writes that word.
        uint32_t kx = path_place(path, k, op.x);
        if (kx == kNotVarying) {
          fill = false;
        } else if (place[kx] != kNotVarying) {
          uint32_t w = f.vars[op.imm].word_index;
          if (written_elsewhere(f, path, w, k)) fill = false;
          out->fill_store_word[out->fill_store_count] = w;
          out->fill_store_from[out->fill_store_count] = static_cast<uint8_t>(place[kx]);
          out->fill_store_count += 1;
        }
        break;
      }
      default:
        break;
    }
    if (varying) {
      place[k] = out->vary_count;
      out->vary[out->vary_count++] = r;
    }
  }
  // The call passes the moving word from a varying op and every other word
  // as this level received it.
  out->counter = counter;
  out->counter_from = kNotVarying;
  for (uint32_t w = 0; w < path.arg_count; w++) {
    uint32_t k = path_place(path, path.count - 1, path.arg_from[w]);
    if (k == kNotVarying) return false;
    if (w == counter) {
      out->counter_from = place[k];
      if (place[k] == kNotVarying) return false;
    } else if (w == counter2) {
      out->counter2_from = place[k];
      if (place[k] == kNotVarying) return false;
    } else if (place[k] != kNotVarying || f.tags[path.arg_from[w]] != 0 ||
               f.values[path.arg_from[w]] != f.var_words[w] || f.var_tags[w] != 0) {
      return false;
    }
  }
  // A frame keeps every varying word, the pruned ones too. The fast fill
  // takes a fast plan whose varying ops are ldv of the counter, the add or
  // sub it passes, and compares a branch reads, with no varying word
  // stored; any other plan's frames are filled by evaluating every varying
  // op again (recur_plan checks those steps against the running frame).
  bool fast_fill = fill && out->fill_store_count == 0;
  out->fill_count = 0;
  for (uint32_t k = 0; fast_fill && k < out->vary_count; k++) {
    const RecurOp& r = out->vary[k];
    bool bin = r.opcode == static_cast<uint8_t>(IrOpcode::Bin);
    bool next = k == out->counter_from && bin;
    bool next2 = counter2 != kRecurNoSecond && k == out->counter2_from && bin;
    if (r.opcode == static_cast<uint8_t>(IrOpcode::Cmp) && r.branch) continue;
    if (r.opcode != static_cast<uint8_t>(IrOpcode::Ldv) && !next && !next2) fast_fill = false;
    out->fill_op[out->fill_count] = r.op;
    out->fill_cls[out->fill_count] = next || next2 ? 0 : static_cast<uint8_t>(r.flags >> 4);
    out->fill_second[out->fill_count] = next2 || (!next && r.second) ? 1 : 0;
    out->fill_count += 1;
  }
  out->fill_step_count = 0;
  if (fill) {
    compile_steps(out->vary, out->vary_count, out->fill_steps, out->fill_word);
    for (uint32_t k = 0; k < out->vary_count; k++) out->fill_step_op[k] = out->vary[k].op;
    out->fill_step_count = out->vary_count;
  }
  prune(out);
  compile(out);
  if (!fill) {
    out->fill = kRecurFillNone;
  } else if (fast_fill && out->fast.on) {
    out->fill = kRecurFillFast;
  } else {
    out->fill = kRecurFillSteps;
  }
  return true;
}

// Whether the fill's steps make the running frame's own varying words and
// stored words from its counter word: the steps' operations are the
// interpreter's, and this holds them to the words it wrote.
bool fill_steps_agree(const RecurFrame& f, RecurPlan* p) {
  uint64_t* word = p->fill_word;
  uint64_t counter2 = p->counter2 != kRecurNoSecond ? f.var_words[p->counter2] : 0;
  if (!eval_steps(p->fill_steps, p->fill_step_count, word, f.var_words[p->counter], counter2)) return false;
  for (uint32_t k = 0; k < p->fill_step_count; k++) {
    if (word[k] != f.values[p->fill_step_op[k]] || f.tags[p->fill_step_op[k]] != 0) return false;
  }
  for (uint32_t k = 0; k < p->fill_store_count; k++) {
    if (word[p->fill_store_from[k]] != f.var_words[p->fill_store_word[k]]) return false;
  }
  return true;
}

}  // namespace

bool recur_plan(const InterpMachine* m, const RecurFrame& f, uint32_t call, RecurPlan* out) {
  const IrOp& c = f.ops[call];
  uint32_t args = c.aux;
  if (args == 0 || args > kRecurMaxArgs || args != f.fn->param_words || m->args.length < args) return false;
  const uint64_t* passed = mem::at<uint64_t>(m->args, m->args.length - args);
  const uint8_t* passed_tags = mem::at<uint8_t>(m->arg_tags, m->args.length - args);
  for (uint32_t w = 0; w < args; w++) {
    if (passed_tags[w] != 0 || f.var_tags[w] != 0) return false;
  }
  Path path;
  if (!walk_path(f, call, args, &path)) return false;
  out->function = c.imm;
  out->args = args;
  out->path_steps = path.count;
  // Every argument word but the counters is passed on as received, so when
  // one word differs only it can be the counter, when two differ they are
  // the two counters, and three refuse the plan.
  uint32_t moved = 0;
  uint32_t first_moved = 0;
  uint32_t second_moved = 0;
  for (uint32_t w = args; w-- > 0;) {
    if (passed[w] == f.var_words[w]) continue;
    moved += 1;
    second_moved = first_moved;
    first_moved = w;
  }
  if (moved > 2) return false;
  out->counter2 = moved == 2 ? second_moved : kRecurNoSecond;
  out->counter2_from = kNotVarying;
  uint64_t counter2 = moved == 2 ? f.var_words[second_moved] : 0;
  for (uint32_t counter = 0; counter < args; counter++) {
    if ((moved != 0 && counter != first_moved) || !classify(f, path, counter, out)) continue;
    // The plan must make this level's own path and counter words.
    uint64_t next = 0;
    uint64_t next2 = 0;
    if (!recur_next(out, f.var_words[counter], counter2, &next, &next2) || next != passed[counter]) continue;
    if (moved == 2 && next2 != passed[second_moved]) continue;
    for (uint32_t w = 0; w < args; w++) out->words[w] = passed[w];
    if (out->fill == kRecurFillSteps && !fill_steps_agree(f, out)) out->fill = kRecurFillNone;
    return true;
  }
  return false;
}

namespace {

// recur_next of a fast plan, inlined into the scan's walk.
inline bool fast_next(const RecurFast& f, uint64_t counter, uint64_t* next) {
  for (uint32_t b = 0; b < f.branches; b++) {
    const RecurFast::Branch& br = f.branch[b];
    uint64_t x = interp_extend(counter, br.cls);
    bool holds = br.swapped ? interp_condition(br.cc, interp_compare_flags(br.k, x))
                            : interp_condition(br.cc, interp_compare_flags(x, br.k));
    // A brf is taken when its condition does not hold.
    if (holds == (br.taken != 0)) return false;
  }
  uint64_t x = interp_extend(counter, f.in_cls);
  *next = interp_extend(f.subtract ? x - f.k : x + f.k, f.out_cls);
  return true;
}

// fast_next of a plan with two moving words.
inline bool fast_next2(const RecurFast& f, uint64_t counter, uint64_t counter2, uint64_t* next, uint64_t* next2) {
  for (uint32_t b = 0; b < f.branches; b++) {
    const RecurFast::Branch& br = f.branch[b];
    uint64_t x = interp_extend(br.second ? counter2 : counter, br.cls);
    bool holds = br.swapped ? interp_condition(br.cc, interp_compare_flags(br.k, x))
                            : interp_condition(br.cc, interp_compare_flags(x, br.k));
    if (holds == (br.taken != 0)) return false;
  }
  uint64_t x = interp_extend(counter, f.in_cls);
  *next = interp_extend(f.subtract ? x - f.k : x + f.k, f.out_cls);
  uint64_t x2 = interp_extend(counter2, f.in_cls2);
  *next2 = interp_extend(f.subtract2 ? x2 - f.k2 : x2 + f.k2, f.out_cls2);
  return true;
}

}  // namespace

bool recur_next(RecurPlan* p, uint64_t counter, uint64_t counter2, uint64_t* next, uint64_t* next2) {
  if (p->fast.on && p->fast.two) return fast_next2(p->fast, counter, counter2, next, next2);
  if (p->fast.on) return fast_next(p->fast, counter, next);
  if (!eval_steps(p->steps, p->vary_count, p->word, counter, counter2)) return false;
  *next = p->word[p->counter_from];
  if (p->counter2 != kRecurNoSecond) *next2 = p->word[p->counter2_from];
  return true;
}

namespace {

// The first n at which base + n * rate passes limit, or kNever when none
// does within the levels a scan walks (the scan's limits grow by the same
// amount at every level).
constexpr uint64_t kNever = ~uint64_t{0};
uint64_t first_over(uint64_t base, uint64_t rate, uint64_t limit) {
  if (base > limit) return 0;
  if (rate == 0) return kNever;
  uint64_t below = (limit - base) / rate;
  return below > kRecurMaxLevels ? kNever : below + 1;
}

uint64_t min_u64(uint64_t a, uint64_t b) { return a < b ? a : b; }

// Whether an entry's argument words `e` hold the plan's words but the counters.
bool others_match(const RecurPlan* p, const uint64_t* e) {
  for (uint32_t w = 0; w < p->args; w++) {
    if (w != p->counter && w != p->counter2 && e[w] != p->words[w]) return false;
  }
  return true;
}

// The largest word that is non-negative as a 64-bit signed word.
constexpr uint64_t kRecurWordRoom = 0x7FFFFFFFFFFFFFFFull;

// The counter words of the memo's entries for the planned call whose other
// argument words are the plan's (in seen2 the second counter's, when the
// plan has one): at most kSeen of them; false when there are more, or more
// entries than kRecurMemoWalk (then every level asks the memo).
constexpr uint32_t kSeen = 16;
bool memo_counters(const InterpMachine* m, const RecurPlan* p, uint64_t* seen, uint64_t* seen2, uint32_t* count) {
  *count = 0;
  if (m->memo_count > kRecurMemoWalk) return false;
  const uint64_t* entries = mem::at<uint64_t>(m->memo_entries, 0);
  uint64_t key = memo_key(p->function, p->args);
  // Entries lie one after the other: a header, two words, the argument words.
  for (uint64_t at = 0; at < m->memo_entries.length;) {
    const uint64_t* e = entries + at;
    at += kMemoHeaderWords + ((e[0] >> 32) & 0xFF);
    if ((e[0] & kMemoKeyMask) != key || !others_match(p, e + kMemoHeaderWords)) continue;
    if (*count == kSeen) return false;
    seen2[*count] = p->counter2 != kRecurNoSecond ? e[kMemoHeaderWords + p->counter2] : 0;
    seen[(*count)++] = e[kMemoHeaderWords + p->counter];
  }
  return true;
}

// The largest word every class in `cls` holds as itself and as a
// non-negative 64-bit word: there extending is the identity and the signed
// and unsigned orders agree.
uint64_t class_room(uint8_t cls) {
  static constexpr uint64_t kRoom[7] = {0x7FFFFFFFFFFFFFFFull, 0xFF, 0x7F, 0xFFFF, 0x7FFF, 0xFFFFFFFFull, 0x7FFFFFFFull};
  return cls - 1u < 6 ? kRoom[cls] : kRoom[0];
}

// A fast plan's counter as a line: level n's counter word is x0 - n * k
// (down) or x0 + n * k (up) for every level up to `last`, with every word
// within class_room of each class the plan extends to. Then a branch
// compares two words below 2^63, whose flags follow from their order alone,
// so each branch's outcome is the same on the levels above its constant,
// at it, and below it.
struct RecurLine {
  uint64_t x0;
  uint64_t k;
  uint8_t down;
};

uint64_t line_at(const RecurLine& l, uint64_t n) { return l.down ? l.x0 - n * l.k : l.x0 + n * l.k; }

// The level on the line whose counter word is `word`, or kNever when none
// up to `last` is.
uint64_t line_level(const RecurLine& l, uint64_t word, uint64_t last) {
  uint64_t span = 0;
  if (l.down) {
    if (word > l.x0) return kNever;
    span = l.x0 - word;
  } else {
    if (word < l.x0) return kNever;
    span = word - l.x0;
  }
  if (span % l.k != 0 || span / l.k > last) return kNever;
  return span / l.k;
}

// The first level from which the line's counter word is at or past `word`
// in the line's direction (0 when level 0's is).
uint64_t line_reach(const RecurLine& l, uint64_t word) {
  if (l.down) return l.x0 <= word ? 0 : (l.x0 - word + l.k - 1) / l.k;
  return l.x0 >= word ? 0 : (word - l.x0 + l.k - 1) / l.k;
}

// The fast plan's counter from x0 as a line, with in *last the last level
// up to which it holds (at most `limit`); false when a branch constant is
// not below 2^63 or the line does not start.
bool make_line(const RecurFast& f, uint64_t x0, uint64_t limit, RecurLine* out, uint64_t* last) {
  uint64_t room = min_u64(class_room(f.in_cls), class_room(f.out_cls));
  for (uint32_t b = 0; b < f.branches; b++) {
    room = min_u64(room, class_room(f.branch[b].cls));
    if (f.branch[b].k > kRecurWordRoom) return false;
  }
  if (f.k == 0 || f.k > room || x0 > room) return false;
  bool down = f.subtract != 0;
  uint64_t span = down ? x0 : room - x0;
  *last = min_u64(limit, span / f.k);
  *out = RecurLine{x0, f.k, static_cast<uint8_t>(down ? 1 : 0)};
  return true;
}

// Both words of a fast plan with two moving words as lines from x0 and y0,
// each within the room of the classes that word is extended to, with in
// *last the last level up to which both hold; false as make_line.
bool make_lines(const RecurFast& f, uint64_t x0, uint64_t y0, uint64_t limit, RecurLine* out, RecurLine* out2,
                uint64_t* last) {
  uint64_t room = min_u64(class_room(f.in_cls), class_room(f.out_cls));
  uint64_t room2 = min_u64(class_room(f.in_cls2), class_room(f.out_cls2));
  for (uint32_t b = 0; b < f.branches; b++) {
    if (f.branch[b].second) {
      room2 = min_u64(room2, class_room(f.branch[b].cls));
    } else {
      room = min_u64(room, class_room(f.branch[b].cls));
    }
    if (f.branch[b].k > kRecurWordRoom) return false;
  }
  if (f.k == 0 || f.k > room || x0 > room || f.k2 == 0 || f.k2 > room2 || y0 > room2) return false;
  bool down = f.subtract != 0;
  bool down2 = f.subtract2 != 0;
  uint64_t span = down ? x0 : room - x0;
  uint64_t span2 = down2 ? y0 : room2 - y0;
  *last = min_u64(limit, min_u64(span / f.k, span2 / f.k2));
  *out = RecurLine{x0, f.k, static_cast<uint8_t>(down ? 1 : 0)};
  *out2 = RecurLine{y0, f.k2, static_cast<uint8_t>(down2 ? 1 : 0)};
  return true;
}

// The level on the lines whose words are e[counter] and e[counter2] (the
// second only with kTwo), or kNever.
template <bool kTwo>
uint64_t lines_level(const RecurPlan* p, const RecurLine& l, const RecurLine& l2, const uint64_t* e, uint64_t last) {
  uint64_t n = line_level(l, e[p->counter], last);
  if (kTwo && n != kNever && line_level(l2, e[p->counter2], last) != n) return kNever;
  return n;
}

// The first level up to `last` whose path differs from the plan's, or
// kNever: each branch's outcome can change only where the word it compares
// (the counter, or with kTwo the second word on its line l2) reaches its
// constant and one level later, so those levels and level 0 are the only
// ones to test.
template <bool kTwo>
uint64_t line_flip(const RecurFast& f, const RecurLine& l, const RecurLine& l2, uint64_t last) {
  uint64_t at[1 + 2 * kRecurFastBranches];
  uint32_t count = 0;
  at[count++] = 0;
  for (uint32_t b = 0; b < f.branches; b++) {
    uint64_t g = line_reach(kTwo && f.branch[b].second ? l2 : l, f.branch[b].k);
    at[count++] = g;
    at[count++] = g + 1;
  }
  uint64_t first = kNever;
  for (uint32_t c = 0; c < count; c++) {
    if (at[c] > last || at[c] >= first) continue;
    uint64_t next = 0;
    uint64_t next2 = 0;
    bool same = kTwo ? fast_next2(f, line_at(l, at[c]), line_at(l2, at[c]), &next, &next2)
                     : fast_next(f, line_at(l, at[c]), &next);
    if (!same) first = at[c];
  }
  return first;
}

// The first level up to `last` the memo answers, by one walk of its entries.
template <bool kTwo>
uint64_t line_memo(const InterpMachine* m, const RecurPlan* p, const RecurLine& l, const RecurLine& l2,
                   uint64_t last) {
  const uint64_t* entries = mem::at<uint64_t>(m->memo_entries, 0);
  uint64_t key = memo_key(p->function, p->args);
  uint64_t first = kNever;
  for (uint64_t at = 0; at < m->memo_entries.length;) {
    const uint64_t* e = entries + at;
    at += kMemoHeaderWords + ((e[0] >> 32) & 0xFF);
    if ((e[0] & kMemoKeyMask) != key || !others_match(p, e + kMemoHeaderWords)) continue;
    first = min_u64(first, lines_level<kTwo>(p, l, l2, e + kMemoHeaderWords, last));
  }
  return first;
}

// Whether a lasting fault of `fault`, found for level n below the running
// one, stops the run at that level's entry as enter_call would: any fault
// but the budget does; a budget entry does when the steps it needs exceed
// the room left once the levels above and the level's argument words are
// counted.
[[gnu::always_inline]] inline bool lasting_stops(const RecurPlan* p, const RecurRun& run, uint64_t n, uint32_t fault,
                                                 uint64_t need) {
  return fault != kFaultBudget || run.steps + n * (p->args + p->path_steps) + p->args + need > run.budget;
}

// The same asked of the lasting faults for the level n whose argument words
// are `words`.
[[gnu::always_inline]] inline bool lasting_stops_at(const InterpMachine* m, const RecurPlan* p, const RecurRun& run,
                                                    uint64_t n, const uint64_t* words) {
  uint32_t fault = 0;
  uint64_t need = 0;
  return interp_lasting_find(m, p->function, p->args, words, &fault, &need) && lasting_stops(p, run, n, fault, need);
}

// The first level up to `last` at whose entry a lasting fault stops the run,
// by one walk of the lasting faults: a fault entry, or a budget entry with
// less room than it needs at that level. The walk ends at the last of the
// function's `own` entries.
template <bool kTwo>
uint64_t line_lasting(const InterpMachine* m, const RecurPlan* p, const RecurRun& run, const RecurLine& l,
                      const RecurLine& l2, uint64_t last, uint32_t own) {
  const uint64_t* entries = mem::at<uint64_t>(m->lasting_entries, 0);
  uint64_t key = memo_key(p->function, p->args);
  uint64_t first = kNever;
  // Entries lie one after the other: a header, the steps, the argument words.
  for (uint64_t at = 0; own != 0 && at < m->lasting_entries.length;) {
    const uint64_t* e = entries + at;
    at += 2 + ((e[0] >> 32) & 0xFF);
    if (static_cast<sema::FnIndex>(e[0]) != p->function) continue;
    own -= 1;
    if ((e[0] & kMemoKeyMask) != key || !others_match(p, e + 2)) continue;
    uint64_t n = lines_level<kTwo>(p, l, l2, e + 2, last);
    if (n == kNever || n >= first) continue;
    if (lasting_stops(p, run, n, memo_header_fault(e[0]), e[1])) first = n;
  }
  return first;
}

// The stride of the levels a refusing scan asks the lasting faults first.
constexpr uint64_t kLastingStride = 64;

// The scan of a fast plan whose counter stays on a line (RecurLine): each
// limit, the flip of the path, and the levels the walked memo and lasting
// faults stop are found without visiting the levels; only a table too large
// to walk is asked level by level. The same tests, in the same order at
// each level, as recur_scan's walk. False when the line does not hold.
// kTwo: the plan's second moving word lies on a line of its own (make_lines).
template <bool kTwo>
bool scan_line(const InterpMachine* m, RecurPlan* p, const RecurRun& run, uint64_t entry_stop, uint64_t path_stop,
               RecurLevels* out, uint64_t* levels, bool* stops) {
  const RecurFast& fast = p->fast;
  uint64_t limit = min_u64(min_u64(entry_stop, path_stop), kRecurMaxLevels);
  RecurLine line;
  RecurLine line2{};
  uint64_t last = 0;
  if (kTwo) {
    if (!fast.on || !fast.two || !make_lines(fast, p->words[p->counter], p->words[p->counter2], limit, &line, &line2, &last)) {
      return false;
    }
  } else if (!fast.on || fast.two || !make_line(fast, p->words[p->counter], limit, &line, &last)) {
    return false;
  }
  // Every level the scan reaches must lie on the line: the path's flip
  // ends the scan where the line ends first.
  uint64_t flip = line_flip<kTwo>(fast, line, line2, last);
  if (flip == kNever && last < limit) return false;
  bool memo = m->limits.cache > 0;
  bool memo_walk = memo && m->memo_count <= kRecurMemoWalk;
  uint64_t memo_at = memo_walk ? line_memo<kTwo>(m, p, line, line2, last) : kNever;
  uint64_t first = min_u64(memo_at, min_u64(min_u64(entry_stop, path_stop), min_u64(flip, kRecurMaxLevels)));
  // The lasting faults are walked (about 20 instructions an entry) only when
  // they are few beside the levels, each of whose probes costs about 70,
  // and a refusing scan asks one level in kLastingStride.
  // Only the function's own lasting faults can stop a level.
  uint32_t own_lasting = m->lasting_on ? interp_lasting_count_of(m, p->function) : 0;
  bool lasting = own_lasting != 0;
  bool lasting_walk = lasting && uint64_t{m->lasting_count} * 4 <= first;
  uint64_t lasting_at = lasting_walk ? line_lasting<kTwo>(m, p, run, line, line2, last, own_lasting) : kNever;
  first = min_u64(first, lasting_at);
  bool probe_memo = memo && !memo_walk;
  bool probe_lasting = lasting && !lasting_walk;
  uint64_t words[kRecurMaxArgs];
  for (uint32_t w = 0; w < p->args; w++) words[w] = p->words[w];
  // A scan that ends refused saves nothing. When the first level known to
  // end it ends it refused, only a lasting fault above could make it stop:
  // the lasting faults a stopped run leaves cover a band of hundreds of
  // levels, so every kLastingStride-th level is asked first, and the levels
  // are asked one by one only when one of those stops. A narrower band
  // passed over loses a skip, never exactness: the run itself stops there.
  // A plan that fills its frames takes the levels above any end: the level
  // that ends the scan must then be exact.
  bool refused = first == memo_at || (first != lasting_at && first != entry_stop && (first == kRecurMaxLevels || first == flip));
  if (refused && !probe_memo && !p->fill) {
    bool found = false;
    for (uint64_t k = 0; probe_lasting && !found && k < first; k += kLastingStride) {
      words[p->counter] = line_at(line, k);
      if (kTwo) words[p->counter2] = line_at(line2, k);
      found = lasting_stops_at(m, p, run, k, words);
    }
    if (!found) {
      *levels = first;
      *stops = false;
      return true;
    }
  }
  // With every table walked the loop starts at the level that ends it.
  uint64_t n = probe_memo || probe_lasting ? 0 : first;
  for (;; n++) {
    words[p->counter] = line_at(line, n);
    if (kTwo) words[p->counter2] = line_at(line2, n);
    uint64_t slot = 0;
    if (n == memo_at || (probe_memo && interp_memo_find(m, p->function, p->args, words, &slot))) {
      *stops = false;
      break;
    }
    if (n == lasting_at || (probe_lasting && lasting_stops_at(m, p, run, n, words))) {
      *stops = true;
      break;
    }
    if (n == entry_stop) {
      *stops = true;
      break;
    }
    if (n == kRecurMaxLevels || n == flip) {
      *stops = false;
      break;
    }
    if (n == path_stop) {
      *stops = true;
      break;
    }
  }
  *levels = n;
  if ((*stops || p->fill) && n >= kRecurMinLevels) {
    for (uint64_t k = 0; k <= n; k++) out->counter[k] = line_at(line, k);
    if (kTwo) {
      for (uint64_t k = 0; k <= n; k++) out->counter2[k] = line_at(line2, k);
    }
  }
  return true;
}

// Writes the frames of the `levels` levels about to be entered above the
// tables' ends (their room reserved) as running their path leaves them: the
// running frame's value words and tags, which every level's path makes
// alike, with the level's own varying words (RecurFill) and its argument
// variable word; the running frame's slot entries moved to the level's
// slot memory, zeroed as entry zeroes it (the path writes no memory).
void fill_levels(InterpMachine* m, const RecurPlan* p, const RecurLevels& words, uint64_t levels, uint64_t area) {
  const InterpFrame* running = mem::at<InterpFrame>(m->frames, m->frames.length - 1);
  const InterpFunction* fn = interp_function_at(m, running->function);
  uint64_t* values = mem::at<uint64_t>(m->values, 0);
  uint8_t* tags = mem::at<uint8_t>(m->value_tags, 0);
  const uint64_t* from = values + running->value_base;
  const uint8_t* from_tags = tags + running->value_base;
  uint64_t counter_word = uint64_t{fn->op_count} + p->counter;
  InterpMemory* memory = &m->memory;
  uint64_t memory_words = fn->memory_words;
  uint64_t memory_slots = fn->memory_slots;
  uint64_t* slots = mem::at<uint64_t>(memory->slots, 0);
  const uint64_t* from_slots = slots + running->slot_base;
  // The running frame's memory starts at its first slot (interp_kill_slots).
  uint64_t from_start = memory_slots > 0 ? from_slots[0] & kPtrOffsetMask : 0;
  // The steps' words, their constants from kRecurMaxPath.
  uint64_t word[3 * kRecurMaxPath];
  if (p->fill == kRecurFillSteps) std::memcpy(word, p->fill_word, sizeof word);
  for (uint64_t n = 0; n < levels; n++) {
    uint64_t base = m->values.length + n * area;
    std::memcpy(values + base, from, 8 * area);
    std::memcpy(tags + base, from_tags, area);
    uint64_t counter = words.counter[n];
    uint64_t counter2 = p->counter2 != kRecurNoSecond ? words.counter2[n] : 0;
    if (p->fill == kRecurFillFast && p->counter2 != kRecurNoSecond) {
      for (uint32_t k = 0; k < p->fill_count; k++) {
        uint8_t cls = p->fill_cls[k];
        const uint64_t* line = p->fill_second[k] ? words.counter2 : words.counter;
        values[base + p->fill_op[k]] = cls == 0 ? line[n + 1] : interp_extend(line[n], cls);
      }
    } else if (p->fill == kRecurFillFast) {
      for (uint32_t k = 0; k < p->fill_count; k++) {
        uint8_t cls = p->fill_cls[k];
        values[base + p->fill_op[k]] = cls == 0 ? words.counter[n + 1] : interp_extend(counter, cls);
      }
    } else {
      // Every whole level takes the plan's path: no branch fails.
      (void)eval_steps(p->fill_steps, p->fill_step_count, word, counter, counter2);
      for (uint32_t k = 0; k < p->fill_step_count; k++) values[base + p->fill_step_op[k]] = word[k];
      for (uint32_t k = 0; k < p->fill_store_count; k++) {
        values[base + fn->op_count + p->fill_store_word[k]] = word[p->fill_store_from[k]];
      }
    }
    values[base + counter_word] = counter;
    if (p->counter2 != kRecurNoSecond) values[base + fn->op_count + p->counter2] = counter2;
    if (memory_slots == 0) continue;
    uint64_t start = memory->slot_bytes.length + n * 8 * memory_words;
    uint64_t* to_slots = slots + memory->slots.length + n * memory_slots;
    for (uint64_t k = 0; k < memory_slots; k++) {
      to_slots[k] = (from_slots[k] & ~kPtrOffsetMask) | ((from_slots[k] & kPtrOffsetMask) - from_start + start);
    }
    std::memset(memory->slot_bytes.region.base + start, 0, 8 * memory_words);
    std::memset(memory->shadow.region.base + start / 8, 0, memory_words);
  }
}

}  // namespace

bool recur_scan(const InterpMachine* m, RecurPlan* p, const RecurRun& run, RecurLevels* out,
                uint64_t* levels, bool* fill) {
  const InterpFunction* fn = interp_function_at(m, top_frame_function(m));
  // Every level advances the tables and the steps by the same amounts, so
  // the first level whose entry, or whose path, the limits stop is found by
  // division; the walk below is left with the tests that read the level's
  // own words (the memo, the lasting faults, its path).
  uint64_t area = uint64_t{fn->op_count} + fn->word_var_words;
  uint64_t per_level = p->args + p->path_steps;
  uint64_t memory_words = fn->memory_words;
  uint64_t memory_slots = fn->memory_slots;
  // enter_call's estimate at level 0; each level adds the frame's words,
  // its argument words, one frame record, its slot bytes and slot entries.
  uint64_t estimate = interp_frame_estimate(m, area, memory_words, memory_slots);
  uint64_t estimate_step = 8 * (area + p->args) + 24 + 8 * memory_words + 8 * memory_slots;
  uint64_t entry_stop = first_over(run.steps + p->args, per_level, run.budget);
  entry_stop = min_u64(entry_stop, first_over(m->frames.length + 1, 1, m->limits.depth));
  entry_stop = min_u64(entry_stop, first_over(estimate, estimate_step, m->limits.memory));
  entry_stop = min_u64(entry_stop, first_over(m->memory.slots.length + memory_slots, memory_slots, 0x7FFFFFFFull));
  uint64_t path_stop = first_over(run.steps + p->args + p->path_steps, per_level, run.budget);
  bool stops = false;
  bool lined = p->counter2 != kRecurNoSecond ? scan_line<true>(m, p, run, entry_stop, path_stop, out, levels, &stops)
                                             : scan_line<false>(m, p, run, entry_stop, path_stop, out, levels, &stops);
  if (lined) {
    *fill = !stops;
    return (stops || p->fill) && *levels >= kRecurMinLevels;
  }
  bool memo = m->limits.cache > 0;
  uint64_t seen[kSeen];
  uint64_t seen2[kSeen];
  uint32_t seen_count = 0;
  bool walked = memo && memo_counters(m, p, seen, seen2, &seen_count);
  // The memo is asked per level only when its entries were not walked.
  bool probe_memo = memo && !walked;
  bool lasting = m->lasting_on && interp_lasting_count_of(m, p->function) != 0;
  uint64_t words[kRecurMaxArgs];
  for (uint32_t w = 0; w < p->args; w++) words[w] = p->words[w];
  const RecurFast& fast = p->fast;
  bool two = p->counter2 != kRecurNoSecond;
  uint64_t n = 0;
  for (;; n++) {
    uint64_t counter = words[p->counter];
    out->counter[n] = counter;
    uint64_t counter2 = 0;
    if (two) {
      counter2 = words[p->counter2];
      out->counter2[n] = counter2;
    }
    // An answer from the memo returns into the level above.
    if (walked) {
      bool hit = false;
      for (uint32_t k = 0; k < seen_count; k++) hit = hit || (seen[k] == counter && seen2[k] == counter2);
      if (hit) break;
    } else if (probe_memo) {
      uint64_t slot = 0;
      if (interp_memo_find(m, p->function, p->args, words, &slot)) break;
    }
    if (lasting && lasting_stops_at(m, p, run, n, words)) {
      stops = true;
      break;
    }
    if (n == entry_stop) {
      stops = true;
      break;
    }
    // The level's own path: another one may return.
    if (n == kRecurMaxLevels) break;
    if (fast.on && two) {
      if (!fast_next2(fast, counter, counter2, &words[p->counter], &words[p->counter2])) break;
    } else if (fast.on) {
      if (!fast_next(fast, counter, &words[p->counter])) break;
    } else if (!recur_next(p, counter, counter2, &words[p->counter], two ? &words[p->counter2] : &counter2)) {
      break;
    }
    // The budget ends at an op of the path, the call included.
    if (n == path_stop) {
      stops = true;
      break;
    }
  }
  *levels = n;
  *fill = !stops;
  return (stops || p->fill) && n >= kRecurMinLevels;
}

bool recur_enter_levels(InterpMachine* m, const RecurPlan* p, const RecurLevels& words, uint64_t levels,
                        uint32_t call, bool fill, RecurRun* run) {
  InterpFnIndex index = top_frame_function(m);
  const InterpFunction* fn = interp_function_at(m, index);
  uint64_t area = uint64_t{fn->op_count} + fn->word_var_words;
  uint64_t a = p->args;
  uint64_t memory_words = fn->memory_words;
  uint64_t memory_slots = fn->memory_slots;
  InterpMemory* memory = &m->memory;
  if (!mem::buffer_reserve<InterpFrame>(&m->frames, levels) || !mem::buffer_reserve<uint64_t>(&m->values, area * levels) ||
      !mem::buffer_reserve<uint8_t>(&m->value_tags, area * levels) ||
      !mem::buffer_reserve<uint64_t>(&m->args, a * levels) || !mem::buffer_reserve<uint8_t>(&m->arg_tags, a * levels) ||
      !mem::buffer_reserve<uint8_t>(&memory->slot_bytes, 8 * memory_words * levels) ||
      !mem::buffer_reserve<uint8_t>(&memory->shadow, memory_words * levels) ||
      !mem::buffer_reserve<uint64_t>(&memory->slots, memory_slots * levels)) {
    return false;
  }
  if (m->lasting_on) {
    m->frame_steps.length = m->frames.length;
    if (!mem::buffer_reserve<uint64_t>(&m->frame_steps, levels)) return false;
  }
  if (fill) {
    fill_levels(m, p, words, levels, area);
  }
  uint64_t steps = run->steps;
  for (uint64_t n = 0; n < levels; n++) {
    // What enter_call of the level does, then its path up to the call.
    steps += a;
    InterpFrame frame{index,
                      static_cast<uint32_t>(memory->slots.length),
                      call + 1,
                      static_cast<uint32_t>(m->values.length),
                      static_cast<uint32_t>(m->args.length - a),
                      static_cast<uint32_t>(a)};
    *mem::at<InterpFrame>(m->frames, m->frames.length) = frame;
    m->frames.length += 1;
    if (m->lasting_on) {
      *mem::at<uint64_t>(m->frame_steps, m->frame_steps.length) = steps;
      m->frame_steps.length += 1;
    }
    m->values.length += area;
    m->value_tags.length += area;
    memory->slot_bytes.length += 8 * memory_words;
    memory->shadow.length += memory_words;
    memory->slots.length += memory_slots;
    steps += p->path_steps;
    // The call of the level below pushes its argument words.
    uint64_t* pushed = mem::at<uint64_t>(m->args, m->args.length);
    uint8_t* pushed_tags = mem::at<uint8_t>(m->arg_tags, m->args.length);
    for (uint64_t w = 0; w < a; w++) {
      pushed[w] = w == p->counter ? words.counter[n + 1] : w == p->counter2 ? words.counter2[n + 1] : p->words[w];
      pushed_tags[w] = 0;
    }
    m->args.length += a;
    m->arg_tags.length += a;
  }
  run->steps = steps;
  run->calls += levels;
  if (m->frames.length > run->max_depth) run->max_depth = m->frames.length;
  return true;
}

}  // namespace ir
