// The Linux RISC-V link: a hand-made Image of RV64 code with every
// relocation kind the baseline emits (constant data, an import call, a
// call, a function address) linked, written and run under qemu-riscv64;
// the start code and the tail of stubs read back from the file, word for
// word against llvm-mc; and the start code's refusals.
#include "image/linux_riscv64_link.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "image/elf.h"
#include "native/code_reloc.h"
#include "rv64/golden.h"
#include "run_command.h"
#include "support/program.h"

namespace image_linux_riscv64_link_test {
namespace {

using rv64_test::golden_row;
using test_support::run_capture;
using test_support::Program;

std::vector<uint32_t> words(std::initializer_list<const char*> texts) {
  std::vector<uint32_t> out;
  for (const char* t : texts) {
    const rv64_test::GoldenRow* row = golden_row(t);
    EXPECT_TRUE(row != nullptr && row->assembles) << t;
    out.push_back(row == nullptr ? 0 : row->word);
  }
  return out;
}

std::vector<uint32_t> file_words(const std::vector<uint8_t>& f, uint64_t at, size_t n) {
  std::vector<uint32_t> out(n);
  std::memcpy(out.data(), f.data() + at, 4 * n);
  return out;
}

// An Image built by hand: the reserved bytes, the 32-byte start slot, then
// the functions, each at a multiple of 16.
struct HandImage {
  ir::Image image{};
  std::vector<uint32_t> code_offsets, code_sizes, rodata_offsets, rodata_aligns, first_relocs, reloc_counts;

  explicit HandImage(uint64_t fn_count)
      : code_offsets(fn_count + 1),
        code_sizes(fn_count + 1),
        rodata_offsets(fn_count + 1),
        rodata_aligns(fn_count + 1),
        first_relocs(fn_count + 1),
        reloc_counts(fn_count + 1) {
    EXPECT_TRUE(mem::buffer_init(&image.code, 1, 4096));
    EXPECT_TRUE(mem::buffer_init(&image.rodata, 1, 256));
    EXPECT_TRUE(mem::buffer_init(&image.relocs, sizeof(native::CodeReloc), 16));
    std::vector<uint8_t> head(512 + 32, 0);
    EXPECT_TRUE(mem::buffer_append(&image.code, head.data(), head.size()));
    image.code_offsets = code_offsets.data();
    image.code_sizes = code_sizes.data();
    image.rodata_offsets = rodata_offsets.data();
    image.rodata_aligns = rodata_aligns.data();
    image.first_relocs = first_relocs.data();
    image.reloc_counts = reloc_counts.data();
  }
  ~HandImage() {
    mem::buffer_release(&image.code);
    mem::buffer_release(&image.rodata);
    mem::buffer_release(&image.relocs);
  }

  void add_function(uint32_t fn, const std::vector<uint32_t>& code, const std::vector<native::CodeReloc>& relocs,
                    const std::string& rodata = "") {
    EXPECT_TRUE(image::rv_pad_code16(&image.code));
    code_offsets[fn] = static_cast<uint32_t>(image.code.length - 512);
    code_sizes[fn] = static_cast<uint32_t>(4 * code.size());
    EXPECT_TRUE(mem::buffer_append(&image.code, reinterpret_cast<const uint8_t*>(code.data()), 4 * code.size()));
    rodata_offsets[fn] = static_cast<uint32_t>(image.rodata.length);
    EXPECT_TRUE(mem::buffer_append(&image.rodata, reinterpret_cast<const uint8_t*>(rodata.data()), rodata.size()));
    first_relocs[fn] = static_cast<uint32_t>(image.relocs.length);
    reloc_counts[fn] = static_cast<uint32_t>(relocs.size());
    for (const native::CodeReloc& r : relocs) EXPECT_TRUE(mem::push(&image.relocs, r));
  }
};

constexpr uint32_t reloc(native::CodeRelocKind k) { return static_cast<uint32_t>(k); }

const char* kProgram =
    "@lib(\"linux\") ext isz sys_write(i32 fd, *u8 data, usz len);\n"
    "@lib(\"linux\") ext isz sys_getpid();\n"
    "i32 helper() { ret 21; }\n"
    "MAIN\n";

// main writes "hi\n" through the sys_write import, then adds what helper
// returns when called directly and through its address: 21 + 21.
void add_code(const Program& p, HandImage* h) {
  using K = native::CodeRelocKind;
  uint32_t main = p.row("main"), helper = p.row("helper"), write = p.row("sys_write");
  h->add_function(main,
                  words({RV_ASM("addi sp, sp, -16"), RV_ASM("sd ra, 8(sp)"), RV_ASM("addi a0, zero, 1"),
                         RV_ASM("auipc a1, 0"), RV_ASM("addi a1, a1, 0"), RV_ASM("addi a2, zero, 3"),
                         RV_ASM("auipc ra, 0"), RV_ASM("jalr ra, 0(ra)"), RV_ASM("auipc ra, 0"),
                         RV_ASM("jalr ra, 0(ra)"), RV_ASM("sd a0, 0(sp)"), RV_ASM("auipc t2, 0"),
                         RV_ASM("addi t2, t2, 0"), RV_ASM("jalr ra, 0(t2)"), RV_ASM("ld t1, 0(sp)"),
                         RV_ASM("add a0, a0, t1"), RV_ASM("ld ra, 8(sp)"), RV_ASM("addi sp, sp, 16"),
                         RV_ASM("jalr zero, 0(ra)")}),
                  {{reloc(K::Rodata), 12, 0}, {reloc(K::Import), 24, write}, {reloc(K::Call), 32, helper},
                   {reloc(K::Faddr), 44, helper}},
                  "hi\n");
  h->add_function(helper, words({RV_ASM("addi a0, zero, 21"), RV_ASM("jalr zero, 0(ra)")}), {});
}

struct Linked {
  int status;
  std::vector<uint8_t> file;
  std::string path;
};

Linked link(const std::string& main_text, const test_support::TempDir& dir) {
  Program p;
  std::string text = kProgram;
  text.replace(text.find("MAIN"), 4, main_text);
  EXPECT_TRUE(p.collect(text));
  HandImage h(p.st_const()->decls.fns.count);
  add_code(p, &h);
  image::LinkedFile out{};
  Linked l;
  l.status = image::link_linux_riscv64(p.st_const(), &h.image, p.row("main"), &out);
  l.file.assign(out.file.ptr, out.file.ptr + out.file.len);
  mem::buffer_release(&out.region);
  l.path = dir.file("prog");
  std::ofstream(l.path, std::ios::binary).write(reinterpret_cast<const char*>(l.file.data()), l.file.size());
  chmod(l.path.c_str(), 0755);
  return l;
}

TEST(LinuxRiscv64Link, LinkedProgramRunsUnderQemu) {
  test_support::TempDir dir("zarn_rvlink_");
  ASSERT_TRUE(dir.ok());
  Linked l = link("i32 main() { ret 0; }", dir);
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(run_capture("qemu-riscv64 " + l.path), "hi\n[status 42]");
  // Machine 243, flags 0, the entry at the start code.
  ASSERT_GT(l.file.size(), 0x140u);
  EXPECT_EQ(l.file[18] | l.file[19] << 8, 243);
  EXPECT_EQ(file_words(l.file, 48, 1)[0], 0u);
  // The start code: main is at code offset 32, so the call pair reaches
  // 32 - 8 bytes on.
  EXPECT_EQ(file_words(l.file, 0x120, 8),
            words({RV_ASM("lui t0, 65536"), RV_ASM("sd sp, 0(t0)"), RV_ASM("auipc ra, 0"), RV_ASM("jalr ra, 24(ra)"),
                   RV_ASM("addiw a0, a0, 0"), RV_ASM("addi a7, zero, 94"), RV_ASM("ecall"), RV_ASM("ebreak")}));
  // The code ends with EBREAK padding to 16 and the trap stub.
  uint64_t code_end = 0;
  std::memcpy(&code_end, l.file.data() + 64 + 32, 8);
  std::vector<uint32_t> trap = words({RV_ASM("addi a7, zero, 172"), RV_ASM("ecall"), RV_ASM("addi a1, zero, 8"),
                                      RV_ASM("addi a7, zero, 129"), RV_ASM("ecall")});
  trap.push_back(0);
  EXPECT_EQ((code_end - 24 - 0x120) % 16, 0u);
  EXPECT_EQ(file_words(l.file, code_end - 24, 6), trap);
}

TEST(LinuxRiscv64Link, NulMainExitsWithZero) {
  test_support::TempDir dir("zarn_rvlink_");
  ASSERT_TRUE(dir.ok());
  Linked l = link("nul main() { }", dir);
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(file_words(l.file, 0x120 + 16, 1), words({RV_ASM("addi a0, zero, 0")}));
  EXPECT_EQ(run_capture("qemu-riscv64 " + l.path), "hi\n[status 0]");
}

// The state page must be a page address that lui reaches; main must be in
// reach of the call pair.
TEST(LinuxRiscv64Link, StartCodeRefusals) {
  mem::Buffer code{};
  ASSERT_TRUE(mem::buffer_init(&code, 1, 1024));
  std::vector<uint8_t> head(512 + 32, 0);
  ASSERT_TRUE(mem::buffer_append(&code, head.data(), head.size()));
  bool ok = true;
  image::rv_write_start_code(&code, false, 0x10000000, 0x7FFFF7FF + 8 - 1, &ok);
  EXPECT_TRUE(ok);
  for (uint64_t page : {uint64_t{0x10000800}, uint64_t{0x100000000}}) {
    ok = true;
    image::rv_write_start_code(&code, false, page, 64, &ok);
    EXPECT_FALSE(ok) << page;
  }
  ok = true;
  image::rv_write_start_code(&code, false, 0x10000000, 0x80000000u, &ok);
  EXPECT_FALSE(ok);
  mem::buffer_release(&code);
}

}  // namespace
}  // namespace image_linux_riscv64_link_test
