// Where the sections of a PE32+ image live, the DOS header, PE headers and
// section table, and the image checksum. The executable writer assembles the
// section bytes itself and describes them here in a PeLayout.
//
// Sections, in order: .text, .rdata, [.rsrc], [.zcov], .reloc. Each starts
// on the next 4 KiB page after the previous one in memory and directly after
// it in the file, raw sizes rounded up to 512 bytes (.zcov always 512).
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace image {

inline constexpr uint32_t kPeTextRva = 0x1000;
inline constexpr uint32_t kPeSectionAlign = 0x1000;
inline constexpr uint32_t kPeFileAlign = 0x200;
inline constexpr uint64_t kPeImageBase = 0x1'4000'0000;
inline constexpr uint64_t kPeDllImageBase = 0x1'8000'0000;
// Offset of the CheckSum field of the optional header.
inline constexpr uint32_t kPeChecksumOffset = 152;
// Raw size of the coverage section, whatever its counter count.
inline constexpr uint32_t kPeCovRawSize = 512;

struct PeLayout {
  uint32_t text_size;
  uint32_t rdata_size;
  // 0 when the image has no .rsrc section.
  uint32_t rsrc_size;
  uint32_t reloc_size;
  uint32_t import_rva;
  uint32_t import_size;
  uint32_t iat_rva;
  uint32_t iat_size;
  // 64 + counters; 0 when the image has no .zcov section.
  uint32_t cov_size;
  uint8_t is_dll;
  uint32_t export_rva;
  uint32_t export_size;
};

// x rounded up to a multiple of 4096, and 4096 for 0.
uint64_t pe_pages(uint64_t x);

uint32_t pe_section_rva_rdata(uint32_t text_size);
uint32_t pe_section_rva_rsrc(uint32_t text_size, uint32_t rdata_size);
// Equal to the .rsrc RVA when there is no .rsrc (rsrc_size 0).
uint32_t pe_section_rva_cov(uint32_t text_size, uint32_t rdata_size, uint32_t rsrc_size);
uint32_t pe_section_rva_reloc(uint32_t text_size, uint32_t rdata_size, uint32_t rsrc_size, uint32_t cov_size);

// 3, plus 1 with .rsrc, plus 1 with .zcov.
uint32_t pe_section_count(uint32_t rsrc_size, uint32_t cov_size);
// 328 + 40 per section, rounded up to 512.
uint32_t pe_header_size(uint32_t section_count);

// The end of the image in memory (SizeOfImage) computed in 64 bits from the
// section sizes, so that a caller can refuse an image whose addresses would
// not fit before anything is written.
uint64_t pe_image_extent(uint64_t text_size, uint64_t rdata_size, uint64_t rsrc_size, uint64_t cov_size,
                         uint64_t reloc_size);

// Writes the headers into the first pe_header_size bytes of file, which must
// already be zero.
void pe_write_headers(uint8_t* file, uint64_t length, const PeLayout* layout);

// The image checksum of the whole file, the CheckSum field counted as zero.
uint32_t pe_checksum_value(const uint8_t* file, uint64_t length);

// Clears CheckSum, computes the checksum of the file and stores it.
void pe_checksum(uint8_t* file, uint64_t length);

// Appends n zero bytes; false when memory ran out.
bool pad_zeros(mem::Buffer* b, uint64_t n);

// Little-endian stores and loads used by every PE part.
void pe_put16(uint8_t* p, uint16_t v);
void pe_put32(uint8_t* p, uint32_t v);
void pe_put64(uint8_t* p, uint64_t v);
uint16_t pe_get16(const uint8_t* p);
uint32_t pe_get32(const uint8_t* p);

}  // namespace image
