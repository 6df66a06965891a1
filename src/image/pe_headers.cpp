/*
 * Computes where the sections of a PE32+ image go, writes its headers and checksums the finished
 * file. The RVA functions form a chain: a section starts at the previous section's RVA plus that
 * section's page-rounded size. pe_write_headers runs this chain and lays the raw data out in the
 * same order. Sizes must be final and bounded through pe_image_extent before the headers are
 * written, and pe_checksum has to come last because its sum covers the whole file.
 */
#include "image/pe_headers.h"

namespace image {

namespace {

// 64 bytes of DOS header, 4 of signature, 20 of file header and 240 (0xF0) of optional header come
// before the table.
constexpr uint32_t kSectionTable = 328;
constexpr uint32_t kSectionEntry = 40;

// 0 stays 0 and an exact multiple is unchanged; 4097 with m = 4096 gives 8192.
uint64_t round_up(uint64_t x, uint64_t m) { return (x + m - 1) / m * m; }

struct Section {
  const char* name;
  uint32_t size;
  uint32_t rva;
  uint32_t raw_size;
  uint32_t characteristics;
};

// The name field is 8 bytes and needs no terminator when full. Bytes after a shorter name, and the
// fields at 24 to 35, are not written and rely on the header being zero beforehand.
void put_section(uint8_t* at, const Section* s, uint32_t raw_offset) {
  for (int i = 0; i < 8 && s->name[i] != 0; i++) at[i] = static_cast<uint8_t>(s->name[i]);
  pe_put32(at + 8, s->size);
  pe_put32(at + 12, s->rva);
  pe_put32(at + 16, s->raw_size);
  pe_put32(at + 20, raw_offset);
  pe_put32(at + 36, s->characteristics);
}

}  // namespace

void pe_put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void pe_put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void pe_put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t pe_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened to unsigned before the shift, since a top byte of 0x80 or more shifted by
// 24 would not fit in an int.
uint32_t pe_get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// .text, .rdata and .reloc are in the table even when empty, so each takes at least one page and
// the next section gets an RVA of its own. The optional sections use round_up instead and take no
// space when absent.
uint64_t pe_pages(uint64_t x) { return x == 0 ? kPeSectionAlign : round_up(x, kPeSectionAlign); }

// Text 5000, rdata 100, no optional sections and reloc 12 give 0x1000 + 0x2000 + 0x1000 + 0x1000 =
// 0x5000.
uint64_t pe_image_extent(uint64_t text_size, uint64_t rdata_size, uint64_t rsrc_size, uint64_t cov_size,
                         uint64_t reloc_size) {
  uint64_t at = kPeTextRva + pe_pages(text_size) + pe_pages(rdata_size);
  at += round_up(rsrc_size, kPeSectionAlign) + round_up(cov_size, kPeSectionAlign);
  return at + pe_pages(reloc_size);
}

// The cast keeps the low 32 bits, here and in the functions below, so the RVAs hold only for sizes
// whose pe_image_extent fits in 32 bits.
uint32_t pe_section_rva_rdata(uint32_t text_size) { return static_cast<uint32_t>(kPeTextRva + pe_pages(text_size)); }

uint32_t pe_section_rva_rsrc(uint32_t text_size, uint32_t rdata_size) {
  return static_cast<uint32_t>(pe_section_rva_rdata(text_size) + pe_pages(rdata_size));
}

uint32_t pe_section_rva_cov(uint32_t text_size, uint32_t rdata_size, uint32_t rsrc_size) {
  return static_cast<uint32_t>(pe_section_rva_rsrc(text_size, rdata_size) + round_up(rsrc_size, kPeSectionAlign));
}

uint32_t pe_section_rva_reloc(uint32_t text_size, uint32_t rdata_size, uint32_t rsrc_size, uint32_t cov_size) {
  return static_cast<uint32_t>(pe_section_rva_cov(text_size, rdata_size, rsrc_size) +
                               round_up(cov_size, kPeSectionAlign));
}

uint32_t pe_section_count(uint32_t rsrc_size, uint32_t cov_size) {
  return 3 + (rsrc_size != 0 ? 1 : 0) + (cov_size != 0 ? 1 : 0);
}

// Three sections need 448 bytes and four need 488, both rounded to 512; five need 528 and push the
// header to 1024.
uint32_t pe_header_size(uint32_t section_count) {
  return static_cast<uint32_t>(round_up(kSectionTable + kSectionEntry * section_count, kPeFileAlign));
}

void pe_write_headers(uint8_t* file, uint64_t length, const PeLayout* l) {
  (void)length;
  uint32_t sections = pe_section_count(l->rsrc_size, l->cov_size);
  uint32_t header = pe_header_size(sections);
  uint32_t rdata_rva = pe_section_rva_rdata(l->text_size);
  uint32_t rsrc_rva = pe_section_rva_rsrc(l->text_size, l->rdata_size);
  uint32_t cov_rva = pe_section_rva_cov(l->text_size, l->rdata_size, l->rsrc_size);
  uint32_t reloc_rva = pe_section_rva_reloc(l->text_size, l->rdata_size, l->rsrc_size, l->cov_size);
  auto raw = [](uint32_t size) { return static_cast<uint32_t>(round_up(size, kPeFileAlign)); };

  file[0] = 'M';
  file[1] = 'Z';
  pe_put32(file + 60, 0x40);
  file[64] = 'P';
  file[65] = 'E';
  pe_put16(file + 68, 0x8664);
  pe_put16(file + 70, static_cast<uint16_t>(sections));
  pe_put16(file + 84, 0xF0);
  pe_put16(file + 86, l->is_dll ? 0x2022 : 0x22);
  pe_put16(file + 88, 0x20B);
  pe_put32(file + 92, raw(l->text_size));
  // .zcov counts with its fixed raw size, not with cov_size, to agree with its table entry.
  uint32_t data = raw(l->rdata_size) + raw(l->rsrc_size) + raw(l->reloc_size) + (l->cov_size != 0 ? kPeCovRawSize : 0);
  pe_put32(file + 96, data);
  pe_put32(file + 104, l->is_dll ? 0 : kPeTextRva);
  pe_put32(file + 108, kPeTextRva);
  pe_put64(file + 112, l->is_dll ? kPeDllImageBase : kPeImageBase);
  pe_put32(file + 120, kPeSectionAlign);
  pe_put32(file + 124, kPeFileAlign);
  pe_put16(file + 128, 6);
  pe_put16(file + 136, 6);
  // The end of .reloc, the last section, is the end of the image; this is the pe_image_extent sum
  // in 32 bits.
  pe_put32(file + 144, static_cast<uint32_t>(reloc_rva + pe_pages(l->reloc_size)));
  pe_put32(file + 148, header);
  pe_put16(file + 156, 3);
  pe_put16(file + 158, 0x8160);
  pe_put64(file + 160, 0x100000);
  pe_put64(file + 168, 0x1000);
  pe_put64(file + 176, 0x100000);
  pe_put64(file + 184, 0x1000);
  pe_put32(file + 196, 16);
  pe_put32(file + 200, l->export_rva);
  pe_put32(file + 204, l->export_size);
  pe_put32(file + 208, l->import_rva);
  pe_put32(file + 212, l->import_size);
  // Without .rsrc its computed RVA is that of the section that follows, so the directory entry
  // must stay zero.
  if (l->rsrc_size != 0) {
    pe_put32(file + 216, rsrc_rva);
    pe_put32(file + 220, l->rsrc_size);
  }
  pe_put32(file + 240, reloc_rva);
  pe_put32(file + 244, l->reloc_size);
  pe_put32(file + 296, l->iat_rva);
  pe_put32(file + 300, l->iat_size);

  // Five slots hold the three fixed and two optional sections. The order must match the RVA chain,
  // and n ends equal to pe_section_count, which sized the header.
  Section table[5];
  uint32_t n = 0;
  table[n++] = Section{".text", l->text_size, kPeTextRva, raw(l->text_size), 0x60000020};
  table[n++] = Section{".rdata", l->rdata_size, rdata_rva, raw(l->rdata_size), 0x40000040};
  if (l->rsrc_size != 0) table[n++] = Section{".rsrc", l->rsrc_size, rsrc_rva, raw(l->rsrc_size), 0x40000040};
  if (l->cov_size != 0) table[n++] = Section{".zcov", l->cov_size, cov_rva, kPeCovRawSize, 0xC0000040};
  table[n++] = Section{".reloc", l->reloc_size, reloc_rva, raw(l->reloc_size), 0x42000040};
  // Raw data begins right after the headers: with a 512-byte header and 5000 bytes of text (5120
  // raw), .rdata starts at 5632.
  uint32_t offset = header;
  for (uint32_t i = 0; i < n; i++) {
    put_section(file + kSectionTable + kSectionEntry * i, &table[i], offset);
    offset += table[i].raw_size;
  }
}

uint32_t pe_checksum_value(const uint8_t* file, uint64_t length) {
  // Four running totals over blocks of 16 words; the words are summed in
  // 64 bits, so no carry is lost before the final fold.
  uint64_t words = length / 4;
  uint64_t t[4] = {0, 0, 0, 0};
  uint64_t w = 0;
  // The field offset is a multiple of 4 (152 = 4 * 38), so skipping word 38 leaves out exactly the
  // CheckSum.
  auto word = [&](uint64_t i) -> uint64_t {
    // The CheckSum field counts as zero.
    if (i * 4 == kPeChecksumOffset) return 0;
    return pe_get32(file + i * 4);
  };
  for (; w + 16 <= words; w += 16) {
    for (uint64_t k = 0; k < 16; k++) t[k % 4] += word(w + k);
  }
  uint64_t total = t[0] + t[1] + t[2] + t[3];
  for (; w < words; w++) total += word(w);
  uint64_t at = words * 4;
  if (length - at >= 2) {
    total += pe_get16(file + at);
    at += 2;
  }
  if (length - at >= 1) total += file[at];
  // The checksum is a 16-bit sum with end-around carry, plus the length. 65536 leaves remainder 1
  // modulo 65535, so 32-bit words can be added whole: 0x00010002 folds to 3, as 1 + 2 does.
  // Subtracting 1 before and adding it after makes a nonzero multiple of 65535 fold to 0xFFFF
  // instead of 0.
  uint64_t sum = total == 0 ? length : length + ((total - 1) % 0xFFFF) + 1;
  return static_cast<uint32_t>(sum);
}

void pe_checksum(uint8_t* file, uint64_t length) {
  pe_put32(file + kPeChecksumOffset, 0);
  pe_put32(file + kPeChecksumOffset, pe_checksum_value(file, length));
}

bool pad_zeros(mem::Buffer* b, uint64_t n) {
  if (n == 0) return true;
  // Comparing the free space with n avoids the overflow that length + n could have.
  if (b->capacity - b->length < n && !mem::buffer_reserve(b, 1, n)) return false;
  mem::fill(mem::MutBytes{mem::at<uint8_t>(*b, b->length), n}, 0);
  b->length += n;
  return true;
}

}  // namespace image
