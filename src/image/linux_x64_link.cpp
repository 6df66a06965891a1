#include "image/linux_x64_link.h"

#include "image/le_store.h"
#include "image/linux_link.h"
#include "native/code_reloc.h"
#include "sema/types.h"
#include "x64/emit.h"
#include "x64/linux_imports.h"

namespace image {

namespace {

// mov [rip+d32], rsp; sub rsp, 32; call main; mov edi, eax;
// mov eax, 231 (exit_group); syscall. The 32 bytes below the return address
// are the home area of the Windows x64 convention, so main is entered with
// the stack aligned as that convention expects.
inline constexpr uint8_t kEntryStub[kLinuxX64EntryBytes] = {
    0x48, 0x89, 0x25, 0, 0, 0, 0, 0x48, 0x83, 0xEC, 0x20, 0xE8, 0, 0,
    0,    0,    0x89, 0xC7, 0xB8, 0xE7, 0x00, 0x00, 0x00, 0x0F, 0x05,
};
// xor edi, edi: status 0 for a nul main.
inline constexpr uint8_t kNulResult[2] = {0x31, 0xFF};

uint32_t classify_x64(mem::Bytes library, mem::Bytes name, int32_t* number) {
  return static_cast<uint32_t>(x64::x64_linux_resolve_import(library, name, number));
}

// Appends one stub per slot after the program's code, each at a multiple
// of 16, and records its offset.
bool append_stubs(ir::Image* image, ImportSlots* slots) {
  mem::Buffer* code = &image->code;
  if (!x64_pad_code16(code)) return false;
  for (SlotIndex s = 0; s < slots->count; s++) {
    if (!x64_pad_code16(code)) return false;
    slots->stub_offset[s] = static_cast<uint32_t>(code->length - ir::kImageHeaderBytes);
    auto kind = static_cast<x64::LinuxImportKind>(slots->kind[s]);
    if (!x64::x64_linux_emit_stub(code, kind, slots->number[s], slots->param_count[s])) return false;
  }
  return true;
}

// The read-only data: the import address table (absolute stub addresses:
// the executable is always loaded at its fixed base), padding to the
// constant data's largest alignment, then the Image's constant data.
bool build_rodata(const ir::Image* image, const ImportSlots* slots, mem::Buffer* ro, uint64_t* table_size) {
  uint64_t room = 8ull * slots->count + image->rodata.length + 8;
  if (!mem::buffer_init(ro, 1, room)) return false;
  for (SlotIndex s = 0; s < slots->count; s++) {
    if (!buffer_push_u64(ro, kElfCodeVaddr + slots->stub_offset[s])) return false;
  }
  if (image->rodata_align_max >= 2 && !mem::pad_to_multiple(ro, image->rodata_align_max)) return false;
  *table_size = ro->length;
  mem::Bytes data = mem::buffer_bytes(&image->rodata);
  return mem::buffer_append(ro, data.ptr, data.len);
}

void write_entry_stub(ir::Image* image, bool nul_main, uint32_t main_offset) {
  uint8_t* p = linux_text_byte(image, 0);
  mem::copy(mem::MutBytes{p, kLinuxX64EntryBytes}, mem::Bytes{kEntryStub, kLinuxX64EntryBytes});
  mem::fill(mem::MutBytes{p + kLinuxX64EntryBytes, kLinuxX64EntrySlot - kLinuxX64EntryBytes}, ir::kCodeFill);
  if (nul_main) mem::copy(mem::MutBytes{p + kEntryResultMove, 2}, mem::Bytes{kNulResult, 2});
  // The store's next instruction is at code offset 7.
  put_le32(p + kEntryStateDisp, static_cast<uint32_t>(kElfStatePageVaddr - (kElfCodeVaddr + 7)));
  // The call's next instruction is at code offset 16.
  put_le32(p + kEntryMainRel32, main_offset - 16);
}

// Resolves every relocation of every compiled function. The Image's arrays
// are read through locals: a store into the code may alias any of its
// fields, which would otherwise be loaded again after every store.
void patch_relocations(const sema::CompileState* st, ir::Image* image, const ImportSlots* slots, uint64_t rodata_vaddr,
                       uint64_t table_size) {
  const sema::FnTable* fns = &st->decls.fns;
  const native::CodeReloc* relocs = mem::at<native::CodeReloc>(image->relocs, 0);
  const uint32_t* code_offsets = image->code_offsets;
  const uint32_t* rodata_offsets = image->rodata_offsets;
  const uint32_t* first_relocs = image->first_relocs;
  const uint32_t* reloc_counts = image->reloc_counts;
  uint8_t* text = linux_text_byte(image, 0);
  uint32_t fn_count = fns->count;
  for (sema::FnIndex f = 0; f < fn_count; f++) {
    if (fns->imported[f]) continue;
    uint64_t fn_vaddr = kElfCodeVaddr + code_offsets[f];
    uint8_t* fn_code = text + code_offsets[f];
    uint64_t data_vaddr = rodata_vaddr + table_size + rodata_offsets[f];
    const native::CodeReloc* end = relocs + first_relocs[f] + reloc_counts[f];
    for (const native::CodeReloc* r = relocs + first_relocs[f]; r < end; r++) {
      auto kind = static_cast<native::CodeRelocKind>(r->kind);
      uint64_t target = 0;
      switch (kind) {
        case native::CodeRelocKind::Call:
        case native::CodeRelocKind::Faddr:
          target = kElfCodeVaddr + code_offsets[r->target];
          break;
        case native::CodeRelocKind::Import:
          target = rodata_vaddr + 8ull * slots->slot_of[r->target];
          break;
        case native::CodeRelocKind::Rodata:
        case native::CodeRelocKind::Trap:
        case native::CodeRelocKind::Cov:
          target = data_vaddr + r->target;
          break;
      }
      // The layout keeps the whole image within 2 GiB: every field reaches.
      uint64_t next = fn_vaddr + r->offset + 4 + native::code_reloc_tail(kind);
      put_le32(fn_code + r->offset, static_cast<uint32_t>(target - next));
    }
  }
}

}  // namespace

bool x64_pad_code16(mem::Buffer* code) {
  while (code->length % 16 != 0) {
    if (!mem::buffer_push_byte(code, ir::kCodeFill)) return false;
  }
  return true;
}

bool buffer_push_u64(mem::Buffer* b, uint64_t v) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; i++) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
  return mem::buffer_append(b, bytes, 8);
}

void check_target_imports_linux(sema::CompileState* st) {
  check_target_imports_by(st, classify_x64, mem::lit("linux"));
}

int link_linux_x64(const sema::CompileState* st, ir::Image* image, sema::FnIndex main, LinkedFile* out) {
  *out = LinkedFile{};
  const sema::FnTable* fns = &st->decls.fns;
  LinuxLink link;
  if (int r = linux_link_begin(st, classify_x64, &link); r != 0) return r;
  if (!append_stubs(image, &link.slots)) return linux_link_out_of_memory(&link);
  uint64_t table_size = 0;
  bool ro_ok = build_rodata(image, &link.slots, &link.rodata, &table_size);
  if (int r = linux_link_layout(image, ro_ok, &link); r != 0) return r;
  write_entry_stub(image, fns->result[main] == sema::kTypeNul, image->code_offsets[main]);
  patch_relocations(st, image, &link.slots, link.layout.rodata_vaddr, table_size);
  return linux_link_write(kElfMachineX64, image, &link, out);
}

}  // namespace image
