// The block-local sharing, the address sharing, the loop hoist and the
// simplifier take their arrays from the context's pass words, which the
// passes before them leave full of their own values; each pass zeroes only
// the arrays it reads before it writes them. Every pass must rewrite a
// function the same way whether those words held zeros or another pass's
// leftovers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "check/checker.h"
#include "ir/cse.h"
#include "ir/licm.h"
#include "ir/simplify.h"

namespace ir_pass_scratch_test {
namespace {

// More words than any pass below asks for, so none of them grows the
// Buffer into fresh (zero) pages.
constexpr uint64_t kStaleWords = uint64_t{1} << 16;

struct After {
  uint32_t changed;
  std::vector<uint8_t> ops;
};

After run_pass(const std::string& src, uint32_t (*pass)(check::FnCtx*), bool stale) {
  core_test::Checker c;
  EXPECT_TRUE(c.load(src) && c.check("main")) << src;
  if (stale) {
    uint32_t* words = ir::ir_pass_scratch(c.ctx(), kStaleWords);
    EXPECT_NE(words, nullptr);
    if (words != nullptr) std::memset(words, 0xA5, kStaleWords * sizeof(uint32_t));
  }
  After a{};
  a.changed = pass(c.ctx());
  const check::IrFunc* f = c.ir();
  EXPECT_LT(f->count * (sizeof(check::IrOp) / sizeof(uint32_t)), kStaleWords);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(f->ops);
  a.ops.assign(p, p + f->count * sizeof(check::IrOp));
  return a;
}

uint32_t simplify(check::FnCtx* ctx) {
  uint8_t address_forwarded = 0;
  return ir::ir_simplify(ctx, ctx->ir, &address_forwarded);
}

TEST(PassScratch, LeftoversOfEarlierPassesChangeNothing) {
  struct Pass {
    uint32_t (*run)(check::FnCtx*);
    const char* name;
  };
  const Pass passes[] = {
      {ir::ir_local_cse, "block-local sharing"},
      {ir::ir_share_addresses, "address sharing"},
      {ir::ir_hoist_invariants, "hoist"},
      {simplify, "simplifier"},
  };
  const std::string rec = "rec R { i64 a; i64 b; i64 c; }\n";
  struct Row {
    std::string src;
    // Which passes must change the function (bit per pass, in the order
    // above): a row that changes nothing would compare two untouched copies.
    uint32_t changes;
  };
  const std::vector<Row> rows = {
      // Products and reads shared within a block, no loop.
      {"i64 main(i64 a, i64 b) { i64 x = a * b; i64 y = a * b; i64 z = a * b + x; ret x - y + z; }\n", 0b1001},
      // One record's field addresses, twice in one block and once after a
      // label, no loop.
      {rec + "i64 main(wr R r, i64 v) { i64 w = r.a + r.b + r.c; if v > w { ret w + r.a; } ret r.c * v; }\n",
       0b1011},
      // Invariant products in an inner loop, a written and an addressed
      // variable beside them, and two loops one after the other.
      {"u64 main(u64 a, u64 n) { u64 s = 0; u64 b = a; *u64 p = &b;\n"
       "  for y in u64(0)..n { for x in u64(0)..n { s += a * 8 + y * 3 + x + b * 5; *p = x; } }\n"
       "  for i in u64(0)..n { s = s * 7 + (a ^ 9) * 11; }\n"
       "  ret s; }\n",
       0b1101},
      // Many variables and a loop with nothing to move; reads shared within
      // its blocks.
      {"u64 main(u64 a, u64 n) { u64 s = 0; u64 b = a + 1; u64 c = b * 2; u64 d = c ^ a; u64 e = d + b;\n"
       "  for i in u64(0)..n { s += i; b += s; c += b; d += c; e += d; }\n"
       "  ret s + b + c + d + e; }\n",
       0b0001},
      // A narrow read of a value stored once becomes a norm of the value,
      // used and unused, beside a constant fold (which the simplifier
      // finds without counting uses); a read through the variable's own
      // address becomes a direct one.
      {"u8 g(u8 v) { ret v; }\nu8 main(u8 k) { u8 a = g(2); ret a + (3 * 4 + k); }\n", 0b1000},
      {"u8 g(u8 v) { ret v; }\nu8 main(u8 k) { u8 a = g(2); u8 b = a; ret 3 * 4 + k; }\n", 0b1000},
      {"u32 main(u32 v) { u32 a = v; *u32 p = &a; *p = v + 1; ret *p; }\n", 0b1001},
  };
  for (const Row& r : rows) {
    for (uint32_t k = 0; k < sizeof passes / sizeof passes[0]; k++) {
      After clean = run_pass(r.src, passes[k].run, false);
      After stale = run_pass(r.src, passes[k].run, true);
      EXPECT_EQ(clean.changed, stale.changed) << passes[k].name << "\n" << r.src;
      EXPECT_TRUE(clean.ops == stale.ops) << passes[k].name << "\n" << r.src;
      EXPECT_EQ(clean.changed != 0, ((r.changes >> k) & 1) != 0) << passes[k].name << "\n" << r.src;
    }
  }
}

}  // namespace
}  // namespace ir_pass_scratch_test
