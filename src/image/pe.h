// The Windows x86-64 PE32+ executable writer. It works in place: the Image's
// code buffer, whose first 512 bytes the compile loop left empty and whose
// code opens with the start stub, grows into the whole file. In order: the
// imports are collected and sorted, the import data that opens .rdata is
// built, then the optional .rsrc and the .reloc sections, the start stub is
// patched, every code relocation resolved, the sections appended, and the
// headers and checksum written.
//
// Import index: a u32 naming an external function; 0 to n-1 are function
// rows, n (the function count) is the implicit kernel32.dll ExitProcess
// import of every executable.
#pragma once

#include <cstdint>

#include "image/resources.h"
#include "ir/image.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "sema/decls.h"

namespace image {

enum class PeStatus : uint32_t {
  Ok,
  OutOfMemory,
  // Some RVA, size or displacement would not fit its 32-bit field.
  TooLarge,
};

// The largest image the writer lays out: every rip-relative displacement
// between two places of the image must fit a signed 32-bit field.
inline constexpr uint64_t kPeMaxImageExtent = 0x8000'0000;

// The whole message of a status other than Ok (printed after "zarn: ").
mem::Bytes pe_status_text(PeStatus s);

// Writes the whole file into image->code. `entry` is the function the start
// stub calls; `resources` is the parsed description when the Image's
// has-resources flag is set (else it may be null). On TooLarge nothing has
// been changed yet; after OutOfMemory the Image is only fit to be freed.
PeStatus pe_write_image(const sema::CompileState* st, ir::Image* image, sema::FnIndex entry,
                        const ResourceDescription* resources);

// "kernel32.dll" for index n, else the function's library ("<lib>.dll").
mem::Bytes extern_library_name(const sema::CompileState* st, uint32_t import);
// "ExitProcess" for index n, else the function's declared name.
mem::Bytes extern_symbol_name(const sema::CompileState* st, uint32_t import);

// Library names, then symbol names, bytewise on unsigned bytes, the shorter
// first when one is a prefix of the other: -1, 0 or 1.
int pe_compare_imports(const sema::CompileState* st, uint32_t a, uint32_t b);

// Stable bottom-up merge sort of `list` with pe_compare_imports; `scratch`
// has room for `count` entries.
void pe_sort_imports(const sema::CompileState* st, uint32_t* list, uint32_t count, uint32_t* scratch);

// Where pe_build_imports put things.
struct PeImportData {
  // Bytes of the descriptors, the terminating null one included.
  uint32_t descriptor_bytes;
  // Offset and bytes of the import address table.
  uint32_t iat_offset;
  uint32_t iat_bytes;
};

// Builds the import data of a sorted unique list into the empty `out`, for
// the RVA `base` of its first byte: descriptors, address table, lookup
// table, hint/name entries, library names. slot_rvas and hint_rvas get one
// entry per import, library_rvas one per library. False when memory ran out.
bool pe_build_imports(const sema::CompileState* st, const uint32_t* list, uint32_t count, uint32_t base,
                      mem::Buffer* out, uint32_t* slot_rvas, uint32_t* hint_rvas, uint32_t* library_rvas,
                      PeImportData* data);

// True when an external function gets no import in this image: only in a
// test image standing in for a build of another target.
bool pe_import_unlinked(const sema::CompileState* st, sema::FnIndex fn);

// True when the import is exactly "kernel32.dll" ExitProcess.
bool pe_is_exit_import(const sema::CompileState* st, uint32_t import);

// Stores target_rva - (0x1000 + stub_offset + 4) at text offset stub_offset
// (byte 512 + stub_offset of the code buffer).
void pe_patch_rel32(mem::Buffer* code, uint32_t stub_offset, uint32_t target_rva);

// Writes "ZRCOVSEC", the build id and the counter count into the first 44
// bytes of the zeroed coverage section.
void pe_coverage_header(uint8_t* dest, const uint8_t* build_id, uint32_t counters);

// Makes the header area header_size bytes when that is more than 512,
// moving everything after the first 512 bytes up. False when memory ran out.
bool pe_grow_headers(mem::Buffer* code, uint32_t header_size);

}  // namespace image
