# Files are appended breadth-first (main, a, b, then c) and printed in that
# order; c, used by both a and b, is loaded and reported once.
args: build main.zr
status: 1
=== file main.zr
use a;
use b;
use missing_in_main;
=== file a.zr
use c;
use missing_in_a;
=== file b.zr
use c;
use missing_in_b;
=== file c.zr
use missing_in_c;
=== stderr
main.zr:3:1: error: module `missing_in_main` not found
a.zr:2:1: error: module `missing_in_a` not found
b.zr:2:1: error: module `missing_in_b` not found
c.zr:1:1: error: module `missing_in_c` not found
