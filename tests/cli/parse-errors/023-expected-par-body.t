# Parse error 23, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f() {
    par x;
}
use next;
=== stdout
(use next)
=== stderr
x.zr:2:9: error: expected `vec`, `for` or a block after `par`, found `x`
