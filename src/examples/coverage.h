// The coverage map of a --coverage or --coverage-map-only build: the file
// "<output less .exe>.zcm" that says what each counter byte of the image's
// .zcov section means (its function and module, and the source lines and
// columns it covers). The counter dumps a coverage run writes carry only the
// bytes and the build id; the map decodes them. The build id is the SHA-256
// of the map's bytes, so a dump matches exactly one map.
//
// File layout (every integer a little-endian u32, no padding): a 64-byte
// header ("ZRCOVMAP", version 1, 0, module count M, function count F,
// counter count K, region count R, string table size S, seven zero words),
// then one column per field for all entries:
//   M module path offsets, M module path lengths, M x 32 bytes of module
//   source SHA-256; F function name offsets, F name lengths, F module
//   numbers, F first lines, F last lines, F first counters, F counter counts;
//   K counter kinds (0: the probe also marks its function's entry, 1:
//   statements only), K counter function numbers; R region counters, R
//   region modules, R region lines, R region columns (from 1, in bytes);
//   the string table (module paths, then function names).
// The file is 64 + 40M + 28F + 8K + 16R + S bytes long.
#pragma once

#include <cstdint>

#include "front/parse_errors.h"
#include "ir/image.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace examples {

inline constexpr uint32_t kCoverageMapVersion = 1;
inline constexpr uint32_t kCoverageMapHeaderBytes = 64;
// A module or function that is not in the map.
inline constexpr uint32_t kNotInMap = 0xFFFFFFFF;
// First room of the map buffer and of the map's file name.
inline constexpr uint64_t kCoverageMapFirstRoom = 4096;
inline constexpr uint64_t kCoverageNameFirstRoom = 256;

// Appends the whole map of the compiled program to the byte buffer `out`.
// False when memory ran out (the buffer's content is then of no use).
bool write_coverage_map(const sema::CompileState* st, const ir::Image* image, mem::Buffer* out);

// SHA-256 of the map bytes.
void coverage_build_id(mem::Bytes map, uint8_t (&id)[ir::kBuildIdBytes]);

// Appends the map's file name for the output name to the byte buffer `out`:
// the name less a final ".exe" in any letter case, then ".zcm". False when
// memory ran out.
bool coverage_map_name(mem::Bytes output, mem::Buffer* out);

// Byte writers of the map.
bool put_u32_le(mem::Buffer* out, uint32_t v);
bool put_u32_column(mem::Buffer* out, const uint32_t* values, uint64_t count);
// The path with every "\" written as "/".
bool append_map_path(mem::Buffer* out, mem::Bytes path);
// stem, ".", name.
bool append_qualified_name(mem::Buffer* out, mem::Bytes stem, mem::Bytes name);

// Line and column (both from 1, the column in bytes) of a byte offset of a
// text, through a cursor that restarts only when the offset lies before
// what it has scanned, so offsets in source order cost one pass.
void token_line_column(front::LineCursor* cursor, mem::Bytes text, uint64_t offset, uint32_t* line,
                       uint32_t* column);

}  // namespace examples
