# Parse error 31, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f() {
    ;
}
use next;
=== stdout
(use next)
=== stderr
x.zr:2:5: error: empty statement
