/*
 * Computes where the parts of a static ELF64 executable lie and writes them into a buffer the
 * caller provides. elf_layout is the single source of offsets and addresses, and both writers run
 * it again on their own arguments, so a caller that patched code from an earlier layout must pass
 * the same sizes and addresses. elf_write_executable only copies the code into place and leaves
 * the rest to elf_write_executable_around_code, which writes headers, padding and read-only data
 * around it.
 */
#include "image/elf.h"

#include "image/le_store.h"

namespace image {

namespace {

inline constexpr uint32_t kPtLoad = 1;
inline constexpr uint32_t kPtGnuStack = 0x6474'E551;
// Permission bits are 4 for read, 2 for write and 1 for execute, so 5 is read and execute and 6 is
// read and write. No segment is both writable and executable.
inline constexpr uint32_t kFlagsRx = 5;
inline constexpr uint32_t kFlagsR = 4;
inline constexpr uint32_t kFlagsRw = 6;
// The stack segment carries no memory of its own; 16 is its customary
// alignment.
inline constexpr uint64_t kStackAlign = 16;
inline constexpr uint64_t kMax32 = 0xFFFF'FFFF;

// Rounds up to a page: 0x1001 becomes 0x2000, while 0x1000 stays.
uint64_t round_page(uint64_t n) { return (n + kElfPageSize - 1) & ~(kElfPageSize - 1); }

}  // namespace

ElfError elf_layout(uint64_t code_size, uint64_t rodata_size, uint64_t zeroed_size, uint64_t zeroed_vaddr,
                    uint64_t entry_offset, ElfLayout* out) {
  *out = ElfLayout{};
  // With code and read-only data capped at 32 bits each, the file offsets summed from them below
  // cannot overflow 64 bits.
  if (code_size > kMax32) return ElfError::CodeTooLarge;
  if (rodata_size > kMax32) return ElfError::RodataTooLarge;
  if (zeroed_size > kMax32) return ElfError::ZeroedTooLarge;
  // Also refuses empty code, since no entry offset lies below a size of 0.
  if (entry_offset >= code_size) return ElfError::EntryOutsideCode;
  uint64_t end = kElfHeaderArea + code_size;
  // The code segment and the stack entry are present in every file.
  out->phdr_count = 2;
  if (rodata_size != 0) {
    // With 0x1000 bytes of code, end is 0x1120 and the read-only data starts at 0x2000. The new
    // page lets it be mapped without execute permission.
    out->rodata_offset = round_page(end);
    end = out->rodata_offset + rodata_size;
    out->phdr_count++;
  }
  // Bytes from the load base to the end of the last segment.
  uint64_t span = end;
  uint64_t zeroed_distance = 0;
  if (zeroed_size != 0) {
    out->zeroed_offset = round_page(end);
    zeroed_distance = out->zeroed_offset;
    if (zeroed_vaddr != 0) {
      // A loadable segment's address and file offset must agree modulo the page size. The anchor
      // offset is page-aligned, so a fixed address must be too, and it may not fall below the page
      // that follows the file's contents.
      if (zeroed_vaddr % kElfPageSize != 0 || zeroed_vaddr < kElfLoadBase + out->zeroed_offset) {
        return ElfError::ZeroedOverlap;
      }
      zeroed_distance = zeroed_vaddr - kElfLoadBase;
    }
    // The zeroed segment has no file bytes: the file is only padded to the
    // page it is anchored at.
    end = out->zeroed_offset;
    span = zeroed_distance + zeroed_size;
    out->phdr_count++;
  }
  // The span includes any gap before a fixed zeroed address, so a small program with a distant
  // block can still be refused.
  if (span > kElfMaxSpan) return ElfError::SpanTooLarge;
  out->code_vaddr = kElfCodeVaddr;
  out->entry_vaddr = kElfCodeVaddr + entry_offset;
  if (rodata_size != 0) out->rodata_vaddr = kElfLoadBase + out->rodata_offset;
  if (zeroed_size != 0) out->zeroed_vaddr = kElfLoadBase + zeroed_distance;
  // With zeroed memory the file runs up to its anchor page: read-only data ending at 0x2010 gives
  // a file of 0x3000 bytes.
  out->file_size = end;
  return ElfError::None;
}

void elf_write_phdr(uint8_t* at, const ElfPhdr* h) {
  put_le32(at, h->type);
  put_le32(at + 4, h->flags);
  put_le64(at + 8, h->offset);
  put_le64(at + 16, h->vaddr);
  put_le64(at + 24, h->vaddr);
  put_le64(at + 32, h->file_size);
  put_le64(at + 40, h->mem_size);
  put_le64(at + 48, h->align);
}

void elf_write_headers(mem::MutBytes out, uint16_t machine, const ElfLayout* layout, uint64_t code_size,
                       uint64_t rodata_size, uint64_t zeroed_size) {
  uint8_t* p = out.ptr;
  mem::fill(mem::MutBytes{p, kElfHeaderArea}, 0);
  p[0] = 0x7F;
  p[1] = 'E';
  p[2] = 'L';
  p[3] = 'F';
  // 64-bit, little-endian, version 1; OS ABI and padding stay 0.
  p[4] = 2;
  p[5] = 1;
  p[6] = 1;
  // Type 2 is an executable with fixed addresses, so the kernel loads it at the addresses given
  // here.
  put_le16(p + 16, 2);
  put_le16(p + 18, machine);
  put_le32(p + 20, 1);
  put_le64(p + 24, layout->entry_vaddr);
  put_le64(p + 32, kElfHeaderSize);
  put_le64(p + 40, 0);
  put_le32(p + 48, 0);
  put_le16(p + 52, kElfHeaderSize);
  put_le16(p + 54, kElfPhdrSize);
  put_le16(p + 56, static_cast<uint16_t>(layout->phdr_count));
  // The section-header entry size is set although there are no section
  // headers.
  put_le16(p + 58, 64);
  put_le16(p + 60, 0);
  put_le16(p + 62, 0);

  uint8_t* at = p + kElfHeaderSize;
  // The first segment maps the headers with the code, so code offset N lies
  // at kElfCodeVaddr + N.
  ElfPhdr text{kPtLoad, kFlagsRx, 0, kElfLoadBase, kElfHeaderArea + code_size, kElfHeaderArea + code_size,
               kElfPageSize};
  elf_write_phdr(at, &text);
  at += kElfPhdrSize;
  // These conditions must match the ones by which elf_layout counts phdr_count, or the header
  // would announce the wrong number of entries.
  if (rodata_size != 0) {
    ElfPhdr ro{kPtLoad, kFlagsR, layout->rodata_offset, layout->rodata_vaddr, rodata_size, rodata_size, kElfPageSize};
    elf_write_phdr(at, &ro);
    at += kElfPhdrSize;
  }
  if (zeroed_size != 0) {
    // A file size of 0 with a larger memory size makes the kernel supply zeroed pages.
    ElfPhdr bss{kPtLoad, kFlagsRw, layout->zeroed_offset, layout->zeroed_vaddr, 0, zeroed_size, kElfPageSize};
    elf_write_phdr(at, &bss);
    at += kElfPhdrSize;
  }
  // Leaving out the execute bit asks for a non-executable stack. With both optional segments this
  // is the fourth entry, and 64 + 4 * 56 = 288 fills the 0x120-byte header area exactly.
  ElfPhdr stack{kPtGnuStack, kFlagsRw, 0, 0, 0, 0, kStackAlign};
  elf_write_phdr(at, &stack);
}

ElfError elf_write_executable(uint16_t machine, uint64_t zeroed_vaddr, mem::Bytes code, mem::Bytes rodata,
                              uint64_t zeroed_size, uint64_t entry_offset, mem::MutBytes out, uint64_t* written) {
  *written = 0;
  ElfLayout layout;
  ElfError e = elf_layout(code.len, rodata.len, zeroed_size, zeroed_vaddr, entry_offset, &layout);
  if (e != ElfError::None) return e;
  // Checked before the copy, so a buffer that is too small is left untouched.
  if (out.len < layout.file_size) return ElfError::BufferTooSmall;
  mem::copy(mem::MutBytes{out.ptr + kElfHeaderArea, code.len}, code);
  return elf_write_executable_around_code(machine, zeroed_vaddr, code.len, rodata, zeroed_size, entry_offset, out,
                                          written);
}

ElfError elf_write_executable_around_code(uint16_t machine, uint64_t zeroed_vaddr, uint64_t code_size,
                                          mem::Bytes rodata, uint64_t zeroed_size, uint64_t entry_offset,
                                          mem::MutBytes out, uint64_t* written) {
  *written = 0;
  ElfLayout layout;
  ElfError e = elf_layout(code_size, rodata.len, zeroed_size, zeroed_vaddr, entry_offset, &layout);
  if (e != ElfError::None) return e;
  if (out.len < layout.file_size) return ElfError::BufferTooSmall;
  elf_write_headers(out, machine, &layout, code_size, rodata.len, zeroed_size);
  uint64_t end = kElfHeaderArea + code_size;
  if (rodata.len != 0) {
    // Clears the gap between the code and the page of the read-only data, so no old buffer
    // contents reach the file.
    mem::fill(mem::MutBytes{out.ptr + end, layout.rodata_offset - end}, 0);
    mem::copy(mem::MutBytes{out.ptr + layout.rodata_offset, rodata.len}, rodata);
    end = layout.rodata_offset + rodata.len;
  }
  // Pads up to the zeroed segment's anchor page; without zeroed data the length is 0.
  mem::fill(mem::MutBytes{out.ptr + end, layout.file_size - end}, 0);
  *written = layout.file_size;
  return ElfError::None;
}

mem::Bytes elf_error_text(ElfError e) {
  switch (e) {
    case ElfError::None:
      return mem::Bytes{nullptr, 0};
// The same list generates the enum in the header, so an entry added there gets its value and its
// message together.
#define ELF_ERROR(name, code, text) \
  case ElfError::name:              \
    return mem::lit(text);
#include "image/elf_errors.def"
#undef ELF_ERROR
  }
  // Reached only by a value that is not one of the enumerators.
  return mem::Bytes{nullptr, 0};
}

}  // namespace image
