// The Linux x86-64 link: hand-made Images (code with every relocation kind
// the generators emit, constant data, imports) linked, written and run; the
// entry stub, the import address table and its stubs read back from the
// file; and the import check's messages.
#include "image/linux_x64_link.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "image/elf.h"
#include "native/code_reloc.h"
#include "image/hand_image.h"
#include "support/program.h"

namespace image_linux_x64_link_test {
namespace {

using test_support::HandImage;
using test_support::Program;
using test_support::run_capture;

uint64_t u64_at(const std::vector<uint8_t>& f, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | f[at + i];
  return v;
}

test_support::Linked link_and_save(const Program& p, HandImage* h, uint32_t main, const test_support::TempDir& dir) {
  return test_support::link_and_save(image::link_linux_x64, p.st_const(), h, main, dir);
}

const char* kImportingProgram =
    "@lib(\"linux\") ext isz sys_write(i32 fd, *u8 data, usz len);\n"
    "@lib(\"linux\") ext isz sys_getpid();\n"
    "i32 helper() { ret 21; }\n"
    "MAIN\n";

// main writes "hi\n" through the sys_write import, then adds what helper
// returns when called directly (a call relocation) and through its address
// (a function-address relocation): 21 + 21.
void add_importing_code(const Program& p, HandImage* h) {
  using K = native::CodeRelocKind;
  uint32_t main = p.row("main"), helper = p.row("helper"), write = p.row("sys_write");
  h->add_function(main,
                  {
                      0x48, 0x83, 0xEC, 0x28,              // sub rsp, 40
                      0xB9, 0x01, 0x00, 0x00, 0x00,        // mov ecx, 1
                      0x48, 0x8D, 0x15, 0, 0, 0, 0,        // lea rdx, [rip + "hi\n"]
                      0x41, 0xB8, 0x03, 0x00, 0x00, 0x00,  // mov r8d, 3
                      0xFF, 0x15, 0, 0, 0, 0,              // call [rip + sys_write slot]
                      0xE8, 0, 0, 0, 0,                    // call helper
                      0x89, 0x44, 0x24, 0x20,              // mov [rsp + 32], eax
                      0x48, 0x8D, 0x05, 0, 0, 0, 0,        // lea rax, [rip + helper]
                      0xFF, 0xD0,                          // call rax
                      0x03, 0x44, 0x24, 0x20,              // add eax, [rsp + 32]
                      0x48, 0x83, 0xC4, 0x28,              // add rsp, 40
                      0xC3,                                // ret
                  },
                  {{K::Rodata, 12, 0}, {K::Import, 24, write}, {K::Call, 29, helper}, {K::Faddr, 40, helper}},
                  {'h', 'i', '\n'});
  h->add_function(helper, {0xB8, 0x15, 0x00, 0x00, 0x00, 0xC3}, {});
  // Forces padding between the address table (two slots, 16 bytes) and the
  // constant data.
  h->rodata_aligns[main] = 32;
  h->image.rodata_align_max = 32;
}

std::string with_main(const std::string& main) {
  std::string text = kImportingProgram;
  text.replace(text.find("MAIN"), 4, main);
  return text;
}

TEST(LinuxX64Link, ProgramWithImportsRunsWritesAndExitsWithMainsResult) {
  Program p;
  ASSERT_TRUE(p.collect(with_main("i32 main() { ret 0; }")));
  HandImage h(p.st_const()->decls.fns.count, 32);
  add_importing_code(p, &h);
  test_support::TempDir dir("zarn_link_");
  ASSERT_TRUE(dir.ok());
  test_support::Linked l = link_and_save(p, &h, p.row("main"), dir);
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(run_capture(l.path), "hi\n[status 42]");
  // The patched relocations and the copied constant data were given back
  // before the code buffer grew to the file's size.
  EXPECT_EQ(h.image.relocs.region.base, nullptr);
  EXPECT_EQ(h.image.rodata.region.base, nullptr);
  std::string trace = run_capture("strace -e trace=write,exit_group " + l.path + " 2>&1 >/dev/null");
  EXPECT_NE(trace.find("write(1, \"hi\\n\", 3)"), std::string::npos) << trace;
  EXPECT_NE(trace.find("exit_group(42)"), std::string::npos) << trace;

  // The entry stub: the stack pointer stored at 0x10000000, the home area,
  // the call to main (text offset 32), exit_group of main's result.
  const std::vector<uint8_t> entry = {0x48, 0x89, 0x25, 0xD9, 0xFE, 0xBF, 0x0F, 0x48, 0x83, 0xEC, 0x20,
                                      0xE8, 0x10, 0x00, 0x00, 0x00, 0x89, 0xC7, 0xB8, 0xE7, 0x00, 0x00,
                                      0x00, 0x0F, 0x05, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
  ASSERT_GT(l.file.size(), 0x120u + 32);
  EXPECT_EQ(std::vector<uint8_t>(l.file.begin() + 0x120, l.file.begin() + 0x140), entry);

  // The import address table: one absolute stub address per slot, in the
  // order of the imports' rows, then zeros up to the constant data's
  // alignment, then the constant data.
  image::ElfLayout layout;
  // The link hands the image's code buffer over to the file, so the code's
  // size (stubs included) is read from the code segment's file size.
  uint64_t code_size = u64_at(l.file, 64 + 32) - 0x120;
  ASSERT_EQ(image::elf_layout(code_size, 32 + 3, 4096, 0x10000000, 0, &layout), image::ElfError::None);
  EXPECT_EQ(l.file.size(), layout.file_size);
  uint64_t write_stub = u64_at(l.file, layout.rodata_offset) - 0x400120;
  uint64_t getpid_stub = u64_at(l.file, layout.rodata_offset + 8) - 0x400120;
  if (p.row("sys_getpid") < p.row("sys_write")) std::swap(write_stub, getpid_stub);
  EXPECT_EQ(write_stub % 16, 0u);
  EXPECT_EQ(getpid_stub % 16, 0u);
  const std::vector<uint8_t> write_shim = {0x57, 0x56, 0x48, 0x89, 0xCF, 0x48, 0x89, 0xD6, 0x4C, 0x89, 0xC2,
                                           0xB8, 0x01, 0x00, 0x00, 0x00, 0x0F, 0x05, 0x5E, 0x5F, 0xC3};
  const std::vector<uint8_t> getpid_shim = {0xB8, 0x27, 0x00, 0x00, 0x00, 0x0F, 0x05, 0xC3};
  auto code_at = [&](uint64_t off, size_t n) {
    return std::vector<uint8_t>(l.file.begin() + 0x120 + off, l.file.begin() + 0x120 + off + n);
  };
  EXPECT_EQ(code_at(write_stub, write_shim.size()), write_shim);
  EXPECT_EQ(code_at(getpid_stub, getpid_shim.size()), getpid_shim);
  // No padding after the last stub.
  EXPECT_EQ(std::max(write_stub + write_shim.size(), getpid_stub + getpid_shim.size()), code_size);
  for (uint64_t i = 16; i < 32; i++) EXPECT_EQ(l.file[layout.rodata_offset + i], 0) << i;
  EXPECT_EQ(std::string(l.file.begin() + layout.rodata_offset + 32, l.file.begin() + layout.rodata_offset + 35),
            "hi\n");

  std::string headers = run_capture("llvm-readelf -h -l " + l.path + " 2>&1");
  EXPECT_NE(headers.find("Entry point address:               0x400120"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Number of program headers:         4"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("warning"), std::string::npos) << headers;
}

TEST(LinuxX64Link, NulMainExitsWithZero) {
  Program p;
  ASSERT_TRUE(p.collect(with_main("nul main() { }")));
  HandImage h(p.st_const()->decls.fns.count, 32);
  add_importing_code(p, &h);
  test_support::TempDir dir("zarn_link_");
  ASSERT_TRUE(dir.ok());
  test_support::Linked l = link_and_save(p, &h, p.row("main"), dir);
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(run_capture(l.path), "hi\n[status 0]");
  EXPECT_EQ(l.file[0x120 + 16], 0x31);
  EXPECT_EQ(l.file[0x120 + 17], 0xFF);
}

TEST(LinuxX64Link, WithoutImportsTheReadOnlyDataIsTheConstantData) {
  Program p;
  ASSERT_TRUE(p.collect("i32 pad() { ret 0; }\ni32 main() { ret 0; }\n"));
  HandImage h(p.st_const()->decls.fns.count, 32);
  using K = native::CodeRelocKind;
  h.add_function(p.row("pad"), {0x31, 0xC0, 0xC3}, {}, {1, 2, 3, 4});
  // lea rax, [rip + own constant data]; movzx eax, byte [rax + 1]; ret
  h.add_function(p.row("main"), {0x48, 0x8D, 0x05, 0, 0, 0, 0, 0x0F, 0xB6, 0x40, 0x01, 0xC3}, {{K::Rodata, 3, 0}},
                 {0, 77, 0});
  test_support::TempDir dir("zarn_link_");
  ASSERT_TRUE(dir.ok());
  test_support::Linked l = link_and_save(p, &h, p.row("main"), dir);
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(run_capture(l.path), "[status 77]");
  image::ElfLayout layout;
  EXPECT_EQ(h.image.code.length, 0u);
  ASSERT_EQ(image::elf_layout(u64_at(l.file, 64 + 32) - 0x120, 7, 4096, 0x10000000, 0, &layout),
            image::ElfError::None);
  EXPECT_EQ(std::vector<uint8_t>(l.file.begin() + layout.rodata_offset, l.file.begin() + layout.rodata_offset + 7),
            (std::vector<uint8_t>{1, 2, 3, 4, 0, 77, 0}));
}

TEST(LinuxX64Link, ImportCheckNamesWhatTheTargetCannotProvide) {
  Program p;
  ASSERT_TRUE(p.collect(
      "@lib(\"linux\") ext isz sys_write(i32 fd, *u8 data, usz len);\n"
      "@lib(\"linux\") ext isz sys_fork();\n"
      "@lib(\"kernel32\") ext i32 WriteFile(*u8 h, *u8 d, u32 n, *u32 w, *u8 o);\n"
      "@lib(\"kernel32\") ext nul ExitProcess(u32 code);\n"
      "@lib(\"user32\") ext i32 MessageBoxA(*u8 w, *u8 t, *u8 c, u32 f);\n"
      "i32 main() { ret 0; }\n"));
  image::check_target_imports_linux(p.st());
  EXPECT_EQ(p.messages(), (std::vector<std::string>{
                              "2:15: not supported on target linux: linux.sys_fork",
                              "4:18: not supported on target linux: kernel32.ExitProcess",
                              "5:16: not supported on target linux: user32.MessageBoxA",
                          }));
}

}  // namespace
}  // namespace image_linux_x64_link_test
