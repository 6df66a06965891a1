// The llvm-mc table of tests/unit/rv64/golden.inc (scripts/gen_rv64_golden.py
// collects every RV_ASM text of this folder into it).
#pragma once

#include <cstdint>
#include <cstring>

// An instruction text the table holds.
#define RV_ASM(text) text

namespace rv64_test {

struct GoldenRow {
  const char* text;
  uint32_t word;
  // 0 where llvm-mc refuses the text.
  int assembles;
};

inline constexpr GoldenRow kGolden[] = {
#define RV_GOLDEN(text, word, ok) {text, word, ok},
#include "rv64/golden.inc"
#undef RV_GOLDEN
};

// The row of a text; null when the table lacks it (regenerate the table).
inline const GoldenRow* golden_row(const char* text) {
  for (const GoldenRow& r : kGolden) {
    if (std::strcmp(r.text, text) == 0) return &r;
  }
  return nullptr;
}

}  // namespace rv64_test
