// The generators' protocol for line marks and coverage probes: code line
// tables, probes merged per code position, the probe's bytes and
// relocation, and the shift after the stack-probing prologue.
#include "x64/marks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "check/line_marks.h"
#include "native/code_reloc.h"
#include "native/marks.h"
#include "x64/emit.h"

namespace x64_marks_test {
namespace {

using check::kMarkNoteBit;

enum Cov { kNoCoverage, kCoverage, kMapOnly };

struct Ctx {
  std::unique_ptr<sema::CompileState> st{new sema::CompileState};
  check::FnCtx c{};
  check::IrFunc ir{};
  Ctx(bool listing, Cov cov) {
    std::memset(static_cast<void*>(st.get()), 0, sizeof *st);
    st->options.listing_marks = listing ? 1 : 0;
    st->options.coverage = cov == kCoverage ? 1 : 0;
    st->options.coverage_map_only = cov == kMapOnly ? 1 : 0;
    c.st = st.get();
    c.ir = &ir;
    ir.count = 1;
    c.coverage = cov != kNoCoverage ? 1 : 0;
    c.line_marks = listing || cov != kNoCoverage ? 1 : 0;
  }
  ~Ctx() {
    mem::Buffer* all[] = {&c.code, &c.relocs, &c.ir_line_marks, &c.code_line_marks, &c.coverage_points,
                          &c.probe_flags, &c.probe_points};
    for (mem::Buffer* b : all) mem::buffer_release(b);
  }
  // Emits n filler bytes, as an op's code.
  void code(uint32_t n) {
    for (uint32_t i = 0; i < n; i++) x64::x64_emit_byte(&c, 0x90);
  }
  // The generator's protocol at op j.
  void at_op(uint32_t j) {
    if (j >= c.next_mark) {
      native::emit_line_marks(&c, j);
      x64::emit_coverage_probe(&c, j);
      native::next_mark_position(&c);
    }
  }
};

std::vector<uint32_t> u32s(const mem::Buffer& b) {
  mem::U32s v = mem::buffer_u32s(&b);
  return std::vector<uint32_t>(v.ptr, v.ptr + v.len);
}

// Notes at ops 0 (entry), 1, 3, 3 and 6, then a "generator" that emits 4
// bytes of prologue and 5 bytes per op for ops 1..7.
void run(Ctx* x) {
  check::note_function_line(&x->c, 2);
  // (op, token) of each statement; tokens 16 and 17 share op 3.
  const uint32_t notes[][2] = {{1, 12}, {3, 16}, {3, 17}, {6, 22}};
  for (const auto& n : notes) {
    x->ir.count = n[0];
    check::note_statement_line(&x->c, n[1]);
  }
  native::line_marks_begin(&x->c);
  x->code(4);
  for (uint32_t j = 1; j <= 7; j++) {
    x->at_op(j);
    x->code(5);
  }
}

TEST(Marks, CodeLineTableFollowsTheOps) {
  Ctx x(true, kNoCoverage);
  run(&x);
  // The function's own mark at 0; op 1 at 4; op 3 (two statements merged)
  // at 4 + 5 + 5 = 14; op 6 at 29.
  EXPECT_EQ(u32s(x.c.code_line_marks), (std::vector<uint32_t>{0, 2, 4, 12, 14, 17, 29, 22}));
  EXPECT_TRUE(u32s(x.c.probe_flags).empty());
  EXPECT_EQ(x.c.code.length, 4u + 7 * 5);
  EXPECT_EQ(x.c.next_mark, check::kNoMark);
}

TEST(Marks, NothingDueWithoutListingOrCoverage) {
  Ctx x(false, kNoCoverage);
  native::line_marks_begin(&x.c);
  EXPECT_EQ(x.c.next_mark, check::kNoMark);
  x.at_op(1);
  EXPECT_EQ(x.c.code.length, 0u);
}

TEST(Marks, CoverageProbesMergePointsPerOp) {
  Ctx x(false, kCoverage);
  run(&x);
  // Probe 0 at op 1 covers the entry and statement 1 (flag 0), probe 1 the
  // two statements of op 3, probe 2 op 6.
  EXPECT_EQ(u32s(x.c.probe_flags), (std::vector<uint32_t>{0, 1, 1}));
  EXPECT_EQ(u32s(x.c.probe_points), (std::vector<uint32_t>{0, 2, 0, 12, 1, 16, 1, 17, 2, 22}));
  EXPECT_TRUE(u32s(x.c.code_line_marks).empty());
  // Three 7-byte probes, each before its op's code.
  ASSERT_EQ(x.c.code.length, 4u + 7 * 5 + 3 * x64::kProbeBytes);
  const uint8_t probe[] = {0xC6, 0x05, 0, 0, 0, 0, 0x01};
  const uint32_t probe_at[] = {4, 4 + 7 + 5 + 5, 4 + 7 + 5 + 5 + 7 + 5 + 5 + 5};
  for (uint32_t at : probe_at) EXPECT_EQ(std::memcmp(x.c.code.region.base + at, probe, sizeof probe), 0) << at;
  // One coverage relocation per probe: its disp32 and the probe index.
  ASSERT_EQ(x.c.relocs.length, 3u);
  for (uint32_t k = 0; k < 3; k++) {
    const native::CodeReloc* r = mem::at<native::CodeReloc>(x.c.relocs, k);
    EXPECT_EQ(r->kind, static_cast<uint32_t>(native::CodeRelocKind::Cov));
    EXPECT_EQ(r->offset, probe_at[k] + 2);
    EXPECT_EQ(r->target, k);
  }
}

TEST(Marks, MapOnlyRecordsProbesWithoutCode) {
  Ctx x(false, kMapOnly);
  run(&x);
  EXPECT_EQ(u32s(x.c.probe_flags), (std::vector<uint32_t>{0, 1, 1}));
  EXPECT_EQ(u32s(x.c.probe_points).size(), 10u);
  EXPECT_EQ(x.c.code.length, 4u + 7 * 5);
  EXPECT_EQ(x.c.relocs.length, 0u);
}

TEST(Marks, StackProbeShiftMovesMarksAfterThePrologue) {
  Ctx x(true, kNoCoverage);
  const uint32_t table[] = {0, 1, 10, 2, 11, 3, 40, kMarkNoteBit | 4};
  for (uint32_t v : table) ASSERT_TRUE(mem::buffer_push_u32(&x.c.code_line_marks, v));
  native::shift_code_lines(&x.c, x64::kPrologueBytes, x64::kStackProbeGrowth);
  EXPECT_EQ(u32s(x.c.code_line_marks), (std::vector<uint32_t>{0, 1, 10, 2, 39, 3, 68, kMarkNoteBit | 4}));
  // Without --listing-marks the table is not touched.
  Ctx off(false, kNoCoverage);
  ASSERT_TRUE(mem::buffer_push_u32(&off.c.code_line_marks, 20));
  ASSERT_TRUE(mem::buffer_push_u32(&off.c.code_line_marks, 1));
  native::shift_code_lines(&off.c, 11, 28);
  EXPECT_EQ(u32s(off.c.code_line_marks)[0], 20u);
}

}  // namespace
}  // namespace x64_marks_test
