// The optimising generator next to the interpreter: one program compiled
// at -O1 in a chosen configuration and run in this process, each function's
// result compared word for word with interp_call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ir/interp_harness.h"
#include "o0_harness.h"

namespace o1_test {

using interp_test::Interp;
using o0_test::CompiledFn;
using o0_test::Native;

struct Config {
  const char* name;
  uint32_t regs;
  bool verify;
  // --break-alloc=N; 0 off.
  uint32_t break_alloc = 0;
};
constexpr Config kConfigs[] = {{"all registers", 0, false}, {"--regs=1", 1, false}, {"--verify-alloc", 0, true}};

class Optimised {
 public:
  bool open(const std::string& source, const Config& config) {
    if (!interp_.open(source, interp_test::generous_limits())) return false;
    sema::CompileState* st = interp_.program().st();
    st->options.regs = config.regs;
    st->options.verify_alloc = config.verify ? 1 : 0;
    st->options.break_alloc = config.break_alloc;
    return native_.compile(st, true);
  }
  uint32_t fn(const std::string& name) { return interp_.fn(name); }
  const CompiledFn& compiled(const std::string& name) { return native_.fn(fn(name)); }
  // Functions the -O1 generator compiled, and all compiled ones.
  uint32_t optimised() const {
    uint32_t n = 0;
    for (size_t i = 0; i < native_.count(); i++) n += native_.fn(static_cast<uint32_t>(i)).optimised;
    return n;
  }

  void expect_same(const std::string& name, const std::vector<uint64_t>& args) {
    std::string call = name + "(";
    for (size_t i = 0; i < args.size(); i++) call += (i ? ", " : "") + std::to_string(static_cast<int64_t>(args[i]));
    call += ")";
    uint32_t row = fn(name);
    ASSERT_NE(row, 0xffffffffu) << call;
    const CompiledFn& f = native_.fn(row);
    ASSERT_FALSE(f.alloc_check_failed) << call << ": the allocation check failed";
    ASSERT_TRUE(f.compiled) << call << ": lost value at op " << f.lost_op << " (opcode " << int(f.lost_opcode) << ")";
    ir::InterpResult r = interp_.call(row, args);
    ASSERT_EQ(r.fault, 0u) << call << ": " << interp_test::fault_name(r.fault);
    EXPECT_EQ(native_.call(row, args), r.word0) << call;
  }

 private:
  Interp interp_;
  Native native_;
};

}  // namespace o1_test
