// The compiled program as the writers take it (Image): one code buffer whose
// first 512 bytes are reserved for the file headers, with the start stub at
// byte 512 and every function at a multiple of 16 after 0xCC fill; the
// constant data of all functions; all code relocations; and the
// per-function tables that tell where each function's code, constant data
// and relocations lie. The compile loop fills it (driver/compile_native.h),
// the ELF, PE and object writers read it.
//
// Resolving a relocation of function f (12-byte CodeReloc: kind, offset of
// the 4-byte field from the function's start, target): the field lies at
// text offset code_offsets[f] + offset; a call or function-address target
// is at text offset code_offsets[target]; a constant-data target lies at
// rodata_offsets[f] + target in `rodata`; a coverage target is counter
// first_counters[f] + target. Text offsets count from the end of the 512
// header bytes.
#pragma once

#include <cstdint>

#include "runtime/mem.h"
#include "sema/decls.h"

namespace ir {

// Bytes reserved for the file headers at the start of `code`.
inline constexpr uint32_t kImageHeaderBytes = 512;
// Every function's code starts at a multiple of this, after 0xCC fill.
inline constexpr uint32_t kFunctionAlign = 16;
// The start-code slot of a fixed-width instruction set at code offset 0.
inline constexpr uint32_t kStartCodeSlot = 32;
// The fill byte between functions (int3).
inline constexpr uint8_t kCodeFill = 0xCC;
// Bytes of one relocation in `relocs`.
inline constexpr uint32_t kImageRelocBytes = 12;
// Bytes of the build id.
inline constexpr uint32_t kBuildIdBytes = 32;

// Zeroed by its owner, filled by one compile_native_program run, read by
// one writer, released by image_free. Every per-function table has
// (function count + 1) entries indexed by function row, lives in `tables`
// and starts zeroed; entries of external functions are never written. The
// tables of an option not given stay null.
struct Image {
  // The program's machine code: 512 zero header bytes, the start stub (none
  // with --lib), then every function at a multiple of 16.
  mem::Buffer code;  // u8
  // The part of `code` whose pages are faulted in ahead of the functions
  // written there (see image_record_function), and where they go from large
  // steps to small ones: the code a program of this source size is sure to
  // have.
  uint64_t code_populated;
  uint64_t code_sure;
  // Constant data of all functions in function order, each function's block
  // aligned to its own alignment.
  mem::Buffer rodata;  // u8
  // Every function's relocations in function order; offsets stay relative
  // to the function's start.
  mem::Buffer relocs;  // 12-byte CodeReloc entries
  // Owns every per-function table below; sized once from the function count.
  mem::Arena tables;
  // Offset of the function's code from the end of the 512 header bytes.
  uint32_t* code_offsets;
  // Bytes of code of the function, without the 0xCC fill after it.
  uint32_t* code_sizes;
  // Offset of the function's constant data in `rodata`.
  uint32_t* rodata_offsets;
  // The function's constant-data alignment when it is 2 or more, else 0.
  uint32_t* rodata_aligns;
  // The largest value in rodata_aligns (0 when none).
  uint32_t rodata_align_max;
  // Index in `relocs` of the function's first relocation.
  uint32_t* first_relocs;
  // Number of relocations of the function.
  uint32_t* reloc_counts;
  // With --listing-marks: every function's code line table as u32 pairs
  // (code offset from the function's start, value); a value with bit 31 set
  // is 0x80000000 | the offset of a note in listing_text, any other value a
  // token index in the function's module.
  mem::Buffer line_marks;  // u32
  // With --ctfe-report: the compile-time-evaluation report of all functions.
  mem::Buffer ctfe_report;  // u8
  // With --listing-marks: the compile-time-evaluation listing notes of all
  // functions, one after another.
  mem::Buffer listing_text;  // u8
  // With --listing-marks: index in line_marks (in u32 entries) of the
  // function's first entry, and its number of u32 entries (twice its pairs).
  uint32_t* first_marks;
  uint32_t* mark_counts;
  // 1 when the function failed to compile and was left out (the examples'
  // host build of a program for another target).
  uint8_t* dropped;
  // Functions that failed to compile and were not dropped.
  uint64_t failed_count;
  // The fill between functions: 0 for kCodeFill bytes, else this
  // little-endian instruction word (code of a fixed-width instruction set
  // is a whole number of words, so the fill stays word-aligned).
  uint32_t fill_word;
  // Set by the build driver when a --resources description was parsed (the
  // description itself is the PE writer's and is not kept here yet).
  uint8_t has_resources;
  // With --coverage or --coverage-map-only: index of the function's first
  // coverage counter in the program-wide numbering.
  uint32_t* first_counters;
  // One u32 pair per coverage counter, in counter order: (function index,
  // flag); flag 0 when the probe covers the function's entry, 1 when it
  // covers statements only.
  mem::Buffer counter_owners;  // u32
  // One u32 pair per coverage point: (program-wide counter, source position).
  mem::Buffer counter_points;  // u32
  // Filled by the coverage-map step (SHA-256 of the map); not touched by the
  // compile loop.
  uint8_t build_id[kBuildIdBytes];
};

// Which optional tables an image carries.
struct ImageShape {
  // Functions of the program (table rows; every table has one more entry).
  uint64_t fn_count;
  // --listing-marks: first_marks and mark_counts.
  uint8_t listing_marks;
  // --coverage or --coverage-map-only: first_counters.
  uint8_t coverage;
  // Where the tables and buffers take their regions from when it holds
  // some (null = none).
  mem::RegionCache* regions;
};

// One compiled function as the compile loop hands it over.
struct FunctionCode {
  mem::Bytes code;
  mem::Bytes rodata;
  // Constant-data alignment; 0 and 1 mean none.
  uint32_t rodata_align;
  // reloc_count 12-byte relocations, offsets relative to the function.
  const uint8_t* relocs;
  uint64_t reloc_count;
};

// Carves the per-function tables from one arena sized once from the
// function count, each with fn_count + 1 zeroed entries, in the order
// code_offsets, code_sizes, rodata_offsets, rodata_aligns, first_relocs,
// reloc_counts, [first_marks, mark_counts], dropped, [first_counters].
// False when the arena cannot be made.
bool image_tables_init(Image* image, const ImageShape* shape);

// Makes the buffers, reserved up front from the program's source size (3
// bytes of code, a quarter byte of constant data and one relocation per 16
// bytes of source, with fixed minimums), then appends the 512 zero header
// bytes to `code`. False when memory ran out.
bool image_buffers_init(Image* image, const ImageShape* shape, uint64_t source_bytes);

// Initialises `b` with `preferred` elements when that is more than
// `minimum` and the reservation succeeds, else with `minimum`, taking the
// region from `regions` when it holds one (null = none). False when even
// that fails.
bool buffer_init_preferred(mem::RegionCache* regions, mem::Buffer* b, uint64_t elem, uint64_t preferred,
                           uint64_t minimum);

// Appends 0xCC (or, with a fill word, that word's bytes) up to the next
// multiple of 16 (nothing when the length is one already). False when
// memory ran out.
bool pad_code_16(mem::Buffer* code, uint32_t fill_word = 0);

// Records function f after the code so far: pads code to 16, sets its code
// offset and size, aligns rodata to the function's alignment (recording it
// when 2 or more), sets its constant-data offset, first relocation and
// count, and appends its code, constant data and relocations (one block
// copy). False when memory ran out (the entries set so far stay).
bool image_record_function(Image* image, sema::FnIndex f, const FunctionCode* fn);

// Copies function f's code line table (u32 pairs: code offset, value) to
// line_marks, adding note_base to every value with bit 31 set, and sets
// first_marks[f] and mark_counts[f]. False when an append failed.
bool record_line_marks(Image* image, sema::FnIndex f, mem::U32s code_line_marks, uint32_t note_base);

// Gives function f's probes the next program-wide counters: first_counters[f]
// = the counters so far, one (f, flag) owner pair per probe flag, and one
// (counter, source position) pair per (probe, source position) pair of
// probe_points. False when an append failed.
bool record_coverage(Image* image, sema::FnIndex f, mem::U32s probe_flags, mem::U32s probe_points);

// Releases code, rodata, relocs, line_marks, ctfe_report, listing_text,
// counter_owners, counter_points and the tables arena, and zeroes the record
// (the table pointers with it). Safe on a zeroed or partly filled Image.
void image_free(Image* image);

// image_free, giving the regions to `regions` (null = none) for the next
// image: the next run of a benchmark.
void image_release_to(mem::RegionCache* regions, Image* image);

}  // namespace ir
