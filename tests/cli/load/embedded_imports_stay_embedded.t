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
std/io.zr:20:5: error: not supported by the stage-0 backend yet: `for` loops
std/mem.zr:92:9: error: not supported by the stage-0 backend yet: `for` loops
std/mem.zr:122:5: error: not supported by the stage-0 backend yet: `for` loops
std/mem.zr:143:5: error: not supported by the stage-0 backend yet: `for` loops
std/fmt.zr:15:5: error: not supported by the stage-0 backend yet: `for` loops
std/fmt.zr:51:5: error: not supported by the stage-0 backend yet: `for` loops
