// The linux-riscv64 import classification and the stubs, word for word
// against llvm-mc's assembly of their instruction texts.
#include <gtest/gtest.h>

#include <vector>

#include "rv64/golden.h"
#include "rv64/linux_stubs.h"

namespace rv64_stubs_test {
namespace {

using namespace rv64;

std::vector<uint32_t> words_of(const mem::Buffer& b) {
  std::vector<uint32_t> out(b.length / 4);
  // The division in the line above drops a tail shorter than four bytes, so a buffer of 10 bytes
  // would be compared as two words. The copy keeps the host's byte order.
  std::memcpy(out.data(), b.region.base, out.size() * 4);
  return out;
}

std::vector<uint32_t> golden(std::initializer_list<const char*> texts) {
  std::vector<uint32_t> words;
  for (const char* t : texts) {
    const rv64_test::GoldenRow* row = rv64_test::golden_row(t);
    EXPECT_TRUE(row != nullptr && row->assembles) << t;
    // A text without a row fails the test but still adds a 0 word, so the later words keep their
    // places in the printed comparison.
    words.push_back(row == nullptr ? 0 : row->word);
  }
  return words;
}

std::vector<uint32_t> stub(RvImportKind kind, int32_t number) {
  mem::Buffer b{};
  EXPECT_TRUE(mem::buffer_init(&b, 1, 16));
  EXPECT_TRUE(rv_linux_emit_stub(&b, kind, number));
  // Copied out before the release, because words_of reads the buffer's own memory.
  std::vector<uint32_t> w = words_of(b);
  mem::buffer_release(&b);
  return w;
}

TEST(Rv64Stubs, Classification) {
  // The library decides first: sys_read counts under linux.dll but not under user32.dll, and
  // KERNEL32.DLL shows that case matters.
  struct Row {
    const char* library;
    const char* name;
    RvImportKind kind;
    int32_t number;
  } rows[] = {
      {"linux.dll", "sys_mknodat", RvImportKind::SystemCall, 33},
      {"linux.dll", "sys_read", RvImportKind::SystemCall, 63},
      {"linux.dll", "sys_statx", RvImportKind::SystemCall, 291},
      {"linux.dll", "sys_fork", RvImportKind::NotSupported, -1},
      {"linux.dll", "GetStdHandle", RvImportKind::NotSupported, -1},
      {"kernel32.dll", "GetStdHandle", RvImportKind::GetStdHandle, -1},
      {"kernel32.dll", "WriteFile", RvImportKind::WriteFile, -1},
      {"kernel32.dll", "RtlMoveMemory", RvImportKind::RtlMoveMemory, -1},
      {"kernel32.dll", "ExitProcess", RvImportKind::NotSupported, -1},
      {"KERNEL32.DLL", "WriteFile", RvImportKind::NotSupported, -1},
      {"user32.dll", "sys_read", RvImportKind::NotSupported, -1},
  };
  for (const Row& r : rows) {
    // Starts at a value no row expects, so a row with -1 passes only if the classifier writes the
    // number on refusal too.
    int32_t number = 7;
    mem::Bytes lib{reinterpret_cast<const uint8_t*>(r.library), std::strlen(r.library)};
    mem::Bytes name{reinterpret_cast<const uint8_t*>(r.name), std::strlen(r.name)};
    EXPECT_EQ(rv_linux_classify_import(lib, name, &number), r.kind) << r.library << " " << r.name;
    EXPECT_EQ(number, r.number) << r.name;
  }
}

TEST(Rv64Stubs, WordsAgreeWithLlvmMc) {
  EXPECT_EQ(stub(RvImportKind::SystemCall, 291),
            golden({RV_ASM("addi a7, zero, 291"), RV_ASM("ecall"), RV_ASM("jalr zero, 0(ra)")}));
  EXPECT_EQ(stub(RvImportKind::SystemCall, 63),
            golden({RV_ASM("addi a7, zero, 63"), RV_ASM("ecall"), RV_ASM("jalr zero, 0(ra)")}));
  // The stub computes -10 - a0 in 32 bits, so -10, -11 and -12 become 0, 1 and 2. An input of -13
  // gives 3, fails the unsigned test against 3 and returns -1.
  EXPECT_EQ(stub(RvImportKind::GetStdHandle, -1),
            golden({RV_ASM("addi t0, zero, -10"), RV_ASM("subw a0, t0, a0"), RV_ASM("slli a0, a0, 32"),
                    RV_ASM("srli a0, a0, 32"), RV_ASM("sltiu t0, a0, 3"), RV_ASM("bne t0, zero, 8"),
                    RV_ASM("addi a0, zero, -1"), RV_ASM("jalr zero, 0(ra)")}));
  // A negative result jumps 20 bytes, five instructions, to the second null test of a3. Success
  // stores the count and returns 1; failure stores 0 and returns 0.
  EXPECT_EQ(stub(RvImportKind::WriteFile, -1),
            golden({RV_ASM("slli a2, a2, 32"), RV_ASM("srli a2, a2, 32"), RV_ASM("addi a7, zero, 64"),
                    RV_ASM("ecall"), RV_ASM("blt a0, zero, 20"), RV_ASM("beq a3, zero, 8"), RV_ASM("sw a0, 0(a3)"),
                    RV_ASM("addi a0, zero, 1"), RV_ASM("jalr zero, 0(ra)"), RV_ASM("beq a3, zero, 8"),
                    RV_ASM("sw zero, 0(a3)"), RV_ASM("addi a0, zero, 0"), RV_ASM("jalr zero, 0(ra)")}));
  // An unsigned a0 - a1 below a2 means the destination starts inside the source, so the copy runs
  // from the end: a distance of 2 with length 8 goes backward. A destination below the source
  // wraps to a huge distance and goes forward. Length 0 never takes the backward branch.
  EXPECT_EQ(stub(RvImportKind::RtlMoveMemory, -1),
            golden({RV_ASM("sub t0, a0, a1"), RV_ASM("bltu t0, a2, 36"), RV_ASM("beq a2, zero, 28"),
                    RV_ASM("lbu t1, 0(a1)"), RV_ASM("sb t1, 0(a0)"), RV_ASM("addi a1, a1, 1"),
                    RV_ASM("addi a0, a0, 1"), RV_ASM("addi a2, a2, -1"), RV_ASM("bne a2, zero, -20"),
                    RV_ASM("jalr zero, 0(ra)"), RV_ASM("add a0, a0, a2"), RV_ASM("add a1, a1, a2"),
                    RV_ASM("addi a1, a1, -1"), RV_ASM("addi a0, a0, -1"), RV_ASM("lbu t1, 0(a1)"),
                    RV_ASM("sb t1, 0(a0)"), RV_ASM("addi a2, a2, -1"), RV_ASM("bne a2, zero, -20"),
                    RV_ASM("jalr zero, 0(ra)")}));
  mem::Buffer b{};
  ASSERT_TRUE(mem::buffer_init(&b, 1, 16));
  ASSERT_TRUE(rv_emit_trap_stub(&b));
  // The first call's result stays in a0 and so becomes the second call's first argument.
  std::vector<uint32_t> trap = golden({RV_ASM("addi a7, zero, 172"), RV_ASM("ecall"), RV_ASM("addi a1, zero, 8"),
                                       RV_ASM("addi a7, zero, 129"), RV_ASM("ecall")});
  // An all-zero word is an illegal instruction on RISC-V, so execution cannot run past the stub if
  // the second call returns. It is added by hand, not looked up.
  trap.push_back(0);
  EXPECT_EQ(words_of(b), trap);
  mem::buffer_release(&b);
}

}  // namespace
}  // namespace rv64_stubs_test
