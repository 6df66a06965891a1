// The general-register encoders of the optimising generator. Exact bytes for
// the forms whose choice matters (the shortest immediate, the REX byte that
// makes sil addressable, the zero disp8 of r13, the SIB byte of r12), and
// every register, base, index and scale combination decoded by llvm-mc and
// compared with the instruction it is meant to be: a wrong REX bit or ModRM
// field names another register, which the decoded text shows.
#include "x64/intervals.h"
#include "x64/o1_emit.h"
#include "x64/o1_float.h"
#include "x64/sse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace x64_o1_emit_test {
namespace {

using check::FnCtx;
using check::ValueClass;
using namespace x64;

// Holds one function context with just enough set up to emit code. The context keeps a raw pointer
// to the compile state, and `st` is declared first so that it is destroyed after `c`. The
// unique_ptr members also make the type non-copyable, so the two buffers are released once.
struct Emitter {
  std::unique_ptr<sema::CompileState> st = std::make_unique<sema::CompileState>();
  std::unique_ptr<FnCtx> c = std::make_unique<FnCtx>();
  // Checks with EXPECT rather than ASSERT, because a fatal gtest assertion returns from its
  // function with a void value, which a constructor does not allow. A failed buffer setup is
  // therefore reported, but the test goes on.
  Emitter() {
    c->st = st.get();
    EXPECT_TRUE(mem::buffer_init(&c->code, 1, check::kCtxFirstCode));
    EXPECT_TRUE(mem::buffer_init<CodeReloc>(&c->relocs, check::kCtxFirstRelocs));
  }
  ~Emitter() {
    mem::buffer_release(&c->code);
    mem::buffer_release(&c->relocs);
  }
  // Copies the first `length` bytes of the code region, so the result stays valid after the
  // emitter releases its buffer or rewinds it for another case.
  std::vector<uint8_t> bytes() const {
    return std::vector<uint8_t>(c->code.region.base, c->code.region.base + c->code.length);
  }
};

// Each call gets a fresh Emitter, so the code starts at offset 0 and nothing from an earlier case
// can leak into the bytes. The returned vector is a copy and outlives `e`.
std::vector<uint8_t> emit(const std::function<void(FnCtx*)>& f) {
  Emitter e;
  f(e.c.get());
  return e.bytes();
}

TEST(O1Emit, ChosenFormsHaveTheirExactBytes) {
  struct Row {
    const char* what;
    std::function<void(FnCtx*)> f;
    std::vector<uint8_t> bytes;
  };
  // Three rules explain most of the rows. Register number 6 as a byte operand means dh without a
  // REX byte and sil with one, hence the bare 0x40. An r/m field of 100 announces a SIB byte, so
  // [r12] needs 0x24 after its ModRM. A base field of 101 with mod 00 means a disp32 without that
  // base, so r13 takes mod 01 and a zero byte. Displacements are little-endian: -0x186d8 is
  // 0xFFFE7928, written 28 79 FE FF.
  const Row rows[] = {
      {"mov rbx, rbx is left out", [](FnCtx* c) { x64_mov_reg(c, kRbx, kRbx); }, {}},
      {"mov eax, eax for u32 is kept", [](FnCtx* c) { x64_extend_class(c, check::kClassU32, kRax, kRax); },
       {0x89, 0xC0}},
      {"movzx eax, sil needs a REX byte",
       [](FnCtx* c) { x64_extend_class(c, check::kClassU8, kRax, kRsi); }, {0x40, 0x0F, 0xB6, 0xC6}},
      {"movzx eax, cl has none", [](FnCtx* c) { x64_extend_class(c, check::kClassU8, kRax, kRcx); },
       {0x0F, 0xB6, 0xC1}},
      {"u8 load from [r12] takes a SIB byte",
       [](FnCtx* c) { x64_load_class(c, check::kClassU8, kRax, Address{kR12, kNoIndex, 0, 0}); },
       {0x41, 0x0F, 0xB6, 0x04, 0x24}},
      {"u8 load from [r13] takes a zero disp8",
       [](FnCtx* c) { x64_load_class(c, check::kClassU8, kRax, Address{kR13, kNoIndex, 0, 0}); },
       {0x41, 0x0F, 0xB6, 0x45, 0x00}},
      {"0xFFFFFFFF into r9 is a zero-extending mov r32",
       [](FnCtx* c) { x64_load_imm(c, kR9, 0xFFFFFFFFu); }, {0x41, 0xB9, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"0x100000000 into r9 takes the ten-byte form", [](FnCtx* c) { x64_load_imm(c, kR9, 0x100000000u); },
       {0x49, 0xB9, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"all ones takes the ten-byte form", [](FnCtx* c) { x64_load_imm(c, kRax, ~0ull); },
       {0x48, 0xB8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"zero is xor r32, r32", [](FnCtx* c) { x64_load_imm(c, kR9, 0); }, {0x45, 0x31, 0xC9}},
      {"a byte store of sil forces the REX byte",
       [](FnCtx* c) { x64_store_class(c, check::kClassU8, Address{kRax, kNoIndex, 0, 0}, kRsi); },
       {0x40, 0x88, 0x30}},
      {"the word prefix comes before the REX byte",
       [](FnCtx* c) { x64_store_class(c, check::kClassI16, Address{kR8, kNoIndex, 0, 0}, kR9); },
       {0x66, 0x45, 0x89, 0x08}},
      {"a save below rbp uses a disp8", [](FnCtx* c) { x64_store_qword(c, kRbp, -8, kRbx); },
       {0x48, 0x89, 0x5D, 0xF8}},
      {"r12 saved at rbp-16", [](FnCtx* c) { x64_store_qword(c, kRbp, -16, kR12); }, {0x4C, 0x89, 0x65, 0xF0}},
      {"element size 8 is one lea", [](FnCtx* c) { x64_scaled_add(c, kRdx, kRax, kRcx, 8); },
       {0x48, 0x8D, 0x14, 0xC8}},
      {"element size 12 is imul and add", [](FnCtx* c) { x64_scaled_add(c, kRdx, kRax, kRcx, 12); },
       {0x48, 0x69, 0xD1, 0x0C, 0, 0, 0, 0x48, 0x01, 0xC2}},
      {"an r13 base with an index takes a zero disp8", [](FnCtx* c) { x64_lea_scaled(c, kRax, kR13, kRcx, 0); },
       {0x49, 0x8D, 0x44, 0x0D, 0x00}},
      {"a byte store of 1 into a frame array",
       [](FnCtx* c) { x64_store_imm_class(c, check::kClassU8, Address{kRbp, kR9, 0, -0x186d8}, 1); },
       {0x42, 0xC6, 0x84, 0x0D, 0x28, 0x79, 0xFE, 0xFF, 0x01}},
      {"a word store of all ones is an imm32 that sign-extends",
       [](FnCtx* c) { x64_store_imm_class(c, check::kClassWord, Address{kRbp, kNoIndex, 0, -120}, ~0ull); },
       {0x48, 0xC7, 0x45, 0x88, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"the sieve's test of a flag is a byte compare in memory",
       [](FnCtx* c) { x64_cmp_imm_class(c, check::kClassU8, Address{kRbp, kR13, 0, -0x186d8}, 0); },
       {0x42, 0x80, 0xBC, 0x2D, 0x28, 0x79, 0xFE, 0xFF, 0x00}},
      {"a u16 compare takes its immediate whole in two bytes after 66 and REX",
       [](FnCtx* c) { x64_cmp_imm_class(c, check::kClassU16, Address{kR8, kNoIndex, 0, 0}, 60000); },
       {0x66, 0x41, 0x81, 0x38, 0x60, 0xEA}},
      {"a u16 store puts the word prefix before REX and takes two immediate bytes",
       [](FnCtx* c) { x64_store_imm_class(c, check::kClassU16, Address{kR8, kNoIndex, 0, 0}, 0x12345); },
       {0x66, 0x41, 0xC7, 0x00, 0x45, 0x23}},
  };
  // Every row goes through its own emitter, and a mismatch prints the row's description, so one
  // failing form does not hide the others.
  for (const Row& r : rows) EXPECT_EQ(emit(r.f), r.bytes) << r.what;
}

// A narrow store takes the constant's low bytes; a whole word only a value
// that an imm32 sign-extends to; a pair or a memory value never.
TEST(O1Emit, StoredConstantsFitTheImmediateOfTheirWidth) {
  struct Row {
    ValueClass cls;
    uint64_t value;
    bool fits;
  };
  // The word rows sit on the two edges of sign extension. 0x80000000 has bit 31 set, so as an
  // imm32 it would be stored as 0xFFFFFFFF80000000. 0xFFFFFFFF7FFFFFFF has bit 31 clear and would
  // lose its upper ones. 0x1FF fits a u8 because only its low byte, 0xFF, is written.
  const Row rows[] = {
      {check::kClassU8, 0x1FF, true},
      {check::kClassI16, ~0ull, true},
      {check::kClassU32, 0xFFFFFFFF, true},
      {check::kClassWord, 0x7FFFFFFF, true},
      {check::kClassWord, 0x80000000, false},
      {check::kClassWord, 0xFFFFFFFF80000000, true},
      {check::kClassWord, 0xFFFFFFFF7FFFFFFF, false},
      {check::kClassPair, 0, false},
      {check::kClassMemory, 0, false},
  };
  for (const Row& r : rows) {
    // The class is cast to int so that a failure prints it as a number beside the value.
    EXPECT_EQ(x64_store_imm_fits(r.cls, r.value), r.fits) << static_cast<int>(r.cls) << " " << r.value;
  }
}

TEST(O1Emit, RodataRecomputationIsRipRelativeWithItsRelocation) {
  // Three IR values are rebuilt in turn into the same buffer. The order matters for the expected
  // offsets: the rodata address comes first, so its lea starts at offset 0.
  Emitter e;
  check::IrFunc f{};
  ASSERT_TRUE(check::ir_func_init(&f));
  check::ir_func_reset(&f);
  check::IrIndex p = check::ir_push_op0(&f, check::IrOpcode::Rodata, 0, 5, 0x40);
  // The last two arguments are the high and low halves of the constant: 1 and 2 give 0x100000002,
  // which shows in the expected bytes as 2, 0, 0, 0, 1, 0, 0, 0.
  check::IrIndex k = check::ir_push_op0(&f, check::IrOpcode::Const, 0, 1, 2);
  check::IrIndex none = check::ir_push_op1(&f, check::IrOpcode::Norm, 0, 0, k, 0);
  // x64_emit_remat receives only an index, so the context must point at the function that holds
  // the value before the first call.
  e.c->ir = &f;
  x64_emit_remat(e.c.get(), p, kR12);
  x64_emit_remat(e.c.get(), k, kRcx);
  // A Norm value adds no bytes here: the expected 17 are the 7 of the lea and the 10 of the
  // constant load.
  x64_emit_remat(e.c.get(), none, kRcx);
  EXPECT_EQ(e.bytes(), (std::vector<uint8_t>{0x4C, 0x8D, 0x25, 0, 0, 0, 0, 0x48, 0xB9, 2, 0, 0, 0, 1, 0, 0, 0}));
  auto relocs = mem::items<CodeReloc>(e.c->relocs);
  // Fatal, because the checks that follow read element 0. A single entry also shows that the
  // constant and the Norm recorded no relocation.
  ASSERT_EQ(relocs.len, 1u);
  EXPECT_EQ(relocs[0].kind, static_cast<uint32_t>(CodeRelocKind::Rodata));
  // The four-byte displacement follows REX, opcode and ModRM, so the relocation points at byte 3
  // and the field itself is left zero. The target is the 0x40 given to the Rodata value.
  EXPECT_EQ(relocs[0].offset, 3u);
  EXPECT_EQ(relocs[0].target, 0x40u);
  check::ir_func_free(&f);
}

// ---------------------------------------------------------------------------
// Decoded by llvm-mc.

const char* const kNames64[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                  "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
const char* const kNames32[16] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi",
                                  "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d"};
const char* const kNames16[16] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di",
                                  "r8w", "r9w", "r10w", "r11w", "r12w", "r13w", "r14w", "r15w"};
// Entries 4 to 7 are the names that hold under a REX byte. If an encoder left that byte out, the
// decoder would print ah, ch, dh or bh and the comparison would fail.
const char* const kNames8[16] = {"al", "cl", "dl", "bl", "spl", "bpl", "sil", "dil",
                                 "r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b"};

// Spells an address the way llvm-mc prints it in Intel syntax, so the texts can be compared as
// strings. The scale is a power-of-two exponent: base rax, index rcx, scale 2 and displacement -24
// give "[rax + 4*rcx - 24]". A zero displacement is not printed, even where the encoding must
// carry a zero disp8.
std::string memory(const Address& a) {
  std::string s = "[" + std::string(kNames64[a.base]);
  if (a.index != kNoIndex) s += " + " + (a.scale == 0 ? "" : std::to_string(1 << a.scale) + "*") + kNames64[a.index];
  if (a.disp > 0) s += " + " + std::to_string(a.disp);
  // Widened to 64 bits before the negation, because the lowest int32_t has no positive counterpart
  // in 32 bits.
  if (a.disp < 0) s += " - " + std::to_string(-static_cast<int64_t>(a.disp));
  return s + "]";
}

// Pairs the text an instruction should decode to with the bytes the encoder produced. Where a case
// makes several instructions, their texts are joined with " | ", as disassemble joins them.
struct Case {
  std::string intended;
  std::vector<uint8_t> bytes;
};

// The command goes through the shell, which the redirections in the callers depend on. Only a zero
// status counts as success.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Cuts a trailing # comment and turns each run of blanks or tabs into one space, so a tab between
// mnemonic and operands does not matter. A line without a # is kept whole, because find then
// returns npos and substr takes everything.
std::string normalise(const std::string& line) {
  std::string text = line.substr(0, line.find('#'));
  std::istringstream words(text);
  std::string word, out;
  while (words >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// One text per case, int3 separating them, so a case of two instructions
// or of a partial one shows as such instead of shifting its neighbours.
std::vector<std::string> disassemble(const std::vector<Case>& cases, std::string* failure) {
  // Both files live in a directory owned by this local object, so the output has to be read before
  // the function returns.
  test_support::TempDir dir("zarn_o1_mc_");
  if (!dir.ok()) {
    *failure = "no temporary directory";
    return {};
  }
  std::string in;
  // Each byte becomes five characters such as "0x4c " plus the terminating zero, which fits in
  // eight.
  char hex[8];
  for (const Case& k : cases) {
    for (uint8_t b : k.bytes) {
      std::snprintf(hex, sizeof hex, "0x%02x ", b);
      in += hex;
    }
    in += "0xcc\n";
  }
  std::string in_path = dir.write("cases.txt", in);
  std::string out_path = dir.file("out.txt");
  // Variant 1 selects Intel syntax, which the intended texts are written in. Diagnostics are
  // discarded, so bytes that do not decode show up only as a text that differs or as a wrong group
  // count.
  if (!run("llvm-mc --disassemble -triple=x86_64 --output-asm-variant=1 < " + in_path + " > " + out_path +
           " 2>/dev/null")) {
    *failure = "llvm-mc failed";
    return {};
  }
  // One slot per case, at the same index as the case. A case that decodes to nothing keeps an
  // empty string and so fails its comparison.
  std::vector<std::string> texts(cases.size());
  std::istringstream out(read_file(out_path));
  std::string line;
  // Counts the separators passed so far, which is also the index of the case whose text is being
  // gathered.
  size_t k = 0;
  while (std::getline(out, line)) {
    std::string t = normalise(line);
    // Blank lines and assembler directives such as .text belong to no case.
    if (t.empty() || t[0] == '.') continue;
    // The separator is recognised by its text alone, so no case may itself contain an int3.
    if (t == "int3") {
      k++;
      continue;
    }
    // Text after the last separator has no slot in the vector.
    if (k >= cases.size()) break;
    texts[k] += texts[k].empty() ? t : " | " + t;
  }
  // With a different number of separators the texts no longer line up with the cases. They are
  // still returned, so a caller must look at `failure` before using them; the earlier error
  // returns give an empty vector.
  if (k != cases.size()) *failure = "llvm-mc printed " + std::to_string(k) + " groups";
  return texts;
}

// Relies on the exit status of the shell's `command -v`, with its output discarded, so the
// decoding test can be skipped where the tool is absent.
bool have_llvm_mc() { return run("command -v llvm-mc > /dev/null 2>&1"); }

// Runs the encoder at once and stores only its bytes; the callable is not kept after the call.
void add(std::vector<Case>* out, std::string intended, const std::function<void(FnCtx*)>& f) {
  out->push_back(Case{std::move(intended), emit(f)});
}

// Bases with every low-bit pattern that needs care (rsp and r12 take a SIB
// byte, rbp and r13 a displacement), displacements at the disp8 edges.
const Reg kBases[] = {kRax, kRcx, kRbx, kRsp, kRbp, kRsi, kRdi, kR8, kR9, kR11, kR12, kR13, kR15};
// 127 and -128 are the last values a disp8 can hold, while 128 and -129 need four bytes. The bytes
// of 0x12345678 all differ, so a wrong byte order would show in the decoded number.
const int32_t kDisps[] = {0, 8, -128, 127, 128, -129, 0x12345678};
// rsp cannot be an index.
const Reg kIndexes[] = {kRax, kRcx, kRbp, kRdi, kR8, kR12, kR13, kR15};

// Builds the whole table in memory, each entry with its text written independently of the encoder.
// Everything is then decoded by one llvm-mc run instead of one process per instruction.
std::vector<Case> all_cases() {
  std::vector<Case> v;
  for (Reg d = 0; d < 16; d++) {
    for (Reg s = 0; s < 16; s++) {
      // A move of a register to itself emits nothing and would decode to an empty text. The u32
      // extension below keeps the equal pair, because mov eax, eax still clears the upper half.
      if (d != s) add(&v, std::string("mov ") + kNames64[d] + ", " + kNames64[s], [=](FnCtx* c) { x64_mov_reg(c, d, s); });
      // Unsigned classes name a 32-bit destination, since writing it already zeroes the upper 32
      // bits. Signed classes need the 64-bit destination to carry the sign all the way up.
      add(&v, std::string("movzx ") + kNames32[d] + ", " + kNames8[s],
          [=](FnCtx* c) { x64_extend_class(c, check::kClassU8, d, s); });
      add(&v, std::string("movsx ") + kNames64[d] + ", " + kNames8[s],
          [=](FnCtx* c) { x64_extend_class(c, check::kClassI8, d, s); });
      add(&v, std::string("movzx ") + kNames32[d] + ", " + kNames16[s],
          [=](FnCtx* c) { x64_extend_class(c, check::kClassU16, d, s); });
      add(&v, std::string("movsx ") + kNames64[d] + ", " + kNames16[s],
          [=](FnCtx* c) { x64_extend_class(c, check::kClassI16, d, s); });
      add(&v, std::string("mov ") + kNames32[d] + ", " + kNames32[s],
          [=](FnCtx* c) { x64_extend_class(c, check::kClassU32, d, s); });
      add(&v, std::string("movsxd ") + kNames64[d] + ", " + kNames32[s],
          [=](FnCtx* c) { x64_extend_class(c, check::kClassI32, d, s); });
      add(&v, std::string("add ") + kNames64[d] + ", " + kNames64[s], [=](FnCtx* c) { x64_emit_rr64(c, 0x01, d, s); });
      // Opcode 0x0FAF has its destination in the ModRM reg field, while the add above, 0x01, has
      // it in the r/m field. Both calls still pass `d` first, so the two helpers place their first
      // register differently, and swapping one for the other would exchange the operands.
      add(&v, std::string("imul ") + kNames32[d] + ", " + kNames32[s],
          [=](FnCtx* c) { x64_emit_rr(c, 0, 0x0FAF, d, s); });
      // Twelve is no SIB scale (1, 2, 4 or 8), so the index is multiplied first and the base added
      // afterwards. The text of the second instruction is appended to the case just below.
      add(&v, std::string("imul ") + kNames64[d] + ", " + kNames64[s] + ", 12",
          [=](FnCtx* c) { x64_scaled_add(c, d, kRax, s, 12); });
      v.back().intended += std::string(" | add ") + kNames64[d] + ", rax";
    }
    // One value per form and its edges: 0 becomes xor, 1 and 0xFFFFFFFF fit a mov to the 32-bit
    // register, and 0x100000000 is the first that needs movabs.
    for (uint64_t value : {0ull, 1ull, 0xFFFFFFFFull, 0x100000000ull}) {
      std::string text = value == 0             ? std::string("xor ") + kNames32[d] + ", " + kNames32[d]
                         : value <= 0xFFFFFFFFu ? std::string("mov ") + kNames32[d] + ", " + std::to_string(value)
                                                : std::string("movabs ") + kNames64[d] + ", " + std::to_string(value);
      add(&v, text, [=](FnCtx* c) { x64_load_imm(c, d, value); });
    }
    // The digit is the opcode extension held in the ModRM reg field, so a wrong one selects
    // another operation rather than another register. The argument before it picks the operand
    // size: 1 for 64 bits, 0 for 32.
    for (uint32_t digit : {2u, 3u, 6u, 7u}) {
      const char* op = digit == 2 ? "not" : digit == 3 ? "neg" : digit == 6 ? "div" : "idiv";
      add(&v, std::string(op) + " " + kNames64[d], [=](FnCtx* c) { x64_group3(c, 1, digit, d); });
      add(&v, std::string(op) + " " + kNames32[d], [=](FnCtx* c) { x64_group3(c, 0, digit, d); });
    }
    // Plain base-and-displacement forms, run for all sixteen data registers so that the REX bit of
    // the register field meets the REX bit of each base.
    for (Reg b : kBases) {
      for (int32_t disp : kDisps) {
        Address a{b, kNoIndex, 0, disp};
        std::string m = memory(a);
        add(&v, std::string("mov ") + kNames64[d] + ", qword ptr " + m, [=](FnCtx* c) { x64_load_qword(c, d, b, disp); });
        add(&v, "mov qword ptr " + m + ", " + kNames64[d], [=](FnCtx* c) { x64_store_qword(c, b, disp, d); });
        add(&v, std::string("lea ") + kNames64[d] + ", " + m, [=](FnCtx* c) { x64_lea(c, d, b, disp); });
      }
      // The register field is covered above; with an index, a few registers
      // (sil and dil among them for the byte stores) keep the table small.
      if (d != kRax && d != kRsi && d != kRdi && d != kR9 && d != kR15) continue;
      for (Reg i : kIndexes) {
        for (uint32_t scale = 0; scale < 4; scale++) {
          // Scale 0 goes with no displacement, so rbp and r13 as bases must still produce their
          // zero disp8 beside an index. The other scales use -24, which fits a disp8.
          Address a{b, i, scale, scale == 0 ? 0 : -24};
          std::string m = memory(a);
          struct ClassText {
            ValueClass cls;
            std::string load;
            std::string store;
          };
          // The signed narrow classes have no store text: a store writes just the low bytes, so
          // the unsigned class of the same width covers it. The To32 classes extend to the 32-bit
          // register name, unlike I8 and I16, which extend to 64 bits.
          const ClassText rows[] = {
              {check::kClassU8, std::string("movzx ") + kNames32[d] + ", byte ptr " + m,
               "mov byte ptr " + m + ", " + kNames8[d]},
              {check::kClassI8, std::string("movsx ") + kNames64[d] + ", byte ptr " + m, ""},
              {check::kClassU16, std::string("movzx ") + kNames32[d] + ", word ptr " + m,
               "mov word ptr " + m + ", " + kNames16[d]},
              {check::kClassI16, std::string("movsx ") + kNames64[d] + ", word ptr " + m, ""},
              {check::kClassU32, std::string("mov ") + kNames32[d] + ", dword ptr " + m,
               "mov dword ptr " + m + ", " + kNames32[d]},
              {check::kClassI32, std::string("movsxd ") + kNames64[d] + ", dword ptr " + m, ""},
              {check::kClassWord, std::string("mov ") + kNames64[d] + ", qword ptr " + m,
               "mov qword ptr " + m + ", " + kNames64[d]},
              {check::kClassI8To32, std::string("movsx ") + kNames32[d] + ", byte ptr " + m, ""},
              {check::kClassI16To32, std::string("movsx ") + kNames32[d] + ", word ptr " + m, ""},
          };
          for (const ClassText& row : rows) {
            ValueClass cls = row.cls;
            add(&v, row.load, [=](FnCtx* c) { x64_load_class(c, cls, d, a); });
            if (!row.store.empty()) add(&v, row.store, [=](FnCtx* c) { x64_store_class(c, cls, a, d); });
          }
        }
      }
    }
  }
  // Immediate stores in each width and the element lea, on every base and
  // displacement, without an index and with a low and a high one.
  const Reg kStoreIndexes[] = {kNoIndex, kRcx, kR13};
  for (Reg b : kBases) {
    for (int32_t disp : kDisps) {
      for (Reg i : kStoreIndexes) {
        // Scale 2 means an index times four. Without an index the scale is kept at 0.
        Address a{b, i, i == kNoIndex ? 0u : 2u, disp};
        std::string m = memory(a);
        // 0x17F is wider than a byte on purpose: only 0x7F, which is 127, may reach the
        // instruction.
        add(&v, "mov byte ptr " + m + ", 127",
            [=](FnCtx* c) { x64_store_imm_class(c, check::kClassU8, a, 0x17F); });
        add(&v, "mov word ptr " + m + ", 4660",
            [=](FnCtx* c) { x64_store_imm_class(c, check::kClassI16, a, 0x1234); });
        add(&v, "mov dword ptr " + m + ", 305419896",
            [=](FnCtx* c) { x64_store_imm_class(c, check::kClassU32, a, 0x12345678); });
        // ~1ull is -2, which a sign-extended imm32 can express, so a full word is stored without
        // going through a register.
        add(&v, "mov qword ptr " + m + ", -2", [=](FnCtx* c) { x64_store_imm_class(c, check::kClassWord, a, ~1ull); });
        // Compares with an immediate: the byte form, then imm8 and full
        // immediates in each wider width.
        add(&v, "cmp byte ptr " + m + ", 127", [=](FnCtx* c) { x64_cmp_imm_class(c, check::kClassU8, a, 0x7F); });
        // -5 fits a sign-extended imm8, while the 0x1234 of the next case needs both immediate
        // bytes after the word prefix. A wrong immediate length would leave bytes over or take in
        // the following ones.
        add(&v, "cmp word ptr " + m + ", -5", [=](FnCtx* c) { x64_cmp_imm_class(c, check::kClassI16, a, -5); });
        add(&v, "cmp word ptr " + m + ", 4660", [=](FnCtx* c) { x64_cmp_imm_class(c, check::kClassU16, a, 0x1234); });
        add(&v, "cmp dword ptr " + m + ", 7", [=](FnCtx* c) { x64_cmp_imm_class(c, check::kClassU32, a, 7); });
        add(&v, "cmp dword ptr " + m + ", 74565",
            [=](FnCtx* c) { x64_cmp_imm_class(c, check::kClassI32, a, 0x12345); });
        add(&v, "cmp qword ptr " + m + ", -2", [=](FnCtx* c) { x64_cmp_imm_class(c, check::kClassWord, a, -2); });
        add(&v, "cmp qword ptr " + m + ", -74565",
            [=](FnCtx* c) { x64_cmp_imm_class(c, check::kClassWord, a, -0x12345); });
        // The scaled lea needs an index register to multiply, so the cases below do not apply
        // without one.
        if (i == kNoIndex) continue;
        // Element size 8 is the SIB scale 3, so a single lea does the whole sum.
        add(&v, "lea r9, " + memory(Address{b, i, 3, disp}), [=](FnCtx* c) { x64_scaled_lea(c, kR9, b, i, 8, disp); });
        // The imul of the next form writes r9 before the lea reads the base, so a base of r9 would
        // already be lost.
        if (b == kR9) continue;
        add(&v, std::string("imul r9, ") + kNames64[i] + ", 12 | lea r9, " + memory(Address{b, kR9, 0, disp}),
            [=](FnCtx* c) { x64_scaled_lea(c, kR9, b, i, 12, disp); });
      }
    }
  }
  return v;
}

TEST(O1Emit, EveryRegisterAndAddressFormDecodesAsIntended) {
  if (!have_llvm_mc()) GTEST_SKIP() << "llvm-mc is not installed (Debian package llvm); the encoders are not decoded";
  std::vector<Case> cases = all_cases();
  std::string failure;
  std::vector<std::string> texts = disassemble(cases, &failure);
  // Must come before the loop: when the tool fails, `texts` is empty and indexing it would run
  // past the end.
  ASSERT_EQ(failure, "");
  uint32_t failures = 0;
  for (size_t i = 0; i < cases.size(); i++) {
    EXPECT_EQ(texts[i], cases[i].intended);
    // Stops at the 41st mismatch, since one wrong bit in a shared encoder can fail a large share
    // of the table.
    if (texts[i] != cases[i].intended && ++failures > 40) FAIL() << "more than 40 failures";
  }
}

// The legacy float forms the -O1 generator builds as packed words carry the
// encoder's bytes, for every prefix, REX.W, register pair, base register
// and displacement size.
TEST(O1Emit, PackedFloatFormsAreTheEncodersBytes) {
  // 0x00 stands for no prefix byte at all; pp_of_prefix_byte turns each entry into the form the
  // reference encoder takes.
  const uint8_t prefixes[] = {0x00, 0x66, 0xF2, 0xF3};
  const uint32_t opcodes[] = {kOp0F | 0x10, kOp0F | 0x11, kOp0F | 0x2A, kOp0F | 0x2C, kOp0F | 0x2E,
                              kOp0F | 0x51, kOp0F | 0x58, kOp0F | 0x6E, kOp0F | 0x7E};
  const int32_t disps[] = {0, 1, -128, 127, 128, -129, 0x12345678};
  Emitter e;
  // Only the context pointer is filled in; the rest of the generator state stays
  // value-initialised, and the forms under test write their bytes through `g.c`.
  O1 g{};
  g.c = e.c.get();
  uint32_t mismatches = 0;
  for (uint8_t prefix : prefixes) {
    for (uint32_t opcode : opcodes) {
      for (Reg reg = 0; reg < 16; reg++) {
        for (Reg rm = 0; rm < 16; rm++) {
          for (uint32_t w = 0; w < 2; w++) {
            // Rewinding the length reuses one buffer instead of building an emitter for each of
            // the 82944 combinations: 4 prefixes, 9 opcodes and 16 registers, each with 32
            // register forms and 112 memory forms.
            e.c->code.length = 0;
            xmm_emit_rr(&g, prefix, w, opcode, reg, rm);
            std::vector<uint8_t> got = e.bytes();
            uint8_t out[64];
            uint64_t n = encode_sse_rr(false, pp_of_prefix_byte(prefix), w, opcode, reg, rm, out, 0);
            // The count goes up only when the bytes differ, because && evaluates it second. The
            // first ten mismatches of the whole test are described, and later ones are just
            // counted.
            if (got != std::vector<uint8_t>(out, out + n) && ++mismatches <= 10) {
              // The prefix is converted to int because a uint8_t would be streamed as a character.
              ADD_FAILURE() << "rr prefix " << int{prefix} << " opcode " << opcode << " reg " << reg << " rm " << rm
                            << " w " << w;
            }
          }
        }
        for (int32_t disp : disps) {
          // All sixteen bases are used, so rsp and r12 with their SIB byte, and rbp and r13 with
          // displacement 0, are compared as well.
          for (Reg base = 0; base < 16; base++) {
            e.c->code.length = 0;
            xmm_emit_rm(&g, prefix, opcode, reg, base, disp);
            std::vector<uint8_t> got = e.bytes();
            uint8_t out[64];
            // xmm_emit_rm takes no W argument, so the reference is encoded with W as 0; both
            // values of W are covered by the register form above.
            uint64_t n = encode_sse_rm(false, pp_of_prefix_byte(prefix), 0, opcode, reg, base, disp, false, out, 0);
            if (got != std::vector<uint8_t>(out, out + n) && ++mismatches <= 10) {
              ADD_FAILURE() << "rm prefix " << int{prefix} << " opcode " << opcode << " reg " << reg << " base "
                            << base << " disp " << disp;
            }
          }
        }
      }
    }
  }
  // Fails the test on the full count, including the mismatches beyond the ten that were printed.
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace x64_o1_emit_test
