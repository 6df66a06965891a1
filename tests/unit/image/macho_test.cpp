// The Mach-O writer: the nine error texts and the conditions behind them,
// the layout without read-only data and without imports, the 2048-import
// limit, and the UUID (the same for the same input, another for any other
// byte before the signature).
#include "image/macho.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace image_macho_test {
namespace {

using image::MachoError;
using image::MachoLayout;

// Assembles the value byte by byte, lowest first, so the result depends neither on the host's byte
// order nor on the alignment of the offset.
uint32_t le32(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t{f[at]} | uint32_t{f[at + 1]} << 8 | uint32_t{f[at + 2]} << 16 | uint32_t{f[at + 3]} << 24;
}

// Borrows the string's storage, so the string must outlive the result. The length is passed along,
// which keeps zero bytes inside names and identifiers visible to the writer.
mem::Bytes text(const std::string& s) { return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// n names "_f0", "_f1", ... as an import list.
std::string names_of(uint32_t n) {
  std::string s;
  // Each name carries its own zero byte: n = 2 gives the eight bytes _f0, 0, _f1, 0, and n = 0
  // gives the empty list.
  for (uint32_t i = 0; i < n; i++) s += "_f" + std::to_string(i) + '\0';
  return s;
}

// The defaults describe a valid request, an entry at the first code byte and a four-byte
// identifier like "prog", so a test spells out just what it varies.
MachoError layout(uint64_t code, uint64_t rodata, const std::string& names, uint64_t entry = 0, uint64_t id = 4,
                  MachoLayout* out = nullptr) {
  MachoLayout l;
  MachoError e = image::macho_layout(code, rodata, text(names), entry, id, &l);
  if (out != nullptr) *out = l;
  return e;
}

struct Written {
  std::vector<uint8_t> file;
  MachoError error;
  uint64_t written;
};

// Writes into a buffer with 64 bytes to spare, or one byte short.
Written write(const std::vector<uint8_t>& code, const std::vector<uint8_t>& rodata, const std::string& names,
              const std::string& id, bool one_byte_short = false) {
  MachoLayout l;
  image::macho_layout(code.size(), rodata.size(), text(names), 0, id.size(), &l);
  Written w;
  w.file.assign(one_byte_short ? l.file_size - 1 : l.file_size + 64, 0xEE);
  w.error = image::macho_write_executable(mem::Bytes{code.data(), code.size()}, mem::Bytes{rodata.data(), rodata.size()},
                                          text(names), 0, text(id), mem::MutBytes{w.file.data(), w.file.size()},
                                          &w.written);
  return w;
}

TEST(Macho, ErrorTexts) {
  const char* texts[] = {
      "macho: the code is 1 GiB or more",
      "macho: the read-only data is 1 GiB or more",
      "macho: the entry point is not inside the code",
      "macho: the image is 2 GiB or more",
      "macho: the output buffer is too small",
      "macho: the import names are not a list of non-empty zero-terminated names",
      "macho: there are more imports than one page of the import table holds",
      "macho: the identifier is empty or contains a zero byte",
      "macho: the load commands do not have the planned size",
  };
  // The enum values 1 to 9 must stay in the order of the texts, since code - 1 is the index.
  for (uint32_t code = 1; code <= 9; code++) {
    mem::Bytes t = image::macho_error_text(static_cast<MachoError>(code));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.ptr), t.len), texts[code - 1]) << code;
  }
  EXPECT_EQ(image::macho_error_text(MachoError::None).len, 0u);
}

TEST(Macho, LayoutRefusals) {
  struct Case {
    uint64_t code, rodata;
    std::string names;
    uint64_t entry, id;
    MachoError error;
  };
  // The first row also has an unterminated name list, so the code size must be reported ahead of
  // it. An entry equal to the code size is already outside, and empty code has no valid entry. The
  // three short lists lack the final zero, hold an empty second name, and hold one empty name. In
  // the last row both parts are just under 1 GiB; they add up to 0x7FFFFFFE, and the headers and
  // page rounding push the image to 2 GiB.
  const Case cases[] = {
      {0x40000000, 0, "_a", 0, 4, MachoError::CodeTooLarge},
      {0x3FFFFFFF, 0x40000000, "", 0, 4, MachoError::RodataTooLarge},
      {0, 0, "", 0, 4, MachoError::EntryOutsideCode},
      {64, 0, "", 64, 4, MachoError::EntryOutsideCode},
      {64, 0, std::string("_a", 2), 0, 4, MachoError::BadImportNames},
      {64, 0, std::string("_a\0\0", 4), 0, 4, MachoError::BadImportNames},
      {64, 0, std::string("\0", 1), 0, 4, MachoError::BadImportNames},
      {64, 0, names_of(2049), 0, 4, MachoError::TooManyImports},
      {64, 0, std::string(0x7FFFFF, 'x') + '\0', 0, 4, MachoError::BadImportNames},
      {64, 0, "", 0, 0, MachoError::BadIdentifier},
      {0x3FFFFFFF, 0x3FFFFFFF, "", 0, 4, MachoError::ImageTooLarge},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layout(c.code, c.rodata, c.names, c.entry, c.id), c.error)
        << c.code << " " << c.rodata << " " << c.names.size();
  }
  // The accepted side of the limits: the largest code with its last byte as entry, then a name
  // list of 0x7FFFFE bytes, where the refused one above has 0x800000.
  EXPECT_EQ(layout(0x3FFFFFFF, 0, "", 0x3FFFFFFE), MachoError::None);
  EXPECT_EQ(layout(64, 0, std::string(0x7FFFFD, 'x') + '\0'), MachoError::None);
}

TEST(Macho, ExactlyOnePageOfImports) {
  MachoLayout l;
  // 2048 slots of 8 bytes fill exactly one 0x4000-byte page.
  ASSERT_EQ(layout(64, 0, names_of(2048), 0, 4, &l), MachoError::None);
  EXPECT_EQ(l.import_count, 2048u);
  std::vector<uint8_t> code(64, 0);
  Written w = write(code, {}, names_of(2048), "prog");
  ASSERT_EQ(w.error, MachoError::None);
  // The last slot ends the chain; the one before points 8 bytes on.
  EXPECT_EQ(le32(w.file, l.data_offset + 8 * 2047), 2047u);
  // The top bit marks a slot to bind, and the distance to the next slot starts at bit 19 of this
  // upper word, in steps of 4 bytes. 0x00100000 is therefore 2 steps, or 8 bytes, and 0 ends the
  // chain.
  EXPECT_EQ(le32(w.file, l.data_offset + 8 * 2047 + 4), 0x80000000u);
  EXPECT_EQ(le32(w.file, l.data_offset + 8 * 2046 + 4), 0x80100000u);
}

TEST(Macho, WithoutReadOnlyDataOrImports) {
  MachoLayout l;
  // The explicit length keeps the terminating zero, which a string built from the bare literal
  // would lose.
  ASSERT_EQ(layout(100, 0, std::string("___error\0", 9), 0, 4, &l), MachoError::None);
  EXPECT_EQ(l.sizeofcmds, 840u);
  EXPECT_EQ(l.rodata_offset, 0u);
  EXPECT_EQ(l.rodata_vaddr, 0u);
  EXPECT_EQ(l.data_file_size, 0x4000u);
  ASSERT_EQ(layout(100, 0, "", 0, 4, &l), MachoError::None);
  // 80 bytes less than with an import, the size of one section record.
  EXPECT_EQ(l.sizeofcmds, 760u);
  // With no import slots __DATA takes no bytes in the file but still a page in memory. The state
  // therefore sits at its very start, and __LINKEDIT begins at the same file offset.
  EXPECT_EQ(l.data_file_size, 0u);
  EXPECT_EQ(l.data_vm_size, 0x4000u);
  EXPECT_EQ(l.state_vaddr, l.data_vaddr);
  EXPECT_EQ(l.linkedit_offset, l.data_offset);
  std::vector<uint8_t> code(100, 0x11);
  Written w = write(code, {}, "", "prog");
  ASSERT_EQ(w.error, MachoError::None);
  EXPECT_EQ(w.written, l.file_size);
  // The blob has no starts for __DATA: all four segment offsets are 0.
  for (int k = 0; k < 4; k++) EXPECT_EQ(le32(w.file, l.fixups_offset + 36 + 4 * k), 0u) << k;
  // The import count in the header of the fixups blob.
  EXPECT_EQ(le32(w.file, l.fixups_offset + 16), 0u);
  // __DATA has one section, __bss.
  EXPECT_EQ(le32(w.file, 20), 760u);
}

TEST(Macho, ReadOnlyDataStartsAtTheNextPageAfterTheCode) {
  MachoLayout l;
  ASSERT_EQ(layout(100, 10, "", 0, 4, &l), MachoError::None);
  EXPECT_EQ(l.rodata_offset, 4096u);
  EXPECT_EQ(l.rodata_vaddr, 0x100001000u);
  // These two sizes pin the code's start at file offset 1024: 1024 + 3072 ends exactly at 4096,
  // and one more byte moves the data to 8192.
  ASSERT_EQ(layout(3072, 10, "", 0, 4, &l), MachoError::None);
  EXPECT_EQ(l.rodata_offset, 4096u);
  ASSERT_EQ(layout(3073, 0x4000, "", 0, 4, &l), MachoError::None);
  EXPECT_EQ(l.rodata_offset, 8192u);
  // 8192 + 0x4000 is 0x6000, rounded up to the 0x4000-byte segment page.
  EXPECT_EQ(l.text_size, 0x8000u);
}

TEST(Macho, WriterRefusals) {
  std::vector<uint8_t> code(64, 0);
  Written small = write(code, {}, std::string("_a\0", 3), "prog", true);
  EXPECT_EQ(small.error, MachoError::BufferTooSmall);
  EXPECT_EQ(small.written, 0u);
  // The layout is given only the identifier's length, so a zero byte inside it can be caught only
  // by the writer, which sees the bytes.
  Written zero = write(code, {}, std::string("_a\0", 3), std::string("pr\0g", 4));
  EXPECT_EQ(zero.error, MachoError::BadIdentifier);
  EXPECT_EQ(zero.written, 0u);
}

TEST(Macho, UuidFollowsEveryByteBeforeTheSignature) {
  std::vector<uint8_t> code(200, 0x22), rodata = {1, 2, 3};
  Written a = write(code, rodata, std::string("___error\0_exit\0", 15), "prog");
  Written b = write(code, rodata, std::string("___error\0_exit\0", 15), "prog");
  ASSERT_EQ(a.error, MachoError::None);
  // Compares the whole buffers, including the 64 spare bytes that both start as 0xEE.
  EXPECT_EQ(a.file, b.file);
  // The UUID command is the tenth: after 32 + 72 + 232 + 232 + 72 + 16 + 16
  // + 24 + 80 + 32 bytes.
  size_t uuid = 32 + 72 + 232 + 232 + 72 + 16 + 16 + 24 + 80 + 32 + 8;
  // 27 is the UUID command's number. Checking it first shows that the sum above really lands on
  // that command, whose 16 bytes follow an 8-byte header.
  EXPECT_EQ(le32(a.file, uuid - 8), 27u);
  std::vector<uint8_t> id(a.file.begin() + uuid, a.file.begin() + uuid + 16);
  EXPECT_NE(id, std::vector<uint8_t>(16, 0));
  // Changes one byte and no size, so offsets and load command sizes stay the same and a new UUID
  // can come only from the content.
  rodata[2] = 4;
  Written c = write(code, rodata, std::string("___error\0_exit\0", 15), "prog");
  ASSERT_EQ(c.error, MachoError::None);
  EXPECT_NE(std::vector<uint8_t>(c.file.begin() + uuid, c.file.begin() + uuid + 16), id);
}

}  // namespace
}  // namespace image_macho_test
