// The SSE/AVX encoder against the LLVM disassembler, run now: every case of
// sse_cases.h (each table row in legacy, VEX.128 and VEX.256 encoding with
// registers 0, 7, 8 and 15 and memory operands with and without
// displacements, the scalar 0F-map forms and the fixed encoders) is decoded
// by llvm-mc from the bytes the encoder writes today, and must read as the
// instruction and operands the case intends. The encoder picks forms an
// assembler would not (three-byte VEX where two would do, a zero disp8, a
// forced disp32), so decoded text is compared, never bytes.
//
// sse_test.cpp checks the same cases against a stored decoding, which needs
// no LLVM; this test keeps that table honest and catches an encoder change
// whose stored decoding was regenerated without review.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "x64/sse_cases.h"

namespace x64_sse_llvm_mc_test {
namespace {

// int3 after every case: a case whose bytes are short or long shows up as a
// group that is not exactly one instruction, instead of shifting its
// neighbours silently.
constexpr uint8_t kSeparator = 0xCC;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// llvm-mc's text with its shuffle comment ("# xmm0 = ...") dropped and the
// blanks between mnemonic and operands made single spaces.
std::string normalise(const std::string& line) {
  std::string text = line.substr(0, line.find('#'));
  std::istringstream words(text);
  std::string word, out;
  while (words >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// What llvm-mc decodes from each byte string: one instruction's text, or a
// note saying it was not exactly one instruction. Each string goes on its
// own input line followed by the separator, so the decoded lines are grouped
// by the separators and the warnings (which name the input line) by line.
std::vector<std::string> disassemble(const std::vector<std::vector<uint8_t>>& inputs, std::string* failure) {
  test_support::TempDir dir("zarn_sse_mc_");
  if (!dir.ok()) {
    *failure = "no temporary directory";
    return {};
  }
  std::string in;
  char hex[8];
  for (const std::vector<uint8_t>& bytes : inputs) {
    for (uint8_t b : bytes) {
      std::snprintf(hex, sizeof hex, "0x%02x ", b);
      in += hex;
    }
    std::snprintf(hex, sizeof hex, "0x%02x\n", kSeparator);
    in += hex;
  }
  std::string in_path = dir.write("cases.txt", in);
  std::string out_path = dir.file("out.txt"), err_path = dir.file("err.txt");
  if (!run("llvm-mc --disassemble -triple=x86_64 --output-asm-variant=1 < " + in_path + " > " + out_path + " 2> " +
           err_path)) {
    *failure = "llvm-mc failed: " + read_file(err_path);
    return {};
  }
  std::vector<std::string> texts(inputs.size());
  std::vector<uint32_t> counts(inputs.size(), 0);
  std::istringstream out(read_file(out_path));
  std::string line;
  size_t k = 0;
  while (std::getline(out, line)) {
    std::string t = normalise(line);
    if (t.empty() || t[0] == '.') continue;
    if (t == "int3") {
      k++;
      continue;
    }
    if (k >= inputs.size()) {
      *failure = "llvm-mc printed more groups than cases: " + t;
      return {};
    }
    if (counts[k]++ == 0) texts[k] = t;
    else texts[k] += " | " + t;
  }
  if (k != inputs.size()) {
    *failure = "llvm-mc printed " + std::to_string(k) + " separators for " + std::to_string(inputs.size()) + " cases";
    return {};
  }
  for (size_t i = 0; i < inputs.size(); i++) {
    if (inputs[i].empty()) texts[i] = "(no bytes)";
    else if (counts[i] != 1) texts[i] = "(" + std::to_string(counts[i]) + " instructions: " + texts[i] + ")";
  }
  // "<stdin>:LINE:COL: warning: invalid instruction encoding"
  std::istringstream err(read_file(err_path));
  while (std::getline(err, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos || line.find("invalid instruction encoding") == std::string::npos) continue;
    size_t at = std::strtoul(line.c_str() + colon + 1, nullptr, 10);
    if (at >= 1 && at <= inputs.size()) texts[at - 1] = "(undecodable: " + texts[at - 1] + ")";
  }
  return texts;
}

bool have_llvm_mc() { return run("command -v llvm-mc > /dev/null 2>&1"); }

// The grouping itself: a short string, two instructions and nothing at all
// must each stand out, and the neighbours must keep their own texts.
TEST(SseAgainstLlvmMc, GroupingFindsStringsThatAreNotOneInstruction) {
  if (!have_llvm_mc()) GTEST_SKIP() << "llvm-mc is not installed (Debian package llvm); the encoder is not decoded";
  std::vector<std::vector<uint8_t>> inputs = {
      {0x66, 0x0F, 0xFE, 0xCA},              // paddd xmm1, xmm2
      {0x66, 0x0F, 0xFE, 0xCA, 0x90},        // paddd and a nop
      {},                                    // nothing written
      {0xC5, 0xF1, 0xFE, 0xCA},              // vpaddd xmm1, xmm1, xmm2
      {0x0F, 0xFF},                          // undefined
      {0xF3, 0x0F, 0x6F, 0x45, 0xF0},        // movdqu xmm0, [rbp - 16]
  };
  std::string failure;
  std::vector<std::string> texts = disassemble(inputs, &failure);
  ASSERT_EQ(failure, "");
  ASSERT_EQ(texts.size(), inputs.size());
  EXPECT_EQ(texts[0], "paddd xmm1, xmm2");
  EXPECT_EQ(texts[1], "(2 instructions: paddd xmm1, xmm2 | nop)");
  EXPECT_EQ(texts[2], "(no bytes)");
  EXPECT_EQ(texts[3], "vpaddd xmm1, xmm1, xmm2");
  EXPECT_EQ(texts[4].rfind("(undecodable", 0), 0u) << texts[4];
  EXPECT_EQ(texts[5], "movdqu xmm0, xmmword ptr [rbp - 16]");
}

TEST(SseAgainstLlvmMc, EveryCaseDecodesToTheIntendedInstruction) {
  if (!have_llvm_mc()) GTEST_SKIP() << "llvm-mc is not installed (Debian package llvm); the encoder is not decoded";
  std::vector<sse_cases::Case> cases = sse_cases::all_cases();
  std::vector<std::vector<uint8_t>> inputs;
  for (const sse_cases::Case& c : cases) inputs.push_back(c.bytes);
  std::string failure;
  std::vector<std::string> texts = disassemble(inputs, &failure);
  ASSERT_EQ(failure, "");
  ASSERT_EQ(texts.size(), cases.size());
  uint32_t failures = 0;
  std::map<std::string, uint32_t> per_mode;
  for (size_t i = 0; i < cases.size(); i++) {
    EXPECT_EQ(texts[i], cases[i].intended) << cases[i].key;
    if (texts[i] != cases[i].intended && ++failures > 40) FAIL() << "more than 40 failures";
    per_mode[cases[i].key.substr(0, cases[i].key.find(' '))]++;
  }
  // Every row is decoded in each of its encodings: rows 0 to 82 less
  // vzeroupper (VEX only, not a row case) in legacy and VEX.128, less the
  // four movd/movq rows without a 256-bit form in VEX.256.
  uint32_t rows = x64::kSseRowCount - 1;
  EXPECT_GE(per_mode["leg"], rows * 4);
  EXPECT_GE(per_mode["v128"], rows * 4);
  EXPECT_GE(per_mode["v256"], (rows - 4) * 4);
}

}  // namespace
}  // namespace x64_sse_llvm_mc_test
