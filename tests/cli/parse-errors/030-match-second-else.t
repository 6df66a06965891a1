# Parse error 30, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f() {
    match x { else { } else { } }
}
use next;
=== stdout
(use next)
=== stderr
x.zr:2:24: error: a `match` has at most one `else` arm
