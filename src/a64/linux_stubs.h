// The AArch64 Linux import stubs: which imports exist on linux-arm64 (the
// system calls of the pseudo-library "linux.dll" and substitutes for three
// kernel32 functions) and the machine code of each stub and of the trap
// routine that division by zero calls. A stub is called like any function
// (arguments in x0 to x7, result in x0); stubs use only x0 to x4, x8 and x9
// and need no stack.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace a64 {

// How the target serves an import.
enum class A64ImportKind : uint32_t {
  Syscall = 0,
  GetStdHandle = 1,
  WriteFile = 2,
  MoveMemory = 3,
  NotProvided = 4,
};

// The arm64 Linux system-call number of a "linux.dll" name, or -1.
int32_t a64_linux_syscall_number(mem::Bytes name);

// The kind of an import; *number is -1 unless it is a system call. Names
// compare exactly, byte for byte.
A64ImportKind a64_linux_classify_import(mem::Bytes library, mem::Bytes name, int32_t* number);

// Appends the stub of a kind (a system-call wrapper for `number` unless the
// kind is one of the substitutes). False when a word did not encode or the
// buffer could not grow (the words appended until then stay).
bool a64_linux_emit_stub(mem::Buffer* code, A64ImportKind kind, int32_t number);
bool a64_emit_syscall_stub(mem::Buffer* code, int32_t number);
bool a64_emit_getstdhandle_stub(mem::Buffer* code);
bool a64_emit_writefile_stub(mem::Buffer* code);
bool a64_emit_movemem_stub(mem::Buffer* code);
// getpid, kill of the own process with signal 8, then an undefined word.
bool a64_emit_trap_stub(mem::Buffer* code);

}  // namespace a64
