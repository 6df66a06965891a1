# Parse error 27, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f(wr ..[]i32 xs) { }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:7: error: a variadic parameter takes no access mode
