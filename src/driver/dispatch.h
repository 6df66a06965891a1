// The whole command: main reads the command word, hands the listing forms to
// the listing tools, parses and checks the options and dispatches the
// command by a fixed sequence of tests on the command word and the number of
// positional arguments.
#pragma once

namespace driver {

// Runs the command of the process's command line (installed with
// os::init) and returns its exit status.
int zarn_main();

// Writes the four-line usage text to standard error.
void print_usage();

}  // namespace driver
