// What every library shares, over hand-made Images of collected programs:
// which functions are included, the size of each one's constant data, the
// copy into fresh buffers, the import kinds of a Linux library and its
// checks.
#include "image/library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/linux_x64_link.h"
#include "native/code_reloc.h"
#include "image/hand_image.h"
#include "support/program.h"
#include "x64/emit.h"

namespace image_library_test {
namespace {

using test_support::HandImage;
using test_support::Program;
using K = native::CodeRelocKind;

// Pairs a plan with the arena its tables are taken from. The arena has to outlive each use of the
// plan, so the tests keep both in one object on the stack.
struct Plan {
  mem::Arena arena{};
  image::LibraryPlan plan{};
  // The count is the program's number of function rows, imports included, because the plan's
  // tables are indexed by row. The same count sizes the arena and sets up the plan, so the one
  // allocation is enough.
  explicit Plan(uint64_t fn_count) {
    EXPECT_TRUE(mem::arena_init(&arena, image::library_plan_bytes(fn_count)));
    EXPECT_TRUE(image::library_plan_init(&arena, fn_count, &plan));
  }
  ~Plan() { mem::release(&arena); }
};

// Only api and second are exports: ext with a body exports a function, while ext under @lib, as
// for labs, imports one. second neither calls nor is called, so it can be included only for being
// an export.
const char* kProgram =
    "@lib(\"c\") ext i64 labs(i64 v);\n"
    "i64 by_call(i64 v) { ret v; }\n"
    "i64 by_address(i64 v) { ret v; }\n"
    "i64 deeper(i64 v) { ret v; }\n"
    "i64 from_main(i64 v) { ret v; }\n"
    "ext i64 api(i64 v) { ret by_call(v); }\n"
    "ext i64 second(i64 v) { ret v; }\n"
    "i32 main() { ret 0; }\n";

// api calls by_call and labs and takes by_address's address; by_address
// calls deeper; main calls from_main. Constant data: api 3 bytes, by_call
// none, by_address 8 bytes at alignment 8.
void add_program(const Program& p, HandImage* h) {
  uint32_t labs = p.row("labs"), by_call = p.row("by_call"), by_address = p.row("by_address");
  h->add_function(p.row("by_call"), {0xC3}, {});
  // Relocation offsets count from the function's first byte and name the four-byte field to patch,
  // here the one after the 0xE8 opcode. The functions are added in the order of their declaration,
  // which keeps code, data and relocations in row order.
  h->add_function(p.row("by_address"), {0xE8, 0, 0, 0, 0, 0xC3}, {{K::Call, 1, p.row("deeper")}}, {1, 2, 3, 4, 5, 6, 7, 8}, 8);
  h->add_function(p.row("deeper"), {0xC3}, {});
  h->add_function(p.row("from_main"), {0xC3}, {});
  // The three fields follow from the instruction lengths: the call takes bytes 0 to 4 with its
  // field at 1, the indirect call bytes 5 to 10 with its field at 7, the lea bytes 11 to 17 with
  // its field at 14. The ret makes it 19 bytes.
  h->add_function(p.row("api"), {0xE8, 0, 0, 0, 0, 0xFF, 0x15, 0, 0, 0, 0, 0x48, 0x8D, 0x05, 0, 0, 0, 0, 0xC3},
         {{K::Call, 1, by_call}, {K::Import, 7, labs}, {K::Faddr, 14, by_address}}, {'a', 'b', 'c'});
  h->add_function(p.row("second"), {0x90, 0xC3}, {});
  h->add_function(p.row("main"), {0xE8, 0, 0, 0, 0, 0xC3}, {{K::Call, 1, p.row("from_main")}});
}

Program* lib_program(Program* p, const char* text, config::TargetKind target = config::TargetKind::LinuxX64) {
  p->set_target(target);
  // The library option and the target are set before collecting, so the program is collected as a
  // library for that target.
  p->st()->options.lib = 1;
  EXPECT_TRUE(p->collect(text)) << p->messages_text();
  return p;
}

TEST(Library, ExportsAndWhatTheyReachAreIncluded) {
  Program p;
  lib_program(&p, kProgram);
  // The two are api and second; labs is also declared ext but has no body and does not count.
  EXPECT_EQ(image::count_exported_functions(p.st_const()), 2u);
  HandImage h(p.st_const()->decls.fns.count, 0);
  add_program(p, &h);
  Plan plan(p.st_const()->decls.fns.count);
  // Inclusion spreads from the exports along the relocations. The call in api brings in by_call,
  // its address reference brings in by_address, and the call in by_address then brings in deeper.
  image::mark_included_functions(p.st_const(), &h.image, &plan.plan);
  struct Row {
    const char* name;
    bool included;
  };
  // from_main has code and a caller, but that caller is main, which no export reaches. labs is
  // referenced by api yet stays out, since an import has no code to copy.
  for (Row r : {Row{"api", true}, Row{"second", true}, Row{"by_call", true}, Row{"by_address", true},
                Row{"deeper", true}, Row{"from_main", false}, Row{"main", false}, Row{"labs", false}}) {
    EXPECT_EQ(plan.plan.included[p.row(r.name)], r.included) << r.name;
  }
}

TEST(Library, DataSizesSkipFunctionsWithoutCodeAndCopyKeepsAlignment) {
  Program p;
  lib_program(&p, kProgram);
  const sema::CompileState* st = p.st_const();
  HandImage h(st->decls.fns.count, 0);
  add_program(p, &h);
  Plan plan(st->decls.fns.count);
  image::mark_included_functions(st, &h.image, &plan.plan);
  // The marks and the sizes both go into the plan that the copy below works from, so these calls
  // come first.
  image::compute_data_sizes(st, &h.image, &plan.plan);
  // The blocks lie in row order; the padding before by_address's block
  // belongs to the block before it.
  EXPECT_EQ(plan.plan.data_size[p.row("by_address")], 8u);
  EXPECT_EQ(plan.plan.data_size[p.row("api")], 3u);
  // add_function never ran for labs, so its row still holds the zeros the tables start with; that
  // must not be taken for a block at offset 0.
  EXPECT_EQ(plan.plan.data_size[p.row("labs")], 0u);
  // The sizes must cover the constant data with no byte lost or counted twice: 8 for by_address
  // and 3 for api make 11, and the other rows add nothing.
  uint64_t total = 0;
  for (uint32_t f = 0; f < st->decls.fns.count; f++) total += plan.plan.data_size[f];
  EXPECT_EQ(total, h.image.rodata.length);

  mem::Buffer code{}, ro{};
  ASSERT_TRUE(mem::buffer_init(&code, 1, 64));
  ASSERT_TRUE(mem::buffer_init(&ro, 1, 64));
  ASSERT_TRUE(image::copy_included_functions(st, &h.image, &plan.plan, &code, &ro));
  std::vector<uint32_t> offsets;
  for (uint32_t f = 0; f < st->decls.fns.count; f++) {
    if (!plan.plan.included[f]) continue;
    uint32_t at = plan.plan.code_offset[f];
    EXPECT_EQ(at % 16, 0u);
    for (uint32_t i = 0; i < h.code_sizes[f]; i++) {
      // Offsets in the image count from the end of its 512 header bytes, while those in the plan
      // count from the start of the fresh buffer. The bytes match exactly, so the copy leaves the
      // relocation fields unpatched.
      EXPECT_EQ(*mem::at<uint8_t>(code, at + i), *mem::at<uint8_t>(h.image.code, 512 + h.code_offsets[f] + i));
    }
    offsets.push_back(at);
  }
  // Five functions in row order, each at the next multiple of 16 (api's 19
  // bytes take two lines); the excluded ones leave no gap.
  EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 16, 32, 48, 80}));
  // The alignment has to hold at the new offset too, not just at the one in the image. The first
  // byte of each block then shows that the offset leads to the right function's data.
  EXPECT_EQ(plan.plan.data_offset[p.row("by_address")] % 8, 0u);
  EXPECT_EQ(*mem::at<uint8_t>(ro, plan.plan.data_offset[p.row("by_address")]), 1);
  EXPECT_EQ(*mem::at<uint8_t>(ro, plan.plan.data_offset[p.row("api")]), 'a');
  mem::buffer_release(&code);
  mem::buffer_release(&ro);
}

TEST(Library, AReferenceToEmptyConstantDataStillGetsASection) {
  Program p;
  lib_program(&p, "ext i64 api(i64 v) { ret v; }\n");
  const sema::CompileState* st = p.st_const();
  // The two rounds differ only in the relocation; the code is the same and there is no constant
  // data in either.
  for (bool refers : {false, true}) {
    HandImage h(st->decls.fns.count, 0);
    std::vector<HandImage::Reloc> relocs;
    // The field follows the three bytes 48 8D 05 of the lea, hence offset 3.
    if (refers) relocs.push_back({K::Rodata, 3, 0});
    h.add_function(p.row("api"), {0x48, 0x8D, 0x05, 0, 0, 0, 0, 0xC3}, relocs);
    Plan plan(st->decls.fns.count);
    image::mark_included_functions(st, &h.image, &plan.plan);
    image::compute_data_sizes(st, &h.image, &plan.plan);
    mem::Buffer code{}, ro{};
    ASSERT_TRUE(mem::buffer_init(&code, 1, 64));
    ASSERT_TRUE(mem::buffer_init(&ro, 1, 64));
    ASSERT_TRUE(image::copy_included_functions(st, &h.image, &plan.plan, &code, &ro));
    // With a reference, one byte is emitted so that the reference has something to point at;
    // without one the buffer stays empty.
    EXPECT_EQ(ro.length, refers ? 1u : 0u);
    mem::buffer_release(&code);
    mem::buffer_release(&ro);
  }
}

TEST(Library, LinuxImportKinds) {
  Program p;
  lib_program(&p,
              "@lib(\"linux\") ext isz sys_write(i32 fd, *u8 data, usz len);\n"
              "@lib(\"linux\") ext isz sys_nothing();\n"
              "@lib(\"kernel32\") ext i32 WriteFile(*u8 h, *u8 d, u32 n, *u32 w, *u8 o);\n"
              "@lib(\"kernel32\") ext *u8 CreateFileW(*u16 n);\n"
              "@lib(\"macos\") ext i32 getpid();\n"
              "@lib(\"static\") ext i32 helper(i32 v);\n"
              "@lib(\"c\") ext i64 labs(i64 v);\n"
              "ext i64 api(i64 v) { ret v; }\n");
  struct Row {
    const char* name;
    x64::LinuxImportKind kind;
  };
  // The library decides as well as the name: getpid is also a Linux call, but declared under macos
  // it is not available. Under kernel32, WriteFile has a kind of its own while CreateFileW has
  // none.
  for (Row r : {Row{"sys_write", x64::LinuxImportKind::SystemCall}, Row{"sys_nothing", x64::LinuxImportKind::NotAvailable},
                Row{"WriteFile", x64::LinuxImportKind::WriteFile},
                Row{"CreateFileW", x64::LinuxImportKind::NotAvailable},
                Row{"getpid", x64::LinuxImportKind::NotAvailable}, Row{"helper", x64::LinuxImportKind::ForeignC},
                Row{"labs", x64::LinuxImportKind::ForeignC}}) {
    // The start value is neither expected result, so the test also proves that the number is
    // written for each kind: 1, the number of write on x86-64 Linux, for the system call and -1
    // for the rest.
    int32_t number = -2;
    EXPECT_EQ(image::linux_library_import_kind(p.st_const(), p.row(r.name), &number), r.kind) << r.name;
    EXPECT_EQ(number, r.kind == x64::LinuxImportKind::SystemCall ? 1 : -1) << r.name;
  }
}

// The checks look at included functions only, and report each import once.
TEST(Library, LinuxChecksOverIncludedFunctionsOnly) {
  Program p;
  lib_program(&p,
              "@lib(\"kernel32\") ext i32 Beep(u32 f, u32 ms);\n"
              "@lib(\"c\") ext i64 seven(i64 a, i64 b, i64 c, i64 d, i64 e, i64 f, i64 g);\n"
              "i32 beeps() { ret Beep(1, 2); }\n"
              "i64 unreached() { ret seven(1, 2, 3, 4, 5, 6, 7); }\n"
              "ext i32 api() { ret beeps() + Beep(3, 4); }\n");
  sema::CompileState* st = p.st();
  uint64_t n = st->decls.fns.count;
  HandImage h(n, 0);
  uint32_t beep = p.row("Beep");
  h.add_function(p.row("beeps"), {0xFF, 0x15, 0, 0, 0, 0, 0xC3}, {{K::Import, 2, beep}});
  // No export reaches this function, so its import of seven must not lead to a message.
  h.add_function(p.row("unreached"), {0xFF, 0x15, 0, 0, 0, 0, 0xC3}, {{K::Import, 2, p.row("seven")}});
  h.add_function(p.row("api"), {0xE8, 0, 0, 0, 0, 0xFF, 0x15, 0, 0, 0, 0, 0xC3},
        {{K::Call, 1, p.row("beeps")}, {K::Import, 7, beep}});
  Plan plan(n);
  image::mark_included_functions(st, &h.image, &plan.plan);
  // Zeroed tables with an entry for each function row and one to spare, owned by the test and lent
  // to the check.
  std::vector<uint8_t> os_state(n + 1), seen(n + 1);
  // Drops whatever collecting reported, so the messages counted below come from the check alone.
  p.clear_diagnostics();
  image::check_linux_library(st, &h.image, &plan.plan, os_state.data(), seen.data());
  std::vector<std::string> m = p.messages();
  // Beep is imported by both beeps and api, and both are included, yet it is reported once.
  ASSERT_EQ(m.size(), 1u) << p.messages_text();
  EXPECT_NE(m[0].find("not supported in a library on target linux: kernel32.Beep"), std::string::npos) << m[0];
}

}  // namespace
}  // namespace image_library_test
