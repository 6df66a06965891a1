#include <bit>
#include <cstring>

#include "runtime/mem.h"

namespace mem {

namespace {

uint64_t mix(uint64_t x) {
  uint64_t y = x * 0xbf58476d1ce4e5b9ull;
  return y ^ (y >> 29);
}

// The 0 to 8 bytes at p as a little-endian number, zero above them. Never
// reads a byte past p + n, which matters for names at the very end of a
// mapped region: a tail of 2 to 7 bytes is read as two loads of a fixed size
// that overlap inside it, whose common bytes agree.
uint64_t load_tail(const uint8_t* p, uint64_t n) {
  if constexpr (std::endian::native != std::endian::little) return load_partial_word(p, n);
  if (n == 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return uint64_t{lo} | uint64_t{hi} << (8 * (n - 4));
  }
  if (n >= 2) {
    uint16_t lo, hi;
    std::memcpy(&lo, p, 2);
    std::memcpy(&hi, p + n - 2, 2);
    return uint64_t{lo} | uint64_t{hi} << (8 * (n - 2));
  }
  return n == 1 ? uint64_t{p[0]} : 0;
}

}  // namespace

int compare_bytes(Bytes a, Bytes b) {
  uint64_t n = a.len < b.len ? a.len : b.len;
  for (uint64_t i = 0; i < n; i++) {
    if (a.ptr[i] != b.ptr[i]) return a.ptr[i] < b.ptr[i] ? -1 : 1;
  }
  if (a.len == b.len) return 0;
  return a.len < b.len ? -1 : 1;
}

Bytes base_name(Bytes path) {
  uint64_t start = 0;
  for (uint64_t i = 0; i < path.len; i++) {
    if (path.ptr[i] == '/' || path.ptr[i] == '\\') start = i + 1;
  }
  uint64_t end = path.len;
  if (end - start >= 3 && path.ptr[end - 3] == '.' && path.ptr[end - 2] == 'z' &&
      path.ptr[end - 1] == 'r') {
    end -= 3;
  }
  return Bytes{path.ptr + start, end - start};
}

uint64_t load_partial_word(const uint8_t* p, uint64_t n) {
  uint64_t v = 0;
  for (uint64_t i = 0; i < n; i++) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

uint64_t hash_text(Bytes s) {
  uint64_t h = (s.len * 0x9e3779b97f4a7c15ull) ^ 0xcbf29ce484222325ull;
  uint64_t i = 0;
  for (; i + 8 <= s.len; i += 8) h = mix(h ^ load_tail(s.ptr + i, 8));
  if (i < s.len) h = mix(h ^ load_tail(s.ptr + i, s.len - i));
  return h;
}

uint64_t short_key(Bytes s) {
  if (s.len == 0 || s.len > 8) return 0;
  return load_tail(s.ptr, s.len);
}

}  // namespace mem
