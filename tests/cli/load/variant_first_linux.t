# On a Linux target the module's .linux.zr variant is read before the plain
# file; it is entered under the plain path but messages name the variant.
args: build --target linux main.zr
status: 1
=== file main.zr
use util;
=== file util.linux.zr
use from_linux_variant;
=== file util.zr
use from_plain_file;
=== stderr
util.linux.zr:1:1: error: module `from_linux_variant` not found
