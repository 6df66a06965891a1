// The Mach-O executable writer: lays out and writes a complete 64-bit
// Mach-O executable for macOS on AArch64 from the machine code (start code,
// functions, thunks), the read-only data, the libSystem names that the
// import table binds, and the identifier of the code signature. The file
// is position-independent and loaded by the dynamic loader; its imports are
// bound through chained fixups in a one-page import table (the GOT); a
// 16 KiB zero-filled state page follows the GOT; an ad-hoc SHA-256 code
// signature covers everything before it.
//
// Like the ELF writer it knows nothing of relocations or targets: a link
// calls macho_layout first to learn the addresses it must patch into its
// code, then macho_write_executable with the same arguments. Nothing here
// allocates or prints. Fields are little-endian outside the signature.
//
// Import names: one byte string in which every name ends with a zero byte,
// with no empty name and nothing after the last zero byte.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace image {

// Fixed constants of the layout. The 4 GiB __PAGEZERO lies below the base.
inline constexpr uint64_t kMachoBase = 0x1'0000'0000;
inline constexpr uint64_t kMachoSegmentAlign = 0x4000;
// The header and the load commands fit in the first 1024 bytes, so the code
// always starts at the same offset.
inline constexpr uint64_t kMachoHeaderArea = 1024;
inline constexpr uint64_t kMachoCodeVaddr = kMachoBase + kMachoHeaderArea;
inline constexpr uint64_t kMachoRodataAlign = 0x1000;
// One 16 KiB page of 8-byte GOT slots.
inline constexpr uint64_t kMachoMaxImports = 2048;
inline constexpr uint64_t kMachoStatePageSize = 0x4000;
inline constexpr uint64_t kMachoLoadCommands = 14;
// Every load command with read-only data and imports; each of the two that
// is missing takes one 80-byte section away.
inline constexpr uint64_t kMachoFullCommandBytes = 920;
inline constexpr uint64_t kMachoSectionBytes = 80;
inline constexpr uint64_t kMachoSegmentBytes = 72;

// The layout's and writer's errors (0 is success).
enum class MachoError : uint32_t {
  None = 0,
#define MACHO_ERROR(name, code, text) name = code,
#include "image/macho_errors.def"
#undef MACHO_ERROR
};

// Where everything lies; all fields zero unless set.
struct MachoLayout {
  uint64_t file_size;
  uint64_t ncmds;
  uint64_t sizeofcmds;
  uint64_t import_count;
  uint64_t names_size;
  uint64_t code_vaddr;
  uint64_t entry_vaddr;
  // The file offset of the entry (LC_MAIN's entry offset).
  uint64_t entry_offset;
  // __TEXT in the file and in memory: the end of the code or read-only data
  // rounded up to 16 KiB.
  uint64_t text_size;
  uint64_t rodata_offset;
  uint64_t rodata_vaddr;
  uint64_t data_offset;
  // 16 KiB with imports (the GOT page), else 0.
  uint64_t data_file_size;
  uint64_t data_vm_size;
  uint64_t data_vaddr;
  uint64_t got_vaddr;
  uint64_t state_vaddr;
  uint64_t linkedit_offset;
  uint64_t linkedit_vaddr;
  uint64_t linkedit_file_size;
  uint64_t linkedit_vm_size;
  uint64_t fixups_offset;
  uint64_t fixups_size;
  uint64_t exports_offset;
  uint64_t symtab_offset;
  uint64_t strtab_offset;
  uint64_t signature_offset;
  uint64_t signature_size;
};
static_assert(sizeof(MachoLayout) == 28 * 8);

// Lays the file out. The record is zeroed first; an error leaves it partly
// set.
MachoError macho_layout(uint64_t code_size, uint64_t rodata_size, mem::Bytes names, uint64_t entry_offset,
                        uint64_t identifier_length, MachoLayout* out);

// Writes the whole file into out (capacity out.len) and signs it. *written
// is 0 unless it succeeds, then the file size. On an error the buffer may
// hold a partial file.
MachoError macho_write_executable(mem::Bytes code, mem::Bytes rodata, mem::Bytes names, uint64_t entry_offset,
                                  mem::Bytes identifier, mem::MutBytes out, uint64_t* written);

// Writes the load commands at buf + 32; the end offset of the commands
// (counted from buf), and in *uuid_at the offset of the 16 UUID bytes.
uint64_t macho_write_load_commands(uint8_t* buf, const MachoLayout* layout, uint64_t code_size,
                                   uint64_t rodata_size, uint64_t* uuid_at);

// A segment command as the 64-bit layout has it.
struct MachoSegment {
  const char* name;
  uint64_t vmaddr;
  uint64_t vmsize;
  uint64_t fileoff;
  uint64_t filesize;
  uint32_t prot;
  uint32_t nsects;
};

// A section record as the 64-bit layout has it.
struct MachoSection {
  const char* name;
  const char* segment;
  uint64_t addr;
  uint64_t size;
  uint32_t offset;
  uint32_t align_log2;
  uint32_t flags;
};

// Each writes one record at `at` and returns the offset after it.
uint64_t macho_write_segment(uint8_t* buf, uint64_t at, const MachoSegment* s);
uint64_t macho_write_section(uint8_t* buf, uint64_t at, const MachoSection* s);
// The 16-byte commands that point into __LINKEDIT (cmd, 16, offset, size).
uint64_t macho_write_data_command(uint8_t* buf, uint64_t at, uint32_t cmd, uint64_t offset, uint64_t size);

// The chained-fixups blob at fixups_offset and the GOT page's bind pointers
// at data_offset, from the layout and the import names.
void macho_write_chained_fixups(uint8_t* buf, const MachoLayout* layout, mem::Bytes names);
void macho_write_got(uint8_t* buf, const MachoLayout* layout);

// The message of an error (the empty text for None).
mem::Bytes macho_error_text(MachoError e);

}  // namespace image
