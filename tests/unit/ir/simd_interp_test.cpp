// The `simd` arithmetic, mask and reduction builtins run in the interpreter
// on their element-by-element forms (`--simd=scalar`) against the host's
// SSE2/SSSE3/SSE4.1 and AVX2 instructions on random vectors. Each test
// function takes its operands as 64-bit words, casts them to the vector
// type, and returns word k of the result cast back to words, so every bit
// of every element is compared.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "interp_harness.h"

namespace ir_simd_interp_test {
namespace {

using interp_test::Interp;

// One vector operand or result as raw 64-bit words, lowest elements first. Cases of 16 bytes use
// w[0] and w[1]; cases of 32 bytes use all four.
struct Words {
  uint64_t w[4];
};

// __builtin_cpu_supports takes only a literal.
bool host_has(const std::string& feature) {
  if (feature == "sse2") return __builtin_cpu_supports("sse2");
  if (feature == "ssse3") return __builtin_cpu_supports("ssse3");
  if (feature == "sse4.1") return __builtin_cpu_supports("sse4.1");
  if (feature == "avx2") return __builtin_cpu_supports("avx2");
  // A feature name with no line above counts as absent, and the tests then skip its cases without
  // a failure. A case that needs a new feature therefore needs a new line here.
  return false;
}

// One binary case: `R f(T a, T b) = expr`, compared with `host` on
// `words` 64-bit words per operand (2 for 16 bytes, 4 for 32).
struct BinaryCase {
  // Serves both as the name of the generated function and as the label in a failure trace. It
  // shares one program with the mask and sum functions and main, so it must differ from their
  // names too.
  const char* name;
  const char* operand;
  const char* result;
  // Pasted into the generated source, where the two operands are variables called a and b.
  const char* expr;
  uint32_t words;
  // Must cover the instructions that host executes, because this string is what the test checks
  // before it calls host.
  const char* feature;
  // Building the table merely stores the callable, so rows for features the machine lacks do no
  // harm until they are called.
  std::function<Words(const Words&, const Words&)> host;
};

// The unaligned load is needed because Words is aligned for uint64_t, not for a 16-byte vector. It
// reads w[0] and w[1] and ignores the rest.
__m128i lo128(const Words& x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.w)); }
Words of128(__m128i v) {
  // Zeroed first, since the store below fills just the lower two of the four words.
  Words r{};
  _mm_storeu_si128(reinterpret_cast<__m128i*>(r.w), v);
  return r;
}

// The target attribute sits on the lambda because the compiler inlines an intrinsic only into a
// function that has the same feature enabled. fn may be an intrinsic or one of the helpers below
// that take and return __m128i.
#define SSE_CASE(fn, attr)                                                                      \
  [](const Words& a, const Words& b) __attribute__((target(attr))) { return of128(fn(lo128(a), lo128(b))); }

// Contains AVX2 code, so it may run only after host_has("avx2") said yes; the same goes for of256
// and the AVX_CASE lambdas.
__attribute__((target("avx2"))) __m256i lo256(const Words& x) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.w));
}
__attribute__((target("avx2"))) Words of256(__m256i v) {
  Words r{};
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.w), v);
  return r;
}

#define AVX_CASE(fn) [](const Words& a, const Words& b) __attribute__((target("avx2"))) { return of256(fn(lo256(a), lo256(b))); }

// The packs of AVX2 work on each 128-bit lane; the builtin packs all of `a`
// then all of `b`, which is the lane result with its middle quarters swapped.
__attribute__((target("avx2"))) __m256i packs16_whole(__m256i a, __m256i b) {
  // The lane-wise pack leaves the quarters as a low, b low, a high, b high. 0xD8 is 11 01 10 00 in
  // binary, which picks quarters 0, 2, 1, 3 from the bottom up and so gives a low, a high, b low,
  // b high.
  return _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8);
}
__attribute__((target("avx2"))) __m256i packus16_whole(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// The rounded high product saturates -0x8000 * -0x8000 to 0x7FFF, where
// pmulhrsw wraps to -0x8000; elsewhere the two agree.
__attribute__((target("ssse3"))) __m128i mulhrs_saturated(__m128i a, __m128i b) {
  // For -0x8000 times -0x8000 the product is 0x40000000; shifted right by 14 it is 0x10000, and
  // adding 1 and halving gives 0x8000, which reads as -0x8000. The lines below find the elements
  // where both inputs are that minimum and subtract 1 there, giving 0x7FFF.
  __m128i r = _mm_mulhrs_epi16(a, b);
  __m128i min = _mm_set1_epi16(static_cast<short>(0x8000));
  __m128i both = _mm_and_si128(_mm_cmpeq_epi16(a, min), _mm_cmpeq_epi16(b, min));
  return _mm_sub_epi16(r, _mm_and_si128(both, _mm_set1_epi16(1)));
}

// pshufb reads index bits 3..0 and zeroes an element whose index has bit 7
// set; the builtin gives zero for every index from 16 up, which a saturating
// add of 0x70 carries into bit 7 first.
__attribute__((target("ssse3"))) __m128i permute_rule(__m128i table, __m128i index) {
  // Index 15 becomes 0x7F, which keeps bit 7 clear and its low four bits at 15; index 16 becomes
  // 0x80 and yields zero. The add has to saturate: index 0x90 would wrap to 0x00 and select
  // element 0, but it stops at 0xFF instead.
  return _mm_shuffle_epi8(table, _mm_adds_epu8(index, _mm_set1_epi8(0x70)));
}

const std::vector<BinaryCase>& binary_cases() {
  // The program generator and the comparison test both walk this one list, so a new row gets its
  // function and its check together. The operand and result types of a row must both fill exactly
  // `words` 64-bit words, because the generated code casts each of them to or from the same word
  // vector.
  static const std::vector<BinaryCase> cases = {
      {"add_sat_i8", "i8x16", "i8x16", "simd.add_sat(a, b)", 2, "sse2", SSE_CASE(_mm_adds_epi8, "sse2")},
      {"add_sat_u8", "u8x16", "u8x16", "simd.add_sat(a, b)", 2, "sse2", SSE_CASE(_mm_adds_epu8, "sse2")},
      {"add_sat_i16", "i16x8", "i16x8", "simd.add_sat(a, b)", 2, "sse2", SSE_CASE(_mm_adds_epi16, "sse2")},
      {"add_sat_u16", "u16x8", "u16x8", "simd.add_sat(a, b)", 2, "sse2", SSE_CASE(_mm_adds_epu16, "sse2")},
      {"sub_sat_i8", "i8x16", "i8x16", "simd.sub_sat(a, b)", 2, "sse2", SSE_CASE(_mm_subs_epi8, "sse2")},
      {"sub_sat_u8", "u8x16", "u8x16", "simd.sub_sat(a, b)", 2, "sse2", SSE_CASE(_mm_subs_epu8, "sse2")},
      {"sub_sat_i16", "i16x8", "i16x8", "simd.sub_sat(a, b)", 2, "sse2", SSE_CASE(_mm_subs_epi16, "sse2")},
      {"sub_sat_u16", "u16x8", "u16x8", "simd.sub_sat(a, b)", 2, "sse2", SSE_CASE(_mm_subs_epu16, "sse2")},
      {"avg_u8", "u8x16", "u8x16", "simd.avg(a, b)", 2, "sse2", SSE_CASE(_mm_avg_epu8, "sse2")},
      {"avg_u16", "u16x8", "u16x8", "simd.avg(a, b)", 2, "sse2", SSE_CASE(_mm_avg_epu16, "sse2")},
      {"madd_i16", "i16x8", "i32x4", "simd.madd(a, b)", 2, "sse2", SSE_CASE(_mm_madd_epi16, "sse2")},
      {"sad_u8", "u8x16", "u64x2", "simd.sad(a, b)", 2, "sse2", SSE_CASE(_mm_sad_epu8, "sse2")},
      {"mul_hi_i16", "i16x8", "i16x8", "simd.mul_hi(a, b)", 2, "sse2", SSE_CASE(_mm_mulhi_epi16, "sse2")},
      {"mul_hi_u16", "u16x8", "u16x8", "simd.mul_hi(a, b)", 2, "sse2", SSE_CASE(_mm_mulhi_epu16, "sse2")},
      {"mul_hi_round_i16", "i16x8", "i16x8", "simd.mul_hi_round(a, b)", 2, "ssse3", SSE_CASE(mulhrs_saturated, "ssse3")},
      {"narrow_i16_i8", "i16x8", "i8x16", "simd.narrow_sat(a, b)", 2, "sse2", SSE_CASE(_mm_packs_epi16, "sse2")},
      {"narrow_i16_u8", "i16x8", "u8x16", "simd.narrow_sat(a, b)", 2, "sse2", SSE_CASE(_mm_packus_epi16, "sse2")},
      {"narrow_i32_i16", "i32x4", "i16x8", "simd.narrow_sat(a, b)", 2, "sse2", SSE_CASE(_mm_packs_epi32, "sse2")},
      {"narrow_i32_u16", "i32x4", "u16x8", "simd.narrow_sat(a, b)", 2, "sse4.1", SSE_CASE(_mm_packus_epi32, "sse4.1")},
      {"permute_u8", "u8x16", "u8x16", "simd.permute(a, b)", 2, "ssse3", SSE_CASE(permute_rule, "ssse3")},
      {"min_i32", "i32x4", "i32x4", "simd.min(a, b)", 2, "sse4.1", SSE_CASE(_mm_min_epi32, "sse4.1")},
      {"max_u16", "u16x8", "u16x8", "simd.max(a, b)", 2, "sse4.1", SSE_CASE(_mm_max_epu16, "sse4.1")},
      {"max_i8", "i8x16", "i8x16", "simd.max(a, b)", 2, "sse4.1", SSE_CASE(_mm_max_epi8, "sse4.1")},
      {"add_sat_i8x32", "i8x32", "i8x32", "simd.add_sat(a, b)", 4, "avx2", AVX_CASE(_mm256_adds_epi8)},
      {"sub_sat_u16x16", "u16x16", "u16x16", "simd.sub_sat(a, b)", 4, "avx2", AVX_CASE(_mm256_subs_epu16)},
      {"avg_u8x32", "u8x32", "u8x32", "simd.avg(a, b)", 4, "avx2", AVX_CASE(_mm256_avg_epu8)},
      {"madd_i16x16", "i16x16", "i32x8", "simd.madd(a, b)", 4, "avx2", AVX_CASE(_mm256_madd_epi16)},
      {"sad_u8x32", "u8x32", "u64x4", "simd.sad(a, b)", 4, "avx2", AVX_CASE(_mm256_sad_epu8)},
      {"mul_hi_i16x16", "i16x16", "i16x16", "simd.mul_hi(a, b)", 4, "avx2", AVX_CASE(_mm256_mulhi_epi16)},
      {"narrow_i16x16_i8", "i16x16", "i8x32", "simd.narrow_sat(a, b)", 4, "avx2", AVX_CASE(packs16_whole)},
      {"narrow_i16x16_u8", "i16x16", "u8x32", "simd.narrow_sat(a, b)", 4, "avx2", AVX_CASE(packus16_whole)},
  };
  return cases;
}

// One unary case on a single operand.
struct UnaryCase {
  // There is no result type or expression here: the generator writes simd.abs(a) for these rows
  // and gives the result the operand's type.
  const char* name;
  const char* operand;
  uint32_t words;
  const char* feature;
  std::function<Words(const Words&)> host;
};

const std::vector<UnaryCase>& abs_cases() {
  // The host instructions leave the most negative element unchanged, so 0x80 stays 0x80 in abs_i8,
  // and the builtin is held to that wrapping result.
  static const std::vector<UnaryCase> cases = {
      {"abs_i8", "i8x16", 2, "ssse3", [](const Words& a) __attribute__((target("ssse3"))) { return of128(_mm_abs_epi8(lo128(a))); }},
      {"abs_i16", "i16x8", 2, "ssse3", [](const Words& a) __attribute__((target("ssse3"))) { return of128(_mm_abs_epi16(lo128(a))); }},
      {"abs_i32", "i32x4", 2, "ssse3", [](const Words& a) __attribute__((target("ssse3"))) { return of128(_mm_abs_epi32(lo128(a))); }},
      {"abs_i32x8", "i32x8", 4, "avx2", [](const Words& a) __attribute__((target("avx2"))) { return of256(_mm256_abs_epi32(lo256(a))); }},
  };
  return cases;
}

// Knows two sizes: 2 words, and anything else is taken as 4.
std::string word_type(uint32_t words) { return words == 2 ? "u64x2" : "u64x4"; }

// The list ends in a comma on purpose, since callers append further parameters. For prefix "a" and
// 2 words it gives "u64 a0, u64 a1, ", after which the caller writes "usz k)".
std::string word_params(const char* prefix, uint32_t words) {
  std::string s;
  for (uint32_t i = 0; i < words; i++) s += std::string("u64 ") + prefix + std::to_string(i) + ", ";
  return s;
}

// Builds the constructor call that gathers the parameters named by word_params: prefix "b" with 2
// words gives "u64x2(b0, b1)".
std::string word_vector(const char* prefix, uint32_t words) {
  std::string s = word_type(words) + "(";
  for (uint32_t i = 0; i < words; i++) s += (i ? ", " : "") + std::string(prefix) + std::to_string(i);
  return s + ")";
}

// Mask and reduction functions on i8x16 and i32x4 operands.
std::string mask_functions() {
  std::string s;
  struct Query {
    const char* name;
    const char* body;
  };
  // Each body works on the mask m of a > b that the loop below declares. The any and all queries
  // are used as conditions and turned into 1 or 0, so that all five functions return a u64.
  const Query queries[] = {
      {"bits", "ret simd.bits(m);"},     {"count", "ret simd.count(m);"},
      {"any", "if simd.any(m) { ret 1; }\n    ret 0;"},
      {"all", "if simd.all(m) { ret 1; }\n    ret 0;"},
      {"first", "ret simd.first(m);"},
  };
  for (const char* t : {"i8x16", "i32x4"}) {
    for (const Query& q : queries) {
      // The name is the query, an underscore and the type, as in first_i32x4; the mask test puts
      // the same string together to call it.
      s += std::string("u64 ") + q.name + "_" + t + "(u64 a0, u64 a1, u64 b0, u64 b1) {\n";
      s += "    u64x2 wa = u64x2(a0, a1);\n    u64x2 wb = u64x2(b0, b1);\n";
      s += std::string("    ") + t + " a = simd.bitcast(wa);\n    " + t + " b = simd.bitcast(wb);\n";
      // The second character tells the types apart: '8' in i8x16 selects m8x16, while the '3' in
      // i32x4 selects m32x4. Another operand type would need its own choice here.
      s += std::string("    ") + (t[1] == '8' ? "m8x16" : "m32x4") + " m = a > b;\n    " + q.body + "\n}\n";
    }
  }
  return s;
}

std::string sum_functions() {
  std::string s;
  struct Sum {
    const char* name;
    const char* type;
    const char* words;
    const char* expr;
  };
  // The signed sum_i8 goes through i64 first so that a negative sum is sign-extended to 64 bits,
  // which is the form the test expects.
  const Sum sums[] = {
      {"sum_i8", "i8x16", "u64x2(a0, a1)", "u64(i64(simd.sum(v)))"},
      {"sum_u16", "u16x8", "u64x2(a0, a1)", "u64(simd.sum(v))"},
      {"sum_wide_i8", "i8x16", "u64x2(a0, a1)", "u64(simd.sum_wide(v))"},
      {"sum_wide_u8", "u8x16", "u64x2(a0, a1)", "simd.sum_wide(v)"},
      {"sum_wide_i16", "i16x8", "u64x2(a0, a1)", "u64(simd.sum_wide(v))"},
      {"sum_u32x8", "u32x8", "u64x4(a0, a1, a2, a3)", "u64(simd.sum(v))"},
  };
  for (const Sum& x : sums) {
    // All the sum functions take four words, even those whose vector uses two, so the test can
    // pass one argument list to all of them.
    s += std::string("u64 ") + x.name + "(u64 a0, u64 a1, u64 a2, u64 a3) {\n";
    s += std::string("    ") + x.type + " v = simd.bitcast(" + x.words + ");\n    ret " + x.expr + ";\n}\n";
  }
  // Float sums: the bits of the result, through a one-element splat.
  s += "u64 sum_f32x4(u64 a0, u64 a1, u64 a2, u64 a3) {\n"
       "    f32x4 v = simd.bitcast(u64x2(a0, a1));\n"
       "    f32x4 s = simd.splat(simd.sum(v));\n"
       "    u32x4 w = simd.bitcast(s);\n    ret u64(w[0]);\n}\n";
  s += "u64 sum_f32x8(u64 a0, u64 a1, u64 a2, u64 a3) {\n"
       "    f32x8 v = simd.bitcast(u64x4(a0, a1, a2, a3));\n"
       "    f32x8 s = simd.splat(simd.sum(v));\n"
       "    u32x8 w = simd.bitcast(s);\n    ret u64(w[0]);\n}\n";
  return s;
}

// Functions for 32-byte vectors are generated whatever the host supports, because the interpreter
// runs the element-by-element forms; a missing host feature just drops the comparison.
std::string simd_program() {
  std::string s;
  for (const BinaryCase& k : binary_cases()) {
    std::string wt = word_type(k.words);
    // For add_sat_i8 this line writes "u64 add_sat_i8(u64 a0, u64 a1, u64 b0, u64 b1, usz k) {".
    // The test has to push its arguments in this same order.
    s += "u64 " + std::string(k.name) + "(" + word_params("a", k.words) + word_params("b", k.words) + "usz k) {\n";
    s += "    " + wt + " wa = " + word_vector("a", k.words) + ";\n";
    s += "    " + wt + " wb = " + word_vector("b", k.words) + ";\n";
    s += "    " + std::string(k.operand) + " a = simd.bitcast(wa);\n";
    s += "    " + std::string(k.operand) + " b = simd.bitcast(wb);\n";
    s += "    " + std::string(k.result) + " r = " + k.expr + ";\n";
    // The cast back uses the operands' word type even where the element type changed, as in
    // madd_i16 from i16x8 to i32x4, since both are the same size.
    s += "    " + wt + " w = simd.bitcast(r);\n    ret w[k];\n}\n";
  }
  for (const UnaryCase& k : abs_cases()) {
    std::string wt = word_type(k.words);
    s += "u64 " + std::string(k.name) + "(" + word_params("a", k.words) + "usz k) {\n";
    s += "    " + wt + " wa = " + word_vector("a", k.words) + ";\n";
    s += "    " + std::string(k.operand) + " a = simd.bitcast(wa);\n";
    s += "    " + std::string(k.operand) + " r = simd.abs(a);\n";
    s += "    " + wt + " w = simd.bitcast(r);\n    ret w[k];\n}\n";
  }
  s += mask_functions();
  s += sum_functions();
  s += "i32 main() { ret 0; }\n";
  return s;
}

// Random words with the edge values of every element width mixed in: 0,
// the extremes and the values next to them, so saturation and rounding
// corners come up often.
Words random_words(std::mt19937_64& rng) {
  static const uint8_t kEdges[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFF, 0xFE, 0x40};
  Words r{};
  for (uint64_t& w : r.w) {
    w = rng();
    // About one word in three is rebuilt byte by byte, with about half of its bytes taken from
    // kEdges. Neighbouring bytes combine into wider extremes: 0x00 followed by 0x80 in memory is
    // the 16-bit value 0x8000. The index modulus 8 is the length of kEdges and must change with
    // it.
    if (rng() % 3 == 0) {
      uint8_t bytes[8];
      for (uint8_t& b : bytes) b = rng() % 2 ? kEdges[rng() % 8] : static_cast<uint8_t>(rng());
      std::memcpy(&w, bytes, 8);
    }
  }
  return r;
}

class SimdInterp : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before open, which is handed the program text, so that the vector operations take their
    // scalar forms. A failed open is fatal in SetUp, and GoogleTest then skips the test body.
    in.program().st()->options.simd_scalar = 1;
    ASSERT_TRUE(in.open(simd_program(), interp_test::generous_limits()));
  }

  // Faults and wrong result counts are non-fatal here, so word0 is returned even then and the
  // caller's comparison still runs.
  uint64_t run(const std::string& fn, const std::vector<uint64_t>& args) {
    ir::InterpResult r = in.call(fn, args);
    EXPECT_EQ(r.fault, ir::kFaultNone) << fn << ": " << interp_test::fault_name(r.fault);
    EXPECT_EQ(r.words, 1u) << fn;
    return r.word0;
  }

  Interp in;
};

constexpr int kRounds = 300;

TEST_F(SimdInterp, ElementArithmeticMatchesTheHostInstructions) {
  // The fixed seed makes a failure repeat on the same host. The generator is shared by all cases,
  // so a case skipped for a missing feature draws nothing and the cases after it see different
  // operands.
  std::mt19937_64 rng(1919);
  for (const BinaryCase& k : binary_cases()) {
    // Has to come before k.host is called, because an instruction the processor lacks would end
    // the whole test process.
    if (!host_has(k.feature)) continue;
    SCOPED_TRACE(k.name);
    int failures = 0;
    // The limit is checked between rounds, so one broken case cannot flood the log. A case with
    // four words may still report up to seven: three from earlier rounds and four from the last.
    for (int round = 0; round < kRounds && failures < 4; round++) {
      Words a = random_words(rng);
      Words b = random_words(rng);
      // Every seventh round: both operands made of the most negative 16-bit
      // value and its neighbours, the corner of the rounding products.
      if (round % 7 == 3) {
        for (uint32_t i = 0; i < 4; i++) {
          // Odd words pair -0x8000 with -0x8000 throughout, which also drives madd to its one
          // overflow: two products of 0x40000000 add up to 0x80000000, which wraps to a negative
          // i32. Even words of b hold 0x7fff, 0x8000, 0x8001 and 0x8000 from the lowest element
          // up.
          a.w[i] = 0x8000800080008000ull;
          b.w[i] = i % 2 == 0 ? 0x8000800180007fffull : 0x8000800080008000ull;
        }
      }
      Words want = k.host(a, b);
      for (uint32_t w = 0; w < k.words; w++) {
        // The generated function returns a single word, so the same operands are passed again for
        // each word of the result, with the word index last.
        std::vector<uint64_t> args;
        for (uint32_t i = 0; i < k.words; i++) args.push_back(a.w[i]);
        for (uint32_t i = 0; i < k.words; i++) args.push_back(b.w[i]);
        args.push_back(w);
        uint64_t got = run(k.name, args);
        if (got == want.w[w]) continue;
        failures++;
        ADD_FAILURE() << std::hex << "word " << w << " of a " << a.w[0] << " " << a.w[1] << " b " << b.w[0] << " "
                      << b.w[1] << ": got " << got << ", host " << want.w[w];
      }
    }
  }
}

TEST_F(SimdInterp, AbsMatchesTheHostInstructions) {
  std::mt19937_64 rng(2121);
  for (const UnaryCase& k : abs_cases()) {
    if (!host_has(k.feature)) continue;
    SCOPED_TRACE(k.name);
    for (int round = 0; round < kRounds; round++) {
      Words a = random_words(rng);
      Words want = k.host(a);
      for (uint32_t w = 0; w < k.words; w++) {
        std::vector<uint64_t> args(a.w, a.w + k.words);
        args.push_back(w);
        // Fatal, unlike the binary test: the first mismatch ends the test, and later cases do not
        // run.
        ASSERT_EQ(run(k.name, args), want.w[w]) << std::hex << "word " << w << " of " << a.w[0] << " " << a.w[1];
      }
    }
  }
}

// The bit set of a > b: one bit per element from the host's movemask.
__attribute__((target("sse2"))) uint64_t host_bits(const Words& a, const Words& b, bool bytes) {
  // The byte movemask yields one bit per byte, which would be four per i32 element, so the 32-bit
  // case takes the sign bits through movemask_ps instead. Either way bit i stands for element i,
  // and the compares are signed like the i8 and i32 operands.
  if (bytes) return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(lo128(a), lo128(b))));
  return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(lo128(a), lo128(b)))));
}

TEST_F(SimdInterp, MaskQueriesMatchTheHostMoveMask) {
  std::mt19937_64 rng(77);
  for (bool bytes : {true, false}) {
    std::string t = bytes ? "i8x16" : "i32x4";
    uint32_t n = bytes ? 16 : 4;
    SCOPED_TRACE(t);
    for (int round = 0; round < 4 * kRounds; round++) {
      Words a = random_words(rng);
      Words b = random_words(rng);
      // Some rounds with all or no elements greater, so that all() and a
      // first index of n occur.
      if (round % 5 == 1) b = a;
      if (round % 5 == 2) {
        // Each element of a becomes its type's maximum and each element of b its minimum, for
        // bytes 127 > -128, so the mask is full. Two words are enough because both operand types
        // are 16 bytes wide.
        a.w[0] = a.w[1] = bytes ? 0x7f7f7f7f7f7f7f7full : 0x7fffffff7fffffffull;
        b.w[0] = b.w[1] = bytes ? 0x8080808080808080ull : 0x8000000080000000ull;
      }
      std::vector<uint64_t> args = {a.w[0], a.w[1], b.w[0], b.w[1]};
      uint64_t bits = host_bits(a, b, bytes);
      uint64_t all = (uint64_t{1} << n) - 1;
      ASSERT_EQ(run("bits_" + t, args), bits);
      ASSERT_EQ(run("count_" + t, args), static_cast<uint64_t>(std::popcount(bits)));
      ASSERT_EQ(run("any_" + t, args), bits != 0 ? 1u : 0u);
      ASSERT_EQ(run("all_" + t, args), bits == all ? 1u : 0u) << std::hex << bits;
      // The extra bit at position n is a stop for the empty mask: with n = 4 and no bits set,
      // counting the zeros of 0x10 gives 4, where a plain zero would give 64. When some element is
      // greater, the lowest set bit is below n and the stop has no effect.
      ASSERT_EQ(run("first_" + t, args), static_cast<uint64_t>(std::countr_zero(bits | (uint64_t{1} << n))));
    }
  }
}

// Host sums. Integer sums through psadbw against zero (bytes) and pmaddwd
// by ones (16-bit elements); float sums in the builtin's pairwise order,
// which is that of the high-half shuffles.
__attribute__((target("sse2"))) uint64_t host_sum_u8(const Words& a, uint8_t bias) {
  // A bias of 0 leaves the bytes alone. With 0x80 the xor adds 128 to a signed byte and makes it
  // unsigned: -1 is 0xFF and becomes 0x7F, or 127.
  __m128i v = _mm_xor_si128(lo128(a), _mm_set1_epi8(static_cast<char>(bias)));
  __m128i s = _mm_sad_epu8(v, _mm_setzero_si128());
  // psadbw leaves one sum of eight bytes in each 64-bit half. A sum is at most 8 * 255 = 2040, so
  // 16-bit element 4, the bottom of the upper half, holds all of the second one.
  return static_cast<uint64_t>(_mm_cvtsi128_si64(s)) + static_cast<uint64_t>(_mm_extract_epi16(s, 4));
}

__attribute__((target("sse2"))) int64_t host_sum_i16(const Words& a) {
  // Multiplying by ones adds neighbouring pairs into four 32-bit sums. 0x4E then swaps the 64-bit
  // halves and 0xB1 swaps neighbours, so that after two adds element 0 holds the total. Eight
  // 16-bit values cannot overflow 32 bits.
  __m128i p = _mm_madd_epi16(lo128(a), _mm_set1_epi16(1));
  __m128i s = _mm_add_epi32(p, _mm_shuffle_epi32(p, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

__attribute__((target("avx2"))) uint64_t host_sum_u32x8(const Words& a) {
  __m256i v = lo256(a);
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  // The sum wraps at 32 bits like the u32 elements, and the unsigned cast keeps a set top bit from
  // being sign-extended.
  return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

__attribute__((target("sse2"))) uint32_t host_fsum4(__m128 v) {
  // Computes (v0 + v2) + (v1 + v3). The order matters because float addition rounds at each step,
  // and the result is returned as bits so that the comparison is exact.
  __m128 s = _mm_add_ps(v, _mm_movehl_ps(v, v));
  s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_castps_si128(s)));
}

__attribute__((target("avx2"))) uint32_t host_fsum8(const Words& a) {
  __m256 v = _mm256_castsi256_ps(lo256(a));
  // Adds the upper four elements onto the lower four first, so the full order is ((v0 + v4) + (v2
  // + v6)) + ((v1 + v5) + (v3 + v7)).
  return host_fsum4(_mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)));
}

// Finite floats of mixed magnitudes, so that the addition order shows in
// the rounding.
Words random_floats(std::mt19937_64& rng) {
  Words r{};
  // Magnitudes stay at or below 2^20, so eight of them cannot overflow to infinity and no NaN can
  // arise whose bits might differ between the two sides.
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-20, 20);
  for (uint64_t& w : r.w) {
    float f[2] = {std::ldexp(mantissa(rng), exponent(rng)), std::ldexp(mantissa(rng), exponent(rng))};
    std::memcpy(&w, f, 8);
  }
  return r;
}

TEST_F(SimdInterp, SumsMatchTheHostInOrder) {
  std::mt19937_64 rng(5);
  bool avx2 = __builtin_cpu_supports("avx2");
  for (int round = 0; round < kRounds; round++) {
    Words a = random_words(rng);
    std::vector<uint64_t> args(a.w, a.w + 4);
    // The unsigned byte sum also serves the wrapped signed one: a byte 0xFF counts as 255 here and
    // as -1 there, and the difference of 256 vanishes in the low 8 bits. A total of 200 is thus
    // expected as -56.
    uint64_t u8_sum = host_sum_u8(a, 0);
    // The element sums wrap at the element width.
    ASSERT_EQ(run("sum_i8", args), static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(u8_sum))));
    // The signed sum stands in for the unsigned one in the same way, since the two readings of an
    // element differ by 0 or 65536 and the cast keeps 16 bits.
    ASSERT_EQ(run("sum_u16", args), static_cast<uint64_t>(static_cast<uint16_t>(host_sum_i16(a))));
    // Signed bytes: bias each by 128 to make them unsigned, then take the
    // 16 biases back off.
    ASSERT_EQ(static_cast<int64_t>(run("sum_wide_i8", args)), static_cast<int64_t>(host_sum_u8(a, 0x80)) - 16 * 128);
    ASSERT_EQ(run("sum_wide_u8", args), u8_sum);
    ASSERT_EQ(static_cast<int64_t>(run("sum_wide_i16", args)), host_sum_i16(a));
    // Guards the host side alone; the interpreted function itself would run without AVX2.
    if (avx2) {
      ASSERT_EQ(run("sum_u32x8", args), host_sum_u32x8(a));
    }
    Words f = random_floats(rng);
    std::vector<uint64_t> fargs(f.w, f.w + 4);
    ASSERT_EQ(run("sum_f32x4", fargs), host_fsum4(_mm_castsi128_ps(lo128(f))));
    if (avx2) {
      ASSERT_EQ(run("sum_f32x8", fargs), host_fsum8(f));
    }
  }
}

}  // namespace
}  // namespace ir_simd_interp_test
