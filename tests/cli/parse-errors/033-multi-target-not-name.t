# Parse error 33, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f() {
    a.x, b := g();
}
use next;
=== stdout
(use next)
=== stderr
x.zr:2:5: error: a target of `:=` must be a plain name
