/*
 * Turns the included functions of a compiled image into the bytes of one COFF object, held in
 * memory. The plan from prepare_library says what goes in; collect_import_slots then walks the
 * relocations once to number the imports and count what compose must allocate. compose copies code
 * and data, patches the fields it can resolve, lists symbols and relocations and hands both lists
 * to the COFF writer. The symbol order, exports first and import slots after them, is shared
 * between build_relocs and build_symbols: a relocation names its symbol by position, so neither
 * can change alone.
 */
#include "image/coff_library.h"

#include "image/coff_object.h"
#include "image/pe.h"
#include "native/code_reloc.h"
#include "runtime/io.h"
#include "sema/diag.h"

namespace image {

namespace {

// Marks a function that has no slot yet in slot_of, and is find_slot's answer when no slot
// matches.
inline constexpr uint32_t kNoSlot = 0xFFFF'FFFF;
// Room per symbol (record and alignment) and per relocation (the record and
// its share of slack) in the compose arena.
inline constexpr uint64_t kSymbolRoom = 64;
inline constexpr uint64_t kRelocRoom = 56;
inline constexpr uint64_t kArenaSpare = 256;

// One import slot per distinct imported symbol: slot_of (per function) and
// first_fn (per slot) live in the plan's two import tables.
struct ImportSlots {
  // Several functions may map to one slot, while first_fn holds the one function whose name and
  // library stand for that slot. Both tables are borrowed from the plan, so the slots are usable
  // only as long as the plan's tables are.
  uint32_t* slot_of;
  uint32_t* first_fn;
  uint32_t count;
  // Code relocations that become object relocations (imports and constant
  // data) and the bytes of the slots' symbol names.
  uint64_t relocs;
  uint64_t name_bytes;
};

// The relocations of all functions lie in one array; a function's own run starts at
// first_relocs[f] and has reloc_counts[f] entries, so `i` must stay below that count.
const native::CodeReloc* reloc_at(const ir::Image* image, sema::FnIndex f, uint32_t i) {
  return mem::at<native::CodeReloc>(image->relocs, uint64_t{image->first_relocs[f]} + i);
}

bool is_static_import(const sema::CompileState* st, sema::FnIndex f) {
  return mem::eq(extern_library_name(st, f), mem::lit("static.dll"));
}

// The slot a linker symbol of this import would share: same name, and both
// or neither from "static.dll" (a static function has a plain symbol, any
// other import an "__imp_" one, whatever its library).
uint32_t find_slot(const sema::CompileState* st, const ImportSlots* s, sema::FnIndex f) {
  bool is_static = is_static_import(st, f);
  mem::Bytes name = extern_symbol_name(st, f);
  for (uint32_t j = 0; j < s->count; j++) {
    sema::FnIndex g = s->first_fn[j];
    if (is_static_import(st, g) == is_static && mem::eq(extern_symbol_name(st, g), name)) return j;
  }
  return kNoSlot;
}

// The relocations counted here size the array that build_relocs fills, so both must skip the same
// functions and count the same kinds. Slots are numbered in order of first use.
void collect_import_slots(const sema::CompileState* st, const ir::Image* image, const LibraryPlan* plan,
                          ImportSlots* s) {
  *s = ImportSlots{plan->import_a, plan->import_b, 0, 0, 0};
  for (uint64_t f = 0; f <= plan->fn_count; f++) s->slot_of[f] = kNoSlot;
  for (sema::FnIndex f = 0; f < plan->fn_count; f++) {
    if (!plan->included[f]) continue;
    for (uint32_t i = 0; i < image->reloc_counts[f]; i++) {
      const native::CodeReloc* r = reloc_at(image, f, i);
      switch (static_cast<native::CodeRelocKind>(r->kind)) {
        case native::CodeRelocKind::Rodata:
          s->relocs++;
          break;
        case native::CodeRelocKind::Import: {
          s->relocs++;
          // The relocation is counted before this test because each call site needs its own, even
          // when the function already has a slot. Three calls of one import give three relocations
          // and one symbol.
          if (s->slot_of[r->target] != kNoSlot) break;
          uint32_t slot = find_slot(st, s, r->target);
          if (slot == kNoSlot) {
            slot = s->count++;
            s->first_fn[slot] = r->target;
            uint64_t len = extern_symbol_name(st, r->target).len;
            // The 6 extra bytes hold the "__imp_" prefix that build_symbols writes before the
            // name, so "puts" counts as 10.
            s->name_bytes += is_static_import(st, r->target) ? len : len + 6;
          }
          s->slot_of[r->target] = slot;
          break;
        }
        // None of these reaches the linker: build_relocs resolves calls and function addresses in
        // the code itself and leaves the other two kinds alone.
        case native::CodeRelocKind::Call:
        case native::CodeRelocKind::Trap:
        case native::CodeRelocKind::Cov:
        case native::CodeRelocKind::Faddr:
          break;
      }
    }
  }
}

// Stores the value little-endian, byte by byte, so the field needs no alignment and the host's
// byte order does not matter.
void put_rel32(mem::Buffer* code, uint64_t site, uint32_t v) {
  uint8_t* p = mem::at<uint8_t>(*code, site);
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Resolves the calls and function addresses inside the object and appends
// one object relocation per constant-data reference and import call, by
// function and in each function's order.
void build_relocs(const sema::CompileState* st, const ir::Image* image, const LibraryPlan* plan,
                  const ImportSlots* slots, mem::Buffer* code, CoffReloc* out) {
  uint64_t n = 0;
  for (sema::FnIndex f = 0; f < plan->fn_count; f++) {
    if (!plan->included[f]) continue;
    for (uint32_t i = 0; i < image->reloc_counts[f]; i++) {
      const native::CodeReloc* r = reloc_at(image, f, i);
      uint64_t site = uint64_t{plan->code_offset[f]} + r->offset;
      switch (static_cast<native::CodeRelocKind>(r->kind)) {
        case native::CodeRelocKind::Call:
        case native::CodeRelocKind::Faddr:
          // The distance counts from the end of the 4-byte field. With the field at 0x40 and the
          // target at 0x10 it is 0x10 - 0x44 = -0x34, stored as 0xFFFFFFCC: the 64-bit subtraction
          // wraps, and the cast keeps the low half, which is the right two's complement value.
          put_rel32(code, site, static_cast<uint32_t>(plan->code_offset[r->target] - (site + 4)));
          break;
        case native::CodeRelocKind::Rodata:
          // The linker adds the address of `.rdata` to the field's value.
          put_rel32(code, site, plan->data_offset[f] + r->target);
          // The symbol number is 0 because the writer ignores it for this kind and uses the
          // `.rdata` section symbol.
          out[n++] = CoffReloc{site, kCoffTargetRdata, 0};
          break;
        case native::CodeRelocKind::Import: {
          // Slots follow the exports in the symbol list: with 3 exports, slot 2 is symbol 5.
          uint64_t symbol = plan->export_count + slots->slot_of[r->target];
          if (is_static_import(st, r->target)) {
            // FF 15 disp32 (call [rip+disp32]) becomes 67 E8 rel32
            // (addr32 call rel32): same length, a direct call.
            *mem::at<uint8_t>(*code, site - 2) = 0x67;
            *mem::at<uint8_t>(*code, site - 1) = 0xE8;
          }
          // The offset is that of the 4-byte field, which the rewrite above leaves in place, so
          // direct and indirect calls take the same kind of relocation.
          out[n++] = CoffReloc{site, kCoffTargetSymbol, symbol};
          break;
        }
        case native::CodeRelocKind::Trap:
        case native::CodeRelocKind::Cov:
          break;
      }
    }
  }
}

// The exports in row order, then the import slots in slot order.
void build_symbols(const sema::CompileState* st, const LibraryPlan* plan, const ImportSlots* slots,
                   mem::Arena* arena, CoffSymbol* out) {
  const sema::FnTable* fns = &st->decls.fns;
  uint64_t n = 0;
  for (sema::FnIndex f = 0; f < plan->fn_count; f++) {
    if (!fns->exported[f]) continue;
    // An `@abi("sysv")` export points at its thunk, so compose must emit the thunks before this
    // runs. Calls inside the object still go to code_offset, past the thunk.
    uint32_t value = fns->sysv[f] ? plan->thunk_offset[f] : plan->code_offset[f];
    out[n++] = CoffSymbol{sema::fn_name(st, f), value, 1};
  }
  for (uint32_t j = 0; j < slots->count; j++) {
    sema::FnIndex g = slots->first_fn[j];
    mem::Bytes name = extern_symbol_name(st, g);
    if (!is_static_import(st, g)) {
      // The prefixed name lives in the arena and the symbol only points to it, so the arena must
      // outlive the last use of the symbol list, which is coff_write.
      mem::MutBytes text = mem::alloc(arena, name.len + 6, 1);
      mem::copy(text, mem::lit("__imp_"));
      mem::copy(mem::MutBytes{text.ptr + 6, name.len}, name);
      name = text;
    }
    out[n++] = CoffSymbol{name, 0, 0};
  }
}

// Returns the status for a reported error, so it is called only with an error other than None.
int coff_error(CoffError e) {
  io::eprint(mem::lit("zarn: "));
  io::eprint(coff_error_text(e));
  io::eprint(mem::lit("\n"));
  return 1;
}

int out_of_memory() {
  io::eprint_out_of_memory();
  return 2;
}

// Expects slots filled by collect_import_slots from the same plan and image. Early returns leave
// code, rodata and arena to the caller, which releases them whatever the status; `out` is filled
// only on success.
int compose(const sema::CompileState* st, const ir::Image* image, LibraryPlan* plan, const ImportSlots* slots,
            mem::Buffer* code, mem::Buffer* rodata, mem::Arena* arena, mem::Buffer* out) {
  if (!mem::buffer_init(code, 1, image->code.length + 16) || !mem::buffer_init(rodata, 1, image->rodata.length + 1)) {
    return out_of_memory();
  }
  if (!copy_included_functions(st, image, plan, code, rodata) || !emit_sysv_export_thunks(st, plan, code)) {
    return out_of_memory();
  }
  uint64_t symbol_count = plan->export_count + slots->count;
  // Everything allocated from the arena is covered by this one size. With 3 symbols, 2 relocations
  // and 20 name bytes it is 192 + 112 + 20 + 256 = 580 bytes.
  if (!mem::arena_init(arena, symbol_count * kSymbolRoom + slots->relocs * kRelocRoom + slots->name_bytes +
                                  kArenaSpare)) {
    return out_of_memory();
  }
  auto* relocs =
      reinterpret_cast<CoffReloc*>(mem::alloc(arena, slots->relocs * sizeof(CoffReloc), alignof(CoffReloc)).ptr);
  auto* symbols =
      reinterpret_cast<CoffSymbol*>(mem::alloc(arena, symbol_count * sizeof(CoffSymbol), alignof(CoffSymbol)).ptr);
  build_relocs(st, image, plan, slots, code, relocs);
  build_symbols(st, plan, slots, arena, symbols);
  // The views are taken once the copies and thunks are in the buffers, since a later append could
  // change the length; build_relocs only overwrites bytes in place.
  mem::Bytes code_bytes = mem::buffer_bytes(code);
  mem::Bytes ro_bytes = mem::buffer_bytes(rodata);
  CoffLayout layout{};
  CoffError e = coff_layout(code_bytes, ro_bytes, symbols, symbol_count, relocs, slots->relocs, &layout);
  if (e != CoffError::None) return coff_error(e);
  // The first layout is needed just for the file size; coff_write computes its own and checks it
  // against the capacity passed here.
  if (!mem::buffer_init(out, 1, layout.file_size)) return out_of_memory();
  uint64_t written = 0;
  e = coff_write(code_bytes, ro_bytes, symbols, symbol_count, relocs, slots->relocs,
                 mem::MutBytes{mem::at<uint8_t>(*out, 0), out->capacity}, &written);
  if (e != CoffError::None) {
    mem::buffer_release(out);
    return coff_error(e);
  }
  // The length is set from the bytes written, as the capacity may be larger than the file.
  out->length = written;
  return 0;
}

int build_windows_library_object(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source,
                                 bool require_exports, CompileProgramFn compile, mem::Buffer* out) {
  *out = mem::Buffer{};
  LibraryPlan plan{};
  mem::Arena plan_arena{};
  uint8_t ready = 0;
  int status = prepare_library(st, image, w, source, require_exports, compile, &plan, &plan_arena, &ready);
  // A status of 0 without `ready` means there is nothing to build: the function then returns 0 and
  // `out` stays empty.
  if (status == 0 && ready) {
    ImportSlots slots{};
    collect_import_slots(st, image, &plan, &slots);
    // All three start zeroed because compose can return before it has initialised them, and the
    // releases below run in either case.
    mem::Buffer code{}, rodata{};
    mem::Arena arena{};
    status = compose(st, image, &plan, &slots, &code, &rodata, &arena, out);
    mem::release(&arena);
    mem::buffer_release(&rodata);
    mem::buffer_release(&code);
  }
  // Released on every path, and only after compose, which reads the plan to its end.
  mem::release(&plan_arena);
  return status;
}

}  // namespace

int coff_write_library(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source,
                       CompileProgramFn compile, mem::Buffer* out) {
  return build_windows_library_object(st, image, w, source, true, compile, out);
}

int coff_write_library_quiet(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source,
                             CompileProgramFn compile, mem::Buffer* out) {
  return build_windows_library_object(st, image, w, source, false, compile, out);
}

}  // namespace image
