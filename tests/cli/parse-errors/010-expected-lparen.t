# Parse error 10, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f;
use next;
=== stdout
(use next)
=== stderr
x.zr:1:6: error: expected `(`, found `;`
