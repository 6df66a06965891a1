// The .rsrc section of a Windows executable, built from a parsed resource
// description: the icon's images as icon resources, a group icon listing
// them, a version resource and the manifest. Every resource has language
// 1033 and a numeric id; the types come out in ascending order.
#pragma once

#include <cstdint>

#include "image/resources.h"
#include "runtime/mem.h"

namespace image {

// Appends the section for the RVA `rva` to the empty `out`; a description
// without any resource appends nothing. False when memory ran out.
bool pe_build_resources(const ResourceDescription* r, uint32_t rva, mem::Buffer* out);

// Appends the VS_VERSION_INFO block. False when memory ran out.
bool pe_write_version_info(mem::Buffer* out, const ResourceDescription* r);

}  // namespace image
