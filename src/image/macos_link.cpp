#include "image/macos_link.h"

#include "image/a64_link.h"
#include "image/elf_imports.h"
#include "image/macho.h"
#include "image/macos_thunks.h"
#include "native/code_reloc.h"
#include "runtime/io.h"
#include "sema/types.h"

namespace image {

namespace {

mem::Bytes target_name() { return mem::lit("macos-arm64"); }

uint32_t classify_macos(mem::Bytes library, mem::Bytes name, int32_t* index) {
  return static_cast<uint32_t>(macos_classify_import(library, name, index));
}

// The first capacity of the import names: the three names every program
// binds and room for the rest of the table.
inline constexpr uint64_t kNamesFirstRoom = 288;

// The scratch tables of one link, all in one arena.
struct MacosLink {
  mem::Arena arena;
  GotMap got;
  // Per function row: the index of its thunk (imported functions only).
  uint32_t* thunk_of;
  // Per thunk: its kind, libSystem index and code offset.
  uint32_t thunk_count;
  MacosThunkKind* thunk_kind;
  LibSystemIndex* thunk_index;
  uint32_t* thunk_offset;
  uint32_t trap_offset;
  MacosRefs refs;
  mem::Buffer names;
  MachoLayout layout;
};

template <typename T>
T* take(mem::Arena* a, uint64_t n) {
  return reinterpret_cast<T*>(mem::alloc(a, n * sizeof(T), alignof(T)).ptr);
}

void release_link(MacosLink* link) {
  mem::buffer_release(&link->names);
  mem::release(&link->arena);
}

int out_of_memory(MacosLink* link) {
  release_link(link);
  io::eprint_out_of_memory();
  return 2;
}

int out_of_range(MacosLink* link, mem::Bytes what) {
  release_link(link);
  report_out_of_range(what, target_name());
  return 1;
}

int macho_failed(MacosLink* link, MachoError e) {
  release_link(link);
  io::eprint(mem::lit("zarn: "));
  io::eprint(macho_error_text(e));
  io::eprint(mem::lit("\n"));
  return 1;
}

// The tables for a program of fn_count functions: at most one thunk per
// function, and at most two GOT loads per thunk plus the start code's and
// the trap thunk's.
bool reserve_tables(MacosLink* link, uint64_t fn_count) {
  uint64_t thunks = fn_count + 1;
  uint64_t refs = 2 * thunks + 2;
  uint64_t bytes = 4 * (fn_count + 1) + 12 * thunks + sizeof(MacosRef) * refs + 64;
  if (!mem::arena_init(&link->arena, bytes)) return false;
  link->thunk_of = take<uint32_t>(&link->arena, fn_count + 1);
  link->thunk_kind = take<MacosThunkKind>(&link->arena, thunks);
  link->thunk_index = take<LibSystemIndex>(&link->arena, thunks);
  link->thunk_offset = take<uint32_t>(&link->arena, thunks);
  link->refs = MacosRefs{take<MacosRef>(&link->arena, refs), 0, static_cast<uint32_t>(refs)};
  return link->thunk_of && link->thunk_kind && link->thunk_index && link->thunk_offset && link->refs.items;
}

// One thunk per distinct (kind, libSystem index), in order of first
// appearance by function row; each libSystem index gets its GOT slot.
void collect_thunks(const sema::CompileState* st, MacosLink* link) {
  const sema::FnTable* fns = &st->decls.fns;
  for (sema::FnIndex fn = 0; fn < fns->count; fn++) {
    if (!fns->imported[fn]) continue;
    LibSystemIndex index = kNoLibSystem;
    MacosThunkKind kind = macos_classify_import(import_library_name(st, fn), import_symbol_name(st, fn), &index);
    got_slot_of(&link->got, index);
    uint32_t t = 0;
    while (t < link->thunk_count && !(link->thunk_kind[t] == kind && link->thunk_index[t] == index)) t++;
    if (t == link->thunk_count) {
      link->thunk_kind[t] = kind;
      link->thunk_index[t] = index;
      link->thunk_count++;
    }
    link->thunk_of[fn] = t;
  }
}

// The thunks after the program's code, then the trap thunk, each at a
// multiple of 16.
bool append_thunks(ir::Image* image, MacosLink* link) {
  mem::Buffer* code = &image->code;
  if (!a64_pad_code16(code)) return false;
  for (uint32_t t = 0; t < link->thunk_count; t++) {
    if (!a64_pad_code16(code)) return false;
    link->thunk_offset[t] = static_cast<uint32_t>(code->length - ir::kImageHeaderBytes);
    if (!macos_emit_thunk(code, &link->refs, link->thunk_kind[t], link->thunk_index[t])) return false;
  }
  if (!a64_pad_code16(code)) return false;
  link->trap_offset = static_cast<uint32_t>(code->length - ir::kImageHeaderBytes);
  return macos_emit_trap_thunk(code, &link->refs);
}

// The libSystem names of the GOT slots in slot order, each with its zero
// byte.
bool build_names(MacosLink* link) {
  if (!mem::buffer_init(&link->names, 1, kNamesFirstRoom)) return false;
  for (uint32_t s = 0; s < link->got.count; s++) {
    mem::Bytes name = libsystem_name(link->got.index_of_slot[s]);
    if (!mem::buffer_append(&link->names, name.ptr, name.len) || !mem::buffer_push_byte(&link->names, 0)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void check_target_imports_macos_arm64(sema::CompileState* st) {
  report_refused_imports(st, classify_macos, static_cast<uint32_t>(MacosThunkKind::NotSupported), target_name());
}

int link_macos_arm64(const sema::CompileState* st, ir::Image* image, sema::FnIndex main, mem::Bytes identifier,
                     mem::Buffer* out) {
  *out = mem::Buffer{};
  MacosLink link{};
  if (!reserve_tables(&link, st->decls.fns.count)) return out_of_memory(&link);
  got_map_init(&link.got);
  // The start code's load of the "_exit" slot.
  macos_add_ref(&link.refs, 16, kLibExit);
  collect_thunks(st, &link);
  if (!append_thunks(image, &link) || !build_names(&link)) return out_of_memory(&link);

  uint64_t code_size = image->code.length - ir::kImageHeaderBytes;
  mem::Bytes rodata = mem::buffer_bytes(&image->rodata);
  mem::Bytes names = mem::buffer_bytes(&link.names);
  MachoError e = macho_layout(code_size, rodata.len, names, 0, identifier.len, &link.layout);
  if (e != MachoError::None) return macho_failed(&link, e);
  const MachoLayout* l = &link.layout;
  bool nul_main = st->decls.fns.result[main] == sema::kTypeNul;
  if (!macos_write_start_code(&image->code, nul_main, l->code_vaddr, l->state_vaddr, image->code_offsets[main])) {
    return out_of_range(&link, mem::lit("the call from the start-up code to main"));
  }
  if (!macos_patch_references(&image->code, &link.refs, l, &link.got)) {
    return out_of_range(&link, mem::lit("an address in a thunk"));
  }
  A64LinkTargets targets{l->code_vaddr, l->rodata_vaddr, link.trap_offset, link.thunk_of, link.thunk_offset};
  native::CodeRelocKind failed = native::CodeRelocKind::Call;
  if (!a64_patch_relocations(st, image, &targets, &failed)) return out_of_range(&link, a64_range_what(failed));

  if (!mem::buffer_init(out, 1, l->file_size)) return out_of_memory(&link);
  uint64_t written = 0;
  mem::Bytes code{mem::at<uint8_t>(image->code, ir::kImageHeaderBytes), code_size};
  e = macho_write_executable(code, rodata, names, 0, identifier, mem::MutBytes{mem::at<uint8_t>(*out, 0), out->capacity},
                             &written);
  if (e != MachoError::None) {
    mem::buffer_release(out);
    return macho_failed(&link, e);
  }
  release_link(&link);
  out->length = written;
  return 0;
}

}  // namespace image
