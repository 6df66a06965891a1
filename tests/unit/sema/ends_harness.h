// The termination analyses as the checker runs them: every function body of
// the root file goes through check::check_function on one context over a
// private copy of the state, with the build's report_ends setting, so that
// loops and calls reach check_loop_bound and check_recursive_call where the
// checker meets them, with the local names the checker declared. Each
// function's diagnostics are merged back into the program's state. Findings
// are read back as "line:col: text", a "would be: " prefix marking the
// would-be errors.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/fn_ctx.h"
#include "check/stmt.h"
#include "front/diagnostics.h"
#include "program.h"
#include "sema/body.h"
#include "sema/compile_state.h"
#include "sema/decls.h"

namespace sema_test {

using test_support::Program;

class EndsChecker {
 public:
  explicit EndsChecker(sema::CompileState* st) : st_(st) {
    check::private_state_copy(&copy_, st);
    ready_ = check::fn_ctx_init(&ctx_, &copy_);
    EXPECT_TRUE(ready_);
  }
  ~EndsChecker() {
    if (ready_) check::fn_ctx_free(&ctx_);
  }
  EndsChecker(const EndsChecker&) = delete;
  EndsChecker& operator=(const EndsChecker&) = delete;

  // Every function of the root file that the compile loop checks, in row
  // order.
  void check_root_functions() {
    const sema::FnTable* fns = &st_->decls.fns;
    for (uint32_t f = 0; f < fns->count; f++) {
      if (fns->module[f] != 0 || !check::fn_has_checkable_body(st_, f)) continue;
      check_function(f);
    }
  }

  void check_function(uint32_t fn) {
    if (!ready_) return;
    check::check_function(&ctx_, fn);
    EXPECT_TRUE(check::merge_function_diagnostics(st_, &copy_));
    if (copy_.out_of_memory) st_->out_of_memory = 1;
  }

  // The context's termination state (kept across functions; the checker
  // resets its per-function parts).
  sema::TerminationState* ts() { return &ctx_.termination; }

 private:
  sema::CompileState* st_;
  sema::CompileState copy_ = {};
  check::FnCtx ctx_ = {};
  bool ready_ = false;
};

// The messages of a program as "line:col: text", the would-be errors
// marked "would be: ".
inline std::vector<std::string> marked_messages(const Program& p) {
  std::vector<std::string> out;
  for (std::string m : p.messages()) {
    size_t colon = m.find(": ");
    if (colon != std::string::npos && colon + 2 < m.size() && m[colon + 2] == '\x01') {
      m = m.substr(0, colon + 2) + "would be: " + m.substr(colon + 3);
    }
    out.push_back(m);
  }
  return out;
}

// Loads and collects the root text with report_ends set (and, with `lib`,
// as a library build), then checks every function body of the root file;
// the messages after collection.
inline std::vector<std::string> check_ends(const std::string& main_text, bool lib = false) {
  Program p;
  p.st()->options.report_ends = 1;
  p.st()->options.lib = lib ? 1 : 0;
  if (!p.collect(main_text)) return {"<collect failed>"};
  std::vector<std::string> collected = marked_messages(p);
  if (!collected.empty()) {
    ADD_FAILURE() << "collection reported: " << collected.front();
    return collected;
  }
  EndsChecker checker(p.st());
  checker.check_root_functions();
  EXPECT_FALSE(p.st()->out_of_memory);
  return marked_messages(p);
}

}  // namespace sema_test
