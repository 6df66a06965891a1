# Parse error 21, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f() {
    vec 1 in xs { }
}
use next;
=== stdout
(use next)
=== stderr
x.zr:2:9: error: expected a loop variable, found `1`
