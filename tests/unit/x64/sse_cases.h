// The cases of the SSE/AVX encoder's disassembly table: every row of the
// instruction table in legacy, VEX.128 and VEX.256 encoding with registers
// 0, 7, 8 and 15 in each operand position and memory operands on eight bases
// with and without displacements, plus the scalar 0F-map and fixed encoders.
// Each case carries the bytes the encoder writes and the instruction it is
// meant to be, in the LLVM disassembler's Intel syntax.
//
// Shared by the unit test (sse_test.cpp) and scripts/sse_dump.cpp, which
// prints key and bytes for scripts/gen_sse_golden.py; that script writes
// what llvm-mc decodes from the bytes into sse_golden.inc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "x64/sse.h"

namespace sse_cases {

struct Case {
  std::string key;
  std::vector<uint8_t> bytes;
  std::string intended;
};

inline constexpr uint32_t kRegs[4] = {0, 7, 8, 15};

inline const char* gpr_name(uint32_t r, bool wide) {
  static const char* const kWide[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                        "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
  static const char* const kNarrow[16] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi",
                                          "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d"};
  return wide ? kWide[r & 15] : kNarrow[r & 15];
}

inline std::string vec_name(uint32_t r, uint32_t L) { return (L != 0 ? "ymm" : "xmm") + std::to_string(r); }

inline std::string mem_text(const char* size, uint32_t base, int32_t disp) {
  std::string s = std::string(size) + " ptr [" + gpr_name(base, true);
  if (disp > 0) s += " + " + std::to_string(disp);
  if (disp < 0) s += " - " + std::to_string(-static_cast<int64_t>(disp));
  return s + "]";
}

// Encoding modes of the table rows.
enum class Mode : uint32_t { Legacy, Vex128, Vex256 };
inline const char* mode_key(Mode m) {
  switch (m) {
    case Mode::Legacy: return "leg";
    case Mode::Vex128: return "v128";
    case Mode::Vex256: return "v256";
  }
  return "?";
}

// How a row's operands read in the disassembly.
enum class Shape : uint32_t {
  Vector,      // reg, [vsrc,] rm: all vector registers
  Store,       // rm, reg (the 7F store)
  GprFromVec,  // gpr32 reg, vector rm (movemask); no memory form
  VecFromGpr,  // vector reg, gpr rm (movd/movq 6E)
  GprOfVec,    // gpr rm, vector reg (movd/movq 7E)
  Shift,       // by immediate: [vsrc,] rm; no memory form
};

inline Shape row_shape(x64::SseRow row) {
  if (x64::vec_row_form(row) == 2) return Shape::Shift;
  uint32_t op = x64::vec_row_opcode(row);
  if (x64::vec_row_map(row) != x64::kMap0F) return Shape::Vector;
  if (op == 0x7F) return Shape::Store;
  if (op == 0xD7 || op == 0x50) return Shape::GprFromVec;
  if (op == 0x6E) return Shape::VecFromGpr;
  if (op == 0x7E) return Shape::GprOfVec;
  return Shape::Vector;
}

// The immediate the cases append to rows that take one: compares use 1
// (the "lt" predicate, which the disassembler folds into the name).
inline uint8_t row_imm(x64::SseRow row) { return x64::vec_row_opcode(row) == 0xC2 ? 1 : 5; }

inline std::string row_mnemonic(x64::SseRow row, bool vex) {
  std::string name = x64::vec_row_name(row);
  if (x64::vec_row_opcode(row) == 0xC2) name = "cmplt" + name.substr(3);
  return vex ? "v" + name : name;
}

// The intended text of a row with operand `m` (a register or memory text
// for the rm position).
inline std::string row_text(x64::SseRow row, Mode mode, uint32_t reg, uint32_t vsrc, const std::string& m) {
  bool vex = mode != Mode::Legacy;
  uint32_t L = mode == Mode::Vex256 ? 1 : 0;
  std::string t = row_mnemonic(row, vex) + " ";
  switch (row_shape(row)) {
    case Shape::Vector:
      t += vec_name(reg, L);
      if (vex && x64::vec_row_form(row) == 1) t += ", " + vec_name(vsrc, L);
      t += ", " + m;
      break;
    case Shape::Store: t += m + ", " + vec_name(reg, L); break;
    case Shape::GprFromVec: t += std::string(gpr_name(reg, false)) + ", " + m; break;
    case Shape::VecFromGpr: t += vec_name(reg, 0) + ", " + m; break;
    case Shape::GprOfVec: t += m + ", " + vec_name(reg, 0); break;
    case Shape::Shift:
      if (vex) t += vec_name(vsrc, L) + ", ";
      t += m;
      break;
  }
  if (x64::vec_row_has_imm8(row) && x64::vec_row_opcode(row) != 0xC2) t += ", " + std::to_string(row_imm(row));
  return t;
}

inline std::string rm_register_text(x64::SseRow row, Mode mode, uint32_t rm) {
  switch (row_shape(row)) {
    case Shape::VecFromGpr:
    case Shape::GprOfVec: return gpr_name(rm, x64::vec_row_w(row) != 0);
    case Shape::Vector:
    case Shape::Store:
    case Shape::GprFromVec:
    case Shape::Shift: return vec_name(rm, mode == Mode::Vex256 ? 1 : 0);
  }
  return "?";
}

inline const char* rm_memory_size(x64::SseRow row, Mode mode) {
  switch (row_shape(row)) {
    case Shape::VecFromGpr:
    case Shape::GprOfVec: return x64::vec_row_w(row) != 0 ? "qword" : "dword";
    case Shape::Vector:
    case Shape::Store:
    case Shape::GprFromVec:
    case Shape::Shift: return mode == Mode::Vex256 ? "ymmword" : "xmmword";
  }
  return "?";
}

inline std::vector<uint8_t> slice(const uint8_t* out, uint64_t n) { return std::vector<uint8_t>(out, out + n); }

// Memory operands: every base kind (plain, rsp/r12 with SIB, rbp/r13 without
// a displacement-free form) with no, 8-bit and 32-bit displacements and the
// boundary values of disp8; force_disp32 last.
struct MemOperand {
  uint32_t base;
  int32_t disp;
  bool force32;
};
inline constexpr MemOperand kMemOperands[] = {
    {0, -16, false}, {4, 0, false},    {5, 0, false},        {7, 127, false},  {8, -129, false},
    {12, -128, false}, {13, 0, false}, {15, 0x12345, false}, {1, 0, true},     {3, 128, false},
};

inline std::string mem_key(const MemOperand& mo) {
  return "mem " + std::to_string(mo.base) + " " + std::to_string(mo.disp) + (mo.force32 ? " d32" : "");
}

// Table-row cases. A mode the row has no encoding in (VEX.256 of a row
// without a 256-bit form, legacy of a VEX-only row) gives no case: the unit
// test checks those produce no bytes.
inline void add_row_cases(std::vector<Case>* cases) {
  const Mode modes[3] = {Mode::Legacy, Mode::Vex128, Mode::Vex256};
  uint8_t out[64];
  for (x64::SseRow row = 0; row < x64::kSseRowCount; row++) {
    // vzeroupper is written by encode_vzeroupper, never through a row.
    if (x64::vec_row_vex_only(row)) continue;
    for (Mode mode : modes) {
      bool vex = mode != Mode::Legacy;
      uint32_t L = mode == Mode::Vex256 ? 1 : 0;
      if (L != 0 && x64::vec_row_no_256(row)) continue;
      std::string prefix = std::string(mode_key(mode)) + " r" + std::to_string(row) + " ";
      for (uint32_t k = 0; k < 4; k++) {
        uint32_t reg = kRegs[k], vsrc = kRegs[(k + 1) % 4], rm = kRegs[(k + 2) % 4];
        uint64_t n = x64::encode_vec_rr(vex, row, reg, vsrc, rm, L, out, 0);
        if (x64::vec_row_has_imm8(row)) n = x64::put_byte(out, n, row_imm(row));
        std::string key = prefix + "rr " + std::to_string(reg) + " " + std::to_string(vsrc) + " " + std::to_string(rm);
        cases->push_back({key, slice(out, n), row_text(row, mode, reg, vsrc, rm_register_text(row, mode, rm))});
      }
      Shape shape = row_shape(row);
      if (shape == Shape::Shift || shape == Shape::GprFromVec) continue;
      uint32_t j = 0;
      for (const MemOperand& mo : kMemOperands) {
        uint32_t reg = kRegs[j % 4], vsrc = kRegs[(j + 1) % 4];
        j++;
        uint64_t n = x64::encode_vec_rm(vex, row, reg, vsrc, mo.base, mo.disp, mo.force32, L, out, 0);
        if (x64::vec_row_has_imm8(row)) n = x64::put_byte(out, n, row_imm(row));
        std::string key = prefix + std::to_string(reg) + " " + std::to_string(vsrc) + " " + mem_key(mo);
        cases->push_back(
            {key, slice(out, n), row_text(row, mode, reg, vsrc, mem_text(rm_memory_size(row, mode), mo.base, mo.disp))});
      }
    }
  }
}

// Scalar instructions of the 0F map through encode_sse_rr / _rm / _sib.
enum class Operand : uint32_t { Vec, Gpr32, Gpr64 };
struct ScalarRow {
  const char* name;  // legacy mnemonic; VEX adds "v"
  uint32_t prefix;
  uint32_t w;
  uint32_t opcode;
  Operand reg;
  Operand rm;
  const char* mem_size;  // nullptr: no memory case
  bool reg_cases;        // false: register form not meaningful here
  bool vex_reads_dst;    // the VEX form repeats the destination as a source
  bool store;            // memory operand first (a store)
};
inline constexpr ScalarRow kScalarRows[] = {
    {"addss", x64::kPrefixF3, 0, 0x58, Operand::Vec, Operand::Vec, "dword", true, true, false},
    {"addsd", x64::kPrefixF2, 0, 0x58, Operand::Vec, Operand::Vec, "qword", true, true, false},
    {"subss", x64::kPrefixF3, 0, 0x5C, Operand::Vec, Operand::Vec, "dword", true, true, false},
    {"mulsd", x64::kPrefixF2, 0, 0x59, Operand::Vec, Operand::Vec, "qword", true, true, false},
    {"divss", x64::kPrefixF3, 0, 0x5E, Operand::Vec, Operand::Vec, "dword", true, true, false},
    {"sqrtss", x64::kPrefixF3, 0, 0x51, Operand::Vec, Operand::Vec, "dword", true, true, false},
    {"sqrtsd", x64::kPrefixF2, 0, 0x51, Operand::Vec, Operand::Vec, "qword", true, true, false},
    {"sqrtps", x64::kPrefixNone, 0, 0x51, Operand::Vec, Operand::Vec, "xmmword", true, false, false},
    {"cvtss2sd", x64::kPrefixF3, 0, 0x5A, Operand::Vec, Operand::Vec, "dword", true, true, false},
    {"cvtsd2ss", x64::kPrefixF2, 0, 0x5A, Operand::Vec, Operand::Vec, "qword", true, true, false},
    {"ucomiss", x64::kPrefixNone, 0, 0x2E, Operand::Vec, Operand::Vec, "dword", true, false, false},
    {"ucomisd", x64::kPrefix66, 0, 0x2E, Operand::Vec, Operand::Vec, "qword", true, false, false},
    {"cvtsi2ss", x64::kPrefixF3, 1, 0x2A, Operand::Vec, Operand::Gpr64, nullptr, true, true, false},
    {"cvtsi2sd", x64::kPrefixF2, 1, 0x2A, Operand::Vec, Operand::Gpr64, nullptr, true, true, false},
    {"cvttss2si", x64::kPrefixF3, 1, 0x2C, Operand::Gpr64, Operand::Vec, "dword", true, false, false},
    {"cvttsd2si", x64::kPrefixF2, 1, 0x2C, Operand::Gpr64, Operand::Vec, "qword", true, false, false},
    {"movd", x64::kPrefix66, 0, 0x6E, Operand::Vec, Operand::Gpr32, "dword", true, false, false},
    {"movq", x64::kPrefix66, 1, 0x6E, Operand::Vec, Operand::Gpr64, "qword", true, false, false},
    {"movq", x64::kPrefix66, 1, 0x7E, Operand::Vec, Operand::Gpr64, "qword", true, false, true},
    {"movss", x64::kPrefixF3, 0, 0x10, Operand::Vec, Operand::Vec, "dword", false, false, false},
    {"movsd", x64::kPrefixF2, 0, 0x11, Operand::Vec, Operand::Vec, "qword", false, false, true},
    {"movq", x64::kPrefixF3, 0, 0x7E, Operand::Vec, Operand::Vec, "qword", false, false, false},
    {"movq", x64::kPrefix66, 0, 0xD6, Operand::Vec, Operand::Vec, "qword", false, false, true},
};

inline std::string operand_text(Operand k, uint32_t r) {
  switch (k) {
    case Operand::Vec: return vec_name(r, 0);
    case Operand::Gpr32: return gpr_name(r, false);
    case Operand::Gpr64: return gpr_name(r, true);
  }
  return "?";
}

inline std::string scalar_text(const ScalarRow& s, bool vex, uint32_t reg, const std::string& m) {
  std::string t = (vex ? "v" : "") + std::string(s.name) + " ";
  std::string r = operand_text(s.reg, reg);
  if (s.store) return t + m + ", " + r;
  t += r + ", ";
  if (vex && s.vex_reads_dst) t += r + ", ";
  return t + m;
}

// A memory operand with an index register: [base + index << scale + disp].
struct SibOperand {
  uint32_t base, index, scale;
  int32_t disp;
};
inline constexpr SibOperand kSibOperands[] = {
    {0, 1, 2, 8}, {13, 9, 3, 0}, {8, 15, 1, -128}, {5, 7, 0, 0x1000}, {12, 8, 3, 0},
};

inline std::string sib_text(const char* size, const SibOperand& s) {
  std::string t = std::string(size) + " ptr [" + gpr_name(s.base, true) + " + ";
  if (s.scale != 0) t += std::to_string(1u << s.scale) + "*";
  t += gpr_name(s.index, true);
  if (s.disp > 0) t += " + " + std::to_string(s.disp);
  if (s.disp < 0) t += " - " + std::to_string(-s.disp);
  return t + "]";
}

inline void add_scalar_cases(std::vector<Case>* cases) {
  uint8_t out[64];
  for (const ScalarRow& s : kScalarRows) {
    std::string id = std::string(s.name) + " " + std::to_string(s.prefix) + std::to_string(s.w) + " " +
                     std::to_string(s.opcode);
    for (bool vex : {false, true}) {
      std::string prefix = std::string(vex ? "sse-vex " : "sse-leg ") + id + " ";
      for (uint32_t k = 0; k < 4 && s.reg_cases; k++) {
        uint32_t reg = kRegs[k], rm = kRegs[(k + 1) % 4];
        uint64_t n = x64::encode_sse_rr(vex, s.prefix, s.w, 0x0F00 | s.opcode, reg, rm, out, 0);
        cases->push_back({prefix + "rr " + std::to_string(reg) + " " + std::to_string(rm), slice(out, n),
                          scalar_text(s, vex, reg, operand_text(s.rm, rm))});
      }
      if (s.mem_size == nullptr) continue;
      uint32_t j = 0;
      for (const MemOperand& mo : kMemOperands) {
        uint32_t reg = kRegs[j++ % 4];
        uint64_t n = x64::encode_sse_rm(vex, s.prefix, s.w, s.opcode, reg, mo.base, mo.disp, mo.force32, out, 0);
        cases->push_back({prefix + std::to_string(reg) + " " + mem_key(mo), slice(out, n),
                          scalar_text(s, vex, reg, mem_text(s.mem_size, mo.base, mo.disp))});
      }
      if (!vex) continue;
      j = 0;
      for (const SibOperand& so : kSibOperands) {
        uint32_t reg = kRegs[j++ % 4];
        uint64_t n = x64::encode_sse_sib(s.prefix, s.w, s.opcode, reg, so.base, so.index, so.scale, so.disp, out, 0);
        cases->push_back({prefix + std::to_string(reg) + " sib " + std::to_string(so.base) + " " +
                              std::to_string(so.index) + " " + std::to_string(so.scale) + " " + std::to_string(so.disp),
                          slice(out, n), scalar_text(s, true, reg, sib_text(s.mem_size, so))});
      }
    }
  }
}

// The fixed encoders.
inline void add_fixed_cases(std::vector<Case>* cases) {
  uint8_t out[64];
  cases->push_back({"vzeroupper", slice(out, x64::encode_vzeroupper(out, 0)), "vzeroupper"});
  for (uint32_t k = 0; k < 4; k++) {
    uint32_t a = kRegs[k], b = kRegs[(k + 1) % 4], c = kRegs[(k + 2) % 4];
    std::string regs = std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
    cases->push_back({"vcvtph2ps " + regs, slice(out, x64::encode_vcvtph2ps(a, b, out, 0)),
                      "vcvtph2ps " + vec_name(a, 0) + ", " + vec_name(b, 0)});
    cases->push_back({"vcvtps2ph " + regs, slice(out, x64::encode_vcvtps2ph(a, b, out, 0)),
                      "vcvtps2ph " + vec_name(b, 0) + ", " + vec_name(a, 0) + ", 0"});
    for (uint32_t w = 0; w < 2; w++) {
      cases->push_back({"vfmadd213 " + std::to_string(w) + " " + regs,
                        slice(out, x64::encode_vfmadd213(w, a, b, c, out, 0)),
                        std::string(w != 0 ? "vfmadd213sd " : "vfmadd213ss ") + vec_name(a, 0) + ", " +
                            vec_name(b, 0) + ", " + vec_name(c, 0)});
    }
  }
  // crc32 over every source width and register, including the byte
  // registers spl to dil that need a bare REX.
  static const char* const kByteRegs[16] = {"al",  "cl",  "dl",   "bl",   "spl",  "bpl",  "sil",  "dil",
                                            "r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b"};
  static const char* const kWordRegs[16] = {"ax",  "cx",  "dx",   "bx",   "sp",   "bp",   "si",   "di",
                                            "r8w", "r9w", "r10w", "r11w", "r12w", "r13w", "r14w", "r15w"};
  for (uint32_t width = 0; width < 4; width++) {
    for (uint32_t src = 0; src < 16; src++) {
      uint32_t dst = kRegs[src % 4];
      std::string s = width == 0 ? kByteRegs[src] : width == 1 ? kWordRegs[src] : gpr_name(src, width == 3);
      cases->push_back({"crc32 " + std::to_string(width) + " " + std::to_string(dst) + " " + std::to_string(src),
                        slice(out, x64::encode_crc32(width, dst, src, out, 0)),
                        std::string("crc32 ") + gpr_name(dst, width == 3) + ", " + s});
    }
  }
}

inline std::vector<Case> all_cases() {
  std::vector<Case> cases;
  add_row_cases(&cases);
  add_scalar_cases(&cases);
  add_fixed_cases(&cases);
  return cases;
}

}  // namespace sse_cases
