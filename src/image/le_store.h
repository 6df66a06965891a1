// Little-endian stores into a file's bytes, shared by the writers whose
// formats are little-endian (ELF, Mach-O).
#pragma once

#include <cstdint>

namespace image {

inline void put_le16(uint8_t* p, uint16_t v) {
  for (int i = 0; i < 2; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void put_le64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace image
