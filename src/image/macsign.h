// The ad-hoc code signature of macOS executables: an embedded signature
// blob with one code directory that names the program by an identifier and
// holds the SHA-256 digest of every 4 KiB page of the file before it. There
// is no certificate and no key; the system only checks that the pages are
// unchanged. The Mach-O writer places the blob at the end of the file and
// signs last, after every other byte is final. Every field is big-endian.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace image {

// Signed pages are 2^12 bytes.
inline constexpr uint64_t kMacsignPageShift = 12;
inline constexpr uint64_t kMacsignPageSize = uint64_t{1} << kMacsignPageShift;

// The signer's errors (0 is success). Nothing is written when one occurs.
enum class MacsignError : uint32_t {
  None = 0,
  EmptyIdentifier = 1,
  ZeroInIdentifier = 2,
  SignedTooLarge = 3,
  BufferTooSmall = 4,
};

// The bytes to reserve for the signature of `signed_length` bytes with an
// identifier of `identifier_length` bytes: the signature rounded up to 16.
uint64_t macsign_size(uint64_t signed_length, uint64_t identifier_length);

// Signs file[0, signed_length) and writes the signature at signed_length
// (the reserved size; its padding zeroed). `exec_limit` is the size of the
// executable segment. *written is 0 unless it succeeds, then the reserved
// size.
MacsignError macsign(mem::MutBytes file, uint64_t signed_length, mem::Bytes identifier, uint64_t exec_limit,
                     uint64_t* written);

// Big-endian stores (a u64 as its high word, then its low word).
void put_u32_be(uint8_t* p, uint32_t v);
void put_u64_be(uint8_t* p, uint64_t v);

}  // namespace image
