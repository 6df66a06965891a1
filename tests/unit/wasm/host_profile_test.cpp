/*
 * Runs short profile texts through the host profile parser and checks the filled record or the
 * error with its position. A Parsed object owns one run: its constructor parses, its helpers look
 * up types and read the message, and its destructor frees both result records. Tests read the
 * status first, because the profile fields are compared on success and the error fields on
 * failure. Lines and columns count from 1, so 0 is free to mean "not given" or "no position".
 */
#include "wasm/host_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wasm_host_profile_test {
namespace {

// Makes a view, not a copy: the string must stay alive and unchanged while the bytes are in use.
mem::Bytes bytes_of(const std::string& s) {
  return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Copies by length, so the bytes need no terminating zero.
std::string string_of(mem::Bytes b) {
  return std::string(reinterpret_cast<const char*>(b.ptr), b.len);
}

// One parse whose records are released when it goes out of scope.
struct Parsed {
  // Kept for the whole life of the object, because function entries store a name as an offset and
  // length into this text.
  std::string text;
  wasm::HostProfile hp{};
  wasm::HostProfileError err{};
  // Has no initializer; the constructor body sets it. The tests expect 0 for an accepted profile
  // and 1 for a rejected one.
  uint32_t status;

  // The view passed to the parser must come from the member `text`, since the parameter has been
  // moved from and ends with the constructor.
  explicit Parsed(std::string t) : text(std::move(t)) {
    status = wasm::parse_host_profile(bytes_of(text), &hp, &err);
  }
  // Also runs when a failed ASSERT leaves the test early, so the records are released on that path
  // too.
  ~Parsed() { wasm::host_profile_free(&hp, &err); }

  std::string message() const { return string_of(mem::buffer_bytes(&err.message)); }

  // An empty result means the name is not listed. It cannot be confused with a found type, which
  // has at least the 0x60 form byte and two counts.
  std::vector<uint8_t> type_of(const std::string& name) const {
    mem::Bytes t{};
    if (!wasm::profile_function_type(&hp, bytes_of(name), &t)) return {};
    return std::vector<uint8_t>(t.ptr, t.ptr + t.len);
  }
};

TEST(HostProfile, ValidProfileFillsEveryField) {
  Parsed p(
      "module env\n"
      "\n"
      "func log i32 i64 > \n"
      "\tfunc  now > f64\n"
      "func none >\n"
      "memory shared\n"
      "memory max 16\n");
  ASSERT_EQ(p.status, 0u) << p.message();
  EXPECT_EQ(string_of(p.hp.module), "env");
  EXPECT_EQ(p.hp.module_line, 1u);
  EXPECT_EQ(p.hp.memory_mode, wasm::kMemoryShared);
  EXPECT_EQ(p.hp.sharing_line, 6u);
  EXPECT_EQ(p.hp.max_pages, 16u);
  EXPECT_EQ(p.hp.max_line, 7u);
  // Three functions at five words each. The length counts words, not entries.
  EXPECT_EQ(p.hp.functions.length, 15u);
  // Encoded as a wasm function type: form 0x60, two parameters, i32 (0x7f), i64 (0x7e), then zero
  // results.
  EXPECT_EQ(p.type_of("log"), (std::vector<uint8_t>{0x60, 2, 0x7f, 0x7e, 0}));
  EXPECT_EQ(p.type_of("now"), (std::vector<uint8_t>{0x60, 0, 1, 0x7c}));
  EXPECT_EQ(p.type_of("none"), (std::vector<uint8_t>{0x60, 0, 0}));
  EXPECT_TRUE(p.type_of("missing").empty());

  // Entries keep the name's place in the text and the directive's line.
  uint64_t i = wasm::profile_find_function(&p.hp, mem::lit("now"));
  // The lookup returns the index of the entry's first word, not its ordinal: `now` is the second
  // function, so it starts at word 5.
  ASSERT_EQ(i, 5u);
  mem::U32s words = mem::buffer_u32s(&p.hp.functions);
  EXPECT_EQ(p.text.substr(words.ptr[i + wasm::kFnNameOffset], words.ptr[i + wasm::kFnNameLength]),
            "now");
  EXPECT_EQ(words.ptr[i + wasm::kFnLine], 4u);
  // A miss returns the length of the word list, 15 here, so a caller must compare against it
  // before indexing.
  EXPECT_EQ(wasm::profile_find_function(&p.hp, mem::lit("nope")), 15u);
  // `no` is a prefix of both `now` and `none`; the whole name has to match.
  EXPECT_EQ(wasm::profile_find_function(&p.hp, mem::lit("no")), 15u);
}

TEST(HostProfile, DefaultsWithoutMemoryLines) {
  Parsed p("module m_1");
  ASSERT_EQ(p.status, 0u);
  EXPECT_EQ(p.hp.memory_mode, wasm::kMemoryNotStated);
  // All bits set stands for "no maximum given". Zero could not be mistaken for a real count
  // either, but the parser rejects it as input.
  EXPECT_EQ(p.hp.max_pages, ~0ull);
  EXPECT_EQ(p.hp.sharing_line, 0u);
  EXPECT_EQ(p.hp.max_line, 0u);
}

TEST(HostProfile, LineEnds) {
  // CRLF and a final line without a line end read like LF lines.
  Parsed crlf("module env\r\nfunc f i32 > i64\r\nmemory unshared\r");
  ASSERT_EQ(crlf.status, 0u) << crlf.message();
  EXPECT_EQ(crlf.type_of("f"), (std::vector<uint8_t>{0x60, 1, 0x7f, 1, 0x7e}));
  EXPECT_EQ(crlf.hp.memory_mode, wasm::kMemoryUnshared);

  // A CR inside a line is part of a word.
  Parsed inner("module env\nfunc f i32\r > \n");
  EXPECT_EQ(inner.status, 1u);
  EXPECT_EQ(inner.message(), "unknown type `i32\\x0d`; the types are i32, i64, f32 and f64");
  EXPECT_EQ(inner.err.line, 2u);
  EXPECT_EQ(inner.err.column, 8u);
}

TEST(HostProfile, ParameterLimit) {
  std::string hundred = "module env\nfunc f";
  for (int i = 0; i < 100; i++) hundred += " i32";
  Parsed ok(hundred + " >");
  ASSERT_EQ(ok.status, 0u) << ok.message();
  std::vector<uint8_t> type = ok.type_of("f");
  // One form byte, one count byte, 100 type bytes and one result count make 103. The count 100 is
  // below 128, so it fits in a single LEB128 byte.
  ASSERT_EQ(type.size(), 103u);
  EXPECT_EQ(type[1], 100);
  EXPECT_EQ(type[102], 0);

  Parsed over(hundred + " f32 >");
  EXPECT_EQ(over.status, 1u);
  EXPECT_EQ(over.message(), "a host function takes at most 100 parameters");
  EXPECT_EQ(over.err.line, 2u);
  // `func f` fills 6 columns and the 100 parameters 4 each, up to column 406. After one space the
  // extra type starts at 408, so the error points at the first parameter over the limit.
  EXPECT_EQ(over.err.column, 7u + 400 + 1);
}

// Line and column are both 0 when the error belongs to the whole text, as for an empty profile.
struct ErrorCase {
  const char* text;
  uint64_t line;
  uint64_t column;
  const char* message;
};

TEST(HostProfile, Errors) {
  // A bad word is reported at its first byte, a missing word one past the end of the line:
  // `module` has six bytes, so the name is expected at column 7. A duplicate is reported where it
  // is repeated, and its message names the line that came first.
  const ErrorCase cases[] = {
      {"", 0, 0, "the host profile is empty; it starts with `module <name>`"},
      {"\n  \t\n\r\n", 0, 0, "the host profile is empty; it starts with `module <name>`"},
      {"\xEF\xBB\xBFmodule env\n", 1, 1,
       "the profile starts with a UTF-8 byte order mark; save it without one"},
      {"\n  func f >\n", 2, 3, "the profile starts with `module <name>`"},
      {"module", 1, 7, "expected the module name"},
      {"module 9x", 1, 8,
       "`9x` is not a name; a name is letters, digits and `_` and does not start with a digit"},
      {"module a-b", 1, 8,
       "`a-b` is not a name; a name is letters, digits and `_` and does not start with a digit"},
      {"module Env", 1, 8,
       "`Env` is not a module name; a module name is lowercase letters, digits and `_` and "
       "does not start with a digit"},
      {"module wasm", 1, 8, "the module name `wasm` is reserved for the intrinsics of the compiler"},
      {"module env extra", 1, 12, "unexpected `extra` at the end of the line"},
      {"module env\n\nmodule env", 3, 1, "the module is already named on line 1"},
      {"module env\nfn f >", 2, 1,
       "unknown directive `fn`; the directives are `module`, `func` and `memory`"},
      {"module env\nfunc", 2, 5, "expected the function name"},
      {"module env\nfunc 1f >", 2, 6,
       "`1f` is not a name; a name is letters, digits and `_` and does not start with a digit"},
      {"module env\nfunc f >\nfunc g >\nfunc f i32 >", 4, 6,
       "the function `f` is already listed on line 2"},
      {"module env\nfunc f i32 i64", 2, 15, "expected `>` after the parameters"},
      {"module env\nfunc f u8 >", 2, 8, "unknown type `u8`; the types are i32, i64, f32 and f64"},
      {"module env\nfunc f > > i32", 2, 10,
       "unknown type `>`; the types are i32, i64, f32 and f64"},
      {"module env\nfunc f > i32 i64", 2, 14, "a host function returns at most one value"},
      {"module env\nfunc f\x0c >", 2, 6,
       "`f\\x0c` is not a name; a name is letters, digits and `_` and does not start with a digit"},
      {"module env\nmemory", 2, 7, "expected `shared`, `unshared` or `max <pages>`"},
      {"module env\nmemory big", 2, 8,
       "unknown memory attribute `big`; the attributes are `shared`, `unshared` and `max <pages>`"},
      {"module env\nmemory shared\nmemory unshared", 3, 8,
       "the memory sharing is already given on line 2"},
      {"module env\nmemory shared yes", 2, 15, "unexpected `yes` at the end of the line"},
      {"module env\nmemory max", 2, 11, "expected the page count"},
      {"module env\nmemory max 0", 2, 12, "the page count is a number from 1 to 281474976710656"},
      {"module env\nmemory max 1x", 2, 12, "the page count is a number from 1 to 281474976710656"},
      {"module env\nmemory max +1", 2, 12, "the page count is a number from 1 to 281474976710656"},
      {"module env\nmemory max 281474976710657", 2, 12,
       "the page count is a number from 1 to 281474976710656"},
      {"module env\nmemory max 0000000000000001", 2, 12,
       "the page count is a number from 1 to 281474976710656"},
      {"module env\nmemory max 4\nmemory max 8", 3, 8,
       "the memory maximum is already given on line 2"},
      {"module env\nmemory max 4 4", 2, 14, "unexpected `4` at the end of the line"},
  };
  for (const ErrorCase& c : cases) {
    Parsed p(c.text);
    // Names the failing text in the output. The checks below are EXPECTs, so one wrong row does
    // not hide the others.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(p.status, 1u);
    EXPECT_EQ(p.err.line, c.line);
    EXPECT_EQ(p.err.column, c.column);
    EXPECT_EQ(p.message(), c.message);
  }
}

TEST(HostProfile, PageCountLimits) {
  // The largest count is 2^48 pages; at 64 KiB each that is 2^64 bytes, the full 64-bit address
  // space. The maximum also comes before the sharing line here, so their order is free.
  Parsed top("module env\nmemory max 281474976710656\nmemory shared");
  ASSERT_EQ(top.status, 0u) << top.message();
  EXPECT_EQ(top.hp.max_pages, 281474976710656ull);
  EXPECT_EQ(top.hp.memory_mode, wasm::kMemoryShared);
  // Fifteen digits, as many as the largest count has, so leading zeros are accepted. The error
  // table holds the same number with sixteen digits, which is refused.
  Parsed padded("module env\nmemory max 000000000000001");
  ASSERT_EQ(padded.status, 0u) << padded.message();
  EXPECT_EQ(padded.hp.max_pages, 1u);
}

TEST(HostProfile, PrintedError) {
  Parsed at("module env\nfunc f u8 >");
  // Capture starts after the parse, so the compared text is what the print call alone writes.
  testing::internal::CaptureStderr();
  wasm::print_host_profile_error(mem::lit("p.txt"), &at.err);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "p.txt:2:8: error: unknown type `u8`; the types are i32, i64, f32 and f64\n");

  Parsed empty("");
  testing::internal::CaptureStderr();
  wasm::print_host_profile_error(mem::lit("p.txt"), &empty.err);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "p.txt: error: the host profile is empty; it starts with `module <name>`\n");
}

TEST(HostProfile, ValtypeNames) {
  EXPECT_EQ(string_of(wasm::profile_valtype_name(0x7f)), "i32");
  EXPECT_EQ(string_of(wasm::profile_valtype_name(0x7e)), "i64");
  EXPECT_EQ(string_of(wasm::profile_valtype_name(0x7d)), "f32");
  EXPECT_EQ(string_of(wasm::profile_valtype_name(0x7c)), "f64");
  // Zero is no value type, yet it yields `f64`: the name alone does not tell a caller that its
  // byte was valid.
  EXPECT_EQ(string_of(wasm::profile_valtype_name(0)), "f64");
}

}  // namespace
}  // namespace wasm_host_profile_test
