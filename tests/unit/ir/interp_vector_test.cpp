// Vectors across calls and masked vector memory in the interpreter: vector
// and mask parameters and `out` vectors (passed by address), and
// `simd.load_n` / `simd.store_n` on their element-by-element forms, whose
// lanes choose their address without a branch. The pointer arithmetic that
// choice needs is allowed in exactly one shape; every other arithmetic on
// pointers stays a fault.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "interp_harness.h"
#include "ir/interp_run.h"

namespace ir_interp_vector_test {
namespace {

using interp_test::Interp;

// Element type, vector type and lane count of each masked-memory case.
struct Lanes {
  const char* element;
  const char* vector;
  uint32_t count;
  uint32_t bytes;
};

const Lanes kLanes[] = {
    {"u8", "u8x16", 16, 1},
    {"i16", "i16x8", 8, 2},
    {"u32", "u32x4", 4, 4},
    {"u32", "u32x8", 8, 4},
    {"i64", "i64x4", 4, 8},
    {"f64", "f64x2", 2, 8},
};

// For each case: `load_<v>(start, n)` loads n lanes from element `start` of
// an array holding 1, 2, 3, ... and adds 100 to every lane; `store_<v>(start,
// n)` stores that vector back at element `start`. Both return the word
// folding every array element and every lane, so lanes past n and elements
// outside the stored range are checked too.
std::string program() {
  std::string s;
  s += "u64 fold(u64 h, u64 v) { ret h * 1099511628211 + v; }\n";
  for (const Lanes& k : kLanes) {
    std::string e = k.element, v = k.vector, n = std::to_string(2 * k.count);
    std::string head = "u64 %s_" + v + "(usz start, usz n) {\n    [" + n + "]" + e + " a;\n" +
                       "    for i in u32(0).." + n + " { a[i] = " + e + "(i + 1); }\n" +
                       "    " + v + " x = simd.load_n(&a[start], n);\n" +
                       "    " + v + " y = x + simd.splat(" + e + "(100));\n";
    std::string tail = "    u64 h = 0;\n    for i in u32(0).." + n + " { h = fold(h, u64(a[i])); }\n" +
                       "    for i in u32(0).." + std::to_string(k.count) + " { h = fold(h, u64(y[i])); }\n" +
                       "    ret h;\n}\n";
    std::string load = head + tail;
    std::string store = head + "    simd.store_n(&a[start], y, n);\n" + tail;
    s += load.replace(load.find("%s"), 2, "load");
    s += store.replace(store.find("%s"), 2, "store");
  }
  // Vector and mask parameters and `out` vectors; the callee's copy into
  // its `out` vector leaves the caller's argument as it was.
  s += R"(nul blend(f64x4 a, f64x4 b, m64x4 pick, out f64x4 r) {
    for i in u32(0)..4 {
        r[i] = b[i];
        if ((simd.bits(pick) >> u64(i)) & 1) != 0 { r[i] = a[i]; }
    }
}
nul bump(u32x4 v, out u32x4 w) {
    w = v;
    w[0] = w[0] + 1;
}
u64 vector_calls(f64 x, u64 bits) {
    f64x4 a = f64x4(x, x * 2.0, x * 3.0, x * 4.0);
    f64x4 b = f64x4(-1.0, -2.0, -3.0, -4.0);
    u64x4 ones = u64x4(0 - (bits & 1), 0 - (bits >> 1 & 1), 0 - (bits >> 2 & 1), 0 - (bits >> 3 & 1));
    m64x4 pick = simd.bitcast(ones);
    f64x4 r;
    blend(a, b, pick, out r);
    u32x4 v = u32x4(7, 8, 9, 10);
    u32x4 w;
    bump(v, out w);
    ret u64(i64(r[0] + 10.0 * r[1] + 100.0 * r[2] + 1000.0 * r[3])) * 100 + u64(v[0]) * 10 + u64(w[0]) - 8;
}
// A difference of two addresses taken by a program: none of its uses may
// see the interpreter's pointer words.
u64 gap() {
    [4]u8 a;
    [4]u8 b;
    usz pa = cast(&a[0]);
    usz pb = cast(&b[0]);
    ret pa - pb;
}
bool gap_compared() {
    [4]u8 a;
    [4]u8 b;
    usz pa = cast(&a[0]);
    usz pb = cast(&b[0]);
    ret pa - pb != 0;
}
u8 gap_read() {
    [4]u8 a;
    [4]u8 b;
    usz pa = cast(&a[0]);
    usz pb = cast(&b[0]);
    *u8 p = cast(pa - pb);
    ret *p;
}
usz gap_scaled() {
    [4]u8 a;
    [4]u8 b;
    usz pa = cast(&a[0]);
    usz pb = cast(&b[0]);
    ret (pa - pb) * 2;
}
i32 main() { ret 0; }
)";
  return s;
}

uint64_t fold(uint64_t h, uint64_t v) { return h * 1099511628211ull + v; }

// The element i + 1 of the test array, narrowed to the element type the way
// the program's conversion does, and widened to a word the way `u64(...)`
// does (sign extension for signed elements).
uint64_t element_word(const Lanes& k, uint64_t value) {
  std::string e = k.element;
  if (e == "u8") return value & 0xFF;
  if (e == "i16") return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(value)));
  if (e == "u32") return value & 0xFFFFFFFF;
  return value;
}

// The host's model of the program above; the f64 case keeps integral
// values, which u64(...) converts exactly.
uint64_t model(const Lanes& k, bool store, uint64_t start, uint64_t n) {
  uint32_t len = 2 * k.count;
  std::vector<uint64_t> a(len), y(k.count);
  for (uint32_t i = 0; i < len; i++) a[i] = element_word(k, i + 1);
  for (uint32_t i = 0; i < k.count; i++) y[i] = element_word(k, (i < n ? a[start + i] : 0) + 100);
  if (store) {
    for (uint32_t i = 0; i < k.count && i < n; i++) a[start + i] = y[i];
  }
  uint64_t h = 0;
  for (uint64_t w : a) h = fold(h, w);
  for (uint64_t w : y) h = fold(h, w);
  return h;
}

class InterpVector : public ::testing::Test {
 protected:
  void SetUp() override {
    in_.program().st()->options.simd_scalar = 1;
    ASSERT_TRUE(in_.open(program(), interp_test::generous_limits()));
  }
  Interp in_;
};

// Every count from 0 to past the lane count, at the array's start and with
// the lanes reaching its end: lanes at and beyond n read as 0 and are not
// stored.
TEST_F(InterpVector, MaskedLoadsAndStoresTouchTheFirstNLanes) {
  for (const Lanes& k : kLanes) {
    for (bool store : {false, true}) {
      std::string fn = std::string(store ? "store_" : "load_") + k.vector;
      for (uint64_t start : {uint64_t{0}, uint64_t{k.count}}) {
        for (uint64_t n = 0; n <= k.count + 2; n++) {
          ir::InterpResult r = in_.call(fn, {start, n});
          ASSERT_EQ(r.fault, 0u) << fn << " start " << start << " n " << n << ": " << interp_test::fault_name(r.fault);
          EXPECT_EQ(r.word0, model(k, store, start, n)) << fn << " start " << start << " n " << n;
        }
      }
    }
  }
}

// A masked load whose first lane leaves the array faults; with n = 0 no lane
// is read and the address is never used.
TEST_F(InterpVector, MaskedLoadPastTheArrayFaultsOnlyWhenALaneIsRead) {
  const Lanes& k = kLanes[2];
  std::string fn = std::string("load_") + k.vector;
  EXPECT_EQ(in_.call(fn, {2 * k.count - 1, 1}).fault, 0u);
  EXPECT_EQ(in_.call(fn, {2 * k.count - 1, 2}).fault, uint32_t{ir::kFaultBounds});
  EXPECT_EQ(in_.call(fn, {2 * k.count, 0}).fault, 0u);
}

TEST_F(InterpVector, VectorAndMaskParametersAndOutVectors) {
  std::mt19937_64 rng(77);
  for (uint64_t bits = 0; bits < 16; bits++) {
    double x = static_cast<double>(rng() % 50);
    double r[4];
    for (int i = 0; i < 4; i++) r[i] = (bits >> i & 1) ? x * (i + 1) : -(i + 1);
    // The caller's v keeps 7 while the callee's result becomes 8.
    uint64_t want = static_cast<uint64_t>(static_cast<int64_t>(r[0] + 10 * r[1] + 100 * r[2] + 1000 * r[3])) * 100 +
                    70 + 8 - 8;
    ir::InterpResult got = in_.call("vector_calls", {std::bit_cast<uint64_t>(x), bits});
    ASSERT_EQ(got.fault, 0u) << interp_test::fault_name(got.fault);
    EXPECT_EQ(got.word0, want) << "x " << x << " bits " << bits;
  }
}

// A program's own difference of two addresses is no number it can use:
// returned it escapes like a pointer; compared, dereferenced or scaled it
// ends the run with `pointer`.
TEST_F(InterpVector, ProgramPointerDifferencesStayFaults) {
  const struct {
    const char* fn;
    const char* fault;
  } rows[] = {{"gap", "escape"}, {"gap_compared", "pointer"}, {"gap_read", "pointer"}, {"gap_scaled", "pointer"}};
  for (const auto& row : rows) {
    EXPECT_EQ(interp_test::fault_name(in_.call(row.fn, {}).fault), row.fault) << row.fn;
  }
}

// The selection shape is the only pointer arithmetic: a difference of two
// pointers is a gap; a gap survives & with all ones, becomes 0 with 0, and
// turns back into a pointer only when added to one.
TEST(InterpPointerSelect, OnlyTheSelectionShapeComputesOnPointers) {
  const uint32_t minus = ir::kTokMinus, amp = ir::kTokAmp, plus = ir::kTokPlus, pipe = ir::kTokPipe;
  const uint64_t p = 0x0000000300000010, q = 0x0000000500000008, ones = ~uint64_t{0};
  const uint8_t ptr = 1, gap = ir::kTagPointerGap;
  struct Row {
    uint32_t op;
    uint64_t a;
    uint8_t ta;
    uint64_t b;
    uint8_t tb;
    uint32_t fault;
    uint64_t out;
    uint8_t tag;
  };
  const Row rows[] = {
      {minus, p, ptr, q, ptr, 0, p - q, gap},
      {amp, p - q, gap, ones, 0, 0, p - q, gap},
      {amp, ones, 0, p - q, gap, 0, p - q, gap},
      {amp, p - q, gap, 0, 0, 0, 0, 0},
      {plus, p - q, gap, q, ptr, 0, p, ptr},
      {plus, q, ptr, p - q, gap, 0, p, ptr},
      {plus, 0, 0, q, ptr, 0, q, ptr},
      {plus, q, ptr, 0, 0, 0, q, ptr},
      // Everything else stays a fault.
      {amp, p - q, gap, 0xFF, 0, ir::kFaultPointer, 0, 0},
      {amp, p, ptr, ones, 0, ir::kFaultPointer, 0, 0},
      {plus, q, ptr, 8, 0, ir::kFaultPointer, 0, 0},
      {plus, p, ptr, q, ptr, ir::kFaultPointer, 0, 0},
      {plus, p - q, gap, 8, 0, ir::kFaultPointer, 0, 0},
      {minus, p, ptr, 8, 0, ir::kFaultPointer, 0, 0},
      {minus, 8, 0, p, ptr, ir::kFaultPointer, 0, 0},
      {minus, p - q, gap, q, ptr, ir::kFaultPointer, 0, 0},
      {pipe, p - q, gap, 0, 0, ir::kFaultPointer, 0, 0},
  };
  for (const Row& row : rows) {
    uint64_t out = 0xDEAD;
    uint8_t tag = 0xEE;
    uint32_t fault = ir::interp_pointer_select(row.op, row.a, row.ta, row.b, row.tb, &out, &tag);
    EXPECT_EQ(fault, row.fault) << row.op << " " << std::hex << row.a << " " << row.b;
    if (fault != 0 || row.fault != 0) continue;
    EXPECT_EQ(out, row.out) << row.op << " " << std::hex << row.a << " " << row.b;
    EXPECT_EQ(tag, row.tag) << row.op << " " << std::hex << row.a << " " << row.b;
  }
}

}  // namespace
}  // namespace ir_interp_vector_test
