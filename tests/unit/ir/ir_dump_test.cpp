// ir_dump: functions that check are printed, failed ones are left out with
// their diagnostics merged into the program's state, and the dump works in a
// private copy, so running it twice gives the same text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/diagnostics.h"
#include "ir/ir_dump.h"
#include "program.h"

namespace ir_ir_dump_test {
namespace {

std::string dump(sema::CompileState* st, bool* ok) {
  std::vector<uint8_t> space(1 << 20);
  bufio::Writer w{};
  bufio::stdout_writer(&w, space.data(), space.size());
  *ok = ir::ir_dump(st, &w);
  return std::string(reinterpret_cast<const char*>(w.buf), w.len);
}

TEST(IrDump, BadFunctionsAreLeftOutAndTheirDiagnosticsMerged) {
  test_support::Program p;
  ASSERT_TRUE(p.collect("i32 first(i32 v) { ret v + 1; }\n"
                        "u8 bad(u32 v) { ret v; }\n"
                        "i32 main() { ret first(1); }\n"
                        "bool last(bool a) { ret !a; }\n"));
  ASSERT_EQ(front::diagnostic_count(&p.st()->diagnostics), 0u);
  const uint8_t* text_region = p.st()->diagnostics.message_text.region.base;
  bool ok = false;
  std::string out = dump(p.st(), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(out,
            "fn main.first\n"
            "  %1 param w0\n"
            "  %2 ldv var0 i32\n"
            "  %3 const 1\n"
            "  %4 bin + i32 %2 %3\n"
            "  %5 ret %4\n"
            "fn main.main\n"
            "  %1 const 1\n"
            "  %2 arg %1 words 1\n"
            "  %3 call first words 1\n"
            "  %4 ret %3\n"
            "fn main.last\n"
            "  %1 param w0\n"
            "  %2 ldv var0 bool\n"
            "  %3 not1 %2\n"
            "  %4 ret %3\n");
  EXPECT_EQ(p.messages(), (std::vector<std::string>{"2:21: expected `u8`, found `u32`; write `u8(x)`"}));
  // The program's own store kept its region: the copy grew Buffers of its own.
  EXPECT_EQ(p.st()->diagnostics.message_text.region.base, text_region);

  // A second dump over the same (now frozen) state prints the same IR and
  // adds the same diagnostics again.
  std::string again = dump(p.st(), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(again, out);
  EXPECT_EQ(p.messages().size(), 2u);
}

TEST(IrDump, ImportsAreSkipped) {
  test_support::Program p;
  ASSERT_TRUE(p.collect("@lib(\"kernel32\") ext u32 GetLastError();\ni32 main() { ret 0; }\n"));
  ASSERT_EQ(front::diagnostic_count(&p.st()->diagnostics), 0u) << p.messages_text();
  bool ok = false;
  EXPECT_EQ(dump(p.st(), &ok), "fn main.main\n  %1 const 0\n  %2 ret %1\n");
  EXPECT_TRUE(ok);
  EXPECT_TRUE(p.messages().empty());
}

}  // namespace
}  // namespace ir_ir_dump_test
