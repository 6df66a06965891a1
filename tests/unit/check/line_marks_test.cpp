// Line marks and coverage points as the checker notes them, and the
// position map of the IR passes.
#include "check/line_marks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace check_line_marks_test {
namespace {

using check::kMarkNoteBit;

// A context with just what the notes touch: the state's options and flag,
// the IR's op count and the mark tables (empty Buffers grow on demand).
struct Ctx {
  std::unique_ptr<sema::CompileState> st{new sema::CompileState};
  check::FnCtx c{};
  check::IrFunc ir{};
  Ctx(bool listing, bool instrumented) {
    std::memset(static_cast<void*>(st.get()), 0, sizeof *st);
    st->options.listing_marks = listing ? 1 : 0;
    st->options.coverage = instrumented ? 1 : 0;
    c.st = st.get();
    c.ir = &ir;
    ir.count = 1;
    c.coverage = instrumented ? 1 : 0;
    c.line_marks = listing || instrumented ? 1 : 0;
  }
  ~Ctx() {
    mem::buffer_release(&c.ir_line_marks);
    mem::buffer_release(&c.coverage_points);
    mem::buffer_release(&c.line_map);
  }
};

std::vector<uint32_t> u32s(const mem::Buffer& b) {
  mem::U32s v = mem::buffer_u32s(&b);
  return std::vector<uint32_t>(v.ptr, v.ptr + v.len);
}

TEST(LinePairs, SameKeyReplacesOnlyBetweenSourcePositions) {
  mem::Buffer list{};
  ASSERT_TRUE(check::line_pairs_append(&list, 0, 7));
  // Two statements with no IR between them: one mark, the second's.
  ASSERT_TRUE(check::line_pairs_append(&list, 4, 10));
  ASSERT_TRUE(check::line_pairs_append(&list, 4, 12));
  // A note reference is never merged, in either direction.
  ASSERT_TRUE(check::line_pairs_append(&list, 4, kMarkNoteBit | 3));
  ASSERT_TRUE(check::line_pairs_append(&list, 4, 13));
  ASSERT_TRUE(check::line_pairs_append(&list, 9, 20));
  EXPECT_EQ(u32s(list), (std::vector<uint32_t>{0, 7, 4, 12, 4, kMarkNoteBit | 3, 4, 13, 9, 20}));
  mem::buffer_release(&list);
}

TEST(LineNotes, StatementsMarkTheNextOpAndInstrumentedFunctionsGetPoints) {
  Ctx x(true, true);
  check::note_function_line(&x.c, 2);
  x.ir.count = 5;
  check::note_statement_line(&x.c, 8);
  check::note_statement_line(&x.c, 11);
  x.ir.count = 9;
  check::note_statement_line(&x.c, 15);
  EXPECT_EQ(u32s(x.c.ir_line_marks), (std::vector<uint32_t>{0, 2, 5, 11, 9, 15}));
  // Coverage keeps every point, merged or not; kind 0 is the entry.
  EXPECT_EQ(u32s(x.c.coverage_points), (std::vector<uint32_t>{0, 2, 0, 5, 8, 1, 5, 11, 1, 9, 15, 1}));
  EXPECT_FALSE(x.st->out_of_memory);

  // Coverage alone notes no marks; listing alone no points.
  Ctx cov(false, true);
  check::note_function_line(&cov.c, 2);
  check::note_statement_line(&cov.c, 3);
  EXPECT_TRUE(u32s(cov.c.ir_line_marks).empty());
  EXPECT_EQ(u32s(cov.c.coverage_points).size(), 6u);
  Ctx listing(true, false);
  check::note_statement_line(&listing.c, 3);
  EXPECT_EQ(u32s(listing.c.ir_line_marks), (std::vector<uint32_t>{1, 3}));
  EXPECT_TRUE(u32s(listing.c.coverage_points).empty());
}

TEST(LineNotes, InsertedNoteLandsAfterEveryMarkUpToItsPosition) {
  Ctx x(true, false);
  for (uint32_t p : {0u, 3u, 5u, 5u, 6u, 9u}) {
    x.ir.count = p;
    // Distinct keys except the repeated 5, whose second mark replaces.
    check::note_statement_line(&x.c, 100 + p);
  }
  check::insert_ir_line(&x.c, 5, kMarkNoteBit | 40);
  EXPECT_EQ(u32s(x.c.ir_line_marks),
            (std::vector<uint32_t>{0, 100, 3, 103, 5, 105, 5, kMarkNoteBit | 40, 6, 106, 9, 109}));
  // Before everything and after everything.
  check::insert_ir_line(&x.c, 0, kMarkNoteBit | 1);
  check::insert_ir_line(&x.c, 50, kMarkNoteBit | 2);
  std::vector<uint32_t> got = u32s(x.c.ir_line_marks);
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got[2], 0u);
  EXPECT_EQ(got[3], kMarkNoteBit | 1);
  EXPECT_EQ(got[14], 50u);
  EXPECT_EQ(got[15], kMarkNoteBit | 2);
}

// A pass that drops old ops 2 and 3 and keeps the rest: each mark moves to
// the first kept op at or after its old position.
TEST(LineMap, MarksMoveToTheFirstKeptOp) {
  Ctx x(true, false);
  for (uint32_t p : {1u, 2u, 3u, 4u, 6u}) {
    x.ir.count = p;
    check::note_statement_line(&x.c, 10 + p);
  }
  const uint32_t old_count = 6;
  check::line_map_begin(&x.c, old_count);
  uint32_t next_new = 1;
  for (uint32_t i = 1; i < old_count; i++) {
    check::line_map_extend(&x.c, i, next_new);
    bool kept = i != 2 && i != 3;
    if (kept) next_new++;
  }
  check::line_map_extend(&x.c, old_count, next_new);
  EXPECT_EQ(u32s(x.c.line_map), (std::vector<uint32_t>{0, 1, 2, 2, 2, 3, 4}));
  check::line_map_apply(&x.c);
  EXPECT_EQ(u32s(x.c.ir_line_marks), (std::vector<uint32_t>{1, 11, 2, 12, 2, 13, 2, 14, 4, 16}));
  // Extending to a position already covered changes nothing.
  check::line_map_extend(&x.c, 3, 99);
  EXPECT_EQ(u32s(x.c.line_map).size(), 7u);
}

}  // namespace
}  // namespace check_line_marks_test
