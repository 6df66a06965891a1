/*
 * Runs shell commands through popen and returns their output with a decoded exit status; the other
 * helpers build on run_command.
 */
#include "run_command.h"

#include <stdio.h>
#include <sys/wait.h>

namespace test_support {

CommandResult run_command(const std::string& command) {
  CommandResult r{std::string(), -1};
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // Output is drained before waiting, since a child blocked on a full pipe would never exit.
  int status = pclose(p);
  r.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string run_merged(const std::string& command, int* status) {
  // In a list such as "a; b" the redirection applies only to the last command.
  CommandResult r = run_command(command + " 2>&1");
  *status = r.status;
  return r.out;
}

std::string run_capture(const std::string& command) {
  CommandResult r = run_command(command);
  return r.out + "[status " + std::to_string(r.status) + "]";
}

bool have_tool(const std::string& tool) { return run_command("command -v " + tool + " >/dev/null").status == 0; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    // Text without a final newline still yields its last line; "a\n\nb" gives "a", "" and "b".
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

}  // namespace test_support
