// The steps of a Linux executable link that know no instruction set, shared
// by the x86-64, AArch64 and RISC-V links: the scratch arena with the import
// slot table, the import check, the layout of code and read-only data, the
// output region with the ELF writer, and the messages of every failure.
// A link calls them in order and does its own stubs, start code and patching
// in between.
#pragma once

#include <cstdint>

#include "image/elf.h"
#include "image/elf_imports.h"
#include "ir/image.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "sema/decls.h"

namespace image {

// The kind every Linux import classifier gives an import that its target
// cannot provide.
inline constexpr uint32_t kImportNotProvided = 4;

// The scratch state of one link: released on every path by
// linux_link_release (the Image keeps its grown code buffer).
struct LinuxLink {
  mem::Arena arena;
  ImportSlots slots;
  // The read-only data the file carries (built by the link).
  mem::Buffer rodata;
  ElfLayout layout;
  // The process exits after the build (config::BuildOptions::exit_after):
  // the link's own scratch regions are left to the exit instead of being
  // unmapped one by one just before it.
  bool leave_to_exit;
};

// Reports every imported function that `classify` maps to
// kImportNotProvided: "not supported on target <target>: <library without
// .dll>.<name>" at the function's declaration. A failed append sets the
// state's out-of-memory flag.
void check_target_imports_by(sema::CompileState* st, ImportClassifier classify, mem::Bytes target);

// Reserves the scratch arena and the slot table and collects the import
// slots with `classify`. 0, or 2 after "zarn: out of memory" was printed
// (nothing is left to release).
int linux_link_begin(const sema::CompileState* st, ImportClassifier classify, LinuxLink* link);

// Copies the Image's read-only data into link->rodata; false when memory ran
// out.
bool linux_link_copy_rodata(const ir::Image* image, LinuxLink* link);

// Lays out the file for the Image's code (after its reserved header bytes)
// and link->rodata, with the state page and the entry at code offset 0.
// `rodata_ok` false (the read-only data could not be built) ends the link
// with 2; a layout error prints "zarn: elf: ..." and ends it with 1. Both
// release the link. 0 when the layout stands in link->layout.
int linux_link_layout(const ir::Image* image, bool rodata_ok, LinuxLink* link);

// A linked executable in the region of the image's code buffer: the file's
// header area lies just before the code, which stays where the compile loop
// put it, so the file starts kLinkedFileStart bytes into the region.
inline constexpr uint64_t kLinkedFileStart = ir::kImageHeaderBytes - kElfHeaderArea;
struct LinkedFile {
  // Owns the memory (mem::buffer_release); empty unless a link succeeded.
  mem::Buffer region;
  // The executable's bytes, within region.
  mem::Bytes file;
};

// Writes the executable for `machine` in the image's code buffer, which then
// passes to *out (the image is left without code, relocations and constant
// data: the patched code and link->rodata hold what they gave), and
// releases the link.
// 0 success; 1 a writer error was printed; 2 memory ran out (printed). *out
// is empty unless it succeeds; after a failure the image's code is no longer
// fit to link.
int linux_link_write(uint16_t machine, ir::Image* image, LinuxLink* link, LinkedFile* out);

// Releases the arena and the read-only buffer.
void linux_link_release(LinuxLink* link);

// Releases the link, prints "zarn: out of memory" and returns 2.
int linux_link_out_of_memory(LinuxLink* link);

// Releases the link, prints "zarn: <what> is out of range on target
// <target>" and returns 1.
int linux_link_out_of_range(LinuxLink* link, mem::Bytes what, mem::Bytes target);

// The code byte at a code offset (counted after the reserved header bytes).
uint8_t* linux_text_byte(ir::Image* image, uint64_t text_offset);

// The code size of the Image, without its reserved header bytes.
uint64_t linux_code_size(const ir::Image* image);

}  // namespace image
