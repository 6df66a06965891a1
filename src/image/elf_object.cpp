/*
 * Turns code, read-only data, a symbol list and a relocation list into the bytes of an ELF64
 * relocatable object for x86-64, AArch64 or RISC-V. elfobj_layout checks the symbols, then the
 * relocations, and computes each offset and count without touching the output. elfobj_write runs
 * that same layout itself, zero-fills the buffer and places each part at the offset the layout
 * gave it. The two must agree on section order, symbol order and label name lengths, because
 * neither checks the other. The relocation and error tables come from .def files expanded inside
 * the switches.
 */
#include "image/elf_object.h"

#include "image/name_set.h"

namespace image {

namespace {

inline constexpr uint64_t kFourGiB = uint64_t{1} << 32;
inline constexpr uint64_t kHeaderBytes = 64;
inline constexpr uint64_t kSectionHeaderBytes = 64;
inline constexpr uint64_t kSymbolBytes = 24;
inline constexpr uint64_t kRelaBytes = 24;

// The section names, in a fixed order that differs from the section
// headers'; the offsets below index into it.
inline constexpr char kShstrtab[] = "\0.text\0.rodata\0.rela.text\0.note.GNU-stack\0.symtab\0.strtab\0.shstrtab";
inline constexpr uint64_t kShstrtabBytes = sizeof kShstrtab;
// The size counts the literal's own final NUL, which ends ".shstrtab". Changing a name shifts the
// offsets after it: .rodata is at 7 because the leading NUL takes 1 byte and ".text" with its NUL
// takes 6.
static_assert(kShstrtabBytes == 68);
inline constexpr uint32_t kNameText = 1;
inline constexpr uint32_t kNameRodata = 7;
inline constexpr uint32_t kNameRela = 15;
inline constexpr uint32_t kNameNote = 26;
inline constexpr uint32_t kNameSymtab = 42;
inline constexpr uint32_t kNameStrtab = 50;
inline constexpr uint32_t kNameShstrtab = 58;

inline constexpr char kLabelPrefix[] = ".Lpcrel_hi";
inline constexpr uint64_t kLabelPrefixBytes = sizeof kLabelPrefix - 1;

// Section types and flags.
inline constexpr uint32_t kShtProgbits = 1;
inline constexpr uint32_t kShtSymtab = 2;
inline constexpr uint32_t kShtStrtab = 3;
inline constexpr uint32_t kShtRela = 4;
inline constexpr uint64_t kShfAlloc = 2;
inline constexpr uint64_t kShfExecinstr = 4;
inline constexpr uint64_t kShfInfoLink = 0x40;

// Symbol info bytes: local section, local no type, global function, global
// no type.
inline constexpr uint8_t kSymSection = 0x03;
inline constexpr uint8_t kSymLocal = 0x00;
inline constexpr uint8_t kSymGlobalFunc = 0x12;
inline constexpr uint8_t kSymGlobal = 0x10;

// Rounds up by division, so `a` need not be a power of two but must not be 0. For 67 and 8: 74 / 8
// = 9, times 8 gives 72; a multiple stays as it is.
uint64_t align_up(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// Zero counts as one digit, so label 0 gets a printable number.
uint32_t decimal_digits(uint64_t v) {
  uint32_t n = 1;
  while (v >= 10) {
    v /= 10;
    n++;
  }
  return n;
}

struct Machine {
  uint16_t e_machine;
  uint32_t e_flags;
};

Machine machine_fields(ElfObjMachine m) {
  switch (m) {
    case ElfObjMachine::X64:
      return {62, 0};
    case ElfObjMachine::Arm64:
      return {183, 0};
    case ElfObjMachine::Riscv64:
      return {243, 4};
  }
  return {0, 0};
}

// The pairwise form of the name test: used only when the name set cannot
// get its memory, so that the answer never depends on memory.
bool named_earlier(ElfObjSymbols symbols, uint64_t i) {
  // Looks only at entries before i, so the later of two equal names is the one reported, at
  // quadratic cost.
  for (uint64_t j = 0; j < i; j++) {
    if (mem::eq(symbols[j].name, symbols[i].name)) return true;
  }
  return false;
}

// Each symbol's tests in order; the first failing symbol's first failing
// test is the answer.
ElfObjError check_each_symbol(uint64_t code_size, ElfObjSymbols symbols, NameSet* names, bool hashed,
                              uint64_t* name_bytes) {
  for (uint64_t i = 0; i < symbols.len; i++) {
    const ElfObjSymbol& s = symbols[i];
    if (s.name.len == 0) return ElfObjError::EmptyName;
    for (uint64_t k = 0; k < s.name.len; k++) {
      if (s.name.ptr[k] == 0) return ElfObjError::NulInName;
    }
    // Testing the value first keeps the subtraction from wrapping. With 100 bytes of code, value
    // 90 and size 10 pass and size 11 fails; value 100 fails even with size 0. Undefined symbols
    // skip the test.
    if (s.defined && (s.value >= code_size || s.size > code_size - s.value)) return ElfObjError::SymbolOutsideCode;
    if (hashed ? name_set_seen(names, s.name) : named_earlier(symbols, i)) return ElfObjError::DuplicateName;
    *name_bytes += s.name.len + 1;
  }
  return ElfObjError::None;
}

// Wraps the loop so that its many early returns all pass through one release of the set. A failed
// init is not an error; it only selects the pairwise test.
ElfObjError check_symbols(uint64_t code_size, ElfObjSymbols symbols, uint64_t* name_bytes) {
  NameSet names{};
  bool hashed = name_set_init(&names, symbols.len);
  ElfObjError e = check_each_symbol(code_size, symbols, &names, hashed, name_bytes);
  name_set_release(&names);
  return e;
}

// Works in two passes because a label reference may stand before the relocation that creates its
// label, so label numbers can be judged only once the count in *labels is final.
ElfObjError check_relocs(ElfObjMachine machine, uint64_t code_size, uint64_t rodata_size, uint64_t symbol_count,
                         ElfObjRelocs relocs, uint64_t* labels) {
  uint64_t previous = 0;
  for (uint64_t i = 0; i < relocs.len; i++) {
    const ElfObjReloc& r = relocs[i];
    if (elfobj_reloc_type(machine, r.kind) == 0) return ElfObjError::KindNotOnMachine;
    uint32_t width = elfobj_reloc_width(r.kind);
    // The first half guards the subtraction. With 8 bytes of code and a 4-byte field, offset 4
    // passes and offset 5 fails.
    if (r.offset > code_size || code_size - r.offset < width) return ElfObjError::RelocOutsideCode;
    // Equal offsets are allowed, so several relocations may apply to one place.
    if (i > 0 && r.offset < previous) return ElfObjError::RelocsNotSorted;
    previous = r.offset;
    switch (r.target_kind) {
      case ElfObjTarget::Rodata:
        if (rodata_size == 0) return ElfObjError::NoRodata;
        break;
      case ElfObjTarget::Symbol:
        if (r.target >= symbol_count) return ElfObjError::NoSuchSymbol;
        break;
      case ElfObjTarget::Label:
        break;
    }
    if (r.kind == ElfObjRelocKind::PcrelHi20) ++*labels;
  }
  for (uint64_t i = 0; i < relocs.len; i++) {
    if (relocs[i].target_kind == ElfObjTarget::Label && relocs[i].target >= *labels) return ElfObjError::NoSuchLabel;
  }
  return ElfObjError::None;
}

// Writes the low byte first whatever the host's byte order: 0x1234 becomes 34 12. The wider forms
// do the same.
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct SectionHeader {
  uint32_t name;
  uint32_t type;
  uint64_t flags;
  uint64_t offset;
  uint64_t size;
  uint32_t link;
  uint32_t info;
  uint64_t align;
  uint64_t entsize;
};

void write_section_header(uint8_t* p, const SectionHeader& h) {
  put32(p, h.name);
  put32(p + 4, h.type);
  put64(p + 8, h.flags);
  // sh_addr stays 0: nothing in a relocatable object has an address yet.
  put64(p + 24, h.offset);
  put64(p + 32, h.size);
  put32(p + 40, h.link);
  put32(p + 44, h.info);
  put64(p + 48, h.align);
  put64(p + 56, h.entsize);
}

// Fills one 24-byte entry. Section 0 marks the symbol undefined, and the zero byte after the info
// gives default visibility.
void write_symbol(uint8_t* p, uint32_t name, uint8_t info, uint16_t section, uint64_t value, uint64_t size) {
  put32(p, name);
  p[4] = info;
  p[5] = 0;
  put16(p + 6, section);
  put64(p + 8, value);
  put64(p + 16, size);
}

// Writes only the nonzero fields. The entry point, the program header fields and the rest of the
// identification bytes rely on the caller having zeroed the buffer.
void write_elf_header(uint8_t* p, ElfObjMachine machine, const ElfObjLayout& l) {
  static constexpr uint8_t kIdent[8] = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
  for (int i = 0; i < 8; i++) p[i] = kIdent[i];
  Machine m = machine_fields(machine);
  // ET_REL.
  put16(p + 16, 1);
  put16(p + 18, m.e_machine);
  put32(p + 20, 1);
  put64(p + 40, l.shdr_offset);
  put32(p + 48, m.e_flags);
  put16(p + 52, static_cast<uint16_t>(kHeaderBytes));
  put16(p + 58, static_cast<uint16_t>(kSectionHeaderBytes));
  put16(p + 60, static_cast<uint16_t>(l.section_count));
  // The section name table must therefore stay the last section.
  put16(p + 62, static_cast<uint16_t>(l.section_count - 1));
}

// Appends a name and its NUL to the string table at *at.
void put_name(uint8_t* strtab, uint64_t* at, mem::Bytes name) {
  // Only the name is copied; its NUL is the zero already in the buffer, and the position then
  // moves past it.
  mem::copy(mem::MutBytes{strtab + *at, name.len}, name);
  *at += name.len + 1;
}

}  // namespace

// Each table row expands to a case with one number per machine. check_relocs relies on 0 to refuse
// a kind the machine lacks, so a supported kind needs a nonzero number.
uint32_t elfobj_reloc_type(ElfObjMachine machine, ElfObjRelocKind kind) {
  switch (kind) {
#define ELFOBJ_RELOC(name, number, x64, arm64, riscv, width) \
  case ElfObjRelocKind::name:                                \
    switch (machine) {                                       \
      case ElfObjMachine::X64:                               \
        return x64;                                          \
      case ElfObjMachine::Arm64:                             \
        return arm64;                                        \
      case ElfObjMachine::Riscv64:                           \
        return riscv;                                        \
    }                                                        \
    return 0;
#include "image/elf_object_relocs.def"
#undef ELFOBJ_RELOC
  }
  return 0;
}

uint32_t elfobj_reloc_width(ElfObjRelocKind kind) {
  switch (kind) {
#define ELFOBJ_RELOC(name, number, x64, arm64, riscv, width) \
  case ElfObjRelocKind::name:                                \
    return width;
#include "image/elf_object_relocs.def"
#undef ELFOBJ_RELOC
  }
  return 0;
}

mem::Bytes elfobj_error_text(ElfObjError e) {
  switch (e) {
    case ElfObjError::None:
      return mem::Bytes{nullptr, 0};
#define ELFOBJ_ERROR(name, code, text) \
  case ElfObjError::name:              \
    return mem::lit(text);
#include "image/elf_object_errors.def"
#undef ELFOBJ_ERROR
  }
  return mem::Bytes{nullptr, 0};
}

ElfObjError elfobj_layout(ElfObjMachine machine, mem::Bytes code, mem::Bytes rodata, ElfObjSymbols symbols,
                          ElfObjRelocs relocs, ElfObjLayout* layout) {
  *layout = ElfObjLayout{};
  if (code.len == 0) return ElfObjError::NoCode;
  if (code.len >= kFourGiB) return ElfObjError::CodeTooLarge;
  if (rodata.len >= kFourGiB) return ElfObjError::RodataTooLarge;
  uint64_t name_bytes = 0;
  ElfObjError e = check_symbols(code.len, symbols, &name_bytes);
  if (e != ElfObjError::None) return e;
  uint64_t labels = 0;
  e = check_relocs(machine, code.len, rodata.len, symbols.len, relocs, &labels);
  if (e != ElfObjError::None) return e;

  // Built in a local and copied out only on success, so a caller sees an all-zero layout after any
  // error.
  ElfObjLayout l{};
  // Serves as both a flag and a shift: read-only data adds one section and one section symbol,
  // moving later indices up by one.
  uint64_t r = rodata.len != 0 ? 1 : 0;
  l.label_count = labels;
  l.text_offset = kHeaderBytes;
  uint64_t end = kHeaderBytes + code.len;
  if (r) {
    l.rodata_offset = align_up(end, 16);
    end = l.rodata_offset + rodata.len;
  }
  // The note is empty, so it takes no space and `end` does not move.
  l.note_offset = end;
  if (relocs.len != 0) {
    l.rela_offset = align_up(end, 8);
    end = l.rela_offset + kRelaBytes * relocs.len;
  }
  l.symtab_offset = align_up(end, 8);
  // ELF wants local symbols before global ones. The null entry, the .text symbol, the optional
  // .rodata symbol and the labels come first: with read-only data and 3 labels, the first global
  // is 2 + 1 + 3 = 6.
  l.first_global = 2 + r + labels;
  l.symbol_count = l.first_global + symbols.len;
  l.strtab_offset = l.symtab_offset + kSymbolBytes * l.symbol_count;
  uint64_t label_bytes = 0;
  // Must match the names elfobj_write produces: label 0 takes 10 + 1 + 1 = 12 bytes, label 10
  // takes 13.
  for (uint64_t n = 0; n < labels; n++) label_bytes += kLabelPrefixBytes + decimal_digits(n) + 1;
  l.strtab_size = 1 + label_bytes + name_bytes;
  l.shstrtab_offset = l.strtab_offset + l.strtab_size;
  l.shdr_offset = align_up(l.shstrtab_offset + kShstrtabBytes, 8);
  // Counts the null section, .text and the note, plus the optional two. With both present .symtab
  // is section 5 and there are 8 sections.
  l.symtab_index = 3 + r + (relocs.len != 0 ? 1 : 0);
  l.section_count = l.symtab_index + 3;
  l.file_size = l.shdr_offset + kSectionHeaderBytes * l.section_count;
  // Below this limit name offsets and symbol indices fit the 32-bit fields they are cast to.
  if (l.file_size >= kFourGiB) return ElfObjError::FileTooLarge;
  *layout = l;
  return ElfObjError::None;
}

ElfObjError elfobj_write(ElfObjMachine machine, mem::Bytes code, mem::Bytes rodata, ElfObjSymbols symbols,
                         ElfObjRelocs relocs, mem::MutBytes out, uint64_t* written) {
  *written = 0;
  ElfObjLayout l;
  ElfObjError e = elfobj_layout(machine, code, rodata, symbols, relocs, &l);
  if (e != ElfObjError::None) return e;
  if (out.len < l.file_size) return ElfObjError::BufferTooSmall;
  uint8_t* f = out.ptr;
  // The null symbol, the null section header, name terminators, padding and unwritten header
  // fields all depend on this fill, so it must precede every write.
  mem::fill(mem::MutBytes{f, l.file_size}, 0);
  uint64_t r = rodata.len != 0 ? 1 : 0;

  write_elf_header(f, machine, l);
  mem::copy(mem::MutBytes{f + l.text_offset, code.len}, code);
  if (r) mem::copy(mem::MutBytes{f + l.rodata_offset, rodata.len}, rodata);

  // Symbols and their names, in symbol-table order.
  uint8_t* symtab = f + l.symtab_offset;
  uint8_t* strtab = f + l.strtab_offset;
  uint64_t str_at = 1;
  write_symbol(symtab + kSymbolBytes, 0, kSymSection, 1, 0, 0);
  if (r) write_symbol(symtab + 2 * kSymbolBytes, 0, kSymSection, 2, 0, 0);
  uint64_t label = 0;
  // Walks the list in the order check_relocs counted it, so the nth PcrelHi20 becomes label n,
  // placed at that relocation's offset.
  for (uint64_t i = 0; i < relocs.len; i++) {
    if (relocs[i].kind != ElfObjRelocKind::PcrelHi20) continue;
    uint8_t digits[20];
    uint64_t v = label;
    uint32_t n = decimal_digits(v);
    // Fills digits from the right: 42 stores '2' at index 1, then '4' at index 0. Twenty bytes
    // hold any 64-bit value.
    for (uint32_t k = n; k > 0; k--) {
      digits[k - 1] = static_cast<uint8_t>('0' + v % 10);
      v /= 10;
    }
    uint64_t name = str_at;
    put_name(strtab, &str_at, mem::lit(kLabelPrefix));
    // The prefix's NUL is overwritten by the number.
    str_at--;
    put_name(strtab, &str_at, mem::Bytes{digits, n});
    write_symbol(symtab + kSymbolBytes * (2 + r + label), static_cast<uint32_t>(name), kSymLocal, 1,
                 relocs[i].offset, 0);
    label++;
  }
  for (uint64_t i = 0; i < symbols.len; i++) {
    const ElfObjSymbol& s = symbols[i];
    uint64_t name = str_at;
    put_name(strtab, &str_at, s.name);
    uint8_t* entry = symtab + kSymbolBytes * (l.first_global + i);
    if (s.defined) {
      write_symbol(entry, static_cast<uint32_t>(name), kSymGlobalFunc, 1, s.value, s.size);
    } else {
      write_symbol(entry, static_cast<uint32_t>(name), kSymGlobal, 0, 0, 0);
    }
  }

  for (uint64_t i = 0; i < relocs.len; i++) {
    const ElfObjReloc& rel = relocs[i];
    uint64_t symbol = 0;
    switch (rel.target_kind) {
      case ElfObjTarget::Symbol:
        symbol = l.first_global + rel.target;
        break;
      case ElfObjTarget::Rodata:
        // Symbol 2 is the .rodata section symbol here, since check_relocs refuses this target when
        // there is no read-only data.
        symbol = 2;
        break;
      case ElfObjTarget::Label:
        symbol = 2 + r + rel.target;
        break;
    }
    uint8_t* p = f + l.rela_offset + kRelaBytes * i;
    put64(p, rel.offset);
    // The symbol index fills the high half and the type the low half: symbol 3 with type 2 gives
    // 0x0000000300000002.
    put64(p + 8, symbol << 32 | elfobj_reloc_type(machine, rel.kind));
    put64(p + 16, static_cast<uint64_t>(rel.addend));
  }

  mem::copy(mem::MutBytes{f + l.shstrtab_offset, kShstrtabBytes},
            mem::Bytes{reinterpret_cast<const uint8_t*>(kShstrtab), kShstrtabBytes});

  uint8_t* sh = f + l.shdr_offset;
  // Starts at 1 because header 0 is the null section, left as zeros.
  uint32_t index = 1;
  // Each call takes the next index, so call order sets section numbers. It must keep .text at 1
  // and .rodata at 2, as the symbols assume, and .symtab at l.symtab_index.
  auto next = [&](const SectionHeader& h) { write_section_header(sh + kSectionHeaderBytes * index++, h); };
  next({kNameText, kShtProgbits, kShfAlloc | kShfExecinstr, l.text_offset, code.len, 0, 0, 16, 0});
  if (r) next({kNameRodata, kShtProgbits, kShfAlloc, l.rodata_offset, rodata.len, 0, 0, 16, 0});
  next({kNameNote, kShtProgbits, 0, l.note_offset, 0, 0, 0, 1, 0});
  if (relocs.len != 0) {
    // The link names the symbol table and the info value 1 names .text, the section these
    // relocations patch.
    next({kNameRela, kShtRela, kShfInfoLink, l.rela_offset, kRelaBytes * relocs.len,
          static_cast<uint32_t>(l.symtab_index), 1, 8, kRelaBytes});
  }
  // The link is the string table right after this section; the info is the first global's index,
  // which tells a linker where the locals end.
  next({kNameSymtab, kShtSymtab, 0, l.symtab_offset, kSymbolBytes * l.symbol_count,
        static_cast<uint32_t>(l.symtab_index + 1), static_cast<uint32_t>(l.first_global), 8, kSymbolBytes});
  next({kNameStrtab, kShtStrtab, 0, l.strtab_offset, l.strtab_size, 0, 0, 1, 0});
  next({kNameShstrtab, kShtStrtab, 0, l.shstrtab_offset, kShstrtabBytes, 0, 0, 1, 0});

  *written = l.file_size;
  return ElfObjError::None;
}

}  // namespace image
