/*
 * Links in a fixed order, because each step needs the result of the one before. The stubs and the
 * trap routine are appended first, since the layout is computed from the grown code size; the
 * start code and the relocations are patched last, once addresses and stub offsets are known. The
 * LinuxLink carries slots, read-only data and layout between the steps, and the failure helpers
 * release it before they return the status.
 */
#include "image/linux_arm64_link.h"

#include "a64/encode.h"
#include "a64/linux_stubs.h"
#include "image/a64_link.h"
#include "native/code_reloc.h"
#include "image/linux_link.h"
#include "sema/types.h"

namespace image {

namespace {

mem::Bytes target_name() { return mem::lit("linux-arm64"); }

// The kind is widened to a plain integer to fit the shared slot table; append_stubs casts it back.
uint32_t classify_a64(mem::Bytes library, mem::Bytes name, int32_t* number) {
  return static_cast<uint32_t>(a64::a64_linux_classify_import(library, name, number));
}

// One stub per slot after the program's code, then the trap routine, each
// at a multiple of 16.
bool append_stubs(ir::Image* image, ImportSlots* slots, uint32_t* trap_offset) {
  mem::Buffer* code = &image->code;
  if (!a64_pad_code16(code)) return false;
  for (SlotIndex s = 0; s < slots->count; s++) {
    if (!a64_pad_code16(code)) return false;
    // Offsets are relative to the code, so the Image's reserved header bytes are taken off.
    slots->stub_offset[s] = static_cast<uint32_t>(code->length - ir::kImageHeaderBytes);
    auto kind = static_cast<a64::A64ImportKind>(slots->kind[s]);
    if (!a64::a64_linux_emit_stub(code, kind, slots->number[s])) return false;
  }
  if (!a64_pad_code16(code)) return false;
  *trap_offset = static_cast<uint32_t>(code->length - ir::kImageHeaderBytes);
  return a64::a64_emit_trap_stub(code);
}

}  // namespace

void check_target_imports_linux_arm64(sema::CompileState* st) { check_target_imports_by(st, classify_a64, target_name()); }

void a64_write_start_code(ir::Image* image, bool nul_main, uint64_t start_vaddr, uint64_t state_vaddr,
                          uint32_t main_offset, bool* ok) {
  using namespace a64;
  mem::Buffer* code = &image->code;
  uint64_t at = ir::kImageHeaderBytes;
  // The address and branch words are encoded without their distances, which are patched in below.
  // The BL is word 3, at byte 12, and branches relative to itself: with main at offset 32 the
  // distance is 32 - 12 = 20.
  A64Word words[8] = {
      {true, a64_adrp(9)},
      {true, a64_mov_sp(64, 10, kSp)},
      a64_ldst_uimm(8, 0, LdStKind::Store, 10, 9, 0),
      {true, a64_bl()},
      nul_main ? a64_movz(32, 0, 0, 0) : A64Word{true, a64_mov_reg(32, 0, 0)},
      a64_movz(64, 8, 94, 0),
      {true, a64_svc0()},
      {true, a64_brk(0)},
  };
  // `*ok` stands last, so later words are still written after a failure, yet it can never turn
  // true again.
  for (uint32_t k = 0; k < 8; k++) *ok = words[k].ok && a64_write_word(code, at + 4 * k, words[k].word) && *ok;
  *ok = a64_patch_adr(code, at, a64_page_delta(start_vaddr, state_vaddr)) && *ok;
  *ok = a64_patch_branch26(code, at + 12, static_cast<int64_t>(main_offset) - 12) && *ok;
}

int link_linux_arm64(const sema::CompileState* st, ir::Image* image, sema::FnIndex main, LinkedFile* out) {
  *out = LinkedFile{};
  const sema::FnTable* fns = &st->decls.fns;
  LinuxLink link;
  if (int r = linux_link_begin(st, classify_a64, &link); r != 0) return r;
  uint32_t trap_offset = 0;
  if (!append_stubs(image, &link.slots, &trap_offset)) return linux_link_out_of_memory(&link);
  bool ro_ok = linux_link_copy_rodata(image, &link);
  // A failed copy of the read-only data is passed on as ro_ok, and linux_link_layout reports it as
  // out of memory.
  if (int r = linux_link_layout(image, ro_ok, &link); r != 0) return r;
  bool ok = true;
  a64_write_start_code(image, fns->result[main] == sema::kTypeNul, kElfCodeVaddr, kElfStatePageVaddr,
                       image->code_offsets[main], &ok);
  if (!ok) return linux_link_out_of_range(&link, mem::lit("the call from the start-up code to main"), target_name());
  A64LinkTargets targets{kElfCodeVaddr, link.layout.rodata_vaddr, trap_offset, link.slots.slot_of,
                         link.slots.stub_offset};
  native::CodeRelocKind failed = native::CodeRelocKind::Call;
  if (!a64_patch_relocations(st, image, &targets, &failed)) {
    return linux_link_out_of_range(&link, a64_range_what(failed), target_name());
  }
  return linux_link_write(kElfMachineArm64, image, &link, out);
}

}  // namespace image
