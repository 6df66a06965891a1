// The SSE/AVX encoder: every case of sse_cases.h against what the LLVM
// disassembler decoded from the encoder's bytes (sse_golden.inc, written by
// scripts/gen_sse_golden.py), the worked encodings, the refusals and the
// VEX-source predicates.
#include "x64/sse.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "x64/sse_cases.h"

namespace x64_sse_test {
namespace {

using namespace x64;

// One line of the golden table. The key pairs it with a sse_cases::Case, hex is compared with
// hex_of's output and so must be lowercase without separators, and decoded is compared as exact
// text with the case's intended string.
struct GoldenRow {
  const char* key;
  const char* hex;
  const char* decoded;
};
// Each SSE_GOLDEN line of the included table expands to one braced initializer. The macro is
// undefined right after the include so that it does not leak into the rest of the file.
constexpr GoldenRow kGolden[] = {
#define SSE_GOLDEN(key, hex, decoded) {key, hex, decoded},
#include "x64/sse_golden.inc"
#undef SSE_GOLDEN
};

// Writes two lowercase digits per byte, high nibble first and without separators, so {0x0F, 0xCA}
// gives "0fca". An empty vector gives an empty string.
std::string hex_of(const std::vector<uint8_t>& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// Each case decodes to the instruction it intends, from the bytes the
// encoder writes today; every golden row belongs to a case.
TEST(SseEncoder, EveryCaseDecodesToTheIntendedInstruction) {
  std::map<std::string, const GoldenRow*> golden;
  // The map points into kGolden, which has static storage. Two rows with the same key collapse
  // into one entry, which lowers golden.size() and shows up in the count check below.
  for (const GoldenRow& g : kGolden) golden[g.key] = &g;
  std::vector<sse_cases::Case> cases = sse_cases::all_cases();
  // Equal counts here, together with a row found for each case in the loop, leave no stale golden
  // row over as long as the case keys are distinct. The check is fatal because a table from
  // another case list would bury the log in mismatches.
  ASSERT_EQ(cases.size(), golden.size()) << "regenerate with scripts/gen_sse_golden.py";
  uint32_t failures = 0;
  for (const sse_cases::Case& c : cases) {
    auto it = golden.find(c.key);
    if (it == golden.end()) {
      ADD_FAILURE() << "no golden row for case \"" << c.key << "\"";
      continue;
    }
    // The two comparisons answer different questions. Equal bytes show that the table was made
    // from today's encoder, and equal text shows that those bytes mean the intended instruction.
    // The text alone would prove nothing if the bytes had moved on since the table was written.
    bool same_bytes = hex_of(c.bytes) == it->second->hex;
    bool intended = std::string(it->second->decoded) == c.intended;
    EXPECT_TRUE(same_bytes) << c.key << ": the encoder writes " << hex_of(c.bytes) << ", the table has "
                            << it->second->hex << " (regenerate and review)";
    EXPECT_EQ(std::string(it->second->decoded), c.intended) << c.key << " bytes " << it->second->hex;
    bool ok = same_bytes && intended;
    // The counter advances only on a failing case, so the 41st mismatch ends the test. Cases
    // without a golden row have already continued above and do not count towards the limit.
    if (!ok && ++failures > 40) FAIL() << "more than 40 failures";
  }
}

// Every row but vzeroupper is in the table in every encoding it has.
TEST(SseEncoder, CasesCoverEveryRowAndMode) {
  std::vector<sse_cases::Case> cases = sse_cases::all_cases();
  for (SseRow row = 0; row < kSseRowCount; row++) {
    for (const char* mode : {"leg", "v128", "v256"}) {
      // A VEX-only row is expected to have no case in any of the three modes, and a row without a
      // 256-bit form lacks just its v256 cases.
      bool expected = !vec_row_vex_only(row) && !(std::string(mode) == "v256" && vec_row_no_256(row));
      // The trailing space ends the row number. Without it the prefix for row 1 would also match
      // the keys of rows 10 to 19.
      std::string prefix = std::string(mode) + " r" + std::to_string(row) + " ";
      uint32_t found = 0, memory = 0;
      for (const sse_cases::Case& c : cases) {
        // Calling rfind with position 0 tests for a match at the start of the key only, so this is
        // a starts-with check.
        if (c.key.rfind(prefix, 0) != 0) continue;
        found++;
        if (c.key.find(" mem ") != std::string::npos) memory++;
      }
      if (!expected) {
        EXPECT_EQ(found, 0u) << prefix;
        continue;
      }
      EXPECT_GE(found, 4u) << prefix;
      // Opcodes 0xD7 (pmovmskb) and 0x50 (movmskps) read a vector register and have no memory
      // operand, and rows of form 2 are treated the same way. Such rows must show zero memory
      // cases, while the others need exactly one for each entry of kMemOperands.
      bool has_memory_form = vec_row_form(row) != 2 && vec_row_opcode(row) != 0xD7 && vec_row_opcode(row) != 0x50;
      EXPECT_EQ(memory, has_memory_form ? std::size(sse_cases::kMemOperands) : 0u) << prefix;
    }
  }
}

// Copies the first n bytes of the scratch buffer. The encoders return the position after their
// last byte, so with a start position of 0 that return value is the length.
std::vector<uint8_t> bytes_of(uint64_t n, const uint8_t* out) { return std::vector<uint8_t>(out, out + n); }

// The worked encodings of the instruction set's own examples.
TEST(SseEncoder, WorkedEncodings) {
  struct Row {
    const char* what;
    std::vector<uint8_t> got;
    std::vector<uint8_t> want;
  };
  // One scratch buffer serves all the rows. A braced list is evaluated left to right and bytes_of
  // copies its bytes at once, so each encoding is saved before the next one overwrites the buffer.
  uint8_t o[64];
  // The register calls take the VEX flag, row, reg, vsrc, rm, the 256-bit flag, the buffer and the
  // position. For "paddd vex256 9,9,10", 0x41 holds inverted R and B as 0 (both registers are
  // above 7) and map 1. 0x35 holds vvvv as the inverse of 9 (0110), L = 1 and pp = 1. ModRM 0xCA
  // has reg 1 and rm 2, the low three bits of 9 and 10.
  std::vector<Row> rows = {
      {"paddd leg 1,2", bytes_of(encode_vec_rr(false, 2, 1, 0, 2, 0, o, 0), o), {0x66, 0x0F, 0xFE, 0xCA}},
      {"paddd leg 9,10", bytes_of(encode_vec_rr(false, 2, 9, 0, 10, 0, o, 0), o), {0x66, 0x45, 0x0F, 0xFE, 0xCA}},
      {"paddd vex 1,1,2", bytes_of(encode_vec_rr(true, 2, 1, 1, 2, 0, o, 0), o), {0xC5, 0xF1, 0xFE, 0xCA}},
      {"paddd vex256 9,9,10", bytes_of(encode_vec_rr(true, 2, 9, 9, 10, 1, o, 0), o), {0xC4, 0x41, 0x35, 0xFE, 0xCA}},
      {"pshufb leg", bytes_of(encode_vec_rr(false, 82, 1, 0, 2, 0, o, 0), o), {0x66, 0x0F, 0x38, 0x00, 0xCA}},
      {"pshufb vex", bytes_of(encode_vec_rr(true, 82, 1, 1, 2, 0, o, 0), o), {0xC4, 0xE2, 0x71, 0x00, 0xCA}},
      {"pabsb vex ignores vsrc", bytes_of(encode_vec_rr(true, 76, 1, 5, 2, 0, o, 0), o), {0xC4, 0xE2, 0x79, 0x1C, 0xCA}},
      {"movdqu [rbp-16]", bytes_of(encode_vec_rm(false, 26, 0, 0, 5, -16, false, 0, o, 0), o),
       {0xF3, 0x0F, 0x6F, 0x45, 0xF0}},
      {"movdqu [rsp+32]", bytes_of(encode_vec_rm(false, 26, 0, 0, 4, 32, false, 0, o, 0), o),
       {0xF3, 0x0F, 0x6F, 0x44, 0x24, 0x20}},
      {"movdqu [r12+32]", bytes_of(encode_vec_rm(false, 26, 0, 0, 12, 32, false, 0, o, 0), o),
       {0xF3, 0x41, 0x0F, 0x6F, 0x44, 0x24, 0x20}},
      {"vmovdqu ymm [r12+32]", bytes_of(encode_vec_rm(true, 26, 0, 0, 12, 32, false, 1, o, 0), o),
       {0xC4, 0xC1, 0x7E, 0x6F, 0x44, 0x24, 0x20}},
      {"movdqu 3,[r13]", bytes_of(encode_vec_rm(false, 26, 3, 0, 13, 0, false, 0, o, 0), o),
       {0xF3, 0x41, 0x0F, 0x6F, 0x5D, 0x00}},
      {"movdqu 3,[rcx] d32", bytes_of(encode_vec_rm(false, 26, 3, 0, 1, 0, true, 0, o, 0), o),
       {0xF3, 0x0F, 0x6F, 0x99, 0, 0, 0, 0}},
      {"movq xmm0,rax", bytes_of(encode_vec_rr(false, 35, 0, 0, 0, 0, o, 0), o), {0x66, 0x48, 0x0F, 0x6E, 0xC0}},
      {"pslld leg", bytes_of(encode_vec_rr(false, 28, 0, 0, 3, 0, o, 0), o), {0x66, 0x0F, 0x72, 0xF3}},
      {"vpslld", bytes_of(encode_vec_rr(true, 28, 0, 3, 3, 0, o, 0), o), {0xC5, 0xE1, 0x72, 0xF3}},
      {"vmovss sib", bytes_of(encode_sse_sib(kPrefixF3, 0, 0x10, 1, 0, 1, 2, 8, o, 0), o),
       {0xC5, 0xFA, 0x10, 0x4C, 0x88, 0x08}},
      {"vmovsd sib r13 r9", bytes_of(encode_sse_sib(kPrefixF2, 0, 0x10, 1, 13, 9, 3, 0, o, 0), o),
       {0xC4, 0x81, 0x7B, 0x10, 0x4C, 0xCD, 0x00}},
      {"crc32 8", bytes_of(encode_crc32(0, 0, 1, o, 0), o), {0xF2, 0x0F, 0x38, 0xF0, 0xC1}},
      {"crc32 16", bytes_of(encode_crc32(1, 0, 1, o, 0), o), {0x66, 0xF2, 0x0F, 0x38, 0xF1, 0xC1}},
      {"crc32 32", bytes_of(encode_crc32(2, 0, 1, o, 0), o), {0xF2, 0x0F, 0x38, 0xF1, 0xC1}},
      {"crc32 64", bytes_of(encode_crc32(3, 0, 1, o, 0), o), {0xF2, 0x48, 0x0F, 0x38, 0xF1, 0xC1}},
      {"crc32 sil", bytes_of(encode_crc32(0, 0, 6, o, 0), o), {0xF2, 0x40, 0x0F, 0x38, 0xF0, 0xC6}},
      {"vfmadd213ss", bytes_of(encode_vfmadd213(0, 0, 1, 2, o, 0), o), {0xC4, 0xE2, 0x71, 0xA9, 0xC2}},
      {"vfmadd213sd", bytes_of(encode_vfmadd213(1, 0, 1, 2, o, 0), o), {0xC4, 0xE2, 0xF1, 0xA9, 0xC2}},
      {"vcvtph2ps", bytes_of(encode_vcvtph2ps(1, 2, o, 0), o), {0xC4, 0xE2, 0x79, 0x13, 0xCA}},
      {"vcvtps2ph", bytes_of(encode_vcvtps2ph(1, 2, o, 0), o), {0xC4, 0xE3, 0x79, 0x1D, 0xCA, 0x00}},
      // Displacement boundaries and the base registers without plain forms.
      {"disp -128", bytes_of(encode_sse_rm(false, kPrefixF3, 0, 0x10, 0, 0, -128, false, o, 0), o),
       {0xF3, 0x0F, 0x10, 0x40, 0x80}},
      {"disp -129", bytes_of(encode_sse_rm(false, kPrefixF3, 0, 0x10, 0, 0, -129, false, o, 0), o),
       {0xF3, 0x0F, 0x10, 0x80, 0x7F, 0xFF, 0xFF, 0xFF}},
      {"disp 127", bytes_of(encode_sse_rm(false, kPrefixF3, 0, 0x10, 0, 0, 127, false, o, 0), o),
       {0xF3, 0x0F, 0x10, 0x40, 0x7F}},
      {"disp 128", bytes_of(encode_sse_rm(false, kPrefixF3, 0, 0x10, 0, 0, 128, false, o, 0), o),
       {0xF3, 0x0F, 0x10, 0x80, 0x80, 0x00, 0x00, 0x00}},
      // The C5 form whatever reg and vvvv are, while rm is below 8.
      {"c5 with reg 15", bytes_of(encode_vec_rr(true, 2, 15, 15, 7, 0, o, 0), o), {0xC5, 0x01, 0xFE, 0xFF}},
      {"form 0 ignores vsrc", bytes_of(encode_vec_rr(true, 58, 1, 9, 2, 0, o, 0), o), {0xC5, 0xF8, 0x28, 0xCA}},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

// Requests with no encoding write nothing.
TEST(SseEncoder, ImpossibleRequestsWriteNothing) {
  uint8_t o[64];
  // These rows have no 256-bit form. The start position 7 must come back unchanged, and since it
  // is not zero, a refusal that returned 0 would be told apart from one that wrote nothing.
  for (SseRow row : {34u, 35u, 36u, 37u}) {
    EXPECT_EQ(encode_vec_rr(true, row, 0, 0, 1, 1, o, 7), 7u) << row;
    EXPECT_EQ(encode_vec_rm(true, row, 0, 0, 1, 0, false, 1, o, 7), 7u) << row;
  }
  // Row 38 is refused when the VEX flag is off.
  EXPECT_EQ(encode_vec_rr(false, 38, 0, 0, 0, 0, o, 3), 3u);
  // The index register here is 4, rsp. In a SIB byte the index value 100 without the extension bit
  // means "no index", so rsp can't be encoded as one.
  EXPECT_EQ(encode_sse_sib(kPrefixF3, 0, 0x10, 0, 0, 4, 0, 0, o, 5), 5u);
}

// Checks whether the VEX form of an opcode has a separate source in vvvv. The answer depends on
// prefix, map and opcode together.
TEST(SseEncoder, VexSourcePredicate) {
  struct Row {
    uint32_t prefix, map, opcode;
    bool want;
  };
  // Opcode 0x51 shows why the prefix matters: the scalar F3 form (sqrtss) takes its upper lanes
  // from the extra source, while the packed form without a prefix has a single source. Opcodes
  // 0x2A and 0x5A split the same way between scalar and packed conversions.
  const Row rows[] = {
      {kPrefixF3, kMap0F, 0x51, true},   {kPrefixNone, kMap0F, 0x51, false}, {kPrefix66, kMap0F, 0x6E, false},
      {kPrefix66, kMap0F, 0x7E, false},  {kPrefix66, kMap0F38, 0x13, false}, {kPrefix66, kMap0F3A, 0x1D, false},
      {kPrefix66, kMap0F38, 0x1C, false}, {kPrefix66, kMap0F38, 0x1D, false}, {kPrefix66, kMap0F38, 0x1E, false},
      {kPrefix66, kMap0F38, 0x00, true}, {kPrefix66, kMap0F38, 0x40, true},  {kPrefix66, kMap0F3A, 0x0F, true},
      {kPrefixNone, kMap0F, 0xC2, true}, {kPrefixF2, kMap0F, 0xC6, true},    {kPrefixF3, kMap0F, 0x2A, true},
      {kPrefixNone, kMap0F, 0x2A, false}, {kPrefixNone, kMap0F, 0x5A, false}, {kPrefixF2, kMap0F, 0x5A, true},
      {kPrefixNone, kMap0F, 0x5B, false}, {kPrefixNone, kMap0F, 0x58, true},  {kPrefixF3, kMap0F, 0x10, false},
      {kPrefix66, kMap0F, 0xFE, true},   {kPrefix66, kMap0F, 0xF0, false},   {kPrefix66, kMap0F, 0xFF, false},
      {kPrefix66, kMap0F, 0x77, false},  {kPrefix66, kMap0F, 0x7C, true},    {kPrefix66, kMap0F, 0xD6, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(takes_vex_source(r.prefix, r.map, r.opcode), r.want)
        << r.prefix << " " << r.map << " " << std::hex << r.opcode;
  }
  // The bitmap against the listed ranges of 66-prefixed opcodes.
  auto listed = [](uint32_t op) {
    // Both ends of a range are inclusive, and a pair with equal ends names one opcode.
    const uint32_t ranges[][2] = {{0x54, 0x59}, {0x5C, 0x6D}, {0x74, 0x76}, {0x7C, 0x7D}, {0xD0, 0xD5},
                                  {0xD8, 0xE5}, {0xE8, 0xEF}, {0xF1, 0xF6}, {0xF8, 0xFE}, {0xC2, 0xC2},
                                  {0xC6, 0xC6}};
    for (const auto& r : ranges) {
      if (op >= r[0] && op <= r[1]) return true;
    }
    return false;
  };
  // Running over all 256 opcodes checks the gaps as well as the ranges. 0xD6, 0xD7, 0xE6, 0xE7,
  // 0xF0, 0xF7 and 0xFF, for example, must come out false.
  for (uint32_t op = 0; op < 256; op++) EXPECT_EQ(takes_vex_source_0f(kPrefix66, op), listed(op)) << std::hex << op;
  // The two accepted forms are movq encodings. The refused ones change one part each: F2 instead
  // of F3 on 0x7E, and map 0F38 instead of 0F on 0x6E.
  EXPECT_TRUE(is_movd_movq_form(kPrefixF3, kMap0F, 0x7E));
  EXPECT_TRUE(is_movd_movq_form(kPrefix66, kMap0F, 0xD6));
  EXPECT_FALSE(is_movd_movq_form(kPrefixF2, kMap0F, 0x7E));
  EXPECT_FALSE(is_movd_movq_form(kPrefix66, kMap0F38, 0x6E));
  // These are the values of the two-bit pp field in a VEX prefix. A byte that is no mandatory
  // prefix, such as REX.W 0x48, gives 0.
  EXPECT_EQ(pp_of_prefix_byte(0x66), 1u);
  EXPECT_EQ(pp_of_prefix_byte(0xF3), 2u);
  EXPECT_EQ(pp_of_prefix_byte(0xF2), 3u);
  EXPECT_EQ(pp_of_prefix_byte(0x48), 0u);
}

}  // namespace
}  // namespace x64_sse_test
