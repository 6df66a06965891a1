// An interpreter machine on a collected test program: the fixture of the
// differential, float and fault tests. The program must collect without a
// diagnostic; functions are named by their declaration in the root file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "front/diagnostics.h"
#include "ir/inline.h"
#include "ir/interp.h"
#include "ir/interp_run.h"
#include "program.h"

namespace interp_test {

class Interp {
 public:
  Interp() = default;
  ~Interp() {
    if (opened_) ir::interp_close(&machine_);
  }
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  test_support::Program& program() { return program_; }
  ir::InterpMachine* machine() { return &machine_; }

  // Collects the source and opens a machine on it with the limits; false
  // (with a test failure) when either fails or collection reported anything.
  bool open(const std::string& source, const ir::InterpLimits& limits) {
    if (!program_.collect(source)) return false;
    if (front::diagnostic_count(&program_.st()->diagnostics) != 0) {
      ADD_FAILURE() << "collection diagnostics: " << program_.messages_text();
      return false;
    }
    opened_ = true;
    if (!ir::interp_open(&machine_, program_.st(), &limits)) {
      ADD_FAILURE() << "interp_open failed";
      return false;
    }
    return true;
  }

  // The declaration row of a function of the root file.
  uint32_t fn(const std::string& name) { return program_.row(name); }

  ir::InterpResult call(uint32_t fn, const std::vector<uint64_t>& args, const std::vector<uint8_t>& tags = {}) {
    ir::InterpResult r{};
    ir::interp_call(&machine_, fn, args.data(), args.size(), tags.data(), tags.size(), &r);
    return r;
  }
  ir::InterpResult call(const std::string& name, const std::vector<uint64_t>& args,
                        const std::vector<uint8_t>& tags = {}) {
    return call(fn(name), args, tags);
  }

 private:
  test_support::Program program_;
  ir::InterpMachine machine_{};
  bool opened_ = false;
};

// A machine whose functions may get the -O1 passes as they load (what
// compile-time evaluation runs): the fixture of the tests that run every
// call on two machines, with one of the interpreter's skips and without it.
class PassMachine {
 public:
  PassMachine() = default;
  ~PassMachine() { interp_.machine()->optimizer = nullptr; }
  PassMachine(const PassMachine&) = delete;
  PassMachine& operator=(const PassMachine&) = delete;

  bool open(const std::string& text, const ir::InterpLimits& limits, bool optimize) {
    if (!interp_.open(text, limits)) return false;
    if (optimize) interp_.machine()->optimizer = &inliner_.state;
    return true;
  }

  ir::InterpResult call(const std::string& name, const std::vector<uint64_t>& args) {
    return interp_.call(name, args);
  }
  ir::InterpMachine* machine() { return interp_.machine(); }

 private:
  // Freed after the machine is closed (members go in reverse order).
  struct Inliner {
    Inliner() { ir::inline_state_init(&state); }
    ~Inliner() { ir::inline_state_free(&state); }
    ir::InlineState state{};
  };
  Inliner inliner_;
  Interp interp_;
};

// Everything a run reports, and the stop and job budget it leaves to the
// runs after it, as one line to compare; the steps follow " s".
inline std::string run_line(const ir::InterpResult& r, const ir::InterpMachine* m) {
  return std::to_string(r.fault) + " w" + std::to_string(r.words) + " " + std::to_string(r.word0) + " " +
         std::to_string(r.word1) + " b" + std::to_string(r.bytes) + " l" + std::to_string(r.limit_hit) + " s" +
         std::to_string(r.steps) + " c" + std::to_string(r.calls) + " h" + std::to_string(r.memo_hits) + " d" +
         std::to_string(r.max_depth) + " at" + std::to_string(m->stop_op) + "/" + std::to_string(m->stop_depth) +
         " job" + std::to_string(m->job_steps_left);
}

inline std::string fault_name(uint32_t code) { return test_support::str(ir::interp_fault_name(code)); }

// The limits of the examples runner with room for large generated programs:
// no memo, NaNs as plain bit patterns.
inline ir::InterpLimits generous_limits() {
  ir::InterpLimits l{};
  ir::interp_limits_tests(&l);
  l.functions = 1u << 16;
  l.ops = 1u << 24;
  return l;
}

// main(x) for each x, as "<fault>:<first result word>", on the checker's IR
// (optimize false) or with the -O1 passes run on each function as the
// interpreter loads it (its optimiser hook).
inline std::vector<std::string> run_main(const std::string& src, bool optimize, const std::vector<uint64_t>& xs,
                                         const ir::InterpLimits& limits) {
  Interp in;
  std::vector<std::string> out;
  if (!in.open(src, limits)) return out;
  ir::InlineState inliner;
  ir::inline_state_init(&inliner);
  if (optimize) in.machine()->optimizer = &inliner;
  for (uint64_t x : xs) {
    ir::InterpResult r = in.call("main", {x});
    out.push_back(std::to_string(r.fault) + ":" + std::to_string(r.word0));
  }
  in.machine()->optimizer = nullptr;
  ir::inline_state_free(&inliner);
  return out;
}

// Each program's main gives the same results for xs, none of them a fault,
// on the checker's IR and after the -O1 passes.
inline void expect_same_after_passes(const std::vector<std::string>& programs, const std::vector<uint64_t>& xs,
                                     const ir::InterpLimits& limits) {
  for (const std::string& src : programs) {
    std::vector<std::string> plain = run_main(src, false, xs, limits);
    std::vector<std::string> optimized = run_main(src, true, xs, limits);
    ASSERT_EQ(plain.size(), xs.size()) << src;
    for (const std::string& r : plain) EXPECT_EQ(r.substr(0, 2), "0:") << src;
    EXPECT_EQ(plain, optimized) << src;
  }
}

}  // namespace interp_test
