/*
 * Builds a Windows DLL in memory from the functions a library plan includes. write_dll prepares
 * the plan, pe_write_dll checks the export count and owns the working buffers, and build_dll
 * assembles the sections. Its order is forced by addresses: the code must be complete before the
 * place of `.rdata` is known, and the import data, export directory and padding must be sized
 * before the constant data has an address. Only then can patch_code fill in the code's references.
 * Failures travel up as status codes, and the buffers are released on every path.
 */
#include "image/dll.h"

#include "image/pe.h"
#include "image/pe_headers.h"
#include "image/pe_relocs.h"
#include "native/code_reloc.h"
#include "runtime/io.h"
#include "sema/diag.h"

namespace image {

namespace {

inline constexpr uint64_t kExportHeaderBytes = 40;
inline constexpr uint64_t kHeadRoom = 1024;

// The relocations of all functions share one array, with f's run starting at first_relocs[f]. i
// must be below reloc_counts[f]. The sum is made in 64 bits so it cannot wrap.
const native::CodeReloc* reloc_at(const ir::Image* image, sema::FnIndex f, uint32_t i) {
  return mem::at<native::CodeReloc>(image->relocs, uint64_t{image->first_relocs[f]} + i);
}

uint32_t* take_u32s(mem::Arena* a, uint64_t n) {
  return reinterpret_cast<uint32_t*>(mem::alloc(a, n * sizeof(uint32_t), alignof(uint32_t)).ptr);
}

int out_of_memory() {
  io::eprint_out_of_memory();
  return 2;
}

// Stable bottom-up merge sort of functions by declared name.
void sort_by_name(const sema::CompileState* st, uint32_t* list, uint64_t n, uint32_t* scratch) {
  // Each pass merges neighbouring sorted runs of `width` entries, so five entries take passes of
  // width 1, 2 and 4. Zero or one entry needs no pass.
  for (uint64_t width = 1; width < n; width *= 2) {
    for (uint64_t lo = 0; lo < n; lo += 2 * width) {
      // Both bounds are clamped to n. With n = 5, width = 2 and lo = 4, mid and hi are both 5, so
      // the right run is empty and the last entry is just copied.
      uint64_t mid = lo + width < n ? lo + width : n;
      uint64_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      uint64_t i = lo, j = mid;
      for (uint64_t k = lo; k < hi; k++) {
        // Taking the left entry on a tie is what keeps the sort stable.
        bool left = i < mid && (j >= hi || mem::compare_bytes(sema::fn_name(st, list[i]),
                                                              sema::fn_name(st, list[j])) <= 0);
        scratch[k] = left ? list[i++] : list[j++];
      }
    }
    for (uint64_t k = 0; k < n; k++) list[k] = scratch[k];
  }
}

// The first entry of the sorted distinct imports that does not compare below f.
uint32_t lower_bound(const sema::CompileState* st, const uint32_t* list, uint32_t n, uint32_t f) {
  // Entries before lo compare below f and entries from hi on do not, so the loop ends with lo at
  // the boundary. An empty list gives 0.
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (pe_compare_imports(st, list[mid], f) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The mask works only for a power-of-two alignment. A multiple, 0 included, is returned unchanged.
uint64_t file_align(uint64_t n) { return (n + kPeFileAlign - 1) & ~uint64_t{kPeFileAlign - 1}; }

// head collects the import data, export directory and padding, while rodata stays apart until the
// file is put together, because its address depends on the final length of head. sites stays
// empty: every reference patched here is relative to the code, so none needs a base relocation.
struct DllBuffers {
  mem::Buffer code;
  mem::Buffer rodata;
  mem::Buffer head;
  mem::Buffer sites;
  mem::Buffer reloc;
  mem::Arena arena;
};

void release_buffers(DllBuffers* b) {
  mem::buffer_release(&b->code);
  mem::buffer_release(&b->rodata);
  mem::buffer_release(&b->head);
  mem::buffer_release(&b->sites);
  mem::buffer_release(&b->reloc);
  mem::release(&b->arena);
}

// The tables of step 3: the used imports, sorted and made distinct, with
// the slot RVA of each function that calls through one; the exports by name.
struct DllTables {
  uint32_t* imports;
  uint32_t import_count;
  // Runs parallel to imports: entry k is the slot of imports[k], which patch_code reads with the
  // index lower_bound returns.
  uint32_t* slot_rvas;
  uint32_t* hint_rvas;
  uint32_t* library_rvas;
  uint32_t* fn_slot;
  uint32_t* exports;
  uint64_t export_count;
};

bool take_tables(const sema::CompileState* st, const ir::Image* image, const LibraryPlan* plan, mem::Arena* arena,
                 DllTables* t) {
  // One entry more than there are functions, so no table has length zero.
  uint64_t n = plan->fn_count + 1;
  auto* used = mem::alloc(arena, n, 1).ptr;
  uint32_t* scratch = take_u32s(arena, n);
  *t = DllTables{take_u32s(arena, n), 0, take_u32s(arena, n), take_u32s(arena, n), take_u32s(arena, n),
                 take_u32s(arena, n), take_u32s(arena, n), 0};
  if (!used || !scratch || !t->imports || !t->slot_rvas || !t->hint_rvas || !t->library_rvas || !t->fn_slot ||
      !t->exports) {
    return false;
  }
  for (sema::FnIndex f = 0; f < plan->fn_count; f++) {
    // Relocations of functions left out are skipped, so an import that only they call does not
    // reach the DLL.
    if (!plan->included[f]) continue;
    for (uint32_t i = 0; i < image->reloc_counts[f]; i++) {
      const native::CodeReloc* r = reloc_at(image, f, i);
      if (static_cast<native::CodeRelocKind>(r->kind) == native::CodeRelocKind::Import) used[r->target] = 1;
    }
  }
  uint32_t count = 0;
  for (sema::FnIndex f = 0; f < plan->fn_count; f++) {
    if (used[f]) t->imports[count++] = f;
  }
  pe_sort_imports(st, t->imports, count, scratch);
  // Sorting has put equal imports side by side, so comparing with the last one kept is enough. For
  // A, A, B the second A is dropped and B moves to index 1, giving 2. Writing never overtakes
  // reading, since unique is at most i.
  uint32_t unique = count == 0 ? 0 : 1;
  for (uint32_t i = 1; i < count; i++) {
    if (pe_compare_imports(st, t->imports[i], t->imports[unique - 1]) != 0) t->imports[unique++] = t->imports[i];
  }
  t->import_count = unique;
  for (sema::FnIndex f = 0; f < plan->fn_count; f++) {
    if (st->decls.fns.exported[f]) t->exports[t->export_count++] = f;
  }
  // The Windows loader looks names up by binary search, so the export name table must be in sorted
  // order. scratch can be reused because the import sort is done with it.
  sort_by_name(st, t->exports, t->export_count, scratch);
  return true;
}

// Step 9: every call, function address, constant-data reference and import
// call of the included code resolved to its RVA.
void patch_code(const sema::CompileState* st, const ir::Image* image, const LibraryPlan* plan, const DllTables* t,
                const uint32_t* slot_of_import, uint32_t data_rva, mem::Buffer* code) {
  for (sema::FnIndex f = 0; f < plan->fn_count; f++) {
    if (!plan->included[f]) continue;
    for (uint32_t i = 0; i < image->reloc_counts[f]; i++) {
      const native::CodeReloc* r = reloc_at(image, f, i);
      // Offset of the four-byte field from the start of `.text`, not from the start of the
      // function.
      uint32_t site = plan->code_offset[f] + r->offset;
      uint32_t target = 0;
      switch (static_cast<native::CodeRelocKind>(r->kind)) {
        case native::CodeRelocKind::Call:
        case native::CodeRelocKind::Faddr:
          // Internal references go to the function's own code even when it has an export thunk;
          // only the export table uses the thunk.
          target = kPeTextRva + plan->code_offset[r->target];
          break;
        case native::CodeRelocKind::Rodata:
          // The relocation's target counts from the start of f's own constant data, which
          // data_offset places within the whole.
          target = data_rva + plan->data_offset[f] + r->target;
          break;
        case native::CodeRelocKind::Import:
          // take_tables collected the imports from these same relocations, so the search ends on
          // an entry equal to the target, even when that entry is another function declaring the
          // same import.
          target = slot_of_import[lower_bound(st, t->imports, t->import_count, r->target)];
          break;
        case native::CodeRelocKind::Trap:
        case native::CodeRelocKind::Cov:
          // Continues the relocation loop, so the bytes at these sites stay as they were copied.
          continue;
      }
      // An x86-64 displacement counts from the end of its four-byte field. For site 0x10 and a
      // function at code offset 0x100 it is 0x100 - 0x14 = 0xEC. A target at offset 0 wraps to
      // 0xFFFFFFEC, which is -0x14 in two's complement.
      pe_put32(mem::at<uint8_t>(*code, site), target - (kPeTextRva + site + 4));
    }
  }
}

int build_dll(const sema::CompileState* st, const ir::Image* image, LibraryPlan* plan, mem::Bytes dll_name,
              DllBuffers* b, mem::Buffer* out) {
  if (!mem::buffer_init(&b->code, 1, image->code.length + 16) ||
      !mem::buffer_init(&b->rodata, 1, image->rodata.length + 1)) {
    return out_of_memory();
  }
  if (!copy_included_functions(st, image, plan, &b->code, &b->rodata) || !emit_sysv_export_thunks(st, plan, &b->code)) {
    return out_of_memory();
  }
  DllTables t{};
  // take_tables takes one byte table and seven u32 tables of fn_count + 1 entries, 29 bytes an
  // entry. For 10 functions that is 319 bytes of the 875 requested, leaving room for alignment.
  if (!mem::arena_init(&b->arena, 33 * plan->fn_count + 545) || !take_tables(st, image, plan, &b->arena, &t)) {
    return out_of_memory();
  }
  // The code, thunks included, must not grow after this point, because every later address follows
  // from its size. patch_code only overwrites bytes in place.
  uint32_t text_size = static_cast<uint32_t>(b->code.length);
  uint32_t rdata_rva = pe_section_rva_rdata(text_size);
  if (!mem::buffer_init(&b->head, 1, kHeadRoom) || !mem::buffer_init(&b->reloc, 1, kHeadRoom)) {
    return out_of_memory();
  }
  PeImportData imports{};
  // The import data must come first in head: the layout below gives the start of `.rdata` as the
  // import directory's address.
  if (t.import_count != 0 && !pe_build_imports(st, t.imports, t.import_count, rdata_rva, &b->head, t.slot_rvas,
                                               t.hint_rvas, t.library_rvas, &imports)) {
    return out_of_memory();
  }
  uint64_t export_size = pe_exports_size(st, t.exports, t.export_count, dll_name);
  if (!mem::pad_to_multiple(&b->head, 8)) return out_of_memory();
  uint64_t export_at = b->head.length;
  // Only reserves the space. pe_write_exports needs it zeroed and fills it once head has stopped
  // growing, so the pointer passed to it stays valid.
  if (!pad_zeros(&b->head, export_size)) return out_of_memory();
  // Pads head so that the constant data behind it starts aligned: a head of 100 bytes with
  // alignment 16 grows to 112.
  if (image->rodata_align_max > 1 && !mem::pad_to_multiple(&b->head, image->rodata_align_max)) {
    return out_of_memory();
  }
  uint32_t data_rva = rdata_rva + static_cast<uint32_t>(b->head.length);
  uint64_t rdata_size = b->head.length + b->rodata.length;
  pe_write_exports(st, plan, t.exports, t.export_count, dll_name, rdata_rva + static_cast<uint32_t>(export_at),
                   mem::at<uint8_t>(b->head, export_at));
  patch_code(st, image, plan, &t, t.slot_rvas, data_rva, &b->code);
  if (!pe_build_relocs(&b->sites, &b->reloc)) return out_of_memory();

  uint64_t text_raw = file_align(text_size), rdata_raw = file_align(rdata_size), reloc_raw = file_align(b->reloc.length);
  uint64_t size = ir::kImageHeaderBytes + text_raw + rdata_raw + reloc_raw;
  // Zero-filling the whole file first supplies the padding after each section, so only the
  // contents are copied below.
  if (!mem::buffer_init(out, 1, size) || !pad_zeros(out, size)) return out_of_memory();
  uint8_t* file = mem::at<uint8_t>(*out, 0);
  uint64_t at = ir::kImageHeaderBytes;
  mem::copy(mem::MutBytes{file + at, b->code.length}, mem::buffer_bytes(&b->code));
  at += text_raw;
  mem::copy(mem::MutBytes{file + at, b->head.length}, mem::buffer_bytes(&b->head));
  mem::copy(mem::MutBytes{file + at + b->head.length, b->rodata.length}, mem::buffer_bytes(&b->rodata));
  at += rdata_raw;
  mem::copy(mem::MutBytes{file + at, b->reloc.length}, mem::buffer_bytes(&b->reloc));

  PeLayout layout{};
  layout.text_size = text_size;
  layout.rdata_size = static_cast<uint32_t>(rdata_size);
  layout.reloc_size = static_cast<uint32_t>(b->reloc.length);
  if (t.import_count != 0) {
    layout.import_rva = rdata_rva;
    layout.import_size = imports.descriptor_bytes;
    layout.iat_rva = rdata_rva + imports.iat_offset;
    layout.iat_size = imports.iat_bytes;
  }
  layout.is_dll = 1;
  layout.export_rva = rdata_rva + static_cast<uint32_t>(export_at);
  layout.export_size = static_cast<uint32_t>(export_size);
  pe_write_headers(file, size, &layout);
  // The PE checksum covers the headers too, so it has to be computed last.
  pe_checksum(file, size);
  return 0;
}

}  // namespace

uint64_t pe_exports_size(const sema::CompileState* st, const uint32_t* exports, uint64_t count, mem::Bytes dll_name) {
  // Ten bytes per export are a 4-byte address, a 4-byte name pointer and a 2-byte ordinal; each
  // name adds a terminator. One export `add` in `m.dll` needs 40 + 10 + 6 + 4 = 60 bytes. This
  // must agree with what pe_write_exports lays out.
  uint64_t size = kExportHeaderBytes + 10 * count + dll_name.len + 1;
  for (uint64_t i = 0; i < count; i++) size += sema::fn_name(st, exports[i]).len + 1;
  return size;
}

void pe_write_exports(const sema::CompileState* st, const LibraryPlan* plan, const uint32_t* exports,
                      uint64_t count, mem::Bytes dll_name, uint32_t rva, uint8_t* area) {
  uint32_t n = static_cast<uint32_t>(count);
  uint32_t functions = rva + kExportHeaderBytes;
  uint32_t names = functions + 4 * n;
  uint32_t ordinals = names + 4 * n;
  uint32_t name_text = ordinals + 2 * n;
  pe_put32(area + 12, name_text);
  // The ordinal base: callers count ordinals from 1, while the ordinal table below holds indexes
  // from 0.
  pe_put32(area + 16, 1);
  pe_put32(area + 20, n);
  pe_put32(area + 24, n);
  pe_put32(area + 28, functions);
  pe_put32(area + 32, names);
  pe_put32(area + 36, ordinals);
  uint8_t* text = area + (name_text - rva);
  // No terminator is written here or after the export names; the zeroed area provides it, and the
  // + 1 steps over it.
  mem::copy(mem::MutBytes{text, dll_name.len}, dll_name);
  uint32_t next = name_text + static_cast<uint32_t>(dll_name.len) + 1;
  for (uint32_t i = 0; i < n; i++) {
    sema::FnIndex f = exports[i];
    uint32_t code = st->decls.fns.sysv[f] ? plan->thunk_offset[f] : plan->code_offset[f];
    pe_put32(area + (functions - rva) + 4 * i, kPeTextRva + code);
    pe_put32(area + (names - rva) + 4 * i, next);
    // Name i belongs to address i, as both tables follow the same order. The cast loses nothing
    // because pe_write_dll refuses more than kDllMaxExports.
    pe_put16(area + (ordinals - rva) + 2 * i, static_cast<uint16_t>(i));
    mem::Bytes name = sema::fn_name(st, f);
    mem::copy(mem::MutBytes{area + (next - rva), name.len}, name);
    next += static_cast<uint32_t>(name.len) + 1;
  }
}

int pe_write_dll(const sema::CompileState* st, const ir::Image* image, LibraryPlan* plan, mem::Bytes source,
                 mem::Bytes dll_name, mem::Buffer* out) {
  *out = mem::Buffer{};
  if (plan->export_count > kDllMaxExports) {
    io::eprint(source);
    io::eprint(mem::lit(": error: a DLL exports at most 65535 functions\n"));
    return 1;
  }
  DllBuffers b{};
  int status = build_dll(st, image, plan, dll_name, &b, out);
  // A failed build may have filled part of *out, so it is released here and the caller gets no
  // partial file.
  if (status != 0) mem::buffer_release(out);
  release_buffers(&b);
  return status;
}

int write_dll(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source, mem::Bytes dll_name,
              bool require_exports, CompileProgramFn compile, mem::Buffer* out) {
  *out = mem::Buffer{};
  LibraryPlan plan{};
  mem::Arena arena{};
  uint8_t ready = 0;
  int status = prepare_library(st, image, w, source, require_exports, compile, &plan, &arena, &ready);
  // Status 0 without `ready` means there is nothing to build, and *out stays empty. The arena is
  // released only after the plan has been used.
  if (status == 0 && ready) status = pe_write_dll(st, image, &plan, source, dll_name, out);
  mem::release(&arena);
  return status;
}

}  // namespace image
