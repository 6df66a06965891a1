#include "front/std_select.h"

namespace front {

StdGroup std_family_group(driver::TargetKind kind) {
  switch (kind) {
    case driver::TargetKind::WindowsX64:
      return StdGroup::Windows;
    case driver::TargetKind::Wasm32:
    case driver::TargetKind::Wasm64:
      return StdGroup::Wasm;
    case driver::TargetKind::LinuxX64:
    case driver::TargetKind::LinuxArm64:
    case driver::TargetKind::LinuxRiscv64:
      return StdGroup::Linux;
    case driver::TargetKind::MacosArm64:
      return StdGroup::Macos;
  }
  return StdGroup::Common;
}

namespace {

// The text of `name` in one group, or the empty slice.
mem::Bytes find_in_group(StdGroup group, mem::Bytes name) {
  for (uint32_t i = 0; i < kEmbeddedTextCount; i++) {
    const EmbeddedText& t = kEmbeddedTexts[i];
    if (t.group != group) continue;
    mem::Bytes n{reinterpret_cast<const uint8_t*>(t.name), t.name_length};
    if (mem::eq(n, name)) return mem::Bytes{t.bytes, t.length};
  }
  return mem::Bytes{nullptr, 0};
}

}  // namespace

mem::Bytes std_source(driver::TargetKind kind, mem::Bytes name) {
  mem::Bytes text = find_in_group(std_family_group(kind), name);
  if (text.len != 0) return text;
  return find_in_group(StdGroup::Common, name);
}

}  // namespace front
