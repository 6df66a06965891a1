# Parse error 42, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f(wr $T) { }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:7: error: a compile-time parameter takes no access mode
