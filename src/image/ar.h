// The ar archive writer: packs relocatable objects (ELF64, COFF, 64-bit
// Mach-O) into one archive, built whole in memory in two passes. The
// measuring pass validates every member and computes every offset; the
// writing pass repeats it and fills a buffer of exactly the final size, so
// nothing is written unless every member passed.
//
// Two flavours: GNU (".a"), whose one symbol index is big-endian, and
// Windows (".lib"), which holds COFF objects only and adds the second,
// sorted linker member. The index lists the defined global symbols of each
// member so that a linker can pick members by symbol.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace image {

// One input member; the caller owns both slices, the writer only reads them.
struct ArchiveMember {
  // The name as stored in the archive: 1 or more bytes of 0x20..0x7E, no '/'.
  mem::Bytes name;
  // The whole object file.
  mem::Bytes data;
};
static_assert(sizeof(ArchiveMember) == 32);

enum class ArchiveKind : uint32_t {
  Gnu = 0,
  Windows = 1,
};

// The formats a member is recognised as (None before recognition).
enum class MemberFormat : uint8_t {
  None = 0,
  Elf64 = 1,
  Coff = 2,
  MachO64 = 3,
};

// The errors of both passes (0 is success).
enum class ArError : uint32_t {
  None = 0,
#define AR_ERROR(name, code, text) name = code,
#include "image/ar_errors.def"
#undef AR_ERROR
};

// The cursor over one member's symbol table; member_symbols_open zeroes it.
struct MemberSymbols {
  MemberFormat format;
  // Set when a listed symbol's name does not lie inside the string table.
  uint8_t bad_name;
  uint64_t symtab_offset;
  // For COFF the number of table records, auxiliary records included.
  uint64_t symbol_count;
  uint64_t strtab_offset;
  uint64_t strtab_size;
  // The next record to look at.
  uint64_t next;
};
static_assert(sizeof(MemberSymbols) == 48);

// The result of the measuring pass; every field 0 unless set.
struct ArchiveLayout {
  uint64_t total_size;
  // Symbols listed in the index and the sum of their name lengths + 1.
  uint64_t symbol_count;
  uint64_t name_bytes;
  // Data bytes of the "//" member (0: there is none).
  uint64_t long_names_size;
  // Scratch bytes the writing pass needs: 20 per symbol for Windows, else 0.
  uint64_t scratch_size;
  // Always 8.
  uint64_t index_offset;
  // Windows only.
  uint64_t second_index_offset;
  // Only when long_names_size > 0.
  uint64_t long_names_offset;
  uint64_t first_member_offset;
};
static_assert(sizeof(ArchiveLayout) == 72);

// Recognises the member's format and checks its tables (NotAnObject,
// TablesOutside, and NotCoff for an ELF or Mach-O member of a Windows
// archive); on None the cursor stands before the first symbol.
ArError member_symbols_open(ArchiveKind kind, mem::Bytes data, MemberSymbols* cursor);

// The next listed symbol's name (a slice of data). False at the end, and
// also with cursor->bad_name set when a name lies outside its string table.
bool member_symbols_next(mem::Bytes data, MemberSymbols* cursor, mem::Bytes* name);

// Pass 1: validates every member and fills the layout (zeroed first).
ArError ar_measure(ArchiveKind kind, const ArchiveMember* members, uint64_t count, ArchiveLayout* layout);

// Pass 2: measures again, checks the capacities of output and scratch
// (OutputTooSmall, ScratchTooSmall), writes the archive into output and sets
// *size to its total; *size is 0 on any error.
ArError ar_write(ArchiveKind kind, const ArchiveMember* members, uint64_t count, mem::MutBytes scratch,
                 mem::MutBytes output, uint64_t* size);

// Measures, makes one region of the exact size (plus the scratch), writes,
// and sets *out to the archive's bytes; the region then belongs to the
// caller for the rest of the process. 0 success; 1 after printing "zarn: "
// + the error text; 2 after "zarn: out of memory". *out is empty unless 0.
int build_archive(ArchiveKind kind, const ArchiveMember* members, uint64_t count, mem::Bytes* out);

// The message of an error (the empty text for None).
mem::Bytes ar_error_text(ArError e);

// True with Windows for a name ending in ".lib", with Gnu for ".a" (ASCII
// letters compared in either case; the name must be longer than the
// suffix); false (kind Gnu) otherwise.
bool archive_kind(mem::Bytes name, ArchiveKind* kind);

// The two archive suffixes.
mem::Bytes ar_lib_extension();
mem::Bytes ar_a_extension();

// The base name of a path (after the last '/' or '\') up to its last '.';
// a '.' that opens the base name does not count (.hidden stays whole).
mem::Bytes file_stem(mem::Bytes path);

}  // namespace image
