#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "runtime/mem.h"

namespace runtime_bytes_test {
namespace {

using mem::Bytes;

Bytes b(const std::string& s) { return Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::string str(Bytes s) { return std::string(reinterpret_cast<const char*>(s.ptr), s.len); }

// The hash written out plainly, byte by byte.
uint64_t reference_hash(const uint8_t* p, uint64_t n) {
  auto mix = [](uint64_t x) {
    uint64_t y = x * 0xbf58476d1ce4e5b9ull;
    return y ^ (y >> 29);
  };
  uint64_t h = (n * 0x9e3779b97f4a7c15ull) ^ 0xcbf29ce484222325ull;
  for (uint64_t i = 0; i < n; i += 8) {
    uint64_t w = 0;
    for (uint64_t j = 0; j < 8 && i + j < n; j++) w |= uint64_t{p[i + j]} << (8 * j);
    h = mix(h ^ w);
  }
  return h;
}

uint64_t reference_key(const uint8_t* p, uint64_t n) {
  if (n == 0 || n > 8) return 0;
  uint64_t w = 0;
  for (uint64_t j = 0; j < n; j++) w |= uint64_t{p[j]} << (8 * j);
  return w;
}

TEST(CompareBytes, Order) {
  struct Case {
    std::string a, b;
    int want;
  };
  for (const Case& c : {Case{"ab", "abc", -1}, Case{"b", "abc", 1}, Case{"\x80", "\x7f", 1},
                        Case{"", "", 0}, Case{"abc", "abc", 0}, Case{"abc", "ab", 1},
                        Case{"", "a", -1}, Case{"a\xff", "a\x01", 1}}) {
    EXPECT_EQ(mem::compare_bytes(b(c.a), b(c.b)), c.want) << c.a << " vs " << c.b;
  }
}

TEST(BaseName, ModuleNameOfPath) {
  struct Case {
    std::string path, want;
  };
  for (const Case& c : {Case{"dir/sub\\main.zr", "main"}, Case{"main.zr", "main"},
                        Case{"dir/", ""}, Case{"dir\\", ""}, Case{"a/.zr", ""}, Case{".zr", ""},
                        Case{"a/lib.txt", "lib.txt"}, Case{"a/MAIN.ZR", "MAIN.ZR"},
                        Case{"x/zr", "zr"}, Case{"", ""}, Case{"io.linux.zr", "io.linux"}}) {
    std::string path = c.path;
    Bytes got = mem::base_name(b(path));
    EXPECT_EQ(str(got), c.want) << c.path;
    // The result is a slice of the path itself.
    EXPECT_GE(got.ptr, b(path).ptr);
    EXPECT_LE(got.ptr + got.len, b(path).ptr + path.size());
  }
}

TEST(LoadPartialWord, LittleEndian) {
  const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xf8};
  EXPECT_EQ(mem::load_partial_word(bytes, 0), 0u);
  EXPECT_EQ(mem::load_partial_word(bytes, 1), 0x01u);
  EXPECT_EQ(mem::load_partial_word(bytes, 3), 0x030201u);
  EXPECT_EQ(mem::load_partial_word(bytes, 8), 0xf807060504030201ull);
}

TEST(HashText, KnownValues) {
  EXPECT_EQ(mem::hash_text(Bytes{nullptr, 0}), 0xcbf29ce484222325ull);
  EXPECT_EQ(mem::hash_text(b("abc")), 0x257102a7d53fb9d4ull);
  EXPECT_EQ(mem::hash_text(b("abcdefgh")), 0x15abe5a9252032c0ull);
  EXPECT_EQ(mem::hash_text(b("abcdefghijk")), 0x3ec960c6b4244532ull);
  // Bytes after the slice do not count.
  EXPECT_EQ(mem::hash_text(Bytes{b("abcdefghijk").ptr, 3}), 0x257102a7d53fb9d4ull);
}

TEST(ShortKey, KnownValues) {
  EXPECT_EQ(mem::short_key(b("main")), 0x6e69616dull);
  EXPECT_EQ(mem::short_key(Bytes{nullptr, 0}), 0u);
  EXPECT_EQ(mem::short_key(b("abcdefghi")), 0u);
  EXPECT_EQ(mem::short_key(b("abcdefgh")), 0x6867666564636261ull);
  EXPECT_EQ(mem::short_key(Bytes{b("mainx").ptr, 4}), 0x6e69616dull);
}

// A text that ends at the last readable byte before an inaccessible page:
// any read past the slice faults. Both functions must give the values of the
// plain formulas for every length, and the same hash as a copy elsewhere.
TEST(HashText, TextsAtTheEndOfAMappedRegion) {
  uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  uint8_t* region = static_cast<uint8_t*>(map);
  ASSERT_EQ(mprotect(region + page, page, PROT_NONE), 0);
  uint8_t* end = region + page;
  for (uint64_t i = 0; i < page; i++) region[i] = static_cast<uint8_t>(i * 37 + 11);
  for (uint64_t n = 0; n <= 20; n++) {
    const uint8_t* p = end - n;
    uint8_t copy[32] = {};
    std::memcpy(copy, p, n);
    uint64_t want = reference_hash(copy, n);
    EXPECT_EQ(mem::hash_text(Bytes{p, n}), want) << n;
    EXPECT_EQ(mem::hash_text(Bytes{copy, n}), want) << n;
    EXPECT_EQ(mem::short_key(Bytes{p, n}), reference_key(copy, n)) << n;
  }
  munmap(map, 2 * page);
}

// The same at the end of heap blocks of exactly the text's size: under the
// address sanitizer any byte read past the block is reported, also when the
// read would stay inside the page.
TEST(HashText, TextsAtTheEndOfHeapBlocks) {
  for (uint64_t n = 1; n <= 20; n++) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[n]);
    for (uint64_t i = 0; i < n; i++) block[i] = static_cast<uint8_t>(0xa0 + i);
    EXPECT_EQ(mem::hash_text(Bytes{block.get(), n}), reference_hash(block.get(), n)) << n;
    EXPECT_EQ(mem::short_key(Bytes{block.get(), n}), reference_key(block.get(), n)) << n;
  }
}

TEST(ShortKey, EqualKeysExactlyForEqualNames) {
  const char* names[] = {"a", "b", "ab", "ba", "main", "mai", "maim", "i32", "u32", "abcdefgh", "abcdefgi"};
  for (const char* x : names) {
    for (const char* y : names) {
      EXPECT_EQ(mem::short_key(mem::cstr(x)) == mem::short_key(mem::cstr(y)), std::strcmp(x, y) == 0)
          << x << " " << y;
    }
  }
}

}  // namespace
}  // namespace runtime_bytes_test
