// The baseline generator against the interpreter: every function of a
// table of programs is compiled, run in this process and compared with
// interp_call on the same arguments, word for word. Besides the table: the
// exact bytes of a small function, the division and atomic sequences, the
// trap of a division by zero, and float functions against the interpreter.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <cstdint>
#include <string>
#include <vector>

#include "check/line_marks.h"
#include "ir/interp_harness.h"
#include "o0_harness.h"
#include "o0_programs.h"
#include "sema/scalar.h"

namespace x64_o0_test {
namespace {

using interp_test::Interp;
using o0_test::Native;

// A program collected once, with an interpreter machine and the native code
// of every function.
class Both {
 public:
  bool open(const std::string& source) {
    if (!interp_.open(source, interp_test::generous_limits())) return false;
    return native_.compile(interp_.program().st());
  }
  uint32_t fn(const std::string& name) { return interp_.fn(name); }
  const o0_test::CompiledFn& compiled(const std::string& name) { return native_.fn(fn(name)); }

  // Runs both ways and compares; a failure names the call.
  void expect_same(const std::string& name, const std::vector<uint64_t>& args) {
    std::string call = name + "(";
    for (size_t i = 0; i < args.size(); i++) call += (i ? ", " : "") + std::to_string(static_cast<int64_t>(args[i]));
    call += ")";
    uint32_t row = fn(name);
    ASSERT_NE(row, 0xffffffffu) << call;
    ASSERT_TRUE(native_.fn(row).compiled) << call << ": the generator lost a value";
    ir::InterpResult r = interp_.call(row, args);
    ASSERT_EQ(r.fault, 0u) << call << ": " << interp_test::fault_name(r.fault);
    EXPECT_EQ(native_.call(row, args), r.word0) << call;
    runs_++;
  }
  uint32_t runs() const { return runs_; }
  ir::InterpResult interp(const std::string& name, const std::vector<uint64_t>& args) {
    return interp_.call(fn(name), args);
  }
  uint64_t native(const std::string& name, const std::vector<uint64_t>& args) {
    return native_.call(fn(name), args);
  }

 private:
  Interp interp_;
  Native native_;
  uint32_t runs_ = 0;
};

constexpr uint32_t kBool = 100;

// A 64-bit value as an argument word of the kind: sign- or zero-extended
// from the kind's width, the form in which the callee receives it.
uint64_t canonical(uint32_t kind, uint64_t v) {
  if (kind == kBool) return v & 1;
  uint32_t w = sema::scalar_bits(kind);
  if (w == 64) return v;
  uint64_t low = v & ((uint64_t{1} << w) - 1);
  if (kind <= sema::kScalarIsz && (low >> (w - 1)) != 0) return low | ~((uint64_t{1} << w) - 1);
  return low;
}

// Operand values that reach the edges of every width: 0, ±1, the minimum
// and maximum of each width, shift counts around each width.
const std::vector<uint64_t>& interesting() {
  static const std::vector<uint64_t> v = {
      0, 1, 2, 3, 7, 8, 9, 15, 16, 31, 32, 33, 63, 64, 65, 100, 200, 255,
      0x7F, 0x80, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
      0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0x123456789ABCDEF0,
      static_cast<uint64_t>(-1), static_cast<uint64_t>(-2), static_cast<uint64_t>(-7),
      static_cast<uint64_t>(-100), static_cast<uint64_t>(-128), static_cast<uint64_t>(-32768),
  };
  return v;
}

struct OperatorFn {
  const char* name;
  uint32_t kind;  // ScalarKind of every parameter, or kBool
  uint32_t arity;
  bool divides;   // skip a zero right operand (it traps natively)
};

TEST(X64O0, IntegersOfEveryWidthAgreeWithTheInterpreter) {
  Both b;
  ASSERT_TRUE(b.open(o0_test::kIntegerProgram));
  using namespace sema;
  const OperatorFn fns[] = {
      {"add8", kScalarI8, 2, false},    {"mul8", kScalarU8, 2, false},    {"sub16", kScalarI16, 2, false},
      {"add16", kScalarU16, 2, false},  {"mul32", kScalarI32, 2, false},  {"add32", kScalarU32, 2, false},
      {"sub64", kScalarI64, 2, false},  {"mul64", kScalarU64, 2, false},  {"negz", kScalarIsz, 1, false},
      {"notz", kScalarUsz, 1, false},   {"div8", kScalarI8, 2, true},     {"rem8", kScalarI8, 2, true},
      {"div32", kScalarI32, 2, true},   {"rem32", kScalarI32, 2, true},   {"div64", kScalarI64, 2, true},
      {"rem64", kScalarI64, 2, true},   {"divu8", kScalarU8, 2, true},    {"remu32", kScalarU32, 2, true},
      {"divu64", kScalarU64, 2, true},  {"remu64", kScalarU64, 2, true},  {"shl8", kScalarU8, 2, false},
      {"shr8", kScalarI8, 2, false},    {"shr16", kScalarU16, 2, false},  {"shl32", kScalarI32, 2, false},
      {"shr32", kScalarU32, 2, false},  {"shr64", kScalarI64, 2, false},  {"shl64", kScalarU64, 2, false},
      {"bits8", kScalarU8, 2, false},   {"neg16", kScalarI16, 1, false},  {"compl32", kScalarU32, 1, false},
      {"lt32", kScalarI32, 2, false},   {"ltu32", kScalarU32, 2, false},  {"ge64", kScalarI64, 2, false},
      {"leu8", kScalarU8, 2, false},    {"gtu64", kScalarU64, 2, false},  {"eq16", kScalarI16, 2, false},
      {"ne8", kScalarI8, 2, false},     {"compound", kScalarI64, 2, false}, {"narrow", kScalarI64, 1, false},
  };
  for (const OperatorFn& f : fns) {
    for (uint64_t a : interesting()) {
      if (f.arity == 1) {
        b.expect_same(f.name, {canonical(f.kind, a)});
        continue;
      }
      for (uint64_t c : interesting()) {
        uint64_t y = canonical(f.kind, c);
        if (f.divides && y == 0) continue;
        b.expect_same(f.name, {canonical(f.kind, a), y});
      }
    }
  }
  for (uint64_t a = 0; a < 8; a++) b.expect_same("logic", {a & 1, (a >> 1) & 1, (a >> 2) & 1});
  for (uint64_t a : interesting()) {
    for (uint64_t c : {uint64_t{0}, uint64_t{1}, uint64_t{0xFFFF}, uint64_t{0x8000}}) {
      b.expect_same("widen", {canonical(kScalarI8, a), c});
    }
  }
  EXPECT_GT(b.runs(), 30000u);
}

TEST(X64O0, ControlFlowCallsAndMemoryAgreeWithTheInterpreter) {
  Both b;
  ASSERT_TRUE(b.open(o0_test::kProgram));
  auto w = [](int64_t v) { return static_cast<uint64_t>(v); };
  struct Case {
    const char* name;
    std::vector<int64_t> args;
  };
  const Case cases[] = {
      {"sum_to", {0}}, {"sum_to", {1}}, {"sum_to", {1000}},
      {"sum_range", {-5, 5}}, {"sum_range", {3, 2}}, {"sum_range", {-100, 7}},
      {"count_down", {0}}, {"count_down", {17}},
      {"find", {0}}, {"find", {99}}, {"find", {100}},
      {"classify", {0}}, {"classify", {1}}, {"classify", {10}}, {"classify", {11}}, {"classify", {20}},
      {"classify", {30}}, {"classify", {39}}, {"classify", {40}}, {"classify", {255}},
      {"smatch", {-128}}, {"smatch", {-1}}, {"smatch", {0}}, {"smatch", {127}},
      {"fib", {0}}, {"fib", {1}}, {"fib", {20}},
      {"many", {1, 2, 3, 4, 5, 6}}, {"many", {-9, 8, -7, 6, -5, 4}},
      {"callmany", {0}}, {"callmany", {-12}}, {"callmany", {1000}},
      {"usep", {0}}, {"usep", {-77}},
      {"recs", {5}}, {"recs", {-3}},
      {"arrays", {3, 4}}, {"arrays", {-1, 1}},
      {"slices", {1, 10}}, {"slices", {-5, 3}},
      {"passsl", {7}}, {"passsl", {-2}},
      {"strs", {0}}, {"strs", {4}}, {"strlen", {}},
      {"ptrs", {11}}, {"pdiff_up", {0}},
      {"outs", {5}}, {"outs", {-6}},
      {"deferred", {3}}, {"deferred", {-4}}, {"deferret", {7}}, {"deferret", {2}},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> args;
    for (int64_t a : c.args) args.push_back(w(a));
    b.expect_same(c.name, args);
  }
}

TEST(X64O0, IndirectCallsBigFramesAndSlicesAgreeWithTheInterpreter) {
  Both b;
  ASSERT_TRUE(b.open(o0_test::kMoreProgram));
  struct Case {
    const char* name;
    std::vector<int64_t> args;
  };
  const Case cases[] = {
      {"big_frame", {3}}, {"big_frame", {-1}},
      {"walk", {10}}, {"rec_copy", {4}}, {"rec_copy", {-9}},
      {"subsub", {3}}, {"strat", {0, 3}}, {"strat", {4, 10}}, {"strat", {9, 10}},
      {"nested", {0}}, {"nested", {10}}, {"nested", {30}},
      {"usecolor", {0}}, {"usecolor", {1}}, {"usecolor", {2}},
      {"bigconst", {0x123456789}}, {"bigconst", {-5000000000}}, {"bigconst", {0x200000000}},
      {"bigconst", {0x300000000}}, {"bigconst", {0x300000001}}, {"bigconst", {-1}},
      {"ptrcmp", {1, 1}}, {"ptrcmp", {1, 2}},
      {"bytevar", {0}}, {"bytevar", {55}}, {"bytevar", {56}}, {"bytevar", {255}},
      {"deferloop", {0}}, {"deferloop", {5}},
      {"callmixed", {9}}, {"callmixed", {-9}},
      {"callslices", {4}}, {"callslices", {-40}},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> args;
    for (int64_t a : c.args) args.push_back(static_cast<uint64_t>(a));
    b.expect_same(c.name, args);
  }
  // The interpreter has no function values (faddr and calli fault
  // `unsupported`): the indirect calls are checked against their results.
  EXPECT_EQ(interp_test::fault_name(b.interp("pick", {0, 7}).fault), "unsupported");
  for (int64_t v : {int64_t{7}, int64_t{-3}, int64_t{1} << 40}) {
    uint64_t w = static_cast<uint64_t>(v);
    EXPECT_EQ(b.native("pick", {0, w}), w * 2 + 2) << v;
    EXPECT_EQ(b.native("pick", {1, w}), w * w + 1) << v;
  }
}

TEST(X64O0, ValuesThatOutliveOtherWorkAgreeWithTheInterpreter) {
  Both b;
  ASSERT_TRUE(b.open(o0_test::kSurvivalProgram));
  struct Case {
    const char* name;
    std::vector<int64_t> args;
  };
  const Case cases[] = {
      {"nest", {0}}, {"nest", {5}}, {"nest", {-17}},
      {"slice_call", {0}}, {"slice_call", {1}},
      {"through", {4}}, {"through", {-9}},
      {"logic_args", {1, 1}}, {"logic_args", {1, -1}}, {"logic_args", {-1, -1}}, {"logic_args", {0, 0}},
      {"cond_call", {0}}, {"cond_call", {6}}, {"cond_call", {20}},
      {"narrow_compound", {1, 2}}, {"narrow_compound", {65535, 65535}}, {"narrow_compound", {40000, 3}},
      {"narrow_signed", {-128, -1}}, {"narrow_signed", {100, 3}}, {"narrow_signed", {-7, 5}},
      {"calllens", {0}}, {"calllens", {3}},
      // A pointer kept from the previous pass reads the variable in its
      // next initializer, whose spills and staged arguments come first.
      {"prev_pass", {5}}, {"prev_pass", {-1}},
      {"prev_pass_rec", {1}}, {"prev_pass_rec", {12345}},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> args;
    for (int64_t a : c.args) args.push_back(static_cast<uint64_t>(a));
    b.expect_same(c.name, args);
  }
}

// The interpreter answers every atom op with the fault `unsupported`, so
// the atomics are compared with the same functions written in C++ on the
// host's integer types; negative i32 old values must come back as
// themselves (sign-extended), in comparisons and when widened.
TEST(X64O0, AtomicsAgreeWithAHostReference) {
  Both b;
  ASSERT_TRUE(b.open(o0_test::kProgram));
  EXPECT_EQ(interp_test::fault_name(b.interp("at_add", {1, 1}).fault), "unsupported");
  auto word = [](int64_t v) { return static_cast<uint64_t>(v); };
  auto i32 = [](int64_t v) { return static_cast<int32_t>(v); };
  auto wrap32 = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
  struct Case {
    const char* name;
    std::vector<int64_t> args;
    uint64_t want;
  };
  std::vector<Case> cases;
  for (int64_t v : {int64_t{5}, int64_t{-5}, int64_t{INT32_MIN}, int64_t{INT32_MAX}}) {
    for (int64_t d : {int64_t{3}, int64_t{-1}, int64_t{-7}}) {
      int32_t x = wrap32(v + d);
      cases.push_back({"at_add", {v, d}, word(wrap32(int64_t{i32(v)} * 1000 + x))});
      int32_t y = wrap32(v - d);
      cases.push_back({"at_sub", {v, d}, word(wrap32(int64_t{i32(v)} - y))});
    }
    cases.push_back({"at_old_neg", {v}, word(v)});
    cases.push_back({"at_i32_or", {v}, word(wrap32(int64_t{i32(v)} + (i32(v) | 1)))});
    cases.push_back({"at_i32_cmp", {v}, word(v < 0 ? 1 : 2)});
    for (int64_t e : {v, v ^ 1}) {
      cases.push_back({"at_cas", {v, e, -9}, 1});
    }
  }
  for (uint64_t v : {0xF0F0ull, 0xFFFFFFFFull, 0x80000000ull}) {
    for (uint64_t m : {0xFFull, 0x80000001ull}) {
      uint32_t x = static_cast<uint32_t>(v);
      uint32_t a = x;
      x &= static_cast<uint32_t>(m);
      uint32_t bb = x;
      x |= 0x100;
      uint32_t c = x;
      x ^= static_cast<uint32_t>(m);
      cases.push_back({"at_bits", {static_cast<int64_t>(v), static_cast<int64_t>(m)},
                       static_cast<uint32_t>(a + bb * 3 + c * 7 + x)});
    }
  }
  for (int64_t v : {int64_t{5}, int64_t{-1}, INT64_MIN}) {
    for (int64_t d : {int64_t{3}, INT64_MAX}) {
      // add leaves v + d, xor returns it, the store puts it back.
      uint64_t a = word(v);
      cases.push_back({"at_wide", {v, d}, a + (a + word(d))});
    }
  }
  for (const Case& c : cases) {
    std::vector<uint64_t> args;
    for (int64_t a : c.args) args.push_back(word(a));
    ASSERT_TRUE(b.compiled(c.name).compiled) << c.name;
    std::string call = c.name;
    for (int64_t a : c.args) call += " " + std::to_string(a);
    EXPECT_EQ(b.native(c.name, args), c.want) << call;
  }
}

// Bytes the generator must produce exactly: the prologue, the parameter
// stores, a spill of a value that is still needed, the add and the
// epilogue, with the frame of one word patched in (48 = 8 + 47 rounded
// down to 16). Every frame access is near rbp: 8-bit displacements.
TEST(X64O0, AddOfTwoParametersHasTheExactCode) {
  Both b;
  ASSERT_TRUE(b.open("i64 add(i64 a, i64 b) { ret a + b; }\n"));
  const std::vector<uint8_t> want = {
      0x55, 0x48, 0x89, 0xE5, 0x48, 0x81, 0xEC, 0x30, 0x00, 0x00, 0x00,  // prologue, frame 48
      0x48, 0x89, 0x4D, 0x10,                                            // [rbp+16] = rcx
      0x48, 0x89, 0x55, 0x18,                                            // [rbp+24] = rdx
      0x48, 0x8B, 0x45, 0x10,                                            // rax = a
      0x48, 0x89, 0x45, 0xF8,                                            // spill a to slot 1
      0x48, 0x8B, 0x45, 0x18,                                            // rax = b
      0x48, 0x89, 0xC1,                                                  // rcx = b
      0x48, 0x8B, 0x45, 0xF8,                                            // rax = a
      0x48, 0x01, 0xC8,                                                  // add
      0x48, 0x89, 0xEC, 0x5D, 0xC3,                                      // epilogue
  };
  EXPECT_EQ(b.compiled("add").code, want);
}


bool contains(const std::vector<uint8_t>& code, const std::vector<uint8_t>& part) {
  return std::search(code.begin(), code.end(), part.begin(), part.end()) != code.end();
}

// The smallest frame, stack argument words, a branch on the value just
// computed, a comparison, and a narrow variable's whole-word home.
TEST(X64O0, FrameArgumentAndBranchForms) {
  Both b;
  ASSERT_TRUE(b.open(R"(
nul nothing() { }
i64 six(i64 a, i64 b, i64 c, i64 d, i64 e, i64 f) { ret f; }
i64 callsix() { ret six(1, 2, 3, 4, 5, 6); }
bool lt(i64 a, i64 b) { ret a < b; }
u8 byte(u8 v) { u8 x = v; ret x; }
i64 branch(bool c) { if c { ret 1; } ret 2; }
)"));
  EXPECT_EQ(b.compiled("nothing").code, (std::vector<uint8_t>{0x55, 0x48, 0x89, 0xE5, 0x48, 0x81, 0xEC, 0x20, 0x00,
                                                              0x00, 0x00, 0x48, 0x89, 0xEC, 0x5D, 0xC3}));
  const std::vector<uint8_t>& call = b.compiled("callsix").code;
  // Six staged words and two stack words: 8 x 6 + 8 x 2 + 47, rounded down
  // to 16, is 96.
  EXPECT_TRUE(contains(call, {0x48, 0x81, 0xEC, 0x60, 0x00, 0x00, 0x00}));
  // The two stack words, mov [rsp+32], rax and mov [rsp+40], rax, each
  // with a disp8.
  EXPECT_TRUE(contains(call, {0x48, 0x89, 0x44, 0x24, 0x20}));
  EXPECT_TRUE(contains(call, {0x48, 0x89, 0x44, 0x24, 0x28}));
  EXPECT_TRUE(contains(call, {0x4C, 0x8B, 0x4D}));
  EXPECT_TRUE(contains(b.compiled("lt").code, {0x48, 0x39, 0xC8, 0x0F, 0x9C, 0xC0, 0x0F, 0xB6, 0xC0}));
  // stv of a u8 variable writes its whole home from rax.
  EXPECT_TRUE(contains(b.compiled("byte").code, {0x0F, 0xB6, 0x45, 0x10, 0x48, 0x89, 0x45, 0xF8}));
  // brf on the value just loaded: test al,al and a rel32 jz, forward.
  EXPECT_TRUE(contains(b.compiled("branch").code, {0x0F, 0xB6, 0x45, 0x10, 0x84, 0xC0, 0x0F, 0x84}));
  b.expect_same("callsix", {});
  b.expect_same("byte", {200});
  b.expect_same("branch", {1});
  b.expect_same("branch", {0});
}

// A frame of more than 128 bytes: the words near rbp take 8-bit
// displacements, the far ones 32-bit displacements, and the function still
// computes what the interpreter computes.
TEST(X64O0, FarFrameWordsTakeFourByteDisplacements) {
  Both b;
  ASSERT_TRUE(b.open(R"(
u64 far(u64 v) {
  [24]u64 a;
  for i in u32(0)..24 { a[i] = v + u64(i); }
  u64 last = a[23] * 3;
  ret last + a[0];
}
)"));
  const std::vector<uint8_t>& code = b.compiled("far").code;
  // mov [rbp+16], rcx (the parameter) and some mov [rbp-d32], rax below -128.
  EXPECT_TRUE(contains(code, {0x48, 0x89, 0x4D, 0x10}));
  bool far_store = false;
  for (size_t i = 0; i + 7 <= code.size(); i++) {
    if (code[i] != 0x48 || code[i + 1] != 0x89 || code[i + 2] != 0x85) continue;
    int32_t d = static_cast<int32_t>(code[i + 3] | code[i + 4] << 8 | code[i + 5] << 16 |
                                     static_cast<uint32_t>(code[i + 6]) << 24);
    far_store = far_store || d < -128;
  }
  EXPECT_TRUE(far_store);
  b.expect_same("far", {5});
  b.expect_same("far", {~0ull});
}

// A function whose code is several times the context's first code buffer,
// from ops of every length mixed: calls with stack words and float
// sequences, after which the generator reserves code room again, between
// runs of short ops that append into the room reserved for them. The buffer
// grows at many points, inside runs and at their ends, and the code must
// still compute what the interpreter computes.
TEST(X64O0, CodeFarBeyondTheFirstBufferAgrees) {
  std::string source = "i64 six(i64 a, i64 b, i64 c, i64 d, i64 e, i64 f) { ret a - b + c - d + e - f; }\n"
                       "i64 grow(i64 v) {\n  i64 s = v;\n";
  for (int k = 0; k < 180; k++) {
    std::string n = std::to_string(k + 1);
    switch (k % 3) {
      case 0: source += "  s = six(s % 1000, " + n + ", 2, 3, s / " + n + ", 5) % 100000;\n"; break;
      case 1: source += "  s = s + i64(f64(s % 1000) / 3.0);\n"; break;
      case 2: source += "  s = (s * 7 + " + n + ") % 1000003;\n"; break;
    }
  }
  source += "  ret s;\n}\n";
  Both b;
  ASSERT_TRUE(b.open(source));
  EXPECT_GT(b.compiled("grow").code.size(), 3 * check::kCtxFirstCode);
  for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-7}, int64_t{123456789}, int64_t{-1} << 40}) {
    b.expect_same("grow", {static_cast<uint64_t>(v)});
  }
}

// The ops the generator lowers in more than x64::kO0OpRoom bytes; every
// other op must fit that room.
bool long_op(const check::IrOp* o) {
  switch (static_cast<check::IrOpcode>(o->opcode)) {
    case check::IrOpcode::Call:
    case check::IrOpcode::Calli:
      return o->aux > 4;
    case check::IrOpcode::Zerov:
    case check::IrOpcode::Copyv:
    case check::IrOpcode::Copy:
    case check::IrOpcode::Atom:
    case check::IrOpcode::Fop:
    case check::IrOpcode::Bitc:
    case check::IrOpcode::Vop:
      return true;
    default:
      return false;
  }
}

// The generator appends without capacity tests into the room it reserved,
// kO0OpRoom bytes for each op that is not long. A line mark due at every op
// gives the code offset where each op's code starts. The long cases (a
// float return and a call of four float words, VEX-encoded at v3; signed
// 64-bit division and remainder; 64-bit constants) and the test programs
// must all fit.
TEST(X64O0, EveryShortOpFitsItsCodeRoom) {
  constexpr const char* kLongest = R"(
f64 fret(f64 a, f64 b) { ret a * b; }
f64 four(f64 a, f64 b, f64 c, f64 d) { ret a + b + c + d; }
f64 callfour(f64 x) { ret four(x * 2.0, x * 3.0, x * 4.0, x * 5.0); }
i64 sdiv(i64 a, i64 b) { i64 q = a / b; i64 r = a % b; ret q * 1000 + r; }
u64 bigk(u64 a) { ret (a ^ 0x123456789ABCDEF) + 0x7FFFFFFFFFFF; }
)";
  uint32_t longest = 0;
  for (const char* source : {kLongest, o0_test::kProgram, o0_test::kMoreProgram, o0_test::kSurvivalProgram}) {
    Interp in;
    ASSERT_TRUE(in.open(source, interp_test::generous_limits()));
    sema::CompileState* st = in.program().st();
    for (config::X86Level level : {config::X86Level::V1, config::X86Level::V3}) {
      sema::CompileState state;
      check::private_state_copy(&state, st);
      state.options.x86_level = level;
      check::FnCtx ctx{};
      ASSERT_TRUE(check::fn_ctx_init(&ctx, &state));
      for (uint32_t fn = 0; fn < st->decls.fns.count; fn++) {
        if (!check::fn_has_checkable_body(st, fn)) continue;
        SCOPED_TRACE("function " + std::to_string(fn) + (level == config::X86Level::V3 ? " at v3" : " at v1"));
        ASSERT_TRUE(check::check_function(&ctx, fn));
        ctx.ir_line_marks.length = 0;
        for (uint32_t p = 1; p < ctx.ir->count; p++) ASSERT_TRUE(check::line_pairs_append(&ctx.ir_line_marks, p, p));
        x64::X64Report report{};
        ASSERT_EQ(x64::x64_o0_function(&ctx, &report), 1);
        mem::Items<uint32_t> rows = mem::items<uint32_t>(ctx.code_line_marks);
        // Row k is (code offset, op): one per op after the parameters.
        for (uint64_t k = 0; k + 1 < rows.len; k += 2) {
          uint64_t end = k + 3 < rows.len ? rows[k + 2] : ctx.code.length;
          const check::IrOp* o = check::ir_op(ctx.ir, rows[k + 1]);
          if (long_op(o)) continue;
          EXPECT_LE(end - rows[k], x64::kO0OpRoom) << "op " << rows[k + 1] << " opcode " << int{o->opcode};
          longest = std::max(longest, static_cast<uint32_t>(end - rows[k]));
        }
      }
      check::fn_ctx_free(&ctx);
    }
  }
  // The rows measure whole ops: the longest these programs hold is a signed
  // 64-bit division with its operands (32 bytes).
  EXPECT_GE(longest, 32u);
}

TEST(X64O0, DivisionAndAtomicSequences) {
  Both b;
  ASSERT_TRUE(b.open(R"(
i64 div(i64 a, i64 b) { ret a / b; }
i64 rem(i64 a, i64 b) { ret a % b; }
u32 remu(u32 a, u32 b) { ret a % b; }
u8 shl(u8 a, u8 n) { ret a << n; }
u32 orr(*u32 p) { ret atomic.or(wr *p, 1, .seq_cst); }
i64 sub(*i64 p) { ret atomic.sub(wr *p, 1, .relaxed); }
nul st(*u64 p, u64 v) { atomic.store(wr *p, v, .seq_cst); atomic.store(wr *p, v, .release); atomic.fence(.acquire); atomic.fence(.seq_cst); }
i32 add(*i32 p) { ret atomic.add(wr *p, 1, .relaxed); }
)"));
  EXPECT_TRUE(contains(b.compiled("div").code, {0x48, 0x83, 0xF9, 0xFF, 0x0F, 0x85, 0x08, 0x00, 0x00, 0x00, 0x48, 0xF7,
                                                0xD8, 0xE9, 0x05, 0x00, 0x00, 0x00, 0x48, 0x99, 0x48, 0xF7, 0xF9}));
  EXPECT_TRUE(contains(b.compiled("rem").code, {0x48, 0x83, 0xF9, 0xFF, 0x0F, 0x85, 0x07, 0x00, 0x00, 0x00, 0x31, 0xC0,
                                                0xE9, 0x08, 0x00, 0x00, 0x00, 0x48, 0x99, 0x48, 0xF7, 0xF9, 0x48, 0x89,
                                                0xD0}));
  EXPECT_TRUE(contains(b.compiled("remu").code, {0x31, 0xD2, 0xF7, 0xF1, 0x48, 0x89, 0xD0, 0x89, 0xC0}));
  EXPECT_TRUE(contains(b.compiled("shl").code, {0x83, 0xE1, 0x07, 0xD3, 0xE0, 0x0F, 0xB6, 0xC0}));
  EXPECT_TRUE(contains(b.compiled("orr").code,
                       {0x41, 0x89, 0xC0, 0x8B, 0x01, 0x89, 0xC2, 0x44, 0x09, 0xC2, 0xF0, 0x0F, 0xB1, 0x11, 0x75, 0xF5}));
  EXPECT_TRUE(contains(b.compiled("sub").code, {0x48, 0xF7, 0xD8, 0xF0, 0x48, 0x0F, 0xC1, 0x01}));
  const std::vector<uint8_t>& st = b.compiled("st").code;
  EXPECT_TRUE(contains(st, {0x48, 0x87, 0x01}));
  EXPECT_TRUE(contains(st, {0x48, 0x89, 0x01}));
  EXPECT_TRUE(contains(st, {0x0F, 0xAE, 0xF0}));
  // The i32 old value is sign-extended after the 32-bit xadd.
  EXPECT_TRUE(contains(b.compiled("add").code, {0xF0, 0x0F, 0xC1, 0x01, 0x48, 0x63, 0xC0}));
}

// Division by zero traps natively (SIGFPE) and faults `divide` in the
// interpreter; the native run happens in a child process.
TEST(X64O0, DivisionByZeroTraps) {
  Both b;
  ASSERT_TRUE(b.open(o0_test::kIntegerProgram));
  for (const char* name : {"div64", "rem32", "divu8", "remu64"}) {
    EXPECT_EQ(interp_test::fault_name(b.interp(name, {1, 0}).fault), "divide") << name;
    ASSERT_TRUE(b.compiled(name).compiled) << name;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A sanitizer's own handler would turn the signal into an exit.
      signal(SIGFPE, SIG_DFL);
      b.native(name, {1, 0});
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGFPE) << name << " status " << status;
  }
}

// Float operations compile (they once ended in a lost value) and compute
// what the interpreter computes: division by zero into infinities, the
// out-of-range conversions, unsigned conversions both ways, comparisons.
TEST(X64O0, FloatOperationsMatchTheInterpreter) {
  Both b;
  ASSERT_TRUE(b.open(
      "f64 half(f64 x) { ret x / 2.0; }\ni64 one() { ret 1; }\n"
      "u64 ratio(i64 a, i64 b) { f64 x = f64(a) / f64(b); ret u64(x * 1000.0); }\n"
      "i64 signed_ratio(i64 a, i64 b) { f32 x = f32(a) / f32(b); ret i64(-x * 3.0); }\n"
      "u64 round_trip(u64 a) { f64 x = f64(a); ret u64(x) ^ u64(i64(half(x))); }\n"
      "u64 compare(i64 a, i64 b) { f64 x = f64(a) / 3.0; f64 y = f64(b) / 3.0;\n"
      "  u64 r = 0; if (x < y) { r = r | 1; } if (x <= y) { r = r | 2; } if (x == y) { r = r | 4; }\n"
      "  if (x != y) { r = r | 8; } if (x > y) { r = r | 16; } if (x >= y) { r = r | 32; } ret r; }\n"));
  EXPECT_TRUE(b.compiled("half").compiled);
  EXPECT_FALSE(b.compiled("half").lost);
  EXPECT_TRUE(b.compiled("one").compiled);
  const int64_t values[] = {1, -1, 7, -7, 0, 3, 1000000007, INT64_MAX, INT64_MIN, -3};
  for (int64_t a : values) {
    for (int64_t c : values) {
      // 0 / 0 is a NaN, which the interpreter's limits fault on.
      if (a == 0 && c == 0) continue;
      b.expect_same("ratio", {static_cast<uint64_t>(a), static_cast<uint64_t>(c)});
      b.expect_same("signed_ratio", {static_cast<uint64_t>(a), static_cast<uint64_t>(c)});
      b.expect_same("compare", {static_cast<uint64_t>(a), static_cast<uint64_t>(c)});
    }
  }
  for (uint64_t a : {uint64_t{0}, uint64_t{1}, ~uint64_t{0}, uint64_t{1} << 63, (uint64_t{1} << 63) + 1,
                     (uint64_t{1} << 63) - 1, uint64_t{0x123456789ABCDEF}, (uint64_t{1} << 53) + 1}) {
    b.expect_same("round_trip", {a});
  }
}

// The code of function fn from a check and the baseline generator in ctx;
// empty when either fails.
std::vector<uint8_t> baseline_code(check::FnCtx* ctx, uint32_t fn) {
  if (!check::check_function(ctx, fn)) return {};
  x64::X64Report report{};
  if (x64::x64_o0_function(ctx, &report) != 1) return {};
  return std::vector<uint8_t>(ctx->code.region.base, ctx->code.region.base + ctx->code.length);
}

// A context keeps the float sequences it built for the functions after.
// Each function below holds one float operation, so a context of its own
// builds its sequence afresh; the code must be the same from the shared
// context, at x86-64-v1, then at v3, then at v1 again, over operations that
// differ only in their format, operator or kind.
TEST(X64O0, KeptFloatSequencesEqualThoseOfAFreshContext) {
  std::string source;
  int n = 0;
  for (std::string t : {"f32", "f64"}) {
    auto fn = [&](const std::string& result, const std::string& params, const std::string& body) {
      source += result + " op" + std::to_string(n++) + "(" + params + ") { ret " + body + "; }\n";
    };
    for (std::string op : {"+", "-", "*", "/"}) fn(t, t + " x, " + t + " y", "x " + op + " y");
    for (std::string op : {"<", "<=", "==", "!=", ">", ">="}) fn("bool", t + " x, " + t + " y", "x " + op + " y");
    fn(t, t + " x", "-x");
    fn("i64", t + " x", "i64(x)");
    fn("u8", t + " x", "u8(x)");
    fn(t, "i32 v", t + "(v)");
    fn(t, "u64 v", t + "(v)");
  }
  source += "f64 widen(f32 x) { ret f64(x); }\nf32 narrow(f64 x) { ret f32(x); }\n";
  Interp in;
  ASSERT_TRUE(in.open(source, interp_test::generous_limits()));
  sema::CompileState* st = in.program().st();
  sema::CompileState shared_state;
  check::private_state_copy(&shared_state, st);
  check::FnCtx shared{};
  ASSERT_TRUE(check::fn_ctx_init(&shared, &shared_state));
  uint32_t float_ops = 0;
  for (config::X86Level level : {config::X86Level::V1, config::X86Level::V3, config::X86Level::V1}) {
    shared_state.options.x86_level = level;
    for (uint32_t fn = 0; fn < st->decls.fns.count; fn++) {
      if (!check::fn_has_checkable_body(st, fn)) continue;
      SCOPED_TRACE("function " + std::to_string(fn) + (level == config::X86Level::V3 ? " at v3" : " at v1"));
      std::vector<uint8_t> kept = baseline_code(&shared, fn);
      for (uint32_t i = 1; i < shared.ir->count; i++) {
        float_ops += check::ir_op(shared.ir, i)->opcode == static_cast<uint8_t>(check::IrOpcode::Fop) ? 1 : 0;
      }
      sema::CompileState own_state;
      check::private_state_copy(&own_state, st);
      own_state.options.x86_level = level;
      check::FnCtx own{};
      ASSERT_TRUE(check::fn_ctx_init(&own, &own_state));
      std::vector<uint8_t> fresh = baseline_code(&own, fn);
      check::fn_ctx_free(&own);
      ASSERT_FALSE(fresh.empty());
      EXPECT_EQ(kept, fresh);
    }
  }
  check::fn_ctx_free(&shared);
  // Each of the 32 functions holds its one float operation, three times.
  EXPECT_EQ(float_ops, 3 * 32u);
}

}  // namespace

namespace {

// The embedded modules the first Linux programs use, compiled whole: no
// function may lose a value, and their code computes what the interpreter
// computes, and the published SHA-256 digests on host memory.
constexpr const char* kStdProgram = R"(
use sha256; use fmt; use mem; use io; use bufio;
nul digest([]u8 data, out [32]u8 d) { sha256.sha256(data, out d); }
u64 digest_word(usz which, usz at) {
    [32]u8 d;
    if which == 0 { sha256.sha256("abc", out d); }
    else { sha256.sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", out d); }
    u64 w = 0;
    for i in usz(0)..8 { w = (w << 8) | u64(d[at + i]); }
    ret w;
}
u64 formatted(i64 v) {
    [20]u8 buf;
    []u8 s = fmt.dec_signed(v, wr buf);
    [16]u8 hb;
    []u8 h = fmt.hex(u64(v), wr hb);
    u64 t = u64(s.len) * 1000 + u64(h.len);
    for i in usz(0)..s.len { t = t * 31 + u64(s[i]); }
    for i in usz(0)..h.len { t = t * 37 + u64(h[i]); }
    ret t;
}
u64 memory(u8 v) {
    [24]u8 a;
    [24]u8 b;
    mem.fill(wr a[0..24], v);
    mem.copy(wr b[0..24], a[0..24]);
    b[5] = 1;
    u64 r = 0;
    if mem.eq(a[0..24], b[0..24]) { r = 1; }
    if mem.eq(a[6..24], b[6..24]) { r += 10; }
    ret r + u64(b[7]) * 100;
}
)";

std::string hex_of(const uint8_t* d, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

TEST(X64O0, EmbeddedModulesCompileAndAgree) {
  Interp in;
  in.program().set_target(config::TargetKind::LinuxX64);
  ASSERT_TRUE(in.open(kStdProgram, interp_test::generous_limits()));
  Native n;
  ASSERT_TRUE(n.compile(in.program().st()));
  for (size_t i = 0; i < n.count(); i++) {
    EXPECT_FALSE(n.fn(i).lost) << "function " << i << " lost op " << n.fn(i).lost_op << " (opcode "
                               << int(n.fn(i).lost_opcode) << ")";
  }
  auto same = [&](const char* name, std::vector<uint64_t> args) {
    ir::InterpResult r = in.call(name, args);
    ASSERT_EQ(r.fault, 0u) << name << ": " << interp_test::fault_name(r.fault);
    EXPECT_EQ(n.call(in.fn(name), args), r.word0) << name << " " << args[0];
  };
  for (uint64_t which : {0, 1}) {
    for (uint64_t at : {0, 8, 16, 24}) same("digest_word", {which, at});
  }
  for (int64_t v : {int64_t{0}, int64_t{7}, int64_t{-1}, int64_t{1234567890123}, INT64_MIN, INT64_MAX}) {
    same("formatted", {static_cast<uint64_t>(v)});
  }
  // mem.copy turns its pointers into integers to find the overlap, which
  // the interpreter refuses (fault `pointer`): checked against the host.
  EXPECT_EQ(interp_test::fault_name(in.call("memory", {1}).fault), "pointer");
  for (uint64_t v : {0, 1, 200}) EXPECT_EQ(n.call(in.fn("memory"), {v}), (v == 1 ? 1 : 0) + 10 + v * 100) << v;

  const struct {
    std::string text;
    const char* want;
  } fips[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& f : fips) {
    uint8_t d[32] = {};
    n.call(in.fn("digest"), {reinterpret_cast<uint64_t>(f.text.data()), f.text.size(), reinterpret_cast<uint64_t>(d)});
    EXPECT_EQ(hex_of(d, 32), f.want) << f.text.size() << " bytes";
  }
}

}  // namespace

namespace {

// Seeded random expression trees over one integer kind per function, with
// calls inside the operands, so that values wait in slots across calls and
// deep operand chains: compiled code and interpreter must agree on every
// argument triple.
class ExprGen {
 public:
  ExprGen(uint32_t seed, const std::string& type) : rng_(seed), type_(type) {}

  std::string expr(int depth) {
    uint32_t pick = rng_() % (depth <= 0 ? 3 : 12);
    switch (pick) {
      case 0: return "a";
      case 1: return "b";
      case 2: return type_ + "(" + std::to_string(rng_() % 100) + ")";
      case 3: return "(" + expr(depth - 1) + " + " + expr(depth - 1) + ")";
      case 4: return "(" + expr(depth - 1) + " - " + expr(depth - 1) + ")";
      case 5: return "(" + expr(depth - 1) + " * " + expr(depth - 1) + ")";
      case 6: return "(" + expr(depth - 1) + " ^ " + expr(depth - 1) + ")";
      case 7: return "(" + expr(depth - 1) + " / (" + expr(depth - 1) + " | " + type_ + "(1)))";
      case 8: return "(" + expr(depth - 1) + " % (" + expr(depth - 1) + " | " + type_ + "(1)))";
      case 9: return "(" + expr(depth - 1) + " >> " + expr(depth - 1) + ")";
      case 10: return "h_" + type_ + "(" + expr(depth - 1) + ", " + expr(depth - 1) + ")";
      default: return "(" + expr(depth - 1) + " << (" + expr(depth - 1) + " & " + type_ + "(7)))";
    }
  }

 private:
  std::mt19937 rng_;
  std::string type_;
};

TEST(X64O0, RandomExpressionsWithCallsAgreeWithTheInterpreter) {
  const char* types[] = {"i8", "u8", "i16", "u16", "i32", "u32", "i64", "u64"};
  const uint32_t kinds[] = {sema::kScalarI8,  sema::kScalarU8,  sema::kScalarI16, sema::kScalarU16,
                            sema::kScalarI32, sema::kScalarU32, sema::kScalarI64, sema::kScalarU64};
  std::string source;
  for (const char* t : types) {
    std::string ty = t;
    source += ty + " h_" + ty + "(" + ty + " x, " + ty + " y) { ret x - y * " + ty + "(3); }\n";
  }
  constexpr int kPerType = 12;
  for (int k = 0; k < 8; k++) {
    ExprGen gen(1000u + static_cast<uint32_t>(k), types[k]);
    for (int n = 0; n < kPerType; n++) {
      std::string ty = types[k];
      source += ty + " f_" + ty + "_" + std::to_string(n) + "(" + ty + " a, " + ty + " b) { ret " + gen.expr(4) +
                "; }\n";
    }
  }
  Both b;
  ASSERT_TRUE(b.open(source));
  std::mt19937_64 args(7);
  for (int k = 0; k < 8; k++) {
    for (int n = 0; n < kPerType; n++) {
      std::string name = std::string("f_") + types[k] + "_" + std::to_string(n);
      for (int r = 0; r < 12; r++) {
        uint64_t x = canonical(kinds[k], r < 4 ? interesting()[args() % interesting().size()] : args());
        uint64_t y = canonical(kinds[k], r % 2 ? interesting()[args() % interesting().size()] : args());
        b.expect_same(name, {x, y});
      }
    }
  }
}

}  // namespace
}  // namespace x64_o0_test
