// The ad-hoc code signature: its four failure codes (each found before a
// byte is written), the reserved size for identifier "a" over one page,
// the slot count at and just past a page boundary, and every field of the
// code directory read back big-endian, with the page digests recomputed.
#include "image/macsign.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/sha256.h"

namespace image_macsign_test {
namespace {

using image::MacsignError;

uint32_t be32(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
}

uint64_t be64(const std::vector<uint8_t>& f, size_t at) { return uint64_t{be32(f, at)} << 32 | be32(f, at + 4); }

mem::Bytes text(const std::string& s) { return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A file of `signed_length` patterned bytes with room for the signature,
// signed with `id`.
struct Signed {
  std::vector<uint8_t> file;
  MacsignError error;
  uint64_t written;
};

Signed sign(uint64_t signed_length, const std::string& id, uint64_t exec_limit = 0x4000, uint64_t room = 0) {
  Signed s;
  uint64_t reserved = image::macsign_size(signed_length, id.size());
  s.file.assign(signed_length + (room != 0 ? room : reserved), 0xEE);
  for (uint64_t i = 0; i < signed_length; i++) s.file[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
  s.written = 99;
  s.error = image::macsign(mem::MutBytes{s.file.data(), s.file.size()}, signed_length, text(id), exec_limit,
                           &s.written);
  return s;
}

std::vector<uint8_t> digest(const std::vector<uint8_t>& f, size_t at, size_t n) {
  uint8_t d[sha256::DIGEST_SIZE];
  sha256::sha256(mem::Bytes{f.data() + at, n}, d);
  return std::vector<uint8_t>(d, d + sizeof d);
}

TEST(Macsign, OneByteIdentifierOverOnePageReserves144Bytes) {
  EXPECT_EQ(image::macsign_size(4096, 1), 144u);
  Signed s = sign(4096, "a");
  ASSERT_EQ(s.error, MacsignError::None);
  EXPECT_EQ(s.written, 144u);
  // 142 bytes of signature, then two zero bytes of padding.
  EXPECT_EQ(be32(s.file, 4096 + 4), 142u);
  EXPECT_EQ(s.file[4096 + 142], 0);
  EXPECT_EQ(s.file[4096 + 143], 0);
}

TEST(Macsign, FailuresAreFoundBeforeAnythingIsWritten) {
  struct Case {
    uint64_t signed_length;
    std::string id;
    uint64_t room;
    MacsignError error;
  };
  const Case cases[] = {
      {4096, "", 0, MacsignError::EmptyIdentifier},
      {4096, std::string("a\0b", 3), 0, MacsignError::ZeroInIdentifier},
      // One byte short of the reserved size.
      {4096, "prog", image::macsign_size(4096, 4) - 1, MacsignError::BufferTooSmall},
  };
  for (const Case& c : cases) {
    Signed s = sign(c.signed_length, c.id, 0x4000, c.room);
    EXPECT_EQ(s.error, c.error) << c.id;
    EXPECT_EQ(s.written, 0u);
    for (size_t i = c.signed_length; i < s.file.size(); i++) ASSERT_EQ(s.file[i], 0xEE) << c.id;
  }
  // 4 GiB signed: refused from the length alone (the buffer is never read).
  uint8_t small[16] = {};
  uint64_t written = 7;
  EXPECT_EQ(image::macsign(mem::MutBytes{small, sizeof small}, uint64_t{1} << 32, text("p"), 0, &written),
            MacsignError::SignedTooLarge);
  EXPECT_EQ(written, 0u);
  // A buffer shorter than the signed length.
  EXPECT_EQ(image::macsign(mem::MutBytes{small, sizeof small}, 64, text("p"), 0, &written),
            MacsignError::BufferTooSmall);
}

TEST(Macsign, PageBoundaryDecidesTheSlotCount) {
  Signed exact = sign(8192, "prog");
  ASSERT_EQ(exact.error, MacsignError::None);
  EXPECT_EQ(be32(exact.file, 8192 + 20 + 28), 2u);
  // One byte more adds a slot that hashes that single byte.
  Signed more = sign(8193, "prog");
  ASSERT_EQ(more.error, MacsignError::None);
  size_t cd = 8193 + 20;
  EXPECT_EQ(be32(more.file, cd + 28), 3u);
  size_t hashes = cd + be32(more.file, cd + 16);
  EXPECT_EQ(std::vector<uint8_t>(more.file.begin() + hashes + 64, more.file.begin() + hashes + 96),
            digest(more.file, 8192, 1));
}

TEST(Macsign, CodeDirectoryFieldsAndUnalignedHashes) {
  std::string id = "hello";
  uint64_t n = 3 * 4096 + 100;
  Signed s = sign(n, id, 0x8000);
  ASSERT_EQ(s.error, MacsignError::None);
  size_t sig = n, cd = n + 20;
  uint32_t cd_length = static_cast<uint32_t>(88 + id.size() + 1 + 32 * 4);
  EXPECT_EQ(be32(s.file, sig), 0xFADE0CC0u);
  EXPECT_EQ(be32(s.file, sig + 4), 20 + cd_length);
  EXPECT_EQ(be32(s.file, sig + 8), 1u);
  EXPECT_EQ(be32(s.file, sig + 12), 0u);
  EXPECT_EQ(be32(s.file, sig + 16), 20u);
  EXPECT_EQ(be32(s.file, cd), 0xFADE0C02u);
  EXPECT_EQ(be32(s.file, cd + 4), cd_length);
  EXPECT_EQ(be32(s.file, cd + 8), 0x00020400u);
  EXPECT_EQ(be32(s.file, cd + 12), 0x00020002u);
  // The hashes follow the identifier and its zero byte: 89 + 5, unaligned.
  EXPECT_EQ(be32(s.file, cd + 16), 94u);
  EXPECT_EQ(be32(s.file, cd + 20), 88u);
  EXPECT_EQ(be32(s.file, cd + 24), 0u);
  EXPECT_EQ(be32(s.file, cd + 28), 4u);
  EXPECT_EQ(be32(s.file, cd + 32), n);
  EXPECT_EQ(s.file[cd + 36], 32);
  EXPECT_EQ(s.file[cd + 37], 2);
  EXPECT_EQ(s.file[cd + 38], 0);
  EXPECT_EQ(s.file[cd + 39], 12);
  for (size_t at : {40, 44, 48, 52}) EXPECT_EQ(be32(s.file, cd + at), 0u) << at;
  EXPECT_EQ(be64(s.file, cd + 56), 0u);
  EXPECT_EQ(be64(s.file, cd + 64), 0u);
  EXPECT_EQ(be64(s.file, cd + 72), 0x8000u);
  EXPECT_EQ(be64(s.file, cd + 80), 1u);
  EXPECT_EQ(std::string(s.file.begin() + cd + 88, s.file.begin() + cd + 88 + id.size() + 1), id + '\0');
  for (size_t k = 0; k < 4; k++) {
    size_t at = cd + 94 + 32 * k;
    size_t len = k < 3 ? 4096 : 100;
    EXPECT_EQ(std::vector<uint8_t>(s.file.begin() + at, s.file.begin() + at + 32), digest(s.file, 4096 * k, len))
        << "page " << k;
  }
  // The bytes after the signature up to the reserved size are zero.
  for (size_t i = sig + 20 + cd_length; i < sig + s.written; i++) EXPECT_EQ(s.file[i], 0) << i;
  EXPECT_EQ(s.written % 16, 0u);
}

TEST(Macsign, BigEndianStores) {
  uint8_t b[8] = {};
  image::put_u64_be(b, 0x0102030405060708);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  image::put_u32_be(b, 0xFADE0CC0);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0xFA, 0xDE, 0x0C, 0xC0}));
}

}  // namespace
}  // namespace image_macsign_test
