// Vector placement: which vector variables become register vectors, the
// rewrites that name them directly, and the allocation check against the
// faults that spoil their registers.
#include <gtest/gtest.h>

#include <vector>

#include "alloc_harness.h"
#include "check/ir.h"
#include "x64/vec_place.h"

namespace x64_vec_place_test {
namespace {

using alloc_test::Alloc;

// a is built element by element (its address is taken for the stores), b
// and c are whole-vector temporaries, x and y the same at 32 bytes; an
// element of e is read through its address.
const char* kVectors =
    "u64 f(i32 p) {\n"
    "  i32x4 a = i32x4(p, 2, 3, 4);\n"
    "  i32x4 b = a + a;\n"
    "  i32x4 c = a - b;\n"
    "  i32x8 w = i32x8(p, 2, 3, 4, 5, 6, 7, 8);\n"
    "  i32x8 x = w + w;\n"
    "  i32x8 y = x ^ w;\n"
    "  i32x4 e = c + c;\n"
    "  ret u64(simd.bits(c < a)) + u64(simd.bits(y > w)) + u64(u32(e[1]));\n"
    "}\n";

// Vector variables by where they live.
struct Census {
  uint32_t register16 = 0;
  uint32_t register32 = 0;
  uint32_t memory = 0;
};

Census census(Alloc* a) {
  Census n;
  check::FnCtx* c = a->ctx();
  for (uint32_t v = 0; v < check::ir_var_count(a->ir()); v++) {
    const check::IrVar* var = check::ir_var(a->ir(), v);
    if (var->type < 15) continue;
    if (native::is_vector_register_var(c, v)) {
      (var->words == 2 ? n.register32 : n.register16) += 1;
    } else if (var->reg_candidate == 0) {
      n.memory += 1;
    }
  }
  return n;
}

TEST(VecPlace, TemporariesGoToRegistersAndEscapingVariablesStayInMemory) {
  Alloc a;
  ASSERT_TRUE(a.load(kVectors));
  ASSERT_EQ(a.allocate("f"), native::kIntervalsBuilt);
  Census n = census(&a);
  // a, w (element stores) and e (element read) stay in memory; the
  // temporaries b, c, x, y are register vectors.
  EXPECT_GE(n.register16, 2u);
  EXPECT_GE(n.register32, 2u);
  EXPECT_GE(n.memory, 3u);
  EXPECT_TRUE(x64::vector_registers_valid(a.ctx()));
  // Every vop operand that names a variable is a dropped address, and no
  // live addrv is read by a vop.
  const check::IrFunc* f = a.ir();
  uint32_t dropped = 0;
  for (check::IrIndex p = 1; p < f->count; p++) {
    const check::IrOp& o = f->ops[p];
    if (native::is_dropped_address(f, p)) dropped++;
    if (o.opcode != static_cast<uint8_t>(check::IrOpcode::Vop)) continue;
    for (check::IrIndex q : {o.x, o.y}) {
      if (q != 0) {
        EXPECT_NE(f->ops[q].opcode, static_cast<uint8_t>(check::IrOpcode::Addrv)) << "vop " << p;
      }
    }
  }
  EXPECT_GT(dropped, 4u);
  EXPECT_TRUE(x64::x64_verify_alloc(a.ctx()));
}

TEST(VecPlace, ForwardedCopiesDisappear) {
  Alloc a;
  ASSERT_TRUE(a.load(kVectors));
  ASSERT_EQ(a.allocate("f"), native::kIntervalsBuilt);
  // b = a + a writes b's register directly: no vop load from one register
  // vector into another is left, and the dropped copies are marked.
  const check::IrFunc* f = a.ir();
  uint32_t copies = 0;
  for (check::IrIndex p = 1; p < f->count; p++) {
    const check::IrOp& o = f->ops[p];
    if (o.opcode == static_cast<uint8_t>(check::IrOpcode::None) && o.spare == 47) copies++;
    bool load = o.opcode == static_cast<uint8_t>(check::IrOpcode::Vop) && (o.flags & 0x3F) == 0;
    if (load && native::is_dropped_address(f, o.x)) {
      EXPECT_FALSE(native::is_vector_register_var(a.ctx(), f->ops[o.x].imm) &&
                   native::is_vector_register_var(a.ctx(), o.imm - 1))
          << "copy between register vectors at " << p;
    }
  }
  EXPECT_GT(copies, 0u);
}

TEST(VecPlace, VectorCodeAtV3StaysWithTheBaselineGenerator) {
  Alloc a;
  ASSERT_TRUE(a.load(kVectors));
  a.ctx()->st->options.x86_level = config::X86Level::V3;
  EXPECT_EQ(a.allocate("f"), native::kIntervalsIneligible);
}

TEST(VecPlace, EveryVectorFaultIsCaught) {
  struct Case {
    uint32_t fault;
    const char* broken;
  };
  const std::vector<Case> cases = {
      {37, "a register vector word in a spill slot"},
      {38, "a register vector word in xmm2"},
      {39, "a register vector word left undecided"},
      {40, "both halves of a 32-byte vector in one register"},
      {41, "a register vector word in xmm1"},
      {42, "two live register vectors in one register"},
      {43, "a result in the register of its dying second operand"},
  };
  for (uint32_t xregs : {0u, 4u}) {
    {
      Alloc a;
      ASSERT_TRUE(a.load(kVectors));
      a.ctx()->st->options.xregs = xregs;
      ASSERT_EQ(a.allocate("f"), native::kIntervalsBuilt);
      EXPECT_TRUE(x64::x64_verify_alloc(a.ctx())) << "unbroken, --xregs=" << xregs;
    }
    for (const Case& k : cases) {
      // With two usable XMM registers no two register vectors overlap in
      // different registers: faults 42 and 43 find nothing to change.
      if (xregs != 0 && k.fault >= 42) continue;
      Alloc a;
      ASSERT_TRUE(a.load(kVectors, 0, k.fault));
      a.ctx()->st->options.xregs = xregs;
      ASSERT_EQ(a.allocate("f"), native::kIntervalsBuilt);
      EXPECT_TRUE(x64::break_alloc_vector(a.ctx(), k.fault)) << k.broken << ": nothing to break";
      EXPECT_FALSE(x64::x64_verify_alloc(a.ctx())) << k.broken << ", --xregs=" << xregs;
    }
  }
}

// Without register vectors the vector faults change nothing and the check
// passes.
TEST(VecPlace, VectorFaultsWithoutRegisterVectorsChangeNothing) {
  for (uint32_t fault = 37; fault <= 43; fault++) {
    Alloc a;
    ASSERT_TRUE(a.load("i64 g(i64 a, i64 b) { ret a * b + 1; }\n", 0, fault));
    ASSERT_EQ(a.allocate("g"), native::kIntervalsBuilt);
    x64::x64_break_alloc(a.ctx());
    EXPECT_TRUE(x64::x64_verify_alloc(a.ctx())) << "fault " << fault;
  }
}

}  // namespace
}  // namespace x64_vec_place_test
