# The same use twice in one file, a dotted path and a missing module; the
# use after the dotted path still resolves.
args: build main.zr
status: 1
=== file main.zr
use fmt;
use a.b;
use fmt;
use nothere;
use mem;
=== stderr
main.zr:2:1: error: not supported by the stage-0 backend yet: nested module paths
main.zr:3:1: error: module `fmt` is imported twice
main.zr:4:1: error: module `nothere` not found
