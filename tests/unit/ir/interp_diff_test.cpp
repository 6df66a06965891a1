// Differential check of integer arithmetic: seeded random expressions over
// every integer kind (wrapping + - *, signed and unsigned / and %, the
// bitwise operators, shifts by counts beyond the width, negation and
// complement, conversions T(x) between kinds) are computed three ways that
// must agree bit for bit:
//   - the constant evaluator, on the expression with every parameter replaced
//     by a typed literal, as a module constant `K_n :: ...;`;
//   - a C++ reference on the host's fixed-width integer types;
//   - the interpreter, running a function `T f_m(...) { ret ...; }` that
//     computes the expression from its arguments.
// One program holds every function and constant; it is collected once and
// loaded into one machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "consts/const_value.h"
#include "interp_harness.h"
#include "ir/interp.h"
#include "program.h"
#include "sema/scalar.h"

namespace ir_interp_diff_test {
namespace {

using test_support::Program;
using test_support::str;

// Integer kinds are ScalarKind 0..9.
constexpr uint32_t kIntKinds = 10;

bool kind_signed(uint32_t kind) { return kind <= sema::kScalarIsz; }
uint32_t kind_bits(uint32_t kind) { return sema::scalar_bits(kind); }
std::string kind_name(uint32_t kind) { return str(sema::scalar_name(kind)); }

// A value of a kind as a 64-bit word, sign- or zero-extended from the kind's
// width: the form the reference, the constant payload and the interpreter's
// words are all compared in.
uint64_t canonical(uint32_t kind, uint64_t bits) {
  uint32_t w = kind_bits(kind);
  if (w == 64) return bits;
  uint64_t low = bits & ((uint64_t{1} << w) - 1);
  if (kind_signed(kind) && (low >> (w - 1)) != 0) return low | ~((uint64_t{1} << w) - 1);
  return low;
}

std::string decimal(uint32_t kind, uint64_t v) {
  return kind_signed(kind) ? std::to_string(static_cast<int64_t>(v)) : std::to_string(v);
}

// ---------------------------------------------------------------------------
// The C++ reference: each operation in the host type T of the kind. The
// operands arrive canonical; the result leaves canonical.

template <typename T>
uint64_t from_host(T v) {
  if constexpr (std::is_signed_v<T>) return static_cast<uint64_t>(static_cast<int64_t>(v));
  else return static_cast<uint64_t>(v);
}

// One binary operation; false for a zero divisor.
template <typename T>
bool host_binary(char op, uint64_t xw, uint64_t yw, uint64_t* out) {
  using U = std::make_unsigned_t<T>;
  constexpr uint32_t width = sizeof(T) * 8;
  T x = static_cast<T>(xw), y = static_cast<T>(yw);
  U ux = static_cast<U>(x), uy = static_cast<U>(y);
  T r = 0;
  switch (op) {
  case '+': r = static_cast<T>(static_cast<U>(uint64_t{ux} + uy)); break;
  case '-': r = static_cast<T>(static_cast<U>(uint64_t{ux} - uy)); break;
  case '*': r = static_cast<T>(static_cast<U>(uint64_t{ux} * uy)); break;
  case '&': r = static_cast<T>(ux & uy); break;
  case '|': r = static_cast<T>(ux | uy); break;
  case '^': r = static_cast<T>(ux ^ uy); break;
  case '/':
  case '%':
    if (y == 0) return false;
    // The language defines MIN / -1 as MIN (the negation wraps) and any
    // value % -1 as 0, where the host would trap.
    if (std::is_signed_v<T> && y == static_cast<T>(-1)) {
      r = op == '/' ? static_cast<T>(static_cast<U>(uint64_t{0} - ux)) : T{0};
    } else {
      r = op == '/' ? static_cast<T>(x / y) : static_cast<T>(x % y);
    }
    break;
  case 'l':
  case 'r': {
    // The count is the 64-bit pattern of the right operand (a negative
    // count of a signed kind is its sign-extended pattern) modulo the width.
    uint32_t count = static_cast<uint32_t>(from_host(y) % width);
    if (op == 'l') r = static_cast<T>(static_cast<U>(uint64_t{ux} << count));
    else r = static_cast<T>(x >> count);
    break;
  }
  default: ADD_FAILURE() << "unknown operator " << op; return false;
  }
  *out = from_host(r);
  return true;
}

template <typename T>
uint64_t host_unary(char op, uint64_t xw) {
  using U = std::make_unsigned_t<T>;
  U ux = static_cast<U>(static_cast<T>(xw));
  return from_host(static_cast<T>(op == '-' ? static_cast<U>(uint64_t{0} - ux) : static_cast<U>(~ux)));
}

// T(x): the source's canonical word reduced to T's width.
template <typename T>
uint64_t host_convert(uint64_t xw) {
  return from_host(static_cast<T>(xw));
}

// Calls F<T>::run with the host type of an integer kind.
template <template <typename> class F, typename... A>
auto with_host_type(uint32_t kind, A... a) {
  switch (kind) {
  case sema::kScalarI8: return F<int8_t>::run(a...);
  case sema::kScalarI16: return F<int16_t>::run(a...);
  case sema::kScalarI32: return F<int32_t>::run(a...);
  case sema::kScalarI64:
  case sema::kScalarIsz: return F<int64_t>::run(a...);
  case sema::kScalarU8: return F<uint8_t>::run(a...);
  case sema::kScalarU16: return F<uint16_t>::run(a...);
  case sema::kScalarU32: return F<uint32_t>::run(a...);
  case sema::kScalarU64:
  case sema::kScalarUsz: return F<uint64_t>::run(a...);
  }
  ADD_FAILURE() << "not an integer kind " << kind;
  return F<uint64_t>::run(a...);
}

template <typename T>
struct BinaryOp {
  static bool run(char op, uint64_t x, uint64_t y, uint64_t* out) { return host_binary<T>(op, x, y, out); }
};
template <typename T>
struct UnaryOp {
  static uint64_t run(char op, uint64_t x) { return host_unary<T>(op, x); }
};
template <typename T>
struct ConvertOp {
  static uint64_t run(uint64_t x) { return host_convert<T>(x); }
};

// ---------------------------------------------------------------------------
// Expressions.

enum class NodeKind : uint8_t { Param, Literal, Unary, Binary, Convert };

struct Node {
  NodeKind what;
  uint32_t kind;   // the ScalarKind of the node's value
  char op;         // operator: + - * / % & | ^ l(<<) r(>>), unary - ~
  uint32_t left;   // operand node (unary, binary, convert)
  uint32_t right;  // right operand node (binary)
  uint32_t param;  // parameter number (Param)
  uint64_t value;  // canonical value (Literal)
};

struct Function {
  uint32_t kind;  // the result kind
  std::vector<uint32_t> params;  // the parameter kinds
  std::vector<Node> nodes;
  uint32_t root;
};

// One evaluation: a function and its argument words (canonical).
struct Case {
  uint32_t fn;
  std::vector<uint64_t> args;
  uint64_t expected;
};

std::string op_text(char op) {
  switch (op) {
  case 'l': return "<<";
  case 'r': return ">>";
  default: return std::string(1, op);
  }
}

// The reference value of node n; false when a division or remainder meets a
// zero divisor.
bool reference(const Function& f, uint32_t n, const std::vector<uint64_t>& args, uint64_t* out) {
  const Node& e = f.nodes[n];
  uint64_t a = 0, b = 0;
  switch (e.what) {
  case NodeKind::Param: *out = args[e.param]; return true;
  case NodeKind::Literal: *out = e.value; return true;
  case NodeKind::Unary:
    if (!reference(f, e.left, args, &a)) return false;
    *out = with_host_type<UnaryOp>(e.kind, e.op, a);
    return true;
  case NodeKind::Binary:
    if (!reference(f, e.left, args, &a) || !reference(f, e.right, args, &b)) return false;
    return with_host_type<BinaryOp>(e.kind, e.op, a, b, out);
  case NodeKind::Convert:
    if (!reference(f, e.left, args, &a)) return false;
    *out = with_host_type<ConvertOp>(e.kind, a);
    return true;
  }
  return false;
}

// The source text of node n: with args null the run-time form (parameters by
// name), else the constant form (each parameter a typed literal).
std::string text(const Function& f, uint32_t n, const std::vector<uint64_t>* args) {
  const Node& e = f.nodes[n];
  switch (e.what) {
  case NodeKind::Param:
    if (args == nullptr) return "p" + std::to_string(e.param);
    return kind_name(e.kind) + "(" + decimal(e.kind, (*args)[e.param]) + ")";
  case NodeKind::Literal: {
    std::string d = decimal(e.kind, e.value);
    return d[0] == '-' ? "(" + d + ")" : d;
  }
  case NodeKind::Unary: return "(" + std::string(1, e.op) + text(f, e.left, args) + ")";
  case NodeKind::Binary:
    return "(" + text(f, e.left, args) + " " + op_text(e.op) + " " + text(f, e.right, args) + ")";
  case NodeKind::Convert: return kind_name(e.kind) + "(" + text(f, e.left, args) + ")";
  }
  return "?";
}

std::string signature(const Function& f, uint32_t index) {
  std::string s = kind_name(f.kind) + " e" + std::to_string(index) + "(";
  for (size_t i = 0; i < f.params.size(); i++) {
    if (i != 0) s += ", ";
    s += kind_name(f.params[i]) + " p" + std::to_string(i);
  }
  return s + ")";
}

// ---------------------------------------------------------------------------
// The generator.

constexpr uint32_t kMaxParams = 6;

// Values that reach the edges of a kind: small numbers, -1, the extremes and
// their neighbours, powers of two and their neighbours, counts around the
// width, random patterns.
uint64_t interesting(std::mt19937_64& rng, uint32_t kind) {
  uint32_t w = kind_bits(kind);
  uint64_t min = kind_signed(kind) ? canonical(kind, uint64_t{1} << (w - 1)) : 0;
  uint64_t max = kind_signed(kind) ? (min ^ ~uint64_t{0}) : canonical(kind, ~uint64_t{0});
  switch (rng() % 8) {
  case 0: return canonical(kind, rng() % 9 - 4);
  case 1: return canonical(kind, ~uint64_t{0});
  case 2: return canonical(kind, (rng() & 1 ? min : max) + (rng() % 3) - 1);
  case 3: {
    uint64_t p = uint64_t{1} << (rng() % w);
    return canonical(kind, p + rng() % 3 - 1);
  }
  case 4: return canonical(kind, rng() % (2 * w + 8));
  case 5: return canonical(kind, 0 - rng() % (2 * w + 8));
  default: return canonical(kind, rng());
  }
}

struct Generator {
  std::mt19937_64 rng;
  Function f;

  uint32_t push(Node n) {
    f.nodes.push_back(n);
    return static_cast<uint32_t>(f.nodes.size() - 1);
  }

  uint32_t param_of(uint32_t kind) {
    std::vector<uint32_t> same;
    for (uint32_t i = 0; i < f.params.size(); i++) {
      if (f.params[i] == kind) same.push_back(i);
    }
    if (!same.empty() && (f.params.size() >= kMaxParams || rng() % 2 == 0)) {
      return push({NodeKind::Param, kind, 0, 0, 0, same[rng() % same.size()], 0});
    }
    if (f.params.size() < kMaxParams) {
      f.params.push_back(kind);
      return push({NodeKind::Param, kind, 0, 0, 0, static_cast<uint32_t>(f.params.size() - 1), 0});
    }
    // Every parameter is taken and none has this kind: convert one.
    uint32_t p = static_cast<uint32_t>(rng() % f.params.size());
    uint32_t leaf = push({NodeKind::Param, f.params[p], 0, 0, 0, p, 0});
    return push({NodeKind::Convert, kind, 0, leaf, 0, 0, 0});
  }

  // A literal of the kind, written so that it fits: shift counts around the
  // width, small values, and (for signed kinds) -1.
  uint32_t literal(uint32_t kind, char op) {
    uint64_t v = 0;
    uint64_t w = kind_bits(kind);
    if (op == 'l' || op == 'r') v = rng() % (kind_signed(kind) && w == 8 ? 128 : 2 * w + 2);
    else if (kind_signed(kind) && rng() % 4 == 0) v = ~uint64_t{0};
    else v = rng() % 100;
    return push({NodeKind::Literal, kind, 0, 0, 0, 0, v});
  }

  uint32_t expr(uint32_t kind, int depth) {
    uint32_t pick = depth <= 0 ? 0 : static_cast<uint32_t>(rng() % 10);
    if (pick <= 1) return param_of(kind);
    if (pick == 2) {
      uint32_t operand = expr(kind, depth - 1);
      return push({NodeKind::Unary, kind, rng() % 2 ? '-' : '~', operand, 0, 0, 0});
    }
    if (pick == 3) {
      uint32_t from = static_cast<uint32_t>(rng() % (kIntKinds - 1));
      if (from >= kind) from++;
      uint32_t operand = expr(from, depth - 1);
      return push({NodeKind::Convert, kind, 0, operand, 0, 0, 0});
    }
    static constexpr char kOps[] = {'+', '-', '*', '/', '%', '&', '|', '^', 'l', 'r', '/', '%', 'l', 'r'};
    char op = kOps[rng() % sizeof kOps];
    uint32_t left = expr(kind, depth - 1);
    // A literal only on the right, so that the left operand gives the type.
    uint32_t right = rng() % 5 == 0 ? literal(kind, op) : expr(kind, depth - 1);
    return push({NodeKind::Binary, kind, op, left, right, 0, 0});
  }
};

// A whole test program: the functions, the cases, and the source with one
// function per expression and one constant per case.
struct Suite {
  std::vector<Function> fns;
  std::vector<Case> cases;
  std::string source;
};

// Draws `want` argument sets for f whose evaluation meets no zero divisor;
// false when that keeps failing (an expression whose divisor is always 0).
bool draw_cases(std::mt19937_64& rng, const Function& f, uint32_t fn, uint32_t want, std::vector<Case>* out) {
  uint32_t got = 0;
  for (uint32_t tries = 0; got < want && tries < want * 20; tries++) {
    Case c{fn, {}, 0};
    for (uint32_t k : f.params) c.args.push_back(interesting(rng, k));
    if (!reference(f, f.root, c.args, &c.expected)) continue;
    out->push_back(c);
    got++;
  }
  return got == want;
}

// Hand-written expressions that every kind must get right, with argument
// sets at the edges: MIN / -1, MIN % -1, shifts by the width and beyond.
void add_edge_functions(uint32_t kind, Suite* s) {
  static constexpr char kEdgeOps[] = {'/', '%', 'l', 'r'};
  uint32_t w = kind_bits(kind);
  uint64_t min = kind_signed(kind) ? canonical(kind, uint64_t{1} << (w - 1)) : 0;
  uint64_t minus_one = canonical(kind, ~uint64_t{0});
  for (char op : kEdgeOps) {
    Function f{kind, {kind, kind}, {}, 0};
    f.nodes.push_back({NodeKind::Param, kind, 0, 0, 0, 0, 0});
    f.nodes.push_back({NodeKind::Param, kind, 0, 0, 0, 1, 0});
    f.nodes.push_back({NodeKind::Binary, kind, op, 0, 1, 0, 0});
    f.root = 2;
    uint32_t fn = static_cast<uint32_t>(s->fns.size());
    std::vector<std::vector<uint64_t>> sets;
    if (op == '/' || op == '%') {
      sets = {{min, minus_one}, {minus_one, minus_one}, {canonical(kind, 7), minus_one},
              {min, canonical(kind, 2)}, {canonical(kind, 0 - uint64_t{7}), canonical(kind, 2)},
              {canonical(kind, 7), canonical(kind, 0 - uint64_t{2})}};
      if (kind_signed(kind)) sets.push_back({minus_one, min});
    } else {
      for (uint64_t count : {uint64_t{0}, uint64_t{w - 1}, uint64_t{w}, uint64_t{w + 1}, uint64_t{2 * w - 1},
                             uint64_t{2 * w + 3}, uint64_t{0} - 1, uint64_t{0} - w}) {
        sets.push_back({canonical(kind, 0x8123456789ABCDEFu), canonical(kind, count)});
        sets.push_back({minus_one, canonical(kind, count)});
      }
    }
    for (auto& args : sets) {
      Case c{fn, args, 0};
      if (reference(f, f.root, c.args, &c.expected)) s->cases.push_back(c);
      else ADD_FAILURE() << "edge case with a zero divisor";
    }
    s->fns.push_back(f);
  }
}

// The per-kind counts keep the whole program near 6,000 evaluations, which
// run in well under a second.
constexpr uint32_t kFunctionsPerKind = 60;
constexpr uint32_t kCasesPerFunction = 10;

Suite make_suite(uint64_t seed) {
  Suite s;
  std::mt19937_64 rng(seed);
  for (uint32_t kind = 0; kind < kIntKinds; kind++) {
    add_edge_functions(kind, &s);
    uint32_t made = 0;
    while (made < kFunctionsPerKind) {
      Generator g{std::mt19937_64(rng()), {kind, {}, {}, 0}};
      g.f.root = g.expr(kind, 1 + static_cast<int>(rng() % 4));
      uint32_t fn = static_cast<uint32_t>(s.fns.size());
      std::vector<Case> cases;
      // A bare parameter tests nothing.
      if (g.f.nodes[g.f.root].what == NodeKind::Param) continue;
      if (!draw_cases(rng, g.f, fn, kCasesPerFunction, &cases)) continue;
      s.fns.push_back(g.f);
      s.cases.insert(s.cases.end(), cases.begin(), cases.end());
      made++;
    }
  }
  for (uint32_t i = 0; i < s.fns.size(); i++) {
    s.source += signature(s.fns[i], i) + " { ret " + text(s.fns[i], s.fns[i].root, nullptr) + "; }\n";
  }
  for (uint32_t i = 0; i < s.cases.size(); i++) {
    const Case& c = s.cases[i];
    s.source += "K" + std::to_string(i) + " :: " + text(s.fns[c.fn], s.fns[c.fn].root, &c.args) + ";\n";
  }
  s.source += "i32 main() { ret 0; }\n";
  return s;
}

// What a failing case prints: the function, its arguments, the constant.
std::string describe(const Suite& s, uint32_t i) {
  const Case& c = s.cases[i];
  const Function& f = s.fns[c.fn];
  std::string d = signature(f, c.fn) + " { ret " + text(f, f.root, nullptr) + "; } args";
  for (size_t a = 0; a < c.args.size(); a++) d += " " + decimal(f.params[a], c.args[a]);
  return d + "\nK" + std::to_string(i) + " :: " + text(f, f.root, &c.args) + ";\nexpected " +
         decimal(f.kind, c.expected);
}

constexpr uint64_t kSeed = 0x2a7e15u;

// The reference itself, on the language's documented edge values, so that
// the three-way agreement below cannot rest on a shared mistake.
TEST(InterpDiff, ReferenceFollowsTheLanguageRules) {
  struct Row {
    uint32_t kind;
    char op;
    uint64_t x, y, want;
  };
  const Row rows[] = {
      {sema::kScalarI8, '+', 127, 1, canonical(sema::kScalarI8, 0x80)},
      {sema::kScalarU8, '-', 0, 1, 255},
      {sema::kScalarU16, '*', 65535, 65535, 1},
      {sema::kScalarI32, '/', canonical(sema::kScalarI32, 0x80000000u), ~uint64_t{0},
       canonical(sema::kScalarI32, 0x80000000u)},
      {sema::kScalarI32, '%', canonical(sema::kScalarI32, 0x80000000u), ~uint64_t{0}, 0},
      {sema::kScalarI64, '/', uint64_t{1} << 63, ~uint64_t{0}, uint64_t{1} << 63},
      {sema::kScalarI32, '/', canonical(sema::kScalarI32, 0 - uint64_t{7}), 2, canonical(sema::kScalarI32, 0 - uint64_t{3})},
      {sema::kScalarI32, '%', canonical(sema::kScalarI32, 0 - uint64_t{7}), 2, ~uint64_t{0}},
      {sema::kScalarU32, '/', 0xFFFFFFFFu, 2, 0x7FFFFFFFu},
      {sema::kScalarI32, 'l', 1, 33, 2},
      {sema::kScalarI32, 'l', 1, ~uint64_t{0}, canonical(sema::kScalarI32, 0x80000000u)},
      {sema::kScalarI32, 'r', canonical(sema::kScalarI32, 0 - uint64_t{8}), 1, canonical(sema::kScalarI32, 0 - uint64_t{4})},
      {sema::kScalarU32, 'r', 0x80000000u, 31, 1},
      {sema::kScalarU8, 'l', 1, 9, 2},
      {sema::kScalarI64, 'l', 5, 64, 5},
      {sema::kScalarI8, 'r', canonical(sema::kScalarI8, 0x80), ~uint64_t{0}, ~uint64_t{0}},
      {sema::kScalarUsz, 'r', ~uint64_t{0}, 65, ~uint64_t{0} >> 1},
  };
  for (const Row& r : rows) {
    uint64_t got = 0;
    ASSERT_TRUE(with_host_type<BinaryOp>(r.kind, r.op, r.x, r.y, &got));
    EXPECT_EQ(got, r.want) << kind_name(r.kind) << " " << decimal(r.kind, r.x) << " " << op_text(r.op) << " "
                           << decimal(r.kind, r.y);
  }
  uint64_t unused = 0;
  EXPECT_FALSE(with_host_type<BinaryOp>(sema::kScalarU8, '%', 5, 0, &unused));
  EXPECT_EQ(with_host_type<UnaryOp>(sema::kScalarI8, '-', canonical(sema::kScalarI8, 0x80)),
            canonical(sema::kScalarI8, 0x80));
  EXPECT_EQ(with_host_type<ConvertOp>(sema::kScalarU8, ~uint64_t{0}), 255u);
  EXPECT_EQ(with_host_type<ConvertOp>(sema::kScalarI8, uint64_t{200}), canonical(sema::kScalarI8, 200));
}

// The three legs on one program: it collects without a diagnostic, every
// constant has the reference value, and every function, run in the
// interpreter with the case's arguments, returns the reference value as one
// canonical word.
TEST(InterpDiff, ConstantEvaluatorInterpreterAndReferenceAgree) {
  Suite s = make_suite(kSeed);
  ASSERT_GE(s.cases.size(), kIntKinds * kFunctionsPerKind * kCasesPerFunction);
  interp_test::Interp in;
  ASSERT_TRUE(in.open(s.source, interp_test::generous_limits()));
  Program& p = in.program();
  uint32_t failures = 0;
  for (uint32_t i = 0; i < s.cases.size() && failures < 10; i++) {
    std::string name = "K" + std::to_string(i);
    const Function& f = s.fns[s.cases[i].fn];
    consts::ConstValue v = p.const_value(name);
    bool ok = p.const_state(name) == sema::kDeclDone && v.kind == consts::kConstTypedInt && v.int_kind == f.kind &&
              v.lo == s.cases[i].expected &&
              v.hi == ((s.cases[i].expected >> 63) != 0 && kind_signed(f.kind) ? ~uint64_t{0} : 0);
    if (!ok) {
      failures++;
      ADD_FAILURE() << describe(s, i) << "\nconstant: kind " << int(v.kind) << " " << int(v.int_kind) << " lo "
                    << v.lo << " hi " << v.hi;
    }
  }

  std::vector<uint32_t> rows;
  for (uint32_t i = 0; i < s.fns.size(); i++) rows.push_back(in.fn("e" + std::to_string(i)));
  for (uint32_t i = 0; i < s.cases.size() && failures < 10; i++) {
    const Case& c = s.cases[i];
    ir::InterpResult r = in.call(rows[c.fn], c.args);
    if (r.fault != ir::kFaultNone || r.words != 1 || r.word0 != c.expected) {
      failures++;
      ADD_FAILURE() << describe(s, i) << "\ninterpreter: fault " << interp_test::fault_name(r.fault) << " words "
                    << r.words << " word0 " << decimal(s.fns[c.fn].kind, r.word0) << " (0x" << std::hex << r.word0
                    << std::dec << ")";
    }
  }
}

// The same cases as `eval` runs them, with the call memo on: every case
// twice in one machine. The first run computes (no two cases may be mixed
// up by the memo's keys), the second is answered from the memo with the
// same word.
TEST(InterpDiff, MemoisedRunsGiveTheReferenceValueTwice) {
  Suite s = make_suite(kSeed + 1);
  ir::InterpLimits limits{};
  ir::interp_limits_eval(&limits);
  limits.functions = 1u << 16;
  limits.ops = 1u << 24;
  limits.cache = static_cast<uint32_t>(2 * s.cases.size());
  interp_test::Interp in;
  ASSERT_TRUE(in.open(s.source, limits));
  std::vector<uint32_t> rows;
  for (uint32_t i = 0; i < s.fns.size(); i++) rows.push_back(in.fn("e" + std::to_string(i)));
  uint32_t failures = 0;
  for (uint32_t pass = 0; pass < 2; pass++) {
    for (uint32_t i = 0; i < s.cases.size() && failures < 10; i++) {
      const Case& c = s.cases[i];
      ir::InterpResult r = in.call(rows[c.fn], c.args);
      bool hit_as_expected = pass == 0 || (r.memo_hits == 1 && r.calls == 0 && r.steps == 1);
      if (r.fault != ir::kFaultNone || r.words != 1 || r.word0 != c.expected || !hit_as_expected) {
        failures++;
        ADD_FAILURE() << "pass " << pass << ": " << describe(s, i) << "\ninterpreter: fault "
                      << interp_test::fault_name(r.fault) << " word0 0x" << std::hex << r.word0 << std::dec
                      << " memo hits " << r.memo_hits << " calls " << r.calls << " steps " << r.steps;
      }
    }
  }
}

}  // namespace
}  // namespace ir_interp_diff_test
