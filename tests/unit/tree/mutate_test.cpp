// Mutated tree streams: the reader parses untrusted bytes, so every
// mutation of a valid stream must either read (and then print in both
// modes) or be refused with one error code and nothing kept. Run under the
// sanitizer build this is the reader's memory-safety test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "program.h"
#include "tree/builder.h"
#include "tree/fuzz.h"
#include "tree/printer.h"
#include "tree/schema.h"
#include "tree/stream_reader.h"
#include "tree/stream_writer.h"

namespace tree_mutate_test {
namespace {

const char kSource[] =
    "// a program touching most kinds\n"
    "use io;\n"
    "\n"
    "rec P {\n    i32 x;\n    @align(8) u8 y;\n}\n"
    "enum C { A, B }\n"
    "K :: 3;\n"
    "\n"
    "i32 sum(wr i32 a, ..[]i32 rest)\n"
    "    test (1) == 1, \"one\";\n"
    "{\n"
    "    // body\n"
    "    [4]i32 v;\n"
    "    s := 0;\n"
    "    for i in 0..4 {\n        s += v[i] * (a - 1);\n    }\n"
    "    match a {\n        1, 2 { ret -s; }\n        else { brk_like(); }\n    }\n"
    "    if a > 1 && s != 0 { ret (s); } elif a < 0 { ret 1; } else { defer f(); }\n"
    "    P p;\n    p.x = f(wr a, ..v);\n    x, y := g();\n    asm {\n        mov x, 1 // c\n    }\n"
    "    ret s;\n"
    "}\n";

// The stream of a program, written by the builder and the writer.
std::string stream_of_source(const std::string& source) {
  test_support::Program p;
  if (!p.load({{"main.zr", source}})) return "";
  tree::Schema schema;
  tree::schema_load(&schema);
  tree::TreeFile t{};
  mem::Arena map_arena{};
  mem::U32s map{};
  EXPECT_TRUE(mem::arena_init(&map_arena, 1 << 20));
  EXPECT_TRUE(tree::tree_build_file(p.st(), 0, &t, &map_arena, &map));
  tree::StreamOut out{};
  EXPECT_TRUE(tree::stream_out_init(&out, 4096));
  EXPECT_TRUE(tree::write_tree_stream_header(&schema, &out, 1));
  EXPECT_TRUE(tree::write_tree_stream_file(&schema, &t, mem::lit("main.zr"), &out));
  mem::Bytes b = mem::buffer_bytes(&out.bytes);
  std::string s(reinterpret_cast<const char*>(b.ptr), b.len);
  tree::stream_out_release(&out);
  tree::tree_file_free(&t);
  mem::release(&map_arena);
  return s;
}

// The stream of the program above.
std::string valid_stream() { return stream_of_source(kSource); }

struct Rng {
  uint64_t state;
  uint64_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  }
  uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
};

void mutate(std::string* s, Rng* r) {
  uint64_t steps = 1 + r->below(3);
  for (uint64_t i = 0; i < steps && !s->empty(); i++) {
    uint64_t at = r->below(s->size());
    switch (r->below(7)) {
      case 0:
        (*s)[at] = static_cast<char>((*s)[at] ^ (1 << r->below(8)));
        break;
      case 1:
        (*s)[at] = static_cast<char>(r->below(256));
        break;
      case 2:
        s->resize(at);
        break;
      case 3: {
        // A u32 field set to a boundary value.
        static const uint32_t kValues[] = {0, 1, 2, 0xFF, 0x10000, 0x10001, 0x400000, 0x7FFFFFFF, 0xFFFFFFFF};
        uint32_t v = kValues[r->below(9)];
        for (int k = 0; k < 4 && at + k < s->size(); k++) (*s)[at + k] = static_cast<char>(v >> (8 * k));
        break;
      }
      case 4:
        s->erase(at, 1 + r->below(8));
        break;
      case 5:
        s->insert(at, s->substr(r->below(s->size()), 1 + r->below(16)));
        break;
      case 6:
        s->push_back(static_cast<char>(r->below(256)));
        break;
    }
  }
}

TEST(TreeStreamMutations, ReadOrRefuseCleanly) {
  std::string base = valid_stream();
  ASSERT_FALSE(base.empty());
  Rng rng{12345};
  uint64_t read = 0, refused = 0;
  for (int i = 0; i < 3000; i++) {
    std::string s = base;
    mutate(&s, &rng);
    tree::TreeStream stream{};
    tree::TreeStreamError e{};
    if (tree::read_tree_stream(reinterpret_cast<const uint8_t*>(s.data()), s.size(), &stream, &e)) {
      read++;
      ASSERT_EQ(e.code, 0u);
      for (uint8_t mode : {tree::kPrintFormatted, tree::kPrintFaithful}) {
        for (uint64_t f = 0; f < stream.file_count; f++) {
          tree::SourceOut out{};
          EXPECT_TRUE(tree::print_source(&stream.files[f].tree, mode, s.size(), &out));
          tree::source_out_release(&out);
        }
      }
      tree::free_tree_stream(&stream);
    } else {
      refused++;
      ASSERT_GE(e.code, 1u) << i;
      ASSERT_LE(e.code, 32u) << i;
      ASSERT_NE(e.code, 27u) << i;
      ASSERT_EQ(stream.file_count, 0u);
      ASSERT_EQ(stream.arena.base, nullptr);
      // Reading again gives the same first error.
      tree::TreeStreamError again{};
      tree::TreeStream s2{};
      EXPECT_FALSE(tree::read_tree_stream(reinterpret_cast<const uint8_t*>(s.data()), s.size(), &s2, &again));
      EXPECT_EQ(again.code, e.code);
      EXPECT_EQ(again.offset, e.offset);
      EXPECT_EQ(again.node_id, e.node_id);
    }
  }
  // Both outcomes occur: the mutations reach past the header.
  EXPECT_GT(read, 10u);
  EXPECT_GT(refused, 1000u);
}

// The fuzz mutator of `fuzz-tree` -----------------------------------------

uint32_t u32_at(const std::string& s, uint64_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; k--) v = v << 8 | static_cast<uint8_t>(s[at + k]);
  return v;
}

const uint8_t* data_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The faithful print of file f of a stream, as text and token entries.
std::pair<std::string, std::vector<uint32_t>> faithful_print(const tree::TreeStream& stream, uint64_t f,
                                                             uint64_t size) {
  tree::SourceOut out{};
  EXPECT_TRUE(tree::print_source(&stream.files[f].tree, tree::kPrintFaithful, size, &out));
  mem::Bytes text = mem::buffer_bytes(&out.text);
  mem::U32s tokens = mem::buffer_u32s(&out.tokens);
  std::pair<std::string, std::vector<uint32_t>> result{std::string(reinterpret_cast<const char*>(text.ptr), text.len),
                                                       std::vector<uint32_t>(tokens.ptr, tokens.ptr + tokens.len)};
  tree::source_out_release(&out);
  return result;
}

// A read for a build, which checks comments without storing them, accepts
// and refuses what a full read does, with the same first error, and its
// trees print faithfully as the full read's do. The program has comments,
// so variants damage them too.
TEST(TreeStreamMutations, AReadForABuildAgreesWithAFullRead) {
  std::string base = valid_stream();
  ASSERT_FALSE(base.empty());
  Rng rng{777};
  uint64_t read = 0, refused = 0;
  for (int i = 0; i <= 1200; i++) {
    std::string s = base;
    if (i != 0) mutate(&s, &rng);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(s.data());
    tree::TreeStream full{}, for_build{};
    tree::TreeStreamError e{}, build_error{};
    bool ok = tree::read_tree_stream(data, s.size(), &full, &e);
    ASSERT_EQ(tree::read_tree_stream_for(data, s.size(), tree::ReadFor::FaithfulPrint, &for_build, &build_error),
              ok)
        << i;
    ASSERT_EQ(build_error.code, e.code) << i;
    ASSERT_EQ(build_error.node_id, e.node_id) << i;
    ASSERT_EQ(build_error.kind, e.kind) << i;
    ASSERT_EQ(build_error.slot, e.slot) << i;
    ASSERT_EQ(build_error.found_kind, e.found_kind) << i;
    ASSERT_EQ(build_error.offset, e.offset) << i;
    if (!ok) {
      refused++;
      continue;
    }
    read++;
    ASSERT_EQ(for_build.file_count, full.file_count);
    for (uint64_t f = 0; f < full.file_count; f++) {
      EXPECT_EQ(faithful_print(for_build, f, s.size()), faithful_print(full, f, s.size())) << i;
      if (i == 0) {
        // The unmutated program's comments: read in full, left out for a
        // build.
        EXPECT_GT(full.files[f].tree.comment_lines_used, 0u);
        EXPECT_EQ(for_build.files[f].tree.comment_lines_used, 0u);
      }
    }
    tree::free_tree_stream(&full);
    tree::free_tree_stream(&for_build);
  }
  EXPECT_GT(read, 10u);
  EXPECT_GT(refused, 300u);
}

TEST(FuzzMutator, GeneratorIsXorshiftStarAndNeverStuckAtZero) {
  // Values worked out with Python integers modulo 2^64.
  uint64_t s = 0;
  tree::fuzz_rng_init(&s, 0);
  EXPECT_EQ(s, 0x9E3779B97F4A7C15ull);
  EXPECT_EQ(tree::fuzz_next(&s), 0x0d83b3e29a21487aull);
  EXPECT_EQ(s, 0x03f721dffe39b342ull);
  // The one seed whose product lands on 0 is moved off it.
  tree::fuzz_rng_init(&s, 0x53a068efbdc17ea7ull);
  EXPECT_EQ(s, 0x2545F4914F6CDD1Dull);
  uint64_t a = 0, b = 0;
  tree::fuzz_rng_init(&a, 7);
  tree::fuzz_rng_init(&b, 7);
  for (int i = 0; i < 100; i++) ASSERT_EQ(tree::fuzz_next(&a), tree::fuzz_next(&b));
  uint64_t before = a;
  EXPECT_EQ(tree::fuzz_below(&a, 0), 0u);
  EXPECT_EQ(a, before);
}

// Every indexed offset points at what the format puts there: node ids
// ascending, kinds 1 to 60, text lengths equal to the u32 before the text,
// child counts equal to the u32 before the list; one node per record.
TEST(FuzzMutator, IndexFindsTheFieldsOfEveryNode) {
  std::string base = valid_stream();
  ASSERT_FALSE(base.empty());
  tree::TreeStream stream{};
  tree::TreeStreamError e{};
  ASSERT_TRUE(tree::read_tree_stream(data_of(base), base.size(), &stream, &e));
  uint64_t nodes = stream.files[0].tree.node_count;
  tree::free_tree_stream(&stream);
  tree::FuzzIndex x{};
  ASSERT_TRUE(tree::fuzz_index_stream(&x, data_of(base), base.size()));
  EXPECT_EQ(x.node_count, nodes);
  EXPECT_EQ(x.kind_count, nodes);
  EXPECT_EQ(x.flag_count, nodes);
  EXPECT_EQ(x.position_count, 4 * nodes);
  EXPECT_EQ(x.text_count, nodes);
  EXPECT_EQ(x.child_list_count, nodes);
  for (uint64_t i = 0; i < x.node_count; i++) {
    if (i > 0) {
      EXPECT_GT(u32_at(base, x.node_starts[i]), u32_at(base, x.node_starts[i - 1]));
    }
    uint8_t kind = static_cast<uint8_t>(base[x.kinds[i]]);
    EXPECT_TRUE(kind >= 1 && kind <= 60);
    EXPECT_EQ(x.kinds[i], x.node_starts[i] + 4);
    EXPECT_EQ(u32_at(base, x.text_starts[i] - 4), x.text_lengths[i]);
    EXPECT_EQ(u32_at(base, x.child_starts[i] - 4), x.child_counts[i]);
  }
  // The last child list ends the stream.
  uint64_t last = x.child_list_count - 1;
  EXPECT_EQ(x.child_starts[last] + 6 * uint64_t{x.child_counts[last]}, base.size());
  tree::fuzz_index_free(&x);
}

// A file whose records `tree` wrote is read in one pass that checks as it
// decodes; one with a node's child entries out of slot order is decoded
// first and validated after. Both give the same tree, in every array. The
// program spans several of the first pass's blocks of records, and the
// entries are swapped in its first such node and in its last.
TEST(TreeStreamMutations, TheCheckedPassAndTheExactPathGiveOneTree) {
  std::string source = kSource;
  for (int i = 0; i < 60; i++) {
    source += "i32 h" + std::to_string(i) + "(i32 a, i32 b) {\n    c := a * " + std::to_string(i) +
              " + b;\n    if c > 1 { ret c - a; }\n    ret sum(wr c, ..v) + (b - 1);\n}\n";
  }
  std::string base = stream_of_source(source);
  ASSERT_FALSE(base.empty());
  tree::FuzzIndex x{};
  ASSERT_TRUE(tree::fuzz_index_stream(&x, data_of(base), base.size()));
  ASSERT_GT(x.node_count, 1500u);
  // The nodes whose first two child entries name different slots.
  std::vector<uint64_t> two_slots;
  for (uint64_t i = 0; i < x.child_list_count; i++) {
    if (x.child_counts[i] >= 2 && base[x.child_starts[i]] != base[x.child_starts[i] + 6]) two_slots.push_back(i);
  }
  ASSERT_GE(two_slots.size(), 2u);
  tree::TreeStream quick{};
  tree::TreeStreamError e{};
  ASSERT_TRUE(tree::read_tree_stream(data_of(base), base.size(), &quick, &e));
  const tree::TreeFile* a = &quick.files[0].tree;
  for (uint64_t node : {two_slots.front(), two_slots.back()}) {
    std::string swapped = base;
    uint64_t at = x.child_starts[node];
    std::swap_ranges(swapped.begin() + static_cast<int64_t>(at), swapped.begin() + static_cast<int64_t>(at + 6),
                     swapped.begin() + static_cast<int64_t>(at + 6));
    tree::TreeStream exact{};
    ASSERT_TRUE(tree::read_tree_stream(data_of(swapped), swapped.size(), &exact, &e)) << e.code;
    const tree::TreeFile* b = &exact.files[0].tree;
    ASSERT_EQ(a->node_count, b->node_count);
    EXPECT_EQ(a->root, b->root);
    EXPECT_EQ(a->positions_from_spans, b->positions_from_spans);
    EXPECT_EQ(a->fields_in_records, b->fields_in_records);
    ASSERT_EQ(a->slot_words_used, b->slot_words_used);
    ASSERT_EQ(a->comment_lines_used, b->comment_lines_used);
    for (uint64_t n = 0; n < a->node_count; n++) {
      ASSERT_EQ(a->id[n], b->id[n]) << n;
      ASSERT_EQ(a->kind[n], b->kind[n]) << n;
      ASSERT_EQ(a->flags[n], b->flags[n]) << n;
      ASSERT_EQ(a->text_offset[n], b->text_offset[n]) << n;
      ASSERT_EQ(a->first_slot_word[n], b->first_slot_word[n]) << n;
      ASSERT_EQ(a->comment_line_count[n], b->comment_line_count[n]) << n;
      if (a->comment_line_count[n] != 0) {
        ASSERT_EQ(a->first_comment_line[n], b->first_comment_line[n]) << n;
      }
    }
    for (uint64_t w = 0; w < a->slot_words_used; w++) ASSERT_EQ(a->slot_words[w], b->slot_words[w]) << w;
    for (uint64_t c = 0; c < a->comment_lines_used; c++) {
      mem::Bytes ca = tree::tree_comment_text(a, c), cb = tree::tree_comment_text(b, c);
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(ca.ptr), ca.len),
                std::string(reinterpret_cast<const char*>(cb.ptr), cb.len));
    }
    tree::free_tree_stream(&exact);
  }
  tree::free_tree_stream(&quick);
  tree::fuzz_index_free(&x);
}

// On damaged inputs (cut short, a last text length pointing far past the
// end, a wrecked header) the index holds only fields inside the input, and
// no variant is written past its length: run under the sanitizers, any
// edit outside the variant is an error. Structural variants keep the
// input's length; every variant fits the capacity.
TEST(FuzzMutator, DamagedInputsStayInsideTheVariant) {
  std::string base = valid_stream();
  ASSERT_FALSE(base.empty());
  tree::FuzzIndex whole{};
  ASSERT_TRUE(tree::fuzz_index_stream(&whole, data_of(base), base.size()));
  std::string far = base;
  // The last node's text length: 2^32 - 1.
  uint64_t last_text = whole.text_starts[whole.text_count - 1] - 4;
  for (int k = 0; k < 4; k++) far[last_text + k] = '\xff';
  std::string header = base;
  for (uint64_t k = 6; k < 10; k++) header[k] = '\xff';
  std::string cut = base.substr(0, base.size() / 2);
  for (const std::string& input : {far, header, cut, base.substr(0, 63), std::string()}) {
    tree::FuzzIndex x{};
    ASSERT_TRUE(tree::fuzz_index_stream(&x, data_of(input), input.size()));
    for (uint64_t i = 0; i < x.text_count; i++) EXPECT_LE(x.text_starts[i] + x.text_lengths[i], input.size());
    for (uint64_t i = 0; i < x.child_list_count; i++) {
      EXPECT_LE(x.child_starts[i] + 6 * uint64_t{x.child_counts[i]}, input.size());
    }
    for (uint64_t i = 0; i < x.position_count; i++) EXPECT_LE(x.positions[i] + 4, input.size());
    uint64_t capacity = 2 * input.size() + 8192;
    // Exactly the capacity: the sanitizer sees a write one byte past it.
    std::vector<uint8_t> out(capacity);
    uint64_t rng = 0;
    tree::fuzz_rng_init(&rng, 11);
    uint64_t same_length = 0;
    for (int i = 0; i < 3000; i++) {
      uint64_t n = tree::fuzz_mutate_stream(&x, data_of(input), input.size(), out.data(), capacity, &rng);
      ASSERT_LE(n, capacity);
      same_length += n == input.size() ? 1 : 0;
    }
    // 60% of the variants of an input of 64 bytes or more are structural.
    if (input.size() >= 64) {
      EXPECT_GT(same_length, 1500u);
    }
    tree::fuzz_index_free(&x);
  }
  // The far text is not indexed; the texts before it are.
  tree::FuzzIndex x{};
  ASSERT_TRUE(tree::fuzz_index_stream(&x, data_of(far), far.size()));
  EXPECT_EQ(x.text_count, whole.text_count - 1);
  EXPECT_EQ(x.node_count, whole.node_count);
  tree::fuzz_index_free(&x);
  tree::fuzz_index_free(&whole);
}

// The same seed gives the same variants; a structural variant differs from
// the input only in indexed fields, so it keeps the header intact.
TEST(FuzzMutator, SameSeedSameVariants) {
  std::string base = valid_stream();
  tree::FuzzIndex x{};
  ASSERT_TRUE(tree::fuzz_index_stream(&x, data_of(base), base.size()));
  uint64_t capacity = 2 * base.size() + 8192;
  std::vector<uint8_t> a(capacity), b(capacity);
  uint64_t ra = 0, rb = 0;
  tree::fuzz_rng_init(&ra, 3);
  tree::fuzz_rng_init(&rb, 3);
  uint64_t changed = 0;
  for (int i = 0; i < 500; i++) {
    uint64_t na = tree::fuzz_mutate_stream(&x, data_of(base), base.size(), a.data(), capacity, &ra);
    uint64_t nb = tree::fuzz_mutate_stream(&x, data_of(base), base.size(), b.data(), capacity, &rb);
    ASSERT_EQ(na, nb);
    ASSERT_EQ(0, std::memcmp(a.data(), b.data(), na));
    changed += na != base.size() || std::memcmp(a.data(), base.data(), na) != 0 ? 1 : 0;
  }
  EXPECT_GT(changed, 400u);
  tree::fuzz_index_free(&x);
}

}  // namespace
}  // namespace tree_mutate_test
