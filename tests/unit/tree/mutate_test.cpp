// Mutated tree streams: the reader parses untrusted bytes, so every
// mutation of a valid stream must either read (and then print in both
// modes) or be refused with one error code and nothing kept. Run under the
// sanitizer build this is the reader's memory-safety test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program.h"
#include "tree/builder.h"
#include "tree/printer.h"
#include "tree/schema.h"
#include "tree/stream_reader.h"
#include "tree/stream_writer.h"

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

// The stream of the program above, written by the builder and the writer.
std::string valid_stream() {
  test_support::Program p;
  if (!p.load({{"main.zr", kSource}})) return "";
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

}  // namespace
