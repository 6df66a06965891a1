// The ELF executable writer: lays out and writes a complete, statically
// linked ELF64 executable for Linux from the code (start code first, then
// the functions, then the import stubs), the read-only data and the size of
// one zero-filled read-write block. No section headers, no dynamic section,
// no interpreter: the kernel maps the segments and starts at the entry.
//
// It knows nothing of relocations, imports or instruction sets: a link calls
// elf_layout first to learn where the read-only data and the zeroed block
// will live, patches its code, then calls elf_write_executable with the same
// arguments. Nothing here allocates or prints.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace image {

// Machine numbers (e_machine).
inline constexpr uint16_t kElfMachineX64 = 62;
inline constexpr uint16_t kElfMachineArm64 = 183;
inline constexpr uint16_t kElfMachineRiscv = 243;

// Fixed constants of the layout. The header area holds the 64-byte ELF
// header and room for four 56-byte program headers, used or not, so the
// code always starts at the same offset.
inline constexpr uint64_t kElfLoadBase = 0x400000;
inline constexpr uint64_t kElfHeaderArea = 0x120;
inline constexpr uint64_t kElfCodeVaddr = kElfLoadBase + kElfHeaderArea;
inline constexpr uint64_t kElfPageSize = 0x1000;
// The whole image, from the load base to the end of the last segment, stays
// within 2 GiB, so every rel32 between code and data reaches.
inline constexpr uint64_t kElfMaxSpan = 0x8000'0000;
// Every Linux link's zeroed data: the state page, one page at this address.
inline constexpr uint64_t kElfStatePageVaddr = 0x1000'0000;
inline constexpr uint64_t kElfStatePageSize = 0x1000;

inline constexpr uint64_t kElfHeaderSize = 64;
inline constexpr uint64_t kElfPhdrSize = 56;

// The layout's errors (0 is success).
enum class ElfError : uint32_t {
  None = 0,
#define ELF_ERROR(name, code, text) name = code,
#include "image/elf_errors.def"
#undef ELF_ERROR
};

// Where everything lies; all fields zero unless set.
struct ElfLayout {
  uint64_t file_size;
  // 2, plus 1 with read-only data, plus 1 with zeroed data.
  uint64_t phdr_count;
  // Always kElfCodeVaddr.
  uint64_t code_vaddr;
  uint64_t entry_vaddr;
  // File offset and address of the read-only data (0 when there is none).
  uint64_t rodata_offset;
  uint64_t rodata_vaddr;
  // File offset the zeroed segment is anchored at, and its address (0 when
  // there is none).
  uint64_t zeroed_offset;
  uint64_t zeroed_vaddr;
};
static_assert(sizeof(ElfLayout) == 64);

// Lays the file out. A zeroed address of 0 places the zeroed memory at the
// page after the read-only data; any other value is its fixed address. The
// record is zeroed first; an error leaves it partly set.
ElfError elf_layout(uint64_t code_size, uint64_t rodata_size, uint64_t zeroed_size, uint64_t zeroed_vaddr,
                    uint64_t entry_offset, ElfLayout* out);

// Writes the whole file into out (capacity out.len). *written is 0 unless it
// succeeds, then the file size. On an error the buffer may hold a partial
// file.
ElfError elf_write_executable(uint16_t machine, uint64_t zeroed_vaddr, mem::Bytes code, mem::Bytes rodata,
                              uint64_t zeroed_size, uint64_t entry_offset, mem::MutBytes out, uint64_t* written);

// The same file written where its code already lies: out.ptr + kElfHeaderArea
// holds the code_size bytes of code, and out.len is the room from out.ptr.
// The header area, the padding and the read-only data are written around
// the code, which is not moved.
ElfError elf_write_executable_around_code(uint16_t machine, uint64_t zeroed_vaddr, uint64_t code_size,
                                          mem::Bytes rodata, uint64_t zeroed_size, uint64_t entry_offset,
                                          mem::MutBytes out, uint64_t* written);

// Zeroes the header area (out.len >= kElfHeaderArea) and writes the ELF
// header and the program headers of the layout.
void elf_write_headers(mem::MutBytes out, uint16_t machine, const ElfLayout* layout, uint64_t code_size,
                       uint64_t rodata_size, uint64_t zeroed_size);

// One program header, as the ELF64 record lays it out.
struct ElfPhdr {
  uint32_t type;
  uint32_t flags;
  uint64_t offset;
  uint64_t vaddr;
  uint64_t file_size;
  uint64_t mem_size;
  uint64_t align;
};

// Writes one 56-byte program header at `at` (the physical address equals
// the virtual one).
void elf_write_phdr(uint8_t* at, const ElfPhdr* h);

// The message of an error (the empty text for None).
mem::Bytes elf_error_text(ElfError e);

}  // namespace image
