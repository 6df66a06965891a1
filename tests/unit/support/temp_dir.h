// A fresh directory for the files of one test, removed with everything in
// it when the TempDir goes out of scope, whether the test passed or not.
#pragma once

#include <string>

namespace test_support {

class TempDir {
 public:
  // Makes <temporary root>/<prefix>XXXXXX; a test failure when it cannot.
  explicit TempDir(const std::string& prefix = "zarn_");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // False when the directory could not be made (path() is then empty).
  bool ok() const { return !path_.empty(); }
  // The directory, without a trailing separator.
  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `text` (bytes as given) to `name` inside the directory and
  // returns its path; a test failure when it cannot be written.
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

}  // namespace test_support
