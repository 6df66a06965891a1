# The basic embedded modules load and collect without diagnostics for x86-64
# (a collection diagnostic would stop the build before the bodies), so the
# body checker runs; it reports what it cannot lower yet (calls, loops,
# assignments to fields and elements), each where it stands.
args: build --target x86-64 main.zr
status: 1
=== file main.zr
use io;
use fmt;
use mem;
use bufio;
use sha256;
=== stderr
std/io.zr:18:31: error: not supported by the stage-0 backend yet: calls
std/io.zr:35:14: error: not supported by the stage-0 backend yet: calls
std/io.zr:39:14: error: not supported by the stage-0 backend yet: calls
std/io.zr:44:10: error: not supported by the stage-0 backend yet: calls
std/io.zr:51:10: error: not supported by the stage-0 backend yet: calls
std/fmt.zr:15:5: error: not supported by the stage-0 backend yet: `for` loops
std/fmt.zr:27:20: error: not supported by the stage-0 backend yet: calls
std/fmt.zr:35:24: error: not supported by the stage-0 backend yet: calls
std/fmt.zr:51:5: error: not supported by the stage-0 backend yet: `for` loops
std/mem.zr:27:30: error: not supported by the stage-0 backend yet: calls
std/mem.zr:45:26: error: not supported by the stage-0 backend yet: calls
std/mem.zr:62:26: error: not supported by the stage-0 backend yet: calls
std/mem.zr:71:20: error: not supported by the stage-0 backend yet: calls
std/mem.zr:86:26: error: not supported by the stage-0 backend yet: calls
std/mem.zr:122:5: error: not supported by the stage-0 backend yet: `for` loops
std/mem.zr:141:19: error: not supported by the stage-0 backend yet: calls
std/bufio.zr:33:18: error: not supported by the stage-0 backend yet: calls
std/bufio.zr:43:13: error: not supported by the stage-0 backend yet: calls
std/bufio.zr:53:14: error: not supported by the stage-0 backend yet: calls
std/sha256.zr:36:12: error: not supported by the stage-0 backend yet: calls
std/sha256.zr:41:19: error: not supported by the stage-0 backend yet: calls
std/sha256.zr:55:5: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:106:5: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:116:43: error: not supported by the stage-0 backend yet: calls
std/sha256.zr:140:20: error: not supported by the stage-0 backend yet: calls
std/sha256.zr:171:9: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:201:9: error: not supported by the stage-0 backend yet: calls
std/sha256.zr:210:5: error: not supported by the stage-0 backend yet: `for` loops
