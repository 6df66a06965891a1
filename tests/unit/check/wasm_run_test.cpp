// Functions checked into wasm bytecode, wrapped into a small module with a
// memory and the stack globals, validated by wasm-validate and run in node:
// the results of operators, conversions, variables, loops and traps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "checker.h"
#include "run_command.h"
#include "temp_dir.h"
#include "wasmcode/body.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/values.h"

namespace check_wasm_run_test {
namespace {

using core_test::Checker;

// Appends the ULEB128 of v.
void uleb(std::string* out, uint64_t v) {
  mem::Buffer b{};
  EXPECT_TRUE(mem::buffer_init(&b, 1, 16));
  EXPECT_TRUE(wasmcode::write_uleb128(&b, v));
  out->append(reinterpret_cast<const char*>(mem::at<uint8_t>(b, 0)), b.length);
  mem::buffer_release(&b);
}

// The length is passed explicitly because wasm bytes contain zeros, at which a plain C string
// would stop.
std::string buffer_text(const mem::Buffer& b) {
  return std::string(reinterpret_cast<const char*>(mem::at<uint8_t>(b, 0)), b.length);
}

// A section is its id, its payload size in bytes and the payload. The caller puts the entry count
// at the front of the payload, so the size covers it too.
void section(std::string* module, uint8_t id, const std::string& payload) {
  module->push_back(static_cast<char>(id));
  uleb(module, payload.size());
  *module += payload;
}

// Checks every named function of the program for the target and writes a
// module that exports each under its name; empty after a failure (the
// diagnostics are reported).
std::string build_module(const std::string& source, bool wide, const std::vector<std::string>& names) {
  Checker k;
  config::TargetKind target = wide ? config::TargetKind::Wasm64 : config::TargetKind::Wasm32;
  k.set_target(target);
  if (!k.load(source)) return "";
  check::FnCtx* c = k.ctx();
  c->code_kind = check::CodeKind::Wasm;
  std::string types, funcs, exports, codes;
  // Each function gets its own type entry, even if two signatures match, so the single index `i`
  // serves as type index, function index and export index. All four strings must grow by one entry
  // per pass to keep that true.
  for (uint32_t i = 0; i < names.size(); i++) {
    uint32_t fn = k.fn(names[i]);
    if (!k.check(names[i])) {
      for (const std::string& m : k.messages()) ADD_FAILURE() << names[i] << ": " << m;
      return "";
    }
    mem::Buffer b{};
    EXPECT_TRUE(mem::buffer_init(&b, 1, 256));
    // The type and the body are both taken from the context right after the check, before the next
    // pass checks another function in the same context.
    EXPECT_TRUE(wasmcode::wasm_write_func_type(c, fn, &b));
    types += buffer_text(b);
    b.length = 0;
    uint32_t body_offset = 0;
    EXPECT_TRUE(wasmcode::wasm_write_body(c, &b, &body_offset));
    // A code entry starts with its byte size, so the body has to be complete in `b` before
    // anything is added to `codes`.
    uleb(&codes, b.length);
    codes += buffer_text(b);
    mem::buffer_release(&b);
    uleb(&funcs, i);
    uleb(&exports, names[i].size());
    exports += names[i];
    // Export kind 0 is a function; the index after it says which one.
    exports.push_back(0x00);
    uleb(&exports, i);
  }
  // The literal starts with a zero byte, so without the explicit 8 the string would be empty.
  std::string module("\0asm\x01\0\0\0", 8);
  std::string count;
  uleb(&count, names.size());
  // Known sections must appear in increasing id order here: 1 types, 3 functions, 5 memory, 6
  // globals, 7 exports, 10 code. The types, functions, exports and code share one `count`, having
  // one entry per name.
  section(&module, 1, count + types);
  section(&module, 3, count + funcs);
  // One memory of 2 pages (memory64 on wasm64).
  section(&module, 5, std::string(wide ? "\x01\x04\x02" : "\x01\x00\x02", 3));
  // Globals: 0 the stack pointer (top of memory), 1 unused, 2 the stack
  // limit.
  std::string globals("\x03", 1);
  // Two pages of 65536 bytes make 131072, so the stack pointer starts just past the end of memory
  // and grows down towards the limit at 1024.
  const uint64_t values[3] = {131072, 0, 1024};
  for (uint64_t v : values) {
    globals.push_back(static_cast<char>(wide ? 0x7e : 0x7f));
    // Marks the global as mutable, which the generated code needs in order to move the stack
    // pointer.
    globals.push_back(0x01);
    globals.push_back(static_cast<char>(wide ? 0x42 : 0x41));
    mem::Buffer b{};
    EXPECT_TRUE(mem::buffer_init(&b, 1, 16));
    // Const immediates are signed LEB128 even for values that are never negative; the 0x0b after
    // it ends the initialiser.
    EXPECT_TRUE(wasmcode::write_sleb128(&b, static_cast<int64_t>(v)));
    globals += buffer_text(b);
    mem::buffer_release(&b);
    globals.push_back(0x0b);
  }
  section(&module, 6, globals);
  section(&module, 7, count + exports);
  section(&module, 10, count + codes);
  return module;
}

// Validates the module and runs `calls` (JavaScript expressions over the
// exports, one result printed per line; a trap prints "trap").
std::string run_module(const std::string& module, bool wide, const std::vector<std::string>& calls) {
  test_support::TempDir dir;
  std::string wasm = dir.write("m.wasm", module);
  // The word "valid" is echoed only if the validator exits with 0. Its error output is merged in,
  // so a failed expectation shows the reason. The expectation doesn't stop the function, and node
  // still runs.
  std::string valid = test_support::run_command("wasm-validate --enable-memory64 " + wasm + " 2>&1 && echo valid").out;
  EXPECT_EQ(valid, "valid\n");
  // The bit helpers exist because `String` prints every NaN alike and prints -0 as "0", which
  // hides the sign and payload bits. Only a `WebAssembly.RuntimeError` counts as a trap; a
  // TypeError, such as from passing a Number where an i64 needs a BigInt, prints as "error" and
  // can't pass for one.
  std::string js =
      "const fs = require('fs');\n"
      "const m = new WebAssembly.Module(fs.readFileSync(process.argv[2]));\n"
      "const e = new WebAssembly.Instance(m, {}).exports;\n"
      "const f64bits = (x) => { const d = new DataView(new ArrayBuffer(8)); d.setFloat64(0, x);"
      " return '0x' + d.getBigUint64(0).toString(16); };\n"
      "const f32bits = (x) => { const d = new DataView(new ArrayBuffer(4)); d.setFloat32(0, x);"
      " return '0x' + d.getUint32(0).toString(16); };\n"
      "const calls = [\n";
  // Wrapping each call in an arrow function delays it until the `try` in the loop, so one trap
  // doesn't keep the later calls from running.
  for (const std::string& call : calls) js += "  () => " + call + ",\n";
  js +=
      "];\n"
      "for (const call of calls) {\n"
      "  try { console.log(String(call())); } catch (err) {"
      " console.log(err instanceof WebAssembly.RuntimeError ? 'trap' : 'error ' + err); }\n"
      "}\n";
  std::string script = dir.write("run.js", js);
  // Node's own flag must precede the script path; the module path after the script arrives as
  // `process.argv[2]`.
  return test_support::run_command(std::string("node ") + (wide ? "--experimental-wasm-memory64 " : "") + script +
                                    " " + wasm + " 2>&1")
      .out;
}

// `result` is the text `String` gives for the returned value. Bools come back as i32, so they read
// "0" or "1", and unsigned results appear signed unless the call converts them.
struct Case {
  std::string call;
  std::string result;
};

// All results are compared as one text, line by line in case order. The ASSERT leaves just this
// helper, so a caller looping over both widths goes on to the next one.
void expect_runs(const std::string& source, const std::vector<std::string>& names, const std::vector<Case>& cases,
                 bool wide) {
  std::string module = build_module(source, wide, names);
  ASSERT_FALSE(module.empty());
  std::vector<std::string> calls;
  std::string expected;
  for (const Case& k : cases) {
    calls.push_back(k.call);
    expected += k.result + "\n";
  }
  EXPECT_EQ(run_module(module, wide, calls), expected) << (wide ? "wasm64" : "wasm32");
}

const char* kIntegers = R"(
i32 div(i32 a, i32 b) { ret a / b; }
i32 rem(i32 a, i32 b) { ret a % b; }
i64 div64(i64 a, i64 b) { ret a / b; }
u8 add8(u8 a, u8 b) { ret a + b; }
u8 shl8(u8 a, u8 n) { ret a << n; }
i16 shr16(i16 a, i16 n) { ret a >> n; }
i8 neg8(i8 a) { ret -a; }
u16 not16(u16 a) { ret ~a; }
bool less(isz a, isz b) { ret a < b; }
bool both(i32 a, i32 b) { ret a > 0 && b > 0; }
bool either(i32 a, i32 b) { ret a > 0 || b > 0; }
u64 widen(i32 a) { ret u64(a); }
u8 narrow(i64 a) { ret u8(a); }
)";

// The names must match functions in the source above, since each is looked up, checked and
// exported by name.
const std::vector<std::string> kIntegerNames = {"div", "rem", "div64", "add8", "shl8", "shr16", "neg8",
                                                "not16", "less", "both", "either", "widen", "narrow"};

// Shift counts wrap at the type's width: for u8, 9 & 7 = 1 and 3 << 1 = 6; for i16, 17 & 15 = 1
// and -32768 >> 1 = -16384. Results wrap back into range: 200 + 100 = 300 becomes 44. The smallest
// integer divided by -1 gives itself, while division by zero traps.
const std::vector<Case> kIntegerCases = {
    {"e.div(7, -2)", "-3"},
    {"e.div(-2147483648, -1)", "-2147483648"},
    {"e.div(1, 0)", "trap"},
    {"e.rem(-2147483648, -1)", "0"},
    {"e.div64(-9223372036854775808n, -1n)", "-9223372036854775808"},
    {"e.add8(200, 100)", "44"},
    {"e.shl8(3, 9)", "6"},
    {"e.shr16(-32768, 17)", "-16384"},
    {"e.neg8(-128)", "-128"},
    {"e.not16(1)", "65534"},
    {"e.both(1, 0)", "0"},
    {"e.both(2, 3)", "1"},
    {"e.either(0, 0)", "0"},
    {"e.either(0, 5)", "1"},
    {"BigInt.asUintN(64, e.widen(-1))", "18446744073709551615"},
    {"e.narrow(511n)", "255"},
};

TEST(WasmRun, IntegerOperatorsAndConversions) {
  for (bool wide : {false, true}) {
    // A copy, because the isz case differs by width: an i64 parameter takes a BigInt, an i32 one a
    // Number.
    std::vector<Case> cases = kIntegerCases;
    // isz is i32 on wasm32 and i64 on wasm64.
    cases.push_back({wide ? "e.less(-1n, 1n)" : "e.less(-1, 1)", "1"});
    expect_runs(kIntegers, kIntegerNames, cases, wide);
  }
}

const char* kFloats = R"(
f64 add(f64 a, f64 b) { ret a + b; }
f64 sub(f64 a, f64 b) { ret a - b; }
f32 div32(f32 a, f32 b) { ret a / b; }
f64 nan_of(f64 a) { ret a - a; }
bool lt(f64 a, f64 b) { ret a < b; }
f32 narrow(f64 a) { ret f32(a); }
f64 widen(f32 a) { ret f64(a); }
i64 to_i64(f64 a) { ret i64(a); }
u64 to_u64(f64 a) { ret u64(a); }
u32 to_u32(f64 a) { ret u32(a); }
f64 from_u64(u64 a) { ret f64(a); }
f64 negz() { ret -0.0; }
f32 from_i8(i8 a) { ret f32(a); }
)";

TEST(WasmRun, FloatsBitForBit) {
  const std::vector<std::string> names = {"add",    "sub",    "div32",  "nan_of",   "lt",   "narrow", "widen",
                                          "to_i64", "to_u64", "to_u32", "from_u64", "negz", "from_i8"};
  // Wasm leaves the sign of a computed NaN open, so the exact bits expected here depend on the
  // generated code settling it. Conversions of NaN or out-of-range values to i64 yield -2^63
  // instead of trapping, and `to_u64(1e30)` gives 2^63. The two u64 inputs at 2^63 and 2^63 + 4096
  // lie beyond the signed range but must convert exactly. `>>> 0` turns the i32 that JavaScript
  // receives back into an unsigned number.
  const std::vector<Case> cases = {
      {"e.add(0.1, 0.2)", "0.30000000000000004"},
      // inf - inf: the default NaN, sign bit set.
      {"f64bits(e.sub(Infinity, Infinity))", "0xfff8000000000000"},
      {"f32bits(e.div32(0, 0))", "0xffc00000"},
      {"f64bits(e.nan_of(Infinity))", "0xfff8000000000000"},
      {"e.lt(1, 2)", "1"},
      {"e.lt(NaN, 2)", "0"},
      {"e.narrow(1.5)", "1.5"},
      {"e.widen(0.5)", "0.5"},
      {"e.to_i64(1e20)", "-9223372036854775808"},
      {"e.to_i64(NaN)", "-9223372036854775808"},
      {"e.to_i64(-2.9)", "-2"},
      {"BigInt.asUintN(64, e.to_u64(9223372036854775808))", "9223372036854775808"},
      {"BigInt.asUintN(64, e.to_u64(9223372036854779904))", "9223372036854779904"},
      {"BigInt.asUintN(64, e.to_u64(1e30))", "9223372036854775808"},
      {"e.to_u32(3e9) >>> 0", "3000000000"},
      {"e.from_u64(18446744073709551615n)", "18446744073709552000"},
      {"f64bits(e.negz())", "0x8000000000000000"},
      {"e.from_i8(-3)", "-3"},
  };
  for (bool wide : {false, true}) expect_runs(kFloats, names, cases, wide);
}

// `count_u8` ends its inclusive range at the largest u8, where a plain `i <= 255` test on a
// wrapping counter would never fail. `through_frame` takes the address of `v`, so a write through
// the pointer must be seen when `v` is read again.
const char* kStatements = R"(
i32 sum_to(i32 n) {
  i32 s = 0;
  for i in 0..=n { s += i; }
  ret s;
}
u32 count_u8() {
  u32 n = 0;
  for i in u8(250)..=255 { n += 1; }
  ret n;
}
i32 skip_odd(i32 n) {
  i32 s = 0;
  i32 i = 0;
  for i < n {
    i += 1;
    if i % 2 == 1 { nxt; }
    s += i;
  }
  ret s;
}
i32 first_square_over(i32 n) {
  i32 i = 0;
  for {
    if i * i > n { brk; }
    i += 1;
  }
  ret i;
}
i32 sign(i32 x) {
  if x < 0 { ret -1; } elif x == 0 { ret 0; } else { ret 1; }
}
i32 through_frame(i32 x) {
  i32 v = x;
  *i32 p = &v;
  *p = *p * 3;
  ret v;
}
i64 wide_range(i64 a, i64 b) {
  i64 s = 0;
  for i in a..b { s += i; }
  ret s;
}
u32 bounded(u32 n) {
  u32 k = 0;
  for k < n @max(3) { k += 1; }
  ret k;
}
)";

TEST(WasmRun, VariablesLoopsAndBranches) {
  const std::vector<std::string> names = {"sum_to", "count_u8",      "skip_odd",   "first_square_over",
                                          "sign",   "through_frame", "wide_range", "bounded"};
  // `skip_odd(10)` adds 2 + 4 + 6 + 8 + 10 = 30. `first_square_over(50)` passes 7, as 49 is not
  // over 50, and stops at 8. `wide_range(-3n, 3n)` leaves out its upper end: -3 - 2 - 1 + 0 + 1 +
  // 2 = -3. With `@max(3)` three passes are allowed, and a fourth traps.
  const std::vector<Case> cases = {
      {"e.sum_to(10)", "55"},
      {"e.sum_to(-1)", "0"},
      {"e.count_u8()", "6"},
      {"e.skip_odd(10)", "30"},
      {"e.first_square_over(50)", "8"},
      {"e.sign(-5)", "-1"},
      {"e.sign(0)", "0"},
      {"e.sign(7)", "1"},
      {"e.through_frame(14)", "42"},
      {"e.wide_range(-3n, 3n)", "-3"},
      {"e.bounded(3)", "3"},
      {"e.bounded(4)", "trap"},
  };
  for (bool wide : {false, true}) expect_runs(kStatements, names, cases, wide);
}

TEST(WasmRun, StringLiteralsAreDataSlicesWithRelocations) {
  for (bool wide : {false, true}) {
    Checker k;
    k.set_target(wide ? config::TargetKind::Wasm64 : config::TargetKind::Wasm32);
    // The doubled backslash hands the escape to the checked language, which must decode it: the
    // literal is the two bytes "aA".
    ASSERT_TRUE(k.load("usz n() { ret \"a\\x41\".len; }\n"));
    check::FnCtx* c = k.ctx();
    c->code_kind = check::CodeKind::Wasm;
    ASSERT_TRUE(k.check("n")) << ::testing::PrintToString(k.messages());
    EXPECT_EQ(buffer_text(c->const_data), "aA");
    ASSERT_EQ(c->relocs.length, 1u);
    const wasmcode::WasmReloc* r = mem::at<wasmcode::WasmReloc>(c->relocs, 0);
    EXPECT_EQ(r->kind, wasmcode::kRelocData);
    EXPECT_EQ(r->target, 0u);
    // The padded field follows the const opcode.
    std::string code = buffer_text(c->code);
    // Asserted first, since the index and `substr` below would otherwise run on an offset that may
    // lie outside the code.
    ASSERT_GT(code.size(), r->offset + 5u);
    EXPECT_EQ(code[r->offset - 1], static_cast<char>(wide ? 0x42 : 0x41));
    // Zero written at full width: 0x80 bytes carry no value bits, just the continuation mark, and
    // 0x00 ends the field. Five bytes hold 35 bits and ten hold 70, enough for a 32-bit or 64-bit
    // address to be filled in without moving the code after it.
    std::string padded = wide ? std::string(9, '\x80') + std::string(1, '\0') : std::string(4, '\x80') + std::string(1, '\0');
    EXPECT_EQ(code.substr(r->offset, padded.size()), padded);
    EXPECT_EQ(c->wasm.data_address_used, 1u);
  }
  // `build_module` writes no data section and applies no relocations, so the string's bytes are
  // not in memory; the length can still be checked, as it doesn't depend on them.
  expect_runs("usz n() { ret \"a\\x41\".len; }\n", {"n"}, {{"e.n()", "2"}}, false);
}

}  // namespace

namespace {

// The messages of checking one function for a wasm target.
std::vector<std::string> wasm_messages(const std::string& source, const std::string& name, bool wide) {
  core_test::Checker k;
  k.set_target(wide ? config::TargetKind::Wasm64 : config::TargetKind::Wasm32);
  if (!k.load(source)) return {"load failed"};
  k.ctx()->code_kind = check::CodeKind::Wasm;
  bool ok = k.check(name);
  std::vector<std::string> out = k.messages();
  // Added after the messages, so a result of exactly {"ok"} shows both that the check succeeded
  // and that it reported nothing.
  if (ok) out.push_back("ok");
  return out;
}

TEST(WasmRun, VariablesOfAFunctionTakeAtMostOneMebibyte) {
  // Sibling blocks share their slots: only the deepest nesting counts.
  const char* fits = "nul f() { { [131072]u64 a; } { [131072]u64 b; } }\n";
  EXPECT_EQ(wasm_messages(fits, "f", false), (std::vector<std::string>{"ok"}));
  // `a` alone uses up the limit, so the 8 bytes of `b` go over it; column 26 is where the
  // declaration of `b` starts.
  const char* over = "nul f() { [131072]u64 a; [8]u8 b; }\n";
  EXPECT_EQ(wasm_messages(over, "f", false),
            (std::vector<std::string>{"1:26: the variables of this function take more than the wasm32 limit of 1 MiB"}));
  // The limit stays the same with 64-bit pointers; just the target's name in the message changes.
  EXPECT_EQ(wasm_messages(over, "f", true),
            (std::vector<std::string>{"1:26: the variables of this function take more than the wasm64 limit of 1 MiB"}));
}

}  // namespace
}  // namespace check_wasm_run_test
