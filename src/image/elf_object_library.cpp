// The Linux x86-64 library object: the included functions, a System V
// entry thunk per export, one stub or call thunk per distinct import, the
// symbols and relocations, written by the ELF object writer.
#include "check/stmt.h"
#include "front/diagnostics.h"
#include "image/elf_imports.h"
#include "image/elf_object.h"
#include "image/library.h"
#include "native/code_reloc.h"
#include "runtime/io.h"
#include "sema/diag.h"
#include "x64/emit.h"
#include "x64/sysv_thunks.h"

namespace image {

namespace {

inline constexpr uint32_t kNoSlot = 0xFFFF'FFFF;
inline constexpr uint32_t kNoSymbol = 0xFFFF'FFFF;
// Code room per thunk or stub when the buffers are first made; they grow
// when that is not enough.
inline constexpr uint64_t kThunkRoom = 128;

using SlotIndex = uint32_t;

// One slot per distinct import: a system call, a kernel32 substitute or a
// C function of another library (ForeignC). Per-slot arrays have room for
// (function count + 1) slots, since every import may be its own.
struct LinuxSlots {
  uint32_t count;
  // Distinct undefined C symbols.
  uint32_t c_symbols;
  // Per function row: its slot, kNoSlot for none.
  SlotIndex* slot_of;
  sema::FnIndex* first_fn;
  uint32_t* kind;
  int32_t* number;
  uint32_t* param_count;
  // ForeignC: the symbol's index in the symbol list; else kNoSymbol.
  uint32_t* symbol;
  uint32_t* stub_offset;
  // ForeignC: the code offset of the rel32 of the call thunk's call.
  uint32_t* call_field;
};

// Everything the build carves from its scratch arena.
struct LinuxLibrary {
  LibraryPlan plan;
  uint8_t* uses_os_state;
  uint8_t* import_seen;
  LinuxSlots slots;
  // Per exported function: its entry thunk's offset and size in the code.
  uint32_t* thunk_offset;
  uint32_t* thunk_size;
};

inline constexpr uint64_t kSlotTables = 8;
inline constexpr uint64_t kExportTables = 2;

uint64_t library_arena_bytes(uint64_t fn_count) {
  uint64_t n = fn_count + 1;
  return library_plan_bytes(fn_count) + 2 * (n + 8) + (kSlotTables + kExportTables) * (4 * n + 8) + 512;
}

uint32_t* take_u32s(mem::Arena* a, uint64_t n) {
  return reinterpret_cast<uint32_t*>(mem::alloc(a, 4 * n, 8).ptr);
}

bool library_init(mem::Arena* a, uint64_t fn_count, LinuxLibrary* lib) {
  *lib = LinuxLibrary{};
  uint64_t n = fn_count + 1;
  if (!library_plan_init(a, fn_count, &lib->plan)) return false;
  lib->uses_os_state = mem::alloc(a, n, 8).ptr;
  lib->import_seen = mem::alloc(a, n, 8).ptr;
  LinuxSlots* s = &lib->slots;
  s->slot_of = take_u32s(a, n);
  s->first_fn = take_u32s(a, n);
  s->kind = take_u32s(a, n);
  s->number = reinterpret_cast<int32_t*>(take_u32s(a, n));
  s->param_count = take_u32s(a, n);
  s->symbol = take_u32s(a, n);
  s->stub_offset = take_u32s(a, n);
  s->call_field = take_u32s(a, n);
  lib->thunk_offset = take_u32s(a, n);
  lib->thunk_size = take_u32s(a, n);
  return lib->uses_os_state && lib->import_seen && s->slot_of && s->first_fn && s->kind && s->number &&
         s->param_count && s->symbol && s->stub_offset && s->call_field && lib->thunk_offset && lib->thunk_size;
}

const native::CodeReloc* reloc_at(const ir::Image* image, sema::FnIndex f, uint32_t i) {
  return mem::at<native::CodeReloc>(image->relocs, uint64_t{image->first_relocs[f]} + i);
}

bool is_import_reloc(const native::CodeReloc* r) {
  return static_cast<native::CodeRelocKind>(r->kind) == native::CodeRelocKind::Import;
}

// Same parameter count, result type and parameter types: one call thunk
// serves both declarations.
bool same_signature(const sema::DeclTables* d, sema::FnIndex a, sema::FnIndex b) {
  const sema::FnTable* fns = &d->fns;
  if (fns->param_count[a] != fns->param_count[b] || fns->result[a] != fns->result[b]) return false;
  for (uint32_t k = 0; k < fns->param_count[a]; k++) {
    if (d->params.type[fns->first_param[a] + k] != d->params.type[fns->first_param[b] + k]) return false;
  }
  return true;
}

bool joins(const sema::CompileState* st, const LinuxSlots* s, SlotIndex slot, sema::FnIndex fn, uint32_t kind) {
  sema::FnIndex first = s->first_fn[slot];
  if (s->kind[slot] != kind || !mem::eq(import_symbol_name(st, first), import_symbol_name(st, fn))) return false;
  if (kind == static_cast<uint32_t>(x64::LinuxImportKind::ForeignC)) return same_signature(&st->decls, first, fn);
  return mem::eq(import_library_name(st, first), import_library_name(st, fn));
}

// The symbol of a new C-function slot: that of an earlier slot of the same
// name (one symbol serves differently typed declarations), else the next
// number after the exports.
uint32_t c_symbol_for(const sema::CompileState* st, LinuxSlots* s, sema::FnIndex fn, uint64_t export_count) {
  for (SlotIndex k = 0; k < s->count; k++) {
    if (s->symbol[k] != kNoSymbol && mem::eq(import_symbol_name(st, s->first_fn[k]), import_symbol_name(st, fn))) {
      return s->symbol[k];
    }
  }
  return static_cast<uint32_t>(export_count + s->c_symbols++);
}

void add_import(const sema::CompileState* st, LinuxSlots* s, sema::FnIndex fn, uint64_t export_count) {
  int32_t number = -1;
  auto kind = static_cast<uint32_t>(linux_library_import_kind(st, fn, &number));
  uint32_t params = sema::declared_param_count(&st->decls.fns, fn);
  for (SlotIndex k = 0; k < s->count; k++) {
    if (!joins(st, s, k, fn, kind)) continue;
    s->slot_of[fn] = k;
    if (params > s->param_count[k]) s->param_count[k] = params;
    return;
  }
  // The symbol is found among the slots before this one.
  uint32_t symbol = kind == static_cast<uint32_t>(x64::LinuxImportKind::ForeignC)
                        ? c_symbol_for(st, s, fn, export_count)
                        : kNoSymbol;
  SlotIndex k = s->count++;
  s->slot_of[fn] = k;
  s->first_fn[k] = fn;
  s->kind[k] = kind;
  s->number[k] = number;
  s->param_count[k] = params;
  s->symbol[k] = symbol;
}

void collect_slots(const sema::CompileState* st, const ir::Image* image, LinuxLibrary* lib) {
  const sema::FnTable* fns = &st->decls.fns;
  LinuxSlots* s = &lib->slots;
  for (sema::FnIndex f = 0; f <= fns->count; f++) s->slot_of[f] = kNoSlot;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (!lib->plan.included[f]) continue;
    for (uint32_t i = 0; i < image->reloc_counts[f]; i++) {
      const native::CodeReloc* r = reloc_at(image, f, i);
      if (is_import_reloc(r) && s->slot_of[r->target] == kNoSlot) {
        add_import(st, s, r->target, lib->plan.export_count);
      }
    }
  }
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The export thunks, then the stubs and call thunks, after the functions.
bool append_thunks_and_stubs(const sema::CompileState* st, LinuxLibrary* lib, mem::Buffer* code) {
  const sema::FnTable* fns = &st->decls.fns;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (!fns->exported[f]) continue;
    if (!ir::pad_code_16(code)) return false;
    lib->thunk_offset[f] = static_cast<uint32_t>(code->length);
    if (!x64::emit_sysv_entry_thunk(code, &st->decls, f, lib->plan.code_offset[f])) return false;
    lib->thunk_size[f] = static_cast<uint32_t>(code->length - lib->thunk_offset[f]);
  }
  LinuxSlots* s = &lib->slots;
  for (SlotIndex k = 0; k < s->count; k++) {
    if (!ir::pad_code_16(code)) return false;
    s->stub_offset[k] = static_cast<uint32_t>(code->length);
    auto kind = static_cast<x64::LinuxImportKind>(s->kind[k]);
    if (kind == x64::LinuxImportKind::ForeignC) {
      uint64_t field = 0;
      if (!x64::emit_sysv_call_thunk(code, &st->decls, s->first_fn[k], &field)) return false;
      s->call_field[k] = static_cast<uint32_t>(field);
    } else if (!x64::x64_linux_emit_stub(code, kind, s->number[k], s->param_count[k])) {
      return false;
    }
  }
  return true;
}

// Resolves the calls, function addresses and import calls inside the code
// and lists a relocation for each reference to constant data; the
// relocations of the call thunks follow, sorted by construction.
bool resolve_relocations(const sema::CompileState* st, const ir::Image* image, const LinuxLibrary* lib,
                         mem::Buffer* code, mem::Buffer* relocs) {
  const sema::FnTable* fns = &st->decls.fns;
  const LibraryPlan* plan = &lib->plan;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (!plan->included[f]) continue;
    for (uint32_t i = 0; i < image->reloc_counts[f]; i++) {
      const native::CodeReloc* r = reloc_at(image, f, i);
      uint64_t site = uint64_t{plan->code_offset[f]} + r->offset;
      uint8_t* p = mem::at<uint8_t>(*code, site);
      switch (static_cast<native::CodeRelocKind>(r->kind)) {
        case native::CodeRelocKind::Call:
        case native::CodeRelocKind::Faddr:
          put32(p, static_cast<uint32_t>(plan->code_offset[r->target] - (site + 4)));
          break;
        case native::CodeRelocKind::Rodata: {
          int64_t addend = int64_t{plan->data_offset[f]} + int64_t{r->target} - 4;
          ElfObjReloc rel{site, ElfObjRelocKind::Pc32, ElfObjTarget::Rodata, 0, addend};
          if (!mem::push(relocs, rel)) return false;
          break;
        }
        case native::CodeRelocKind::Import: {
          // The indirect `call [rip+d32]` (FF 15) becomes `addr32 call
          // rel32` (67 E8) of the same length, straight to the stub.
          p[-2] = 0x67;
          p[-1] = 0xE8;
          uint32_t stub = lib->slots.stub_offset[lib->slots.slot_of[r->target]];
          put32(p, static_cast<uint32_t>(stub - (site + 4)));
          break;
        }
        case native::CodeRelocKind::Trap:
        case native::CodeRelocKind::Cov:
          // The x86-64 generators never emit a start reference, and a
          // library is never built with coverage counters.
          break;
      }
    }
  }
  // Stable insertion sort by offset: the functions' relocations come in
  // function order but a function's own need not be sorted.
  mem::Items<ElfObjReloc> rel = mem::items<ElfObjReloc>(*relocs);
  for (uint64_t i = 1; i < rel.len; i++) {
    ElfObjReloc moved = rel[i];
    uint64_t j = i;
    while (j > 0 && rel[j - 1].offset > moved.offset) {
      rel[j] = rel[j - 1];
      j--;
    }
    rel[j] = moved;
  }
  const LinuxSlots* s = &lib->slots;
  for (SlotIndex k = 0; k < s->count; k++) {
    if (s->kind[k] != static_cast<uint32_t>(x64::LinuxImportKind::ForeignC)) continue;
    ElfObjReloc call{s->call_field[k], ElfObjRelocKind::Plt32, ElfObjTarget::Symbol, s->symbol[k], -4};
    if (!mem::push(relocs, call)) return false;
  }
  return true;
}

bool list_symbols(const sema::CompileState* st, const LinuxLibrary* lib, mem::Buffer* symbols) {
  const sema::FnTable* fns = &st->decls.fns;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (!fns->exported[f]) continue;
    ElfObjSymbol s{sema::fn_name(st, f), lib->thunk_offset[f], lib->thunk_size[f], 1};
    if (!mem::push(symbols, s)) return false;
  }
  const LinuxSlots* slots = &lib->slots;
  for (SlotIndex k = 0; k < slots->count; k++) {
    // Each C symbol once, in the order of its number.
    if (slots->symbol[k] != symbols->length) continue;
    ElfObjSymbol s{import_symbol_name(st, slots->first_fn[k]), 0, 0, 0};
    if (!mem::push(symbols, s)) return false;
  }
  return true;
}

int print_elfobj_error(ElfObjError e) {
  io::eprint(mem::lit("zarn: "));
  io::eprint(elfobj_error_text(e));
  io::eprint(mem::lit("\n"));
  return 1;
}

int out_of_memory() {
  io::eprint_out_of_memory();
  return 2;
}

// The buffers of one object; released together on every path.
struct ObjectBuffers {
  mem::Buffer code;
  mem::Buffer rodata;
  mem::Buffer relocs;
  mem::Buffer symbols;
};

void release_buffers(ObjectBuffers* b) {
  mem::buffer_release(&b->code);
  mem::buffer_release(&b->rodata);
  mem::buffer_release(&b->relocs);
  mem::buffer_release(&b->symbols);
}

int compose_object(const sema::CompileState* st, const ir::Image* image, LinuxLibrary* lib, ObjectBuffers* b,
                   mem::Buffer* out) {
  uint64_t thunks = lib->slots.count + lib->plan.export_count;
  if (!mem::buffer_init(&b->code, 1, image->code.length + kThunkRoom * thunks + 16) ||
      !mem::buffer_init(&b->rodata, 1, image->rodata.length + 1) ||
      !mem::buffer_init<ElfObjReloc>(&b->relocs, image->relocs.length + lib->slots.count) ||
      !mem::buffer_init<ElfObjSymbol>(&b->symbols, lib->plan.export_count + lib->slots.count)) {
    return out_of_memory();
  }
  if (!copy_included_functions(st, image, &lib->plan, &b->code, &b->rodata) ||
      !append_thunks_and_stubs(st, lib, &b->code) || !resolve_relocations(st, image, lib, &b->code, &b->relocs) ||
      !list_symbols(st, lib, &b->symbols)) {
    return out_of_memory();
  }
  mem::Bytes code = mem::buffer_bytes(&b->code);
  mem::Bytes rodata = mem::buffer_bytes(&b->rodata);
  ElfObjSymbols symbols{mem::at<ElfObjSymbol>(b->symbols, 0), b->symbols.length};
  ElfObjRelocs relocs{mem::at<ElfObjReloc>(b->relocs, 0), b->relocs.length};
  ElfObjLayout layout;
  ElfObjError e = elfobj_layout(ElfObjMachine::X64, code, rodata, symbols, relocs, &layout);
  if (e != ElfObjError::None) return print_elfobj_error(e);
  if (!mem::buffer_init(out, 1, layout.file_size)) return out_of_memory();
  uint64_t written = 0;
  e = elfobj_write(ElfObjMachine::X64, code, rodata, symbols, relocs,
                   mem::MutBytes{mem::at<uint8_t>(*out, 0), out->capacity}, &written);
  if (e != ElfObjError::None) {
    mem::buffer_release(out);
    return print_elfobj_error(e);
  }
  out->length = written;
  return 0;
}

int build_linux_library(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source,
                        CompileProgramFn compile, bool require_exports, mem::Buffer* out) {
  *out = mem::Buffer{};
  int status = compile_library_program(st, image, w, compile);
  if (status != 0) return status;
  uint64_t exports = count_exported_functions(st);
  if (exports == 0) {
    if (!require_exports) return 0;
    report_no_exports(source);
    return 1;
  }
  uint64_t n = st->decls.fns.count;
  mem::Arena arena{};
  LinuxLibrary lib;
  if (!mem::arena_init(&arena, library_arena_bytes(n)) || !library_init(&arena, n, &lib)) {
    mem::release(&arena);
    return out_of_memory();
  }
  lib.plan.export_count = exports;
  mark_included_functions(st, image, &lib.plan);
  check_linux_library(st, image, &lib.plan, lib.uses_os_state, lib.import_seen);
  if (front::diagnostic_count(&st->diagnostics) != 0 || st->out_of_memory) {
    mem::release(&arena);
    return report_library_diagnostics(st, w);
  }
  compute_data_sizes(st, image, &lib.plan);
  collect_slots(st, image, &lib);
  ObjectBuffers buffers{};
  status = compose_object(st, image, &lib, &buffers, out);
  release_buffers(&buffers);
  mem::release(&arena);
  return status;
}

}  // namespace

int elfobj_write_library(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source,
                         CompileProgramFn compile, mem::Buffer* out) {
  return build_linux_library(st, image, w, source, compile, true, out);
}

int elfobj_write_library_quiet(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source,
                               CompileProgramFn compile, mem::Buffer* out) {
  return build_linux_library(st, image, w, source, compile, false, out);
}

}  // namespace image
