/*
 * Produces the AArch64 glue between a program's imports and libSystem. An import's names are
 * looked up in a fixed table that yields a thunk kind and a libSystem index; the kind picks the
 * instruction sequence, the index picks the GOT slot it loads. The emitters run before any address
 * is known, so they append placeholder words and log their code offsets in a MacosRefs list. Once
 * the layout exists, the start code is written and macos_patch_references resolves that list
 * through the GotMap. Every index a thunk loads must therefore own a slot before the patch runs.
 */
#include "image/macos_thunks.h"

#include "a64/linux_stubs.h"
#include "ir/image.h"

namespace image {

namespace {

using namespace a64;

// The position of a name is its LibSystemIndex, used as a bare number in kImports and in the kLib
// constants: "_write" stands at 4, which is kLibWrite. Reordering or inserting names means
// renumbering both.
constexpr const char* kLibSystemNames[kLibSystemCount] = {
    "___error", "_raise", "_exit",   "_read",  "_write",  "_close",
    "_fstat",   "_fstatat", "_openat", "_mmap", "_munmap", "_clock_gettime_nsec_np",
    "_lseek",   "_unlink",  "_chdir",  "_dup",  "_dup2",   "_chmod",
};

struct ImportRow {
  const char* library;
  const char* name;
  MacosThunkKind kind;
  // Also what gives the import its GOT slot during the link. writefile_thunk loads kLibWrite by
  // itself, yet its row must name that index, or the slot could stay unassigned and the patch
  // would fail.
  LibSystemIndex index;
};

// Every import the target serves; anything else is NotSupported.
constexpr ImportRow kImports[] = {
    {"macos.dll", "sys_clock_ns", MacosThunkKind::Direct, 11},
    {"macos.dll", "sys_exit", MacosThunkKind::Direct, 2},
    {"macos.dll", "sys_read", MacosThunkKind::Errno64, 3},
    {"macos.dll", "sys_write", MacosThunkKind::Errno64, 4},
    {"macos.dll", "sys_mmap", MacosThunkKind::Errno64, 9},
    {"macos.dll", "sys_lseek", MacosThunkKind::Errno64, 12},
    {"macos.dll", "sys_close", MacosThunkKind::Errno32, 5},
    {"macos.dll", "sys_fstat", MacosThunkKind::Errno32, 6},
    {"macos.dll", "sys_fstatat", MacosThunkKind::Errno32, 7},
    {"macos.dll", "sys_munmap", MacosThunkKind::Errno32, 10},
    {"macos.dll", "sys_unlink", MacosThunkKind::Errno32, 13},
    {"macos.dll", "sys_chdir", MacosThunkKind::Errno32, 14},
    {"macos.dll", "sys_dup", MacosThunkKind::Errno32, 15},
    {"macos.dll", "sys_dup2", MacosThunkKind::Errno32, 16},
    {"macos.dll", "sys_chmod", MacosThunkKind::Errno32, 17},
    {"macos.dll", "sys_openat", MacosThunkKind::Errno32Variadic, 8},
    {"macos.dll", "sys_state", MacosThunkKind::StatePage, kNoLibSystem},
    {"kernel32.dll", "GetStdHandle", MacosThunkKind::GetStdHandle, kNoLibSystem},
    {"kernel32.dll", "WriteFile", MacosThunkKind::WriteFile, kLibWrite},
    {"kernel32.dll", "RtlMoveMemory", MacosThunkKind::MoveMemory, kNoLibSystem},
};

// Placeholders of a GOT load, completed by macos_patch_references: ADRP
// x16 and LDR x16, [x16].
inline constexpr uint32_t kAdrpX16 = 0x9000'0010;
inline constexpr uint32_t kLdrX16 = 0xF940'0210;

// Each builder appends one word and ANDs its success into *ok, so a thunk
// tests once at the end.
void word(mem::Buffer* code, bool* ok, uint32_t w) { *ok = a64_put_word(code, w) && *ok; }

// The word is appended even if it did not encode, so a failure shows only in *ok and the caller
// must discard the code.
void encoded(mem::Buffer* code, bool* ok, A64Word w) {
  *ok = w.ok && *ok;
  word(code, ok, w.word);
}

void branch_word(mem::Buffer* code, bool* ok, uint32_t w, bool fits) {
  *ok = fits && *ok;
  word(code, ok, w);
}

void got_load(mem::Buffer* code, MacosRefs* refs, bool* ok, LibSystemIndex index) {
  *ok = macos_got_load_x16(code, refs, index) && *ok;
}

// STP x29, x30, [sp, #-frame]!; MOV x29, sp.
void frame_enter(mem::Buffer* code, bool* ok, int64_t frame) {
  encoded(code, ok, a64_ldst_pair(3, 0, 8, 0, kFp, kLr, kSp, -frame));
  word(code, ok, a64_mov_sp(64, kFp, kSp));
}

// LDP x29, x30, [sp], #frame; RET.
void frame_leave(mem::Buffer* code, bool* ok, int64_t frame) {
  encoded(code, ok, a64_ldst_pair(1, 1, 8, 0, kFp, kLr, kSp, frame));
  word(code, ok, a64_ret_reg(kLr));
}

// The call of the libSystem function, then -1 turned into -errno; any
// other result, a negative one too, is returned unchanged.
void errno_thunk(mem::Buffer* code, MacosRefs* refs, bool* ok, MacosThunkKind kind, LibSystemIndex index) {
  bool variadic = kind == MacosThunkKind::Errno32Variadic;
  frame_enter(code, ok, 16);
  if (variadic) {
    // A variadic argument travels on the stack: the fourth one at [sp].
    encoded(code, ok, a64_sub_imm(64, kSp, kSp, 16, 0));
    encoded(code, ok, a64_ldst_uimm(8, 0, LdStKind::Store, 3, kSp, 0));
  }
  got_load(code, refs, ok, index);
  word(code, ok, a64_blr(kScratch16));
  // A C int leaves the upper half of x0 unspecified: -1 may arrive as 0x00000000FFFFFFFF, which
  // the 64-bit comparison below would not take for -1.
  if (kind != MacosThunkKind::Errno64) word(code, ok, a64_sxtw(0, 0));
  // CMN adds 1 and sets the flags, so "equal" means that x0 was exactly -1.
  encoded(code, ok, a64_cmn_imm(64, 0, 1, 0));
  // Past the five words that fetch errno.
  uint32_t bne = a64_bcond(kNe);
  branch_word(code, ok, bne, a64_set_branch19(&bne, 24));
  got_load(code, refs, ok, kLibError);
  word(code, ok, a64_blr(kScratch16));
  // ___error returns the address of errno, a 32-bit int. It is loaded sign-extended and then
  // negated, so errno 2 gives -2 in all 64 bits.
  encoded(code, ok, a64_ldst_uimm(4, 0, LdStKind::LoadS64, 0, 0, 0));
  encoded(code, ok, a64_neg(64, 0, 0, kLsl, 0));
  // The stack argument has to be dropped first, because frame_leave reloads x29 and x30 from [sp].
  if (variadic) encoded(code, ok, a64_add_imm(64, kSp, kSp, 16, 0));
  frame_leave(code, ok, 16);
}

// WriteFile(x0 descriptor, x1 buffer, w2 count, x3 address of the count
// written or 0) over write: 1 and the count stored on success, 0 and 0
// stored on failure.
void writefile_thunk(mem::Buffer* code, MacosRefs* refs, bool* ok) {
  frame_enter(code, ok, 32);
  // x3 does not survive a call, so it is kept at [sp, #16], above the saved x29 and x30.
  encoded(code, ok, a64_ldst_uimm(8, 0, LdStKind::Store, 3, kSp, 16));
  // Writing w2 clears the upper half of x2, since write takes a 64-bit count.
  word(code, ok, a64_mov_reg(32, 2, 2));
  got_load(code, refs, ok, kLibWrite);
  word(code, ok, a64_blr(kScratch16));
  encoded(code, ok, a64_ldst_uimm(8, 0, LdStKind::Load, 3, kSp, 16));
  A64Word tbnz = a64_tbnz(64, 0, 63);
  // A negative result has bit 63 set. The 20 bytes span this word and the four of the success
  // path, so the branch lands on the second CBZ.
  tbnz.ok = tbnz.ok && a64_set_branch14(&tbnz.word, 20);
  encoded(code, ok, tbnz);
  uint32_t cbz = a64_cbz(64, 3);
  branch_word(code, ok, cbz, a64_set_branch19(&cbz, 8));
  // The count must be stored before the next word replaces it in w0 with the result 1.
  encoded(code, ok, a64_ldst_uimm(4, 0, LdStKind::Store, 0, 3, 0));
  encoded(code, ok, a64_movz(32, 0, 1, 0));
  uint32_t b = a64_b();
  branch_word(code, ok, b, a64_set_branch26(&b, 16));
  // Its displacement of 8 is relative, so the word serves here too: with x3 zero it skips the one
  // store that follows.
  word(code, ok, cbz);
  encoded(code, ok, a64_ldst_uimm(4, 0, LdStKind::Store, kZr, 3, 0));
  encoded(code, ok, a64_movz(32, 0, 0, 0));
  frame_leave(code, ok, 32);
}

// The offset where the next appended word will lie, counted from the end of the Image's reserved
// bytes. Taken before appending, it is the offset of that word.
uint32_t code_offset_of_end(const mem::Buffer* code) {
  return static_cast<uint32_t>(code->length - ir::kImageHeaderBytes);
}

}  // namespace

// The index is not checked: it must lie in 0 to 17, so kNoLibSystem must not be passed.
mem::Bytes libsystem_name(LibSystemIndex index) { return mem::cstr(kLibSystemNames[index]); }

// An index of -1 does not mean a refusal, as StatePage, GetStdHandle and MoveMemory have none
// either; only the returned kind tells.
MacosThunkKind macos_classify_import(mem::Bytes library, mem::Bytes name, LibSystemIndex* index) {
  *index = kNoLibSystem;
  for (const ImportRow& r : kImports) {
    if (mem::eq(library, mem::cstr(r.library)) && mem::eq(name, mem::cstr(r.name))) {
      *index = r.index;
      return r.kind;
    }
  }
  return MacosThunkKind::NotSupported;
}

// The three fixed slots are claimed here because the errno thunks, the trap thunk and the start
// code load them without any import naming them. The order of the calls makes them slots 0, 1 and
// 2.
void got_map_init(GotMap* map) {
  for (uint32_t i = 0; i < kLibSystemCount; i++) {
    map->slot_of[i] = -1;
    map->index_of_slot[i] = kNoLibSystem;
  }
  map->count = 0;
  got_slot_of(map, kLibError);
  got_slot_of(map, kLibRaise);
  got_slot_of(map, kLibExit);
}

// Repeated calls for an index return the same slot, so count cannot pass kLibSystemCount and
// index_of_slot cannot overflow.
int32_t got_slot_of(GotMap* map, LibSystemIndex index) {
  if (index < 0 || index >= static_cast<LibSystemIndex>(kLibSystemCount)) return -1;
  if (map->slot_of[index] == -1) {
    map->slot_of[index] = static_cast<int32_t>(map->count);
    map->index_of_slot[map->count++] = index;
  }
  return map->slot_of[index];
}

bool macos_add_ref(MacosRefs* refs, uint32_t code_offset, LibSystemIndex index) {
  if (refs->count == refs->capacity) return false;
  refs->items[refs->count++] = MacosRef{code_offset, index};
  return true;
}

// The reference is recorded before the words are appended, so that its offset is that of the ADRP;
// the patch expects the LDR 4 bytes later.
bool macos_got_load_x16(mem::Buffer* code, MacosRefs* refs, LibSystemIndex index) {
  return macos_add_ref(refs, code_offset_of_end(code), index) && a64_put_word(code, kAdrpX16) &&
         a64_put_word(code, kLdrX16);
}

bool macos_emit_thunk(mem::Buffer* code, MacosRefs* refs, MacosThunkKind kind, LibSystemIndex index) {
  bool ok = true;
  switch (kind) {
    case MacosThunkKind::Direct:
      // A tail call: only x16 changes, so the arguments pass through and the function returns
      // straight to the thunk's caller through the untouched x30.
      got_load(code, refs, &ok, index);
      word(code, &ok, a64_br(kScratch16));
      return ok;
    case MacosThunkKind::Errno64:
    case MacosThunkKind::Errno32:
    case MacosThunkKind::Errno32Variadic:
      errno_thunk(code, refs, &ok, kind, index);
      return ok;
    case MacosThunkKind::StatePage:
      // The state page is page-aligned: its page is its address.
      ok = macos_add_ref(refs, code_offset_of_end(code), kStatePageRef);
      word(code, &ok, a64_adrp(0));
      word(code, &ok, a64_ret_reg(kLr));
      return ok;
    case MacosThunkKind::GetStdHandle:
      return a64_emit_getstdhandle_stub(code);
    case MacosThunkKind::WriteFile:
      writefile_thunk(code, refs, &ok);
      return ok;
    case MacosThunkKind::MoveMemory:
      return a64_emit_movemem_stub(code);
    case MacosThunkKind::NotSupported:
      break;
  }
  return false;
}

// No frame is kept, as this thunk does not return to its caller. If raise comes back, for instance
// because the signal is ignored, BRK stops the program.
bool macos_emit_trap_thunk(mem::Buffer* code, MacosRefs* refs) {
  bool ok = true;
  got_load(code, refs, &ok, kLibRaise);
  encoded(code, &ok, a64_movz(32, 0, 8, 0));
  word(code, &ok, a64_blr(kScratch16));
  word(code, &ok, a64_brk(0));
  return ok;
}

// Overwrites words already in the buffer instead of appending, so the code must hold the 32-byte
// slot beforehand. The caller must also have recorded the reference at offset 16 for "_exit".
bool macos_write_start_code(mem::Buffer* code, bool nul_main, uint64_t code_vaddr, uint64_t state_vaddr,
                            uint32_t main_offset) {
  uint64_t at = ir::kImageHeaderBytes;
  A64Word words[8] = {
      {true, a64_adrp(9)},
      a64_ldst_pair(2, 0, 8, 0, 0, 1, 9, 0),
      {true, a64_bl()},
      nul_main ? a64_movz(32, 0, 0, 0) : A64Word{true, a64_mov_reg(32, 0, 0)},
      {true, kAdrpX16},
      {true, kLdrX16},
      {true, a64_br(kScratch16)},
      {true, a64_brk(0)},
  };
  bool ok = true;
  for (uint32_t k = 0; k < 8; k++) ok = words[k].ok && a64_write_word(code, at + 4 * k, words[k].word) && ok;
  // The ADRP is the first word, so its own address is code_vaddr. The state page is page-aligned,
  // which lets the STP store at [x9] with no offset.
  ok = a64_patch_adr(code, at, a64_page_delta(code_vaddr, state_vaddr)) && ok;
  // The BL is the third word, at offset 8, and branches relative to itself: a main at code offset
  // 48 needs a displacement of 40.
  return a64_patch_branch26(code, at + 8, static_cast<int64_t>(main_offset) - 8) && ok;
}

// Must run after the layout and before the file is written, since the signature covers the code. A
// failure leaves earlier references patched.
bool macos_patch_references(mem::Buffer* code, const MacosRefs* refs, const MachoLayout* layout,
                            const GotMap* got) {
  for (uint32_t i = 0; i < refs->count; i++) {
    const MacosRef& r = refs->items[i];
    uint64_t pc = layout->code_vaddr + r.code_offset;
    uint64_t at = ir::kImageHeaderBytes + uint64_t{r.code_offset};
    if (r.index == kStatePageRef) {
      if (!a64_patch_adr(code, at, a64_page_delta(pc, layout->state_vaddr))) return false;
      continue;
    }
    // Refuses an index that never received a slot, because the loader would bind nothing for it.
    if (r.index < 0 || r.index >= static_cast<LibSystemIndex>(kLibSystemCount) || got->slot_of[r.index] < 0) {
      return false;
    }
    uint64_t slot = layout->got_vaddr + 8 * static_cast<uint64_t>(got->slot_of[r.index]);
    // ADRP yields only the 4 KiB page, so the LDR carries the rest: slot 2 of a page-aligned GOT
    // is at offset 16.
    A64Word ldr = a64_ldst_uimm(8, 0, LdStKind::Load, kScratch16, kScratch16, static_cast<int64_t>(slot & 0xFFF));
    if (!ldr.ok || !a64_patch_adr(code, at, a64_page_delta(pc, slot)) || !a64_write_word(code, at + 4, ldr.word)) {
      return false;
    }
  }
  return true;
}

}  // namespace image
