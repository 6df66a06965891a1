// A small program loaded and collected the way a build does it, for the tests
// of constant evaluation and folding: the files are written to a fresh
// temporary directory, the root is loaded with its modules, and the
// declarations are collected (constants evaluated, records laid out).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "consts/eval.h"
#include "front/loader.h"
#include "runtime/os.h"
#include "sema/collect.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/types.h"

namespace consts_test {

class Program {
 public:
  Program() : st_(new sema::CompileState{}) {}
  ~Program() {
    sema::free_build(st_);
    delete st_;
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  sema::CompileState* st() { return st_; }
  const sema::CompileState* st_const() const { return st_; }

  // Sets the target before loading (0 Windows x86-64, 1 wasm32, 4 Linux AArch64).
  void set_target(uint32_t target) {
    st_->target = static_cast<config::TargetKind>(target);
    st_->wasm32 = target == 1 ? 1 : 0;
  }

  // Writes the files ("main.zr" is the root) and loads them; false, with a
  // test failure, when the program does not load cleanly.
  bool load(const std::map<std::string, std::string>& files) {
    char templ[] = "/tmp/zarn_consts_XXXXXX";
    if (mkdtemp(templ) == nullptr) {
      ADD_FAILURE() << "no temporary directory";
      return false;
    }
    dir_ = templ;
    for (const auto& [name, text] : files) {
      std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    std::string root = dir_ + "/main.zr";
    mem::Bytes path{reinterpret_cast<const uint8_t*>(root.data()), root.size()};
    os::File file{};
    if (os::open_file(path, &file) != os::Open::ok || !sema::build_init(st_)) {
      ADD_FAILURE() << "cannot open " << root;
      return false;
    }
    bool read_failed = false;
    if (!front::load_root_file(st_, path, &file, &read_failed) || !front::load_build(st_)) {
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

  // Loads a program of one file and collects its declarations.
  bool collect(const std::string& main_text) {
    return collect(std::map<std::string, std::string>{{"main.zr", main_text}});
  }
  bool collect(const std::map<std::string, std::string>& files) {
    if (!load(files)) return false;
    if (!sema::collect_declarations(st_)) {
      ADD_FAILURE() << "out of memory in collection";
      return false;
    }
    return true;
  }

  // Every diagnostic in recording order as "line:column: text" (1-based).
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    const front::Diagnostics& d = st_->diagnostics;
    for (uint64_t i = 0; i < front::diagnostic_count(&d); i++) {
      uint32_t file = reinterpret_cast<const uint32_t*>(d.file_indexes.region.base)[i];
      uint32_t pos = reinterpret_cast<const uint32_t*>(d.token_positions.region.base)[i];
      mem::Bytes m = front::diagnostic_message(st_, i);
      out.push_back(position_text(file, pos) + ": " +
                    std::string(reinterpret_cast<const char*>(m.ptr), m.len));
    }
    return out;
  }

  std::string messages_text() const {
    std::string all;
    for (const std::string& m : messages()) all += m + "\n";
    return all;
  }

  // The row of the top-level constant named `name` in the root file.
  uint32_t const_row(const std::string& name) const {
    mem::Bytes n{reinterpret_cast<const uint8_t*>(name.data()), name.size()};
    sema::DeclEntry e = sema::find_decl_in_module(st_, 0, sema::kNamespaceDecls, n);
    if (e == sema::kNoEntry) return 0xffffffff;
    return st_->decl_index.id[e];
  }

  // The state of a constant (sema::DeclState); 255 when there is no such constant.
  uint8_t const_state(const std::string& name) const {
    uint32_t row = const_row(name);
    return row == 0xffffffff ? 255 : st_->decls.consts.state[row];
  }

  consts::ConstValue const_value(const std::string& name) const {
    consts::ConstValue v{};
    uint32_t row = const_row(name);
    if (row != 0xffffffff) consts::module_const_get(st_, row, &v);
    return v;
  }

  // The value node of constant `name` of the root file.
  uint32_t const_node(const std::string& name) const {
    uint32_t row = const_row(name);
    return front::node_b(&front::file_at(st_, 0)->tree, st_->decls.consts.node[row]);
  }

  // The root file's token text at a token index.
  std::string token_text(uint32_t token) const {
    mem::Bytes t = sema::module_token_text(st_, 0, token);
    return std::string(reinterpret_cast<const char*>(t.ptr), t.len);
  }

  void clear_diagnostics() { front::diagnostics_clear(&st_->diagnostics); }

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
};

}  // namespace consts_test
