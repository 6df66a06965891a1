#include "x64/linux_imports.h"

#include <initializer_list>

namespace x64 {

namespace {

using mem::Bytes;
using mem::lit;

// One row of the system-call table: a "linux.dll" function name and its
// Linux x86-64 system-call number.
struct LinuxSyscall {
  Bytes name;
  int32_t number;
};

// Looked up in this order (the commonest first).
const LinuxSyscall kSyscalls[] = {
    {lit("sys_read"), 0},         {lit("sys_write"), 1},         {lit("sys_close"), 3},
    {lit("sys_getpid"), 39},      {lit("sys_fstat"), 5},         {lit("sys_lseek"), 8},
    {lit("sys_pread64"), 17},     {lit("sys_mmap"), 9},          {lit("sys_munmap"), 11},
    {lit("sys_clock_gettime"), 228}, {lit("sys_exit_group"), 231}, {lit("sys_openat"), 257},
    {lit("sys_newfstatat"), 262}, {lit("sys_statx"), 332},       {lit("sys_getcwd"), 79},
    {lit("sys_chdir"), 80},       {lit("sys_setfsuid"), 122},    {lit("sys_symlinkat"), 266},
    {lit("sys_getdents64"), 217}, {lit("sys_mkdirat"), 258},     {lit("sys_unlinkat"), 263},
    {lit("sys_fchmodat"), 268},   {lit("sys_renameat2"), 316},   {lit("sys_mknodat"), 259},
};

// mov eax, -10; sub eax, ecx; cmp eax, 2; jbe +7; mov rax, -1; ret.
// -10, -11, -12 leave 0, 1, 2 (zero-extended by the 32-bit sub); any other
// handle wraps above 2 and gives -1.
constexpr uint8_t kGetStdHandle[] = {
    0xB8, 0xF6, 0xFF, 0xFF, 0xFF, 0x29, 0xC8, 0x83, 0xF8, 0x02,
    0x76, 0x07, 0x48, 0xC7, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xC3,
};
static_assert(sizeof kGetStdHandle == 20);

// write(handle, buffer, count) with the handle as descriptor; stores the
// count written (or 0 on error) through r9 when it is not null; returns 1
// on success, 0 on error. The overlapped argument is ignored.
constexpr uint8_t kWriteFile[] = {
    0x57, 0x56,                                // push rdi; push rsi
    0x48, 0x89, 0xCF,                          // mov rdi, rcx
    0x48, 0x89, 0xD6,                          // mov rsi, rdx
    0x44, 0x89, 0xC2,                          // mov edx, r8d
    0xB8, 0x01, 0x00, 0x00, 0x00,              // mov eax, 1
    0x0F, 0x05,                                // syscall
    0x48, 0x85, 0xC0,                          // test rax, rax
    0x78, 0x10,                                // js error
    0x4D, 0x85, 0xC9,                          // test r9, r9
    0x74, 0x03,                                // jz +3
    0x41, 0x89, 0x01,                          // mov [r9], eax
    0xB8, 0x01, 0x00, 0x00, 0x00,              // mov eax, 1
    0x5E, 0x5F, 0xC3,                          // pop rsi; pop rdi; ret
    0x4D, 0x85, 0xC9,                          // error: test r9, r9
    0x74, 0x07,                                // jz +7
    0x41, 0xC7, 0x01, 0x00, 0x00, 0x00, 0x00,  // mov dword [r9], 0
    0x31, 0xC0,                                // xor eax, eax
    0x5E, 0x5F, 0xC3,                          // pop rsi; pop rdi; ret
};
static_assert(sizeof kWriteFile == 56);

// Copies r8 bytes from rdx to rcx byte by byte,
// backward when the destination lies inside the source block, so
// overlapping blocks are copied correctly in both directions.
constexpr uint8_t kRtlMoveMemory[] = {
    0x57, 0x56,              // push rdi; push rsi
    0x48, 0x89, 0xCF,        // mov rdi, rcx
    0x48, 0x89, 0xD6,        // mov rsi, rdx
    0x4C, 0x89, 0xC1,        // mov rcx, r8
    0x48, 0x89, 0xF8,        // mov rax, rdi
    0x48, 0x29, 0xF0,        // sub rax, rsi
    0x48, 0x39, 0xC8,        // cmp rax, rcx
    0x72, 0x05,              // jb backward
    0xF3, 0xA4,              // rep movsb
    0x5E, 0x5F, 0xC3,        // pop rsi; pop rdi; ret
    0x48, 0x8D, 0x7C, 0x0F, 0xFF,  // backward: lea rdi, [rdi + rcx - 1]
    0x48, 0x8D, 0x74, 0x0E, 0xFF,  // lea rsi, [rsi + rcx - 1]
    0xFD, 0xF3, 0xA4, 0xFC,        // std; rep movsb; cld
    0x5E, 0x5F, 0xC3,              // pop rsi; pop rdi; ret
};
static_assert(sizeof kRtlMoveMemory == 44);

// The system call takes at most six arguments.
constexpr uint32_t kMaxSyscallArgs = 6;
// The caller's fifth argument lies above its 32-byte home area and the
// return address.
constexpr uint32_t kFifthArgFromRsp = 40;

bool append(mem::Buffer* buf, const uint8_t* bytes, uint64_t n) { return mem::buffer_append(buf, bytes, n); }

template <size_t N>
bool append(mem::Buffer* buf, const uint8_t (&bytes)[N]) {
  return mem::buffer_append(buf, bytes, N);
}

}  // namespace

mem::Bytes linux_import_kind_text(LinuxImportKind kind) {
  switch (kind) {
#define X(name, value, text) \
  case LinuxImportKind::name: \
    return lit(text);
#include "x64/linux_import_kinds.def"
#undef X
  }
  return lit("?");
}

LinuxImportKind x64_linux_resolve_import(Bytes library, Bytes function, int32_t* number) {
  *number = -1;
  if (mem::eq(library, lit("linux.dll"))) {
    for (const LinuxSyscall& s : kSyscalls) {
      if (mem::eq(function, s.name)) {
        *number = s.number;
        return LinuxImportKind::SystemCall;
      }
    }
    return LinuxImportKind::NotAvailable;
  }
  if (mem::eq(library, lit("kernel32.dll"))) {
    if (mem::eq(function, lit("GetStdHandle"))) return LinuxImportKind::GetStdHandle;
    if (mem::eq(function, lit("WriteFile"))) return LinuxImportKind::WriteFile;
    if (mem::eq(function, lit("RtlMoveMemory"))) return LinuxImportKind::RtlMoveMemory;
  }
  return LinuxImportKind::NotAvailable;
}

int x64_linux_emit_stub(mem::Buffer* buf, LinuxImportKind kind, int32_t number, uint32_t argument_words) {
  switch (kind) {
    case LinuxImportKind::GetStdHandle:
      return append(buf, kGetStdHandle) ? 1 : 0;
    case LinuxImportKind::WriteFile:
      return append(buf, kWriteFile) ? 1 : 0;
    case LinuxImportKind::RtlMoveMemory:
      return append(buf, kRtlMoveMemory) ? 1 : 0;
    case LinuxImportKind::SystemCall:
    case LinuxImportKind::NotAvailable:
    case LinuxImportKind::ForeignC:
      // Only system calls reach here from the writers; the import check
      // rejects the others before any stub is made.
      return emit_syscall_shim(buf, number, argument_words);
  }
  return emit_syscall_shim(buf, number, argument_words);
}

int emit_syscall_shim(mem::Buffer* buf, int32_t number, uint32_t argument_words) {
  uint32_t a = argument_words < kMaxSyscallArgs ? argument_words : kMaxSyscallArgs;
  // The shim is at most 36 bytes; built here, appended in one step.
  uint8_t s[48];
  uint32_t n = 0;
  auto put = [&](std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) s[n++] = b;
  };
  // rdi and rsi are callee-saved in the Windows x64 convention, and the
  // system call takes its first two arguments in them.
  if (a >= 1) put({0x57});
  if (a >= 2) put({0x56});
  if (a >= 1) put({0x48, 0x89, 0xCF});
  if (a >= 2) put({0x48, 0x89, 0xD6});
  if (a >= 3) put({0x4C, 0x89, 0xC2});
  if (a >= 4) put({0x4D, 0x89, 0xCA});
  uint32_t pushed = 8 * (a < 2 ? a : 2);
  if (a >= 5) put({0x4C, 0x8B, 0x44, 0x24, static_cast<uint8_t>(pushed + kFifthArgFromRsp)});
  if (a >= 6) put({0x4C, 0x8B, 0x4C, 0x24, static_cast<uint8_t>(pushed + kFifthArgFromRsp + 8)});
  uint32_t u = static_cast<uint32_t>(number);
  put({0xB8, static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
       static_cast<uint8_t>(u >> 24)});
  put({0x0F, 0x05});
  if (a >= 2) put({0x5E});
  if (a >= 1) put({0x5F});
  put({0xC3});
  return append(buf, s, n) ? 1 : 0;
}

}  // namespace x64
