# Parse error 0, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
@1 i32 f() { }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:2: error: expected an attribute name, found `1`
