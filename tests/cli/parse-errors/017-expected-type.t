# Parse error 17, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f(42 a) { }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:7: error: expected a type, found `42`
