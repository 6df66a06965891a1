// The generated runners and checks are ordinary code: after the
// instrumentation a program collects and every function body, the
// generated ones included, checks without a diagnostic against the
// contract runtime; an error in the generated code is reported at the
// user's token.
#include <gtest/gtest.h>

#include <string>

#include "check/fn_ctx.h"
#include "check/stmt.h"
#include "examples/instrument.h"
#include "front/diagnostics.h"
#include "program.h"

namespace examples_instrument_check_test {
namespace {

using test_support::Program;

const char* kMain =
    "use util;\n"
    "i32 g(i32 n) test (1) == 1; test (2) == 2; { ret n; }\n"
    "i32 f(i32 a, i32 b)\n"
    "  assume a > 0;\n"
    "  assume b > 0;\n"
    "  test (1, 2) == 3;\n"
    "  test (0, 0) fails;\n"
    "{ ret a + b; }\n"
    "nul h(u8 x) assume x != 0; { }\n"
    "i32 main() { ret 0; }\n";
const char* kUtil = "pub i32 twice(i32 n) test (2) == 4; { ret 2 * n; }\n";

// Loads for Linux x86-64 (whose library holds the contract runtime),
// instruments, collects and checks every body; the diagnostics as text.
std::string instrument_and_check(Program* p, const std::map<std::string, std::string>& files,
                                 examples::InstrumentSwitches sw) {
  p->set_target(config::TargetKind::LinuxX64);
  if (!p->load(files)) return "load failed";
  sema::CompileState* st = p->st();
  if (!examples::instrument_contracts(st, &sw)) return "instrumentation failed";
  front::diagnostics_clear(&st->diagnostics);
  if (!sema::collect_declarations(st)) return "collection ran out of memory";
  std::string collected = p->messages_text();
  if (!collected.empty()) return collected;
  sema::CompileState copy;
  check::private_state_copy(&copy, st);
  check::FnCtx ctx;
  if (!check::fn_ctx_init(&ctx, &copy)) return "no context";
  for (sema::FnIndex fn = 0; fn < st->decls.fns.count; fn++) {
    if (!check::fn_has_checkable_body(st, fn)) continue;
    check::check_function(&ctx, fn);
    check::merge_function_diagnostics(st, &copy);
  }
  check::fn_ctx_free(&ctx);
  return p->messages_text();
}

TEST(InstrumentCheck, GeneratedCodeChecksCleanly) {
  struct Case {
    const char* what;
    examples::InstrumentSwitches sw;
    const char* generated[4];
  };
  const Case cases[] = {
      {"checked build", examples::checked_build_switches(), {nullptr}},
      {"interpreter", examples::InstrumentSwitches{true, true, true, true, nullptr, 0},
       {"__zarn_e3", "__zarn_m1", "__zarn_m2", nullptr}},
      {"test image", examples::InstrumentSwitches{true, true, true, false, nullptr, 0},
       {"__zarn_x1", "__zarn_run", "__zarn_test_main", nullptr}},
  };
  for (const Case& c : cases) {
    Program p;
    EXPECT_EQ(instrument_and_check(&p, {{"main.zr", kMain}, {"util.zr", kUtil}}, c.sw), "") << c.what;
    for (const char* name : c.generated) {
      if (name == nullptr) break;
      EXPECT_NE(p.row(name), 0xFFFF'FFFFu) << c.what << ": " << name;
    }
  }
}

// An expected value that does not convert to the result type is an error
// of the generated assignment, reported at the expected value's token.
TEST(InstrumentCheck, ErrorInGeneratedCodeIsReportedAtTheUserToken) {
  Program p;
  std::string got = instrument_and_check(
      &p, {{"main.zr", "i32 f(i32 a) test (1) == true; { ret a; }\ni32 main() { ret 0; }\n"}},
      examples::InstrumentSwitches{true, true, true, true, nullptr, 0});
  EXPECT_EQ(got, "1:26: expected `i32`, found `bool`\n");
}

}  // namespace
}  // namespace examples_instrument_check_test
