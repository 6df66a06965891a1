# The basic embedded modules load and collect without diagnostics for x86-64;
# the build then stops at the compile phase, which is not built yet.
args: build --target x86-64 main.zr
status: 2
=== file main.zr
use io;
use fmt;
use mem;
use bufio;
use sha256;
=== stderr
usage: zarn lex <file.zr>
       zarn parse [-j <threads>] [--positions] <file.zr>...
       zarn decls <file.zr>
       zarn build [-j <threads>] [-o <out.exe>] <file.zr>
