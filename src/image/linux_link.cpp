#include "image/linux_link.h"

#include "runtime/io.h"

namespace image {

namespace {

void print_elf_error(ElfError e) {
  io::eprint(mem::lit("zarn: "));
  io::eprint(elf_error_text(e));
  io::eprint(mem::lit("\n"));
}

}  // namespace

void check_target_imports_by(sema::CompileState* st, ImportClassifier classify, mem::Bytes target) {
  report_refused_imports(st, classify, kImportNotProvided, target);
}

int linux_link_begin(const sema::CompileState* st, ImportClassifier classify, LinuxLink* link) {
  *link = LinuxLink{};
  link->leave_to_exit = st->options.exit_after != 0;
  uint64_t fn_count = st->decls.fns.count;
  if (!mem::arena_init(&link->arena, import_slots_bytes(fn_count))) return linux_link_out_of_memory(link);
  if (!import_slots_init(&link->arena, fn_count, &link->slots)) return linux_link_out_of_memory(link);
  collect_import_slots(st, classify, &link->slots);
  return 0;
}

bool linux_link_copy_rodata(const ir::Image* image, LinuxLink* link) {
  mem::Bytes data = mem::buffer_bytes(&image->rodata);
  return mem::buffer_init(&link->rodata, 1, data.len) && mem::buffer_append(&link->rodata, data.ptr, data.len);
}

int linux_link_layout(const ir::Image* image, bool rodata_ok, LinuxLink* link) {
  ElfError e = elf_layout(linux_code_size(image), link->rodata.length, kElfStatePageSize, kElfStatePageVaddr, 0,
                          &link->layout);
  if (!rodata_ok) return linux_link_out_of_memory(link);
  if (e != ElfError::None) {
    linux_link_release(link);
    print_elf_error(e);
    return 1;
  }
  return 0;
}

int linux_link_write(uint16_t machine, ir::Image* image, LinuxLink* link, LinkedFile* out) {
  *out = LinkedFile{};
  // The executable is written in the code buffer itself rather than in a
  // fresh region as large as the whole file: the file starts where its
  // header area ends at the code, the headers, padding and read-only data
  // are written around the code, and the buffer passes to *out. A second
  // copy of all the code would cost its fresh pages and the copy; moving
  // the code down to the start of the buffer cost a pass over all of it.
  static_assert(kElfHeaderArea <= ir::kImageHeaderBytes);
  mem::Buffer* code = &image->code;
  uint64_t code_size = linux_code_size(image);
  uint64_t file_size = link->layout.file_size;
  // The relocations are patched and the constant data is copied into the
  // link's read-only data by now; their regions go before the code grows to
  // the file's size, so the two never hold memory at the same time (2 MiB
  // of relocations for 10 MiB of source).
  mem::buffer_release(&image->relocs);
  if (!link->leave_to_exit) mem::buffer_release(&image->rodata);
  uint64_t end = kLinkedFileStart + file_size;
  if (end > code->length && !mem::buffer_reserve(code, 1, end - code->length)) {
    return linux_link_out_of_memory(link);
  }
  uint8_t* base = mem::at<uint8_t>(*code, kLinkedFileStart);
  uint64_t written = 0;
  ElfError e = elf_write_executable_around_code(machine, kElfStatePageVaddr, code_size, mem::buffer_bytes(&link->rodata),
                                                kElfStatePageSize, 0,
                                                mem::MutBytes{base, code->capacity - kLinkedFileStart}, &written);
  if (!link->leave_to_exit) linux_link_release(link);
  if (e != ElfError::None) {
    print_elf_error(e);
    return 1;
  }
  out->region = *code;
  *code = mem::Buffer{};
  out->region.length = kLinkedFileStart + written;
  out->file = mem::Bytes{base, written};
  return 0;
}

void linux_link_release(LinuxLink* link) {
  mem::buffer_release(&link->rodata);
  mem::release(&link->arena);
}

int linux_link_out_of_memory(LinuxLink* link) {
  linux_link_release(link);
  io::eprint_out_of_memory();
  return 2;
}

int linux_link_out_of_range(LinuxLink* link, mem::Bytes what, mem::Bytes target) {
  linux_link_release(link);
  report_out_of_range(what, target);
  return 1;
}

uint8_t* linux_text_byte(ir::Image* image, uint64_t text_offset) {
  return mem::at<uint8_t>(image->code, ir::kImageHeaderBytes + text_offset);
}

uint64_t linux_code_size(const ir::Image* image) { return image->code.length - ir::kImageHeaderBytes; }

}  // namespace image
