#include "ir/image.h"

#include <cstring>

namespace ir {

void image_free(Image* image) { image_release_to(nullptr, image); }

void image_release_to(mem::RegionCache* regions, Image* image) {
  mem::buffer_release_to(regions, &image->code);
  mem::buffer_release_to(regions, &image->rodata);
  mem::buffer_release_to(regions, &image->relocs);
  mem::buffer_release(&image->line_marks);
  mem::buffer_release(&image->ctfe_report);
  mem::buffer_release(&image->listing_text);
  mem::buffer_release(&image->counter_owners);
  mem::buffer_release(&image->counter_points);
  mem::release_to(regions, &image->tables);
  // The table pointers point into the released arena.
  std::memset(image, 0, sizeof *image);
}

namespace {

// First capacities of the small buffers (elements).
constexpr uint64_t kFirstMarks = 64;
constexpr uint64_t kFirstTexts = 256;
constexpr uint64_t kFirstCounters = 64;
// Code, constant data and relocations reserved per source byte (3 bytes of
// code, a byte of data per 32, a relocation per 16 bytes), and the floors.
// A realistic generated program has about one byte of data per 48 source
// bytes; reserving a quarter byte put 10 MiB of source's 0.2 MB of data in a
// 2 MiB page of its own, where ordinary pages cost some 50 faults, and a
// program with more data grows the Buffer.
constexpr uint64_t kCodePerSourceByte = 3;
constexpr uint64_t kSourceBytesPerRodataByte = 32;
constexpr uint64_t kSourceBytesPerReloc = 16;
constexpr uint64_t kMinCode = 65536;
// Of these, the bytes sure to be used: three quarters of the code a
// generated program has at -O0 (a byte per source byte), and half its
// relocations (one per 80 source bytes). The relocations past that part take
// ordinary pages, so that the last, partly used, page is not resident whole.
// The code takes 2 MiB pages throughout (in a region of kHugePageBytes or
// more): where the system maps a guest's pages through software, the first
// write to each of its ordinary pages traps, several microseconds apiece,
// some 270 of them for 1 MiB of source, far more than the kernel's zeroing
// of the part of the last 2 MiB page the code does not reach.
constexpr uint64_t kSureCodeQuarters = 3;
// Code is written a function (some hundred bytes) at a time. Up to the part
// sure to be used, the pages ahead of it are faulted in this many bytes at a
// time (a whole 2 MiB page at once where the region has them): one call
// instead of a fault each 4 KiB page (about 40% of the kernel's time for
// them), and resident at most this much before they are written.
constexpr uint64_t kCodePopulateBytes = 64 * 1024;
// Past that part they are faulted in by this many: the code may end anywhere
// there, and what was faulted in past its end stays resident for nothing.
constexpr uint64_t kCodePopulateBytesPastSure = 16 * 1024;
constexpr uint64_t kSourceBytesPerSureReloc = 160;
constexpr uint64_t kMinRodata = 4096;
constexpr uint64_t kMinRelocs = 1024;
// Slack of the table arena over its tables (the alignment of each table).
constexpr uint64_t kTableSlack = 1024;
// A coverage counter or point is two u32.
constexpr uint64_t kPairWords = 2;

uint32_t* take_u32(mem::Arena* a, uint64_t entries) {
  return reinterpret_cast<uint32_t*>(mem::alloc(a, entries * sizeof(uint32_t), alignof(uint32_t)).ptr);
}

}  // namespace

bool image_tables_init(Image* image, const ImageShape* shape) {
  uint64_t n = shape->fn_count;
  uint64_t k = 6 + (shape->listing_marks ? 2 : 0) + (shape->coverage ? 1 : 0);
  if (!mem::arena_init_from(shape->regions, &image->tables, n * (4 * k + 1) + kTableSlack)) return false;
  mem::Arena* a = &image->tables;
  uint64_t entries = n + 1;
  image->code_offsets = take_u32(a, entries);
  image->code_sizes = take_u32(a, entries);
  image->rodata_offsets = take_u32(a, entries);
  image->rodata_aligns = take_u32(a, entries);
  image->first_relocs = take_u32(a, entries);
  image->reloc_counts = take_u32(a, entries);
  if (shape->listing_marks) {
    image->first_marks = take_u32(a, entries);
    image->mark_counts = take_u32(a, entries);
  }
  image->dropped = mem::alloc(a, entries, 1).ptr;
  if (shape->coverage) image->first_counters = take_u32(a, entries);
  // The arena hands out zeroed blocks, so every table starts at 0; a null
  // here means the size above is wrong, not that memory ran out.
  bool ok = image->code_offsets && image->code_sizes && image->rodata_offsets && image->rodata_aligns &&
            image->first_relocs && image->reloc_counts && image->dropped;
  if (shape->listing_marks) ok = ok && image->first_marks && image->mark_counts;
  if (shape->coverage) ok = ok && image->first_counters;
  return ok;
}

bool image_buffers_init(Image* image, const ImageShape* shape, uint64_t source_bytes) {
  if (!mem::buffer_init(&image->line_marks, sizeof(uint32_t), kFirstMarks)) return false;
  if (!mem::buffer_init(&image->ctfe_report, 1, kFirstTexts)) return false;
  if (!mem::buffer_init(&image->listing_text, 1, kFirstTexts)) return false;
  if (shape->coverage) {
    if (!mem::buffer_init(&image->counter_owners, sizeof(uint32_t), kFirstCounters)) return false;
    if (!mem::buffer_init(&image->counter_points, sizeof(uint32_t), kFirstCounters)) return false;
  }
  mem::RegionCache* r = shape->regions;
  if (!buffer_init_preferred(r, &image->code, 1, kCodePerSourceByte * source_bytes, kMinCode)) return false;
  if (!buffer_init_preferred(r, &image->rodata, 1, source_bytes / kSourceBytesPerRodataByte, kMinRodata)) return false;
  if (!buffer_init_preferred(r, &image->relocs, kImageRelocBytes, source_bytes / kSourceBytesPerReloc, kMinRelocs)) {
    return false;
  }
  mem::limit_huge_pages(&image->relocs.region, source_bytes / kSourceBytesPerSureReloc * kImageRelocBytes);
  image->code_populated = 0;
  image->code_sure = source_bytes / 4 * kSureCodeQuarters;
  // The headers' room: a fresh region reads as zero, so lengthening is
  // enough once the capacity is there (it is: at least kMinCode).
  if (image->code.capacity < kImageHeaderBytes) return false;
  image->code.length = kImageHeaderBytes;
  return true;
}

bool buffer_init_preferred(mem::RegionCache* regions, mem::Buffer* b, uint64_t elem, uint64_t preferred,
                           uint64_t minimum) {
  if (preferred > minimum && mem::buffer_init_from(regions, b, elem, preferred)) return true;
  return mem::buffer_init_from(regions, b, elem, minimum);
}

bool pad_code_16(mem::Buffer* code, uint32_t fill_word) {
  if (fill_word != 0) {
    while (code->length % kFunctionAlign != 0) {
      if (!mem::buffer_push_byte(code, static_cast<uint8_t>(fill_word >> (8 * (code->length % 4))))) return false;
    }
    return true;
  }
  // The x86-64 fill, once per function: one append instead of a push per
  // byte.
  static constexpr uint8_t kFill[kFunctionAlign] = {kCodeFill, kCodeFill, kCodeFill, kCodeFill, kCodeFill, kCodeFill,
                                                    kCodeFill, kCodeFill, kCodeFill, kCodeFill, kCodeFill, kCodeFill,
                                                    kCodeFill, kCodeFill, kCodeFill, kCodeFill};
  return mem::buffer_append(code, kFill, (kFunctionAlign - code->length % kFunctionAlign) % kFunctionAlign);
}

bool image_record_function(Image* image, sema::FnIndex f, const FunctionCode* fn) {
  if (!pad_code_16(&image->code, image->fill_word)) return false;
  image->code_offsets[f] = static_cast<uint32_t>(image->code.length - kImageHeaderBytes);
  image->code_sizes[f] = static_cast<uint32_t>(fn->code.len);
  uint32_t a = fn->rodata_align;
  if (a >= 2) {
    image->rodata_aligns[f] = a;
    if (a > image->rodata_align_max) image->rodata_align_max = a;
    if (!mem::pad_to_multiple(&image->rodata, a)) return false;
  }
  image->rodata_offsets[f] = static_cast<uint32_t>(image->rodata.length);
  image->first_relocs[f] = static_cast<uint32_t>(image->relocs.length);
  image->reloc_counts[f] = static_cast<uint32_t>(fn->reloc_count);
  uint64_t code_end = image->code.length + fn->code.len;
  if (code_end > image->code_populated && code_end <= image->code.capacity) {
    uint64_t step = image->code_populated < image->code_sure ? kCodePopulateBytes : kCodePopulateBytesPastSure;
    uint64_t to = (code_end / step + 1) * step;
    if (image->code_populated < image->code_sure && to > image->code_sure) to = image->code_sure;
    mem::populate(&image->code.region, image->code_populated, to);
    image->code_populated = to;
  }
  if (!mem::buffer_append(&image->code, fn->code.ptr, fn->code.len)) return false;
  if (!mem::buffer_append(&image->rodata, fn->rodata.ptr, fn->rodata.len)) return false;
  if (fn->reloc_count != 0) {
    mem::Buffer* r = &image->relocs;
    if (r->capacity - r->length < fn->reloc_count && !mem::buffer_reserve(r, kImageRelocBytes, fn->reloc_count)) {
      return false;
    }
    std::memcpy(r->region.base + r->length * kImageRelocBytes, fn->relocs, fn->reloc_count * kImageRelocBytes);
    r->length += fn->reloc_count;
  }
  return true;
}

bool record_line_marks(Image* image, sema::FnIndex f, mem::U32s code_line_marks, uint32_t note_base) {
  mem::Buffer* marks = &image->line_marks;
  image->first_marks[f] = static_cast<uint32_t>(marks->length);
  image->mark_counts[f] = static_cast<uint32_t>(code_line_marks.len);
  for (uint64_t i = 0; i < code_line_marks.len; i++) {
    uint32_t v = code_line_marks.ptr[i];
    // Note references count from the start of this function's notes; in the
    // image they count from the start of listing_text.
    if (i % 2 == 1 && (v & 0x80000000u) != 0) v += note_base;
    if (!mem::buffer_push_u32(marks, v)) return false;
  }
  return true;
}

bool record_coverage(Image* image, sema::FnIndex f, mem::U32s probe_flags, mem::U32s probe_points) {
  uint32_t c = static_cast<uint32_t>(image->counter_owners.length / kPairWords);
  image->first_counters[f] = c;
  for (uint64_t i = 0; i < probe_flags.len; i++) {
    if (!mem::buffer_push_u32(&image->counter_owners, f)) return false;
    if (!mem::buffer_push_u32(&image->counter_owners, probe_flags.ptr[i])) return false;
  }
  for (uint64_t i = 0; i + 1 < probe_points.len; i += kPairWords) {
    if (!mem::buffer_push_u32(&image->counter_points, c + probe_points.ptr[i])) return false;
    if (!mem::buffer_push_u32(&image->counter_points, probe_points.ptr[i + 1])) return false;
  }
  return true;
}

}  // namespace ir
