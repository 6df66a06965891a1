// Installs a made-up command line for the code under test, which reads the
// process's command line through os::arg_count and os::arg.
#pragma once

#include <string>
#include <vector>

#include "runtime/mem.h"
#include "runtime/os.h"

namespace driver_test {

// Owns the argument texts for as long as the command line is in use; the
// program name is added in front.
class CommandLine {
 public:
  explicit CommandLine(std::vector<std::string> words) : texts_(std::move(words)) {
    texts_.insert(texts_.begin(), "zarn");
    for (std::string& t : texts_) pointers_.push_back(t.data());
    pointers_.push_back(nullptr);
    os::init(static_cast<int>(texts_.size()), pointers_.data());
  }
  ~CommandLine() {
    static char empty[] = "";
    static char* none[] = {empty, nullptr};
    os::init(1, none);
  }
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

inline mem::Bytes bytes_of(const std::string& s) {
  return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

inline std::string string_of(mem::Bytes b) {
  return b.ptr == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(b.ptr), b.len);
}

}  // namespace driver_test
