// Stand-in for the shared relocation record until the native layer lands.
#pragma once

#include <cstdint>

namespace a64 {

enum class RelocKind : uint32_t { Call = 0, Import = 1, Rodata = 2, Trap = 3, Cov = 4, Faddr = 5 };

struct Reloc {
  uint32_t kind;
  uint32_t offset;
  uint32_t target;
};
static_assert(sizeof(Reloc) == 12);

}  // namespace a64
