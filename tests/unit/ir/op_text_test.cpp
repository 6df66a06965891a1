// The op text of every opcode class and the name tables, checked against
// hand-written lines: one table row per op shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/fn_ctx.h"
#include "check/ir.h"
#include "ir/op_text.h"
#include "program.h"

namespace ir_op_text_test {
namespace {

using check::IrOp;
using check::IrOpcode;
using test_support::str;

// Copies the w.len bytes that sit in the writer's buffer. The length bounds the copy, so no
// terminator is needed, and the returned string outlives the byte vector the writer was set up on.
std::string writer_text(const bufio::Writer& w) {
  return std::string(reinterpret_cast<const char*>(w.buf), w.len);
}

// One expectation: the op to print and its full line. The number after % in the line does double
// duty, since the table loop reads it back as the index at which the op is placed.
struct Row {
  IrOp op;
  const char* line;
};

// Arguments follow the order flags, aux, x, y, z, imm. The opcode is narrowed to a byte without a
// range check, which lets a test build ops whose opcode has no name, such as 52 or 255.
IrOp mk(IrOpcode code, uint8_t flags, uint32_t aux, uint32_t x, uint32_t y, uint32_t z, uint32_t imm) {
  IrOp op{};
  op.opcode = static_cast<uint8_t>(code);
  op.flags = flags;
  op.aux = aux;
  op.x = x;
  op.y = y;
  op.z = z;
  op.imm = imm;
  return op;
}

// Fixture for tests that print an op. It keeps one collected program for the names an op can refer
// to, one IrFunc whose op slots the tests overwrite, and one scratch buffer handed to each print.
class OpTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The declarations exist to be named in expected lines: Pair for vector ops, Color for an
    // atomic on an enum, helper for calls and function addresses. The parameter of takes brings
    // the []u8 type into the type table, where the first test searches for it.
    ASSERT_TRUE(program.collect(
        "rec Pair { i32 a; i32 b; }\n"
        "enum Color { red, green }\n"
        "i32 helper(i32 x) { ret x; }\n"
        "nul takes([]u8 s) {}\n"
        "i32 main() { ret 0; }\n"));
    st = program.st();
    ASSERT_TRUE(check::ir_func_init(&f));
    ASSERT_TRUE(mem::buffer_init(&scratch, 1, 64));
  }
  // GoogleTest runs this even when an ASSERT has stopped SetUp early, so f and scratch can arrive
  // here still holding just their {} initial values.
  void TearDown() override {
    check::ir_func_free(&f);
    mem::buffer_release(&scratch);
  }

  // The line of `op` placed as the op with index `index`.
  std::string line(const IrOp& op, uint32_t index) {
    // Starts from an emptied function, then pads with None ops until the slot exists: for index 9
    // the loop ends once count is 10. Operands such as %7 therefore refer to padding, and a row
    // needs no real ops behind its operand numbers.
    check::ir_func_reset(&f);
    while (f.count <= index) check::ir_push_op0(&f, IrOpcode::None, 0, 0, 0);
    // Overwrites the slot as a whole instead of pushing, so the printer sees exactly the fields mk
    // set, including combinations that no checked function has to produce.
    f.ops[index] = op;
    std::vector<uint8_t> space(1 << 16);
    bufio::Writer w{};
    bufio::stdout_writer(&w, space.data(), space.size());
    // Prints a single op with no line break after it, which is why the expected strings end
    // without one.
    ir::ir_dump_op(st, &f, index, &scratch, &w);
    return writer_text(w);
  }

  test_support::Program program;
  // Borrowed from program, so it is valid only while program lives and TearDown does not release
  // it.
  sema::CompileState* st = nullptr;
  check::IrFunc f{};
  mem::Buffer scratch{};
};

TEST_F(OpTextTest, EveryOpcodeClassPrintsItsFields) {
  uint32_t pair = program.record_type("Pair");
  // An enum's row number is not its type: the row from program.row indexes the type column of the
  // enum table. For helper, below, the row itself is what Call and Faddr carry in imm.
  uint32_t color = st->decls.enums.type[program.row("Color")];
  uint32_t helper = program.row("helper");
  const uint32_t i64 = sema::kTypeI64;
  const uint32_t u8 = sema::kTypeU8;
  // Found by search because the slice's type number depends on what the program declares. If no
  // []u8 turned up, this would stay kNoType and the slice rows could not match.
  uint32_t slice_u8 = sema::kNoType;
  for (uint32_t t = 15; t < st->types.count; t++) {
    if (sema::type_kind(st, t) == sema::TypeKind::Slice && sema::type_a(st, t) == u8) slice_u8 = t;
  }
  // Some fields need decoding. Const joins aux as the high and imm as the low 32 bits: aux 1, imm
  // 2 gives 4294967298. The same kind of imm is signed as a Load displacement (-8) but unsigned in
  // Addi (4294967288). Bin takes its type from imm, where 3 is i64, 7 is u32 and 99 falls back to
  // usz; two rows share aux 5 yet print different types. Atom packs three bytes into imm, the
  // operation lowest, then two orderings; 255 in the third leaves the second ordering out.
  const std::vector<Row> rows = {
      {mk(IrOpcode::None, 0, 0, 0, 0, 0, 0), "  %9 none"},
      {mk(IrOpcode::Const, 0, 0, 0, 0, 0, 5), "  %3 const 5"},
      {mk(IrOpcode::Const, 0, 0xffffffff, 0, 0, 0, 0xffffffff), "  %9 const 18446744073709551615"},
      {mk(IrOpcode::Const, 0, 1, 0, 0, 0, 2), "  %9 const 4294967298"},
      {mk(IrOpcode::Ldv, 0x60, sema::kTypeI32, 0, 0, 0, 2), "  %9 ldv var2 i32"},
      {mk(IrOpcode::Ldv, 0x71, i64, 0, 0, 0, 0), "  %9 ldv var0 i64 rcx"},
      {mk(IrOpcode::Arg, 0, 0, 4, 0, 0, 1), "  %9 arg %4 words 1"},
      {mk(IrOpcode::Arg, 1, 0, 4, 5, 0, 2), "  %9 arg %4 %5 words 2 xmm"},
      {mk(IrOpcode::Call, 0, 1, 0, 0, 0, helper), "  %9 call helper words 1"},
      {mk(IrOpcode::Call, 0x51, 2, 0, 0, 0, helper), "  %9 call helper words 2 import"},
      {mk(IrOpcode::Stv, 0x70, i64, 4, 0, 0, 1), "  %9 stv var1 %4 i64"},
      {mk(IrOpcode::Stv, 0x80, slice_u8, 4, 5, 0, 1), "  %9 stv var1 %4 %5 []u8"},
      {mk(IrOpcode::Load, 0x70, i64, 7, 0, 0, 0), "  %9 load %7 i64"},
      {mk(IrOpcode::Load, 0x76, i64, 7, 8, 0, static_cast<uint32_t>(-16)),
       "  %9 load %7 index %8 scale 8 disp -16 i64"},
      {mk(IrOpcode::Load, 0x71, i64, 7, 0, 0, static_cast<uint32_t>(-8)), "  %9 load %7 disp -8 i64 rcx"},
      {mk(IrOpcode::Store, 0x70, i64, 7, 8, 0, 0), "  %9 store %7 %8 i64"},
      {mk(IrOpcode::Store, 0x72, i64, 7, 8, 3, 24), "  %9 store %7 %8 index %3 scale 2 disp 24 i64"},
      {mk(IrOpcode::Store, 0x80, slice_u8, 7, 8, 0, 0), "  %9 store %7 %8 []u8"},
      {mk(IrOpcode::Store, 0x80, slice_u8, 7, 8, 6, 0), "  %9 store %7 %8 %6 []u8"},
      {mk(IrOpcode::Bin, 56, 7, 3, 4, 0, 3), "  %5 bin + i64 %3 %4"},
      {mk(IrOpcode::Bin, 76, 5, 3, 4, 0, 7), "  %5 bin >> u32 %3 %4"},
      {mk(IrOpcode::Bin, 66, 5, 3, 4, 0, 99), "  %5 bin ? usz %3 %4"},
      {mk(IrOpcode::Cmp, 0x9c, 0, 1, 2, 0, 0), "  %9 cmp lt %1 %2"},
      {mk(IrOpcode::Cmp, 0x90, 0, 1, 2, 0, 0), "  %9 cmp ? %1 %2"},
      {mk(IrOpcode::Addi, 0, 0, 1, 0, 0, static_cast<uint32_t>(-8)), "  %9 addi %1 4294967288"},
      {mk(IrOpcode::Elem, 1, 0, 1, 2, 0, 4), "  %9 elem %1 %2 size 4 minus"},
      {mk(IrOpcode::Pdiff, 0, 0, 1, 2, 0, 8), "  %9 pdiff %1 %2 size 8"},
      {mk(IrOpcode::Pstep, 0, 0, 1, 2, 0, 2), "  %9 pstep %1 %2 size 2"},
      {mk(IrOpcode::Brf, 0, 0, 4, 0, 0, 3), "  %9 brf %4 L3"},
      {mk(IrOpcode::Jmp, 0, 0, 0, 0, 0, 0), "  %9 jmp L0"},
      {mk(IrOpcode::Label, 0, 0, 0, 0, 0, 12), "  %9 label L12"},
      {mk(IrOpcode::Norm, 0x20, sema::kTypeI8, 4, 0, 0, 0), "  %9 norm %4 i8"},
      {mk(IrOpcode::Addrv, 0, 0, 0, 0, 0, 3), "  %9 addrv var3"},
      {mk(IrOpcode::Ret, 0, 0, 0, 0, 0, 0), "  %9 ret"},
      {mk(IrOpcode::Ret, 1, 0, 4, 0, 0, 0), "  %9 ret %4"},
      {mk(IrOpcode::Ret, 1, 0, 4, 5, 0, 0), "  %9 ret %4 %5"},
      {mk(IrOpcode::Ret, 3, 2, 4, 0, 0, 0), "  %9 ret %4 f64"},
      {mk(IrOpcode::Hi, 0, 0, 0, 0, 0, 0), "  %9 hi"},
      {mk(IrOpcode::Rodata, 0, 5, 0, 0, 0, 16), "  %9 rodata off 16 len 5"},
      {mk(IrOpcode::Var, 0, 2, 0, 0, 0, 1), "  %9 var var1 words 2"},
      {mk(IrOpcode::Scope, 0, 0, 0, 0, 0, 3), "  %9 scope slots 3"},
      {mk(IrOpcode::Un, 0, 0, 2, 0, 0, 0), "  %9 un neg %2"},
      {mk(IrOpcode::Un, 1, 0, 2, 0, 0, 0), "  %9 un not %2"},
      {mk(IrOpcode::Not1, 0, 0, 2, 0, 0, 0), "  %9 not1 %2"},
      {mk(IrOpcode::Len2, 0, 0, 2, 0, 0, 0), "  %9 len2 %2"},
      {mk(IrOpcode::Leni, 0, 0, 0, 0, 0, 10), "  %9 leni 10"},
      {mk(IrOpcode::Fop, 0, 1, 2, 0, 0, 0), "  %9 fop neg f32 %2"},
      {mk(IrOpcode::Fop, 1, 2, 2, 3, 0, 58), "  %9 fop arith f64 * %2 %3"},
      {mk(IrOpcode::Fop, 2, 1, 2, 3, 0, 71), "  %9 fop cmp f32 le %2 %3"},
      {mk(IrOpcode::Fop, 3, 0, 2, 0, 0, 1), "  %9 fop cvt f16 f32 %2"},
      {mk(IrOpcode::Fop, 4, 2, 2, 0, 0, 3), "  %9 fop toint f64 i64 %2"},
      {mk(IrOpcode::Fop, 5, 1, 2, 0, 0, 7), "  %9 fop fromint f32 u32 %2"},
      {mk(IrOpcode::Fop, 6, 2, 0, 0, 0, 0), "  %9 fop result f64"},
      {mk(IrOpcode::Fop, 7, 2, 2, 0, 0, 0), "  %9 fop sqrt f64 %2"},
      {mk(IrOpcode::Fop, 8, 1, 2, 3, 0, 4), "  %9 fop fma f32 var4 %2 %3"},
      {mk(IrOpcode::Fop, 9, 1, 2, 0, 0, 0), "  %9 fop ? f32 %2"},
      {mk(IrOpcode::Scbr, 1, 0, 2, 0, 0, 1), "  %9 scbr %2 or L1"},
      {mk(IrOpcode::Scbr, 0, 0, 2, 0, 0, 1), "  %9 scbr %2 and L1"},
      {mk(IrOpcode::Join, 0, 4, 0, 0, 0, 2), "  %9 join %4 %2"},
      {mk(IrOpcode::Jcc, 0x83, 0, 0, 0, 0, 2), "  %9 jcc uge L2"},
      {mk(IrOpcode::Jcc, 0x8d, 0, 0, 0, 0, 2), "  %9 jcc ge L2"},
      {mk(IrOpcode::Jcc, 0x82, 0, 0, 0, 0, 2), "  %9 jcc ? L2"},
      {mk(IrOpcode::Jcc, 0x8c, 0, 0, 0, 0, 2), "  %9 jcc ? L2"},
      {mk(IrOpcode::Jcc, 0x8e, 0, 0, 0, 0, 2), "  %9 jcc ? L2"},
      {mk(IrOpcode::Msubj, 0, 0, 2, 0, 0, 0), "  %9 msubj %2"},
      {mk(IrOpcode::Ud2, 0, 0, 0, 0, 0, 0), "  %9 ud2"},
      {mk(IrOpcode::Ud2, 1, 0, 0, 0, 0, 0), "  %9 ud2 bound"},
      {mk(IrOpcode::Ud2, 3, 0, 0, 0, 0, 0), "  %9 ud2"},
      {mk(IrOpcode::Rinit, 0, 1, 2, 3, 0, 0), "  %9 rinit %2 %3 var0 var1"},
      {mk(IrOpcode::Rcmp, 0, 1, 0, 0, 0, 0), "  %9 rcmp var0 var1"},
      {mk(IrOpcode::Rinc, 0, 0, 0, 0, 0, 0), "  %9 rinc var0"},
      {mk(IrOpcode::Zerov, 0, 3, 0, 0, 0, 2), "  %9 zerov var2 words 3"},
      {mk(IrOpcode::Copyv, 0, 8, 2, 0, 0, 1), "  %9 copyv %2 var1 size 8"},
      {mk(IrOpcode::Copy, 0, 0, 2, 3, 0, 8), "  %9 copy %2 %3 size 8"},
      {mk(IrOpcode::Param, 0, 0, 0, 0, 0, 0), "  %1 param w0"},
      {mk(IrOpcode::Param, 1, 0, 0, 0, 0, 3), "  %4 param w3 xmm"},
      {mk(IrOpcode::Subsl, 1, 0, 2, 3, 4, 1), "  %9 subsl %2 %3 %4 size 1 incl"},
      {mk(IrOpcode::Mksl, 0, 0, 2, 3, 0, 0), "  %9 mksl %2 %3"},
      {mk(IrOpcode::Rsv, 0, 0, 0, 0, 0, 0), "  %9 rsv"},
      {mk(IrOpcode::Stash, 0, 0, 2, 0, 0, 0), "  %9 stash %2"},
      {mk(IrOpcode::Vop, 2, pair, 2, 3, 0, 1), "  %9 vop add main.Pair %2 %3 var0"},
      {mk(IrOpcode::Vop, 19, pair, 2, 0, 0, 0), "  %9 vop count main.Pair %2"},
      {mk(IrOpcode::Vop, 0x40 | 41, pair, 0, 0, 0, 0), "  %9 vop permute main.Pair"},
      {mk(IrOpcode::Bitc, 0, 64, 2, 0, 0, 0), "  %9 bitc popcnt 64 %2"},
      {mk(IrOpcode::Bitc, 3, 32, 2, 3, 0, 0), "  %9 bitc crc32 32 %2 %3"},
      {mk(IrOpcode::Atom, 0, sema::kTypeI32, 2, 3, 4, 8 | (4u << 8) | (0u << 16)),
       "  %9 atom atomic.cas .seq_cst .relaxed i32 %2 %3 %4"},
      {mk(IrOpcode::Atom, 0, color, 2, 0, 0, 0 | (1u << 8) | (255u << 16)),
       "  %9 atom atomic.load .acquire main.Color %2"},
      {mk(IrOpcode::Faddr, 0, 0, 0, 0, 0, helper), "  %9 faddr helper"},
      {mk(IrOpcode::Calli, 0, 2, 5, 0, 0, 0), "  %9 calli %5 words 2"},
  };
  for (const Row& row : rows) {
    std::string want = row.line;
    // The digits start at position 3, after two spaces and the %, and run to the next space: "  %9
    // none" gives 9. A line without a number there makes stoul throw, so each row has to keep this
    // prefix.
    uint32_t index = static_cast<uint32_t>(std::stoul(want.substr(3, want.find(' ', 3) - 3)));
    EXPECT_EQ(line(row.op, index), want);
  }
}

// Match ops refer to constants by their index in the function's pool, which has room for values
// wider than a 32-bit op field, such as 0xdeadbeef00.
TEST_F(OpTextTest, MatchConstantsPrintInHexadecimal) {
  check::ir_func_reset(&f);
  // The order of these two calls fixes the indices used below: 0 is the value 0 and 1 is
  // 0xdeadbeef00.
  check::ir_add_const(&f, 0);
  check::ir_add_const(&f, 0xdeadbeef00ull);
  std::vector<uint8_t> space(4096);
  auto text = [&](const IrOp& op) {
    // Rewinds the op count by hand instead of going through line(), whose reset would start the
    // function over; the constants added above must last through both calls.
    f.count = 1;
    // Fills slot 1, so the op under test lands in slot 2 and its operand %1 names a real Const.
    check::ir_push_op0(&f, IrOpcode::Const, 0, 0, 1);
    // A bare write that does not grow the array: it relies on f.ops already having room for slot
    // 2.
    f.ops[f.count++] = op;
    bufio::Writer w{};
    bufio::stdout_writer(&w, space.data(), space.size());
    ir::ir_dump_op(st, &f, 2, &scratch, &w);
    return writer_text(w);
  };
  EXPECT_EQ(text(mk(IrOpcode::Meq, 0, 0, 1, 0, 0, 0)), "  %2 meq %1 0x0");
  // Here aux is a pool index as well: aux 1 selects 0xdeadbeef00 as the span.
  EXPECT_EQ(text(mk(IrOpcode::Mrng, 0, 1, 1, 0, 0, 0)), "  %2 mrng %1 0x0 span 0xdeadbeef00");
}

// 52 is the first number past calli, the last named opcode, and 255 is the largest a byte holds.
// The other fields are nonzero on purpose, to show that none of them is printed once the opcode is
// unknown.
TEST_F(OpTextTest, OpcodesAboveTheTablePrintOnlyAQuestionMark) {
  EXPECT_EQ(line(mk(static_cast<IrOpcode>(52), 0, 7, 1, 2, 3, 4), 5), "  %5 ?");
  EXPECT_EQ(line(mk(static_cast<IrOpcode>(255), 0, 7, 1, 2, 3, 4), 5), "  %5 ?");
}

// Needs no fixture, since the name functions take just a number and no program state.
TEST(OpTextNames, TablesAnswerQuestionMarkOutsideThemselves) {
  struct NameRow {
    mem::Bytes got;
    const char* want;
  };
  // Tables are probed at their edges, as with opcodes 51 and 52 or vector ops 41 and 42, and in
  // gaps, as with operator 64 between 60 and 75. Condition codes come in two forms, the x64 setcc
  // bytes 0x9x and jcc bytes 0x8x, so 0x97 and 0x87 are both ugt; the low digit alone is not
  // enough, as 0x02 shows. Register names are the exception to the question mark: 200 answers r15,
  // the last register.
  const NameRow rows[] = {
      {ir::ir_opcode_name(0), "none"},       {ir::ir_opcode_name(42), "param"},
      {ir::ir_opcode_name(51), "calli"},     {ir::ir_opcode_name(52), "?"},
      {ir::ir_cond_name(0x92), "ult"},       {ir::ir_cond_name(0x93), "uge"},
      {ir::ir_cond_name(0x97), "ugt"},       {ir::ir_cond_name(0x9f), "gt"},
      {ir::ir_cond_name(0x98), "?"},         {ir::ir_cond_name(0x86), "ule"},
      {ir::ir_cond_name(0x87), "ugt"},       {ir::ir_cond_name(0x8f), "gt"},
      {ir::ir_cond_name(0x84), "eq"},        {ir::ir_cond_name(0x85), "ne"},
      {ir::ir_cond_name(0x8e), "?"},         {ir::ir_cond_name(0x02), "?"},
      {ir::ir_operator_name(60), "%"},       {ir::ir_operator_name(75), "<<"},
      {ir::ir_operator_name(64), "?"},       {ir::ir_compare_name(70), "ne"},
      {ir::ir_compare_name(72), "ge"},       {ir::ir_compare_name(68), "?"},
      {ir::ir_floatop_name(5), "fromint"},   {ir::ir_floatop_name(9), "?"},
      {ir::ir_bitop_name(2), "tzcnt"},       {ir::ir_bitop_name(4), "?"},
      {ir::ir_vecop_name(30), "add_sat"},    {ir::ir_vecop_name(41), "permute"},
      {ir::ir_vecop_name(42), "?"},          {ir::x64_gpr_name(0), "rax"},
      {ir::x64_gpr_name(7), "rdi"},          {ir::x64_gpr_name(14), "r14"},
      {ir::x64_gpr_name(15), "r15"},         {ir::x64_gpr_name(200), "r15"},
  };
  for (const NameRow& row : rows) EXPECT_EQ(str(row.got), row.want);
}

}  // namespace
}  // namespace ir_op_text_test
