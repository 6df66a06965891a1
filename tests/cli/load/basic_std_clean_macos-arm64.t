# The basic embedded modules load and collect without diagnostics for macos-arm64
# (a collection diagnostic would stop the build before the bodies), so the
# body checker runs; it reports what it cannot lower yet (calls, loops,
# assignments to fields and elements), each where it stands.
args: build --target macos-arm64 main.zr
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
