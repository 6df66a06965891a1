// The shared comment and symbol records of the listers and the x86-64
// function listing: which comments print where, which names are taken, and
// the label lines of branch targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/comments.h"
#include "listing/x86_listing.h"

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

}  // namespace
