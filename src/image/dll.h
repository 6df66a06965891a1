// The DLL writer (`build --lib --dll`, Windows x86-64): a fresh PE image of
// the library's included functions only, with an export directory of the
// exported functions sorted by name and imports of just what those
// functions call. Sections `.text`, `.rdata` (import data, export
// directory, then the constant data) and `.reloc`; no entry point.
#pragma once

#include "image/library.h"

namespace image {

// The most exports one export directory holds (ordinals are 16 bits).
inline constexpr uint64_t kDllMaxExports = 65535;

// Compiles and writes the DLL into *out (emptied first; the caller releases
// it): 0, 1 (diagnostics or an error printed), 2 (out of memory), or
// kLibraryNotBuilt. Without exports: an error with require_exports, else 0
// and no bytes. dll_name is the name the export directory records.
int write_dll(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source, mem::Bytes dll_name,
              bool require_exports, CompileProgramFn compile, mem::Buffer* out);

// The DLL of a prepared plan: 0, 1 ("<source>: error: a DLL exports at most
// 65535 functions") or 2.
int pe_write_dll(const sema::CompileState* st, const ir::Image* image, LibraryPlan* plan, mem::Bytes source,
                 mem::Bytes dll_name, mem::Buffer* out);

// Bytes of the export directory of these exports (in name order).
uint64_t pe_exports_size(const sema::CompileState* st, const uint32_t* exports, uint64_t count, mem::Bytes dll_name);

// Writes the export directory at `area` (pe_exports_size bytes, zeroed)
// whose RVA is `rva`: header, address table (each export's thunk with
// `@abi("sysv")`, else its code), name pointers, ordinals, the DLL name and
// the export names.
void pe_write_exports(const sema::CompileState* st, const LibraryPlan* plan, const uint32_t* exports,
                      uint64_t count, mem::Bytes dll_name, uint32_t rva, uint8_t* area);

}  // namespace image
