// An Image built by hand for the link and library tests: its per-function
// tables are indexed by a collected program's rows, and functions are
// recorded as the compile loop records them (code at a multiple of 16 after
// the fill of their instruction set, constant data at its alignment,
// relocations in function order).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "image/linux_link.h"
#include "ir/image.h"
#include "native/code_reloc.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "run_command.h"
#include "temp_dir.h"

namespace test_support {

struct HandImage {
  ir::Image image{};
  std::vector<uint32_t> code_offsets, code_sizes, rodata_offsets, rodata_aligns, first_relocs, reloc_counts;

  // The 512 header bytes, then `start_slot` bytes of start-code slot: zero,
  // or the fill word repeated (a fixed-width instruction set).
  HandImage(uint64_t fn_count, uint32_t start_slot, uint32_t fill_word = 0)
      : code_offsets(fn_count + 1),
        code_sizes(fn_count + 1),
        rodata_offsets(fn_count + 1),
        rodata_aligns(fn_count + 1),
        first_relocs(fn_count + 1),
        reloc_counts(fn_count + 1) {
    EXPECT_TRUE(mem::buffer_init(&image.code, 1, 4096));
    EXPECT_TRUE(mem::buffer_init(&image.rodata, 1, 256));
    EXPECT_TRUE(mem::buffer_init(&image.relocs, sizeof(native::CodeReloc), 16));
    image.fill_word = fill_word;
    std::vector<uint8_t> head(512 + start_slot, 0);
    for (uint32_t i = 512; i < head.size(); i++) head[i] = static_cast<uint8_t>(fill_word >> (8 * (i % 4)));
    EXPECT_TRUE(mem::buffer_append(&image.code, head.data(), head.size()));
    image.code_offsets = code_offsets.data();
    image.code_sizes = code_sizes.data();
    image.rodata_offsets = rodata_offsets.data();
    image.rodata_aligns = rodata_aligns.data();
    image.first_relocs = first_relocs.data();
    image.reloc_counts = reloc_counts.data();
  }
  ~HandImage() {
    mem::buffer_release(&image.code);
    mem::buffer_release(&image.rodata);
    mem::buffer_release(&image.relocs);
  }
  HandImage(const HandImage&) = delete;
  HandImage& operator=(const HandImage&) = delete;

  struct Reloc {
    native::CodeRelocKind kind;
    uint32_t offset, target;
  };
  void add_function(uint32_t fn, const std::vector<uint8_t>& code, const std::vector<Reloc>& relocs,
                    const std::vector<uint8_t>& rodata = {}, uint32_t align = 0) {
    EXPECT_TRUE(ir::pad_code_16(&image.code, image.fill_word));
    code_offsets[fn] = static_cast<uint32_t>(image.code.length - 512);
    code_sizes[fn] = static_cast<uint32_t>(code.size());
    EXPECT_TRUE(mem::buffer_append(&image.code, code.data(), code.size()));
    if (align >= 2) {
      rodata_aligns[fn] = align;
      EXPECT_TRUE(mem::pad_to_multiple(&image.rodata, align));
    }
    rodata_offsets[fn] = static_cast<uint32_t>(image.rodata.length);
    EXPECT_TRUE(mem::buffer_append(&image.rodata, rodata.data(), rodata.size()));
    first_relocs[fn] = static_cast<uint32_t>(image.relocs.length);
    reloc_counts[fn] = static_cast<uint32_t>(relocs.size());
    for (const Reloc& r : relocs) {
      EXPECT_TRUE(mem::push(&image.relocs, native::CodeReloc{static_cast<uint32_t>(r.kind), r.offset, r.target}));
    }
  }
};

// A link's result: its status, the file's bytes, and where they were saved
// (mode 0755).
struct Linked {
  int status;
  std::vector<uint8_t> file;
  std::string path;
};

// One of the Linux links (link_linux_x64, link_linux_arm64).
using LinkFn = int (*)(const sema::CompileState* st, ir::Image* image, sema::FnIndex main, image::LinkedFile* out);

inline Linked link_and_save(LinkFn link, const sema::CompileState* st, HandImage* h, sema::FnIndex main,
                            const TempDir& dir) {
  image::LinkedFile out{};
  Linked l;
  l.status = link(st, &h->image, main, &out);
  l.file.assign(out.file.ptr, out.file.ptr + out.file.len);
  mem::buffer_release(&out.region);
  l.path = dir.file("prog");
  std::ofstream(l.path, std::ios::binary).write(reinterpret_cast<const char*>(l.file.data()), l.file.size());
  chmod(l.path.c_str(), 0755);
  return l;
}

}  // namespace test_support
