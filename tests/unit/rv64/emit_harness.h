// A function context with nothing but a code buffer, relocations and
// fix-ups, for the emission routines and the frame patch, and the words it
// holds compared with llvm-mc's encodings of instruction texts.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "check/fn_ctx.h"
#include "rv64/emit.h"
#include "rv64/golden.h"
#include "sema/compile_state.h"

namespace rv64_test {

class EmitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(static_cast<void*>(&st_), 0, sizeof st_);
    ASSERT_TRUE(mem::buffer_init(&c_.code, 1, 64));
    ASSERT_TRUE(mem::buffer_init(&c_.relocs, check::kCodeRelocBytes, 16));
    ASSERT_TRUE(check::ir_func_init(&f_));
    c_.st = &st_;
    c_.ir = &f_;
    g_.c = &c_;
    g_.f = &f_;
  }
  void TearDown() override {
    mem::buffer_release(&c_.code);
    mem::buffer_release(&c_.relocs);
    check::ir_func_free(&f_);
  }

  // The code so far, and then empty again.
  std::vector<uint32_t> take() {
    std::vector<uint32_t> w(c_.code.length / 4);
    // An empty buffer may have no region yet: copy nothing from it.
    if (!w.empty()) std::memcpy(w.data(), c_.code.region.base, w.size() * 4);
    c_.code.length = 0;
    return w;
  }

  sema::CompileState st_;
  check::FnCtx c_{};
  check::IrFunc f_{};
  rv64::RvFn g_{};
};

// llvm-mc's words for instruction texts (each must be in golden.inc).
inline std::vector<uint32_t> golden(std::initializer_list<const char*> texts) {
  std::vector<uint32_t> words;
  for (const char* t : texts) {
    const GoldenRow* row = golden_row(t);
    EXPECT_TRUE(row != nullptr && row->assembles) << t;
    words.push_back(row == nullptr ? 0 : row->word);
  }
  return words;
}

}  // namespace rv64_test
