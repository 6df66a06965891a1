// A collected program with a checker context on a private copy of its state,
// for the tests of the function context and the statement checker.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/fn_ctx.h"
#include "check/ir.h"
#include "check/stmt.h"
#include "program.h"

namespace core_test {

using test_support::bytes;
using test_support::str;

class Checker {
 public:
  Checker() = default;
  ~Checker() {
    if (ready_) check::fn_ctx_free(&ctx_);
  }
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  // Loads and collects the files (the root is main.zr), which must collect
  // without diagnostics, then makes the private copy and the context.
  bool load(const std::map<std::string, std::string>& files) {
    if (!program_.collect(files)) return false;
    if (front::diagnostic_count(&program_.st()->diagnostics) != 0) {
      ADD_FAILURE() << "collection diagnostics: " << program_.messages_text();
      return false;
    }
    check::private_state_copy(&copy_, program_.st());
    ready_ = check::fn_ctx_init(&ctx_, &copy_);
    if (!ready_) ADD_FAILURE() << "fn_ctx_init failed";
    return ready_;
  }
  bool load(const std::string& main_text) { return load({{"main.zr", main_text}}); }

  // Sets the target before loading.
  void set_target(config::TargetKind target) { program_.set_target(target); }

  sema::CompileState* program() { return program_.st(); }
  sema::CompileState* copy() { return &copy_; }
  check::FnCtx* ctx() { return &ctx_; }
  check::IrFunc* ir() { return ctx_.ir; }

  // The function row of a function of the root file.
  uint32_t fn(const std::string& name) { return program_.row(name); }

  // check_function on the named function.
  bool check(const std::string& name) { return check::check_function(&ctx_, fn(name)); }

  // The copy's diagnostics as "line:col: text" (root file positions).
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    const front::Diagnostics& d = copy_.diagnostics;
    for (uint64_t i = 0; i < front::diagnostic_count(&d); i++) {
      uint32_t pos = mem::buffer_u32s(&d.token_positions).ptr[i];
      out.push_back(position(pos) + ": " + str(front::diagnostic_message(&copy_, i)));
    }
    return out;
  }

  // The opcodes of ops 1.. as their enumerators, for sequence checks.
  std::vector<check::IrOpcode> opcodes() {
    std::vector<check::IrOpcode> out;
    for (uint64_t i = 1; i < ir()->count; i++) out.push_back(check::ir_opcode(ir(), static_cast<uint32_t>(i)));
    return out;
  }

  // The first token of the root file with this text.
  uint32_t token(const std::string& text, uint32_t after = 0) { return program_.token(text, after); }

 private:
  std::string position(uint32_t pos) { return test_support::line_column(front::file_at(&copy_, 0), pos); }


  test_support::Program program_;
  sema::CompileState copy_{};
  check::FnCtx ctx_{};
  bool ready_ = false;
};

}  // namespace core_test
