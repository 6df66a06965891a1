// The DLL writer over programs compiled by the driver's compile loop: the
// section table, the export directory field by field (names sorted, ordinals
// from 1, the System V thunk as an `@abi("sysv")` export's address), the
// import set cut down to what the exports reach, and the same file as
// llvm-readobj reads it.
#include "image/dll.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "driver/compile_native.h"
#include "front/diagnostics.h"
#include "program.h"
#include "run_command.h"

namespace image_dll_test {
namespace {

using test_support::Program;
using test_support::run_merged;

image::CompileOutcome compile(sema::CompileState* st, ir::Image* image) {
  front::diagnostics_clear(&st->diagnostics);
  driver::CompileLoop loop{};
  if (!driver::compile_native_program(st, image, &loop)) return image::CompileOutcome::OutOfMemory;
  return loop.not_built != 0 ? image::CompileOutcome::NotBuilt : image::CompileOutcome::Done;
}

// The DLL of a Windows library program; empty after a failure.
std::vector<uint8_t> build_dll(const std::string& text, const std::string& dll_name) {
  Program p;
  p.set_target(config::TargetKind::WindowsX64);
  p.st()->options.lib = 1;
  if (!p.collect(text)) return {};
  uint8_t space[4096];
  bufio::Writer w{};
  bufio::stderr_writer(&w, space);
  ir::Image image{};
  mem::Buffer out{};
  int status = image::write_dll(p.st(), &image, &w, test_support::bytes("lib.zr"), test_support::bytes(dll_name),
                                true, compile, &out);
  EXPECT_EQ(status, 0) << p.messages_text();
  std::vector<uint8_t> file(mem::at<uint8_t>(out, 0), mem::at<uint8_t>(out, 0) + out.length);
  mem::buffer_release(&out);
  ir::image_free(&image);
  return status == 0 ? file : std::vector<uint8_t>{};
}

struct Section {
  std::string name;
  uint32_t rva, virtual_size, raw_size, raw_at;
};

// Reads a PE file as its loader would: the headers, the section table and
// RVAs mapped to file offsets.
struct Pe {
  const std::vector<uint8_t>& f;
  uint32_t opt = 0;
  std::vector<Section> sections;

  explicit Pe(const std::vector<uint8_t>& file) : f(file) {
    uint32_t nt = u32_at(0x3C);
    opt = nt + 24;
    uint32_t table = opt + u16_at(nt + 20);
    for (uint32_t i = 0; i < u16_at(nt + 6); i++) {
      uint32_t h = table + 40 * i;
      std::string name(reinterpret_cast<const char*>(&f[h]), 8);
      name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
      sections.push_back({name, u32_at(h + 12), u32_at(h + 8), u32_at(h + 16), u32_at(h + 20)});
    }
  }
  uint32_t u16_at(uint64_t at) const { return f.at(at) | f.at(at + 1) << 8; }
  uint32_t u32_at(uint64_t at) const { return u16_at(at) | u16_at(at + 2) << 16; }
  uint64_t off(uint32_t rva) const {
    for (const Section& s : sections) {
      if (rva >= s.rva && rva < s.rva + s.virtual_size) return s.raw_at + (rva - s.rva);
    }
    ADD_FAILURE() << "RVA " << rva << " lies in no section";
    return 0;
  }
  uint32_t u32(uint32_t rva) const { return u32_at(off(rva)); }
  uint32_t u16(uint32_t rva) const { return u16_at(off(rva)); }
  std::string text(uint32_t rva) const { return reinterpret_cast<const char*>(&f.at(off(rva))); }
  // Data directory i: RVA and size.
  uint32_t dir_rva(int i) const { return u32_at(opt + 112 + 8 * i); }
  uint32_t dir_size(int i) const { return u32_at(opt + 116 + 8 * i); }
  const Section* section(const std::string& name) const {
    for (const Section& s : sections) {
      if (s.name == name) return &s;
    }
    return nullptr;
  }
};

// Imports by library: the names their lookup tables list, in order.
std::map<std::string, std::vector<std::string>> imports_of(const Pe& pe) {
  std::map<std::string, std::vector<std::string>> out;
  if (pe.dir_rva(1) == 0) return out;
  for (uint32_t d = pe.dir_rva(1);; d += 20) {
    uint32_t lookup = pe.u32(d), name = pe.u32(d + 12);
    if (lookup == 0 && name == 0) break;
    std::vector<std::string>& names = out[pe.text(name)];
    for (uint32_t e = lookup; pe.u32(e) != 0 || pe.u32(e + 4) != 0; e += 8) names.push_back(pe.text(pe.u32(e) + 2));
  }
  return out;
}

// Three exports declared b, a, ab (ab with the System V entry), a helper the
// exports reach that calls an import, and a function that nothing exported
// reaches whose import must not be in the file.
const char* kLibrary =
    "@lib(\"kernel32\") ext u32 GetTickCount();\n"
    "@lib(\"user32\") ext i32 MessageBeep(u32 kind);\n"
    "i64 helper(i64 x) { ret x * 3 + i64(GetTickCount()); }\n"
    "ext i64 b(i64 x) { ret helper(x); }\n"
    "ext i64 a(i64 x) { ret x * 2; }\n"
    "@abi(\"sysv\") ext i64 ab(i64 x) { ret x - 1; }\n"
    "i64 unreached() { ret i64(MessageBeep(0)); }\n";

TEST(Dll, SectionsHeadersAndReducedImports) {
  std::vector<uint8_t> file = build_dll(kLibrary, "names.dll");
  ASSERT_FALSE(file.empty());
  Pe pe(file);
  std::vector<std::string> names;
  for (const Section& s : pe.sections) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{".text", ".rdata", ".reloc"}));
  uint32_t nt = pe.u32_at(0x3C);
  EXPECT_NE(pe.u16_at(nt + 22) & 0x2000, 0u) << "the DLL flag";
  EXPECT_EQ(pe.u16_at(pe.opt), 0x20Bu);
  EXPECT_EQ(pe.u32_at(pe.opt + 16), 0u) << "no entry point";
  EXPECT_EQ(pe.sections[0].rva, 0x1000u);
  for (const Section& s : pe.sections) {
    EXPECT_EQ(s.raw_at % 512, 0u) << s.name;
    EXPECT_EQ(s.raw_size % 512, 0u) << s.name;
    EXPECT_LE(uint64_t{s.raw_at} + s.raw_size, file.size()) << s.name;
  }
  EXPECT_EQ(file.size(), 512u + pe.sections[0].raw_size + pe.sections[1].raw_size + pe.sections[2].raw_size);
  // Only the import that an export reaches; user32 is not loaded at all.
  auto imports = imports_of(pe);
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_NE(imports.begin()->first.find("kernel32"), std::string::npos) << imports.begin()->first;
  EXPECT_EQ(imports.begin()->second, (std::vector<std::string>{"GetTickCount"}));
  // The import data opens .rdata, the export directory follows at a
  // multiple of 8.
  const Section* rdata = pe.section(".rdata");
  ASSERT_NE(rdata, nullptr);
  EXPECT_EQ(pe.dir_rva(1), rdata->rva);
  EXPECT_GT(pe.dir_rva(0), rdata->rva);
  EXPECT_EQ((pe.dir_rva(0) - rdata->rva) % 8, 0u);
  EXPECT_NE(pe.dir_rva(12), 0u) << "the address table's directory entry";
}

TEST(Dll, ExportDirectoryFieldByField) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> names;  // in the order the directory lists them
    bool opens_rdata;                // no imports: the directory starts .rdata
  };
  const Case cases[] = {
      {"three exports, one System V", kLibrary, {"a", "ab", "b"}, false},
      {"prefixes sort first, no imports",
       "ext i64 bb(i64 x) { ret x; }\next i64 b(i64 x) { ret x + 1; }\n"
       "ext i64 Z(i64 x) { ret x + 2; }\next i64 ba(i64 x) { ret x + 3; }\n",
       {"Z", "b", "ba", "bb"},
       true},
  };
  const std::string dll_name = "names.dll";
  for (const Case& c : cases) {
    std::vector<uint8_t> file = build_dll(c.text, dll_name);
    ASSERT_FALSE(file.empty()) << c.what;
    Pe pe(file);
    const Section* rdata = pe.section(".rdata");
    const Section* text = pe.section(".text");
    ASSERT_TRUE(rdata && text) << c.what;
    uint32_t d = pe.dir_rva(0), n = static_cast<uint32_t>(c.names.size());
    if (c.opens_rdata) {
      EXPECT_EQ(d, rdata->rva) << c.what;
      EXPECT_EQ(pe.dir_rva(1), 0u) << c.what;
      EXPECT_EQ(pe.dir_size(1), 0u) << c.what;
      EXPECT_EQ(pe.dir_rva(12), 0u) << c.what;
    }
    uint64_t size = 40 + 10 * n + dll_name.size() + 1;
    for (const std::string& name : c.names) size += name.size() + 1;
    EXPECT_EQ(pe.dir_size(0), size) << c.what;
    for (uint32_t zero : {0u, 4u}) EXPECT_EQ(pe.u32(d + zero), 0u) << c.what;
    EXPECT_EQ(pe.u32(d + 8), 0u) << c.what << ": versions";
    EXPECT_EQ(pe.u32(d + 12), d + 40 + 10 * n) << c.what;
    EXPECT_EQ(pe.text(d + 40 + 10 * n), dll_name) << c.what;
    EXPECT_EQ(pe.u32(d + 16), 1u) << c.what << ": ordinal base";
    EXPECT_EQ(pe.u32(d + 20), n) << c.what;
    EXPECT_EQ(pe.u32(d + 24), n) << c.what;
    EXPECT_EQ(pe.u32(d + 28), d + 40) << c.what;
    EXPECT_EQ(pe.u32(d + 32), d + 40 + 4 * n) << c.what;
    EXPECT_EQ(pe.u32(d + 36), d + 40 + 8 * n) << c.what;
    // Names in order, back to back after the DLL name; ordinal i for
    // export i; every address inside .text, distinct.
    uint32_t name_at = d + 40 + 10 * n + static_cast<uint32_t>(dll_name.size()) + 1;
    std::vector<uint32_t> addresses;
    for (uint32_t i = 0; i < n; i++) {
      EXPECT_EQ(pe.u32(d + 40 + 4 * n + 4 * i), name_at) << c.what << " " << i;
      EXPECT_EQ(pe.text(name_at), c.names[i]) << c.what << " " << i;
      name_at += static_cast<uint32_t>(c.names[i].size()) + 1;
      EXPECT_EQ(pe.u16(d + 40 + 8 * n + 2 * i), i) << c.what << " " << i;
      uint32_t address = pe.u32(d + 40 + 4 * i);
      EXPECT_GE(address, text->rva) << c.what << " " << i;
      EXPECT_LT(address, text->rva + text->virtual_size) << c.what << " " << i;
      for (uint32_t other : addresses) EXPECT_NE(address, other) << c.what << " " << i;
      addresses.push_back(address);
    }
  }
}

// The System V entry of `ab` is a thunk placed after the program's
// functions: its address is above every other export's, which are the
// functions themselves at 16-byte boundaries.
TEST(Dll, SystemVExportPointsAtItsThunk) {
  std::vector<uint8_t> file = build_dll(kLibrary, "names.dll");
  ASSERT_FALSE(file.empty());
  Pe pe(file);
  uint32_t d = pe.dir_rva(0);
  uint32_t a = pe.u32(d + 40), ab = pe.u32(d + 44), b = pe.u32(d + 48);
  EXPECT_EQ(a % 16, 0u);
  EXPECT_EQ(b % 16, 0u);
  EXPECT_GT(ab, a);
  EXPECT_GT(ab, b);
  // Without the attribute the same function is exported as itself.
  std::string plain = kLibrary;
  plain.replace(plain.find("@abi(\"sysv\") "), 13, "");
  std::vector<uint8_t> plain_file = build_dll(plain, "names.dll");
  ASSERT_FALSE(plain_file.empty());
  Pe plain_pe(plain_file);
  uint32_t pd = plain_pe.dir_rva(0);
  EXPECT_EQ(plain_pe.u32(pd + 40), a);
  EXPECT_EQ(plain_pe.u32(pd + 48), b);
  EXPECT_LT(plain_pe.u32(pd + 44), ab);
  EXPECT_EQ(plain_pe.u32(pd + 44) % 16, 0u);
}

// llvm-readobj reads the same exports (ordinal, name, RVA) and the single
// import; skipped where the tool is missing.
TEST(Dll, LlvmReadobjAgrees) {
  int status = 0;
  run_merged("llvm-readobj --version >/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "llvm-readobj is not installed";
  std::vector<uint8_t> file = build_dll(kLibrary, "names.dll");
  ASSERT_FALSE(file.empty());
  test_support::TempDir dir("zarn_dll_");
  std::string path = dir.file("names.dll");
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  std::string out = run_merged("llvm-readobj --coff-exports --coff-imports " + path, &status);
  ASSERT_EQ(status, 0) << out;
  Pe pe(file);
  uint32_t d = pe.dir_rva(0);
  const char* names[] = {"a", "ab", "b"};
  size_t at = 0;
  for (uint32_t i = 0; i < 3; i++) {
    char want[160];
    std::snprintf(want, sizeof want, "Export {\n  Ordinal: %u\n  Name: %s\n  RVA: 0x%X\n", i + 1, names[i],
                  pe.u32(d + 40 + 4 * i));
    size_t found = out.find(want, at);
    EXPECT_NE(found, std::string::npos) << want << "\nin\n" << out;
    if (found != std::string::npos) at = found;
  }
  EXPECT_NE(out.find("Symbol: GetTickCount"), std::string::npos) << out;
  EXPECT_EQ(out.find("MessageBeep"), std::string::npos) << out;
  EXPECT_EQ(out.find("user32"), std::string::npos) << out;
}

}  // namespace
}  // namespace image_dll_test
