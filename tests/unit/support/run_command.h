// Running an outside tool from a test: the one popen helper of the unit
// tests, and the views of its output that they compare.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// What a shell command wrote to its standard output, whole, and its exit
// status: -1 when it could not be started or did not exit normally.
struct CommandResult {
  std::string out;
  int status;
};

// Runs `command` through the shell and waits for it. Standard error is not
// captured; append " 2>&1" to the command to read it too.
CommandResult run_command(const std::string& command);
// Standard output and error together, the status through *status.
std::string run_merged(const std::string& command, int* status);
// Standard output, then "[status N]" (-1 when it did not exit normally), so
// one comparison checks both.
std::string run_capture(const std::string& command);
// Whether the shell finds `tool` (command -v).
bool have_tool(const std::string& tool);

// The lines of text without their newlines; a final newline ends the last
// line rather than starting an empty one.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace test_support
