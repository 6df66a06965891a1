// A program written to a temporary directory and loaded the way a build
// loads it, for the tests of declaration collection, resolution and layout.
// Messages are read back as "line:col: text" (with "fileN:" before the
// position for files other than the root).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "front/loader.h"
#include "runtime/os.h"
#include "sema/collect.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/types.h"

namespace sema_test {

inline mem::Bytes bytes(const std::string& s) {
  return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

inline std::string str(mem::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }

class Program {
 public:
  Program() : st_(new sema::CompileState) { std::memset(static_cast<void*>(st_), 0, sizeof *st_); }
  ~Program() {
    sema::free_build(st_);
    delete st_;
    if (!dir_.empty()) {
      std::string cmd = "rm -rf '" + dir_ + "'";
      (void)std::system(cmd.c_str());
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  sema::CompileState* st() { return st_; }

  // Sets the target before loading.
  void set_target(config::TargetKind target) {
    st_->target = target;
    st_->wasm32 = target == config::TargetKind::Wasm32 ? 1 : 0;
  }

  // Names a file of the program as the prelude (before load).
  void set_prelude(const std::string& name) { prelude_ = name; }

  // Writes the files ("main.zr" is the root) and loads them; false, with a
  // test failure, when the program does not load cleanly.
  bool load(const std::map<std::string, std::string>& files) {
    char templ[] = "/tmp/zarn_sema_XXXXXX";
    if (mkdtemp(templ) == nullptr) {
      ADD_FAILURE() << "no temporary directory";
      return false;
    }
    dir_ = templ;
    for (const auto& [name, text] : files) std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    if (!prelude_.empty()) {
      prelude_path_ = dir_ + "/" + prelude_;
      st_->options.has_prelude = 1;
      st_->options.prelude_path = bytes(prelude_path_);
    }
    root_ = dir_ + "/main.zr";
    os::File file{};
    if (os::open_file(bytes(root_), &file) != os::Open::ok || !sema::build_init(st_)) {
      ADD_FAILURE() << "cannot open " << root_;
      return false;
    }
    bool read_failed = false;
    if (!front::load_root_file(st_, bytes(root_), &file, &read_failed) || !front::load_build(st_)) {
      ADD_FAILURE() << "load failed";
      return false;
    }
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

  // Loads and collects; false (with a failure) when loading failed or
  // collection ran out of memory.
  bool collect(const std::string& main_text) { return collect({{"main.zr", main_text}}); }
  bool collect(const std::map<std::string, std::string>& files) {
    if (!load(files)) return false;
    if (!sema::collect_declarations(st_)) {
      ADD_FAILURE() << "out of memory in collection";
      return false;
    }
    return true;
  }

  // Every diagnostic in recording order as "line:col: text".
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    const front::Diagnostics& d = st_->diagnostics;
    for (uint64_t i = 0; i < front::diagnostic_count(&d); i++) {
      uint32_t file = reinterpret_cast<const uint32_t*>(d.file_indexes.region.base)[i];
      uint32_t pos = reinterpret_cast<const uint32_t*>(d.token_positions.region.base)[i];
      out.push_back(position_text(file, pos) + ": " + str(front::diagnostic_message(st_, i)));
    }
    return out;
  }

  std::string messages_text() const {
    std::string all;
    for (const std::string& m : messages()) all += m + "\n";
    return all;
  }

  // The index entry of a name in a module's declaration namespace.
  sema::DeclEntry entry(const std::string& name, uint32_t module = 0) const {
    return sema::find_decl_in_module(st_, module, sema::kNamespaceDecls, bytes(name));
  }

  // The row of a declaration of the root file; 0xffffffff when absent.
  uint32_t row(const std::string& name, uint32_t module = 0) const {
    sema::DeclEntry e = entry(name, module);
    return e == sema::kNoEntry ? 0xffffffff : st_->decl_index.id[e];
  }

  // The type id of a record of the root file.
  sema::TypeId record_type(const std::string& name) const { return st_->decls.recs.type[row(name)]; }

  // The text of a type as messages write it.
  std::string type_text(sema::TypeId t, bool qualified = false) const {
    mem::Buffer out{};
    sema::type_text(st_, t, qualified, &out);
    std::string s = str(mem::buffer_bytes(&out));
    mem::buffer_release(&out);
    return s;
  }

  // The field rows of a record as "name:type@offset".
  std::vector<std::string> fields(const std::string& record) const {
    std::vector<std::string> out;
    uint32_t r = row(record);
    const sema::RecTable& recs = st_->decls.recs;
    for (uint32_t i = 0; i < recs.field_count[r]; i++) {
      uint32_t f = recs.first_field[r] + i;
      out.push_back(str(sema::module_token_text(st_, recs.module[r], st_->decls.fields.name[f])) + ":" +
                    type_text(st_->decls.fields.type[f]) + "@" + std::to_string(st_->decls.fields.offset[f]));
    }
    return out;
  }

  // The path of a file of the program as it was written.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // The first token of the root file whose text is `text`, after `after`.
  uint32_t token(const std::string& text, uint32_t after = 0) const {
    const front::SourceFile* f = front::file_at(st_, 0);
    for (uint32_t t = after; t < f->tokens.count; t++) {
      if (str(sema::module_token_text(st_, 0, t)) == text) return t;
    }
    ADD_FAILURE() << "no token " << text;
    return 0;
  }

 private:
  std::string position_text(uint32_t file, uint32_t pos) const {
    if (pos == front::kNoPosition) return "0:0";
    const front::SourceFile* f = front::file_at(st_, file);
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
    std::string prefix = file == 0 ? "" : "file" + std::to_string(file) + ":";
    return prefix + std::to_string(line) + ":" + std::to_string(col);
  }

  sema::CompileState* st_;
  std::string dir_;
  std::string root_;
  std::string prelude_;
  std::string prelude_path_;
};

}  // namespace sema_test
