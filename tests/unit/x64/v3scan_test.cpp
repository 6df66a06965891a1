// The x86-64-v3 scanner's rules on hand-made code: legacy SSE, calls
// through memory and exported returns without `vzeroupper` directly
// before them, undecodable bytes, the order of the rules and the offsets
// they report.
#include "x64/v3scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/fn_ctx.h"
#include "front/diagnostics.h"
#include "program.h"

namespace x64_v3scan_test {
namespace {

using namespace x64;

std::vector<uint8_t> bytes_of(const std::string& hex) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char ch : hex) {
    if (ch != ' ') digits += ch;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

struct ScanRow {
  const char* what;
  const char* hex;
  bool exported;
  V3Result result;
  uint32_t offset;
};

// Pieces of code: a frame, VEX arithmetic, an import call with and without
// its vzeroupper.
#define PROLOGUE "55 48 89 E5 48 83 EC 20 "
#define VADD "C5 FC 58 C1 "
#define VZU "C5 F8 77 "
#define CALL_IMPORT "FF 15 00 00 00 00 "
#define EPILOGUE "48 89 EC 5D "

TEST(V3Scan, FindsTheFirstBrokenRule) {
  const ScanRow rows[] = {
      {"empty code", "", true, V3Result::Clean, 0},
      {"VEX code, plain ret", PROLOGUE VADD EPILOGUE "C3", false, V3Result::Clean, 0},
      {"exported, vzeroupper before ret", PROLOGUE VADD EPILOGUE VZU "C3", true, V3Result::Clean, 0},
      {"exported, plain ret", PROLOGUE VADD EPILOGUE "C3", true, V3Result::ExportRetWithoutVzeroupper, 16},
      {"import call after vzeroupper", PROLOGUE VZU CALL_IMPORT EPILOGUE "C3", false, V3Result::Clean, 0},
      {"import call without vzeroupper", PROLOGUE CALL_IMPORT EPILOGUE "C3", false,
       V3Result::CallWithoutVzeroupper, 8},
      // Only the instruction directly before the call counts.
      {"vzeroupper, then a move, then the call", PROLOGUE VZU "89 C1 " CALL_IMPORT "C3", false,
       V3Result::CallWithoutVzeroupper, 13},
      // Calls through registers and direct calls are the program's own.
      {"call through a register", PROLOGUE "41 FF D3 E8 00 00 00 00 C3", false, V3Result::Clean, 0},
      {"legacy movaps", PROLOGUE "0F 28 C1 " VZU "C3", true, V3Result::LegacySse, 8},
      {"legacy movq from a gpr", "66 48 0F 6E C0 C3", false, V3Result::LegacySse, 0},
      {"legacy scalar add", PROLOGUE "F2 0F 58 C1 C3", false, V3Result::LegacySse, 8},
      {"undecodable byte before ret", PROLOGUE VADD EPILOGUE "06 C3", false, V3Result::Undecodable, 16},
      {"truncated last instruction", PROLOGUE "48 8B 05 00 00", false, V3Result::Undecodable, 8},
      // The rules are tested in order per instruction: the first
      // instruction that breaks any rule ends the scan.
      {"legacy SSE before a bad call", "0F 28 C1 " CALL_IMPORT, false, V3Result::LegacySse, 0},
      {"bad call before legacy SSE", CALL_IMPORT "0F 28 C1", false, V3Result::CallWithoutVzeroupper, 0},
      {"exported ret before undecodable", "C3 06", true, V3Result::ExportRetWithoutVzeroupper, 0},
      {"vzeroall is not vzeroupper", "C5 FC 77 C3", true, V3Result::ExportRetWithoutVzeroupper, 3},
  };
  V3Scanner s{};
  ASSERT_TRUE(v3_scanner_ready(&s));
  for (const ScanRow& r : rows) {
    std::vector<uint8_t> code = bytes_of(r.hex);
    uint32_t offset = 12345;
    V3Result got = v3_scan_code(&s, mem::Bytes{code.data(), code.size()}, r.exported, &offset);
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(r.result)) << r.what;
    EXPECT_EQ(offset, r.offset) << r.what;
  }
  v3_scanner_free(&s);
}

// The scanner needs its tables; readying twice keeps the first decoder.
TEST(V3Scan, DecoderIsBuiltOnce) {
  V3Scanner s{};
  uint32_t offset = 7;
  uint8_t ret = 0xC3;
  EXPECT_EQ(v3_scan_code(&s, mem::Bytes{&ret, 1}, false, &offset), V3Result::Undecodable);
  EXPECT_EQ(offset, 0u);
  ASSERT_TRUE(v3_scanner_ready(&s));
  const void* index = s.decoder.index.region.base;
  ASSERT_TRUE(v3_scanner_ready(&s));
  EXPECT_EQ(s.decoder.index.region.base, index);
  EXPECT_EQ(v3_scan_code(&s, mem::Bytes{&ret, 1}, false, &offset), V3Result::Clean);
  v3_scanner_free(&s);
  EXPECT_EQ(s.ready, 0);
}

TEST(V3Scan, ResultTexts) {
  EXPECT_EQ(v3_result_text(V3Result::Clean).len, 0u);
  struct Row {
    V3Result r;
    const char* text;
  };
  for (Row row : {Row{V3Result::LegacySse, "a legacy SSE instruction in x86-64-v3 code"},
                  Row{V3Result::CallWithoutVzeroupper, "a call to a C function without `vzeroupper` before it"},
                  Row{V3Result::ExportRetWithoutVzeroupper,
                      "an exported function returns to C without `vzeroupper` before `ret`"},
                  Row{V3Result::Undecodable, "the x86-64-v3 scanner cannot decode the code"}}) {
    mem::Bytes t = v3_result_text(row.r);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.ptr), t.len), row.text);
  }
}

}  // namespace

namespace {

// The driver's path: the code in a function's context, the decoder built on
// the first scan, and the violation reported at the function's name.
TEST(V3Scan, ScansTheContextsCodeAndReportsAtTheName) {
  test_support::Program p;
  ASSERT_TRUE(p.collect("i32 main() { ret 0; }\n"));
  sema::CompileState copy;
  check::private_state_copy(&copy, p.st());
  check::FnCtx ctx{};
  ASSERT_TRUE(check::fn_ctx_init(&ctx, &copy));
  ASSERT_TRUE(check::fn_ctx_reset(&ctx, p.row("main")));
  V3Scanner s{};
  std::vector<uint8_t> code = bytes_of(PROLOGUE "0F 28 C1 " EPILOGUE "C3");
  ASSERT_TRUE(mem::buffer_append(&ctx.code, code.data(), code.size()));
  uint32_t offset = 0;
  EXPECT_EQ(x64_v3_scan(&ctx, &s, false, &offset), V3Result::LegacySse);
  EXPECT_EQ(offset, 8u);
  EXPECT_EQ(s.ready, 1);

  struct Row {
    V3Result r;
    uint32_t offset;
    const char* text;
  };
  const Row rows[] = {
      {V3Result::LegacySse, 8, "internal error: a legacy SSE instruction in x86-64-v3 code at byte 8 of this function"},
      {V3Result::ExportRetWithoutVzeroupper, 20,
       "internal error: an exported function returns to C without `vzeroupper` before `ret` at byte 20 of this "
       "function"},
      {V3Result::Undecodable, 0, "internal error: the x86-64-v3 scanner cannot decode the code at byte 0 of this function"},
      // Anything but the three rules reads as undecodable code.
      {V3Result::Clean, 3, "internal error: the x86-64-v3 scanner cannot decode the code at byte 3 of this function"},
  };
  for (const Row& r : rows) {
    uint64_t before = front::diagnostic_count(&copy.diagnostics);
    EXPECT_EQ(report_v3_violation(&ctx, r.r, r.offset), 0);
    ASSERT_EQ(front::diagnostic_count(&copy.diagnostics), before + 1);
    EXPECT_EQ(test_support::str(front::diagnostic_message(&copy, before)), r.text);
  }
  ASSERT_TRUE(check::merge_function_diagnostics(p.st(), &copy));
  std::vector<std::string> messages = p.messages();
  ASSERT_FALSE(messages.empty());
  // At `main`, the function's name.
  EXPECT_EQ(messages[0].substr(0, 4), "1:5:");
  v3_scanner_free(&s);
  check::fn_ctx_free(&ctx);
}

}  // namespace
}  // namespace x64_v3scan_test
