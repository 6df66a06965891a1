# Parse error 14, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f() {
    ret 1
}
use next;
=== stdout
(use next)
=== stderr
x.zr:3:1: error: expected `;`, found `}`
