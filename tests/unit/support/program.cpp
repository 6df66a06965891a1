/*
 * Writes a test's source files to a temporary directory, drives them through loading and
 * collection on one compile state, and turns the resulting tables into strings and plain values
 * that a test can compare. Target and prelude must be set first, because load copies the prelude
 * into the options before it reads anything. The accessors below read that same state, so they
 * mean something only after load or collect has returned true. Those that take no module look in
 * the root file, index 0.
 */
#include "program.h"

#include <gtest/gtest.h>

#include <cstring>

#include "consts/eval.h"
#include "front/diagnostics.h"
#include "front/loader.h"
#include "runtime/os.h"
#include "sema/collect.h"
#include "sema/diag.h"

namespace test_support {

// Plain new leaves simple members indeterminate, so the state is zeroed here; has_prelude, for
// one, stays 0 unless load sets it.
Program::Program() : st_(new sema::CompileState) { std::memset(static_cast<void*>(st_), 0, sizeof *st_); }

Program::~Program() {
  // Releases what the build holds while the state still exists; this also runs when load failed
  // early or was never called.
  sema::free_build(st_);
  delete st_;
}

void Program::set_target(config::TargetKind target) {
  st_->target = target;
  st_->wasm32 = target == config::TargetKind::Wasm32 ? 1 : 0;
}

bool Program::load(const std::map<std::string, std::string>& files) {
  dir_ = std::make_unique<TempDir>("zarn_program_");
  if (!dir_->ok()) return false;
  for (const auto& [name, text] : files) dir_->write(name, text);
  if (!prelude_.empty()) {
    // The options keep only a pointer and length into this string, so it is a member that outlives
    // load rather than a local.
    prelude_path_ = dir_->file(prelude_);
    st_->options.has_prelude = 1;
    st_->options.prelude_path = bytes(prelude_path_);
  }
  std::string root = dir_->file("main.zr");
  os::File file{};
  if (os::open_file(bytes(root), &file) != os::Open::ok || !sema::build_init(st_)) {
    ADD_FAILURE() << "cannot open " << root;
    return false;
  }
  bool read_failed = false;
  if (!front::load_root_file(st_, bytes(root), &file, &read_failed) || !front::load_build(st_)) {
    ADD_FAILURE() << "load failed";
    return false;
  }
  // Parse errors are kept per file, apart from the diagnostics list, so both are checked.
  for (uint32_t i = 0; i < st_->file_count; i++) {
    if (front::file_at(st_, i)->parse_errors.count != 0) {
      ADD_FAILURE() << "parse error in file " << i;
      return false;
    }
  }
  if (front::diagnostic_count(&st_->diagnostics) != 0) {
    ADD_FAILURE() << "load diagnostics: " << messages_text();
    return false;
  }
  return true;
}

bool Program::collect(const std::string& main_text) { return collect({{"main.zr", main_text}}); }

bool Program::collect(const std::map<std::string, std::string>& files) {
  if (!load(files)) return false;
  // True does not mean the program is correct: diagnostics recorded during collection are left for
  // messages() to report.
  if (!sema::collect_declarations(st_)) {
    ADD_FAILURE() << "out of memory in collection";
    return false;
  }
  return true;
}

std::vector<std::string> Program::messages() const {
  std::vector<std::string> out;
  const front::Diagnostics& d = st_->diagnostics;
  for (uint64_t i = 0; i < front::diagnostic_count(&d); i++) {
    // The regions are untyped memory holding parallel uint32_t arrays; entry i of each belongs to
    // diagnostic i.
    uint32_t file = reinterpret_cast<const uint32_t*>(d.file_indexes.region.base)[i];
    uint32_t pos = reinterpret_cast<const uint32_t*>(d.token_positions.region.base)[i];
    out.push_back(position_text(file, pos) + ": " + str(front::diagnostic_message(st_, i)));
  }
  return out;
}

std::string Program::messages_text() const {
  std::string all;
  for (const std::string& m : messages()) all += m + "\n";
  return all;
}

void Program::clear_diagnostics() { front::diagnostics_clear(&st_->diagnostics); }

sema::DeclEntry Program::entry(const std::string& name, uint32_t module) const {
  return sema::find_decl_in_module(st_, module, sema::kNamespaceDecls, bytes(name));
}

uint32_t Program::row(const std::string& name, uint32_t module) const {
  sema::DeclEntry e = entry(name, module);
  return e == sema::kNoEntry ? 0xffffffff : st_->decl_index.id[e];
}

std::string Program::type_text(sema::TypeId t, bool qualified) const {
  mem::Buffer out{};
  sema::type_text(st_, t, qualified, &out);
  // str copies the bytes, so the buffer can be released before returning.
  std::string s = str(mem::buffer_bytes(&out));
  mem::buffer_release(&out);
  return s;
}

std::vector<std::string> Program::fields(const std::string& record) const {
  std::vector<std::string> out;
  uint32_t r = row(record);
  const sema::RecTable& recs = st_->decls.recs;
  for (uint32_t i = 0; i < recs.field_count[r]; i++) {
    // A record's fields occupy consecutive rows: with first_field 4 and field_count 2 they are
    // rows 4 and 5.
    uint32_t f = recs.first_field[r] + i;
    out.push_back(str(sema::module_token_text(st_, recs.module[r], st_->decls.fields.name[f])) + ":" +
                  type_text(st_->decls.fields.type[f]) + "@" + std::to_string(st_->decls.fields.offset[f]));
  }
  return out;
}

uint8_t Program::const_state(const std::string& name) const {
  uint32_t r = row(name);
  return r == 0xffffffff ? 255 : st_->decls.consts.state[r];
}

consts::ConstValue Program::const_value(const std::string& name) const {
  consts::ConstValue v{};
  uint32_t r = row(name);
  // For an absent name the zero-initialised value is returned; const_state tells the two apart
  // with 255.
  if (r != 0xffffffff) consts::module_const_get(st_, r, &v);
  return v;
}

front::NodeIndex Program::const_node(const std::string& name) const {
  return front::node_b(&front::file_at(st_, 0)->tree, st_->decls.consts.node[row(name)]);
}

std::string Program::token_text(uint32_t token) const { return str(sema::module_token_text(st_, 0, token)); }

uint32_t Program::token(const std::string& text, uint32_t after) const {
  const front::SourceFile* f = front::file_at(st_, 0);
  // The search includes `after` itself, so to find the next occurrence pass the previous result
  // plus one.
  for (uint32_t t = after; t < f->tokens.count; t++) {
    if (token_text(t) == text) return t;
  }
  ADD_FAILURE() << "no token " << text;
  return 0;
}

std::string line_column(const front::SourceFile* f, uint32_t pos) {
  if (pos == front::kNoPosition) return "0:0";
  uint32_t offset = f->tokens.starts[pos];
  uint32_t line = 1, col = 1;
  for (uint32_t i = 0; i < offset; i++) {
    if (f->text.ptr[i] == '\n') {
      line++;
      col = 1;
    } else {
      col++;
    }
  }
  return std::to_string(line) + ":" + std::to_string(col);
}

std::string Program::position_text(uint32_t file, uint32_t pos) const {
  std::string prefix = file == 0 || pos == front::kNoPosition ? "" : "file" + std::to_string(file) + ":";
  return prefix + line_column(front::file_at(st_, file), pos);
}

}  // namespace test_support
