// The start stubs and Linux import stubs: bytes against llvm-mc's assembly
// of the same instructions (stub_golden.inc), and the import stubs run for
// real, called with the Windows x64 convention as generated code calls them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "x64/linux_imports.h"
#include "x64/start.h"

namespace x64_stubs_test {
namespace {

using mem::Bytes;
using mem::lit;
using x64::LinuxImportKind;

// One assembled stub, looked up by name in golden_bytes.
struct Golden {
  const char* name;
  std::vector<uint8_t> bytes;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. X is variadic because the commas between the bytes would otherwise split them into
// separate macro arguments.
const std::vector<Golden>& golden() {
  static const std::vector<Golden> rows = {
#define X(name, ...) {#name, {__VA_ARGS__}},
#include "x64/stub_golden.inc"
#undef X
  };
  return rows;
}

std::vector<uint8_t> golden_bytes(const char* name) {
  for (const Golden& g : golden())
    if (std::strcmp(g.name, name) == 0) return g.bytes;
  // An unknown name is reported without stopping the test. The empty vector returned then also
  // fails the caller's comparison with a non-empty stub.
  ADD_FAILURE() << "no golden row " << name;
  return {};
}

// Makes an owned copy, so the result may outlive the buffer that the view points into.
std::vector<uint8_t> vec(Bytes b) { return std::vector<uint8_t>(b.ptr, b.ptr + b.len); }

// Emits a single stub into a fresh buffer and returns its bytes. A return value of 1 from the
// emitter means success. The copy has to be taken before buffer_release, since buffer_bytes only
// gives a view.
std::vector<uint8_t> stub_bytes(LinuxImportKind kind, int32_t number, uint32_t words) {
  mem::Buffer buf{};
  EXPECT_EQ(x64::x64_linux_emit_stub(&buf, kind, number, words), 1);
  std::vector<uint8_t> out = vec(mem::buffer_bytes(&buf));
  mem::buffer_release(&buf);
  return out;
}

// ---------------------------------------------------------------------------
// Start stubs.

TEST(StartStub, TemplatesMatchTheAssembler) {
  config::BuildOptions o{};
  o.x86_level = config::X86Level::V1;
  EXPECT_EQ(vec(x64::start_stub(&o)), golden_bytes("start_plain"));
  EXPECT_EQ(x64::start_stub(&o).len, x64::kStartStubBytes);
  // The V3 stub has its import field 3 bytes later than the plain one, so a writer has to ask for
  // the offset with the same options it used to get the stub.
  EXPECT_EQ(x64::start_stub_import_offset(&o), 13u);
  o.x86_level = config::X86Level::V3;
  EXPECT_EQ(vec(x64::start_stub(&o)), golden_bytes("start_v3"));
  EXPECT_EQ(x64::start_stub(&o).len, x64::kStartStubV3Bytes);
  EXPECT_EQ(x64::start_stub_import_offset(&o), 16u);
  EXPECT_EQ(vec(x64::coverage_start_stub()), golden_bytes("start_coverage"));
  EXPECT_EQ(x64::coverage_start_stub().len, x64::kCoverageStubBytes);
}

// Every field the writer fills is a zero rel32 right after its opcode bytes,
// and the result moves sit where the nul-main patch expects them.
TEST(StartStub, FieldOffsetsPointAtTheirFields) {
  config::BuildOptions o{};
  for (config::X86Level level : {config::X86Level::V1, config::X86Level::V3}) {
    o.x86_level = level;
    Bytes s = x64::start_stub(&o);
    // The constant is the index of the first displacement byte, so the opcode of the direct call,
    // E8, sits one byte before it.
    EXPECT_EQ(s.ptr[x64::kStubMainRel32 - 1], 0xE8);
    uint64_t imp = x64::start_stub_import_offset(&o);
    // FF 15 is an indirect call through [rip + disp32]. Opcode and ModRM take two bytes, which is
    // why this field is checked at two positions before it.
    EXPECT_EQ(s.ptr[imp - 2], 0xFF);
    EXPECT_EQ(s.ptr[imp - 1], 0x15);
    // The disp32 is the last field before the int3.
    EXPECT_EQ(imp + 4 + 1, s.len);
    // 89 C1 is mov ecx, eax, which moves a 32-bit result into the first argument register of the
    // Windows x64 convention.
    EXPECT_EQ(s.ptr[x64::kStubResultMove], 0x89);
    EXPECT_EQ(s.ptr[x64::kStubResultMove + 1], 0xC1);
  }
  Bytes c = x64::coverage_start_stub();
  struct Field {
    uint32_t at;
    uint8_t before;
  };
  // Each field is paired with the byte in front of it. E8 is a direct call, while 0D, 05 and 15
  // read as ModRM bytes share mod 00 and rm 101, the form that addresses memory relative to rip
  // with a disp32.
  const Field fields[] = {
      {x64::kCoverageStubFaultRel32, 0x0D},     {x64::kCoverageStubInstallRel32, 0xE8},
      {x64::kCoverageStubExitRel32, 0x05},      {x64::kCoverageStubSlotStoreRel32, 0x05},
      {x64::kCoverageStubMainRel32, 0xE8},      {x64::kCoverageStubSlotCallRel32, 0x15},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(c.ptr[f.at - 1], f.before) << f.at;
    // The four bytes of each field must be zero in the template, so a value left in it by mistake
    // is caught here.
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(c.ptr[f.at + i], 0) << f.at;
  }
  EXPECT_EQ(c.ptr[x64::kCoverageStubResultMove], 0x89);
  EXPECT_EQ(c.ptr[x64::kCoverageStubResultMove + 1], 0xC1);
}

// ---------------------------------------------------------------------------
// Import resolution.

TEST(LinuxImports, ResolvesTheSystemCallTableAndTheReplacements) {
  struct Row {
    Bytes library;
    Bytes function;
    LinuxImportKind kind;
    int32_t number;
  };
  // The numbers are those of the x86-64 Linux system call table. Kinds other than SystemCall must
  // report -1, both for the replacement functions and for names that do not resolve.
  const Row rows[] = {
      {lit("linux.dll"), lit("sys_read"), LinuxImportKind::SystemCall, 0},
      {lit("linux.dll"), lit("sys_write"), LinuxImportKind::SystemCall, 1},
      {lit("linux.dll"), lit("sys_close"), LinuxImportKind::SystemCall, 3},
      {lit("linux.dll"), lit("sys_getpid"), LinuxImportKind::SystemCall, 39},
      {lit("linux.dll"), lit("sys_fstat"), LinuxImportKind::SystemCall, 5},
      {lit("linux.dll"), lit("sys_lseek"), LinuxImportKind::SystemCall, 8},
      {lit("linux.dll"), lit("sys_pread64"), LinuxImportKind::SystemCall, 17},
      {lit("linux.dll"), lit("sys_mmap"), LinuxImportKind::SystemCall, 9},
      {lit("linux.dll"), lit("sys_munmap"), LinuxImportKind::SystemCall, 11},
      {lit("linux.dll"), lit("sys_clock_gettime"), LinuxImportKind::SystemCall, 228},
      {lit("linux.dll"), lit("sys_exit_group"), LinuxImportKind::SystemCall, 231},
      {lit("linux.dll"), lit("sys_openat"), LinuxImportKind::SystemCall, 257},
      {lit("linux.dll"), lit("sys_newfstatat"), LinuxImportKind::SystemCall, 262},
      {lit("linux.dll"), lit("sys_statx"), LinuxImportKind::SystemCall, 332},
      {lit("linux.dll"), lit("sys_getcwd"), LinuxImportKind::SystemCall, 79},
      {lit("linux.dll"), lit("sys_chdir"), LinuxImportKind::SystemCall, 80},
      {lit("linux.dll"), lit("sys_setfsuid"), LinuxImportKind::SystemCall, 122},
      {lit("linux.dll"), lit("sys_symlinkat"), LinuxImportKind::SystemCall, 266},
      {lit("linux.dll"), lit("sys_getdents64"), LinuxImportKind::SystemCall, 217},
      {lit("linux.dll"), lit("sys_mkdirat"), LinuxImportKind::SystemCall, 258},
      {lit("linux.dll"), lit("sys_unlinkat"), LinuxImportKind::SystemCall, 263},
      {lit("linux.dll"), lit("sys_fchmodat"), LinuxImportKind::SystemCall, 268},
      {lit("linux.dll"), lit("sys_renameat2"), LinuxImportKind::SystemCall, 316},
      {lit("linux.dll"), lit("sys_mknodat"), LinuxImportKind::SystemCall, 259},
      {lit("linux.dll"), lit("sys_fork"), LinuxImportKind::NotAvailable, -1},
      // Exact bytes: no case folding, no prefix match.
      {lit("linux.dll"), lit("SYS_READ"), LinuxImportKind::NotAvailable, -1},
      {lit("linux.dll"), lit("sys_rea"), LinuxImportKind::NotAvailable, -1},
      {lit("linux.dll"), lit("GetStdHandle"), LinuxImportKind::NotAvailable, -1},
      {lit("kernel32.dll"), lit("GetStdHandle"), LinuxImportKind::GetStdHandle, -1},
      {lit("kernel32.dll"), lit("WriteFile"), LinuxImportKind::WriteFile, -1},
      {lit("kernel32.dll"), lit("RtlMoveMemory"), LinuxImportKind::RtlMoveMemory, -1},
      {lit("kernel32.dll"), lit("ExitProcess"), LinuxImportKind::NotAvailable, -1},
      {lit("kernel32.dll"), lit("sys_read"), LinuxImportKind::NotAvailable, -1},
      {lit("KERNEL32.DLL"), lit("WriteFile"), LinuxImportKind::NotAvailable, -1},
      {lit("libc.so.6"), lit("write"), LinuxImportKind::NotAvailable, -1},
  };
  for (const Row& r : rows) {
    // The odd starting value shows that the resolver writes the number on each outcome. If it left
    // the variable alone for an unknown import, 12345 would fail the comparison with -1.
    int32_t number = 12345;
    LinuxImportKind k = x64::x64_linux_resolve_import(r.library, r.function, &number);
    // A Bytes value carries its length, so the message text is built from pointer and length
    // without relying on a terminating zero.
    std::string what(reinterpret_cast<const char*>(r.function.ptr), r.function.len);
    EXPECT_EQ(k, r.kind) << what;
    EXPECT_EQ(number, r.number) << what;
  }
}

// ---------------------------------------------------------------------------
// Stub bytes.

TEST(LinuxImports, StubBytesMatchTheAssembler) {
  struct Row {
    LinuxImportKind kind;
    int32_t number;
    uint32_t words;
    const char* golden;
  };
  // The word count selects how many arguments a system call shim moves, while the number is loaded
  // by the shim itself. The replacements are passed -1, the same number that the resolver reports
  // for them.
  const Row rows[] = {
      {LinuxImportKind::GetStdHandle, -1, 1, "get_std_handle"},
      {LinuxImportKind::WriteFile, -1, 5, "write_file"},
      {LinuxImportKind::RtlMoveMemory, -1, 3, "rtl_move_memory"},
      {LinuxImportKind::SystemCall, 39, 0, "shim_getpid_0"},
      {LinuxImportKind::SystemCall, 3, 1, "shim_close_1"},
      {LinuxImportKind::SystemCall, 1, 3, "shim_write_3"},
      {LinuxImportKind::SystemCall, 17, 4, "shim_pread64_4"},
      {LinuxImportKind::SystemCall, 9, 6, "shim_mmap_6"},
      // More than six argument words give the six-argument shim.
      {LinuxImportKind::SystemCall, 9, 9, "shim_mmap_6"},
  };
  for (const Row& r : rows) EXPECT_EQ(stub_bytes(r.kind, r.number, r.words), golden_bytes(r.golden)) << r.golden;
}

// Appending keeps what the buffer held: the writers lay stubs one after
// another.
TEST(LinuxImports, StubsAppendAfterEachOther) {
  // The expected value is the two separately assembled stubs joined end to end. This also shows
  // that the second stub's bytes do not depend on where in the buffer it starts.
  mem::Buffer buf{};
  ASSERT_EQ(x64::x64_linux_emit_stub(&buf, LinuxImportKind::SystemCall, 39, 0), 1);
  ASSERT_EQ(x64::x64_linux_emit_stub(&buf, LinuxImportKind::GetStdHandle, -1, 1), 1);
  std::vector<uint8_t> want = golden_bytes("shim_getpid_0");
  std::vector<uint8_t> second = golden_bytes("get_std_handle");
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(vec(mem::buffer_bytes(&buf)), want);
  mem::buffer_release(&buf);
}

// ---------------------------------------------------------------------------
// The stubs run: each is copied to executable memory and called the way
// generated code calls an import (Windows x64 convention).

using Fn0 = int64_t(__attribute__((ms_abi)) *)();
using Fn1 = int64_t(__attribute__((ms_abi)) *)(int64_t);
using Fn3 = int64_t(__attribute__((ms_abi)) *)(int64_t, int64_t, int64_t);
using Fn5 = int64_t(__attribute__((ms_abi)) *)(int64_t, int64_t, int64_t, int64_t, int64_t);
using Fn6 = int64_t(__attribute__((ms_abi)) *)(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t);

// One page of code made from a stub, unmapped at the end of the test.
struct CodePage {
  // Stays null when the mapping or the protection change fails, which is why each test asserts on
  // it before calling the code.
  void* page = nullptr;
  explicit CodePage(const std::vector<uint8_t>& code) {
    // The page is first writable and later executable, never both at once, so this also works on
    // systems that refuse such mappings. The stub must fit into these 4096 bytes.
    void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    std::memcpy(p, code.data(), code.size());
    // On failure the page is given back here, because the destructor unmaps only what was stored
    // in the member.
    if (mprotect(p, 4096, PROT_READ | PROT_EXEC) != 0) {
      munmap(p, 4096);
      return;
    }
    page = p;
  }
  ~CodePage() {
    if (page) munmap(page, 4096);
  }
  // Casts the start of the page to the wanted function type. The pointer is valid only while this
  // object lives, and F must carry ms_abi or the arguments would be passed in the wrong registers.
  template <typename F>
  F fn() const {
    return reinterpret_cast<F>(page);
  }
};

TEST(LinuxImportsRun, GetStdHandleMapsTheStandardHandles) {
  CodePage code(stub_bytes(LinuxImportKind::GetStdHandle, -1, 1));
  ASSERT_NE(code.page, nullptr);
  Fn1 f = code.fn<Fn1>();
  // The three standard handles map to descriptors as -10 minus the handle, so -11 gives 1. The
  // values just outside the range, -9 and -13, check both ends of it, and -1 is the Windows
  // invalid handle value.
  EXPECT_EQ(f(-10), 0);
  EXPECT_EQ(f(-11), 1);
  EXPECT_EQ(f(-12), 2);
  EXPECT_EQ(f(0), -1);
  EXPECT_EQ(f(-9), -1);
  EXPECT_EQ(f(-13), -1);
}

TEST(LinuxImportsRun, WriteFileWritesAndReportsTheCount) {
  CodePage code(stub_bytes(LinuxImportKind::WriteFile, -1, 5));
  ASSERT_NE(code.page, nullptr);
  // The fifth argument travels on the stack under this convention. The test passes 0 for it in
  // each call.
  Fn5 f = code.fn<Fn5>();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The starting value differs from any expected count, so the check below proves that the stub
  // stored something.
  uint32_t written = 0xDEADBEEF;
  const char text[] = "hello";
  EXPECT_EQ(f(fds[1], reinterpret_cast<int64_t>(text), 5, reinterpret_cast<int64_t>(&written), 0), 1);
  EXPECT_EQ(written, 5u);
  // A null count pointer: nothing is stored, success is still 1.
  EXPECT_EQ(f(fds[1], reinterpret_cast<int64_t>(text), 2, 0, 0), 1);
  char got[8] = {};
  // The pipe still holds both writes, 5 bytes and then 2, so a single read returns 7.
  ASSERT_EQ(read(fds[0], got, sizeof got), 7);
  EXPECT_EQ(std::string(got, 7), "hellohe");
  // Both ends are closed to make the descriptor invalid. With only the read end closed, a write
  // would raise SIGPIPE and end the process instead of returning an error.
  close(fds[0]);
  close(fds[1]);
  // A closed descriptor fails: 0, and the count becomes 0.
  written = 77;
  EXPECT_EQ(f(fds[1], reinterpret_cast<int64_t>(text), 5, reinterpret_cast<int64_t>(&written), 0), 0);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(f(fds[1], reinterpret_cast<int64_t>(text), 5, 0, 0), 0);
}

TEST(LinuxImportsRun, RtlMoveMemoryCopiesOverlapsBothWays) {
  CodePage code(stub_bytes(LinuxImportKind::RtlMoveMemory, -1, 3));
  ASSERT_NE(code.page, nullptr);
  Fn3 f = code.fn<Fn3>();
  // Each call starts from a fresh copy of the alphabet, with dst, src and n as offsets and length
  // inside the same block. For run(1, 0, 3) a plain forward byte copy would read its own output
  // and give "aaaaefg...", so the expected "aabcefg..." needs the backward path.
  auto run = [&](int64_t dst, int64_t src, int64_t n) {
    char b[16];
    std::memcpy(b, "abcdefghijklmno", 16);
    f(reinterpret_cast<int64_t>(b + dst), reinterpret_cast<int64_t>(b + src), n);
    return std::string(b, 15);
  };
  // Destination one byte above the source: copied backward.
  EXPECT_EQ(run(1, 0, 3), "aabcefghijklmno");
  // Destination below the source: forward.
  EXPECT_EQ(run(0, 2, 5), "cdefgfghijklmno");
  // Disjoint blocks, and length 0 copies nothing.
  EXPECT_EQ(run(10, 0, 3), "abcdefghijabcno");
  EXPECT_EQ(run(1, 0, 0), "abcdefghijklmno");
  // The direction flag is clear again after a backward copy (the C library
  // relies on it).
  uint64_t flags = 0;
  // The destination lies 3 bytes above the source and the length is 8, so the blocks overlap in
  // the way that calls for a backward copy.
  run(3, 0, 8);
  asm volatile("pushfq; popq %0" : "=r"(flags));
  // 0x400 is bit 10 of the flags register, the direction flag. While it is set, string
  // instructions run downward.
  EXPECT_EQ(flags & 0x400, 0u);
}

TEST(LinuxImportsRun, SystemCallShimsPassEveryArgument) {
  CodePage getpid_code(stub_bytes(LinuxImportKind::SystemCall, 39, 0));
  ASSERT_NE(getpid_code.page, nullptr);
  // With no arguments to move, this checks the number loading and the return path alone, using the
  // C library's answer as the reference.
  EXPECT_EQ(getpid_code.fn<Fn0>()(), static_cast<int64_t>(getpid()));

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  CodePage write_code(stub_bytes(LinuxImportKind::SystemCall, 1, 3));
  ASSERT_NE(write_code.page, nullptr);
  const char text[] = "xyz";
  // The shim has to move the arguments from rcx, rdx and r8 to rdi, rsi and rdx, where the kernel
  // reads them.
  EXPECT_EQ(write_code.fn<Fn3>()(fds[1], reinterpret_cast<int64_t>(text), 3), 3);
  char got[4] = {};
  ASSERT_EQ(read(fds[0], got, 3), 3);
  EXPECT_EQ(std::string(got, 3), "xyz");
  // A failing call returns the negative error number.
  close(fds[0]);
  close(fds[1]);
  // The shim hands back the raw kernel result and does not go through errno, so the test expects
  // -EBADF itself and not -1.
  EXPECT_EQ(write_code.fn<Fn3>()(fds[1], reinterpret_cast<int64_t>(text), 3), -EBADF);

  // mmap takes six: the fifth and sixth come from the caller's stack.
  CodePage mmap_code(stub_bytes(LinuxImportKind::SystemCall, 9, 6));
  ASSERT_NE(mmap_code.page, nullptr);
  int64_t p = mmap_code.fn<Fn6>()(0, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Errors come back as small negative numbers, so a positive result is taken as an address.
  ASSERT_GT(p, 0);
  // Touching the last of the 8192 bytes proves that the length and the write permission both
  // reached the kernel.
  reinterpret_cast<char*>(p)[8191] = 1;
  EXPECT_EQ(munmap(reinterpret_cast<void*>(p), 8192), 0);
  // A sixth argument that is not page-aligned is refused: proof it arrived.
  EXPECT_EQ(mmap_code.fn<Fn6>()(0, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 1), -EINVAL);
}

}  // namespace
}  // namespace x64_stubs_test
