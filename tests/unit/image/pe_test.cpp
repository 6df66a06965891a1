// The PE pieces that need no program: section placement and headers, the
// checksum against a plain 16-bit one's-complement fold, the base
// relocation blocks, the .ico check and the resource section's directory
// layout and version block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/pe_headers.h"
#include "image/pe_relocs.h"
#include "image/pe_resources.h"
#include "image/resources.h"

namespace image_pe_test {
namespace {

using namespace image;

// Calls the header, checksum, relocation and resource builders directly with hand-filled inputs
// and checks the resulting bytes at fixed offsets. The builders with variable output append to a
// mem::Buffer that the test owns and releases, and bytes_of copies it into a vector for
// comparison. Two helpers stand apart from the code under test: folded_checksum computes the
// checksum by a second method, and make_ico produces icon files both for the icon check and for
// the resource section built from one.
uint32_t u32_at(const uint8_t* p) { return pe_get32(p); }

// The copy does not depend on the buffer, so it stays valid after the buffer is released.
std::vector<uint8_t> bytes_of(const mem::Buffer& b) {
  const uint8_t* p = mem::at<uint8_t>(b, 0);
  return std::vector<uint8_t>(p, p + b.length);
}

TEST(PeHeaders, SectionPlacement) {
  struct Case {
    uint32_t text, rdata, rsrc, cov, reloc;
    uint32_t rdata_rva, rsrc_rva, reloc_rva, image_size, header;
  };
  // Sections start at 0x1000 and each size is rounded up to a 0x1000 page. In the second case
  // 0x23BC49 takes 0x23C000 bytes, so .rdata is at 0x23D000; 0x4DF3E takes 0x4E000, so the next
  // place is 0x28B000. The empty .rsrc and coverage sections take no page, which puts .reloc at
  // that same address and the image's end one page later.
  const Case cases[] = {
      // An empty .text still takes a page.
      {0, 10, 0, 0, 8, 0x2000, 0x3000, 0x3000, 0x4000, 512},
      {0x23BC49, 0x4DF3E, 0, 0, 8, 0x23D000, 0x28B000, 0x28B000, 0x28C000, 512},
      // .rsrc keeps 512 header bytes; .rsrc with .zcov needs 1024.
      {0x1000, 0x1001, 0x58, 0, 8, 0x2000, 0x4000, 0x5000, 0x6000, 512},
      {0x10, 0x10, 0x58, 0x50, 8, 0x2000, 0x3000, 0x5000, 0x6000, 1024},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pe_section_rva_rdata(c.text), c.rdata_rva);
    EXPECT_EQ(pe_section_rva_rsrc(c.text, c.rdata), c.rsrc_rva);
    EXPECT_EQ(pe_section_rva_reloc(c.text, c.rdata, c.rsrc, c.cov), c.reloc_rva);
    EXPECT_EQ(pe_image_extent(c.text, c.rdata, c.rsrc, c.cov, c.reloc), c.image_size);
    // The section table starts at byte 328 with 40 bytes per entry. Four sections end at 488 and
    // fit in 512 bytes; five end at 528 and push the header to 1024.
    EXPECT_EQ(pe_header_size(pe_section_count(c.rsrc, c.cov)), c.header);
  }
}

TEST(PeHeaders, ExecutableAndDllFields) {
  PeLayout l{};
  // Both sizes are below 512, so each takes one 512-byte unit in the file and one page in memory.
  l.text_size = 0x123;
  l.rdata_size = 0x63;
  l.reloc_size = 8;
  l.import_rva = 0x2000;
  l.import_size = 40;
  l.iat_rva = 0x2028;
  l.iat_size = 16;
  std::vector<uint8_t> exe(2048, 0), dll(2048, 0);
  pe_write_headers(exe.data(), exe.size(), &l);
  // The same layout is written again with one flag changed, so the comparison at the end shows
  // exactly what that flag affects.
  l.is_dll = 1;
  pe_write_headers(dll.data(), dll.size(), &l);
  EXPECT_EQ(pe_get16(&exe[0]), 0x5A4D);
  EXPECT_EQ(u32_at(&exe[64]), 0x4550u);
  EXPECT_EQ(pe_get16(&exe[70]), 3);
  EXPECT_EQ(pe_get16(&exe[86]), 0x22);
  // The DLL adds the 0x2000 bit to the characteristics, and its entry point below is 0 because it
  // has none.
  EXPECT_EQ(pe_get16(&dll[86]), 0x2022);
  EXPECT_EQ(u32_at(&exe[104]), 0x1000u);
  EXPECT_EQ(u32_at(&dll[104]), 0u);
  // Four pages: the headers, .text, .rdata and .reloc.
  EXPECT_EQ(u32_at(&exe[144]), 0x4000u);  // SizeOfImage
  EXPECT_EQ(u32_at(&exe[96]), 1024u);     // .rdata and .reloc raw sizes
  EXPECT_EQ(u32_at(&exe[216]), 0u);       // no resource directory
  EXPECT_EQ(u32_at(&exe[240]), 0x3000u);
  EXPECT_EQ(u32_at(&exe[244]), 8u);
  // Three section entries end at 448; the third is .reloc at file 512+512+512.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&exe[328 + 80])), ".reloc");
  EXPECT_EQ(u32_at(&exe[328 + 80 + 20]), 1536u);
  EXPECT_EQ(exe[448], 0);
  // Only the four fields differ.
  for (size_t i = 0; i < exe.size(); i++) {
    // The skipped ranges are the characteristics, the entry point and the 8-byte image base. A
    // difference anywhere else fails.
    if ((i >= 86 && i < 88) || (i >= 104 && i < 108) || (i >= 112 && i < 120)) continue;
    EXPECT_EQ(exe[i], dll[i]) << "byte " << i;
  }
}

// The standard image checksum: 16-bit one's-complement sum of the words
// (the field counted as zero), folded, plus the length.
uint32_t folded_checksum(const std::vector<uint8_t>& f) {
  uint64_t sum = 0;
  for (size_t i = 0; i < f.size(); i += 2) {
    // The field may already hold a stored checksum or random bytes, so its two words are left out
    // instead of being read as zero.
    if (i >= kPeChecksumOffset && i < kPeChecksumOffset + 4) continue;
    // An odd final byte counts as the low half of a word whose high half is zero.
    uint32_t w = f[i] | (i + 1 < f.size() ? f[i + 1] << 8 : 0);
    sum += w;
    // Folding after each addition keeps the sum within 16 bits. A nonzero sum never folds to 0:
    // 0xFFFF stays 0xFFFF.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + f.size());
}

TEST(PeChecksum, MatchesTheFoldedSumForEveryTailLength) {
  uint32_t seed = 12345;
  // 160 to 163 cover the four remainders modulo 4, which matters to a sum that reads several bytes
  // at a time. The lengths are all large enough to contain the checksum field.
  for (size_t len : {160u, 161u, 162u, 163u, 1000u, 4097u}) {
    std::vector<uint8_t> f(len);
    for (auto& b : f) {
      // A fixed seed makes the bytes the same on each run, so a failing length can be reproduced.
      seed = seed * 1103515245 + 12345;
      b = static_cast<uint8_t>(seed >> 16);
    }
    pe_checksum(f.data(), f.size());
    uint32_t stored = u32_at(&f[kPeChecksumOffset]);
    EXPECT_EQ(stored, folded_checksum(f)) << len;
  }
  // Words summing to a multiple of 0xFFFF add 0xFFFF, not 0.
  std::vector<uint8_t> f(160, 0);
  f[0] = 0xFF;
  f[1] = 0xFF;
  // Reducing the sum modulo 0xFFFF would give 0 here; only a file whose words are all zero, as in
  // the next check, may give its bare length.
  EXPECT_EQ(pe_checksum_value(f.data(), f.size()), 160u + 0xFFFF);
  std::vector<uint8_t> zero(160, 0);
  EXPECT_EQ(pe_checksum_value(zero.data(), zero.size()), 160u);
}

TEST(PeRelocs, Blocks) {
  struct Case {
    std::vector<uint32_t> sites;
    std::vector<uint8_t> want;
  };
  // A block is a page address, its own size and 16-bit entries, with type 0xA in the top four bits
  // and the page offset below. No sites still give one 12-byte block of zero entries. The second
  // list is sorted, its duplicate 0x1008 is dropped, and each single entry is padded to 4 bytes.
  // In the third, 0x1FFF shares page 0x1000 and becomes 0xAFFF, and three entries plus padding
  // make 16 bytes.
  const Case cases[] = {
      {{}, {0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0}},
      {{0x2010, 0x1008, 0x1008},
       {0x00, 0x10, 0, 0, 12, 0, 0, 0, 0x08, 0xA0, 0, 0, 0x00, 0x20, 0, 0, 12, 0, 0, 0, 0x10, 0xA0, 0, 0}},
      {{0x1FFF, 0x1000, 0x1004},
       {0x00, 0x10, 0, 0, 16, 0, 0, 0, 0x00, 0xA0, 0x04, 0xA0, 0xFF, 0xAF, 0, 0}},
  };
  for (const Case& c : cases) {
    mem::Buffer sites{}, out{};
    for (uint32_t s : c.sites) ASSERT_TRUE(mem::buffer_push_u32(&sites, s));
    ASSERT_TRUE(pe_build_relocs(&sites, &out));
    EXPECT_EQ(bytes_of(out), c.want);
    mem::buffer_release(&sites);
    mem::buffer_release(&out);
  }
}

// An .ico file of n images of `size` bytes each, stored one after another.
std::vector<uint8_t> make_ico(uint32_t n, uint32_t size, uint16_t type = 1) {
  std::vector<uint8_t> f(6 + 16 * n + n * size, 0);
  pe_put16(&f[2], type);
  pe_put16(&f[4], static_cast<uint16_t>(n));
  for (uint32_t i = 0; i < n; i++) {
    uint8_t* e = &f[6 + 16 * i];
    // The byte wraps at i = 15, where 256 is stored as 0, the .ico way to write 256.
    e[0] = static_cast<uint8_t>(16 * (i + 1));
    e[1] = e[0];
    pe_put16(e + 6, 32);
    pe_put32(e + 8, size);
    pe_put32(e + 12, 6 + 16 * n + i * size);
    // Image i is filled with i + 1, so a test can tell from one byte which image it is looking at.
    for (uint32_t k = 0; k < size; k++) f[6 + 16 * n + i * size + k] = static_cast<uint8_t>(i + 1);
  }
  return f;
}

TEST(PeResources, CheckIco) {
  auto good = make_ico(3, 10);
  // The result is the number of images, with 0 standing for refusal.
  EXPECT_EQ(check_ico(mem::Bytes{good.data(), good.size()}), 3u);
  auto many = make_ico(65, 4);
  EXPECT_EQ(check_ico(mem::Bytes{many.data(), many.size()}), 0u);
  auto cursor = make_ico(1, 4, 2);
  EXPECT_EQ(check_ico(mem::Bytes{cursor.data(), cursor.size()}), 0u);
  auto short_file = make_ico(2, 10);
  // One byte less makes the last image run past the end of the file.
  short_file.pop_back();
  EXPECT_EQ(check_ico(mem::Bytes{short_file.data(), short_file.size()}), 0u);
  auto inside_dir = make_ico(1, 4);
  // The range from 6 to 10 lies within the file but overlaps the directory, so a check against the
  // file size alone would accept it.
  pe_put32(&inside_dir[6 + 12], 6);
  EXPECT_EQ(check_ico(mem::Bytes{inside_dir.data(), inside_dir.size()}), 0u);
}

TEST(PeResources, ManifestOnly) {
  ResourceDescription r;
  resource_description_init(&r);
  const char manifest[] = "<assembly/>";  // 11 bytes
  r.manifest = mem::Bytes{reinterpret_cast<const uint8_t*>(manifest), 11};
  mem::Buffer out{};
  ASSERT_TRUE(pe_build_resources(&r, 0x5000, &out));
  auto b = bytes_of(out);
  ASSERT_EQ(b.size(), 88u + 11u);
  EXPECT_EQ(pe_get16(&b[14]), 1);          // one type
  EXPECT_EQ(u32_at(&b[16]), 24u);          // manifest
  // The high bit marks an offset that leads to another directory. The language entry at 48 + 20
  // has it clear, because 72 is a data entry.
  EXPECT_EQ(u32_at(&b[20]), 0x80000000u | 24);
  EXPECT_EQ(u32_at(&b[24 + 16]), 1u);      // id 1
  EXPECT_EQ(u32_at(&b[48 + 16]), 1033u);   // language
  EXPECT_EQ(u32_at(&b[48 + 20]), 72u);     // data entry
  // Directory offsets count from the section's start, but a data entry holds an image address, so
  // the section's 0x5000 is added to 88.
  EXPECT_EQ(u32_at(&b[72]), 0x5000u + 88);
  EXPECT_EQ(u32_at(&b[76]), 11u);
  EXPECT_EQ(std::memcmp(&b[88], manifest, 11), 0);
  mem::buffer_release(&out);
}

TEST(PeResources, IconGroupAndVersionLayout) {
  ResourceDescription r;
  resource_description_init(&r);
  auto ico = make_ico(3, 6);  // sizes not multiples of 4: the data gets fill
  r.icon = mem::Bytes{ico.data(), ico.size()};
  r.has_version_info = 1;
  const uint16_t v[4] = {1, 2, 3, 4};
  std::memcpy(r.file_version, v, sizeof v);
  std::memcpy(r.product_version, v, sizeof v);
  auto fv = static_cast<uint32_t>(VersionString::FileVersion);
  auto pv = static_cast<uint32_t>(VersionString::ProductVersion);
  r.strings[fv] = mem::lit("1.2.3.4");
  r.strings[pv] = mem::lit("1.2.3.4");
  // Strings count as given through their present flags, not through their contents, so both have
  // to be set.
  r.present[fv] = r.present[pv] = 1;
  mem::Buffer out{};
  ASSERT_TRUE(pe_build_resources(&r, 0x4000, &out));
  auto b = bytes_of(out);
  // T = 3 types (icon, group icon, version), N = 5 resources.
  uint32_t dir = 16 + 24 * 3 + 48 * 5;
  EXPECT_EQ(pe_get16(&b[14]), 3);
  EXPECT_EQ(u32_at(&b[16]), 3u);
  EXPECT_EQ(u32_at(&b[24]), 14u);
  EXPECT_EQ(u32_at(&b[32]), 16u);
  // The data entries follow the directories, so their 16 bytes per resource are left out: 16 + 72
  // + 160 = 248.
  uint32_t entries = 16 + 24 * 3 + 32 * 5;
  uint32_t offsets[5], sizes[5];
  for (int i = 0; i < 5; i++) {
    // Data entries hold image addresses; taking off the section address turns them into indexes
    // into b.
    offsets[i] = u32_at(&b[entries + 16 * i]) - 0x4000;
    sizes[i] = u32_at(&b[entries + 16 * i + 4]);
    EXPECT_EQ(offsets[i] % 4, 0u);
  }
  EXPECT_EQ(offsets[0], dir);
  EXPECT_EQ(offsets[1], dir + 8);  // 6 bytes and 2 of fill
  EXPECT_EQ(sizes[0], 6u);
  EXPECT_EQ(b[offsets[2]], 3);     // the third image's bytes
  EXPECT_EQ(sizes[3], 6u + 14 * 3);
  const uint8_t* g = &b[offsets[3]];
  EXPECT_EQ(pe_get16(g + 4), 3);
  for (int i = 0; i < 3; i++) {
    // A group entry repeats the first 12 bytes of the .ico entry, but ends in a 2-byte icon id
    // where the file has a 4-byte offset. That makes it 14 bytes instead of 16.
    EXPECT_EQ(std::memcmp(g + 6 + 14 * i, &ico[6 + 16 * i], 12), 0);
    EXPECT_EQ(pe_get16(g + 6 + 14 * i + 12), i + 1);
  }
  // The version block: its length, the fixed information after the key.
  const uint8_t* ver = &b[offsets[4]];
  EXPECT_EQ(pe_get16(ver), sizes[4]);
  EXPECT_EQ(pe_get16(ver + 2), 52);
  const uint8_t* fixed = ver + 40;  // 6 + 32 bytes of key, padded to 40
  EXPECT_EQ(u32_at(fixed), 0xFEEF04BDu);
  // Each 32-bit half packs two parts, the earlier one on top: 1.2 is 0x00010002 and 3.4 is
  // 0x00030004.
  EXPECT_EQ(u32_at(fixed + 8), 0x00010002u);
  EXPECT_EQ(u32_at(fixed + 12), 0x00030004u);
  EXPECT_EQ(u32_at(fixed + 16), 0x00010002u);
  EXPECT_EQ(u32_at(fixed + 20), 0x00030004u);
  // The version block comes last and no fill follows it.
  EXPECT_EQ(b.size(), offsets[4] + sizes[4]);
  mem::buffer_release(&out);
}

TEST(PeResources, EmptyDescriptionGivesNoSection) {
  ResourceDescription r;
  resource_description_init(&r);
  mem::Buffer out{};
  // Nothing to store counts as success; the zero length tells the caller that there is no section.
  ASSERT_TRUE(pe_build_resources(&r, 0x4000, &out));
  EXPECT_EQ(out.length, 0u);
  mem::buffer_release(&out);
}

}  // namespace
}  // namespace image_pe_test
