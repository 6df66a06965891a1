// Prints the SSE/AVX encoder's disassembly-table cases, one per line: key,
// a tab, the bytes in hex. Built and run by scripts/gen_sse_golden.py.
#include <cstdio>

#include "x64/sse_cases.h"

int main() {
  for (const sse_cases::Case& c : sse_cases::all_cases()) {
    std::printf("%s\t", c.key.c_str());
    for (uint8_t b : c.bytes) std::printf("%02x", b);
    std::printf("\n");
  }
  return 0;
}
