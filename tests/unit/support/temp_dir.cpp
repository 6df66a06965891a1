/*
 * Creates a uniquely named directory, writes test files into it and deletes the tree on
 * destruction.
 */
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace test_support {

TempDir::TempDir(const std::string& prefix) {
  // GoogleTest's temporary root honours TEST_TMPDIR and TMPDIR; it ends in
  // a separator.
  std::string templ = testing::TempDir() + prefix + "XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory from " << templ;
    return;
  }
  path_ = name.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // With an error_code, a failed removal is ignored instead of throwing from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
  std::string p = file(name);
  std::ofstream out(p, std::ios::binary);
  out << text;
  // Closing flushes, so the check below also catches late write errors.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << p;
  return p;
}

}  // namespace test_support
