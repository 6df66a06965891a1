// The Linux AArch64 link: hand-made Images of A64 code (every relocation
// kind the baseline generator emits, constant data, imports) linked,
// written and run under qemu-aarch64; the start code read back against the
// LLVM assembler's words; a call out of BL range; the import check.
#include "image/linux_arm64_link.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "a64/encode.h"
#include "native/code_reloc.h"
#include "image/elf.h"
#include "image/hand_image.h"
#include "support/program.h"

namespace image_linux_arm64_link_test {
namespace {

using namespace a64;
using test_support::HandImage;
using test_support::Program;
using test_support::run_capture;

uint32_t word_at(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t{f[at]} | uint32_t{f[at + 1]} << 8 | uint32_t{f[at + 2]} << 16 | uint32_t{f[at + 3]} << 24;
}

struct StubWord {
  const char* stub;
  const char* text;
  uint32_t word;
};
const StubWord kGolden[] = {
#define STUB_WORD(stub, text, word) {stub, text, word},
#include "a64/golden_stubs.inc"
#undef STUB_WORD
};

std::vector<uint32_t> golden(const char* stub) {
  std::vector<uint32_t> words;
  for (const StubWord& g : kGolden) {
    if (std::strcmp(g.stub, stub) == 0) words.push_back(g.word);
  }
  return words;
}

// A64 words as the bytes of a function's code.
std::vector<uint8_t> bytes_of(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> out;
  for (uint32_t x : words) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(x >> (8 * i)));
  }
  return out;
}

test_support::Linked link_and_save(const Program& p, HandImage* h, uint32_t main, const test_support::TempDir& dir) {
  return test_support::link_and_save(image::link_linux_arm64, p.st_const(), h, main, dir);
}

uint32_t w(A64Word x) {
  EXPECT_TRUE(x.ok);
  return x.word;
}

const char* kProgram =
    "@lib(\"linux\") ext isz sys_write(i32 fd, *u8 data, usz len);\n"
    "@lib(\"linux\") ext isz sys_getpid();\n"
    "i32 helper() { ret 21; }\n"
    "i32 main() { ret 0; }\n";

// main writes "hi\n" through sys_write (an import call, a data address),
// then adds helper's result called directly (a call) and through its
// address (a function address): 21 + 21.
void add_program(const Program& p, HandImage* h) {
  uint32_t main = p.row("main"), helper = p.row("helper"), write = p.row("sys_write");
  h->add_function(helper, bytes_of({w(a64_movz(64, 0, 21, 0)), a64_ret_reg(kLr)}), {});
  h->add_function(main,
                  bytes_of({
                      w(a64_ldst_pair(3, 0, 8, 0, kFp, kLr, kSp, -16)),  // 0 stp x29, x30, [sp, #-16]!
                      w(a64_movz(64, 0, 1, 0)),                           // 1 mov x0, #1
                      a64_adrp(1),                                        // 2 adrp x1, "hi\n"
                      w(a64_add_imm(64, 1, 1, 0, 0)),                     // 3 add x1, x1, #lo
                      w(a64_movz(64, 2, 3, 0)),                           // 4 mov x2, #3
                      a64_bl(),                                           // 5 bl sys_write
                      a64_bl(),                                           // 6 bl helper
                      a64_mov_reg(64, 19, 0),                             // 7 mov x19, x0
                      a64_adrp(9),                                        // 8 adrp x9, helper
                      w(a64_add_imm(64, 9, 9, 0, 0)),                     // 9 add x9, x9, #lo
                      a64_blr(9),                                         // 10 blr x9
                      w(a64_add_reg(64, 0, 0, 19, kLsl, 0)),              // 11 add x0, x0, x19
                      w(a64_ldst_pair(1, 1, 8, 0, kFp, kLr, kSp, 16)),    // 12 ldp x29, x30, [sp], #16
                      a64_ret_reg(kLr),                                   // 13 ret
                  }),
                  {{native::CodeRelocKind::Rodata, 4 * 2, 1},
                   {native::CodeRelocKind::Import, 4 * 5, write},
                   {native::CodeRelocKind::Call, 4 * 6, helper},
                   {native::CodeRelocKind::Faddr, 4 * 8, helper}},
                  {'x', 'h', 'i', '\n'});
}

TEST(LinuxArm64Link, ProgramRunsUnderQemuWithStartCodeAndStubsOfTheAssembler) {
  Program p;
  ASSERT_TRUE(p.collect(kProgram));
  HandImage h(p.st()->decls.fns.count, 32, a64_brk(0));
  add_program(p, &h);
  test_support::TempDir dir;
  test_support::Linked l = link_and_save(p, &h, p.row("main"), dir);
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(run_capture("qemu-aarch64 " + l.path), "hi\n[status 42]");
  // Given back before the code buffer grew to the file's size.
  EXPECT_EQ(h.image.relocs.region.base, nullptr);
  EXPECT_EQ(h.image.rodata.region.base, nullptr);
  struct stat s {};
  ASSERT_EQ(stat(l.path.c_str(), &s), 0);
  EXPECT_EQ(l.file[18], image::kElfMachineArm64);
  // The start code: the assembler's words with the BL to main filled in.
  std::vector<uint32_t> start = golden("start");
  ASSERT_EQ(start.size(), 8u);
  start[3] |= (h.code_offsets[p.row("main")] - 12) / 4;
  for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(word_at(l.file, 0x120 + 4 * k), start[k]) << "start word " << k;
  // After the code: BRK padding, the two system-call stubs in slot order,
  // then the trap routine, each at a multiple of 16.
  uint32_t end = h.code_offsets[p.row("main")] + 14 * 4;
  uint32_t at = (end + 15) & ~15u;
  for (uint32_t k = end; k < at; k += 4) EXPECT_EQ(word_at(l.file, 0x120 + k), 0xD4200000u);
  uint32_t first = p.row("sys_write") < p.row("sys_getpid") ? 64 : 172;
  uint32_t second = first == 64 ? 172 : 64;
  for (uint32_t number : {first, second}) {
    EXPECT_EQ(word_at(l.file, 0x120 + at), w(a64_movz(64, 8, number, 0)));
    EXPECT_EQ(word_at(l.file, 0x120 + at + 4), 0xD4000001u);
    EXPECT_EQ(word_at(l.file, 0x120 + at + 8), 0xD65F03C0u);
    at += 16;
  }
  std::vector<uint32_t> trap = golden("trap");
  for (uint32_t k = 0; k < trap.size(); k++) EXPECT_EQ(word_at(l.file, 0x120 + at + 4 * k), trap[k]);
}

TEST(LinuxArm64Link, NulMainExitsWithZero) {
  Program p;
  ASSERT_TRUE(p.collect("nul main() { }\n"));
  HandImage h(p.st()->decls.fns.count, 32, a64_brk(0));
  h.add_function(p.row("main"), bytes_of({w(a64_movz(64, 0, 9, 0)), a64_ret_reg(kLr)}), {});
  test_support::TempDir dir;
  test_support::Linked l = link_and_save(p, &h, p.row("main"), dir);
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(word_at(l.file, 0x120 + 16), 0x52800000u);
  EXPECT_EQ(run_capture("qemu-aarch64 " + l.path), "[status 0]");
}

TEST(LinuxArm64Link, CallBeyondBranchRangeIsRefused) {
  Program p;
  ASSERT_TRUE(p.collect("i32 far() { ret 1; }\ni32 main() { ret 0; }\n"));
  HandImage h(p.st()->decls.fns.count, 32, a64_brk(0));
  h.add_function(p.row("far"), bytes_of({a64_ret_reg(kLr)}), {});
  h.add_function(p.row("main"), bytes_of({a64_bl(), a64_ret_reg(kLr)}), {{native::CodeRelocKind::Call, 0, p.row("far")}});
  // Only the tables say where `far` is: 128 MiB past main's call.
  h.code_offsets[p.row("far")] = h.code_offsets[p.row("main")] + 0x8000000;
  test_support::TempDir dir;
  testing::internal::CaptureStderr();
  test_support::Linked l = link_and_save(p, &h, p.row("main"), dir);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zarn: a call is out of range on target linux-arm64\n");
  EXPECT_EQ(l.status, 1);
  EXPECT_TRUE(l.file.empty());
}

TEST(LinuxArm64Link, ImportCheckNamesWhatTheTargetCannotProvide) {
  Program p;
  ASSERT_TRUE(p.collect(
      "@lib(\"linux\") ext isz sys_write(i32 fd, *u8 data, usz len);\n"
      "@lib(\"linux\") ext isz sys_readv();\n"
      "@lib(\"kernel32\") ext i32 WriteFile(*u8 h, *u8 d, u32 n, *u32 w, *u8 o);\n"
      "@lib(\"kernel32\") ext nul ExitProcess(u32 code);\n"
      "i32 main() { ret 0; }\n"));
  image::check_target_imports_linux_arm64(p.st());
  EXPECT_EQ(p.messages(), (std::vector<std::string>{
                              "2:15: not supported on target linux-arm64: linux.sys_readv",
                              "4:18: not supported on target linux-arm64: kernel32.ExitProcess",
                          }));
}

}  // namespace
}  // namespace image_linux_arm64_link_test
