#include "image/macsign.h"

#include "runtime/sha256.h"

namespace image {

namespace {

inline constexpr uint32_t kEmbeddedSignatureMagic = 0xFADE0CC0;
inline constexpr uint32_t kCodeDirectoryMagic = 0xFADE0C02;
// The version that carries the executable-segment fields.
inline constexpr uint32_t kCodeDirectoryVersion = 0x00020400;
// Ad-hoc (0x2) and linker-signed (0x20000).
inline constexpr uint32_t kCodeDirectoryFlags = 0x00020002;
inline constexpr uint8_t kHashTypeSha256 = 2;
// The executable segment is the main binary's.
inline constexpr uint64_t kExecSegMainBinary = 1;
// The super blob header (magic, length, count) and its one index entry
// (type, offset).
inline constexpr uint64_t kSuperBlobBytes = 20;
// The fixed fields of the code directory; the identifier follows them.
inline constexpr uint64_t kCodeDirectoryFixed = 88;
inline constexpr uint64_t kMaxSignedLength = 0xFFFF'FFFF;

uint64_t page_count(uint64_t signed_length) { return (signed_length + kMacsignPageSize - 1) >> kMacsignPageShift; }

uint64_t directory_length(uint64_t signed_length, uint64_t identifier_length) {
  return kCodeDirectoryFixed + identifier_length + 1 + sha256::DIGEST_SIZE * page_count(signed_length);
}

}  // namespace

void put_u32_be(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void put_u64_be(uint8_t* p, uint64_t v) {
  put_u32_be(p, static_cast<uint32_t>(v >> 32));
  put_u32_be(p + 4, static_cast<uint32_t>(v));
}

uint64_t macsign_size(uint64_t signed_length, uint64_t identifier_length) {
  return (kSuperBlobBytes + directory_length(signed_length, identifier_length) + 15) & ~uint64_t{15};
}

MacsignError macsign(mem::MutBytes file, uint64_t signed_length, mem::Bytes identifier, uint64_t exec_limit,
                     uint64_t* written) {
  *written = 0;
  if (identifier.len == 0) return MacsignError::EmptyIdentifier;
  for (uint64_t i = 0; i < identifier.len; i++) {
    if (identifier.ptr[i] == 0) return MacsignError::ZeroInIdentifier;
  }
  if (signed_length > kMaxSignedLength) return MacsignError::SignedTooLarge;
  uint64_t pages = page_count(signed_length);
  uint64_t cd_length = directory_length(signed_length, identifier.len);
  uint64_t reserved = macsign_size(signed_length, identifier.len);
  if (file.len < signed_length || file.len - signed_length < reserved) return MacsignError::BufferTooSmall;

  uint8_t* sig = file.ptr + signed_length;
  mem::fill(mem::MutBytes{sig, reserved}, 0);
  // The lengths fit 32 bits: the signed length does, and a page adds 32
  // bytes of digest for 4096 bytes signed.
  put_u32_be(sig, kEmbeddedSignatureMagic);
  put_u32_be(sig + 4, static_cast<uint32_t>(kSuperBlobBytes + cd_length));
  put_u32_be(sig + 8, 1);
  put_u32_be(sig + 12, 0);
  put_u32_be(sig + 16, static_cast<uint32_t>(kSuperBlobBytes));

  uint8_t* cd = sig + kSuperBlobBytes;
  uint64_t hash_offset = kCodeDirectoryFixed + identifier.len + 1;
  put_u32_be(cd, kCodeDirectoryMagic);
  put_u32_be(cd + 4, static_cast<uint32_t>(cd_length));
  put_u32_be(cd + 8, kCodeDirectoryVersion);
  put_u32_be(cd + 12, kCodeDirectoryFlags);
  put_u32_be(cd + 16, static_cast<uint32_t>(hash_offset));
  put_u32_be(cd + 20, static_cast<uint32_t>(kCodeDirectoryFixed));
  // Special slots (24), scatter (44), team (48), the spares and the 64-bit
  // code limit (56) and the segment base (64) stay zero.
  put_u32_be(cd + 28, static_cast<uint32_t>(pages));
  put_u32_be(cd + 32, static_cast<uint32_t>(signed_length));
  cd[36] = static_cast<uint8_t>(sha256::DIGEST_SIZE);
  cd[37] = kHashTypeSha256;
  cd[39] = static_cast<uint8_t>(kMacsignPageShift);
  put_u64_be(cd + 72, exec_limit);
  put_u64_be(cd + 80, kExecSegMainBinary);
  mem::copy(mem::MutBytes{cd + kCodeDirectoryFixed, identifier.len}, identifier);

  for (uint64_t k = 0; k < pages; k++) {
    uint64_t start = k * kMacsignPageSize;
    uint64_t end = start + kMacsignPageSize < signed_length ? start + kMacsignPageSize : signed_length;
    uint8_t digest[sha256::DIGEST_SIZE];
    sha256::sha256(mem::Bytes{file.ptr + start, end - start}, digest);
    mem::copy(mem::MutBytes{cd + hash_offset + sha256::DIGEST_SIZE * k, sha256::DIGEST_SIZE},
              mem::Bytes{digest, sha256::DIGEST_SIZE});
  }
  *written = reserved;
  return MacsignError::None;
}

}  // namespace image
