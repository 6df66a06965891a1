# The prelude is file 1: its messages follow the root's, and its imports
# are resolved right after the root's own.
args: build --prelude lib/p.zr main.zr
status: 1
=== file main.zr
use a;
use missing_in_main;
=== file a.zr
use missing_in_a;
=== file lib/p.zr
use q;
use missing_in_prelude;
=== file lib/q.zr
use missing_in_q;
=== stderr
main.zr:2:1: error: module `missing_in_main` not found
lib/p.zr:2:1: error: module `missing_in_prelude` not found
a.zr:1:1: error: module `missing_in_a` not found
lib/q.zr:1:1: error: module `missing_in_q` not found
