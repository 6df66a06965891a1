/*
 * Builds an ar archive from object files held in memory. member_symbols_open recognises a member's
 * format and fills a cursor with checked table positions, and member_symbols_next then steps that
 * cursor over the symbols a linker may pull a member in for. ar_measure runs this walk over the
 * members to size the archive, and ar_write runs the same walk again to fill it, so both must
 * count the same symbols and bytes. build_archive joins the two passes and owns the memory between
 * them. Positions inside a member are relative to its data, while positions in the layout are
 * relative to the archive's start.
 */
#include "image/ar.h"

#include "runtime/io.h"

namespace image {

namespace {

// The index stores header offsets in 32 bits, so the finished archive and its running totals are
// held to this limit.
inline constexpr uint64_t kMax32 = 0xFFFF'FFFF;
inline constexpr uint64_t kHeaderSize = 60;
inline constexpr uint64_t kMagicSize = 8;
// Names of up to 15 bytes fit the 16-byte name field with their '/'.
inline constexpr uint64_t kInlineNameMax = 15;
// The second linker member stores a 1-based member number in 16 bits, so 65535 is the highest
// number it can express.
inline constexpr uint64_t kWindowsMaxMembers = 65535;
// The Windows sort keeps five u32 arrays per symbol: member, name offset,
// name length, permutation, merge buffer.
inline constexpr uint64_t kScratchPerSymbol = 20;

inline constexpr uint64_t kElfHeaderSize = 64;
inline constexpr uint64_t kElfShdrSize = 64;
inline constexpr uint64_t kElfSymSize = 24;
inline constexpr uint32_t kShtSymtab = 2;
inline constexpr uint32_t kShtStrtab = 3;
inline constexpr uint64_t kCoffHeaderSize = 20;
inline constexpr uint64_t kCoffSymSize = 18;
inline constexpr uint8_t kCoffClassExternal = 2;
inline constexpr uint32_t kMachOMagic64 = 0xFEED'FACF;
inline constexpr uint64_t kMachOHeaderSize = 32;
inline constexpr uint32_t kLcSymtab = 2;
inline constexpr uint64_t kMachOSymSize = 16;

// Headers start at even offsets, so odd-sized data is followed by one pad byte: even(5) is 6 and
// even(6) stays 6. The size written in a header leaves the pad out.
uint64_t even(uint64_t x) { return x + (x & 1); }

// The bytes of a name's entry in the "//" member. GNU readers take a long
// name up to "/\n"; Windows readers take it up to a NUL, and read a "/\n"
// ending as part of the name and run on into the next header, so the
// Windows flavour ends each name with a NUL alone.
uint64_t long_entry_size(ArchiveKind kind, mem::Bytes name) {
  switch (kind) {
    case ArchiveKind::Gnu:
      return name.len + 2;
    case ArchiveKind::Windows:
      return name.len + 1;
  }
  return name.len + 2;
}

// The le and put helpers work byte by byte, so they need neither an aligned pointer nor a
// little-endian host. The caller must have checked that the bytes are there.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t le64(const uint8_t* p) { return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

void put_be32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// A table of `need` bytes at `offset` lies inside a file of `len` bytes.
bool inside(uint64_t len, uint64_t offset, uint64_t need) { return offset <= len && len - offset >= need; }

// The NUL-terminated name at `at` of a string table; false when it starts
// at or past the table's end or has no NUL inside the table.
bool table_name(mem::Bytes data, uint64_t table, uint64_t size, uint64_t at, mem::Bytes* name) {
  // Offsets come straight from symbol records, so the start is checked before a byte is read. The
  // caller has already checked that the table itself lies inside the data.
  if (at >= size) return false;
  const uint8_t* p = data.ptr + table;
  for (uint64_t i = at; i < size; i++) {
    if (p[i] == 0) {
      *name = mem::Bytes{p + at, i - at};
      return true;
    }
  }
  return false;
}

// Finds the first symbol table section and the string table it links to. The cursor's table fields
// are set only after both have passed their checks, so a refused member leaves the symbol count at
// 0.
ArError open_elf(mem::Bytes d, MemberSymbols* c) {
  const uint8_t* p = d.ptr;
  // The length is tested first because the remaining tests read inside the 64-byte header. They
  // demand the 64-bit class, little-endian data and the relocatable file type, so executables and
  // shared objects are refused.
  if (d.len < kElfHeaderSize || p[4] != 2 || p[5] != 1 || le16(p + 16) != 1) return ArError::TablesOutside;
  uint64_t shoff = le64(p + 40);
  uint64_t shnum = le16(p + 60);
  if (shnum == 0) return ArError::None;
  // The section count is a 16-bit value, so the product cannot overflow. The offset is a full
  // 64-bit field, which is why the range test subtracts from the length instead of adding to the
  // offset.
  if (le16(p + 58) != kElfShdrSize || !inside(d.len, shoff, shnum * kElfShdrSize)) return ArError::TablesOutside;
  for (uint64_t i = 0; i < shnum; i++) {
    const uint8_t* sh = p + shoff + i * kElfShdrSize;
    if (le32(sh + 4) != kShtSymtab) continue;
    uint64_t off = le64(sh + 24);
    uint64_t size = le64(sh + 32);
    uint32_t link = le32(sh + 40);
    // Records are later stepped over at a fixed 24 bytes, so any other entry size is refused. The
    // link indexes the section headers and must be below their count before it is used to address
    // one.
    if (le64(sh + 56) != kElfSymSize || !inside(d.len, off, size) || link >= shnum) return ArError::TablesOutside;
    const uint8_t* st = p + shoff + link * kElfShdrSize;
    uint64_t str_off = le64(st + 24);
    uint64_t str_size = le64(st + 32);
    if (le32(st + 4) != kShtStrtab || !inside(d.len, str_off, str_size)) return ArError::TablesOutside;
    c->symtab_offset = off;
    // The division drops a trailing partial record: a size of 50 gives 2 records, and the last 2
    // bytes are not looked at.
    c->symbol_count = size / kElfSymSize;
    c->strtab_offset = str_off;
    c->strtab_size = str_size;
    return ArError::None;
  }
  // An object without a symbol table is still a valid member; its count stays 0 and it adds
  // nothing to the index.
  return ArError::None;
}

// COFF has no magic bytes, so the machine number is what tells an object from arbitrary data.
bool coff_machine(uint16_t m) { return m == 0x8664 || m == 0xAA64 || m == 0x14C || m == 0x1C4; }

ArError open_coff(mem::Bytes d, MemberSymbols* c) {
  const uint8_t* p = d.ptr;
  if (d.len < kCoffHeaderSize || !coff_machine(le16(p))) return ArError::NotAnObject;
  uint64_t symoff = le32(p + 8);
  uint64_t nsyms = le32(p + 12);
  if (nsyms == 0) return ArError::None;
  // A 32-bit count times 18 fits easily in 64 bits, so the product cannot wrap before the range
  // test.
  if (!inside(d.len, symoff, nsyms * kCoffSymSize)) return ArError::TablesOutside;
  // The COFF string table has no offset field of its own; it starts right behind the last symbol
  // record. The test above guarantees that this position is not past the end of the data.
  uint64_t str_off = symoff + nsyms * kCoffSymSize;
  uint64_t str_size = 0;
  // The table's first 4 bytes give its size and count themselves, so a value below 4 is malformed.
  // When fewer than 4 bytes remain the size stays 0, and any symbol that needs a long name then
  // fails in table_name.
  if (d.len - str_off >= 4) {
    str_size = le32(p + str_off);
    if (str_size < 4 || !inside(d.len, str_off, str_size)) return ArError::TablesOutside;
  }
  c->symtab_offset = symoff;
  c->symbol_count = nsyms;
  c->strtab_offset = str_off;
  c->strtab_size = str_size;
  return ArError::None;
}

// Walks the load commands that follow the 32-byte header until the symbol table command turns up.
// Without one the member is accepted with no symbols.
ArError open_macho(mem::Bytes d, MemberSymbols* c) {
  const uint8_t* p = d.ptr;
  if (d.len < kMachOHeaderSize) return ArError::TablesOutside;
  uint64_t ncmds = le32(p + 16);
  uint64_t at = kMachOHeaderSize;
  for (uint64_t i = 0; i < ncmds; i++) {
    if (!inside(d.len, at, 8)) return ArError::TablesOutside;
    uint64_t size = le32(p + at + 4);
    // A command covers at least its own type and size fields. This minimum keeps the walk moving
    // forward, and the range test keeps the next position within the data.
    if (size < 8 || !inside(d.len, at, size)) return ArError::TablesOutside;
    if (le32(p + at) == kLcSymtab) {
      // The four fields read next end at byte 24 of the command.
      if (size < 24) return ArError::TablesOutside;
      uint64_t symoff = le32(p + at + 8);
      uint64_t nsyms = le32(p + at + 12);
      uint64_t stroff = le32(p + at + 16);
      uint64_t strsize = le32(p + at + 20);
      if (!inside(d.len, symoff, nsyms * kMachOSymSize) || !inside(d.len, stroff, strsize)) {
        return ArError::TablesOutside;
      }
      c->symtab_offset = symoff;
      c->symbol_count = nsyms;
      c->strtab_offset = stroff;
      c->strtab_size = strsize;
      return ArError::None;
    }
    at += size;
  }
  return ArError::None;
}

// Element i of one of the scratch's five arrays of n u32 (little-endian,
// so the scratch needs no alignment).
uint32_t scratch_at(const uint8_t* s, uint64_t array, uint64_t n, uint64_t i) { return le32(s + 4 * (array * n + i)); }
// With n = 3, element 1 of the permutation (array 3) lies at byte 4 * (3 * 3 + 1) = 40. The same n
// must be used for writing and reading, since it sets where each array begins.
void scratch_put(uint8_t* s, uint64_t array, uint64_t n, uint64_t i, uint32_t v) { put_le32(s + 4 * (array * n + i), v); }

// The scratch arrays of the Windows sort.
enum : uint64_t { kMemberArray = 0, kOffsetArray = 1, kLengthArray = 2, kPermArray = 3, kMergeArray = 4 };

// Writes `v` in decimal at p, left-aligned (the field is already blanks).
void put_decimal(uint8_t* p, uint64_t v) {
  // Twenty digits hold the largest 64-bit value. The digits come out lowest first and are copied
  // in reverse, and the do-while makes 0 print as one digit.
  uint8_t digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<uint8_t>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = 0; i < n; i++) p[i] = digits[n - 1 - i];
}

// A 60-byte member header at p: the name field from `name` (and, for a
// long name, its position in the "//" member), date, ids, mode, size.
void put_header(uint8_t* p, mem::Bytes name, bool long_name, uint64_t long_pos, uint64_t size) {
  mem::fill(mem::MutBytes{p, kHeaderSize}, ' ');
  if (long_name) {
    p[0] = '/';
    put_decimal(p + 1, long_pos);
  } else {
    // The name field has 16 bytes, so a name that is not flagged long must fit in them;
    // put_member_header sees to that for members, and the index members pass one or two slashes.
    mem::copy(mem::MutBytes{p, name.len}, name);
  }
  // Date, owner and group are a fixed 0 and the mode a fixed 644, so the same members in the same
  // order give the same bytes. The rest of each field stays blank from the fill above.
  p[16] = '0';
  p[28] = '0';
  p[34] = '0';
  p[40] = '6';
  p[41] = '4';
  p[42] = '4';
  // The size field spans bytes 48 to 57. Sizes are limited to 32 bits, at most ten digits, so the
  // number cannot run into the two end bytes.
  put_decimal(p + 48, size);
  p[58] = '`';
  p[59] = '\n';
}

// A member name with its '/', for names of up to 15 bytes; the index
// members pass "/" and "//" themselves.
void put_member_header(ArchiveKind kind, uint8_t* p, mem::Bytes name, uint64_t* long_pos, uint64_t size) {
  // The position advances by the size of the name's entry in the "//" member, so headers must be
  // written in the order those entries are. GNU names of 20 and 17 bytes take 22 and 19 bytes, and
  // their headers read "/0" and "/22".
  if (name.len > kInlineNameMax) {
    put_header(p, name, true, *long_pos, size);
    *long_pos += long_entry_size(kind, name);
    return;
  }
  put_header(p, name, false, 0, size);
  // At most 15 name bytes come before it, so the slash lands at byte 15 or earlier, inside the
  // name field.
  p[name.len] = '/';
}

// The name of scratch symbol d: a slice of its member's data.
mem::Bytes scratch_name(const uint8_t* s, uint64_t n, const ArchiveMember* members, uint32_t d) {
  // A symbol is kept as member number, offset and length, each in 32 bits. ar_measure refuses
  // larger members, so none of the three is cut short.
  const ArchiveMember* m = &members[scratch_at(s, kMemberArray, n, d)];
  return mem::Bytes{m->data.ptr + scratch_at(s, kOffsetArray, n, d), scratch_at(s, kLengthArray, n, d)};
}

// The stable bottom-up merge sort of the permutation by symbol name.
void sort_symbols(uint8_t* s, uint64_t n, const ArchiveMember* members) {
  // Runs of `width` sorted entries are merged in pairs and the width doubles each round. With 0 or
  // 1 symbols the loop does not run and the permutation stays as it was filled.
  for (uint64_t width = 1; width < n; width *= 2) {
    for (uint64_t lo = 0; lo < n; lo += 2 * width) {
      // Both bounds are clamped to n. With n = 5 and width 2, the block at lo = 4 gets mid = hi =
      // 5, so the lone entry has no right-hand run and is copied across unchanged.
      uint64_t mid = lo + width < n ? lo + width : n;
      uint64_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      uint64_t i = lo, j = mid;
      for (uint64_t k = lo; k < hi; k++) {
        uint32_t take;
        // On equal names the left entry is taken, so symbols defined by several members stay in
        // member order. The bounds are tested before the comparison so that neither side reads
        // beyond its run.
        if (i < mid &&
            (j >= hi || mem::compare_bytes(scratch_name(s, n, members, scratch_at(s, kPermArray, n, i)),
                                           scratch_name(s, n, members, scratch_at(s, kPermArray, n, j))) <= 0)) {
          take = scratch_at(s, kPermArray, n, i++);
        } else {
          take = scratch_at(s, kPermArray, n, j++);
        }
        scratch_put(s, kMergeArray, n, k, take);
      }
    }
    // The next round reads from the permutation array again, so the merged result is copied back
    // after each round.
    mem::copy(mem::MutBytes{s + 4 * kPermArray * n, 4 * n}, mem::Bytes{s + 4 * kMergeArray * n, 4 * n});
  }
}

// A '/' marks the end of a stored name, so one inside the name would cut it short. Two members
// with equal names are both accepted.
ArError check_name(mem::Bytes name) {
  if (name.len == 0) return ArError::EmptyName;
  for (uint64_t i = 0; i < name.len; i++) {
    uint8_t b = name.ptr[i];
    if (b == '/' || b < 0x20 || b > 0x7E) return ArError::BadName;
  }
  return ArError::None;
}

}  // namespace

ArError member_symbols_open(ArchiveKind kind, mem::Bytes data, MemberSymbols* c) {
  *c = MemberSymbols{};
  const uint8_t* p = data.ptr;
  // ELF and Mach-O carry magic bytes and are tested first. Everything else, including data shorter
  // than 4 bytes, goes to open_coff, which refuses it when the header or machine number does not
  // fit.
  if (data.len >= 4 && p[0] == 0x7F && p[1] == 'E' && p[2] == 'L' && p[3] == 'F') {
    c->format = MemberFormat::Elf64;
  } else if (data.len >= 4 && le32(p) == kMachOMagic64) {
    c->format = MemberFormat::MachO64;
  } else {
    c->format = MemberFormat::Coff;
  }
  switch (c->format) {
    case MemberFormat::Elf64:
      // The format is refused before its tables are read, so a damaged ELF member of a Windows
      // archive reports NotCoff and not TablesOutside.
      if (kind == ArchiveKind::Windows) return ArError::NotCoff;
      return open_elf(data, c);
    case MemberFormat::MachO64:
      if (kind == ArchiveKind::Windows) return ArError::NotCoff;
      return open_macho(data, c);
    case MemberFormat::Coff:
      return open_coff(data, c);
    case MemberFormat::None:
      break;
  }
  return ArError::NotAnObject;
}

// Steps over records that do not belong in the index and returns at the first one that does. A
// false result has two meanings, so callers must look at bad_name once the loop ends.
bool member_symbols_next(mem::Bytes data, MemberSymbols* c, mem::Bytes* name) {
  const uint8_t* p = data.ptr;
  while (c->next < c->symbol_count) {
    // The cursor moves on before the record is judged, so each `continue` below goes to the
    // following record.
    uint64_t i = c->next++;
    switch (c->format) {
      case MemberFormat::Elf64: {
        const uint8_t* s = p + c->symtab_offset + i * kElfSymSize;
        uint32_t st_name = le32(s);
        uint8_t info = s[4];
        // The high four bits of the info byte are the binding, so 16 to 47 covers global and weak
        // symbols: 0x12 passes and the local 0x02 does not. Section index 0 marks an undefined
        // symbol, which this member cannot supply.
        if (st_name == 0 || info < 16 || info > 47 || le16(s + 6) == 0) continue;
        if (table_name(data, c->strtab_offset, c->strtab_size, st_name, name)) return true;
        c->bad_name = 1;
        return false;
      }
      case MemberFormat::Coff: {
        const uint8_t* s = p + c->symtab_offset + i * kCoffSymSize;
        // Auxiliary records sit in the same table and would be misread as symbols. A symbol at
        // record 4 with 2 of them moves the cursor to 7, and a count that leads past the table
        // just ends the loop.
        c->next += s[17];
        // Section numbers are signed: 0 is undefined and negative values are special. Read as
        // unsigned, 0xFFFF would pass for a real section instead of -1.
        int16_t section = static_cast<int16_t>(le16(s + 12));
        if (s[16] != kCoffClassExternal || section < 1) continue;
        // A name of up to 8 bytes is stored in the record itself, with no NUL when it uses all 8.
        // Four zero bytes mean that the next four hold an offset into the string table, counted
        // from its size field.
        if (le32(s) != 0) {
          uint64_t n = 0;
          while (n < 8 && s[n] != 0) n++;
          *name = mem::Bytes{s, n};
          return true;
        }
        if (table_name(data, c->strtab_offset, c->strtab_size, le32(s + 4), name)) return true;
        c->bad_name = 1;
        return false;
      }
      case MemberFormat::MachO64: {
        const uint8_t* s = p + c->symtab_offset + i * kMachOSymSize;
        // The mask ignores the private-external bit, so 0x0F and 0x1F pass: external symbols
        // defined in a section. An undefined external (0x01) and debugging entries fail.
        if ((s[4] & 0xEF) != 0x0F) continue;
        if (table_name(data, c->strtab_offset, c->strtab_size, le32(s), name)) return true;
        c->bad_name = 1;
        return false;
      }
      case MemberFormat::None:
        return false;
    }
  }
  return false;
}

ArError ar_measure(ArchiveKind kind, const ArchiveMember* members, uint64_t count, ArchiveLayout* l) {
  *l = ArchiveLayout{};
  if (count == 0) return ArError::NoMember;
  if (kind == ArchiveKind::Windows && count > kWindowsMaxMembers) return ArError::TooManyMembers;
  uint64_t member_total = 0;
  for (uint64_t i = 0; i < count; i++) {
    const ArchiveMember* m = &members[i];
    ArError e = check_name(m->name);
    if (e != ArError::None) return e;
    // Symbol offsets and lengths within a member go into 32-bit scratch entries.
    if (m->data.len > kMax32) return ArError::TooLarge;
    if (m->name.len > kInlineNameMax) l->long_names_size += long_entry_size(kind, m->name);
    MemberSymbols c{};
    e = member_symbols_open(kind, m->data, &c);
    if (e != ArError::None) return e;
    mem::Bytes name{};
    while (member_symbols_next(m->data, &c, &name)) {
      l->symbol_count++;
      // The extra byte is the NUL that follows each name in the index.
      l->name_bytes += name.len + 1;
    }
    // Without this test a damaged name would look like the end of the table and silently shorten
    // the index.
    if (c.bad_name) return ArError::TablesOutside;
    member_total += kHeaderSize + even(m->data.len);
    // Checked for each member, so the totals stay far from 64-bit overflow whatever the member
    // count, and the size formulas below can use them unchecked.
    if (member_total > kMax32 || l->symbol_count > kMax32 || l->name_bytes > kMax32) return ArError::TooLarge;
  }
  l->index_offset = kMagicSize;
  // The index holds a 4-byte count, 4 bytes per symbol and the names. With 3 symbols and 10 name
  // bytes that is 26 bytes, so the next header starts at 8 + 60 + 26 = 94.
  uint64_t at = kMagicSize + kHeaderSize + even(4 + 4 * l->symbol_count + l->name_bytes);
  if (kind == ArchiveKind::Windows) {
    l->second_index_offset = at;
    // The second index holds two 4-byte counts, 4 bytes per member, 2 per symbol and the names
    // again. For 2 members and the symbols above that is 8 + 8 + 6 + 10 = 32 bytes, and the next
    // header starts at 186.
    at += kHeaderSize + even(8 + 4 * count + 2 * l->symbol_count + l->name_bytes);
    l->scratch_size = kScratchPerSymbol * l->symbol_count;
  }
  if (l->long_names_size > 0) {
    l->long_names_offset = at;
    at += kHeaderSize + even(l->long_names_size);
  }
  l->first_member_offset = at;
  l->total_size = at + member_total;
  // Header offsets lie below the total, so this bound lets ar_write narrow them to 32 bits.
  if (l->total_size > kMax32) return ArError::TooLarge;
  return ArError::None;
}

ArError ar_write(ArchiveKind kind, const ArchiveMember* members, uint64_t count, mem::MutBytes scratch,
                 mem::MutBytes output, uint64_t* size) {
  *size = 0;
  ArchiveLayout l{};
  // The layout is measured here and not taken from the caller, so the capacity tests below match
  // what is about to be written.
  ArError e = ar_measure(kind, members, count, &l);
  if (e != ArError::None) return e;
  if (output.len < l.total_size) return ArError::OutputTooSmall;
  if (scratch.len < l.scratch_size) return ArError::ScratchTooSmall;
  uint8_t* out = output.ptr;
  // The zero fill supplies the NUL after each symbol name and each Windows long name; the copies
  // below write the name bytes alone and skip one.
  mem::fill(mem::MutBytes{out, l.total_size}, 0);
  mem::copy(mem::MutBytes{out, kMagicSize}, mem::lit("!<arch>\n"));

  // The symbol index, in member order: count, header offsets, names.
  uint64_t n = l.symbol_count;
  uint64_t index_size = 4 + 4 * n + l.name_bytes;
  put_header(out + l.index_offset, mem::lit("/"), false, 0, index_size);
  uint8_t* index = out + l.index_offset + kHeaderSize;
  put_be32(index, static_cast<uint32_t>(n));
  uint64_t sym = 0;
  uint64_t name_at = 4 + 4 * n;
  uint64_t header_at = l.first_member_offset;
  for (uint64_t i = 0; i < count; i++) {
    MemberSymbols c{};
    (void)member_symbols_open(kind, members[i].data, &c);
    mem::Bytes name{};
    while (member_symbols_next(members[i].data, &c, &name)) {
      // A symbol's entry points at the header of its member, not at its data, so symbols of one
      // member share the same offset.
      put_be32(index + 4 + 4 * sym, static_cast<uint32_t>(header_at));
      mem::copy(mem::MutBytes{index + name_at, name.len}, name);
      name_at += name.len + 1;
      if (kind == ArchiveKind::Windows) {
        scratch_put(scratch.ptr, kMemberArray, n, sym, static_cast<uint32_t>(i));
        // The name is a slice of the member's data, so the pointer difference is its offset there.
        scratch_put(scratch.ptr, kOffsetArray, n, sym, static_cast<uint32_t>(name.ptr - members[i].data.ptr));
        scratch_put(scratch.ptr, kLengthArray, n, sym, static_cast<uint32_t>(name.len));
        scratch_put(scratch.ptr, kPermArray, n, sym, static_cast<uint32_t>(sym));
      }
      sym++;
    }
    // This sum must match the one in the final loop that places the members, or the index would
    // point into the middle of other data.
    header_at += kHeaderSize + even(members[i].data.len);
  }
  if (index_size & 1) index[index_size] = '\n';

  // The second linker member: member offsets, then the symbols sorted by
  // name with the 1-based number of their member.
  if (kind == ArchiveKind::Windows) {
    uint64_t second_size = 8 + 4 * count + 2 * n + l.name_bytes;
    put_header(out + l.second_index_offset, mem::lit("/"), false, 0, second_size);
    uint8_t* s = out + l.second_index_offset + kHeaderSize;
    put_le32(s, static_cast<uint32_t>(count));
    header_at = l.first_member_offset;
    for (uint64_t i = 0; i < count; i++) {
      put_le32(s + 4 + 4 * i, static_cast<uint32_t>(header_at));
      header_at += kHeaderSize + even(members[i].data.len);
    }
    put_le32(s + 4 + 4 * count, static_cast<uint32_t>(n));
    // Sorting needs the scratch entries of all symbols, so it follows the loop that fills the
    // first index.
    sort_symbols(scratch.ptr, n, members);
    uint8_t* numbers = s + 8 + 4 * count;
    uint64_t at = 8 + 4 * count + 2 * n;
    // The k-th number and the k-th name describe the same symbol, so both are written in sorted
    // order in one loop. d is the symbol's position in the unsorted scratch arrays.
    for (uint64_t k = 0; k < n; k++) {
      uint32_t d = scratch_at(scratch.ptr, kPermArray, n, k);
      put_le16(numbers + 2 * k, static_cast<uint16_t>(scratch_at(scratch.ptr, kMemberArray, n, d) + 1));
      mem::Bytes name = scratch_name(scratch.ptr, n, members, d);
      mem::copy(mem::MutBytes{s + at, name.len}, name);
      at += name.len + 1;
    }
    if (second_size & 1) s[second_size] = '\n';
  }

  if (l.long_names_size > 0) {
    put_header(out + l.long_names_offset, mem::lit("//"), false, 0, l.long_names_size);
    uint8_t* p = out + l.long_names_offset + kHeaderSize;
    for (uint64_t i = 0; i < count; i++) {
      mem::Bytes name = members[i].name;
      // The same limit decides in put_member_header whether a header refers to this member. If
      // they differed, the positions in the headers would be wrong.
      if (name.len <= kInlineNameMax) continue;
      mem::copy(mem::MutBytes{p, name.len}, name);
      if (kind == ArchiveKind::Gnu) {
        p[name.len] = '/';
        p[name.len + 1] = '\n';
      }
      p += long_entry_size(kind, name);
    }
    // p now stands just past the last entry, which is where the pad byte of an odd size belongs.
    if (l.long_names_size & 1) *p = '\n';
  }

  uint64_t long_pos = 0;
  header_at = l.first_member_offset;
  for (uint64_t i = 0; i < count; i++) {
    mem::Bytes data = members[i].data;
    put_member_header(kind, out + header_at, members[i].name, &long_pos, data.len);
    mem::copy(mem::MutBytes{out + header_at + kHeaderSize, data.len}, data);
    if (data.len & 1) out[header_at + kHeaderSize + data.len] = '\n';
    header_at += kHeaderSize + even(data.len);
  }
  *size = l.total_size;
  return ArError::None;
}

int build_archive(ArchiveKind kind, const ArchiveMember* members, uint64_t count, mem::Bytes* out) {
  *out = mem::Bytes{};
  ArchiveLayout l{};
  ArError e = ar_measure(kind, members, count, &l);
  // Zeroed and declared out here because the error path releases it even when measuring failed and
  // arena_init was not called.
  mem::Arena region{};
  if (e == ArError::None) {
    // The scratch is aligned to 4 behind an output of any length, so the two blocks can need a few
    // bytes more than their sum; the extra room covers that.
    if (!mem::arena_init(&region, l.total_size + l.scratch_size + 4096)) {
      io::eprint_out_of_memory();
      return 2;
    }
    mem::MutBytes output = mem::alloc(&region, l.total_size, 1);
    mem::MutBytes scratch = mem::alloc(&region, l.scratch_size, 4);
    uint64_t size = 0;
    e = ar_write(kind, members, count, scratch, output, &size);
    if (e == ArError::None) {
      *out = mem::Bytes{output.ptr, size};
      // The region is deliberately not released here, since *out points into it.
      return 0;
    }
  }
  io::eprint(mem::lit("zarn: "));
  io::eprint(ar_error_text(e));
  io::eprint(mem::lit("\n"));
  mem::release(&region);
  return 1;
}

mem::Bytes ar_error_text(ArError e) {
  switch (e) {
    case ArError::None:
      return mem::Bytes{};
// The same list generates the enum and these cases, so a new entry there gets its number and its
// text together.
#define AR_ERROR(name, code, text) \
  case ArError::name:              \
    return mem::lit(text);
#include "image/ar_errors.def"
#undef AR_ERROR
  }
  return mem::Bytes{};
}

mem::Bytes ar_lib_extension() { return mem::lit(".lib"); }
mem::Bytes ar_a_extension() { return mem::lit(".a"); }

namespace {

// Only the name is folded to lower case, so the suffix must already be lower case: "FOO.LIB"
// matches ".lib".
bool ends_with_folded(mem::Bytes name, mem::Bytes suffix) {
  if (name.len <= suffix.len) return false;
  const uint8_t* p = name.ptr + name.len - suffix.len;
  for (uint64_t i = 0; i < suffix.len; i++) {
    uint8_t b = p[i];
    if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b + 32);
    if (b != suffix.ptr[i]) return false;
  }
  return true;
}

}  // namespace

bool archive_kind(mem::Bytes name, ArchiveKind* kind) {
  *kind = ArchiveKind::Gnu;
  if (ends_with_folded(name, ar_lib_extension())) {
    *kind = ArchiveKind::Windows;
    return true;
  }
  return ends_with_folded(name, ar_a_extension());
}

mem::Bytes file_stem(mem::Bytes path) {
  uint64_t start = 0;
  for (uint64_t i = 0; i < path.len; i++) {
    if (path.ptr[i] == '/' || path.ptr[i] == '\\') start = i + 1;
  }
  uint64_t end = path.len;
  // i is one past the byte under test, and stopping at start + 1 keeps a leading dot from being
  // seen. For "a/b.tar.o" the scan meets the dot at 7 first and returns "b.tar". A path ending in
  // a separator gives an empty stem.
  for (uint64_t i = path.len; i > start + 1; i--) {
    if (path.ptr[i - 1] == '.') {
      end = i - 1;
      break;
    }
  }
  return mem::Bytes{path.ptr + start, end - start};
}

}  // namespace image
