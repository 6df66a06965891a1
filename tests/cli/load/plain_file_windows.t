# Windows has no variant suffix: the plain file is read.
args: build main.zr
status: 1
=== file main.zr
use util;
=== file util.linux.zr
use from_linux_variant;
=== file util.zr
use from_plain_file;
=== stderr
util.zr:1:1: error: module `from_plain_file` not found
