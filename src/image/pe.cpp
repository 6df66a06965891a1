/*
 * Turns a compiled Image into a complete PE file inside its own code buffer. pe_write_image first
 * fixes every size and address in a Plan, building the import, resource and relocation data in
 * side buffers, and returns TooLarge before it touches the Image. Only then do the patch functions
 * write displacements into the code, using fn_slot to get from a function index to its import
 * slot. Sections are appended after that, and the header area grows last, because all patching
 * assumes that the text starts kImageHeaderBytes into the buffer.
 */
#include "image/pe.h"

#include "front/load_state.h"
#include "image/elf_imports.h"
#include "image/pe_headers.h"
#include "image/pe_relocs.h"
#include "image/pe_resources.h"
#include "native/code_reloc.h"
#include "sema/diag.h"
#include "sema/types.h"
#include "x64/emit.h"
#include "x64/start.h"

namespace image {

namespace {

constexpr uint32_t kDescriptorBytes = 20;
constexpr uint32_t kCovHeaderBytes = 64;

// Returns n zeroed entries, or null when the arena has no room. The zeroing matters for fn_slot,
// where functions without an import keep 0.
uint32_t* take_u32s(mem::Arena* a, uint64_t n) {
  mem::MutBytes m = mem::alloc(a, n * sizeof(uint32_t), alignof(uint32_t));
  if (m.ptr == nullptr) return nullptr;
  mem::fill(m, 0);
  return reinterpret_cast<uint32_t*>(m.ptr);
}

// The pointer is worked out afresh on each call and holds only until the code buffer next grows or
// pe_grow_headers moves the text.
uint8_t* text_byte(ir::Image* image, uint64_t text_offset) {
  return mem::at<uint8_t>(image->code, ir::kImageHeaderBytes + text_offset);
}

// The padding comes from the section's own size, not the buffer length, so a section whose size is
// already a multiple gets none.
bool pad_file_align(mem::Buffer* b, uint64_t section_size) {
  uint64_t rem = section_size % kPeFileAlign;
  return pad_zeros(b, rem == 0 ? 0 : kPeFileAlign - rem);
}

// The coverage runtime module, or the file count when the build has none.
front::FileIndex coverage_module(const sema::CompileState* st) {
  // The state holds the module index plus one, which leaves 0 free to mean none.
  if (st->coverage_module == 0) return static_cast<front::FileIndex>(st->file_count);
  return st->coverage_module - 1;
}

// The code RVA of the function of that name in the module (the coverage
// runtime always declares the three the stub calls).
uint32_t module_function_rva(const sema::CompileState* st, const ir::Image* image, front::FileIndex module,
                             mem::Bytes name) {
  sema::DeclEntry e = sema::find_decl_in_module(st, module, sema::kNamespaceDecls, name);
  if (e == sema::kNoEntry) return kPeTextRva;
  return kPeTextRva + image->code_offsets[st->decl_index.id[e]];
}

// Everything laid out before the first byte is appended.
struct Plan {
  // Counts the code from the start stub on, without the header area before it.
  uint32_t text_size;
  // Also the address of the import data, which opens this section.
  uint32_t rdata_rva;
  uint32_t import_length;  // padded to the constant data's alignment
  // Import data with its padding, plus the constant data.
  uint32_t rdata_size;
  // Zero when there are no resources; the section is then left out.
  uint32_t rsrc_size;
  uint32_t cov_rva;
  // Header plus one byte per counter, or zero without coverage.
  uint32_t cov_size;
  uint32_t reloc_size;
  PeImportData imports;
  // Equals the file count when the build has no coverage runtime.
  front::FileIndex cov_module;
};

// Fills in the displacements the start stub left open. The plain stub needs two, the entry
// function and the ExitProcess slot; the coverage stub needs six, with the exit slot of the
// coverage section patched twice, for the store and for the call through it.
void patch_start_stub(const sema::CompileState* st, ir::Image* image, sema::FnIndex entry, const Plan* p,
                      const uint32_t* fn_slot) {
  uint32_t n = static_cast<uint32_t>(st->decls.fns.count);
  uint32_t entry_rva = kPeTextRva + image->code_offsets[entry];
  bool nul = st->decls.fns.result[entry] == sema::kTypeNul;
  mem::Buffer* code = &image->code;
  if (st->options.coverage) {
    uint32_t hook = p->cov_rva + x64::kCoverageExitSlot;
    pe_patch_rel32(code, x64::kCoverageStubFaultRel32,
                   module_function_rva(st, image, p->cov_module, mem::lit("fault")));
    pe_patch_rel32(code, x64::kCoverageStubInstallRel32,
                   module_function_rva(st, image, p->cov_module, mem::lit("install")));
    pe_patch_rel32(code, x64::kCoverageStubExitRel32, module_function_rva(st, image, p->cov_module, mem::lit("exit")));
    pe_patch_rel32(code, x64::kCoverageStubSlotStoreRel32, hook);
    pe_patch_rel32(code, x64::kCoverageStubMainRel32, entry_rva);
    pe_patch_rel32(code, x64::kCoverageStubSlotCallRel32, hook);
    // For an entry function of type nul, the stub's result move is overwritten by another two-byte
    // sequence. The equal length keeps all other stub offsets valid.
    if (nul) mem::copy(mem::MutBytes{text_byte(image, x64::kCoverageStubResultMove), 2}, {x64::kNulResultMove, 2});
    return;
  }
  pe_patch_rel32(code, x64::kStubMainRel32, entry_rva);
  // Entry n of fn_slot is the implicit ExitProcess import, present even if the program declares no
  // import.
  pe_patch_rel32(code, static_cast<uint32_t>(x64::start_stub_import_offset(&st->options)), fn_slot[n]);
  if (nul) mem::copy(mem::MutBytes{text_byte(image, x64::kStubResultMove), 2}, {x64::kNulResultMove, 2});
}

// Resolves each code relocation of every function that has a body. The targets depend on the final
// section addresses, so the Plan must be complete, and the text must not have been moved by
// pe_grow_headers yet.
void patch_relocations(const sema::CompileState* st, ir::Image* image, const Plan* p, const uint32_t* fn_slot) {
  const sema::FnTable* fns = &st->decls.fns;
  uint32_t rodata_rva = p->rdata_rva + p->import_length;
  bool coverage = st->options.coverage != 0;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (fns->imported[f]) continue;
    for (uint32_t i = 0; i < image->reloc_counts[f]; i++) {
      const native::CodeReloc* r = mem::at<native::CodeReloc>(image->relocs, image->first_relocs[f] + i);
      uint32_t site = image->code_offsets[f] + r->offset;
      auto kind = static_cast<native::CodeRelocKind>(r->kind);
      uint32_t target = 0;
      switch (kind) {
        case native::CodeRelocKind::Call:
        case native::CodeRelocKind::Faddr:
          target = kPeTextRva + image->code_offsets[r->target];
          break;
        case native::CodeRelocKind::Import:
          // Outside the coverage runtime, ExitProcess goes through its
          // `exit`, which writes the counters first.
          target = coverage && fns->module[f] != p->cov_module && pe_is_exit_import(st, r->target)
                       ? p->cov_rva + x64::kCoverageExitSlot
                       : fn_slot[r->target];
          break;
        case native::CodeRelocKind::Cov:
          // Relocation targets are numbered within their function, so first_counters adds the
          // function's own start. A counter is one byte, hence no scaling.
          target = p->cov_rva + kCovHeaderBytes + image->first_counters[f] + r->target;
          break;
        case native::CodeRelocKind::Rodata:
        case native::CodeRelocKind::Trap:
          target = rodata_rva + image->rodata_offsets[f] + r->target;
          break;
      }
      // A RIP-relative displacement counts from the end of the instruction, which lies
      // code_reloc_tail bytes after the 4-byte field. With site 0x20, no tail and the text at
      // 0x1000, next is 0x1024: target 0x3000 stores 0x1FDC, and target 0x1000 wraps to
      // 0xFFFFFFDC, which is -0x24.
      uint32_t next = kPeTextRva + site + 4 + native::code_reloc_tail(kind);
      pe_put32(text_byte(image, site), target - next);
    }
  }
}

// The first entry of the sorted unique list that does not compare below
// `import`.
uint32_t lower_bound(const sema::CompileState* st, const uint32_t* list, uint32_t count, uint32_t import) {
  // The answer stays within [lo, hi]. An import that was dropped as a duplicate finds the equal
  // entry that was kept, so both share one slot.
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (pe_compare_imports(st, list[mid], import) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Frees all working memory and hands the status back, so that every exit after the arena exists
// can be a single return. The buffers may still be empty.
PeStatus release_all(mem::Arena* arena, mem::Buffer* a, mem::Buffer* b, mem::Buffer* c, mem::Buffer* d,
                     PeStatus s) {
  mem::buffer_release(a);
  mem::buffer_release(b);
  mem::buffer_release(c);
  mem::buffer_release(d);
  mem::release(arena);
  return s;
}

}  // namespace

mem::Bytes pe_status_text(PeStatus s) {
  switch (s) {
    case PeStatus::Ok:
      return mem::Bytes{nullptr, 0};
    case PeStatus::OutOfMemory:
      return mem::lit("out of memory");
    case PeStatus::TooLarge:
      return mem::lit("pe: the image would reach 2 GiB or more, past its 32-bit addresses and displacements");
  }
  return mem::Bytes{nullptr, 0};
}

mem::Bytes extern_library_name(const sema::CompileState* st, uint32_t import) {
  // Index n has no row in the function table, so it must be caught before the lookup.
  if (import == st->decls.fns.count) return mem::lit("kernel32.dll");
  return import_library_name(st, import);
}

mem::Bytes extern_symbol_name(const sema::CompileState* st, uint32_t import) {
  if (import == st->decls.fns.count) return mem::lit("ExitProcess");
  return import_symbol_name(st, import);
}

int pe_compare_imports(const sema::CompileState* st, uint32_t a, uint32_t b) {
  int c = mem::compare_bytes(extern_library_name(st, a), extern_library_name(st, b));
  if (c != 0) return c;
  return mem::compare_bytes(extern_symbol_name(st, a), extern_symbol_name(st, b));
}

void pe_sort_imports(const sema::CompileState* st, uint32_t* list, uint32_t count, uint32_t* scratch) {
  // The widths are 64-bit so that doubling cannot wrap. With 5 entries the passes use widths 1, 2
  // and 4; in the first, entry 4 has no partner (mid and hi are both 5) and is just copied.
  for (uint64_t width = 1; width < count; width *= 2) {
    for (uint64_t lo = 0; lo < count; lo += 2 * width) {
      uint64_t mid = lo + width < count ? lo + width : count;
      uint64_t hi = lo + 2 * width < count ? lo + 2 * width : count;
      uint64_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // Equal heads take the left one: the sort is stable.
        if (pe_compare_imports(st, list[j], list[i]) < 0) {
          scratch[k++] = list[j++];
        } else {
          scratch[k++] = list[i++];
        }
      }
      while (i < mid) scratch[k++] = list[i++];
      while (j < hi) scratch[k++] = list[j++];
    }
    // Every pass reads from `list`, so the merged runs go back before the width doubles.
    for (uint64_t i = 0; i < count; i++) list[i] = scratch[i];
  }
}

bool pe_build_imports(const sema::CompileState* st, const uint32_t* list, uint32_t count, uint32_t base,
                      mem::Buffer* out, uint32_t* slot_rvas, uint32_t* hint_rvas, uint32_t* library_rvas,
                      PeImportData* data) {
  uint32_t libraries = 0;
  for (uint32_t i = 0; i < count; i++) {
    // Counts changes of name between neighbours, which equals the number of libraries only because
    // the list is sorted by library first.
    if (i == 0 || !mem::eq(extern_library_name(st, list[i]), extern_library_name(st, list[i - 1]))) libraries++;
  }
  uint32_t d = kDescriptorBytes * (libraries + 1);
  // The address table holds 64-bit entries, so its offset is rounded up to 8. Three imports from
  // two libraries give d = 60, a = 64 and t = 40: address table at 64, lookup table at 104, names
  // from 144.
  uint32_t a = (d + 7) / 8 * 8;
  // One entry per import and one null entry to end each library's run.
  uint32_t t = 8 * (count + libraries);
  if (!pad_zeros(out, a + 2 * uint64_t{t})) return false;
  for (uint32_t i = 0; i < count; i++) {
    hint_rvas[i] = base + static_cast<uint32_t>(out->length);
    mem::Bytes name = extern_symbol_name(st, list[i]);
    // A hint/name entry is a two-byte hint, left 0 here, then the name and its terminating zero.
    // The next line keeps each entry at an even offset.
    if (!pad_zeros(out, 2) || !mem::buffer_append(out, name.ptr, name.len) || !pad_zeros(out, 1)) return false;
    if (out->length % 2 != 0 && !pad_zeros(out, 1)) return false;
  }
  uint32_t lib = 0;
  for (uint32_t i = 0; i < count; i++) {
    mem::Bytes name = extern_library_name(st, list[i]);
    if (i != 0 && mem::eq(name, extern_library_name(st, list[i - 1]))) continue;
    library_rvas[lib++] = base + static_cast<uint32_t>(out->length);
    if (!mem::buffer_append(out, name.ptr, name.len) || !pad_zeros(out, 1)) return false;
  }
  // Taken only after the last append, since an append may move the buffer.
  uint8_t* bytes = mem::at<uint8_t>(*out, 0);
  uint32_t g = 0;
  lib = 0;
  for (uint32_t i = 0; i < count; i++) {
    bool first = i == 0 || !mem::eq(extern_library_name(st, list[i]), extern_library_name(st, list[i - 1]));
    if (first) {
      // A zero entry closes the previous library's run.
      if (i != 0) g += 8;
      uint8_t* desc = bytes + kDescriptorBytes * lib;
      // The descriptor's fields are the lookup table run at 0, the library name at 12 and the
      // address table run at 16. The rest stays zero from the padding, as does the terminating
      // descriptor.
      pe_put32(desc, base + a + t + g);
      pe_put32(desc + 12, library_rvas[lib]);
      pe_put32(desc + 16, base + a + g);
      lib++;
    }
    // Both tables start out with the hint/name address; the loader later overwrites the address
    // table with the real function addresses. For libraries with two and one imports, g is 0, 8
    // and then 24, as 16 holds the null entry.
    pe_put64(bytes + a + g, hint_rvas[i]);
    pe_put64(bytes + a + t + g, hint_rvas[i]);
    slot_rvas[i] = base + a + g;
    g += 8;
  }
  data->descriptor_bytes = d;
  data->iat_offset = a;
  data->iat_bytes = t;
  return true;
}

bool pe_import_unlinked(const sema::CompileState* st, sema::FnIndex fn) {
  const sema::FnTable* fns = &st->decls.fns;
  if (!fns->imported[fn]) return false;
  // The state carries no separate real target and no library-seen flag: an
  // image is always written for the build the state serves.
  if (st->target == config::TargetKind::WindowsX64) return false;
  // For another target, imports declared outside the standard library are left out, and the
  // standard library's own are kept only when they come from kernel32.dll.
  if (!front::file_at(st, fns->module[fn])->is_std) return true;
  return !mem::eq(import_library_name(st, fn), mem::lit("kernel32.dll"));
}

bool pe_is_exit_import(const sema::CompileState* st, uint32_t import) {
  return mem::eq(extern_symbol_name(st, import), mem::lit("ExitProcess")) &&
         mem::eq(extern_library_name(st, import), mem::lit("kernel32.dll"));
}

void pe_patch_rel32(mem::Buffer* code, uint32_t stub_offset, uint32_t target_rva) {
  uint8_t* at = mem::at<uint8_t>(*code, ir::kImageHeaderBytes + stub_offset);
  // Unsigned subtraction wraps, which gives the right two's complement value for a target before
  // the stub.
  pe_put32(at, target_rva - (kPeTextRva + stub_offset + 4));
}

void pe_coverage_header(uint8_t* dest, const uint8_t* build_id, uint32_t counters) {
  const char magic[] = "ZRCOVSEC";
  for (int i = 0; i < 8; i++) dest[i] = static_cast<uint8_t>(magic[i]);
  // The build id fills bytes 8 up to the counter count at 40. Bytes from 44 on are not written, so
  // the caller must have zeroed them.
  for (uint32_t i = 0; i < ir::kBuildIdBytes; i++) dest[8 + i] = build_id[i];
  pe_put32(dest + 40, counters);
}

bool pe_grow_headers(mem::Buffer* code, uint32_t header_size) {
  if (header_size <= ir::kImageHeaderBytes) return true;
  uint64_t extra = header_size - ir::kImageHeaderBytes;
  uint64_t old = code->length;
  if (!pad_zeros(code, extra)) return false;
  uint8_t* b = mem::at<uint8_t>(*code, 0);
  // Source and destination overlap, so the bytes move from the end down; going upward would
  // overwrite bytes not yet moved. For a 1024-byte header, extra is 512 and byte 512 ends up at
  // 1024.
  for (uint64_t i = old; i > ir::kImageHeaderBytes; i--) b[i - 1 + extra] = b[i - 1];
  mem::fill(mem::MutBytes{b + ir::kImageHeaderBytes, extra}, 0);
  return true;
}

PeStatus pe_write_image(const sema::CompileState* st, ir::Image* image, sema::FnIndex entry,
                        const ResourceDescription* resources) {
  const sema::FnTable* fns = &st->decls.fns;
  uint32_t n = static_cast<uint32_t>(fns->count);
  uint64_t text_size = image->code.length - ir::kImageHeaderBytes;
  // Checked before anything narrows the size to 32 bits.
  if (text_size >= kPeMaxImageExtent) return PeStatus::TooLarge;

  mem::Arena arena{};
  mem::Buffer imports{}, rsrc{}, sites{}, reloc{};
  uint64_t slots = uint64_t{n} + 1;
  // Room for the six arrays below, with 8 spare bytes each for alignment.
  if (!mem::arena_init(&arena, 6 * (slots * sizeof(uint32_t) + 8))) return PeStatus::OutOfMemory;
  uint32_t* list = take_u32s(&arena, slots);
  uint32_t* scratch = take_u32s(&arena, slots);
  uint32_t* slot_rvas = take_u32s(&arena, slots);
  uint32_t* hint_rvas = take_u32s(&arena, slots);
  uint32_t* library_rvas = take_u32s(&arena, slots);
  uint32_t* fn_slot = take_u32s(&arena, slots);
  if (!list || !scratch || !slot_rvas || !hint_rvas || !library_rvas || !fn_slot) {
    return release_all(&arena, &imports, &rsrc, &sites, &reloc, PeStatus::OutOfMemory);
  }

  // Steps 1 and 2: collect, sort, make unique.
  uint32_t count = 0;
  for (sema::FnIndex f = 0; f < n; f++) {
    if (fns->imported[f] && !pe_import_unlinked(st, f)) list[count++] = f;
  }
  // With this entry the list is never empty, so `unique` can start at 1. If the program also
  // declares ExitProcess from kernel32.dll, the two compare equal and merge below.
  list[count++] = n;
  pe_sort_imports(st, list, count, scratch);
  uint32_t unique = 1;
  for (uint32_t i = 1; i < count; i++) {
    if (pe_compare_imports(st, list[i], list[unique - 1]) != 0) list[unique++] = list[i];
  }

  Plan p{};
  p.text_size = static_cast<uint32_t>(text_size);
  p.rdata_rva = pe_section_rva_rdata(p.text_size);
  p.cov_module = coverage_module(st);
  if (!pe_build_imports(st, list, unique, p.rdata_rva, &imports, slot_rvas, hint_rvas, library_rvas, &p.imports)) {
    return release_all(&arena, &imports, &rsrc, &sites, &reloc, PeStatus::OutOfMemory);
  }
  // Runs through n itself to cover the implicit import.
  for (uint32_t f = 0; f <= n; f++) {
    if (f < n && (!fns->imported[f] || pe_import_unlinked(st, f))) continue;
    fn_slot[f] = slot_rvas[lower_bound(st, list, unique, f)];
  }
  // The constant data follows the import data directly, so the padding here is what aligns it.
  if (image->rodata_align_max > 1 && !mem::pad_to_multiple(&imports, image->rodata_align_max)) {
    return release_all(&arena, &imports, &rsrc, &sites, &reloc, PeStatus::OutOfMemory);
  }

  // Step 5: every size in 64 bits first; nothing is changed before the
  // whole image is known to fit.
  uint64_t rdata_size = imports.length + image->rodata.length;
  if (rdata_size >= kPeMaxImageExtent) return release_all(&arena, &imports, &rsrc, &sites, &reloc, PeStatus::TooLarge);
  p.import_length = static_cast<uint32_t>(imports.length);
  p.rdata_size = static_cast<uint32_t>(rdata_size);
  // Resource data is built for a known address, so it has to wait until the text and .rdata sizes
  // are settled.
  if (image->has_resources && resources != nullptr) {
    if (!pe_build_resources(resources, pe_section_rva_rsrc(p.text_size, p.rdata_size), &rsrc)) {
      return release_all(&arena, &imports, &rsrc, &sites, &reloc, PeStatus::OutOfMemory);
    }
  }
  p.rsrc_size = static_cast<uint32_t>(rsrc.length);
  uint64_t cov_size = 0;
  if (st->options.coverage) {
    // Half the length of counter_owners is the number of counters; 10 counters make a section of
    // 74 bytes.
    uint64_t counters = image->counter_owners.length / 2;
    cov_size = kCovHeaderBytes + counters;
  }
  if (!pe_build_relocs(&sites, &reloc)) {
    return release_all(&arena, &imports, &rsrc, &sites, &reloc, PeStatus::OutOfMemory);
  }
  uint64_t extent = pe_image_extent(text_size, rdata_size, rsrc.length, cov_size, reloc.length);
  // The earlier checks cover single sections; this one covers the whole layout, including the gaps
  // between sections.
  if (extent > kPeMaxImageExtent) return release_all(&arena, &imports, &rsrc, &sites, &reloc, PeStatus::TooLarge);
  p.cov_size = static_cast<uint32_t>(cov_size);
  p.cov_rva = pe_section_rva_cov(p.text_size, p.rdata_size, p.rsrc_size);
  p.reloc_size = static_cast<uint32_t>(reloc.length);

  // Steps 6 and 7.
  patch_start_stub(st, image, entry, &p, fn_slot);
  patch_relocations(st, image, &p, fn_slot);

  // Step 8: the sections, in file order.
  mem::Buffer* code = &image->code;
  mem::Bytes ro = mem::buffer_bytes(&image->rodata);
  bool ok = pad_file_align(code, p.text_size) && mem::buffer_append(code, mem::at<uint8_t>(imports, 0), imports.length) &&
            mem::buffer_append(code, ro.ptr, ro.len) && pad_file_align(code, p.rdata_size);
  if (ok && p.rsrc_size != 0) {
    ok = mem::buffer_append(code, mem::at<uint8_t>(rsrc, 0), rsrc.length) && pad_file_align(code, p.rsrc_size);
  }
  if (ok && p.cov_size != 0) {
    // Keeps an offset, not a pointer, because the padding may move the buffer.
    uint64_t at = code->length;
    // The file holds a fixed kPeCovRawSize bytes however many counters there are; the full size
    // reaches the headers through layout.cov_size.
    ok = pad_zeros(code, kPeCovRawSize);
    if (ok) pe_coverage_header(mem::at<uint8_t>(*code, at), image->build_id, p.cov_size - kCovHeaderBytes);
  }
  ok = ok && mem::buffer_append(code, mem::at<uint8_t>(reloc, 0), reloc.length) && pad_file_align(code, p.reloc_size);
  uint32_t header = pe_header_size(pe_section_count(p.rsrc_size, p.cov_size));
  // Comes after all patching and appending, as it shifts everything behind the first
  // kImageHeaderBytes.
  ok = ok && pe_grow_headers(code, header);
  if (!ok) return release_all(&arena, &imports, &rsrc, &sites, &reloc, PeStatus::OutOfMemory);

  PeLayout layout{};
  layout.text_size = p.text_size;
  layout.rdata_size = p.rdata_size;
  layout.rsrc_size = p.rsrc_size;
  layout.reloc_size = p.reloc_size;
  layout.import_rva = p.rdata_rva;
  layout.import_size = p.imports.descriptor_bytes;
  layout.iat_rva = p.rdata_rva + p.imports.iat_offset;
  layout.iat_size = p.imports.iat_bytes;
  layout.cov_size = p.cov_size;
  uint8_t* file = mem::at<uint8_t>(*code, 0);
  pe_write_headers(file, code->length, &layout);
  // Last, because the checksum covers the finished headers as well as the sections.
  pe_checksum(file, code->length);
  return release_all(&arena, &imports, &rsrc, &sites, &reloc, PeStatus::Ok);
}

}  // namespace image
