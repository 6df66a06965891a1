# Parse error 39, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f() {
    elif x { }
}
use next;
=== stdout
(use next)
=== stderr
x.zr:2:5: error: `elif` without a matching `if`
