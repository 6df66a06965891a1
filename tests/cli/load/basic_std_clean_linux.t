# The basic embedded modules load, collect and check without a diagnostic
# for linux: the build compiles every function and writes the executable.
args: build --target linux main.zr
status: 0
=== file main.zr
use io;
use fmt;
use mem;
use bufio;
use sha256;
i32 main() { ret 0; }
