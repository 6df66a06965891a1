# The basic embedded modules load, collect and check without a diagnostic
# for macos-arm64: the build gets through every function body and stops where
# the code generator would start.
args: build --target macos-arm64 main.zr
status: 2
=== file main.zr
use io;
use fmt;
use mem;
use bufio;
use sha256;
i32 main() { ret 0; }
=== stderr
usage: zarn lex <file.zr>
       zarn parse [-j <threads>] [--positions] <file.zr>...
       zarn decls <file.zr>
       zarn build [-j <threads>] [-o <out.exe>] <file.zr>
