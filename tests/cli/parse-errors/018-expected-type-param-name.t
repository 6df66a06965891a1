# Parse error 18, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f($1 a) { }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:8: error: expected a type parameter name, found `1`
