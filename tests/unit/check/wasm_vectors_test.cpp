// The element expansions of wasm vectors that the operators do not reach
// (the mask bit set, canonicalisation, conversion, part extraction, andn,
// and the whole-value load and store), each emitted alone into a function
// (source address, frame pointer) -> i64 of a small module, run in node on
// bytes the test writes, and compared with a reference computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "checker.h"
#include "sema/compile_state.h"
#include "sema/vector.h"
#include "run_command.h"
#include "temp_dir.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/simd.h"
#include "wasmcode/values.h"
#include "wasmcode/vectors.h"

namespace check_wasm_vectors_test {
namespace {

using core_test::Checker;
using wasmcode::WasmLocal;

// A wasm function numbers its parameters first, so the two arguments are locals 0 and 1, and a
// local that an expansion takes comes after them.
constexpr WasmLocal kSource = 0;
constexpr WasmLocal kFrame = 1;
// The frame pointer the functions are called with, and where the source
// bytes are written.
constexpr uint32_t kFrameAt = 1024;
// The longest source in these tests is 32 bytes, so it ends at 288, well below the frame at 1024.
// Both lie in the single 64 KiB page the module declares. A longer source must stay clear of the
// frame.
constexpr uint32_t kSourceAt = 256;

// Unsigned LEB128, the number form of the wasm binary format: seven bits a byte, lowest first,
// with the top bit set while more follow. 300 becomes 0xac 0x02. The loop tests at its end so that
// zero still yields one byte.
void uleb(std::string* out, uint64_t v) {
  do {
    uint8_t b = v & 0x7f;
    v >>= 7;
    out->push_back(static_cast<char>(v != 0 ? b | 0x80 : b));
  } while (v != 0);
}

// The size stands before the payload and has a variable length, so the payload must be complete
// before it can be appended. That is why module() builds each section in a string of its own.
void section(std::string* module, uint8_t id, const std::string& payload) {
  module->push_back(static_cast<char>(id));
  uleb(module, payload.size());
  *module += payload;
}

struct Harness {
  Checker k;
  // One flag decides the target here, the parameter and memory types in module(), and BigInt or
  // plain numbers in run_calls. These must agree, or node refuses the module or the call.
  bool wide;
  // bodies and names run in parallel. The module imports nothing, so the position in them is also
  // the function's index in the module.
  std::vector<std::string> bodies;
  std::vector<std::string> names;

  explicit Harness(bool w) : wide(w) {
    k.set_target(w ? config::TargetKind::Wasm64 : config::TargetKind::Wasm32);
    EXPECT_TRUE(k.load("nul main() {}\n"));
    k.ctx()->code_kind = check::CodeKind::Wasm;
  }

  sema::TypeId type(const char* name) {
    return sema::resolve_vector_type_name(k.copy(), 0, 0, mem::Bytes{reinterpret_cast<const uint8_t*>(name),
                                                                      std::strlen(name)});
  }

  // One function (source, frame pointer) -> i64 whose code `emit` appends;
  // without a result of its own the function returns 0.
  void add(const std::string& name, bool pushes_i64, const std::function<void(check::FnCtx*)>& emit) {
    check::FnCtx* c = k.ctx();
    // One context serves every function, so its wasm state and code are cleared first. The copy
    // below starts at offset 0 and would otherwise take in the code of the functions added before.
    wasmcode::wasm_fn_reset(&c->wasm);
    c->code.length = 0;
    c->wasm.param_words = 2;
    // The parameters already occupy two locals. Counting them here makes the expansion number its
    // own locals from 2, which is where the declarations in the body start.
    c->wasm.local_count = 2;
    c->wasm.frame_pointer = kFrame;
    emit(c);
    // The function type promises one i64, so an expansion that only writes to the frame needs a
    // value on the stack to be valid. This constant is the "0 " that opens the expected lines of
    // such functions.
    if (!pushes_i64) wasmcode::wasm_i64_const(c, 0);
    std::string body;
    uint64_t locals = c->wasm.local_types.length;
    // Each local is declared as a group of its own, a count of 1 and a type byte, so the number of
    // groups equals the number of locals. Parameters are not declared again; the function type
    // gives them.
    uleb(&body, locals);
    for (uint64_t i = 0; i < locals; i++) {
      body.push_back(1);
      body.push_back(static_cast<char>(*mem::at<uint8_t>(c->wasm.local_types, i)));
    }
    body.append(reinterpret_cast<const char*>(mem::at<uint8_t>(c->code, 0)), c->code.length);
    // The end opcode closes the body. The size in front of the body is added by module().
    body.push_back(0x0b);
    bodies.push_back(body);
    names.push_back(name);
  }

  // Wasm requires the known sections in a fixed order, here type, function, memory, export and
  // code. Moving one of these calls makes the module invalid.
  std::string module() {
    // The length is given because the text holds zero bytes; without it the string would end at
    // the first one. The other strings with an explicit length need it for the same reason or to
    // match.
    std::string m("\0asm\x01\0\0\0", 8);
    char p = static_cast<char>(wide ? 0x7e : 0x7f);
    // One function type for all: two parameters of the pointer type, i64 (0x7e) on wasm64 or i32
    // (0x7f) on wasm32, and one i64 result.
    section(&m, 1, std::string("\x01\x60\x02", 3) + p + p + std::string("\x01\x7e", 2));
    std::string funcs;
    uleb(&funcs, bodies.size());
    for (size_t i = 0; i < bodies.size(); i++) funcs.push_back(0);
    section(&m, 3, funcs);
    // One memory with a minimum of one page and no maximum. The flag 0x04 makes its addresses 64
    // bits wide, which is why both the validator and node are given a memory64 option.
    section(&m, 5, std::string(wide ? "\x01\x04\x01" : "\x01\x00\x01", 3));
    std::string exports;
    // One more than the functions, for the memory, which the script must reach to write the source
    // and read the frame.
    uleb(&exports, bodies.size() + 1);
    for (size_t i = 0; i < bodies.size(); i++) {
      uleb(&exports, names[i].size());
      exports += names[i];
      exports.push_back(0x00);
      uleb(&exports, i);
    }
    exports += std::string("\x03mem\x02\x00", 6);
    section(&m, 7, exports);
    std::string codes;
    uleb(&codes, bodies.size());
    for (const std::string& b : bodies) {
      uleb(&codes, b.size());
      codes += b;
    }
    section(&m, 10, codes);
    return m;
  }
};

// Two digits for each byte keep zeros visible and positions aligned, and it is the form in which
// Buffer.from reads the source back inside the script.
std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (uint8_t x : bytes) {
    std::snprintf(b, sizeof b, "%02x", x);
    s += b;
  }
  return s;
}

// A call: the function, the source bytes, and how many result bytes of the
// frame to print after the returned i64.
struct Call {
  std::string fn;
  std::vector<uint8_t> source;
  // Zero for functions that only return bits; their line then ends in the space after the number.
  // The script refills 64 frame bytes before a call, so a larger count would show bytes left by
  // earlier calls.
  uint32_t frame_bytes;
};

// Runs each call with fresh source bytes and a frame of 0xAA bytes; one
// line per call: the i64 in hex, a space, the frame bytes in hex.
std::vector<std::string> run_calls(Harness* h, const std::vector<Call>& calls) {
  test_support::TempDir dir;
  std::string wasm = dir.write("v.wasm", h->module());
  // The validator prints nothing on success, so the output is exactly "valid". Anything it reports
  // lands in the same text and shows up in the failed comparison.
  std::string valid = test_support::run_command("wasm-validate --enable-memory64 " + wasm + " 2>&1 && echo valid").out;
  EXPECT_EQ(valid, "valid\n");
  // A wasm i64 parameter takes a BigInt and an i32 a plain number, hence the two forms of each
  // address. The returned i64 arrives signed; asUintN makes it unsigned so that a set top bit
  // prints as hex digits and not as a minus sign.
  std::string js =
      "const fs = require('fs');\n"
      "const m = new WebAssembly.Module(fs.readFileSync(process.argv[2]));\n"
      "const e = new WebAssembly.Instance(m, {}).exports;\n"
      "const mem = new Uint8Array(e.mem.buffer);\n"
      "const wide = " + std::string(h->wide ? "true" : "false") + ";\n"
      "const hex = (a) => Array.from(a, (x) => x.toString(16).padStart(2, '0')).join('');\n"
      "function call(fn, src, n) {\n"
      "  mem.fill(0xaa, " + std::to_string(kFrameAt) + ", " + std::to_string(kFrameAt + 64) + ");\n"
      "  mem.set(Buffer.from(src, 'hex'), " + std::to_string(kSourceAt) + ");\n"
      "  const a = wide ? BigInt(" + std::to_string(kSourceAt) + ") : " + std::to_string(kSourceAt) + ";\n"
      "  const f = wide ? BigInt(" + std::to_string(kFrameAt) + ") : " + std::to_string(kFrameAt) + ";\n"
      "  const r = BigInt.asUintN(64, e[fn](a, f));\n"
      "  console.log(r.toString(16) + ' ' + hex(mem.subarray(" + std::to_string(kFrameAt) + ", " +
      std::to_string(kFrameAt) + " + n)));\n"
      "}\n";
  // All calls share one instance and its memory, and their output lines follow the order of the
  // calls. The callers compare by position.
  for (const Call& k : calls) {
    js += "call('" + k.fn + "', '" + hex(k.source) + "', " + std::to_string(k.frame_bytes) + ");\n";
  }
  std::string script = dir.write("run.js", js);
  return test_support::lines_of(test_support::run_command(std::string("node ") +
                                                         (h->wide ? "--experimental-wasm-memory64 " : "") + script +
                                                         " " + wasm + " 2>&1")
                                    .out);
}

// No leading zeros, because toString(16) in the script prints none.
std::string hex64(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
  return b;
}

// The source address plus n in a new pointer local.
WasmLocal source_plus(check::FnCtx* c, uint64_t n) {
  // 0x6a is the i32.add opcode, passed for both targets through the pointer form of the operator.
  // The caller owns the returned local and can give it back with wasm_free_ptr_local, as andn
  // does.
  wasmcode::wasm_local_get(c, kSource);
  wasmcode::wasm_ptr_const(c, n);
  wasmcode::wasm_ptr_op(c, 0x6a);
  return wasmcode::wasm_take_ptr_local_set(c);
}

// Wasm memory is little-endian, so le(0x1234, 2) appends 34 12. Bits above the given size are
// dropped, which lets callers pass sign-extended values. The size must not exceed 8.
void le(std::vector<uint8_t>* out, uint64_t v, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; i++) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

class WasmVectors : public ::testing::TestWithParam<bool> {};

TEST_P(WasmVectors, MaskBitsCanonAndAndn) {
  Harness h(GetParam());
  sema::TypeId m8x16 = h.type("m8x16");
  sema::TypeId m8x32 = h.type("m8x32");
  sema::TypeId m64x2 = h.type("m64x2");
  sema::TypeId m16x8 = h.type("m16x8");
  sema::TypeId u16x8 = h.type("u16x8");
  h.add("bits8", true, [&](check::FnCtx* c) { wasmcode::wasm_expand_mask_bits(c, m8x16, kSource); });
  h.add("bits8x32", true, [&](check::FnCtx* c) { wasmcode::wasm_expand_mask_bits(c, m8x32, kSource); });
  h.add("bits64", true, [&](check::FnCtx* c) { wasmcode::wasm_expand_mask_bits(c, m64x2, kSource); });
  h.add("canon8", false, [&](check::FnCtx* c) {
    wasmcode::wasm_scalarize_vector_op(c, check::VecOp::Canon, m8x16, kSource, wasmcode::kNoWasmLocal, 0, 0);
  });
  // The last argument places the result 8 bytes into the frame. The first 8 bytes must keep their
  // 0xAA, which shows that the offset is honoured.
  h.add("canon16", false, [&](check::FnCtx* c) {
    wasmcode::wasm_scalarize_vector_op(c, check::VecOp::Canon, m16x8, kSource, wasmcode::kNoWasmLocal, 0, 8);
  });
  h.add("andn", false, [&](check::FnCtx* c) {
    WasmLocal b = source_plus(c, 16);
    wasmcode::wasm_scalarize_vector_op(c, check::VecOp::Andn, u16x8, kSource, b, 0, 0);
    wasmcode::wasm_free_ptr_local(c, b);
  });

  // Only the top bit of an element counts: 0x7f and 0x01 are nonzero and still read as unset.
  // Elements 1, 2, 4, 6 and 15 are set, so bits8 must return 8056.
  std::vector<uint8_t> m8 = {0x7f, 0x80, 0xff, 0x00, 0xff, 0x01, 0xfe, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0};
  std::vector<uint8_t> m32 = m8;
  // The upper half runs 0x00, 0x11 up to 0xff, whose top bits are set from 0x88 on. bits8x32 must
  // therefore return ff008056, with the second half in bits 16 to 31.
  for (int i = 0; i < 16; i++) m32.push_back(static_cast<uint8_t>(i * 17));
  std::vector<uint8_t> m64;
  le(&m64, 0x7fffffffffffffffu, 8);
  le(&m64, 0x8000000000000000u, 8);
  std::vector<uint8_t> m16;
  for (uint64_t v : {0x8000u, 0x7fffu, 0xffffu, 0u, 0x1234u, 0xfedcu, 1u, 0x8001u}) le(&m16, v, 2);
  std::vector<uint8_t> ab;
  std::vector<uint16_t> a = {0, 0xffff, 0x0f0f, 0x1234, 0x8000, 7, 0xaaaa, 1};
  std::vector<uint16_t> b = {0xffff, 0xffff, 0xffff, 0xff00, 0x8001, 0, 0x5555, 3};
  for (uint16_t v : a) le(&ab, v, 2);
  for (uint16_t v : b) le(&ab, v, 2);

  // The reference: top bit of every element; canon widens it to the
  // element; andn is (not a) and b.
  auto bits = [](const std::vector<uint8_t>& bytes, uint32_t w) {
    uint64_t r = 0;
    // The elements are little-endian, so the top bit sits in the last byte of each, at i * w + w -
    // 1.
    for (uint32_t i = 0; i < bytes.size() / w; i++) r |= uint64_t{(bytes[i * w + w - 1] & 0x80u) != 0} << i;
    return r;
  };
  auto canon = [](const std::vector<uint8_t>& bytes, uint32_t w) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < bytes.size() / w; i++) {
      uint8_t v = (bytes[i * w + w - 1] & 0x80u) != 0 ? 0xff : 0;
      for (uint32_t j = 0; j < w; j++) out.push_back(v);
    }
    return out;
  };
  std::vector<uint8_t> andn;
  // The complement is computed as an int, so the cast drops the upper half. For 0x1234 and 0xff00
  // the result is 0xed00. Swapped operands would give another value.
  for (size_t i = 0; i < a.size(); i++) le(&andn, static_cast<uint16_t>(~a[i] & b[i]), 2);
  std::vector<uint8_t> canon16(8, 0xaa);
  for (uint8_t x : canon(m16, 2)) canon16.push_back(x);

  // canon8 writes 16 bytes but 17 are printed. The extra one must still be 0xAA, so a write past
  // the end of the result is caught.
  std::vector<std::string> got = run_calls(&h, {{"bits8", m8, 0},
                                                {"bits8x32", m32, 0},
                                                {"bits64", m64, 0},
                                                {"canon8", m8, 17},
                                                {"canon16", m16, 24},
                                                {"andn", ab, 16}});
  std::vector<std::string> want = {hex64(bits(m8, 1)) + " ",
                                   hex64(bits(m32, 1)) + " ",
                                   hex64(bits(m64, 8)) + " ",
                                   "0 " + hex(canon(m8, 1)) + "aa",
                                   "0 " + hex(canon16),
                                   "0 " + hex(andn)};
  EXPECT_EQ(got, want);
}

TEST_P(WasmVectors, ConversionsPartsLoadAndStore) {
  Harness h(GetParam());
  sema::TypeId i16x8 = h.type("i16x8");
  sema::TypeId i32x8 = h.type("i32x8");
  sema::TypeId u32x4 = h.type("u32x4");
  sema::TypeId f64x4 = h.type("f64x4");
  sema::TypeId f32x4 = h.type("f32x4");
  sema::TypeId i32x4 = h.type("i32x4");
  sema::TypeId u8x32 = h.type("u8x32");
  h.add("widen", false, [&](check::FnCtx* c) { wasmcode::wasm_convert_vector(c, i32x8, i16x8, kSource, 0); });
  // Narrowing keeps the low half of each element and does not saturate: 70000 is 0x11170 and
  // becomes 0x1170.
  h.add("narrow", false, [&](check::FnCtx* c) { wasmcode::wasm_convert_vector(c, i16x8, i32x8, kSource, 0); });
  h.add("tofloat", false, [&](check::FnCtx* c) { wasmcode::wasm_convert_vector(c, f64x4, u32x4, kSource, 0); });
  h.add("toint", false, [&](check::FnCtx* c) { wasmcode::wasm_convert_vector(c, i32x4, f32x4, kSource, 0); });
  h.add("same", false, [&](check::FnCtx* c) { wasmcode::wasm_convert_vector(c, f32x4, f32x4, kSource, 8); });
  h.add("part", false, [&](check::FnCtx* c) { wasmcode::wasm_extract_part(c, i32x4, kSource, 16, 0); });
  h.add("load", false, [&](check::FnCtx* c) {
    wasmcode::wasm_scalarize_vector_op(c, check::VecOp::Load, u8x32, kSource, wasmcode::kNoWasmLocal, 0, 0);
  });
  // The destination is frame offset 4, which is not a multiple of 16, so the store must cope with
  // an address that is not aligned to the vector.
  h.add("store", false, [&](check::FnCtx* c) {
    wasmcode::wasm_frame_address(c, 4);
    WasmLocal d = wasmcode::wasm_take_ptr_local_set(c);
    wasmcode::wasm_scalarize_vector_op(c, check::VecOp::Store, i32x4, d, kSource, 0, 0);
    wasmcode::wasm_free_ptr_local(c, d);
  });

  std::vector<int16_t> s16 = {-32768, 32767, -1, 0, 300, -300, 7, -7};
  std::vector<uint8_t> src16;
  std::vector<uint8_t> want_widen;
  for (int16_t v : s16) {
    le(&src16, static_cast<uint16_t>(v), 2);
    le(&want_widen, static_cast<uint32_t>(static_cast<int32_t>(v)), 4);
  }
  std::vector<int32_t> s32 = {70000, -70000, 65535, -1, 32768, 1, -32769, 0};
  std::vector<uint8_t> src32;
  std::vector<uint8_t> want_narrow;
  for (int32_t v : s32) {
    le(&src32, static_cast<uint32_t>(v), 4);
    le(&want_narrow, static_cast<uint16_t>(v), 2);
  }
  // The last two values lie above the signed 32-bit range. Read as signed, 3000000000 would turn
  // into -1294967296.0.
  std::vector<uint32_t> su = {0, 1, 3000000000u, 4294967295u};
  std::vector<uint8_t> srcu;
  std::vector<uint8_t> want_float;
  for (uint32_t v : su) {
    le(&srcu, v, 4);
    double d = static_cast<double>(v);
    uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    le(&want_float, bits, 8);
  }
  // Conversion to integer drops the fraction, so -2.75 becomes -2, and -0.0 becomes plain 0. The
  // values stay inside the i32 range because the host's own cast is undefined outside it.
  std::vector<float> sf = {1.5f, -2.75f, 123456.0f, -0.0f};
  std::vector<uint8_t> srcf;
  std::vector<uint8_t> want_int;
  for (float f : sf) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    le(&srcf, bits, 4);
    le(&want_int, static_cast<uint32_t>(static_cast<int32_t>(f)), 4);
  }
  // A signalling NaN and a negative quiet NaN with a payload: one format
  // to the same copies bits.
  std::vector<uint8_t> nans;
  for (uint32_t v : {0x7f800001u, 0xffc12345u, 0x3f800000u, 0x80000000u}) le(&nans, v, 4);
  std::vector<uint8_t> want_same(8, 0xaa);
  want_same.insert(want_same.end(), nans.begin(), nans.end());
  std::vector<uint8_t> bytes32;
  // The 32 values run from 1 to 218 without a repeat, so a byte copied from the wrong place cannot
  // go unnoticed.
  for (int i = 0; i < 32; i++) bytes32.push_back(static_cast<uint8_t>(i * 7 + 1));
  std::vector<uint8_t> want_part(bytes32.begin() + 16, bytes32.end());
  std::vector<uint8_t> want_store(4, 0xaa);
  want_store.insert(want_store.end(), bytes32.begin(), bytes32.begin() + 16);
  want_store.push_back(0xaa);

  std::vector<std::string> got = run_calls(&h, {{"widen", src16, 32},
                                                {"narrow", src32, 16},
                                                {"tofloat", srcu, 32},
                                                {"toint", srcf, 16},
                                                {"same", nans, 24},
                                                {"part", bytes32, 16},
                                                {"load", bytes32, 32},
                                                {"store", bytes32, 21}});
  std::vector<std::string> want = {"0 " + hex(want_widen), "0 " + hex(want_narrow), "0 " + hex(want_float),
                                   "0 " + hex(want_int),   "0 " + hex(want_same),   "0 " + hex(want_part),
                                   "0 " + hex(bytes32),    "0 " + hex(want_store)};
  EXPECT_EQ(got, want);
}

// Every kind that reaches the simd entry either emits code or leaves the
// internal error that refuses the function; none may leave its temporary
// unwritten without a word.
TEST_P(WasmVectors, EveryKindEmitsCodeOrReportsIt) {
  Harness h(GetParam());
  check::FnCtx* c = h.k.ctx();
  std::vector<std::string> refused;
  for (const char* type : {"i16x8", "f32x4"}) {
    sema::TypeId t = h.type(type);
    // The loop goes by enumerator number and ends at Permute; a kind numbered after it would not
    // be covered here.
    for (uint32_t k = 0; k <= static_cast<uint32_t>(check::VecOp::Permute); k++) {
      // A float comparison of integer elements has no float format, and the
      // simd kinds from add_sat on take integer elements only.
      bool is_float = sema::is_float_vector(c->st, t);
      if (is_float ? k >= static_cast<uint32_t>(check::VecOp::AddSat) : k == static_cast<uint32_t>(check::VecOp::Fcmp)) {
        continue;
      }
      wasmcode::wasm_fn_reset(&c->wasm);
      c->code.length = 0;
      c->wasm.local_count = 2;
      c->wasm.frame_pointer = kFrame;
      WasmLocal b = source_plus(c, 16);
      // source_plus has emitted code of its own, so the length is read after it. Taken earlier,
      // every kind would seem to have emitted something.
      uint64_t before = c->code.length;
      // extra is a comparison for fcmp, a local number for shifts and splats.
      wasmcode::wasm_simd_vector_op(c, static_cast<check::VecOp>(k), t, kSource, b,
                                    static_cast<uint32_t>(front::TokenKind::Lt), 0);
      bool emitted = c->code.length > before;
      const char* missing = c->wasm.missing_operation;
      // Exactly one of the two must hold. A kind that emits code and also reports itself missing
      // fails just like one that does neither.
      EXPECT_NE(emitted, missing != nullptr) << type << " kind " << k;
      if (missing != nullptr) refused.push_back(std::string(type) + " " + missing);
    }
  }
  // The kinds whose producers build them elsewhere, and integer division,
  // which the checker never asks for.
  std::vector<std::string> want;
  for (const char* type : {"i16x8", "f32x4"}) {
    std::vector<const char*> ops = {"bits", "cvt", "part", "count", "feq", "fne", "flt", "fle", "fmin", "fmax", "fsum"};
    if (std::strcmp(type, "i16x8") == 0) ops.insert(ops.begin() + 2, "div");
    for (const char* op : ops) {
      want.push_back(std::string(type) + " the vector operation `" + op + "` element by element");
    }
  }
  // The refusals come in enumerator order and the expected list by name, so both are sorted.
  // Duplicates survive the sort, and a kind refused twice would show.
  std::sort(refused.begin(), refused.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(refused, want);
}

INSTANTIATE_TEST_SUITE_P(Widths, WasmVectors, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("wasm64") : std::string("wasm32");
                         });

}  // namespace
}  // namespace check_wasm_vectors_test
