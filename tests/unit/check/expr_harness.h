// A program loaded and collected the way a build does it, with a checker
// context on a private copy of its state, for the tests of expressions.
// Functions are checked whole (check_function) or expression by expression
// with the parameters declared as locals (begin_function, then check /
// infer of single expression nodes). Messages read back as
// "<offset in the file>: text" so tests can anchor them in the source.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "check/expr.h"
#include "check/fn_ctx.h"
#include "check/infer.h"
#include "check/ir.h"
#include "check/stmt.h"
#include "sema/compile_state.h"
#include "front/loader.h"
#include "runtime/os.h"
#include "sema/collect.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/resolve.h"
#include "temp_dir.h"

namespace expr_check {

inline mem::Bytes bytes(const std::string& s) {
  return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
inline std::string str(mem::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }

// One diagnostic: byte offset of its token in its file (or -1), and text.
struct Message {
  int64_t offset;
  std::string text;
};

class Checker {
 public:
  Checker() : st_(new sema::CompileState{}), copy_(new sema::CompileState{}), ctx_(new check::FnCtx{}) {}
  ~Checker() {
    if (ctx_ready_) check::fn_ctx_free(ctx_);
    delete ctx_;
    delete copy_;
    front::free_build(st_);
    delete st_;
  }
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  // Writes the files ("main.zr" is the root), loads and collects them and
  // makes the context. False when loading or parsing failed, when
  // collection reported anything, or when memory ran out; *parse_failed
  // tells a parse error apart.
  bool load(const std::map<std::string, std::string>& files, bool* parse_failed = nullptr) {
    if (parse_failed) *parse_failed = false;
    if (!dir_.ok()) return false;
    for (const auto& [name, text] : files) dir_.write(name, text);
    std::string root = dir_.file("main.zr");
    os::File file{};
    if (os::open_file(bytes(root), &file) != os::Open::ok || !front::build_init(st_)) return false;
    bool read_failed = false;
    if (!front::load_root_file(st_, bytes(root), &file, &read_failed) || !front::load_build(st_)) return false;
    for (uint32_t i = 0; i < st_->file_count; i++) {
      if (front::file_at(st_, i)->parse_errors.count != 0) {
        if (parse_failed) *parse_failed = true;
        return false;
      }
    }
    if (!sema::collect_declarations(st_)) return false;
    if (front::diagnostic_count(&st_->diagnostics) != 0) {
      ADD_FAILURE() << "collection diagnostics: " << all_text(st_);
      return false;
    }
    check::private_state_copy(copy_, st_);
    ctx_ready_ = check::fn_ctx_init(ctx_, copy_);
    return ctx_ready_;
  }
  bool load(const std::string& main_text, bool* parse_failed = nullptr) {
    return load({{"main.zr", main_text}}, parse_failed);
  }

  check::FnCtx* ctx() { return ctx_; }
  sema::CompileState* state() { return copy_; }
  const check::IrFunc* ir() const { return ctx_->ir; }

  // The function row of a root-module function.
  uint32_t fn(const std::string& name) const {
    sema::DeclEntry e = sema::find_decl_in_module(st_, 0, sema::kNamespaceDecls, bytes(name));
    EXPECT_NE(e, sema::kNoEntry) << name;
    return e == sema::kNoEntry ? 0 : st_->decl_index.id[e];
  }

  // check_function of a root-module function.
  bool check_fn(const std::string& name) { return check::check_function(ctx_, fn(name)); }

  // Resets the context for a function and declares its parameters as
  // plain locals, for checking its body's expressions one by one.
  void begin_function(const std::string& name) {
    uint32_t f = fn(name);
    ASSERT_TRUE(check::fn_ctx_reset(ctx_, f));
    const sema::FnTable& fns = copy_->decls.fns;
    const sema::ParamTable& params = copy_->decls.params;
    for (uint32_t i = 0; i < fns.param_count[f]; i++) {
      uint32_t p = fns.first_param[f] + i;
      check::IrVarIndex v = check::ir_new_var(ctx_->ir, params.type[p], 0, 16 + 8 * static_cast<int32_t>(i));
      ASSERT_TRUE(check::declare_local(ctx_, params.name[p], params.type[p], v, 0, sema::kLocalParameter, 0, -1));
    }
  }

  // The expressions of the body's statements `e;` (and of `T x = e;`), in order.
  std::vector<front::NodeIndex> body_exprs() const {
    std::vector<front::NodeIndex> out;
    front::NodeIndex body = check::node_x(ctx_, ctx_->decl_node, 4);
    front::WordIndex list = check::node_c_at(ctx_, body);
    for (uint32_t i = 0; i < check::list_len(ctx_, list); i++) {
      front::NodeIndex s = check::list_at(ctx_, list, i);
      if (check::node_kind_at(ctx_, s) == front::NodeKind::EXPR) out.push_back(check::node_b_at(ctx_, s));
      if (check::node_kind_at(ctx_, s) == front::NodeKind::LET) out.push_back(check::node_x(ctx_, s, 0));
    }
    return out;
  }

  // The declared type of statement i of the body (a `T x = e;`).
  uint32_t declared_type(uint32_t i) const {
    front::NodeIndex body = check::node_x(ctx_, ctx_->decl_node, 4);
    front::NodeIndex let = check::list_at(ctx_, check::node_c_at(ctx_, body), i);
    return sema::resolve_declared_type(copy_, ctx_->module, check::node_tok(ctx_, let), check::node_b_at(ctx_, let));
  }

  // Diagnostics of the context's state in recording order.
  std::vector<Message> messages() const {
    std::vector<Message> out;
    const front::Diagnostics& d = copy_->diagnostics;
    for (uint64_t i = 0; i < front::diagnostic_count(&d); i++) {
      uint32_t file = reinterpret_cast<const uint32_t*>(d.file_indexes.region.base)[i];
      uint32_t pos = reinterpret_cast<const uint32_t*>(d.token_positions.region.base)[i];
      int64_t offset = pos == front::kNoPosition ? -1 : front::file_at(copy_, file)->tokens.starts[pos];
      out.push_back(Message{offset, str(front::diagnostic_message(copy_, i))});
    }
    return out;
  }
  std::string messages_text() const {
    std::string s;
    for (const Message& m : messages()) s += std::to_string(m.offset) + ": " + m.text + "\n";
    return s;
  }

  std::string type_text(uint32_t t) const {
    if (t == check::kNoValue) return "-1";
    if (t == check::kNoOwnType) return "-2";
    mem::Buffer out{};
    sema::type_text(copy_, t, false, &out);
    std::string s = str(mem::buffer_bytes(&out));
    mem::buffer_release(&out);
    return s;
  }

  // Ops of the IR from index `from` on, as "name flags aux x y z imm"
  // with operands relative to `from` (r0 = op `from`), for shape tests.
  std::vector<check::IrOp> ops(uint32_t from = 1) const {
    std::vector<check::IrOp> out;
    for (uint64_t i = from; i < ctx_->ir->count; i++) out.push_back(ctx_->ir->ops[i]);
    return out;
  }

 private:
  static std::string all_text(sema::CompileState* st) {
    std::string s;
    for (uint64_t i = 0; i < front::diagnostic_count(&st->diagnostics); i++) {
      s += str(front::diagnostic_message(st, i)) + "\n";
    }
    return s;
  }

  sema::CompileState* st_;
  sema::CompileState* copy_;
  check::FnCtx* ctx_;
  bool ctx_ready_ = false;
  test_support::TempDir dir_{"zarn_check_"};
};

// The opcode of op i.
inline check::IrOpcode opcode_of(const check::IrOp& op) { return static_cast<check::IrOpcode>(op.opcode); }

}  // namespace expr_check

namespace expr_check {

// Declarations every table case may use, and the parameters of the function
// `f` whose body a case supplies.
inline const std::string kDecls =
    "use m;\n"
    "rec R { u8 tag; u32 n; *u8 p; }\n"
    "rec S { R inner; u16 w; }\n"
    "enum Color { red, green, blue }\n"
    "K :: 300;\n"
    "KU :: u8(200);\n"
    "KF :: 1.5;\n"
    "KB :: true;\n"
    "KMIN :: -9223372036854775808 * 9223372036854775808 * 2;\n"
    "KBIG :: 18446744073709551615 + 1;\n"
    "u32 g(u32 v) { ret v; }\n";

inline const std::string kParams =
    "u8 a, u16 b, u32 c, i32 i, i64 l, isz n, usz z, u64 w, i8 j, f32 x, f64 y, f16 h, bool t, "
    "*u8 p, *u16 q, *nul vp, []u8 s, [8]u8 arr, R r, *R pr, S sv, Color col";

inline const std::string kModule =
    "pub KM :: 7;\n"
    "pub BIG :: 300;\n"
    "HIDDEN :: 1;\n"
    "pub rec T { u8 v; }\n"
    "pub u32 pf() { ret 1; }\n"
    "u32 private_fn() { ret 2; }\n";

// The text of main.zr for a body of `f`.
inline std::string program_with_body(const std::string& body) {
  return kDecls + "nul f(" + kParams + ") {\n" + body + "\n}\n";
}

// One table case: a body, the text its one message is anchored at (the
// first occurrence in the body; an empty anchor means no message), the
// message.
struct Case {
  const char* body;
  const char* anchor;
  const char* message;
};

// Checks `f` with the body and compares its diagnostics with the case.
inline void expect_case(const Case& k) {
  SCOPED_TRACE(k.body);
  Checker ch;
  std::string text = program_with_body(k.body);
  ASSERT_TRUE(ch.load({{"main.zr", text}, {"m.zr", kModule}}));
  bool ok = ch.check_fn("f");
  std::vector<Message> got = ch.messages();
  if (std::string(k.anchor).empty()) {
    EXPECT_TRUE(ok) << ch.messages_text();
    EXPECT_TRUE(got.empty()) << ch.messages_text();
    return;
  }
  EXPECT_FALSE(ok);
  ASSERT_EQ(got.size(), 1u) << ch.messages_text();
  size_t body_start = text.size() - std::string(k.body).size() - 3;
  size_t at = std::string(k.body).find(k.anchor);
  ASSERT_NE(at, std::string::npos) << "anchor " << k.anchor;
  EXPECT_EQ(got[0].text, k.message);
  EXPECT_EQ(got[0].offset, static_cast<int64_t>(body_start + at)) << got[0].text;
}

}  // namespace expr_check
