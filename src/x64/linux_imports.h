// Linux x86-64 import stubs. Generated code calls every import with the
// Windows x64 convention through an import slot; on Linux x86-64 the
// writers fill those slots with the stubs made here: a system-call shim for
// each "linux.dll" function of the system-call table, and fixed
// replacements for the kernel32 functions GetStdHandle, WriteFile and
// RtlMoveMemory.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace x64 {

enum class LinuxImportKind : uint8_t {
#define X(name, value, text) name = value,
#include "x64/linux_import_kinds.def"
#undef X
};

// The kind's name, for messages and tests.
mem::Bytes linux_import_kind_text(LinuxImportKind kind);

// How the import `function` of library `library` is served; for a system
// call, *number is its number, else -1. Names compare as exact bytes.
LinuxImportKind x64_linux_resolve_import(mem::Bytes library, mem::Bytes function, int32_t* number);

// Appends the stub of an import to a byte Buffer: the fixed template of a
// kernel32 replacement, else the system-call shim for `number` taking
// `argument_words` argument words. 1, or 0 when an append failed.
int x64_linux_emit_stub(mem::Buffer* buf, LinuxImportKind kind, int32_t number, uint32_t argument_words);

// The system-call shim: saves rdi/rsi as the arguments need them, moves the
// Windows x64 arguments (rcx, rdx, r8, r9, then the stack) into rdi, rsi,
// rdx, r10, r8, r9, runs `syscall` with eax = number, returns the kernel's
// result in rax. Argument counts above 6 give the six-argument shim.
// 1, or 0 when an append failed.
int emit_syscall_shim(mem::Buffer* buf, int32_t number, uint32_t argument_words);

}  // namespace x64
