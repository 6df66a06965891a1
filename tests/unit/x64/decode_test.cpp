// The x86-64 opcode tables and decoder: the index the texts parse into, the
// text and length of hand-picked encodings (prefixes, REX, VEX, SIB,
// RIP-relative, names, truncated code), and every encoding of the SSE/AVX
// encoder's case table decoding as one whole instruction of the intended
// mnemonic.
#include "x64/decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "x64/optables.h"
#include "x64/sse_cases.h"

namespace x64_decode_test {
namespace {

using namespace x64;

std::vector<uint8_t> bytes_of(const std::string& hex) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char ch : hex) {
    if (ch != ' ') digits += ch;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string text_of(const X86Decoder* d) {
  mem::Bytes t = x86_insn_text(d);
  return std::string(reinterpret_cast<const char*>(t.ptr), t.len);
}

class Decoder : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x86_opcodes_init(&d)); }
  void TearDown() override { x86_opcodes_free(&d); }

  OpcodeEntry slot(uint32_t prefix, uint32_t map, uint32_t op, uint32_t reg) const {
    return mem::buffer_u32s(&d.index).ptr[opcode_slot(prefix, map, op, reg)];
  }
  // The text of the line a slot refers to.
  std::string line_of(OpcodeEntry e) const {
    mem::Bytes t = mem::buffer_bytes(&d.opcode_text);
    uint64_t at = (e & kOpcodeLineMask) - 1;
    uint64_t end = at;
    while (end < t.len && t.ptr[end] != '\n') end++;
    return std::string(reinterpret_cast<const char*>(t.ptr + at), end - at);
  }
  // Decodes the first instruction of `hex`, whose code is `length` bytes
  // (all of them when 0).
  std::string decode(const std::string& hex, X86Insn* insn, uint64_t length = 0, ListingSymbols* names = nullptr) {
    code = bytes_of(hex);
    // Bytes beyond the code's length must never be read: a sentinel that
    // would decode differently sits behind it.
    std::vector<uint8_t> room = code;
    room.resize(code.size() + 16, 0x00);
    uint64_t n = length != 0 ? length : code.size();
    EXPECT_TRUE(x86_decode(&d, room.data(), n, 0, names, insn));
    return text_of(&d);
  }

  X86Decoder d{};
  std::vector<uint8_t> code;
};

// The joined texts and the index they parse into.
TEST_F(Decoder, TablesHaveTheirShapeAndFillTheirSlots) {
  struct Shape {
    uint32_t lines;
    uint64_t bytes;
  };
  // Lines and bytes of the thirteen texts, in joining order.
  const Shape shapes[kOpcodeTextCount] = {{9, 378},  {20, 284}, {10, 108}, {4, 64},  {6, 258},
                                          {15, 457}, {18, 228}, {30, 510}, {20, 406}, {39, 755},
                                          {18, 399}, {49, 1053}, {15, 367}};
  uint64_t total = 0;
  for (uint32_t i = 0; i < kOpcodeTextCount; i++) {
    mem::Bytes t = x86_opcode_text(i);
    uint32_t lines = 0;
    for (uint64_t k = 0; k < t.len; k++) lines += t.ptr[k] == '\n' ? 1 : 0;
    EXPECT_EQ(lines, shapes[i].lines) << "text " << i;
    EXPECT_EQ(t.len, shapes[i].bytes) << "text " << i;
    EXPECT_EQ(t.ptr[t.len - 1], '\n') << "text " << i;
    total += t.len;
  }
  EXPECT_EQ(d.opcode_text.length, total);
  EXPECT_EQ(total, 5267u);
  EXPECT_EQ(d.opcode_text.capacity, kOpcodeTextCapacity);

  // Filled slots per (prefix, map).
  uint32_t filled[4][4] = {};
  for (uint32_t p = 0; p < 4; p++) {
    for (uint32_t m = 0; m < 4; m++) {
      for (uint32_t op = 0; op < 256; op++) {
        for (uint32_t r = 0; r < 8; r++) filled[p][m] += slot(p, m, op, r) != kNoOpcode ? 1 : 0;
      }
    }
  }
  const uint32_t expected[4][4] = {{1192, 790, 0, 0}, {0, 557, 88, 8}, {8, 168, 0, 0}, {0, 104, 16, 0}};
  for (uint32_t p = 0; p < 4; p++) {
    for (uint32_t m = 0; m < 4; m++) EXPECT_EQ(filled[p][m], expected[p][m]) << "prefix " << p << " map " << m;
  }
}

TEST_F(Decoder, SlotsReferToTheirLines) {
  for (uint32_t r = 0; r < 8; r++) {
    EXPECT_EQ(line_of(slot(0, 0, 0x90, r)), "90..97 xchg Zv,rA");
    EXPECT_EQ(line_of(slot(2, 0, 0x90, r)), "f3:90 pause");
    EXPECT_EQ(line_of(slot(0, 1, 0xBC, r)), "0fbc bsf Gv,Ev");
    EXPECT_EQ(line_of(slot(2, 1, 0xBC, r)), "f3:0fbc tzcnt Gv,Ev");
  }
  // Step lines: item i at opcode + i * step; ranges: item 0 throughout.
  for (uint32_t i = 0; i < 16; i++) {
    EXPECT_EQ(slot(0, 1, 0x80 + i, 3) >> 24, i);
    EXPECT_EQ(line_of(slot(0, 1, 0x80 + i, 3)).substr(0, 6), "0f80*1");
  }
  for (uint32_t op = 0xC8; op <= 0xCF; op++) {
    EXPECT_EQ(slot(0, 1, op, 5) >> 24, 0u);
    EXPECT_EQ(line_of(slot(0, 1, op, 5)), "0fc8..0fcf bswap Zv");
  }
  EXPECT_EQ(slot(0, 0, 0x00 + 7 * 8, 0) >> 24, 7u);
  // Per-reg lines: reg 6 of c0 is the second "shl"; f6 /1 stays empty.
  EXPECT_EQ(slot(0, 0, 0xC0, 6) >> 24, 6u);
  EXPECT_EQ(slot(0, 0, 0xF6, 1), kNoOpcode);
  for (uint32_t r : {0u, 2u, 3u, 4u, 5u, 6u, 7u}) EXPECT_NE(slot(0, 0, 0xF6, r), kNoOpcode) << r;
  // Fixed-reg lines fill one slot only.
  for (uint32_t r = 0; r < 8; r++) {
    bool used = r == 2 || r == 4 || r == 6;
    EXPECT_EQ(slot(1, 1, 0x72, r) != kNoOpcode, used) << r;
  }
  // "0f0b" is a map-1 opcode, "0f" before a blank would be the byte 0F.
  EXPECT_EQ(line_of(slot(0, 1, 0x0B, 0)), "0f0b ud2");
  EXPECT_EQ(slot(0, 0, 0x0F, 0), kNoOpcode);
}

TEST(DecoderItems, ItemsAndFieldEnds) {
  mem::Bytes list = mem::lit("rol,ror,shl");
  struct Row {
    uint32_t i;
    const char* item;
  };
  // An index beyond the list gives its last item.
  for (Row r : {Row{0, "rol"}, Row{1, "ror"}, Row{2, "shl"}, Row{7, "shl"}}) {
    mem::Bytes it = x86_item(list, r.i);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(it.ptr), it.len), r.item) << r.i;
  }
  EXPECT_EQ(x86_item_count(list), 3u);
  EXPECT_EQ(x86_item_count(mem::lit("ret")), 1u);
  mem::Bytes line = mem::lit("c3 ret\n");
  EXPECT_EQ(x86_field_end(line, 0), 2u);
  EXPECT_EQ(x86_field_end(line, 3), 6u);
  EXPECT_EQ(x86_field_end(mem::lit("ret"), 0), 3u);
}

struct TextRow {
  const char* hex;
  // 0: the code is exactly the bytes.
  uint64_t length;
  const char* text;
  uint64_t insn_length;
};

// Text and length of one instruction, the code being exactly its bytes
// unless a length is given.
TEST_F(Decoder, PrintsInstructions) {
  const TextRow rows[] = {
      {"48 83 EC 28", 0, "sub rsp, 40", 4},
      {"8B C8", 0, "mov ecx, eax", 2},
      {"90", 0, "nop", 1},
      {"66 90", 0, "nop", 2},
      {"48 90", 0, "nop", 2},
      {"41 90", 0, "xchg r8d, eax", 2},
      {"F3 90", 0, "pause", 2},
      {"F3 A5", 0, "rep movsd", 2},
      {"F3 48 AB", 0, "rep stosq", 3},
      {"66 A5", 0, "movsw", 2},
      {"F2 AE", 0, "repne scasb", 2},
      {"98", 0, "cwde", 1},
      {"66 98", 0, "cbw", 2},
      {"48 98", 0, "cdqe", 2},
      {"48 99", 0, "cqo", 2},
      {"0F 1F 44 00 00", 0, "nop dword [rax+rax]", 5},
      {"B8 00 00 01 00", 0, "mov eax, 0x10000", 5},
      {"48 B8 FF FF 00 00 00 00 00 00", 0, "mov rax, 65535", 10},
      {"C7 44 24 08 01 00 00 00", 0, "mov dword [rsp+8], 1", 8},
      {"48 89 44 24 F8", 0, "mov [rsp-8], rax", 5},
      {"48 C7 00 FF FF FF FF", 0, "mov qword [rax], -1", 7},
      {"6A FF", 0, "push -1", 2},
      {"68 00 00 01 00", 0, "push 0x10000", 5},
      {"66 50", 0, "push ax", 2},
      {"66 41 58", 0, "pop r8w", 3},
      {"41 57", 0, "push r15", 2},
      {"8F 00", 0, "pop qword [rax]", 2},
      {"0F B6 04 24", 0, "movzx eax, byte [rsp]", 4},
      {"48 63 04 24", 0, "movsxd rax, dword [rsp]", 4},
      {"8D 04 24", 0, "lea eax, [rsp]", 3},
      {"8B 04 C5 00 10 00 00", 0, "mov eax, [rax*8+4096]", 7},
      {"8B 04 25 F0 FF FF FF", 0, "mov eax, [0xfffffffffffffff0]", 7},
      {"8B 05 00 00 00 00", 0, "mov eax, [rip+0]", 6},
      {"48 8D 05 F0 FF FF FF", 0, "lea rax, [rip-16]", 7},
      {"F2 0F 10 05 10 00 00 00", 0, "movsd xmm0, qword [rip+16]", 8},
      {"4D 8B 44 24 08", 0, "mov r8, [r12+8]", 5},
      {"42 8B 04 A0", 0, "mov eax, [rax+r12*4]", 4},
      {"41 8B 44 8D 80", 0, "mov eax, [r13+rcx*4-128]", 5},
      {"88 E0", 0, "mov al, ah", 2},
      {"40 88 C6", 0, "mov sil, al", 3},
      {"B4 07", 0, "mov ah, 7", 2},
      {"D1 20", 0, "shl dword [rax], 1", 2},
      {"D2 20", 0, "shl byte [rax], cl", 2},
      {"48 C1 F8 3F", 0, "sar rax, 63", 4},
      {"F0 0F B1 0A", 0, "lock cmpxchg [rdx], ecx", 4},
      {"F0 87 08", 0, "lock xchg [rax], ecx", 3},
      {"F0 48 0F C1 02", 0, "lock xadd [rdx], rax", 5},
      {"0F AE F0", 0, "mfence", 3},
      {"41 FF D3", 0, "call r11", 3},
      {"C3", 0, "ret", 1},
      {"C2 08 00", 0, "ret 8", 3},
      {"0F 0B", 0, "ud2", 2},
      {"48 0F C9", 0, "bswap rcx", 3},
      {"0F 94 C0", 0, "sete al", 3},
      {"48 0F 4C C1", 0, "cmovl rax, rcx", 4},
      {"66 0F 70 C1 1B", 0, "pshufd xmm0, xmm1, 27", 5},
      {"66 0F 72 F0 03", 0, "pslld xmm0, 3", 5},
      {"67 E8 00 00 00 00", 0, "addr32 call .L6", 6},
      {"EB FE", 0, "jmp .L0", 2},
      {"7F 10", 0, "jg $+18", 2},
      {"0F 84 FA FF FF FF", 0, "je .L0", 6},
      {"E9 00 00 00 80", 0, "jmp $-0x7ffffffb", 5},
      {"C5 F0 58 C1", 0, "vaddps xmm0, xmm1, xmm1", 4},
      {"C5 F8 77", 0, "vzeroupper", 3},
      {"C5 FC 77", 0, "vzeroall", 3},
      {"C5 F8 58 C1", 0, "vaddps xmm0, xmm0, xmm1", 4},
      {"C5 FC 58 C1", 0, "vaddps ymm0, ymm0, ymm1", 4},
      {"C4 41 78 58 C2", 0, "vaddps xmm8, xmm0, xmm10", 5},
      {"C5 F9 6E C0", 0, "vmovd xmm0, eax", 4},
      {"66 48 0F 6E C0", 0, "movq xmm0, rax", 5},
      {"C4 E1 F9 7E C0", 0, "vmovq rax, xmm0", 5},
      {"C4 E2 79 1C C1", 0, "vpabsb xmm0, xmm1", 5},
      {"C4 E2 F9 A9 C1", 0, "vfmadd213sd xmm0, xmm0, xmm1", 5},
      {"C5 FA 10 C1", 0, "vmovss xmm0, xmm0, xmm1", 4},
      {"C5 FA 10 01", 0, "vmovss xmm0, dword [rcx]", 4},
      {"C5 F5 73 F0 03", 0, "vpsllq ymm1, ymm0, 3", 5},
      {"C5 FB 2A C0", 0, "vcvtsi2sd xmm0, xmm0, eax", 4},
      {"C4 E1 FB 2C C1", 0, "vcvttsd2si rax, xmm1", 5},
      {"C5 FE 6F 00", 0, "vmovdqu ymm0, ymmword [rax]", 4},
      {"C5 FD 7F 4C 24 20", 0, "vmovdqa ymmword [rsp+32], ymm1", 6},
      {"C4 E3 7D 1D C0 04", 0, "vcvtps2ph xmm0, ymm0, 4", 6},
      // Packed conversions between widths: under VEX.L one side is ymm.
      {"C5 FC 5A C1", 0, "vcvtps2pd ymm0, xmm1", 4},
      {"C5 FC 5A 00", 0, "vcvtps2pd ymm0, xmmword [rax]", 4},
      {"C5 F8 5A 00", 0, "vcvtps2pd xmm0, qword [rax]", 4},
      {"C5 FE E6 C1", 0, "vcvtdq2pd ymm0, xmm1", 4},
      {"C4 E2 7D 13 08", 0, "vcvtph2ps ymm1, xmmword [rax]", 5},
      {"C4 E3 7D 1D 00 04", 0, "vcvtps2ph xmmword [rax], ymm0, 4", 6},
      {"C4 E3 79 1D 00 04", 0, "vcvtps2ph qword [rax], xmm0, 4", 6},
      {"C5 FD 5A C1", 0, "vcvtpd2ps xmm0, ymm1", 4},
      {"C5 FD 5A 00", 0, "vcvtpd2ps xmm0, ymmword [rax]", 4},
      {"C5 F9 5A 00", 0, "vcvtpd2ps xmm0, xmmword [rax]", 4},
      {"C5 FE 5A C1", 0, "vcvtss2sd xmm0, xmm0, xmm1", 4},
      // Beside a mandatory F3 the 66 prefix is ignored.
      {"66 F3 0F 10 C1", 0, "movss xmm0, xmm1", 5},
      // vfmadd213ss reads a dword, vfmadd213sd a qword.
      {"C4 E2 79 A9 00", 0, "vfmadd213ss xmm0, xmm0, dword [rax]", 5},
      {"C4 E2 F9 A9 00", 0, "vfmadd213sd xmm0, xmm0, qword [rax]", 5},
      {"F2 48 0F 38 F1 C1", 0, "crc32 rax, rcx", 6},
      {"F3 0F B8 C1", 0, "popcnt eax, ecx", 4},
      {"F3 48 0F BC C1", 0, "tzcnt rax, rcx", 5},
      {"66 0F 38 00 C1", 0, "pshufb xmm0, xmm1", 5},
      {"66 0F 3A 1D C0 04", 0, "cvtps2ph xmm0, xmm0, 4", 6},
  };
  for (const TextRow& r : rows) {
    X86Insn insn;
    std::string text = decode(r.hex, &insn, r.length);
    EXPECT_EQ(text, r.text) << r.hex;
    EXPECT_EQ(insn.length, r.insn_length) << r.hex;
    EXPECT_EQ(insn.bad, 0) << r.hex;
  }
}

// Undecodable bytes, truncated instructions and code that ends early: one
// "db" byte each, and nothing read past the code's end.
TEST_F(Decoder, BadBytesBecomeOneByteData) {
  const TextRow rows[] = {
      {"F0 87 C8", 0, "db 0xf0", 1},
      // The memory forms of 0F AE /6 are not mfence.
      {"0F AE 30", 0, "db 0x0f", 1},
      // A 66 prefix that no 66 line took changes a vector instruction.
      {"66 0F C6 C1 00", 0, "db 0x66", 1},

      {"F0 90", 0, "db 0xf0", 1},
      {"F0 01 01", 0, "db 0xf0", 1},
      {"67 8B 00", 0, "db 0x67", 1},
      {"C5 F9 77", 0, "db 0xc5", 1},
      {"C5 B8 77", 0, "db 0xc5", 1},
      {"C5 FD 6E C0", 0, "db 0xc5", 1},
      {"C4 E2 71 1C C1", 0, "db 0xc4", 1},
      {"C4 E0 78 58 C1", 0, "db 0xc4", 1},
      {"C4 E4 78 58 C1", 0, "db 0xc4", 1},
      {"C5 F0 28 C1", 0, "db 0xc5", 1},
      {"C5 F8 FF C1", 0, "db 0xc5", 1},
      {"C5 F8 0B", 0, "db 0xc5", 1},
      {"F6 C8", 0, "db 0xf6", 1},
      {"06", 0, "db 0x06", 1},
      {"0F", 0, "db 0x0f", 1},
      {"48", 0, "db 0x48", 1},
      {"66", 0, "db 0x66", 1},
      {"F3 F2 66", 0, "db 0xf3", 1},
      {"C5 F8", 0, "db 0xc5", 1},
      {"C4 E1 F9", 0, "db 0xc4", 1},
      {"0F 38", 0, "db 0x0f", 1},
      {"8B", 0, "db 0x8b", 1},
      {"8B 04", 0, "db 0x8b", 1},
      {"8B 44 24", 0, "db 0x8b", 1},
      {"8B 05 00 00 00", 0, "db 0x8b", 1},
      {"E8 00 00 00", 0, "db 0xe8", 1},
      {"48 B8 01 02 03 04 05 06 07", 0, "db 0x48", 1},
      {"66 0F 70 C1", 0, "db 0x66", 1},
      // The same bytes in a longer buffer whose code ends early.
      {"B8 01 00 00 00", 3, "db 0xb8", 1},
      {"C5 F8 77", 2, "db 0xc5", 1},
  };
  for (const TextRow& r : rows) {
    X86Insn insn;
    std::string text = decode(r.hex, &insn, r.length);
    EXPECT_EQ(text, r.text) << r.hex;
    EXPECT_EQ(insn.length, 1u) << r.hex;
    EXPECT_EQ(insn.bad, 1) << r.hex;
    EXPECT_EQ(insn.vex | insn.sse | insn.memory | insn.opcode | insn.relative, 0) << r.hex;
  }
  // A start at the end of the code gives "db 0x00".
  uint8_t one = 0xC3;
  X86Insn insn;
  ASSERT_TRUE(x86_decode(&d, &one, 1, 1, nullptr, &insn));
  EXPECT_EQ(text_of(&d), "db 0x00");
  EXPECT_EQ(insn.bad, 1);
}

// The last instruction of a code slice, with and without a ModRM byte, is
// read exactly: no look past its end marks it bad.
TEST_F(Decoder, ReadsTheLastInstructionExactly) {
  std::vector<uint8_t> fn = bytes_of("55 48 89 E5 C5 F8 77 5D C3");
  const char* texts[] = {"push rbp", "mov rbp, rsp", "vzeroupper", "pop rbp", "ret"};
  uint64_t at = 0;
  for (const char* t : texts) {
    X86Insn insn;
    ASSERT_TRUE(x86_decode(&d, fn.data(), fn.size(), at, nullptr, &insn));
    EXPECT_EQ(text_of(&d), t) << at;
    EXPECT_EQ(insn.bad, 0) << at;
    at += insn.length;
  }
  EXPECT_EQ(at, fn.size());
}

// The facts of the record that the v3 scanner and the listings read.
TEST_F(Decoder, FillsTheRecord) {
  X86Insn insn;
  decode("FF 15 00 00 00 00", &insn);
  EXPECT_EQ(insn.map, 0);
  EXPECT_EQ(insn.opcode, 0xFF);
  EXPECT_EQ(insn.memory, 1);
  EXPECT_EQ(insn.reg, 2);
  decode("41 FF D3", &insn);
  EXPECT_EQ(insn.memory, 0);
  EXPECT_EQ(insn.reg, 2);
  decode("0F 28 C1", &insn);
  EXPECT_EQ(text_of(&d), "movaps xmm0, xmm1");
  EXPECT_EQ(insn.sse, 1);
  EXPECT_EQ(insn.vex, 0);
  decode("C5 FC 28 C1", &insn);
  EXPECT_EQ(insn.sse, 1);
  EXPECT_EQ(insn.vex, 1);
  EXPECT_EQ(insn.vex_l, 1);
  EXPECT_EQ(insn.vzeroupper, 0);
  decode("C5 F8 77", &insn);
  EXPECT_EQ(insn.vzeroupper, 1);
  EXPECT_EQ(insn.vex, 1);
  EXPECT_EQ(insn.sse, 0);
  decode("C5 FC 77", &insn);
  EXPECT_EQ(insn.vzeroupper, 0);
  EXPECT_EQ(insn.vex_l, 1);
  decode("4D 0F AF C1", &insn);
  EXPECT_EQ(text_of(&d), "imul r8, r9");
  EXPECT_EQ(insn.map, 1);
  EXPECT_EQ(insn.opcode, 0xAF);
  EXPECT_EQ(insn.reg, 0);
  EXPECT_EQ(insn.sse, 0);
  decode("EB 02", &insn, 0);
  EXPECT_EQ(insn.relative, 1);
  EXPECT_EQ(insn.has_target, 0);
  decode("EB 00", &insn);
  EXPECT_EQ(insn.relative, 1);
  EXPECT_EQ(insn.has_target, 1);
  EXPECT_EQ(insn.target, 2u);
}

// Relocation names replace branch targets and disp32 fields; the cursor
// only moves forward and counts what it takes.
TEST_F(Decoder, PrintsRelocationNames) {
  std::string text = "mainkernel32.ExitProcess";
  uint32_t offsets[] = {1, 7};
  uint32_t starts[] = {0, 4};
  uint32_t lengths[] = {4, 20};
  ListingSymbols names{mem::U32s{offsets, 2}, mem::U32s{starts, 2}, mem::U32s{lengths, 2},
                       mem::Bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()}, 0, 0};
  std::vector<uint8_t> fn = bytes_of("E8 00 00 00 00 FF 15 00 00 00 00");
  X86Insn insn;
  ASSERT_TRUE(x86_decode(&d, fn.data(), fn.size(), 0, &names, &insn));
  EXPECT_EQ(text_of(&d), "call main");
  EXPECT_EQ(insn.named, 1);
  EXPECT_EQ(insn.has_target, 0);
  ASSERT_TRUE(x86_decode(&d, fn.data(), fn.size(), 5, &names, &insn));
  EXPECT_EQ(text_of(&d), "call qword [kernel32.ExitProcess]");
  EXPECT_EQ(names.taken, 2u);
  EXPECT_EQ(names.cursor, 1u);
  // A field before the cursor's name is not named.
  names.cursor = 0;
  names.taken = 0;
  ASSERT_TRUE(x86_decode(&d, fn.data(), fn.size(), 5, &names, &insn));
  ASSERT_TRUE(x86_decode(&d, fn.data(), fn.size(), 0, &names, &insn));
  EXPECT_EQ(text_of(&d), "call .L5");
  EXPECT_EQ(insn.named, 0);
  EXPECT_EQ(names.taken, 1u);
}

// The mnemonic; the LLVM disassembler names compares by their predicate
// ("cmpltps"), the tables by the opcode with the predicate as immediate.
std::string mnemonic(const std::string& s) {
  std::string m = s.substr(0, s.find(' '));
  size_t cmp = m.find("cmp");
  bool packed_compare = (cmp == 0 || (cmp == 1 && m[0] == 'v')) && m.size() > cmp + 5 &&
                        (m.ends_with("ps") || m.ends_with("pd")) && !m.starts_with("pcmp") &&
                        !m.starts_with("vpcmp");
  if (packed_compare) m = m.substr(0, cmp + 3) + m.substr(m.size() - 2);
  return m;
}

// The tables cover the encoder: every case of its table is one whole
// instruction, VEX-encoded exactly when the case is, with the mnemonic the
// case intends, and the sse fact wherever the case names an XMM/YMM
// register.
TEST_F(Decoder, DecodesEveryEncoderCase) {
  uint32_t failures = 0;
  for (const sse_cases::Case& c : sse_cases::all_cases()) {
    X86Insn insn;
    ASSERT_TRUE(x86_decode(&d, c.bytes.data(), c.bytes.size(), 0, nullptr, &insn));
    std::string text = text_of(&d);
    bool ok = insn.bad == 0 && insn.length == c.bytes.size() && mnemonic(text) == mnemonic(c.intended) &&
              (insn.sse == 1 || c.intended.find("mm") == std::string::npos) && insn.vex == (c.bytes[0] == 0xC4 || c.bytes[0] == 0xC5 ? 1 : 0);
    EXPECT_TRUE(ok) << c.key << ": decoded \"" << text << "\" (" << insn.length << " of " << c.bytes.size()
                    << " bytes), intended \"" << c.intended << "\"";
    if (!ok && ++failures > 40) FAIL() << "more than 40 failures";
  }
}

}  // namespace
}  // namespace x64_decode_test
