// The wasm disassembler: prints a WebAssembly binary module as text: a
// target line ("; target wasm32" or "wasm64" by the memory's limits), an
// optional "; os" line, the imports and exports of a module that imports its
// memory, and every function body with its signature, its locals and one
// line per instruction. It is driven by seven short opcode texts (MVP,
// sign extension, saturating conversions, bulk memory, threads) parsed at
// set-up into a 368-slot index. A module that cannot be read to its end
// without inconsistency is not well-formed: nothing is printed then.
//
// Names taken from the module (imports, exports, functions, globals) print
// their bytes 0x21-0x7E other than the backslash as they are and every
// other byte as \xHH, so that a module cannot write control sequences.
#pragma once

#include <cstdint>

#include "listing/comments.h"
#include "runtime/mem.h"

namespace listing {

// Slots of the opcode index: single-byte opcodes, then the FC and FE
// prefixed ones.
inline constexpr uint32_t kWasmFcBase = 256;
inline constexpr uint32_t kWasmFcCount = 32;
inline constexpr uint32_t kWasmFeBase = 288;
inline constexpr uint32_t kWasmFeCount = 80;
inline constexpr uint32_t kWasmIndexSlots = kWasmFeBase + kWasmFeCount;
static_assert(kWasmIndexSlots == 368);

// The state of the disassembler: zero it, set it up with wasm_opcodes_init,
// and fill the caller fields (comments, ranges, OS word) before each
// dis_wasm_module.
struct WasmDisasm {
  // The seven texts joined (bytes).
  mem::Buffer opcode_text;
  // u32 per slot: 0, or (offset of the line's first byte + 1) | item << 24.
  mem::Buffer index;
  // Per type-section entry, the module offset of its parameter count (u32).
  mem::Buffer type_positions;
  // The type index of each defined function (u32).
  mem::Buffer function_types;
  // Two u32 per function index (imported first): offset and length of its
  // name in the module, 0 and 0 when unnamed.
  mem::Buffer function_names;
  // The output being built (bytes).
  mem::Buffer text;
  // Five u32 per import: module-name offset and length, field-name offset
  // and length, kind.
  mem::Buffer imports;
  // Two u32 per export: name offset and length.
  mem::Buffer exports;
  uint8_t memory_imported;
  const uint8_t* module;
  uint64_t module_length;
  uint64_t position;
  uint64_t end;
  // Set by any inconsistency, read past the end or exhausted memory.
  uint8_t failed;
  // A memory (imported or defined) has limits flag bit 2.
  uint8_t memory64;
  uint64_t function_count;
  uint64_t imported_functions;

  // Caller fields. The comment entries of all functions sorted by function,
  // and for the n-th function body the index of its first entry and its
  // entry count (empty slices: no comments).
  ListingComments comments;
  mem::U32s range_starts;
  mem::U32s range_counts;
  // Printed as the "; os " line when not empty.
  mem::Bytes os_word;
};

// Makes the Buffers, joins the seven texts and fills the index. False when
// memory ran out.
bool wasm_opcodes_init(WasmDisasm* d);

// Releases the Buffers.
void wasm_opcodes_free(WasmDisasm* d);

// Appends the text of the module to `out`. False, `out` unchanged, when the
// module is not well-formed or memory ran out.
bool dis_wasm_module(const uint8_t* module, uint64_t length, WasmDisasm* d, mem::Buffer* out);

}  // namespace listing
