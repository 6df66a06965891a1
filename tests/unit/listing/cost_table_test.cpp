/*
 * Checks the listing cost table from its smallest pieces up to the whole embedded text. The first
 * tests fix the name lists, the number each name stands for, the mixed-radix keys built from those
 * numbers, and the word, number and source-list readers. Later tests parse text through parse()
 * and compare the resulting arrays with expectations rebuilt here by rule, so table and rules must
 * change together. The numeric positions of names carry through everything: a key decoded with the
 * wrong radix, or a reordered list, breaks the row comparisons as well as the vocabulary tests.
 */
#include "listing/cost_print.h"
#include "listing/cost_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace listing_cost_table_test {
namespace {

using listing::CostName;
using listing::kNoCostName;

// Borrows the bytes of s without copying, so the string must outlive every use of the result. A
// temporary passed here lives until the end of the full expression, which covers a lookup made in
// the same statement.
mem::Bytes b(const std::string& s) { return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
// Copies the bytes by length, so the text needs no terminating zero and the result stays valid
// after the source is gone.
std::string str(mem::Bytes s) { return std::string(reinterpret_cast<const char*>(s.ptr), s.len); }

// ---------------------------------------------------------------------------
// Vocabularies.

struct Vocabulary {
  // Appears only in failure messages, to tell which list a mismatch belongs to.
  const char* what;
  mem::Bytes (*name)(uint32_t);
  CostName (*index)(mem::Bytes);
  // The position in this vector is the expected index, so the order matters as much as the
  // spelling.
  std::vector<std::string> names;
};

// The lists are written out again here rather than read from the code under test, so a renamed,
// moved or dropped name shows up. Other tests use the same positions as bare numbers: profile 2 is
// a64-neon, op 1 is sub, element 4 is f32 and form 2 is v4. Inserting a name in the middle of a
// list shifts those numbers and the keys made from them.
std::vector<Vocabulary> vocabularies() {
  return {
      {"profile", listing::cost_profile_name, listing::cost_profile_index,
       {"x86-64-v1", "x86-64-v3", "a64-neon", "wasm-simd128", "rv64-rvv", "a64-sve"}},
      {"op", listing::cost_op_name, listing::cost_op_index,
       {"add", "sub", "mul", "fma", "div", "sqrt", "min", "max", "and", "or", "xor", "andn", "neg", "shl", "shr",
        "cmpeq", "cmpgt", "cmp", "blend", "cvt", "widen", "load", "store", "splat", "perm", "movmask", "popcnt",
        "gather", "mload", "mstore", "nanfix", "blendv"}},
      {"element", listing::cost_element_name, listing::cost_element_index, {"i8", "i16", "i32", "i64", "f32", "f64"}},
      {"form", listing::cost_form_name, listing::cost_form_index, {"s", "v2", "v4", "v8", "v16", "v32", "vw"}},
      {"class", listing::cost_class_name, listing::cost_class_index, {"alu", "fp", "div", "shuf", "ld", "st", "br"}},
      {"source", listing::cost_source_name, listing::cost_source_index,
       {"I", "M", "U", "F", "N", "L", "B", "pending-v2", "pending-v3", "pending-target", "pending-hw"}},
      {"sequence", listing::cost_seq_name, listing::cost_seq_index,
       {"select", "hsum", "deint3", "deint4", "fma", "cvt_u32_f32"}},
  };
}

TEST(CostVocabulary, EveryNameHasItsIndexBothWays) {
  for (const Vocabulary& v : vocabularies()) {
    for (uint32_t i = 0; i < v.names.size(); i++) {
      EXPECT_EQ(str(v.name(i)), v.names[i]) << v.what << " " << i;
      EXPECT_EQ(v.index(b(v.names[i])), i) << v.what << " " << v.names[i];
    }
    // One past the list: the empty text; the empty text: no index.
    EXPECT_EQ(v.name(static_cast<uint32_t>(v.names.size())).len, 0u) << v.what;
    // A value far outside the list must give the empty text too, not just the first one past the
    // end.
    EXPECT_EQ(v.name(0xffff).len, 0u) << v.what;
    EXPECT_EQ(v.index(b("")), kNoCostName) << v.what;
  }
}

// Near misses must not match: another case, a bare prefix such as x86-64, or a trailing space. The
// pair blend (18) and blendv (31) shows that a name which begins another is still told apart. Each
// list also numbers its own words, so fma is 3 as an op but 4 as a sequence, and div is 4 as an op
// but 2 as a class.
TEST(CostVocabulary, LookupsCompareWholeWordsCaseSensitively) {
  const std::vector<std::tuple<CostName (*)(mem::Bytes), std::string, CostName>> cases = {
      {listing::cost_profile_index, "x86-64-v1", 0},
      {listing::cost_profile_index, "a64-sve", 5},
      {listing::cost_profile_index, "X86-64-V1", kNoCostName},
      {listing::cost_profile_index, "A64-SVE", kNoCostName},
      {listing::cost_profile_index, "x86-64", kNoCostName},
      {listing::cost_profile_index, "x86-64-v1 ", kNoCostName},
      {listing::cost_source_index, "pending-hw", 10},
      {listing::cost_source_index, "pending", kNoCostName},
      {listing::cost_source_index, "i", kNoCostName},
      {listing::cost_op_index, "blendv", 31},
      {listing::cost_op_index, "blend", 18},
      {listing::cost_op_index, "fma", 3},
      {listing::cost_seq_index, "fma", 4},
      {listing::cost_class_index, "div", 2},
      {listing::cost_op_index, "div", 4},
      {listing::cost_seq_index, "add", kNoCostName},
      {listing::cost_element_index, "u8", kNoCostName},
  };
  for (const auto& [lookup, text, want] : cases) EXPECT_EQ(lookup(b(text)), want) << text;
}

TEST(CostVocabulary, FixedTablesOfSizesCountsAndClasses) {
  // Sizes follow the element order i8, i16, i32, i64, f32, f64.
  const uint32_t bytes[] = {1, 2, 4, 8, 4, 8};
  for (uint32_t e = 0; e < 6; e++) EXPECT_EQ(listing::cost_element_bytes(e), bytes[e]) << e;
  // Forms s and vw have count 0 because neither names a fixed number of lanes; v2 to v32 give the
  // number in their name.
  const uint32_t counts[] = {0, 2, 4, 8, 16, 32, 0};
  for (uint32_t f = 0; f < 7; f++) EXPECT_EQ(listing::cost_form_count(f), counts[f]) << f;
  for (uint32_t op = 0; op < 32; op++) {
    std::string name = str(listing::cost_op_name(op));
    // Ops not picked out below do not fix a class by themselves. An add can therefore be alu for
    // integers and fp for floats, while div, load or perm imply one class whatever the element.
    CostName want = listing::kAnyCostClass;
    if (name == "div" || name == "sqrt") want = listing::cost_class_index(b("div"));
    if (name == "load") want = listing::cost_class_index(b("ld"));
    if (name == "store") want = listing::cost_class_index(b("st"));
    if (name == "perm" || name == "movmask") want = listing::cost_class_index(b("shuf"));
    EXPECT_EQ(listing::cost_op_class(op), want) << name;
  }
}

// ---------------------------------------------------------------------------
// Keys.

TEST(CostKeys, RowAndSequenceKeysNumberEveryCombinationOnce) {
  std::set<uint32_t> rows;
  std::set<uint32_t> seqs;
  for (uint32_t p = 0; p < 6; p++) {
    for (uint32_t e = 0; e < 6; e++) {
      for (uint32_t f = 0; f < 7; f++) {
        for (uint32_t op = 0; op < 32; op++) {
          // A row key equals ((p * 32 + op) * 6 + e) * 7 + f, so 1344 is 32 * 6 * 7 and 42 is 6 *
          // 7. For a64-neon sub f32 v4, that is p 2, op 1, e 4, f 2: 2688 + 42 + 28 + 2 = 2760.
          // Dividing back gives 2760 / 1344 = 2, 65 % 32 = 1, 394 % 6 = 4 and 2760 % 7 = 2.
          uint32_t k = listing::cost_row_key(p, op, e, f);
          rows.insert(k);
          EXPECT_EQ(k / 1344, p);
          EXPECT_EQ((k / 42) % 32, op);
          EXPECT_EQ((k / 7) % 6, e);
          EXPECT_EQ(k % 7, f);
        }
        for (uint32_t n = 0; n < 6; n++) {
          // Sequence keys use the same layout with 6 sequence names in place of 32 ops, so one
          // profile spans 6 * 6 * 7 = 252 keys. The digit for n has no decoding check of its own;
          // the count of distinct keys below covers it.
          uint32_t k = listing::cost_seq_key(p, n, e, f);
          seqs.insert(k);
          EXPECT_EQ(k / 252, p);
          EXPECT_EQ((k / 7) % 6, e);
          EXPECT_EQ(k % 7, f);
        }
      }
    }
  }
  // The product 6 * 32 * 6 * 7 is 8064. That many distinct unsigned keys with a maximum of 8063
  // must fill 0 to 8063 without gap or collision, so a key can serve directly as an array index.
  EXPECT_EQ(rows.size(), 8064u);
  EXPECT_EQ(*rows.rbegin(), 8063u);
  // The same argument for sequences: 6 * 6 * 6 * 7 = 1512 distinct keys, the largest being 1511.
  EXPECT_EQ(seqs.size(), 1512u);
  EXPECT_EQ(*seqs.rbegin(), 1511u);
}

// ---------------------------------------------------------------------------
// Words, numbers and source lists.

TEST(CostWords, WordsAreSplitAtSingleSpaces) {
  EXPECT_EQ(str(listing::cost_word(b("a bc d"), 0)), "a");
  EXPECT_EQ(str(listing::cost_word(b("a bc d"), 1)), "bc");
  EXPECT_EQ(str(listing::cost_word(b("a bc d"), 2)), "d");
  // An index past the last word gives an empty word instead of failing, so callers tell a missing
  // word by its length.
  EXPECT_EQ(listing::cost_word(b("a bc d"), 3).len, 0u);
  EXPECT_EQ(listing::cost_word(b("a bc d"), 100).len, 0u);
  EXPECT_EQ(listing::cost_word(b(""), 0).len, 0u);
  // Counting stops at the first empty word.
  const std::vector<std::pair<std::string, uint64_t>> counts = {
      {"", 0}, {"a", 1}, {"a bc d", 3}, {"a  b", 1}, {"a ", 1}, {" a", 0}, {"profile x y z w", 5}};
  for (const auto& [line, n] : counts) EXPECT_EQ(listing::cost_word_count(b(line)), n) << "[" << line << "]";
  // The word count alone cannot reveal a doubled space: "a  b" counts as one word because its
  // second word is empty. This separate check tells such a line from a real one-word line.
  EXPECT_TRUE(listing::cost_double_space(b("a  b")));
  EXPECT_FALSE(listing::cost_double_space(b("a b c")));
}

// Nine digits reach at most 999999999, which fits in 32 bits, while ten digits could exceed
// 4294967295. The length limit thus rules out overflow. Refusing leading zeros and signs leaves
// one spelling per value.
TEST(CostWords, NumbersHaveOneToNineDigitsAndNoLeadingZero) {
  // A wanted value of -1 stands for refused text; the signed 64-bit type leaves room for it beside
  // the valid numbers.
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"0", 0},      {"7", 7},         {"65536", 65536}, {"999999999", 999999999}, {"123456789", 123456789},
      {"", -1},      {"00", -1},       {"01", -1},       {"1234567890", -1},       {"+1", -1},
      {"-1", -1},    {"1a", -1},       {"a1", -1},       {"1 ", -1},               {"0x10", -1},
  };
  for (const auto& [text, want] : cases) {
    // Starts at a value that is not among the cases, so a success that forgets to store its result
    // is noticed. After a refusal the variable is not examined, so callers should not count on its
    // content.
    uint32_t v = 12345;
    bool ok = listing::cost_number(b(text), &v);
    EXPECT_EQ(ok, want >= 0) << "[" << text << "]";
    if (ok) {
      EXPECT_EQ(v, static_cast<uint32_t>(want)) << text;
    }
  }
  uint32_t v = 0;
  EXPECT_TRUE(listing::cost_keyed_number(b("lat=100"), b("lat="), &v));
  EXPECT_EQ(v, 100u);
  // The part after the key obeys the plain number rules: an empty rest, a leading zero and
  // trailing letters are refused, as is a different key.
  EXPECT_FALSE(listing::cost_keyed_number(b("lat="), b("lat="), &v));
  EXPECT_FALSE(listing::cost_keyed_number(b("lat=05"), b("lat="), &v));
  EXPECT_FALSE(listing::cost_keyed_number(b("rtp=5"), b("lat="), &v));
  EXPECT_FALSE(listing::cost_keyed_number(b("lat=5x"), b("lat="), &v));
  // A text equal to the prefix counts as having it, so a field with an empty value passes this
  // test and has to be caught by whatever reads the value.
  EXPECT_TRUE(listing::cost_has_prefix(b("class="), b("class=")));
  EXPECT_TRUE(listing::cost_has_prefix(b("class=alu"), b("class=")));
  EXPECT_FALSE(listing::cost_has_prefix(b("class"), b("class=")));
}

TEST(CostWords, SourceListsAreKnownCodesInStrictlyIncreasingOrder) {
  // The expected value has bit i set for source index i, with -1 for refused text. For example
  // I,M,U,L uses bits 0, 1, 2 and 5: 1 + 2 + 4 + 32 = 0x27. U,pending-v3 uses bits 2 and 8, giving
  // 0x104. Strictly rising order refuses duplicates as well as swaps, so each set has one
  // spelling.
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"I", 1},
      {"I,M,U", 7},
      {"I,M,U,L", 0x27},
      {"U,pending-v3", 0x104},
      {"N,pending-target", 0x210},
      {"pending-hw", 0x400},
      {"I,M,U,F,N,L,B,pending-v2,pending-v3,pending-target,pending-hw", 0x7ff},
      {"", -1},
      {"M,I", -1},
      {"I,I", -1},
      {"I,", -1},
      {",I", -1},
      {"I,,M", -1},
      {"X", -1},
      {"i", -1},
      {"I M", -1},
      {"pending-hw,L", -1},
  };
  for (const auto& [text, want] : cases) {
    // A filler with bits above the 11 known sources, so a result that was merged into the old
    // value instead of assigned would fail the comparison.
    uint16_t set = 0xdead;
    bool ok = listing::cost_source_set(b(text), &set);
    EXPECT_EQ(ok, want >= 0) << "[" << text << "]";
    if (ok) {
      EXPECT_EQ(set, static_cast<uint16_t>(want)) << text;
    }
  }
}

TEST(CostError, ComposedMessagesAreCutAt160Bytes) {
  listing::CostError err{};
  // The prefix takes 12 bytes, which leaves 160 - 12 = 148 for the word. The cut therefore falls
  // inside the 200 x's and the closing backquote is lost.
  listing::cost_error_compose(&err, 7, b("unknown op `"), b(std::string(200, 'x')), b("`"));
  EXPECT_EQ(err.line, 7u);
  // Stops the test on a wrong length, before the bytes are read as a string.
  ASSERT_EQ(err.message.len, 160u);
  EXPECT_EQ(str(err.message), "unknown op `" + std::string(148, 'x'));
  // A short word keeps its suffix.
  listing::cost_error_compose(&err, 2, b("unknown op `"), b("addd"), b("`"));
  EXPECT_EQ(str(err.message), "unknown op `addd`");
  // A fixed message points at its text and builds nothing.
  listing::cost_error_set(&err, 1, mem::lit("the file is empty"));
  // The same record held a composed message just before, so this also shows that setting a fixed
  // one resets the built length.
  EXPECT_EQ(err.built, 0u);
  EXPECT_EQ(str(err.message), "the file is empty");
}

// Fixes the hash function independently of the table. If the pinned table hash below fails while
// this test passes, the text has changed and not the algorithm.
TEST(CostHash, Fnv1a64KnownValues) {
  // The published FNV-1a 64-bit test vectors.
  EXPECT_EQ(listing::fnv1a64(b("")), 0xcbf29ce484222325u);
  EXPECT_EQ(listing::fnv1a64(b("a")), 0xaf63dc4c8601ec8cu);
  EXPECT_EQ(listing::fnv1a64(b("foobar")), 0x85944171f73967e8u);
}

// ---------------------------------------------------------------------------
// The embedded table.

struct Parsed {
  // The table lives on the heap and is value-initialised by make_unique, so each parse starts from
  // a fresh table with nothing left over from another test.
  std::unique_ptr<listing::CostTable> table = std::make_unique<listing::CostTable>();
  listing::CostError err{};
  bool ok = false;
};

// Returns the whole result through a pointer, so table and error keep their addresses when the
// result is handed to the test. The text is only borrowed during the call, and ok must be checked
// before the table is trusted.
std::unique_ptr<Parsed> parse(mem::Bytes text) {
  auto p = std::make_unique<Parsed>();
  p->ok = listing::parse_cost_table(text, p->table.get(), &p->err);
  return p;
}

TEST(CostText, PinnedHashOfTheEmbeddedTable) {
  // Changing a number of costs.txt changes this hash; update it with the
  // table (`zarn costs --hash`).
  EXPECT_EQ(listing::fnv1a64(listing::cost_text()), 0x616978e106cbcf06u);
}

TEST(CostText, ParsesIntoSixProfiles306RowsAndTenSequences) {
  auto p = parse(listing::cost_text());
  // Ends the test on a parse failure and shows the offending line with its message, instead of
  // reporting many wrong counts after it.
  ASSERT_TRUE(p->ok) << p->err.line << ": " << str(p->err.message);
  EXPECT_EQ(p->table->row_count, 306u);
  EXPECT_EQ(p->table->seq_count, 10u);
  const uint32_t issue[] = {6, 6, 8, 6, 4, 4};
  const uint32_t mhz[] = {5000, 5000, 4400, 5000, 2000, 2500};
  const uint32_t regs[] = {12, 12, 28, 12, 28, 28};
  for (uint32_t i = 0; i < 6; i++) {
    EXPECT_EQ(p->table->declared[i], 1);
    EXPECT_EQ(p->table->issue[i], issue[i]);
    EXPECT_EQ(p->table->mhz[i], mhz[i]);
    EXPECT_EQ(p->table->regs[i], regs[i]);
  }
  std::string text = str(listing::cost_text());
  // Six profile lines, 306 rows and 10 sequences make 322, so there is no room for blank or extra
  // lines, and the last line must end in a newline too.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 322);
}

// The coverage of the table: which (op, element type, form) rows each
// profile has.
using Key = std::tuple<std::string, std::string, std::string, std::string>;

// Rebuilds the expected coverage from rules instead of copying the rows. Each x86 profile is
// composed from groups of element and form pairs, and the other profiles have f32 in a single
// form. Being a set, it ignores order and would hide a pair listed twice.
std::set<Key> expected_rows() {
  std::set<Key> keys;
  const std::vector<std::string> ints = {"i8", "i16", "i32", "i64"};
  const std::vector<std::string> all = {"i8", "i16", "i32", "i64", "f32", "f64"};
  // Lane count is register width in bytes over element size: i16 at width 16 gives v8, and f64 at
  // width 32 gives v4.
  auto vec = [](const std::string& e, uint32_t width) {
    uint32_t bytes = e == "i8" ? 1 : e == "i16" ? 2 : (e == "i32" || e == "f32") ? 4 : 8;
    return "v" + std::to_string(width / bytes);
  };
  // Adds every op combined with every element and form pair, so one call with 4 ops and 12 pairs
  // adds 48 keys.
  auto add = [&](const std::string& p, std::vector<std::string> ops, std::vector<std::pair<std::string, std::string>> ef) {
    for (const auto& op : ops) {
      for (const auto& [e, f] : ef) keys.insert({p, op, e, f});
    }
  };
  // The width is in bytes and also selects the profile: 16 for x86-64-v1 and 32 for x86-64-v3.
  for (uint32_t width : {16u, 32u}) {
    std::string p = width == 16 ? "x86-64-v1" : "x86-64-v3";
    auto v = [&](const std::string& e) { return std::make_pair(e, vec(e, width)); };
    auto s = [](const std::string& e) { return std::make_pair(e, std::string("s")); };
    std::vector<std::pair<std::string, std::string>> both, int_both, int_vec, floats;
    for (const auto& e : all) {
      both.push_back(s(e));
      both.push_back(v(e));
    }
    for (const auto& e : ints) {
      int_both.push_back(s(e));
      int_both.push_back(v(e));
      int_vec.push_back(v(e));
    }
    floats = {s("f32"), v("f32"), s("f64"), v("f64")};
    add(p, {"add", "sub", "load", "store"}, both);
    if (width == 16) {
      // Integer mul is uneven on purpose: i8 has no row, i16 has only the vector form, and i32 and
      // i64 have only the scalar one here. The wider profile below adds the i32 vector.
      add(p, {"mul"}, {v("i16"), s("i32"), s("i64"), s("f32"), v("f32"), s("f64"), v("f64")});
      add(p, {"div", "sqrt", "cmp", "cvt"}, floats);
      add(p, {"min", "max", "cmpeq", "cmpgt"}, {v("i8"), v("i16"), v("i32")});
      auto with_floats = int_both;
      with_floats.push_back(v("f32"));
      with_floats.push_back(v("f64"));
      add(p, {"and", "or"}, with_floats);
      // Unlike and, or and andn, xor has no float vector rows in this profile, so it takes the
      // plain integer group.
      add(p, {"xor"}, int_both);
      auto andn = int_vec;
      andn.push_back(v("f32"));
      andn.push_back(v("f64"));
      add(p, {"andn"}, andn);
      add(p, {"shl", "shr"}, {s("i32"), s("i64")});
      add(p, {"perm"}, {v("f32")});
      add(p, {"movmask"}, {v("i8"), v("f32"), v("f64")});
    } else {
      add(p, {"mul"}, {v("i16"), s("i32"), v("i32"), s("i64"), s("f32"), v("f32"), s("f64"), v("f64")});
      add(p, {"fma", "div", "sqrt", "cmp", "cvt"}, floats);
      add(p, {"min", "max"}, {v("i8"), v("i16"), v("i32")});
      add(p, {"and", "or", "xor"}, int_both);
      add(p, {"andn", "cmpeq", "cmpgt"}, int_vec);
      add(p, {"shl", "shr", "popcnt"}, {s("i32"), s("i64")});
      add(p, {"blend", "perm"}, {v("i32"), v("f32")});
      add(p, {"movmask", "blendv"}, {v("i8"), v("f32"), v("f64")});
    }
  }
  add("a64-neon",
      {"add", "sub", "mul", "fma", "div", "sqrt", "cmp", "cvt", "load", "store", "movmask", "nanfix", "blendv"},
      {{"f32", "v4"}});
  add("wasm-simd128", {"add", "sub", "mul", "div", "sqrt", "cmp", "cvt", "load", "store", "movmask", "nanfix", "blendv"},
      {{"f32", "v4"}});
  for (const char* p : {"rv64-rvv", "a64-sve"}) {
    add(p, {"add", "sub", "mul", "fma", "div", "sqrt", "cmp", "cvt", "load", "store", "blendv"}, {{"f32", "vw"}});
  }
  return keys;
}

bool is_float(const std::string& e) { return e == "f32" || e == "f64"; }

// The op decides first, then the element. Thus div f32 is div and not fp, add f32 is fp, add i32
// is alu, and blendv f32 is alu because it is not among the float arithmetic ops.
std::string expected_class(const std::string& op, const std::string& e) {
  if (op == "div" || op == "sqrt") return "div";
  if (op == "load") return "ld";
  if (op == "store") return "st";
  if (op == "perm" || op == "movmask") return "shuf";
  if (is_float(e) && (op == "add" || op == "sub" || op == "mul" || op == "fma" || op == "cmp" || op == "cvt")) {
    return "fp";
  }
  return "alu";
}

// Gives the source list a row must carry, as text. The checks run from broad to narrow and their
// order matters: non-x86 profiles have one list each, then scalars, float vectors and v3 integer
// vectors return, so the last lines see only x86-64-v1 integer vectors.
std::string expected_sources(const Key& k) {
  const auto& [p, op, e, f] = k;
  if (p == "a64-neon") return "N,pending-target";
  if (p == "wasm-simd128") return "I,pending-target";
  if (p == "rv64-rvv" || p == "a64-sve") return "pending-hw";
  bool v3 = p == "x86-64-v3";
  // These ops have the extra source L in scalar float form; cmp, cvt, load and store in that form
  // fall through to I,M,U.
  bool measured_scalar = op == "add" || op == "sub" || op == "mul" || op == "div" || op == "sqrt";
  if (f == "s") {
    if (is_float(e) && measured_scalar) return "I,M,U,L";
    if (v3 && is_float(e) && op == "fma") return "I,M,U,pending-v3";
    return "I,M,U";
  }
  // Applies to both x86 profiles, so a v3 float vector such as sqrt f64 v4 carries pending-v2 and
  // not pending-v3.
  if (is_float(e)) return "I,M,U,pending-v2";
  if (v3) return (op == "min" || op == "max") ? "U,pending-v3" : "I,M,U,pending-v3";
  if (op == "load") return "I,M,U,B";
  if (op == "min" || op == "max") return "U,L";
  // Float rows of andn and movmask have already returned above, so this concerns integer vectors
  // alone.
  if (op == "andn" || (op == "movmask" && e == "i8")) return "I,M,U";
  return "I,M,U,L";
}

// Walks the 11 bits upwards, which yields the same increasing order the parser demands. For
// example 0x27 becomes I,M,U,L.
std::string sources_text(uint16_t set) {
  std::string s;
  for (uint32_t bit = 0; bit < 11; bit++) {
    if ((set & (1u << bit)) == 0) continue;
    if (!s.empty()) s += ",";
    s += str(listing::cost_source_name(bit));
  }
  return s;
}

TEST(CostText, RowsAreExactlyTheCoverageWithTheirClassesAndSources) {
  auto p = parse(listing::cost_text());
  ASSERT_TRUE(p->ok);
  const listing::CostTable& t = *p->table;
  std::set<Key> want = expected_rows();
  std::set<Key> have;
  uint32_t per_profile[6] = {};
  for (uint64_t n = 0; n < t.row_count; n++) {
    // Takes the stored key apart with the radices 32, 6 and 7 checked in the key test, so the row
    // is compared by name.
    uint32_t k = t.row_key[n];
    Key key{str(listing::cost_profile_name(k / 1344)), str(listing::cost_op_name((k / 42) % 32)),
            str(listing::cost_element_name((k / 7) % 6)), str(listing::cost_form_name(k % 7))};
    have.insert(key);
    per_profile[k / 1344]++;
    const auto& [profile, op, e, f] = key;
    std::string where = profile + " " + op + " " + e + " " + f;
    EXPECT_EQ(str(listing::cost_class_name(t.row_class[n])), expected_class(op, e)) << where;
    EXPECT_EQ(sources_text(t.sources[n]), expected_sources(key)) << where;
  }
  // Set equality finds missing and surplus combinations but not a repeated row, since a set keeps
  // one copy. The per-profile counts that follow are taken per row and would expose it.
  EXPECT_EQ(have, want);
  // These add up to the 306 rows: 125 + 134 + 13 + 12 + 11 + 11.
  const uint32_t counts[] = {125, 134, 13, 12, 11, 11};
  for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(per_profile[i], counts[i]) << i;
}

TEST(CostText, HoldsTheGivenRowsAndSequencesVerbatim) {
  // The added newline lets the first line be searched like the others, with a newline on both
  // sides, so a match has to be a whole line.
  std::string text = "\n" + str(listing::cost_text());
  const char* lines[] = {
      "profile x86-64-v1 issue=6 mhz=5000 regs=12",
      "profile x86-64-v3 issue=6 mhz=5000 regs=12",
      "profile a64-neon issue=8 mhz=4400 regs=28",
      "profile wasm-simd128 issue=6 mhz=5000 regs=12",
      "profile rv64-rvv issue=4 mhz=2000 regs=28",
      "profile a64-sve issue=4 mhz=2500 regs=28",
      "x86-64-v1 add i8 s lat=100 rtp=25 class=alu uops=1 bytes=3 lo=20 hi=25 src=I,M,U",
      "x86-64-v1 add i8 v16 lat=100 rtp=33 class=alu uops=1 bytes=4 lo=25 hi=50 src=I,M,U,L",
      "x86-64-v1 add f32 v4 lat=400 rtp=50 class=fp uops=1 bytes=3 lo=50 hi=50 src=I,M,U,pending-v2",
      "x86-64-v1 div f64 s lat=1300 rtp=400 class=div uops=1 bytes=4 lo=400 hi=450 src=I,M,U,L",
      "x86-64-v1 min i8 v16 lat=300 rtp=150 class=alu uops=4 bytes=16 lo=100 hi=200 src=U,L",
      "x86-64-v1 load i8 v16 lat=500 rtp=33 class=ld uops=1 bytes=5 lo=33 hi=50 src=I,M,U,B",
      "x86-64-v3 add i8 v32 lat=100 rtp=33 class=alu uops=1 bytes=4 lo=25 hi=50 src=I,M,U,pending-v3",
      "x86-64-v3 sqrt f64 v4 lat=1900 rtp=1200 class=div uops=1 bytes=4 lo=900 hi=1200 src=I,M,U,pending-v2",
      "x86-64-v3 blendv i8 v32 lat=200 rtp=100 class=alu uops=2 bytes=6 lo=50 hi=100 src=I,M,U,pending-v3",
      "a64-neon nanfix f32 v4 lat=400 rtp=200 class=alu uops=4 bytes=16 lo=100 hi=200 src=N,pending-target",
      "wasm-simd128 blendv f32 v4 lat=200 rtp=100 class=alu uops=3 bytes=3 lo=100 hi=100 src=I,pending-target",
      "rv64-rvv fma f32 vw lat=0 rtp=0 class=fp uops=1 bytes=4 lo=0 hi=0 src=pending-hw",
  };
  for (const char* line : lines) EXPECT_NE(text.find(std::string("\n") + line + "\n"), std::string::npos) << line;
  // Searching backwards from position 0 can match only at the start, so this tests that the text
  // opens with the x86-64-v1 profile.
  EXPECT_EQ(text.rfind("\nprofile x86-64-v1 ", 0), 0u);
  // The sequences, each block's in order, closing its block.
  const char* v1_block_end =
      "seq x86-64-v1 select i8 v16 = and andn or\n"
      "seq x86-64-v1 select i16 v8 = and andn or\n"
      "seq x86-64-v1 select i32 v4 = and andn or\n"
      "seq x86-64-v1 select i64 v2 = and andn or\n"
      "seq x86-64-v1 select f32 v4 = and andn or\n"
      "seq x86-64-v1 select f64 v2 = and andn or\n"
      "seq x86-64-v1 hsum f32 v4 = perm*2 add*2\n"
      "seq x86-64-v1 deint3 f32 v4 = perm*6\n"
      "profile x86-64-v3 ";
  // The expected text runs into the next profile line, so an extra line after the sequences would
  // break the match.
  const char* v3_block_end =
      "seq x86-64-v3 hsum f32 v8 = perm*3 add*3\n"
      "seq x86-64-v3 deint3 f32 v8 = perm*3 blend*6\n"
      "profile a64-neon ";
  EXPECT_NE(text.find(v1_block_end), std::string::npos);
  EXPECT_NE(text.find(v3_block_end), std::string::npos);
}

// ---------------------------------------------------------------------------
// Parser details that the command's table test cannot see.

TEST(CostParse, RepeatCountsUpTo65535AreKeptWhole) {
  std::string text =
      "profile a64-neon issue=8 mhz=4400 regs=28\n"
      "a64-neon add f32 v4 lat=300 rtp=50 class=fp uops=1 bytes=4 lo=50 hi=50 src=N\n"
      "seq a64-neon hsum f32 v4 = add*65535 add*1 add\n";
  auto p = parse(b(text));
  ASSERT_TRUE(p->ok) << str(p->err.message);
  // Three steps are kept apart although all name add: repeats are stored per step and not merged.
  // The bare add counts as 1, the same as add*1.
  EXPECT_EQ(p->table->seq_length[0], 3);
  EXPECT_EQ(p->table->seq_repeat[0][0], 65535);
  EXPECT_EQ(p->table->seq_repeat[0][1], 1);
  EXPECT_EQ(p->table->seq_repeat[0][2], 1);
  // One more than 65535 would wrap to 0 in 16 bits, so it has to be refused rather than stored.
  auto q = parse(b("profile a64-neon issue=8 mhz=4400 regs=28\nseq a64-neon hsum f32 v4 = add*65536\n"));
  EXPECT_FALSE(q->ok);
  EXPECT_EQ(q->err.line, 2u);
  EXPECT_EQ(str(q->err.message), "bad repeat count in `add*65536`");
}

// The first row stands before the line of its profile and is still accepted, so declarations need
// not come first. The second row uses the limits of 16-bit fields to show that nothing is cut.
TEST(CostParse, RowsKeepTheirNumbersLinesAndSlots) {
  std::string text =
      "a64-neon sub f32 v4 lat=300 rtp=50 class=fp uops=1 bytes=4 lo=50 hi=50 src=N\n"
      "profile a64-neon issue=8 mhz=4400 regs=28\n"
      "a64-neon add f32 v4 lat=65535 rtp=7 class=br uops=65535 bytes=2 lo=0 hi=65535 src=I,M,U,F,N\n";
  auto p = parse(b(text));
  ASSERT_TRUE(p->ok) << str(p->err.message);
  const listing::CostTable& t = *p->table;
  // Slots follow the order of the text, not of the keys: sub gets slot 0 with key 2760, while add
  // gets slot 1 with the smaller key 2718.
  EXPECT_EQ(listing::cost_row(&t, 2, 1, 4, 2), 0);
  EXPECT_EQ(listing::cost_row(&t, 2, 0, 4, 2), 1);
  // Op 2 is mul, which has no row here, so the lookup answers with the marker instead of a slot.
  EXPECT_EQ(listing::cost_row(&t, 2, 2, 4, 2), listing::kNoCostRow);
  // Line numbers count from 1 and include the profile line, so the second row reports 3.
  EXPECT_EQ(t.row_line[0], 1u);
  EXPECT_EQ(t.row_line[1], 3u);
  EXPECT_EQ(t.lat[1], 65535);
  EXPECT_EQ(t.rtp[1], 7);
  EXPECT_EQ(t.uops[1], 65535);
  EXPECT_EQ(t.bytes[1], 2);
  EXPECT_EQ(t.lo[1], 0);
  EXPECT_EQ(t.hi[1], 65535);
  EXPECT_EQ(t.row_class[1], 6);
  // I, M, U, F and N are bits 0 to 4: 1 + 2 + 4 + 8 + 16 = 0x1f.
  EXPECT_EQ(t.sources[1], 0x1f);
  EXPECT_EQ(listing::cost_seq_find(&t, 2, 1, 4, 2), listing::kNoCostSeq);
}

}  // namespace
}  // namespace listing_cost_table_test
