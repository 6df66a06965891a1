# Parse error 8, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32(i32 a) { }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:4: error: expected a function name after the return type, found `(`
