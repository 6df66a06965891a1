// Table cases for the call tests: a body of `f` (with expr_check's
// declarations and parameters plus extra declarations) in which '$' marks
// the token its one message is anchored at.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/expr_harness.h"

namespace call_check {

struct MarkedCase {
  const char* body;
  // Empty: the body checks without a message.
  const char* message;
};

inline std::string program_with(const std::string& decls, const std::string& body) {
  return expr_check::kDecls + decls + "nul f(" + expr_check::kParams + ") {\n" + body + "\n}\n";
}

// Checks `f` and compares its one diagnostic (text and offset) with the case.
inline void expect_marked_case(const std::string& decls, const MarkedCase& k) {
  SCOPED_TRACE(k.body);
  std::string body = k.body;
  size_t mark = body.find('$');
  if (mark != std::string::npos) body.erase(mark, 1);
  std::string text = program_with(decls, body);
  expr_check::Checker ch;
  ASSERT_TRUE(ch.load({{"main.zr", text}, {"m.zr", expr_check::kModule}}));
  bool ok = ch.check_fn("f");
  std::vector<expr_check::Message> got = ch.messages();
  if (std::string(k.message).empty()) {
    EXPECT_TRUE(ok) << ch.messages_text();
    EXPECT_TRUE(got.empty()) << ch.messages_text();
    return;
  }
  ASSERT_NE(mark, std::string::npos);
  EXPECT_FALSE(ok);
  ASSERT_EQ(got.size(), 1u) << ch.messages_text();
  EXPECT_EQ(got[0].text, k.message);
  EXPECT_EQ(got[0].offset, static_cast<int64_t>(text.size() - body.size() - 3 + mark)) << got[0].text;
}

// The opcodes of the checked function's IR, from op 1.
inline std::vector<check::IrOpcode> opcodes(const expr_check::Checker& ch) {
  std::vector<check::IrOpcode> out;
  for (const check::IrOp& op : ch.ops()) out.push_back(expr_check::opcode_of(op));
  return out;
}

}  // namespace call_check
