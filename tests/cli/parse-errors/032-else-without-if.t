# Parse error 32, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f() {
    else { }
}
use next;
=== stdout
(use next)
=== stderr
x.zr:2:5: error: `else` without a matching `if`
