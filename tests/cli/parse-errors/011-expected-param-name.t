# Parse error 11, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f(i32) { }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:10: error: expected a parameter name, found `)`
