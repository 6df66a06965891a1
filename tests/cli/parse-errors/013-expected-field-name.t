# Parse error 13, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
rec R { i32 ; }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:13: error: expected a field name, found `;`
