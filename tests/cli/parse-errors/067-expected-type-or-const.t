# Parse error 67, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f(Vec() v) { }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:11: error: expected a type or a constant, found `)`
