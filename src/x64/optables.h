// The x86-64 opcode tables: thirteen short texts, one line per opcode form,
// joined into one buffer and parsed once into an index of 32,768 slots that
// maps (mandatory prefix, opcode map, opcode byte, ModRM.reg) to the line
// that describes the instruction. The decoder (x64/decode.h) looks an
// instruction up there and re-reads the line's mnemonics and operand codes.
//
// Line grammar: "<opcode field> <mnemonic,...>[ <operand code,...>]". The
// opcode field is an optional mandatory prefix ("66:", "f3:", "f2:"), the
// opcode in lower-case hex ("0f", "0f38", "0f3a" select maps 1 to 3) and an
// optional suffix: "..<last>" a range, "*<digit>" a step (item i belongs to
// opcode + i * step), "/<digit>" one ModRM.reg slot, "/*" item i belongs to
// ModRM.reg i ("-" leaves it empty). An item "a/b" prints b under REX.W;
// "a/b/c" prints c under REX.W, a under the 66 prefix, else b.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace x64 {

// A slot of the opcode index: prefix * 8192 + map * 2048 + opcode * 8 + reg.
using OpcodeSlot = uint32_t;
// The value of a slot: 0 (no instruction), else (line offset + 1) in the low
// 24 bits and the mnemonic item number in the high 8.
using OpcodeEntry = uint32_t;
inline constexpr uint32_t kOpcodeSlots = 32768;
inline constexpr OpcodeEntry kNoOpcode = 0;
inline constexpr uint32_t kOpcodeLineMask = 0x00FF'FFFF;
// The joined texts: 5,245 bytes, so the first capacity never grows.
inline constexpr uint64_t kOpcodeTextCapacity = 8192;
inline constexpr uint64_t kInsnTextCapacity = 256;

// The slot of a form (prefix 0 none, 1 66, 2 F3, 3 F2; map 0 one-byte, 1 0F,
// 2 0F 38, 3 0F 3A; reg is ModRM.reg without REX.R).
constexpr OpcodeSlot opcode_slot(uint32_t prefix, uint32_t map, uint32_t opcode, uint32_t reg) {
  return prefix * 8192 + map * 2048 + opcode * 8 + reg;
}

// Register names, blank-padded to a fixed width; entry n is register n.
inline constexpr char x86_regs_64[] = "rax rcx rdx rbx rsp rbp rsi rdi r8  r9  r10 r11 r12 r13 r14 r15 ";
inline constexpr char x86_regs_32[] = "eax ecx edx ebx esp ebp esi edi r8d r9d r10dr11dr12dr13dr14dr15d";
inline constexpr char x86_regs_16[] = "ax  cx  dx  bx  sp  bp  si  di  r8w r9w r10wr11wr12wr13wr14wr15w";
inline constexpr char x86_regs_8[] = "al  cl  dl  bl  spl bpl sil dil r8b r9b r10br11br12br13br14br15b";
// 8-bit registers 4 to 7 of an instruction without a REX byte.
inline constexpr char x86_regs_8h[] = "ah  ch  dh  bh  ";
inline constexpr char x86_regs_xmm[] = "xmm0 xmm1 xmm2 xmm3 xmm4 xmm5 xmm6 xmm7 xmm8 xmm9 xmm10xmm11xmm12xmm13xmm14xmm15";
inline constexpr char x86_regs_ymm[] = "ymm0 ymm1 ymm2 ymm3 ymm4 ymm5 ymm6 ymm7 ymm8 ymm9 ymm10ymm11ymm12ymm13ymm14ymm15";

// The decode state of one instruction, rebuilt by every x86_decode call.
struct X86DecodeState {
  const uint8_t* code;
  uint64_t code_length;
  // Offset of the instruction's first byte (first prefix).
  uint64_t start;
  // Offset of the next byte to read.
  uint64_t position;
  uint64_t disp32_position;
  uint64_t target;
  uint64_t symbol_index;
  // Sign-extended displacement, 0 when none.
  int64_t displacement;
  // Memory base and index register numbers, -1 for none.
  int32_t base;
  int32_t index;
  uint8_t out_of_bytes;
  uint8_t rex_present;
  // The REX byte; under VEX a REX value made from the VEX bits.
  uint8_t rex;
  uint8_t operand_size;
  uint8_t lock;
  uint8_t address_size;
  // 0, 0xF2 or 0xF3 (the last of them).
  uint8_t repeat;
  uint8_t repeat_taken;
  uint8_t operand_size_taken;
  uint8_t map;
  uint8_t opcode;
  uint8_t memory;
  uint8_t mod;
  // ModRM.reg with REX.R (0 to 15).
  uint8_t reg;
  // ModRM.rm, with REX.B in the register form.
  uint8_t rm;
  uint8_t scale;
  uint8_t rip_relative;
  uint8_t has_disp32;
  uint8_t symbol_found;
  // Memory E operands print their size word (no G, Z, A or r operand).
  uint8_t size_word;
  uint8_t relative;
  uint8_t named;
  uint8_t has_target;
  uint8_t vex;
  uint8_t vex_l;
  // VEX.vvvv un-inverted (0 to 15).
  uint8_t vvvv;
  // VEX.pp: 0 none, 1 66, 2 F3, 3 F2.
  uint8_t vex_pp;
  // The line has a T code or a W/U code of size d or q.
  uint8_t scalar;
  // The line has a V, W or U code.
  uint8_t sse;
  // A packed conversion between two vector widths (HalfWidth).
  uint8_t half_width;
};

// The x86-64 decoder: the opcode tables and the state of the instruction
// decoded last. Zero it, set it up with x86_opcodes_init, release it with
// x86_opcodes_free.
struct X86Decoder {
  // The thirteen texts joined (bytes).
  mem::Buffer opcode_text;
  // kOpcodeSlots OpcodeEntry values.
  mem::Buffer index;
  // The text of the instruction decoded last (bytes, no newline).
  mem::Buffer text;
  // Set when an append to the instruction text failed; cleared only by
  // x86_opcodes_init.
  uint8_t text_failed;
  X86DecodeState s;
};

// Makes the three buffers, joins the texts and parses them into the index.
// False when memory ran out (nothing parsed; x86_opcodes_free releases what
// was made).
bool x86_opcodes_init(X86Decoder* d);
// Releases the decoder's buffers.
void x86_opcodes_free(X86Decoder* d);

// The joined opcode texts, with the number of texts and lines.
inline constexpr uint32_t kOpcodeTextCount = 13;
mem::Bytes x86_opcode_text(uint32_t i);

// The index of the next blank or newline at or after `at`, or the text
// length.
uint64_t x86_field_end(mem::Bytes text, uint64_t at);
// The i-th comma-separated item of a list (empty when there is none).
mem::Bytes x86_item(mem::Bytes list, uint32_t i);
// Commas + 1.
uint32_t x86_item_count(mem::Bytes list);

}  // namespace x64
