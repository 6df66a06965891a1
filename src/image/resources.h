// The resource description of `build --resources <file>`: lines of a key and
// a value naming an icon, a manifest and version-information fields. The
// parser validates the text, loads the icon and manifest files and fills a
// ResourceDescription, from which the PE writer builds the .rsrc section.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace image {

// The version-information strings, in the order they are written.
enum class VersionString : uint32_t {
  Comments,
  CompanyName,
  FileDescription,
  FileVersion,
  InternalName,
  LegalCopyright,
  OriginalFilename,
  ProductName,
  ProductVersion,
};
inline constexpr uint32_t kVersionStringCount = 9;

// Size limits of the files a description names, and of its text values.
inline constexpr uint64_t kDescriptionMaxBytes = 0x100000;
inline constexpr uint64_t kIconMaxBytes = 0x1000000;
inline constexpr uint64_t kManifestMaxBytes = 0x100000;
inline constexpr uint64_t kTextValueMaxBytes = 256;
inline constexpr uint32_t kIcoMaxImages = 64;

struct ResourceDescription {
  // The whole .ico file; empty when no icon was given.
  mem::Bytes icon;
  // The whole manifest file; empty when none was given.
  mem::Bytes manifest;
  uint8_t has_version_info;
  uint16_t file_version[4];
  uint16_t product_version[4];
  // Indexed by VersionString; the texts point into the description arena or
  // at constant text.
  mem::Bytes strings[kVersionStringCount];
  uint8_t present[kVersionStringCount];
  mem::Arena description_arena;
  mem::Arena icon_arena;
  mem::Arena manifest_arena;
};

// Clears every field: versions 0.0.0.0, no strings, empty slices, no arenas.
void resource_description_init(ResourceDescription* r);

// Releases the three arenas.
void resource_description_free(ResourceDescription* r);

// The image count of a valid .ico file (1 to 64), else 0.
uint32_t check_ico(mem::Bytes bytes);

// Reads the description at `path` (relative to the current directory, as
// are the files it names). 0 valid, files loaded; 1 a description error was
// printed to standard error; 2 a file could not be read (printed).
int parse_resources(mem::Bytes path, ResourceDescription* r);

}  // namespace image
