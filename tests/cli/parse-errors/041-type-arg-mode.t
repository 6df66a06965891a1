# Parse error 41, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f(Vec(wr i32) v) { }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:11: error: a type argument takes no access mode
