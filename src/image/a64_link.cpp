/*
 * Finishes AArch64 machine code once the addresses are known. a64_patch_relocations walks the
 * relocations of each function that is not imported, works out the target for its kind and
 * rewrites either an ADRP+ADD pair or the offset of a BL. It stops at the first failure and hands
 * back the kind, which a64_range_what turns into words for a message.
 */
#include "image/a64_link.h"

#include "a64/encode.h"
#include "sema/decls.h"

namespace image {

// The length must already be a multiple of 4, or adding words could never reach one of 16. A
// length of 40 takes two words and ends at 48.
bool a64_pad_code16(mem::Buffer* code) {
  while (code->length % 16 != 0) {
    if (!a64::a64_put_word(code, a64::a64_brk(0))) return false;
  }
  return true;
}

// ADRP carries the distance in 4 KiB pages and ADD the low 12 bits. With pc 0x10FFC and target
// 0x12345 the page distance is 2 and the ADD immediate 0x345.
bool a64_patch_adrp_add(mem::Buffer* code, uint64_t at, uint64_t pc, uint64_t target) {
  uint32_t adrp = 0;
  if (!a64::a64_read_word(code, at, &adrp)) return false;
  // The register is taken from the ADRP's low five bits, and the ADD is rebuilt with it as both
  // source and destination.
  a64::Reg rd = adrp & 31;
  a64::A64Word add = a64::a64_add_imm(64, rd, rd, static_cast<uint32_t>(target & 0xFFF), 0);
  uint32_t old_add = 0;
  // The old ADD is read only to prove that its word lies in the buffer, before the ADRP is
  // changed.
  if (!add.ok || !a64::a64_read_word(code, at + 4, &old_add)) return false;
  if (!a64::a64_patch_adr(code, at, a64::a64_page_delta(pc, target))) return false;
  return a64::a64_write_word(code, at + 4, add.word);
}

mem::Bytes a64_range_what(native::CodeRelocKind kind) {
  switch (kind) {
    case native::CodeRelocKind::Rodata:
      return mem::lit("a data address");
    case native::CodeRelocKind::Faddr:
      return mem::lit("a function address");
    case native::CodeRelocKind::Call:
    case native::CodeRelocKind::Import:
    case native::CodeRelocKind::Trap:
    case native::CodeRelocKind::Cov:
      break;
  }
  return mem::lit("a call");
}

bool a64_patch_relocations(const sema::CompileState* st, ir::Image* image, const A64LinkTargets* t,
                           native::CodeRelocKind* failed) {
  const sema::FnTable* fns = &st->decls.fns;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (fns->imported[f]) continue;
    for (uint32_t i = 0; i < image->reloc_counts[f]; i++) {
      const native::CodeReloc* r = mem::at<native::CodeReloc>(image->relocs, image->first_relocs[f] + i);
      // site counts from code offset 0. The address adds code_vaddr, while the buffer position
      // adds the reserved header bytes.
      uint64_t site = uint64_t{image->code_offsets[f]} + r->offset;
      uint64_t pc = t->code_vaddr + site;
      uint64_t at = ir::kImageHeaderBytes + site;
      auto kind = static_cast<native::CodeRelocKind>(r->kind);
      // The code offset a BL reaches, for the kinds that are calls.
      uint64_t callee = 0;
      // Starts false, so a kind that matches no case is reported as a failure.
      bool ok = false;
      switch (kind) {
        case native::CodeRelocKind::Rodata:
          ok = a64_patch_adrp_add(&image->code, at, pc, t->rodata_vaddr + image->rodata_offsets[f] + r->target);
          break;
        case native::CodeRelocKind::Faddr:
          // The target row is checked before it is used as an index, here and in the import and
          // call cases.
          ok = r->target < fns->count &&
               a64_patch_adrp_add(&image->code, at, pc, t->code_vaddr + image->code_offsets[r->target]);
          break;
        case native::CodeRelocKind::Import:
          ok = r->target < fns->count;
          if (ok) callee = t->stub_offset[t->stub_of[r->target]];
          break;
        case native::CodeRelocKind::Trap:
          ok = true;
          callee = t->trap_offset;
          break;
        case native::CodeRelocKind::Call:
        case native::CodeRelocKind::Cov:
          ok = r->target < fns->count;
          if (ok) callee = image->code_offsets[r->target];
          break;
      }
      bool is_call = kind != native::CodeRelocKind::Rodata && kind != native::CodeRelocKind::Faddr;
      if (ok && is_call) {
        // Both values are code offsets, so the load address cancels out. A site at 0x100 calling
        // 0x40 gives -0xC0, hence the signed subtraction.
        ok = a64::a64_patch_branch26(&image->code, at, static_cast<int64_t>(callee) - static_cast<int64_t>(site));
      }
      if (!ok) {
        *failed = kind;
        // Relocations handled before this one stay patched in the image.
        return false;
      }
    }
  }
  return true;
}

}  // namespace image
