/*
 * Byte-slice helpers: ordering, equality, the bare name of a path, and loading a short tail into a
 * word.
 */
#include <cstring>

#include "runtime/mem.h"

namespace mem {

int compare_bytes(Bytes a, Bytes b) {
  uint64_t n = a.len < b.len ? a.len : b.len;
  for (uint64_t i = 0; i < n; i++) {
    if (a.ptr[i] != b.ptr[i]) return a.ptr[i] < b.ptr[i] ? -1 : 1;
  }
  if (a.len == b.len) return 0;
  // With equal common bytes the shorter slice sorts first, so "ab" precedes "abc".
  return a.len < b.len ? -1 : 1;
}

Bytes base_name(Bytes path) {
  uint64_t start = 0;
  for (uint64_t i = 0; i < path.len; i++) {
    if (path.ptr[i] == '/' || path.ptr[i] == '\\') start = i + 1;
  }
  uint64_t end = path.len;
  // The length test keeps the three reads inside the name; a name that is just ".zr" becomes
  // empty.
  if (end - start >= 3 && path.ptr[end - 3] == '.' && path.ptr[end - 2] == 'z' &&
      path.ptr[end - 1] == 'r') {
    end -= 3;
  }
  return Bytes{path.ptr + start, end - start};
}

bool eq_long(Bytes a, Bytes b) {
  if (a.len != b.len) return false;
  uint64_t i = 0;
  for (; i + 8 <= a.len; i += 8) {
    if (load_u64(a.ptr + i) != load_u64(b.ptr + i)) return false;
  }
  for (; i < a.len; i++) {
    if (a.ptr[i] != b.ptr[i]) return false;
  }
  return true;
}

uint64_t load_partial_word(const uint8_t* p, uint64_t n) {
  uint64_t v = 0;
  // The first byte lands lowest: 0x12, 0x34 give 0x3412. n must not exceed 8, or the shift is
  // undefined.
  for (uint64_t i = 0; i < n; i++) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

}  // namespace mem
