// The compilation targets and what the layers above need to know of each,
// all read from targets.def.
#pragma once

#include <cstdint>

namespace config {

// What a build writes. Kinds 3 to 6 are the Unix targets, 1 and 2 the wasm
// targets; without --target the kind is WindowsX64.
enum class TargetKind : uint32_t {
#define ZARN_TARGET(kind, value, message, type, unix, x86, pointer, group, suffix) kind = value,
#include "config/targets.def"
#undef ZARN_TARGET
};

// The x86-64 instruction level (x86-64 targets only; 0 elsewhere).
enum class X86Level : uint32_t {
  V1 = 0,  // baseline, the default
  V3 = 1,
};

// One row of targets.def (the library group is read from the table by the
// embedded library itself, which owns the group enum).
struct TargetInfo {
  const char* message_name;
  const char* type_name;
  bool unix;
  bool x86_64;
  uint32_t pointer_size;
  const char* variant_suffix;  // "" = none
};

inline constexpr TargetInfo kTargetInfo[] = {
#define ZARN_TARGET(kind, value, message, type, unix, x86, pointer, group, suffix) \
  {message, type, unix != 0, x86 != 0, pointer, suffix},
#include "config/targets.def"
#undef ZARN_TARGET
};

// The table is indexed by kind value, so its rows must stand in value order.
inline constexpr uint32_t kTargetValues[] = {
#define ZARN_TARGET(kind, value, message, type, unix, x86, pointer, group, suffix) value,
#include "config/targets.def"
#undef ZARN_TARGET
};
constexpr bool target_rows_in_value_order() {
  for (uint32_t i = 0; i < sizeof(kTargetValues) / sizeof(kTargetValues[0]); i++) {
    if (kTargetValues[i] != i) return false;
  }
  return true;
}
static_assert(target_rows_in_value_order(), "targets.def rows must stand in value order");

inline const TargetInfo& target_info(TargetKind k) { return kTargetInfo[static_cast<uint32_t>(k)]; }

inline bool is_wasm_target(TargetKind k) {
  return k == TargetKind::Wasm32 || k == TargetKind::Wasm64;
}

// A name --target accepts.
struct TargetName {
  const char* name;
  TargetKind kind;
  X86Level level;
};

inline constexpr TargetName kTargetNames[] = {
#define ZARN_TARGET_NAME(name, kind, level) {name, TargetKind::kind, X86Level::level},
#include "config/targets.def"
#undef ZARN_TARGET_NAME
};

}  // namespace config
