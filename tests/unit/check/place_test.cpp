// Places: what the CLI cases cannot reach. The read-only allowance of
// check_address_of (used by the atomic loads), the `out`-parameter read
// checks of `&p`, `p.f` and `&s` for a slice, a range refused before any
// IR is emitted, and a field assignment that evaluates its base once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/expr_harness.h"
#include "check/outparams.h"
#include "check/place.h"

namespace check_place_test {
namespace {

using check::IrOpcode;
using expr_check::Checker;

// The UNARY `&` node of each `v := &x;` of the body.
std::vector<front::NodeIndex> address_nodes(Checker& ch) {
  std::vector<front::NodeIndex> out = ch.body_exprs();
  for (front::NodeIndex n : out) EXPECT_EQ(check::node_kind_at(ch.ctx(), n), front::NodeKind::UNARY);
  return out;
}

uint32_t address_of(Checker& ch, front::NodeIndex amp, bool allow) {
  return check::check_address_of(ch.ctx(), amp, check::node_b_at(ch.ctx(), amp), allow);
}

// With the allowance a part of a read-only parameter has an address; the
// whole parameter never does. Without it neither has.
TEST(Place, ReadOnlyAllowanceCoversPartsOnly) {
  Checker ch;
  ASSERT_TRUE(ch.load("rec R { u32 a; u16 b; }\n"
                      "nul f(R r, [4]u64 a) { v := &r.b; w := &a[1]; x := &r; }\n"));
  ch.begin_function("f");
  std::vector<front::NodeIndex> amps = address_nodes(ch);
  ASSERT_EQ(amps.size(), 3u);
  EXPECT_EQ(ch.type_text(address_of(ch, amps[0], true)), "*u16");
  EXPECT_EQ(ch.type_text(address_of(ch, amps[1], true)), "*u64");
  EXPECT_TRUE(ch.messages().empty()) << ch.messages_text();
  EXPECT_EQ(address_of(ch, amps[2], true), check::kNoValue);
  EXPECT_EQ(address_of(ch, amps[0], false), check::kNoValue);
  EXPECT_EQ(address_of(ch, amps[1], false), check::kNoValue);
  std::vector<expr_check::Message> got = ch.messages();
  ASSERT_EQ(got.size(), 3u) << ch.messages_text();
  EXPECT_EQ(got[0].text, "parameter `r` is read-only; its address cannot be taken");
  EXPECT_EQ(got[1].text, "parameter `r` is read-only; the address of its fields cannot be taken");
  EXPECT_EQ(got[2].text, "parameter `a` is read-only; the address of its elements cannot be taken");
}

// Marks local `index` as the only tracked `out` parameter, not assigned.
void make_out_param(Checker& ch, uint32_t index) {
  check::FnCtx* c = ch.ctx();
  check::local_sym_at(c, index)->mode = front::kAccessOut;
  check::local_sym_at(c, index)->out_slot = 0;
  c->out_count = 1;
  ASSERT_TRUE(check::out_bits_start(c));
}

// A pointer read from an `out` parameter for `p.a`, and the address of the
// parameter itself, count as reads: refused until it is assigned.
TEST(Place, OutParameterIsReadByMemberAndAddress) {
  Checker ch;
  const std::string text = "rec R { u32 a; }\nnul f(*R p) { u32 v = p.a; w := &p; }\n";
  ASSERT_TRUE(ch.load(text));
  ch.begin_function("f");
  make_out_param(ch, 0);
  std::vector<front::NodeIndex> es = ch.body_exprs();
  ASSERT_EQ(es.size(), 2u);
  EXPECT_EQ(check::check_expr(ch.ctx(), es[0], check::kNoValue), check::kNoValue);
  EXPECT_EQ(check::check_expr(ch.ctx(), es[1], check::kNoValue), check::kNoValue);
  std::vector<expr_check::Message> got = ch.messages();
  ASSERT_EQ(got.size(), 2u) << ch.messages_text();
  for (const expr_check::Message& m : got) EXPECT_EQ(m.text, "`out` parameter `p` is read before it is assigned");
  EXPECT_EQ(got[0].offset, static_cast<int64_t>(text.find("p.a")));
  EXPECT_EQ(got[1].offset, static_cast<int64_t>(text.find("p; }")));
  check::out_bit_set(ch.ctx(), 0);
  EXPECT_EQ(check::check_expr(ch.ctx(), es[0], check::kNoValue), sema::kTypeU32);
  EXPECT_EQ(ch.type_text(check::check_expr(ch.ctx(), es[1], check::kNoValue)), "**R");
  EXPECT_EQ(ch.messages().size(), 2u) << ch.messages_text();
}

// `&s` of a slice parameter: an `out` one once assigned, never a `wr` one
// (it travels as two words, not as an address).
TEST(Place, SliceParameterAddress) {
  struct Row {
    uint8_t mode;
    bool assigned;
    const char* message;  // empty: allowed
  };
  const Row rows[] = {
      {front::kAccessOut, false, "`out` parameter `s` is read before it is assigned"},
      {front::kAccessOut, true, ""},
      {front::kAccessWr, false, "slice parameter `s` is passed as a pointer and a length; its address cannot be taken"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    Checker ch;
    ASSERT_TRUE(ch.load("nul f([]u8 s) { v := &s; }\n"));
    ch.begin_function("f");
    if (row.mode == front::kAccessOut) {
      make_out_param(ch, 0);
      if (row.assigned) check::out_bit_set(ch.ctx(), 0);
    } else {
      check::local_sym_at(ch.ctx(), 0)->mode = row.mode;
    }
    uint32_t t = check::check_expr(ch.ctx(), ch.body_exprs()[0], check::kNoValue);
    if (std::string(row.message).empty()) {
      EXPECT_EQ(ch.type_text(t), "*[]u8");
      EXPECT_TRUE(ch.messages().empty()) << ch.messages_text();
    } else {
      EXPECT_EQ(t, check::kNoValue);
      ASSERT_EQ(ch.messages().size(), 1u) << ch.messages_text();
      EXPECT_EQ(ch.messages()[0].text, row.message);
    }
  }
}

// A range as a place is refused before its base or bounds are evaluated:
// nothing is appended to the IR.
TEST(Place, RangeIsRefusedBeforeEvaluation) {
  Checker ch;
  ASSERT_TRUE(ch.load("nul f(wr [8]u8 a, usz i) { v := &a[i..i]; }\n"));
  ch.begin_function("f");
  front::NodeIndex amp = ch.body_exprs()[0];
  uint64_t before = ch.ir()->count;
  EXPECT_EQ(address_of(ch, amp, false), check::kNoValue);
  EXPECT_EQ(ch.ir()->count, before);
  ASSERT_EQ(ch.messages().size(), 1u);
  EXPECT_EQ(ch.messages()[0].text,
            "a range of elements is not a place; it cannot be assigned or have its address taken");
}

uint32_t count_of(const Checker& ch, IrOpcode opcode) {
  uint32_t n = 0;
  for (const check::IrOp& op : ch.ops()) n += expr_check::opcode_of(op) == opcode ? 1 : 0;
  return n;
}

// The base of an assigned field is checked once: its element address and
// index read appear once, and the store goes to that address plus the
// field's offset. A compound operator reads the old value from the same
// address after the right side.
TEST(Place, FieldAssignmentEvaluatesItsBaseOnce) {
  struct Row {
    const char* statement;
    uint32_t loads;
  };
  const Row rows[] = {{"a[i].b = v;", 0}, {"a[i].b += v;", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.statement);
    Checker ch;
    ASSERT_TRUE(ch.load(std::string("rec R { u32 a; u32 b; }\nnul f(wr [4]R a, usz i, u32 v) { ") + row.statement +
                        " }\n"));
    ASSERT_TRUE(ch.check_fn("f")) << ch.messages_text();
    EXPECT_EQ(count_of(ch, IrOpcode::Elem), 1u);
    EXPECT_EQ(count_of(ch, IrOpcode::Load), row.loads);
    std::vector<check::IrOp> ops = ch.ops();
    uint32_t addi = 0, store = 0;
    for (uint32_t k = 0; k < ops.size(); k++) {
      if (expr_check::opcode_of(ops[k]) == IrOpcode::Addi) addi = k + 1;
      if (expr_check::opcode_of(ops[k]) == IrOpcode::Store) store = k + 1;
    }
    ASSERT_NE(addi, 0u);
    ASSERT_NE(store, 0u);
    EXPECT_EQ(ch.ir()->ops[addi].imm, 4u);
    EXPECT_EQ(ch.ir()->ops[store].x, addi);
  }
}

}  // namespace
}  // namespace check_place_test
