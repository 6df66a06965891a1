/*
 * Chooses the embedded source text of a standard module by trying groups from the most specific to
 * the most general. std_source asks the LinuxArm64 group for that one target, then the group from
 * std_family_group, then Common, and each step is a linear scan by find_in_group.
 */
#include "front/std_select.h"

namespace front {

// Each row of targets.def expands to one case that returns the row's group, so the mapping is kept
// in that table and not here.
StdGroup std_family_group(config::TargetKind kind) {
  switch (kind) {
#define ZARN_TARGET(kind, value, message, type, unix, x86, pointer, group, suffix) \
  case config::TargetKind::kind:                                                  \
    return StdGroup::group;
#include "config/targets.def"
#undef ZARN_TARGET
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

mem::Bytes std_source(config::TargetKind kind, mem::Bytes name) {
  mem::Bytes text{nullptr, 0};
  switch (kind) {
    case config::TargetKind::LinuxArm64:
      text = find_in_group(StdGroup::LinuxArm64, name);
      break;
    case config::TargetKind::WindowsX64:
    case config::TargetKind::Wasm32:
    case config::TargetKind::Wasm64:
    case config::TargetKind::LinuxX64:
    case config::TargetKind::LinuxRiscv64:
    case config::TargetKind::MacosArm64:
      break;
  }
  // Length zero stands for "not found", so an embedded text that is itself empty also falls
  // through to the next group.
  if (text.len != 0) return text;
  text = find_in_group(std_family_group(kind), name);
  if (text.len != 0) return text;
  return find_in_group(StdGroup::Common, name);
}

}  // namespace front
