// Code relocations: the record every native generator appends for a field
// of its code that only the image writers can fill (a call, an import slot,
// constant data, the trap routine, a coverage counter, a function address).
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"

namespace native {

// A byte offset in one function's code, counted from its first byte.
using CodeOffset = uint32_t;

enum class CodeRelocKind : uint32_t {
#define CODE_RELOC(name, number, tail) name = number,
#include "native/code_reloc_kinds.def"
};

// Bytes of the instruction after the 4-byte field of each kind: the writer
// resolves a field against field address + 4 + tail. Inline: the links ask
// it once per relocation.
constexpr uint32_t code_reloc_tail(CodeRelocKind kind) {
  switch (kind) {
#define CODE_RELOC(name, number, tail) \
  case CodeRelocKind::name:            \
    return tail;
#include "native/code_reloc_kinds.def"
  }
  return 0;
}

// One relocation, 12 bytes little-endian, kept per function in
// FnCtx::relocs and per program in the Image (as a Buffer of these rows).
struct CodeReloc {
  uint32_t kind;      // CodeRelocKind
  CodeOffset offset;  // the patched field, from the function's first byte
  uint32_t target;    // by kind: function index, constant-data offset, counter
};
static_assert(sizeof(CodeReloc) == 12);
static_assert(sizeof(CodeReloc) == check::kCodeRelocBytes);

}  // namespace native
