// The ELF relocatable object writer: every refusal with the test that
// decides it, the section and symbol layout with and without read-only
// data and relocations, RISC-V labels, and objects read back by
// llvm-readelf and linked by ld.lld.
#include "image/elf_object.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "run_command.h"
#include "temp_dir.h"

namespace image_elf_object_test {
namespace {

using image::ElfObjError;
using image::ElfObjMachine;
using image::ElfObjReloc;
using image::ElfObjRelocKind;
using image::ElfObjSymbol;
using image::ElfObjTarget;
using K = ElfObjRelocKind;
using T = ElfObjTarget;

// Builds small objects in memory and checks both the planned layout and the bytes produced. Input
// holds code, read-only data, symbols and relocations; its layout and write pass the same lists to
// elfobj_layout and elfobj_write, so a test can compare their answers or use the planned offsets
// to find entries in the file. Symbol names are kept as strings and turned into views at each
// call, which lets tests edit them in place. The last test saves an object to disk and hands it to
// external tools through run.
std::string test_str(mem::Bytes x) { return std::string(reinterpret_cast<const char*>(x.ptr), x.len); }

// The result borrows the string's bytes, so the string must outlive it and stay unmodified. The
// length comes from size(), so a NUL inside the name is kept.
mem::Bytes b(const std::string& s) { return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

struct Input {
  ElfObjMachine machine = ElfObjMachine::X64;
  std::vector<uint8_t> code;
  std::vector<uint8_t> rodata;
  // Owns the text of symbols[i] at the same index i; the two vectors must grow together, which sym
  // takes care of.
  std::vector<std::string> names;
  std::vector<ElfObjSymbol> symbols;
  std::vector<ElfObjReloc> relocs;

  // The name view is left empty here because a later push_back may move the strings and leave an
  // earlier view dangling; symbol_list fills it in.
  void sym(const std::string& name, uint64_t value, uint64_t size, bool defined) {
    names.push_back(name);
    symbols.push_back({mem::Bytes{}, value, size, static_cast<uint8_t>(defined)});
  }
  // Refreshes every view from names just before use, so a test that changes names[i] needs no
  // other step. The returned list points into this Input and is good only until its vectors
  // change.
  image::ElfObjSymbols symbol_list() {
    for (size_t i = 0; i < symbols.size(); i++) symbols[i].name = b(names[i]);
    return {symbols.data(), symbols.size()};
  }
  ElfObjError layout(image::ElfObjLayout* l) {
    return image::elfobj_layout(machine, mem::Bytes{code.data(), code.size()},
                                mem::Bytes{rodata.data(), rodata.size()}, symbol_list(),
                                {relocs.data(), relocs.size()}, l);
  }
  // Leaves in file just the bytes reported as written. After a refusal written is still 0 unless
  // the writer set it, so an empty file shows that nothing was reported.
  ElfObjError write(std::vector<uint8_t>* file, size_t room = 1 << 16) {
    // The nonzero fill makes a byte that the writer skips differ from a zero it should have
    // stored.
    file->assign(room, 0xAA);
    uint64_t written = 0;
    ElfObjError e = image::elfobj_write(machine, mem::Bytes{code.data(), code.size()},
                                        mem::Bytes{rodata.data(), rodata.size()}, symbol_list(),
                                        {relocs.data(), relocs.size()}, mem::MutBytes{file->data(), room}, &written);
    file->resize(written);
    return e;
  }
};

// Two functions of 16 bytes; the second calls a C function and loads
// constant data.
Input two_functions() {
  // Symbol indices follow the order of the sym calls: 0 is first, 1 is second, 2 is the undefined
  // puts. The edits in the tests below rely on these numbers and on the code being 32 bytes long.
  Input in;
  in.code.assign(32, 0x90);
  in.sym("first", 0, 16, true);
  in.sym("second", 16, 16, true);
  in.sym("puts", 0, 0, false);
  return in;
}

TEST(ElfObject, RefusalsInTheOrderOfTheirTests) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; each one changes a
    // fresh two_functions() input.
    void (*edit)(Input*);
    ElfObjError want;
  };
  // The bounds cases sit right at the edge of the 32 bytes of code: a symbol at 16 with size 17
  // ends at 33 and is refused, a 4-byte field at 28 ends at 32 and fits, and one at 29 ends at 33.
  // Value 32 is paired with size 0 so that the end alone would still fit and only the start can be
  // at fault.
  const Case cases[] = {
      {"no code", [](Input* in) { in->code.clear(); }, ElfObjError::NoCode},
      {"empty name", [](Input* in) { in->names[1] = ""; }, ElfObjError::EmptyName},
      {"NUL in a name", [](Input* in) { in->names[0] = std::string("a\0b", 3); }, ElfObjError::NulInName},
      {"value at the code size", [](Input* in) { in->symbols[1].value = 32, in->symbols[1].size = 0; },
       ElfObjError::SymbolOutsideCode},
      {"size past the code", [](Input* in) { in->symbols[1].size = 17; }, ElfObjError::SymbolOutsideCode},
      {"same name twice", [](Input* in) { in->names[2] = "first"; }, ElfObjError::DuplicateName},
      // The undefined symbol's value is not looked at.
      {"undefined far away is fine", [](Input* in) { in->symbols[2].value = 1000; }, ElfObjError::None},
      {"AArch64 kind on x86-64", [](Input* in) { in->relocs.push_back({4, K::Call26, T::Symbol, 2, 0}); },
       ElfObjError::KindNotOnMachine},
      {"field past the code", [](Input* in) { in->relocs.push_back({29, K::Pc32, T::Symbol, 2, 0}); },
       ElfObjError::RelocOutsideCode},
      {"offset past the code", [](Input* in) { in->relocs.push_back({33, K::Pc32, T::Symbol, 2, 0}); },
       ElfObjError::RelocOutsideCode},
      {"field ending at the code's end", [](Input* in) { in->relocs.push_back({28, K::Pc32, T::Symbol, 2, 0}); },
       ElfObjError::None},
      {"unsorted",
       [](Input* in) {
         in->relocs.push_back({8, K::Plt32, T::Symbol, 2, -4});
         in->relocs.push_back({4, K::Plt32, T::Symbol, 2, -4});
       },
       ElfObjError::RelocsNotSorted},
      {"same offset twice",
       [](Input* in) {
         // Equal offsets are accepted, so the order required of relocations is non-decreasing, not
         // strictly rising.
         in->relocs.push_back({8, K::Plt32, T::Symbol, 2, -4});
         in->relocs.push_back({8, K::Plt32, T::Symbol, 2, -4});
       },
       ElfObjError::None},
      {"symbol not in the list", [](Input* in) { in->relocs.push_back({4, K::Plt32, T::Symbol, 3, -4}); },
       ElfObjError::NoSuchSymbol},
      {"read-only data absent", [](Input* in) { in->relocs.push_back({4, K::Pc32, T::Rodata, 0, -4}); },
       ElfObjError::NoRodata},
      {"label without PCREL_HI20", [](Input* in) { in->relocs.push_back({4, K::Pc32, T::Label, 0, 0}); },
       ElfObjError::NoSuchLabel},
  };
  for (const Case& c : cases) {
    Input in = two_functions();
    c.edit(&in);
    image::ElfObjLayout l;
    // Planning and writing must give the same verdict, since a caller may use the layout to size
    // its buffer before writing.
    EXPECT_EQ(in.layout(&l), c.want) << c.what;
    std::vector<uint8_t> file;
    EXPECT_EQ(in.write(&file), c.want) << c.what;
    if (c.want != ElfObjError::None) {
      EXPECT_TRUE(file.empty()) << c.what;
    }
  }
}

// A library's export list can be long: the name test must find the one
// duplicate among 100000 names in linear time (comparing every pair takes
// minutes) and still report the first failing symbol's first failing test.
TEST(ElfObject, DuplicateNameInALongList) {
  constexpr uint64_t kCount = 100000;
  Input in;
  in.code.assign(16, 0x90);
  in.names.reserve(kCount);
  in.symbols.reserve(kCount);
  uint64_t name_bytes = 0;
  for (uint64_t i = 0; i < kCount; i++) {
    // The number i keeps all names distinct whichever prefix is used. Mixing two prefixes and
    // alternating defined with undefined symbols makes the duplicate test cover both kinds in one
    // list.
    in.sym((i % 3 == 0 ? "export_function_" : "s") + std::to_string(i), 0, 0, i % 2 == 0);
    name_bytes += in.names.back().size() + 1;
  }
  image::ElfObjLayout l{};
  ASSERT_EQ(in.layout(&l), ElfObjError::None);
  image::ElfObjLayout empty_list{};
  Input none;
  none.code.assign(16, 0x90);
  ASSERT_EQ(none.layout(&empty_list), ElfObjError::None);
  // Subtracting the table of an object without symbols cancels the fixed part, leaving each name
  // plus its NUL.
  EXPECT_EQ(l.strtab_size - empty_list.strtab_size, name_bytes);

  struct Case {
    const char* what;
    // (index, new name) pairs applied to the list, then undone.
    std::vector<std::pair<uint64_t, std::string>> edits;
    ElfObjError want;
  };
  // The paired edits show that the lower symbol index wins, not the kind of test. With index 100
  // repeating index 7 and the last name empty, the answer is DuplicateName; with the two swapped
  // it is EmptyName. A separate pass over all names for one kind of error would get one of these
  // wrong.
  const std::vector<Case> cases = {
      {"last repeats the first", {{kCount - 1, in.names[0]}}, ElfObjError::DuplicateName},
      {"neighbours", {{5001, in.names[5000]}}, ElfObjError::DuplicateName},
      {"duplicate before an empty name", {{100, in.names[7]}, {kCount - 1, ""}}, ElfObjError::DuplicateName},
      {"empty name before a duplicate", {{100, ""}, {kCount - 1, in.names[7]}}, ElfObjError::EmptyName},
      {"NUL after a duplicate", {{100, in.names[7]}, {kCount - 1, std::string("a\0b", 3)}},
       ElfObjError::DuplicateName},
      {"a name differing in its last byte", {{kCount - 1, in.names[0] + "x"}}, ElfObjError::None},
  };
  for (const Case& c : cases) {
    std::vector<std::string> kept;
    for (const auto& [at, name] : c.edits) kept.push_back(std::exchange(in.names[at], name));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(in.layout(&l), c.want) << c.what;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linear work takes milliseconds; the bound only catches pairwise work.
    EXPECT_LT(seconds, 1.0) << c.what;
    // Restores the shared list for the next case. Going backwards would also give back the right
    // name if a case edited one index twice.
    for (size_t k = c.edits.size(); k-- > 0;) in.names[c.edits[k].first] = kept[k];
  }
}

// A kind that the machine lacks gives type 0, as Plt32 does on Arm64. CallPlt is 8 bytes wide
// because it covers an auipc and jalr pair.
TEST(ElfObject, ErrorTextsAndRelocationTypes) {
  EXPECT_EQ(image::elfobj_error_text(ElfObjError::None).len, 0u);
  EXPECT_EQ(test_str(image::elfobj_error_text(ElfObjError::DuplicateName)), "elfobj: two symbols have the same name");
  EXPECT_EQ(test_str(image::elfobj_error_text(ElfObjError::BufferTooSmall)), "elfobj: the output buffer is too small");
  EXPECT_EQ(image::elfobj_reloc_type(ElfObjMachine::X64, K::Pc32), 2u);
  EXPECT_EQ(image::elfobj_reloc_type(ElfObjMachine::X64, K::Plt32), 4u);
  EXPECT_EQ(image::elfobj_reloc_type(ElfObjMachine::Arm64, K::Plt32), 0u);
  EXPECT_EQ(image::elfobj_reloc_type(ElfObjMachine::Riscv64, K::CallPlt), 19u);
  EXPECT_EQ(image::elfobj_reloc_width(K::CallPlt), 8u);
}

TEST(ElfObject, TooSmallARegionWritesNothing) {
  Input in = two_functions();
  image::ElfObjLayout l;
  ASSERT_EQ(in.layout(&l), ElfObjError::None);
  std::vector<uint8_t> file;
  // One byte less than the planned size is refused and the exact size is accepted, so file_size
  // must be neither too low nor padded.
  EXPECT_EQ(in.write(&file, l.file_size - 1), ElfObjError::BufferTooSmall);
  EXPECT_TRUE(file.empty());
  EXPECT_EQ(in.write(&file, l.file_size), ElfObjError::None);
  EXPECT_EQ(file.size(), l.file_size);
}

TEST(ElfObject, SectionsMoveWithReadOnlyDataAndRelocations) {
  struct Case {
    bool rodata, relocs;
    uint64_t symtab_index, first_global;
  };
  // Without extras the sections are null, .text, .note.GNU-stack and then .symtab at 3; .rodata
  // and .rela.text each push it up by one. Only .rodata moves first_global, because it adds a
  // local section symbol after the null and .text entries.
  for (Case c : {Case{false, false, 3, 2}, Case{true, false, 4, 3}, Case{false, true, 4, 2}, Case{true, true, 5, 3}}) {
    Input in = two_functions();
    if (c.rodata) in.rodata = {'h', 'i', 0};
    if (c.relocs) in.relocs.push_back({20, K::Plt32, T::Symbol, 2, -4});
    image::ElfObjLayout l;
    ASSERT_EQ(in.layout(&l), ElfObjError::None);
    EXPECT_EQ(l.symtab_index, c.symtab_index) << c.rodata << c.relocs;
    EXPECT_EQ(l.first_global, c.first_global);
    EXPECT_EQ(l.section_count, c.symtab_index + 3);
    // The 64-byte ELF header and 32 bytes of code end at 96. Three bytes of read-only data put the
    // empty note at 99, and the relocation table is then rounded up to 104, a multiple of 8.
    EXPECT_EQ(l.rodata_offset, c.rodata ? 96u : 0u);
    EXPECT_EQ(l.note_offset, c.rodata ? 99u : 96u);
    EXPECT_EQ(l.rela_offset, c.relocs ? (c.rodata ? 104u : 96u) : 0u);
    // NUL, "first", "second", "puts".
    EXPECT_EQ(l.strtab_size, 1u + 6 + 7 + 5);
    EXPECT_EQ(l.shdr_offset % 8, 0u);
    EXPECT_EQ(l.file_size, l.shdr_offset + 64 * l.section_count);
  }
}

TEST(ElfObject, RiscvLabelsAreNamedAndPlacedAtTheirAuipc) {
  Input in;
  in.machine = ElfObjMachine::Riscv64;
  in.code.assign(24, 0x13);
  in.rodata = {1, 2, 3, 4};
  in.sym("f", 0, 24, true);
  // A Label index counts the PcrelHi20 entries, not all relocations: label 1 is the entry at
  // offset 12, which is third in this list.
  in.relocs = {{0, K::PcrelHi20, T::Rodata, 0, 0},
               {4, K::PcrelLo12I, T::Label, 0, 0},
               {12, K::PcrelHi20, T::Rodata, 0, 2},
               {16, K::PcrelLo12I, T::Label, 1, 0}};
  std::vector<uint8_t> file;
  ASSERT_EQ(in.write(&file), ElfObjError::None);
  image::ElfObjLayout l;
  ASSERT_EQ(in.layout(&l), ElfObjError::None);
  EXPECT_EQ(l.label_count, 2u);
  // Locals come first: null, .text, .rodata and two labels take 0 to 4, so f is symbol 5.
  EXPECT_EQ(l.first_global, 5u);
  // e_machine 243, e_flags 4.
  EXPECT_EQ(file[18] | file[19] << 8, 243);
  EXPECT_EQ(file[48], 4);
  // Label 1: entry 2 + 1 + 1, at the second auipc, named ".Lpcrel_hi1".
  const uint8_t* sym = file.data() + l.symtab_offset + 24 * 4;
  // The low two bytes of the name offset are enough for so small a string table.
  uint32_t name = sym[0] | sym[1] << 8;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + l.strtab_offset + name)), ".Lpcrel_hi1");
  EXPECT_EQ(sym[8], 12);
  // The second PCREL_LO12_I names symbol 2 + 1 + 1 with type 24.
  const uint8_t* rela = file.data() + l.rela_offset + 24 * 3;
  EXPECT_EQ(rela[8], 24);
  EXPECT_EQ(rela[12], 4);
}

// Marks a nonzero exit in the text itself, so comparing with the expected output checks the status
// as well.
std::string run(const std::string& command) {
  int status = 0;
  std::string text = test_support::run_merged(command, &status);
  return status == 0 ? text : text + "[failed]";
}

// An x86-64 object whose function calls puts through PLT32 and loads its
// string through PC32 from .rodata: llvm-readelf lists what was written and
// gcc links it with C into a program that runs.
TEST(ElfObject, ReadElfListsItAndGccLinksIt) {
  Input in;
  // say: sub rsp, 8; lea rdi, [rip + .rodata + 1]; call puts; add rsp, 8;
  // mov eax, 7; ret.
  in.code = {0x48, 0x83, 0xEC, 0x08, 0x48, 0x8D, 0x3D, 0, 0, 0, 0, 0xE8, 0, 0, 0, 0,
             0x48, 0x83, 0xC4, 0x08, 0xB8, 0x07, 0, 0, 0, 0xC3};
  // The leading x must not be printed: it shows that the addend of 1 reaches the linked address.
  in.rodata = {'x', 'f', 'r', 'o', 'm', ' ', 'o', 'b', 'j', 0};
  in.sym("say", 0, in.code.size(), true);
  in.sym("puts", 0, 0, false);
  // A PC-relative field is measured from its own start but the CPU counts from the end of the
  // instruction, 4 bytes later, hence the -4. The lea starts at 4 with its field at 7, the call at
  // 11 with its field at 12.
  in.relocs = {{7, K::Pc32, T::Rodata, 0, 1 - 4}, {12, K::Plt32, T::Symbol, 1, -4}};
  std::vector<uint8_t> file;
  ASSERT_EQ(in.write(&file), ElfObjError::None);
  test_support::TempDir dir("zarn_elfobj_");
  ASSERT_TRUE(dir.ok());
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tools read it.
  std::ofstream(dir.file("say.o"), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());

  std::string sections = run("llvm-readelf -S " + dir.file("say.o"));
  for (const char* s : {".text", ".rodata", ".note.GNU-stack", ".rela.text", ".symtab", ".strtab", ".shstrtab"}) {
    EXPECT_NE(sections.find(s), std::string::npos) << s << "\n" << sections;
  }
  std::string symbols = run("llvm-readelf -s " + dir.file("say.o"));
  EXPECT_NE(symbols.find("26 FUNC    GLOBAL DEFAULT     1 say"), std::string::npos) << symbols;
  EXPECT_NE(symbols.find("NOTYPE  GLOBAL DEFAULT   UND puts"), std::string::npos) << symbols;
  std::string relocs = run("llvm-readelf -r " + dir.file("say.o"));
  EXPECT_NE(relocs.find("R_X86_64_PC32"), std::string::npos) << relocs;
  EXPECT_NE(relocs.find("R_X86_64_PLT32"), std::string::npos) << relocs;
  EXPECT_EQ(relocs.find("failed"), std::string::npos) << relocs;

  std::ofstream(dir.file("main.c")) << "int say(void);\nint main(void) { return say() == 7 ? 0 : 1; }\n";
  std::string link = run("gcc " + dir.file("main.c") + " " + dir.file("say.o") + " -o " + dir.file("say"));
  // Requires silence as well as success, so a linker warning fails the test too.
  ASSERT_EQ(link, "");
  EXPECT_EQ(run(dir.file("say")), "from obj\n");
  // A relocatable link has a second linker parse the object without needing a definition of puts.
  EXPECT_EQ(run("ld.lld -r " + dir.file("say.o") + " -o " + dir.file("r.o")), "");
}

}  // namespace
}  // namespace image_elf_object_test
