// A small program written to a temporary directory and loaded the way a
// build loads it (the root main.zr with its modules, and a prelude when one
// is named), then collected on request: the fixture of the tests of
// declarations, constants, layout and the checker. Messages are read back
// as "line:col: text", with "fileN:" before the position for files other
// than the root.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The headers of what a fixture's user reaches through the state: loading,
// collection, diagnostics, constants, types.
#include "config/target.h"
#include "consts/const_value.h"
#include "consts/eval.h"
#include "front/loader.h"
#include "front/parse_tree.h"
#include "runtime/mem.h"
#include "runtime/os.h"
#include "sema/collect.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/types.h"
#include "temp_dir.h"

namespace test_support {

// "line:column" of a token of the file (1-based); "0:0" for no position.
std::string line_column(const front::SourceFile* f, uint32_t pos);

inline mem::Bytes bytes(const std::string& s) {
  return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

inline std::string str(mem::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }

class Program {
 public:
  Program();
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  sema::CompileState* st() { return st_; }
  const sema::CompileState* st_const() const { return st_; }

  // Sets the target before loading.
  void set_target(config::TargetKind target);

  // Names a file of the program as the prelude (before load).
  void set_prelude(const std::string& name) { prelude_ = name; }

  // Writes the files ("main.zr" is the root) and loads them; false, with a
  // test failure, when the program does not load cleanly.
  bool load(const std::map<std::string, std::string>& files);

  // Loads and collects; false (with a failure) when loading failed or
  // collection ran out of memory.
  bool collect(const std::string& main_text);
  bool collect(const std::map<std::string, std::string>& files);

  // Every diagnostic in recording order as "line:col: text".
  std::vector<std::string> messages() const;
  std::string messages_text() const;
  void clear_diagnostics();

  // The index entry of a name in a module's declaration namespace.
  sema::DeclEntry entry(const std::string& name, uint32_t module = 0) const;

  // The row of a declaration of a module; 0xffffffff when absent.
  uint32_t row(const std::string& name, uint32_t module = 0) const;

  // The type id of a record of the root file.
  sema::TypeId record_type(const std::string& name) const { return st_->decls.recs.type[row(name)]; }

  // The text of a type as messages write it.
  std::string type_text(sema::TypeId t, bool qualified = false) const;

  // The field rows of a record as "name:type@offset".
  std::vector<std::string> fields(const std::string& record) const;

  // The state of a top-level constant of the root file (sema::DeclState);
  // 255 when there is no such constant.
  uint8_t const_state(const std::string& name) const;

  // The value of a top-level constant of the root file.
  consts::ConstValue const_value(const std::string& name) const;

  // The value node of a top-level constant of the root file.
  front::NodeIndex const_node(const std::string& name) const;

  // The path of a file of the program as it was written.
  std::string path(const std::string& name) const { return dir_ ? dir_->file(name) : name; }

  // The root file's text of a token.
  std::string token_text(uint32_t token) const;

  // The first token of the root file whose text is `text`, after `after`.
  uint32_t token(const std::string& text, uint32_t after = 0) const;

 private:
  std::string position_text(uint32_t file, uint32_t pos) const;

  sema::CompileState* st_;
  std::unique_ptr<TempDir> dir_;
  std::string prelude_;
  std::string prelude_path_;
};

}  // namespace test_support
