// Prints the AArch64 disassembler's text of each word read from standard
// input (one hexadecimal word per line), the i-th word at byte offset 4 x i,
// one line per word: the driver of tests/a64_dis_objdump_test.py and of the
// decoder benchmark.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "listing/a64_dis.h"

int main(int argc, char** argv) {
  // With a repeat count, the words are disassembled that many times and
  // only the last round is printed (the benchmark's timing loop).
  long repeat = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1;
  std::vector<uint32_t> words;
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    words.push_back(static_cast<uint32_t>(std::strtoul(line, nullptr, 16)));
  }
  std::string out;
  for (long r = 0; r < repeat; r++) {
    out.clear();
    for (size_t i = 0; i < words.size(); i++) {
      listing::TextSpan s{};
      listing::disassemble_arm64(words[i], 4 * i, &s);
      out.append(reinterpret_cast<const char*>(s.text), s.length);
      out.push_back('\n');
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
