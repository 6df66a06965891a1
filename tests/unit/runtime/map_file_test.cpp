#include "runtime/map_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace runtime_map_file_test {
namespace {

mem::Bytes b(const std::string& s) { return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::string str(mem::Bytes s) { return std::string(reinterpret_cast<const char*>(s.ptr), s.len); }

// Whether /proc/self/maps shows `path` mapped at `at`.
bool mapped_at(const std::string& path, const uint8_t* at) {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return false;
  char line[4096];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, maps) != nullptr) {
    std::string l(line);
    if (l.find(path) == std::string::npos) continue;
    found = std::stoull(l.substr(0, l.find('-')), nullptr, 16) == reinterpret_cast<uintptr_t>(at);
  }
  std::fclose(maps);
  return found;
}

std::string pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(i * 131 + i / 7);
  return s;
}

// A mapped file reads as its bytes, followed by zeros up to the arena's end,
// in arenas of 4 KiB pages and of 2 MiB pages alike; a file of a whole number
// of pages too. An empty file and an arena already in use are read instead;
// a file larger than the arena is refused by the read. The arena's release
// takes the mapping with it.
TEST(MapOpen, FilesComeWholeWithZerosAfterThem) {
  test_support::TempDir dir("zarn_map_");
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* what;
    size_t size;
    uint64_t arena_extra;
    uint64_t used_before;
    bool ok;
    bool mapped;
  } cases[] = {
      {"small", 1000, 4096, 0, true, true},
      {"whole pages", 8192, 4096, 0, true, true},
      {"huge region", (uint64_t{5} << 20) + 3, 4096, 0, true, true},
      {"empty", 0, 4096, 0, true, false},
      {"arena in use", 5000, 8192, 16, true, false},
      {"larger than the arena", 9000, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    std::string text = pattern(c.size);
    std::string path = dir.write("f.zrtree", text);
    os::File f{};
    ASSERT_EQ(os::open_file(b(path), &f), os::Open::ok) << c.what;
    mem::Arena a{};
    uint64_t cap = c.size == 9000 ? 4096 : c.size + c.arena_extra;
    ASSERT_TRUE(mem::arena_init(&a, cap)) << c.what;
    if (c.used_before != 0) {
      ASSERT_NE(mem::alloc(&a, c.used_before, 1).ptr, nullptr);
    }
    mem::Bytes data{};
    EXPECT_EQ(os::map_open(&f, &a, &data), c.ok) << c.what;
    EXPECT_EQ(f.handle, 0) << c.what << ": the file stays open";
    EXPECT_EQ(mapped_at(path, a.base), c.mapped) << c.what;
    if (c.ok) {
      EXPECT_EQ(data.len, c.size) << c.what;
      EXPECT_TRUE(str(data) == text) << c.what;
      EXPECT_EQ(a.used, c.used_before + c.size) << c.what;
      // The room after the file is handed out as the next block (free
      // room is poisoned in sanitizer builds), and must read as zeros.
      uint64_t room = a.cap - a.used < 64 ? a.cap - a.used : 64;
      bool zeros = true;
      if (room != 0) {
        const uint8_t* after = mem::alloc(&a, room, 1).ptr;
        ASSERT_EQ(after, a.base + c.used_before + c.size) << c.what;
        for (uint64_t i = 0; i < room; i++) zeros = zeros && after[i] == 0;
      }
      EXPECT_TRUE(zeros) << c.what;
    } else {
      EXPECT_EQ(data.len, 0u) << c.what;
    }
    mem::release(&a);
  }
}

}  // namespace
}  // namespace runtime_map_file_test
