// A stand-in for the body checker as far as the termination analyses see
// it: it walks every function body of the root file in source order,
// declares parameters, locals and loop variables on the local-variable
// stack as it meets them (cutting the stack back at the end of each
// block), calls parse_loop_max for loops with attributes and
// check_loop_bound for the others before their header and body, and calls
// check_recursive_call after the arguments of every call that names a
// program function. Findings are read back as "line:col: text", a "would
// be: " prefix marking the would-be errors.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/diagnostics.h"
#include "sema/body.h"
#include "sema/callgraph.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/loops.h"
#include "program.h"
#include "sema/recursion.h"
#include "sema/resolve.h"
#include "sema/scalar.h"
#include "sema/scope.h"
#include "sema/types.h"

namespace sema_test {

using test_support::Program;

class EndsChecker {
 public:
  // The stacks live in the state, as in a checker's private copy.
  explicit EndsChecker(sema::CompileState* st) : st_(st), scopes_(st->scopes) {
    EXPECT_TRUE(sema::scope_tables_init(&scopes_));
    EXPECT_TRUE(sema::termination_state_init(&ts_));
  }
  ~EndsChecker() {
    sema::scope_tables_free(&scopes_);
    sema::termination_state_free(&ts_);
  }
  EndsChecker(const EndsChecker&) = delete;
  EndsChecker& operator=(const EndsChecker&) = delete;

  // Every ready function with a body in the root file, in row order.
  void check_root_functions() {
    const sema::FnTable* fns = &st_->decls.fns;
    for (uint32_t f = 0; f < fns->count; f++) {
      if (fns->module[f] != 0 || !fns->ready[f] || fns->imported[f]) continue;
      check_function(f);
    }
  }

  void check_function(uint32_t fn) {
    const sema::FnTable* fns = &st_->decls.fns;
    module_ = fns->module[fn];
    fn_ = fn;
    fn_node_ = fns->node[fn];
    sema::body_view_init(&view_, front::file_at(st_, module_));
    sema::termination_state_reset(&ts_);
    scopes_.locals.length = 0;
    scopes_.local_consts.length = 0;
    for (uint32_t i = 0; i < fns->param_count[fn]; i++) {
      uint32_t row = fns->first_param[fn] + i;
      declare(st_->decls.params.name[row], st_->decls.params.type[row], sema::kLocalParameter,
              st_->decls.params.mode[row]);
    }
    front::NodeIndex body = sema::body_of_fn(&view_, fn_node_);
    if (body != 0) statement(body);
  }

  sema::TerminationState* ts() { return &ts_; }

 private:
  void declare(uint32_t name, uint32_t type, uint8_t kind, uint8_t mode) {
    sema::LocalSym s = {};
    s.name = name;
    s.type = type;
    s.out_slot = -1;
    s.kind = kind;
    s.mode = mode;
    EXPECT_TRUE(sema::scope_push_local(st_, &scopes_, s));
  }

  uint32_t a(front::NodeIndex n) const { return view_.a[n]; }
  uint32_t b(front::NodeIndex n) const { return view_.b[n]; }
  uint32_t c(front::NodeIndex n) const { return view_.c[n]; }
  uint32_t x(front::NodeIndex n, uint32_t i) const { return sema::view_extra(&view_, n, i); }
  front::NodeKind kind(front::NodeIndex n) const { return sema::view_kind(&view_, n); }

  // The type a `name := value` local gets: a conversion's type, f64 for a
  // float literal, else i32.
  uint32_t inferred_type(front::NodeIndex value) const {
    if (kind(value) == front::NodeKind::FLOAT) return sema::kTypeF64;
    if (kind(value) == front::NodeKind::CALL && kind(b(value)) == front::NodeKind::IDENT) {
      uint32_t code = sema::primitive_code(mem::short_key(sema::token_text(&view_, a(b(value)))));
      if (code <= sema::kScalarUsz) return code + 2;
      if (code >= sema::kPrimF16 && code <= sema::kPrimF64) return code;
    }
    return sema::kTypeI32;
  }

  void block(front::NodeIndex blk) {
    uint64_t height = scopes_.locals.length;
    front::WordIndex list = c(blk);
    for (uint32_t i = 0; i < sema::view_list_count(&view_, list); i++) statement(sema::view_list_item(&view_, list, i));
    scopes_.locals.length = height;
  }

  void statement(front::NodeIndex n) {
    if (n == 0) return;
    switch (kind(n)) {
      case front::NodeKind::BLOCK:
        block(n);
        break;
      case front::NodeKind::LET: {
        front::NodeIndex value = x(n, 0);
        if (value != 0) expr(value);
        uint32_t type = b(n) != 0 ? sema::resolve_declared_type(st_, module_, a(n), b(n)) : inferred_type(value);
        declare(x(n, 1), type, sema::kLocalVariable, 0);
        break;
      }
      case front::NodeKind::LETMULTI: {
        expr(b(n));
        front::WordIndex names = c(n);
        for (uint32_t i = 0; i < sema::view_list_count(&view_, names); i++) {
          declare(sema::view_list_item(&view_, names, i), sema::kTypeI32, sema::kLocalVariable, 0);
        }
        break;
      }
      case front::NodeKind::FOR: {
        front::WordIndex attrs = x(n, 2);
        if (attrs != 0 && sema::view_list_count(&view_, attrs) != 0) {
          sema::LoopMax max;
          sema::parse_loop_max(st_, module_, n, &max);
        } else if (st_->options.report_ends) {
          sema::check_loop_bound(st_, module_, fn_node_, n, &ts_);
        }
        uint64_t height = scopes_.locals.length;
        if (b(n) != 0) expr(b(n));
        if (x(n, 1) != 0) declare(x(n, 1), sema::kTypeU32, sema::kLocalRangeCounter, 0);
        statement(x(n, 0));
        scopes_.locals.length = height;
        break;
      }
      case front::NodeKind::VEC: {
        uint64_t height = scopes_.locals.length;
        expr(b(n));
        declare(x(n, 1), sema::kTypeU32, sema::kLocalRangeCounter, 0);
        statement(x(n, 0));
        scopes_.locals.length = height;
        break;
      }
      case front::NodeKind::IF:
      case front::NodeKind::WHEN:
        expr(b(n));
        statement(x(n, 0));
        statement(x(n, 1));
        break;
      case front::NodeKind::MATCH: {
        expr(b(n));
        front::WordIndex arms = x(n, 1);
        for (uint32_t i = 0; i < sema::view_list_count(&view_, arms); i++) {
          statement(c(sema::view_list_item(&view_, arms, i)));
        }
        statement(x(n, 0));
        break;
      }
      case front::NodeKind::DEFER:
      case front::NodeKind::PAR:
        statement(b(n));
        break;
      case front::NodeKind::ASSIGNMULTI: {
        expr(b(n));
        front::WordIndex places = c(n);
        for (uint32_t i = 0; i < sema::view_list_count(&view_, places); i++) expr(sema::view_list_item(&view_, places, i));
        break;
      }
      default:
        expr(n);
        break;
    }
  }

  void expr(front::NodeIndex n) {
    if (n == 0) return;
    switch (kind(n)) {
      case front::NodeKind::CALL: {
        front::WordIndex args = c(n);
        for (uint32_t i = 0; i < sema::view_list_count(&view_, args); i++) {
          expr(front::arg_node(sema::view_list_item(&view_, args, i)));
        }
        int32_t callee = sema::resolve_call_target(st_, module_, &view_, b(n));
        if (callee >= 0 && st_->options.report_ends) {
          sema::check_recursive_call(st_, module_, fn_, static_cast<uint32_t>(callee), n, &ts_);
        }
        break;
      }
      case front::NodeKind::BINARY:
      case front::NodeKind::INDEX:
      case front::NodeKind::ASSIGN:
        expr(b(n));
        expr(c(n));
        break;
      case front::NodeKind::UNARY:
      case front::NodeKind::FIELD:
      case front::NodeKind::RET:
      case front::NodeKind::EXPR:
      case front::NodeKind::CONST:
        expr(b(n));
        break;
      case front::NodeKind::TUPLE: {
        front::WordIndex list = c(n);
        for (uint32_t i = 0; i < sema::view_list_count(&view_, list); i++) expr(sema::view_list_item(&view_, list, i));
        break;
      }
      default:
        break;
    }
  }

  sema::CompileState* st_;
  sema::ScopeTables& scopes_;
  sema::TerminationState ts_ = {};
  sema::BodyView view_ = {};
  uint32_t module_ = 0;
  uint32_t fn_ = 0;
  front::NodeIndex fn_node_ = 0;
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
