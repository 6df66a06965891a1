#include "image/linux_riscv64_link.h"

#include "image/elf.h"
#include "image/elf_imports.h"
#include "image/linux_link.h"
#include "native/code_reloc.h"
#include "rv64/encode.h"
#include "rv64/linux_stubs.h"
#include "rv64/patch.h"

namespace image {

namespace {

mem::Bytes target_name() { return mem::lit("linux-riscv64"); }
// exit_group on the generic system-call table.
constexpr int64_t kSysExitGroup = 94;

uint32_t classify_riscv64(mem::Bytes library, mem::Bytes name, int32_t* number) {
  return static_cast<uint32_t>(rv64::rv_linux_classify_import(library, name, number));
}

// EBREAK padding, then one stub per slot at a multiple of 16, then the trap
// stub; the trap stub's code offset into *trap.
bool append_stubs(ir::Image* image, ImportSlots* slots, uint64_t* trap) {
  mem::Buffer* code = &image->code;
  if (!rv_pad_code16(code)) return false;
  for (SlotIndex s = 0; s < slots->count; s++) {
    if (!rv_pad_code16(code)) return false;
    slots->stub_offset[s] = static_cast<uint32_t>(code->length - ir::kImageHeaderBytes);
    auto kind = static_cast<rv64::RvImportKind>(slots->kind[s]);
    if (!rv64::rv_linux_emit_stub(code, kind, slots->number[s])) return false;
  }
  if (!rv_pad_code16(code)) return false;
  *trap = code->length - ir::kImageHeaderBytes;
  return rv64::rv_emit_trap_stub(code);
}

using native::CodeReloc;
using native::CodeRelocKind;

// What a relocation of kind `kind` is called in the range message.
mem::Bytes reloc_what(uint32_t kind) {
  if (kind == static_cast<uint32_t>(CodeRelocKind::Rodata)) return mem::lit("a data address");
  if (kind == static_cast<uint32_t>(CodeRelocKind::Faddr)) return mem::lit("a function address");
  return mem::lit("a call");
}

// The address a relocation reaches. A call, a function address and any
// kind RISC-V code does not emit (Cov) name a program function.
uint64_t reloc_target(const ir::Image* image, const ImportSlots* slots, const CodeReloc* r, sema::FnIndex f,
                      uint64_t rodata_vaddr, uint64_t trap) {
  switch (static_cast<CodeRelocKind>(r->kind)) {
    case CodeRelocKind::Rodata:
      return rodata_vaddr + image->rodata_offsets[f] + r->target;
    case CodeRelocKind::Import:
      return kElfCodeVaddr + slots->stub_offset[slots->slot_of[r->target]];
    case CodeRelocKind::Trap:
      return kElfCodeVaddr + trap;
    case CodeRelocKind::Call:
    case CodeRelocKind::Faddr:
    case CodeRelocKind::Cov:
      break;
  }
  return kElfCodeVaddr + image->code_offsets[r->target];
}

// Resolves every relocation of every compiled function: each is an auipc
// pair given the displacement from its auipc to the target. The kind of
// the first one that does not reach, or 0xFFFFFFFF when all did.
uint32_t patch_relocations(const sema::CompileState* st, ir::Image* image, const ImportSlots* slots,
                           uint64_t rodata_vaddr, uint64_t trap) {
  const sema::FnTable* fns = &st->decls.fns;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (fns->imported[f]) continue;
    for (uint32_t i = 0; i < image->reloc_counts[f]; i++) {
      const CodeReloc* r = mem::at<CodeReloc>(image->relocs, image->first_relocs[f] + i);
      uint64_t site = uint64_t{image->code_offsets[f]} + r->offset;
      uint64_t target = reloc_target(image, slots, r, f, rodata_vaddr, trap);
      auto off = static_cast<int64_t>(target - (kElfCodeVaddr + site));
      if (!rv64::rv_patch_auipc_pair(&image->code, ir::kImageHeaderBytes + site, off)) return r->kind;
    }
  }
  return 0xFFFFFFFFu;
}

}  // namespace

void check_target_imports_linux_riscv64(sema::CompileState* st) {
  check_target_imports_by(st, classify_riscv64, target_name());
}

bool rv_pad_code16(mem::Buffer* code) {
  while (code->length % 16 != 0) {
    if (!rv64::rv_put_word(code, rv64::kRv_ebreak)) return false;
  }
  return true;
}

void rv_write_start_code(mem::Buffer* code, bool nul_main, uint64_t state_page, uint32_t main_offset, bool* ok) {
  using namespace rv64;
  RvWord w[8] = {};
  bool good = state_page % 4096 == 0 && state_page >> 12 <= 0xFFFFF;
  good = rv_lui(&w[0], kT0, static_cast<uint32_t>(state_page >> 12)) && good;
  good = rv_sd(&w[1], kSp, kT0, 0) && good;
  good = rv_call_pair(&w[2]) && good;
  good = (nul_main ? rv_addi(&w[4], kA0, kZero, 0) : rv_addiw(&w[4], kA0, kA0, 0)) && good;
  good = rv_addi(&w[5], kA7, kZero, kSysExitGroup) && good;
  w[6] = kRv_ecall;
  w[7] = kRv_ebreak;
  // The call pair sits at code offset 8.
  good = good && rv_set_pair_offset(&w[2], &w[3], int64_t{main_offset} - 8);
  uint64_t at = ir::kImageHeaderBytes;
  for (uint32_t k = 0; good && k < 8; k++) good = rv_write_word(code, at + 4 * k, w[k]);
  if (!good) *ok = false;
}

int link_linux_riscv64(const sema::CompileState* st, ir::Image* image, sema::FnIndex main, LinkedFile* out) {
  *out = LinkedFile{};
  LinuxLink link;
  if (int r = linux_link_begin(st, classify_riscv64, &link); r != 0) return r;
  uint64_t trap = 0;
  if (!append_stubs(image, &link.slots, &trap)) return linux_link_out_of_memory(&link);
  bool ro_ok = linux_link_copy_rodata(image, &link);
  if (int r = linux_link_layout(image, ro_ok, &link); r != 0) return r;
  bool ok = true;
  rv_write_start_code(&image->code, st->decls.fns.result[main] == sema::kTypeNul, kElfStatePageVaddr,
                      image->code_offsets[main], &ok);
  if (!ok) return linux_link_out_of_range(&link, mem::lit("the call from the start-up code to main"), target_name());
  uint32_t failed = patch_relocations(st, image, &link.slots, link.layout.rodata_vaddr, trap);
  if (failed != 0xFFFFFFFFu) return linux_link_out_of_range(&link, reloc_what(failed), target_name());
  return linux_link_write(kElfMachineRiscv, image, &link, out);
}

}  // namespace image
