/*
 * Checks the parts of an AMD64 COFF object and writes them in one fixed order: file header,
 * section headers, code, code relocations, read-only data, symbol table, string table. coff_layout
 * adds up the offsets in that order, and coff_write places each part at the offset it is given,
 * computing none of its own beyond table indexes. The write helpers store only the fields that are
 * not zero, so they depend on the region having been zero-filled first.
 */
#include "image/coff_object.h"

#include "image/name_set.h"

namespace image {

namespace {

// Sizes and offsets are stored in 32-bit fields, so nothing above this can be written.
inline constexpr uint64_t kMax32 = 0xFFFF'FFFF;
// The largest count that the 16-bit relocation count of a section holds.
inline constexpr uint64_t kMaxRelocs = 65535;
inline constexpr uint64_t kFileHeaderSize = 20;
inline constexpr uint64_t kSectionHeaderSize = 40;
inline constexpr uint64_t kRelocSize = 10;
inline constexpr uint64_t kSymbolSize = 18;
// A name of up to 8 bytes sits in the symbol record itself, and one of exactly 8 has no NUL after
// it. Longer names go to the string table.
inline constexpr uint64_t kShortNameMax = 8;
inline constexpr uint16_t kMachineAmd64 = 0x8664;
inline constexpr uint16_t kRelAmd64Rel32 = 4;
// Code, 16-byte alignment, execute, read.
inline constexpr uint32_t kTextFlags = 0x6050'0020;
// Initialised data, 16-byte alignment, read.
inline constexpr uint32_t kRdataFlags = 0x4050'0040;
inline constexpr uint8_t kClassExternal = 2;
inline constexpr uint8_t kClassStatic = 3;
inline constexpr uint16_t kTypeFunction = 0x20;
// Table index of the `.rdata` section symbol (after `.text` and its
// auxiliary record).
inline constexpr uint32_t kRdataSymbol = 2;

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Names end at the first NUL in the file, so a name with one inside would be read back shortened.
bool has_nul(mem::Bytes s) {
  for (uint64_t i = 0; i < s.len; i++) {
    if (s.ptr[i] == 0) return true;
  }
  return false;
}

// The pairwise form of the name test: used only when the name set
// cannot get its memory, so that the answer never depends on memory.
bool named_earlier(const CoffSymbol* symbols, uint64_t i) {
  for (uint64_t j = 0; j < i; j++) {
    if (mem::eq(symbols[j].name, symbols[i].name)) return true;
  }
  return false;
}

// The region must be zeroed and the name at most 8 bytes, the width of its field. The virtual size
// and address at offsets 8 and 12 stay zero.
void put_section_header(uint8_t* p, mem::Bytes name, uint64_t size, uint64_t raw, uint64_t relocs_at,
                        uint64_t relocs, uint32_t flags) {
  mem::copy(mem::MutBytes{p, name.len}, name);
  put32(p + 16, static_cast<uint32_t>(size));
  put32(p + 20, static_cast<uint32_t>(raw));
  // Without relocations both the offset and the count stay zero, even if an offset was passed.
  if (relocs != 0) {
    put32(p + 24, static_cast<uint32_t>(relocs_at));
    put16(p + 32, static_cast<uint16_t>(relocs));
  }
  put32(p + 36, flags);
}

// A section symbol and its auxiliary record (length, relocation count).
void put_section_symbol(uint8_t* p, mem::Bytes name, uint16_t section, uint64_t size, uint64_t relocs) {
  mem::copy(mem::MutBytes{p, name.len}, name);
  put16(p + 12, section);
  p[16] = kClassStatic;
  // One auxiliary record follows, and it takes a table index of its own, which is why each section
  // uses two entries.
  p[17] = 1;
  put32(p + kSymbolSize, static_cast<uint32_t>(size));
  put16(p + kSymbolSize + 4, static_cast<uint16_t>(relocs));
}

}  // namespace

CoffError coff_layout(mem::Bytes code, mem::Bytes rodata, const CoffSymbol* symbols, uint64_t symbol_count,
                      const CoffReloc* relocs, uint64_t reloc_count, CoffLayout* out) {
  *out = CoffLayout{};
  if (code.len == 0) return CoffError::NoCode;
  if (code.len > kMax32) return CoffError::CodeTooLarge;
  if (rodata.len > kMax32) return CoffError::RodataTooLarge;
  if (reloc_count > kMaxRelocs) return CoffError::TooManyRelocs;
  NameSet names{};
  bool hashed = name_set_init(&names, symbol_count);
  uint64_t long_names = 0;
  CoffError symbol_error = CoffError::None;
  // The loop stops at the first error instead of returning, so that the name set is released on
  // every path.
  for (uint64_t i = 0; i < symbol_count && symbol_error == CoffError::None; i++) {
    const CoffSymbol* s = &symbols[i];
    if (s->name.len == 0) {
      symbol_error = CoffError::EmptyName;
    } else if (has_nul(s->name)) {
      symbol_error = CoffError::NulInName;
    } else if (s->defined && s->value >= code.len) {
      // The offset must lie on a byte of the code: with 100 bytes, 99 passes and 100 does not.
      symbol_error = CoffError::SymbolOutsideCode;
    } else if (hashed ? name_set_seen(&names, s->name) : named_earlier(symbols, i)) {
      symbol_error = CoffError::DuplicateName;
    } else if (s->name.len > kShortNameMax) {
      // The extra byte is the NUL that ends the name in the string table.
      long_names += s->name.len + 1;
    }
  }
  name_set_release(&names);
  if (symbol_error != CoffError::None) return symbol_error;
  for (uint64_t i = 0; i < reloc_count; i++) {
    const CoffReloc* r = &relocs[i];
    // The first test keeps the subtraction from wrapping. With 10 bytes of code, offset 6 leaves
    // room for the 4-byte field, 7 does not, and 12 fails the first test.
    if (r->offset > code.len || code.len - r->offset < 4) return CoffError::RelocOutsideCode;
    if (r->target_kind == kCoffTargetRdata) {
      // With no read-only data there is no `.rdata` symbol, and table index 2 would belong to the
      // first listed symbol instead.
      if (rodata.len == 0) return CoffError::RelocNoRodata;
    } else if (r->target >= symbol_count) {
      return CoffError::RelocBadSymbol;
    }
  }
  // For 100 bytes of code, no read-only data, 2 relocations and symbols with names of 3 and 12
  // bytes: code at 60, relocations at 160, symbol table at 180 with 2 + 2 entries, string table at
  // 180 + 72 = 252 with 4 + 13 bytes, file size 269.
  uint64_t sections = rodata.len != 0 ? 2 : 1;
  out->section_count = sections;
  out->text_raw_offset = kFileHeaderSize + kSectionHeaderSize * sections;
  out->text_reloc_offset = out->text_raw_offset + code.len;
  out->rdata_raw_offset = out->text_reloc_offset + kRelocSize * reloc_count;
  out->symtab_offset = out->rdata_raw_offset + rodata.len;
  out->first_symbol = 2 * sections;
  out->symtab_entries = symbol_count + out->first_symbol;
  out->strtab_offset = out->symtab_offset + kSymbolSize * out->symtab_entries;
  out->strtab_size = 4 + long_names;
  out->file_size = out->strtab_offset + out->strtab_size;
  // The offsets above are no larger than the file size, so this one test lets coff_write cast them
  // to 32 bits without loss.
  if (out->file_size > kMax32) return CoffError::FileTooLarge;
  return CoffError::None;
}

CoffError coff_write(mem::Bytes code, mem::Bytes rodata, const CoffSymbol* symbols, uint64_t symbol_count,
                     const CoffReloc* relocs, uint64_t reloc_count, mem::MutBytes out, uint64_t* written) {
  *written = 0;
  CoffLayout l{};
  CoffError e = coff_layout(code, rodata, symbols, symbol_count, relocs, reloc_count, &l);
  if (e != CoffError::None) return e;
  if (out.len < l.file_size) return CoffError::BufferTooSmall;
  uint8_t* p = out.ptr;
  // Later steps rely on these zeros for the padding of short names, the NULs after long ones and
  // the section number of undefined symbols.
  mem::fill(mem::MutBytes{p, l.file_size}, 0);

  put16(p, kMachineAmd64);
  put16(p + 2, static_cast<uint16_t>(l.section_count));
  put32(p + 8, static_cast<uint32_t>(l.symtab_offset));
  put32(p + 12, static_cast<uint32_t>(l.symtab_entries));

  put_section_header(p + kFileHeaderSize, mem::lit(".text"), code.len, l.text_raw_offset, l.text_reloc_offset,
                     reloc_count, kTextFlags);
  mem::copy(mem::MutBytes{p + l.text_raw_offset, code.len}, code);
  for (uint64_t i = 0; i < reloc_count; i++) {
    uint8_t* r = p + l.text_reloc_offset + kRelocSize * i;
    put32(r, static_cast<uint32_t>(relocs[i].offset));
    // Relocations hold table indexes, not list positions. With both sections present the list
    // starts at index 4, so target 5 becomes 9.
    uint64_t symbol = relocs[i].target_kind == kCoffTargetRdata ? kRdataSymbol : l.first_symbol + relocs[i].target;
    put32(r + 4, static_cast<uint32_t>(symbol));
    put16(r + 8, kRelAmd64Rel32);
  }
  put_section_symbol(p + l.symtab_offset, mem::lit(".text"), 1, code.len, reloc_count);
  // Both the second section header and table entry 2 exist only in this case, matching the section
  // count from the layout.
  if (rodata.len != 0) {
    put_section_header(p + kFileHeaderSize + kSectionHeaderSize, mem::lit(".rdata"), rodata.len,
                       l.rdata_raw_offset, 0, 0, kRdataFlags);
    mem::copy(mem::MutBytes{p + l.rdata_raw_offset, rodata.len}, rodata);
    put_section_symbol(p + l.symtab_offset + 2 * kSymbolSize, mem::lit(".rdata"), 2, rodata.len, 0);
  }

  put32(p + l.strtab_offset, static_cast<uint32_t>(l.strtab_size));
  // Offsets count from the start of the string table, whose first 4 bytes hold its size. Long
  // names of 12 and 10 bytes start at 4 and 17, and the end, 28, equals strtab_size.
  uint64_t text_at = 4;
  for (uint64_t i = 0; i < symbol_count; i++) {
    const CoffSymbol* s = &symbols[i];
    uint8_t* q = p + l.symtab_offset + kSymbolSize * (l.first_symbol + i);
    if (s->name.len <= kShortNameMax) {
      mem::copy(mem::MutBytes{q, s->name.len}, s->name);
    } else {
      // The first 4 bytes of the name field stay zero, which marks the next 4 as a string table
      // offset.
      put32(q + 4, static_cast<uint32_t>(text_at));
      mem::copy(mem::MutBytes{p + l.strtab_offset + text_at, s->name.len}, s->name);
      text_at += s->name.len + 1;
    }
    // Section 1 is `.text`. An undefined symbol keeps section 0 and value 0, which leaves it for
    // the linker to find.
    if (s->defined) {
      put32(q + 8, static_cast<uint32_t>(s->value));
      put16(q + 12, 1);
    }
    put16(q + 14, kTypeFunction);
    q[16] = kClassExternal;
  }
  *written = l.file_size;
  return CoffError::None;
}

mem::Bytes coff_error_text(CoffError e) {
  switch (e) {
    case CoffError::None:
      return mem::Bytes{};
#define COFF_ERROR(name, code, text) \
  case CoffError::name:              \
    return mem::lit(text);
#include "image/coff_errors.def"
#undef COFF_ERROR
  }
  // Reached only by a value that is not in the enumeration.
  return mem::Bytes{};
}

}  // namespace image
