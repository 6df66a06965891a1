/*
 * Builds a signed arm64 Mach-O executable in a caller-supplied buffer. The layout step turns the
 * sizes and the import name list into every offset, address and size; the writer runs it first,
 * clears the buffer, and then puts down header, load commands, code, read-only data, chained
 * fixups and the slot table at those places. The helpers leave out fields whose value is zero, so
 * they rely on that clearing. The order at the end is fixed: the UUID is a digest of the finished
 * contents, and the signature is made after the UUID is in place.
 */
#include "image/macho.h"

#include "image/le_store.h"
#include "image/macsign.h"
#include "runtime/sha256.h"

namespace image {

namespace {

inline constexpr uint32_t kMagic64 = 0xFEED'FACF;
inline constexpr uint32_t kCpuArm64 = 0x0100'000C;
inline constexpr uint32_t kFileExecute = 2;
// No undefined references (0x1), dynamically linked (0x4), two-level
// namespace (0x80), position-independent (0x200000).
inline constexpr uint32_t kHeaderFlags = 0x0020'0085;
// The load commands start right after the header, so a correct run of the command writer ends at
// 32 + sizeofcmds.
inline constexpr uint64_t kHeaderBytes = 32;

inline constexpr uint32_t kLcSegment64 = 25;
inline constexpr uint32_t kLcSymtab = 2;
inline constexpr uint32_t kLcDysymtab = 11;
inline constexpr uint32_t kLcLoadDylinker = 14;
inline constexpr uint32_t kLcUuid = 27;
inline constexpr uint32_t kLcBuildVersion = 50;
// The top bit, also set in two commands below, tells the dynamic loader that it must understand
// the command or refuse the file.
inline constexpr uint32_t kLcMain = 0x8000'0028;
inline constexpr uint32_t kLcLoadDylib = 12;
inline constexpr uint32_t kLcCodeSignature = 29;
inline constexpr uint32_t kLcChainedFixups = 0x8000'0034;
inline constexpr uint32_t kLcExportsTrie = 0x8000'0033;

inline constexpr uint32_t kProtRead = 1, kProtWrite = 2, kProtExecute = 4;
// Pure and some instructions.
inline constexpr uint32_t kSectionText = 0x8000'0400;
inline constexpr uint32_t kSectionZeroFill = 1;
inline constexpr uint32_t kPlatformMacos = 1;
// macOS 13.0 as minimum and SDK.
inline constexpr uint32_t kVersion13 = 0x000D'0000;
// libSystem 1351.0.0, compatible with 1.0.0.
inline constexpr uint32_t kLibSystemCurrent = 0x0547'0000;
inline constexpr uint32_t kLibSystemCompatible = 0x0001'0000;
inline constexpr uint32_t kLibSystemTimestamp = 2;

// The chained-fixups blob: its header (32 bytes), the starts of the four
// segments (a count and four offsets), the starts of __DATA at 56, the
// imports at 80 and the symbols after them, which begin with one zero byte.
inline constexpr uint64_t kFixupsStarts = 32;
// Offsets 32 to 51 hold the count and the four segment offsets; 52 to 55 are padding, so that the
// 8-byte field inside the __DATA starts is aligned.
inline constexpr uint64_t kFixupsDataStarts = 56;
inline constexpr uint64_t kFixupsImports = 80;
inline constexpr uint32_t kFixupsSegments = 4;
inline constexpr uint32_t kImportFormatPlain = 1;
inline constexpr uint16_t kPointer64Offset = 6;
// 22 bytes of fixed fields and one 2-byte page start. 56 + 24 = 80, exactly where the imports
// begin, so a second page entry would run into them.
inline constexpr uint32_t kDataStartsBytes = 24;
// The exports trie (a root without terminal or children) and the string
// table are 8 zero bytes each.
inline constexpr uint64_t kTrieBytes = 8;
inline constexpr uint64_t kStringTableBytes = 8;

inline constexpr uint64_t kMaxCode = 0x4000'0000;
// 2 GiB. File offsets and sizes are narrowed to 32 bits when the commands are written, and this
// limit keeps them in range.
inline constexpr uint64_t kMaxFile = 0x8000'0000;
// Every name offset fits the 23 bits of an import entry.
inline constexpr uint64_t kMaxNameOffset = 0x7F'FFFF;
inline constexpr uint64_t kGotSlotBytes = 8;

// Works only when `to` is a power of two: the mask clears the low bits. With 8, 95 becomes 96 and
// 96 stays 96.
uint64_t round_up(uint64_t n, uint64_t to) { return (n + to - 1) & ~(to - 1); }

// A name of at most 16 bytes in a 16-byte field (the rest stays zero).
void put_name16(uint8_t* p, const char* name) {
  for (int i = 0; i < 16 && name[i] != 0; i++) p[i] = static_cast<uint8_t>(name[i]);
}
// Returns the length without a terminator and writes none; the zero byte after the text comes from
// the cleared buffer.
uint64_t put_text(uint8_t* p, const char* text) {
  uint64_t n = 0;
  for (; text[n] != 0; n++) p[n] = static_cast<uint8_t>(text[n]);
  return n;
}

// The number of names in a well-formed list; false when the list is not
// one (an empty name, or bytes after the last zero byte).
bool count_names(mem::Bytes names, uint64_t* count) {
  *count = 0;
  // `start` is where the current name begins. "_a", 0, "_b", 0 gives count 2 and ends with start
  // == 6 == len. An empty list is well formed with count 0, while "_a" without its zero byte
  // leaves start at 0 and fails.
  uint64_t start = 0;
  for (uint64_t i = 0; i < names.len; i++) {
    if (names.ptr[i] != 0) continue;
    if (i == start) return false;
    ++*count;
    start = i + 1;
  }
  return start == names.len;
}

// The command that loads a library or the loader: cmd, cmdsize, the offset
// of the path (then the fields between), and the path with zero bytes.
uint64_t write_path_command(uint8_t* buf, uint64_t at, uint32_t cmd, uint32_t size, uint32_t path_at,
                            const char* path) {
  // `size` must have room for the path and at least one zero byte after it, and be a multiple of 8
  // as 64-bit load commands require. For the loader, 12 + 13 path bytes + 1 is 26, so 32 is
  // passed.
  put_le32(buf + at, cmd);
  put_le32(buf + at + 4, size);
  put_le32(buf + at + 8, path_at);
  put_text(buf + at + path_at, path);
  return at + size;
}

}  // namespace

// Plans the file without touching any output. The size checks come before the sums that use them.
// A failed check on the inputs leaves *out in its initial state, but ImageTooLarge is found last
// and leaves it filled in, so the result counts only with MachoError::None.
MachoError macho_layout(uint64_t code_size, uint64_t rodata_size, mem::Bytes names, uint64_t entry_offset,
                        uint64_t identifier_length, MachoLayout* out) {
  *out = MachoLayout{};
  if (code_size >= kMaxCode) return MachoError::CodeTooLarge;
  if (rodata_size >= kMaxCode) return MachoError::RodataTooLarge;
  if (entry_offset >= code_size) return MachoError::EntryOutsideCode;
  uint64_t imports = 0;
  if (!count_names(names, &imports)) return MachoError::BadImportNames;
  if (imports > kMachoMaxImports) return MachoError::TooManyImports;
  if (names.len + 1 > kMaxNameOffset) return MachoError::BadImportNames;
  if (identifier_length == 0) return MachoError::BadIdentifier;

  MachoLayout* l = out;
  l->ncmds = kMachoLoadCommands;
  // Starts from the size with all sections and takes off __const when there is no read-only data
  // and __got when there are no imports. macho_write_load_commands must leave out sections under
  // the same conditions, or the writer ends with CommandsMisplanned.
  l->sizeofcmds = kMachoFullCommandBytes - (rodata_size == 0 ? kMachoSectionBytes : 0) -
                  (imports == 0 ? kMachoSectionBytes : 0);
  l->import_count = imports;
  l->names_size = names.len;
  l->code_vaddr = kMachoCodeVaddr;
  l->entry_vaddr = kMachoCodeVaddr + entry_offset;
  l->entry_offset = kMachoHeaderArea + entry_offset;
  uint64_t end = kMachoHeaderArea + code_size;
  // Read-only data shares the __TEXT segment with the code. When there is none, its offset and
  // address keep their initial values and no section refers to them.
  if (rodata_size != 0) {
    l->rodata_offset = round_up(end, kMachoRodataAlign);
    l->rodata_vaddr = kMachoBase + l->rodata_offset;
    end = l->rodata_offset + rodata_size;
  }
  l->text_size = round_up(end, kMachoSegmentAlign);
  l->data_offset = l->text_size;
  // With imports, one aligned unit of file bytes holds the slot table; without them, __DATA has no
  // file contents and consists of the zero-filled state page alone.
  l->data_file_size = imports != 0 ? kMachoSegmentAlign : 0;
  l->data_vm_size = l->data_file_size + kMachoStatePageSize;
  // Up to here address and file offset differ by kMachoBase alone. macho_write_chained_fixups
  // depends on this when it uses data_offset as the segment's distance from the image base.
  l->data_vaddr = kMachoBase + l->data_offset;
  l->got_vaddr = l->data_vaddr;
  l->state_vaddr = l->data_vaddr + l->data_file_size;
  l->linkedit_offset = l->data_offset + l->data_file_size;
  // The state page takes up addresses but no file bytes, so from here on addresses run ahead of
  // file offsets by kMachoStatePageSize.
  l->linkedit_vaddr = l->data_vaddr + l->data_vm_size;
  l->fixups_offset = l->linkedit_offset;
  // Fixed part, 4 bytes per import, the leading zero byte and the names. Two imports with 6 bytes
  // of names need 80 + 8 + 1 + 6 = 95, rounded to 96.
  l->fixups_size = round_up(kFixupsImports + 4 * imports + 1 + names.len, 8);
  l->exports_offset = l->fixups_offset + l->fixups_size;
  l->symtab_offset = l->exports_offset + kTrieBytes;
  // The symbol table has no entries and so no bytes, which lets the string table begin at the same
  // offset.
  l->strtab_offset = l->symtab_offset;
  l->signature_offset = round_up(l->strtab_offset + kStringTableBytes, 16);
  l->signature_size = macsign_size(l->signature_offset, identifier_length);
  l->file_size = l->signature_offset + l->signature_size;
  l->linkedit_file_size = l->file_size - l->linkedit_offset;
  // Only the size in memory is rounded up; the file ends with the signature's last byte.
  l->linkedit_vm_size = round_up(l->linkedit_file_size, kMachoSegmentAlign);
  if (l->file_size >= kMaxFile) return MachoError::ImageTooLarge;
  return MachoError::None;
}

// Writes the whole executable and sets *written only on success. A failure after the buffer check
// leaves `out` partly written. The inputs must not lie inside `out`, because it is cleared before
// they are read.
MachoError macho_write_executable(mem::Bytes code, mem::Bytes rodata, mem::Bytes names, uint64_t entry_offset,
                                  mem::Bytes identifier, mem::MutBytes out, uint64_t* written) {
  *written = 0;
  MachoLayout l;
  MachoError e = macho_layout(code.len, rodata.len, names, entry_offset, identifier.len, &l);
  if (e != MachoError::None) return e;
  // The layout knows only the identifier's length, so its bytes are checked here: a zero byte
  // inside would end the name early.
  for (uint64_t i = 0; i < identifier.len; i++) {
    if (identifier.ptr[i] == 0) return MachoError::BadIdentifier;
  }
  if (out.len < l.file_size) return MachoError::BufferTooSmall;

  uint8_t* buf = out.ptr;
  // Everything not stored explicitly depends on this: reserved fields, padding, the empty exports
  // trie and string table, the ends of the paths, and the UUID bytes while the digest is taken.
  mem::fill(mem::MutBytes{buf, l.file_size}, 0);
  put_le32(buf, kMagic64);
  put_le32(buf + 4, kCpuArm64);
  put_le32(buf + 12, kFileExecute);
  put_le32(buf + 16, static_cast<uint32_t>(l.ncmds));
  put_le32(buf + 20, static_cast<uint32_t>(l.sizeofcmds));
  put_le32(buf + 24, kHeaderFlags);
  uint64_t uuid_at = 0;
  // Compares the place where the commands really ended with the planned size, so that a change to
  // only one of the two functions is caught.
  if (macho_write_load_commands(buf, &l, code.len, rodata.len, &uuid_at) != kHeaderBytes + l.sizeofcmds) {
    return MachoError::CommandsMisplanned;
  }
  mem::copy(mem::MutBytes{buf + kMachoHeaderArea, code.len}, code);
  if (rodata.len != 0) mem::copy(mem::MutBytes{buf + l.rodata_offset, rodata.len}, rodata);
  macho_write_chained_fixups(buf, &l, names);
  macho_write_got(buf, &l);

  // The UUID is the start of the digest of everything before the
  // signature, taken while its own bytes are still zero: two builds of one
  // input get the same UUID, any other byte changes it.
  uint8_t digest[sha256::DIGEST_SIZE];
  sha256::sha256(mem::Bytes{buf, l.signature_offset}, digest);
  mem::copy(mem::MutBytes{buf + uuid_at, 16}, mem::Bytes{digest, 16});

  uint64_t signed_bytes = 0;
  // Signing comes last because a code signature holds hashes of the file's contents: a byte
  // changed before signature_offset after this call would no longer match. Every failure of
  // macsign is reported as BadIdentifier.
  if (macsign(mem::MutBytes{buf, l.file_size}, l.signature_offset, identifier, l.text_size, &signed_bytes) !=
      MacsignError::None) {
    return MachoError::BadIdentifier;
  }
  *written = l.file_size;
  return MachoError::None;
}

// Writes the commands one after another and returns the offset after the last. `buf` must already
// be cleared. *uuid_at receives the file offset of the 16 UUID bytes, which the caller fills in
// later.
uint64_t macho_write_load_commands(uint8_t* buf, const MachoLayout* l, uint64_t code_size, uint64_t rodata_size,
                                   uint64_t* uuid_at) {
  uint64_t at = kHeaderBytes;
  // Reserves all addresses below kMachoBase without access or file bytes, so that using a null
  // pointer faults.
  MachoSegment pagezero{"__PAGEZERO", 0, kMachoBase, 0, 0, 0, 0};
  at = macho_write_segment(buf, at, &pagezero);

  uint32_t rx = kProtRead | kProtExecute;
  // Starts at file offset 0, so the header and the load commands are mapped along with the code.
  // The section count must equal the number of macho_write_section calls that follow.
  MachoSegment text{"__TEXT", kMachoBase, l->text_size, 0, l->text_size, rx, rodata_size != 0 ? 2u : 1u};
  at = macho_write_segment(buf, at, &text);
  // The value before the flags is the alignment as a power of two: 2 means 4 bytes here, and
  // further down 12 means 4096, 3 means 8 and 14 means 16384.
  MachoSection text_section{"__text", "__TEXT", l->code_vaddr, code_size,
                            static_cast<uint32_t>(kMachoHeaderArea), 2, kSectionText};
  at = macho_write_section(buf, at, &text_section);
  if (rodata_size != 0) {
    MachoSection konst{"__const", "__TEXT", l->rodata_vaddr, rodata_size, static_cast<uint32_t>(l->rodata_offset),
                       12, 0};
    at = macho_write_section(buf, at, &konst);
  }

  uint32_t rw = kProtRead | kProtWrite;
  bool imports = l->import_count != 0;
  MachoSegment data{"__DATA", l->data_vaddr, l->data_vm_size, l->data_offset, l->data_file_size, rw,
                    imports ? 2u : 1u};
  at = macho_write_segment(buf, at, &data);
  if (imports) {
    MachoSection got{"__got", "__DATA", l->got_vaddr, kGotSlotBytes * l->import_count,
                     static_cast<uint32_t>(l->data_offset), 3, 0};
    at = macho_write_section(buf, at, &got);
  }
  // File offset 0, since a zero-fill section has no bytes in the file; the loader supplies the
  // memory.
  MachoSection bss{"__bss", "__DATA", l->state_vaddr, kMachoStatePageSize, 0, 14, kSectionZeroFill};
  at = macho_write_section(buf, at, &bss);

  MachoSegment linkedit{"__LINKEDIT", l->linkedit_vaddr, l->linkedit_vm_size, l->linkedit_offset,
                        l->linkedit_file_size, kProtRead, 0};
  at = macho_write_segment(buf, at, &linkedit);
  at = macho_write_data_command(buf, at, kLcChainedFixups, l->fixups_offset, l->fixups_size);
  at = macho_write_data_command(buf, at, kLcExportsTrie, l->exports_offset, kTrieBytes);

  // The symbol count at +12 is skipped and stays 0.
  put_le32(buf + at, kLcSymtab);
  put_le32(buf + at + 4, 24);
  put_le32(buf + at + 8, static_cast<uint32_t>(l->symtab_offset));
  put_le32(buf + at + 16, static_cast<uint32_t>(l->strtab_offset));
  put_le32(buf + at + 20, static_cast<uint32_t>(kStringTableBytes));
  at += 24;
  // Only the command and its size are stored: all its tables are empty.
  put_le32(buf + at, kLcDysymtab);
  put_le32(buf + at + 4, 80);
  at += 80;
  at = write_path_command(buf, at, kLcLoadDylinker, 32, 12, "/usr/lib/dyld");

  put_le32(buf + at, kLcUuid);
  put_le32(buf + at + 4, 24);
  *uuid_at = at + 8;
  at += 24;
  put_le32(buf + at, kLcBuildVersion);
  put_le32(buf + at + 4, 24);
  put_le32(buf + at + 8, kPlatformMacos);
  put_le32(buf + at + 12, kVersion13);
  put_le32(buf + at + 16, kVersion13);
  at += 24;
  put_le32(buf + at, kLcMain);
  put_le32(buf + at + 4, 24);
  // This is a file offset, not an address. The stack size after it stays 0, which selects the
  // default.
  put_le64(buf + at + 8, l->entry_offset);
  at += 24;

  // The library's version fields lie between the path offset and the path, where
  // write_path_command does not write, so they are stored here before `at` moves on. The path
  // begins at 24: 24 + 26 + 1 = 51 fits in 56.
  put_le32(buf + at + 12, kLibSystemTimestamp);
  put_le32(buf + at + 16, kLibSystemCurrent);
  put_le32(buf + at + 20, kLibSystemCompatible);
  at = write_path_command(buf, at, kLcLoadDylib, 56, 24, "/usr/lib/libSystem.B.dylib");
  return macho_write_data_command(buf, at, kLcCodeSignature, l->signature_offset, l->signature_size);
}

// The command size covers the sections too, but the returned offset is just after the segment's
// own fields: the caller must write exactly nsects sections there next.
uint64_t macho_write_segment(uint8_t* buf, uint64_t at, const MachoSegment* s) {
  uint8_t* p = buf + at;
  put_le32(p, kLcSegment64);
  put_le32(p + 4, static_cast<uint32_t>(kMachoSegmentBytes + kMachoSectionBytes * s->nsects));
  put_name16(p + 8, s->name);
  put_le64(p + 24, s->vmaddr);
  put_le64(p + 32, s->vmsize);
  put_le64(p + 40, s->fileoff);
  put_le64(p + 48, s->filesize);
  // Stored twice, as maximum and as initial protection.
  put_le32(p + 56, s->prot);
  put_le32(p + 60, s->prot);
  put_le32(p + 64, s->nsects);
  return at + kMachoSegmentBytes;
}

uint64_t macho_write_section(uint8_t* buf, uint64_t at, const MachoSection* s) {
  uint8_t* p = buf + at;
  put_name16(p, s->name);
  put_name16(p + 16, s->segment);
  put_le64(p + 32, s->addr);
  put_le64(p + 40, s->size);
  put_le32(p + 48, s->offset);
  put_le32(p + 52, s->align_log2);
  put_le32(p + 64, s->flags);
  return at + kMachoSectionBytes;
}

uint64_t macho_write_data_command(uint8_t* buf, uint64_t at, uint32_t cmd, uint64_t offset, uint64_t size) {
  put_le32(buf + at, cmd);
  put_le32(buf + at + 4, 16);
  put_le32(buf + at + 8, static_cast<uint32_t>(offset));
  put_le32(buf + at + 12, static_cast<uint32_t>(size));
  return at + 16;
}

// Tells the loader which slots to bind and to which names. Offsets in the blob's header count from
// the blob's start, while the segment offsets count from kFixupsStarts.
void macho_write_chained_fixups(uint8_t* buf, const MachoLayout* l, mem::Bytes names) {
  uint8_t* p = buf + l->fixups_offset;
  uint32_t imports = static_cast<uint32_t>(l->import_count);
  uint64_t symbols = kFixupsImports + 4 * uint64_t{imports};
  put_le32(p + 4, static_cast<uint32_t>(kFixupsStarts));
  put_le32(p + 8, static_cast<uint32_t>(kFixupsImports));
  put_le32(p + 12, static_cast<uint32_t>(symbols));
  put_le32(p + 16, imports);
  put_le32(p + 20, kImportFormatPlain);
  // Symbols format 0 (plain) and the padding stay zero.
  put_le32(p + kFixupsStarts, kFixupsSegments);
  // Only __DATA (the third segment) has a chain, and only with imports.
  if (imports != 0) {
    // Entry 2 of the offsets, at 32 + 4 + 8 = 44, gets 56 - 32 = 24. The other entries stay 0,
    // which means no fixups in that segment.
    put_le32(p + kFixupsStarts + 4 + 4 * 2, static_cast<uint32_t>(kFixupsDataStarts - kFixupsStarts));
    uint8_t* s = p + kFixupsDataStarts;
    put_le32(s, kDataStartsBytes);
    put_le16(s + 4, static_cast<uint16_t>(kMachoSegmentAlign));
    put_le16(s + 6, kPointer64Offset);
    // The field wants the segment's distance from the image base in memory; the layout makes that
    // equal to its file offset.
    put_le64(s + 8, l->data_offset);
    // Maximum valid pointer 0; one page whose chain starts at offset 0.
    put_le16(s + 20, 1);
  }
  // Library ordinal 1 (libSystem), not weak, the name's offset in the
  // symbols (which begin with one zero byte).
  uint64_t name_at = 1;
  uint64_t i = 0;
  for (uint64_t k = 0; k < names.len; k++) {
    // A name starts at the beginning of the list or after a zero byte. For "_a", 0, "_b", 0 the
    // starts are k = 0 and 3, giving the entries 1 | 1 << 9 = 513 and 1 | 4 << 9 = 2049. Entries
    // follow list order, so import i is the i-th name.
    if (k == 0 || names.ptr[k - 1] == 0) {
      put_le32(p + kFixupsImports + 4 * i, static_cast<uint32_t>(1 | (name_at + k) << 9));
      i++;
    }
  }
  mem::copy(mem::MutBytes{p + symbols + name_at, names.len}, names);
}

void macho_write_got(uint8_t* buf, const MachoLayout* l) {
  // Slot i binds import i; bits 51-62 hold the distance to the next slot in
  // 4-byte units (0 ends the chain), bit 63 marks a bind.
  for (uint64_t i = 0; i < l->import_count; i++) {
    uint8_t* p = buf + l->data_offset + kGotSlotBytes * i;
    put_le32(p, static_cast<uint32_t>(i));
    // 0x0010'0000 in the upper half is bit 52 of the slot, a distance of 2 units or 8 bytes, which
    // is one slot. With three imports, slots 0 and 1 carry it and slot 2 ends the chain. Changing
    // kGotSlotBytes would require changing this constant.
    put_le32(p + 4, i + 1 < l->import_count ? 0x8010'0000 : 0x8000'0000);
  }
}

// The cases are generated from macho_errors.def, one per entry. None and values outside the
// enumeration give an empty text.
mem::Bytes macho_error_text(MachoError e) {
  switch (e) {
    case MachoError::None:
      return mem::Bytes{nullptr, 0};
#define MACHO_ERROR(name, code, text) \
  case MachoError::name:              \
    return mem::lit(text);
#include "image/macho_errors.def"
#undef MACHO_ERROR
  }
  return mem::Bytes{nullptr, 0};
}

}  // namespace image
