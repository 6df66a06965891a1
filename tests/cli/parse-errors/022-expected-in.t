# Parse error 22, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f() {
    vec i xs { }
}
use next;
=== stdout
(use next)
=== stderr
x.zr:2:11: error: expected `in`, found `xs`
