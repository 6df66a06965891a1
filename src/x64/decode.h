// The x86-64 instruction decoder: one instruction at an offset of a code
// slice, as one line of lower-case Intel-syntax text in the decoder's
// instruction text, and an X86Insn with its length and the facts its callers
// need (the listings print the text, the x86-64-v3 scanner reads the
// record). Bytes it does not know become the one-byte "db 0x<hh>".
#pragma once

#include <cstdint>

#include "runtime/mem.h"
#include "x64/optables.h"

namespace x64 {

// The relocation names of a function's code, sorted by the offset of the
// relocated field; the decoder reads them through a cursor that only moves
// forward. All-zero means no names.
struct ListingSymbols {
  // Offset of each relocated field from the start of the function,
  // increasing.
  mem::U32s offsets;
  // Each name as a byte range of name_text, parallel to offsets.
  mem::U32s name_starts;
  mem::U32s name_lengths;
  mem::Bytes name_text;
  // The index of the next name a lookup may take.
  uint64_t cursor;
  // Names used so far.
  uint64_t taken;
};

// One decoded instruction.
struct X86Insn {
  // Bytes the instruction occupies (1 for a bad byte).
  uint64_t length;
  // The bytes did not decode; the text is "db 0x<hh>".
  uint8_t bad;
  // A branch operand (J code)...
  uint8_t relative;
  // ... printed as a relocation name,
  uint8_t named;
  // ... or whose target lies in the code slice (0 to its length inclusive).
  uint8_t has_target;
  uint64_t target;
  uint8_t vex;
  // An XMM/YMM operand (V, W or U code), with or without VEX.
  uint8_t sse;
  uint8_t vzeroupper;
  // VEX-encoded with VEX.L set.
  uint8_t vex_l;
  // The ModRM byte addresses memory.
  uint8_t memory;
  uint8_t opcode;
  // 0 one-byte, 1 0F, 2 0F 38, 3 0F 3A.
  uint8_t map;
  // ModRM.reg without REX.R; meaningful only with a ModRM byte.
  uint8_t reg;
};

// Decodes the instruction at `offset` of code[0, length) into d->text and
// *out, taking names from `symbols` (may be null for none). Never reads at
// or past `length`. False only when the instruction text failed to grow
// (now or earlier on this decoder); a bad byte gives true.
bool x86_decode(X86Decoder* d, const uint8_t* code, uint64_t length, uint64_t offset, ListingSymbols* symbols,
                X86Insn* out);

// The text of the instruction decoded last.
mem::Bytes x86_insn_text(const X86Decoder* d);

}  // namespace x64
