// The macOS libSystem linkage: the import classification, the GOT slot
// order, every thunk's words against the words written out in the design
// and against the LLVM assembler's, and a hand-made Image linked whole:
// start code, thunk references resolved to their GOT slots, relocations,
// the shared "_write" slot, the range and identifier refusals, and the
// import check.
#include "image/macos_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "a64/encode.h"
#include "image/hand_image.h"
#include "image/macho.h"
#include "image/macos_thunks.h"
#include "native/code_reloc.h"
#include "support/program.h"

namespace image_macos_link_test {
namespace {

using namespace a64;
using image::MacosThunkKind;
using test_support::HandImage;
using test_support::Program;

// Checks the macOS linkage at two levels, with both reading machine words back as little-endian
// bytes. The thunk tests emit code into a ThunkBuffer and compare its words with two independent
// tables, kDesignWords and the assembler's kGolden. The link tests collect a small source program
// for its declarations, supply main's machine code by hand through HandImage, and pass both to
// link(), which returns the status, the stderr text and the output bytes. The decoders adrp_target
// and slot_loaded then follow the patched instructions back to addresses and GOT slots, and the
// expected places come from a second call of macho_layout with the same sizes.
struct StubWord {
  const char* stub;
  const char* text;
  uint32_t word;
};
// The included file holds STUB_WORD lines that expand here into initializers, so the macro must be
// defined just before the include and take three arguments in StubWord's field order.
const StubWord kGolden[] = {
#define STUB_WORD(stub, text, word) {stub, text, word},
#include "image/golden_macos_thunks.inc"
#undef STUB_WORD
};

// Keeps the table's order, which is the instruction order. An unknown stub name gives an empty
// vector, so a misspelt name fails the comparison with emitted words instead of passing unnoticed.
std::vector<uint32_t> golden(const char* stub) {
  std::vector<uint32_t> words;
  for (const StubWord& g : kGolden) {
    if (std::strcmp(g.stub, stub) == 0) words.push_back(g.word);
  }
  return words;
}

// The words as the design writes them out, before patching.
const std::map<std::string, std::vector<uint32_t>> kDesignWords = {
    {"direct", {0x90000010, 0xF9400210, 0xD61F0200}},
    {"errno64",
     {0xA9BF7BFD, 0x910003FD, 0x90000010, 0xF9400210, 0xD63F0200, 0xB100041F, 0x540000C1, 0x90000010, 0xF9400210,
      0xD63F0200, 0xB9800000, 0xCB0003E0, 0xA8C17BFD, 0xD65F03C0}},
    {"errno32",
     {0xA9BF7BFD, 0x910003FD, 0x90000010, 0xF9400210, 0xD63F0200, 0x93407C00, 0xB100041F, 0x540000C1, 0x90000010,
      0xF9400210, 0xD63F0200, 0xB9800000, 0xCB0003E0, 0xA8C17BFD, 0xD65F03C0}},
    {"variadic",
     {0xA9BF7BFD, 0x910003FD, 0xD10043FF, 0xF90003E3, 0x90000010, 0xF9400210, 0xD63F0200, 0x93407C00, 0xB100041F,
      0x540000C1, 0x90000010, 0xF9400210, 0xD63F0200, 0xB9800000, 0xCB0003E0, 0x910043FF, 0xA8C17BFD, 0xD65F03C0}},
    {"state", {0x90000000, 0xD65F03C0}},
    {"writefile",
     {0xA9BE7BFD, 0x910003FD, 0xF9000BE3, 0x2A0203E2, 0x90000010, 0xF9400210, 0xD63F0200, 0xF9400BE3, 0xB7F800A0,
      0xB4000043, 0xB9000060, 0x52800020, 0x14000004, 0xB4000043, 0xB900007F, 0x52800000, 0xA8C27BFD, 0xD65F03C0}},
    {"trap", {0x90000010, 0xF9400210, 0x52800100, 0xD63F0200, 0xD4200000}},
    {"start", {0x90000009, 0xA9000520, 0x94000000, 0x2A0003E0, 0x90000010, 0xF9400210, 0xD61F0200, 0xD4200000}},
};

// Builds the word from single bytes, so the pointer needs no alignment. Widening before the shift
// keeps a top byte of 0x80 or more, such as the 0x90 of an ADRP, out of signed arithmetic.
uint32_t word_at(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
// There is no bounds check: at + 4 must not exceed the vector's size.
uint32_t word_at(const std::vector<uint8_t>& f, size_t at) { return word_at(f.data() + at); }
// The low word comes first, as in a little-endian 64-bit load.
uint64_t u64_at(const std::vector<uint8_t>& f, size_t at) {
  return uint64_t{word_at(f, at)} | uint64_t{word_at(f, at + 4)} << 32;
}

// The inverse of word_at: 0xD65F03C0 becomes C0 03 5F D6.
std::vector<uint8_t> bytes_of(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> out;
  for (uint32_t x : words) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(x >> (8 * i)));
  }
  return out;
}

// A code buffer that begins with the Image's reserved bytes, and a
// reference list with room to spare.
struct ThunkBuffer {
  // refs points into items of this same object, so the buffer is used in place; a copied
  // ThunkBuffer would still record into the first one's items and would release the same code
  // buffer twice.
  mem::Buffer code{};
  image::MacosRef items[8]{};
  image::MacosRefs refs{items, 0, 8};
  // The zeroed header puts code offset 0 at buffer byte kImageHeaderBytes, which is why readers of
  // a recorded code_offset add that constant.
  ThunkBuffer() {
    EXPECT_TRUE(mem::buffer_init(&code, 1, 1024));
    std::vector<uint8_t> head(ir::kImageHeaderBytes, 0);
    EXPECT_TRUE(mem::buffer_append(&code, head.data(), head.size()));
  }
  ~ThunkBuffer() { mem::buffer_release(&code); }
  // Skips the header and reads whole words; a tail shorter than four bytes would be left out.
  std::vector<uint32_t> words() const {
    std::vector<uint32_t> w;
    for (uint64_t at = ir::kImageHeaderBytes; at + 4 <= code.length; at += 4) {
      w.push_back(word_at(mem::at<uint8_t>(code, at)));
    }
    return w;
  }
};

TEST(MacosThunks, WordsOfTheDesignAndTheAssembler) {
  struct Case {
    const char* stub;
    MacosThunkKind kind;
    image::LibSystemIndex index;
    // The libSystem indexes of the GOT loads, in order.
    std::vector<image::LibSystemIndex> loads;
  };
  // The errno thunks record two loads, the function itself and then index 0, ___error, for the
  // failure path. The state thunk calls nothing: it is given -1 and records -2, a marker for the
  // state page in place of a libSystem index. The WriteFile thunk loads _write (4) alone, since
  // its failure path does not fetch errno.
  const Case cases[] = {
      {"direct", MacosThunkKind::Direct, 11, {11}},
      {"errno64", MacosThunkKind::Errno64, 3, {3, 0}},
      {"errno32", MacosThunkKind::Errno32, 5, {5, 0}},
      {"variadic", MacosThunkKind::Errno32Variadic, 8, {8, 0}},
      {"state", MacosThunkKind::StatePage, -1, {-2}},
      {"writefile", MacosThunkKind::WriteFile, 4, {4}},
  };
  for (const Case& c : cases) {
    ThunkBuffer b;
    ASSERT_TRUE(image::macos_emit_thunk(&b.code, &b.refs, c.kind, c.index)) << c.stub;
    EXPECT_EQ(b.words(), kDesignWords.at(c.stub)) << c.stub;
    EXPECT_EQ(b.words(), golden(c.stub)) << c.stub;
    // Asserted before the loop because the loop indexes c.loads by the recorded count.
    ASSERT_EQ(b.refs.count, c.loads.size()) << c.stub;
    for (uint32_t k = 0; k < b.refs.count; k++) {
      EXPECT_EQ(b.refs.items[k].index, c.loads[k]) << c.stub;
      // Each recorded offset holds an ADRP.
      uint32_t w = word_at(mem::at<uint8_t>(b.code, ir::kImageHeaderBytes + b.refs.items[k].code_offset));
      // The mask drops the page immediate and the destination register, so the state thunk's ADRP
      // x0 passes as well as the ADRP x16 of the others.
      EXPECT_EQ(w & 0x9F000000, 0x90000000u) << c.stub;
    }
  }
  // The trap thunk has its own emitter and takes no import index. Its one reference is _raise, and
  // 0x52800100 puts 8 in w0 as the argument.
  ThunkBuffer trap;
  ASSERT_TRUE(image::macos_emit_trap_thunk(&trap.code, &trap.refs));
  EXPECT_EQ(trap.words(), kDesignWords.at("trap"));
  EXPECT_EQ(trap.words(), golden("trap"));
  ASSERT_EQ(trap.refs.count, 1u);
  EXPECT_EQ(trap.refs.items[0].index, image::kLibRaise);
  // An unsupported import must give false, not an empty thunk.
  ThunkBuffer none;
  EXPECT_FALSE(image::macos_emit_thunk(&none.code, &none.refs, MacosThunkKind::NotSupported, -1));
  // A full reference list fails the thunk.
  ThunkBuffer full;
  // Errno64 needs two references, so the first fits and the second finds the list full.
  full.refs.capacity = 1;
  EXPECT_FALSE(image::macos_emit_thunk(&full.code, &full.refs, MacosThunkKind::Errno64, 3));
}

TEST(MacosThunks, StartCodeBeforeItsGotLoadIsPatched) {
  for (bool nul_main : {false, true}) {
    ThunkBuffer b;
    std::vector<uint8_t> slot(32, 0);
    // The start code is eight words, 32 bytes, and is written over space already in the buffer
    // rather than appended. Without this slot there would be no room behind the header.
    ASSERT_TRUE(mem::buffer_append(&b.code, slot.data(), slot.size()));
    // The arguments after nul_main are the code's address, the state's address and main's code
    // offset. The GOT address is not among them, so words 4 and 5 keep their zero immediates.
    ASSERT_TRUE(image::macos_write_start_code(&b.code, nul_main, 0x100000400, 0x100008000, 0x40));
    std::vector<uint32_t> want = kDesignWords.at("start");
    // The unpatched words are compared with the assembler's first, because the lines below change
    // this copy.
    ASSERT_EQ(golden("start"), want);
    // ADRP x9 reaches 8 pages on; BL main at offset 8 reaches 0x40.
    want[0] |= (8 & 3) << 29 | (8 >> 2) << 5;
    // BL counts in words from its own address: (0x40 - 8) / 4 = 14, giving 0x9400000E. The ADRP
    // above becomes 0x90000049, since 8 pages split into low bits 0 and high bits 2.
    want[2] |= (0x40 - 8) / 4;
    // A main without a result leaves no meaningful value in w0, so the move of w0 is replaced by a
    // load of zero as the exit status.
    if (nul_main) want[3] = 0x52800000;
    EXPECT_EQ(b.words(), want) << nul_main;
  }
}

TEST(MacosThunks, Classification) {
  struct Case {
    const char* library;
    const char* name;
    MacosThunkKind kind;
    image::LibSystemIndex index;
  };
  // The index column is a position in the names table further down, for example 4 for _write,
  // which sys_write and WriteFile share. It is -1 where no single libSystem function stands behind
  // the import, and also for refused names.
  const Case cases[] = {
      {"macos.dll", "sys_clock_ns", MacosThunkKind::Direct, 11},
      {"macos.dll", "sys_exit", MacosThunkKind::Direct, 2},
      {"macos.dll", "sys_read", MacosThunkKind::Errno64, 3},
      {"macos.dll", "sys_write", MacosThunkKind::Errno64, 4},
      {"macos.dll", "sys_mmap", MacosThunkKind::Errno64, 9},
      {"macos.dll", "sys_lseek", MacosThunkKind::Errno64, 12},
      {"macos.dll", "sys_close", MacosThunkKind::Errno32, 5},
      {"macos.dll", "sys_fstat", MacosThunkKind::Errno32, 6},
      {"macos.dll", "sys_fstatat", MacosThunkKind::Errno32, 7},
      {"macos.dll", "sys_munmap", MacosThunkKind::Errno32, 10},
      {"macos.dll", "sys_unlink", MacosThunkKind::Errno32, 13},
      {"macos.dll", "sys_chdir", MacosThunkKind::Errno32, 14},
      {"macos.dll", "sys_dup", MacosThunkKind::Errno32, 15},
      {"macos.dll", "sys_dup2", MacosThunkKind::Errno32, 16},
      {"macos.dll", "sys_chmod", MacosThunkKind::Errno32, 17},
      {"macos.dll", "sys_openat", MacosThunkKind::Errno32Variadic, 8},
      {"macos.dll", "sys_state", MacosThunkKind::StatePage, -1},
      {"kernel32.dll", "GetStdHandle", MacosThunkKind::GetStdHandle, -1},
      {"kernel32.dll", "WriteFile", MacosThunkKind::WriteFile, 4},
      {"kernel32.dll", "RtlMoveMemory", MacosThunkKind::MoveMemory, -1},
      // Exact comparison, whole names only.
      {"macos.dll", "sys_readv", MacosThunkKind::NotSupported, -1},
      {"macos.dll", "SYS_READ", MacosThunkKind::NotSupported, -1},
      {"macos.dll", "sys_getpid", MacosThunkKind::NotSupported, -1},
      {"linux.dll", "sys_read", MacosThunkKind::NotSupported, -1},
      {"kernel32.dll", "ExitProcess", MacosThunkKind::NotSupported, -1},
      {"KERNEL32.dll", "WriteFile", MacosThunkKind::NotSupported, -1},
  };
  for (const Case& c : cases) {
    // Starting from 99, a value no case expects, shows that the index is written on refusal too.
    image::LibSystemIndex index = 99;
    EXPECT_EQ(image::macos_classify_import(mem::cstr(c.library), mem::cstr(c.name), &index), c.kind) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
  const char* names[] = {"___error", "_raise",  "_exit",   "_read",  "_write", "_close",
                         "_fstat",   "_fstatat", "_openat", "_mmap", "_munmap", "_clock_gettime_nsec_np",
                         "_lseek",   "_unlink",  "_chdir",  "_dup",  "_dup2",   "_chmod"};
  // The order is part of the contract: the fixed GOT slots 0 to 2 are the first three names, and
  // the classifier's indexes refer to these positions.
  for (int32_t i = 0; i < 18; i++) EXPECT_EQ(test_support::str(image::libsystem_name(i)), names[i]);
}

TEST(MacosThunks, GotSlotsInOrderOfFirstUse) {
  image::GotMap map;
  image::got_map_init(&map);
  // A fresh map already holds indexes 0, 1 and 2 in the slots of the same number, so the first
  // other index gets slot 3.
  EXPECT_EQ(map.count, 3u);
  EXPECT_EQ(image::got_slot_of(&map, 8), 3);
  EXPECT_EQ(image::got_slot_of(&map, 4), 4);
  // A repeated index returns its earlier slot and adds nothing; index 2 likewise finds its fixed
  // slot. The -1 of an import without a libSystem function returns -1 and takes no slot, so five
  // remain.
  EXPECT_EQ(image::got_slot_of(&map, 8), 3);
  EXPECT_EQ(image::got_slot_of(&map, 2), 2);
  EXPECT_EQ(image::got_slot_of(&map, -1), -1);
  EXPECT_EQ(map.count, 5u);
  // index_of_slot is the reverse map: slot 3 holds index 8 and slot 4 holds index 4, in order of
  // request rather than by number.
  EXPECT_EQ(std::vector<int32_t>(map.index_of_slot, map.index_of_slot + 5), (std::vector<int32_t>{0, 1, 2, 8, 4}));
}

// A linked file and the offsets the writer's layout gives.
struct Linked {
  int status;
  std::string err;
  std::vector<uint8_t> file;
};

Linked link(const Program& p, HandImage* h, const std::string& id = "prog") {
  mem::Buffer out{};
  // Capturing has to begin before the link call and end after it, so that l.err holds just what
  // this link printed.
  testing::internal::CaptureStderr();
  Linked l;
  // The link changes h->image: thunks are appended to its code, so code lengths read after this
  // call include them.
  l.status = image::link_macos_arm64(p.st_const(), &h->image, p.row("main"), test_support::bytes(id), &out);
  l.err = testing::internal::GetCapturedStderr();
  mem::Bytes b = mem::buffer_bytes(&out);
  // The bytes are copied out before the buffer is released. A refused link leaves the length at
  // zero, which gives an empty file.
  l.file.assign(b.ptr, b.ptr + b.len);
  mem::buffer_release(&out);
  return l;
}

// Unwraps an encoder result that can fail; a failure is recorded, but the word is still returned
// and the test goes on.
uint32_t w(A64Word x) {
  EXPECT_TRUE(x.ok);
  return x.word;
}

// The address an ADRP at `pc` reaches (its page).
uint64_t adrp_target(uint32_t word, uint64_t pc) {
  // The 21-bit page count is split in the instruction: 19 high bits from bit 5 and 2 low bits from
  // bit 29. If bit 20 of the joined value is set, subtracting 2^21 makes it negative. For
  // 0x90000049 at 0x100000400 the count is 8, so the result is 0x100008000.
  int64_t imm = static_cast<int64_t>(((word >> 5) & 0x7FFFF) << 2 | ((word >> 29) & 3));
  if (imm & (int64_t{1} << 20)) imm -= int64_t{1} << 21;
  return (pc & ~uint64_t{0xFFF}) + static_cast<uint64_t>(imm << 12);
}

// The GOT slot an ADRP x16 + LDR x16 pair at file offset `at` loads.
int64_t slot_loaded(const std::vector<uint8_t>& f, size_t at, uint64_t got) {
  // File offsets become addresses by adding the 0x100000000 base, so file offset 1024 is address
  // 0x100000400.
  uint64_t pc = 0x100000000 + at;
  uint32_t ldr = word_at(f, at + 4);
  // The mask leaves out the 12-bit offset and checks the rest: a 64-bit LDR of x16 through x16.
  EXPECT_EQ(ldr & 0xFFC003FF, 0xF9400210u);
  // The LDR offset field counts in units of 8 bytes, which is also the size of a GOT slot.
  uint64_t address = adrp_target(word_at(f, at), pc) + ((ldr >> 10) & 0xFFF) * 8;
  return static_cast<int64_t>(address - got) / 8;
}

// Declarations alone decide the imports: the hand-made main calls neither sys_openat nor
// sys_state, yet _openat still gets a slot. sys_state adds no name because its thunk returns an
// address inside the image.
const char* kProgram =
    "@lib(\"macos\") ext isz sys_write(i32 fd, *u8 data, usz len);\n"
    "@lib(\"kernel32\") ext i32 WriteFile(*u8 h, *u8 d, u32 n, *u32 w, *u8 o);\n"
    "@lib(\"macos\") ext isz sys_openat(i32 dirfd, *u8 path, i32 flags, u32 mode);\n"
    "@lib(\"macos\") ext *u8 sys_state();\n"
    "i32 main() { ret 0; }\n";

TEST(MacosLink, ThunksReachTheirSlotsAndCallsTheirThunks) {
  Program p;
  p.set_target(config::TargetKind::MacosArm64);
  ASSERT_TRUE(p.collect(kProgram));
  HandImage h(p.st()->decls.fns.count, 32, a64_brk(0));
  uint32_t main = p.row("main");
  // main: the data address of "hi", calls of sys_write and WriteFile, and a
  // division's trap call.
  h.add_function(main,
                 bytes_of({a64_adrp(1), w(a64_add_imm(64, 1, 1, 0, 0)), a64_bl(), a64_bl(), a64_bl(),
                           a64_ret_reg(kLr)}),
                 {{native::CodeRelocKind::Rodata, 0, 1},
                  {native::CodeRelocKind::Import, 8, p.row("sys_write")},
                  {native::CodeRelocKind::Import, 12, p.row("WriteFile")},
                  {native::CodeRelocKind::Trap, 16, 0}},
                 {'x', 'h', 'i'});
  Linked l = link(p, &h);
  ASSERT_EQ(l.status, 0) << l.err;
  const std::vector<uint8_t>& f = l.file;
  image::MachoLayout lay;
  // The length is given because the names contain zero bytes: 9 + 7 + 6 + 7 + 8 = 37.
  std::string names("___error\0_raise\0_exit\0_write\0_openat\0", 37);
  // Needs the code length after linking, with thunks included and the 512 reserved bytes taken
  // off.
  ASSERT_EQ(image::macho_layout(h.image.code.length - 512, h.image.rodata.length, test_support::bytes(names), 0, 4,
                                &lay),
            image::MachoError::None);
  ASSERT_EQ(f.size(), lay.file_size);
  // The import names in slot order: the three fixed ones, then _write (by
  // sys_write and WriteFile) and _openat.
  uint64_t symbols = lay.fixups_offset + word_at(f, lay.fixups_offset + 12);
  EXPECT_EQ(std::string(f.begin() + symbols + 1, f.begin() + symbols + 1 + names.size()), names);

  // Start code: the "_exit" slot (2) at offset 16.
  EXPECT_EQ(slot_loaded(f, 1024 + 16, lay.got_vaddr), 2);
  EXPECT_EQ(adrp_target(word_at(f, 1024), 0x100000400), lay.state_vaddr);
  // main's calls: BL words reaching the thunks, whose GOT loads name the
  // right slots; the data address reaches the read-only data.
  uint64_t main_at = 1024 + h.code_offsets[main];
  EXPECT_EQ(adrp_target(word_at(f, main_at), 0x100000000 + main_at) + ((word_at(f, main_at + 4) >> 10) & 0xFFF),
            lay.rodata_vaddr + 1);
  // Sign-extends the 26-bit word count and returns a file offset, which works because code keeps
  // its distances when mapped. A BL word 0x9400000E at offset 8 would give 8 + 14 * 4 = 0x40.
  auto bl_target = [&](size_t at) {
    uint32_t bl = word_at(f, at);
    int64_t imm = bl & 0x3FFFFFF;
    if (imm & (1 << 25)) imm -= 1 << 26;
    return at + static_cast<uint64_t>(imm * 4);
  };
  // The two imports share a GOT slot but not a thunk, because their argument and result
  // conventions differ.
  uint64_t write_thunk = bl_target(main_at + 8), writefile_thunk = bl_target(main_at + 12),
           trap = bl_target(main_at + 16);
  EXPECT_NE(write_thunk, writefile_thunk);
  // sys_write: an errno thunk loading _write (slot 3), then ___error (0).
  EXPECT_EQ(word_at(f, write_thunk), 0xA9BF7BFDu);
  // In the errno64 words the ADRPs are numbers 2 and 7, so the loads sit at byte offsets 8 and 28.
  // In the WriteFile thunk the ADRP is number 4, at offset 16.
  EXPECT_EQ(slot_loaded(f, write_thunk + 8, lay.got_vaddr), 3);
  EXPECT_EQ(slot_loaded(f, write_thunk + 28, lay.got_vaddr), 0);
  // WriteFile: the same _write slot.
  EXPECT_EQ(word_at(f, writefile_thunk), 0xA9BE7BFDu);
  EXPECT_EQ(slot_loaded(f, writefile_thunk + 16, lay.got_vaddr), 3);
  // The trap thunk loads _raise (slot 1).
  EXPECT_EQ(slot_loaded(f, trap, lay.got_vaddr), 1);
  EXPECT_EQ(word_at(f, trap + 8), 0x52800100u);
  // Every thunk and the trap thunk start at a multiple of 16.
  EXPECT_EQ(write_thunk % 16, 0u);
  EXPECT_EQ(trap % 16, 0u);
  // The GOT holds one bind pointer per import, chained 8 bytes apart.
  for (uint64_t i = 0; i < 5; i++) {
    // The low bits hold the import number and bit 63 marks a bind. The field at bit 51 is the
    // distance to the next pointer in 4-byte units, so 2 means 8 bytes; slot 4 has 0 there, which
    // ends the chain.
    EXPECT_EQ(u64_at(f, lay.data_offset + 8 * i), i | uint64_t{1} << 63 | (i < 4 ? uint64_t{2} << 51 : 0)) << i;
  }
}

TEST(MacosLink, ProgramWithoutImportsStillBindsThreeNames) {
  Program p;
  p.set_target(config::TargetKind::MacosArm64);
  ASSERT_TRUE(p.collect("nul main() { }\n"));
  HandImage h(p.st()->decls.fns.count, 32, a64_brk(0));
  h.add_function(p.row("main"), bytes_of({a64_ret_reg(kLr)}), {});
  Linked l = link(p, &h);
  ASSERT_EQ(l.status, 0) << l.err;
  image::MachoLayout lay;
  std::string names("___error\0_raise\0_exit\0", 22);
  ASSERT_EQ(image::macho_layout(h.image.code.length - 512, 0, test_support::bytes(names), 0, 4, &lay),
            image::MachoError::None);
  // Offset 16 of the fixups header is the import count; the fixed names are bound even though
  // nothing was declared.
  EXPECT_EQ(word_at(l.file, lay.fixups_offset + 16), 3u);
  // nul main exits with 0; the code ends with the trap thunk after main.
  EXPECT_EQ(word_at(l.file, 1024 + 12), 0x52800000u);
  // main is a single 4-byte return, padded to 16 so that the five-word trap thunk starts aligned.
  EXPECT_EQ(h.image.code.length - 512, h.code_offsets[p.row("main")] + 16 + 5 * 4);
}

TEST(MacosLink, Refusals) {
  Program p;
  p.set_target(config::TargetKind::MacosArm64);
  ASSERT_TRUE(p.collect("i32 far() { ret 1; }\ni32 main() { ret 0; }\n"));
  {
    HandImage h(p.st()->decls.fns.count, 32, a64_brk(0));
    h.add_function(p.row("far"), bytes_of({a64_ret_reg(kLr)}), {});
    h.add_function(p.row("main"), bytes_of({a64_bl(), a64_ret_reg(kLr)}),
                   {{native::CodeRelocKind::Call, 0, p.row("far")}});
    // Only the tables say where `far` is: 128 MiB past main's call.
    h.code_offsets[p.row("far")] = h.code_offsets[p.row("main")] + 0x8000000;
    Linked l = link(p, &h);
    EXPECT_EQ(l.err, "zarn: a call is out of range on target macos-arm64\n");
    EXPECT_EQ(l.status, 1);
    EXPECT_TRUE(l.file.empty());
  }
  {
    HandImage h(p.st()->decls.fns.count, 32, a64_brk(0));
    h.add_function(p.row("main"), bytes_of({a64_ret_reg(kLr)}), {});
    // The code itself would link, so the empty identifier is what causes the refusal.
    Linked l = link(p, &h, "");
    EXPECT_EQ(l.err, "zarn: macho: the identifier is empty or contains a zero byte\n");
    EXPECT_EQ(l.status, 1);
    EXPECT_TRUE(l.file.empty());
  }
}

TEST(MacosLink, ImportCheckNamesWhatTheTargetCannotServe) {
  Program p;
  p.set_target(config::TargetKind::MacosArm64);
  ASSERT_TRUE(p.collect(
      "@lib(\"macos\") ext isz sys_write(i32 fd, *u8 data, usz len);\n"
      "@lib(\"macos\") ext isz sys_getpid();\n"
      "@lib(\"linux\") ext isz sys_read(i32 fd, *u8 data, usz len);\n"
      "@lib(\"kernel32\") ext nul ExitProcess(u32 code);\n"
      "@lib(\"kernel32\") ext nul RtlMoveMemory(*u8 d, *u8 s, usz n);\n"
      "i32 main() { ret 0; }\n"));
  // Runs on the declarations alone, without an image or a link. sys_write and RtlMoveMemory are
  // served and give no message; the others are reported in source order, at the column of "ext"
  // (15 after "macos" or "linux", 18 after "kernel32").
  image::check_target_imports_macos_arm64(p.st());
  EXPECT_EQ(p.messages(), (std::vector<std::string>{
                              "2:15: not supported on target macos-arm64: macos.sys_getpid",
                              "3:15: not supported on target macos-arm64: linux.sys_read",
                              "4:18: not supported on target macos-arm64: kernel32.ExitProcess",
                          }));
}

}  // namespace
}  // namespace image_macos_link_test
