# The basic embedded modules load and collect without diagnostics for linux
# (a collection diagnostic would stop the build before the bodies), so the
# body checker runs; it reports what it cannot lower yet (calls, loops,
# assignments to fields and elements), each where it stands.
args: build --target linux main.zr
status: 1
=== file main.zr
use io;
use fmt;
use mem;
use bufio;
use sha256;
=== stderr
std/io.zr:14:5: error: not supported by the stage-0 backend yet: `for` loops
std/fmt.zr:15:5: error: not supported by the stage-0 backend yet: `for` loops
std/fmt.zr:51:5: error: not supported by the stage-0 backend yet: `for` loops
std/mem.zr:114:9: error: not supported by the stage-0 backend yet: `for` loops
std/mem.zr:144:5: error: not supported by the stage-0 backend yet: `for` loops
std/mem.zr:165:5: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:55:5: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:106:5: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:119:5: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:143:9: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:171:9: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:210:5: error: not supported by the stage-0 backend yet: `for` loops
