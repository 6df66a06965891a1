# Parse error 12, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f(i32 a i32 b) { }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:13: error: expected `,` or `)`, found `i32`
