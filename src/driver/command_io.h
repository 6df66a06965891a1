// The end of every command: output that could not be written is a failure.
// A command's listing may be lost to a full disk, a closed pipe or a closed
// standard output; the command's status must not claim success then:
//   "zarn: standard output: <system text> (os error <code>)", status 2.
#pragma once

#include <cstdint>

namespace driver {

// The status a command ends with, given the status its handler returned:
// when any write to standard output failed since the process started,
// prints the message above for the first failure and returns 2; else status.
int finish_command(int status);

// Prints "zarn: standard output: <system text> (os error <code>)" for the
// error code of a failed write.
void report_output_error(uint32_t code);

}  // namespace driver
