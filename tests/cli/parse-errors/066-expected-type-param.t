# Parse error 66, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
rec R() { }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:7: error: expected a compile-time parameter such as `$T`, found `)`
