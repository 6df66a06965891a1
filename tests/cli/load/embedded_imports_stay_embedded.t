# The embedded bufio imports io and mem; those come from the embedded set,
# not from io.zr beside the root nor from a user file std/io.zr. Nothing
# but the root's own imports is read from the disk, so the load is clean
# and the build goes on through collection to the body checker, whose
# messages name std/ files only.
args: build main.zr
status: 2
=== file main.zr
use bufio;
=== file io.zr
use from_local_io;
=== file std/io.zr
use from_user_std_dir;
=== stderr
usage: zarn lex <file.zr>
       zarn parse [-j <threads>] [--positions] <file.zr>...
       zarn decls <file.zr>
       zarn build [-j <threads>] [-o <out.exe>] <file.zr>
