// linux-riscv64 linkage: which imports a program may use, and the code that
// serves them. "linux.dll" functions named sys_<call> become system calls;
// kernel32's GetStdHandle, WriteFile and RtlMoveMemory, which the embedded
// standard library uses on every target, get small substitute bodies. The
// Linux RISC-V link emits one stub per distinct import and the trap stub,
// which the division-by-zero checks of generated code call.
//
// A stub is called like a program function: argument words in a0-a7, the
// result in a0.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace rv64 {

enum class RvImportKind : uint8_t {
#define RV_IMPORT(name, value) name = value,
#include "rv64/linux_import_kinds.def"
#undef RV_IMPORT
};

// The number of a "linux.dll" system-call name, or -1.
int32_t rv_linux_syscall_number(mem::Bytes name);

// How an import is served; *number is its system-call number (-1 unless a
// system call). Library and names compare byte for byte.
RvImportKind rv_linux_classify_import(mem::Bytes library, mem::Bytes name, int32_t* number);

// Appends the stub of an import kind (a system-call stub with `number` for
// SystemCall and NotSupported). False when a word does not encode or the
// buffer cannot grow.
bool rv_linux_emit_stub(mem::Buffer* code, RvImportKind kind, int32_t number);

// Appends the trap stub: getpid, kill of the own process with SIGFPE, then
// the all-zero illegal word. False when the buffer cannot grow.
bool rv_emit_trap_stub(mem::Buffer* code);

}  // namespace rv64
