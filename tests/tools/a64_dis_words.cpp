// Prints the AArch64 disassembler's text of each word, the i-th word at byte
// offset 4 x i, one line per word: the driver of
// tests/a64_dis_objdump_test.py (words read from standard input, one
// hexadecimal word per line) and of bench/dis_speed.sh (`--binary <file>
// <rounds>`: the little-endian words of a file, disassembled that many
// times, every round's text written out).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "listing/a64_dis.h"

namespace {

void disassemble(const std::vector<uint32_t>& words, std::string* out) {
  out->clear();
  for (size_t i = 0; i < words.size(); i++) {
    listing::TextSpan s{};
    listing::disassemble_arm64(words[i], 4 * i, &s);
    out->append(reinterpret_cast<const char*>(s.text), s.length);
    out->push_back('\n');
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint32_t> words;
  long rounds = 1;
  if (argc == 4 && std::strcmp(argv[1], "--binary") == 0) {
    FILE* f = std::fopen(argv[2], "rb");
    if (f == nullptr) return 2;
    uint8_t b[4];
    while (std::fread(b, 1, 4, f) == 4) words.push_back(b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24);
    std::fclose(f);
    rounds = std::strtol(argv[3], nullptr, 10);
  } else {
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
      words.push_back(static_cast<uint32_t>(std::strtoul(line, nullptr, 16)));
    }
  }
  std::string out;
  for (long r = 0; r < rounds; r++) {
    disassemble(words, &out);
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}
