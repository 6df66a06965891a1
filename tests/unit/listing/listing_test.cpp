// The shared comment and symbol records of the listers and the x86-64
// function listing: which comments print where, which names are taken, and
// the label lines of branch targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/a64_listing.h"
#include "listing/comments.h"
#include "listing/wasm_dis.h"
#include "listing/x86_listing.h"

namespace listing_listing_test {
namespace {

using listing::ListingComments;

// Comment entries built from rows; notes are given by a text of their own.
struct Comments {
  struct Row {
    uint32_t offset;
    uint32_t line;
    std::string text;
    bool note;
  };
  explicit Comments(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      offsets.push_back(r.offset);
      lines.push_back(r.line);
      starts.push_back(static_cast<uint32_t>(text.size()));
      lengths.push_back(static_cast<uint32_t>(r.text.size()) | (r.note ? listing::kNoteLengthBit : 0));
      text += r.text;
    }
    view.offsets = mem::U32s{offsets.data(), offsets.size()};
    view.lines = mem::U32s{lines.data(), lines.size()};
    view.text_starts = mem::U32s{starts.data(), starts.size()};
    view.text_lengths = mem::U32s{lengths.data(), lengths.size()};
    view.text = mem::Bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  }
  std::vector<uint32_t> offsets, lines, starts, lengths;
  std::string text;
  ListingComments view{};
};

struct Out {
  Out() { EXPECT_TRUE(mem::buffer_init(&b, 1, 64)); }
  ~Out() { mem::buffer_release(&b); }
  std::string str() const { return std::string(reinterpret_cast<const char*>(b.region.base), b.length); }
  mem::Buffer b{};
};

TEST(ListingComments, PrintedAtTheirOffsetOnly) {
  Comments c({{0, 12, "", false}, {0, 0, "const f(1) = 2 (1 calls, 3 steps)", true}, {2, 13, "", false},
              {4, 14, "m.zr", false}, {9, 20, "", false}});
  Out out;
  ASSERT_TRUE(list_comments_at(&out.b, &c.view, 0));
  ASSERT_TRUE(list_comments_at(&out.b, &c.view, 4));
  // Entries between instruction starts (2) and beyond the last (9) never
  // print.
  EXPECT_EQ(out.str(), "  ; line 12\n  ; const f(1) = 2 (1 calls, 3 steps)\n  ; line m.zr:14\n");
  EXPECT_EQ(c.view.cursor, 4u);
}

TEST(ListingComments, LastUpto) {
  Comments c({{0, 1, "", false}, {2, 2, "", false}, {4, 3, "", false}});
  Out out;
  ASSERT_TRUE(list_last_comment_upto(&out.b, &c.view, 4));
  ASSERT_TRUE(list_last_comment_upto(&out.b, &c.view, 8));
  EXPECT_EQ(out.str(), "  ; line 3\n");
}

TEST(ListingSymbols, TakenOnlyWhereAsked) {
  std::vector<uint32_t> offsets = {4, 9}, starts = {0, 4}, lengths = {4, 5};
  std::string text = "mainexit1";
  x64::ListingSymbols s{};
  s.offsets = mem::U32s{offsets.data(), 2};
  s.name_starts = mem::U32s{starts.data(), 2};
  s.name_lengths = mem::U32s{lengths.data(), 2};
  s.name_text = mem::Bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  mem::Bytes name{};
  ASSERT_TRUE(listing::listing_symbol_at(&s, 4, &name));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.ptr), name.len), "main");
  EXPECT_FALSE(listing::listing_symbol_at(&s, 12, &name));
  EXPECT_EQ(s.taken, 1u);
}

class Lister : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(listing::x86_listing_init(&l_)); }
  void TearDown() override { listing::x86_listing_free(&l_); }

  std::string list(const std::vector<uint8_t>& code, x64::ListingSymbols* symbols, ListingComments* comments) {
    Out out;
    EXPECT_TRUE(listing::x64_list_function(&l_, mem::lit("f"), mem::Bytes{code.data(), code.size()}, symbols,
                                           comments, &out.b));
    return out.str();
  }

  listing::X86Lister l_{};
};

TEST_F(Lister, LabelsAtBranchTargets) {
  struct Row {
    const char* what;
    std::vector<uint8_t> code;
    const char* text;
  };
  const Row rows[] = {
      {"empty code", {}, "fn f:\n"},
      {"backward branch to 0", {0x90, 0xEB, 0xFD}, "fn f:\n  ; .L0:\n  nop\n  jmp .L0\n"},
      {"branch past the end", {0x74, 0x01, 0x90}, "fn f:\n  je .L3\n  nop\n  ; .L3:\n"},
      {"two branches to one target", {0x74, 0x02, 0x74, 0x00, 0xC3},
       "fn f:\n  je .L4\n  je .L4\n  ; .L4:\n  ret\n"},
      // A target inside an instruction gets its operand text but no line.
      {"target inside an instruction", {0x74, 0x01, 0xB8, 0x01, 0x00, 0x00, 0x00},
       "fn f:\n  je .L3\n  mov eax, 1\n"},
      {"undecodable bytes", {0x06, 0xC3}, "fn f:\n  db 0x06\n  ret\n"},
  };
  for (const Row& r : rows) {
    x64::ListingSymbols none{};
    Comments c({});
    EXPECT_EQ(list(r.code, &none, &c.view), r.text) << r.what;
  }
}

TEST_F(Lister, NamesAndComments) {
  // call main; lea rax, [rodata+8]; ret, with a comment inside the call.
  std::vector<uint8_t> code = {0xE8, 0, 0, 0, 0, 0x48, 0x8D, 0x05, 0, 0, 0, 0, 0xC3};
  std::vector<uint32_t> offsets = {1, 8}, starts = {0, 7}, lengths = {7, 8};
  std::string text = "m.zr.f2rodata+8";
  x64::ListingSymbols s{};
  s.offsets = mem::U32s{offsets.data(), 2};
  s.name_starts = mem::U32s{starts.data(), 2};
  s.name_lengths = mem::U32s{lengths.data(), 2};
  s.name_text = mem::Bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  // Left over from an earlier function: the lister starts afresh.
  s.cursor = 2;
  s.taken = 2;
  Comments c({{0, 3, "", false}, {2, 4, "", false}, {5, 5, "", false}, {12, 6, "", false}, {13, 7, "", false}});
  c.view.cursor = 5;
  EXPECT_EQ(list(code, &s, &c.view),
            "fn f:\n  ; line 3\n  call m.zr.f2\n  ; line 5\n  lea rax, [rodata+8]\n  ; line 6\n  ret\n");
  EXPECT_EQ(s.taken, 2u);
}

// Symbols from (offset, name) rows.
struct Symbols {
  explicit Symbols(const std::vector<std::pair<uint32_t, std::string>>& rows) {
    for (const auto& r : rows) {
      offsets.push_back(r.first);
      starts.push_back(static_cast<uint32_t>(text.size()));
      lengths.push_back(static_cast<uint32_t>(r.second.size()));
      text += r.second;
    }
    view.offsets = mem::U32s{offsets.data(), offsets.size()};
    view.name_starts = mem::U32s{starts.data(), starts.size()};
    view.name_lengths = mem::U32s{lengths.data(), lengths.size()};
    view.name_text = mem::Bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  }
  std::vector<uint32_t> offsets, starts, lengths;
  std::string text;
  x64::ListingSymbols view{};
};

class A64Lister : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(listing::a64_lister_init(&l_)); }
  void TearDown() override { mem::buffer_release(&l_.marks); }

  static std::vector<uint8_t> bytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> code;
    for (uint32_t w : words) {
      for (int i = 0; i < 4; i++) code.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return code;
  }

  std::string list(const std::vector<uint8_t>& code, x64::ListingSymbols* symbols, ListingComments* comments,
                   const char* label = "f") {
    Out out;
    EXPECT_TRUE(listing::a64_list_function(&l_, mem::cstr(label), mem::Bytes{code.data(), code.size()}, symbols,
                                           comments, &out.b));
    return out.str();
  }

  listing::A64Lister l_{};
};

// cbz to 12, bl, adrp, b.ne back to 0 and b to the end, with names at 4, 8
// and 9 (a word that is no BL or ADRP: never taken) and comments at 0, 2
// (between words: never printed), 4 and 12.
TEST_F(A64Lister, LabelsNamesAndComments) {
  std::vector<uint8_t> code = bytes({0xb4000060, 0x94000010, 0x90000000, 0x54ffffa1, 0x14000001});
  Symbols s({{4, "io.print"}, {8, "rodata+16"}, {9, "x"}});
  Comments c({{0, 3, "m.zr", false},
              {0, 0, "const f() = 1", true},
              {2, 4, "m.zr", false},
              {4, 5, "", false},
              {12, 7, "m.zr", false},
              {12, 8, "m.zr", false}});
  EXPECT_EQ(list(code, &s.view, &c.view, "m.f"),
            "fn m.f:\n"
            "  ; .L0:\n"
            "  ; line m.zr:3\n"
            "  ; const f() = 1\n"
            "  cbz x0, .Lc\n"
            "  ; line 5\n"
            "  bl io.print\n"
            "  adrp x0, rodata+16\n"
            "  ; .Lc:\n"
            "  ; line m.zr:7\n"
            "  ; line m.zr:8\n"
            "  b.ne .L0\n"
            "  b .L14\n"
            "  ; .L14:\n");
  EXPECT_EQ(s.view.taken, 2u);
}

TEST_F(A64Lister, Edges) {
  struct Row {
    const char* what;
    std::vector<uint32_t> words;
    const char* text;
  };
  const Row rows[] = {
      {"empty function", {}, "fn f:\n"},
      // Targets before the start and after the end keep their address.
      {"branches outside", {0x17ffffff, 0x14000002}, "fn f:\n  b 0xfffffffffffffffc\n  b 0xc\n"},
      {"two branches to one target", {0x54000040, 0x34000020, 0xd65f03c0},
       "fn f:\n  b.eq .L8\n  cbz w0, .L8\n  ; .L8:\n  ret\n"},
      // A BL without a name and an ADR keep their addresses.
      {"no names", {0x94000004, 0x10000040}, "fn f:\n  bl 0x10\n  adr x0, 0xc\n"},
      {"data", {0x12345678}, "fn f:\n  .word 0x12345678\n"},
  };
  for (const Row& r : rows) {
    Symbols none({});
    Comments c({});
    EXPECT_EQ(list(bytes(r.words), &none.view, &c.view), r.text) << r.what;
  }
  // A length that is not a multiple of 4 is refused before anything is
  // appended.
  std::vector<uint8_t> six(6, 0);
  Symbols none({});
  Comments c({});
  Out out;
  EXPECT_FALSE(listing::a64_list_function(&l_, mem::lit("f"), mem::Bytes{six.data(), 6}, &none.view, &c.view, &out.b));
  EXPECT_EQ(out.b.length, 0u);
}

TEST(WasmDisasm, OpcodeIndex) {
  listing::WasmDisasm d{};
  ASSERT_TRUE(listing::wasm_opcodes_init(&d));
  mem::Bytes text = mem::buffer_bytes(&d.opcode_text);
  uint64_t lines = 0;
  for (uint64_t i = 0; i < text.len; i++) lines += text.ptr[i] == '\n';
  EXPECT_EQ(text.len, 3654u);
  EXPECT_EQ(lines, 36u);
  uint64_t filled = 0;
  for (uint32_t v : mem::items<uint32_t>(d.index)) filled += v != 0;
  EXPECT_EQ(filled, 256u);
  listing::wasm_opcodes_free(&d);
}

// Two bodies, each with its own range of comment entries: each prints the
// last entry at or before every instruction's offset from its body start.
TEST(WasmDisasm, CommentRanges) {
  const std::vector<uint8_t> module = {
      0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
      // One type () -> (), two functions of it.
      0x01, 0x04, 0x01, 0x60, 0x00, 0x00, 0x03, 0x03, 0x02, 0x00, 0x00,
      // Bodies: (nop nop end) and (end).
      0x0a, 0x09, 0x02, 0x04, 0x00, 0x01, 0x01, 0x0b, 0x02, 0x00, 0x0b};
  // Offsets count from the body start, the locals count: the instructions
  // of body 0 stand at 1, 2 and 3, so its entries at 0 and 1 are consumed
  // together before the first nop and only the last prints. Body 1 has its
  // own range: one entry at 1, its end.
  Comments c({{0, 1, "", false}, {1, 2, "", false}, {1, 3, "", false}, {1, 9, "m.zr", false}});
  std::vector<uint32_t> starts = {0, 3}, counts = {3, 1};
  listing::WasmDisasm d{};
  ASSERT_TRUE(listing::wasm_opcodes_init(&d));
  d.comments = c.view;
  d.range_starts = mem::U32s{starts.data(), 2};
  d.range_counts = mem::U32s{counts.data(), 2};
  d.os_word = mem::lit("none");
  Out out;
  ASSERT_TRUE(listing::dis_wasm_module(module.data(), module.size(), &d, &out.b));
  EXPECT_EQ(out.str(),
            "; target wasm32\n; os none\n"
            "fn func0:\n  ; (param) (result)\n  ; line 3\n  nop\n  nop\n  end\n"
            "fn func1:\n  ; (param) (result)\n  ; line m.zr:9\n  end\n");
  // A refused module leaves the output as it was.
  uint64_t before = out.b.length;
  EXPECT_FALSE(listing::dis_wasm_module(module.data(), module.size() - 1, &d, &out.b));
  EXPECT_EQ(out.b.length, before);
  listing::wasm_opcodes_free(&d);
}

}  // namespace
}  // namespace listing_listing_test
