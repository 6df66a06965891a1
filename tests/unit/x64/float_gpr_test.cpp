// The general-register float sequences against their worked byte forms, and
// the sequences the emitter must refuse.
#include "x64/float_gpr.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <memory>
#include <vector>

#include "check/ir.h"
#include "sema/compile_state.h"

namespace x64_float_gpr_test {
namespace {

using namespace x64;
using check::FloatOp;

// The format numbers serve twice: as the format argument, and for Cvt also as imm, where they name
// the target format.
constexpr uint32_t kF16 = 0, kF32 = 1, kF64 = 2;
constexpr uint32_t kPlus = 56, kLt = 66, kEqEq = 69, kBangEq = 70;
constexpr uint32_t kI32 = 6, kI64 = 7, kU64 = 8, kUsz = 9;

// The meaning of imm follows the kind: an operator for Arith and Cmp, an integer type for ToInt
// and FromInt, the target format for Cvt, and 0 where nothing is needed. A refusal returns length
// 0 and so becomes an empty vector, which is what the refused rows expect. The longest sequence
// expected below is 52 bytes, so it fits the 64-byte buffer.
std::vector<uint8_t> seq(bool vex, FloatOp kind, uint32_t format, uint32_t imm) {
  uint8_t out[64];
  uint64_t n = emit_float_op_gpr(vex, static_cast<uint32_t>(kind), format, imm, out);
  return std::vector<uint8_t>(out, out + n);
}

// Operands arrive as raw bits, the left in rax and the right in rcx, and results return to rax.
// The < row compares xmm1 with xmm0, right against left, so that "above" answers it; setnp and the
// and then force false for a NaN.
TEST(FloatGpr, WorkedSequences) {
  struct Row {
    const char* what;
    std::vector<uint8_t> got;
    std::vector<uint8_t> want;
  };
  // The u64 rows branch because the conversions are signed. To u64, a value below 2^63 converts
  // directly; otherwise 2^63 is subtracted first and bit 63 flipped back afterwards, so 2^63 +
  // 2048 converts as 2048 and regains its top bit. If the reduced conversion is still negative, js
  // skips the flip. From u64, a value with the top bit set is halved with its lost low bit ORed
  // back in, which keeps the rounding right, then converted and doubled.
  const std::vector<Row> rows = {
      {"legacy f32 add", seq(false, FloatOp::Arith, kF32, kPlus),
       {0x66, 0x0F, 0x6E, 0xC0, 0x66, 0x0F, 0x6E, 0xC9, 0xF3, 0x0F, 0x58, 0xC1, 0x66, 0x0F, 0x7E, 0xC0}},
      {"legacy f64 add", seq(false, FloatOp::Arith, kF64, kPlus),
       {0x66, 0x48, 0x0F, 0x6E, 0xC0, 0x66, 0x48, 0x0F, 0x6E, 0xC9, 0xF2, 0x0F, 0x58, 0xC1, 0x66, 0x48, 0x0F, 0x7E,
        0xC0}},
      {"vex f32 add", seq(true, FloatOp::Arith, kF32, kPlus),
       {0xC5, 0xF9, 0x6E, 0xC0, 0xC5, 0xF9, 0x6E, 0xC9, 0xC5, 0xFA, 0x58, 0xC1, 0xC5, 0xF9, 0x7E, 0xC0}},
      {"vex f64 add", seq(true, FloatOp::Arith, kF64, kPlus),
       {0xC4, 0xE1, 0xF9, 0x6E, 0xC0, 0xC4, 0xE1, 0xF9, 0x6E, 0xC9, 0xC5, 0xFB, 0x58, 0xC1, 0xC4, 0xE1, 0xF9, 0x7E,
        0xC0}},
      {"legacy f64 <", seq(false, FloatOp::Cmp, kF64, kLt),
       {0x66, 0x48, 0x0F, 0x6E, 0xC0, 0x66, 0x48, 0x0F, 0x6E, 0xC9, 0x66, 0x0F, 0x2E, 0xC8, 0x0F, 0x97, 0xC0, 0x0F,
        0x9B, 0xC1, 0x20, 0xC8, 0x0F, 0xB6, 0xC0}},
      {"legacy f64 to u64", seq(false, FloatOp::ToInt, kF64, kU64),
       {0x66, 0x48, 0x0F, 0x6E, 0xC0, 0x48, 0xB9, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x43, 0x66, 0x48, 0x0F,
        0x6E, 0xC9, 0x66, 0x0F, 0x2E, 0xC1, 0x73, 0x07, 0xF2, 0x48, 0x0F, 0x2C, 0xC0, 0xEB, 0x13, 0xF2, 0x0F, 0x5C,
        0xC1, 0xF2, 0x48, 0x0F, 0x2C, 0xC0, 0x48, 0x85, 0xC0, 0x78, 0x05, 0x48, 0x0F, 0xBA, 0xF8, 0x3F}},
      {"legacy f32 to usz", seq(false, FloatOp::ToInt, kF32, kUsz),
       {0x66, 0x0F, 0x6E, 0xC0, 0xB9, 0x00, 0x00, 0x00, 0x5F, 0x66, 0x0F, 0x6E, 0xC9, 0x0F, 0x2E, 0xC1, 0x73, 0x07,
        0xF3, 0x48, 0x0F, 0x2C, 0xC0, 0xEB, 0x13, 0xF3, 0x0F, 0x5C, 0xC1, 0xF3, 0x48, 0x0F, 0x2C, 0xC0, 0x48, 0x85,
        0xC0, 0x78, 0x05, 0x48, 0x0F, 0xBA, 0xF8, 0x3F}},
      {"legacy u64 to f64", seq(false, FloatOp::FromInt, kF64, kU64),
       {0x48, 0x85, 0xC0, 0x78, 0x07, 0xF2, 0x48, 0x0F, 0x2A, 0xC0, 0xEB, 0x15, 0x48, 0x89, 0xC1, 0x48, 0xD1, 0xE8,
        0x83, 0xE1, 0x01, 0x48, 0x09, 0xC8, 0xF2, 0x48, 0x0F, 0x2A, 0xC0, 0xF2, 0x0F, 0x58, 0xC0, 0x66, 0x48, 0x0F,
        0x7E, 0xC0}},
      {"vex u64 to f32", seq(true, FloatOp::FromInt, kF32, kU64),
       {0x48, 0x85, 0xC0, 0x78, 0x07, 0xC4, 0xE1, 0xFA, 0x2A, 0xC0, 0xEB, 0x15, 0x48, 0x89, 0xC1, 0x48, 0xD1, 0xE8,
        0x83, 0xE1, 0x01, 0x48, 0x09, 0xC8, 0xC4, 0xE1, 0xFA, 0x2A, 0xC0, 0xC5, 0xFA, 0x58, 0xC0, 0xC5, 0xF9, 0x7E,
        0xC0}},
      {"f32 neg", seq(false, FloatOp::Neg, kF32, 0), {0x35, 0x00, 0x00, 0x00, 0x80}},
      {"f64 neg", seq(true, FloatOp::Neg, kF64, 0), {0x48, 0x0F, 0xBA, 0xF8, 0x3F}},
      {"f64 to i64", seq(false, FloatOp::ToInt, kF64, kI64),
       {0x66, 0x48, 0x0F, 0x6E, 0xC0, 0xF2, 0x48, 0x0F, 0x2C, 0xC0}},
      {"i32 to f32", seq(false, FloatOp::FromInt, kF32, kI32), {0xF3, 0x48, 0x0F, 0x2A, 0xC0, 0x66, 0x0F, 0x7E, 0xC0}},
      {"result f64", seq(false, FloatOp::Result, kF64, 0), {0x66, 0x48, 0x0F, 0x7E, 0xC0}},
      {"sqrt f32 vex", seq(true, FloatOp::Sqrt, kF32, 0),
       {0xC5, 0xF9, 0x6E, 0xC0, 0xC5, 0xFA, 0x51, 0xC0, 0xC5, 0xF9, 0x7E, 0xC0}},
      {"f32 to f64", seq(false, FloatOp::Cvt, kF32, kF64),
       {0x66, 0x0F, 0x6E, 0xC0, 0xF3, 0x0F, 0x5A, 0xC0, 0x66, 0x48, 0x0F, 0x7E, 0xC0}},
      {"f16 to f32 vex", seq(true, FloatOp::Cvt, kF16, kF32),
       {0xC5, 0xF9, 0x6E, 0xC0, 0xC4, 0xE2, 0x79, 0x13, 0xC0, 0xC5, 0xF9, 0x7E, 0xC0}},
      // Refused: no partial code.
      {"f16 neg", seq(true, FloatOp::Neg, kF16, 0), {}},
      {"f16 to f32 legacy", seq(false, FloatOp::Cvt, kF16, kF32), {}},
      {"fma", seq(true, FloatOp::Fma, kF64, 0), {}},
      {"compare with =", seq(false, FloatOp::Cmp, kF64, 68), {}},
      {"arith with %", seq(false, FloatOp::Arith, kF64, 60), {}},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

// The compare tail of == and != (the two that do not swap).
TEST(FloatGpr, EqualityTails) {
  std::vector<uint8_t> eq = seq(false, FloatOp::Cmp, kF32, kEqEq);
  std::vector<uint8_t> ne = seq(false, FloatOp::Cmp, kF32, kBangEq);
  // An unordered compare sets both ZF and PF, so sete alone would call NaN equal to NaN. Equality
  // therefore ands in setnp, and inequality ors in setp.
  const std::vector<uint8_t> eq_tail = {0x0F, 0x2E, 0xC1, 0x0F, 0x94, 0xC0, 0x0F, 0x9B, 0xC1, 0x20, 0xC8, 0x0F, 0xB6, 0xC0};
  const std::vector<uint8_t> ne_tail = {0x0F, 0x2E, 0xC1, 0x0F, 0x95, 0xC0, 0x0F, 0x9A, 0xC1, 0x08, 0xC8, 0x0F, 0xB6, 0xC0};
  // The tails are cut with end() minus their length, so a shorter sequence must stop the test
  // here.
  ASSERT_GE(eq.size(), eq_tail.size());
  ASSERT_GE(ne.size(), ne_tail.size());
  EXPECT_EQ(std::vector<uint8_t>(eq.end() - eq_tail.size(), eq.end()), eq_tail);
  EXPECT_EQ(std::vector<uint8_t>(ne.end() - ne_tail.size(), ne.end()), ne_tail);
}

TEST(FloatGpr, FmaHalvesNeedVex) {
  uint8_t out[64];
  EXPECT_EQ(gpr_fma_operands(false, kF64, out), 0u);
  EXPECT_EQ(gpr_fma_finish(false, kF64, out), 0u);
  // The finishing half computes xmm0 = xmm1 * xmm0 + xmm2 in one instruction, then moves the
  // result bits to rax.
  uint64_t n = gpr_fma_finish(true, kF64, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + n),
            (std::vector<uint8_t>{0xC4, 0xE2, 0xF1, 0xA9, 0xC2, 0xC4, 0xE1, 0xF9, 0x7E, 0xC0}));
}

// The bit-count instructions as the generator appends them, run on the
// host: popcnt and tzcnt of rax (the processor here has no lzcnt, whose
// bytes other processors read as bsr, so lzcnt is checked as bytes), and
// crc32 of each width accumulating rcx into rax.
struct CodeSink {
  // Declared before c so that it is destroyed after it: c holds a raw pointer to this state.
  std::unique_ptr<sema::CompileState> st = std::make_unique<sema::CompileState>();
  std::unique_ptr<check::FnCtx> c = std::make_unique<check::FnCtx>();
  CodeSink() {
    c->st = st.get();
    // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_TRUE(mem::buffer_init(&c->code, 1, check::kCtxFirstCode));
  }
  // Runs before the members are destroyed, so c is still alive when its buffer is released.
  ~CodeSink() { mem::buffer_release(&c->code); }
  std::vector<uint8_t> bytes() const {
    return std::vector<uint8_t>(c->code.region.base, c->code.region.base + c->code.length);
  }
};

using WinFn2 = __attribute__((ms_abi)) uint64_t (*)(uint64_t, uint64_t);

// Runs code(rcx = a, rdx = b) after mov rax, rcx; mov rcx, rdx; ret after it.
uint64_t run(const std::vector<uint8_t>& body, uint64_t a, uint64_t b) {
  // rax must be filled first, because the second move overwrites rcx. The ms_abi pointer type puts
  // the arguments in rcx and rdx whatever the host's own convention.
  std::vector<uint8_t> code = {0x48, 0x89, 0xC8, 0x48, 0x89, 0xD1};
  code.insert(code.end(), body.begin(), body.end());
  code.push_back(0xC3);
  // The page is written first and made executable afterwards, so it is never both at once. The
  // body and the seven bytes added around it must fit in 4096 bytes.
  void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return 0;
  std::memcpy(p, code.data(), code.size());
  uint64_t r = 0;
  if (mprotect(p, 4096, PROT_READ | PROT_EXEC) == 0) r = reinterpret_cast<WinFn2>(p)(a, b);
  munmap(p, 4096);
  return r;
}

// Bitwise CRC-32C, lowest byte first, without the usual inversion before and after, because the
// crc32 instruction does neither.
uint32_t crc32c_reference(uint32_t crc, uint64_t data, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; i++) {
    crc ^= static_cast<uint8_t>(data >> (8 * i));
    // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only then: 3 becomes 1 ^ 0x82F63B78 = 0x82F63B79, while 2 becomes 1.
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1)));
  }
  return crc;
}

TEST(FloatGpr, BitCountsRun) {
  const uint64_t values[] = {0, 1, 0x8000000000000000, 0xFFFFFFFFFFFFFFFF, 0x00F0000000000100, 12345678901234567};
  CodeSink pop, tz, lz;
  emit_bit_count(pop.c.get(), 0, kRax, kRax);
  emit_bit_count(tz.c.get(), 2, kRax, kRax);
  // Two high registers make the encoding depend on both REX extension bits: destination r9 needs R
  // and source r11 needs B, giving 0x4D together with W.
  emit_bit_count(lz.c.get(), 1, kR9, kR11);
  EXPECT_EQ(lz.bytes(), (std::vector<uint8_t>{0xF3, 0x4D, 0x0F, 0xBD, 0xCB}));
  for (uint64_t v : values) {
    EXPECT_EQ(run(pop.bytes(), v, 0), static_cast<uint64_t>(__builtin_popcountll(v))) << v;
    // Zero is handled apart because __builtin_ctzll(0) is undefined, while tzcnt returns the
    // operand width, 64.
    EXPECT_EQ(run(tz.bytes(), v, 0), v == 0 ? 64u : static_cast<uint64_t>(__builtin_ctzll(v))) << v;
  }
  for (uint32_t bits : {8u, 16u, 32u, 64u}) {
    // A new sink for each width, since the emitter appends to the buffer.
    CodeSink crc;
    emit_crc32(crc.c.get(), bits, kRax, kRcx);
    for (uint64_t v : values) {
      // Only the low 32 bits act as the seed, so v = 1 starts from 0xFFFFFFFE. The data is passed
      // whole even for narrow widths, which shows that the upper bytes are ignored, and the 64-bit
      // comparison also requires the upper half of rax to be zero.
      uint64_t seed = 0xFFFFFFFF ^ v;
      EXPECT_EQ(run(crc.bytes(), seed & 0xFFFFFFFF, v), crc32c_reference(static_cast<uint32_t>(seed), v, bits / 8))
          << bits << " " << v;
    }
  }
}

}  // namespace
}  // namespace x64_float_gpr_test
