// The ELF executable writer: the layout's addresses and errors at their
// boundaries, the bytes of the headers as llvm-readelf reads them, and tiny
// hand-made executables that the kernel maps and runs.
#include "image/elf.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "run_command.h"
#include "temp_dir.h"

namespace image_elf_test {
namespace {

using image::ElfError;
using image::ElfLayout;

mem::Bytes bytes_of(const std::vector<uint8_t>& v) { return mem::Bytes{v.data(), v.size()}; }

struct Written {
  ElfError error;
  std::vector<uint8_t> file;
};

Written write_elf(uint16_t machine, const std::vector<uint8_t>& code, const std::vector<uint8_t>& rodata,
                  uint64_t zeroed_size, uint64_t zeroed_vaddr, uint64_t entry) {
  std::vector<uint8_t> out(0x10000 + code.size() + rodata.size(), 0xEE);
  uint64_t written = 99;
  ElfError e = image::elf_write_executable(machine, zeroed_vaddr, bytes_of(code), bytes_of(rodata), zeroed_size,
                                           entry, mem::MutBytes{out.data(), out.size()}, &written);
  out.resize(written);
  return Written{e, out};
}

std::string save(const test_support::TempDir& dir, const std::string& name, const std::vector<uint8_t>& file) {
  std::string path = dir.file(name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  chmod(path.c_str(), 0755);
  return path;
}

int exit_status_of(const std::string& path) {
  int status = std::system(path.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ElfLayout, AddressesOfEachSegmentCombination) {
  struct Case {
    uint64_t code, rodata, zeroed, zeroed_vaddr, entry;
    ElfLayout want;
  };
  const Case cases[] = {
      // Code only: the file ends with the last code byte.
      {32, 0, 0, 0, 0, {0x140, 2, 0x400120, 0x400120, 0, 0, 0, 0}},
      // Read-only data on the next page after the code.
      {0x1000, 5, 0, 0, 7, {0x2005, 3, 0x400120, 0x400127, 0x2000, 0x402000, 0, 0}},
      // No read-only data: the state page is anchored at the page after the
      // code, the file padded to it.
      {32, 0, 4096, 0x10000000, 0, {0x1000, 3, 0x400120, 0x400120, 0, 0, 0x1000, 0x10000000}},
      // All three; a zeroed address of 0 follows the read-only data.
      {100, 0x1001, 4096, 0, 99, {0x3000, 4, 0x400120, 0x400183, 0x1000, 0x401000, 0x3000, 0x403000}},
      {100, 0x1001, 4096, 0x10000000, 0, {0x3000, 4, 0x400120, 0x400120, 0x1000, 0x401000, 0x3000, 0x10000000}},
      // Code ending exactly on a page: no padding page.
      {0x1000 - 0x120, 1, 0, 0, 0, {0x1001, 3, 0x400120, 0x400120, 0x1000, 0x401000, 0, 0}},
  };
  for (const Case& c : cases) {
    ElfLayout got;
    std::memset(&got, 0xAB, sizeof got);
    ASSERT_EQ(image::elf_layout(c.code, c.rodata, c.zeroed, c.zeroed_vaddr, c.entry, &got), ElfError::None);
    EXPECT_EQ(got.file_size, c.want.file_size) << c.code << "/" << c.rodata;
    EXPECT_EQ(got.phdr_count, c.want.phdr_count);
    EXPECT_EQ(got.code_vaddr, c.want.code_vaddr);
    EXPECT_EQ(got.entry_vaddr, c.want.entry_vaddr);
    EXPECT_EQ(got.rodata_offset, c.want.rodata_offset);
    EXPECT_EQ(got.rodata_vaddr, c.want.rodata_vaddr);
    EXPECT_EQ(got.zeroed_offset, c.want.zeroed_offset);
    EXPECT_EQ(got.zeroed_vaddr, c.want.zeroed_vaddr);
  }
}

TEST(ElfLayout, ErrorsAtTheirBoundaries) {
  const uint64_t g4 = 0x1'0000'0000;
  // The largest code that keeps the file end at 0xFC00000 below the state
  // page at 0x10000000 (0x400000 + 0xFC00000).
  const uint64_t fits = 0xFC00000 - 0x120;
  struct Case {
    uint64_t code, rodata, zeroed, zeroed_vaddr, entry;
    ElfError want;
  };
  const Case cases[] = {
      {g4, 0, 0, 0, 0, ElfError::CodeTooLarge},
      {g4 - 1, 0, 0, 0, 0, ElfError::SpanTooLarge},
      {16, g4, 0, 0, 0, ElfError::RodataTooLarge},
      {16, 0, g4, 0, 0, ElfError::ZeroedTooLarge},
      {16, 0, 0, 0, 16, ElfError::EntryOutsideCode},
      {0, 0, 0, 0, 0, ElfError::EntryOutsideCode},
      {16, 0, 0, 0, 15, ElfError::None},
      {fits, 0, 4096, 0x10000000, 0, ElfError::None},
      {fits + 1, 0, 4096, 0x10000000, 0, ElfError::ZeroedOverlap},
      {fits - 0x1000, 0x1000, 4096, 0x10000000, 0, ElfError::None},
      {fits - 0x1000, 0x1001, 4096, 0x10000000, 0, ElfError::ZeroedOverlap},
      {16, 0, 4096, 0x10000800, 0, ElfError::ZeroedOverlap},
      // A span of exactly 2 GiB is accepted, one byte more is not.
      {16, 0, 4096, 0x400000 + 0x80000000 - 4096, 0, ElfError::None},
      {16, 0, 4097, 0x400000 + 0x80000000 - 4096, 0, ElfError::SpanTooLarge},
      {0x80000000 - 0x120, 0, 0, 0, 0, ElfError::None},
      {0x80000000 - 0x120 + 1, 0, 0, 0, 0, ElfError::SpanTooLarge},
  };
  for (const Case& c : cases) {
    ElfLayout got;
    EXPECT_EQ(image::elf_layout(c.code, c.rodata, c.zeroed, c.zeroed_vaddr, c.entry, &got), c.want)
        << std::hex << c.code << " " << c.rodata << " " << c.zeroed << " " << c.zeroed_vaddr;
  }
}

TEST(ElfWriter, ErrorTextsAndTheTooSmallBuffer) {
  EXPECT_EQ(image::elf_error_text(ElfError::None).len, 0u);
  mem::Bytes t = image::elf_error_text(ElfError::ZeroedOverlap);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.ptr), t.len),
            "elf: the code and the read-only data reach the zeroed data");
  t = image::elf_error_text(ElfError::BufferTooSmall);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.ptr), t.len), "elf: the output buffer is too small");

  std::vector<uint8_t> code(40, 0x90), ro{1, 2, 3};
  ElfLayout layout;
  ASSERT_EQ(image::elf_layout(code.size(), ro.size(), 0, 0, 0, &layout), ElfError::None);
  std::vector<uint8_t> out(layout.file_size, 0xEE);
  uint64_t written = 5;
  EXPECT_EQ(image::elf_write_executable(62, 0, bytes_of(code), bytes_of(ro), 0, 0,
                                        mem::MutBytes{out.data(), out.size() - 1}, &written),
            ElfError::BufferTooSmall);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(out[0], 0xEE);
  ASSERT_EQ(image::elf_write_executable(62, 0, bytes_of(code), bytes_of(ro), 0, 0,
                                        mem::MutBytes{out.data(), out.size()}, &written),
            ElfError::None);
  EXPECT_EQ(written, layout.file_size);
  // Without zeroed data the file ends with the last read-only byte.
  EXPECT_EQ(out.back(), 3);
  EXPECT_EQ(out[layout.rodata_offset], 1);
  // The gap between code and read-only data is zero.
  for (uint64_t i = 0x120 + code.size(); i < layout.rodata_offset; i++) ASSERT_EQ(out[i], 0) << i;
}

TEST(ElfWriter, HeadersByteForByte) {
  std::vector<uint8_t> code(0x30, 0xCC), ro{7};
  Written w = write_elf(183, code, ro, 4096, 0x10000000, 0x10);
  ASSERT_EQ(w.error, ElfError::None);
  ASSERT_EQ(w.file.size(), 0x2000u);
  const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(w.file.data(), ident, 16), 0);
  auto u16 = [&](size_t at) { return uint32_t(w.file[at]) | uint32_t(w.file[at + 1]) << 8; };
  auto u64 = [&](size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = v << 8 | w.file[at + i];
    return v;
  };
  EXPECT_EQ(u16(16), 2u);
  EXPECT_EQ(u16(18), 183u);
  EXPECT_EQ(u64(24), 0x400130u);
  EXPECT_EQ(u64(32), 64u);
  EXPECT_EQ(u64(40), 0u);
  EXPECT_EQ(u16(52), 64u);
  EXPECT_EQ(u16(54), 56u);
  EXPECT_EQ(u16(56), 4u);
  EXPECT_EQ(u16(58), 64u);
  EXPECT_EQ(u16(60), 0u);
  // Physical addresses equal the virtual ones; the header area after the
  // last program header stays zero.
  for (size_t ph = 0; ph < 4; ph++) EXPECT_EQ(u64(64 + ph * 56 + 16), u64(64 + ph * 56 + 24));
  for (size_t i = 64 + 4 * 56; i < 0x120; i++) ASSERT_EQ(w.file[i], 0) << i;
  // The file is padded with zeros to the page of the zeroed segment.
  for (size_t i = 0x1001; i < w.file.size(); i++) ASSERT_EQ(w.file[i], 0) << i;
}

// Code that exits with status 42: the 42 is read from the read-only data,
// stored in the state page and read back, so the run proves the entry point,
// the read-only mapping and the writable zeroed page.
struct Program {
  std::vector<uint8_t> code;
  std::vector<uint8_t> rodata;
};

Program exit42_program() {
  Program p;
  p.rodata = {0, 0, 0, 0, 42};
  std::vector<uint8_t>& c = p.code;
  // Two bytes before the entry, which must be skipped.
  c = {0xCC, 0xCC};
  ElfLayout layout;
  // The code below is 32 bytes long.
  image::elf_layout(2 + 32, p.rodata.size(), 4096, 0x10000000, 2, &layout);
  auto rel = [&](uint64_t target, uint64_t next) {
    uint32_t d = static_cast<uint32_t>(target - (0x400120 + next));
    for (int i = 0; i < 4; i++) c.push_back(static_cast<uint8_t>(d >> (8 * i)));
  };
  // lea rsi, [rip + rodata]
  c.insert(c.end(), {0x48, 0x8D, 0x35});
  rel(layout.rodata_vaddr, c.size() + 4);
  // movzx edi, byte [rsi + 4]
  c.insert(c.end(), {0x0F, 0xB6, 0x7E, 0x04});
  // mov [rip + state page], edi ; xor edi, edi ; mov edi, [rip + state page]
  c.insert(c.end(), {0x89, 0x3D});
  rel(0x10000000, c.size() + 4);
  c.insert(c.end(), {0x31, 0xFF, 0x8B, 0x3D});
  rel(0x10000000, c.size() + 4);
  // mov eax, 231 (exit_group) ; syscall
  c.insert(c.end(), {0xB8, 0xE7, 0x00, 0x00, 0x00, 0x0F, 0x05});
  return p;
}

TEST(ElfWriter, HandMadeExecutableRunsAndReadsAsItWasLaidOut) {
  Program p = exit42_program();
  ASSERT_EQ(p.code.size(), 2u + 32u);
  Written w = write_elf(image::kElfMachineX64, p.code, p.rodata, 4096, 0x10000000, 2);
  ASSERT_EQ(w.error, ElfError::None);
  test_support::TempDir dir("zarn_elf_");
  ASSERT_TRUE(dir.ok());
  std::string path = save(dir, "exit42", w.file);
  EXPECT_EQ(exit_status_of(path), 42);

  std::string text = test_support::run_command("llvm-readelf -h -l -S " + path + " 2>&1").out;
  ASSERT_NE(text.find("ELF Header:"), std::string::npos) << text;
  for (const char* want : {
           "Class:                             ELF64",
           "Data:                              2's complement, little endian",
           "Type:                              EXEC (Executable file)",
           "Machine:                           Advanced Micro Devices X86-64",
           "Entry point address:               0x400122",
           "Start of program headers:          64 (bytes into file)",
           "Start of section headers:          0 (bytes into file)",
           "Size of program headers:           56 (bytes)",
           "Number of program headers:         4",
           "Number of section headers:         0",
           "There are 0 section headers, starting at offset 0x0:",
           "Size of section headers:           64 (bytes)",
           "Flags:                             0x0",
           "LOAD           0x000000 0x0000000000400000 0x0000000000400000 0x000142 0x000142 R E 0x1000",
           "LOAD           0x001000 0x0000000000401000 0x0000000000401000 0x000005 0x000005 R   0x1000",
           "LOAD           0x002000 0x0000000010000000 0x0000000010000000 0x000000 0x001000 RW  0x1000",
           "GNU_STACK      0x000000 0x0000000000000000 0x0000000000000000 0x000000 0x000000 RW  0x10",
       }) {
    EXPECT_NE(text.find(want), std::string::npos) << "missing: " << want << "\n" << text;
  }
  EXPECT_EQ(text.find("warning"), std::string::npos) << text;
}

TEST(ElfWriter, CodeOnlyExecutableHasTwoProgramHeaders) {
  // mov edi, 7 ; mov eax, 231 ; syscall
  std::vector<uint8_t> code{0xBF, 0x07, 0, 0, 0, 0xB8, 0xE7, 0, 0, 0, 0x0F, 0x05};
  Written w = write_elf(image::kElfMachineX64, code, {}, 0, 0, 0);
  ASSERT_EQ(w.error, ElfError::None);
  ASSERT_EQ(w.file.size(), 0x120 + code.size());
  test_support::TempDir dir("zarn_elf_");
  ASSERT_TRUE(dir.ok());
  std::string path = save(dir, "exit7", w.file);
  EXPECT_EQ(exit_status_of(path), 7);
  std::string text = test_support::run_command("llvm-readelf -l " + path + " 2>&1").out;
  EXPECT_NE(text.find("There are 2 program headers"), std::string::npos) << text;
  EXPECT_NE(text.find("LOAD           0x000000 0x0000000000400000 0x0000000000400000 0x00012c 0x00012c R E 0x1000"),
            std::string::npos)
      << text;
}

// Written around code already in place (the link's path, which reuses the
// code buffer), the file is the same as the copying writer's, whatever
// stale bytes the room held: the header area, the padding before the
// read-only data and the tail are all rewritten.
TEST(ElfWriter, AroundCodeInPlaceEqualsTheCopyingWriter) {
  std::vector<uint8_t> code(0x1234);
  for (size_t i = 0; i < code.size(); i++) code[i] = static_cast<uint8_t>(i * 7 + 1);
  struct Case {
    std::vector<uint8_t> rodata;
    uint64_t zeroed_size;
  };
  const Case cases[] = {{{}, 0}, {{1, 2, 3, 4, 5}, 0}, {{}, 0x3000}, {{9, 8, 7}, 0x10}};
  for (const Case& c : cases) {
    Written want = write_elf(image::kElfMachineX64, code, c.rodata, c.zeroed_size, 0, 4);
    ASSERT_EQ(want.error, ElfError::None);
    std::vector<uint8_t> room(0x10000 + code.size(), 0xEE);
    std::copy(code.begin(), code.end(), room.begin() + image::kElfHeaderArea);
    uint64_t written = 99;
    ElfError e = image::elf_write_executable_around_code(image::kElfMachineX64, 0, code.size(), bytes_of(c.rodata),
                                                         c.zeroed_size, 4, mem::MutBytes{room.data(), room.size()},
                                                         &written);
    ASSERT_EQ(e, ElfError::None);
    room.resize(written);
    EXPECT_EQ(room, want.file) << "rodata " << c.rodata.size() << " zeroed " << c.zeroed_size;
  }
  // Too little room is refused before anything is written.
  std::vector<uint8_t> small(image::kElfHeaderArea + code.size() - 1, 0xEE);
  uint64_t written = 99;
  EXPECT_EQ(image::elf_write_executable_around_code(image::kElfMachineX64, 0, code.size(), mem::Bytes{nullptr, 0}, 0,
                                                    4, mem::MutBytes{small.data(), small.size()}, &written),
            ElfError::BufferTooSmall);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(small[0], 0xEE);
}

}  // namespace
}  // namespace image_elf_test
