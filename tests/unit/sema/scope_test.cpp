// Local scope tables: lookups through the hash index must answer exactly as
// a newest-first linear scan, whatever the sequence of pushes, lookups and
// block ends.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sema/compile_state.h"
#include "sema/scope.h"

namespace sema_scope_test {
namespace {

using namespace sema;

// One source file whose tokens are the given names, separated by blanks.
// Token i has the text names[i].
struct NameFile {
  std::string text;
  std::vector<uint32_t> starts, ends;
  front::SourceFile file = {};
  sema::CompileState st = {};

  explicit NameFile(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      starts.push_back(static_cast<uint32_t>(text.size()));
      text += n;
      ends.push_back(static_cast<uint32_t>(text.size()));
      text += ' ';
    }
    file.text = mem::Bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    file.tokens.starts = starts.data();
    file.tokens.ends = ends.data();
    file.tokens.count = starts.size();
    st.file_view.ptr = &file;
    st.file_view.len = 1;
    st.file_count = 1;
  }

  mem::Bytes name(uint32_t token) const {
    return mem::Bytes{reinterpret_cast<const uint8_t*>(text.data()) + starts[token],
                      ends[token] - starts[token]};
  }
};

struct Scopes {
  ScopeTables t = {};
  Scopes() { EXPECT_TRUE(scope_tables_init(&t)); }
  ~Scopes() { scope_tables_free(&t); }
};

LocalSym sym(uint32_t token) {
  LocalSym s = {};
  s.name = token;
  s.out_slot = -1;
  return s;
}

LocalConst konst(uint32_t token) {
  LocalConst c = {};
  c.name = token;
  return c;
}

// The answer the index must reproduce.
int32_t reference_find(const NameFile& f, const std::vector<uint32_t>& stack, mem::Bytes name) {
  for (size_t i = stack.size(); i-- > 0;) {
    if (mem::eq(f.name(stack[i]), name)) return static_cast<int32_t>(i);
  }
  return -1;
}

std::vector<std::string> numbered(const char* prefix, int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; i++) v.push_back(prefix + std::to_string(i));
  return v;
}

TEST(ScopeTables, EmptyStacksFindNothing) {
  NameFile f({"x"});
  Scopes s;
  EXPECT_EQ(find_local(&f.st, &s.t, 0, f.name(0)), -1);
  EXPECT_EQ(find_local_const(&f.st, &s.t, 0, f.name(0)), -1);
}

TEST(ScopeTables, IndexIsBuiltOnlyAboveSixteenEntries) {
  NameFile f(numbered("v", 17));
  Scopes s;
  for (uint32_t i = 0; i < 16; i++) ASSERT_TRUE(scope_push_local(&f.st, &s.t, sym(i)));
  for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(find_local(&f.st, &s.t, 0, f.name(i)), int32_t(i));
  EXPECT_EQ(s.t.local_index.indexed, 0u);
  ASSERT_TRUE(scope_push_local(&f.st, &s.t, sym(16)));
  for (uint32_t i = 0; i < 17; i++) EXPECT_EQ(find_local(&f.st, &s.t, 0, f.name(i)), int32_t(i));
  EXPECT_EQ(s.t.local_index.indexed, 17u);
  EXPECT_EQ(find_local(&f.st, &s.t, 0, mem::lit("v17")), -1);
  EXPECT_EQ(find_local(&f.st, &s.t, 0, mem::lit("v")), -1);
  EXPECT_FALSE(f.st.out_of_memory);
}

TEST(ScopeTables, InnerDeclarationHidesOuterUntilTheBlockEnds) {
  // Tokens 0..19 are fillers, 20 and 21 are both named x.
  std::vector<std::string> names = numbered("f", 20);
  names.push_back("x");
  names.push_back("x");
  NameFile f(names);
  for (uint32_t fillers : {0u, 20u}) {
    Scopes s;
    for (uint32_t i = 0; i < fillers; i++) ASSERT_TRUE(scope_push_local(&f.st, &s.t, sym(i)));
    ASSERT_TRUE(scope_push_local(&f.st, &s.t, sym(20)));
    int32_t outer = static_cast<int32_t>(s.t.locals.length) - 1;
    uint64_t block = s.t.locals.length;
    ASSERT_TRUE(scope_push_local(&f.st, &s.t, sym(21)));
    EXPECT_EQ(find_local(&f.st, &s.t, 0, mem::lit("x")), outer + 1) << fillers;
    s.t.locals.length = block;
    EXPECT_EQ(find_local(&f.st, &s.t, 0, mem::lit("x")), outer) << fillers;
  }
}

TEST(ScopeTables, NamesOfAnEndedBlockAreGoneAfterTheNextBlock) {
  std::vector<std::string> names = numbered("a", 20);
  for (const std::string& n : numbered("b", 20)) names.push_back(n);
  NameFile f(names);
  Scopes s;
  for (uint32_t i = 0; i < 20; i++) ASSERT_TRUE(scope_push_local(&f.st, &s.t, sym(i)));
  EXPECT_EQ(find_local(&f.st, &s.t, 0, f.name(5)), 5);
  EXPECT_EQ(s.t.local_index.indexed, 20u);
  s.t.locals.length = 0;
  for (uint32_t i = 20; i < 40; i++) ASSERT_TRUE(scope_push_local(&f.st, &s.t, sym(i)));
  for (uint32_t i = 0; i < 20; i++) EXPECT_EQ(find_local(&f.st, &s.t, 0, f.name(i)), -1) << i;
  for (uint32_t i = 20; i < 40; i++) EXPECT_EQ(find_local(&f.st, &s.t, 0, f.name(i)), int32_t(i - 20));
}

TEST(ScopeTables, BucketsDoubleAndChainsStayNewestFirst) {
  // 33 entries over 8 names: every name repeats, so each chain holds
  // several entries of one name and the newest must win after re-bucketing.
  std::vector<std::string> names;
  for (int i = 0; i < 33; i++) names.push_back("n" + std::to_string(i % 8));
  NameFile f(names);
  Scopes s;
  for (uint32_t i = 0; i < 32; i++) ASSERT_TRUE(scope_push_local(&f.st, &s.t, sym(i)));
  EXPECT_EQ(find_local(&f.st, &s.t, 0, mem::lit("n0")), 24);
  EXPECT_EQ(s.t.local_index.buckets.length, 64u);
  ASSERT_TRUE(scope_push_local(&f.st, &s.t, sym(32)));
  EXPECT_EQ(find_local(&f.st, &s.t, 0, mem::lit("n0")), 32);
  EXPECT_EQ(s.t.local_index.buckets.length, 128u);
  EXPECT_EQ(s.t.local_index.mask, 127u);
  for (int k = 1; k < 8; k++) {
    std::string n = "n" + std::to_string(k);
    EXPECT_EQ(find_local(&f.st, &s.t, 0, mem::Bytes{reinterpret_cast<const uint8_t*>(n.data()), n.size()}),
              24 + k);
  }
  // Cutting back below an old duplicate restores the older entry.
  s.t.locals.length = 20;
  EXPECT_EQ(find_local(&f.st, &s.t, 0, mem::lit("n0")), 16);
}

TEST(ScopeTables, VariablesAndConstantsLiveInSeparateStacks) {
  NameFile f({"k", "k"});
  Scopes s;
  ASSERT_TRUE(scope_push_local(&f.st, &s.t, sym(0)));
  EXPECT_EQ(find_local_const(&f.st, &s.t, 0, mem::lit("k")), -1);
  ASSERT_TRUE(scope_push_const(&f.st, &s.t, konst(1)));
  EXPECT_EQ(find_local_const(&f.st, &s.t, 0, mem::lit("k")), 0);
  EXPECT_EQ(local_const_at(&s.t, 0)->name, 1u);
  EXPECT_EQ(find_local(&f.st, &s.t, 0, mem::lit("k")), 0);
  EXPECT_EQ(local_at(&s.t, 0)->name, 0u);
}

// Random blocks, pushes and lookups on both stacks, each checked against a
// linear scan. Heights pass 16, 32 and 64 many times, and blocks end both
// before and after lookups, so stale index entries are trimmed on both the
// push path and the lookup path.
TEST(ScopeTables, RandomSequencesAgreeWithLinearScan) {
  const int kNames = 48;
  std::vector<std::string> names;
  // Each name appears as several tokens, so shadowing is common.
  for (int copy = 0; copy < 4; copy++) {
    for (int i = 0; i < kNames; i++) names.push_back("name" + std::to_string(i));
  }
  // Names that are never declared, to probe misses.
  for (int i = 0; i < 8; i++) names.push_back("absent" + std::to_string(i));
  NameFile f(names);
  const uint32_t declared_tokens = 4 * kNames;

  for (uint32_t seed = 1; seed <= 40; seed++) {
    std::mt19937 rng(seed);
    Scopes s;
    std::vector<uint32_t> ref_locals, ref_consts;
    std::vector<std::pair<size_t, size_t>> blocks;
    for (int step = 0; step < 3000; step++) {
      uint32_t r = rng() % 100;
      if (r < 35) {
        uint32_t tok = rng() % declared_tokens;
        if (rng() % 4 == 0) {
          ASSERT_TRUE(scope_push_const(&f.st, &s.t, konst(tok)));
          ref_consts.push_back(tok);
        } else {
          ASSERT_TRUE(scope_push_local(&f.st, &s.t, sym(tok)));
          ref_locals.push_back(tok);
        }
      } else if (r < 80) {
        uint32_t tok = rng() % names.size();
        mem::Bytes n = f.name(tok);
        ASSERT_EQ(find_local(&f.st, &s.t, 0, n), reference_find(f, ref_locals, n))
            << "seed " << seed << " step " << step;
        ASSERT_EQ(find_local_const(&f.st, &s.t, 0, n), reference_find(f, ref_consts, n))
            << "seed " << seed << " step " << step;
      } else if (r < 90 || ref_locals.size() > 120) {
        if (blocks.empty()) continue;
        ref_locals.resize(blocks.back().first);
        ref_consts.resize(blocks.back().second);
        s.t.locals.length = blocks.back().first;
        s.t.local_consts.length = blocks.back().second;
        blocks.pop_back();
      } else {
        blocks.emplace_back(ref_locals.size(), ref_consts.size());
      }
      ASSERT_EQ(s.t.locals.length, ref_locals.size());
      ASSERT_LE(2 * s.t.local_index.indexed, s.t.local_index.buckets.length);
    }
    EXPECT_FALSE(f.st.out_of_memory);
  }
}

TEST(ScopeTables, TrimRestoresTheHeadsTheInsertionsReplaced) {
  NameFile f(numbered("t", 40));
  Scopes s;
  for (uint32_t i = 0; i < 40; i++) ASSERT_TRUE(scope_push_local(&f.st, &s.t, sym(i)));
  ASSERT_TRUE(scope_index_build(&f.st, 0, &s.t.locals, sizeof(LocalSym), &s.t.local_index, 40));
  scope_trim_locals(&s.t, 25);
  EXPECT_EQ(s.t.local_index.indexed, 25u);
  const uint32_t* heads = reinterpret_cast<const uint32_t*>(s.t.local_index.buckets.region.base);
  // No bucket may point at an entry that has left the index.
  for (uint64_t b = 0; b < s.t.local_index.buckets.length; b++) EXPECT_LE(heads[b], 25u) << b;
  // A mark at or above the indexed count changes nothing.
  scope_trim_locals(&s.t, 30);
  EXPECT_EQ(s.t.local_index.indexed, 25u);
}

}  // namespace
}  // namespace sema_scope_test
