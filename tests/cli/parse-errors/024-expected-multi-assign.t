# Parse error 24, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f() {
    a, b += 1;
}
use next;
=== stdout
(use next)
=== stderr
x.zr:2:10: error: expected `=` or `:=` after several targets, found `+=`
