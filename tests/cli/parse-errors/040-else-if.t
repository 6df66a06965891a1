# Parse error 40, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f() {
    if a { } else if b { }
}
use next;
=== stdout
(use next)
=== stderr
x.zr:2:14: error: `else if` is written `elif`
