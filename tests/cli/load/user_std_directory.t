# A root file in a directory named std is an ordinary file: its use lines
# are resolved beside it, not from the embedded library.
args: build std/main.zr
status: 1
=== file std/main.zr
use util;
=== file std/util.zr
use missing_in_util;
=== stderr
std/util.zr:1:1: error: module `missing_in_util` not found
