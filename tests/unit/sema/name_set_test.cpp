// The hashed duplicate checks of member lists: the name set itself against a
// plain map, and the field, variant and parameter checks of whole programs,
// which must report the same messages in the same order however long the
// list and however the duplicates are spread.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "program.h"
#include "sema/compile_state.h"
#include "sema/name_set.h"

namespace sema_name_set_test {
namespace {

using test_support::Program;

// A source file whose tokens are the given names, separated by blanks.
struct NameFile {
  std::string text;
  std::vector<uint32_t> starts;
  std::vector<uint32_t> ends;
  front::SourceFile file{};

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
    file.tokens.count = names.size();
  }
};

// Adds every name in order and checks each answer against a map of first
// occurrences.
void expect_like_map(const std::vector<std::string>& names, const std::string& what) {
  NameFile f(names);
  sema::NameSet set;
  ASSERT_TRUE(sema::name_set_init(&set, &f.file, names.size())) << what;
  std::map<std::string, uint32_t> first;
  for (uint32_t t = 0; t < names.size(); t++) {
    auto it = first.find(names[t]);
    front::TokenIndex want = it == first.end() ? front::kNoToken : it->second;
    if (it == first.end()) first.emplace(names[t], t);
    ASSERT_EQ(sema::name_set_add(&set, t), want) << what << ": token " << t << " `" << names[t] << "`";
  }
  sema::name_set_release(&set);
}

TEST(NameSet, AnswersLikeAMapAcrossSizes) {
  std::mt19937 rng(17);
  // Around the in-record limit and well above it, with few and many repeats.
  for (uint32_t n : {0u, 1u, 2u, 31u, 32u, 33u, 64u, 65u, 500u, 20000u}) {
    for (uint32_t distinct : {1u, 3u, n / 2 + 1, n + 1}) {
      std::vector<std::string> names;
      for (uint32_t i = 0; i < n; i++) names.push_back("n" + std::to_string(rng() % distinct));
      expect_like_map(names, std::to_string(n) + " names of " + std::to_string(distinct));
    }
  }
}

TEST(NameSet, NamesThatDifferLittle) {
  // Equal prefixes and lengths that differ only past the first word, a name
  // and its prefixes, one-byte names: none may be taken for another.
  std::vector<std::string> names;
  for (int i = 0; i < 40; i++) {
    names.push_back("abcdefgh" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i / 26));
    names.push_back(std::string(static_cast<size_t>(i % 17 + 1), 'x'));
    names.push_back(std::string(1, static_cast<char>('A' + i % 26)));
  }
  names.push_back("abcdefgha0");
  names.push_back("xxxxxxxxxxxxxxxxx");
  expect_like_map(names, "close names");
}

struct Case {
  const char* name;
  std::string source;
  std::string messages;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Program p;
    ASSERT_TRUE(p.collect(c.source)) << c.name;
    EXPECT_EQ(p.messages_text(), c.messages) << c.name << "\n" << c.source;
  }
}

// A member list written one member a line, from line 2 on (column of the
// name given by the caller's format).
std::string lines(const std::vector<std::string>& members, const std::string& before, const std::string& after) {
  std::string s;
  for (const std::string& m : members) s += before + m + after + "\n";
  return s;
}

// Names m0, m1, ...; every member listed in `repeat` as (position, earlier
// position) takes the earlier one's name.
std::vector<std::string> wide_names(uint32_t n, const std::map<uint32_t, uint32_t>& repeat) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < n; i++) {
    auto it = repeat.find(i);
    names.push_back(it == repeat.end() ? "m" + std::to_string(i) : names[it->second]);
  }
  return names;
}

TEST(Duplicates, RecordFieldsStopAtTheFirstRepeat) {
  std::vector<std::string> wide = wide_names(300, {{150, 10}, {200, 20}, {250, 10}});
  expect_cases({
      {"one name many times", "rec R { u8 a; u8 a; u8 a; u8 a; }\n", "1:18: field `a` is declared twice in `R`\n"},
      {"interleaved names", "rec R { u8 a; u8 b; u8 c; u8 b; u8 a; }\n", "1:30: field `b` is declared twice in `R`\n"},
      {"each record on its own",
       "rec R { u8 a; u8 b; }\nrec S { u8 a; u8 b; u8 a; }\nrec T { u8 b; u8 b; }\n",
       "2:24: field `a` is declared twice in `S`\n3:18: field `b` is declared twice in `T`\n"},
      {"wide record", "rec W {\n" + lines(wide, "  u8 ", ";") + "}\n",
       "152:6: field `m10` is declared twice in `W`\n"},
  });
}

TEST(Duplicates, EnumVariantsReportEveryRepeat) {
  // Interleaved repeats of several names, and one name repeated many times.
  std::vector<std::string> wide = wide_names(400, {{100, 3}, {101, 4}, {102, 3}, {300, 299}, {301, 299}, {399, 0}});
  std::string wide_messages;
  std::set<std::string> seen;
  for (size_t i = 0; i < wide.size(); i++) {
    if (!seen.insert(wide[i]).second) {
      wide_messages += std::to_string(i + 2) + ":3: variant `" + wide[i] + "` is declared twice in `W`\n";
    }
  }
  expect_cases({
      {"one name many times", "enum E { a, a, b, a, a }\n",
       "1:13: variant `a` is declared twice in `E`\n1:19: variant `a` is declared twice in `E`\n"
       "1:22: variant `a` is declared twice in `E`\n"},
      {"interleaved names", "enum E { a, b, c, b, a, c, b }\n",
       "1:19: variant `b` is declared twice in `E`\n1:22: variant `a` is declared twice in `E`\n"
       "1:25: variant `c` is declared twice in `E`\n1:28: variant `b` is declared twice in `E`\n"},
      {"wide enum", "enum W {\n" + lines(wide, "  ", ",") + "}\n", wide_messages},
  });
  EXPECT_EQ(std::count(wide_messages.begin(), wide_messages.end(), '\n'), 6);
}

TEST(Duplicates, EnumKeepsTheFirstOfEachName) {
  Program p;
  ASSERT_TRUE(p.collect("enum E { a, b, a, c, b, d }\n"));
  const sema::CompileState* st = p.st_const();
  uint32_t row = p.row("E");
  ASSERT_EQ(st->decls.enums.variant_count[row], 4u);
  std::string kept;
  for (uint32_t i = 0; i < 4; i++) {
    uint32_t tok = st->decls.enums.variants[st->decls.enums.first_variant[row] + i];
    kept += test_support::str(front::module_token_text(st, 0, tok)) + " ";
  }
  EXPECT_EQ(kept, "a b c d ");
}

TEST(Duplicates, ParametersStopAtTheFirstRepeat) {
  std::vector<std::string> wide = wide_names(200, {{120, 7}, {150, 7}, {180, 9}});
  std::string params;
  for (size_t i = 0; i < wide.size(); i++) params += (i ? ", u8 " : "u8 ") + wide[i];
  expect_cases({
      {"one name many times", "nul f(i32 a, i32 a, i32 a) { }\n", "1:1: parameter `a` is declared twice\n"},
      {"interleaved names", "nul f(i32 a, i32 b, i32 b, i32 a) { }\nnul g(u8 x, u8 y, u8 x) { }\n",
       "1:1: parameter `b` is declared twice\n2:1: parameter `x` is declared twice\n"},
      {"wide list", "nul f(" + params + ") { }\n", "1:1: parameter `m7` is declared twice\n"},
  });
}

}  // namespace
}  // namespace sema_name_set_test
