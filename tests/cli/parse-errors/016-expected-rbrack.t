# Parse error 16, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f() {
    x = a[1;
}
use next;
=== stdout
(use next)
=== stderr
x.zr:2:12: error: expected `]`, found `;`
