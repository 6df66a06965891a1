// The Windows library object over programs compiled by the driver's compile
// loop: one symbol per export in function order (the System V thunk for an
// `@abi("sysv")` export), then one per import slot that the exports reach
// ("__imp_" names, plain names for "static.dll" functions, turned into
// direct calls), and relocations that name them.
#include "image/coff_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/compile_native.h"
#include "front/diagnostics.h"
#include "image/dll.h"
#include "program.h"

namespace image_coff_library_test {
namespace {

using test_support::Program;

image::CompileOutcome compile(sema::CompileState* st, ir::Image* image) {
  front::diagnostics_clear(&st->diagnostics);
  driver::CompileLoop loop{};
  if (!driver::compile_native_program(st, image, &loop)) return image::CompileOutcome::OutOfMemory;
  return loop.not_built != 0 ? image::CompileOutcome::NotBuilt : image::CompileOutcome::Done;
}

enum class Output { Object, Dll };

std::vector<uint8_t> build(const std::string& text, Output kind) {
  Program p;
  p.set_target(config::TargetKind::WindowsX64);
  p.st()->options.lib = 1;
  if (!p.collect(text)) return {};
  uint8_t space[4096];
  bufio::Writer w{};
  bufio::stderr_writer(&w, space);
  ir::Image image{};
  mem::Buffer out{};
  mem::Bytes source = test_support::bytes("lib.zr");
  int status = kind == Output::Object
                   ? image::coff_write_library(p.st(), &image, &w, source, compile, &out)
                   : image::write_dll(p.st(), &image, &w, source, test_support::bytes("x.dll"), true, compile, &out);
  EXPECT_EQ(status, 0) << p.messages_text();
  std::vector<uint8_t> file(mem::at<uint8_t>(out, 0), mem::at<uint8_t>(out, 0) + out.length);
  mem::buffer_release(&out);
  ir::image_free(&image);
  return status == 0 ? file : std::vector<uint8_t>{};
}

uint32_t u16_at(const std::vector<uint8_t>& f, uint64_t at) { return f.at(at) | f.at(at + 1) << 8; }
uint32_t u32_at(const std::vector<uint8_t>& f, uint64_t at) { return u16_at(f, at) | u16_at(f, at + 2) << 16; }

struct Symbol {
  std::string name;
  uint32_t value;
  int section;
  uint32_t storage;
};

struct Reloc {
  uint32_t offset, symbol, type;
};

struct Object {
  std::vector<std::string> sections;
  std::vector<uint32_t> section_flags;
  std::vector<Symbol> symbols;  // auxiliary records left out
  uint32_t first_list_symbol = 0;
  std::vector<Reloc> relocs;
  uint32_t code_at = 0;
};

Object read_object(const std::vector<uint8_t>& f) {
  Object o;
  EXPECT_EQ(u16_at(f, 0), 0x8664u);
  EXPECT_EQ(u16_at(f, 16), 0u) << "no optional header";
  uint32_t count = u16_at(f, 2), symtab = u32_at(f, 8), entries = u32_at(f, 12);
  uint32_t strtab = symtab + 18 * entries;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t h = 20 + 40 * i;
    o.sections.push_back(reinterpret_cast<const char*>(&f[h]));
    o.section_flags.push_back(u32_at(f, h + 36));
    if (i == 0) {
      o.code_at = u32_at(f, h + 20);
      for (uint32_t r = 0; r < u16_at(f, h + 32); r++) {
        uint32_t at = u32_at(f, h + 24) + 10 * r;
        o.relocs.push_back({u32_at(f, at), u32_at(f, at + 4), u16_at(f, at + 8)});
      }
    }
  }
  for (uint32_t i = 0; i < entries; i++) {
    uint32_t at = symtab + 18 * i;
    std::string name = u32_at(f, at) == 0 ? std::string(reinterpret_cast<const char*>(&f[strtab + u32_at(f, at + 4)]))
                                          : std::string(reinterpret_cast<const char*>(&f[at]), 8).c_str();
    if (f[at + 16] == 3 && i < 2 * count) {
      i += f[at + 17];  // a section symbol and its record
      continue;
    }
    if (o.symbols.empty()) o.first_list_symbol = i;
    o.symbols.push_back({name, u32_at(f, at + 8), static_cast<int16_t>(u16_at(f, at + 12)), f[at + 16]});
  }
  return o;
}

// Exports in declaration order b, a, ab (ab with the System V entry); a
// helper that they reach calls a kernel32 function and a static-library
// function; an unreached function calls a user32 one.
const char* kLibrary =
    "@lib(\"kernel32\") ext u32 GetTickCount();\n"
    "@lib(\"static\") ext i64 c_offset();\n"
    "@lib(\"user32\") ext i32 MessageBeep(u32 kind);\n"
    "i64 helper(i64 x) { ret x * 3 + i64(GetTickCount()) + c_offset(); }\n"
    "ext i64 b(i64 x) { ret helper(x); }\n"
    "ext i64 a(i64 x) { ret x * 2; }\n"
    "@abi(\"sysv\") ext i64 ab(i64 x) { ret x - 1; }\n"
    "i64 unreached() { ret i64(MessageBeep(0)); }\n";

TEST(CoffLibrary, SymbolsSectionsAndRelocations) {
  std::vector<uint8_t> file = build(kLibrary, Output::Object);
  ASSERT_FALSE(file.empty());
  Object o = read_object(file);
  EXPECT_EQ(o.sections, (std::vector<std::string>{".text"})) << "no constant data, no .rdata";
  EXPECT_EQ(o.section_flags, (std::vector<uint32_t>{0x60500020u}));
  EXPECT_EQ(o.first_list_symbol, 2u);
  std::vector<std::string> names;
  for (const Symbol& s : o.symbols) {
    names.push_back(s.name);
    EXPECT_EQ(s.storage, 2u) << s.name;
  }
  // Exports in function order, then the slots in the order the included
  // functions first call them; nothing of user32.
  ASSERT_EQ(names, (std::vector<std::string>{"b", "a", "ab", "__imp_GetTickCount", "c_offset"}));
  for (int i = 0; i < 3; i++) EXPECT_EQ(o.symbols[i].section, 1) << names[i];
  for (int i = 3; i < 5; i++) {
    EXPECT_EQ(o.symbols[i].section, 0) << names[i];
    EXPECT_EQ(o.symbols[i].value, 0u) << names[i];
  }
  // Each import call names its symbol: through the __imp_ pointer
  // (FF 15), or as a direct addr32 call (67 E8) of the static function.
  int seen[2] = {0, 0};
  for (const Reloc& r : o.relocs) {
    EXPECT_EQ(r.type, 4u);
    uint32_t list = r.symbol - o.first_list_symbol;
    ASSERT_LT(list, o.symbols.size());
    uint32_t op = u16_at(file, o.code_at + r.offset - 2);
    if (o.symbols[list].name == "__imp_GetTickCount") {
      EXPECT_EQ(op, 0x15FFu);
      seen[0]++;
    } else if (o.symbols[list].name == "c_offset") {
      EXPECT_EQ(op, 0xE867u);
      seen[1]++;
    }
  }
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[1], 1);
}

// Both Windows library outputs place the code alike: each export's symbol
// value in the object is its address in the DLL less the start of .text,
// the System V export's being its thunk after the functions.
TEST(CoffLibrary, ExportsLieWhereTheDllPutsThem) {
  std::vector<uint8_t> object = build(kLibrary, Output::Object);
  std::vector<uint8_t> dll = build(kLibrary, Output::Dll);
  ASSERT_FALSE(object.empty());
  ASSERT_FALSE(dll.empty());
  Object o = read_object(object);
  ASSERT_GE(o.symbols.size(), 3u);
  // The DLL's address table lists a, ab, b.
  uint32_t nt = u32_at(dll, 0x3C), opt = nt + 24;
  uint32_t dir = u32_at(dll, opt + 112);
  uint32_t table = opt + u16_at(dll, nt + 20);
  uint64_t dir_at = 0;
  for (uint32_t i = 0; i < u16_at(dll, nt + 6); i++) {
    uint32_t h = table + 40 * i, rva = u32_at(dll, h + 12);
    if (dir >= rva && dir < rva + u32_at(dll, h + 8)) dir_at = u32_at(dll, h + 20) + (dir - rva);
  }
  ASSERT_NE(dir_at, 0u);
  uint32_t a = u32_at(dll, dir_at + 40), ab = u32_at(dll, dir_at + 44), b = u32_at(dll, dir_at + 48);
  EXPECT_EQ(o.symbols[0].value + 0x1000, b);
  EXPECT_EQ(o.symbols[1].value + 0x1000, a);
  EXPECT_EQ(o.symbols[2].value + 0x1000, ab);
  EXPECT_GT(o.symbols[2].value, o.symbols[0].value);
  EXPECT_GT(o.symbols[2].value, o.symbols[1].value);
}

}  // namespace
}  // namespace image_coff_library_test
