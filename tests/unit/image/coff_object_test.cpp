// The COFF object writer: the layout with and without read-only data, the
// symbol and string tables at their name-length boundary, every refusal in
// its order, the relocation limit, the name test over a long symbol list, and a hand-made object that llvm-readobj
// reads and lld-link links with C code into a program that wine runs.
#include "image/coff_object.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_command.h"
#include "temp_dir.h"

namespace image_coff_object_test {
namespace {

using image::CoffError;
using image::CoffLayout;
using image::CoffReloc;
using image::CoffSymbol;
using test_support::have_tool;
using test_support::run_merged;

using Blob = std::vector<uint8_t>;

template <size_t N>
mem::Bytes b(const char (&s)[N]) {
  return mem::lit(s);
}
mem::Bytes b(const Blob& v) { return mem::Bytes{v.data(), v.size()}; }
uint16_t le16(const Blob& v, uint64_t at) { return static_cast<uint16_t>(v[at] | (v[at + 1] << 8)); }
uint32_t le32(const Blob& v, uint64_t at) {
  return v[at] | (uint32_t{v[at + 1]} << 8) | (uint32_t{v[at + 2]} << 16) | (uint32_t{v[at + 3]} << 24);
}
std::string str(const Blob& v, uint64_t at, uint64_t n) { return std::string(v.begin() + at, v.begin() + at + n); }

struct Written {
  CoffError error;
  Blob file;
};

Written write(const Blob& code, const Blob& rodata, const std::vector<CoffSymbol>& syms,
              const std::vector<CoffReloc>& relocs) {
  Blob out(code.size() + rodata.size() + 64 * syms.size() + 16 * relocs.size() + 4096, 0xEE);
  uint64_t written = 99;
  CoffError e = image::coff_write(b(code), b(rodata), syms.data(), syms.size(), relocs.data(), relocs.size(),
                                  mem::MutBytes{out.data(), out.size()}, &written);
  out.resize(written);
  return Written{e, out};
}

TEST(CoffObject, OneSectionWithoutReadOnlyData) {
  Blob code = {0xB8, 42, 0, 0, 0, 0xC3, 0xE8, 0, 0, 0, 0};
  Written w = write(code, {}, {{b("answer"), 0, 1}, {b("eight_ch"), 6, 1}, {b("nine_char"), 0, 0}},
                    {{7, image::kCoffTargetSymbol, 2}});
  ASSERT_EQ(w.error, CoffError::None);
  const Blob& f = w.file;
  EXPECT_EQ(le16(f, 0), 0x8664);
  EXPECT_EQ(le16(f, 2), 1);
  // Header, one section header, the code at 60, one relocation, the
  // symbols (.text pair and three), the string table.
  uint64_t symtab = 60 + code.size() + 10;
  EXPECT_EQ(le32(f, 8), symtab);
  EXPECT_EQ(le32(f, 12), 5u);
  EXPECT_EQ(str(f, 20, 8), std::string(".text\0\0\0", 8));
  EXPECT_EQ(le32(f, 20 + 16), code.size());
  EXPECT_EQ(le32(f, 20 + 20), 60u);
  EXPECT_EQ(le32(f, 20 + 24), 60 + code.size());
  EXPECT_EQ(le16(f, 20 + 32), 1);
  EXPECT_EQ(le32(f, 20 + 36), 0x60500020u);
  EXPECT_EQ(Blob(f.begin() + 60, f.begin() + 60 + code.size()), code);
  uint64_t r = 60 + code.size();
  EXPECT_EQ(le32(f, r), 7u);
  EXPECT_EQ(le32(f, r + 4), 4u);  // first_symbol 2 + target 2
  EXPECT_EQ(le16(f, r + 8), 4);
  // Section symbol, auxiliary record with length and relocation count.
  EXPECT_EQ(f[symtab + 16], 3);
  EXPECT_EQ(f[symtab + 17], 1);
  EXPECT_EQ(le32(f, symtab + 18), code.size());
  EXPECT_EQ(le16(f, symtab + 22), 1);
  uint64_t s2 = symtab + 36;
  EXPECT_EQ(str(f, s2, 8), std::string("answer\0\0", 8));
  EXPECT_EQ(le16(f, s2 + 12), 1);
  EXPECT_EQ(le16(f, s2 + 14), 0x20);
  EXPECT_EQ(f[s2 + 16], 2);
  // Exactly 8 bytes: inline, no NUL; value is the code offset.
  EXPECT_EQ(str(f, s2 + 18, 8), "eight_ch");
  EXPECT_EQ(le32(f, s2 + 18 + 8), 6u);
  // 9 bytes: the string table, first text at 4; undefined: section 0.
  EXPECT_EQ(le32(f, s2 + 36), 0u);
  EXPECT_EQ(le32(f, s2 + 36 + 4), 4u);
  EXPECT_EQ(le16(f, s2 + 36 + 12), 0);
  uint64_t strtab = symtab + 5 * 18;
  EXPECT_EQ(le32(f, strtab), 14u);
  EXPECT_EQ(str(f, strtab + 4, 10), std::string("nine_char\0", 10));
  EXPECT_EQ(f.size(), strtab + 14);
}

TEST(CoffObject, ReadOnlyDataIsTheSecondSection) {
  Blob code = {0x48, 0x8D, 0x05, 3, 0, 0, 0, 0xC3};
  Blob ro = {1, 2, 3, 4, 5};
  Written w = write(code, ro, {{b("f"), 0, 1}}, {{3, image::kCoffTargetRdata, 0}});
  ASSERT_EQ(w.error, CoffError::None);
  const Blob& f = w.file;
  EXPECT_EQ(le16(f, 2), 2);
  EXPECT_EQ(le32(f, 20 + 20), 100u);
  EXPECT_EQ(str(f, 60, 8), std::string(".rdata\0\0", 8));
  uint64_t ro_at = 100 + code.size() + 10;
  EXPECT_EQ(le32(f, 60 + 16), ro.size());
  EXPECT_EQ(le32(f, 60 + 20), ro_at);
  EXPECT_EQ(le32(f, 60 + 24), 0u);
  EXPECT_EQ(le32(f, 60 + 36), 0x40500040u);
  EXPECT_EQ(Blob(f.begin() + ro_at, f.begin() + ro_at + 5), ro);
  // The relocation names the .rdata section symbol, and the field keeps
  // the data offset as it was written.
  EXPECT_EQ(le32(f, 100 + code.size() + 4), 2u);
  EXPECT_EQ(f[100 + 3], 3);
  uint64_t symtab = ro_at + ro.size();
  EXPECT_EQ(le32(f, 12), 5u);
  EXPECT_EQ(str(f, symtab + 36, 6), ".rdata");
  EXPECT_EQ(le16(f, symtab + 36 + 12), 2);
  EXPECT_EQ(le32(f, symtab + 54), ro.size());
  EXPECT_EQ(str(f, symtab + 72, 2), std::string("f\0", 2));
}

TEST(CoffObject, RefusalsInOrder) {
  Blob code(16, 0x90), nul_name = {'a', 0, 'b'};
  mem::Bytes nul{nul_name.data(), nul_name.size()};
  struct Case {
    const char* what;
    Blob code;
    Blob ro;
    std::vector<CoffSymbol> syms;
    std::vector<CoffReloc> relocs;
    CoffError want;
  };
  std::vector<Case> cases = {
      {"no code", {}, {}, {{b("f"), 0, 1}}, {}, CoffError::NoCode},
      {"empty name", code, {}, {{b(""), 0, 1}}, {}, CoffError::EmptyName},
      {"NUL in name", code, {}, {{nul, 0, 0}}, {}, CoffError::NulInName},
      {"defined past the code", code, {}, {{b("f"), 16, 1}}, {}, CoffError::SymbolOutsideCode},
      {"undefined ignores the value", code, {}, {{b("f"), 99, 0}}, {}, CoffError::None},
      {"same name twice", code, {}, {{b("f"), 0, 1}, {b("g"), 0, 0}, {b("f"), 0, 0}}, {}, CoffError::DuplicateName},
      {"prefix is no duplicate", code, {}, {{b("f"), 0, 1}, {b("ff"), 0, 0}}, {}, CoffError::None},
      {"symbol checked before relocations", code, {}, {{b(""), 0, 1}}, {{20, 0, 9}}, CoffError::EmptyName},
      {"relocation at the last 4 bytes", code, {}, {{b("f"), 0, 1}}, {{12, 0, 0}}, CoffError::None},
      {"relocation past the code", code, {}, {{b("f"), 0, 1}}, {{13, 0, 0}}, CoffError::RelocOutsideCode},
      {"relocation far past", code, {}, {{b("f"), 0, 1}}, {{~uint64_t{0}, 0, 0}}, CoffError::RelocOutsideCode},
      {"unknown symbol", code, {}, {{b("f"), 0, 1}}, {{0, 0, 1}}, CoffError::RelocBadSymbol},
      {"read-only target without data", code, {}, {}, {{0, image::kCoffTargetRdata, 0}}, CoffError::RelocNoRodata},
      {"read-only target ignores the index", code, {7}, {}, {{0, image::kCoffTargetRdata, 5}}, CoffError::None},
      {"other target kinds name symbols", code, {}, {{b("f"), 0, 1}}, {{0, 7, 0}}, CoffError::None},
  };
  for (const Case& c : cases) {
    CoffLayout l{};
    EXPECT_EQ(image::coff_layout(b(c.code), b(c.ro), c.syms.data(), c.syms.size(), c.relocs.data(),
                                 c.relocs.size(), &l),
              c.want)
        << c.what;
  }
  // The region must hold the whole file; nothing counts as written.
  CoffSymbol f{b("f"), 0, 1};
  CoffLayout l{};
  ASSERT_EQ(image::coff_layout(b(code), {}, &f, 1, nullptr, 0, &l), CoffError::None);
  Blob out(l.file_size);
  uint64_t written = 5;
  EXPECT_EQ(image::coff_write(b(code), {}, &f, 1, nullptr, 0, mem::MutBytes{out.data(), l.file_size - 1}, &written),
            CoffError::BufferTooSmall);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(image::coff_error_text(CoffError::DuplicateName).len, 36u);
}

// A library's symbol list can be long: the name test must find the one
// duplicate among 200000 names quickly (comparing every pair takes minutes)
// and still report the first failing symbol's error when several fail.
TEST(CoffObject, DuplicateNameInALongList) {
  constexpr uint64_t kCount = 200000;
  Blob code(16, 0x90);
  std::vector<std::string> names;
  uint64_t long_names = 0;
  for (uint64_t i = 0; i < kCount; i++) {
    // Short and long names alike: both go through the test.
    names.push_back((i % 3 == 0 ? "export_function_" : "s") + std::to_string(i));
    if (names.back().size() > 8) long_names += names.back().size() + 1;
  }
  auto symbols_of = [](const std::vector<std::string>& ns) {
    std::vector<CoffSymbol> syms;
    for (const std::string& n : ns) {
      syms.push_back(CoffSymbol{mem::Bytes{reinterpret_cast<const uint8_t*>(n.data()), n.size()}, 0, 0});
    }
    return syms;
  };
  auto layout = [&code](const std::vector<CoffSymbol>& syms, CoffLayout* l) {
    return image::coff_layout(b(code), {}, syms.data(), syms.size(), nullptr, 0, l);
  };
  CoffLayout l{};
  ASSERT_EQ(layout(symbols_of(names), &l), CoffError::None);
  EXPECT_EQ(l.strtab_size, 4 + long_names);

  struct Case {
    const char* what;
    // (index, new name) pairs applied to a copy of the list.
    std::vector<std::pair<uint64_t, std::string>> edits;
    CoffError want;
  };
  std::vector<Case> cases = {
      {"last repeats the first", {{kCount - 1, names[0]}}, CoffError::DuplicateName},
      {"neighbours", {{5001, names[5000]}}, CoffError::DuplicateName},
      {"long name repeated", {{kCount - 2, names[3]}}, CoffError::DuplicateName},
      {"duplicate before an empty name", {{100, names[7]}, {kCount - 1, ""}}, CoffError::DuplicateName},
      {"empty name before a duplicate", {{100, ""}, {kCount - 1, names[7]}}, CoffError::EmptyName},
      {"a name differing in its last byte", {{kCount - 1, names[0] + "x"}}, CoffError::None},
  };
  for (const Case& c : cases) {
    std::vector<std::string> edited = names;
    for (const auto& [at, name] : c.edits) edited[at] = name;
    std::vector<CoffSymbol> syms = symbols_of(edited);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(layout(syms, &l), c.want) << c.what;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linear work takes milliseconds; the bound only catches pairwise work.
    EXPECT_LT(seconds, 5.0) << c.what;
  }
}

TEST(CoffObject, RelocationLimit) {
  Blob code(4, 0);
  CoffSymbol f{b("f"), 0, 0};
  std::vector<CoffReloc> relocs(65535, CoffReloc{0, image::kCoffTargetSymbol, 0});
  CoffLayout l{};
  EXPECT_EQ(image::coff_layout(b(code), {}, &f, 1, relocs.data(), relocs.size(), &l), CoffError::None);
  EXPECT_EQ(l.file_size, 60 + 4 + 10 * 65535 + 3 * 18 + 4);
  relocs.push_back(relocs[0]);
  EXPECT_EQ(image::coff_layout(b(code), {}, &f, 1, relocs.data(), relocs.size(), &l), CoffError::TooManyRelocs);
}

// get_answer: loads the byte at .rdata + 2 and adds helper(); helper comes
// from C code linked beside it.
TEST(CoffObject, LinkedWithCByLldLink) {
  if (!have_tool("llvm-readobj") || !have_tool("clang") || !have_tool("lld-link")) GTEST_SKIP() << "tools missing";
  Blob code = {
      0x53,                          // push rbx
      0x48, 0x83, 0xEC, 0x20,        // sub rsp, 32
      0x0F, 0xB6, 0x1D, 2, 0, 0, 0,  // movzx ebx, byte [rip + .rdata + 2]
      0xE8, 0, 0, 0, 0,              // call helper
      0x01, 0xD8,                    // add eax, ebx
      0x48, 0x83, 0xC4, 0x20,        // add rsp, 32
      0x5B,                          // pop rbx
      0xC3,                          // ret
  };
  Blob ro = {7, 8, 30, 9};
  Written w = write(code, ro, {{b("get_answer"), 0, 1}, {b("helper"), 0, 0}},
                    {{8, image::kCoffTargetRdata, 0}, {13, image::kCoffTargetSymbol, 1}});
  ASSERT_EQ(w.error, CoffError::None);
  test_support::TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string d = dir.path();
  std::ofstream(d + "/ours.obj", std::ios::binary).write(reinterpret_cast<const char*>(w.file.data()), w.file.size());
  int s = 0;
  std::string shown = run_merged("llvm-readobj --sections --relocations --symbols " + d + "/ours.obj", &s);
  ASSERT_EQ(s, 0) << shown;
  EXPECT_NE(shown.find("0x8 IMAGE_REL_AMD64_REL32 .rdata"), std::string::npos) << shown;
  EXPECT_NE(shown.find("0xD IMAGE_REL_AMD64_REL32 helper"), std::string::npos) << shown;
  dir.write("c.c", "int helper(void) { return 12; }\nint get_answer(void);\nint entry(void) { return get_answer(); }\n");
  std::string log = run_merged("cd " + d + " && clang --target=x86_64-pc-windows-msvc -c c.c -o c.obj && " +
                                    "lld-link /nodefaultlib /entry:entry /subsystem:console /out:p.exe c.obj ours.obj",
                                &s);
  ASSERT_EQ(s, 0) << log;
  // The call reaches helper (the "movl $12" line) and the load reads
  // .rdata + 2.
  std::string dis = run_merged("llvm-objdump -d --no-show-raw-insn " + d + "/p.exe", &s);
  std::string heads = run_merged("llvm-objdump -h " + d + "/p.exe", &s);
  auto address_of_line = [&](const std::string& needle) {
    size_t at = dis.find(needle);
    if (at == std::string::npos) return std::string("missing");
    size_t start = dis.rfind('\n', at) + 1;
    return dis.substr(start, dis.find(':', start) - start);
  };
  std::string helper = address_of_line("movl\t$12, %eax");
  EXPECT_NE(dis.find("callq\t0x" + helper), std::string::npos) << dis;
  size_t r = heads.find(".rdata");
  ASSERT_NE(r, std::string::npos) << heads;
  std::istringstream row(heads.substr(r + 6));
  std::string size, vma;
  row >> size >> vma;
  std::ostringstream want;
  want << "# 0x" << std::hex << (std::stoull(vma, nullptr, 16) + 2);
  size_t load = dis.find("movzbl");
  ASSERT_NE(load, std::string::npos) << dis;
  EXPECT_EQ(dis.substr(load, dis.find('\n', load) - load).find(want.str()) != std::string::npos, true)
      << dis << "\nwant " << want.str();
}

}  // namespace
}  // namespace image_coff_object_test
