// The COFF object writer: an AMD64 relocatable object with `.text` and,
// when there is read-only data, `.rdata`, a list of external symbols
// (functions defined in `.text`, or undefined ones for the linker) and
// rel32 relocations against those symbols or the start of `.rdata`.
//
// coff_layout validates every input and computes every offset; coff_write
// repeats it and fills a zeroed region of exactly the file size, so nothing
// is written unless every test passed. Nothing here prints; the layout
// takes a hash table of the symbol names for the time of its call.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace image {

// One external symbol, in output order.
struct CoffSymbol {
  mem::Bytes name;
  // The offset in the code (defined symbols only).
  uint64_t value;
  // 1: a function in `.text`; 0: undefined, resolved by the linker.
  uint8_t defined;
};
static_assert(sizeof(CoffSymbol) == 32);

// Target kinds of a relocation.
inline constexpr uint32_t kCoffTargetSymbol = 0;
inline constexpr uint32_t kCoffTargetRdata = 1;

// A rel32 field in the code (IMAGE_REL_AMD64_REL32): the linker stores
// target + the 32-bit value already in the field - (field address + 4).
struct CoffReloc {
  uint64_t offset;
  // kCoffTargetRdata: the start of `.rdata`; any other value: the symbol
  // `target` of the list.
  uint32_t target_kind;
  uint64_t target;
};
static_assert(sizeof(CoffReloc) == 24);

enum class CoffError : uint32_t {
  None = 0,
#define COFF_ERROR(name, code, text) name = code,
#include "image/coff_errors.def"
#undef COFF_ERROR
};

// Where everything lies in the file.
struct CoffLayout {
  uint64_t file_size;
  // 1, or 2 with read-only data.
  uint64_t section_count;
  uint64_t text_raw_offset;
  uint64_t text_reloc_offset;
  uint64_t rdata_raw_offset;
  uint64_t symtab_offset;
  // The section symbols with their auxiliary records, then the list.
  uint64_t symtab_entries;
  // Table index of the list's first symbol: 2 x section_count.
  uint64_t first_symbol;
  uint64_t strtab_offset;
  // 4 + the names longer than 8 bytes with their NULs.
  uint64_t strtab_size;
};
static_assert(sizeof(CoffLayout) == 80);

// Validates the inputs and lays the file out (the record is zeroed first).
CoffError coff_layout(mem::Bytes code, mem::Bytes rodata, const CoffSymbol* symbols, uint64_t symbol_count,
                      const CoffReloc* relocs, uint64_t reloc_count, CoffLayout* out);

// Lays out, refuses a region smaller than the file (BufferTooSmall),
// zero-fills the file's bytes and writes them; *written is the file size,
// or 0 on any error.
CoffError coff_write(mem::Bytes code, mem::Bytes rodata, const CoffSymbol* symbols, uint64_t symbol_count,
                     const CoffReloc* relocs, uint64_t reloc_count, mem::MutBytes out, uint64_t* written);

// The message of an error (the empty text for None).
mem::Bytes coff_error_text(CoffError e);

}  // namespace image
