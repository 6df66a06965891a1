/*
 * Parses the text of a resource description and loads the files it names. parse_resources first
 * goes through the lines, checking keys and values and remembering the icon and manifest paths
 * with their line numbers; then it fills in version defaults, and only after that reads the two
 * files. Errors are therefore reported for the text before either file is opened, and parsing
 * stops at the first one. Strings in the result are slices of the description's arena, so they
 * last only until resource_description_free.
 */
#include "image/resources.h"

#include "image/pe_headers.h"
#include "runtime/fmt.h"
#include "runtime/io.h"
#include "runtime/os.h"

namespace image {

namespace {

// The keys, in their fixed order; the text keys map to their strings.
enum class Key : uint32_t {
  // The values index kKeys and the table of given keys, and the text keys from Comments on also
  // index kTextKeyString, so a new key has to be placed in step in each table.
  Icon,
  Manifest,
  Version,
  ProductVersion,
  Comments,
  Company,
  Description,
  InternalName,
  Copyright,
  OriginalName,
  Product,
};
constexpr uint32_t kKeyCount = 11;
// Keys below this index have handling of their own; those from here on only store a string.
constexpr uint32_t kFirstTextKey = static_cast<uint32_t>(Key::Comments);

const char* const kKeys[kKeyCount] = {
    "icon",     "manifest",    "version",       "product-version", "comments", "company",
    "description", "internal-name", "copyright", "original-name",   "product",
};

// The version-info string of each text key.
constexpr VersionString kTextKeyString[kKeyCount - kFirstTextKey] = {
    VersionString::Comments,       VersionString::CompanyName,      VersionString::FileDescription,
    VersionString::InternalName,   VersionString::LegalCopyright,   VersionString::OriginalFilename,
    VersionString::ProductName,
};

// Counting the carriage return as blank makes lines with CRLF endings parse like those with a bare
// line feed.
bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r'; }

bool printable(mem::Bytes s) {
  for (uint64_t i = 0; i < s.len; i++) {
    if (s.ptr[i] < 0x20 || s.ptr[i] > 0x7E) return false;
  }
  return true;
}

// Reads the whole file at path into a fresh arena of its size + 16 bytes.
// Any failure, a path that is not printable ASCII and a file over the limit
// included, is "cannot read".
bool read_limited(mem::Bytes path, uint64_t limit, mem::Arena* arena, mem::Bytes* data) {
  *data = mem::Bytes{nullptr, 0};
  if (path.len == 0 || !printable(path)) return false;
  os::File f{};
  if (os::open_file(path, &f) != os::Open::ok) return false;
  // The size is checked before the arena is made, so an oversized file costs no memory.
  if (f.size > limit || !mem::arena_init(arena, f.size + 16)) {
    os::close_file(&f);
    return false;
  }
  return os::read_open(&f, arena, data);
}

// "<description>:<line>: error: " + the pieces + line feed. Returns status.
int report(mem::Bytes description, uint64_t line, mem::Bytes a, mem::Bytes b, mem::Bytes c, int status) {
  uint8_t digits[fmt::DEC_DIGITS];
  io::eprint(description);
  io::eprint(mem::lit(":"));
  io::eprint(fmt::dec(line, digits));
  io::eprint(mem::lit(": error: "));
  io::eprint(a);
  io::eprint(b);
  io::eprint(c);
  io::eprint(mem::lit("\n"));
  return status;
}

// 1 to 4 fields of 1 to 5 digits, each at most 65535.
bool parse_version(mem::Bytes v, uint16_t* out) {
  uint32_t field = 0;
  uint64_t digits = 0;
  uint32_t value = 0;
  // The loop runs one step past the text and treats the end like a dot, which closes the last
  // field. "1.2" sets out[0] and out[1] and leaves the others as the caller set them.
  for (uint64_t i = 0; i <= v.len; i++) {
    if (i == v.len || v.ptr[i] == '.') {
      // Rejects empty fields, as in "1..2", a trailing dot or an empty text, and a fifth field
      // before it could be stored past the array.
      if (digits == 0 || value > 65535 || field >= 4) return false;
      out[field++] = static_cast<uint16_t>(value);
      digits = 0;
      value = 0;
      continue;
    }
    uint8_t c = v.ptr[i];
    // At most 5 digits keep value below 100000, so it cannot overflow before the range check;
    // 70000 gets this far and is refused there.
    if (c < '0' || c > '9' || ++digits > 5) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

// Overwrites the arenas without releasing them, and parse_resources begins with this call, so a
// description already filled must be freed first.
void resource_description_init(ResourceDescription* r) { *r = ResourceDescription{}; }

void resource_description_free(ResourceDescription* r) {
  mem::release(&r->description_arena);
  mem::release(&r->icon_arena);
  mem::release(&r->manifest_arena);
}

uint32_t check_ico(mem::Bytes b) {
  // The fixed 6 bytes are a zero word, type 1 (icon) and the image count.
  if (b.len < 6 || pe_get16(b.ptr) != 0 || pe_get16(b.ptr + 2) != 1) return 0;
  uint32_t n = pe_get16(b.ptr + 4);
  if (n < 1 || n > kIcoMaxImages) return 0;
  uint64_t dir_end = 6 + 16ull * n;
  if (b.len < dir_end) return 0;
  for (uint32_t i = 0; i < n; i++) {
    const uint8_t* e = b.ptr + 6 + 16 * i;
    uint64_t size = pe_get32(e + 8);
    uint64_t offset = pe_get32(e + 12);
    // Both fields are 32 bits wide and held in 64, so the sum cannot wrap. An image must start
    // after the directory: with one image dir_end is 22, so offset 22 is the lowest accepted.
    // pe_build_resources relies on these bounds when it copies the images.
    if (size == 0 || offset < dir_end || offset + size > b.len) return 0;
  }
  return n;
}

int parse_resources(mem::Bytes path, ResourceDescription* r) {
  resource_description_init(r);
  mem::Bytes text{};
  if (!read_limited(path, kDescriptionMaxBytes, &r->description_arena, &text)) {
    io::eprint(mem::lit("zarn: "));
    io::eprint(path);
    io::eprint(mem::lit(": cannot read the resource description\n"));
    return 2;
  }
  bool given[kKeyCount] = {};
  mem::Bytes icon_path{}, manifest_path{};
  uint64_t icon_line = 0, manifest_line = 0;
  bool any_text = false;
  uint64_t line = 0;
  uint64_t at = 0;
  while (at < text.len) {
    // Counted before blank lines are skipped, so the numbers in messages match the file.
    line++;
    uint64_t end = at;
    while (end < text.len && text.ptr[end] != '\n') end++;
    uint64_t s = at, e = end;
    // Moves on before any continue below. A last line without a line feed puts at beyond the
    // length, which also ends the loop.
    at = end + 1;
    while (s < e && is_blank(text.ptr[s])) s++;
    while (e > s && is_blank(text.ptr[e - 1])) e--;
    if (s == e) continue;
    uint64_t k = s;
    while (k < e && !is_blank(text.ptr[k])) k++;
    // The key ends at the first blank; the value is the rest of the trimmed line, so it may
    // contain blanks itself.
    mem::Bytes key{text.ptr + s, k - s};
    while (k < e && is_blank(text.ptr[k])) k++;
    mem::Bytes value{text.ptr + k, e - k};

    // kKeyCount stands for no match.
    uint32_t which = kKeyCount;
    for (uint32_t i = 0; i < kKeyCount; i++) {
      mem::Bytes name{reinterpret_cast<const uint8_t*>(kKeys[i]), 0};
      while (kKeys[i][name.len] != 0) name.len++;
      if (mem::eq(key, name)) which = i;
    }
    if (which == kKeyCount) return report(path, line, mem::lit("unknown key `"), key, mem::lit("`"), 1);
    if (given[which]) return report(path, line, mem::lit("`"), key, mem::lit("` is given twice"), 1);
    if (value.len == 0) return report(path, line, mem::lit("`"), key, mem::lit("` needs a value"), 1);
    given[which] = true;
    auto kind = static_cast<Key>(which);
    if (kind == Key::Icon) {
      // Only the path is kept for now; its characters are checked by read_limited, and a bad path
      // is reported as a file that cannot be read.
      icon_path = value;
      icon_line = line;
      continue;
    }
    if (kind == Key::Manifest) {
      manifest_path = value;
      manifest_line = line;
      continue;
    }
    // The length limit also keeps the 16-bit lengths of the version blocks from overflowing.
    if (value.len > kTextValueMaxBytes || !printable(value)) {
      return report(path, line, mem::lit("the value of `"), key,
                    mem::lit("` must be printable ASCII of at most 256 bytes"), 1);
    }
    if (kind == Key::Version || kind == Key::ProductVersion) {
      uint16_t numbers[4] = {};
      if (!parse_version(value, numbers)) {
        return report(path, line, mem::lit("the value of `"), key,
                      mem::lit("` must be 1 to 4 numbers up to 65535 separated by dots"), 1);
      }
      bool file = kind == Key::Version;
      uint16_t* dst = file ? r->file_version : r->product_version;
      for (int i = 0; i < 4; i++) dst[i] = numbers[i];
      // The text is kept as written: "1.2" stays "1.2" while the numbers become 1, 2, 0, 0.
      r->strings[static_cast<uint32_t>(file ? VersionString::FileVersion : VersionString::ProductVersion)] = value;
      continue;
    }
    // For `company`, which is 5, less 4 gives entry 1, CompanyName.
    auto str = static_cast<uint32_t>(kTextKeyString[which - kFirstTextKey]);
    r->strings[str] = value;
    r->present[str] = 1;
    any_text = true;
  }

  bool version = given[static_cast<uint32_t>(Key::Version)];
  bool product = given[static_cast<uint32_t>(Key::ProductVersion)];
  // Any version or text key brings in a version resource, which then has both version strings.
  // With only `version 1.2` the product version becomes 1.2 as well; with only `product-version
  // 2.0` the file version stays 0.0.0.0.
  if (version || product || any_text) {
    r->has_version_info = 1;
    auto fv = static_cast<uint32_t>(VersionString::FileVersion);
    auto pv = static_cast<uint32_t>(VersionString::ProductVersion);
    // The file version's default must be set before the product version copies it.
    if (!version) r->strings[fv] = mem::lit("0.0.0.0");
    if (!product) {
      r->strings[pv] = r->strings[fv];
      for (int i = 0; i < 4; i++) r->product_version[i] = r->file_version[i];
    }
    r->present[fv] = 1;
    r->present[pv] = 1;
  }
  if (given[static_cast<uint32_t>(Key::Icon)]) {
    if (!read_limited(icon_path, kIconMaxBytes, &r->icon_arena, &r->icon)) {
      return report(path, icon_line, mem::lit("cannot read the icon file `"), icon_path, mem::lit("`"), 2);
    }
    // A file that was read but is malformed gives status 1, a description error; one that cannot
    // be read gives 2.
    if (check_ico(r->icon) == 0) {
      return report(path, icon_line, mem::lit("`"), icon_path, mem::lit("` is not an .ico file with 1 to 64 images"),
                    1);
    }
  }
  if (given[static_cast<uint32_t>(Key::Manifest)]) {
    if (!read_limited(manifest_path, kManifestMaxBytes, &r->manifest_arena, &r->manifest)) {
      return report(path, manifest_line, mem::lit("cannot read the manifest file `"), manifest_path, mem::lit("`"),
                    2);
    }
    // An empty manifest would look the same as none, and pe_build_resources would leave it out
    // without a word, so it is refused here.
    if (r->manifest.len == 0) {
      return report(path, manifest_line, mem::lit("the manifest file `"), manifest_path, mem::lit("` is empty"), 1);
    }
  }
  return 0;
}

}  // namespace image
