# Parse error 19, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f() {
    []u8 = x;
}
use next;
=== stdout
(use next)
=== stderr
x.zr:2:10: error: expected a variable name, found `=`
