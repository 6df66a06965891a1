// The archive writer: the exact bytes of small archives (headers, padding,
// long names, both index members), which symbols of ELF, COFF and Mach-O
// members are listed and which malformed members are refused, the limits,
// and real objects from gcc and clang packed and read back by llvm-ar,
// llvm-nm, llvm-lib and a linker.
#include "image/ar.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "run_command.h"
#include "temp_dir.h"

namespace image_ar_test {
namespace {

using image::ArchiveKind;
using image::ArchiveLayout;
using image::ArchiveMember;
using image::ArError;
using test_support::have_tool;
using test_support::run_merged;

using Blob = std::vector<uint8_t>;

// The b overloads turn literals, strings and blobs into byte views for the archive calls. A view
// owns nothing, so its source must outlive it.
template <size_t N>
mem::Bytes b(const char (&s)[N]) {
  return mem::lit(s);
}
mem::Bytes b(const std::string& s) { return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
mem::Bytes b(const Blob& v) { return mem::Bytes{v.data(), v.size()}; }
std::string text(const uint8_t* p, uint64_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The put helpers store the low byte first, so put16 of 0x8664 writes 64 86. They index without a
// bounds check: the blob must already be large enough.
void put16(Blob* v, uint64_t at, uint16_t x) {
  for (int i = 0; i < 2; i++) (*v)[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
void put32(Blob* v, uint64_t at, uint32_t x) {
  for (int i = 0; i < 4; i++) (*v)[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
void put64(Blob* v, uint64_t at, uint64_t x) {
  for (int i = 0; i < 8; i++) (*v)[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
// Big-endian, as the first index member stores its count and offsets. Each byte is widened before
// the shift, because as an int a byte of 0x80 or more shifted by 24 would not fit.
uint32_t be32(const Blob& v, uint64_t at) {
  return (uint32_t{v[at]} << 24) | (uint32_t{v[at + 1]} << 16) | (uint32_t{v[at + 2]} << 8) | v[at + 3];
}
// Little-endian counterpart, for the fields of the second index member.
uint32_t le32(const Blob& v, uint64_t at) {
  return v[at] | (uint32_t{v[at + 1]} << 8) | (uint32_t{v[at + 2]} << 16) | (uint32_t{v[at + 3]} << 24);
}

// One COFF symbol record as a test describes it.
struct CoffSym {
  std::string name;
  // A positive value is a section number; 0 marks an undefined symbol, -1 an absolute one and -2 a
  // debugging one.
  int16_t section;
  // 2 is external and 3 is static.
  uint8_t storage_class;
  uint8_t aux;
};

// A COFF object: header, the symbol records (each followed by `aux` zeroed
// auxiliary records), the string table for names longer than 8 bytes.
Blob coff(const std::vector<CoffSym>& syms, uint16_t machine = 0x8664) {
  uint64_t records = 0;
  // Auxiliary records count as records in the header field, so one symbol with aux 1 adds 2.
  for (const CoffSym& s : syms) records += 1 + s.aux;
  // The header takes 20 bytes and each record 18. No section headers are written, although symbols
  // may name section 1 or 2.
  Blob v(20 + 18 * records, 0);
  put16(&v, 0, machine);
  // Without symbols the table offset stays 0 and the object is a bare 20-byte header; otherwise
  // the records start right after the header.
  put32(&v, 8, records == 0 ? 0 : 20);
  put32(&v, 12, static_cast<uint32_t>(records));
  std::string strtab;
  uint64_t at = 20;
  for (const CoffSym& s : syms) {
    // A name of up to 8 bytes sits in the record itself. One of exactly 8 fills the field and has
    // no NUL, which the "eight_ch" case relies on.
    if (s.name.size() <= 8) {
      for (size_t i = 0; i < s.name.size(); i++) v[at + i] = static_cast<uint8_t>(s.name[i]);
    } else {
      // The first four name bytes stay zero to mark a long name, and the next four hold its
      // offset. Offsets count from the start of the table including its 4-byte size field, so the
      // first long name is at 4.
      put32(&v, at + 4, static_cast<uint32_t>(4 + strtab.size()));
      strtab += s.name + '\0';
    }
    // The cast keeps the two's complement bits: section -1 is stored as 0xFFFF.
    put16(&v, at + 12, static_cast<uint16_t>(s.section));
    v[at + 16] = s.storage_class;
    v[at + 17] = s.aux;
    at += 18 * (1 + s.aux);
  }
  // The table's size field counts itself, so an object with short names alone still ends in a
  // 4-byte table holding the value 4.
  if (records != 0) {
    uint64_t base = v.size();
    v.resize(base + 4 + strtab.size());
    put32(&v, base, static_cast<uint32_t>(4 + strtab.size()));
    for (size_t i = 0; i < strtab.size(); i++) v[base + 4 + i] = static_cast<uint8_t>(strtab[i]);
  }
  return v;
}

struct ElfSym {
  std::string name;  // empty: st_name 0
  // The high four bits are the binding and the low four the type: 0x12 is a global function, 0x22
  // a weak one and 0x02 a local one.
  uint8_t info;
  // 0 means undefined, 0xFFF1 absolute and 0xFFF2 common; the small values are section numbers.
  uint16_t shndx;
};

// An ELF64 relocatable object with section headers [null, .symtab,
// .strtab]; `entsize` and a string table without its last NUL let tests
// break it.
Blob elf(const std::vector<ElfSym>& syms, uint64_t entsize = 24, bool drop_last_nul = false) {
  // The table opens with a NUL so that offset 0 is the empty name, which is what an unnamed symbol
  // refers to.
  std::string strtab(1, '\0');
  std::vector<uint32_t> offs;
  for (const ElfSym& s : syms) {
    offs.push_back(s.name.empty() ? 0 : static_cast<uint32_t>(strtab.size()));
    if (!s.name.empty()) strtab += s.name + '\0';
  }
  // Leaves the last name running up to the very end of the table with no terminator.
  if (drop_last_nul) strtab.pop_back();
  // The extra entry is the null symbol that begins every ELF symbol table. For one symbol "f" the
  // table takes 48 bytes from 64, the strings 3 bytes from 112, and the section headers start at
  // 115, giving 307 bytes in total.
  uint64_t symoff = 64, symsize = 24 * (syms.size() + 1);
  uint64_t stroff = symoff + symsize;
  uint64_t shoff = stroff + strtab.size();
  Blob v(shoff + 3 * 64, 0);
  v[0] = 0x7F;
  v[1] = 'E';
  v[2] = 'L';
  v[3] = 'F';
  // Class 2 is 64-bit and data encoding 1 is little-endian, matching the put helpers.
  v[4] = 2;
  v[5] = 1;
  // Type 1 is a relocatable file. The next fields are the offset of the section headers, their
  // entry size of 64 and their count of 3.
  put16(&v, 16, 1);
  put64(&v, 40, shoff);
  put16(&v, 58, 64);
  put16(&v, 60, 3);
  for (size_t i = 0; i < syms.size(); i++) {
    uint64_t at = symoff + 24 * (i + 1);
    put32(&v, at, offs[i]);
    v[at + 4] = syms[i].info;
    put16(&v, at + 6, syms[i].shndx);
  }
  for (size_t i = 0; i < strtab.size(); i++) v[stroff + i] = static_cast<uint8_t>(strtab[i]);
  // Section 1 has type 2, a symbol table. Its link field, written at offset 40, names section 2 as
  // the source of its strings; the entry size at offset 56 is the value a test can falsify.
  put32(&v, shoff + 64 + 4, 2);
  put64(&v, shoff + 64 + 24, symoff);
  put64(&v, shoff + 64 + 32, symsize);
  put32(&v, shoff + 64 + 40, 2);
  put64(&v, shoff + 64 + 56, entsize);
  // Section 2 has type 3, a string table.
  put32(&v, shoff + 128 + 4, 3);
  put64(&v, shoff + 128 + 24, stroff);
  put64(&v, shoff + 128 + 32, strtab.size());
  return v;
}

struct MachSym {
  std::string name;
  // Bit 0x01 marks an external symbol, 0x0E one defined in a section and 0x10 a private external,
  // so 0x0F is a defined external and 0x1F the same with the private bit.
  uint8_t type;
};

// A 64-bit Mach-O file with an unrelated load command first, then one
// LC_SYMTAB per symbol list given (only the first may count).
Blob macho(const std::vector<std::vector<MachSym>>& tables, uint32_t filetype = 1) {
  uint64_t ncmds = 1 + tables.size();
  // Header 32, first command 16, then 24 per symbol table command: two tables put the first symbol
  // entries at 96.
  uint64_t at = 32 + 16 + 24 * tables.size();
  Blob v(at, 0);
  put32(&v, 0, 0xFEEDFACF);
  put32(&v, 12, filetype);
  put32(&v, 16, static_cast<uint32_t>(ncmds));
  put32(&v, 32, 0x26);
  // This command's size is 16, so a reader has to step over it by that field to reach the first
  // LC_SYMTAB at 48.
  put32(&v, 36, 16);
  for (size_t t = 0; t < tables.size(); t++) {
    std::string strtab(1, '\0');
    // Each table's entries and strings are appended at the current end, so the offsets are known
    // only now and the command space reserved above is filled in afterwards.
    uint64_t symoff = v.size();
    v.resize(symoff + 16 * tables[t].size());
    for (size_t i = 0; i < tables[t].size(); i++) {
      put32(&v, symoff + 16 * i, static_cast<uint32_t>(strtab.size()));
      v[symoff + 16 * i + 4] = tables[t][i].type;
      strtab += tables[t][i].name + '\0';
    }
    uint64_t stroff = v.size();
    v.insert(v.end(), strtab.begin(), strtab.end());
    uint64_t cmd = 48 + 24 * t;
    // Command 2 is LC_SYMTAB. After its size of 24 come the symbol offset, symbol count, string
    // offset and string size.
    put32(&v, cmd, 2);
    put32(&v, cmd + 4, 24);
    put32(&v, cmd + 8, static_cast<uint32_t>(symoff));
    put32(&v, cmd + 12, static_cast<uint32_t>(tables[t].size()));
    put32(&v, cmd + 16, static_cast<uint32_t>(stroff));
    put32(&v, cmd + 20, static_cast<uint32_t>(strtab.size()));
  }
  return v;
}

struct Built {
  ArError error;
  // Empty when measuring already failed, since nothing has been allocated by then.
  Blob file;
};

// Runs the two calls in their required order: ar_measure gives the sizes, then ar_write gets
// buffers of exactly those sizes. Most of the byte-level tests go through here.
Built write(ArchiveKind kind, const std::vector<ArchiveMember>& members) {
  ArchiveLayout l{};
  ArError e = image::ar_measure(kind, members.data(), members.size(), &l);
  if (e != ArError::None) return Built{e, {}};
  // The 0xEE fill makes a byte the writer skipped differ from an expected zero or space. The extra
  // scratch byte is not offered to the writer; it keeps the vector non-empty when the scratch size
  // is 0.
  Blob out(l.total_size, 0xEE), scratch(l.scratch_size + 1, 0xEE);
  // Starts at a wrong value so that the check below proves ar_write set it: the total on success,
  // 0 on failure.
  uint64_t size = 99;
  e = image::ar_write(kind, members.data(), members.size(), mem::MutBytes{scratch.data(), l.scratch_size},
                      mem::MutBytes{out.data(), out.size()}, &size);
  EXPECT_EQ(size, e == ArError::None ? l.total_size : 0);
  return Built{e, out};
}

// The symbol names a member lists, in order.
std::vector<std::string> listed(ArchiveKind kind, const Blob& data, ArError* error) {
  std::vector<std::string> names;
  image::MemberSymbols c{};
  *error = image::member_symbols_open(kind, b(data), &c);
  if (*error != ArError::None) return names;
  mem::Bytes n{};
  while (image::member_symbols_next(b(data), &c, &n)) names.push_back(text(n.ptr, n.len));
  // The iterator returns false both at the end and at a name it cannot read; bad_name tells the
  // two apart.
  if (c.bad_name) *error = ArError::TablesOutside;
  return names;
}

// Builds the 60-byte header to expect: name at 0, date at 16, owner at 28, group at 34, mode at
// 40, size at 48 and the two end bytes at 58, padded with spaces. The name has 16 columns, so
// callers pass a "/N" reference for longer ones.
std::string header(const std::string& name, uint64_t size) {
  std::string h(60, ' ');
  h.replace(0, name.size(), name);
  h[16] = '0';
  h[28] = '0';
  h[34] = '0';
  h.replace(40, 3, "644");
  std::string s = std::to_string(size);
  h.replace(48, s.size(), s);
  h[58] = '`';
  h[59] = '\n';
  return h;
}

TEST(Archive, OneCoffMemberWithoutSymbolsIsByteExact) {
  Blob obj = coff({});
  // A bare COFF header stretched to 100 bytes. It has no symbols, and the filler makes it easy to
  // see that the data is copied unchanged.
  obj.resize(100, 0x5A);
  Built r = write(ArchiveKind::Gnu, {{b("a.o"), b(obj)}});
  ASSERT_EQ(r.error, ArError::None);
  // 8 for the magic, 60 + 4 for the index and 60 + 100 for the member. The index is present even
  // without symbols and then holds just a zero count.
  ASSERT_EQ(r.file.size(), 232u);
  std::string want = "!<arch>\n" + header("/", 4) + std::string(4, '\0') + header("a.o/", 100);
  EXPECT_EQ(text(r.file.data(), 132), want);
  EXPECT_EQ(Blob(r.file.begin() + 132, r.file.end()), obj);
}

TEST(Archive, LongNamesAndOddPadding) {
  Blob odd = coff({});
  odd.resize(21, 1);
  Blob even = coff({});
  // These lengths straddle the limit: 15 characters and the closing slash fill the 16-byte name
  // field, while 16 characters no longer fit and move to the "//" member.
  std::string n15 = "fifteen_chars.o", n16 = "sixteen_chars.oo", n20 = "twenty_characters.oo";
  Built r = write(ArchiveKind::Gnu, {{b(n15), b(odd)}, {b(n16), b(even)}, {b(n20), b(odd)}});
  ASSERT_EQ(r.error, ArError::None);
  // The 8 magic bytes, then the empty index with its 60-byte header and 4-byte count.
  uint64_t longs = 8 + 64;
  std::string names = n16 + "/\n" + n20 + "/\n";
  EXPECT_EQ(text(r.file.data() + longs, 60 + names.size()), header("//", names.size()) + names);
  uint64_t m1 = longs + 60 + names.size();
  EXPECT_EQ(text(r.file.data() + m1, 60), header(n15 + "/", 21));
  // 21 data bytes, then the pad byte that the size does not count.
  EXPECT_EQ(r.file[m1 + 60 + 21], '\n');
  // The step includes the pad byte, 60 + 21 + 1, because headers start at even offsets.
  uint64_t m2 = m1 + 60 + 22;
  EXPECT_EQ(text(r.file.data() + m2, 60), header("/0", 20));
  uint64_t m3 = m2 + 80;
  // A long name is referred to by its byte offset in the names member: the first entry takes 16
  // characters plus slash and newline, so the second is at "/18".
  EXPECT_EQ(text(r.file.data() + m3, 60), header("/" + std::to_string(n16.size() + 2), 21));
  EXPECT_EQ(r.file.size(), m3 + 60 + 22);
}

TEST(Archive, WindowsLongNamesEndWithNul) {
  Blob obj = coff({});
  std::string n16 = "sixteen_chars.oo", n20 = "twenty_characters.oo";
  Built r = write(ArchiveKind::Windows, {{b(n16), b(obj)}, {b(n20), b(obj)}});
  ASSERT_EQ(r.error, ArError::None);
  // No symbols: the first index holds its count, the second the member
  // count, two offsets and the symbol count.
  uint64_t longs = 8 + 64 + 76;
  // Here each name ends in a single NUL instead of slash and newline, so the second starts at 17
  // rather than 18.
  std::string names = n16 + '\0' + n20 + '\0';
  EXPECT_EQ(text(r.file.data() + longs, 60 + names.size()), header("//", names.size()) + names);
  uint64_t m1 = longs + 60 + names.size() + (names.size() & 1);
  EXPECT_EQ(text(r.file.data() + m1, 60), header("/0", 20));
  EXPECT_EQ(text(r.file.data() + m1 + 80, 60), header("/" + std::to_string(n16.size() + 1), 20));
}

TEST(Archive, WindowsIndexMembersListAndSortSymbols) {
  // The members are given as b.obj and then a.obj, and zeta comes before alpha, so neither order
  // is sorted to begin with and a missing or misplaced sort shows.
  Blob bobj = coff({{"zeta", 1, 2, 0}, {"alpha", 1, 2, 0}});
  Blob aobj = coff({{"alpha", 1, 2, 0}});
  Built r = write(ArchiveKind::Windows, {{b("b.obj"), b(bobj)}, {b("a.obj"), b(aobj)}});
  ASSERT_EQ(r.error, ArError::None);
  const Blob& f = r.file;
  // First linker member: 3 symbols in member order, big-endian offsets.
  uint64_t first = 8 + 60;
  // A count, three 4-byte offsets and 17 bytes of names make 33, which is odd, so one pad byte
  // follows before the next header.
  uint64_t first_size = 4 + 12 + 17;
  uint64_t second = first + first_size + 1 + 60;
  // Two counts take 8 bytes, two member offsets 8, three 16-bit member numbers 6 and the names 17.
  // That is 39, again followed by a pad byte.
  uint64_t second_size = 8 + 8 + 6 + 17;
  uint64_t mb = second + second_size + 1;
  // With a 60-byte bobj the headers land at 202 for b.obj and 322 for a.obj. The index offsets
  // point at these headers, not at the member data.
  uint64_t ma = mb + 60 + bobj.size();
  EXPECT_EQ(text(f.data() + 8, 60), header("/", first_size));
  EXPECT_EQ(be32(f, first), 3u);
  EXPECT_EQ(be32(f, first + 4), mb);
  EXPECT_EQ(be32(f, first + 8), mb);
  EXPECT_EQ(be32(f, first + 12), ma);
  // The explicit length keeps the embedded NULs, which would otherwise end the expected string
  // after "zeta".
  EXPECT_EQ(text(f.data() + first + 16, 17), std::string("zeta\0alpha\0alpha\0", 17));
  EXPECT_EQ(f[first + first_size], '\n');
  // Second linker member: member offsets, then the symbols by name.
  EXPECT_EQ(text(f.data() + second - 60, 60), header("/", second_size));
  EXPECT_EQ(le32(f, second), 2u);
  EXPECT_EQ(le32(f, second + 4), mb);
  EXPECT_EQ(le32(f, second + 8), ma);
  EXPECT_EQ(le32(f, second + 12), 3u);
  // Member numbers are 16-bit and count from 1, parallel to the sorted names below: alpha from
  // member 1, alpha from member 2, zeta from member 1.
  EXPECT_EQ(text(f.data() + second + 16, 6), std::string("\1\0\2\0\1\0", 6));
  EXPECT_EQ(text(f.data() + second + 22, 17), std::string("alpha\0alpha\0zeta\0", 17));
  EXPECT_EQ(text(f.data() + mb, 60), header("b.obj/", bobj.size()));
  EXPECT_EQ(text(f.data() + ma, 60), header("a.obj/", aobj.size()));
}

TEST(Archive, WindowsSortIsStableAndPutsPrefixesFirst) {
  // Enough symbols for several merge widths; equal names stay in member order.
  std::vector<std::string> names = {"m", "ab", "a", "abc", "z", "a", "b", "ab", "mm"};
  std::vector<Blob> objs;
  for (const std::string& n : names) objs.push_back(coff({{n, 1, 2, 0}}));
  std::vector<ArchiveMember> members;
  std::vector<std::string> member_names;
  // The names are completed before the next loop takes views of them. Doing both in one loop would
  // let a reallocation move short strings and leave earlier views dangling.
  for (size_t i = 0; i < names.size(); i++) member_names.push_back("m" + std::to_string(i) + ".obj");
  for (size_t i = 0; i < names.size(); i++) members.push_back({b(member_names[i]), b(objs[i])});
  Built r = write(ArchiveKind::Windows, members);
  ASSERT_EQ(r.error, ArError::None);
  uint64_t n = names.size();
  uint64_t name_bytes = 0;
  for (const std::string& s : names) name_bytes += s.size() + 1;
  uint64_t first_size = 4 + 4 * n + name_bytes;
  uint64_t second = 8 + 60 + first_size + (first_size & 1) + 60;
  // Each number is the 1-based position in names. "a" occurs at 3 and 6 and must keep that order,
  // and "a" sorts before "ab", which sorts before "abc".
  std::vector<std::pair<std::string, uint16_t>> want = {{"a", 3}, {"a", 6}, {"ab", 2}, {"ab", 8}, {"abc", 4},
                                                        {"b", 7}, {"m", 1}, {"mm", 9}, {"z", 5}};
  // Skips the member count, nine 4-byte offsets and the symbol count, 44 bytes in all. The nine
  // 2-byte numbers follow, and the names start right after them.
  uint64_t nums = second + 8 + 4 * n;
  uint64_t at = nums + 2 * n;
  for (size_t k = 0; k < n; k++) {
    EXPECT_EQ(r.file[nums + 2 * k] | (r.file[nums + 2 * k + 1] << 8), want[k].second) << k;
    // Built from a bare pointer, so it stops at the NUL; its length then leads to the next name.
    std::string got(reinterpret_cast<const char*>(r.file.data() + at));
    EXPECT_EQ(got, want[k].first) << k;
    at += got.size() + 1;
  }
}

TEST(Archive, MemberChecksAndTheirOrder) {
  Blob ok = coff({});
  // Has the ELF magic but ends after five bytes, so it is taken for ELF and then refused for its
  // tables rather than as an unknown format.
  Blob bad_elf = {0x7F, 'E', 'L', 'F', 1};
  // Twenty bytes, as long as a COFF header, so it is refused for its content and not for its
  // length.
  Blob text_file = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', ' ', 'a', 'g', 'a', 'i', 'n', '!', '!', '!'};
  Blob mach = macho({{{"_f", 0x0F}}});
  Blob small_elf = elf({{"f", 0x12, 1}});
  struct Case {
    const char* what;
    ArchiveKind kind;
    std::vector<ArchiveMember> members;
    ArError want;
  };
  // Some rows fix the order of checks. On Windows the broken ELF gives NotCoff, so the format is
  // judged before the tables. In the two-member row the second member has both an empty name and
  // bad content, and the name error wins.
  std::vector<Case> cases = {
      {"no member", ArchiveKind::Gnu, {}, ArError::NoMember},
      {"empty name", ArchiveKind::Gnu, {{b(""), b(ok)}}, ArError::EmptyName},
      {"slash", ArchiveKind::Gnu, {{b("a/b.o"), b(ok)}}, ArError::BadName},
      {"control byte", ArchiveKind::Gnu, {{b("a\tb.o"), b(ok)}}, ArError::BadName},
      {"byte 0x7F", ArchiveKind::Gnu, {{b("a\x7F.o"), b(ok)}}, ArError::BadName},
      {"not an object", ArchiveKind::Gnu, {{b("t.o"), b(text_file)}}, ArError::NotAnObject},
      {"short COFF", ArchiveKind::Gnu, {{b("t.o"), b(Blob{0x64, 0x86})}}, ArError::NotAnObject},
      {"bad ELF", ArchiveKind::Gnu, {{b("e.o"), b(bad_elf)}}, ArError::TablesOutside},
      {"bad ELF on Windows", ArchiveKind::Windows, {{b("e.o"), b(bad_elf)}}, ArError::NotCoff},
      {"Mach-O on Windows", ArchiveKind::Windows, {{b("m.o"), b(mach)}}, ArError::NotCoff},
      {"first failing member decides", ArchiveKind::Gnu, {{b("a.o"), b(ok)}, {b(""), b(text_file)}},
       ArError::EmptyName},
      {"mixed formats in GNU", ArchiveKind::Gnu,
       {{b("c.o"), b(ok)}, {b("e.o"), b(small_elf)}, {b("m.o"), b(mach)}}, ArError::None},
  };
  for (const Case& c : cases) {
    ArchiveLayout l{};
    EXPECT_EQ(image::ar_measure(c.kind, c.members.data(), c.members.size(), &l), c.want) << c.what;
  }
}

TEST(Archive, SymbolListingByFormat) {
  struct Case {
    const char* what;
    Blob data;
    ArError error;
    std::vector<std::string> names;
  };
  // The formats differ on purpose: an absolute symbol is listed for ELF but not for COFF. "static"
  // has an auxiliary record, so a reader that did not skip it would take the zeroed bytes for the
  // next symbol.
  std::vector<Case> cases = {
      {"COFF: external defined only, aux records skipped",
       coff({{"undef", 0, 2, 0},
             {"absolute", -1, 2, 0},
             {"debug", -2, 2, 0},
             {"static", 1, 3, 1},
             {"eight_ch", 1, 2, 1},
             {"a_much_longer_name", 2, 2, 0}}),
       ArError::None,
       {"eight_ch", "a_much_longer_name"}},
      {"COFF i386 and arm64 machines", coff({{"f", 1, 2, 0}}, 0x14C), ArError::None, {"f"}},
      {"COFF unknown machine", coff({{"f", 1, 2, 0}}, 0x1234), ArError::NotAnObject, {}},
      {"ELF: global and weak, ABS and COMMON too",
       elf({{"global", 0x12, 1}, {"weak", 0x22, 3}, {"abs", 0x10, 0xFFF1}, {"common", 0x11, 0xFFF2},
            {"local", 0x02, 1}, {"undef", 0x10, 0}, {"", 0x12, 1}}),
       ArError::None,
       {"global", "weak", "abs", "common"}},
      {"ELF entsize not 24", elf({{"f", 0x12, 1}}, 16), ArError::TablesOutside, {}},
      {"ELF name without NUL", elf({{"f", 0x12, 1}}, 24, true), ArError::TablesOutside, {}},
      {"Mach-O: defined externals, private-external bit ignored, first LC_SYMTAB only",
       macho({{{"_ext", 0x0F}, {"_pext", 0x1F}, {"_undef", 0x01}, {"_local", 0x0E}}, {{"_second", 0x0F}}}, 6),
       ArError::None,
       {"_ext", "_pext"}},
      {"Mach-O without LC_SYMTAB", macho({}), ArError::None, {}},
  };
  for (const Case& c : cases) {
    ArError e = ArError::None;
    std::vector<std::string> got = listed(ArchiveKind::Gnu, c.data, &e);
    EXPECT_EQ(e, c.error) << c.what;
    // Names are compared only on success, since a failing listing may already have collected some.
    if (c.error == ArError::None) {
      EXPECT_EQ(got, c.names) << c.what;
    }
  }
  // A COFF long name pointing into the size field's end or past the table.
  Blob broken = coff({{"a_long_name_here", 1, 2, 0}});
  // Overwrites the string offset in the first record, which starts at 20. The string table is just
  // 21 bytes long, so 1000 lies far outside it.
  put32(&broken, 20 + 4, 1000);
  ArError e = ArError::None;
  listed(ArchiveKind::Gnu, broken, &e);
  EXPECT_EQ(e, ArError::TablesOutside);
  ArchiveLayout l{};
  ArchiveMember m{b("x.obj"), b(broken)};
  // Measuring reports the same error, so a bad symbol name is caught before output is allocated.
  EXPECT_EQ(image::ar_measure(ArchiveKind::Gnu, &m, 1, &l), ArError::TablesOutside);
}

TEST(Archive, WindowsMemberLimitAndBufferChecks) {
  Blob obj = coff({});
  // 65535 is the largest number the 16-bit, 1-based member numbers of the Windows index can hold.
  // The repeated entry also shows that equal member names are accepted.
  std::vector<ArchiveMember> members(65535, ArchiveMember{b("m.obj"), b(obj)});
  ArchiveLayout l{};
  EXPECT_EQ(image::ar_measure(ArchiveKind::Windows, members.data(), members.size(), &l), ArError::None);
  members.push_back(members[0]);
  EXPECT_EQ(image::ar_measure(ArchiveKind::Windows, members.data(), members.size(), &l), ArError::TooManyMembers);
  // The GNU index refers to members by offset and carries no member numbers, so this limit does
  // not apply there.
  EXPECT_EQ(image::ar_measure(ArchiveKind::Gnu, members.data(), members.size(), &l), ArError::None);

  Blob sym = coff({{"f", 1, 2, 0}, {"g", 1, 2, 0}});
  ArchiveMember one{b("s.obj"), b(sym)};
  ASSERT_EQ(image::ar_measure(ArchiveKind::Windows, &one, 1, &l), ArError::None);
  // Pins the scratch need for one member with two symbols; the calls below offer 39 and then 40
  // bytes to test the boundary.
  EXPECT_EQ(l.scratch_size, 40u);
  Blob out(l.total_size), scratch(l.scratch_size);
  uint64_t size = 7;
  EXPECT_EQ(image::ar_write(ArchiveKind::Windows, &one, 1, mem::MutBytes{scratch.data(), 39},
                            mem::MutBytes{out.data(), out.size()}, &size),
            ArError::ScratchTooSmall);
  // The failing call must replace the earlier 7 with 0, so a caller cannot mistake an old size for
  // a result.
  EXPECT_EQ(size, 0u);
  // Scratch is now exactly enough and the output one byte short, which isolates the second size
  // check.
  EXPECT_EQ(image::ar_write(ArchiveKind::Windows, &one, 1, mem::MutBytes{scratch.data(), 40},
                            mem::MutBytes{out.data(), out.size() - 1}, &size),
            ArError::OutputTooSmall);
  EXPECT_EQ(image::ar_write(ArchiveKind::Windows, &one, 1, mem::MutBytes{scratch.data(), 40},
                            mem::MutBytes{out.data(), out.size()}, &size),
            ArError::None);
  EXPECT_EQ(size, l.total_size);
}

TEST(Archive, NamesAndStems) {
  struct KindCase {
    const char* name;
    bool ok;
    ArchiveKind kind;
  };
  for (const KindCase& c : std::vector<KindCase>{{"x.a", true, ArchiveKind::Gnu},
                                                 {"x.A", true, ArchiveKind::Gnu},
                                                 {"X.LIB", true, ArchiveKind::Windows},
                                                 {"dir/m.lib", true, ArchiveKind::Windows},
                                                 {".a", false, ArchiveKind::Gnu},
                                                 {".lib", false, ArchiveKind::Gnu},
                                                 {"x.ar", false, ArchiveKind::Gnu},
                                                 {"x.a.txt", false, ArchiveKind::Gnu}}) {
    // Starts as Windows so that each Gnu expectation proves a write. The refused names expect Gnu
    // too, so the function sets the kind even when it returns false.
    ArchiveKind k = ArchiveKind::Windows;
    EXPECT_EQ(image::archive_kind(b(c.name), &k), c.ok) << c.name;
    EXPECT_EQ(k, c.kind) << c.name;
  }
  // Only the last extension is dropped, after cutting the directory at either kind of slash. A
  // leading dot does not start an extension, so ".a" stays whole, and a dot in a directory name is
  // ignored.
  for (auto [path, stem] : std::vector<std::pair<std::string, std::string>>{{"dir/lib.core.obj", "lib.core"},
                                                                           {"out\\.a", ".a"},
                                                                           {".hidden", ".hidden"},
                                                                           {"a.b.c", "a.b"},
                                                                           {"noext", "noext"},
                                                                           {"d.x/plain", "plain"}}) {
    mem::Bytes s = image::file_stem(b(path));
    EXPECT_EQ(text(s.ptr, s.len), stem) << path;
  }
  // Pins the length of one message and requires that None has no text.
  EXPECT_EQ(image::ar_error_text(ArError::NotCoff).len, 50u);
  EXPECT_EQ(image::ar_error_text(ArError::None).len, 0u);
}

// A file that cannot be opened gives an empty blob, not an error.
Blob read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Blob(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void save(const std::string& path, const Blob& data) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a tool is started on it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

// The archive map as llvm-nm prints it: the lines after "Archive map" up
// to the first blank line.
std::string armap(const std::string& path) {
  int s = 0;
  std::string out = run_merged("llvm-nm --print-armap " + path, &s);
  size_t start = out.find("Archive map\n");
  // On failure the tool's output is returned in place of a map, so the failed expectation shows
  // what went wrong.
  if (s != 0 || start == std::string::npos) return "llvm-nm failed: " + out;
  size_t end = out.find("\n\n", start);
  return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(Archive, RealObjectsReadBackByLlvmToolsAndLinked) {
  if (!have_tool("gcc") || !have_tool("clang") || !have_tool("llvm-ar") || !have_tool("llvm-nm")) GTEST_SKIP() << "tools missing";
  test_support::TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string d = dir.path();
  // The static function is there as a symbol that must stay out of the index; the comparison with
  // llvm-ar's map below would reveal it.
  dir.write("one.c", "int shared_counter = 3;\nint add_one(int x) { return x + 1; }\nstatic int hidden(void) { return 0; }\n");
  // Too long for the 16-byte name field, so this member exercises the long names table in both
  // archive kinds.
  dir.write("a_rather_long_member_name.c", "int add_one(int);\nint twice_plus(int x) { return 2 * add_one(x); }\n");
  dir.write("main.c", "int twice_plus(int);\nint main(void) { return twice_plus(20) == 42 ? 0 : 1; }\n");
  int s = 0;
  std::string log = run_merged("cd " + d + " && gcc -c one.c a_rather_long_member_name.c main.c && " +
                                    "clang --target=x86_64-pc-windows-msvc -c one.c -o one.obj && " +
                                    "clang --target=x86_64-pc-windows-msvc -c a_rather_long_member_name.c -o " +
                                    "a_rather_long_member_name.obj",
                                &s);
  ASSERT_EQ(s, 0) << log;

  Blob one = read_all(d + "/one.o"), two = read_all(d + "/a_rather_long_member_name.o");
  Built gnu = write(ArchiveKind::Gnu, {{b("one.o"), b(one)}, {b("a_rather_long_member_name.o"), b(two)}});
  ASSERT_EQ(gnu.error, ArError::None);
  save(d + "/ours.a", gnu.file);
  std::string listing = run_merged("llvm-ar t " + d + "/ours.a", &s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(listing, "one.o\na_rather_long_member_name.o\n");
  log = run_merged("cd " + d + " && llvm-ar rcs --format=gnu theirs.a one.o a_rather_long_member_name.o", &s);
  ASSERT_EQ(s, 0) << log;
  // Compares which symbol maps to which member, not the file bytes.
  EXPECT_EQ(armap(d + "/ours.a"), armap(d + "/theirs.a"));
  EXPECT_NE(armap(d + "/ours.a").find("add_one in one.o"), std::string::npos);
  // A linker picks the members by the index: main needs twice_plus, which
  // needs add_one.
  log = run_merged("cd " + d + " && gcc main.o ours.a -o linked && ./linked", &s);
  EXPECT_EQ(s, 0) << log;

  Blob wone = read_all(d + "/one.obj"), wtwo = read_all(d + "/a_rather_long_member_name.obj");
  Built win = write(ArchiveKind::Windows, {{b("one.obj"), b(wone)}, {b("a_rather_long_member_name.obj"), b(wtwo)}});
  ASSERT_EQ(win.error, ArError::None);
  save(d + "/ours.lib", win.file);
  // llvm-lib and lld-link are optional: without the first, llvm-ar lists the archive, and without
  // the second the link step is left out.
  if (have_tool("llvm-lib")) {
    listing = run_merged("llvm-lib /list " + d + "/ours.lib", &s);
  } else {
    listing = run_merged("llvm-ar t " + d + "/ours.lib", &s);
  }
  EXPECT_EQ(s, 0);
  EXPECT_EQ(listing, "one.obj\na_rather_long_member_name.obj\n");
  EXPECT_NE(armap(d + "/ours.lib").find("twice_plus in a_rather_long_member_name.obj"), std::string::npos)
      << armap(d + "/ours.lib");
  if (have_tool("lld-link")) {
    dir.write("entry.c", "int twice_plus(int);\nint entry(void) { return twice_plus(1); }\n");
    // With no default libraries and its own entry point the link needs no Windows SDK, so
    // twice_plus and add_one have to come from ours.lib. The program is linked but not run.
    log = run_merged("cd " + d + " && clang --target=x86_64-pc-windows-msvc -c entry.c -o entry.obj && " +
                          "lld-link /nodefaultlib /entry:entry /subsystem:console /out:e.exe entry.obj ours.lib",
                      &s);
    EXPECT_EQ(s, 0) << log;
  }
}

}  // namespace
}  // namespace image_ar_test
