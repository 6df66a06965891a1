# Parse error 29, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f(..[]i32 xs, i32 n) { }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:7: error: a variadic parameter must be the last parameter
