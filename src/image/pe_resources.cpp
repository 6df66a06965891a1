/*
 * Serializes a ResourceDescription into the bytes of a .rsrc section. The resource contents are
 * first gathered in a separate buffer, with a flat list recording type, id, offset and size; once
 * the counts are known, the directory tree is sized, reserved as zeros in front of the data and
 * filled in. Type, id and language levels refer to each other by offsets from the section start,
 * while the data entries hold RVAs, so the section's final RVA must be known beforehand. The
 * version resource is a tree of nested blocks whose lengths are patched in as each one closes.
 */
#include "image/pe_resources.h"

#include "image/pe_headers.h"

namespace image {

namespace {

constexpr uint32_t kTypeIcon = 3;
constexpr uint32_t kTypeGroupIcon = 14;
constexpr uint32_t kTypeVersion = 16;
constexpr uint32_t kTypeManifest = 24;
constexpr uint32_t kLanguage = 1033;
// Up to 64 icon images, plus one group icon, one version resource and one manifest.
constexpr uint32_t kMaxResources = kIcoMaxImages + 3;
// Set in a directory entry's offset when it leads to another directory; clear when it leads to a
// data entry.
constexpr uint32_t kHighBit = 0x8000'0000;

// Indexed by VersionString, so the order must follow that enum.
const char* const kStringNames[kVersionStringCount] = {
    "Comments",         "CompanyName", "FileDescription", "FileVersion",    "InternalName",
    "LegalCopyright",   "OriginalFilename", "ProductName", "ProductVersion",
};

struct Resource {
  uint32_t type;
  uint32_t id;
  uint32_t offset;
  uint32_t size;
};

bool push16(mem::Buffer* b, uint16_t v) {
  uint8_t x[2];
  pe_put16(x, v);
  return mem::buffer_append(b, x, 2);
}

bool push32(mem::Buffer* b, uint32_t v) {
  uint8_t x[4];
  pe_put32(x, v);
  return mem::buffer_append(b, x, 4);
}

// Aligns relative to the buffer's start: length 5 gets 3 bytes, length 8 none.
bool align4(mem::Buffer* b) { return pad_zeros(b, (4 - b->length % 4) % 4); }

// Opens a block: aligned start, length and value length, type, the key in
// UTF-16 with its zero, padding to 4. Returns the block's start in *start.
bool block_begin(mem::Buffer* b, const char* key, uint16_t value_length, uint16_t type, uint64_t* start) {
  if (!align4(b)) return false;
  *start = b->length;
  // The length is a placeholder that block_end fills in. The value length counts bytes for binary
  // values (type 0) and UTF-16 units for text (type 1).
  if (!push16(b, 0) || !push16(b, value_length) || !push16(b, type)) return false;
  for (const char* k = key; *k != 0; k++) {
    if (!push16(b, static_cast<uint8_t>(*k))) return false;
  }
  return push16(b, 0) && align4(b);
}

// The block's length runs to the current end, trailing fill excluded.
void block_end(mem::Buffer* b, uint64_t start) {
  // For key "Comments" and value "hi", 6 header bytes and 18 key bytes reach 24 and the value adds
  // 6: the length is 30, and the next block starts at 32. A parent must close after its children,
  // so that its length covers them.
  pe_put16(mem::at<uint8_t>(*b, start), static_cast<uint16_t>(b->length - start));
}

uint32_t version_word(const uint16_t* v, int i) { return (uint32_t{v[i]} << 16) | v[i + 1]; }

}  // namespace

bool pe_write_version_info(mem::Buffer* out, const ResourceDescription* r) {
  uint64_t root = 0, sfi = 0, table = 0, vfi = 0, tr = 0;
  if (!block_begin(out, "VS_VERSION_INFO", 52, 0, &root)) return false;
  // 13 words make the 52 bytes announced as the root's value length.
  const uint32_t fixed[13] = {
      0xFEEF04BD, 0x10000, version_word(r->file_version, 0), version_word(r->file_version, 2),
      version_word(r->product_version, 0), version_word(r->product_version, 2), 0x3F, 0, 0x40004, 1, 0, 0, 0,
  };
  for (uint32_t w : fixed) {
    if (!push32(out, w)) return false;
  }
  if (!block_begin(out, "StringFileInfo", 0, 1, &sfi)) return false;
  // The key spells language 0x0409 (1033) and code page 0x04B0 (UTF-16) in hex. The Translation
  // value below must name the same pair; stored little-endian, its language word comes first.
  if (!block_begin(out, "040904b0", 0, 1, &table)) return false;
  for (uint32_t i = 0; i < kVersionStringCount; i++) {
    if (!r->present[i]) continue;
    mem::Bytes v = r->strings[i];
    uint64_t s = 0;
    if (!block_begin(out, kStringNames[i], static_cast<uint16_t>(v.len + 1), 1, &s)) return false;
    // Each byte becomes one UTF-16 unit, which is right because parse_resources admits only
    // printable ASCII here.
    for (uint64_t k = 0; k < v.len; k++) {
      if (!push16(out, v.ptr[k])) return false;
    }
    if (!push16(out, 0)) return false;
    block_end(out, s);
  }
  block_end(out, table);
  block_end(out, sfi);
  if (!block_begin(out, "VarFileInfo", 0, 1, &vfi)) return false;
  if (!block_begin(out, "Translation", 4, 0, &tr) || !push32(out, 0x04B00409)) return false;
  block_end(out, tr);
  block_end(out, vfi);
  block_end(out, root);
  return true;
}

bool pe_build_resources(const ResourceDescription* r, uint32_t rva, mem::Buffer* out) {
  Resource res[kMaxResources];
  uint32_t count = 0;
  mem::Buffer data{};
  bool ok = true;
  // The first failure sticks in ok and turns later calls into no-ops, so one check after the last
  // add is enough. Resources must be added in ascending type and id, because the directory below
  // lists them in this order and groups only neighbours of equal type.
  auto add = [&](uint32_t type, uint32_t id, mem::Bytes bytes) {
    ok = ok && align4(&data);
    if (!ok) return;
    res[count++] = Resource{type, id, static_cast<uint32_t>(data.length), static_cast<uint32_t>(bytes.len)};
    ok = mem::buffer_append(&data, bytes.ptr, bytes.len);
  };
  // An empty icon gives 0 images. The check also guarantees that the offsets and sizes read below
  // lie inside the file.
  uint32_t images = check_ico(r->icon);
  for (uint32_t i = 0; i < images; i++) {
    const uint8_t* e = r->icon.ptr + 6 + 16 * i;
    add(kTypeIcon, i + 1, mem::Bytes{r->icon.ptr + pe_get32(e + 12), pe_get32(e + 8)});
  }
  if (images != 0) {
    // Group icon directory: the header, then per image its first 12
    // directory bytes and its id.
    uint8_t group[6 + 14 * kIcoMaxImages] = {};
    pe_put16(group + 2, 1);
    pe_put16(group + 4, static_cast<uint16_t>(images));
    for (uint32_t i = 0; i < images; i++) {
      uint8_t* g = group + 6 + 14 * i;
      // The 16-byte file entry ends in a 4-byte file offset; the 14-byte group entry has the
      // 2-byte id of the icon resource in its place.
      for (int k = 0; k < 12; k++) g[k] = r->icon.ptr[6 + 16 * i + k];
      pe_put16(g + 12, static_cast<uint16_t>(i + 1));
    }
    add(kTypeGroupIcon, 1, mem::Bytes{group, 6 + 14ull * images});
  }
  if (r->has_version_info) {
    // Aligning before start is taken keeps block_begin's own padding out of the resource.
    ok = ok && align4(&data);
    uint64_t start = data.length;
    ok = ok && pe_write_version_info(&data, r);
    if (ok) res[count++] = Resource{kTypeVersion, 1, static_cast<uint32_t>(start),
                                    static_cast<uint32_t>(data.length - start)};
  }
  if (r->manifest.len != 0) add(kTypeManifest, 1, r->manifest);
  if (!ok) {
    mem::buffer_release(&data);
    return false;
  }
  if (count == 0) return true;

  uint32_t types = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (i == 0 || res[i].type != res[i - 1].type) types++;
  }
  // 16 for the root, 24 per type (8 entry, 16 directory header) and 48 per resource (8 id entry,
  // 24 language directory, 16 data entry). Three resources of three types take 16 + 72 + 144 =
  // 232. The result is a multiple of 8, so the data behind it stays aligned.
  uint32_t dir = 16 + 24 * types + 48 * count;
  ok = pad_zeros(out, dir) && mem::buffer_append(out, mem::at<uint8_t>(data, 0), data.length);
  mem::buffer_release(&data);
  if (!ok) return false;
  uint8_t* b = mem::at<uint8_t>(*out, 0);
  pe_put16(b + 14, static_cast<uint16_t>(types));
  uint32_t type_dir = 16 + 8 * types;
  uint32_t lang_dirs = 16 + 24 * types + 8 * count;
  uint32_t data_entries = 16 + 24 * types + 32 * count;
  uint32_t t = 0;
  for (uint32_t i = 0; i < count;) {
    uint32_t end = i;
    while (end < count && res[end].type == res[i].type) end++;
    uint32_t m = end - i;
    pe_put32(b + 16 + 8 * t, res[i].type);
    pe_put32(b + 20 + 8 * t, kHighBit | type_dir);
    pe_put16(b + type_dir + 14, static_cast<uint16_t>(m));
    for (uint32_t k = 0; k < m; k++) {
      pe_put32(b + type_dir + 16 + 8 * k, res[i + k].id);
      // i + k is the resource's index in res, which is also how the loop below places the language
      // directories.
      pe_put32(b + type_dir + 20 + 8 * k, kHighBit | (lang_dirs + 24 * (i + k)));
    }
    type_dir += 16 + 8 * m;
    t++;
    i = end;
  }
  for (uint32_t i = 0; i < count; i++) {
    uint8_t* l = b + lang_dirs + 24 * i;
    pe_put16(l + 14, 1);
    pe_put32(l + 16, kLanguage);
    pe_put32(l + 20, data_entries + 16 * i);
    uint8_t* d = b + data_entries + 16 * i;
    // Unlike the directory offsets, this is an RVA; the data begins dir bytes into the section.
    pe_put32(d, rva + dir + res[i].offset);
    pe_put32(d + 4, res[i].size);
  }
  return true;
}

}  // namespace image
