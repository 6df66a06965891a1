// Test tool: encodings generated from every line of the x86-64 opcode
// tables, in all their forms, each decoded by the decoder. For every filled
// slot of the opcode index (mandatory prefix, map, opcode, ModRM.reg) it
// builds the instruction: legacy encodings with and without REX (W, R, X,
// B), with the operand-size prefix where the line has general sizes, with
// rep on string instructions, and VEX encodings (C5 and C4, VEX.L 0 and 1,
// W 0 and 1) for the lines with XMM operands; each in the register form and
// in the memory forms [base], disp8, disp32, RIP-relative, SIB with and
// without base. Prints one line per encoding:
//   <hex bytes> <decoded length> <bad> <text>
// tests/decode_table_test.py compares them with llvm-objdump. Left out: the
// forms the processor does not know (below, where each is skipped).
//
// usage: x64_decode_table
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "x64/decode.h"
#include "x64/optables.h"
#include "x64/sse.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Line {
  uint32_t prefix, map, opcode, reg;
  std::string ops;
  bool has(char letter) const {
    for (size_t i = 0; i + 1 < ops.size(); i += 3) {
      if (ops[i] == letter) return true;
    }
    return false;
  }
  bool has_size(char size) const {
    for (size_t i = 0; i + 1 < ops.size(); i += 3) {
      if (ops[i + 1] == size) return true;
    }
    return false;
  }
  bool modrm() const { return has('E') || has('G') || has('T') || has('M') || has('V') || has('W') || has('U') || has('K'); }
  bool sse() const { return has('V') || has('W') || has('U'); }
};

// A ModRM byte and what follows it, given the reg field.
struct Form {
  bool memory;
  Bytes (*bytes)(uint32_t reg);
};

const Form kForms[] = {
    {false, [](uint32_t reg) { return Bytes{static_cast<uint8_t>(0xC0 | reg << 3 | 1)}; }},
    {false, [](uint32_t reg) { return Bytes{static_cast<uint8_t>(0xC0 | reg << 3 | 6)}; }},
    {true, [](uint32_t reg) { return Bytes{static_cast<uint8_t>(reg << 3 | 0)}; }},
    {true, [](uint32_t reg) { return Bytes{static_cast<uint8_t>(0x40 | reg << 3 | 3), 0xF0}; }},
    {true, [](uint32_t reg) { return Bytes{static_cast<uint8_t>(0x80 | reg << 3 | 6), 0x78, 0x56, 0x34, 0x12}; }},
    {true, [](uint32_t reg) { return Bytes{static_cast<uint8_t>(reg << 3 | 5), 0x00, 0x01, 0x00, 0x00}; }},
    {true, [](uint32_t reg) { return Bytes{static_cast<uint8_t>(reg << 3 | 4), 0x88}; }},
    {true, [](uint32_t reg) { return Bytes{static_cast<uint8_t>(0x40 | reg << 3 | 4), 0x24, 0x08}; }},
    {true, [](uint32_t reg) { return Bytes{static_cast<uint8_t>(reg << 3 | 4), 0xCD, 0x00, 0x10, 0x00, 0x00}; }},
    {true, [](uint32_t reg) { return Bytes{static_cast<uint8_t>(0x40 | reg << 3 | 4), 0x55, 0x7F}; }},
};

// The immediates and displacements the operand codes read.
void append_immediates(const Line& l, bool w, bool opsize, Bytes* out) {
  for (size_t i = 0; i + 1 < l.ops.size(); i += 3) {
    char letter = l.ops[i];
    char size = l.ops[i + 1];
    if (letter == 'J') {
      if (size == 'b') {
        out->push_back(0x10);
      } else {
        out->insert(out->end(), {0x00, 0x01, 0x00, 0x00});
      }
      continue;
    }
    if (letter != 'I' || size == '1') continue;
    switch (size) {
      case 'b': out->push_back(0x85); break;
      case 's': out->push_back(0xF0); break;
      case 'w': out->insert(out->end(), {0x34, 0x12}); break;
      case 'z':
        if (opsize && !w) {
          out->insert(out->end(), {0x01, 0x80});
        } else {
          out->insert(out->end(), {0x01, 0x00, 0x00, 0x80});
        }
        break;
      default:
        if (w) {
          out->insert(out->end(), {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11});
        } else if (opsize) {
          out->insert(out->end(), {0x34, 0x12});
        } else {
          out->insert(out->end(), {0x21, 0x43, 0x65, 0x87});
        }
        break;
    }
  }
}

Bytes opcode_bytes(const Line& l) {
  switch (l.map) {
    case 1: return {0x0F, static_cast<uint8_t>(l.opcode)};
    case 2: return {0x0F, 0x38, static_cast<uint8_t>(l.opcode)};
    case 3: return {0x0F, 0x3A, static_cast<uint8_t>(l.opcode)};
    default: return {static_cast<uint8_t>(l.opcode)};
  }
}

void emit(x64::X86Decoder* d, const Bytes& b) {
  x64::X86Insn insn{};
  x64::x86_decode(d, b.data(), b.size(), 0, nullptr, &insn);
  mem::Bytes text = x64::x86_insn_text(d);
  for (uint8_t x : b) std::printf("%02x", x);
  std::printf(" %llu %u %.*s\n", static_cast<unsigned long long>(insn.length), insn.bad, static_cast<int>(text.len),
              reinterpret_cast<const char*>(text.ptr));
}

// The forms a line takes: every ModRM form its codes allow, or none.
std::vector<Bytes> modrm_forms(const Line& l, uint32_t reg) {
  std::vector<Bytes> out;
  if (!l.modrm()) return {Bytes{}};
  for (const Form& f : kForms) {
    if (f.memory && (l.has('U') || l.has('K'))) continue;
    if (!f.memory && l.has('M')) continue;
    out.push_back(f.bytes(reg));
  }
  return out;
}

// Lines of instructions that exist only VEX-encoded (vcvtph2ps,
// vfmadd213ss/sd, vcvtps2ph): the decoder reads their legacy form too, which
// the processor does not know.
bool vex_only(const Line& l) {
  return l.prefix == 1 && ((l.map == 2 && (l.opcode == 0x13 || l.opcode == 0xA9)) || (l.map == 3 && l.opcode == 0x1D));
}

void legacy(x64::X86Decoder* d, const Line& l) {
  static const uint8_t kMandatory[] = {0, 0x66, 0xF3, 0xF2};
  if (vex_only(l)) return;
  // F3 REX 90 is xchg with an ignored F3, not pause; the decoder knows
  // pause only without REX.
  bool pause = l.prefix == 2 && l.map == 0 && l.opcode == 0x90;
  // General sizes that the 66 prefix changes (not on vector lines, where an
  // untaken 66 selects another instruction, nor on branches).
  bool sized = !l.sse() && !l.has('J') && l.prefix == 0 &&
               (l.has_size('v') || l.has_size('z') || l.has_size('s') || l.has_size('A') || l.has('Z'));
  bool string = l.map == 0 && l.opcode >= 0xA4 && l.opcode <= 0xAF && l.opcode != 0xA8 && l.opcode != 0xA9;
  const uint8_t rexes[] = {0, 0x41, 0x42, 0x4C, 0x48};
  for (int opsize = 0; opsize <= (sized ? 1 : 0); opsize++) {
    for (int rep = 0; rep <= (string ? 1 : 0); rep++) {
      for (uint8_t rex : rexes) {
        if (pause && rex != 0) continue;
        for (const Bytes& m : modrm_forms(l, l.reg)) {
          Bytes b;
          if (opsize) b.push_back(0x66);
          if (rep) b.push_back(0xF3);
          if (l.prefix != 0) b.push_back(kMandatory[l.prefix]);
          if (rex != 0) b.push_back(rex);
          Bytes op = opcode_bytes(l);
          b.insert(b.end(), op.begin(), op.end());
          b.insert(b.end(), m.begin(), m.end());
          append_immediates(l, (rex & 8) != 0, opsize != 0, &b);
          emit(d, b);
        }
      }
    }
  }
}

// 0 vvvv unused, 1 vvvv a source, 2 vvvv the destination.
uint32_t vvvv_role(const Line& l, bool memory) {
  if (l.map == 1 && l.prefix == 1 && l.opcode >= 0x71 && l.opcode <= 0x73) return 2;
  if (l.map == 1 && (l.opcode == 0x10 || l.opcode == 0x11) && (l.prefix == 2 || l.prefix == 3)) return memory ? 0 : 1;
  return x64::takes_vex_source(l.prefix, l.map, l.opcode) ? 1 : 0;
}

void vex(x64::X86Decoder* d, const Line& l) {
  if (!l.sse() || l.map == 0) return;
  for (uint32_t vl = 0; vl <= 1; vl++) {
    if (vl == 1 && x64::is_movd_movq_form(l.prefix, l.map, l.opcode)) continue;
    for (uint32_t w = 0; w <= 1; w++) {
      // vcvtph2ps and vcvtps2ph exist with VEX.W 0 only.
      if (w == 1 && l.prefix == 1 && ((l.map == 2 && l.opcode == 0x13) || (l.map == 3 && l.opcode == 0x1D))) continue;
      // R and B set, or clear.
      for (uint32_t high = 0; high <= 1; high++) {
        for (const Bytes& m : modrm_forms(l, l.reg)) {
          bool memory = (m[0] >> 6) != 3;
          uint32_t role = vvvv_role(l, memory);
          uint32_t vvvv = role == 0 ? 0 : role == 1 ? 2 : 11;
          uint8_t tail = static_cast<uint8_t>(w << 7 | (~vvvv & 15) << 3 | vl << 2 | l.prefix);
          uint8_t r = high ? 0 : 0x80;
          uint8_t b_bit = high ? 0 : 0x20;
          Bytes b;
          if (l.map == 1 && w == 0 && high == 0) {
            b = {0xC5, static_cast<uint8_t>(r | (tail & 0x7F))};
          } else {
            b = {0xC4, static_cast<uint8_t>(r | 0x40 | b_bit | l.map), tail};
          }
          b.push_back(static_cast<uint8_t>(l.opcode));
          b.insert(b.end(), m.begin(), m.end());
          append_immediates(l, w != 0, l.prefix == 1, &b);
          emit(d, b);
        }
      }
    }
  }
}

}  // namespace

int main() {
  x64::X86Decoder d{};
  if (!x64::x86_opcodes_init(&d)) return 2;
  mem::Bytes table = mem::buffer_bytes(&d.opcode_text);
  mem::U32s index = mem::buffer_u32s(&d.index);
  for (uint32_t slot = 0; slot < x64::kOpcodeSlots; slot++) {
    x64::OpcodeEntry e = index.ptr[slot];
    if (e == x64::kNoOpcode) continue;
    Line l{slot / 8192, slot / 2048 % 4, slot / 8 % 256, slot % 8, ""};
    uint64_t line = (e & x64::kOpcodeLineMask) - 1;
    uint64_t field_end = x64::x86_field_end(table, line);
    uint64_t list_end = x64::x86_field_end(table, field_end + 1);
    if (list_end < table.len && table.ptr[list_end] == ' ') {
      uint64_t ops_end = x64::x86_field_end(table, list_end + 1);
      l.ops.assign(reinterpret_cast<const char*>(table.ptr + list_end + 1), ops_end - list_end - 1);
    }
    // A line without ModRM fills all eight reg slots with one encoding.
    if (!l.modrm() && l.reg != 0) continue;
    // ModRM.reg 6 of the shift group, a second shl, is undocumented; LLVM
    // does not decode it.
    if (l.map == 0 && l.reg == 6 && (l.opcode == 0xC0 || l.opcode == 0xC1 || (l.opcode >= 0xD0 && l.opcode <= 0xD3))) {
      continue;
    }
    legacy(&d, l);
    vex(&d, l);
  }
  x64::x86_opcodes_free(&d);
  return 0;
}
