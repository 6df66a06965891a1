# The basic embedded modules load, collect, check and compile without a
# diagnostic for x86-64, and the executable is written.
args: build --target x86-64 main.zr
=== file main.zr
use io;
use fmt;
use mem;
use bufio;
use sha256;
i32 main() { ret 0; }
