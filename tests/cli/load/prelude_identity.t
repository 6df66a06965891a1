# With --prelude, the module p reached by `use p` is the prelude itself
# (same file by identity): it is loaded once and reported once.
args: build --prelude ./p.zr main.zr
status: 1
=== file main.zr
use p;
=== file p.zr
use missing_in_prelude;
=== stderr
./p.zr:1:1: error: module `missing_in_prelude` not found
