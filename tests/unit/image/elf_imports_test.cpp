// The import slots shared by the Linux links: one slot per distinct
// (library, declared name), in order of first appearance, the classifier
// asked once per slot, and the largest parameter count of the functions
// that share a slot.
#include "image/elf_imports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program.h"

namespace image_elf_imports_test {
namespace {

using test_support::Program;
using test_support::str;

// Kinds by library and name, so that a slot's kind shows which function
// was classified: 10 + the name's length for "linux.dll", 20 for
// "kernel32.dll", 30 otherwise; the number is the library's length.
uint32_t test_classifier(mem::Bytes library, mem::Bytes name, int32_t* number) {
  *number = static_cast<int32_t>(library.len);
  if (mem::eq(library, mem::lit("linux.dll"))) return 10 + static_cast<uint32_t>(name.len);
  if (mem::eq(library, mem::lit("kernel32.dll"))) return 20;
  return 30;
}

TEST(ImportSlots, OneSlotPerLibraryAndNameInOrderOfFirstAppearance) {
  Program p;
  ASSERT_TRUE(p.collect({
      {"main.zr",
       "use other;\n"
       "use win;\n"
       "@lib(\"linux\") ext isz sys_write(i32 fd, *u8 data, usz len);\n"
       "@lib(\"linux\") ext isz sys_getpid();\n"
       "i32 main() { ret 0; }\n"},
      {"other.zr",
       "@lib(\"linux\") ext isz sys_write(i32 fd, *u8 data, usz len, usz extra, usz more);\n"
       "@lib(\"linux\") ext isz sys_getpid();\n"},
      {"win.zr", "@lib(\"KERNEL32\") ext i32 sys_write(i32 a);\n"},
  }));
  EXPECT_EQ(p.messages_text(), "");
  const sema::CompileState* st = p.st_const();
  const sema::FnTable* fns = &st->decls.fns;
  mem::Arena arena{};
  ASSERT_TRUE(mem::arena_init(&arena, image::import_slots_bytes(fns->count)));
  image::ImportSlots slots;
  ASSERT_TRUE(image::import_slots_init(&arena, fns->count, &slots));
  image::collect_import_slots(st, test_classifier, &slots);

  std::vector<std::string> seen;
  for (image::SlotIndex s = 0; s < slots.count; s++) {
    sema::FnIndex f = slots.first_fn[s];
    seen.push_back(str(image::import_library_name(st, f)) + "." + str(image::import_symbol_name(st, f)) + " kind " +
                   std::to_string(slots.kind[s]) + " number " + std::to_string(slots.number[s]) + " params " +
                   std::to_string(slots.param_count[s]));
  }
  // The same name in two libraries gives two slots; the same library and
  // name in two modules shares one, with the larger parameter count.
  std::vector<std::string> want = {
      "linux.dll.sys_write kind 19 number 9 params 5",
      "kernel32.dll.sys_write kind 20 number 12 params 1",
      "linux.dll.sys_getpid kind 20 number 9 params 0",
  };
  // Function rows follow the modules' load order, which the test does not
  // fix: compare as sets, then check the order against the rows.
  std::vector<std::string> sorted_seen = seen, sorted_want = want;
  std::sort(sorted_seen.begin(), sorted_seen.end());
  std::sort(sorted_want.begin(), sorted_want.end());
  EXPECT_EQ(sorted_seen, sorted_want);
  for (image::SlotIndex s = 1; s < slots.count; s++) EXPECT_LT(slots.first_fn[s - 1], slots.first_fn[s]);

  uint32_t imported = 0;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (!fns->imported[f]) continue;
    imported++;
    image::SlotIndex s = slots.slot_of[f];
    ASSERT_LT(s, slots.count);
    EXPECT_EQ(str(image::import_library_name(st, f)), str(image::import_library_name(st, slots.first_fn[s])));
    EXPECT_EQ(str(image::import_symbol_name(st, f)), str(image::import_symbol_name(st, slots.first_fn[s])));
    EXPECT_LE(fns->param_count[f], slots.param_count[s]);
  }
  EXPECT_EQ(imported, 5u);
  mem::release(&arena);
}

TEST(ImportSlots, ProgramWithoutImportsHasNoSlots) {
  Program p;
  ASSERT_TRUE(p.collect("i32 main() { ret 0; }\n"));
  const sema::FnTable* fns = &p.st_const()->decls.fns;
  mem::Arena arena{};
  ASSERT_TRUE(mem::arena_init(&arena, image::import_slots_bytes(fns->count)));
  image::ImportSlots slots;
  ASSERT_TRUE(image::import_slots_init(&arena, fns->count, &slots));
  slots.count = 7;
  image::collect_import_slots(p.st_const(), test_classifier, &slots);
  EXPECT_EQ(slots.count, 0u);
  mem::release(&arena);
}

}  // namespace
}  // namespace image_elf_imports_test
