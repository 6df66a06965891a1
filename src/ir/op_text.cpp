/*
 * Turns one IR op into a single line of text. ir_dump_op writes the op's number and name, then
 * write_operands chooses by opcode which raw fields to read and hands each to a small writer that
 * puts its own space in front. The same field means different things under different opcodes (imm
 * may be a variable, a label, a size, a token kind or a table index), so that switch is where the
 * op layout is spelled out. Ops are only read, and the one buffer carried between calls is the
 * caller's scratch, which ir_write_type empties and refills.
 */
#include "ir/op_text.h"

#include "check/fn_ctx.h"
#include "sema/compile_state.h"
#include "front/lexer.h"
#include "runtime/fmt.h"
#include "sema/atomic.h"
#include "sema/decls.h"
#include "sema/scalar.h"
#include "sema/types.h"

namespace ir {

using check::IrOp;
using check::IrOpcode;
using front::TokenKind;

namespace {

// Ops store token kinds as plain numbers in flags or imm, so the enum is widened to the type those
// fields are compared in; constexpr lets the asserts below use it.
constexpr uint32_t tk(TokenKind k) { return static_cast<uint32_t>(k); }
// The op text spells operators by these numbers.
static_assert(tk(TokenKind::Plus) == 56 && tk(TokenKind::Caret) == 63);
// The asserts pin chosen members of each group, not the order between them: Plus 56 to Caret 63
// leaves room for exactly the eight arithmetic and bitwise kinds, but swapping two in the middle
// would still compile.
static_assert(tk(TokenKind::Shl) == 75 && tk(TokenKind::Shr) == 76);
static_assert(tk(TokenKind::Lt) == 66 && tk(TokenKind::Gt) == 67);
static_assert(tk(TokenKind::EqEq) == 69 && tk(TokenKind::GtEq) == 72);

// Each table expands one kind of entry from the shared list, so a text's position is its number.
// The lookup by opcode is right only while the enum follows the same order as the list.
constexpr const char* kOpcodeNames[] = {
#define IR_OP(name, text, props, traits) text,
#include "check/ir_ops.def"
};
constexpr const char* kFloatOpNames[] = {
#define IR_FLOAT_OP(name, text) text,
#include "check/ir_ops.def"
};
constexpr const char* kBitOpNames[] = {
#define IR_BIT_OP(name, text) text,
#include "check/ir_ops.def"
};
constexpr const char* kVecOpNames[] = {
#define IR_VEC_OP(name, text) text,
#include "check/ir_ops.def"
};

// N is deduced from the array, so the bound follows the table when an entry is added to the list,
// with no separate count to keep in step.
template <size_t N>
mem::Bytes table_name(const char* const (&table)[N], uint32_t i) {
  return i < N ? mem::cstr(table[i]) : mem::lit("?");
}

// Conditions the checker emits with jcc; the dump names only those.
constexpr check::Cond kJccConds[] = {check::Cond::Uge, check::Cond::Eq,  check::Cond::Ne,
                                     check::Cond::Ule, check::Cond::Ugt, check::Cond::Ge,
                                     check::Cond::Gt};

// Has no default case: a value cast from a number that matches no listed condition leaves the
// switch and becomes "?".
mem::Bytes cond_text(check::Cond c) {
  switch (c) {
#define IR_COND(name, text, code) \
  case check::Cond::name:         \
    return mem::lit(text);
#include "check/ir_ops.def"
  }
  return mem::lit("?");
}

// The list expands to a row of bare case labels that all fall into the one return true. Asking
// this before casting to Cond keeps codes with no condition of their own from being treated as
// one.
bool is_cond_code(uint32_t code) {
  switch (code) {
#define IR_COND(name, text, value) case value:
#include "check/ir_ops.def"
    return true;
    default:
      return false;
  }
}

// Each field brings its leading space with it, so a field can be left out without leaving a double
// or trailing blank in the line.
void write_name(bufio::Writer* w, mem::Bytes name) {
  ir_write(w, mem::lit(" "));
  ir_write(w, name);
}

// " " and the bare name of program function f.
void write_function_name(bufio::Writer* w, const sema::CompileState* st, uint32_t f) {
  // The index comes straight from the op's imm, so it is checked before it is used on the module
  // and node arrays, which are parallel and both indexed by function.
  if (f >= st->decls.fns.count) {
    write_name(w, mem::lit("?"));
    return;
  }
  write_name(w, sema::node_name(st, st->decls.fns.module[f], st->decls.fns.node[f]));
}

// " " and constant i of the function's table in hexadecimal.
void write_constant(bufio::Writer* w, const check::IrFunc* f, uint32_t i) {
  ir_write(w, mem::lit(" "));
  if (i >= check::ir_const_count(f)) {
    ir_write(w, mem::lit("?"));
    return;
  }
  ir_write_hex(w, check::ir_const_at(f, i));
}

void write_label(bufio::Writer* w, uint32_t label) {
  ir_write(w, mem::lit(" L"));
  ir_write_dec(w, label);
}

// flags picks the sub-operation and aux the float type; imm changes meaning with the
// sub-operation, which is why the switch prints it and the shared operands x and y follow
// afterwards. An unlisted sub-operation prints "?", its float type and its operands, with imm
// skipped.
void write_fop(bufio::Writer* w, const IrOp* op) {
  write_name(w, ir_floatop_name(op->flags));
  write_name(w, sema::float_name(op->aux));
  switch (static_cast<check::FloatOp>(op->flags)) {
    case check::FloatOp::Arith:
      // Only the low byte of imm is the token kind; higher bits are masked off, or the lookup
      // would miss and give "?".
      write_name(w, ir_operator_name(op->imm & 0xff));
      break;
    case check::FloatOp::Cmp:
      write_name(w, ir_compare_name(op->imm & 0xff));
      break;
    case check::FloatOp::Cvt:
      write_name(w, sema::float_name(op->imm));
      break;
    case check::FloatOp::ToInt:
    case check::FloatOp::FromInt:
      write_name(w, sema::scalar_name(op->imm));
      break;
    // The fused operation has three inputs but only two operand references are printed here, so
    // the remaining one is named as a variable, from imm.
    case check::FloatOp::Fma:
      ir_write_var(w, op->imm);
      break;
    // Nothing in imm is shown for these; the line goes on with the operands.
    case check::FloatOp::Neg:
    case check::FloatOp::Result:
    case check::FloatOp::Sqrt:
      break;
  }
  ir_write_opt_ref(w, op->x);
  ir_write_opt_ref(w, op->y);
}

void write_atom(bufio::Writer* w, const sema::CompileState* st, const IrOp* op,
                mem::Buffer* scratch) {
  // imm packs three bytes: operation in bits 0 to 7, ordering in bits 8 to 15, failure ordering in
  // bits 16 to 23. With imm 0x020508 the operation is 8, the ordering 5 and the failure ordering
  // 2.
  uint8_t atomic_op = op->imm & 0xff;
  write_name(w, sema::atomic_op_name(atomic_op));
  write_name(w, sema::ordering_name((op->imm >> 8) & 0xff));
  // Compare-exchange alone carries a failure ordering.
  if (atomic_op == 8) write_name(w, sema::ordering_name((op->imm >> 16) & 0xff));
  ir_write_type(w, st, op->aux, scratch);
  ir_write_opt_ref(w, op->x);
  ir_write_opt_ref(w, op->y);
  ir_write_opt_ref(w, op->z);
}

// The fields of one op after its name, by opcode.
void write_operands(bufio::Writer* w, const sema::CompileState* st, const check::IrFunc* f,
                    const IrOp* op, mem::Buffer* scratch) {
  // Operands an opcode must have go through ir_write_ref, which prints even 0 as "%0"; those that
  // may be absent go through ir_write_opt_ref, which drops 0. Each case returns, so an opcode
  // added to the enum needs its own case here or its line ends after the name.
  switch (static_cast<IrOpcode>(op->opcode)) {
    case IrOpcode::None:
    case IrOpcode::Hi:
    case IrOpcode::Rsv:
      return;
    case IrOpcode::Const:
      ir_write(w, mem::lit(" "));
      // The 64-bit value is split, high half in aux and low half in imm. The widening must come
      // before the shift, as shifting a 32-bit value by 32 is undefined. Aux 1 with imm 2 prints
      // 4294967298; the result is unsigned, so -1 prints as 18446744073709551615.
      ir_write_dec(w, (uint64_t{op->aux} << 32) + op->imm);
      return;
    case IrOpcode::Ldv:
      ir_write_var(w, op->imm);
      ir_write_type(w, st, op->aux, scratch);
      if (op->flags & check::kFlagKeepPrevious) ir_write(w, mem::lit(" rcx"));
      return;
    case IrOpcode::Arg:
      ir_write_ref(w, op->x);
      ir_write_opt_ref(w, op->y);
      ir_write(w, mem::lit(" words "));
      ir_write_dec(w, op->imm);
      if (op->flags & check::kFlagFloatWord) ir_write(w, mem::lit(" xmm"));
      return;
    case IrOpcode::Call:
      write_function_name(w, st, op->imm);
      ir_write(w, mem::lit(" words "));
      ir_write_dec(w, op->aux);
      // Only the low four bits of flags count here; a flags value of 0x10 prints no "import".
      if ((op->flags & 0x0f) != 0) ir_write(w, mem::lit(" import"));
      return;
    case IrOpcode::Stv:
      ir_write_var(w, op->imm);
      ir_write_ref(w, op->x);
      ir_write_opt_ref(w, op->y);
      ir_write_type(w, st, op->aux, scratch);
      return;
    case IrOpcode::Load:
      ir_write_ref(w, op->x);
      ir_write_address(w, op->y, op->flags, op->imm);
      ir_write_type(w, st, op->aux, scratch);
      if (op->flags & check::kFlagKeepPrevious) ir_write(w, mem::lit(" rcx"));
      return;
    case IrOpcode::Store:
      ir_write_ref(w, op->x);
      ir_write_ref(w, op->y);
      // The top four bits of flags hold the value's class. For a pair, z is a further operand
      // rather than an address index, so it is printed as a plain reference and neither scale nor
      // displacement is shown.
      if ((op->flags >> 4) == check::kClassPair) {
        ir_write_opt_ref(w, op->z);
      } else {
        ir_write_address(w, op->z, op->flags, op->imm);
      }
      ir_write_type(w, st, op->aux, scratch);
      return;
    case IrOpcode::Bin:
      // The operator sits in flags as a token kind, while imm gives the scalar type the operation
      // works in.
      write_name(w, ir_operator_name(op->flags));
      write_name(w, sema::scalar_name(op->imm));
      ir_write_ref(w, op->x);
      ir_write_ref(w, op->y);
      return;
    case IrOpcode::Cmp:
      write_name(w, ir_cond_name(op->flags));
      ir_write_ref(w, op->x);
      ir_write_ref(w, op->y);
      return;
    case IrOpcode::Addi:
      ir_write_ref(w, op->x);
      ir_write(w, mem::lit(" "));
      ir_write_dec(w, op->imm);
      return;
    case IrOpcode::Elem:
    case IrOpcode::Pdiff:
    case IrOpcode::Pstep:
      ir_write_ref(w, op->x);
      ir_write_ref(w, op->y);
      ir_write(w, mem::lit(" size "));
      ir_write_dec(w, op->imm);
      if (op->flags != 0) ir_write(w, mem::lit(" minus"));
      return;
    case IrOpcode::Brf:
      ir_write_ref(w, op->x);
      write_label(w, op->imm);
      return;
    case IrOpcode::Jmp:
    case IrOpcode::Label:
      write_label(w, op->imm);
      return;
    case IrOpcode::Norm:
      ir_write_ref(w, op->x);
      ir_write_type(w, st, op->aux, scratch);
      return;
    case IrOpcode::Addrv:
    case IrOpcode::Rinc:
      ir_write_var(w, op->imm);
      return;
    case IrOpcode::Ret:
      // Without the value bit the line is just the opcode name, and x, y and aux are not looked
      // at.
      if ((op->flags & check::kRetValue) == 0) return;
      ir_write_ref(w, op->x);
      ir_write_opt_ref(w, op->y);
      if (op->flags & check::kRetFloat) write_name(w, sema::float_name(op->aux));
      return;
    case IrOpcode::Rodata:
      ir_write(w, mem::lit(" off "));
      ir_write_dec(w, op->imm);
      ir_write(w, mem::lit(" len "));
      ir_write_dec(w, op->aux);
      return;
    case IrOpcode::Var:
    case IrOpcode::Zerov:
      ir_write_var(w, op->imm);
      ir_write(w, mem::lit(" words "));
      ir_write_dec(w, op->aux);
      return;
    case IrOpcode::Scope:
      ir_write(w, mem::lit(" slots "));
      ir_write_dec(w, op->imm);
      return;
    case IrOpcode::Un:
      ir_write(w, op->flags != 0 ? mem::lit(" not") : mem::lit(" neg"));
      ir_write_ref(w, op->x);
      return;
    case IrOpcode::Not1:
    case IrOpcode::Len2:
    case IrOpcode::Msubj:
    case IrOpcode::Stash:
      ir_write_ref(w, op->x);
      return;
    case IrOpcode::Leni:
      ir_write(w, mem::lit(" "));
      ir_write_dec(w, op->imm);
      return;
    case IrOpcode::Fop:
      write_fop(w, op);
      return;
    case IrOpcode::Scbr:
      ir_write_ref(w, op->x);
      ir_write(w, op->flags != 0 ? mem::lit(" or") : mem::lit(" and"));
      write_label(w, op->imm);
      return;
    case IrOpcode::Join:
      // The two references of a join live in aux and imm, not in x and y, so these numbers are op
      // indices although elsewhere the same fields hold types, sizes or labels.
      ir_write_ref(w, op->aux);
      ir_write_ref(w, op->imm);
      return;
    case IrOpcode::Jcc:
      write_name(w, ir_cond_name(op->flags));
      write_label(w, op->imm);
      return;
    case IrOpcode::Meq:
      ir_write_ref(w, op->x);
      // imm is an index into the function's constant table, not the value itself, unlike the const
      // op, which carries its value inline.
      write_constant(w, f, op->imm);
      return;
    case IrOpcode::Mrng:
      ir_write_ref(w, op->x);
      write_constant(w, f, op->imm);
      ir_write(w, mem::lit(" span"));
      // The second constant is found through aux, so both table indices have to stay valid when
      // the table changes.
      write_constant(w, f, op->aux);
      return;
    case IrOpcode::Ud2:
      if (op->flags == check::kUd2Bound) ir_write(w, mem::lit(" bound"));
      return;
    case IrOpcode::Rinit:
      ir_write_ref(w, op->x);
      ir_write_ref(w, op->y);
      ir_write_var(w, op->imm);
      ir_write_var(w, op->aux);
      return;
    case IrOpcode::Rcmp:
      ir_write_var(w, op->imm);
      ir_write_var(w, op->aux);
      return;
    case IrOpcode::Copyv:
      ir_write_ref(w, op->x);
      ir_write_var(w, op->imm);
      ir_write(w, mem::lit(" size "));
      ir_write_dec(w, op->aux);
      return;
    case IrOpcode::Copy:
      ir_write_ref(w, op->x);
      ir_write_ref(w, op->y);
      ir_write(w, mem::lit(" size "));
      ir_write_dec(w, op->imm);
      return;
    case IrOpcode::Param:
      ir_write(w, mem::lit(" w"));
      ir_write_dec(w, op->imm);
      if (op->flags & check::kFlagFloatWord) ir_write(w, mem::lit(" xmm"));
      return;
    case IrOpcode::Subsl:
      ir_write_ref(w, op->x);
      ir_write_ref(w, op->y);
      ir_write_ref(w, op->z);
      ir_write(w, mem::lit(" size "));
      ir_write_dec(w, op->imm);
      if (op->flags & 1) ir_write(w, mem::lit(" incl"));
      return;
    case IrOpcode::Mksl:
      ir_write_ref(w, op->x);
      ir_write_ref(w, op->y);
      return;
    case IrOpcode::Vop:
      // The low six bits of flags select the vector operation; the top two are masked off, since
      // leaving them in would push the index past the table.
      write_name(w, ir_vecop_name(op->flags & 0x3f));
      ir_write_type(w, st, op->aux, scratch);
      ir_write_opt_ref(w, op->x);
      ir_write_opt_ref(w, op->y);
      // The variable index is stored plus one so that 0 can mean no variable: imm 1 prints var0
      // and imm 5 prints var4.
      if (op->imm != 0) ir_write_var(w, op->imm - 1);
      return;
    case IrOpcode::Bitc:
      write_name(w, ir_bitop_name(op->flags));
      ir_write(w, mem::lit(" "));
      ir_write_dec(w, op->aux);
      ir_write_ref(w, op->x);
      ir_write_opt_ref(w, op->y);
      return;
    case IrOpcode::Atom:
      write_atom(w, st, op, scratch);
      return;
    case IrOpcode::Faddr:
      write_function_name(w, st, op->imm);
      return;
    case IrOpcode::Calli:
      ir_write_ref(w, op->x);
      ir_write(w, mem::lit(" words "));
      ir_write_dec(w, op->aux);
      return;
  }
  // An opcode above the table prints its "?" name and nothing after it.
}

}  // namespace

mem::Bytes ir_opcode_name(uint32_t opcode) { return table_name(kOpcodeNames, opcode); }

mem::Bytes ir_cond_name(uint32_t flags) {
  // Both kinds of condition share the flags byte, told apart by which 16-wide range they fall in;
  // subtracting the base leaves a code from 0 to 15. Cmp accepts every listed condition.
  if (flags >= check::kCmpBase && flags < check::kCmpBase + 16 && is_cond_code(flags - check::kCmpBase)) {
    return cond_text(static_cast<check::Cond>(flags - check::kCmpBase));
  }
  if (flags >= check::kJccBase && flags < check::kJccBase + 16) {
    // A jcc code is looked up in the short list only, so a condition that cmp would name still
    // gives "?" here if it is not in kJccConds.
    for (check::Cond c : kJccConds) {
      if (static_cast<uint32_t>(c) == flags - check::kJccBase) return cond_text(c);
    }
  }
  return mem::lit("?");
}

mem::Bytes ir_operator_name(uint32_t token_kind) {
  struct Row {
    TokenKind kind;
    const char* text;
  };
  // Rows are matched by kind and not by position, so their order is free and a kind without a row
  // ends at "?".
  static constexpr Row kRows[] = {
      {TokenKind::Plus, "+"},    {TokenKind::Minus, "-"}, {TokenKind::Star, "*"},
      {TokenKind::Slash, "/"},   {TokenKind::Percent, "%"}, {TokenKind::Amp, "&"},
      {TokenKind::Pipe, "|"},    {TokenKind::Caret, "^"}, {TokenKind::Shl, "<<"},
      {TokenKind::Shr, ">>"},
  };
  for (const Row& row : kRows) {
    if (tk(row.kind) == token_kind) return mem::cstr(row.text);
  }
  return mem::lit("?");
}

mem::Bytes ir_compare_name(uint32_t token_kind) {
  struct Row {
    TokenKind kind;
    const char* text;
  };
  static constexpr Row kRows[] = {
      {TokenKind::EqEq, "eq"}, {TokenKind::BangEq, "ne"}, {TokenKind::Lt, "lt"},
      {TokenKind::LtEq, "le"}, {TokenKind::Gt, "gt"},     {TokenKind::GtEq, "ge"},
  };
  for (const Row& row : kRows) {
    if (tk(row.kind) == token_kind) return mem::cstr(row.text);
  }
  return mem::lit("?");
}

mem::Bytes ir_floatop_name(uint32_t op) { return table_name(kFloatOpNames, op); }
mem::Bytes ir_bitop_name(uint32_t op) { return table_name(kBitOpNames, op); }
mem::Bytes ir_vecop_name(uint32_t op) { return table_name(kVecOpNames, op); }

// The order is the hardware register encoding, in which rcx is 1, rdx 2 and rbx 3, so the entries
// must not be sorted.
mem::Bytes x64_gpr_name(uint32_t reg) {
  static constexpr const char* kNames[] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                           "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
  // Clamping keeps the index inside the 16 entries: 14 gives r14, while 15 and 40 both give r15.
  return mem::cstr(kNames[reg < 15 ? reg : 15]);
}

void ir_write(bufio::Writer* w, mem::Bytes text) { bufio::write(w, text); }

void ir_write_dec(bufio::Writer* w, uint64_t v) {
  uint8_t buf[fmt::DEC_DIGITS];
  bufio::write(w, fmt::dec(v, buf));
}

void ir_write_hex(bufio::Writer* w, uint64_t v) {
  uint8_t buf[fmt::HEX_DIGITS];
  bufio::write(w, mem::lit("0x"));
  bufio::write(w, fmt::hex(v, buf));
}

void ir_write_ref(bufio::Writer* w, uint32_t op) {
  bufio::write(w, mem::lit(" %"));
  ir_write_dec(w, op);
}

void ir_write_opt_ref(bufio::Writer* w, uint32_t op) {
  // 0 stands for an absent operand, so a reference to op 0 cannot be shown through this function.
  if (op != 0) ir_write_ref(w, op);
}

void ir_write_var(bufio::Writer* w, uint32_t var) {
  bufio::write(w, mem::lit(" var"));
  ir_write_dec(w, var);
}

void ir_write_type(bufio::Writer* w, const sema::CompileState* st, uint32_t type,
                   mem::Buffer* scratch) {
  // Emptied on each call because the append below adds to what is already there; otherwise the
  // previous type's text would come out again. Whatever the caller kept in the buffer is lost.
  scratch->length = 0;
  if (type < st->types.count) {
    sema::type_text(st, type, true, scratch);
  } else {
    // A type id outside the table (a corrupt op) prints as unknown.
    mem::buffer_append(scratch, reinterpret_cast<const uint8_t*>("?"), 1);
  }
  bufio::write(w, mem::lit(" "));
  bufio::write(w, mem::buffer_bytes(scratch));
}

void ir_write_address(bufio::Writer* w, uint32_t index, uint8_t flags, uint32_t imm) {
  if (index != 0) {
    bufio::write(w, mem::lit(" index"));
    ir_write_ref(w, index);
    bufio::write(w, mem::lit(" scale "));
    // Bits 1 and 2 of flags hold the scale as a power of two: flags 0x06 gives 1 << 3, printed as
    // 8, and flags 0x01 gives scale 1 since bit 0 is shifted out.
    ir_write_dec(w, uint64_t{1} << ((flags >> 1) & 3));
  }
  // The displacement is kept as an unsigned bit pattern and has to be read back as signed: imm
  // 0xfffffff8 prints "disp -8" rather than 4294967288.
  int32_t d = static_cast<int32_t>(imm);
  if (d != 0) {
    uint8_t buf[fmt::DEC_DIGITS];
    bufio::write(w, mem::lit(" disp "));
    bufio::write(w, fmt::dec_signed(d, buf));
  }
}

void ir_dump_op(const sema::CompileState* st, const check::IrFunc* f, uint32_t index,
                mem::Buffer* scratch, bufio::Writer* w) {
  // The index serves twice, to fetch the op and to number its line, so that a "%n" operand on
  // another line can be matched to the op that produces it.
  const IrOp* op = check::ir_op(f, index);
  bufio::write(w, mem::lit("  %"));
  ir_write_dec(w, index);
  write_name(w, ir_opcode_name(op->opcode));
  write_operands(w, st, f, op, scratch);
}

}  // namespace ir
