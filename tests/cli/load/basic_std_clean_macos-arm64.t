# The basic embedded modules load, collect, check and compile without a
# diagnostic for macos-arm64, and the build writes the executable.
args: build --target macos-arm64 main.zr -o main
files-after: main main.zr
=== file main.zr
use io;
use fmt;
use mem;
use bufio;
use sha256;
i32 main() { ret 0; }
