// The base relocation section of a PE image. The generated code reaches
// everything through rip-relative displacements, so the writers' list of
// absolute-address sites stays empty and the section is one block of
// no-operation entries; the builder still handles sites, for any writer
// that ever records one.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace image {

// Appends the section built from `sites` (a Buffer of u32 RVAs, one per
// 8-byte absolute address) to the empty `out`. The site list is sorted and
// made unique in place. An empty list gives the single block of page 0 with
// two no-operation entries: 00 00 00 00 0C 00 00 00 00 00 00 00. False when
// memory ran out.
bool pe_build_relocs(mem::Buffer* sites, mem::Buffer* out);

}  // namespace image
