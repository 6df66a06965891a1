# The embedded bufio imports io and mem; those come from the embedded set,
# not from io.zr beside the root nor from a user file std/io.zr. Nothing
# but the root's own imports is read from the disk, so the load is clean
# and the build goes on through collection to the body checker, whose
# messages name std/ files only.
args: build main.zr
status: 1
=== file main.zr
use bufio;
=== file io.zr
use from_local_io;
=== file std/io.zr
use from_user_std_dir;
=== stderr
std/bufio.zr:33:18: error: not supported by the stage-0 backend yet: calls
std/bufio.zr:43:13: error: not supported by the stage-0 backend yet: calls
std/bufio.zr:53:14: error: not supported by the stage-0 backend yet: calls
std/io.zr:18:31: error: not supported by the stage-0 backend yet: calls
std/io.zr:35:14: error: not supported by the stage-0 backend yet: calls
std/io.zr:39:14: error: not supported by the stage-0 backend yet: calls
std/io.zr:44:10: error: not supported by the stage-0 backend yet: calls
std/io.zr:51:10: error: not supported by the stage-0 backend yet: calls
std/mem.zr:27:30: error: not supported by the stage-0 backend yet: calls
std/mem.zr:45:26: error: not supported by the stage-0 backend yet: calls
std/mem.zr:62:26: error: not supported by the stage-0 backend yet: calls
std/mem.zr:71:20: error: not supported by the stage-0 backend yet: calls
std/mem.zr:86:26: error: not supported by the stage-0 backend yet: calls
std/mem.zr:122:5: error: not supported by the stage-0 backend yet: `for` loops
std/mem.zr:141:19: error: not supported by the stage-0 backend yet: calls
std/fmt.zr:15:5: error: not supported by the stage-0 backend yet: `for` loops
std/fmt.zr:27:20: error: not supported by the stage-0 backend yet: calls
std/fmt.zr:35:24: error: not supported by the stage-0 backend yet: calls
std/fmt.zr:51:5: error: not supported by the stage-0 backend yet: `for` loops
