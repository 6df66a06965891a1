// Kept bodies: a body checked with inlining on and restored into another
// context must be exactly what that context's own check leaves (ops byte
// for byte, variables, constants, labels, constant data, optimiser counts),
// and bodies whose check depends on the context must not be restored. A
// body whose check interned types brings them along: the restore interns
// them again, to the same ids. Bodies kept for a while only are held while
// the most recent records fill the cache's two halves, and no longer. A
// view of a kept body shows what a restore would leave, while it is held.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "check/body_cache.h"
#include "check/fn_ctx.h"
#include "check/stmt.h"
#include "program.h"
#include "sema/types.h"

namespace check_body_cache_test {
namespace {

const char* const kProgram =
    "i64 sq(i64 x) { ret x * x; }\n"
    "i64 folded() { ret sq(4) + sq(i64(5)); }\n"
    "i64 many(i64 a) { ret sq(1) + sq(a) + sq(2) + sq(3) + sq(a) + sq(4) + sq(5) + sq(6) + sq(7); }\n"
    "i64 after_locals(i64 a) { i64 b = a; i64 c = a; ret sq(1) + sq(2) + sq(3); }\n"
    "i64 in_the_tail(i64 a) { i64 b = a; i64 c = a; i64 d = a; ret sq(1); }\n"
    "u64 count_of([]u8 t) { ret u64(t.len); }\n"
    "u64 text_len() { ret count_of(\"kept with its data\"); }\n"
    "i64 branches(i64 a, wr i64 b) {\n"
    "  i64 s = 0;\n"
    "  for i in 0..a { if i % 3 == 0 { s += i; } else { b = b + 1; } }\n"
    "  ret s + b;\n"
    "}\n"
    "u64 through_pointer() { u64 v = 7; *u64 p = &v; *p = 9; ret v; }\n";

// What a check leaves in a context, as plain values to compare.
struct Snapshot {
  std::vector<uint8_t> ops;
  std::vector<uint8_t> vars;
  std::vector<uint64_t> consts;
  std::vector<uint8_t> data;
  uint64_t param_ops;
  uint32_t labels;
  uint32_t float_uses;
  uint32_t width_uses;
  uint32_t simplify_work;
  uint32_t vector_ops;
  uint32_t ctfe_candidates;
  // The types the check interned past the frozen base: kind, a, b each.
  std::vector<uint32_t> types;
};

Snapshot snapshot(const check::FnCtx* c) {
  const check::IrFunc* f = c->ir;
  Snapshot s{};
  const uint8_t* ops = reinterpret_cast<const uint8_t*>(f->ops);
  s.ops.assign(ops, ops + f->count * sizeof(check::IrOp));
  const uint8_t* vars = f->vars.region.base;
  s.vars.assign(vars, vars + check::ir_var_count(f) * sizeof(check::IrVar));
  for (uint32_t i = 0; i < check::ir_const_count(f); i++) s.consts.push_back(check::ir_const_at(f, i));
  s.data.assign(c->const_data.region.base, c->const_data.region.base + c->const_data.length);
  s.param_ops = f->param_ops;
  s.labels = f->labels;
  s.float_uses = f->float_uses;
  s.width_uses = f->width_uses;
  s.simplify_work = c->simplify_work;
  s.vector_ops = c->vector_ops;
  s.ctfe_candidates = c->ctfe_candidates;
  const sema::CompileState* st = c->st;
  for (uint64_t id = st->types.base_count; id < st->types.count; id++) {
    sema::TypeId t = static_cast<sema::TypeId>(id);
    s.types.push_back(static_cast<uint32_t>(sema::type_kind(st, t)));
    s.types.push_back(sema::type_a(st, t));
    s.types.push_back(sema::type_b(st, t));
  }
  return s;
}

bool same(const Snapshot& a, const Snapshot& b) {
  return a.ops == b.ops && a.vars == b.vars && a.consts == b.consts && a.data == b.data &&
         a.param_ops == b.param_ops && a.labels == b.labels && a.float_uses == b.float_uses &&
         a.width_uses == b.width_uses && a.simplify_work == b.simplify_work && a.vector_ops == b.vector_ops &&
         a.ctfe_candidates == b.ctfe_candidates && a.types == b.types;
}

// A context on its own private copy of the program's state.
struct Context {
  sema::CompileState copy;
  check::FnCtx ctx;
  bool made = false;
  Context(sema::CompileState* st, uint8_t opt_level, uint8_t inlining) {
    check::private_state_copy(&copy, st);
    copy.options.opt_level = opt_level;
    copy.options.inlining = inlining;
    made = check::fn_ctx_init(&ctx, &copy);
  }
  ~Context() {
    if (made) check::fn_ctx_free(&ctx);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

struct Row {
  const char* function;
  // Whether the body is kept and restored; else restore must refuse it.
  bool kept;
  // Whether the loop's check marks calls for compile-time evaluation.
  bool marked;
};

TEST(BodyCache, ARestoredBodyIsWhatTheContextsOwnCheckLeaves) {
  test_support::Program program;
  ASSERT_TRUE(program.collect(kProgram)) << program.messages_text();
  sema::CompileState* st = program.st();
  st->options.opt_level = 1;
  st->options.inlining = 1;
  st->options.ctfe = 1;
  // The compile loop's context, the inliner's (-O1, inlining off) and the
  // evaluator's (-O0).
  Context loop(st, 1, 1);
  Context inliner(st, 1, 0);
  Context evaluator(st, 0, 0);
  ASSERT_TRUE(loop.made && inliner.made && evaluator.made);
  check::BodyCache cache;
  check::body_cache_init(&cache);
  const Row rows[] = {
      {"sq", true, false},
      {"folded", true, true},
      // Marked calls at each position of the clearing walk's steps of four
      // (folded and many: the second to fourth; after_locals: the first and
      // second) and past the last step (in_the_tail).
      {"many", true, true},
      {"after_locals", true, true},
      {"in_the_tail", true, true},
      {"text_len", true, false},
      {"branches", true, false},
      // Its check interns the pointer type, which the record carries.
      {"through_pointer", true, false},
  };
  for (const Row& row : rows) {
    uint32_t fn = program.row(row.function);
    ASSERT_TRUE(check::check_function(&loop.ctx, fn)) << row.function;
    Snapshot marked = snapshot(&loop.ctx);
    check::body_cache_keep(&cache, &loop.ctx);
    for (Context* other : {&inliner, &evaluator}) {
      ASSERT_TRUE(check::check_function(&other->ctx, fn)) << row.function;
      Snapshot own = snapshot(&other->ctx);
      ASSERT_EQ(other->ctx.frame_var_known, 1) << row.function;
      uint64_t own_words = other->ctx.frame_var_most;
      // Something else first, so the restore cannot pass on leftovers.
      ASSERT_TRUE(check::check_function(&other->ctx, program.row("sq")));
      // The view shows what a restore leaves: ops, labels, interned types,
      // variables, constants, constant data and counts.
      check::KeptOps view{};
      ASSERT_EQ(check::body_cache_view(&cache, fn, &view), row.kept) << row.function;
      if (row.kept) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(view.ops);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + view.count * sizeof(check::IrOp)), own.ops) << row.function;
        EXPECT_EQ(view.labels, own.labels) << row.function;
        EXPECT_EQ(uint64_t{view.types} * 3, own.types.size()) << row.function;
        const uint8_t* vars = reinterpret_cast<const uint8_t*>(view.vars);
        EXPECT_EQ(std::vector<uint8_t>(vars, vars + view.var_count * sizeof(check::IrVar)), own.vars) << row.function;
        EXPECT_EQ(std::vector<uint64_t>(view.consts, view.consts + view.const_count), own.consts) << row.function;
        EXPECT_EQ(std::vector<uint8_t>(view.data, view.data + view.data_bytes), own.data) << row.function;
        EXPECT_EQ(view.param_ops, own.param_ops) << row.function;
        EXPECT_EQ(view.width_uses, own.width_uses) << row.function;
        EXPECT_EQ(view.vector_ops, own.vector_ops) << row.function;
      }
      bool restored = check::body_cache_restore(&cache, &other->ctx, fn);
      EXPECT_EQ(restored, row.kept) << row.function;
      if (!restored) continue;
      EXPECT_TRUE(same(snapshot(&other->ctx), own)) << row.function;
      EXPECT_EQ(other->ctx.fn, fn);
      // The checker did not append these ops, so it cannot say what they hold.
      EXPECT_EQ(other->ctx.ineligible_ops, check::kIneligibleUnknown) << row.function;
      // The checker counted the variable words of the ops it emitted, not of
      // the ops restored: a count still marked known must be the body's own.
      if (other->ctx.frame_var_known != 0) {
        EXPECT_EQ(other->ctx.frame_var_most, own_words) << row.function;
      }
      if (std::string(row.function) == "text_len") {
        EXPECT_FALSE(own.data.empty());
      }
      if (std::string(row.function) == "through_pointer") {
        EXPECT_FALSE(own.types.empty());
      }
      if (row.marked) {
        // The loop's own IR carries the evaluation marks the restore drops.
        EXPECT_NE(marked.ctfe_candidates, 0u);
        EXPECT_FALSE(same(marked, own));
      }
    }
  }
  // A function the loop never kept.
  EXPECT_FALSE(check::body_cache_restore(&cache, &inliner.ctx, program.row("count_of")));
  check::KeptOps none{};
  EXPECT_FALSE(check::body_cache_view(&cache, program.row("count_of"), &none));
  check::body_cache_free(&cache);
}

// Where the call graph is built, a body that no body calls by name is
// kept neither whole nor for a while: only a call reaches a kept body.
TEST(BodyCache, ABodyNoBodyCallsIsNotKept) {
  struct Case {
    const char* function;
    bool kept;
  };
  test_support::Program program;
  program.st()->options.report_ends = 1;
  ASSERT_TRUE(program.collect(kProgram)) << program.messages_text();
  sema::CompileState* st = program.st();
  Context loop(st, 1, 1);
  ASSERT_TRUE(loop.made);
  const Case cases[] = {{"sq", true}, {"count_of", true}, {"folded", false}, {"branches", false}};
  for (bool recent : {false, true}) {
    check::BodyCache cache;
    check::body_cache_init(&cache);
    for (const Case& k : cases) {
      ASSERT_TRUE(check::check_function(&loop.ctx, program.row(k.function))) << k.function;
      if (recent) {
        check::body_cache_keep_recent(&cache, &loop.ctx);
      } else {
        check::body_cache_keep(&cache, &loop.ctx);
      }
    }
    for (const Case& k : cases) {
      check::KeptOps view{};
      EXPECT_EQ(check::body_cache_view(&cache, program.row(k.function), &view), k.kept) << k.function << recent;
    }
    check::body_cache_free(&cache);
  }
}

TEST(BodyCache, RecentBodiesAreHeldUntilTheNewerOnesFillBothHalves) {
  test_support::Program program;
  ASSERT_TRUE(program.collect(kProgram)) << program.messages_text();
  sema::CompileState* st = program.st();
  Context loop(st, 1, 1);
  Context evaluator(st, 0, 0);
  ASSERT_TRUE(loop.made && evaluator.made);
  check::BodyCache cache;
  check::body_cache_init(&cache);
  uint32_t first = program.row("sq"), later = program.row("branches");
  ASSERT_TRUE(check::check_function(&evaluator.ctx, later));
  Snapshot own = snapshot(&evaluator.ctx);
  ASSERT_TRUE(check::check_function(&loop.ctx, first));
  check::body_cache_keep_recent(&cache, &loop.ctx);
  EXPECT_TRUE(check::body_cache_restore(&cache, &evaluator.ctx, first));
  // The later body, kept again and again: each record is newer.
  ASSERT_TRUE(check::check_function(&loop.ctx, later));
  uint64_t keeps = 0;
  bool first_held = true;
  while (first_held && keeps < 1000000) {
    check::body_cache_keep_recent(&cache, &loop.ctx);
    keeps++;
    first_held = check::body_cache_restore(&cache, &evaluator.ctx, first);
    check::KeptOps view{};
    EXPECT_EQ(check::body_cache_view(&cache, first, &view), first_held) << keeps;
    if (keeps <= 16) {
      EXPECT_TRUE(first_held) << "forgotten after " << keeps << " newer records";
    }
  }
  EXPECT_FALSE(first_held);
  // At least a half's worth of newer records came first.
  EXPECT_GT(keeps * sizeof(check::IrOp), check::kBodyCacheRecentBytes / 64);
  ASSERT_TRUE(check::body_cache_restore(&cache, &evaluator.ctx, later));
  EXPECT_TRUE(same(snapshot(&evaluator.ctx), own));
  check::body_cache_free(&cache);
}

}  // namespace
}  // namespace check_body_cache_test
