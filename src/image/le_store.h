// Little-endian stores into a file's bytes, shared by the writers whose
// formats are little-endian (ELF, Mach-O).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace image {

// One store on a little-endian host (the linker's relocation loop does one
// per call site), byte by byte elsewhere.
template <typename T>
inline void put_le(uint8_t* p, T v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof v);
  } else {
    for (uint32_t i = 0; i < sizeof v; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

inline void put_le16(uint8_t* p, uint16_t v) { put_le(p, v); }
inline void put_le32(uint8_t* p, uint32_t v) { put_le(p, v); }
inline void put_le64(uint8_t* p, uint64_t v) { put_le(p, v); }

}  // namespace image
